#include "reference.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <random>

#include "optics/matrix.h"

namespace korvel_bench {
namespace {

// Coefficients of the six rows over every monomial, and for each monomial of
// degree 2 to 5 the monomial of one degree less it is built from and the
// input it is multiplied by.
struct PlainMap {
    std::array<std::array<double, matrix_terms + 1>, 7> c{};
    std::array<int, matrix_terms + 1> parent{};
    std::array<int, matrix_terms + 1> factor{};

    PlainMap()
    {
        std::mt19937_64 gen(4711);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (int n = 1; n <= matrix_terms; ++n) {
            const Monomial& mo = monomial(n);
            const int last = mo.var[mo.degree - 1];
            factor[n] = last;
            if (mo.degree > 1) {
                std::array<int, 6> expo{};
                for (int k = 0; k < 6; ++k) expo[k] = mo.expo[k];
                --expo[last];
                parent[n] = monomial_number(expo);
            }
            for (int row = 1; row <= 6; ++row) c[row][n] = u(gen) * 0.1;
        }
    }
};

const PlainMap& plain_map()
{
    static const PlainMap map;
    return map;
}

}  // namespace

double plain_fifth_order_ray(const double in[6])
{
    const PlainMap& m = plain_map();
    double mono[matrix_terms + 1];
    mono[0] = 1.0;
    for (int n = 1; n <= 6; ++n) mono[n] = in[m.factor[n]];
    for (int n = 7; n <= matrix_terms; ++n) mono[n] = mono[m.parent[n]] * in[m.factor[n]];
    double total = 0.0;
    for (int row = 1; row <= 6; ++row) {
        double s = 0.0;
        for (int n = 1; n <= matrix_terms; ++n) s += m.c[row][n] * mono[n];
        total += s;
    }
    return total;
}

double reference_ns_per_ray()
{
    // The machine's speed drifts over seconds to minutes (other guests on
    // the host, frequency changes), and not alike for every kind of code.
    // The loop is therefore timed afresh right after each benchmark run, so
    // that both times come from the same state of the machine; the best of
    // a few short passes.
    constexpr int rays = 10000;
    double in[6] = {0.2, -1.5, 0.1, 2.0, 0.3, 0.0};
    double best = 1e300;
    for (int rep = 0; rep < 5; ++rep) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < rays; ++i) {
            in[5] = 1e-3 * (i & 7);
            benchmark::DoNotOptimize(plain_fifth_order_ray(in));
        }
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::nano>(t1 - t0).count() / rays);
    }
    return best;
}

void report_ratio(benchmark::State& state, double rays_per_iteration)
{
    state.counters["ratio"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * rays_per_iteration *
                               reference_ns_per_ray() * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace korvel_bench
