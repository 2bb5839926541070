// Fragment momentum in fragmentation and in-flight fission: shifts, spreads,
// fission speeds, the boost and rotation into the flight direction, the
// Coulomb deflection, and the exact draws of each step.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "reactions/kinematics.h"
#include "core/random.h"
#include "core/state.h"
#include "support/draws.h"

namespace {

// Energy equivalent of the atomic mass unit in MeV. Every mass below is taken as A times U, and
// every momentum is in MeV/c.
constexpr double U = 931.4940954;

// Number of uniform deviates between two generator states (-1: above limit).
long uniforms_between(int from, int to, long limit = 2000000)
{
    // Steps a local copy of the seed forward one random_ call at a time until it equals the target
    // state. The result is 0 when the two states already match, and -1 if limit calls never reach
    // the target.
    for (long n = 0; n <= limit; ++n) {
        if (from == to) return n;
        random_(&from);
    }
    return -1;
}

class Kinematics : public testing::Test {
protected:
    // Each test starts from the same seed, so the exact draw sequences that draws::match compares
    // and the fixed uniform used in LorentzianSpreadIsCutAtTenHalfWidths are reproducible.
    void SetUp() override
    {
        random_state = RandomState{};
        random_initialize(4895785);
        run.d_pi = 3.141592653589793;
    }
};

// Relativistic velocity of an ion with energy e per u.
double beta_of(double e)
{
    // Kinetic energy per u over U gives gamma directly, with the nucleon mass taken as U. For e =
    // 500: g = 1.53677, so beta = 0.75932.
    double g = 1.0 + e / U;
    return std::sqrt(1.0 - 1.0 / (g * g));
}

// Laboratory momentum vector of a fragment (mass af) from its angles and energy per u.
std::array<double, 3> lab_vector(double a, double b, double e, double af)
{
    // Inverts E = sqrt(p^2 + m^2) - m per u: p = sqrt(e (e + 2U)), times the fragment mass. The
    // angles a and b are read as x and y slopes in milliradians, so the direction is (ta, tb, 1)
    // normalised.
    double p = af * std::sqrt(e * (e + 2.0 * U));
    double ta = a / 1000.0, tb = b / 1000.0;
    double n = std::sqrt(1.0 + ta * ta + tb * tb);
    return {p * ta / n, p * tb / n, p / n};
}

TEST_F(Kinematics, ProjectileMotionIsRelativistic)
{
    ProjectileMotion m = projectile_motion(12.0, -7.0, 500.0, 238.0);
    double g = 1.0 + 500.0 / U;
    EXPECT_NEAR(m.gamma, g, 1e-12);
    EXPECT_NEAR(m.beta, beta_of(500.0), 1e-14);
    EXPECT_NEAR(m.p, 238.0 * U * m.beta * m.gamma, 1e-8);
    EXPECT_NEAR(m.v, 2.99792458e10 * m.beta, 1e-3);
    EXPECT_NEAR(std::sqrt(m.vx * m.vx + m.vy * m.vy + m.vz * m.vz), m.v, 1e-3);
    // The velocity components are in the ratio of the slopes: 12 mrad gives vx/vz = 0.012. The
    // speed v is in cm/s, as the factor 2.99792458e10 on beta shows.
    EXPECT_NEAR(m.vx / m.vz, 0.012, 1e-15);
    EXPECT_NEAR(m.vy / m.vz, -0.007, 1e-15);
}

// The projectile-frame longitudinal momentum of a fragment that moves with
// the energy e per u, by relativistic velocity subtraction.
double rest_frame_momentum(double af, double e, double beta_p)
{
    double b = beta_of(e);
    // Relativistic velocity subtraction along the flight. A fragment slower than the projectile
    // gets br < 0 and so a negative momentum, which the callers negate to obtain a positive shift.
    double br = (b - beta_p) / (1.0 - b * beta_p);
    return af * U * br / std::sqrt(1.0 - br * br);
}

TEST_F(Kinematics, MomentumShiftBands)
{
    const double ap = 238.0, af = 200.0, e = 600.0;
    ProjectileMotion pm = projectile_motion(0.0, 0.0, e, ap);
    // 38 is Ap - Af. At 600 MeV/u beta is 0.79376, so the full shift for kauf = 1 is about 622
    // MeV/c.
    const double ga = 13.0 * 38.0 / pm.beta;                                          // Goldhaber-like
    // The fragment's energy per u, lowered by k Af (Ap - Af) / ((Ap - 1) Ap). For k = 12:
    // 12*200*38/(237*238) = 1.61685 MeV/u. For k = 8 the loss is 1.07790 MeV/u.
    const double el12 = -rest_frame_momentum(af, e - 12.0 * af * 38.0 / (237.0 * 238.0), pm.beta);
    const double el8 = -rest_frame_momentum(af, e - 8.0 * af * 38.0 / (237.0 * 238.0), pm.beta);
    struct Case {
        double kauf, target, reaction_target;
    };
    // Positive kauf scales the Goldhaber-like shift down to 0.0001, and below that the shift is 0.
    // In the target bands, -0.5 and -1 give the constant 304, -1.5 and -2 give the 12-per-u shift,
    // -2.5 and -3 give the 8-per-u shift, and -3.5 or lower give 0. Among these points,
    // reaction_target gives a non-zero shift only at -1, -2 and -3.
    const Case cases[] = {
        {1.0, ga, ga},         {0.5, 0.5 * ga, 0.5 * ga}, {0.0001, 0.0001 * ga, 0.0001 * ga},
        {0.00009, 0.0, 0.0},   {0.0, 0.0, 0.0},           {-0.4999, 0.0, 0.0},
        {-0.5, 304.0, 0.0},    {-1.0, 304.0, 304.0},      {-1.5, el12, 0.0},
        {-2.0, el12, el12},    {-2.5, el8, 0.0},          {-3.0, el8, el8},
        {-3.5, 0.0, 0.0},      {-7.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kauf);
        // The tolerance is relative, plus an absolute 1e-6, so the cases whose expected shift is 0
        // are still checked.
        EXPECT_NEAR(fragment_momentum_shift(c.kauf, ap, af, e, pm, ShiftBands::target), c.target,
                    1e-6 * (1.0 + std::fabs(c.target)));
        EXPECT_NEAR(fragment_momentum_shift(c.kauf, ap, af, e, pm, ShiftBands::reaction_target),
                    c.reaction_target, 1e-6 * (1.0 + std::fabs(c.reaction_target)));
    }
    // A slower fragment moves backwards in the projectile frame: positive shift.
    EXPECT_GT(el12, el8);
    EXPECT_GT(el8, 0.0);
}

TEST_F(Kinematics, GoldhaberAndMorrisseySpreadsDrawThreeNormals)
{
    const double ap = 86.0, af = 78.0, s = 40.0;
    for (int sel : {1, 2}) {
        SCOPED_TRACE(sel);
        const double g = sel == 1 ? 1.3 : -0.8;
        // Selector 1 gives 90 sqrt(Af (Ap - Af) / (Ap - 1)) times g, here 243.85 * 1.3 = 317.0.
        // Selector 2 uses the magnitude of the negative width: 0.8 * 87 * sqrt(Ap - Af) = 196.86.
        const double sigma = sel == 1 ? 90.0 * std::sqrt(8.0 * 78.0 / 85.0) * 1.3 : 0.8 * 87.0 * std::sqrt(8.0);
        FrameMomentum m;
        double x1 = 0, x2 = 0, x3 = 0;
        // draws::match requires the function to consume exactly the same generator draws as the
        // reference lambda. The reference then supplies the normals in their order: longitudinal,
        // then the two transverse components.
        EXPECT_TRUE(draws::match([&] { m = fragment_spread(sel, g, ap, af, s); },
                              [&] {
                                  x1 = rnorm();
                                  x2 = rnorm();
                                  x3 = rnorm();
                              }));
        // The spread is centred on -s: the shift is subtracted from the longitudinal component
        // only.
        EXPECT_DOUBLE_EQ(m.pl, sigma * x1 - s);
        EXPECT_DOUBLE_EQ(m.pt1, sigma * x2);
        EXPECT_DOUBLE_EQ(m.pt2, sigma * x3);
    }
    // Width 0 still draws.
    FrameMomentum m;
    // A zero width still consumes three normals, so the random stream does not depend on the
    // width.
    EXPECT_TRUE(draws::match([&] { m = fragment_spread(1, 0.0, ap, af, s); },
                          [] { rnorm(), rnorm(), rnorm(); }));
    EXPECT_EQ(m.pl, -s);
    EXPECT_EQ(m.pt1, 0.0);
}

TEST_F(Kinematics, LorentzianSpreadIsCutAtTenHalfWidths)
{
    const double hw = 55.0;
    double biggest = 0.0;
    for (int k = 0; k < 20000; ++k) {
        FrameMomentum m;
        // The Lorentzian takes one uniform per component and no normals. The width passed is
        // negative, yet the bound below holds for its magnitude.
        ASSERT_TRUE(draws::match([&] { m = fragment_spread(3, -hw, 50.0, 40.0, 7.0); },
                              [] { prn(), prn(), prn(); }));
        for (double v : {m.pl + 7.0, m.pt1, m.pt2}) {
            // Adding 7.0 removes the shift of -7 before the bound is checked. The small factor
            // allows for rounding at the edge tan(atan 10).
            ASSERT_LE(std::fabs(v), 10.0 * hw * (1.0 + 1e-12));
            biggest = std::max(biggest, std::fabs(v));
        }
    }
    EXPECT_GT(biggest, 5.0 * hw);  // the tails are reached
    // Deterministic value of one component.
    random_initialize(4895785);
    double u = 564708709 / 2147483648.0;
    FrameMomentum m = fragment_spread(3, hw, 50.0, 40.0, 0.0);
    // 1.4711276743037347 is atan(10), so 2u - 1 in [-1, 1) maps through tan into plus or minus ten
    // half-widths.
    EXPECT_DOUBLE_EQ(m.pl, hw * std::tan(1.4711276743037347 * (2.0 * u - 1.0)));
}

TEST_F(Kinematics, NoSpreadAboveSelectorThree)
{
    for (int sel : {4, 7, 0}) {
        FrameMomentum m;
        // Selectors 4, 7 and 0 draw nothing and return only the shifted longitudinal value.
        EXPECT_TRUE(draws::match([&] { m = fragment_spread(sel, 2.0, 50.0, 40.0, 12.0); }, [] {}));
        EXPECT_EQ(m.pl, -12.0);
        EXPECT_EQ(m.pt1, 0.0);
        EXPECT_EQ(m.pt2, 0.0);
    }
}

TEST_F(Kinematics, FissionKindsByBandOfF)
{
    struct Case {
        double f;
        FissionKind kind;
    };
    // 1.0, 2.0 and 5.0 fall in the lower of their two neighbouring bands, so each tested upper
    // edge belongs to its band. Values up to 0.99, zero, negatives and NaN all give none.
    const Case cases[] = {{0.99, FissionKind::none},     {0.991, FissionKind::table},
                          {1.0, FissionKind::table},     {1.01, FissionKind::viola},
                          {2.0, FissionKind::viola},     {2.01, FissionKind::brosa},
                          {3.01, FissionKind::hinde},    {4.01, FissionKind::coulomb},
                          {5.0, FissionKind::coulomb},   {5.01, FissionKind::viola_heavy},
                          {40.0, FissionKind::viola_heavy}, {0.0, FissionKind::none},
                          {-2.0, FissionKind::none},     {std::nan(""), FissionKind::none}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f);
        EXPECT_EQ(fission_kind(c.f), c.kind);
    }
}

