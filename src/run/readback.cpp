#include "run/readback.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/input.h"
#include "core/numbers.h"
#include "core/ray.h"
#include "core/state.h"
#include "core/text.h"
#include "run/derived.h"

namespace {

// Opens `name` for reading when it is a regular file: the input is read
// again from its start after its last ray (and a compressed one is decoded
// whole first), which a FIFO, a terminal or a device cannot give, and the
// open of a FIFO without a writer would wait for one. The descriptor, or -1:
// errno set when it cannot be opened, *kind set (what the file is) when it
// is no regular file.
int open_regular(const std::string& name, const char** kind)
{
    struct stat st {};
    const int fd = input_open(name, st);
    if (fd < 0) return -1;
    if (S_ISREG(st.st_mode)) return fd;
    ::close(fd);
    *kind = input_kind(st);
    return -1;
}

}  // namespace

// A text list-mode file opened for reading: plain (format 5) or through the
// gzip decoder (format 6). Lines are read whole, whatever their length.
struct ReadbackInput {
    FILE* plain = nullptr;
    gzFile gz = nullptr;
    long line_number = 0;  // physical lines read since the input was opened
    std::string damaged;   // why reading stopped before the end, or empty
    const char* not_regular = nullptr;  // what the file is, when no regular file

    ~ReadbackInput() { close(); }

    // Opens the input; false when it cannot be opened, or is no regular
    // file (`not_regular` then says what it is).
    bool open(const std::string& name, int format)
    {
        close();
        line_number = 0;
        damaged.clear();
        not_regular = nullptr;
        const int fd = open_regular(name, &not_regular);
        if (fd < 0) return false;
        if (format == 6) {
            gz = gzdopen(fd, "rb");
            if (gz == nullptr) {
                ::close(fd);
                return false;
            }
            // A file that is not gzip data cannot be decompressed.
            if (gzdirect(gz)) {
                close();
                return false;
            }
            return true;
        }
        plain = fdopen(fd, "r");
        if (plain == nullptr) ::close(fd);
        return plain != nullptr;
    }

    bool is_open() const { return plain != nullptr || gz != nullptr; }

    void close()
    {
        if (plain != nullptr) std::fclose(plain);
        if (gz != nullptr) gzclose(gz);
        plain = nullptr;
        gz = nullptr;
    }

    // A read that stopped before the end of the data: the decoder's or the
    // system's error text.
    void note_read_error()
    {
        if (gz != nullptr) {
            int code = Z_OK;
            const char* text = gzerror(gz, &code);
            if (code != Z_OK && code != Z_STREAM_END) damaged = text;
        } else if (plain != nullptr && std::ferror(plain)) {
            damaged = std::strerror(errno);
        }
    }

    // One physical line including its line end; false at the end of input
    // or when the input cannot be read on (`damaged` tells why).
    bool raw_line(std::string& out)
    {
        ++line_number;
        out.clear();
        char piece[1024];
        for (;;) {
            char* r = nullptr;
            if (plain != nullptr)
                r = std::fgets(piece, sizeof piece, plain);
            else if (gz != nullptr)
                r = gzgets(gz, piece, sizeof piece);
            if (r == nullptr) {
                note_read_error();
                return !out.empty() && damaged.empty();
            }
            out += piece;
            if (!out.empty() && out.back() == '\n') return true;
        }
    }

    // The next line that is not a comment: control characters blanked, lines
    // beginning with '*' and /* ... */ blocks skipped. False at the end.
    bool next_line(std::string& line)
    {
        int block = 0;
        for (;;) {
            if (!raw_line(line)) return false;
            for (char& c : line)
                if (static_cast<unsigned char>(c) >= 1 && static_cast<unsigned char>(c) <= 31) c = ' ';
            if (line.size() >= 2 && line[0] == '/' && line[1] == '*') block = 1;
            if (line.size() >= 2 && line[0] == '*' && line[1] == '/') block = 0;
            if (!line.empty() && line[0] == '*') continue;
            if (block == 1) continue;
            if (line.find_first_not_of(' ') == std::string::npos) continue;  // blank line
            return true;
        }
    }
};

ReadbackState readback_state;
ReadbackState::ReadbackState() = default;
ReadbackState::~ReadbackState() = default;

namespace {

// A line split into fields the way deck lines are split (at most 80 fields).
struct SplitLine {
    std::vector<char> text;
    char* arg[korvel_max_fields] = {};
    int n = 0;

    explicit SplitLine(const std::string& line) : text(line.begin(), line.end())
    {
        text.push_back('\0');
        n = getparam(text.data(), arg);
    }
    int inum(int k) const { return std::atoi(arg[k]); }
    double num(int k) const { return std::atof(arg[k]); }
};

// The fields of the nuclide line, any number of them.
std::vector<std::string> split_all(const std::string& line)
{
    std::vector<std::string> fields;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == ',')) ++i;
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != ',') ++j;
        if (j > i) fields.emplace_back(line, i, j - i);
        i = j;
    }
    return fields;
}

