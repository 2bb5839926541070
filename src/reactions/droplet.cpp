/*
 * Computes a nucleus's mass excess from a droplet-model energy, a pairing term and an empirical
 * shell correction that searches for a quadrupole deformation. mymass_ready checks (z, a), calls
 * droplet with spherical shape functions and turns the energy into mass excesses with dropmas. For
 * codes 2 to 4 it then calls empshl. empshl combines spherical_shell with two deformed energies
 * from defmass. defmass writes its shape functions into a DropletShape and calls droplet with
 * icode 2 so that they are kept. The derived constants below are computed once, at static
 * initialisation, from droplet_constants.
 */
#include "reactions/droplet.h"

#include <cmath>
#include <cstdio>

namespace {

using namespace droplet_constants;

// Derived constants of the droplet energy.
const double c1 = 0.8639870399999999 / rz;                 // 3/5 e^2 / r0
// Defined after c1 in the same translation unit, so c1 is already initialised when c2, c3, c4p and
// c5 use it.
const double c2 = c1 * c1 / 168.0 * (9.0 / zk + 0.5 / zj);  // redistribution
const double c3 = 2.5 * c1 * (0.99 / rz) * (0.99 / rz);     // diffuseness correction
const double c4p = 0.763608822138538 * c1 / 1.25992105;     // Coulomb exchange, per Z
const double c5 = c1 * c1 / q / 64.0;                       // surface redistribution

constexpr double third = 1.0 / 3.0;
constexpr double five_thirds = 5.0 / 3.0;

// Magic numbers of the shell correction.
constexpr int n_magic = 10;
constexpr double magic[n_magic] = {0, 2, 8, 14, 28, 50, 82, 126, 184, 258};
constexpr double last_magic = 258.0;

// Integer part of a double as the parity tests use it.
long long int_part(double v)
{
    return static_cast<long long>(v);
}

// Shell function F(n) of one kind of nucleon, 0 <= n <= 258.
double shell_function(double n)
{
    // The loop leaves i with magic[i] < n <= magic[i+1] (i = 0 for n <= 2), capped at 8 so that
    // 258 is the last upper bound; n = 20 stops at i = 3 (14 < 20 <= 28).
    int i = 0;
    while (i < n_magic - 2 && n > magic[i + 1]) ++i;
    const double mi = magic[i];
    const double mn = magic[i + 1];
    // qi is the slope of the chord of 0.6 n^(5/3) between the bracketing magic numbers. F is
    // therefore 0 at both magic numbers, and it is the chord minus the convex curve, so it is
    // positive in between.
    const double qi = 0.6 * (std::pow(mn, five_thirds) - std::pow(mi, five_thirds)) / (mn - mi);
    return qi * (n - mi) - 0.6 * (std::pow(n, five_thirds) - std::pow(mi, five_thirds));
}

// True when (z, a) is a nucleus the formula can be evaluated for at all.
bool is_nucleus(double z, double a)
{
    // isfinite rejects NaN and infinities; z <= a keeps N non-negative.
    return std::isfinite(z) && std::isfinite(a) && a >= 1.0 && z >= 0.0 && z <= a;
}

// True when N and Z lie inside the shell table.
bool in_shell_table(double z, double a)
{
    return z <= last_magic && a - z <= last_magic;
}

}  // namespace

void droplet(double z, double a, double icode, DropletShape& shape, double* e,
             double* delta, double* epsilon)
{
    // defmass passes 2.0 to keep the deformed shape it just set; mymass_ready passes 1.0 and gets
    // the sphere whatever `shape` held.
    if (icode != 2.0) shape = DropletShape{};
    const double x = std::pow(a, third);
    const double x2 = x * x;
    const double x4 = x2 * x2;
    // (A - 2Z)/A, the relative neutron excess.
    const double ii = 1.0 - 2.0 * z / a;
    // The numerator raises the excess by a Coulomb term in Z/A^(2/3) scaled by bv; the
    // denominator, above 1, reduces it by the surface term bs/A^(1/3).
    const double d = (ii + shape.bv * (0.1875 * c1 / q) * z / x2) /
                     (1.0 + (2.25 * zj / q) * shape.bs / x);
    const double eps = -(2.0 * a2 / zk) * shape.bs / x + (zl / zk) * d * d +
                       shape.bc * (c1 / zk) * z * z / x4;
    // The energy groups its terms by power of A: per-nucleon terms times A, surface terms times
    // A^(2/3), curvature times A^(1/3), Z^2 terms, and -c4p Z. With a3 = 0 and zm = 0 the
    // curvature and quartic terms vanish.
    const double d2 = d * d;
    *e = (zj * d2 - a1 - (zk / 2.0) * eps * eps + (zm / 2.0) * d2 * d2) * a +
         shape.bs * (a2 + (2.25 * zj * zj / q) * d2) * x2 + shape.bk * a3 * x +
         (shape.bc * c1 / x - shape.br * c2 * x - c3 / a - shape.bw * c5) * z * z - c4p * z;
    *delta = d;
    *epsilon = eps;
}

