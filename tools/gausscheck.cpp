// gausscheck: goes through every state s of the uniform generator (s = 1 ..
// 2^31-1, r = s / 2^31) and checks the fast sine and cosine of the
// Box-Muller angle 6.283186 r (src/core/box_muller.h) against the C library:
//   - both equal the library's sincos to the bit;
//   - how often the fast evaluation leaves the rounding to the library;
//   - where the library's sin or cos is not the fast value rounded to
//     nearest, the largest distance of the fast value from the rounding
//     boundary, in units in the last place, per binade of the value: the
//     margins of the rounding test (box_muller::angle_margin) must exceed it.
//
//   gausscheck [--from S] [--to S] [--stride N] [--threads N]
//
//   --from S, --to S  the states in [S, T] (default 1 and 2147483647)
//   --stride N        every N-th state only (default 1: all)
//   --threads N       worker threads (default 3)
//
// Exit status 0 when every check holds, 1 otherwise, 2 for bad arguments.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/box_muller.h"
#include "parallel_scan.h"

namespace {

using box_muller::Pair;

// Largest distance from a rounding boundary, in units in the last place, at
// which the library rounds the other way, and where.
struct Worst {
    double ulps = 0.0;
    int32_t s = 0;
    void see(const Pair& fast, double library, int32_t at)
    {
        const double nearest = fast.hi + fast.lo;
        if (nearest == library) return;
        // the boundary halfway between the two candidates
        const double d = ((fast.hi - nearest) + fast.lo) - (library - nearest) * 0.5;
        int e = 0;
        std::frexp(fast.hi, &e);
        const double u = std::fabs(d) / std::ldexp(1.0, e - 53);
        if (!(u <= ulps)) {  // NaN counts as worst
            ulps = u;
            s = at;
        }
    }
    void merge(const Worst& o)
    {
        if (!(o.ulps <= ulps)) *this = o;
    }
};

struct Tally {
    uint64_t states = 0, sin_fallbacks = 0, cos_fallbacks = 0, both_fallbacks = 0, wrong = 0;
    int32_t first_wrong = 0;
    Worst off[6];  // per binade class, sin and cos together
    void merge(const Tally& o)
    {
        if (o.first_wrong && (!first_wrong || o.first_wrong < first_wrong))
            first_wrong = o.first_wrong;
        states += o.states;
        sin_fallbacks += o.sin_fallbacks;
        cos_fallbacks += o.cos_fallbacks;
        both_fallbacks += o.both_fallbacks;
        wrong += o.wrong;
        for (int k = 0; k < 6; ++k) off[k].merge(o.off[k]);
    }
};

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void check_state(int32_t s, Tally& t)
{
    ++t.states;
    const double x = box_muller::two_pi_approx * (s / 2147483648.0);
    double sl, cl, sf, cf;
    sincos(x, &sl, &cl);
    box_muller::angle(x, &sf, &cf);
    if (!same_bits(sf, sl) || !same_bits(cf, cl)) {
        if (!t.wrong) t.first_wrong = s;
        ++t.wrong;
    }
    Pair sp, cp;
    box_muller::sincos_parts(x, &sp, &cp);
    double v;
    const bool sin_settled = box_muller::settled(sp, box_muller::widening(sp.hi), &v);
    const bool cos_settled = box_muller::settled(cp, box_muller::widening(cp.hi), &v);
    t.sin_fallbacks += !sin_settled;
    t.cos_fallbacks += !cos_settled;
    t.both_fallbacks += !sin_settled && !cos_settled;
    t.off[box_muller::binade_class(sp.hi)].see(sp, sl, s);
    t.off[box_muller::binade_class(cp.hi)].see(cp, cl, s);
}

}  // namespace

int main(int argc, char** argv)
{
    long long from = 1, to = 2147483647;
    long long stride = 1;
    int threads = 3;
    for (int i = 1; i < argc; ++i) {
        const bool more = i + 1 < argc;
        if (!std::strcmp(argv[i], "--from") && more)
            from = std::atoll(argv[++i]);
        else if (!std::strcmp(argv[i], "--to") && more)
            to = std::atoll(argv[++i]);
        else if (!std::strcmp(argv[i], "--stride") && more)
            stride = std::atoll(argv[++i]);
        else if (!std::strcmp(argv[i], "--threads") && more)
            threads = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr,
                         "usage: gausscheck [--from S] [--to S] [--stride N] [--threads N]\n");
            return 2;
        }
    }
    if (from < 1 || to > 2147483647 || from > to || stride < 1 || threads < 1 || threads > 64) {
        std::fprintf(stderr, "gausscheck: need 1 <= from <= to <= 2147483647, stride >= 1, "
                             "1 to 64 threads\n");
        return 2;
    }
    const uint64_t count = static_cast<uint64_t>(to - from) / stride + 1;

    const auto start = std::chrono::steady_clock::now();
    const Tally total = parallel_scan<Tally>(count, threads, [&](Tally& t) {
        return [&t, from, stride](uint64_t n) {
            check_state(static_cast<int32_t>(from + static_cast<long long>(n) * stride), t);
        };
    });
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const double n = static_cast<double>(total.states);
    auto share = [&](uint64_t k) { return 100.0 * static_cast<double>(k) / n; };
    std::printf("states checked:      %llu (%.1f s, %d threads)\n",
                static_cast<unsigned long long>(total.states), seconds, threads);
    std::printf("left to the library: sin %.3f %%, cos %.3f %%, both %.4f %%\n",
                share(total.sin_fallbacks), share(total.cos_fallbacks),
                share(total.both_fallbacks));
    static const char* const binades[6] = {"[1, 2)",         "[0.5, 1)",     "[0.25, 0.5)",
                                           "[0.125, 0.25)", "[1/16, 1/8)", "below 1/16"};
    std::printf("library off rounding by up to, per binade of the value:\n");
    for (int k = 0; k < 6; ++k)
        std::printf("  %-14s %.4f ulp (s = %d), margin %.4f ulp\n", binades[k], total.off[k].ulps,
                    total.off[k].s, box_muller::angle_margin[k]);
    std::printf("differences:         %llu\n", static_cast<unsigned long long>(total.wrong));
    if (total.wrong) std::printf("first difference at s = %d\n", total.first_wrong);
    return total.wrong == 0 ? 0 : 1;
}
