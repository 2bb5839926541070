#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "results/table.h"
#include "core/state.h"
#include "results/table_fixture.h"
#include "support/testutil.h"

namespace {

using Cells = std::vector<std::array<double, 3>>;

class Table : public ::testing::Test {
protected:
    void SetUp() override
    {
        opt.b_check = 0;
        // Cleared in both SetUp and TearDown so that rows saved in one test never appear in
        // another.
        tab_clear();
    }
    void TearDown() override { tab_clear(); }
    // The same run.tab is reused, and "w" truncates it, so each call returns only what that prntab
    // wrote.
    std::string write(int i_tabewlen, const TableDef* def, int n)
    {
        const std::string path = dir.file("run.tab");
        FILE* f = std::fopen(path.c_str(), "w");
        EXPECT_NE(f, nullptr);
        prntab(i_tabewlen, 0, def, n, f);
        std::fclose(f);
        return testutil::read_file(path);
    }
    testutil::TempDir dir;
};

}  // namespace

TEST_F(Table, PatternColumnOddCodesAndEmptyCells)
{
    // kind 2 with quantity 19, sigma of the transmission, code 0, a negative code
    auto def = make_table({{1, 219}, {2, 115}, {3, 0}, {1, -5}});
    Cells a(7, std::array<double, 3>{});
    a[1] = {0, 238.05, 0.1};
    a[2] = {0, 92.7, 0.1};
    a[3] = {0, 1.5, 0.1};
    a[4] = {0, 7.0, 0.0};      // no value: the transmission is 0
    a[5] = {0, -2.25e-5, 1.0};
    a[6] = {0, 0.0, 0.5};      // the value 0 exists
    // The first row keeps its pattern and the pattern's length 6. The second, with an empty
    // pattern, prints "--" in the pattern column.
    savtab(4, a, 2, "000102");
    Cells b(7, std::array<double, 3>{});
    b[1] = {0, 1.0, 0.0};
    b[2] = {0, 0.99, 0.0};
    savtab(4, b, 0, "000102");   // no element before the last point: no text
    ASSERT_EQ(table_state.rows.size(), 2u);
    EXPECT_EQ(table_state.rows[0].c_cpat, "000102");
    EXPECT_EQ(table_state.rows[0].i_cpat, 6);
    EXPECT_EQ(table_state.rows[1].c_cpat, "");
    EXPECT_EQ(table_state.rows[1].i_ew_result, 6);

    const std::string expected =
        "***************************** part  1 ******************************\n"
        "|end erwa.|   | erwa.# 1 | erwa.# 2 | erwa.# 3 | erwa.# 1 |\n"
        "| mass |z |c  |   ???    |   tr     |   ???    |   ???    |\n"
        "|      |  |   |   ???    |          |          |          |\n"
        "|  u   |  |   |   ???    |          |   ???    |   ???    |\n"
        + std::string(11 + 4 + 4 * 11, '-') + "\n"
        " 238.05 92 000102  1.500e+00     --     -2.250e-05  0.000e+00 \n"
        "   1.00  0      --         --         --         --     \n"
        "\n\n";
    // The mass prints with two decimals, while the charge is cut rather than rounded: 92.7 gives
    // 92 and 0.99 gives 0. The rule is 11 + 4 + 4*11 = 59 characters: 11 for mass and charge, 4
    // for the pattern column and 11 per column.
    EXPECT_EQ(write(4, def.get(), 2), expected);
}

TEST_F(Table, WithoutPatternsTheLineHasNoPatternPart)
{
    auto def = make_table({{4, 112}, {4, 13}});
    Cells a(5, std::array<double, 3>{});
    a[1] = {0, 12.0, 1.0};
    a[2] = {0, 6.0, 1.0};
    // Values print with four significant digits: 0.012344 gives 1.234e-02 and 12344 gives
    // 1.234e+04.
    a[3] = {0, 0.012344, 1.0};
    a[4] = {0, 12344.0, 1.0};
    savtab(2, a, 0, "");
    const std::string expected =
        "***************************** part  1 ******************************\n"
        "|end erwa.| erwa.# 4 | erwa.# 4 |\n"
        "| mass |z | tof-tim  | delta e  |\n"
        "|      |  |  sigma   |          |\n"
        "|  u   |  |   mu s   |   mev    |\n"
        "---------------------------------\n"
        "  12.00  6  1.234e-02  1.234e+04 \n"
        "\n\n";
    // With no pattern there is no pattern column, so the rule is 11 + 2*11 = 33 characters.
    EXPECT_EQ(write(2, def.get(), 0), expected);
}

TEST_F(Table, NothingIsKeptOrWrittenWithoutAColumn)
{
    Cells a(3, std::array<double, 3>{});
    // With no column, savtab keeps no row.
    savtab(0, a, 0, "");
    EXPECT_TRUE(table_state.rows.empty());
    // no table definition: nothing is written
    EXPECT_EQ(write(3, nullptr, 0), "");
    // a table but no expected-value points: page heads without rows
    auto def = make_table({{1, 15}});
    // A one-column table with no rows still gets its heads and its 11 + 11 = 22-character rule,
    // followed by two blank lines.
    EXPECT_EQ(write(1, def.get(), 0),
              "***************************** part  1 ******************************\n"
              "|end erwa.| erwa.# 1 |\n"
              "| mass |z |   tr     |\n"
              "|      |  |          |\n"
              "|  u   |  |          |\n"
              + std::string(22, '-') + "\n\n\n");
}

TEST_F(Table, ElevenColumnsMakeTwoPagesWithEveryRowOnEach)
{
    std::vector<std::pair<int, int>> cols;
    for (int k = 1; k <= 11; ++k) cols.push_back({k, 17});
    auto def = make_table(cols);
    for (int r = 0; r < 3; ++r) {
        Cells c(14, std::array<double, 3>{});
        c[1] = {0, 10.0 + r, 1.0};
        c[2] = {0, 5.0, 1.0};
        // Column k of row r holds 100k + r. Column 11 is cell 13, so page 2 of row 2 prints 1302
        // as 1.302e+03.
        for (int k = 3; k <= 13; ++k) c[static_cast<std::size_t>(k)] = {0, 100.0 * k + r, 1.0};
        savtab(11, c, 0, "");
    }
    const std::string text = write(11, def.get(), 0);
    // page 1: columns 1 to 10, page 2: column 11 only
    const std::size_t p2 = text.find("***************************** part  2 ");
    ASSERT_NE(p2, std::string::npos);
    const std::string page1 = text.substr(0, p2), page2 = text.substr(p2);
    EXPECT_NE(page1.find(" erwa.#10 |\n"), std::string::npos);
    EXPECT_NE(page2.find("|end erwa.| erwa.#11 |\n"), std::string::npos);
    for (int r = 0; r < 3; ++r) {
        char line[64];
        std::snprintf(line, sizeof line, "  %d.00  5 ", 10 + r);
        // Page 1 must carry each row's mass and charge, and page 2 must repeat them in front of
        // column 11's value.
        EXPECT_NE(page1.find(line), std::string::npos) << line;
        std::snprintf(line, sizeof line, "  %d.00  5  1.30%de+03 \n", 10 + r, r);
        EXPECT_NE(page2.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(text.find("part  3"), std::string::npos);
}