TEST_F(Kinematics, FissionTotalKineticEnergies)
{
    const int zp = 92, zf = 40;
    const double ap = 238.0, af = 100.0;
    const double cr = std::pow(238.0, 0.3333333333333333);
    const double pair = std::pow(100.0, 0.3333333333333333) + std::pow(138.0, 0.3333333333333333);
    struct Case {
        FissionKind kind;
        double tke;
    };
    // Viola and Brosa depend only on the compound nucleus, through Zp^2 / Ap^(1/3). Hinde and the
    // Coulomb form depend on the fragment pair: Zf (Zp - Zf) = 40*52 over the sum of the two cube
    // roots of the masses.
    const Case cases[] = {
        {FissionKind::table, 171.4039},
        {FissionKind::viola, 22.2 + 0.1071 * 92 * 92 / cr},
        {FissionKind::brosa, 0.14 * 92 * 92 / cr - 30.0},
        {FissionKind::hinde, 7.3 + 0.755 * 40 * 52 / pair},
        {FissionKind::coulomb, 1.43996 * 40 * 52 / (2.0 + 1.64333 * pair)},
        {FissionKind::viola_heavy, 7.3 + 0.1189 * 92 * 92 / cr},
    };
    for (const Case& c : cases) {
        double tke = -1.0;
        // For each tested kind, fission_tke reports success and writes the energy through the
        // pointer.
        ASSERT_TRUE(fission_tke(c.kind, zp, ap, zf, af, &tke));
        EXPECT_NEAR(tke, c.tke, 1e-9);
    }
    // Viola's systematics for uranium: about 170 MeV.
    double tke = 0.0;
    fission_tke(FissionKind::viola, zp, ap, zf, af, &tke);
    EXPECT_NEAR(tke, 168.5, 1.0);

    // The table: 0 below charge 28, defined up to 55 only.
    fission_tke(FissionKind::table, zp, ap, 27, af, &tke);
    EXPECT_EQ(tke, 0.0);
    fission_tke(FissionKind::table, zp, ap, 55, af, &tke);
    EXPECT_EQ(tke, 159.1804);
    // Charges above 55 or below zero make the table lookup fail, and so does the none kind.
    EXPECT_FALSE(fission_tke(FissionKind::table, zp, ap, 56, af, &tke));
    EXPECT_FALSE(fission_tke(FissionKind::table, zp, ap, -1, af, &tke));
    EXPECT_FALSE(fission_tke(FissionKind::none, zp, ap, 40, af, &tke));
}

