// Reader of transfer-matrix files: layout detection and the GIOS, TRANSPORT,
// GICO and BELTO layouts.
#include "optics/sirema.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "optics/gios.h"
#include "core/input.h"
#include "core/state.h"
#include "core/text.h"

namespace {

// A number of the file that is nan, an infinity or overflows a double, or an
// index (or the GIOS version number) not written as a whole number: `what`
// names the field ("" for a number), `fault` says what is wrong with it.
struct BadNumber {
    int line;
    std::string text;
    const char* what = "";
    const char* fault = "is not a finite number";
};

// The text of the number that starts at `start` (up to the next blank).
std::string number_text(const char* start, const char* end)
{
    return std::string(start, static_cast<size_t>(end - start));
}

// The whole file in memory with a read position. Lines are whole physical
// lines, so a long line never shifts what follows it; numbers are scanned as
// the C library scans them across line ends.
class MatrixText {
public:
    bool load(const std::string& path)
    {
        plain_ = input_is_plain(path);
        FILE* f = input_fopen(path, "r");
        if (f == nullptr) return false;
        text_.clear();
        char chunk[4096];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) text_.append(chunk, got);
        std::fclose(f);
        pos_ = 0;
        return true;
    }

    // True when the text came from a regular file, which can be read again;
    // a FIFO's writer sends it once.
    bool plain() const { return plain_; }
    // Back to the start of the text.
    void rewind() { pos_ = 0; }

    // The next physical line as it stands, whole however long it is, with
    // its control characters (the line end included) turned to blanks.
    // Matrix files are data from start to end: a line beginning with '*' (a
    // marker line of the code that wrote the file) is a line like any other.
    // False at the end of the text.
    bool next_line(std::string& line)
    {
        if (pos_ >= text_.size()) return false;
        size_t eol = text_.find('\n', pos_);
        size_t stop = eol == std::string::npos ? text_.size() : eol + 1;
        line.assign(text_, pos_, stop - pos_);
        pos_ = stop;
        for (char& c : line) {
            unsigned char u = static_cast<unsigned char>(c);
            if (u >= 1 && u <= 31) c = ' ';
        }
        return true;
    }

    bool skip_line()
    {
        std::string dummy;
        return next_line(dummy);
    }

    bool scan_double(double& v)
    {
        skip_space();
        if (pos_ >= text_.size()) return false;
        const char* start = text_.c_str() + pos_;
        char* end = nullptr;
        v = std::strtod(start, &end);
        if (end == start) return false;
        if (!std::isfinite(v))
            throw BadNumber{line_of(pos_), number_text(start, end)};
        pos_ += static_cast<size_t>(end - start);
        return true;
    }

    // Number (1-based) of the line holding text position p.
    int line_of(size_t p) const
    {
        return 1 + static_cast<int>(std::count(text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(p), '\n'));
    }
    // Number of the line that next_line gave last.
    int last_line() const { return line_of(pos_ > 0 ? pos_ - 1 : 0); }

    // An integer field (`what` names it in the message). A token that starts
    // like an integer but goes on with other characters ("134.0", "133x",
    // "1e2") is refused whole: read as its leading digits it would leave the
    // rest as the next field and shift every field after it.
    bool scan_int(int& v, const char* what)
    {
        skip_space();
        if (pos_ >= text_.size()) return false;
        const char* start = text_.c_str() + pos_;
        char* end = nullptr;
        long l = std::strtol(start, &end, 10);
        if (end == start) return false;
        if (*end != '\0' && !is_space(*end)) {
            const char* token_end = end;
            while (*token_end != '\0' && !is_space(*token_end)) ++token_end;
            throw BadNumber{line_of(pos_), number_text(start, token_end), what, "is not a whole number"};
        }
        pos_ += static_cast<size_t>(end - start);
        v = l > INT_MAX ? INT_MAX : (l < INT_MIN ? INT_MIN : static_cast<int>(l));
        return true;
    }

    bool scan_word(std::string& w)
    {
        skip_space();
        size_t start = pos_;
        while (pos_ < text_.size() && !is_space(text_[pos_])) ++pos_;
        w.assign(text_, start, pos_ - start);
        return pos_ > start;
    }

private:
    static bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
    void skip_space()
    {
        while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
    }

