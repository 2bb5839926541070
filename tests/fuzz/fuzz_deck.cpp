// Deck reader: any bytes as a deck.
#include <algorithm>

#include "fuzz/fuzz_support.h"
#include "run/reader.h"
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
    opt = DeckOptions();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    reset_run_tables();
    const std::string path = fuzz_file("deck", data, size);
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return 0;
    try {
        siread(f);
    } catch (const korvel_stop&) {
    }
    std::fclose(f);
    user_functions.reset();
    return 0;
}
