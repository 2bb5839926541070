/*
 * Checks the beam element sibeam, which sets a ray's coordinates, energy, time, mass, charge and
 * electrons from an element record, and the helpers beam_lowest_energy, beam_highest_energy and
 * beam_reset. Each test builds a record with beam_record, draws rays through the fixture's draw,
 * and compares them with values rebuilt from the shared random stream. draws_between counts how
 * many random_ steps a draw used, and uniforms_from replays those steps as the deviates 1 - 2 prn.
 * SetUp resets the global random_state, opt and record arrays, so tests that loop over cases reset
 * random_state themselves to start each case from the default seed. Tests that expect the run to
 * stop draw in a child process and read back what it printed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "optics/beam.h"
#include "core/elements.h"
#include "core/random.h"
#include "core/ray.h"
#include "core/state.h"
#include "support/testutil.h"

#include <unistd.h>

namespace {

// Number of uniform draws that lead the stream from state `from` to `to`
// (-1 when not reached within `limit` steps).
int draws_between(int from, int to, int limit = 10000000)
{
    // n counts the steps taken. The check comes before each step, so from == to gives 0, and a
    // state reached after exactly limit steps is still found.
    int s = from;
    for (int n = 0; n <= limit; ++n) {
        if (s == to) return n;
        random_(&s);
    }
    return -1;
}

// The uniform deviates 1 - 2 prn of the next n draws from state `from`.
std::vector<double> uniforms_from(int from, int n)
{
    std::vector<double> u;
    int s = from;
    // Each call advances s, so u[k] is the deviate of the (k+1)-th draw after from; the tests
    // compare these with coordinates scaled by a half-width and shifted by a centre.
    for (int k = 0; k < n; ++k) u.push_back(1.0 - 2.0 * random_(&s));
    return u;
}

// One coordinate pair of the record: mode, two half-widths, a tilt and two centres. In these tests
// max1/ver1 go with the first coordinate (x, y or energy) and max2/ver2 with the second (a, b or
// time). Energy and time widths and centres are per cent of the beam's energy and time.
struct Pair {
    int mode = 0;
    double max1 = 0, max2 = 0, tilt = 0, ver1 = 0, ver2 = 0;
};

struct BeamSpec {
    // With every pair in mode 0 and zero widths, a default beam draws no random numbers.
    double energy = 500.0, time = 1.0, electrons = 0.0;
    Pair xa, yb, et;
};

ElementRecord beam_record(const BeamSpec& b)
{
    ElementRecord r{};
    r[1] = 1000;
    r[2] = b.energy;
    r[3] = b.time;
    r[4] = 238;
    r[5] = 92;
    r[6] = b.electrons;
    const Pair* p[3] = {&b.xa, &b.yb, &b.et};
    for (int k = 0; k < 3; ++k) {
        // The pairs start at slots 7, 13 and 19, six slots each in the order mode, max1, max2,
        // tilt, ver1, ver2; slot 0 stays zero.
        const int base = 7 + 6 * k;
        r[base] = p[k]->mode;
        r[base + 1] = p[k]->max1;
        r[base + 2] = p[k]->max2;
        r[base + 3] = p[k]->tilt;
        r[base + 4] = p[k]->ver1;
        r[base + 5] = p[k]->ver2;
    }
    return r;
}

class BeamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        random_state = RandomState{};
        opt = DeckOptions{};
        // Slot 0 of both arrays is unused, so element 1 is the beam, marked in i_data with E_BEAM.
        d_data.assign(2, ElementRecord{});
        i_data.assign(2, E_BEAM);
    }

    Ray draw(const BeamSpec& b)
    {
        d_data[1] = beam_record(b);
        Ray r;
        // -1000 marks entries that sibeam leaves alone, so the fixed-mode test can tell them from
        // written ones.
        r.fill(-1000.0);
        r[R_W] = 1.0;
        r[R_RANGE] = r[R_DE] = r[R_BRHO] = 0.0;
        int chpos = 1;
        // Element 1, charge 92 and mass 238.05; the ray's R_Z and R_MASS are checked against these
        // arguments, not the record.
        sibeam(1, i_data, d_data, r, chpos, 92, 238.05);
        return r;
    }

    // Draws one ray of beam b in a child that must stop the run with the
    // beam's code -22; returns what the child printed.
    std::string stdout_of_stopped_draw(const BeamSpec& b)
    {
        testutil::TempDir dir;
        const std::string out = dir.file("stdout.txt");
        d_data[1] = beam_record(b);
        // The body runs in a forked child, and freopen sends its stdout to the file so the parent
        // can read it after the child exits. The exit code -22 is seen as 256 - 22 = 234 because
        // only the low eight bits of the status reach the parent.
        EXPECT_EXIT(
            {
                if (!freopen(out.c_str(), "w", stdout)) _exit(1);
                Ray r{};
                int chpos = 1;
                sibeam(1, i_data, d_data, r, chpos, 92, 238.0);
            },
            ::testing::ExitedWithCode(256 - 22), "");
        return testutil::read_file(out);
    }

    ElementData d_data;
    std::vector<int> i_data;
};

TEST_F(BeamTest, FirstRayOfRectangleFromDefaultSeed)
{
    BeamSpec b;
    // The rectangle takes one uniform each for x and a, so the expected values lie within |x| < 1
    // and |a| < 2.
    b.xa = {1, 1.0, 2.0, 0, 0, 0};
    const int before = random_state.iseed;
    Ray r = draw(b);
    EXPECT_DOUBLE_EQ(r[R_X], 0.47407403122633696);
    EXPECT_DOUBLE_EQ(r[R_A], 0.11194696836173534);
    EXPECT_EQ(draws_between(before, random_state.iseed), 2);
}

TEST_F(BeamTest, FirstGaussianDeviatesFromDefaultSeed)
{
    BeamSpec b;
    b.xa = {2, 1.0, 1.0, 0, 0, 0};
    const int before = random_state.iseed;
    Ray r = draw(b);
    // Mode 2 uses both normals of one Box–Muller pair (two uniforms), so no second value stays
    // kept and flag ends at 0.
    EXPECT_DOUBLE_EQ(r[R_X], -1.6092623222197597);
    EXPECT_DOUBLE_EQ(r[R_A], 0.2859349213647966);
    EXPECT_EQ(draws_between(before, random_state.iseed), 2);
    EXPECT_EQ(random_state.flag, 0);
}

TEST_F(BeamTest, FixedModeDrawsNothingAndSitsAtCentrePlusHalfWidth)
{
    BeamSpec b;
    b.energy = 300.0;
    b.time = 2.0;
    b.electrons = 3;
    // Mode 0 sets each coordinate to centre plus signed half-width and ignores the tilt: x = 0.1 +
    // 0.5 = 0.6, a = -0.2 + 1.5 = 1.3. The energy is (1 + (0.5 + 1)/100) * 300 MeV/u and the time
    // is (1 + (5 + 10)/100) * 2.
    b.xa = {0, 0.5, 1.5, 45, 0.1, -0.2};
    b.yb = {0, 0.25, 0.75, 0, -1.0, 2.0};
    b.et = {0, 1.0, 10.0, 0, 0.5, 5.0};
    const RandomState before = random_state;
    Ray r = draw(b);
    EXPECT_EQ(random_state.iseed, before.iseed);
    EXPECT_DOUBLE_EQ(r[R_X], 0.6);
    EXPECT_DOUBLE_EQ(r[R_A], 1.3);
    EXPECT_DOUBLE_EQ(r[R_Y], -0.75);
    EXPECT_DOUBLE_EQ(r[R_B], 2.75);
    EXPECT_DOUBLE_EQ(r[R_E], (1.0 + 1.5 / 100.0) * 300.0);
    EXPECT_DOUBLE_EQ(r[R_T], (1.0 + 15.0 / 100.0) * 2.0);
    // The flight time starts equal to the drawn time.
    EXPECT_DOUBLE_EQ(r[R_TOF], r[R_T]);
    EXPECT_DOUBLE_EQ(r[R_MASS], 238.05);
    EXPECT_DOUBLE_EQ(r[R_Z], 92.0);
    EXPECT_DOUBLE_EQ(r[R_EL], 3.0);
    // entries the beam does not own keep the walk's start values
    EXPECT_DOUBLE_EQ(r[R_W], 1.0);
    EXPECT_DOUBLE_EQ(r[R_RANGE], 0.0);
    EXPECT_DOUBLE_EQ(r[R_DE], 0.0);
    EXPECT_DOUBLE_EQ(r[R_BRHO], 0.0);
    EXPECT_DOUBLE_EQ(r[0], -1000.0);
}

TEST_F(BeamTest, TimeZeroGivesZeroTimeAndFlightTime)
{
    BeamSpec b;
    b.time = 0.0;
    b.et = {1, 1.0, 50.0, 0, 0, 10.0};
    // The time is the beam time scaled by 1 + deviation/100, so a zero beam time gives exactly 0
    // for every drawn spread.
    for (int k = 0; k < 20; ++k) {
        Ray r = draw(b);
        EXPECT_EQ(r[R_T], 0.0);
        EXPECT_EQ(r[R_TOF], 0.0);
    }
}

// Uniform draws per ray of the modes without rejection.
struct CountCase {
    int mode_xa, mode_yb, mode_et;
    int draws;
};

TEST_F(BeamTest, DrawCountsOfModesWithoutRejection)
{
    // Each of modes 1, 2 and 3 costs two uniforms per pair; the {-1, 7, 0, 4} row pins four draws
    // for those two modes together. Mode 9 in xa draws six for the whole beam whatever the other
    // pair modes are.
    const CountCase cases[] = {
        {0, 0, 0, 0}, {1, 0, 0, 2}, {0, 1, 0, 2}, {0, 0, 1, 2}, {1, 1, 1, 6},
        {2, 0, 0, 2}, {2, 2, 2, 6}, {3, 0, 0, 2}, {-1, 7, 0, 4}, {9, 0, 0, 6},
        {9, 1, 1, 6},  // whole-beam Gaussians ignore the other pair modes
    };
    for (const CountCase& c : cases) {
        random_state = RandomState{};
        BeamSpec b;
        b.xa = {c.mode_xa, 1, 1, 0, 0, 0};
        b.yb = {c.mode_yb, 1, 1, 0, 0, 0};
        b.et = {c.mode_et, 1, 1, 0, 0, 0};
        ::testing::internal::CaptureStdout();
        const int before = random_state.iseed;
        // Stdout is captured around the draw because some of these modes print a warning.
        draw(b);
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(draws_between(before, random_state.iseed), c.draws)
            << "modes " << c.mode_xa << " " << c.mode_yb << " " << c.mode_et;
    }
}

TEST_F(BeamTest, GaussianPairUsesTheKeptSecondValueFirst)
{
    // rnorm returns one value of a Box–Muller pair and keeps the other, saving fact and r2 in
    // random_state; the expected x is rebuilt from them.
    rnorm();  // leaves the second value of a pair kept
    ASSERT_EQ(random_state.flag, 1);
    const double kept = random_state.fact * std::sin(6.283186 * random_state.r2);
    BeamSpec b;
    b.xa = {2, 2.0, 1.0, 0, 1.0, 0};
    const int before = random_state.iseed;
    Ray r = draw(b);
    // x = kept * max1 + ver1 = kept * 2 + 1. a then needs a fresh pair of two uniforms, whose
    // second value is kept again, so flag ends at 1.
    EXPECT_DOUBLE_EQ(r[R_X], kept * 2.0 + 1.0);
    EXPECT_EQ(draws_between(before, random_state.iseed), 2);
    EXPECT_EQ(random_state.flag, 1);
}

// Rejection modes: the draws of a ray are whole groups, every group but the
// last is rejected, and the last gives the coordinates.
TEST_F(BeamTest, EllipseModesRedrawWholeGroupsUntilStrictlyInside)
{
    struct Case {
        int mode;
        int group;  // uniform draws per try
    } const cases[] = {{4, 2}, {6, 6}, {7, 4}};
    for (const Case& c : cases) {
        random_state = RandomState{};
        BeamSpec b;
        b.xa = {c.mode, 2.0, 3.0, 0, 0.5, -1.0};
        // Mode 4 draws only x and a, so yb is fixed in mode 0 to keep every counted draw in x's
        // groups. For modes 6 and 7 the groups already hold y and b, and yb's own mode draws
        // nothing more.
        b.yb = {c.mode == 4 ? 0 : 1, 4.0, 5.0, 0, 1.0, 2.0};
        b.et = {0, 1.0, 2.0, 0, 0, 0};
        // For mode 6 the last two uniforms of the accepted group give energy and time, so centres
        // are set to make them visible.
        if (c.mode == 6) b.et = {0, 1.0, 2.0, 0, 0.5, 0.25};
        int rejected_total = 0;
        for (int ray = 0; ray < 300; ++ray) {
            const int before = random_state.iseed;
            Ray r = draw(b);
            const int n = draws_between(before, random_state.iseed);
            ASSERT_GT(n, 0);
            ASSERT_EQ(n % c.group, 0) << "mode " << c.mode;
            std::vector<double> u = uniforms_from(before, n);
            for (int g = 0; g + c.group <= n; g += c.group) {
                double sum = 0;
                // A try is accepted only when its sum of squares is strictly below 1; every
                // earlier try must reach 1 or more.
                for (int k = 0; k < c.group; ++k) sum += u[g + k] * u[g + k];
                if (g + c.group < n) {
                    EXPECT_GE(sum, 1.0);
                    ++rejected_total;
                } else {
                    EXPECT_LT(sum, 1.0);
                }
            }
            // The accepted group is the last one; each coordinate is half-width times its uniform
            // plus centre.
            const double* last = &u[n - c.group];
            EXPECT_DOUBLE_EQ(r[R_X], 2.0 * last[0] + 0.5);
            EXPECT_DOUBLE_EQ(r[R_A], 3.0 * last[1] - 1.0);
            if (c.group >= 4) {
                EXPECT_DOUBLE_EQ(r[R_Y], 4.0 * last[2] + 1.0);
                EXPECT_DOUBLE_EQ(r[R_B], 5.0 * last[3] + 2.0);
            }
            if (c.group == 6) {
                // Example: u4 = 0.3 gives (1 + (0.3 + 0.5)/100) * 500 = 504 MeV/u.
                EXPECT_DOUBLE_EQ(r[R_E], (1.0 + (1.0 * last[4] + 0.5) / 100.0) * 500.0);
                EXPECT_DOUBLE_EQ(r[R_T], (1.0 + (2.0 * last[5] + 0.25) / 100.0) * 1.0);
            }
        }
        // Over 300 rays at least one try must be rejected, so the redraw path is covered.
        EXPECT_GT(rejected_total, 0) << "mode " << c.mode;
    }
}

TEST_F(BeamTest, Mode8DrawsThePositionPairThenTheAnglePair)
{
    BeamSpec b;
    // Mode 8 pairs x with y and a with b, each pair redrawn inside its own unit disc.
    b.xa = {8, 2.0, 3.0, 0, 0, 0};
    b.yb = {0, 4.0, 5.0, 0, 0, 0};
    for (int ray = 0; ray < 200; ++ray) {
        const int before = random_state.iseed;
        Ray r = draw(b);
        const int n = draws_between(before, random_state.iseed);
        ASSERT_EQ(n % 2, 0);
        std::vector<double> u = uniforms_from(before, n);
        // first accepted (x, y) pair, then the (a, b) pairs
        int k = 0;
        while (u[k] * u[k] + u[k + 1] * u[k + 1] >= 1.0) k += 2;
        // The first pair inside the disc gives x (scaled by xa's max1) and y (scaled by yb's
        // max1).
        const double ux = u[k], uy = u[k + 1];
        k += 2;
        while (u[k] * u[k] + u[k + 1] * u[k + 1] >= 1.0) k += 2;
        // No draw may follow the accepted (a, b) pair.
        EXPECT_EQ(k + 2, n);
        EXPECT_DOUBLE_EQ(r[R_X], 2.0 * ux);
        EXPECT_DOUBLE_EQ(r[R_Y], 4.0 * uy);
        EXPECT_DOUBLE_EQ(r[R_A], 3.0 * u[k]);
        EXPECT_DOUBLE_EQ(r[R_B], 5.0 * u[k + 1]);
    }
}

// Statistics over 10^5 rays.
struct Moments {
    // lo and hi start at ±1e300 so the first value replaces them.
    double mean = 0, sd = 0, lo = 1e300, hi = -1e300;
};

// The mean, the sample standard deviation with n - 1, and the extremes of v.
Moments moments(const std::vector<double>& v)
{
    Moments m;
    for (double x : v) {
        m.mean += x;
        m.lo = std::min(m.lo, x);
        m.hi = std::max(m.hi, x);
    }
    m.mean /= v.size();
    for (double x : v) m.sd += (x - m.mean) * (x - m.mean);
    m.sd = std::sqrt(m.sd / (v.size() - 1));
    return m;
}

// Sample covariance with n - 1, using each vector's mean.
double covariance(const std::vector<double>& a, const std::vector<double>& b)
{
    const double ma = moments(a).mean, mb = moments(b).mean;
    double c = 0;
    for (size_t k = 0; k < a.size(); ++k) c += (a[k] - ma) * (b[k] - mb);
    return c / (a.size() - 1);
}

struct StatCase {
    const char* name;
    int mode_xa;
    double sd_factor;   // sigma of a coordinate / its half-width
    bool bounded;       // values lie strictly inside centre +- half-width
    bool energy_drawn;  // the whole-beam mode also draws the energy
};

TEST_F(BeamTest, DistributionsOfEveryModeOver100000Rays)
{
    // For a uniform d-dimensional ball each coordinate's variance is 1/(d + 2) of the squared
    // half-width: 1/4 for the discs (sd 0.5), 1/8 for the 6d and 1/6 for the 4d ellipsoid. A
    // uniform interval gives 1/3, and the Gaussian modes take the half-width as sigma.
    const StatCase cases[] = {
        {"uniform rectangle", 1, 1.0 / std::sqrt(3.0), true, false},
        {"gaussian", 2, 1.0, false, false},
        {"uniform ellipse", 4, 0.5, true, false},
        {"6d ellipsoid", 6, 1.0 / std::sqrt(8.0), true, true},
        {"4d ellipsoid", 7, 1.0 / std::sqrt(6.0), true, false},
        {"two ellipses", 8, 0.5, true, false},
        {"6d gaussian", 9, 1.0, false, true},
    };
    // With 10^5 rays a mean's standard error is sd/316, about 0.003 sd, so the 0.02 sd tolerance
    // is about six standard errors.
    const int n = 100000;
    const double max[4] = {2.0, 3.0, 4.0, 5.0};
    const double ver[4] = {0.5, -1.0, 1.0, 2.0};
    for (const StatCase& c : cases) {
        random_state = RandomState{};
        BeamSpec b;
        b.energy = 1000.0;
        b.xa = {c.mode_xa, max[0], max[1], 0, ver[0], ver[1]};
        b.yb = {c.mode_xa, max[2], max[3], 0, ver[2], ver[3]};
        // The energy pair is fixed at (1 + (1 + 2)/100) * 1000 = 1030 MeV/u unless the whole-beam
        // mode draws it. Then centre 1 and half-width 2 per cent give a mean of 1010 and an sd of
        // sd_factor * 20.
        b.et = {0, 2.0, 0.0, 0, 1.0, 0.0};
        std::vector<std::vector<double>> v(5);
        for (int k = 0; k < n; ++k) {
            Ray r = draw(b);
            // R_X + q walks x, a, y, b in the same order as max and ver.
            for (int q = 0; q < 4; ++q) v[q].push_back(r[R_X + q]);
            v[4].push_back(r[R_E]);
        }
        for (int q = 0; q < 4; ++q) {
            Moments m = moments(v[q]);
            const double sd = c.sd_factor * max[q];
            EXPECT_NEAR(m.mean, ver[q], 0.02 * sd) << c.name << " entry " << q + 1;
            EXPECT_NEAR(m.sd, sd, 0.015 * sd) << c.name << " entry " << q + 1;
            if (c.bounded) {
                EXPECT_GT(m.lo, ver[q] - max[q]) << c.name;
                EXPECT_LT(m.hi, ver[q] + max[q]) << c.name;
            }
        }
        if (c.mode_xa == 1) {
            // the rectangle reaches its edges
            for (int q = 0; q < 4; ++q) {
                // A uniform sample of 10^5 values comes within 0.1 per cent of each edge.
                EXPECT_LT(moments(v[q]).lo, ver[q] - 0.999 * max[q]);
                EXPECT_GT(moments(v[q]).hi, ver[q] + 0.999 * max[q]);
            }
        }
        Moments e = moments(v[4]);
        if (c.energy_drawn) {
            // deviation 1 +- 2 percent of 1000 MeV/u
            EXPECT_NEAR(e.mean, 1010.0, 0.1);
            EXPECT_NEAR(e.sd, c.sd_factor * 20.0, 0.015 * c.sd_factor * 20.0);
        } else {
            // Exact equality, because the fixed energy involves no draw.
            EXPECT_DOUBLE_EQ(e.lo, 1030.0) << c.name;
            EXPECT_DOUBLE_EQ(e.hi, 1030.0) << c.name;
        }
        // independent coordinates are uncorrelated
        EXPECT_NEAR(covariance(v[0], v[1]) / (moments(v[0]).sd * moments(v[1]).sd), 0.0, 0.015)
            << c.name;
    }
}

TEST_F(BeamTest, TiltedEllipseIsShearedByTheTangentOfItsAngle)
{
    const double tilts[] = {30.0, -60.0, 0.0};
    for (double tilt : tilts) {
        random_state = RandomState{};
        BeamSpec b;
        // Mode 5 shears x by tan(tilt) * a * max1/max2 with the tilt in degrees. For 30 degrees, t
        // = 0.577, the slope is 0.289 and the mean x is 0.5 + 0.289 * 1.
        b.xa = {5, 2.0, 4.0, tilt, 0.5, 1.0};
        std::vector<double> x, a;
        for (int k = 0; k < 100000; ++k) {
            Ray r = draw(b);
            x.push_back(r[R_X]);
            a.push_back(r[R_A]);
        }
        const double t = std::tan(tilt * std::numbers::pi / 180.0);
        // The least-squares slope of x on a, cov(x, a)/var(a), recovers the shear factor.
        const double slope = covariance(x, a) / (moments(a).sd * moments(a).sd);
        EXPECT_NEAR(slope, t * 2.0 / 4.0, 0.01) << tilt;
        // the shear uses the angle with its centre included
        EXPECT_NEAR(moments(x).mean, 0.5 + t * 1.0 * 2.0 / 4.0, 0.01) << tilt;
        // a itself is an unsheared disc coordinate: sd 4 * 0.5 = 2.
        EXPECT_NEAR(moments(a).sd, 4.0 * 0.5, 0.02) << tilt;
        // the residual x - slope * a is the unsheared ellipse
        std::vector<double> res;
        // Removing the shear leaves x's own disc coordinate, sd 2 * 0.5 = 1.
        for (size_t k = 0; k < x.size(); ++k) res.push_back(x[k] - t * a[k] * 2.0 / 4.0);
        EXPECT_NEAR(moments(res).sd, 2.0 * 0.5, 0.02) << tilt;
    }
}

TEST_F(BeamTest, ShearWithoutSecondHalfWidthGivesNaNNeverInfinity)
{
    const double tilts[] = {0.0, 30.0};
    const double centres[] = {0.0, 1.5};
    for (double tilt : tilts)
        for (double ver2 : centres) {
            BeamSpec b;
            // max2 = 0 leaves the shear without a second half-width.
            b.xa = {5, 1.0, 0.0, tilt, 0.0, ver2};
            for (int k = 0; k < 10; ++k) {
                Ray r = draw(b);
                // Pinned as NaN for both tilts and both centres; a equals its centre because its
                // half-width is 0.
                EXPECT_TRUE(std::isnan(r[R_X])) << tilt << " " << ver2 << " x=" << r[R_X];
                EXPECT_DOUBLE_EQ(r[R_A], ver2);
            }
        }
}

TEST_F(BeamTest, UnknownPairModeWarnsAndDrawsAsRectangle)
{
    BeamSpec b;
    b.xa = {3, 1.0, 2.0, 0, 0, 0};
    ::testing::internal::CaptureStdout();
    Ray r3 = draw(b);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The exact warning text, with no trailing newline.
    EXPECT_EQ(out, " otherwise in sigen \n not implemented up to now, program takes mode 1");

    // Restarting from the default seed makes the mode 1 draw use the same uniforms as the mode 3
    // draw.
    random_state = RandomState{};
    b.xa.mode = 1;
    Ray r1 = draw(b);
    EXPECT_EQ(r3[R_X], r1[R_X]);
    EXPECT_EQ(r3[R_A], r1[R_A]);
}

TEST_F(BeamTest, WholeBeamModesSevenAndEightKeepTheEnergyPairMode)
{
    for (int mode : {7, 8}) {
        BeamSpec b;
        b.energy = 400.0;
        b.xa = {mode, 1, 1, 0, 0, 0};
        b.yb = {mode, 1, 1, 0, 0, 0};
        // Modes 7 and 8 leave the energy pair in its own mode 0: E = (1 + 1/100) * 400 = 404 and T
        // = (1 + 4/100) * 1 = 1.04.
        b.et = {0, 1.0, 4.0, 0, 0.0, 0.0};
        for (int k = 0; k < 5; ++k) {
            Ray r = draw(b);
            EXPECT_DOUBLE_EQ(r[R_E], 404.0);
            EXPECT_DOUBLE_EQ(r[R_T], 1.04);
        }
    }
}

TEST_F(BeamTest, EnergyAbove450GeVPerNucleonIsDrawnAgainWithAllCoordinates)
{
    BeamSpec b;
    // ±1 per cent around 449000 spans 444510 to 453490, so about 39 per cent of tries land above
    // 450000 and are drawn again.
    b.energy = 449000.0;
    b.xa = {1, 1, 1, 0, 0, 0};
    b.yb = {1, 1, 1, 0, 0, 0};
    b.et = {1, 1.0, 1.0, 0, 0, 0};
    ::testing::internal::CaptureStdout();
    const int before = random_state.iseed;
    const int rays = 200;
    for (int k = 0; k < rays; ++k) {
        Ray r = draw(b);
        EXPECT_LE(r[R_E], 450000.0);
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    // the message stands once for each ray drawn again; a ray drawn again
    // more than once adds a line with the count of its discarded draws
    const std::string msg = "The incident energy is larger than 450 GeV/u!!\ncalculate again!!\n";
    int redraws = 0, several = 0;
    size_t p = 0;
    while (p < out.size()) {
        ASSERT_EQ(out.compare(p, msg.size(), msg), 0) << out.substr(p, 80);
        p += msg.size();
        // n stays 1 when no count line follows. %n records how many characters the count line used
        // so p can skip past it.
        int n = 1, used = 0;
        if (std::sscanf(out.c_str() + p, "(%d draws of this ray above 450 GeV/u)\n%n", &n, &used) == 1 && used > 0) {
            EXPECT_GE(n, 2);
            p += static_cast<size_t>(used);
            ++several;
        }
        redraws += n;
    }
    // redraws is the total of discarded tries; several counts rays that were discarded more than
    // once, each adding six draws.
    EXPECT_GT(redraws, 0);
    EXPECT_GT(several, 0);
    // every try draws all six values
    EXPECT_EQ(draws_between(before, random_state.iseed), 6 * (rays + redraws));
}

TEST_F(BeamTest, BeamThatNeverReachesTheEnergyLimitStopsTheRun)
{
    BeamSpec b;
    // The energy pair has zero widths, so every try is 500000 MeV/u, above the limit.
    b.energy = 500000.0;
    const std::string text = stdout_of_stopped_draw(b);
    size_t count = 0;
    for (size_t p = text.find("calculate again!!"); p != std::string::npos;
         p = text.find("calculate again!!", p + 1))
        ++count;
    // Only one ray is drawn, so the message appears once before the run stops.
    EXPECT_EQ(count, 1u);
    EXPECT_NE(text.find("<E> beam (element 1): no energy at or below 450 GeV/u in 100000 draws\n"),
              std::string::npos);
}

// A draw below 0 MeV/u is handled as one above 450 GeV/u: the ray is drawn
// again whole, all six values in the same order. The message of a draw below
// 0 stands once per run (at the first such draw), that of a draw above
// 450 GeV/u once per ray with the count of its discarded draws. The expected
// rays and lines are built from the uniforms of the stream.
TEST_F(BeamTest, EnergyBelowZeroIsDrawnAgainWholeWithOneMessagePerRun)
{
    struct Case {
        const char* what;
        double energy, width;  // uniform energy deviation of +-width per cent
    } const cases[] = {
        {"5 MeV/u +-150 %: a third of the draws below 0", 5.0, 150.0},
        {"300 GeV/u +-200 %: a quarter below 0, a quarter above 450 GeV/u", 300000.0, 200.0},
    };
    const std::string above_msg = "The incident energy is larger than 450 GeV/u!!\ncalculate again!!\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp and beam_reset restart the stream and the once-per-run notice for each case.
        SetUp();
        beam_reset();
        BeamSpec b;
        b.energy = c.energy;
        b.xa = {1, 1, 1, 0, 0, 0};
        b.yb = {1, 1, 1, 0, 0, 0};
        b.et = {1, c.width, 1.0, 0, 0, 0};
        const int rays = 300;

        // expected: tries of six uniforms until the energy is in 0 .. 450 GeV/u
        std::string expected;
        std::vector<double> x_of_ray;
        // The expected output is replayed on a copy s of the seed, leaving random_state untouched.
        int s = random_state.iseed, tries = 0, below = 0;
        bool told = false;
        for (int k = 0; k < rays; ++k) {
            int above = 0;
            for (;;) {
                const std::vector<double> u = uniforms_from(s, 6);
                for (int j = 0; j < 6; ++j) random_(&s);
                ++tries;
                // Example from the first case: u4 = -0.8 gives (1 - 1.2) * 5 = -1 MeV/u, below
                // zero.
                const double e = (1.0 + u[4] * c.width / 100.0) * c.energy;
                if (e > 450000.0) {
                    // The above-limit message stands at the first discard of each ray.
                    if (++above == 1) expected += above_msg;
                } else if (e < 0.0) {
                    ++below;
                    if (!told) {
                        char line[256];
                        std::snprintf(line, sizeof line,
                                      "The incident energy is below 0 MeV/u!!\ncalculate again!! (%g MeV/u drawn "
                                      "by the beam element 1; the ray is drawn again whole, and later draws below "
                                      "0 MeV/u in this run are not told)\n",
                                      e);
                        expected += line;
                        told = true;
                    }
                } else {
                    // The count line appears only after two or more above-limit discards; discards
                    // below zero do not add to it.
                    if (above > 1) expected += "(" + std::to_string(above) + " draws of this ray above 450 GeV/u)\n";
                    // Mode 1 with half-width 1 and centre 0 makes x equal to u[0] of the accepted
                    // try.
                    x_of_ray.push_back(u[0]);
                    break;
                }
            }
        }
        // Ensures enough below-zero draws to exercise that path.
        ASSERT_GT(below, 10);

        const int before = random_state.iseed;
        ::testing::internal::CaptureStdout();
        for (int k = 0; k < rays; ++k) {
            Ray r = draw(b);
            EXPECT_GE(r[R_E], 0.0);
            EXPECT_LE(r[R_E], 450000.0);
            EXPECT_DOUBLE_EQ(r[R_X], x_of_ray[k]);  // the accepted try's own x
        }
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), expected);
        EXPECT_EQ(draws_between(before, random_state.iseed), 6 * tries);
    }
}

// After the set-up of a new run (beam_reset) the first draw below 0 is told
// again.
TEST_F(BeamTest, DrawBelowZeroIsToldOncePerRun)
{
    BeamSpec b;
    b.energy = 5.0;
    // 5 MeV/u ±150 per cent reaches at most 12.5 MeV/u, so every "calculate again" comes from a
    // draw below zero.
    b.et = {1, 150.0, 0, 0, 0, 0};
    for (int run = 0; run < 2; ++run) {
        beam_reset();
        ::testing::internal::CaptureStdout();
        for (int k = 0; k < 100; ++k) draw(b);
        const std::string out = ::testing::internal::GetCapturedStdout();
        // rfind with position 0 checks that the output starts with the notice.
        EXPECT_EQ(out.rfind("The incident energy is below 0 MeV/u!!\ncalculate again!! (", 0), 0u) << out;
        // The first and last occurrences coincide, so the notice appears once per run.
        EXPECT_EQ(out.find("calculate again"), out.rfind("calculate again")) << out;
    }
}

// A beam that the set-up lets through (a sheared energy pair is left to the
// draws) and that never draws an energy of 0 or more stops the run after the
// same bound of draws as above 450 GeV/u.
TEST_F(BeamTest, BeamThatNeverDrawsZeroOrMoreStopsTheRun)
{
    BeamSpec b;
    b.energy = 500.0;
    // The energy centre is -200 per cent. x lies within ±1 and is sheared by tan 30 ≈ 0.577 times
    // a within ±1, so the deviation stays between about -201.6 and -198.4 per cent, giving E ≈
    // -500 MeV/u on every try.
    b.et = {5, 1.0, 1.0, 30, -200.0, 0};
    beam_reset();
    const std::string text = stdout_of_stopped_draw(b);
    // Only one ray is drawn, so the notice stands once.
    EXPECT_EQ(text.find("calculate again!!"), text.rfind("calculate again!!")) << text;
    EXPECT_NE(text.find("The incident energy is below 0 MeV/u!!\n"), std::string::npos) << text;
    EXPECT_NE(text.find("<E> beam (element 1): no energy at or above 0 MeV/u in 100000 draws\n"),
              std::string::npos)
        << text;
}

// The lowest energy a beam can draw decides whether it can ever come out at
// or below 450 GeV/u; a mode that leaves the energy unbounded below never
// decides it.
TEST(BeamLowestEnergy, BoundedModesGiveTheirLowestEnergy)
{
    struct Case {
        const char* what;
        Pair xa, et;
        double energy, lowest;
    };
    // -HUGE_VAL is -infinity, which compares equal to itself, so EXPECT_EQ works.
    const double unbounded = -HUGE_VAL;
    // For bounded modes the lowest energy is (1 + (ver1 - |max1|)/100) * energy, e.g. uniform (1 -
    // 1/100) * 500000 = 495000. Fixed mode and zero-width Gaussians give centre plus signed
    // half-width: (1 + 3/100) * 500000 = 515000. With xa in mode 6 or 7 the energy pair's max1
    // still sets the spread: 1 - 4/100 gives 480000.
    const Case cases[] = {
        {"fixed energy: centre + half-width", {0, 0, 0, 0, 0, 0}, {0, 2.0, 0, 0, 1.0, 0}, 500000.0, 515000.0},
        {"uniform: centre - half-width", {0, 0, 0, 0, 0, 0}, {1, 2.0, 0, 0, 1.0, 0}, 500000.0, 495000.0},
        {"negative half-width counts by size", {0, 0, 0, 0, 0, 0}, {1, -2.0, 0, 0, 0, 0}, 500000.0, 490000.0},
        {"ellipse", {0, 0, 0, 0, 0, 0}, {4, 10.0, 1.0, 0, 0, 0}, 500000.0, 450000.0},
        {"gaussian", {0, 0, 0, 0, 0, 0}, {2, 1.0, 0, 0, 0, 0}, 500000.0, unbounded},
        {"gaussian of width 0", {0, 0, 0, 0, 0, 0}, {2, 0.0, 0, 0, 3.0, 0}, 500000.0, 515000.0},
        {"sheared ellipse", {0, 0, 0, 0, 0, 0}, {5, 1.0, 1.0, 30, 0, 0}, 500000.0, unbounded},
        {"six-dimensional ellipsoid", {6, 0, 0, 0, 0, 0}, {0, 4.0, 0, 0, 0, 0}, 500000.0, 480000.0},
        {"six normal draws", {9, 0, 0, 0, 0, 0}, {0, 4.0, 0, 0, 0, 0}, 500000.0, unbounded},
        {"four-dimensional ellipsoid uses the energy pair", {7, 0, 0, 0, 0, 0}, {1, 4.0, 0, 0, 0, 0}, 500000.0,
         480000.0},
    };
    for (const Case& c : cases) {
        BeamSpec b;
        b.energy = c.energy;
        b.xa = c.xa;
        b.et = c.et;
        const ElementRecord r = beam_record(b);
        if (c.lowest == unbounded)
            EXPECT_EQ(beam_lowest_energy(r), unbounded) << c.what;
        else
            EXPECT_NEAR(beam_lowest_energy(r), c.lowest, 1e-6) << c.what;
    }
}

// The highest energy a beam can draw decides whether it can ever come out at
// 0 MeV/u or more; a mode that leaves the energy unbounded above (or leaves it
// to the draws, the sheared ellipse) never decides it.
TEST(BeamHighestEnergy, BoundedModesGiveTheirHighestEnergy)
{
    struct Case {
        const char* what;
        Pair xa, et;
        double highest;
    };
    const double unbounded = HUGE_VAL;
    // With energy 500 and centre -150 per cent: uniform (1 + (-150 + 2)/100) * 500 = -240; fixed
    // with half-width -2 gives (1 - 152/100) * 500 = -260; width 10 gives -200; zero widths give
    // -250; centre 0 with width 150 gives 1250.
    const Case cases[] = {
        {"fixed energy: centre + half-width", {0, 0, 0, 0, 0, 0}, {0, -2.0, 0, 0, -150.0, 0}, -260.0},
        {"uniform: centre + half-width", {0, 0, 0, 0, 0, 0}, {1, 2.0, 0, 0, -150.0, 0}, -240.0},
        {"negative half-width counts by size", {0, 0, 0, 0, 0, 0}, {1, -2.0, 0, 0, -150.0, 0}, -240.0},
        {"ellipse", {0, 0, 0, 0, 0, 0}, {4, 10.0, 1.0, 0, -150.0, 0}, -200.0},
        {"unknown pair mode draws as the rectangle", {0, 0, 0, 0, 0, 0}, {3, 10.0, 1.0, 0, -150.0, 0}, -200.0},
        {"gaussian", {0, 0, 0, 0, 0, 0}, {2, 1.0, 0, 0, -150.0, 0}, unbounded},
        {"gaussian of width 0", {0, 0, 0, 0, 0, 0}, {2, 0.0, 0, 0, -150.0, 0}, -250.0},
        {"sheared ellipse", {0, 0, 0, 0, 0, 0}, {5, 1.0, 1.0, 30, -150.0, 0}, unbounded},
        {"six-dimensional ellipsoid", {6, 0, 0, 0, 0, 0}, {0, 4.0, 0, 0, -150.0, 0}, -230.0},
        {"six normal draws", {9, 0, 0, 0, 0, 0}, {0, 4.0, 0, 0, -150.0, 0}, unbounded},
        {"six normal draws of width 0", {9, 0, 0, 0, 0, 0}, {0, 0.0, 0, 0, -150.0, 0}, -250.0},
        {"disc pairs use the energy pair", {8, 0, 0, 0, 0, 0}, {1, 4.0, 0, 0, -150.0, 0}, -230.0},
        {"a spread around a positive centre", {0, 0, 0, 0, 0, 0}, {1, 150.0, 0, 0, 0, 0}, 1250.0},
    };
    for (const Case& c : cases) {
        BeamSpec b;
        b.energy = 500.0;
        b.xa = c.xa;
        b.et = c.et;
        const ElementRecord r = beam_record(b);
        // HUGE_VAL is +infinity, compared exactly.
        if (c.highest == unbounded)
            EXPECT_EQ(beam_highest_energy(r), unbounded) << c.what;
        else
            EXPECT_NEAR(beam_highest_energy(r), c.highest, 1e-9) << c.what;
    }
}

}  // namespace
