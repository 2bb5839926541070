// Straggling widths and one piece of matter on a ray.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <string>

#include "matter/energy_loss.h"
#include "matter/straggling.h"
#include "matter_fixture.h"
#include "core/random.h"
#include "core/state.h"
#include "support/draws.h"

namespace {

using testing::ExitedWithCode;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Number of rnorm() draws that lead from `before` to `after` (-1: none fits).
int draws_between(RandomState before, RandomState after)
{
    const RandomState keep = random_state;
    random_state = before;
    int n = -1;
    for (int k = 0; k <= 10; ++k) {
        if (draws::same(random_state, after)) {
            n = k;
            break;
        }
        rnorm();
    }
    random_state = keep;
    return n;
}

struct Piece {
    double e, a, b;
    int error;
};

Piece piece(double e, double d, int zt = 6, double klwi = 1.0, double enstr = 1.0, int zp = 6,
          double ap = 12.0, double lr = 42700.0)
{
    Piece r{e, 1.5, -2.5, -1};
    sienwi(12.0, zt, d, ap, zp, 0, &r.e, &r.a, &r.b, klwi, enstr, 0.0, lr, &r.error);
    return r;
}

// R = 2 E, range variance 0.01 z E^2, angular variance 1e-6 z E
splines straggling_record(int z, const std::vector<mt::Component>& parts)
{
    return mt::analytic_record(
        z, 2.0f * z, parts, [](double e) { return 2.0 * e; },
        [z](double e) { return 0.01 * z * e * e; }, [z](double e) { return 1e-6 * z * e; },
        [z](double e) { return z * e; });
}

void install_carbon_and_water(int zmax = 20)
{
    const std::vector<mt::Component> c12{{6, 1.0f, 78.0f, 12.0f}};
    mt::install_all(6, [&](int z) { return straggling_record(z, c12); }, zmax);
    mt::install_all(206, [](int z) { return straggling_record(z, mt::water); }, zmax);
}

}  // namespace

// ---------------------------------------------------------------- widths

TEST(Widths, ThinAndThickFormsAgreeOnSmoothSplines)
{
    mt::StateGuard guard;
    install_carbon_and_water();
    const double ap = 12.0;  // record of Z = 6 has mass 12
    for (double e_in : {50.0, 400.0}) {
        for (double rel : {0.0005, 0.0015, 0.2}) {  // thin, thick, thick
            const double e_out = e_in * (1.0 - rel);
            const double de = e_in - e_out;
            // angle: sqrt(A(in) - A(out)) with A = 6e-6 E
            EXPECT_NEAR(sisigan(ap, 6, e_in, e_out, 12.0, 6), std::sqrt(6e-6 * de), 1e-4 * std::sqrt(6e-6 * de))
                << e_in << " " << rel;
            // energy: S(out) sqrt(Omega(in) - Omega(out)), S = 12 / 2, Omega = 0.06 E^2
            const double expected = 6.0 * std::sqrt(0.06 * (e_in * e_in - e_out * e_out));
            EXPECT_NEAR(sisigen(ap, 6, e_in, e_out, 12.0, 6), expected, 1e-4 * expected)
                << e_in << " " << rel;
        }
    }
    // a heavier isotope: angle scaled by sqrt(m / A), energy width by sqrt(A / m)
    const double de = 100.0;
    EXPECT_NEAR(sisigan(48.0, 6, 400.0, 300.0, 12.0, 6), std::sqrt(6e-6 * de) * 0.5, 1e-6);
    EXPECT_NEAR(sisigen(48.0, 6, 400.0, 300.0, 12.0, 6),
                6.0 * std::sqrt(0.06 * (160000.0 - 90000.0) * 4.0), 0.01);
    // the target mass plays no part
    EXPECT_EQ(sisigan(12.0, 6, 400.0, 300.0, 50.0, 6), sisigan(12.0, 6, 400.0, 300.0, 12.0, 6));
    EXPECT_EQ(sisigen(12.0, 6, 400.0, 300.0, 50.0, 6), sisigen(12.0, 6, 400.0, 300.0, 12.0, 6));
}