TEST_F(Kinematics, FissionSpeedSharesMomentumWithPartner)
{
    // Non-relativistic two-body break-up: TKE = p^2/2 (1/m1 + 1/m2).
    const double ap = 238.0, af = 100.0, tke = 170.0;
    // The returned beta is p / (Af U), with p = sqrt(2 mu TKE). Here mu = 100*138/238 U = 54011
    // MeV, so p = 4285.3 MeV/c and b = 0.04600.
    double b = fission_speed(FissionKind::viola, tke, ap, af);
    double p = af * U * b;
    EXPECT_NEAR(p * p / 2.0 * (1.0 / (af * U) + 1.0 / ((ap - af) * U)), tke, 1e-9);
    // The table form takes the partner as 235 - Af.
    b = fission_speed(FissionKind::table, tke, ap, af);
    p = af * U * b;
    EXPECT_NEAR(p * p / 2.0 * (1.0 / (af * U) + 1.0 / (135.0 * U)), tke, 1e-9);
}

TEST_F(Kinematics, FissionSpeedSpreadPerUnitOfWidth)
{
    const double beta_f = 0.04, af = 100.0;
    struct Case {
        double gold, units;
    };
    // The number of 10 % spread steps is the whole part of |gold|: 0.7 gives none, -2.3 gives 2
    // and 3.9 gives 3. A normal is drawn even when the spread is 0.
    for (const Case& c : {Case{0.7, 0.0}, Case{-0.7, 0.0}, Case{-2.3, 2.0}, Case{1.0, 1.0}, Case{3.9, 3.0}}) {
        SCOPED_TRACE(c.gold);
        FrameMomentum m;
        double x = 0.0, u1 = 0.0, u2 = 0.0;
        ASSERT_TRUE(draws::match([&] { m = fission_momentum(beta_f, c.gold, af); },
                              [&] {
                                  x = rnorm();
                                  u1 = prn();
                                  u2 = prn();
                              }));
        // The normal x widens the speed by 10 % per whole unit of |gold|. The two uniforms then
        // set an isotropic direction: cos theta = 2 u1 - 1 and phi = 2 pi u2.
        double b = beta_f * (1.0 + 0.1 * x * c.units);
        double p = U * b / std::sqrt(1.0 - b * b) * af;
        EXPECT_NEAR(std::sqrt(m.pl * m.pl + m.pt1 * m.pt1 + m.pt2 * m.pt2), p, 1e-9 * p);
        EXPECT_NEAR(m.pl / p, 2.0 * u1 - 1.0, 1e-12);                 // cos(theta)
        // pt1 carries sin phi and pt2 carries cos phi, hence atan2(pt1, pt2) with the result
        // wrapped into [0, 2 pi).
        double phi = std::atan2(m.pt1, m.pt2);
        if (phi < 0) phi += 2.0 * 3.141592653589793;
        EXPECT_NEAR(phi, 2.0 * 3.141592653589793 * u2, 1e-9);
    }
}

