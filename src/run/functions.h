// Shared helpers: the one random-number stream, deck lines, EBCDIC text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// ---------------------------------------------------------------- random numbers
// Multiplicative congruential generator, multiplier 5^11 on 31 bits, with
// Box-Muller normal deviates (the second value of each pair is kept).
struct RandomState {
    int iseed = 4895785;  // the run's stream
    int flag = 0;         // 1 while a second normal value is kept
    double r1 = 0.0;
    double r2 = 0.0;
    double fact = 0.0;
};
extern RandomState random_state;

constexpr int korvel_default_seed = 4895785;

void random_initialize(int seed);
double random_(int* state);      // next uniform deviate in (0, 1)
double random_gauss(int* state); // next standard normal deviate
double prn();                    // uniform deviate of the run's stream
double rnorm();                  // normal deviate of the run's stream
double rMB(double t);            // thermal energy, three degrees of freedom
double rMB2(double t);           // thermal energy, four degrees of freedom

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

// ---------------------------------------------------------------- numbers
// Truncation of a double to int as the walk and the set-up passes use it:
// toward zero, saturated at the int range, NaN gives 0.
int trunc_int(double v);
