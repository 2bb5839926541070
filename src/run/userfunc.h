// User functions: entry points loaded from shared libraries by the deck's
// `call` keyword and called by the ray walk as elements of the beam line.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/elements.h"

struct WalkState;

constexpr int korvel_max_user_functions = 499;  // loaded functions, indices 0 .. 498
constexpr int korvel_user_table = 500;          // records in p_ext_function
constexpr int korvel_user_params = 15;          // numeric parameters per function
constexpr int korvel_user_text = 120;           // text parameter: 119 characters and the end
constexpr double korvel_user_param_absent = -10000.0;

// The code of a run whose user function ended the program (called exit(),
// as a Fortran STOP does): status 183 whatever status the function gave.
constexpr int korvel_user_exit = -73;

// Entry point of a user function: the 14 ray entries (x .. rigidity) in, 14
// entries out, the 15 numeric parameters and the text parameter. A negative
// result loses the ray.
using korvel_user_entry = int (*)(double* d_teilchen_in, double* d_teilchen_out, double* opt_par,
                                  char* opt_lst);

// One loaded user function.
struct s_ext_function {
    void* handle = nullptr;               // the dynamic loader's handle
    korvel_user_entry symbol = nullptr;   // entry point
    std::string library;                  // library name as the deck gives it
    std::string name;                     // symbol name as the deck gives it
    std::array<double, korvel_user_params> opt_par{};
    std::array<char, korvel_user_text> opt_lst{};  // NUL-terminated
};

// Run-wide table of the user functions, filled by the deck reader.
struct UserFunctions {
    std::vector<s_ext_function> p_ext_function;  // records 0 .. 499
    int i_ext_function = 0;                      // loaded so far (next index)

    UserFunctions();
    // Empties the table (libraries stay loaded).
    void reset();
};
extern UserFunctions user_functions;

// Loads `symbol` of `library` with the dynamic loader into record
// user_functions.i_ext_function (handle, entry point, names; parameters
// -10000.0, empty text). Prints the loader's messages and stops the process
// with -71 when the library or the symbol is not found or the symbol's
// address is null. Returns the record's index (the counter is not advanced).
int load_user_function(const std::string& library, const std::string& symbol);

// Inline walk action of a user-function element (type 28) with record `rec`:
// slot 1 names the function; the ray's entries 1 .. 14 are handed to it in
// w.d_teilchen_in and, for a result of 0 or more, taken back from
// w.d_teilchen_out; a negative result clears w.b_exist and leaves the ray as
// it was. Returns 0, or -48 (with a message) when slot 1 names no loaded
// function.
//
// A function that ends the program with exit() (a Fortran STOP) does not
// end it with its own status: a handler of exit(), set at the first call,
// prints "<E> the user function f of the library ./lib.so ended the program
// (exit status 0)", closes the run's files as any stop does (run.on_abort)
// and ends the process with korvel_user_exit.
int call_user_function(WalkState& w, const ElementRecord& rec);
