#include "core/abort.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "core/output.h"
#include "core/state.h"

volatile std::sig_atomic_t korvel_stop_signal = 0;

namespace {

extern "C" void record_stop_signal(int sig)
{
    korvel_stop_signal = sig;
}

}  // namespace

void korvel_abort(int ret)
{
    // Once only: a stop met while closing ends at once.
    if (void (*closer)(int) = run.on_abort) {
        run.on_abort = nullptr;
        closer(ret);
    }
    std::fflush(nullptr);
#ifdef KORVEL_FUZZ
    throw korvel_stop{ret};
#else
    std::exit(ret);
#endif
}

void korvel_catch_signals()
{
    struct sigaction stop {};
    stop.sa_handler = record_stop_signal;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal ignored when the program started (nohup, a background
        // job of a script) stays ignored.
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(sig, &stop, nullptr);
    }

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int sig : {SIGPIPE, SIGXFSZ}) sigaction(sig, &ignore, nullptr);
}

const char* korvel_signal_name(int sig)
{
    switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "signal";
    }
}

int korvel_stop_requested()
{
    if (output_has_failed()) return output_failure().code;
    if (const int sig = korvel_stop_signal) return korvel_signal_status(sig);
    return 0;
}
