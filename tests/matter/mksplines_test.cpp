// Spline files of the generator against published stopping data, loaded and
// used through the ordinary load and energy-loss routines.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "matter/energy_loss.h"
#include "matter/straggling.h"
#include "matter/stopping_data.h"
#include "matter_fixture.h"
#include "support/testutil.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

class Generated : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = std::make_unique<testutil::TempDir>();
        // projectiles up to uranium are enough: heavier ones take the Z = 92 row
        const testutil::RunResult r = testutil::run_program(
            {testutil::tool_bin("mksplines"), "--out", dir_->path() + "/plain", "--zmax", "92", "C",
             "13", "water"},
            dir_->path());
        ASSERT_EQ(r.status, 0) << r.out;
        const testutil::RunResult g = testutil::run_program(
            {testutil::tool_bin("mksplines"), "--out", dir_->path() + "/gz", "--gz", "--zmin", "1",
             "--zmax", "92", "water"},
            dir_->path());
        ASSERT_EQ(g.status, 0) << g.out;
    }
    static void TearDownTestSuite() { dir_.reset(); }

    void SetUp() override
    {
        run.KORVEL_SPLINES = dir_->path() + "/plain/";
        run.KORVEL_SPLINES_GZ = dir_->path() + "/gz/";
        opt.dreva_compress = 0;
        CaptureStdout();
        carbon_ = sirera(12, 6);
        aluminium_ = sirera(27, 13);
        sirera(18, 206);
        GetCapturedStdout();
    }

    mt::StateGuard guard_;
    double carbon_ = 0.0, aluminium_ = 0.0;
    static std::unique_ptr<testutil::TempDir> dir_;
};

std::unique_ptr<testutil::TempDir> Generated::dir_;

constexpr double m_c12 = 12.0;       // u
constexpr double m_u238 = 238.0508;  // u
constexpr double m_p = 1.007276;     // u

}  // namespace

TEST_F(Generated, EnergyLossesAgreeWithPublishedValues)
{
    // Sources of the reference exit energies:
    //  [a] reference values quoted with this check for 12C at 1000 MeV/u:
    //      10 g/cm2 of water -> 932.2 MeV/u, 0.5 g/cm2 of graphite -> 997.1 MeV/u.
    //  [b] ICRU Report 49 (1993) proton electronic stopping powers (PSTAR),
    //      MeV cm2/g, taken at the same velocity and scaled by Z^2 for bare
    //      ions: water 2.209 at 1007 MeV and 2.737 at 504 MeV; graphite 2.46
    //      and aluminium 2.18 at 504 MeV; aluminium 1.75 at 1007 MeV. Thin
    //      layers (about 1 % loss), so the stopping power is the entry value.
    //      Bare uranium loses more than Z^2 times a proton at the same speed:
    //      the Lindhard-Sorensen and Barkas terms add 5 to 11 % at 0.5 to
    //      1 GeV/u (held to 1 % by the reference-grid comparison); here its
    //      loss must lie 3 to 15 % above the Z^2 scaling.
    struct Case {
        const char* what;
        double ap;
        int zp;
        int zt;
        double e;         // MeV/u
        double d;         // mg/cm2
        double expected;  // MeV/u after the layer
    };
    auto thin = [](double s_proton, int z, double ap, double e, double d) {
        return e - z * z * s_proton * d / 1000.0 / ap;
    };
    const Case cases[] = {
        {"12C water [a]", m_c12, 6, 206, 1000.0, 10000.0, 932.2},
        {"12C graphite [a]", m_c12, 6, 6, 1000.0, 500.0, 997.1},
        {"12C aluminium [b]", m_c12, 6, 13, 1000.0, 500.0, thin(1.75, 6, m_c12, 1000.0, 500.0)},
        {"12C water [b]", m_c12, 6, 206, 1000.0, 500.0, thin(2.209, 6, m_c12, 1000.0, 500.0)},
        {"238U water 1 GeV/u [b]", m_u238, 92, 206, 1000.0, 50.0, thin(2.209, 92, m_u238, 1000.0, 50.0)},
        {"238U water [b]", m_u238, 92, 206, 500.0, 50.0, thin(2.737, 92, m_u238, 500.0, 50.0)},
        {"238U graphite [b]", m_u238, 92, 6, 500.0, 50.0, thin(2.46, 92, m_u238, 500.0, 50.0)},
        {"238U aluminium [b]", m_u238, 92, 13, 500.0, 50.0, thin(2.18, 92, m_u238, 500.0, 50.0)},
    };
    for (const Case& c : cases) {
        const double at = c.zt == 6 ? carbon_ : (c.zt == 13 ? aluminium_ : 0.0);
        const double out = mt::energy_after(c.ap, c.zp, c.e, at, c.zt, c.d);
        const double loss = c.e - out;
        const double reference = c.e - c.expected;
        if (c.zp == 92) {
            EXPECT_GT(loss, 1.03 * reference) << c.what << ": " << out << " MeV/u after the layer";
            EXPECT_LT(loss, 1.15 * reference) << c.what << ": " << out << " MeV/u after the layer";
        } else {
            EXPECT_NEAR(loss, reference, 0.05 * reference)
                << c.what << ": " << out << " MeV/u after the layer, published " << c.expected;
        }
    }
}

