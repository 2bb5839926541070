// An input that makes the program wait for another process (a deck that is
// a FIFO without a writer, or whose writer stalls) does not hold a stop
// signal up: the run ends with the usual report and 128 + the signal's
// number. A FIFO deck with a writer is read as a file is; a device that
// never ends is refused. The READ input is read again from its start after
// its last ray, so it must be a regular file: a FIFO, a device or a folder
// is refused at set-up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "run/child_fixture.h"
#include "support/testutil.h"

using testutil::TempDir;

namespace {

const std::string beam_20 = "beam\n20\n500 0 238 92 0\n1\n1 2 0 0 0\n1\n1 2 0 0 0\n0\n0 0 0 0 0\n";

// True once the process `pid` runs the korvel program and catches SIGINT
// and SIGTERM: a stop signal sent now is the program's to handle.
bool catches_stop_signals(pid_t pid)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    const std::string cmdline = testutil::read_file(proc + "/cmdline");
    if (cmdline.substr(0, cmdline.find('\0')) != testutil::korvel_bin()) return false;
    const std::string status = testutil::read_file(proc + "/status");
    const size_t p = status.find("\nSigCgt:");
    if (p == std::string::npos) return false;
    const unsigned long long caught = std::strtoull(status.c_str() + p + 8, nullptr, 16);
    return (caught >> (SIGINT - 1) & 1) != 0 && (caught >> (SIGTERM - 1) & 1) != 0;
}

// Opens the FIFO `path` for writing once the program has opened it for
// reading (at most 30 s); -1 when it never did. The descriptor blocks.
int writer_of(const std::string& path)
{
    int fd = -1;
    child::wait_until(
        [&] {
            fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return fd >= 0;
        },
        30.0);
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

// A deck that is a FIFO: with no writer at all, or with a writer that sent
// the first lines and stalls, SIGINT and SIGTERM end the program at once
// with the usual report (0 rays), no `error` line and no listing.
TEST(BlockedInput, StopSignalEndsTheWaitForAFifoDeck)
{
    struct Signal {
        int sig;
        const char* name;
    };
    const Signal signals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}};
    signal(SIGPIPE, SIG_IGN);
    for (const bool stalled_writer : {false, true}) {
        for (const Signal& s : signals) {
            SCOPED_TRACE(std::string(s.name) + (stalled_writer ? ", writer stalls" : ", no writer"));
            TempDir dir;
            ASSERT_EQ(mkfifo(dir.file("deck.in").c_str(), 0644), 0);
            child::Child c;
            child::start(c, dir);
            ASSERT_TRUE(child::wait_until([&] { return catches_stop_signals(c.pid); }, 30.0));
            int writer = -1;
            if (stalled_writer) {
                writer = writer_of(dir.file("deck.in"));
                ASSERT_GE(writer, 0);
                const std::string head = "t\n" + beam_20.substr(0, 10);
                ASSERT_EQ(write(writer, head.data(), head.size()), static_cast<ssize_t>(head.size()));
            }
            kill(c.pid, s.sig);
            const int status = c.wait(30.0);
            if (writer >= 0) close(writer);
            ASSERT_EQ(status, 128 + s.sig) << "(-2: still waiting after 30 s)\n" << c.out();
            const std::string out = c.out();
            EXPECT_NE(out.find("\nrun interrupted by signal " + std::to_string(s.sig) + " (" + s.name +
                               ") after 0 rays\n"),
                      std::string::npos)
                << child::tail(out);
            EXPECT_EQ(out.find("error  "), std::string::npos) << child::tail(out);
            EXPECT_FALSE(testutil::file_exists(dir.file("deck.out")));
        }
    }
}

