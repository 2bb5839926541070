/*
 * Tests reading list-mode files back within the test process. A fixture writes rays with the
 * list-mode writer (plain mode 5 or gzip mode 6) and points the read options at the file. It then
 * calls readback_prepare, which must set the beam nuclide and energy from the file, and
 * readback_ray, which restores one matching line per call and starts the file over when it reaches
 * the end. The fixture works on the shared run and opt objects, so SetUp resets them and TearDown
 * closes the reader. The last tests run the whole program twice: one run writes a file and a
 * second run reads it back.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "run/listmode.h"
#include "run/readback.h"
#include "core/elements.h"
#include "core/ray.h"
#include "core/state.h"
#include "support/testutil.h"

using testutil::RunResult;
using testutil::TempDir;

namespace {

// A saved ray: its save point, fragment entry and a ray whose entries are
// short decimals, so that they survive the "%13.6e" text unchanged.
struct Saved {
    // Save point, 1 or 2. write_listmode writes 1 through element 2 and 2 through element 3, the
    // two save elements that SetUp numbers 1 and 2.
    int isave;
    // Fragment entry, written in the line's second column; the reader selects lines by it.
    int fragment;
    double tag;  // x; the other entries follow from it
};

// Builds a whole ray from tag, so a restored ray can be checked against ray_of of its own x. For
// tag 1.5 the line holds x 1.5, a -0.375, y 2.0, b 2.0 and energy 101.5, the values written by
// hand in CommentsAndBlocksAreSkipped.
Ray ray_of(double tag)
{
    Ray t;
    t.fill(0.0);
    t[R_X] = tag;
    t[R_A] = -tag / 4;
    t[R_Y] = tag + 0.5;
    t[R_B] = 2.0;
    t[R_E] = 100.0 + tag;
    t[R_T] = 0.125;
    t[R_MASS] = 131.75;
    t[R_Z] = 50;
    t[R_EL] = 1;
    t[R_W] = 0.5;
    t[R_RANGE] = 12.5;
    t[R_TOF] = 3.25;
    t[R_DE] = 7.5;
    t[R_BRHO] = 9.0;
    return t;
}

// Fixture around the shared run tables and options: dir holds the files, and out holds the
// standard output of the last captured call.
class Readback : public ::testing::Test {
protected:
    TempDir dir;
    std::string out;

    // Gives the run a beam of mass 238.05 and Z 92, a list of three fragment pairs, and save
    // elements at entries 2 and 3 with save numbers 1 and 2. The tests later read these pairs back
    // from the file's nuclide line.
    void SetUp() override
    {
        run = RunTables();
        run.allocate();
        opt = DeckOptions();
        run.l_beam = 1;
        run.d_ab = 238.05;
        run.i_zb = 92;
        run.d_af0 = 132.0;
        run.i_zf0 = 50;
        run.i_fraglist = 3;
        run.i_fmax = 3;
        run.d_a_all[1] = 132.0;
        run.i_z_all[1] = 50;
        run.d_a_all[2] = 130.25;
        run.i_z_all[2] = 49;
        run.d_a_all[3] = 128.5;
        run.i_z_all[3] = 48;
        run.i_data[2] = E_SAVE;
        run.d_data[2][1] = 1;
        run.i_data[3] = E_SAVE;
        run.d_data[3][1] = 2;
    }
    // Closes any reader a test left open, so the next test's prepare starts without an open file.
    void TearDown() override { readback_close(); }

    template <class F>
    int captured(F f)
    {
        // Captures standard output around f into out. The fflush pushes buffered C stdio output
        // into the capture before it is read.
        testing::internal::CaptureStdout();
        int rc = f();
        std::fflush(stdout);
        out = testing::internal::GetCapturedStdout();
        return rc;
    }

    // Writes the rays with the list-mode writer of the given mode (5 or 6);
    // returns the file name.
    std::string write_listmode(int mode, const std::vector<Saved>& rays, int loop_pass = 0)
    {
        // Base name "first" gives first.asc or first.asc.gz, which are the names returned below.
        run.base_name = dir.file("first");
        opt.b_listmode = mode;
        int rc = captured([&] {
            if (open_listmode() != 0) return -1;
            write_listmode_header();
            // Save point 1 goes through element 2 and save point 2 through element 3, matching the
            // save numbers SetUp gave those elements.
            for (const Saved& s : rays) save_element(s.isave == 1 ? 2 : 3, ray_of(s.tag), s.fragment, loop_pass);
            return close_listmode();
        });
        EXPECT_EQ(rc, 0) << out;
        // List mode is turned off again, so nothing else in the test runs with it on.
        opt.b_listmode = 0;
        return dir.file(mode == 6 ? "first.asc.gz" : "first.asc");
    }

    void select(const std::string& file, int format, int isave, int fragment)
    {
        // Points the reader at a file and selects a format (5 or 6), a save point and a fragment.
        // Fragment -1 takes lines of every fragment, as the first format test shows. The beam's
        // mass, Z and energy are cleared, so the checks after prepare see only values the reader
        // set.
        opt.read_filename = file;
        opt.read_file_format = format;
        opt.read_file_isave = isave;
        opt.read_file_fragment = fragment;
        run.d_ab = 0.0;
        run.i_zb = 0;
        run.d_ebeam = 0.0;
    }

    int prepare() { return captured([] { return readback_prepare(); }); }

    // Restores one ray; returns the status and puts the restored x in `tag`.
    int next(double& tag, long ray_number = 1)
    {
        Ray t;
        // Filling the ray with -7 shows which entries the reader writes. Entries 1 to 12 must
        // equal ray_of(restored x), and entries 0, 13 and 14 must still hold -7.
        t.fill(-7.0);
        int rc = captured([&] { return readback_ray(t, ray_number); });
        tag = t[R_X];
        if (rc == readback_restored) {
            Ray expected = ray_of(tag);
            for (int k = 1; k <= 12; ++k) EXPECT_EQ(t[k], expected[k]) << "entry " << k;
            EXPECT_EQ(t[0], -7.0);
            EXPECT_EQ(t[13], -7.0);
            EXPECT_EQ(t[14], -7.0);
        }
        return rc;
    }

    // Tags of the next n restored rays (0 marks a call that did not restore).
    std::vector<double> next_tags(int n)
    {
        std::vector<double> tags;
        for (int k = 0; k < n; ++k) {
            double tag = 0.0;
            // A call that does not restore adds 0, which no test tag uses, so it cannot be
            // confused with a real tag.
            tags.push_back(next(tag) == readback_restored ? tag : 0.0);
        }
        return tags;
    }
};

// The same fixture, run once with format 5 (plain) and once with format 6 (gzip).
class ReadbackFormats : public Readback, public ::testing::WithParamInterface<int> {};

}  // namespace

TEST_P(ReadbackFormats, RestoresTheLinesOfOneSavePointOfEveryFragment)
{
    const int format = GetParam();
    // For save point 2 and every fragment, the matching lines are 2.5, 4.5 and 5.5. prepare
    // consumes 2.5, so the beam energy is 100 + 2.5. The rays then come as 4.5 and 5.5, and the
    // third call reopens the file and yields 2.5 again.
    std::string file = write_listmode(format, {{1, 0, 1.5}, {2, 0, 2.5}, {1, 1, 3.5}, {2, 1, 4.5}, {2, 2, 5.5}});
    select(file, format, 2, -1);
    ASSERT_EQ(prepare(), 0) << out;
    EXPECT_EQ(run.d_ab, 238.05);
    EXPECT_EQ(run.i_zb, 92);
    EXPECT_EQ(run.d_ebeam, 102.5);  // energy of the first matching line, which set-up consumes

    std::vector<double> tags;
    for (int k = 0; k < 2; ++k) {
        double tag = 0.0;
        ASSERT_EQ(next(tag), readback_restored) << out;
        tags.push_back(tag);
    }
    EXPECT_EQ(tags, (std::vector<double>{4.5, 5.5}));
    double tag = 0.0;
    ASSERT_EQ(next(tag), readback_restored) << out;
    EXPECT_EQ(tag, 2.5);
    EXPECT_EQ(out, "ASCII listmode input file is closed and reopened.\n");
}

TEST_P(ReadbackFormats, LinesOfALoopCarryAPassNumber)
{
    const int format = GetParam();
    // Both lines are written in loop pass 2. Selecting save point 1 and fragment 1 must still find
    // them: prepare takes 1.5, and the first ray is 2.5.
    std::string file = write_listmode(format, {{1, 1, 1.5}, {1, 1, 2.5}}, 2);
    select(file, format, 1, 1);
    ASSERT_EQ(prepare(), 0) << out;
    double tag = 0.0;
    ASSERT_EQ(next(tag), readback_restored) << out;
    EXPECT_EQ(tag, 2.5);
}

INSTANTIATE_TEST_SUITE_P(PlainAndGzip, ReadbackFormats, ::testing::Values(5, 6));

TEST_F(Readback, FragmentSelectsThePairAndTheLines)
{
    // Fragment 3 at save point 1 matches 2.5 and 4.5, and the header's pair 3 (128.5, Z 48)
    // becomes the beam. prepare takes 2.5 (energy 102.5). The rays are 4.5, then 2.5 and 4.5 after
    // the reopen, which serves the first matching line too.
    std::string file = write_listmode(5, {{1, 2, 1.5}, {1, 3, 2.5}, {1, 1, 3.5}, {1, 3, 4.5}, {2, 3, 5.5}});
    select(file, 5, 1, 3);
    ASSERT_EQ(prepare(), 0) << out;
    EXPECT_EQ(run.d_ab, 128.5);
    EXPECT_EQ(run.i_zb, 48);
    EXPECT_EQ(run.d_ebeam, 102.5);
    EXPECT_EQ(next_tags(3), (std::vector<double>{4.5, 2.5, 4.5}));

    // a pair the nuclide line does not hold leaves the beam nuclide alone
    select(file, 5, 1, 4);
    run.d_ab = 0.0;
    ASSERT_EQ(prepare(), -11) << out;  // and no line of fragment 4
    EXPECT_EQ(run.d_ab, 0.0);
    EXPECT_EQ(run.i_zb, 0);
}

TEST_F(Readback, NuclideLineOfManyFragments)
{
    run.i_fraglist = 60;
    run.i_fmax = 60;
    // Pairs 2 to 60 get mass 100+k and Z 40+k/3 in integer division, so pair 45 is 145 and 55.
    // prepare must find it far into a long nuclide line.
    for (int k = 2; k <= 60; ++k) {
        run.d_a_all[k] = 100.0 + k;
        run.i_z_all[k] = 40 + k / 3;
    }
    std::string file = write_listmode(5, {{1, 45, 1.5}});
    select(file, 5, 1, 45);
    ASSERT_EQ(prepare(), 0) << out;
    EXPECT_EQ(run.d_ab, 145.0);
    EXPECT_EQ(run.i_zb, 55);
}

TEST_F(Readback, ThreeMatchingLinesServeFiveRays)
{
    // The 9.5 line, at save point 2, never matches. prepare takes 1.5 (energy 101.5). The five
    // calls give 2.5 and 3.5, then reopen once and give 1.5, 2.5 and 3.5, so the reopen message
    // appears once over all five calls.
    std::string file = write_listmode(6, {{1, 0, 1.5}, {2, 0, 9.5}, {1, 0, 2.5}, {1, 0, 3.5}});
    select(file, 6, 1, 0);
    ASSERT_EQ(prepare(), 0) << out;
    EXPECT_EQ(run.d_ebeam, 101.5);
    std::string all;
    std::vector<double> tags;
    for (int k = 0; k < 5; ++k) {
        double tag = 0.0;
        ASSERT_EQ(next(tag), readback_restored) << out;
        tags.push_back(tag);
        all += out;
    }
    EXPECT_EQ(tags, (std::vector<double>{2.5, 3.5, 1.5, 2.5, 3.5}));
    EXPECT_EQ(all, "ASCII listmode input file is closed and reopened.\n");
}

TEST_F(Readback, CommentsAndBlocksAreSkipped)
{
    const std::string line1 = "  1   0  1.500000e+00 -3.750000e-01  2.000000e+00  2.000000e+00  1.015000e+02 "
                              " 1.250000e-01  1.317500e+02  5.000000e+01  1.000000e+00  5.000000e-01  1.250000e+01 "
                              " 3.250000e+00  7.500000e+00  5.000000e-01  9.000000e+00\n";
    std::string line2 = line1;
    // find returns the first occurrence of each value. For " 2.000000e+00" that is the y column,
    // so b stays 2.0, as ray_of(2.5) requires.
    line2.replace(line2.find(" 1.500000e+00"), 13, " 2.500000e+00");
    line2.replace(line2.find("-3.750000e-01"), 13, "-6.250000e-01");
    line2.replace(line2.find(" 2.000000e+00"), 13, " 3.000000e+00");
    line2.replace(line2.find(" 1.015000e+02"), 13, " 1.025000e+02");
    testutil::write_file(dir.file("hand.asc"), "*** a comment\n*(mass,charge)\n50.0 20 48.0 20\n" + line1 +
                                                   "/* a block\n1 0 junk\n*/\n* another comment\n" + line2);
    select(dir.file("hand.asc"), 5, 1, -1);
    ASSERT_EQ(prepare(), 0) << out;
    EXPECT_EQ(run.d_ab, 50.0);
    EXPECT_EQ(run.i_zb, 20);
    double tag = 0.0;
    ASSERT_EQ(next(tag), readback_restored) << out;
    EXPECT_EQ(tag, 2.5);
}

