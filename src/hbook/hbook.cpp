// Histograms and ntuples of the working memory and their writing to the RZ
// file. Every object keeps the banks HBOOK keeps for it, with the same sizes,
// links and booking order; the channel contents are kept in plain arrays and
// copied into the banks when an object is written.
#include "hbook/hbook.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "hbook/rz.h"

namespace hbook {

namespace {

using rz::Bank;
using rz::fbits;
using rz::Planned;

constexpr int cwn_buffer = 1009;     // data words of a column buffer: carry + 1008 values
constexpr int cwn_nvar = 16;         // index, 13 arrays, 2 scalars
constexpr int cwn_arrays = 13;
// Bookings whose word count exceeds this are refused by hbook1, hbook2 and hbookn before anything
// is built.
constexpr int64_t max_object_words = (1 << 20) - 1;   // 20-bit length of a cycle

// Counts the 4-character words of the title with trailing blanks dropped, rounding up. "ABCDE  "
// has 5 significant characters and needs 2 words; an all-blank title needs 0.
int title_words(const std::string& title)
{
    size_t n = title.find_last_not_of(' ');
    n = n == std::string::npos ? 0 : n + 1;
    return (int)((n + 3) / 4);
}

std::string rstrip(const std::string& s)
{
    size_t n = s.find_last_not_of(' ');
    return n == std::string::npos ? std::string() : s.substr(0, n + 1);
}

struct State;

// ------------------------------------------------------------------ objects

struct Object {
    // State owns every booked object in booking order. head() is the bank that chain links into
    // the list of booked objects, and write and close_plan must agree on the cycles they produce,
    // because bookings and fills are checked against close_plan.
    explicit Object(int id_) : id(id_) {}
    virtual ~Object() = default;
    virtual Bank& head() = 0;
    // Writes the object as hrout does; false when the file refused it.
    virtual bool write(State& s) = 0;
    // The writes hrout will make for this object, in order.
    virtual void close_plan(std::vector<Planned>& plan) const = 0;
    int id;
};

// h is the header bank and c the contents bank. chan holds the channel sums, with underflow at 0
// and overflow at nx+1. Only write copies chan into c.
struct Hist1 : Object {
    Bank h, c;
    int nx;
    float xmin, xmax;
    std::vector<float> chan;
    Hist1(int id_, const std::string& title, int nx_, float xmin_, float xmax_) : Object(id_), nx(nx_), xmin(xmin_), xmax(xmax_)
    {
        const int nwt = title_words(title);
        std::vector<uint32_t> d = {1u, (uint32_t)((nx + 10) + (nwt + 9) + 23), (uint32_t)nx, fbits(xmin), fbits(xmax),
                                   fbits((float)nx / (xmax - xmin)), 0, 0, 0};
        auto t = rz::text_words(rstrip(title), nwt);
        d.insert(d.end(), t.begin(), t.end());
        h = Bank("HID1", id_, 0x2d15, 1, 1, std::move(d), {0x00600801});
        // Eight leading words precede the nx+2 channels, which write fills from chan starting at
        // word 8.
        std::vector<uint32_t> cd(2 + 6 + (size_t)nx + 2, 0);
        cd[0] = 32;
        c = Bank("HCO1", 1, 0x31a3, 2, 2, std::move(cd), {0x00400802});
        chan.assign((size_t)nx + 2, 0.0f);
    }
    // The bookings pass this count minus 5 to enter, and compare the full count with
    // max_object_words and the memory capacity.
    static int64_t words(int nx, const std::string& title) { return (int64_t)nx + title_words(title) + 49; }
    Bank& head() override { return h; }
    void fill(float x, float w)
    {
        // The entry count in c rises for every fill, including underflow and overflow.
        c.data[1] += 1;
        int i;
        // With nx=10, xmin=0, xmax=5 and x=2.3: u = 2.3*10/5 + 1 = 5.6, which gives channel 5. A
        // NaN fails both comparisons and lands in overflow.
        if (x < xmin)
            i = 0;
        else if (!(x < xmax))
            i = nx + 1;
        else {
            const float u = ((x - xmin) * (float)nx) / (xmax - xmin) + 1.0f;
            // Float rounding can push u to nx+1 for x just below xmax. Such values go to overflow
            // rather than past the array.
            i = u < (float)(nx + 1) ? (int)u : nx + 1;
        }
        chan[i] += w;
    }
    bool write(State& s) override;
    void close_plan(std::vector<Planned>& plan) const override
    {
        plan.push_back({(uint32_t)id, 0, (int64_t)(3 + 2 + h.size() + c.size())});
    }
};

struct Hist2 : Object {
    Bank h, c;
    int nx, ny;
    float xmin, xmax, ymin, ymax;
    std::vector<float> chan;
    Hist2(int id_, const std::string& title, int nx_, float xmin_, float xmax_, int ny_, float ymin_, float ymax_)
        : Object(id_), nx(nx_), ny(ny_), xmin(xmin_), xmax(xmax_), ymin(ymin_), ymax(ymax_)
    {
        const int nwt = title_words(title);
        // The cell count includes underflow and overflow on both axes: nx=3 and ny=2 give 5*4 = 20
        // cells.
        const int64_t ncell = (int64_t)(nx + 2) * (ny + 2);
        std::vector<uint32_t> d = {2u, (uint32_t)(ncell + 2 + (nwt + 11) + 29), (uint32_t)nx, fbits(xmin), fbits(xmax),
                                   fbits((float)nx / (xmax - xmin)), (uint32_t)ny, fbits(ymin), fbits(ymax),
                                   fbits((float)ny / (ymax - ymin)), 0};
        auto t = rz::text_words(rstrip(title), nwt);
        d.insert(d.end(), t.begin(), t.end());
        h = Bank("HID2", id_, 0x2d1d, 7, 7, std::move(d), {0x400c0401, 0x0008005a});
        std::vector<uint32_t> cd(2 + (size_t)ncell, 0);
        cd[0] = 32;
        c = Bank("HCO2", 1, 0x0123, 2, 2, std::move(cd));
        chan.assign((size_t)ncell, 0.0f);
    }
    static int64_t words(int nx, int ny, const std::string& title)
    {
        return (int64_t)(nx + 2) * (ny + 2) + title_words(title) + 49;
    }
    Bank& head() override { return h; }
    static int channel(float v, float lo, float hi, int n)
    {
        if (v < lo) return 0;
        if (!(v < hi)) return n + 1;
        const float u = ((v - lo) * (float)n) / (hi - lo) + 1.0f;
        return u < (float)(n + 1) ? (int)u : n + 1;
    }
    void fill(float x, float y, float w)
    {
        c.data[1] += 1;
        const int i = channel(x, xmin, xmax, nx);
        const int j = channel(y, ymin, ymax, ny);
        // Rows are stored from the top y channel down: j = ny+1 goes to row 0 and j = 0 to row
        // ny+1, each row nx+2 cells wide. With nx=3, ny=2, i=1 and j=1 the cell is (2-1+1)*5 + 1 =
        // 11.
        chan[(size_t)(ny - j + 1) * (nx + 2) + i] += w;
    }
    bool write(State& s) override;
    void close_plan(std::vector<Planned>& plan) const override
    {
        plan.push_back({(uint32_t)id, 0, (int64_t)(3 + 2 + h.size() + c.size())});
    }
};

// A row-wise ntuple. Each fill adds one to h.data[2]; h.data[5] counts the buffers already
// written; h.data[6] is the 1-based next free word of c. lim keeps the smallest and largest value
// per variable, in pairs.
struct Rwn : Object {
    Bank h, c, lim;
    int nvar, nwp;
    Rwn(int id_, const std::string& title, const std::string& rzdir, int nwbuf, const std::vector<std::string>& tags)
        : Object(id_)
    {
        nvar = (int)tags.size();
        const int nwt = title_words(title);
        // The buffer holds at least 10 rows and a whole number of rows. nwbuf=100 with nvar=7
        // gives max(100, 70) = 100, cut to 98, which is 14 rows.
        nwp = std::max(nwbuf, 10 * nvar);
        nwp -= nwp % nvar;
        // The directory is cut to 80 characters and stored in 20 words, and each tag below is cut
        // to 8 characters in 2 words.
        const std::string dir = rzdir.substr(0, 80);
        std::vector<uint32_t> d = {8u, (uint32_t)nvar, 0, (uint32_t)nwp, (uint32_t)id_, 0, 1, (uint32_t)nwt,
                                   (uint32_t)(32 + 2 * nvar), 32, (uint32_t)dir.size()};
        auto dw = rz::text_words(dir, 20);
        d.insert(d.end(), dw.begin(), dw.end());
        for (const std::string& t : tags) {
            auto tw = rz::text_words(t.substr(0, 8), 2);
            d.insert(d.end(), tw.begin(), tw.end());
        }
        auto t = rz::text_words(rstrip(title), nwt);
        d.insert(d.end(), t.begin(), t.end());
        h = Bank("HIDN", id_, 0x05a5, 3, 2, std::move(d));
        c = Bank("HCON", 1, 0x0003, 0, 0, std::vector<uint32_t>((size_t)nwp, 0));
        std::vector<uint32_t> l;
        // The limits start at +1e31 and -1e31, so the first row's value replaces both unless a
        // value lies beyond them.
        for (int k = 0; k < nvar; ++k) {
            l.push_back(fbits(1e31f));
            l.push_back(fbits(-1e31f));
        }
        lim = Bank("HLIM", 2, 0x0003, 0, 0, std::move(l));
    }
    static int64_t words(int nvar, int nwbuf, const std::string& title)
    {
        int64_t nwp = std::max<int64_t>(nwbuf, 10 * (int64_t)nvar);
        // nvar is at least 1 here, because hbookn checks it before calling, so the modulo is
        // defined.
        nwp -= nwp % nvar;
        return 5 + (10 + 2 * (int64_t)nvar) + (10 + nwp) + (10 + 3 + 31 + 2 * (int64_t)nvar + title_words(title));
    }
    Bank& head() override { return h; }
    // With nwp=98 and nvar=7, a next free word of 92 ends the row at 98, which fits. At 99 the row
    // would end at 105, so the buffer must be written first.
    bool needs_flush() const { return (int64_t)h.data[6] + nvar - 1 > nwp; }
    // The writes of a buffer flush made now.
    void flush_plan(std::vector<Planned>& plan) const
    {
        // The buffer's cycle number is h.data[5]+1. The header is added as cycle 0 only on the
        // first flush.
        plan.push_back({(uint32_t)id, h.data[5] + 1, 3 + 2 + c.size()});
        if (h.data[5] == 0) plan.push_back({(uint32_t)id, 0, 3 + h.size()});
    }
    bool fill(State& s, const float* row);
    bool write(State& s) override;
    void close_plan(std::vector<Planned>& plan) const override
    {
        plan.push_back({(uint32_t)id, 0, 3 + 2 + h.size() + c.size() + lim.size()});
    }
};

// One item of a block format: the name, an optional [lo,hi] range, an optional (dim) and a type
// letter, which defaults to 'R'.
struct CwnVar {
    std::string name;
    bool has_range = false;
    int lo = 0, hi = 0;
    std::string dim;
    char type = 'R';
};

// A column-wise ntuple of one fixed shape: an integer index, 13 real arrays dimensioned by it, and
// 2 real scalars. hbnt books it, hbname describes it and sets record, and the first accepted fill
// creates the buffers through start. desc[k] is column k's 12-word descriptor: word 4 is its
// current buffer number and word 6 the next free word in that buffer.
struct Cwn : Object {
    Bank hidt, hblk, hcha, hint, hrea, hnam, hbuf;
    std::vector<Bank> bufs;
    bool described = false;    // hbname done
    bool started = false;      // first entry made: buffers exist
    std::array<std::array<uint32_t, 12>, cwn_nvar> desc{};
    std::vector<int> offset;   // word offset of each variable in the record
    int lo = 0, hi = 0;
    const unsigned char* record = nullptr;
    bool warned_range = false;
    long refused = 0;
    Cwn(int id_, const std::string& title, const std::string& rzdir) : Object(id_)
    {
        const int nwt = title_words(title);
        const std::string dir = rzdir.substr(0, 80);
        std::vector<uint32_t> d = {8u, (uint32_t)cwn_nvar, 0, (uint32_t)cwn_buffer, 0, 0, 1, (uint32_t)nwt, 34, 1, 2,
                                   (uint32_t)id_, (uint32_t)dir.size()};
        auto dw = rz::text_words(dir, 20);
        d.insert(d.end(), dw.begin(), dw.end());
        auto t = rz::text_words(rstrip(title), nwt);
        d.insert(d.end(), t.begin(), t.end());
        hidt = Bank("HIDT", id_, 0x06a5, 12, 6, std::move(d));
        hblk = Bank("HBLK", 1, 0x03a5, 6, 4, {0, (uint32_t)cwn_nvar, 0, 12 * cwn_nvar + 1, 0, 0, 0, 0, 0});
        // Each accepted fill sets bit 0x1 and write clears it. Bit 0x2 stays set until fill first
        // writes the header ahead of an overflowing buffer.
        hblk.status = 0x3;
        hcha = Bank("HCHA", 2, 0x0005, 0, 0, std::vector<uint32_t>(128, 0));
        hint = Bank("HINT", 3, 0x0002, 0, 0, std::vector<uint32_t>(128, 0));
        hrea = Bank("HREA", 4, 0x0003, 0, 0, std::vector<uint32_t>(128, 0));
        // hnam starts at 128 words. hbname grows it by 12 words per column for the descriptors,
        // and start books it again with links to the buffers.
        hnam = Bank("HNAM", 1, 0x0002, 1, 0, std::vector<uint32_t>(128, 0));
    }
    int64_t booking_words() const
    {
        return hidt.size() + hblk.size() + hcha.size() + hint.size() + hrea.size() + hnam.size();
    }
    static int64_t start_words() { return 28 + cwn_nvar * (cwn_buffer + 10) + 109 + 75 + 347; }
    Bank& head() override { return hidt; }
    void sync()
    {
        // Copies the descriptors into hnam, so that each header written carries the current buffer
        // numbers and fill positions.
        for (int k = 0; k < cwn_nvar; ++k)
            for (int j = 0; j < 12; ++j) hnam.data[12 * k + j] = desc[k][j];
    }
    void header(std::vector<uint32_t>& out, int64_t shift)
    {
        sync();
        rz::serialize(out, hidt, {&hidt, &hblk, &hcha, &hint, &hrea, &hnam}, shift);
    }
    // Words of the header object; with_buffers: as it is once the column
    // buffers exist (HNAM moved, with a link per column).
    int64_t header_words(bool with_buffers) const
    {
        // The size is computed from the layout rather than taken from hnam.size(), so that fill
        // can predict the header after start before start has added the links.
        const int64_t hnam_words = with_buffers ? 1 + (cwn_nvar + 1) + 9 + (int64_t)hnam.data.size() : hnam.size();
        const int64_t banks = hidt.size() + hblk.size() + hcha.size() + hint.size() + hrea.size() + hnam_words;
        return 3 + (with_buffers ? 4 : 2) + banks;
    }
    // Array columns take n values per entry, where n is the entry's index. The index and the two
    // scalars take one value each.
    int values_of(int k, int n) const { return (k >= 1 && k <= cwn_arrays) ? n : 1; }
    // The writes hrout makes when the columns are in buffers nbuf[k].
    void close_plan_with(std::vector<Planned>& plan, const std::array<uint32_t, cwn_nvar>& nbuf,
                         bool with_buffers) const
    {
        // A buffer's second key is its buffer number times 10000 plus the column number. Column 3
        // (k=2) in buffer 4 gives 40003.
        if (with_buffers)
            for (int k = 0; k < cwn_nvar; ++k)
                plan.push_back({(uint32_t)id, nbuf[k] * 10000 + k + 1, 3 + 2 + 10 + cwn_buffer});
        plan.push_back({(uint32_t)id, 0, header_words(with_buffers)});
    }
    void close_plan(std::vector<Planned>& plan) const override
    {
        std::array<uint32_t, cwn_nvar> nbuf{};
        for (int k = 0; k < cwn_nvar; ++k) nbuf[k] = desc[k][4];
        // Before start there are no buffers, so only the smaller header is planned.
        close_plan_with(plan, nbuf, started);
    }
    void start(State& s);
    bool fill(State& s);
    bool write(State& s) override;
};

// ------------------------------------------------------------------ state

struct State {
    int64_t nwords = 10000000;
    int64_t booked = 0;
    rz::Division div;
    std::vector<std::unique_ptr<Object>> objs;
    std::unordered_map<int, Object*> by_id;
    rz::Writer file;
    bool open = false;
    std::string top;
    rz::Limits limits;
    bool full = false;          // a limit was reached: ntuple rows are left out
    long dropped = 0;           // ntuple rows left out
    long written = 0;           // ntuple rows taken
    long fills = 0;             // fills of booked histograms
    bool reported_failure = false;
    bool incomplete = false;    // an object could not be written at hrout
    std::vector<uint32_t> scratch;
    std::unordered_map<int, bool> warned_unknown;

