#include "run/userfunc.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "core/abort.h"
#include "core/elements.h"
#include "core/input.h"
#include "core/numbers.h"
#include "core/state.h"
#include "run/walk.h"

UserFunctions user_functions;

namespace {

// The user function being called; nullptr between calls.
const s_ext_function* running = nullptr;

// A handler of exit(): exit() during a user function is the function's
// end of the program, not the run's. The handler is set at the first call,
// once the objects of the run's closing path exist, so that it runs before
// their destructors do.
void user_function_exited(int status, void*)
{
    const s_ext_function* f = running;
    if (f == nullptr) return;  // the program's own exit
    running = nullptr;
    for (FILE* out : {run.listing, stdout})
        if (out != nullptr)
            std::fprintf(out, "\n<E> the user function %s of the library %s ended the program (exit status %d)\n",
                         f->name.c_str(), f->library.c_str(), status);
    korvel_abort_at_exit(korvel_user_exit);
}

}  // namespace

UserFunctions::UserFunctions()
{
    reset();
}

void UserFunctions::reset()
{
    p_ext_function.assign(korvel_user_table, s_ext_function());
    i_ext_function = 0;
}

int load_user_function(const std::string& library, const std::string& symbol)
{
    const int k = user_functions.i_ext_function;
    // A path (a name with '/') that is not a regular file is refused before
    // the loader reads it: a FIFO would hold the run up until its writer came.
    struct stat st {};
    if (library.find('/') != std::string::npos && ::stat(library.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        std::printf("error: the external library %s was not found\n", library.c_str());
        std::printf("%s is %s, not a regular file\n", library.c_str(), input_kind(st));
        korvel_abort(-71);
    }
    void* handle = dlopen(library.c_str(), RTLD_LAZY);
    if (handle == nullptr) {
        const char* why = dlerror();
        std::printf("error: the external library %s was not found\n", library.c_str());
        std::printf("%s\n", why != nullptr ? why : "");
        korvel_abort(-71);
    }
    dlerror();  // clear a stale error before the lookup
    void* address = dlsym(handle, symbol.c_str());
    const char* why = dlerror();
    if (why != nullptr || address == nullptr) {
        std::printf("error: the subroutine %s was not found in the library %s\n", symbol.c_str(),
                    library.c_str());
        // A null address would be called by the walk: refused like a missing symbol.
        std::printf("%s\n", why != nullptr ? why : "the symbol has a null address");
        korvel_abort(-71);
    }
    s_ext_function& f = user_functions.p_ext_function[k];
    f = s_ext_function();
    f.handle = handle;
    f.symbol = reinterpret_cast<korvel_user_entry>(address);
    f.library = library;
    f.name = symbol;
    f.opt_par.fill(korvel_user_param_absent);
    f.opt_lst.fill('\0');
    return k;
}

int call_user_function(WalkState& w, const ElementRecord& rec)
{
    const int k = trunc_int(rec[1]);
    const std::vector<s_ext_function>& table = user_functions.p_ext_function;
    if (k < 0 || k >= static_cast<int>(table.size()) || table[k].symbol == nullptr) {
        std::printf("<E> simain: user function %d is not loaded\n", k);
        return -(20 + E_USER);
    }
    s_ext_function& f = user_functions.p_ext_function[k];
    static const bool watched = on_exit(user_function_exited, nullptr) == 0;
    (void)watched;
    for (int j = 0; j < 14; ++j) w.d_teilchen_in[j] = w.d_teilchen[j + 1];
    running = &f;
    int result = f.symbol(w.d_teilchen_in.data(), w.d_teilchen_out.data(), f.opt_par.data(), f.opt_lst.data());
    running = nullptr;
    if (result < 0) {
        w.b_exist = 0;
        return 0;
    }
    for (int j = 0; j < 14; ++j) w.d_teilchen[j + 1] = w.d_teilchen_out[j];
    return 0;
}
