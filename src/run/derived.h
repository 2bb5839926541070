// Derived element values: the second set-up pass turns the deck values of
// the elements that carry matter, a reaction target or a decay into the
// values their handlers read during tracking (materials loaded, masses
// converted, thicknesses in the handlers' units, radiation lengths, fusion
// windows, decay constants). Each routine works on element i of run.d_data;
// a refused element prints a line naming it and sets opt.b_error (the pass
// then ends), or stops the process where noted.
#pragma once

#include "core/elements.h"

// Bounds of the deck values the handlers compute with: beyond them squares,
// sums of squares over every ray and products of the maps overflow into
// infinities or NaN. Lengths, positions and half-widths in cm, angles in
// mrad and time spreads in percent stay within +-1e9; times in us within
// +-1e15 (about 32 years: a storage ring holds ions for hours or months);
// energies per u of reference ions (matrices, thickness references, rigidity
// slits, decays in magnets, coolers) within 0 to 450 GeV/u, as the beam's
// own; reaction and decay energies within +-1e9 MeV; thicknesses within 1e12
// mg/cm2 (kilometres of lead) and 0 or more where a negative one is no layer
// (gas, target, matter slabs); densities within 1e-20 mg/cm3 (below the
// residual gas of any vacuum) to 1e6 mg/cm3 (above every material);
// reference masses within 0 to 400 u (the mass tables) and reference charges
// within 1 to 120; material masses within 0 to 1e6 u; straggling factors,
// relative spreads, smearing widths, switches, reaction kinds and angles in
// degrees within +-1e9. A sign an element gives a meaning to is never
// refused.
constexpr double korvel_max_extent = 1e9;
constexpr double korvel_max_time = 1e15;
constexpr double korvel_max_thickness = 1e12;
constexpr double korvel_max_reference_mass = 400.0;
// Lowest energy of a beam above 0 (MeV/u): 1 ueV per nucleon, the thermal
// energy of a heavy ion at about 1 K.
constexpr double korvel_min_beam_energy = 1e-12;
// Material masses: up to 1e6 u (a compound's molecule as written).
constexpr double korvel_max_material_mass = 1e6;
constexpr double korvel_min_density = 1e-20;
constexpr double korvel_max_density = 1e6;
// Thinnest curved plate given by its thickness coefficients (cm): below an
// atomic layer.
constexpr double korvel_min_plate = 1e-9;
// Reaction values of the target elements (and of reactions in a wedge): the
// momentum width (a factor on the model's width, 1 the physical one; a
// Lorentzian's half width in MeV/c, physical ones below 1000), the factor on
// the Coulomb deflection at the grazing distance (1 the physical one, the
// largest a target nucleus gives) and the momentum-shift selector and factor
// (bands down to -3.5; a factor of 1 shifts by 13 MeV/c per removed nucleon).
constexpr double korvel_max_momentum_width = 1e4;
constexpr double korvel_max_coulomb_factor = 10.0;
constexpr double korvel_max_momentum_shift = 100.0;

// Largest magnitude a ray's entry may take: a ray with an entry beyond it (or
// one that is not a number) is lost, the way a ray stopped by a slit is, and
// a READ input may hold any value within it. Squares of such values summed
// over 1e28 rays stay finite, and it lies above every value a run of deck
// values within the bounds above makes (weights of fragment rates 1e100 apart
// times two target thicknesses of 1e12 mg/cm2 stay below 1e125).
constexpr double korvel_max_ray_value = 1e140;

// Checks the deck values of element i (type `code`) against the bounds above,
// first pass of loops; false after a line naming the element, the value and
// its bounds (opt.b_error set).
bool siinit_values_ok(int i, int code, const ElementRecord& s);

// The same check for one value: true when lo <= v <= hi, else a line
// "<E> kind (element i): what v unit outside lo to hi", opt.b_error set.
bool siinit_value_ok(int i, const char* kind, const char* what, double v, double lo, double hi,
                     const char* unit);

// The check for a value v that the set-up computed from the deck value
// `written` (a thickness converted by its mode): as siinit_value_ok, but a v
// too large for a number is told by the value as written.
bool siinit_converted_ok(int i, const char* kind, const char* what, double v, double written, double lo,
                         double hi, const char* unit);

