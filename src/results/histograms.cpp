#include "results/histograms.h"

#include "run/state.h"

void initialize_root()
{
    opt.korvel_mode = 1;
}
