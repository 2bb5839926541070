// Energy after a layer, range and range straggling.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "matter/energy_loss.h"
#include "matter/stopping_data.h"
#include "matter_fixture.h"

namespace {

using testing::ExitedWithCode;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Exit energy and error flag of one sienver call, so each case reads as a single value.
struct Result {
    double e;
    int error;
};

// Collects sienver's two out-parameters. Arguments run projectile mass, charge and electrons,
// energy, target mass and charge, thickness, then chstr; chstr defaults to 0, which gives the
// plain loss that the ChargeStates tests compare against.
Result loss(double ap, int zp, int qp, double e, double at, int zt, double d, double chstr = 0.0)
{
    // error starts at -1, which no check accepts, so a call that never writes it fails EXPECT_EQ
    // against both 0 and 1.
    Result r{0.0, -1};
    sienver(ap, zp, qp, e, at, zt, d, &r.e, chstr, &r.error);
    return r;
}

// carbon records (one component of 12 u) with R = 2 E for every projectile
void linear_carbon(int zmax = 120)
{
    // Rows 1 to zmax of material 6, each of mass 12 with R = 2 E. A layer d therefore lowers E by
    // d / 2 for a 12 u ion: 100 MeV/u has range 200, and d = 199 leaves 0.5.
    mt::install_all(6, [](int z) { return mt::linear_record(z, 12.0f, mt::carbon, 2.0); }, zmax);
}

}  // namespace

// ---------------------------------------------------------------- analytic ranges

TEST(Sienver, AnalyticRangesGiveTheExactExitEnergy)
{
    mt::StateGuard guard;
    // R = 2 E in carbon, R = E^2 / 2 in water; the ion is the record's projectile
    dreva_install(6, 6, mt::linear_record(6, 12.0f, mt::carbon, 2.0));
    // Code 206 is a compound slot beside element slot 6. With R = E^2 / 2 the exit energy is
    // sqrt(E^2 - 2 d); for example, E = 500 and d = 100 give sqrt(249800).
    dreva_install(206, 6, mt::quadratic_record(6, 12.0f, mt::water, 0.5));
    struct Case {
        int zt;
        double e, d, expected;
    };
    // In carbon the relative loss is d / (2 E): 0.0005 for E = 500, d = 0.5 (thin) and 0.1 for E =
    // 500, d = 100 (thick). E = 1000 with d = 1999 leaves a range of 1, so E = 0.5.
    const Case cases[] = {
        // thin layers (relative loss below 0.1 %)
        {6, 500.0, 0.5, 499.75},
        {6, 2.0, 0.003, 1.9985},
        {206, 500.0, 100.0, std::sqrt(250000.0 - 200.0)},
        {206, 1000.0, 900.0, std::sqrt(1e6 - 1800.0)},
        // thick layers (range inversion)
        {6, 500.0, 100.0, 450.0},
        {6, 1000.0, 1999.0, 0.5},
        {6, 3.0, 4.0, 1.0},
        {206, 500.0, 10000.0, std::sqrt(250000.0 - 20000.0)},
        {206, 1000.0, 499000.0, std::sqrt(1e6 - 998000.0)},
        {206, 50.0, 1000.0, std::sqrt(2500.0 - 2000.0)},
    };
    for (const Case& c : cases) {
        const Result r = loss(12.0, 6, 0, c.e, 12.0, c.zt, c.d);
        // The tolerance grows with energy: 2.001e-3 at E = 1000 and 7e-6 at E = 3.
        EXPECT_NEAR(r.e, c.expected, 2e-6 * c.e + 1e-6) << c.zt << " " << c.e << " " << c.d;
        EXPECT_EQ(r.error, 0);
    }
}

