// An input that makes the program wait for another process (a deck that is
// a FIFO without a writer, or whose writer stalls) does not hold a stop
// signal up: the run ends with the usual report and 128 + the signal's
// number. A FIFO deck with a writer is read as a file is; a device that
// never ends is refused. The READ input is read again from its start after
// its last ray, so it must be a regular file: a FIFO, a device or a folder
// is refused at set-up. A data file the deck names or the run reads, and an
// output, that is a FIFO with no process at its other end holds a stop
// signal up no more either; with its other end it is read or written as a
// file is.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "run/child_fixture.h"
#include "support/testutil.h"

using testutil::TempDir;

namespace {

const std::string beam_20 = "beam\n20\n500 0 238 92 0\n1\n1 2 0 0 0\n1\n1 2 0 0 0\n0\n0 0 0 0 0\n";
// an aluminium layer with charge changes from the fit file
const std::string al_layer = "matter\n27 13 2700\n2 0.1\n0\n0 0 0\n1 1 -1\n0\n";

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

// True while the process `pid` sleeps (state S): it waits for something.
bool sleeps(pid_t pid)
{
    const std::string stat = testutil::read_file("/proc/" + std::to_string(pid) + "/stat");
    const size_t p = stat.rfind(')');
    return p != std::string::npos && p + 2 < stat.size() && stat[p + 2] == 'S';
}

const char* signal_name(int sig)
{
    return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "signal";
}

// A run directory with its own data directory `data` (the mass tables), the
// compressed stopping-power files of aluminium in `splines` and an empty
// directory `plain` for the plain ones, each file a link to the stored one.
struct DataRun {
    TempDir dir;
    DataRun()
    {
        for (const char* sub : {"data", "splines", "plain"}) mkdir(dir.file(sub).c_str(), 0755);
        for (const char* table : {"mass.mas12", "mass.mas03"})
            link_to(testutil::source_dir() + "/data/" + table, "data/" + std::string(table));
        const std::string golden = testutil::source_dir() + "/tests/data/golden/splines_gz";
        if (DIR* d = opendir(golden.c_str())) {
            while (const dirent* e = readdir(d)) {
                const std::string name = e->d_name;
                if (name.find("-Al.dat.gz") != std::string::npos) link_to(golden + "/" + name, "splines/" + name);
            }
            closedir(d);
        }
    }
    void link_to(const std::string& target, const std::string& name) const
    {
        symlink(target.c_str(), dir.file(name).c_str());
    }
    // The file `name` of the run directory becomes a FIFO.
    bool fifo(const std::string& name) const
    {
        unlink(dir.file(name).c_str());
        return mkfifo(dir.file(name).c_str(), 0644) == 0;
    }
    child::Options options() const
    {
        child::Options o;
        o.env = {"KORVEL_DATA=" + dir.file("data"), "KORVEL_SPLINES_GZ=" + dir.file("splines"),
                 "KORVEL_SPLINES=" + dir.file("plain")};
        return o;
    }
};

// The other end of a FIFO the program opens, in a thread: a writer that
// sends `text` once the program opened the FIFO for reading, or a reader
// that takes what the program writes until it closes its end. Each waits
// at most a minute.
struct OtherEnd {
    std::string text;  // to send, or received
    bool whole = false;  // all was sent, or the program closed its end
    std::thread thread;

    void write_to(const std::string& path)
    {
        thread = std::thread([this, path] {
            const int fd = writer_of(path);
            if (fd < 0) return;
            size_t sent = 0;
            while (sent < text.size()) {
                const ssize_t n = write(fd, text.data() + sent, text.size() - sent);
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
            }
            whole = sent == text.size();
            close(fd);
        });
    }
    void read_from(const std::string& path)
    {
        thread = std::thread([this, path] {
            const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) return;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            char buf[65536];
            while (std::chrono::steady_clock::now() < until) {
                // no event before the program opened its end
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 100) <= 0) continue;
                const ssize_t n = read(fd, buf, sizeof buf);
                if (n > 0) {
                    text.append(buf, static_cast<size_t>(n));
                } else if (n == 0) {
                    whole = true;
                    break;
                } else if (errno != EAGAIN && errno != EINTR) {
                    break;
                }
            }
            close(fd);
        });
    }
    void join()
    {
        if (thread.joinable()) thread.join();
    }
    ~OtherEnd() { join(); }
};

