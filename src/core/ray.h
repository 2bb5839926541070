// The ray vector d_teilchen that every handler changes in place.
#pragma once

#include <array>

// d_teilchen[0..14], index 0 unused.
using Ray = std::array<double, 15>;
enum RayEntry {
    R_X = 1,       // cm
    R_A = 2,       // mrad
    R_Y = 3,       // cm
    R_B = 4,       // mrad
    R_E = 5,       // MeV/u
    R_T = 6,       // us
    R_MASS = 7,    // u
    R_Z = 8,       // nuclear charge
    R_EL = 9,      // electrons (q = z - electrons)
    R_W = 10,      // weight
    R_RANGE = 11,  // mg/cm2
    R_TOF = 12,    // us
    R_DE = 13,     // MeV
    R_BRHO = 14    // Tm
};
