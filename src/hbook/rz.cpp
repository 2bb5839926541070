/*
 * Writes an HBOOK RZ file: helpers pack names into 6-bit or 8-bit character words and turn ZEBRA
 * banks into object words, and a Writer streams those words into fixed lrec-word records while
 * keeping the directory in memory in d_. d_ is indexed from 1 and holds keys, 4-word cycle
 * entries, the list of directory records and the bitmap of used records; fixed words in it hold
 * the offsets read back as ld (24), lb (25), lk (27), lf (28), lc (29) and le (30), the free word
 * count (22) and the records in use (13). A file goes through create, then begin_object, fits and
 * put_object for each object, and ends with close. close writes the unfinished data record, the
 * directory records and finally the zero record 1. Only the first write error is kept, and close
 * reports it.
 */
#include "hbook/rz.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace hbook::rz {

namespace {

// When non-zero, date_now returns this word instead of reading the clock.
uint32_t fixed_date = 0;

// ZEBRA's 6-bit character code (directory names and key tags): -1 when the
// character has none.
int six_bit_code(char c)
{
    // Lower case gets the same code as upper case, so 'a' and 'A' both give 1 and '0' gives 27.
    if (c >= 'A' && c <= 'Z') return c - 'A' + 1;
    if (c >= 'a' && c <= 'z') return c - 'a' + 1;
    if (c >= '0' && c <= '9') return c - '0' + 27;
    if (c == ' ') return 45;
    if (c == '-') return 38;
    return -1;
}

// Packs `s` (blank padded to 4*nwords) four characters a word, the first in
// the lowest six bits; a blank after the first place of a word packs as 0.
std::vector<uint32_t> pack6(const std::string& s, int nwords)
{
    std::string t = s;
    t.resize(4 * nwords, ' ');
    std::vector<uint32_t> out;
    for (int k = 0; k < nwords; ++k) {
        uint32_t w = 0;
        for (int j = 0; j < 4; ++j) {
            char c = t[4 * k + j];
            // Only a leading blank keeps code 45: "AB" becomes "AB  " and packs as 1 | 2<<6 = 129.
            int code = (c == ' ' && j > 0) ? 0 : six_bit_code(c);
            w |= (uint32_t)code << (6 * j);
        }
        out.push_back(w);
    }
    return out;
}

// Big-endian: the highest byte goes first, whatever the host's byte order.
void put_be(unsigned char* p, uint32_t w)
{
    p[0] = (unsigned char)(w >> 24);
    p[1] = (unsigned char)(w >> 16);
    p[2] = (unsigned char)(w >> 8);
    p[3] = (unsigned char)w;
}

}  // namespace

// The first character lands in the highest byte, so put_be writes the characters back in their own
// order.
uint32_t text_word(const char* four)
{
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w = (w << 8) | (unsigned char)four[i];
    return w;
}

std::vector<uint32_t> text_words(const std::string& s, int nwords)
{
    // A negative count takes just enough words for s: 5 characters give 2 words, blank padded.
    if (nwords < 0) nwords = (int)((s.size() + 3) / 4);
    std::string t = s;
    t.resize(4 * (size_t)nwords, ' ');
    std::vector<uint32_t> out;
    out.reserve(nwords);
    for (int i = 0; i < nwords; ++i) out.push_back(text_word(t.data() + 4 * i));
    return out;
}

uint32_t fbits(float x)
{
    uint32_t w;
    // memcpy copies the bit pattern without breaking aliasing rules.
    std::memcpy(&w, &x, 4);
    return w;
}

float bitsf(uint32_t w)
{
    float x;
    std::memcpy(&x, &w, 4);
    return x;
}

// ------------------------------------------------------------------ banks

Bank::Bank(const char* name, int32_t idn_, uint32_t iohi_, int nl_, int ns_,
           std::vector<uint32_t> data_, std::vector<uint32_t> extra_io_)
    : idh(text_word(name)), idn(idn_), iohi(iohi_), nl(nl_), ns(ns_),
      extra_io(std::move(extra_io_)), data(std::move(data_)), links(nl_, 0),
      status((uint32_t)extra_io.size() << 18)
{
}

