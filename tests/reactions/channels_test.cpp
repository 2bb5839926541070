// Two-body and fusion reaction channels: kinematics against conservation
// laws, the angular window, evaporation chains, fusion-fission speeds,
// radiative capture, failures and the exact draws.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "reactions/channels.h"
#include "reactions/mass.h"
#include "core/random.h"
#include "core/state.h"
#include "support/draws.h"
#include "support/testutil.h"

namespace {

// Energy of one atomic mass unit in MeV: masses from simass, in u, are multiplied by it, and
// kinetic energies per u are scaled by mass over it, so 20 MeV/u on a 40 u ion is 800 MeV.
constexpr double U = 931.4940954;

int count_of(const std::string& text, const std::string& what)
{
    int n = 0;
    // The search resumes one character after each hit, so overlapping matches count too: "aa"
    // occurs 3 times in "aaaa". The tests use it to count repeated warning lines in captured
    // output.
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// A ray from entry 1 on (in[0] = x ... in[13]).
struct RayIn {
    std::array<double, 14> v{};
    RayIn(double e, double a, double b, double mass, int z)
    {
        // Entries 10 to 13 are not set below and keep -1000.
        v.fill(-1000.0);
        // x and y (0.1, -0.2), time (0.5) and the electron count (3) are values the tests check
        // are left as they were after a reaction.
        v[0] = 0.1;
        v[1] = a;
        v[2] = -0.2;
        v[3] = b;
        v[4] = e;
        v[5] = 0.5;
        v[6] = mass;
        v[7] = z;
        v[8] = 3;
        v[9] = 1.0;
    }
    // The channel routines read and overwrite the ray through this pointer, and the tests then
    // read the results from v.
    double* in() { return v.data(); }
};

class Channels : public testing::Test {
protected:
    void SetUp() override
    {
        // The table is read fresh for each test, so a mode or table choice changed in one test
        // does not reach the next.
        reset_mass_tables();
        ASSERT_EQ(read_audi_table(testutil::source_dir() + "/data/mass.mas12"), 0);
        mass_tables.i_sel_mass_table = 2;
        // The generator state is cleared before seeding, so every test starts from the same
        // sequence; the draw replays below depend on that.
        random_state = RandomState{};
        random_initialize(4895785);
        run.d_pi = 3.141592653589793;
    }
    void TearDown() override { reset_mass_tables(); }
};

// Invariant mass energy squared of projectile (mass m1, e per u) on m2 at rest.
double s_of(double m1, double e_u, double m2)
{
    // e1 is the projectile's total energy: rest mass plus e_u times its mass in u. With m2 at
    // rest, s = m1² + m2² + 2·e1·m2, and sqrt(s) minus a compound mass gives that compound's
    // excitation.
    double e1 = m1 + e_u * m1 / U;
    return m1 * m1 + m2 * m2 + 2.0 * e1 * m2;
}

// Laboratory momentum vector of an ion of mass m (MeV) with energy e per u
// and angles a, b (mrad).
std::array<double, 3> lab_vector(double a, double b, double e_u, double m)
{
    // a and b are slopes in mrad: px/pz = a/1000 and py/pz = b/1000. a = 15, b = -8 therefore
    // points along (0.015, -0.008, 1) divided by its length n.
    double t = e_u * m / U;
    double p = std::sqrt(t * (t + 2.0 * m));
    double ta = a / 1000.0, tb = b / 1000.0;
    double n = std::sqrt(1.0 + ta * ta + tb * tb);
    return {p * ta / n, p * tb / n, p / n};
}

TEST_F(Channels, ElasticScatteringFollowsTwoBodyKinematics)
{
    // 40Ar on 208Pb at 20 MeV/u, along the axis, at fixed centre-of-mass angles.
    const int zp = 18, zt = 82;
    const double ap = simass(zp, 40, 1), at = simass(zt, 208, 1);
    const double m1 = ap * U, m2 = at * U;
    double previous = 1e9;
    // Each window [theta, theta + 1e-7] pins the centre-of-mass angle, so one exact energy and lab
    // angle can be predicted.
    for (double theta : {5.0, 20.0, 60.0, 90.0}) {
        SCOPED_TRACE(theta);
        RayIn r(20.0, 0.0, 0.0, ap, zp);
        double u1 = 0.0;
        // The replay checks that one elastic event uses exactly two prn draws.
        ASSERT_TRUE(draws::match(
            [&] { ASSERT_EQ(reaction_inelastic_scattering(r.in(), 0, 0, theta, theta + 1e-7, zp, ap, zt, at, zp, ap), 0); },
            [&] { u1 = prn(), prn(); }));
        // Expected from the invariants.
        double s = s_of(m1, 20.0, m2);
        double w = std::sqrt(s);
        double e1 = m1 * (1.0 + 20.0 / U);
        double p1 = std::sqrt(e1 * e1 - m1 * m1);
        // bcm is the centre-of-mass velocity, p1/(e1 + m2). pstar = p1·m2/sqrt(s) is the elastic
        // momentum in that frame, and e3 boosts the ejectile's energy back to the lab.
        double bcm = p1 / (e1 + m2), gcm = 1.0 / std::sqrt(1.0 - bcm * bcm);
        double pstar = p1 * m2 / w;
        double e3star = std::sqrt(m1 * m1 + pstar * pstar);
        double th = theta * 3.14159265 / 180.0;
        double e3 = gcm * (e3star + bcm * pstar * std::cos(th));
        double t_u = (e3 - m1) / (m1 / U);
        EXPECT_NEAR(r.v[4], t_u, 2e-6 * t_u);
        double tan_lab = pstar * std::sin(th) / (gcm * (pstar * std::cos(th) + bcm * e3star));
        // Because a and b are slopes in mrad, hypot(a, b)/1000 is the tangent of the lab angle,
        // compared here with the tangent from the boost.
        EXPECT_NEAR(std::hypot(r.v[1], r.v[3]) / 1000.0, std::fabs(tan_lab), 1e-5);
        // previous starts at 1e9, so the first angle always passes; after that the energy must
        // fall strictly as theta rises.
        EXPECT_LT(r.v[4], previous);   // falls with the centre-of-mass angle
        previous = r.v[4];
        EXPECT_DOUBLE_EQ(r.v[6], ap);
        EXPECT_EQ(r.v[7], zp);
        // x, y, time and electrons stay.
        EXPECT_EQ(r.v[0], 0.1);
        EXPECT_EQ(r.v[2], -0.2);
        EXPECT_EQ(r.v[5], 0.5);
        EXPECT_EQ(r.v[8], 3);
    }
}

TEST_F(Channels, InelasticScatteringConservesEnergyAndMomentum)
{
    const int zp = 36, zt = 6, zf = 36;
    const double ap = simass(zp, 86, 1), at = simass(zt, 12, 1), af = ap;
    const double ex3 = 2.5, ex4 = 4.4;
    RayIn r(100.0, 15.0, -8.0, ap, zp);
    // With thmin = thmax = -1 the angle is left to the routine. The excitations raise the ejectile
    // mass by 2.5 MeV and the recoil mass by 4.4 MeV.
    ASSERT_EQ(reaction_inelastic_scattering(r.in(), ex3, ex4, -1.0, -1.0, zp, ap, zt, at, zf, af), 0);
    EXPECT_DOUBLE_EQ(r.v[6], af);
    // Ejectile four-momentum (with its excitation) in the lab, recoil by difference.
    const double m1 = ap * U, m2 = at * U, m3 = af * U + ex3;
    const double m4 = simass(zt, 12, 1) * U + ex4;
    // The channel turns by atan(a) in x-z, then by atan(b) in y-z.
    double e1 = m1 * (1.0 + 100.0 / U);
    double pp1 = std::sqrt(e1 * e1 - m1 * m1);
    double al = std::atan(0.015), be = std::atan(-0.008);
    std::array<double, 3> p1 = {pp1 * std::sin(al), pp1 * std::sin(be) * std::cos(al),
                                pp1 * std::cos(be) * std::cos(al)};
    auto p3 = lab_vector(r.v[1], r.v[3], r.v[4], m3);
    double e3 = m3 * (1.0 + r.v[4] / U);
    // The recoil takes whatever energy and momentum the ejectile leaves. Its invariant mass must
    // equal the excited 12C mass m4 within 1e-4 MeV, which checks both excitations and the two
    // rotations.
    double e4 = e1 + m2 - e3;
    double q2 = 0.0;
    for (int k = 0; k < 3; ++k) q2 += (p1[k] - p3[k]) * (p1[k] - p3[k]);
    EXPECT_NEAR(std::sqrt(e4 * e4 - q2), m4, 1e-4);
}

TEST_F(Channels, AngularWindow)
{
    const int zp = 18, zt = 82;
    const double ap = simass(zp, 40, 1), at = simass(zt, 208, 1);
    struct Case {
        double thmin, thmax;
        bool warns;
    };
    // Going by the expected values, a window warns when its bounds are equal, when a bound is
    // below 0 or when it runs past 180. 10–180 and 0–5 are accepted.
    const Case cases[] = {{30.0, 30.0, true}, {-1.0, -1.0, true}, {10.0, 180.0, false},
                          {10.0, 181.0, true}, {0.0, 5.0, false}, {-0.5, 5.0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.thmin);
        SCOPED_TRACE(c.thmax);
        std::string out = testutil::captured_stdout([&] {
            // Each of the 50 calls prints its own warning, so the count is 50 or 0. Even a warned
            // call still makes its two prn draws.
            for (int k = 0; k < 50; ++k) {
                RayIn r(20.0, 0.0, 0.0, ap, zp);
                ASSERT_TRUE(draws::match(
                    [&] { reaction_inelastic_scattering(r.in(), 0, 0, c.thmin, c.thmax, zp, ap, zt, at, zp, ap); },
                    [] { prn(), prn(); }));
                if (!c.warns) {
                    // Lab angle within the lab images of the window (projectile lighter: monotonic).
                    RayIn lo(20.0, 0.0, 0.0, ap, zp), hi(20.0, 0.0, 0.0, ap, zp);
                    reaction_inelastic_scattering(lo.in(), 0, 0, c.thmin, c.thmin + 1e-9, zp, ap, zt, at, zp, ap);
                    // Capping at 179.9 keeps the narrow upper window inside 0–180. Since energy
                    // falls with angle, hi gives the lowest energy the window allows and lo the
                    // highest.
                    reaction_inelastic_scattering(hi.in(), 0, 0, std::min(c.thmax, 179.9), std::min(c.thmax, 179.9) + 1e-9,
                                                  zp, ap, zt, at, zp, ap);
                    EXPECT_GE(r.v[4], hi.v[4] - 1e-9);
                    EXPECT_LE(r.v[4], lo.v[4] + 1e-9);
                }
            }
        });
        EXPECT_EQ(count_of(out, "*** warning inconsistent angular range for theta, use 0-180deg.\n"),
                  c.warns ? 50 : 0);
    }
}

TEST_F(Channels, InelasticScatteringBelowThreshold)
{
    const int zp = 8, zt = 6;
    const double ap = simass(zp, 16, 1), at = simass(zt, 12, 1);
    // The 20 MeV excitation asked for exceeds the energy available in the centre of mass. The
    // routine returns 1, sets the energy to zero and prints the sqrt error, yet it still draws
    // twice.
    RayIn r(1.0, 5.0, 5.0, ap, zp);   // 16 MeV in the lab, about 7 MeV in the centre of mass
    int result = 0;
    std::string out = testutil::captured_stdout([&] {
        EXPECT_TRUE(draws::match(
            [&] { result = reaction_inelastic_scattering(r.in(), 20.0, 0.0, -1, -1, zp, ap, zt, at, zp, ap); },
            [] { prn(), prn(); }));
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(r.v[4], 0.0);
    EXPECT_NE(out.find("*** error in kinematics, argument of sqrt<0 \n"), std::string::npos);
}

TEST_F(Channels, BackwardEjectileIsRefused)
{
    // A heavy target and a light projectile scattered at 170 degrees move backwards.
    const int zp = 2, zt = 82;
    const double ap = simass(zp, 4, 1), at = simass(zt, 208, 1);
    RayIn r(5.0, 0.0, 0.0, ap, zp);
    int result = 0;
    std::string out = testutil::captured_stdout(
        [&] { result = reaction_inelastic_scattering(r.in(), 0, 0, 170.0, 171.0, zp, ap, zt, at, zp, ap); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(r.v[4], 0.0);
    EXPECT_NE(out.find("*** warning backward scattered ions, KORVEL can't handle opposite direction.\n"),
              std::string::npos);
}

TEST_F(Channels, FusionEvaporationResidue)
{
    // 48Ca + 208Pb at 4.8 MeV/u: compound 256No with about 25 MeV excitation.
    const int zp = 20, zt = 82;
    const double ap = simass(zp, 48, 1), at = simass(zt, 208, 1);
    RayIn r(4.8, 0.0, 0.0, ap, zp);
    const RandomState start = random_state;
    // The result starts at 9, so a call that never writes it fails the assertion.
    int result = 9;
    std::string out = testutil::captured_stdout([&] { result = reaction_fusion(r.in(), 0, 0, 0, 0, zp, ap, zt, at, 102, 0.0, 1); });
    ASSERT_EQ(result, 0) << out;
    EXPECT_EQ(r.v[7], 102);
    // The residue mass is rounded to the nearest integer, so emitted is 256 minus that mass
    // number: one to four neutrons at this energy.
    int a_res = static_cast<int>(r.v[6] + 0.5);
    int emitted = 256 - a_res;
    EXPECT_GE(emitted, 1);
    EXPECT_LE(emitted, 4);
    EXPECT_NEAR(r.v[6], simass(102, a_res, 1), 1e-12);
    // Mode 1: two draws per emitted neutron, nothing else.
    const RandomState after = random_state;
    random_state = start;
    // Replaying two prn per neutron from the saved start has to land exactly on the state after
    // the call. Any extra draw in mode 1 would break this.
    for (int k = 0; k < 2 * emitted; ++k) prn();
    EXPECT_TRUE(draws::same(random_state, after));
    // The residue moves with about the centre-of-mass velocity.
    const double m1 = ap * U, m2 = at * U;
    double e1 = m1 * (1.0 + 4.8 / U);
    double p1 = std::sqrt(e1 * e1 - m1 * m1);
    double bcm = p1 / (e1 + m2);
    // (gamma_cm - 1)·U is the kinetic energy per u of a body moving at the centre-of-mass
    // velocity. The 30 % tolerance leaves room for the kicks of evaporation.
    double e_cm_u = (1.0 / std::sqrt(1.0 - bcm * bcm) - 1.0) * U;
    EXPECT_NEAR(r.v[4], e_cm_u, 0.3 * e_cm_u);
}

TEST_F(Channels, FusionEvaporationProtonsNeedExcitation)
{
    // With 9 MeV of excitation no proton can leave over the barrier: the
    // residue keeps Z3 and only neutrons go.
    const int zp = 20, zt = 82;
    const double ap = simass(zp, 48, 1), at = simass(zt, 208, 1);
    const double m1 = ap * U, m2 = at * U, mc = simass(102, 256, 1) * U;
    double lo = 0.0, hi = 10.0;
    // Bisection of 0–10 MeV/u for the lab energy whose centre-of-mass energy above the 256No mass
    // is 9 MeV. lo ends just below that point.
    for (int k = 0; k < 100; ++k) {
        double e = (lo + hi) / 2.0;
        (std::sqrt(s_of(m1, e, m2)) - mc < 9.0 ? lo : hi) = e;
    }
    RayIn r(lo, 0.0, 0.0, ap, zp);
    // The fragment charge passed here is 90, but the residue must stay at Z 102 because no proton
    // can leave.
    ASSERT_EQ(reaction_fusion(r.in(), 0, 0, 0, 0, zp, ap, zt, at, 90, 0.0, 1), 0);
    EXPECT_EQ(r.v[7], 102);
    // A hot compound evaporates protons down to the fragment's charge.
    RayIn hot(15.0, 0.0, 0.0, ap, zp);
    std::string out = testutil::captured_stdout([&] {
        // b_check makes the routine print each emission. It is switched back off inside the
        // capture so the output stays with this test.
        opt.b_check = 1;
        EXPECT_EQ(reaction_fusion(hot.in(), 0, 0, 0, 0, zp, ap, zt, at, 101, 0.0, 1), 0);
        opt.b_check = 0;
    });
    EXPECT_EQ(hot.v[7], 101);
    EXPECT_EQ(count_of(out, "fusion:proton emission E_p="), 1);
    // At 15 MeV/u exactly one proton goes, taking Z from 102 down to the requested 101. At least
    // five neutron lines carry E_n = 1.700000.
    EXPECT_GE(count_of(out, "fusion:neutron emission E_n=1.700000\n"), 5);
}

TEST_F(Channels, FusionEvaporationThermalModesDraw)
{
    const int zp = 20, zt = 82;
    const double ap = simass(zp, 48, 1), at = simass(zt, 208, 1);
    struct Case {
        int mode, normals;
    };
    // Modes 11 and 13 draw three normals per neutron, and modes 21 and 23 draw four, each followed
    // by two prn for theta and phi.
    for (Case c : {Case{11, 3}, Case{13, 3}, Case{21, 4}, Case{23, 4}}) {
        SCOPED_TRACE(c.mode);
        RayIn r(5.0, 0.0, 0.0, ap, zp);
        const RandomState start = random_state;
        ASSERT_EQ(reaction_fusion(r.in(), 0, 0, 0, 0, zp, ap, zt, at, 102, 0.0, c.mode), 0);
        const RandomState after = random_state;
        int emitted = 256 - static_cast<int>(r.v[6] + 0.5);
        ASSERT_GE(emitted, 1);
        // Per emitted neutron its thermal normals, theta and phi; the last
        // try may stop after its thermal draws.
        random_state = start;
        for (int k = 0; k < emitted; ++k) {
            for (int j = 0; j < c.normals; ++j) rnorm();
            prn(), prn();
        }
        bool exact = draws::same(random_state, after);
        for (int j = 0; j < c.normals; ++j) rnorm();
        bool with_last_try = draws::same(random_state, after);
        // An extra set of normals with no angle draws is accepted, since it matches a final try
        // that stops after its thermal draws.
        EXPECT_TRUE(exact || with_last_try);
        // The generator is put back where the call left it, so the next mode continues from there.
        random_state = after;
    }
}

TEST_F(Channels, FusionFissionFragmentSpeedInTheCompoundFrame)
{
    // 238U on 12C at 20 MeV/u: the compound is fast enough for forward fragments.
    const int zp = 92, zt = 6, zf = 50;
    const double ap = simass(zp, 238, 1), at = simass(zt, 12, 1), af = 130.0;
    const double a3 = simass(98, 250, 1);
    for (int sel : {1, 2, 3, 4}) {
        SCOPED_TRACE(sel);
        for (double a : {0.0, 12.0}) {
            RayIn r(20.0, a, a / 2.0, ap, zp);
            ASSERT_TRUE(draws::match(
                [&] { ASSERT_EQ(reaction_fusion_fission(r.in(), 0, 0, 0, 0, zp, ap, zt, at, zf, af, sel, 0.9), 0); },
                [&] {
                    rnorm();
                    prn(), prn();
                    // Along the axis (a = 0) the routine makes one more prn draw than with a
                    // tilted beam.
                    if (a == 0.0) prn();
                }));
            EXPECT_EQ(r.v[6], af);
            EXPECT_EQ(r.v[7], zf);
            EXPECT_EQ(r.v[8], 0.0);
            double tke = 0.0;
            ASSERT_TRUE(fusion_fission_tke(sel, 98, a3, zf, af, &tke));
            // b4 is the non-relativistic speed of fragment af when the total kinetic energy is
            // shared by momentum balance with its partner of mass a3 - af. p4 = gamma·beta·af·U is
            // the matching momentum.
            double b4 = std::sqrt((a3 - af) * (2.0 * tke / U) / (a3 * af));
            double p4 = U * b4 / std::sqrt(1.0 - b4 * b4) * af;
            // Back into the compound's frame along its direction.
            const double m1 = ap * U, m2 = simass(zt, 12, 1) * U, m4 = af * U;
            double e1 = m1 * (1.0 + 20.0 / U);
            double p1 = std::sqrt(e1 * e1 - m1 * m1);
            double bcm = p1 / (e1 + m2), gcm = 1.0 / std::sqrt(1.0 - bcm * bcm);
            auto p = lab_vector(r.v[1], r.v[3], r.v[4], m4);
            // The beam direction is (a, a/2) in mrad, matching the ray's b = a/2.
            double ta = a / 1000.0, tb = a / 2000.0, nn = std::sqrt(1 + ta * ta + tb * tb);
            double n[3] = {ta / nn, tb / nn, 1.0 / nn};
            double along = p[0] * n[0] + p[1] * n[1] + p[2] * n[2];
            double tr2 = p[0] * p[0] + p[1] * p[1] + p[2] * p[2] - along * along;
            double e = std::sqrt(m4 * m4 + along * along + tr2);
            // Only the momentum along the beam is boosted back by bcm; the transverse part tr2 is
            // unchanged. The resulting magnitude must equal p4 to one part in a million.
            double along_cm = gcm * (along - bcm * e);
            EXPECT_NEAR(std::sqrt(along_cm * along_cm + tr2), p4, 1e-6 * p4);
        }
    }
}

TEST_F(Channels, FusionFissionTkeForms)
{
    const double a3 = 256.0, af = 130.0;
    const double c3 = std::pow(a3, 0.3333333333333333);
    const double pair = std::pow(af, 0.3333333333333333) + std::pow(a3 - af, 0.3333333333333333);
    double tke = 0.0;
    ASSERT_TRUE(fusion_fission_tke(1, 102, a3, 50, af, &tke));
    EXPECT_NEAR(tke, 22.2 + 0.1071 * 102 * 102 / c3, 1e-9);
    ASSERT_TRUE(fusion_fission_tke(2, 102, a3, 50, af, &tke));
    EXPECT_NEAR(tke, 0.14 * 102 * 102 / c3 - 30.0, 1e-9);
    ASSERT_TRUE(fusion_fission_tke(3, 102, a3, 50, af, &tke));
    // Forms 3 and 4 use the fragment charge 50 and its partner 52 = 102 - 50, and pair sums the
    // cube roots of both fragment masses.
    EXPECT_NEAR(tke, 7.3 + 0.755 * 50 * 52 / pair, 1e-9);
    ASSERT_TRUE(fusion_fission_tke(4, 102, a3, 50, af, &tke));
    EXPECT_NEAR(tke, 1.43996 * 50 * 52 / (2.0 + 1.64333 * pair), 1e-9);
    // Selectors outside 1–4 give false.
    EXPECT_FALSE(fusion_fission_tke(5, 102, a3, 50, af, &tke));
    EXPECT_FALSE(fusion_fission_tke(0, 102, a3, 50, af, &tke));
}

TEST_F(Channels, FusionFissionSpreadAndUnknownSelector)
{
    const int zp = 20, zt = 82;
    const double ap = simass(zp, 48, 1), at = simass(zt, 208, 1);
    // d_gold 2.7: a spread of 20 % with the drawn normal deviate.
    RayIn wide(6.0, 5.0, 0.0, ap, zp), narrow(6.0, 5.0, 0.0, ap, zp);
    const RandomState start = random_state;
    // Both calls start from the same generator state, so the only difference between them is the
    // 2.7 spread, which moves the energy.
    reaction_fusion_fission(wide.in(), 0, 0, 0, 0, zp, ap, zt, at, 50, 130.0, 1, 2.7);
    random_state = start;
    reaction_fusion_fission(narrow.in(), 0, 0, 0, 0, zp, ap, zt, at, 50, 130.0, 1, 0.0);
    EXPECT_NE(wide.v[4], narrow.v[4]);
    // Selector 5 has no systematics: refused, nothing drawn, ray unchanged.
    RayIn r(6.0, 5.0, 0.0, ap, zp);
    const auto before = r.v;
    int result = 0;
    std::string out = testutil::captured_stdout([&] {
        // An empty replay means selector 5 draws nothing. The ray compares equal element by
        // element to its copy.
        EXPECT_TRUE(draws::match(
            [&] { result = reaction_fusion_fission(r.in(), 0, 0, 0, 0, zp, ap, zt, at, 50, 130.0, 5, 0.0); },
            [] {}));
    });
    EXPECT_NE(result, 0);
    EXPECT_EQ(r.v, before);
    EXPECT_NE(out.find("i_dist=5"), std::string::npos);
}

TEST_F(Channels, RadiativeCaptureMovesWithTheCentreOfMass)
{
    const int zp = 1, zt = 6;
    const double ap = simass(zp, 1, 1), at = simass(zt, 12, 1);
    for (double a : {0.0, 20.0}) {
        RayIn r(0.5, a, 0.0, ap, zp);
        // Capture of a proton on 12C gives 13N (Z 7, A 13) with no draws.
        ASSERT_TRUE(draws::match([&] { ASSERT_EQ(reaction_radiative_capture(r.in(), 0, 0, 0, 0, zp, ap, zt, at, 7, 13, 1), 0); },
                              [] {}));
        const double m1 = ap * U, m2 = simass(zt, 12, 1) * U;
        double e1 = m1 * (1.0 + 0.5 / U);
        double p1 = std::sqrt(e1 * e1 - m1 * m1);
        double bcm = p1 / (e1 + m2);
        // The product takes the centre-of-mass velocity, (gamma_cm - 1)·U per u, and keeps the
        // beam direction a.
        EXPECT_NEAR(r.v[4], (1.0 / std::sqrt(1.0 - bcm * bcm) - 1.0) * U, 1e-9);
        EXPECT_NEAR(r.v[1], a, 1e-9);
        EXPECT_NEAR(r.v[3], 0.0, 1e-12);
        EXPECT_DOUBLE_EQ(r.v[6], simass(7, 13, 1));
        EXPECT_EQ(r.v[7], 7);
        EXPECT_EQ(r.v[8], 3);   // electrons unchanged
    }
    // No motion, no product.
    RayIn still(0.0, 0.0, 0.0, ap, zp);
    // With zero energy there is no product: the routine returns -1 and the energy stays 0.
    EXPECT_EQ(reaction_radiative_capture(still.in(), 0, 0, 0, 0, zp, ap, zt, at, 7, 13, 1), -1);
    EXPECT_EQ(still.v[4], 0.0);
}

TEST_F(Channels, IonMassOptionAddsElectronMassesToTheRecoil)
{
    // 16O(12C, 11B)17F-like transfer on bare ions: the recoil (Z 5) is the
    // ion mass from simass plus 0.511 MeV per electron the target had more.
    const int zp = 8, zt = 6, zf = 9;
    // The mode is set before the simass calls, so ap, at, af and m4 all come from it. It is
    // cleared only after m4 has been computed.
    mass_tables.b_mass_mode = 1;
    const double ap = simass(zp, 16, 1), at = simass(zt, 12, 1), af = simass(zf, 17, 1);
    RayIn r(50.0, 0.0, 0.0, ap, zp);
    ASSERT_EQ(reaction_inelastic_scattering(r.in(), 0, 0, 10, 10.001, zp, ap, zt, at, zf, af), 0);
    // The recoil is Z 8 + 6 - 9 = 5 and A 16 + 12 - 17 = 11, with one electron mass added for the
    // target's one extra charge (6 - 5).
    const double m4 = simass(5, 11, 1) * U + 0.511 * (6 - 5);
    mass_tables.b_mass_mode = 0;
    const double m1 = ap * U, m2 = at * U, m3 = af * U;
    double e1 = m1 * (1.0 + 50.0 / U);
    double p1 = std::sqrt(e1 * e1 - m1 * m1);
    auto p3 = lab_vector(r.v[1], r.v[3], r.v[4], m3);
    double e3 = m3 * (1.0 + r.v[4] / U);
    double e4 = e1 + m2 - e3;
    // The beam is along the axis here, so p1 only has a z component.
    double q2 = p3[0] * p3[0] + p3[1] * p3[1] + (p1 - p3[2]) * (p1 - p3[2]);
    EXPECT_NEAR(std::sqrt(e4 * e4 - q2), m4, 1e-4);
    EXPECT_DOUBLE_EQ(r.v[6], af);
    EXPECT_EQ(r.v[7], zf);
}

}  // namespace