// A run's text without the lines of its time report and its date line,
// which differ from run to run.
std::string without_times(const std::string& text)
{
    std::string kept;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(start, end - start);
        // the run times, and the listing's date line, whose second may differ
        if (line.find(" time :") == std::string::npos && line.rfind("    KORVEL ", 0) == std::string::npos)
            kept += line;
        start = end;
    }
    return kept;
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

// A data file the deck names or the run reads, and an output, that is a
// FIFO with no process at its other end: SIGINT or SIGTERM while the run
// waits for it ends the run at once with the usual report and 128 + the
// signal's number, and no `error` line.
TEST(BlockedInput, StopSignalEndsTheWaitForADataFileOrAnOutputThatIsAFifo)
{
    struct Case {
        const char* what;
        std::string deck;
        const char* fifo;  // in the run directory
        int sig;
        long rays;  // in the report
    };
    const Case cases[] = {
        {"matrix file", beam_20 + "matrix m.mat 1 0 238 92 500\n", "m.mat", SIGINT, 0},
        {"mass table of the deck", "set audimass 0 t.mas\n" + beam_20 + "drift 1\n", "t.mas", SIGTERM, 0},
        {"mass table of the data directory", beam_20 + "drift 1\n", "data/mass.mas12", SIGINT, 0},
        {"2003 mass table of the data directory", "set audimass 1\n" + beam_20 + "drift 1\n", "data/mass.mas03",
         SIGTERM, 0},
        {"cross-section file", "cross-section 0 cs.txt\n" + beam_20 + "drift 1\n", "cs.txt", SIGTERM, 0},
        {"charge-exchange fit file", beam_20 + al_layer, "data/92-13.xfit", SIGINT, 0},
        {"compressed spline file", beam_20 + al_layer, "splines/U238-Al.dat.gz", SIGTERM, 0},
        {"plain spline file", "dreva_splines_ascii\n" + beam_20 + al_layer, "plain/H1-Al.dat", SIGINT, 0},
        {"listing", beam_20 + "drift 1\n", "deck.out", SIGINT, 0},
        {"HBOOK file", beam_20 + "hbook 1 1 10 -1 1\n", "deck.hbk", SIGTERM, 0},
        {"text list-mode file", "option listmode ascii\n" + beam_20 + "save\n", "deck.asc", SIGINT, 0},
        {"compressed list-mode file", "option listmode gzascii\n" + beam_20 + "save\n", "deck.asc.gz", SIGTERM, 0},
        {"summary table, after the last ray", beam_20 + "expected_values a\ntable\n1\n1 15\n", "deck.tab",
         SIGINT, 20},
    };
    signal(SIGPIPE, SIG_IGN);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        DataRun run;
        ASSERT_TRUE(run.fifo(k.fifo));
        testutil::write_file(run.dir.file("deck.in"), "t\n" + k.deck + "end\n");
        child::Child c;
        child::start(c, run.dir, run.options());
        ASSERT_TRUE(child::wait_until([&] { return catches_stop_signals(c.pid) && sleeps(c.pid); }, 30.0))
            << child::tail(c.out());
        kill(c.pid, k.sig);
        const int status = c.wait(30.0);
        const std::string out = c.out();
        ASSERT_EQ(status, 128 + k.sig) << "(-2: still waiting after 30 s)\n" << child::tail(out);
        EXPECT_NE(out.find("\nrun interrupted by signal " + std::to_string(k.sig) + " (" + signal_name(k.sig) +
                           ") after " + std::to_string(k.rays) + " rays\n"),
                  std::string::npos)
            << child::tail(out);
        EXPECT_EQ(out.find("error  "), std::string::npos) << child::tail(out);
    }
}