// ln is the bank's first word; l lies past the io word, the extra io words and the nl links, on
// the word where append puts the next link, so link k sits at l - k.
void Bank::place(int64_t first_word)
{
    ln = first_word;
    l = first_word + (int64_t)extra_io.size() + nl + 1;
}

void Bank::append(std::vector<uint32_t>& out, int64_t shift) const
{
    // Addresses are stored relative to shift; a zero link stays zero.
    auto a = [shift](int64_t v) { return (uint32_t)(v ? v - shift : 0); };
    out.push_back((iohi << 16) | (uint32_t)(extra_io.size() + nl + 12));
    out.insert(out.end(), extra_io.begin(), extra_io.end());
    // Links go from the highest number down, which is what puts link k exactly k words below l.
    for (int k = nl; k >= 1; --k) out.push_back(a(links[k - 1]));
    out.push_back(a(next));
    out.push_back(a(up));
    out.push_back(a(orig));
    out.push_back((uint32_t)idn);
    out.push_back(idh);
    out.push_back((uint32_t)nl);
    out.push_back((uint32_t)ns);
    out.push_back((uint32_t)data.size());
    out.push_back(status);
    out.insert(out.end(), data.begin(), data.end());
}

// Banks are laid out downward: each booking lowers p by the bank's size, so later banks lie lower.
void Division::book(Bank& b)
{
    p -= b.size();
    b.place(p);
}

// ln moves down by exactly as many words as the data gains, so the bank's upper end stays where it
// was.
void Division::grow_down(Bank& b, int extra)
{
    b.data.resize(b.data.size() + extra, 0);
    p -= extra;
    b.place(p);
}

void serialize(std::vector<uint32_t>& out, const Bank& entry, const std::vector<const Bank*>& banks,
               int64_t shift, bool single)
{
    out.clear();
    // A lone bank needs no segment table: a zero count, the bank's size and the entry address come
    // first.
    if (single) {
        out.push_back(0);
        out.push_back((uint32_t)entry.size());
        out.push_back((uint32_t)(entry.l - shift));
        entry.append(out, shift);
        return;
    }
    std::vector<const Bank*> sorted = banks;
    std::sort(sorted.begin(), sorted.end(), [](const Bank* a, const Bank* b) { return a->ln < b->ln; });
    std::vector<std::pair<int64_t, int64_t>> segs;
    int64_t body = 0;
    for (const Bank* b : sorted) {
        // Banks that touch, one ending where the next starts, merge into one segment. For example,
        // banks at 100 (10 words) and 110 (5 words) give the single segment 100..115.
        if (!segs.empty() && segs.back().second == b->ln)
            segs.back().second = b->ln + b->size();
        else
            segs.emplace_back(b->ln, b->ln + b->size());
        body += b->size();
    }
    out.reserve(3 + 2 * segs.size() + body);
    out.push_back((uint32_t)(2 * segs.size()));
    out.push_back((uint32_t)body);
    out.push_back((uint32_t)(entry.l - shift));
    for (auto& s : segs) {
        out.push_back((uint32_t)(s.first - shift));
        out.push_back((uint32_t)(s.second - shift));
    }
    for (const Bank* b : sorted) b->append(out, shift);
}

// ------------------------------------------------------------------ dates

uint32_t date_word(int year, int month, int day, int hour, int minute)
{
    // Two-digit years from 86 on count from 0 and those below from 14, so the minute count keeps
    // rising past the century.
    int yy = year % 100;
    int yymmdd = yy * 10000 + month * 100 + day;
    int64_t y = yymmdd < 860000 ? yy + 14 : yy - 86;
    int64_t m = minute + 60 * (hour + 24 * (day + 31 * (month + 12 * y)));
    // Months count as 31 days and years as 12 months. The count is cut to 24 bits and shifted into
    // the upper 24, leaving the low byte for the flags put_object ORs in.
    return (uint32_t)((m % (1 << 24)) << 8);
}

