// The run driver: start-up, set-up, tracking and end of a run.
#pragma once

#include <string>

// Runs the deck `filename_in`; 0 after a complete run, else a negative code.
int simain(const std::string& filename_in);
