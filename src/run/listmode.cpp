/*
 * Writes each saved ray in the list-mode format chosen by opt.b_listmode (a plain or gzip text
 * file for modes 5 and 6, ntuple rows for modes 2 and 4, the vanto output for mode 1) and keeps
 * the per-ray save store. open_listmode resets save_state and opens the output.
 * write_listmode_header follows once the fragment table exists. save_element runs at each save
 * point and siend empties the store between rays. close_listmode finishes the file and returns -11
 * if any write failed, since the failure flag stays set for the rest of the run.
 */
#include "run/listmode.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/numbers.h"
#include "core/output.h"
#include "core/ray.h"
#include "core/sizes.h"
#include "core/state.h"
#include "results/histograms.h"
#include "run/vanto.h"

// Shared by every function here; open_listmode resets it at the start of a run.
SaveState save_state;

namespace {

// The text output: a plain file (list mode 5, a checked stream of
// core/output.h) or a gzip stream (mode 6). A failed write is recorded with
// the run's code -11 of the list-mode files.
struct TextOutput {
    // open_listmode sets at most one of these, depending on the mode.
    FILE* plain = nullptr;
    gzFile gz = nullptr;
    // Kept only so that failure reports can name the gzip file.
    std::string gz_name;

    // Records the failure of the gzip stream, with zlib's text of it (the
    // system's reason for a failed write) without the file name in front.
    void gz_failed(const char* fallback)
    {
        save_state.write_failed = true;
        int errnum = Z_OK;
        std::string reason = gz != nullptr ? gzerror(gz, &errnum) : "";
        if (reason.empty()) reason = fallback;
        // zlib puts the path of the stream in front: "<fd:N>" for one opened
        // on a descriptor
        const size_t end = reason.compare(0, 4, "<fd:") == 0 ? reason.find(">: ") : std::string::npos;
        if (end != std::string::npos) reason.erase(0, end + 3);
        output_failed(-11, gz_name, reason);
    }

    bool open() const { return plain != nullptr || gz != nullptr; }

    void printf(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        char buffer[512];
        va_list args;
        va_start(args, format);
        // vsnprintf returns the full length without the terminator, so a result of 512 or more
        // means the text was cut; it is formatted again into a buffer of n + 1 after va_start
        // restarts the consumed arguments.
        int n = std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        if (n < 0) {
            save_state.write_failed = true;
            return;
        }
        std::string big;
        const char* data = buffer;
        if (n >= static_cast<int>(sizeof buffer)) {
            big.resize(n + 1);
            va_start(args, format);
            std::vsnprintf(big.data(), big.size(), format, args);
            va_end(args);
            data = big.data();
        }
        if (plain != nullptr) {
            // Any short write sets the flag, which stays set; close_listmode turns it into -11.
            if (std::fwrite(data, 1, n, plain) != static_cast<size_t>(n)) save_state.write_failed = true;
        } else if (gz != nullptr && n > 0) {
            // After the first failure no more is compressed, so only the first reason is reported;
            // empty text skips the call.
            if (!save_state.write_failed && gzwrite(gz, data, static_cast<unsigned>(n)) != n)
                gz_failed("the data could not be compressed");
        }
    }
};
TextOutput text_out;

void banner(const char* middle)
{
    std::printf("\n\n***********************************\n");
    std::printf("%s\n", middle);
    std::printf("***********************************\n");
}

// The nuclide pairs are those of the fragment table as it is tracked (after
// the fission filter and the rings), so that pair k is the nuclide of the
// lines whose fragment field is k.
void write_header(bool compressed)
{
    // Bounded by the size of the table, e.g. i_fmax 5 with 4 entries gives last 3; the plain
    // header shows max(last, 0) as its count.
    const int last = std::min(run.i_fmax, static_cast<int>(run.i_z_all.size()) - 1);
    if (compressed)
        text_out.printf("********** KORVEL ascii listmode output file *********\n");
    else
        text_out.printf("********** KORVEL ascii listmode output file ********* %d\n", std::max(last, 0));
    text_out.printf("*(mass,charge): primary, fragment1, 2....\n");
    text_out.printf("%lf %d", run.d_ab, run.i_zb);
    // With no fragment at index 1 or above, the pair d_af0 / i_zf0 stands in the first fragment
    // column.
    if (last >= 1)
        text_out.printf(" %lf %d", run.d_a_all[1], run.i_z_all[1]);
    else
        text_out.printf(" %lf %d", run.d_af0, run.i_zf0);
    for (int k = 2; k <= last; ++k) {
        if (compressed)
            text_out.printf(" %d %d", trunc_int(run.d_a_all[k] + 0.2), run.i_z_all[k]);
        else
            text_out.printf(" %lf %d", run.d_a_all[k], run.i_z_all[k]);
    }
    // The two column lines differ only in the space after "deltaE[MeV],".
    if (compressed)
        text_out.printf("\n*save point, fragment, teilchen(1-14): x[cm], x'[mrad], y[cm], y'[mrad], energy[AMeV], "
                        "time[us], mass[amu], z, electrons, nf/nsf, range[mg/cm2], tof[us], deltaE[MeV],weight, "
                        "Brho[Tm]\n");
    else
        text_out.printf("\n*save point, fragment, teilchen(1-14): x[cm], x'[mrad], y[cm], y'[mrad], energy[AMeV], "
                        "time[us], mass[amu], z, electrons, nf/nsf, range[mg/cm2], tof[us], deltaE[MeV], weight, "
                        "Brho[Tm]\n");
}

}  // namespace

