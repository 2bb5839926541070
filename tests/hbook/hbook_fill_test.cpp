// Bookings and fills of the library, read back from the written file.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "hbook/hbook.h"
#include "hbook/rz.h"
#include "hbook/rzread.h"
#include "results/histograms.h"
#include "support/testutil.h"

namespace {

using namespace hbook::read;

// The tags of the row-wise ntuple test. Read back, each is stored in eight characters: `X` padded
// with blanks, `electrons` cut to `electron`.
const std::vector<std::string> tags15 = {"X",      "A",     "Y",   "B",    "energy", "time", "mass", "z",
                                         "electrons", "nf_nsf", "range", "tof", "dE", "brho", "weight"};
// The one block format `hbname` accepts: an index N limited to 0..15, thirteen real arrays of
// length N, then two real scalars. That makes sixteen variables in all.
const char* const teilchen =
    "N[0,15]:I,X(N):R,A(N):R,Y(N):R,B(N):R,ENERGY(N):R,TIME(N):R,MASS(N):R,Z(N):R,ELNUM(N):R,TOF(N):R,DE(N):R,"
    "BRHO(N):R,WEIGHT(N):R,RANGE:R,tpos:R";

// A fresh working memory and an open file in a temporary directory.
class HbookFile : public ::testing::Test {
protected:
    // Each fixture test starts with 10000000 as the working-memory limit, the value `HbookMemory`
    // also restores at its end.
    void SetUp() override
    {
        hbook::hlimit(10000000);
        int istat = -1;
        // Unit 95, directory KORVEL (seen in ntuples as `//KORVEL`), option N, 1024. A non-zero
        // `istat` stops the test here.
        hbook::hropen(95, "KORVEL", tmp.file("t.hbk"), "N", 1024, istat);
        ASSERT_EQ(istat, 0);
    }
    // Writes everything and opens the file for reading.
    int close()
    {
        // `hrout` with id 0 writes every booked object and `hrend` ends the file. Only after that
        // is it opened for reading, so every read helper below needs `close()` first.
        int icycle = 0;
        hbook::hrout(0, icycle, " ");
        const int status = hbook::hrend("KORVEL");
        std::string error;
        EXPECT_TRUE(file.open(tmp.file("t.hbk"), error)) << error;
        return status;
    }
    // Reads the first cycle of key (id, k2). k2 0 is the object itself; the ntuple test finds
    // buffers under k2 1 and 2. On failure the test is marked and an empty `Object` comes back.
    Object object(int id, int k2 = 0)
    {
        Object o;
        std::string error;
        const Key* k = file.find(id, k2);
        EXPECT_TRUE(k != nullptr) << id << "," << k2;
        if (k) {
            EXPECT_TRUE(file.object(k->cycles.front(), o, error)) << error;
        }
        return o;
    }
    Hist1 hist1(int id)
    {
        Hist1 h;
        std::string error;
        EXPECT_TRUE(read_hist1(file, object(id), h, error)) << error;
        return h;
    }
    Hist2 hist2(int id)
    {
        Hist2 h;
        std::string error;
        EXPECT_TRUE(read_hist2(file, object(id), h, error)) << error;
        return h;
    }
    testutil::TempDir tmp;
    File file;
};

// One fill of a histogram with `nx` channels over [xmin, xmax). `channel` counts 0 as underflow
// and nx + 1 as overflow.
struct ChannelCase {
    int nx;
    float xmin, xmax, x;
    int channel;
};

class HistogramChannel : public HbookFile, public ::testing::WithParamInterface<ChannelCase> {};

// channel = (int)(((x - xmin) * nx) / (xmax - xmin) + 1) in single precision,
// 0 below xmin, nx + 1 from xmax on (and for NaN).
TEST_P(HistogramChannel, FollowsTheSinglePrecisionChannelFormula)
{
    const ChannelCase c = GetParam();
    ASSERT_TRUE(hbook::hbook1(10, "h", c.nx, c.xmin, c.xmax, 0.f));
    hbook::hf1(10, c.x, 2.5f);
    close();
    const Hist1 h = hist1(10);
    // The stored channels include underflow and overflow, nx + 2 in all.
    ASSERT_EQ((int)h.chan.size(), c.nx + 2);
    for (int i = 0; i < c.nx + 2; ++i) EXPECT_EQ(h.chan[i], i == c.channel ? 2.5f : 0.f) << "channel " << i;
    // A fill outside the range still counts as an entry.
    EXPECT_EQ(h.entries, 1);
}

const float nan = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();

// For example, 0.55 gives 0.55·10/1 + 1 = 6.5, truncated to 6. -4.99 over 50 channels of [-5, 5]
// gives 0.01·50/10 + 1 = 1.05, channel 1. 4.99 gives 9.99·50/10 + 1 = 50.95, channel 50.
INSTANTIATE_TEST_SUITE_P(
    Hbook, HistogramChannel,
    ::testing::Values(ChannelCase{10, 0.f, 1.f, -1e-7f, 0}, ChannelCase{10, 0.f, 1.f, 0.f, 1},
                      ChannelCase{10, 0.f, 1.f, 0.1f, 2},     // 0.1f lies above 0.1
                      ChannelCase{10, 0.f, 1.f, 0.55f, 6}, ChannelCase{10, 0.f, 1.f, 0.99999994f, 10},
                      ChannelCase{10, 0.f, 1.f, 1.f, 11}, ChannelCase{10, 0.f, 1.f, nan, 11},
                      ChannelCase{10, 0.f, 1.f, inf, 11}, ChannelCase{10, 0.f, 1.f, -inf, 0},
                      // the +1 is added in single precision before the truncation:
                      // 0.99999994 + 1 rounds to 2, the overflow of one channel
                      ChannelCase{1, 0.f, 1.f, 0.99999994f, 2},
                      ChannelCase{50, -5.f, 5.f, -4.99f, 1}, ChannelCase{50, -5.f, 5.f, 4.99f, 50}));

TEST_F(HbookFile, HistogramSumsWeightsInSinglePrecisionAndCountsEveryFill)
{
    ASSERT_TRUE(hbook::hbook1(10, "sum", 2, 0.f, 2.f, 0.f));
    // 16777216 is 2^24. In single precision, adding 1 to it gives the same value, so the next
    // weight leaves the sum unchanged.
    hbook::hf1(10, 0.5f, 16777216.f);
    hbook::hf1(10, 0.5f, 1.f);   // lost in single precision
    hbook::hf1(10, -3.f, 0.25f);
    // 9 lies beyond xmax 2, so it goes to the overflow channel 3 (nx + 1), with the negative
    // weight kept as it is.
    hbook::hf1(10, 9.f, -1.5f);
    close();
    const Hist1 h = hist1(10);
    EXPECT_EQ(h.chan[1], 16777216.f);
    EXPECT_EQ(h.chan[0], 0.25f);
    EXPECT_EQ(h.chan[3], -1.5f);
    // All four fills count as entries, including the one whose weight was lost.
    EXPECT_EQ(h.entries, 4);
    EXPECT_EQ(h.title, "sum");
    EXPECT_EQ(h.nx, 2);
}

// Cells of a two-dimensional histogram: per axis the channel rule, stored
// with y descending.
TEST_F(HbookFile, TwoDimensionalCellsFollowBothAxes)
{
    // X has 4 channels of width 1; Y has 3 channels of width 2 over [-3, 3). Thus x 0.5, y -2.5
    // gives ix 1, iy (0.5·3)/6 + 1 = 1.25, that is 1. y 0 gives 2.5, that is 2.
    ASSERT_TRUE(hbook::hbook2(20, "2:X*A", 4, 0.f, 4.f, 3, -3.f, 3.f, 0.f));
    struct Fill {
        float x, y, w;
        int ix, iy;
    };
    const Fill fills[] = {{0.5f, -2.5f, 1.f, 1, 1},   {3.5f, 2.5f, 2.f, 4, 3},  {-1.f, 0.f, 4.f, 0, 2},
                          {4.f, 10.f, 8.f, 5, 4},     {1.5f, -9.f, 16.f, 2, 0}, {nan, nan, 32.f, 5, 4}};
    for (const Fill& f : fills) hbook::hf2(20, f.x, f.y, f.w);
    close();
    const Hist2 h = hist2(20);
    float expected[6][5] = {};
    // The fills at (4, 10) and (NaN, NaN) both land in the overflow corner (5, 4), so it holds 8 +
    // 32.
    for (const Fill& f : fills) expected[f.ix][f.iy] += f.w;
    for (int ix = 0; ix <= 5; ++ix)
        for (int iy = 0; iy <= 4; ++iy) EXPECT_EQ(h.at(ix, iy), expected[ix][iy]) << ix << "," << iy;
    // Stored rows are nx + 2 = 6 cells long. Row 0 is y overflow, and cell 5 in it is x overflow.
    EXPECT_EQ(h.cells[0 * 6 + 5], 40.f);   // the first stored row is the y overflow
    EXPECT_EQ(h.entries, 6);
}

TEST_F(HbookFile, BookingsThatCannotWorkAreRefused)
{
    ::testing::internal::CaptureStdout();
    // Every refusal below leaves this booking intact. At the end it is the only key in the file,
    // still titled `first`.
    EXPECT_TRUE(hbook::hbook1(5, "first", 10, 0.f, 1.f, 0.f));
    EXPECT_FALSE(hbook::hbook1(5, "again", 20, 0.f, 1.f, 0.f));
    EXPECT_FALSE(hbook::hbook2(5, "again", 2, 0.f, 1.f, 2, 0.f, 1.f, 0.f));
    EXPECT_FALSE(hbook::hbook1(0, "zero id", 10, 0.f, 1.f, 0.f));
    EXPECT_FALSE(hbook::hbook1(6, "no channels", 0, 0.f, 1.f, 0.f));
    EXPECT_FALSE(hbook::hbook1(7, "empty range", 10, 1.f, 1.f, 0.f));
    EXPECT_FALSE(hbook::hbook1(8, "reversed", 10, 2.f, 1.f, 0.f));
    EXPECT_FALSE(hbook::hbook1(9, "nan edge", 10, nan, 1.f, 0.f));
    EXPECT_FALSE(hbook::hbook2(10, "bad y", 10, 0.f, 1.f, 10, 0.f, -inf, 0.f));
    // an object of 2^20 words or more has no length field in the directory
    EXPECT_FALSE(hbook::hbook2(11, "huge", 1100, 0.f, 1.f, 1000, 0.f, 1.f, 0.f));
    EXPECT_FALSE(hbook::hbookn(12, "no vars", 0, "//KORVEL", 1000, {}));
    EXPECT_FALSE(hbook::hbookn(13, "few tags", 15, "//KORVEL", 1000, {"X", "A"}));
    hbook::hf1(99, 1.f, 1.f);   // unknown: reported once
    hbook::hf1(99, 1.f, 1.f);
    hbook::hf2(5, 1.f, 1.f, 1.f);   // a one-dimensional id
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("id 5 exists already"), std::string::npos) << out;
    // Equal positions mean the message is printed at most once.
    EXPECT_EQ(out.find("unknown id 99"), out.rfind("unknown id 99")) << out;
    // `hf2` on a one-dimensional id reports it as unknown to `hf2`.
    EXPECT_NE(out.find("hf2: unknown id 5"), std::string::npos) << out;
    EXPECT_EQ(close(), 0);
    EXPECT_EQ(file.keys().size(), 1u);
    EXPECT_EQ(hist1(5).title, "first");
}

