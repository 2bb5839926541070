/*
 * Checks the charge-state equilibrium code: csd_equilib's fractions against the balance of
 * quiran_cross loss and capture, shima_mean_charge against a hand evaluation, and
 * equilibrium_charge_states in each of its modes. The fixture fills one element record and sets a
 * ray of Z 50 at 100 MeV/u carrying 5 electrons. Each test uses stream_advanced_by to prove how
 * many uniform and normal draws a call spent. StateGuard restores the run-wide state and the
 * random stream after every test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "charge/equilibrium.h"
#include "charge/exchange.h"
#include "charge_fixture.h"

namespace {

class Equilibrium : public ::testing::Test {
protected:
    ct::StateGuard guard;
    ElementData d = ElementData(3, ElementRecord{});
    Ray ray{};

    void SetUp() override
    {
        ray.fill(-1000.0);
        ray[R_E] = 100.0;
        ray[R_Z] = 50.0;
        ray[R_EL] = 5.0;
        random_state = RandomState();
    }
    // Field 1 picks the mode: 1 is a Gaussian with mean charge s2 and width s3, 2 is Shima with
    // stripper charge s2, and 3 draws from csd_equilib with stripper charge s2. The values 0, 4
    // and -1 leave the ray alone.
    void element(double mode, double s2, double s3 = 0.0)
    {
        d[1].fill(0.0);
        d[1][1] = mode;
        d[1][2] = s2;
        d[1][3] = s3;
    }
};

// ---------------------------------------------------------------- csd_equilib

TEST_F(Equilibrium, FractionsBalanceLossAndCapture)
{
    const struct { int zp, zt; double e; } cases[] = {{92, 6, 100}, {92, 79, 1000}, {54, 13, 60}, {20, 4, 300}};
    for (const auto& c : cases) {
        double f[29];
        const RandomState before = random_state;
        csd_equilib(c.zp, c.zt, 28, f, c.e);
        // Computing the fractions spends no random numbers.
        EXPECT_TRUE(ct::stream_advanced_by(before, 0, 0));
        double sum = 0.0;
        int cut = 0;
        for (int i = 0; i <= 28; ++i) {
            EXPECT_GE(f[i], 0.0);
            sum += f[i];
            if (f[i] == 0.0) ++cut;
        }
        // Each of the 29 states is either kept or cut below 1e-10, so the sum may fall short of 1
        // by at most 29e-10.
        EXPECT_LE(sum, 1.0 + 1e-12);
        EXPECT_GE(sum, 1.0 - 29e-10);
        EXPECT_GT(cut, 0) << c.zp;  // the far states are cut at 1e-10
        // Equilibrium: as many ions go up from i as come down from i + 1.
        for (int i = 0; i < 28; ++i) {
            if (f[i + 1] == 0.0) continue;
            double up[4], down[4];
            // Index 2 is the one-electron capture that takes i to i + 1 electrons, and index 1 is
            // the one-electron loss that brings i + 1 back to i.
            quiran_cross(c.zp, i, c.zt, up, c.e);
            quiran_cross(c.zp, i + 1, c.zt, down, c.e);
            EXPECT_NEAR(f[i] * up[2], f[i + 1] * down[1], 1e-6 * f[i] * up[2]) << c.zp << " " << i;
        }
    }
}

TEST_F(Equilibrium, FewerStatesAreNormalisedOverThemselves)
{
    double f[4];
    // With n = 3, only f[0..3] are written and normalised over themselves, yet their ratios match
    // the 28-state solution.
    csd_equilib(92, 6, 3, f, 100.0);
    double full[29];
    csd_equilib(92, 6, 28, full, 100.0);
    double sum = f[0] + f[1] + f[2] + f[3];
    EXPECT_NEAR(sum, 1.0, 1e-12);
    EXPECT_NEAR(f[1] / f[0], full[1] / full[0], 1e-12);
}

TEST_F(Equilibrium, StatesThatCannotLoseEndTheChain)
{
    // Hydrogen carries at most one electron.
    double f[29];
    // Hydrogen's chain ends after one electron, so everything from f[2] on stays 0.
    csd_equilib(1, 6, 28, f, 100.0);
    EXPECT_GT(f[0], 0.0);
    EXPECT_GE(f[1], 0.0);
    EXPECT_NEAR(f[0] + f[1], 1.0, 1e-9);
    for (int i = 2; i <= 28; ++i) EXPECT_EQ(f[i], 0.0) << i;
    // Below 30 MeV/u there are no cross sections: the ion stays bare.
    std::string out = testutil::captured_stdout([&] { csd_equilib(92, 6, 28, f, 20.0); });
    EXPECT_NE(out.find("*** WARNING: E<30 MeV/u"), std::string::npos);
    EXPECT_EQ(f[0], 1.0);
    for (int i = 1; i <= 28; ++i) EXPECT_EQ(f[i], 0.0);
}

// ---------------------------------------------------------------- element

TEST_F(Equilibrium, GaussianRoundsToTheNearestCharge)
{
    const struct { double z, mean; double electrons; } cases[] = {
        {50, 10.2, 40}, {50, 10.6, 39}, {8, 12.0, 0}, {8, -3.0, 8}, {50, 50.4, 0}, {50, 0.4, 50}};
    for (const auto& c : cases) {
        element(1, c.mean, 0.0);
        ray[R_Z] = c.z;
        const RandomState before = random_state;
        EXPECT_EQ(equilibrium_charge_states(1, d, ray), 0);
        EXPECT_EQ(ray[R_EL], c.electrons) << c.mean;
        // A normal deviate is drawn even when the width is 0.
        EXPECT_TRUE(ct::stream_advanced_by(before, 0, 1));
    }
    // With a width the draw is the normal deviate of the stream.
    element(1, 30.0, 2.0);
    for (int k = 0; k < 20; ++k) {
        const double g = ct::peek_rnorm();
        equilibrium_charge_states(1, d, ray);
        // Electrons are Z - int(g * width + mean + 0.5), that is, the charge rounded to the
        // nearest integer.
        EXPECT_EQ(ray[R_EL], 50 - static_cast<int>(g * 2.0 + 30.5));
    }
}

TEST_F(Equilibrium, ShimaChargeIsTruncated)
{
    ray[R_Z] = 36.0;
    ray[R_E] = 3.0;
    element(2, 13.0);
    const double mean = shima_mean_charge(36.0, 3.0, 13.0);
    const double width = 0.53 * std::pow(36.0, 0.27);
    // Find draws whose charge has a fractional part above one half.
    int checked = 0;
    // Rounding and truncation differ only where the charge's fractional part is above one half, so
    // the loop runs until five such draws are checked, with 200 draws as the limit.
    for (int k = 0; k < 200 && checked < 5; ++k) {
        const double g = ct::peek_rnorm();
        const double q = g * width + mean;
        const RandomState before = random_state;
        EXPECT_EQ(equilibrium_charge_states(1, d, ray), 0);
        EXPECT_TRUE(ct::stream_advanced_by(before, 0, 1));
        EXPECT_EQ(ray[R_EL], 36 - static_cast<int>(q));
        if (q - std::floor(q) > 0.5) ++checked;
    }
    EXPECT_EQ(checked, 5);
}

TEST_F(Equilibrium, ShimaElementTakesTheStripperChargeAsGiven)
{
    // The target factor applies for a stripper charge strictly between 0.5
    // and 4: 0.7 gets it, 1.5 is not the same stripper as 1, 4.2 gets none.
    ray[R_Z] = 54.0;
    ray[R_E] = 3.0;
    const double width = 0.53 * std::pow(54.0, 0.27);
    // The values 1.5 and 3.9 show that the charge is not rounded before the bound test, and 4.2
    // lies past the upper bound.
    for (double z2 : {0.7, 1.5, 3.9, 4.2}) {
        element(2, z2);
        for (int k = 0; k < 40; ++k) {
            const double g = ct::peek_rnorm();
            equilibrium_charge_states(1, d, ray);
            const int q = static_cast<int>(g * width + shima_mean_charge(54.0, 3.0, z2));
            ASSERT_EQ(ray[R_EL], 54 - q) << "stripper " << z2 << ", draw " << k;
        }
    }
    EXPECT_NE(shima_mean_charge(54.0, 3.0, 0.7), shima_mean_charge(54.0, 3.0, 0.0));
    EXPECT_NE(shima_mean_charge(54.0, 3.0, 1.5), shima_mean_charge(54.0, 3.0, 1.0));
}

TEST_F(Equilibrium, ShimaMeanCharge)
{
    // Fast ions are nearly bare, slow ones keep electrons.
    EXPECT_GT(shima_mean_charge(36.0, 100.0, 6.0), 35.9);
    EXPECT_LT(shima_mean_charge(92.0, 5.0, 6.0), 70.0);
    // Hand value: U at 10 MeV/u.
    const double u = 931.4940954, e = 10.0;
    const double beta = std::sqrt((e + u) * (e + u) - u * u) / (e + u);
    // The speed comes from the kinetic energy per nucleon and the atomic mass unit in MeV, and is
    // taken in cm/s, divided by 3.6e8 and by Z^0.45.
    const double x = beta * 29979245800.0 / 360000000.0 / std::pow(92.0, 0.45);
    EXPECT_NEAR(shima_mean_charge(92.0, e, 6.0), 92.0 * (1.0 - std::exp(-1.25 * x + 0.32 * x * x - 0.11 * x * x * x)),
                1e-9);
    // The target factor applies to light strippers below 6 MeV/u only.
    EXPECT_NE(shima_mean_charge(54.0, 5.0, 2.0), shima_mean_charge(54.0, 5.0, 10.0));
    // A stripper charge of exactly 4 or 0 gets no factor, and neither does one at 6 MeV/u: each
    // case equals the value for 10.
    EXPECT_EQ(shima_mean_charge(54.0, 5.0, 4.0), shima_mean_charge(54.0, 5.0, 10.0));
    EXPECT_EQ(shima_mean_charge(54.0, 5.0, 0.0), shima_mean_charge(54.0, 5.0, 10.0));
    EXPECT_EQ(shima_mean_charge(54.0, 6.0, 2.0), shima_mean_charge(54.0, 6.0, 10.0));
}

TEST_F(Equilibrium, DistributionModeDrawsFromCsdEquilib)
{
    element(3, 6.0);
    ray[R_Z] = 92.0;
    ray[R_E] = 100.0;
    double f[29];
    csd_equilib(92, 6, 28, f, 100.0);
    for (int seed : {1, 99, 4895785}) {
        random_state = RandomState();
        random_state.iseed = seed;
        const int expected = ct::peek_electrons(f);
        ray[R_EL] = 44.0;
        const RandomState before = random_state;
        EXPECT_EQ(equilibrium_charge_states(1, d, ray), 0);
        EXPECT_TRUE(ct::stream_advanced_by(before, 1, 0));
        // When no cumulative sum reaches the draw (-1), the ray keeps its 44 electrons.
        EXPECT_EQ(ray[R_EL], expected >= 0 ? expected : 44);
    }
}

TEST_F(Equilibrium, ElementsThatDoNothing)
{
    const struct { double mode, z, e; } cases[] = {
        {3, 18, 100}, {3, 50, 30}, {3, 50, 10}, {0, 50, 100}, {4, 50, 100}, {-1, 50, 100}};
    for (const auto& c : cases) {
        element(c.mode, 6.0, 1.0);
        ray[R_Z] = c.z;
        ray[R_E] = c.e;
        ray[R_EL] = 5.0;
        const Ray copy = ray;
        const RandomState before = random_state;
        EXPECT_EQ(equilibrium_charge_states(1, d, ray), 0);
        EXPECT_EQ(ray, copy) << c.mode;
        EXPECT_TRUE(ct::stream_advanced_by(before, 0, 0)) << c.mode;
    }
}

TEST_F(Equilibrium, ImpossibleIonsAreRefused)
{
    // Nuclear charges of 0, 121 and 130 are refused with -51 and a message naming the element.
    const struct { double mode, z; } cases[] = {{1, 0}, {2, 0}, {2, 121}, {3, 121}, {1, 130}};
    for (const auto& c : cases) {
        element(c.mode, 6.0, 1.0);
        ray[R_Z] = c.z;
        std::string out = testutil::captured_stdout([&] { EXPECT_EQ(equilibrium_charge_states(2 - 1, d, ray), -51); });
        EXPECT_NE(out.find("element 1: nuclear charge"), std::string::npos) << out;
    }
}

}  // namespace
