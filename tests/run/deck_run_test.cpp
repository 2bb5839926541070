// Whole runs of small decks through the program.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "support/testutil.h"

using testutil::RunResult;
using testutil::TempDir;

namespace {

// Beam card of 1000 rays that most tests splice between a title line "t" and their own elements,
// always closing the deck with "end". The slit test's comment gives its x as uniform in -1 to 1
// cm, which is why a slit of plus or minus 0.5 cm passes about half of it.
const char* beam_1000 =
    "beam\n1000\n500 0 238 92 0\n1\n1 2 0 0 0\n1\n1 2 0 0 0\n0\n0 0 0 0 0\n";

// Counts occurrences of `what`, overlapping ones included, because each search restarts one
// character after the last hit: "aa" occurs 3 times in "aaaa". An empty `what` is found at every
// position from 0 to the text's size, so it counts size + 1.
size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

}  // namespace

// A loop of three passes puts the point inside it at z = 100, 200 and 300 cm. Only the first and
// the final pass are expected to leave an entry in the listing.
TEST(DeckRun, PointsInsideALoopAreFilledOnTheFirstAndLastPass)
{
    TempDir dir;
    // The deck is the title "t", the beam card, then a loop body of one 100 cm drift and one
    // point, so the whole line is 3 × 100 = 300 cm long.
    RunResult r = testutil::run_deck(dir, std::string("t\n") + beam_1000 +
                                  "loop 3\ndrift 100\nexpected_values inner\nendloop\nend\n");
    // Fatal check: after a failed run the listing may not exist, so the test stops here and prints
    // the run's output instead of a chain of misleading mismatches.
    ASSERT_EQ(r.status, 0) << r.out;
    std::string listing = testutil::read_file(dir.file("deck.out"));
    // Both labels are matched with their exact spacing and trailing newline, so any change in how
    // the listing names loop passes breaks this test.
    EXPECT_NE(listing.find("        (inner(first loop))\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("        (inner (final loop))\n"), std::string::npos);
    // each point saw every ray once; the positions are those of passes 1 and 3
    EXPECT_EQ(count(listing, "   tr: particles  =       1000"), 2u);
    EXPECT_NE(listing.find("z   =        100.0000cm"), std::string::npos);
    EXPECT_NE(listing.find("z   =        300.0000cm"), std::string::npos);
    // The total length is taken from standard output, not from the listing, and must be the sum
    // over all three passes.
    EXPECT_NE(r.out.find("Total length is        300.00 cm."), std::string::npos);
}

// The transmission of a centred slit must agree in three outputs of one run: the collimator file
// deck.coll written with option pcoll, the listing's transmission line and the table cell.
TEST(DeckRun, SlitTransmissionInListingTableAndCollimatorFile)
{
    TempDir dir;
    // x uniform in [-1, 1] cm: a slit of +-0.5 cm passes half the rays
    RunResult r = testutil::run_deck(dir, std::string("t\noption pcoll\n") + beam_1000 +
                                  "drift 10\nslit -0.5 0.5\nexpected_values behind\ntable\n1\n1 15\nend\n");
    ASSERT_EQ(r.status, 0) << r.out;
    std::string coll = testutil::read_file(dir.file("deck.coll"));
    // rfind with start position 0 only matches at index 0, so this asserts that the collimator
    // file begins with exactly these characters.
    ASSERT_EQ(coll.rfind("beam           :      1000\nafter coll    1:", 0), 0u) << coll;
    // The colon of the "beam" line lies before index 20, so searching from 20 lands on the colon
    // after "after coll    1". stoi skips the leading blanks of the next 10 characters and reads
    // the number of rays behind the slit.
    int passed = std::stoi(coll.substr(coll.find(':', 20) + 1, 10));
    // 1000 rays that each pass with chance one half spread by sqrt(1000 × 0.25) ≈ 16 rays, so the
    // allowed 60 is nearly four standard deviations.
    EXPECT_NEAR(passed, 500, 60);
    std::string listing = testutil::read_file(dir.file("deck.out"));
    char tr[64];
    // The listing must print exactly the count over 1000 in this format: 512 rays give "tr: total
    // =      0.512".
    std::snprintf(tr, sizeof tr, "tr: total = %10.3g", passed / 1000.0);
    EXPECT_NE(listing.find(tr), std::string::npos) << tr << "\n" << listing;
    std::string table = testutil::read_file(dir.file("deck.tab"));
    char cell[32];
    // The table holds the same fraction in exponent form, behind one blank: 512 rays give "
    // 5.120e-01".
    std::snprintf(cell, sizeof cell, " %10.3e", passed / 1000.0);
    EXPECT_NE(table.find(cell), std::string::npos) << table;
}

// The text list mode writes one line per saved ray to deck.asc. The test tells the saves apart by
// the leading fields of each line.
TEST(DeckRun, TextListModeLinesPerSave)
{
    TempDir dir;
    RunResult r = testutil::run_deck(dir, std::string("t\noption listmode ascii\n") + beam_1000 +
                                  "save\nslit -0.5 0.5\nsave\nloop 3\nsave\nendloop\nend\n");
    ASSERT_EQ(r.status, 0) << r.out;
    std::string asc = testutil::read_file(dir.file("deck.asc"));
    // Each pattern starts with a newline, so only line starts count. The first save, before the
    // slit, must hold all 1000 rays; the second only those the slit passes, 400 to 600 of them.
    size_t first = count(asc, "\n  1   0 ");
    size_t second = count(asc, "\n  2   0 ");
    EXPECT_EQ(first, 1000u);
    EXPECT_GT(second, 400u);
    EXPECT_LT(second, 600u);
    // The number of lines ending in " 1" and the number ending in " 3" must each equal the slit
    // survivors. Any extra line with such an ending, from any save, breaks these checks.
    EXPECT_EQ(count(asc, " 1\n"), second);
    EXPECT_EQ(count(asc, " 3\n"), second);

    // outside the text list modes a save inside a loop ends the run
    r = testutil::run_deck(dir, std::string("t\noption listmode rwn\n") + beam_1000 + "loop 3\nsave\nendloop\nend\n");
    // 256 - 27 is 229, the same status the CWN test below expects as a literal.
    EXPECT_EQ(r.status, 256 - 27) << r.out;
    EXPECT_NE(r.out.find("<E> save keyword cannot be used inside of loop"), std::string::npos);
}

TEST(DeckRun, LoopNestingIsRefusedBeforeAnyRay)
{
    TempDir dir;
    // A loop inside a loop must end the run with status 210 before tracking starts. The absence of
    // the "primary beam  :" line shows that no ray was started.
    RunResult r = testutil::run_deck(dir, std::string("t\n") + beam_1000 + "loop 2\nloop 2\nendloop\nendloop\nend\n");
    EXPECT_EQ(r.status, 256 - 46);
    EXPECT_NE(r.out.find("<E> simain: loop nest cannot be allowed yet"), std::string::npos);
    EXPECT_EQ(r.out.find("primary beam  :"), std::string::npos);
    // An endloop without an opening loop gives status 209. The message is matched on a prefix, so
    // only its start is fixed.
    r = testutil::run_deck(dir, std::string("t\n") + beam_1000 + "endloop\nend\n");
    EXPECT_EQ(r.status, 256 - 47);
    EXPECT_NE(r.out.find("<E> simain: LOOP statement incorrectly neste"), std::string::npos);
}

TEST(DeckRun, CompressedListModeHoldsTheSameLinesAsThePlainFile)
{
    TempDir plain_dir, gz_dir;
    // Shared body with two saves: one behind a 10 cm drift and one behind the slit.
    const std::string body = std::string(beam_1000) + "drift 10\nsave\nslit -0.5 0.5\nsave\nend\n";
    // 1 cm and 2 mrad half-widths of mode 1 from the default seed
    RunResult r = testutil::run_deck(plain_dir, "t\noption listmode ascii\nbeam\n3\n500 0 238 92 0\n1\n1 2 0 0 0\n0\n"
                                    "0 0 0 0 0\n0\n0 0 0 0 0\nsave\nend\n");
    ASSERT_EQ(r.status, 0) << r.out;
    std::string asc = testutil::read_file(plain_dir.file("deck.asc"));
    // Adding 9 skips "Brho[Tm]" and its newline, so the text starts at the first ray line.
    std::string first = asc.substr(asc.find("Brho[Tm]\n") + 9);
    EXPECT_EQ(first.rfind("  1   0  4.740740e-01  1.119470e-01 ", 0), 0u) << first;

    // This run writes deck.asc in plain_dir again. The plain file read below is therefore this
    // deck's, not the three-ray file checked above.
    r = testutil::run_deck(plain_dir, "t\noption listmode ascii\n" + body);
    ASSERT_EQ(r.status, 0) << r.out;
    r = testutil::run_deck(gz_dir, "t\noption listmode gzascii\n" + body);
    ASSERT_EQ(r.status, 0) << r.out;
    // gzip -dc writes the decompressed file to standard output, which the run result keeps as its
    // output text.
    RunResult unzipped = testutil::run_program({"/bin/gzip", "-dc", gz_dir.file("deck.asc.gz")}, gz_dir.path());
    ASSERT_EQ(unzipped.status, 0);
    std::string plain = testutil::read_file(plain_dir.file("deck.asc"));
    // Everything up to and including the caption line is dropped, so only the ray lines of the two
    // files are compared.
    auto lines_after_caption = [](const std::string& text) { return text.substr(text.find("Brho[Tm]\n") + 9); };
    EXPECT_EQ(lines_after_caption(unzipped.out), lines_after_caption(plain));
    // The decompressed file must still begin with the banner of the plain format, with the newline
    // right after the stars.
    EXPECT_EQ(unzipped.out.rfind("********** KORVEL ascii listmode output file *********\n", 0), 0u);
}

// Both list-mode files of a five-ray deck must match stored files byte for byte. Any change of
// format, of number rounding or of random draws means updating the files under tests/data/run.
TEST(DeckRun, TextListModeFilesEqualTheGoldenFiles)
{
    const std::string body = "option listmode ascii\nbeam\n5\n500 0 238 92 0\n1\n1 2 0 0 0\n1\n1 2 0 0 0\n0\n"
                             "0 0 0 0 0\ndrift 100\nsave\nslit -0.5 0.5\nsave\nend\n";
    const std::string golden = testutil::source_dir() + "/tests/data/run/";
    TempDir plain;
    RunResult r = testutil::run_deck(plain, "list mode golden\n" + body);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(testutil::read_file(plain.file("deck.asc")), testutil::read_file(golden + "listmode_five_rays.asc"));

    TempDir gz;
    std::string gz_body = body;
    // The first "ascii" in the body is the one on the option line, so this turns the option into
    // gzascii and changes nothing else.
    gz_body.replace(gz_body.find("ascii"), 5, "gzascii");
    r = testutil::run_deck(gz, "list mode golden\n" + gz_body);
    ASSERT_EQ(r.status, 0) << r.out;
    RunResult unzipped = testutil::run_program({"/bin/gzip", "-dc", gz.file("deck.asc.gz")}, gz.path());
    // The decompressed text is compared with a stored file of its own, not with the plain golden
    // file.
    EXPECT_EQ(unzipped.out, testutil::read_file(golden + "listmode_five_rays_gz.txt"));
}

TEST(DeckRun, SaveInsideALoopOutsideTheTextModesEndsWithMinus27)
{
    TempDir dir;
    RunResult r = testutil::run_deck(dir, std::string("t\noption listmode cwn\n") + beam_1000 + "loop 3\nsave\nendloop\nend\n");
    // 229 equals 256 - 27, the status the text list mode test also expects for this deck shape.
    EXPECT_EQ(r.status, 229) << r.out;
    EXPECT_NE(r.out.find("<E> save keyword cannot be used inside of loop"), std::string::npos);
}

TEST(DeckRun, ExpectedValuesOfAUniformBeamMatchItsMoments)
{
    // 10^4 rays uniform in x (half-width 1 cm): mean 0, sigma 1/sqrt(3)
    TempDir dir;
    // With 10^4 rays the standard error of the mean is 0.577 / 100 ≈ 0.0058 cm.
    RunResult r = testutil::run_deck(dir, "t\nbeam\n10000\n500 0 238 92 0\n1\n1 2 0 0 0\n1\n1 2 0 0 0\n0\n0 0 0 0 0\n"
                              "expected_values start\nend\n");
    ASSERT_EQ(r.status, 0) << r.out;
    std::string listing = testutil::read_file(dir.file("deck.out"));
    size_t p = listing.find("     <     x     >=");
    ASSERT_NE(p, std::string::npos);
    double mean = 0, sigma = 0;
    // Blanks in a scanf format match any run of white space. The parse therefore tolerates changed
    // spacing but not changed words, and both numbers must convert for the count to be 2.
    ASSERT_EQ(std::sscanf(listing.c_str() + p, "     <     x     >= %lf cm     sigma     x     = %lf", &mean, &sigma),
              2);
    const double width = 1.0 / std::sqrt(3.0);
    // The allowed 4 × 0.577 / 100 ≈ 0.023 cm is four standard errors of the mean of 10^4 rays.
    EXPECT_NEAR(mean, 0.0, 4 * width / 100.0);
    // The fixed tolerance of 0.02 cm is about 3.5 % of the expected 0.577 cm.
    EXPECT_NEAR(sigma, width, 0.02);
    EXPECT_NE(listing.find("   tr: particles  =      10000"), std::string::npos);
}

TEST(DeckRun, HistogramsAndNtuplesInTheHbookFile)
{
    // Twenty rays of the same 238U beam keep the entry counts small and exact.
    const std::string beam20 = "beam\n20\n500 0 238 92 0\n1\n1 2 0 0 0\n1\n1 2 0 0 0\n0\n0 0 0 0 0\n";
    // One 1-dimensional and one 2-dimensional histogram, then three saves: at the start, after 10
    // cm of drift and behind the slit.
    const std::string line = "hbook 1 1 10 -1 1\nhbook 2 1 10 -1 1 3 10 -1 1\nsave\ndrift 10\nsave\n"
                             "slit -0.5 0.5\nsave\nend\n";
    // Runs the hbkdump tool on the run's deck.hbk and keeps its printed text for searching.
    auto dump = [](const TempDir& dir) {
        return testutil::run_program({testutil::tool_bin("hbkdump"), dir.file("deck.hbk")}, dir.path()).out;
    };

    // the same rays in the text list mode tell how many pass the slit
    TempDir text;
    // Two runs of the same deck differ only in the list mode. The count behind the slit is taken
    // from the text file and then required of the RWN ntuple, which assumes that both runs draw
    // the same rays.
    ASSERT_EQ(testutil::run_deck(text, "t\noption listmode ascii\n" + beam20 + line).status, 0);
    // Lines of the third save start with "  3   0 "; their number is the count of rays behind the
    // slit.
    const size_t behind_slit = count(testutil::read_file(text.file("deck.asc")), "\n  3   0 ");

    TempDir rwn;
    RunResult r = testutil::run_deck(rwn, "t\noption listmode rwn\n" + beam20 + line);
    ASSERT_EQ(r.status, 0) << r.out;
    std::string d = dump(rwn);
    EXPECT_NE(d.find("OBJECT id=       101 type=1D\n  title=1:X\n"), std::string::npos) << d;
    EXPECT_NE(d.find("OBJECT id=       102 type=2D\n  title=2:X*Y\n"), std::string::npos);
    // The pattern begins with two blanks. The ntuple lines have a single blank before "entries="
    // after nvar, so only the two histogram lines can match, each holding all 20 rays.
    EXPECT_EQ(count(d, "  entries=        20\n"), 2u);  // every ray fills both histograms
    for (int k = 1; k <= 3; ++k) {
        char head[96];
        // The id is printed right-aligned in a field of 10. Nine blanks before a one-digit k fill
        // that field, which holds for k from 1 to 3.
        std::snprintf(head, sizeof head, "OBJECT id=         %d type=RWN\n  title=Save %d\n", k, k);
        EXPECT_NE(d.find(head), std::string::npos) << head;
    }
    char last[64];
    // %10zu reproduces the dump's right-aligned entry count: 11 rays appear as "        11".
    std::snprintf(last, sizeof last, "title=Save 3\n  nvar=    15 entries=%10zu\n", behind_slit);
    EXPECT_NE(d.find(last), std::string::npos) << d;

    TempDir cwn;
    // The CWN check is looser. It only asks for both histograms, a SAVE title and 20 entries
    // somewhere in the dump.
    r = testutil::run_deck(cwn, "t\noption listmode cwn\n" + beam20 + line);
    ASSERT_EQ(r.status, 0) << r.out;
    d = dump(cwn);
    EXPECT_NE(d.find("OBJECT id=       101"), std::string::npos);
    EXPECT_NE(d.find("OBJECT id=       102"), std::string::npos);
    EXPECT_NE(d.find("title=SAVE"), std::string::npos) << d;
    EXPECT_NE(d.find("entries=        20"), std::string::npos);
}

TEST(DeckRun, FragmentsThroughTargetAndDegrader)
{
    TempDir dir;
    // Writes plain spline files for beryllium and aluminium into the run directory. The deck's
    // dreva_splines_ascii keyword is used together with them.
    RunResult g = testutil::run_program({testutil::tool_bin("mksplines"), "--out", dir.file("splines"), "Be", "Al"},
                                        dir.path());
    ASSERT_EQ(g.status, 0) << g.out;
    RunResult r = testutil::run_deck(dir, "t\ndreva_splines_ascii\nbeam\n500\n500 0 48 20 0\n2\n0.1 1 0 0 0\n2\n0.1 1 0 0 0\n"
                              "0\n0 0 0 0 0\ntarget\n9 4 1848 0 0 0\n44 16\n5 1000 0 0 0\n1 1 0 1 0 0\n"
                              "expected_values target\nmatter\n27 13 2700\n3 2000 0 0 0\n0 0 0\n0 0 0\n1 1 0 1 1\n"
                              "0 0 0 0\nexpected_values degrader\ntable\n2\n1 5\n2 5\nend\n");
    ASSERT_EQ(r.status, 0) << r.out;
    // The fragment line on standard output fixes the tracked fragment at A 43.99 and Z 16.
    EXPECT_NE(r.out.find("  fragment    1 : Af= 43.99 Zf= 16"), std::string::npos) << r.out;
    std::string table = testutil::read_file(dir.file("deck.tab"));
    double e_target = 0, e_degrader = 0;
    // Searching with the leading newline finds the row only at a line start. The two numbers after
    // mass and charge are the energies at the target point and at the degrader point, in the
    // table's column order.
    size_t row = table.find("\n  43.99 16");
    ASSERT_NE(row, std::string::npos) << table;
    ASSERT_EQ(std::sscanf(table.c_str() + row, "\n  43.99 16 %lf %lf", &e_target, &e_degrader), 2) << table;
    // the fragment keeps about the beam's velocity; 2 g/cm2 of aluminium
    // take some 25 MeV/u from a 44S ion near 480 MeV/u
    EXPECT_GT(e_target, 450.0);
    EXPECT_LT(e_target, 500.0);
    EXPECT_GT(e_target - e_degrader, 15.0);
    EXPECT_LT(e_target - e_degrader, 40.0);
}

TEST(DeckRun, ColumnWiseRecordHoldsFifteenSaves)
{
    // Builds a CWN deck with `saves` save cards in a row. Sixteen saves exceed the 15 the ntuple
    // takes and must give the warning; 15 must not.
    auto deck = [](int saves) {
        std::string d = std::string("t\noption listmode cwn\n") + beam_1000;
        for (int k = 0; k < saves; ++k) d += "save\n";
        return d + "end\n";
    };
    TempDir dir;
    RunResult r = testutil::run_deck(dir, deck(16));
    ASSERT_EQ(r.status, 0) << r.out;
    // Both lines, with the newline before them, must appear together and in this order.
    EXPECT_NE(r.out.find("\n**** save keywords can be used 15 times ******\n"
                         "warning: only the first 15 saves of a ray go to the ntuple\n"),
              std::string::npos);
    r = testutil::run_deck(dir, deck(15));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("save keywords can be used"), std::string::npos);
}

TEST(DeckRun, ChargeStatesBeyondEveryIonsChargeAreRefusedAtSetUp)
{
    TempDir dir;
    // A 12C beam of 10 rays. With 6 protons a carbon ion can carry at most 6 electrons.
    const std::string c12 = "beam\n10\n500 0 12 6 0\n1\n1 2 0 0 0\n1\n1 2 0 0 0\n0\n0 0 0 0 0\n";
    // three states from 5 electrons: 5, 6, 7 -- a carbon ion has at most 6
    RunResult r = testutil::run_deck(dir, "t\n" + c12 + "charge_states\n3 5\n20 50 30\nend\n");
    // Status 241, that is 256 - 15, is the set-up refusal status that most refusals in the tables
    // below also expect.
    EXPECT_EQ(r.status, 256 - 15) << r.out;
    EXPECT_NE(r.out.find("error happened at siinit routine\n"), std::string::npos);
    // "3 0" asks for 0, 1 and 2 electrons, all possible for carbon, so the same deck runs.
    r = testutil::run_deck(dir, "t\n" + c12 + "charge_states\n3 0\n20 50 30\nend\n");
    EXPECT_EQ(r.status, 0) << r.out;
}

TEST(DeckRun, PointsBehindALoopRunOnceArePrinted)
{
    // loop 1 and loop 0 must give the same result. The point behind the loop is at z = 100 + 10 =
    // 110 cm with all 1000 rays, so a count of 0 still has the body's drift in the line.
    for (const char* count_line : {"loop 1\n", "loop 0\n"}) {
        SCOPED_TRACE(count_line);
        TempDir dir;
        RunResult r = testutil::run_deck(dir, std::string("t\n") + beam_1000 + count_line +
                                      "drift 100\nexpected_values inner\nendloop\ndrift 10\nexpected_values after\n"
                                      "table\n2\n1 15\n3 15\nend\n");
        ASSERT_EQ(r.status, 0) << r.out;
        std::string listing = testutil::read_file(dir.file("deck.out"));
        // the final-pass point holds no ray; the point behind the loop has them all
        size_t after = listing.find("        (after)\n");
        ASSERT_NE(after, std::string::npos) << listing;
        // Searching from the "(after)" label limits the checks to the point behind the loop.
        // Particle and z lines printed before it cannot satisfy them.
        EXPECT_NE(listing.find("   tr: particles  =       1000", after), std::string::npos) << listing;
        EXPECT_NE(listing.find("z   =        110.0000cm", after), std::string::npos) << listing;
        std::string table = testutil::read_file(dir.file("deck.tab"));
        // No table cell may be the "--" placeholder, and exactly two cells must show a
        // transmission of 1: both tabled points keep every ray.
        EXPECT_EQ(table.find("     --    "), std::string::npos) << table;
        EXPECT_EQ(count(table, " 1.000e+00"), 2u) << table;
    }
}

namespace {

// Plain spline files for every projectile in beryllium (and aluminium) under
// the run's KORVEL_DIR.
void make_splines(const TempDir& dir)
{
    // A fatal assertion in a void helper ends only the helper. The calling test goes on, so it
    // cannot count on the spline files after a failure here.
    RunResult g =
        testutil::run_program({testutil::tool_bin("mksplines"), "--out", dir.file("splines"), "Be", "Al"}, dir.path());
    ASSERT_EQ(g.status, 0) << g.out;
}

// Twenty rays of 238U92+ at 500 MeV/u, the same ion and energy as beam_1000, with different pair
// lines.
const char* u238_beam_20 = "beam\n20\n500 0 238 92 0\n2\n0.1 1 0 0 0\n2\n0.1 1 0 0 0\n2\n0.05 0 0 0 0\n";

}  // namespace

TEST(DeckRun, FissionTargetBehindAPrimaryBeamElementRuns)
{
    // the beam (entry 0) crosses the fission target as matter: only the
    // fragments need a fission energy
    // (a width parameter of 300 spreads the fission speed by 3000 %: draws
    // that would reach the speed of light are made again)
    TempDir dir;
    make_splines(dir);
    // The width parameter is spliced as text into the target's reaction line. Both runs share one
    // directory and its splines, and each overwrites the outputs of the last.
    for (const char* gold : {"1", "300"}) {
        RunResult r = testutil::run_deck(dir, std::string("primary beam and fission\ndreva_splines_ascii\nprimary_beam\n0 0\n") +
                                      u238_beam_20 + "target\n9 4 1848 0 0 0\n132 50\n5 1000 0 0 0\n1 1 " + gold +
                                      " 1 0 1.0\nexpected_values target\nend\n");
        EXPECT_EQ(r.status, 0) << r.out;
        // Af=131.92 Zf=50 is the fragment the target card asks for as "132 50".
        EXPECT_NE(r.out.find("  fragment    1 : Af=131.92 Zf= 50"), std::string::npos) << r.out;
    }
}

TEST(DeckRun, ReactionTargetChecksTheProductOfEachChannel)
{
    // the beam (entry 0) is fissioned by the reaction target's first channel
    TempDir dir;
    make_splines(dir);
    // Only the product charge changes between the two decks. Z 50 lies inside the fission table's
    // 0 to 55 and runs; Z 60 lies outside and is refused.
    auto deck = [](int product_z) {
        return std::string("t\ndreva_splines_ascii\n") + u238_beam_20 + "reaction_target\n9 4 1848 0 0 0\n132 " +
               std::to_string(product_z) + " 0\n5 1000 0 0 0 0\n1 1 1 1 0 1.0\nexpected_values rt\nend\n";
    };
    RunResult r = testutil::run_deck(dir, deck(50));
    EXPECT_EQ(r.status, 0) << r.out;
    r = testutil::run_deck(dir, deck(60));
    EXPECT_EQ(r.status, 256 - 15) << r.out;
    EXPECT_NE(r.out.find("<E> reaction target (element 2), channel 1 (product Z=60): the fission TKE table covers "
                         "fragment charges 0 to 55 only\n"),
              std::string::npos)
        << r.out;
}

TEST(DeckRun, BeamStoppingBeforeTheMiddleOfTheTargetIsRefused)
{
    TempDir dir;
    make_splines(dir);
    // Builds a 20-ray 48Ca deck with the beam energy in MeV/u and the target thickness on its "5"
    // line, both given as strings.
    auto deck = [](const char* energy, const char* thickness) {
        return std::string("t\ndreva_splines_ascii\nbeam\n20\n") + energy +
               " 0 48 20 0\n2\n0.1 1 0 0 0\n2\n0.1 1 0 0 0\n0\n0 0 0 0 0\ntarget\n9 4 1848 0 0 0\n12 6\n5 " +
               thickness + " 0 0 0\n1 1 0 1 0 0\nexpected_values target\nend\n";
    };
    // At 50 MeV/u the beam's range is less than half of 800 mg/cm2 of beryllium, so the deck is
    // refused; 100 mg/cm2 runs.
    RunResult r = testutil::run_deck(dir, deck("50", "800"));
    EXPECT_EQ(r.status, 256 - 15) << r.out;
    EXPECT_NE(r.out.find("<E> tacross: the beam (A=47.9525, Z=20, 50.0000 MeV/u) has a range of "), std::string::npos)
        << r.out;
    // The thickness is printed in exponent form with four decimals: 800 becomes 8.0000e+02.
    EXPECT_NE(r.out.find("less than half the target thickness 8.0000e+02 mg/cm**2\n"), std::string::npos);
    EXPECT_NE(r.out.find("error happened at tacross routine\n"), std::string::npos);
    r = testutil::run_deck(dir, deck("50", "100"));
    EXPECT_EQ(r.status, 0) << r.out;
}

TEST(DeckRun, ChargeStatesAreCheckedAgainstTheFragmentsThatReachThem)
{
    // behind the target only 44S (Z 16) arrives: 17 electrons cannot be
    TempDir dir;
    make_splines(dir);
    // `card` is the text after the charge_states keyword: number of states and first electron
    // count, a newline, then one weight per state.
    auto deck = [](const char* card) {
        return std::string("t\ndreva_splines_ascii\nbeam\n20\n500 0 48 20 0\n2\n0.1 1 0 0 0\n2\n0.1 1 0 0 0\n"
                           "0\n0 0 0 0 0\ntarget\n9 4 1848 0 0 0\n44 16\n5 1000 0 0 0\n1 1 0 1 0 0\n"
                           "charge_states\n") +
               card + "\nexpected_values behind\nend\n";
    };
    // Two states from 16 electrons cover 16 and 17, and 17 exceeds the 16 protons of 44S. Starting
    // at 15 gives 15 and 16, which fit.
    RunResult r = testutil::run_deck(dir, deck("2 16\n50 50"));
    EXPECT_EQ(r.status, 256 - 15) << r.out;
    // Element 3 is the point after beam and target, and the message names the fragment that
    // reaches it.
    EXPECT_NE(r.out.find("<E> charge_states: element 3: states up to 17 electrons for fragment 1 (Z=16)\n"),
              std::string::npos)
        << r.out;
    r = testutil::run_deck(dir, deck("2 15\n50 50"));
    EXPECT_EQ(r.status, 0) << r.out;
}

TEST(DeckRun, TextListModeHeaderNamesTheTrackedFragmentsForRead)
{
    // The fission filter drops the listed 150Nd and moves 120Cd to entry 2:
    // the header's pair 2 must be 120Cd, so that READ of fragment 2 restores it.
    TempDir dir;
    make_splines(dir);
    RunResult r = testutil::run_deck(dir, std::string("t\ndreva_splines_ascii\noption listmode ascii\n") + u238_beam_20 +
                                  "target\n9 4 1848 0 0 0\n132 50\n5 1000 0 0 0\n1 1 1 1 0 1.0\n"
                                  "fragment\n2 2\n60 150\n48 120\nsave\nend\n");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string asc = testutil::read_file(dir.file("deck.asc"));
    // Offset of the line after the one holding "*(mass,charge)": the list of nuclide pairs.
    const size_t nuclides = asc.find("\n", asc.find("*(mass,charge)")) + 1;
    double m0, m1, m2;
    int z0, z1, z2, more = 0;
    char tail[8] = "";
    // %n stores the number of characters consumed and is not counted in sscanf's return, so 6
    // means that all three pairs were parsed.
    ASSERT_EQ(std::sscanf(asc.c_str() + nuclides, "%lf %d %lf %d %lf %d%n", &m0, &z0, &m1, &z1, &m2, &z2, &more), 6)
        << asc.substr(0, 400);
    // The banner of this file must end in " 2", whereas the gzascii check above requires the
    // newline right after the stars.
    EXPECT_EQ(asc.rfind("********** KORVEL ascii listmode output file ********* 2\n", 0), 0u) << asc.substr(0, 200);
    // The limit of 7 keeps %7s inside the 8-byte buffer together with its terminator. The token
    // after three pairs must start with '*', so a fourth pair fails the next check.
    EXPECT_EQ(std::sscanf(asc.c_str() + nuclides + more, "%7s", tail), 1);
    EXPECT_EQ(tail[0], '*') << "only three pairs";
    EXPECT_EQ(z0, 92);
    EXPECT_EQ(z1, 50);
    EXPECT_EQ(z2, 48);
    // The mass of the second tracked fragment must lie within 0.1 u of 119.9 u.
    EXPECT_NEAR(m2, 119.9, 0.1);
    // Lines starting "  1   2 " show that rays of entry 2 were saved, so the READ below has rays
    // to restore.
    EXPECT_GT(count(asc, "\n  1   2 "), 0u);

    TempDir next;
    // The written file is copied into a fresh directory as in.asc, the name the READ deck gives.
    testutil::write_file(next.file("in.asc"), asc);
    r = testutil::run_deck(next, "t\nread\n5\nin.asc\n5 1 2\nexpected_values read\nend\n");
    ASSERT_EQ(r.status, 0) << r.out;
    // "Z0 = 48" on standard output shows that the read took entry 2 as 120Cd, the nuclide of the
    // header's pair 2.
    EXPECT_NE(r.out.find(" Z0 = 48"), std::string::npos) << r.out;
}

TEST(DeckRun, RigidityHistogramHoldsTheRaysRigidity)
{
    // 238U92+ at 500 MeV/u: 9.3816 Tm, in the bin from 9.3 to 9.4 of a
    // one-dimensional histogram and in the lower rigidity row of a
    // two-dimensional one; nothing under the lower edges
    const std::string beam20 = "beam\n20\n500 0 238 92 0\n1\n1 2 0 0 0\n1\n1 2 0 0 0\n0\n0 0 0 0 0\n";
    TempDir dir;
    // The 14 variable is the rigidity, as the "X*brho" title shows. The 1-dimensional histogram
    // has 10 bins from 9 to 10 Tm, each 0.1 wide, so 9.3816 Tm falls in the fourth, 9.3 to 9.4.
    // The 2-dimensional one has two rigidity rows, 9 to 10 and 10 to 11.
    RunResult r = testutil::run_deck(dir, "t\noption listmode rwn\n" + beam20 + "hbook 1 14 10 9 10\nhbook 2 1 2 -1 1 14 2 9 11\nend\n");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string d =
        testutil::run_program({testutil::tool_bin("hbkdump"), dir.file("deck.hbk")}, dir.path()).out;
    // Bin 0 lies below the lower edge and must be empty.
    EXPECT_NE(d.find("  bin     0   0.00000000E+00\n"), std::string::npos) << d;
    // Bin 4 is compared as printed single-precision text, so a change in the dump's formatting
    // breaks it.
    EXPECT_NE(d.find("  bin     4   1.00000012E+00\n"), std::string::npos) << d;
    const size_t two = d.find("title=2:X*brho");
    ASSERT_NE(two, std::string::npos) << d;
    EXPECT_NE(d.find("  sum_in_range=  1.00000012E+00", two), std::string::npos) << d.substr(two);
    // No cell of the second rigidity row may be printed, so no ray may land above 10 Tm.
    EXPECT_EQ(d.find(" iy=    2", two), std::string::npos) << d.substr(two);
}

// Values a run cannot use are refused at set-up with the element and the
// value and the pass's status, before any ray: no run ends with 0 and
// numbers that are not numbers.
TEST(DeckRun, ValuesARunCannotUseAreRefusedAtSetUp)
{
    // A refused deck: a label for SCOPED_TRACE, the deck text, the expected status and a text that
    // must occur on standard output.
    struct Case {
        const char* what;
        std::string deck;
        int status;
        const char* message;
    };
    const std::string target = "target\n9 4 1850\n8 4\n5 0\n0 0\n";  // thickness 0 mg/cm2
    // Every deck starts with "t\n". The loop below cuts those two characters off and puts its own
    // title and spline keyword in front, so a deck starting otherwise would lose real text.
    const Case cases[] = {
        {"target of thickness 0", std::string("t\n") + beam_1000 + target + "end\n", 241,
         "<E> target (element 2): thickness 0 mg/cm2 must be above 0"},
        {"target of thickness mode 9", std::string("t\n") + beam_1000 + "target\n9 4 1850\n8 4\n9 100\n0 0\nend\n",
         241, "<E> target (element 2): thickness mode must lie in 1 to 6"},
        {"drift of 1e308 cm", std::string("t\n") + beam_1000 + "drift 1e308\nend\n", 241,
         "<E> drift (element 2): length 1e+308 cm outside -1e+09 to 1e+09"},
        {"matter of negative thickness",
         std::string("t\n") + beam_1000 + "matter\n27 13 2700\n2 -0.1\n0\n0 0 0\n1 1 0\n0\nend\n", 241,
         "<E> matter (element 2): thickness -0.1 cm outside 0 to 1e+09"},
        {"gas of negative areal density", std::string("t\n") + beam_1000 + "drift-in-gas\n100 4 2 -5\n1 1\nend\n",
         241, "<E> drift-in-gas (element 2): areal density -5 mg/cm2 outside 0 to 1e+12"},
        {"matrix of reference energy -1", std::string("t\n") + beam_1000 + "matrix m.mat 1 0 238 92 -1\nend\n", 241,
         "<E> matrix (element 2): reference energy -1 MeV/u outside 0 to 450000"},
        {"sheared beam without a second half-width",
         "t\nbeam\n1000\n500 0 238 92 0\n5\n1 0 10 0 0\n1\n1 2 0 0 0\n0\n0 0 0 0 0\nend\n", 241,
         "<E> beam: mode 5 of the (x, a) pair with a second half-width of 0 has no ellipse to shear"},
        {"energy spread that never reaches 0 MeV/u",
         "t\nbeam\n1000\n500 0 238 92 0\n1\n1 2 0 0 0\n1\n1 2 0 0 0\n1\n10 0 0 -150 0\nend\n", 241,
         "<E> beam: the energy never rises to 0 MeV/u: at most -200 MeV/u (element 1)"},
        {"slit before the beam", std::string("t\nslit -1 1\n") + beam_1000 + "end\n", 244,
         "siinit1: element 1: coll/slit before the beam or READ element has no ray to act on"},
        {"expected values before the beam", std::string("t\nexpected_values a\n") + beam_1000 + "end\n", 244,
         "siinit1: element 1: expected_values before the beam or READ element has no ray to act on"},
        {"beam charge -2147483648",
         "t\nbeam\n1000\n500 0 238 -2147483648 0\n1\n1 2 0 0 0\n1\n1 2 0 0 0\n0\n0 0 0 0 0\nend\n", 244,
         "siinit1: element 1: beam charge Z=-2.14748e+09 outside 1 to 120"},
    };
    TempDir dir;
    make_splines(dir);  // Be and Al
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same spline files serve every case, so no case needs its own set-up.
        RunResult r = testutil::run_deck(dir, "t\ndreva_splines_ascii\n" + c.deck.substr(2));
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("nr. of rays"), std::string::npos) << r.out;  // no ray was tracked
    }

    // options, SET commands, comments and the elements that act on no ray
    // may stand before the beam
    RunResult r = testutil::run_deck(dir, std::string("t\n* a remark\noption pcoll\nset mass 6 12 12.0\n"
                                                      "primary_beam\n0 0\n") +
                                              beam_1000 + "drift 1e9\nend\n");
    EXPECT_EQ(r.status, 0) << r.out;
}

