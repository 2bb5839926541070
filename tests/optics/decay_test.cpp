#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "optics/decay.h"
#include "core/elements.h"
#include "core/random.h"
#include "core/ray.h"
#include "core/state.h"

namespace {

constexpr double u_mev = 931.4940954;
constexpr double c_cm = 29979245800.0;
constexpr double pi = 3.141592653589793;

// Speed in cm/s of an ion of E MeV/u, from gamma.
double speed(double e)
{
    const double gamma = 1.0 + e / u_mev;
    return c_cm * std::sqrt(1.0 - 1.0 / (gamma * gamma));
}

// Rest-frame momentum (MeV/c) of a two-body decay M -> m1 + m2.
double two_body_p(double big_m, double m1, double m2)
{
    return std::sqrt((big_m * big_m - (m1 - m2) * (m1 - m2)) * (big_m * big_m - (m1 + m2) * (m1 + m2))) / (2 * big_m);
}

class Decay : public ::testing::Test {
protected:
    ElementData d;
    std::string out;

    void SetUp() override
    {
        opt = DeckOptions{};
        random_state = RandomState{};
        random_initialize(4711);
        d.assign(2, ElementRecord{});
        // a 100 cm drift in which 132Sn (parent mass 131.9 u) decays
        ElementRecord& s = d[1];
        s[1] = 100.0;
        s[2] = 131.9;
        s[3] = 50;
        s[4] = 1;
        s[6] = 5.0;
        s[7] = -1.0;  // decays inside the element for sure
        s[8] = 127.9;
    }

    static Ray ion(double e = 300.0)
    {
        Ray t;
        t.fill(0.0);
        t[R_E] = e;
        t[R_T] = 1.0;
        t[R_MASS] = 131.9;
        t[R_Z] = 50;
        t[R_EL] = 2;
        t[R_W] = 1.0;
        t[R_TOF] = 2.0;
        return t;
    }

    // Runs the element; returns the number of random draws it took.
    int run_decay(Ray& t, int iflag = 1)
    {
        int before = random_state.iseed;
        testing::internal::CaptureStdout();
        sidecay(1, d, t, iflag);
        std::fflush(stdout);
        out = testing::internal::GetCapturedStdout();
        int s = before;
        for (int n = 0; n <= 10; ++n) {
            if (s == random_state.iseed) return n;
            random_(&s);
        }
        return -1;
    }
};

}  // namespace

TEST_F(Decay, OtherIonsOnlyDriftAndDrawNothing)
{
    const struct {
        const char* name;
        int iflag;
        double z, mass, e;
    } cases[] = {
        {"switch off", 0, 50, 131.9, 300.0},
        {"other charge", 1, 49, 131.9, 300.0},
        {"mass 0.5 u off", 1, 50, 132.4, 300.0},
        {"mass just inside", 1, 50, 131.41, 300.0},
        {"at rest", 1, 50, 131.9, 0.0},
    };
    for (const auto& c : cases) {
        Ray t = ion(c.e);
        t[R_Z] = c.z;
        t[R_MASS] = c.mass;
        t[R_X] = 0.5;
        t[R_A] = 3.0;
        t[R_Y] = -0.25;
        t[R_B] = -2.0;
        const bool decays = std::string(c.name) == "mass just inside";
        const int draws = run_decay(t, c.iflag);
        if (decays) {
            EXPECT_EQ(draws, 3) << c.name;
            EXPECT_EQ(t[R_Z], 48) << c.name;
            continue;
        }
        EXPECT_EQ(draws, 0) << c.name;
        EXPECT_EQ(t[R_Z], c.z) << c.name;
        EXPECT_EQ(t[R_MASS], c.mass) << c.name;
        EXPECT_EQ(t[R_E], c.e) << c.name;
        EXPECT_DOUBLE_EQ(t[R_X], 0.5 + 3.0 * 100.0 / 1000.0) << c.name;
        EXPECT_DOUBLE_EQ(t[R_Y], -0.25 - 2.0 * 100.0 / 1000.0) << c.name;
        EXPECT_EQ(t[R_A], 3.0);
        EXPECT_EQ(t[R_B], -2.0);
        const double path = 100.0 * std::sqrt(1.0 + 9e-6 + 4e-6);
        const double dt = c.e > 0.0 ? path / speed(c.e) * 1e6 : 0.0;
        EXPECT_NEAR(t[R_T], 1.0 + dt, 1e-12) << c.name;
        EXPECT_NEAR(t[R_TOF], 2.0 + dt, 1e-12) << c.name;
    }
}

