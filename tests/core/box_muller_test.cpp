#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "core/box_muller.h"
#include "support/testutil.h"

namespace {

using testutil::same_bits;

double angle_of(int64_t s) { return box_muller::two_pi_approx * (static_cast<double>(s) / 2147483648.0); }

// A stride over all generator states, the ends, the powers of two and their
// neighbours, and the states whose angle passes 2 pi.
std::vector<int64_t> sample_states()
{
    std::vector<int64_t> states;
    for (int64_t s = 1; s < 2147483648; s += 997) states.push_back(s);
    for (int k = 0; k < 31; ++k) {
        const int64_t p = int64_t{1} << k;
        for (int64_t d = -1; d <= 1; ++d)
            if (p + d >= 1 && p + d < 2147483648) states.push_back(p + d);
    }
    for (int64_t s = 2147483647; s > 2147483647 - 2000; --s) states.push_back(s);
    return states;
}

TEST(BoxMullerAngle, EqualsTheLibrarysSincosOverTheRangeOfStates)
{
    int64_t wrong = 0, first = 0;
    for (int64_t s : sample_states()) {
        const double x = angle_of(s);
        double sl, cl, sf, cf;
        sincos(x, &sl, &cl);
        box_muller::angle(x, &sf, &cf);
        if (!same_bits(sf, sl) || !same_bits(cf, cl)) {
            if (!wrong) first = s;
            ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0) << "first difference at s = " << first;
}

TEST(BoxMullerAngle, SettlesMostAnglesItself)
{
    // the margins leave about 4 % of the angles to the library
    const std::vector<int64_t> states = sample_states();
    int64_t left = 0;
    for (int64_t s : states) {
        double sf, cf;
        left += !box_muller::sincos_fast(angle_of(s), &sf, &cf);
    }
    EXPECT_LT(static_cast<double>(left), 0.08 * static_cast<double>(states.size()));
}

// States where the library's sin or cos is not the nearest double to the true
// value (its largest distances from correct rounding, one per binade of the
// value): the fast evaluation must leave them to the library.
TEST(BoxMullerAngle, LeavesTheLibrarysOwnRoundingsToTheLibrary)
{
    for (int64_t s : {1547523729, 1873961556, 450183634, 1653384214, 1589563638}) {
        SCOPED_TRACE(s);
        const double x = angle_of(s);
        double sl, cl;
        sincos(x, &sl, &cl);
        box_muller::Pair sp, cp;
        box_muller::sincos_parts(x, &sp, &cp);
        double sn, cn;
        box_muller::settled(sp, 0.0, &sn);
        box_muller::settled(cp, 0.0, &cn);
        EXPECT_TRUE(sn != sl || cn != cl);  // rounding to nearest would differ
        double sf, cf;
        EXPECT_FALSE(box_muller::sincos_fast(x, &sf, &cf));
        box_muller::angle(x, &sf, &cf);
        EXPECT_TRUE(same_bits(sf, sl));
        EXPECT_TRUE(same_bits(cf, cl));
    }
}

TEST(BoxMullerAngle, OutsideItsRangeCallsTheLibrary)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double x : {-0.5, -0.0, 0.0, 1e-300, 0x1p-31, 6.2832, 7.0, 100.0, 1e300, nan}) {
        SCOPED_TRACE(x);
        double sf, cf, sl, cl;
        EXPECT_FALSE(box_muller::sincos_fast(x, &sf, &cf));
        box_muller::angle(x, &sf, &cf);
        sincos(x, &sl, &cl);
        if (std::isnan(x)) {
            EXPECT_TRUE(std::isnan(sf) && std::isnan(cf));
        } else {
            EXPECT_TRUE(same_bits(sf, sl));
            EXPECT_TRUE(same_bits(cf, cl));
        }
    }
}

// The fast values against sine and cosine in extended precision, in every
// cell of the table and at its edges.
TEST(BoxMullerAngle, FastValuesHoldSixtyBits)
{
    if (std::numeric_limits<long double>::digits < 64) GTEST_SKIP() << "no extended precision";
    const long double step = 3.14159265358979323846264338327950288L / 128;
    double worst = 0.0;
    for (int j = 0; j <= 256; ++j) {
        for (double f : {-0.5, -0.31, -1e-9, 0.0, 1e-9, 0.27, 0.4999}) {
            const double x = static_cast<double>(j * step + f * step);
            if (!(x >= 0.0 && x < 6.2832)) continue;
            box_muller::Pair sp, cp;
            box_muller::sincos_parts(x, &sp, &cp);
            const long double sx = sinl(x), cx = cosl(x);
            const long double ds = (static_cast<long double>(sp.hi) + sp.lo - sx) / fabsl(sx);
            const long double dc = (static_cast<long double>(cp.hi) + cp.lo - cx) / fabsl(cx);
            worst = std::fmax(worst, static_cast<double>(fabsl(ds)));
            worst = std::fmax(worst, static_cast<double>(fabsl(dc)));
        }
    }
    EXPECT_LT(worst, 0x1p-60);
}

}  // namespace
