/*
 * Runs the program on a one-ray deck in the plain and the gzip list-mode settings and compares the
 * header each writes byte for byte. It also checks that an output path blocked by a directory ends
 * the run with code -11. testutil::run_deck runs the deck text in a temporary directory and
 * returns the exit status and the console output. The list-mode files are looked for as deck.asc
 * and deck.asc.gz in that directory.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>

#include "support/testutil.h"

using testutil::RunResult;
using testutil::TempDir;

namespace {

// Decompresses a whole gzip file into memory in 4096-byte chunks until gzread returns 0 at the end
// or a negative value on error. On error it returns the text read so far, and the comparison then
// fails.
std::string gunzip(const std::string& path)
{
    gzFile f = gzopen(path.c_str(), "rb");
    std::string out;
    char buf[4096];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, n);
    gzclose(f);
    return out;
}

// Caption that closes the plain header. It begins with a newline because the nuclide line before
// it is written without a line end of its own.
const char* plain_caption =
    "\n*save point, fragment, teilchen(1-14): x[cm], x'[mrad], y[cm], y'[mrad], energy[AMeV], time[us], "
    "mass[amu], z, electrons, nf/nsf, range[mg/cm2], tof[us], deltaE[MeV], weight, Brho[Tm]\n";
// Caption of the gzip header: the same text except that no space follows deltaE[MeV]. Each test
// holds its own writer to its own form.
const char* gz_caption =
    "\n*save point, fragment, teilchen(1-14): x[cm], x'[mrad], y[cm], y'[mrad], energy[AMeV], time[us], "
    "mass[amu], z, electrons, nf/nsf, range[mg/cm2], tof[us], deltaE[MeV],weight, Brho[Tm]\n";

// Beam element of one ray: the count 1, the beam line (energy 500, mass 238, Z 92, no electrons),
// then three blocks of a number line and a five-value line.
const std::string one_ray = "beam\n1\n500 0 238 92 0\n1\n1 2 0 0 0\n1\n1 2 0 0 0\n0\n0 0 0 0 0\n";

}  // namespace

TEST(ListMode, PlainAndCompressedHeaders)
{
    TempDir dir;
    RunResult r = testutil::run_deck(dir, "t\noption listmode ascii\n" + one_ray + "end\n");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\n\n***********************************\n***  ASCII listmode output     ****\n"
                         "***********************************\n"),
              std::string::npos);
    // The plain header's first line ends in " 0", and the gzip header's first line below has no
    // such ending. The nuclide line holds the primary's pair and then one zero pair.
    EXPECT_EQ(testutil::read_file(dir.file("deck.asc")),
              std::string("********** KORVEL ascii listmode output file ********* 0\n"
                          "*(mass,charge): primary, fragment1, 2....\n"
                          "238.050788 92 0.000000 0") +
                  plain_caption);

    // The same TempDir is reused, so this run writes deck.asc.gz beside the first run's deck.asc.
    r = testutil::run_deck(dir, "t\noption listmode gzascii\n" + one_ray + "end\n");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("** Gzipped ASCII listmode output***\n"), std::string::npos);
    EXPECT_EQ(gunzip(dir.file("deck.asc.gz")),
              std::string("********** KORVEL ascii listmode output file *********\n"
                          "*(mass,charge): primary, fragment1, 2....\n"
                          "238.050788 92 0.000000 0") +
                  gz_caption);
    // readable by the ordinary gzip as well
    RunResult g = testutil::run_program({"/bin/gzip", "-t", dir.file("deck.asc.gz")}, dir.path());
    EXPECT_EQ(g.status, 0) << g.out;
}

TEST(ListMode, UnwritableOutputEndsWithMinusEleven)
{
    TempDir dir;
    // A directory made under the list-mode file's name makes opening it fail. The status 245 is
    // -11 taken modulo 256.
    testutil::run_program({"/bin/mkdir", dir.file("deck.asc")}, dir.path());
    RunResult r = testutil::run_deck(dir, "t\noption listmode ascii\n" + one_ray + "end\n");
    EXPECT_EQ(r.status, 256 - 11);
    EXPECT_NE(r.out.find("\n******* cannot open ascii listmode output file *******\n"), std::string::npos);
}
