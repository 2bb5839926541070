// Lindhard-Sorensen corrections for a bare ion of charge Z (J. Lindhard and
// A.H. Sorensen, Phys. Rev. A 53 (1996) 2443): the exact relativistic
// (Dirac) treatment of the target electrons scattered in the ion's Coulomb
// field, written as partial-wave sums over the phase shifts. In the ion's
// frame an electron of velocity beta c has the Sommerfeld parameter
// eta = alpha Z / beta; for the Dirac quantum number kappa (+-1, +-2, ...)
// with s = sqrt(kappa^2 - (alpha Z)^2) the phase shifts of the point charge are
//   exp(2 i delta) = -(kappa - i eta / gamma) / (s - i eta)
//                    * exp(-2 i arg Gamma(s + 1 + i eta)) * exp(i pi (l + 1 - s)),
// l = kappa for kappa > 0 and -kappa - 1 for kappa < 0.
//
// delta_l: the correction added to the stopping number (it replaces the Bloch,
//   Mott and related higher-order terms),
//     sum_k { k / eta^2 [ (k-1)/(2k-1) sin^2(d_k - d_(k-1))
//                         + (k+1)/(2k+1) sin^2(d_-k - d_-(k+1))
//                         + 1/(4k^2-1) sin^2(d_k - d_-k) ] - 1/k } + beta^2/2.
// x: the energy-loss variance over the relativistic Bohr variance (times
//   gamma^2), the second moment of (1 - cos theta) of the exact cross section
//   over that of Rutherford scattering; with f and g the non-flip and
//   spin-flip amplitudes expanded in P_l and P_l^1, (1 - cos theta) maps the
//   expansion coefficients by the recurrences of the Legendre functions.
// The nucleus is taken as a point charge: its finite size, which caps the
// corrections above a few GeV per u for the heaviest ions, is left out.
#ifndef KORVEL_TOOLS_LINDHARD_SORENSEN_H
#define KORVEL_TOOLS_LINDHARD_SORENSEN_H

#include <cmath>
#include <complex>
#include <vector>

namespace lindhard_sorensen {

using cplx = std::complex<double>;

// ln Gamma(z) for Re z > 0: recurrence up to Re z >= 12, then Stirling.
inline cplx log_gamma(cplx z)
{
    cplx shift = 0.0;
    while (z.real() < 12.0) {
        shift -= std::log(z);
        z += 1.0;
    }
    const cplx zi = 1.0 / z;
    const cplx zi2 = zi * zi;
    const double half_log_2pi = 0.91893853320467274178;
    return shift + (z - 0.5) * std::log(z) - z + half_log_2pi +
           zi * (1.0 / 12.0 - zi2 * (1.0 / 360.0 - zi2 * (1.0 / 1260.0 - zi2 / 1680.0)));
}

struct Corrections {
    double delta_l;  // added to the stopping number
    double x;        // factor on the relativistic Bohr straggling variance
};

// Corrections for charge z at Lorentz factor gamma, summed over kappa up to
// kmax (1000 leaves both within 1e-3 of the converged sums).
inline Corrections compute(int z, double gamma, int kmax = 1000)
{
    constexpr double alpha = 1.0 / 137.035999;
    constexpr double pi = 3.14159265358979323846;
    const double beta = std::sqrt(1.0 - 1.0 / (gamma * gamma));
    const double y = alpha * z;
    const double eta = y / beta;
    // phase factors exp(2 i delta) for kappa = +k (pos) and -k (neg), k >= 1
    std::vector<cplx> pos(kmax + 3), neg(kmax + 3);
    std::vector<double> dpos(kmax + 3), dneg(kmax + 3);
    for (int k = 1; k <= kmax + 2; ++k) {
        const double s = std::sqrt(static_cast<double>(k) * k - y * y);
        const double lg = log_gamma(cplx(s + 1.0, eta)).imag();
        for (int sign : {1, -1}) {
            const double kappa = sign * static_cast<double>(k);
            const int l = sign > 0 ? k : k - 1;
            const cplx ratio = -cplx(kappa, -eta / gamma) / cplx(s, -eta);
            const double d = 0.5 * std::arg(ratio) - lg + 0.5 * pi * (l + 1 - s);
            (sign > 0 ? dpos : dneg)[k] = d;
            (sign > 0 ? pos : neg)[k] = std::exp(cplx(0.0, 2.0 * d));
        }
    }
    auto sin2 = [](double a) { return std::sin(a) * std::sin(a); };

    double sum = 0.0;
    for (int k = 1; k <= kmax; ++k) {
        const double kk = k;
        double t = kk * (kk + 1.0) / (2.0 * kk + 1.0) * sin2(dneg[k] - dneg[k + 1]) +
                   kk / (4.0 * kk * kk - 1.0) * sin2(dpos[k] - dneg[k]);
        if (k > 1) t += kk * (kk - 1.0) / (2.0 * kk - 1.0) * sin2(dpos[k] - dpos[k - 1]);
        sum += t / (eta * eta) - 1.0 / kk;
    }

    // second moment: f = sum F_l P_l, g = sum G_l P_l^1 (common factor 1/2ik)
    auto big_f = [&](int l) -> cplx {
        if (l < 0) return 0.0;
        cplx v = static_cast<double>(l + 1) * neg[l + 1];
        if (l > 0) v += static_cast<double>(l) * pos[l];
        return v;
    };
    auto big_g = [&](int l) -> cplx { return l < 1 ? cplx(0.0) : pos[l] - neg[l + 1]; };
    double moment = 0.0;
    for (int m = 0; m <= kmax; ++m) {
        const double mm = m;
        const cplx df = big_f(m) - (m > 0 ? mm / (2.0 * mm - 1.0) * big_f(m - 1) : cplx(0.0)) -
                        (mm + 1.0) / (2.0 * mm + 3.0) * big_f(m + 1);
        moment += std::norm(df) / (2.0 * mm + 1.0);
        if (m >= 1) {
            const cplx dg = big_g(m) - (mm - 1.0) / (2.0 * mm - 1.0) * big_g(m - 1) -
                            (mm + 2.0) / (2.0 * mm + 3.0) * big_g(m + 1);
            moment += std::norm(dg) * mm * (mm + 1.0) / (2.0 * mm + 1.0);
        }
    }
    return {sum + beta * beta / 2.0, moment / (4.0 * eta * eta)};
}

}  // namespace lindhard_sorensen

#endif
