#include "core/box_muller.h"

#include <array>
#include <bit>
#include <cmath>

namespace box_muller {

namespace {

// ---------------------------------------------------------------------------
// Pairs of doubles (about 104 bits) for the tables, evaluated at compile time.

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

// atan(1/n) by its series
constexpr Pair atan_inverse(double n)
{
    const Pair x = div({1.0, 0.0}, {n, 0.0});
    const Pair x2 = mul(x, x);
    Pair power = x, sum = {0.0, 0.0};
    for (int k = 0; k < 40; ++k) {
        const Pair term = div(power, {2.0 * k + 1.0, 0.0});
        sum = add(sum, k % 2 ? neg(term) : term);
        power = mul(power, x2);
    }
    return sum;
}

// pi = 16 atan(1/5) - 4 atan(1/239)
constexpr Pair pi_pair()
{
    const Pair a = atan_inverse(5.0), b = atan_inverse(239.0);
    return add(mul(a, {16.0, 0.0}), neg(mul(b, {4.0, 0.0})));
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

// x rounded to a multiple of 2^-bits (|x| < 2^(52 - bits))
constexpr double round_to_grid(double x, int bits)
{
    double scale = 1.0;
    for (int k = 0; k < bits; ++k) scale *= 2.0;
    const double big = 6755399441055744.0;  // 1.5 * 2^52
    return ((x * scale + big) - big) / scale;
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
    const Pair pi = pi_pair();
    const Pair step = mul(pi, {1.0 / 128.0, 0.0});
    // j step1 and j step2 are exact for j <= 256
    t.step1 = round_to_grid(step.hi, 44);
    const Pair rest = add(step, {-t.step1, 0.0});
    t.step2 = round_to_grid(rest.hi, 44 + 43);
    t.step3 = add(rest, {-t.step2, 0.0}).hi;
    t.inv_step = 128.0 / pi.hi;
    // first octant by series, the rest of the turn by symmetry
    Pair s[65] = {}, c[65] = {};
    for (int j = 0; j <= 32; ++j) sincos_pair(mul(step, {static_cast<double>(j), 0.0}), &s[j], &c[j]);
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
}  // namespace

namespace {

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
    const double t_top = std::bit_cast<double>(std::bit_cast<uint64_t>(t_hi) & ~uint64_t{0x7ffffff});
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

}  // namespace

void sincos_parts(double x, Pair* sin_x, Pair* cos_x)
{
    evaluate(x, sin_x, cos_x);
}

bool sincos_fast(double x, double* sin_x, double* cos_x)
{
    if (!(x >= 0.0 && x < 6.2832)) return false;
    Pair s, c;
    evaluate(x, &s, &c);
    return settled(s, widening(s.hi), sin_x) &
           settled(c, widening(c.hi), cos_x);
}

void angle(double x, double* sin_x, double* cos_x)
{
    if (!(x >= 0.0 && x < 6.2832)) {
        sincos(x, sin_x, cos_x);
        return;
    }
    Pair s, c;
    evaluate(x, &s, &c);
    const bool sin_settled = settled(s, widening(s.hi), sin_x);
    const bool cos_settled = settled(c, widening(c.hi), cos_x);
    if (sin_settled && cos_settled) return;
    if (sin_settled)
        *cos_x = std::cos(x);
    else if (cos_settled)
        *sin_x = std::sin(x);
    else
        sincos(x, sin_x, cos_x);
}

}  // namespace box_muller
