#include "matter/spline.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "matter/stopping_data.h"

// ---------------------------------------------------------------- interval search

namespace {

// The search of interv2 from the remembered index `memory` (updated).
void interval_search(const bspline& sp, int& memory, int lxt, float x, int* left, int* mflag)
{
    const float* t = sp.t.data();
    auto T = [t](int i) { return t[i - 1]; };

    int ilo = memory;
    if (ilo < 1 || ilo >= lxt) ilo = 1;
    int ihi = ilo + 1;
    bool right_end = false;
    bool bisect = false;

    if (ihi >= lxt) {
        if (x >= T(lxt)) {
            right_end = true;
        } else if (lxt <= 1) {
            *left = 1;
            *mflag = -1;
            return;
        } else {
            ilo = lxt - 1;
            ihi = lxt;
        }
    }
    if (!right_end) {
        if (x >= T(ihi)) {
            // search upward with doubling steps
            int istep = 1;
            for (;;) {
                ilo = ihi;
                ihi = ilo + istep;
                if (ihi >= lxt) break;
                if (x < T(ihi)) {
                    bisect = true;
                    break;
                }
                istep *= 2;
            }
            if (!bisect) {
                if (x >= T(lxt)) {
                    right_end = true;
                } else {
                    ihi = lxt;
                    bisect = true;
                }
            }
        } else if (x >= T(ilo)) {
            memory = ilo;
            *left = ilo;
            *mflag = 0;
            return;
        } else {
            // search downward with doubling steps
            int istep = 1;
            for (;;) {
                ihi = ilo;
                ilo = ihi - istep;
                if (ilo <= 1) break;
                if (x >= T(ilo)) {
                    bisect = true;
                    break;
                }
                istep *= 2;
            }
            if (!bisect) {
                ilo = 1;
                if (x < T(1)) {
                    memory = 1;
                    *left = 1;
                    *mflag = -1;
                    return;
                }
                bisect = true;
            }
        }
    }
    if (right_end) {
        *mflag = (x == T(lxt)) ? 0 : 1;
        int l = lxt;
        while (l > 1) {
            --l;
            if (T(l) < T(lxt)) break;
        }
        *left = l;
        if (l >= 1 && l < lxt) memory = l;
        return;
    }
    // t(ilo) <= x < t(ihi): narrow down to adjacent indices
    for (;;) {
        int middle = (ilo + ihi) / 2;
        if (middle == ilo) break;
        if (x < T(middle))
            ihi = middle;
        else
            ilo = middle;
    }
    memory = ilo;
    *left = ilo;
    *mflag = 0;
}

}  // namespace

void interv2(const bspline& sp, int lxt, float x, int* left, int* mflag)
{
    interval_search(sp, sp.ilo, lxt, x, left, mflag);
}

// ---------------------------------------------------------------- de Boor's BVALUE

