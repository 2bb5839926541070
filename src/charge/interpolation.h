// One-dimensional interpolation and small power helpers of the charge-state
// physics routines.
#pragma once

// Linear interpolation through (x1, y1), (x2, y2); the mean of y1 and y2 when
// |x1 - x2| <= 1e-8.
double frint1lin(double x, double x1, double x2, double y1, double y2);

// Power-law (log-log) interpolation through (x1, y1), (x2, y2):
// y1 (x / x1)^p with p = ln(y1 / y2) / ln(x1 / x2); the mean of y1 and y2
// when |x1 - x2| <= 1e-8.
double frint1log(double x, double x1, double x2, double y1, double y2);

// Linear interpolation in the ascending grid[0..n-1] with values[0..n-1]; the
// first or last interval extrapolates outside the grid; a grid point equal
// to x gives its value.
double frint1d(double x, const double* grid, const double* values, int n);

// Log-log interpolation in the ascending grid[0..n-1] with values[0..n-1]
// (extrapolating from the outer intervals). x <= 0 counts as 1e-50, exact
// zeros of grid or values as 1e-50; any negative grid or table value gives 0.
double frint1dl(double x, const double* grid, const double* values, int n);

// x * x.
double pow2(double x);

// x to the power k by repeated multiplication; 1 for k <= 0.
double pow_int(double x, int k);