TEST_F(Readback, ShortLineEndsTheFragmentAndReadingGoesOn)
{
    std::string file = write_listmode(5, {{1, 0, 1.5}, {1, 0, 2.5}});
    std::string text = testutil::read_file(file);
    // a line of 13 fields, then a copy of the first data line
    size_t last = text.rfind('\n', text.size() - 2) + 1;
    std::string good = text.substr(last);
    good.replace(good.find(" 2.500000e+00"), 13, " 1.500000e+00");
    good.replace(good.find("-6.250000e-01"), 13, "-3.750000e-01");
    good.replace(good.find(" 3.000000e+00"), 13, " 2.000000e+00");
    good.replace(good.find(" 1.025000e+02"), 13, " 1.015000e+02");
    // The bad line has 13 fields against the 17 of a data line.
    std::string bad = "  1   0  1 2 3 4 5 6 7 8 9 10 11\n";
    testutil::write_file(file, text + bad + good);

    select(file, 5, 1, 0);
    ASSERT_EQ(prepare(), 0) << out;
    double tag = 0.0;
    ASSERT_EQ(next(tag, 7), readback_restored) << out;
    EXPECT_EQ(tag, 2.5);
    EXPECT_EQ(next(tag, 8), readback_end_fragment);
    EXPECT_EQ(out, "Read: illegal data format at line 8 in " + file + "\nline:   1   0  1 2 3 4 5 6 7 8 9 10 11 \n");
    ASSERT_EQ(next(tag, 1), readback_restored) << out;
    EXPECT_EQ(tag, 1.5);
}

