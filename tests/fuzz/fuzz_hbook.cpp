// HBOOK reader of hbkdump: a file's bytes, every object and its contents.
#include "fuzz/fuzz_support.h"
#include "hbook/rzread.h"

using namespace hbook::read;

// Any bytes are loaded as a file. The first cycle of each key is read, and the four known object
// types go through their readers. Every error is only a reason to go on; the result is always 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    File f;
    std::string error;
    if (!f.load(std::string(reinterpret_cast<const char*>(data), size), error)) return 0;
    for (const Key& k : f.keys()) {
        // `cycles.front()` needs at least one cycle.
        if (k.cycles.empty()) continue;
        Object o;
        if (!f.object(k.cycles.front(), o, error)) continue;
        const std::string type = object_type(o);
        if (type == "1D") {
            Hist1 h;
            read_hist1(f, o, h, error);
        } else if (type == "2D") {
            Hist2 h;
            read_hist2(f, o, h, error);
        } else if (type == "RWN") {
            RowNtuple n;
            read_rwn(f, o, n, error);
        } else if (type == "CWN") {
            ColumnNtuple n;
            read_cwn(f, o, n, error);
        }
    }
    return 0;
}
