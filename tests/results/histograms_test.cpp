// The histogram and ntuple layer: its guards, messages and return codes, and
// what reaches the HBOOK file.
#include "results/histograms.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "hbook/rz.h"
#include "hbook/rzread.h"
#include "core/state.h"
#include "support/testutil.h"

namespace {

using namespace hbook::read;

// Fixture: each test starts with the layer closed, re-initialized and with a zeroed record.
// TearDown closes whatever a test left open and swallows what that close prints.
class Layer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The close comes before the initialize so that a file left open by an earlier test is
        // shut first. ClosingTwiceWritesTheFileOnce shows that a close with nothing open returns
        // 0.
        close_root();
        initialize_root();
        // Zeroing the record keeps the fields set in HistogramsAndColumnWiseNtupleReachTheFile out
        // of later tests.
        histogram_layer.n_teilchen = korvel_cwn_format{};
    }
    void TearDown() override
    {
        ::testing::internal::CaptureStdout();
        close_root();
        ::testing::internal::GetCapturedStdout();
    }
    // An ASSERT in a void helper only returns from the helper, so a test that calls read goes on
    // after a failed open.
    void read(const std::string& path)
    {
        std::string error;
        ASSERT_TRUE(file.open(path, error)) << error;
    }
    // Uses EXPECT rather than ASSERT because gtest's ASSERT needs a void function. A missing key
    // yields an empty Object, and the first cycle of a found key is read.
    Object object(int id)
    {
        Object o;
        std::string error;
        const Key* k = file.find(id, 0);
        EXPECT_TRUE(k != nullptr) << id;
        if (k) {
            EXPECT_TRUE(file.object(k->cycles.front(), o, error)) << error;
        }
        return o;
    }
    testutil::TempDir tmp;
    File file;
};

TEST_F(Layer, InitializeSetsThePawMode)
{
    opt.korvel_mode = 0;
    initialize_root();
    // initialize_root turns a mode of 0 into 1.
    EXPECT_EQ(opt.korvel_mode, 1);
}

TEST_F(Layer, OpenAddsTheExtensionAndRefusesASecondOpen)
{
    ::testing::internal::CaptureStdout();
    // open_root appends ".hbk", so "run" becomes run.hbk. A second open returns 1, prints one
    // line, creates no other.hbk and leaves root_used at 1.
    EXPECT_EQ(open_root(tmp.file("run")), 0);
    EXPECT_EQ(histogram_layer.root_used, 1);
    EXPECT_EQ(open_root(tmp.file("other")), 1);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "OPEN_HBOOK:error, hbook file is already opened\n");
    EXPECT_EQ(histogram_layer.root_used, 1);
    EXPECT_FALSE(testutil::file_exists(tmp.file("other.hbk")));
    EXPECT_EQ(close_root(), 0);
    EXPECT_EQ(histogram_layer.root_used, 0);
    read(tmp.file("run.hbk"));
    EXPECT_EQ(file.keys().size(), 0u);
}

TEST_F(Layer, OpenFailureNamesTheFile)
{
    ::testing::internal::CaptureStdout();
    const std::string base = tmp.file("missing/run");
    EXPECT_EQ(open_root(base), -1);
    // 252 characters plus ".hbk" make 256, so the open fails with -1. Its message still names the
    // whole 256-character name.
    EXPECT_EQ(open_root(std::string(252, 'a')), -1);   // longer than the 255-character field
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("cannot open hbook file: " + base + ".hbk\n"), std::string::npos) << out;
    EXPECT_NE(out.find("cannot open hbook file: " + std::string(252, 'a') + ".hbk\n"), std::string::npos);
    EXPECT_EQ(histogram_layer.root_used, 0);
}

TEST_F(Layer, BookingsWithoutAFileAreRefusedWithTheirMessages)
{
    ::testing::internal::CaptureStdout();
    mhbook1(101, "1:X", 10, 0, 1);
    mhbook2(102, "2:X*A", 10, 0, 1, 10, 0, 1);
    // Without a file, each of the three calls refuses and prints exactly one line, and nothing is
    // booked.
    EXPECT_EQ(open_root_tree(), -1);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "OPEN_HBOOK1:error, hbook file was not opened\n"
              "OPEN_HBOOK2:error, hbook file was not opened\n"
              "OPEN_CWNTUPLE:error, hbook file was not opened\n");
    // nothing was booked: the same ids book once a file is open
    ASSERT_EQ(open_root(tmp.file("late")), 0);
    ::testing::internal::CaptureStdout();
    mhbook1(101, "1:X", 10, 0, 1);
    mhbook2(102, "2:X*A", 10, 0, 1, 10, 0, 1);
    // Once a file is open the same calls print nothing. The file then holds three keys: 101, 102
    // and ntuple 1.
    EXPECT_EQ(open_root_tree(), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(close_root(), 0);
    read(tmp.file("late.hbk"));
    EXPECT_EQ(file.keys().size(), 3u);
}

