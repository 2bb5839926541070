// K0 and K1: the one-evaluation values against the library's, and the
// single-precision values (mmbsk01 and its pair) at the edges of the float
// range and outside the arguments they take.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "reactions/bessel_k.h"
#include "reactions/reaction_xs.h"
#include "support/testutil.h"

namespace {

using testutil::same_bits;

// 1 finite and positive, 0 zero, 2 infinite (-1 anything else)
int kind(double v) { return std::isinf(v) ? 2 : v > 0.0 ? 1 : v == 0.0 ? 0 : -1; }

}  // namespace

// A spread over every float in (0, 200] and every float around x = 2, where
// the series gives way to the continued fraction (tools/besselkcheck goes
// through all of them).
TEST(BesselK, ValuesAreTheLibrarysToTheBit)
{
    const std::uint32_t last = std::bit_cast<std::uint32_t>(200.0f);
    const std::uint32_t two = std::bit_cast<std::uint32_t>(2.0f);
    std::vector<std::uint32_t> bits;
    for (std::uint32_t b = 1; b <= last; b += 39989) bits.push_back(b);
    for (std::uint32_t b = two - 500; b <= two + 500; ++b) bits.push_back(b);
    for (std::uint32_t b : bits) {
        const double x = std::bit_cast<float>(b);
        double v0, v1;
        bessel::k01_exact(x, &v0, &v1);
        ASSERT_TRUE(same_bits(v0, std::cyl_bessel_k(0.0, x))) << "x=" << x;
        ASSERT_TRUE(same_bits(v1, std::cyl_bessel_k(1.0, x))) << "x=" << x;
    }
}

TEST(BesselK, EdgesOfTheFloatRange)
{
    struct Edge {
        float x;
        int k0, k1;
    };
    const Edge edges[] = {
        {std::bit_cast<float>(std::uint32_t{1}), 1, 2},  // K1 = 1/x beyond FLT_MAX
        {1.0f / FLT_MAX * 0.5f, 1, 2},
        {1.0f / FLT_MAX * 2.0f, 1, 1},
        {1e-30f, 1, 1},
        {std::nextafter(2.0f, 0.0f), 1, 1},
        {2.0f, 1, 1},
        {90.0f, 1, 1},  // both subnormal floats
        {104.0f, 0, 0},
        {200.0f, 0, 0},
    };
    for (const Edge& e : edges) {
        double k0 = -1.0, k1 = -1.0;
        mmbsk01(e.x, &k0, &k1);
        EXPECT_EQ(kind(k0), e.k0) << e.x;
        EXPECT_EQ(kind(k1), e.k1) << e.x;
        EXPECT_TRUE(same_bits(k0, static_cast<float>(std::cyl_bessel_k(0.0, double{e.x}))));
        EXPECT_TRUE(same_bits(k1, static_cast<float>(std::cyl_bessel_k(1.0, double{e.x}))));
    }
    double k0, k1;
    mmbsk01(90.0, &k0, &k1);
    EXPECT_LT(k1, FLT_MIN);
}

// Arguments the routines do not take give zeros; the library is never asked
// (it would throw for a negative argument).
TEST(BesselK, ArgumentsOutsideTheRangeGiveZero)
{
    const double outside[] = {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), 200.01, HUGE_VAL};
    for (double x : outside) {
        double k0 = -1.0, k1 = -1.0;
        mmbsk01(x, &k0, &k1);
        EXPECT_TRUE(same_bits(k0, 0.0) && same_bits(k1, 0.0)) << x;
    }
}
