// The sine and cosine of a Box-Muller pair's angle, evaluated fast and yet to
// the bit as the C library's sincos gives them.
//
// The generator's uniform deviates are r = s / 2^31 with s an integer in
// 1 .. 2^31-1, so the angle 6.283186 r takes its values from a finite set in
// [0, 6.283186). The fast evaluation works in about 64 bits (a table of the
// sine and cosine at multiples of pi/128 and short polynomials, the leading
// terms carried as pairs of doubles) and keeps a result only when the value,
// widened by a margin, rounds to one double; otherwise the library is called.
// The margin is the evaluation's own error plus the library's largest
// distance from correct rounding; tools/gausscheck.cpp proves, for every s,
// that the results equal the library's. (The radius keeps the library's log:
// it is about as fast as any evaluation that would also test its rounding.)
#pragma once

#include <bit>
#include <cstdint>

namespace box_muller {

// The angle factor of the pair.
constexpr double two_pi_approx = 6.283186;

// The unevaluated sum hi + lo of a fast evaluation.
struct Pair {
    double hi = 0.0;
    double lo = 0.0;
};

// sin x and cos x for 2^-30 <= x < 6.2832 as pairs; the error is below 2^-62 of
// each value's hi part.
void sincos_parts(double x, Pair* sin_x, Pair* cos_x);

// The margin of the rounding test in units in the last place, by the binade
// of the value: [1, 2), [0.5, 1), [0.25, 0.5), [0.125, 0.25), [1/16, 1/8) and
// below. It is the evaluation's own error (below 2^-9 ulp) plus the library's
// largest distance from correct rounding over the arguments met, which
// gausscheck measures per binade: about 0.0044, 0.0077, 0.0156, 0.0075 and
// below 0.002 ulp from [0.5, 1) down (only 1 itself lies in [1, 2)); with
// these margins it finds the fast values equal to the library's for every
// generator state.
inline constexpr double angle_margin[6] = {2.0 / 256, 2.0 / 256, 3.0 / 256,
                                           5.0 / 256, 3.0 / 256, 2.0 / 256};

// The binade class of a value (normal, not zero): 0 for [1, 2) .. 5 for below 1/16.
inline unsigned binade_class(double v)
{
    const unsigned e = static_cast<unsigned>(std::bit_cast<uint64_t>(v) >> 52) & 0x7ff;
    const unsigned below_one = 1023 - e;  // v < 2
    return below_one < 5 ? below_one : 5;
}

// The margin for a value about v (normal, not zero, below 2).
inline double widening(double v)
{
    const double binade = std::bit_cast<double>(std::bit_cast<uint64_t>(v) & 0x7ff0000000000000u);
    return binade * (angle_margin[binade_class(v)] * 0x1p-52);
}

// The rounded value of a pair when hi + lo widened by `err` on either side
// rounds to one double; false when the rounding is not settled.
inline bool settled(const Pair& p, double err, double* out)
{
    const double down = p.hi + (p.lo - err);
    const double up = p.hi + (p.lo + err);
    *out = down;
    return down == up;
}

// sin x and cos x when the fast evaluation settles both (false otherwise,
// also for x outside [2^-30, 6.2832)).
bool sincos_fast(double x, double* sin_x, double* cos_x);

// sin x and cos x, as the library's sincos gives them.
void angle(double x, double* sin_x, double* cos_x);

}  // namespace box_muller
