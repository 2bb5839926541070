// A run stopped by SIGINT, SIGTERM, SIGHUP or another catchable signal that
// ends a process ends at the end of a ray or loop pass with every file
// closed whole, says so in its listing and on standard output, and exits
// with 128 + the signal's number; so does a stop at the prompt or in the
// set-up. A user function that ends the program has the files closed whole
// too.
#include <gtest/gtest.h>

#include <sys/stat.h>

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

std::string hbkdump(const TempDir& dir)
{
    testutil::RunResult r = testutil::run_program({testutil::tool_bin("hbkdump"), dir.file("deck.hbk")}, dir.path());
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
// a pipe) ends the run at the next step of the set-up, before any ray, with
// the listing closed and the same report.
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
    EXPECT_EQ(write(table, text.data(), text.size()), static_cast<ssize_t>(text.size()));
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

// A user library for `call` whose function passes the ray on and, at its
// 1000th call, ends the program with exit(`status`) as a Fortran STOP does.
std::string exiting_library(const TempDir& dir, int status)
{
    testutil::write_file(dir.file("stop.cpp"), "#include <cstdlib>\n"
                                               "extern \"C\" int stop_run(double* in, double* out, double*, char*)\n"
                                               "{\n"
                                               "    static long calls = 0;\n"
                                               "    for (int i = 0; i < 14; ++i) out[i] = in[i];\n"
                                               "    if (++calls == 1000) std::exit(" +
                                                   std::to_string(status) +
                                                   ");\n"
                                                   "    return 0;\n"
                                                   "}\n");
    const std::string lib = dir.file("libstop.so");
    testutil::RunResult r =
        testutil::run_program({"/usr/bin/c++", "-shared", "-fPIC", "-o", lib, dir.file("stop.cpp")}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out;
    return lib;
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
    EXPECT_LT(std::atol(dump.c_str() + at + 8), passes) << dump.substr(0, 2000);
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
