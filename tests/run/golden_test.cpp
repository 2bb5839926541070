// Whole runs against stored outputs: every deck of tests/data/golden is run
// in a fresh directory with the stopping-power, matrix, fit and ray files
// stored beside it, and every file the run writes must equal, byte for byte,
// the one stored under tests/data/golden/expected/<deck>/: the listing
// without its date and time lines, the summary table, the collimator counts,
// the text list-mode files (a compressed one after decompression), the VANTO
// file, and the HBOOK file with its date words masked. The standard output
// (with the error output, as one stream) must equal <deck>.stdout without
// its time lines. The run must write no file that is not stored, and every
// stored file must be written.
//
// A stored file changes only on purpose: in the commit that changes the
// numbers, with the reason (README.md beside the decks).
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hbook/hbook.h"
#include "hbook/rz.h"
#include "support/testutil.h"

using testutil::RunResult;
using testutil::TempDir;

namespace {

namespace fs = std::filesystem;

std::string golden_dir() { return testutil::source_dir() + "/tests/data/golden"; }

std::set<std::string> files_in(const std::string& dir)
{
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file()) names.insert(e.path().filename().string());
    return names;
}

bool starts_with(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }
bool ends_with(const std::string& s, const std::string& p)
{
    return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

// The deck names without ".in", in order.
std::vector<std::string> golden_decks()
{
    std::vector<std::string> stems;
    for (const std::string& n : files_in(golden_dir()))
        if (ends_with(n, ".in")) stems.push_back(n.substr(0, n.size() - 3));
    return stems;
}

// The listing or the standard output without the lines that hold the date
// and the run times.
std::string without_time_lines(const std::string& text)
{
    std::istringstream in(text);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        if (starts_with(line, "    KORVEL 4.2 (PAW) ") || starts_with(line, "        used cpu  time :") ||
            starts_with(line, "        execution time :"))
            continue;
        out += line + "\n";
    }
    return out;
}

