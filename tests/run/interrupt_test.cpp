// A run stopped by SIGINT, SIGTERM, SIGHUP or another catchable signal that
// ends a process ends at the end of a ray or loop pass with every file
// closed whole, says so in its listing and on standard output, and exits
// with 128 + the signal's number; so does a stop at the prompt or in the
// set-up. A user function that ends the program has the files closed whole
// too.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/abort.h"
#include "core/elements.h"
#include "core/ray.h"
#include "core/state.h"
#include "hbook/rzread.h"
#include "run/child_fixture.h"
#include "run/element_list_fixture.h"
#include "run/setup1.h"
#include "run/setup2.h"
#include "run/walk.h"
#include "support/testutil.h"

using testutil::TempDir;

namespace {

// More rays than any test waits for: only a signal ends these runs.
const std::string endless_beam = "beam\n2000000000\n500 0 238 92 0\n1\n1 2 0 0 0\n1\n1 2 0 0 0\n0\n0 0 0 0 0\n";

// The rays the run reports it walked before the signal, from "run
// interrupted by signal N (NAME) after R rays"; -1 when the line is missing.
long interrupted_after(const std::string& text, int sig, const char* name)
{
    const std::string head = "\nrun interrupted by signal " + std::to_string(sig) + " (" + name + ") after ";
    const size_t p = text.find(head);
    if (p == std::string::npos) return -1;
    long rays = -1;
    char tail[8] = {};
    if (std::sscanf(text.c_str() + p + head.size(), "%ld %5s", &rays, tail) != 2 || std::string(tail) != "rays")
        return -1;
    return rays;
}

// hbkdump's listing of deck.hbk; with `summary` without the contents (-s).
std::string hbkdump(const TempDir& dir, bool summary = false)
{
    std::vector<std::string> argv = {testutil::tool_bin("hbkdump")};
    if (summary) argv.push_back("-s");
    argv.push_back(dir.file("deck.hbk"));
    testutil::RunResult r = testutil::run_program(argv, dir.path());
    EXPECT_EQ(r.status, 0) << r.out;
    return r.out;
}

std::string entries(long n)
{
    char text[64];
    std::snprintf(text, sizeof text, "entries=%10ld", n);
    return text;
}

struct ListMode {
    const char* option;
    const char* file;  // grows while rays are walked
    // checks that the file holds exactly `rays` rays and is whole
    std::function<void(const TempDir&, long rays)> check;
};

const std::vector<ListMode>& list_modes()
{
    static const std::vector<ListMode> modes = {
        {"ascii\n", "deck.asc",
         [](const TempDir& d, long rays) {
             const std::string text = testutil::read_file(d.file("deck.asc"));
             EXPECT_EQ(child::count(text, "\n  1   0 "), rays);
             ASSERT_FALSE(text.empty());
             EXPECT_EQ(text.back(), '\n') << "the last line is cut";
         }},
        {"gzascii\n", "deck.asc.gz",
         [](const TempDir& d, long rays) {
             // gzip reads it to its trailer without a word
             testutil::RunResult g = testutil::run_program({"/bin/gzip", "-dc", d.file("deck.asc.gz")}, d.path());
             EXPECT_EQ(g.status, 0) << child::tail(g.out);
             EXPECT_EQ(child::count(g.out, "\n  1   0 "), rays);
             ASSERT_FALSE(g.out.empty());
             EXPECT_EQ(g.out.back(), '\n');
         }},
        {"vanto\n0\n1\n\n", "deck.qxdi",
         [](const TempDir& d, long rays) {
             EXPECT_EQ(child::vanto_events(testutil::read_file(d.file("deck.qxdi"))), rays);
         }},
        {"cwn\n", "deck.hbk",
         [](const TempDir& d, long rays) {
             const std::string dump = hbkdump(d);
             EXPECT_NE(dump.find("title=SAVE"), std::string::npos) << dump;
             EXPECT_NE(dump.find(entries(rays)), std::string::npos) << dump.substr(0, 2000);
         }},
        {"rwn\n", "deck.hbk",
         [](const TempDir& d, long rays) {
             const std::string dump = hbkdump(d);
             EXPECT_NE(dump.find("title=Save 1\n  nvar=    15 " + entries(rays)), std::string::npos)
                 << dump.substr(0, 2000);
         }},
    };
    return modes;
}

}  // namespace