double ray_brho(const Ray& t)
{
    double e = t[R_E];
    // e is energy per u in MeV; e * (e + 2 * 931.4940954) gives the squared momentum per u, which
    // the mass scales to the ion. That is divided by the charge state (Z minus electrons) and by
    // the factor 931.4940954 / 3.1071306 to give Tm.
    return t[R_MASS] * std::sqrt(e * (e + 1862.9881908)) / (t[R_Z] - t[R_EL]) * 3.1071306 / 931.4940954;
}

int open_listmode()
{
    // Clears the line count, the failure flag and the store left by any earlier run.
    save_state = SaveState{};
    switch (opt.b_listmode) {
    case 1:
        return vanto_open();
    case 2:
        banner("***   NTUPLE listmode output   ****");
        // Only 15 save columns exist per ntuple record, so the count is capped to match the check
        // in save_element.
        if (opt.ntuple_num > 15) {
            std::printf("\n**** save keywords can be used %d times ******\n", 15);
            std::printf("warning: only the first 15 saves of a ray go to the ntuple\n");
            opt.ntuple_num = 15;
        }
        open_root_tree();
        return 0;
    // Opens no file here; save_element hands its rows to write_root_ntuple.
    case 4:
        banner("*** NTUPLE(old) listmode output****");
        return 0;
    case 5: {
        banner("***  ASCII listmode output     ****");
        std::string name = run.base_name + ".asc";
        text_out.plain = output_open(name, -11);
        if (text_out.plain == nullptr) {
            std::printf("\n******* cannot open ascii listmode output file *******\n");
            return -11;
        }
        return 0;
    }
    case 6: {
        banner("** Gzipped ASCII listmode output***");
        std::string name = run.base_name + ".asc.gz";
        // opened as every output is (a FIFO without a reader waits where a
        // stop signal ends the wait), then compressed through the descriptor
        const int fd = output_open_fd(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        text_out.gz = fd >= 0 ? gzdopen(fd, "wb") : nullptr;
        // On success the gzip stream owns the descriptor and gzclose closes it; on failure it is
        // closed here so it does not leak.
        if (fd >= 0 && text_out.gz == nullptr) ::close(fd);
        text_out.gz_name = name;
        if (text_out.gz == nullptr) {
            std::printf("\n******* cannot open gzipped ascii listmode output file *******\n");
            return -11;
        }
        return 0;
    }
    // Any other mode opens nothing and succeeds.
    default:
        return 0;
    }
}

void write_listmode_header()
{
    if (text_out.plain != nullptr) write_header(false);
    if (text_out.gz != nullptr) write_header(true);
}

int close_listmode()
{
    if (text_out.plain != nullptr) {
        if (!output_close(text_out.plain)) save_state.write_failed = true;
        text_out.plain = nullptr;
    }
    if (text_out.gz != nullptr) {
        // The trailer is written by the flush, whose failure zlib can still
        // tell; the close then only closes the descriptor.
        if (!save_state.write_failed && gzflush(text_out.gz, Z_FINISH) != Z_OK)
            text_out.gz_failed("the file could not be completed");
        // errno is read at once, before any other call can change it; a close failure is reported
        // only when nothing was reported before.
        if (gzclose(text_out.gz) != Z_OK && !save_state.write_failed) {
            const int error = errno;
            save_state.write_failed = true;
            output_failed(-11, text_out.gz_name, std::strerror(error));
        }
        text_out.gz = nullptr;
    }
    return save_state.write_failed ? -11 : 0;
}

int save_element(int i_element, const Ray& t, int fragment, int loop_pass)
{
    const int mode = opt.b_listmode;
    if (mode == 5 || mode == 6) {
        // The ray weight scaled by d_v_gs[1] per beam particle (l_beam).
        double w = t[R_W] * run.d_v_gs[1] / static_cast<double>(run.l_beam);
        text_out.printf("%3d %3d", trunc_int(run.d_data[i_element][1]), fragment);
        // Entries 1 to 13 of the ray, then the weight and Brho; the loop pass follows only when it
        // is above 0, so lines can differ in column count.
        for (int k = 1; k <= 13; ++k) text_out.printf(" %13.6e", t[k]);
        text_out.printf(" %13.6e %13.6e", w, ray_brho(t));
        if (loop_pass > 0) text_out.printf(" %d", loop_pass);
        text_out.printf("\n");
        ++save_state.lines;
        // The text modes return here, so their saves never reach sisave or the save store.
        return 0;
    }
    if (mode == 2) {
        korvel_cwn_format& n = histogram_layer.n_teilchen;
        // the record holds 15 save columns; later saves of the ray are dropped
        if (n.record_length >= 0 && n.record_length < 15) {
            int c = n.record_length;
            n.x[c] = static_cast<float>(t[R_X]);
            n.a[c] = static_cast<float>(t[R_A]);
            n.y[c] = static_cast<float>(t[R_Y]);
            n.b[c] = static_cast<float>(t[R_B]);
            n.energy[c] = static_cast<float>(t[R_E]);
            n.time[c] = static_cast<float>(t[R_T]);
            n.mass[c] = static_cast<float>(t[R_MASS]);
            n.z[c] = static_cast<float>(t[R_Z]);
            n.elnum[c] = static_cast<float>(t[R_EL]);
            n.tof[c] = static_cast<float>(t[R_TOF]);
            n.de[c] = static_cast<float>(t[R_DE]);
            n.brho[c] = static_cast<float>(ray_brho(t));
            n.ratio[c] = static_cast<float>(t[R_W] * run.d_v_gs[1] / static_cast<double>(run.l_beam));
            ++n.record_length;
        }
    } else if (mode == 1) {
        vanto_save_row(i_element, t);
    } else if (mode == 4) {
        std::array<float, 15> row;
        for (int k = 1; k <= 13; ++k) row[k - 1] = static_cast<float>(t[k]);
        row[13] = static_cast<float>(ray_brho(t));
        row[14] = static_cast<float>(t[R_W] * run.d_v_gs[1] / static_cast<double>(run.l_beam));
        write_root_ntuple(trunc_int(run.d_data[i_element][1]), row);
    }
    sisave(t);
    // sisave reports running out of store rows through opt.b_error, and this is passed on as -27.
    if (opt.b_error) {
        std::printf("error happened at sisave routine\n");
        return -27;
    }
    return 0;
}

void sisave(const Ray& t)
{
    if (opt.b_check) std::printf(" sisave: sisave wird abgearbeitet\n");
    SaveState& s = save_state;
    ++s.i_store;
    // Rows run from 1 to korvel_store_rows because the counter is raised first. The counter is not
    // taken back after an overflow, so every later save of the ray fails too.
    if (s.i_store > korvel_store_rows) {
        std::printf(" sisave: innerne daten felder ueberschritten i_store = %5d\n", s.i_store);
        opt.b_error = 1;
        return;
    }
    std::array<double, 14>& row = s.d_store[s.i_store];
    // Row 13 is rigidity before the conversion to Tm that ray_brho applies. Each save overwrites
    // d_stra, so it holds the range at the latest one.
    for (int k = 1; k <= 10; ++k) row[k] = t[k];
    row[11] = t[R_TOF];
    row[12] = t[R_DE];
    double e = t[R_E];
    row[13] = t[R_MASS] * std::sqrt(e * (e + 1862.9881908)) / (t[R_Z] - t[R_EL]);
    s.d_stra = t[R_RANGE];
}

void siend()
{
    if (opt.b_check) std::printf(" siend: siend wird abgearbeitet \n");
    // Only the counter is reset; the old rows stay until later saves overwrite them.
    save_state.i_store = 0;
}