TEST(Sienver, ThinAndThickFormsMeetAtTheBoundary)
{
    mt::StateGuard guard;
    dreva_install(206, 6, mt::quadratic_record(6, 12.0f, mt::water, 0.5));
    for (double e : {5.0, 80.0, 700.0, 3000.0}) {
        // R = E^2 / 2: the first estimate's relative loss d / E^2 reaches 0.001 at
        const double d_star = 0.001 * e * e;
        // For E = 80, d* = 6.4 and the exact exit energy is sqrt(6400 - 12.8) ≈ 79.92. Thicknesses
        // a millionth below and above d* fall on either side, so both the thin and the thick form
        // run.
        const Result thin = loss(12.0, 6, 0, e, 0.0, 206, d_star * (1.0 - 1e-6));
        const Result thick = loss(12.0, 6, 0, e, 0.0, 206, d_star * (1.0 + 1e-6));
        const double exact = std::sqrt(e * e - 2.0 * d_star);
        EXPECT_NEAR(thin.e, exact, 1e-6 * e) << e;
        EXPECT_NEAR(thick.e, exact, 1e-6 * e) << e;
        // Agreement is measured against the energy lost, not against E. For E = 80 the loss is
        // about 0.08, which leaves 1.6e-5 of slack.
        EXPECT_NEAR(thin.e, thick.e, 2e-4 * (e - exact)) << e;
    }
}

TEST(Sienver, AnIonStopsAtItsRange)
{
    mt::StateGuard guard;
    linear_carbon(6);
    // R = 2 E gives a range of 200 at 100 MeV/u.
    const double range = sirange(12.0, 6, 100.0, 12.0, 6);
    EXPECT_NEAR(range, 200.0, 1e-4);
    // A layer equal to the range, or longer, stops the ion: the exit energy is exactly 0 and the
    // error is 1.
    const Result at = loss(12.0, 6, 0, 100.0, 12.0, 6, range);
    EXPECT_EQ(at.e, 0.0);
    EXPECT_EQ(at.error, 1);
    const Result beyond = loss(12.0, 6, 0, 100.0, 12.0, 6, 5000.0);
    EXPECT_EQ(beyond.e, 0.0);
    EXPECT_EQ(beyond.error, 1);
    const Result below = loss(12.0, 6, 0, 100.0, 12.0, 6, 199.0);
    EXPECT_NEAR(below.e, 0.5, 1e-5);
    EXPECT_EQ(below.error, 0);
    // Zero thickness returns the input energy to the bit.
    const Result zero = loss(12.0, 6, 0, 100.0, 12.0, 6, 0.0);
    EXPECT_EQ(zero.e, 100.0);
    EXPECT_EQ(zero.error, 0);
}

// ---------------------------------------------------------------- scaling