namespace {

// 238U at 500 MeV/u spread uniformly over x = -4 to 4 cm, no angles, no
// energy spread; saved in the text list mode behind `element`.
std::string wide_beam_through(const std::string& element)
{
    // The element text must end with a newline, because "save" follows it directly.
    return "t\ndreva_splines_ascii\noption listmode ascii\nbeam\n200\n500 0 238 92 0\n1\n4 0 0 0 0\n1\n"
           "0.1 0 0 0 0\n0\n0 0 0 0 0\n" +
           element + "save\nend\n";
}

// 44S and its neighbours from 48Ca at 500 MeV/u on 1 g/cm2 of beryllium,
// with `cross_sections` (deck lines or a cross-section keyword) and the
// reaction kind `kind`.
std::string fragments_deck(const std::string& cross_sections, const char* kind = "0",
                           const char* fragment = "44 16")
{
    // `cross_sections` goes before the beam card, so it can be deck lines or a keyword card.
    // `kind` is the last field of the target's reaction line, and `fragment` is the target's mass
    // and charge line.
    return std::string("t\ndreva_splines_ascii\n") + cross_sections +
           "beam\n20\n500 0 48 20 0\n2\n0.1 1 0 0 0\n2\n0.1 1 0 0 0\n0\n0 0 0 0 0\ntarget\n9 4 1848 0 0 0\n" +
           fragment + "\n5 1000 0 0 0\n1 1 1 1 0 " + kind + "\nfragment\n1 1\nexpected_values target\nend\n";
}

}  // namespace

