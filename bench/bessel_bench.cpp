// Cost of the dissociation cross-section pair (dipole and quadrupole) with
// its K0/K1 values at two arguments.
#include <benchmark/benchmark.h>

#include "reactions/reaction_xs.h"
#include "reference.h"

namespace {

// 48Ca on carbon near 300 MeV/u, the thick-layer benchmark's case.
void BM_CrossPair(benchmark::State& state)
{
    static const emd::CrossConstants k = emd::cross_constants(12.011, 6.0, 47.952534, 20.0);
    unsigned i = 0;
    for (auto _ : state) {
        const double em = 285.0 + 0.37 * static_cast<double>(i++ % 29u);
        double e1, e2;
        emd::cross_pair(k, 1.0 + em / 938.0, &e1, &e2);
        benchmark::DoNotOptimize(e1);
        benchmark::DoNotOptimize(e2);
    }
    korvel_bench::report_ratio(state);
}
BENCHMARK(BM_CrossPair);

}  // namespace
