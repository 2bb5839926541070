// The reference separator deck (demo/separator.in) run in-process: the deck
// reader, both set-up passes and the ray walk, as korvel runs it. The cost of
// the set-up is taken out by running the deck twice, with a few and with many
// rays; the difference is the time of the extra rays. It is reported as rays
// per second and as the time per ray over the plain fifth-order loop's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "optics/matrix.h"
#include "reference.h"
#include "results/erwa.h"
#include "results/histograms.h"
#include "run/driver.h"
#include "core/state.h"

namespace {

// The deck with `rays` rays per fragment and the matrix directory of the
// generated maps, written into a fresh directory; returns its path, or "" when
// the deck or the maps are missing.
std::string write_deck(int rays)
{
    std::ifstream in(std::string(KORVEL_SOURCE_DIR) + "/demo/separator.in");
    if (!in) return "";
    std::stringstream text;
    text << in.rdbuf();
    std::string deck = text.str();
    const std::string beam = "\nbeam\n";
    const size_t b = deck.find(beam);
    if (b == std::string::npos) return "";
    const size_t count_start = b + beam.size();
    const size_t count_end = deck.find('\n', count_start);
    deck.replace(count_start, count_end - count_start, std::to_string(rays));
    deck.insert(b + 1, "matrixfile\n" + std::string(KORVEL_SEPARATOR_MAPS) + "/\n");
    if (!std::ifstream(std::string(KORVEL_SEPARATOR_MAPS) + "/sep_ta_f1.mat")) return "";

    char dir[] = "/tmp/korvel_separator_XXXXXX";
    if (mkdtemp(dir) == nullptr) return "";
    const std::string path = std::string(dir) + "/separator.in";
    std::ofstream out(path);
    out << deck;
    return out ? path : "";
}

// Processor time of one whole run of the deck (steadier than the wall clock
// on a busy machine), its standard output silenced.
double run_seconds(const std::string& deck, int& rc)
{
    std::fflush(stdout);
    const int saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, 1);
        close(null);
    }
    // a fresh process's run-wide state, as korvel starts with
    run = RunTables();
    opt = DeckOptions();
    optics_reset();
    erwa_state = ErwaState();
    histogram_layer = HistogramLayer();
    const std::clock_t t0 = std::clock();
    rc = simain(deck);
    const std::clock_t t1 = std::clock();
    std::fflush(stdout);
    if (saved >= 0) {
        dup2(saved, 1);
        close(saved);
    }
    return static_cast<double>(t1 - t0) / CLOCKS_PER_SEC;
}

void BM_separator_deck(benchmark::State& state)
{
    constexpr int few = 200;
    constexpr int many = 10200;
    const std::string small = write_deck(few);
    const std::string large = write_deck(many);
    // the decks' folders go on every way out, a skipped run's too
    struct RemoveFolders {
        std::string a, b;
        ~RemoveFolders()
        {
            std::error_code ignored;
            for (const std::string* deck : {&a, &b})
                if (!deck->empty())
                    std::filesystem::remove_all(std::filesystem::path(*deck).parent_path(), ignored);
        }
    } remove_folders{small, large};
    if (small.empty() || large.empty()) {
        state.SkipWithError("demo/separator.in or its maps (build target separator_maps) missing");
        return;
    }
    double total = 0.0;
    for (auto _ : state) {
        int rc_small = 0, rc_large = 0;
        const double t_small = run_seconds(small, rc_small);
        const double t_large = run_seconds(large, rc_large);
        if (rc_small != 0 || rc_large != 0) {
            state.SkipWithError("the separator deck did not run");
            return;
        }
        const double dt = std::max(t_large - t_small, 1e-9);
        state.SetIterationTime(dt);
        total += dt;
    }
    const double rays = static_cast<double>(state.iterations()) * (many - few);
    state.counters["rays_per_s"] = rays / total;
    state.counters["ratio"] = total / rays * 1e9 / korvel_bench::reference_ns_per_ray();
}
BENCHMARK(BM_separator_deck)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
