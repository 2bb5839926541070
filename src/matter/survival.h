// Probability that an ion crosses a layer of matter without a nuclear
// reaction and without electromagnetic dissociation.
#pragma once

// Survival probability (1 for no loss) of the ion (mass d_ap u, charge i_zp)
// in a layer of mass number i_at and charge or compound code i_zt (above 200:
// a compound, split into the components of its loaded stopping record),
// d_thick mg/cm2 thick, entered at d_en_in and left at d_en_out MeV/u; the
// cross sections are taken at the mean of the two energies. An element of
// mass number 0 prints a line and gives 0; a compound without loaded
// stopping data stops the process (-87).
double ueberl(double d_ap, int i_zp, int i_at, int i_zt, double d_thick, double d_en_in,
              double d_en_out);
