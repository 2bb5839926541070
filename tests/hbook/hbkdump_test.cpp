// The reader on damaged files, and hbkdump's exits.
#include <gtest/gtest.h>

#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include "hbook/rzread.h"
#include "hbook_testlib.h"
#include "support/testutil.h"

namespace {

using namespace hbook::read;

// Reads every object of the file as hbkdump does; false at the first error.
bool read_everything(const File& f, std::string& error)
{
    for (const Key& k : f.keys()) {
        for (const Cycle& c : k.cycles) {
            Object o;
            if (!f.object(c, o, error)) return false;
            if (k.k2 != 0) continue;
            const std::string type = object_type(o);
            bool ok = true;
            if (type == "1D") {
                Hist1 h;
                ok = read_hist1(f, o, h, error);
            } else if (type == "2D") {
                Hist2 h;
                ok = read_hist2(f, o, h, error);
            } else if (type == "RWN") {
                RowNtuple n;
                ok = read_rwn(f, o, n, error);
            } else if (type == "CWN") {
                ColumnNtuple n;
                ok = read_cwn(f, o, n, error);
            }
            if (!ok) return false;
        }
    }
    return true;
}

bool read_file(const std::string& path, std::string& error)
{
    File f;
    return f.open(path, error) && read_everything(f, error);
}

bool read_bytes(const std::string& bytes, std::string& error)
{
    File f;
    return f.load(bytes, error) && read_everything(f, error);
}

void put_word(std::string& bytes, size_t word, uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes[4 * word + i] = (char)(value >> (24 - 8 * i));
}

// Every word of the directory records and of the object heads set to values
// that point anywhere: the reader reports errors or reads, never more.
TEST(HbookReader, DamagedFilesGiveErrorsNotCrashes)
{
    testutil::TempDir tmp;
    for (const char* name : {"cwn", "rwn"}) {
        const std::string good = hbooktest::read_bytes(hbooktest::data_dir() + "/ref_" + name + ".hbk");
        ASSERT_FALSE(good.empty());
        std::string error;
        ASSERT_TRUE(read_bytes(good, error)) << error;
        std::vector<size_t> words;
        for (size_t w = 1024 + 8; w < 1024 + 44; ++w) words.push_back(w);           // directory header
        for (size_t w = 1024 + 1043; w < 1024 + 1043 + 18; ++w) words.push_back(w);  // keys
        for (size_t w = 3 * 1024 - 40; w < 3 * 1024; ++w) words.push_back(w);     // cycles
        for (size_t w = 3 * 1024; w < 3 * 1024 + 30; ++w) words.push_back(w);     // first objects
        for (size_t w = 3 * 1024 + 418; w < 3 * 1024 + 448; ++w) words.push_back(w);
        int failures = 0;
        for (size_t w : words) {
            for (uint32_t v : {0u, 0xffffffffu, 0x00010001u}) {
                std::string bad = good;
                put_word(bad, w, v);
                if (!read_bytes(bad, error)) ++failures;
            }
        }
        EXPECT_GT(failures, 0);
    }
    // files that end early or are no RZ files at all
    std::string error;
    EXPECT_FALSE(read_bytes(hbooktest::read_bytes(hbooktest::data_dir() + "/ref_cwn.hbk").substr(0, 5 * 4096), error));
    EXPECT_FALSE(read_bytes(std::string(3 * 4096, 'x'), error));
    EXPECT_FALSE(read_bytes(std::string(5000, '\0'), error));
    EXPECT_FALSE(read_bytes(std::string(), error));
    EXPECT_FALSE(read_file(tmp.file("missing.hbk"), error));
}

// The file byte of word `index` of the entry bank's data in the first
// object of type `type`.
size_t header_byte(const File& f, const std::string& type, size_t index)
{
    std::string error;
    for (const Key& k : f.keys()) {
        if (k.k2 != 0 || k.cycles.empty()) continue;
        Object o;
        std::vector<uint32_t> ws;
        std::vector<int64_t> where;
        if (!f.object(k.cycles.front(), o, error) || object_type(o) != type) continue;
        if (!f.object_words(k.cycles.front(), ws, &where, error)) continue;
        return (size_t)where[(size_t)o.entry_bank()->data_word + index];
    }
    return std::string::npos;
}

#if !defined(__SANITIZE_ADDRESS__)
// Reads the bytes with at most 512 MB of address space and ends the process:
// 0 when the reader refused them.
[[noreturn]] void read_limited(const std::string& bytes)
{
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = 512u << 20;
    setrlimit(RLIMIT_AS, &limit);
    std::string why;
    _exit(read_bytes(bytes, why) ? 1 : 0);
}
#endif

// Counts in a header that the file cannot hold (entries, buffer sizes) are
// refused before anything is reserved for them: no allocation of gigabytes,
// no uncaught length error, no overflow of the cell count.
TEST(HbookReaderDeathTest, CountsBeyondTheFileAreRefused)
{
    struct Case {
        const char* file;
        const char* type;
        size_t word;
        uint32_t value;
    } const cases[] = {
        {"cwn", "CWN", 3, 0u},            // buffer size 0
        {"cwn", "CWN", 3, 0x7fffffffu},   // buffer size beyond the file
        {"cwn", "CWN", 2, 0x7fffffffu},   // entries beyond the file
        {"rwn", "RWN", 2, 0x7fffffffu},   // rows beyond the file
        {"rwn", "RWN", 1, 100000u},       // columns times rows beyond the file
        {"hist", "2D", 2, 0x7fffffffu},   // cells of a two-dimensional histogram
        {"hist", "2D", 6, 0x7fffffffu},
    };
    for (const Case& c : cases) {
        const std::string good = hbooktest::read_bytes(hbooktest::data_dir() + "/ref_" + c.file + ".hbk");
        File f;
        std::string error;
        ASSERT_TRUE(f.load(good, error)) << error;
        const size_t at = header_byte(f, c.type, c.word);
        if (at == std::string::npos) {
            ADD_FAILURE() << "no " << c.type << " in ref_" << c.file;
            continue;
        }
        std::string bad = good;
        put_word(bad, at / 4, c.value);
        // in a child limited to 512 MB of address space, where a reservation
        // taken from the header would end it (the sanitizers need more room)
#if defined(__SANITIZE_ADDRESS__)
        EXPECT_FALSE(read_bytes(bad, error)) << c.file << " word " << c.word;
#else
        EXPECT_EXIT(read_limited(bad), ::testing::ExitedWithCode(0), "")
            << c.file << " word " << c.word;
#endif
    }
}

TEST(Hbkdump, ExitsWithOneOnUnreadableFilesAndBadArguments)
{
    testutil::TempDir tmp;
    auto r = testutil::run_program({testutil::tool_bin("hbkdump"), tmp.file("missing.hbk")}, tmp.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("hbkdump: cannot open"), std::string::npos) << r.out;
    r = testutil::run_program({testutil::tool_bin("hbkdump")}, tmp.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("usage: hbkdump [-s] FILE.hbk"), std::string::npos) << r.out;
    testutil::write_file(tmp.file("text.hbk"), std::string(3 * 4096, 'x'));
    r = testutil::run_program({testutil::tool_bin("hbkdump"), tmp.file("text.hbk")}, tmp.path());
    EXPECT_EQ(r.status, 1);
}

TEST(Hbkdump, SummaryGivesEntriesAndSums)
{
    auto r = testutil::run_program({testutil::tool_bin("hbkdump"), "-s", hbooktest::data_dir() + "/ref_rwn.hbk"}, ".");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("OBJECT id=         3 type=RWN\n  title=Save 3\n  nvar=    15 entries=         4\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  underflow,overflow=   1.50000000E+00   3.00000000E+00\n  sum_in_range=  5.25000000E+00\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("row "), std::string::npos);
}

}  // namespace
