// GIOS term mapping.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "optics/gios.h"

namespace {

// Turns gios_term's exponent vector into letters in GIOS order x a l d y b, repeating each letter
// by its exponent. A number past the table yields an empty string.
std::string gios_letters(int g)
{
    const char names[6] = {'x', 'a', 'l', 'd', 'y', 'b'};
    auto e = gios_term(g);
    std::string s;
    for (int v = 0; v < 6; ++v) s.append(static_cast<size_t>(e[v]), names[v]);
    return s;
}

// Linear search over the 83 numbers. A result of 0 means the letters name no GIOS term.
int gios_number(const std::string& letters)
{
    for (int g = 1; g <= 83; ++g)
        if (gios_letters(g) == letters) return g;
    return 0;
}

// Internal term number from letters x a y b p t.
int term(const std::string& letters)
{
    // Counts letters in the internal order x a y b p t and lets monomial_number give the term
    // number.
    std::array<int, 6> e{};
    for (char c : letters) {
        const std::string order = "xaybpt";
        ++e[order.find(c)];
    }
    return monomial_number(e);
}

// Each row gets length + 1 entries, so GIOS numbers 1..length index directly and entry 0 is
// unused.
GiosRows empty_rows(int length = 83)
{
    GiosRows g;
    for (auto& r : g) r.assign(static_cast<size_t>(length) + 1, 0.0);
    return g;
}

// Only rows 1 to 3 are filled, with values in [−2, 2), on every one of the 83 terms. The seed
// makes them repeatable.
GiosRows random_rows(unsigned seed)
{
    GiosRows g = empty_rows();
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> d(-2.0, 2.0);
    for (int r = 1; r <= 3; ++r)
        for (int t = 1; t <= 83; ++t) g[r][t] = d(gen);
    return g;
}

}  // namespace

TEST(GiosTerms, NumberingOfTheEightyThreeTerms)
{
    // 6 linear terms, 21 quadratic terms (13 even in y and b, then 8 odd) and 56 cubic terms (32
    // even, then 24 odd), which gives 83 in all.
    const char* expected =
        "x a l d y b "
        "xx xa xl xd aa al ad ll ld dd yy yb bb "
        "xy ay ly dy xb ab lb db "
        "xxx xxa xxl xxd xaa xal xad xll xld xdd xyy xyb xbb aaa aal aad all ald add ayy ayb abb "
        "lll lld ldd lyy lyb lbb ddd dyy dyb dbb "
        "xxy xay xly xdy aay aly ady lly ldy ddy yyy yyb ybb xxb xab xlb xdb aab alb adb llb ldb "
        "ddb bbb ";
    std::string got;
    for (int g = 1; g <= 83; ++g) got += gios_letters(g) + " ";
    EXPECT_EQ(got, expected);
    EXPECT_EQ(gios_letters(84), "");
}

TEST(GiosMapping, UnitTransverseMapWithPathLengthOfTheSection)
{
    GiosRows g = empty_rows();
    // GIOS row 1 feeds both internal rows x and y, and row 2 feeds a and b. Internal row 6 gets −L
    // on p, so −2 here.
    g[1][gios_number("x")] = 1.0;
    g[2][gios_number("a")] = 1.0;
    g[1][gios_number("y")] = 1.0;
    g[2][gios_number("b")] = 1.0;
    s_matrix m;
    sigisi(g, m, 2.0);
    for (int row = 1; row <= 6; ++row) {
        for (int n = 1; n <= 461; ++n) {
            double want = 0.0;
            if (row <= 4 && n == row) want = 1.0;
            if (row == 6 && n == 5) want = -2.0;
            EXPECT_EQ(m.get(row, n), want) << "row " << row << " term " << n;
        }
    }
}

