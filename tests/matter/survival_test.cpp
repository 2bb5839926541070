// Survival probability of an ion in a layer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "matter/matter_fixture.h"
#include "reactions/reaction_xs.h"
#include "matter/survival.h"
#include "support/testutil.h"

namespace {

using testing::ExitedWithCode;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The loss cross section the survival code should use for one target element: the sum from sied
// plus the Kox term from sikox1, both at the single energy em.
double loss_xs(double ap, int zp, int at, int zt, double em)
{
    double e1, e2, s;
    // sied fills three outputs. Only the third is used here, and e1 and e2 are thrown away.
    sied(at, zt, ap, zp, em, &e1, &e2, &s);
    return s + sikox1(ap, at, em);
}

TEST(Survival, ElementLayerNeedsNoStoppingData)
{
    mt::StateGuard guard;
    // Zero thickness must give exactly 1.0, not just a value near it, because the exponent is then
    // zero.
    EXPECT_EQ(ueberl(238.05, 92, 9, 4, 0.0, 500.0, 400.0), 1.0);
    const double p = ueberl(238.05, 92, 9, 4, 4000.0, 500.0, 400.0);
    // The cross sections are taken at the mean energy, (500 + 400) / 2 = 450 MeV/u. The factor
    // 6.022045e-7 is Avogadro's number times 1e-27 cm2/mb times 1e-3 g/mg, and dividing by mass
    // number 9 turns mg/cm2 into target nuclei.
    EXPECT_DOUBLE_EQ(p, std::exp(-loss_xs(238.05, 92, 9, 4, 450.0) * 4000.0 * 6.022045e-7 / 9));
    // 4 g/cm2 of beryllium is about one interaction length of uranium
    EXPECT_GT(p, 0.3);
    EXPECT_LT(p, 0.5);
    // only the mean energy enters
    EXPECT_DOUBLE_EQ(ueberl(238.05, 92, 9, 4, 4000.0, 400.0, 500.0), p);
    // an ion that stops: the cross sections at half its entry energy
    EXPECT_DOUBLE_EQ(ueberl(12.0, 6, 27, 13, 900.0, 300.0, 0.0),
                     ueberl(12.0, 6, 27, 13, 900.0, 150.0, 150.0));
}

// A target mass number of 0 is caught before the division: ueberl prints a zerodivide message and
// returns 0.
TEST(Survival, MassNumberZeroGivesZero)
{
    // Standard output is captured so the whole message, with its two leading spaces and newline,
    // can be compared.
    CaptureStdout();
    const double p = ueberl(12.0, 6, 0, 6, 100.0, 300.0, 200.0);
    EXPECT_EQ(GetCapturedStdout(), "  ueberleb:zerodivide condition raised\n");
    EXPECT_EQ(p, 0.0);
}

// A compound multiplies one survival factor per component, and each factor uses that component's
// mass share of the layer.
TEST(Survival, CompoundIsSplitByMassFraction)
{
    mt::StateGuard guard;
    mt::install_all(206, [](int z) { return mt::linear_record(z, 2.0f * z, mt::water, 1.0); }, 20);
    const double ap = 12.0;
    const double em = 250.0, t = 1500.0;
    // The molecular mass is built from the float component masses widened to double, 2 × 1.008 +
    // 15.999 ≈ 18.015, so the expected value uses the same roundings as the installed record.
    const double m = static_cast<double>(2.0f * 1.008f) + static_cast<double>(1.0f * 15.999f);
    // hydrogen: mass number 1, Kox with the exact mass
    double e1, e2, sd_h, sd_o;
    // sied gets the integer mass numbers 1 and 16, while sikox1 below gets the exact component
    // masses.
    sied(1, 1, ap, 6, em, &e1, &e2, &sd_h);
    sied(16, 8, ap, 6, em, &e1, &e2, &sd_o);
    // Hydrogen's share of the areal density is t × 2 × 1.008 / 18.015 ≈ 0.112 t, divided by its
    // mass number 1.
    const double ph = std::exp(-(sd_h + sikox1(ap, static_cast<double>(1.008f), em)) * t *
                               static_cast<double>(1.008f) * 2.0 / m * 6.022045e-7 / 1);
    const double po = std::exp(-(sd_o + sikox1(ap, static_cast<double>(15.999f), em)) * t *
                               static_cast<double>(15.999f) * 1.0 / m * 6.022045e-7 / 16);
    // The small tolerance allows for the product of the two factors rounding differently from the
    // library's order of operations.
    EXPECT_NEAR(ueberl(ap, 6, 18, 206, t, 300.0, 200.0), ph * po, 1e-15);
    EXPECT_EQ(ueberl(ap, 6, 18, 206, 0.0, 300.0, 200.0), 1.0);
}

// An aluminium compound with one component differs from element 13 only in the Kox mass: here
// 26.98 from the record, for the element the mass number 27.
TEST(Survival, OneComponentCompoundIsTheElementWithExactKoxMass)
{
    mt::StateGuard guard;
    const std::vector<mt::Component> al{{13, 1.0f, 166.0f, 26.98f}};
    mt::install_all(210, [&](int z) { return mt::linear_record(z, 2.0f * z, al, 1.0); }, 10);
    const double em = 200.0;
    double e1, e2, sd;
    sied(27, 13, 12.0, 6, em, &e1, &e2, &sd);
    const double mt27 = static_cast<double>(26.98f);
    // mt27 / mt27 is the mass fraction 1 of the only component.
    const double expect = std::exp(-(sd + sikox1(12.0, mt27, em)) * 800.0 * mt27 / mt27 *
                                   6.022045e-7 / 27);
    // Passing em as both entry and exit energy makes the mean energy em itself.
    EXPECT_DOUBLE_EQ(ueberl(12.0, 6, 27, 210, 800.0, em, em), expect);
    EXPECT_NE(ueberl(12.0, 6, 27, 210, 800.0, em, em), ueberl(12.0, 6, 27, 13, 800.0, em, em));
}

TEST(Survival, CompoundWithoutRecordForTheIonLosesNothing)
{
    mt::StateGuard guard;
    // Code 206 gets a record only for Z = 3, so the carbon and Z = 121 projectiles below find no
    // row.
    dreva_install(206, 3, mt::linear_record(3, 6.0f, mt::water, 1.0));
    EXPECT_EQ(ueberl(12.0, 6, 18, 206, 800.0, 100.0, 50.0), 1.0);   // no Z = 6 row
    EXPECT_EQ(ueberl(300.0, 121, 18, 206, 800.0, 100.0, 50.0), 1.0); // beyond the rows
}

// A compound that was never installed ends the process. An exit value of -87 shows up as status
// 169 = 256 - 87.
TEST(SurvivalDeathTest, CompoundNeverLoaded)
{
    mt::StateGuard guard;
    // The message goes to standard output, and the death test matches only standard error, so
    // output is redirected first.
    EXPECT_EXIT(
        {
            mt::stdout_to_stderr();
            ueberl(12.0, 6, 18, 206, 10.0, 100.0, 90.0);
        },
        ExitedWithCode(256 - 87),
        "\\*\\*UEBERL ERR\\* system error\nThe matter\\(Z=206,A=18\\) doesn't exist stored list");
}

}  // namespace

