// The user's guide under docs/ must not drift from the program: every example
// deck of docs/examples is run and must end with the status the deck names,
// and every deck fragment shown in the guide must stand in one of those decks.
//
// An example deck says what it needs in comment lines at its top:
//   * status: N                 the exit status the shell sees (default 0)
//   * needs: mksplines M...     stopping data for the materials M
//   * needs: mkmatrix ARGS...   a matrix file, written in the run directory
//   * needs: mkxfit ARGS...     a charge-exchange fit file
//   * needs: korvel DECK        another example run first in the same directory
//   * needs: c++ SOURCE LIB     a user-function library built from docs/examples/SOURCE
//   * needs: copy PATH          a file of the source tree copied into the run directory
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "run/child_fixture.h"
#include "support/testutil.h"

using testutil::RunResult;
using testutil::TempDir;

namespace {

namespace fs = std::filesystem;

// Both paths hang under testutil::source_dir(); the example decks are the .in files of
// docs/examples.
std::string docs_dir() { return testutil::source_dir() + "/docs"; }
std::string examples_dir() { return docs_dir() + "/examples"; }

// With an error_code, a missing directory yields an empty list instead of an exception while the
// suite is instantiated, and EveryExampleDeckIsThere then fails. The sort keeps the parameter
// order, and with it the test names, the same from run to run.
std::vector<std::string> example_decks()
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(examples_dir(), ec))
        if (e.path().extension() == ".in") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> words(const std::string& line)
{
    // Splits at any white space, so a blank line gives no words.
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

// status defaults to 0 when a deck names none; each entry of needs is one needs line split into
// words, tool first.
struct Directives {
    int status = 0;
    std::vector<std::vector<std::string>> needs;
};

// Every line of the deck is scanned, not only its top; a later status line replaces an earlier
// one, and needs lines are kept in order. "* status:" is 9 characters and "* needs:" 8, so substr
// keeps the rest. std::stoi skips the leading blank and throws on text that is no number.
Directives directives_of(const std::string& deck)
{
    Directives d;
    std::istringstream in(deck);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("* status:", 0) == 0) d.status = std::stoi(line.substr(9));
        if (line.rfind("* needs:", 0) == 0) d.needs.push_back(words(line.substr(8)));
    }
    return d;
}

const std::vector<std::string> korvel_env(const TempDir& dir)
{
    // KORVEL_DIR points at the run directory and the two spline variables are set empty, the same
    // entries that run_in passes in the statements below.
    return {"KORVEL_DIR=" + dir.path(), "KORVEL_DATA=" + testutil::source_dir() + "/data", "KORVEL_SPLINES=",
            "KORVEL_SPLINES_GZ="};
}

// Prepares what one directive asks for; returns a failure text, empty on success.
// Spline files are written in the form the deck reads: compressed unless it
// asks for the plain files.
std::string prepare(const std::vector<std::string>& need, const TempDir& dir, bool plain_splines)
{
    // Each branch checks its word count: korvel and copy take one argument and c++ two. A line
    // with any other count falls through to the unknown-line text.
    if (need.empty()) return "empty needs line";
    const std::string& tool = need[0];
    std::vector<std::string> argv;
    // The mksplines output is chosen from plain_splines: splines for a deck that reads the plain
    // files, otherwise splines_gz with --gz. The material names follow.
    if (tool == "mksplines") {
        argv = {testutil::tool_bin("mksplines"), "--out"};
        if (plain_splines)
            argv.push_back(dir.file("splines"));
        else
            argv.insert(argv.end(), {dir.file("splines_gz"), "--gz"});
        argv.insert(argv.end(), need.begin() + 1, need.end());
    } else if (tool == "mkmatrix" || tool == "mkxfit") {
        argv = {testutil::tool_bin(tool)};
        argv.insert(argv.end(), need.begin() + 1, need.end());
    } else if (tool == "korvel" && need.size() == 2) {
        // The other deck is copied into, and run in, the same directory, so the files it leaves
        // are there for this deck. Its result is returned at once, not through the shared run
        // below. This copy_file throws on failure instead of reporting.
        fs::copy_file(examples_dir() + "/" + need[1], dir.file(need[1]), fs::copy_options::overwrite_existing);
        RunResult r = testutil::run_program({testutil::korvel_bin(), need[1]}, dir.path(), "", korvel_env(dir));
        return r.status == 0 ? "" : "korvel " + need[1] + " ended with " + std::to_string(r.status) + "\n" + r.out;
    } else if (tool == "copy" && need.size() == 2) {
        std::error_code ec;
        // Only the last part of the path is kept in the run directory, e.g. data/mass.mas12
        // becomes mass.mas12; a copy error becomes the failure text.
        fs::copy_file(testutil::source_dir() + "/" + need[1], dir.file(fs::path(need[1]).filename().string()),
                      fs::copy_options::overwrite_existing, ec);
        return ec ? "cannot copy " + need[1] + ": " + ec.message() : "";
    } else if (tool == "c++" && need.size() == 3) {
        // The compiler is looked for at this fixed path only; without it the need fails with a
        // text.
        const std::string cxx = "/usr/bin/c++";
        if (!fs::exists(cxx)) return "no C++ compiler at " + cxx;
        // The library is built with -shared -fPIC into the name the deck uses, from the source
        // under docs/examples.
        argv = {cxx, "-std=c++17", "-shared", "-fPIC", "-o", dir.file(need[2]), examples_dir() + "/" + need[1]};
    } else {
        return "unknown needs line: " + tool;
    }
    // Runs the tool chosen above in the run directory; a nonzero status returns the tool's name,
    // status and output.
    RunResult r = testutil::run_program(argv, dir.path());
    return r.status == 0 ? "" : tool + " ended with " + std::to_string(r.status) + "\n" + r.out;
}

class DocsExample : public ::testing::TestWithParam<std::string> {};

// Needs run in the deck's order, so a korvel need can leave files that later needs or the deck
// use, and the first failing one stops the test. The deck is then written into the same directory
// and run with korvel_env.
TEST_P(DocsExample, EndsWithTheStatusTheGuideNames)
{
    const std::string name = GetParam();
    const std::string deck = testutil::read_file(examples_dir() + "/" + name);
    const Directives d = directives_of(deck);
    TempDir dir;
    // The search starts at a line break, so dreva_splines_ascii counts only at the start of a line
    // other than the first.
    const bool plain = deck.find("\ndreva_splines_ascii") != std::string::npos;
    for (const auto& need : d.needs) ASSERT_EQ(prepare(need, dir, plain), "") << name;
    testutil::write_file(dir.file(name), deck);
    RunResult r = testutil::run_program({testutil::korvel_bin(), name}, dir.path(), "", korvel_env(dir));
    // The expected status comes from the deck's own status line, so a deck meant to fail passes
    // when it fails with that status.
    EXPECT_EQ(r.status, d.status) << name << "\n" << r.out;
    if (d.status == 0) {
        // a complete run ends with the time report and leaves its listing
        EXPECT_NE(r.out.find("execution time :"), std::string::npos) << r.out;
        // The listing is named from the deck's stem, e.g. first.in leaves first.out.
        EXPECT_TRUE(testutil::file_exists(dir.file(fs::path(name).stem().string() + ".out")));
    }
}

