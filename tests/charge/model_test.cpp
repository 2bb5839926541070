/*
 * Checks the charge-exchange model against fixed reference numbers: the binding and reduced
 * ionisation tables, the one-dimensional interpolators, the ionisation cross section intpoklm with
 * its extrapolations on each shell's grid, the capture cross sections, and quiran_cross.
 * quiran_cross fills a four-entry array whose entries 1 and 2 are loss and capture. Tests that
 * reach intpoklm first call quiran_kinematics and set_ionisation_grid, and then read the results
 * through the shared charge_state. Every TEST_F runs with a fixture-owned ct::StateGuard.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "charge/capture.h"
#include "charge/exchange.h"
#include "charge/interpolation.h"
#include "charge/loss_capture.h"
#include "charge/tables.h"
#include "charge_fixture.h"

namespace {

using namespace charge_tables;

class Model : public ::testing::Test {
protected:
    ct::StateGuard guard;
};

// ---------------------------------------------------------------- tables

TEST_F(Model, BindingTableHoldsTheReferenceRows)
{
    // Column 0 is Z. A 1.0 marks a configuration the ion has too few electrons for: hydrogen has
    // only column 1, and carbon has columns 1 to 3.
    const double rows[][7] = {{1, 13.6, 1.0, 1.0, 1.0, 1.0, 1.0},
                              {6, 476, 374, 67.59, 1.0, 1.0, 1.0},
                              {18, 4264, 3947, 939, 396, 152, 1.0},
                              {54, 40270, 39250, 9569, 7224, 3386, 1394},
                              {92, 129300, 127300, 32030, 24020, 12020, 6899}};
    for (const auto& r : rows)
        for (int c = 0; c < 7; ++c) EXPECT_EQ(PRODAT[static_cast<int>(r[0])][c], r[c]) << r[0] << " " << c;
    // Every ion has exactly the configurations its electrons allow.
    const int electrons[7] = {0, 1, 2, 3, 10, 11, 28};
    // Column c exists only once Z reaches electrons[c]. For Z = 6, columns 1 to 3 (needing 1, 2
    // and 3 electrons) exceed 1.0, and columns 4 to 6 (needing 10, 11 and 28) stay at 1.0.
    for (int z = 0; z <= 120; ++z) {
        EXPECT_EQ(PRODAT[z][0], z);
        for (int c = 1; c <= 6; ++c) {
            if (z < electrons[c]) EXPECT_EQ(PRODAT[z][c], 1.0) << z << " " << c;
            else EXPECT_GT(PRODAT[z][c], 1.0) << z << " " << c;
        }
    }
}

TEST_F(Model, IonisationTablesHoldTheReferenceEntries)
{
    // Each table stores 40 rows of 4 values flat, so row 1 is indices 0 to 3 and row 40 starts at
    // 156 = 39 * 4, the 160 entries checked below.
    const double fk0_1[4] = {1.593e-05, 1.765e-05, 1.938e-05, 2.128e-05};
    const double fk0_40[4] = {0.1467, 0.07049, 0.03332, 0.01572};
    const double fm1_1[4] = {26.25, 21.69, 17.23, 13.18};
    const double fm1_40[4] = {0.6986, 1.092, 1.885, 3.784};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(ar_fk0[c], fk0_1[c]);
        EXPECT_EQ(ar_fk0[156 + c], fk0_40[c]);
        EXPECT_EQ(ar_fm1[c], fm1_1[c]);
        EXPECT_EQ(ar_fm1[156 + c], fm1_40[c]);
    }
    for (const double* t : {ar_fk0, ar_fl1, ar_fl2, ar_fm1, ar_fm2, ar_fm3})
        for (int k = 0; k < 160; ++k) EXPECT_GT(t[k], 0.0) << k;
}

// ---------------------------------------------------------------- interpolation

TEST_F(Model, OneDimensionalInterpolation)
{
    // With equal abscissas the result is the mean of the ordinates, (1 + 3) / 2 = 2, instead of a
    // division by zero. Otherwise it is the line through (2, 1) and (4, 5), which also
    // extrapolates: at 6 it gives 9.
    EXPECT_EQ(frint1lin(5.0, 2.0, 2.0, 1.0, 3.0), 2.0);
    EXPECT_DOUBLE_EQ(frint1lin(3.0, 2.0, 4.0, 1.0, 5.0), 3.0);
    EXPECT_DOUBLE_EQ(frint1lin(6.0, 2.0, 4.0, 1.0, 5.0), 9.0);
    // Abscissas only 1e-9 apart also fall back to the mean.
    EXPECT_EQ(frint1log(5.0, 2.0, 2.0 + 1e-9, 1.0, 3.0), 2.0);
    EXPECT_DOUBLE_EQ(frint1log(4.0, 1.0, 2.0, 3.0, 12.0), 48.0);  // y = 3 x^2

    const double x[4] = {1.0, 2.0, 4.0, 8.0};
    const double y[4] = {1.0, 4.0, 16.0, 64.0};
    // A node returns its ordinate exactly. Between nodes the value is linear: at 3 it is 4 + 12 /
    // 2 = 10. Outside the grid the end interval's line extends: at 0 it is 1 - 3 = -2, and at 10
    // it is 16 + 12 * 6 = 88.
    EXPECT_EQ(frint1d(4.0, x, y, 4), 16.0);
    EXPECT_DOUBLE_EQ(frint1d(3.0, x, y, 4), 10.0);
    EXPECT_DOUBLE_EQ(frint1d(0.0, x, y, 4), -2.0);   // first interval below the grid
    EXPECT_DOUBLE_EQ(frint1d(10.0, x, y, 4), 88.0);  // last interval above it
    // The log-log form reproduces the power law y = x^2 exactly, inside the grid and beyond it.
    EXPECT_EQ(frint1dl(4.0, x, y, 4), 16.0);
    EXPECT_NEAR(frint1dl(3.0, x, y, 4), 9.0, 1e-12);
    EXPECT_NEAR(frint1dl(0.5, x, y, 4), 0.25, 1e-12);
    EXPECT_NEAR(frint1dl(16.0, x, y, 4), 256.0, 1e-9);
    // The interval around 3 holds a negative ordinate, so the log form gives 0.
    const double neg[4] = {1.0, 4.0, -16.0, 64.0};
    EXPECT_EQ(frint1dl(3.0, x, neg, 4), 0.0);
    // A zero ordinate is taken as 1e-50 before the logarithm, so ln y at 1.5 is ln(1e-50) * (1 -
    // ln 1.5 / ln 2).
    const double zero[2] = {0.0, 1.0};
    const double g2[2] = {1.0, 2.0};
    const double expected = std::exp(std::log(1e-50) * (1.0 - std::log(1.5) / std::log(2.0)));
    EXPECT_NEAR(frint1dl(1.5, g2, zero, 2) / expected, 1.0, 1e-12);
    // A negative abscissa is treated as 1e-50.
    EXPECT_EQ(frint1dl(-1.0, g2, g2, 2), frint1dl(1e-50, g2, g2, 2));
    // A zero or negative exponent gives 1.
    EXPECT_EQ(pow_int(3.0, 0), 1.0);
    EXPECT_EQ(pow_int(3.0, -2), 1.0);
    EXPECT_EQ(pow_int(1.5, 3), 3.375);
    EXPECT_EQ(pow2(-3.0), 9.0);
}

// ---------------------------------------------------------------- reduced ionisation

// Cross section of intpoklm with the relativistic factor switched off (a
// binding energy so large that the logarithm's argument is below 1.15) and
// Z' = 1: f * 703800000.
double reduced(const char* table, double eta, double theta)
{
    double s = 0;
    // code starts at 1 so the check proves that intpoklm clears it to 0 on success.
    int code = 1;
    intpoklm(table, s, code, eta, theta, 1.0, 1e12);
    EXPECT_EQ(code, 0);
    return s / 703800000.0;
}

TEST_F(Model, AbsentShellOrZeroVelocityIsNotComputed)
{
    // The arguments after code are eta, theta, the effective charge and the binding energy. Zero
    // eta gives code -1 and resets s to 0.
    quiran_kinematics(100.0);
    set_ionisation_grid(SHELL_K);
    double s = 5;
    int code = 0;
    intpoklm("fk0", s, code, 0.0, 0.8, 50.0, 1000.0);
    EXPECT_EQ(code, -1);
    EXPECT_EQ(s, 0.0);
    s = 5;
    code = 0;
    // A binding energy of 1.0, the table's mark for an absent configuration, is refused the same
    // way.
    intpoklm("fk0", s, code, 1.0, 0.8, 50.0, 1.0);
    EXPECT_EQ(code, -1);
    EXPECT_EQ(s, 0.0);
    // An unknown table name gives code -1.
    intpoklm("fx9", s, code, 1.0, 0.8, 50.0, 1000.0);
    EXPECT_EQ(code, -1);
}

TEST_F(Model, KShellGridAndItsEnds)
{
    quiran_kinematics(100.0);
    set_ionisation_grid(SHELL_K);
    // eta = 0.01 is on the grid (row 1), not the low-velocity formula.
    EXPECT_DOUBLE_EQ(reduced("fk0", 0.01, 0.5334), 1.593e-05 / 0.5334);
    EXPECT_DOUBLE_EQ(reduced("fk0", 0.01, 1.2649), 2.128e-05 / 1.2649);
    // eta = 86.6 uses the last interval (row 40).
    EXPECT_DOUBLE_EQ(reduced("fk0", 86.6, 0.7113), 0.07049 / 0.7113);
    // Linear in eta between rows.
    const double mid = reduced("fk0", (0.01 + 0.01334) / 2.0, 0.5334);
    // Row 2 sits at eta 0.01334, so the midpoint eta gives the mean of the first-column values of
    // rows 1 and 2, divided by theta.
    EXPECT_NEAR(mid, (1.593e-05 + 4.93e-05) / 2.0 / 0.5334, 1e-15);
    // Above 86.6 the high-velocity form joins the grid value.
    for (double theta : {0.5334, 0.8, 1.1, 1.3}) {
        // The values just above 86.6 agree with the grid to 1e-6, and by eta 500 they have fallen
        // below the edge value.
        const double at = reduced("fk0", 86.6, theta);
        const double above = reduced("fk0", 86.6 * (1.0 + 1e-9), theta);
        EXPECT_NEAR(above / at, 1.0, 1e-6) << theta;
        EXPECT_LT(reduced("fk0", 500.0, theta), at);
    }
    // Far above the grid the form falls like C1 ln(x) / x, x = eta theta^2.
    const double theta = 0.75, c1 = 0.62;
    // Multiplying by x leaves C1 ln x plus a constant. The difference at x2 = 2 x1 cancels the
    // constant and leaves 0.62 ln 2.
    const double x1 = 1e6 * theta * theta, x2 = 2e6 * theta * theta;
    const double slope = reduced("fk0", 2e6, theta) * x2 - reduced("fk0", 1e6, theta) * x1;
    EXPECT_NEAR(slope, c1 * std::log(x2 / x1), 1e-6);
}

TEST_F(Model, KShellBelowTheGridFollowsTheLowVelocityForm)
{
    quiran_kinematics(100.0);
    set_ionisation_grid(SHELL_K);
    const double theta = 0.9;
    const double eta = 1e-7;
    // At eta = 1e-7 the correction terms in eta are far below the 1e-5 tolerance, leaving 2912.711
    // eta^4 / theta.
    EXPECT_NEAR(reduced("fk0", eta, theta) / (2912.711 * std::pow(eta, 4) / theta), 1.0, 1e-5);
    // Just below 0.01 the formula, not the grid.
    const double eta2 = 0.0099;
    // The full low-velocity form adds first- and second-order terms in eta, each with
    // theta-dependent coefficients.
    const double formula = 2912.711 * std::pow(eta2, 4) *
                           (1 + (19 * theta - 43.636) * eta2 +
                            102.857 * (2.091 * theta * theta - 10.778 * theta + 12.308) * eta2 * eta2) /
                           theta;
    EXPECT_NEAR(reduced("fk0", eta2, theta), formula, 1e-12 * formula);
}

// ln(f theta) against ln(theta) is one straight line through the outer nodes
// and beyond them.
void expect_log_log_line(const char* table, double eta, double t1, double t2, double t3)
{
    // At a node, reduced times theta recovers the tabulated value.
    const double y1 = std::log(reduced(table, eta, t1) * t1);
    const double y2 = std::log(reduced(table, eta, t2) * t2);
    const double y3 = std::log(reduced(table, eta, t3) * t3);
    // Equal slopes from point 1 to point 2 and from point 1 to point 3 put the third point on the
    // line through the two outer nodes.
    const double slope12 = (y2 - y1) / (std::log(t2) - std::log(t1));
    const double slope13 = (y3 - y1) / (std::log(t3) - std::log(t1));
    EXPECT_NEAR(slope12, slope13, 1e-9) << table << " eta " << eta;
}

TEST_F(Model, ThetaOutsideTheNodesExtrapolatesFromTheOuterInterval)
{
    quiran_kinematics(100.0);
    set_ionisation_grid(SHELL_K);
    // The K theta nodes run from 0.5334 to 1.2649, as the row checks above show.
    expect_log_log_line("fk0", 0.3, 0.5334, 0.7113, 0.4);   // below the first node
    expect_log_log_line("fk0", 0.3, 0.9486, 1.2649, 1.6);   // above the last node
    set_ionisation_grid(SHELL_L);
    expect_log_log_line("fl1", 2.0, 0.8434, 1.1247, 1.3);
    set_ionisation_grid(SHELL_M);
    expect_log_log_line("fm2", 0.5, 0.5, 0.6, 1.1);
}

TEST_F(Model, LShellOutsideTheGridExtrapolatesInEta)
{
    quiran_kinematics(100.0);
    set_ionisation_grid(SHELL_L);
    for (const char* t : {"fl1", "fl2"}) {
        const double theta = 0.6325;  // a node: the row values themselves
        // Below: the power law through rows 1 and 2.
        const double r1 = reduced(t, 0.01, theta) * theta, r2 = reduced(t, 0.01334, theta) * theta;
        // p is the local power in eta between rows 1 and 2. At eta 0.004 the value is r1 * 0.4^p.
        const double p = std::log(r2 / r1) / std::log(0.01334 / 0.01);
        EXPECT_NEAR(reduced(t, 0.004, theta) * theta, r1 * std::pow(0.004 / 0.01, p), 1e-9 * r1) << t;
        // Above: through rows 39 and 40.
        const double r39 = reduced(t, 74.99, theta) * theta, r40 = reduced(t, 86.6, theta) * theta;
        // The same construction at the top edge, through rows 39 and 40, reaches out to eta 300.
        const double p2 = std::log(r40 / r39) / std::log(86.6 / 74.99);
        EXPECT_NEAR(reduced(t, 300.0, theta) * theta, r40 * std::pow(300.0 / 86.6, p2), 1e-9 * r40) << t;
    }
}

TEST_F(Model, MShellColumnsRunDownInTheta)
{
    quiran_kinematics(100.0);
    set_ionisation_grid(SHELL_M);
    // On the M grid, theta 0.6 gives the first column and 0.3 the last. Row 1 sits at eta 0.04 and
    // row 40 at eta 100, where theta 0.5 picks the second column.
    EXPECT_DOUBLE_EQ(reduced("fm1", 0.04, 0.6), 26.25 / 0.6);
    EXPECT_DOUBLE_EQ(reduced("fm1", 0.04, 0.3), 13.18 / 0.3);
    EXPECT_DOUBLE_EQ(reduced("fm1", 100.0, 0.5), 1.092 / 0.5);
    // Above 100: power law through rows 39 and 40.
    const double r39 = reduced("fm1", 70.0, 0.4) * 0.4, r40 = reduced("fm1", 100.0, 0.4) * 0.4;
    const double p = std::log(r40 / r39) / std::log(100.0 / 70.0);
    EXPECT_NEAR(reduced("fm1", 250.0, 0.4) * 0.4, r40 * std::pow(2.5, p), 1e-9 * r40);
}

TEST_F(Model, MShellLowVelocityPowerPerSubshell)
{
    quiran_kinematics(100.0);
    set_ionisation_grid(SHELL_M);
    const char* tables[3] = {"fm1", "fm2", "fm3"};
    for (int k = 0; k < 3; ++k) {
        // Doubling a tiny eta multiplies fm1, fm2 and fm3 by 2^4, 2^5 and 2^6.
        const double ratio = reduced(tables[k], 2e-9, 0.45) / reduced(tables[k], 1e-9, 0.45);
        EXPECT_NEAR(ratio, std::pow(2.0, k + 4), 1e-4 * std::pow(2.0, k + 4)) << k;
    }
}

TEST_F(Model, RelativisticFactor)
{
    quiran_kinematics(500.0);
    set_ionisation_grid(SHELL_K);
    const ChargeState& g = charge_state;
    const double b = 20000.0, zeff = 30.0;
    double s = 0, s0 = 0;
    int code = 0;
    // b = 20000 switches the relativistic factor on. The second call's b = 1e12 switches it off,
    // as in reduced.
    intpoklm("fk0", s, code, 2.0, 0.8, zeff, b);
    intpoklm("fk0", s0, code, 2.0, 0.8, zeff, 1e12);
    // t is built from GA and BETA, which quiran_kinematics(500) left in charge_state.
    const double t = (2.0 * std::log(g.GA) - g.BETA * g.BETA) / std::log(1022000.0 * g.BETA * g.BETA / b);
    EXPECT_NEAR(s / (s0 / 1.0), 1.0 + t, 1e-12);
    // Without the factor, the cross section scales from reduced's Z' = 1 value by 1 / zeff^4.
    EXPECT_NEAR(s0, reduced("fk0", 2.0, 0.8) * 703800000.0 / std::pow(zeff, 4), 1e-12 * s0);
}

// ---------------------------------------------------------------- capture

TEST_F(Model, NonRadiativeCaptureReferenceValues)
{
    quiran_kinematics(100.0);
    // Each case gives the effective charge, the target charge and the expected entries 1 to 3,
    // checked to a relative 1e-10.
    const struct { double zeff, zt; double c[3]; } cases[] = {
        {50, 29, {1.775017639684e+04, 2.112830225758e+04, 1.216368845206e+04}},
        {92, 6, {5.154487192131e-01, 3.069920298712e+01, 7.106344572737e+01}},
        {20, 79, {1.967236209599e+04, 3.927814923448e+03, 1.272749820566e+03}},
        {10, 20, {6.698792280836e+01, 7.763925217546e+00, 2.371292569256e+00}},
        {60, 28, {1.153532724190e+04, 2.933659363464e+04, 2.166075747683e+04}},
    };
    for (const auto& cs : cases) {
        double c[4] = {-1, -1, -1, -1};
        int code = 1;
        capcross(c, code, cs.zeff, cs.zt);
        EXPECT_EQ(code, 0);
        // capcross writes only entries 1 to 3, so entry 0 keeps its -1.
        EXPECT_EQ(c[0], -1.0);
        for (int k = 1; k <= 3; ++k) EXPECT_NEAR(c[k], cs.c[k - 1], 1e-10 * cs.c[k - 1]) << cs.zeff << " " << k;
    }
}

TEST_F(Model, NonRadiativeCaptureNeedsPositiveCharges)
{
    quiran_kinematics(100.0);
    double c[4];
    int code;
    // A negative projectile charge gives zero capture in every entry.
    capcross(c, code, -3.0, 29.0);
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(c[k], 0.0);
    // Helium has only K electrons: the projectile's shells take from two of them.
    capcross(c, code, 20.0, 2.0);
    double c1[4];
    capcross(c1, code, 20.0, 1.0);
    EXPECT_GT(c[1], 0.0);
    EXPECT_GT(c1[1], 0.0);
}

TEST_F(Model, RadiativeCapture)
{
    quiran_kinematics(100.0);
    double r = 0, rl = 0, rm = 0;
    int code = 1;
    // The binding energies come from PRODAT: 129300 is row 92, column 1, and 476 is row 6, column
    // 1. reccorlm below takes row 92, column 3.
    reccork(r, code, 92.0, 129300.0);
    EXPECT_EQ(code, 0);
    EXPECT_NEAR(r, 2.214697931931e+02, 1e-10 * r);  // mean of the two forms
    reccork(r, code, 6.0, 476.0);
    EXPECT_NEAR(r, 6.638332940834e-03, 1e-10 * r);
    reccorlm(rl, rm, code, 32030.0);
    EXPECT_NEAR(rl, 9.570146413424e+01, 1e-10 * rl);
    // The M value is exactly the L value times 8/27.
    EXPECT_EQ(rm, rl * 8.0 / 27.0);
    // At high energy the high-energy form is taken alone once it is the larger.
    quiran_kinematics(2000.0);
    reccork(r, code, 92.0, 129300.0);
    EXPECT_NEAR(r, 4.093836154884e+00, 1e-10 * r);
}

// ---------------------------------------------------------------- quiran_cross

TEST_F(Model, BelowThirtyMeVPerNucleonNothingIsComputed)
{
    // quiran_cross takes the projectile Z, its electron count, the target Z, the output array and
    // the energy per nucleon. Below 30 it prints the warning and zeroes all four entries, while
    // exactly 30 is computed.
    double s[4] = {1, 1, 1, 1};
    std::string out = testutil::captured_stdout([&] { quiran_cross(92, 3, 6, s, 29.9); });
    EXPECT_EQ(out, "*** WARNING: E<30 MeV/u no x-sections, no charge exchange in matter\n");
    for (double v : s) EXPECT_EQ(v, 0.0);
    out = testutil::captured_stdout([&] { quiran_cross(92, 3, 6, s, 30.0); });
    EXPECT_EQ(out, "");
    EXPECT_GT(s[1], 0.0);
    EXPECT_GT(s[2], 0.0);
}

TEST_F(Model, ElectronNumberRows)
{
    for (int zt : {1, 6, 29, 79}) {
        double s[30][4];
        // Electron counts 0 to 29 cover the bare ion up to one past a full M shell.
        for (int n = 0; n <= 29; ++n) quiran_cross(92, n, zt, s[n], 300.0);
        for (int n = 0; n <= 29; ++n) {
            EXPECT_EQ(s[n][0], 0.0);
            EXPECT_EQ(s[n][3], 0.0);
        }
        EXPECT_EQ(s[0][1], 0.0);  // a bare ion has nothing to lose
        EXPECT_GT(s[0][2], 0.0);
        // The second K electron halves the K capture, the third removes it.
        EXPECT_NEAR(s[0][2] - s[1][2], s[1][2] - s[2][2], 1e-9 * s[0][2]) << zt;
        // With 28 electrons the M shell is full and capture is 0. At 29 the loss is fixed at 1e9
        // and capture is 0.
        EXPECT_EQ(s[28][2], 0.0);  // M shell full
        EXPECT_EQ(s[29][1], 1e9);  // beyond the model: lose at once
        EXPECT_EQ(s[29][2], 0.0);
        for (int n = 1; n <= 28; ++n) EXPECT_GT(s[n][1], 0.0) << zt << " " << n;
        // Capture falls as the shells fill.
        for (int n = 0; n < 28; ++n) EXPECT_LE(s[n + 1][2], s[n][2]) << zt << " " << n;
    }
}

TEST_F(Model, GasTargetHasNoDensityFactors)
{
    // The listed targets are treated as gases, and the others, including carbon, as solids.
    for (int zt : {1, 2, 7, 8, 9, 10, 17, 18, 36, 54, 86}) EXPECT_TRUE(quiran_gas_target(zt)) << zt;
    for (int zt : {3, 6, 13, 29, 79}) EXPECT_FALSE(quiran_gas_target(zt)) << zt;
    double s[4];
    // Hydrogen: F = 2 and the K loss is the bare reduced cross section times
    // F and the binding factor.
    quiran_cross(54, 1, 1, s, 200.0);
    const ChargeState& g = charge_state;
    EXPECT_EQ(g.KIB, g.SKIB * 2.0 * (1.0 + g.BP1S * 1.0));
    EXPECT_EQ(s[1], g.KIB);
    quiran_cross(54, 2, 18, s, 200.0);
    // For argon with two electrons, the loss is twice KIS.
    EXPECT_EQ(s[1], 2.0 * g.KIS);
    // Carbon is solid: the K loss carries the density factor.
    quiran_cross(54, 1, 6, s, 200.0);
    // For carbon the ratio to KIB differs from 1 by more than 0.1 %.
    EXPECT_GT(std::fabs(s[1] / g.KIB - 1.0), 1e-3);
}

TEST_F(Model, HydrogenProjectileHasOnlyItsKShell)
{
    double s[4];
    quiran_cross(1, 1, 6, s, 100.0);
    EXPECT_GT(s[1], 0.0);
    const ChargeState& g = charge_state;
    EXPECT_GT(g.SKIB, 0.0);
    // A hydrogen projectile leaves every cross section and binding factor beyond its K shell at 0.
    for (double v : {g.SKIS, g.SU2S, g.SU2P, g.SS2S, g.SS2P, g.SMIU, g.SMIS, g.BP1SS, g.BP2SU, g.BP2PS})
        EXPECT_EQ(v, 0.0);
    // With two or more electrons nothing remains to lose.
    for (int n = 2; n <= 28; ++n) {
        quiran_cross(1, n, 6, s, 100.0);
        EXPECT_EQ(s[1], 0.0) << n;
    }
}

TEST_F(Model, ProjectileChargeOutsideTheTableIsRefused)
{
    // 0 and -5 lie below the table, and 121 is one past PRODAT's last row, 120. Each prints the
    // range message and zeroes the array.
    for (int zp : {0, 121, -5}) {
        double s[4] = {1, 1, 1, 1};
        const std::string out = testutil::captured_stdout([&] { quiran_cross(zp, 2, 6, s, 100.0); });
        EXPECT_NE(out.find("outside 1 to 120"), std::string::npos) << zp;
        for (double v : s) EXPECT_EQ(v, 0.0);
    }
}

TEST_F(Model, BindingFactorsAtRest)
{
    // P(0) = 1: BP = 2 / (Z' theta).
    EXPECT_DOUBLE_EQ(bipoco1s(0.0, 0.5, 4.0), 1.0);
    // Worked from BP = 2 / (Z' theta): 2 / (4 * 0.25) = 2, and 2 / (2 * 1) = 1.
    EXPECT_DOUBLE_EQ(bipoco2s(0.0, 0.25, 4.0), 2.0);
    EXPECT_DOUBLE_EQ(bipoco2p(0.0, 1.0, 2.0), 1.0);
    // They fall off with the velocity.
    EXPECT_LT(bipoco1s(1.0, 0.5, 4.0), bipoco1s(0.1, 0.5, 4.0));
    EXPECT_LT(bipoco2p(1.0, 0.5, 4.0), bipoco2p(0.1, 0.5, 4.0));
}

}  // namespace
