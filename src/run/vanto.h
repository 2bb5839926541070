// The VANTO list-mode file (list mode 1): a header record and data records of
// 4096 bytes with EBCDIC texts and 16-bit big-endian words; one event per ray
// that passed at least one save element.
#pragma once

#include <array>
#include <cstdio>
#include <string>

#include "core/ray.h"

constexpr int vanto_record_bytes = 4096;
constexpr int vanto_first_word = 22;   // first event word of a data record
constexpr int vanto_last_word = 2045;  // an event may end at this word at most
constexpr int vanto_max_rows = 15;     // save points an event can hold

// The open VANTO file, its record buffer and the rows of the save points.
struct VantoState {
    FILE* file = nullptr;
    std::string filename;
    // The record being filled; reused for every record without being cleared.
    std::array<unsigned char, vanto_record_bytes> buffer{};
    int vanto_buffer_num = 0;                 // number of the data record being filled
    int vanto_buffer_pos = vanto_first_word;  // next free 16-bit word
    // f_teilchen rows 1 .. 15 (row 0 unused), values 1 .. 15 at [0 .. 14]:
    // ray entries 1 to 13 (11 and 12 set to 0), rigidity Brho, weight w.
    std::array<std::array<float, 15>, vanto_max_rows + 1> f_teilchen{};
    // Save point numbers of the current ray in the order they were passed.
    std::array<int, vanto_max_rows> row_order{};
    int n_rows = 0;
    bool write_failed = false;
};
extern VantoState vanto_state;

// List-mode set-up for list mode 1: prints the banner, refuses more than 15
// save elements and scale parameters that are 0 or not finite, creates
// "QXDI.<vanto_filename>" (or <base name>.qxdi), writes and dumps the header
// record and prepares data record 1. Returns 0, or -11 after a message.
int vanto_open();

// Start of a ray: rows 1 .. ntuple_num (at most 15) to -1000, no row passed.
// Does nothing unless list mode 1 is open.
void vanto_new_ray();

// Save element in list mode 1: fills the row of the element's save point
// number (slot 1) from the ray, in single precision.
void vanto_save_row(int i_element, const Ray& d_teilchen);

// End element in list mode 1, for a ray that passed i_save_flag >= 1 save
// elements: packs its event (14 words per save point passed, plus the range
// word when save_state.d_stra is not 0) into the record buffer, writing the
// buffer first when the event does not fit.
void vanto_event(int i_save_flag);

// End of the run: writes the last data record when it holds an event, and
// closes the file. Returns 0, or -11 when a write failed (recorded with the
// file's name and the system's reason in core/output.h).
int vanto_close();

// A scaled value as a VANTO word: truncated toward zero, above 32767 gives
// 32767, below -32768 gives -32767 (NaN gives 0).
int vanto_word(double v);
