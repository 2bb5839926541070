// K0 and K1: the fast polynomials against the exact evaluation, and the
// single-precision values, whether the fast evaluation settles them or the
// exact one has to.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "reactions/bessel_k.h"
#include "reactions/reaction_xs.h"
#include "support/testutil.h"

namespace {

using testutil::same_bits;

std::uint32_t bits_of(float x) { return std::bit_cast<std::uint32_t>(x); }
float float_of(std::uint32_t b) { return std::bit_cast<float>(b); }

// n consecutive floats from x on (positive floats are ordered like their bits).
void add_run(std::vector<float>& xs, float x, int n)
{
    for (int i = 0; i < n; ++i) xs.push_back(float_of(bits_of(x) + i));
}

// Every stride-th float in [lo, hi].
void add_stride(std::vector<float>& xs, float lo, float hi, std::uint32_t stride)
{
    for (std::uint32_t b = bits_of(lo); b <= bits_of(hi); b += stride) xs.push_back(float_of(b));
}

// The arguments of the checks: a spread over every float in (0, 200], a
// denser one from 1/16 on (most floats lie below 1), and runs of consecutive
// floats where the evaluations change their form or the results leave the
// normal float range: the smallest floats (K1 beyond the float range), the
// last floats below 1/FLT_MAX and the first above, both sides of x = 1/16
// (series and pieces) and of x = 2 (pieces of K and of e^x K), the piece
// edges at 0.25, 1.75, 2.5 and 96, where K1 and K0 become subnormal floats
// (about 85) and round to 0 (about 103), and the floats up to 200.
const std::vector<float>& arguments()
{
    static const std::vector<float> xs = [] {
        std::vector<float> v;
        add_stride(v, float_of(1), 200.0f, 4999);
        add_stride(v, 0.0625f, 200.0f, 499);
        add_run(v, float_of(1), 2000);
        add_run(v, float_of(bits_of(1.0f / FLT_MAX) - 1000), 2000);
        add_run(v, float_of(bits_of(0.0625f) - 3000), 6000);
        add_run(v, float_of(bits_of(0.25f) - 1000), 2000);
        add_run(v, float_of(bits_of(1.75f) - 1000), 2000);
        add_run(v, float_of(bits_of(2.0f) - 3000), 6000);
        add_run(v, float_of(bits_of(2.5f) - 1000), 2000);
        add_run(v, float_of(bits_of(96.0f) - 1000), 2000);
        add_stride(v, 85.0f, 106.0f, 97);
        add_run(v, float_of(bits_of(200.0f) - 2000), 2001);
        return v;
    }();
    return xs;
}

// The float midpoint nearest to v > 0 (where rounding to float changes).
double nearest_midpoint(double v)
{
    const float f = static_cast<float>(v);
    const float g = std::nextafter(f, v >= static_cast<double>(f) ? HUGE_VALF : 0.0f);
    return (static_cast<double>(f) + static_cast<double>(g)) / 2.0;
}

// The single-precision values at x from mmbsk01 and from the exact
// evaluation rounded (kept as floats: GCC 12 at -O2 vectorises two adjacent
// double-float-double round trips into plain copies, dropping the rounding),
// and whether the fast evaluation settled them.
struct Single {
    double k0, k1;
    float r0, r1;
    bool fast;
};

Single single_at(float xf)
{
    Single s{};
    double v0, v1;
    bessel::k01_exact(xf, &v0, &v1);
    s.r0 = static_cast<float>(v0);
    s.r1 = static_cast<float>(v1);
    double f0, f1;
    s.fast = bessel::k01_single(xf, &f0, &f1);
    mmbsk01(xf, &s.k0, &s.k1);
    EXPECT_TRUE(same_bits(f0, s.k0) && same_bits(f1, s.k1)) << "x=" << xf;
    return s;
}

}  // namespace