TEST(Scaling, ProjectileAndTargetMassTable)
{
    mt::StateGuard guard;
    // element: carbon of 12 u; compound: water of mean mass 18.015 / 3
    dreva_install(6, 6, mt::linear_record(6, 12.0f, mt::carbon, 2.0));
    dreva_install(206, 6, mt::linear_record(6, 12.0f, mt::water, 2.0));
    // Mean mass of the water slot, read back so that the last case uses the slot's own target
    // mass.
    const double m_water = matter_state.d_asave[dreva_find_slot(206)];
    struct Case {
        double ap;
        double at;
        int zt;
        double range_factor;      // range = 2 E * factor
        double thickness_factor;  // the record sees d * factor
    };
    // Element targets scale the range by at / 12 and the thickness by 12 / at; projectiles scale
    // the range by ap / 12 and the thickness by 12 / ap. ap = 18 with at = 14 gives a range of 800
    // · 1.75 = 1400 at E = 400.
    const Case cases[] = {
        {12.0, 12.0, 6, 1.0, 1.0},
        {24.0, 12.0, 6, 2.0, 0.5},          // heavier isotope of the same charge
        {6.0, 12.0, 6, 0.5, 2.0},
        {12.0, 13.0, 6, 13.0 / 12.0, 12.0 / 13.0},  // enriched target
        {18.0, 14.0, 6, 1.5 * 14.0 / 12.0, 12.0 / 18.0 * 12.0 / 14.0},
        {12.0, 0.0, 6, 0.0, 1.0},           // no target mass: thickness unscaled
        {12.0, 40.0, 206, 1.0, 1.0},        // compounds ignore the target mass
        {24.0, m_water, 206, 2.0, 0.5},
    };
    for (const Case& c : cases) {
        const double e = 400.0;
        EXPECT_NEAR(sirange(c.ap, 6, e, c.at, c.zt), 2.0 * e * c.range_factor, 1e-4)
            << c.ap << " " << c.at << " " << c.zt;
        double range = 0.0, width = 0.0;
        sisigra(c.ap, 6, e, c.at, c.zt, &range, &width);
        EXPECT_NEAR(range, 2.0 * e * c.range_factor, 1e-4);
        // range variance 0.01 E^2 of the record, scaled like the range
        const double target = c.zt == 6 ? c.at / 12.0 : 1.0;
        // The width follows the target mass for elements only, while compounds keep the factor 1.
        // For ap = 24 on carbon it is sqrt(0.01 · 160000 · 2) ≈ 56.57.
        EXPECT_NEAR(width, std::sqrt(0.01 * e * e * c.ap / 12.0) * target, 1e-4);
        // At E = 400 with R = 800, d = 0.2 stays below 0.1 % relative loss and d = 150 lies above
        // it.
        for (double d : {0.2, 150.0}) {  // thin and thick
            const Result r = loss(c.ap, 6, 0, e, c.at, c.zt, d);
            // ap = 24 with d = 150 sees 75, so E = 400 - 37.5 = 362.5.
            EXPECT_NEAR(r.e, e - d * c.thickness_factor / 2.0, 1e-5 * e)
                << c.ap << " " << c.at << " " << c.zt << " " << d;
        }
    }
}

TEST(Scaling, HeavyProjectilesBeyondTheFiles)
{
    mt::StateGuard guard;
    // R = c_Z E with c_Z = 1 + Z / 100, so that each row is recognisable
    auto rec = [](int z, int zt) {
        // Row z has mass 2.5 z and c_Z = 1 + z / 100 on the single target element zt.
        return mt::linear_record(z, 2.5f * z, {{zt, 1.0f, 100.0f, 12.0f}}, 1.0 + z / 100.0);
    };
    mt::install_all(6, [&](int z) { return rec(z, 6); }, 92);    // files above Z = 92 missing
    // Only slot 6 gets this flag set to 1; slot 13, with rows up to 120, keeps what install_all
    // leaves.
    matter_state.i_fsave[dreva_find_slot(6)] = 1;
    mt::install_all(13, [&](int z) { return rec(z, 13); }, 120); // all files present

    const double e = 300.0, d = 50.0, ap = 250.0;
    // sienver: the Z = 92 record, loss scaled by (Z / 92)^2, in both materials
    for (int zt : {6, 13}) {
        // Z = 100 and 130 both exceed 92, and 130 also exceeds the last row, 120.
        for (int zp : {100, 130}) {
            if (zt == 13 && zp == 100) continue;  // covered by its own file
            // Row 92 has mass 230 and c = 1.92. d = 50 on ap = 250 becomes 46, which gives 23.96
            // of loss before the charge scaling and 28.31 after it for Z = 100.
            const double e2 = e - (230.0 * d / ap) / 1.92;
            const double f = zp / 92.0;
            const Result r = loss(ap, zp, 0, e, 12.0, zt, d);
            EXPECT_NEAR(r.e, e - (e - e2) * f * f, 3e-4) << zt << " " << zp;
        }
    }
    // Z = 100 in aluminium uses its own row
    const Result own = loss(ap, 100, 0, e, 12.0, 13, d);
    // Row 100 has mass 250 and c = 2, so the scaled thickness is 50 and E = 300 - 25 = 275.
    EXPECT_NEAR(own.e, e - (250.0 * d / ap) / 2.0, 1e-4);

    // sisigra: Z = 92 (files missing) or 120 (files present), scaled by (used Z / Z)^2
    double range = 0.0, width = 0.0;
    sisigra(ap, 100, e, 12.0, 6, &range, &width);
    // 1.92 · 300 · 250 / 230 ≈ 626.1, and times 0.8464 this is ≈ 529.9.
    EXPECT_NEAR(range, 1.92 * e * ap / 230.0 * (0.92 * 0.92), 1e-3);
    EXPECT_NEAR(width, std::sqrt(0.01 * e * e * ap / 230.0) * (0.92 * 0.92), 1e-4);
    sisigra(ap, 130, e, 12.0, 13, &range, &width);
    const double f120 = 120.0 / 130.0;
    // Row 120 of aluminium has mass 300 and c = 2.2, giving a range of 550 before the factor (120
    // / 130)^2 ≈ 0.852.
    EXPECT_NEAR(range, 2.2 * e * ap / 300.0 * f120 * f120, 1e-3);
    // sirange takes the same rows as sisigra
    EXPECT_NEAR(sirange(ap, 100, e, 12.0, 6), 1.92 * e * ap / 230.0 * (0.92 * 0.92), 1e-3);
    EXPECT_NEAR(sirange(ap, 130, e, 12.0, 13), 2.2 * e * ap / 300.0 * f120 * f120, 1e-3);
}

