// Fragmentation yield cache: table of particle-stable nuclei, entry layout
// and yields, matching of entries, the fragment draw and the full cache.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "reactions/epax.h"
#include "reactions/reaction_xs.h"
#include "reactions/yield_cache.h"
#include "core/random.h"
#include "core/state.h"

namespace {

using testing::ExitedWithCode;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

class YieldCache : public ::testing::Test {
protected:
    DeckOptions keep_opt = opt;
    RandomState keep_random = random_state;
    void SetUp() override
    {
        opt = DeckOptions{};
        yield_cache_reset();
        random_state = RandomState{};
        random_initialize(4895785);
    }
    void TearDown() override
    {
        yield_cache_reset();
        opt = keep_opt;
        random_state = keep_random;
    }
};

// The ion's yields in an entry (test access to the layout).
const CS_fragment1& proj(const CD_fragment& e, int zp, int ap)
{
    const CS_fragment0& c = e.z.at(zp);
    return c.a.at(ap - c.ia0);
}

// Yield of one fragment computed from the physics: production anywhere in
// t mg/cm2 and survival of the fragment over the rest, attenuation of the
// projectile taken for mass number ab.
double yield(int ab, int ap, int zp, int af, int zf, int at, int zt, double t, double e)
{
    const double mu_p = 6.022045e-7 * sikox1(ab, at, e) / at;
    const double mu_f = 6.022045e-7 * sikox1(af, at, e) / at;
    return (std::exp(-mu_p * t) - std::exp(-mu_f * t)) / (mu_f - mu_p) *
           epaxf(at, zt, ap, zp, af, zf) * 6.02e-7 / at;
}

TEST(ParticleStableNuclei, Rows)
{
    ASSERT_EQ(particle_stable_nuclei.size(), 93u);
    struct Row {
        int z, lo, hi;
    } const rows[] = {{0, 1, 1},     {1, 1, 3},     {2, 3, 8},     {5, 8, 19},   {6, 9, 22},
                      {8, 13, 24},   {20, 35, 53},  {50, 100, 137}, {57, 120, 154},
                      {82, 181, 214}, {89, 207, 234}, {91, 213, 238}, {92, 218, 242}};
    for (const Row& r : rows) {
        EXPECT_EQ(particle_stable_nuclei[r.z].lightest, r.lo) << r.z;
        EXPECT_EQ(particle_stable_nuclei[r.z].heaviest, r.hi) << r.z;
    }
    for (const StableRange& r : particle_stable_nuclei) EXPECT_LE(r.lightest, r.heaviest);
}

TEST_F(YieldCache, EntryLayoutAndYields)
{
    ASSERT_EQ(fragmentation_init(6, 12.0, 6, 12.0, 1000.0, 300.0), 0);
    ASSERT_EQ(yield_cache.cross_section_pos, 1);
    const CD_fragment& e = yield_cache.cross_section[0];
    EXPECT_EQ(e.zb, 6);
    EXPECT_EQ(e.ab, 12);
    EXPECT_EQ(e.zt, 6);
    EXPECT_EQ(e.at, 12);
    EXPECT_EQ(e.thickness, 1000.0);

    // projectile masses: lightest particle-stable up to the lesser of the
    // heaviest and the ion's mass number
    struct Span {
        int z, ia0, n;
    } const spans[] = {{1, 1, 3}, {2, 3, 6}, {3, 6, 6}, {4, 7, 6}, {5, 8, 5}, {6, 9, 4}};
    for (const Span& s : spans) {
        EXPECT_EQ(e.z[s.z].ia0, s.ia0) << s.z;
        EXPECT_EQ(e.z[s.z].n, s.n) << s.z;
    }

    // 12C: boron fragments 8B .. 12B, the last (the ion's mass) without yield
    const CS_fragment1& c12 = proj(e, 6, 12);
    const CS_fragment2& boron = c12.fragment.at(5);
    EXPECT_EQ(boron.ia0, 8);
    EXPECT_EQ(boron.n, 5);
    EXPECT_EQ(boron.a[4], 0.0);
    EXPECT_DOUBLE_EQ(boron.a[3], yield(12, 12, 6, 11, 5, 12, 6, 1000.0, 300.0));
    EXPECT_GT(boron.a[3], 0.0);
    // the ion is never its own fragment
    const CS_fragment2& carbon = c12.fragment.at(6);
    EXPECT_EQ(carbon.n, 4);
    EXPECT_EQ(carbon.a[3], 0.0);
    EXPECT_DOUBLE_EQ(carbon.a[2], yield(12, 12, 6, 11, 6, 12, 6, 1000.0, 300.0));

    // a lighter projectile of the entry is attenuated as the 12C it was built for
    const CS_fragment1& c11 = proj(e, 6, 11);
    EXPECT_DOUBLE_EQ(c11.fragment.at(5).a[2], yield(12, 11, 6, 10, 5, 12, 6, 1000.0, 300.0));
    EXPECT_NE(c11.fragment.at(5).a[2], yield(11, 11, 6, 10, 5, 12, 6, 1000.0, 300.0));

    // sums in the order of the loops
    double total = 0.0;
    for (int zf = 1; zf <= 6; ++zf) {
        const CS_fragment2& f = c12.fragment[zf];
        double s = 0.0;
        for (int k = 0; k < f.n; ++k) {
            s += f.a[k];
        }
        EXPECT_DOUBLE_EQ(f.sum, s) << zf;
        for (int k = 0; k < f.n; ++k) total += f.a[k];
    }
    EXPECT_DOUBLE_EQ(c12.sum, total);
    EXPECT_EQ(fragmentation_total_yields(6, 12, 6, 12, 1000.0, 300.0), c12.sum);
    // a probability
    EXPECT_GT(c12.sum, 0.0);
    EXPECT_LT(c12.sum, 1.0);
}

TEST_F(YieldCache, ThinLayerYieldIsTheSumOfCrossSections)
{
    // for t -> 0 the yield of a fragment is n sigma t
    const double t = 1e-3;
    const double y = fragmentation_total_yields(8, 16, 4, 9, t, 500.0);
    double sigma = 0.0;  // mb
    for (int zf = 1; zf <= 8; ++zf) {
        const int hi = std::min(particle_stable_nuclei[zf].heaviest, 16);
        for (int af = particle_stable_nuclei[zf].lightest; af < hi; ++af)
            sigma += epaxf(9, 4, 16, 8, af, zf);
    }
    EXPECT_NEAR(y, sigma * 6.02e-7 / 9 * t, 1e-6 * y);
    // thicker layers: more fragments, but less than linear growth
    const double y10 = fragmentation_total_yields(8, 16, 4, 9, 10000.0, 500.0);
    EXPECT_GT(y10, 0.0);
    EXPECT_LT(y10, sigma * 6.02e-7 / 9 * 10000.0);
}

TEST_F(YieldCache, Matching)
{
    const double y = fragmentation_total_yields(6, 12, 6, 12, 500.0, 300.0);
    EXPECT_EQ(yield_cache.cross_section_pos, 1);

    struct Lookup {
        const char* what;
        int zp, ap, zt, at;
        double t, e;
        int entries_after;
    } const cases[] = {
        {"same ion again", 6, 12, 6, 12, 500.0, 300.0, 1},
        {"a fragment of the ion", 5, 11, 6, 12, 500.0, 300.0, 1},
        {"a neutron-rich lighter ion", 3, 11, 6, 12, 500.0, 300.0, 1},
        {"another energy", 6, 12, 6, 12, 500.0, 80.0, 1},
        {"another thickness", 6, 12, 6, 12, 500.0000001, 300.0, 2},
        {"another target charge", 6, 12, 7, 12, 500.0, 300.0, 3},
        {"another target mass", 6, 12, 6, 13, 500.0, 300.0, 4},
        {"a heavier mass", 6, 13, 6, 12, 500.0, 300.0, 5},
        {"a higher charge", 7, 12, 6, 12, 500.0, 300.0, 6},
        {"the heavier ion's entry serves the lighter", 6, 12, 6, 12, 500.0, 300.0, 6},
    };
    for (const Lookup& c : cases) {
        fragmentation_total_yields(c.zp, c.ap, c.zt, c.at, c.t, c.e);
        EXPECT_EQ(yield_cache.cross_section_pos, c.entries_after) << c.what;
    }
    // the entry keeps the energy it was built at
    EXPECT_EQ(fragmentation_total_yields(6, 12, 6, 12, 500.0, 80.0), y);
    // 12C found in the first entry; 13C's entry (built for 13) lies behind
    EXPECT_EQ(yield_cache.cross_section[4].ab, 13);
    EXPECT_EQ(fragmentation_total_yields(5, 11, 6, 12, 500.0, 300.0),
              proj(yield_cache.cross_section[0], 5, 11).sum);
}

TEST_F(YieldCache, IonsWithoutAPlaceGetNothing)
{
    struct Ion {
        int zp, ap;
        double t;
    } const ions[] = {
        {0, 1, 100.0},    // neutron
        {93, 240, 100.0}, // beyond the table
        {6, 8, 100.0},    // lighter than the lightest carbon
        {6, 23, 100.0},   // heavier than the heaviest carbon
        {6, 12, 0.0},     // no layer
        {6, 12, -5.0},
        {6, 12, NAN},
    };
    for (const Ion& i : ions) {
        const RandomState before = random_state;
        EXPECT_EQ(fragmentation_total_yields(i.zp, i.ap, 6, 12, i.t, 300.0), 0.0) << i.zp << " " << i.ap;
        int zf = -1, af = -1;
        fragmentation(i.zp, i.ap, 6, 12, i.t, &zf, &af, 300.0);
        EXPECT_EQ(zf, i.zp);
        EXPECT_EQ(af, i.ap);
        EXPECT_EQ(random_state.iseed, before.iseed);  // no draw
    }
    EXPECT_EQ(yield_cache.cross_section_pos, 0);
    EXPECT_EQ(fragmentation_init(0, 12.0, 6, 12.0, 100.0, 300.0), -2);
    EXPECT_EQ(fragmentation_init(93, 240.0, 6, 12.0, 100.0, 300.0), -2);
    EXPECT_EQ(fragmentation_init(6, 12.0, 6, 0.0, 100.0, 300.0), -2);
    EXPECT_EQ(yield_cache.cross_section_pos, 0);
    // mass numbers taken to the nearest whole number
    EXPECT_EQ(fragmentation_init(8, 15.9949, 6, 12.011, 100.0, 300.0), 0);
    EXPECT_EQ(yield_cache.cross_section[0].ab, 16);
    EXPECT_EQ(yield_cache.cross_section[0].at, 12);
}

// The fragment that u selects, walking the charges and masses of the ion's
// yields in order.
void expected_fragment(const CS_fragment1& p, double u, int* zf, int* af)
{
    double acc = 0.0;
    const double target = u * p.sum;
    for (int z = 1; z < static_cast<int>(p.fragment.size()); ++z)
        for (int k = 0; k < p.fragment[z].n; ++k) {
            acc += p.fragment[z].a[k];
            if (acc > target) {
                *zf = z;
                *af = p.fragment[z].ia0 + k;
                return;
            }
        }
    *zf = -1;
    *af = -1;
}

TEST_F(YieldCache, DrawFollowsTheYields)
{
    fragmentation_total_yields(6, 12, 6, 12, 2000.0, 300.0);
    const CS_fragment1& c12 = proj(yield_cache.cross_section[0], 6, 12);
    int heaviest_boron = 0, carbons = 0, borons = 0;
    for (int n = 0; n < 2000; ++n) {
        const RandomState before = random_state;
        const double u = prn();
        const RandomState one_draw = random_state;
        random_state = before;
        int zf = 0, af = 0;
        CaptureStdout();
        fragmentation(6, 12, 6, 12, 2000.0, &zf, &af, 300.0);
        EXPECT_EQ(GetCapturedStdout(), "");  // the entry exists: no report
        // exactly one uniform draw
        ASSERT_EQ(random_state.iseed, one_draw.iseed);
        ASSERT_EQ(random_state.flag, one_draw.flag);
        int ez = 0, ea = 0;
        expected_fragment(c12, u, &ez, &ea);
        // the walk subtracts, the check accumulates: both agree away from the
        // boundaries of the cumulative sums
        if (ez > 0) {
            EXPECT_EQ(zf, ez) << u;
            EXPECT_EQ(af, ea) << u;
        }
        EXPECT_FALSE(zf == 6 && af == 12);
        if (zf == 5) {
            ++borons;
            heaviest_boron = std::max(heaviest_boron, af);
        }
        if (zf == 6) ++carbons;
    }
    EXPECT_EQ(heaviest_boron, 11);
    EXPECT_GT(borons, 0);
    EXPECT_GT(carbons, 0);
}

TEST_F(YieldCache, DrawWalksChargesThenMasses)
{
    fragmentation_total_yields(6, 12, 6, 12, 1000.0, 300.0);
    CS_fragment1& c12 = yield_cache.cross_section[0].z[6].a[12 - 9];
    // rounding that passes every fragment: the last fragment with a yield
    const double true_sum = c12.sum;
    c12.sum = 1e6 * true_sum;
    int zf = 0, af = 0;
    fragmentation(6, 12, 6, 12, 1000.0, &zf, &af, 300.0);
    EXPECT_EQ(zf, 6);
    EXPECT_EQ(af, 11);
    // an ion without any fragment yield draws once and stays as it is
    for (CS_fragment2& f : c12.fragment) {
        for (double& y : f.a) y = 0.0;
        f.sum = 0.0;
    }
    c12.sum = 0.0;
    const RandomState before = random_state;
    fragmentation(6, 12, 6, 12, 1000.0, &zf, &af, 300.0);
    EXPECT_EQ(zf, 6);
    EXPECT_EQ(af, 12);
    EXPECT_NE(random_state.iseed, before.iseed);
}

TEST_F(YieldCache, DrawBuildsAMissingEntryWithAReport)
{
    int zf = 0, af = 0;
    CaptureStdout();
    fragmentation(6, 12, 6, 12, 750.0, &zf, &af, 300.0);
    const std::string out = GetCapturedStdout();
    ASSERT_EQ(yield_cache.cross_section_pos, 1);
    const double sum = proj(yield_cache.cross_section[0], 6, 12).sum;
    char expect[256];
    snprintf(expect, sizeof expect,
             "loop\ntotal fragmentation cross secrion: %lf [mb]\ntotal fragmentation yield: %le\n",
             sum, sum * 750.0 * 6.02e23 / 12 / 1000 * 1e-24 / 1000);
    EXPECT_EQ(out, expect);
    EXPECT_GE(zf, 1);
    EXPECT_LE(zf, 6);
}

TEST_F(YieldCache, FullCache)
{
    for (int k = 0; k < CS_FRAGMENT_MAX; ++k)
        ASSERT_EQ(fragmentation_init(2, 4.0, 6, 12.0, 100.0 + k, 300.0), 0);
    EXPECT_EQ(fragmentation_init(2, 4.0, 6, 12.0, 200.0, 300.0), -1);
    EXPECT_EQ(yield_cache.cross_section_pos, CS_FRAGMENT_MAX);
    // the entries in use still answer
    EXPECT_GT(fragmentation_total_yields(2, 4, 6, 12, 109.0, 300.0), 0.0);
    EXPECT_EXIT(
        {
            fflush(stdout);
            dup2(2, 1);
            fragmentation_total_yields(2, 4, 6, 12, 200.0, 300.0);
        },
        ExitedWithCode(256 - 53), "\\*\\*\\*ERR\\* number of reaction targets  > CS_FRAGMENT_MAX\\(10\\)\n");
    EXPECT_EXIT(
        {
            fflush(stdout);
            dup2(2, 1);
            int zf = 0;
            int af = 0;
            fragmentation(2, 4, 6, 12, 200.0, &zf, &af, 300.0);
        },
        ExitedWithCode(256 - 53), "\\*\\*\\*ERR\\* number of reaction targets  > CS_FRAGMENT_MAX\\(10\\)\n");
}

}  // namespace
