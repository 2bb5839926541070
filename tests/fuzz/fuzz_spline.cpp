// Stopping-power spline files: the text parser and the compressed-file
// reader (the same bytes read as a gzip file).
#include "fuzz/fuzz_support.h"
#include "matter/stopping_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    splines s;
    std::string why;
    dreva_text text;
    text.p = reinterpret_cast<const char*>(data);
    text.end = text.p + size;
    try {
        parse_dreva_spline(text, &s, &why);
        free_dreva_spline(&s);
        if (size >= 2 && data[0] == 0x1f && data[1] == 0x8b) {
            const std::string path = fuzz_file("spline", data, size, ".gz");
            get_dreva_spline_gzipped(path.c_str(), &s);
            free_dreva_spline(&s);
        }
    } catch (const korvel_stop&) {
    }
    free_dreva_spline(&s);
    return 0;
}
