// Survival probability of an ion in a layer.
#include <gtest/gtest.h>

#include <cmath>

#include "matter/matter_fixture.h"
#include "reactions/reaction_xs.h"
#include "matter/survival.h"

namespace {

using testing::ExitedWithCode;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

double loss_xs(double ap, int zp, int at, int zt, double em)
{
    double e1, e2, s;
    sied(at, zt, ap, zp, em, &e1, &e2, &s);
    return s + sikox1(ap, at, em);
}

TEST(Survival, ElementLayerNeedsNoStoppingData)
{
    mt::StateGuard guard;
    EXPECT_EQ(ueberl(238.05, 92, 9, 4, 0.0, 500.0, 400.0), 1.0);
    const double p = ueberl(238.05, 92, 9, 4, 4000.0, 500.0, 400.0);
    EXPECT_DOUBLE_EQ(p, std::exp(-loss_xs(238.05, 92, 9, 4, 450.0) * 4000.0 * 6.022045e-7 / 9));
    // 4 g/cm2 of beryllium is about one interaction length of uranium
    EXPECT_GT(p, 0.3);
    EXPECT_LT(p, 0.5);
    // only the mean energy enters
    EXPECT_DOUBLE_EQ(ueberl(238.05, 92, 9, 4, 4000.0, 400.0, 500.0), p);
    // an ion that stops: the cross sections at half its entry energy
    EXPECT_DOUBLE_EQ(ueberl(12.0, 6, 27, 13, 900.0, 300.0, 0.0),
                     ueberl(12.0, 6, 27, 13, 900.0, 150.0, 150.0));
}

TEST(Survival, MassNumberZeroGivesZero)
{
    CaptureStdout();
    const double p = ueberl(12.0, 6, 0, 6, 100.0, 300.0, 200.0);
    EXPECT_EQ(GetCapturedStdout(), "  ueberleb:zerodivide condition raised\n");
    EXPECT_EQ(p, 0.0);
}

TEST(Survival, CompoundIsSplitByMassFraction)
{
    mt::StateGuard guard;
    mt::install_all(206, [](int z) { return mt::linear_record(z, 2.0f * z, mt::water, 1.0); }, 20);
    const double ap = 12.0;
    const double em = 250.0, t = 1500.0;
    const double m = static_cast<double>(2.0f * 1.008f) + static_cast<double>(1.0f * 15.999f);
    // hydrogen: mass number 1, Kox with the exact mass
    double e1, e2, sd_h, sd_o;
    sied(1, 1, ap, 6, em, &e1, &e2, &sd_h);
    sied(16, 8, ap, 6, em, &e1, &e2, &sd_o);
    const double ph = std::exp(-(sd_h + sikox1(ap, static_cast<double>(1.008f), em)) * t *
                               static_cast<double>(1.008f) * 2.0 / m * 6.022045e-7 / 1);
    const double po = std::exp(-(sd_o + sikox1(ap, static_cast<double>(15.999f), em)) * t *
                               static_cast<double>(15.999f) * 1.0 / m * 6.022045e-7 / 16);
    EXPECT_NEAR(ueberl(ap, 6, 18, 206, t, 300.0, 200.0), ph * po, 1e-15);
    EXPECT_EQ(ueberl(ap, 6, 18, 206, 0.0, 300.0, 200.0), 1.0);
}

TEST(Survival, OneComponentCompoundIsTheElementWithExactKoxMass)
{
    mt::StateGuard guard;
    const std::vector<mt::Component> al{{13, 1.0f, 166.0f, 26.98f}};
    mt::install_all(210, [&](int z) { return mt::linear_record(z, 2.0f * z, al, 1.0); }, 10);
    const double em = 200.0;
    double e1, e2, sd;
    sied(27, 13, 12.0, 6, em, &e1, &e2, &sd);
    const double mt27 = static_cast<double>(26.98f);
    const double expect = std::exp(-(sd + sikox1(12.0, mt27, em)) * 800.0 * mt27 / mt27 *
                                   6.022045e-7 / 27);
    EXPECT_DOUBLE_EQ(ueberl(12.0, 6, 27, 210, 800.0, em, em), expect);
    EXPECT_NE(ueberl(12.0, 6, 27, 210, 800.0, em, em), ueberl(12.0, 6, 27, 13, 800.0, em, em));
}

TEST(Survival, CompoundWithoutRecordForTheIonLosesNothing)
{
    mt::StateGuard guard;
    dreva_install(206, 3, mt::linear_record(3, 6.0f, mt::water, 1.0));
    EXPECT_EQ(ueberl(12.0, 6, 18, 206, 800.0, 100.0, 50.0), 1.0);   // no Z = 6 row
    EXPECT_EQ(ueberl(300.0, 121, 18, 206, 800.0, 100.0, 50.0), 1.0); // beyond the rows
}

TEST(SurvivalDeathTest, CompoundNeverLoaded)
{
    mt::StateGuard guard;
    EXPECT_EXIT(
        {
            mt::stdout_to_stderr();
            ueberl(12.0, 6, 18, 206, 10.0, 100.0, 90.0);
        },
        ExitedWithCode(256 - 87),
        "\\*\\*UEBERL ERR\\* system error\nThe matter\\(Z=206,A=18\\) doesn't exist stored list");
}

}  // namespace