// Two histogram elements and list mode 2: histograms 101 and 102 and the
// column-wise ntuple 1 "SAVE" in base + ".hbk".
TEST_F(Layer, HistogramsAndColumnWiseNtupleReachTheFile)
{
    ASSERT_EQ(open_root(tmp.file("deck")), 0);
    mhbook1(101, "1:energy", 100, 0.0, 1000.0);
    mhbook2(102, "2:X*A", 20, -5.0, 5.0, 10, -50.0, 50.0);
    ASSERT_EQ(open_root_tree(), 0);
    // values and weights are handed on in single precision
    mhf1(101, 499.99999999, 0.1);
    // X 0.25 in 20 channels of width 0.5 from -5 gives (0.25+5)/0.5 = 10.5, channel 11. Y -49 in
    // 10 channels of width 10 from -50 gives 0.1, channel 1. So the check below is at(11, 1) = 2.
    mhf2(102, 0.25, -49.0, 2.0);
    auto& r = histogram_layer.n_teilchen;
    r.record_length = 0;
    // Sets range and fragmentation_position to -1000. Range keeps that value into the entry, while
    // fragmentation_position is overwritten with 0.125 before the write.
    r.range = -1000.f;
    r.fragmentation_position = -1000.f;
    // a ray that passed two save points: columns 3 to 15 are not part of the entry
    for (int j = 0; j < 15; ++j) r.x[j] = 7.f;
    // Two save points: x = 1, 2, ratio = 0.5, 1.0, and record_length ends at 2, which is the
    // entry's count.
    for (int n = 0; n < 2; ++n) {
        r.x[n] = (float)(n + 1);
        r.ratio[n] = 0.5f * (float)(n + 1);
        r.record_length += 1;
    }
    r.fragmentation_position = 0.125f;
    write_root_tree();
    close_root_tree();
    EXPECT_EQ(close_root(), 0);

    read(tmp.file("deck.hbk"));
    Hist1 h1;
    Hist2 h2;
    ColumnNtuple n;
    std::string error;
    ASSERT_TRUE(read_hist1(file, object(101), h1, error)) << error;
    ASSERT_TRUE(read_hist2(file, object(102), h2, error)) << error;
    ASSERT_TRUE(read_cwn(file, object(1), n, error)) << error;
    EXPECT_EQ(h1.title, "1:energy");
    // In double precision, 499.99999999/10 is just under 50 and would fall in channel 50. As a
    // float it is 500.0, so 50 full channels lie below it and it lands in channel 51.
    EXPECT_EQ(h1.chan[51], 0.1f);   // 499.99999999 is 500.0f, the first channel of the upper half
    EXPECT_EQ(h2.title, "2:X*A");
    EXPECT_EQ(h2.at(11, 1), 2.f);
    EXPECT_EQ(n.title, "SAVE");
    EXPECT_EQ(n.vars[0].block, "TEILCHEN");
    ASSERT_EQ(n.entries, 1);
    EXPECT_EQ(n.count[0], 2);
    // Column 1 holds only record_length values, here 2. Column 13 holds the ratios, so its second
    // value is 0.5*2 = 1. Columns 14 and 15 hold range and fragmentation_position.
    EXPECT_EQ(n.values[1].size(), 2u);
    EXPECT_EQ(hbook::rz::bitsf(n.values[1][1]), 2.f);
    EXPECT_EQ(hbook::rz::bitsf(n.values[13][1]), 1.f);
    EXPECT_EQ(hbook::rz::bitsf(n.values[14][0]), -1000.f);
    EXPECT_EQ(hbook::rz::bitsf(n.values[15][0]), 0.125f);
}

