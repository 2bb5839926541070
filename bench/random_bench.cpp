// Normal deviates of the run's stream, three per iteration as a thick matter
// layer draws them (one and a half Box-Muller pairs), and for comparison the
// same deviates with the angle's sine and cosine from the library's sincos.
#include <benchmark/benchmark.h>

#include <cmath>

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

// The same pairs with every sine and cosine from the library.
struct LibraryGauss {
    int seed = korvel_default_seed;
    bool kept = false;
    double fact = 0.0, sin_part = 0.0;
    double next()
    {
        if (kept) {
            kept = false;
            return fact * sin_part;
        }
        const double r1 = random_(&seed);
        const double r2 = random_(&seed);
        fact = std::sqrt(std::fabs(-2.0 * std::log(r1)));
        double c = 0.0;
        sincos(6.283186 * r2, &sin_part, &c);
        kept = true;
        return fact * c;
    }
};

void BM_RnormLibrarySincos(benchmark::State& state)
{
    LibraryGauss g;
    for (auto _ : state) {
        const double a = g.next();
        const double b = g.next();
        const double c = g.next();
        benchmark::DoNotOptimize(a + b + c);
    }
    korvel_bench::report_ratio(state);
}
BENCHMARK(BM_RnormLibrarySincos);

}  // namespace
