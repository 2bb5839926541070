// The element list as the handlers see it: type codes and records.
#pragma once

#include <array>
#include <vector>

#include "core/numbers.h"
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

// The deck keyword of a type code, as messages name the element ("?" for a
// code that no keyword stores).
constexpr const char* element_keyword(int code)
{
    switch (code) {
    case E_END: return "end";
    case E_BEAM: return "beam";
    case E_DRIFT: return "drift";
    case E_COLL: return "coll/slit";
    case E_SHIFT: return "shift";
    case E_MATRIX: return "matrix";
    case E_SAVE: return "save";
    case E_READ: return "read";
    case E_GASDRIFT: return "drift-in-gas";
    case E_REACTION_TARGET: return "reaction-target";
    case E_TARGET: return "target";
    case E_WEDGE: return "wedge";
    case E_FRAGMENTS: return "fragment";
    case E_BRSLIT: return "br_slit";
    case E_EXPECT: return "expected_values";
    case E_HBOOK: return "hbook";
    case E_STOP: return "stop";
    case E_RESET: return "reset";
    case E_RAND: return "rand";
    case E_MATTER: return "matter";
    case E_TABLE: return "table";
    case E_PRIMARY: return "primary_beam";
    case E_CHARGE: return "charge_states";
    case E_LOOP: return "loop";
    case E_ENDLOOP: return "endloop";
    case E_USER: return "call";
    case E_DECAY: return "decay";
    case E_COOLER: return "cooler";
    case E_EQUILIBRIUM: return "equilibrium_charge_states";
    default: return "?";
    }
}

using ElementRecord = std::array<double, korvel_slots>;
using ElementData = std::vector<ElementRecord>;   // d_data[0..1500]

// One of the eleven channels of a reaction-target record: the product's mass
// (u) and charge and the fragment-table entry that reacts into it. The first
// channel stands in slots 4, 5 and 23, channel c (1 .. 10) in slots
// 31 + 3 (c - 1) to 33 + 3 (c - 1).
struct ReactionChannel {
    double af = 0.0;
    int zf = 0;
    int index = -1;
    // An empty channel (mass or charge 0) or a negative index never matches.
    bool active() const { return af != 0.0 && zf != 0 && index >= 0; }
};
inline ReactionChannel reaction_target_channel(const ElementRecord& rec, int c)
{
    const int s_af = c == 0 ? 4 : 31 + 3 * (c - 1);
    const int s_zf = c == 0 ? 5 : s_af + 1;
    const int s_id = c == 0 ? 23 : s_af + 2;
    return ReactionChannel{rec[s_af], trunc_int(rec[s_zf]), trunc_int(rec[s_id])};
}
constexpr int reaction_target_channels = 11;
