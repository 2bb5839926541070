// Equilibrium charge states behind a thick stripper: the equilibrium
// fractions from the one-electron loss and capture cross sections, and the
// equilibrium charge-state element (type code 31).
#pragma once

#include "core/elements.h"
#include "core/ray.h"

// Most electrons the equilibrium distribution follows.
constexpr int csd_max_electrons = 28;

// Equilibrium fractions f[0..n] of the ion (nuclear charge Zp, 1 .. 120) with
// 0 .. n electrons (n at most 28) behind a stripper of nuclear charge Zt at
// E MeV/u, from quiran_cross. The fractions are normalised to 1, then those
// below 1e-10 are set to 0. A state whose one-electron loss cross section is
// not positive cannot be left again by loss; it and every state above it get
// 0. No random numbers.
void csd_equilib(int Zp, int Zt, int n, double* f, double E);

// Equilibrium charge-state element at position i_element: slot 1 mode
// (1 Gaussian of mean slot 2 and width slot 3; 2 Shima formula for a
// stripper of nuclear charge slot 2; 3 equilibrium distribution behind a
// stripper of nuclear charge slot 2; others: nothing). Sets the ray's
// electrons (entry 9) from one draw (rnorm for modes 1 and 2, prn for mode
// 3 above 30 MeV/u for an ion of Z >= 20). Never loses the ray. Returns 0,
// or -51 after a message when the ion's nuclear charge lies outside 1 to 120
// for a mode that needs it.
int equilibrium_charge_states(int i_element, const ElementData& d_data, Ray& d_teilchen);

// Mean charge of the Shima formula for an ion of nuclear charge z at
// e MeV/u behind a stripper of nuclear charge z2 (the target factor applies
// for 0.5 < z2 < 4 below 6 MeV/u).
double shima_mean_charge(double z, double e, double z2);
