// The generator's Lindhard-Sorensen corrections, computed from the Dirac
// phase shifts of an ion with a finite nucleus, against a tabulation of the
// theory (a sample of ions from H to Z = 108, 1 MeV/u to 9 GeV/u).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "../../tools/lindhard_sorensen.h"
#include "support/testutil.h"

TEST(LindhardSorensen, LimitsOfTheSums)
{
    // a weak charge at low speed: no correction; at high speed the straggling
    // factor approaches the relativistic 1 - beta^2 / 2 of the Mott cross section
    const lindhard_sorensen::Corrections slow = lindhard_sorensen::compute(1, 1.0, 1.0 + 20.0 / 931.494);
    EXPECT_NEAR(slow.delta_l, 0.0, 0.003);
    EXPECT_NEAR(slow.x, 1.0, 0.03);
    const double gamma = 3.0;
    const double beta2 = 1.0 - 1.0 / (gamma * gamma);
    const lindhard_sorensen::Corrections fast = lindhard_sorensen::compute(1, 1.0, gamma);
    EXPECT_NEAR(fast.x / (1.0 - beta2 / 2.0), 1.0, 0.01);
}

TEST(LindhardSorensen, AgreesWithTabulatedTheory)
{
    std::ifstream in(testutil::source_dir() + "/tests/data/stopping/lindhard-sorensen-sample.tsv");
    ASSERT_TRUE(in.good());
    std::string line;
    int rows = 0;
    double worst_dl = 0.0, worst_x = 0.0;
    while (std::getline(in, line)) {
        std::istringstream is(line);
        int z = 0;
        double a = 0.0, e = 0.0, dl = 0.0, x = 0.0;
        if (!(is >> z >> a >> e >> dl >> x)) continue;  // comment and header
        ++rows;
        const lindhard_sorensen::Corrections c = lindhard_sorensen::compute(z, a, 1.0 + e / 931.4940954);
        const double ddl = c.delta_l - dl;
        const double dx = c.x / x - 1.0;
        EXPECT_NEAR(ddl, 0.0, 0.0015) << "Z=" << z << " " << e << " MeV/u";
        EXPECT_NEAR(dx, 0.0, 0.002) << "Z=" << z << " " << e << " MeV/u";
        worst_dl = std::max(worst_dl, std::fabs(ddl));
        worst_x = std::max(worst_x, std::fabs(dx));
    }
    EXPECT_EQ(rows, 135);
    std::printf("|delta L| within %.5f, X within %.3f %%\n", worst_dl, 100.0 * worst_x);
}