TEST(Widths, ChargesBeyondTheFilesUseTheirOwnRows)
{
    mt::StateGuard guard;
    install_carbon_and_water(120);
    const double ap = 300.0, e_in = 400.0, e_out = 300.0;
    auto angle = [&](int z) { return sisigan(ap, z, e_in, e_out, 12.0, 6); };
    auto energy = [&](int z) { return sisigen(ap, z, e_in, e_out, 12.0, 6); };
    // all files present: angle from row 92, energy from row 120, no charge scaling
    EXPECT_EQ(angle(130), angle(92));
    EXPECT_EQ(energy(130), energy(120));
    EXPECT_NE(angle(130), angle(120));
    // files above 92 missing: both from row 92
    matter_state.i_fsave[dreva_find_slot(6)] = 1;
    EXPECT_EQ(angle(100), angle(92));
    EXPECT_EQ(energy(100), energy(92));
}

// ---------------------------------------------------------------- one piece

TEST(Sienwi, ThreeDrawsInTheOrderAngleAAngleBEnergy)
{
    mt::StateGuard guard;
    install_carbon_and_water();
    random_initialize(12345);
    random_state.flag = 0;
    const RandomState before = random_state;
    const double n1 = rnorm(), n2 = rnorm(), n3 = rnorm();
    random_state = before;

    const double e0 = 400.0;
    const Piece r = piece(e0, 200.0);  // mean loss 200 / 2 = 100 MeV/u
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(draws_between(before, random_state), 3);
    const double e = 300.0;
    const double sa = sisigan(12.0, 6, e0, e, 12.0, 6);
    const double se = sisigen(12.0, 6, e0, e, 12.0, 6);
    EXPECT_NEAR(r.a, 1.5 + 1000.0 * sa * n1, 1e-5 * std::fabs(r.a));
    EXPECT_NEAR(r.b, -2.5 + 1000.0 * sa * n2, 1e-5 * std::fabs(r.b));
    EXPECT_NEAR(r.e, e + se / 12.0 * n3, 1e-4);
}

TEST(Sienwi, DrawCountsTable)
{
    mt::StateGuard guard;
    install_carbon_and_water();
    struct Case {
        double e, d;
        int zt;
        double klwi, enstr;
        int draws, error;
    };
    const Case cases[] = {
        {400.0, 200.0, 6, 1.0, 1.0, 3, 0},     // thick piece
        {400.0, 0.1, 6, 1.0, 1.0, 3, 0},       // thin piece
        {400.0, 0.1, 206, 1.0, 1.0, 3, 0},     // compound
        {400.0, 200.0, 6, 0.0, 0.0, 3, 0},     // spreads off, draws still made
        {400.0, 800.0, 6, 1.0, 1.0, 0, 1},     // stops at its range
        {400.0, 5000.0, 206, 1.0, 1.0, 0, 1},  // stops well inside
    };
    for (const Case& c : cases) {
        random_initialize(777);
        const RandomState before = random_state;
        const Piece r = piece(c.e, c.d, c.zt, c.klwi, c.enstr);
        EXPECT_EQ(draws_between(before, random_state), c.draws) << c.e << " " << c.d << " " << c.zt;
        EXPECT_EQ(r.error, c.error);
    }
}

TEST(Sienwi, StoppedIonKeepsItsAnglesAndSpreadsOffChangeNothing)
{
    mt::StateGuard guard;
    install_carbon_and_water();
    const Piece stopped = piece(400.0, 800.0);
    EXPECT_EQ(stopped.a, 1.5);
    EXPECT_EQ(stopped.b, -2.5);
    EXPECT_EQ(stopped.e, 0.0);
    EXPECT_EQ(stopped.error, 1);
    const Piece calm = piece(400.0, 200.0, 6, 0.0, 0.0);
    EXPECT_EQ(calm.a, 1.5);
    EXPECT_EQ(calm.b, -2.5);
    EXPECT_NEAR(calm.e, 300.0, 1e-4);
}

