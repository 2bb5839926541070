// mkmatrix maps of a line to fifth order: the exact expansions of a drift and
// of a sector dipole on axis, the mid-plane symmetry, the focus fit, and the
// round trip of a fifth-order GICO file through the reader.
#include <gtest/gtest.h>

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
    std::map<std::pair<int, int>, double> coef;  // (row, term) -> value, cm, mrad, percent
    double get(int row, const std::string& letters) const
    {
        std::array<int, 6> e{};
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
    EXPECT_NEAR(got, want, 1e-8 * std::fabs(want) + 1e-300) << what;
}

}  // namespace

TEST(MkmatrixLine, DriftGivesTheExactExpansionInTheAngles)
{
    TempDir dir;
    const double L = 2.0;  // m
    Record r = map_of(dir, "drift:2");
    EXPECT_DOUBLE_EQ(r.length, 200.0);
    // x = x0 + L tan a, l = L (sqrt(1 + tan^2 a + tan^2 b) - 1); cm, mrad
    struct Case {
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
    for (const char* zero : {"ap", "abb", "xa", "aap", "p"}) EXPECT_EQ(r.get(1, zero), 0.0) << zero;
}

TEST(MkmatrixLine, SectorDipoleOnAxisFollowsTheExactCircle)
{
    TempDir dir;
    const double rho = 5.0, theta = 20.0 * 3.141592653589793 / 180.0;
    Record r = map_of(dir, "dipole:5:20");
    const double c = std::cos(theta), s = std::sin(theta);
    expect_near_rel(r.get(1, "x"), c, "x|x");
    expect_near_rel(r.get(1, "a"), rho * s * 0.1, "x|a");
    expect_near_rel(r.get(1, "p"), rho * (1.0 - c), "x|p");
    expect_near_rel(r.get(2, "x"), -s / rho * 10.0, "a|x");
    expect_near_rel(r.get(1, "pp"), -rho * s * s / 2.0 * 1e-2, "x|pp");
    expect_near_rel(r.get(6, "p"), rho * (theta - s), "l|p");
    // the momentum polynomial of x against the circle of radius rho (1 + d)
    for (double d : {0.01, -0.02}) {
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
    Record r = map_of(dir,
                      "drift:1,dipole:10:20,drift:2,quad:0.4:1.75,drift:0.5,quad:0.4:-1.9,drift:4",
                      {"--fit", "4,6"}, &out);
    EXPECT_NE(out.find("mkmatrix: focus with k4 = "), std::string::npos) << out;
    EXPECT_NEAR(r.get(1, "a"), 0.0, 1e-9);
    EXPECT_NEAR(r.get(3, "b"), 0.0, 1e-9);
    int fifth = 0;
    for (const auto& [key, v] : r.coef) {
        const Monomial& mo = monomial(key.second);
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
    std::unique_ptr<s_matrix> m;
    double d_l = 0.0;
    ::testing::internal::CaptureStdout();
    const int rc = sirema(m, dir.file("line.mat"), d_l, "", 5);
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(rc, 0);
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
        EXPECT_EQ(r.status, 2) << c.args[1];
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    }
}