TEST_F(Decay, EveryModeChangesTheNuclideWithItsDraws)
{
    const struct {
        int mode;
        double q;
        int draws;
        int dz, del;
        double emitted;  // MeV
    } cases[] = {
        {1, 5.0, 3, -2, 0, 3728.4010607303258},
        {2, 3.0, 4, +1, 0, -1},
        {3, 1.0, 3, -1, -1, 0.0},
        {4, 3.0, 4, -1, 0, -1},
        {5, 1.0, 3, -1, 0, 938.783036696505},
        {6, 1.0, 3, 0, 0, 939.5654134631923},
    };
    for (const auto& c : cases) {
        d[1][4] = c.mode;
        d[1][6] = c.q;
        Ray t = ion();
        const double e0 = t[R_E];
        ASSERT_EQ(run_decay(t), c.draws) << "mode " << c.mode;
        EXPECT_EQ(t[R_Z], 50 + c.dz) << "mode " << c.mode;
        EXPECT_EQ(t[R_EL], 2 + c.del) << "mode " << c.mode;
        EXPECT_EQ(t[R_MASS], 127.9) << "mode " << c.mode;
        EXPECT_NE(t[R_E], e0) << "mode " << c.mode;
        for (int k = 0; k <= 14; ++k) EXPECT_TRUE(std::isfinite(t[k])) << "mode " << c.mode << " entry " << k;
        // a kick in some transverse direction
        EXPECT_GT(std::hypot(t[R_A], t[R_B]), 0.0) << "mode " << c.mode;

        if (c.emitted < 0.0) continue;
        // Two-body kinematics: the daughter's energy lies between the boosts
        // of its rest-frame energy backward and forward, its angle within the
        // largest kick the boost allows.
        const double m1 = 127.9 * u_mev;
        const double p = two_body_p(m1 + c.emitted + c.q, m1, c.emitted);
        const double gamma = 1.0 + e0 / u_mev;
        const double beta = std::sqrt(1.0 - 1.0 / (gamma * gamma));
        const double e3c = std::sqrt(p * p + m1 * m1);
        const double lo = (gamma * (e3c - beta * p) - m1) / 127.9;
        const double hi = (gamma * (e3c + beta * p) - m1) / 127.9;
        EXPECT_GE(t[R_E], lo - 1e-9) << "mode " << c.mode;
        EXPECT_LE(t[R_E], hi + 1e-9) << "mode " << c.mode;
        const double max_angle = 1000.0 * p / (gamma * (beta * e3c - p));
        EXPECT_LE(std::hypot(t[R_A], t[R_B]), max_angle * (1 + 1e-9)) << "mode " << c.mode;
    }
}

// An ion that keeps more electrons than its daughter has protons: the
// excess leaves the atom (no bound ion holds more electrons than protons),
// with the draws of every decay.
TEST_F(Decay, DaughterOfFewerProtonsKeepsAtMostOneElectronPerProton)
{
    const struct {
        int mode;
        double q;
        int draws;
        double electrons, z, kept;
    } cases[] = {
        {1, 5.0, 3, 49, 48, 48},  // alpha decay of a singly charged ion
        {1, 5.0, 3, 50, 48, 48},  // of a neutral atom
        {1, 5.0, 3, 47, 48, 47},  // a charged daughter keeps its electrons
        {4, 3.0, 4, 50, 49, 49},
        {5, 1.0, 3, 50, 49, 49},
        {2, 3.0, 4, 49, 51, 49},
        {3, 1.0, 3, 50, 49, 49},
    };
    for (const auto& c : cases) {
        d[1][4] = c.mode;
        d[1][6] = c.q;
        Ray t = ion();
        t[R_EL] = c.electrons;
        ASSERT_EQ(run_decay(t), c.draws) << "mode " << c.mode;
        EXPECT_EQ(t[R_Z], c.z) << "mode " << c.mode;
        EXPECT_EQ(t[R_EL], c.kept) << "mode " << c.mode << ", " << c.electrons << " electrons";
    }
}

