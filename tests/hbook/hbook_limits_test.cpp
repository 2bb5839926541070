// Opening files, the limits of the format, and failing writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "hbook/hbook.h"
#include "hbook/rzread.h"
#include "hbook_testlib.h"
#include "support/testutil.h"

namespace {

using namespace hbook::read;

const std::vector<std::string> tags15 = {"X",      "A",     "Y",   "B",    "energy", "time", "mass", "z",
                                         "electrons", "nf_nsf", "range", "tof", "dE", "brho", "weight"};

// Restores the library's limits after a test that lowered them.
class HbookLimits : public ::testing::Test {
protected:
    void SetUp() override { hbook::hlimit(10000000); }
    void TearDown() override
    {
        hbook::reset_file_limits();
        hbook::hlimit(10000000);
    }
    void open(const std::string& name)
    {
        int istat = -1;
        hbook::hropen(95, "KORVEL", tmp.file(name), "N", 1024, istat);
        ASSERT_EQ(istat, 0);
    }
    int close()
    {
        int icycle = 0;
        hbook::hrout(0, icycle, " ");
        return hbook::hrend("KORVEL");
    }
    testutil::TempDir tmp;
};

// Rows that would take the file past its record quota are left out; the
// rows before stay whole, the histograms are complete.
TEST_F(HbookLimits, RecordQuotaStopsNtupleRowsAndKeepsAReadableFile)
{
    hbook::set_file_limits(12, 65536);
    open("q.hbk");
    ASSERT_TRUE(hbook::hbook1(101, "1:energy", 100, 0.f, 10.f, 0.f));
    ASSERT_TRUE(hbook::hbookn(1, "Save 1", 15, "//KORVEL", 1000, tags15));
    ::testing::internal::CaptureStdout();
    float row[15];
    for (int r = 1; r <= 2000; ++r) {
        for (int k = 0; k < 15; ++k) row[k] = (float)r;
        hbook::hfn(1, row);
        hbook::hf1(101, 5.f, 1.f);
    }
    const int status = close();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("reaches the record or directory limit"), std::string::npos) << out;
    EXPECT_EQ(out.find("reaches the record or directory limit"), out.rfind("reaches the record or directory limit"))
        << "reported once: " << out;
    const hbook::Counts counts = hbook::counts();

    File f;
    std::string error;
    ASSERT_TRUE(f.open(tmp.file("q.hbk"), error)) << error;
    EXPECT_LE(f.dir(13), 12u);
    Object o;
    ASSERT_TRUE(f.object(f.find(1, 0)->cycles.front(), o, error)) << error;
    RowNtuple n;
    ASSERT_TRUE(read_rwn(f, o, n, error)) << error;
    EXPECT_GT(n.entries, 66);
    EXPECT_LT(n.entries, 2000);
    for (int64_t r = 0; r < n.entries; ++r) EXPECT_EQ(n.rows[r * 15], (float)(r + 1));
    // what was taken and what was left out, row for row
    EXPECT_EQ(counts.ntuple_rows, n.entries);
    EXPECT_EQ(counts.rows_left_out, 2000 - n.entries);
    EXPECT_EQ(counts.histogram_fills, 2000);
    Hist1 h;
    ASSERT_TRUE(f.object(f.find(101, 0)->cycles.front(), o, error)) << error;
    ASSERT_TRUE(read_hist1(f, o, h, error)) << error;
    EXPECT_EQ(h.entries, 2000);
    EXPECT_EQ(h.chan[51], 2000.f);
}

