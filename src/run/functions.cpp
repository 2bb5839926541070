/*
 * Provides one shared random-number stream and the deck-reading helpers. prn and rnorm both draw
 * from the global random_state: its iseed advances on every uniform draw, and its flag, r1, r2 and
 * fact hold the second normal value of each pair until the next normal draw uses it. rMB and rMB2
 * build thermal energies from those normal values. Deck lines pass through get_line, which skips
 * comments, and then through getparam, which cuts them into fields in place; tolowers, the EBCDIC
 * conversion and trunc_int are independent converters.
 */
#include "run/functions.h"

#include <climits>
#include <cmath>
#include <cstring>

RandomState random_state;

void random_initialize(int seed)
{
    // Only the seed changes, so a normal value that random_gauss is holding stays pending and is
    // the next one rnorm returns.
    random_state.iseed = seed;
}

double random_(int* state)
{
    // s <- s * 5^11 wrapped to 32 bits; a non-positive state is folded back
    // by adding 2^31 (also wrapped), which keeps s in 1 .. 2^31-1.
    uint32_t u = static_cast<uint32_t>(*state) * 48828125u;
    int32_t s = static_cast<int32_t>(u);
    if (s <= 0) s = static_cast<int32_t>(static_cast<uint32_t>(s) + 2147483648u);
    *state = s;
    // Dividing the kept state by 2^31 maps it into the unit interval, so the uniform value and the
    // next state are the same number.
    return s / 2147483648.0;
}

double random_gauss(int* state)
{
    // The pair is kept in the global random_state whichever state pointer is passed, so the held
    // value belongs to the stream that drew the pair.
    RandomState& g = random_state;
    if (g.flag == 0) {
        // r1 is drawn again until it is positive so that log(r1) stays finite.
        do {
            g.r1 = random_(state);
        } while (!(g.r1 > 0.0));
        g.r2 = random_(state);
        g.fact = std::sqrt(std::fabs(-2.0 * std::log(g.r1)));
        g.flag = 1;
        return g.fact * std::cos(6.283186 * g.r2);
    }
    // On every second call no numbers are drawn: the call returns the sine partner of the pair
    // drawn on the call before and clears the flag.
    g.flag = 0;
    return g.fact * std::sin(6.283186 * g.r2);
}

double prn()
{
    return random_(&random_state.iseed);
}

double rnorm()
{
    return random_gauss(&random_state.iseed);
}

double rMB(double t)
{
    double x1 = rnorm();
    double x2 = rnorm();
    double x3 = rnorm();
    // Three squared standard normal values have mean 3, so the mean energy is 1.5 t; for t = 2 it
    // is 3.
    return t / 2.0 * (x1 * x1 + x2 * x2 + x3 * x3);
}

double rMB2(double t)
{
    double x1 = rnorm();
    double x2 = rnorm();
    double x3 = rnorm();
    double x4 = rnorm();
    // With four degrees of freedom the mean energy is 2 t.
    return t / 2.0 * (x1 * x1 + x2 * x2 + x3 * x3 + x4 * x4);
}

char* get_line(char* line, int n, FILE* fp)
{
    int block = 0;
    for (;;) {
        // fgets keeps the line feed, and the loop below turns it into a blank. A line longer than
        // n-1 characters comes back in several pieces, and each piece goes through the comment
        // tests below.
        if (n < 2 || std::fgets(line, n, fp) == nullptr) return nullptr;
        for (char* p = line; *p != '\0'; ++p) {
            unsigned char c = static_cast<unsigned char>(*p);
            if (c >= 1 && c <= 31) *p = ' ';
        }
        // The markers count only in the first two columns. A line that opens a block is skipped
        // because block is already 1. A line that closes a block is skipped because it starts with
        // '*'.
        if (line[0] == '/' && line[1] == '*') block = 1;
        if (line[0] == '*' && line[1] == '/') block = 0;
        // Outside a block, every line that starts with '*' is a comment line.
        if (line[0] == '*') continue;
        if (block == 1) continue;
        return line;
    }
}

bool read_line(std::string& line, FILE* fp)
{
    line.clear();
    int c = std::getc(fp);
    if (c == EOF) return false;
    for (; c != EOF; c = std::getc(fp)) {
        if (c == '\n') break;
        if (c == '\r') {
            c = std::getc(fp);
            // A carriage return followed by any other character pushes that character back, so it
            // starts the next line.
            if (c != '\n' && c != EOF) std::ungetc(c, fp);
            break;
        }
        // Characters past the limit are still read, so the whole line is used up and the next call
        // starts on the following line.
        if (line.size() < korvel_max_line) line.push_back(static_cast<char>(c));
    }
    return true;
}

