// The run driver: start-up, set-up, tracking and end of a run.
#pragma once

#include <cstdio>
#include <string>

// Runs the deck `filename_in`; 0 after a complete run, else a negative code.
int simain(const std::string& filename_in);

// The deck name cut at its last '.' outside a bracketed directory part.
std::string korvel_base_name(const std::string& deck);

// Writes the collimator counts to the ".coll" file (when `coll` is open) and
// the collimator section to the listing.
void write_collimator_report(FILE* coll, FILE* listing);
