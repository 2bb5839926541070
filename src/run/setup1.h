// First set-up pass over the element list: sizes the run and rewrites the
// element slots that need no file (masses for mass numbers, save numbers,
// histogram ids, charge-state fractions).
#pragma once

#include <cstdint>
#include <string>

#include "core/elements.h"
#include "core/sizes.h"

// Largest radix of the charge-state pattern index, and most charge-state
// elements in one deck.
constexpr int korvel_max_charge_radix = 76;
constexpr int korvel_max_charge_elements = 9;
// Most charge-state values a record can hold (slots 3 .. 80).
constexpr int korvel_max_charge_values = korvel_slots - 3;
// Largest expected-value accumulator, in doubles, that a deck may ask for
// (5 moments x patterns x 15 quantities x points): 2 GiB.
constexpr std::int64_t korvel_max_accumulator_cells = std::int64_t(1) << 28;

// Walks run.i_data / run.d_data from element 1 to the first end element and
// sets run.l_beam, d_ab, i_zb, d_af0, i_zf0, i_spalt, i_turnm, i_tabewlen,
// i_primturn, i_primcharge, i_umladmax, i_chargemax, i_ewmax,
// i_collimator_max, the rows 1 and 2 of run.p_table, and the counters
// opt.ntuple_num and opt.hbook_histogram_num (continued from their values).
// Rewrites beam, target and reaction-target masses (slot 4), save numbers
// (slot 1), histogram ids (slot 10) and charge-state fractions. On a fatal
// finding prints its message, sets opt.b_error and returns at once.
void siinit1();

// Mass conversion of a record slot holding m: a value within 1e-6 of the
// whole number A = (int)(m + 0.5) becomes simass(z, A, 1) (u); others stay.
void siinit1_mass(double& slot, int z);

// Radix that a charge-state record (count slot 1, first electron slot 2)
// needs: 28 for an equilibrium card, count + first electron for a list of two
// or more states starting at 0 or more electrons, 1 otherwise.
int siinit1_needed_radix(const ElementRecord& rec);

// Title of histogram element number n: "n:" with the x tag (slot 2) and, for
// a two-dimensional one (slot 1 = 2), "*" and the y tag (slot 6).
std::string siinit1_histogram_title(int n, const ElementRecord& rec);

// Number of charge-state patterns, radix^count, in 64 bits (saturating at
// INT64_MAX).
std::int64_t siinit1_pattern_count(int radix, int count);
