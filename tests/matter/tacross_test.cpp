#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "matter/energy_loss.h"
#include "matter/matter_fixture.h"
#include "reactions/epax.h"
#include "reactions/reaction_xs.h"
#include "matter/tacross.h"
#include "core/state.h"

namespace {

// A beam of 40Ar on a carbon target with analytic stopping data; the
// fragment table and the listing are the test's own.
class Tacross : public ::testing::Test {
protected:
    mt::StateGuard guard;
    DeckOptions saved_opt = opt;
    std::vector<double> saved_d_v_gs = run.d_v_gs;
    std::vector<double> a = std::vector<double>(501, 0.0);
    std::vector<int> z = std::vector<int>(501, 0);
    FILE* listing = nullptr;
    std::string out;      // standard output
    std::string listed;   // listing block
    int rc = -1;          // tacross's result

    static constexpr double eb = 150.0, ab = 39.9624, at = 12.0, t = 2000.0;
    static constexpr int zb = 18, zt = 6;

    void SetUp() override
    {
        opt = DeckOptions();
        // range 50 E mg/cm2 (E in MeV/u) for every ion: the beam leaves the
        // middle of the target near 132 MeV/u
        mt::install_all(6, [](int q) { return mt::linear_record(q, 2.0f * q, mt::carbon, 50.0); }, 20);
        mt::install_all(201, [](int q) { return mt::linear_record(q, 2.0f * q, mt::carbon, 50.0); }, 20);
        run.d_v_gs.assign(501, 1.0);
        production = ProductionState();
        listing = std::tmpfile();
        run.listing = listing;
        a[1] = 34.969;  // 35Cl
        z[1] = 17;
        a[2] = 32.0;    // 32S
        z[2] = 16;
        a[3] = 36.0;    // 36Ar
        z[3] = 18;
    }
    void TearDown() override
    {
        std::fclose(listing);
        opt = saved_opt;
        run.d_v_gs = saved_d_v_gs;
        production = ProductionState();
    }

    void call(int i_fmax, int mode, double target_mass = at, int target_z = zt)
    {
        call_with(eb, t, i_fmax, mode, target_mass, target_z);
    }
    void call_with(double beam_energy, double thickness, int i_fmax, int mode, double target_mass = at,
                   int target_z = zt)
    {
        testing::internal::CaptureStdout();
        rc = tacross(beam_energy, ab, zb, thickness, target_mass, target_z, a.data(), z.data(), i_fmax, mode);
        out = testing::internal::GetCapturedStdout();
        std::fflush(listing);
        std::rewind(listing);
        listed.clear();
        char buf[512];
        while (std::fgets(buf, sizeof buf, listing) != nullptr) listed += buf;
    }

    static double e_mid(double thickness = t)
    {
        double e = 0.0;
        int err = 0;
        sienver(ab, zb, 0, eb, at, zt, thickness / 2.0, &e, 0.0, &err);
        return e;
    }

    // Loss exponent per mg/cm2 of an ion in the carbon target.
    static double exponent(double m, int q, double e)
    {
        double e1, e2, sum;
        sied(12, zt, m, q, e, &e1, &e2, &sum);
        return (sum + sikox1(m, 12.0, e)) * -6.022045e-07 / at;
    }

    // The rate of fragment i for a cross section of 1 mb, in a target of
    // `thickness` mg/cm2.
    double rate_per_mb(int i, double thickness = t) const
    {
        const double m_b = exponent(ab, zb, eb);
        const double m_f = exponent(a[i], z[i], fragment_energy(e_mid(thickness), ab, a[i]));
        return -6.022045e-07 * (std::exp(m_b * thickness) - std::exp(m_f * thickness)) / at / (m_f - m_b);
    }
};

}  // namespace

TEST_F(Tacross, FragmentEnergyAfterTheMomentumShift)
{
    // no mass lost: no shift
    EXPECT_NEAR(fragment_energy(200.0, 40.0, 40.0), 200.0, 1e-9);
    // p = -13 * 4 / beta MeV/c per u lowers the energy per u
    const double e = fragment_energy(200.0, 40.0, 36.0);
    const double gamma = (931.4940954 + 200.0) / 931.4940954;
    const double beta = std::sqrt(1.0 - 1.0 / (gamma * gamma));
    const double p = -52.0 / beta;
    const double m = 36.0 * 931.4940954;
    EXPECT_NEAR(e, (p * beta + std::sqrt(m * m + p * p)) * gamma / 36.0 - 931.4940954, 1e-9);
    EXPECT_LT(e, 200.0);
}