bool matches(const SplitLine& f)
{
    if (f.inum(0) != opt.read_file_isave) return false;
    return opt.read_file_fragment < 0 || f.inum(1) == opt.read_file_fragment;
}

void illegal_line(long ray_number)
{
    std::printf("Read: illegal data format at line %d in %s\n", static_cast<int>(ray_number),
                opt.read_filename.c_str());
    std::printf("line: %s\n", readback_state.c_line_copy.c_str());
}

// The message that the input file is damaged, with the reason.
void report_damage(const std::string& why)
{
    std::printf("<E> read: the listmode input file %s is damaged: %s\n", opt.read_filename.c_str(), why.c_str());
}

// A read error of the input: the message, true. False when the input only
// came to its end.
bool report_damaged(const ReadbackInput& in)
{
    if (in.damaged.empty()) return false;
    report_damage(in.damaged);
    return true;
}

// Why the run cannot track the ray of a line, or empty: an entry that is not
// a finite number, a nuclide the beam element would not start a ray with (Z
// outside 1 to 120, a mass outside 0 to 400 u or below Z), electrons outside
// 0 to Z (Z of them: a neutral atom, as the charge-state elements make them),
// a negative energy (checked when `energy_sign`), or an entry beyond
// +-korvel_max_ray_value, which no ray of a run keeps. The text names the
// file, the line and the value.
std::string ray_problem(const ReadbackInput& in, const SplitLine& f, bool energy_sign)
{
    static const char* const entry_name[13] = {"",     "x",         "a",      "y",     "b",
                                               "energy", "time",    "mass",   "Z",     "electrons",
                                               "weight", "range",   "time of flight"};
    // bounds of the entries besides mass, Z and electrons
    struct Bound {
        int entry;
        const char* unit;
    };
    static const Bound bounds[] = {{R_X, "cm"}, {R_A, "mrad"},  {R_Y, "cm"},        {R_B, "mrad"},
                                   {R_E, "MeV/u"}, {R_T, "us"}, {R_W, ""}, {R_RANGE, "mg/cm2"}, {R_TOF, "us"}};
    constexpr double limit = korvel_max_ray_value;
    char why[600];
    const char* name = opt.read_filename.c_str();
    const int head = std::snprintf(why, sizeof why, "<E> read: line %ld of %s: ", in.line_number, name);
    char* tail = why + (head > 0 && head < static_cast<int>(sizeof why) ? head : 0);
    const size_t room = sizeof why - static_cast<size_t>(tail - why);
    for (int k = 1; k <= 12; ++k) {
        if (!std::isfinite(f.num(k + 1))) {
            std::snprintf(tail, room, "the %s %.40s is not a finite number", entry_name[k], f.arg[k + 1]);
            return why;
        }
    }
    const double mass = f.num(R_MASS + 1), z = f.num(R_Z + 1), electrons = f.num(R_EL + 1), e = f.num(R_E + 1);
    if (!(z >= 1.0 && z < 121.0)) {
        std::snprintf(tail, room, "nuclear charge Z = %g outside 1 to 120", z);
        return why;
    }
    if (!(mass > 0.0)) {
        std::snprintf(tail, room, "mass %g u is not above 0", mass);
        return why;
    }
    if (mass < z) {
        std::snprintf(tail, room, "mass %g u below the nuclear charge Z = %g", mass, z);
        return why;
    }
    if (!(mass < korvel_max_reference_mass)) {
        std::snprintf(tail, room, "mass %g u outside 0 to %g", mass, korvel_max_reference_mass);
        return why;
    }
    if (electrons > z) {
        std::snprintf(tail, room, "%g electrons in an ion of Z = %g", electrons, z);
        return why;
    }
    if (electrons < 0.0) {
        std::snprintf(tail, room, "%g electrons, below 0", electrons);
        return why;
    }
    if (energy_sign && e < 0.0) {
        std::snprintf(tail, room, "energy %g MeV/u is negative", e);
        return why;
    }
    for (const Bound& b : bounds) {
        const double v = f.num(b.entry + 1);
        if (std::fabs(v) > limit) {
            std::snprintf(tail, room, "%s %g%s%s outside %g to %g", entry_name[b.entry], v, *b.unit ? " " : "",
                          b.unit, b.entry == R_E ? 0.0 : -limit, limit);
            return why;
        }
    }
    return std::string();
}

// A compressed input is decoded whole once before the run: damage anywhere
// in it (a bad block, a wrong check sum, a cut end) is found before a ray is
// restored. Empty, or the decoder's report.
std::string gzip_damage(const std::string& name)
{
    const char* kind = nullptr;
    const int fd = open_regular(name, &kind);
    gzFile gz = fd >= 0 ? gzdopen(fd, "rb") : nullptr;
    if (gz == nullptr) {  // the opening reports it
        if (fd >= 0) ::close(fd);
        return std::string();
    }
    std::vector<char> buf(1 << 16);
    int n;
    while ((n = gzread(gz, buf.data(), static_cast<unsigned>(buf.size()))) > 0) {
    }
    std::string why;
    int code = Z_OK;
    const char* text = gzerror(gz, &code);
    if (n < 0 || (code != Z_OK && code != Z_STREAM_END)) why = text != nullptr && *text ? text : "read error";
    gzclose(gz);
    return why;
}

