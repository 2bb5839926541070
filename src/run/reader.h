// The deck reader: turns the input deck into the element list, the matrix
// names, the point names, the summary-table definition and the run options.
#pragma once

#include <cstdio>

// Reads the deck from `in` into the run tables (`run`) and the options
// (`opt`). A fatal deck error sets opt.b_error and returns.
void siread(FILE* in);
