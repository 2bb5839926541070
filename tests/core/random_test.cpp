/*
 * Pins the uniform generator random_ and the normal and thermal draws built on it to exact values,
 * and checks how the shared random_state advances. rnorm draws two uniforms for each pair and
 * hands out the second value later without drawing. Tests that change random_state hold a
 * SeedGuard, which copies the state and writes it back on destruction. They reset it to
 * RandomState{} before random_initialize so every run starts alike.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/random.h"

namespace {

struct SeedGuard {
    RandomState saved = random_state;
    ~SeedGuard() { random_state = saved; }
};

}  // namespace

TEST(Random, FirstStatesFromDefaultSeed)
{
    // Each call advances the state, and the deviate is the new state divided by 2^31.
    int s = 4895785;
    const int expected[] = {564708709, 1013640753, 770657869, 468962937};
    for (int e : expected) {
        double u = random_(&s);
        EXPECT_EQ(s, e);
        EXPECT_DOUBLE_EQ(u, e / 2147483648.0);
    }
}

TEST(Random, NegativeSeedIsFoldedIntoRange)
{
    // Across 1000 draws the state stays positive and every deviate lies strictly between 0 and 1.
    int s = -12345;
    for (int k = 0; k < 1000; ++k) {
        double u = random_(&s);
        ASSERT_GT(s, 0);
        ASSERT_GT(u, 0.0);
        ASSERT_LT(u, 1.0);
    }
}

TEST(Random, BoxMullerKeepsTheSecondValueOfAPair)
{
    SeedGuard guard;
    random_state = RandomState{};
    random_initialize(4895785);
    double g1 = rnorm();
    double g2 = rnorm();
    // Both values come from the first two uniform deviates.
    int s = 4895785;
    double r1 = random_(&s);
    double r2 = random_(&s);
    double fact = std::sqrt(std::fabs(-2.0 * std::log(r1)));
    EXPECT_DOUBLE_EQ(g1, fact * std::cos(6.283186 * r2));
    EXPECT_DOUBLE_EQ(g2, fact * std::sin(6.283186 * r2));
    EXPECT_NEAR(g1 * g1 + g2 * g2, -2.0 * std::log(r1), 1e-12);
    // The second rnorm reuses the stored fact and r2, so the seed matches two uniform draws.
    EXPECT_EQ(random_state.iseed, s);  // the second value drew nothing
}

TEST(Random, UniformDrawBetweenPairMovesStreamButNotKeptValue)
{
    SeedGuard guard;
    random_state = RandomState{};
    random_initialize(4895785);
    double g1 = rnorm();
    (void)g1;
    // The pending value is rebuilt from fact and r2, which the first rnorm left in random_state.
    double kept = random_state.fact * std::sin(6.283186 * random_state.r2);
    prn();
    EXPECT_DOUBLE_EQ(rnorm(), kept);
}

TEST(Random, ThermalDrawsConsumeNormalDeviatesEvenAtZeroTemperature)
{
    SeedGuard guard;
    random_state = RandomState{};
    random_initialize(777);
    // rMB(0) returns 0 but still draws three normals, which leaves flag at 1 with half a pair
    // pending.
    EXPECT_EQ(rMB(0.0), 0.0);
    // three normal draws: a full pair plus the first of the next pair
    EXPECT_EQ(random_state.flag, 1);
    RandomState a = random_state;
    random_state = RandomState{};
    random_initialize(777);
    rnorm();
    rnorm();
    rnorm();
    EXPECT_EQ(random_state.iseed, a.iseed);

    random_state = RandomState{};
    random_initialize(777);
    double x[4];
    for (double& v : x) v = rnorm();
    // rMB2(T) is T / 2 times the sum of four squared normal deviates.
    double expected = 2.5 / 2.0 * (x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3]);
    random_state = RandomState{};
    random_initialize(777);
    EXPECT_DOUBLE_EQ(rMB2(2.5), expected);
}

TEST(Random, NormalDeviatesAreTheLibrarysBoxMullerToTheBit)
{
    // the fast sine and cosine must not change a single deviate of a run
    SeedGuard guard;
    random_state = RandomState{};
    random_initialize(4895785);
    int s = 4895785;
    long wrong = 0;
    // Over 300000 pairs, each rnorm value must equal, bit for bit, fact times the library's sincos
    // of 6.283186 * r2.
    for (int pair = 0; pair < 300000; ++pair) {
        const double r1 = random_(&s);
        const double r2 = random_(&s);
        const double fact = std::sqrt(std::fabs(-2.0 * std::log(r1)));
        double sin_part = 0.0, cos_part = 0.0;
        sincos(6.283186 * r2, &sin_part, &cos_part);
        const double g1 = rnorm(), g2 = rnorm();
        wrong += !(g1 == fact * cos_part && g2 == fact * sin_part);
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(random_state.iseed, s);
}