TEST(BesselK, FastValuesStayWellInsideTheirBound)
{
    // the bound is set at 50 times the largest distance over every float
    for (float xf : arguments()) {
        const double x = xf;
        double f0, f1, v0, v1;
        bessel::k01_fast(x, &f0, &f1);
        bessel::k01_exact(x, &v0, &v1);
        const double limit = bessel::k01_fast_bound(x) / 50.0;
        ASSERT_LE(std::fabs(f0 - v0), limit * v0) << "K0 at x=" << xf;
        ASSERT_LE(std::fabs(f1 - v1), limit * v1) << "K1 at x=" << xf;
    }
    // tabulated values
    struct Known {
        double x, k0, k1;
    };
    const Known known[] = {{1.0, 0.4210244382407083, 0.6019072301972346},
                           {2.0, 0.1138938727495334, 0.1398658818165224}};
    for (const Known& k : known) {
        double f0, f1;
        bessel::k01_fast(k.x, &f0, &f1);
        EXPECT_NEAR(f0, k.k0, 2e-15 * k.k0) << k.x;
        EXPECT_NEAR(f1, k.k1, 2e-15 * k.k1) << k.x;
    }
}

TEST(BesselK, FastValuesOutsideTheirRangeAreNaN)
{
    const double xs[] = {0.0, -0.0, -1.0, -300.0, 256.0, 1e6, HUGE_VAL, std::nan("")};
    for (double x : xs) {
        double f0 = 0.0, f1 = 0.0;
        bessel::k01_fast(x, &f0, &f1);
        EXPECT_TRUE(std::isnan(f0) && std::isnan(f1)) << x;
    }
    // the last float below 256 is still in range
    double f0 = 0.0, f1 = 0.0;
    bessel::k01_fast(std::nextafter(256.0f, 0.0f), &f0, &f1);
    EXPECT_GT(f0, 0.0);
    EXPECT_GT(f1, f0);
}

TEST(BesselK, ExactValuesAreTheLibrarysToTheBit)
{
    const std::vector<float>& xs = arguments();
    for (size_t i = 0; i < xs.size(); i += 7) {
        const double x = xs[i];
        double v0, v1;
        bessel::k01_exact(x, &v0, &v1);
        ASSERT_TRUE(same_bits(v0, std::cyl_bessel_k(0.0, x))) << "x=" << xs[i];
        ASSERT_TRUE(same_bits(v1, std::cyl_bessel_k(1.0, x))) << "x=" << xs[i];
    }
}

TEST(BesselK, SingleValuesAreTheExactOnesRounded)
{
    const std::vector<float>& xs = arguments();
    size_t exact_needed = 0;
    for (float xf : xs) {
        const Single s = single_at(xf);
        ASSERT_TRUE(same_bits(s.k0, s.r0) && same_bits(s.k1, s.r1)) << "x=" << xf;
        if (!s.fast) ++exact_needed;
    }
    // the exact evaluation is the rare way (about 1e-5 of the floats)
    EXPECT_LT(exact_needed, xs.size() / 1000) << exact_needed << " of " << xs.size();

    // in pairs, either order, whatever branch each member takes
    for (size_t i = 0; i < xs.size(); i += 3) {
        const size_t j = (i * 7919 + 13) % xs.size();
        double k0[2], k1[2], a0, a1, b0, b1;
        mmbsk01_pair(xs[i], xs[j], k0, k1);
        mmbsk01(xs[i], &a0, &a1);
        mmbsk01(xs[j], &b0, &b1);
        ASSERT_TRUE(same_bits(k0[0], a0) && same_bits(k1[0], a1)) << xs[i] << " with " << xs[j];
        ASSERT_TRUE(same_bits(k0[1], b0) && same_bits(k1[1], b1)) << xs[j] << " with " << xs[i];
    }
}

// The pair takes its fast values side by side when both arguments have the
// same form (series below 1/16, pieces of K below 2, of e^x K from 2 on) and
// one by one otherwise; either way each argument gets its single values.
TEST(BesselK, PairGivesEachArgumentItsSingleValues)
{
    const float near_seam[] = {float_of(1),
                               1e-30f,
                               0.05f,
                               std::nextafter(0.0625f, 0.0f),
                               0.0625f,
                               0.7f,
                               std::nextafter(2.0f, 0.0f),
                               2.0f,
                               3.1f,
                               150.0f,
                               200.0f};
    for (float a : near_seam) {
        for (float b : near_seam) {
            for (float scale : {1.0f, 0.775f}) {
                const float bs = b * scale;
                double k0[2], k1[2], a0, a1, b0, b1;
                bessel::k01_single_pair(a, bs, k0, k1);
                bessel::k01_single(a, &a0, &a1);
                bessel::k01_single(bs, &b0, &b1);
                EXPECT_TRUE(same_bits(k0[0], a0) && same_bits(k1[0], a1)) << a << " with " << bs;
                EXPECT_TRUE(same_bits(k0[1], b0) && same_bits(k1[1], b1)) << bs << " with " << a;
            }
        }
    }
}

