#include "core/box_muller.h"

#include <array>
#include <bit>
#include <cmath>

namespace box_muller {

namespace {

// ---------------------------------------------------------------------------
// Pairs of doubles: the exact sums of the evaluation, and the arithmetic
// (about 104 bits) in which the tables are made at compile time.

constexpr Pair two_sum(double a, double b)
{
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

constexpr Pair fast_two_sum(double a, double b)  // |a| >= |b| or a = 0
{
    const double s = a + b;
    return {s, b - (s - a)};
}

// a = hi + lo with hi holding the leading 26 bits
constexpr Pair split(double a)
{
    const double c = 134217729.0 * a;  // 2^27 + 1
    const double hi = c - (c - a);
    return {hi, a - hi};
}

constexpr Pair two_prod(double a, double b)
{
    const double p = a * b;
    const Pair x = split(a), y = split(b);
    return {p, ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo};
}

constexpr Pair add(Pair a, Pair b)
{
    Pair s = two_sum(a.hi, b.hi);
    const Pair t = two_sum(a.lo, b.lo);
    s = fast_two_sum(s.hi, s.lo + t.hi);
    return fast_two_sum(s.hi, s.lo + t.lo);
}

constexpr Pair neg(Pair a) { return {-a.hi, -a.lo}; }

constexpr Pair mul(Pair a, Pair b)
{
    const Pair p = two_prod(a.hi, b.hi);
    return fast_two_sum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

constexpr Pair div(Pair a, Pair b)
{
    const double q1 = a.hi / b.hi;
    Pair r = add(a, neg(mul(b, {q1, 0.0})));
    const double q2 = r.hi / b.hi;
    r = add(r, neg(mul(b, {q2, 0.0})));
    const double q3 = r.hi / b.hi;
    return add(fast_two_sum(q1, q2), {q3, 0.0});
}

// pi in fixed point, one 32-bit limb of integer part and 224 bits of fraction,
// from pi = 16 atan(1/5) - 4 atan(1/239) with atan(1/n) = sum over k of
// (-1)^k / ((2k + 1) n^(2k + 1)). The argument reduction needs pi to far more
// than a pair of doubles holds: near a multiple of pi/2 the reduced argument
// is the small difference of x and that multiple.
constexpr int fixed_limbs = 8;
using Fixed = std::array<uint32_t, fixed_limbs>;

constexpr Fixed divide(Fixed a, uint32_t d)
{
    uint64_t rem = 0;
    for (int i = 0; i < fixed_limbs; ++i) {
        const uint64_t cur = (rem << 32) | a[i];
        a[i] = static_cast<uint32_t>(cur / d);
        rem = cur % d;
    }
    return a;
}

constexpr Fixed times(Fixed a, uint32_t m)
{
    uint64_t carry = 0;
    for (int i = fixed_limbs - 1; i >= 0; --i) {
        const uint64_t p = static_cast<uint64_t>(a[i]) * m + carry;
        a[i] = static_cast<uint32_t>(p);
        carry = p >> 32;
    }
    return a;
}

// a + b, or a - b (a >= b) when `subtract`
constexpr Fixed combine(Fixed a, const Fixed& b, bool subtract)
{
    int64_t carry = 0;
    for (int i = fixed_limbs - 1; i >= 0; --i) {
        const int64_t bi = b[i];
        const int64_t v = static_cast<int64_t>(a[i]) + (subtract ? -bi : bi) + carry;
        carry = v < 0 ? -1 : v >> 32;
        a[i] = static_cast<uint32_t>(v < 0 ? v + (int64_t{1} << 32) : v);
    }
    return a;
}

constexpr Fixed atan_inverse(uint32_t n)
{
    Fixed power{};  // n^-(2k+1)
    power[0] = 1;
    power = divide(power, n);
    Fixed sum{};
    for (uint32_t k = 0; power != Fixed{}; ++k) {
        sum = combine(sum, divide(power, 2 * k + 1), k % 2 == 1);
        power = divide(power, n * n);
    }
    return sum;
}

constexpr Fixed pi_fixed()
{
    return combine(times(atan_inverse(5), 16), times(atan_inverse(239), 4), true);
}

// Removes from a (below 2^(53 - bits)) its bits down to 2^-bits and returns them.
constexpr double take_bits(Fixed& a, int bits)
{
    uint64_t taken = a[0];
    a[0] = 0;
    for (int b = 1; b <= bits; ++b) {
        const int limb = (b - 1) / 32 + 1, shift = 31 - (b - 1) % 32;
        taken = taken * 2 + ((a[limb] >> shift) & 1u);
        a[limb] &= ~(1u << shift);
    }
    double scale = 1.0;
    for (int b = 0; b < bits; ++b) scale *= 0.5;
    return static_cast<double>(taken) * scale;
}

constexpr double to_double(const Fixed& a)
{
    double v = 0.0, scale = 1.0;
    for (int i = 0; i < fixed_limbs; ++i) {
        v += a[i] * scale;
        scale *= 0x1p-32;
    }
    return v;
}

// sin and cos of |t| <= pi/4 by their series
constexpr void sincos_pair(Pair t, Pair* s, Pair* c)
{
    const Pair t2 = mul(t, t);
    Pair term_s = t, term_c = {1.0, 0.0};
    *s = {0.0, 0.0};
    *c = {0.0, 0.0};
    for (int k = 0; k < 30; ++k) {
        *s = add(*s, term_s);
        *c = add(*c, term_c);
        term_s = neg(div(mul(term_s, t2), {(2.0 * k + 2.0) * (2.0 * k + 3.0), 0.0}));
        term_c = neg(div(mul(term_c, t2), {(2.0 * k + 1.0) * (2.0 * k + 2.0), 0.0}));
    }
}

// ---------------------------------------------------------------------------
// sin, cos: x = j pi/128 + t, |t| <= pi/256 (a little more for rounding of j).

constexpr int angle_cells = 256;  // per turn

struct AngleCell {
    double s_hi, s_lo;  // sin(j pi/128): leading 26 bits and rest
    double c_hi, c_lo;  // cos(j pi/128) likewise
};

struct AngleTable {
    std::array<AngleCell, angle_cells + 1> cell{};
    double step1 = 0.0, step2 = 0.0, step3 = 0.0;  // pi/128 in three parts
    double inv_step = 0.0;
};

constexpr AngleTable make_angle_table()
{
    AngleTable t;
    Fixed rest = pi_fixed();
    Fixed pi_rest = rest;
    const double pi_hi = take_bits(pi_rest, 51);
    const Pair pi = fast_two_sum(pi_hi, to_double(pi_rest));
    const Pair step = mul(pi, {1.0 / 128.0, 0.0});
    // j step1 and j step2 are exact for j <= 256, and the three parts hold
    // pi/128 to about 2^-140
    rest = divide(rest, 128);
    t.step1 = take_bits(rest, 44);
    t.step2 = take_bits(rest, 87);
    t.step3 = to_double(rest);
    t.inv_step = 128.0 / pi.hi;
    // first octant by series, the rest of the turn by symmetry
    Pair s[65] = {}, c[65] = {};
    for (int j = 0; j <= 32; ++j)
        sincos_pair(mul(step, {static_cast<double>(j), 0.0}), &s[j], &c[j]);
    for (int j = 33; j <= 64; ++j) {
        s[j] = c[64 - j];
        c[j] = s[64 - j];
    }
    for (int j = 0; j <= angle_cells; ++j) {
        const int q = j / 64, r = j % 64;
        Pair sj = s[r], cj = c[r];
        if (q == 1) {
            sj = c[r];
            cj = neg(s[r]);
        } else if (q == 2) {
            sj = neg(s[r]);
            cj = neg(c[r]);
        } else if (q == 3) {
            sj = neg(c[r]);
            cj = s[r];
        }
        const Pair sh = split(sj.hi), ch = split(cj.hi);
        t.cell[j] = {sh.hi, add(sj, {-sh.hi, 0.0}).hi, ch.hi, add(cj, {-ch.hi, 0.0}).hi};
    }
    return t;
}

constexpr AngleTable angle_table = make_angle_table();

inline __attribute__((always_inline)) void evaluate(double x, Pair* sin_x, Pair* cos_x)
{
    const AngleTable& a = angle_table;
    // j = x / step rounded to an integer: adding 1.5 2^52 leaves it in the
    // low bits of the sum
    constexpr double shifter = 6755399441055744.0;
    const double jf = x * a.inv_step + shifter;
    const auto j = static_cast<int>(std::bit_cast<uint64_t>(jf) & 0x1ff);
    const double jd = jf - shifter;
    const double u = x - jd * a.step1;  // exact
    const Pair t = two_sum(u, -(jd * a.step2));
    const double t_hi = t.hi;
    // t = th.hi + th.lo with th.hi holding the leading 26 bits of t_hi
    const uint64_t t_bits = std::bit_cast<uint64_t>(t_hi) & ~uint64_t{0x7ffffff};
    const double t_top = std::bit_cast<double>(t_bits);
    const Pair th = {t_top, (t_hi - t_top) + (t.lo - jd * a.step3)};
    const double t2 = t_hi * t_hi;
    // sin t - t and cos t - 1
    const double ps = t_hi * t2 * (-1.0 / 6.0 + t2 * (1.0 / 120.0 - t2 * (1.0 / 5040.0)));
    const double pc = t2 * (-0.5 + t2 * (1.0 / 24.0 - t2 * (1.0 / 720.0)));
    const AngleCell& c = a.cell[j];
    const double sa = c.s_hi + c.s_lo, ca = c.c_hi + c.c_lo;
    // sin x = S + C t + S (cos t - 1) + C (sin t - t); the leading two terms
    // are summed exactly: c_hi th.hi has 52 bits, and |C t| < |S| unless S = 0
    const Pair s0 = fast_two_sum(c.s_hi, c.c_hi * th.hi);
    *sin_x = {s0.hi, s0.lo + (c.s_lo + (c.c_hi * th.lo + c.c_lo * t_hi) + (sa * pc + ca * ps))};
    // cos x = C - S t + C (cos t - 1) - S (sin t - t), likewise
    const Pair c0 = fast_two_sum(c.c_hi, -(c.s_hi * th.hi));
    *cos_x = {c0.hi, c0.lo + ((c.c_lo - (c.s_hi * th.lo + c.s_lo * t_hi)) + (ca * pc - sa * ps))};
}

// The angles the fast evaluation takes: those of the generator's states lie
// in [2.9e-9, 6.283186).
inline bool in_range(double x) { return x >= 0x1p-30 && x < 6.2832; }

// The fast sine and cosine of x (in range), each rounded and written whether
// its rounding is settled or not, and which of the two are.
struct Settled {
    bool sin, cos;
};
[[gnu::always_inline]] inline Settled fast_values(double x, double* sin_x, double* cos_x)
{
    Pair s, c;
    evaluate(x, &s, &c);
    return {settled(s, widening(s.hi), sin_x), settled(c, widening(c.hi), cos_x)};
}

}  // namespace

void sincos_parts(double x, Pair* sin_x, Pair* cos_x)
{
    evaluate(x, sin_x, cos_x);
}

bool sincos_fast(double x, double* sin_x, double* cos_x)
{
    if (!in_range(x)) return false;
    const Settled ok = fast_values(x, sin_x, cos_x);
    return ok.sin && ok.cos;
}

void angle(double x, double* sin_x, double* cos_x)
{
    if (!in_range(x)) {
        sincos(x, sin_x, cos_x);
        return;
    }
    const Settled ok = fast_values(x, sin_x, cos_x);
    if (ok.sin && ok.cos) return;
    if (ok.sin)
        *cos_x = std::cos(x);
    else if (ok.cos)
        *sin_x = std::sin(x);
    else
        sincos(x, sin_x, cos_x);
}

}  // namespace box_muller