// Parameter names may hold only letters, digits and underscores, so every other character becomes
// _: fusion.in gives fusion and a-b.in gives a_b.
std::string test_name(const ::testing::TestParamInfo<std::string>& info)
{
    std::string n = fs::path(info.param).stem().string();
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

// example_decks() runs when the suite is instantiated, at program start, before any test.
INSTANTIATE_TEST_SUITE_P(Guide, DocsExample, ::testing::ValuesIn(example_decks()), test_name);

// The deck fragments and code of the guide, the blocks fenced as ```deck or
// ```cpp, each followed by its source line "(from examples/NAME)".
struct Fragment {
    // doc is the guide file, text the fenced lines each ended by a line break, and source the
    // example name taken from the line after the fence.
    std::string doc, text, source;
};

// Only a line that is exactly three backticks followed by deck or cpp opens a fragment, and its
// text runs to the next line of three backticks. Blank lines after it are skipped, and the first
// other line is searched for the source: 15 is the length of "(from examples/", and the name runs
// to the next ')'. Without that line, source stays empty.
std::vector<Fragment> fragments_of(const std::string& doc)
{
    std::vector<Fragment> out;
    std::istringstream in(testutil::read_file(docs_dir() + "/" + doc));
    std::string line;
    while (std::getline(in, line)) {
        if (line != "```deck" && line != "```cpp") continue;
        Fragment f{doc, "", ""};
        while (std::getline(in, line) && line != "```") f.text += line + "\n";
        while (std::getline(in, line) && line.empty()) {
        }
        size_t p = line.find("(from examples/");
        if (p != std::string::npos) f.source = line.substr(p + 15, line.find(')', p) - p - 15);
        out.push_back(f);
    }
    return out;
}

TEST(DocsGuide, EveryExampleDeckIsThere)
{
    // An empty example list would instantiate no DocsExample test at all, so this check keeps that
    // state from going unnoticed.
    EXPECT_GE(example_decks().size(), 1u) << "no example decks under " << examples_dir();
}

TEST(DocsGuide, DeckFragmentsStandInTheExampleTheyName)
{
    size_t seen = 0;
    // Only .md files directly under docs are read, not subdirectories.
    for (const auto& e : fs::directory_iterator(docs_dir())) {
        if (e.path().extension() != ".md") continue;
        for (const Fragment& f : fragments_of(e.path().filename().string())) {
            ++seen;
            ASSERT_FALSE(f.source.empty()) << f.doc << ": fragment without its (from examples/NAME) line:\n" << f.text;
            const std::string path = examples_dir() + "/" + f.source;
            ASSERT_TRUE(testutil::file_exists(path)) << f.doc << " names " << f.source;
            // A fragment must appear verbatim, line breaks included, inside the example it names.
            EXPECT_NE(testutil::read_file(path).find(f.text), std::string::npos)
                << f.doc << ": this fragment is not in " << f.source << ":\n" << f.text;
        }
    }
    // seen counts fragments over all guide files, so a guide with none at all fails here rather
    // than passing with nothing checked.
    EXPECT_GT(seen, 0u);
}

TEST(DocsGuide, ReadmeFirstDeckIsTheExampleFile)
{
    std::string readme = testutil::read_file(testutil::source_dir() + "/README.md");
    std::string deck = testutil::read_file(examples_dir() + "/first.in");
    // the README shows the deck indented by four blanks
    std::istringstream in(deck);
    std::string shown;
    // Empty lines get no indent, so a blank deck line matches an empty README line rather than
    // four blanks; "beam" becomes "    beam".
    for (std::string line; std::getline(in, line);) shown += (line.empty() ? "" : "    " + line) + "\n";
    EXPECT_NE(readme.find(shown), std::string::npos) << "README.md does not show docs/examples/first.in as it is";
}

}  // namespace

