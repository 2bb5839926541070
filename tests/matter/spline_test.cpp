// B-spline evaluation, interval search and range inversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "matter/spline.h"
#include "matter_fixture.h"
#include "support/testutil.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

double cubic(double x) { return 1.0 + 2.0 * x - 0.5 * x * x + 0.1 * x * x * x; }
double cubic_d1(double x) { return 2.0 - x + 0.3 * x * x; }

bspline cubic_spline()
{
    std::vector<double> x, y;
    for (int i = 0; i <= 10; ++i) {
        x.push_back(i);
        y.push_back(cubic(i));
    }
    return bspline_interpolate(x, y);
}

// Cox-de Boor recursion over the spline's own knots (0-based), double.
double basis(const bspline& sp, int j, int k, double x)
{
    const auto& t = sp.t;
    if (k == 1) return (t[j] <= x && x < t[j + 1]) ? 1.0 : 0.0;
    double v = 0.0;
    if (t[j + k - 1] > t[j]) v += (x - t[j]) / (t[j + k - 1] - t[j]) * basis(sp, j, k - 1, x);
    if (t[j + k] > t[j + 1]) v += (t[j + k] - x) / (t[j + k] - t[j + 1]) * basis(sp, j + 1, k - 1, x);
    return v;
}

double reference_value(const bspline& sp, double x)
{
    double v = 0.0;
    for (int j = 0; j < sp.n; ++j) v += sp.b[j] * basis(sp, j, sp.k, x);
    return v;
}

bspline make(int n, int k, std::vector<float> t, std::vector<float> b)
{
    bspline sp;
    sp.n = n;
    sp.k = k;
    sp.t = std::move(t);
    sp.b = std::move(b);
    return sp;
}

}  // namespace

TEST(Bvalue, CubicInterpolationIsExactForCubics)
{
    const bspline sp = cubic_spline();
    EXPECT_EQ(sp.n, 11);
    EXPECT_EQ(sp.k, 4);
    ASSERT_EQ(sp.t.size(), 15u);
    for (double x : {0.0, 0.3, 1.7, 4.5, 5.0, 8.9, 9.99, 10.0}) {
        EXPECT_NEAR(bvalue2(sp, static_cast<float>(x), 0), cubic(x), 2e-5 * (1 + std::fabs(cubic(x))))
            << x;
        EXPECT_NEAR(bvalue2(sp, static_cast<float>(x), 1), cubic_d1(x), 1e-4 * (1 + std::fabs(cubic_d1(x))))
            << x;
        EXPECT_NEAR(bvalue2(sp, static_cast<float>(x), 3), 0.6, 1e-3) << x;
    }
}

TEST(Bvalue, OutsideTheKnotsAndHighDerivativesGiveZero)
{
    const bspline sp = cubic_spline();
    // the last knot belongs to the last piece, anything above it is outside
    EXPECT_NEAR(bvalue2(sp, 10.0f, 0), cubic(10.0), 1e-3);
    EXPECT_EQ(bvalue2(sp, std::nextafter(10.0f, 11.0f), 0), 0.0f);
    EXPECT_EQ(bvalue2(sp, std::nextafter(0.0f, -1.0f), 0), 0.0f);
    EXPECT_EQ(bvalue2(sp, -5.0f, 1), 0.0f);
    EXPECT_EQ(bvalue2(sp, 5.0f, 4), 0.0f);
    EXPECT_EQ(bvalue2(sp, 5.0f, 7), 0.0f);
    EXPECT_TRUE(std::isnan(bvalue2(sp, std::nanf(""), 0)));
    EXPECT_EQ(bvalue2(bspline(), 1.0f, 0), 0.0f);  // an empty spline
}