// The decompressed text of a gzip file; an error text when it is damaged.
std::string gunzipped(const std::string& path)
{
    gzFile f = gzopen(path.c_str(), "rb");
    if (f == nullptr) return "<cannot open " + path + ">";
    std::string text;
    char buf[65536];
    int n = 0;
    while ((n = gzread(f, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    int err = 0;
    const char* msg = gzerror(f, &err);
    if (n < 0 || err != Z_OK) text += std::string("<damaged: ") + msg + ">";
    gzclose(f);
    return text;
}

// HBOOK files: 4096-byte records of big-endian words.
constexpr size_t rz_record_words = 1024;

uint32_t word_at(const std::string& bytes, size_t offset)
{
    if (offset + 4 > bytes.size()) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

void put_word(std::string& bytes, size_t offset, uint32_t w)
{
    if (offset + 4 > bytes.size()) return;
    for (int k = 0; k < 4; ++k) bytes[offset + k] = static_cast<char>((w >> (24 - 8 * k)) & 0xff);
}

// Byte offset of word w (1-based) of record r (1-based).
size_t record_word(size_t r, size_t w) { return ((r - 1) * rz_record_words + (w - 1)) * 4; }

// The HBOOK file's bytes with the words that hold the local time of the run
// set to 0, and nothing else: the top directory's words 10 (created), 11
// (last saved) and LB+2 (created, LB its word 25), and the date field (bits 9
// to 32, the flags byte stays) of word 2 of every cycle entry on the cycle
// block's 4-word grid from LE (word 30) down to LF (word 28); below LC these
// are the copies a directory extension leaves behind. The directory's words
// are found through its record list (word LD = 24 holds their number, the
// words after it the records). tests/data/golden/mask-hbk-dates.pl does the
// same for the stored files.
std::string without_dates(std::string bytes)
{
    if (bytes.size() % (4 * rz_record_words) != 0 || bytes.size() < 3 * 4 * rz_record_words) return bytes;
    std::vector<size_t> records = {2};   // the first record holds the list
    const size_t ld = word_at(bytes, record_word(2, 24));
    const size_t nrd = word_at(bytes, record_word(2, ld));
    auto dir_offset = [&](size_t i) -> size_t {
        const size_t k = (i - 1) / rz_record_words;
        if (i == 0 || k >= records.size() || records[k] == 0) return bytes.size();
        return record_word(records[k], (i - 1) % rz_record_words + 1);
    };
    for (size_t k = 1; k <= nrd && k < 1000; ++k) {
        const size_t r = word_at(bytes, dir_offset(ld + k));
        if (k == 1)
            records[0] = r;
        else
            records.push_back(r);
    }
    const size_t lb = word_at(bytes, dir_offset(25)), lf = word_at(bytes, dir_offset(28)),
                 le = word_at(bytes, dir_offset(30));
    for (size_t i : {size_t{10}, size_t{11}, lb + 2}) put_word(bytes, dir_offset(i), 0);
    for (size_t c = le - 3; c + 1 >= lf && c >= 1 && c <= le; c -= 4)
        put_word(bytes, dir_offset(c + 1), word_at(bytes, dir_offset(c + 1)) & 0xffu);
    return bytes;
}

// What a written file is compared as, and under which stored name.
struct Compared {
    std::string stored_name, content;
};

Compared comparable(const std::string& dir, const std::string& name)
{
    const std::string path = dir + "/" + name;
    if (ends_with(name, ".out")) return {name, without_time_lines(testutil::read_file(path))};
    if (ends_with(name, ".gz")) return {name + ".text", gunzipped(path)};
    if (ends_with(name, ".hbk")) return {name, without_dates(testutil::read_file(path))};
    return {name, testutil::read_file(path)};
}

// The first differing lines of two texts, with their line numbers.
std::string first_differences(const std::string& want, const std::string& got)
{
    std::istringstream a(want), b(got);
    std::ostringstream out;
    int shown = 0;
    size_t line = 0;
    std::string la, lb;
    for (;;) {
        const bool ha = static_cast<bool>(std::getline(a, la));
        const bool hb = static_cast<bool>(std::getline(b, lb));
        ++line;
        if (!ha && !hb) break;
        if (ha && hb && la == lb) continue;
        out << "  line " << line << ":\n    stored: " << (ha ? la : "<end of file>") << "\n    run:    "
            << (hb ? lb : "<end of file>") << "\n";
        if (++shown == 8) {
            out << "  ...\n";
            break;
        }
    }
    if (shown == 0) out << "  (the same lines; the files differ in their line ends or their last byte)\n";
    return out.str();
}

// The first differing words of two HBOOK files, by record and word, and
// what hbkdump prints differently for them, which names the histogram,
// ntuple or directory field.
std::string hbk_differences(const std::string& stored_path, const std::string& want,
                            const std::string& written_path, const std::string& got, const std::string& dir)
{
    std::ostringstream out;
    int shown = 0;
    auto hex = [](const std::string& bytes, size_t off) -> std::string {
        if (off + 4 > bytes.size()) return "<end of file>";
        char h[16];
        std::snprintf(h, sizeof h, "0x%08x", word_at(bytes, off));
        return h;
    };
    for (size_t off = 0; off < std::max(want.size(), got.size()) && shown < 8; off += 4) {
        if (hex(want, off) == hex(got, off)) continue;
        out << "  record " << off / 4 / rz_record_words + 1 << " word " << off / 4 % rz_record_words + 1
            << ": stored " << hex(want, off) << ", run " << hex(got, off) << "\n";
        ++shown;
    }
    const std::string tool = testutil::tool_bin("hbkdump");
    const RunResult a = testutil::run_program({tool, stored_path}, dir);
    const RunResult b = testutil::run_program({tool, written_path}, dir);
    if (a.out != b.out) out << " hbkdump of the two:\n" << first_differences(a.out, b.out);
    return out.str();
}

// Copies every regular file of `from` into `to`; returns their names.
std::set<std::string> copy_files(const std::string& from, const std::string& to)
{
    std::set<std::string> names = files_in(from);
    for (const std::string& n : names)
        fs::copy_file(from + "/" + n, to + "/" + n, fs::copy_options::overwrite_existing);
    return names;
}

// The same HBOOK file written at two times, with a row-wise ntuple of so
// many buffers that the directory is extended (and stale cycle words are
// left behind): the mask makes the two equal, and it changes only words
// that differ between them, the times. A file with another top directory
// name stays different.
TEST(GoldenHbookMask, MasksTheWordsThatHoldTheTimeAndNothingElse)
{
    TempDir tmp;
    auto write = [&](const std::string& name, const std::string& top, uint32_t date) {
        hbook::hlimit(10000000);
        hbook::set_fixed_date(date);
        int istat = -1;
        hbook::hropen(95, top, tmp.file(name), "N", 1024, istat);
        EXPECT_EQ(istat, 0);
        EXPECT_TRUE(hbook::hbook1(101, "1:energy", 50, 0.f, 10.f, 0.f));
        EXPECT_TRUE(hbook::hbookn(1, "Save 1", 2, "//" + top, 100, {"X", "A"}));
        for (int r = 1; r <= 12000; ++r) {
            const float row[2] = {static_cast<float>(r), static_cast<float>(r % 7)};
            hbook::hfn(1, row);
            hbook::hf1(101, static_cast<float>(r % 10), 1.f);
        }
        int icycle = 0;
        hbook::hrout(0, icycle, " ");
        EXPECT_EQ(hbook::hrend(top), 0);
        hbook::set_fixed_date(0);
        hbook::hlimit(10000000);
        return testutil::read_file(tmp.file(name));
    };
    const std::string a = write("a.hbk", "KORVEL", hbook::rz::date_word(2026, 12, 15, 8, 10));
    const std::string b = write("b.hbk", "KORVEL", hbook::rz::date_word(2031, 7, 3, 23, 59));
    const std::string c = write("c.hbk", "KORVEM", hbook::rz::date_word(2026, 12, 15, 8, 10));
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GT(word_at(a, record_word(2, 30)), 2048u) << "the directory was not extended";
    EXPECT_NE(a, b);
    const std::string ma = without_dates(a);
    EXPECT_EQ(ma, without_dates(b));
    int masked = 0;
    for (size_t off = 0; off < a.size(); off += 4) {
        if (word_at(a, off) == word_at(ma, off)) continue;
        ++masked;
        EXPECT_NE(word_at(a, off), word_at(b, off)) << "masked word " << off / 4 << " does not hold a time";
    }
    EXPECT_GT(masked, 3 + 100);   // the directory's three dates and the buffers' cycles
    EXPECT_NE(without_dates(c), ma);
}

class GoldenRun : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenRun, WritesTheStoredOutputs)
{
    const std::string stem = GetParam();
    const std::string deck = stem + ".in";
    const std::string expected = golden_dir() + "/expected/" + stem;
    ASSERT_TRUE(fs::is_directory(expected)) << "no stored outputs at " << expected;

    // The run directory holds the deck, the stored matrix, fit and ray files
    // and the project's mass tables; it is also the data directory and, as
    // ".", KORVEL_DIR, so that no path of this machine reaches the standard
    // output: the spline files are read through the link splines_gz in it.
    TempDir dir;
    std::set<std::string> inputs = copy_files(golden_dir() + "/data", dir.path());
    for (const char* table : {"mass.mas12", "mass.mas03"}) {
        fs::copy_file(testutil::source_dir() + "/data/" + table, dir.file(table));
        inputs.insert(table);
    }
    fs::copy_file(golden_dir() + "/" + deck, dir.file(deck));
    inputs.insert(deck);
    fs::create_directory_symlink(golden_dir() + "/splines_gz", dir.file("splines_gz"));

    const std::vector<std::string> env = {"KORVEL_DIR=.", "KORVEL_DATA=.", "KORVEL_SPLINES_GZ=",
                                          "KORVEL_SPLINES="};
    RunResult r = testutil::run_program({testutil::korvel_bin(), deck}, dir.path(), "", env);
    ASSERT_EQ(r.status, 0) << deck << "\n" << r.out;

    std::set<std::string> stored = files_in(expected);
    const std::string stdout_name = stem + ".stdout";
    if (stored.erase(stdout_name) == 0) {
        ADD_FAILURE() << "no stored standard output " << expected << "/" << stdout_name;
    } else {
        const std::string want = testutil::read_file(expected + "/" + stdout_name);
        const std::string got = without_time_lines(r.out);
        if (want != got)
            ADD_FAILURE() << deck << ": the standard output differs from the stored " << stdout_name << " ("
                          << want.size() << " bytes stored, " << got.size() << " written)\n"
                          << first_differences(want, got);
    }
    for (const std::string& name : files_in(dir.path())) {
        if (inputs.count(name)) continue;
        const Compared c = comparable(dir.path(), name);
        if (!stored.count(c.stored_name)) {
            ADD_FAILURE() << deck << " wrote " << name << ", which is not stored as " << c.stored_name;
            continue;
        }
        stored.erase(c.stored_name);
        const std::string want = testutil::read_file(expected + "/" + c.stored_name);
        if (want == c.content) continue;
        ADD_FAILURE() << deck << ": " << name << " differs from the stored " << c.stored_name << " ("
                      << want.size() << " bytes stored, " << c.content.size() << " written)\n"
                      << (ends_with(name, ".hbk") ? hbk_differences(expected + "/" + c.stored_name, want,
                                                                    dir.file(name), c.content, dir.path())
                                                  : first_differences(want, c.content));
    }
    for (const std::string& name : stored) ADD_FAILURE() << deck << " did not write the stored " << name;
}

std::string test_name(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

INSTANTIATE_TEST_SUITE_P(Decks, GoldenRun, ::testing::ValuesIn(golden_decks()), test_name);

}  // namespace
