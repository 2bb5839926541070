// Cost of the single-precision K0/K1 pair of the dissociation cross section,
// at arguments like those a thick layer gives it (both below 2) and like
// those of slower ions (both from 2 on), and of the whole cross-section pair.
#include <benchmark/benchmark.h>

#include "reactions/bessel_k.h"
#include "reactions/reaction_xs.h"
#include "reference.h"

namespace {

// eg2/eg1 = 62/80: the second argument is the first times 0.775, both
// rounded to float as the cross section rounds them.
inline void arguments(unsigned i, double lo, double* xa, double* xb)
{
    const double x = lo + 0.0137 * static_cast<double>(i % 53u);
    *xa = static_cast<float>(x);
    *xb = static_cast<float>(x * 0.775);
}

void pair_at(benchmark::State& state, double lo)
{
    unsigned i = 0;
    for (auto _ : state) {
        double xa, xb, k0[2], k1[2];
        arguments(i++, lo, &xa, &xb);
        bessel::k01_single_pair(xa, xb, k0, k1);
        benchmark::DoNotOptimize(k0);
        benchmark::DoNotOptimize(k1);
    }
    korvel_bench::report_ratio(state);
}

// The loop of pair_at without the pair: what its times include besides it.
void BM_BesselPairArguments(benchmark::State& state)
{
    unsigned i = 0;
    for (auto _ : state) {
        double xa, xb;
        arguments(i++, 1.1, &xa, &xb);
        benchmark::DoNotOptimize(xa);
        benchmark::DoNotOptimize(xb);
    }
    korvel_bench::report_ratio(state);
}
BENCHMARK(BM_BesselPairArguments);

void BM_BesselPairBelow2(benchmark::State& state) { pair_at(state, 1.1); }
BENCHMARK(BM_BesselPairBelow2);

void BM_BesselPairAbove2(benchmark::State& state) { pair_at(state, 3.0); }
BENCHMARK(BM_BesselPairAbove2);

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
