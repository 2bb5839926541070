// Monomial numbering, unit factors, unit conversion and the TRANSPORT and
// GICO term maps.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "optics/matrix.h"

namespace {

// Letters of monomial n in letter order, t and g both written as the sixth
// input's letter of that degree.
std::string letters(int n)
{
    // monomial(n) hands back the n-th entry of the shared numbering; var lists its letters in
    // order and degree says how many there are, so the loop builds a word such as "xxb".
    const Monomial& m = monomial(n);
    std::string s;
    for (int k = 0; k < m.degree; ++k) {
        switch (m.var[k]) {
        case MI_X: s += 'x'; break;
        case MI_A: s += 'a'; break;
        case MI_Y: s += 'y'; break;
        case MI_B: s += 'b'; break;
        case MI_P: s += 'p'; break;
        // The sixth letter is written t in degrees 1 to 3 and g in degrees 4 and 5. The expected
        // words below rely on this, for example 83 "ttt" against 88 "xxxg".
        case MI_T: s += m.degree <= 3 ? 't' : 'g'; break;
        }
    }
    return s;
}

// stdout is flushed before fd 1 is pointed at fd 2. Without the flush, text still buffered could
// be lost or printed twice. Death tests match stderr only, so the messages the code prints to
// stdout must reach stderr to be checked.
void dup_stdout_to_stderr()
{
    std::fflush(stdout);
    dup2(2, 1);
}

}  // namespace

TEST(MonomialNumbering, FirstThreeDegreesInFull)
{
    // Within a degree, words run in letter order with letters never decreasing: 6 words of degree
    // 1, 21 of degree 2 and 56 of degree 3, so 83 numbers in all.
    const char* expected =
        "x a y b p t "
        "xx xa xy xb xp xt aa ay ab ap at yy yb yp yt bb bp bt pp pt tt "
        "xxx xxa xxy xxb xxp xxt xaa xay xab xap xat xyy xyb xyp xyt xbb xbp xbt xpp xpt xtt "
        "aaa aay aab aap aat ayy ayb ayp ayt abb abp abt app apt att yyy yyb yyp yyt ybb ybp "
        "ybt ypp ypt ytt bbb bbp bbt bpp bpt btt ppp ppt ptt ttt ";
    std::string got;
    for (int n = 1; n <= 83; ++n) got += letters(n) + " ";
    EXPECT_EQ(got, expected);
}

TEST(MonomialNumbering, TellingRowsOfTheWholeNumbering)
{
    // From degree 4 on, the sixth letter sorts between b and p. xxxx is 84, so xxxa, xxxy, xxxb,
    // xxxg and xxxp are 85 to 89, and gggg (205) comes before pppp (209).
    const std::vector<std::pair<int, const char*>> rows = {
        {1, "x"},      {2, "a"},       {5, "p"},       {6, "t"},       {7, "xx"},     {11, "xp"},
        {12, "xt"},    {13, "aa"},     {25, "pp"},     {26, "pt"},     {27, "tt"},    {28, "xxx"},
        {46, "xpp"},   {80, "ppp"},    {81, "ppt"},    {82, "ptt"},    {83, "ttt"},   {84, "xxxx"},
        {88, "xxxg"},  {89, "xxxp"},   {90, "xxaa"},   {204, "bppp"},  {205, "gggg"}, {209, "pppp"},
        {210, "xxxxx"}, {214, "xxxxg"}, {215, "xxxxp"}, {456, "ggggg"}, {461, "ppppp"}};
    for (const auto& [n, name] : rows) EXPECT_EQ(letters(n), name) << "monomial " << n;
}

TEST(MonomialNumbering, BlocksAndRoundTrip)
{
    // Index 0 is padding. The block sizes 6, 21, 56, 126 and 252 are the counts of words of degree
    // d over six letters; for example 210 + 252 - 1 = 461.
    const int first[] = {0, 1, 7, 28, 84, 210};
    const int last[] = {0, 6, 27, 83, 209, 461};
    for (int d = 1; d <= 5; ++d) {
        EXPECT_EQ(monomial_block_first(d), first[d]);
        EXPECT_EQ(monomial_block_last(d), last[d]);
        for (int n = first[d]; n <= last[d]; ++n) EXPECT_EQ(monomial(n).degree, d) << n;
    }
    // Each exponent vector may appear only once among all 461 numbers. Together with
    // monomial_number(expo) == n, this makes the numbering a one-to-one map in both directions.
    std::set<std::array<std::uint8_t, 6>> seen;
    for (int n = 1; n <= 461; ++n) {
        const Monomial& m = monomial(n);
        std::array<int, 6> e{};
        for (int s = 0; s < 6; ++s) e[s] = m.expo[s];
        EXPECT_EQ(monomial_number(e), n);
        EXPECT_TRUE(seen.insert(m.expo).second) << "monomial " << n << " twice";
    }
    // Degree 0 and degree 6 have no number and give 0. Numbers outside 1 to 461 give an entry of
    // degree 0.
    EXPECT_EQ(monomial_number({0, 0, 0, 0, 0, 0}), 0);
    EXPECT_EQ(monomial_number({6, 0, 0, 0, 0, 0}), 0);
    EXPECT_EQ(monomial(0).degree, 0);
    EXPECT_EQ(monomial(462).degree, 0);
}

