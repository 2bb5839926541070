// Fragmentation inside a planar wedge: the reaction test, the two matter
// passages around the reaction depth, the fragment and its kick, the draws.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

#include "support/draws.h"
#include "matter/energy_loss.h"
#include "matter/geometry.h"
#include "matter/layer.h"
#include "matter/matter_fixture.h"
#include "matter/wedge.h"
#include "matter/wedge_reactions.h"
#include "reactions/yield_cache.h"
#include "support/testutil.h"

namespace {

using testing::ExitedWithCode;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

constexpr double u_mev = 931.4940954;

// The run's stream from a seed, without a kept normal value.
void reseed(int seed)
{
    random_state = RandomState{};
    random_initialize(seed);
}

class WedgeReactions : public ::testing::Test {
protected:
    mt::StateGuard guard;
    int keep_prim = run.i_primmode;
    LayerState keep_layer = layer_state;
    void SetUp() override
    {
        yield_cache_reset();
        layer_state = LayerState{};
        run.i_primmode = 1;
        // carbon for every ion up to oxygen
        mt::install_all(6, [](int z) { return mt::linear_record(z, 2.0f * z, mt::carbon, 20.0); }, 10);
        reseed(4895785);
    }
    void TearDown() override
    {
        yield_cache_reset();
        run.i_primmode = keep_prim;
        layer_state = keep_layer;
    }
};

// Carbon wedge, density rho; no straggling unless asked; kick parameters g
// (slot 20) and w (slot 21), charge-state mode (slot 23).
ElementData wedge(double t0, double t1 = 0.0, double t2 = 0.0, double klwi = 0.0,
                  double enstr = 0.0, double g = 0.0, double w = 0.0, double rho = 2000.0)
{
    return mt::carbon_wedge(
        {.t0 = t0, .t1 = t1, .t2 = t2, .klwi = klwi, .enstr = enstr, .g = g, .w = w, .rho = rho});
}

Ray ion(double x, double a, double b, double mass = 12.0, double z = 6.0)
{
    return mt::ray({.x = x, .a = a, .y = 0.3, .b = b, .mass = mass, .z = z, .el = 3.0, .w = 0.7, .de = -5.0});
}

// Multiplies every yield of every entry by k: the fragment distribution stays,
// the reaction probability grows.
void scale_yields(double k)
{
    for (int i = 0; i < yield_cache.cross_section_pos; ++i)
        for (CS_fragment0& c : yield_cache.cross_section[i].z)
            for (CS_fragment1& p : c.a) {
                p.sum *= k;
                for (CS_fragment2& f : p.fragment) {
                    f.sum *= k;
                    for (double& y : f.a) y *= k;
                }
            }
}

// Builds the 12C entry of a wedge of central thickness t0 and makes every
// 12C ray react.
void every_ray_reacts(double t0)
{
    fragmentation_total_yields(6, 12, 6, 12, t0, 300.0);
    scale_yields(1000.0);
}

double mean_energy(double mass, int z, double e0, double thick)
{
    return mt::energy_after(mass, z, e0, 12.0, 6, thick);
}

// Path through a homogeneous slab of g1 cm for a ray of slopes a, b (mrad).
double slab_path(double a, double b, double g1)
{
    double d = 0.0, dz = 0.0;
    geomet(0.0, a, 0.0, b, 0, g1, 0.0, 0.0, 0.0, 0.0, 0.0, &d, &dz);
    return d;
}

double obliquity(double a, double b)
{
    return std::sqrt(1.0 + (a / 1000.0) * (a / 1000.0) + (b / 1000.0) * (b / 1000.0));
}

TEST_F(WedgeReactions, NothingWithoutThePrimaryBeamMode)
{
    run.i_primmode = 0;
    Ray t = ion(0.5, 20.0, -10.0);
    const RandomState s0 = random_state;
    int err = -1;
    siwedge(1, wedge(1000.0, 0.0, 0.0, 1.0, 1.0), t, err);
    EXPECT_EQ(err, 0);
    EXPECT_TRUE(draws::replays(s0, random_state, "NNN"));
    EXPECT_EQ(yield_cache.cross_section_pos, 0);
    EXPECT_EQ(t[R_MASS], 12.0);
}

TEST_F(WedgeReactions, RayWithoutReactionDrawsOnce)
{
    const ElementData d = wedge(1000.0, 0.0, 0.0, 1.0, 1.0);
    const double y = fragmentation_total_yields(6, 12, 6, 12, 1000.0, 300.0);
    const double w2 = y * 1000.0 * obliquity(20.0, -10.0) / 1000.0;
    const RandomState s0 = random_state;
    ASSERT_GT(prn(), w2);  // this stream's first number lets the ray pass
    random_state = s0;

    Ray t = ion(0.5, 20.0, -10.0);
    int err = -1;
    siwedge(1, d, t, err);
    EXPECT_EQ(err, 0);
    EXPECT_TRUE(draws::replays(s0, random_state, "UNNN"));
    EXPECT_EQ(yield_cache.cross_section_pos, 1);
    // the plain passage after the test's draw
    run.i_primmode = 0;
    random_state = draws::after(s0, "U");
    Ray plain = ion(0.5, 20.0, -10.0);
    siwedge(1, d, plain, err);
    EXPECT_EQ(t, plain);
}

TEST_F(WedgeReactions, SomeRaysReactWithTheRealYields)
{
    // a thick wedge: yields of several per cent
    const ElementData d = wedge(3000.0, 0.0, 0.0, 1.0, 0.0);
    int reacted = 0;
    for (int n = 0; n < 400; ++n) {
        Ray t = ion(0.0, 0.0, 0.0);
        int err = -1;
        siwedge(1, d, t, err);
        // a light fragment may stop in the rest of the wedge
        ASSERT_TRUE(err == 0 || (err == 1 && t[R_MASS] != 12.0));
        if (t[R_MASS] != 12.0) ++reacted;
    }
    const double y = fragmentation_total_yields(6, 12, 6, 12, 3000.0, 300.0);
    EXPECT_EQ(yield_cache.cross_section_pos, 1);
    EXPECT_GT(y, 0.02);
    EXPECT_LT(y, 0.2);
    // binomial: 400 y within five standard deviations
    EXPECT_NEAR(reacted, 400 * y, 5.0 * std::sqrt(400 * y * (1 - y)));
}

TEST_F(WedgeReactions, DrawOrderOfAReactingRay)
{
    struct Case {
        const char* what;
        double a, b, klwi;
        const char* seq;
    } const cases[] = {
        // w1, depth, first part, fragment, spread, Coulomb azimuth, second part
        {"oblique ray", 20.0, -10.0, 1.0, "UUNNNUNNNUNNN"},
        // an ion along the axis: the rotation azimuth before the Coulomb one
        {"ray along the axis", 0.0, 0.0, 0.0, "UUNNNUNNNUUNNN"},
    };
    for (const Case& c : cases) {
        SetUp();
        every_ray_reacts(1000.0);
        for (int n = 0; n < 20; ++n) {
            Ray t = ion(0.1, c.a, c.b);
            const RandomState s0 = random_state;
            int err = -1;
            siwedge(1, wedge(1000.0, 0.0, 0.0, c.klwi, 1.0, 2.0, 1.0), t, err);
            ASSERT_EQ(err, 0) << c.what;
            EXPECT_TRUE(draws::replays(s0, random_state, c.seq)) << c.what << " ray " << n;
            EXPECT_FALSE(t[R_MASS] == 12.0 && t[R_Z] == 6.0) << c.what;
        }
        EXPECT_EQ(yield_cache.cross_section_pos, 1) << c.what;
    }
}

TEST_F(WedgeReactions, ReactingRayFlow)
{
    // no straggling, no spread (shift only), no Coulomb deflection: the
    // fragment keeps the ion's direction
    const double t0 = 1000.0, rho = 2000.0, a = 20.0, b = -10.0, x0 = 0.5, y0 = 0.3;
    const ElementData d = wedge(t0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, rho);
    every_ray_reacts(t0);
    const double big_d = t0 * obliquity(a, b);
    for (int seed = 1; seed < 40; ++seed) {
        reseed(seed * 7919);
        const RandomState s0 = random_state;
        // the depth this stream draws (second number)
        random_state = draws::after(s0, "U");
        const double depth = big_d * prn();
        if (depth >= t0) continue;  // keep a rest of matter behind the reaction
        // the fragment that the stream draws at the reaction point
        random_state = draws::after(s0, "UUNNN");
        const double e1 = mean_energy(12.0, 6, 300.0, slab_path(a, b, depth / rho) * rho);
        int zf = 0, af = 0;
        fragmentation(6, 12, 6, 12, t0, &zf, &af, e1);

        random_state = s0;
        Ray t = ion(x0, a, b);
        int err = -1;
        siwedge(1, d, t, err);
        ASSERT_EQ(err, 0);
        EXPECT_TRUE(draws::replays(s0, random_state, "UUNNNUNNNUNNN"));
        EXPECT_EQ(t[R_Z], zf);
        EXPECT_EQ(t[R_MASS], af);
        EXPECT_EQ(t[R_EL], 0.0);   // a bare fragment
        EXPECT_EQ(t[R_W], 0.7);    // the weight on entry, no survival factor
        EXPECT_NEAR(t[R_A], a, 1e-9);
        EXPECT_NEAR(t[R_B], b, 1e-9);

        // fragment energy: longitudinal shift s = 13 |A - Af| / beta in the
        // ion's frame, boosted
        const double p1 = 12.0 * std::sqrt((1862.9881908 + e1) * e1);
        const double beta = p1 / ((u_mev + e1) * 12.0);
        const double gamma = 1.0 / std::sqrt(1.0 - beta * beta);
        const double s = 13.0 * std::fabs(12.0 - af) / beta;
        const double pl = (std::sqrt(af * u_mev * af * u_mev + s * s) * beta - s) * gamma;
        const double ef = std::sqrt(u_mev * u_mev + (pl / af) * (pl / af)) - u_mev;
        EXPECT_LT(ef, e1);
        // the rest: central thickness less the depth, along the fragment's path
        const double rest = (t0 - depth) * obliquity(a, b);
        const double e2 = mean_energy(af, zf, ef, slab_path(a, b, rest / rho) * rho);
        EXPECT_NEAR(t[R_E], e2, 1e-9 * e2);
        // loss of both parts
        EXPECT_NEAR(t[R_DE], (300.0 - e1) * 12.0 + (ef - e2) * af, 1e-8);
        // position: to the depth and back, forward by the rest, through the
        // rest and back by half of it
        EXPECT_NEAR(t[R_X], x0 + (big_d + rest / 2.0) / rho * a / 1000.0, 1e-12);
        EXPECT_NEAR(t[R_Y], y0 + (big_d + rest / 2.0) / rho * b / 1000.0, 1e-12);
        return;
    }
    FAIL() << "no stream with a reaction before the central thickness";
}

TEST_F(WedgeReactions, ReactionBehindTheCentralThicknessHasNoRest)
{
    // a steep ray: its path is longer than the central thickness, and a
    // reaction deeper than that leaves no rest; the loss is the first part's
    const double t0 = 1000.0, rho = 2000.0, a = 800.0;
    every_ray_reacts(t0);
    const double big_d = t0 * obliquity(a, 0.0);
    for (int seed = 1; seed < 200; ++seed) {
        reseed(seed * 104729);
        const RandomState s0 = random_state;
        random_state = draws::after(s0, "U");
        const double depth = big_d * prn();
        if (depth <= t0) continue;
        random_state = s0;
        Ray t = ion(0.0, a, 0.0);
        int err = -1;
        siwedge(1, wedge(t0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, rho), t, err);
        ASSERT_EQ(err, 0);
        // no matter in the rest: no draws there
        EXPECT_TRUE(draws::replays(s0, random_state, "UUNNNUNNNU"));
        const double e1 = mean_energy(12.0, 6, 300.0, slab_path(a, 0.0, depth / rho) * rho);
        EXPECT_NEAR(t[R_DE], (300.0 - e1) * 12.0, 1e-9);
        EXPECT_EQ(t[R_W], 0.7);
        return;
    }
    FAIL() << "no stream with a reaction behind the central thickness";
}

TEST_F(WedgeReactions, MomentumSpreadByTheWidthParameter)
{
    // an ion along the axis, no angular straggling: the fragment's angle is
    // the spread's transverse momentum over the laboratory longitudinal one
    struct Case {
        double g;
        const char* what;
    } const cases[] = {{2.0, "Goldhaber"}, {-2.0, "Morrissey"}, {0.0, "no spread"}};
    const double t0 = 1000.0, rho = 2000.0;
    for (const Case& c : cases) {
        SetUp();
        every_ray_reacts(t0);
        for (int n = 0; n < 10; ++n) {
            const RandomState s0 = random_state;
            random_state = draws::after(s0, "U");
            const double depth = t0 * prn();
            random_state = draws::after(s0, "UUNNNU");
            const double n1 = rnorm(), n2 = rnorm(), n3 = rnorm();
            random_state = s0;
            Ray t = ion(0.0, 0.0, 0.0);
            int err = -1;
            siwedge(1, wedge(t0, 0.0, 0.0, 0.0, 0.0, c.g, 0.0, rho), t, err);
            ASSERT_EQ(err, 0);
            ASSERT_TRUE(draws::replays(s0, random_state, "UUNNNUNNNUUNNN")) << c.what;
            const double af = t[R_MASS];
            const double e1 = mean_energy(12.0, 6, 300.0, depth);
            const double p1 = 12.0 * std::sqrt((1862.9881908 + e1) * e1);
            const double beta = p1 / ((u_mev + e1) * 12.0);
            const double gamma = 1.0 / std::sqrt(1.0 - beta * beta);
            const double s = 13.0 * std::fabs(12.0 - af) / beta;
            const double sigma = c.g > 0.0 ? 90.0 * std::sqrt(std::fabs(12.0 - af) * af / 11.0) * c.g
                                           : -c.g * 87.0 * std::sqrt(std::fabs(12.0 - af));
            const double pl = sigma * n1 - s;
            const double pt = sigma * std::sqrt(n2 * n2 + n3 * n3);
            const double pp = std::sqrt(pl * pl + pt * pt);
            const double pz = (std::sqrt(af * u_mev * af * u_mev + pp * pp) * beta + pl) * gamma;
            const double angle = std::hypot(t[R_A], t[R_B]) / 1000.0;
            EXPECT_NEAR(angle, pt / pz, 1e-9 * (pt / pz) + 1e-15) << c.what;
        }
    }
}

TEST_F(WedgeReactions, MassIsLookedUpAsTheNearestMassNumber)
{
    Ray t = ion(0.0, 0.0, 0.0, 15.9949, 8.0);
    int err = -1;
    siwedge(1, wedge(1000.0), t, err);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(yield_cache.cross_section_pos, 1);
    EXPECT_EQ(yield_cache.cross_section[0].zb, 8);
    EXPECT_EQ(yield_cache.cross_section[0].ab, 16);
    EXPECT_EQ(yield_cache.cross_section[0].at, 12);
    EXPECT_EQ(yield_cache.cross_section[0].zt, 6);
    EXPECT_EQ(yield_cache.cross_section[0].thickness, 1000.0);
}

TEST_F(WedgeReactions, IonThatStopsIsLostWithWeightZero)
{
    // range of 12C at 300 MeV/u here: 6000 mg/cm2
    every_ray_reacts(1e5);
    int lost = 0;
    for (int n = 0; n < 10; ++n) {
        Ray t = ion(0.0, 0.0, 0.0);
        int err = -1;
        siwedge(1, wedge(1e5), t, err);
        ASSERT_TRUE(err == 1 || err == 0);
        if (err == 1) {
            ++lost;
            EXPECT_EQ(t[R_W], 0.0);
        }
    }
    EXPECT_GE(lost, 5);
}

TEST_F(WedgeReactions, NoExitForTheRestLosesTheRay)
{
    // 45 degrees on a wedge with a strong curvature: the entry slopes find the
    // exit face, the fragment's search from the central plane with the
    // thinner rest does not (radicand 1e6 - 4 T2 (T0/2 + T0))
    const ElementData d = wedge(100.0, 0.0, 2000.0, 0.0, 0.0, 0.0, 0.0, 1000.0);
    every_ray_reacts(100.0);
    Ray t = ion(0.05, 1000.0, 0.0);  // entrance x 0
    const RandomState s0 = random_state;
    int err = -1;
    CaptureStdout();
    siwedge(1, d, t, err);
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(err, 1);
    EXPECT_EQ(t[R_W], 0.0);
    EXPECT_TRUE(draws::replays(s0, random_state, "UUNNNUNNNU"));
    const std::string head = "  siwedge: keine reelle loesung. d_radikant =";
    ASSERT_EQ(out.rfind(head, 0), 0u) << out;
    ASSERT_EQ(out.size(), head.size() + 21) << out;
    EXPECT_EQ(out.back(), '\n');
    EXPECT_NEAR(std::atof(out.c_str() + head.size()), 1e6 - 4.0 * 2000.0 * 150.0, 1.0);
}

TEST_F(WedgeReactions, ThicknessSpreadFillsTheCache)
{
    ElementData d = wedge(1000.0);
    d[1][13] = 1;
    d[1][14] = 0.1;
    for (int n = 0; n < CS_FRAGMENT_MAX; ++n) {
        Ray t = ion(0.0, 0.0, 0.0);
        int err = -1;
        siwedge(1, d, t, err);
    }
    EXPECT_EQ(yield_cache.cross_section_pos, CS_FRAGMENT_MAX);
    EXPECT_EXIT(
        {
            mt::stdout_to_stderr();
            Ray t = ion(0.0, 0.0, 0.0);
            int err = 0;
            siwedge(1, d, t, err);
        },
        ExitedWithCode(256 - 53), "\\*\\*\\*ERR\\* number of reaction targets  > CS_FRAGMENT_MAX\\(10\\)\n");
}

// Charge-changing cross sections of the test: a bare ion captures one
// electron (10 kb: within a few mg/cm2), a dressed one keeps it.
void capture_once(int, int n, int, double* sigma, double)
{
    sigma[0] = 0.0;
    sigma[1] = n > 0 ? 1e-12 : 0.0;
    sigma[2] = n == 0 ? 1e4 : 0.0;
    sigma[3] = 0.0;
}

TEST_F(WedgeReactions, ChargeStateModeOfThePassages)
{
    ElementData d = wedge(1000.0, 0.0, 0.0, 1.0, 1.0);
    d[1][23] = 1.0;
    every_ray_reacts(1000.0);
    // charge changes without the charge-exchange routines: a fatal error
    Ray t = ion(0.0, 0.0, 0.0);
    int err = -1;
    CaptureStdout();
    siwedge(1, d, t, err);
    EXPECT_NE(GetCapturedStdout().find("<E> matter: charge-state mode 1"), std::string::npos);
    EXPECT_EQ(err, 2);

    // with them, the fragment picks up its electron in the rest of the wedge
    layer_state.quiran_cross = capture_once;
    for (int n = 0; n < 5; ++n) {
        t = ion(0.0, 0.0, 0.0);
        CaptureStdout();
        siwedge(1, d, t, err);
        const std::string out = GetCapturedStdout();
        ASSERT_EQ(err, 0) << out;
        EXPECT_EQ(t[R_EL], 1.0);
    }
}

TEST_F(WedgeReactions, CurvedDegradersNeverReact)
{
    every_ray_reacts(0.5);
    ElementData d = wedge(0.5);
    d[1][7] = 11;
    Ray t = ion(0.0, 0.0, 0.0);
    const RandomState s0 = random_state;
    int err = -1;
    CaptureStdout();
    siwedge(1, d, t, err);
    GetCapturedStdout();
    EXPECT_EQ(err, 0);
    EXPECT_TRUE(draws::replays(s0, random_state, "NNN"));
    EXPECT_EQ(t[R_MASS], 12.0);
}

// A whole run: a 12C beam through a thick carbon wedge, with and without the
// primary-beam element that asks for reactions inside layers.
TEST(WedgeReactionsRun, FragmentsLeaveTheWedge)
{
    testutil::TempDir dir;
    const testutil::RunResult g = testutil::run_program(
        {testutil::tool_bin("mksplines"), "--out", dir.file("splines"), "--zmax", "92", "C"}, dir.path());
    ASSERT_EQ(g.status, 0) << g.out;
    auto run_deck = [&](const std::string& primary) {
        const std::string deck = "t\noption listmode ascii\ndreva_splines_ascii\n"
                                 "beam\n400\n300 0 12 6 0\n1\n1 2 0 0 0\n1\n1 2 0 0 0\n0\n0 0 0 0 0\n" +
                                 primary +
                                 "wedge\n12 6 2000\n5000 0 0\n5 12 6 300\n1 1 2 1 0\n0\nsave\nend\n";
        const testutil::RunResult r = testutil::run_deck(dir, deck, {"KORVEL_SPLINES=" + dir.file("splines")});
        EXPECT_EQ(r.status, 0) << r.out;
        // (mass, charge, electrons) of every saved ray
        std::istringstream asc(testutil::read_file(dir.file("deck.asc")));
        std::string line;
        int rays = 0, fragments = 0;
        while (std::getline(asc, line)) {
            if (line.rfind("  1   0 ", 0) != 0) continue;
            std::istringstream in(line);
            double v[17];
            for (double& x : v) in >> x;
            ++rays;
            const double mass = v[8], z = v[9], electrons = v[10];
            if (mass == 12.0 && z == 6.0) continue;
            ++fragments;
            EXPECT_LE(z, 6.0);
            EXPECT_LT(mass, 12.0);
            EXPECT_EQ(mass, std::floor(mass));  // the mass number
            EXPECT_EQ(electrons, 0.0);
        }
        return std::make_pair(rays, fragments);
    };
    const auto with = run_deck("primary_beam\n0 1\n");
    EXPECT_GT(with.first, 380);
    // 5 g/cm2 of carbon: some per cent of the ions leave as fragments
    EXPECT_GE(with.second, 4);
    EXPECT_LE(with.second, 60);
    const auto without = run_deck("");
    EXPECT_EQ(without.second, 0);
}

}  // namespace
