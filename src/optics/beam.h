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

// A ray whose energy comes out above this value (MeV/u), or below 0, is drawn
// anew.
constexpr double korvel_beam_energy_limit = 450000.0;
// Draws of one ray allowed before a beam that cannot reach an energy from 0 to
// the energy limit is refused (the run stops with -22).
constexpr int korvel_beam_max_draws = 100000;

// Run-wide state of the beam element.
struct BeamState {
    bool b_below_zero_told = false;  // the message of a draw below 0 MeV/u was printed
};
extern BeamState beam_state;

// Clears the beam's run-wide state (the set-up of a beam element does it).
void beam_reset();

// Whole-beam widths and centres in the order x (cm), a (mrad), y (cm),
// b (mrad), energy deviation (percent), time deviation (percent).
using BeamAxes = std::array<double, 6>;

// Draws the ray of the beam element `i_element`: entries 1-6 (x, a, y, b,
// energy in MeV/u, time in us), 7 mass = d_a0 (u), 8 nuclear charge = i_z0,
// 9 electrons (slot 6), 12 flight time = time. Other entries are left alone.
// i_data and i_chpos are not used. A ray above 450 GeV/u or below 0 MeV/u is
// drawn again whole, with all its draws in the same order: above 450 GeV/u
// the message is printed at the ray's first redraw, and a ray that needed more
// than one such redraw gets a line with their count; below 0 a message is
// printed once per run (see beam_state). After korvel_beam_max_draws draws
// the process stops with -22.
void sibeam(int i_element, const std::vector<int>& i_data, const ElementData& d_data,
            Ray& d_teilchen, int& i_chpos, int i_z0, double d_a0);

// Lowest energy (MeV/u) the beam element `s` can draw, when its modes bound
// the energy spread; -infinity when a Gaussian or sheared mode leaves the
// energy unbounded below (then any energy may come out).
double beam_lowest_energy(const ElementRecord& s);

// Highest energy (MeV/u) the beam element `s` can draw, when its modes bound
// the energy spread; +infinity when a Gaussian or sheared mode leaves the
// energy unbounded above (or is left to the draws).
double beam_highest_energy(const ElementRecord& s);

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
