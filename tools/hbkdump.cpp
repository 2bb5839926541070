// hbkdump: prints the contents of an HBOOK file: the keys of the top
// directory, then every histogram (title, binning, every channel with under-
// and overflow, entries, sums) and every ntuple (variables, every row or
// entry).
//
//   hbkdump FILE.hbk        full listing
//   hbkdump -s FILE.hbk     summary: objects, entries and sums only
//
// Exit status 0, or 1 when the file cannot be read (with a message).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "hbook/rzread.h"

namespace {

using namespace hbook::read;

// Reinterprets the 32-bit word's bits as a float, through memcpy rather than a cast. Raw content
// words and column-ntuple values are stored as words and printed through this.
float as_float(uint32_t w)
{
    float x;
    std::memcpy(&x, &w, 4);
    return x;
}

// The channel array runs from 0 to nx+1: index 0 is the underflow and nx+1 the overflow. The
// in-range sum adds channels 1..nx only. In summary mode only those two margins and that sum
// follow the header lines.
void dump_hist1(const Hist1& h, bool summary)
{
    std::printf("  title=%s\n", h.title.c_str());
    std::printf("  nx,xmin,xmax=%8d%17.8E%17.8E\n", h.nx, h.xmin, h.xmax);
    std::printf("  entries=%10d\n", h.entries);
    float sum = 0.0f;
    for (int i = 1; i <= h.nx; ++i) sum += h.chan[i];
    if (summary) {
        std::printf("  underflow,overflow=%17.8E%17.8E\n", h.chan[0], h.chan[h.nx + 1]);
        std::printf("  sum_in_range=%16.8E\n", sum);
        return;
    }
    std::printf("  header: bits=%08x ntot=%8u\n", h.bits, h.ntot);
    std::printf("  content: nbits=%4d noent=%10d\n", h.nbits, h.entries);
    std::printf("  content words 3-6 (F):");
    // Content words 3-6 are shown as floats from stat[0..3]; the two words after them are shown in
    // hex.
    for (int i = 0; i < 4; ++i) std::printf("%17.8E", as_float(h.stat[i]));
    std::printf("\n  content words 7-8 (hex):%08x %08x\n", h.stat[4], h.stat[5]);
    for (int i = 0; i <= h.nx + 1; ++i) std::printf("  bin %5d%17.8E\n", i, h.chan[i]);
    // mean and rms from the channel centres (single precision) with sums in
    // double precision
    const float dx = (h.xmax - h.xmin) / (float)h.nx;
    // Each channel is weighted at its centre, xmin + (i - 0.5) dx. For example, nx = 4, xmin = 0
    // and xmax = 2 give dx = 0.5, so channel 1 sits at 0.25 and channel 4 at 1.75.
    double s = 0, sx = 0, sxx = 0;
    for (int i = 1; i <= h.nx; ++i) {
        const double c = h.chan[i];
        const double x = h.xmin + ((float)i - 0.5f) * dx;
        s += c;
        sx += c * x;
        sxx += c * x * x;
    }
    float mean = 0, rms = 0;
    // When the in-range channels sum to zero, mean and rms stay 0 instead of being divided by
    // zero.
    if (s != 0) {
        mean = (float)(sx / s);
        // The rms comes from E[x^2] - E[x]^2. The fabs keeps the square root's argument
        // non-negative if rounding leaves that difference slightly below zero.
        rms = (float)std::sqrt(std::fabs(sxx / s - (sx / s) * (sx / s)));
    }
    // check is the double sum rounded to float, printed beside the float running sum so the two
    // can be compared.
    std::printf("  sum_in_range=%16.8E check=%16.8E\n", sum, (float)s);
    std::printf("  mean,rms,neff=%17.8E%17.8E%17.8E\n", mean, rms, (float)h.entries);
}

void dump_hist2(const Hist2& h, bool summary)
{
    std::printf("  title=%s\n", h.title.c_str());
    std::printf("  nx,xmin,xmax=%8d%17.8E%17.8E\n", h.nx, h.xmin, h.xmax);
    std::printf("  ny,ymin,ymax=%8d%17.8E%17.8E\n", h.ny, h.ymin, h.ymax);
    std::printf("  entries=%10d\n", h.entries);
    if (!summary) {
        std::printf("  header: bits=%08x ntot=%8u\n", h.bits, h.ntot);
        std::printf("  header words 10,11 (F):%17.8E%17.8E\n", as_float(h.w10), as_float(h.w11));
        std::printf("  content: nbits=%4d noent=%10d\n", h.nbits, h.entries);
    }
    float sum = 0.0f;
    // Rows go from iy = ny+1, the top overflow row, down to 0, with ix from 0 to nx+1 within each
    // row. Margin cells are listed but never added to the sum, and zero cells are never printed.
    for (int iy = h.ny + 1; iy >= 0; --iy)
        for (int ix = 0; ix <= h.nx + 1; ++ix) {
            const float c = h.at(ix, iy);
            if (ix >= 1 && ix <= h.nx && iy >= 1 && iy <= h.ny) sum += c;
            if (!summary && c != 0.0f) std::printf("  cell ix=%5d iy=%5d%17.8E\n", ix, iy, c);
        }
    if (!summary) std::printf("  (cells not listed are 0)\n");
    std::printf("  sum_in_range=%16.8E\n", sum);
}

void dump_rwn(const RowNtuple& n, bool summary)
{
    std::printf("  title=%s\n", n.title.c_str());
    std::printf("  nvar=%6d entries=%10lld\n", n.nvar, (long long)n.entries);
    for (int k = 0; k < n.nvar; ++k)
        std::printf("  var %3d tag=\"%s\" min,max=%17.8E%17.8E\n", k + 1, n.tags[k].c_str(), n.min[k], n.max[k]);
    if (summary) {
        double sum = 0;
        // The summary adds every stored value of every row in double precision.
        for (float v : n.rows) sum += v;
        std::printf("  sum of all values=%.17g\n", sum);
        return;
    }
    // rows is flat, row by row, with nvar values each, so value k of row r is at r*nvar + k.
    for (int64_t r = 0; r < n.entries; ++r) {
        std::printf("  row %9lld:", (long long)r + 1);
        for (int k = 0; k < n.nvar; ++k) {
            // A new line starts after every five values: nvar = 12 prints 5, 5 and 2 values.
            if (k > 0 && k % 5 == 0) std::printf("\n");
            std::printf("%17.8E", n.rows[r * n.nvar + k]);
        }
        std::printf("\n");
    }
}

void dump_cwn(const ColumnNtuple& n, bool summary)
{
    std::printf("  title=%s\n", n.title.c_str());
    std::printf("  nvar=%6d entries=%10lld nblocks=%4d\n", (int)n.vars.size(), (long long)n.entries, n.nblocks);
    for (size_t v = 0; v < n.vars.size(); ++v) {
        const ColumnVar& c = n.vars[v];
        std::printf("  var %3d name=\"%s\" block=\"%s\" type=%c %d nsub=%2d maxelem=%6d index=%s\n", (int)v + 1,
                    c.name.c_str(), c.block.c_str(), c.type, c.size, c.nsub, c.maxelem, c.index.empty() ? " " : c.index.c_str());
    }
    if (summary) {
        long long total = 0;
        // count holds each entry's index value, and total adds them over all entries.
        for (int c : n.count) total += c;
        double sum = 0;
        for (size_t v = 0; v < n.vars.size(); ++v)
            if (!n.vars[v].is_index)
                for (int64_t e = 0; e < n.entries; ++e) {
                    // values_in gives how many elements variable v has in entry e, and first gives
                    // where they start in values[v].
                    const int64_t m = n.values_in(v, e), p = n.first(v, e);
                    for (int64_t j = 0; j < m; ++j) sum += as_float(n.values[v][p + j]);
                }
        std::printf("  sum of the index=%lld\n  sum of all real values=%.17g\n", total, sum);
        return;
    }
    for (int64_t e = 0; e < n.entries; ++e) {
        std::printf("  entry %9lld ierr=%4d\n", (long long)e + 1, 0);
        for (size_t v = 0; v < n.vars.size(); ++v) {
            const ColumnVar& c = n.vars[v];
            if (c.is_index) {
                // An index variable is printed as one element holding count[e].
                std::printf("    %s[%4d]=%13d\n", c.name.c_str(), 1, n.count[e]);
                continue;
            }
            const int64_t m = n.values_in(v, e), p = n.first(v, e);
            std::printf("    %s[%4d]=", c.name.c_str(), (int)m);
            for (int64_t j = 0; j < m; ++j) {
                const uint32_t w = n.values[v][p + j];
                // The same stored word is read as a signed integer for type 'I' and as float bits
                // for every other type.
                if (c.type == 'I')
                    std::printf("%13d", (int32_t)w);
                else
                    std::printf("%17.8E", as_float(w));
            }
            std::printf("\n");
        }
    }
}

// Opens the file, lists every top-directory key, then reads and prints each dumpable key's first
// cycle by its object type. An unrecognised type prints only its OBJECT line. The first open or
// read failure prints its message to standard output and returns 1, so later objects are not
// listed.
int dump(const std::string& path, bool summary)
{
    File f;
    std::string error;
    if (!f.open(path, error)) {
        std::printf("hbkdump: %s\n", error.c_str());
        return 1;
    }
    // The record length is printed as a fixed 1024 and is not read from the file.
    std::printf("FILE record_length=%6d words\n", 1024);
    std::printf("KEYS%9d\n", (int)f.keys().size());
    for (size_t i = 0; i < f.keys().size(); ++i)
        std::printf(" key%6d id=%10d k2=%10d\n", (int)i + 1, f.keys()[i].k1, f.keys()[i].k2);
    for (const Key& k : f.keys()) {
        // Keys with a nonzero k2 or no cycles appear in the key list above but are not dumped.
        if (k.k2 != 0 || k.cycles.empty()) continue;
        Object o;
        if (!f.object(k.cycles.front(), o, error)) {
            std::printf("hbkdump: id %d: %s\n", k.k1, error.c_str());
            return 1;
        }
        const std::string type = object_type(o);
        std::printf("OBJECT id=%10d type=%s\n", k.k1, type.empty() ? "unknown" : type.c_str());
        bool ok = true;
        if (type == "1D") {
            Hist1 h;
            ok = read_hist1(f, o, h, error);
            if (ok) dump_hist1(h, summary);
        } else if (type == "2D") {
            Hist2 h;
            ok = read_hist2(f, o, h, error);
            if (ok) dump_hist2(h, summary);
        } else if (type == "RWN") {
            RowNtuple n;
            ok = read_rwn(f, o, n, error);
            if (ok) dump_rwn(n, summary);
        } else if (type == "CWN") {
            ColumnNtuple n;
            ok = read_cwn(f, o, n, error);
            if (ok) dump_cwn(n, summary);
        }
        if (!ok) {
            std::printf("hbkdump: id %d: %s\n", k.k1, error.c_str());
            return 1;
        }
    }
    std::printf("END\n");
    return 0;
}

}  // namespace

// -s is recognised only as the first argument, and exactly one path must follow it. Anything else
// prints the usage and exits with status 1.
int main(int argc, char** argv)
{
    bool summary = false;
    int i = 1;
    if (i < argc && std::strcmp(argv[i], "-s") == 0) {
        summary = true;
        ++i;
    }
    if (i + 1 != argc) {
        std::printf("usage: hbkdump [-s] FILE.hbk\n");
        return 1;
    }
    return dump(argv[i], summary);
}
