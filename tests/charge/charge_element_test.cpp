#include <gtest/gtest.h>

#include <string>

#include "charge/charge_element.h"
#include "charge/equilibrium.h"
#include "charge_fixture.h"

namespace {

class ChargeElement : public ::testing::Test {
protected:
    ct::StateGuard guard;
    ElementData d = ElementData(4, ElementRecord{});
    Ray ray{};
    int chpos = 1;
    int error = -7;

    void SetUp() override
    {
        ray.fill(-1000.0);
        ray[R_E] = 500.0;
        ray[R_Z] = 92.0;
        ray[R_EL] = 5.0;
        random_state = RandomState();
    }
    // A list card: count, first electron number, fractions as parts of 1.
    void card(int i, int count, double first, std::initializer_list<double> fractions)
    {
        d[i].fill(0.0);
        d[i][1] = count;
        d[i][2] = first;
        int k = 3;
        for (double f : fractions) d[i][k++] = f;
    }
    int call(int i, int radix)
    {
        return charge(i, d, ray, 0, radix, chpos, error);
    }
};

TEST_F(ChargeElement, DrawPicksTheStateOfTheRunningSum)
{
    const struct { double lo, hi; int electrons; int chpos; } cases[] = {
        {0.05, 0.15, 2, 3}, {0.45, 0.55, 3, 4}, {0.85, 0.95, 4, 5}, {0.0, 0.2, 2, 3}, {0.7, 1.0, 4, 5}};
    card(1, 3, 2, {0.2, 0.5, 0.3});
    for (const auto& c : cases) {
        ct::seed_for_uniform(c.lo, c.hi);
        const RandomState before = random_state;
        chpos = 1;
        EXPECT_EQ(call(1, 5), 0);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(ray[R_EL], c.electrons) << c.lo;
        EXPECT_EQ(chpos, c.chpos);
        EXPECT_TRUE(ct::stream_advanced_by(before, 1, 0));
    }
}

TEST_F(ChargeElement, DrawBeyondTheFractionsLosesTheRay)
{
    card(1, 3, 2, {0.2, 0.5, 0.2});  // 90 %
    ct::seed_for_uniform(0.92, 1.0);
    chpos = 3;
    EXPECT_EQ(call(1, 5), 0);
    EXPECT_EQ(error, 1);
    EXPECT_EQ(ray[R_EL], 0.0);
    EXPECT_EQ(chpos, (3 - 1) * 5 + 0 + 1);  // the pattern moves on for a lost ray too

    // About one ray in ten is lost.
    random_state = RandomState();
    int lost = 0;
    for (int k = 0; k < 4000; ++k) {
        chpos = 1;
        call(1, 5);
        lost += error;
    }
    EXPECT_NEAR(lost / 4000.0, 0.1, 0.015);
}

TEST_F(ChargeElement, CardsWithoutADrawLeaveTheIonBare)
{
    const struct { int count; double first; double energy; } cases[] = {
        {1, 3, 500},     // one state: bare whatever its electron number
        {0, 3, 500},     //
        {3, -1, 500},    // negative first electron number
        {-1, 6, 30.0},   // equilibrium card at 30 MeV/u
        {-1, 6, 12.0}};
    for (const auto& c : cases) {
        card(1, c.count, c.first, {0.5, 0.5, 0.0});
        ray[R_E] = c.energy;
        ray[R_EL] = 7.0;
        chpos = 2;
        const RandomState before = random_state;
        EXPECT_EQ(call(1, 4), 0);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(ray[R_EL], 0.0) << c.count;
        EXPECT_EQ(chpos, (2 - 1) * 4 + 0 + 1);
        EXPECT_TRUE(ct::stream_advanced_by(before, 0, 0)) << c.count;
    }
}

TEST_F(ChargeElement, TwoElementsBuildThePatternIndex)
{
    card(1, 2, 1, {1.0, 0.0});
    card(2, 2, 2, {1.0, 0.0});
    ASSERT_EQ(call(1, 4), 0);
    ASSERT_EQ(call(2, 4), 0);
    EXPECT_EQ(ray[R_EL], 2.0);
    EXPECT_EQ(chpos, (1 * 4 + 2) + 1);
}

TEST_F(ChargeElement, EquilibriumCardDrawsFromTheDistribution)
{
    card(1, -1, 6, {});
    ray[R_E] = 100.0;
    double f[29];
    csd_equilib(92, 6, 28, f, 100.0);
    for (int seed : {1, 77, 4895785, 123457}) {
        random_state = RandomState();
        random_state.iseed = seed;
        const int expected = ct::peek_electrons(f);
        const RandomState before = random_state;
        chpos = 1;
        ASSERT_EQ(call(1, 28), 0);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(ray[R_EL], expected) << seed;
        EXPECT_EQ(chpos, expected + 1);
        EXPECT_TRUE(ct::stream_advanced_by(before, 1, 0));
    }
    // Never more than 27 electrons, whatever the draw.
    random_state = RandomState();
    for (int k = 0; k < 300; ++k) {
        call(1, 28);
        if (error == 0) {
            EXPECT_LE(ray[R_EL], 27.0);
        }
    }
}

TEST_F(ChargeElement, EquilibriumCardTakesTheStripperChargeAsGiven)
{
    // A stripper charge of -6.7 or 6.9 is carbon.
    double electrons[3];
    int k = 0;
    for (double zt : {6.0, -6.7, 6.9}) {
        card(1, -1, zt, {});
        ray[R_E] = 100.0;
        random_state = RandomState();
        call(1, 28);
        electrons[k++] = ray[R_EL];
    }
    EXPECT_EQ(electrons[0], electrons[1]);
    EXPECT_EQ(electrons[0], electrons[2]);
}

TEST_F(ChargeElement, RefusesImpossibleIons)
{
    card(1, 3, 8, {0.0, 0.0, 1.0});  // always 10 electrons
    ray[R_Z] = 9.0;
    std::string out = testutil::captured_stdout([&] { EXPECT_EQ(call(1, 11), -44); });
    EXPECT_EQ(out, "<E> charge_states: element 1: 10 electrons for an ion of nuclear charge 9\n");
    ray[R_Z] = 10.0;
    EXPECT_EQ(call(1, 11), 0);
    EXPECT_EQ(ray[R_EL], 10.0);

    card(2, -1, 6, {});
    ray[R_E] = 100.0;
    for (double z : {0.0, 121.0}) {
        ray[R_Z] = z;
        out = testutil::captured_stdout([&] { EXPECT_EQ(call(2, 28), -44); });
        EXPECT_NE(out.find("element 2: nuclear charge"), std::string::npos) << out;
    }
}

TEST_F(ChargeElement, SetUpCheckAgainstOneNuclide)
{
    card(1, 3, 8, {0.2, 0.3, 0.5});  // up to 10 electrons
    EXPECT_TRUE(charge_check(1, d[1], 2, 10));
    std::string out = testutil::captured_stdout([&] { EXPECT_FALSE(charge_check(1, d[1], 2, 9)); });
    EXPECT_EQ(out, "<E> charge_states: element 1: states up to 10 electrons for fragment 2 (Z=9)\n");
    out = testutil::captured_stdout([&] { EXPECT_FALSE(charge_check(1, d[1], 0, 9)); });
    EXPECT_EQ(out, "<E> charge_states: element 1: states up to 10 electrons for the beam (Z=9)\n");
    card(2, -1, 79, {});
    EXPECT_TRUE(charge_check(2, d[2], 1, 3));
    card(3, 1, 50, {1.0});
    EXPECT_TRUE(charge_check(3, d[3], 1, 3));  // a single state leaves the ion bare
}

// Only a state with a fraction above 0 can be drawn (every draw lies above
// 0), so only those must fit the ion: a list may run on past the ion's
// nuclear charge with fractions of 0.
TEST_F(ChargeElement, SetUpCheckLooksOnlyAtStatesThatCanBeDrawn)
{
    const struct {
        int count;
        double first;
        std::initializer_list<double> fractions;
        int last;  // electrons of the last state that can be drawn; -1: refused at none
    } cases[] = {
        {5, 0, {1.0, 0.0, 0.0, 0.0, 0.0}, -1},
        {5, 0, {0.5, 0.0, 0.0, 0.5, 0.0}, -1},  // 3 electrons: a neutral lithium atom
        {5, 0, {0.5, 0.0, 0.0, 0.0, 0.5}, 4},
        {5, 0, {0.0, 0.0, 0.0, 0.0, 1e-9}, 4},
        {5, 0, {0.0, 0.0, 0.0, 0.0, 0.0}, -1},   // no state can be drawn: every ray is lost
        {3, 2, {0.5, 0.5, -0.2}, -1},            // a negative fraction is never drawn either
        {3, 4, {0.0, 1.0, 0.0}, 5},
    };
    for (const auto& c : cases) {
        card(1, c.count, c.first, c.fractions);
        bool usable = true;
        const std::string out = testutil::captured_stdout([&] { usable = charge_check(1, d[1], 1, 3); });
        EXPECT_EQ(usable, c.last < 0) << c.first << " " << c.last;
        if (c.last < 0)
            EXPECT_EQ(out, "");
        else
            EXPECT_EQ(out, "<E> charge_states: element 1: states up to " + std::to_string(c.last) +
                               " electrons for fragment 1 (Z=3)\n");
    }
}

// A 7Li fragment behind a target meets a list of five states of which only
// the bare one has a fraction: the run goes through.
TEST(ChargeStatesRun, StatesWithoutFractionBeyondTheFragmentChargeAreAccepted)
{
    testutil::TempDir dir;
    const testutil::RunResult g =
        testutil::run_program({testutil::tool_bin("mksplines"), "--out", dir.file("splines"), "Be"}, dir.path());
    ASSERT_EQ(g.status, 0) << g.out;
    auto deck = [](const char* card) {
        return std::string("t\ndreva_splines_ascii\nbeam\n20\n500 0 48 20 0\n2\n0.1 1 0 0 0\n2\n0.1 1 0 0 0\n"
                           "0\n0 0 0 0 0\ntarget\n9 4 1848 0 0 0\n7 3\n5 1000 0 0 0\n1 1 0 1 0 0\n"
                           "charge_states\n") +
               card + "\nexpected_values behind\nend\n";
    };
    testutil::RunResult r = testutil::run_deck(dir, deck("5 0\n100 0 0 0 0"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("<E>"), std::string::npos) << r.out;
    r = testutil::run_deck(dir, deck("5 0\n90 0 0 0 10"));
    EXPECT_EQ(r.status, 256 - 15) << r.out;
    EXPECT_NE(r.out.find("<E> charge_states: element 3: states up to 4 electrons for fragment 1 (Z=3)\n"),
              std::string::npos)
        << r.out;
}

TEST(ChargeCheckReaching, EachElementSeesTheIonsThatReachIt)
{
    // 48Ca beam (entry 0), fragments 44S (entry 1) and 40Ar (entry 2);
    // element list: charge card, target, charge card, reaction target
    // (entry 2 becomes Z 12), charge card, end.
    const std::vector<int> z_all = {20, 16, 18};
    auto line = [](int before, int behind, int after_rt) {
        std::vector<int> i_data = {0, E_CHARGE, E_TARGET, E_CHARGE, E_REACTION_TARGET, E_CHARGE, E_END};
        ElementData d(7, ElementRecord{});
        auto set_card = [&d](int i, int electrons) {
            d[i][1] = 2;  // states electrons - 1 and electrons
            d[i][2] = electrons - 1;
            d[i][3] = 0.5;
            d[i][4] = 0.5;
        };
        set_card(1, before);
        set_card(3, behind);
        set_card(5, after_rt);
        d[4][4] = 24;  // product A
        d[4][5] = 12;  // product Z
        d[4][23] = 2;  // of entry 2
        for (int c = 0; c < 10; ++c) d[4][3 * c + 33] = -1;
        return std::pair{i_data, d};
    };
    const struct {
        int before, behind, after_rt, first;
        bool usable;
        const char* message;
    } cases[] = {
        {20, 16, 12, 1, true, ""},
        // the beam is not tracked behind the target: 17 electrons do not fit 44S
        {20, 17, 12, 1, false, "element 3: states up to 17 electrons for fragment 1 (Z=16)"},
        // in front of the target every entry is still the beam
        {21, 16, 12, 1, false, "element 1: states up to 21 electrons for fragment 1 (Z=20)"},
        // the beam tracked too: it crosses the target as itself
        {20, 16, 12, 0, true, ""},
        {20, 17, 16, 0, false, "element 3: states up to 17 electrons for fragment 1 (Z=16)"},
        // behind the reaction target entry 2 is magnesium
        {20, 16, 13, 1, false, "element 5: states up to 13 electrons for fragment 2 (Z=12)"},
    };
    for (const auto& c : cases) {
        auto [i_data, d] = line(c.before, c.behind, c.after_rt);
        bool usable = true;
        const std::string out =
            testutil::captured_stdout([&] { usable = charge_check_reaching(i_data, d, z_all, c.first, 2); });
        EXPECT_EQ(usable, c.usable) << c.message;
        if (c.usable) {
            EXPECT_EQ(out, "");
        } else {
            EXPECT_NE(out.find(c.message), std::string::npos) << out;
        }
    }
}

TEST_F(ChargeElement, DebugTrace)
{
    opt.b_check = 1;
    card(1, 3, 2, {0.2, 0.5, 0.3});
    ct::seed_for_uniform(0.45, 0.55);
    const std::string out = testutil::captured_stdout([&] { call(1, 5); });
    EXPECT_EQ(out.rfind("charge -----------------\ndata[0}=0.000000\tdata[1}=3.000000\tdata[2}=2.000000\t", 0), 0u)
        << out;
    EXPECT_NE(out.find("data[49}=0.000000\t3 3\n"), std::string::npos) << out;
}

}  // namespace
