// mkmatrix maps of a line to fifth order: the exact expansions of a drift and
// of a sector dipole on axis, the mid-plane symmetry, the focus fit, and the
// round trip of a fifth-order GICO file through the reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "optics/matrix.h"
#include "optics/sirema.h"
#include "support/testutil.h"

namespace {

using testutil::TempDir;

struct Record {
    double length = 0.0;
    // The map is filled from the --expect file, so terms the tool did not write read as 0.
    std::map<std::pair<int, int>, double> coef;  // (row, term) -> value, cm, mrad, percent
    double get(int row, const std::string& letters) const
    {
        std::array<int, 6> e{};
        // Only the five letters x, a, y, b and p are counted. A word can therefore only name terms
        // with no sixth letter.
        for (char c : letters) {
            if (c == 'x') ++e[MI_X];
            if (c == 'a') ++e[MI_A];
            if (c == 'y') ++e[MI_Y];
            if (c == 'b') ++e[MI_B];
            if (c == 'p') ++e[MI_P];
        }
        auto it = coef.find({row, monomial_number(e)});
        return it == coef.end() ? 0.0 : it->second;
    }
};

// Runs mkmatrix gico for `line` at order 5; the record it expects the reader to give.
Record map_of(const TempDir& dir, const std::string& line, const std::vector<std::string>& extra = {},
              std::string* output = nullptr)
{
    std::vector<std::string> argv = {testutil::tool_bin("mkmatrix"), "gico", dir.file("line.mat"), "line", line,
                                     "--order", "5", "--expect", dir.file("line.expect")};
    argv.insert(argv.end(), extra.begin(), extra.end());
    auto r = testutil::run_program(argv, dir.path());
    EXPECT_EQ(r.status, 0) << r.out;
    if (output != nullptr) *output = r.out;
    Record rec;
    std::istringstream in(testutil::read_file(dir.file("line.expect")));
    std::string word;
    int size = 0;
    in >> word >> rec.length >> word >> size;
    int row, n;
    double v;
    while (in >> row >> n >> v) rec.coef[{row, n}] = v;
    return rec;
}

void expect_near_rel(double got, double want, const std::string& what)
{
    // The tolerance is relative, at 1e-8 of the wanted value. The 1e-300 keeps it positive when
    // the wanted value is 0, which makes that case all but exact.
    EXPECT_NEAR(got, want, 1e-8 * std::fabs(want) + 1e-300) << what;
}

// The record the reader makes of a fifth-order file, and its length; null
// when the reader refuses it.
std::unique_ptr<s_matrix> read_back(const std::string& path, double& length)
{
    std::unique_ptr<s_matrix> m;
    ::testing::internal::CaptureStdout();
    // The file is read at order 5. The reader's printed output is captured and dropped, and a
    // nonzero return gives a null record.
    const int rc = sirema(m, path, length, "", 5);
    ::testing::internal::GetCapturedStdout();
    if (rc != 0) m.reset();
    return m;
}

std::string data_guide() { return testutil::read_file(testutil::source_dir() + "/docs/data.md"); }

// The words of the guide's shell command that begins with `start` (an
// indented line of docs/data.md), a double-quoted word taken whole, with the
// tool's path for its first word.
std::vector<std::string> guide_command(const std::string& start)
{
    const std::string guide = data_guide();
    // The command is the guide line that starts with four spaces and then start. Adding 5 skips
    // the newline and those spaces, and an empty list is returned when no such line exists.
    const size_t at = guide.find("\n    " + start);
    if (at == std::string::npos) return {};
    const std::string line = guide.substr(at + 5, guide.find('\n', at + 1) - at - 5);
    std::vector<std::string> words;
    for (size_t i = 0; i < line.size();) {
        if (line[i] == ' ') {
            ++i;
        } else if (line[i] == '"') {
            // A quoted word is taken up to the next quote and stored without its quotes, so a line
            // argument with spaces stays one word.
            const size_t end = line.find('"', i + 1);
            words.push_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            const size_t end = std::min(line.find(' ', i), line.size());
            words.push_back(line.substr(i, end - i));
            i = end;
        }
    }
    // The guide's own path to the tool is swapped for the built tool.
    words[0] = testutil::tool_bin("mkmatrix");
    return words;
}

std::vector<std::string> note_lines(const std::string& out)
{
    std::vector<std::string> notes;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.find("mkmatrix: note:") != std::string::npos) notes.push_back(line);
    return notes;
}

}  // namespace