// Reaction kinds of the target and reaction-target elements: a kind from
// 0.001 to 0.99 selects no momentum model. Checked before the fragment table
// is built, whose fission filter acts on every kind that rounds to 1 (0.5 on),
// so that such a kind is refused the one way whatever its fragments. False
// after a line naming the element and the kind (opt.b_error set).
bool deck_reaction_kinds_ok();

// Loads the material of the record (mass slot, charge/code slot) and converts
// its mass: for an element (code up to 200) a mass equal to its mass number
// becomes the table mass of the nucleus, a mass of 0 the material's mean
// mass; other masses, and every compound mass, stay. Returns the mass number
// of the converted mass (integer part of mass + 0.5).
int derive_material_mass(ElementRecord& s, int mass_slot, int z_slot);

// Fusion barrier (MeV) of a beam (mass a_b u, charge z_b) on a target
// (mass a_t, charge z_t).
double fusion_barrier(double a_b, double z_b, double a_t, double z_t);

// Primary-beam mode the pass ends with: slot 2 of the last primary-beam
// element before the end element, 0 without one.
int deck_primary_mode();

// Gas drift (code 9): material, mass, radiation length (slot 25) of the
// integer mass; a mass below the charge (Z up to 120) is refused.
void siinit_gasdrift_element(int i);

// Matter (code 20): material, mass, radiation length (25), tilt angle in rad
// (24), thickness in cm (26) by the thickness mode (1 fraction of a reference
// ion's range, 2 cm, 3 mg/cm2), shape parameters (27, 28). Refused: a density
// outside the bounds above, a mass without mass number, thickness modes other
// than 1..3, a thickness below 0 or above korvel_max_extent cm (a linear
// wedge, shape 1, may have a thickness of -korvel_max_extent cm or more at
// x = 0 when its slope is not 0: its thin edge lies off the axis), a slope or
// shape parameter beyond +-korvel_max_extent cm, wire or strip spacing 0 or
// below, and a charge-state mode that asks for charge changes in an element
// while the charge-exchange routines are not wired.
void siinit_matter_element(int i);

// Wedge (code 12): material, mass, radiation length (22), coefficients T0..T2
// (17..19) and, curved modes, T3, T4 (26, 27). A mode outside 1..12 stops the
// process (-66). Refused: a density outside the bounds above, a mass without
// mass number, coefficients beyond their bounds (T0 of a planar wedge and
// every T1..T4 within +-korvel_max_thickness in the units of the mode, T0 of
// a curved plate within +-korvel_max_extent cm, from korvel_min_plate in
// modes 7 to 10), a planar wedge in a run whose primary-beam mode asks for
// reactions inside layers (not in this version), a curved plate given by its
// thickness coefficients (modes 7..10) with c0 = T1 / rho / T0 of 1 or below
// (no plate).
void siinit_wedge_element(int i);

// Stop (code 17): material and mass; prints "output: %f %d\n".
void siinit_stop_element(int i);

// Target (code 11): material, mass, run.d_at, run.i_zt, run.d_dt (thickness
// mg/cm2 by mode 1..6) into slot 15, radiation length 16, fusion window 23,
// 24. A compound stops the process (-66). Refused: a density outside the
// bounds above, a thickness mode outside 1..6, a thickness of 0 or below (no
// production rate) or above korvel_max_thickness.
void siinit_target_element(int i);

// Reaction target (code 10): material, mass, thicknesses (15, 18), radiation
// length (16), fusion window (24, 25), with the checks of the element.
// Refused: a density outside the bounds above.
void siinit_reaction_target_element(int i);

// Decay in flight (code 29): daughter mass (8), Q (6, when 0), decay constant
// (7, 1/s, or -1). Refused: decay modes outside 1..6, a daughter that is no
// nucleus of 1 to 120 protons, a Q (given or from the masses) of 0 or below
// (of 1.022 MeV or below for beta+), and for the dipole (field 1) a
// reference ion of a charge outside 1 to 120 or without mass or energy.
void siinit_decay_element(int i);