TEST(Bvalue, OrderOneIsTheCoefficientOfTheInterval)
{
    const bspline sp = make(3, 1, {0, 1, 1, 3}, {5, 6, 7});
    EXPECT_EQ(bvalue2(sp, 0.5f, 0), 5.0f);
    EXPECT_EQ(bvalue2(sp, 1.0f, 0), 7.0f);   // the empty interval [1,1) is skipped
    EXPECT_EQ(bvalue2(sp, 2.0f, 0), 7.0f);
    EXPECT_EQ(bvalue2(sp, 3.0f, 0), 7.0f);   // last knot: last interval of positive length
    EXPECT_EQ(bvalue2(sp, 3.5f, 0), 0.0f);
    EXPECT_EQ(bvalue2(sp, 2.0f, 1), 0.0f);   // jderiv >= k
}

TEST(Bvalue, SimpleKnotsAtTheEndsMatchTheRecursion)
{
    // no repeated end knots: the evaluation pads the missing knots (left
    // intervals i < k, right intervals i > n)
    const bspline sp = make(5, 4, {0, 1, 2, 3, 4, 5, 6, 7, 8}, {1, -2, 3, 0.5f, 4});
    for (double x = 0.0; x < 8.0; x += 0.37)
        EXPECT_NEAR(bvalue2(sp, static_cast<float>(x), 0), reference_value(sp, x), 1e-5) << x;
    const bspline quad = make(6, 3, {0, 0, 1, 2, 2, 3, 4, 4, 4}, {1, 2, -1, 0, 3, 2});
    for (double x = 0.0; x < 4.0; x += 0.23)
        EXPECT_NEAR(bvalue2(quad, static_cast<float>(x), 0), reference_value(quad, x), 1e-5) << x;
}

TEST(Interv, ResultsDoNotDependOnTheSearchStart)
{
    const bspline sp = cubic_spline();
    const int lxt = sp.n + sp.k;
    const float xs[] = {9.5f, 0.1f, 5.5f, 5.6f, 10.0f, -1.0f, 12.0f, 3.0f, 0.0f, 7.25f, 2.0f};
    for (float x : xs) {
        bspline fresh = sp;
        fresh.ilo = 1;
        int l1, m1, l2, m2;
        interv2(sp, lxt, x, &l1, &m1);
        interv2(fresh, lxt, x, &l2, &m2);
        EXPECT_EQ(l1, l2) << x;
        EXPECT_EQ(m1, m2) << x;
        EXPECT_EQ(bvalue2(sp, x, 0), bvalue2(fresh, x, 0)) << x;
    }
    int left, mflag;
    interv2(sp, lxt, -1.0f, &left, &mflag);
    EXPECT_EQ(left, 1);
    EXPECT_EQ(mflag, -1);
    interv2(sp, lxt, 12.0f, &left, &mflag);
    EXPECT_EQ(mflag, 1);
    EXPECT_EQ(left, 11);  // knots 12..15 repeat the last knot
    interv2(sp, lxt, 10.0f, &left, &mflag);
    EXPECT_EQ(mflag, 0);
    EXPECT_EQ(left, 11);
    interv2(sp, lxt, 5.0f, &left, &mflag);
    EXPECT_EQ(mflag, 0);
    EXPECT_EQ(sp.t[left - 1], 5.0f);
}

TEST(RangeInversion, ZeroThicknessFullRangeAndJustBelow)
{
    mt::StateGuard guard;
    const splines r = mt::quadratic_record(6, 12.0f, mt::carbon, 0.5);  // R = E^2 / 2
    const float e = 400.0f;
    const float range = dreva_range(r, e);
    EXPECT_NEAR(range, 80000.0f, 0.1f);
    EXPECT_FLOAT_EQ(dreva_enver(r, e, 0.0f), e);
    EXPECT_EQ(dreva_enver(r, e, range), 0.0f);
    EXPECT_EQ(dreva_enver(r, e, range * 1.5f), 0.0f);
    // just below the range: the low energy E' with R(E') = R - t
    const float t = range - 2.0f;  // R(E') = 2 -> E' = 2
    EXPECT_NEAR(dreva_enver(r, e, t), 2.0f, 2e-3f);
    const float t2 = range - 50.0f;  // E' = 10
    EXPECT_NEAR(dreva_enver(r, e, t2), 10.0f, 2e-4f);
}

