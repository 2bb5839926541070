// Fragment momentum in projectile fragmentation and in-flight fission: the
// fragment's momentum is drawn in the projectile's rest frame (a mean shift
// plus a spread for fragmentation, an isotropic emission at the fission speed
// for fission), boosted into the laboratory along the projectile's flight,
// rotated into its direction, turned into angles and an energy per u, and
// deflected in the Coulomb field of a target nucleus.
//
// Units: angles in mrad, energies per u in MeV, masses in u, momenta in MeV/c
// for the whole ion, velocities in cm/s. Random numbers come from the run's
// one stream (prn, rnorm); the routines draw exactly the values their doc
// lines name, in that order.
#pragma once

#include <array>

namespace kinematics {
constexpr double u_mev = 931.4940954;              // MeV per u
constexpr double two_u_mev = 1862.9881908;         // 2 u
constexpr double u_mev_sq = 867681.2497650643;     // u^2, MeV^2
constexpr double c_cm_s = 2.99792458e10;           // speed of light, cm/s
constexpr double lorentz_cut = 1.4711276743037347; // atan(10)
}  // namespace kinematics

// Fission total kinetic energy in MeV by fragment charge 0 .. 55 (0 below 28).
extern const std::array<double, 56> d_es;

// The projectile at the reaction point.
struct ProjectileMotion {
    double p = 0.0;      // momentum of the whole ion, MeV/c
    double beta = 0.0;   // speed / c
    double gamma = 1.0;
    double v = 0.0;      // speed, cm/s
    double vx = 0.0, vy = 0.0, vz = 0.0;  // velocity components, cm/s
};

// Momentum, speed and velocity components of an ion of mass ap (u) with the
// energy e (MeV/u) flying with the angles a, b (mrad).
ProjectileMotion projectile_motion(double a, double b, double e, double ap);

// Which momentum-shift bands apply: the target element's (closed at the upper
// end) or the reaction-target element's (open at both ends).
enum class ShiftBands { target, reaction_target };

// Mean shift s (MeV/c) of the fragment's longitudinal momentum in the
// projectile frame, chosen by the selector and factor d_kauf; the
// longitudinal component is the spread minus s. No draw.
double fragment_momentum_shift(double d_kauf, double ap, double af, double e,
                               const ProjectileMotion& pm, ShiftBands bands);

// Momentum in the projectile frame: longitudinal and two transverse parts.
struct FrameMomentum {
    double pl = 0.0, pt1 = 0.0, pt2 = 0.0;
};

// Width (MeV/c) of the fragmentation spread of selector i_distr: the standard
// deviation of 1 Goldhaber and 2 Morrissey, the half width of 3 Lorentzian,
// 0 for any other selector (see fragment_spread). No draw.
double fragment_spread_width(int i_distr, double d_gold, double ap, double af);

// Fragmentation spread around the shift s by the selector i_distr:
// 1 Goldhaber (width 90 sqrt(|Ap-Af| Af / (Ap-1)) d_gold, three rnorm),
// 2 Morrissey (width |d_gold| 87 sqrt(|Ap-Af|), three rnorm), 3 Lorentzian
// of half width |d_gold| cut at ten half widths (three prn), any other value
// none (no draw).
FrameMomentum fragment_spread(int i_distr, double d_gold, double ap, double af, double s);

// Kinds of in-flight fission by the reaction kind F.
enum class FissionKind { none, table, viola, brosa, hinde, coulomb, viola_heavy };
FissionKind fission_kind(double f);

// Total kinetic energy (MeV) of a fission of kind `kind`; false when the kind
// defines none (table form for a fragment charge outside 0 .. 55).
bool fission_tke(FissionKind kind, int zp, double ap, int zf, double af, double* tke);

// Fragment speed (beta) in the projectile frame from the TKE: the table form
// takes the partner's mass as 235 - Af, the others as Ap - Af. No draw.
double fission_speed(FissionKind kind, double tke, double ap, double af);

// Draws of the spread of the fission speed before a fragment is given up.
constexpr int fission_speed_redraw_limit = 1000;

