#include "reactions/bessel_k.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "reactions/bessel_k_coefficients.h"

namespace bessel {

namespace {

// ---------------------------------------------------------------- exact
//
// K0(x) and K1(x) of the order-0 evaluation of the standard library: Temme's
// series below x = 2, Steed's continued fraction above, with the order-0
// values of the gamma-function terms taken once. Every operation is that of
// the library's own routine, in the same order, so both results agree with
// std::cyl_bessel_k(0, x) and (1, x) to the bit (the order-1 value is the
// order-0 evaluation's companion, carried up by one recurrence step that
// only moves it).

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

// ---------------------------------------------------------------- fast

// Relative bounds of the fast evaluation below x = 2 and from 2 on. Over
// every float x in (0, 200] the largest distance |fast - exact| / exact is
// 2.31e-15 (K0) and 2.38e-15 (K1) below 2, 3.21e-15 and 3.13e-15 from 2 on,
// all of them near x = 2, where both evaluations lose most to rounding (on
// a sample of floats the exact one is within 2.5e-15 of K, the fast one
// within 1.1e-15 below 2 and 5e-16 from 2 on); tools/besselkcheck measures
// the distances and requires the bounds to be at least 50 times as large.
// The fast evaluation leaves the rounding open for about 1.3e-5 of the floats.
constexpr double k_bound_series = 2e-13;
constexpr double k_bound_scaled = 2e-13;

// Polynomial c[Lo] + c[Lo+1] y + ... of Len terms by Estrin's scheme: split
// at the largest power of two below Len, the upper part times y^half; pw[k]
// holds y^(2^k). The halves are independent, so the chain of dependent
// operations grows with the logarithm of the degree only.
template <int Lo, int Len>
inline double estrin(const double* c, const double* pw)
{
    if constexpr (Len == 1) {
        return c[Lo];
    } else {
        constexpr int level = std::bit_width(static_cast<unsigned>(Len - 1)) - 1;
        constexpr int half = 1 << level;
        return estrin<Lo, half>(c, pw) + pw[level] * estrin<Lo + half, Len - half>(c, pw);
    }
}

template <int N>
inline double polynomial(const double (&c)[N], double y)
{
    double pw[4] = {y, 0.0, 0.0, 0.0};
    static_assert(N <= 16, "powers up to y^8");
    for (int k = 1; k < 4; ++k) pw[k] = pw[k - 1] * pw[k - 1];
    return estrin<0, N>(c, pw);
}

[[gnu::always_inline]] inline void fast_values(double x, double* k0, double* k1)
{
    namespace data = bessel_fast_data;
    if (x < 2.0) {
        if (!(x > 0.0)) {
            *k0 = *k1 = std::numeric_limits<double>::quiet_NaN();
            return;
        }
        const double t = 0.25 * (x * x);
        const double l = std::log(0.5 * x);
        *k0 = polynomial(data::series_b, t) - l * polynomial(data::series_a, t);
        *k1 = 1.0 / x + x * (l * polynomial(data::series_c, t) - polynomial(data::series_d, t));
        return;
    }
    if (!(x < 256.0)) {
        *k0 = *k1 = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    // x = 2^e m, m in [1, 2): piece (e - 1, top two bits of m), and
    // y = 8 m - (9 + 2 j) in [-1, 1], exact
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    const int exponent = static_cast<int>(bits >> 52) - 1023;
    const int j = static_cast<int>(bits >> 50) & 3;
    const int piece = data::pieces_per_binade * (exponent - 1) + j;
    const double m =
        std::bit_cast<double>((bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1023} << 52));
    const double y = 8.0 * m - static_cast<double>(9 + 2 * j);
    const double e = std::exp(-x);
    *k0 = e * polynomial(data::scaled_k0[piece], y);
    *k1 = e * polynomial(data::scaled_k1[piece], y);
}

inline double bound_at(double x) { return x < 2.0 ? k_bound_series : k_bound_scaled; }

// v moved by the relative bound e either way: the float both ends round to,
// widened, into *out; false when they round differently (or v is NaN).
inline bool settled(double v, double e, double* out)
{
    const float lo = static_cast<float>(v * (1.0 - e));
    const float hi = static_cast<float>(v * (1.0 + e));
    *out = static_cast<double>(lo);
    return lo == hi;
}

inline double to_single(double v) { return static_cast<double>(static_cast<float>(v)); }

}  // namespace

void k01_exact(double x, double* k0, double* k1)
{
    if (x < 2.0)
        run_terms<SeriesTerms>(x, k0, k1);
    else
        run_terms<FractionTerms>(x, k0, k1);
}

void k01_fast(double x, double* k0, double* k1) { fast_values(x, k0, k1); }

double k01_fast_bound(double x) { return bound_at(x); }

namespace {

// The single-precision values at x from the fast ones f0, f1 there, or from
// the exact evaluation when the bound leaves the rounding open.
inline bool single_from(double x, double f0, double f1, double* k0, double* k1)
{
    const double e = bound_at(x);
    if (settled(f0, e, k0) && settled(f1, e, k1)) return true;
    double v0 = 0.0, v1 = 0.0;
    k01_exact(x, &v0, &v1);
    *k0 = to_single(v0);
    *k1 = to_single(v1);
    return false;
}

}  // namespace

bool k01_single(double x, double* k0, double* k1)
{
    double f0 = 0.0, f1 = 0.0;
    fast_values(x, &f0, &f1);
    return single_from(x, f0, f1, k0, k1);
}

void k01_single_pair(double xa, double xb, double* k0, double* k1)
{
    double fa0 = 0.0, fa1 = 0.0, fb0 = 0.0, fb1 = 0.0;
    fast_values(xa, &fa0, &fa1);
    fast_values(xb, &fb0, &fb1);
    single_from(xa, fa0, fa1, &k0[0], &k1[0]);
    single_from(xb, fb0, fb1, &k0[1], &k1[1]);
}

}  // namespace bessel