TEST_F(Readback, SetUpFailures)
{
    struct Case {
        const char* name;
        int format;
        std::string text;      // written as plain text; empty: no file
        std::string expected;  // a part of the output
    };
    // In negative, the fifth value after save point and fragment is the energy, -5. A line with a
    // negative energy is passed over like a non-matching one, so such a file holds no data for the
    // selection.
    const std::string nuclide = "*\n238.0 92 0.0 0\n";
    const std::string negative = "  1   0  1 2 3 4 -5 6 7 8 9 10 11 12 13 14\n";
    const Case cases[] = {
        {"missing plain", 5, "", "\n******* cannot open ascii listmode output file *******\nfilename="},
        {"missing gzip", 6, "", "\n******* cannot open gzipped ascii listmode output file *******\nfilename="},
        {"plain text read as gzip", 6, nuclide + negative, "cannot open gzipped ascii listmode output file"},
        {"empty", 5, "* nothing\n", "no data are in the listmode input file for isave=1, fragment=-1\n"},
        {"negative energy", 5, nuclide + negative,
         "no data are in the listmode input file for isave=1, fragment=-1\n"},
        {"other save point", 5, nuclide + "  2   0  1 2 3 4 5 6 7 8 9 10 11 12 13 14\n",
         "no data are in the listmode input file for isave=1, fragment=-1\n"},
        {"short line", 5, nuclide + "  1   0  1 2 3 4 5 6 7 8 9 10 11\n",
         "Read: illegal data format at line 1 in "},
    };
    for (const Case& c : cases) {
        // &c - cases is the case's index, so each case reads its own file bad0.asc, bad1.asc and
        // so on, and an empty text means that file is never made.
        std::string file = dir.file(std::string("bad") + std::to_string(&c - cases) + ".asc");
        if (!c.text.empty()) testutil::write_file(file, c.text);
        select(file, c.format, 1, -1);
        EXPECT_EQ(prepare(), -11) << c.name << "\n" << out;
        EXPECT_NE(out.find(c.expected), std::string::npos) << c.name << "\n" << out;
        if (c.text.empty()) {
            EXPECT_NE(out.find("filename=" + file + "\n"), std::string::npos) << c.name;
        }
    }
}