uint32_t date_now()
{
    if (fixed_date) return fixed_date;
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return date_word(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min);
}

void set_fixed_date(uint32_t word)
{
    fixed_date = word;
}

// ------------------------------------------------------------------ writer

namespace {

// Null means a FIFO is opened with fopen like any other path.
FifoOpener fifo_opener = nullptr;

// fopen(path, "wb"), but for a FIFO when the program set its opener.
std::FILE* open_for_writing(const std::string& path)
{
    struct stat st {};
    // The opener is used only for a path that already exists and is a FIFO; a path stat cannot see
    // is created by fopen.
    if (fifo_opener == nullptr || ::stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode))
        return std::fopen(path.c_str(), "wb");
    const int fd = fifo_opener(path.c_str());
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "wb");
    if (f == nullptr) {
        // errno is saved across close so that create's strerror(errno) reports why fdopen failed.
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return f;
}

}  // namespace

void set_fifo_opener(FifoOpener open_fifo)
{
    fifo_opener = open_fifo;
}

Writer::~Writer()
{
    // Closes the stream without writing the directory, so an unclosed file is left incomplete.
    discard();
}

void Writer::discard()
{
    if (fp_) std::fclose(fp_);
    fp_ = nullptr;
}

void Writer::fail(const std::string& what)
{
    // Only the first failure is kept; later calls keep its message.
    if (failed_) return;
    failed_ = true;
    failure_ = what;
}

bool Writer::create(const std::string& path, const std::string& top, const Limits& limits,
                    std::string& error)
{
    // The top name is packed into 4 words of four 6-bit characters, so it can hold at most 16.
    if (top.empty() || top.size() > 16) {
        error = "top directory name must have 1 to 16 characters";
        return false;
    }
    for (char c : top) {
        if (six_bit_code(c) < 0 || c == ' ') {
            error = "top directory name may hold only letters, digits and '-'";
            return false;
        }
    }
    fp_ = open_for_writing(path);
    if (!fp_) {
        error = std::strerror(errno);
        return false;
    }
    path_ = path;
    limits_ = limits;
    // Two directory records of lrec words; index 0 is unused so that index k is directory word k.
    d_.assign(2 * lrec + 1, 0);
    auto& d = d_;
    const uint32_t date = date_now();
    auto name = pack6(top, 4);
    std::copy(name.begin(), name.end(), d.begin() + 1);
    auto pw = text_words("        ", 2);
    d[7] = pw[0];
    d[8] = pw[1];
    // The initial offsets make the free count agree: lf = 1044 and lc = 2*lrec+1, so free = lc -
    // lf - 1 = 2*lrec - 1044. The cycle area starts empty because lc > le.
    d[9] = 0x800 | (uint32_t)top.size();
    d[10] = d[11] = date;
    d[12] = 32000;
    d[13] = 2;
    d[14] = 2 * lrec;
    d[20] = 2;
    d[22] = 2 * lrec - 1044;
    d[24] = 38;
    d[25] = 41;
    d[26] = d[27] = d[28] = 1044;
    d[29] = 2 * lrec + 1;
    d[30] = 2 * lrec;
    d[32] = 2;
    d[33] = 022;
    auto tags = pack6("HBOOK-IDVARIABLE", 4);
    std::copy(tags.begin(), tags.end(), d.begin() + 34);
    // d[38] is the count of directory records at ld, and d[39] and d[40] are their record numbers,
    // 2 and 3, matching used_.
    d[38] = 2;
    d[39] = 2;
    d[40] = 3;
    // d[lb] bounds how many bitmap words, from lb+3 on, close may set.
    d[41] = 1000;
    d[42] = lrec;
    d[43] = date;
    buf_.assign(lrec, 0);
    cur_ = 0;
    ip_ = 1;
    // Records 1 to 3 are the zero record and the two directory records, so data starts at record
    // 4.
    nextrec_ = 4;
    used_ = {2, 3};
    nexp_ = 0;
    sys_used_ = 2449;
    sys_free_ = 3;
    sys_dead_ = 0;
    shift_ = 0;
    started_ = false;
    keys_.clear();
    failed_ = false;
    failure_.clear();
    // Record 1 (zero) and the directory records are written at the close;
    // the stream begins with record 4.
    filepos_ = -1;
    return true;
}

