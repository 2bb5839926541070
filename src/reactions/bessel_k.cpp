#include "reactions/bessel_k.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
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
// 2.18e-15 (K0) and 2.17e-15 (K1) below 2, 3.41e-15 and 3.92e-15 from 2 on,
// all of them near x = 2, where the exact evaluation loses most to rounding
// (on a sample of floats it is within 2.5e-15 of K; the polynomials of the
// fast one are within 2.5e-16 of K below 2 and 5.1e-16 from 2 on, the terms
// its logarithm and exponential leave out below 2e-18 and 4e-17);
// tools/besselkcheck measures the distances and requires the bounds to be at
// least 50 times as large. The fast evaluation leaves the rounding open for
// about 1.1e-5 of the floats below 2 and 1.9e-5 from 2 on.
constexpr double k_bound_series = 2e-13;
constexpr double k_bound_scaled = 5e-13;

// Two doubles side by side: K0 and K1 at one argument (their polynomials have
// the same length and run in one pair of lanes), or two arguments. The lanes
// are computed by the same IEEE operations as one double would be, so a value
// does not depend on the lane it takes or on its neighbour.
typedef double Lanes __attribute__((vector_size(16)));
typedef float FloatLanes __attribute__((vector_size(8)));

inline Lanes both(double v) { return Lanes{v, v}; }

// Polynomial c[Lo] + c[Lo+1] y + ... of Len terms by Estrin's scheme: split
// at the largest power of two below Len, the upper part times y^half; pw[k]
// holds y^(2^k). The halves are independent, so the chain of dependent
// operations grows with the logarithm of the degree only. C gives the
// coefficient k (a double or a pair of lanes), T is the type of y.
template <int Lo, int Len, class T, class C>
inline T estrin(const C& c, const T* pw)
{
    if constexpr (Len == 1) {
        return c(Lo);
    } else {
        constexpr int level = std::bit_width(static_cast<unsigned>(Len - 1)) - 1;
        constexpr int half = 1 << level;
        return estrin<Lo, half>(c, pw) + pw[level] * estrin<Lo + half, Len - half>(c, pw);
    }
}

template <int N, class T, class C>
inline T polynomial(const C& c, T y)
{
    static_assert(N <= 16, "powers up to y^8");
    T pw[4] = {y, y, y, y};
    for (int k = 1; k < 4; ++k) pw[k] = pw[k - 1] * pw[k - 1];
    return estrin<0, N>(c, pw);
}

// Coefficients of two polynomials of N terms, interleaved: the pair of lanes
// k holds the coefficients of y^k of the first and of the second, each times
// its sign (exact).
template <int N>
struct Interleaved {
    alignas(16) double c[2 * N];
    Lanes operator()(int k) const
    {
        Lanes v;
        __builtin_memcpy(&v, &c[2 * k], sizeof v);
        return v;
    }
};

template <int N>
constexpr Interleaved<N> interleave(const double (&a)[N], double sa, const double (&b)[N],
                                   double sb)
{
    Interleaved<N> r{};
    for (int k = 0; k < N; ++k) {
        r.c[2 * k] = sa * a[k];
        r.c[2 * k + 1] = sb * b[k];
    }
    return r;
}

namespace data = bessel_fast_data;

constexpr int k_series_terms = std::size(data::series_a);
// K0 = L (-A) + B, K1 = 1/x + x (L C - D): {-A, C} and {B, -D}
constexpr auto k_series_ac = interleave(data::series_a, -1.0, data::series_c, 1.0);
constexpr auto k_series_bd = interleave(data::series_b, 1.0, data::series_d, -1.0);

// Pieces of binades, the two functions interleaved.
template <int Pieces, int N>
struct PieceTable {
    Interleaved<N> piece[Pieces];
};
template <int Pieces, int N>
constexpr PieceTable<Pieces, N> piece_table(const double (&k0)[Pieces][N],
                                            const double (&k1)[Pieces][N])
{
    PieceTable<Pieces, N> t{};
    for (int p = 0; p < Pieces; ++p) t.piece[p] = interleave(k0[p], 1.0, k1[p], 1.0);
    return t;
}
constexpr auto k_scaled = piece_table(data::scaled_k0, data::scaled_k1);
constexpr auto k_direct = piece_table(data::direct_k0, data::direct_k1);

// The polynomials of the piece holding x, the binades from 2^First on cut
// into 2^PieceBits pieces each: x = 2^e (1 + (j + f)/2^PieceBits), f in
// [0, 1), piece (e - First) 2^PieceBits + j from the exponent and the top
// bits of the fraction field together, and y = 2f - 1 in [-1, 1) from the
// remaining bits, exact.
template <int First, int PieceBits, int Pieces, int N>
[[gnu::always_inline]] inline Lanes piece_values(const PieceTable<Pieces, N>& table, double x)
{
    constexpr int shift = 52 - PieceBits;
    constexpr std::uint64_t one = std::uint64_t{1023} << 52;
    constexpr double n2 = 2 << PieceBits;
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    const auto piece = static_cast<std::ptrdiff_t>(bits >> shift) -
                       (static_cast<std::ptrdiff_t>(1023 + First) << PieceBits);
    // 1 + f/2^PieceBits, times 2^(PieceBits+1): exact, and so is the difference
    const double m = std::bit_cast<double>((bits & ((std::uint64_t{1} << shift) - 1)) | one);
    const double y = n2 * m - (n2 + 1.0);
    return polynomial<N>(table.piece[piece], both(y));
}