    std::string text_;
    size_t pos_ = 0;
    bool plain_ = true;
};

// A number scanned from `line` at `offset` (leading blanks skipped); false
// when the line is shorter or no number stands there. `in` gave the line.
bool scan_at(const std::string& line, size_t offset, double& v, const MatrixText& in)
{
    if (line.size() <= offset) return false;
    const char* start = line.c_str() + offset;
    char* end = nullptr;
    v = std::strtod(start, &end);
    if (end != start && !std::isfinite(v)) throw BadNumber{in.last_line(), number_text(start, end)};
    return end != start;
}

bool contains(const std::string& s, const char* what) { return s.find(what) != std::string::npos; }

std::string lower(const std::string& s)
{
    std::string out = s;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Splits line[offset..] into fields as the deck lines are split; the values
// of fields 1..count by text-to-number conversion, 0 where a field is missing.
void split_values(const std::string& line, size_t offset, int count, std::vector<double>& values,
                  const MatrixText& in)
{
    values.assign(static_cast<size_t>(count) + 1, 0.0);
    if (line.size() <= offset) return;
    std::vector<char> buf(line.begin() + static_cast<std::ptrdiff_t>(offset), line.end());
    buf.push_back('\0');
    char* arg[korvel_max_fields];
    int n = getparam(buf.data(), arg);
    for (int j = 1; j <= count && j <= n; ++j) {
        values[j] = std::atof(arg[j - 1]);
        if (!std::isfinite(values[j])) throw BadNumber{in.last_line(), arg[j - 1]};
    }
}

// True when the length and every coefficient of the record are finite (a
// conversion of finite values of the file may still overflow).
bool all_finite(const s_matrix& m)
{
    if (!std::isfinite(m.d_length)) return false;
    for (int term = 1; term <= m.matrix_size; ++term)
        for (int row = 1; row <= 6; ++row)
            if (!std::isfinite(m.get(row, term))) return false;
    return true;
}

enum ReadStatus { READ_OK = 0, READ_FAILED = 1, READ_LONGER_ROWS = 2 };

// Order whose GIOS rows hold `per_row` numbers; 0 when none does.
int gios_order_of_row(long per_row)
{
    for (int o = 5; o >= 1; --o)
        if (matrix_row_length(o) == per_row) return o;
    return 0;
}

// GIOS rows are numbers across line ends with nothing that marks where a row
// ends, so a file written for a higher order than the element's would hand
// the element the wrong numbers for rows 2 and 3. After the three rows the
// numbers that still follow are counted; `file_row_length` receives the row
// length the file was written with when there are any.
ReadStatus read_gios(MatrixText& in, s_matrix& m, GiosRows& g, int row_length, double& length_m,
                     long& file_row_length)
{
    std::string c_block;
    double d_unnown = 0.0;
    int i_version = 0;
    if (!in.scan_word(c_block)) return READ_FAILED;
    if (!in.scan_double(m.d_length)) return READ_FAILED;
    if (!in.scan_double(d_unnown)) return READ_FAILED;
    if (!in.scan_int(i_version, "the version number ")) return READ_FAILED;
    for (int r = 1; r <= 3; ++r)
        for (int n = 1; n <= row_length; ++n)
            if (!in.scan_double(g[r][n])) return READ_FAILED;
    long more = 0;
    double extra;
    while (in.scan_double(extra)) ++more;
    if (more > 0) {
        file_row_length = (3L * row_length + more) / 3;
        return READ_LONGER_ROWS;
    }
    length_m = m.d_length;
    sigisi(g, m, length_m);
    m.d_length = length_m * 100.0;
    m.icode = 1;
    siconv(m, row_length);
    return READ_OK;
}

ReadStatus read_length_line(const std::string& line, s_matrix& m, const MatrixText& in)
{
    double len = 0.0;
    if (scan_at(line, 20, len, in)) m.d_length = len;
    m.d_length = m.d_length * 100.0;
    m.icode = 2;
    return READ_OK;
}

ReadStatus read_transport(MatrixText& in, s_matrix& m)
{
    std::string line;
    for (int i = 1; i <= 6; ++i) {
        for (int j = 1; j <= 6; ++j) {
            double v;
            if (!in.scan_double(v)) return READ_FAILED;
            m.set(ar(i), ar(j), v);
        }
        in.skip_line();
    }
    if (!in.next_line(line)) return READ_FAILED;
    if (contains(line, "LENGTH")) return read_length_line(line, m, in);

    for (int row = 1; row <= 5; ++row) {
        for (int i = 1; i <= 6; ++i) {
            for (int j = 1; j <= i; ++j) {
                int unused, code;
                double v;
                if (!in.scan_int(unused, "the row index ") || !in.scan_int(code, "the term index ") ||
                    !in.scan_double(v))
                    return READ_FAILED;
                m.set(ar(row), ar(code), v);
            }
        }
        in.skip_line();
    }
    if (!in.next_line(line)) return READ_FAILED;
    if (contains(line, "length")) return read_length_line(line, m, in);

    for (int o = 1; o <= 4; ++o) {
        for (int k = 1; k <= 6; ++k) {
            for (int mm = 1; mm <= k; ++mm) {
                for (int tr = 0; tr < mm; ++tr) {
                    int unused, code;
                    double v;
                    if (!in.scan_int(unused, "the row index ") || !in.scan_int(code, "the term index ") ||
                    !in.scan_double(v))
                    return READ_FAILED;
                    m.set(o, ar(code), v);
                }
                in.skip_line();
            }
        }
        if (o < 4 && !in.skip_line()) return READ_FAILED;
    }
    if (!in.next_line(line)) return READ_FAILED;
    return read_length_line(line, m, in);
}

ReadStatus read_gico(MatrixText& in, s_matrix& m, const std::string& first, int row_length)
{
    std::string line = first;
    while (!contains(line, "element length =")) {
        if (!in.next_line(line)) return READ_FAILED;
        line = lower(line);
    }
    double len;
    if (!scan_at(line, 17, len, in)) return READ_FAILED;
    m.d_length = len;
    while (!contains(line, "x             a             y             b             l")) {
        if (!in.next_line(line)) return READ_FAILED;
        line = lower(line);
    }
    for (int k = 0; k < 3; ++k)
        if (!in.skip_line()) return READ_FAILED;
    std::vector<double> values;
    for (int k = 1; k <= row_length; ++k) {
        if (!in.next_line(line)) return READ_FAILED;
        split_values(line, 10, 5, values, in);
        const int term = gicoar(k);
        for (int j = 1; j <= 5; ++j) m.set(ar(j), term, values[j]);
    }
    m.d_length = m.d_length * 100.0;
    m.icode = 3;
    siconv(m, row_length);
    return READ_OK;
}

ReadStatus read_belto(MatrixText& in, s_matrix& m, const std::string& first, int row_length)
{
    double len;
    if (!scan_at(first, 40, len, in)) return READ_FAILED;
    m.d_length = len / 10.0;
    m.icode = 4;
    if (!in.skip_line()) return READ_FAILED;
    std::string line;
    std::vector<double> values;
    for (int k = 1; k <= 6; ++k) {
        if (!in.next_line(line)) return READ_FAILED;
        split_values(line, 0, 6, values, in);
        for (int j = 1; j <= 6; ++j) {
            double v = values[j];
            if (k % 2 == 1 && j % 2 == 0) v = v / 1000.0;
            if (k % 2 == 0 && j % 2 == 1) v = v * 1000.0;
            m.set(gicoar(k), ar(j), v);
        }
    }
    siconv(m, row_length);
    return READ_OK;
}

}  // namespace