TEST_F(Decay, DaughterFliesTheRestOfTheElementWithItsOwnSpeed)
{
    d[1][4] = 6;
    d[1][6] = 2.0;
    d[1][8] = 130.9;
    Ray t = ion(200.0);
    int seed = random_state.iseed;
    const double r = random_(&seed);  // the decay point's draw
    ASSERT_EQ(run_decay(t), 3);
    const double w = 100.0 * r;
    const double a = t[R_A], b = t[R_B];
    const double rest = std::sqrt(1.0 + (a / 1000) * (a / 1000) + (b / 1000) * (b / 1000)) * (100.0 - w);
    const double dt = w / speed(200.0) * 1e6 + rest / speed(t[R_E]) * 1e6;
    EXPECT_NEAR(t[R_T], 1.0 + dt, 1e-9);
    EXPECT_NEAR(t[R_TOF], 2.0 + dt, 1e-9);
    EXPECT_NEAR(t[R_X], a * (100.0 - w) / 1000.0, 1e-12);
    EXPECT_NEAR(t[R_Y], b * (100.0 - w) / 1000.0, 1e-12);
    // neutron emission keeps the charge state
    EXPECT_EQ(t[R_Z], 50);
    EXPECT_EQ(t[R_EL], 2);
    EXPECT_EQ(t[R_MASS], 130.9);
}

TEST_F(Decay, DecayLengthFollowsTheLifetimeInTheLaboratory)
{
    // mean flight gamma * v / lambda = 50 cm: 1 - exp(-2) of the ions decay
    // within 100 cm
    const double e = 300.0;
    const double gamma = 1.0 + e / u_mev;
    d[1][7] = gamma * speed(e) / 50.0;
    const int n = 4000;
    int decayed = 0;
    for (int k = 0; k < n; ++k) {
        Ray t = ion(e);
        const int draws = run_decay(t);
        if (t[R_Z] == 48) {
            ++decayed;
            ASSERT_EQ(draws, 3);
        } else {
            ASSERT_EQ(draws, 1) << "an ion that flies through draws once";
            ASSERT_NEAR(t[R_T], 1.0 + 100.0 / speed(e) * 1e6, 1e-9);
        }
    }
    const double p = 1.0 - std::exp(-2.0);
    EXPECT_NEAR(static_cast<double>(decayed) / n, p, 4.0 * std::sqrt(p * (1 - p) / n));
}

TEST_F(Decay, ElectronCaptureNeedsAnElectron)
{
    d[1][4] = 3;
    d[1][6] = 1.0;
    Ray t = ion();
    t[R_EL] = 0;
    opt.b_check = 1;
    EXPECT_EQ(run_decay(t), 0);
    EXPECT_NE(out.find("sidecay: warning: no electrons for electron capture "), std::string::npos) << out;
    EXPECT_EQ(t[R_Z], 50);
    EXPECT_NEAR(t[R_T], 1.0 + 100.0 / speed(300.0) * 1e6, 1e-9);

    t = ion();
    t[R_EL] = 1;
    EXPECT_EQ(run_decay(t), 3);
    EXPECT_EQ(t[R_Z], 49);
    EXPECT_EQ(t[R_EL], 0);
    EXPECT_EQ(t[R_Z] - t[R_EL], 49) << "charge state kept";
}

