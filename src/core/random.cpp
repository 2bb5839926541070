#include "core/random.h"

#include <cmath>
#include <cstdint>

RandomState random_state;

void random_initialize(int seed)
{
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
    return s / 2147483648.0;
}

double random_gauss(int* state)
{
    RandomState& g = random_state;
    if (g.flag == 0) {
        do {
            g.r1 = random_(state);
        } while (!(g.r1 > 0.0));
        g.r2 = random_(state);
        g.fact = std::sqrt(std::fabs(-2.0 * std::log(g.r1)));
        g.flag = 1;
        // sincos gives the same bits as sin and cos apart, in one call
        double c = 0.0;
        sincos(6.283186 * g.r2, &g.sin_part, &c);
        return g.fact * c;
    }
    g.flag = 0;
    return g.fact * g.sin_part;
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
    return t / 2.0 * (x1 * x1 + x2 * x2 + x3 * x3);
}

double rMB2(double t)
{
    double x1 = rnorm();
    double x2 = rnorm();
    double x3 = rnorm();
    double x4 = rnorm();
    return t / 2.0 * (x1 * x1 + x2 * x2 + x3 * x3 + x4 * x4);
}
