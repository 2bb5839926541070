/*
 * Drives the writer through named scenarios and supplies the comparisons that the reference and
 * limit tests make on the files it writes. run_scenario opens one file, books and fills the
 * objects of a mode, writes them all and returns hrend's status. variable_words lists the byte
 * positions whose bits change from run to run, as pairs of byte offset and a 32-bit mask taken
 * most significant byte first. masked_difference and both masked_crc clear those bits before they
 * compare or checksum. directory_fault and data_records_crc check a file that was read back,
 * without any mask.
 */
#include "hbook_testlib.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <set>
#include <stdexcept>

#include "hbook/hbook.h"
#include "hbook/rzread.h"
#include "results/histograms.h"
#include "support/testutil.h"

namespace hbooktest {

namespace {

// The column order of these tags is the order in which each row value lands in the row-wise
// ntuples.
const std::vector<std::string> rwn_tags = {"X",         "A",      "Y",     "B",   "energy",
                                           "time",      "mass",   "z",     "electrons",
                                           "nf_nsf",    "range",  "tof",   "dE",  "brho",
                                           "weight"};

// Thirteen arrays of length N and two scalars; N may run from 0 to 15, which is why run_scenario
// always sets 15 slots of each array.
const char* const cwn_format =
    "N[0,15]:I,X(N):R,A(N):R,Y(N):R,B(N):R,ENERGY(N):R,TIME(N):R,MASS(N):R,Z(N):R,ELNUM(N):R,TOF(N):R,DE(N):R,"
    "BRHO(N):R,WEIGHT(N):R,RANGE:R,tpos:R";

// The pointers are in the format's array order, with ratio in WEIGHT's place, so index v in
// run_scenario picks the v-th array of the format.
std::array<float*, 13> columns(korvel_cwn_format& r)
{
    return {r.x, r.a, r.y, r.b, r.energy, r.time, r.mass, r.z, r.elnum, r.tof, r.de, r.brho, r.ratio};
}

// hbname must come after hbnt, because it adds block TEILCHEN to the ntuple with id 1 that hbnt
// creates.
void book_cwn(korvel_cwn_format& rec)
{
    hbook::hbnt(1, "SAVE", " ");
    hbook::hbname(1, "TEILCHEN", &rec, cwn_format);
}

}  // namespace

// An unknown mode books nothing, so an empty file is opened and closed; a failed hropen throws
// rather than returning a status.
int run_scenario(const std::string& mode, const std::string& path)
{
    // Static, so the one record whose address hbname receives keeps that address; each hfnt takes
    // the values set just before it.
    static korvel_cwn_format rec;
    const std::array<float*, 13> column = columns(rec);
    // Setting the limit again before each scenario gives every file the same starting memory, so
    // their bytes can be compared.
    hbook::hlimit(10000000);
    int istat = -1;
    hbook::hropen(95, "KORVEL", path, "N", 1024, istat);
    if (istat != 0) throw std::runtime_error("hropen failed for " + path);

    // Ntuple 2 takes only every third i, which gives 66 of the 200 rows, so the two ntuples grow
    // at different rates.
    if (mode == "mix") {
        hbook::hbook1(101, "1:energy", 100, 0.f, 1000.f, 0.f);
        hbook::hbookn(1, "Save 1", 15, "//KORVEL", 1000, rwn_tags);
        hbook::hbook2(102, "2:X*A", 50, -5.f, 5.f, 40, -50.f, 50.f, 0.f);
        hbook::hbookn(2, "Save 2", 15, "//KORVEL", 1000, rwn_tags);
        float row[15];
        for (int i = 1; i <= 200; ++i) {
            // For i = 3 the row runs 3.25, 3.5 and so on up to 6.75.
            for (int k = 1; k <= 15; ++k) row[k - 1] = (float)i + (float)k * 0.25f;
            hbook::hfn(1, row);
            hbook::hf1(101, (float)i * 4.9f, 1.f);
            if (i % 3 == 0) {
                for (int k = 1; k <= 15; ++k) row[k - 1] = (float)(-i - k);
                hbook::hfn(2, row);
            }
            // x runs from -4.95 to 5.0 and y from -50 to 49, so the fills stay within 102's booked
            // ranges.
            hbook::hf2(102, (float)i * 0.05f - 5.f, (float)(i % 100) - 50.f, 0.5f);
        }
    }
    if (mode == "cwn" || mode == "rwn" || mode == "hist") {
        hbook::hbook1(101, "title one", 50, -5.f, 5.f, 0.f);
        hbook::hbook2(102, "title two", 20, -5.f, 5.f, 10, 0.f, 10.f, 0.f);
    } else if (mode == "bighist") {
        hbook::hbook1(101, "1:energy", 5000, 0.f, 500.f, 0.f);
        hbook::hbook2(102, "2:X*A", 200, -5.f, 5.f, 100, -50.f, 50.f, 0.f);
    }
    // Both large modes write 100000 entries; they differ only in the modulus of N.
    const bool big_cwn = mode == "cwn100k" || mode == "bigcwn";
    if (mode == "cwn" || mode == "midcwn" || mode == "cwn0" || big_cwn) book_cwn(rec);
    if (mode == "rwn" || mode == "bigrwn") {
        hbook::hbookn(1, "Save 1", 15, "//KORVEL", 1000, rwn_tags);
        hbook::hbookn(2, "Save 2", 15, "//KORVEL", 1000, rwn_tags);
        hbook::hbookn(3, "Save 3", 15, "//KORVEL", 1000, rwn_tags);
    }
    // Some fills fall outside the booked ranges: 7.0 and -6.0 for 101 on -5 to 5, and x 6.0, -7.0
    // or y -1.0, 11.0 for 102.
    if (mode == "cwn" || mode == "rwn" || mode == "hist") {
        hbook::hf1(101, 0.05f, 1.0f);
        hbook::hf1(101, 1.23f, 2.5f);
        hbook::hf1(101, -4.99f, 0.5f);
        hbook::hf1(101, 7.0f, 3.0f);
        hbook::hf1(101, -6.0f, 1.5f);
        hbook::hf1(101, 1.23f, 0.25f);
        hbook::hf1(101, 4.99f, 1.0f);
        hbook::hf2(102, 0.1f, 0.5f, 1.0f);
        hbook::hf2(102, -4.9f, 9.9f, 2.0f);
        hbook::hf2(102, 6.0f, 5.0f, 0.5f);
        hbook::hf2(102, 1.0f, -1.0f, 0.75f);
        hbook::hf2(102, -7.0f, 11.0f, 1.25f);
        hbook::hf2(102, 0.1f, 0.5f, 0.125f);
    } else if (mode == "bighist") {
        for (int i = 1; i <= 20000; ++i) {
            // x spans -5 to 504.9 against a booking of 0 to 500, so both the underflow and the
            // overflow get entries; the weights cycle through 1, 1.5 and 2.
            const float x = (float)((i * 37) % 5100) * 0.1f - 5.f;
            hbook::hf1(101, x, 1.0f + (float)(i % 3) * 0.5f);
            hbook::hf2(102, (float)((i * 13) % 240) * 0.05f - 6.f, (float)((i * 7) % 110) - 55.f, 1.f);
        }
    }
    if (mode == "cwn") {
        // The third entry has N = 0, so it stores no array values at all.
        const int counts[3] = {1, 2, 0};
        for (int ie = 1; ie <= 3; ++ie) {
            rec.record_length = counts[ie - 1];
            // Setting -99 first fixes the slots past N, so no value left from an earlier entry
            // stays in the record.
            for (int v = 0; v < 13; ++v)
                for (int j = 0; j < 15; ++j) column[v][j] = -99.f;
            for (int j = 1; j <= rec.record_length; ++j) {
                // For entry 2, j = 1: b0 = 2000.25, so X(1) = 2010.25 and A(1) = 2020.25.
                const float b0 = (float)(ie * 1000) + (float)j * 0.25f;
                for (int v = 0; v < 13; ++v) column[v][j - 1] = b0 + 10.f * (float)(v + 1);
            }
            rec.range = ie == 2 ? 12.5f : -1000.f;
            rec.fragmentation_position = ie == 1 ? 0.375f : -1000.f;
            hbook::hfnt(1);
        }
    } else if (mode == "midcwn" || big_cwn) {
        const int ne = big_cwn ? 100000 : 10000;
        // midcwn writes 10000 entries with N = ie mod 4, cwn100k N = ie mod 14 and bigcwn N = ie
        // mod 16, which reaches the format's maximum of 15.
        const int nmod = mode == "midcwn" ? 4 : mode == "bigcwn" ? 16 : 14;
        for (int ie = 1; ie <= ne; ++ie) {
            rec.record_length = ie % nmod;
            for (int j = 1; j <= 15; ++j) {
                // For ie = 99999, j = 1: (999 * 4) + 0.25 = 3996.25, and X(1) = 4006.25, the value
                // the large test reads back.
                const float b0 = (float)((ie % 1000) * 4) + (float)j * 0.25f;
                for (int v = 0; v < 13; ++v) column[v][j - 1] = b0 + 10.f * (float)(v + 1);
            }
            rec.range = (float)(ie % 7) * 1.5f;
            rec.fragmentation_position = (float)(ie % 11) * 0.5f;
            hbook::hfnt(1);
        }
    }
    if (mode == "rwn") {
        float row[15];
        for (int id = 1; id <= 3; ++id) {
            // Ntuple 1 gets 3 rows, ntuple 2 gets 2 and ntuple 3 gets 4; each second row has
            // column 11 (range) set to -1000.
            const int nr = id == 2 ? 2 : id == 3 ? 4 : 3;
            for (int ir = 1; ir <= nr; ++ir) {
                for (int k = 1; k <= 15; ++k) row[k - 1] = (float)(id * 100 + ir * 10) + (float)k * 0.5f;
                if (ir == 2) row[10] = -1000.f;
                hbook::hfn(id, row);
            }
        }
    } else if (mode == "bigrwn") {
        float row[15];
        for (int id = 1; id <= 3; ++id)
            for (int ir = 1; ir <= 1000 * id; ++ir) {
                // Ntuple id gets 1000 * id rows.
                for (int k = 1; k <= 15; ++k) row[k - 1] = (float)(id * 10000 + ir % 1000) + (float)k * 0.5f;
                hbook::hfn(id, row);
            }
    }
    int icycle = 0;
    // hrout with id 0 writes every object in memory before hrend closes the file.
    hbook::hrout(0, icycle, " ");
    return hbook::hrend("KORVEL");
}

std::vector<std::pair<int64_t, uint32_t>> variable_words(const std::string& path, std::string& error)
{
    hbook::read::File f;
    // When the file cannot be opened, the mask is empty and error holds the reason from open.
    if (!f.open(path, error)) return {};
    return variable_words(f, error);
}

std::vector<std::pair<int64_t, uint32_t>> variable_words(const hbook::read::File& f, std::string& error)
{
    using namespace hbook::read;
    std::vector<std::pair<int64_t, uint32_t>> mask;
    const auto& recs = f.dir_records();
    // Maps a 1-based directory word to a byte offset, with 1024 words per directory record; word
    // 1025, for example, is the first word of the second directory record.
    auto dir_pos = [&](int64_t i) -> int64_t {
        const int64_t r = recs[(size_t)((i - 1) / 1024)];
        return ((r - 1) * 1024 + (i - 1) % 1024) * 4;
    };
    // Cycle dates keep their low 8 bits, so those bits are still compared.
    const uint32_t date_bits = 0xffffff00u;
    mask.emplace_back(dir_pos(10), 0xffffffffu);   // created
    mask.emplace_back(dir_pos(11), 0xffffffffu);   // modified
    // The tests read this word as the date of writing, like words 10 and 11.
    mask.emplace_back(dir_pos(f.dir(25) + 2), 0xffffffffu);
    for (const Key& k : f.keys())
        for (const Cycle& c : k.cycles) mask.emplace_back(dir_pos(c.index + 1), date_bits);
    // cycle entries left behind in the free words when the directory grew
    const int64_t lf = f.dir(28), lc = f.dir(29), le = f.dir(30);
    // A cycle entry starts on a word congruent to LE - 3 modulo 4, so its date word sits on LE - 2
    // modulo 4; with LE = 3072, that is every p with p mod 4 = 2.
    for (int64_t p = lf; p < lc; ++p)
        if ((p - (le - 2)) % 4 == 0) mask.emplace_back(dir_pos(p), date_bits);
    // user-record addresses in the column-wise ntuple headers
    for (const Key& k : f.keys()) {
        // Only keys with k2 = 0 are searched for column-wise ntuple headers.
        if (k.k2 != 0) continue;
        for (const Cycle& c : k.cycles) {
            Object o;
            std::vector<uint32_t> ws;
            std::vector<int64_t> where;
            if (!f.object(c, o, error) || !f.object_words(c, ws, &where, error)) return {};
            const Bank* ht = o.entry_bank();
            if (!ht || ht->name() != "HIDT") continue;
            const Bank* blk = o.at(ht->link(1));
            const Bank* nam = blk ? o.at(blk->link(1)) : nullptr;
            if (!nam) continue;
            const int nvar = (int)ht->data[1];
            // Each variable has a 12-word name entry whose last word is masked; where maps the
            // object's words to file offsets, even when the object spans several records.
            for (int v = 0; v < nvar; ++v) mask.emplace_back(where[(size_t)(nam->data_word + 12 * v + 11)], 0xffffffffu);
        }
    }
    // the stale tail of a single data record holds a program address
    std::set<int64_t> dirset(recs.begin(), recs.end());
    std::vector<int64_t> data;
    for (int64_t r = 2; r <= f.records(); ++r)
        if (!dirset.count(r)) data.push_back(r);
    // Masks word 1006 of the only data record, given as a byte offset.
    if (data.size() == 1) mask.emplace_back(((data[0] - 1) * 1024 + 1005) * 4, 0xffffffffu);
    return mask;
}

std::string masked_difference(const std::string& ours, const std::string& ref,
                              const std::vector<std::pair<int64_t, uint32_t>>& mask)
{
    if (ours.size() != ref.size())
        return "length " + std::to_string(ours.size()) + " instead of " + std::to_string(ref.size());
    std::string a = ours, b = ref;
    // Masks at the same position apply one after the other, so their bits add up.
    for (auto [pos, bits] : mask) {
        for (int i = 0; i < 4; ++i) {
            const unsigned char m = (unsigned char)(bits >> (24 - 8 * i));
            a[pos + i] = (char)(a[pos + i] & ~m);
            b[pos + i] = (char)(b[pos + i] & ~m);
        }
    }
    // Reports the first differing word as its record of 4096 bytes and its 1-based word, printing
    // the unmasked values.
    for (size_t i = 0; i < a.size(); i += 4) {
        if (std::memcmp(a.data() + i, b.data() + i, 4) != 0) {
            char buf[160];
            auto w = [](const std::string& s, size_t at) {
                return ((uint32_t)(unsigned char)s[at] << 24) | ((uint32_t)(unsigned char)s[at + 1] << 16) |
                       ((uint32_t)(unsigned char)s[at + 2] << 8) | (uint32_t)(unsigned char)s[at + 3];
            };
            std::snprintf(buf, sizeof buf, "record %zu word %zu: %08x instead of %08x", i / 4096 + 1,
                          (i % 4096) / 4 + 1, w(ours, i), w(ref, i));
            return buf;
        }
    }
    return "";
}

uint32_t masked_crc(const std::string& bytes, const std::vector<std::pair<int64_t, uint32_t>>& mask)
{
    std::string a = bytes;
    for (auto [pos, bits] : mask)
        for (int i = 0; i < 4; ++i) a[pos + i] = (char)(a[pos + i] & ~(unsigned char)(bits >> (24 - 8 * i)));
    return crc(a);
}

// Checksums the file in pieces between the sorted mask positions without copying it; a position
// already passed, such as a repeat, or one running past the end, is skipped.
uint32_t masked_crc(const unsigned char* bytes, size_t size, const std::vector<std::pair<int64_t, uint32_t>>& mask)
{
    auto m = mask;
    std::sort(m.begin(), m.end());
    uLong c = crc32(0L, Z_NULL, 0);
    int64_t at = 0;
    for (auto [pos, bits] : m) {
        if (pos < at || pos + 4 > (int64_t)size) continue;
        c = crc32(c, bytes + at, (uInt)(pos - at));
        unsigned char w[4];
        for (int i = 0; i < 4; ++i) w[i] = (unsigned char)(bytes[pos + i] & ~(unsigned char)(bits >> (24 - 8 * i)));
        c = crc32(c, w, 4);
        at = pos + 4;
    }
    c = crc32(c, bytes + at, (uInt)(size - at));
    return (uint32_t)c;
}

uint32_t crc(const std::string& bytes)
{
    return (uint32_t)crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), (uInt)bytes.size());
}