namespace {

// A cubic inside the knots (interval i with 4 <= i <= n): de Boor's steps
// written out, in the same order and single precision as the loops below
// (in double precision for T = double, the knots and coefficients widened).
template <class Real>
inline BasicCubicPiece<Real> cubic_piece(const float* t, const float* bc, int i, Real x)
{
    auto T = [t](int m) { return static_cast<Real>(t[m - 1]); };
    auto B = [bc](int m) { return static_cast<Real>(bc[m - 1]); };
    BasicCubicPiece<Real> c;
    c.dl1 = x - T(i);
    c.dl2 = x - T(i - 1);
    c.dl3 = x - T(i - 2);
    c.dr1 = T(i + 1) - x;
    c.dr2 = T(i + 2) - x;
    c.dr3 = T(i + 3) - x;
    c.c1 = B(i - 3);
    c.c2 = B(i - 2);
    c.c3 = B(i - 1);
    c.c4 = B(i);
    return c;
}

// The first derivative: the coefficients differenced once, then evaluated.
inline float cubic_slope(const CubicPiece& p)
{
    float a1 = ((p.c2 - p.c1) / (p.dl3 + p.dr1)) * 3.0f;
    float a2 = ((p.c3 - p.c2) / (p.dl2 + p.dr2)) * 3.0f;
    const float a3 = ((p.c4 - p.c3) / (p.dl1 + p.dr3)) * 3.0f;
    a1 = (a2 * p.dl2 + a1 * p.dr1) / (p.dl2 + p.dr1);
    a2 = (a3 * p.dl1 + a2 * p.dr2) / (p.dl1 + p.dr2);
    return (a2 * p.dl1 + a1 * p.dr1) / (p.dl1 + p.dr1);
}

template <class Real>
inline Real cubic_value(const BasicCubicPiece<Real>& p)
{
    Real a1 = (p.c2 * p.dl3 + p.c1 * p.dr1) / (p.dl3 + p.dr1);
    Real a2 = (p.c3 * p.dl2 + p.c2 * p.dr2) / (p.dl2 + p.dr2);
    const Real a3 = (p.c4 * p.dl1 + p.c3 * p.dr3) / (p.dl1 + p.dr3);
    a1 = (a2 * p.dl2 + a1 * p.dr1) / (p.dl2 + p.dr1);
    a2 = (a3 * p.dl1 + a2 * p.dr2) / (p.dl1 + p.dr2);
    return (a2 * p.dl1 + a1 * p.dr1) / (p.dl1 + p.dr1);
}

// True for a cubic spline whose arrays hold its n + 4 knots and n
// coefficients: the written-out cubic of any interval 4 <= i <= n may be
// taken.
inline bool whole_cubic(const bspline& sp)
{
    const int n = sp.n;
    return sp.k == 4 && n >= 1 && static_cast<int>(sp.t.size()) >= n + 4 &&
           static_cast<int>(sp.b.size()) >= n;
}

// The written-out cubic at x when x lies in the interval the search would
// start from (`memory`) and that interval is one of the cubic's: the piece
// in *c, as the full search and bvalue_order<4> would set it up (for an
// interval t(i) <= x < t(i+1) of positive length the search finds that i).
// Most evaluations of a ray fall into the interval of the one before, so
// this spares them the search and the general set-up.
inline bool cubic_hit(const bspline& sp, float x, int memory, CubicPiece* c)
{
    if (!whole_cubic(sp) || memory < 4 || memory > sp.n) return false;
    const float* t = sp.t.data();
    if (!(t[memory - 1] <= x && x < t[memory])) return false;
    *c = cubic_piece(t, sp.b.data(), memory, x);
    return true;
}

// True when bvalue_order<4> takes the written-out cubic at x, with the
// interval in *i (searched from the spline's first start).
inline bool cubic_inside(const bspline& sp, float x, int* i)
{
    if (!whole_cubic(sp)) return false;
    const int n = sp.n;
    int mflag = 0;
    interval_search(sp, sp.ilo, n + 4, x, i, &mflag);
    return mflag == 0 && *i >= 4 && *i <= n;
}

// De Boor's evaluation for order K (0: the order held by the spline). The
// cubic splines of the files get their own instance, whose loops the compiler
// unrolls; the arithmetic is the same in every instance.
// With `first` given (and jderiv 0) the first derivative at x is stored there
// as well, from the same interval and distances: the value bvalue2(x, 1)
// gives.
template <int K>
float bvalue_order(const bspline& sp, float x, int jderiv, float* first = nullptr,
                   int* memory = nullptr)
{
    const int n = sp.n;
    const int k = K > 0 ? K : sp.k;
    if (first != nullptr) *first = 0.0f;
    if (jderiv < 0) jderiv = 0;
    if (jderiv >= k) return 0.0f;
    if (n < 1 || k > matter_max_order || static_cast<int>(sp.t.size()) < n + k ||
        static_cast<int>(sp.b.size()) < n)
        return 0.0f;

    int i = 0, mflag = 0;
    interval_search(sp, memory != nullptr ? *memory : sp.ilo, n + k, x, &i, &mflag);
    if (mflag != 0) return 0.0f;

    const float* t = sp.t.data();
    const float* bc = sp.b.data();
    auto T = [t](int m) { return t[m - 1]; };
    auto B = [bc](int m) { return bc[m - 1]; };

    const int km1 = k - 1;
    if (km1 <= 0) return B(i);

    if (K == 4 && i >= 4 && i <= n && jderiv <= 1) {
        const CubicPiece c = cubic_piece(t, bc, i, x);
        if (jderiv == 1) return cubic_slope(c);
        if (first != nullptr) *first = cubic_slope(c);
        return cubic_value(c);
    }

    float aj[20], dl[20], dr[20];
    int jcmin = 1;
    const int imk = i - k;
    if (imk < 0) {
        jcmin = 1 - imk;
        for (int j = 1; j <= i; ++j) dl[j] = x - T(i + 1 - j);
        for (int j = i; j <= km1; ++j) {
            aj[k - j] = 0.0f;
            dl[j] = dl[i];
        }
    } else {
        for (int j = 1; j <= km1; ++j) dl[j] = x - T(i + 1 - j);
    }
    int jcmax = k;
    const int nmi = n - i;
    if (nmi < 0) {
        jcmax = k + nmi;
        for (int j = 1; j <= jcmax; ++j) dr[j] = T(i + j) - x;
        for (int j = jcmax; j <= km1; ++j) {
            aj[j + 1] = 0.0f;
            dr[j] = dr[jcmax];
        }
    } else {
        for (int j = 1; j <= km1; ++j) dr[j] = T(i + j) - x;
    }
    for (int jc = jcmin; jc <= jcmax; ++jc) aj[jc] = B(imk + jc);

    if (first != nullptr) {
        // the first derivative from a copy of the coefficients (k >= 2 here)
        float ad[20];
        for (int jj = 1; jj <= k; ++jj) ad[jj] = aj[jj];
        {
            const int kmj = km1;
            const float fkmj = static_cast<float>(kmj);
            int ilo = kmj;
            for (int jj = 1; jj <= kmj; ++jj) {
                ad[jj] = ((ad[jj + 1] - ad[jj]) / (dl[ilo] + dr[jj])) * fkmj;
                --ilo;
            }
        }
        for (int j = 2; j <= km1; ++j) {
            const int kmj = k - j;
            int ilo = kmj;
            for (int jj = 1; jj <= kmj; ++jj) {
                ad[jj] = (ad[jj + 1] * dl[ilo] + ad[jj] * dr[jj]) / (dl[ilo] + dr[jj]);
                --ilo;
            }
        }
        *first = ad[1];
    }

    // difference the coefficients jderiv times
    for (int j = 1; j <= jderiv; ++j) {
        const int kmj = k - j;
        const float fkmj = static_cast<float>(kmj);
        int ilo = kmj;
        for (int jj = 1; jj <= kmj; ++jj) {
            aj[jj] = ((aj[jj + 1] - aj[jj]) / (dl[ilo] + dr[jj])) * fkmj;
            --ilo;
        }
    }
    // value of the jderiv-th derivative from its k - jderiv coefficients
    for (int j = jderiv + 1; j <= km1; ++j) {
        const int kmj = k - j;
        int ilo = kmj;
        for (int jj = 1; jj <= kmj; ++jj) {
            aj[jj] = (aj[jj + 1] * dl[ilo] + aj[jj] * dr[jj]) / (dl[ilo] + dr[jj]);
            --ilo;
        }
    }
    return aj[1];
}

}  // namespace

