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
// The nucleus is a uniformly charged sphere of radius 1.18 A^(1/3) fm: for
// |kappa| <= 4 the radial Dirac equation is integrated inside it, and outside
// the solution is the combination of the regular and irregular Coulomb
// solutions (index s and -s, each from its series about r = 0) that continues
// it; the phase shift follows from their asymptotic amplitudes. This caps the
// corrections above about 1 GeV per u for the heaviest ions.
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

// Radial Dirac equation (units hbar = m_e = c = 1, G = r g, F = r f):
//   dG/dr = -kappa G / r + (W + 1 - V) F,  dF/dr = kappa F / r - (W - 1 - V) G.

// Coulomb solution of index ss (s or -s) at r: G = r^ss sum a_n r^n,
// F = r^ss sum b_n r^n with a_0 = 1, b_0 = (kappa + ss) / y.
inline void coulomb_solution(int kappa, double ss, double y, double w, double r, double* g, double* f)
{
    double a = 1.0, b = (kappa + ss) / y, sg = a, sf = b, rn = 1.0;
    for (int n = 1; n < 60; ++n) {
        const double r1 = (w + 1.0) * b;
        const double r2 = -(w - 1.0) * a;
        const double m11 = ss + n + kappa, m22 = ss + n - kappa;
        const double det = m11 * m22 + y * y;
        a = (r1 * m22 + y * r2) / det;
        b = (m11 * r2 - y * r1) / det;
        rn *= r;
        sg += a * rn;
        sf += b * rn;
        if (std::fabs(a * rn) < 1e-16 * std::fabs(sg) && std::fabs(b * rn) < 1e-16 * std::fabs(sf)) break;
    }
    const double lead = std::pow(r, ss);
    *g = sg * lead;
    *f = sf * lead;
}

// F / G at the surface r = rn of a uniformly charged sphere, for the solution
// regular at its centre: fourth-order Runge-Kutta in ln r from 1e-3 rn, where
// the solution starts with its two leading powers.
inline double sphere_ratio(int kappa, double y, double w, double rn)
{
    auto potential = [&](double r) { return -y / (2.0 * rn) * (3.0 - r * r / (rn * rn)); };
    // derivatives in ln r
    auto deriv = [&](double r, double g, double f, double* dg, double* df) {
        const double v = potential(r);
        *dg = -kappa * g + r * (w + 1.0 - v) * f;
        *df = kappa * f - r * (w - 1.0 - v) * g;
    };
    double r = rn * 1e-3;
    const double v0 = potential(0.0);
    double g = 0.0, f = 0.0;
    if (kappa < 0) {
        g = std::pow(r, -kappa);
        f = -(w - 1.0 - v0) * std::pow(r, 1 - kappa) / (1.0 - 2.0 * kappa);
    } else {
        f = std::pow(r, kappa);
        g = (w + 1.0 - v0) * std::pow(r, kappa + 1) / (2.0 * kappa + 1.0);
    }
    constexpr int steps = 200;
    const double h = std::log(rn / r) / steps;
    const double grow = std::exp(h), half = std::exp(h / 2);
    for (int i = 0; i < steps; ++i) {
        double k1g, k1f, k2g, k2f, k3g, k3f, k4g, k4f;
        deriv(r, g, f, &k1g, &k1f);
        deriv(r * half, g + h / 2 * k1g, f + h / 2 * k1f, &k2g, &k2f);
        deriv(r * half, g + h / 2 * k2g, f + h / 2 * k2f, &k3g, &k3f);
        deriv(r * grow, g + h * k3g, f + h * k3f, &k4g, &k4f);
        g += h / 6 * (k1g + 2 * k2g + 2 * k3g + k4g);
        f += h / 6 * (k1f + 2 * k2f + 2 * k3f + k4f);
        r *= grow;
    }
    return f / g;
}

struct Corrections {
    double delta_l;  // added to the stopping number
    double x;        // factor on the relativistic Bohr straggling variance
};