// In every list mode a signal during the walk leaves a file that holds the
// rays walked before it, as many as the listing says, and is whole: gzip
// reads the compressed file to its trailer, hbkdump the HBOOK file, the
// VANTO records end with their end word, no text line is cut.
TEST(Interrupt, SignalDuringTheWalkClosesEveryListModeFileWhole)
{
    struct Case {
        int sig;
        const char* name;
    };
    const Case signals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}};
    for (const ListMode& mode : list_modes()) {
        for (const Case& s : signals) {
            SCOPED_TRACE(std::string(mode.option) + " " + s.name);
            TempDir dir;
            testutil::write_file(dir.file("deck.in"),
                                 std::string("t\noption listmode ") + mode.option + endless_beam + "save\nend\n");
            child::Child c;
            child::start(c, dir);
            // rays are being walked once the list-mode file grows past its header
            const std::string grows = dir.file(mode.file);
            ASSERT_TRUE(child::wait_until([&] { return child::file_size(grows) > 200000; })) << c.out();
            kill(c.pid, s.sig);
            ASSERT_EQ(c.wait(), 128 + s.sig) << c.out();

            const std::string out = c.out();
            const long rays = interrupted_after(out, s.sig, s.name);
            ASSERT_GT(rays, 0) << child::tail(out);
            EXPECT_EQ(out.find("error  "), std::string::npos);
            EXPECT_EQ(interrupted_after(testutil::read_file(dir.file("deck.out")), s.sig, s.name), rays);
            mode.check(dir, rays);
        }
    }
}

// SIGHUP (the terminal went away) stops the run the same way.
TEST(Interrupt, HangUpStopsTheRunLikeTheOthers)
{
    TempDir dir;
    testutil::write_file(dir.file("deck.in"), "t\noption listmode ascii\n" + endless_beam + "save\nend\n");
    child::Child c;
    child::start(c, dir);
    ASSERT_TRUE(child::wait_until([&] { return child::file_size(dir.file("deck.asc")) > 200000; }));
    kill(c.pid, SIGHUP);
    ASSERT_EQ(c.wait(), 128 + SIGHUP) << c.out();
    const long rays = interrupted_after(c.out(), SIGHUP, "SIGHUP");
    ASSERT_GT(rays, 0) << c.out();
    list_modes()[0].check(dir, rays);
}

// A signal in the set-up (here while the mass table is still being read from
// a pipe, which ends the wait for the table's writer) ends the run before
// any ray, with the listing closed and the same report.
TEST(Interrupt, SignalInTheSetUpEndsTheRunBeforeAnyRay)
{
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("data").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(dir.file("data/mass.mas12").c_str(), 0644), 0);
    testutil::write_file(dir.file("deck.in"), "t\noption listmode gzascii\n" + endless_beam + "save\nend\n");
    child::Child c;
    child::Options o;
    o.env = {"KORVEL_DATA=" + dir.path() + "/data"};
    child::start(c, dir, o);

    // The pipe opens once the program reads the table: its handlers are in place.
    const int table = open(dir.file("data/mass.mas12").c_str(), O_WRONLY);
    ASSERT_GE(table, 0);
    kill(c.pid, SIGTERM);
    const std::string text = testutil::read_file(testutil::source_dir() + "/data/mass.mas12");
    signal(SIGPIPE, SIG_IGN);
    // the program may stop reading the table before it has all of it
    if (write(table, text.data(), text.size()) < 0) {
        EXPECT_EQ(errno, EPIPE);
    }
    close(table);

    ASSERT_EQ(c.wait(), 128 + SIGTERM) << c.out();
    const std::string out = c.out();
    EXPECT_EQ(interrupted_after(out, SIGTERM, "SIGTERM"), 0) << out;
    EXPECT_EQ(out.find("nr. of rays"), std::string::npos) << out;
    EXPECT_EQ(interrupted_after(testutil::read_file(dir.file("deck.out")), SIGTERM, "SIGTERM"), 0);
}