void Writer::write_record(int64_t rec, const uint32_t* words)
{
    if (!fp_ || failed_) return;
    unsigned char bytes[4 * lrec];
    for (int i = 0; i < lrec; ++i) put_be(bytes + 4 * i, words[i]);
    // Record rec starts (rec-1)*4*lrec bytes into the file; with 1024-word records, record 4
    // starts at byte 12288.
    const int64_t pos = (rec - 1) * 4 * lrec;
    // A partial record written again later needs a seek; consecutive records do not.
    if (pos != filepos_) {
        if (std::fseek(fp_, (long)pos, SEEK_SET) != 0) {
            fail(std::strerror(errno));
            return;
        }
    }
    if (std::fwrite(bytes, 1, sizeof bytes, fp_) != sizeof bytes) {
        fail(std::strerror(errno));
        filepos_ = -1;
        return;
    }
    filepos_ = pos + (int64_t)sizeof bytes;
}

void Writer::need(int64_t n)
{
    // Dead words are taken back before the space grows.
    if (sys_free_ < n && sys_dead_) {
        sys_free_ += sys_dead_;
        sys_used_ -= sys_dead_;
        sys_dead_ = 0;
    }
    if (sys_free_ < n) {
        // Growth is an eighth of the used words plus the shortfall. With used 2449, free 3 and n
        // 10: nsh = 306 + 7 = 313, after which free is 306 and used is 2459. Once objects have
        // begun, every growth adds to shift_, which offsets bank addresses in serialize.
        int64_t nsh = sys_used_ / 8 + (n - sys_free_);
        sys_free_ += nsh;
        if (started_) shift_ += nsh;
    }
    sys_free_ -= n;
    sys_used_ += n;
}

int64_t Writer::alloc(int64_t n)
{
    // Records come out consecutively, and each one is remembered for the bitmap written by close.
    int64_t r = nextrec_;
    nextrec_ += n;
    for (int64_t i = 0; i < n; ++i) used_.push_back(r + i);
    return r;
}

std::vector<int64_t> Writer::chain(int64_t c) const
{
    // an older cycle was made earlier and stands higher: the chain climbs
    std::vector<int64_t> out;
    // The low 16 bits of a cycle's first word link to the older cycle. The walk stops at a zero
    // link, an address outside lc..le-3, or one that does not climb, so the newest cycle comes
    // first.
    for (int64_t last = 0; c > last && c >= (int64_t)d_[29] && c + 3 <= (int64_t)d_[30]; c = d_[c] & 0xffff) {
        out.push_back(c);
        last = c;
    }
    return out;
}

void Writer::remove_cycles(const std::vector<int64_t>& gone)
{
    if (gone.empty()) return;
    auto& d = d_;
    const int64_t lc = d[29], le = d[30], lk = d[27];
    const std::unordered_set<int64_t> drop(gone.begin(), gone.end());
    std::unordered_map<int64_t, int64_t> moved;
    // from the top down, so that no entry is overwritten before it moved
    int64_t to = le - 3;
    // For example, with cycles at 100, 104 and 108 and 104 dropped: 108 stays, 100 moves to 104,
    // the new lc is 104, words 100..103 are cleared, and the free count gains 4.
    for (int64_t c = le - 3; c >= lc; c -= 4) {
        if (drop.count(c)) continue;
        if (to != c) {
            std::copy(d.begin() + c, d.begin() + c + 4, d.begin() + to);
            moved.emplace(c, to);
        }
        to -= 4;
    }
    const int64_t new_lc = to + 4;
    std::fill(d.begin() + lc, d.begin() + new_lc, 0);
    d[29] = (uint32_t)new_lc;
    d[22] += (uint32_t)(new_lc - lc);
    auto follow = [&](int64_t c) -> int64_t {
        if (drop.count(c)) return 0;
        auto m = moved.find(c);
        return m == moved.end() ? c : m->second;
    };
    // Word 0 of each 3-word key entry holds its newest cycle; a key whose cycles all went gets 0.
    for (uint32_t i = 0; i < d[31]; ++i) d[lk + 3 * i] = (uint32_t)follow(d[lk + 3 * i]);
    for (int64_t c = new_lc; c <= le - 3; c += 4) {
        const int64_t prev = d[c] & 0xffff;
        // The high half (the continuation record) is kept; only the link to the older cycle is
        // remapped.
        if (prev) d[c] = (d[c] & 0xffff0000u) | (uint32_t)(follow(prev) & 0xffff);
    }
}

