/*
 * Checks that random_ steps the seed through four fixed states and returns each new state divided
 * by 2^31.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "run/functions.h"

TEST(Random, FirstStatesFromDefaultSeed)
{
    int s = 4895785;
    const int expected[] = {564708709, 1013640753, 770657869, 468962937};
    for (int e : expected) {
        double u = random_(&s);
        EXPECT_EQ(s, e);
        EXPECT_DOUBLE_EQ(u, e / 2147483648.0);
    }
}
