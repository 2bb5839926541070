/*
 * Checks the vanto listmode writer, which keeps its state in globals shared with the run: the run
 * tables, the deck options, save_state and vanto_state. vanto_open writes a 4096-byte header
 * record and prints a banner and a hex dump. For each ray, vanto_new_ray blanks the rows,
 * vanto_save_row stores a single-precision row for each save point the ray passes, and
 * vanto_event(n) packs those rows into big-endian 16-bit words in the record buffer. A record is
 * written when the next event does not fit, and vanto_close writes the last one, ending it with a
 * zero word.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "core/elements.h"
#include "core/ray.h"
#include "core/state.h"
#include "core/text.h"
#include "run/listmode.h"
#include "run/vanto.h"
#include "support/testutil.h"

using testutil::TempDir;

namespace {

// Gives the expected bytes of an EBCDIC text field n bytes long; as the title check shows, shorter
// text is padded with 0x40.
std::vector<unsigned char> ebcdic(const char* text, int n)
{
    std::vector<unsigned char> out(n);
    asc2ibm_string(text, out.data(), n);
    return out;
}

// The writer reads run, opt and save_state as globals, so SetUp rebuilds them before each test
// instead of letting them carry over.
class Vanto : public ::testing::Test {
protected:
    TempDir dir;
    std::string out;  // standard output of the last captured call

    void SetUp() override
    {
        run = RunTables();
        run.allocate();
        opt = DeckOptions();
        opt.b_listmode = 1;
        save_state = SaveState{};
        run.base_name = dir.file("deck");
        run.l_beam = 1;
        run.c_header = "Test run 7";
        // two save points, numbered 1 and 2 in deck order
        run.i_data[2] = E_SAVE;
        run.d_data[2][1] = 1;
        run.i_data[4] = E_SAVE;
        run.d_data[4][1] = 2;
        // Two saves per ray; SetUpRefusals shows that 16 is refused and 15 passes this check.
        opt.ntuple_num = 2;
    }
    void TearDown() override
    {
        // A test that stops between open and close leaves the file open; closing it here keeps the
        // next test from inheriting it.
        if (vanto_state.file != nullptr) {
            std::fclose(vanto_state.file);
            vanto_state.file = nullptr;
        }
    }

    int open()
    {
        testing::internal::CaptureStdout();
        int rc = vanto_open();
        // Flushing before the capture ends makes buffered printf output from the writer land in
        // out.
        std::fflush(stdout);
        out = testing::internal::GetCapturedStdout();
        return rc;
    }
    int close()
    {
        testing::internal::CaptureStdout();
        int rc = vanto_close();
        std::fflush(stdout);
        out = testing::internal::GetCapturedStdout();
        return rc;
    }
    std::vector<unsigned char> file_bytes(const std::string& name)
    {
        std::string s = testutil::read_file(name);
        return std::vector<unsigned char>(s.begin(), s.end());
    }

    // A 132Sn-like ion with the given position, no range.
    static Ray ion(double x)
    {
        Ray t;
        // Columns not set below are zero, which is what the event words for them expect.
        t.fill(0.0);
        t[R_X] = x;
        t[R_A] = 2.0;
        t[R_Y] = -0.5;
        t[R_B] = -1.25;
        t[R_E] = 300.0;
        t[R_T] = 0.125;
        t[R_MASS] = 131.9;
        t[R_Z] = 50;
        t[R_EL] = 1;
        t[R_W] = 1.0;
        t[R_RANGE] = 0.0;
        t[R_TOF] = 0.25;
        t[R_DE] = 0.75;
        return t;
    }

    // One ray through save point 1 (and 2 when asked) and the end element.
    void pass_ray(const Ray& t, bool second = false, double range = 0.0)
    {
        // Starting a ray blanks every row to -1000, as RowHoldsTheRayInSinglePrecision shows.
        vanto_new_ray();
        int n = 0;
        // Element 2 is save point 1, so its row is filled here.
        vanto_save_row(2, t);
        ++n;
        if (second) {
            Ray u = t;
            // Shifting x by 1 makes the second row distinguishable: ion(0.5) gives 5000 in the
            // first row and 15000 in the second.
            u[R_X] += 1.0;
            vanto_save_row(4, u);
            ++n;
        }
        // The range word is taken from save_state.d_stra, not from the ray's range column.
        save_state.d_stra = range;
        // n counts the saves passed; with n = 0, no event is written.
        vanto_event(n);
    }
};

int word(const std::vector<unsigned char>& rec, size_t base, int w)
{
    // Reads word w after the byte offset base, big-endian, as a signed 16-bit value: bytes 0x80
    // 0x01 give 32769, which becomes -32767.
    int v = (rec[base + 2 * w] << 8) | rec[base + 2 * w + 1];
    return v >= 32768 ? v - 65536 : v;
}

}  // namespace

TEST(VantoWord, TruncatesAndClamps)
{
    const struct {
        double in;
        int out;
    } cases[] = {{15000.9, 15000},  {-15000.9, -15000}, {32767.9, 32767},  {40000.0, 32767},
                 {-32768.0, -32768}, {-32768.9, -32768}, {-32769.0, -32767}, {-1e12, -32767},
                 {1e300, 32767},     {std::numeric_limits<double>::quiet_NaN(), 0}};
    // The cases fix the conversion: 15000.9 gives 15000 and -15000.9 gives -15000; anything above
    // 32767 gives 32767; -32768 to -32768.9 give -32768; -32769 and below give -32767; NaN gives
    // 0.
    for (const auto& c : cases) EXPECT_EQ(vanto_word(c.in), c.out) << c.in;
}

TEST_F(Vanto, HeaderRecordLayout)
{
    // Only parameters 0 and 19 are set; the others keep their defaults, 0 for indices 1 to 9 and 1
    // for indices 10 to 18, as the parameter text below shows.
    opt.vanto_parameter[0] = 1.5;
    opt.vanto_parameter[19] = 2.0;
    ASSERT_EQ(open(), 0) << out;
    EXPECT_EQ(vanto_close(), 0);
    const std::string name = dir.file("deck.qxdi");
    EXPECT_NE(out.find("\n\n***********************************\n***    vanto listmode output   ****\n"
                       "***********************************\n\n**** listmode file:" +
                       name + " ****\n\n"),
              std::string::npos)
        << out;

    std::vector<unsigned char> b = file_bytes(name);
    ASSERT_EQ(b.size(), 4096u) << "a run without events writes the header record only";
    EXPECT_EQ(std::vector<unsigned char>(b.begin(), b.begin() + 32), ebcdic("FILEHEADFILEHEADFILEHEADFILEHEAD", 32));
    const std::vector<unsigned char> fixed = {0x00, 0x78, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00,
                                              0x00, 0x00, 0x00, 0x01, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x00, 0x00};
    EXPECT_EQ(std::vector<unsigned char>(b.begin() + 32, b.begin() + 56), fixed);
    EXPECT_EQ(std::vector<unsigned char>(b.begin() + 56, b.begin() + 64), ebcdic("29MAR95 ", 8));
    EXPECT_EQ(std::vector<unsigned char>(b.begin() + 64, b.begin() + 68),
              (std::vector<unsigned char>{0x00, 0x00, 0xFC, 0x33}));
    EXPECT_EQ(std::vector<unsigned char>(b.begin() + 68, b.begin() + 84), ebcdic("        KORVEL  ", 16));
    EXPECT_EQ(b[84], 0x00);
    EXPECT_EQ(b[85], 0x4E);
    std::vector<unsigned char> title = ebcdic("Test run 7", 80);
    EXPECT_EQ(std::vector<unsigned char>(b.begin() + 86, b.begin() + 166), title);
    EXPECT_EQ(b[86], 0xE3);   // 'T'
    EXPECT_EQ(b[165], 0x40);  // padded
    for (int k = 166; k < 200; ++k) EXPECT_EQ(b[k], 0x40) << k;

    // The twenty parameters are printed with six decimals and separated by spaces, starting at
    // byte 200; one 0x00 byte and 0x40 padding to 4096 follow.
    std::string params = "1.500000";
    for (int k = 1; k < 10; ++k) params += " 0.000000";
    for (int k = 10; k < 19; ++k) params += " 1.000000";
    params += " 2.000000";
    EXPECT_EQ(std::string(b.begin() + 200, b.begin() + 200 + params.size()), params);
    size_t end = 200 + params.size();
    EXPECT_EQ(b[end], 0x00);
    for (size_t k = end + 1; k < 4096; ++k) ASSERT_EQ(b[k], 0x40) << k;

    // the dump of the header record: its first 200 bytes as "%02x "
    std::string dump;
    char hex[4];
    for (int k = 0; k < 200; ++k) {
        std::snprintf(hex, sizeof hex, "%02x ", b[k]);
        dump += hex;
    }
    EXPECT_NE(out.find(dump), std::string::npos);
}

TEST_F(Vanto, FileNamedInTheDeckGoesToTheWorkingDirectory)
{
    // With a name given in the deck, the file is QXDI.<name> in the working directory rather than
    // beside the base name.
    opt.vanto_filename = "RUN42";
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    int rc = open();
    int crc = vanto_close();
    // The old directory is restored before any ASSERT, so a failing check does not leave the
    // process inside the temporary folder.
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_EQ(rc, 0) << out;
    EXPECT_EQ(crc, 0);
    EXPECT_TRUE(testutil::file_exists(dir.file("QXDI.RUN42")));
    EXPECT_FALSE(testutil::file_exists(dir.file("deck.qxdi")));
}

TEST_F(Vanto, EventWordsOfOneSavePoint)
{
    opt.vanto_parameter[1] = 1.0;    // a offset
    opt.vanto_parameter[11] = 0.5;   // a scale
    opt.vanto_parameter[5] = 0.0625;  // time offset
    opt.vanto_parameter[15] = 0.25;   // time scale
    opt.vanto_parameter[7] = 1.0;    // range-column offset
    // This is the scale for the range column (offset 7); that column is 0, so its word is 10000 *
    // (0 - 1) / 2 = -5000.
    opt.vanto_parameter[17] = 2.0;
    opt.vanto_parameter[9] = 0.25;   // energy-loss offset
    opt.vanto_parameter[6] = 10.0;   // range-word offset
    // This is the scale for the range word (offset 6); a range of 12 gives 10000 * (12 - 10) / 4 =
    // 5000.
    opt.vanto_parameter[16] = 4.0;
    ASSERT_EQ(open(), 0) << out;

    Ray t = ion(1.5);
    t[R_RANGE] = 123.0;  // ignored: the row's range and flight-time columns are 0
    t[R_TOF] = 4.0;
    pass_ray(t);
    // The position counts 16-bit words, and events start at word 22. A one-save event takes a
    // count word plus 14 values, 15 words in all; a ray with a range adds a range word, making 16.
    EXPECT_EQ(vanto_state.vanto_buffer_pos, 22 + 15);
    pass_ray(ion(4.0), false, 12.0);
    EXPECT_EQ(vanto_state.vanto_buffer_pos, 22 + 15 + 16);
    pass_ray(ion(-4.0));
    ASSERT_EQ(close(), 0) << out;

    std::vector<unsigned char> b = file_bytes(dir.file("deck.qxdi"));
    // Two records: the header and one data record.
    ASSERT_EQ(b.size(), 2u * 4096u);
    const size_t r = 4096;
    EXPECT_EQ(std::vector<unsigned char>(b.begin() + r, b.begin() + r + 32), ebcdic("WRITTEN BY PELTRIX V.01/65", 32));
    // The last four of these bytes, offsets 40 to 43, hold the record number: 1 here, 2 in the
    // next record.
    EXPECT_EQ(std::vector<unsigned char>(b.begin() + r + 32, b.begin() + r + 44),
              (std::vector<unsigned char>{0x0F, 0xA2, 0x00, 0x03, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x01}));

    // first event: N = 14 and the 14 values
    const int expected[15] = {14,
                              15000,          // x = 1.5
                              20000,          // a: 10000 * (2 - 1) / 0.5
                              -5000,          // y = -0.5
                              -12500,         // b = -1.25
                              // energy 300 > 32767 / 10000
                              32767,
                              2500,           // time: 10000 * (0.125 - 0.0625) / 0.25
                              132, 50, 1,     // mass 131.9, z, electrons
                              0, 0,
                              -5000,          // range column: 10000 * (0 - 1) / 2
                              0,              // flight-time column
                              5000};          // energy loss 0.75 - 0.25
    // Word 22 is the count and words 23 to 36 are the values of the first event.
    for (int w = 0; w < 15; ++w) EXPECT_EQ(word(b, r, 22 + w), expected[w]) << "word " << 22 + w;

    // second event with a range word: N = 15
    EXPECT_EQ(word(b, r, 37), 15);
    // Energy 300 gives 3,000,000, which clamps to 32767.
    EXPECT_EQ(word(b, r, 38), 32767);
    EXPECT_EQ(word(b, r, 38 + 14), 5000);  // 10000 * (12 - 10) / 4
    // third: x = -4 clamps to -32767
    EXPECT_EQ(word(b, r, 53), 14);
    // -40000 clamps to -32767, not -32768, as the VantoWord cases fix.
    EXPECT_EQ(word(b, r, 54), -32767);
    // end word
    EXPECT_EQ(word(b, r, 68), 0);
}

TEST_F(Vanto, EventOfTwoSavePointsInPassOrder)
{
    ASSERT_EQ(open(), 0) << out;
    pass_ray(ion(0.5), true, 0.0);
    ASSERT_EQ(close(), 0) << out;
    std::vector<unsigned char> b = file_bytes(dir.file("deck.qxdi"));
    ASSERT_EQ(b.size(), 2u * 4096u);
    // The count covers both rows, 2 * 14 = 28, written in the order the saves were passed; the end
    // word follows at 23 + 28.
    EXPECT_EQ(word(b, 4096, 22), 28);
    EXPECT_EQ(word(b, 4096, 23), 5000);       // first save: x = 0.5
    EXPECT_EQ(word(b, 4096, 23 + 14), 15000);  // second save: x = 1.5
    EXPECT_EQ(word(b, 4096, 23 + 28), 0);      // end word
}

TEST_F(Vanto, FullRecordIsWrittenWhenTheNextEventDoesNotFit)
{
    ASSERT_EQ(open(), 0) << out;
    // 134 one-save events bring the position to 22 + 134 * 15 = 2032, and the writer treats one
    // more 15-word event as not fitting.
    for (int k = 0; k < 134; ++k) pass_ray(ion(0.001 * k));
    EXPECT_EQ(vanto_state.vanto_buffer_pos, 2032);
    EXPECT_EQ(vanto_state.vanto_buffer_num, 1);
    testing::internal::CaptureStdout();
    pass_ray(ion(2.0));
    std::fflush(stdout);
    out = testing::internal::GetCapturedStdout();
    // The record dump prints 200 bytes at three characters each, 600 in all.
    EXPECT_EQ(out.size(), 600u) << "the full record is dumped: 200 bytes as \"%02x \"";
    EXPECT_EQ(vanto_state.vanto_buffer_num, 2);
    // The new record holds only the event that did not fit, so the position is 22 + 15.
    EXPECT_EQ(vanto_state.vanto_buffer_pos, 22 + 15);
    ASSERT_EQ(close(), 0) << out;

    std::vector<unsigned char> b = file_bytes(dir.file("deck.qxdi"));
    ASSERT_EQ(b.size(), 3u * 4096u);
    const size_t r1 = 4096, r2 = 2 * 4096;
    EXPECT_EQ(word(b, r1, 22 + 133 * 15), 14);
    // The end word of record 1 sits at the position where writing stopped.
    EXPECT_EQ(word(b, r1, 2032), 0);  // end word of record 1
    EXPECT_EQ(std::vector<unsigned char>(b.begin() + r2 + 40, b.begin() + r2 + 44),
              (std::vector<unsigned char>{0x00, 0x00, 0x00, 0x02}));
    EXPECT_EQ(word(b, r2, 22), 14);
    // The event carried over is ion(2.0): x = 2 gives 20000.
    EXPECT_EQ(word(b, r2, 23), 20000);
    EXPECT_EQ(word(b, r2, 37), 0);
    // the head of record 2 is intact
    EXPECT_EQ(std::vector<unsigned char>(b.begin() + r2, b.begin() + r2 + 32), ebcdic("WRITTEN BY PELTRIX V.01/65", 32));
}

TEST_F(Vanto, RayWithoutSavesWritesNoEvent)
{
    ASSERT_EQ(open(), 0) << out;
    vanto_new_ray();
    vanto_event(0);
    // Without an event the buffer stays at its start, and close writes no data record: the file
    // holds the 4096-byte header only.
    EXPECT_EQ(vanto_state.vanto_buffer_pos, 22);
    ASSERT_EQ(close(), 0);
    EXPECT_EQ(testutil::read_file(dir.file("deck.qxdi")).size(), 4096u);
}

TEST_F(Vanto, RowHoldsTheRayInSinglePrecision)
{
    ASSERT_EQ(open(), 0) << out;
    Ray t = ion(0.1);
    t[R_RANGE] = 5.0;
    t[R_TOF] = 6.0;
    // The weight column is the ray weight times d_v_gs[1] divided by l_beam.
    run.l_beam = 4;
    run.d_v_gs[1] = 2.0;
    vanto_new_ray();
    // Element 4 is save point 2, whose row is f_teilchen[2].
    vanto_save_row(4, t);
    const std::array<float, 15>& row = vanto_state.f_teilchen[2];
    EXPECT_EQ(row[0], static_cast<float>(0.1));
    EXPECT_EQ(row[6], 131.9f);
    // Columns 10 and 11 stay 0 even though the ray's range is 5 and its flight time is 6.
    EXPECT_EQ(row[10], 0.0f);
    EXPECT_EQ(row[11], 0.0f);
    // Column 12 holds the energy loss, R_DE = 0.75.
    EXPECT_EQ(row[12], 0.75f);
    EXPECT_EQ(row[13], static_cast<float>(ray_brho(t)));
    EXPECT_EQ(row[14], 0.5f);  // weight 1 * 2 / 4
    // the next ray starts with blank rows
    vanto_new_ray();
    // A new ray resets both rows to -1000.
    EXPECT_EQ(vanto_state.f_teilchen[2][0], -1000.0f);
    EXPECT_EQ(vanto_state.f_teilchen[1][0], -1000.0f);
}

TEST_F(Vanto, SetUpRefusals)
{
    opt.ntuple_num = 16;
    // A refused set-up returns -11 and creates no file.
    EXPECT_EQ(open(), -11);
    EXPECT_NE(out.find("<E> vanto listmode"), std::string::npos) << out;
    EXPECT_FALSE(testutil::file_exists(dir.file("deck.qxdi")));

    opt.ntuple_num = 15;
    // A zero scale is refused; the message counts parameters from 1, so index 13 is reported as
    // parameter 14.
    opt.vanto_parameter[13] = 0.0;
    EXPECT_EQ(open(), -11);
    EXPECT_NE(out.find("scale parameter 14"), std::string::npos) << out;

    opt.vanto_parameter[13] = 1.0;
    // A folder under the file's name makes the open fail, and the writer returns -11.
    testutil::run_program({"/bin/mkdir", dir.file("deck.qxdi")}, dir.path());
    EXPECT_EQ(open(), -11);
    EXPECT_NE(out.find("\n******* cannot open QXDI file *******\n"), std::string::npos) << out;
}