float bvalue2(const bspline& sp, float x, int jderiv)
{
    CubicPiece c;
    if ((jderiv == 0 || jderiv == 1) && cubic_hit(sp, x, sp.ilo, &c))
        return jderiv == 0 ? cubic_value(c) : cubic_slope(c);
    if (sp.k == 4) return bvalue_order<4>(sp, x, jderiv);
    return bvalue_order<0>(sp, x, jderiv);
}

float bvalue_and_slope(const bspline& sp, float x, float* slope)
{
    if (sp.k == 4) return bvalue_order<4>(sp, x, 0, slope);
    return bvalue_order<0>(sp, x, 0, slope);
}

float bvalue_low(const bspline& sp, float x)
{
    if (sp.k == 4) return bvalue_order<4>(sp, x, 0, nullptr, &sp.ilo_low);
    return bvalue_order<0>(sp, x, 0, nullptr, &sp.ilo_low);
}

SplinePoint spline_point(const bspline& sp, float x)
{
    SplinePoint p;
    p.sp = &sp;
    p.x = x;
    if (cubic_hit(sp, x, sp.ilo, &p.piece)) {
        p.cubic = true;
        return p;
    }
    int i = 0;
    p.cubic = cubic_inside(sp, x, &i);
    if (p.cubic) p.piece = cubic_piece(sp.t.data(), sp.b.data(), i, x);
    return p;
}

