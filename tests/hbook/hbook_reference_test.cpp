// The files of our writer against the files the real HBOOK library wrote for
// the same calls, and hbkdump against the listing of a reader linked with the
// real library.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "hbook/hbook.h"
#include "hbook/rz.h"
#include "hbook/rzread.h"
#include "hbook_testlib.h"
#include "support/testutil.h"

using hbooktest::crc;
using hbooktest::data_dir;
using hbooktest::masked_crc;
using hbooktest::masked_difference;
using hbooktest::read_bytes;
using hbooktest::run_scenario;
using hbooktest::variable_words;

namespace {

std::string dump(const std::string& path, bool summary = false)
{
    std::vector<std::string> argv = {testutil::tool_bin("hbkdump")};
    if (summary) argv.push_back("-s");
    argv.push_back(path);
    auto r = testutil::run_program(argv, ".");
    EXPECT_EQ(r.status, 0) << r.out.substr(0, 500);
    return r.out;
}

}  // namespace

// Small scenarios: the reference files ship with the tests.
class SmallReference : public ::testing::TestWithParam<const char*> {};

TEST_P(SmallReference, FileEqualsTheLibrarysOutsideDatesAndAddresses)
{
    testutil::TempDir tmp;
    const std::string name = GetParam();
    const std::string ours = tmp.file("ours.hbk");
    EXPECT_EQ(run_scenario(name, ours), 0);
    const std::string ref = data_dir() + "/ref_" + name + ".hbk";
    std::string error;
    const auto mask = variable_words(ref, error);
    ASSERT_TRUE(error.empty()) << error;
    EXPECT_EQ(masked_difference(read_bytes(ours), read_bytes(ref), mask), "");
}

INSTANTIATE_TEST_SUITE_P(Hbook, SmallReference, ::testing::Values("hist", "cwn0", "rwn", "cwn", "mix"));

// Scenarios whose listing by the real library's reader ships with the tests.
class ShippedListing : public ::testing::TestWithParam<const char*> {};

TEST_P(ShippedListing, DumpOfOurFileEqualsTheLibraryReadersListing)
{
    testutil::TempDir tmp;
    const std::string name = GetParam();
    ASSERT_EQ(run_scenario(name, tmp.file("ours.hbk")), 0);
    EXPECT_EQ(dump(tmp.file("ours.hbk")), testutil::read_file(data_dir() + "/ref_" + name + ".dump.txt"));
}

TEST_P(ShippedListing, DumpOfTheLibrarysFileEqualsItsListing)
{
    const std::string name = GetParam();
    EXPECT_EQ(dump(data_dir() + "/ref_" + name + ".hbk"),
              testutil::read_file(data_dir() + "/ref_" + name + ".dump.txt"));
}

INSTANTIATE_TEST_SUITE_P(Hbook, ShippedListing, ::testing::Values("hist", "cwn0", "rwn", "cwn"));

// The scenarios whose files or listings are too large to ship: checksums of
// the masked bytes and of the listing, taken from the reference files and
// their listings.
struct Checksums {
    const char* name;
    size_t file_bytes;
    uint32_t file_crc;     // bytes with the variable words cleared
    size_t dump_bytes;
    uint32_t dump_crc;
};

class ReferenceChecksum : public ::testing::TestWithParam<Checksums> {};

TEST_P(ReferenceChecksum, FileAndListingMatchTheLibrarys)
{
    const Checksums c = GetParam();
    testutil::TempDir tmp;
    const std::string ours = tmp.file("ours.hbk");
    ASSERT_EQ(run_scenario(c.name, ours), 0);
    std::string error;
    const auto mask = variable_words(ours, error);
    ASSERT_TRUE(error.empty()) << error;
    const std::string bytes = read_bytes(ours);
    EXPECT_EQ(bytes.size(), c.file_bytes);
    EXPECT_EQ(masked_crc(bytes, mask), c.file_crc);
    const std::string text = dump(ours);
    EXPECT_EQ(text.size(), c.dump_bytes);
    EXPECT_EQ(crc(text), c.dump_crc);
}

INSTANTIATE_TEST_SUITE_P(
    Hbook, ReferenceChecksum,
    ::testing::Values(Checksums{"mix", 45056, 0x2d992e64, 83735, 0x31918229},
                      Checksums{"bighist", 118784, 0xb697eb72, 246656, 0x2962c82b},
                      Checksums{"bigrwn", 389120, 0xfcbf8a32, 1650971, 0x2c250db4},
                      Checksums{"midcwn", 946176, 0xeeb6a242, 6485202, 0x2fb5b7f4}),
    [](const auto& info) { return std::string(info.param.name); });

// The masked comparison hides the dates and the program's addresses only:
// with the reference's date word fixed, the files are equal byte for byte.
TEST(HbookReference, WithTheReferenceDateTheFilesAreIdentical)
{
    testutil::TempDir tmp;
    for (const char* name : {"hist", "rwn", "cwn"}) {
        hbook::set_fixed_date(0x4f72b300);
        run_scenario(name, tmp.file("ours.hbk"));
        hbook::set_fixed_date(0);
        EXPECT_TRUE(read_bytes(tmp.file("ours.hbk")) == read_bytes(data_dir() + "/ref_" + std::string(name) + ".hbk"))
            << name;
    }
}