bool get_line(std::string& line, FILE* fp)
{
    int block = 0;
    for (;;) {
        // read_line has already removed the line end, so unlike the char version these lines carry
        // no trailing blank.
        if (!read_line(line, fp)) return false;
        for (char& ch : line) {
            unsigned char c = static_cast<unsigned char>(ch);
            if (c >= 1 && c <= 31) ch = ' ';
        }
        // When the line is shorter than two characters, compare checks the whole line, which then
        // never matches a marker.
        if (line.compare(0, 2, "/*") == 0) block = 1;
        if (line.compare(0, 2, "*/") == 0) block = 0;
        if (!line.empty() && line[0] == '*') continue;
        if (block == 1) continue;
        return true;
    }
}

int getparam(char* line, char** arg)
{
    int count = 0;
    int k = 1;  // 1: the previous field ended at a comma (or we are at the start)
    char* p = line;
    for (;;) {
        while (*p == ' ' || *p == '\t') ++p;
        if (*p == '\0' || *p == '\n') break;
        // Once 80 fields are stored the loop stops, and the final terminator cuts the rest of the
        // line off at that point.
        if (count >= korvel_max_fields) break;
        // A comma right after a field that a blank ended is only that field's separator. A comma
        // that follows another comma, or that starts the line, makes an empty field. For example
        // "a,,b" gives "a", "", "b", and ",a" gives "", "a".
        if (*p == ',') {
            if (k == 0) {
                k = 1;
                ++p;
                continue;
            }
            arg[count++] = p;
            *p++ = '\0';
            k = 0;
            continue;
        }
        k = 0;
        if (*p == '\'' || *p == '"') {
            char quote = *p++;
            arg[count++] = p;
            // an unclosed quote runs to the end of the line (terminator or line feed)
            while (*p != '\0' && *p != '\n' && *p != quote) ++p;
            // After the closing quote is cut off, k stays 0, so a comma that follows is read as
            // this field's separator.
            if (*p == quote) *p++ = '\0';
            continue;
        }
        arg[count++] = p;
        while (*p != '\0' && *p != '\n' && *p != ' ' && *p != '\t' && *p != ',') ++p;
        if (*p == '\0') break;
        if (*p == '\n') {
            *p = '\0';
            break;
        }
        // The comma that ends this field is overwritten with a terminator, so k = 1 means the
        // separator has already been used up.
        if (*p == ',') k = 1;
        *p++ = '\0';
    }
    *p = '\0';
    return count;
}

const char* tolowers(const char* s)
{
    static char buffer[257];
    int i = 0;
    // Input past 256 characters is dropped without notice; the result lives in the static buffer
    // until the next call.
    for (; i < 256 && s[i] != '\0'; ++i) {
        char c = s[i];
        buffer[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    buffer[i] = '\0';
    return buffer;
}

unsigned char asc2ibm(char c)
{
    // Lower-case letters are folded to upper case before the table is looked up, so both cases
    // give the same code.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '.') return 0x4B;
    if (c == '+') return 0x4E;
    if (c == '/') return 0x61;
    if (c >= 'A' && c <= 'I') return static_cast<unsigned char>(0xC1 + (c - 'A'));
    if (c >= 'J' && c <= 'R') return static_cast<unsigned char>(0xD1 + (c - 'J'));
    if (c >= 'S' && c <= 'Z') return static_cast<unsigned char>(0xE2 + (c - 'S'));
    if (c >= '0' && c <= '9') return static_cast<unsigned char>(0xF0 + (c - '0'));
    // Any character not listed, including a null character, gets the fill code 0x40.
    return 0x40;
}

void asc2ibm_string(const char* in, unsigned char* out, int n)
{
    int m = static_cast<int>(std::strlen(in));
    int i = 0;
    for (; i < m && i < n; ++i) out[i] = asc2ibm(in[i]);
    // Exactly n bytes are written and no terminator is added; input past n characters is dropped,
    // and shorter input is padded with the fill code.
    for (; i < n; ++i) out[i] = 0x40;
}

int trunc_int(double v)
{
    // NaN is tested first, because a comparison with NaN is false and the cast would then be
    // undefined.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT_MAX;
    if (v <= -2147483648.0) return INT_MIN;
    return static_cast<int>(v);
}