TEST(MkmatrixLine, DriftGivesTheExactExpansionInTheAngles)
{
    TempDir dir;
    const double L = 2.0;  // m
    Record r = map_of(dir, "drift:2");
    // 2 m gives 200 cm.
    EXPECT_DOUBLE_EQ(r.length, 200.0);
    // x = x0 + L tan a, l = L (sqrt(1 + tan^2 a + tan^2 b) - 1); cm, mrad
    struct Case {
        // scale converts m and rad to cm and mrad, as the row's factor over the term's factor.
        // (x|a) gets 100/1000 = 0.1, (x|aaa) gets 100/1e9 = 1e-7, and (l|aa) gets 100/1e6 = 1e-4.
        int row;
        const char* term;
        double si;     // coefficient in m and rad
        double scale;  // row factor over term factor
    } cases[] = {
        {1, "x", 1.0, 1.0},           {1, "a", L, 0.1},
        {1, "aaa", L / 3.0, 1e-7},    {1, "aaaaa", 2.0 * L / 15.0, 1e-13},
        {3, "bbb", L / 3.0, 1e-7},    {6, "aa", L / 2.0, 1e-4},
        {6, "aaaa", 5.0 * L / 24.0, 1e-10}, {6, "aabb", -L / 4.0, 1e-10},
    };
    for (const Case& c : cases) expect_near_rel(r.get(c.row, c.term), c.si * c.scale, c.term);
    // A drift has no term in momentum and none mixing x with a. Even powers of a are also absent
    // from row 1.
    for (const char* zero : {"ap", "abb", "xa", "aap", "p"}) EXPECT_EQ(r.get(1, zero), 0.0) << zero;
}

TEST(MkmatrixLine, SectorDipoleOnAxisFollowsTheExactCircle)
{
    TempDir dir;
    const double rho = 5.0, theta = 20.0 * 3.141592653589793 / 180.0;
    Record r = map_of(dir, "dipole:5:20");
    const double c = std::cos(theta), s = std::sin(theta);
    // In cm and mrad, (x|a) = rho·sin θ·0.1 and (a|x) = −sin θ/rho·10. (x|p) needs no factor
    // (100/100), while (x|pp) takes 100/1e4 = 1e-2.
    expect_near_rel(r.get(1, "x"), c, "x|x");
    expect_near_rel(r.get(1, "a"), rho * s * 0.1, "x|a");
    expect_near_rel(r.get(1, "p"), rho * (1.0 - c), "x|p");
    expect_near_rel(r.get(2, "x"), -s / rho * 10.0, "a|x");
    expect_near_rel(r.get(1, "pp"), -rho * s * s / 2.0 * 1e-2, "x|pp");
    expect_near_rel(r.get(6, "p"), rho * (theta - s), "l|p");
    // the momentum polynomial of x against the circle of radius rho (1 + d)
    for (double d : {0.01, -0.02}) {
        // exact is the x offset in cm at the end of a circle of radius rho(1 + d). The series sums
        // (x|p^k)·pct^k for k up to 5, with the momentum in percent, so d = 0.01 uses pct = 1.
        const double exact = rho * (-d * c + std::sqrt((1.0 + d) * (1.0 + d) - d * d * s * s) - 1.0) * 100.0;
        const double pct = 100.0 * d;
        double series = 0.0;
        std::string letters;
        for (int k = 1; k <= 5; ++k) {
            letters += 'p';
            series += r.get(1, letters) * std::pow(pct, k);
        }
        EXPECT_NEAR(series, exact, 1e-8 * std::fabs(exact)) << "d = " << d;
    }
}

TEST(MkmatrixLine, StageKeepsMidPlaneSymmetryAndTheFitFocuses)
{
    TempDir dir;
    std::string out;
    // The --fit numbers are positions in the line: 4 and 6 are the two quadrupoles. The fit tunes
    // them until (x|a) and (y|b) vanish, which the two checks below test.
    Record r = map_of(dir,
                      "drift:1,dipole:10:20,drift:2,quad:0.4:1.75,drift:0.5,quad:0.4:-1.9,drift:4",
                      {"--fit", "4,6"}, &out);
    EXPECT_NE(out.find("mkmatrix: focus with k4 = "), std::string::npos) << out;
    EXPECT_NEAR(r.get(1, "a"), 0.0, 1e-9);
    EXPECT_NEAR(r.get(3, "b"), 0.0, 1e-9);
    int fifth = 0;
    for (const auto& [key, v] : r.coef) {
        const Monomial& mo = monomial(key.second);
        // Mid-plane symmetry: a term with an odd total power of y and b may appear only in rows 3
        // and 4, and an even one only in the other rows. Row 5 is left out of the check.
        const bool odd = (mo.expo[MI_Y] + mo.expo[MI_B]) % 2 != 0;
        const bool transverse_row = key.first == 3 || key.first == 4;
        if (key.first == 5) continue;
        EXPECT_EQ(odd, transverse_row) << "row " << key.first << " term " << key.second << " = " << v;
        EXPECT_EQ(mo.expo[MI_T], 0) << "term " << key.second;
        if (mo.degree == 5) ++fifth;
    }
    EXPECT_GT(fifth, 100) << "fifth-order aberrations written";
}

