// Modified Bessel functions of the second kind K0(x) and K1(x) for the
// electromagnetic dissociation: the values of the standard library's order-0
// evaluation (exact, term by term), a fast polynomial evaluation with a bound
// on its distance from the exact one, and the single-precision values, which
// take the fast evaluation whenever its bound settles the rounding to float.
#pragma once

namespace bessel {

// K0(x) and K1(x) in double as std::cyl_bessel_k(0, x) and (1, x) give them,
// to the bit: Temme's series below x = 2, Steed's continued fraction from 2
// on, each operation that of the library's routine. x > 0 and finite.
void k01_exact(double x, double* k0, double* k1);

// K0(x) and K1(x) in double from polynomials: the ascending series in
// x^2/4 (economised) with the logarithm below x = 1/16, a polynomial of each
// function on each sixteenth of a binade from 1/16 to 2, e^-x times one on
// each eighth from 2 to 256 (the logarithm and e^-x from tables and short
// polynomials of their own). Relative distance from k01_exact at most k01_fast_bound(x) for x a
// float value in (0, 200]; NaN outside (0, 256).
void k01_fast(double x, double* k0, double* k1);

// Bound on |k01_fast - k01_exact| / k01_exact at x (float values in
// (0, 200]): many times the largest distance over every such x.
double k01_fast_bound(double x);

// K0(x) and K1(x) of k01_exact rounded to float (and widened), for x a float
// value in (0, 200]: the fast evaluation when its value, moved by its bound
// either way, rounds to the same float for both functions, otherwise the
// exact one. Returns true when the fast evaluation settled both.
bool k01_single(double x, double* k0, double* k1);

// k01_single at two points, k0[0], k1[0] at xa and k0[1], k1[1] at xb (both
// float values in (0, 200]), each to the bit what k01_single gives; the two
// fast evaluations run side by side.
void k01_single_pair(double xa, double xb, double* k0, double* k1);

}  // namespace bessel
