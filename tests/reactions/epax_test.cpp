#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "reactions/epax.h"
#include "core/state.h"

namespace {

// Restores the EPAX options.
struct EpaxOptions : ::testing::Test {
    DeckOptions saved = opt;
    void SetUp() override { opt = DeckOptions(); }
    void TearDown() override { opt = saved; }
};

double v11(double at, int zt, double ap, int zp, double a, int z)
{
    double s = -1.0;
    sidistr(at, zt, ap, zp, a, z, &s);
    return s;
}

struct Case {
    const char* name;
    double value;     // computed cross section, mb
    double expected;  // mb
};

void check(const Case& c)
{
    EXPECT_NEAR(c.value, c.expected, 1e-12 * std::fabs(c.expected)) << c.name;
}

}  // namespace

// Expected values: the steps of each parametrisation evaluated one by one in
// double precision (EPAX 2 with its single-precision inputs). The main
// intermediate values are given, rounded, so that a slip in one constant
// shows where it is. Zbeta(m) = m / (1.98 + 0.0155 m^(2/3)).
TEST_F(EpaxOptions, Epax11Values)
{
    const Case cases[] = {
        // 238U (Zbeta_p 92.4174, dZ = -0.41738) on 9Be -> 132Sn: x = 0.55462;
        // Delta = 0.02703*132 - 0.895 = 2.67296; q = 0.4x^2 + 0.6x^4 = 0.179815;
        // Zprob = 55.41946 + 2.67296 - 0.41738*0.179815 = 58.01737;
        // S = 450 (238^0.3333 + 9^0.3333 - 2.38) = 2653.18 mb; P = 0.0124547;
        // Y = P S exp(-P*106) = 8.82563 mb; R = 2.1779 exp(-0.00677021*132)
        // = 0.891093; neutron-rich side, U = 1.5: e = -R 8.01737^1.5 = -20.2288;
        // sigma = exp(e) sqrt(R/3.14159) Y.
        {"238U+9Be->132Sn", v11(9.0, 4, 238.0, 92, 132.0, 50), 7.7066431442609452e-09},
        // hydrogen target: S replaced by G = 3.14159*1.21*(1.85*a*b/(a+b)+a+b-1.9)^2*10
        // = 1804.01 mb with a = 238^0.3333, b = 1; every other factor as above.
        {"238U+p->132Sn", v11(1.0, 1, 238.0, 92, 132.0, 50), 5.2400800712965292e-09},
        // 40Ar on 9Be -> 35Cl: x = 0.875 > 0.86, Delta = 2.041e-4*35^2 *
        // (1 - 51*0.015^2) = 0.247153; Zprob = 16.31057 + 0.24715 - 0.50747*0.657959
        // = 16.22382 (Z = 17 is proton-rich: exponent 2); R = 1.72615
        // (widened by 1 + 20*0.015^2); e = -R 0.77618^2 = -1.03992.
        {"40Ar+9Be->35Cl", v11(9.0, 4, 40.0, 18, 35.0, 17), 15.518035313977212},
        // 33S (dZ = +0.57561: q = 0.6 x^4) on 9Be -> 30P: Zprob = 14.48382;
        // Z = 14 lies on the neutron-rich side, and Ap = 33 takes the proton
        // exponent 2 there: e = -1.86326 * 0.48382^2 = -0.436151.
        {"33S+9Be->30Si", v11(9.0, 4, 33.0, 16, 30.0, 14), 32.100557176761797},
        // 34S on 9Be -> 30Si: neutron-rich side with the neutron exponent 1.5:
        // Zprob = 14.31382, R = 1.79535, e = -R 0.31382^1.5 = -0.315627.
        {"34S+9Be->30Si", v11(9.0, 4, 34.0, 16, 30.0, 14), 33.690620805026668},
    };
    for (const Case& c : cases) check(c);
}