TEST_F(Kinematics, RotationKeepsLongitudinalAndTransverseParts)
{
    ProjectileMotion pm = projectile_motion(25.0, -40.0, 300.0, 40.0);
    const double pl = 9000.0, pt1 = 120.0, pt2 = -75.0;
    LabMomentum r;
    // A flight off the axis (25 and -40 mrad) needs no random azimuth, so no draws occur.
    EXPECT_TRUE(draws::match([&] { r = rotate_into_flight(pl, pt1, pt2, pm); }, [] {}));
    const double nx = pm.vx / pm.v, ny = pm.vy / pm.v, nz = pm.vz / pm.v;
    double along = r.px * nx + r.py * ny + r.pz * nz;
    EXPECT_NEAR(along, pl, 1e-9);
    double total = std::sqrt(r.px * r.px + r.py * r.py + r.pz * r.pz);
    EXPECT_NEAR(total, std::sqrt(pl * pl + pt1 * pt1 + pt2 * pt2), 1e-9);
    // pt2 is horizontal-transverse: perpendicular to the flight and to y x flight.
    LabMomentum only2 = rotate_into_flight(0.0, 0.0, 1.0, pm);
    // The unit pt2 vector has no z part and is orthogonal to the horizontal projection of the
    // flight.
    EXPECT_NEAR(only2.pz, 0.0, 1e-15);
    EXPECT_NEAR(only2.px * nx + only2.py * ny, 0.0, 1e-15);
}

TEST_F(Kinematics, RotationAlongTheAxisTurnsByRandomAzimuth)
{
    ProjectileMotion pm = projectile_motion(0.0, 0.0, 300.0, 40.0);
    LabMomentum r;
    double u = 0.0;
    // Exactly along z, the transverse direction is undefined, so the pair (pt1, pt2) is turned by
    // a uniform azimuth and pl goes straight into pz.
    ASSERT_TRUE(draws::match([&] { r = rotate_into_flight(5000.0, 30.0, 40.0, pm); }, [&] { u = prn(); }));
    double phi = 3.141592653589793 * 2.0 * u;
    EXPECT_EQ(r.pz, 5000.0);
    EXPECT_DOUBLE_EQ(r.px, std::cos(phi) * 30.0 - std::sin(phi) * 40.0);
    EXPECT_DOUBLE_EQ(r.py, std::sin(phi) * 30.0 + std::cos(phi) * 40.0);
    // Tiny angles below the threshold count as along the axis.
    pm = projectile_motion(1e-8, 0.0, 300.0, 40.0);
    EXPECT_TRUE(draws::match([&] { rotate_into_flight(5000.0, 30.0, 40.0, pm); }, [] { prn(); }));
    pm = projectile_motion(1e-6, 0.0, 300.0, 40.0);
    EXPECT_TRUE(draws::match([&] { rotate_into_flight(5000.0, 30.0, 40.0, pm); }, [] {}));
}