// With room for one directory extension only, the second one is not taken.
TEST_F(HbookLimits, DirectoryLengthLimitHolds)
{
    hbook::set_file_limits(31997, 2048 + 1024);
    open("d.hbk");
    ASSERT_TRUE(hbook::hbookn(1, "Save 1", 15, "//KORVEL", 1000, tags15));
    ::testing::internal::CaptureStdout();
    float row[15] = {};
    for (int r = 1; r <= 66 * 400; ++r) hbook::hfn(1, row);
    EXPECT_EQ(close(), 1);
    ::testing::internal::GetCapturedStdout();
    File f;
    std::string error;
    ASSERT_TRUE(f.open(tmp.file("d.hbk"), error)) << error;
    EXPECT_EQ(f.dir(30), 3072u);
    EXPECT_GE((int32_t)f.dir(22), 0);
    Object o;
    ASSERT_TRUE(f.object(f.find(1, 0)->cycles.front(), o, error)) << error;
    RowNtuple n;
    ASSERT_TRUE(read_rwn(f, o, n, error)) << error;
    EXPECT_GT(n.entries, 66 * 200);
}

// A key written more than once keeps its cycles, linked, while the
// directory has at most 64 K words. When the directory grows past that (the
// link to the cycle before is a 16-bit field) the older cycles are dropped,
// and a key written again in the longer directory is made anew at the end of
// the key list. Every key's cycle is the object it was written last as, and
// the directory stays one whole.
TEST_F(HbookLimits, CyclesOfADirectoryPast64KWords)
{
    open("c.hbk");
    ASSERT_TRUE(hbook::hbook1(101, "1:X", 10, 0.f, 1.f, 0.f));
    ASSERT_TRUE(hbook::hbook1(102, "2:A", 10, 0.f, 1.f, 0.f));
    ASSERT_TRUE(hbook::hbookn(1, "Save 1", 15, "//KORVEL", 1000, tags15));
    int icycle = 0;
    for (int id : {101, 102, 101, 102}) {
        hbook::hf1(id, 0.55f, 1.f);
        ASSERT_EQ(hbook::hrout(id, icycle, " "), 0);
    }
    // 9600 buffers of 66 rows: 63 directory extensions and more
    const int rows = 66 * 9600;
    float row[15] = {};
    for (int r = 1; r <= rows; ++r) {
        row[0] = (float)r;
        hbook::hfn(1, row);
    }
    hbook::hf1(101, 0.05f, 1.f);
    for (int id : {101, 1}) ASSERT_EQ(hbook::hrout(id, icycle, " "), 0);
    ASSERT_EQ(hbook::hrend("KORVEL"), 0);

    File f;
    std::string error;
    ASSERT_TRUE(f.open(tmp.file("c.hbk"), error)) << error;
    EXPECT_GT(f.dir(30), 65536u + 1024u);
    EXPECT_EQ(hbooktest::directory_fault(f), "");
    struct Case {
        int id;
        size_t key_from_end;   // 0: the last key
        int cycle;
        int entries;
    };
    // 102: written twice before the directory grew past 64 K words; 101 and
    // the ntuple: written again after that
    const Case cases[] = {{102, std::string::npos, 2, 2}, {101, 1, 1, 3}, {1, 0, 1, rows}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const Key* k = f.find(c.id, 0);
        ASSERT_NE(k, nullptr);
        if (c.key_from_end != std::string::npos) {
            EXPECT_EQ(k, &f.keys()[f.keys().size() - 1 - c.key_from_end]);
        }
        ASSERT_EQ(k->cycles.size(), 1u);
        EXPECT_EQ(k->cycles.front().cycle, c.cycle);
        Object o;
        ASSERT_TRUE(f.object(k->cycles.front(), o, error)) << error;
        if (c.id == 1) {
            RowNtuple n;
            ASSERT_TRUE(read_rwn(f, o, n, error)) << error;
            ASSERT_EQ(n.entries, c.entries);
            for (int64_t r = 0; r < n.entries; r += 4099) EXPECT_EQ(n.rows[r * 15], (float)(r + 1));
        } else {
            Hist1 h;
            ASSERT_TRUE(read_hist1(f, o, h, error)) << error;
            EXPECT_EQ(h.entries, c.entries);
            EXPECT_EQ(h.chan[6], 2.f);
        }
    }
}

