// Constant tables of the loss and capture model: binding energies of the
// projectile's outermost electrons and the reduced ionisation functions of
// its K, L and M shells.
#pragma once

namespace charge_tables {

// PRODAT[Z][0] = Z; PRODAT[Z][1..6] = binding energy (eV) of the outermost
// electron of the ion with 1, 2, 3, 10, 11, 28 electrons (B1, B2, B3, B10,
// B11, B28); 1.0 where the configuration does not exist. Z = 0 .. 120.
extern const double PRODAT[121][7];

// Reduced ionisation functions, 40 eta rows j (index 4 (j - 1) + c) of 4
// values. K and L tables: column c at theta number c + 1 of the grid;
// M tables: column c at theta number 4 - c.
extern const double ar_fk0[160];  // K shell (1s)
extern const double ar_fl1[160];  // L1 (2s)
extern const double ar_fl2[160];  // L2 (2p, per electron pair)
extern const double ar_fm1[160];  // 3s
extern const double ar_fm2[160];  // 3p
extern const double ar_fm3[160];  // 3d

}  // namespace charge_tables
