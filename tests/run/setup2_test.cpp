/*
 * Tests the second setup pass, siinit, which runs after siinit1 and walks the deck again. It sums
 * the running length, printed as "Total length is", and fills the per-point tables run.d_sleng and
 * run.i_ewumlad. It also sets up elements such as rigidity slits, matrices and matter layers, and
 * refuses bad values with an "<E>" line and opt.b_error set to 1. The passes helper runs both
 * passes as a driver would, sizing the point tables from the first pass's run.i_ewmax. Bad loop
 * nesting ends the process with an exit code, so those cases are death tests that send standard
 * output to standard error. The matter tests install generated matter records before each case.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <tuple>
#include <utility>

#include "matter/layer.h"
#include "matter/matter_fixture.h"
#include "run/element_list_fixture.h"
#include "run/setup1.h"
#include "run/setup2.h"
#include "core/elements.h"
#include "core/sizes.h"
#include "core/state.h"
#include "support/testutil.h"

namespace {

// Runs the second pass with standard output sent to standard error, so that
// a death test can match the refusal text.
void siinit_to_stderr()
{
    // EXPECT_EXIT matches text on standard error, so descriptor 1 is made to point at descriptor 2
    // before the pass prints.
    dup2(2, 1);
    siinit();
}

class Setup2Test : public ElementListTest {
protected:
    // Closes the deck, runs both passes as the driver does (the point tables
    // sized by the first) and returns what the second printed.
    std::string passes()
    {
        // Both passes stop at the end element, so it must close the deck.
        add(E_END);
        ::testing::internal::CaptureStdout();
        siinit1();
        std::string first = ::testing::internal::GetCapturedStdout();
        // The first pass must print nothing and accept the deck, otherwise any later verdict would
        // be about the wrong pass.
        EXPECT_EQ(first, "");
        EXPECT_EQ(opt.b_error, 0);
        // Points are numbered from 1, so the tables need i_ewmax + 1 entries, with entry 0 unused.
        run.d_sleng.assign(run.i_ewmax + 1, 0.0);
        run.i_ewumlad.assign(run.i_ewmax + 1, 0);
        ::testing::internal::CaptureStdout();
        siinit();
        return ::testing::internal::GetCapturedStdout();
    }

    // A 238U beam of 500 MeV/u.
    int beam() { return add(E_BEAM, {{1, 100}, {2, 500}, {4, 238.05}, {5, 92}}); }

    // The verdict of the passes on one case of a table: refused with exactly
    // the line `refusal`, or, when it is empty, accepted (printing exactly
    // `accepted` when that is given).
    static void expect_verdict(const std::string& out, const char* refusal, const char* accepted = nullptr)
    {
        // An empty refusal means the deck must be accepted, and the printed text is only checked
        // when accepted is given.
        if (refusal[0] == 0) {
            if (accepted != nullptr) {
                EXPECT_EQ(out, accepted);
            }
            EXPECT_EQ(opt.b_error, 0) << out;
        } else {
            EXPECT_EQ(out, refusal);
            EXPECT_EQ(opt.b_error, 1) << refusal;
        }
    }
};

TEST_F(Setup2Test, TotalLengthOfDriftsAndShifts)
{
    // Drift 100, the shift's slot 3 of 25.5 and drift 224.5 give 350 cm. The collimator adds
    // nothing.
    beam();
    add(E_DRIFT, {{1, 100}});
    add(E_SHIFT, {{1, 5}, {3, 25.5}});
    add(E_COLL, {{1, 1}, {4, 1}, {5, 1}});
    add(E_DRIFT, {{1, 224.5}});
    EXPECT_EQ(passes(), "Total length is        350.00 cm.\n");
    EXPECT_EQ(opt.b_error, 0);
    // The beam's energy, mass and charge come from its slots 2, 4 and 5.
    EXPECT_DOUBLE_EQ(run.d_ebeam, 500.0);
    EXPECT_DOUBLE_EQ(setup2_state.d_beam_mass, 238.05);
    EXPECT_DOUBLE_EQ(setup2_state.d_beam_z, 92.0);
}

TEST_F(Setup2Test, ExpectedValuePointsTakeTheRunningLength)
{
    beam();
    add(E_DRIFT, {{1, 5}});
    const int p1 = add(E_EXPECT, {{1, 1}});
    add(E_CHARGE, {{1, 2}, {2, 0}, {3, 50}, {4, 50}});
    // Point 1 lies at 5 cm. The loop point records its first pass at 5 + 10 = 15 and its last at 5
    // + 3·10 = 35, so it takes numbers 2 and 3. The shift's 1 cm brings the last point to 36.
    const int lp = add(E_LOOP, {{1, 3}});
    add(E_DRIFT, {{1, 10}});
    const int p2 = add(E_EXPECT, {{1, 2}, {2, 3}});
    const int el = add(E_ENDLOOP);
    add(E_SHIFT, {{3, 1}});
    const int p3 = add(E_EXPECT, {{1, 4}});
    EXPECT_EQ(passes(), "Total length is         36.00 cm.\n");
    ASSERT_EQ(run.i_ewmax, 4);
    EXPECT_EQ(run.d_data[p1][1], 1.0);
    EXPECT_EQ(run.d_data[p2][1], 2.0);
    EXPECT_EQ(run.d_data[p3][1], 4.0);
    // The end-of-loop element holds the index of its loop element in slot 1.
    EXPECT_EQ(run.d_data[el][1], lp);
    EXPECT_DOUBLE_EQ(run.d_sleng[1], 5.0);
    EXPECT_DOUBLE_EQ(run.d_sleng[2], 15.0);  // first pass of the loop
    EXPECT_DOUBLE_EQ(run.d_sleng[3], 35.0);  // last pass
    EXPECT_DOUBLE_EQ(run.d_sleng[4], 36.0);
    // run.i_ewumlad counts the charge-state cards before each point: none before point 1 and one
    // for every later point.
    EXPECT_EQ(run.i_ewumlad[1], 0);
    EXPECT_EQ(run.i_ewumlad[2], 1);
    EXPECT_EQ(run.i_ewumlad[3], 1);
    EXPECT_EQ(run.i_ewumlad[4], 1);
}

TEST_F(Setup2Test, LoopOfOnePassWalksItsBodyOnce)
{
    // Counts of 1, 0 and -2 all make a single pass. Its body's point still takes two slots, and
    // the second, for the last pass, stays 0.
    for (double count : {1.0, 0.0, -2.0}) {
        SetUp();
        add(E_LOOP, {{1, count}});
        add(E_DRIFT, {{1, 10}});
        add(E_EXPECT);
        add(E_ENDLOOP);
        EXPECT_EQ(passes(), "Total length is         10.00 cm.\n") << count;
        ASSERT_EQ(run.i_ewmax, 2);
        EXPECT_DOUBLE_EQ(run.d_sleng[1], 10.0);
        EXPECT_DOUBLE_EQ(run.d_sleng[2], 0.0);  // the last pass is the first
    }
}

TEST_F(Setup2Test, PrimaryBeamModeIsTakenOnTheFirstPass)
{
    // The primary-beam element's slot 2 becomes run.i_primmode.
    add(E_PRIMARY, {{1, 3}, {2, 1}});
    passes();
    EXPECT_EQ(run.i_primmode, 1);

    SetUp();
    // Inside a two-pass loop the mode is taken once, on the first pass, without an error.
    add(E_LOOP, {{1, 2}});
    add(E_PRIMARY, {{2, 1}});
    add(E_ENDLOOP);
    passes();
    EXPECT_EQ(opt.b_error, 0);
    EXPECT_EQ(run.i_primmode, 1);
}

TEST_F(Setup2Test, RigiditySlitGetsItsWindowAndRefusesChargeZero)
{
    const int s = add(E_BRSLIT, {{1, 238}, {2, 92}, {3, 500}, {4, 2}});
    passes();
    EXPECT_EQ(opt.b_error, 0);
    // The slit's reference momentum per charge is 238·sqrt(500·(500 + 1862.9881908))/92. Slot 4 =
    // 2 makes a window of ±2 percent, stored as 1.02p and 0.98p in slots 14 and 15.
    const double p = 238.0 * std::sqrt(500.0 * (500.0 + 1862.9881908)) / 92.0;
    EXPECT_DOUBLE_EQ(run.d_data[s][13], p);
    EXPECT_DOUBLE_EQ(run.d_data[s][14], 1.02 * p);
    EXPECT_DOUBLE_EQ(run.d_data[s][15], 0.98 * p);

    SetUp();
    // Charge 0 is refused, and the pass ends before the drift, so no length line is printed.
    add(E_BRSLIT, {{1, 238}, {2, 0}, {3, 500}, {4, 2}});
    add(E_DRIFT, {{1, 10}});
    EXPECT_EQ(passes(), "<E> br_slit: element 1: reference charge 0 gives no momentum per charge\n");
    EXPECT_EQ(opt.b_error, 1);
}

TEST_F(Setup2Test, RigiditySlitInsideALoopIsSetUpOnce)
{
    // Set up only on the first of the three passes, and the result is still in the record
    // afterwards.
    add(E_LOOP, {{1, 3}});
    const int s = add(E_BRSLIT, {{1, 238}, {2, 92}, {3, 500}, {4, 2}});
    add(E_ENDLOOP);
    passes();
    EXPECT_EQ(opt.b_error, 0);
    EXPECT_GT(run.d_data[s][13], 0.0);
}

TEST_F(Setup2Test, BeamNuclideChecks)
{
    struct Case {
        double a, z, electrons;
        const char* out;
    } const cases[] = {
        {238.05, 92, 0, ""},
        {238.05, 92, 91, ""},
        {238.05, 92, 92, "<E> beam: electrons(    92) equal Z_beam(    92): the ion has no charge (element 1)\n"},
        {10.3, 11, 0, "<E> beam: A_beam(    10) should be greater than Z_beam(    11)\n"},
        {238.05, 92, 93, "<E> beam: electrons(    93) outside 0 to Z_beam(    92) (element 1)\n"},
        {238.05, 92, -1, "<E> beam: electrons(    -1) outside 0 to Z_beam(    92) (element 1)\n"},
    };
    // The electrons in slot 6 must lie in 0 to Z − 1, and the mass, cut to 10 for 10.3, must
    // exceed the charge.
    for (const Case& c : cases) {
        SetUp();
        add(E_BEAM, {{1, 10}, {2, 300}, {4, c.a}, {5, c.z}, {6, c.electrons}});
        add(E_DRIFT, {{1, 1}});
        expect_verdict(passes(), c.out, "Total length is          1.00 cm.\n");
    }
    // a charge outside 1 to 120 is refused by the first pass already, and
    // by this one when it meets such a beam
    for (const auto& [a, z, out] : {std::tuple<double, double, const char*>{300.2, 121, "(   121)"},
                                    std::tuple<double, double, const char*>{4.2, 0, "(     0)"}}) {
        // siinit is called without siinit1 because the first pass would refuse these charges
        // before the second pass could print its own message.
        SetUp();
        add(E_BEAM, {{1, 10}, {2, 300}, {4, a}, {5, z}});
        add(E_END);
        ::testing::internal::CaptureStdout();
        siinit();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  std::string("<E> beam: Z_beam") + out + " outside 1 to 120 (element 1)\n");
        EXPECT_EQ(opt.b_error, 1);
    }
}

// A negative energy, or an energy spread that can never come down to the
// 450 GeV/u limit of the beam's draws, is refused; a spread that may reach
// below it is left to the draws.
TEST_F(Setup2Test, BeamEnergyOutsideItsRangeIsRefused)
{
    struct Case {
        double energy, mode_et, max_de;
        const char* out;
    } const cases[] = {
        {-100, 0, 0, "<E> beam: energy -100 MeV/u is negative (element 1)\n"},
        {500000, 0, 0, "<E> beam: the energy never falls to 450 GeV/u: at least 500000 MeV/u (element 1)\n"},
        {500000, 1, 5, "<E> beam: the energy never falls to 450 GeV/u: at least 475000 MeV/u (element 1)\n"},
        {460000, 1, 5, ""},
        {500000, 2, 1, ""},  // a Gaussian reaches any energy
    };
    for (const Case& c : cases) {
        SetUp();
        // Slot 20 is a percentage spread. With mode 1, 500000·0.95 = 475000 still lies above
        // 450000 and is refused, while 460000·0.95 = 437000 is accepted.
        add(E_BEAM, {{1, 10}, {2, c.energy}, {4, 238.05}, {5, 92}, {19, c.mode_et}, {20, c.max_de}});
        add(E_DRIFT, {{1, 1}});
        expect_verdict(passes(), c.out, "Total length is          1.00 cm.\n");
    }
}

TEST_F(Setup2Test, ShearedBeamWithoutSecondWidthIsRefused)
{
    // The deck gives the (x, a) pair mode 5 with a zero second half-width, which is refused before
    // any length is printed.
    add(E_BEAM, {{1, 10}, {2, 300}, {4, 238.05}, {5, 92}, {7, 5}, {8, 1}, {9, 0}, {13, 5}, {15, 1}});
    const std::string out = passes();
    EXPECT_EQ(out,
              "<E> beam: mode 5 of the (x, a) pair with a second half-width of 0 has no ellipse to shear "
              "(element 1)\n");
    EXPECT_EQ(opt.b_error, 1);

    // whole-beam mode 6 uses no pair mode
    SetUp();
    // With whole-beam mode 6 the same slot holds no pair mode, so the deck passes with zero
    // length.
    add(E_BEAM, {{1, 10}, {2, 300}, {4, 238.05}, {5, 92}, {7, 6}, {13, 5}, {19, 5}});
    EXPECT_EQ(passes(), "Total length is          0.00 cm.\n");
}

// A matrix file of a 2.5 m drift, written by mkmatrix.
std::string drift_map(const testutil::TempDir& dir)
{
    // Runs the mkmatrix tool in the temporary directory. A failing run is reported but the path is
    // still returned.
    const std::string file = dir.file("drift.gios");
    auto res = testutil::run_program({testutil::tool_bin("mkmatrix"), "gios", file, "drift", "2.5"},
                                     dir.path());
    EXPECT_EQ(res.status, 0) << res.out;
    return file;
}

TEST_F(Setup2Test, MatrixLengthsJoinTheRunningLength)
{
    testutil::TempDir dir;
    // Slot 1 = 1 of the matrix element refers to this c_mem entry.
    run.c_mem[1] = drift_map(dir);
    beam();
    add(E_DRIFT, {{1, 100}});
    const int m = add(E_MATRIX, {{1, 1}, {2, 238}, {3, 92}, {4, 500}, {5, 1}});
    // the reader names the file it reads
    EXPECT_EQ(passes(), "  File:" + run.c_mem[1] + "\nTotal length is        350.00 cm.\n");
    EXPECT_EQ(opt.b_error, 0);
    // Slot 7 holds the same momentum formula as the slit but without dividing by the charge.
    const double p = 238.0 * std::sqrt(500.0 * (500.0 + 1862.9881908));
    EXPECT_DOUBLE_EQ(run.d_data[m][7], p);
    EXPECT_GT(run.d_data[m][8], 0.0);
}

TEST_F(Setup2Test, MatrixInsideALoopAddsItsLengthOnEveryPass)
{
    testutil::TempDir dir;
    run.c_mem[1] = drift_map(dir);
    add(E_LOOP, {{1, 3}});
    add(E_MATRIX, {{1, 1}, {2, 238}, {3, 92}, {4, 500}, {5, 1}});
    add(E_EXPECT);
    add(E_ENDLOOP);
    // read once, on the first pass
    EXPECT_EQ(passes(), "  File:" + run.c_mem[1] + "\nTotal length is        750.00 cm.\n");
    EXPECT_DOUBLE_EQ(run.d_sleng[1], 250.0);
    EXPECT_DOUBLE_EQ(run.d_sleng[2], 750.0);
}

TEST_F(Setup2Test, MatrixReferenceMassBelowChargeEndsThePass)
{
    testutil::TempDir dir;
    run.c_mem[1] = drift_map(dir);
    // The file is read before the mass check, so its line comes first. Mass 50 below charge 92
    // ends the pass before the drift.
    add(E_MATRIX, {{1, 1}, {2, 50}, {3, 92}, {4, 500}, {5, 1}});
    add(E_DRIFT, {{1, 10}});
    EXPECT_EQ(passes(), "  File:" + run.c_mem[1] +
                            "\n<E> matrix: A_0(    50) should be greater than Z_0(    92)\n");
    EXPECT_EQ(opt.b_error, 1);
}

TEST_F(Setup2Test, NoEndElementUpTo1500)
{
    // No end element is found in any slot up to korvel_max_elements.
    for (int i = 1; i <= korvel_max_elements; ++i) run.i_data[i] = E_DRIFT;
    ::testing::internal::CaptureStdout();
    siinit();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "   siinit: no end find. b_error = 1 \n");
    EXPECT_EQ(opt.b_error, 1);
}

TEST_F(Setup2Test, FirstLoopPassCheck)
{
    // Worked cases: index 0 always answers 1. Index 2 answers 1 while the second counter still
    // equals loop 2's second field (2) and 0 once it has dropped to 1. Index 1 answers 1 because
    // the first counter matches loop 1's 4.
    const LoopRecord loops[2] = {{3, 4}, {7, 2}};
    const int fresh[2] = {4, 2};
    const int later[2] = {4, 1};
    EXPECT_EQ(siinit_chk_first_loop(0, fresh, loops), 1);
    EXPECT_EQ(siinit_chk_first_loop(2, fresh, loops), 1);
    EXPECT_EQ(siinit_chk_first_loop(2, later, loops), 0);
    EXPECT_EQ(siinit_chk_first_loop(1, later, loops), 1);
}

TEST_F(Setup2Test, DebugLines)
{
    // The index lines of this pass read "siinit :" with a space before the colon, unlike the first
    // pass's lines.
    opt.b_check = 1;
    add(E_DRIFT, {{1, 2}});
    add(E_END);
    ::testing::internal::CaptureStdout();
    siinit();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "   siinit: siinit wird abgearbeitet \n"
              "  siinit : i_element =     1\n"
              "  siinit : i_element =     2\n"
              "Total length is          2.00 cm.\n");
}

// Decks that the walk or the second pass would refuse are refused before
// anything is set up.
struct LoopRefusal {
    // Element kinds added in order, each with slot 1 = 3; the deck then gets an end element.
    std::vector<int> codes;  // loop body or element list
    int listmode;
    // Negative exit codes leave the process modulo 256, so the expected status is 256 + code, for
    // example 210 for -46.
    int exit_code;
    // Matched as a regular expression against standard error.
    const char* message;
};

// The name ends in DeathTest, so googletest runs these cases before the others.
class Setup2LoopDeathTest : public Setup2Test {};

TEST_F(Setup2LoopDeathTest, LoopsAndElementsThatCannotStandInThem)
{
    const LoopRefusal cases[] = {
        {{E_LOOP, E_LOOP, E_ENDLOOP, E_ENDLOOP}, 0, -46, "<E> simain: loop nest cannot be allowed yet"},
        {{E_DRIFT, E_ENDLOOP}, 0, -47, "<E> simain: LOOP statement incorrectly neste\n"},
        {{E_LOOP, E_ENDLOOP, E_ENDLOOP}, 0, -47, "<E> simain: LOOP statement incorrectly neste\n"},
        {{E_LOOP, E_BEAM, E_ENDLOOP}, 0, -22, "<E> beam keyword cannot be used inside of loop\n"},
        {{E_LOOP, E_SAVE, E_ENDLOOP}, 2, -27, "<E> save keyword cannot be used inside of loop\n"},
        {{E_LOOP, E_READ, E_ENDLOOP}, 0, -28, "<E> restore keyword cannot be used inside of loop\n"},
        {{E_LOOP, E_REACTION_TARGET, E_ENDLOOP}, 0, -30,
         "<E> reaction-target keyword cannot be used inside of loop\n"},
        {{E_LOOP, E_TARGET, E_ENDLOOP}, 0, -31, "<E> target keyword cannot be used inside of loop\n"},
        {{E_LOOP, E_CHARGE, E_ENDLOOP}, 0, -44,
         "<E> charge-states keyword cannot be used inside of loop\n"},
        {{E_LOOP, E_WEDGE, E_ENDLOOP}, 0, -66, "error: the wedge keyword cannot be used in loop\n"},
        {{E_LOOP, E_STOP, E_ENDLOOP}, 0, -66, "error: the stop keyword cannot be used in loop\n"},
    };
    for (const LoopRefusal& c : cases) {
        SetUp();
        opt.b_listmode = c.listmode;
        // Slot 1 = 3 makes each loop one of three passes, which the wedge and stop refusals need.
        for (int code : c.codes) add(code, {{1, 3}});
        add(E_END);
        EXPECT_EXIT(siinit_to_stderr(), ::testing::ExitedWithCode(256 + c.exit_code), c.message)
            << c.message;
    }
}

TEST_F(Setup2Test, ElementsAllowedInLoops)
{
    // a save in a text list mode, a wedge or stop in a loop of one pass, and
    // an unclosed loop are accepted by the check
    struct Case {
        std::vector<int> codes;
        double count;
        int listmode;
    } const cases[] = {
        {{E_LOOP, E_SAVE, E_ENDLOOP}, 3, 5},
        {{E_LOOP, E_SAVE, E_ENDLOOP}, 3, 6},
        {{E_LOOP, E_WEDGE, E_ENDLOOP}, 1, 0},
        {{E_LOOP, E_STOP, E_ENDLOOP}, 0, 0},
        {{E_LOOP, E_DRIFT, E_ENDLOOP, E_LOOP, E_DRIFT, E_ENDLOOP}, 2, 0},
        {{E_LOOP, E_DRIFT}, 4, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        opt.b_listmode = c.listmode;
        for (int code : c.codes) add(code, {{1, c.count}});
        add(E_END);
        // The check ends the process on a refusal, so returning here is the success.
        siinit_check_loops();  // returns: nothing refused
        SUCCEED();
    }
}

TEST_F(Setup2Test, TwoLoopsInARowAddTheirPasses)
{
    // 2·1 + 3·10 = 32 cm. The point in the second loop records 2 + 10 = 12 on its first pass and
    // 32 on its last.
    add(E_LOOP, {{1, 2}});
    add(E_DRIFT, {{1, 1}});
    add(E_ENDLOOP);
    add(E_LOOP, {{1, 3}});
    add(E_DRIFT, {{1, 10}});
    add(E_EXPECT);
    add(E_ENDLOOP);
    EXPECT_EQ(passes(), "Total length is         32.00 cm.\n");
    EXPECT_DOUBLE_EQ(run.d_sleng[1], 12.0);
    EXPECT_DOUBLE_EQ(run.d_sleng[2], 32.0);
}

// ---------------------------------------------------------------- matter elements

class Setup2MatterTest : public Setup2Test {
protected:
    mt::StateGuard guard;
    void SetUp() override
    {
        Setup2Test::SetUp();
        // The matter tables are cleared and refilled with generated records for charges 1 to 6, so
        // the carbon layers below find one.
        matter_reset();
        mt::install_all(6, [](int z) { return mt::linear_record(z, 2.0f * z, mt::carbon, 20.0); }, 10);
    }
};

TEST_F(Setup2MatterTest, MatterGasWedgeAndStopAreSetUp)
{
    // Slot 5 = 1000 divided by the density 2000 of slot 3 gives the 0.5 cm kept in slot 26. The
    // pass adds it to the 50 cm of gas, making 50.5.
    const int m = add(E_MATTER, {{1, 12.011}, {2, 6}, {3, 2000}, {4, 3}, {5, 1000}});
    const int g = add(E_GASDRIFT, {{1, 50}, {2, 12.011}, {3, 6}, {4, 2}});
    const int w = add(E_WEDGE, {{1, 12.011}, {2, 6}, {3, 2000}, {4, 800}, {7, 5}});
    const int st = add(E_STOP, {{1, 12.011}, {2, 6}});
    add(E_COOLER, {{1, 3}, {2, 400}, {3, 0.1}});
    // the matter's thickness (0.5 cm) and the gas length join the running length
    EXPECT_EQ(passes(), "output: 12.011000 12\nTotal length is         50.50 cm.\n");
    EXPECT_EQ(opt.b_error, 0);
    EXPECT_DOUBLE_EQ(run.d_data[m][26], 0.5);
    EXPECT_DOUBLE_EQ(run.d_data[m][25], 42700.0);
    EXPECT_DOUBLE_EQ(run.d_data[g][25], 42700.0);
    // The wedge copies its slot 4 value of 800 into slot 17.
    EXPECT_DOUBLE_EQ(run.d_data[w][17], 800.0);
    EXPECT_DOUBLE_EQ(run.d_data[st][1], 12.011);
}

TEST_F(Setup2MatterTest, MatterInsideALoopIsSetUpOnceAndAddsItsLengthEveryPass)
{
    // Each pass adds 0.5 + 10 = 10.5 cm, so the points get 10.5 and 31.5, while the setup itself
    // runs once.
    add(E_LOOP, {{1, 3}});
    const int m = add(E_MATTER, {{1, 12.011}, {2, 6}, {3, 2000}, {4, 3}, {5, 1000}});
    add(E_GASDRIFT, {{1, 10}, {2, 12.011}, {3, 6}, {4, 2}});
    add(E_EXPECT);
    add(E_ENDLOOP);
    EXPECT_EQ(passes(), "Total length is         31.50 cm.\n");
    EXPECT_DOUBLE_EQ(run.d_data[m][26], 0.5);
    EXPECT_DOUBLE_EQ(run.d_sleng[1], 10.5);
    EXPECT_DOUBLE_EQ(run.d_sleng[2], 31.5);
}

TEST_F(Setup2MatterTest, RefusedElementsEndThePass)
{
    struct Case {
        int code;
        std::initializer_list<std::pair<int, double>> slots;
        const char* out;
    } const cases[] = {
        {E_COOLER, {{1, 4}}, "<E> cooler (element 1): mode 4 must lie in 0 to 3\n"},
        {E_COOLER, {{1, -1}}, "<E> cooler (element 1): mode -1 must lie in 0 to 3\n"},
        {E_MATTER, {{1, 12.011}, {2, 6}, {3, 0}, {4, 3}, {5, 1}},
         "<E> matter (element 1): density 0 mg/cm3 must be above 0\n"},
        {E_MATTER, {{1, 12.011}, {2, 6}, {3, 2000}, {4, 3}, {5, 1}, {21, 1}},
         "<E> matter (element 1): charge-state mode 1 asks for charge changes, which this version "
         "cannot compute\n"},
        {E_GASDRIFT, {{1, 10}, {2, 5.2}, {3, 6}, {4, 2}},
         "<E> drift-in-gas: mass(     5) should be greater than charge(     6)\n"},
    };
    for (const Case& c : cases) {
        SetUp();
        // The drift after each refused element is never reached, so no length line appears.
        add(c.code, c.slots);
        add(E_DRIFT, {{1, 10}});
        EXPECT_EQ(passes(), c.out);
        EXPECT_EQ(opt.b_error, 1) << c.out;
    }
}

TEST_F(Setup2MatterTest, PlanarWedgeRefusedWhenAPrimaryBeamElementAfterItAsksForReactions)
{
    // reactions inside the wedge whose matter passages ask for charge changes
    // that the charge-exchange routines (not wired here) would compute
    LayerState keep = layer_state;
    layer_state = LayerState{};
    // Slot 23 = 1 asks the wedge for charge changes, and the primary-beam element after it asks
    // for reactions.
    add(E_WEDGE, {{1, 12.011}, {2, 6}, {3, 2000}, {4, 800}, {7, 5}, {23, 1}});
    add(E_PRIMARY, {{2, 1}});
    EXPECT_EQ(passes(),
              "<E> wedge (element 1): charge-state mode 1 asks for charge changes, which this "
              "version cannot compute\n");
    EXPECT_EQ(opt.b_error, 1);
    layer_state = keep;
}

}  // namespace

// Values that would turn into infinities or NaN in the listing, the table or
// the HBOOK file are refused with the element and the value; values up to
// the bounds pass.
TEST_F(Setup2Test, ValuesBeyondTheirBoundsAreRefused)
{
    struct Case {
        int code;
        std::initializer_list<std::pair<int, double>> slots;
        const char* out;  // empty: accepted
    } const cases[] = {
        {E_DRIFT, {{1, 1e308}}, "<E> drift (element 2): length 1e+308 cm outside -1e+09 to 1e+09\n"},
        {E_DRIFT, {{1, -2e9}}, "<E> drift (element 2): length -2e+09 cm outside -1e+09 to 1e+09\n"},
        {E_DRIFT, {{1, 1e9}}, ""},
        {E_SHIFT, {{4, 1e300}}, "<E> shift (element 2): a shift 1e+300 mrad outside -1e+09 to 1e+09\n"},
        {E_GASDRIFT, {{1, 10}, {4, -1}},
         "<E> drift-in-gas (element 2): areal density -1 mg/cm2 outside 0 to 1e+12\n"},
        {E_MATRIX, {{2, 238}, {3, 92}, {4, -1}},
         "<E> matrix (element 2): reference energy -1 MeV/u outside 0 to 450000\n"},
        {E_MATRIX, {{2, 1e308}, {3, 92}, {4, 500}},
         "<E> matrix (element 2): reference mass 1e+308 u outside 0 to 400\n"},
        {E_BRSLIT, {{1, 238}, {2, 92}, {3, 1e308}},
         "<E> br_slit (element 2): reference energy 1e+308 MeV/u outside 0 to 450000\n"},
        {E_COOLER, {{2, -5}}, "<E> cooler (element 2): energy -5 MeV/u outside 0 to 450000\n"},
        {E_DECAY, {{1, 1e308}}, "<E> decay (element 2): length 1e+308 cm outside -1e+09 to 1e+09\n"},
        {E_DECAY, {{1, 10}, {6, 1e308}}, "<E> decay (element 2): Q value 1e+308 MeV outside -1e+09 to 1e+09\n"},
        // factors and relative spreads that would scale a ray's values into infinities
        {E_GASDRIFT, {{1, 10}, {5, 1e308}},
         "<E> drift-in-gas (element 2): angular straggling factor 1e+308 outside -1e+09 to 1e+09\n"},
        {E_RAND, {{5, 1e308}}, "<E> rand (element 2): width of the energy 1e+308 MeV/u outside -1e+09 to 1e+09\n"},
        {E_RAND, {{1, -1e9}, {7, 1e9}}, ""},
        {E_MATTER, {{16, -2e9}}, "<E> matter (element 2): energy straggling factor -2e+09 outside -1e+09 to 1e+09\n"},
        {E_MATTER, {{19, 1e300}}, "<E> matter (element 2): relative spread of g2 1e+300 outside -1e+09 to 1e+09\n"},
        {E_WEDGE, {{14, 1e10}}, "<E> wedge (element 2): relative spread of T0 1e+10 outside -1e+09 to 1e+09\n"},
        {E_REACTION_TARGET, {{4, 43.97}, {5, 16}, {30, -1e308}},
         "<E> reaction-target (element 2): relative spread of the thickness slope -1e+308 outside -1e+09 to "
         "1e+09\n"},
    };
    for (const Case& c : cases) {
        SetUp();
        // The beam comes first, so each tested element is element 2 in its message. Lengths are
        // bounded by ±1e9, with 1e9 itself accepted. Energies lie in 0 to 450000 and masses in 0
        // to 400.
        beam();
        add(c.code, c.slots);
        expect_verdict(passes(), c.out);
    }
}

TEST_F(Setup2Test, BeamValuesBeyondTheirBoundsAreRefused)
{
    struct Case {
        std::initializer_list<std::pair<int, double>> slots;
        const char* out;  // empty: accepted
    } const cases[] = {
        {{{8, 1e308}}, "<E> beam (element 1): half-width of x 1e+308 cm outside -1e+09 to 1e+09\n"},
        {{{18, -1e10}}, "<E> beam (element 1): centre of b -1e+10 mrad outside -1e+09 to 1e+09\n"},
        {{{3, 1e308}}, "<E> beam (element 1): time 1e+308 us outside -1e+15 to 1e+15\n"},
        // a reference time of months
        {{{3, 5e9}}, ""},
        {{{3, -1e15}}, ""},
        // energy spreads that can never draw 0 MeV/u or more (no rigidity)
        {{{19, 0}, {20, -150}}, "<E> beam: the energy never rises to 0 MeV/u: at most -250 MeV/u (element 1)\n"},
        {{{19, 1}, {20, 10}, {23, -150}},
         "<E> beam: the energy never rises to 0 MeV/u: at most -200 MeV/u (element 1)\n"},
        {{{19, 4}, {20, 10}, {21, 1}, {23, -150}},
         "<E> beam: the energy never rises to 0 MeV/u: at most -200 MeV/u (element 1)\n"},
        {{{7, 6}, {20, 10}, {23, -150}},
         "<E> beam: the energy never rises to 0 MeV/u: at most -200 MeV/u (element 1)\n"},
        {{{7, 9}, {20, 0}, {23, -120}},
         "<E> beam: the energy never rises to 0 MeV/u: at most -100 MeV/u (element 1)\n"},
        {{{19, 2}, {20, 0}, {23, -120}},
         "<E> beam: the energy never rises to 0 MeV/u: at most -100 MeV/u (element 1)\n"},
        // spreads that reach below 0 MeV/u only in part: such draws are
        // drawn again while the rays are tracked
        {{{19, 1}, {20, 65535}}, ""},
        {{{19, 2}, {20, 20}}, ""},
        {{{19, 2}, {20, 15}}, ""},
        {{{7, 9}, {20, 20}}, ""},
        {{{19, 1}, {20, 100}}, ""},
        {{{19, 1}, {20, 10}, {23, -110}}, ""},
        {{{19, 0}, {20, -100}}, ""},
        {{{19, 5}, {20, 50}, {21, 1}, {22, 45}}, ""},
        {{{19, 5}, {20, 90}, {21, 1}, {22, 45}}, ""},
        // a Gaussian or a sheared ellipse is left to the draws, wherever its centre
        {{{19, 2}, {20, 1}, {23, -150}}, ""},
        {{{19, 5}, {20, 1}, {21, 1}, {23, -150}}, ""},
    };
    for (const Case& c : cases) {
        SetUp();
        // The standard 500 MeV/u beam is added and then the case's slots are written over its
        // record.
        add(E_BEAM, {{1, 10}, {2, 500}, {4, 238.05}, {5, 92}});
        for (const auto& [k, v] : c.slots) run.d_data[1][k] = v;
        // The time in slot 3 is bounded by ±1e15, so 5e9 and -1e15 pass. Energy-spread cases are
        // refused only when no draw can reach 0 MeV/u.
        expect_verdict(passes(), c.out);
    }
}
