// When a difference of two rounded numbers is no number at all.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>

// True when a - b of two finite numbers, not both 0, is lost in their
// rounding: it is at most 16 units in the last place of the larger, so that
// an error of one unit in either makes it wrong by several per cent or more
// (a difference of 0 for two different exact values included). The formulas
// that subtract such nearly equal numbers (the roots of a quadratic, a
// difference of exponentials, one minus an exponential) are taken as they
// are written everywhere else; only where this holds is the result plainly
// wrong, and an equivalent form without the subtraction is taken instead.
inline bool difference_lost(double a, double b)
{
    const double larger = std::max(std::fabs(a), std::fabs(b));
    return std::isfinite(larger) && larger > 0.0 && std::fabs(a - b) <= 16.0 * DBL_EPSILON * larger;
}
