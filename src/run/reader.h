// The deck reader: turns the input deck into the element list, the matrix
// names, the point names, the summary-table definition and the run options.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Reads the deck from `in` into the run tables (`run`) and the options
// (`opt`). A fatal deck error sets opt.b_error and returns.
void siread(FILE* in);

// The cross-section files and mass tables the last deck named (as written in
// the deck), in deck order; the run reads them while the deck is read.
extern std::vector<std::string> deck_files;