TEST_F(Tacross, OneMillibarnWithoutTableAndTheListingBlock)
{
    call(3, 2);
    EXPECT_EQ(run.d_v_gs[0], 1.0);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_NEAR(run.d_v_gs[i], rate_per_mb(i), 1e-12 * rate_per_mb(i)) << i;
        const double m_b = exponent(ab, zb, eb);
        const double m_f = exponent(a[i], z[i], fragment_energy(e_mid(), ab, a[i]));
        EXPECT_NEAR(production.d_target_mu[i], m_f - m_b, 1e-15) << i;
    }
    EXPECT_EQ(production.d_target_mu[4], 0.0);
    EXPECT_EQ(run.d_v_gs[4], 1.0);
    // a thin-target rate is about sigma * n * t: 2 g/cm2 of carbon, 1 mb
    EXPECT_NEAR(run.d_v_gs[1], 1e-27 * 6.022e23 * 2.0 / 12.0, 0.2 * 1e-4);

    // the block, with the beam's losses at the entrance energy
    const std::string sep = "  " + std::string(74, '*') + "\n";
    char line[400];
    std::string expected = sep + "  i_fmax =     3\n";
    std::snprintf(line, sizeof line, "  primary beam : mass = %8.4lf, charge =%3d, energy =%11.4le MeV/u\n", ab, zb, eb);
    expected += line;
    std::snprintf(line, sizeof line, "  target: mass =%9.4lf,  charge =%3d, thickness =%11.4le mg/cm**2\n", at, zt, t);
    expected += line;
    double e1, e2, sum_b;
    sied(12, zt, ab, zb, eb, &e1, &e2, &sum_b);
    std::snprintf(line, sizeof line, "  reaction loss: nuclear =%11.4le mb, electromagnetic =%11.4le mb\n",
                  sikox1(ab, 12.0, eb), sum_b);
    expected += line;
    std::snprintf(line, sizeof line, "  survival ratio =%11.8lf \n", std::exp(exponent(ab, zb, eb) * t));
    expected += line;
    for (int i = 1; i <= 3; ++i) {
        const double ef = fragment_energy(e_mid(), ab, a[i]);
        double sum_f;
        sied(12, zt, a[i], z[i], ef, &e1, &e2, &sum_f);
        expected += sep;
        std::snprintf(line, sizeof line, "  fragment%3d: mass =%9.5lf, charge =%3d\n", i, a[i], z[i]);
        expected += line;
        expected += "  production reaction: sigma = 1.0000e+00 mb, ED = 0.0000e+00\n";
        std::snprintf(line, sizeof line, "  reaction loss: nuclear =%11.4le mb, electromagnetic =%11.4le mb\n",
                      sikox1(a[i], 12.0, ef), sum_f);
        expected += line;
        std::snprintf(line, sizeof line, "  Overall production rate =%12.4le, (%12.4le of fragment1)\n",
                      run.d_v_gs[i], run.d_v_gs[i] / run.d_v_gs[1]);
        expected += line;
    }
    expected += sep;
    EXPECT_EQ(listed, expected);
    EXPECT_NE(listed.find("(  1.0000e+00 of fragment1)"), std::string::npos);
    EXPECT_EQ(out, "");
}

// The rate is the difference of the beam's and the fragment's exponentials
// as they stand, digit for digit, also where it has lost digits to their
// nearness (1e-6 mg/cm2: they differ by about 1e-12). Only where the two agree
// to their last digits (1e-14 mg/cm2) is the difference no number: it would
// be 0 and fragment 1 refused; the product form gives sigma n t there.
TEST_F(Tacross, RateIsTheDifferenceOfTheExponentialsUnlessItIsLostInRounding)
{
    for (double thickness : {2000.0, 1e-6, 1e-14}) {
        SCOPED_TRACE(thickness);
        call_with(eb, thickness, 3, 2);
        ASSERT_EQ(rc, 0) << out;
        for (int i = 1; i <= 3; ++i) {
            SCOPED_TRACE(i);
            const double difference = rate_per_mb(i, thickness);
            if (thickness > 1e-10) {
                EXPECT_EQ(run.d_v_gs[i], difference);
            } else {
                EXPECT_EQ(difference, 0.0);
                EXPECT_NEAR(run.d_v_gs[i], 6.022045e-07 * thickness / at, 1e-9 * 6.022045e-07 * thickness / at);
            }
        }
    }
}