// ---------------------------------------------------------------- cached terms

namespace {

using testutil::same_bits;

// ueberl with the debug trace on goes through sikox1 and sied for every
// component, as written; without it the cached terms are used.
double traced_ueberl(double ap, int zp, int at, int zt, double t, double e0, double e1)
{
    // opt.b_check is restored afterwards so the caller's setting survives. The trace text is
    // captured and discarded.
    const int check = opt.b_check;
    opt.b_check = 1;
    CaptureStdout();
    const double p = ueberl(ap, zp, at, zt, t, e0, e1);
    GetCapturedStdout();
    opt.b_check = check;
    return p;
}

struct Ion {
    double a;
    int z;
};
// Ions from the proton to Z = 118, so light and heavy projectiles are both covered.
const Ion ions[] = {{1.007276, 1}, {4.0026, 2}, {12.0, 6}, {47.952534, 20}, {78.9, 28},
                    {131.917, 50}, {207.97665, 82}, {238.05079, 92}, {295.0, 118}};

}  // namespace

// The paired routine must give, bit for bit, the values of the two single routines, including at
// 0, at negative and nan arguments, and at large ones.
TEST(SurvivalCache, BesselPairIsBothSingleOrderValues)
{
    std::vector<double> xs{0.0, -1.0, std::nan(""), 2.0, std::nextafter(2.0, 0.0), 200.0, 200.5,
                           1e-30, 700.0};
    // A geometric grid with ratio 1.0013 from 1e-7 to 250 adds about 16,700 points.
    for (double x = 1e-7; x < 250.0; x *= 1.0013) xs.push_back(x);
    for (double x : xs) {
        int st = 0;
        // The outputs are preset to -1 so a value left unwritten fails the comparison.
        double k0 = -1.0, k1 = -1.0;
        mmbsk01(x, &k0, &k1);
        ASSERT_TRUE(same_bits(k0, mmbsk0(0, x, &st))) << "x=" << x;
        ASSERT_TRUE(same_bits(k1, mmbsk1(0, x, &st))) << "x=" << x;
    }
}

