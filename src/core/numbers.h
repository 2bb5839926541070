// Conversion of record and ray values to integers.
#pragma once

// Truncation of a double to int as the walk and the set-up passes use it:
// toward zero, saturated at the int range, NaN gives 0.
int trunc_int(double v);
