// The numbering of the 461 monomials as a table known to the compiler, for
// the matrix code that unrolls its loops over the terms.
#pragma once

#include <array>
#include <cstdint>

#include "optics/matrix.h"

namespace korvel_monomials {

// Advances a non-decreasing sequence of positions 0..5 to its lexicographic
// successor; false after the last one (all 5).
constexpr bool next_combination(std::array<int, 5>& pos, int d)
{
    int i = d - 1;
    while (i >= 0 && pos[i] == 5) --i;
    if (i < 0) return false;
    ++pos[i];
    for (int k = i + 1; k < d; ++k) pos[k] = pos[i];
    return true;
}

// Position -> input slot. Degrees 1-3: x a y b p t; degrees 4-5: x a y b g p.
constexpr std::array<std::uint8_t, 6> low_order_slots{MI_X, MI_A, MI_Y, MI_B, MI_P, MI_T};
constexpr std::array<std::uint8_t, 6> high_order_slots{MI_X, MI_A, MI_Y, MI_B, MI_T, MI_P};

constexpr std::array<int, 6> block_first{0, 1, 7, 28, 84, 210};
constexpr std::array<int, 6> block_last{0, 6, 27, 83, 209, 461};

struct MonomialTable {
    std::array<Monomial, matrix_terms + 1> m{};
    std::array<std::array<char, 6>, matrix_terms + 1> label{};
    std::array<double, matrix_terms + 1> factor{};
};

constexpr MonomialTable build_monomials()
{
    MonomialTable t{};
    int n = 1;
    for (int d = 1; d <= 5; ++d) {
        const auto& slots = d <= 3 ? low_order_slots : high_order_slots;
        std::array<int, 5> pos{};
        do {
            Monomial& mo = t.m[n];
            mo.degree = d;
            double f = 1.0;
            for (int k = 0; k < d; ++k) {
                std::uint8_t s = slots[pos[k]];
                mo.var[k] = s;
                ++mo.expo[s];
                f *= (s == MI_A || s == MI_B) ? 1000.0 : 100.0;
            }
            t.factor[n] = f;
            // label: letters right-aligned in five places
            auto& lab = t.label[n];
            for (int k = 0; k < 5; ++k) lab[k] = ' ';
            lab[5] = '\0';
            for (int k = 0; k < d; ++k) {
                const char letters[6] = {'x', 'a', 'y', 'b', 'p', 'l'};
                lab[5 - d + k] = letters[mo.var[k]];
            }
            ++n;
        } while (next_combination(pos, d));
    }
    return t;
}

inline constexpr MonomialTable monomials = build_monomials();
static_assert(monomials.m[461].degree == 5, "461 monomials up to degree 5");
static_assert(monomials.m[83].degree == 3 && monomials.m[84].degree == 4, "degree blocks");

}  // namespace korvel_monomials