// Signs the elements give a meaning to run: a linear-wedge layer whose
// thickness at x = 0 is negative has its thin edge off the axis, and rays
// where its thickness is below 0 cross no matter.
TEST(DeckRun, LinearWedgeLayerWithItsThinEdgeOffTheAxisRuns)
{
    TempDir dir;
    make_splines(dir);  // Be and Al
    // -0.1 cm at x = 0, 0.05 cm more per cm: matter from x = 2 cm on
    RunResult r = testutil::run_deck(dir, wide_beam_through("matter\n27 13 2700\n2 -0.1 0 0 0\n1 0.05 0\n0 0 0\n"
                                                              "1 1 0\n0 0 0 0\n"));
    ASSERT_EQ(r.status, 0) << r.out;
    // The listing's total length uses the thickness at x = 0, -0.10 cm, even though most rays
    // cross no matter.
    EXPECT_NE(r.out.find("Total length is         -0.10 cm."), std::string::npos) << r.out;
    const std::string asc = testutil::read_file(dir.file("deck.asc"));
    int untouched = 0, slowed = 0;
    // Each "\n  1   0 " marks a line of the first save. The 9 characters of that pattern are
    // skipped to reach x, a, y, b and the energy.
    for (size_t p = asc.find("\n  1   0 "); p != std::string::npos; p = asc.find("\n  1   0 ", p + 1)) {
        double x, a, y, b, e;
        ASSERT_EQ(std::sscanf(asc.c_str() + p + 9, "%lf %lf %lf %lf %lf", &x, &a, &y, &b, &e), 5);
        // Rays from 1.9 to 2.5 cm, around the edge at 2 cm, are not classified. Below 1.9 cm the
        // energy must compare exactly equal to 500.
        if (x < 1.9) {
            EXPECT_EQ(e, 500.0) << "no matter at x = " << x;
            ++untouched;
        } else if (x > 2.5) {
            EXPECT_LT(e, 500.0) << "matter at x = " << x;
            ++slowed;
        }
    }
    // With x uniform over 8 cm, about 5.9 / 8 of 200 ≈ 147 rays lie below 1.9 cm and 1.5 / 8 of
    // 200 ≈ 37 above 2.5 cm. The thresholds 100 and 20 leave room for random spread.
    EXPECT_GT(untouched, 100);
    EXPECT_GT(slowed, 20);
}

