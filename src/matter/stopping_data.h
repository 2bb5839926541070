// Stopping-power spline files and the material table: the per-material load
// done at set-up, the file readers and writers, and the run-wide material
// slots that every stopping routine searches.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "matter/spline.h"

constexpr int matter_max_slots = 50;    // material slots 1 .. 50
constexpr int matter_max_z = 120;       // projectile rows Z = 1 .. 120
constexpr int matter_max_order = 19;    // largest spline order a file may hold

// Run-wide state of the passage through matter. The file kind is the deck
// option opt.dreva_compress (1: gzip-compressed files, else plain files).
struct MatterState {
    // Stopping records: row Z - 1 (Z = 1 .. 120) by slot 0 .. 50 (0 unused).
    std::vector<splines> dreva_spline;

    // Material slots, index 0 unused.
    std::array<int, matter_max_slots + 1> i_zsave{};    // material code
    std::array<int, matter_max_slots + 1> i_asave{};    // integer target mass
    std::array<int, matter_max_slots + 1> i_fsave{};    // 1: files for Z >= 93 missing
    std::array<double, matter_max_slots + 1> d_asave{}; // mean target mass, u
    int i_slots = 0;                                     // slots in use

    bool energy_warning = false;  // the above-the-splines warning was printed

    MatterState();
    splines& record(int z, int slot) { return dreva_spline[(z - 1) * (matter_max_slots + 1) + slot]; }
};
extern MatterState matter_state;

// Name tables of the file names.
extern const char* const nuclei_name[matter_max_z];   // projectile Z - 1: "H1" .. "120X297"
extern const char* const target_name[99];             // element Z - 1: "H" .. "Es"
extern const char* const ctarget_name[21];            // compound code - 201: "plastic" .. "STEEL"

// Loads the stopping data of material i_zt (element Z 1..99 or compound code
// 201..221) for all 120 projectiles, unless the code has a slot already;
// returns the material's mean mass in u. i_at is the material's integer mass.
// Reads the plain or compressed files by opt.dreva_compress. Stops the process
// (-75 plain, -76 compressed files) when it cannot.
double sirera(int i_at, int i_zt);

// Text of one spline file being read (the whole file in memory).
struct dreva_text {
    const char* p = nullptr;
    const char* end = nullptr;
    std::string bad;  // a number read that is nan or infinite (the read fails)
};

// Reads a plain spline file into `s`: 0 when read, -1 when it cannot be
// opened ("cannot open file %s \n" printed), -2 when it is not a complete
// record of the format (a line saying what is wrong printed).
int get_dreva_spline(const char* filename, splines* s);
// The same for a gzip-compressed file (zlib in process).
int get_dreva_spline_gzipped(const char* filename, splines* s);
// Reads one B-spline block (n, k, n + k knots, n coefficients); false when the
// block is incomplete or outside the format (order 1 .. 19, n >= 1,
// nondecreasing knots); `why` then says what.
bool read_dreva_spline(dreva_text& in, bspline* sp, std::string* why);
// Parses the text of a whole spline file; false with `why` when incomplete.
bool parse_dreva_spline(dreva_text in, splines* s, std::string* why);
// Releases the arrays and splines of one record (leaves it empty).
void free_dreva_spline(splines* s);

// Text of a record in the spline-file format (every number exactly as held).
std::string format_dreva_spline(const splines& s);
// Writes a record to `path`, gzip-compressed when gz; false on failure.
bool write_dreva_spline(const std::string& path, const splines& s, bool gz);

// Name of a material code as used in file names, or nullptr for none.
const char* dreva_material_name(int i_zt);
// File name of projectile z in material i_zt inside `dir` (ending in '/').
std::string dreva_file_name(const std::string& dir, int z, int i_zt, bool gz);
// The files the record of projectile z in material i_zt is read from, in the
// order they are tried: dreva_file_name, and for polyethylene (203) also its
// short name "<projectile>-pe".
std::vector<std::string> dreva_file_names(const std::string& dir, int z, int i_zt, bool gz);

// Slot 1 .. 50 in use for material code i_zt, 0 when none.
int dreva_find_slot(int i_zt);

// Record of projectile charge z in `slot`. A charge outside 1 .. 120 or an
// empty record is refused: a line naming the routine `who` and the reason is
// printed and the process stops with `code`.
const splines& dreva_record_or_stop(int z, int slot, const char* who, int code);

// ---------------------------------------------------------------- seams
// Back to the program-start state: no slots, all records empty.
void matter_reset();
// Installs `rec` as the record of projectile z (1 .. 120) in material i_zt,
// taking a new slot as the load would when the code has none (integer and
// mean mass from the record's components). Returns the slot.
int dreva_install(int i_zt, int z, const splines& rec);
