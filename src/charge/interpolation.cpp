/*
 * One-dimensional interpolation helpers: two-point linear and power-law forms, table lookups that
 * pick an interval of an ascending grid and extrapolate from its end intervals, and small integer
 * powers.
 */
#include "charge/interpolation.h"

#include <cmath>

double frint1lin(double x, double x1, double x2, double y1, double y2)
{
    // Points closer than 1e-8 in x give the mean of y1 and y2, which avoids dividing by a
    // near-zero width.
    if (std::fabs(x1 - x2) <= 1e-08) return (y1 + y2) / 2.0;
    return y1 + (x - x1) * (y1 - y2) / (x1 - x2);
}

double frint1log(double x, double x1, double x2, double y1, double y2)
{
    if (std::fabs(x1 - x2) <= 1e-08) return (y1 + y2) / 2.0;
    // Both ratios must be positive for the logarithms to be finite.
    const double p = std::log(y1 / y2) / std::log(x1 / x2);
    return y1 * std::pow(x / x1, p);
}

namespace {

// Index k of the interval [grid[k], grid[k+1]] used for x: the first one
// below the grid, the last one above it, else the one holding x.
int interval_of(double x, const double* grid, int n)
{
    if (x <= grid[0]) return 0;
    // An x at or above the last point uses the last interval, so the formula extrapolates. For n =
    // 3 that is k = 1.
    if (x >= grid[n - 1]) return n - 2;
    int k = 0;
    while (k < n - 2 && x >= grid[k + 1]) ++k;
    return k;
}

}  // namespace

double frint1d(double x, const double* grid, const double* values, int n)
{
    if (n <= 0) return 0.0;
    // An exact grid hit returns its table value without any arithmetic. With a duplicated grid
    // point, the first one wins.
    for (int k = 0; k < n; ++k)
        if (grid[k] == x) return values[k];
    if (n == 1) return values[0];
    const int k = interval_of(x, grid, n);
    double width = grid[k + 1] - grid[k];
    // A zero or negative width from repeated or descending points is raised to 1e-20 so that the
    // division stays finite.
    if (width < 1e-20) width = 1e-20;
    // For grid {0, 1, 2}, values {0, 10, 40} and x = 1.5, k is 1 and the result is 10 + 0.5 * 30 =
    // 25. For x = 3 it is 70.
    return values[k] + (x - grid[k]) * (values[k + 1] - values[k]) / width;
}

double frint1dl(double x, const double* grid, const double* values, int n)
{
    if (n <= 0) return 0.0;
    if (x <= 0.0) x = 1e-50;
    for (int k = 0; k < n; ++k)
        if (grid[k] < 0.0 || values[k] < 0.0) return 0.0;
    for (int k = 0; k < n; ++k)
        if (grid[k] == x) return values[k];
    if (n == 1) return values[0];
    auto nz = [](double v) { return v == 0.0 ? 1e-50 : v; };
    const int k = interval_of(x, grid, n);
    const double lx1 = std::log(nz(grid[k]));
    const double lx2 = std::log(nz(grid[k + 1]));
    const double ly1 = std::log(nz(values[k]));
    const double ly2 = std::log(nz(values[k + 1]));
    double lw = lx2 - lx1;
    if (lw < 1e-20) lw = 1e-20;
    return std::exp(ly1 + (ly2 - ly1) * (std::log(x) - lx1) / lw);
}

double pow2(double x)
{
    return x * x;
}

double pow_int(double x, int k)
{
    double r = 1.0;
    // A k of zero or less skips the loop and returns 1.
    for (int i = 0; i < k; ++i) r *= x;
    return r;
}