// ---------------------------------------------------------------- charge states

TEST(ChargeStates, BareIonModeUsesTheRowOfTheIonicCharge)
{
    mt::StateGuard guard;
    // Row z has mass 2 z and R = 10 E / z.
    mt::install_all(6, [](int z) { return mt::linear_record(z, 2.0f * z, mt::carbon, 10.0 / z); }, 20);
    const double e = 200.0, ap = 20.0;
    for (double d : {0.5, 300.0}) {
        // Z = 10 with qp = 3 and chstr = 2 selects row 10 - 3 = 7, the same loss as a Z = 7
        // projectile of equal mass.
        const Result bare = loss(ap, 10, 3, e, 12.0, 6, d, 2.0);
        const Result as7 = loss(ap, 7, 0, e, 12.0, 6, d, 0.0);
        EXPECT_NEAR(bare.e, as7.e, 1e-5 * e) << d;
        // row 7: mass 14, R = 10 E / 7, so 0.49 MeV/u per mg/cm2 for this ion
        EXPECT_NEAR(bare.e, e - 0.49 * d, 1e-5 * e) << d;
        // no electrons: the ion's own row; no charge left: the plain loss
        EXPECT_NEAR(loss(ap, 10, 0, e, 12.0, 6, d, -2.0).e, loss(ap, 10, 0, e, 12.0, 6, d).e, 1e-9);
        EXPECT_NEAR(loss(ap, 10, 10, e, 12.0, 6, d, 2.0).e, loss(ap, 10, 0, e, 12.0, 6, d).e, 1e-9);
    }
}