TEST(HbookMemory, BookingsStopAtTheWorkingMemory)
{
    testutil::TempDir tmp;
    hbook::hlimit(1000000);
    int istat = -1;
    hbook::hropen(95, "KORVEL", tmp.file("m.hbk"), "N", 1024, istat);
    ASSERT_EQ(istat, 0);
    ::testing::internal::CaptureStdout();
    // 702 × 702 cells fit in a limit of 1000000, but a second histogram of that size does not.
    EXPECT_TRUE(hbook::hbook2(1, "a", 700, 0.f, 1.f, 700, 0.f, 1.f, 0.f));
    EXPECT_FALSE(hbook::hbook2(2, "b", 700, 0.f, 1.f, 700, 0.f, 1.f, 0.f));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("not enough memory to book id 2"), std::string::npos) << out;
    // Ended without `hrout`, since only the refusal matters here.
    hbook::hrend("KORVEL");
    // Puts back the limit the fixture tests use.
    hbook::hlimit(10000000);
}

// Row-wise ntuple: 66 rows per buffer; a full buffer is written before the
// next row, the header once after the first buffer and again at the close;
// the buffer is not cleared, so old rows stay behind the new ones.
TEST_F(HbookFile, RowWiseNtupleKeepsEveryRowAcrossBuffers)
{
    ASSERT_TRUE(hbook::hbookn(3, "Save 3", 15, "//KORVEL", 1000, tags15));
    std::vector<float> all;
    float row[15];
    for (int r = 1; r <= 150; ++r) {
        // Row r holds r·100 + k. Row 77 is lowered by 1e6, so it sets the column minimums.
        for (int k = 0; k < 15; ++k) row[k] = (float)r * 100.f + (float)k - (r == 77 ? 1e6f : 0.f);
        all.insert(all.end(), row, row + 15);
        hbook::hfn(3, row);
    }
    EXPECT_EQ(close(), 0);
    // 150 rows fill buffers 1 and 2 (132 rows), written under k2 1 and 2. The last 18 rows stay
    // with the header, so there is no k2 3.
    ASSERT_TRUE(file.find(3, 1) && file.find(3, 2));
    EXPECT_FALSE(file.find(3, 3));
    EXPECT_EQ(file.find(3, 0)->cycles.size(), 2u);
    // The header has two cycles: one of 79 words written after buffer 1, and the full one written
    // at the close.
    EXPECT_EQ(file.find(3, 0)->cycles.back().nwords, 79);   // the header alone, after buffer 1
    RowNtuple n;
    std::string error;
    ASSERT_TRUE(read_rwn(file, object(3), n, error)) << error;
    EXPECT_EQ(n.entries, 150);
    EXPECT_EQ(n.rows, all);
    EXPECT_EQ(n.tags[8], "electron");
    EXPECT_EQ(n.tags[0], "X       ");
    EXPECT_EQ(n.min[0], 77.f * 100.f - 1e6f);
    EXPECT_EQ(n.max[14], 150.f * 100.f + 14.f);
    // behind the 18 rows of the last buffer: row 67 + 18 = 85 of the one before
    const Object header = object(3);
    const Bank* con = header.at(header.entry_bank()->link(1));
    ASSERT_TRUE(con);
    // Slot 18 of the kept buffer was not overwritten. It still holds row 67 + 18 = 85 from buffer
    // 2, whose first value is 85·100 = 8500.
    EXPECT_EQ(hbook::rz::bitsf(con->data[18 * 15]), 8500.f);
}

