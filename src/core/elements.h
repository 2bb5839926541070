// The element list as the handlers see it: type codes and records.
#pragma once

#include <array>
#include <vector>

#include "core/sizes.h"

// Element type codes.
enum ElementCode {
    E_END = 1, E_BEAM = 2, E_DRIFT = 3, E_COLL = 4, E_SHIFT = 5, E_MATRIX = 6,
    E_SAVE = 7, E_READ = 8, E_GASDRIFT = 9, E_REACTION_TARGET = 10, E_TARGET = 11,
    E_WEDGE = 12, E_FRAGMENTS = 13, E_BRSLIT = 14, E_EXPECT = 15, E_HBOOK = 16,
    E_STOP = 17, E_RESET = 18, E_RAND = 19, E_MATTER = 20, E_TABLE = 21,
    E_PRIMARY = 23, E_CHARGE = 24, E_LOOP = 26, E_ENDLOOP = 27, E_USER = 28,
    E_DECAY = 29, E_COOLER = 30, E_EQUILIBRIUM = 31
};

using ElementRecord = std::array<double, korvel_slots>;
using ElementData = std::vector<ElementRecord>;   // d_data[0..1500]
