// GIOS term mapping.
#include "optics/gios.h"

#include <cstdio>

#include "core/state.h"

namespace {

// GIOS variables: x, a, l (path length), d (energy deviation), y, b.
enum GiosVar { G_X = 0, G_A = 1, G_L = 2, G_D = 3, G_Y = 4, G_B = 5 };

struct GiosTable {
    std::array<std::array<int, 6>, 84> expo{};
};

// Monomials of degree n over x a l d y b with an even number of y or b
// factors, in lexicographic order of non-decreasing positions.
std::vector<std::array<int, 6>> even_terms(int n)
{
    std::vector<std::array<int, 6>> out;
    if (n == 0) {
        out.push_back({0, 0, 0, 0, 0, 0});
        return out;
    }
    std::array<int, 3> pos{};
    for (;;) {
        std::array<int, 6> e{};
        for (int k = 0; k < n; ++k) ++e[pos[k]];
        if ((e[G_Y] + e[G_B]) % 2 == 0) out.push_back(e);
        int i = n - 1;
        while (i >= 0 && pos[i] == 5) --i;
        if (i < 0) break;
        ++pos[i];
        for (int k = i + 1; k < n; ++k) pos[k] = pos[i];
    }
    return out;
}

GiosTable build_gios()
{
    GiosTable t{};
    int g = 1;
    for (int n = 1; n <= 3; ++n) {
        for (const auto& e : even_terms(n)) t.expo[g++] = e;
        const auto lower = even_terms(n - 1);
        for (auto e : lower) {
            ++e[G_Y];
            t.expo[g++] = e;
        }
        for (auto e : lower) {
            if (e[G_Y] != 0) continue;
            ++e[G_B];
            t.expo[g++] = e;
        }
    }
    return t;
}

const GiosTable& gios_table()
{
    static const GiosTable table = build_gios();
    return table;
}

double binomial(int k, int j)
{
    double c = 1.0;
    for (int i = 1; i <= j; ++i) c = c * (k - j + i) / i;
    return c;
}

// Adds GIOS coefficient c of term e (no l) to `row` of the record, with
// d = 2p + p^2, keeping internal terms up to degree max_degree.
void add_term(s_matrix& m, int row, const std::array<int, 6>& e, double c, int max_degree)
{
    const int k = e[G_D];
    const int deg_m = e[G_X] + e[G_A] + e[G_Y] + e[G_B];
    for (int j = 0; j <= k; ++j) {
        const int q = k + j;
        if (deg_m + q > max_degree) break;
        std::array<int, 6> ie{};
        ie[MI_X] = e[G_X];
        ie[MI_A] = e[G_A];
        ie[MI_Y] = e[G_Y];
        ie[MI_B] = e[G_B];
        ie[MI_P] = q;
        const int n = monomial_number(ie);
        double factor = binomial(k, j);
        for (int i = 0; i < k - j; ++i) factor *= 2.0;
        m.add(row, n, factor * c);
    }
}

}  // namespace

std::array<int, 6> gios_term(int g)
{
    if (g < 1 || g > 83) return {0, 0, 0, 0, 0, 0};
    return gios_table().expo[g];
}

void sigisi(const GiosRows& d_gmatrix, s_matrix& d_simatrix, double d_length)
{
    if (opt.b_check) std::printf("sigisi-------\n");
    const auto& table = gios_table();
    auto value = [&](int row, int g) {
        const auto& r = d_gmatrix[row];
        return static_cast<size_t>(g) < r.size() ? r[g] : 0.0;
    };
    for (int g = 1; g <= 83; ++g) {
        const auto& e = table.expo[g];
        if (e[G_L] != 0) continue;
        const bool odd = (e[G_Y] + e[G_B]) % 2 != 0;
        const int degree = e[G_X] + e[G_A] + e[G_D] + e[G_Y] + e[G_B];
        if (odd) {
            add_term(d_simatrix, 3, e, value(1, g), 3);
            add_term(d_simatrix, 4, e, value(2, g), 3);
        } else {
            add_term(d_simatrix, 1, e, value(1, g), 3);
            add_term(d_simatrix, 2, e, value(2, g), 3);
            if (degree <= 2) add_term(d_simatrix, 6, e, -value(3, g), 2);
        }
    }
    // path-length corrections
    constexpr int t_x = 1, t_a = 2, t_p = 5, t_xp = 11, t_ap = 16, t_pp = 25;
    s_matrix& m = d_simatrix;
    m.set(6, t_pp, m.get(6, t_pp) + m.get(6, t_p));
    m.set(6, t_p, m.get(6, t_p) - d_length);
    m.set(6, t_xp, m.get(6, t_xp) + m.get(6, t_x));
    m.set(6, t_ap, m.get(6, t_ap) + m.get(6, t_a));
}
