// Cost of the HBOOK writer per fill, per ntuple row and per ntuple entry,
// next to the cost of one line of the text list-mode file (mode 5), which a
// list-mode run writes per ray and save point.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hbook/hbook.h"
#include "results/histograms.h"

namespace {

std::string bench_file(const char* stem)
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/korvel_bench_" + stem + "_" + std::to_string(getpid()) + ".hbk";
}

void open_file(const std::string& path)
{
    hbook::hlimit(10000000);
    int istat = 0;
    hbook::hropen(95, "KORVEL", path, "N", 1024, istat);
}

void close_file(const std::string& path)
{
    int icycle = 0;
    hbook::hrout(0, icycle, " ");
    hbook::hrend("KORVEL");
    std::remove(path.c_str());
}

const std::vector<std::string> bench_tags = {"X",      "A",     "Y",   "B",    "energy", "time", "mass", "z",
                                             "electrons", "nf_nsf", "range", "tof", "dE", "brho", "weight"};

void BM_HbookFill1D(benchmark::State& state)
{
    const std::string path = bench_file("h1");
    open_file(path);
    hbook::hbook1(101, "1:energy", 1000, 0.f, 1000.f, 0.f);
    float x = 0.f;
    for (auto _ : state) {
        hbook::hf1(101, x, 0.001f);
        x += 0.37f;
        if (x > 1100.f) x -= 1200.f;
    }
    close_file(path);
}
BENCHMARK(BM_HbookFill1D);

void BM_HbookFill2D(benchmark::State& state)
{
    const std::string path = bench_file("h2");
    open_file(path);
    hbook::hbook2(102, "2:X*A", 200, -5.f, 5.f, 100, -50.f, 50.f, 0.f);
    float x = -6.f, y = -55.f;
    for (auto _ : state) {
        hbook::hf2(102, x, y, 0.001f);
        x += 0.013f;
        y += 0.71f;
        if (x > 6.f) x -= 12.f;
        if (y > 55.f) y -= 110.f;
    }
    close_file(path);
}
BENCHMARK(BM_HbookFill2D);

// One row-wise ntuple row per ray and save point (list mode 4); the file is
// renewed before it reaches the format's limits.
void BM_HbookRowNtupleRow(benchmark::State& state)
{
    const std::string path = bench_file("rwn");
    open_file(path);
    hbook::hbookn(1, "Save 1", 15, "//KORVEL", 1000, bench_tags);
    float row[15];
    for (int k = 0; k < 15; ++k) row[k] = 1.5f * (float)k;
    long rows = 0;
    for (auto _ : state) {
        row[0] += 1.f;
        hbook::hfn(1, row);
        if (++rows % 400000 == 0) {
            state.PauseTiming();
            close_file(path);
            open_file(path);
            hbook::hbookn(1, "Save 1", 15, "//KORVEL", 1000, bench_tags);
            state.ResumeTiming();
        }
    }
    close_file(path);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HbookRowNtupleRow);

// One column-wise ntuple entry per ray (list mode 2) with N save columns.
void BM_HbookColumnNtupleEntry(benchmark::State& state)
{
    const std::string path = bench_file("cwn");
    static korvel_cwn_format rec;
    rec.record_length = (int)state.range(0);
    for (int j = 0; j < 15; ++j) rec.x[j] = rec.energy[j] = rec.ratio[j] = (float)j;
    auto book = [] {
        hbook::hbnt(1, "SAVE", " ");
        hbook::hbname(1, "TEILCHEN", &rec,
                      "N[0,15]:I,X(N):R,A(N):R,Y(N):R,B(N):R,ENERGY(N):R,TIME(N):R,MASS(N):R,Z(N):R,ELNUM(N):R,"
                      "TOF(N):R,DE(N):R,BRHO(N):R,WEIGHT(N):R,RANGE:R,tpos:R");
    };
    open_file(path);
    book();
    // renewed well before the 64 K-word directory fills (about 9 000 buffers)
    const long renew = 7000000L / (3 + 13 * rec.record_length);
    long entries = 0;
    for (auto _ : state) {
        rec.x[0] += 1.f;
        hbook::hfnt(1);
        if (++entries % renew == 0) {
            state.PauseTiming();
            close_file(path);
            open_file(path);
            book();
            state.ResumeTiming();
        }
    }
    close_file(path);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HbookColumnNtupleEntry)->Arg(1)->Arg(3)->Arg(15);

// The text list-mode line of one ray at one save point (list mode 5).
void BM_TextListModeLine(benchmark::State& state)
{
    const std::string path = bench_file("asc");
    FILE* fp = std::fopen(path.c_str(), "w");
    double v[15];
    for (int k = 0; k < 15; ++k) v[k] = 1.234567 * (k + 1);
    long lines = 0;
    for (auto _ : state) {
        v[0] += 1.0;
        std::fprintf(fp, "%3d %3d", 1, 1);
        for (int k = 0; k < 15; ++k) std::fprintf(fp, " %13.6e", v[k]);
        std::fprintf(fp, "\n");
        if (++lines % 1000000 == 0) {
            state.PauseTiming();
            std::rewind(fp);
            state.ResumeTiming();
        }
    }
    std::fclose(fp);
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TextListModeLine);

}  // namespace
