#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "optics/aperture.h"
#include "core/elements.h"
#include "core/random.h"
#include "core/ray.h"
#include "core/state.h"

namespace {

class ApertureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        opt = DeckOptions{};
        random_state = RandomState{};
        d_data.assign(2, ElementRecord{});
    }

    // A 238U ion of 500 MeV/u with 2 electrons at the given phase-space point.
    static Ray ion(double x, double a, double y, double b)
    {
        Ray r;
        r.fill(-1000.0);
        r[R_X] = x;
        r[R_A] = a;
        r[R_Y] = y;
        r[R_B] = b;
        r[R_E] = 500.0;
        r[R_T] = 1.0;
        r[R_MASS] = 238.05;
        r[R_Z] = 92;
        r[R_EL] = 2;
        r[R_W] = 1.0;
        r[R_RANGE] = 0.0;
        r[R_TOF] = 3.0;
        r[R_DE] = 0.0;
        r[R_BRHO] = 0.0;
        return r;
    }

    ElementData d_data;
};

// Speed of an ion of kinetic energy e MeV/u from its Lorentz factor, cm/s.
double speed(double e)
{
    const double gamma = 1.0 + e / 931.4940954;
    return 29979245800.0 * std::sqrt(1.0 - 1.0 / (gamma * gamma));
}

TEST_F(ApertureTest, DriftMovesAlongTheAnglesAndAddsTheFlightTime)
{
    d_data[1][1] = 100.0;
    Ray r = ion(0.5, 10.0, -0.2, 0.0);
    sidrift(1, d_data, r);
    EXPECT_DOUBLE_EQ(r[R_X], 1.5);
    EXPECT_DOUBLE_EQ(r[R_Y], -0.2);
    EXPECT_DOUBLE_EQ(r[R_A], 10.0);
    const double dt = 100.0 * std::sqrt(1.0001) / speed(500.0) * 1e6;
    EXPECT_NEAR(r[R_T] - 1.0, dt, 1e-12 * dt);
    EXPECT_NEAR(r[R_TOF] - 3.0, dt, 1e-12 * dt);

    Ray q = ion(0.0, 3.0, 1.0, -4.0);
    d_data[1][1] = 250.0;
    sidrift(1, d_data, q);
    EXPECT_DOUBLE_EQ(q[R_X], 0.75);
    EXPECT_DOUBLE_EQ(q[R_Y], 0.0);
    const double s = 250.0 * std::sqrt(0.003 * 0.003 + 1.0 + 0.004 * 0.004);
    EXPECT_NEAR(q[R_T] - 1.0, s / speed(500.0) * 1e6, 1e-9);
}

TEST_F(ApertureTest, DriftOfARayWithoutSpeedKeepsItsTime)
{
    d_data[1][1] = 100.0;
    Ray r = ion(0.0, 10.0, 0.0, 5.0);
    r[R_E] = 0.0;
    sidrift(1, d_data, r);
    EXPECT_DOUBLE_EQ(r[R_X], 1.0);
    EXPECT_DOUBLE_EQ(r[R_Y], 0.5);
    EXPECT_EQ(r[R_T], 1.0);
    EXPECT_EQ(r[R_TOF], 3.0);

    Ray m = ion(0.0, 0.0, 0.0, 0.0);
    m[R_MASS] = 0.0;  // no mass: the speed is not a number
    sidrift(1, d_data, m);
    EXPECT_EQ(m[R_T], 1.0);
    EXPECT_EQ(m[R_TOF], 3.0);
}

struct CollCase {
    int shape;
    double xc, yc, xmax, ymax, r;
    double x, y, a, b;
    bool stopped;
};

