// Mass tables: the evaluation-table reader and the old mass-excess list.
#include <vector>

#include "fuzz/fuzz_support.h"
#include "reactions/mass.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz_file("mass", data, size);
    try {
        reset_mass_tables();
        read_audi_table(path);
        std::vector<s_elmnt> list;
        bldlist(path, list);
    } catch (const korvel_stop&) {
    }
    reset_mass_tables();
    return 0;
}
