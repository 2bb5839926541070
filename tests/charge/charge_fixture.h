// Helpers of the charge-state tests: a guard restoring the run-wide state
// and a look at the next random numbers without using them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "charge/exchange.h"
#include "core/random.h"
#include "core/state.h"
#include "support/testutil.h"

namespace ct {

struct StateGuard {
    std::string data = run.KORVEL_DATA;
    int check = opt.b_check;
    RandomState random = random_state;
    StateGuard() { charge_state = ChargeState(); }
    ~StateGuard()
    {
        charge_state = ChargeState();
        run.KORVEL_DATA = data;
        opt.b_check = check;
        random_state = random;
    }
};

// The next uniform deviate of the run's stream, leaving the stream as it was.
inline double peek_prn()
{
    const RandomState saved = random_state;
    const double r = prn();
    random_state = saved;
    return r;
}

// The electron count 0 .. 27 that the next uniform deviate picks from the
// distribution f (the first count whose cumulative sum reaches it; -1 when
// none does), leaving the stream as it was.
inline int peek_electrons(const double* f)
{
    const double r = peek_prn();
    double sum = 0.0;
    for (int i = 0; i < 28; ++i) {
        sum += f[i];
        if (sum >= r) return i;
    }
    return -1;
}

inline double peek_rnorm()
{
    const RandomState saved = random_state;
    const double r = rnorm();
    random_state = saved;
    return r;
}

// True when the stream now stands where it stood in `before` after `uniform`
// prn draws followed by `normal` rnorm draws.
inline bool stream_advanced_by(const RandomState& before, int uniform, int normal)
{
    const RandomState now = random_state;
    random_state = before;
    for (int k = 0; k < uniform; ++k) prn();
    for (int k = 0; k < normal; ++k) rnorm();
    const RandomState expected = random_state;
    random_state = now;
    return now.iseed == expected.iseed && now.flag == expected.flag && now.r1 == expected.r1 &&
           now.r2 == expected.r2 && now.fact == expected.fact;
}

}  // namespace ct

namespace ct {

// Sets the run's stream to the first seed from 1 on whose next uniform
// deviate lies in [lo, hi).
inline void seed_for_uniform(double lo, double hi)
{
    for (int seed = 1; seed < 1000000; ++seed) {
        random_state = RandomState();
        random_state.iseed = seed;
        const double r = peek_prn();
        if (r >= lo && r < hi) return;
    }
    ADD_FAILURE() << "no seed for [" << lo << ", " << hi << ")";
}

}  // namespace ct