// Statements of the guide that a run shows, each checked on a small deck.
namespace statements {

// Runs `deck_path` (relative to `cwd`) with the data of this build, stopping
// data in `data_dir`/splines_gz.
RunResult run_in(const std::string& cwd, const std::string& deck_path, const std::string& data_dir)
{
    // The environment matches korvel_env except that KORVEL_DIR is data_dir, which may differ from
    // cwd.
    return testutil::run_program({testutil::korvel_bin(), deck_path}, cwd, "",
                                 {"KORVEL_DIR=" + data_dir, "KORVEL_DATA=" + testutil::source_dir() + "/data",
                                  "KORVEL_SPLINES=", "KORVEL_SPLINES_GZ="});
}

// Returns an empty text on success and the tool's output on failure, so an ASSERT_EQ against ""
// prints that output when it fails.
std::string make_splines(const TempDir& dir, const std::vector<std::string>& materials)
{
    std::vector<std::string> argv{testutil::tool_bin("mksplines"), "--out", dir.file("splines_gz"), "--gz"};
    argv.insert(argv.end(), materials.begin(), materials.end());
    RunResult r = testutil::run_program(argv, dir.path());
    return r.status == 0 ? "" : r.out;
}

// 100 rays of mass 132 and charge 50 at 600 with no electrons, in still_beam's order of energy,
// time, mass, Z and electrons, but with spreads in the first two blocks.
const std::string beam_sn = "beam\n100\n600 0 132 50 0\n1\n0.2 2 0 0 0\n1\n0.1 1 0 0 0\n0\n0 0 0 0 0\n";

// 48Ca at 500 MeV/u on 1 g/cm2 of beryllium making 44S; `line4` is the
// target's fourth line, `after` what follows the target.
std::string target_deck(const std::string& line4, const std::string& after)
{
    // The target is beryllium 9, 4 at 1848 mg/cm3, its fragment 44, 16, in mode 5 with 1000
    // mg/cm2. The first line "Target\n" is 7 characters, which the list-mode test cuts off.
    return "Target\nbeam\n200\n500 0 48 20 0\n2\n0.1 1 0 0 0\n2\n0.1 1 0 0 0\n0\n0 0 0 0 0\n"
           "target\n9 4 1848 0 0 0\n44 16\n5 1000 0 0 0\n" +
           line4 + "\n" + after + "end\n";
}

size_t count_of(const std::string& text, const std::string& what)
{
    size_t n = 0;
    // The search restarts one past each hit, so overlapping hits count: "aaa" holds "aa" twice.
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// The number after `label` in `text`, searched from `from`.
double number_after(const std::string& text, const std::string& label, size_t from = 0)
{
    size_t p = text.find(label, from);
    // -1 when the label is missing; strtod skips leading blanks and gives 0 when no number
    // follows.
    if (p == std::string::npos) return -1.0;
    return std::strtod(text.c_str() + p + label.size(), nullptr);
}

TEST(DocsStatement, OutputGoesBesideTheDeckWhileNamedFilesComeFromTheWorkingDirectory)
{
    TempDir dir;
    fs::create_directory(dir.file("sub"));
    // mkmatrix runs inside sub, so qf.mat is written beside the deck.
    ASSERT_EQ(testutil::run_program({testutil::tool_bin("mkmatrix"), "transport", "qf.mat", "quad", "0.5", "1.2",
                                     "--first-order"},
                                    dir.file("sub"))
                  .status,
              0);
    // The deck names its matrix directory as ./, and the runs below take the parent as the working
    // directory.
    testutil::write_file(dir.file("sub/m.in"), "M\n" + beam_sn + "matrixfile\n./\nmatrix qf.mat 1 1 132 50 600\nend\n");

    // the matrix beside the deck is not found from the parent directory
    RunResult r = run_in(dir.path(), "sub/m.in", dir.path());
    // Status 190 and the allocation message for ./qf.mat show the file is looked up from the
    // parent, not beside the deck.
    EXPECT_EQ(r.status, 190) << r.out;
    EXPECT_NE(r.out.find("error while allocating ./qf.mat"), std::string::npos) << r.out;

    // with the matrix in the working directory the run goes, and its listing
    // lands beside the deck
    fs::copy_file(dir.file("sub/qf.mat"), dir.file("qf.mat"));
    r = run_in(dir.path(), "sub/m.in", dir.path());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(testutil::file_exists(dir.file("sub/m.out")));
    // The listing m.out lands in sub beside the deck and not in the working directory.
    EXPECT_FALSE(testutil::file_exists(dir.file("m.out")));
}

// The beam's 132 becomes the table mass and the layer's 27 that of aluminium, while the reference
// mass 132 of the matrix line is printed unchanged, as d2 and as 132.0000.
TEST(DocsStatement, ReferenceMassesAreTakenAsWrittenWhileIonAndMaterialMassNumbersAreReplaced)
{
    TempDir dir;
    ASSERT_EQ(make_splines(dir, {"Al"}), "");
    ASSERT_EQ(testutil::run_program({testutil::tool_bin("mkmatrix"), "gios", "dipole.mat", "dipole", "11.25", "30"},
                                    dir.path())
                  .status,
              0);
    const std::string deck = "Masses\n" + beam_sn +
                             "matter\n27 13 2700\n1 0.1 132 50 600\n0 0 0\n0 0 0\n1 1 0\n0 0 0 0\n"
                             "matrix dipole.mat 2 1 132 50 600\nend\n";
    RunResult r = testutil::run_deck(dir, deck, {"KORVEL_SPLINES=", "KORVEL_SPLINES_GZ="});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string listing = testutil::read_file(dir.file("deck.out"));
    EXPECT_NE(listing.find("  mass        =   131.9178"), std::string::npos) << listing;  // the beam: 132Sn
    EXPECT_NE(listing.find("          Ad          =    26.9815"), std::string::npos) << listing;  // 27Al
    EXPECT_NE(listing.find("          d2 (a_ref)  =       1.3200e+02"), std::string::npos) << listing;
    EXPECT_NE(listing.find("          mass_ref    =   132.0000"), std::string::npos) << listing;
}

// The table element asks for two rows. The beam row's wi and Yield must both equal the beam weight
// per ray times fragment 1's rate: w_beam / 200 rays * rate1.
TEST(DocsStatement, BeamRowOfTheTableCarriesTheProductionRateOfFragmentOneInWiAndYield)
{
    TempDir dir;
    ASSERT_EQ(make_splines(dir, {"Be"}), "");
    RunResult r = testutil::run_deck(dir, target_deck("1 1 1 1 0 0", "primary_beam\n0 0\nexpected_values t\ntable\n2\n1 16\n1 18\n"),
                                     {"KORVEL_SPLINES=", "KORVEL_SPLINES_GZ="});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string listing = testutil::read_file(dir.file("deck.out"));
    const double rate1 = number_after(listing, "Overall production rate =");
    const double w_beam = number_after(listing, "wi: teilchen  =");
    ASSERT_GT(rate1, 0.0) << listing;
    ASSERT_GT(w_beam, 0.0) << listing;

    // the first data line is the beam's: mass, z, wi, Yield
    std::istringstream tab(testutil::read_file(dir.file("deck.tab")));
    std::string line;
    // Skips the header up to the first line starting with ---; the line after it is the beam's.
    while (std::getline(tab, line) && line.rfind("---", 0) != 0) {
    }
    ASSERT_TRUE(std::getline(tab, line));
    const std::vector<std::string> f = words(line);
    ASSERT_EQ(f.size(), 4u) << line;
    const double wi = std::stod(f[2]), yield = std::stod(f[3]);
    // The two columns must also print the same text, not only agree within the tolerance.
    EXPECT_EQ(f[2], f[3]);
    EXPECT_NEAR(wi, w_beam / 200.0 * rate1, 1e-3 * wi) << line;
    EXPECT_NEAR(yield, w_beam / 200.0 * rate1, 1e-3 * yield) << line;
}

// Each case swaps in its own first and fourth target lines. The momentum-width warning must be
// printed once for a Gaussian spread 90 times the physical one and not at all for a Lorentzian or
// a fission speed spread.
TEST(DocsStatement, TargetWarnsOnceOfAMomentumWidthFarAboveThePhysicalOne)
{
    TempDir dir;
    ASSERT_EQ(make_splines(dir, {"Be"}), "");
    struct Case {
        const char* line1;  // first target line: selector in field 4
        const char* line4;  // width in field 3
        size_t warnings;
    };
    const Case cases[] = {
        {"9 4 1848 0 0 0", "1 1 0 1 0 0", 0},   // no spread
        {"9 4 1848 0 0 0", "1 1 1 1 0 0", 0},   // the Goldhaber width
        {"9 4 1848 0 0 0", "1 1 90 1 0 0", 1},  // 90 times it
        {"9 4 1848 0 0 0", "1 1 -90 1 0 0", 1}, // 90 times the Morrissey width
        {"9 4 1848 3 0 0", "1 1 90 1 0 0", 0},  // a Lorentzian of 90 MeV/c
        {"9 4 1848 0 0 0", "1 1 90 1 0 2", 0},  // fission: a speed spread
    };
    for (const Case& c : cases) {
        std::string deck = target_deck(c.line4, "expected_values t\n");
        // 14 is the length of "9 4 1848 0 0 0"; only its first occurrence, the target's first
        // line, is replaced.
        deck.replace(deck.find("9 4 1848 0 0 0"), 14, c.line1);
        RunResult r = testutil::run_deck(dir, deck, {"KORVEL_SPLINES=", "KORVEL_SPLINES_GZ="});
        EXPECT_EQ(count_of(r.out, "warning: target (element 2): a momentum width of"), c.warnings)
            << c.line1 << " / " << c.line4 << "\n"
            << r.out;
    }
}

TEST(DocsStatement, ListModeHeaderCountsTheTrackedFragmentsAndRestartsArePerRayRead)
{
    TempDir dir;
    ASSERT_EQ(make_splines(dir, {"Be"}), "");
    // substr(7) drops the "Target" line, so the deck starts with "Lm" and the option line before
    // the beam.
    RunResult r = testutil::run_deck(
        dir, "Lm\noption listmode ascii\n" + target_deck("1 1 1 1 0 0", "fragment\n1 1\nexpected_values t\nsave\n").substr(7),
        {"KORVEL_SPLINES=", "KORVEL_SPLINES_GZ="});
    ASSERT_EQ(r.status, 0) << r.out;
    std::istringstream asc(testutil::read_file(dir.file("deck.asc")));
    std::string first, caption, pairs;
    std::getline(asc, first);
    std::getline(asc, caption);
    std::getline(asc, pairs);
    // The first line of the ascii file ends with the number of tracked fragments. The third line
    // holds a mass and a charge for the beam and each of the nine: 2 * 10 = 20 words.
    EXPECT_EQ(words(first).back(), "9") << first;  // one target and one ring: 9 fragments
    EXPECT_EQ(words(pairs).size(), 20u) << pairs;   // the beam and the 9, mass and charge each

    // a restart of fragment 1's rays: weights near 1 each, no production rate
    testutil::write_file(dir.file("back.in"), "Back\nread\n100\ndeck.asc\n5 1 1\nexpected_values back\nend\n");
    r = run_in(dir.path(), "back.in", dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string listing = testutil::read_file(dir.file("back.out"));
    EXPECT_NEAR(number_after(listing, "tr: total ="), 1.0, 0.05) << listing;
}

// The number `index` (0 first) of the blank-separated numbers after `label`,
// searched from `from`; -1 when the label is not there.
double nth_number_after(const std::string& text, const std::string& label, int index, size_t from = 0)
{
    const size_t p = text.find(label, from);
    if (p == std::string::npos) return -1.0;
    // At most 200 characters after the label are read, so the wanted number must lie within them;
    // a word that is no number before it gives -1.
    std::istringstream in(text.substr(p + label.size(), 200));
    double v = -1.0;
    for (int i = 0; i <= index; ++i)
        if (!(in >> v)) return -1.0;
    return v;
}

TEST(DocsStatement, FragmentWeightsLeaveOutTheRelativeRateThatTheBracketTheYieldAndTheHistogramsCarry)
{
    TempDir dir;
    ASSERT_EQ(make_splines(dir, {"Be"}), "");
    // fragment 2 is 42P; a histogram of z behind the target holds the beam
    // in its Z = 20 bin
    RunResult r = testutil::run_deck(
        dir,
        target_deck("1 1 1 1 0 0", "fragment\n2 1\n15 42 0 0\nprimary_beam\n0 0\nhbook 1 8 40 0.5 40.5\n"
                                   "expected_values t\n"),
        {"KORVEL_SPLINES=", "KORVEL_SPLINES_GZ="});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string listing = testutil::read_file(dir.file("deck.out"));
    const size_t rate1_at = listing.find("Overall production rate =");
    // The second "Overall production rate =" is fragment 2's, searched from one past the first.
    const size_t rate2_at = listing.find("Overall production rate =", rate1_at + 1);
    ASSERT_NE(rate2_at, std::string::npos) << listing;
    const double rate1 = number_after(listing, "Overall production rate =", rate1_at);
    const double rate2 = number_after(listing, "Overall production rate =", rate2_at);
    const double relative2 = number_after(listing, ", (", rate2_at);  // "(  4.0041e-01 of fragment1)"
    ASSERT_GT(relative2, 0.0) << listing;
    // The share must differ from 1 by more than 5 %; otherwise the checks below could not tell a
    // weight with it from one without it.
    ASSERT_GT(std::fabs(relative2 - 1.0), 0.05) << listing;

    const size_t frag2 = listing.find("i_fragment  =         2");
    ASSERT_NE(frag2, std::string::npos) << listing;
    const double wi = number_after(listing, "wi: particles  =", frag2);
    const double bracket = number_after(listing, "(", listing.find("wi: particles  =", frag2));
    const double total = number_after(listing, "tr: total =", frag2);
    const double yield = number_after(listing, "yield  =", frag2);
    // wi and tr: total without the relative rate, the bracket with it
    EXPECT_NEAR(bracket, wi * relative2, 2e-3 + 1e-4 * bracket) << listing.substr(frag2, 400);
    EXPECT_NEAR(total, wi / 200.0, 1e-5 + 1e-5 * total) << listing.substr(frag2, 400);
    // the yield: bracket over rays times fragment 1's rate, or tr: total times its own
    EXPECT_NEAR(yield, bracket / 200.0 * rate1, 1e-3 * yield) << listing.substr(frag2, 400);
    EXPECT_NEAR(yield, total * rate2, 1e-3 * yield) << listing.substr(frag2, 400);

    // the beam's rays are histogrammed with fragment 1's rate
    const double beam_total = number_after(listing, "tr: total =", listing.find(" primary beam\n"));
    ASSERT_GT(beam_total, 0.5) << listing;
    const RunResult dump = testutil::run_program({testutil::tool_bin("hbkdump"), dir.file("deck.hbk")}, dir.path());
    ASSERT_EQ(dump.status, 0) << dump.out;
    // Bin 20 is the Z = 20 bin of the histogram, which holds the beam; its content must be the
    // beam's tr: total times fragment 1's rate.
    const double bin20 = nth_number_after(dump.out, "bin    20", 0);
    EXPECT_NEAR(bin20, beam_total * rate1, 1e-3 * bin20) << dump.out;
}

// Each charge_states element with three states puts all 100 % into one of them: one electron at
// the first, two at the second. The pattern gains two digits per element passed, giving 00, 0001
// and 000102, and every point keeps all 100 rays.
TEST(DocsStatement, ChargeStatePatternIsALeading00AndTwoDigitsPerElementPassed)
{
    TempDir dir;
    // every ray gets 1 electron at the first element and 2 at the second
    RunResult r = testutil::run_deck(dir, "Pattern\n" + beam_sn +
                                              "expected_values before\n"
                                              "charge_states\n3 0\n0 100 0\nexpected_values one\n"
                                              "charge_states\n3 0\n0 0 100\nexpected_values two\nend\n");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string listing = testutil::read_file(dir.file("deck.out"));
    for (const char* pattern : {"00", "0001", "000102"}) {
        const std::string line = std::string("   charge-state pattern: ") + pattern + "\n";
        const size_t at = listing.find(line);
        ASSERT_NE(at, std::string::npos) << line << listing;
        EXPECT_EQ(number_after(listing, "tr: particles  =", at), 100.0) << listing.substr(at, 300);
    }
}

TEST(DocsStatement, WedgeMapsRunFromTheStartThroughTheWedgeAndFromBehindItToTheEnd)
{
    TempDir dir;
    ASSERT_EQ(make_splines(dir, {"Al"}), "");
    // The wedge lies between a 100 cm and a 200 cm drift; its maps must print in the order
    // BEAM-WEDGE, TARGET-END, WEDGE-END.
    RunResult r = testutil::run_deck(dir,
                                     "Wedge\n" + beam_sn +
                                         "drift 100\nwedge\n27 13 2700\n500 20 0\n5 0 0 0\n0 0 0 0 0\n0 0 0 0\n"
                                         "drift 200\nend\n",
                                     {"KORVEL_SPLINES=", "KORVEL_SPLINES_GZ="});
    ASSERT_EQ(r.status, 0) << r.out;
    const size_t bw = r.out.find("Transfer matrix for BEAM-WEDGE");
    const size_t te = r.out.find("Transfer matrix for TARGET-END");
    const size_t we = r.out.find("Transfer matrix for WEDGE-END");
    ASSERT_NE(bw, std::string::npos) << r.out;
    ASSERT_NE(te, std::string::npos) << r.out;
    ASSERT_NE(we, std::string::npos) << r.out;
    EXPECT_LT(bw, te);
    EXPECT_LT(te, we);
    // (x|a) in cm/mrad: the first row's second entry
    const double xa_bw = nth_number_after(r.out, "*****************\n", 1, bw);
    const double xa_te = nth_number_after(r.out, "*****************\n", 1, te);
    const double xa_we = nth_number_after(r.out, "*****************\n", 1, we);
    EXPECT_GT(xa_bw, 0.1) << r.out;  // 100 cm and the wedge's own thickness
    EXPECT_LT(xa_bw, 0.101) << r.out;
    EXPECT_NEAR(xa_te - xa_bw, 0.2, 1e-6) << r.out;  // the whole line
    EXPECT_NEAR(xa_we, 0.2, 1e-9) << r.out;          // behind the wedge only
}

TEST(DocsStatement, ListModeExampleSmearsTheTimeOfFlight)
{
    TempDir dir;
    fs::copy_file(examples_dir() + "/listmode.in", dir.file("listmode.in"));
    RunResult r = run_in(dir.path(), "listmode.in", dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    const RunResult dump =
        testutil::run_program({testutil::tool_bin("hbkdump"), dir.file("listmode.hbk")}, dir.path());
    ASSERT_EQ(dump.status, 0) << dump.out;
    // the time-of-flight histogram: its rms is the 100 ps (1e-4 us) of the rand element
    const size_t tof = dump.out.find("title=3:tof");
    ASSERT_NE(tof, std::string::npos) << dump.out;
    // The rms must lie within 20 % of the 1e-4 us set in the example.
    const double rms = nth_number_after(dump.out, "mean,rms,neff=", 1, tof);
    EXPECT_GT(rms, 0.8e-4) << dump.out.substr(tof, 3000);
    EXPECT_LT(rms, 1.2e-4) << dump.out.substr(tof, 3000);
}

// ------------------------------------------------------------ quotes of the guide

// A guide file (relative to the source tree) with every run of white space
// taken as one blank, so that a quote may run over a line end.
std::string flowed(const std::string& text)
{
    // Runs of blanks, line breaks and tabs become one blank, also at the start: "a\n  b" gives "a
    // b". The file and the quote are both flowed, so a quote matches across the guide's line
    // breaks.
    std::string out;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\n' || c == '\t';
        if (blank && !out.empty() && out.back() == ' ') continue;
        out += blank ? ' ' : c;
    }
    return out;
}

bool guide_says(const std::string& file, const std::string& quote)
{
    return flowed(testutil::read_file(testutil::source_dir() + "/" + file)).find(flowed(quote)) != std::string::npos;
}

// A beam of `rays` ions without spreads; `ion` is its energy, time, mass,
// Z and electrons.
std::string still_beam(int rays, const std::string& ion)
{
    // Each of the three spread blocks has a count of 0 and zero values.
    return "beam\n" + std::to_string(rays) + "\n" + ion + "\n0\n0 0 0 0 0\n0\n0 0 0 0 0\n0\n0 0 0 0 0\n";
}

// The expected values of the point `name` in a listing, without the run
// times that follow them.
std::string point_block(const std::string& listing, const std::string& name)
{
    // Without a following "used cpu  time" (two blanks), find gives npos and the block runs to the
    // end of the listing.
    const size_t at = listing.find("(" + name + ")");
    if (at == std::string::npos) return "";
    return listing.substr(at, listing.find("used cpu  time", at) - at);
}

// The number after `label` in the expected values of the point `name`.
double at_point(const std::string& listing, const std::string& name, const std::string& label)
{
    const size_t at = listing.find("(" + name + ")");
    // -1 when the point is missing; number_after also gives -1 when the label is missing behind
    // it.
    return at == std::string::npos ? -1.0 : number_after(listing, label, at);
}

const std::vector<std::string> generated_splines = {"KORVEL_SPLINES=", "KORVEL_SPLINES_GZ="};

// A data folder of the mass tables and the fit file 92-06.xfit that mkxfit
// writes from the built-in model; the environment entry that names it.
std::string data_with_uranium_carbon_fits(const TempDir& dir)
{
    // Only the two mass tables are copied; mkxfit then writes the fit for charges 92 and 6 from
    // the built-in model into the same folder. The returned entry ends in /.
    fs::create_directories(dir.file("data"));
    for (const char* table : {"mass.mas12", "mass.mas03"})
        fs::copy_file(testutil::source_dir() + "/data/" + table, dir.file(std::string("data/") + table));
    const RunResult r = testutil::run_program(
        {testutil::tool_bin("mkxfit"), "-d", dir.file("data"), "--from-model", "92", "6"}, dir.path());
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void and this one
    // returns a string.
    EXPECT_EQ(r.status, 0) << r.out;
    return "KORVEL_DATA=" + dir.file("data") + "/";
}

// Charge changes in a carbon layer: the built-in model only from 30 MeV/u
// up, where it strips ions of any number of electrons; fit files at every
// energy, but only for ions of up to 22 electrons.
TEST(DocsStatement, ChargeChangesInALayerComeOnlyWhereTheRouteHasCrossSections)
{
    TempDir dir;
    ASSERT_EQ(make_splines(dir, {"C"}), "");
    const std::string data = data_with_uranium_carbon_fits(dir);
    const std::string below = "*** WARNING: E<30 MeV/u no x-sections, no charge exchange in matter\n";
    const std::string small = "*** WARNING in matter(), cross section too small\n";
    // route is the third number of the layer's fifth line: 1 for the model, -1 for the fit files.
    // The line counts say how often each warning prints, e.g. 200 of each for 200 rays of the
    // model below 30 MeV/u.
    struct Case {
        const char* what;
        const char* ion;      // beam line 2
        bool neutral;         // made neutral atoms first
        int route;            // the layer's charge-state switch
        const char* mg;       // carbon, mg/cm2
        int rays;
        double electrons;     // mean behind the layer
        double within;
        double most;          // the most electrons behind it
        size_t below_lines, small_lines;
        const char* quote;    // of docs/deck.md
    } cases[] = {
        {"238U28+ below 30 MeV/u, model", "11.4 0 238 92 64", false, 1, "0.6", 200, 64.0, 0.0, 64.0, 200, 200,
         "238U28+ and 238U92+ at 11.4 MeV/u through 0.6 mg/cm² of carbon keep their 64 and 0 electrons, and "
         "20 000 rays print 40 000 such lines"},
        {"238U92+ below 30 MeV/u, model", "11.4 0 238 92 0", false, 1, "0.6", 200, 0.0, 0.0, 0.0, 200, 200,
         "*** WARNING: E<30 MeV/u no x-sections, no charge exchange in matter"},
        {"10 electrons below 30 MeV/u, fits", "11.4 0 238 92 10", false, -1, "0.6", 1000, 9.21, 0.005, 12.0, 0, 0,
         "238U with 10 electrons at 11.4 MeV/u leaves 0.6 mg/cm² of carbon with 9.21 on average"},
        {"neutral atoms, fits", "100 0 238 92 0", true, -1, "20", 1000, 92.0, 0.0, 92.0, 0, 1000,
         "neutral 238U at 100 MeV/u behind 20 mg/cm² of carbon keeps its 92 electrons"},
        {"neutral atoms, model", "100 0 238 92 0", true, 1, "20", 1000, 2.83, 0.005, 6.0, 0, 0,
         "neutral 238U at 100 MeV/u behind 20 mg/cm² of carbon has 2.83 electrons left on average"},
        {"30 electrons, fits", "100 0 238 92 30", false, -1, "20", 1000, 30.0, 0.0, 30.0, 0, 1000,
         "and 238U62+ its 30, where the model strips both to about 3"},
        {"30 electrons, model", "100 0 238 92 30", false, 1, "20", 1000, 2.84, 0.005, 6.0, 0, 0,
         "where the model strips both to about 3"},
        {"22 electrons, fits", "100 0 238 92 22", false, -1, "20", 1000, 2.85, 0.005, 23.0, 0, 1,
         "An ion of 22 electrons that captures one stops changing at 23"},
    };
    for (const Case& c : cases) {
        // The layer is carbon 12, 6 at 2000 mg/cm3 in mode 3 with the case's mg/cm2. For neutral
        // cases an equilibrium element before the layer first makes the atoms neutral.
        const std::string deck = "Layer\n" + still_beam(c.rays, c.ion) +
                                 (c.neutral ? "equilibrium_charge_states\n1 0 0 0\n" : "") +
                                 "matter\n12 6 2000\n3 " + c.mg + " 0 0 0\n0 0 0\n0 0 0\n0 0 " +
                                 std::to_string(c.route) + "\n0 0 0 0\nexpected_values foil\nend\n";
        RunResult r = testutil::run_deck(dir, deck, {generated_splines[0], generated_splines[1], data});
        ASSERT_EQ(r.status, 0) << c.what << "\n" << child::tail(r.out);
        const std::string listing = testutil::read_file(dir.file("deck.out"));
        // The tolerance is c.within plus 1e-9, so the exact cases with within 0 still pass with
        // rounding in the printed mean.
        EXPECT_NEAR(at_point(listing, "foil", "< electrons >="), c.electrons, c.within + 1e-9) << c.what;
        EXPECT_EQ(at_point(listing, "foil", "max electrons  ="), c.most) << c.what;
        EXPECT_EQ(count_of(r.out, below), c.below_lines) << c.what;
        EXPECT_EQ(count_of(r.out, small), c.small_lines) << c.what;
        EXPECT_TRUE(guide_says("docs/deck.md", c.quote)) << c.quote;
    }
    // the two lines are listed, as printed
    EXPECT_TRUE(guide_says("docs/errors.md", "| `*** WARNING: E<30 MeV/u no x-sections, no charge exchange in matter` "
                                             "and `*** WARNING in matter(), cross section too small` |"));
}

// The equilibrium element: Shima's formula truncates its draw and takes the
// stripper into account only below 4 and 6 MeV/u; the model's equilibrium
// acts above 30 MeV/u only, and draws nothing below.
TEST(DocsStatement, EquilibriumChargeStatesActWhereTheGuideSays)
{
    TempDir dir;
    // The expected electrons are 92 minus the quoted mean charge, e.g. 92 - 75.12 = 16.88 for
    // carbon at 11.4 MeV/u.
    struct Case {
        const char* what;
        const char* ion;
        const char* card;     // the equilibrium element's line
        int rays;
        double electrons, sigma;  // behind it, as quoted (sigma < 0: not checked)
        const char* quote;
    } cases[] = {
        {"Shima, carbon", "11.4 0 238 92 64", "2 6 0 0", 20000, 92.0 - 75.12, 1.84,
         "238U at 11.4 MeV/u behind carbon (6) or gold (79) gets a mean charge of 75.12 and σ 1.84 alike "
         "(q̄ = 75.64, σq = 1.80)"},
        {"Shima, gold", "11.4 0 238 92 64", "2 79 0 0", 20000, 92.0 - 75.12, 1.84, "**truncated**"},
        {"Shima, helium at 5 MeV/u", "5 0 238 92 64", "2 2 0 0", 20000, 92.0 - 63.06, -1.0,
         "at 5 MeV/u helium (2) gives 63.06 where carbon gives 62.54"},
        {"Shima, carbon at 5 MeV/u", "5 0 238 92 64", "2 6 0 0", 20000, 92.0 - 62.54, -1.0,
         "strictly between 0.5 and 4 and the ion is slower than 6 MeV/u"},
        {"model below 30 MeV/u", "11.4 0 238 92 64", "3 6 0 0", 20000, 64.0, 0.0,
         "238U28+ at 11.4 MeV/u behind carbon keeps its 64 electrons, while at 40 MeV/u it gets 3.04 on average "
         "(charge 88.96)"},
        {"model at 40 MeV/u", "40 0 238 92 64", "3 6 0 0", 20000, 92.0 - 88.96, -1.0, "only above 30 MeV/u"},
    };
    std::string carbon_shima;
    for (const Case& c : cases) {
        const std::string deck = "Equilibrium\n" + still_beam(c.rays, c.ion) + "equilibrium_charge_states\n" +
                                 c.card + "\nexpected_values after\nend\n";
        RunResult r = testutil::run_deck(dir, deck);
        ASSERT_EQ(r.status, 0) << c.what << "\n" << child::tail(r.out);
        const std::string listing = testutil::read_file(dir.file("deck.out"));
        EXPECT_NEAR(at_point(listing, "after", "< electrons >="), c.electrons, 0.005) << c.what;
        if (c.sigma >= 0.0) {
            EXPECT_NEAR(at_point(listing, "after", "sigma electrons ="), c.sigma, 0.005) << c.what;
        }
        EXPECT_TRUE(guide_says("docs/deck.md", c.quote)) << c.quote;
        const std::string block = point_block(listing, "after");
        // The carbon Shima case at 11.4 MeV/u comes before gold in the table, so its block is
        // stored before the gold case compares against it; the blocks must match text for text.
        if (std::string(c.card) == "2 6 0 0" && std::string(c.ion).rfind("11.4", 0) == 0) carbon_shima = block;
        if (std::string(c.card) == "2 79 0 0") {
            EXPECT_EQ(block, carbon_shima) << "gold and carbon alike, ray for ray";
        }
    }

    // below 30 MeV/u the model's equilibrium draws nothing: a Gaussian
    // behind it gets the same draws as without it
    std::string gaussian[2];
    // Two runs with the same Gaussian element, the second preceded by the model's equilibrium at
    // 11.4 MeV/u. Identical blocks show that the model drew no random numbers there.
    for (int with = 0; with < 2; ++with) {
        const std::string deck = "Equilibrium\n" + still_beam(1000, "11.4 0 238 92 64") +
                                 (with ? "equilibrium_charge_states\n3 6 0 0\n" : "") +
                                 "equilibrium_charge_states\n1 80 2 0\nexpected_values after\nend\n";
        ASSERT_EQ(testutil::run_deck(dir, deck).status, 0);
        const std::string listing = testutil::read_file(dir.file("deck.out"));
        gaussian[with] = point_block(listing, "after");
    }
    EXPECT_EQ(gaussian[0], gaussian[1]);
    EXPECT_TRUE(guide_says("docs/deck.md", "draws no random number and prints nothing"));
}

// The fusion example of the guide, and the window a target takes as written
// where a reaction target raises it by the fusion barrier.
TEST(DocsStatement, FusionExampleMakesTheQuotedResidues)
{
    TempDir dir;
    ASSERT_EQ(make_splines(dir, {"Ni"}), "");
    const std::string example = testutil::read_file(examples_dir() + "/fusion.in");
    // The example runs unchanged first. Values with an empty point are searched from the start of
    // the listing, and point values from that point's header.
    RunResult r = testutil::run_deck(dir, example, generated_splines);
    ASSERT_EQ(r.status, 0) << child::tail(r.out);
    std::string listing = testutil::read_file(dir.file("deck.out"));
    struct Value {
        const char* point;  // "" for the listing's set-up blocks
        const char* label;
        double value, within;
    } values[] = {
        {"", "B_fu              =", 72.982, 0.0005},
        {"", "E_CM              =", 85.099, 0.0005},
        {"", "E_x               =", 57.661, 0.0005},
        {"", "Emin              =", 145.97, 0.005},
        {"", "Emax              =", 155.97, 0.005},
        {"", "production reaction: sigma =", 1.0, 0.0},
        {"", "Overall production rate =", 1.0394e-08, 5e-13},
        {"residue", "<  mass     >=", 93.91134, 5e-6},
        {"residue", "<    z      >=", 44.0, 0.0},
        {"residue", "<  energy   >=", 0.467, 0.0005},
        {"residue", "min  energy   =", 0.30, 0.005},
        {"residue", "max  energy    =", 0.67, 0.005},
        {"residue", "sigma     a     =", 61.0, 0.05},
        {"residue", "sigma     b     =", 60.4, 0.05},
        {"residue", "<  nf/nsf   >=", 0.748, 0.0005},
        {"residue", "yield  =", 7.78e-09, 5e-12},
        {"residue", "< electrons >=", 0.0, 0.0},
        {"charged", "< electrons >=", 44.0 - 17.78, 0.005},
        {"charged", "<   brho    >=", 0.52, 0.005},
    };
    for (const Value& v : values) {
        // *v.point is false for an empty point, which picks number_after over the whole listing.
        const double got = *v.point ? at_point(listing, v.point, v.label) : number_after(listing, v.label);
        EXPECT_NEAR(got, v.value, v.within) << v.point << " " << v.label;
    }
    for (const char* quote :
         {"Every ray becomes 94Ru (mass 93.9113 u): four protons, and too little energy left for a neutron",
          "The residues leave the target with 0.467 MeV/u on average (0.30 to 0.67 MeV/u) and spread over σ = 61.0 "
          "mrad in a and 60.4 mrad in b",
          "the weight of each ray is 0.748, the share of the target in the window",
          "the production rate 1.0394e-08 per beam ion for the whole target, and the yield 7.78e-09 behind it",
          "Shima's charge states behind the nickel then give 17.78 charges on average (brho 0.52 Tm)",
          "centre-of-mass energy 85.1 MeV, excitation energy 57.7 MeV at the entrance",
          "for 40Ca on 58Ni B_fu is 72.98 MeV, and a window written 73 to 83 MeV is listed as 145.97 to 155.97 MeV"})
        EXPECT_TRUE(guide_says("docs/deck.md", quote)) << quote;

    struct Variant {
        const char* what;
        const char* from;
        const char* to;
        const char* printed;    // on standard output
        const char* point;      // a point whose values are checked
        const char* label;
        double value;
        const char* quote;
    } variants[] = {
        {"an empty window in a target", "58 28 8908 0 73 83 0 0", "58 28 8908 0 0 0 0 0",
         "Beam energy is higher than the fusion window (0.000000-0.000000).", "residue", "tr: particles  =", 0.0,
         "An empty window (0 and 0) therefore loses every ray of a beam that crosses the target"},
        {"an empty window in a reaction target", "target\n58 28 8908 0 73 83 0 0\n94 44\n5 1 0 0 0\n",
         "reaction_target\n58 28 8908 0 0 0 0 0\n94 44 0\n5 1 0 0 0 0\n", "", "residue", "<  mass     >=",
         93.91134, "an empty one becoming B to B + 10 MeV (72.98 to 82.98 MeV for 40Ca on 58Ni)"},
        {"a listed 93Tc", "expected_values residue", "fragment\n2 1\n43 93 73 83\nexpected_values residue", "",
         "", "", 0.0, "a `fragment` line naming 93Tc with the example's window gives 94Ru as well"},
        {"a cross-section line", "expected_values residue", "cross-section 1\n44 94 5\nexpected_values residue",
         "Specified production cross section 5.000000 mb for Z=44 A=94 is used", "", "", 0.0,
         "a `cross-section` line for the fragment (`44 94 5` gives 5 mb)"},
    };
    for (const Variant& v : variants) {
        std::string deck = example;
        // The ASSERT guards the replace, since a missing text would give npos and replace would
        // throw.
        ASSERT_NE(deck.find(v.from), std::string::npos) << v.what;
        deck.replace(deck.find(v.from), std::string(v.from).size(), v.to);
        r = testutil::run_deck(dir, deck, generated_splines);
        ASSERT_EQ(r.status, 0) << v.what << "\n" << child::tail(r.out);
        listing = testutil::read_file(dir.file("deck.out"));
        if (*v.printed) {
            EXPECT_NE(r.out.find(v.printed), std::string::npos) << v.what;
        }
        if (*v.point) {
            EXPECT_NEAR(at_point(listing, v.point, v.label), v.value, 5e-6) << v.what;
        }
        EXPECT_TRUE(guide_says("docs/deck.md", v.quote)) << v.quote;
        if (std::string(v.what) == "an empty window in a reaction target") {
            // The reaction target's empty window becomes B to B + 10, here 72.98 to 82.98 MeV.
            EXPECT_NEAR(number_after(listing, "Emin              ="), 72.98, 0.005);
            EXPECT_NEAR(number_after(listing, "Emax              ="), 82.98, 0.005);
        }
        if (std::string(v.what) == "a listed 93Tc") {
            // The listed 93Tc, the second fragment, must come out as 94Ru too, with the same mass
            // and charge.
            const size_t second = listing.find("i_fragment  =         2");
            ASSERT_NE(second, std::string::npos);
            EXPECT_NEAR(number_after(listing, "<  mass     >=", second), 93.91134, 5e-6);
            EXPECT_EQ(number_after(listing, "<    z      >=", second), 44.0);
        }
    }
}

// Lengths: the printed total and the points' positions leave out targets
// and wedges, which the first-order maps count; the rigidity behind a layer
// is the brho of a point there.
TEST(DocsStatement, TotalLengthLeavesOutTheTargetWhichTheMapCountsAndAPointGivesTheRigidity)
{
    // The deck has drift 100, the target, drift 50 and aluminium of 1000 mg/cm2 at 2700 mg/cm3,
    // which is 0.3704 cm. The total of 150.37 leaves the target out. TARGET-END's (x|a) of
    // 0.1509115 cm/mrad also counts the target's 1000 / 1848 = 0.5411 cm: 150.3704 + 0.5411 =
    // 150.9115.
    TempDir dir;
    ASSERT_EQ(make_splines(dir, {"Be", "Al"}), "");
    const std::string aluminium = "matter\n27 13 2700\n3 1000 0 0 0\n0 0 0\n0 0 0\n1 1 0\n0 0 0 0\n";
    RunResult r = testutil::run_deck(dir,
                                     "Lengths\n" + still_beam(100, "500 0 238 92 0") +
                                         "drift 100\ntarget\n9 4 1848 0 0 0\n236 92\n5 1000 0 0 0\n1 1 1 1 0 0\n"
                                         "drift 50\n" + aluminium + "expected_values behind\nend\n",
                                     generated_splines);
    ASSERT_EQ(r.status, 0) << child::tail(r.out);
    EXPECT_NE(r.out.find("Total length is        150.37 cm."), std::string::npos) << r.out;
    EXPECT_NEAR(nth_number_after(r.out, "Transfer matrix for TARGET-END *****************\n", 1), 0.1509115, 5e-8);
    EXPECT_NE(testutil::read_file(dir.file("deck.out")).find("z   =        150.3704cm"), std::string::npos);
    EXPECT_TRUE(guide_says("docs/deck.md", "print `Total length is 150.37 cm.` and z = 150.3704 cm at a point behind "
                                           "them, while `TARGET-END` has (x|a) = 0.1509 cm/mrad, 150.91 cm"));

    // A second deck reads the energy and rigidity behind the same aluminium layer at a point and
    // in the table, where they show four digits.
    r = testutil::run_deck(dir,
                           "Rigidity\nbeam\n1000\n500 0 238 92 0\n2\n0.1 1 0 0 0\n2\n0.1 1 0 0 0\n0\n0 0 0 0 0\n" +
                               aluminium + "expected_values degrader\ntable\n2\n1 5\n1 14\nend\n",
                           generated_splines);
    ASSERT_EQ(r.status, 0) << child::tail(r.out);
    const std::string listing = testutil::read_file(dir.file("deck.out"));
    EXPECT_NE(listing.find("<  energy   >=  4.150645e+02 MeV/u"), std::string::npos) << listing;
    EXPECT_NE(listing.find("<   brho    >=  8.392684e+00  Tm"), std::string::npos) << listing;
    EXPECT_NE(testutil::read_file(dir.file("deck.tab")).find(" 238.05 92  4.151e+02  8.393e+00"), std::string::npos);
    EXPECT_TRUE(guide_says("docs/deck.md", "238U at 500 MeV/u behind 1 g/cm² of aluminium gives `<  energy   >= "
                                           "4.150645e+02 MeV/u` and `<   brho    >=  8.392684e+00  Tm` (in the table "
                                           "4.151e+02 and 8.393e+00)"));
}

// A deck that breaks the rules of loops is refused before any ray and
// leaves an empty listing.
TEST(DocsStatement, LoopRulesAreKeptAtSetUpWithAnEmptyListing)
{
    TempDir dir;
    ASSERT_EQ(make_splines(dir, {"Al", "Be"}), "");
    const std::string beam = still_beam(10, "500 0 238 92 0");
    // Each case breaks one loop rule and must stop with its own status and message, before any ray
    // line and with a 0-byte listing. The lone-endloop message is matched by its leading part
    // only.
    struct Case {
        const char* what;
        std::string body;
        int status;
        const char* message;
    } cases[] = {
        {"a nest", beam + "loop 2\nloop 2\ndrift 1\nendloop\nendloop\n", 210,
         "<E> simain: loop nest cannot be allowed yet"},
        {"a lone endloop", beam + "drift 1\nendloop\n", 209, "<E> simain: LOOP statement incorrectly neste"},
        {"beam", "loop 2\n" + beam + "endloop\n", 234, "<E> beam keyword cannot be used inside of loop"},
        {"target", beam + "loop 2\ntarget\n9 4 1848 0 0 0\n236 92\n5 1000 0 0 0\n1 1 1 1 0 0\nendloop\n", 225,
         "<E> target keyword cannot be used inside of loop"},
        {"charge states", beam + "loop 2\ncharge_states\n2 0\n50 50\nendloop\n", 212,
         "<E> charge-states keyword cannot be used inside of loop"},
        {"stop", beam + "loop 2\nstop\n27 13\nendloop\n", 190, "error: the stop keyword cannot be used in loop"},
        {"save", "option listmode cwn\n" + beam + "loop 2\nsave\nendloop\n", 229,
         "<E> save keyword cannot be used inside of loop"},
    };
    for (const Case& c : cases) {
        RunResult r = testutil::run_deck(dir, "Loops\n" + c.body + "expected_values x\nend\n", generated_splines);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << child::tail(r.out);
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.what << "\n" << child::tail(r.out);
        EXPECT_EQ(r.out.find("nr. of rays"), std::string::npos) << c.what;
        EXPECT_EQ(testutil::read_file(dir.file("deck.out")), "") << c.what;
    }
    EXPECT_TRUE(guide_says("docs/deck.md", "A deck that breaks the rules of loops is refused at set-up, before any "
                                           "ray, with its message and an empty listing"));
    EXPECT_TRUE(guide_says("docs/errors.md", "such a deck is refused at set-up, before any ray, and the listing "
                                             "`.out` is left empty (0 bytes)"));
}

// At most 499 fragments besides the beam: the target's, the listed and the
// ring nuclides together.
TEST(DocsStatement, FragmentTableTakesAtMost499Fragments)
{
    TempDir dir;
    ASSERT_EQ(make_splines(dir, {"Be"}), "");
    struct Case {
        // 498 listed plus the target's fragment make 499 and run, while 499 listed stop with 254.
        // With 10 rings, 58 listed run and 59 stop with 243.
        int listed, rings, status;
    } cases[] = {{498, 0, 0}, {499, 0, 254}, {58, 10, 0}, {59, 10, 243}};
    for (const Case& c : cases) {
        std::string deck = "Fragments\n" + still_beam(1, "500 0 238 92 0") +
                           "target\n9 4 1848 0 0 0\n132 50\n5 1000 0 0 0\n1 1 1 1 0 0\nfragment\n2 " +
                           std::to_string(c.listed) + "\n";
        for (int i = 1; i <= c.listed; ++i) {
            // Charges cycle through 20 to 79 and the mass rises by one every 60 entries, so no
            // pair repeats: i = 1 gives 21, 47 and i = 61 gives 21, 48.
            const int z = 20 + i % 60;
            deck += std::to_string(z) + " " + std::to_string(2 * z + 5 + i / 60) + "\n";
        }
        if (c.rings > 0) deck += "fragment\n1 " + std::to_string(c.rings) + "\n";
        RunResult r = testutil::run_deck(dir, deck + "end\n", generated_splines);
        EXPECT_EQ(r.status, c.status) << c.listed << " + " << c.rings << " rings\n" << child::tail(r.out);
        if (c.status == 0) {
            // A run that passes prints one "nr. of rays" line per fragment, 499 in all.
            EXPECT_EQ(count_of(r.out, "nr. of rays"), 499u);
        }
    }
    EXPECT_TRUE(guide_says("docs/deck.md", "after a target a list may hold 498 lines, and one of 499 is refused"));
    EXPECT_TRUE(guide_says("docs/deck.md", "a target, a list of 58 and 10 rings around 132Sn (440 nuclides) make 499 "
                                           "fragments and run; with a list of 59 the run stops"));
}

// What a user function does to the run: a value that is not finite loses
// the ray, and exit() runs the handlers the function registered.
TEST(DocsStatement, UserFunctionValuesAndExitHandlersActAsTheGuideSays)
{
    const std::string cxx = "/usr/bin/c++";
    // Without the compiler at this path the test is skipped rather than failed.
    if (!fs::exists(cxx)) GTEST_SKIP() << "no C++ compiler at " << cxx;
    TempDir dir;
    // spoil copies the 14 ray values. With par 1 or -1 it puts infinity or NaN into x of rays 1,
    // 5, 9 and so on, a quarter of them; with par 2 it registers a handler in its first call and
    // calls exit in its third. Its constructor registers another handler when the library is
    // loaded.
    testutil::write_file(dir.file("spoil.cpp"), R"(#include <cmath>
#include <cstdio>
#include <cstdlib>
static void at_load() { std::printf("handler of the library ran\n"); }
static void at_call() { std::printf("handler of the call ran\n"); }
__attribute__((constructor)) static void init() { std::atexit(at_load); }
// par[0]: 1 infinity, -1 nan, in every fourth ray's x; 2 exit() in the third ray
extern "C" int spoil(double* in, double* out, double* par, char*)
{
    static int n = 0;
    for (int i = 0; i < 14; ++i) out[i] = in[i];
    ++n;
    if (par[0] == 2.0) {
        if (n == 1) std::atexit(at_call);
        if (n == 3) std::exit(0);
        return 0;
    }
    if (n % 4 == 1) out[0] = par[0] > 0 ? INFINITY : NAN;
    return 0;
}
)");
    const RunResult built = testutil::run_program(
        {cxx, "-std=c++17", "-shared", "-fPIC", "-o", dir.file("libspoil.so"), dir.file("spoil.cpp")}, dir.path());
    ASSERT_EQ(built.status, 0) << built.out;
    const std::string beam = "beam\n1000\n500 0 238 92 0\n2\n0.1 1 0 0 0\n0\n0 0 0 0 0\n0\n0 0 0 0 0\n";
    for (const char* value : {"1", "-1"}) {
        RunResult r = testutil::run_deck(
            dir, "Spoil\n" + beam + "call ./libspoil.so spoil\n" + value + "\ntext\ndrift 10\nexpected_values x\nend\n");
        ASSERT_EQ(r.status, 0) << child::tail(r.out);
        const std::string listing = testutil::read_file(dir.file("deck.out"));
        // 1000 rays less the 250 spoiled leave 750, and neither inf nor nan may show in the block.
        EXPECT_EQ(at_point(listing, "x", "tr: particles  ="), 750.0) << value;
        const std::string block = point_block(listing, "x");
        EXPECT_EQ(block.find("inf"), std::string::npos) << value << block;
        EXPECT_EQ(block.find("nan"), std::string::npos) << value << block;
    }
    EXPECT_TRUE(guide_says("docs/deck.md", "not a finite number, NaN or an infinite value (a user function may write "
                                           "one), or a value beyond ±10¹⁴⁰ ([values of the ray](#units)), is lost "
                                           "there too, silently, and left out of the expected values"));

    RunResult r = testutil::run_deck(dir, "Spoil\n" + beam + "call ./libspoil.so spoil\n2\ntext\nend\n");
    // exit inside the user function ends korvel with 183. The handler the call registered prints
    // before the report, and the one registered at load prints nothing.
    EXPECT_EQ(r.status, 183) << child::tail(r.out);
    const size_t handler = r.out.find("handler of the call ran\n");
    const size_t report = r.out.find("<E> the user function spoil of the library ./libspoil.so ended the program");
    ASSERT_NE(handler, std::string::npos) << child::tail(r.out);
    ASSERT_NE(report, std::string::npos) << child::tail(r.out);
    EXPECT_LT(handler, report);
    EXPECT_EQ(r.out.find("handler of the library ran"), std::string::npos) << child::tail(r.out);
    EXPECT_TRUE(guide_says("docs/errors.md", "Handlers of `exit()` that the function registers (`atexit()`) during its "
                                             "calls, in this call or an earlier one, do run, before the report"));
}

// The deck's name on the command line: `.in` is added to a name without a
// dot after its first character; the program has no options.
TEST(DocsStatement, DeckNameWithoutADotGetsDotInAndHelpIsADeckName)
{
    TempDir dir;
    testutil::write_file(dir.file("plain.in"), "Plain\n" + still_beam(1, "500 0 238 92 0") + "end\n");
    const std::vector<std::string> env{"KORVEL_DIR=" + dir.path(), "KORVEL_DATA=" + testutil::source_dir() + "/data"};
    // The name "plain" has no dot after its first character, so plain.in is run and plain.out
    // written.
    RunResult r = testutil::run_program({testutil::korvel_bin(), "plain"}, dir.path(), "", env);
    EXPECT_EQ(r.status, 0) << child::tail(r.out);
    EXPECT_TRUE(testutil::file_exists(dir.file("plain.out")));

    // --help is taken as a deck name. With empty input the prompt ends the run with 255; typing
    // plain at the prompt runs that deck with status 0; with no argument and empty input the
    // status is 0.
    r = testutil::run_program({testutil::korvel_bin(), "--help"}, dir.path(), "", env);
    EXPECT_EQ(r.status, 255) << child::tail(r.out);
    EXPECT_NE(r.out.find("FILE --help.in not found\nfile >>"), std::string::npos) << child::tail(r.out);
    r = testutil::run_program({testutil::korvel_bin(), "--help"}, dir.path(), "plain\n", env);
    EXPECT_EQ(r.status, 0) << child::tail(r.out);
    r = testutil::run_program({testutil::korvel_bin()}, dir.path(), "", env);
    EXPECT_EQ(r.status, 0) << child::tail(r.out);

    EXPECT_TRUE(guide_says("README.md", "A deck name with no `.` after its first character gets `.in`: "
                                        "`build/korvel deck` runs `deck.in`"));
    EXPECT_TRUE(guide_says("README.md", "`build/korvel --help` looks for the deck `--help.in`, prints `FILE "
                                        "--help.in not found` and asks `file >>` for another name; at the end of the "
                                        "input (Ctrl-D) it ends with status 255"));
}

}  // namespace statements
