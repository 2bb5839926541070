// Draw counting for the handler tests: replays a sequence of uniform (U) and
// normal (N) draws, or a call that makes the expected draws, from a saved
// stream state and tells whether it leads to the state a handler left.
#pragma once

#include <functional>
#include <string>

#include "core/random.h"

namespace draws {

inline bool same(const RandomState& a, const RandomState& b)
{
    return a.iseed == b.iseed && a.flag == b.flag && a.r1 == b.r1 && a.r2 == b.r2 &&
           a.fact == b.fact;
}

// Stream state after the draws `seq` from `from`.
inline RandomState after(const RandomState& from, const std::string& seq)
{
    const RandomState keep = random_state;
    random_state = from;
    for (char c : seq) {
        if (c == 'U')
            prn();
        else
            rnorm();
    }
    const RandomState out = random_state;
    random_state = keep;
    return out;
}

// True when the draws `seq` ("UNN..."), made from `before`, end in `end`.
inline bool replays(const RandomState& before, const RandomState& end, const std::string& seq)
{
    return same(after(before, seq), end);
}

// Runs `call`; true when `expected`, run from the same start, leaves the
// stream in the same state. The stream continues from where `call` left it.
inline bool match(const std::function<void()>& call, const std::function<void()>& expected)
{
    const RandomState start = random_state;
    call();
    const RandomState end = random_state;
    random_state = start;
    expected();
    const bool ok = same(random_state, end);
    random_state = end;
    return ok;
}

// The same with the expected draws as a sequence ("UNN...").
inline bool match(const std::function<void()>& call, const std::string& seq)
{
    const RandomState start = random_state;
    call();
    return replays(start, random_state, seq);
}

}  // namespace draws
