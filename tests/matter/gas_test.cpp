// Drift in gas and the electron cooler.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/draws.h"
#include "matter/energy_loss.h"
#include "matter/gas.h"
#include "matter/matter_fixture.h"
#include "matter/survival.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Single target component shared by every argon row.
const std::vector<mt::Component> argon{{18, 1.0f, 188.0f, 39.95f}};

void install_argon()
{
    // Rows 1 to 10 of material 18, each of mass 2 z with R = 20 E.
    mt::install_all(18, [](int z) { return mt::linear_record(z, 2.0f * z, argon, 20.0); }, 10);
}

// Record 1 of a two-record element. Its length, target mass, thickness, klwi and enstr come from
// the arguments, the charge is 18, and entry 25 is a fixed value.
ElementData gas(double len, double thick, double klwi, double enstr, double mass = 39.6)
{
    ElementData d(2);
    ElementRecord& s = d[1];
    s.fill(0.0);
    s[1] = len;
    s[2] = mass;
    s[3] = 18;
    s[4] = thick;
    s[5] = klwi;
    s[6] = enstr;
    s[25] = 19550.0;
    return d;
}

Ray carbon_ion(double a = 0.0, double b = 0.0)
{
    return mt::ray({.x = 0.1, .a = a, .y = 0.2, .b = b, .el = 3.0});
}

// Expected energy of a 12 u carbon ion entering at 300 after areal thickness thick of this gas,
// without straggling.
double mean_loss(double thick) { return mt::energy_after(12.0, 6, 300.0, 39.6, 18, thick); }

TEST(GasDrift, WithoutStragglingAStraightDriftWithTheMeanLoss)
{
    mt::StateGuard guard;
    install_argon();
    const double len = 200.0, thick = 10.0;
    for (double a : {0.0, 100.0}) {
        Ray t = carbon_ion(a, 0.0);
        const RandomState s0 = random_state;
        int err = -1;
        sigasdrift(1, gas(len, thick, 0.0, 0.0), t, err);
        EXPECT_EQ(err, 0);
        // Five normal deviates are consumed even with zero straggling, so the stream advances the
        // same way whatever the settings.
        EXPECT_TRUE(draws::replays(s0, random_state, "NNNNN"));
        // Slopes are in mrad: a = 100 stretches both the areal thickness and the path length by
        // sqrt(1.01) ≈ 1.005.
        const double f = std::sqrt(1.0 + (a / 1000.0) * (a / 1000.0));
        const double e = mean_loss(thick * f);
        EXPECT_DOUBLE_EQ(t[R_E], e);
        // x advances by a · len / 1000, so for a = 100 it becomes 0.1 + 20.
        EXPECT_DOUBLE_EQ(t[R_X], 0.1 + a * len / 1000.0);
        EXPECT_DOUBLE_EQ(t[R_A], a);
        EXPECT_DOUBLE_EQ(t[R_Y], 0.2);
        EXPECT_DOUBLE_EQ(t[R_B], 0.0);
        // Energy lost per u, times the mass 12.
        EXPECT_DOUBLE_EQ(t[R_DE], (300.0 - e) * 12.0);
        // survival over the gas's areal density, integer mass 39 of 39.6 (0.2 added)
        EXPECT_DOUBLE_EQ(t[R_W], ueberl(12.0, 6, 39, 18, thick, 300.0, e));
        // flight time over the slanted path at the mean velocity
        const double em = (e + 300.0) / 2.0;
        // beta comes from the kinetic energy per u; 1862.9881908 is twice 931.4940954.
        const double beta = std::sqrt(em * (em + 1862.9881908)) / (em + 931.4940954);
        EXPECT_NEAR(t[R_T], len * f / (beta * 29979245800.0) * 1e6, 1e-12);
        EXPECT_DOUBLE_EQ(t[R_T], t[R_TOF]);
        EXPECT_EQ(t[R_EL], 3.0);  // electrons untouched
    }
}

TEST(GasDrift, StragglingSpreadsPositionAndAngleIndependently)
{
    mt::StateGuard guard;
    install_argon();
    const RandomState s0 = random_state;
    Ray t = carbon_ion();
    int err = -1;
    sigasdrift(1, gas(200.0, 10.0, 1.0, 1.0), t, err);
    // the five deviates in order: x, y, a, b, energy
    random_state = s0;
    const double n1 = rnorm(), n2 = rnorm(), n3 = rnorm(), n4 = rnorm();
    ASSERT_NE(t[R_A], 0.0);
    // The angular width is recovered from the third deviate. b, x and y are then checked to use
    // their own deviates at that width, with positions taking len / sqrt(3) of it.
    const double sigma = t[R_A] / 1000.0 / n3;
    EXPECT_NEAR(t[R_B] / 1000.0, sigma * n4, 1e-15);
    EXPECT_NEAR(t[R_X] - 0.1, 200.0 * sigma * n1 / std::sqrt(3.0), 1e-12);
    EXPECT_NEAR(t[R_Y] - 0.2, 200.0 * sigma * n2 / std::sqrt(3.0), 1e-12);
    EXPECT_NE(t[R_E], mean_loss(10.0));
}

