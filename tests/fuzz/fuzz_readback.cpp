// READ element: a text list-mode file as the input of format 5 (plain), or
// of format 6 when it starts as a gzip stream; set-up and some rays.
#include "fuzz/fuzz_support.h"
#include "run/readback.h"
#include "core/state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    run.d_ab = 0.0;
    run.i_zb = 0;
    run.d_ebeam = 0.0;
    opt = DeckOptions();
    const bool gz = size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
    opt.read_filename = fuzz_file("readback", data, size, gz ? ".gz" : "");
    opt.read_file_format = gz ? 6 : 5;
    opt.read_file_isave = 1;
    opt.read_file_fragment = size > 0 && (data[size - 1] & 1) ? -1 : 1;
    try {
        if (readback_prepare() == 0) {
            Ray ray{};
            for (long n = 1; n <= 8; ++n)
                if (readback_ray(ray, n) != readback_restored) break;
        }
    } catch (const korvel_stop&) {
    }
    readback_close();
    return 0;
}