TEST(MkmatrixLine, FifthOrderGicoFileReadsBackAsWritten)
{
    TempDir dir;
    Record r = map_of(dir, "drift:1,quad:0.5:0.8,drift:1,dipole:3:15,drift:0.5");
    double d_l = 0.0;
    const std::unique_ptr<s_matrix> m = read_back(dir.file("line.mat"), d_l);
    // The reader must accept the fifth-order file. Each written coefficient except row 5 must come
    // back to within 1e-12 relative, and over 300 of them are checked.
    ASSERT_NE(m, nullptr);
    EXPECT_NEAR(d_l, r.length, 1e-9);
    for (const auto& [key, v] : r.coef) {
        if (key.first == 5) continue;
        EXPECT_NEAR(m->get(key.first, key.second), v, 1e-12 * std::fabs(v)) << key.second;
    }
    EXPECT_GT(r.coef.size(), 300u);
}

TEST(MkmatrixLine, RefusesABadLineOrFit)
{
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"line", "drift:1,wiggler:2"}, "mkmatrix: bad line"},
        {{"line", "drift:x"}, "mkmatrix: bad line"},
        {{"line", "quad:1"}, "mkmatrix: bad line"},
        {{"line", "drift:1,quad:1:0.2", "--fit", "1,2"}, "--fit needs two different quadrupoles"},
        {{"line", "drift:1,quad:1:0.2", "--part", "2:5"}, "--part needs FIRST:LAST"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {testutil::tool_bin("mkmatrix"), "gico", dir.file("bad.mat")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = testutil::run_program(argv, dir.path());
        // Each refusal must exit with status 2 and print its message.
        EXPECT_EQ(r.status, 2) << c.args[1];
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    }
}

