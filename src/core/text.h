// Deck lines and text conversions: reading and splitting deck lines,
// lower-casing, and the EBCDIC letters of the record-oriented list-mode file.
#pragma once

#include <cstdio>

// ---------------------------------------------------------------- deck lines
constexpr int korvel_max_fields = 80;

// Reads the next meaningful line (comments and /* ... */ blocks skipped,
// control characters blanked) of at most n-1 characters into `line`.
// Returns `line`, or nullptr at the end of input.
char* get_line(char* line, int n, FILE* fp);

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
