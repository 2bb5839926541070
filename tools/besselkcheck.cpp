// besselkcheck: goes through every float x in an interval (by default every
// positive float up to 200, about 1.1e9 values) and checks the fast K0/K1
// evaluation against the exact one (src/reactions/bessel_k.h):
//   - the single-precision values (fast evaluation settled by its bound, or
//     the exact evaluation) equal the exact values rounded to float, for
//     both functions, to the bit;
//   - the largest relative distance of the fast from the exact values, below
//     x = 2 and from 2 on, with the factor by which the bound exceeds it (at
//     least 50 is required);
//   - how often the fast evaluation leaves the rounding to the exact one;
//   - the pair evaluation gives each of its two arguments the values of the
//     single one, with every float paired with itself and with the float
//     checked before it (its neighbour, or the last of the previous chunk).
// With --std the exact values are also compared with std::cyl_bessel_k(0, x)
// and (1, x) to the bit.
//
//   besselkcheck [--from X] [--to X] [--stride N] [--threads N] [--std]
//
//   --from X, --to X  the floats in (X, Y] (default 0 and 200)
//   --stride N        every N-th float only (default 1: all)
//   --threads N       worker threads (default 3)
//
// Exit status 0 when every check holds, 1 otherwise, 2 for bad arguments.
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "reactions/bessel_k.h"
#include "parallel_scan.h"

namespace {

constexpr double k_min_margin = 50.0;

// Largest relative distance seen and where.
struct Worst {
    double rel = 0.0;
    float x = 0.0f;
    void see(double fast, double exact, float at)
    {
        const double r = std::fabs(fast - exact) / exact;
        if (!(r <= rel)) {  // NaN counts as worst
            rel = r;
            x = at;
        }
    }
    void merge(const Worst& o)
    {
        if (!(o.rel <= rel)) *this = o;
    }
};

struct Tally {
    std::uint64_t floats = 0, fallbacks = 0, wrong = 0, not_library = 0, pair_wrong = 0;
    Worst worst[2][2];  // [below 2, from 2][K0, K1]
    float first_wrong = 0.0f;
    void merge(const Tally& o)
    {
        if (o.wrong && !wrong) first_wrong = o.first_wrong;
        floats += o.floats;
        fallbacks += o.fallbacks;
        wrong += o.wrong;
        not_library += o.not_library;
        pair_wrong += o.pair_wrong;
        for (int r = 0; r < 2; ++r)
            for (int f = 0; f < 2; ++f) worst[r][f].merge(o.worst[r][f]);
    }
};

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The single-precision values of the float checked last.
struct Previous {
    double x = 0.0, k0 = 0.0, k1 = 0.0;
};

void check_float(float xf, bool with_library, Tally& t, Previous& prev)
{
    const double x = xf;
    double f0, f1, v0, v1, s0, s1;
    bessel::k01_fast(x, &f0, &f1);
    bessel::k01_exact(x, &v0, &v1);
    const bool settled = bessel::k01_single(x, &s0, &s1);
    const int region = x < 2.0 ? 0 : 1;
    t.worst[region][0].see(f0, v0, xf);
    t.worst[region][1].see(f1, v1, xf);
    ++t.floats;
    if (!settled) ++t.fallbacks;
    const double r0 = static_cast<float>(v0), r1 = static_cast<float>(v1);
    if (!same_bits(s0, r0) || !same_bits(s1, r1)) {
        if (!t.wrong) t.first_wrong = xf;
        ++t.wrong;
    }
    double p0[2], p1[2];
    bessel::k01_single_pair(x, x, p0, p1);
    bool pair_ok = same_bits(p0[0], s0) && same_bits(p1[0], s1) && same_bits(p0[1], s0) &&
                   same_bits(p1[1], s1);
    if (prev.x > 0.0) {
        bessel::k01_single_pair(x, prev.x, p0, p1);
        pair_ok = pair_ok && same_bits(p0[0], s0) && same_bits(p1[0], s1) &&
                  same_bits(p0[1], prev.k0) && same_bits(p1[1], prev.k1);
    }
    if (!pair_ok) ++t.pair_wrong;
    prev = {x, s0, s1};
    if (with_library &&
        (!same_bits(v0, std::cyl_bessel_k(0.0, x)) || !same_bits(v1, std::cyl_bessel_k(1.0, x))))
        ++t.not_library;
}

}  // namespace

