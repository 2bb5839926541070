// Decay in flight: an ion that may decay while it crosses a field-free drift
// or a homogeneous dipole, with two-body decay kinematics.
#pragma once

#include "core/elements.h"
#include "core/ray.h"

// Masses of the emitted bodies, MeV.
constexpr double decay_electron_mev = 0.511;
constexpr double decay_alpha_mev = 3728.4010607303258;
constexpr double decay_proton_mev = 938.783036696505;
constexpr double decay_neutron_mev = 939.5654134631923;  // 1.00866491597 u

// The decay element (slots: 1 length cm, 2 parent mass u, 3 parent Z, 4 mode
// 1 alpha .. 6 neutron, 6 Q MeV, 7 decay constant 1/s (<= 0: the ion decays
// inside the element for sure), 8 daughter mass u, 10 field shape, 11-13
// reference ion A, Z, E (MeV/u), 14 bending radius cm). With iflag != 0 an
// ion of the parent nuclide may decay: one draw for the decay point, one more
// for the beta share (modes 2, 4), then cos(theta*) and phi*. The ray is
// carried through the element in any case (x, a, y, b, time and flight time
// in us), the daughter with its new energy, mass and charge; a daughter of
// fewer protons than the parent's electrons keeps as many electrons as it
// has protons (a neutral atom).
void sidecay(int i_element, const ElementData& d_data, Ray& d_teilchen, int iflag);

// Transport of the element's field over d_length cm: shape <= 0 drift, 1
// dipole of radius param1 (cm) to first order with the momentum deviation of
// the ray from the reference ion (a_ref u, z_ref, e_ref MeV/u), >= 2 none.
// Updates the working copies d_x (cm), d_a (mrad), d_y, d_b, writes them into
// ray entries 1 to 4 and adds d_tof (us) to the time and the flight time.
void sidecay_calc_matrix(double& d_x, double& d_a, double& d_y, double& d_b, Ray& d_teilchen, int i_shape,
                         double d_length, double d_tof, double a_ref, double z_ref, double e_ref, double param1,
                         double param2);