TEST(MonomialNumbering, RowLengthsAndLastTerms)
{
    // Orders 1 to 3 all use rows of 83 terms, while the last term grows with the order. Orders 0
    // and 6 give 0 for both the length and the last term.
    const int length[] = {0, 83, 83, 83, 209, 461, 0};
    const int last[] = {0, 6, 27, 83, 209, 461, 0};
    for (int order = 0; order <= 6; ++order) {
        EXPECT_EQ(matrix_row_length(order), length[order]);
        EXPECT_EQ(matrix_last_term(order), last[order]);
    }
}

TEST(MonomialNumbering, ListingLabels)
{
    // Labels are right-aligned to five characters, and the sixth letter is printed as l in every
    // degree (6 gives "    l", 88 gives " xxxl").
    EXPECT_STREQ(monomial_label(1), "    x");
    EXPECT_STREQ(monomial_label(6), "    l");
    EXPECT_STREQ(monomial_label(8), "   xa");
    EXPECT_STREQ(monomial_label(88), " xxxl");
    EXPECT_STREQ(monomial_label(89), " xxxp");
    EXPECT_STREQ(monomial_label(461), "ppppp");
}

TEST(UnitFactor, ProductOverLetters)
{
    // The factor is the product of one factor per letter: x, p and the sixth letter give 100 each,
    // a and b give 1000. So xa = 1e5, xxb = 100·100·1000 = 1e7, and ppppp = 1e10.
    EXPECT_EQ(siconv_factor(1), 100.0);
    EXPECT_EQ(siconv_factor(2), 1000.0);
    EXPECT_EQ(siconv_factor(6), 100.0);
    EXPECT_EQ(siconv_factor(8), 100000.0);
    EXPECT_EQ(siconv_factor(31), 1e5 * 100.0);  // xxb
    EXPECT_EQ(siconv_factor(205), 1e8);         // gggg
    EXPECT_EQ(siconv_factor(461), 1e10);
}

TEST(UnitFactor, OutsideTheTableIsOneWithAMessage)
{
    ::testing::internal::CaptureStdout();
    // A number past 461 prints a message to stdout and returns 1, so the term is left unscaled.
    double f = siconv_factor(462);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "siconv: i is not in table.  i = 462\n");
    EXPECT_EQ(f, 1.0);
}

TEST(UnitConversion, MetresRadiansFractionsToCmMradPercent)
{
    // Each term (row|n) is multiplied by the row's factor and divided by the term's factor. (x|a)
    // becomes 1·100/1000 = 0.1, (a|x) becomes 1000/100 = 10, and (l|pp) becomes 3·100/1e4 = 0.03.
    s_matrix m;
    m.set(1, 2, 1.0);    // (x|a) = 1 m/rad
    m.set(2, 1, 1.0);    // (a|x) = 1 rad/m
    m.set(1, 5, 1.0);    // (x|p) = 1 m per unit fraction
    m.set(6, 25, 3.0);   // (l|pp) m per fraction squared
    m.set(4, 461, 1.0);  // beyond the converted length: untouched
    // The second argument is the last term converted. Term 461 lies past 209 and keeps its value.
    siconv(m, 209);
    EXPECT_DOUBLE_EQ(m.get(1, 2), 0.1);
    EXPECT_DOUBLE_EQ(m.get(2, 1), 10.0);
    EXPECT_DOUBLE_EQ(m.get(1, 5), 1.0);
    EXPECT_DOUBLE_EQ(m.get(6, 25), 0.03);
    EXPECT_EQ(m.get(4, 461), 1.0);
}

TEST(UnitConversion, MultipliesFirstAndDividesSecond)
{
    s_matrix m;
    // 0.1 + 0.2 is not exact in binary, so exact equality holds only if the code multiplies by
    // 1000 before dividing by 1e5.
    const double c = 0.1 + 0.2;
    m.set(2, 8, c);  // (a|xa)
    siconv(m, 83);
    EXPECT_EQ(m.get(2, 8), 1000.0 * c / 1e5);
}

TEST(TransportCodes, MapToInternalNumbers)
{
    // Digits 1 to 6 are the letters, one digit per letter with digits not decreasing. TRANSPORT's
    // digits 5 and 6 land on internal 6 and 5, so 16 (xp) is 11 and 15 is 12. Likewise 344 (ybb)
    // is 68: the y block of degree 3 starts at 64 with yyy, yyb, yyp, yyt.
    const std::vector<std::pair<int, int>> cases = {
        {1, 1}, {2, 2}, {5, 6}, {6, 5}, {12, 8}, {16, 11}, {15, 12}, {66, 25}, {56, 26},
        {55, 27}, {111, 28}, {166, 46}, {666, 80}, {556, 82}, {566, 81}, {555, 83}, {344, 68}};
    for (const auto& [code, n] : cases) EXPECT_EQ(ar(code), n) << "code " << code;
}