void Writer::remove_key(uint64_t key, int64_t ordinal)
{
    auto& d = d_;
    const int64_t slot = (int64_t)d[27] + 3 * ordinal, lf = d[28];
    const std::vector<int64_t> gone = chain(d[slot]);
    // Later key entries slide down 3 words, and ordinals above the removed key drop by one to
    // match.
    std::copy(d.begin() + slot + 3, d.begin() + lf, d.begin() + slot);
    std::fill(d.begin() + lf - 3, d.begin() + lf, 0);
    d[28] -= 3;
    d[31] -= 1;
    d[22] += 3;
    keys_.erase(key);
    for (auto& k : keys_)
        if (k.second > ordinal) --k.second;
    remove_cycles(gone);
}

void Writer::drop_older_cycles()
{
    const auto& d = d_;
    std::vector<int64_t> gone;
    for (uint32_t i = 0; i < d[31]; ++i) {
        // Only the first, newest cycle of each key is kept.
        const std::vector<int64_t> cycles = chain(d[(int64_t)d[27] + 3 * i]);
        if (cycles.size() > 1) gone.insert(gone.end(), cycles.begin() + 1, cycles.end());
    }
    remove_cycles(gone);
}

bool Writer::expand()
{
    auto& d = d_;
    const int64_t le_old = d[30];
    // No change is made when the directory would pass its word limit or the record quota.
    if (le_old + lrec > limits_.max_directory_words) return false;
    if ((int64_t)d[13] + 1 > limits_.max_records) return false;
    // past 64 K words an older cycle could no longer be linked
    if (le_old <= linked_directory_words && le_old + lrec > linked_directory_words) drop_older_cycles();
    const int64_t ld = d[24], lb = d[25], lk = d[27], lf = d[28], lc = d[29], le = d[30];
    const int64_t rec = alloc(1);
    if (nexp_ == 0) {
        // the first time the directory bank is copied, later it grows in place
        need(le + lrec + 20);
        // The first growth counts the whole old bank as dead copy space; later growths only add
        // lrec.
        sys_dead_ += le + 20;
    } else {
        need(lrec);
    }
    d.resize(d.size() + lrec, 0);
    // One of the new words goes to the record list, which grows by one entry.
    d[22] += lrec - 1;
    if (lc < le) {
        for (uint32_t i = 0; i < d[31]; ++i) d[lk + 3 * i] += lrec;
        for (int64_t c = lc; c <= le - 3; c += 4) {
            uint32_t prev = d[c] & 0xffff;
            if (prev) d[c] = (d[c] & 0xffff0000u) | ((prev + lrec) & 0xffff);
        }
        // the cycle block moves up; its old words stay behind
        std::copy_backward(d.begin() + lc, d.begin() + le + 1, d.begin() + le + 1 + lrec);
    }
    d[29] = (uint32_t)(lc + lrec);
    d[30] = (uint32_t)(le + lrec);
    // Everything from lb to lf moves up one word to make room for the new record number after the
    // list; that is why the offsets at 25..28 each go up by one.
    std::copy_backward(d.begin() + lb, d.begin() + lf, d.begin() + lf + 1);
    const uint32_t nrd = d[ld];
    d[ld] = nrd + 1;
    d[ld + nrd + 1] = (uint32_t)rec;
    d[13] += 1;
    d[14] += lrec;
    for (int k : {25, 26, 27, 28}) d[k] += 1;
    ++nexp_;
    return true;
}

