// Normal deviates of the run's stream, three per iteration as a thick matter
// layer draws them (one and a half Box-Muller pairs).
#include <benchmark/benchmark.h>

#include "core/random.h"
#include "reference.h"

namespace {

void BM_Rnorm(benchmark::State& state)
{
    const RandomState saved = random_state;
    random_state = RandomState{};
    random_initialize(korvel_default_seed);
    for (auto _ : state) {
        const double a = rnorm();
        const double b = rnorm();
        const double c = rnorm();
        benchmark::DoNotOptimize(a + b + c);
    }
    random_state = saved;
    korvel_bench::report_ratio(state);
}
BENCHMARK(BM_Rnorm);

}  // namespace