TEST(RangeInversion, UnbracketedRootSaysSoAndGoesOn)
{
    mt::StateGuard guard;
    const splines r = mt::linear_record(6, 12.0f, mt::carbon, 2.0);
    CaptureStdout();
    // a negative thickness has no root between the entry energy and 0
    const float e = e_out2(r.range_spline, 200.0, 100.0, -10.0);
    const std::string out = GetCapturedStdout();
    EXPECT_NE(out.find("Root must be bracketed for ZBRENT."), std::string::npos);
    EXPECT_TRUE(std::isfinite(e));
}

TEST(Accessors, StoppingStragglingAndCharge)
{
    mt::StateGuard guard;
    const splines r = mt::quadratic_record(6, 12.0f, mt::carbon, 0.5);
    // S = m / R'(E) = 12 / E
    EXPECT_NEAR(dreva_dedx(r, 300.0f), 12.0 / 300.0, 1e-6);
    EXPECT_NEAR(dreva_sigra2(r, 300.0f), 900.0, 0.01);
    EXPECT_NEAR(dreva_domega2de(r, 300.0f), 6.0, 1e-4);
    EXPECT_NEAR(dreva_da2de(r, 300.0f), 1e-6, 1e-10);
    EXPECT_NEAR(dreva_qmean(r, 300.0f), 6.0, 1e-4);
    EXPECT_NEAR(dreva_astragg(r, 400.0f, 300.0f), std::sqrt(1e-4), 1e-6);
}

TEST(Accessors, NegativeAngularVarianceIsCorrectedToZero)
{
    mt::StateGuard guard;
    const splines r = mt::linear_record(6, 12.0f, mt::carbon, 2.0);
    CaptureStdout();
    const float w = dreva_astragg(r, 100.0f, 200.0f);
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(w, 0.0f);
    EXPECT_EQ(out, "*** warning variance of ang.scatt<0, corrected to 0.\n");
}

TEST(Accessors, AnEnergyAboveTheSplinesIsReportedOnce)
{
    mt::StateGuard guard;
    const splines r = mt::linear_record(6, 12.0f, mt::carbon, 2.0);  // knots up to 5000
    CaptureStdout();
    const float range = dreva_range(r, 6000.0f);
    const float e = dreva_enver(r, 7000.0f, 10.0f);
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(range, 0.0f);
    EXPECT_EQ(e, 0.0f);  // treated as stopped, as the splines give 0 there
    EXPECT_EQ(out.rfind("warning", 0), 0u);
    EXPECT_EQ(out.find("warning", 1), std::string::npos) << out;
}

// ---------------------------------------------------------------- fast paths

namespace {

// Range splines of the shape R = a E^p over the generator's energy grid (0,
// then logarithmic from 1e-6 to 1e5 MeV/u), for p from nearly linear to
// steeper than the Bragg-Kleeman exponent.
bspline power_range(double a, double p)
{
    std::vector<double> x{0.0};
    for (int i = 0; i < 32; ++i) x.push_back(std::pow(10.0, -6.0 + i / 8.0));
    for (int i = 0; i <= 112; ++i) x.push_back(std::pow(10.0, -2.0 + i / 16.0));
    std::vector<double> y;
    for (double e : x) y.push_back(a * std::pow(e, p));
    return bspline_interpolate(x, y);
}

using testutil::same_bits;

}  // namespace