TEST_F(Readback, NegativeEnergyInACompressedInputShowsTheLine)
{
    const std::string file = dir.file("neg.asc.gz");
    gzFile gz = gzopen(file.c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    // The nuclide line holds only the beam pair. The compressed reader prints the passed-over line
    // and its energy before the no-data message, and prepare still returns -11.
    const std::string text = "*\n238.0 92\n  1   0  1 2 3 4 -5 6 7 8 9 10 11 12 13 14\n";
    gzwrite(gz, text.data(), static_cast<unsigned>(text.size()));
    gzclose(gz);
    select(file, 6, 1, -1);
    EXPECT_EQ(prepare(), -11);
    EXPECT_EQ(out, "line:   1   0  1 2 3 4 -5 6 7 8 9 10 11 12 13 14 \n-5.000000\n"
                   "no data are in the listmode input file for isave=1, fragment=-1\n");
}

TEST_F(Readback, InputThatCannotBeReadAgainEndsTheRun)
{
    std::string file = write_listmode(5, {{1, 0, 1.5}, {1, 0, 2.5}});
    const std::string original = testutil::read_file(file);
    double tag = 0.0;

    // removed while the run goes on: reopening fails
    select(file, 5, 1, 0);
    ASSERT_EQ(prepare(), 0) << out;
    ASSERT_EQ(next(tag), readback_restored);
    std::remove(file.c_str());
    EXPECT_EQ(next(tag), -28);
    EXPECT_EQ(out, "ASCII listmode input file is closed and reopened.\n");

    // only the nuclide line left
    testutil::write_file(file, original);
    ASSERT_EQ(prepare(), 0) << out;
    ASSERT_EQ(next(tag), readback_restored);
    testutil::write_file(file, "*\n238.0 92\n");
    EXPECT_EQ(next(tag), -28);
    EXPECT_EQ(out, "ASCII listmode input file is closed and reopened.\ncannot read listmode input file " + file + "\n");

    // lines left, but none of them matching: no endless reading
    testutil::write_file(file, original);
    ASSERT_EQ(prepare(), 0) << out;
    ASSERT_EQ(next(tag), readback_restored);
    testutil::write_file(file, "*\n238.0 92\n  2   0  1 2 3 4 5 6 7 8 9 10 11 12 13 14\n");
    EXPECT_EQ(next(tag), -28);
    EXPECT_NE(out.find("cannot read listmode input file " + file + "\n"), std::string::npos) << out;
}

TEST_F(Readback, ElementWithoutPreparedInputEndsTheRun)
{
    // Closing first leaves no prepared input, so readback_ray is called with nothing open.
    readback_close();
    select(dir.file("none.asc"), 5, 1, 0);
    double tag = 0.0;
    EXPECT_EQ(next(tag), -28);
    EXPECT_NE(out.find("not open"), std::string::npos) << out;
}

TEST_F(Readback, ReadsAFileCompressedByGzip)
{
    std::string file = write_listmode(5, {{1, 0, 1.5}, {1, 0, 2.5}});
    // gzip -k keeps the plain file and writes file.gz beside it, which format 6 must read the same
    // as the program's own gzip output.
    testutil::RunResult g = testutil::run_program({"/bin/gzip", "-k", file}, dir.path());
    ASSERT_EQ(g.status, 0) << g.out;
    select(file + ".gz", 6, 1, 0);
    ASSERT_EQ(prepare(), 0) << out;
    EXPECT_EQ(run.d_ebeam, 101.5);
    double tag = 0.0;
    ASSERT_EQ(next(tag), readback_restored) << out;
    EXPECT_EQ(tag, 2.5);
}

TEST_F(Readback, BlankLinesArePassedOver)
{
    std::string file = write_listmode(5, {{1, 0, 1.5}, {1, 0, 2.5}, {1, 0, 3.5}});
    std::string text = testutil::read_file(file);
    // blank lines before the nuclide line, between and after the data lines
    std::string spaced;
    for (char c : text) {
        spaced += c;
        // A blank line and a line of only spaces and a tab follow every newline. This includes the
        // lines before the nuclide line and after the last data line. The sequence is 2.5, 3.5,
        // then 1.5 and 2.5 after the reopen.
        if (c == '\n') spaced += "\n  \t \n";
    }
    testutil::write_file(file, spaced);
    select(file, 5, 1, -1);
    ASSERT_EQ(prepare(), 0) << out;
    double tag = 0.0;
    for (double expected : {2.5, 3.5, 1.5, 2.5}) {
        ASSERT_EQ(next(tag), readback_restored) << out;
        EXPECT_EQ(tag, expected);
    }
}

TEST_F(Readback, DamagedCompressedInputIsReportedAsDamaged)
{
    std::vector<Saved> rays;
    for (int k = 0; k < 400; ++k) rays.push_back({1, 0, 0.5 * k});
    const std::string file = write_listmode(6, rays);
    const std::string whole = testutil::read_file(file);
    // a flipped byte anywhere in the data or the trailer (check sum, length),
    // or an end cut anywhere, is found at set-up, before any ray is restored
    std::vector<std::pair<std::string, std::string>> cases = {
        {"cut inside the header", whole.substr(0, 15)},
        {"cut short", whole.substr(0, whole.size() / 2)},
        {"cut in the trailer", whole.substr(0, whole.size() - 3)},
    };
    // Seven offsets from near the start to near the end. XOR with 0x55 always changes the byte.
    for (size_t at : {size_t(20), whole.size() / 10, whole.size() / 3, whole.size() / 2, whole.size() * 9 / 10,
                      whole.size() - 6, whole.size() - 2}) {
        std::string flipped = whole;
        flipped[at] = static_cast<char>(flipped[at] ^ 0x55);
        cases.push_back({"byte " + std::to_string(at) + " of " + std::to_string(whole.size()) + " flipped", flipped});
    }
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        testutil::write_file(file, bytes);
        select(file, 6, 1, -1);
        // Every damaged form must fail at prepare with -11 and the damaged message, not with a
        // format message.
        EXPECT_EQ(prepare(), -11) << out;
        EXPECT_NE(out.find("<E> read: the listmode input file " + file + " is damaged: "), std::string::npos)
            << out;
        EXPECT_EQ(out.find("Read: illegal data format"), std::string::npos) << out;
        readback_close();
    }

    // a file damaged while the run reads it ends the run where the decoder
    // notices (a file larger than the decoder's buffers)
    rays.clear();
    // select cleared these, and the next write takes its nuclide line from them.
    run.d_ab = 238.05;  // the header's beam
    run.i_zb = 92;
    for (int k = 0; k < 20000; ++k) rays.push_back({1, 0, 0.5 * k + 0.25 * (k % 7)});
    const std::string big = write_listmode(6, rays);
    ASSERT_EQ(big, file);
    const std::string whole_big = testutil::read_file(file);
    // The file must exceed 100000 bytes, so the middle byte lies beyond what prepare reads first.
    ASSERT_GT(whole_big.size(), 100000u);
    select(file, 6, 1, -1);
    ASSERT_EQ(prepare(), 0) << out;
    std::string damaged = whole_big;
    damaged[whole_big.size() / 2] = static_cast<char>(damaged[whole_big.size() / 2] ^ 0x55);
    {
        // The same file is rewritten in place at its full length, since prepare has already opened
        // it. Its middle byte now differs.
        FILE* f = std::fopen(file.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::fwrite(damaged.data(), 1, damaged.size(), f);
        std::fclose(f);
    }
    Ray t;
    std::string all;
    int status = readback_restored;
    // Calls continue until a negative status or 20000 rays. Only the output of calls that do not
    // restore is kept, so all collects the messages.
    for (int k = 0; k < 20000 && status >= 0; ++k) {
        status = captured([&] { return readback_ray(t, k + 1); });
        if (status != readback_restored) all += out;
    }
    EXPECT_EQ(status, -28) << all;
    EXPECT_NE(all.find("<E> read: the listmode input file " + file + " is damaged: "), std::string::npos) << all;
    EXPECT_EQ(all.find("reopened"), std::string::npos) << all;
}

TEST_F(Readback, MoreElectronsThanProtonsIsRefusedWithTheLineNumber)
{
    std::string file = write_listmode(5, {{1, 0, 1.5}, {1, 0, 2.5}, {1, 0, 3.5}});
    std::string text = testutil::read_file(file);
    // the third data line (line 7 of the file) gets 51 electrons for Z = 50
    const size_t el = text.find(" 1.000000e+00", text.rfind("  1   0 "));  // x 3.5 ... z 50, electrons 1
    ASSERT_NE(el, std::string::npos);
    text.replace(el, 13, " 5.100000e+01");
    testutil::write_file(file, text);
    select(file, 5, 1, -1);
    ASSERT_EQ(prepare(), 0) << out;
    double tag = 0.0;
    ASSERT_EQ(next(tag), readback_restored) << out;
    EXPECT_EQ(next(tag), -28);
    EXPECT_EQ(out, "<E> read: line 7 of " + file + ": 51 electrons in an ion of Z = 50\n");
}

// A restored ray the run cannot track is refused with the file, the line and
// the value: it would give an infinite or NaN rigidity, or be lost silently.
TEST_F(Readback, RaysTheRunCannotTrackAreRefused)
{
    struct Case {
        // Field indices count from the save point at 0 and the fragment at 1, so 2 is x, 6 the
        // energy, 8 the mass, 9 Z and 10 the electrons.
        int field;  // field of the third data line (line 7) replaced
        const char* value;
        const char* message;
    };
    const Case cases[] = {
        {9, "0.000000e+00", "nuclear charge Z = 0 outside 1 to 120"},
        {9, "-2.147484e+09", "nuclear charge Z = -2.14748e+09 outside 1 to 120"},
        {10, "5.100000e+01", "51 electrons in an ion of Z = 50"},
        {10, "-1.000000e+00", "-1 electrons, below 0"},
        {6, "-1.000000e+01", "energy -10 MeV/u is negative"},
        {8, "0.000000e+00", "mass 0 u is not above 0"},
        {2, "nan", "the x nan is not a finite number"},
        {11, "inf", "the weight inf is not a finite number"},
        // a nuclide the beam element would not start a ray with, and values
        // no ray of a run keeps: their squares overflow the sums of the
        // expected values
        {8, "1e308", "mass 1e+308 u outside 0 to 400"},
        {8, "4.950000e+01", "mass 49.5 u below the nuclear charge Z = 50"},
        {8, "4.000000e+02", "mass 400 u outside 0 to 400"},
        {2, "1e308", "x 1e+308 cm outside -1e+140 to 1e+140"},
        {6, "1e308", "energy 1e+308 MeV/u outside 0 to 1e+140"},
        {6, "1.000001e+140", "energy 1e+140 MeV/u outside 0 to 1e+140"},
        {3, "-2e140", "a -2e+140 mrad outside -1e+140 to 1e+140"},
        {4, "1.5e140", "y 1.5e+140 cm outside -1e+140 to 1e+140"},
        {5, "1e141", "b 1e+141 mrad outside -1e+140 to 1e+140"},
        {7, "-1e300", "time -1e+300 us outside -1e+140 to 1e+140"},
        {11, "1e141", "weight 1e+141 outside -1e+140 to 1e+140"},
        {12, "1e200", "range 1e+200 mg/cm2 outside -1e+140 to 1e+140"},
        {13, "1e308", "time of flight 1e+308 us outside -1e+140 to 1e+140"},
    };
    const std::string file = write_listmode(5, {{1, 0, 1.5}, {1, 0, 2.5}, {1, 0, 3.5}});
    const std::string text = testutil::read_file(file);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // the third data line, split at its fields
        const size_t start = text.rfind("  1   0 ");
        // The split below turns the last line into its fields. The line is then rebuilt with one
        // space before each field, so each case changes only its field.
        std::string line = text.substr(start);
        std::vector<std::string> fields;
        for (size_t p = 0; p < line.size();) {
            size_t q = line.find_first_not_of(' ', p);
            if (q == std::string::npos || line[q] == '\n') break;
            size_t e = line.find_first_of(" \n", q);
            fields.push_back(line.substr(q, e - q));
            p = e;
        }
        ASSERT_GT(fields.size(), 14u);
        fields[c.field] = c.value;
        std::string changed = text.substr(0, start);
        for (const std::string& f : fields) changed += " " + f;
        testutil::write_file(file, changed + "\n");
        select(file, 5, 1, -1);
        ASSERT_EQ(prepare(), 0) << out;
        double tag = 0.0;
        ASSERT_EQ(next(tag), readback_restored) << out;
        EXPECT_EQ(next(tag), -28);
        EXPECT_EQ(out, "<E> read: line 7 of " + file + ": " + c.message + "\n");
        readback_close();

        // the first matching line is checked at set-up (a negative energy
        // there is a file without a matching ray)
        testutil::write_file(file, text.substr(0, text.find("  1   0 ")) + changed.substr(start) + "\n");
        select(file, 5, 1, -1);
        EXPECT_EQ(prepare(), -11) << out;
        // A negative energy makes the line non-matching at set-up, so that case reports no data
        // instead of the range message.
        if (c.field != 6 || c.value[0] != '-')
            EXPECT_EQ(out, "<E> read: line 5 of " + file + ": " + c.message + "\n");
        else
            EXPECT_NE(out.find("no data are in the listmode input file"), std::string::npos) << out;
        readback_close();
    }

    // the nuclear charge of the header's pair makes the fragment table
    testutil::write_file(file, "238 -2147483648 132 50\n" + text.substr(text.find("  1   0 ")));
    select(file, 5, 1, -1);
    EXPECT_EQ(prepare(), -11);
    EXPECT_EQ(out, "<E> read: line 1 of " + file + ": nuclear charge Z = -2147483648 of pair 0 outside 1 to 120\n");
}

