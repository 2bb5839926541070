// The deck listing: the first section of the listing file (date, title and
// one block per element with the values the run will use), the coefficients
// of every transfer matrix, and the running first-order matrices of the
// beam line printed on standard output.
#pragma once

#include <array>
#include <ctime>
#include <string>

#include "optics/matrix.h"

// 5 x 5 first-order matrix over x (cm), a (mrad), y (cm), b (mrad) and the
// momentum deviation p (%); [row = output][column = input].
using FirstOrderMatrix = std::array<std::array<double, 5>, 5>;

// Writes the deck listing to run.listing for the element list run.i_data /
// run.d_data (after both set-up passes), with the date of now. Prints the
// running first-order matrices at each wedge and at the end element on
// standard output. Sets (p|p) of every listed matrix record to 1.0. Raises
// opt.b_error when no end element stands up to position 1500, when a decay
// in a magnet has a radius below 1e-6 cm, or when a matrix element names no
// loaded matrix.
void siwrite();

// siwrite with the header dated `now` (calendar time, shown in local time).
void siwrite_at(std::time_t now);

// Prints the length of matrix record `m` and, when matrix printing is on and
// `order` is not 0, its coefficients of the terms up to `order` into
// run.listing. The (p|p) shown is `pp`, the value the matrix file gave.
void siprma(const s_matrix& m, int order, double pp);
// The same with the record's own (p|p).
void siprma(const s_matrix& m, int order);

// Prints a 5 x 5 matrix on standard output, each entry as "%13.7le\t", one
// row per line.
void print_transfer_matrix(const FirstOrderMatrix& m);

// The date text of the listing header: asctime of `now` in local time, 24
// characters and a line end.
std::string listing_date(std::time_t now);