// Fission momentum in the projectile frame: the speed spread by 10 % per unit
// of trunc(d_gold) (one rnorm, always drawn), then an isotropic direction
// (prn for theta, prn for phi). A spread speed of the speed of light or more
// has no momentum: its rnorm is drawn again, up to fission_speed_redraw_limit
// draws in all; when none gives a speed below c, *ok (when given) becomes
// false, no direction is drawn and the momentum is 0.
FrameMomentum fission_momentum(double beta_f, double d_gold, double af, bool* ok = nullptr);

// Laboratory longitudinal momentum after the boost along the flight of a
// fragment of mass af (u); the transverse parts are unchanged. No draw.
double boost_longitudinal(const FrameMomentum& m, double af, const ProjectileMotion& pm);

struct LabMomentum {
    double px = 0.0, py = 0.0, pz = 0.0;
};

// Turns (pl, pt1, pt2) into the projectile's direction. A projectile along
// the axis (vh / v not above 1e-10) turns the transverse parts by a random
// azimuth (one prn); otherwise no draw.
LabMomentum rotate_into_flight(double pl, double pt1, double pt2, const ProjectileMotion& pm);

// Angles (mrad), energy per u (MeV), speed and gamma of a fragment of mass af
// (u) with the laboratory momentum p. No draw.
struct FragmentExit {
    double a = 0.0, b = 0.0, e = 0.0, beta = 0.0, gamma = 1.0;
};
FragmentExit fragment_exit(const LabMomentum& p, double af);

// Adds the Coulomb deflection in the field of a target nucleus (zt, at) at
// the grazing distance 1.2 (Af^1/3 + At^1/3) fm, scaled by d_wico, under a
// random azimuth (one prn, drawn also when d_wico is 0).
void coulomb_deflection(FragmentExit* f, int zt, double at, int zf, double af, double d_wico);

// Distribution-selector default of the target elements: i_distr <= 0 becomes
// 1 (Goldhaber) when d_gold >= 0, else 2 (Morrissey) with d_gold negated.
void distribution_default(int* i_distr, double* d_gold);

// Everything the fragment kick needs at the reaction point.
struct FragmentInput {
    double a = 0.0, b = 0.0;   // projectile angles, mrad
    double e = 0.0;            // projectile energy, MeV/u
    double ap = 0.0;           // projectile mass, u
    int zp = 0;
    double af = 0.0;           // fragment mass, u
    int zf = 0;
    double at = 0.0;           // target mass, u
    int zt = 0;
    double d_kauf = 0.0;       // shift selector and factor
    double d_gold = 0.0;       // width parameter (after distribution_default)
    int i_distr = 1;           // distribution selector (after distribution_default)
    double d_wico = 0.0;       // Coulomb-deflection factor
    double f = 0.0;            // reaction kind F
};

enum class KickVariant { target, reaction_target };

enum KickStatus {
    KICK_OK = 0,
    KICK_NO_MODEL = 1,       // F between 0.001 and 0.99 (or not a number): no momentum model
    KICK_NO_TKE = 2,         // fission with the TKE table for a fragment charge outside 0 .. 55
    KICK_REJECTION_LIMIT = 3, // Lorentzian rejection found no momentum within its bound
    KICK_NO_SHIFT = 4,        // the energy-loss shift is undefined (energy per u below the loss)
    KICK_NO_FISSION_SPEED = 5 // no draw of the fission speed spread stayed below c
};

// Attempts of the reaction target's Lorentzian rejection before it gives up.
constexpr int lorentz_rejection_limit = 100000;

// New angles (mrad) and energy per u (MeV) of a fragment made by projectile
// fragmentation (-0.001 <= F < 0.001) or in-flight fission (F > 0.99).
// Draws, fragmentation: the spread (three rnorm for selectors 1 and 2, three
// prn for the Lorentzian, none above), the rotation azimuth when the
// projectile flies along the axis, the Coulomb azimuth. Fission: one rnorm,
// theta, phi, the rotation azimuth when needed, the Coulomb azimuth.
// The reaction-target variant uses the open shift bands and draws its
// Lorentzian by rejection (three prn per attempt) until the laboratory
// longitudinal momentum is below the projectile's; the accepted momentum is
// then turned into the projectile's direction like the others.
// Returns KICK_OK, or a KickStatus without a draw (no model, no TKE, no
// shift) or after the bound of attempts; *out is written only on KICK_OK.
int fragment_kick(const FragmentInput& in, KickVariant variant, FragmentExit* out);
