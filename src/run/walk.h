// The ray walk: the fragment loop, the ray loop and the element dispatch.
#pragma once

#include <array>
#include <string>

#include "core/ray.h"

// Per-ray state of the walk.
struct WalkState {
    Ray d_teilchen{};
    int b_exist = 1;        // 1 while the ray is alive
    int i_error = 0;        // error value of the last handler that reports one
    int i_element = 1;      // element being walked (the program counter)
    int i_chpos = 1;        // charge-state pattern index
    int i_save_flag = 0;    // save elements the ray has passed
    long l_ray = 0;         // number of the ray within its fragment
    long l_rays_done = 0;   // rays of the run walked to their end element

    // the outputs' counts when the ray started, and whether the walk was
    // stopped inside the ray's loop: what such a ray left is reported
    long lines_before = 0;  // text list-mode lines
    long rows_before = 0;   // ntuple rows (row-wise rows, column-wise entries)
    long fills_before = 0;  // histogram fills
    bool ray_abandoned = false;

    // the one usable loop level
    int loop_pos = 0;       // 1 while a loop is open
    int loop_remaining = 0; // passes still to run, the current one included
    int loop_total = 0;
    int loop_element = 0;   // index of the LOOP element

    // user-function buffers, kept for the whole run
    std::array<double, 14> d_teilchen_in{};
    std::array<double, 14> d_teilchen_out{};
};
extern WalkState walk;

// Starts a new ray: every entry -1000 but weight 1 and range, energy loss and
// rigidity 0; no loop open; pattern index 1.
void reset_ray(WalkState& w);

// Walks one ray through the element list, from element 1 to the end element.
// Returns 0, walk_end_fragment when the READ input ends the fragment's rays
// (the ray is abandoned), the run's negative code when an element ends the
// run, or the code of korvel_stop_requested (core/abort.h) when a stop signal
// or a failed write is found at the end of a loop pass (the ray is
// abandoned where it is).
constexpr int walk_end_fragment = 1;
int walk_ray(WalkState& w);

// Runs the fragment-table entries i_fstart .. i_fmax with l_beam rays each,
// doing the driver's end-of-fragment work after each. 0 or a negative code;
// after every ray and every loop pass a stop signal or a failed output write
// ends the walk with the code of korvel_stop_requested (core/abort.h).
int track_fragments();

// The report of the ray that a stop left inside its loop, which is not
// counted in the rays walked: what it left in which file ("ray 4, stopped
// inside its loop, is not counted; it left 1 line in deck.asc and 4
// histogram entries in deck.hbk"); "" when the walk was not stopped there.
std::string abandoned_ray_report();

// True when any entry of the ray (index 0 included) is NaN or beyond
// +-korvel_max_ray_value (run/derived.h): such a ray is lost.
bool ray_not_finite(const Ray& r);