// Three save elements in list mode 4: row-wise ntuples 1, 2 and 3 titled
// Save 1 .. Save 3, each with the 15 tags.
TEST_F(Layer, RowWiseNtuplesOfTheSavePoints)
{
    ASSERT_EQ(open_root(tmp.file("rows")), 0);
    // Each row-wise ntuple n gets its own id and the title "Save n".
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(open_root_ntuple(n, "Save " + std::to_string(n)), 0);
    std::array<float, 15> row{};
    for (int n = 1; n <= 3; ++n)
        for (int r = 0; r < n; ++r) {
            // Ntuple n gets n rows, and each value is 100n + 10r + k. The last value of ntuple 3
            // is 300 + 20 + 14 = 334.
            for (int k = 0; k < 15; ++k) row[k] = (float)(100 * n + 10 * r + k);
            write_root_ntuple(n, row);
        }
    close_root_ntuple();
    EXPECT_EQ(close_root(), 0);
    read(tmp.file("rows.hbk"));
    for (int id = 1; id <= 3; ++id) {
        RowNtuple n;
        std::string error;
        ASSERT_TRUE(read_rwn(file, object(id), n, error)) << error;
        EXPECT_EQ(n.title, "Save " + std::to_string(id));
        EXPECT_EQ(n.entries, id);
        ASSERT_EQ(n.nvar, 15);
        for (int k = 0; k < 15; ++k) {
            // Tags are the hbook_name entries cut to 8 characters and padded with spaces to 8.
            std::string tag = std::string(hbook_name[k]).substr(0, 8);
            tag.resize(8, ' ');
            EXPECT_EQ(n.tags[k], tag);
        }
        EXPECT_EQ(n.rows.back(), (float)(100 * id + 10 * (id - 1) + 14));
    }
}

TEST_F(Layer, ClosingTwiceWritesTheFileOnce)
{
    ASSERT_EQ(open_root(tmp.file("twice")), 0);
    mhbook1(101, "1:X", 10, 0, 1);
    mhf1(101, 0.5, 1.0);
    EXPECT_EQ(close_root(), 0);
    const std::string first = testutil::read_file(tmp.file("twice.hbk"));
    // A fill after the file is closed does not reach the file: the second close returns 0 and
    // leaves the bytes unchanged.
    mhf1(101, 0.5, 1.0);
    EXPECT_EQ(close_root(), 0);
    EXPECT_EQ(testutil::read_file(tmp.file("twice.hbk")), first);
    EXPECT_EQ(histogram_layer.root_used, 0);
}

TEST_F(Layer, FileNameWithCapitalLettersIsKept)
{
    // The name is kept as given, with no change of case.
    ASSERT_EQ(open_root(tmp.file("Run_A")), 0);
    EXPECT_EQ(close_root(), 0);
    EXPECT_TRUE(testutil::file_exists(tmp.file("Run_A.hbk")));
    EXPECT_FALSE(testutil::file_exists(tmp.file("run_a.hbk")));
}

TEST_F(Layer, WriteFailureMakesTheCloseFail)
{
    if (!testutil::file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // /dev/full fails every write, so open_root("full") opens through the link, and the write at
    // close is where the failure shows. root_used still drops to 0.
    ASSERT_EQ(symlink("/dev/full", tmp.file("full.hbk").c_str()), 0);
    ASSERT_EQ(open_root(tmp.file("full")), 0);
    mhbook1(101, "1:X", 10, 0, 1);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(close_root(), -1);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("error writing file"), std::string::npos) << out;
    EXPECT_EQ(histogram_layer.root_used, 0);
}

TEST(LayerRecord, RecordLayoutIsTheBlockLayout)
{
    korvel_cwn_format r{};
    // Offset from the start of the record in 4-byte words. Each array then spans 15 words: x at 1,
    // a at 16, elnum at 121 and tof at 136. range at 196 = 1 + 13*15 follows thirteen such arrays,
    // and fragmentation_position is the next word.
    auto word = [&](const void* p) { return (static_cast<const char*>(p) - reinterpret_cast<const char*>(&r)) / 4; };
    EXPECT_EQ(word(&r.record_length), 0);
    EXPECT_EQ(word(&r.x[0]), 1);
    EXPECT_EQ(word(&r.a[0]), 16);
    EXPECT_EQ(word(&r.elnum[0]), 1 + 8 * 15);
    EXPECT_EQ(word(&r.tof[0]), 1 + 9 * 15);
    EXPECT_EQ(word(&r.range), 196);
    EXPECT_EQ(word(&r.fragmentation_position), 197);
    EXPECT_STREQ(hbook_name[8], "electrons");
    EXPECT_STREQ(hbook_name[14], "weight");
}

}  // namespace