float point_value(const SplinePoint& p)
{
    return p.cubic ? cubic_value(p.piece) : bvalue2(*p.sp, p.x, 0);
}

float point_slope(const SplinePoint& p)
{
    return p.cubic ? cubic_slope(p.piece) : bvalue2(*p.sp, p.x, 1);
}

// ---------------------------------------------------------------- accessors

namespace {

// An energy above the last knot has no stopping data: every spline gives 0
// there. Say so once per run.
inline void check_energy(const splines& s, const bspline& sp, float e)
{
    if (sp.n < 1 || static_cast<int>(sp.t.size()) < sp.n + sp.k) return;
    const float last = sp.t[sp.n + sp.k - 1];
    if (e > last && !matter_state.energy_warning) {
        matter_state.energy_warning = true;
        printf("warning: energy %g MeV/u above the last knot %g MeV/u of the stopping "
               "splines (Z=%d); the stopping data there are 0\n",
               static_cast<double>(e), static_cast<double>(last), s.z_projectile);
    }
}

}  // namespace

float dreva_range(const splines& s, float e)
{
    check_energy(s, s.range_spline, e);
    return bvalue2(s.range_spline, e, 0);
}

float dreva_enver(const splines& s, float e, float thickness)
{
    const float range = dreva_range(s, e);
    if (thickness >= range) return 0.0f;
    return e_out2(s.range_spline, range, e, thickness);
}

float dreva_dedx_from_slope(const splines& s, float e, float slope)
{
    check_energy(s, s.range_spline, e);
    return s.m_projectile / slope;
}

float dreva_sigra2(const splines& s, float e)
{
    check_energy(s, s.rstragg_spline, e);
    return bvalue2(s.rstragg_spline, e, 0);
}

float dreva_dedx(const splines& s, float e)
{
    check_energy(s, s.range_spline, e);
    const float d = bvalue2(s.range_spline, e, 1);
    return s.m_projectile / d;
}

float dreva_domega2de(const splines& s, float e)
{
    check_energy(s, s.rstragg_spline, e);
    return bvalue2(s.rstragg_spline, e, 1);
}

float dreva_da2de(const splines& s, float e)
{
    check_energy(s, s.astragg_spline, e);
    return bvalue2(s.astragg_spline, e, 1);
}

float dreva_astragg(const splines& s, float e_in, float e_out)
{
    check_energy(s, s.astragg_spline, e_in);
    const float a1 = bvalue2(s.astragg_spline, e_in, 0);
    const float a2 = bvalue2(s.astragg_spline, e_out, 0);
    if (a2 > a1) {
        printf("*** warning variance of ang.scatt<0, corrected to 0.\n");
        return 0.0f;
    }
    return std::sqrt(a1 - a2);
}

float dreva_qmean(const splines& s, float e)
{
    check_energy(s, s.qmean_spline, e);
    return bvalue2(s.qmean_spline, e, 1);
}

// ---------------------------------------------------------------- range inversion

