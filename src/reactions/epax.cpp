/*
 * Evaluates three empirical fragmentation cross sections. Each is a mass yield y, falling
 * exponentially with the mass lost ap - a, times a charge distribution of width parameter r around
 * a most probable charge zprob. zprob is the stability charge zbeta(a), plus a shift, plus dz q,
 * where dz is the projectile's charge offset from zbeta(ap). sidistr reads its exponents and
 * normalisation from the global opt; epaxf and epax3 use fixed parameters and share shift_v2 and
 * decades. opt.b_check prints a trace line.
 */
#include "reactions/epax.h"

#include <cmath>
#include <cstdio>

#include "core/state.h"

namespace {

constexpr double ln10 = 2.302585092994046;

double sq(double v)
{
    return v * v;
}

// Shift of the most probable charge from the valley of stability, shared by
// EPAX 2 and EPAX 3, with its damping near the projectile.
double shift_v2(double a, double x)
{
    // The branches meet at 71.35 (both about 1.087).
    double delta = a > 71.35 ? 0.03047 * a - 1.087 : 2.1353e-4 * a * a;
    // At x = 1 the factor is 1 - 25 * 0.04 = 0, so the shift vanishes for a fragment of the
    // projectile's mass.
    if (x > 0.8) delta *= 1.0 - 25.0 * sq(x - 0.8);
    return delta;
}

// Number of decades per charge unit beyond the exponential fall-off point on
// the proton-rich side.
double decades(double a)
{
    // a = 2 gives 1.2 + 0.647 = 1.847 decades.
    return 1.2 + 0.647 * std::pow(a / 2.0, 0.3);
}

}  // namespace

namespace epax {

double zbeta(double m)
{
    // m = 100: 100 / (1.98 + 0.0155 * 21.54) = 43.2.
    return m / (1.98 + 0.0155 * std::pow(m, 2.0 / 3.0));
}

}  // namespace epax

void sidistr(double at, int zt, double ap, int zp, double a, int z, double* sigma)
{
    if (opt.b_check) std::printf("sidistr------------\n");
    const double x = a / ap;
    const double zb = epax::zbeta(a);
    // Positive for a projectile above the stability charge, that is proton-rich.
    const double dz = zp - epax::zbeta(ap);

    const double ap13 = std::pow(ap, 0.3333);
    const double at13 = std::pow(at, 0.3333);
    // Geometric cross section; the factor 10 turns fm^2 into mb.
    const double g = 3.14159 * 1.1 * 1.1 * sq(1.85 * ap13 * at13 / (ap13 + at13) + ap13 + at13 - 1.9) * 10.0;

    double delta = a < 66.22 ? 2.041e-4 * a * a : 0.02703 * a - 0.895;
    if (x > 0.86) delta *= 1.0 - 51.0 * sq(x - 0.86);
    // Weight of the projectile's offset dz; neutron-rich projectiles add 0.4 x^2.
    const double q = dz > 0.0 ? 0.6 * std::pow(x, 4.0) : 0.4 * x * x + 0.6 * std::pow(x, 4.0);
    const double zprob = zb + delta + dz * q;

    double s = 450.0 * (ap13 + at13 - 2.38);
    // Exact tests: only zt = 1 with at = 1.0 takes the geometric value.
    if (zt == 1 && at == 1.0) s = g;  // hydrogen target: geometric cross section
    const double p = std::exp(-2.584 - 0.00757 * ap);
    const double y = p * s * std::exp(-p * (ap - a));

    double r = 2.1779 * std::exp(-0.00677021 * a);
    if (x > 0.86) r *= 1.0 + 20.0 * sq(x - 0.86);

    // Exponent for d > 0, fragments below zprob; the proton-rich side takes EPAX_proton_param for
    // any ap.
    const double u = ap > 33.0 ? opt.EPAX_neutron_param : opt.EPAX_proton_param;
    const double d = zprob - z;
    // sqrt(r/pi) normalises exp(-r d^2), so the peak height is exact only for exponent 2.
    const double e = d > 0.0 ? -r * std::pow(std::fabs(d), u) : -r * std::pow(std::fabs(d), opt.EPAX_proton_param);
    *sigma = opt.EPAX_normalization * std::exp(e) * std::sqrt(r / 3.14159) * y;
}

