// Deck lines and text conversions: reading and splitting deck lines,
// lower-casing, and the EBCDIC letters of the record-oriented list-mode file.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// ---------------------------------------------------------------- deck lines
constexpr int korvel_max_fields = 80;

// Reads the next meaningful line (comments and /* ... */ blocks skipped,
// control characters blanked) of at most n-1 characters into `line`.
// Returns `line`, or nullptr at the end of input.
char* get_line(char* line, int n, FILE* fp);

// Longest line kept by read_line; characters beyond it are dropped.
constexpr size_t korvel_max_line = 1 << 20;

// Reads one line of any length into `line`, without its line end: a line
// feed, a carriage return followed by a line feed, or a lone carriage
// return ends it. Returns false at the end of input.
bool read_line(std::string& line, FILE* fp);

// get_line for lines of any length: the next meaningful line, read with
// read_line, control characters blanked. Returns false at the end of input.
bool get_line(std::string& line, FILE* fp);

// Splits `line` in place into at most 80 fields (blanks, tabulators and
// commas separate; quotes group; two commas enclose an empty field).
// Returns the number of fields.
int getparam(char* line, char** arg);

// Lower-cased copy of at most 256 characters, in a buffer that the next
// call overwrites.
const char* tolowers(const char* s);

// ---------------------------------------------------------------- EBCDIC
unsigned char asc2ibm(char c);
void asc2ibm_string(const char* in, unsigned char* out, int n);