// Values whose magnitudes no experiment has, and whole numbers beyond the
// int range, are refused before any ray with the element or keyword, the
// value and the status the guide gives; the same decks with usable values run.
TEST(DeckRun, AbsurdMagnitudesAreRefusedAndUsableOnesRun)
{
    TempDir dir;
    make_splines(dir);  // Be and Al
    // Cross-section file for the "in a file" case: its second fragment, Z 15 and A 43, has 1e308
    // mb.
    testutil::write_file(dir.file("big.cs"), "16 44 0.05\n15 43 1e308\n");
    const std::string wedge = "wedge\n27 13 2700\n%T%\n%MODE% 0 0 0\n1 1 0 0 0\n0 0 0 0\n";
    // The placeholders are 3 and 6 characters long, matching the replace lengths. The coefficients
    // go in before the mode, and the filled wedge is wrapped in the wide-beam deck.
    auto wedge_with = [&](const char* t, const char* mode) {
        std::string w = wedge;
        w.replace(w.find("%T%"), 3, t);
        w.replace(w.find("%MODE%"), 6, mode);
        return wide_beam_through(w);
    };
    struct Case {
        const char* what;
        std::string deck;
        int status;
        const char* message;  // for status 0: a text the output must not hold
    };
    const Case refused[] = {
        {"planar wedge T1 of 1e308 cm", wedge_with("0.2 1e308 0", "3"), 241,
         "<E> wedge (element 2): coefficient T1 1e+308 as written gives a value outside -1e+12 to 1e+12 mg/cm2 per "
         "cm\n"},
        {"planar wedge T2 of -1e308 mg/cm2 per cm2", wedge_with("500 20 -1e308", "5"), 241,
         "<E> wedge (element 2): coefficient T2 -1e+308 mg/cm2 per cm2 outside -1e+12 to 1e+12\n"},
        {"curved plate a1 of 1e308", wedge_with("0.1 1e308 0 0 0", "11"), 241,
         "<E> wedge (element 2): coefficient T1 1e+308 outside -1e+12 to 1e+12\n"},
        {"curved plate a4 of -1e13 per cm3", wedge_with("0.1 0.1 0 0 -1e13", "12"), 241,
         "<E> wedge (element 2): coefficient T4 -1e+13 per cm3 outside -1e+12 to 1e+12\n"},
        {"curved plate T0 of 1e10 cm", wedge_with("1e10 0 0 0 0", "11"), 241,
         "<E> wedge (element 2): thickness T0 1e+10 cm outside -1e+09 to 1e+09\n"},
        {"slab of negative thickness", wide_beam_through("matter\n27 13 2700\n2 -0.1 0 0 0\n0 0 0\n0 0 0\n1 1 0\n0\n"),
         241, "<E> matter (element 2): thickness -0.1 cm outside 0 to 1e+09\n"},
        {"linear wedge layer negative everywhere",
         wide_beam_through("matter\n27 13 2700\n2 -0.1 0 0 0\n1 0 0\n0 0 0\n1 1 0\n0\n"), 241,
         "<E> matter (element 2): thickness -0.1 cm at x = 0 with a slope of 0: no matter anywhere\n"},
        {"linear wedge layer slope of 1e300",
         wide_beam_through("matter\n27 13 2700\n2 -0.1 0 0 0\n1 1e300 0\n0 0 0\n1 1 0\n0\n"), 241,
         "<E> matter (element 2): thickness slope 1e+300 cm per cm outside -1e+09 to 1e+09\n"},
        {"cross section 1e308 mb of a neighbour", fragments_deck("cross-section 2\n16 44 0.05\n15 43 1e308\n"), 241,
         "<E> tacross: the cross section 1e+308 mb given for fragment 3 (Z=15 A=43) is outside 0 to 1e+09 mb\n"},
        {"cross section 1e308 mb in a file", fragments_deck("cross-section 0 big.cs\n"), 241,
         "<E> tacross: the cross section 1e+308 mb given for fragment 3 (Z=15 A=43) is outside 0 to 1e+09 mb\n"},
        {"fragment 1 of 1e-308 mb", fragments_deck("cross-section 1\n16 44 1e-308\n"), 241,
         "times the rate "},
        {"reaction kind 0.5", fragments_deck("", "0.5"), 241,
         "<E> target (element 2): reaction kind 0.5: no momentum model for a reaction kind between 0.001 and "
         "0.99\nerror happened at siinit routine\n"},
        {"beam pair mode 3000000000",
         "t\nbeam\n10\n500 0 238 92 0\n3000000000\n1 1 0 0 0\n1\n1 1 0 0 0\n0\n0 0 0 0 0\nend\n", 254,
         "   siread: 'beam', line 5: '3000000000' is not an integer in range\nerror happened at siread routine\n"},
        {"matter thickness mode 3e9", wide_beam_through("matter\n27 13 2700\n3e9 1 0 0 0\n0 0 0\n0 0 0\n1 1 0\n0\n"),
         254, "   siread: 'matter', line 15: '3e9' is not an integer in range\n"},
        {"matrix order -3e9", std::string("t\n") + beam_1000 + "matrix m.mat -3e9 0 238 92 500\nend\n", 254,
         "   siread: 'matrix', line 11: '-3e9' is not an integer in range\n"},
        {"histogram of 3e9 bins", std::string("t\n") + beam_1000 + "hbook 1 5 3e9 0 1\nend\n", 254,
         "   siread: 'hbook', line 11: '3e9' is not an integer in range\n"},
    };
    // Status 241 marks a refusal at set-up. Status 254 marks a whole number outside the int range,
    // such as 3000000000, refused while the deck is read.
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        RunResult r = testutil::run_deck(dir, c.deck);
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("nr. of rays"), std::string::npos) << r.out;  // no ray was tracked
    }

    // Accepted counterparts at or inside the bounds, where `message` is text that must not appear
    // on standard output. 2147483647, the largest int, runs where 3000000000 is refused, and kind
    // 1.5 keeps 44S.
    const Case accepted[] = {
        {"planar wedge at its bounds", wedge_with("500 1e12 -1e12", "5"), 0, "nan"},
        {"curved plate at its bounds", wedge_with("0.1 1e12 0 0 -1e12", "11"), 0, "nan"},
        {"curved plate of thickness coefficients", wedge_with("0.1 405 27 0 0", "9"), 0, "nan"},
        {"cross sections of 1e9 and 1e-90 mb", fragments_deck("cross-section 2\n16 44 1e-90\n15 43 1e9\n"), 0,
         "inf"},
        {"fission kind 1.5 keeps 44S", fragments_deck("", "1.5"), 0, "skipped"},
        {"beam pair mode 2147483647",
         "t\nbeam\n10\n500 0 238 92 0\n2147483647\n1 1 0 0 0\n1\n1 1 0 0 0\n0\n0 0 0 0 0\nend\n", 0, "nan"},
    };
    for (const Case& c : accepted) {
        SCOPED_TRACE(c.what);
        RunResult r = testutil::run_deck(dir, c.deck);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.find(c.message), std::string::npos) << r.out;
        // After each accepted run the listing left in the shared directory must hold neither nan
        // nor inf.
        const std::string listing = testutil::read_file(dir.file("deck.out"));
        EXPECT_EQ(listing.find("nan"), std::string::npos) << listing;
        EXPECT_EQ(listing.find("inf"), std::string::npos) << listing;
    }
}