TEST(HbookReference, DatesAreTheLocalTimeOfWriting)
{
    EXPECT_EQ(hbook::rz::date_word(2026, 12, 14, 14, 8), 0x4F729000u);
    EXPECT_EQ(hbook::rz::date_word(1985, 1, 1, 0, 0), (uint32_t)((0 + 60 * (24 * (1 + 31 * (1 + 12 * 99)))) << 8));
    testutil::TempDir tmp;
    const uint32_t before = hbook::rz::date_now();
    run_scenario("cwn", tmp.file("ours.hbk"));
    const uint32_t after = hbook::rz::date_now();
    hbook::read::File f;
    std::string error;
    ASSERT_TRUE(f.open(tmp.file("ours.hbk"), error)) << error;
    for (uint32_t w : {f.dir(10), f.dir(11), f.dir(f.dir(25) + 2)}) EXPECT_TRUE(w == before || w == after);
    for (const auto& k : f.keys())
        for (const auto& c : k.cycles) {
            EXPECT_TRUE((c.date & ~0xffu) == before || (c.date & ~0xffu) == after);
            EXPECT_EQ(c.flags, k.k2 == 0 ? 0 : 8);
        }
}

// 10^5 column-wise entries (N = entry mod 14): 8749 records, 59 directory
// extensions with the moves of the memory division. The checksum is that of
// the independent model of the writer for the same calls.
TEST(HbookLarge, HundredThousandColumnEntriesAreWrittenAndReadBackWhole)
{
    testutil::TempDir tmp;
    const std::string ours = tmp.file("big.hbk");
    ASSERT_EQ(run_scenario("cwn100k", ours), 0);
    hbook::read::File f;
    std::string error;
    ASSERT_TRUE(f.open(ours, error)) << error;
    const auto mask = variable_words(f, error);
    ASSERT_TRUE(error.empty()) << error;
    EXPECT_EQ(f.size(), 35835904u);
    EXPECT_EQ(masked_crc(f.data(), f.size(), mask), 0x08eba782u);
    EXPECT_EQ(f.dir(30), 2048u + 59u * 1024u);   // directory length
    EXPECT_EQ(f.dir_records().size(), 61u);

    const std::string text = dump(ours, true);
    EXPECT_NE(text.find("entries=    100000"), std::string::npos) << text.substr(0, 400);
    // sum of N over the entries: 10^5 / 14 full cycles of 0..13 and the rest
    long long total = 0;
    for (int ie = 1; ie <= 100000; ++ie) total += ie % 14;
    EXPECT_NE(text.find("sum of the index=" + std::to_string(total) + "\n"), std::string::npos);
}

// N = entry mod 16 needs a directory of more than 64 K words (68
// extensions). Every entry is kept, in the 10 058 records the real library
// writes for these calls, with the data records of the independent model of
// the writer. In a directory that long a cycle cannot link to the one before
// it (a 16-bit field): the header written again at the close is made anew as
// the last key, with one cycle, and the directory stays one whole.
TEST(HbookLarge, DirectoryPast64KWordsHoldsEveryEntry)
{
    testutil::TempDir tmp;
    const std::string ours = tmp.file("big.hbk");
    ASSERT_EQ(run_scenario("bigcwn", ours), 0);
    hbook::read::File f;
    std::string error;
    ASSERT_TRUE(f.open(ours, error)) << error;
    EXPECT_EQ(f.records(), 10058);
    EXPECT_EQ(f.dir(30), 2048u + 68u * 1024u);
    EXPECT_EQ(f.dir_records().size(), 70u);
    EXPECT_EQ(hbooktest::data_records_crc(f), 0x42030c75u);
    EXPECT_EQ(hbooktest::directory_fault(f), "");
    const hbook::read::Key& last = f.keys().back();
    EXPECT_EQ(last.k1, 1);
    EXPECT_EQ(last.k2, 0);
    ASSERT_EQ(last.cycles.size(), 1u);
    EXPECT_EQ(f.find(1, 0), &last);

    hbook::read::Object o;
    ASSERT_TRUE(f.object(last.cycles.front(), o, error)) << error;
    hbook::read::ColumnNtuple n;
    ASSERT_TRUE(hbook::read::read_cwn(f, o, n, error)) << error;
    ASSERT_EQ(n.entries, 100000);
    for (int64_t e = 0; e < n.entries; ++e) ASSERT_EQ(n.count[e], (e + 1) % 16) << e;
    const size_t x = 1, tpos = n.vars.size() - 1;
    using hbook::rz::bitsf;
    EXPECT_EQ(bitsf(n.values[x][n.first(x, 99998)]), (float)(999 * 4) + 0.25f + 10.f);    // entry 99999, X(1)
    EXPECT_EQ(bitsf(n.values[tpos][n.first(tpos, 99999)]), (float)(100000 % 11) * 0.5f);  // entry 100000
}
