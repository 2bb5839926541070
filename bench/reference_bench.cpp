// The plain reference loop itself, so that its time stands beside the others.
#include "reference.h"

namespace {

void BM_reference_plain_fifth_order(benchmark::State& state)
{
    double in[6] = {0.2, -1.5, 0.1, 2.0, 0.3, 0.0};
    int i = 0;
    for (auto _ : state) {
        in[5] = 1e-3 * (++i & 7);
        benchmark::DoNotOptimize(korvel_bench::plain_fifth_order_ray(in));
    }
    korvel_bench::report_ratio(state);
}

}  // namespace

BENCHMARK(BM_reference_plain_fifth_order);
