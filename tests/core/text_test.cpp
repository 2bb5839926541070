/*
 * Tests of the deck-text helpers: splitting a line into fields, reading deck lines with comments
 * and control characters removed, reading raw lines of any length, lower-casing, character-code
 * conversion and saturating truncation. The two helpers wrap the buffer-based interfaces,
 * `getparam` over a writable copy and `get_line` over an in-memory stream, so each test can
 * compare plain string vectors.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/numbers.h"
#include "core/text.h"

namespace {

std::vector<std::string> split(const std::string& text)
{
    // `getparam` writes into the buffer and returns pointers into it, so it gets a writable copy
    // with a terminating NUL rather than the string's own storage.
    std::vector<char> buf(text.begin(), text.end());
    buf.resize(text.size() + 1, '\0');
    char* arg[korvel_max_fields];
    int n = getparam(buf.data(), arg);
    // The strings are built from the returned pointers while `buf` is still alive. Past this point
    // those pointers dangle.
    return std::vector<std::string>(arg, arg + n);
}

std::vector<std::string> lines_of(const std::string& text, int n = 255)
{
    // The stream only reads the string, which is why the `const_cast` for `fmemopen`'s signature
    // is harmless. The stream must be closed before `text` goes away.
    FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    std::vector<std::string> out;
    // One byte more than the `n` passed to `get_line`. With the default 255, a 300-character line
    // comes back as 254 characters and then 46, as the long-line test expects.
    std::vector<char> buf(n + 1);
    while (get_line(buf.data(), n, f) != nullptr) out.emplace_back(buf.data());
    std::fclose(f);
    return out;
}

}  // namespace

struct SplitCase {
    const char* line;
    std::vector<std::string> fields;
};

class GetParamSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(GetParamSplit, SplitsAsTheDeckRulesSay)
{
    EXPECT_EQ(split(GetParam().line), GetParam().fields);
}

// Quotes of either kind keep blanks and commas inside one field, and an unclosed quote runs to the
// end. A comma, whitespace or both together end a field. A single trailing comma adds nothing, but
// two add one empty field.
INSTANTIATE_TEST_SUITE_P(
    Fields, GetParamSplit,
    ::testing::Values(SplitCase{"beam, 1000,,5", {"beam", "1000", "", "5"}},
                      SplitCase{"'a b' c", {"a b", "c"}},
                      SplitCase{"\"x, y\" z", {"x, y", "z"}},
                      SplitCase{"'open quote", {"open quote"}},
                      SplitCase{",first", {"", "first"}},
                      SplitCase{"a,", {"a"}},
                      SplitCase{"a,,", {"a", ""}},
                      SplitCase{"a , b", {"a", "b"}},
                      SplitCase{"a ,  , b", {"a", "", "b"}},
                      SplitCase{"drift,120", {"drift", "120"}},
                      SplitCase{"   ", {}},
                      SplitCase{"a\tb", {"a", "b"}}));

TEST(GetParamLimits, AtMostEightyFields)
{
    std::string line;
    // 85 words, five more than the split keeps.
    for (int k = 0; k < 85; ++k) line += "w" + std::to_string(k) + " ";
    auto f = split(line);
    // Words beyond the eightieth are dropped, so the last field kept is `w79`.
    ASSERT_EQ(f.size(), 80u);
    EXPECT_EQ(f.back(), "w79");
}

TEST(GetLine, SkipsCommentsAndBlocks)
{
    EXPECT_EQ(lines_of("/* start\nbeam\n*/ end\ndrift\n"), std::vector<std::string>{"drift "});
    EXPECT_EQ(lines_of("* comment\nbeam\n"), std::vector<std::string>{"beam "});
    EXPECT_EQ(lines_of("/* x */ still open\nhidden\n*/\nshown\n"), std::vector<std::string>{"shown "});
}

TEST(GetLine, BlanksControlCharacters)
{
    auto l = lines_of("a\tb\rc\n");
    ASSERT_EQ(l.size(), 1u);
    // Tab and carriage return become blanks, and the line end becomes the trailing blank.
    EXPECT_EQ(l[0], "a b c ");
}

TEST(GetLine, LongLineComesInPieces)
{
    std::string line(300, 'x');
    auto l = lines_of(line + "\n");
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].size(), 254u);
    EXPECT_EQ(l[1], std::string(46, 'x') + " ");
}

TEST(ReadLine, AnyLengthAndEveryLineEnd)
{
    const std::string long_line(100000, 'a');
    // CR alone, LF alone and CR LF each end one line, so `\r\r\n` gives `cr` and then an empty
    // line. The final line without an end is still returned.
    const std::string text = "lf\ncrlf\r\ncr\r\r\n" + long_line + "\nlast";
    FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    std::vector<std::string> lines;
    std::string line;
    while (read_line(line, f)) lines.push_back(line);
    std::fclose(f);
    EXPECT_EQ(lines, (std::vector<std::string>{"lf", "crlf", "cr", "", long_line, "last"}));
}

TEST(ReadLine, DeckLinesSkipCommentsAndBlankControlCharacters)
{
    const std::string text = "* c\r/* block\rx\r*/ end\rdrift\t5\r\n";
    FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    std::vector<std::string> lines;
    std::string line;
    while (get_line(line, f)) lines.push_back(line);
    std::fclose(f);
    EXPECT_EQ(lines, (std::vector<std::string>{"drift 5"}));
}

TEST(Text, LowerCaseAndEbcdic)
{
    EXPECT_STREQ(tolowers("SAVE_1"), "save_1");
    unsigned char out[6];
    asc2ibm_string("ab-9", out, 6);
    const unsigned char expected[6] = {0xC1, 0xC2, 0x40, 0xF9, 0x40, 0x40};
    // Compares all six bytes, so the positions past the four input characters are checked too.
    EXPECT_EQ(0, std::memcmp(out, expected, 6));
    EXPECT_EQ(asc2ibm('.'), 0x4B);
    EXPECT_EQ(asc2ibm('+'), 0x4E);
    EXPECT_EQ(asc2ibm('/'), 0x61);
    EXPECT_EQ(asc2ibm('j'), 0xD1);
    EXPECT_EQ(asc2ibm('Z'), 0xE9);
}

TEST(Text, TruncationIsSaturatedAndNanSafe)
{
    EXPECT_EQ(trunc_int(12.7), 12);
    EXPECT_EQ(trunc_int(-12.7), -12);
    EXPECT_EQ(trunc_int(1e300), 2147483647);
    // Written as a sum because `-2147483648` would negate a literal too large for `int`. Results
    // beyond the `int` range saturate to its limits, and NaN gives 0.
    EXPECT_EQ(trunc_int(-1e300), -2147483647 - 1);
    EXPECT_EQ(trunc_int(std::nan("")), 0);
}
