// Expected values: per-ray sums at the expected-value points, kept apart by
// charge-state pattern, and their printing to the listing after each fragment.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/ray.h"
#include "core/state.h"

// Quantities of the sums: 1..10 and 12, 13 are ray entries, 11 the range
// (kept at point slot 1 only), 14 the rigidity computed from the ray. A
// neutral atom (no electron missing) has no rigidity: its quantity 14 is
// left out of the sums, and the cell counts it apart.
constexpr int erwa_quantities = 14;
constexpr int erwa_moments = 4;   // 1 sum, 2 sum of squares, 3 maximum, 4 minimum

// Upper bound of (charge-state patterns) x (expected-value points): each such
// cell holds 56 doubles, so the bound keeps the sums below about 470 MB.
constexpr std::int64_t erwa_max_cells = std::int64_t{1} << 20;

// The expected-value accumulators of one run, cleared after each fragment.
// Patterns run 1..i_chbnd, points 1..i_ewmax; one contiguous block of
// 4 x 14 doubles per (pattern, point) cell, so that one ray touches one
// stretch of memory.
struct ErwaState {
    int i_ewmax = 0;                        // expected-value point slots
    int i_chbnd = 0;                        // charge-state patterns (radix ^ elements)
    std::vector<double> d_aver;             // [pattern][point][m][quantity]
    std::vector<std::int64_t> i_number;     // rays per [pattern][point]
    std::vector<std::int64_t> i_neutral;    // neutral atoms among them
    std::vector<std::int64_t> i_rnumber;    // rays with a range per [pattern]
    std::string c_chargepat;                // printed charge-state pattern

    bool allocated() const { return i_ewmax > 0 && i_chbnd > 0; }
    bool holds(int pattern, int point) const
    {
        return pattern >= 1 && pattern <= i_chbnd && point >= 1 && point <= i_ewmax;
    }
    // Position of (pattern, point) among the cells.
    std::size_t cell(int pattern, int point) const
    {
        return static_cast<std::size_t>(pattern - 1) * static_cast<std::size_t>(i_ewmax) +
               static_cast<std::size_t>(point - 1);
    }
    // Position of d_aver[m][pattern][q][point], m 1..4, q 1..14.
    std::size_t aver_index(int m, int pattern, int q, int point) const
    {
        return (cell(pattern, point) * erwa_moments + static_cast<std::size_t>(m - 1)) *
                   erwa_quantities +
               static_cast<std::size_t>(q - 1);
    }
    double& aver(int m, int pattern, int q, int point) { return d_aver[aver_index(m, pattern, q, point)]; }
    double aver(int m, int pattern, int q, int point) const { return d_aver[aver_index(m, pattern, q, point)]; }
    std::int64_t& number(int pattern, int point) { return i_number[cell(pattern, point)]; }
    std::int64_t number(int pattern, int point) const { return i_number[cell(pattern, point)]; }
    std::int64_t& neutral(int pattern, int point) { return i_neutral[cell(pattern, point)]; }
    std::int64_t neutral(int pattern, int point) const { return i_neutral[cell(pattern, point)]; }
    std::int64_t& rnumber(int pattern) { return i_rnumber[static_cast<std::size_t>(pattern - 1)]; }
    std::int64_t rnumber(int pattern) const { return i_rnumber[static_cast<std::size_t>(pattern - 1)]; }
};
extern ErwaState erwa_state;   // the run's accumulators

// Number of charge-state patterns, i_chargemax ^ i_umladmax, in 64 bits;
// saturates at INT64_MAX. A radix below 1 counts as 1, a negative power as 0.
std::int64_t erwa_pattern_count(int i_chargemax, int i_umladmax);

// Sizes and clears the accumulators for i_ewmax points and the patterns of
// i_umladmax charge-state elements of radix i_chargemax, and presets the
// pattern text to 2 x (i_umladmax + 2) blanks. Returns 0, or -18 after a
// message when the patterns times the points exceed erwa_max_cells or the
// memory cannot be had (nothing is kept then). i_ewmax must be above 0.
int erwa_allocate(ErwaState& acc, int i_ewmax, int i_chargemax, int i_umladmax);

// Sets every sum and count back to 0 (after each fragment's printing).
void erwa_clear(ErwaState& acc);

// Adds the ray d_teilchen to point slot i under charge-state pattern i_chpos.
// A ray with a non-finite value among entries 1..13 is not added. A neutral
// atom (electrons equal to z) is counted and summed in every quantity but
// the rigidity, whose moments run over the charged rays only. Reads the ray
// only; no random draws. Slots or patterns outside the accumulators are
// ignored.
void erwasum(const Ray& d_teilchen, int i, ErwaState& acc, int i_chpos);

// Table cells of one fragment: rows 0 .. i_tablen + 2, [1] value, [2] the
// transmission of the point that gave it (0: no value).
using ErwaTable = std::vector<std::array<double, 3>>;

// Prints the expected values of fragment i_fragment (0: the primary beam) to
// the listing run.listing, one block per point and charge-state pattern, and
// hands one summary-table row per finished pattern to savtab. Reads the
// production-rate factors run.d_v_gs. i_ewumlad and d_sleng hold entries
// 0..i_ewmax; erwa_name the point names (missing names print empty). Stops
// the process with -55 when the table cells cannot be allocated.
void erwaprn(int i_ewmax, const std::vector<int>& i_ewumlad, int i_chargemax,
             std::string& c_chargepat, int i_fragment, const TableDef* p_table, long l_beam,
             const std::vector<double>& d_sleng, const ErwaState& acc,
             const std::vector<std::string>& erwa_name);

// Prints, for each of the patterns of point i_ew from i_charge on, the
// blocks of the points from i_ew onwards, descending into the patterns of the
// next point behind charge-state elements. Used by erwaprn.
void erwapr1(int i_ew, int i_ewmax, const std::vector<int>& i_ewumlad, int i_charge,
             int i_chargemax, std::string& c_chargepat, int i_fragment, int i_tablen,
             const TableDef* p_table, ErwaTable& d_erwtab, long l_beam,
             const std::vector<double>& d_sleng, const ErwaState& acc,
             const std::vector<std::string>& erwa_name);

// The run driver's step after the last ray of fragment i_fragment: prints the
// fragment with the run tables (run.*) and erwa_state, then clears the sums.
// Does nothing when the deck defines no expected-value point.
void erwa_fragment_done(int i_fragment);
