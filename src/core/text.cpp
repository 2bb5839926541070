#include "core/text.h"

#include <cstring>

char* get_line(char* line, int n, FILE* fp)
{
    int block = 0;
    for (;;) {
        // With n below 2 there is no room for a character and its terminator, so this is treated
        // as the end of input.
        if (n < 2 || std::fgets(line, n, fp) == nullptr) return nullptr;
        for (char* p = line; *p != '\0'; ++p) {
            unsigned char c = static_cast<unsigned char>(*p);
            if (c >= 1 && c <= 31) *p = ' ';
        }
        if (line[0] == '/' && line[1] == '*') block = 1;
        if (line[0] == '*' && line[1] == '/') block = 0;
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
        // A carriage return ends the line. A following line feed is consumed, and any other
        // character is pushed back so the next call starts with it.
        if (c == '\r') {
            c = std::getc(fp);
            if (c != '\n' && c != EOF) std::ungetc(c, fp);
            break;
        }
        // Characters past the limit are still read but not kept, so the next call starts on the
        // next line.
        if (line.size() < korvel_max_line) line.push_back(static_cast<char>(c));
    }
    return true;
}

bool get_line(std::string& line, FILE* fp)
{
    int block = 0;
    for (;;) {
        if (!read_line(line, fp)) return false;
        for (char& ch : line) {
            unsigned char c = static_cast<unsigned char>(ch);
            if (c >= 1 && c <= 31) ch = ' ';
        }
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
    // A comma with k set (at the start, or right after another comma) makes an empty field. A
    // comma right after a field only closes that field. So "a,,b" gives "a", "" and "b", and "a
    // ,b" gives two fields.
    int k = 1;  // 1: the previous field ended at a comma (or we are at the start)
    char* p = line;
    for (;;) {
        while (*p == ' ' || *p == '\t') ++p;
        if (*p == '\0' || *p == '\n') break;
        if (count >= korvel_max_fields) break;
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
            // The field starts after the opening quote, and the closing quote becomes its
            // terminator. k stays 0, so a comma right after the quote only separates.
            char quote = *p++;
            arg[count++] = p;
            // an unclosed quote runs to the end of the line (terminator or line feed)
            while (*p != '\0' && *p != '\n' && *p != quote) ++p;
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
        if (*p == ',') k = 1;
        *p++ = '\0';
    }
    *p = '\0';
    return count;
}

const char* tolowers(const char* s)
{
    // The result stays valid only until the next call. Input past 256 characters is cut.
    static char buffer[257];
    int i = 0;
    for (; i < 256 && s[i] != '\0'; ++i) {
        char c = s[i];
        buffer[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    buffer[i] = '\0';
    return buffer;
}

unsigned char asc2ibm(char c)
{
    // Lower case is folded to upper, so both cases give the same byte. The letters map in three
    // runs with separate bases.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '.') return 0x4B;
    if (c == '+') return 0x4E;
    if (c == '/') return 0x61;
    if (c >= 'A' && c <= 'I') return static_cast<unsigned char>(0xC1 + (c - 'A'));
    if (c >= 'J' && c <= 'R') return static_cast<unsigned char>(0xD1 + (c - 'J'));
    if (c >= 'S' && c <= 'Z') return static_cast<unsigned char>(0xE2 + (c - 'S'));
    if (c >= '0' && c <= '9') return static_cast<unsigned char>(0xF0 + (c - '0'));
    return 0x40;
}

// Exactly n bytes are written, with no terminator. Longer input is cut, and shorter input is
// padded with the byte asc2ibm returns for characters it does not map.
void asc2ibm_string(const char* in, unsigned char* out, int n)
{
    int m = static_cast<int>(std::strlen(in));
    int i = 0;
    for (; i < m && i < n; ++i) out[i] = asc2ibm(in[i]);
    for (; i < n; ++i) out[i] = 0x40;
}
