// The run driver: start-up, set-up, tracking and end of a run.
#pragma once

#include <cstdio>
#include <string>

// Runs the deck `filename_in`; 0 after a complete run, 128 + N after a run
// stopped by signal N (core/abort.h), else a negative code. Every file of
// the run is closed on return, whatever the result.
int simain(const std::string& filename_in);

// Flushes and closes every output file the run opened (the VANTO file with
// its last partial record, the HBOOK file with what was filled, the text
// list-mode file, the listing) and the READ input; safe to call again. Every
// way out of a run ends here: the end of a complete run, a negative return,
// a stop signal (`code` 128 + N) and korvel_abort. Before the listing is
// closed it reports, there and on standard output, the interruption ("run
// interrupted by signal 2 (SIGINT) after 1500 rays") and every output whose
// write failed ("<E> writing deck.tab failed: No space left on device", with
// "run stopped after 1500 rays" when that stopped the walk), what a ray
// stopped inside its loop left in the files, and the ntuple rows that did not
// fit into the HBOOK file (that line on standard error too); when standard
// output failed and the listing is not there or failed too, the report goes
// to standard error as well. Returns a negative `code`, else the code of the
// first failed write, else -10 for an HBOOK file that lacks what was filled
// (ntuple rows left out at a limit of its format), else `code`.
int close_run_files(int code);

// True once close_run_files wrote its report to standard error as well,
// since neither standard output nor the listing could take it; the run's
// last line ("error  N") then goes there too.
bool closing_report_on_stderr();

// The deck name cut at its last '.' outside a bracketed directory part.
std::string korvel_base_name(const std::string& deck);

// Writes the collimator counts to the ".coll" file (when `coll` is open) and
// the collimator section to the listing.
void write_collimator_report(FILE* coll, FILE* listing);
