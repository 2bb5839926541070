// Reaction cross section after Kox and electromagnetic dissociation.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "reactions/reaction_xs.h"
#include "core/state.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

TEST(Kox, EnergyBandsChangeTheirConstantAtTheLowerEdge)
{
    // the constant of a band holds from its lower edge on
    const double edges[] = {37.0, 63.5, 141.5, 600.0};
    for (double e : edges) {
        EXPECT_NE(sikox1(238.0, 12.0, std::nextafter(e, 0.0)), sikox1(238.0, 12.0, e)) << e;
    }
    EXPECT_DOUBLE_EQ(sikox1(238.0, 12.0, 37.0), sikox1(238.0, 12.0, 63.4));
    EXPECT_DOUBLE_EQ(sikox1(238.0, 12.0, 63.5), sikox1(238.0, 12.0, 141.4));
    EXPECT_DOUBLE_EQ(sikox1(238.0, 12.0, 141.5), sikox1(238.0, 12.0, 599.0));
    // 1.9 from 600 MeV/u on, the constant of sikox
    EXPECT_DOUBLE_EQ(sikox1(238.0, 12.0, 600.0), sikox(238.0, 12.0));
    EXPECT_DOUBLE_EQ(sikox1(238.0, 12.0, 2000.0), sikox(238.0, 12.0));
    // a smaller constant gives a larger cross section
    EXPECT_GT(sikox1(238.0, 12.0, 10.0), sikox1(238.0, 12.0, 40.0));
    EXPECT_GT(sikox1(238.0, 12.0, 100.0), sikox1(238.0, 12.0, 200.0));
}

TEST(Kox, CarbonOnCarbonNearTheMeasuredValue)
{
    // 12C + 12C at a few hundred MeV/u: about 0.82 b
    const double ap13 = std::pow(12.0, 0.3333);
    const double t = 1.85 * ap13 * ap13 / (2.0 * ap13) + 2.0 * ap13 - 2.05;
    EXPECT_DOUBLE_EQ(sikox1(12.0, 12.0, 300.0), 3.14159 * 1.1 * 1.1 * (t * t) * 10.0);
    EXPECT_NEAR(sikox1(12.0, 12.0, 300.0), 820.0, 10.0);
    // symmetric in projectile and target
    EXPECT_DOUBLE_EQ(sikox1(58.0, 208.0, 300.0), sikox1(208.0, 58.0, 300.0));
}

TEST(Bessel, SinglePrecisionValues)
{
    int status = 7;
    EXPECT_NEAR(mmbsk0(0, 1.0, &status), 0.42102443824070834, 1e-7);
    EXPECT_EQ(status, 0);
    status = 7;
    EXPECT_NEAR(mmbsk1(0, 1.0, &status), 0.6019072301972346, 1e-7);
    EXPECT_EQ(status, 0);
    // the argument is rounded to single precision, the result too
    const double x = 0.1;
    const double k0 = std::cyl_bessel_k(0.0, static_cast<double>(static_cast<float>(x)));
    EXPECT_EQ(mmbsk0(0, x, &status), static_cast<double>(static_cast<float>(k0)));
    EXPECT_EQ(mmbsk0(0, 0.0, &status), 0.0);
    EXPECT_EQ(mmbsk1(0, -1.0, &status), 0.0);
    EXPECT_EQ(mmbsk1(0, 1e4, &status), 0.0);  // underflows
    EXPECT_EQ(mmbsk0(0, HUGE_VAL, &status), 0.0);
}

TEST(Dissociation, SumRules)
{
    EXPECT_DOUBLE_EQ(emd::sum(1, 238.0, 92.0), 60.0 * (238.0 - 92.0) * 92.0 / 238.0);
    EXPECT_DOUBLE_EQ(emd::sum(3, 238.0, 92.0), emd::sum(1, 238.0, 92.0));
    EXPECT_DOUBLE_EQ(emd::sum(2, 238.0, 92.0), 0.00022 * 92.0 * std::pow(238.0, 0.66666));
}

TEST(Dissociation, CompoundCodesGiveNothing)
{
    double e1 = -1, e2 = -1, s = -1;
    sied(50, 201, 238.0, 92, 500.0, &e1, &e2, &s);
    EXPECT_EQ(e1, 0.0);
    EXPECT_EQ(e2, 0.0);
    EXPECT_EQ(s, 0.0);
    sied(50, 200, 238.0, 92, 500.0, &e1, &e2, &s);
    EXPECT_GT(e1, 0.0);
    EXPECT_GT(e2, 0.0);
    EXPECT_DOUBLE_EQ(s, e1 + e2);
}

TEST(Dissociation, TheIonIsTheExcitedNucleus)
{
    // a proton has no giant resonance (sum rule 0): a proton ion in lead is
    // not dissociated, while uranium in hydrogen hardly is (Z = 1 field)
    double e1, e2, s;
    sied(208, 82, 1.0, 1, 1000.0, &e1, &e2, &s);
    EXPECT_EQ(e1, 0.0);
    sied(1, 1, 238.05, 92, 1000.0, &e1, &e2, &s);
    EXPECT_GT(e1, 0.0);
    double e1_pb, e2_pb, s_pb;
    sied(208, 82, 238.05, 92, 1000.0, &e1_pb, &e2_pb, &s_pb);
    // the field grows with Z^2 of the matter
    EXPECT_GT(e1_pb, 1000.0 * e1);
    // uranium in lead at 1 GeV/u: a few barn
    EXPECT_GT(s_pb, 1000.0);
    EXPECT_LT(s_pb, 10000.0);
    EXPECT_GT(e1_pb, e2_pb);
    // the dissociation grows with the energy
    double e1_lo, e2_lo, s_lo;
    sied(208, 82, 238.05, 92, 100.0, &e1_lo, &e2_lo, &s_lo);
    EXPECT_LT(s_lo, s_pb);
}

TEST(Dissociation, NoVelocityNoPhotons)
{
    EXPECT_EQ(emd::cross(1, 208, 82, 238, 92, 1.0), 0.0);
    EXPECT_EQ(emd::cross(2, 208, 82, 238, 92, 0.5), 0.0);
    double e1, e2, s;
    sied(208, 82, 238.05, 92, 0.0, &e1, &e2, &s);
    EXPECT_EQ(s, 0.0);
    EXPECT_FALSE(std::isnan(e1));
}

TEST(Dissociation, DebugTrace)
{
    const int keep = opt.b_check;
    opt.b_check = 1;
    double e1, e2, s;
    CaptureStdout();
    sied(208, 82, 238.05, 92, 1000.0, &e1, &e2, &s);
    sied(50, 201, 238.05, 92, 1000.0, &e1, &e2, &s);
    sikox1(12, 12, 100);
    sikox(12, 12);
    const std::string out = GetCapturedStdout();
    opt.b_check = keep;
    EXPECT_EQ(out,
              "sied------------\ned------------\ncross------------\nsum------------\n"
              "cross------------\nsum------------\nsikox1------------\nsikox-----------\n");
}

}  // namespace