TEST_F(Kinematics, CoulombDeflectionSize)
{
    FragmentExit f;
    f.a = 3.0;
    f.b = -4.0;
    f.e = 200.0;
    f.beta = beta_of(200.0);
    f.gamma = 1.0 + 200.0 / U;
    // Off: the azimuth is still drawn.
    FragmentExit g = f;
    // A strength of 0.0 leaves the slopes unchanged but still consumes the azimuth uniform.
    EXPECT_TRUE(draws::match([&] { coulomb_deflection(&g, 82, 207.2, 50, 132.0, 0.0); }, [] { prn(); }));
    EXPECT_EQ(g.a, 3.0);
    EXPECT_EQ(g.b, -4.0);
    // On: Rutherford-like grazing angle 2 Zt Zf e^2 / (pv R) with e^2 = 1.44 MeV fm.
    g = f;
    double u = 0.0;
    ASSERT_TRUE(draws::match([&] { coulomb_deflection(&g, 82, 207.2, 50, 132.0, 1.5); }, [&] { u = prn(); }));
    // Touching radius 1.2 (Af^(1/3) + At^(1/3)) = 13.213 fm. With pv = 48133 MeV, the grazing
    // angle is 0.018566 rad, about 28 mrad after the factor 1.5.
    double r = 1.2 * (std::pow(132.0, 1.0 / 3.0) + std::pow(207.2, 1.0 / 3.0));
    double pv = 132.0 * U * f.gamma * f.beta * f.beta;
    // The final factor is the strength passed to coulomb_deflection, which scales the angle
    // linearly.
    double theta = 2.0 * 82 * 50 * 1.44 / (pv * r) * 1.5;
    double phi = 6.283185308 * u;
    EXPECT_NEAR(g.a - f.a, 1000.0 * theta * std::sin(phi), 1e-9);
    EXPECT_NEAR(g.b - f.b, 1000.0 * theta * std::cos(phi), 1e-9);
}

TEST_F(Kinematics, DistributionDefault)
{
    struct Case {
        int i_distr;
        double gold;
        int want_distr;
        double want_gold;
    };
    // Selector 0 becomes 1 with gold kept. A negative selector (here -3) becomes 2 with |gold|.
    // Positive selectors, and their gold even when negative, pass unchanged.
    const Case cases[] = {{0, 1.2, 1, 1.2}, {0, 0.0, 1, 0.0}, {-3, -0.8, 2, 0.8},
                          {3, -0.8, 3, -0.8}, {1, -2.0, 1, -2.0}, {5, 2.0, 5, 2.0}};
    for (const Case& c : cases) {
        int d = c.i_distr;
        double g = c.gold;
        distribution_default(&d, &g);
        EXPECT_EQ(d, c.want_distr);
        EXPECT_EQ(g, c.want_gold);
    }
}

FragmentInput base_input()
{
    // A 238 92 projectile at 500 MeV/u on 9 4, off the axis by (8, -3) mrad, yielding a 200 80
    // fragment. There is no shift, Goldhaber width 1, no Coulomb strength, and f = 0, meaning
    // fragmentation.
    FragmentInput in;
    in.a = 8.0;
    in.b = -3.0;
    in.e = 500.0;
    in.ap = 238.0;
    in.zp = 92;
    in.af = 200.0;
    in.zf = 80;
    in.at = 9.0;
    in.zt = 4;
    in.d_kauf = 0.0;
    in.d_gold = 1.0;
    in.i_distr = 1;
    in.d_wico = 0.0;
    in.f = 0.0;
    return in;
}

TEST_F(Kinematics, WithoutShiftOrSpreadTheFragmentKeepsTheVelocity)
{
    FragmentInput in = base_input();
    // Selector 4 with zero shift gives zero projectile-frame momentum, so the boost returns the
    // projectile's own velocity.
    in.i_distr = 4;
    for (double a : {8.0, 0.0}) {
        in.a = a;
        in.b = a == 0.0 ? 0.0 : -3.0;
        FragmentExit out;
        // Coulomb azimuth only; along the axis the rotation azimuth first.
        auto expected = [&] {
            if (a == 0.0) prn();
            prn();
        };
        // The assertion inside the lambda runs while draws are being recorded, so a failed status
        // also stops this iteration.
        ASSERT_TRUE(draws::match([&] { ASSERT_EQ(fragment_kick(in, KickVariant::target, &out), KICK_OK); },
                              expected));
        EXPECT_NEAR(out.a, in.a, 1e-9);
        EXPECT_NEAR(out.b, in.b, 1e-9);
        EXPECT_NEAR(out.e, in.e, 1e-9);
    }
}