TEST(ChargeStates, MeanChargeModeScalesTheLoss)
{
    mt::StateGuard guard;
    linear_carbon(10);
    // A directory without spline files, so the mean charge comes from the formula checked below.
    run.KORVEL_SPLINES_GZ = "/somewhere/else/";
    const double ap = 12.0;
    const double cases[][2] = {{1000.0, 0.5}, {1000.0, 300.0}, {5.0, 0.002}, {5.0, 4.0}};
    for (const auto& c : cases) {
        {
            const double e = c[0], d = c[1];
            const double plain = e - loss(ap, 6, 0, e, 12.0, 6, d).e;
            // a fully stripped ion at high energy loses almost as without the mode
            const double stripped = e - loss(ap, 6, 0, e, 12.0, 6, d, 1.0).e;
            // three electrons: (3 / q_mean)^2 of the loss (c = 1)
            const double dressed = e - loss(ap, 6, 3, e, 12.0, 6, d, -1.0).e;
            const double half = e - loss(ap, 6, 3, e, 12.0, 6, d, 0.5).e;
            // Mean energy over the layer: half the plain loss below E.
            const double em = e - plain / 2.0;
            const double g = 1.0 + em / 931.4940954;
            const double beta = std::sqrt(1.0 - 1.0 / (g * g));
            // At E = 5, beta ≈ 0.103, which gives q_mean ≈ 5.90. At E = 1000, q_mean is 6 to
            // within about 1e-15, hence the equality check for high energies.
            const double qm = 6.0 * (1.0 - std::exp(-130.0 * beta / std::pow(6.0, 0.6666)));
            EXPECT_NEAR(stripped, plain * std::pow(6.0 / qm, 2.0), 1e-4 * plain) << e << " " << d;
            EXPECT_NEAR(dressed, plain * std::pow(3.0 / qm, 2.0), 1e-4 * plain) << e << " " << d;
            // chstr = 0.5 gives the first power of the charge ratio, while chstr = ±1 gives its
            // square.
            EXPECT_NEAR(half, plain * (3.0 / qm), 1e-4 * plain) << e << " " << d;
            if (e > 100.0) {
                EXPECT_NEAR(stripped, plain, 1e-6 * plain);
            }
            // q_mean is at least about 5.9 in these cases, so (3 / q_mean)^2 stays near 0.26 or
            // below.
            EXPECT_LT(dressed, 0.3 * plain);
        }
    }
}

TEST(ChargeStates, MeanChargeFromTheSplinesOfTheOneFourSet)
{
    mt::StateGuard guard;
    // mean-charge spline with derivative 4.5
    dreva_install(6, 6,
                  mt::analytic_record(
                      6, 12.0f, mt::carbon, [](double e) { return 2.0 * e; },
                      [](double e) { return 0.01 * e * e; }, [](double e) { return 1e-6 * e; },
                      [](double e) { return 4.5 * e; }));
    // With the trailing '/', the spline directory is used, and the expected (3 / 4.5)^2 shows a
    // mean charge of 4.5 taken from the record.
    run.KORVEL_SPLINES_GZ = std::string(KORVEL_INSTALL_DIR) + "/splines_gz_1.4/";
    const double e = 500.0, d = 100.0;
    // R = 2 E: d = 100 would lower E by 50 without charge scaling.
    const double plain = d / 2.0;
    EXPECT_NEAR(e - loss(12.0, 6, 3, e, 12.0, 6, d, 1.0).e, plain * std::pow(3.0 / 4.5, 2.0), 1e-4);
    run.KORVEL_SPLINES_GZ = std::string(KORVEL_INSTALL_DIR) + "/splines_gz_1.4";  // no '/': formula
    // The formula at 500 MeV/u gives q_mean near 6, so the loss is about (3 / 6)^2 = 0.25 of the
    // plain loss.
    EXPECT_GT(e - loss(12.0, 6, 3, e, 12.0, 6, d, 1.0).e, 0.24 * plain);
    EXPECT_LT(e - loss(12.0, 6, 3, e, 12.0, 6, d, 1.0).e, 0.26 * plain);
}

// ---------------------------------------------------------------- traces

TEST(Traces, DebugLinesOfTheThreeRoutines)
{
    mt::StateGuard guard;
    linear_carbon(6);
    // Turns on one trace line per routine; sirange also prints three further lines, all matched
    // verbatim.
    opt.b_check = 1;
    CaptureStdout();
    loss(12.0, 6, 0, 100.0, 12.0, 6, 1.0);
    sirange(12.0, 6, 100.0, 12.0, 6);
    double r, w;
    sisigra(12.0, 6, 100.0, 12.0, 6, &r, &w);
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(out,
              "   sienver: sienver wird abgearbeitet\n"
              "   sirange: sirange wird abgearbeitet\n"
              "12.000000\n"
              "12\t0\t0\t0\t0\t\n"
              "6\t0\t0\t0\t0\t\n"
              "   sisigra: sisigra wird abgearbeitet\n\n");
}

