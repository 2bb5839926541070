#include "core/abort.h"

#include <cstdio>
#include <cstdlib>

void korvel_abort(int ret)
{
    std::fflush(nullptr);
    std::exit(ret);
}
