// Program entry: banner, deck name, run driver, exit status.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/abort.h"
#include "core/output.h"
#include "run/driver.h"
#include "core/state.h"
#include "results/histograms.h"

namespace {

std::string korvel_version_line()
{
    // " *" at the left, '*' in the 81st column.
    std::string text = " *                          version 4.2g   31 Dec 2024";
    text.resize(80, ' ');
    text += '*';
    return text;
}

void print_banner()
{
    static const char* const lines[] = {
        "\n *******************************************************************************",
        " *                                                                             *",
        " *                          K  O  R  V  E  L  (for PAW)                        *",
        nullptr,  // version line
        " *******************************************************************************",
        " *  NEWS - new material stainless steel (Z_target=221)              13.01.2022 *",
        " *       - added factors to scale quiran ioniz+capture x-sections   28.10.2020 *",
        " *       - increased to max. 800 matrices and 500 user functions    23.06.2020 *",
        " *       - better DREVA 1.4 splines for energy loss in matter       22.01.2018 *",
        " *         water targets now are calculated with average I=78.0 eV             *",
        " *       - new option 3 (QUIRAN) in EQUILIBRIUM_CHARGE_STATES       25.08.2017 *",
        " *       - corrected scaling of matter thickness with molar mass of matter,    *",
        " *         CAN LEAD TO DIFFERENT ENERGY LOSS, std.average by At=0   21.08.2017 *",
        " *       - improved calculation for thin matter layers              16.07.2017 *",
        " *       - improved splines for energy-loss straggling at low E     12.07.2017 *",
        " *       - option equlib. distribution from QUIRAN in CHARGE-STATES 16.02.2017 *",
        " *       - corrected QUIRAN cross section calculation               02.02.2017 *",
        " *******************************************************************************",
        " *                                                                             *",
        " *******************************************************************************",
    };
    for (const char* line : lines) {
        if (line == nullptr) {
            std::printf("%s\n", korvel_version_line().c_str());
        } else {
            std::printf("%s\n", line);
        }
    }
}

// A '.' after the first character, outside a bracketed directory part,
// means the name has an extension.
bool has_extension(const std::string& name)
{
    for (size_t i = 1; i < name.size(); ++i) {
        if (name[i] == '[') {
            while (i < name.size() && name[i] != ']') ++i;
            continue;
        }
        if (name[i] == '.') return true;
    }
    return false;
}

// True when the deck `name` can be opened for reading. The check waits for
// nothing: a device is opened without waiting, and a FIFO is not opened at
// all (an open would let a writer that waits on it go on, and the close
// right after would cut that writer off): it needs only to be readable.
bool deck_can_be_opened(const std::string& name)
{
    struct stat st {};
    if (stat(name.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
        return faccessat(AT_FDCWD, name.c_str(), R_OK, AT_EACCESS) == 0;
    const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// Reads one character of standard input; false at the end of the input (or
// a failed read) and when a stop signal came. The stop signals are blocked
// but while waiting for input, so that one that comes just before the wait
// breaks it off as well as one that comes during it.
bool read_char(char& c)
{
    static bool ended = false;
    if (ended) return false;
    sigset_t before;
    korvel_block_stop_signals(&before);
    bool got = false;
    if (korvel_stop_signal == 0) {
        pollfd in{STDIN_FILENO, POLLIN, 0};
        if (ppoll(&in, 1, nullptr, &before) > 0) got = read(STDIN_FILENO, &c, 1) == 1;
        if (!got && korvel_stop_signal == 0) ended = true;
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return got;
}

// Reads one line at the prompt; false at end of input or after a stop
// signal.
bool read_name(std::string& name)
{
    std::printf("file >>");
    std::fflush(stdout);
    name.clear();
    char c;
    bool any = false;
    while (read_char(c)) {
        any = true;
        if (c == '\n') break;
        name.push_back(c);
    }
    return any;
}

// The run's last line, "error  N"; on standard error too when the closing
// report went there.
void print_error_line(int ret)
{
    std::printf("error  %d\n", -ret);
    if (closing_report_on_stderr()) std::fprintf(stderr, "error  %d\n", -ret);
}

}  // namespace

int main(int argc, char** argv)
{
    // Ctrl-C, SIGTERM, SIGHUP and the other stop signals end the run at the
    // end of a ray or loop pass with its files closed (at the prompt at
    // once); a closed pipe or the file-size limit make a write fail.
    korvel_catch_signals();
    output_check_stdout(korvel_write_failed);
    opt.korvel_mode = 1;
    initialize_root();
    print_banner();

    std::string name;
    bool from_command_line = argc > 1;
    bool named_once = false;
    for (;;) {
        if (from_command_line) {
            name = argv[1];
            from_command_line = false;
        } else {
            const bool got = read_name(name);
            if (const int sig = korvel_stop_signal) {
                std::printf("\n");
                std::fflush(stdout);
                return korvel_signal_status(sig);
            }
            if (!got || name.empty()) {
                // Ending the input at the first prompt is a clean exit; after
                // a deck was named and not found it is a failure.
                if (named_once) korvel_abort(-1);
                return 0;
            }
        }
        named_once = true;
        if (name.size() > 254) {
            std::printf("FILE name too long (more than 254 characters)\n");
            continue;
        }
        if (!has_extension(name)) name += ".in";
        if (!deck_can_be_opened(name)) {
            std::printf("FILE %s not found\n", name.c_str());
            continue;
        }
        break;
    }

    // A stop anywhere in the run closes its files and reports its code as a
    // negative result of the run does.
    run.on_abort = [](int ret) {
        close_run_files(ret);
        if (ret < 0) print_error_line(ret);  // a stop signal's status has no error line
    };
    int result = simain(name);
    run.on_abort = nullptr;
    if (result < 0) {
        print_error_line(result);
        korvel_abort(result);
    }
    // a run stopped by a signal: 128 + its number
    return result;
}