// ---------------------------------------------------------------- whole runs

namespace {

// A run whose equilibrium charge states make neutral atoms (a charge drawn at
// 0 or below gives Z electrons) writes them to its text list-mode file; a
// second run reads the file back.
struct NeutralCase {
    const char* name;
    const char* beam;        // the beam's energy, mass, Z, electrons line
    const char* gaussian;    // mean charge and width of the Gaussian
    int rays;
};

// Parameter: the list-mode option value, ascii or gzascii.
class ReadbackOfNeutralAtoms : public ::testing::TestWithParam<const char*> {};

std::string neutral_deck(const NeutralCase& c, const std::string& mode)
{
    // First-run deck: the given list mode, the beam with c.rays rays, an equilibrium_charge_states
    // element with the Gaussian's mean and width, then expected_values and a save whose lines
    // start with "  1   0 ".
    return std::string("neutral atoms\noption listmode ") + mode + "\nbeam\n" + std::to_string(c.rays) + "\n" +
           c.beam + "\n2\n0.1 1 0 0 0\n2\n0.1 1 0 0 0\n0\n0 0 0 0 0\nequilibrium_charge_states\n1 " + c.gaussian +
           " 0\nexpected_values made\nsave\nend\n";
}

}  // namespace

TEST_P(ReadbackOfNeutralAtoms, AFileTheProgramWroteReadsBack)
{
    const std::string mode = GetParam();
    const NeutralCase cases[] = {
        // uranium with a wide Gaussian: a few neutral atoms among charged ions
        {"some neutral", "150 0 238 92 0", "90 50", 200},
        // carbon around charge 0: every ray neutral, the first matching line too
        {"all neutral", "100 0 12 6 0", "0 0.1", 20},
    };
    for (const NeutralCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir first, second;
        RunResult r = testutil::run_deck(first, neutral_deck(c, mode));
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string file = first.file(mode == "ascii" ? "deck.asc" : "deck.asc.gz");
        std::string text = testutil::read_file(file);
        if (mode != "ascii") {
            RunResult unzipped = testutil::run_program({"/bin/gzip", "-dc", file}, first.path());
            ASSERT_EQ(unzipped.status, 0);
            text = unzipped.out;
        }
        // the data lines, and those of neutral atoms (fields 9 and 10: Z and electrons)
        long lines = 0, neutral = 0;
        bool first_neutral = false;
        std::size_t p = 0;
        // Searching for a newline before "  1   0 " finds only line starts, and ++p steps past
        // that newline.
        while ((p = text.find("\n  1   0 ", p)) != std::string::npos) {
            ++p;
            double f[16] = {};
            const int n = std::sscanf(text.c_str() + p, "%lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf", &f[0], &f[1],
                                      &f[2], &f[3], &f[4], &f[5], &f[6], &f[7], &f[8], &f[9], &f[10]);
            ASSERT_EQ(n, 11);
            // f[9] and f[10] are Z and the electrons. Equal values mean a neutral atom, and a
            // neutral first line is the one set-up consumes.
            if (f[9] == f[10]) {
                ++neutral;
                if (lines == 0) first_neutral = true;
            }
            ++lines;
        }
        ASSERT_EQ(lines, c.rays);
        ASSERT_GT(neutral, 0);
        EXPECT_EQ(r.out.find("nan"), std::string::npos);
        const std::string made = testutil::read_file(first.file("deck.out"));
        EXPECT_EQ(made.find("nan"), std::string::npos) << made;
        EXPECT_EQ(made.find("inf"), std::string::npos) << made;
        EXPECT_NE(made.find(" " + std::to_string(neutral) + " neutral atoms have no rigidity\n"), std::string::npos)
            << made;

        // every line but the first (the set-up's beam energy) restored once
        const std::string read = "read back\nread\n" + std::to_string(lines - 1) + "\n" + file + "\n" +
                                 (mode == "ascii" ? "5" : "6") + " 1 -1\nexpected_values again\nend\n";
        r = testutil::run_deck(second, read);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.find("reopened"), std::string::npos) << r.out;
        const std::string listing = testutil::read_file(second.file("deck.out"));
        EXPECT_EQ(listing.find("nan"), std::string::npos) << listing;
        EXPECT_EQ(listing.find("inf"), std::string::npos) << listing;
        // For example, 200 lines with 5 neutral atoms, the first line charged, give 199 rays: 194
        // charged and 5 neutral.
        const long restored_neutral = neutral - (first_neutral ? 1 : 0);
        EXPECT_NE(listing.find("brho over the " + std::to_string(lines - 1 - restored_neutral) + " charged rays: " +
                               std::to_string(restored_neutral) + " neutral atoms have no rigidity\n"),
                  std::string::npos)
            << listing;
    }
}

