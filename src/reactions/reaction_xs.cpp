/*
 * Computes an ion's loss cross sections: Kox's reaction cross section from the two masses and an
 * energy-dependent constant, and electromagnetic dissociation from Bessel K0 and K1 values rounded
 * to single precision. The dissociation has two paths. ed and cross compute each multipole from
 * scratch. cross_constants splits out the terms that depend only on the nuclei, so a caller can
 * keep them, and cross_pair then evaluates both multipoles with one mmbsk01 call per xi.
 * cross_pair repeats cross's arithmetic in the same order.
 */
#include "reactions/reaction_xs.h"

#include <cmath>
#include <cstdio>

#include "core/state.h"
#include "reactions/bessel_k.h"

namespace {

constexpr double pi = 3.141592653589793;

// The argument of the single-precision routines: x rounded to float; false
// (and K = 0) for x of 0 or below, NaN, or beyond 200 where K underflows.
inline bool single_argument(double x, double* xs)
{
    const float xf = static_cast<float>(x);
    *xs = static_cast<double>(xf);
    // x = 0.1 becomes 0.100000001490116. A NaN fails both comparisons, so it gives 0.
    return xf > 0.0f && xf <= 200.0f;
}

// Modified Bessel function of the second kind in single precision.
double bessel_k_float(int order, double x)
{
    double xs = 0.0;
    if (!single_argument(x, &xs)) return 0.0;
    const double k = std::cyl_bessel_k(static_cast<double>(order), xs);
    // Rounding the result to float reproduces single-precision values.
    return static_cast<double>(static_cast<float>(k));
}

}  // namespace

double kox_base(double d_ap, double d_at)
{
    const double ap13 = std::pow(d_ap, 0.3333);
    const double at13 = std::pow(d_at, 0.3333);
    // For ap = at = 12: each cube-root term is about 2.2893, giving 2.1176 + 4.5786, about 6.696.
    return 1.85 * ap13 * at13 / (ap13 + at13) + ap13 + at13;
}

namespace {

// Kox's cross section (mb) from the mass terms and the constant c.
inline double kox_sigma(double base, double c)
{
    const double t = base - c;
    // r0 = 1.1 fm, and the factor 10 turns fm² into mb. For base 6.696 and c 1.9: t is about
    // 4.796, t² about 23.0, and the result about 874 mb.
    return 3.14159 * 1.1 * 1.1 * (t * t) * 10.0;
}

}  // namespace

double kox_from_base(double base, double d_energy)
{
    double c;
    // The intervals are closed below: exactly 37.0 MeV/u takes 1.2, and 600.0 takes 1.9.
    if (d_energy < 37.0)
        c = 0.65;
    else if (d_energy < 63.5)
        c = 1.2;
    else if (d_energy < 141.5)
        c = 1.65;
    else if (d_energy < 600.0)
        c = 2.05;
    else
        c = 1.9;
    return kox_sigma(base, c);
}

double sikox1(double d_ap, double d_at, double d_energy)
{
    if (opt.b_check) printf("sikox1------------\n");
    return kox_from_base(kox_base(d_ap, d_at), d_energy);
}

double sikox(double d_ap, double d_at)
{
    if (opt.b_check) printf("sikox-----------\n");
    return kox_sigma(kox_base(d_ap, d_at), 1.9);
}

void sied(int i_at, int i_zt, double d_ap, int i_zp, double d_energy, double* d_e1, double* d_e2,
          double* d_sum)
{
    // A target charge above 200 zeroes all three outputs before any work is done.
    if (i_zt > 200) {
        *d_e1 = 0.0;
        *d_e2 = 0.0;
        *d_sum = 0.0;
        return;
    }
    if (opt.b_check) printf("sied------------\n");
    emd::ed(static_cast<double>(i_zp), d_ap, static_cast<double>(i_zt), static_cast<double>(i_at),
            d_energy, d_e1, d_e2, d_sum);
}

// The first argument is ignored, and status is always 0.
double mmbsk0(int, double x, int* status)
{
    *status = 0;
    return bessel_k_float(0, x);
}

double mmbsk1(int, double x, int* status)
{
    *status = 0;
    return bessel_k_float(1, x);
}

void mmbsk01(double x, double* k0, double* k1)
{
    double xs = 0.0;
    // The same argument test as mmbsk0 and mmbsk1 is applied, so an argument they zero is zeroed
    // here too.
    if (!single_argument(x, &xs)) {
        *k0 = 0.0;
        *k1 = 0.0;
        return;
    }
    double v0 = 0.0, v1 = 0.0;
    bessel::k01_exact(xs, &v0, &v1);
    *k0 = static_cast<double>(static_cast<float>(v0));
    *k1 = static_cast<double>(static_cast<float>(v1));
}