ReadbackInput& input()
{
    if (!readback_state.input) readback_state.input = std::make_unique<ReadbackInput>();
    return *readback_state.input;
}

}  // namespace

int readback_prepare()
{
    ReadbackInput& in = input();
    const int format = opt.read_file_format;
    if (!in.open(opt.read_filename, format)) {
        if (in.not_regular != nullptr) {
            std::printf("<E> read: the listmode input file %s is %s, not a regular file: the input is read "
                        "again from its start after its last ray\n",
                        opt.read_filename.c_str(), in.not_regular);
            return -11;
        }
        if (format == 6)
            std::printf("\n******* cannot open gzipped ascii listmode output file *******\n");
        else
            std::printf("\n******* cannot open ascii listmode output file *******\n");
        std::printf("filename=");
        std::printf("%s\n", opt.read_filename.c_str());
        return -11;
    }

    if (format == 6) {
        const std::string why = gzip_damage(opt.read_filename);
        if (!why.empty()) {
            report_damage(why);
            return -11;
        }
    }

    std::string line;
    if (in.next_line(line)) {
        readback_state.c_line_copy = line;
        const std::vector<std::string> f = split_all(line);
        const long long k = opt.read_file_fragment < 0 ? 0 : opt.read_file_fragment;
        if (static_cast<long long>(f.size()) >= 2 * k + 2) {
            // the fragment table is built from this charge
            const double z = std::atof(f[2 * k + 1].c_str());
            if (!(z >= 1.0 && z < 121.0)) {
                std::printf("<E> read: line %ld of %s: nuclear charge Z = %s of pair %lld outside 1 to 120\n",
                            in.line_number, opt.read_filename.c_str(), f[2 * k + 1].c_str(), k);
                return -11;
            }
            run.d_ab = std::atof(f[2 * k].c_str());
            run.i_zb = std::atoi(f[2 * k + 1].c_str());
        }

        run.d_ebeam = -1000.0;
        while (in.next_line(line)) {
            readback_state.c_line_copy = line;
            SplitLine fields(line);
            if (fields.n < 14) {
                illegal_line(1);
                return -11;
            }
            if (matches(fields)) {
                run.d_ebeam = fields.num(6);
                // an energy below 0 is told as no matching ray below
                if (run.d_ebeam >= 0.0) {
                    const std::string problem = ray_problem(in, fields, false);
                    if (!problem.empty()) {
                        std::printf("%s\n", problem.c_str());
                        return -11;
                    }
                }
                break;
            }
        }
    } else {
        run.d_ebeam = -1000.0;
    }
    if (report_damaged(in)) return -11;

    if (!(run.d_ebeam >= 0.0)) {
        if (format == 6) {
            std::printf("line: %s\n", readback_state.c_line_copy.c_str());
            std::printf("%lf\n", run.d_ebeam);
        }
        std::printf("no data are in the listmode input file for isave=%d, fragment=%d\n", opt.read_file_isave,
                    opt.read_file_fragment);
        return -11;
    }
    return 0;
}

int readback_ray(Ray& t, long ray_number)
{
    ReadbackInput& in = input();
    if (!in.is_open()) {
        std::printf("<E> read: the listmode input file %s is not open\n", opt.read_filename.c_str());
        return -28;
    }
    std::string line;
    bool reopened = false;
    for (;;) {
        if (!in.next_line(line)) {
            if (report_damaged(in)) return -28;
            // A second end of input in one call: the whole file has no
            // matching line (any more).
            if (reopened) {
                std::printf("cannot read listmode input file %s\n", opt.read_filename.c_str());
                return -28;
            }
            in.close();
            std::printf("ASCII listmode input file is closed and reopened.\n");
            if (!in.open(opt.read_filename, opt.read_file_format)) return -28;
            std::string nuclide;
            if (!in.next_line(nuclide) || !in.next_line(line)) {
                if (report_damaged(in)) return -28;
                std::printf("cannot read listmode input file %s\n", opt.read_filename.c_str());
                return -28;
            }
            reopened = true;
        }
        readback_state.c_line_copy = line;
        SplitLine f(line);
        // the decoder may hand out garbage before it notices a damage: a line
        // it cannot be is checked against the whole compressed file first
        auto damaged_file = [] {
            if (opt.read_file_format != 6) return false;
            const std::string why = gzip_damage(opt.read_filename);
            if (!why.empty()) report_damage(why);
            return !why.empty();
        };
        if (f.n < 14) {
            if (damaged_file()) return -28;
            illegal_line(ray_number);
            return readback_end_fragment;
        }
        if (!matches(f)) continue;
        const std::string problem = ray_problem(in, f, true);
        if (!problem.empty()) {
            if (!damaged_file()) std::printf("%s\n", problem.c_str());
            return -28;
        }
        for (int k = 1; k <= 12; ++k) t[k] = f.num(k + 1);
        return readback_restored;
    }
}

void readback_close()
{
    if (readback_state.input) readback_state.input->close();
}