namespace {

// f(E) = range - R(E) - thickness, R evaluated in single precision.
struct RangeResidual {
    const bspline& sp;
    double range;
    double thickness;
    double operator()(double e) const
    {
        return range - static_cast<double>(bvalue2(sp, static_cast<float>(e), 0)) - thickness;
    }
    // f(e) and R'(e) from one evaluation.
    double with_slope(double e, double* slope) const
    {
        float d = 0.0f;
        const float v = bvalue_and_slope(sp, static_cast<float>(e), &d);
        *slope = d;
        return range - static_cast<double>(v) - thickness;
    }
};

inline double brent_tolerance(double b) { return 2.0 * 3e-8 * std::fabs(b) + 0.5 * 1e-6; }

// Brent's root search (zbrent of Numerical Recipes) from the bracket a, b
// with f(a) = fa, f(b) = fb; at most 100 iterations.
float zbrent(const RangeResidual& f, double a, double fa, double b, double fb)
{
    double d = 0.0, e = 0.0;
    double c = b;
    double fc = fb;
    for (int iter = 1; iter <= 100; ++iter) {
        if (fb * fc > 0.0) {
            c = a;
            fc = fa;
            e = d = b - a;
        }
        if (std::fabs(fc) < std::fabs(fb)) {
            a = b;
            b = c;
            c = a;
            fa = fb;
            fb = fc;
            fc = fa;
        }
        const double tol1 = brent_tolerance(b);
        const double xm = (c - b) / 2.0;
        if (std::fabs(xm) <= tol1 || fb == 0.0) return static_cast<float>(b);
        if (std::fabs(e) >= tol1 && std::fabs(fa) > std::fabs(fb)) {
            const double s = fb / fa;
            double p, q;
            if (a == c) {
                p = 2.0 * xm * s;
                q = 1.0 - s;
            } else {
                q = fa / fc;
                const double r = fb / fc;
                p = s * (2.0 * xm * q * (q - r) - (b - a) * (r - 1.0));
                q = (q - 1.0) * (r - 1.0) * (s - 1.0);
            }
            if (p > 0.0) q = -q;
            p = std::fabs(p);
            const double min1 = 3.0 * xm * q - std::fabs(tol1 * q);
            const double min2 = std::fabs(e * q);
            if (2.0 * p < (min1 < min2 ? min1 : min2)) {
                e = d;
                d = p / q;
            } else {
                d = xm;
                e = d;
            }
        } else {
            d = xm;
            e = d;
        }
        a = b;
        fa = fb;
        if (std::fabs(d) > tol1)
            b += d;
        else
            b += (xm >= 0.0 ? tol1 : -tol1);
        fb = f(b);
    }
    printf("ZBRENT exceeding maximum iterations.\n");
    return static_cast<float>(b);
}


}  // namespace

float e_out2_bracketed(const bspline& range_spline, double range, double ei, double thickness)
{
    const RangeResidual f{range_spline, range, thickness};
    const double fa = f(ei);
    const double fb = f(0.0);
    if (fa * fb > 0.0) printf("Root must be bracketed for ZBRENT.\n");
    return zbrent(f, ei, fa, 0.0, fb);
}

