// Charge-exchange fit files: quadratic fits in energy of the loss and capture
// cross sections of one projectile/target pair, per electron number, kind of
// change and energy interval.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "charge/exchange.h"
#include "core/input.h"
#include "core/state.h"

ChargeState charge_state;

namespace {

// Text of the columns first .. last of a piece (shorter pieces give what is there).
std::string columns(const std::string& piece, std::size_t first, std::size_t last)
{
    if (first >= piece.size()) return std::string();
    return piece.substr(first, last - first + 1);
}

int int_field(const std::string& piece, std::size_t first, std::size_t last)
{
    return std::atoi(columns(piece, first, last).c_str());
}

double double_field(const std::string& piece, std::size_t first, std::size_t last)
{
    return std::atof(columns(piece, first, last).c_str());
}

// Next piece of at most 61 characters of the file (a longer line continues
// as further pieces); false at the end of the file.
bool read_piece(FILE* fp, std::string& piece)
{
    char buf[62];
    if (std::fgets(buf, sizeof buf, fp) == nullptr) return false;
    piece.assign(buf);
    return true;
}

bool starts_with(const std::string& s, const char* prefix)
{
    return s.rfind(prefix, 0) == 0;
}

// Kind of change for a change in the electron number: -2 -> 0, -1 -> 1,
// +1 -> 2, +2 -> 3; -1 for anything else.
int kind_of_change(int change)
{
    switch (change) {
    case -2: return 0;
    case -1: return 1;
    case 1: return 2;
    case 2: return 3;
    default: return -1;
    }
}

// True when the fit a0 + (a1 + a2 E) E of energy interval `interval` is
// finite over the interval (up to the beam limit of 450 GeV/u in the last).
// Its sign is not looked at: a fit may well be negative somewhere in its
// interval (near E = 0, say); the layer that uses a negative value reports it
// and crosses the rest of the layer without charge change. Interval 0 is
// never used.
bool fit_finite(double a0, double a1, double a2, int interval)
{
    static const double bound[10] = {0.0, 0.0, 30.0, 90.0, 150.0, 290.0, 450.0, 600.0, 1000.0, 450000.0};
    if (!std::isfinite(a0) || !std::isfinite(a1) || !std::isfinite(a2)) return false;
    if (interval < 1) return true;
    auto sigma = [&](double e) { return a0 + (a1 + a2 * e) * e; };
    return std::isfinite(sigma(bound[interval])) && std::isfinite(sigma(bound[interval + 1]));
}

}  // namespace

std::string xfit_file_name(int Zp, int Zt)
{
    char name[32];
    std::snprintf(name, sizeof name, "%02d-%02d.xfit", Zp, Zt);
    return name;
}

void read_table_cross(int Zp, int Zt, int /*i_am*/, double /*d_am*/, double /*thickness*/)
{
    ChargeState& s = charge_state;
    for (auto& by_kind : s.d_qsig)
        for (auto& by_coef : by_kind)
            for (auto& by_interval : by_coef) by_interval.fill(0.0);

    const std::string name = xfit_file_name(Zp, Zt);
    std::printf("<I> read charge exchange cross sections %s for\n", name.c_str());
    std::printf("    Z_p=%d on Z_t=%d\n", Zp, Zt);

    const std::string path = run.KORVEL_DATA + name;
    FILE* fp = input_fopen(path, "r");
    if (fp == nullptr) {
        std::printf("*** ERROR : FILE %s NOT FOUND\n", path.c_str());
        std::printf("            no charge exchange\n");
        for (int k = 0; k < qsig_intervals; ++k) {
            for (int i = 1; i < qsig_electrons; ++i) {
                s.d_qsig[i - 1][2][0][k] = 1e-10;
                s.d_qsig[i][1][0][k] = 1e-10;
            }
        }
        return;
    }

    std::string piece;
    int line = 0;
    while (line < 3 && read_piece(fp, piece)) {
        ++line;
        if (line < 3) continue;
        if (int_field(piece, 4, 6) != Zp) std::printf("*** ERROR : wrong Z_proj. on file\n");
        if (int_field(piece, 16, 18) != Zt) std::printf("*** ERROR : wrong Z_target on file\n");
    }

    int interval = 0;  // fits before the first interval line go to interval 0, never evaluated
    while (read_piece(fp, piece)) {
        ++line;
        if (starts_with(piece, "energy interval")) {
            interval = int_field(piece, 16, 18);
        } else if (starts_with(piece, " e_in=")) {
            const int i = int_field(piece, 7, 8);
            const int kind = kind_of_change(int_field(piece, 11, 12));
            if (i < 0 || i >= qsig_electrons || kind < 0 || interval < 0 || interval >= qsig_intervals) {
                std::printf("warning: %s: fit for %d electrons, change %d, interval %d cannot be stored\n",
                            name.c_str(), i, int_field(piece, 11, 12), interval);
                continue;
            }
            const double a0 = double_field(piece, 17, 31);
            const double a1 = double_field(piece, 32, 46);
            const double a2 = double_field(piece, 47, 60);
            if (!fit_finite(a0, a1, a2, interval)) {
                std::printf("warning: %s, line %d: fit %g %g %g for %d electrons, change %d, interval %d gives"
                            " cross sections that are not finite; passed over\n",
                            name.c_str(), line, a0, a1, a2, i, int_field(piece, 11, 12), interval);
                continue;
            }
            s.d_qsig[i][kind][0][interval] = a0;
            s.d_qsig[i][kind][1][interval] = a1;
            s.d_qsig[i][kind][2][interval] = a2;
        }
    }
    std::fclose(fp);
}

bool read_table_cross_for_pair(int Zp, int Zt, int i_am, double d_am, double thickness)
{
    ChargeState& s = charge_state;
    if (s.loaded_zp == Zp && s.loaded_zt == Zt) return false;
    read_table_cross(Zp, Zt, i_am, d_am, thickness);
    s.loaded_zp = Zp;
    s.loaded_zt = Zt;
    return true;
}

int table_cross_interval(double E)
{
    if (E <= 30.0) return 1;
    if (E <= 90.0) return 2;
    if (E <= 150.0) return 3;
    if (E <= 290.0) return 4;
    if (E <= 450.0) return 5;
    if (E <= 600.0) return 6;
    if (E <= 1000.0) return 7;
    return 8;
}

void table_cross(int /*Zp*/, int i, int /*Zt*/, double sigma[4], double E)
{
    for (int k = 0; k < 4; ++k) sigma[k] = 0.0;
    if (i < 0 || i >= qsig_electrons) return;
    const int n = table_cross_interval(E);
    const auto& fits = charge_state.d_qsig[i];
    for (int k = 0; k < 4; ++k) sigma[k] = fits[k][0][n] + (fits[k][1][n] + fits[k][2][n] * E) * E;
}
