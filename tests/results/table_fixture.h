// Summary-table definition for the results tests: rows 1 and 2 (mass and
// nuclear charge at every point), then one row per (point, code) column.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "core/state.h"

inline std::unique_ptr<TableDef> make_table(const std::vector<std::pair<int, int>>& columns)
{
    auto t = std::make_unique<TableDef>();
    t->i_tabsize = static_cast<int>(columns.size()) + 2;
    t->i_tabdata.assign(static_cast<std::size_t>(t->i_tabsize) + 1, std::array<int, 3>{});
    t->i_tabdata[1] = {0, 0, 7};
    t->i_tabdata[2] = {0, 0, 8};
    for (std::size_t k = 0; k < columns.size(); ++k)
        t->i_tabdata[k + 3] = {0, columns[k].first, columns[k].second};
    return t;
}