// Column-wise ntuple: per entry N, N values of each array and one of each
// scalar; the rest of the record is not part of the entry.
TEST_F(HbookFile, ColumnWiseEntriesHoldOnlyTheFirstNColumns)
{
    // `hfnt` takes its values from the record whose address `hbname` was given, so the record must
    // stay at one address for the whole test.
    static korvel_cwn_format rec;
    ASSERT_TRUE(hbook::hbnt(1, "SAVE", " "));
    ASSERT_TRUE(hbook::hbname(1, "TEILCHEN", &rec, teilchen));
    // The counts include 0 and the upper limit 15.
    const int counts[] = {2, 0, 15, 1, 7};
    for (int e = 0; e < 5; ++e) {
        // `record_length` is the index N of the entry, as `n.count` shows when read back.
        rec.record_length = counts[e];
        for (int j = 0; j < 15; ++j) {
            rec.x[j] = (float)(100 * e + j);
            // Read back as column 13 (WEIGHT), with the sign kept.
            rec.ratio[j] = -(float)(100 * e + j);
        }
        rec.range = (float)e;
        rec.fragmentation_position = 0.5f * (float)e;
        hbook::hfnt(1);
    }
    EXPECT_EQ(close(), 0);
    ColumnNtuple n;
    std::string error;
    ASSERT_TRUE(read_cwn(file, object(1), n, error)) << error;
    ASSERT_EQ(n.entries, 5);
    ASSERT_EQ(n.vars.size(), 16u);
    EXPECT_EQ(n.vars[14].name, "RANGE");
    EXPECT_EQ(n.vars[15].name, "tpos");
    EXPECT_EQ(n.vars[13].name, "WEIGHT");
    EXPECT_EQ(n.vars[1].maxelem, 15);
    // `first(v, e)` is the offset of entry e within column v. `bitsf` reads the stored word back
    // as a float.
    auto value = [&](int v, int e, int j) { return hbook::rz::bitsf(n.values[v][n.first(v, e) + j]); };
    for (int e = 0; e < 5; ++e) {
        EXPECT_EQ(n.count[e], counts[e]);
        for (int j = 0; j < counts[e]; ++j) {
            EXPECT_EQ(value(1, e, j), (float)(100 * e + j));
            EXPECT_EQ(value(13, e, j), -(float)(100 * e + j));
        }
        EXPECT_EQ(value(14, e, 0), (float)e);
        EXPECT_EQ(value(15, e, 0), 0.5f * (float)e);
    }
    // every array column holds exactly the sum of N values; the index column
    // the running totals
    EXPECT_EQ(n.values[1].size(), 25u);
    // The index column holds running totals: 2, 2+0, +15, +1, +7.
    EXPECT_EQ(n.values[0], (std::vector<uint32_t>{2, 2, 17, 18, 25}));
}

