// Matrix-file reader: the first byte chooses the order (1 .. 5), the rest is
// the file.
#include "fuzz/fuzz_support.h"
#include "optics/sirema.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const int order = 1 + data[0] % 5;
    const std::string path = fuzz_file("matrix", data + 1, size - 1);
    std::unique_ptr<s_matrix> slot;
    double length = 0.0;
    try {
        sirema(slot, path, length, "", order);
    } catch (const korvel_stop&) {
    }
    return 0;
}