TEST(Sienwi, NaNWidthsGiveNoSpread)
{
    mt::StateGuard guard;
    // range variance decreasing with E: the thick-piece difference is negative
    dreva_install(6, 6,
                  mt::analytic_record(
                      6, 12.0f, {{6, 1.0f, 78.0f, 12.0f}}, [](double e) { return 2.0 * e; },
                      [](double e) { return 1e7 - e * e; }, [](double e) { return 1e-6 * e; },
                      [](double e) { return 6.0 * e; }));
    EXPECT_TRUE(std::isnan(sisigen(12.0, 6, 400.0, 300.0, 12.0, 6)));
    random_initialize(99);
    const RandomState before = random_state;
    const Piece r = piece(400.0, 200.0);
    EXPECT_NEAR(r.e, 300.0, 1e-4);
    EXPECT_EQ(draws_between(before, random_state), 3);
}

TEST(Sienwi, AlmostStoppedElementsUseTheAnalyticWidths)
{
    mt::StateGuard guard;
    install_carbon_and_water();
    // exit energy about 0.0005 MeV/u: R = 2 E, so d = 2 (E0 - 0.0005)
    random_initialize(4711);
    const RandomState start = random_state;
    double enstr = 0.0;  // the energy spread could take the ion below 0
    auto run_piece = [&](double e0, int zt, double lr) {
        random_state = start;
        return piece(e0, 2.0 * (e0 - 0.0005), zt, 1.0, enstr, 6, 12.0, lr);
    };
    for (double e0 : {50.0, 5.0}) {  // Highland above 10 MeV/u, low-energy form below
        const Piece el_a = run_piece(e0, 6, 42700.0);
        const Piece el_b = run_piece(e0, 6, 4270.0);
        const Piece co_a = run_piece(e0, 206, 42700.0);
        const Piece co_b = run_piece(e0, 206, 4270.0);
        EXPECT_EQ(el_a.error, 0);
        EXPECT_EQ(co_a.error, 0);
        // the radiation length enters the element's angular width above 10 MeV/u only
        if (e0 > 10.0) {
            EXPECT_NE(el_a.a, el_b.a);
        } else {
            EXPECT_EQ(el_a.a, el_b.a);
        }
        // compounds always take the spline widths
        EXPECT_EQ(co_a.a, co_b.a);
        EXPECT_NE(el_a.a, co_a.a);
    }
    // Bohr energy width of the element does not depend on the splines'
    // straggling; the compound's does
    enstr = 1.0;
    matter_reset();
    const std::vector<mt::Component> c12{{6, 1.0f, 78.0f, 12.0f}};
    mt::install_all(6, [&](int z) { return straggling_record(z, c12); }, 20);
    mt::install_all(206, [](int z) { return straggling_record(z, mt::water); }, 20);
    const Piece el1 = run_piece(50.0, 6, 42700.0);
    const Piece co1 = run_piece(50.0, 206, 42700.0);
    matter_reset();
    auto wide = [](int z, const std::vector<mt::Component>& parts) {
        return mt::analytic_record(
            z, 2.0f * z, parts, [](double e) { return 2.0 * e; },
            [z](double e) { return 0.04 * z * e * e; }, [z](double e) { return 1e-6 * z * e; },
            [z](double e) { return z * e; });
    };
    mt::install_all(6, [&](int z) { return wide(z, c12); }, 20);
    mt::install_all(206, [&](int z) { return wide(z, mt::water); }, 20);
    const Piece el2 = run_piece(50.0, 6, 42700.0);
    const Piece co2 = run_piece(50.0, 206, 42700.0);
    EXPECT_EQ(el1.e, el2.e);
    EXPECT_NE(co1.e, co2.e);
}