TEST_F(ApertureTest, CollimatorShapesStopOutsideAndAtTheirEdges)
{
    const CollCase cases[] = {
        // rectangles: the edge stops
        {0, 0, 0, 1, 1, 0, 1.0, 0.0, 0, 0, true},
        {1, 0, 0, 1, 1, 0, 0.999, 0.0, 0, 0, false},
        {1, 0, 0, 1, 1, 0, 0.0, -1.0, 0, 0, true},
        {1, 2, -1, 1, 0.5, 0, 2.5, -1.4, 0, 0, false},
        {1, 2, -1, 1, 0.5, 0, 0.5, -1.0, 0, 0, true},
        // angle slit: the angles, not the positions
        {2, 0, 0, 1, 1, 0, 5.0, 5.0, 0.5, -0.5, false},
        {2, 0, 0, 1, 1, 0, 0.0, 0.0, 1.0, 0.0, true},
        {2, 1, 0, 1, 1, 0, 0.0, 0.0, 1.5, 0.9, false},
        {2, 1, 0, 1, 1, 0, 0.0, 0.0, 1.5, -1.0, true},
        // ellipse with half-widths 2 and 1
        {3, 0, 0, 2, 1, 0, 1.9, 0.0, 0, 0, false},
        {3, 0, 0, 2, 1, 0, 2.0, 0.0, 0, 0, true},
        {3, 0, 0, 2, 1, 0, 0.0, 1.0, 0, 0, true},
        {3, 0, 0, 2, 1, 0, 1.5, 0.7, 0, 0, true},
        {3, 0, 0, 2, 1, 0, 1.2, 0.6, 0, 0, false},
        {3, 1, 1, 2, 1, 0, 2.2, 1.6, 0, 0, false},
        // kvt-tube: rectangle 2 x 2 with corners cut at |dx dy| = r^2 / 2
        {4, 0, 0, 2, 2, 1, 0.75, 0.75, 0, 0, true},
        {4, 0, 0, 2, 2, 1, 0.7, -0.7, 0, 0, false},
        {4, 0, 0, 2, 2, 1, 1.0, 0.5, 0, 0, false},
        {4, 0, 0, 2, 2, 1, 1.9, 0.2, 0, 0, false},
        {4, 0, 0, 2, 2, 1, 2.0, 0.0, 0, 0, true},
        // rhombus: the edge passes
        {5, 0, 0, 1, 1, 0, 1.0, 0.0, 0, 0, false},
        {5, 0, 0, 1, 1, 0, 0.5, -0.5, 0, 0, false},
        {5, 0, 0, 1, 1, 0, 0.6, 0.5, 0, 0, true},
        {6, 0, 0, 2, 1, 0, -1.0, 0.6, 0, 0, true},
        {6, 0, 0, 2, 1, 0, -1.0, 0.4, 0, 0, false},
    };
    for (const CollCase& c : cases) {
        ElementRecord& s = d_data[1];
        s = ElementRecord{};
        s[1] = c.shape;
        s[2] = c.xc;
        s[3] = c.yc;
        s[4] = c.xmax;
        s[5] = c.ymax;
        s[6] = c.r;
        Ray r = ion(c.x, c.a, c.y, c.b);
        const Ray before = r;
        int b_exist = 1;
        sicoll(1, d_data, r, b_exist);
        const std::string where = "shape " + std::to_string(c.shape) + " at x=" +
                                  std::to_string(c.x) + " y=" + std::to_string(c.y) +
                                  " a=" + std::to_string(c.a) + " b=" + std::to_string(c.b);
        if (c.stopped) {
            EXPECT_EQ(b_exist, 0) << where;
            for (double v : r) EXPECT_EQ(v, 0.0) << where;
        } else {
            EXPECT_EQ(b_exist, 1) << where;
            EXPECT_EQ(r, before) << where;
        }
    }
}

TEST_F(ApertureTest, UnknownCollimatorShapeWarnsOnEveryRayAndStopsNothing)
{
    for (int shape : {7, -1}) {
        d_data[1] = ElementRecord{};
        d_data[1][1] = shape;
        d_data[1][4] = 0.1;
        d_data[1][5] = 0.1;
        Ray r = ion(50.0, 0, 50.0, 0);
        int b_exist = 1;
        ::testing::internal::CaptureStdout();
        sicoll(1, d_data, r, b_exist);
        sicoll(1, d_data, r, b_exist);
        const std::string out = ::testing::internal::GetCapturedStdout();
        char line[128];
        snprintf(line, sizeof line, "      sicoll: collimatortyp nicht bekannt. i_coll = %5d\n",
                 shape);
        EXPECT_EQ(out, std::string(line) + line);
        EXPECT_EQ(b_exist, 1);
        EXPECT_EQ(r[R_X], 50.0);
    }
}

