// Energy after a layer, range and range straggling of an ion in a loaded
// material. Ion: mass d_ap (u), nuclear charge i_zp, electrons i_qp, energy in
// MeV per u. Material: code i_zt (element Z or compound code 201..221) and
// mass d_at (u). Thicknesses and ranges in mg/cm2.
#pragma once

#include "matter/spline.h"

// Energy per u after the thickness d_weg (mg/cm2) of material i_zt, with the
// charge-state mode d_chstr (|c| < 0.5 plain, 0.5..1.5 scaled by
// (q / q_mean)^(2c), > 1.5 the loss of a bare ion of charge q). *i_error is 1
// when the ion stops in the layer (exit energy 0 or below), else 0.
// Stops the process (-63) for a material without stopping data.
void sienver(double d_ap, int i_zp, int i_qp, double d_en_anf, double d_at, int i_zt,
             double d_weg, double* d_en_end, double d_chstr, int* i_error);

// Range in mg/cm2 of the ion at d_energy MeV/u. Stops the process (-70) for a
// material without stopping data.
double sirange(double d_ap, int i_zp, double d_energy, double d_at, int i_zt);

// Range and range-straggling width, both mg/cm2. Stops the process (-81) for
// a material without stopping data.
void sisigra(double d_ap, int i_zp, double d_energy, double d_at, int i_zt, double* d_range,
             double* d_sigra);

// Mean charge used by the charge-state mode 0.5 <= c <= 1.5 at E MeV/u for
// the ion of charge i_zp (record r of the ion): the record's mean-charge
// spline with the 1.4 compressed splines, else the velocity formula
// Z (1 - exp(-130 beta / Z^0.6666)).
double mean_charge(const splines& r, int i_zp, double e_mean);
