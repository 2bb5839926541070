// Fatal stop shared by every subsystem, and the stop a signal asks for.
#pragma once

#include <csignal>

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

// The number of the signal (SIGINT, SIGTERM or SIGHUP) that asked the run to
// stop, 0 while none did. The handler only sets it; the run looks at it at
// the end of every ray and between the steps of its set-up, and then ends as
// any other stop ends, with every file closed whole.
extern volatile std::sig_atomic_t korvel_stop_signal;

// Installs the handlers of SIGINT, SIGTERM and SIGHUP, which record the
// signal in korvel_stop_signal (a signal that was ignored when the program
// started, as nohup does with SIGHUP, stays ignored), and ignores SIGPIPE
// and SIGXFSZ, so that a write to a closed pipe or past the file-size limit
// fails as a write (EPIPE, EFBIG) instead of killing the process. System
// calls that a signal meets go on (SA_RESTART): only the flag tells of it.
void korvel_catch_signals();

// The exit status of a run stopped by signal `sig`: 128 + its number.
constexpr int korvel_signal_status(int sig)
{
    return 128 + sig;
}

// "SIGINT", "SIGTERM", "SIGHUP", or "signal" for any other number.
const char* korvel_signal_name(int sig);

// The code a run must end with at this point: the code of the first failed
// write once an output write failed (core/output.h), else 128 + the signal's
// number once a stop signal came, else 0 (go on).
int korvel_stop_requested();
