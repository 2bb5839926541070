// Stopping-power records held as B-splines over the projectile energy per u,
// their evaluation (de Boor), and the inversion of the range.
#pragma once

#include <vector>

// One B-spline: n coefficients of order k over n + k nondecreasing knots,
// single precision as in the spline files. Knot t(i) is t[i - 1].
struct bspline {
    int n = 0;
    int k = 0;
    std::vector<float> t;   // n + k knots
    std::vector<float> b;   // n coefficients
    // Start of the interval search (1-based). It only speeds up repeated
    // evaluations near the same point and never changes a result.
    mutable int ilo = 1;
    // bvalue2(*this, 0, 0) once computed: the range at energy 0, which every
    // range inversion needs. Knots and coefficients never change after a
    // spline is built or read, so the value stays valid.
    mutable bool zero_known = false;
    mutable float zero_value = 0.0f;
};

// Stopping data of one projectile in one material: the contents of one
// spline file. A record whose file was never read is empty (no arrays, n = 0).
struct splines {
    int z_projectile = 0;         // projectile nuclear charge of the file
    float m_projectile = 0.0f;    // its mass in u
    int n_nuc = 0;                // target components
    std::vector<int> z_target;    // component nuclear charge
    std::vector<float> count;     // atoms per molecule
    std::vector<float> pot;       // ionisation potential
    std::vector<float> m_target;  // component mass in u
    float rho = 0.0f;             // density (kept, not used)
    int igas = 0;                 // gas flag (kept, not used)
    float fntp = 0.0f;            // further value of the file (kept, not used)
    bspline range_spline;         // R(E), mg/cm2
    bspline rstragg_spline;       // range-straggling variance, (mg/cm2)^2
    bspline astragg_spline;       // accumulated angular variance, rad^2
    bspline qmean_spline;         // derivative = mean charge
};

// True when the record holds no stopping data.
inline bool dreva_empty(const splines& s) { return s.range_spline.n == 0; }

// ---------------------------------------------------------------- evaluation
// jderiv-th derivative (0: the value) of the spline at x; 0 outside the knot
// range [t(1), t(n+k)] and for jderiv >= k. Single precision throughout.
float bvalue2(const bspline& sp, float x, int jderiv);

// The distances and coefficients of de Boor's steps for a cubic at a point
// inside the knots.
struct CubicPiece {
    float dl1, dl2, dl3, dr1, dr2, dr3;
    float c1, c2, c3, c4;
};

// A point of a spline, its interval searched once, for its value and its
// slope when both may be needed: point_value(spline_point(sp, x)) equals
// bvalue2(sp, x, 0) and point_slope equals bvalue2(sp, x, 1), to the bit.
// The point refers to sp, which must outlive it.
struct SplinePoint {
    const bspline* sp = nullptr;
    float x = 0.0f;
    bool cubic = false;  // a cubic inside the knots: the piece below holds
    CubicPiece piece{};
};
SplinePoint spline_point(const bspline& sp, float x);
float point_value(const SplinePoint& p);
float point_slope(const SplinePoint& p);

// Interval search over the lxt knots of `sp`: left with t(left) <= x <
// t(left+1) and mflag 0; mflag -1 (left 1) below t(1); mflag 1 above t(lxt),
// 0 at x = t(lxt), left then the last interval of positive length.
void interv2(const bspline& sp, int lxt, float x, int* left, int* mflag);

// Accessors of a record; energies in MeV per u of the record's projectile.
float dreva_range(const splines& s, float e);                  // R(E), mg/cm2
float dreva_enver(const splines& s, float e, float thickness); // energy after t mg/cm2; 0 when t >= R(E)
float dreva_sigra2(const splines& s, float e);                 // range-straggling variance
float dreva_dedx(const splines& s, float e);                   // m_projectile / R'(E), MeV per mg/cm2
// dreva_dedx for the slope R'(e) already known.
float dreva_dedx_from_slope(const splines& s, float e, float slope);

// dreva_enver for the point e of the range spline already located (p from
// spline_point(s.range_spline, e)): the same bits, without evaluating R(e)
// again.
float dreva_enver_point(const splines& s, const SplinePoint& p, float thickness);
float dreva_domega2de(const splines& s, float e);              // d(range variance)/dE
float dreva_da2de(const splines& s, float e);                  // d(angular variance)/dE
float dreva_astragg(const splines& s, float e_in, float e_out);// angular width in rad between two energies
float dreva_qmean(const splines& s, float e);                  // mean charge at E

// Exit energy (MeV/u) after `thickness` mg/cm2 from the entry energy ei whose
// range is `range`: root of f(E) = range - R(E) - thickness between ei and 0,
// R evaluated in single precision at single-precision E, by Brent's search
// (zbrent) over the whole bracket [ei, 0] with the tolerance 6e-8 |E| +
// 5e-7 MeV/u and at most 100 iterations. An unbracketed root and the
// exhausted iterations print their one-line messages and go on.
float e_out2(const bspline& range_spline, double range, double ei, double thickness);

// ---------------------------------------------------------------- building
// Cubic B-spline (order 4) interpolating y at the strictly increasing points
// x (at least 4), with not-a-knot ends: 4-fold knots at x[0] and x[N-1],
// interior knots x[2] .. x[N-3]. Knots and coefficients are rounded to
// single precision. Reproduces polynomials up to degree 3.
bspline bspline_interpolate(const std::vector<double>& x, const std::vector<double>& y);
