#include "run/driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "charge/charge_element.h"
#include "charge/exchange.h"
#include "matter/layer.h"
#include "matter/stopping_data.h"
#include "reactions/mass.h"
#include "matter/tacross.h"
#include "matter/target.h"
#include "results/erwa.h"
#include "results/histograms.h"
#include "results/table.h"
#include "run/derived.h"
#include "run/fragments.h"
#include "run/inputs.h"
#include "core/elements.h"
#include "core/abort.h"
#include "core/input.h"
#include "core/numbers.h"
#include "core/output.h"
#include "core/sizes.h"
#include "core/state.h"
#include "run/listing.h"
#include "run/listmode.h"
#include "run/reader.h"
#include "run/readback.h"
#include "run/vanto.h"
#include "run/setup1.h"
#include "run/setup2.h"
#include "run/walk.h"

namespace {

// A data directory: the variable's value, else $KORVEL_DIR/<sub>/, else the
// installation directory's <sub>/; always ending in '/'.
std::string data_directory(const char* variable, const char* sub)
{
    if (const char* v = std::getenv(variable)) return std::string(v) + "/";
    if (const char* d = std::getenv("KORVEL_DIR")) return std::string(d) + "/" + sub + "/";
    return std::string(KORVEL_INSTALL_DIR) + "/" + sub + "/";
}

// The deck name cut at its last '.' outside a bracketed directory part;
// empty when there is none.
std::string base_name_of(const std::string& name)
{
    std::string base;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '[') {
            while (i < name.size() && name[i] != ']') ++i;
            continue;
        }
        if (name[i] == '.') base = name.substr(0, i);
    }
    return base;
}

// The files a run reads: the deck, and what the deck names, by device and
// inode (a link or another name of an input is the same file).
struct RunInputs {
    struct stat deck {};
    struct Known {
        std::string what, path;
        struct stat st;
    };
    std::vector<Known> known;  // the inputs that exist, once the deck was read
    bool listed = false;

    static bool same_file(const struct stat& a, const struct stat& b)
    {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }
    // True, after a message, when the output `name` (existing or open as
    // `fd`) is the deck or (once the deck was read, `named`) a file the deck
    // makes the run read.
    bool overwritten_by(const std::string& name, int fd = -1, bool named = true)
    {
        struct stat out {};
        if ((fd >= 0 ? fstat(fd, &out) : stat(name.c_str(), &out)) != 0) return false;  // not there yet
        if (same_file(out, deck)) {
            std::printf("<E> the output file %s is the deck: the run would write over its own input\n",
                        name.c_str());
            return true;
        }
        if (!named) return false;
        if (!listed) {
            for (const RunInput& in : run_input_files()) {
                struct stat st {};
                if (stat(in.path.c_str(), &st) == 0) known.push_back({in.what, in.path, st});
            }
            listed = true;
        }
        for (const Known& k : known) {
            if (!same_file(out, k.st)) continue;
            std::printf("<E> the output file %s is %s %s: the run would write over its own input\n",
                        name.c_str(), k.what.c_str(), k.path.c_str());
            return true;
        }
        return false;
    }
};

// The outputs the deck asks for besides the listing, as the run will name them.
std::vector<std::string> output_names()
{
    std::vector<std::string> names;
    const std::string& base = run.base_name;
    if (opt.hbook_histogram_num != 0 || (opt.ntuple_num != 0 && (opt.b_listmode == 2 || opt.b_listmode == 4)))
        names.push_back(base + ".hbk");
    if (opt.b_listmode == 1)
        names.push_back(opt.vanto_filename.empty() ? base + ".qxdi" : "QXDI." + opt.vanto_filename);
    if (opt.b_listmode == 5) names.push_back(base + ".asc");
    if (opt.b_listmode == 6) names.push_back(base + ".asc.gz");
    if (run.i_tabewlen > 0) names.push_back(base + ".tab");
    if (opt.b_print_collimator) names.push_back(base + ".coll");
    return names;
}

// The listing was opened without emptying it, what was written to it held
// in memory; empties it and writes that now that no output of the run can
// be one of its inputs.
void empty_listing()
{
    if (!run.listing_kept || run.listing == nullptr) return;
    output_release(run.listing);  // a failure is reported as the run ends
    run.listing_kept = false;
}

// The run is refused before it writes anything: the listing is closed as it
// was found (removed again when the run made it).
void leave_listing()
{
    if (run.listing == nullptr) return;
    output_discard(run.listing);
    run.listing = nullptr;
    run.listing_kept = false;
}

