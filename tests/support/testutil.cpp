/*
 * Helpers for the tests: a temporary directory removed with its contents, whole-file reads and
 * writes, and a way to run a program as a child process. The child takes its standard input from
 * one temporary file and writes its output to another, and the call returns the exit status and
 * that output. run_deck writes the deck as deck.in in the directory and runs the program on it
 * there, with the program's directory variables pointed at that directory and at the source data.
 */
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testutil {

TempDir::TempDir()
{
    // mkdtemp needs a trailing XXXXXX and a writable, NUL-terminated buffer, so the template is
    // copied into a vector.
    std::string tmpl = (std::filesystem::temp_directory_path() / "korvel-test-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir()
{
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void write_file(const std::string& path, const std::string& text)
{
    std::ofstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot write " + path);
    f << text;
}

std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string, not as an error.
    if (!f) return std::string();
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool file_exists(const std::string& path)
{
    return std::filesystem::exists(path);
}

void exec_child(const std::vector<std::string>& argv, const std::string& cwd, int in_fd, int out_fd,
                const std::vector<std::string>& env, int err_fd)
{
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    // A negative err_fd sends standard error to the same file as standard output.
    dup2(err_fd >= 0 ? err_fd : out_fd, 2);
    // The child exits with 127 when it cannot change directory or start the program.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    for (const std::string& e : env) {
        auto eq = e.find('=');
        std::string name = e.substr(0, eq);
        std::string value = eq == std::string::npos ? "" : e.substr(eq + 1);
        // "NAME=" or a bare "NAME" removes the variable; any other value sets it, replacing an
        // inherited one.
        if (value.empty())
            unsetenv(name.c_str());
        else
            setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // execv searches no PATH, so argv[0] must be a path to the program.
    execv(args[0], args.data());
    _exit(127);
}

RunResult run_program(const std::vector<std::string>& argv, const std::string& cwd,
                      const std::string& input, const std::vector<std::string>& env)
{
    RunResult result;
    // in the temporary directory that TMPDIR names, as the TempDir folders
    const std::string tmp = std::filesystem::temp_directory_path().string();
    std::string in_name = tmp + "/korvel-in-XXXXXX", out_name = tmp + "/korvel-out-XXXXXX";
    // mkstemp replaces the XXXXXX in these strings, and the same names are later used to read and
    // unlink the files.
    char* in_tmpl = in_name.data();
    char* out_tmpl = out_name.data();
    int in_fd = mkstemp(in_tmpl);
    int out_fd = mkstemp(out_tmpl);
    if (in_fd < 0 || out_fd < 0) throw std::runtime_error("mkstemp failed");
    if (!input.empty() && write(in_fd, input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        throw std::runtime_error("cannot write child input");
    // The child inherits this descriptor with its offset, so rewinding lets it read the input from
    // the start.
    lseek(in_fd, 0, SEEK_SET);

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) exec_child(argv, cwd, in_fd, out_fd, env);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, not an exit code.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    close(in_fd);
    close(out_fd);
    // The output is read only after the child has exited and the descriptor is closed.
    result.out = read_file(out_tmpl);
    unlink(in_tmpl);
    unlink(out_tmpl);
    return result;
}

std::string korvel_bin() { return KORVEL_BIN; }
std::string tool_bin(const std::string& name) { return std::string(KORVEL_TOOLS_DIR) + "/" + name; }
std::string source_dir() { return KORVEL_SOURCE_DIR; }

RunResult run_deck(const TempDir& dir, const std::string& deck, const std::vector<std::string>& env)
{
    write_file(dir.file("deck.in"), deck);
    // The caller's entries come after these and are applied in order, so a caller's KORVEL_DIR
    // replaces this one.
    std::vector<std::string> all{"KORVEL_DIR=" + dir.path(), "KORVEL_DATA=" + source_dir() + "/data"};
    all.insert(all.end(), env.begin(), env.end());
    return run_program({korvel_bin(), "deck.in"}, dir.path(), "", all);
}

std::string captured_stdout(const std::function<void()>& call)
{
    // Flushing first keeps earlier buffered output out of the capture.
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    call();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

}  // namespace testutil