TEST_F(Kinematics, FragmentationKickConservesThePartsOfTheMomentum)
{
    FragmentInput in = base_input();
    in.d_kauf = 1.0;
    in.d_gold = 1.0;
    ProjectileMotion pm = projectile_motion(in.a, in.b, in.e, in.ap);
    double s = fragment_momentum_shift(1.0, in.ap, in.af, in.e, pm, ShiftBands::target);
    // Width for selector 1 with gold 1: 90 sqrt(Af (Ap - Af) / (Ap - 1)) = 90 sqrt(38*200/237).
    const double sigma = 90.0 * std::sqrt(38.0 * 200.0 / 237.0);
    FragmentExit out;
    double x1 = 0, x2 = 0, x3 = 0;
    // Off the axis there is no rotation draw: three normals for the spread, then one uniform for
    // the Coulomb azimuth.
    ASSERT_TRUE(draws::match([&] { ASSERT_EQ(fragment_kick(in, KickVariant::target, &out), KICK_OK); },
                          [&] {
                              x1 = rnorm();
                              x2 = rnorm();
                              x3 = rnorm();
                              prn();
                          }));
    // Projectile-frame momentum and its boost along the flight.
    double pl = sigma * x1 - s, pt1 = sigma * x2, pt2 = sigma * x3;
    double mf = 200.0 * U;
    double ecm = std::sqrt(mf * mf + pl * pl + pt1 * pt1 + pt2 * pt2);
    // Boost along the flight: the longitudinal part becomes gamma (pl + beta E*), and the
    // transverse parts are unchanged.
    double pl_lab = pm.gamma * (pl + pm.beta * ecm);
    auto p = lab_vector(out.a, out.b, out.e, in.af);
    double nx = pm.vx / pm.v, ny = pm.vy / pm.v, nz = pm.vz / pm.v;
    EXPECT_NEAR(p[0] * nx + p[1] * ny + p[2] * nz, pl_lab, 1e-6 * pl_lab);
    double total = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    EXPECT_NEAR(total * total, pl_lab * pl_lab + pt1 * pt1 + pt2 * pt2, 1e-9 * total * total);
    // The mean shift slows the fragment down.
    EXPECT_LT(out.e, in.e + 50.0);
}

TEST_F(Kinematics, FissionBelowTheTableKeepsTheVelocity)
{
    FragmentInput in = base_input();
    in.f = 1.0;
    // With TKE 0, fission_speed gives no speed, yet the 20 % spread factor and the direction are
    // still drawn.
    in.zf = 20;   // TKE 0 in the table
    in.af = 48.0;
    in.d_gold = 2.0;
    FragmentExit out;
    // The fission draw order is one normal for the speed spread, then uniforms for theta and phi,
    // then the Coulomb azimuth. Off the axis there is no rotation azimuth.
    ASSERT_TRUE(draws::match([&] { ASSERT_EQ(fragment_kick(in, KickVariant::target, &out), KICK_OK); },
                          [] {
                              rnorm();
                              prn(), prn(), prn();
                          }));
    EXPECT_NEAR(out.a, in.a, 1e-9);
    EXPECT_NEAR(out.b, in.b, 1e-9);
    EXPECT_NEAR(out.e, in.e, 1e-9);
}

