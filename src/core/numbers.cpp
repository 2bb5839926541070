/*
 * Truncation of a double to int, saturated, with NaN as 0.
 */
#include "core/numbers.h"

#include <climits>
#include <cmath>

int trunc_int(double v)
{
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT_MAX;
    if (v <= -2147483648.0) return INT_MIN;
    return static_cast<int>(v);
}