// The fission filter acts on every kind that rounds to 1: 44S from 48Ca is
// dropped, and with it every nuclide of the run.
TEST(DeckRun, FissionFilterActsOnKindsThatRoundToOne)
{
    TempDir dir;
    make_splines(dir);
    // Each kind rounds to 1 when rounded to the nearest whole number, since 0.995 and 1.49 both
    // lie between 0.5 and 1.5. Kind 1.5, in the accepted table above, keeps 44S.
    for (const char* kind : {"0.995", "1", "1.005", "1.49"}) {
        SCOPED_TRACE(kind);
        RunResult r = testutil::run_deck(dir, fragments_deck("", kind));
        // Status 242 with the skipped message: 44S is the only nuclide the deck lists, so dropping
        // it leaves none.
        EXPECT_EQ(r.status, 242) << r.out;
        EXPECT_NE(r.out.find("   siturn: invalid (A,Z) combination for fission mode=1: z= 16 a= 43.99\n"
                             "           isotope skipped !\n"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("no valid nuclide specified, program aborted\n"), std::string::npos) << r.out;
    }
}

namespace {

// A deck of the tables below: refused (status above 0: before any ray, with
// `message`) or accepted (status 0).
struct DeckCase {
    // Label shown by SCOPED_TRACE; for an accepted case `message` is empty and never searched.
    const char* what;
    std::string deck;
    int status;
    const char* message;
};

// Runs every case in `dir`. A refused deck ends with its status and message
// before any ray; an accepted one runs with status 0. No output holds a
// number that is not one.
void expect_verdicts(const TempDir& dir, const std::vector<DeckCase>& cases)
{
    // All cases run one after another in the same directory, so each run overwrites the outputs of
    // the last.
    for (const DeckCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the previous case's listing, so that the checks below can only see a file
        // written by this run.
        std::remove(dir.file("deck.out").c_str());
        RunResult r = testutil::run_deck(dir, c.deck);
        EXPECT_EQ(r.status, c.status) << r.out;
        // The searches match "nan" and "inf" anywhere, inside words too, so neither output of any
        // case may contain these letter runs at all.
        EXPECT_EQ(r.out.find("nan"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("inf"), std::string::npos) << r.out;
        const std::string listing = testutil::read_file(dir.file("deck.out"));
        EXPECT_EQ(listing.find("nan"), std::string::npos) << listing;
        EXPECT_EQ(listing.find("inf"), std::string::npos) << listing;
        // Only refused cases are checked for their message and for an untracked run.
        if (c.status != 0) {
            EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("nr. of rays"), std::string::npos) << r.out;  // no ray was tracked
        }
    }
}

// One hundred rays of 132Sn at 600 MeV/u, shared by the decay and bounds tables.
const std::string sn132_beam = "beam\n100\n600 0 132 50 0\n1\n0.1 1 0 0 0\n1\n0.1 1 0 0 0\n0\n0 0 0 0 0\n";

// A beam of `nuclide` (mass, Z, electrons) at 600 MeV/u decaying by `decay`
// (mass, Z, mode, half-life, Q) over 100 cm.
std::string decay_deck(const char* nuclide, const char* decay)
{
    // The nuclide fills the beam line after the energy and its 0. The decay card is the 100 cm
    // length, then `decay`, then a trailing 0, with a point behind it.
    return std::string("t\nbeam\n20\n600 0 ") + nuclide + "\n1\n0.1 1 0 0 0\n1\n0.1 1 0 0 0\n0\n0 0 0 0 0\n" +
           "in-flight-decay\n100 " + decay + " 0\nexpected_values behind\nend\n";
}

// 44S from 48Ca at 500 MeV/u on 1 g/cm2 of beryllium in a target or a
// reaction target, with `momentum`: the width, the Coulomb factor and the
// shift of line 4.
std::string momentum_deck(bool reaction_target, const std::string& momentum)
{
    // The reaction target's fragment line and thickness line each carry one more field than the
    // target's.
    const std::string element = reaction_target ? "reaction_target\n9 4 1848 0 0 0\n44 16 0\n5 1000 0 0 0 0\n"
                                                : "target\n9 4 1848 0 0 0\n44 16\n5 1000 0 0 0\n";
    // `momentum` is spliced between "1 1 " and a trailing " 0". For example "1 1 0 1e300" gives "1
    // 1 1 1 0 1e300 0", whose sixth field is the reaction kind, as in fragments_deck.
    return "t\ndreva_splines_ascii\nbeam\n20\n500 0 48 20 0\n2\n0.1 1 0 0 0\n2\n0.1 1 0 0 0\n0\n0 0 0 0 0\n" +
           element + "1 1 " + momentum + " 0\nexpected_values behind\nend\n";
}

}  // namespace

// Values with which a run would compute nonsense are refused at set-up with
// the element, the value and a status: a user mass beyond the beam's mass
// bound, reference charges that give no rigidity, momentum values of the
// targets that no reaction has, decays that make no ion or set no energy
// free. Realistic decks at and near each bound run.
TEST(DeckRun, ValuesThatMakeNonsenseAreRefusedAtSetUp)
{
    TempDir dir;
    make_splines(dir);  // Be and Al
    // Refused cases come first, then accepted ones with status 0 and an empty message. For Z 50
    // and A 132 a mass of 1e10 u fails while 131.9 u and 399.9 u run. A beta+ decay needs Q above
    // 1.022 MeV, so Q = 1 is refused and 18F's 1.656 runs.
    const std::vector<DeckCase> cases = {
        {"user mass of 1e10 u", "t\nset mass 50 132 1e10\n" + sn132_beam + "end\n", 254,
         "<E> set mass, line 2: mass 1e+10 u of the nucleus Z=50 A=132 is no mass of the tables (50 to below 400 u)"},
        {"user mass of 1e308 u", "t\nset mass 50 132 1e308\n" + sn132_beam + "end\n", 254,
         "<E> set mass, line 2: mass 1e+308 u of the nucleus Z=50 A=132 is no mass of the tables"},
        {"user mass of a neutron of 0 u", "t\nset mass 0 1 0\n" + sn132_beam + "end\n", 254,
         "<E> set mass, line 2: mass 0 u of the nucleus Z=0 A=1 is no mass of the tables (above 0 to below 400 u)"},
        {"rigidity slit of charge 1e-308",
         "t\n" + sn132_beam + "br_slit\n132 1e-308 600 1\n0 0 10 10\n0 0 100 100\nend\n", 241,
         "<E> br_slit (element 2): reference charge 1e-308 outside 1 to 120"},
        {"dipole of a decay of reference charge 0",
         "t\n" + sn132_beam + "decay-in-magnet\n100 131.9178 50 2 1 3.09 0\n1 132 0 600 1000 0\nend\n", 241,
         "<E> decay (element 2): reference charge of the dipole 0 outside 1 to 120"},
        {"dipole of a decay of reference mass 0",
         "t\n" + sn132_beam + "decay-in-magnet\n100 131.9178 50 2 1 3.09 0\n1 0 50 600 1000 0\nend\n", 241,
         "<E> decay (element 2): the dipole's reference ion of mass 0 u at 600 MeV/u has no magnetic rigidity"},
        {"target momentum width 1e308", momentum_deck(false, "1e308 1 0"), 241,
         "<E> target (element 2): momentum width 1e+308 outside -10000 to 10000"},
        {"target Coulomb factor 1e6", momentum_deck(false, "1 1e6 0"), 241,
         "<E> target (element 2): Coulomb factor 1e+06 outside -10 to 10"},
        {"target momentum shift 1e308", momentum_deck(false, "1 1 1e308"), 241,
         "<E> target (element 2): momentum shift 1e+308 outside -100 to 100"},
        {"reaction-target momentum width -1e308", momentum_deck(true, "-1e308 1 0"), 241,
         "<E> reaction-target (element 2): momentum width -1e+308 outside -10000 to 10000"},
        {"reaction-target Coulomb factor 1e6", momentum_deck(true, "1 1e6 0"), 241,
         "<E> reaction-target (element 2): Coulomb factor 1e+06 outside -10 to 10"},
        {"reaction-target momentum shift 1e308", momentum_deck(true, "1 1 1e308"), 241,
         "<E> reaction-target (element 2): momentum shift 1e+308 outside -100 to 100"},
        {"beta+ of 1H", decay_deck("1.00783 1 0", "1.00783 1 4 1 0"), 241,
         "<E> decay (element 2): the daughter (Z=0, A=1) of decay mode 4 is no nucleus of 1 to 120 protons"},
        {"proton emission of 2H", decay_deck("2.0141 1 0", "2.0141 1 5 1 0"), 241,
         "<E> decay (element 2): the daughter (Z=0, A=1) of decay mode 5 is no nucleus of 1 to 120 protons"},
        {"proton emission of 3He, Q from the masses", decay_deck("3 2 0", "3 2 5 1 0"), 241,
         "<E> decay (element 2): decay mode 5 of Z=2 A=3 with Q = -20.4247 MeV (from the masses) cannot happen: "
         "Q must be above 0 MeV"},
        {"proton emission of 3He, Q given", decay_deck("3 2 0", "3 2 5 1 -20.4"), 241,
         "<E> decay (element 2): decay mode 5 of Z=2 A=3 with Q = -20.4 MeV cannot happen: Q must be above 0 MeV"},
        {"beta+ that sets less than two electron masses free", decay_deck("18.0009 9 0", "18.0009 9 4 1 1"), 241,
         "<E> decay (element 2): decay mode 4 of Z=9 A=18 with Q = 1 MeV cannot happen: Q must be above 1.022 MeV"},

        {"a user mass of the tables", "t\nset mass 50 132 131.9\n" + sn132_beam + "end\n", 0, ""},
        {"a user mass just below 400 u", "t\nset mass 50 132 399.9\n" + sn132_beam + "end\n", 0, ""},
        {"a user mass of the neutron", "t\nset mass 0 1 1.0087\n" + sn132_beam + "end\n", 0, ""},
        {"rigidity slits of charges 1 and 120",
         "t\n" + sn132_beam + "br_slit\n132 1 600 1\n0 0 10 10\n0 0 100 100\nbr_slit\n132 120 600 100\n0 0 10 10\n"
                              "0 0 100 100\nend\n",
         0, ""},
        {"beta- of 132Sn in a dipole",
         "t\n" + sn132_beam +
             "decay-in-magnet\n100 131.9178 50 2 1 3.09 0\n1 132 50 600 1000 0\nexpected_values behind\nend\n",
         0, ""},
        {"target with physical momentum values", momentum_deck(false, "1 1 1"), 0, ""},
        {"target at its momentum bounds", momentum_deck(false, "-10000 10 100"), 0, ""},
        {"target at the other momentum bounds", momentum_deck(false, "10000 -10 -100"), 0, ""},
        {"reaction target at its momentum bounds", momentum_deck(true, "10000 10 -3"), 0, ""},
        {"alpha decay of 238U, Q from the masses", decay_deck("238.05079 92 0", "238.05079 92 1 1 0"), 0, ""},
        {"beta+ of 18F", decay_deck("18.0009 9 0", "18.0009 9 4 1 1.656"), 0, ""},
    };
    expect_verdicts(dir, cases);
}

// Values whose numbers would reach the messages or the listing as infinities
// or as hundreds of digits are refused at set-up by bounds, each message with
// the value as written; decks at the bounds run.
TEST(DeckRun, BoundsKeepTheNumbersOfMessagesAndListingReadable)
{
    TempDir dir;
    make_splines(dir);  // Be and Al
    // Adds spline files for plastic next to those for beryllium and aluminium, in the same splines
    // folder.
    RunResult g =
        testutil::run_program({testutil::tool_bin("mksplines"), "--out", dir.file("splines"), "plastic"}, dir.path());
    ASSERT_EQ(g.status, 0) << g.out;
    // Every deck built from this prefix runs in RWN list mode with the 132Sn beam, so an hbook
    // file is in use while bounds are checked.
    const std::string pre = "t\ndreva_splines_ascii\noption listmode rwn\n" + sn132_beam;
    // Builds a matter element from its material, thickness and factors lines, with two fixed lines
    // between them and a point behind it.
    auto matter = [&](const char* material, const char* thickness, const char* factors) {
        return pre + "matter\n" + material + "\n" + thickness + "\n0 0 0\n0 0 0\n" + factors +
               "\n0 0 0 0\nexpected_values behind\nend\n";
    };
    auto wedge = [&](const char* coefficients, const char* mode) {
        return pre + "wedge\n27 13 2700\n" + coefficients + "\n" + mode + " 0 0 0\n1 1 0 0 0\n0 0 0 0\nend\n";
    };
    // Pairs bracket each bound. Histogram limits of 1e39 fail with 244 and 1e38 run, just under
    // the largest single-precision value of about 3.4e38. A range reference mass of 500 u fails
    // and 399.9 u runs. Densities from 1e-20 to 1e6 mg/cm3 run.
    const std::vector<DeckCase> cases = {
        {"planar wedge T1 of 1e308 cm", wedge("0.2 1e308 0", "3"), 241,
         "<E> wedge (element 2): coefficient T1 1e+308 as written gives a value outside -1e+12 to 1e+12 mg/cm2 per "
         "cm\n"},
        {"curved plate of thickness 0", wedge("0 405 27 0 0", "9"), 241,
         "<E> wedge (element 2): thickness T0 0 cm outside 1e-09 to 1e+09\n"},
        {"matter of density 1e-308", matter("27 13 1e-308", "3 100 0 0 0", "1 1 0"), 241,
         "<E> matter (element 2): density 1e-308 mg/cm3 outside 1e-20 to 1e+06\n"},
        {"matter thicker than its bound in cm", matter("27 13 1e-20", "3 1e300 0 0 0", "1 1 0"), 241,
         "<E> matter (element 2): thickness 1e+300 as written gives a value outside 0 to 1e+09 cm\n"},
        {"matter loss factor -1e308", matter("27 13 2700", "3 100 0 0 0", "1 1 -1 -1e308 1"), 241,
         "<E> matter (element 2): factor on the loss cross sections -1e+308 outside -1e+09 to 1e+09\n"},
        {"matrix reference charge 1e308", pre + "matrix m.mat 1 0 132 1e308 600\nend\n", 241,
         "<E> matrix (element 2): reference charge 1e+308 outside 1 to 120\n"},
        {"user mass below the nuclear charge", "t\nset mass 50 132 0.5\n" + sn132_beam + "end\n", 254,
         "<E> set mass, line 2: mass 0.5 u of the nucleus Z=50 A=132 is no mass of the tables (50 to below 400 u)\n"},
        {"histogram limits of 1e308", pre + "hbook 1 1 50 -1e308 1e308\nend\n", 244,
         "<E> hbook (element 2): lower limit of x -1e+308 outside -1e+38 to 1e+38\n"},
        {"histogram y limit of 1e39", pre + "hbook 2 1 50 -1 1 3 50 -1 1e39\nend\n", 244,
         "<E> hbook (element 2): upper limit of y 1e+39 outside -1e+38 to 1e+38\n"},
        {"slit edges of 1e308", pre + "slit -1e308 1e308\nend\n", 241,
         "<E> coll/slit (element 2): half-width of x 1e+308 cm outside -1e+09 to 1e+09\n"},
        {"angle slit centre of 1e10 mrad", pre + "coll 2 1e10 0 1 1 0\nend\n", 241,
         "<E> coll/slit (element 2): centre of a 1e+10 mrad outside -1e+09 to 1e+09\n"},
        {"rigidity slit half-width of 1e308 cm", pre + "br_slit\n132 50 600 1\n0 0 1e308 10\n0 0 100 100\nend\n",
         241, "<E> br_slit (element 2): half-width of x 1e+308 cm outside -1e+09 to 1e+09\n"},
        {"beam tilt of 1e300 degrees",
         "t\nbeam\n10\n600 0 132 50 0\n5\n0.1 1 1e300 0 0\n1\n0.1 1 0 0 0\n0\n0 0 0 0 0\nend\n", 241,
         "<E> beam (element 1): tilt of the (x, a) ellipse 1e+300 degrees outside -1e+09 to 1e+09\n"},
        {"matter of a material mass of 1e300 u", matter("1e300 13 2700", "3 100 0 0 0", "1 1 0"), 241,
         "<E> matter (element 2): material mass 1e+300 u outside 0 to 1e+06\n"},
        {"matter rotated by 1e300 degrees",
         pre + "matter\n27 13 2700\n3 100 0 0 0\n0 0 0\n0 0 1e300\n1 1 0\n0 0 0 0\nend\n", 241,
         "<E> matter (element 2): rotation 1e+300 degrees outside -1e+09 to 1e+09\n"},
        {"range reference of 1e300 u", matter("27 13 2700", "1 0.3 1e300 50 600", "1 1 0"), 241,
         "<E> matter (element 2): reference mass 1e+300 u outside -1e+09 to 1e+09\n"},
        {"range reference of 500 u", matter("27 13 2700", "1 0.3 500 50 600", "1 1 0"), 241,
         "<E> matter (element 2): reference mass 500 u outside 0 to 400\n"},
        {"unused range reference of 1e300 MeV/u", wedge("500 20 0\n5 132 50 1e300", "5"), 241,
         "<E> wedge (element 2): reference energy 1e+300 MeV/u outside -1e+09 to 1e+09\n"},
        {"mean charge of 1e300", pre + "equilibrium_charge_states\n1 1e300 2 0\nend\n", 241,
         "<E> equilibrium_charge_states (element 2): mean charge 1e+300 outside -1e+09 to 1e+09\n"},
        {"second field parameter of a decay of 1e300",
         pre + "decay-in-magnet\n100 131.9178 50 2 1 3.09 0\n1 132 50 600 1000 1e300\nend\n", 241,
         "<E> decay (element 2): second parameter of the field 1e+300 outside -1e+09 to 1e+09\n"},
        {"target reaction kind 1e300", momentum_deck(false, "1 1 0 1e300"), 241,
         "<E> target (element 2): reaction kind 1e+300 outside -1e+09 to 1e+09\n"},
        {"target scattering angle of 1e300 degrees",
         "t\ndreva_splines_ascii\nbeam\n20\n500 0 48 20 0\n2\n0.1 1 0 0 0\n2\n0.1 1 0 0 0\n0\n0 0 0 0 0\n"
         "target\n9 4 1848 0 1 2 0 1e300\n48 20\n5 1000 0 0 0\n1 1 1 1 0 -1\nend\n",
         241, "<E> target (element 2): upper scattering angle 1e+300 degrees outside -1e+09 to 1e+09\n"},
        {"fragment of a reaction energy of 1e300 MeV",
         "t\ndreva_splines_ascii\nbeam\n20\n500 0 48 20 0\n2\n0.1 1 0 0 0\n2\n0.1 1 0 0 0\n0\n0 0 0 0 0\n"
         "target\n9 4 1848 0 0 0\n44 16\n5 1000 0 0 0\n1 1 1 1 0 0\nfragment\n2 1\n15 43 1e300 0\nend\n",
         254, "   siread: 'fragment', line 19: '1e300' is no reaction energy (outside -1e+09 to 1e+09 MeV)\n"},

        {"curved plate of an atomic layer", wedge("1e-9 0.0054 0 0 0", "9"), 0, ""},
        {"matter of the density of a vacuum's residual gas", matter("27 13 1e-20", "3 1e-20 0 0 0", "1 1 0"), 0, ""},
        {"matter of 1e6 mg/cm3", matter("27 13 1e6", "2 1e-6 0 0 0", "1 1 0"), 0, ""},
        {"matter loss and capture factors at their bounds", matter("27 13 2700", "3 100 0 0 0", "1 1 0 -1e9 1e9"),
         0, ""},
        {"histograms at the single-precision bound", pre + "hbook 2 1 50 -1e38 1e38 3 50 -1e38 1e38\nend\n", 0, ""},
        {"slit edges at 1e9 cm", pre + "slit -1e9 1e9 -1e9 1e9\nexpected_values behind\nend\n", 0, ""},
        {"rigidity slit with a wide window", pre + "br_slit\n132 50 600 1e9\n0 0 1e9 1e9\n0 0 1e9 1e9\nend\n", 0,
         ""},
        {"a compound of a heavy molecule", matter("1e6 201 1000", "2 0.1 0 0 0", "1 1 0"), 0, ""},
        {"a range reference of 400 u", matter("27 13 2700", "1 0.3 399.9 50 600", "1 1 0"), 0, ""},
        {"a wide equilibrium distribution", pre + "equilibrium_charge_states\n1 -1e9 1e9 0\nend\n", 0, ""},
    };
    expect_verdicts(dir, cases);
}

// A deck written by an editor that puts a UTF-8 byte-order mark before the
// title has the same title as without the mark.
TEST(DeckRun, ByteOrderMarkBeforeTheTitleIsDropped)
{
    TempDir dir;
    // EF BB BF is the UTF-8 encoding of the byte-order mark.
    RunResult r = testutil::run_deck(dir, "\xEF\xBB\xBFMarked deck\n" + sn132_beam + "end\n");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string listing = testutil::read_file(dir.file("deck.out"));
    // The title must appear lower-cased as a line " marked" after a blank line. Had the mark been
    // kept, its bytes would stand before the word and this match would fail.
    EXPECT_NE(listing.find("\n\n marked\n"), std::string::npos) << listing.substr(0, 300);
    EXPECT_EQ(listing.find("\xEF\xBB\xBF"), std::string::npos);
}

// A beam slower than the thermal motion of its ions is refused; a ray whose
// values leave every bound on its way (a restored angle of 1e139 mrad over a
// drift of 1e9 cm) is lost like a ray that is not a number. The listing
// stays free of numbers that are not ones.
TEST(DeckRun, RaysWhoseValuesLeaveEveryBoundAreLost)
{
    TempDir dir;
    // The pair lines that follow the beam line. The string starts with a newline, so it ends the
    // energy line directly.
    const char* modes = "\n1\n0.1 1 0 0 0\n1\n0.1 1 0 0 0\n0\n0 0 0 0 0\n";
    // 5e-324 is the smallest positive double, printed by %g as 4.94066e-324. It and 1e-300 are
    // refused, while exactly 1e-12 and 0 run over a 1e9 cm drift.
    const std::vector<DeckCase> cases = {
        {"a beam of 5e-324 MeV/u", std::string("t\nbeam\n10\n5e-324 0 132 50 0") + modes + "drift 100\nend\n", 241,
         "<E> beam: energy 4.94066e-324 MeV/u is below 1e-12 MeV/u, slower than the thermal motion of an ion at "
         "1 K (element 1)\n"},
        {"a beam of 1e-300 MeV/u", std::string("t\nbeam\n10\n1e-300 0 132 50 0") + modes + "drift 100\nend\n", 241,
         "<E> beam: energy 1e-300 MeV/u is below 1e-12 MeV/u"},
        {"a beam of 1e-12 MeV/u",
         std::string("t\nbeam\n10\n1e-12 0 132 50 0") + modes + "drift 1e9\nexpected_values behind\nend\n", 0, ""},
        {"a beam at rest", std::string("t\nbeam\n10\n0 0 132 50 0") + modes + "drift 1e9\nexpected_values behind\nend\n",
         0, ""},
    };
    expect_verdicts(dir, cases);

    // three restored rays, the second and third at 1e139 mrad: the drift
    // takes them beyond 1e140 cm
    const std::string line = " 6.000000e+02  0.000000e+00  1.319178e+02  5.000000e+01  0.000000e+00  1.000000e+00"
                             "  0.000000e+00  0.000000e+00  0.000000e+00  1.000000e-01  1.069842e+01\n";
    // A header of "*" and one nuclide pair, 131.917827 with Z 50, then three rays whose second
    // column, the angle, is 1, 1e139 and -1e139.
    testutil::write_file(dir.file("in.asc"), "*\n131.917827 50\n"
                                             "  1   0  1.0e+00  1.0e+00  0.0e+00  0.0e+00" + line +
                                             "  1   0  1.0e+00  1.0e+139  0.0e+00  0.0e+00" + line +
                                             "  1   0  1.0e+00  -1.0e+139  0.0e+00  0.0e+00" + line);
    RunResult r = testutil::run_deck(dir, "t\nread\n2\nin.asc\n5 1 -1\nexpected_values read\ndrift 1e9\n"
                                          "expected_values behind\nend\n");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string listing = testutil::read_file(dir.file("deck.out"));
    // One point must report 2 rays and another 0. Both counts are searched over the whole listing,
    // which must also print no value as nan or inf.
    EXPECT_NE(listing.find("   tr: particles  =          2"), std::string::npos) << listing;
    EXPECT_NE(listing.find("   tr: particles  =          0"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("nan"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("inf"), std::string::npos) << listing;
}
