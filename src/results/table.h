// Summary table: one row of chosen expected values per fragment and
// charge-state pattern, written at the end of the run to the ".tab" file.
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "core/state.h"

// One kept row.
struct EwRow {
    int i_cpat = 0;                                   // length of c_cpat
    std::string c_cpat;                               // charge-state pattern text
    int i_ew_result = 0;                              // last cell row, i_tablen + 2
    std::vector<std::array<double, 3>> d_ew_result;   // cell rows 0 .. i_ew_result
};

// The rows of the run, in the order they were kept.
struct TableState {
    std::vector<EwRow> rows;
};
extern TableState table_state;

// Keeps one row: the cell rows 0 .. i_tablen + 2 of d_erwtab ([1] value,
// [2] transmission, 0 meaning no value) and, when m (the charge-state
// elements before the last expected-value point) is above 0, the pattern
// text. Keeps nothing when i_tablen is 0. Stops the process with -60 when
// memory runs out.
void savtab(int i_tablen, const std::vector<std::array<double, 3>>& d_erwtab, int m,
            const std::string& c_chargepat);

// Writes every kept row to tabout in pages of ten columns. i_tabewlen is the
// number of the deck's columns (table rows 3 ..), i_tabpllen is not used,
// n the number of charge-state elements of the deck. Writes nothing without
// a table definition.
void prntab(int i_tabewlen, int i_tabpllen, const TableDef* p_table, int n, FILE* tabout);

// Forgets every kept row (a fresh run in the same process).
void tab_clear();
