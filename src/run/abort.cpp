/*
 * Ends the run with code ret, after flushing every open output stream.
 */
#include "run/abort.h"

#include <cstdio>
#include <cstdlib>

void korvel_abort(int ret)
{
    std::fflush(nullptr);
#ifdef KORVEL_FUZZ
    throw korvel_stop{ret};
#else
    std::exit(ret);
#endif
}
