#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "reactions/droplet.h"
#include "reactions/mass.h"
#include "support/testutil.h"

namespace {

constexpr double u_mev = 931.4940954;

class DropletVsAme : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_mass_tables();
        ASSERT_EQ(read_audi_table(testutil::source_dir() + "/data/mass.mas12"), 0);
    }
    void TearDown() override { reset_mass_tables(); }
    // AME2012 mass excess in MeV.
    static double ame_excess(int z, int a) { return (audi_mass(z, a) - a) * u_mev; }
};

// Measured nuclei from light to heavy, near and off stability, spherical and
// deformed.
TEST_F(DropletVsAme, MassExcessWithinThreeMeV)
{
    struct Nucleus { int z, a; } nuclei[] = {
        {20, 40}, {20, 48}, {22, 48}, {26, 56}, {28, 58}, {28, 62}, {30, 64}, {32, 74},
        {34, 80}, {36, 84}, {38, 88}, {40, 90}, {42, 98}, {44, 102}, {46, 106}, {48, 114},
        {50, 120}, {50, 132}, {52, 130}, {54, 136}, {56, 138}, {58, 140}, {60, 144}, {62, 152},
        {64, 158}, {66, 164}, {68, 166}, {70, 174}, {72, 180}, {74, 184}, {76, 192}, {78, 195},
        {79, 197}, {80, 202}, {82, 208}, {83, 209}, {86, 222}, {88, 226}, {90, 232}, {92, 235},
        {92, 238}, {94, 244}, {96, 248}, {98, 251},
    };
    for (const Nucleus& n : nuclei) {
        ASSERT_GT(audi_mass(n.z, n.a), 0.0) << n.z << " " << n.a;
        EXPECT_NEAR(mymass(n.z, n.a), ame_excess(n.z, n.a), 3.0) << "Z=" << n.z << " A=" << n.a;
    }
}

// Over every nucleus of A >= 40 in the table (estimated values included) the
// formula stays close on average: a slip in any term of the droplet energy
// shows up here.
TEST_F(DropletVsAme, RmsDeviationOverTheTable)
{
    double sum2 = 0.0;
    int count = 0;
    for (int z = 1; z < mass_audi_zmax; ++z)
        for (int n = 0; n < mass_audi_nmax; ++n) {
            const int a = z + n;
            const double m = mass_tables.mass_audi[z][n];
            if (a < 40 || m <= 0.0) continue;
            const double d = mymass(z, a) - (m - a) * u_mev;
            ASSERT_TRUE(std::isfinite(d));
            sum2 += d * d;
            ++count;
        }
    ASSERT_GT(count, 2500);
    EXPECT_LT(std::sqrt(sum2 / count), 2.5);
}

TEST(Droplet, PairingByParity)
{
    struct Case { double z, a, pairing; } cases[] = {
        {82, 208, 10.0 / 208 - 12.0 / std::sqrt(208.0)},               // even-even
        {26, 52, 10.0 / 52 - 12.0 / std::sqrt(52.0)},                  // even-even, N = Z
        {79, 197, 10.0 / 197},                                          // odd A
        {80, 199, 10.0 / 199},                                          // odd A, odd N
        {29, 64, 12.0 / std::sqrt(64.0) - 10.0 / 64},                   // odd-odd
        {27, 54, 12.0 / std::sqrt(54.0) - 10.0 / 54 + 30.0 / 54},      // odd-odd, N = Z
    };
    for (const Case& c : cases) {
        DropletShape shape;
        double e = 0, d = 0, eps = 0, cmas = 0, pmas = 0;
        droplet(c.z, c.a, 1.0, shape, &e, &d, &eps);
        dropmas(c.z, c.a, e, &cmas, &pmas);
        EXPECT_NEAR(cmas - pmas, c.pairing, 1e-12) << c.z << " " << c.a;
        EXPECT_DOUBLE_EQ(pmas, mymass_ready(c.z, c.a, 1));
    }
}

