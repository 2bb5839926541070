// The numbering of the 461 monomials, and the fixed pairings of its terms for
// maps symmetric about the mid-plane, as tables known to the compiler, for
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

// True for a monomial of odd total power in y and b: in a map symmetric about
// the mid-plane such a term feeds only rows y and b, the others only x, a, p, l.
constexpr bool odd_in_y(const Monomial& mo) { return (mo.expo[MI_Y] + mo.expo[MI_B]) % 2 != 0; }

// A fixed pairing of the terms of every degree for maps symmetric about the
// mid-plane: entry k of a degree pairs its k-th term even in y and b (for rows
// x, a, p, l) with its k-th odd term (for rows y, b), both ascending; where one
// kind has run out the entry holds term 0 there (no term: zero coefficients,
// factors x). One pairing over the terms without the sixth input t, one over
// all terms.
constexpr int midplane_max_entries = 255;

struct MidplaneLayout {
    std::array<int, 6> end{};   // entries of degrees 1..d: 0 .. end[d]-1
    std::array<std::uint8_t, midplane_max_entries> degree{};
    std::array<std::uint16_t, midplane_max_entries> even{};   // term number or 0
    std::array<std::uint16_t, midplane_max_entries> odd{};    // term number or 0
};

constexpr MidplaneLayout build_midplane_layout(bool with_t)
{
    MidplaneLayout l{};
    int e = 0;
    for (int d = 1; d <= 5; ++d) {
        int n_even = 0, n_odd = 0;
        for (int n = block_first[d]; n <= block_last[d]; ++n) {
            const Monomial& mo = monomials.m[n];
            if (!with_t && mo.expo[MI_T] != 0) continue;
            if (odd_in_y(mo)) {
                l.degree[e + n_odd] = static_cast<std::uint8_t>(d);
                l.odd[e + n_odd++] = static_cast<std::uint16_t>(n);
            } else {
                l.degree[e + n_even] = static_cast<std::uint8_t>(d);
                l.even[e + n_even++] = static_cast<std::uint16_t>(n);
            }
        }
        e += n_even > n_odd ? n_even : n_odd;
        l.end[d] = e;
    }
    return l;
}

inline constexpr MidplaneLayout midplane_layout = build_midplane_layout(false);
inline constexpr MidplaneLayout midplane_layout_t = build_midplane_layout(true);
static_assert(midplane_layout.end == std::array<int, 6>{0, 3, 12, 31, 69, 135}, "pairs without t");
static_assert(midplane_layout_t.end == std::array<int, 6>{0, 4, 17, 49, 119, 255}, "pairs over all terms");

}  // namespace korvel_monomials
