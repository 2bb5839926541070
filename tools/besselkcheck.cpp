// besselkcheck: goes through every float x in an interval (by default every
// positive float up to 200, about 1.1e9 values, the arguments of the
// single-precision K0/K1 of the dissociation cross section) and checks that
// the one-evaluation K0 and K1 (src/reactions/bessel_k.h) equal
// std::cyl_bessel_k(0, x) and (1, x) to the bit. Rerun it when the C++
// library changes.
//
//   besselkcheck [--from X] [--to X] [--stride N] [--threads N]
//
//   --from X, --to X  the floats in (X, Y] (default 0 and 200)
//   --stride N        every N-th float only (default 1: all)
//   --threads N       worker threads (default 3)
//
// Exit status 0 when every value is the library's, 1 otherwise, 2 for bad
// arguments.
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

struct Tally {
    std::uint64_t floats = 0, wrong = 0;
    float first_wrong = 0.0f;
    void merge(const Tally& o)
    {
        if (o.wrong && (!wrong || o.first_wrong < first_wrong)) first_wrong = o.first_wrong;
        floats += o.floats;
        wrong += o.wrong;
    }
};

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void check_float(float xf, Tally& t)
{
    const double x = xf;
    double v0, v1;
    bessel::k01_exact(x, &v0, &v1);
    ++t.floats;
    if (!same_bits(v0, std::cyl_bessel_k(0.0, x)) || !same_bits(v1, std::cyl_bessel_k(1.0, x))) {
        if (!t.wrong || xf < t.first_wrong) t.first_wrong = xf;
        ++t.wrong;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    double from = 0.0, to = 200.0;
    long stride = 1;
    int threads = 3;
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
        else {
            std::fprintf(stderr, "usage: besselkcheck [--from X] [--to X] [--stride N] [--threads N]\n");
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
        return [&t, &first, stride](std::uint64_t n) {
            check_float(std::bit_cast<float>(static_cast<std::uint32_t>(first + n * stride)), t);
        };
    });
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::printf("floats in (%.9g, %.9g], stride %ld: %llu in %.1f s on %d threads\n",
                static_cast<double>(std::bit_cast<float>(first - 1)),
                static_cast<double>(std::bit_cast<float>(last)), stride,
                static_cast<unsigned long long>(total.floats), seconds, threads);
    std::printf("values different from std::cyl_bessel_k: %llu",
                static_cast<unsigned long long>(total.wrong));
    if (total.wrong) std::printf(" (first at x = %.9g)", static_cast<double>(total.first_wrong));
    std::printf("\n");
    const bool ok = total.floats == count && total.wrong == 0;
    std::printf("%s\n", ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}
