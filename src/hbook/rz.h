// ZEBRA banks of HBOOK's memory division and the RZ file writer under them.
//
// The file is a sequence of 1024-word records in exchange mode (big-endian
// words): record 1 zero, records 2 and 3 the top directory, then the data
// stream of the objects. An object is the exchange image of a group of banks
// (segment table + bank words); its place is recorded in the directory as a
// key and a cycle. The memory addresses that appear inside the objects
// (links, segment tables) follow HBOOK's allocation order, so that the files
// are the ones HBOOK itself writes for the same calls.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace hbook::rz {

constexpr int lrec = 1024;                    // words per record

// Addresses of HBOOK's division with a 10 000 000-word working memory and one
// open file, before any move of the division.
constexpr int64_t addr_lcdir = 0x988793;      // memory directory bank
constexpr int64_t addr_first_origin = addr_lcdir - 2;
constexpr int64_t addr_ltab = 0x988563;       // id table bank
constexpr int64_t addr_top = 0x98836E;        // booked banks stack down from here
constexpr int64_t addr_user_record = 0x98966E; // the user's ntuple record
constexpr int64_t addr_master_link = 0x989751; // HBOOK's master link variable

// Text word of four characters, first character in the most significant byte.
uint32_t text_word(const char* four);
// Words of `s`, blank padded to `nwords` words (or to whole words when -1).
std::vector<uint32_t> text_words(const std::string& s, int nwords = -1);
// Float <-> its IEEE-754 single-precision bit pattern.
uint32_t fbits(float x);
float bitsf(uint32_t w);

// One bank of the division.
struct Bank {
    uint32_t idh = 0;                  // four-character name
    int32_t idn = 0;                   // numeric id
    uint32_t iohi = 0;                 // IO descriptor constant
    int nl = 0, ns = 0;                // links, structural links
    std::vector<uint32_t> extra_io;    // further IO descriptor words
    std::vector<uint32_t> data;
    std::vector<int64_t> links;        // links[k-1] = link -k (addresses)
    int64_t next = 0, up = 0, orig = 0;
    uint32_t status = 0;
    int64_t ln = 0, l = 0;             // first word, bank address

    Bank() = default;
    Bank(const char* name, int32_t idn, uint32_t iohi, int nl, int ns,
         std::vector<uint32_t> data, std::vector<uint32_t> extra_io = {});
    int64_t size() const { return 1 + (int64_t)extra_io.size() + nl + 9 + (int64_t)data.size(); }
    void place(int64_t first_word);
    // Appends the exchange image of the bank, addresses moved down by `shift`.
    void append(std::vector<uint32_t>& out, int64_t shift) const;
};

// HBOOK's division: banks are stacked downwards in booking order.
struct Division {
    int64_t p = addr_top;
    void book(Bank& b);
    void grow_down(Bank& b, int extra);
};

// Object image of a group of banks with `entry` as entry bank; `single` gives
// the one-bank form without segment table.
void serialize(std::vector<uint32_t>& out, const Bank& entry, const std::vector<const Bank*>& banks,
               int64_t shift, bool single = false);

// Packed date word of the directory and the cycles for a local time.
uint32_t date_word(int year, int month, int day, int hour, int minute);
// The date word of the present local time (or the fixed word set for tests).
uint32_t date_now();
void set_fixed_date(uint32_t word);

// How a file to be written that is a FIFO (named pipe) is opened: a
// function that returns its descriptor open for writing (or -1 with errno
// set). The plain open waits for the FIFO's reader where no signal the
// program catches ends the wait, so the program sets one that can be
// stopped; nullptr (the default) keeps the plain open. Any other file is
// opened as it is.
using FifoOpener = int (*)(const char* path);
void set_fifo_opener(FifoOpener open_fifo);

// Directory length up to which a key keeps its older cycles: the link from a
// cycle to the one before it is a 16-bit field. In a longer directory a key
// written again is deleted and made anew at the end of the key list, and the
// older cycles are dropped when the directory grows past this length.
constexpr int64_t linked_directory_words = 65536;

// Limits of the file: records (quota less the library's reserve) and
// directory length in words. The directory's list of its own records must
// stay in its first record, beside the header: at most 982 extensions.
struct Limits {
    int max_records = 31997;
    int max_directory_words = 2 * lrec + 982 * lrec;
};

// A write that is planned: key and length in words.
struct Planned {
    uint32_t k1, k2;
    int64_t nwords;
};

// The RZ file being written: the directory image, the one record buffer and
// the division moves that the directory growth causes.
class Writer {
public:
    ~Writer();
    // Creates the file; false with `error` set when it cannot be created.
    bool create(const std::string& path, const std::string& top, const Limits& limits,
                std::string& error);
    bool is_open() const { return fp_ != nullptr; }
    const std::string& path() const { return path_; }

    // Call before encoding an object: starts the stream on the first call and
    // grows the directory when it is short of room. Returns the current
    // downward move of the division's addresses, or -1 when the directory
    // cannot grow any more.
    int64_t begin_object();
    // Stores the object under the key (k1, k2), a new cycle when the key
    // exists. False when a limit would be passed (nothing is written then).
    bool put_object(uint32_t k1, uint32_t k2, const std::vector<uint32_t>& words, uint32_t flags);
    // True when the planned writes, made in this order from now on, stay
    // within the limits.
    bool fits(const std::vector<Planned>& plan) const;
    bool key_exists(uint32_t k1, uint32_t k2) const;

    // Writes the last record and the directory and closes the file. False
    // when any write of the file failed.
    bool close();
    // Abandons the file without writing more.
    void discard();

    bool write_failed() const { return failed_; }
    const std::string& failure() const { return failure_; }

    // Supplies the first content of the record buffer (the stale memory image
    // a one-record file carries in its tail).
    std::function<std::vector<uint32_t>()> remnant;

private:
    void need(int64_t n);
    bool expand();
    // Removes the key of ordinal `ordinal` (0-based, key list order) with its cycles.
    void remove_key(uint64_t key, int64_t ordinal);
    // Removes the cycle entries at the directory words `gone`: the entries
    // below them move up, and the pointers to the moved ones follow.
    void remove_cycles(const std::vector<int64_t>& gone);
    // Drops every cycle but the newest of each key.
    void drop_older_cycles();
    // The cycles of a key from the newest, whose entry is at `c`, on.
    std::vector<int64_t> chain(int64_t c) const;
    int64_t alloc(int64_t n);
    void write_record(int64_t rec, const uint32_t* words);
    void fail(const std::string& what);
    static uint64_t key_of(uint32_t k1, uint32_t k2) { return ((uint64_t)k1 << 32) | k2; }

    FILE* fp_ = nullptr;
    std::string path_;
    Limits limits_;
    std::vector<uint32_t> d_;          // directory, 1-based (d_[0] unused)
    std::vector<uint32_t> buf_;        // the record buffer, never cleared
    int64_t cur_ = 0;                  // record holding the stream's end
    int64_t ip_ = 1;                   // next free word in it
    int64_t nextrec_ = 4;
    std::vector<int64_t> used_;
    int nexp_ = 0;
    int64_t sys_used_ = 2449, sys_free_ = 3, sys_dead_ = 0;
    int64_t shift_ = 0;
    bool started_ = false;
    std::unordered_map<uint64_t, int64_t> keys_;   // key -> ordinal (0-based)
    int64_t filepos_ = -1;             // byte position of the stream, -1 unknown
    bool failed_ = false;
    std::string failure_;
};

}  // namespace hbook::rz