constexpr int bits_of_count(int n) { return std::bit_width(static_cast<unsigned>(n)) - 1; }
constexpr int k_scaled_piece_bits = bits_of_count(data::scaled_pieces_per_binade);
constexpr int k_direct_piece_bits = bits_of_count(data::direct_pieces_per_binade);
static_assert(1 << k_scaled_piece_bits == data::scaled_pieces_per_binade &&
                  1 << k_direct_piece_bits == data::direct_pieces_per_binade,
              "pieces per binade a power of two");

// ln(x/2) in each lane, x a float value in (0, 2): x/2 = 2^k z, z in
// [0.6875, 1.375), the cell of z gives g (z g exact) and ln(1/g), and
// ln(z g) = ln(1 + r) with |r| < 2^-8 comes from its Taylor polynomial of
// degree 6 (left out: below 2e-18). ln 2 in two parts, k ln2_hi exact.
[[gnu::always_inline]] inline Lanes log_half(Lanes x)
{
    constexpr std::uint64_t offset = 0x3fe6000000000000;  // bits of 0.6875
    constexpr int shift = 52 - data::log_cell_bits;
    constexpr std::uint64_t cell_mask = (std::uint64_t{1} << data::log_cell_bits) - 1;
    constexpr std::uint64_t exponent_mask = std::uint64_t{0xfff} << 52;
    constexpr double ln2_hi = 0x1.62e42fefa3800p-1;  // 42 bits
    constexpr double ln2_lo = 0x1.ef35793c76730p-45;
    struct Reduced {
        double r, k, g_log;
    };
    auto reduce = [&](double xj) __attribute__((always_inline)) {
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(0.5 * xj);
        const std::uint64_t tmp = bits - offset;
        const auto i = static_cast<unsigned>((tmp >> shift) & cell_mask);
        const double z = std::bit_cast<double>(bits - (tmp & exponent_mask));
        return Reduced{z * data::log_inverse[i] - 1.0,
                       static_cast<double>(static_cast<std::int64_t>(tmp) >> 52),
                       data::log_of_inverse[i]};
    };
    const Reduced a = reduce(x[0]), b = reduce(x[1]);
    const Lanes r{a.r, b.r}, k{a.k, b.k}, g_log{a.g_log, b.g_log};
    constexpr double taylor[5] = {-1.0 / 2, 1.0 / 3, -1.0 / 4, 1.0 / 5, -1.0 / 6};
    const Lanes p = r + (r * r) * polynomial<5>([&](int n) { return both(taylor[n]); }, r);
    return (k * ln2_hi + g_log) + (k * ln2_lo + p);
}

// K0 and K1 in the lanes of out[j] at x[j], both x in (0, 2^-4): the
// ascending series in t = x^2/4 (economised for t up to 2^-10) with
// L = ln(x/2).
[[gnu::always_inline]] inline void series_values(Lanes x, Lanes out[2])
{
    const Lanes t = 0.25 * (x * x);
    const Lanes l = log_half(x);
    const Lanes inverse = 1.0 / x;
    auto values = [&](int j) __attribute__((always_inline)) {
        const Lanes tj = both(t[j]);
        const Lanes ac = polynomial<k_series_terms>(k_series_ac, tj);
        const Lanes bd = polynomial<k_series_terms>(k_series_bd, tj);
        const Lanes w = both(l[j]) * ac + bd;  // {K0, L C - D}
        return w * Lanes{1.0, x[j]} + Lanes{0.0, inverse[j]};
    };
    out[0] = values(0);
    out[1] = values(1);
}

// K0 and K1 in the lanes of out[j] at x[j], both x in [2^-4, 2): the
// polynomials of the sixteenth of a binade.
[[gnu::always_inline]] inline void direct_values(Lanes x, Lanes out[2])
{
    out[0] = piece_values<data::direct_first_binade, k_direct_piece_bits>(k_direct, x[0]);
    out[1] = piece_values<data::direct_first_binade, k_direct_piece_bits>(k_direct, x[1]);
}

typedef std::uint64_t Bits __attribute__((vector_size(16)));