// The separator stage of the guide: its command, run as the guide writes it,
// gives the map whose first order the guide quotes; the reference
// separator's stage with the weaker first doublet is quoted beside it.
TEST(MkmatrixLine, GuideStagesGiveTheQuotedFirstOrder)
{
    std::string guide = data_guide();
    for (char& ch : guide)
        if (ch == '\n') ch = ' ';  // a quote may run over a line end
    std::vector<std::string> argv = guide_command("build/mkmatrix gico stage.mat line ");
    // Word 4 is the line itself. Nine words are expected, and the later test sets word 6 as the
    // order.
    ASSERT_EQ(argv.size(), 9u) << "the stage command of docs/data.md";
    std::vector<std::string> weak = argv;
    const std::string doublet = "quad:1.0:0.5,drift:0.5,quad:1.0:-0.5";
    ASSERT_NE(weak[4].find(doublet), std::string::npos) << weak[4];
    // The weaker stage halves both strengths of the first doublet and keeps every other argument.
    weak[4].replace(weak[4].find(doublet), doublet.size(), "quad:1.0:0.25,drift:0.5,quad:1.0:-0.25");

    struct Quote {
        const char* text;  // as the guide writes it
        int row;
        const char* term;
        // digit is the quoted precision. Allowing half of it checks that the computed value rounds
        // to the quoted text.
        double value;  // the quoted value, to its last digit
        double digit;
    };
    struct Case {
        std::vector<std::string> argv;
        const char* printed;
        std::vector<Quote> quotes;
    } cases[] = {
        {argv,
         "mkmatrix: focus with k8 = 0.492057246 and k10 = -0.59503511 1/m^2",
         {{"(x|x) = −0.62", 1, "x", -0.62, 0.01},
          {"(x|a) = 0", 1, "a", 0.0, 1e-9},
          {"(x|δ) = 2.76 cm/%", 1, "p", 2.76, 0.01},
          {"(a|a) = −1.61", 2, "a", -1.61, 0.01},
          {"(y|y) = −0.99", 3, "y", -0.99, 0.01},
          {"(y|b) = 0", 3, "b", 0.0, 1e-9},
          {"(b|b) = −1.01", 4, "b", -1.01, 0.01}}},
        {weak, "", {{"(y|y) = −0.19", 3, "y", -0.19, 0.01}, {"(b|b) = −5.22", 4, "b", -5.22, 0.01}}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        auto r = testutil::run_program(c.argv, dir.path());
        ASSERT_EQ(r.status, 0) << r.out;
        // Only the fitted stage has a printed focus line to check. It must appear both in the
        // tool's output and, after a backquote, in the guide.
        if (*c.printed != '\0') {
            EXPECT_NE(r.out.find(c.printed), std::string::npos) << r.out;
            EXPECT_NE(guide.find(std::string("`") + c.printed), std::string::npos) << "the guide quotes " << c.printed;
        }
        double d_l = 0.0;
        const std::unique_ptr<s_matrix> m = read_back(dir.file("stage.mat"), d_l);
        ASSERT_NE(m, nullptr);
        // Changing quad strengths does not change the length, so both stages give 1939.05 cm.
        EXPECT_NEAR(d_l, 1939.05, 0.005);
        for (const Quote& q : c.quotes) {
            EXPECT_NE(guide.find(q.text), std::string::npos) << "the guide quotes " << q.text;
            std::array<int, 6> e{};
            const std::string t = q.term;
            // A one-letter term becomes a single exponent. Any letter other than x, a, y or b
            // counts as p, which is how "(x|δ)" is looked up.
            e[t == "x" ? MI_X : t == "a" ? MI_A : t == "y" ? MI_Y : t == "b" ? MI_B : MI_P] = 1;
            EXPECT_NEAR(m->get(q.row, monomial_number(e)), q.value, q.digit / 2.0) << q.text;
        }
    }
    EXPECT_NE(guide.find("a map of 1939.05 cm"), std::string::npos);
}

// What a layout cannot hold is left out with one note for all of it; a
// single term keeps its own note.
TEST(MkmatrixLine, TermsALayoutCannotHoldGetOneNote)
{
    std::vector<std::string> stage = guide_command("build/mkmatrix gico stage.mat line ");
    ASSERT_EQ(stage.size(), 9u);
    std::vector<std::string> order4 = stage;
    // Word 6 is the order value, so the same stage is written at order 1 and at order 4.
    stage[6] = "1";  // --order 1
    order4[6] = "4";
    const std::string mk = testutil::tool_bin("mkmatrix");
    struct Case {
        std::vector<std::string> argv;
        const char* note;
        const char* quote;  // what docs/data.md says of it, if anything
    } cases[] = {
        {stage,
         "mkmatrix: note: 496 terms of order 4 to 5, from (x|xxxx) on, cannot be written in the gico layout with "
         "--order 1; left out",
         "mkmatrix: note: 496 terms of order 4 to 5, from (x|xxxx) on, cannot be written in the gico layout with "
         "--order 1; left out"},
        {order4,
         "mkmatrix: note: 318 terms of order 5, from (x|xxxxx) on, cannot be written in the gico layout with "
         "--order 4; left out",
         "`--order 4` leaves out the 318 fifth-order terms of the stage below"},
        {{mk, "belto", "q.mat", "quad", "0.5", "1.2"},
         "mkmatrix: note: 8 terms of order 2, from (x|xp) on, cannot be written in the belto layout; left out",
         nullptr},
        {{mk, "gios", "q.mat", "quad", "0.5", "1.2", "--first-order", "--term", "x:xxxx=1"},
         "mkmatrix: note: (x|xxxx) cannot be written in the gios layout; left out", nullptr},
    };
    std::string flowed = data_guide();
    for (char& ch : flowed)
        if (ch == '\n') ch = ' ';
    for (const Case& c : cases) {
        TempDir dir;
        auto r = testutil::run_program(c.argv, dir.path());
        ASSERT_EQ(r.status, 0) << r.out;
        const std::vector<std::string> notes = note_lines(r.out);
        // Exactly one note must appear, whether it covers many terms or, as for the single
        // (x|xxxx) term in the GIOS first-order layout, only one.
        ASSERT_EQ(notes.size(), 1u) << r.out.substr(0, 2000);
        EXPECT_EQ(notes[0], c.note);
        // Where the guide quotes the note, the quote must appear in the guide with its line ends
        // flowed into spaces.
        if (c.quote != nullptr) {
            EXPECT_NE(flowed.find(c.quote), std::string::npos) << "docs/data.md says " << c.quote;
        }
    }
}
