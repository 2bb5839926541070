// Straggling widths from the stopping splines and the passage of one piece of
// matter on a ray (mean loss, angular kick, energy spread).
#pragma once

// Angular width in rad of the ion (mass d_ap u, charge i_zp) slowing from
// d_en_in to d_en_out MeV/u in material i_zt. Stops the process (-77) for a
// material without stopping data.
float sisigan(double d_ap, int i_zp, double d_en_in, double d_en_out, double d_at, int i_zt);

// Energy width in MeV of the whole ion for the same passage. Stops the
// process (-78) for a material without stopping data.
float sisigen(double d_ap, int i_zp, double d_en_in, double d_en_out, double d_at, int i_zt);

// One piece of matter (d_d mg/cm2 of material i_zt, mass d_at u, radiation
// length d_lr mg/cm2) on a ray: the mean loss of sienver, then the angles a,
// b (mrad) and the energy (MeV/u) each get a gaussian kick, scaled by d_klwi
// (angle) and d_enstr (energy). Draws exactly three rnorm() values (a, b,
// energy) unless the ion stops in the mean loss, which draws none.
// *i_error is 1 when the ion stops.
void sienwi(double d_at, int i_zt, double d_d, double d_ap, int i_zp, int i_qp, double* d_energy,
            double* d_a, double* d_b, double d_klwi, double d_enstr, double d_chstr, double d_lr,
            int* i_error);