TEST_F(Decay, DipoleTransport)
{
    const double rho = 250.0;
    const double len = pi * rho / 2.0;
    // reference ion on axis stays on axis
    Ray t = ion();
    t[R_Z] = 50;
    t[R_EL] = 0;
    double x = 0, a = 0, y = 0.5, b = 2.0;
    sidecay_calc_matrix(x, a, y, b, t, 1, len, 0.5, 131.9, 50.0, 300.0, rho, 0.0);
    EXPECT_NEAR(t[R_X], 0.0, 1e-12);
    EXPECT_NEAR(t[R_A], 0.0, 1e-12);
    EXPECT_NEAR(t[R_Y], 0.5 + 2.0 * len / 1000.0, 1e-12);
    EXPECT_EQ(t[R_B], 2.0);
    EXPECT_EQ(t[R_T], 1.5);
    EXPECT_EQ(t[R_TOF], 2.5);
    EXPECT_EQ(x, t[R_X]);
    EXPECT_EQ(y, t[R_Y]);

    // 1 percent more rigidity: x = rho / 100 and a = 10 mrad after a quarter circle
    x = a = y = b = 0.0;
    sidecay_calc_matrix(x, a, y, b, t, 1, len, 0.0, 131.9, 50.0 * 1.01, 300.0, rho, 0.0);
    EXPECT_NEAR(t[R_X], rho / 100.0, 1e-9);
    EXPECT_NEAR(t[R_A], 10.0, 1e-9);

    // a displaced ray on a half circle comes back mirrored
    x = 1.0;
    a = y = b = 0.0;
    sidecay_calc_matrix(x, a, y, b, t, 1, pi * rho, 0.0, 131.9, 50.0, 300.0, rho, 0.0);
    EXPECT_NEAR(t[R_X], -1.0, 1e-12);
    EXPECT_NEAR(t[R_A], 0.0, 1e-9);

    // shape 2: nothing moves but the clock
    x = 1.0, a = 2.0, y = 3.0, b = 4.0;
    sidecay_calc_matrix(x, a, y, b, t, 2, len, 1.0, 131.9, 50.0, 300.0, rho, 0.0);
    EXPECT_EQ(t[R_X], 1.0);
    EXPECT_EQ(t[R_A], 2.0);
    EXPECT_EQ(t[R_Y], 3.0);
    EXPECT_EQ(t[R_B], 4.0);
    EXPECT_EQ(t[R_T], 2.5);
}

TEST_F(Decay, DipoleWithoutRadiusKeepsTheRayAndAddsTime)
{
    d[1][10] = 1;
    d[1][11] = 131.9;
    d[1][12] = 50;
    d[1][13] = 300.0;
    d[1][14] = 0.0;
    Ray t = ion();
    t[R_X] = 0.25;
    t[R_A] = 1.0;
    EXPECT_EQ(run_decay(t, 0), 0);
    EXPECT_EQ(out, "sidecay: error: rho(param1) of dipole magnet is too small\n");
    EXPECT_EQ(t[R_X], 0.25);
    EXPECT_EQ(t[R_A], 1.0);
    EXPECT_GT(t[R_T], 1.0);
}

TEST_F(Decay, DecayInsideADipole)
{
    d[1][10] = 1;
    d[1][11] = 131.9;
    d[1][12] = 48;  // reference charge state 48+
    d[1][13] = 300.0;
    d[1][14] = 300.0;
    d[1][1] = 100.0;
    // the parent 50+ (2 electrons) is the reference ion and stays on axis
    Ray t = ion();
    EXPECT_EQ(run_decay(t, 0), 0);
    EXPECT_NEAR(t[R_X], 0.0, 1e-12);
    EXPECT_NEAR(t[R_A], 0.0, 1e-12);
    // the daughter leaves the axis in the magnet
    t = ion();
    EXPECT_EQ(run_decay(t, 1), 3);
    EXPECT_NE(t[R_X], 0.0);
    EXPECT_TRUE(std::isfinite(t[R_X]));
}

// A neutral atom has no rigidity: in a dipole its coordinates become
// non-finite (the walk then loses it), after the draws any ion of the nuclide
// takes, so the rays after it keep their random numbers. In a drift it flies
// on like an ion.
TEST_F(Decay, NeutralAtomIsNotCarriedThroughADipole)
{
    struct Case {
        int shape;
        int iflag;
        int draws;
        bool finite;
    } const cases[] = {
        {1, 0, 0, false},   // transport only
        {1, 1, 3, false},   // decays inside the dipole (alpha: point, cos, phi)
        {0, 1, 3, true},    // a drift carries it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "shape " << c.shape << " iflag " << c.iflag);
        d[1][10] = c.shape;
        d[1][11] = 131.9;
        d[1][12] = 48;
        d[1][13] = 300.0;
        d[1][14] = 300.0;
        random_initialize(4711);
        Ray charged = ion();
        const int charged_draws = run_decay(charged, c.iflag);
        random_initialize(4711);
        Ray t = ion();
        t[R_EL] = 50;   // as many electrons as protons
        EXPECT_EQ(run_decay(t, c.iflag), c.draws);
        EXPECT_EQ(charged_draws, c.draws);
        EXPECT_EQ(std::isfinite(t[R_X]) && std::isfinite(t[R_A]), c.finite) << t[R_X] << " " << t[R_A];
        EXPECT_TRUE(std::isfinite(charged[R_X]));
    }
}
