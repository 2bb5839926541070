// Histogram and ntuple layer over the HBOOK library: one HBOOK file per run
// (base name + ".hbk", top directory "KORVEL") holding the histograms of the
// histogram elements, the column-wise ntuple "SAVE" (list mode 2) and the
// row-wise ntuples of the save points (list mode 4).
#pragma once

#include <array>
#include <cstddef>
#include <string>

// The ntuple record of the current ray, block "TEILCHEN" of the column-wise
// ntuple: read by address when an entry is written, so the layout is one
// 4-byte int, 13 arrays of 15 floats and two floats, without gaps.
struct korvel_cwn_format {
    int record_length;                    // save columns filled (0 to 15)
    float x[15], a[15], y[15], b[15];     // ray entries 1 to 4 (cm, mrad)
    float energy[15], time[15];           // MeV/u, us
    float mass[15], z[15], elnum[15];     // u, nuclear charge, electrons
    float tof[15], de[15];                // us, MeV
    float brho[15];                       // Tm
    float ratio[15];                      // normalised weight
    float range;                          // mg/cm2 from the last stop element, -1000 when none
    float fragmentation_position;         // cm, reaction depth of the last target, -1000 when none
};
static_assert(sizeof(int) == 4 && sizeof(float) == 4);
static_assert(sizeof(korvel_cwn_format) == 4 * (1 + 13 * 15 + 2));
static_assert(offsetof(korvel_cwn_format, ratio) == 4 * (1 + 12 * 15));
static_assert(offsetof(korvel_cwn_format, fragmentation_position) == 4 * (1 + 13 * 15 + 1));

constexpr int korvel_cwn_columns = 15;    // save columns of the record

// State of the layer.
struct HistogramLayer {
    int root_used = 0;                    // 1 while the HBOOK file is open
    std::string file_name;                // the HBOOK file opened last
    int ntuple_offset = 0;                // added to the ntuple ids
    korvel_cwn_format n_teilchen{};       // the record of the current ray
};
extern HistogramLayer histogram_layer;

// Tags of the row-wise ntuple variables (ray entries 1 to 14 and the weight);
// entries 1 to 14 also name the histogram quantities.
constexpr std::array<const char*, 15> hbook_name = {"X",         "A",      "Y",     "B",   "energy",
                                                    "time",      "mass",   "z",     "electrons",
                                                    "nf_nsf",    "range",  "tof",   "dE",  "brho",
                                                    "weight"};

// Gives HBOOK its working memory of 10 000 000 words; sets korvel_mode = 1.
void initialize_root();

// Opens base_name + ".hbk" (top directory "KORVEL"). 0 when opened, 1 when a
// file is open already (message), -1 when it cannot be opened (message).
int open_root(const std::string& base_name);

// Writes every histogram and ntuple and closes the file, when one is open;
// root_used = 0 in every case. Returns 0 when the file is complete (or none
// was open), 1 when ntuple rows were left out at a limit of the HBOOK format
// (ntuple_rows_left_out_report says how many), -1 when writing it failed
// (reported with the file's name): the run must then not end with status 0.
int close_root();

// What the fills did to the HBOOK file open now or closed last: fills of
// its histograms, ntuple rows taken (rows of the row-wise ntuples, entries
// of the column-wise one) and rows left out at the limits of the format.
struct HbookCounts {
    long histogram_fills = 0;
    long ntuple_rows = 0;
    long rows_left_out = 0;
};
HbookCounts hbook_counts();

// The run's report of the ntuple rows that the HBOOK file closed last lacks
// ("<E> deck.hbk holds 161750 ntuple rows; 3250 more were left out ..."),
// "" when no row was left out.
std::string ntuple_rows_left_out_report();

// Books a one-dimensional histogram: bins channels from lower to upper
// (single precision). Refused with a message when no file is open.
void mhbook1(int id, const std::string& title, int bins, double lower, double upper);
// Books a two-dimensional histogram. Refused with a message when no file is open.
void mhbook2(int id, const std::string& title, int xbins, double xlower, double xupper, int ybins,
             double ylower, double yupper);
// Fills a one-dimensional histogram with x and weight, in single precision.
void mhf1(int id, double x, double weight);
// Fills a two-dimensional histogram with (x, y) and weight, in single precision.
void mhf2(int id, double x, double y, double weight);

// Books the column-wise ntuple "SAVE" (id 1) with block "TEILCHEN" over
// histogram_layer.n_teilchen. -1 (with a message) when no file is open, else 0.
int open_root_tree();
// Writes one entry from the current contents of the record.
void write_root_tree();
// Nothing to do: the entries reach the file at close_root.
void close_root_tree();

// Books the row-wise ntuple id with 15 variables (tags hbook_name) and the
// title. Returns 0.
int open_root_ntuple(int id, const std::string& title);
// Writes one row of 15 values.
void write_root_ntuple(int id, const std::array<float, 15>& values);
// Nothing to do: the rows reach the file at close_root.
void close_root_ntuple();