// A FIFO whose other end is there is read or written as the file is: the
// run prints what it prints with the file, and the reader of an output
// gets what the file would hold.
TEST(BlockedInput, FifoDataFileOrOutputWithItsOtherEndRunsAsTheFile)
{
    struct Case {
        const char* what;
        std::string deck;
        const char* fifo;  // in the run directory
        bool output;
    };
    const Case cases[] = {
        {"matrix file", beam_20 + "matrix m.mat 1 0 238 92 500\n", "m.mat", false},
        {"mass table of the deck", "set audimass 0 t.mas\n" + beam_20 + "drift 1\n", "t.mas", false},
        {"charge-exchange fit file", beam_20 + al_layer, "data/92-13.xfit", false},
        {"compressed spline file", beam_20 + al_layer, "splines/U238-Al.dat.gz", false},
        {"listing", beam_20 + "drift 1\n", "deck.out", true},
        {"text list-mode file", "option listmode ascii\n" + beam_20 + "save\n", "deck.asc", true},
        {"compressed list-mode file", "option listmode gzascii\n" + beam_20 + "save\n", "deck.asc.gz", true},
    };
    signal(SIGPIPE, SIG_IGN);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        DataRun run;
        const std::string path = run.dir.file(k.fifo);
        const std::string name = k.fifo;
        if (name == "m.mat") {
            ASSERT_EQ(testutil::run_program({testutil::tool_bin("mkmatrix"), "gios", path, "drift", "2.5"},
                                            run.dir.path())
                          .status,
                      0);
        } else if (name == "t.mas") {
            run.link_to(testutil::source_dir() + "/data/mass.mas03", name);
        } else if (name == "data/92-13.xfit") {
            run.link_to(testutil::source_dir() + "/tests/data/golden/data/92-13.xfit", name);
        }
        // the run with the file
        testutil::write_file(run.dir.file("deck.in"), "t\n" + k.deck + "end\n");
        child::Child file_run;
        child::start(file_run, run.dir, run.options());
        ASSERT_EQ(file_run.wait(60.0), 0) << child::tail(file_run.out());
        const std::string out = without_times(file_run.out());
        const std::string written = without_times(testutil::read_file(path));
        const std::string input = testutil::read_file(path);

        // the same run with the FIFO
        ASSERT_TRUE(run.fifo(k.fifo));
        OtherEnd other;
        if (k.output) {
            other.read_from(path);
        } else {
            other.text = input;
            other.write_to(path);
        }
        child::Child c;
        child::start(c, run.dir, run.options());
        const int status = c.wait(60.0);
        other.join();
        ASSERT_EQ(status, 0) << "(-2: still waiting after 60 s)\n" << child::tail(c.out());
        EXPECT_TRUE(other.whole);
        EXPECT_EQ(without_times(c.out()), out);
        if (k.output) {
            EXPECT_EQ(without_times(other.text), written);
        }
    }
}

// A user library named by a path that is not a regular file (a FIFO, which
// would hold the run up until its writer came, a device) is refused before
// the loader reads it, with status 185.
TEST(BlockedInput, UserLibraryThatIsNoRegularFileIsRefused)
{
    struct Case {
        const char* kind;
        bool fifo;  // else a link to /dev/null
    };
    const Case cases[] = {{"a FIFO (named pipe)", true}, {"a character device", false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.kind);
        TempDir dir;
        const std::string lib = dir.file("libkick.so");
        if (k.fifo) {
            ASSERT_EQ(mkfifo(lib.c_str(), 0644), 0);
        } else {
            ASSERT_EQ(symlink("/dev/null", lib.c_str()), 0);
        }
        testutil::write_file(dir.file("deck.in"), "t\n" + beam_20 + "call ./libkick.so kick\n\n\nend\n");
        child::Child c;
        child::start(c, dir);
        ASSERT_EQ(c.wait(30.0), 256 - 71) << "(-2: still waiting after 30 s)\n" << child::tail(c.out());
        EXPECT_NE(c.out().find("error: the external library ./libkick.so was not found\n./libkick.so is " +
                               std::string(k.kind) + ", not a regular file\n"),
                  std::string::npos)
            << child::tail(c.out());
    }
}
