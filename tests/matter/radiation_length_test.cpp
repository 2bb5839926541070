// Radiation length.
#include <gtest/gtest.h>

#include "matter/radiation_length.h"

TEST(Sirale, TabulatedMaterials)
{
    struct Case {
        double mass;
        int z;
        double expected;
    };
    const Case cases[] = {
        {12.011, 6, 42700.0},  // tabulated, whatever the mass
        {99.0, 6, 42700.0},
        {1.008, 1, 61280.0},   // hydrogen below 1.5 u, deuterium from 1.5 u on
        {1.4999, 1, 61280.0},
        {1.5, 1, 122400.0},
        {2.014, 1, 122400.0},
        {238.0, 92, 6000.0},
        {12.0, 7, 37990.0},
        {18.0, 206, 36080.0},  // water
        {0.0, 217, 44800.0},
        {10.0, 210, 19550.0},
    };
    for (const Case& c : cases) EXPECT_EQ(sirale(c.mass, c.z), c.expected) << c.z << " " << c.mass;
}

TEST(Sirale, TsaiFormulaWhereNoEntryExists)
{
    // boron: 52.69 g/cm2 (Particle Data Group)
    EXPECT_NEAR(sirale(10.811, 5), 52690.0, 100.0);
    EXPECT_EQ(sirale(10.811, 5), tsai_radiation_length(10.811, 5));
    // the formula reproduces the table where both apply
    EXPECT_NEAR(tsai_radiation_length(12.011, 6), 42698.0, 5.0);
    EXPECT_NEAR(tsai_radiation_length(207.2, 82), 6370.0, 5.0);
    // compound codes 218 .. 221 go to the formula with Z = the code
    const double havar = sirale(50.0, 220);
    EXPECT_EQ(havar, tsai_radiation_length(50.0, 220));
    EXPECT_GT(havar, 100.0);
    EXPECT_LT(havar, 1000.0);
}
