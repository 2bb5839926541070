// Stop element: the ion stops in a thick absorber.
#pragma once

#include <vector>

#include "core/elements.h"
#include "core/ray.h"

// Stop element (type code 17): absorber mass slot 1 (u), code slot 2. Gives
// the ray its range with range straggling (entry 11, mg/cm2; one normal
// draw), multiplies the weight by the probability of surviving the stopping
// without a nuclear reaction, and books the whole kinetic energy as the
// energy loss (entry 13, MeV). Position, angles, energy, time and charge
// state stay. i_data is not read.
void sistop(int i_element, const std::vector<int>& i_data, const ElementData& d_data, Ray& d_teilchen);