TEST_F(Kinematics, FissionFragmentSpeedInTheProjectileFrame)
{
    FragmentInput in = base_input();
    in.f = 1.5;       // Viola
    in.zf = 40;
    in.af = 100.0;
    // Gold 0.5 has whole part 0, so the drawn normal leaves the speed at exactly beta_f.
    in.d_gold = 0.5;  // no spread
    in.a = 0.0;
    in.b = 0.0;
    FragmentExit out;
    // On the axis, a fourth uniform is taken for the rotation azimuth before the Coulomb one.
    ASSERT_TRUE(draws::match([&] { ASSERT_EQ(fragment_kick(in, KickVariant::target, &out), KICK_OK); },
                          [] {
                              rnorm();
                              prn(), prn(), prn(), prn();  // theta, phi, axis azimuth, Coulomb
                          }));
    // Back into the projectile frame: the fragment's speed there is beta_f.
    double tke = 0.0;
    fission_tke(FissionKind::viola, 92, 238.0, 40, 100.0, &tke);
    double bf = fission_speed(FissionKind::viola, tke, 238.0, 100.0);
    ProjectileMotion pm = projectile_motion(0.0, 0.0, in.e, in.ap);
    auto p = lab_vector(out.a, out.b, out.e, in.af);
    double e = std::sqrt(std::pow(in.af * U, 2) + p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    // Inverse boost along z, which is valid here because the flight is exactly on the axis. The x
    // and y components need no change.
    double pz_rest = pm.gamma * (p[2] - pm.beta * e);
    double prest = std::sqrt(p[0] * p[0] + p[1] * p[1] + pz_rest * pz_rest);
    EXPECT_NEAR(prest, in.af * U * bf / std::sqrt(1.0 - bf * bf), 1e-6 * prest);
}

TEST_F(Kinematics, KicksWithoutAModelDrawNothing)
{
    FragmentInput in = base_input();
    FragmentExit out;
    out.a = 77.0;
    // Positive f up to 0.99, and NaN, have no fission model. fragment_kick then returns before
    // drawing or writing out.
    for (double f : {0.001, 0.5, 0.99, std::nan("")}) {
        in.f = f;
        EXPECT_TRUE(draws::match([&] { EXPECT_EQ(fragment_kick(in, KickVariant::target, &out), KICK_NO_MODEL); },
                              [] {}));
    }
    // A table kind with charge 56 fails the TKE lookup, again without draws and without touching
    // out.
    in.f = 1.0;
    in.zf = 56;
    EXPECT_TRUE(draws::match([&] { EXPECT_EQ(fragment_kick(in, KickVariant::target, &out), KICK_NO_TKE); },
                          [] {}));
    EXPECT_EQ(out.a, 77.0);
    // The band edges: -0.001 is fragmentation.
    in = base_input();
    // A slightly negative f is still treated as fragmentation, not as the none band of
    // fission_kind.
    in.f = -0.001;
    EXPECT_EQ(fragment_kick(in, KickVariant::target, &out), KICK_OK);
}

TEST_F(Kinematics, ReactionTargetLorentzianIsDrawnByRejection)
{
    FragmentInput in = base_input();
    in.i_distr = 3;
    // Selector 3 in the reaction_target variant redraws the three Lorentzian uniforms until the
    // fragment's lab momentum along the flight lies below the projectile's.
    in.d_gold = 4000.0;   // wide: many attempts are rejected
    in.d_kauf = 1.0;
    in.af = 230.0;
    in.zf = 90;
    ProjectileMotion pm = projectile_motion(in.a, in.b, in.e, in.ap);
    long total_attempts = 0;
    for (int k = 0; k < 300; ++k) {
        int before = random_state.iseed;
        FragmentExit out;
        ASSERT_EQ(fragment_kick(in, KickVariant::reaction_target, &out), KICK_OK);
        // The count of uniforms consumed is read from the seed state before and after the call.
        long n = uniforms_between(before, random_state.iseed);
        ASSERT_GT(n, 0);
        // The single leftover uniform is the Coulomb azimuth. Off the axis no rotation azimuth is
        // taken.
        ASSERT_EQ((n - 1) % 3, 0) << n;   // three per attempt, then the Coulomb azimuth
        total_attempts += (n - 1) / 3;
        auto p = lab_vector(out.a, out.b, out.e, in.af);
        double along = (p[0] * pm.vx + p[1] * pm.vy + p[2] * pm.vz) / pm.v;
        // The accepted fragment never moves faster along the flight than the projectile's momentum
        // pm.p.
        ASSERT_LT(along, pm.p * (1.0 + 1e-9));
    }
    EXPECT_GT(total_attempts, 300);   // some attempts were rejected
}

TEST_F(Kinematics, ReactionTargetRejectionIsBounded)
{
    FragmentInput in = base_input();
    in.i_distr = 3;
    in.d_gold = 1e-3;
    // With a tiny width and no shift, the fragment's along-flight momentum is about Af/Ap times
    // the projectile's, so every attempt is rejected.
    in.af = 2000.0;   // far heavier than the projectile: never slower than it
    FragmentExit out;
    int before = random_state.iseed;
    // After lorentz_rejection_limit attempts of three uniforms each, the kick gives up without the
    // Coulomb draw. The search limit of 400000 therefore caps the checkable limit at 133333.
    EXPECT_EQ(fragment_kick(in, KickVariant::reaction_target, &out), KICK_REJECTION_LIMIT);
    EXPECT_EQ(uniforms_between(before, random_state.iseed, 400000), 3L * lorentz_rejection_limit);
}

TEST_F(Kinematics, TargetLorentzianTakesThreeUniformsWithoutRejection)
{
    FragmentInput in = base_input();
    in.i_distr = 3;
    in.d_gold = 4000.0;
    // The target variant accepts the first Lorentzian draw: three uniforms plus the Coulomb
    // azimuth.
    EXPECT_TRUE(draws::match([&] {
        FragmentExit out;
        EXPECT_EQ(fragment_kick(in, KickVariant::target, &out), KICK_OK);
    },
                          [] { prn(), prn(), prn(), prn(); }));
}

}  // namespace

