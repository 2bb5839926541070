/*
 * Checks the charge-exchange fit tables: reading an xfit file with read_table_cross into
 * charge_state.d_qsig, picking the energy interval, evaluating a0 + (a1 + a2 E) E with
 * table_cross, reloading per charge pair, and the mkxfit tool that writes such files. Files are
 * made by mkxfit or by hand with header and fit_line, in a temporary directory that SetUp makes
 * run.KORVEL_DATA. d_qsig is indexed by electron count, change kind, coefficient and interval.
 * From the lines read, kinds 0 to 3 are the changes -2, -1, +1 and +2.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "charge/exchange.h"
#include "charge_fixture.h"
#include "support/testutil.h"

namespace {

// Coefficients mkxfit writes by default.
double known_a0(int i, int kind, int n) { return 100.0 * (kind + 1) + i + 0.01 * n; }
double known_a1(int kind) { return 0.001 * (kind + 1); }
double known_a2(int i) { return 1e-6 * (i + 1); }

class FitTable : public ::testing::Test {
protected:
    ct::StateGuard guard;
    testutil::TempDir dir;
    // Files are looked for at KORVEL_DATA followed by their name, so the trailing slash is needed.
    void SetUp() override { run.KORVEL_DATA = dir.path() + "/"; }

    void mkxfit(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {testutil::tool_bin("mkxfit"), "-d", dir.path()};
        argv.insert(argv.end(), args.begin(), args.end());
        // mkxfit writes into the directory given with -d, and a non-zero status stops the test.
        const testutil::RunResult r = testutil::run_program(argv, dir.path());
        ASSERT_EQ(r.status, 0) << r.out;
    }
    // A fit line in the file layout: electrons in columns 7-8, change in
    // 11-12, a0, a1, a2 in 17-31, 32-46, 47-60.
    static std::string fit_line(int i, int change, double a0, double a1, double a2)
    {
        char buf[128];
        // Columns are counted from 0, which is why a0 is read back below as substr(17, 15).
        std::snprintf(buf, sizeof buf, " e_in= %2d  %+2d    %15.7e%15.7e%14.6e\n", i, change, a0, a1, a2);
        return buf;
    }
    static std::string header(int zp, int zt)
    {
        char buf[64];
        std::snprintf(buf, sizeof buf, "comment\ncomment\nZ_p=%3d     Z_t=%3d\n", zp, zt);
        return buf;
    }
};

TEST_F(FitTable, FileNameHasTwoDigitsPerCharge)
{
    // Each charge takes at least two digits, zero-padded, while 100 keeps all three.
    EXPECT_EQ(xfit_file_name(92, 6), "92-06.xfit");
    EXPECT_EQ(xfit_file_name(1, 1), "01-01.xfit");
    EXPECT_EQ(xfit_file_name(18, 79), "18-79.xfit");
    EXPECT_EQ(xfit_file_name(100, 6), "100-06.xfit");
}

TEST_F(FitTable, IntervalsIncludeTheirUpperBound)
{
    // Each interval includes its upper bound: 30 is interval 1 and 31 is interval 2, 600 is 6 and
    // 600.1 is 7. Everything above 1000 is 8, and 0 is 1.
    const struct { double e; int n; } cases[] = {
        {0.0, 1},   {30.0, 1},  {31.0, 2},   {90.0, 2},    {90.5, 3},   {150.0, 3}, {290.0, 4},
        {450.0, 5}, {600.0, 6}, {600.1, 7}, {1000.0, 7}, {1001.0, 8}, {5000.0, 8}};
    for (const auto& c : cases) EXPECT_EQ(table_cross_interval(c.e), c.n) << c.e;
}

TEST_F(FitTable, ReadsKnownCoefficientsAndEvaluatesEachInterval)
{
    mkxfit({"92", "6"});
    const std::string out = testutil::captured_stdout([] { read_table_cross(92, 6, 12, 238.05, 100.0); });
    EXPECT_EQ(out, "<I> read charge exchange cross sections 92-06.xfit for\n    Z_p=92 on Z_t=6\n");

    const auto& q = charge_state.d_qsig;
    for (int i : {0, 10, 22})
        for (int kind = 0; kind < 4; ++kind)
            for (int n = 1; n <= 8; ++n) {
                EXPECT_NEAR(q[i][kind][0][n], known_a0(i, kind, n), 1e-9) << i << kind << n;
                EXPECT_NEAR(q[i][kind][1][n], known_a1(kind), 1e-15);
                EXPECT_NEAR(q[i][kind][2][n], known_a2(i), 1e-18);
            }
    // The default mkxfit file writes no interval 0, so that slot stays 0.
    EXPECT_EQ(q[5][2][0][0], 0.0);  // interval 0 not in the file

    // The energy picks the interval; the two cents of a0 show which one.
    const struct { double e; int n; } cases[] = {{30.0, 1}, {31.0, 2}, {1000.0, 7}, {1001.0, 8}, {200.0, 4}};
    for (const auto& c : cases) {
        double s[4];
        // The charges passed here are 0, yet the loaded 92-06 table answers.
        table_cross(0, 7, 0, s, c.e);
        for (int kind = 0; kind < 4; ++kind) {
            const double a0 = q[7][kind][0][c.n], a1 = q[7][kind][1][c.n], a2 = q[7][kind][2][c.n];
            // The Horner form must match bit for bit.
            EXPECT_EQ(s[kind], a0 + (a1 + a2 * c.e) * c.e) << c.e << " kind " << kind;
            EXPECT_NEAR(s[kind], known_a0(7, kind, c.n) + known_a1(kind) * c.e + known_a2(7) * c.e * c.e, 1e-6);
        }
    }
}

TEST_F(FitTable, MissingFileGivesNearZeroOneElectronChanges)
{
    const std::string out = testutil::captured_stdout([] { read_table_cross(92, 6, 12, 238.05, 100.0); });
    EXPECT_EQ(out, "<I> read charge exchange cross sections 92-06.xfit for\n    Z_p=92 on Z_t=6\n"
                   "*** ERROR : FILE " + dir.path() + "/92-06.xfit NOT FOUND\n"
                   "            no charge exchange\n");
    const struct { int i; double s[4]; } cases[] = {
        {0, {0, 0, 1e-10, 0}}, {5, {0, 1e-10, 1e-10, 0}}, {21, {0, 1e-10, 1e-10, 0}}, {22, {0, 1e-10, 0, 0}}};
    for (const auto& c : cases)
        for (double e : {10.0, 100.0, 2000.0}) {
            double s[4];
            table_cross(92, c.i, 6, s, e);
            for (int k = 0; k < 4; ++k) EXPECT_EQ(s[k], c.s[k]) << c.i << " " << e << " kind " << k;
        }
    // The fallback is stored as a0 = 1e-10 in every interval, with nothing added by a1 or a2.
    for (int n = 0; n < qsig_intervals; ++n) EXPECT_EQ(charge_state.d_qsig[3][1][0][n], 1e-10);
}

TEST_F(FitTable, LoadingClearsThePreviousTable)
{
    mkxfit({"92", "6"});
    read_table_cross(92, 6, 0, 0, 0);
    // A file holding one fit, for 3 electrons losing one in interval 2, replaces the whole
    // previous table.
    testutil::write_file(dir.file("92-79.xfit"), header(92, 79) + "energy interval   2\n" + fit_line(3, -1, 5, 0, 0));
    testutil::captured_stdout([] { read_table_cross(92, 79, 0, 0, 0); });
    double s[4];
    // 50 MeV/u falls in interval 2, so the new fit's a0 of 5 comes back unchanged.
    table_cross(92, 3, 79, s, 50.0);
    EXPECT_EQ(s[0], 0.0);
    EXPECT_EQ(s[1], 5.0);
    EXPECT_EQ(s[2], 0.0);
    // Entries that only the old table filled now read 0.
    table_cross(92, 7, 79, s, 50.0);
    for (double v : s) EXPECT_EQ(v, 0.0);
}

TEST_F(FitTable, HeaderMismatchIsReportedAndTheFitsAreTaken)
{
    // --header writes the first pair into the header of the file named for the second pair. The
    // mismatch is reported, and the fits are still stored.
    mkxfit({"--header", "91", "6", "92", "6"});
    std::string out = testutil::captured_stdout([] { read_table_cross(92, 6, 0, 0, 0); });
    EXPECT_NE(out.find("*** ERROR : wrong Z_proj. on file\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("wrong Z_target"), std::string::npos);
    EXPECT_NEAR(charge_state.d_qsig[4][1][0][3], known_a0(4, 1, 3), 1e-9);

    mkxfit({"--header", "92", "7", "92", "6"});
    out = testutil::captured_stdout([] { read_table_cross(92, 6, 0, 0, 0); });
    EXPECT_EQ(out.find("wrong Z_proj"), std::string::npos);
    EXPECT_NE(out.find("*** ERROR : wrong Z_target on file\n"), std::string::npos) << out;
}

TEST_F(FitTable, LineRules)
{
    std::string text = header(92, 6);
    text += fit_line(4, 1, 7, 0, 0);                       // before any interval: interval 0
    text += "energy interval   3  (90 < E <= 150)\n";
    text += fit_line(10, 2, 1.5, 2.5e-3, 3.5e-6);          // two-electron capture, 10 electrons
    text += "  e_in=  5  -1      9.0000000e+00\n";           // does not start with " e_in="
    text += fit_line(23, -1, 8, 0, 0);                      // no room for 23 electrons
    text += fit_line(6, 3, 8, 0, 0);                        // no such change
    // a2 is the text of columns 47-60 only: the digits beyond column 60 form
    // a further piece, which matches no rule.
    std::string longer = fit_line(2, -2, 11, 0, 4e-6);
    // The five digits go in before the newline, past column 60.
    longer.insert(longer.size() - 1, "99999");
    text += longer;
    text += "energy interval   9\n";
    text += fit_line(1, -1, 8, 0, 0);                       // interval 9 cannot be stored
    text += "energy interval   5\n";
    // A later valid interval header resumes storing.
    text += fit_line(1, -1, 12, 0, 0);
    testutil::write_file(dir.file("92-06.xfit"), text);

    const std::string out = testutil::captured_stdout([] { read_table_cross(92, 6, 0, 0, 0); });
    const auto& q = charge_state.d_qsig;
    // A line before any interval header lands in interval 0, and change +1 is kind 2.
    EXPECT_EQ(q[4][2][0][0], 7.0);
    EXPECT_EQ(q[10][3][0][3], 1.5);
    EXPECT_EQ(q[10][3][1][3], 2.5e-3);
    EXPECT_EQ(q[10][3][2][3], 3.5e-6);
    // The lines that break a rule leave their slots at 0.
    EXPECT_EQ(q[5][1][0][3], 0.0);
    EXPECT_EQ(q[6][3][0][3], 0.0);
    EXPECT_EQ(q[6][2][0][3], 0.0);
    EXPECT_EQ(q[2][0][0][3], 11.0);
    EXPECT_EQ(q[2][0][2][3], 4e-6);
    EXPECT_EQ(q[1][1][0][5], 12.0);
    EXPECT_NE(out.find("warning"), std::string::npos);
    double s[4];
    table_cross(92, 10, 6, s, 100.0);
    // At 100 MeV/u, interval 3 evaluates the two-electron capture fit exactly.
    EXPECT_EQ(s[3], 1.5 + (2.5e-3 + 3.5e-6 * 100.0) * 100.0);
}

TEST_F(FitTable, ElectronNumbersWithoutFitsGiveZero)
{
    mkxfit({"92", "6"});
    read_table_cross(92, 6, 0, 0, 0);
    // Electron counts outside 0..22 give four zeros, overwriting whatever s held.
    for (int i : {-1, 23, 60}) {
        double s[4] = {1, 1, 1, 1};
        table_cross(92, i, 6, s, 100.0);
        for (double v : s) EXPECT_EQ(v, 0.0) << i;
    }
}

TEST_F(FitTable, PairIsReloadedOnlyWhenItChanges)
{
    mkxfit({"92", "6"});
    mkxfit({"--from-model", "92", "79"});
    auto load = [](int zp, int zt, bool& loaded) {
        // The call returns whether it loaded, and only a load prints the read message.
        return testutil::captured_stdout([&] { loaded = read_table_cross_for_pair(zp, zt, 0, 0.0, 0.0); });
    };
    bool loaded = false;
    double s[4];

    std::string out = load(92, 6, loaded);
    EXPECT_TRUE(loaded);
    EXPECT_NE(out.find("92-06.xfit"), std::string::npos);
    table_cross(92, 0, 6, s, 100.0);
    const double carbon = s[2];

    // The same pair again returns false and prints nothing.
    out = load(92, 6, loaded);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(out, "");

    out = load(92, 79, loaded);
    EXPECT_TRUE(loaded);
    EXPECT_NE(out.find("92-79.xfit"), std::string::npos);
    table_cross(92, 0, 79, s, 100.0);
    EXPECT_NE(s[2], carbon);

    // Switching back reloads and yields the same carbon value as the first load.
    out = load(92, 6, loaded);
    EXPECT_TRUE(loaded);
    EXPECT_NE(out.find("92-06.xfit"), std::string::npos);
    table_cross(92, 0, 6, s, 100.0);
    EXPECT_EQ(s[2], carbon);

    // A new ion charge also reloads, and with no file it reports NOT FOUND.
    out = load(91, 6, loaded);  // a new ion charge reloads too
    EXPECT_TRUE(loaded);
    EXPECT_NE(out.find("91-06.xfit NOT FOUND"), std::string::npos);
}

TEST(Mkxfit, ModelFitsFollowTheModel)
{
    testutil::TempDir dir;
    const testutil::RunResult r =
        testutil::run_program({testutil::tool_bin("mkxfit"), "-d", dir.path(), "--from-model", "54", "13"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    ct::StateGuard guard;
    run.KORVEL_DATA = dir.path() + "/";
    testutil::captured_stdout([] { read_table_cross(54, 13, 0, 0, 0); });
    // The quadratic passes through the model at the ends and middle of each
    // interval (up to the eight digits of the layout).
    for (double e : {90.0, 220.0, 800.0}) {
        for (int n : {0, 3, 12}) {
            double fit[4], model[4];
            table_cross(54, n, 13, fit, e);
            quiran_cross(54, n, 13, model, e);
            EXPECT_NEAR(fit[1], model[1], 1e-4 * model[1] + 1e-9) << e << " " << n;
            EXPECT_NEAR(fit[2], model[2], 1e-4 * model[2] + 1e-9) << e << " " << n;
            EXPECT_EQ(fit[0], 0.0);
            EXPECT_EQ(fit[3], 0.0);
        }
    }
}

TEST(Mkxfit, RefusesBadArguments)
{
    testutil::TempDir dir;
    // mkxfit exits with 2 for a missing target charge, a projectile charge of 0, an interval of 9
    // and an unknown option.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"92"}, {"0", "6"}, {"92", "6", "--intervals", "3", "9"}, {"--bogus", "92", "6"}}) {
        std::vector<std::string> argv = {testutil::tool_bin("mkxfit"), "-d", dir.path()};
        argv.insert(argv.end(), args.begin(), args.end());
        EXPECT_EQ(testutil::run_program(argv, dir.path()).status, 2) << args[0];
    }
}

// A fit whose cross section is not finite over its energy interval is passed
// over with a line naming the file, the line and the fit; every other fit is
// stored as read, also one that is negative somewhere in its interval (the
// layer that meets a negative value reports it).
TEST_F(FitTable, FitsThatGiveNonFiniteCrossSectionsArePassedOver)
{
    struct Case {
        int interval;
        std::string line;
        bool stored;
    };
    // a0 goes in as raw text so that spellings like nan and -inf reach the reader, with a1 and a2
    // set to "0".
    auto fit_text = [](const char* a0) {
        char buf[128];
        std::snprintf(buf, sizeof buf, " e_in=  3  -1    %15s%15s%14s\n", a0, "0", "0");
        return std::string(buf);
    };
    const Case cases[] = {
        {1, fit_line(3, -1, 5, 0.1, 0), true},
        {1, fit_line(3, -1, -0.5, 0.1, 0), true},              // negative below 5 MeV/u: kept as read
        {2, fit_line(3, -1, 10.0, -0.2, 5e-4), true},          // negative inside an interval: kept as read
        {8, fit_line(3, -1, 10.0, 0.0, 1e300), false},         // infinite before 450 GeV/u
        {3, fit_text("nan"), false},
        {3, fit_text("1e999"), false},
        {3, fit_text("-inf"), false},
    };
    for (const Case& c : cases) {
        char head[64];
        std::snprintf(head, sizeof head, "energy interval   %d\n", c.interval);
        testutil::write_file(dir.file("92-06.xfit"), header(92, 6) + head + c.line);
        const std::string out = testutil::captured_stdout([] { read_table_cross(92, 6, 0, 0, 0); });
        const double a0 = charge_state.d_qsig[3][1][0][c.interval];
        if (c.stored) {
            // A stored a0 equals the text of columns 17 to 31 as atof reads it.
            EXPECT_EQ(a0, std::atof(c.line.substr(17, 15).c_str())) << c.line;
            EXPECT_EQ(out.find("passed over"), std::string::npos) << out;
        } else {
            EXPECT_EQ(a0, 0.0) << c.line;
            EXPECT_NE(out.find("warning: 92-06.xfit, line 5: fit "), std::string::npos) << out;
            EXPECT_NE(out.find(" gives cross sections that are not finite; passed over\n"), std::string::npos)
                << out;
            // A passed-over fit leaves its slot at 0, so no energy yields a value that is not
            // finite or is negative.
            for (double e : {0.0, 50.0, 200.0, 2000.0}) {
                double sigma[4];
                table_cross(92, 3, 6, sigma, e);
                for (double v : sigma) EXPECT_TRUE(std::isfinite(v) && v >= 0.0) << c.line << " at " << e;
            }
        }
    }
}

// Fits of the model through 30 to 90 MeV/u, used below 30 MeV/u as well, go
// negative towards E = 0 for the one-electron loss of light shells: the fit
// is taken as it stands, so the loss is the fit's value wherever it is
// evaluated, positive above its zero and negative below.
TEST_F(FitTable, FitNegativeAtRestGivesItsValueOverItsWholeInterval)
{
    mkxfit({"--from-model", "92", "6"});
    const std::string out = testutil::captured_stdout([] { read_table_cross(92, 6, 0, 0, 0); });
    EXPECT_EQ(out, "<I> read charge exchange cross sections 92-06.xfit for\n    Z_p=92 on Z_t=6\n");
    const auto& q = charge_state.d_qsig;
    for (int i : {1, 2}) {
        const double a0 = q[i][1][0][1], a1 = q[i][1][1][1], a2 = q[i][1][2][1];
        // Interval 1 covers energies up to 30 MeV/u.
        ASSERT_LT(a0, 0.0) << i;  // the loss fit of interval 1 is negative at rest
        bool positive = false, negative = false;
        for (double e : {1.0, 5.0, 10.0, 20.0, 25.0, 30.0}) {
            double s[4];
            table_cross(92, i, 6, s, e);
            // The value is the quadratic itself even where it is negative, with no clamping.
            EXPECT_EQ(s[1], a0 + (a1 + a2 * e) * e) << i << " at " << e;
            (s[1] > 0.0 ? positive : negative) = true;
        }
        // Between 1 and 30 MeV/u the loss crosses zero, so both signs appear.
        EXPECT_TRUE(positive && negative) << i;
    }
}

}  // namespace