TEST_F(Tacross, LossesAtEntranceAndMiddleEnergies)
{
    // the beam enters above 141.5 MeV/u (Kox constant 2.05); every fragment
    // is taken at the middle of the target, below it (1.65)
    const double em = e_mid();
    ASSERT_GT(eb, 141.5);
    ASSERT_LT(em, 141.5);
    call(1, 2);
    char line[200];
    std::snprintf(line, sizeof line, "  reaction loss: nuclear =%11.4le mb,", sikox1(ab, 12.0, eb));
    EXPECT_NE(listed.find(line), std::string::npos);
    const double ef = fragment_energy(em, ab, a[1]);
    std::snprintf(line, sizeof line, "  reaction loss: nuclear =%11.4le mb,", sikox1(a[1], 12.0, ef));
    EXPECT_NE(listed.find(line), std::string::npos);
    std::snprintf(line, sizeof line, "  reaction loss: nuclear =%11.4le mb,", sikox1(a[1], 12.0, eb));
    EXPECT_EQ(listed.find(line), std::string::npos);
}

TEST_F(Tacross, EpaxVersionsInMode1)
{
    struct Case {
        int version;
        double (*sigma)(double af, int zf);
    };
    const Case cases[] = {
        {1, [](double af, int zf) { double s; sidistr(12.0, zt, ab, zb, af, zf, &s); return s; }},
        {2, [](double af, int zf) { return epaxf(12.0, zt, ab, zb, af, zf); }},
        {3, [](double af, int zf) { return epax3(ab, zb, 12.0, zt, af, zf); }},
        {4, [](double af, int zf) { return epax3(ab, zb, 12.0, zt, af, zf); }},
    };
    for (const Case& c : cases) {
        opt.EPAX_version = c.version;
        call(3, 1);
        for (int i = 1; i <= 3; ++i) {
            const double expected = c.sigma(a[i], z[i]) * rate_per_mb(i);
            EXPECT_NEAR(run.d_v_gs[i], expected, 1e-12 * expected) << c.version << " " << i;
        }
    }
    // mode 2 ignores EPAX
    call(3, 2);
    EXPECT_NEAR(run.d_v_gs[2], rate_per_mb(2), 1e-12 * rate_per_mb(2));
}

TEST_F(Tacross, UserCrossSectionsReplaceEveryOther)
{
    production.d_cross_section[17][18] = 2.5;  // 35Cl
    production.d_cross_section[16][16] = 0.0;  // 32S: a zero is used
    call(3, 1);
    EXPECT_NEAR(run.d_v_gs[1], 2.5 * rate_per_mb(1), 1e-12 * run.d_v_gs[1]);
    EXPECT_EQ(run.d_v_gs[2], 0.0);
    EXPECT_EQ(out,
              "Specified production cross section 2.500000 mb for Z=17 A=35 is used\n"
              "Specified production cross section 0.000000 mb for Z=16 A=32 is used\n");
    EXPECT_NE(listed.find("  production reaction: sigma = 2.5000e+00 mb,"), std::string::npos);

    call(3, 2);
    EXPECT_NEAR(run.d_v_gs[1], 2.5 * rate_per_mb(1), 1e-12 * run.d_v_gs[1]);
    EXPECT_NEAR(run.d_v_gs[3], rate_per_mb(3), 1e-12 * run.d_v_gs[3]);

    // the neutron number comes from the rounded mass; a fragment outside the
    // table has no entry
    a[1] = 35.49;
    call(1, 2);
    EXPECT_NE(out.find("Z=17 A=35 is used"), std::string::npos);
    a[1] = 250.0;
    z[1] = 17;
    call(1, 2);
    EXPECT_EQ(out, "");
}