TEST_F(Generated, ProtonRangesAgreeWithPublishedValues)
{
    // ICRU Report 49 (PSTAR) CSDA ranges of protons in liquid water, g/cm2
    struct Case {
        double t;      // kinetic energy, MeV
        double range;  // g/cm2
    };
    const Case cases[] = {{10.0, 0.1230}, {100.0, 7.718}, {200.0, 25.96}};
    for (const Case& c : cases) {
        const double range = sirange(m_p, 1, c.t / m_p, 0.0, 206) / 1000.0;
        EXPECT_NEAR(range, c.range, 0.05 * c.range) << c.t << " MeV";
    }
}

TEST_F(Generated, StragglingHasTheExpectedSize)
{
    // 12C at 290 MeV/u in water: range straggling about 0.3 % of the range
    double range = 0.0, width = 0.0;
    sisigra(m_c12, 6, 290.0, 0.0, 206, &range, &width);
    EXPECT_NEAR(range / 1000.0, 16.3, 0.5);  // g/cm2
    EXPECT_GT(width / range, 0.002);
    EXPECT_LT(width / range, 0.004);
    // the angular spread grows with the square root of the thickness (Highland
    // type): 12C at 1000 MeV/u through 1 g/cm2 of water, a little below 1 mrad
    const double e_out = mt::energy_after(m_c12, 6, 1000.0, 0.0, 206, 1000.0);
    const double theta = sisigan(m_c12, 6, 1000.0, e_out, 0.0, 206);
    EXPECT_GT(theta, 0.5e-3);
    EXPECT_LT(theta, 1.2e-3);
    const double e_out4 = mt::energy_after(m_c12, 6, 1000.0, 0.0, 206, 4000.0);
    EXPECT_NEAR(sisigan(m_c12, 6, 1000.0, e_out4, 0.0, 206) / theta, 2.0, 0.1);
}

TEST_F(Generated, ThinAndThickFormsMeetOnGeneratedData)
{
    for (int z : {1, 6, 92}) {
        const double ap = z == 1 ? m_p : (z == 6 ? m_c12 : m_u238);
        for (double e : {20.0, 300.0, 2000.0}) {
            const splines& r = matter_state.record(z, dreva_find_slot(206));
            const double s1 = dreva_dedx(r, static_cast<float>(e));
            const double d_star = 0.001 * e * ap / s1;
            const double thin = mt::energy_after(ap, z, e, 0.0, 206, d_star * (1.0 - 1e-7));
            const double thick = mt::energy_after(ap, z, e, 0.0, 206, d_star * (1.0 + 1e-7));
            const double loss = e - thin;
            EXPECT_NEAR(thin, thick, 2e-4 * loss) << z << " " << e;
        }
    }
}

TEST_F(Generated, CompressedFilesGiveTheSameLosses)
{
    const double plain = mt::energy_after(m_u238, 92, 700.0, 0.0, 206, 3000.0);
    matter_reset();
    opt.dreva_compress = 1;
    CaptureStdout();
    sirera(18, 206);
    GetCapturedStdout();
    EXPECT_EQ(mt::energy_after(m_u238, 92, 700.0, 0.0, 206, 3000.0), plain);
}

TEST(MksplinesTool, RefusesUnknownMaterialsAndBadRanges)
{
    testutil::TempDir dir;
    const std::string tool = testutil::tool_bin("mksplines");
    const testutil::RunResult unknown = testutil::run_program({tool, "--out", dir.path(), "Xx"}, dir.path());
    EXPECT_NE(unknown.status, 0);
    EXPECT_NE(unknown.out.find("unknown material Xx"), std::string::npos);
    EXPECT_NE(testutil::run_program({tool, "--out", dir.path(), "--zmax", "121", "C"}, dir.path()).status, 0);
    EXPECT_NE(testutil::run_program({tool, "C"}, dir.path()).status, 0);
    // a compound by code and one projectile only
    const testutil::RunResult one =
        testutil::run_program({tool, "--out", dir.path(), "--zmin", "92", "--zmax", "92", "221"}, dir.path());
    EXPECT_EQ(one.status, 0) << one.out;
    EXPECT_TRUE(testutil::file_exists(dir.file("U238-STEEL.dat")));
    EXPECT_FALSE(testutil::file_exists(dir.file("Pa231-STEEL.dat")));
}
