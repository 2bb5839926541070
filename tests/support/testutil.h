// Helpers shared by the test programs: temporary directories, files,
// captured standard output, and running a program as a child process.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace testutil {

// True when a and b, both in the wider of their two types, have the same
// bits (+0 and -0 differ, so do NaNs of other sign or payload).
template <class A, class B>
bool same_bits(A a, B b)
{
    using T = std::common_type_t<A, B>;
    const T x = a, y = b;
    return std::memcmp(&x, &y, sizeof x) == 0;
}

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void write_file(const std::string& path, const std::string& text);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

// What `call` writes to standard output (what was buffered before is not
// part of it).
std::string captured_stdout(const std::function<void()>& call);

struct RunResult {
    int status = -1;     // exit status 0..255, or -1 when the child did not exit normally
    std::string out;     // standard output and standard error together
};

// In a child of fork(): standard input from `in_fd`, standard output and
// error to `out_fd` (standard error to `err_fd` when that is given),
// directory `cwd` (kept when empty), the `env` entries ("NAME=value") added
// to the environment and entries "NAME=" removed; then runs `argv[0]` with
// `argv`. Never returns: status 127 when it cannot run.
[[noreturn]] void exec_child(const std::vector<std::string>& argv, const std::string& cwd, int in_fd, int out_fd,
                             const std::vector<std::string>& env, int err_fd = -1);

// Runs `argv[0]` with `argv` in directory `cwd`, feeding `input` to standard
// input; `env` entries ("NAME=value") are added to the environment, and
// entries "NAME=" remove the variable.
RunResult run_program(const std::vector<std::string>& argv, const std::string& cwd,
                      const std::string& input = "", const std::vector<std::string>& env = {});

// Writes `deck` as deck.in in `dir` and runs the korvel program of this
// build on it there, with KORVEL_DIR the directory, KORVEL_DATA the source
// tree's data and the `env` entries added.
RunResult run_deck(const TempDir& dir, const std::string& deck, const std::vector<std::string>& env = {});

// The korvel program of this build.
std::string korvel_bin();
// A tool of this build (tools/<name>.cpp).
std::string tool_bin(const std::string& name);
// The project's source directory.
std::string source_dir();

}  // namespace testutil
