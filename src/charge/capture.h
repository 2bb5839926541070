// Electron capture by a fast ion (non-radiative from the target's K, L, M
// shells; radiative into the ion's K, L, M shells) and the reduced
// ionisation functions of the ion's shells. All cross sections in barn.
// Every routine reads the kinematic variables of charge_state (GA, BETA,
// D1, D2, GAG, ETA), set by quiran_kinematics() or quiran_cross().
#pragma once

// Sets the kinematic working variables of charge_state for E MeV/u:
// GA = 1 + E / 931.494061, BSQ, BETA, BSA = 18780 BSQ, D2, D1, GAG, ETA.
void quiran_kinematics(double E);

// Shell whose interpolation grids set_ionisation_grid() loads.
enum IonisationShell { SHELL_K = 1, SHELL_L = 2, SHELL_M = 3 };

// Loads the eta grid (ETATH[1..40]) and the theta grid (THETA[1..4]) of a
// shell's reduced ionisation tables into charge_state.
void set_ionisation_grid(IonisationShell shell);

// Non-radiative capture into the ion's shells: c[1] K, c[2] L, c[3] M
// (c[0] untouched) for the effective ion charge zeff in a target of nuclear
// charge zt, summed over the target's K, L and M electrons. code = 0.
void capcross(double c[4], int& code, double zeff, double zt);

// Radiative capture into the K shell of an ion of effective charge zeff
// whose K binding energy is b (eV), per target electron. code = 0.
void reccork(double& r, int& code, double zeff, double b);

// Radiative capture into the L shell (rl) and the M shell (rm = rl * 8/27)
// for the binding energy b (eV), per target electron. code = 0.
void reccorlm(double& rl, double& rm, int& code, double b);

// Ionisation cross section of one shell from the reduced table `name`
// ("fk0", "fl1", "fl2", "fm1", "fm2", "fm3") at the reduced velocity eta and
// screening theta, for the effective charge zeff and binding energy b (eV),
// relativistic factor included. The table's grids must be loaded
// (set_ionisation_grid). code 0: computed; -1 (sigma = 0): eta = 0, b = 1.0
// (shell absent) or an unknown table.
void intpoklm(const char* name, double& sigma, int& code, double eta, double theta, double zeff,
              double b);