int sirema(std::unique_ptr<s_matrix>& slot, const std::string& c_mem, double& d_l,
           const std::string& c_mafile, int i_order)
{
    if (opt.b_check) {
        std::printf("sirema--------\n");
        std::printf("   sirema: sirema wirt abgearbeitet\n");
        std::printf("   sirema: matrix wird gelesen und gespeichert  c_mem    = %s\n", c_mem.c_str());
    }

    const int row_length = matrix_row_length(i_order);
    if (row_length == 0) {
        std::printf("illeagal matrix order %d for %s\n", i_order, c_mem.c_str());
        return -6;
    }

    GiosRows d_gmatrix;
    try {
        for (auto& r : d_gmatrix) r.assign(static_cast<size_t>(row_length) + 1, 0.0);
        slot = std::make_unique<s_matrix>();
    } catch (const std::bad_alloc&) {
        std::printf("error*ulvfre #2*allocation error p_matrix\n");
        return -2;
    }
    s_matrix& m = *slot;
    m.order = i_order;
    m.matrix_size = row_length;

    std::string c_dsn = c_mafile + c_mem;
    std::printf("  File:%s\n", c_dsn.c_str());
    if (c_dsn.size() > sirema_max_path) {
        std::printf(" error while allocating %s\n", c_dsn.c_str());
        std::printf(" the matrix file name is longer than %d characters\n", static_cast<int>(sirema_max_path));
        return -4;
    }

    MatrixText in;
    if (!in.load(c_dsn)) {
        c_dsn += ".";
        if (!in.load(c_dsn)) {
            std::printf(" error while allocating %s\n", c_dsn.c_str());
            return -4;
        }
    }

    std::string first;
    if (!in.next_line(first)) {
        std::printf(" error on reading gma file: %s\n", c_dsn.c_str());
        return -5;
    }
    std::string c_test = lower(first.substr(0, 100));

    enum { GIOS, TRANSPORT, GICO, BELTO } layout = GIOS;
    if (contains(c_test, "transform")) layout = TRANSPORT;
    if (contains(c_test, "gico")) layout = GICO;
    if (contains(first, "ABBILDUNGSMATRIX")) layout = BELTO;

    ReadStatus status = READ_FAILED;
    try {
        switch (layout) {
        case GIOS: {
            if (opt.b_check) std::printf("   sirema: gios_format        \n");
            // a regular file is read again; a FIFO's text, sent once, is
            // read from its start
            MatrixText again;
            if (!in.plain()) {
                again = in;
                again.rewind();
            } else if (!again.load(c_dsn)) {
                std::printf("error while allocating %s\n", c_dsn.c_str());
                return -6;
            }
            double length_m = 0.0;
            long file_row_length = 0;
            status = read_gios(again, m, d_gmatrix, row_length, length_m, file_row_length);
            if (status == READ_LONGER_ROWS) {
                const int file_order = gios_order_of_row(file_row_length);
                if (file_order > 0)
                    std::printf("<E> matrix file %s holds GIOS rows of order %d (%ld numbers per row);"
                                " the element asks for order %d (%d numbers per row)\n",
                                c_dsn.c_str(), file_order, file_row_length, i_order, row_length);
                else
                    std::printf("<E> matrix file %s holds more numbers than three GIOS rows of order"
                                " %d (%d numbers per row)\n",
                                c_dsn.c_str(), i_order, row_length);
                return -7;
            }
            break;
        }
        case TRANSPORT:
            if (opt.b_check) std::printf("   sirema: transport_format\n");
            status = read_transport(in, m);
            break;
        case GICO:
            if (opt.b_check) std::printf("   sirema: gico_format\n");
            status = read_gico(in, m, first, row_length);
            break;
        case BELTO:
            if (opt.b_check) std::printf("   sirema: BELTO_format\n");
            status = read_belto(in, m, first, row_length);
            break;
        }
    } catch (const BadNumber& bad) {
        std::printf(" error on reading %s: line %d: %s'%s' %s\n", c_dsn.c_str(), bad.line, bad.what,
                    bad.text.c_str(), bad.fault);
        return 1;
    }
    if (status == READ_OK && !all_finite(m)) {
        std::printf(" error on reading %s: the length or a coefficient is not a finite number\n", c_dsn.c_str());
        return 1;
    }

    if (status != READ_OK) {
        std::printf("  If there was an error reading the files,\n");
        std::printf("  it must be close to the following line. \n");
        std::printf("%s\n", c_test.c_str());
        return 1;
    }
    d_l = m.d_length;
    return 0;
}