TEST_F(ApertureTest, NaNRayIsLeftForTheWalk)
{
    d_data[1][1] = 1;
    d_data[1][4] = 1;
    d_data[1][5] = 1;
    Ray r = ion(std::nan(""), 0, 0, 0);
    int b_exist = 1;
    sicoll(1, d_data, r, b_exist);
    EXPECT_EQ(b_exist, 1);
    EXPECT_TRUE(std::isnan(r[R_X]));
}

TEST_F(ApertureTest, RigiditySlitWindowAtSetUp)
{
    ElementRecord s{};
    s[1] = 238.0;
    s[2] = 92.0;
    s[3] = 500.0;
    s[4] = 2.0;
    ASSERT_TRUE(br_slit_window(s));
    const double p = 238.0 * std::sqrt(500.0 * (500.0 + 1862.9881908)) / 92.0;
    EXPECT_DOUBLE_EQ(s[13], p);
    EXPECT_DOUBLE_EQ(s[14], 1.02 * p);
    EXPECT_DOUBLE_EQ(s[15], 0.98 * p);
    // independently: p/q = m gamma beta c / q with gamma from the kinetic energy
    const double gamma = 1.0 + 500.0 / 931.4940954;
    EXPECT_NEAR(s[13], 238.0 * 931.4940954 * std::sqrt(gamma * gamma - 1.0) / 92.0, 1e-9);

    ElementRecord zero{};
    zero[1] = 238.0;
    zero[3] = 500.0;
    zero[4] = 2.0;
    EXPECT_FALSE(br_slit_window(zero));
    EXPECT_EQ(zero[13], 0.0);
    EXPECT_EQ(zero[14], 0.0);
    EXPECT_EQ(zero[15], 0.0);
}

// Momentum per charge of the test ion (MeV/c per charge).
double ion_brho(const Ray& r)
{
    return std::sqrt(r[R_E] * (r[R_E] + 1862.9881908)) * r[R_MASS] / (r[R_Z] - r[R_EL]);
}

TEST_F(ApertureTest, RigiditySlitPassesItsBoundsAndStopsBeyondThem)
{
    const Ray ref = ion(0, 0, 0, 0);
    const double b = ion_brho(ref);
    ElementRecord& s = d_data[1];
    s[5] = 1.0;   // centre x
    s[6] = -1.0;  // centre y
    s[7] = 2.0;   // half-width x
    s[8] = 0.5;   // half-width y
    s[9] = 3.0;   // centre a
    s[10] = 0.0;  // centre b
    s[11] = 5.0;  // half-width a
    s[12] = 4.0;  // half-width b

    struct Case {
        double upper, lower, x, y, a, bb;
        bool stopped;
    } const cases[] = {
        {b, 0.9 * b, 1, -1, 3, 0, false},            // on the upper bound
        {1.1 * b, b, 1, -1, 3, 0, false},            // on the lower bound
        {std::nextafter(b, 0.0), 0.9 * b, 1, -1, 3, 0, true},
        {1.1 * b, std::nextafter(b, 2 * b), 1, -1, 3, 0, true},
        {1.1 * b, 0.9 * b, 3.0, -1.5, 8.0, -4.0, false},  // every window edge
        {1.1 * b, 0.9 * b, 3.01, -1, 3, 0, true},
        {1.1 * b, 0.9 * b, 1, -0.49, 3, 0, true},
        {1.1 * b, 0.9 * b, 1, -1, -2.01, 0, true},
        {1.1 * b, 0.9 * b, 1, -1, 3, 4.01, true},
    };
    for (const Case& c : cases) {
        s[14] = c.upper;
        s[15] = c.lower;
        Ray r = ion(c.x, c.a, c.y, c.bb);
        int b_exist = 1;
        sibrsl(1, d_data, r, b_exist);
        EXPECT_EQ(b_exist, c.stopped ? 0 : 1) << c.x << " " << c.y << " " << c.a << " " << c.bb;
        if (c.stopped)
            for (double v : r) EXPECT_EQ(v, 0.0);
        else
            EXPECT_EQ(r[R_X], c.x);
    }
}

