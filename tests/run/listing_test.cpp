/*
 * Tests the listing writer `siwrite_at`. Each test builds an element list through the fixture's
 * `add`, calls `write` or `write_raw`, and then checks the listing file, the captured standard
 * output, or both. The listing file holds the element blocks. Standard output holds the transfer
 * matrices for TARGET-END, BEAM-WEDGE and WEDGE-END, plus any errors and debug traces. Expected
 * text comes from golden files, from exact literals, or from numbers the test computes itself
 * (drift, bend and reaction formulas). Looped cases call `TearDown` then `SetUp`, so every case
 * starts with no matrices, no user functions and a truncated listing file.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "optics/matrix.h"
#include "reactions/mass.h"
#include "run/element_list_fixture.h"
#include "run/listing.h"
#include "run/userfunc.h"
#include "core/elements.h"
#include "core/sizes.h"
#include "core/state.h"
#include "support/testutil.h"

namespace {

using Rows = std::array<std::array<double, 5>, 5>;

// Reads an expected file from tests/data/run under the source tree; the whole comparison then
// depends on that file matching byte for byte.
std::string golden(const std::string& name)
{
    return testutil::read_file(testutil::source_dir() + "/tests/data/run/" + name);
}

// The listing without its three header lines (date, blank line, title).
std::string body(const std::string& text)
{
    // Each pass moves past one newline. Example: for "d\n\nt\nrest" the passes stop at positions
    // 2, 3 and 5, so the result is "rest". If fewer than three newlines exist, the search hits
    // npos and the result is empty.
    std::size_t pos = 0;
    for (int k = 0; k < 3 && pos != std::string::npos; ++k) {
        pos = text.find('\n', pos);
        if (pos != std::string::npos) ++pos;
    }
    return pos == std::string::npos ? std::string() : text.substr(pos);
}

// Formats a matrix exactly as the transfer-matrix dump on standard output appears: every value is
// written as %13.7le followed by a tab, including the last one in a row, and each row ends in a
// newline. For example, 0.1 becomes "1.0000000e-01\t".
std::string matrix_text(const Rows& m)
{
    std::string s;
    char buf[32];
    for (const auto& row : m) {
        for (double v : row) {
            std::snprintf(buf, sizeof buf, "%13.7le\t", v);
            s += buf;
        }
        s += "\n";
    }
    return s;
}

// The 5x5 identity, the matrix of a beam line that bends or drifts nowhere.
Rows unit_rows()
{
    Rows m{};
    for (int k = 0; k < 5; ++k) m[k][k] = 1.0;
    return m;
}

// getline drops each newline. A trailing newline does not add an empty last entry, but blank lines
// inside the text stay as empty strings.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

// One user function, as the deck reader would have loaded it under ID 0.
void load_user_function_kick()
{
    // Clears every slot and the counter first, so nothing from an earlier test leaks into the
    // record.
    user_functions = UserFunctions();
    s_ext_function& u = user_functions.p_ext_function[0];
    u.library = "./libu.so";
    u.name = "kick";
    // Every parameter slot other than the first two keeps -10000.
    u.opt_par.fill(-10000.0);
    u.opt_par[0] = 1.0;
    u.opt_par[1] = 2.0;
    // The option list is stored with its terminating zero.
    u.opt_lst = {'a', 'b', 'c', '\0'};
    // A counter of one makes ID 0 count as loaded. The cut-short user-function test sets the same
    // slot but leaves this counter at zero.
    user_functions.i_ext_function = 1;
}

class ListingTest : public ElementListTest {
protected:
    // The base fixture comes first, then the optics reset, so no matrix installed by an earlier
    // test is still visible. TZ is fixed to UTC so the header's date text does not depend on the
    // machine's zone.
    void SetUp() override
    {
        ElementListTest::SetUp();
        optics_reset();
        user_functions = UserFunctions();
        setenv("TZ", "UTC", 1);
        tzset();
        path_ = dir_.file("deck.out");
        // The listing goes to a file opened in "w" mode. When SetUp runs again inside one test,
        // the same path is truncated. The ASSERT ends the test at once if the file cannot be
        // opened.
        run.listing = std::fopen(path_.c_str(), "w");
        ASSERT_NE(run.listing, nullptr);
    }

    void TearDown() override
    {
        // Nulling the handle lets a looped case call TearDown before SetUp without closing the
        // file twice.
        if (run.listing != nullptr) std::fclose(run.listing);
        run.listing = nullptr;
    }

    // Installs matrix `n` with the first-order block `t` (rows and terms x, a,
    // y, b, p); the record holds (p|p) = 1.0 as the set-up leaves it and
    // `pp_file` as the file's value.
    void install(int n, const Rows& t, double length, double pp_file)
    {
        // `set` takes 1-based row and term indices, so t[r][c] lands at (r+1, c+1).
        auto m = std::make_unique<s_matrix>();
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 5; ++c) m->set(r + 1, c + 1, t[r][c]);
        // Writing (p|p) after the loop overrides t[4][4]. Whatever the caller's block says, the
        // record holds 1.0 there, while the file's value is kept separately in `d_pp_file`.
        m->set(5, 5, 1.0);
        m->d_pp_file = pp_file;
        m->d_length = length;
        m->order = 1;
        optics_set_matrix(n, std::move(m));
    }

    // Field 1 is the matrix number, field 5 the calculated order and field 6 the print order. The
    // other fields have the same values in every test.
    int add_matrix(int n, int calc, int print)
    {
        return add(E_MATRIX, {{1, n}, {2, 238.05}, {3, 92}, {4, 500}, {5, calc}, {6, print}, {7, 285870.0},
                              {8, 1.2345e10}});
    }

    // Writes the listing (without appending an end element) and returns it;
    // standard output goes to out.
    std::string write_raw()
    {
        ::testing::internal::CaptureStdout();
        // The walk starts at element 0. Matrices and error messages go to standard output, which
        // is why it is captured around this call.
        siwrite_at(0);
        out = ::testing::internal::GetCapturedStdout();
        // Without this flush, text still in the FILE buffer would be missing from the read-back.
        std::fflush(run.listing);
        return testutil::read_file(path_);
    }

    std::string write()
    {
        // Appends the end element because `siwrite` refuses a list without one, as the test on a
        // list with no END shows.
        add(E_END);
        return write_raw();
    }

    // Standard output of the most recent write.
    std::string out;

private:
    // The directory outlives TearDown/SetUp pairs within one test, so `path_` stays valid across
    // looped cases.
    testutil::TempDir dir_;
    std::string path_;
};

// ---------------------------------------------------------------- header and date
TEST(ListingDate, IsTheAsctimeTextOfLocalTime)
{
    // This test does not use the fixture, so it sets the zone itself.
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(listing_date(0), "Thu Jan  1 00:00:00 1970\n");
    EXPECT_EQ(listing_date(1000000000), "Sun Sep  9 01:46:40 2001\n");
    // Besides two fixed instants, the text must equal asctime(localtime) for several times
    // including now, so the trailing newline and the padded day of month come from the C library.
    for (std::time_t t : {std::time_t(0), std::time_t(951782400), std::time_t(1700000000), std::time(nullptr)}) {
        EXPECT_EQ(listing_date(t), std::asctime(std::localtime(&t)));
    }
    // The POSIX zone string CET-1 lies one hour east of UTC, so second 0 reads 01:00:00.
    setenv("TZ", "CET-1", 1);
    tzset();
    EXPECT_EQ(listing_date(0), "Thu Jan  1 01:00:00 1970\n");
    // Restores UTC so later tests in the same process see the zone the fixture expects.
    setenv("TZ", "UTC", 1);
    tzset();
}

TEST_F(ListingTest, HeaderCarriesDateAndTitle)
{
    // Everything before the first asterisk is the header: the version line with the date, a blank
    // line, then the title.
    run.c_header = "u238 on be, run 7";
    const std::string text = write();
    EXPECT_EQ(text.substr(0, text.find("*")),
              "    KORVEL 4.2 (PAW) Thu Jan  1 00:00:00 1970\n\n u238 on be, run 7\n");
}

// ---------------------------------------------------------------- element blocks
TEST_F(ListingTest, BookkeepingAndOpticalBlocksMatchTheGoldenText)
{
    // Lists one of nearly every element kind so the whole text can be compared against one golden
    // file.
    run.c_header = "blocks test";
    add(E_BEAM, {{1, 1000}, {2, 500}, {4, 238.05}, {5, 92}, {7, 1}, {8, 0.1}, {9, 2}, {13, 1}, {14, 0.1}, {15, 2},
                 {19, 6}, {20, 0.5}});
    add(E_COLL, {{1, 1}, {4, 2.5}, {5, 1.5}, {10, 1}});
    add(E_SHIFT, {{1, 0.1}, {2, -0.2}, {3, 5}, {4, 1}, {5, -1}, {6, 2}});
    add(E_LOOP, {{1, 2}});
    add(E_EXPECT, {{1, 1}, {2, 2}});
    add(E_DRIFT, {{1, 50}});
    add(E_ENDLOOP, {{1, 4}});
    add(E_EXPECT, {{1, 3}});
    add(E_SAVE, {{1, 1}});
    add(E_HBOOK, {{1, 1}, {2, 1}, {3, 100}});
    add(E_RAND, {{1, 0.1}, {2, 0.2}, {5, 0.5}, {7, 0.001}});
    add(E_TABLE, {{1, 1}});
    add(E_PRIMARY, {{1, 92}});
    add(E_FRAGMENTS, {{1, 1}, {2, 3}});
    add(E_BRSLIT, {{1, 238}, {2, 92}, {3, 500}, {4, 2}, {7, 10}, {8, 5}, {11, 20}, {12, 20}, {13, 4000.5}});
    add(E_STOP, {{1, 12.011}, {2, 5.9}});
    add(E_RESET);
    add(E_GASDRIFT, {{1, 100}, {2, 4.0026}, {3, 2}, {4, 0.5}, {5, 1}, {6, 1}, {25, 94321}});
    add(E_COOLER, {{1, 1}, {2, 400}, {3, 0.01}});
    add(E_READ, {{1, 100}});
    add(E_USER, {{1, 0}});
    add(E_CHARGE, {{1, 2}, {2, 0}, {3, 0.9}, {4, 0.1}});
    add(E_EQUILIBRIUM, {{1, 1}, {2, 50}, {3, 1.5}});
    add(E_DECAY, {{1, 10}, {2, 100}, {3, 50}, {4, 2}, {5, 1.5}, {6, 3.2}, {9, 1}});
    add(E_SAVE, {{1, 2}});
    // Names of expected-value points 1 to 3, with the table length matching.
    run.erwa_name[1] = "target(first loop)";
    run.erwa_name[2] = "target (final loop)";
    run.erwa_name[3] = "focus";
    run.i_tabewlen = 3;
    // The read settings sit in global options rather than in the READ element.
    opt.read_filename = "in.asc";
    opt.read_file_format = 5;
    opt.read_file_isave = 2;
    opt.read_file_fragment = -1;
    load_user_function_kick();

    // The error flag must stay clear even though the list has a user function and a matrix-free
    // setup.
    EXPECT_EQ(write(), golden("listing_blocks.out"));
    EXPECT_EQ(opt.b_error, 0);
    // drifts of 50 (the loop body once), 100 (gas) and 10 (decay) cm
    Rows m = unit_rows();
    // (x|a) and (y|b) grow by length/1000 per centimetre, so 160 cm gives 0.16.
    m[0][1] = m[2][3] = 0.16;
    EXPECT_EQ(out, "************ Transfer matrix for TARGET-END *****************\n" + matrix_text(m));
}

TEST_F(ListingTest, TargetMatterAndWedgeMatchTheGoldenText)
{
    // Target, matter and wedge blocks, followed by a drift, are compared against both golden
    // files.
    run.c_header = "layers test";
    add(E_TARGET, {{1, 9.0122}, {2, 4}, {3, 1850}, {4, 132}, {5, 50}, {6, 5}, {7, 200}, {11, 1}, {12, 1}, {13, 90},
                   {14, 1}, {15, 200}, {16, 65190}, {22, 1}, {25, -1}, {26, -1}});
    add(E_MATTER, {{1, 12.011}, {2, 6}, {3, 2000}, {4, 1}, {5, 0.5}, {6, 238}, {7, 92}, {8, 500}, {9, 1},
                   {10, 0.02}, {12, 0.1}, {14, 0.5}, {15, 1}, {16, 1}, {18, 0.01}, {26, 0.25}});
    add(E_WEDGE, {{1, 26.98}, {2, 13}, {3, 2700}, {4, 1000}, {5, 10}, {7, 5}, {11, 1}, {12, 1}, {17, 1350},
                  {18, 10}, {22, 24010}});
    add(E_DRIFT, {{1, 100}});
    EXPECT_EQ(write(), golden("listing_layers.out"));
    // the wedge's own thickness belongs to BEAM-WEDGE; WEDGE-END starts behind it
    EXPECT_EQ(out, golden("listing_layers.stdout"));
}

TEST_F(ListingTest, MatrixBlockShowsTheFilesCoefficientsAndTheTrackingMatrixKeepsUnitPP)
{
    // With printing switched on, the matrix block lists the coefficients as they came from the
    // file.
    run.c_header = "matrix test";
    opt.b_print_matrix = 1;
    run.c_mem[1] = "maps/q1.mat";
    Rows t = unit_rows();
    t[0][1] = 1.0;   // (x|a)
    t[2][3] = 2.0;   // (y|b)
    t[0][4] = 0.25;  // (x|p)
    install(1, t, 250.0, 0.5);
    // Row 6 is the path-length term l; here it holds (l|x).
    optics.p_matrix[1]->set(6, 1, 0.3);  // (l|x)
    add_matrix(1, 1, 1);
    EXPECT_EQ(write(), golden("listing_matrix.out"));
    EXPECT_EQ(out, golden("listing_matrix.stdout"));
    // After the listing, the record used for tracking still holds (p|p) = 1.0, not the file's 0.5.
    EXPECT_EQ(optics.p_matrix[1]->get(5, 5), 1.0);
}

TEST_F(ListingTest, MatrixFileWithZeroPPIsListedWithZeroAndAppliedWithOne)
{
    // Both elements name the same record, so the second one sees whatever the first listing left
    // in it.
    opt.b_print_matrix = 1;
    run.c_mem[1] = "m.mat";
    run.c_mem[2] = "m.mat";
    install(1, unit_rows(), 10.0, 0.0);
    // Clears (p|p) so the record starts at zero as the file gave it.
    optics.p_matrix[1]->set(5, 5, 0.0);  // a record nobody set: the listing sets it
    add_matrix(1, 1, 1);
    add_matrix(1, 1, 1);  // a second element on the same record
    const auto lines = lines_of(write());
    std::vector<std::string> p_lines;
    // Keeps only the p rows of the coefficient tables, one per matrix element.
    for (const auto& l : lines)
        if (l.rfind("    p ", 0) == 0) p_lines.push_back(l);
    ASSERT_EQ(p_lines.size(), 2u);
    EXPECT_EQ(p_lines[0], "    p  0.0000e+00  0.0000e+00  0.0000e+00  0.0000e+00  0.0000e+00  0.0000e+00");
    // The first element prints the record's 0 in column p. The listing then sets (p|p) to 1, so
    // the second element on the same record prints 1.0000e+00.
    EXPECT_EQ(p_lines[1], "    p  0.0000e+00  0.0000e+00  0.0000e+00  0.0000e+00  1.0000e+00  0.0000e+00");
    EXPECT_EQ(optics.p_matrix[1]->get(5, 5), 1.0);
    // Both matrices are the identity, and their lengths do not enter the product, so TARGET-END
    // stays the identity.
    EXPECT_EQ(out, "************ Transfer matrix for TARGET-END *****************\n" + matrix_text(unit_rows()));
}

// `terms` is -1 when the listing must show neither the term header nor any coefficient line.
struct PrintCase {
    int print_matrix, calc, print;
    int terms;  // coefficient lines expected (-1: no header either)
};

// A coefficient line: a 5-character monomial label of x a y b p l and
// blanks, then six coefficients, each a blank, a sign or blank and d.dddde+dd.
bool is_term_line(const std::string& l)
{
    // A line is 5 + 6*12 = 77 characters. Example of one field: " -1.2345e-01", made of a blank, a
    // sign, d.dddd, e, the exponent sign and two digits.
    constexpr int width = 12;
    if (l.size() != 5 + 6 * width) return false;
    for (int k = 0; k < 5; ++k)
        if (std::string(" xaybpl").find(l[k]) == std::string::npos) return false;
    // The first two shape characters are only placeholders, because positions 0 and 1 are checked
    // separately just below.
    const std::string shape = "  d.dddde#dd";  // position 1: sign or blank
    for (int c = 0; c < 6; ++c) {
        const std::string f = l.substr(5 + width * c, width);
        if (f[0] != ' ' || (f[1] != ' ' && f[1] != '-')) return false;
        for (int k = 2; k < width; ++k) {
            const char want = shape[k];
            const char got = f[k];
            const bool ok = want == 'd'   ? std::isdigit(static_cast<unsigned char>(got)) != 0
                            : want == '#' ? (got == '+' || got == '-')
                                          : got == want;
            if (!ok) return false;
        }
    }
    return true;
}

TEST_F(ListingTest, PrintOrderSelectsTheTermsShown)
{
    // No lines appear when printing is off or either order is 0. Otherwise the count is every
    // monomial in six variables up to the lower of the two orders: 6, then 6+21 = 27, 27+56 = 83,
    // 83+126 = 209 and 209+252 = 461. So calc 3 with print 2 shows 27, and calc 1 with print 5
    // shows 6.
    const PrintCase cases[] = {
        {0, 3, 3, -1}, {1, 3, 0, -1}, {1, 0, 3, -1}, {1, 3, 2, 27}, {1, 1, 5, 6},
        {1, 3, 3, 83}, {1, 4, 4, 209}, {1, 5, 5, 461},
    };
    const std::string header = "           x             a             y             b             p             l";
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "pmatrix " << c.print_matrix << " calc " << c.calc << " print "
                                          << c.print);
        // TearDown then SetUp gives each case a fresh list, optics and listing file.
        TearDown();
        SetUp();
        opt.b_print_matrix = c.print_matrix;
        install(1, unit_rows(), 10.0, 1.0);
        add_matrix(1, c.calc, c.print);
        const auto lines = lines_of(write());
        int n = 0, headers = 0;
        std::string last;
        for (const auto& l : lines) {
            if (is_term_line(l)) {
                ++n;
                // Only the label is kept, so after the loop `last` holds the label of the final
                // coefficient line.
                last = l.substr(0, 5);
            }
            if (l == header) ++headers;
        }
        EXPECT_EQ(headers, c.terms < 0 ? 0 : 1);
        EXPECT_EQ(n, c.terms < 0 ? 0 : c.terms);
        if (c.terms > 0) {
            // The last label printed must be the one `monomial_label` gives for that term count,
            // so the terms come out in its order.
            EXPECT_EQ(last, monomial_label(c.terms));
        }
        // The length line appears exactly once even when the coefficients are hidden.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "          length =   1.0000e+01 cm"), 1);
    }
}

// ---------------------------------------------------------------- running matrices
TEST_F(ListingTest, DriftOfHundredCentimetresGivesPointOneInXAAndYB)
{
    add(E_DRIFT, {{1, 100}});
    // `body` removes the header, leaving the drift block and the end line.
    EXPECT_EQ(body(write()),
              "  **********************  drift ***********************\n"
              "          length      =   100.0000 cm\n"
              "********************** end    ***********************\n\n");
    // 100 cm puts 1.0000000e-01 in (x|a) and (y|b), per the length/1000 rule.
    EXPECT_EQ(out,
              "************ Transfer matrix for TARGET-END *****************\n"
              "1.0000000e+00\t1.0000000e-01\t0.0000000e+00\t0.0000000e+00\t0.0000000e+00\t\n"
              "0.0000000e+00\t1.0000000e+00\t0.0000000e+00\t0.0000000e+00\t0.0000000e+00\t\n"
              "0.0000000e+00\t0.0000000e+00\t1.0000000e+00\t1.0000000e-01\t0.0000000e+00\t\n"
              "0.0000000e+00\t0.0000000e+00\t0.0000000e+00\t1.0000000e+00\t0.0000000e+00\t\n"
              "0.0000000e+00\t0.0000000e+00\t0.0000000e+00\t0.0000000e+00\t1.0000000e+00\t\n");
}

TEST_F(ListingTest, WedgeSplitsTheBeamLineIntoBeamWedgeAndWedgeEnd)
{
    Rows t1 = unit_rows();
    t1[0][1] = 1.0;
    t1[2][3] = 2.0;
    Rows t2{};
    // A block with a dispersion term (x|p) = 0.5 and sign flips in y, so the product shows that
    // the order t2*t1 matters.
    t2[0][0] = 2.0, t2[0][4] = 0.5;
    t2[1][0] = -1.0, t2[1][1] = 0.5;
    t2[2][2] = -1.0;
    t2[3][3] = -1.0;
    t2[4][4] = 1.0;
    install(1, t1, 100.0, 0.5);
    install(2, t2, 100.0, 1.0);
    add_matrix(1, 1, 1);
    // Density 0 gives the wedge no length, so it adds no drift to any matrix.
    add(E_WEDGE, {{1, 26.98}, {2, 13}, {3, 0.0}, {7, 5}});  // no density: no length
    add_matrix(2, 1, 1);
    write();
    Rows product{};  // t2 * t1, worked out by hand
    // Check of one entry: row 0 of t2 is (2, 0, 0, 0, 0.5), and column 1 of t1 is (1, 1, 0, 0, 0),
    // so the product entry is 2*1 + 0*1 = 2.
    product[0] = {2, 2, 0, 0, 0.5};
    product[1] = {-1, -0.5, 0, 0, 0};
    product[2] = {0, 0, -1, -2, 0};
    product[3] = {0, 0, 0, -1, 0};
    product[4] = {0, 0, 0, 0, 1};
    // BEAM-WEDGE holds only the part before the wedge, WEDGE-END only the part after it, and
    // TARGET-END the whole product. They are printed in this order.
    EXPECT_EQ(out, "************ Transfer matrix for BEAM-WEDGE *****************\n" + matrix_text(t1) +
                       "************ Transfer matrix for TARGET-END *****************\n" + matrix_text(product) +
                       "************ Transfer matrix for WEDGE-END *****************\n" + matrix_text(t2));
    EXPECT_EQ(opt.b_error, 0);
}

TEST_F(ListingTest, LayerLengthsFollowTheirDensity)
{
    // target of 185 mg/cm2 at 1850 mg/cm3 (0.1 cm), reaction target without
    // density (no length), wedge of 540 mg/cm2 at 2700 mg/cm3 (0.2 cm)
    add(E_TARGET, {{1, 9}, {2, 4}, {3, 1850}, {15, 185}});
    // A density of 1e-6 is treated as none: the expected listing shows 0.0000 cm for this element.
    add(E_REACTION_TARGET, {{1, 9}, {2, 4}, {3, 1e-6}, {15, 185}});
    add(E_DRIFT, {{1, 100}});
    add(E_WEDGE, {{1, 27}, {2, 13}, {3, 2700}, {7, 5}, {17, 540}});
    const std::string text = write();
    EXPECT_NE(text.find("          length      =     0.1000 cm\n"), std::string::npos);
    EXPECT_NE(text.find("          length      =     0.0000 cm\n"), std::string::npos);
    EXPECT_NE(text.find("          length      =     0.2000 cm\n"), std::string::npos);
    Rows m = unit_rows();
    // 0.1 + 100 + 0.2 = 100.3 cm, so 0.1003 in (x|a) and (y|b).
    m[0][1] = m[2][3] = (0.1 + 100.0 + 0.2) / 1000.0;
    const std::string target_end = "************ Transfer matrix for TARGET-END *****************\n";
    // Asserted first so the `substr` below never starts from npos.
    ASSERT_NE(out.find(target_end), std::string::npos);
    const std::string after = out.substr(out.find(target_end) + target_end.size());
    EXPECT_EQ(after.substr(0, matrix_text(m).size()), matrix_text(m));
}

TEST_F(ListingTest, DecayInAMagnetOfShapeOneBendsTheMatrices)
{
    // l/rho = 0.5 rad, giving cos ≈ 0.8776 and sin ≈ 0.4794 in the matrix below.
    const double rho = 500.0, l = 250.0;
    add(E_DECAY, {{1, l}, {2, 100}, {3, 50}, {4, 2}, {10, 1}, {14, rho}});
    // A second decay with shape 2 must leave the matrix unchanged, so only the first one bends it.
    add(E_DECAY, {{1, l}, {2, 100}, {3, 50}, {4, 2}, {10, 2}, {14, rho}});  // other shapes: nothing
    const std::string text = write();
    EXPECT_NE(text.find("******************  decay in magnet  ****************\n"), std::string::npos);
    EXPECT_NE(text.find("\n     magnet shape=     1\n"), std::string::npos);
    EXPECT_NE(text.find("\n     param 1     =   500.0000\n"), std::string::npos);
    const double c = std::cos(l / rho), s = std::sin(l / rho);
    Rows m{};
    // The x plane follows the bend by cos and sin of l/rho. The y plane stays a plain drift with
    // (y|b) = l/1000.
    m[0] = {c, rho * s / 1000.0, 0, 0, (1.0 - c) * rho / 100.0};
    m[1] = {-1000.0 * s / rho, c, 0, 0, 10.0 * s};
    m[2] = {0, 0, 1, l / 1000.0, 0};
    m[3] = {0, 0, 0, 1, 0};
    m[4] = {0, 0, 0, 0, 1};
    EXPECT_EQ(out, "************ Transfer matrix for TARGET-END *****************\n" + matrix_text(m));
}

TEST_F(ListingTest, DecayInAMagnetWithoutRadiusStopsTheListing)
{
    // The drift before the bad element is listed; the drift after it must not be.
    add(E_DRIFT, {{1, 10}});
    add(E_DECAY, {{1, 100}, {2, 100}, {3, 50}, {4, 2}, {10, 1}, {14, 0.0}});
    add(E_DRIFT, {{1, 20}});
    const std::string text = write();
    // The radius of zero is echoed with %f. No matrix reaches standard output because the walk
    // stops at this element.
    EXPECT_EQ(out, "siwrite: error: rho of decay,0.000000, in magnet is too small\n");
    EXPECT_EQ(opt.b_error, 1);
    EXPECT_NE(text.find("decay in magnet"), std::string::npos);
    EXPECT_EQ(text.find("20.0000"), std::string::npos);
    EXPECT_EQ(text.find("end    ****"), std::string::npos);
}

TEST_F(ListingTest, ListWithoutEndElementIsRefused)
{
    // Fills every slot with a non-END element, so the search for END runs off the end of the list.
    for (int i = 1; i <= korvel_max_elements; ++i) add(E_RESET);
    write_raw();
    EXPECT_EQ(out, "Don't find 'END' in element\n");
    EXPECT_EQ(opt.b_error, 1);
}

TEST_F(ListingTest, MatrixElementWithoutLoadedMatrixIsRefused)
{
    // Matrix 3 was never installed, and SetUp reset the optics, so no record exists for it.
    run.c_mem[3] = "missing.mat";
    add_matrix(3, 1, 1);
    const std::string text = write();
    EXPECT_EQ(opt.b_error, 1);
    EXPECT_NE(out.find("siwrite: error: no transfer matrix loaded for matrix 3"), std::string::npos);
    // The file name is still listed before the walk stops, and no end line follows.
    EXPECT_NE(text.find("transfer matrix read from file = missing.mat\n"), std::string::npos);
    EXPECT_EQ(text.find("end    ****"), std::string::npos);
}

// ---------------------------------------------------------------- charge states
struct ChargeCase {
    // `count` goes into field 1. The fractions fill the slots that follow in the element's record.
    double count;
    std::vector<double> fractions;
    std::string text;
};

TEST_F(ListingTest, ChargeStateFractionsArePrintedAsPercentages)
{
    const std::string banner = "  ***************** charge states *******************\n";
    // Each fraction is printed times 100, so 0.2 appears as 2.0000e+01 %. A count of 1, 0 or -2
    // also prints the warning line. A negative count still lists as many fractions as its size, so
    // -2 lists two.
    const ChargeCase cases[] = {
        {3, {0.2, 0.5, 0.3},
         "\n     i_rand      =     3\n     i_offset    =     0\n"
         "          d_rand0     =       2.0000e+01   %\n\n"
         "          d_rand1     =       5.0000e+01   %\n\n"
         "          d_rand2     =       3.0000e+01   %\n\n"},
        {1, {1.0},
         "\n     i_rand      =     1\n     i_offset    =     0\n"
         "          !!! achtung, umladung ist ausgeschaltet\n\n"
         "          d_rand0     =       1.0000e+02   %\n\n"},
        {0, {},
         "\n     i_rand      =     0\n     i_offset    =     0\n"
         "          !!! achtung, umladung ist ausgeschaltet\n\n"},
        {-2, {0.75, 0.25},
         "\n     i_rand      =    -2\n     i_offset    =     0\n"
         "          !!! achtung, umladung ist ausgeschaltet\n\n"
         "          d_rand0     =       7.5000e+01   %\n\n"
         "          d_rand1     =       2.5000e+01   %\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        TearDown();
        SetUp();
        const int i = add(E_CHARGE, {{1, c.count}});
        // Fraction k goes into slot 3+k, the slot that d_randk is printed from.
        for (std::size_t k = 0; k < c.fractions.size(); ++k) run.d_data[i][3 + k] = c.fractions[k];
        EXPECT_EQ(body(write()), banner + c.text + "********************** end    ***********************\n\n");
    }
}

TEST_F(ListingTest, ChargeStateCountBeyondTheRecordStopsAtItsLastSlot)
{
    // A count of -200 asks for more fractions than the record can hold.
    const int i = add(E_CHARGE, {{1, -200}});
    for (int k = 3; k < korvel_slots; ++k) run.d_data[i][k] = 0.01;
    const std::string text = write();
    // The listing stops at d_rand77, the record's last slot, instead of reading past it.
    EXPECT_NE(text.find("d_rand77"), std::string::npos);
    EXPECT_EQ(text.find("d_rand78"), std::string::npos);
}

TEST_F(ListingTest, EquilibriumModesNameTheirParameters)
{
    // Modes 1 and 2 name their parameters. Any other mode is reported as unknown, and its
    // parameters are still printed as param1 and param2.
    const std::pair<int, std::string> cases[] = {
        {1, "\n     MODE        =     1\n     <q>         =    50.0000\n     sigma_q     =     1.5000\n"},
        {2, "\n     MODE        =     2    Shima formula\n     param1      =    50.0000\n"
            "     param2      =     1.5000\n"},
        {3, "\n     MODE        =     3    unknown mode number \n\n     param1      =    50.0000\n"
            "     param2      =     1.5000\n"},
    };
    for (const auto& [mode, text] : cases) {
        SCOPED_TRACE(mode);
        TearDown();
        SetUp();
        add(E_EQUILIBRIUM, {{1, mode}, {2, 50}, {3, 1.5}});
        EXPECT_EQ(body(write()), "********  equilibrium_charge_states  *******\n" + text +
                                     "********************** end    ***********************\n\n");
    }
}

// ---------------------------------------------------------------- targets
TEST_F(ListingTest, MomentumDistributionCaptionOfFragmentationTargets)
{
    struct Case {
        double dist, gold;
        const char* caption;
    };
    // In these cases, distribution 1 always gives goldhaber, 2 morrissey, 3 lorenzian and 4
    // unknown. Below 1 (0 or 0.49), a positive field 13 gives goldhaber, and a zero or negative
    // one gives morrissey.
    const Case cases[] = {
        {0, 90, "        goldhaber   ="},  {0, -1, "        morrissey   ="}, {1, -1, "        goldhaber   ="},
        {2, 90, "        morrissey   ="},  {3, 90, "        lorenzian   ="}, {4, 90, "        unknown dist="},
        {0.49, 0, "        morrissey   ="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.dist << " " << c.gold);
        TearDown();
        SetUp();
        add(E_TARGET, {{1, 9}, {2, 4}, {3, 1850}, {6, 5}, {13, c.gold}, {22, c.dist}});
        char line[64];
        // The caption is followed by the field-13 value in %16.4e, so the line also checks the
        // printed number.
        std::snprintf(line, sizeof line, "%s %16.4e\n", c.caption, c.gold);
        const std::string text = write();
        EXPECT_NE(text.find(line), std::string::npos);
        EXPECT_NE(text.find("          i_dist      =     "), std::string::npos);
    }
}

TEST_F(ListingTest, ThicknessUnitWordFollowsTheMode)
{
    // Modes 1-2 print d/r, 3-4 print cm, 5-6 print mg/cm**2, and 7 prints no unit.
    const std::pair<int, const char*> cases[] = {
        {1, " d/r    "}, {2, " d/r    "}, {3, " cm     "}, {4, " cm     "}, {5, "mg/cm**2"}, {6, "mg/cm**2"}, {7, ""},
    };
    for (const auto& [mode, unit] : cases) {
        SCOPED_TRACE(mode);
        TearDown();
        SetUp();
        add(E_TARGET, {{1, 9}, {2, 4}, {6, mode}, {7, 0.5}});
        // The separating blank is added only when a unit word exists, so mode 7 ends right after
        // the number.
        const std::string expect = std::string("          thickness   =     0.5000") + (*unit ? " " : "") + unit + "\n";
        EXPECT_NE(write().find(expect), std::string::npos);
    }
}

class ListingReactionTest : public ListingTest {
protected:
    // Fixes the mass table choice and two masses: 208Pb, and the compound nucleus with Z 102 and A
    // 248. Slot 0 and the first element then make a 40Ca beam at 5 MeV/u, which the reaction
    // numbers of later targets are taken from.
    void SetUp() override
    {
        ListingTest::SetUp();
        reset_mass_tables();
        mass_tables.i_read_audi_table = 1;
        mass_tables.i_sel_mass_table = 2;
        setmymass(82, 208, 207.9766521);
        setmymass(102, 248, 248.1);  // compound nucleus of 40Ca + 208Pb
        run.d_a_all[0] = 39.962590863;
        run.i_z_all[0] = 20;
        add(E_BEAM, {{1, 100}, {2, 5.0}, {4, 39.962590863}, {5, 20}});
    }
    void TearDown() override
    {
        ListingTest::TearDown();
        // Clears the masses again so tests without this fixture never see them.
        reset_mass_tables();
    }

    // The numbers as the formulas give them, for 40Ca at 5 MeV/u on 208Pb.
    void expected(double& b, double& ecm, double& q)
    {
        const double u = 931.4940954, ap = 39.962590863, at = 207.9766521;
        const double r12 = 1.07 * (std::cbrt(ap) + std::cbrt(at));
        const double bc = 20.0 * 82.0 * 197.33 / 137.0 / r12;
        const double x = (bc / 18.34) / std::cbrt(ap * at);
        const double d = -1.35 * std::log(x) / (1.0 - 2.7 / r12);
        b = bc * (r12 / (r12 + d) - (1.35 / x) / r12 * std::exp(-d / 1.35));
        const double g = 5.0 / u + 1.0;
        const double e1 = ap * u * g, p1 = ap * u * std::sqrt(g * g - 1.0), e2 = at * u;
        ecm = std::sqrt((e1 + e2) * (e1 + e2) - p1 * p1) - (ap + at) * u;
        q = (ap + at - 248.1) * u;
    }
};

// The caption is left-aligned in 18 columns, the value uses %16.4le, and the unit is appended as
// given, possibly empty.
std::string eline(const char* caption, double v, const char* unit)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, "          %-18s= %16.4le%s\n", caption, v, unit);
    return buf;
}

TEST_F(ListingReactionTest, FusionReactionTargetPrintsItsNumbersAndNoDistribution)
{
    // Field 21 = -2 selects fusion evaporation, and fields 24 and 25 give the CM energy window of
    // 20 to 40 MeV.
    add(E_REACTION_TARGET, {{1, 208}, {2, 82}, {3, 11350}, {4, 244}, {5, 102}, {6, 5}, {13, 90}, {21, -2},
                            {22, 1}, {23, 0}, {24, 20}, {25, 40}});
    const std::string text = write();
    EXPECT_EQ(opt.b_error, 0);
    EXPECT_EQ(text.find("goldhaber"), std::string::npos);
    double b, ecm, q;
    expected(b, ecm, q);
    EXPECT_GT(b, 150.0);  // a Coulomb barrier of about 180 MeV
    EXPECT_LT(b, 210.0);
    EXPECT_NEAR(ecm, 5.0 * 39.96 * 207.98 / (39.96 + 207.98), 0.5);
    // f converts a CM energy to MeV/u in the lab: (ap+at)/(at*ap) ≈ 247.94/8311.4 ≈ 0.02983. So 20
    // MeV (CM) becomes about 0.597 MeV/u.
    const double f = (39.962590863 + 207.9766521) / 207.9766521 / 39.962590863;
    char window[2][160];
    std::snprintf(window[0], sizeof window[0], "          Emin              = %16.4le MeV(CM) %16.4le MeV/u(lab)\n",
                  20.0, f * 20.0);
    std::snprintf(window[1], sizeof window[1], "          Emax              = %16.4le MeV(CM) %16.4le MeV/u(lab)\n",
                  40.0, f * 40.0);
    // The reaction target prints its numbers with " MeV" units and both window lines.
    const std::string numbers = "          Fusion-evaporation mode\n" + eline("B_fu", b, " MeV") +
                                eline("E_CM", ecm, " MeV") + eline("Q", q, " MeV") + eline("E_x", ecm + q, " MeV") +
                                window[0] + window[1];
    EXPECT_NE(text.find(numbers), std::string::npos) << text;
    EXPECT_NE(text.find("          Af          =   244.0000  ->     39.9626\n"
                        "          Zf          =   102.0000  ->     20.0000\n\n"),
              std::string::npos)
        << text;
    // Field 21 is echoed as f_spalt.
    EXPECT_NE(text.find("          f_spalt     =    -2.0000\n"), std::string::npos);
}

TEST_F(ListingReactionTest, FusionTargetPrintsWindowLinesOnlyWhenGiven)
{
    // The plain target prints the same numbers without units. Field 23 = 25 prints Emin, and field
    // 24 = -1 suppresses Emax.
    add(E_TARGET, {{1, 208}, {2, 82}, {3, 11350}, {4, 244}, {5, 102}, {6, 5}, {21, -2}, {22, 0}, {23, 25},
                   {24, -1}});
    const std::string text = write();
    double b, ecm, q;
    expected(b, ecm, q);
    const std::string numbers = "          Fusion-evaporation mode\n" + eline("B_fu", b, "") + eline("E_CM", ecm, "") +
                                eline("Q", q, "") + eline("E_x", ecm + q, "") + "          Emin              = ";
    EXPECT_NE(text.find(numbers), std::string::npos) << text;
    EXPECT_EQ(text.find("Emax"), std::string::npos);
    EXPECT_EQ(text.find("          Af          ="), std::string::npos);  // kind -2 hides the fragment
}

TEST_F(ListingReactionTest, FusionFissionNamesItsSystematics)
{
    // Kind -4 with distribution 2 names the fission systematics, and because the kind is below
    // -3.5 the fragment lines come back.
    add(E_TARGET, {{1, 208}, {2, 82}, {3, 11350}, {6, 5}, {21, -4}, {22, 2}, {23, -1}, {24, -1}});
    const std::string text = write();
    EXPECT_NE(text.find("Fusion-evaporation mode"), std::string::npos);
    EXPECT_NE(text.find("\n          fission (BROSA-FORMEL NUCL.PHYS.A502 (1989) 423C, 190402)\n"), std::string::npos);
    EXPECT_NE(text.find("          Af          ="), std::string::npos);  // kind below -3.5
}

TEST_F(ListingReactionTest, RadiativeCaptureTargetPrintsTheFourNumbers)
{
    // Kind -100 gives the capture heading and the four numbers followed by two blank lines, with
    // no energy window.
    add(E_TARGET, {{1, 208}, {2, 82}, {3, 11350}, {6, 5}, {21, -100}, {23, 25}});
    const std::string text = write();
    double b, ecm, q;
    expected(b, ecm, q);
    EXPECT_NE(text.find("          radiative capture mode\n" + eline("B_fu", b, "") + eline("E_CM", ecm, "") +
                        eline("Q", q, "") + eline("E_x", ecm + q, "") + "\n\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Emin"), std::string::npos);
}

TEST_F(ListingTest, FusionTargetWithoutEarlierBeamSaysSo)
{
    // No beam element precedes the target, so the reaction numbers cannot be worked out. The
    // listing says so and still clears the error flag.
    add(E_TARGET, {{1, 208}, {2, 82}, {3, 11350}, {6, 5}, {21, -3}});
    const std::string text = write();
    EXPECT_NE(text.find("          Fusion-evaporation mode\n"
                        "          no beam element before this element: no reaction numbers\n"),
              std::string::npos);
    EXPECT_EQ(opt.b_error, 0);
}

TEST_F(ListingTest, TwoBodyKindsShowOnlyTheGivenEnergiesAndAngles)
{
    // For kind -1, the target lists the upper-case Ex1 and theta_min, while the reaction target
    // lists the lower-case ex2 and theta_max. The assertions below check that neither shows the
    // other's names and that no fusion text appears.
    add(E_TARGET, {{1, 9}, {2, 4}, {6, 5}, {21, -1}, {23, 2.5}, {24, 0}, {25, 0}, {26, -1}});
    add(E_REACTION_TARGET, {{1, 9}, {2, 4}, {6, 5}, {21, -1}, {24, 0}, {25, 3.5}, {26, -1}, {27, 4}});
    const std::string text = write();
    EXPECT_NE(text.find("          Ex1         =     2.5000\n          theta_min   =     0.0000\n"), std::string::npos);
    EXPECT_EQ(text.find("Ex2"), std::string::npos);
    EXPECT_NE(text.find("          ex2         =     3.5000\n          theta_max   =     4.0000\n"), std::string::npos);
    EXPECT_EQ(text.find("ex1"), std::string::npos);
    EXPECT_EQ(text.find("Fusion"), std::string::npos);
}

// ---------------------------------------------------------------- small blocks
TEST_F(ListingTest, ExpectedValueCounterAdvancesByTwoInsideALoop)
{
    // Outside a loop the counter steps by one; inside a loop each expected value steps by two.
    // That gives 1, then 2 and 4 in the loop, then 6 after it, then 7.
    add(E_EXPECT, {{1, 1}});
    add(E_LOOP, {{1, 3}});
    add(E_EXPECT, {{1, 2}, {2, 3}});
    add(E_EXPECT, {{1, 4}, {2, 5}});
    add(E_ENDLOOP, {{1, 2}});
    add(E_EXPECT, {{1, 6}});
    // Point 0 has no table name, so its name line is printed as a blank.
    add(E_EXPECT, {{1, 0}});  // a point beyond the table: no name
    // Name for point 6, which the counter-6 element's block must print.
    run.erwa_name[6] = "end";
    const std::string text = write();
    std::vector<int> counters;
    for (const auto& l : lines_of(text)) {
        int n;
        if (std::sscanf(l.c_str(), "  ***********  expected value %d", &n) == 1) counters.push_back(n);
    }
    EXPECT_EQ(counters, (std::vector<int>{1, 2, 4, 6, 7}));
    EXPECT_NE(text.find("\n end \n"), std::string::npos);
    EXPECT_NE(text.find("\n  \n"), std::string::npos);
}

TEST_F(ListingTest, CollimatorSaveAndHistogramCountersRunIndependently)
{
    // Save and HBOOK blocks are numbered 1 and 2 each, independently of one another and of the
    // collimator numbers, which come from field 1.
    add(E_COLL, {{1, 1}});
    add(E_SAVE);
    add(E_COLL, {{1, 2}});
    add(E_HBOOK);
    add(E_SAVE);
    add(E_HBOOK);
    add(E_COLL, {{1, 3}});
    const std::string text = write();
    for (const char* s : {"  *********************  coll   1 ****", "  *********************  coll   2 ****",
                          "  *********************  coll   3 ****", "  ********************** save   1 ****",
                          "  ********************** save   2 ****", "  ***********  HBOOK           1  ****",
                          "  ***********  HBOOK           2  ****"})
        EXPECT_NE(text.find(s), std::string::npos) << s;
}

TEST_F(ListingTest, FragmentListModesAndGzippedRead)
{
    // Fragment mode 2 prints the count from field 2, and read format 6 is described as gzipped
    // ascii.
    add(E_FRAGMENTS, {{1, 2}, {2, 12}});
    add(E_READ);
    opt.read_filename = "run.asc.gz";
    opt.read_file_format = 6;
    opt.read_file_isave = 1;
    opt.read_file_fragment = 3;
    EXPECT_EQ(body(write()),
              "  ****************** fragments **********************\n\n"
              "     number of fragments:    12\n\n"
              "  ********************** READ ***********************\n\n"
              "  FILE: run.asc.gz\n"
              "  File format: gzipped ascii.  Save point is 1.  fragment 3.\n"
              "********************** end    ***********************\n\n");
}

TEST_F(ListingTest, UserFunctionWithoutLoadedRecordShowsItsIndexOnly)
{
    // Nothing is loaded under ID 4, so only the ID and the notice are printed.
    add(E_USER, {{1, 4}});
    EXPECT_EQ(body(write()),
              "***************  call external function  ************\n"
              "\n     ID          =     4"
              "\n     no user function loaded under this ID\n"
              "********************** end    ***********************\n\n");
}

// Same signature as the entry point kept in `symbol`; it is never called by the listing here.
int user_function_stub(double*, double*, double*, char*) { return 0; }

TEST_F(ListingTest, UserFunctionCutShortByTheDeckEndIsListedAsStored)
{
    // The deck ended inside the element's lines: the record holds the loaded
    // entry point and names, but the counter was not advanced.
    user_functions = UserFunctions();
    s_ext_function& u = user_functions.p_ext_function[0];
    u.symbol = user_function_stub;
    u.library = "./libu.so";
    u.name = "kick";
    u.opt_par.fill(-10000.0);
    add(E_USER, {{1, 0}});
    const std::string text = body(write());
    // The stored library and name are listed even though the counter says no function was loaded.
    EXPECT_NE(text.find("\n     library     = ./libu.so\n     name        = kick"), std::string::npos) << text;
    EXPECT_EQ(text.find("no user function loaded"), std::string::npos) << text;
}

TEST_F(ListingTest, DebugSwitchTracesTheWalk)
{
    // Tracing is switched on. The trace lines go to standard output ahead of the matrix dump.
    opt.b_check = 1;
    install(1, unit_rows(), 1.0, 1.0);
    // Calculated order 3 and print order 2: the trace shows the matrix printer working at order 2,
    // the lower of the two.
    add_matrix(1, 3, 2);
    write();
    EXPECT_EQ(out,
              "   siwrite:\n"
              "   siwrite: i_element =     1\n"
              "  siprma:   i_order  =     2\n"
              "   siwrite: i_element =     2\n"
              "************ Transfer matrix for TARGET-END *****************\n" +
                  matrix_text(unit_rows()));
}

}  // namespace