    int64_t capacity() const { return nwords - 250000; }
    Object* find(int id)
    {
        auto it = by_id.find(id);
        return it == by_id.end() ? nullptr : it->second;
    }
    void check_failure()
    {
        if (file.write_failed() && !reported_failure) {
            reported_failure = true;
            std::printf("HBOOK: error writing file %s: %s\n", file.path().c_str(), file.failure().c_str());
        }
    }
    // Writes one object to the file; false when it was not written.
    template <class Encode>
    bool put(uint32_t k1, uint32_t k2, uint32_t flags, Encode encode)
    {
        if (!open) return false;
        const int64_t shift = file.begin_object();
        if (shift < 0) return false;
        encode(scratch, shift);
        const bool ok = file.put_object(k1, k2, scratch, flags);
        check_failure();
        return ok;
    }
    // Everything hrout will write, after `extra` (the writes about to be made).
    bool close_fits(std::vector<Planned> plan, const Object* replaced = nullptr,
                    const std::vector<Planned>* replacement = nullptr) const
    {
        for (auto& o : objs) {
            if (o.get() == replaced)
                plan.insert(plan.end(), replacement->begin(), replacement->end());
            else
                o->close_plan(plan);
        }
        return file.fits(plan);
    }
    void reach_limit(const char* what)
    {
        // The message is printed once. After that, full makes hfn and hfnt count every row as
        // dropped without filling.
        if (!full)
            std::printf("HBOOK: file %s reaches the %s of the HBOOK format; from here on no ntuple rows "
                        "or entries are written to it\n",
                        file.path().c_str(), what);
        full = true;
    }
    void unknown(int id, const char* routine)
    {
        // Each unknown id is reported once, until hlimit clears the record.
        if (warned_unknown[id]) return;
        warned_unknown[id] = true;
        std::printf("HBOOK: %s: unknown id %d\n", routine, id);
    }
    // Books an object of `words` division words; false (with a message)
    // when the memory or the file cannot hold it.
    bool admit(Object* o, int64_t words, const char* routine);
};

State& state()
{
    // A function-local static: one State for the process, built on first use.
    static State s;
    return s;
}

bool State::admit(Object* o, int64_t words, const char* routine)
{
    // Memory is checked first. Only with a file open must the closing writes of every booked
    // object, plus the new one, also fit the file.
    if (booked + words > capacity()) {
        std::printf("HBOOK: %s: not enough memory to book id %d\n", routine, o->id);
        return false;
    }
    if (open) {
        std::vector<Planned> plan;
        for (auto& x : objs) x->close_plan(plan);
        o->close_plan(plan);
        if (!file.fits(plan)) {
            std::printf("HBOOK: %s: id %d would not fit in file %s\n", routine, o->id, file.path().c_str());
            return false;
        }
    }
    return true;
}

// Links the new object's header into the chain of booked objects.
void chain(State& s, Object* o)
{
    // Headers are chained in booking order, and the banks must already have addresses, which is
    // why enter calls chain after place. The first object's origin is a fixed address. A later
    // object's origin is the previous header's address, and that header's next takes the new
    // address.
    Bank& h = o->head();
    h.up = rz::addr_lcdir;
    if (s.objs.empty()) {
        h.orig = rz::addr_first_origin;
    } else {
        Bank& prev = s.objs.back()->head();
        prev.next = h.l;
        h.orig = prev.l;
    }
    h.next = 0;
}

// The record buffer's first content: the old image of the top of HBOOK's
// division (id table and memory directory banks) as the booked objects left it.
std::vector<uint32_t> remnant_buffer(State& s)
{
    std::vector<uint32_t> buf(rz::lrec, 0);
    std::vector<Object*> order;
    for (auto& o : s.objs) order.push_back(o.get());
    // Ids are unique, so this orders the objects strictly by id.
    std::stable_sort(order.begin(), order.end(), [](Object* a, Object* b) { return a->id < b->id; });
    auto reversed = [](const char* t) {
        char r[4] = {t[3], t[2], t[1], t[0]};
        return rz::text_word(r);
    };
    // Header addresses in id order run down from word 442: the lowest id at 442, the next at 441,
    // and at most 443 of them.
    for (size_t i = 1; i <= order.size() && i <= 443; ++i) buf[444 - i - 1] = (uint32_t)order[i - 1]->head().l;
    const uint32_t mid[9] = {0, (uint32_t)rz::addr_lcdir, (uint32_t)(rz::addr_lcdir - 3), 3, reversed("HTAB"), 500, 0, 500, 0};
    for (int i = 0; i < 9; ++i) buf[443 + i] = mid[i];
    // The ids themselves run up from word 452, at most 500 of them.
    for (size_t i = 0; i < order.size() && i < 500; ++i) buf[452 + i] = (uint32_t)order[i]->id;
    std::array<uint32_t, 51> links{};
    if (!s.objs.empty()) {
        links[2] = (uint32_t)s.objs.front()->head().l;
        links[9] = (uint32_t)s.objs.back()->head().l;
    }
    links[3] = (uint32_t)rz::addr_ltab;
    buf[952] = (0x0252u << 16) | 62;
    // links[k] goes to word 1003-k, so links 1 to 50 fill words 1002 down to 953. links[2] and
    // links[9] hold the first and last booked headers.
    for (int k = 1; k <= 50; ++k) buf[1004 - k - 1] = links[k];
    const uint32_t tail[19] = {0, 0, (uint32_t)rz::addr_master_link, 1, reversed("HDIR"), 50, 8, 10, 0,
                               reversed("PAWC"), 0x20202020, 0x20202020, 0x20202020, 0,
                               (uint32_t)s.objs.size(), 0, 0, 0, 0};
    // The tail fills words 1003 to 1021, and its fifteenth word is the number of booked objects.
    // The buffer must therefore have at least 1022 words, which hropen secures by requiring
    // rz::lrec.
    for (int i = 0; i < 19; ++i) buf[1003 + i] = tail[i];
    return buf;
}

// ------------------------------------------------------------------ writing

bool Hist1::write(State& s)
{
    // The channels reach c only here, so c is out of date between writes.
    for (size_t k = 0; k < chan.size(); ++k) c.data[8 + k] = fbits(chan[k]);
    return s.put((uint32_t)id, 0, 0, [this](std::vector<uint32_t>& out, int64_t sh) { rz::serialize(out, h, {&h, &c}, sh); });
}

bool Hist2::write(State& s)
{
    for (size_t k = 0; k < chan.size(); ++k) c.data[2 + k] = fbits(chan[k]);
    return s.put((uint32_t)id, 0, 0, [this](std::vector<uint32_t>& out, int64_t sh) { rz::serialize(out, h, {&h, &c}, sh); });
}

bool Rwn::fill(State& s, const float* row)
{
    auto& d = h.data;
    // A full buffer is written before the row. With a file open, that write and every later
    // closing write must fit first; otherwise the limit is reported and the row is refused, and
    // hfn counts it as dropped.
    if (needs_flush()) {
        if (s.open) {
            std::vector<Planned> plan;
            flush_plan(plan);
            if (!s.close_fits(plan)) {
                s.reach_limit("record or directory limit");
                return false;
            }
        }
        d[5] += 1;
        s.put((uint32_t)id, d[5], 0x08, [this](std::vector<uint32_t>& out, int64_t sh) { rz::serialize(out, c, {&c}, sh); });
        // On the first flush only, the header is also written as cycle 0.
        if (d[5] == 1)
            s.put((uint32_t)id, 0, 0, [this](std::vector<uint32_t>& out, int64_t sh) { rz::serialize(out, h, {}, sh, true); });
        d[6] = 1;   // the old rows stay behind the new ones
    }
    // Values are stored at 1-based word pos onward. A NaN fails both comparisons, so it is stored
    // but never changes lim.
    const uint32_t pos = d[6];
    d[2] += 1;
    for (int k = 0; k < nvar; ++k) {
        const float v = row[k];
        if (v < rz::bitsf(lim.data[2 * k])) lim.data[2 * k] = fbits(v);
        if (v > rz::bitsf(lim.data[2 * k + 1])) lim.data[2 * k + 1] = fbits(v);
        c.data[pos - 1 + k] = fbits(v);
    }
    d[6] = pos + nvar;
    return true;
}

bool Rwn::write(State& s)
{
    return s.put((uint32_t)id, 0, 0,
                 [this](std::vector<uint32_t>& out, int64_t sh) { rz::serialize(out, h, {&h, &c, &lim}, sh); });
}

void Cwn::start(State& s)
{
    // Booking order matters. The buffers come first, so their addresses exist when hnam is booked
    // again with cwn_nvar+1 links, the first cwn_nvar pointing at the buffers. hblk's link then
    // follows hnam to its new place. Each buffer's origin steps down one word from hbuf.
    hbuf = Bank("HBUF", id, 0, 16, 16, {0, 0});
    s.div.book(hbuf);
    bufs.clear();
    for (int k = 0; k < cwn_nvar; ++k) {
        bufs.emplace_back("HCON", k + 1, 0x0001, 0, 0, std::vector<uint32_t>(cwn_buffer, 0));
        Bank& b = bufs.back();
        s.div.book(b);
        b.up = hbuf.l;
        b.orig = hbuf.l - (k + 1);
    }
    // The two work banks only take their place in the division; they are not kept.
    Bank work1("HTMP", id, 0, 2, 1, std::vector<uint32_t>(97, 0));
    Bank work2("HTMP", id, 0, 16, 0, std::vector<uint32_t>(49, 0));
    s.div.book(work1);
    s.div.book(work2);
    hnam.nl = cwn_nvar + 1;
    hnam.links.assign(cwn_nvar + 1, 0);
    for (int k = 0; k < cwn_nvar; ++k) hnam.links[k] = bufs[k].l;
    s.div.book(hnam);
    hblk.links[0] = hnam.l;
    s.booked += start_words();
    started = true;
}

bool Cwn::fill(State& s)
{
    int32_t n;
    // The first four bytes of the user's record are the index n, in the machine's byte order.
    std::memcpy(&n, record, 4);
    // An entry with its index out of range is refused and counted in refused, with a single
    // warning. hfnt does not count it as dropped.
    if (n < lo || n > hi) {
        if (!warned_range)
            std::printf("HBOOK: hfnt: ntuple %d: index %d outside %d to %d, entry not written\n", id, n, lo, hi);
        warned_range = true;
        ++refused;
        return false;
    }
    // The first accepted entry needs memory for the buffers; without it full is set and every
    // later row is dropped. With a file open, the header as it will be with buffers must also fit.
    if (!started) {
        if (s.booked + start_words() > s.capacity()) {
            std::printf("HBOOK: hfnt: not enough memory for the buffers of ntuple %d\n", id);
            s.full = true;
            return false;
        }
        if (s.open) {
            // the buffers change what hrout writes
            std::vector<Planned> mine;
            std::array<uint32_t, cwn_nvar> nbuf{};
            for (int k = 0; k < cwn_nvar; ++k) nbuf[k] = desc[k][4];
            close_plan_with(mine, nbuf, true);
            if (!s.close_fits({}, this, &mine)) {
                s.reach_limit("record or directory limit");
                return false;
            }
        }
        start(s);
    }
    // Which columns overflow with this entry: their buffers are written first.
    std::array<uint32_t, cwn_nvar> after{};
    std::vector<Planned> plan;
    bool header_first = (hblk.status & 0x2) != 0;
    for (int k = 0; k < cwn_nvar; ++k) {
        after[k] = desc[k][4];
        if ((int64_t)desc[k][6] + values_of(k, n) - 1 > cwn_buffer) {
            if (header_first) {
                plan.push_back({(uint32_t)id, 0, header_words(true)});
                header_first = false;
            }
            plan.push_back({(uint32_t)id, desc[k][4] * 10000 + k + 1, 3 + 2 + bufs[k].size()});
            after[k] += 1;
        }
    }
    if (!plan.empty() && s.open) {
        std::vector<Planned> mine;
        close_plan_with(mine, after, true);
        if (!s.close_fits(plan, this, &mine)) {
            s.reach_limit("record or directory limit");
            return false;
        }
    }

    hblk.data[2] += 1;
    for (int k = 0; k < cwn_nvar; ++k) {
        auto& d = desc[k];
        Bank& b = bufs[k];
        const int nv = values_of(k, n);
        const unsigned char* src = record + 4 * (size_t)offset[k];
        // Values run on past a full buffer. At word 1000 with n=12, ten values fill words 1000 to
        // 1009, the buffer is written, and the last two go to words 2 and 3 of the next buffer.
        uint32_t fill = d[6];   // stored back only when the column is done
        for (int j = 0; j < nv; ++j) {
            uint32_t v;
            if (k == 0)
                v = (uint32_t)n;
            else
                std::memcpy(&v, src + 4 * (size_t)j, 4);
            if (fill > (uint32_t)cwn_buffer) {
                // Before the first buffer write, the header is written once with hidt.data[2] set
                // to all ones and bits 0x1 and 0x2 cleared; hidt.data[2] is then restored.
                if (hblk.status & 0x2) {
                    const uint32_t saved = hidt.data[2];
                    hidt.data[2] = 0xffffffffu;
                    hblk.status &= ~0x3u;
                    s.put((uint32_t)id, 0, 0, [this](std::vector<uint32_t>& out, int64_t sh) { header(out, sh); });
                    hidt.data[2] = saved;
                }
                const uint32_t carry = b.data[cwn_buffer - 1];
                s.put((uint32_t)id, d[4] * 10000 + k + 1, 0x08,
                      [&b](std::vector<uint32_t>& out, int64_t sh) { rz::serialize(out, b, {&b}, sh); });
                std::fill(b.data.begin(), b.data.end(), 0);
                // Only the index column keeps its last word, at word 1 of the cleared buffer, so
                // its running total continues into the new buffer.
                if (k == 0) b.data[0] = carry;
                d[4] += 1;
                d[8] = d[4];
                fill = 2;
            }
            // Columns start filling at word 2, and the index column's word 1 starts at 0, so the
            // first total is just n.
            if (k == 0) v = b.data[fill - 2] + v;   // column N holds the running total
            b.data[fill - 1] = v;
            ++fill;
        }
        d[6] = fill;
    }
    // hidt.data[2] counts accepted entries, like hblk.data[2] above.
    hidt.data[2] += 1;
    hblk.status |= 0x1;
    return true;
}

bool Cwn::write(State& s)
{
    // An ntuple without a block is only reported. It returns true, so hrout does not mark the file
    // incomplete.
    if (!described) {
        std::printf("HBOOK: hrout: ntuple %d has no block and is not written\n", id);
        return true;
    }
    bool ok = true;
    if (started) {
        for (int k = 0; k < cwn_nvar; ++k) {
            Bank& b = bufs[k];
            // Each column's current, partly filled buffer is written under its current number, and
            // then the header with bit 0x1 cleared.
            ok &= s.put((uint32_t)id, desc[k][4] * 10000 + k + 1, 0x08,
                        [&b](std::vector<uint32_t>& out, int64_t sh) { rz::serialize(out, b, {&b}, sh); });
        }
    }
    hblk.status &= ~0x1u;
    ok &= s.put((uint32_t)id, 0, 0, [this](std::vector<uint32_t>& out, int64_t sh) { header(out, sh); });
    return ok;
}

// Splits the block format at the commas outside brackets and parentheses.
bool parse_format(const std::string& format, std::vector<CwnVar>& vars, std::string& error)
{
    std::vector<std::string> items;
    std::string cur;
    int depth = 0;
    // Blanks are dropped everywhere. Because brackets and parentheses are counted, "x(n),y[0,5]"
    // splits into "x(n)" and "y[0,5]". An empty format or a trailing comma leaves an empty item,
    // which fails as a bad name.
    for (char c : rstrip(format)) {
        if (c == '[' || c == '(') ++depth;
        if (c == ']' || c == ')') --depth;
        if (c == ',' && depth == 0) {
            items.push_back(cur);
            cur.clear();
        } else if (c != ' ') {
            cur += c;
        }
    }
    items.push_back(cur);
    for (const std::string& it : items) {
        CwnVar v;
        size_t i = 0;
        while (i < it.size() && (std::isalnum((unsigned char)it[i]) || it[i] == '_')) v.name += it[i++];
        if (v.name.empty() || v.name.size() > 32 || !std::isalpha((unsigned char)v.name[0])) {
            error = "bad variable name in \"" + it + "\"";
            return false;
        }
        if (i < it.size() && it[i] == '[') {
            int lo, hi, used = 0;
            // With "N[0,1000]:I" the range gives lo 0 and hi 1000 and uses 8 characters, after
            // which ':' gives type I.
            if (std::sscanf(it.c_str() + i, "[%d,%d]%n", &lo, &hi, &used) != 2 || used == 0) {
                error = "bad range in \"" + it + "\"";
                return false;
            }
            v.has_range = true;
            v.lo = lo;
            v.hi = hi;
            i += used;
        }
        if (i < it.size() && it[i] == '(') {
            size_t e = it.find(')', i);
            if (e == std::string::npos) {
                error = "bad dimension in \"" + it + "\"";
                return false;
            }
            v.dim = it.substr(i + 1, e - i - 1);
            i = e + 1;
        }
        if (i < it.size() && it[i] == ':') {
            ++i;
            if (i >= it.size()) {
                error = "missing type in \"" + it + "\"";
                return false;
            }
            v.type = (char)std::toupper((unsigned char)it[i++]);
            // A "*4" after the type letter is skipped. Any other length is left over and fails in
            // the check below.
            if (i + 1 < it.size() + 1 && i < it.size() && it.compare(i, 2, "*4") == 0) i += 2;
        }
        if (i != it.size()) {
            error = "cannot read \"" + it + "\"";
            return false;
        }
        vars.push_back(v);
    }
    return true;
}

bool same_name(const std::string& a, const std::string& b)
{
    // Compares without regard to case, so an array's dimension matches the index name in either
    // case.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper((unsigned char)a[i]) != std::toupper((unsigned char)b[i])) return false;
    return true;
}

}  // namespace

// ================================================================== calls

void hlimit(int nwords)
{
    // Resets the package and sets the word budget. It discards the file and drops every booked
    // object and the division, so bookings must come after it. incomplete and the file limits are
    // kept.
    State& s = state();
    s.file.discard();
    s.objs.clear();
    s.by_id.clear();
    s.warned_unknown.clear();
    s.div = rz::Division{};
    s.nwords = nwords;
    s.booked = 0;
    s.open = false;
    s.full = false;
    s.dropped = 0;
    s.written = 0;
    s.fills = 0;
    s.reported_failure = false;
}

void hropen(int /*lun*/, const std::string& top, const std::string& file, const std::string& option, int lrec,
            int& istat)
{
    State& s = state();
    istat = 0;
    if (s.open) {
        std::printf("HBOOK: hropen: a file is already open\n");
        istat = 1;
        return;
    }
    const std::string opt = rstrip(option);
    // Only option N, in either case, and records of exactly rz::lrec words are accepted. istat 1,
    // 2 and 3 tell the refusals apart.
    if (!(opt == "N" || opt == "n") || lrec != rz::lrec) {
        std::printf("HBOOK: hropen: only new files (option N) with records of 1024 words are written\n");
        istat = 2;
        return;
    }
    const std::string path = rstrip(file);
    std::string error;
    if (!s.file.create(path, top, s.limits, error)) {
        std::printf("HBOOK: hropen: cannot create %s: %s\n", path.c_str(), error.c_str());
        istat = 3;
        return;
    }
    s.open = true;
    s.top = top;
    s.full = false;
    s.incomplete = false;
    s.dropped = 0;
    s.written = 0;
    s.fills = 0;
    s.reported_failure = false;
    // The remnant is built from the objects booked when the writer asks for it, not from those
    // booked now. hrend clears the callback.
    s.file.remnant = [&s]() { return remnant_buffer(s); };
}

int hrout(int id, int& icycle, const std::string& /*option*/)
{
    State& s = state();
    icycle = 0;
    if (!s.open) {
        std::printf("HBOOK: hrout: no file is open\n");
        return -1;
    }
    bool ok = true;
    // Objects are written in booking order. id 0 writes all of them, and icycle becomes 1 once any
    // object matched.
    for (auto& o : s.objs) {
        if (id != 0 && o->id != id) continue;
        if (!o->write(s)) {
            ok = false;
            s.incomplete = true;
            // When the file itself failed, check_failure has already reported it, so there is no
            // message per object.
            if (!s.file.write_failed())
                std::printf("HBOOK: hrout: id %d could not be written to %s\n", o->id, s.file.path().c_str());
        }
        icycle = 1;
    }
    return ok && !s.file.write_failed() ? 0 : -1;
}

int hrend(const std::string& /*top*/)
{
    State& s = state();
    if (!s.open) return 0;
    // Objects stay booked after closing. The result is -1 on a close failure or an object left
    // unwritten, 1 when a limit caused rows to be left out, and 0 otherwise.
    const bool ok = s.file.close();
    s.check_failure();
    s.open = false;
    s.file.remnant = nullptr;
    for (auto& o : s.objs) {
        if (auto* c = dynamic_cast<Cwn*>(o.get()); c && c->refused > 0)
            std::printf("HBOOK: ntuple %d: %ld entries with an index outside %d to %d were not written\n", c->id,
                        c->refused, c->lo, c->hi);
    }
    if (!ok || s.incomplete) return -1;
    return s.full ? 1 : 0;
}

Counts counts()
{
    const State& s = state();
    return Counts{s.fills, s.written, s.dropped};
}

bool write_failure(std::string& path, std::string& reason)
{
    const State& s = state();
    if (!s.file.write_failed()) return false;
    path = s.file.path();
    reason = s.file.failure();
    return true;
}

namespace {

// Checks id, memory and file room, places the banks and enters the object.
template <class T, class Place>
bool enter(State& s, std::unique_ptr<T> o, int64_t words, const char* routine, Place place)
{
    // Only after admit passes are the banks placed, which gives them addresses for chain. The
    // object is then counted and registered. On refusal it is destroyed with o.
    if (!s.admit(o.get(), words, routine)) return false;
    place(*o);
    chain(s, o.get());
    s.booked += words;
    s.by_id[o->id] = o.get();
    s.objs.push_back(std::move(o));
    return true;
}

bool free_id(State& s, int id, const char* routine)
{
    // id 0 is refused because hrout takes it to mean every object.
    if (id == 0 || s.find(id)) {
        std::printf("HBOOK: %s: id %d %s\n", routine, id, id == 0 ? "is not allowed" : "exists already");
        return false;
    }
    return true;
}

bool usable_axis(int n, float lo, float hi)
{
    // Also rejects bins so narrow that n/(hi-lo) overflows: n=1, lo=0 and hi=1e-39 give 1e39,
    // which is infinite as a float.
    return n >= 1 && std::isfinite(lo) && std::isfinite(hi) && lo < hi && std::isfinite((float)n / (hi - lo));
}

}  // namespace

bool hbook1(int id, const std::string& title, int nx, float xmin, float xmax, float /*vmx*/)
{
    State& s = state();
    if (!free_id(s, id, "hbook1")) return false;
    if (!usable_axis(nx, xmin, xmax)) {
        std::printf("HBOOK: hbook1: id %d: unusable binning %d %g %g\n", id, nx, xmin, xmax);
        return false;
    }
    const int64_t words = Hist1::words(nx, title);
    // The size is checked before anything is built, so a huge channel count never allocates.
    if (words > max_object_words || words > s.capacity()) {
        std::printf("HBOOK: hbook1: id %d: %d channels are too many\n", id, nx);
        return false;
    }
    auto o = std::make_unique<Hist1>(id, title, nx, xmin, xmax);
    // The header's first link points at the contents. The contents point up to the header, with an
    // origin one word below it.
    return enter(s, std::move(o), words - 5, "hbook1", [&s](Hist1& h) {
        s.div.book(h.h);
        s.div.book(h.c);
        h.h.links[0] = h.c.l;
        h.c.up = h.h.l;
        h.c.orig = h.h.l - 1;
    });
}

bool hbook2(int id, const std::string& title, int nx, float xmin, float xmax, int ny, float ymin, float ymax,
            float /*vmx*/)
{
    State& s = state();
    if (!free_id(s, id, "hbook2")) return false;
    if (!usable_axis(nx, xmin, xmax) || !usable_axis(ny, ymin, ymax)) {
        std::printf("HBOOK: hbook2: id %d: unusable binning %d %g %g %d %g %g\n", id, nx, xmin, xmax, ny, ymin,
                    ymax);
        return false;
    }
    const int64_t words = Hist2::words(nx, ny, title);
    if (words > max_object_words || words > s.capacity()) {
        std::printf("HBOOK: hbook2: id %d: %d x %d cells are too many\n", id, nx, ny);
        return false;
    }
    auto o = std::make_unique<Hist2>(id, title, nx, xmin, xmax, ny, ymin, ymax);
    return enter(s, std::move(o), words - 5, "hbook2", [&s](Hist2& h) {
        s.div.book(h.h);
        s.div.book(h.c);
        h.h.links[0] = h.c.l;
        h.c.up = h.h.l;
        h.c.orig = h.h.l - 1;
    });
}

void hf1(int id, float x, float w)
{
    State& s = state();
    Object* o = s.find(id);
    // An id that is unknown or belongs to another kind of object gets the one-time warning. fills
    // counts only fills of booked histograms.
    if (auto* h = dynamic_cast<Hist1*>(o)) {
        h->fill(x, w);
        ++s.fills;
    } else
        s.unknown(id, "hf1");
}

void hf2(int id, float x, float y, float w)
{
    State& s = state();
    Object* o = s.find(id);
    if (auto* h = dynamic_cast<Hist2*>(o)) {
        h->fill(x, y, w);
        ++s.fills;
    } else
        s.unknown(id, "hf2");
}

bool hbookn(int id, const std::string& title, int nvar, const std::string& rzdir, int nwbuff,
            const std::vector<std::string>& tags)
{
    State& s = state();
    if (!free_id(s, id, "hbookn")) return false;
    // Only the first nvar tags are used, and between 1 and 512 variables are accepted.
    if (nvar < 1 || nvar > 512 || (int)tags.size() < nvar || nwbuff < 1) {
        std::printf("HBOOK: hbookn: id %d: %d variables with %d tags and %d buffer words are not usable\n", id,
                    nvar, (int)tags.size(), nwbuff);
        return false;
    }
    const int64_t words = Rwn::words(nvar, nwbuff, title);
    if (words > max_object_words || words > s.capacity()) {
        std::printf("HBOOK: hbookn: id %d: buffer too large\n", id);
        return false;
    }
    std::vector<std::string> t(tags.begin(), tags.begin() + nvar);
    auto o = std::make_unique<Rwn>(id, title, rzdir, nwbuff, t);
    return enter(s, std::move(o), words - 5, "hbookn", [&s](Rwn& r) {
        s.div.book(r.h);
        s.div.book(r.c);
        s.div.book(r.lim);
        r.h.links = {r.c.l, r.lim.l, r.c.l};
        r.c.up = r.h.l;
        r.c.orig = r.h.l - 1;
        r.lim.up = r.h.l;
        r.lim.orig = r.h.l - 2;
    });
}

void hfn(int id, const float* x)
{
    State& s = state();
    auto* r = dynamic_cast<Rwn*>(s.find(id));
    if (!r) {
        s.unknown(id, "hfn");
        return;
    }
    // Once full is set, the row is counted as dropped without calling fill, so the buffer stops
    // changing.
    if (s.full || !r->fill(s, x))
        ++s.dropped;
    else
        ++s.written;
}

bool hbnt(int id, const std::string& title, const std::string& /*option*/)
{
    State& s = state();
    if (!free_id(s, id, "hbnt")) return false;
    // The directory is fixed at booking, so an ntuple booked before hropen keeps //PAWC.
    const std::string dir = "//" + (s.open ? s.top : std::string("PAWC"));
    auto o = std::make_unique<Cwn>(id, title, dir);
    const int64_t words = o->booking_words();
    // Unlike the other bookings, the full bank count is booked here.
    return enter(s, std::move(o), words, "hbnt", [&s](Cwn& c) {
        for (Bank* b : {&c.hidt, &c.hblk, &c.hcha, &c.hint, &c.hrea, &c.hnam}) s.div.book(*b);
    });
}

bool hbname(int id, const std::string& block, const void* address, const std::string& format)
{
    State& s = state();
    auto* c = dynamic_cast<Cwn*>(s.find(id));
    if (!c) {
        std::printf("HBOOK: hbname: no column-wise ntuple %d\n", id);
        return false;
    }
    // One block per ntuple. The record address must stay valid for every later hfnt, which reads
    // it.
    if (c->described || address == nullptr) {
        std::printf("HBOOK: hbname: ntuple %d: %s\n", id, c->described ? "the block is described already" : "no record");
        return false;
    }
    std::vector<CwnVar> vars;
    std::string error;
    if (!parse_format(format, vars, error)) {
        std::printf("HBOOK: hbname: ntuple %d: %s\n", id, error.c_str());
        return false;
    }
    // one integer index with its range, 13 real arrays over it, 2 real scalars
    bool shape = vars.size() == (size_t)cwn_nvar && vars[0].has_range && vars[0].dim.empty() &&
                 vars[0].type == 'I' && vars[0].lo >= 0 && vars[0].lo <= vars[0].hi && vars[0].hi >= 1 &&
                 vars[0].hi <= 1000;
    for (int k = 1; shape && k < cwn_nvar; ++k) {
        const CwnVar& v = vars[k];
        const bool array = k <= cwn_arrays;
        shape = !v.has_range && v.type == 'R' && (array ? same_name(v.dim, vars[0].name) : v.dim.empty());
    }
    size_t cha_words = 0;
    // Names are packed into 4-character words, and all of them must fit in the 128 words of hcha.
    for (const CwnVar& v : vars) cha_words += (v.name.size() + 3) / 4;
    if (!shape || cha_words > 128) {
        std::printf("HBOOK: hbname: ntuple %d: block %s is not an index with 13 arrays and 2 scalars\n", id,
                    block.c_str());
        return false;
    }
    c->lo = vars[0].lo;
    c->hi = vars[0].hi;
    c->record = static_cast<const unsigned char*>(address);
    c->hblk.data[7] = rz::text_words(rstrip(block).substr(0, 8), 2)[0];
    c->hblk.data[8] = rz::text_words(rstrip(block).substr(0, 8), 2)[1];
    // hnam grows by one 12-word descriptor per column, and booked grows to match below.
    s.div.grow_down(c->hnam, 12 * cwn_nvar);
    std::vector<uint32_t> cha;
    std::vector<uint32_t> pos;
    for (const CwnVar& v : vars) {
        // Holds each name's 1-based word position in hcha.
        pos.push_back((uint32_t)cha.size() + 1);
        auto w = rz::text_words(v.name);
        cha.insert(cha.end(), w.begin(), w.end());
    }
    std::copy(cha.begin(), cha.end(), c->hcha.data.begin());
    // hint words 0 and 1 hold the range. Each array column then takes the next word from index 2
    // on, sets it to 1 and records its 1-based number in arind, so nint ends at 16.
    c->hint.data[0] = (uint32_t)c->lo;
    c->hint.data[1] = (uint32_t)c->hi;
    uint32_t nint = 3;
    c->offset.assign(cwn_nvar, 0);
    for (int k = 0; k < cwn_nvar; ++k) {
        const bool array = k >= 1 && k <= cwn_arrays;
        const uint32_t type = (k == 0 ? 1u << 27 : 0) | (array ? 1u << 17 : 0) | ((k == 0 ? 2u : 1u) << 13) |
                              (4u << 7) | 32u;
        uint32_t arind = 0;
        if (array) {
            arind = nint;
            c->hint.data[nint - 1] = 1;
            ++nint;
        }
        // The record's layout in 4-byte words: the index at 0, array k at 1 + hi*(k-1), and the
        // scalars after all the arrays. With hi=1000 the arrays start at 1, 1001, ..., 12001 and
        // the scalars sit at 13001 and 13002, so the record must hold 1 + 13*hi + 2 words.
        const int off = k == 0 ? 0 : array ? 1 + c->hi * (k - 1) : 1 + c->hi * cwn_arrays + (k - 1 - cwn_arrays);
        c->offset[k] = off;
        c->desc[k] = {type, (uint32_t)vars[k].name.size(), pos[k], k == 0 ? 1u : 0u, 1, (uint32_t)k + 1, 2, 1, 1, 0,
                      arind, (uint32_t)(rz::addr_user_record + off)};
    }
    c->hidt.data[4] = (uint32_t)cha.size() + 1;
    c->hidt.data[5] = nint;
    c->hidt.links[0] = c->hblk.l;
    c->hidt.links[1] = c->hcha.l;
    c->hidt.links[2] = c->hint.l;
    c->hidt.links[3] = c->hrea.l;
    c->hidt.links[6] = c->hblk.l;
    c->hblk.links[0] = c->hnam.l;
    c->hblk.up = c->hidt.l;
    c->hblk.orig = c->hidt.l - 1;
    Bank* hang[3] = {&c->hcha, &c->hint, &c->hrea};
    for (int i = 0; i < 3; ++i) {
        hang[i]->up = c->hidt.l;
        hang[i]->orig = c->hidt.l - 2 - i;
    }
    c->hnam.up = c->hblk.l;
    c->hnam.orig = c->hblk.l - 1;
    s.booked += 12 * cwn_nvar;
    c->described = true;
    return true;
}

void hfnt(int id)
{
    State& s = state();
    auto* c = dynamic_cast<Cwn*>(s.find(id));
    if (!c || !c->described) {
        s.unknown(id, "hfnt");
        return;
    }
    const long refused = c->refused;   // an entry with its index out of range is not left out at a limit
    // An entry refused for its index changes refused and counts as neither written nor dropped.
    // Any other failure, or a full file, counts as dropped.
    if (!s.full && c->fill(s))
        ++s.written;
    else if (c->refused == refused)
        ++s.dropped;
}

void set_fixed_date(uint32_t word)
{
    rz::set_fixed_date(word);
}

void set_file_limits(int max_records, int max_directory_words)
{
    // The limits take effect for files created by later hropen calls, which pass them to create.
    state().limits = rz::Limits{max_records, max_directory_words};
}

void reset_file_limits()
{
    state().limits = rz::Limits{};
}

}  // namespace hbook
