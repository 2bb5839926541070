// Empirical fragmentation cross sections (EPAX 1.1, EPAX 2, EPAX 3): the
// cross section in mb for producing a fragment (mass a, charge z) from a
// projectile (ap, zp) on a target (at, zt) by projectile fragmentation, as a
// mass yield times a charge dispersion around the most probable charge of the
// fragment's isobar. Masses in u, charges in e. The options EPAX_normalization,
// EPAX_proton_param and EPAX_neutron_param (opt, set by the deck) enter
// EPAX 1.1 only.
#pragma once

// EPAX 1.1 cross section in mb, written to *sigma.
void sidistr(double at, int zt, double ap, int zp, double a, int z, double* sigma);

// EPAX 2 cross section in mb (masses and charges taken in single precision,
// the fragment mass rounded to a whole number).
double epaxf(double at, int zt, double ap, int zp, double a, int z);

// EPAX 3 cross section in mb (all three masses rounded to whole numbers).
double epax3(double ap, int zp, double at, int zt, double a, int z);

namespace epax {

// Charge of the valley of beta stability for mass number m.
double zbeta(double m);

}  // namespace epax
