// Production and loss cross sections of the fragments in the production
// target, and the production rates per beam ion that weight the produced rays.
#pragma once

#include <array>
#include <vector>

constexpr int cross_section_zmax = 150;  // user table rows Z 0 .. 149
constexpr int cross_section_nmax = 200;  // user table columns N 0 .. 199
constexpr double cross_section_absent = -1000.0;

// Minus Avogadro's number times 1e-27 cm2/mb times 1e-3 g/mg: sigma (mb) in
// t mg/cm2 of mass At (u) gives the exponent sigma * d_nl * t / At.
constexpr double d_nl = -6.022045e-07;

// Largest production cross section taken, in mb (a million barn: no
// nuclear reaction comes near it). Given values beyond it are refused.
constexpr double korvel_max_cross_section = 1e9;
// Largest production rate of a fragment relative to fragment 1: the weights
// of its rays, and their squares summed over every ray, stay finite.
constexpr double korvel_max_relative_rate = 1e100;

// Run-wide cross-section state.
struct ProductionState {
    // User production cross sections in mb by fragment [Z][N], -1000 where the
    // deck gives none (filled by the deck reader's `cross-section` keyword).
    std::vector<std::array<double, cross_section_nmax>> d_cross_section;
    // Per fragment-table entry 0 .. 500: beam minus fragment attenuation
    // coefficient in the target, 1/(mg/cm2); 0 when not computed.
    std::array<double, 501> d_target_mu{};

    ProductionState();
    // Every user cross section back to "not given".
    void clear_cross_sections();
};
extern ProductionState production;

// User production cross section of fragment (z, n) in mb, or a negative
// value when none is given (also outside the table).
double user_cross_section(int z, int n);

// Fills run.d_v_gs[0 .. i_fmax] (entry 0 = 1, entry i = production rate of
// fragment i per beam ion) and production.d_target_mu[1 .. i_fmax] for a beam
// (Ab u, Zb, e_b MeV/u at the target's entrance) on a target (At u, Zt,
// thickness t mg/cm2), fragments from the table d_a_all/i_z_all, and writes
// the cross-section block to run.listing. Mode 1: production cross sections
// from the user table, else EPAX (opt.EPAX_version); mode 2: user table, else
// 1 mb. Returns 0, or 1 after a message when the production cannot be
// computed: the beam stops before the middle of the target, a cross section
// given lies outside 0 to korvel_max_cross_section mb or one computed is not
// a finite number of 0 mb or more, fragment 1 (the reference of every
// weight) has a production cross section or rate of 0, a rate is not finite,
// or a fragment's rate exceeds fragment 1's korvel_max_relative_rate times.
int tacross(double e_b, double Ab, int Zb, double t, double At, int Zt, const double* d_a_all,
             const int* i_z_all, int i_fmax, int mode);

// Energy per u in MeV of a fragment of mass af (u) made at e_mid MeV/u by a
// beam of mass ab (u), after the mean momentum shift of the fragmentation.
double fragment_energy(double e_mid, double ab, double af);