TEST(GiosMapping, EnergyDeviationBecomesMomentumDeviation)
{
    GiosRows g = random_rows(7);
    const double L = 3.5;
    s_matrix m;
    sigisi(g, m, L);
    auto G = [&](int row, const char* letters) {
        int n = gios_number(letters);
        EXPECT_NE(n, 0) << letters;
        return g[row][n];
    };
    struct Case {
        int row;
        const char* internal;
        double want;
    };
    // Each d factor becomes 2p plus lower-order parts, e.g. (x|pp) = 4(x|dd) + (x|d). Odd terms
    // from GIOS rows 1 and 2 go to rows y and b, and row 6 is GIOS row 3 negated with −L on p.
    const Case cases[] = {
        {1, "x", G(1, "x")},
        {1, "p", 2 * G(1, "d")},
        {1, "xp", 2 * G(1, "xd")},
        {1, "pp", 4 * G(1, "dd") + G(1, "d")},
        {1, "xpp", 4 * G(1, "xdd") + G(1, "xd")},
        {1, "ppp", 8 * G(1, "ddd") + 4 * G(1, "dd")},
        {1, "yyp", 2 * G(1, "dyy")},
        {2, "aap", 2 * G(2, "aad")},
        {3, "y", G(1, "y")},
        {3, "b", G(1, "b")},
        {3, "yp", 2 * G(1, "dy")},
        {3, "xay", G(1, "xay")},
        {3, "ypp", 4 * G(1, "ddy") + G(1, "dy")},
        {3, "bpp", 4 * G(1, "ddb") + G(1, "db")},
        {3, "bbb", G(1, "bbb")},
        {4, "xxb", G(2, "xxb")},
        {6, "x", -G(3, "x")},
        {6, "p", -2 * G(3, "d") - L},
        {6, "xp", -2 * G(3, "xd") - G(3, "x")},
        {6, "ap", -2 * G(3, "ad") - G(3, "a")},
        {6, "pp", -3 * G(3, "d") - 4 * G(3, "dd")},
        {6, "yb", -G(3, "yb")},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(m.get(c.row, term(c.internal)), c.want, 1e-13) << c.row << " " << c.internal;
    // the GIOS numbers quoted for some of these terms
    EXPECT_EQ(gios_number("y"), 5);
    EXPECT_EQ(gios_number("b"), 6);
    EXPECT_EQ(gios_number("xay"), 61);
    EXPECT_EQ(gios_number("ddb"), 82);
    EXPECT_EQ(gios_number("db"), 27);
    EXPECT_EQ(gios_number("bbb"), 83);
    EXPECT_EQ(gios_number("xxb"), 73);
}

TEST(GiosMapping, KeepsMidPlaneSymmetryAndFillsOnlyTheListedTerms)
{
    GiosRows g = random_rows(11);
    s_matrix m;
    sigisi(g, m, 1.0);
    // Rows 1 and 2 hold 31 terms each and rows 3 and 4 hold 24 each. Row 5 stays empty, and row 6
    // holds only the 12 even terms up to degree 2.
    const int expected_count[7] = {0, 31, 31, 24, 24, 0, 12};
    for (int row = 1; row <= 6; ++row) {
        int count = 0;
        for (int n = 1; n <= 461; ++n) {
            if (m.get(row, n) == 0.0) continue;
            ++count;
            const Monomial& mo = monomial(n);
            const bool odd = (mo.expo[MI_Y] + mo.expo[MI_B]) % 2 != 0;
            EXPECT_EQ(mo.expo[MI_T], 0) << "row " << row << " term " << n;
            EXPECT_LE(mo.degree, row == 6 ? 2 : 3);
            EXPECT_EQ(odd, row == 3 || row == 4) << "row " << row << " term " << n;
        }
        EXPECT_EQ(count, expected_count[row]) << "row " << row;
    }
}

TEST(GiosMapping, TermsWithPathLengthAndBeyondEightyThreeHaveNoEffect)
{
    GiosRows g = random_rows(3);
    s_matrix with;
    sigisi(g, with, 1.0);
    GiosRows h = empty_rows(209);
    // h drops every term containing l and fills entries 84..209 with 5.0. The map must come out
    // identical, so sigisi reads neither.
    for (int r = 1; r <= 3; ++r)
        for (int t = 1; t <= 83; ++t) h[r][t] = gios_term(t)[2] != 0 ? 0.0 : g[r][t];
    for (int r = 1; r <= 3; ++r)
        for (int t = 84; t <= 209; ++t) h[r][t] = 5.0;
    s_matrix without;
    sigisi(h, without, 1.0);
    for (int row = 1; row <= 6; ++row)
        for (int n = 1; n <= 461; ++n) EXPECT_EQ(with.get(row, n), without.get(row, n)) << row << " " << n;
    EXPECT_EQ(gios_letters(3), "l");
    EXPECT_EQ(gios_letters(9), "xl");
    EXPECT_EQ(gios_letters(30), "xxl");
}
