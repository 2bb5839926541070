// The files a run reads besides the deck: the run driver compares every
// output with them before it writes, so that no output replaces an input.
#pragma once

#include <string>
#include <vector>

struct RunInput {
    std::string what;  // "the READ input", "the matrix file", ...
    std::string path;  // as the run opens it
};

// Every file the deck read so far makes the run read: the READ input, the
// matrix files, the mass tables (the data directory's and those of SET
// AUDIMASS), the cross-section files, the user libraries (as the loader
// found them), the stopping-power spline files of the deck's materials and
// the charge-exchange fit files of the layers that change charge states with
// them. Files that may not exist are listed all the same.
std::vector<RunInput> run_input_files();
