/*
 * Starts the built program as a child process and checks its command-line behaviour. It covers the
 * banner and a full run, how a deck name is completed with .in and reported when missing, the
 * prompt after a missing deck, and the exit codes of reader and set-up failures. It also checks a
 * run that is refused before it writes anything. Each test makes a fresh TempDir and calls korvel.
 * Exit statuses are the program's negative codes modulo 256, so -1 shows as 255, -2 as 254 and -12
 * as 244.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/testutil.h"

using testutil::RunResult;
using testutil::TempDir;

namespace {

// Runs the binary with args in dir and feeds input on standard input. KORVEL_DIR points at the
// temporary directory and KORVEL_DATA at the source tree's data directory, so no setting of the
// machine running the tests is used.
RunResult korvel(const TempDir& dir, const std::vector<std::string>& args, const std::string& input = "")
{
    std::vector<std::string> argv{testutil::korvel_bin()};
    argv.insert(argv.end(), args.begin(), args.end());
    return testutil::run_program(argv, dir.path(), input, {"KORVEL_DIR=" + dir.path(), "KORVEL_DATA=" + testutil::source_dir() + "/data"});
}

// A deck that tracks one ray.
const char* one_ray = "title\nbeam\n1\n500 0 238 92 0\n1\n1 2 0 0 0\n1\n1 2 0 0 0\n0\n0 0 0 0 0\nend\n";

}  // namespace

TEST(Program, BannerAndCompleteRun)
{
    TempDir dir;
    testutil::write_file(dir.file("deck.in"), one_ray);
    RunResult r = korvel(dir, {"deck.in"});
    EXPECT_EQ(r.status, 0) << r.out;
    // rfind starting at position 0 can only match at the very start, so this asserts that the
    // output begins with the banner's border line.
    EXPECT_EQ(r.out.rfind("\n *******************************************************************************\n", 0), 0u);
    EXPECT_NE(r.out.find(" *                          K  O  R  V  E  L  (for PAW)                        *\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("        used cpu  time :"), std::string::npos);
    EXPECT_TRUE(testutil::file_exists(dir.file("deck.out")));
}

TEST(Program, MissingDeckAndEndOfInput)
{
    TempDir dir;
    RunResult r = korvel(dir, {"nosuch"});
    EXPECT_NE(r.out.find("FILE nosuch.in not found\n"), std::string::npos);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.status, 255);

    // Input ended at the first prompt: nothing to do, clean exit.
    r = korvel(dir, {});
    EXPECT_NE(r.out.find("file >>"), std::string::npos);
    EXPECT_EQ(r.status, 0);
}

TEST(Program, PromptAnsweredByAnExistingDeck)
{
    TempDir dir;
    testutil::write_file(dir.file("line.in"), one_ray);
    // The missing deck leads to the prompt, which is answered from standard input with line.in.
    // The listing is then named after that deck, line.out.
    RunResult r = korvel(dir, {"missing"}, "line.in\n");
    EXPECT_NE(r.out.find("FILE missing.in not found\nfile >>"), std::string::npos);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(testutil::file_exists(dir.file("line.out")));
}

TEST(Program, ExtensionRule)
{
    struct Case {
        const char* given;
        const char* tried;
    };
    // Each case pairs a given name with the name the program tries. deck.in and dir.v/deck are
    // tried as given. deck, .deck and x[a.b]deck get .in appended.
    const Case cases[] = {
        {"deck", "deck.in"},         {"deck.in", "deck.in"},       {"dir.v/deck", "dir.v/deck"},
        {".deck.in", ".deck.in"},    {".deck", ".deck.in"},        {"x[a.b]deck", "x[a.b]deck.in"},
    };
    TempDir dir;
    // None of these files exists, so every run stops at the not-found message, which names the
    // file tried.
    for (const Case& c : cases) {
        RunResult r = korvel(dir, {c.given});
        EXPECT_NE(r.out.find(std::string("FILE ") + c.tried + " not found\n"), std::string::npos) << c.given;
    }
}

TEST(Program, OverlongNameIsRefused)
{
    TempDir dir;
    RunResult r = korvel(dir, {std::string(300, 'a')});
    EXPECT_NE(r.out.find("too long"), std::string::npos);
    EXPECT_EQ(r.status, 255);
}

TEST(Program, OutputNamesFollowTheBaseName)
{
    TempDir dir;
    // With line.a.in only the final .in is replaced, so the listing is line.a.out.
    testutil::write_file(dir.file("line.a.in"), one_ray);
    RunResult r = korvel(dir, {"line.a.in"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(testutil::file_exists(dir.file("line.a.out")));
}

TEST(Program, DeckReaderErrorEndsWithMinusTwo)
{
    TempDir dir;
    std::string deck = "title\n";
    // 1500 reset lines before end push the element count past the reader's limit. The reader
    // reports error 2, and the run exits with 254.
    for (int k = 0; k < 1500; ++k) deck += "reset\n";
    testutil::write_file(dir.file("big.in"), deck + "end\n");
    RunResult r = korvel(dir, {"big.in"});
    EXPECT_EQ(r.status, 254);
    EXPECT_NE(r.out.find("   siread: maximum numbers of beam elements exceeded.i_element =  1501\n"
                         "error happened at siread routine\nerror  2\n"),
              std::string::npos);
}

// Values that are not numbers end the run at the deck reader (-2), and values
// outside their range at the first set-up pass (-12), instead of a run that
// loses every ray and reports success.
TEST(Program, DeckValuesThatAreNotNumbersOrOutOfRangeEndTheRun)
{
    // Deck template with %RAYS% and %EL% markers for the ray count and the beam's electrons. The
    // lambda replaces each marker once (6 and 4 are their lengths) and appends one further element
    // line before end.
    const std::string beam_lines = "beam\n%RAYS%\n500 0 238 92 %EL%\n1\n1 1 0 0 0\n1\n1 1 0 0 0\n1\n1 1 0 0 0\n";
    auto deck = [&](const std::string& rays, const std::string& el, const std::string& rest) {
        std::string d = "title\n" + beam_lines + rest + "end\n";
        d.replace(d.find("%RAYS%"), 6, rays);
        d.replace(d.find("%EL%"), 4, el);
        return d;
    };
    // Expected status and message of each deck. "nan" fails in the drift line, the deck's 11th
    // line (title, beam, count, beam line, then three pairs of lines), and "inf" fails likewise;
    // both exit with 254. A count of -5, or "x", which reaches set-up as 0, fails in siinit1 with
    // 244. 1e10 is refused by the reader. 92 electrons for Z 92 ends with 241.
    const struct {
        std::string deck;
        int status;
        const char* message;
    } cases[] = {
        {deck("10", "0", "drift nan\n"), 254, "   siread: 'drift', line 11: 'nan' is not a finite number\n"
                                              "error happened at siread routine\nerror  2\n"},
        {deck("10", "0", "set mass 6 12 inf\n"), 254, "'inf' is not a finite number\n"},
        {deck("-5", "0", "drift 10\n"), 244, "number of rays -5 must lie in 1 to 2147483647\n"
                                              "error happened at siinit1 routine\n"},
        {deck("x", "0", "drift 10\n"), 244, "number of rays 0 must lie in 1 to 2147483647\n"},
        // a count beyond the int range is refused by the reader, as every
        // whole-number field is
        {deck("1e10", "0", "drift 10\n"), 254, "   siread: 'beam', line 3: '1e10' is not an integer in range\n"},
        {deck("10", "92", "drift 10\n"), 241, "electrons(    92) equal Z_beam(    92): the ion has no charge"},
    };
    // Each case gets its own directory, so no file of one run is seen by the next.
    for (const auto& c : cases) {
        TempDir dir;
        testutil::write_file(dir.file("d.in"), c.deck);
        RunResult r = korvel(dir, {"d.in"});
        EXPECT_EQ(r.status, c.status) << c.deck << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.deck << r.out;
    }
}

// A run refused because an output would be written over one of its inputs
// (here the summary table over the matrix file) writes nothing: the listing
// of the run before stays as it was, and a listing that was not there is
// not left behind.
TEST(Program, RefusedRunLeavesTheListingAsItWas)
{
    // The matrix element reads deck.tab, which the expected message also names as the table
    // element's output file. The run must therefore be refused with status 255.
    const std::string deck = std::string("t\n") + "beam\n20\n500 0 238 92 0\n1\n1 2 0 0 0\n1\n1 2 0 0 0\n0\n0 0 0 0 0\n" +
                             "matrix deck.tab 1 0 238 92 500\nexpected_values a\ntable\n1\n1 15\nend\n";
    // Both branches use the same deck and differ only in whether a deck.out exists beforehand.
    // SCOPED_TRACE names the branch in any failure.
    for (bool listing_before : {true, false}) {
        SCOPED_TRACE(listing_before ? "a listing of the run before" : "no listing before");
        TempDir dir;
        testutil::write_file(dir.file("deck.in"), deck);
        testutil::write_file(dir.file("deck.tab"), "the matrix file\n");
        if (listing_before) testutil::write_file(dir.file("deck.out"), "the listing of the run before\n");
        RunResult r = korvel(dir, {"deck.in"});
        EXPECT_EQ(r.status, 255) << r.out;
        EXPECT_NE(r.out.find("<E> the output file deck.tab is the matrix file deck.tab: the run would write over "
                             "its own input\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(testutil::read_file(dir.file("deck.tab")), "the matrix file\n");
        if (listing_before) {
            EXPECT_EQ(testutil::read_file(dir.file("deck.out")), "the listing of the run before\n");
        } else {
            EXPECT_FALSE(testutil::file_exists(dir.file("deck.out")));
        }
    }
}
