// Loss cross sections of an ion in matter: the total nuclear reaction cross
// section after Kox, and the electromagnetic dissociation of the ion by the
// virtual photons of the matter's nuclei (giant dipole and quadrupole
// resonances). All cross sections in mb.
#pragma once

// Total reaction cross section (mb) of a projectile of mass d_ap (u) on a
// target of mass d_at (u) at d_energy MeV per u, Kox's formula with the
// energy-dependent constant (0.65 below 37 MeV/u, 1.2, 1.65, 2.05, and 1.9
// from 600 MeV/u on).
double sikox1(double d_ap, double d_at, double d_energy);

// The same formula with the constant 1.9 at every energy.
double sikox(double d_ap, double d_at);

// The part of Kox's formula that depends only on the two masses (the sum
// before the energy constant is subtracted); sikox1 equals
// kox_from_base(kox_base(d_ap, d_at), d_energy) to the last bit.
double kox_base(double d_ap, double d_at);
double kox_from_base(double base, double d_energy);

// Electromagnetic dissociation of the ion (mass d_ap u, charge i_zp) passing
// the matter nucleus (mass number i_at, charge i_zt) at d_energy MeV/u: the E1
// and E2 cross sections and their sum, in mb. The ion is the excited
// nucleus, the matter's charge makes the field. A compound code (i_zt above
// 200) gives three zeros.
void sied(int i_at, int i_zt, double d_ap, int i_zp, double d_energy, double* d_e1, double* d_e2,
          double* d_sum);

// K0(x) and K1(x) as the single-precision library routines give them: x is
// rounded to float, the result is the float value widened. *status = 0.
// x of 0 or below (or NaN) gives 0.
double mmbsk0(int unused, double x, int* status);
double mmbsk1(int unused, double x, int* status);

// K0(x) and K1(x) in one evaluation, each equal to the bit to mmbsk0 and
// mmbsk1: the library's order-0 evaluation, whose companion value is K1
// (bessel::k01_exact).
void mmbsk01(double x, double* k0, double* k1);

namespace emd {

// The ion (charge z_p, mass a_p) excited by the matter nucleus (charge z_t,
// mass a_t) at d_energy MeV/u: Lorentz factor gamma = 1 + E / 938, then
// cross(1, ...) and cross(2, ...) with the matter nucleus as the field source.
void ed(double z_p, double a_p, double z_t, double a_t, double d_energy, double* d_e1, double* d_e2,
        double* d_sum);

// Cross section (mb) of multipole l (1 or 2) for the excitation of nucleus
// (a2, z2) in the field of nucleus (a1, z1) at Lorentz factor gamma. Gamma of
// 1 or below (no velocity) gives 0.
double cross(int l, double a1, double z1, double a2, double z2, double gamma);

// Energy-weighted sum rule of multipole l for the nucleus (a, z): l = 2
// 0.00022 Z A^0.66666, otherwise 60 (A - Z) Z / A.
double sum(int l, double a, double z);

// What cross() needs of the two nuclei alone, for the field nucleus (a1, z1)
// and the excited nucleus (a2, z2): the radius sum, the charge factor, the
// resonance energies, the reduced mass, the Coulomb-correction numerator and
// the two sum rules.
struct CrossConstants {
    double r = 0.0;       // 1.2 (A1^1/3 + A2^1/3), fm
    double z1sq2 = 0.0;   // 2 Z1^2
    double eg1 = 0.0;     // dipole resonance energy of nucleus 2, MeV
    double eg2 = 0.0;     // quadrupole resonance energy, MeV
    double mu = 0.0;      // reduced mass
    double dr_num = 0.0;  // pi Z1 Z2 1.44
    double sum1 = 0.0;    // sum(1, A2, Z2)
    double sum2 = 0.0;    // sum(2, A2, Z2)
};
CrossConstants cross_constants(double a1, double z1, double a2, double z2);

// E1 and E2 cross sections (mb) at Lorentz factor gamma from the constants:
// equal to the bit to cross(1, ...) and cross(2, ...) of the same nuclei.
void cross_pair(const CrossConstants& k, double gamma, double* e1, double* e2);

}  // namespace emd