TEST(FastEvaluation, LocatedPointGivesTheValueAndSlopeOfTheSeparateEvaluations)
{
    // the cubic of the files, and orders 1, 2, 3 and 5 through the general
    // evaluation, at points inside, on knots, at both ends and outside
    std::vector<bspline> splines{power_range(3.0, 1.75), cubic_spline(),
                                 make(3, 1, {0, 1, 2, 3}, {5, -1, 2}),
                                 make(4, 2, {0, 0, 1, 2, 3, 3}, {1, 4, -2, 0.5f}),
                                 make(5, 3, {0, 0, 0, 1, 2, 4, 4, 4}, {1, 2, 0, -1, 3}),
                                 make(6, 5, {0, 0, 0, 0, 0, 1, 3, 3, 3, 3, 3}, {1, 2, 0, -1, 3, 2})};
    for (const bspline& sp : splines) {
        const float lo = sp.t.front(), hi = sp.t.back();
        std::vector<float> xs{lo, hi, std::nextafter(hi, 1e30f), std::nextafter(lo, -1e30f), -1.0f};
        for (int i = 0; i <= 2000; ++i) xs.push_back(lo + (hi - lo) * static_cast<float>(i) / 2000.0f);
        for (float t : sp.t) xs.push_back(t);
        for (float x : xs) {
            const SplinePoint p = spline_point(sp, x);
            ASSERT_TRUE(same_bits(point_value(p), bvalue2(sp, x, 0))) << "k=" << sp.k << " x=" << x;
            ASSERT_TRUE(same_bits(point_slope(p), bvalue2(sp, x, 1))) << "k=" << sp.k << " x=" << x;
        }
    }
}

TEST(FastEvaluation, StoppingPowerWithItsSlopeIsTheAccessorsValue)
{
    mt::StateGuard guard;
    const splines r = mt::quadratic_record(6, 12.0f, mt::carbon, 0.5);
    for (float e : {0.05f, 1.0f, 37.5f, 400.0f, 4999.0f}) {
        // the stopping power from the slope of the located point, as the
        // mean loss forms it
        const float slope = point_slope(spline_point(r.range_spline, e));
        EXPECT_TRUE(same_bits(slope, bvalue2(r.range_spline, e, 1)));
        EXPECT_TRUE(same_bits(dreva_dedx_from_slope(r, e, slope), dreva_dedx(r, e)));
    }
}

namespace {

// De Boor's evaluation as the textbook writes it, with loops over the order,
// in single precision: the reference for the cubic's written-out steps.
float textbook_bvalue(const bspline& sp, float x, int jderiv)
{
    const int k = sp.k;
    int i = 1;
    while (i + 1 <= sp.n + k && sp.t[i] <= x) ++i;  // t(i) <= x < t(i+1), 1-based
    float aj[20], dl[20], dr[20];
    for (int j = 1; j < k; ++j) {
        dl[j] = x - sp.t[i - j];
        dr[j] = sp.t[i + j - 1] - x;
    }
    for (int jc = 1; jc <= k; ++jc) aj[jc] = sp.b[i - k + jc - 1];
    for (int j = 1; j <= jderiv; ++j) {
        const int kmj = k - j;
        for (int jj = 1, ilo = kmj; jj <= kmj; ++jj, --ilo)
            aj[jj] = ((aj[jj + 1] - aj[jj]) / (dl[ilo] + dr[jj])) * static_cast<float>(kmj);
    }
    for (int j = jderiv + 1; j < k; ++j) {
        const int kmj = k - j;
        for (int jj = 1, ilo = kmj; jj <= kmj; ++jj, --ilo)
            aj[jj] = (aj[jj + 1] * dl[ilo] + aj[jj] * dr[jj]) / (dl[ilo] + dr[jj]);
    }
    return aj[1];
}

}  // namespace

TEST(FastEvaluation, CubicStepsEqualTheLoopsOfDeBoorToTheBit)
{
    const bspline sp = power_range(3.0, 1.75);
    const float lo = sp.t[3], hi = sp.t[sp.n];  // knots t(4) .. t(n+1): i from 4 to n
    int n = 0;
    for (float x = lo; x < hi; x = x < 1e-6f ? x + 1e-8f : x * 1.0007f) {
        for (int d = 0; d <= 2; ++d)
            ASSERT_TRUE(same_bits(bvalue2(sp, x, d), textbook_bvalue(sp, x, d))) << x << " " << d;
        ++n;
    }
    EXPECT_GT(n, 1000);
}

