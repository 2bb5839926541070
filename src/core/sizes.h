// Fixed sizes of the run: element list, matrix-file names, fragment table,
// save store, expected-value points.
#pragma once

constexpr int korvel_max_elements = 1500;   // element positions 1 .. 1500
constexpr int korvel_slots = 81;            // record slots 0 .. 80 (0 unused)
constexpr int korvel_max_matrices = 800;    // matrix-file name slots
constexpr int korvel_max_fragments = 500;   // fragment table 0 .. 500
constexpr int korvel_store_rows = 20;       // saves per ray in the save store
constexpr int korvel_max_points = 499;      // expected-value points
