// Field-free drift, collimators and slits, and the magnetic-rigidity slit.
// None of these handlers draws a random number.
#pragma once

#include "core/elements.h"
#include "core/ray.h"

// Momentum constant: p = m * sqrt(E * (E + korvel_two_u)) MeV/c for a mass m
// in u and a kinetic energy E in MeV/u (twice the atomic mass unit in MeV).
constexpr double korvel_two_u = 1862.9881908;
constexpr double korvel_u_mev = 931.4940954;       // atomic mass unit, MeV
constexpr double korvel_c_cm = 29979245800.0;      // speed of light, cm/s

// Moves the ray through a field-free section of length slot 1 (cm): x and y
// along the angles, time and flight time (entries 6, 12) by the path length
// over the speed, in us. A ray without speed is moved but keeps its time.
void sidrift(int i_element, const ElementData& d_data, Ray& d_teilchen);

// Collimator or slit of shape slot 1 (0-1 rectangle, 2 angle slit,
// 3 ellipse, 4 rectangle with cut corners, 5-6 rhombus), centre slots 2-3,
// half-widths slots 4-5, corner parameter slot 6. A ray outside the opening
// is stopped: b_exist = 0 and every ray entry 0.
void sicoll(int i_element, const ElementData& d_data, Ray& d_teilchen, int& b_exist);

// Rigidity slit: stops a ray whose momentum per charge (MeV/c per charge)
// lies outside slots 15..14, or whose x, y, a, b lie outside the windows of
// slots 5-12. Bounds themselves pass. A neutral atom (no charge, no momentum
// per charge) is stopped. A stopped ray: b_exist = 0, entries 0.
void sibrsl(int i_element, const ElementData& d_data, Ray& d_teilchen, int& b_exist);

// Set-up of a rigidity slit record: the central momentum per charge of the
// reference ion (mass slot 1 in u, charge slot 2, energy slot 3 in MeV/u) into
// slot 13 and the window of +-slot 4 percent into slots 14 (upper) and 15
// (lower). Returns false, writing nothing, when the reference charge is 0 or
// not a finite number.
bool br_slit_window(ElementRecord& rec);
