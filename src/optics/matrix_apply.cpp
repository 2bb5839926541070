// Application of a transfer matrix to one ray.
#include <cmath>
#include <cstdio>

#include "optics/matrix.h"
#include "core/abort.h"
#include "core/elements.h"
#include "core/numbers.h"
#include "core/ray.h"
#include "core/state.h"

namespace {

constexpr double u_mev = 931.4940954;
constexpr double two_u_mev = 1862.9881908;
constexpr double u_mev_squared = 867681.2497650643;
constexpr double c_cm_per_s = 29979245800.0;

// Every term number in order, with the degree boundaries of the numbering:
// the term list of the path that does not skip zero coefficients.
struct AllTerms {
    std::array<std::uint16_t, matrix_terms> list{};
    AllTerms()
    {
        for (int n = 1; n <= matrix_terms; ++n) list[n - 1] = static_cast<std::uint16_t>(n);
    }
};
const AllTerms all_terms;
constexpr std::array<int, 6> all_end{0, 6, 27, 83, 209, 461};

// Adds the terms list[begin..end) of degree D to the six row sums. Each
// coefficient is multiplied by the monomial's factors one after another in
// the order of its letters; lanes 1..6 are the rows.
template <int D>
inline void add_terms(const s_matrix& m, const Monomial* table, const std::uint16_t* list, int begin,
                      int end, const double* in, double* s)
{
    for (int k = begin; k < end; ++k) {
        const int n = list[k];
        const double* c = m.term_row(n);
        const auto& var = table[n].var;
        double v[8];
        const double f0 = in[var[0]];
#pragma GCC unroll 6
        for (int r = 1; r < 7; ++r) v[r] = c[r] * f0;
        if constexpr (D >= 2) {
            const double f1 = in[var[1]];
#pragma GCC unroll 6
            for (int r = 1; r < 7; ++r) v[r] = v[r] * f1;
        }
        if constexpr (D >= 3) {
            const double f2 = in[var[2]];
#pragma GCC unroll 6
            for (int r = 1; r < 7; ++r) v[r] = v[r] * f2;
        }
        if constexpr (D >= 4) {
            const double f3 = in[var[3]];
#pragma GCC unroll 6
            for (int r = 1; r < 7; ++r) v[r] = v[r] * f3;
        }
        if constexpr (D >= 5) {
            const double f4 = in[var[4]];
#pragma GCC unroll 6
            for (int r = 1; r < 7; ++r) v[r] = v[r] * f4;
        }
#pragma GCC unroll 6
        for (int r = 1; r < 7; ++r) s[r] += v[r];
    }
}

}  // namespace

void simult(Ray& d_teilchen, const MatrixTable& p_matrix, int i_element, const ElementData& d_data)
{
    if (opt.b_check) std::printf("simult--------------\n");

    const ElementRecord& e = d_data[i_element];
    const int i_number = trunc_int(e[1]);
    const s_matrix* mp = nullptr;
    if (i_number >= 1 && static_cast<size_t>(i_number) < p_matrix.size()) mp = p_matrix[i_number].get();
    if (mp == nullptr) {
        std::printf("simult: no matrix loaded for matrix number %d (element %d)\n", i_number, i_element);
        korvel_abort(-26);
    }
    const s_matrix& m = *mp;

    const int i_order = trunc_int(e[5]);
    if (i_order < 1 || i_order > 5) {
        std::printf("simult: i_order !=1,2,3,4,5. i_order = %5d", i_order);
        korvel_abort(-67);
    }

    const double d_mass_0 = e[2];
    const double d_charge_0 = e[3];
    const double d_momentum_0 = e[7];

    const double x = d_teilchen[R_X];
    const double a = d_teilchen[R_A];
    const double y = d_teilchen[R_Y];
    const double b = d_teilchen[R_B];
    const double energy = d_teilchen[R_E];
    const double mass = d_teilchen[R_MASS];
    const double q = d_teilchen[R_Z] - d_teilchen[R_EL];

    const double momentum = mass * std::sqrt(energy * (energy + two_u_mev));
    const double velocity = c_cm_per_s * momentum / (mass * (energy + u_mev));
    const double p0q0 = d_momentum_0 / d_charge_0;
    const double p = 100.0 * (momentum / q - p0q0) / p0q0;

    double t = 0.0;
    if (optics.b_electric_field && m.icode == 3) t = 100.0 * ((mass / q) / (d_mass_0 / d_charge_0) - 1.0);

    const double in[6] = {x, a, y, b, p, t};
    alignas(64) double s[8] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};

    // A term whose six coefficients are all 0 adds exactly 0 to every sum when
    // the inputs are finite, so those terms are skipped; with a non-finite
    // input every term is summed, as 0 times infinity is not 0.
    bool finite = true;
    for (double v : in) finite = finite && std::isfinite(v);
    const std::uint16_t* list = all_terms.list.data();
    const int* end = all_end.data();
    int active_end[6];
    if (finite) {
        if (!m.prepared()) m.prepare();
        list = m.active_terms();
        for (int d = 0; d <= 5; ++d) active_end[d] = m.active_count(d);
        end = active_end;
    }
    const Monomial* table = monomial_table();
    add_terms<1>(m, table, list, end[0], end[1], in, s);
    if (i_order >= 2) add_terms<2>(m, table, list, end[1], end[2], in, s);
    if (i_order >= 3) add_terms<3>(m, table, list, end[2], end[3], in, s);
    if (i_order >= 4) add_terms<4>(m, table, list, end[3], end[4], in, s);
    if (i_order >= 5) add_terms<5>(m, table, list, end[4], end[5], in, s);

    d_teilchen[R_X] = s[1];
    d_teilchen[R_A] = s[2];
    d_teilchen[R_Y] = s[3];
    d_teilchen[R_B] = s[4];

    const double momentum_new = (1.0 + s[5] / 100.0) * p0q0 * q;
    d_teilchen[R_E] = std::sqrt(u_mev_squared + ((momentum_new * momentum_new) / mass) / mass) - u_mev;

    if (velocity > 0.0) {
        const double dt = (s[6] + m.d_length) / velocity * 1000000.0;
        d_teilchen[R_T] += dt;
        d_teilchen[R_TOF] += dt;
    }
}
