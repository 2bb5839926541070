// Reading HBOOK RZ files (exchange mode, 1024-word records): the top
// directory with its keys and cycles, the banks of every object, and the
// contents of histograms and ntuples. Every index read from the file is
// checked; a damaged file gives an error text, never a crash.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace hbook::read {

struct Cycle {
    int64_t index = 0;      // directory word of the cycle entry
    int cycle = 0;
    uint32_t date = 0;      // date word (flags in the low byte)
    int flags = 0;
    int64_t rec = 0, word = 0, nwords = 0, cont = 0, prev = 0;
};

struct Key {
    int64_t index = 0;      // directory word of the key entry
    int32_t k1 = 0, k2 = 0;
    std::vector<Cycle> cycles;   // newest first
};

struct Bank {
    int64_t ln = 0, l = 0;       // memory addresses as stored
    int64_t data_word = 0;       // object word (0-based) of data[0]
    int nio = 0, nl = 0, ns = 0;
    uint32_t idh = 0;
    int32_t idn = 0;
    uint32_t status = 0, next = 0, up = 0, orig = 0;
    std::vector<uint32_t> links; // links[k-1] = link -k
    std::vector<uint32_t> data;
    std::string name() const;
    uint32_t link(int k) const { return k >= 1 && k <= (int)links.size() ? links[k - 1] : 0; }
};

struct Object {
    uint32_t entry = 0;
    std::vector<Bank> banks;
    const Bank* at(uint32_t l) const;     // the bank of address l, or null
    const Bank* entry_bank() const { return at(entry); }
};

class File {
public:
    bool open(const std::string& path, std::string& error);
    // The same for a file's bytes held in memory.
    bool load(const std::string& bytes, std::string& error);
    int64_t records() const { return nrec_; }
    // The file's bytes.
    const unsigned char* data() const { return bytes_.get(); }
    size_t size() const { return size_; }
    // Word w (1-based) of record r, 0 outside the file.
    uint32_t word(int64_t r, int64_t w) const;
    // Directory word i (1-based).
    uint32_t dir(int64_t i) const { return i >= 1 && i < (int64_t)dir_.size() ? dir_[i] : 0; }
    int64_t dir_length() const { return (int64_t)dir_.size() - 1; }
    const std::vector<int64_t>& dir_records() const { return dir_records_; }
    const std::vector<Key>& keys() const { return keys_; }
    const Key* find(int32_t k1, int32_t k2) const;

    // Words of the object of cycle c; `where` gets the byte offset in the
    // file of every word when not null.
    bool object_words(const Cycle& c, std::vector<uint32_t>& out, std::vector<int64_t>* where,
                      std::string& error) const;
    bool object(const Cycle& c, Object& o, std::string& error) const;

private:
    bool parse(const std::string& name, std::string& error);
    std::unique_ptr<unsigned char[]> bytes_;
    size_t size_ = 0;
    int64_t nrec_ = 0;
    std::vector<uint32_t> dir_;
    std::vector<int64_t> dir_records_;
    std::vector<Key> keys_;
    std::unordered_map<uint64_t, size_t> index_;   // (k1, k2) -> keys_
};

// ------------------------------------------------------------------ contents

struct Hist1 {
    int id = 0;
    std::string title;
    uint32_t bits = 0, ntot = 0;
    int nx = 0;
    float xmin = 0, xmax = 0;
    int nbits = 0, entries = 0;
    uint32_t stat[6] = {};       // content words 3 to 8
    std::vector<float> chan;     // 0 underflow, 1..nx, nx+1 overflow
};

struct Hist2 {
    int id = 0;
    std::string title;
    uint32_t bits = 0, ntot = 0;
    int nx = 0, ny = 0;
    float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    uint32_t w10 = 0, w11 = 0;
    int nbits = 0, entries = 0;
    std::vector<float> cells;    // stored order: rows iy = ny+1 .. 0, ix = 0 .. nx+1
    float at(int ix, int iy) const { return cells[(size_t)(ny + 1 - iy) * (nx + 2) + ix]; }
};

struct RowNtuple {
    int id = 0;
    std::string title;
    int nvar = 0;
    int64_t entries = 0;
    std::vector<std::string> tags;   // 8 characters each
    std::vector<float> min, max;
    std::vector<float> rows;         // entries x nvar
};

struct ColumnVar {
    std::string name, block, index;
    char type = 'R';
    int size = 4, nsub = 0, maxelem = 1;
    int column = 0;
    bool is_index = false;
};

struct ColumnNtuple {
    int id = 0;
    std::string title;
    int64_t entries = 0;
    int nblocks = 0;
    std::vector<ColumnVar> vars;
    std::vector<std::vector<uint32_t>> values;   // per variable, all entries
    std::vector<int> count;                      // per entry: the index value
    std::vector<int64_t> start;                  // per entry: sum of the counts before it
    // Position in values[v] of the first value of variable v in entry e.
    int64_t first(size_t v, int64_t e) const { return vars[v].nsub > 0 ? start[e] : e; }
    // Number of values of variable v in entry e.
    int values_in(size_t v, int64_t e) const { return vars[v].nsub > 0 ? count[e] : 1; }
};

// The type of the object under (id, 0): "1D", "2D", "RWN", "CWN" or "" when
// unknown.
std::string object_type(const Object& o);
bool read_hist1(const File& f, const Object& o, Hist1& h, std::string& error);
bool read_hist2(const File& f, const Object& o, Hist2& h, std::string& error);
bool read_rwn(const File& f, const Object& o, RowNtuple& n, std::string& error);
bool read_cwn(const File& f, const Object& o, ColumnNtuple& n, std::string& error);

}  // namespace hbook::read
