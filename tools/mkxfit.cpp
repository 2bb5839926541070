// mkxfit: writes charge-exchange fit files ("ZZ-zz.xfit") for tests and
// demonstrations: either fits with known coefficients, so that a reader can
// be checked number by number, or quadratic fits of the built-in loss and
// capture model, so that demonstration decks have tables to load.
//
//   mkxfit [options] ZP ZT
//
//   -d DIR             directory to write into (default ".")
//   --from-model       fit the model's one-electron loss and capture per
//                      electron number and energy interval (quadratic through
//                      the interval's ends and middle; two-electron changes 0)
//   --header ZP ZT     charges written on the header line (default ZP ZT)
//   --intervals A B    energy intervals written (default 1 8; 0 .. 8 allowed)
//   --electrons N      electron numbers 0 .. N written (default 22)
//
// Known coefficients (default), for electron number i, kind k (0 loss of
// two, 1 loss of one, 2 capture of one, 3 capture of two electrons) and
// interval n:  a0 = 100 (k + 1) + i + 0.01 n,  a1 = 0.001 (k + 1),
// a2 = 1e-6 (i + 1); sigma = a0 + a1 E + a2 E^2 barn, E in MeV/u.
//
// Layout: two comment lines, the header line (ZP in columns 4-6, ZT in
// 16-18), then per interval a line "energy interval" with the interval in
// columns 16-18 and its fit lines " e_in=" with the electron number in
// columns 7-8, the change in 11-12 and a0, a1, a2 in 17-31, 32-46, 47-60.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "charge/exchange.h"

namespace {

int usage()
{
    std::printf("usage: mkxfit [-d DIR] [--from-model] [--header ZP ZT] [--intervals A B] [--electrons N] ZP ZT\n");
    return 2;
}

const int change_of_kind[4] = {-2, -1, 1, 2};

// Energy range of an interval used for the model fits (MeV/u).
void interval_range(int n, double& lo, double& hi)
{
    static const double bounds[9] = {30, 30, 90, 150, 290, 450, 600, 1000, 2000};
    if (n <= 1) {
        lo = 30.0;
        hi = 90.0;  // the model gives nothing below 30 MeV/u: extend the next interval's fit
        return;
    }
    lo = bounds[n - 1];
    hi = bounds[n];
}

// Quadratic through (x0, y0), (x1, y1), (x2, y2) as a0 + a1 x + a2 x^2.
void quadratic(const double x[3], const double y[3], double a[3])
{
    const double d01 = (y[1] - y[0]) / (x[1] - x[0]);
    const double d12 = (y[2] - y[1]) / (x[2] - x[1]);
    a[2] = (d12 - d01) / (x[2] - x[0]);
    a[1] = d01 - a[2] * (x[0] + x[1]);
    a[0] = y[0] - a[1] * x[0] - a[2] * x[0] * x[0];
}

}  // namespace

int main(int argc, char** argv)
{
    std::string dir = ".";
    bool from_model = false;
    int header_zp = -1, header_zt = -1;
    int first = 1, last = 8, electrons = 22;
    int positional[2];
    int npos = 0;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "-d" && a + 1 < argc) {
            dir = argv[++a];
        } else if (arg == "--from-model") {
            from_model = true;
        } else if (arg == "--header" && a + 2 < argc) {
            header_zp = std::atoi(argv[++a]);
            header_zt = std::atoi(argv[++a]);
        } else if (arg == "--intervals" && a + 2 < argc) {
            first = std::atoi(argv[++a]);
            last = std::atoi(argv[++a]);
        } else if (arg == "--electrons" && a + 1 < argc) {
            electrons = std::atoi(argv[++a]);
        } else if (!arg.empty() && arg[0] != '-' && npos < 2) {
            positional[npos++] = std::atoi(arg.c_str());
        } else {
            return usage();
        }
    }
    if (npos != 2 || first < 0 || last > 8 || first > last || electrons < 0 || electrons > 22) return usage();
    const int zp = positional[0], zt = positional[1];
    if (zp < 1 || zp > 120 || zt < 1 || zt > 99) {
        std::printf("mkxfit: charges outside 1 to 120 (projectile) or 1 to 99 (target)\n");
        return 2;
    }
    if (header_zp < 0) {
        header_zp = zp;
        header_zt = zt;
    }

    const std::string path = dir + "/" + xfit_file_name(zp, zt);
    FILE* fp = std::fopen(path.c_str(), "w");
    if (fp == nullptr) {
        std::printf("mkxfit: cannot write %s\n", path.c_str());
        return 1;
    }
    std::fprintf(fp, "charge-changing cross sections (barn), fits in E (MeV/u)\n");
    std::fprintf(fp, "%s\n", from_model ? "fits of the loss and capture model (mkxfit)" : "known coefficients (mkxfit)");
    std::fprintf(fp, "Z_p=%3d     Z_t=%3d\n", header_zp, header_zt);
    for (int n = first; n <= last; ++n) {
        std::fprintf(fp, "energy interval %3d\n", n);
        double lo = 0, hi = 0;
        interval_range(n, lo, hi);
        const double x[3] = {lo, (lo + hi) / 2.0, hi};
        for (int i = 0; i <= electrons; ++i) {
            double model[3][4];
            if (from_model)
                for (int p = 0; p < 3; ++p) quiran_cross(zp, i, zt, model[p], x[p]);
            for (int k = 0; k < 4; ++k) {
                double a[3];
                if (from_model) {
                    const double y[3] = {model[0][k], model[1][k], model[2][k]};
                    quadratic(x, y, a);
                } else {
                    a[0] = 100.0 * (k + 1) + i + 0.01 * n;
                    a[1] = 0.001 * (k + 1);
                    a[2] = 1e-6 * (i + 1);
                }
                std::fprintf(fp, " e_in= %2d  %+2d    %15.7e%15.7e%14.6e\n", i, change_of_kind[k], a[0], a[1], a[2]);
            }
        }
    }
    if (std::fclose(fp) != 0) {
        std::printf("mkxfit: cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("mkxfit: wrote %s\n", path.c_str());
    return 0;
}