int64_t Writer::begin_object()
{
    if (!started_) {
        // Runs only for the first object, and is the only place remnant can seed the data buffer.
        need(lrec + 11);
        started_ = true;
        if (remnant) {
            std::vector<uint32_t> r = remnant();
            r.resize(lrec, 0);
            buf_ = std::move(r);
        }
    }
    // 19 free words cover the worst case of the next object; fits uses the same threshold.
    if ((int32_t)d_[22] < 2 + 4 * 4 + 1) {
        if (!expand()) return -1;
    }
    // The shift returned is the one serialize must subtract for this object.
    return shift_;
}

bool Writer::key_exists(uint32_t k1, uint32_t k2) const
{
    return keys_.count(key_of(k1, k2)) != 0;
}

bool Writer::fits(const std::vector<Planned>& plan) const
{
    // Simulates the plan on copies of the counters; no state of the writer changes.
    int64_t nfree = (int32_t)d_[22];
    int64_t le = d_[30];
    int64_t rused = d_[13];
    int64_t cur = cur_, ip = ip_;
    std::unordered_set<uint64_t> added;
    for (const Planned& p : plan) {
        if (p.nwords >= (1 << 20)) return false;
        if (nfree < 19) {
            if (le + lrec > limits_.max_directory_words) return false;
            if (rused + 1 > limits_.max_records) return false;
            le += lrec;
            nfree += lrec - 1;
            rused += 1;
        }
        const int64_t nd = p.nwords;
        const int64_t nleft = lrec - ip + 1;
        // Records needed past the current one. With lrec 1024, ip 1000 (25 words left) and nd
        // 3000: (3000-25-1)/1024+1 = 3, and ip ends at (3999-1)%1024+2 = 928.
        int64_t nr = nd <= nleft ? 0 : (nd - nleft - 1) / lrec + 1;
        if (cur == 0) nr += 1;
        if (rused + nr > limits_.max_records) return false;
        rused += nr;
        const int64_t start = (cur == 0 || ip > lrec) ? 1 : ip;
        const int64_t last = start - 1 + nd;
        ip = (last - 1) % lrec + 2;
        cur = 1;
        const uint64_t k = key_of(p.k1, p.k2);
        // A key already known costs one 4-word cycle; a new key also needs a 3-word key entry.
        if (keys_.count(k) || added.count(k)) {
            nfree -= 4;
        } else {
            added.insert(k);
            nfree -= 7;
        }
    }
    // Record numbers must fit the 16-bit halves of the cycle words.
    return nextrec_ + (rused - d_[13]) <= 65535;
}

