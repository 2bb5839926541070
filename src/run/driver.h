// The run driver: start-up, set-up, tracking and end of a run.
#pragma once

#include <cstdio>
#include <string>

// Runs the deck `filename_in`; 0 after a complete run, else a negative code.
// Every file of the run is closed on return, whatever the result.
int simain(const std::string& filename_in);

// Flushes and closes every output file the run opened (the VANTO file with
// its last partial record, the HBOOK file with what was filled, the text
// list-mode file, the listing) and the READ input; safe to call again. Every
// way out of a run ends here: the end of a complete run, a negative return,
// and korvel_abort. Returns `code`, or when `code` is 0 the code of a write
// that failed.
int close_run_files(int code);

// The deck name cut at its last '.' outside a bracketed directory part.
std::string korvel_base_name(const std::string& deck);

// Writes the collimator counts to the ".coll" file (when `coll` is open) and
// the collimator section to the listing.
void write_collimator_report(FILE* coll, FILE* listing);