// The text of a deck that is not a regular file, read whole before the run
// (at most input_text_limit bytes: a device that never ends, /dev/zero).
std::string deck_text;

// Opens the deck as `in` and fills `st` with what it is. A regular file is
// read as it is. A FIFO or a terminal is read whole first, waiting for its
// writer where a stop signal ends the wait, and the deck reader gets that
// text (a stream it can go back in for the line numbers of its messages).
// 0, -1 when the deck cannot be read (a directory), or the stop's code.
int open_deck(const std::string& name, struct stat& st, FILE*& in)
{
    const int fd = input_open(name, st);
    if (fd < 0) return -1;
    if (S_ISREG(st.st_mode)) {
        in = fdopen(fd, "r");
        if (in == nullptr) ::close(fd);
        return in != nullptr ? 0 : -1;
    }
    int rc = -1;
    errno = 0;
    if (!S_ISDIR(st.st_mode)) rc = input_read_whole(fd, deck_text, input_text_limit);
    const bool too_long = rc == -1 && errno == EFBIG;
    ::close(fd);
    if (rc == 0) in = fmemopen(deck_text.data(), deck_text.size(), "r");
    if (rc != -1 && rc != 0) return rc;  // a stop signal ended the wait
    if (in != nullptr) return 0;
    if (too_long)
        std::printf("<E> the deck %s (%s) gives more than %zu bytes: no deck is that long\n", name.c_str(),
                    input_kind(st), input_text_limit);
    else
        std::printf("<E> the deck %s is not a file that can be read\n", name.c_str());
    return -1;
}

// Creates the summary table or the collimator file (base name and
// `extension`). One that cannot be created (the name is a folder, or too
// long) is told at once, and counts as a failed write of the file: the run
// goes on, names it with the reason as it ends and ends with the status of
// a failed write (237).
FILE* create_end_of_run_file(const char* extension, const char* what)
{
    const std::string name = run.base_name + extension;
    FILE* f = output_open(name, korvel_write_failed);
    if (f == nullptr) {
        const int error = errno;
        std::printf("ERROR: the %s %s cannot be created\n", what, name.c_str());
        output_failed(korvel_write_failed, name, std::strerror(error));
    }
    return f;
}

long cpu_seconds()
{
    return static_cast<long>(std::clock() / 1000000);
}

}  // namespace

std::string korvel_base_name(const std::string& deck)
{
    return base_name_of(deck);
}

void write_collimator_report(FILE* coll, FILE* listing)
{
    const std::vector<long>& n = run.i_collimator_num;
    auto percent = [&](int k) { return 100.0 * static_cast<double>(n[k]) / static_cast<double>(n[k - 1]); };
    if (coll != nullptr) {
        std::fprintf(coll, "beam           :%10ld", run.l_beam);
        for (int k = 1; k <= run.i_collimator_max; ++k) {
            std::fprintf(coll, "\nafter coll %4d:%10ld ", k, n[k]);
            if (n[k - 1] != 0) std::fprintf(coll, "(%7.2lf %%)", percent(k));
        }
        std::fprintf(coll, "\n");
    }
    std::fprintf(listing, "\n\n");
    std::fprintf(listing, "********************************\n");
    std::fprintf(listing, "*    collimator information    *\n");
    std::fprintf(listing, "********************************\n\n");
    std::fprintf(listing, "beam           :%10ld\n", run.l_beam);
    for (int k = 1; k <= run.i_collimator_max; ++k)
        if (n[k - 1] != 0) std::fprintf(listing, "after coll %4d:%10ld (%7.2lf %%)\n", k, n[k], percent(k));
}

