// Beam element: draws the starting values of every ray (transverse
// coordinates, energy, time) around the beam's reference values, and gives the
// ray the mass, nuclear charge and electrons of the primary beam.
//
// All draws come from the run's one random stream (prn, rnorm); the number and
// order of the draws is part of the behaviour.
#pragma once

#include <array>
#include <vector>

#include "core/elements.h"
#include "core/ray.h"

// A ray whose energy comes out above this value (MeV/u) is drawn anew.
constexpr double korvel_beam_energy_limit = 450000.0;
// Draws of one ray allowed before a beam that cannot reach the energy limit is
// refused (the run stops with -22).
constexpr int korvel_beam_max_draws = 100000;

// Whole-beam widths and centres in the order x (cm), a (mrad), y (cm),
// b (mrad), energy deviation (percent), time deviation (percent).
using BeamAxes = std::array<double, 6>;

// Draws the ray of the beam element `i_element`: entries 1-6 (x, a, y, b,
// energy in MeV/u, time in us), 7 mass = d_a0 (u), 8 nuclear charge = i_z0,
// 9 electrons (slot 6), 12 flight time = time. Other entries are left alone.
// i_data and i_chpos are not used. A ray above 450 GeV/u is drawn again: the
// message is printed at its first redraw, and a ray that needed more than one
// redraw gets a line with their count; after korvel_beam_max_draws draws the
// process stops with -22.
void sibeam(int i_element, const std::vector<int>& i_data, const ElementData& d_data,
            Ray& d_teilchen, int& i_chpos, int i_z0, double d_a0);

// Lowest energy (MeV/u) the beam element `s` can draw, when its modes bound
// the energy spread; -infinity when a Gaussian or sheared mode leaves the
// energy unbounded below (then any energy may come out).
double beam_lowest_energy(const ElementRecord& s);

// Widths of a Gaussian energy spread below its centre that a beam's energies
// are taken to reach (a draw beyond 8 widths has a chance of 6e-16).
constexpr double beam_gauss_widths = 8.0;

// Lowest energy in MeV/u that the beam element draws, Gaussian spreads taken
// to beam_gauss_widths widths; below 0 the rays would have no rigidity.
double beam_energy_floor(const ElementRecord& s);

// Draws one coordinate pair by pair mode `mode`: 0 fixed at centre + half-width,
// 1 uniform rectangle, 2 Gaussians of sigma max, 4 uniform ellipse, 5 ellipse
// sheared by the tilt r12 (degrees); other modes fall back to 1 with a message.
void sigen(double& ray1, double& ray2, int mode, double max_1, double max_2, double r12,
           double ver_1, double ver_2);

// Whole-beam mode 6: uniform six-dimensional ellipsoid in (x, a, y, b, dE, dT).
// Writes ray entries 1-6 (energy and time as deviations in percent).
void siell6(Ray& d_teilchen, const BeamAxes& max, const BeamAxes& ver);
// Whole-beam mode 7: uniform four-dimensional ellipsoid in (x, a, y, b);
// writes entries 1-4.
void siell4(Ray& d_teilchen, const BeamAxes& max, const BeamAxes& ver);
// Whole-beam mode 8: uniform ellipses in (x, y) and in (a, b); writes 1-4.
void siell8(Ray& d_teilchen, const BeamAxes& max, const BeamAxes& ver);
// Whole-beam mode 9: six independent Gaussians of sigma max; writes 1-6
// (energy and time as deviations in percent).
void siell9(Ray& d_teilchen, const BeamAxes& max, const BeamAxes& ver);
