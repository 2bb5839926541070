// The generator's stopping data against the reference heavy-ion stopping
// physics on a grid of 10 ions (1H to 238U), 12 materials and energies from 5
// to 2000 MeV/u, evaluated as a run uses them: range (sirange), stopping power
// (the range spline's derivative), mean energy after a layer (sienver), range
// straggling (sisigra), energy and angular straggling after the layer
// (sisigen, sisigan). The whole grid is one table; the worst deviation of each
// quantity per energy band is printed and held to its tolerance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "matter/energy_loss.h"
#include "matter/straggling.h"
#include "matter/stopping_data.h"
#include "matter_fixture.h"
#include "support/testutil.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

struct GridCase {
    int zp;
    double a, e;
    int mat;
    double thick, range, dedx, eout, sigma_range, sigma_e, sigma_angle;
};

std::vector<GridCase> read_grid(const std::string& path)
{
    std::vector<GridCase> grid;
    std::ifstream in(path);
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (header) {
            header = false;
            continue;
        }
        std::istringstream is(line);
        GridCase c{};
        is >> c.zp >> c.a >> c.e >> c.mat >> c.thick >> c.range >> c.dedx >> c.eout >>
            c.sigma_range >> c.sigma_e >> c.sigma_angle;
        if (is) grid.push_back(c);
    }
    return grid;
}

enum Quantity { kDedx, kRange, kEout, kSigmaRange, kSigmaE, kAngle, kQuantities };
const char* const quantity_name[kQuantities] = {"dE/dx", "range", "E after layer",
                                                 "range straggling", "energy straggling",
                                                 "angle"};
enum Band { kHigh, kMiddle, kLow, kBands };  // >= 50, 15 to 50, < 15 MeV/u
const char* const band_name[kBands] = {">= 50 MeV/u", "15-50 MeV/u", "< 15 MeV/u"};
// The names of the accuracy table of the README, which is this test's
// second printed table copied as it stands.
const char* const readme_quantity[kQuantities] = {"dE/dx", "range", "energy after the layer",
                                                   "range straggling", "energy straggling",
                                                   "angular spread"};
const char* const readme_band[kBands] = {"≥ 50 MeV/u", "15 to 50 MeV/u", "< 15 MeV/u"};

// Tolerances in per cent; 0 where the quantity is not held in that band.
constexpr double tolerance[kQuantities][kBands] = {
    {1.0, 3.0, 8.0},   // dE/dx
    {1.0, 3.0, 0.0},   // range
    {0.3, 1.0, 0.0},   // energy after the layer
    {5.0, 10.0, 0.0},  // range straggling
    {5.0, 10.0, 0.0},  // energy straggling
    {5.0, 10.0, 0.0},  // angle
};

struct Worst {
    double dev = 0.0;  // per cent, signed
    const GridCase* where = nullptr;
};

}  // namespace

TEST(StoppingGrid, GeneratedDataAgreeWithReferencePhysics)
{
    const std::vector<GridCase> grid =
        read_grid(testutil::source_dir() + "/tests/data/stopping/reference-grid.tsv");
    ASSERT_EQ(grid.size(), 1200u);

    mt::StateGuard guard;
    testutil::TempDir dir;
    const testutil::RunResult r = testutil::run_program(
        {testutil::tool_bin("mksplines"), "--out", dir.path() + "/plain", "--zmax", "92", "4", "6",
         "13", "29", "41", "73", "82", "79", "18", "206", "214", "213"},
        dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    run.KORVEL_SPLINES = dir.path() + "/plain/";
    opt.dreva_compress = 0;

    Worst worst[kQuantities][kBands];
    CaptureStdout();
    for (const GridCase& c : grid) {
        const double at = sirera(0, c.mat);  // element targets at the file's own mass
        const double target_mass = c.mat < 200 ? at : 0.0;
        const Band band = c.e >= 50.0 ? kHigh : (c.e >= 15.0 ? kMiddle : kLow);
        const splines& rec = matter_state.record(c.zp, dreva_find_slot(c.mat));
        double eout = 0.0;
        int error = 0;
        sienver(c.a, c.zp, 0, c.e, target_mass, c.mat, c.thick, &eout, 0.0, &error);
        double range = 0.0, sigma_range = 0.0;
        sisigra(c.a, c.zp, c.e, target_mass, c.mat, &range, &sigma_range);
        const double value[kQuantities] = {
            dreva_dedx(rec, static_cast<float>(c.e)),
            sirange(c.a, c.zp, c.e, target_mass, c.mat),
            eout,
            sigma_range,
            sisigen(c.a, c.zp, c.e, eout, target_mass, c.mat) / c.a,
            sisigan(c.a, c.zp, c.e, eout, target_mass, c.mat) * 1000.0,
        };
        const double reference[kQuantities] = {c.dedx,        c.range,   c.eout,
                                               c.sigma_range, c.sigma_e, c.sigma_angle};
        for (int q = 0; q < kQuantities; ++q) {
            const double dev = 100.0 * (value[q] / reference[q] - 1.0);
            Worst& w = worst[q][band];
            if (w.where == nullptr || !(std::fabs(dev) <= std::fabs(w.dev))) w = {dev, &c};
        }
    }
    GetCapturedStdout();

    std::printf("worst deviation from the reference grid, per cent (tolerance)\n");
    std::printf("%-18s", "quantity");
    for (const char* b : band_name) std::printf(" | %-34s", b);
    std::printf("\n");
    for (int q = 0; q < kQuantities; ++q) {
        std::printf("%-18s", quantity_name[q]);
        for (int b = 0; b < kBands; ++b) {
            const Worst& w = worst[q][b];
            char tol[16] = "-";
            if (tolerance[q][b] > 0.0) std::snprintf(tol, sizeof tol, "%.1f", tolerance[q][b]);
            std::printf(" | %+7.2f (%4s) Z=%-2d mat %3d %4g", w.dev, tol, w.where->zp,
                        w.where->mat, w.where->e);
        }
        std::printf("\n");
    }
    std::printf("\nthe same as the README's accuracy table (copy it there as it stands):\n\n");
    std::printf("| quantity |");
    for (const char* b : readme_band) std::printf(" %s |", b);
    std::printf("\n|---|---|---|---|\n");
    for (int q = 0; q < kQuantities; ++q) {
        std::printf("| %s |", readme_quantity[q]);
        for (int b = 0; b < kBands; ++b) std::printf(" %+.2f |", worst[q][b].dev);
        std::printf("\n");
    }
    for (int q = 0; q < kQuantities; ++q) {
        for (int b = 0; b < kBands; ++b) {
            if (tolerance[q][b] <= 0.0) continue;
            EXPECT_LE(std::fabs(worst[q][b].dev), tolerance[q][b])
                << quantity_name[q] << ", " << band_name[b] << ": Z=" << worst[q][b].where->zp
                << " in material " << worst[q][b].where->mat << " at " << worst[q][b].where->e
                << " MeV/u";
        }
    }
}
