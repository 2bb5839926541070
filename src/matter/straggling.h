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

// ---------------------------------------------------------------- analytic widths
// The widths of an ion that leaves a piece of matter with almost no energy
// (below 1 keV/u), where the splines are not used; the matter layer, the gas
// drift and the wedge take them.

// Kinematics of an ion of mass ap (u) at e MeV/u: p (MeV/c) and beta.
struct IonMotion {
    double p;
    double beta;
};
IonMotion ion_motion(double ap, double e);

// Highland's angular width (rad) for charge zp over d mg/cm2 of radiation
// length lr mg/cm2, entry (p0, beta0) and exit (p, beta) kinematics.
double highland_width(const IonMotion& in, const IonMotion& out, int zp, double d, double lr);

// Low-energy angular width (rad) of an ion (charge zp, mass ap u) over d
// mg/cm2 of a material of charge zt and mass number at, at the mean energy
// e_m MeV/u.
double low_energy_width(int zp, int zt, int at, double d, double e_m, double ap);

// Bohr's energy width (MeV of the whole ion) of the same passage from e0 to
// e MeV/u, with the velocity of the mean energy e_m.
double bohr_width(int zp, int zt, int at, double d, double e0, double e, double e_m, double ap);