TEST_F(EpaxOptions, Epax11TargetAndExponentChoices)
{
    // hydrogen means charge 1 and mass 1.0 together
    const double be = v11(9.0, 4, 238.0, 92, 132.0, 50);
    const double p = v11(1.0, 1, 238.0, 92, 132.0, 50);
    EXPECT_NEAR(p / be, 1804.0118757418436 / 2653.180021142555, 1e-12);  // G in place of S
    const double ap13 = std::pow(238.0, 0.3333);
    const double s_mass1 = 450.0 * (ap13 + 1.0 - 2.38);
    EXPECT_NEAR(v11(1.0, 2, 238.0, 92, 132.0, 50) / be, s_mass1 / 2653.180021142555, 1e-12);
    EXPECT_NEAR(v11(1.007, 1, 238.0, 92, 132.0, 50) / be,
                450.0 * (ap13 + std::pow(1.007, 0.3333) - 2.38) / 2653.180021142555, 1e-12);

    // neutron parameter: used above 33 u only, on the neutron-rich side only
    opt.EPAX_neutron_param = 3.0;
    EXPECT_NEAR(v11(9.0, 4, 33.0, 16, 30.0, 14), 32.100557176761797, 1e-10);
    EXPECT_NEAR(v11(9.0, 4, 34.0, 16, 30.0, 14), 43.700449710644072, 1e-10);
    EXPECT_NEAR(v11(9.0, 4, 40.0, 18, 35.0, 17), 15.518035313977212, 1e-10);  // proton-rich
    opt.EPAX_proton_param = 1.0;
    EXPECT_NE(v11(9.0, 4, 40.0, 18, 35.0, 17), 15.518035313977212);
}

TEST_F(EpaxOptions, NormalizationScalesEpax11Only)
{
    const double e11 = v11(9.0, 4, 238.0, 92, 132.0, 50);
    const double e2 = epaxf(9.0, 4, 238.0, 92, 132.0, 50);
    const double e3 = epax3(238.0, 92, 9.0, 4, 132.0, 50);
    opt.EPAX_normalization = 2.0;
    EXPECT_EQ(v11(9.0, 4, 238.0, 92, 132.0, 50), 2.0 * e11);
    EXPECT_EQ(epaxf(9.0, 4, 238.0, 92, 132.0, 50), e2);
    EXPECT_EQ(epax3(238.0, 92, 9.0, 4, 132.0, 50), e3);
}

TEST_F(EpaxOptions, Epax2Values)
{
    const Case cases[] = {
        // 238U on 9Be -> 132Sn: S = 0.27 (9^(1/3) + 238^(1/3) - 2.38) = 1.59225 b;
        // Y = P S exp(-P*106) = 5.29653e-3 b with P = 0.0124547; Delta = 0.03047*132
        // - 1.087 = 2.93504; Zprob = 55.41946 + 2.93504 - 0.41738*0.179815
        // + 0.264 = 58.54345; R = exp(0.885 - 0.009816*132) * (1 - 0.0833*0.41738)
        // = 0.640121; neutron-rich: f = exp(-R 8.54345^1.65) sqrt(R/3.141592654)
        // = 1.19482e-10; sigma = 1000 f Y.
        {"238U+9Be->132Sn", epaxf(9.0, 4, 238.0, 92, 132.0, 50), 6.3284198602543059e-10},
        // 136Xe on 9Be -> 125Xe: x = 0.919118 (single precision): Y widened by
        // 1 + 200 (x-0.9)^2, Delta damped by 1 - 25 (x-0.8)^2 -> 1.75628,
        // Zprob = 52.57841 < 54: proton-rich, Up = 2.17453, R = 0.679748;
        // Zexp = Zprob + D ln10 / (2R) lies above 54, so f = exp(-R 1.42159^Up)
        // sqrt(R/3.14159) = 0.107951.
        {"136Xe+9Be->125Xe", epaxf(9.0, 4, 136.0, 54, 125.0, 54), 3.0353115398678239},
        // 58Ni (dZ = +1.78231: q = exp(10.1x - 10.25)) on 9Be -> 50Ni: Zprob
        // = 23.79054, R = 1.48859, D = 1.2 + 0.647*25^0.3 = 2.89936, Zexp = 26.0329;
        // Z = 28 lies beyond: f = exp(-R |Zprob-Zexp|^Up) sqrt(R/3.141592654)
        // / (10^D)^(28 - Zexp) = 8.05641e-10.
        {"58Ni+9Be->50Ni", epaxf(9.0, 4, 58.0, 28, 50.0, 28), 2.5606907442631786e-08},
        // 40Ar -> 40Ar (x = 1): Y = P S * (1 + 200*0.01) = 3 P S = 0.140904 b,
        // Delta = 0, Zprob = Zbeta + dZ + 0.08 = 18.08, neutron-rich side.
        {"40Ar+9Be->40Ar", epaxf(9.0, 4, 40.0, 18, 40.0, 18), 129.08433503241278},
    };
    for (const Case& c : cases) check(c);
}