bool Writer::put_object(uint32_t k1, uint32_t k2, const std::vector<uint32_t>& words, uint32_t flags)
{
    auto& d = d_;
    const int64_t nd = (int64_t)words.size();
    if (nd >= (1 << 20)) return false;
    const int64_t nleft0 = lrec - ip_ + 1;
    int64_t nr = nd <= nleft0 ? 0 : (nd - nleft0 - 1) / lrec + 1;
    if (cur_ == 0) nr += 1;
    if ((int64_t)d[13] + nr > limits_.max_records || nextrec_ + nr - 1 > 65535) return false;
    // Room is needed for one key entry and one cycle.
    if ((int32_t)d[22] < 7) return false;

    auto it = keys_.find(key_of(k1, k2));
    if (it != keys_.end() && (int64_t)d[30] > linked_directory_words) {
        // the new cycle could not be linked to the older one: the key is
        // deleted and made again at the end of the key list
        remove_key(it->first, it->second);
        it = keys_.end();
    }
    const int64_t ialloc = nr > 0 ? alloc(nr) : 0;
    int64_t nleft = nleft0;
    int64_t ir1, ir2;
    // A new object starts in a fresh record when there is no current record or it is full;
    // otherwise it continues in cur_, and ir2 is the first newly allocated record.
    if (cur_ == 0 || ip_ > lrec) {
        ip_ = 1;
        nleft = lrec;
        cur_ = ir1 = ialloc;
        ir2 = nr > 1 ? ialloc + 1 : 0;
    } else {
        ir1 = cur_;
        ir2 = ialloc;
    }
    const int64_t ip1 = ip_;
    int64_t pos = 0;
    while (pos < nd) {
        if (ip_ > lrec) {
            // After ir1 comes ir2, then the records after it, which alloc made consecutive.
            cur_ = cur_ == ir1 ? ir2 : cur_ + 1;
            ip_ = 1;
        }
        const int64_t take = std::min(nd - pos, lrec - ip_ + 1);
        std::copy(words.begin() + pos, words.begin() + pos + take, buf_.begin() + (ip_ - 1));
        pos += take;
        ip_ += take;
        // A full record is written at once; a partial one stays in buf_ and is written again later
        // at the same record number.
        if (ip_ > lrec) write_record(cur_, buf_.data());
    }

    // A new cycle takes the 4 words just below lc, so the cycle area grows downward and older
    // cycles stand higher.
    const int64_t lc = (int64_t)d[29] - 4;
    uint32_t prev = 0, cyc = 1;
    int64_t slot;
    if (it == keys_.end()) {
        slot = d[28];
        d[slot + 1] = k1;
        d[slot + 2] = k2;
        keys_.emplace(key_of(k1, k2), (int64_t)d[31]);
        d[31] += 1;
        d[28] += 3;
        d[22] -= 3;
    } else {
        slot = (int64_t)d[27] + 3 * it->second;
        prev = d[slot];
        // The cycle number is in the bits from 20 up of the old cycle's fourth word, above the
        // 20-bit length.
        cyc = (d[prev + 3] >> 20) + 1;
    }
    d[slot] = (uint32_t)lc;
    // The high half names the continuation record only when the object spills past its first
    // record.
    d[lc] = (uint32_t)((nleft < nd ? (ir2 << 16) : 0) | prev);
    d[lc + 1] = date_now() | flags;
    d[lc + 2] = (uint32_t)((ir1 << 16) | ip1);
    d[lc + 3] = (cyc << 20) | (uint32_t)nd;
    d[29] = (uint32_t)lc;
    d[22] -= 4;
    d[13] += (uint32_t)nr;
    d[14] += (uint32_t)nd;
    // The word total carries into d[15] every million: 999500 plus 800 leaves 300 and adds 1 to
    // d[15].
    if (d[14] > 1000000) {
        d[15] += 1;
        d[14] -= 1000000;
    }
    d[18] = d[19] = (uint32_t)cur_;
    d[20] = (uint32_t)ip_;
    return true;
}

bool Writer::close()
{
    if (!fp_) return !failed_;
    auto& d = d_;
    // ip_ <= lrec means the current record holds words not yet written; a full record was already
    // written at 671.
    if (cur_ && ip_ <= lrec) write_record(cur_, buf_.data());
    d[11] = date_now();
    const int64_t lb = d[25];
    for (int64_t r : used_) {
        // Record r sets bit (r-1)%32 of word lb+3+(r-1)/32; record 37 sets bit 4 of word lb+4.
        const int64_t w = lb + 3 + (r - 1) / 32;
        if (r >= 1 && w < lb + 3 + (int64_t)d[lb] && w < (int64_t)d.size()) d[w] |= 1u << ((r - 1) % 32);
    }
    const int64_t ld = d[24];
    // Directory record i is written from word 1 + i*lrec of d, to the record number listed at
    // ld+1+i.
    for (uint32_t i = 0; i < d[ld]; ++i) write_record(d[ld + 1 + i], d.data() + 1 + (int64_t)i * lrec);
    const std::vector<uint32_t> zero(lrec, 0);
    // Record 1 is written last, as all zeros.
    write_record(1, zero.data());
    if (std::fflush(fp_) != 0) fail(std::strerror(errno));
    if (std::fclose(fp_) != 0) fail(std::strerror(errno));
    fp_ = nullptr;
    return !failed_;
}

}  // namespace hbook::rz