// Ctrl-C at the prompt for the deck's name ends the program with 130 and
// runs nothing.
TEST(Interrupt, SignalAtThePromptEndsTheProgram)
{
    TempDir dir;
    int in[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    child::Child c;
    child::Options o;
    o.with_deck = false;
    o.stdin_fd = in[0];
    child::start(c, dir, o);
    close(in[0]);
    ASSERT_TRUE(child::wait_until([&] { return c.out().find("file >>") != std::string::npos; })) << c.out();
    kill(c.pid, SIGINT);
    const int status = c.wait(30);
    close(in[1]);
    EXPECT_EQ(status, 128 + SIGINT) << c.out();
    // nothing but the test's own file of the standard output
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename(), "out");
}

// Every other signal that ends a process by default and can be caught stops
// the run as SIGINT does: the HBOOK file is read by hbkdump with as many
// entries as rays reported, gzip reads the compressed list-mode file to its
// trailer, the status is 128 + the signal's number and the message names it.
// SIGXCPU comes from a real soft CPU-time limit (ulimit -S -t 1).
TEST(Interrupt, EveryCatchableStopSignalClosesTheFilesWhole)
{
    struct Case {
        int sig;
        const char* name;
        bool cpu_limit;  // sent by the kernel at the soft CPU-time limit, not by the test
    };
    const Case cases[] = {
        {SIGQUIT, "SIGQUIT", false}, {SIGUSR1, "SIGUSR1", false},     {SIGUSR2, "SIGUSR2", false},
        {SIGALRM, "SIGALRM", false}, {SIGVTALRM, "SIGVTALRM", false}, {SIGPROF, "SIGPROF", false},
        {SIGXCPU, "SIGXCPU", false}, {SIGXCPU, "SIGXCPU", true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.name) + (k.cpu_limit ? " at the CPU-time limit" : ""));
        TempDir dir;
        testutil::write_file(dir.file("deck.in"),
                             "t\noption listmode gzascii\n" + endless_beam + "hbook 1 1 10 -1 1\nsave\nend\n");
        child::Child c;
        child::Options o;
        if (k.cpu_limit) o.cpu_seconds = 1;
        child::start(c, dir, o);
        if (!k.cpu_limit) {
            ASSERT_TRUE(child::wait_until([&] { return child::file_size(dir.file("deck.asc.gz")) > 200000; }))
                << c.out();
            kill(c.pid, k.sig);
        }
        ASSERT_EQ(c.wait(), 128 + k.sig) << child::tail(c.out());

        const std::string out = c.out();
        const long rays = interrupted_after(out, k.sig, k.name);
        ASSERT_GT(rays, 0) << child::tail(out);
        EXPECT_EQ(out.find("error  "), std::string::npos);
        EXPECT_EQ(interrupted_after(testutil::read_file(dir.file("deck.out")), k.sig, k.name), rays);
        list_modes()[1].check(dir, rays);  // the .asc.gz file
        const std::string dump = hbkdump(dir);
        EXPECT_NE(dump.find("title=1:X\n  nx,xmin,xmax=      10"), std::string::npos) << dump.substr(0, 2000);
        EXPECT_NE(dump.find(entries(rays)), std::string::npos) << dump.substr(0, 2000);
    }
}