INSTANTIATE_TEST_SUITE_P(PlainAndGzip, ReadbackOfNeutralAtoms, ::testing::Values("ascii", "gzascii"));

// Every value a run writes to its text list-mode file reads back: times of a
// storage ring (months), positions far off the axis, the times of a very slow
// beam, energies above the beam's 450 GeV/u, the weights of fragments whose
// rates lie far apart, the daughters of decays. Neither run's listing holds a
// number that is not one.
TEST(ReadbackOfWrittenValues, EveryValueARunWritesReadsBack)
{
    // The three blocks of a number line and a five-value line that follow each beam line.
    const std::string beam_modes = "\n1\n0.1 1 0 0 0\n1\n0.1 1 0 0 0\n0\n0 0 0 0 0\n";
    struct Case {
        const char* what;
        std::string deck;  // the body after the title and the list mode
        int fragment;      // fragment entry of the lines read back
        const char* value; // a text of the file's lines, beyond the former bounds
    };
    const Case cases[] = {
        {"a reference time and a shift of hours in a loop",
         "beam\n10\n600 5e9 132 50 0" + beam_modes + "loop 2\nshift\n0 0 0 0 0 1.8e10\nendloop\nsave\nend\n", 0,
         " 4.100000e+10 "},
        {"a wide angle over a long drift",
         "beam\n10\n600 0 132 50 0\n1\n0.1 1 0 0 1e9\n1\n0.1 1 0 0 0\n0\n0 0 0 0 0\ndrift 1e9\nsave\nend\n", 0,
         "e+15 "},
        {"the slowest beam over a long drift",
         "beam\n10\n1e-12 0 132 50 0" + beam_modes + "drift 1e9\nsave\nend\n", 0, "e+11 "},
        {"energies above 450 GeV/u",
         "beam\n20\n449000 0 132 50 0" + beam_modes + "rand\n0 0 0 0 5000 0 0\nsave\nend\n", 0, " 4.5"},
        {"a detector smearing energies below 0 MeV/u",
         "beam\n40\n100 0 132 50 0" + beam_modes + "rand\n0 0 0 0 100 0 0\nsave\nend\n", 0, " 1"},
        {"weights of fragment rates 1e40 apart",
         "dreva_splines_ascii\ncross-section 2\n16 44 1e-40\n15 43 1\nbeam\n20\n500 0 48 20 0\n2\n0.1 1 0 0 0\n2\n"
         "0.1 1 0 0 0\n0\n0 0 0 0 0\ntarget\n9 4 1848 0 0 0\n44 16\n5 1000 0 0 0\n1 1 1 1 0 0\nfragment\n1 1\n"
         "save\nend\n",
         3, "e+40 "},
        {"an alpha decay of an ion of charge 1",
         "beam\n10\n1 0 238.05 92 91" + beam_modes + "in-flight-decay\n100 238.05 92 1 0 5 0\nsave\nend\n", 0,
         " 9.000000e+01  9.000000e+01 "},
    };
    TempDir first;
    // Makes spline data for Be once in the first directory, since every case's run reads and
    // writes in that directory.
    RunResult g = testutil::run_program({testutil::tool_bin("mksplines"), "--out", first.file("splines"), "Be"},
                                        first.path());
    ASSERT_EQ(g.status, 0) << g.out;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunResult r = testutil::run_deck(first, "written\noption listmode ascii\n" + c.deck);
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string made = testutil::read_file(first.file("deck.out"));
        EXPECT_EQ(made.find("nan"), std::string::npos) << made;
        EXPECT_EQ(made.find("inf"), std::string::npos) << made;
        const std::string text = testutil::read_file(first.file("deck.asc"));
        EXPECT_EQ(text.find("nan"), std::string::npos) << text;
        char head[16];
        // "%3d" right-aligns the fragment as the writer does, so fragment 3 gives "\n  1   3 ".
        // lines counts the data lines of that save point and fragment.
        std::snprintf(head, sizeof head, "\n  1 %3d ", c.fragment);
        long lines = 0;
        for (size_t p = text.find(head); p != std::string::npos; p = text.find(head, p + 1)) ++lines;
        ASSERT_GT(lines, 1) << text;
        EXPECT_NE(text.find(c.value), std::string::npos) << text;

        // every line but the first (the set-up's beam energy) restored once
        TempDir second;
        testutil::write_file(second.file("in.asc"), text);
        r = testutil::run_deck(second, "read back\nread\n" + std::to_string(lines - 1) + "\nin.asc\n5 1 " +
                                           std::to_string(c.fragment) + "\nexpected_values again\nend\n");
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.find("reopened"), std::string::npos) << r.out;
        const std::string listing = testutil::read_file(second.file("deck.out"));
        // The particle count is right-aligned in 10 columns. For example, 9 rays give nine spaces
        // and then 9.
        EXPECT_NE(listing.find("   tr: particles  = " + std::string(10 - std::to_string(lines - 1).size(), ' ') +
                               std::to_string(lines - 1)),
                  std::string::npos)
            << listing;
        EXPECT_EQ(listing.find("nan"), std::string::npos) << listing;
        EXPECT_EQ(listing.find("inf"), std::string::npos) << listing;
    }
}
