// Charge-changing cross sections of an ion in matter: the tabulated
// charge-exchange fits of one projectile/target pair, and the built-in loss
// and capture model. Also the run-wide state of the charge-state subsystem.
//
// Kinds of change (index of every sigma[4] below, all in barn):
//   0 loss of two electrons, 1 loss of one electron,
//   2 capture of one electron, 3 capture of two electrons.
#pragma once

#include <array>
#include <string>

// ---------------------------------------------------------------- state
constexpr int qsig_electrons = 23;   // electron numbers 0 .. 22
constexpr int qsig_kinds = 4;
constexpr int qsig_coefficients = 3; // a0, a1, a2
constexpr int qsig_intervals = 9;    // energy intervals 0 .. 8

struct ChargeState {
    // Fit coefficients d_qsig[electrons][kind][coefficient][interval] of the
    // pair loaded last: sigma = a0 + a1 E + a2 E^2 (E in MeV/u, barn).
    std::array<std::array<std::array<std::array<double, qsig_intervals>, qsig_coefficients>, qsig_kinds>,
               qsig_electrons>
        d_qsig{};
    // Pair (projectile Z, target Z) of the table in d_qsig; -1: none loaded yet.
    int loaded_zp = -1;
    int loaded_zt = -1;

    // Working variables of the loss and capture model, rewritten by every
    // quiran_cross call before use.
    double GA = 0, BSQ = 0, BETA = 0, BSA = 0, D2 = 0, D1 = 0, GAG = 0, ETA = 0;
    double SKIB = 0, SKIS = 0, SU2S = 0, SU2P = 0, SS2S = 0, SS2P = 0, SMIU = 0, SMIS = 0;
    double BP1S = 0, BP1SS = 0, BP2SU = 0, BP2PU = 0, BP2SS = 0, BP2PS = 0;
    double KIB = 0, KIS = 0, LIS = 0, MIS = 0;
    // Interpolation grids of the reduced ionisation tables, set before each
    // group of interpolations: ETATH[1..40] (eta), THETA[1..4] (theta).
    std::array<double, 41> ETATH{};
    std::array<double, 5> THETA{};
};
extern ChargeState charge_state;

// ---------------------------------------------------------------- fit tables
// Loads the charge-exchange fits of projectile Zp on target Zt from the file
// "ZZ-zz.xfit" in run.KORVEL_DATA into charge_state.d_qsig (cleared first).
// A missing file leaves a near-zero default (1e-10 b for one-electron loss
// and capture). Every fit line is stored as read, also one that is negative
// somewhere in its interval; only a fit that is not finite over its interval
// (a coefficient that is nan or infinite, or a value beyond the double range)
// is passed over with a warning naming the file and the line. The last three
// arguments are not used. Never fails.
void read_table_cross(int Zp, int Zt, int i_am, double d_am, double thickness);

// Loads the pair (Zp, Zt) with read_table_cross unless it is the pair loaded
// last (the first call always loads). Returns true when it read the file.
bool read_table_cross_for_pair(int Zp, int Zt, int i_am, double d_am, double thickness);

// Name of the fit file of a pair: "92-06.xfit" for Zp = 92 on Zt = 6 (two
// digits each; a charge of 100 or more is written with three).
std::string xfit_file_name(int Zp, int Zt);

// Energy interval (1 .. 8) of the fits for E MeV/u; each interval includes
// its upper bound: 30, 90, 150, 290, 450, 600, 1000, above.
int table_cross_interval(double E);

// The four cross sections (barn) of an ion with i electrons at E MeV/u from
// the fits loaded last; Zp and Zt are not used. Electron numbers outside
// 0 .. 22 have no fits and get four zeros.
void table_cross(int Zp, int i, int Zt, double sigma[4], double E);

// ---------------------------------------------------------------- model
// One-electron loss (sigma[1]) and capture (sigma[2]) cross sections in barn
// of an ion of nuclear charge Zp (1 .. 120) carrying n electrons at E MeV/u in
// a target of nuclear charge Zt; sigma[0] = sigma[3] = 0. Below 30 MeV/u it
// prints a warning and gives four zeros. No random numbers.
void quiran_cross(int Zp, int n, int Zt, double sigma[4], double E);