// Terms precomputed per projectile-target pair must reproduce sikox1 and both emd::cross orders
// exactly, at every energy.
TEST(SurvivalCache, ConstantTermsGiveTheCrossSectionsToTheBit)
{
    // Pairs such as 36.999 / 37.0 and 599.9 / 600.0 check both sides of the same value.
    const double energies[] = {0.0, 1e-3, 5.0, 36.999, 37.0, 63.5, 141.5, 300.0, 599.9, 600.0,
                               1000.0, 20000.0};
    // The last target has a non-integer float mass.
    const double targets[][2] = {{1, 1}, {2, 1}, {9, 4}, {12, 6}, {27, 13}, {63.5, 29},
                                 {181, 73}, {208, 82}, {238, 92}, {12.011f, 6}};
    for (const Ion& ion : ions) {
        for (const auto& tg : targets) {
            const emd::CrossConstants k = emd::cross_constants(tg[0], tg[1], ion.a, ion.z);
            const double base = kox_base(ion.a, tg[0]);
            for (double e : energies) {
                ASSERT_TRUE(same_bits(kox_from_base(base, e), sikox1(ion.a, tg[0], e)));
                // gamma = 1 + e / 938, so 938 MeV/u gives gamma 2.
                const double gamma = 1.0 + e / 938.0;
                double e1 = -1.0, e2 = -1.0;
                emd::cross_pair(k, gamma, &e1, &e2);
                ASSERT_TRUE(same_bits(e1, emd::cross(1, tg[0], tg[1], ion.a, ion.z, gamma)))
                    << ion.z << " on " << tg[1] << " at " << e;
                ASSERT_TRUE(same_bits(e2, emd::cross(2, tg[0], tg[1], ion.a, ion.z, gamma)))
                    << ion.z << " on " << tg[1] << " at " << e;
            }
        }
    }
}

// Many ions and layers in turn (more pairs than the cache holds, so entries
// are replaced and found again), elements and compounds, thicknesses from
// nothing to many ranges: the cached probability is the traced one to the bit.
TEST(SurvivalCache, CachedProbabilityEqualsTheDirectOneForManyLayers)
{
    mt::StateGuard guard;
    const std::vector<mt::Component> steel{
        {26, 0.7f, 286.0f, 55.845f}, {24, 0.2f, 257.0f, 51.996f}, {28, 0.1f, 311.0f, 58.693f}};
    mt::install_all(206, [](int z) { return mt::linear_record(z, 2.0f * z, mt::water, 1.0); });
    mt::install_all(221, [&](int z) { return mt::linear_record(z, 2.0f * z, steel, 1.0); });
    // Layers include both compounds and a mass number 0, so the zerodivide path is also run with
    // the cache in use.
    const int layers[][2] = {{12, 6}, {9, 4}, {27, 13}, {208, 82}, {1, 1}, {18, 206}, {56, 221},
                             {197, 79}, {0, 6}};
    const double thick[] = {0.0, 1.0, 250.0, 4000.0, 1e6};
    int n = 0;
    // A second pass meets pairs that were pushed out of the cache and pairs still held in it.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Ion& ion : ions) {
            for (const auto& l : layers) {
                for (double t : thick) {
                    // Entry energies cycle through 13 values from 20 to 20 + 97 × 12 = 1184 MeV/u.
                    // One pass makes 405 calls, and 405 mod 13 = 2, so the second pass gives each
                    // combination a different energy.
                    const double e0 = 20.0 + 97.0 * (n % 13), e1 = e0 * 0.63;
                    ++n;
                    // Captured because the mass-number-0 layer prints a message.
                    CaptureStdout();
                    const double fast = ueberl(ion.a, ion.z, l[0], l[1], t, e0, e1);
                    GetCapturedStdout();
                    const double direct = traced_ueberl(ion.a, ion.z, l[0], l[1], t, e0, e1);
                    ASSERT_TRUE(same_bits(fast, direct))
                        << "Z=" << ion.z << " layer " << l[1] << " t=" << t << ": " << fast
                        << " vs " << direct;
                }
            }
        }
    }
}

// The cached terms are keyed on the components themselves: a compound code
// whose stopping record is replaced by one of another composition gives the
// new composition's probability at once.
TEST(SurvivalCache, ReplacedCompoundRecordIsNotServedFromTheCache)
{
    mt::StateGuard guard;
    // The same elements as water, but hydrogen has mass 2.014 instead of 1.008.
    const std::vector<mt::Component> heavy{{1, 2.0f, 19.2f, 2.014f}, {8, 1.0f, 95.0f, 15.999f}};
    mt::install_all(206, [](int z) { return mt::linear_record(z, 2.0f * z, mt::water, 1.0); }, 10);
    const double before = ueberl(12.0, 6, 18, 206, 900.0, 300.0, 250.0);
    EXPECT_TRUE(same_bits(before, traced_ueberl(12.0, 6, 18, 206, 900.0, 300.0, 250.0)));
    // The installed matter is cleared so that code 206 can be installed again with the new
    // composition.
    matter_reset();
    mt::install_all(206, [&](int z) { return mt::linear_record(z, 2.0f * z, heavy, 1.0); }, 10);
    const double after = ueberl(12.0, 6, 18, 206, 900.0, 300.0, 250.0);
    // The two results differ, which shows the new composition changed the probability. Matching
    // the traced value shows the old terms were not served.
    EXPECT_NE(after, before);
    EXPECT_TRUE(same_bits(after, traced_ueberl(12.0, 6, 18, 206, 900.0, 300.0, 250.0)));
}