TEST(FastEvaluation, RememberedIntervalGivesTheTextbookValueAtKnotsAndAfterJumps)
{
    // Evaluations that start from the interval of the one before: at a knot
    // (which belongs to the interval above it), just below it, and after
    // jumps across the spline and outside the cubic's intervals.
    const bspline sp = power_range(3.0, 1.75);
    std::vector<float> xs;
    for (int i = 4; i <= sp.n + 1; ++i) {
        const float knot = sp.t[i - 1];
        xs.push_back(std::nextafter(knot, 0.0f));
        xs.push_back(knot);
        xs.push_back(std::nextafter(knot, 0.0f));
        xs.push_back(sp.t[(i * 7) % sp.n + 3]);
        xs.push_back(knot);
    }
    xs.push_back(sp.t[sp.n + 3]);
    xs.push_back(-1.0f);
    xs.push_back(sp.t[3]);
    for (float x : xs)
        for (int d = 0; d <= 1; ++d) {
            const float inside = x >= sp.t[0] && x < sp.t[sp.n] ? textbook_bvalue(sp, x, d) : 0.0f;
            const float expected = x == sp.t[sp.n + 3] ? bvalue2(bspline(sp), x, d) : inside;
            ASSERT_TRUE(same_bits(bvalue2(sp, x, d), expected)) << x << " " << d;
            ASSERT_TRUE(same_bits(d == 0 ? point_value(spline_point(sp, x))
                                         : point_slope(spline_point(sp, x)),
                                  expected))
                << x << " " << d;
        }
}

// ---------------------------------------------------------------- Brent's search written out

namespace {

// R(E) as the inversion defines it: the range spline in single precision at
// the single-precision energy, 0 outside the knots (the energies here stay
// below the last knot).
float plain_range(const bspline& sp, double e)
{
    const float x = static_cast<float>(e);
    if (!(x >= sp.t.front() && x < sp.t.back())) return 0.0f;
    return textbook_bvalue(sp, x, 0);
}

// Brent's method in the form of zbrent, step by step: the root of
// f(E) = range - R(E) - t between a = ei and b = 0.
float plain_zbrent(const bspline& sp, double range, double ei, double t)
{
    auto f = [&](double x) { return range - static_cast<double>(plain_range(sp, x)) - t; };
    double a = ei, b = 0.0;
    double fa = f(a), fb = f(b);
    double c = b, fc = fb;
    double d = 0.0, e = 0.0;
    for (int iteration = 0; iteration < 100; ++iteration) {
        if (fb * fc > 0.0) {
            c = a;
            fc = fa;
            d = b - a;
            e = d;
        }
        if (std::fabs(fc) < std::fabs(fb)) {
            a = b;
            b = c;
            c = a;
            fa = fb;
            fb = fc;
            fc = fa;
        }
        const double tol1 = 6e-8 * std::fabs(b) + 5e-7;
        const double xm = 0.5 * (c - b);
        if (std::fabs(xm) <= tol1 || fb == 0.0) return static_cast<float>(b);
        bool bisect = true;
        if (std::fabs(e) >= tol1 && std::fabs(fa) > std::fabs(fb)) {
            const double s = fb / fa;
            double p = 0.0, q = 0.0;
            if (a == c) {  // secant
                p = 2.0 * xm * s;
                q = 1.0 - s;
            } else {  // inverse quadratic interpolation
                const double qq = fa / fc, r = fb / fc;
                p = s * (2.0 * xm * qq * (qq - r) - (b - a) * (r - 1.0));
                q = (qq - 1.0) * (r - 1.0) * (s - 1.0);
            }
            if (p > 0.0) q = -q;
            p = std::fabs(p);
            if (2.0 * p < std::min(3.0 * xm * q - std::fabs(tol1 * q), std::fabs(e * q))) {
                e = d;
                d = p / q;
                bisect = false;
            }
        }
        if (bisect) {
            d = xm;
            e = d;
        }
        a = b;
        fa = fb;
        b += std::fabs(d) > tol1 ? d : (xm >= 0.0 ? tol1 : -tol1);
        fb = f(b);
    }
    return static_cast<float>(b);
}

}  // namespace