namespace {

// A user library for `call` whose function `name` passes the ray on and, at
// its `calls`th call, does `action` (a statement).
std::string user_library(const TempDir& dir, const std::string& name, long calls, const std::string& action)
{
    testutil::write_file(dir.file("stop.cpp"), "#include <csignal>\n#include <cstdlib>\n"
                                               "extern \"C\" int " + name +
                                                   "(double* in, double* out, double*, char*)\n"
                                                   "{\n"
                                                   "    static long calls = 0;\n"
                                                   "    for (int i = 0; i < 14; ++i) out[i] = in[i];\n"
                                                   "    if (++calls == " + std::to_string(calls) + ") " + action +
                                                   ";\n"
                                                   "    return 0;\n"
                                                   "}\n");
    const std::string lib = dir.file("libstop.so");
    testutil::RunResult r =
        testutil::run_program({"/usr/bin/c++", "-shared", "-fPIC", "-o", lib, dir.file("stop.cpp")}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out;
    return lib;
}

// A user library whose function passes the ray on and, at its 1000th call,
// ends the program with exit(`status`) as a Fortran STOP does.
std::string exiting_library(const TempDir& dir, int status)
{
    return user_library(dir, "stop_run", 1000, "std::exit(" + std::to_string(status) + ")");
}

// A user library whose function signal_at passes the ray on and sends the
// program SIGINT at its `calls`th call, as Ctrl-C at that moment would.
std::string signalling_library(const TempDir& dir, long calls)
{
    return user_library(dir, "signal_at", calls, "std::raise(SIGINT)");
}

// The entries of object `id` in the listing of hbkdump -s; -1 when missing.
long object_entries(const std::string& dump, int id)
{
    char head[64];
    std::snprintf(head, sizeof head, "OBJECT id=%10d ", id);
    const size_t at = dump.find(head);
    if (at == std::string::npos) return -1;
    const size_t e = dump.find("entries=", at);
    const size_t next = dump.find("OBJECT id=", at + 1);
    if (e == std::string::npos || e > next) return -1;
    return std::atol(dump.c_str() + e + 8);
}

}  // namespace

// A user function that ends the program (exit(0), a Fortran STOP) does not
// end the run with status 0 and cut files: the files are closed whole, the
// run says that the function ended it and ends with 183.
TEST(Interrupt, UserFunctionThatEndsTheProgramClosesTheFilesWhole)
{
    for (int status : {0, 3}) {
        SCOPED_TRACE(status);
        TempDir dir;
        const std::string lib = exiting_library(dir, status);
        testutil::write_file(dir.file("deck.in"), "t\noption listmode gzascii\n" + endless_beam +
                                                      "hbook 1 1 10 -1 1\nsave\ncall " + lib + " stop_run\n\n\nend\n");
        child::Child c;
        child::start(c, dir);
        ASSERT_EQ(c.wait(), 256 - 73) << child::tail(c.out());

        const std::string message = "\n<E> the user function stop_run of the library " + lib +
                                    " ended the program (exit status " + std::to_string(status) + ")\n";
        const std::string out = c.out();
        EXPECT_NE(out.find(message + "error  73\n"), std::string::npos) << child::tail(out);
        EXPECT_NE(testutil::read_file(dir.file("deck.out")).find(message), std::string::npos);
        // the 1000th ray was saved and filled before the function ended the program
        list_modes()[1].check(dir, 1000);
        EXPECT_NE(hbkdump(dir).find(entries(1000)), std::string::npos);
    }
}

// A stop inside a long loop takes effect at the end of the loop pass, not at
// the end of the ray: the run ends with the one ray of 200 million passes
// not walked to its end, and the histogram filled in the loop holds the
// passes walked, fewer than all.
TEST(Interrupt, SignalInsideALongLoopEndsTheRayBeingWalked)
{
    const long passes = 200000000;
    TempDir dir;
    testutil::write_file(dir.file("deck.in"), "t\nbeam\n1\n500 0 238 92 0\n1\n1 2 0 0 0\n1\n1 2 0 0 0\n0\n0 0 0 0 0\n"
                                              "loop " + std::to_string(passes) +
                                                  "\ndrift 1\nhbook 1 1 10 -1 1\nendloop\nend\n");
    child::Child c;
    child::start(c, dir);
    // the listing reaches its file, up to its last element, just before the walk
    ASSERT_TRUE(child::wait_until(
        [&] {
            return testutil::read_file(dir.file("deck.out")).find("********************** end    ****") !=
                   std::string::npos;
        },
        300))
        << c.out();
    kill(c.pid, SIGINT);
    ASSERT_EQ(c.wait(), 128 + SIGINT) << child::tail(c.out());
    EXPECT_EQ(interrupted_after(c.out(), SIGINT, "SIGINT"), 0) << child::tail(c.out());
    const std::string dump = hbkdump(dir);
    const size_t at = dump.find("entries=");
    ASSERT_NE(at, std::string::npos) << dump;
    const long filled = std::atol(dump.c_str() + at + 8);
    EXPECT_LT(filled, passes) << dump.substr(0, 2000);
    // the report says what the ray that is not counted left
    EXPECT_NE(c.out().find("after 0 rays\nray 1, stopped inside its loop, is not counted; it left " +
                           std::to_string(filled) + " histogram entries in deck.hbk\n"),
              std::string::npos)
        << child::tail(c.out());
}

// A stop inside a loop (here at the third pass of the fourth ray) leaves
// that ray uncounted: "after 3 rays". The files written at the end of a ray
// (the column-wise ntuple, the VANTO file, a histogram behind the loop) hold
// the 3 rays; what the fourth ray wrote before the stop stays (its line of a
// save before the loop in the text file, its row of the row-wise ntuple, its
// entries of the histograms before and inside the loop), and the report says
// how much, in which file.
TEST(Interrupt, StopInsideALoopReportsWhatTheUncountedRayLeft)
{
    struct Case {
        size_t mode;       // in list_modes()
        long file_rays;    // rays the list-mode file holds
        const char* left;  // what the report says the fourth ray left
    };
    const Case cases[] = {
        {0, 4, "1 line in deck.asc and 4 histogram entries in deck.hbk"},
        {1, 4, "1 line in deck.asc.gz and 4 histogram entries in deck.hbk"},
        {2, 3, "4 histogram entries in deck.hbk"},
        {3, 3, "4 histogram entries in deck.hbk"},
        {4, 4, "1 ntuple row and 4 histogram entries in deck.hbk"},
    };
    TempDir lib_dir;
    const std::string lib = signalling_library(lib_dir, 3 * 5 + 3);
    for (const Case& k : cases) {
        const ListMode& mode = list_modes()[k.mode];
        SCOPED_TRACE(mode.option);
        TempDir dir;
        testutil::write_file(dir.file("deck.in"), std::string("t\noption listmode ") + mode.option +
                                                      "beam\n10\n500 0 238 92 0\n1\n1 2 0 0 0\n1\n1 2 0 0 0\n0\n"
                                                      "0 0 0 0 0\nsave\nhbook 1 1 10 -1 1\nloop 5\ncall " +
                                                      lib +
                                                      " signal_at\n\n\nhbook 1 3 10 -1 1\nendloop\n"
                                                      "hbook 1 4 10 -1 1\nend\n");
        child::Child c;
        child::start(c, dir);
        ASSERT_EQ(c.wait(), 128 + SIGINT) << child::tail(c.out());
        const std::string report = "\nrun interrupted by signal 2 (SIGINT) after 3 rays\n"
                                   "ray 4, stopped inside its loop, is not counted; it left " +
                                   std::string(k.left) + "\n";
        EXPECT_NE(c.out().find(report), std::string::npos) << child::tail(c.out());
        EXPECT_NE(testutil::read_file(dir.file("deck.out")).find(report), std::string::npos);

        if (k.mode <= 2) mode.check(dir, k.file_rays);
        const std::string dump = hbkdump(dir, true);
        if (k.mode >= 3) {
            EXPECT_EQ(object_entries(dump, 1), k.file_rays) << dump.substr(0, 3000);
        }
        EXPECT_EQ(object_entries(dump, 101), 3 + 1);          // before the loop
        EXPECT_EQ(object_entries(dump, 102), 3 * 5 + 3);      // inside it
        EXPECT_EQ(object_entries(dump, 103), 3);              // behind it
    }
}

namespace {

// The entries of the ntuples 1 to `last` of an HBOOK file together, from
// their headers; -1 when the file or one of them cannot be read.
long ntuple_entries(const std::string& path, int last)
{
    hbook::read::File f;
    std::string error;
    if (!f.open(path, error)) return -1;
    long entries = 0;
    for (int id = 1; id <= last; ++id) {
        hbook::read::Object o;
        const hbook::read::Key* k = f.find(id, 0);
        if (k == nullptr || !f.object(k->cycles.front(), o, error) || o.entry_bank() == nullptr ||
            o.entry_bank()->data.size() < 3)
            return -1;
        entries += static_cast<int32_t>(o.entry_bank()->data[2]);
    }
    return entries;
}

}  // namespace

// Ntuples whose rows do not all fit into the HBOOK file (32 000 records of
// 4096 bytes) keep their first rows. The run says how many the file holds and
// how many were left out, on standard output, in the listing and on standard
// error, and ends as a run whose HBOOK file is not whole does (246), after a
// signal too: its report then gives the rays walked and what the ntuples
// hold of them.
TEST(Interrupt, NtupleRowsBeyondTheHbookFileAreReportedAndFailTheRun)
{
    struct Case {
        const char* mode;
        long rays;       // rays walked: fifteen saves a ray
        bool signal;     // the beam's rays end, or a signal stops them
        long held;       // rows the ntuples hold
        long left_out;
    };
    const Case cases[] = {
        {"cwn", 165000, false, 161750, 3250},
        {"rwn", 145000, true, 2136421, 38579},
    };
    std::string saves;
    for (int k = 0; k < 15; ++k) saves += "save\n";
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.mode) + " " + std::to_string(k.rays));
        TempDir dir;
        std::string deck = std::string("t\noption listmode ") + k.mode + "\n";
        if (!k.signal)
            deck += "beam\n" + std::to_string(k.rays) + endless_beam.substr(endless_beam.find("\n500")) + saves;
        else
            deck += endless_beam + saves + "call " + signalling_library(dir, k.rays) + " signal_at\n\n\n";
        testutil::write_file(dir.file("deck.in"), deck + "end\n");
        child::Child c;
        child::Options o;
        o.stderr_fd = open(dir.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        child::start(c, dir, o);
        close(o.stderr_fd);
        ASSERT_EQ(c.wait(), 256 - 10) << child::tail(c.out());

        const std::string message = "<E> deck.hbk holds " + std::to_string(k.held) + " ntuple rows; " +
                                    std::to_string(k.left_out) +
                                    " more were left out at the size limit of an HBOOK file (131 MB); option "
                                    "listmode ascii keeps every row\n";
        const std::string report =
            (k.signal ? "\nrun interrupted by signal 2 (SIGINT) after " + std::to_string(k.rays) + " rays\n" : "") +
            "\n" + message;
        EXPECT_NE(c.out().find(report + "error  10\n"), std::string::npos) << child::tail(c.out());
        EXPECT_NE(testutil::read_file(dir.file("deck.out")).find(report), std::string::npos);
        EXPECT_EQ(testutil::read_file(dir.file("err")), message);

        EXPECT_EQ(ntuple_entries(dir.file("deck.hbk"), std::string(k.mode) == "rwn" ? 15 : 1), k.held);
        EXPECT_LE(child::file_size(dir.file("deck.hbk")), 32000LL * 4096);
    }
}

