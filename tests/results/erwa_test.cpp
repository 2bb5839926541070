/*
 * Tests the ray sums, their allocation and the printed expected values. erwasum adds one ray to an
 * ErwaState, keyed by a charge-state pattern and a point. erwaprn then walks the patterns from
 * point to point, writes blocks to run.listing and appends rows to table_state. erwa_allocate
 * sizes the state from the point count, the radix and the number of charge-state elements, and
 * erwa_clear zeroes it. The ErwaPrint fixture sends the listing to a temporary file and reads it
 * back, so the printing tests compare text and table cells against hand-computed moments or golden
 * files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "results/erwa.h"
#include "results/table.h"
#include "core/ray.h"
#include "core/state.h"
#include "results/table_fixture.h"
#include "support/testutil.h"

namespace {

// Single ray entries are set to these values to check that erwasum drops the whole ray rather than
// summing part of it.
const double nan_v = std::numeric_limits<double>::quiet_NaN();
const double inf_v = std::numeric_limits<double>::infinity();

// A ray with every entry set; the defaults describe an ion of mass 100 u,
// nuclear charge 50 and 2 electrons at 100 MeV/u.
Ray make_ray(double x, double a, double y, double b, double t, double w, double range, double tof,
             double de, double e = 100.0, double mass = 100.0, double z = 50.0, double el = 2.0)
{
    Ray r{};
    r[R_X] = x;
    r[R_A] = a;
    r[R_Y] = y;
    r[R_B] = b;
    r[R_E] = e;
    r[R_T] = t;
    r[R_MASS] = mass;
    r[R_Z] = z;
    r[R_EL] = el;
    r[R_W] = w;
    r[R_RANGE] = range;
    r[R_TOF] = tof;
    r[R_DE] = de;
    r[R_BRHO] = -77.0;   // never read: the rigidity is computed from the ray
    return r;
}

// Splits on '\n' with no empty element after a final newline: "a\n\nb" gives {"a", "", "b"}, "a\n"
// gives {"a"} and "" gives no elements.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// The listing goes to a file of a temporary directory; the run tables start
// fresh for every test.
class ErwaPrint : public ::testing::Test {
protected:
    // Zeroing opt.b_check keeps erwasum's debug trace out of stdout. tab_clear empties table_state
    // so row counts start at zero. ASSERT_NE stops the test before any print if the listing cannot
    // be opened.
    void SetUp() override
    {
        run.allocate();
        opt.b_check = 0;
        tab_clear();
        listing_path = dir.file("run.out");
        run.listing = std::fopen(listing_path.c_str(), "w");
        ASSERT_NE(run.listing, nullptr);
    }
    // The listing pointer is nulled after closing so no later code closes it twice. The tables are
    // cleared again so rows never carry into the next test.
    void TearDown() override
    {
        if (run.listing != nullptr) std::fclose(run.listing);
        run.listing = nullptr;
        tab_clear();
    }
    std::string listing()
    {
        // The file is still open for writing, so without this flush buffered output would be
        // missing from what is read back.
        std::fflush(run.listing);
        return testutil::read_file(listing_path);
    }
    // Every block head as (point, pattern text or "").
    std::vector<std::pair<int, std::string>> blocks()
    {
        std::vector<std::pair<int, std::string>> out;
        for (const std::string& l : lines_of(listing())) {
            int p = 0;
            // Only lines that begin with the literal head text match, and the number after it is
            // taken as the point.
            if (std::sscanf(l.c_str(), "  ********* expected value %d", &p) == 1) out.push_back({p, ""});
            const std::string key = "   charge-state pattern: ";
            // A pattern line is attached to the most recent head; one that comes before any head
            // is ignored.
            if (l.rfind(key, 0) == 0 && !out.empty()) out.back().second = l.substr(key.size());
        }
        return out;
    }

    testutil::TempDir dir;
    std::string listing_path;
};

}  // namespace

// ---------------------------------------------------------------- sums

TEST(ErwaSum, NonFiniteRayEntriesLeaveThePointUnchanged)
{
    struct Case {
        int entry;
        double value;
    };
    // The cases put NaN in the position, range and energy-loss entries, +inf in the weight and
    // -inf in the time of flight.
    const Case cases[] = {{R_X, nan_v}, {R_RANGE, nan_v}, {R_DE, nan_v}, {R_W, inf_v}, {R_TOF, -inf_v}};
    for (const Case& c : cases) {
        ErwaState acc;
        // Arguments are points, radix and charge-state elements, as the loop in
        // SizesClearsAndRefusesTooManyPatterns names them; radix 1 with no element gives a single
        // pattern.
        ASSERT_EQ(erwa_allocate(acc, 2, 1, 0), 0);
        // The good ray comes first so the sums are non-zero, which lets a partial add by the bad
        // ray show up in the comparison.
        erwasum(make_ray(1, 2, 3, 4, 5, 1, 50, 6, 7), 1, acc, 1);
        const std::vector<double> before = acc.d_aver;
        Ray bad = make_ray(9, 9, 9, 9, 9, 9, 90, 9, 9);
        bad[static_cast<std::size_t>(c.entry)] = c.value;
        erwasum(bad, 1, acc, 1);
        // number takes (pattern, point) and rnumber takes the pattern. Both stay at the good ray's
        // 1, because that ray had range 50 and the bad one added nothing.
        EXPECT_EQ(acc.number(1, 1), 1) << "entry " << c.entry;
        EXPECT_EQ(acc.rnumber(1), 1) << "entry " << c.entry;
        EXPECT_EQ(acc.d_aver, before) << "entry " << c.entry;
    }
    // a NaN rigidity entry of the ray is never looked at
    ErwaState acc;
    // Range 0 here keeps the ray out of the range sums; only the point count is checked.
    ASSERT_EQ(erwa_allocate(acc, 1, 1, 0), 0);
    Ray r = make_ray(1, 2, 3, 4, 5, 1, 0, 6, 7);
    r[R_BRHO] = nan_v;
    erwasum(r, 1, acc, 1);
    EXPECT_EQ(acc.number(1, 1), 1);
}

TEST(ErwaSum, FirstRaySetsMaximumAndMinimumEvenWhenNegative)
{
    ErwaState acc;
    ASSERT_EQ(erwa_allocate(acc, 1, 1, 0), 0);
    // Every entry is negative, so a maximum that started at zero would stay zero and fail the
    // checks below.
    erwasum(make_ray(-3, -4, -5, -6, -0.5, -2, 0, -7, -8), 1, acc, 1);
    // aver takes (moment, pattern, entry, point), with moments 1 sum, 2 sum of squares, 3 maximum
    // and 4 minimum. After one ray the maximum, minimum and sum are all equal for each listed
    // entry index.
    for (int q : {1, 2, 3, 4, 6, 10, 12, 13}) {
        EXPECT_EQ(acc.aver(3, 1, q, 1), acc.aver(4, 1, q, 1)) << q;
        EXPECT_LT(acc.aver(3, 1, q, 1), 0.0) << q;
        EXPECT_EQ(acc.aver(1, 1, q, 1), acc.aver(3, 1, q, 1)) << q;
    }
    // x goes from -3 to -1, so the maximum is -1, the minimum -3, the sum -4 and the squares 9 + 1
    // = 10. a goes from -4 to -9, which moves only the minimum.
    erwasum(make_ray(-1, -9, -5, -6, -0.5, -2, 0, -7, -8), 1, acc, 1);
    EXPECT_EQ(acc.aver(3, 1, R_X, 1), -1.0);
    EXPECT_EQ(acc.aver(4, 1, R_X, 1), -3.0);
    EXPECT_EQ(acc.aver(3, 1, R_A, 1), -4.0);
    EXPECT_EQ(acc.aver(4, 1, R_A, 1), -9.0);
    EXPECT_EQ(acc.aver(1, 1, R_X, 1), -4.0);
    EXPECT_EQ(acc.aver(2, 1, R_X, 1), 10.0);
}

TEST(ErwaSum, RangeIsKeptPerPatternAtPointSlotOne)
{
    ErwaState acc;
    // Five points, radix 3 and one element give three patterns.
    ASSERT_EQ(erwa_allocate(acc, 5, 3, 1), 0);
    // range 0 counts nowhere
    erwasum(make_ray(1, 1, 1, 1, 1, 1, 0, 1, 1), 2, acc, 2);
    EXPECT_EQ(acc.rnumber(2), 0);
    EXPECT_EQ(acc.aver(1, 2, R_RANGE, 1), 0.0);
    // a ray with a range passing points 2 and 5 is added twice to slot 1
    const Ray r = make_ray(1, 1, 1, 1, 1, 1, 40, 1, 1);
    erwasum(r, 2, acc, 2);
    erwasum(r, 5, acc, 2);
    EXPECT_EQ(acc.rnumber(2), 2);
    EXPECT_EQ(acc.aver(1, 2, R_RANGE, 1), 80.0);
    EXPECT_EQ(acc.aver(2, 2, R_RANGE, 1), 3200.0);
    EXPECT_EQ(acc.aver(3, 2, R_RANGE, 1), 40.0);
    EXPECT_EQ(acc.aver(4, 2, R_RANGE, 1), 40.0);
    EXPECT_EQ(acc.number(2, 1), 0);   // point 1 itself saw no ray
    // other patterns are untouched, and point counts are kept apart
    EXPECT_EQ(acc.rnumber(1), 0);
    EXPECT_EQ(acc.rnumber(3), 0);
    EXPECT_EQ(acc.number(2, 2), 2);
    EXPECT_EQ(acc.number(2, 5), 1);
    EXPECT_EQ(acc.number(1, 2), 0);
    // the same ray under pattern 3 lands in pattern 3's cells
    erwasum(make_ray(7, 1, 1, 1, 1, 1, 10, 1, 1), 2, acc, 3);
    EXPECT_EQ(acc.number(3, 2), 1);
    EXPECT_EQ(acc.aver(1, 3, R_X, 2), 7.0);
    EXPECT_EQ(acc.aver(1, 2, R_X, 2), 2.0);
    EXPECT_EQ(acc.aver(1, 3, R_RANGE, 1), 10.0);
}

TEST(ErwaSum, RigidityFollowsMomentumOverCharge)
{
    // 238U with 2 electrons at 1000 MeV/u: B rho = p / (0.299792458 q)
    ErwaState acc;
    ASSERT_EQ(erwa_allocate(acc, 1, 1, 0), 0);
    const double mass = 238.0507882, e = 1000.0;
    // Nuclear charge 92 with 2 electrons leaves charge 90 in the rigidity.
    erwasum(make_ray(0, 0, 0, 0, 0, 1, 0, 0, 0, e, mass, 92.0, 2.0), 1, acc, 1);
    // Momentum per nucleon is sqrt(T (T + 2 m_u)) MeV/c with m_u = 931.494 MeV; times the mass in
    // u and divided by 1000 it gives GeV/c. For T = 1000 that is about 1692 MeV/c per u and 402.8
    // GeV/c in total, and 402.8 / (0.2998 · 90) ≈ 14.93 Tm.
    const double p_gev = mass * std::sqrt(e * (e + 2.0 * 931.4940954)) / 1000.0;
    const double expected = p_gev / (0.299792458 * 90.0);
    EXPECT_NEAR(acc.aver(1, 1, R_BRHO, 1), expected, 1e-6 * expected);
    EXPECT_NEAR(acc.aver(1, 1, R_BRHO, 1), 14.9285, 1e-3);
}

TEST(ErwaSum, SlotsAndPatternsOutsideTheSumsAreIgnored)
{
    ErwaState acc;
    // Two points, radix 2 and one element give patterns 1..2 and points 1..2. Every pair below has
    // a point or a pattern outside those ranges, and the range 5 would show up in i_rnumber if any
    // pair were accepted.
    ASSERT_EQ(erwa_allocate(acc, 2, 2, 1), 0);
    const Ray r = make_ray(1, 1, 1, 1, 1, 1, 5, 1, 1);
    for (auto [slot, pattern] : std::vector<std::pair<int, int>>{{0, 1}, {3, 1}, {1, 0}, {1, 3}, {-1, -1}})
        erwasum(r, slot, acc, pattern);
    for (std::int64_t n : acc.i_number) EXPECT_EQ(n, 0);
    for (std::int64_t n : acc.i_rnumber) EXPECT_EQ(n, 0);
}

// ---------------------------------------------------------------- allocation

TEST(ErwaAllocate, PatternCountsAreExactIn64Bits)
{
    // The count is radix to the power of the elements: 3^2 = 9, and any radix to the power 0 is 1.
    // 76^12 is about 3.7e22 and saturates at the int64 maximum instead of wrapping.
    EXPECT_EQ(erwa_pattern_count(1, 9), 1);
    EXPECT_EQ(erwa_pattern_count(28, 0), 1);
    EXPECT_EQ(erwa_pattern_count(3, 2), 9);
    EXPECT_EQ(erwa_pattern_count(76, 9), 84590643846578176LL);   // beyond int
    EXPECT_EQ(erwa_pattern_count(76, 12), std::numeric_limits<std::int64_t>::max());
}

TEST(ErwaAllocate, SizesClearsAndRefusesTooManyPatterns)
{
    ErwaState acc;
    // Three points, radix 4 and two elements give 4^2 = 16 patterns in i_chbnd. The pattern text
    // buffer starts as blanks.
    ASSERT_EQ(erwa_allocate(acc, 3, 4, 2), 0);
    EXPECT_EQ(acc.i_chbnd, 16);
    EXPECT_EQ(acc.i_ewmax, 3);
    EXPECT_EQ(acc.c_chargepat, std::string(8, ' '));
    // Pattern 16 at point 3 is the highest valid cell, so this checks the upper edges of the
    // layout.
    erwasum(make_ray(1, 1, 1, 1, 1, 1, 5, 1, 1), 3, acc, 16);
    EXPECT_EQ(acc.number(16, 3), 1);
    // Clearing zeroes counts, range counts and sums but keeps the sizes, so number(16, 3) can
    // still be read.
    erwa_clear(acc);
    EXPECT_EQ(acc.number(16, 3), 0);
    EXPECT_EQ(acc.rnumber(16), 0);
    for (double v : acc.d_aver) EXPECT_EQ(v, 0.0);

    // 76^9 patterns (nine charge-state elements of the largest radix), and
    // radix 28 with four elements at two points: refused with a message
    for (auto [points, radix, elements] : std::vector<std::array<int, 3>>{{1, 76, 9}, {2, 28, 4}}) {
        // The refusal message goes to stdout, so it is captured to check its text. The return code
        // is -18, and the state is left unallocated even though it held a valid allocation before.
        testing::internal::CaptureStdout();
        const int rc = erwa_allocate(acc, points, radix, elements);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(rc, -18);
        EXPECT_NE(out.find("error*main #4*"), std::string::npos) << out;
        EXPECT_NE(out.find("charge-state patterns"), std::string::npos) << out;
        EXPECT_FALSE(acc.allocated());
    }
    // three equilibrium elements at two points fit
    EXPECT_EQ(erwa_allocate(acc, 2, 28, 3), 0);
    EXPECT_EQ(acc.i_chbnd, 21952);
}

// ---------------------------------------------------------------- printing

TEST_F(ErwaPrint, TwoPointsListingAndTableMatchTheGoldens)
{
    ErwaState acc;
    ASSERT_EQ(erwa_allocate(acc, 2, 1, 0), 0);
    // point 1: three rays, one more with a NaN position that is not counted
    erwasum(make_ray(1, -2, 0.5, 4, 0.25, 0.5, 0, 1.5, 10), 1, acc, 1);
    erwasum(make_ray(2, -2, 1.5, -4, 0.75, 1.0, 0, 2.5, 20), 1, acc, 1);
    erwasum(make_ray(3, -2, 2.5, 0, 1.25, 1.5, 0, 3.5, 30), 1, acc, 1);
    // The NaN position drops this ray, leaving three counted at point 1.
    erwasum(make_ray(nan_v, -2, 2.5, 0, 1.25, 1.5, 0, 3.5, 30), 1, acc, 1);
    // point 2: the first and third rays, moved and with a range
    erwasum(make_ray(-1.5, -2, 0.5, 4, 0.25, 0.5, 100, 1.5, 10), 2, acc, 1);
    erwasum(make_ray(2.5, -2, 2.5, 0, 1.25, 1.5, 200, 3.5, 30), 2, acc, 1);
    // A NaN range drops the whole ray, as the first test shows, so point 2 counts two rays with
    // ranges 100 and 200.
    erwasum(make_ray(2.5, -2, 2.5, 0, 1.25, 1.5, nan_v, 3.5, 30), 2, acc, 1);

    // erwaprn reads these entries of run.d_v_gs; the calls below pass 3 and then 0 as the fifth
    // argument, and the golden listing fixes what each gives.
    run.d_v_gs[1] = 2.0;
    run.d_v_gs[3] = 0.5;
    // i_ewumlad, d_sleng and names are indexed by point, starting at 1; index 0 is unused. All
    // zero elements with radix 1 give a single pattern.
    const std::vector<int> i_ewumlad = {0, 0, 0};
    const std::vector<double> d_sleng = {0.0, 150.5, 1234.25};
    std::vector<std::string> names(3);
    names[1] = "target";
    names[2] = "focus";
    // Each pair is (point, column code), twelve columns in all; both erwaprn calls below add one
    // row each.
    auto table = make_table({{1, 15}, {1, 16}, {2, 17}, {2, 18}, {2, 118}, {1, 1}, {1, 101},
                             {2, 11}, {2, 111}, {1, 11}, {2, 211}, {2, 205}});
    std::string pat = acc.c_chargepat;

    // The seventh argument is the number of rays started; transmission is the counted rays over it
    // (1000 of 4000 gives 0.25 further down).
    erwaprn(2, i_ewumlad, 1, pat, 3, table.get(), 8, d_sleng, acc, names);
    erwaprn(2, i_ewumlad, 1, pat, 0, table.get(), 8, d_sleng, acc, names);
    const std::string data = testutil::source_dir() + "/tests/data/results/";
    EXPECT_EQ(listing(), testutil::read_file(data + "erwa_two_points.out"));

    ASSERT_EQ(table_state.rows.size(), 2u);
    const std::string tab_path = dir.file("run.tab");
    FILE* tab = std::fopen(tab_path.c_str(), "w");
    ASSERT_NE(tab, nullptr);
    // The twelve-column row table is written to its own file and compared with a second golden
    // file.
    prntab(12, 0, table.get(), 0, tab);
    std::fclose(tab);
    EXPECT_EQ(testutil::read_file(tab_path), testutil::read_file(data + "table_twelve_columns.tab"));
}

TEST_F(ErwaPrint, MeansAndWidthsAgreeWithTheMomentsOfTheInput)
{
    // x = 1 .. n: mean (n + 1) / 2, sample variance n (n + 1) / 12;
    // energy mu +- s alternating: mean mu, sample sigma s sqrt(n / (n - 1));
    // time constant: sigma 0 with maximum = minimum.
    const int n = 1000;
    const double mu = 400.0, s = 0.75;
    ErwaState acc;
    ASSERT_EQ(erwa_allocate(acc, 1, 1, 0), 0);
    for (int k = 1; k <= n; ++k) {
        Ray r = make_ray(k, 0, 0, 0, 3.0, 1, 0, 0, 0);
        // Energies alternate mu + s and mu - s, so the n = 1000 values have mean mu and population
        // sigma s.
        r[R_E] = mu + (k % 2 ? s : -s);
        erwasum(r, 1, acc, 1);
    }
    auto table = make_table({{1, 1}, {1, 101}, {1, 5}, {1, 105}, {1, 6}, {1, 106}, {1, 15}});
    std::string pat = acc.c_chargepat;
    erwaprn(1, {0, 0}, 1, pat, 0, table.get(), 4000, {0.0, 10.0}, acc, {"", "p"});
    ASSERT_EQ(table_state.rows.size(), 1u);
    // Cells start at index 3 for the first table column. Slot 1 is the value; slot 2 is non-zero
    // when the cell holds a value and, in these tests, equals the point's transmission.
    const auto& c = table_state.rows[0].d_ew_result;
    // The x values 1..1000 give mean 500.5 and sample sigma sqrt(1000 · 1001 / 12) ≈ 288.8.
    EXPECT_NEAR(c[3][1], (n + 1) / 2.0, 1e-12);
    EXPECT_NEAR(c[4][1], std::sqrt(n * (n + 1) / 12.0), 1e-9);
    EXPECT_NEAR(c[5][1], mu, 1e-10);
    EXPECT_NEAR(c[6][1], s * std::sqrt(double(n) / (n - 1)), 1e-6);
    EXPECT_EQ(c[7][1], 3.0);
    EXPECT_EQ(c[8][1], 0.0);
    EXPECT_EQ(c[8][2], 0.25);   // sigma 0 is a value, not an empty cell
    // transmission of a known fraction: 1000 of 4000 rays
    EXPECT_EQ(c[9][1], 0.25);
    EXPECT_EQ(c[9][2], 0.25);
    const std::string text = listing();
    EXPECT_NE(text.find("   tr: particles  =       1000 wi: teilchen  =        1000.000\n"
                        "      tr: opt    =       0.25    tr: total =       0.25\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("   max   time     =  3.000000e+00 mu s     min   time    =  3.000000e+00 mu s \n"),
              std::string::npos);
}

TEST_F(ErwaPrint, ChargeStateElementBetweenTwoPointsPrintsDescendantPatterns)
{
    // radix 3, one charge-state element between points 1 and 2
    ErwaState acc;
    // Radix 3 with one element between points 1 and 2 gives three patterns at point 2, all
    // descending from pattern 1 at point 1.
    ASSERT_EQ(erwa_allocate(acc, 2, 3, 1), 0);
    erwasum(make_ray(1, 0, 0, 0, 0, 1, 0, 0, 0), 1, acc, 1);
    erwasum(make_ray(1, 0, 0, 0, 0, 1, 0, 0, 0), 2, acc, 2);
    erwasum(make_ray(1, 0, 0, 0, 0, 1, 0, 0, 0), 2, acc, 3);
    auto table = make_table({{1, 15}, {2, 15}});
    std::string pat = acc.c_chargepat;
    // i_ewumlad holds the number of elements before each point counted from the start, here 0
    // before point 1 and 1 before point 2.
    erwaprn(2, {0, 0, 1}, 3, pat, 0, table.get(), 10, {0.0, 1.0, 2.0}, acc, {"", "a", "b"});
    const std::vector<std::pair<int, std::string>> expected = {
        {1, "00"}, {2, "0000"}, {2, "0001"}, {2, "0002"}};
    // A descendant's index is (parent - 1) · radix + digit + 1, so parent 1 gives patterns 1, 2
    // and 3, printed with digits 00, 01 and 02.
    EXPECT_EQ(blocks(), expected);
    // one row per pattern of the last point, with its pattern text; the
    // empty pattern 1 at point 2 has no value in the point-2 column but
    // keeps the value of point 1
    ASSERT_EQ(table_state.rows.size(), 3u);
    const char* texts[] = {"0000", "0001", "0002"};
    for (int k = 0; k < 3; ++k) {
        const EwRow& row = table_state.rows[static_cast<std::size_t>(k)];
        EXPECT_EQ(row.c_cpat, texts[k]);
        // Both i_cpat and i_ew_result equal 4: i_cpat matches the four-character text, and
        // i_ew_result matches the last cell index of a two-column row (3 + 1).
        EXPECT_EQ(row.i_cpat, 4);
        EXPECT_EQ(row.i_ew_result, 4);
        EXPECT_EQ(row.d_ew_result[3][1], 0.1);
        EXPECT_EQ(row.d_ew_result[4][2], k == 0 ? 0.0 : 0.1);
    }
    // the empty pattern prints its head with zeros and nothing more
    const std::string text = listing();
    const std::string empty_block =
        "\n  ********* expected value   2 *********************************************\n"
        "        (b)\n\n"
        " primary beam\n"
        "   charge-state pattern: 0000\n"
        "   tr: particles  =          0 wi: teilchen  =           0.000\n"
        "      tr: opt    =          0    tr: total =          0\n"
        "\n  ********* expected value   2";
    EXPECT_NE(text.find(empty_block), std::string::npos) << text;
}

TEST_F(ErwaPrint, TwoChargeStateElementsBeforeTheFirstPointPrintNinePatterns)
{
    ErwaState acc;
    ASSERT_EQ(erwa_allocate(acc, 1, 3, 2), 0);
    // electrons 1 then 2 give pattern (1 * 3 + 2) + 1 = 6
    erwasum(make_ray(1, 0, 0, 0, 0, 1, 0, 0, 0), 1, acc, 6);
    std::string pat = acc.c_chargepat;
    // Two elements before point 1 give 3^2 = 9 patterns, each printed, and a null table adds no
    // rows.
    erwaprn(1, {0, 2}, 3, pat, 0, nullptr, 10, {0.0, 1.0}, acc, {"", "a"});
    const std::vector<std::pair<int, std::string>> expected = {
        {1, "000000"}, {1, "000001"}, {1, "000002"}, {1, "000100"}, {1, "000101"},
        {1, "000102"}, {1, "000200"}, {1, "000201"}, {1, "000202"}};
    EXPECT_EQ(blocks(), expected);
    // only pattern 6 (text 000102) has a ray
    const std::string text = listing();
    const std::size_t at = text.find("   charge-state pattern: 000102\n   tr: particles  =          1");
    EXPECT_NE(at, std::string::npos) << text;
    // Searching on from past the first match checks that no other block shows one particle.
    EXPECT_EQ(text.find("tr: particles  =          1", at + 40), std::string::npos);
    // without a table definition no row is kept
    EXPECT_TRUE(table_state.rows.empty());
}

TEST_F(ErwaPrint, ElementsBeforeAndBetweenPointsWalkDepthFirst)
{
    // radix 2: one element before point 1, one between points 1 and 2,
    // none between points 2 and 3
    ErwaState acc;
    // Radix 2 with cumulative counts {1, 2, 2} means one element before point 1, one between
    // points 1 and 2 and none between points 2 and 3.
    ASSERT_EQ(erwa_allocate(acc, 3, 2, 2), 0);
    erwasum(make_ray(1, 0, 0, 0, 0, 1, 0, 0, 0), 1, acc, 2);   // pattern 2 at point 1
    // (2 - 1) · 2 + 1 + 1 = 4, so pattern 4 at point 2 is a child of pattern 2 at point 1.
    erwasum(make_ray(1, 0, 0, 0, 0, 1, 0, 0, 0), 2, acc, 4);   // its descendant 4
    erwasum(make_ray(1, 0, 0, 0, 0, 1, 0, 0, 0), 3, acc, 4);
    auto table = make_table({{3, 15}});
    std::string pat = acc.c_chargepat;
    erwaprn(3, {0, 1, 2, 2}, 2, pat, 0, table.get(), 10, {0.0, 1.0, 2.0, 3.0}, acc,
            {"", "a", "b", "c"});
    // A pattern without rays prints its head and ends its branch; each ended branch and each
    // pattern reaching the last point adds one row.
    const std::vector<std::pair<int, std::string>> expected = {
        {1, "0000"},                                   // pattern 1: no ray, stops
        {1, "0001"}, {2, "000100"},                    // pattern 3 at point 2: no ray
        {2, "000101"}, {3, "000101"}};                 // pattern 4 reaches point 3
    EXPECT_EQ(blocks(), expected);
    ASSERT_EQ(table_state.rows.size(), 3u);
    EXPECT_EQ(table_state.rows[0].c_cpat, "0000");   // the text as far as it was printed
    EXPECT_EQ(table_state.rows[1].c_cpat, "000100");
    EXPECT_EQ(table_state.rows[2].c_cpat, "000101");
    EXPECT_EQ(table_state.rows[2].d_ew_result[3][1], 0.1);
    // the range block is printed only when a ray with a range arrived
    EXPECT_EQ(listing().find("< range >"), std::string::npos);
}

TEST_F(ErwaPrint, ZeroRayCountOrProductionRateGivesNoInfinities)
{
    ErwaState acc;
    ASSERT_EQ(erwa_allocate(acc, 1, 1, 0), 0);
    // Weight 2 and range 5 put a value into the weighted and range results, so those paths are
    // printed too.
    erwasum(make_ray(1, 0, 0, 0, 0, 2.0, 5, 0, 0), 1, acc, 1);
    run.d_v_gs[2] = 0.0;
    auto table = make_table({{1, 15}, {1, 16}, {1, 18}, {1, 118}, {1, 11}});
    std::string pat = acc.c_chargepat;
    // Zero rays started together with a zero d_v_gs entry must print and store finite numbers
    // only.
    erwaprn(1, {0, 0}, 1, pat, 2, table.get(), 0, {0.0, 1.0}, acc, {"", "p"});
    erwaprn(1, {0, 0}, 1, pat, 2, table.get(), 100, {0.0, 1.0}, acc, {"", "p"});
    run.d_v_gs[1] = 0.0;
    erwaprn(1, {0, 0}, 1, pat, 1, table.get(), 0, {0.0, 1.0}, acc, {"", "p"});
    const std::string text = listing();
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;
    EXPECT_EQ(text.find("inf"), std::string::npos) << text;
    ASSERT_EQ(table_state.rows.size(), 3u);
    for (const EwRow& row : table_state.rows)
        for (const auto& cell : row.d_ew_result) {
            EXPECT_TRUE(std::isfinite(cell[1]));
            EXPECT_TRUE(std::isfinite(cell[2]));
        }
    // with 100 rays and a zero factor of the fragment the transmission stays
    EXPECT_EQ(table_state.rows[1].d_ew_result[3][1], 0.01);
    EXPECT_EQ(table_state.rows[1].d_ew_result[4][1], 0.0);
}

// A neutral atom (as many electrons as protons) has no rigidity: the
// rigidity's moments are those of the charged rays alone, every other
// quantity counts it, and the listing says how many there were.
TEST_F(ErwaPrint, NeutralAtomsLeaveTheRigidityToTheChargedRays)
{
    const double mass = 238.0507882, e = 1000.0;
    // The same momentum-over-charge rigidity as in RigidityFollowsMomentumOverCharge, with the
    // constants folded together; 1862.9881908 is twice the 931.4940954.
    auto brho_of = [&](double q) {
        return mass * std::sqrt(e * (e + 1862.9881908)) / q * 3.1071306 / 931.4940954;
    };
    struct Case {
        const char* name;
        std::vector<double> electrons;   // of the rays, in order; 92 is neutral
    };
    const Case cases[] = {
        {"neutral first", {92, 2, 92, 3, 4}},
        {"neutral last", {2, 3, 4, 92}},
        {"all charged", {2, 3, 4}},
        {"all neutral", {92, 92}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case clears the rows and reopens the listing to truncate it, so the checks read
        // only that case's output.
        tab_clear();
        std::fclose(run.listing);
        run.listing = std::fopen(listing_path.c_str(), "w");
        ErwaState acc;
        ASSERT_EQ(erwa_allocate(acc, 1, 1, 0), 0);
        double s1 = 0.0, s2 = 0.0, mx = -inf_v, mn = inf_v, el = 0.0;
        std::int64_t charged = 0, neutral = 0;
        for (double k : c.electrons) {
            erwasum(make_ray(1, 0, 0, 0, 0, 1, 0, 0, 0, e, mass, 92.0, k), 1, acc, 1);
            el += k;
            // 92 electrons on nuclear charge 92 leave charge 0, so the reference moments skip such
            // a ray while the electron sum still counts it.
            if (k == 92) {
                ++neutral;
                continue;
            }
            const double b = brho_of(92 - k);
            ++charged;
            s1 += b;
            s2 += b * b;
            mx = std::max(mx, b);
            mn = std::min(mn, b);
        }
        EXPECT_EQ(acc.number(1, 1), static_cast<std::int64_t>(c.electrons.size()));
        // neutral(pattern, point) counts the rays left out of the rigidity sums, while number
        // counts them all.
        EXPECT_EQ(acc.neutral(1, 1), neutral);
        if (charged > 0) {
            EXPECT_DOUBLE_EQ(acc.aver(1, 1, R_BRHO, 1), s1);
            EXPECT_DOUBLE_EQ(acc.aver(2, 1, R_BRHO, 1), s2);
            EXPECT_EQ(acc.aver(3, 1, R_BRHO, 1), mx);
            EXPECT_EQ(acc.aver(4, 1, R_BRHO, 1), mn);
        }
        EXPECT_EQ(acc.aver(1, 1, R_EL, 1), el);   // the electrons count every ray

        auto table = make_table({{1, 14}, {1, 114}, {1, 9}});
        std::string pat = acc.c_chargepat;
        erwaprn(1, {0, 0}, 1, pat, 0, table.get(), 10, {0.0, 1.0}, acc, {"", "p"});
        const std::string text = listing();
        EXPECT_EQ(text.find("nan"), std::string::npos) << text;
        EXPECT_EQ(text.find("inf"), std::string::npos) << text;
        const std::string line = "   brho over the " + std::to_string(charged) + " charged rays: " +
                                 std::to_string(neutral) + " neutral atoms have no rigidity\n";
        if (neutral > 0) {
            // the line follows the rigidity's maximum and minimum
            const std::size_t at = text.find(line);
            ASSERT_NE(at, std::string::npos) << text;
            // The last "min " line before the neutral note must be the rigidity's minimum, so the
            // note follows it directly.
            EXPECT_EQ(text.rfind("   min   brho    = ", at), text.rfind("   min ", at)) << text;
        } else {
            EXPECT_EQ(text.find("neutral"), std::string::npos) << text;
        }
        if (charged > 0) {
            double mean = s1 / charged, sigma = 0.0;
            // Sample sigma over the charged rays only; the clamp keeps rounding from taking a
            // square root of a negative value.
            if (charged > 1) sigma = std::sqrt(std::max(0.0, (s2 - s1 * s1 / charged) / (charged - 1)));
            char expect[200];
            std::snprintf(expect, sizeof expect, "     <   brho    >= %13.6e  Tm    sigma   brho    = %13.6e  Tm  \n",
                          mean, sigma);
            EXPECT_NE(text.find(expect), std::string::npos) << expect << text;
        }
        ASSERT_EQ(table_state.rows.size(), 1u);
        const auto& cell = table_state.rows[0].d_ew_result;
        // brho mean and sigma have a value only with a charged ray
        EXPECT_EQ(cell[3][2] != 0.0, charged > 0);
        EXPECT_EQ(cell[4][2] != 0.0, charged > 0);
        EXPECT_NE(cell[5][2], 0.0);
        EXPECT_DOUBLE_EQ(cell[5][1], el / static_cast<double>(c.electrons.size()));
        for (const auto& row : cell) {
            EXPECT_TRUE(std::isfinite(row[1]));
            EXPECT_TRUE(std::isfinite(row[2]));
        }
    }
}

TEST_F(ErwaPrint, FragmentDoneUsesTheRunTablesAndClears)
{
    // erwa_fragment_done reads these run fields and the global erwa_state instead of taking
    // arguments.
    run.i_ewmax = 1;
    run.i_chargemax = 1;
    run.i_umladmax = 0;
    run.i_ewumlad.assign(2, 0);
    run.d_sleng.assign(2, 0.0);
    run.d_sleng[1] = 42.0;
    run.erwa_name[1] = "end";
    run.l_beam = 2;
    ASSERT_EQ(erwa_allocate(erwa_state, run.i_ewmax, run.i_chargemax, run.i_umladmax), 0);
    erwasum(make_ray(1, 0, 0, 0, 0, 1, 0, 0, 0), 1, erwa_state, 1);
    // After printing, the sums are cleared, so the count of the ray added above drops to 0.
    erwa_fragment_done(0);
    EXPECT_EQ(erwa_state.number(1, 1), 0);
    const std::string text = listing();
    EXPECT_NE(text.find("        (end)\n"), std::string::npos);
    // With run.l_beam 2 and one counted ray the listing shows 0.5.
    EXPECT_NE(text.find("   tr: particles  =          1 wi: teilchen  =           1.000\n"
                        "      tr: opt    =        0.5"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("        42.0000cm\n"), std::string::npos);
    // The global state and point count are reset so later tests do not find this allocation.
    erwa_state = ErwaState();
    run.i_ewmax = 0;
}

TEST(ErwaSum, DebugSwitchTracesTheCallAndNamesNaNEntries)
{
    ErwaState acc;
    ASSERT_EQ(erwa_allocate(acc, 2, 1, 0), 0);
    Ray r = make_ray(1, 2, 3, 4, 5, 6, 0, 7, 8);
    r[R_A] = nan_v;
    r[R_DE] = nan_v;
    // The switch is turned off again before any check, so a failing check cannot leave the trace
    // on for later tests.
    opt.b_check = 1;
    testing::internal::CaptureStdout();
    erwasum(r, 2, acc, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    opt.b_check = 0;
    // rfind with start 0 only matches at position 0, so this checks the output's prefix.
    EXPECT_EQ(out.rfind("  erwasum : erwasum wird abgearbeitet\n  i= 2, i_chpos= 1\n0 1 nan ", 0), 0u) << out;
    // Each NaN entry is named by its ray index before the exit line.
    EXPECT_NE(out.find("\n  erwasum : 1\nerwasum: teilchen[2] is nan\nerwasum: teilchen[13] is nan\n"
                       " exit erwasum : i =     2\n"),
              std::string::npos)
        << out;
    // The traced ray held NaN entries, so it is not counted at point 2.
    EXPECT_EQ(acc.number(1, 2), 0);
}