TEST(GasDrift, StoppedIonStillDrawsFive)
{
    mt::StateGuard guard;
    install_argon();
    Ray t = carbon_ion();
    const RandomState s0 = random_state;
    int err = -1;
    // An areal thickness of 1e5 stops the ion (err = 1), yet all five draws still happen.
    sigasdrift(1, gas(100.0, 1e5, 0.0, 0.0), t, err);
    EXPECT_EQ(err, 1);
    EXPECT_TRUE(draws::replays(s0, random_state, "NNNNN"));
}

TEST(GasDrift, DebugTrace)
{
    mt::StateGuard guard;
    install_argon();
    opt.b_check = 1;
    Ray t = carbon_ion();
    int err = -1;
    CaptureStdout();
    sigasdrift(1, gas(100.0, 1.0, 1.0, 1.0), t, err);
    const std::string out = GetCapturedStdout();
    // Checks the first line as a prefix and the last 18 characters as the closing line.
    EXPECT_EQ(out.rfind(" sigasdrift: sidrift wird abgearbeitet.\n", 0), 0u);
    EXPECT_GE(out.size(), 18u);
    EXPECT_EQ(out.substr(out.size() - 18), " sigasdrift: end.\n");
}

// ---------------------------------------------------------------- cooler

ElementData cooler(double mode, double energy, double width)
{
    ElementData d(2);
    d[1].fill(0.0);
    d[1][1] = mode;
    d[1][2] = energy;
    d[1][3] = width;
    return d;
}

// Mode 0 draws nothing: width 0 sets both slopes to 0 and E to the cooler energy.
TEST(Cooler, FixedModeGivesTheCoolerEnergy)
{
    Ray t = carbon_ion(5.0, -3.0);
    const Ray in = t;
    int exist = 1;
    sicooler(1, cooler(0, 400.0, 0.0), t, exist);
    EXPECT_EQ(t[R_A], 0.0);
    EXPECT_EQ(t[R_B], 0.0);
    EXPECT_NEAR(t[R_E], 400.0, 1e-10);
    EXPECT_EQ(exist, 1);
    // with w = 1 percent: each transverse part is 1 / 1.01 of the longitudinal
    sicooler(1, cooler(0, 400.0, 1.0), t, exist);
    EXPECT_DOUBLE_EQ(t[R_A], 1000.0 * 0.01 / 1.01);
    EXPECT_DOUBLE_EQ(t[R_B], 1000.0 * 0.01 / 1.01);
    // With w = 1 the expected energy uses a momentum of 1.01 p and the rest energy 931.4940954,
    // whose square is the constant below.
    const double p = std::sqrt(400.0 * (400.0 + 1862.9881908));
    EXPECT_DOUBLE_EQ(t[R_E], std::sqrt(1.01 * p * 1.01 * p + 867681.2497650643) - 931.4940954);
    // Only the slopes and the energy change; every other listed ray entry keeps its input value.
    for (int k : {R_X, R_Y, R_T, R_MASS, R_Z, R_EL, R_W, R_TOF, R_DE}) EXPECT_EQ(t[k], in[k]) << k;
}

TEST(Cooler, DrawsByMode)
{
    // Draws per mode 0 to 4: none, three uniforms, three normals, three uniforms, none.
    const char* const seq[] = {"", "UUU", "NNN", "UUU", ""};
    for (int mode = 0; mode <= 4; ++mode) {
        Ray t = carbon_ion();
        const RandomState s0 = random_state;
        int exist = 1;
        sicooler(1, cooler(mode, 400.0, 0.5), t, exist);
        EXPECT_TRUE(draws::replays(s0, random_state, seq[mode])) << mode;
    }
    // a mode without a shape: energy of the cooler, no angles
    Ray t = carbon_ion(4.0, 4.0);
    int exist = 1;
    sicooler(1, cooler(4, 400.0, 0.5), t, exist);
    EXPECT_EQ(t[R_A], 0.0);
    EXPECT_NEAR(t[R_E], 400.0, 1e-10);
}

TEST(Cooler, LorentzianIsCutAtTenHalfWidths)
{
    // w is a percentage, so the cut is 10 · 0.2 / 100 = 0.02 in relative momentum, while across
    // 2000 rays the widest deviation must still exceed 0.006.
    const double w = 0.2, ec = 400.0;
    const double p = std::sqrt(ec * (ec + 1862.9881908));
    double widest = 0.0;
    for (int ray = 0; ray < 2000; ++ray) {
        Ray t = carbon_ion();
        int exist = 1;
        sicooler(1, cooler(3, ec, w), t, exist);
        const double e = t[R_E];
        const double pz = std::sqrt(e * (e + 1862.9881908));
        const double dz = std::fabs(pz / p - 1.0);
        // Transverse part relative to the cooler momentum: the slope in rad times pz / p.
        const double dx = std::fabs(t[R_A] / 1000.0 * pz / p);
        EXPECT_LE(dz, 10.0 * w / 100.0 + 1e-9);
        EXPECT_LE(dx, 10.0 * w / 100.0 + 1e-9);
        widest = std::max({widest, dx, dz});
    }
    // the tails reach far beyond a gaussian's
    EXPECT_GT(widest, 3.0 * w / 100.0);
}

}  // namespace