namespace {

// Rays walked when the walk was stopped by a signal or a failed write; -1
// while it was not.
long rays_at_stop = -1;

// The closing report so far, for standard error when neither standard
// output nor the listing can take it.
std::string report_text;
bool report_on_stderr = false;

// A line of the closing report, on standard output and in the listing.
void report(const char* format, ...) __attribute__((format(printf, 1, 2)));
void report(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char line[1024];
    va_list copy;
    va_copy(copy, args);
    std::vsnprintf(line, sizeof line, format, copy);
    va_end(copy);
    report_text += line;
    if (run.listing != nullptr) std::fputs(line, run.listing);
    std::fputs(line, stdout);
    va_end(args);
}

// Reports the failed writes from the `from`th on, the first with the rays
// walked when it stopped the walk (unless the interruption line told them);
// returns how many there are.
size_t report_failures(size_t from, bool interrupted)
{
    const std::vector<OutputFailure>& all = output_failures();
    for (size_t k = from; k < all.size(); ++k) {
        report("\n<E> writing %s failed: %s\n", all[k].file.c_str(), all[k].reason.c_str());
        if (k == 0 && rays_at_stop >= 0 && !interrupted) report("run stopped after %ld rays\n", rays_at_stop);
    }
    return all.size();
}

// True when standard error goes to the file standard output goes to (a
// terminal, 2>&1).
bool stderr_is_stdout()
{
    struct stat out {}, err {};
    return fstat(STDOUT_FILENO, &out) == 0 && fstat(STDERR_FILENO, &err) == 0 && out.st_dev == err.st_dev &&
           out.st_ino == err.st_ino;
}

}  // namespace

bool closing_report_on_stderr()
{
    return report_on_stderr;
}

int close_run_files(int code)
{
    const int vanto_rc = vanto_close();
    const int hbook_rc = histogram_layer.root_used ? close_root() : 0;
    const int list_rc = close_listmode();
    readback_close();
    empty_listing();  // a stop inside the deck reader
    std::fflush(stdout);
    if (run.listing != nullptr) std::fflush(run.listing);
    report_text.clear();

    // The run's report of how it ended: interrupted, and the failed writes
    // (the first of each file) with the rays walked when the first stopped
    // the walk.
    if (code > 0) {
        const int sig = code - korvel_signal_status(0);
        report("\nrun interrupted by signal %d (%s) after %ld rays\n", sig, korvel_signal_name(sig), walk.l_rays_done);
    }
    size_t reported = report_failures(0, code > 0);
    // what a ray stopped inside its loop left, and the ntuple rows that did
    // not fit into the HBOOK file
    if (walk.ray_abandoned) {
        report("%s\n", abandoned_ray_report().c_str());
        walk.ray_abandoned = false;
    }
    const std::string rows_left_out = ntuple_rows_left_out_report();
    if (!rows_left_out.empty()) report("\n%s\n", rows_left_out.c_str());
    bool listing_whole = false;
    if (run.listing != nullptr) {
        listing_whole = output_close(run.listing);
        run.listing = nullptr;
    }
    reported = report_failures(reported, code > 0);  // the listing's own last write or close
    std::fflush(stdout);

    // Neither standard output nor the listing holds the report: it goes to
    // standard error, with a failure that only the last flush found.
    if (output_stdout_failed() && !listing_whole && !report_text.empty()) {
        report_failures(reported, code > 0);
        std::fputs(report_text.c_str(), stderr);
        report_on_stderr = true;
    }
    // rows left out are data lost: standard error says so too
    if (!rows_left_out.empty() && !report_on_stderr && !stderr_is_stdout())
        std::fprintf(stderr, "%s\n", rows_left_out.c_str());

    if (code < 0) return code;
    if (output_has_failed()) return output_failure().code;
    if (hbook_rc != 0) return -10;  // the HBOOK file lacks what was filled, as after a failed write
    if (code > 0) return code;
    if (vanto_rc != 0) return vanto_rc;
    return list_rc;
}