// The piece takes the stopping power at the exit energy from the range
// inversion when that evaluated it there: the ray is the one the separate
// routines give (mean loss, angular width, two draws, energy width, draw),
// to the bit, over thin and thick pieces, elements with their own and other
// masses, compounds, and ions that stop.
TEST(Sienwi, PieceEqualsItsSeparateRoutinesToTheBit)
{
    mt::StateGuard guard;
    auto curved = [](int z, const std::vector<mt::Component>& parts) {
        return mt::analytic_record(
            z, 2.0f * z, parts, [z](double e) { return 40.0 / z * std::pow(e, 1.75); },
            [z](double e) { return 1e-4 / z * std::pow(e, 3.0); },
            [](double e) { return 1e-7 * std::sqrt(e); }, [z](double e) { return z * e; });
    };
    mt::install_all(6, [&](int z) { return curved(z, mt::carbon); }, 30);
    mt::install_all(206, [&](int z) { return curved(z, mt::water); }, 30);
    random_initialize(4711);
    int n = 0;
    for (int zp : {2, 6, 20}) {
        const double ap = 2.0 * zp + 0.3;
        for (const auto& [zt, at] : {std::pair{6, 12.0}, {6, 13.5}, {206, 18.0}}) {
            for (double e0 : {0.8, 9.0, 37.5, 151.0, 299.3, 1200.0}) {
                for (double frac : {1e-5, 3e-4, 0.002, 0.05, 0.3, 0.8, 0.999, 1.2}) {
                    double range = 0.0, sigma = 0.0;
                    sisigra(ap, zp, e0, at, zt, &range, &sigma);
                    const double d = frac * range;
                    const RandomState start = random_state;
                    double e = e0, a = 1.5, b = -2.5;
                    int error = -1;
                    sienwi(at, zt, d, ap, zp, 0, &e, &a, &b, 1.0, 1.0, 0.0, 42700.0, &error);
                    const RandomState after = random_state;

                    random_state = start;
                    double e1 = 0.0, a1 = 1.5, b1 = -2.5;
                    int err1 = 0;
                    sienver(ap, zp, 0, e0, at, zt, d, &e1, 0.0, &err1);
                    if (err1 == 0) {
                        const double st = sisigan(ap, zp, e0, e1, at, zt);
                        a1 += 1000.0 * st * rnorm();
                        b1 += 1000.0 * st * rnorm();
                        const double se = sisigen(ap, zp, e0, e1, at, zt);
                        e1 += se / ap * rnorm() * 1.0;
                        if (e1 <= 0.0) err1 = 1;
                    }
                    ASSERT_EQ(0, std::memcmp(&e, &e1, sizeof e)) << zp << " " << zt << " " << e0 << " " << frac;
                    ASSERT_EQ(0, std::memcmp(&a, &a1, sizeof a));
                    ASSERT_EQ(0, std::memcmp(&b, &b1, sizeof b));
                    ASSERT_EQ(error, err1);
                    ASSERT_TRUE(draws::same(after, random_state));
                    ++n;
                }
            }
        }
    }
    EXPECT_EQ(n, 3 * 3 * 6 * 8);
}

TEST(Sienwi, DebugTrace)
{
    mt::StateGuard guard;
    install_carbon_and_water();
    opt.b_check = 1;
    CaptureStdout();
    piece(400.0, 0.1);
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(out,
              "   sienwi: sienwi wird abgearbeitet\n"
              "0.100000\t0.100000\n"
              "   sienver: sienver wird abgearbeitet\n"
              "399.950000\n"
              "   sisigan: sisigan is working\n"
              "   sisigen: sisigen is working\n");
}

TEST(StragglingDeath, MaterialWithoutSlot)
{
    mt::StateGuard guard;
    install_carbon_and_water();
    EXPECT_EXIT(
        {
            mt::stdout_to_stderr();
            sisigan(12.0, 6, 400.0, 300.0, 27.0, 13);
        },
        ExitedWithCode(256 - 77),
        "^\\*\\*SISIGAN ERR\\* system error\nThe matter\\(Z=13,A=27.000000\\) doesn't exist stored list\n$");
    EXPECT_EXIT(
        {
            mt::stdout_to_stderr();
            sisigen(12.0, 6, 400.0, 300.0, 27.0, 13);
        },
        ExitedWithCode(256 - 78),
        "^\\*\\*SISIGEN ERR\\* system error\nThe matter\\(Z=13,A=27.000000\\) doesn't exist stored list\n$");
}
