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

#include "support/testutil.h"

using testutil::RunResult;
using testutil::TempDir;

namespace {

namespace fs = std::filesystem;

std::string docs_dir() { return testutil::source_dir() + "/docs"; }
std::string examples_dir() { return docs_dir() + "/examples"; }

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
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

struct Directives {
    int status = 0;
    std::vector<std::vector<std::string>> needs;
};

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
    return {"KORVEL_DIR=" + dir.path(), "KORVEL_DATA=" + testutil::source_dir() + "/data", "KORVEL_SPLINES=",
            "KORVEL_SPLINES_GZ="};
}

// Prepares what one directive asks for; returns a failure text, empty on success.
// Spline files are written in the form the deck reads: compressed unless it
// asks for the plain files.
std::string prepare(const std::vector<std::string>& need, const TempDir& dir, bool plain_splines)
{
    if (need.empty()) return "empty needs line";
    const std::string& tool = need[0];
    std::vector<std::string> argv;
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
        fs::copy_file(examples_dir() + "/" + need[1], dir.file(need[1]), fs::copy_options::overwrite_existing);
        RunResult r = testutil::run_program({testutil::korvel_bin(), need[1]}, dir.path(), "", korvel_env(dir));
        return r.status == 0 ? "" : "korvel " + need[1] + " ended with " + std::to_string(r.status) + "\n" + r.out;
    } else if (tool == "copy" && need.size() == 2) {
        std::error_code ec;
        fs::copy_file(testutil::source_dir() + "/" + need[1], dir.file(fs::path(need[1]).filename().string()),
                      fs::copy_options::overwrite_existing, ec);
        return ec ? "cannot copy " + need[1] + ": " + ec.message() : "";
    } else if (tool == "c++" && need.size() == 3) {
        const std::string cxx = "/usr/bin/c++";
        if (!fs::exists(cxx)) return "no C++ compiler at " + cxx;
        argv = {cxx, "-std=c++17", "-shared", "-fPIC", "-o", dir.file(need[2]), examples_dir() + "/" + need[1]};
    } else {
        return "unknown needs line: " + tool;
    }
    RunResult r = testutil::run_program(argv, dir.path());
    return r.status == 0 ? "" : tool + " ended with " + std::to_string(r.status) + "\n" + r.out;
}

class DocsExample : public ::testing::TestWithParam<std::string> {};

TEST_P(DocsExample, EndsWithTheStatusTheGuideNames)
{
    const std::string name = GetParam();
    const std::string deck = testutil::read_file(examples_dir() + "/" + name);
    const Directives d = directives_of(deck);
    TempDir dir;
    const bool plain = deck.find("\ndreva_splines_ascii") != std::string::npos;
    for (const auto& need : d.needs) ASSERT_EQ(prepare(need, dir, plain), "") << name;
    testutil::write_file(dir.file(name), deck);
    RunResult r = testutil::run_program({testutil::korvel_bin(), name}, dir.path(), "", korvel_env(dir));
    EXPECT_EQ(r.status, d.status) << name << "\n" << r.out;
    if (d.status == 0) {
        // a complete run ends with the time report and leaves its listing
        EXPECT_NE(r.out.find("execution time :"), std::string::npos) << r.out;
        EXPECT_TRUE(testutil::file_exists(dir.file(fs::path(name).stem().string() + ".out")));
    }
}

std::string test_name(const ::testing::TestParamInfo<std::string>& info)
{
    std::string n = fs::path(info.param).stem().string();
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Guide, DocsExample, ::testing::ValuesIn(example_decks()), test_name);

// The deck fragments and code of the guide, the blocks fenced as ```deck or
// ```cpp, each followed by its source line "(from examples/NAME)".
struct Fragment {
    std::string doc, text, source;
};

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
    EXPECT_GE(example_decks().size(), 1u) << "no example decks under " << examples_dir();
}

TEST(DocsGuide, DeckFragmentsStandInTheExampleTheyName)
{
    size_t seen = 0;
    for (const auto& e : fs::directory_iterator(docs_dir())) {
        if (e.path().extension() != ".md") continue;
        for (const Fragment& f : fragments_of(e.path().filename().string())) {
            ++seen;
            ASSERT_FALSE(f.source.empty()) << f.doc << ": fragment without its (from examples/NAME) line:\n" << f.text;
            const std::string path = examples_dir() + "/" + f.source;
            ASSERT_TRUE(testutil::file_exists(path)) << f.doc << " names " << f.source;
            EXPECT_NE(testutil::read_file(path).find(f.text), std::string::npos)
                << f.doc << ": this fragment is not in " << f.source << ":\n" << f.text;
        }
    }
    EXPECT_GT(seen, 0u);
}

TEST(DocsGuide, ReadmeFirstDeckIsTheExampleFile)
{
    std::string readme = testutil::read_file(testutil::source_dir() + "/README.md");
    std::string deck = testutil::read_file(examples_dir() + "/first.in");
    // the README shows the deck indented by four blanks
    std::istringstream in(deck);
    std::string shown;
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
    return testutil::run_program({testutil::korvel_bin(), deck_path}, cwd, "",
                                 {"KORVEL_DIR=" + data_dir, "KORVEL_DATA=" + testutil::source_dir() + "/data",
                                  "KORVEL_SPLINES=", "KORVEL_SPLINES_GZ="});
}