TEST(TransportCodes, AllEightyThreeCodesCoverTheFirstThreeDegrees)
{
    std::set<int> hit;
    int count = 0;
    // The loop keeps only codes whose digits lie in 1 to 6 and never decrease. That gives 6 + 21 +
    // 56 = 83 codes, and each must land on its own number of the matching degree.
    for (int code = 1; code <= 666; ++code) {
        int d[3] = {code / 100, (code / 10) % 10, code % 10};
        bool ok = true;
        int prev = 0;
        for (int k = 0; k < 3; ++k) {
            // Zeros are skipped only while no nonzero digit has been seen. A zero after one, as in
            // 60, fails the range check.
            if (d[k] == 0 && prev == 0) continue;  // leading zeros
            if (d[k] < 1 || d[k] > 6 || d[k] < prev) ok = false;
            prev = d[k];
        }
        if (!ok) continue;
        ++count;
        int n = ar(code);
        EXPECT_GE(n, 1);
        EXPECT_LE(n, 83);
        EXPECT_EQ(monomial(n).degree, code >= 100 ? 3 : code >= 10 ? 2 : 1);
        hit.insert(n);
    }
    EXPECT_EQ(count, 83);
    EXPECT_EQ(hit.size(), 83u);
}

TEST(TransportCodesDeathTest, UnknownCodeStopsWith72)
{
    // The codes cover a falling pair (21), zero, a digit past 6, a trailing zero, four digits and
    // a negative. The expected status 256 − 72 = 184 is how a status of −72 looks in the eight
    // bits a process can report.
    for (int code : {21, 0, 7, 60, 1111, -5}) {
        EXPECT_EXIT(
            {
                dup_stdout_to_stderr();
                ar(code);
            },
            ::testing::ExitedWithCode(256 - 72), "ar: i not in table.  i = " + std::to_string(code))
            << code;
    }
}

TEST(GicoNumbers, SwapLengthAndMomentumUpToThirdOrder)
{
    // Up to degree 3, p and t trade places: xp (11) and xt (12), pp (25) and tt (27), ppp (80) and
    // ttt (83). pt (26) maps to itself, and degrees 4 and 5 are left as they are.
    const std::vector<std::pair<int, int>> cases = {
        {1, 1}, {5, 6}, {6, 5}, {11, 12}, {12, 11}, {25, 27}, {26, 26}, {27, 25}, {80, 83}, {83, 80},
        {84, 84}, {88, 88}, {209, 209}, {210, 210}, {461, 461}};
    for (const auto& [g, n] : cases) EXPECT_EQ(gicoar(g), n) << "GICO term " << g;
    std::set<int> hit;
    // All 461 images are distinct and keep the degree, so the map is a degree-preserving
    // permutation.
    for (int g = 1; g <= 461; ++g) {
        hit.insert(gicoar(g));
        EXPECT_EQ(monomial(gicoar(g)).degree, monomial(g).degree);
    }
    EXPECT_EQ(hit.size(), 461u);
}

TEST(GicoNumbersDeathTest, OutsideTheTableStopsWith72)
{
    for (int g : {462, 0}) {
        EXPECT_EXIT(
            {
                dup_stdout_to_stderr();
                gicoar(g);
            },
            ::testing::ExitedWithCode(256 - 72), "gicosyar: i not in table.  i = " + std::to_string(g));
    }
}

TEST(MatrixRecord, HoldsAllTermsAndIgnoresOutOfRange)
{
    s_matrix m;
    // Rows run 1 to 6 and terms 1 to 461. add accumulates onto the stored value.
    m.set(6, 461, 2.5);
    m.add(6, 461, 0.5);
    EXPECT_EQ(m.get(6, 461), 3.0);
    // Rows 0 and 7 and terms 0 and 462 are ignored by set, and get gives 0 for them.
    m.set(0, 1, 9.0);
    m.set(7, 1, 9.0);
    m.set(1, 0, 9.0);
    m.set(1, 462, 9.0);
    EXPECT_EQ(m.get(0, 1), 0.0);
    EXPECT_EQ(m.get(7, 1), 0.0);
    EXPECT_EQ(m.get(1, 462), 0.0);
    m.prepare();
    // active_count(order) counts active terms up to that order's last term. Term 461 is counted
    // for order 5 but not for order 4, whose last term is 209.
    ASSERT_EQ(m.active_count(5), 1);
    EXPECT_EQ(m.active_terms()[0], 461);
    EXPECT_EQ(m.active_count(4), 0);
    // Any set clears the prepared state. A second prepare then adds term 3 to both counts.
    m.set(1, 3, 1.0);
    EXPECT_FALSE(m.prepared());
    m.prepare();
    EXPECT_EQ(m.active_count(1), 1);
    EXPECT_EQ(m.active_count(5), 2);
}