// e^-x in each lane, x in [2, 256): x = k ln2/64 + r with k the nearest
// integer (found by adding 1.5 2^52, whose low bits then hold k) and
// |r| <= ln2/128 (k times the upper part of ln2/64 exact), e^-x =
// 2^-(k/64) e^-r, 2^-(k/64) from the table of 2^(-j/64) with the exponent
// lowered by k/64 rounded down, e^-r by its Taylor polynomial of degree 5
// (left out: below 4e-17).
[[gnu::always_inline]] inline Lanes exp_minus(Lanes x)
{
    constexpr int step_bits = data::exp_step_bits;
    constexpr double shifter = 0x1.8p52;
    constexpr double steps_per_unit = (1 << step_bits) / 0.69314718055994530942;
    const Lanes shifted = x * steps_per_unit + shifter;
    const Lanes k = shifted - shifter;
    const Lanes r = (x - k * data::exp_step_hi) - k * data::exp_step_lo;
    const Bits kb = std::bit_cast<Bits>(shifted);
    const Bits j = kb & ((1u << step_bits) - 1);
    const Bits table{std::bit_cast<std::uint64_t>(data::exp_step[j[0]]),
                     std::bit_cast<std::uint64_t>(data::exp_step[j[1]])};
    // the low 51 bits of shifted hold k; k/64 rounded down lowers the exponent
    const Bits scale = table - (((kb & ((std::uint64_t{1} << 51) - 1)) >> step_bits) << 52);
    constexpr double taylor[6] = {1.0, -1.0, 1.0 / 2, -1.0 / 6, 1.0 / 24, -1.0 / 120};
    const Lanes p = polynomial<6>([&](int n) { return both(taylor[n]); }, r);
    return std::bit_cast<Lanes>(scale) * p;
}

// K0 and K1 in the lanes of out[j] at x[j], both x in [2, 256): e^-x times
// the polynomials of the eighth of a binade.
[[gnu::always_inline]] inline void scaled_values(Lanes x, Lanes out[2])
{
    const Lanes e = exp_minus(x);
    out[0] = both(e[0]) * piece_values<1, k_scaled_piece_bits>(k_scaled, x[0]);
    out[1] = both(e[1]) * piece_values<1, k_scaled_piece_bits>(k_scaled, x[1]);
}

constexpr double k_direct_from = 1.0 / (1 << -data::direct_first_binade);

inline bool in_series(double x) { return x > 0.0 && x < k_direct_from; }
inline bool in_direct(double x) { return x >= k_direct_from && x < 2.0; }
inline bool in_scaled(double x) { return x >= 2.0 && x < 256.0; }

// The fast K0 and K1 at one argument, in the lanes of the result; NaN outside
// (0, 256).
[[gnu::always_inline]] inline Lanes fast_one(double x)
{
    Lanes out[2];
    if (in_direct(x))
        direct_values(both(x), out);
    else if (in_scaled(x))
        scaled_values(both(x), out);
    else if (in_series(x))
        series_values(both(x), out);
    else
        return both(std::numeric_limits<double>::quiet_NaN());
    return out[0];
}

[[gnu::noinline]] Lanes fast_one_apart(double x) { return fast_one(x); }

// The fast values at x[0] and x[1]: side by side when both take the same
// form, else one by one (the same values either way).
[[gnu::always_inline]] inline void fast_two(Lanes x, Lanes out[2])
{
    if (in_direct(x[0]) && in_direct(x[1])) {
        direct_values(x, out);
    } else if (in_scaled(x[0]) && in_scaled(x[1])) {
        scaled_values(x, out);
    } else if (in_series(x[0]) && in_series(x[1])) {
        series_values(x, out);
    } else {
        out[0] = fast_one_apart(x[0]);
        out[1] = fast_one_apart(x[1]);
    }
}

inline double bound_at(double x) { return x < 2.0 ? k_bound_series : k_bound_scaled; }

// The fast values v = {K0, K1} moved by the relative bound e either way: the
// floats both ends round to, widened, into k0 and k1; false when they round
// differently for either function (or v is NaN).
inline bool settled(Lanes v, double e, double* k0, double* k1)
{
    const FloatLanes lo = __builtin_convertvector(v * (1.0 - e), FloatLanes);
    const FloatLanes hi = __builtin_convertvector(v * (1.0 + e), FloatLanes);
    const Lanes widened = __builtin_convertvector(lo, Lanes);
    *k0 = widened[0];
    *k1 = widened[1];
    return std::bit_cast<std::uint64_t>(lo == hi) == ~std::uint64_t{0};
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

void k01_fast(double x, double* k0, double* k1)
{
    const Lanes v = fast_one(x);
    *k0 = v[0];
    *k1 = v[1];
}

double k01_fast_bound(double x) { return bound_at(x); }

namespace {

// The single-precision values at x from the fast ones f = {K0, K1} there, or
// from the exact evaluation when the bound leaves the rounding open.
inline bool single_from(double x, Lanes f, double* k0, double* k1)
{
    if (settled(f, bound_at(x), k0, k1)) return true;
    double v0 = 0.0, v1 = 0.0;
    k01_exact(x, &v0, &v1);
    *k0 = to_single(v0);
    *k1 = to_single(v1);
    return false;
}

}  // namespace

bool k01_single(double x, double* k0, double* k1) { return single_from(x, fast_one(x), k0, k1); }

void k01_single_pair(double xa, double xb, double* k0, double* k1)
{
    Lanes f[2];
    fast_two(Lanes{xa, xb}, f);
    single_from(xa, f[0], &k0[0], &k1[0]);
    single_from(xb, f[1], &k0[1], &k1[1]);
}

}  // namespace bessel