namespace {

int run_deck(const std::string& filename_in)
{
    // ------------------------------------------------------------ start-up
    run.KORVEL_DATA = data_directory("KORVEL_DATA", "data");
    run.KORVEL_SPLINES = data_directory("KORVEL_SPLINES", "splines");
    run.KORVEL_SPLINES_GZ = data_directory("KORVEL_SPLINES_GZ", "splines_gz");

    matter_reset();  // no material loaded yet
    // charge changes inside layers: fit files and the loss and capture model
    layer_state.read_table_cross = read_table_cross;
    layer_state.table_cross = table_cross;
    layer_state.quiran_cross = quiran_cross;
    run.base_name = base_name_of(filename_in);
    const std::string listing_name = run.base_name + ".out";

    RunInputs inputs;
    FILE* in = nullptr;
    if (const int rc = open_deck(filename_in, inputs.deck, in); rc != 0) return rc;
    if (inputs.overwritten_by(listing_name, -1, false)) {
        std::fclose(in);
        return -1;
    }
    // The listing is emptied only once the outputs are known not to be
    // inputs (the READ input might be that very file); until then what is
    // written to it is held.
    run.listing = output_open_held(listing_name, korvel_write_failed);
    if (run.listing == nullptr) {
        std::printf("ERROR: the listing %s cannot be created\n", listing_name.c_str());
        std::fclose(in);
        return -1;
    }
    run.listing_kept = true;

    run.allocate();
    opt.hbook_histogram_num = 0;
    opt.ntuple_num = 0;

    time_t l_times1 = std::time(nullptr);
    long l_cpu1 = cpu_seconds();
    run.d_pi = 3.141592653589793;
    load_default_mass_table(run.KORVEL_DATA);

    // ------------------------------------------------------------ set-up
    siread(in);
    // Rays come from a beam or a READ element; without one the run would
    // track its preset count of rays of nothing.
    const bool makes_rays =
        std::any_of(run.i_data.begin() + 1, run.i_data.end(), [](int c) { return c == E_BEAM || c == E_READ; });
    // An output that is an input refuses the run before any file is emptied
    // or written: the listing stays as it was.
    if (inputs.overwritten_by(listing_name, output_fd(run.listing))) {
        leave_listing();
        return -1;
    }
    if (!opt.b_error && makes_rays) {
        for (const std::string& name : output_names()) {
            if (inputs.overwritten_by(name)) {
                leave_listing();
                return -1;
            }
        }
    }
    empty_listing();
    if (opt.b_error) {
        std::printf("error happened at siread routine\n");
        return -2;
    }
    if (!makes_rays) {
        std::printf("<E> the deck %s holds no beam and no READ element: no ray can be made\n", filename_in.c_str());
        return -2;
    }
    // A stop signal or a failed write ends the set-up between its steps.
    int rc = korvel_stop_requested();
    if (rc != 0) return rc;
    if (opt.hbook_histogram_num != 0 || (opt.ntuple_num != 0 && (opt.b_listmode == 2 || opt.b_listmode == 4))) {
        if (open_root(run.base_name) < 0) return -10;
    }
    opt.hbook_histogram_num = 0;
    opt.ntuple_num = 0;

    if (opt.read_file_format == 5 || opt.read_file_format == 6) {
        int read_rc = readback_prepare();
        if (read_rc != 0) return read_rc;
    }

    siinit1();
    if (opt.b_error) {
        std::printf("error happened at siinit1 routine\n");
        return -12;
    }
    if (opt.b_check) std::printf("simain:i_ewmax=%d\n", run.i_ewmax);
    if ((rc = korvel_stop_requested()) != 0) return rc;

    rc = open_listmode();
    if (rc != 0) return rc;

    run.i_ewumlad.assign(run.i_ewmax + 1, 0);
    run.d_sleng.assign(run.i_ewmax + 1, 0.0);
    if (run.i_ewmax > 0) {
        rc = erwa_allocate(erwa_state, run.i_ewmax, run.i_chargemax, run.i_umladmax);
        if (rc != 0) return rc;
    }
    if (run.i_collimator_max > 0) run.i_collimator_num.assign(run.i_collimator_max + 1, 0);

    // a reaction kind without a momentum model, before the fission filter
    // of the fragment table acts on it
    if (!deck_reaction_kinds_ok()) {
        std::printf("error happened at siinit routine\n");
        return -15;
    }
    int siturn_error = 0;
    siturn(run.d_af0, run.i_zf0, run.i_turnm, run.d_ab, run.i_zb, run.d_a_all, run.i_z_all, run.d_e1_all,
           run.d_e2_all, run.i_fmax, run.i_primturn, run.i_fraglist, run.i_spalt, siturn_error);
    if (siturn_error != 0) {
        std::printf("error happened at siturn routine\n");
        return -13;
    }

    write_listmode_header();

    run.i_fstart = (run.i_zf0 == 0 || run.i_primturn == 1) ? 0 : 1;
    if (run.i_fmax - run.i_fstart < 0) {
        std::printf("\nno valid nuclide specified, program aborted\n");
        return -14;
    }
    // A list of charge states must fit every ion that can reach it.
    {
        if (!charge_check_reaching(run.i_data, run.d_data, run.i_z_all, run.i_fstart, run.i_fmax)) opt.b_error = 1;
        // A reaction that cannot make a fragment of the table would lose every
        // ray with a message: refuse it once here instead.
        // A target turns the beam into the tracked fragments (entry 0 crosses
        // it as matter); a reaction target makes the product of each channel.
        for (int i = 1; i <= korvel_max_elements && run.i_data[i] != E_END; ++i) {
            const ElementRecord& s = run.d_data[i];
            if (run.i_data[i] == E_TARGET) {
                for (int e = std::max(run.i_fstart, 1); e <= run.i_fmax; ++e) {
                    const char* why = target_reaction_problem(s[21], trunc_int(s[22]), run.i_z_all[e]);
                    if (why != nullptr) {
                        std::printf("<E> target (element %d), fragment %d (Z=%d): %s\n", i, e, run.i_z_all[e],
                                    why);
                        opt.b_error = 1;
                        break;
                    }
                }
            } else if (run.i_data[i] == E_REACTION_TARGET) {
                for (int c = 0; c < reaction_target_channels; ++c) {
                    const ReactionChannel ch = reaction_target_channel(s, c);
                    if (!ch.active()) continue;
                    const char* why = target_reaction_problem(s[21], trunc_int(s[22]), ch.zf);
                    if (why != nullptr) {
                        std::printf("<E> reaction target (element %d), channel %d (product Z=%d): %s\n", i,
                                    c + 1, ch.zf, why);
                        opt.b_error = 1;
                        break;
                    }
                }
            }
        }
        if (opt.b_error) {
            std::printf("error happened at siinit routine\n");
            return -15;
        }
    }

    if ((rc = korvel_stop_requested()) != 0) return rc;
    siinit();
    if (opt.b_error) {
        std::printf("error happened at siinit routine\n");
        return -15;
    }
    // (a stop signal also ends the replay of a long loop early)
    if ((rc = korvel_stop_requested()) != 0) return rc;
    warn_target_momentum_width();
    siwrite();
    if (opt.b_error) {
        std::printf("error happened at siwrite routine\n");
        return -16;
    }
    if (run.i_zf0 != 0) {
        int mode = 1;
        if (run.i_spalt != 0) {
            mode = 2;
            if (opt.EPAX_version == 3)
                std::printf(" cross sections from table, all others set to 1 mb \n");
            else
                std::printf(" WARNING: all individual cross sections set to 1mb. Please scale by yourself. \n");
        }
        if (tacross(run.d_ebeam, run.d_ab, run.i_zb, run.d_dt, run.d_at, run.i_zt, run.d_a_all.data(),
                    run.i_z_all.data(), run.i_fmax, mode) != 0) {
            std::printf("error happened at tacross routine\n");
            return -15;
        }
        if (run.i_primmode == 1) run.i_fmax = run.i_fstart;
    }

    // the listing so far reaches its file: a full disk is seen before the rays
    std::fflush(run.listing);
    if ((rc = korvel_stop_requested()) != 0) return rc;

    // ------------------------------------------------------------ tracking
    rc = track_fragments();
    if (rc != 0) {
        if (rc == korvel_stop_requested()) rays_at_stop = walk.l_rays_done;
        return rc;
    }

    // ------------------------------------------------------------ end
    int vanto_rc = vanto_close();
    if (run.i_tabewlen > 0) {
        FILE* tabout = create_end_of_run_file(".tab", "summary table");
        if (tabout != nullptr) {
            prntab(run.i_tabewlen, run.i_tabpllen, run.p_table.get(), run.i_umladmax, tabout);
            output_close(tabout);
        }
    }
    if (opt.b_print_collimator && run.i_collimator_max != 0) {
        run.i_collimator_num[0] = run.l_beam;
        FILE* coll = create_end_of_run_file(".coll", "collimator file");
        write_collimator_report(coll, run.listing);
        output_close(coll);
    }
    if (opt.b_check) std::printf("siexit------------\n");

    time_t l_times2 = std::time(nullptr);
    long l_cpu2 = cpu_seconds();
    const char* stars = "  *****************************************************************";
    std::fprintf(run.listing, "%s\n", stars);
    std::fprintf(run.listing, "        used cpu  time :%10ld  sec\n", l_cpu2 - l_cpu1);
    std::fprintf(run.listing, "        execution time :%10ld  sec\n", static_cast<long>(l_times2 - l_times1));
    std::fprintf(run.listing, "%s\n", stars);
    std::printf("%s\n", stars);
    std::printf("        used cpu  time :%10ld  sec\n", l_cpu2 - l_cpu1);
    std::printf("        execution time :%10ld  sec\n", static_cast<long>(l_times2 - l_times1));
    std::printf("%s\n", stars);
    std::fflush(run.listing);
    return vanto_rc;
}

}  // namespace

int simain(const std::string& filename_in)
{
    return close_run_files(run_deck(filename_in));
}
