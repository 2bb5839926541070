// Cost of the energy loss per layer (thin and thick forms) and of loading the
// spline files of one material.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "matter/energy_loss.h"
#include "matter/layer.h"
#include "matter/spline.h"
#include "matter/stopping_data.h"
#include "matter/straggling.h"
#include "core/state.h"
#include "matter/survival.h"
#include "reference.h"

namespace {

// Spline points as the generator writes them: 0, then logarithmic from 1e-6
// to 1e5 MeV/u (146 points).
std::vector<double> points()
{
    std::vector<double> x{0.0};
    for (int i = 0; i < 32; ++i) x.push_back(std::pow(10.0, -6.0 + i / 8.0));
    for (int i = 0; i <= 112; ++i) x.push_back(std::pow(10.0, -2.0 + i / 16.0));
    return x;
}

// Bragg-Kleeman range R = a E^1.75 (mg/cm2), with straggling and angular
// variance of similar shape.
splines realistic_record(int z, int zt)
{
    const std::vector<double> x = points();
    auto spline = [&](double a, double p) {
        std::vector<double> y;
        for (double e : x) y.push_back(a * std::pow(e, p));
        return bspline_interpolate(x, y);
    };
    splines s;
    s.z_projectile = z;
    s.m_projectile = 2.0f * z;
    s.n_nuc = 1;
    s.z_target = {zt};
    s.count = {1.0f};
    s.pot = {78.0f};
    s.m_target = {12.011f};
    s.rho = 2.0f;
    const double a = 40.0 * 2.0 * z / (z * z);
    s.range_spline = spline(a, 1.75);
    s.rstragg_spline = spline(1e-5 * a * a, 3.0);
    s.astragg_spline = spline(1e-7, 0.5);
    s.qmean_spline = spline(z, 1.0);
    return s;
}

struct Loaded {
    Loaded()
    {
        matter_reset();
        for (int z = 1; z <= matter_max_z; ++z) dreva_install(6, z, realistic_record(z, 6));
    }
};

// 48Ca at about 300 MeV/u through 1 g/cm2 of carbon: a thick layer (the
// relative loss is far above 0.1 %), the entry energy varied a little from
// ray to ray as in a real beam.
constexpr double ca_mass = 47.952534;
constexpr int ca_z = 20;
constexpr double carbon_mass = 12.011;
constexpr double thick = 1000.0;  // mg/cm2

inline double entry_energy(unsigned i) { return 295.0 + 0.37 * static_cast<double>(i % 29u); }

void BM_SienverThick(benchmark::State& state)
{
    static Loaded loaded;
    double e_out = 0.0;
    int error = 0;
    unsigned i = 0;
    for (auto _ : state) {
        sienver(ca_mass, ca_z, 0, entry_energy(i++), carbon_mass, 6, thick, &e_out, 0.0, &error);
        benchmark::DoNotOptimize(e_out);
    }
    korvel_bench::report_ratio(state);
}
BENCHMARK(BM_SienverThick);

void BM_SienverThin(benchmark::State& state)
{
    static Loaded loaded;
    double e_out = 0.0;
    int error = 0;
    unsigned i = 0;
    for (auto _ : state) {
        sienver(ca_mass, ca_z, 0, entry_energy(i++), carbon_mass, 6, 1.0, &e_out, 0.0, &error);
        benchmark::DoNotOptimize(e_out);
    }
    korvel_bench::report_ratio(state);
}
BENCHMARK(BM_SienverThin);

void BM_SienwiThick(benchmark::State& state)
{
    static Loaded loaded;
    int error = 0;
    unsigned i = 0;
    for (auto _ : state) {
        double e = entry_energy(i++), a = 0.0, b = 0.0;
        sienwi(carbon_mass, 6, thick, ca_mass, ca_z, 0, &e, &a, &b, 1.0, 1.0, 0.0, 42700.0, &error);
        benchmark::DoNotOptimize(e);
    }
    korvel_bench::report_ratio(state);
}
BENCHMARK(BM_SienwiThick);

// The range inversion alone.
void BM_RangeInversion(benchmark::State& state)
{
    static Loaded loaded;
    const splines& r = matter_state.record(ca_z, 1);
    unsigned i = 0;
    for (auto _ : state) {
        const float e = static_cast<float>(entry_energy(i++));
        const float range = dreva_range(r, e);
        const double t = r.m_projectile * thick / ca_mass;
        benchmark::DoNotOptimize(e_out2(r.range_spline, range, e, t));
    }
    korvel_bench::report_ratio(state);
}
BENCHMARK(BM_RangeInversion);

// Survival probability of the same layer, element and compound (the
// compound split into its components from the loaded record).
void BM_SurvivalElement(benchmark::State& state)
{
    unsigned i = 0;
    for (auto _ : state) {
        const double e0 = entry_energy(i++);
        benchmark::DoNotOptimize(ueberl(ca_mass, ca_z, 12, 6, thick, e0, e0 - 20.0));
    }
    korvel_bench::report_ratio(state);
}
BENCHMARK(BM_SurvivalElement);

// The whole thick layer as the matter element applies it: path, energy loss,
// straggling (three normal draws), exit position, time and survival weight.
void BM_MatterLayerThick(benchmark::State& state)
{
    static Loaded loaded;
    int error = 0;
    unsigned i = 0;
    for (auto _ : state) {
        Ray t{};
        t[R_X] = 0.1;
        t[R_A] = 2.0;
        t[R_Y] = -0.2;
        t[R_B] = 1.0;
        t[R_E] = entry_energy(i++);
        t[R_MASS] = ca_mass;
        t[R_Z] = ca_z;
        t[R_W] = 1.0;
        matter(t, carbon_mass, 6, 2000.0, 0, 0.5, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 1.0, 0.0, 1.0,
               1.0, 42700.0, error);
        benchmark::DoNotOptimize(t);
    }
    korvel_bench::report_ratio(state);
}
BENCHMARK(BM_MatterLayerThick);

// The 120 files of one material, written once into a temporary directory.
struct Files {
    std::string plain, gz;
    Files()
    {
        char tmpl[] = "/tmp/korvel-bench-XXXXXX";
        const char* dir = mkdtemp(tmpl);
        const std::string root = dir != nullptr ? dir : "/tmp";
        plain = root + "/splines/";
        gz = root + "/splines_gz/";
        std::filesystem::create_directories(plain);
        std::filesystem::create_directories(gz);
        for (int z = 1; z <= matter_max_z; ++z) {
            const splines s = realistic_record(z, 6);
            write_dreva_spline(dreva_file_name(plain, z, 6, false), s, false);
            write_dreva_spline(dreva_file_name(gz, z, 6, true), s, true);
        }
        root_ = root;
    }
    ~Files()
    {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    std::string root_;
};

void load_material(benchmark::State& state, int compress)
{
    static Files files;
    run.KORVEL_SPLINES = files.plain;
    run.KORVEL_SPLINES_GZ = files.gz;
    opt.dreva_compress = compress;
    // the load prints a few lines per material
    std::fflush(stdout);
    FILE* keep = std::fopen("/dev/null", "w");
    const int saved = dup(fileno(stdout));
    dup2(fileno(keep), fileno(stdout));
    for (auto _ : state) {
        state.PauseTiming();
        matter_reset();
        state.ResumeTiming();
        benchmark::DoNotOptimize(sirera(12, 6));
    }
    std::fflush(stdout);
    dup2(saved, fileno(stdout));
    close(saved);
    std::fclose(keep);
}

void BM_LoadMaterialPlain(benchmark::State& state) { load_material(state, 0); }
void BM_LoadMaterialCompressed(benchmark::State& state) { load_material(state, 1); }
BENCHMARK(BM_LoadMaterialPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadMaterialCompressed)->Unit(benchmark::kMillisecond);

}  // namespace
