// Conversion of record and ray values to integers.
#pragma once

#include <climits>
#include <cmath>

// Truncation of a double to int as the walk and the set-up passes use it:
// toward zero, saturated at the int range, NaN gives 0. Inline: the walk
// converts several ray entries per element.
inline int trunc_int(double v)
{
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT_MAX;
    if (v <= -2147483648.0) return INT_MIN;
    return static_cast<int>(v);
}