TEST(BesselK, EdgesOfTheFloatRange)
{
    struct Edge {
        float x;
        int k0, k1;  // 1 finite and positive, 0 zero, 2 infinite
    };
    const Edge edges[] = {
        {float_of(1), 1, 2},                 // K1 = 1/x beyond FLT_MAX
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
        const int got0 = std::isinf(k0) ? 2 : k0 > 0.0 ? 1 : k0 == 0.0 ? 0 : -1;
        const int got1 = std::isinf(k1) ? 2 : k1 > 0.0 ? 1 : k1 == 0.0 ? 0 : -1;
        EXPECT_EQ(got0, e.k0) << e.x;
        EXPECT_EQ(got1, e.k1) << e.x;
        EXPECT_TRUE(same_bits(k0, static_cast<float>(std::cyl_bessel_k(0.0, double{e.x}))));
        EXPECT_TRUE(same_bits(k1, static_cast<float>(std::cyl_bessel_k(1.0, double{e.x}))));
    }
    double k0, k1;
    mmbsk01(90.0, &k0, &k1);
    EXPECT_LT(k1, FLT_MIN);
}

// Arguments whose exact K0 or K1 lies closer to a float midpoint than half
// the bound: the fast value cannot settle the rounding there, the exact
// evaluation must give it. Runs of consecutive floats in each region are
// searched, with the fast values as a first sieve (they are within 1/50 of
// the bound of the exact ones).
TEST(BesselK, RoundingNearAFloatMidpointIsLeftToTheExactEvaluation)
{
    const float starts[] = {1e-20f, 0.05f, 0.7f, 1.93f, 2.0f, 3.1f, 17.0f, 60.0f};
    int found_total = 0;
    for (float start : starts) {
        int found = 0;
        for (std::uint32_t n = 0; n < 3000000 && found < 2; ++n) {
            const float xf = float_of(bits_of(start) + n);
            const double x = xf;
            const double e = bessel::k01_fast_bound(x);
            double f0, f1;
            bessel::k01_fast(x, &f0, &f1);
            const bool near0 = std::fabs(f0 - nearest_midpoint(f0)) < e * f0;
            const bool near1 = std::fabs(f1 - nearest_midpoint(f1)) < e * f1;
            if (!near0 && !near1) continue;
            double v0, v1;
            bessel::k01_exact(x, &v0, &v1);
            if (std::fabs(v0 - nearest_midpoint(v0)) >= 0.5 * e * v0 &&
                std::fabs(v1 - nearest_midpoint(v1)) >= 0.5 * e * v1)
                continue;
            const Single s = single_at(xf);
            EXPECT_FALSE(s.fast) << "x=" << xf;
            EXPECT_TRUE(same_bits(s.k0, s.r0) && same_bits(s.k1, s.r1)) << "x=" << xf;
            // in a pair, with itself and with an argument the fast values settle
            const float other = 1.5f * xf;
            double o0, o1;
            ASSERT_TRUE(bessel::k01_single(other, &o0, &o1)) << other;
            double k0[2], k1[2];
            mmbsk01_pair(xf, xf, k0, k1);
            EXPECT_TRUE(same_bits(k0[0], s.r0) && same_bits(k1[0], s.r1) &&
                        same_bits(k0[1], s.r0) && same_bits(k1[1], s.r1))
                << "x=" << xf;
            mmbsk01_pair(other, xf, k0, k1);
            EXPECT_TRUE(same_bits(k0[0], o0) && same_bits(k1[0], o1) &&
                        same_bits(k0[1], s.r0) && same_bits(k1[1], s.r1))
                << "x=" << xf;
            ++found;
        }
        EXPECT_GT(found, 0) << "no argument near a midpoint from " << start;
        found_total += found;
    }
    EXPECT_GE(found_total, 8);
}

TEST(BesselK, CoefficientsAreTheGeneratorsOutput)
{
    const std::string tool = testutil::tool_bin("mkbesselk");
    if (!testutil::file_exists(tool)) GTEST_SKIP() << "generator not built (no libquadmath)";
    testutil::TempDir dir;
    const testutil::RunResult r =
        testutil::run_program({tool, "-q", "-o", dir.file("c.h")}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(testutil::read_file(dir.file("c.h")),
              testutil::read_file(testutil::source_dir() + "/src/reactions/bessel_k_coefficients.h"));
}