TEST_F(EpaxOptions, Epax2RoundsTheFragmentMass)
{
    EXPECT_EQ(epaxf(9.0, 4, 40.0, 18, 19.5, 9), epaxf(9.0, 4, 40.0, 18, 20.0, 9));
    EXPECT_EQ(epaxf(9.0, 4, 40.0, 18, 19.49, 9), epaxf(9.0, 4, 40.0, 18, 19.0, 9));
    EXPECT_NEAR(epaxf(9.0, 4, 40.0, 18, 19.5, 9), 5.21086425153766, 1e-11);
    EXPECT_NEAR(epaxf(9.0, 4, 40.0, 18, 19.49, 9), 10.549029890246981, 1e-11);
    // the target charge enters no formula
    EXPECT_EQ(epaxf(9.0, 4, 238.0, 92, 132.0, 50), epaxf(9.0, 82, 238.0, 92, 132.0, 50));
}

TEST_F(EpaxOptions, Epax3Values)
{
    const Case cases[] = {
        // 238U on 9Be -> 132Sn: P = exp(-0.01399*238 - 1.731) = 6.34163e-3,
        // S = 0.27 (238^0.33333 + 9^0.33333 - 1.8) = 1.74882 b, Y = 5.66249e-3 b;
        // Zprob = 58.54345 (as EPAX 2); r0 = 2.78 exp(0.0412 dZ) = 2.73260,
        // R = r0 exp(-0.015*132 + 3.2e-5*132^2) = 0.658904; neutron-rich:
        // f = exp(-R 8.54345^1.65) sqrt(R/3.14159) = 6.34677e-11; the projectile
        // lies below the valley (Zbeta_p - Zp = 0.41738) and Zbeta - Z = 5.41946
        // > 2.4 + dZ, so B = 10^(-0.0023*0.41738*(5.41946 + 1.98262)^3) = 0.408008.
        {"238U+9Be->132Sn", epax3(238.0, 92, 9.0, 4, 132.0, 50), 1.4663202716253187e-10},
        // 48Ca (dZ = -1.97078) on 9Be -> 36Si: x = 0.75 (no Y factor), Zprob =
        // 16.28321, R = 1.55695, f = 1.61153e-3; Zbeta - Z = 2.75204 > 0.42922:
        // B = 10^(-0.0023*1.97078*(2.75204 + 0.42922)^3) = 0.714602.
        {"48Ca+9Be->36Si", epax3(48.0, 20, 9.0, 4, 36.0, 14), 0.037181253385681512},
        // 58Ni (above the valley: no B) on 9Be -> 50Ni: Zprob = 23.84312,
        // R = 1.77510 (r0 = 2.78 exp(0.124 dZ) = 3.46758, widened by
        // exp(30 sqrt(58) (x-0.85)^3)), Z0 = 25.7236 < 28: the decade fall-off.
        {"58Ni+9Be->50Ni", epax3(58.0, 28, 9.0, 4, 50.0, 28), 1.1905265673967897e-08},
        // 40Ar -> 40Ar (x = 1): Y multiplied by exp(0.1*40*0.25^2).
        {"40Ar+9Be->40Ar", epax3(40.0, 18, 9.0, 4, 40.0, 18), 120.79764670002837},
    };
    for (const Case& c : cases) check(c);
}

TEST_F(EpaxOptions, Epax3RoundsAllMasses)
{
    EXPECT_EQ(epax3(238.4, 92, 8.6, 4, 131.5, 50), epax3(238.0, 92, 9.0, 4, 132.0, 50));
    EXPECT_NE(epax3(238.6, 92, 9.0, 4, 132.0, 50), epax3(238.0, 92, 9.0, 4, 132.0, 50));
}

TEST_F(EpaxOptions, DebugLines)
{
    opt.b_check = 1;
    testing::internal::CaptureStdout();
    v11(9.0, 4, 40.0, 18, 35.0, 17);
    epaxf(9.0, 4, 40.0, 18, 35.0, 17);
    epax3(40.0, 18, 9.0, 4, 35.0, 17);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "sidistr------------\nepaxf-------------\n");
}