int main(int argc, char** argv)
{
    double from = 0.0, to = 200.0;
    long stride = 1;
    int threads = 3;
    bool with_library = false;
    for (int i = 1; i < argc; ++i) {
        const bool more = i + 1 < argc;
        if (!std::strcmp(argv[i], "--from") && more)
            from = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--to") && more)
            to = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--stride") && more)
            stride = std::atol(argv[++i]);
        else if (!std::strcmp(argv[i], "--threads") && more)
            threads = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--std"))
            with_library = true;
        else {
            std::fprintf(stderr, "usage: besselkcheck [--from X] [--to X] [--stride N] "
                                 "[--threads N] [--std]\n");
            return 2;
        }
    }
    if (!(from >= 0.0) || !(to <= 200.0) || !(from < to) || stride < 1 || threads < 1 ||
        threads > 64) {
        std::fprintf(stderr, "besselkcheck: need 0 <= from < to <= 200, stride >= 1, "
                             "1 to 64 threads\n");
        return 2;
    }
    // positive floats are ordered like their bit patterns
    const std::uint32_t first = std::bit_cast<std::uint32_t>(static_cast<float>(from)) + 1;
    const std::uint32_t last = std::bit_cast<std::uint32_t>(static_cast<float>(to));
    const std::uint64_t count = (static_cast<std::uint64_t>(last) - first) / stride + 1;

    const auto start = std::chrono::steady_clock::now();
    const Tally total = parallel_scan<Tally>(count, threads, [&](Tally& t) {
        return [&t, &first, stride, with_library, prev = Previous{}](std::uint64_t n) mutable {
            const auto bits = static_cast<std::uint32_t>(first + n * stride);
            check_float(std::bit_cast<float>(bits), with_library, t, prev);
        };
    });
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::printf("floats in (%.9g, %.9g], stride %ld: %llu in %.1f s on %d threads\n",
                static_cast<double>(std::bit_cast<float>(first - 1)),
                static_cast<double>(std::bit_cast<float>(last)), stride,
                static_cast<unsigned long long>(total.floats), seconds, threads);
    bool ok = total.floats == count;
    const char* region_name[2] = {"below 2", "from 2"};
    const double region_x[2] = {1.0, 2.0};
    for (int r = 0; r < 2; ++r) {
        const double bound = bessel::k01_fast_bound(region_x[r]);
        for (int f = 0; f < 2; ++f) {
            const Worst& w = total.worst[r][f];
            if (w.x == 0.0f) continue;
            const double margin = bound / w.rel;
            std::printf("%-8s K%d: largest relative distance %.3e at x = %.9g; bound %.3e = "
                        "%.0f times it\n",
                        region_name[r], f, w.rel, static_cast<double>(w.x), bound, margin);
            if (!(margin >= k_min_margin)) ok = false;
        }
    }
    std::printf("rounding left to the exact evaluation: %llu (%.3e of the floats)\n",
                static_cast<unsigned long long>(total.fallbacks),
                static_cast<double>(total.fallbacks) / static_cast<double>(total.floats));
    std::printf("single-precision values different from the exact ones rounded: %llu",
                static_cast<unsigned long long>(total.wrong));
    if (total.wrong) std::printf(" (first at x = %.9g)", static_cast<double>(total.first_wrong));
    std::printf("\n");
    std::printf("pair values different from the single ones: %llu\n",
                static_cast<unsigned long long>(total.pair_wrong));
    if (with_library)
        std::printf("exact values different from std::cyl_bessel_k: %llu\n",
                    static_cast<unsigned long long>(total.not_library));
    ok = ok && total.wrong == 0 && total.not_library == 0 && total.pair_wrong == 0;
    std::printf("%s\n", ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}
