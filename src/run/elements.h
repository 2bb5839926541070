// Small per-ray elements: smearing and the flight-time reset.
#pragma once

#include "core/elements.h"
#include "core/ray.h"

// Smears the ray with seven normal draws, one per width in slot order
// (x cm, a mrad, y cm, b mrad, energy MeV/u, time us, flight time us); all
// seven are drawn even when a width is 0.
void sirand(int i_element, const ElementData& d_data, Ray& d_teilchen);

// Starts the flight-time clock anew (entry 12 = 0).
void sireset(Ray& d_teilchen);