namespace {

inline bool same_float(float a, float b)
{
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// The points of a range inversion whose slope is known: the entry energy and
// the last Newton step.
struct KnownSlopes {
    float x[2];
    float slope[2];
    int count = 1;

    // The result e_out, with its slope stored in *exit when known.
    float result(float e_out, ExitSlope* exit) const
    {
        if (exit != nullptr) {
            exit->known = false;
            for (int k = count - 1; k >= 0; --k) {
                if (same_float(e_out, x[k])) {
                    exit->known = true;
                    exit->e = e_out;
                    exit->slope = slope[k];
                    break;
                }
            }
        }
        return e_out;
    }
};

// The cubics of the spline's knot intervals in powers of u = x - t(i):
// p[i] = {a0, a1, a2, a3} for 4 <= i <= n (others empty), from de Boor's
// steps in double precision at four points of the interval and Newton's
// divided differences.
const std::vector<std::array<double, 4>>& power_form(const bspline& sp)
{
    if (!sp.power.empty()) return sp.power;
    const int n = sp.n;
    std::vector<std::array<double, 4>> p(static_cast<size_t>(n) + 1, std::array<double, 4>{});
    if (whole_cubic(sp)) {
        for (int i = 4; i <= n; ++i) {
            const double t0 = sp.t[i - 1], h = static_cast<double>(sp.t[i]) - t0;
            if (!(h > 0.0)) continue;
            auto value = [&](double x) { return cubic_value(cubic_piece(sp.t.data(), sp.b.data(), i, x)); };
            // values at u = 0, h/3, 2h/3, h; divided differences
            const double u1 = h / 3.0, u2 = 2.0 * h / 3.0, u3 = h;
            const double y0 = value(t0), y1 = value(t0 + u1), y2 = value(t0 + u2), y3 = value(t0 + u3);
            const double d01 = (y1 - y0) / u1, d12 = (y2 - y1) / (u2 - u1), d23 = (y3 - y2) / (u3 - u2);
            const double d012 = (d12 - d01) / u2, d123 = (d23 - d12) / (u3 - u1);
            const double d0123 = (d123 - d012) / u3;
            // y0 + d01 u + d012 u (u - u1) + d0123 u (u - u1) (u - u2)
            p[i] = {y0, d01 - d012 * u1 + d0123 * u1 * u2, d012 - d0123 * (u1 + u2), d0123};
        }
    }
    sp.power = std::move(p);
    return sp.power;
}

// The single-precision neighbour of x > 0 above (up) or below it.
inline float float_step(float x, bool up)
{
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
    return std::bit_cast<float>(up ? bits + 1u : bits - 1u);
}

// An energy near the root of range - R(E) - thickness on the cubics of the
// spline, by Halley's steps from e1 (between 0 and ei); false when the steps
// leave the knots or (0, ei] or do not settle. A step of at most 1e-4 E
// leaves an error of the order of its cube, far below the spacing of
// single-precision energies.
bool power_root(const bspline& sp, double range, double thickness, double ei, double e1, double* root)
{
    const auto& p = power_form(sp);
    const int n = sp.n;
    double e = e1;
    for (int step = 0; step < 12; ++step) {
        if (!(e > 0.0 && e <= ei)) return false;
        int i = 0, mflag = 0;
        interval_search(sp, sp.ilo, n + 4, static_cast<float>(e), &i, &mflag);
        if (mflag != 0 || i < 4 || i > n) return false;
        const auto& c = p[i];
        const double u = e - static_cast<double>(sp.t[i - 1]);
        const double r = ((c[3] * u + c[2]) * u + c[1]) * u + c[0];
        const double d = (3.0 * c[3] * u + 2.0 * c[2]) * u + c[1];
        const double d2 = 6.0 * c[3] * u + 2.0 * c[2];
        if (!(d > 0.0)) return false;
        // Halley: g = R - target, e - 2 g g' / (2 g'^2 - g g'')
        const double g = r + thickness - range;
        const double den = 2.0 * d * d - g * d2;
        if (!(den > 0.0)) return false;
        const double move = -2.0 * g * d / den;
        e += move;
        if (std::fabs(move) <= 1e-4 * e + 1e-12) {
            *root = e;
            return e > 0.0 && e <= ei;
        }
    }
    return false;
}

// The range at energy 0 of a range spline, kept with the spline.
inline float range_at_zero(const bspline& sp)
{
    if (!sp.zero_known) {
        sp.zero_value = bvalue_low(sp, 0.0f);
        sp.zero_known = true;
    }
    return sp.zero_value;
}

// The range inversion started from the slope R'(ei) = slope_ei (as bvalue2
// gives it at ei), with the residuals fa at ei and fb at 0 known: Newton
// steps on the evaluated residual narrow the bracket for Brent's search.
float e_out2_newton(const bspline& range_spline, double range, double ei, double thickness,
                    double fa, double fb, float slope_ei, ExitSlope* exit)
{
    const RangeResidual f{range_spline, range, thickness};
    double slope = slope_ei;
    KnownSlopes known;
    known.x[0] = static_cast<float>(ei);
    known.slope[0] = slope_ei;
    if (fa * fb > 0.0) {
        printf("Root must be bracketed for ZBRENT.\n");
        return known.result(zbrent(f, ei, fa, 0.0, fb), exit);
    }
    // The root lies between ei (f < 0) and 0 (f > 0). Newton steps from ei
    // along the slope of the range, then a probe on the far side of the last
    // point, narrow that bracket to about the tolerance before the search
    // proper; the search then stops at once or after a step or two. Every
    // point keeps the bracket: hi with f < 0, lo with f > 0.
    double hi = ei, fhi = fa, lo = 0.0, flo = fb;
    // a point with f(x) = fx != 0 replaces the bracket end on its side
    auto narrow = [&](double x, double fx) {
        if (fx > 0.0) {
            lo = x;
            flo = fx;
        } else {
            hi = x;
            fhi = fx;
        }
    };
    if (fa < 0.0 && fb > 0.0) {
        double g = ei, fg = fa;
        for (int step = 0; step < 4 && slope > 0.0; ++step) {
            const double next = g + fg / slope;
            if (!(next > lo && next < hi)) break;
            const double fn = f.with_slope(next, &slope);
            known.x[1] = static_cast<float>(next);
            known.slope[1] = static_cast<float>(slope);
            known.count = 2;
            if (fn == 0.0) return known.result(static_cast<float>(next), exit);
            narrow(next, fn);
            const double moved = std::fabs(next - g);
            g = next;
            fg = fn;
            if (moved <= brent_tolerance(g)) break;
        }
        if (slope > 0.0 && g != ei) {
            double width = std::fmax(2.0 * std::fabs(fg / slope), brent_tolerance(g));
            for (int probe = 0; probe < 4; ++probe) {
                const double p = fg > 0.0 ? g + width : g - width;
                if (!(p > lo && p < hi)) break;
                const double fp = f(p);
                if (fp == 0.0) return known.result(static_cast<float>(p), exit);
                narrow(p, fp);
                if ((fp > 0.0) != (fg > 0.0)) break;
                g = p;
                width *= 4.0;
            }
        }
    }
    return known.result(zbrent(f, hi, fhi, lo, flo), exit);
}

// The range inversion as e_out2 describes it, with R(ei) = r_ei and R'(ei) =
// slope_ei known.
float e_out2_known(const bspline& range_spline, double range, double ei, double thickness,
                   float r_ei, float slope_ei, ExitSlope* exit = nullptr)
{
    const double fa = range - static_cast<double>(r_ei) - thickness;
    const double fb = range - static_cast<double>(range_at_zero(range_spline)) - thickness;
    double root = 0.0;
    if (fa < 0.0 && fb > 0.0 && slope_ei > 0.0f &&
        power_root(range_spline, range, thickness, ei, ei + fa / slope_ei, &root)) {
        // f at the single-precision energy of the root, then at its
        // neighbours towards the sign change (f falls as E rises); the slope
        // only at the result
        auto f_at = [&](const SplinePoint& p) {
            return range - static_cast<double>(point_value(p)) - thickness;
        };
        const float top = static_cast<float>(ei);
        float k = static_cast<float>(root);
        if (k > top) k = top;
        SplinePoint pk = spline_point(range_spline, k);
        // f at k and, side by side, at the neighbour on the root's side of
        // k, where the sign change most often is; when the evaluated f
        // points the other way the walk below starts afresh from k
        const float guess = float_step(k, root > static_cast<double>(k));
        const bool guess_ok = guess > 0.0f && guess <= top;
        SplinePoint pg;
        double f_guess = 0.0;
        if (guess_ok) {
            pg = spline_point(range_spline, guess);
            f_guess = f_at(pg);
        }
        double fk = f_at(pk);
        auto result = [&](const SplinePoint& p) {
            if (exit != nullptr) *exit = ExitSlope{true, p.x, point_slope(p)};
            return p.x;
        };
        for (int step = 0; step < 6; ++step) {
            if (fk == 0.0) return result(pk);
            const float next = float_step(k, fk > 0.0);
            if (!(next > 0.0f) || next > top) break;
            const bool guessed = step == 0 && guess_ok && next == guess;
            const SplinePoint pn = guessed ? pg : spline_point(range_spline, next);
            const double fn = guessed ? f_guess : f_at(pn);
            if (fn == 0.0) return result(pn);
            if ((fn > 0.0) != (fk > 0.0)) {
                // lo (f > 0) and hi (f < 0): the search keeps lo unless hi
                // is strictly nearer the root
                const bool next_lo = fn > 0.0;
                const double flo = next_lo ? fn : fk, fhi = next_lo ? fk : fn;
                const bool take_hi = std::fabs(fhi) < std::fabs(flo);
                return result(take_hi == next_lo ? pk : pn);
            }
            k = next;
            pk = pn;
            fk = fn;
        }
    }
    return e_out2_newton(range_spline, range, ei, thickness, fa, fb, slope_ei, exit);
}

}  // namespace

float e_out2(const bspline& range_spline, double range, double ei, double thickness)
{
    float slope = 0.0f;
    const float r_ei = bvalue_and_slope(range_spline, static_cast<float>(ei), &slope);
    return e_out2_known(range_spline, range, ei, thickness, r_ei, slope);
}

float dreva_enver_point(const splines& s, const SplinePoint& p, float thickness, float slope,
                        ExitSlope* exit)
{
    if (exit != nullptr) exit->known = false;
    const float e = p.x;
    check_energy(s, s.range_spline, e);
    const float range = point_value(p);
    if (thickness >= range) return 0.0f;
    return e_out2_known(s.range_spline, range, e, thickness, range, slope, exit);
}

// ---------------------------------------------------------------- interpolation

namespace {

// The k nonzero B-splines of order k at x in knot interval l (0-based knots,
// t[l] <= x < t[l+1]): values of B_{l-k+1} .. B_l in out[0 .. k-1].
void basis_values(const std::vector<double>& t, int k, int l, double x, double* out)
{
    double left[8], right[8];
    out[0] = 1.0;
    for (int j = 1; j < k; ++j) {
        left[j] = x - t[l + 1 - j];
        right[j] = t[l + j] - x;
        double saved = 0.0;
        for (int r = 0; r < j; ++r) {
            const double term = out[r] / (right[r + 1] + left[j - r]);
            out[r] = saved + right[r + 1] * term;
            saved = left[j - r] * term;
        }
        out[j] = saved;
    }
}

}  // namespace

bspline bspline_interpolate(const std::vector<double>& x, const std::vector<double>& y)
{
    constexpr int k = 4;
    const int npts = static_cast<int>(x.size());
    bspline sp;
    if (npts < k || y.size() != x.size()) return sp;

    // knots: 4-fold ends, interior knots at x[2] .. x[N-3]
    std::vector<double> t;
    t.reserve(npts + k);
    for (int j = 0; j < k; ++j) t.push_back(x[0]);
    for (int j = 2; j <= npts - 3; ++j) t.push_back(x[j]);
    for (int j = 0; j < k; ++j) t.push_back(x[npts - 1]);

    // collocation matrix, banded: row i holds B_j(x_i) for j near i
    const int bw = k;  // columns i - bw .. i + bw
    const int width = 2 * bw + 1;
    std::vector<double> m(static_cast<size_t>(npts) * width, 0.0);
    auto M = [&](int r, int c) -> double& { return m[static_cast<size_t>(r) * width + (c - r + bw)]; };
    std::vector<double> rhs(y);
    int l = k - 1;
    for (int i = 0; i < npts; ++i) {
        const double xi = x[i];
        while (l < npts - 1 && xi >= t[l + 1]) ++l;
        double v[k];
        basis_values(t, k, l, xi, v);
        for (int j = 0; j < k; ++j) {
            const int col = l - k + 1 + j;
            if (col - i >= -bw && col - i <= bw) M(i, col) = v[j];
        }
    }
    // Gaussian elimination without pivoting (collocation matrices of
    // increasing points are totally positive)
    for (int p = 0; p < npts; ++p) {
        const double piv = M(p, p);
        for (int r = p + 1; r <= p + bw && r < npts; ++r) {
            const double f = M(r, p) / piv;
            if (f == 0.0) continue;
            for (int c = p; c <= p + bw && c < npts; ++c) M(r, c) -= f * M(p, c);
            rhs[r] -= f * rhs[p];
        }
    }
    std::vector<double> coef(npts);
    for (int p = npts - 1; p >= 0; --p) {
        double s = rhs[p];
        for (int c = p + 1; c <= p + bw && c < npts; ++c) s -= M(p, c) * coef[c];
        coef[p] = s / M(p, p);
    }

    sp.n = npts;
    sp.k = k;
    sp.t.resize(t.size());
    for (size_t j = 0; j < t.size(); ++j) sp.t[j] = static_cast<float>(t[j]);
    sp.b.resize(npts);
    for (int j = 0; j < npts; ++j) sp.b[j] = static_cast<float>(coef[j]);
    return sp;
}