// A booking whose object would not fit in the file is refused at once.
TEST_F(HbookLimits, BookingThatCannotFitIsRefused)
{
    hbook::set_file_limits(6, 65536);
    open("b.hbk");
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(hbook::hbook1(1, "small", 1000, 0.f, 1.f, 0.f));
    EXPECT_FALSE(hbook::hbook1(2, "large", 5000, 0.f, 1.f, 0.f));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("id 2 would not fit in file"), std::string::npos) << out;
    EXPECT_EQ(close(), 0);
}

TEST_F(HbookLimits, OpeningRefusesWhatItCannotWrite)
{
    ::testing::internal::CaptureStdout();
    int istat = 0;
    hbook::hropen(95, "KORVEL", tmp.file("no/such/dir.hbk"), "N", 1024, istat);
    EXPECT_NE(istat, 0);
    hbook::hropen(95, "KORVEL", tmp.file("u.hbk"), "U", 1024, istat);
    EXPECT_NE(istat, 0);
    hbook::hropen(95, "KORVEL", tmp.file("r.hbk"), "N", 4096, istat);
    EXPECT_NE(istat, 0);
    hbook::hropen(95, "KOR.VEL", tmp.file("t.hbk"), "N", 1024, istat);
    EXPECT_NE(istat, 0);
    int icycle;
    EXPECT_EQ(hbook::hrout(0, icycle, " "), -1);
    hbook::hropen(95, "KORVEL", tmp.file("a.hbk"), "N", 1024, istat);
    EXPECT_EQ(istat, 0);
    hbook::hropen(95, "KORVEL", tmp.file("b.hbk"), "N", 1024, istat);
    EXPECT_NE(istat, 0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("cannot create"), std::string::npos) << out;
    EXPECT_EQ(close(), 0);
    EXPECT_FALSE(testutil::file_exists(tmp.file("b.hbk")));
}

// The path is used as given: capital letters stay.
TEST_F(HbookLimits, PathWithCapitalLettersIsKept)
{
    ASSERT_EQ(mkdir(tmp.file("Out").c_str(), 0755), 0);
    int istat = -1;
    hbook::hropen(95, "KORVEL", tmp.file("Out/Run.hbk"), "N", 1024, istat);
    ASSERT_EQ(istat, 0);
    hbook::hbook1(1, "t", 10, 0.f, 1.f, 0.f);
    EXPECT_EQ(close(), 0);
    File f;
    std::string error;
    EXPECT_TRUE(f.open(tmp.file("Out/Run.hbk"), error)) << error;
    EXPECT_FALSE(testutil::file_exists(tmp.file("out/run.hbk")));
}

// A write that fails (full device) is reported when it happens and makes
// hrend fail.
TEST_F(HbookLimits, FailingWritesAreReported)
{
    if (!testutil::file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    ASSERT_EQ(symlink("/dev/full", tmp.file("full.hbk").c_str()), 0);
    open("full.hbk");
    ASSERT_TRUE(hbook::hbookn(1, "Save 1", 15, "//KORVEL", 1000, tags15));
    ::testing::internal::CaptureStdout();
    float row[15] = {};
    for (int r = 1; r <= 500; ++r) hbook::hfn(1, row);
    const std::string during = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(during.find("HBOOK: error writing file"), std::string::npos) << during;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(close(), -1);
    ::testing::internal::GetCapturedStdout();
}

TEST_F(HbookLimits, FailureAtTheCloseIsReported)
{
    if (!testutil::file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    ASSERT_EQ(symlink("/dev/full", tmp.file("full.hbk").c_str()), 0);
    open("full.hbk");
    hbook::hbook1(1, "t", 10, 0.f, 1.f, 0.f);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(close(), -1);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("HBOOK: error writing file"), std::string::npos) << out;
}

}  // namespace
