// The korvel program as a child process that the test can signal while it
// runs, with its standard streams and its file-size limit chosen by the test;
// and readers of what such a run leaves.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/testutil.h"

namespace child {

struct Options {
    int stdin_fd = -1;         // standard input (default /dev/null)
    int stdout_fd = -1;        // standard output and error (default: the file `out` of the run's directory)
    int stderr_fd = -1;        // standard error apart from standard output (default: with it)
    long file_size_limit = -1; // RLIMIT_FSIZE in bytes, -1 for none
    long cpu_seconds = -1;     // soft RLIMIT_CPU in seconds (ulimit -S -t; the hard one stays); -1 for none
    bool with_deck = true;     // deck.in as the argument; false: no argument (the prompt)
    std::vector<std::string> env;  // more "NAME=value" entries
};

// A started korvel process in directory `dir`.
struct Child {
    pid_t pid = -1;
    std::string out_path;  // its standard output, when it goes to the directory's file `out`

    // Waits at most `seconds` for the end; the exit status 0..255, -1 when it
    // was ended by a signal, -2 when it had to be killed after the time.
    int wait(double seconds = 120.0)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        int status = 0;
        for (;;) {
            const pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid) break;
            if (std::chrono::steady_clock::now() > until) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                pid = -1;
                return -2;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string out() const { return testutil::read_file(out_path); }
    ~Child()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// Starts korvel on deck.in (written by the caller) in `dir`, with KORVEL_DIR
// the directory and KORVEL_DATA the source tree's data unless `env` sets it.
// The stop signals (core/abort.h) and SIGPIPE, SIGXFSZ have their default
// actions in the child, whatever the test's own are.
inline void start(Child& c, const testutil::TempDir& dir, const Options& o = {})
{
    c.out_path = dir.file("out");
    const int out_fd = o.stdout_fd >= 0 ? o.stdout_fd : open(c.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in_fd = o.stdin_fd >= 0 ? o.stdin_fd : open("/dev/null", O_RDONLY);
    if (out_fd < 0 || in_fd < 0) throw std::runtime_error("cannot open the child's streams");
    const std::string bin = testutil::korvel_bin();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                        SIGPIPE, SIGXFSZ})
            signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (o.file_size_limit >= 0) {
            struct rlimit limit {};
            limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(o.file_size_limit);
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (o.cpu_seconds >= 0) {
            struct rlimit limit {};
            getrlimit(RLIMIT_CPU, &limit);
            limit.rlim_cur = static_cast<rlim_t>(o.cpu_seconds);
            setrlimit(RLIMIT_CPU, &limit);
        }
        std::vector<std::string> env{"KORVEL_DIR=" + dir.path(), "KORVEL_DATA=" + testutil::source_dir() + "/data"};
        env.insert(env.end(), o.env.begin(), o.env.end());
        std::vector<std::string> argv{bin};
        if (o.with_deck) argv.push_back("deck.in");
        testutil::exec_child(argv, dir.path(), in_fd, out_fd, env, o.stderr_fd);
    }
    c.pid = pid;
    if (o.stdout_fd < 0) close(out_fd);
    if (o.stdin_fd < 0) close(in_fd);
}

// Size of a file, 0 when it is not there.
inline long long file_size(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

// Waits (at most `seconds`) until `ready` holds; false when it never did.
template <class Ready>
bool wait_until(Ready ready, double seconds = 60.0)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// How often `what` occurs in `text`.
inline long count(const std::string& text, const std::string& what)
{
    long n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// Runs a deck with the compressed spline files of the stored whole-run decks
// (tests/data/golden/splines_gz) and no plain ones, so that its numbers can be
// compared with those of another version run on the same data.
inline testutil::RunResult run_on_golden_splines(const testutil::TempDir& dir, const std::string& deck)
{
    return testutil::run_deck(
        dir, deck,
        {"KORVEL_SPLINES_GZ=" + testutil::source_dir() + "/tests/data/golden/splines_gz", "KORVEL_SPLINES="});
}

// The last 3000 characters of a run's output, for a failure message.
inline std::string tail(const std::string& text)
{
    return text.substr(text.size() > 3000 ? text.size() - 3000 : 0);
}

// The events of a VANTO file of one save point without range (14 words
// each), record by record; -1 when the file is not whole: not whole records
// of 4096 bytes, a record number out of order, an event of another size or
// one that runs past its record, no end word.
inline long vanto_events(const std::string& bytes)
{
    if (bytes.size() % 4096 != 0 || bytes.size() < 4096) return -1;
    long events = 0;
    for (size_t rec = 1; rec < bytes.size() / 4096; ++rec) {
        const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data()) + rec * 4096;
        const size_t number = (size_t(b[40]) << 24) | (size_t(b[41]) << 16) | (size_t(b[42]) << 8) | size_t(b[43]);
        if (number != rec) return -1;
        for (size_t w = 22;; w += 15) {
            if (w > 2047) return -1;
            const int n = b[2 * w] * 256 + b[2 * w + 1];
            if (n == 0) break;
            if (n != 14 || w + n > 2045) return -1;
            ++events;
        }
    }
    return events;
}

}  // namespace child
