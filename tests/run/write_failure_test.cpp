// A write that fails (a full file system, the file-size limit, a closed
// pipe) is reported once with the file's name and the system's reason, and
// the run ends with the status of that file: 237 for the listing, the
// summary table, the collimator file and standard output, 245 for the
// list-mode files, 246 for the HBOOK file. During the walk it stops the run
// at the end of the ray.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "run/child_fixture.h"
#include "support/testutil.h"

using testutil::RunResult;
using testutil::TempDir;

namespace {

const std::string beam_20 = "beam\n20\n500 0 238 92 0\n1\n1 2 0 0 0\n1\n1 2 0 0 0\n0\n0 0 0 0 0\n";
const std::string endless_beam = "beam\n2000000000\n500 0 238 92 0\n1\n1 2 0 0 0\n1\n1 2 0 0 0\n0\n0 0 0 0 0\n";

// The rays of "run stopped after R rays"; -1 when the line is missing.
long stopped_after(const std::string& text)
{
    const std::string head = "\nrun stopped after ";
    const size_t p = text.find(head);
    long rays = -1;
    if (p == std::string::npos || std::sscanf(text.c_str() + p + head.size(), "%ld", &rays) != 1) return -1;
    return rays;
}

}  // namespace

// Each output on a full device (/dev/full under the output's name): the run
// reports the failed write once and does not end with 0.
TEST(WriteFailure, FullDeviceUnderEachOutput)
{
    struct Case {
        const char* file;
        std::string deck;
        int status;
    };
    const Case cases[] = {
        {"deck.out", "t\n" + beam_20 + "drift 10\nend\n", 256 - 19},
        {"deck.tab", "t\n" + beam_20 + "expected_values a\ntable\n1\n1 15\nend\n", 256 - 19},
        {"deck.coll", "t\noption pcoll\n" + beam_20 + "slit -1 1\nend\n", 256 - 19},
        {"deck.asc", "t\noption listmode ascii\n" + beam_20 + "save\nend\n", 256 - 11},
        {"deck.asc.gz", "t\noption listmode gzascii\n" + beam_20 + "save\nend\n", 256 - 11},
        {"deck.qxdi", "t\noption listmode vanto\n0\n1\n\n" + beam_20 + "save\nend\n", 256 - 11},
        {"deck.hbk", "t\n" + beam_20 + "hbook 1 1 10 -1 1\nend\n", 256 - 10},
    };
    if (!testutil::file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        ASSERT_EQ(symlink("/dev/full", dir.file(c.file).c_str()), 0);
        RunResult r = testutil::run_deck(dir, c.deck);
        EXPECT_EQ(r.status, c.status) << r.out;
        const std::string message = std::string("\n<E> writing ") + c.file + " failed: No space left on device\n";
        EXPECT_NE(r.out.find(message), std::string::npos) << child::tail(r.out);
        EXPECT_EQ(child::count(r.out, message), 1);
        if (std::string(c.file) != "deck.out") {  // the report reaches the listing too
            EXPECT_NE(testutil::read_file(dir.file("deck.out")).find(message), std::string::npos);
        }
    }
}