std::string make_splines(const TempDir& dir, const std::vector<std::string>& materials)
{
    std::vector<std::string> argv{testutil::tool_bin("mksplines"), "--out", dir.file("splines_gz"), "--gz"};
    argv.insert(argv.end(), materials.begin(), materials.end());
    RunResult r = testutil::run_program(argv, dir.path());
    return r.status == 0 ? "" : r.out;
}

const std::string beam_sn = "beam\n100\n600 0 132 50 0\n1\n0.2 2 0 0 0\n1\n0.1 1 0 0 0\n0\n0 0 0 0 0\n";

// 48Ca at 500 MeV/u on 1 g/cm2 of beryllium making 44S; `line4` is the
// target's fourth line, `after` what follows the target.
std::string target_deck(const std::string& line4, const std::string& after)
{
    return "Target\nbeam\n200\n500 0 48 20 0\n2\n0.1 1 0 0 0\n2\n0.1 1 0 0 0\n0\n0 0 0 0 0\n"
           "target\n9 4 1848 0 0 0\n44 16\n5 1000 0 0 0\n" +
           line4 + "\n" + after + "end\n";
}

size_t count_of(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// The number after `label` in `text`, searched from `from`.
double number_after(const std::string& text, const std::string& label, size_t from = 0)
{
    size_t p = text.find(label, from);
    if (p == std::string::npos) return -1.0;
    return std::strtod(text.c_str() + p + label.size(), nullptr);
}

TEST(DocsStatement, OutputGoesBesideTheDeckWhileNamedFilesComeFromTheWorkingDirectory)
{
    TempDir dir;
    fs::create_directory(dir.file("sub"));
    ASSERT_EQ(testutil::run_program({testutil::tool_bin("mkmatrix"), "transport", "qf.mat", "quad", "0.5", "1.2",
                                     "--first-order"},
                                    dir.file("sub"))
                  .status,
              0);
    testutil::write_file(dir.file("sub/m.in"), "M\n" + beam_sn + "matrixfile\n./\nmatrix qf.mat 1 1 132 50 600\nend\n");

    // the matrix beside the deck is not found from the parent directory
    RunResult r = run_in(dir.path(), "sub/m.in", dir.path());
    EXPECT_EQ(r.status, 190) << r.out;
    EXPECT_NE(r.out.find("error while allocating ./qf.mat"), std::string::npos) << r.out;

    // with the matrix in the working directory the run goes, and its listing
    // lands beside the deck
    fs::copy_file(dir.file("sub/qf.mat"), dir.file("qf.mat"));
    r = run_in(dir.path(), "sub/m.in", dir.path());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(testutil::file_exists(dir.file("sub/m.out")));
    EXPECT_FALSE(testutil::file_exists(dir.file("m.out")));
}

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
    while (std::getline(tab, line) && line.rfind("---", 0) != 0) {
    }
    ASSERT_TRUE(std::getline(tab, line));
    const std::vector<std::string> f = words(line);
    ASSERT_EQ(f.size(), 4u) << line;
    const double wi = std::stod(f[2]), yield = std::stod(f[3]);
    EXPECT_EQ(f[2], f[3]);
    EXPECT_NEAR(wi, w_beam / 200.0 * rate1, 1e-3 * wi) << line;
    EXPECT_NEAR(yield, w_beam / 200.0 * rate1, 1e-3 * yield) << line;
}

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
    RunResult r = testutil::run_deck(
        dir, "Lm\noption listmode ascii\n" + target_deck("1 1 1 1 0 0", "fragment\n1 1\nexpected_values t\nsave\n").substr(7),
        {"KORVEL_SPLINES=", "KORVEL_SPLINES_GZ="});
    ASSERT_EQ(r.status, 0) << r.out;
    std::istringstream asc(testutil::read_file(dir.file("deck.asc")));
    std::string first, caption, pairs;
    std::getline(asc, first);
    std::getline(asc, caption);
    std::getline(asc, pairs);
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
    const size_t rate2_at = listing.find("Overall production rate =", rate1_at + 1);
    ASSERT_NE(rate2_at, std::string::npos) << listing;
    const double rate1 = number_after(listing, "Overall production rate =", rate1_at);
    const double rate2 = number_after(listing, "Overall production rate =", rate2_at);
    const double relative2 = number_after(listing, ", (", rate2_at);  // "(  4.0041e-01 of fragment1)"
    ASSERT_GT(relative2, 0.0) << listing;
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
    const double bin20 = nth_number_after(dump.out, "bin    20", 0);
    EXPECT_NEAR(bin20, beam_total * rate1, 1e-3 * bin20) << dump.out;
}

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
    const double rms = nth_number_after(dump.out, "mean,rms,neff=", 1, tof);
    EXPECT_GT(rms, 0.8e-4) << dump.out.substr(tof, 3000);
    EXPECT_LT(rms, 1.2e-4) << dump.out.substr(tof, 3000);
}

}  // namespace statements