double epaxf(double at, int zt, double ap, int zp, double a, int z)
{
    (void)zt;
    if (opt.b_check) std::printf("epaxf-------------\n");
    // Inputs are cut to float before use, so results carry single-precision masses even though the
    // arithmetic below is double.
    const float f_ap = static_cast<float>(ap);
    const float f_at = static_cast<float>(at);
    float f_a = static_cast<float>(a);
    const float f_z = static_cast<float>(z);
    const float f_zp = static_cast<float>(zp);
    // Rounds to nearest by adding 0.5 and truncating, which is correct for non-negative masses.
    f_a = static_cast<float>(static_cast<int>(static_cast<double>(f_a) + 0.5));
    const float f_x = f_a / f_ap;
    const float f_diff = f_ap - f_a;

    const double dap = f_ap, dat = f_at, da = f_a, dzf = f_z, x = f_x;
    const double zb = epax::zbeta(da);
    const double dz = static_cast<double>(f_zp) - epax::zbeta(dap);

    const double ap13 = std::pow(dap, 1.0 / 3.0);
    const double at13 = std::pow(dat, 1.0 / 3.0);
    const double s = 0.27 * (at13 + ap13 - 2.38);
    const double p = std::exp(-0.00757 * dap - 2.584);
    double y = p * s * std::exp(-p * static_cast<double>(f_diff));
    // Enhances the yield for fragments close to the projectile's mass.
    if (x > 0.9) y *= 1.0 + 200.0 * sq(x - 0.9);

    const double delta = shift_v2(da, x);
    const double q = dz > 0.0 ? std::exp(10.1 * x - 10.25) : 0.4 * x * x + 0.6 * std::pow(x, 4.0);
    const double zprob = zb + delta + dz * q + 0.002 * da;

    double r = std::exp(0.885 - 0.009816 * da);
    if (x > 0.82) r *= 1.0 + 20.0 * dap * std::pow(x - 0.82, 4.0);
    if (dz < 0.0) r *= 1.0 - 0.0833 * std::fabs(dz);

    const double un = 1.65;
    // Proton-rich exponent, quadratic in the fragment mass; 1.65 is used on the neutron-rich side.
    const double up = 1.788 + 0.004721 * da - 1.303e-5 * da * da;

    double f;
    if (zprob - dzf > 0.0) {
        f = std::exp(-r * std::pow(std::fabs(zprob - dzf), un)) * std::sqrt(r / 3.141592654);
    } else {
        f = std::exp(-r * std::pow(std::fabs(zprob - dzf), up)) * std::sqrt(r / 3.14159);
        const double dd = decades(da);
        // For exponent 2, a Gaussian's log slope -2r(z - zprob) reaches dd decades per charge at z
        // - zprob = dd ln10/(2r). Beyond zexp the value at zexp is taken and divided by 10^dd for
        // each unit of charge.
        const double zexp = zprob + dd * ln10 / (2.0 * r);
        if (dzf > zexp)
            f = std::exp(-r * std::pow(std::fabs(zprob - zexp), up)) * std::sqrt(r / 3.141592654) /
                std::pow(std::pow(10.0, dd), dzf - zexp);
    }
    // Scales to mb.
    return 1000.0 * f * y;
}

// Takes the projectile before the target, unlike sidistr and epaxf.
double epax3(double ap_in, int zp, double at_in, int zt, double a_in, int z)
{
    (void)zt;
    // Rounds to the nearest whole number for non-negative inputs.
    const double ap = std::trunc(ap_in + 0.5);
    const double at = std::trunc(at_in + 0.5);
    const double a = std::trunc(a_in + 0.5);
    const double x = a / ap;
    const double zb = epax::zbeta(a);
    const double zbp = epax::zbeta(ap);
    const double dz = zp - zbp;

    const double ap13 = std::pow(ap, 0.33333);
    const double at13 = std::pow(at, 0.33333);
    const double p = std::exp(-0.01399 * ap - 1.731);
    const double s = 0.27 * (ap13 + at13 - 1.8);
    double y = p * s * std::exp(-p * (ap - a));
    if (x > 0.75) y *= std::exp(0.1 * ap * sq(x - 0.75));

    const double delta = shift_v2(a, x);
    const double q = dz > 0.0 ? std::exp(10.25 * x - 10.25) : 0.4 * x * x + 0.6 * std::pow(x, 4.0);
    const double zprob = zb + delta + dz * q + 0.002 * a;

    // Width scale rises faster with dz for proton-rich projectiles (0.124) than for neutron-rich
    // ones (0.0412).
    const double r0 = dz < 0.0 ? 2.78 * std::exp(0.0412 * dz) : 2.78 * std::exp(0.124 * dz);
    double r = r0 * std::exp(-0.015 * a + 3.2e-5 * a * a);
    if (x > 0.85) r *= std::exp(30.0 * std::sqrt(ap) * std::pow(x - 0.85, 3.0));

    double f;
    if (zprob - z > 0.0) {
        f = std::exp(-r * std::pow(std::fabs(zprob - z), 1.65)) * std::sqrt(r / 3.14159);
    } else {
        const double dd = decades(a);
        // As in epaxf, the start of the exponential tail, here for the fixed exponent 2.1.
        const double z0 = zprob + dd * ln10 / (2.0 * r);
        f = std::exp(-r * std::pow(std::fabs(zprob - z), 2.1)) * std::sqrt(r / 3.14159);
        if (z > z0)
            f = std::exp(-r * std::pow(std::fabs(zprob - z0), 2.1)) * std::sqrt(r / 3.14159) /
                std::pow(std::pow(10.0, dd), z - z0);
    }

    // A projectile whose charge lies below the valley of stability: extra
    // fall-off of the fragments far on the neutron-rich side.
    double b = 1.0;
    // zbp - zp > 0 means dz < 0; the cut applies only to fragments more than 2.4 + dz charges
    // below zb.
    if (zbp - zp > 0.0 && zb - z > 2.4 + dz)
        b = std::pow(10.0, -0.0023 * std::fabs(dz) * std::pow(zb - z + 2.4 + dz, 3.0));
    return 1000.0 * b * f * y;
}