// Two outputs that fail are both named, once each; the one that failed
// first (the summary table, written before the list-mode file is closed)
// gives the status.
TEST(WriteFailure, EveryFailedFileIsNamedAndTheFirstGivesTheStatus)
{
    if (!testutil::file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TempDir dir;
    ASSERT_EQ(symlink("/dev/full", dir.file("deck.asc").c_str()), 0);
    ASSERT_EQ(symlink("/dev/full", dir.file("deck.tab").c_str()), 0);
    RunResult r = testutil::run_deck(
        dir, "t\noption listmode ascii\n" + beam_20 + "save\nexpected_values a\ntable\n1\n1 15\nend\n");
    EXPECT_EQ(r.status, 256 - 19) << r.out;
    const size_t tab = r.out.find("\n<E> writing deck.tab failed: No space left on device\n");
    const size_t asc = r.out.find("\n<E> writing deck.asc failed: No space left on device\n");
    ASSERT_NE(tab, std::string::npos) << child::tail(r.out);
    ASSERT_NE(asc, std::string::npos) << child::tail(r.out);
    EXPECT_LT(tab, asc);
    EXPECT_EQ(child::count(r.out, "\n<E> writing "), 2);
}

// Standard output on a full device: the listing tells why the run failed.
TEST(WriteFailure, FullStandardOutput)
{
    if (!testutil::file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TempDir dir;
    testutil::write_file(dir.file("deck.in"), "t\n" + beam_20 + "drift 10\nend\n");
    child::Child c;
    child::Options o;
    o.stdout_fd = open("/dev/full", O_WRONLY);
    ASSERT_GE(o.stdout_fd, 0);
    child::start(c, dir, o);
    close(o.stdout_fd);
    EXPECT_EQ(c.wait(), 256 - 19);
    const std::string listing = testutil::read_file(dir.file("deck.out"));
    EXPECT_NE(listing.find("\n<E> writing standard output failed: No space left on device\n"), std::string::npos)
        << child::tail(listing);
}

// A VANTO run whose standard output (the record dumps) goes to a reader that
// stops reading, as `korvel deck.in | head` does: the run is not killed by
// SIGPIPE but stops at the end of the ray with its VANTO file whole.
TEST(WriteFailure, ClosedPipeOnStandardOutputStopsTheRun)
{
    TempDir dir;
    testutil::write_file(dir.file("deck.in"), "t\noption listmode vanto\n0\n1\n\n" + endless_beam + "save\nend\n");
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);  // the child keeps no end of its own
    child::Child c;
    child::Options o;
    o.stdout_fd = p[1];
    child::start(c, dir, o);
    close(p[1]);
    char head[4096];
    ASSERT_GT(read(p[0], head, sizeof head), 0);
    close(p[0]);
    ASSERT_EQ(c.wait(), 256 - 19);

    const std::string listing = testutil::read_file(dir.file("deck.out"));
    EXPECT_NE(listing.find("\n<E> writing standard output failed: Broken pipe\n"), std::string::npos)
        << child::tail(listing);
    const long events = child::vanto_events(testutil::read_file(dir.file("deck.qxdi")));
    EXPECT_GE(events, 0) << "the VANTO file is not whole";
    const long rays = stopped_after(listing);
    if (rays >= 0) {
        EXPECT_EQ(events, rays);
    }
}

// Past the file-size limit (RLIMIT_FSIZE, as under `ulimit -f`) a list-mode
// or HBOOK write fails with EFBIG: the run is not killed by SIGXFSZ but stops
// at the end of the ray and names the file.
TEST(WriteFailure, FileSizeLimitStopsTheRun)
{
    struct Case {
        const char* option;
        const char* file;
        int status;
    };
    const Case cases[] = {
        {"ascii\n", "deck.asc", 256 - 11},
        {"gzascii\n", "deck.asc.gz", 256 - 11},
        {"vanto\n0\n1\n\n", "deck.qxdi", 256 - 11},
        {"cwn\n", "deck.hbk", 256 - 10},
    };
    const long limit = 1 << 20;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.option);
        TempDir dir;
        testutil::write_file(dir.file("deck.in"), std::string("t\noption listmode ") + k.option + endless_beam +
                                                      "save\nend\n");
        child::Child c;
        child::Options o;
        o.file_size_limit = limit;
        child::start(c, dir, o);
        ASSERT_EQ(c.wait(), k.status) << child::tail(c.out());
        const std::string out = c.out();
        const std::string message = std::string("\n<E> writing ") + k.file + " failed: File too large\n";
        EXPECT_NE(out.find(message), std::string::npos) << child::tail(out);
        EXPECT_GT(stopped_after(out), 0) << child::tail(out);
        const std::string listing = testutil::read_file(dir.file("deck.out"));
        EXPECT_NE(listing.find(message), std::string::npos) << child::tail(listing);
        EXPECT_EQ(stopped_after(listing), stopped_after(out));
        EXPECT_LE(child::file_size(dir.file(k.file)), limit);
    }
}

// Standard output on a full device: when the listing cannot be written
// either, the report and the run's last line go to standard error, the only
// place left; while the listing holds them, standard error stays empty.
TEST(WriteFailure, StandardOutputAndListingBothFullReportOnStandardError)
{
    if (!testutil::file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    for (bool listing_full : {true, false}) {
        SCOPED_TRACE(listing_full ? "listing on a full device" : "listing on the directory's file system");
        TempDir dir;
        testutil::write_file(dir.file("deck.in"), "t\n" + beam_20 + "drift 10\nend\n");
        if (listing_full) {
            ASSERT_EQ(symlink("/dev/full", dir.file("deck.out").c_str()), 0);
        }
        child::Child c;
        child::Options o;
        o.stdout_fd = open("/dev/full", O_WRONLY);
        o.stderr_fd = open(dir.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(o.stdout_fd, 0);
        ASSERT_GE(o.stderr_fd, 0);
        child::start(c, dir, o);
        close(o.stdout_fd);
        close(o.stderr_fd);
        EXPECT_EQ(c.wait(), 256 - 19);
        const std::string err = testutil::read_file(dir.file("err"));
        if (listing_full) {
            EXPECT_EQ(err,
                      "\n<E> writing deck.out failed: No space left on device\n"
                      "\n<E> writing standard output failed: No space left on device\n"
                      "error  19\n");
        } else {
            EXPECT_EQ(err, "");
            EXPECT_NE(testutil::read_file(dir.file("deck.out"))
                          .find("\n<E> writing standard output failed: No space left on device\n"),
                      std::string::npos);
        }
    }
}
