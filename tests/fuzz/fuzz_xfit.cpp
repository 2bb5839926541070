// Charge-exchange fit files: the file of the pair 92 on 6 read from a
// directory of its own, then every fit evaluated.
#include <sys/stat.h>

#include "charge/exchange.h"
#include "fuzz/fuzz_support.h"
#include "core/state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string dir = [] {
        const char* t = std::getenv("TMPDIR");
        std::string d = std::string(t && *t ? t : "/tmp") + "/korvel_fuzz_xfit_" + std::to_string(getpid());
        mkdir(d.c_str(), 0700);
        return d + "/";
    }();
    FILE* f = std::fopen((dir + xfit_file_name(92, 6)).c_str(), "wb");
    if (f == nullptr) return 0;
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
    run.KORVEL_DATA = dir;
    try {
        read_table_cross(92, 6, 238, 238.0, 1.0);
        double sigma[4];
        for (int i = 0; i < qsig_electrons; ++i)
            for (double e : {0.0, 50.0, 500.0, 5000.0}) table_cross(92, i, 6, sigma, e);
    } catch (const korvel_stop&) {
    }
    return 0;
}
