#include "core/abort.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "core/output.h"
#include "core/state.h"

volatile std::sig_atomic_t korvel_stop_signal = 0;

namespace {

// The first stop signal is the one reported; the others are blocked while
// the handler runs (sa_mask), so that two cannot race here.
extern "C" void record_stop_signal(int sig)
{
    if (korvel_stop_signal == 0) korvel_stop_signal = sig;
}

// Set once the process is in a handler of exit(): a stop must not call
// exit() again.
bool ending = false;

}  // namespace

void korvel_abort(int ret)
{
    // Once only: a stop met while closing ends at once.
    if (void (*closer)(int) = run.on_abort) {
        run.on_abort = nullptr;
        closer(ret);
    }
    std::fflush(nullptr);
    if (ending) _exit(ret & 0xff);
#ifdef KORVEL_FUZZ
    throw korvel_stop{ret};
#else
    std::exit(ret);
#endif
}

void korvel_abort_at_exit(int ret)
{
    ending = true;
    korvel_abort(ret);
}

void korvel_catch_signals()
{
    struct sigaction stop {};
    stop.sa_handler = record_stop_signal;
    sigemptyset(&stop.sa_mask);
    for (int sig : korvel_stop_signals) sigaddset(&stop.sa_mask, sig);
    stop.sa_flags = SA_RESTART;
    for (int sig : korvel_stop_signals) {
        // A signal ignored when the program started (nohup, a background
        // job of a script) stays ignored; one whose handler was set before
        // (a profiler's SIGPROF) keeps it.
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
        sigaction(sig, &stop, nullptr);
    }

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int sig : {SIGPIPE, SIGXFSZ}) sigaction(sig, &ignore, nullptr);
}

void korvel_block_stop_signals(sigset_t* before)
{
    sigset_t stops;
    sigemptyset(&stops);
    for (int sig : korvel_stop_signals) sigaddset(&stops, sig);
    sigprocmask(SIG_BLOCK, &stops, before);
}

const char* korvel_signal_name(int sig)
{
    switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    case SIGUSR1: return "SIGUSR1";
    case SIGUSR2: return "SIGUSR2";
    case SIGALRM: return "SIGALRM";
    case SIGVTALRM: return "SIGVTALRM";
    case SIGPROF: return "SIGPROF";
    case SIGXCPU: return "SIGXCPU";
    default: return "signal";
    }
}

int korvel_stop_requested()
{
    if (output_has_failed()) return output_failure().code;
    if (const int sig = korvel_stop_signal) return korvel_signal_status(sig);
    return 0;
}