TEST_F(HbookFile, ColumnWiseEntryWithIndexOutsideItsRangeIsRefused)
{
    static korvel_cwn_format rec;
    ASSERT_TRUE(hbook::hbnt(1, "SAVE", " "));
    ASSERT_TRUE(hbook::hbname(1, "TEILCHEN", &rec, teilchen));
    ::testing::internal::CaptureStdout();
    // 16 and -1 lie outside 0..15. Each is reported when filled, then counted in a summary at the
    // close. Only the entries with 1 and 3 are written.
    for (int n : {1, 16, -1, 3}) {
        rec.record_length = n;
        hbook::hfnt(1);
    }
    EXPECT_EQ(close(), 0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("index 16 outside 0 to 15, entry not written"), std::string::npos) << out;
    EXPECT_NE(out.find("2 entries with an index outside 0 to 15 were not written"), std::string::npos) << out;
    ColumnNtuple n;
    std::string error;
    ASSERT_TRUE(read_cwn(file, object(1), n, error)) << error;
    EXPECT_EQ(n.count, (std::vector<int>{1, 3}));
}

TEST_F(HbookFile, BlockFormatsOtherThanTheParticleBlockAreRefused)
{
    static korvel_cwn_format rec;
    ASSERT_TRUE(hbook::hbnt(1, "SAVE", " "));
    ::testing::internal::CaptureStdout();
    // Refused: a format with too few variables, N without its range, and an array sized by M
    // instead of N.
    EXPECT_FALSE(hbook::hbname(1, "TEILCHEN", &rec, "N[0,15]:I,X(N):R"));
    EXPECT_FALSE(hbook::hbname(1, "TEILCHEN", &rec, "N:I,X(N):R,A(N):R,Y(N):R,B(N):R,ENERGY(N):R,TIME(N):R,"
                                                    "MASS(N):R,Z(N):R,ELNUM(N):R,TOF(N):R,DE(N):R,BRHO(N):R,"
                                                    "WEIGHT(N):R,RANGE:R,tpos:R"));
    EXPECT_FALSE(hbook::hbname(1, "TEILCHEN", &rec, "N[0,15]:I,X(M):R,A(N):R,Y(N):R,B(N):R,ENERGY(N):R,TIME(N):R,"
                                                    "MASS(N):R,Z(N):R,ELNUM(N):R,TOF(N):R,DE(N):R,BRHO(N):R,"
                                                    "WEIGHT(N):R,RANGE:R,tpos:R"));
    // Id 2 was never booked with `hbnt`.
    EXPECT_FALSE(hbook::hbname(2, "TEILCHEN", &rec, teilchen));
    EXPECT_TRUE(hbook::hbname(1, "TEILCHEN", &rec, teilchen));
    // A second `hbname` for the same block is refused once one has succeeded.
    EXPECT_FALSE(hbook::hbname(1, "TEILCHEN", &rec, teilchen));
    ::testing::internal::GetCapturedStdout();
    close();
}

}  // namespace