double droplet_pairing(double z, double a)
{
    const double n = a - z;
    const long long ia = int_part(a);
    const long long iz = int_part(z);
    const long long in = int_part(n);
    double pair = 10.0 / a - 12.0 / std::sqrt(a);
    if (ia % 2 != 0) pair = 10.0 / a;
    if (iz % 2 != 0 && in % 2 != 0) pair = 12.0 / std::sqrt(a) - 10.0 / a;
    // Adds only for odd-odd N = Z: A = 14, Z = 7 gives 12/3.742 - 10/14 = 2.493, plus 30/14 =
    // 4.636 MeV.
    if (n == z) pair += 30.0 * static_cast<double>(in % 2) / a;
    return pair;
}

void dropmas(double z, double a, double e, double* cmas, double* pmas)
{
    const double n = a - z;
    // pmas and cmas share this value, so they differ only by droplet_pairing.
    const double smooth = 7.28922 * z + 8.07169 * n + e + 30.0 * std::fabs(n - z) / a -
                          1.433e-5 * std::pow(z, 2.39);
    *pmas = smooth;
    *cmas = smooth + droplet_pairing(z, a);
}

double defmass(double z, double a, double alpha, double e_sphere, DropletShape& shape)
{
    const double a2_ = alpha * alpha;
    const double a3_ = a2_ * alpha;
    // Polynomials in alpha, all 1 at alpha = 0; br copies bk and bw stays 1.
    shape.bs = 1.0 + 0.4 * a2_ - 0.038095238 * a3_;
    shape.bc = 1.0 - 0.2 * a2_ - 0.038095238 * a3_;
    shape.bk = 1.0 + 0.4 * a2_ - 0.152380952 * a3_;
    shape.br = shape.bk;
    shape.bv = 1.0 - 0.2 * a2_ - 0.019047619 * a3_;
    shape.bw = 1.0;
    double e = 0.0, d = 0.0, eps = 0.0;
    // icode 2.0 keeps the shape just set; d and eps are discarded.
    droplet(z, a, 2.0, shape, &e, &d, &eps);
    return e - e_sphere;
}

double spherical_shell(double z, double a)
{
    const double x = std::pow(a, third);
    const double f = shell_function(a - z) + shell_function(z);
    return 5.8 * (1.58740105 * f / (x * x) - 0.325 * x);
}

void empshl(double z, double a, double e_sphere, double* shell, double* def)
{
    const double x = std::pow(a, third);
    const double s = spherical_shell(z, a);

    DropletShape shape;
    // A = 125: alpha1 = 0.9928/5 = 0.1986, alpha2 = 0.397.
    const double alpha1 = 2.236067977 * 0.444 / x;
    const double alpha2 = 2.0 * alpha1;
    const double e1 = defmass(z, a, alpha1, e_sphere, shape);
    const double e2 = defmass(z, a, alpha2, e_sphere, shape);
    // With t = alpha/alpha1, E(t) = ce t^2 - cf t^3 passes through e1 at t = 1 (ce - cf = e1) and
    // e2 at t = 2 (4ce - 8cf = e2).
    const double ce = 2.0 * e1 - e2 / 4.0;
    const double cf = e1 - e2 / 4.0;

    // Above this bound the sphere is kept: def 0 and the spherical shell value.
    if (ce >= 3.0 * s) {
        *shell = s;
        *def = 0.0;
        return;
    }
    double best = s;
    double t_prev = 0.0;
    // Scans t in steps of 0.01. st starts from s at t = 0 and adds the fitted deformation energy
    // to the shell term damped by (1 - 2t^2) e^(-t^2). At the first rise the previous step is
    // taken as the minimum; a rise on the first step gives def 0. If no rise appears, shell 0 and
    // def 9.99 are returned.
    for (double t = 0.01; t <= 2.0; t += 0.01) {
        const double t2 = t * t;
        const double st = ce * t2 - cf * t2 * t + (1.0 - 2.0 * t2) * s * std::exp(-t2);
        if (st > best) {
            *shell = best;
            *def = alpha1 * t_prev;
            return;
        }
        best = st;
        t_prev = t;
    }
    *shell = 0.0;
    *def = 9.99;
}

double mymass_ready(double z, double a, int code)
{
    // Rejected before pow and the divisions by a.
    if (!is_nucleus(z, a)) {
        std::printf("mymass: no nucleus with Z=%g and A=%g (0 <= Z <= A, A >= 1 needed), "
                    "mass excess set to 0\n", z, a);
        return 0.0;
    }
    DropletShape shape;
    double e = 0.0, d = 0.0, eps = 0.0;
    // icode 1.0 resets the shape to the sphere; e then serves as e_sphere for empshl.
    droplet(z, a, 1.0, shape, &e, &d, &eps);
    double cmas = 0.0, pmas = 0.0;
    dropmas(z, a, e, &cmas, &pmas);

    double shell = 0.0, def = 0.0;
    if (code == 2 || code == 3 || code == 4) {
        // Outside the table shell and def stay 0, so code 3 returns cmas and code 4 returns 0.
        if (in_shell_table(z, a)) {
            empshl(z, a, e, &shell, &def);
        } else {
            std::printf("mymass: Z=%g N=%g beyond the shell table (258), "
                        "shell correction set to 0\n", z, a - z);
        }
    }
    switch (code) {
    case 1: return pmas;
    case 2: return shell;
    case 3: return cmas + shell;
    case 4: return def;
    default: return 0.0;
    }
}

double mymass(double z, double a)
{
    return mymass_ready(z, a, 3);
}