TEST_F(Kinematics, FissionSpeedSpreadIsRedrawnBelowTheSpeedOfLight)
{
    // A spread of 3000 % (d_gold 300) reaches beta >= 1 for many draws: each
    // such draw is made again, the direction follows the accepted one.
    const double beta_f = 0.3, af = 100.0;
    int redrawn = 0;
    for (int k = 0; k < 200; ++k) {
        FrameMomentum m;
        bool ok = false;
        double b = 0.0, u1 = 0.0;
        int draws = 0;
        // The reference repeats the normal while |b| >= 1, then takes the two direction uniforms.
        // A negative b is accepted.
        ASSERT_TRUE(draws::match([&] { m = fission_momentum(beta_f, 300.0, af, &ok); },
                              [&] {
                                  do {
                                      // Gold 300 has whole part 300, giving 0.1 * 300 = 30 per
                                      // unit normal.
                                      b = beta_f * (1.0 + 30.0 * rnorm());
                                      ++draws;
                                  } while (!(std::fabs(b) < 1.0));
                                  u1 = prn();
                                  prn();
                              }));
        ASSERT_TRUE(ok);
        redrawn += draws > 1;
        const double p = U * b / std::sqrt(1.0 - b * b) * af;
        // The magnitude is |p|. The ratio m.pl / p uses the signed p, so a negative speed reverses
        // the drawn direction.
        ASSERT_NEAR(std::sqrt(m.pl * m.pl + m.pt1 * m.pt1 + m.pt2 * m.pt2), std::fabs(p), 1e-9 * std::fabs(p));
        ASSERT_NEAR(m.pl / p, 2.0 * u1 - 1.0, 1e-9);
    }
    EXPECT_GT(redrawn, 50);

    // A speed that no draw brings below c: the bound of draws, then no momentum.
    bool ok = true;
    // A speed of 1.5 with no spread never drops below 1, so exactly fission_speed_redraw_limit
    // normals are drawn, no direction uniforms follow, and ok becomes false.
    ASSERT_TRUE(draws::match([&] { fission_momentum(1.5, 0.0, af, &ok); },
                          [] {
                              for (int k = 0; k < fission_speed_redraw_limit; ++k) rnorm();
                          }));
    EXPECT_FALSE(ok);
    FragmentInput in = base_input();
    in.f = 1.0;
    in.zf = 50;
    // The table TKE at charge 50 is shared with a partner of 235 - 0.01 u, which drives the speed
    // far above c. The kick fails before writing out.
    in.af = 0.01;  // a table TKE on a vanishing mass: beta far above 1
    FragmentExit out;
    out.a = 77.0;
    EXPECT_EQ(fragment_kick(in, KickVariant::target, &out), KICK_NO_FISSION_SPEED);
    EXPECT_EQ(out.a, 77.0);
}

TEST_F(Kinematics, UndefinedEnergyLossShiftLosesTheFragmentWithoutADraw)
{
    // The energy-loss shifts take a fragment moving with E - k Af (Ap - Af) /
    // ((Ap - 1) Ap) per u: below that energy (k 12: 3.01 MeV/u, k 8: 2.01
    // MeV/u for 119 u out of 238 u) the shift is not defined.
    const struct {
        double kauf;
        KickVariant variant;
        double e;
        int status;
    } cases[] = {
        {-2.0, KickVariant::target, 2.9, KICK_NO_SHIFT},
        {-2.0, KickVariant::target, 3.1, KICK_OK},
        {-3.0, KickVariant::target, 1.9, KICK_NO_SHIFT},
        {-3.0, KickVariant::target, 2.1, KICK_OK},
        {-2.0, KickVariant::reaction_target, 2.9, KICK_NO_SHIFT},
        {-3.0, KickVariant::reaction_target, 1.9, KICK_NO_SHIFT},
        {-3.0, KickVariant::reaction_target, 2.1, KICK_OK},
    };
    for (const auto& c : cases) {
        FragmentInput in = base_input();
        // Af = 119 is half of Ap, so the threshold is k 119*119/(237*238): 3.0126 MeV/u for k = 12
        // and 2.0084 MeV/u for k = 8.
        in.af = 119.0;
        in.zf = 46;
        in.d_kauf = c.kauf;
        in.e = c.e;
        FragmentExit out;
        out.a = 77.0;
        int status = -1;
        // An undefined shift must draw nothing and leave out untouched. The defined cases are
        // checked only for finite results.
        if (c.status == KICK_NO_SHIFT) {
            EXPECT_TRUE(draws::match([&] { status = fragment_kick(in, c.variant, &out); }, [] {}));
            EXPECT_EQ(out.a, 77.0);
        } else {
            status = fragment_kick(in, c.variant, &out);
            EXPECT_TRUE(std::isfinite(out.a) && std::isfinite(out.e)) << c.kauf << " " << c.e;
        }
        EXPECT_EQ(status, c.status) << c.kauf << " at " << c.e;
    }
}
