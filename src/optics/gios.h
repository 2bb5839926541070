// GIOS term mapping: the three mid-plane-symmetric GIOS rows to the internal
// transfer-matrix rows.
#pragma once

#include <array>
#include <vector>

#include "optics/matrix.h"

// GIOS work rows: [1..3] hold the file's three rows, indexed by GIOS term
// number 1..83 (and further numbers up to the row length, not used); [0] unused.
using GiosRows = std::array<std::vector<double>, 4>;

// GIOS term g (1..83) as exponents of x, a, l, d, y, b (l path length,
// d relative energy deviation); all 0 outside 1..83.
std::array<int, 6> gios_term(int g);

// Fills rows 1-4 and 6 of `d_simatrix` (all 0 on entry) from the GIOS rows,
// still in metres, radians and fractions: x and a from the even terms of GIOS
// rows 1 and 2, y and b from their odd terms, l from the negated even terms of
// degree 1 and 2 of row 3; terms with l dropped, the energy deviation d
// replaced by 2p + p^2 up to third order, then the path-length corrections with
// the section length d_length in metres.
void sigisi(const GiosRows& d_gmatrix, s_matrix& d_simatrix, double d_length);
