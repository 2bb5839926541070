// Fatal stop shared by every subsystem.
#pragma once

// Ends the process at once with exit status `ret` (a negative code of the
// run's code tables; the shell sees it modulo 256). The run's files are
// closed first (run.on_abort); buffered output is flushed as at any exit.
//
// In the fuzzing build (KORVEL_FUZZ) the stop throws korvel_stop instead, so
// that a fuzz target can tell a refused input from a crash and go on with
// the next input.
[[noreturn]] void korvel_abort(int ret);

struct korvel_stop {
    int ret;
};
