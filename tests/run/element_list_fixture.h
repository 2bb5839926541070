// Fixture of the set-up pass and listing tests: fresh run tables and deck
// options, and an element list built in memory one element at a time.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "core/elements.h"
#include "core/state.h"

// Record slots of one element: (slot, value) pairs.
using Slots = std::initializer_list<std::pair<int, double>>;

class ElementListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        run = RunTables{};
        run.allocate();
        opt = DeckOptions{};
        next = 1;
    }

    // Appends an element of type `code` with the given slots; returns its index.
    int add(int code, Slots slots = {})
    {
        const int i = next++;
        run.i_data[i] = code;
        for (const auto& [k, v] : slots) run.d_data[i][k] = v;
        return i;
    }

    int next = 1;  // position of the next element
};
