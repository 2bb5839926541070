#include "reactions/bessel_k.h"

#include <cmath>
#include <limits>

namespace bessel {

namespace {

// K0(x) and K1(x) of the order-0 evaluation of the standard library: Temme's
// series below x = 2, Steed's continued fraction above, with the order-0
// values of the gamma-function terms taken once. Every operation is that of
// the library's own routine, in the same order, so both results agree with
// std::cyl_bessel_k(0, x) and (1, x) to the bit (the order-1 value is the
// order-0 evaluation's companion, carried up by one recurrence step that
// only moves it). tools/besselkcheck compares both with the library for
// every float argument in (0, 200].

constexpr double k_eps = std::numeric_limits<double>::epsilon();

// Temme's series at x.
struct SeriesTerms {
    double x, ff, sum, p, q, c, d, sum1;
    bool q_is_p;

    static constexpr int first = 1;

    explicit SeriesTerms(double x_) : x(x_)
    {
        static const double gampl = 1.0 / std::tgamma(1.0 + 0.0);
        static const double gammi = 1.0 / std::tgamma(1.0 - 0.0);
        static const double gam1 = -static_cast<double>(0.5772156649015328606065120900824024L);
        static const double gam2 = (gammi + gampl) / 2.0;
        const double x2 = x / 2.0;
        const double dl = -std::log(x2);
        ff = gam1 + gam2 * dl;
        sum = ff;
        p = 1.0 / (2.0 * gampl);
        const double q0 = 1.0 / (2.0 * gammi);
        c = 1.0;
        d = x2 * x2;
        sum1 = p;
        // At order 0 the two gamma terms are equal, so p and q start equal
        // and go through the same divisions: q is p.
        q_is_p = q0 == p;
        q = q0;
    }
    // Term i; true when the series has converged.
    bool step(int i)
    {
        if (q_is_p) q = p;
        ff = (i * ff + p + q) / static_cast<double>(i * i);
        c *= d / i;
        p /= static_cast<double>(i);
        if (!q_is_p) q /= static_cast<double>(i);
        const double del = c * ff;
        sum += del;
        const double del1 = c * (p - i * ff);
        sum1 += del1;
        return std::abs(del) < k_eps * std::abs(sum);
    }
    void finish(double* k0, double* k1) const
    {
        const double xi = 1.0 / x;
        const double xi2 = 2.0 * xi;
        *k0 = sum;
        *k1 = sum1 * xi2;
    }
};

// Steed's continued fraction at x.
struct FractionTerms {
    static constexpr double a1 = 0.25;
    static constexpr int first = 2;
    double x, b, d, delh, h, q1, q2, q, c, a, s;

    explicit FractionTerms(double x_) : x(x_)
    {
        b = 2.0 * (1.0 + x);
        d = 1.0 / b;
        delh = d;
        h = delh;
        q1 = 0.0;
        q2 = 1.0;
        q = a1;
        c = a1;
        a = -a1;
        s = 1.0 + q * delh;
    }
    bool step(int i)
    {
        a -= 2 * (i - 1);
        c = -a * c / i;
        const double qnew = (q1 - b * q2) / a;
        q1 = q2;
        q2 = qnew;
        q += c * qnew;
        b += 2.0;
        d = 1.0 / (b + a * d);
        delh = (b * d - 1.0) * delh;
        h += delh;
        const double dels = q * delh;
        s += dels;
        return std::abs(dels / s) < k_eps;
    }
    void finish(double* k0, double* k1) const
    {
        const double xi = 1.0 / x;
        const double hh = a1 * h;
        const double kmu =
            std::sqrt(static_cast<double>(3.1415926535897932384626433832795029L) / (2.0 * x)) *
            std::exp(-x) / s;
        *k0 = kmu;
        *k1 = kmu * (x + 0.5 - hh) * xi;
    }
};

constexpr int k_max_terms = 15000;

template <class Terms>
void run_terms(double x, double* k0, double* k1)
{
    Terms t(x);
    for (int i = Terms::first; i <= k_max_terms; ++i)
        if (t.step(i)) break;
    t.finish(k0, k1);
}

}  // namespace

void k01_exact(double x, double* k0, double* k1)
{
    if (x < 2.0)
        run_terms<SeriesTerms>(x, k0, k1);
    else
        run_terms<FractionTerms>(x, k0, k1);
}

}  // namespace bessel