namespace emd {

void ed(double z_p, double a_p, double z_t, double a_t, double d_energy, double* d_e1, double* d_e2,
        double* d_sum)
{
    if (opt.b_check) printf("ed------------\n");
    // For example, 938 MeV/u gives gamma = 2.
    const double gamma = 1.0 + d_energy / 938.0;
    // the ion is excited, the matter nucleus makes the field
    *d_e1 = cross(1, a_t, z_t, a_p, z_p, gamma);
    *d_e2 = cross(2, a_t, z_t, a_p, z_p, gamma);
    *d_sum = *d_e1 + *d_e2;
}

double cross(int l, double a1, double z1, double a2, double z2, double gamma)
{
    if (opt.b_check) printf("cross------------\n");
    // no velocity, no virtual photons (the factors below would divide by 0)
    if (!(gamma > 1.0)) return 0.0;
    // gamma = 2 gives beta = sqrt(3)/2, about 0.866.
    const double beta = std::sqrt(gamma * gamma - 1.0) / gamma;
    const double beta2 = beta * beta;
    const double beta4 = beta2 * beta2;
    // Sum of the two nuclear radii in fm; the Coulomb shift dr is added to it to give the impact
    // parameter b.
    const double r = 1.2 * (std::pow(a1, 0.3333333) + std::pow(a2, 0.3333333));
    const double f1 = 2.0 * z1 * z1 / (137.0 * pi * beta2);
    const double f2 = 2.0 * z1 * z1 / (137.0 * pi * beta4);
    const double eg = (l == 1 ? 80.0 : 62.0) / std::pow(a2, 0.3333333);
    const double mu = a1 * a2 / (a1 + a2);
    const double dr = pi * z1 * z2 * 1.44 / (1878.0 * beta2 * mu * gamma);
    const double b = r + dr;
    // 197.33 is ħc in MeV fm, which makes xi dimensionless.
    const double xi = eg * b / (197.33 * beta * gamma);
    int status = 0;
    // The status values are ignored, since both routines always set 0.
    const double k0 = mmbsk0(0, xi, &status);
    const double k1 = mmbsk1(0, xi, &status);
    // Any l other than 1 takes the quadrupole branch.
    if (l == 1) {
        const double n1 = f1 * (xi * k0 * k1 - beta2 * xi * xi * (k1 * k1 - k0 * k0) / 2.0);
        return n1 / eg * sum(1, a2, z2);
    }
    const double t = 2.0 - beta2;
    const double n2 = f2 * (2.0 * (1.0 - beta2) * k1 * k1 + t * t * xi * k0 * k1 +
                            xi * xi * beta4 * (k0 * k0 - k1 * k1) / 2.0);
    return n2 * eg * sum(2, a2, z2);
}

// Uses the same expressions as cross and sum, so cross_pair's results match theirs. The survival
// cache passes the matter nucleus as (a1, z1) and the ion as (a2, z2).
CrossConstants cross_constants(double a1, double z1, double a2, double z2)
{
    CrossConstants k;
    k.r = 1.2 * (std::pow(a1, 0.3333333) + std::pow(a2, 0.3333333));
    k.z1sq2 = 2.0 * z1 * z1;
    k.eg1 = 80.0 / std::pow(a2, 0.3333333);
    k.eg2 = 62.0 / std::pow(a2, 0.3333333);
    k.mu = a1 * a2 / (a1 + a2);
    k.dr_num = pi * z1 * z2 * 1.44;
    k.sum1 = 60.0 * (a2 - z2) * z2 / a2;
    k.sum2 = 0.00022 * z2 * std::pow(a2, 0.66666);
    return k;
}

void cross_pair(const CrossConstants& k, double gamma, double* e1, double* e2)
{
    if (!(gamma > 1.0)) {
        *e1 = 0.0;
        *e2 = 0.0;
        return;
    }
    const double beta = std::sqrt(gamma * gamma - 1.0) / gamma;
    const double beta2 = beta * beta;
    const double beta4 = beta2 * beta2;
    const double f1 = k.z1sq2 / (137.0 * pi * beta2);
    const double f2 = k.z1sq2 / (137.0 * pi * beta4);
    const double dr = k.dr_num / (1878.0 * beta2 * k.mu * gamma);
    const double b = k.r + dr;
    const double bg = 197.33 * beta * gamma;
    const double xi1 = k.eg1 * b / bg;
    const double xi2 = k.eg2 * b / bg;
    // Index 0 holds the dipole's Bessel values, at xi1; index 1 holds the quadrupole's, at xi2.
    double k0[2], k1[2];
    mmbsk01(xi1, &k0[0], &k1[0]);
    mmbsk01(xi2, &k0[1], &k1[1]);
    {
        const double eg = k.eg1;
        const double xi = xi1;
        const double n1 =
            f1 * (xi * k0[0] * k1[0] - beta2 * xi * xi * (k1[0] * k1[0] - k0[0] * k0[0]) / 2.0);
        *e1 = n1 / eg * k.sum1;
    }
    {
        const double eg = k.eg2;
        const double xi = xi2;
        const double t = 2.0 - beta2;
        const double n2 = f2 * (2.0 * (1.0 - beta2) * k1[1] * k1[1] + t * t * xi * k0[1] * k1[1] +
                                xi * xi * beta4 * (k0[1] * k0[1] - k1[1] * k1[1]) / 2.0);
        *e2 = n2 * eg * k.sum2;
    }
}

double sum(int l, double a, double z)
{
    if (opt.b_check) printf("sum------------\n");
    // Any l other than 2 gets the dipole sum rule.
    if (l == 2) return 0.00022 * z * std::pow(a, 0.66666);
    return 60.0 * (a - z) * z / a;
}

}  // namespace emd
