/*
 * Reads an RZ file of 1024-word big-endian records and decodes HBOOK histograms and ntuples from
 * it. File::open or File::load keeps the whole file as bytes, and parse rebuilds the directory
 * from the records listed in record 2, then follows each key's cycle chain into keys_, indexed by
 * (k1, k2). object_words gathers an object's words across records, object cuts them into banks by
 * its segment table, and the read_* functions decode an entry bank and its linked banks. For
 * ntuples they fetch further buffer objects through File::find.
 */
#include "hbook/rzread.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

namespace hbook::read {

namespace {

// Words per record: word w of record r starts at byte ((r-1)*1024 + w-1)*4.
constexpr int64_t lrec = 1024;

// Reinterprets the word's bits as a float; memcpy copies the bits without the aliasing a pointer
// cast would involve.
float as_float(uint32_t w)
{
    float x;
    std::memcpy(&x, &w, 4);
    return x;
}

// Four characters per word, most significant byte first. It stops at the end of d, so a count
// running past it gives a shorter string instead of reading out of range.
std::string text(const std::vector<uint32_t>& d, size_t from, size_t nwords)
{
    std::string s;
    for (size_t i = from; i < from + nwords && i < d.size(); ++i)
        for (int b = 3; b >= 0; --b) s += (char)((d[i] >> (8 * b)) & 0xff);
    return s;
}

// Removes the blank or NUL padding left by whole text words.
std::string rstrip(std::string s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// Sets error and returns false, so callers can end with return fail(...).
bool fail(std::string& error, const std::string& what)
{
    error = what;
    return false;
}

}  // namespace

// Same byte order as text(): the high byte is the first character.
std::string Bank::name() const
{
    std::string s;
    for (int b = 3; b >= 0; --b) s += (char)((idh >> (8 * b)) & 0xff);
    return s;
}

// Linear search by bank address, comparing only the low 32 bits of l. Nullptr when no bank of the
// object sits there, which the readers report as a missing bank.
const Bank* Object::at(uint32_t l) const
{
    for (const Bank& b : banks)
        if ((uint32_t)b.l == l) return &b;
    return nullptr;
}

// Record and word are 1-based. Any position outside the file yields 0 rather than an error, so
// header checks on such words simply fail.
uint32_t File::word(int64_t r, int64_t w) const
{
    if (r < 1 || r > nrec_ || w < 1 || w > lrec) return 0;
    const unsigned char* p = bytes_.get() + ((r - 1) * lrec + (w - 1)) * 4;
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

// The key packs k1 into the high 32 bits and k2 into the low, as parse builds index_. The pointer
// into keys_ lasts until the next parse.
const Key* File::find(int32_t k1, int32_t k2) const
{
    auto it = index_.find(((uint64_t)(uint32_t)k1 << 32) | (uint32_t)k2);
    return it == index_.end() ? nullptr : &keys_[it->second];
}

bool File::open(const std::string& path, std::string& error)
{
    FILE* fp = std::fopen(path.c_str(), "rb");
    if (!fp) return fail(error, "cannot open " + path + ": " + std::strerror(errno));
    bytes_.reset();
    size_ = 0;
    // The size comes from seeking to the end. Any failed seek, tell or short read ends in the same
    // "cannot read" error.
    bool bad = std::fseek(fp, 0, SEEK_END) != 0;
    const long size = bad ? -1 : std::ftell(fp);
    bad = bad || size < 0 || std::fseek(fp, 0, SEEK_SET) != 0;
    if (!bad) {
        size_ = (size_t)size;
        // At least one byte is allocated so an empty file still has a buffer; parse then rejects
        // it by its size.
        bytes_.reset(new unsigned char[size_ ? size_ : 1]);
        bad = std::fread(bytes_.get(), 1, size_, fp) != size_;
    }
    std::fclose(fp);
    if (bad) return fail(error, "cannot read " + path);
    return parse(path, error);
}

bool File::load(const std::string& bytes, std::string& error)
{
    // The bytes are copied, and errors name the source "(memory)".
    size_ = bytes.size();
    bytes_.reset(new unsigned char[size_ ? size_ : 1]);
    std::memcpy(bytes_.get(), bytes.data(), size_);
    return parse("(memory)", error);
}

bool File::parse(const std::string& path, std::string& error)
{
    // Only whole records are accepted, and at least three, since records 1 to 3 precede the data
    // stream. Example: 12288 bytes gives nrec_ = 3.
    if (size_ % (lrec * 4) != 0 || size_ < (size_t)3 * lrec * 4)
        return fail(error, path + ": not a file of whole 1024-word records");
    nrec_ = (int64_t)(size_ / (lrec * 4));

    // the directory: its record list sits in the first directory record
    const int64_t ld = word(2, 24);
    // Record 2 must have word 9 set, ld in [30, 1024), lb after ld, and the record length 1024 in
    // the word after lb.
    const int64_t lb = word(2, 25);
    if (word(2, 9) == 0 || ld < 30 || ld >= lrec || lb <= ld || lb + 1 > lrec || word(2, lb + 1) != lrec)
        return fail(error, path + ": no RZ directory with 1024-word records in record 2");
    // nrd directory records are listed at words ld+1..ld+nrd, and the list must stay inside record
    // 2.
    const int64_t nrd = word(2, ld);
    if (nrd < 1 || ld + nrd >= lrec) return fail(error, path + ": bad directory record list");
    dir_records_.clear();
    dir_.assign(1, 0);
    // The listed records are concatenated into dir_ after a dummy word 0. Directory word i is then
    // word (i-1)%1024+1 of the ((i-1)/1024)-th listed record.
    for (int64_t i = 1; i <= nrd; ++i) {
        const int64_t r = word(2, ld + i);
        if (r < 2 || r > nrec_) return fail(error, path + ": directory record outside the file");
        dir_records_.push_back(r);
        for (int64_t w = 1; w <= lrec; ++w) dir_.push_back(word(r, w));
    }
    // From the directory header: keys start at lk and end before lf, cycle entries lie from lc to
    // le, and le must equal the directory's length.
    const int64_t lk = dir(27), lf = dir(28), lc = dir(29), le = dir(30), nkeys = dir(31), nwkey = dir(32);
    // Each key takes three words (newest cycle pointer, k1, k2), so nkeys must be (lf-lk)/3.
    // Example: lk=100, lf=106 means two keys.
    if (nwkey != 2 || le != dir_length() || lk < 1 || lf < lk || lf > lc || lc > le + 1 || nkeys != (lf - lk) / 3)
        return fail(error, path + ": inconsistent directory");
    keys_.clear();
    index_.clear();
    // every cycle takes four directory words: a chain that visits more than
    // the directory holds runs in a circle
    const int64_t max_cycles = dir_length() / 4 + 1;
    int64_t cycles = 0;
    for (int64_t i = 0; i < nkeys; ++i) {
        Key k;
        k.index = lk + 3 * i;
        k.k1 = (int32_t)dir(k.index + 1);
        k.k2 = (int32_t)dir(k.index + 2);
        // c is the newest cycle's directory word; the chain follows the 16-bit back pointer until
        // it reaches 0.
        int64_t c = dir(k.index);
        int guard = 0;
        while (c) {
            // All four words of the entry must lie in [lc, le]. Besides the global cap, a single
            // key may have at most 4096 cycles.
            if (c < lc || c + 3 > le || ++guard > 4096 || ++cycles > max_cycles)
                return fail(error, path + ": bad cycle pointer");
            Cycle cy;
            cy.index = c;
            // Cycle layout: word 0 holds the previous cycle (low 16 bits) and the continuation
            // record (high 16); word 1 the date with the flags in its low byte; word 2 the record
            // (high 16) and word (low 16); word 3 the cycle number (top 12 bits) and the length
            // (low 20). Example: dir(c+2)=0x00040011 is record 4, word 17.
            cy.prev = dir(c) & 0xffff;
            cy.cont = dir(c) >> 16;
            cy.date = dir(c + 1);
            cy.flags = (int)(dir(c + 1) & 0xff);
            cy.rec = dir(c + 2) >> 16;
            cy.word = dir(c + 2) & 0xffff;
            cy.cycle = (int)(dir(c + 3) >> 20);
            cy.nwords = dir(c + 3) & 0xfffff;
            k.cycles.push_back(cy);
            c = cy.prev;
        }
        // cycles runs from newest to oldest. If a key appears twice, emplace keeps the first
        // ordinal, so find returns the earlier entry.
        index_.emplace(((uint64_t)(uint32_t)k.k1 << 32) | (uint32_t)k.k2, keys_.size());
        keys_.push_back(std::move(k));
    }
    return true;
}

bool File::object_words(const Cycle& c, std::vector<uint32_t>& out, std::vector<int64_t>* where,
                        std::string& error) const
{
    out.clear();
    if (where) where->clear();
    int64_t r = c.rec, p = c.word;
    if (r < 1 || r > nrec_ || p < 1 || p > lrec) return fail(error, "object outside the file");
    // Capping the length at the file's word count bounds the resize before any continuation record
    // is checked.
    if (c.nwords < 0 || c.nwords > (int64_t)(size_ / 4)) return fail(error, "object longer than the file");
    out.resize((size_t)c.nwords);
    if (where) where->resize((size_t)c.nwords);
    int64_t n = 0;
    while (n < c.nwords) {
        // Takes the smaller of what remains and what is left of the record. Example: word 1000
        // with 100 words takes 25 here, then 75 from word 1 of the next record.
        const int64_t take = std::min(c.nwords - n, lrec - p + 1);
        const int64_t first = ((r - 1) * lrec + p - 1) * 4;
        const unsigned char* b = bytes_.get() + first;
        for (int64_t i = 0; i < take; ++i, b += 4) {
            out[n + i] = ((uint32_t)b[0] << 24) | ((uint32_t)b[1] << 16) | ((uint32_t)b[2] << 8) | b[3];
            if (where) (*where)[n + i] = first + 4 * i;
        }
        n += take;
        if (n < c.nwords) {
            // Only the jump out of the first record uses cont; later jumps go to r+1.
            r = r == c.rec ? c.cont : r + 1;
            p = 1;
            if (r < 1 || r > nrec_) return fail(error, "object continues outside the file");
        }
    }
    return true;
}

bool File::object(const Cycle& c, Object& o, std::string& error) const
{
    std::vector<uint32_t> ws;
    if (!object_words(c, ws, nullptr, error)) return false;
    o = Object{};
    if (ws.size() < 3) return fail(error, "object too short");
    // Header words: table length nt, bank words nb, and the entry bank's address. The segment
    // table and the banks follow.
    const int64_t nt = ws[0], nb = ws[1];
    o.entry = ws[2];
    // The table holds pairs, and the header plus table plus banks must fill the object exactly.
    if (nt < 0 || nt % 2 || 3 + nt + nb != (int64_t)ws.size()) return fail(error, "bad object header");
    std::vector<std::pair<int64_t, int64_t>> segs;
    if (nt == 0) {
        segs.emplace_back(-1, -1);   // one bank, address from its entry
    } else {
        // Each pair gives a segment's start and end address; the segment holds b-a words.
        for (int64_t i = 0; i < nt; i += 2) segs.emplace_back(ws[3 + i], ws[4 + i]);
    }
    int64_t pos = 3 + nt;
    const int64_t end = (int64_t)ws.size();
    for (auto [a, b] : segs) {
        int64_t addr = a;
        // In the one-bank form the segment runs to the end of the object.
        const int64_t seg_end = a < 0 ? end : pos + (b - a);
        if (seg_end > end || seg_end < pos) return fail(error, "bad segment table");
        while (pos < seg_end) {
            Bank bk;
            // The low 16 bits of the bank's first word, less 12, count the IO and link words
            // before the nine fixed words. Example: 15 gives nst=3, such as nio=1 and nl=2.
            const int64_t nst = (int64_t)(ws[pos] & 0xffff) - 12;
            if (nst < 0 || pos + nst + 10 > seg_end) return fail(error, "bad bank header");
            // ls is the fixed word holding next; links sit just below it, in the order link 1 at
            // ls-1, link 2 at ls-2, and so on.
            const int64_t ls = pos + nst + 1;
            bk.next = ws[ls];
            bk.up = ws[ls + 1];
            bk.orig = ws[ls + 2];
            bk.idn = (int32_t)ws[ls + 3];
            bk.idh = ws[ls + 4];
            bk.nl = (int)ws[ls + 5];
            bk.ns = (int)ws[ls + 6];
            const int64_t nd = ws[ls + 7];
            bk.status = ws[ls + 8];
            // The number of extra IO words is taken from status bits 18 to 21 and must add up with
            // nl to nst.
            bk.nio = (int)((bk.status >> 18) & 15);
            if (bk.nl < 0 || bk.nio + bk.nl != nst || ls + 9 + nd > seg_end) return fail(error, "bad bank");
            for (int k = 1; k <= bk.nl; ++k) bk.links.push_back(ws[ls - k]);
            bk.data_word = ls + 9;
            bk.data.assign(ws.begin() + ls + 9, ws.begin() + ls + 9 + nd);
            // In the one-bank form the bank address is the entry word and the first word is
            // derived backwards. In segments the running address is the first word. Example: addr
            // 1000 with nio 0 and nl 2 gives l=1003.
            if (a < 0) {
                bk.l = o.entry;
                bk.ln = o.entry - bk.nio - bk.nl - 1;
            } else {
                bk.ln = addr;
                bk.l = addr + bk.nio + bk.nl + 1;
            }
            // addr and pos advance together, so the next bank in the segment gets its own address.
            const int64_t size = ls + 9 + nd - pos;
            addr += size;
            pos += size;
            o.banks.push_back(std::move(bk));
        }
    }
    // Every word after the table must belong to some bank.
    if (pos != end) return fail(error, "object length mismatch");
    return true;
}

// ------------------------------------------------------------------ contents

std::string object_type(const Object& o)
{
    // The type is taken from the entry bank's name; the result is empty without an entry bank or
    // for any other name.
    const Bank* e = o.entry_bank();
    if (!e) return "";
    const std::string n = e->name();
    if (n == "HID1") return "1D";
    if (n == "HID2") return "2D";
    if (n == "HIDN") return "RWN";
    if (n == "HIDT") return "CWN";
    return "";
}

bool read_hist1(const File&, const Object& o, Hist1& h, std::string& error)
{
    const Bank* hb = o.entry_bank();
    if (!hb || hb->name() != "HID1" || hb->data.size() < 9) return fail(error, "not a one-dimensional histogram");
    // The contents bank is the target of link 1; its data holds nbits, entries, six statistics
    // words and then the channels.
    const Bank* cb = o.at(hb->link(1));
    if (!cb || cb->data.size() < 8) return fail(error, "histogram without contents");
    h = Hist1{};
    h.id = hb->idn;
    h.bits = hb->data[0];
    h.ntot = hb->data[1];
    h.nx = (int)hb->data[2];
    h.xmin = as_float(hb->data[3]);
    h.xmax = as_float(hb->data[4]);
    h.title = rstrip(text(hb->data, 9, hb->data.size() - 9));
    h.nbits = (int)cb->data[0];
    h.entries = (int)cb->data[1];
    for (int i = 0; i < 6; ++i) h.stat[i] = cb->data[2 + i];
    // nx+2 channels start at data word 8, so at least nx+10 words are needed.
    if (h.nx < 1 || cb->data.size() < (size_t)h.nx + 10) return fail(error, "histogram contents too short");
    h.chan.reserve((size_t)h.nx + 2);
    for (int i = 0; i < h.nx + 2; ++i) h.chan.push_back(as_float(cb->data[8 + i]));
    return true;
}

bool read_hist2(const File&, const Object& o, Hist2& h, std::string& error)
{
    const Bank* hb = o.entry_bank();
    if (!hb || hb->name() != "HID2" || hb->data.size() < 11) return fail(error, "not a two-dimensional histogram");
    const Bank* cb = o.at(hb->link(1));
    if (!cb || cb->data.size() < 2) return fail(error, "histogram without contents");
    h = Hist2{};
    h.id = hb->idn;
    h.bits = hb->data[0];
    h.ntot = hb->data[1];
    h.nx = (int)hb->data[2];
    h.xmin = as_float(hb->data[3]);
    h.xmax = as_float(hb->data[4]);
    h.ny = (int)hb->data[6];
    h.ymin = as_float(hb->data[7]);
    h.ymax = as_float(hb->data[8]);
    h.w10 = hb->data[9];
    h.w11 = hb->data[10];
    h.title = rstrip(text(hb->data, 11, hb->data.size() - 11));
    h.nbits = (int)cb->data[0];
    h.entries = (int)cb->data[1];
    // The contents must be exactly (nx+2)*(ny+2) cells after two header words. Example: nx=ny=10
    // gives 146 words.
    if (h.nx < 1 || h.ny < 1 || (int64_t)cb->data.size() != ((int64_t)h.nx + 2) * ((int64_t)h.ny + 2) + 2)
        return fail(error, "histogram contents of the wrong size");
    for (size_t i = 2; i < cb->data.size(); ++i) h.cells.push_back(as_float(cb->data[i]));
    return true;
}

bool read_rwn(const File& f, const Object& o, RowNtuple& n, std::string& error)
{
    const Bank* hb = o.entry_bank();
    if (!hb || hb->name() != "HIDN" || hb->data.size() < 31) return fail(error, "not a row-wise ntuple");
    const auto& d = hb->data;
    n = RowNtuple{};
    n.id = hb->idn;
    n.nvar = (int)d[1];
    n.entries = (int32_t)d[2];
    const int64_t nwp = d[3], nbuf = d[5], next = d[6], nwt = d[7], ltit = d[8], ltag = d[9];
    // The file has one word per cell, so more cells than the file has words means a corrupt
    // header.
    const int64_t cells = (int64_t)n.entries * n.nvar;  // one word each in the file
    if (n.nvar < 1 || n.nvar > 100000 || n.entries < 0 || cells > (int64_t)(f.size() / 4) || nwp < n.nvar ||
        ltag < 1 ||
        ltag - 1 + 2 * (int64_t)n.nvar > (int64_t)d.size() || ltit < 1 || ltit - 1 + nwt > (int64_t)d.size())
        return fail(error, "bad row-wise ntuple header");
    n.title = rstrip(text(d, ltit - 1, nwt));
    for (int k = 0; k < n.nvar; ++k) n.tags.push_back(text(d, ltag - 1 + 2 * k, 2));
    // Link 2 holds the min/max pairs per variable, and link 1 holds the buffer still being filled.
    const Bank* lim = o.at(hb->link(2));
    const Bank* con = o.at(hb->link(1));
    if (!lim || !con || lim->data.size() < 2 * (size_t)n.nvar || (int64_t)con->data.size() < nwp)
        return fail(error, "row-wise ntuple without limits or buffer");
    for (int k = 0; k < n.nvar; ++k) {
        n.min.push_back(as_float(lim->data[2 * k]));
        n.max.push_back(as_float(lim->data[2 * k + 1]));
    }
    // Rows per full buffer. Example: nvar=3 and nwp=30 give 10 rows.
    const int64_t per = nwp / n.nvar;
    auto take = [&](const std::vector<uint32_t>& words, int64_t nrows) {
        // take stops at cells, so surplus rows in a buffer are ignored.
        for (int64_t r = 0; r < nrows && (int64_t)n.rows.size() < cells; ++r)
            for (int k = 0; k < n.nvar; ++k) n.rows.push_back(as_float(words[r * n.nvar + k]));
    };
    // Full buffers are separate objects under keys (id, 1..nbuf), and the newest cycle of each is
    // read.
    for (int64_t b = 1; b <= nbuf; ++b) {
        const Key* k = f.find(n.id, (int32_t)b);
        if (!k || k->cycles.empty()) return fail(error, "row-wise ntuple buffer " + std::to_string(b) + " missing");
        Object bo;
        if (!f.object(k->cycles.front(), bo, error)) return false;
        const Bank* bb = bo.entry_bank();
        if (!bb || (int64_t)bb->data.size() < per * n.nvar) return fail(error, "row-wise ntuple buffer too short");
        take(bb->data, per);
    }
    // next-1 words of the open buffer are used. Example: next=7 with nvar=3 gives 2 rows.
    if (next < 1 || (next - 1) / n.nvar > per) return fail(error, "bad row-wise ntuple fill pointer");
    take(con->data, (next - 1) / n.nvar);
    if ((int64_t)n.rows.size() != cells) return fail(error, "row-wise ntuple rows missing");
    return true;
}

bool read_cwn(const File& f, const Object& o, ColumnNtuple& n, std::string& error)
{
    const Bank* ht = o.entry_bank();
    if (!ht || ht->name() != "HIDT" || ht->data.size() < 34) return fail(error, "not a column-wise ntuple");
    // Link 1 is the block bank, link 2 the character bank holding the names, link 3 the integer
    // table, and the block's link 1 has 12 words per variable.
    const Bank* hblk = o.at(ht->link(1));
    const Bank* hcha = o.at(ht->link(2));
    const Bank* hint = o.at(ht->link(3));
    if (!hblk || !hcha || !hint || hblk->data.size() < 9) return fail(error, "column-wise ntuple banks missing");
    const Bank* hnam = o.at(hblk->link(1));
    if (!hnam) return fail(error, "column-wise ntuple names missing");
    const auto& d = ht->data;
    n = ColumnNtuple{};
    n.id = ht->idn;
    const int nvar = (int)d[1];
    n.entries = (int32_t)d[2];
    // A negative count in the header means the entries are taken from the block bank.
    if (n.entries < 0) n.entries = (int32_t)hblk->data[2];
    const int64_t nwt = d[7], ltit = d[8];
    if (nvar < 1 || nvar > 50000 || (size_t)nvar * 12 > hnam->data.size() || ltit < 1 ||
        ltit - 1 + nwt > (int64_t)d.size() || n.entries < 0)
        return fail(error, "bad column-wise ntuple header");
    n.title = rstrip(text(d, ltit - 1, nwt));
    n.nblocks = 1;
    const std::string block = rstrip(text(hblk->data, 7, 2));
    const int64_t nbuf_words = d[3];
    // every buffer of a column is an object of the file
    if (nbuf_words < 2 || nbuf_words > (int64_t)(f.size() / 4)) return fail(error, "bad column-wise ntuple buffer size");
    // 1-based lookup in the integer table; -1 outside it.
    auto hint_at = [&](int64_t i) -> int64_t { return i >= 1 && i <= (int64_t)hint->data.size() ? (int32_t)hint->data[i - 1] : -1; };
    for (int v = 0; v < nvar; ++v) {
        const uint32_t* w = hnam->data.data() + 12 * v;
        ColumnVar cv;
        // Per variable: w[1] is the name length and w[2] its 1-based word in the character bank;
        // w[0] packs the type, size, subscript count and index flag.
        const int64_t len = w[1], pos = w[2];
        if (len < 1 || len > 32 || pos < 1 || pos - 1 + (len + 3) / 4 > (int64_t)hcha->data.size())
            return fail(error, "bad column-wise ntuple name");
        cv.name = text(hcha->data, pos - 1, (len + 3) / 4).substr(0, len);
        cv.block = block;
        cv.type = ((w[0] >> 13) & 15) == 2 ? 'I' : 'R';
        cv.size = (int)((w[0] >> 7) & 63);
        cv.nsub = (int)((w[0] >> 17) & 7);
        cv.is_index = (w[0] >> 27) & 1;
        cv.column = (int)w[5];
        n.vars.push_back(cv);
    }
    // array sizes from the index variable's range
    for (int v = 0; v < nvar; ++v) {
        const uint32_t* w = hnam->data.data() + 12 * v;
        ColumnVar& cv = n.vars[v];
        if (cv.nsub > 0) {
            // w[10] selects, through the table, the index variable's 1-based number. That
            // variable's w[3]+1 entry gives the largest array length.
            const int64_t ref = hint_at(w[10]);
            if (ref < 1 || ref > nvar) return fail(error, "bad index reference of " + cv.name);
            const uint32_t* iw = hnam->data.data() + 12 * (ref - 1);
            const int64_t hi = hint_at((int64_t)iw[3] + 1);
            if (hi < 0) return fail(error, "bad index range of " + cv.name);
            cv.index = n.vars[ref - 1].name;
            cv.maxelem = (int)hi;
        }
    }
    // the columns, buffer after buffer
    n.values.assign(nvar, {});
    std::vector<uint32_t> ws;
    for (int v = 0; v < nvar; ++v) {
        const uint32_t* w = hnam->data.data() + 12 * v;
        // nlast is the number of buffers written and next the fill pointer of the last one.
        const int64_t nlast = w[4], next = w[6];
        if (nlast < 1 || nlast > (int64_t)f.keys().size() || next < 2 || next > nbuf_words + 1 ||
            nlast * nbuf_words > (int64_t)(f.size() / 4))
            return fail(error, "bad column state of " + n.vars[v].name);
        // With no entries, the column state is still checked but no buffer is read.
        if (n.entries == 0) continue;
        n.values[v].reserve((size_t)(nlast * (nbuf_words - 1)));
        for (int64_t b = 1; b <= nlast; ++b) {
            // Buffers are keyed (id, b*10000 + column). Example: column 3, buffer 2 gives k2 =
            // 20003.
            const Key* k = f.find(n.id, (int32_t)(b * 10000 + n.vars[v].column));
            if (!k || k->cycles.empty())
                return fail(error, "buffer " + std::to_string(b) + " of column " + n.vars[v].name + " missing");
            // one bank "HCON" after a table of one segment
            if (!f.object_words(k->cycles.front(), ws, nullptr, error)) return false;
            // The bank begins at word 5, after the three header words and a single table pair; nst
            // is found as in object().
            const int64_t nst = ws.size() > 5 ? (int64_t)(ws[5] & 0xffff) - 12 : -1;
            const int64_t ls = 5 + nst + 1;
            if (ws.size() < 5 || ws[0] != 2 || nst < 0 || ls + 9 > (int64_t)ws.size() || ws[ls + 4] != 0x48434f4eu ||
                (int64_t)ws[ls + 7] < nbuf_words || ls + 9 + nbuf_words > (int64_t)ws.size())
                return fail(error, "bad buffer " + std::to_string(b) + " of column " + n.vars[v].name);
            // Values start one word into the bank data. A full buffer yields nbuf_words-1 values
            // and the last yields next-2. Example: next=51 gives 50.
            const int64_t nv = b < nlast ? nbuf_words - 1 : next - 2;
            n.values[v].insert(n.values[v].end(), ws.begin() + ls + 10, ws.begin() + ls + 10 + nv);
        }
    }
    // entries: the index column holds running totals
    int ix = -1;
    // If several variables carry the index flag, the last one wins.
    for (int v = 0; v < nvar; ++v)
        if (n.vars[v].is_index) ix = v;
    if (n.entries > (int64_t)(f.size() / 4)) return fail(error, "more entries than the file holds");
    n.count.reserve((size_t)n.entries);
    n.start.reserve((size_t)n.entries);
    // The tightest bound among array variables; with none, 1<<30 leaves counts unbounded in
    // practice.
    int maxelem = 1 << 30;
    for (int v = 0; v < nvar; ++v)
        if (n.vars[v].nsub > 0) maxelem = std::min(maxelem, n.vars[v].maxelem);
    uint32_t total = 0;
    int64_t at = 0;
    for (int64_t e = 0; e < n.entries; ++e) {
        int count = 1;
        if (ix >= 0) {
            if (e >= (int64_t)n.values[ix].size()) return fail(error, "index column ends early");
            const uint32_t t = n.values[ix][e];
            // Counts are differences of the running totals, with unsigned subtraction cast back to
            // signed. Example: totals 3, 3, 7 give counts 3, 0, 4 and starts 0, 3, 3.
            count = (int)(int32_t)(t - total);
            total = t;
            if (count < 0 || count > maxelem) return fail(error, "index value outside its range");
        }
        n.count.push_back(count);
        n.start.push_back(at);
        at += count;
    }
    for (int v = 0; v < nvar; ++v) {
        // Array columns need one value per element (the sum of the counts), scalar columns one per
        // entry.
        const int64_t need = n.vars[v].nsub > 0 ? at : n.entries;
        if ((int64_t)n.values[v].size() < need) return fail(error, "column " + n.vars[v].name + " ends early");
    }
    return true;
}

}  // namespace hbook::read
