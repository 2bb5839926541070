// Wedge element: planar wedge and curved degrader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "support/draws.h"
#include "matter/energy_loss.h"
#include "matter/matter_fixture.h"
#include "matter/wedge.h"
#include "matter/survival.h"
#include "reactions/yield_cache.h"

namespace {

using testing::ExitedWithCode;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

struct PrimGuard {
    int keep = run.i_primmode;
    ~PrimGuard() { run.i_primmode = keep; }
};

void install_carbon()
{
    mt::install_all(6, [](int z) { return mt::linear_record(z, 2.0f * z, mt::carbon, 20.0); }, 10);
}

// Carbon wedge, density 2000 mg/cm3, no straggling unless asked.
ElementData wedge(int mode, double t0, double t1, double t2, double klwi = 0.0, double enstr = 0.0)
{
    return mt::carbon_wedge({.mode = mode, .t0 = t0, .t1 = t1, .t2 = t2, .klwi = klwi, .enstr = enstr});
}

Ray carbon_ion(double x, double a, double b = 0.0)
{
    return mt::ray({.x = x, .a = a, .y = 0.3, .b = b, .el = 1.0});
}

double mean_loss(double thick) { return mt::energy_after(12.0, 6, 300.0, 12.0, 6, thick); }

TEST(Wedge, FlatWedgeIsASlab)
{
    mt::StateGuard guard;
    install_carbon();
    const double t0 = 1000.0;
    for (double a : {0.0, 100.0}) {
        Ray t = carbon_ion(0.5, a, -20.0);
        const RandomState s0 = random_state;
        int err = -1;
        siwedge(1, wedge(5, t0, 0.0, 0.0), t, err);
        EXPECT_EQ(err, 0);
        EXPECT_TRUE(draws::replays(s0, random_state, "NNN"));
        const double p = std::sqrt(1.0 + (a / 1000.0) * (a / 1000.0) + 0.02 * 0.02);
        const double e = mean_loss(t0 * p);
        EXPECT_DOUBLE_EQ(t[R_E], e);
        // unchanged slopes: back on the central plane where it arrived
        EXPECT_NEAR(t[R_X], 0.5, 1e-15);
        EXPECT_NEAR(t[R_Y], 0.3, 1e-15);
        EXPECT_DOUBLE_EQ(t[R_W], ueberl(12.0, 6, 12, 6, t0 * p, 300.0, e));
        EXPECT_DOUBLE_EQ(t[R_DE], (300.0 - e) * 12.0);
        EXPECT_EQ(t[R_EL], 1.0);
        // the flight time counts the central thickness
        const double b0 = std::sqrt(300.0 * (300.0 + 1862.9881908)) / (300.0 + 931.4940954);
        const double b1 = std::sqrt(e * (e + 1862.9881908)) / (e + 931.4940954);
        const double vz = 29979245800.0 * (b1 + b0) / 2.0 / p;
        EXPECT_NEAR(t[R_T], t0 / 2000.0 / vz * 1e6, 1e-15);
        EXPECT_DOUBLE_EQ(t[R_TOF], t[R_T]);
    }
}

TEST(Wedge, ThicknessFollowsTheLawAtTheEntrance)
{
    mt::StateGuard guard;
    install_carbon();
    // a ray parallel to the axis needs no root: T(x) with x the entrance x
    Ray t = carbon_ion(2.0, 0.0);
    int err = -1;
    siwedge(1, wedge(5, 1000.0, 100.0, 10.0), t, err);
    EXPECT_EQ(err, 0);
    EXPECT_DOUBLE_EQ(t[R_E], mean_loss(1000.0 + 100.0 * 2.0 + 10.0 * 4.0));
}

TEST(Wedge, ExitSearch)
{
    // slab: T0 times the obliquity
    WedgeExit ex = wedge_exit(0.0, 100.0, 0.0, 500.0, 0.0, 0.0, 1000.0);
    EXPECT_DOUBLE_EQ(ex.path, 500.0 * std::sqrt(1.01));
    // linear law: the exit face crossed by the ray x = x_in + a z
    ex = wedge_exit(1.0, 100.0, 0.0, 500.0, 200.0, 0.0, 1000.0);
    const double c = 1000.0 * 1000.0 / 100.0;
    const double xf = (1.0 * c + 500.0) / (c - 200.0);
    EXPECT_DOUBLE_EQ(ex.thickness, 200.0 * xf + 500.0);
    // quadratic law: of the two roots the one nearer the entrance point
    ex = wedge_exit(0.2, 100.0, 0.0, 500.0, 200.0, 50.0, 1000.0);
    const double bq = 200.0 - c, v = 0.2 * c + 500.0;
    const double r = bq * bq - 4.0 * 50.0 * v;
    const double x1 = (std::sqrt(r) - bq) / 100.0, x2 = (-bq - std::sqrt(r)) / 100.0;
    const double near = std::fabs(x1 - 0.2) > std::fabs(x2 - 0.2) ? x2 : x1;
    EXPECT_NEAR(ex.thickness, 500.0 + 200.0 * near + 50.0 * near * near, 1e-9);
    EXPECT_TRUE(ex.found);
    // a tie goes to x1: roots +-1 about the entrance point 0
    ex = wedge_exit(0.0, 1000.0, 0.0, -1.0, 1.0, 1.0, 1.0);
    EXPECT_DOUBLE_EQ(ex.thickness, 1.0);  // T(+1); T(-1) would be -1
    // no real root
    ex = wedge_exit(0.0, 1000.0, 0.0, 100.0, 0.0, 5000.0, 1000.0);
    EXPECT_FALSE(ex.found);
    EXPECT_DOUBLE_EQ(ex.radicand, 1e6 - 4.0 * 5000.0 * 100.0);
}

// The exit point is the textbook root of the exit face's quadratic, digit for
// digit. Where its numerator is lost in rounding, a law almost linear or a
// ray almost parallel to the axis, the textbook root is 0 or a few units in
// the last place over 2 T2, far from the exit (here by more than 10 % of the
// thickness); the root from the product of the two roots is taken there,
// which tends to the linear law's exit point.
TEST(Wedge, ExitIsTheTextbookRootUnlessItsNumeratorIsLost)
{
    struct Case {
        const char* name;
        double x_in, a, t1, t2;
        bool lost;
    };
    const double t0 = 500.0, rho = 1000.0;
    const Case cases[] = {
        {"quadratic", 0.2, 100.0, 200.0, 50.0, false},
        {"quadratic, root on the other side", -0.7, -40.0, -150.0, 30.0, false},
        {"almost linear", 1.0, 1.0, 200.0, 1e-12, true},
        {"almost parallel", 2.0, 1e-12, 200.0, 50.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WedgeExit ex = wedge_exit(c.x_in, c.a, 0.0, t0, c.t1, c.t2, rho);
        ASSERT_TRUE(ex.found);
        const double cc = 1000.0 * rho / c.a, bq = c.t1 - cc, v = c.x_in * cc + t0;
        const double r = bq * bq - 4.0 * c.t2 * v;
        const double x1 = (std::sqrt(r) - bq) / (2.0 * c.t2), x2 = (-bq - std::sqrt(r)) / (2.0 * c.t2);
        const double near = std::fabs(x1 - c.x_in) > std::fabs(x2 - c.x_in) ? x2 : x1;
        auto law = [&](double x) { return t0 + c.t1 * x + c.t2 * x * x; };
        if (!c.lost) {
            EXPECT_EQ(ex.thickness, law(near));
        } else {
            // the exit point of the linear law, from which these roots
            // differ by far less than 1e-9
            const double linear = v / (cc - c.t1);
            EXPECT_NEAR(ex.thickness, law(linear), 1e-9 * law(linear));
            EXPECT_GT(std::fabs(law(near) - law(linear)), 0.1 * law(linear)) << law(near);
        }
    }
}

TEST(Wedge, NoExitLosesTheRayUnchanged)
{
    mt::StateGuard guard;
    install_carbon();
    ElementData d = wedge(5, 100.0, 0.0, 5000.0);
    d[1][3] = 1000.0;
    Ray t = carbon_ion(0.05, 1000.0);  // entrance x 0
    const Ray in = t;
    const RandomState s0 = random_state;
    int err = -1;
    CaptureStdout();
    siwedge(1, d, t, err);
    char msg[80];
    snprintf(msg, sizeof msg, "  siwedge: keine reelle loesung. d_radikant =%20.6le", -1e6);
    EXPECT_EQ(GetCapturedStdout(), msg);  // no line end on the first search
    EXPECT_EQ(err, 1);
    EXPECT_EQ(t, in);
    EXPECT_TRUE(draws::same(random_state, s0));
}

TEST(Wedge, IonThatStopsIsLostUnchanged)
{
    mt::StateGuard guard;
    install_carbon();
    Ray t = carbon_ion(0.0, 0.0);
    const Ray in = t;
    int err = -1;
    siwedge(1, wedge(5, 1e5, 0.0, 0.0, 1.0, 1.0), t, err);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(t, in);
}

TEST(Wedge, VariationDraws)
{
    mt::StateGuard guard;
    install_carbon();
    ElementData d = wedge(5, 1000.0, 0.0, 0.0, 1.0, 1.0);
    d[1][13] = 1;
    d[1][14] = d[1][15] = d[1][16] = 0.1;
    Ray t = carbon_ion(0.0, 0.0);
    RandomState s0 = random_state;
    int err = -1;
    siwedge(1, d, t, err);
    EXPECT_TRUE(draws::replays(s0, random_state, "UUUNNN"));
    // T0 varies within 0.95 .. 1.05 of its value
    const double lo = mean_loss(1050.0 + 1e-6), hi = mean_loss(950.0 - 1e-6);
    EXPECT_GT(t[R_E], lo - 1.0);  // energy straggling on: loose
    EXPECT_LT(t[R_E], hi + 1.0);

    // normal variation with zero spreads: three draws, nothing changed
    d[1][13] = 2;
    d[1][14] = d[1][15] = d[1][16] = 0.0;
    s0 = random_state;
    Ray t2 = carbon_ion(0.0, 0.0);
    siwedge(1, d, t2, err);
    EXPECT_TRUE(draws::replays(s0, random_state, "NNNNNN"));
    random_state = draws::after(s0, "NNN");
    d[1][13] = 0;
    Ray t3 = carbon_ion(0.0, 0.0);
    siwedge(1, d, t3, err);
    EXPECT_EQ(t2, t3);
}

TEST(Wedge, PrimaryModeOneTestsPlanarWedgesForReactions)
{
    mt::StateGuard guard;
    PrimGuard prim;
    install_carbon();
    yield_cache_reset();
    run.i_primmode = 1;
    random_state = RandomState{};
    random_initialize(4895785);
    // a thin wedge: the reaction test draws once, the ray passes as usual
    Ray t = carbon_ion(0.0, 0.0);
    RandomState s0 = random_state;
    int err = -1;
    siwedge(1, wedge(5, 1.0, 0.0, 0.0, 1.0, 1.0), t, err);
    EXPECT_EQ(err, 0);
    EXPECT_TRUE(draws::replays(s0, random_state, "UNNN"));
    EXPECT_EQ(yield_cache.cross_section_pos, 1);
    EXPECT_EQ(t[R_MASS], 12.0);
    // curved degraders never react
    t = carbon_ion(0.0, 0.0);
    s0 = random_state;
    CaptureStdout();
    siwedge(1, wedge(11, 0.5, 0.0, 0.0), t, err);
    GetCapturedStdout();
    EXPECT_EQ(err, 0);
    EXPECT_TRUE(draws::replays(s0, random_state, "NNN"));
    EXPECT_EQ(yield_cache.cross_section_pos, 1);
    yield_cache_reset();
}

TEST(WedgeDeathTest, UnknownVariationModeStops)
{
    mt::StateGuard guard;
    install_carbon();
    ElementData d = wedge(5, 1000.0, 0.0, 0.0);
    d[1][13] = 3;
    EXPECT_EXIT(
        {
            mt::stdout_to_stderr();
            Ray t = carbon_ion(0.0, 0.0);
            int err = 0;
            siwedge(1, d, t, err);
        },
        ExitedWithCode(256 - 82), "  siwedge : i_modeu =   3\n");
}

// ---------------------------------------------------------------- curved

ElementData curved(int mode, double t0, double t1, double t2 = 0, double t3 = 0, double t4 = 0)
{
    ElementData d = wedge(mode, t0, t1, t2);
    d[1][26] = t3;
    d[1][27] = t4;
    return d;
}

TEST(CurvedDegrader, FlatPlate)
{
    mt::StateGuard guard;
    install_carbon();
    Ray t = carbon_ion(0.7, 0.0, 30.0);
    const RandomState s0 = random_state;
    int err = -1;
    CaptureStdout();
    siwedge(1, curved(11, 0.5, 0.0), t, err);
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(out,
              "\n d*rho = 0.000000 0.000000 0.000000 0.000000"
              "\n c_i = 1.000000 0.000000 0.000000 0.000000"
              "\n e0=0.500000, a1=0.000000e+00 a2=0.000000e+00 a3=0.000000e+00 a4=0.000000e+00");
    EXPECT_EQ(err, 0);
    EXPECT_TRUE(draws::replays(s0, random_state, "NNN"));
    const double d = 0.5 * 2000.0 * std::sqrt(1.0 + 0.03 * 0.03);
    EXPECT_DOUBLE_EQ(t[R_E], mean_loss(d));
    EXPECT_DOUBLE_EQ(t[R_X], 0.7);
    EXPECT_DOUBLE_EQ(t[R_A], 0.0);
    EXPECT_DOUBLE_EQ(t[R_B], 30.0);
}

TEST(CurvedDegrader, TiltedPlateFromEitherDescription)
{
    mt::StateGuard guard;
    install_carbon();
    // a plate tilted by a1 = 0.75: z-extent T0 * sqrt(1 + a1^2) = 1.25 T0
    const CurvedShape a_form = curved_shape(11, 0.4, 0.75, 0.0, 0.0, 0.0, 2000.0);
    EXPECT_DOUBLE_EQ(a_form.c[0], 1.25);
    const CurvedShape c_form = curved_shape(9, 0.4, 1.25 * 0.4 * 2000.0, 0.0, 0.0, 0.0, 2000.0);
    EXPECT_DOUBLE_EQ(c_form.a[0], 0.75);
    const CurvedShape mirrored = curved_shape(10, 0.4, 1.25 * 0.4 * 2000.0, 0.0, 0.0, 0.0, 2000.0);
    EXPECT_DOUBLE_EQ(mirrored.a[0], -0.75);
    EXPECT_DOUBLE_EQ(mirrored.c[0], 1.25);
    // a-form and c-form of a curved surface agree
    const CurvedShape bent = curved_shape(11, 0.4, 0.3, 0.05, -0.01, 0.002, 2000.0);
    const CurvedShape back = curved_shape(9, 0.4, bent.c[0] * 0.4 * 2000.0, bent.c[1] * 0.4 * 2000.0,
                                          bent.c[2] * 0.4 * 2000.0, bent.c[3] * 0.4 * 2000.0, 2000.0);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(back.a[k], bent.a[k], 1e-12) << k;

    const double d = 0.4 * 1.25 * 2000.0;
    for (int mode : {9, 10, 11, 12}) {
        const double t1 = mode >= 11 ? 0.75 : 1.25 * 0.4 * 2000.0;
        Ray t = carbon_ion(0.2, 0.0);
        int err = -1;
        CaptureStdout();
        siwedge(1, curved(mode, 0.4, t1), t, err);
        GetCapturedStdout();
        EXPECT_EQ(err, 0);
        EXPECT_NEAR(t[R_E], mean_loss(d), 1e-9) << mode;
    }
    // a slope just above the limit runs the Newton searches, with the same result
    Ray t = carbon_ion(0.2, 1e-6);
    int err = -1;
    CaptureStdout();
    siwedge(1, curved(11, 0.4, 0.75), t, err);
    GetCapturedStdout();
    EXPECT_NEAR(t[R_E], mean_loss(d), 1e-6);
}

// Thickness coefficients with c0 = T1 / (rho T0) not above 1 after the
// variation of the ray have no plate (its tilt would be sqrt(c0^2 - 1)): the
// ray is lost with a message that says so, in place of the line of the
// mid-surface coefficients (which were nan) and the two searches' messages
// (resid=nan); the ray is left as it came and only the variation draws are
// made.
TEST(CurvedDegrader, CoefficientsWithoutAPlateLoseTheRayWithAMessage)
{
    mt::StateGuard guard;
    install_carbon();
    struct Case {
        int mode;
        double c0;       // T1 / (rho T0) before the variation
        int modeu;       // variation of the ray
        double spread;   // of T1
        const char* draws;
    };
    const Case cases[] = {
        {10, 0.9, 1, 0.1, "UUU"},  // uniform within 0.855 to 0.945
        {9, 1.0, 0, 0.0, ""},      // exactly 1: no tilt, a2 = c0 c1 / 0
        {8, 0.5, 2, 0.1, "NNN"},
        {7, 0.0, 0, 0.0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const double t0 = 0.4, rho = 2000.0;
        ElementData d = curved(c.mode, t0, c.c0 * rho * t0, 40.0, 4.0);
        d[1][13] = c.modeu;
        d[1][15] = c.spread;
        Ray t = carbon_ion(0.2, 3.0);
        const Ray in = t;
        const RandomState s0 = random_state;
        int err = -1;
        CaptureStdout();
        siwedge(1, d, t, err);
        const std::string out = GetCapturedStdout();
        EXPECT_EQ(err, 1);
        EXPECT_EQ(t, in);
        EXPECT_TRUE(draws::replays(s0, random_state, c.draws));

        // T1 as the variation leaves it
        random_state = s0;
        double t1 = d[1][18];
        if (c.modeu == 1) {
            prn();
            t1 *= 1.0 + (prn() - 0.5) * c.spread;
        } else if (c.modeu == 2) {
            rnorm();
            t1 *= 1.0 + rnorm() * c.spread;
        }
        const double c0 = t1 / rho / t0;
        ASSERT_LE(std::fabs(c0), 1.0);
        char expected[400];
        std::snprintf(expected, sizeof expected,
                      "\n d*rho = %lf 40.000000 4.000000 0.000000\n c_i = %lf 0.050000 0.005000 0.000000"
                      "\n siwedge: no curved plate for this ray: c0 = %lf after the variation is not above 1; "
                      "the ray is lost",
                      t1, c0, c0);
        EXPECT_EQ(out, expected);
        EXPECT_EQ(out.find("nan"), std::string::npos);
    }
}

}  // namespace
