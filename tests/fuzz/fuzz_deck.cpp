// Deck reader and the two set-up passes: any bytes as a deck, taken through
// the reader, the first pass, the fragment table and the second pass as the
// run driver takes them (no output file is opened).
#include <algorithm>
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "reactions/mass.h"
#include "run/fragments.h"
#include "run/reader.h"
#include "run/setup1.h"
#include "run/setup2.h"
#include "core/state.h"
#include "run/userfunc.h"

namespace {

// The reader's tables back to their start, without reallocating them (a
// fresh RunTables per input would spend most of the time in the allocator).
void reset_run_tables()
{
    static const bool allocated = (run.allocate(), true);
    (void)allocated;
    // the records in use end at the first end element (the reader leaves the
    // later ones untouched)
    for (size_t i = 0; i < run.i_data.size(); ++i) {
        const bool used = run.i_data[i] != E_END;
        run.i_data[i] = E_END;
        run.d_data[i].fill(0.0);
        if (i > 0 && !used) break;
    }
    for (auto& s : run.c_mem) s.clear();
    for (auto& s : run.erwa_name) s.clear();
    std::fill(run.d_a_all.begin(), run.d_a_all.end(), 0.0);
    std::fill(run.d_e1_all.begin(), run.d_e1_all.end(), 0.0);
    std::fill(run.d_e2_all.begin(), run.d_e2_all.end(), 0.0);
    std::fill(run.i_z_all.begin(), run.i_z_all.end(), 0);
    run.i_fraglist = 0;
    run.i_tabewlen = 0;
    run.p_table.reset();
    run.c_header.clear();
    run.c_mafile.clear();
    // what the passes hand back
    run.l_beam = 10000000;
    run.d_ab = run.d_af0 = run.d_ebeam = run.d_dt = run.d_at = 0.0;
    run.i_zb = run.i_zf0 = run.i_turnm = run.i_spalt = run.i_primturn = run.i_primcharge = 0;
    run.i_tabpllen = run.i_umladmax = run.i_ewmax = run.i_fmax = run.i_primmode = run.i_zt = 0;
    run.i_chargemax = 1;
    run.i_fstart = 1;
    run.i_collimator_max = 0;
    opt = DeckOptions();
}

// The data directories as the run driver finds them, the default mass table
// read once (a deck's SET commands change a copy), and a listing that goes
// nowhere. Materials stay loaded from one input to the next.
const MassTables& start_masses()
{
    static const MassTables masses = [] {
        auto dir = [](const char* variable, const char* sub) {
            if (const char* v = std::getenv(variable)) return std::string(v) + "/";
            if (const char* d = std::getenv("KORVEL_DIR")) return std::string(d) + "/" + sub + "/";
            return std::string(KORVEL_INSTALL_DIR) + "/" + sub + "/";
        };
        run.KORVEL_DATA = dir("KORVEL_DATA", "data");
        run.KORVEL_SPLINES = dir("KORVEL_SPLINES", "splines");
        run.KORVEL_SPLINES_GZ = dir("KORVEL_SPLINES_GZ", "splines_gz");
        run.listing = std::fopen("/dev/null", "w");
        try {
            load_default_mass_table(run.KORVEL_DATA);
        } catch (const korvel_stop&) {
        }
        return mass_tables;
    }();
    return masses;
}

// The set-up after the reader, in the run driver's order.
void set_up()
{
    opt.hbook_histogram_num = 0;
    opt.ntuple_num = 0;
    siinit1();
    if (opt.b_error) return;
    run.i_ewumlad.assign(run.i_ewmax + 1, 0);
    run.d_sleng.assign(run.i_ewmax + 1, 0.0);
    int error = 0;
    siturn(run.d_af0, run.i_zf0, run.i_turnm, run.d_ab, run.i_zb, run.d_a_all, run.i_z_all, run.d_e1_all,
           run.d_e2_all, run.i_fmax, run.i_primturn, run.i_fraglist, run.i_spalt, error);
    if (error != 0) return;
    run.i_fstart = (run.i_zf0 == 0 || run.i_primturn == 1) ? 0 : 1;
    if (run.i_fmax - run.i_fstart < 0) return;
    siinit();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const MassTables& masses = start_masses();
    reset_run_tables();
    mass_tables = masses;
    const std::string path = fuzz_file("deck", data, size);
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return 0;
    try {
        siread(f);
        if (!opt.b_error) set_up();
    } catch (const korvel_stop&) {
    }
    std::fclose(f);
    user_functions.reset();
    return 0;
}
