// Production target and reaction target: the beam as plain matter, the
// reaction depth (uniform, exponential, fusion window), the geometry of the
// passages, the product written into the ray, weights, failures and the
// order of the draws.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "matter/energy_loss.h"
#include "matter/matter_fixture.h"
#include "reactions/mass.h"
#include "matter/survival.h"
#include "matter/tacross.h"
#include "matter/target.h"
#include "core/elements.h"
#include "core/random.h"
#include "core/ray.h"
#include "core/state.h"
#include "support/draws.h"
#include "support/testutil.h"

namespace {

// The uniform deviate the stream would give next.
double next_prn()
{
    int s = random_state.iseed;
    return random_(&s);
}

constexpr double RHO = 2000.0;     // mg/cm3
constexpr double THICK = 200.0;    // mg/cm2
constexpr double LEN = THICK / RHO; // cm

class Target : public testing::Test {
protected:
    mt::StateGuard guard;
    std::vector<double> v_gs = run.d_v_gs;
    std::array<double, 501> mu = production.d_target_mu;
    ElementData d{3};

    void SetUp() override
    {
        // Carbon with range 2 E mg/cm2 for the ions of these tests (the
        // records' masses are the ions' masses).
        mt::install_all(6, [](int z) {
            // Fusion residues (Z 24) stop ten times less: they leave thin targets.
            float m = z == 18 ? 40.0f : z == 14 ? 30.0f : z == 24 ? 52.0f : 2.0f * z;
            return mt::linear_record(z, m, mt::carbon, z == 24 ? 20.0 : 2.0);
        });
        reset_mass_tables();
        ASSERT_EQ(read_audi_table(testutil::source_dir() + "/data/mass.mas12"), 0);
        mass_tables.i_sel_mass_table = 2;
        run.d_v_gs.assign(501, 1.0);
        production.d_target_mu.fill(0.0);
        target_state.fragmentation_position = -1000.0;
        random_initialize(4895785);
        random_state.flag = 0;
        for (ElementRecord& r : d) r.fill(0.0);
        ElementRecord& r = d[1];
        r[1] = 12.0;
        r[2] = 6;
        r[3] = RHO;
        r[11] = 0.0;   // no straggling (the draws are still made)
        r[12] = 0.0;
        r[13] = 1.0;
        r[14] = 0.0;
        r[15] = THICK;
        r[16] = 42700.0;
        r[20] = 0.0;
        r[21] = 0.0;
        r[22] = 4;     // no momentum spread
        r[25] = -1.0;
        r[26] = -1.0;
    }
    void TearDown() override
    {
        run.d_v_gs = v_gs;
        production.d_target_mu = mu;
        reset_mass_tables();
    }