TEST_F(Tacross, CrossSectionsOutsideTheirBoundsAreRefused)
{
    // fragment 1 is 35Cl (Z 17, N 18), fragment 2 32S (Z 16, N 16)
    const struct {
        int z, n;
        double sigma;
        const char* message;
    } cases[] = {
        {17, 18, 0.0, "<E> tacross: the production cross section of fragment 1 (Z=17 A=35) is 0 mb; every "
                      "fragment's weight is taken relative to fragment 1\n"},
        {17, 18, HUGE_VAL, "<E> tacross: the cross section inf mb given for fragment 1 (Z=17 A=35) is outside 0 "
                           "to 1e+09 mb\n"},
        {16, 16, -5.0, "<E> tacross: the cross section -5 mb given for fragment 2 (Z=16 A=32) is outside 0 to "
                       "1e+09 mb\n"},
        {16, 16, std::nan(""), "<E> tacross: the cross section nan mb given for fragment 2 (Z=16 A=32) is "
                               "outside 0 to 1e+09 mb\n"},
        {16, 16, 1e308, "<E> tacross: the cross section 1e+308 mb given for fragment 2 (Z=16 A=32) is outside 0 "
                        "to 1e+09 mb\n"},
        {16, 16, 1.000001e9, "<E> tacross: the cross section 1e+09 mb given for fragment 2 (Z=16 A=32) is "
                             "outside 0 to 1e+09 mb\n"},
        // a rate of fragment 1 that is 0 in floating point, and one so small
        // that the others' weights relative to it overflow
        {17, 18, 1e-320, "<E> tacross: the production rate of fragment 1 (Z=17 A=35) from 9.99989e-321 mb in "
                         "2000 mg/cm**2 is 0; every fragment's weight is taken relative to fragment 1\n"},
        {17, 18, 1e-300, " is more than 1e+100 times the rate "},
    };
    for (int mode : {1, 2}) {
        for (const auto& c : cases) {
            production = ProductionState();
            production.d_cross_section[c.z][c.n] = c.sigma;
            call(3, mode);
            EXPECT_EQ(rc, 1) << c.message;
            EXPECT_NE(out.find(c.message), std::string::npos) << out;
        }
    }
    // up to the bounds every rate and relative rate is a finite number
    for (double sigma : {1e9, 1e-90}) {
        production = ProductionState();
        production.d_cross_section[17][18] = sigma;
        call(3, 2);
        EXPECT_EQ(rc, 0) << out;
        for (int i = 1; i <= 3; ++i) {
            EXPECT_TRUE(std::isfinite(run.d_v_gs[i]) && run.d_v_gs[i] > 0.0) << sigma << " " << i;
            EXPECT_TRUE(std::isfinite(run.d_v_gs[i] / run.d_v_gs[1])) << sigma << " " << i;
        }
    }
    production = ProductionState();
    call(3, 2);
    EXPECT_EQ(rc, 0) << out;
}

TEST_F(Tacross, BeamStoppingBeforeTheMiddleOfTheTargetIsRefused)
{
    // about 8300 mg/cm2 of range at 150 MeV/u
    const double range = sirange(ab, zb, eb, at, zt);
    ASSERT_GT(range, 7000.0);
    ASSERT_LT(range, 10000.0);
    call_with(eb, 20000.0, 3, 2);
    EXPECT_EQ(rc, 1);
    char message[256];
    std::snprintf(message, sizeof message,
                  "<E> tacross: the beam (A=39.9624, Z=18, 150.0000 MeV/u) has a range of %.4le mg/cm**2 in the "
                  "target (A=12.0000, Z=6), less than half the target thickness 2.0000e+04 mg/cm**2\n",
                  range);
    EXPECT_EQ(out, message);
    EXPECT_EQ(listed, "");
    // beyond the middle the fragments' energies are defined
    call_with(eb, 14000.0, 3, 2);
    EXPECT_EQ(rc, 0) << out;
    for (int i = 1; i <= 3; ++i) EXPECT_TRUE(std::isfinite(run.d_v_gs[i]) && run.d_v_gs[i] > 0.0) << i;
}

TEST_F(Tacross, ZeroTargetMassGivesNoRates)
{
    call(3, 1, 0.4);
    EXPECT_EQ(out, "   sicross#1: zerodivide condition raised\n");
    for (int i = 0; i <= 3; ++i) EXPECT_EQ(run.d_v_gs[i], 1.0);
    for (int i = 0; i <= 3; ++i) EXPECT_EQ(production.d_target_mu[i], 0.0);
    EXPECT_EQ(listed, "");
}

TEST_F(Tacross, EqualAttenuationStopsTheComputation)
{
    // a compound target (no dissociation) and a fragment that is the beam
    // nuclide itself, in a thin target at 300 MeV/u: the entrance and the
    // middle energy lie in one band of the Kox constant, so the two exponents
    // are equal
    a[2] = ab;
    z[2] = zb;
    double em = 0.0;
    int err = 0;
    sienver(ab, zb, 0, 300.0, at, 201, 50.0, &em, 0.0, &err);
    ASSERT_GT(em, 141.5);
    ASSERT_LT(em, 300.0);
    testing::internal::CaptureStdout();
    tacross(300.0, ab, zb, 100.0, at, 201, a.data(), z.data(), 3, 2);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "   sicross#4: zerodivide condition raised\n");
    EXPECT_NE(run.d_v_gs[1], 1.0);  // computed before
    EXPECT_NE(production.d_target_mu[1], 0.0);
    EXPECT_EQ(run.d_v_gs[2], 1.0);
    EXPECT_EQ(run.d_v_gs[3], 1.0);
    EXPECT_EQ(production.d_target_mu[2], 0.0);
    std::fflush(listing);
    EXPECT_EQ(std::ftell(listing), 0L);  // no block
}

TEST_F(Tacross, DebugLine)
{
    opt.b_check = 1;
    call(1, 2);
    EXPECT_EQ(out.rfind("   tacross: tacross is being processed \n", 0), 0u);
}