TEST(Droplet, DoublyMagicLeadIsSpherical)
{
    // 208Pb: the deformation energy outweighs the shell gain, the shell
    // correction is the spherical one.
    EXPECT_EQ(mymass_ready(82, 208, 4), 0.0);
    EXPECT_DOUBLE_EQ(mymass_ready(82, 208, 2), spherical_shell(82, 208));
    EXPECT_LT(spherical_shell(82, 208), -8.0);
}

TEST(Droplet, MidShellNucleiAreDeformed)
{
    // 238U and 166Er: prolate with alpha of about 0.2; the scan only lowers
    // the shell term below S.
    for (auto [z, a] : {std::pair{92.0, 238.0}, std::pair{68.0, 166.0}}) {
        const double def = mymass_ready(z, a, 4);
        EXPECT_GT(def, 0.1) << z;
        EXPECT_LT(def, 0.35) << z;
        EXPECT_LT(mymass_ready(z, a, 2), spherical_shell(z, a)) << z;
    }
}

TEST(Droplet, ScanWithoutMinimumGivesNoShellCorrection)
{
    // 20Ca with no neutrons: the energy falls all the way to t = 2.
    EXPECT_EQ(mymass_ready(20, 20, 2), 0.0);
    EXPECT_EQ(mymass_ready(20, 20, 4), 9.99);
}

TEST(Droplet, ShapeFunctionsOfAnEarlierCallDoNotLeak)
{
    DropletShape shape;
    double e0 = 0, e1 = 0, e2 = 0, d = 0, eps = 0;
    droplet(92, 238, 1.0, shape, &e0, &d, &eps);
    const double de = defmass(92, 238, 0.3, e0, shape);
    EXPECT_NE(shape.bs, 1.0);
    droplet(92, 238, 2.0, shape, &e1, &d, &eps);  // keeps the deformation
    EXPECT_DOUBLE_EQ(e1 - e0, de);
    droplet(92, 238, 1.0, shape, &e2, &d, &eps);  // back to the sphere
    EXPECT_EQ(e2, e0);
    EXPECT_EQ(shape.bs, 1.0);

    const double first = mymass(50, 132);
    mymass(92, 238);
    mymass(20, 20);
    EXPECT_EQ(mymass(50, 132), first);
}

TEST(Droplet, DeformationEnergyGrowsForStableSpheres)
{
    DropletShape shape;
    double e = 0, d = 0, eps = 0;
    droplet(50, 120, 1.0, shape, &e, &d, &eps);
    const double e1 = defmass(50, 120, 0.1, e, shape);
    const double e2 = defmass(50, 120, 0.2, e, shape);
    EXPECT_GT(e1, 0.0);
    EXPECT_GT(e2, e1);
    EXPECT_NEAR(defmass(50, 120, 0.0, e, shape), 0.0, 1e-9);
}

// Nuclei beyond the shell table and pairs that are no nucleus: a message and
// a finite result, never a read past the table or a NaN.
TEST(Droplet, BeyondTheShellTable)
{
    struct Case { double z, a; } cases[] = {{120, 400}, {260, 600}};
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        const double m = mymass(c.z, c.a);
        std::fflush(stdout);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("beyond the shell table (258), shell correction set to 0"),
                  std::string::npos);
        DropletShape shape;
        double e = 0, d = 0, eps = 0, cmas = 0, pmas = 0;
        droplet(c.z, c.a, 1.0, shape, &e, &d, &eps);
        dropmas(c.z, c.a, e, &cmas, &pmas);
        EXPECT_TRUE(std::isfinite(m));
        EXPECT_EQ(m, cmas);
    }
    // N = 258 and Z = 258 are still in the table: no message
    testing::internal::CaptureStdout();
    EXPECT_TRUE(std::isfinite(mymass(110, 368)));
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(Droplet, NoNucleus)
{
    struct Case { double z, a; } cases[] = {{10, 5}, {0, 0}, {-1, 5}, {5, -3}, {NAN, 10}};
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        const double m = mymass(c.z, c.a);
        std::fflush(stdout);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(m, 0.0);
        EXPECT_NE(out.find("mymass: no nucleus with"), std::string::npos) << c.z << " " << c.a;
    }
}

}  // namespace
