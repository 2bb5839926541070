/*
 * Thin layer over HBOOK. initialize_root sizes HBOOK's memory, and open_root opens the run's
 * ".hbk" file under top directory KORVEL and sets histogram_layer.root_used. The booking calls
 * mhbook1, mhbook2 and open_root_tree refuse to work while that flag is 0. close_root writes
 * everything out and ends the file. After each write of an entry or row, and after the final
 * write, HBOOK is asked whether a write failed, and any failure is passed on as the run's failure.
 */
#include "results/histograms.h"

#include <fcntl.h>

#include <cstdio>
#include <vector>

#include "hbook/hbook.h"
#include "hbook/rz.h"
#include "core/output.h"
#include "core/state.h"

HistogramLayer histogram_layer;

namespace {

constexpr int hbook_memory = 10000000;   // words of HBOOK's working memory
constexpr int hbook_unit = 95;
constexpr int file_name_field = 255;     // the file name is handed over in a field of 255 characters
const char* const top_directory = "KORVEL";

// A failed write of the HBOOK file (HBOOK has reported it) is recorded as
// the run's failed write, with the code -10 of the HBOOK file.
void note_write_failure()
{
    // Only when HBOOK reports a failure are the path and reason handed on; otherwise nothing
    // happens.
    std::string path, reason;
    if (hbook::write_failure(path, reason)) output_failed(-10, path, reason);
}

}  // namespace

void initialize_root()
{
    hbook::hlimit(hbook_memory);
    opt.korvel_mode = 1;
}

int open_root(const std::string& base_name)
{
    if (histogram_layer.root_used) {
        std::printf("OPEN_HBOOK:error, hbook file is already opened\n");
        return 1;
    }
    const std::string name = base_name + ".hbk";
    int istat = 0;
    // The limit applies to the full name including ".hbk", so a base name of 252 characters gives
    // 256 and is refused like a failed open.
    if (name.size() > file_name_field) {
        istat = 1;   // the name would not fit in HBOOK's name field
    } else {
        // HBOOK's file descriptor comes from output_open_fd with write, create and truncate flags,
        // so an existing file of that name is overwritten.
        hbook::rz::set_fifo_opener(
            [](const char* path) { return output_open_fd(path, O_WRONLY | O_CREAT | O_TRUNC, 0666); });
        hbook::hropen(hbook_unit, top_directory, name, "N", 1024, istat);
    }
    if (istat != 0) {
        std::printf("cannot open hbook file: %s\n", name.c_str());
        return -1;
    }
    // The flag and name are set only on success, so after a failed open, later booking is refused
    // with a message.
    histogram_layer.root_used = 1;
    histogram_layer.file_name = name;
    return 0;
}

int close_root()
{
    int status = 0;
    if (histogram_layer.root_used) {
        int icycle = 0;
        // Writes the histograms and ntuples held in memory before hrend closes the top directory;
        // the file would lack them in the other order.
        hbook::hrout(0, icycle, " ");
        status = hbook::hrend(top_directory);
        note_write_failure();
    }
    // Cleared even when no file was open, so a later open_root is never refused.
    histogram_layer.root_used = 0;
    return status;
}

HbookCounts hbook_counts()
{
    const hbook::Counts c = hbook::counts();
    return HbookCounts{c.histogram_fills, c.ntuple_rows, c.rows_left_out};
}

std::string ntuple_rows_left_out_report()
{
    const hbook::Counts c = hbook::counts();
    // Stays empty when no file has been opened or no row was dropped.
    if (c.rows_left_out == 0 || histogram_layer.file_name.empty()) return "";
    char line[1024];
    std::snprintf(line, sizeof line,
                  "<E> %s holds %ld ntuple rows; %ld more were left out at the size limit of an HBOOK file "
                  "(131 MB); option listmode ascii keeps every row",
                  histogram_layer.file_name.c_str(), c.ntuple_rows, c.rows_left_out);
    return line;
}

void mhbook1(int id, const std::string& title, int bins, double lower, double upper)
{
    if (!histogram_layer.root_used) {
        std::printf("OPEN_HBOOK1:error, hbook file was not opened\n");
        return;
    }
    hbook::hbook1(id, title, bins, (float)lower, (float)upper, 0.0f);
}

void mhbook2(int id, const std::string& title, int xbins, double xlower, double xupper, int ybins,
             double ylower, double yupper)
{
    if (!histogram_layer.root_used) {
        std::printf("OPEN_HBOOK2:error, hbook file was not opened\n");
        return;
    }
    hbook::hbook2(id, title, xbins, (float)xlower, (float)xupper, ybins, (float)ylower, (float)yupper, 0.0f);
}

void mhf1(int id, double x, double weight)
{
    hbook::hf1(id, (float)x, (float)weight);
}

void mhf2(int id, double x, double y, double weight)
{
    hbook::hf2(id, (float)x, (float)y, (float)weight);
}

int open_root_tree()
{
    if (!histogram_layer.root_used) {
        std::printf("OPEN_CWNTUPLE:error, hbook file was not opened\n");
        return -1;
    }
    char format[256];
    // The block format must list the columns in the field order of korvel_cwn_format, because
    // HBOOK reads the block straight from &n_teilchen. The count N, 0 to 15, bounds the arrays;
    // WEIGHT maps to ratio and tpos to fragmentation_position.
    std::snprintf(format, sizeof format,
                  "N[0,%d]:I,X(N):R,A(N):R,Y(N):R,B(N):R,ENERGY(N):R,TIME(N):R,MASS(N):R,Z(N):R,ELNUM(N):R,"
                  "TOF(N):R,DE(N):R,BRHO(N):R,WEIGHT(N):R,RANGE:R,tpos:R",
                  korvel_cwn_columns);
    // write_root_tree uses the same offset id, so ntuple_offset must not change between booking
    // and filling.
    const int id = 1 + histogram_layer.ntuple_offset;
    hbook::hbnt(id, "SAVE", " ");
    hbook::hbname(id, "TEILCHEN", &histogram_layer.n_teilchen, format);
    return 0;
}

void write_root_tree()
{
    hbook::hfnt(1 + histogram_layer.ntuple_offset);
    note_write_failure();
}

void close_root_tree()
{
}

int open_root_ntuple(int id, const std::string& title)
{
    // The 15 tags of hbook_name are copied into strings for HBOOK, in the order the row values
    // must follow.
    const std::vector<std::string> tags(hbook_name.begin(), hbook_name.end());
    hbook::hbookn(id, title, 15, "//KORVEL", 1000, tags);
    return 0;
}

void write_root_ntuple(int id, const std::array<float, 15>& values)
{
    // The 15 values go in the order of the tags booked in open_root_ntuple.
    hbook::hfn(id, values.data());
    note_write_failure();
}

void close_root_ntuple()
{
}
