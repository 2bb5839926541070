// Cost of carrying one ray through a transfer matrix (simult) at orders 1, 3
// and 5, with every coefficient set (the worst case), with a mid-plane
// symmetric map without mass terms (a typical magnet section) and with a
// mid-plane symmetric map with mass terms (an electric section), in every
// instruction-set variant this processor runs: the path simult chooses, the
// packed kernels and the plain row sums (the same in every variant), so
// that the choice can be checked against both.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "optics/matrix.h"
#include "optics/monomial_table.h"
#include "reference.h"

namespace {

constexpr double u_mev = 931.4940954;

// sparse: a quarter of the terms in every row (packed term by term);
// scattered: one coefficient in eight (packed in pairs of streams).
enum class MapKind { dense, midplane, midplane_t, sparse, scattered };

struct MatrixBench {
    ElementData d_data = ElementData(2, ElementRecord{});
    Ray ray{};

    MatrixBench(int order, MapKind kind)
    {
        optics_reset();
        auto m = std::make_unique<s_matrix>();
        m->d_length = 250.0;
        m->icode = 3;
        m->order = order;
        m->matrix_size = matrix_row_length(order);
        std::mt19937_64 gen(42);
        std::uniform_real_distribution<double> c(-1.0, 1.0);
        for (int row = 1; row <= 6; ++row)
            for (int n = 1; n <= matrix_last_term(order); ++n) {
                const Monomial& mo = monomial(n);
                const bool odd = korvel_monomials::odd_in_y(mo);
                const bool symmetric = odd == (row == 3 || row == 4);
                const bool keep = kind == MapKind::dense ||
                                  (kind == MapKind::midplane && mo.expo[MI_T] == 0 && symmetric && row != 5) ||
                                  (kind == MapKind::midplane_t && symmetric && row != 5) ||
                                  (kind == MapKind::sparse && n % 4 == 1) ||
                                  (kind == MapKind::scattered && (5 * n + 3 * row) % 8 == 0);
                if (keep) m->set(row, n, c(gen) * std::pow(0.1, mo.degree));
            }
        m->set(5, 5, 1.0);
        optics_set_matrix(1, std::move(m));
        optics.b_electric_field = 1;
        ElementRecord& e = d_data[1];
        e[1] = 1;
        e[2] = 238.0;
        e[3] = 92.0;
        e[4] = 500.0;
        e[5] = order;
        e[7] = 238.0 * std::sqrt(500.0 * (500.0 + 2.0 * u_mev));
        ray.fill(0.0);
        ray[R_E] = 505.0;
        ray[R_MASS] = 238.05;
        ray[R_Z] = 92.0;
        ray[R_EL] = 1.0;
    }
};

const char* const variant_names[] = {"sse2", "avx2", "avx512"};
const char* const path_names[] = {"chosen", "packed", "plain"};

void run(benchmark::State& state, MapKind kind, int order, int variant, MatrixPath path)
{
    MatrixBench b(order, kind);
    matrix_use_variant(variant, path);
    const Ray start = [&] {
        Ray r = b.ray;
        r[R_X] = 0.2;
        r[R_A] = -1.5;
        r[R_Y] = 0.1;
        r[R_B] = 2.0;
        return r;
    }();
    Ray r = start;
    for (auto _ : state) {
        r[R_X] = start[R_X];
        r[R_A] = start[R_A];
        r[R_Y] = start[R_Y];
        r[R_B] = start[R_B];
        r[R_E] = start[R_E];
        simult(r, optics.p_matrix, 1, b.d_data);
        benchmark::DoNotOptimize(r.data());
    }
    matrix_use_variant(-1, MatrixPath::chosen);
    // the packed layout, and which path the choice takes in this variant
    const char* const layouts[] = {"terms", "pairs", "midplane", "midplane_t"};
    const s_matrix& m = *optics.p_matrix[1];
    const bool chosen_plain = matrix_chosen_path(m, order, variant) == MatrixPath::plain;
    state.SetLabel(std::string(layouts[static_cast<int>(m.packed_layout())]) +
                   (chosen_plain ? " chooses plain" : " chooses packed"));
    korvel_bench::report_ratio(state);
    optics_reset();
}

// BM_simult_<kind>/<order>/<variant>/<path>; the plain row sums once, as
// BM_simult_<kind>/<order>/plain.
const bool registered = [] {
    const struct {
        const char* name;
        MapKind kind;
        std::initializer_list<int> orders;
    } maps[] = {{"dense", MapKind::dense, {1, 3, 5}},
                {"midplane", MapKind::midplane, {1, 3, 5}},
                {"midplane_t", MapKind::midplane_t, {3, 5}},
                {"sparse", MapKind::sparse, {1, 3, 5}},
                {"scattered", MapKind::scattered, {1, 3, 5}}};
    for (const auto& map : maps)
        for (int order : map.orders) {
            const std::string base = std::string("BM_simult_") + map.name + "/" + std::to_string(order) + "/";
            const MapKind kind = map.kind;
            for (int variant = 0; variant <= 2; ++variant) {
                if (!matrix_use_variant(variant)) continue;
                for (MatrixPath path : {MatrixPath::chosen, MatrixPath::packed})
                    benchmark::RegisterBenchmark(
                        (base + variant_names[variant] + "/" + path_names[static_cast<int>(path)]).c_str(),
                        [=](benchmark::State& st) { run(st, kind, order, variant, path); });
            }
            benchmark::RegisterBenchmark((base + "plain").c_str(), [=](benchmark::State& st) {
                run(st, kind, order, 0, MatrixPath::plain);
            });
        }
    matrix_use_variant(-1);
    return true;
}();

}  // namespace
