// Drift through a thin gas and the electron cooler.
#pragma once

#include "core/elements.h"
#include "core/ray.h"

// Drift in gas (type code 9): length slot 1 (cm) filled with slot 4 mg/cm2 of
// gas (mass slot 2 u, code slot 3; integer mass = integer part of 0.2 + mass),
// radiation length slot 25, straggling multipliers slots 5 (angle) and 6
// (energy). Straight drift with the mean loss, angular straggling that also
// spreads the position, energy straggling, flight time (us), survival weight
// and energy loss (MeV). Draws exactly five normal deviates (x, y, a, b,
// energy), also when the ion stops. i_error: 0, or 1 when the ion stops.
void sigasdrift(int i_element, const ElementData& d_data, Ray& d_teilchen, int& i_error);

// Electron cooler (type code 30): the ray gets the energy slot 2 (MeV/u) with
// a relative momentum spread of slot 3 percent, shaped by the mode slot 1:
// 0 fixed, 1 uniform (three uniform draws), 2 gaussian (three normal draws),
// 3 Lorentzian cut at ten half-widths (three uniform draws). Writes a, b
// (mrad) and the energy only; other modes set the energy and give a = b = 0
// (the set-up refuses them). b_exist is never changed.
void sicooler(int i_element, const ElementData& d_data, Ray& d_teilchen, int& b_exist);
