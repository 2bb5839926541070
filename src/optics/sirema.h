// Reader of transfer-matrix files in the GIOS, TRANSPORT, GICO and BELTO
// layouts.
#pragma once

#include <memory>
#include <string>

#include "optics/matrix.h"

// Reads the matrix file c_mafile + c_mem for an element of order i_order
// (1..5) into a new record stored in `slot` (replacing what it held), in the
// internal numbering and units. Returns 0 with the section length in cm in
// d_l; 1 when a line or number of the layout is missing or unreadable (the
// record keeps what was stored, unconverted; d_l untouched); -2 when the record
// cannot be allocated; -4 when the file opens neither under its name nor with
// "." appended (or the path is too long); -5 when it has no first line; -6 for
// an order outside 1..5 or a GIOS file that cannot be opened again; -7 for a
// GIOS file that holds more numbers than three rows of the element's order
// (rows written for a higher order), with a message naming both orders.
int sirema(std::unique_ptr<s_matrix>& slot, const std::string& c_mem, double& d_l,
           const std::string& c_mafile, int i_order);

// Longest joined path the reader accepts (the dot it may append included, it
// fits a 255-character name).
constexpr std::size_t sirema_max_path = 254;
