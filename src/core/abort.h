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

// The number of the first stop signal (korvel_stop_signals) that asked the
// run to stop, 0 while none did. The handler only sets it; the run looks at
// it at the end of every ray and of every loop pass, between the steps of
// its set-up and in the set-up pass that walks the loops, and then ends as
// any other stop ends, with every file closed whole.
extern volatile std::sig_atomic_t korvel_stop_signal;

// The signals that stop a run with its files closed: those that end a
// process by default and can be caught, but for the faults (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS), SIGPIPE and SIGXFSZ.
// SIGXCPU comes at the soft CPU-time limit (ulimit -S -t).
inline constexpr int korvel_stop_signals[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1,
                                              SIGUSR2, SIGALRM,   SIGVTALRM, SIGPROF, SIGXCPU};

// Installs the handler of the stop signals, which records the first of them
// in korvel_stop_signal (a signal that was ignored when the program started,
// as nohup does with SIGHUP, stays ignored, and so does one whose handler was
// set before the program's own code ran, as a profiler does with SIGPROF),
// and ignores SIGPIPE and SIGXFSZ, so that a write to a closed pipe or past
// the file-size limit fails as a write (EPIPE, EFBIG) instead of killing the
// process. System calls that a signal meets go on (SA_RESTART): only the
// flag tells of it.
void korvel_catch_signals();

// Blocks the stop signals (stores the mask before in *before).
void korvel_block_stop_signals(sigset_t* before);

// The exit status of a run stopped by signal `sig`: 128 + its number.
constexpr int korvel_signal_status(int sig)
{
    return 128 + sig;
}

// The name of a stop signal ("SIGINT", "SIGXCPU", ...), or "signal" for any
// other number.
const char* korvel_signal_name(int sig);

// korvel_abort for a stop found while the process is already ending (in a
// handler of exit()): the files are closed as korvel_abort closes them, and
// the process ends with status `ret` at once, without the rest of the
// handlers of exit().
[[noreturn]] void korvel_abort_at_exit(int ret);

// The code a run must end with at this point: the code of the first failed
// write once an output write failed (core/output.h), else 128 + the signal's
// number once a stop signal came, else 0 (go on).
int korvel_stop_requested();
