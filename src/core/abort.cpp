#include "core/abort.h"

#include <cstdio>
#include <cstdlib>

#include "core/state.h"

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