// Exit energies of the inversion against Brent's search written out above,
// bit for bit: generated stopping data of light to heavy ions in light and
// heavy elements and a compound, and range laws from nearly linear to steep,
// entry energies from the Bragg peak to a few GeV/u, losses from a millionth
// of the range to almost all of it. The same energies come through the
// accessor and through the thick-layer loss of sienver (from the located
// entry point).
TEST(RangeInversion, ExitEnergiesAreThoseOfBrentsSearchToTheBit)
{
    mt::StateGuard guard;
    testutil::TempDir dir;
    const testutil::RunResult made = testutil::run_program(
        {testutil::tool_bin("mksplines"), "--out", dir.path() + "/plain", "--zmax", "92", "C", "13",
         "82", "water"},
        dir.path());
    ASSERT_EQ(made.status, 0) << made.out;
    run.KORVEL_SPLINES = dir.path() + "/plain/";
    opt.dreva_compress = 0;
    CaptureStdout();
    for (int code : {6, 13, 82}) sirera(0, code);
    sirera(18, 206);
    GetCapturedStdout();

    const std::vector<double> energies{0.05,  0.7,   3.0,     11.3,   49.9,
                                       100.0, 300.0, 718.238, 1000.0, 3000.0};
    const double fractions[] = {1e-6, 1e-4, 1e-3, 0.01, 0.05, 0.2, 0.5, 0.9, 0.99, 0.99999};
    int compared = 0;
    auto check = [&](const bspline& sp, const std::string& what,
                     const std::vector<double>& entries) {
        for (double e_in : entries) {
            const float e = static_cast<float>(e_in);
            const float range = plain_range(sp, e);
            for (double frac : fractions) {
                const float t = static_cast<float>(frac * range);
                const float expected = plain_zbrent(sp, range, e, t);
                const float out = e_out2(sp, range, e, t);
                ASSERT_TRUE(same_bits(out, expected))
                    << what << " E=" << e << " t=" << t << ": " << out << " instead of "
                    << expected;
                ++compared;
            }
        }
    };
    for (int code : {6, 13, 82, 206}) {
        const int slot = dreva_find_slot(code);
        for (int z : {1, 2, 6, 10, 18, 20, 36, 50, 54, 73, 82, 92}) {
            const splines& r = matter_state.record(z, slot);
            const std::string what = "Z=" + std::to_string(z) + " in " + std::to_string(code);
            check(r.range_spline, what, energies);
            // the accessors, and the thick layer of an ion 3 % heavier than
            // the record's projectile
            const double ap = 1.03 * r.m_projectile;
            for (double e_in : energies) {
                const float e = static_cast<float>(e_in);
                const float range = plain_range(r.range_spline, e);
                for (double frac : fractions) {
                    const float t = static_cast<float>(frac * range);
                    const float expected = plain_zbrent(r.range_spline, range, e, t);
                    ASSERT_TRUE(same_bits(dreva_enver(r, e, t), expected))
                        << what << " E=" << e << " t=" << t;
                    if (frac < 0.02) continue;  // thin layers take the mean stopping power
                    const double d = frac * range * ap / r.m_projectile;
                    double e_out = 0.0;
                    int error = 0;
                    sienver(ap, z, 0, e_in, 0.0, code, d, &e_out, 0.0, &error);
                    const float t_ion = static_cast<float>(r.m_projectile * d / ap);
                    ASSERT_TRUE(same_bits(static_cast<float>(e_out),
                                          plain_zbrent(r.range_spline, range, e, t_ion)))
                        << what << " E=" << e << " d=" << d;
                }
            }
        }
    }
    for (double p : {1.05, 1.4, 1.75, 2.0, 2.4})
        for (double a : {0.02, 1.0, 40.0})
            check(power_range(a, p), "R = " + std::to_string(a) + " E^" + std::to_string(p),
                  energies);
    // splines of other orders take the general evaluation
    check(make(6, 3, {0, 0, 0, 1, 2, 4, 8, 8, 8}, {0, 1, 3, 6, 10, 15}), "k=3",
          {0.3, 1.0, 2.9, 7.9});
    check(make(7, 5, {0, 0, 0, 0, 0, 1, 2, 8, 8, 8, 8, 8}, {0, 0.5f, 2, 4, 7, 11, 16}), "k=5",
          {0.3, 1.0, 2.9, 7.9});
    EXPECT_GT(compared, 6000);
}