// ---------------------------------------------------------------- refusals

TEST(EnergyLossDeath, MaterialWithoutSlot)
{
    mt::StateGuard guard;
    linear_carbon(6);
    // EXPECT_EXIT matches stderr, hence the redirect. The expected statuses are 256 - 63 = 193 for
    // sienver, 186 for sirange and 175 for sisigra. sienver prints A rounded, so 26.7 appears as
    // 27.
    EXPECT_EXIT(
        {
            mt::stdout_to_stderr();
            loss(12.0, 6, 0, 100.0, 26.7, 13, 1.0);
        },
        ExitedWithCode(256 - 63), "^The matter\\(Z=13,A=27\\) doesn't exist in stored list\n$");
    // sirange and sisigra print A with six decimals.
    EXPECT_EXIT(
        {
            mt::stdout_to_stderr();
            sirange(12.0, 6, 100.0, 26.5, 13);
        },
        ExitedWithCode(256 - 70),
        "^\\*\\*SIRANGE ERR\\* system error\nThe matter\\(Z=13,A=26.500000\\) doesn't exist stored list\n$");
    EXPECT_EXIT(
        {
            mt::stdout_to_stderr();
            double r;
            double w;
            sisigra(12.0, 6, 100.0, 26.5, 13, &r, &w);
        },
        ExitedWithCode(256 - 81),
        "^\\*\\*SISIGRA ERR\\* system error\nThe matter\\(Z=13,A=26.500000\\) doesn't exist in stored list\n$");
}

TEST(EnergyLossDeath, ElementSlotWhoseRecordIsAnotherElement)
{
    mt::StateGuard guard;
    // slot of code 6 filled with oxygen data
    dreva_install(6, 6, mt::linear_record(6, 12.0f, {{8, 1.0f, 95.0f, 16.0f}}, 2.0));
    // A slot of code 6 that holds an element-8 component is refused by sirange with the same
    // message as a missing material.
    EXPECT_EXIT(
        {
            mt::stdout_to_stderr();
            sirange(12.0, 6, 100.0, 12.0, 6);
        },
        ExitedWithCode(256 - 70), "SIRANGE ERR\\* system error\nThe matter\\(Z=6,A=12.000000\\)");
}

TEST(EnergyLossDeath, ChargesWithoutStoppingDataAreRefused)
{
    mt::StateGuard guard;
    linear_carbon(6);  // rows 1 .. 6 only
    EXPECT_EXIT(
        {
            mt::stdout_to_stderr();
            loss(14.0, 7, 0, 100.0, 12.0, 6, 1.0);
        },
        ExitedWithCode(256 - 63), "SIENVER ERR\\* no stopping data for Z=7 in matter 6");
    // Charges outside 1 to 120 get their own message: here 0, and -3 in sisigra.
    EXPECT_EXIT(
        {
            mt::stdout_to_stderr();
            loss(1.0, 0, 0, 100.0, 12.0, 6, 1.0);
        },
        ExitedWithCode(256 - 63), "SIENVER ERR\\* projectile charge Z=0 outside 1 to 120");
    EXPECT_EXIT(
        {
            mt::stdout_to_stderr();
            sirange(14.0, 7, 100.0, 12.0, 6);
        },
        ExitedWithCode(256 - 70), "SIRANGE ERR\\* no stopping data for Z=7");
    EXPECT_EXIT(
        {
            mt::stdout_to_stderr();
            double r;
            double w;
            sisigra(1.0, -3, 100.0, 12.0, 6, &r, &w);
        },
        ExitedWithCode(256 - 81), "SISIGRA ERR\\* projectile charge Z=-3");
}
