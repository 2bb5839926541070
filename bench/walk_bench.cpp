// The ray loop: one ray through a short beam line per iteration.
#include <benchmark/benchmark.h>

#include "results/erwa.h"
#include "core/elements.h"
#include "core/random.h"
#include "core/state.h"
#include "run/walk.h"

namespace {

// Rebuilds run and opt from their defaults, then fills elements 1 to 4 as beam, drift, collimator
// and expect. allocate comes after the reset so that i_data and d_data exist before they are
// indexed. The collimator, ewumlad and sleng vectors get two slots each, indices 0 and 1, so that
// index 1 can be used.
void setup_line()
{
    run = RunTables();
    run.allocate();
    opt = DeckOptions();
    run.l_beam = 1000000;
    int i = 1;
    run.i_data[i] = E_BEAM;
    ElementRecord& b = run.d_data[i];
    b[1] = 1000000;
    b[2] = 500;
    b[4] = 238.05;
    b[5] = 92;
    b[7] = 2;
    b[8] = 0.5;
    b[9] = 1;
    b[13] = 2;
    b[14] = 0.5;
    b[15] = 1;
    ++i;
    run.i_data[i] = E_DRIFT;
    run.d_data[i][1] = 100;
    ++i;
    run.i_data[i] = E_COLL;
    run.d_data[i][1] = 1;
    run.d_data[i][4] = 1;
    run.d_data[i][5] = 1;
    run.d_data[i][10] = 1;
    ++i;
    run.i_data[i] = E_EXPECT;
    run.d_data[i][1] = 1;
    run.i_collimator_max = 1;
    run.i_collimator_num.assign(2, 0);
    run.i_ewmax = 1;
    run.i_ewumlad.assign(2, 0);
    run.d_sleng.assign(2, 0.0);
    erwa_allocate(erwa_state, 1, 1, 0);
    run.d_a_all[0] = 238.05;
    run.i_z_all[0] = 92;
}

void BM_RayThroughShortLine(benchmark::State& state)
{
    setup_line();
    // With a fixed seed, the loop makes the same sequence of random draws on every run of the
    // benchmark.
    random_initialize(4895785);
    for (auto _ : state) {
        reset_ray(walk);
        benchmark::DoNotOptimize(walk_ray(walk));
    }
}
BENCHMARK(BM_RayThroughShortLine);

}  // namespace