namespace {

// The stop signal of a test that is in the stop-signal flag while it runs.
class StopFlag : public ElementListTest {
protected:
    void TearDown() override { korvel_stop_signal = 0; }
};

}  // namespace

// The set-up pass that replays the loops sees a stop signal at the end of a
// pass: it returns at once without an error instead of replaying 2^31 - 1
// passes first (and never prints the line length).
TEST_F(StopFlag, SetUpReplayOfALoopEndsAtTheStopSignal)
{
    add(E_BEAM, {{1, 100}, {2, 500}, {4, 238.05}, {5, 92}});
    add(E_LOOP, {{1, 2147483647.0}});
    add(E_DRIFT, {{1, 1.0}});
    add(E_ENDLOOP);
    add(E_END);
    testing::internal::CaptureStdout();
    siinit1();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(opt.b_error, 0);
    run.d_sleng.assign(run.i_ewmax + 1, 0.0);
    run.i_ewumlad.assign(run.i_ewmax + 1, 0);
    korvel_stop_signal = SIGINT;
    testing::internal::CaptureStdout();
    siinit();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Total length"), std::string::npos) << out;
    EXPECT_EQ(opt.b_error, 0);
}

// The walk sees it at the end of a loop pass: the ray ends there with the
// run's code, after one pass of 2^31 - 1.
TEST_F(StopFlag, WalkEndsALoopAtTheEndOfAPass)
{
    add(E_LOOP, {{1, 2147483647.0}});
    add(E_SHIFT, {{1, 0.5}});
    add(E_ENDLOOP);
    add(E_END);
    reset_ray(walk);
    korvel_stop_signal = SIGTERM;
    EXPECT_EQ(walk_ray(walk), 128 + SIGTERM);
    EXPECT_EQ(walk.loop_remaining, 2147483646);
    EXPECT_EQ(walk.i_element, 3);  // the end of the pass
    EXPECT_EQ(walk.d_teilchen[R_X], -999.5);
}
