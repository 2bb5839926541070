// A user function for the `call` keyword: moves the ray in x by the first
// parameter (cm) and loses it when |x| is then larger than the second.
// Build: c++ -shared -fPIC -o libkick.so userfunc.cpp
#include <cmath>

extern "C" int kick(double* in, double* out, double* par, char* text)
{
    (void)text;  // the element's second line, up to 119 characters
    for (int i = 0; i < 14; ++i) out[i] = in[i];  // out must be filled whole
    const double absent = -10000.0;               // a parameter the deck did not give
    if (par[0] != absent) out[0] += par[0];       // out[0] is x, out[1] a, ... out[13] brho
    if (par[1] != absent && std::fabs(out[0]) > par[1]) return -1;  // negative: ray lost
    return 0;
}
