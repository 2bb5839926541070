#include "run/readback.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/ray.h"
#include "core/state.h"
#include "core/text.h"

// A text list-mode file opened for reading: plain (format 5) or through the
// gzip decoder (format 6). Lines are read whole, whatever their length.
struct ReadbackInput {
    FILE* plain = nullptr;
    gzFile gz = nullptr;

    ~ReadbackInput() { close(); }

    bool open(const std::string& name, int format)
    {
        close();
        if (format == 6) {
            gz = gzopen(name.c_str(), "rb");
            if (gz == nullptr) return false;
            // A file that is not gzip data cannot be decompressed.
            if (gzdirect(gz)) {
                close();
                return false;
            }
            return true;
        }
        plain = std::fopen(name.c_str(), "r");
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

    // One physical line including its line end; false at the end of input.
    bool raw_line(std::string& out)
    {
        out.clear();
        char piece[1024];
        for (;;) {
            char* r = nullptr;
            if (plain != nullptr)
                r = std::fgets(piece, sizeof piece, plain);
            else if (gz != nullptr)
                r = gzgets(gz, piece, sizeof piece);
            if (r == nullptr) return !out.empty();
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
        if (format == 6)
            std::printf("\n******* cannot open gzipped ascii listmode output file *******\n");
        else
            std::printf("\n******* cannot open ascii listmode output file *******\n");
        std::printf("filename=");
        std::printf("%s\n", opt.read_filename.c_str());
        return -11;
    }

    std::string line;
    if (in.next_line(line)) {
        readback_state.c_line_copy = line;
        const std::vector<std::string> f = split_all(line);
        const long long k = opt.read_file_fragment;
        if (k < 0) {
            if (f.size() >= 2) {
                run.d_ab = std::atof(f[0].c_str());
                run.i_zb = std::atoi(f[1].c_str());
            }
        } else if (static_cast<long long>(f.size()) >= 2 * k + 2) {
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
                break;
            }
        }
    } else {
        run.d_ebeam = -1000.0;
    }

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
                std::printf("cannot read listmode input file %s\n", opt.read_filename.c_str());
                return -28;
            }
            reopened = true;
        }
        readback_state.c_line_copy = line;
        SplitLine f(line);
        if (f.n < 14) {
            illegal_line(ray_number);
            return readback_end_fragment;
        }
        if (!matches(f)) continue;
        for (int k = 1; k <= 12; ++k) t[k] = f.num(k + 1);
        return readback_restored;
    }
}

void readback_close()
{
    if (readback_state.input) readback_state.input->close();
}
