// The READ element: restores rays from a text list-mode file (plain or
// gzip-compressed) that an earlier run wrote at its save points.
#pragma once

#include <memory>
#include <string>

#include "core/ray.h"

struct ReadbackInput;  // the open input stream (plain file or gzip stream)

// The READ input of the run: opened at set-up, read forward across the
// fragments, reopened from its start at its end.
struct ReadbackState {
    std::unique_ptr<ReadbackInput> input;
    std::string c_line_copy;  // the last line read, for messages
    ReadbackState();
    ~ReadbackState();
};
extern ReadbackState readback_state;

// Results of readback_ray besides the run's negative codes.
constexpr int readback_restored = 0;      // the ray took the next matching line
constexpr int readback_end_fragment = 1;  // illegal line: abandon the ray, end the fragment

// Set-up preparation for a READ input of format 5 (plain) or 6 (gzip) from
// opt.read_filename: sets run.d_ab and run.i_zb from the nuclide line (pair
// opt.read_file_fragment, or pair 0 when it is negative) and run.d_ebeam to
// the energy per u of the first matching line, which is consumed. Returns 0,
// or -11 after its messages (input not opened, no matching line with an
// energy >= 0, or a line of fewer than 14 fields before the first match).
int readback_prepare();

// The READ element for a ray: reads up to the next matching line (save point
// opt.read_file_isave, and fragment opt.read_file_fragment when that is >= 0),
// reopening the input at its end, and sets ray entries 1 to 12 from its
// fields 2 to 13. `ray_number` is the ray's number within its fragment (for
// the message). Returns readback_restored, readback_end_fragment after the
// two messages of a line of fewer than 14 fields, or -28 when the input
// cannot be reopened or holds no usable line.
int readback_ray(Ray& d_teilchen, long ray_number);

// Closes the READ input (nothing when none is open).
void readback_close();
