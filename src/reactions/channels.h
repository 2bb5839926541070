// Two-body and fusion reaction channels of a projectile on a target nucleus
// at rest: inelastic scattering, complete fusion followed by evaporation,
// fusion followed by fission, radiative capture. Each works in relativistic
// kinematics: centre-of-mass system of projectile and target, the outgoing
// nucleus produced there, boosted back to the laboratory, turned into the
// projectile's direction and written into the ray.
//
// `in` is the ray from entry 1 on: in[0] x (cm), in[1] a (mrad), in[2] y (cm),
// in[3] b (mrad), in[4] energy (MeV/u), in[5] time, in[6] mass (u), in[7]
// charge, in[8] electrons. Masses in u, energies in MeV, angles in degrees.
// Masses other than the projectile's come from simass(Z, A, 1).
// A non-zero result means the product cannot be followed (the ray is lost).
#pragma once

// Projectile + target -> ejectile (Af, Zf, excited by ex3) + recoil (excited
// by ex4), isotropic in the centre-of-mass system between thmin and thmax
// when 0 <= thmin < thmax <= 180, else over 0 .. 180 with a warning.
// Draws: one prn for theta, one for phi. Returns 0, or 1 when the reaction is
// energetically impossible or the ejectile moves backwards.
int reaction_inelastic_scattering(double* in, double ex3, double ex4, double thmin, double thmax, int Zp,
                                  double Ap, int Zt, double At, int Zf, double Af);

// Complete fusion, then protons evaporated while the charge is above Zf and
// the excitation allows, then neutrons while excitation is left. The energy
// of each particle follows i_distr (1 fixed, 2 and 3 from the excitation or
// temperature, 11 to 13 rMB draws, 21 to 23 rMB2 draws). Draws per particle:
// the thermal draws of its mode, then theta and phi. Returns 0, or -1 when the
// residue moves backwards or has no kinetic energy. ex3, ex4, thmin, thmax and
// Af are not used.
int reaction_fusion(double* in, double ex3, double ex4, double thmin, double thmax, int Zp, double Ap,
                    int Zt, double At, int Zf, double Af, int i_distr);

// Complete fusion, then fission of the compound nucleus moving with the
// centre of mass into the fragment (Af, Zf), isotropic in its rest frame, with
// the total kinetic energy of i_distr (1 Viola, 2 Brosa, 3 Hinde, 4 Coulomb
// energy of touching fragments) and a speed spread of 10 % per unit of
// trunc(d_gold). Draws: one rnorm, c, phi, and the azimuth when the compound
// flies along the axis. Returns 0; -1 (no draw, ray untouched) for a selector
// outside 1 .. 4, which has no TKE systematics.
int reaction_fusion_fission(double* in, double ex3, double ex4, double thmin, double thmax, int Zp,
                            double Ap, int Zt, double At, int Zf, double Af, int i_distr, double d_gold);

// Radiative capture: the compound nucleus in its ground state moves with the
// centre-of-mass velocity. No draw. Returns 0, or -1 when it would move
// backwards.
int reaction_radiative_capture(double* in, double ex3, double ex4, double thmin, double thmax, int Zp,
                               double Ap, int Zt, double At, int Zf, double Af, int i_distr);

// TKE in MeV of the fusion-fission forms by selector (1 .. 4) for a compound
// of charge z3 and mass a3 (u) and the fragment (zf, af); false for any other
// selector.
bool fusion_fission_tke(int i_distr, int z3, double a3, int zf, double af, double* tke);