    static Ray beam(double e = 500.0, double a = 4.0, double b = -2.0)
    {
        Ray t;
        t.fill(-1000.0);
        t[R_X] = 0.3;
        t[R_A] = a;
        t[R_Y] = -0.1;
        t[R_B] = b;
        t[R_E] = e;
        t[R_T] = 0.0;
        t[R_MASS] = 40.0;
        t[R_Z] = 18;
        t[R_EL] = 2;
        t[R_W] = 0.8;
        t[R_RANGE] = 0.0;
        t[R_TOF] = 0.0;
        t[R_DE] = 0.0;
        t[R_BRHO] = 0.0;
        return t;
    }
};

TEST_F(Target, BeamCrossesAsMatter)
{
    Ray t = beam();
    int err = -1;
    ASSERT_TRUE(draws::match([&] { target_(1, d, t, 30.0, 14, 0, err, 0.0, 0.0); }, "NNN"));
    EXPECT_EQ(err, 0);
    const double e_out = mt::energy_after(40.0, 18, 500.0, 12.0, 6, THICK);
    EXPECT_NEAR(t[R_E], 400.0, 1e-2);
    EXPECT_NEAR(t[R_E], e_out, 1e-2);
    EXPECT_EQ(t[R_MASS], 40.0);
    EXPECT_NEAR(t[R_X], 0.3 + LEN * 4.0 / 1000.0, 1e-12);   // moved through the layer
    EXPECT_NEAR(t[R_Y], -0.1 - LEN * 2.0 / 1000.0, 1e-12);
    EXPECT_NEAR(t[R_W], 0.8 * ueberl(40.0, 18, 12, 6, THICK, 500.0, t[R_E]), 1e-6);
    EXPECT_LT(t[R_W], 0.8);
    EXPECT_EQ(target_state.fragmentation_position, -1000.0);
}

TEST_F(Target, FragmentOnTheBeamsPathLeavesWhereItCame)
{
    Ray t = beam();
    const double u = next_prn();
    int err = -1;
    ASSERT_TRUE(draws::match([&] { target_(1, d, t, 30.0, 14, 1, err, 0.0, 0.0); }, "UNNNUNNN"));
    ASSERT_EQ(err, 0);
    EXPECT_NEAR(target_state.fragmentation_position, u * LEN - LEN / 2.0, 1e-15);
    EXPECT_NEAR(t[R_X], 0.3, 1e-12);
    EXPECT_NEAR(t[R_Y], -0.1, 1e-12);
    EXPECT_NEAR(t[R_A], 4.0, 1e-9);
    EXPECT_NEAR(t[R_B], -2.0, 1e-9);
    EXPECT_EQ(t[R_MASS], 30.0);
    EXPECT_EQ(t[R_Z], 14);
    EXPECT_EQ(t[R_EL], 0);
    EXPECT_EQ(t[R_W], 0.8);   // entry 1: the weight is kept
    // Energy per u: the same loss per u in front and behind (range 2 E for
    // every ion); entry 13 holds both parts' losses.
    const double depth_mg = u * THICK;
    const double e_react = 500.0 - depth_mg / 2.0;
    const double e_out = e_react - (THICK - depth_mg) / 2.0;
    EXPECT_NEAR(t[R_E], e_out, 1e-2);
    EXPECT_NEAR(t[R_DE], (500.0 - e_react) * 40.0 + (e_react - e_out) * 30.0, 1.0);
}

TEST_F(Target, AlongTheAxisOneMoreDraw)
{
    Ray t = beam(500.0, 0.0, 0.0);
    int err = -1;
    EXPECT_TRUE(draws::match([&] { target_(1, d, t, 30.0, 14, 1, err, 0.0, 0.0); }, "UNNNUUNNN"));
    EXPECT_EQ(err, 0);
}

TEST_F(Target, ChangeOfAngleAtTheReactionDepthMovesTheRay)
{
    d[1][14] = 50.0;   // a strong Coulomb deflection
    Ray t = beam();
    int err = -1;
    target_(1, d, t, 30.0, 14, 1, err, 0.0, 0.0);
    ASSERT_EQ(err, 0);
    const double tc = target_state.fragmentation_position;   // t - L/2
    ASSERT_GT(std::fabs(t[R_A] - 4.0), 1.0);
    EXPECT_NEAR(t[R_X], 0.3 + (4.0 - t[R_A]) * tc / 1000.0, 1e-9);
    EXPECT_NEAR(t[R_Y], -0.1 + (-2.0 - t[R_B]) * tc / 1000.0, 1e-9);
}

TEST_F(Target, WeightIsTheRateRatio)
{
    run.d_v_gs[1] = 0.6;
    run.d_v_gs[2] = 0.3;
    Ray t = beam();
    int err = -1;
    target_(1, d, t, 30.0, 14, 2, err, 0.0, 0.0);
    ASSERT_EQ(err, 0);
    EXPECT_DOUBLE_EQ(t[R_W], 0.3 * 0.8 / 0.6);
}

TEST_F(Target, ExponentialDepth)
{
    for (double mu : {2e-3, -4e-3, 1e-12}) {
        random_initialize(4895785);
        SCOPED_TRACE(mu);
        production.d_target_mu[1] = mu;
        double sum = 0.0;
        const int n = 4000;
        for (int k = 0; k < n; ++k) {
            Ray t = beam();
            const double u = next_prn();
            int err = -1;
            target_(1, d, t, 30.0, 14, 1, err, 0.0, 0.0);
            ASSERT_EQ(err, 0);
            const double ymin = std::exp(-mu * LEN * RHO);
            // the truncated exponential as it stands, also for the tiny
            // coefficient, where 1 - ymin keeps six digits
            const double depth = std::log((1.0 - ymin) * u + ymin) / (-mu * RHO);
            ASSERT_NEAR(target_state.fragmentation_position + LEN / 2.0, depth, 1e-15);
            ASSERT_GE(depth, 0.0);
            ASSERT_LE(depth, LEN);
            sum += depth;
        }
        // Mean of exp(-mu rho t) on [0, L].
        const double k = mu * RHO;
        const double mean = std::fabs(k * LEN) < 1e-6 ? LEN / 2.0
                                                      : 1.0 / k - LEN * std::exp(-k * LEN) / (1.0 - std::exp(-k * LEN));
        EXPECT_NEAR(sum / n, mean, 0.02 * LEN);
    }
}

// Where exp(-mu rho L) is 1 to its last digits, the truncated exponential
// as it stands would put every reaction at the entrance face (ln 1 = 0); the
// depth comes then from expm1 and log1p, uniform as L (1 - u). Where it is
// beyond the double range (mu rho L below -709), the form as it stands gives
// nan, which would let the ray cross no matter; the other form gives an
// infinite depth, in front of which the projectile stops.
TEST_F(Target, DepthWhereTheTruncatedExponentialIsLostInRounding)
{
    for (double mu : {1e-20, -1e-20}) {
        SCOPED_TRACE(mu);
        production.d_target_mu[1] = mu;
        double lo = LEN, hi = 0.0;
        for (int k = 0; k < 200; ++k) {
            Ray t = beam();
            const double u = next_prn();
            const double ymin = std::exp(-mu * LEN * RHO);
            ASSERT_EQ(std::log((1.0 - ymin) * u + ymin) / (-mu * RHO), 0.0);
            int err = -1;
            target_(1, d, t, 30.0, 14, 1, err, 0.0, 0.0);
            ASSERT_EQ(err, 0);
            const double depth = target_state.fragmentation_position + LEN / 2.0;
            ASSERT_NEAR(depth, (1.0 - u) * LEN, 1e-12);
            lo = std::min(lo, depth);
            hi = std::max(hi, depth);
        }
        EXPECT_LT(lo, 0.05 * LEN);
        EXPECT_GT(hi, 0.95 * LEN);
    }
    production.d_target_mu[1] = -50.0;
    ASSERT_TRUE(std::isnan(std::log((1.0 - std::exp(50.0 * LEN * RHO)) * 0.5 + std::exp(50.0 * LEN * RHO))));
    Ray t = beam();
    int err = -1;
    target_(1, d, t, 30.0, 14, 1, err, 0.0, 0.0);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(target_state.fragmentation_position, HUGE_VAL);
}

TEST_F(Target, FusionWindow)
{
    // Fusion-evaporation of 40Ar on carbon; window 20 .. 40 MeV in the centre
    // of mass, i.e. 2.17 .. 4.33 MeV/u of the beam (range 2 E mg/cm2).
    d[1][21] = -2.0;
    d[1][22] = 1;
    d[1][15] = 6.0;   // 6 mg/cm2: the products leave the target
    const double len = 6.0 / RHO;
    const double k = (40.0 + 12.0) / (12.0 * 40.0);
    struct Case {
        double e, e1, e2;
        double t1, t2;   // mg/cm2, clipped to the target
    };
    const Case cases[] = {
        {5.0, 20.0, 40.0, 2.0 * (5.0 - 40.0 * k), 2.0 * (5.0 - 20.0 * k)},   // inside
        {4.0, 20.0, 40.0, 0.0, 2.0 * (4.0 - 20.0 * k)},                      // starts in front
        {5.0, -5.0, 40.0, 2.0 * (5.0 - 40.0 * k), 6.0},                        // negative energy counts 0, ends at the exit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.e);
        Ray t = beam(c.e, 1.0, 1.0);
        const double u = next_prn();
        int err = -1;
        std::string out = testutil::captured_stdout([&] { target_(1, d, t, 52.0, 24, 1, err, c.e1, c.e2); });
        EXPECT_EQ(err, 0) << out;
        EXPECT_NEAR(t[R_W], 0.8 * ((c.t2 - c.t1) / RHO / len), 1e-6);
        EXPECT_NEAR(target_state.fragmentation_position + len / 2.0, (c.t1 + u * (c.t2 - c.t1)) / RHO, 1e-8);
        EXPECT_EQ(t[R_Z], 24);
    }
}

TEST_F(Target, OutsideTheFusionWindow)
{
    d[1][21] = -3.0;
    d[1][15] = 1.0;   // 1 mg/cm2 thin
    struct Case {
        double e;
        const char* message;
    };
    const Case cases[] = {{10.0, "Beam energy is higher than the fusion window (4.333333-2.166667).\n"},
                          {2.0, "Beam energy is lower than the fusion window (4.333333-2.166667).\n"}};
    for (const Case& c : cases) {
        Ray t = beam(c.e);
        const Ray before = t;
        int err = -1;
        std::string out;
        EXPECT_TRUE(draws::match([&] { out = testutil::captured_stdout([&] { target_(1, d, t, 52.0, 24, 1, err, 20.0, 40.0); }); }, ""));
        EXPECT_EQ(err, 1);
        EXPECT_EQ(out, c.message);
        EXPECT_EQ(t, before);
    }
}

TEST_F(Target, BandEdgesOfTheReactionKind)
{
    // F = -1.5 is fusion with the uniform depth (no window: any energy goes).
    d[1][21] = -1.5;
    d[1][22] = 1;
    d[1][15] = 6.0;
    Ray t = beam(5.0, 1.0, 1.0);
    int err = -1;
    testutil::captured_stdout([&] { target_(1, d, t, 52.0, 24, 1, err, 1000.0, 2000.0); });
    EXPECT_EQ(err, 0);
    EXPECT_EQ(t[R_Z], 24);

    // Unsupported kinds lose the ray with a message.
    struct Case {
        double f;
        const char* text;
    };
    const Case cases[] = {{-7.0, "KORVEL does not support F_fiss -7.000000  <=-4\n"},
                          {-99.5, "KORVEL does not support F_fiss -99.500000  <=-4\n"},
                          {0.001, "no momentum model between 0.001 and 0.99"},
                          {0.99, "no momentum model between 0.001 and 0.99"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f);
        d[1][21] = c.f;
        Ray r = beam();
        std::string out;
        EXPECT_TRUE(draws::match([&] { out = testutil::captured_stdout([&] { target_(1, d, r, 30.0, 14, 1, err, 0.0, 0.0); }); },
                              "UNNN"));
        EXPECT_EQ(err, 1);
        EXPECT_NE(out.find(c.text), std::string::npos) << out;
    }
}

TEST_F(Target, FailedChannelSkipsThePassageBehind)
{
    d[1][21] = -1.0;   // inelastic scattering, excitation out of reach
    d[1][15] = 1.0;
    Ray t = beam(2.0);
    int err = -1;
    std::string out;
    EXPECT_TRUE(draws::match([&] { out = testutil::captured_stdout([&] { target_(1, d, t, 40.0, 18, 1, err, 500.0, 0.0); }); }, "UNNNUU"));
    EXPECT_EQ(err, 1);
    EXPECT_NE(out.find("*** error in kinematics, argument of sqrt<0 "), std::string::npos);
}

TEST_F(Target, UndefinedMomentumShiftLosesTheRayWithAMessage)
{
    // 30Si from 40Ar: the energy-loss shifts need more than 2.31 (k 12) and
    // 1.54 (k 8) MeV/u at the reaction point
    d[1][15] = 0.5;
    for (double kauf : {-2.0, -3.0}) {
        d[1][20] = kauf;
        Ray t = beam(1.5);
        int err = -1;
        const std::string out = testutil::captured_stdout([&] { target_(1, d, t, 30.0, 14, 1, err, 0.0, 0.0); });
        EXPECT_EQ(err, 1) << kauf;
        EXPECT_NE(out.find("KORVEL has no energy-loss momentum shift for Af=30.000000 from Ap=40.000000 at "),
                  std::string::npos)
            << out;
        t = beam(3.0);
        target_(1, d, t, 30.0, 14, 1, err, 0.0, 0.0);
        EXPECT_EQ(err, 0) << kauf;
        EXPECT_EQ(t[R_Z], 14);
    }
}

TEST_F(Target, InelasticScatteringProduct)
{
    d[1][21] = -1.0;
    d[1][25] = 2.0;
    d[1][26] = 4.0;
    d[1][15] = 50.0;
    Ray t = beam(100.0, 0.0, 0.0);
    int err = -1;
    std::string out = testutil::captured_stdout([&] { target_(1, d, t, 40.0, 18, 1, err, 1.5, 0.0); });
    ASSERT_EQ(err, 0) << out;
    EXPECT_EQ(out, "");
    EXPECT_EQ(t[R_MASS], 40.0);
    EXPECT_EQ(t[R_Z], 18);
    EXPECT_GT(std::hypot(t[R_A], t[R_B]), 0.1);   // scattered by 2 to 4 degrees in the centre of mass
}

TEST_F(Target, ProjectileStoppedInFront)
{
    Ray t = beam(10.0);   // range 20 mg/cm2 in a 200 mg/cm2 target
    int err = 0;
    for (int k = 0; k < 20 && err == 0; ++k) {
        t = beam(10.0);
        target_(1, d, t, 30.0, 14, 1, err, 0.0, 0.0);
        if (target_state.fragmentation_position + LEN / 2.0 < 0.005) err = 0;   // reacted in front of the range end
    }
    EXPECT_EQ(err, 1);
}

TEST_F(Target, NonFiniteProductStopsTheProcess)
{
    EXPECT_EXIT(
        {
            mt::stdout_to_stderr();
            Ray t = beam();
            int err = 0;
            target_(1, d, t, 0.0, 14, 1, err, 0.0, 0.0);   // a fragment of no mass
        },
        testing::ExitedWithCode(255), "after\\[[0-9]+\\]: ");
}

TEST_F(Target, ProblemsForTheSetUp)
{
    EXPECT_EQ(target_reaction_problem(0.0, 0, 50), nullptr);
    EXPECT_EQ(target_reaction_problem(-0.001, 0, 50), nullptr);
    EXPECT_NE(target_reaction_problem(0.5, 0, 50), nullptr);
    EXPECT_NE(target_reaction_problem(1.0, 0, 56), nullptr);
    EXPECT_EQ(target_reaction_problem(1.0, 0, 55), nullptr);
    EXPECT_EQ(target_reaction_problem(2.0, 0, 80), nullptr);
    EXPECT_NE(target_reaction_problem(-4.0, 5, 50), nullptr);
    EXPECT_EQ(target_reaction_problem(-4.0, 0, 50), nullptr);
    EXPECT_EQ(target_reaction_problem(-2.0, 5, 50), nullptr);
}

// ---------------------------------------------------------------- reaction target

class ReactionTarget : public Target {
protected:
    void SetUp() override
    {
        Target::SetUp();
        ElementRecord& r = d[1];
        r[4] = 30.0;   // first channel: 30 u, Z 14 from entry 1
        r[5] = 14;
        r[23] = 1;
        for (int j = 0; j < 10; ++j) r[33 + 3 * j] = -1.0;
        r[24] = 0.0;
        r[25] = 0.0;
        r[26] = -1.0;
        r[27] = -1.0;
        r[18] = 0.0;
    }
};

TEST_F(ReactionTarget, RayWithoutChannelCrossesAsMatter)
{
    d[1][18] = 100.0;   // 100 mg/cm2 more per cm of x
    Ray t = beam();
    int err = -1;
    ASSERT_TRUE(draws::match([&] { reaction_target(1, d, t, 0.0, 0, 3, err); }, "NNN"));
    EXPECT_EQ(err, 0);
    const double local = 100.0 * 0.3 + THICK;
    const double e_out = mt::energy_after(40.0, 18, 500.0, 12.0, 6, local);
    EXPECT_NEAR(t[R_E], e_out, 1e-2);
    EXPECT_NEAR(t[R_X], 0.3 + local / RHO * 4.0 / 1000.0, 1e-12);
    EXPECT_NEAR(t[R_W], 0.8 * ueberl(40.0, 18, 12, 6, local, 500.0, t[R_E]), 1e-6);
    EXPECT_EQ(t[R_MASS], 40.0);
}

TEST_F(ReactionTarget, ChannelSearch)
{
    ElementRecord& r = d[1];
    // Channel 2: entry 0 (the beam) into 20 u, Z 10; channel 3 empty for entry 2;
    // channel 4 and 5 both name entry 3, the earlier wins.
    r[31] = 20.0, r[32] = 10, r[33] = 0;
    r[34] = 0.0, r[35] = 9, r[36] = 2;
    r[37] = 21.0, r[38] = 10, r[39] = 3;
    r[40] = 22.0, r[41] = 11, r[42] = 3;
    r[43] = 23.0, r[44] = 11, r[45] = -4;
    struct Case {
        int i;
        double mass;   // 40: no reaction
    };
    for (Case c : {Case{1, 30.0}, Case{0, 20.0}, Case{2, 40.0}, Case{3, 21.0}, Case{4, 40.0}, Case{-4, 40.0}}) {
        SCOPED_TRACE(c.i);
        Ray t = beam();
        int err = -1;
        reaction_target(1, d, t, 0.0, 0, c.i, err);
        EXPECT_EQ(t[R_MASS], c.mass);
        if (c.i < 0) {
            EXPECT_EQ(err, 2);
        } else {
            EXPECT_EQ(err, 0);
        }
    }
}

TEST_F(ReactionTarget, ProductWeightAndGeometry)
{
    run.d_v_gs[1] = 0.5;
    d[1][18] = -100.0;
    Ray t = beam();
    const double local = THICK - 100.0 * 0.3;
    const double u = next_prn();
    int err = -1;
    ASSERT_TRUE(draws::match([&] { reaction_target(1, d, t, 0.0, 0, 1, err); }, "UNNNUNNN"));
    ASSERT_EQ(err, 0);
    EXPECT_DOUBLE_EQ(t[R_W], 0.8 * local);   // entry 1: rate ratio 1, times the areal thickness
    EXPECT_NEAR(t[R_X], 0.3, 1e-12);
    EXPECT_EQ(t[R_MASS], 30.0);
    EXPECT_EQ(t[R_Z], 14);
    EXPECT_EQ(target_state.fragmentation_position, -1000.0);   // not written here
    const double depth_mg = u * local;
    const double e_react = 500.0 - depth_mg / 2.0;
    EXPECT_NEAR(t[R_E], e_react - (local - depth_mg) / 2.0, 1e-2);
}

TEST_F(ReactionTarget, NegativeLocalThicknessGivesWeightZero)
{
    d[1][18] = -1000.0;   // 200 - 300 < 0 at x = 0.3
    Ray t = beam();
    int err = -1;
    ASSERT_TRUE(draws::match([&] { reaction_target(1, d, t, 0.0, 0, 1, err); }, "UU"));
    EXPECT_EQ(err, 0);
    EXPECT_EQ(t[R_W], 0.0);
    EXPECT_NEAR(t[R_X], 0.3, 1e-12);
    EXPECT_NEAR(t[R_E], 500.0, 1e-9);
    EXPECT_EQ(t[R_MASS], 30.0);
}

TEST_F(ReactionTarget, ThicknessVariation)
{
    ElementRecord& r = d[1];
    r[6] = 12;
    r[29] = 0.1;
    r[30] = 0.0;
    struct Case {
        int modeu;
        const char* seq;
    };
    for (Case c : {Case{0, "NNN"}, Case{1, "UUNNN"}, Case{2, "NNNNN"}}) {
        SCOPED_TRACE(c.modeu);
        r[28] = c.modeu;
        Ray t = beam();
        int err = -1;
        EXPECT_TRUE(draws::match([&] { reaction_target(1, d, t, 0.0, 0, 5, err); }, c.seq));
        EXPECT_EQ(err, 0);
    }
    // Uniform variation of 10 %: between 0.95 and 1.05 of the thickness.
    r[28] = 1;
    for (int k = 0; k < 200; ++k) {
        Ray t = beam();
        int err = -1;
        reaction_target(1, d, t, 0.0, 0, 5, err);
        const double loss = (500.0 - t[R_E]) * 2.0;   // mg/cm2 crossed
        ASSERT_GE(loss, 0.95 * THICK - 1e-6);
        ASSERT_LE(loss, 1.05 * THICK + 1e-6);
    }
    // The variation mode is examined only for thickness modes 11 to 16.
    r[6] = 5;
    r[28] = 5;
    Ray t = beam();
    int err = -1;
    reaction_target(1, d, t, 0.0, 0, 5, err);
    EXPECT_EQ(err, 0);
}

TEST_F(ReactionTarget, UnknownVariationModeStops)
{
    d[1][6] = 12;
    d[1][28] = 5;
    EXPECT_EXIT(
        {
            mt::stdout_to_stderr();
            Ray t = beam();
            int err = 0;
            reaction_target(1, d, t, 0.0, 0, 5, err);
        },
        testing::ExitedWithCode(256 - 82), "  siwedge : i_modeu =   5\n");
}

TEST_F(ReactionTarget, WindowKeepsTheWeight)
{
    d[1][21] = -2.0;
    d[1][22] = 1;
    d[1][24] = 20.0;
    d[1][25] = 40.0;
    d[1][4] = 52.0;
    d[1][5] = 24;
    d[1][15] = 6.0;
    Ray t = beam(5.0, 1.0, 1.0);
    int err = -1;
    std::string out = testutil::captured_stdout([&] { reaction_target(1, d, t, 0.0, 0, 1, err); });
    EXPECT_EQ(err, 0) << out;
    EXPECT_DOUBLE_EQ(t[R_W], 0.8 * 6.0);
    // Above the window: its own message.
    t = beam(10.0);
    d[1][15] = 1.0;
    out = testutil::captured_stdout([&] { reaction_target(1, d, t, 0.0, 0, 1, err); });
    EXPECT_EQ(err, 1);
    EXPECT_EQ(out, "Beam energy is higher than the reaction window (4.333333-2.166667).\n");
}

}  // namespace
