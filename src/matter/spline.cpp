#include "matter/spline.h"

#include <cmath>
#include <cstdio>

#include "matter/stopping_data.h"

// ---------------------------------------------------------------- interval search

void interv2(const bspline& sp, int lxt, float x, int* left, int* mflag)
{
    const float* t = sp.t.data();
    auto T = [t](int i) { return t[i - 1]; };

    int ilo = sp.ilo;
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
            sp.ilo = ilo;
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
                    sp.ilo = 1;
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
        if (l >= 1 && l < lxt) sp.ilo = l;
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
    sp.ilo = ilo;
    *left = ilo;
    *mflag = 0;
}

// ---------------------------------------------------------------- de Boor's BVALUE

namespace {

// A cubic inside the knots (interval i with 4 <= i <= n): de Boor's steps
// written out, in the same order and single precision as the loops below.
inline CubicPiece cubic_piece(const float* t, const float* bc, int i, float x)
{
    auto T = [t](int m) { return t[m - 1]; };
    auto B = [bc](int m) { return bc[m - 1]; };
    CubicPiece c;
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

inline float cubic_value(const CubicPiece& p)
{
    float a1 = (p.c2 * p.dl3 + p.c1 * p.dr1) / (p.dl3 + p.dr1);
    float a2 = (p.c3 * p.dl2 + p.c2 * p.dr2) / (p.dl2 + p.dr2);
    const float a3 = (p.c4 * p.dl1 + p.c3 * p.dr3) / (p.dl1 + p.dr3);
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

// The written-out cubic at x when x lies in the remembered interval, the one
// the search would start from, and that interval is one of the cubic's: the
// piece in *c, as the full search and bvalue_order<4> would set it up (for an
// interval t(i) <= x < t(i+1) of positive length the search finds that i).
// Most evaluations of a ray fall into the interval of the one before, so
// this spares them the search and the general set-up.
inline bool cubic_hit(const bspline& sp, float x, CubicPiece* c)
{
    const int memory = sp.ilo;
    if (!whole_cubic(sp) || memory < 4 || memory > sp.n) return false;
    const float* t = sp.t.data();
    if (!(t[memory - 1] <= x && x < t[memory])) return false;
    *c = cubic_piece(t, sp.b.data(), memory, x);
    return true;
}

// True when bvalue_order<4> takes the written-out cubic at x, with the
// interval in *i.
inline bool cubic_inside(const bspline& sp, float x, int* i)
{
    if (!whole_cubic(sp)) return false;
    const int n = sp.n;
    int mflag = 0;
    interv2(sp, n + 4, x, i, &mflag);
    return mflag == 0 && *i >= 4 && *i <= n;
}

// De Boor's evaluation for order K (0: the order held by the spline). The
// cubic splines of the files get their own instance, whose loops the compiler
// unrolls; the arithmetic is the same in every instance.
template <int K>
float bvalue_order(const bspline& sp, float x, int jderiv)
{
    const int n = sp.n;
    const int k = K > 0 ? K : sp.k;
    if (jderiv < 0) jderiv = 0;
    if (jderiv >= k) return 0.0f;
    if (n < 1 || k > matter_max_order || static_cast<int>(sp.t.size()) < n + k ||
        static_cast<int>(sp.b.size()) < n)
        return 0.0f;

    int i = 0, mflag = 0;
    interv2(sp, n + k, x, &i, &mflag);
    if (mflag != 0) return 0.0f;

    const float* t = sp.t.data();
    const float* bc = sp.b.data();
    auto T = [t](int m) { return t[m - 1]; };
    auto B = [bc](int m) { return bc[m - 1]; };

    const int km1 = k - 1;
    if (km1 <= 0) return B(i);

    if (K == 4 && i >= 4 && i <= n && jderiv <= 1) {
        const CubicPiece c = cubic_piece(t, bc, i, x);
        return jderiv == 1 ? cubic_slope(c) : cubic_value(c);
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

namespace {

// bvalue2(sp, x, 0) for the range inversion, the cubic's steps inline: the
// cubic of the remembered interval or of the searched one, else the general
// evaluation.
inline float value_at(const bspline& sp, float x)
{
    CubicPiece c;
    if (cubic_hit(sp, x, &c)) return cubic_value(c);
    int i = 0;
    if (cubic_inside(sp, x, &i)) return cubic_value(cubic_piece(sp.t.data(), sp.b.data(), i, x));
    return bvalue_order<0>(sp, x, 0);
}

}  // namespace

float bvalue2(const bspline& sp, float x, int jderiv)
{
    CubicPiece c;
    if ((jderiv == 0 || jderiv == 1) && cubic_hit(sp, x, &c))
        return jderiv == 0 ? cubic_value(c) : cubic_slope(c);
    if (sp.k == 4) return bvalue_order<4>(sp, x, jderiv);
    return bvalue_order<0>(sp, x, jderiv);
}

SplinePoint spline_point(const bspline& sp, float x)
{
    SplinePoint p;
    p.sp = &sp;
    p.x = x;
    if (cubic_hit(sp, x, &p.piece)) {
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
    return dreva_enver_point(s, spline_point(s.range_spline, e), thickness);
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

// f(E) = range - R(E) - thickness, R evaluated in single precision at the
// single-precision energy.
struct RangeResidual {
    const bspline& sp;
    double range;
    double thickness;
    double operator()(double e) const
    {
        return range - static_cast<double>(value_at(sp, static_cast<float>(e))) - thickness;
    }
};

// The range at energy 0 of a range spline, kept with the spline.
inline float range_at_zero(const bspline& sp)
{
    if (!sp.zero_known) {
        sp.zero_value = bvalue2(sp, 0.0f, 0);
        sp.zero_known = true;
    }
    return sp.zero_value;
}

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
        const double tol1 = 2.0 * 3e-8 * std::fabs(b) + 0.5 * 1e-6;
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

// The search of e_out2 with R(ei) = r_ei known.
float invert_range(const bspline& range_spline, double range, double ei, double thickness,
                   float r_ei)
{
    const RangeResidual f{range_spline, range, thickness};
    const double fa = range - static_cast<double>(r_ei) - thickness;
    const double fb = range - static_cast<double>(range_at_zero(range_spline)) - thickness;
    if (fa * fb > 0.0) printf("Root must be bracketed for ZBRENT.\n");
    return zbrent(f, ei, fa, 0.0, fb);
}

}  // namespace

float e_out2(const bspline& range_spline, double range, double ei, double thickness)
{
    return invert_range(range_spline, range, ei, thickness,
                        bvalue2(range_spline, static_cast<float>(ei), 0));
}

float dreva_enver_point(const splines& s, const SplinePoint& p, float thickness)
{
    const float e = p.x;
    check_energy(s, s.range_spline, e);
    const float range = point_value(p);
    if (thickness >= range) return 0.0f;
    return invert_range(s.range_spline, range, e, thickness, range);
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
