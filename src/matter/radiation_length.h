// Radiation length of a material.
#pragma once

// Radiation length in mg/cm2 of the material of mass `mass` (u) and charge or
// compound code `z`: tabulated for well-known materials, otherwise the Tsai
// formula with the Coulomb correction.
double sirale(double mass, int z);

// Tsai's radiation length in mg/cm2 of an element of mass `mass` (u) and
// charge z, with the Coulomb correction (fine-structure constant 1/137).
double tsai_radiation_length(double mass, int z);
