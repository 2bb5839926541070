// ./run_tests.sh, the test command of the README, run on a tree of stubs: a
// set-up, ctest, cmake, Bessel check and fuzz script that answer at once with
// the outputs the script tallies. What is checked is what a user sees at the
// end of a run: the verdict as the last line, the exit status, and that the
// script leaves nothing in the temporary directory, whether the run passed,
// failed or was interrupted, not even the folders that the tests themselves
// made there and did not remove (a test that crashed or was interrupted).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "run/child_fixture.h"
#include "support/testutil.h"

namespace {

// What the stubs answer.
struct Stubs {
    std::string ctest_summary = "100% tests passed, 0 tests failed out of 5";
    int setup_status = 0;
    bool setup_waits = false;  // the set-up marks that it started and then waits to be interrupted
    bool ctest_waits = false;  // so does ctest, after its test made its folder
};

// A copy of run_tests.sh beside stubs of everything it runs, and an empty
// folder that the script gets as its temporary directory.
class StubTree {
public:
    explicit StubTree(const Stubs& s)
    {
        namespace fs = std::filesystem;
        testutil::write_file(dir_.file("run_tests.sh"), testutil::read_file(testutil::source_dir() + "/run_tests.sh"));
        for (const char* d : {"bin", "build", "build-san", "tests/fuzz", "tmp"}) fs::create_directories(dir_.file(d));
        // a test's own temporary folder, left behind as by a test that crashed
        const std::string test_folder = "mkdir -p \"${TMPDIR:-/tmp}/korvel-test-left\"\n";
        script("bin/ctest", test_folder + (s.ctest_waits ? "touch " + dir_.file("started") + "\nexec sleep 600\n"
                                                         : "echo '" + s.ctest_summary + "'\n"));
        script("bin/cmake", "exit 0\n");
        script("setup.sh", s.setup_waits ? "touch started\nexec sleep 600\n"
                                         : "echo set-up\nexit " + std::to_string(s.setup_status) + "\n");
        script("build/besselkcheck", "echo 'K0/K1 agree'\n");
        script("tests/fuzz/run_fuzz.sh", "echo 'fuzz result: fuzz_deck passed'\n");
    }

    const testutil::TempDir& dir() const { return dir_; }
    std::string tmp() const { return dir_.file("tmp"); }
    std::vector<std::string> env() const
    {
        const char* path = std::getenv("PATH");
        return {"PATH=" + dir_.file("bin") + ":" + (path ? path : "/usr/bin:/bin"), "TMPDIR=" + tmp()};
    }
    // What the script left in its temporary directory.
    std::vector<std::string> leftovers() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(tmp())) names.push_back(e.path().filename().string());
        return names;
    }

private:
    void script(const std::string& name, const std::string& body)
    {
        const std::string path = dir_.file(name);
        testutil::write_file(path, "#!/bin/sh\n" + body);
        chmod(path.c_str(), 0755);
    }
    testutil::TempDir dir_;
};

std::string last_line(const std::string& out)
{
    std::string s = out;
    while (!s.empty() && s.back() == '\n') s.pop_back();
    const size_t nl = s.rfind('\n');
    return nl == std::string::npos ? s : s.substr(nl + 1);
}

struct VerdictCase {
    const char* name;
    Stubs stubs;
    int status;
    const char* verdict;
};

void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.name; }

class TestCommandVerdict : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(TestCommandVerdict, EndsOnTheVerdictAndLeavesNoTemporaryFolder)
{
    const VerdictCase& c = GetParam();
    StubTree tree(c.stubs);
    const testutil::RunResult r = testutil::run_program({"/bin/bash", "run_tests.sh"}, tree.dir().path(), "", tree.env());
    EXPECT_EQ(r.status, c.status) << child::tail(r.out);
    EXPECT_EQ(last_line(r.out), c.verdict) << child::tail(r.out);
    EXPECT_TRUE(tree.leftovers().empty()) << "left behind: " << tree.leftovers().front();
}

// Both ctest runs count their tests, the Bessel check and each fuzz target
// one; a step without its summary is one failure.
INSTANTIATE_TEST_SUITE_P(
    Runs, TestCommandVerdict,
    ::testing::Values(VerdictCase{"AllPass", Stubs{}, 0, "12 passed, 0 failed"},
                      VerdictCase{"TestsFail", Stubs{"80% tests passed, 1 tests failed out of 5", 0, false}, 1,
                                  "10 passed, 2 failed"},
                      VerdictCase{"SetUpFails", Stubs{"100% tests passed, 0 tests failed out of 5", 2, false}, 1,
                                  "7 passed, 1 failed"}),
    [](const ::testing::TestParamInfo<VerdictCase>& i) { return std::string(i.param.name); });

// Ctrl-C while a step runs (the set-up, or ctest with a test under way):
// the terminal sends SIGINT to the whole foreground process group, the
// script and the step alike.
class TestCommandCtrlC : public ::testing::TestWithParam<const char*> {};

TEST_P(TestCommandCtrlC, LeavesNoTemporaryFolder)
{
    Stubs s;
    s.setup_waits = std::string(GetParam()) == "setup";
    s.ctest_waits = std::string(GetParam()) == "ctest";
    StubTree tree(s);
    const std::string out_path = tree.dir().file("out");
    const int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in_fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(out_fd, 0);
    ASSERT_GE(in_fd, 0);
    child::Child c;
    c.out_path = out_path;
    c.pid = fork();
    ASSERT_GE(c.pid, 0);
    if (c.pid == 0) {
        setpgid(0, 0);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        testutil::exec_child({"/bin/bash", "run_tests.sh"}, tree.dir().path(), in_fd, out_fd, tree.env());
    }
    setpgid(c.pid, c.pid);  // either side may get there first
    // whatever the checks find, the waiting stub goes with its group
    struct GroupKill {
        pid_t group;
        ~GroupKill() { kill(-group, SIGKILL); }
    } group_kill{c.pid};
    close(out_fd);
    close(in_fd);
    ASSERT_TRUE(child::wait_until([&] { return testutil::file_exists(tree.dir().file("started")); }))
        << child::tail(c.out());
    ASSERT_FALSE(tree.leftovers().empty()) << "the script keeps its step logs in the temporary directory";
    kill(-c.pid, SIGINT);
    EXPECT_EQ(c.wait(), -1) << child::tail(c.out());
    EXPECT_EQ(child::count(c.out(), " passed, "), 0) << child::tail(c.out());
    EXPECT_TRUE(tree.leftovers().empty()) << "left behind: " << tree.leftovers().front();
}

INSTANTIATE_TEST_SUITE_P(WhileAStepRuns, TestCommandCtrlC, ::testing::Values("setup", "ctest"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

}  // namespace