std::string directory_fault(const hbook::read::File& f)
{
    const int64_t lk = f.dir(27), lf = f.dir(28), lc = f.dir(29), le = f.dir(30);
    // Word 22 must count the free words strictly between LF and LC.
    if ((int32_t)f.dir(22) != lc - lf - 1)
        return "free words " + std::to_string((int32_t)f.dir(22)) + " where LC - LF - 1 = " + std::to_string(lc - lf - 1);
    // Every key takes 3 words between LK and LF.
    if ((int64_t)f.keys().size() * 3 != lf - lk) return "the key list does not hold the keys";
    std::set<int64_t> seen;
    for (const auto& k : f.keys())
        for (const auto& c : k.cycles)
            if (!seen.insert(c.index).second) return "cycle entry " + std::to_string(c.index) + " of two chains";
    // The cycle area from LC to LE must be whole 4-word entries, each on exactly one key's chain.
    for (int64_t c = lc; c + 3 <= le; c += 4)
        if (!seen.count(c)) return "cycle entry " + std::to_string(c) + " of no key";
    if ((int64_t)seen.size() * 4 != le + 1 - lc) return "cycles outside LC to LE";
    return "";
}

uint32_t data_records_crc(const hbook::read::File& f)
{
    // Checksums every record that is not a directory record, in record order, 4096 bytes each.
    const std::set<int64_t> dir(f.dir_records().begin(), f.dir_records().end());
    uLong c = crc32(0L, Z_NULL, 0);
    for (int64_t r = 1; r <= f.records(); ++r)
        if (!dir.count(r)) c = crc32(c, f.data() + (r - 1) * 4096, 4096);
    return (uint32_t)c;
}

// Returns an empty string if the file cannot be opened, is empty or cannot be read in full.
std::string read_bytes(const std::string& path)
{
    std::string s;
    FILE* fp = std::fopen(path.c_str(), "rb");
    if (!fp) return s;
    if (std::fseek(fp, 0, SEEK_END) == 0) {
        const long n = std::ftell(fp);
        if (n > 0 && std::fseek(fp, 0, SEEK_SET) == 0) {
            s.resize((size_t)n);
            if (std::fread(s.data(), 1, s.size(), fp) != s.size()) s.clear();
        }
    }
    std::fclose(fp);
    return s;
}

std::string data_dir()
{
    return testutil::source_dir() + "/tests/data/hbook";
}

}  // namespace hbooktest