// A deck sent through a FIFO runs as the same deck in a file does: the
// program's check that the deck exists does not cut the writer off, and the
// deck reader's messages give the same line numbers.
TEST(BlockedInput, FifoDeckReadsAsAFile)
{
    struct Case {
        std::string deck;
        int status;
        std::string text;
    };
    const Case cases[] = {
        {"t\n" + beam_20 + "drift 10\nend\n", 0, "nr. of rays:    20"},
        {"t\n" + beam_20 + "drift 10\ndrift nan\nend\n", 254, "siread: 'drift', line 12: 'nan' is not a finite number"},
    };
    signal(SIGPIPE, SIG_IGN);
    for (const Case& k : cases) {
        for (const bool fifo : {false, true}) {
            SCOPED_TRACE(k.text + (fifo ? " (FIFO)" : " (file)"));
            TempDir dir;
            if (fifo) {
                ASSERT_EQ(mkfifo(dir.file("deck.in").c_str(), 0644), 0);
            } else {
                testutil::write_file(dir.file("deck.in"), k.deck);
            }
            child::Child c;
            child::start(c, dir);
            if (fifo) {
                const int writer = writer_of(dir.file("deck.in"));
                ASSERT_GE(writer, 0);
                ASSERT_EQ(write(writer, k.deck.data(), k.deck.size()), static_cast<ssize_t>(k.deck.size()));
                close(writer);
            }
            ASSERT_EQ(c.wait(30.0), k.status) << "(-2: still waiting after 30 s)\n" << child::tail(c.out());
            EXPECT_NE(c.out().find(k.text), std::string::npos) << child::tail(c.out());
        }
    }
}

// A deck that is a device that never ends is refused once more has come
// than any deck holds, with status 255.
TEST(BlockedInput, DeckFromADeviceThatNeverEndsIsRefused)
{
    TempDir dir;
    ASSERT_EQ(symlink("/dev/zero", dir.file("deck.in").c_str()), 0);
    child::Child c;
    child::start(c, dir);
    ASSERT_EQ(c.wait(60.0), 255) << "(-2: still reading after 60 s)\n" << child::tail(c.out());
    EXPECT_NE(c.out().find("<E> the deck deck.in (a character device) gives more than 67108864 bytes: no deck is "
                           "that long\n"),
              std::string::npos)
        << child::tail(c.out());
    EXPECT_FALSE(testutil::file_exists(dir.file("deck.out")));
}

// The READ input must be a regular file (a link to one is): a FIFO (plain or
// compressed format, no writer), a character device and a folder are
// refused at set-up with what they are and status 245, without waiting.
TEST(BlockedInput, ReadInputThatIsNoRegularFileIsRefused)
{
    struct Case {
        const char* name;  // in the run's folder, made by `make`
        int format;
        const char* kind;  // in the message; nullptr: the input is read
    };
    const Case cases[] = {
        {"r.asc", 5, "a FIFO (named pipe)"},
        {"r.asc.gz", 6, "a FIFO (named pipe)"},
        {"null.asc", 5, "a character device"},
        {"folder.asc", 5, "a directory"},
        {"link.asc", 5, nullptr},
    };
    const std::string asc =
        "*save point, fragment, teilchen(1-14)\n238.05 92 0 0\n"
        "  1   0 0.1 0.2 0.3 0.4 500 0 238.05 92 0 1 0 0 0 0\n"
        "  1   0 0.5 0.6 0.7 0.8 500 0 238.05 92 0 1 0 0 0 0\n";
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TempDir dir;
        const std::string path = dir.file(k.name);
        const std::string name = k.name;
        if (name == "r.asc" || name == "r.asc.gz") {
            ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
        } else if (name == "null.asc") {
            ASSERT_EQ(symlink("/dev/null", path.c_str()), 0);
        } else if (name == "folder.asc") {
            ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        } else {
            testutil::write_file(dir.file("saved.asc"), asc);
            ASSERT_EQ(symlink("saved.asc", path.c_str()), 0);
        }
        testutil::write_file(dir.file("deck.in"), "t\nread\n3\n" + name + "\n" + std::to_string(k.format) +
                                                      " 1 -1\ndrift 1\nend\n");
        child::Child c;
        child::start(c, dir);
        const int status = c.wait(30.0);
        const std::string out = c.out();
        if (k.kind == nullptr) {
            EXPECT_EQ(status, 0) << child::tail(out);
            EXPECT_NE(out.find("ASCII listmode input file is closed and reopened."), std::string::npos) << out;
            continue;
        }
        ASSERT_EQ(status, 256 - 11) << "(-2: still waiting after 30 s)\n" << child::tail(out);
        EXPECT_NE(out.find("<E> read: the listmode input file " + name + " is " + k.kind +
                           ", not a regular file: the input is read again from its start after its last ray\n"),
                  std::string::npos)
            << child::tail(out);
        EXPECT_EQ(out.find("nr. of rays"), std::string::npos);
    }
}