// Corrections for charge z and mass a (u) at Lorentz factor gamma, summed
// over kappa up to kmax; 0 takes 200 + 20 eta, which leaves both within 1e-3
// of the converged sums.
inline Corrections compute(int z, double a, double gamma, int kmax = 0)
{
    constexpr double compton = 386.15926796;  // hbar / (m_e c), fm
    const double rn = 1.18 * std::cbrt(a) / compton;
    const double p = std::sqrt(gamma * gamma - 1.0);
    constexpr double alpha = 1.0 / 137.035999;
    constexpr double pi = 3.14159265358979323846;
    const double beta = std::sqrt(1.0 - 1.0 / (gamma * gamma));
    const double y = alpha * z;
    const double eta = y / beta;
    if (kmax <= 0) kmax = 200 + static_cast<int>(20.0 * eta);
    // phase factors exp(2 i delta) for kappa = +k (pos) and -k (neg), k >= 1
    std::vector<cplx> pos(kmax + 3), neg(kmax + 3);
    std::vector<double> dpos(kmax + 3), dneg(kmax + 3);
    for (int k = 1; k <= kmax + 2; ++k) {
        const double s = std::sqrt(static_cast<double>(k) * k - y * y);
        for (int sign : {1, -1}) {
            const double kappa = sign * static_cast<double>(k);
            const int l = sign > 0 ? k : k - 1;
            // phase of the Coulomb solution of index ss, and its coefficient
            // of r^ss at the origin when its asymptotic amplitude is 1
            auto phase = [&](double ss, double* coefficient) {
                const double psi = 0.5 * std::arg(-cplx(kappa, -eta / gamma) / cplx(ss, -eta));
                const cplx lgs = log_gamma(cplx(ss + 1.0, eta));
                if (coefficient != nullptr)
                    *coefficient = std::pow(2.0 * p, ss - 1.0) * std::exp(lgs.real()) * std::cos(psi) /
                                   std::tgamma(2.0 * ss + 1.0);
                return psi - lgs.imag() + 0.5 * pi * (l + 1 - ss);
            };
            double d = 0.0;
            if (k <= 4) {
                double c_reg = 0.0, c_irr = 0.0;
                const double d_reg = phase(s, &c_reg);
                const double d_irr = phase(-s, &c_irr);
                const int ik = sign * k;
                double g_reg, f_reg, g_irr, f_irr;
                coulomb_solution(ik, s, y, gamma, rn, &g_reg, &f_reg);
                coulomb_solution(ik, -s, y, gamma, rn, &g_irr, &f_irr);
                const double rho = sphere_ratio(ik, y, gamma, rn);
                // (1, rho) = u (g_reg, f_reg) + v (g_irr, f_irr)
                const double det = g_reg * f_irr - g_irr * f_reg;
                const double u = (f_irr - g_irr * rho) / det;
                const double v = (g_reg * rho - f_reg) / det;
                const double t = v / u * c_reg / c_irr;
                d = std::arg(std::exp(cplx(0.0, d_reg)) + t * std::exp(cplx(0.0, d_irr)));
            } else {
                d = phase(s, nullptr);
            }
            (sign > 0 ? dpos : dneg)[k] = d;
            (sign > 0 ? pos : neg)[k] = std::exp(cplx(0.0, 2.0 * d));
        }
    }
    auto sin2 = [](double a) { return std::sin(a) * std::sin(a); };

    // the partial sums approach their limit as 1/k: extrapolated from the
    // sums to kmax / 2 and kmax
    double sum = 0.0, half_sum = 0.0;
    for (int k = 1; k <= kmax; ++k) {
        if (k == kmax / 2 + 1) half_sum = sum;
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
    return {2.0 * sum - half_sum + beta * beta / 2.0, moment / (4.0 * eta * eta)};
}

}  // namespace lindhard_sorensen

#endif