TEST_F(ApertureTest, RigiditySlitUsesTheIonicCharge)
{
    // window for the bare ion: the same ion with 2 electrons has a larger
    // momentum per charge and is stopped.
    ElementRecord& s = d_data[1];
    s[7] = s[8] = s[11] = s[12] = 100.0;
    Ray bare = ion(0, 0, 0, 0);
    bare[R_EL] = 0;
    s[14] = 1.01 * ion_brho(bare);
    s[15] = 0.99 * ion_brho(bare);
    int b_exist = 1;
    sibrsl(1, d_data, bare, b_exist);
    EXPECT_EQ(b_exist, 1);
    Ray dressed = ion(0, 0, 0, 0);
    sibrsl(1, d_data, dressed, b_exist);
    EXPECT_EQ(b_exist, 0);
}

TEST_F(ApertureTest, RigiditySlitLetsAMomentumThatIsNoNumberPass)
{
    // The momentum test compares strictly; a momentum per charge that is not
    // a number (below zero energy) fails both comparisons, so only the
    // position and angle windows can stop the ray. A neutral atom has no
    // momentum per charge in any window: moving (infinite) or at rest (0 / 0)
    // it is stopped.
    ElementRecord& s = d_data[1];
    s[7] = s[8] = s[11] = s[12] = 1.0;
    s[14] = 1.1 * ion_brho(ion(0, 0, 0, 0));
    s[15] = 0.9 * ion_brho(ion(0, 0, 0, 0));
    struct Case {
        double e, electrons, x;
        bool stopped;
    } const cases[] = {
        {-1.0, 2, 0.0, false},   // sqrt of a negative number
        {0.0, 92, 0.0, true},    // no charge and at rest: 0 / 0
        {-1.0, 2, 1.5, true},    // the x window still holds
        {10.0, 92, 0.0, true},   // no charge but moving: infinite, above the window
    };
    for (const Case& c : cases) {
        Ray r = ion(c.x, 0, 0, 0);
        r[R_E] = c.e;
        r[R_EL] = c.electrons;
        int b_exist = 1;
        sibrsl(1, d_data, r, b_exist);
        EXPECT_EQ(b_exist, c.stopped ? 0 : 1) << c.e << " " << c.electrons << " " << c.x;
        EXPECT_EQ(r[R_E], c.stopped ? 0.0 : c.e);
    }
}

TEST_F(ApertureTest, HandlersDrawNoRandomNumber)
{
    d_data[1][1] = 3;
    d_data[1][4] = 1;
    d_data[1][5] = 1;
    d_data[1][14] = 1e9;
    const RandomState before = random_state;
    Ray r = ion(0, 0, 0, 0);
    int b_exist = 1;
    sidrift(1, d_data, r);
    sicoll(1, d_data, r, b_exist);
    sibrsl(1, d_data, r, b_exist);
    EXPECT_EQ(random_state.iseed, before.iseed);
    EXPECT_EQ(random_state.flag, before.flag);
}

TEST_F(ApertureTest, DebugLinesOfAStoppedRay)
{
    opt.b_check = 1;
    d_data[1][1] = 3;
    d_data[1][4] = 1;
    d_data[1][5] = 1;
    Ray r = ion(5, 0, 0, 0);
    int b_exist = 1;
    ::testing::internal::CaptureStdout();
    sicoll(1, d_data, r, b_exist);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, " sicoll: sicoll wird abgearbeitet.      sicoll: teilchen gestoppt an ellipse  \n");
}

}  // namespace
