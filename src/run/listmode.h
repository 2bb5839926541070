// Save points, the per-ray save store and the text list-mode files.
#pragma once

#include <array>
#include <string>

#include "core/ray.h"
#include "core/sizes.h"

// The save store of the current ray and the text list-mode output.
struct SaveState {
    int i_store = 0;                                  // saves of the current ray
    double d_stra = 0.0;                              // range at the ray's last save
    std::array<std::array<double, 14>, korvel_store_rows + 1> d_store{};
    bool write_failed = false;                        // a list-mode write did not complete
    long lines = 0;                                   // lines given to the text output
};
extern SaveState save_state;

// Magnetic rigidity in Tm of the ray (mass, energy per u, charge state).
double ray_brho(const Ray& t);

// Opens the list-mode output of opt.b_listmode after the first set-up pass
// and prints its banner; returns 0 or -11 when the file cannot be created.
int open_listmode();

// Writes the header of the text list-mode output (modes 5 and 6), once the
// fragment table is built: its nuclide pairs are the tracked entries.
void write_listmode_header();

// Flushes and closes the text list-mode output; returns 0, or -11 when any
// write to it failed (recorded with the file's name and the system's reason
// in core/output.h).
int close_listmode();

// The save element for a ray that reaches it: writes the list-mode line or
// row and feeds the save store. Returns 0 or -27.
int save_element(int i_element, const Ray& d_teilchen, int fragment, int loop_pass);

// Adds the ray to the save store; raises opt.b_error after the 20th save.
void sisave(const Ray& d_teilchen);

// Empties the save store of the ray.
void siend();
