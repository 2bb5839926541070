/*
 * Tests the first setup pass, siinit1, which walks the element list up to its end element and
 * derives run-wide values into run and opt. These include ray counts, masses, histogram ids,
 * save-point numbers and charge-state sizes. Each test builds a deck with the fixture's add, which
 * returns the new element's index, and then calls pass, which closes the deck and returns what the
 * pass printed. A refusal shows as opt.b_error set to 1 plus a message on standard output. Cases
 * inside a loop call SetUp again so each builds its own deck. The helpers siinit1_histogram_title,
 * siinit1_needed_radix and siinit1_pattern_count are also called directly.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <vector>
#include <string>
#include <utility>

#include "reactions/mass.h"
#include "results/histograms.h"
#include "run/element_list_fixture.h"
#include "run/setup1.h"
#include "core/elements.h"
#include "core/sizes.h"
#include "core/state.h"
#include "support/testutil.h"

namespace {

// Fixture whose pass helper runs siinit1 on the deck built so far and hands back its printed
// output for exact comparison.
class Setup1Test : public ElementListTest {
protected:
    // Appends the end element and runs the pass, returning its output.
    std::string pass()
    {
        // siinit1 scans for the end element; without it the pass prints "no end find" and sets
        // b_error, as NoEndElementUpTo1500 shows.
        add(E_END);
        ::testing::internal::CaptureStdout();
        siinit1();
        return ::testing::internal::GetCapturedStdout();
    }
};

// A deck holding only the end element leaves every preset untouched: 10000000 rays, charge radix 1
// and all counts 0.
TEST_F(Setup1Test, EmptyDeckKeepsThePresets)
{
    EXPECT_EQ(pass(), "");
    EXPECT_EQ(opt.b_error, 0);
    EXPECT_EQ(run.l_beam, 10000000);
    EXPECT_EQ(run.i_zb, 0);
    EXPECT_EQ(run.i_zf0, 0);
    EXPECT_EQ(run.i_chargemax, 1);
    EXPECT_EQ(run.i_umladmax, 0);
    EXPECT_EQ(run.i_ewmax, 0);
    EXPECT_EQ(run.i_collimator_max, 0);
}

// The last BEAM or READ element decides run.l_beam, and a fractional count is cut toward zero:
// 777.9 gives 777. With the order reversed, the beam's 5000 wins.
TEST_F(Setup1Test, RayCountComesFromTheLastBeamOrReadElement)
{
    add(E_BEAM, {{1, 5000}, {4, 238.05}, {5, 92}});
    add(E_READ, {{1, 777.9}});
    pass();
    EXPECT_EQ(run.l_beam, 777);

    SetUp();
    add(E_READ, {{1, 777}});
    add(E_BEAM, {{1, 5000}, {4, 238.05}, {5, 92}});
    pass();
    EXPECT_EQ(run.l_beam, 5000);
}

// The cases bracket the tolerance. 238 and values 4e-7 from it are taken as mass numbers and
// replaced by simass(Z, A, 1), while 238.05 and 237.9999 stay as given. Target and reaction-target
// masses are the beam's minus 100 and 200, so the converted cases look up A 138 with Z 50 and A 38
// with Z 17.
TEST_F(Setup1Test, MassNumbersBecomeMassesAndMassesStay)
{
    struct Case {
        double given;
        bool converted;
    } const cases[] = {{238.0, true}, {238.0000004, true}, {237.9999996, true}, {238.05, false},
                       {237.9999, false}};
    for (const Case& c : cases) {
        SetUp();
        const int b = add(E_BEAM, {{1, 10}, {4, c.given}, {5, 92}});
        const int t = add(E_TARGET, {{1, 9}, {2, 4}, {4, c.given - 100}, {5, 50}});
        const int rt = add(E_REACTION_TARGET, {{4, c.given - 200}, {5, 17}});
        pass();
        const double beam = c.converted ? simass(92, 238, 1) : c.given;
        const double frag = c.converted ? simass(50, 138, 1) : c.given - 100;
        const double prod = c.converted ? simass(17, 38, 1) : c.given - 200;
        EXPECT_DOUBLE_EQ(run.d_data[b][4], beam) << c.given;
        // run.d_ab mirrors the beam's slot 4 and run.d_af0 the target's, after any conversion.
        EXPECT_DOUBLE_EQ(run.d_ab, beam) << c.given;
        EXPECT_DOUBLE_EQ(run.d_data[t][4], frag) << c.given;
        EXPECT_DOUBLE_EQ(run.d_af0, frag) << c.given;
        EXPECT_DOUBLE_EQ(run.d_data[rt][4], prod) << c.given;
        // the target's own mass is the second pass's
        EXPECT_EQ(run.d_data[t][1], 9.0);
    }
    // The beam's and the target's charges are kept as run.i_zb and run.i_zf0.
    EXPECT_EQ(run.i_zb, 92);
    EXPECT_EQ(run.i_zf0, 50);
}

TEST_F(Setup1Test, ReactionKindIsRoundedHalfAwayFromZero)
{
    // Slot 21 of the target is rounded half away from zero: -1.5 gives -2, 2.5 gives 3, and -2.6
    // gives -3.
    const std::pair<double, int> cases[] = {{-1.5, -2}, {2.5, 3}, {0.3, 0}, {-0.4, 0}, {-2.6, -3}};
    for (const auto& [kind, expected] : cases) {
        SetUp();
        add(E_TARGET, {{4, 100}, {5, 40}, {21, kind}});
        pass();
        EXPECT_EQ(run.i_spalt, expected) << kind;
    }
}

TEST_F(Setup1Test, SingleElementValuesAndCounts)
{
    // Collimator slots 10 rise 1, 2, 3, and run.i_collimator_max ends at 3. The first fragment
    // list sets run.i_turnm from its slot 2 (3).
    add(E_COLL, {{10, 1}});
    add(E_FRAGMENTS, {{1, 1}, {2, 3}});
    add(E_FRAGMENTS, {{1, 2}, {2, 7}});  // a list of mode 2 leaves the rings
    add(E_COLL, {{10, 2}});
    // The primary-beam element gives its slot 1 as run.i_primcharge and its slot 2 as
    // run.i_primturn.
    add(E_PRIMARY, {{1, 17}, {2, 1}});
    add(E_COLL, {{10, 3}});
    pass();
    EXPECT_EQ(run.i_collimator_max, 3);
    EXPECT_EQ(run.i_turnm, 3);
    EXPECT_EQ(run.i_primturn, 1);
    EXPECT_EQ(run.i_primcharge, 17);
}

TEST_F(Setup1Test, SavePointsAreNumberedInDeckOrderEvenInsideLoops)
{
    // The ntuple counter starts from the caller's value, here 0, and ends at the number of save
    // points.
    opt.ntuple_num = 0;
    add(E_BEAM, {{1, 10}, {4, 238.05}, {5, 92}});
    const int s1 = add(E_SAVE);
    add(E_LOOP, {{1, 3}});
    // A save point inside a three-pass loop still takes a single number, so the three saves are
    // numbered 1, 2, 3 in deck order.
    const int s2 = add(E_SAVE);
    add(E_ENDLOOP);
    const int s3 = add(E_SAVE);
    pass();
    EXPECT_EQ(run.d_data[s1][1], 1.0);
    EXPECT_EQ(run.d_data[s2][1], 2.0);
    EXPECT_EQ(run.d_data[s3][1], 3.0);
    EXPECT_EQ(opt.ntuple_num, 3);
}

// A point inside a loop takes two slots, one for the first pass and one for the last. Here that is
// 1 + 2·2 + 1 = 6.
TEST_F(Setup1Test, ExpectedValueSlotsCountTwiceInsideALoop)
{
    add(E_EXPECT);
    add(E_LOOP, {{1, 3}});
    add(E_EXPECT);
    add(E_EXPECT);
    add(E_ENDLOOP);
    add(E_EXPECT);
    pass();
    EXPECT_EQ(run.i_ewmax, 6);
}

TEST_F(Setup1Test, HistogramIdsAndTitles)
{
    // Histogram ids are 100 plus a running counter that starts from opt.hbook_histogram_num, so
    // these four get 101 to 104.
    opt.hbook_histogram_num = 0;
    const int h1 = add(E_HBOOK, {{1, 1}, {2, 5}, {3, 100}, {4, 0}, {5, 1000}, {6, 7}});
    const int h2 = add(E_HBOOK, {{1, 2}, {2, 1}, {3, 50}, {4, -1}, {5, 1}, {6, 2}, {7, 40}});
    const int h3 = add(E_HBOOK, {{1, 1}, {2, 15}});
    const int h4 = add(E_HBOOK, {{1, 2}, {2, 0}, {6, 14}});
    pass();
    EXPECT_EQ(opt.hbook_histogram_num, 4);
    EXPECT_EQ(run.d_data[h1][10], 101.0);
    EXPECT_EQ(run.d_data[h2][10], 102.0);
    EXPECT_EQ(run.d_data[h3][10], 103.0);
    EXPECT_EQ(run.d_data[h4][10], 104.0);
    // A title is the counter, a colon and the names of slot 2 or, for mode 2, of slots 2 and 6
    // joined by "*". A value with no name, such as 15, 0, -3 or the non-whole 14.5, is printed as
    // its whole part.
    EXPECT_EQ(siinit1_histogram_title(1, run.d_data[h1]), "1:energy");
    EXPECT_EQ(siinit1_histogram_title(2, run.d_data[h2]), "2:X*A");
    EXPECT_EQ(siinit1_histogram_title(3, run.d_data[h3]), "3:15");
    EXPECT_EQ(siinit1_histogram_title(4, run.d_data[h4]), "4:0*brho");
    ElementRecord r{};
    r[1] = 2;
    r[2] = 9;
    r[6] = 12;
    EXPECT_EQ(siinit1_histogram_title(20, r), "20:electrons*tof");
    r[2] = -3;
    r[6] = 14.5;
    EXPECT_EQ(siinit1_histogram_title(5, r), "5:-3*14");
}

// Needs an open HBOOK file and list mode 4. The dump made by the hbkdump tool must show both
// histograms (101, 102), both ntuples (1, 2) with their "Save n" titles, and the histogram titles.
TEST_F(Setup1Test, HistogramsAndRowWiseNtuplesAreBookedInTheFile)
{
    testutil::TempDir dir;
    const std::string base = dir.file("run");
    ASSERT_EQ(open_root(base), 0);
    opt.b_listmode = 4;
    add(E_BEAM, {{1, 10}, {4, 238.05}, {5, 92}});
    add(E_SAVE);
    add(E_HBOOK, {{1, 1}, {2, 5}, {3, 100}, {4, 0}, {5, 1000}});
    add(E_SAVE);
    add(E_HBOOK, {{1, 2}, {2, 1}, {3, 20}, {4, -1}, {5, 1}, {6, 2}, {7, 40}, {8, -2}, {9, 2}});
    EXPECT_EQ(pass(), "");
    EXPECT_EQ(close_root(), 0);
    auto dump = testutil::run_program({testutil::tool_bin("hbkdump"), base + ".hbk"}, dir.path());
    ASSERT_EQ(dump.status, 0) << dump.out;
    for (const char* title : {"id=       101", "id=       102", "id=         1", "id=         2",
                              "title=1:energy", "title=2:X*A", "Save 1", "Save 2"})
        EXPECT_NE(dump.out.find(title), std::string::npos) << title << "\n" << dump.out;
}

TEST_F(Setup1Test, BookingWithoutAFileOnlyWarns)
{
    // Without an open file, each booking prints one warning and still takes its id, and b_error
    // stays 0.
    const int h = add(E_HBOOK, {{1, 1}, {2, 5}, {3, 100}, {4, 0}, {5, 1000}});
    const int h2 = add(E_HBOOK, {{1, 2}, {2, 1}, {3, 20}, {4, -1}, {5, 1}, {6, 2}, {7, 40}});
    EXPECT_EQ(pass(),
              "OPEN_HBOOK1:error, hbook file was not opened\n"
              "OPEN_HBOOK2:error, hbook file was not opened\n");
    EXPECT_EQ(opt.b_error, 0);
    EXPECT_EQ(run.d_data[h][10], 101.0);
    EXPECT_EQ(run.d_data[h2][10], 102.0);
}

TEST_F(Setup1Test, HistogramCounterContinuesFromTheCaller)
{
    // A caller's count of 2 makes the next id 100 + 3 = 103.
    opt.hbook_histogram_num = 2;
    const int h = add(E_HBOOK, {{1, 1}, {2, 1}});
    pass();
    EXPECT_EQ(run.d_data[h][10], 103.0);
}

TEST_F(Setup1Test, TableRowsOneAndTwoAreMassAndCharge)
{
    // The fixture's deck has no table, so one with five rows is made here, the third holding a
    // value the pass must leave alone.
    run.p_table = std::make_unique<TableDef>();
    run.p_table->i_tabsize = 4;
    run.p_table->i_tabdata.assign(5, {0, 0, 0});
    run.p_table->i_tabdata[3] = {0, 2, 115};
    // A table element asking for 2 columns sets run.i_tabewlen to 2 and writes the codes 7 and 8
    // into column 2 of rows 1 and 2.
    add(E_TABLE, {{1, 2}});
    pass();
    EXPECT_EQ(run.i_tabewlen, 2);
    EXPECT_EQ(run.p_table->i_tabdata[1][1], 0);
    EXPECT_EQ(run.p_table->i_tabdata[1][2], 7);
    EXPECT_EQ(run.p_table->i_tabdata[2][1], 0);
    EXPECT_EQ(run.p_table->i_tabdata[2][2], 8);
    EXPECT_EQ(run.p_table->i_tabdata[3][2], 115);
}

TEST_F(Setup1Test, ChargeStateRadixOfSingleCards)
{
    struct Case {
        double count, first;
        int radix;
    } const cases[] = {{5, 0, 5}, {3, 10, 13}, {-1, 6, 28}, {-40, 6, 28}, {1, 30, 1},
                       {4, -2, 1}, {0, 5, 1}, {2, 0, 2}, {2, 74, 76}};
    for (const Case& c : cases) {
        ElementRecord r{};
        r[1] = c.count;
        r[2] = c.first;
        EXPECT_EQ(siinit1_needed_radix(r), c.radix) << c.count << " " << c.first;
    }
}

TEST_F(Setup1Test, ChargeStateRadixOnlyGrows)
{
    struct Case {
        std::vector<std::pair<double, double>> cards;
        int radix;
    } const cases[] = {
        {{{5, 0}, {3, 10}}, 13},
        {{{30, 10}, {-1, 6}}, 40},
        {{{-1, 6}}, 28},
        {{{1, 50}}, 1},
        {{{4, -2}}, 1},
        {{{3, 10}, {2, 0}}, 13},
    };
    for (const Case& c : cases) {
        SetUp();
        for (const auto& [n, f] : c.cards) add(E_CHARGE, {{1, n}, {2, f}});
        pass();
        EXPECT_EQ(opt.b_error, 0);
        EXPECT_EQ(run.i_chargemax, c.radix);
        EXPECT_EQ(run.i_umladmax, static_cast<int>(c.cards.size()));
    }
}

TEST_F(Setup1Test, PercentagesBecomeFractions)
{
    // Slots from 3 on hold percentages, one per charge state, and only |count| of them are divided
    // by 100. Count 3 converts slots 3 to 5, and count -2 converts slots 3 and 4.
    const int c = add(E_CHARGE, {{1, 3}, {2, 2}, {3, 20}, {4, 50}, {5, 30}, {6, 99}});
    const int e = add(E_CHARGE, {{1, -2}, {2, 6}, {3, 40}, {4, 60}, {5, 77}});
    pass();
    EXPECT_DOUBLE_EQ(run.d_data[c][3], 0.2);
    EXPECT_DOUBLE_EQ(run.d_data[c][4], 0.5);
    EXPECT_DOUBLE_EQ(run.d_data[c][5], 0.3);
    EXPECT_EQ(run.d_data[c][6], 99.0);  // beyond the count: untouched
    EXPECT_DOUBLE_EQ(run.d_data[e][3], 0.4);
    EXPECT_DOUBLE_EQ(run.d_data[e][4], 0.6);
    EXPECT_EQ(run.d_data[e][5], 77.0);
    EXPECT_EQ(run.d_data[e][2], 6.0);
}

TEST_F(Setup1Test, RadixLimitIs76)
{
    // 70 states from charge 6 reach 76, exactly the limit, and pass silently.
    add(E_CHARGE, {{1, 70}, {2, 6}});
    EXPECT_EQ(pass(), "");
    EXPECT_EQ(opt.b_error, 0);
    EXPECT_EQ(run.i_chargemax, 76);

    SetUp();
    // 70 from 7 needs 77, which is refused. The printed text still says ">78".
    const int c = add(E_CHARGE, {{1, 70}, {2, 7}, {3, 50}});
    const int h = add(E_HBOOK, {{1, 1}, {2, 1}});
    EXPECT_EQ(pass(), "   siinit1: too many charge states (>78)\n");
    EXPECT_EQ(opt.b_error, 1);
    // the pass ends at once: no fractions, no later element
    EXPECT_EQ(run.d_data[c][3], 50.0);
    EXPECT_EQ(run.d_data[h][10], 0.0);
}

TEST_F(Setup1Test, AtMostNineChargeStateElements)
{
    // Nine charge-state cards pass. A tenth is refused, and its percentage in slot 3 stays
    // unconverted.
    for (int k = 0; k < 9; ++k) add(E_CHARGE, {{1, 2}, {2, 0}});
    EXPECT_EQ(pass(), "");
    EXPECT_EQ(opt.b_error, 0);
    EXPECT_EQ(run.i_umladmax, 9);

    SetUp();
    for (int k = 0; k < 10; ++k) add(E_CHARGE, {{1, 2}, {2, 0}, {3, 50}});
    EXPECT_EQ(pass(), "   siinit1: zu viele umladungen (>9)\n");
    EXPECT_EQ(opt.b_error, 1);
    EXPECT_EQ(run.d_data[10][3], 50.0);
}

TEST_F(Setup1Test, ChargeStateCountBeyondTheRecordIsRefused)
{
    // A count of -78 fills slots 3 to 80, the last slot that fits, so reading slot 80 stays in the
    // record. A count of -79 would need slot 81 and is refused.
    add(E_CHARGE, {{1, -78}, {2, 6}});
    pass();
    EXPECT_EQ(opt.b_error, 0);
    EXPECT_EQ(run.d_data[1][80], 0.0);

    SetUp();
    add(E_CHARGE, {{1, -79}, {2, 6}});
    EXPECT_EQ(pass(), "   siinit1: charge-state element 1: count -79 holds more than 78 values\n");
    EXPECT_EQ(opt.b_error, 1);
}

TEST_F(Setup1Test, PatternCountIn64Bits)
{
    // The count is radix to the power of the number of cards, held in 64 bits: 5^2 = 25 and 76^9 =
    // 84590643846578176. 1000^7 = 1e21 exceeds INT64_MAX and saturates, and any radix to the power
    // 0 gives 1.
    EXPECT_EQ(siinit1_pattern_count(1, 9), 1);
    EXPECT_EQ(siinit1_pattern_count(5, 2), 25);
    EXPECT_EQ(siinit1_pattern_count(76, 9), 84590643846578176LL);
    EXPECT_EQ(siinit1_pattern_count(1000, 7), INT64_MAX);  // saturates
    EXPECT_EQ(siinit1_pattern_count(28, 0), 1);
}

TEST_F(Setup1Test, AccumulatorsTooLargeForThePatternsAreRefused)
{
    // five equilibrium cards: 28^5 = 17 million patterns per point
    for (int k = 0; k < 5; ++k) add(E_CHARGE, {{1, -1}, {2, 6}});
    // One expected-value point makes the pass size an accumulator for 28^5 = 17,210,368 patterns,
    // which is refused.
    add(E_EXPECT);
    const std::string out = pass();
    EXPECT_EQ(opt.b_error, 1);
    EXPECT_NE(out.find("too many charge-state patterns"), std::string::npos);

    // the same cards without expected values need no accumulator
    SetUp();
    for (int k = 0; k < 5; ++k) add(E_CHARGE, {{1, -1}, {2, 6}});
    EXPECT_EQ(pass(), "");
    EXPECT_EQ(opt.b_error, 0);

    // three equilibrium cards and a few points are fine
    SetUp();
    for (int k = 0; k < 3; ++k) add(E_CHARGE, {{1, -1}, {2, 6}});
    // 28^3 = 21,952 patterns for each of four points stays within the limit.
    for (int k = 0; k < 4; ++k) add(E_EXPECT);
    EXPECT_EQ(pass(), "");
    EXPECT_EQ(opt.b_error, 0);
}

TEST_F(Setup1Test, MoreThan499ExpectedValuePointsAreRefused)
{
    // 499 points outside any loop is the largest accepted count.
    for (int k = 0; k < 499; ++k) add(E_EXPECT);
    pass();
    EXPECT_EQ(opt.b_error, 0);
    EXPECT_EQ(run.i_ewmax, 499);

    SetUp();
    // 250 points in a loop count twice, 500 in all, one over the limit.
    add(E_LOOP, {{1, 2}});
    for (int k = 0; k < 250; ++k) add(E_EXPECT);
    add(E_ENDLOOP);
    EXPECT_EQ(pass(), "   siinit1: too many expected-value points (500 > 499)\n");
    EXPECT_EQ(opt.b_error, 1);
}

TEST_F(Setup1Test, NoEndElementUpTo1500)
{
    // Fills every slot up to korvel_max_elements with drifts and calls siinit1 directly, because
    // pass would append an end element.
    for (int i = 1; i <= korvel_max_elements; ++i) run.i_data[i] = E_DRIFT;
    ::testing::internal::CaptureStdout();
    siinit1();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "   siinit1: no end find. b_error = 1 \n");
    EXPECT_EQ(opt.b_error, 1);
}

TEST_F(Setup1Test, ElementsAfterTheEndAreNotSeen)
{
    // Elements after the first end element are never read: only one collimator is counted, and the
    // late beam leaves l_beam at its preset.
    add(E_COLL);
    add(E_END);
    add(E_COLL);
    add(E_BEAM, {{1, 5}});
    pass();
    EXPECT_EQ(run.i_collimator_max, 1);
    EXPECT_EQ(run.l_beam, 10000000);
}

TEST_F(Setup1Test, DebugLines)
{
    // With b_check set, the pass prints a header and one line per element index, the end element
    // (index 2) included.
    opt.b_check = 1;
    add(E_DRIFT);
    EXPECT_EQ(pass(),
              "   siinit1: siinit1 wird abgearbeitet \n"
              "  siinit1: i_element =     1\n"
              "  siinit1: i_element =     2\n");
}

}  // namespace

// Counts of rays and loop passes are whole numbers up to 2^31 - 1; values the
// int range cannot hold, or that make no ray, are refused with a message
// naming the element instead of being saturated or taken as 0 rays.
TEST_F(Setup1Test, RayAndLoopCountsOutsideTheirRangeAreRefused)
{
    // Each case names an element kind, a count for its slot 1 and a fragment of the expected
    // message.
    struct Case {
        const char* what;
        int code;
        double count;
        const char* message;
    };
    // Messages print the count with %g, so 3e9 reads 3e+09 and 2147483648 reads 2.14748e+09.
    const Case cases[] = {
        {"no rays", E_BEAM, 0.0, "element 1: number of rays 0 must lie in 1 to 2147483647"},
        {"negative rays", E_BEAM, -5.0, "element 1: number of rays -5 must lie in 1 to 2147483647"},
        {"too many rays", E_BEAM, 3e9, "element 1: number of rays 3e+09 must lie in 1 to 2147483647"},
        {"READ of no rays", E_READ, 0.0, "element 1: number of rays 0 must lie in 1 to 2147483647"},
        {"READ of too many rays", E_READ, 2147483648.0, "number of rays 2.14748e+09 must lie"},
        {"loop too long", E_LOOP, 1e12, "number of loop passes 1e+12 must lie in -2147483648 to 2147483647"},
        {"loop too short", E_LOOP, -3e9, "number of loop passes -3e+09 must lie in -2147483648 to 2147483647"},
    };
    for (const Case& c : cases) {
        SetUp();
        // The extra slots give a beam a valid energy, mass and charge, so only the count can cause
        // the refusal.
        add(c.code, {{1, c.count}, {2, 500}, {4, 238}, {5, 92}});
        const std::string out = pass();
        EXPECT_EQ(opt.b_error, 1) << c.what;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.what << ": " << out;
    }
    // the largest counts pass
    SetUp();
    // INT32_MAX rays and loop passes are the largest accepted, and the ray count is kept exactly
    // in l_beam.
    add(E_BEAM, {{1, 2147483647.0}, {2, 500}, {4, 238}, {5, 92}});
    add(E_LOOP, {{1, 2147483647.0}});
    add(E_ENDLOOP);
    pass();
    EXPECT_EQ(opt.b_error, 0);
    EXPECT_EQ(run.l_beam, 2147483647);
}

// The beam's mass and the fragments must be of the tables (the fragment table
// is built from them before the second pass checks the beam); a save point
// needs a ray source before it.
TEST_F(Setup1Test, ValuesOutsideTheirPhysicalRangeAreRefused)
{
    struct Case {
        const char* what;
        int code;
        std::map<int, double> slots;
        const char* message;
    };
    // Slots of a valid beam: 10 rays of 500 MeV/u with mass 238 and charge 92.
    const std::map<int, double> beam = {{1, 10}, {2, 500}, {4, 238}, {5, 92}};
    // Returns the valid beam's slots with the given ones overwritten.
    auto with = [&](std::map<int, double> extra) {
        std::map<int, double> s = beam;
        for (auto& kv : extra) s[kv.first] = kv.second;
        return s;
    };
    // Adds the element with no list, then writes each slot straight into its record.
    auto add_slots = [&](int code, const std::map<int, double>& slots) {
        const int i = add(code);
        for (auto& kv : slots) run.d_data[i][kv.first] = kv.second;
    };
    const Case cases[] = {
        {"beam mass 4e10", E_BEAM, with({{4, 4e10}}), "element 1: beam mass 4e+10 u is no mass of the tables"},
        {"beam mass 0", E_BEAM, with({{4, 0}}), "element 1: beam mass 0 u is no mass of the tables"},
        {"target fragment mass 4e10", E_TARGET, {{4, 4e10}, {5, 16}}, "fragment of mass 4e+10 u and charge 16"},
        {"reaction-target fragment charge", E_REACTION_TARGET, {{4, 44}, {5, 2e9}}, "fragment of mass 44 u"},
    };
    for (const Case& c : cases) {
        SetUp();
        // Each bad element stands alone, so its message names element 1.
        add_slots(c.code, c.slots);
        const std::string out = pass();
        EXPECT_EQ(opt.b_error, 1) << c.what;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.what << ": " << out;
    }

    SetUp();
    // The save point comes first and is refused as element 1 even though a beam follows.
    add(E_SAVE);
    add_slots(E_BEAM, beam);
    std::string out = pass();
    EXPECT_EQ(opt.b_error, 1);
    EXPECT_NE(out.find("element 1: a save point before the beam or READ element saves no ray"), std::string::npos)
        << out;

    SetUp();
    // The same two elements in the other order are accepted.
    add_slots(E_BEAM, beam);
    add(E_SAVE);
    out = pass();
    EXPECT_EQ(opt.b_error, 0) << out;
}

// An element before the first beam or READ element would act on a ray of
// -1000 everywhere: it is refused, naming it. The elements that act on no
// ray (fragment list, table, primary beam) and the loop marks may stand
// there; options, SET commands and comments are no elements.
TEST_F(Setup1Test, ElementsBeforeTheBeamAreRefused)
{
    // Every listed kind is refused before both kinds of ray source. A fragment list leads the
    // deck, so the refused element is always element 2.
    const int refused[] = {E_DRIFT, E_COLL,  E_SHIFT, E_MATRIX,  E_GASDRIFT, E_REACTION_TARGET, E_TARGET,
                           E_WEDGE, E_BRSLIT, E_EXPECT, E_HBOOK, E_STOP,     E_RESET,           E_RAND,
                           E_MATTER, E_CHARGE, E_USER,  E_DECAY,   E_COOLER,  E_EQUILIBRIUM};
    for (int code : refused) {
        for (int source : {E_BEAM, E_READ}) {
            SetUp();
            add(E_FRAGMENTS, {{1, 1}, {2, 1}});
            add(code, {{4, 100}, {5, 40}});
            add(source, {{1, 10}, {4, 238.05}, {5, 92}});
            const std::string out = pass();
            EXPECT_EQ(opt.b_error, 1) << code;
            EXPECT_NE(out.find("   siinit1: element 2: "), std::string::npos) << out;
            EXPECT_NE(out.find(" before the beam or READ element has no ray to act on\n"), std::string::npos) << out;
        }
    }
    SetUp();
    // The message names the kind, here "matter", and its index.
    add(E_MATTER);
    add(E_BEAM, {{1, 10}, {4, 238.05}, {5, 92}});
    EXPECT_EQ(pass(), "   siinit1: element 1: matter before the beam or READ element has no ray to act on\n");

    SetUp();
    // Fragment list, table, primary beam and both loop marks may all stand before the beam, each
    // given slot 1 = 1, and the drift after the beam is accepted.
    for (int code : {E_FRAGMENTS, E_TABLE, E_PRIMARY, E_LOOP, E_ENDLOOP}) add(code, {{1, 1}});
    add(E_BEAM, {{1, 10}, {4, 238.05}, {5, 92}});
    add(E_DRIFT, {{1, 1}});
    EXPECT_EQ(pass(), "");
    EXPECT_EQ(opt.b_error, 0);
}

// The beam's charge builds the fragment table before the second pass: it is
// checked where the first pass takes it.
TEST_F(Setup1Test, BeamChargeOutsideOneTo120IsRefused)
{
    // Zero, INT_MIN, 121 and 1e300 are refused, and the message prints the charge with %g, the
    // same format snprintf builds the expected line with.
    for (double z : {0.0, -2147483648.0, 121.0, 1e300}) {
        SetUp();
        add(E_BEAM, {{1, 10}, {4, 238.05}, {5, z}});
        const std::string out = pass();
        EXPECT_EQ(opt.b_error, 1) << z;
        char expected[120];
        std::snprintf(expected, sizeof expected, "   siinit1: element 1: beam charge Z=%g outside 1 to 120\n", z);
        EXPECT_EQ(out, expected);
    }
    // The bounds 1 and 120 pass, and the charge becomes run.i_zb.
    for (double z : {1.0, 120.0}) {
        SetUp();
        add(E_BEAM, {{1, 10}, {4, 238.05}, {5, z}});
        EXPECT_EQ(pass(), "");
        EXPECT_EQ(run.i_zb, static_cast<int>(z));
    }
}
