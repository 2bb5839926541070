// The exhaustive checkers' walk over a long range of cases: the cases 0 ..
// count-1 in chunks, taken in turn by worker threads, each adding to a tally
// of its own; the tallies are merged at the end.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// make_visitor(tally) gives one thread's visitor: called with each case
// number n it takes, adding to that thread's tally. Tally is default-
// constructible and has merge(const Tally&).
template <class Tally, class MakeVisitor>
Tally parallel_scan(std::uint64_t count, int threads, MakeVisitor make_visitor)
{
    constexpr std::uint64_t chunk = 1 << 16;
    std::atomic<std::uint64_t> next{0};
    std::mutex lock;
    Tally total;
    auto work = [&] {
        Tally t;
        auto visit = make_visitor(t);
        for (;;) {
            const std::uint64_t begin = next.fetch_add(chunk);
            if (begin >= count) break;
            const std::uint64_t end = std::min(count, begin + chunk);
            for (std::uint64_t n = begin; n < end; ++n) visit(n);
        }
        const std::lock_guard<std::mutex> hold(lock);
        total.merge(t);
    };
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) pool.emplace_back(work);
    for (std::thread& th : pool) th.join();
    return total;
}
