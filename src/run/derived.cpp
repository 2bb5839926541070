/*
 * Turns the deck values of matter, wedge, stop, target, reaction-target, gas-drift and decay
 * elements into the derived slots their handlers read, all in the record run.d_data[i].
 * siinit_values_ok first checks raw slots against value_bounds. Each per-kind routine then derives
 * the material mass, checks density and mass, and converts the thickness by its mode, using
 * reference_range for range fractions. It checks the converted values with siinit_converted_ok and
 * writes the results back into the record or run-wide fields. Refusals print a line and set
 * opt.b_error, which the routines also read to stop early. Fusion windows need the beam card
 * already stored in setup2_state.
 */
#include "run/derived.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "matter/energy_loss.h"
#include "matter/layer.h"
#include "matter/radiation_length.h"
#include "matter/stopping_data.h"
#include "matter/wedge.h"
#include "optics/beam.h"
#include "reactions/mass.h"
#include "core/abort.h"
#include "core/elements.h"
#include "core/numbers.h"
#include "core/sizes.h"
#include "core/state.h"
#include "run/setup2.h"

namespace {

// Neutron mass in u, taken as the emitted mass of decay mode 6 when Q is computed from the masses.
constexpr double neutron_u = 1.00866491597;

// Prints "<E> kind (element i): why" and sets the run-wide error flag without stopping; callers
// return after it themselves when later steps would use the refused value.
void refuse(int i, const char* kind, const char* why)
{
    printf("<E> %s (element %d): %s\n", kind, i, why);
    opt.b_error = 1;
}

// Density is a divisor of every length the handlers compute: a density near
// 0 makes them overflow.
bool density_ok(int i, const char* kind, double rho)
{
    // Written as a negated comparison so that NaN is refused here as well as 0 and negative
    // densities.
    if (!(rho > 0.0)) {
        char why[160];
        snprintf(why, sizeof why, "density %g mg/cm3 must be above 0", rho);
        refuse(i, kind, why);
        return false;
    }
    // A positive density can still be refused by the range check, e.g. 1e-25 mg/cm3 lies below
    // korvel_min_density.
    return siinit_value_ok(i, kind, "density", rho, korvel_min_density, korvel_max_density, "mg/cm3");
}

// The survival probability divides by the mass number, the mean free path of
// the charge changes is proportional to the mass.
bool mass_ok(int i, const char* kind, double mass)
{
    // Rounds the converted mass to its mass number: 0.6 u gives 1 and passes, 0.4 u gives 0 and is
    // refused.
    if (trunc_int(mass + 0.5) >= 1) return true;
    char why[160];
    snprintf(why, sizeof why, "material mass %g u gives no mass number", mass);
    refuse(i, kind, why);
    return false;
}

// Energy per u of a reference ion: 0 to the beam's limit.
bool reference_energy_ok(int i, const char* kind, double e)
{
    // Same bounds as the beam energy, so a reference ion is never faster per u than a beam may be.
    return siinit_value_ok(i, kind, "reference energy", e, 0.0, korvel_beam_energy_limit, "MeV/u");
}

// Range (mg/cm2) of the reference ion (mass, charge, energy in slots
// s[k], s[k+1], s[k+2]) in the element's material.
// A reference charge outside the stopping data refuses the element.
double reference_range(int i, const char* kind, const ElementRecord& s, int k, int a, int z)
{
    // The charge is truncated, so 6.9 in slot k+1 counts as 6; the 1 to 120 bound is checked
    // before mass and energy.
    const int z_ref = trunc_int(s[k + 1]);
    if (z_ref < 1 || z_ref > 120) {
        char why[160];
        snprintf(why, sizeof why, "reference ion charge %d for the thickness outside 1 to 120", z_ref);
        refuse(i, kind, why);
        return 0.0;
    }
    // On a refusal the range is 0, so the caller's thickness becomes 0; callers therefore test
    // opt.b_error after their mode switch.
    if (!siinit_value_ok(i, kind, "reference mass", s[k], 0.0, korvel_max_reference_mass, "u") ||
        !reference_energy_ok(i, kind, s[k + 2]))
        return 0.0;
    // sirange gets the reference ion's mass, charge and energy with the material's rounded mass
    // number a and charge z.
    return sirange(s[k], z_ref, s[k + 2], static_cast<double>(a), z);
}

// Shifts an energy window by the fusion barrier: an empty bound becomes b
// (lower) or b + 10 (upper), a given one is raised by b.
void shift_window(ElementRecord& s, int lower, int upper, double b)
{
    // Example with b = 5 MeV: a window (0, 3) becomes (5, 8) and (0, 0) becomes (5, 15); any bound
    // of 0 or below counts as empty.
    s[lower] = s[lower] <= 0.0 ? b : s[lower] + b;
    s[upper] = s[upper] <= 0.0 ? b + 10.0 : s[upper] + b;
}

// The beam's mass and charge come from setup2_state, so the beam card must be processed before any
// target asks for a window. A missing beam gives a line without an element number. Callers ignore
// the returned value.
bool fusion_window(ElementRecord& s, int lower, int upper, double a_t, double z_t)
{
    const Setup2State& st = setup2_state;
    if (st.d_beam_mass <= 0.0 || st.d_beam_z <= 0.0) {
        printf("**korvel-fusion error: no beam card\n");
        opt.b_error = 1;
        return false;
    }
    shift_window(s, lower, upper, fusion_barrier(st.d_beam_mass, st.d_beam_z, a_t, z_t));
    return true;
}

// Deck values of one element kind that must lie within bounds.
struct ValueBound {
    int code;
    int slot;
    const char* what;
    double lo, hi;
    const char* unit;
};

// Short aliases that keep the table rows on one line each.
constexpr double ext = korvel_max_extent;
constexpr double tmax = korvel_max_time;
constexpr double width = korvel_max_momentum_width;
constexpr double coulomb = korvel_max_coulomb_factor;
constexpr double shift = korvel_max_momentum_shift;
constexpr double mmat = korvel_max_material_mass;
// siinit_values_ok scans every row and stops at the first failing one, so row order decides which
// value of an element is reported. Rows of one kind may sit anywhere in the table. A new bound
// only needs a row.
constexpr ValueBound value_bounds[] = {
    {E_BEAM, 3, "time", -tmax, tmax, "us"},
    {E_BEAM, 8, "half-width of x", -ext, ext, "cm"},
    {E_BEAM, 9, "half-width of a", -ext, ext, "mrad"},
    {E_BEAM, 10, "tilt of the (x, a) ellipse", -ext, ext, "degrees"},
    {E_BEAM, 11, "centre of x", -ext, ext, "cm"},
    {E_BEAM, 12, "centre of a", -ext, ext, "mrad"},
    {E_BEAM, 14, "half-width of y", -ext, ext, "cm"},
    {E_BEAM, 15, "half-width of b", -ext, ext, "mrad"},
    {E_BEAM, 16, "tilt of the (y, b) ellipse", -ext, ext, "degrees"},
    {E_BEAM, 17, "centre of y", -ext, ext, "cm"},
    {E_BEAM, 18, "centre of b", -ext, ext, "mrad"},
    {E_BEAM, 20, "half-width of the energy", -ext, ext, "%"},
    {E_BEAM, 21, "half-width of the time", -ext, ext, "%"},
    {E_BEAM, 22, "tilt of the (energy, time) ellipse", -ext, ext, "degrees"},
    {E_BEAM, 23, "centre of the energy", -ext, ext, "%"},
    {E_BEAM, 24, "centre of the time", -ext, ext, "%"},
    {E_DRIFT, 1, "length", -ext, ext, "cm"},
    {E_SHIFT, 1, "x shift", -ext, ext, "cm"},
    {E_SHIFT, 2, "y shift", -ext, ext, "cm"},
    {E_SHIFT, 3, "length shift", -ext, ext, "cm"},
    {E_SHIFT, 4, "a shift", -ext, ext, "mrad"},
    {E_SHIFT, 5, "b shift", -ext, ext, "mrad"},
    {E_SHIFT, 6, "time shift", -tmax, tmax, "us"},
    {E_MATRIX, 2, "reference mass", 0.0, korvel_max_reference_mass, "u"},
    {E_MATRIX, 3, "reference charge", 1.0, 120.0, ""},
    {E_MATRIX, 4, "reference energy", 0.0, korvel_beam_energy_limit, "MeV/u"},
    {E_GASDRIFT, 1, "length", -ext, ext, "cm"},
    {E_GASDRIFT, 2, "material mass", 0.0, mmat, "u"},
    {E_GASDRIFT, 4, "areal density", 0.0, korvel_max_thickness, "mg/cm2"},
    {E_BRSLIT, 1, "reference mass", 0.0, korvel_max_reference_mass, "u"},
    {E_BRSLIT, 3, "reference energy", 0.0, korvel_beam_energy_limit, "MeV/u"},
    {E_BRSLIT, 4, "momentum window", -ext, ext, "%"},
    {E_BRSLIT, 5, "centre of x", -ext, ext, "cm"},
    {E_BRSLIT, 6, "centre of y", -ext, ext, "cm"},
    {E_BRSLIT, 7, "half-width of x", -ext, ext, "cm"},
    {E_BRSLIT, 8, "half-width of y", -ext, ext, "cm"},
    {E_BRSLIT, 9, "centre of a", -ext, ext, "mrad"},
    {E_BRSLIT, 10, "centre of b", -ext, ext, "mrad"},
    {E_BRSLIT, 11, "half-width of a", -ext, ext, "mrad"},
    {E_BRSLIT, 12, "half-width of b", -ext, ext, "mrad"},
    // materials; reference ions of thicknesses given as a fraction of a
    // range (checked further where the thickness mode uses them)
    {E_MATTER, 1, "material mass", 0.0, mmat, "u"},
    {E_WEDGE, 1, "material mass", 0.0, mmat, "u"},
    {E_TARGET, 1, "material mass", 0.0, mmat, "u"},
    {E_REACTION_TARGET, 1, "material mass", 0.0, mmat, "u"},
    {E_STOP, 1, "material mass", 0.0, mmat, "u"},
    {E_MATTER, 6, "reference mass", -ext, ext, "u"},
    {E_MATTER, 8, "reference energy", -ext, ext, "MeV/u"},
    {E_WEDGE, 8, "reference mass", -ext, ext, "u"},
    {E_WEDGE, 10, "reference energy", -ext, ext, "MeV/u"},
    {E_TARGET, 8, "reference mass", -ext, ext, "u"},
    {E_TARGET, 10, "reference energy", -ext, ext, "MeV/u"},
    {E_REACTION_TARGET, 8, "reference mass", -ext, ext, "u"},
    {E_REACTION_TARGET, 10, "reference energy", -ext, ext, "MeV/u"},
    {E_MATTER, 12, "x offset", -ext, ext, "cm"},
    {E_MATTER, 13, "y offset", -ext, ext, "cm"},
    {E_MATTER, 14, "rotation", -ext, ext, "degrees"},
    // straggling factors multiply widths, relative spreads the thickness
    // coefficients of each ray; beyond +-1e9 they overflow into infinities
    {E_MATTER, 15, "angular straggling factor", -ext, ext, ""},
    {E_MATTER, 16, "energy straggling factor", -ext, ext, ""},
    {E_MATTER, 18, "relative spread of T", -ext, ext, ""},
    {E_MATTER, 19, "relative spread of g2", -ext, ext, ""},
    {E_MATTER, 20, "relative spread of g3", -ext, ext, ""},
    {E_MATTER, 21, "charge-state switch", -ext, ext, ""},
    {E_MATTER, 22, "factor on the loss cross sections", -ext, ext, ""},
    {E_MATTER, 23, "factor on the capture cross sections", -ext, ext, ""},
    {E_WEDGE, 11, "angular straggling factor", -ext, ext, ""},
    {E_WEDGE, 12, "energy straggling factor", -ext, ext, ""},
    {E_WEDGE, 14, "relative spread of T0", -ext, ext, ""},
    {E_WEDGE, 15, "relative spread of T1", -ext, ext, ""},
    {E_WEDGE, 16, "relative spread of T2", -ext, ext, ""},
    {E_WEDGE, 20, "momentum width", -width, width, ""},
    {E_WEDGE, 21, "Coulomb factor", -coulomb, coulomb, ""},
    {E_WEDGE, 23, "charge-state switch", -ext, ext, ""},
    {E_GASDRIFT, 5, "angular straggling factor", -ext, ext, ""},
    {E_GASDRIFT, 6, "energy straggling factor", -ext, ext, ""},
    {E_TARGET, 11, "angular straggling factor", -ext, ext, ""},
    {E_TARGET, 12, "energy straggling factor", -ext, ext, ""},
    {E_TARGET, 13, "momentum width", -width, width, ""},
    {E_TARGET, 14, "Coulomb factor", -coulomb, coulomb, ""},
    {E_TARGET, 20, "momentum shift", -shift, shift, ""},
    {E_TARGET, 21, "reaction kind", -ext, ext, ""},
    {E_REACTION_TARGET, 11, "angular straggling factor", -ext, ext, ""},
    {E_REACTION_TARGET, 12, "energy straggling factor", -ext, ext, ""},
    {E_REACTION_TARGET, 13, "momentum width", -width, width, ""},
    {E_REACTION_TARGET, 14, "Coulomb factor", -coulomb, coulomb, ""},
    {E_REACTION_TARGET, 20, "momentum shift", -shift, shift, ""},
    {E_REACTION_TARGET, 21, "reaction kind", -ext, ext, ""},
    {E_REACTION_TARGET, 29, "relative spread of the thickness", -ext, ext, ""},
    {E_REACTION_TARGET, 30, "relative spread of the thickness slope", -ext, ext, ""},
    {E_DECAY, 1, "length", -ext, ext, "cm"},
    {E_DECAY, 6, "Q value", -ext, ext, "MeV"},
    {E_DECAY, 11, "reference mass", 0.0, korvel_max_reference_mass, "u"},
    {E_DECAY, 12, "reference charge", 0.0, 120.0, ""},
    {E_DECAY, 13, "reference energy", 0.0, korvel_beam_energy_limit, "MeV/u"},
    {E_DECAY, 14, "bending radius", -ext, ext, "cm"},
    {E_DECAY, 15, "second parameter of the field", -ext, ext, ""},
    {E_TARGET, 23, "first reaction energy", -ext, ext, "MeV"},
    {E_TARGET, 24, "second reaction energy", -ext, ext, "MeV"},
    {E_TARGET, 25, "lower scattering angle", -ext, ext, "degrees"},
    {E_TARGET, 26, "upper scattering angle", -ext, ext, "degrees"},
    {E_REACTION_TARGET, 24, "energy of the reaction window", -ext, ext, "MeV"},
    {E_REACTION_TARGET, 25, "energy of the reaction window", -ext, ext, "MeV"},
    {E_REACTION_TARGET, 26, "lower scattering angle", -ext, ext, "degrees"},
    {E_REACTION_TARGET, 27, "upper scattering angle", -ext, ext, "degrees"},
    {E_RAND, 1, "width of x", -ext, ext, "cm"},
    {E_RAND, 2, "width of a", -ext, ext, "mrad"},
    {E_RAND, 3, "width of y", -ext, ext, "cm"},
    {E_RAND, 4, "width of b", -ext, ext, "mrad"},
    {E_RAND, 5, "width of the energy", -ext, ext, "MeV/u"},
    {E_RAND, 6, "width of the time", -tmax, tmax, "us"},
    {E_RAND, 7, "width of the time of flight", -tmax, tmax, "us"},
    {E_COOLER, 2, "energy", 0.0, korvel_beam_energy_limit, "MeV/u"},
    {E_COOLER, 3, "momentum spread", -ext, ext, "%"},
    {E_EQUILIBRIUM, 2, "mean charge", -ext, ext, ""},
    {E_EQUILIBRIUM, 3, "width of the charges", -ext, ext, ""},
};

}  // namespace

// Both ends are inclusive, and NaN fails both comparisons, so it is refused. The unit gets a
// leading space only when it is non-empty: "density 0 mg/cm3 outside ..." but "reference charge
// 130 outside 1 to 120".
bool siinit_value_ok(int i, const char* kind, const char* what, double v, double lo, double hi,
                     const char* unit)
{
    if (v >= lo && v <= hi) return true;
    char why[200];
    snprintf(why, sizeof why, "%s %g%s%s outside %g to %g", what, v, unit[0] != '\0' ? " " : "", unit, lo, hi);
    refuse(i, kind, why);
    return false;
}

bool siinit_converted_ok(int i, const char* kind, const char* what, double v, double written, double lo,
                         double hi, const char* unit)
{
    // A finite v gets the ordinary check. An infinity or NaN from the conversion is reported by
    // the deck value instead: mode 3 of matter with v0 = 1e300 and rho = 1e-20 overflows to inf,
    // and the line shows 1e300.
    if (std::isfinite(v)) return siinit_value_ok(i, kind, what, v, lo, hi, unit);
    char why[240];
    snprintf(why, sizeof why, "%s %g as written gives a value outside %g to %g%s%s", what, written, lo, hi,
             unit[0] != '\0' ? " " : "", unit);
    refuse(i, kind, why);
    return false;
}

bool siinit_values_ok(int i, int code, const ElementRecord& s)
{
    // Rows of other codes are skipped; the first out-of-bounds slot of this code ends the check.
    for (const ValueBound& b : value_bounds)
        if (b.code == code && !siinit_value_ok(i, element_keyword(code), b.what, s[b.slot], b.lo, b.hi, b.unit))
            return false;
    // The collimator's unit depends on its shape in slot 1, so it cannot be a fixed table row.
    // Slots 2 to 5 are in mrad for shape 2 and in cm otherwise; slot 6, the corner parameter, is
    // in cm in both cases.
    if (code == E_COLL) {
        // centres, half-widths and the corner parameter: angles for the
        // angle slit (shape 2), lengths otherwise
        static const char* const lengths[] = {"centre of x", "centre of y", "half-width of x", "half-width of y",
                                              "corner parameter"};
        static const char* const angles[] = {"centre of a", "centre of b", "half-width of a", "half-width of b",
                                             "corner parameter"};
        const bool angle_slit = trunc_int(s[1]) == 2;
        for (int k = 2; k <= 6; ++k)
            if (!siinit_value_ok(i, element_keyword(code), (angle_slit ? angles : lengths)[k - 2], s[k], -ext, ext,
                                 angle_slit && k <= 5 ? "mrad" : "cm"))
                return false;
    }
    return true;
}

bool deck_reaction_kinds_ok()
{
    // Records are indexed from 1, and the scan stops at the end element, the last record of i_data
    // or korvel_max_elements, whichever comes first.
    const int last = std::min<int>(korvel_max_elements, static_cast<int>(run.i_data.size()) - 1);
    for (int i = 1; i <= last && run.i_data[i] != E_END; ++i) {
        if (run.i_data[i] != E_TARGET && run.i_data[i] != E_REACTION_TARGET) continue;
        const double kind = run.d_data[i][21];
        // Only the open band is refused: 0.5 is refused, while 0.999, 0 and negative kinds pass.
        if (kind >= 0.001 && kind <= 0.99) {
            char why[200];
            snprintf(why, sizeof why,
                     "reaction kind %g: no momentum model for a reaction kind between 0.001 and 0.99", kind);
            refuse(i, run.i_data[i] == E_TARGET ? "target" : "reaction target", why);
            return false;
        }
    }
    return true;
}

int derive_material_mass(ElementRecord& s, int mass_slot, int z_slot)
{
    // Example for z = 6: m = 12.0 lies within 1e-6 of a = 12 and becomes simass(6, 12, 0); m = 0
    // becomes sirera's mean mass; m = 12.011 stays. sirera is called for every z, even for codes
    // above 200 where its result is not used.
    const double m = s[mass_slot];
    int a = trunc_int(m + 0.5);
    const int z = trunc_int(s[z_slot]);
    const double m_mat = sirera(a, z);
    if (z <= 200) {
        if (m > 1e-6 && std::fabs(m - a) < 1e-6) {
            s[mass_slot] = simass(z, a, 0);
        } else if (m <= 1e-6) {
            s[mass_slot] = m_mat;
        }
    }
    // The mass number is taken again from the converted mass, e.g. a mean mass of 63.6 gives 64.
    a = trunc_int(s[mass_slot] + 0.5);
    return a;
}

double fusion_barrier(double a_b, double z_b, double a_t, double z_t)
{
    // r12 is the touching distance in fm from 1.07 A^(1/3) radii, and bc the Coulomb energy there
    // with e^2 = 197.33/137 MeV fm. Traced example: a_b = a_t = 40, z_b = z_t = 20 gives r12 =
    // 7.32, bc = 78.7, x = 0.367, d = 2.15 and a barrier of about 52.8 MeV.
    const double r12 = 1.07 * (std::pow(a_b, 1.0 / 3.0) + std::pow(a_t, 1.0 / 3.0));
    const double bc = z_t * z_b * 197.33 / 137.0 / r12;
    const double x = (bc / 18.34) / std::pow(a_b * a_t, 1.0 / 3.0);
    const double d = -1.35 * std::log(x) / (1.0 - 2.7 / r12);
    return bc * (r12 / (r12 + d) - (1.35 / x) / r12 * std::exp(-d / 1.35));
}

int deck_primary_mode()
{
    // The last primary-beam element wins: modes 1 and then 2 in the deck give 2.
    int mode = 0;
    const int last = std::min<int>(korvel_max_elements, static_cast<int>(run.i_data.size()) - 1);
    for (int i = 1; i <= last && run.i_data[i] != E_END; ++i)
        if (run.i_data[i] == E_PRIMARY) mode = trunc_int(run.d_data[i][2]);
    return mode;
}

void siinit_gasdrift_element(int i)
{
    // Slot 2 is the mass and slot 3 the charge or material code; the derived mass number is not
    // kept here.
    ElementRecord& s = run.d_data[i];
    derive_material_mass(s, 2, 3);
    const int z = trunc_int(s[3]);
    // The radiation length gets the truncated converted mass, so 39.95 u passes as 39, not as the
    // rounded 40.
    s[25] = sirale(trunc_int(s[2]), z);
    // Codes above 120 skip this check. The line is printed directly rather than through refuse,
    // but it sets the same flag.
    if (z <= 120 && s[2] < z) {
        printf("<E> drift-in-gas: mass(%6.0f) should be greater than charge(%6.0f)\n", s[2],
               static_cast<double>(z));
        opt.b_error = 1;
    }
}

void siinit_matter_element(int i)
{
    // Order matters: mass_ok runs on the mass after derive_material_mass, so a deck mass of 0
    // passes when the table supplies a mean mass.
    ElementRecord& s = run.d_data[i];
    const double rho = s[3];
    if (!density_ok(i, "matter", rho)) return;
    const int a = derive_material_mass(s, 1, 2);
    const int z = trunc_int(s[2]);
    if (!mass_ok(i, "matter", s[1])) return;
    s[25] = sirale(s[1], z);
    // Slot 14 holds the rotation in degrees; 90 becomes 1.5708 rad in slot 24.
    s[24] = s[14] / 180.0 * 3.141592654;

    // The thickness mode is in slot 4, the shape key in slot 9, and the values in slots 5, 10 and
    // 11.
    const int mode = trunc_int(s[4]);
    const int key = trunc_int(s[9]);
    const double v0 = s[5], v1 = s[10], v2 = s[11];
    double d0 = 0.0, d1 = 0.0;
    switch (mode) {
    case 1: {
        // A range fraction times the range in mg/cm2 divided by rho in mg/cm3 gives cm: 0.5 of 200
        // mg/cm2 at 2000 mg/cm3 is 0.05 cm. Mode 3 does the same for 100 mg/cm2.
        const double r = reference_range(i, "matter", s, 6, a, z);
        d0 = v0 * r / rho;
        d1 = v1 * r / rho;
        break;
    }
    case 2:
        d0 = v0;
        d1 = v1;
        break;
    case 3:
        d0 = v0 / rho;
        d1 = v1 / rho;
        break;
    default:
        // A legacy diagnostic line is printed before the refusal line.
        printf(" siinit : fehler bei matter i_dmode = %4d\n", mode);
        refuse(i, "matter", "thickness mode must be 1 (range fraction), 2 (cm) or 3 (mg/cm2)");
        return;
    }
    // Any flag set earlier in the pass, not only by this element's reference ion, also stops the
    // routine here.
    if (opt.b_error) return;  // the reference ion was refused
    if (key == 1) {
        // A linear wedge: d0 is the thickness at x = 0 and d1 its change per
        // cm of x; the layer holds matter where d0 + d1 x is above 0, so a
        // negative d0 puts the thin edge off the axis. With no slope it is
        // negative everywhere and no ray meets matter.
        if (!siinit_converted_ok(i, "matter", "thickness at x = 0", d0, v0, -korvel_max_extent,
                                 korvel_max_extent, "cm") ||
            !siinit_converted_ok(i, "matter", "thickness slope", d1, v1, -korvel_max_extent, korvel_max_extent,
                                 "cm per cm"))
            return;
        // Example: d0 = -0.2 cm with d1 = 0.1 puts matter only where x is above 2 cm, while d1 = 0
        // leaves no matter at all.
        if (d0 < 0.0 && d1 == 0.0) {
            char why[200];
            snprintf(why, sizeof why, "thickness %g cm at x = 0 with a slope of 0: no matter anywhere", d0);
            refuse(i, "matter", why);
            return;
        }
    } else if (!siinit_converted_ok(i, "matter", "thickness", d0, v0, 0.0, korvel_max_extent, "cm")) {
        return;
    }
    // Slot 26 always gets the thickness in cm. Slot 27 gets the converted slope only for key 1;
    // keys 2 to 4 take v1 (and v2 for key 3) as written, and other keys leave slots 27 and 28 as
    // they are.
    s[26] = d0;
    switch (key) {
    case 1:
        s[27] = d1;
        break;
    case 2:
    case 4:
        s[27] = v1;
        break;
    case 3:
        s[27] = v1;
        s[28] = v2;
        break;
    default:
        break;
    }
    // wire spacing, strip spacing and width, hole radius: lengths
    if (key >= 2 && key <= 4 &&
        (!siinit_value_ok(i, "matter", "shape parameter g2", s[27], -korvel_max_extent, korvel_max_extent, "cm") ||
         !siinit_value_ok(i, "matter", "shape parameter g3", s[28], -korvel_max_extent, korvel_max_extent, "cm")))
        return;
    // Spacing divides positions, so key 2 and key 3 need it above 0; key 4's radius has only the
    // bound check above.
    if ((key == 2 || key == 3) && !(s[27] > 0.0)) {
        refuse(i, "matter", key == 2 ? "wire spacing must be above 0" : "strip spacing must be above 0");
        return;
    }
    const double chstr = s[21];
    // Only element materials (z up to 99) need the charge-exchange routines, so compound codes
    // pass. This refusal is the routine's last step.
    if (z <= 99 && !layer_charge_exchange_ready(chstr)) {
        // The step-by-step charge changes need the charge-exchange routines
        // (fit files, loss and capture model), wired in layer_state.
        char why[200];
        snprintf(why, sizeof why,
                 "charge-state mode %g asks for charge changes, which this version cannot "
                 "compute",
                 chstr);
        refuse(i, "matter", why);
    }
}

void siinit_wedge_element(int i)
{
    ElementRecord& s = run.d_data[i];
    const double rho = s[3];
    // The mode is read before the density check and is used later to choose units and bounds.
    const int mode = trunc_int(s[7]);
    if (!density_ok(i, "wedge", rho)) return;
    const int a = derive_material_mass(s, 1, 2);
    const int z = trunc_int(s[2]);
    if (!mass_ok(i, "wedge", s[1])) return;
    // The wedge keeps its radiation length in slot 22, not 25 as matter does.
    s[22] = sirale(s[1], z);

    // v3 and v4, from slots 24 and 25, are used only by the curved modes 7 to 12.
    const double v0 = s[4], v1 = s[5], v2 = s[6], v3 = s[24], v4 = s[25];
    double d[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
    switch (mode) {
    case 1:
    case 2: {
        // Unlike matter, a range fraction stays in mg/cm2 here, with no division by rho.
        const double r = reference_range(i, "wedge", s, 8, a, z);
        d[0] = v0 * r;
        d[1] = v1 * r;
        d[2] = v2 * r;
        break;
    }
    case 3:
    case 4:
        // cm times mg/cm3 gives mg/cm2: 0.1 cm at 2700 mg/cm3 is 270 mg/cm2.
        d[0] = v0 * rho;
        d[1] = v1 * rho;
        d[2] = v2 * rho;
        break;
    case 5:
    case 6:
        d[0] = v0;
        d[1] = v1;
        d[2] = v2;
        break;
    case 7:
    case 8:
        // T0 of a curved plate stays in cm, while T1 to T4 become mg/cm2 per cm^k through rho.
        d[0] = v0;
        d[1] = v1 * rho;
        d[2] = v2 * rho;
        d[3] = v3 * rho;
        d[4] = v4 * rho;
        break;
    case 9:
    case 10:
    case 11:
    case 12:
        d[0] = v0;
        d[1] = v1;
        d[2] = v2;
        d[3] = v3;
        d[4] = v4;
        break;
    default:
        // An unknown wedge mode ends the process with -66 instead of being refused.
        printf(" siinit : error in wedge i_mode = %4d\n", mode);
        korvel_abort(-66);
    }
    if (opt.b_error) return;  // the reference ion was refused
    // The coefficients in the units the handler takes them: a planar wedge's
    // thickness law T0 + T1 x + T2 x^2 in mg/cm2; a curved plate's thickness
    // T0 along its normal in cm with T1..T4 the thickness coefficients times
    // rho T0 (modes 7 to 10, mg/cm2 per cm^k) or the mid-surface coefficients
    // (modes 11, 12, per cm^(k-1)). Beyond the bounds the squares of the exit
    // search and the curved plate's powers overflow.
    static const char* const planar_units[] = {"mg/cm2", "mg/cm2 per cm", "mg/cm2 per cm2"};
    static const char* const plate_units[] = {"cm", "mg/cm2", "mg/cm2 per cm", "mg/cm2 per cm2", "mg/cm2 per cm3"};
    static const char* const surface_units[] = {"cm", "", "per cm", "per cm2", "per cm3"};
    static const char* const names[] = {"thickness T0", "coefficient T1", "coefficient T2", "coefficient T3",
                                        "coefficient T4"};
    // The unit set follows the mode: 1 to 6 planar, 7 to 10 plate, 11 and 12 mid-surface.
    const char* const* units = mode <= 6 ? planar_units : mode <= 10 ? plate_units : surface_units;
    const double written[5] = {v0, v1, v2, v3, v4};
    // Planar wedges check T0 to T2, curved ones T0 to T4. Only a curved T0 is bounded in cm by
    // korvel_max_extent; every other coefficient uses korvel_max_thickness.
    for (int k = 0; k < (mode <= 6 ? 3 : 5); ++k) {
        const double bound = (k == 0 && mode >= 7) ? korvel_max_extent : korvel_max_thickness;
        if (!siinit_converted_ok(i, "wedge", names[k], d[k], written[k], -bound, bound, units[k])) return;
    }
    // A plate given by its thickness coefficients divides them by its
    // thickness T0: no plate is thinner than an atomic layer.
    if (mode >= 7 && mode <= 10 &&
        !siinit_value_ok(i, "wedge", names[0], d[0], korvel_min_plate, korvel_max_extent, units[0]))
        return;
    // Slots 26 and 27 are written only for curved modes; a planar wedge leaves them as in the
    // deck.
    s[17] = d[0];
    s[18] = d[1];
    s[19] = d[2];
    if (mode >= 7) {
        s[26] = d[3];
        s[27] = d[4];
    }
    // Diagnostic output only when checking is switched on.
    if (opt.b_check) {
        printf("   siinit: coefficients of wedge \n");
        printf("   d_d0 = %14.6e d_d1 = %14.6e d_d2 = %14.6e\n", d[0], d[1], d[2]);
    }

    // Applies only to planar wedges with element materials in a run whose last primary-beam
    // element has mode 1.
    if (mode <= 6 && deck_primary_mode() == 1 && z <= 99 && !layer_charge_exchange_ready(s[23])) {
        // The matter passages of a reaction inside the wedge change the
        // charge state step by step with the charge-exchange routines.
        char why[200];
        snprintf(why, sizeof why,
                 "charge-state mode %g asks for charge changes, which this version cannot "
                 "compute",
                 s[23]);
        refuse(i, "wedge", why);
        return;
    }
    if (mode >= 7 && mode <= 10) {
        // Example at rho = 2700 and T0 = 0.1 cm: T1 = 540 gives c0 = 2 and passes, while T1 = 270
        // gives c0 = 1 and is refused. T0 is at least korvel_min_plate here, so the division is by
        // a positive number.
        const double c0 = d[1] / rho / d[0];
        if (!(c0 > 1.0)) {
            char why[200];
            snprintf(why, sizeof why,
                     "curved degrader of thickness %g cm with c0 = %g: c0 must be above 1 (a "
                     "plate tilted at x = 0)",
                     d[0], c0);
            refuse(i, "wedge", why);
        }
    }
}

void siinit_stop_element(int i)
{
    ElementRecord& s = run.d_data[i];
    // No density or mass check runs; the converted mass and its mass number are printed with %f
    // and %d.
    const int a = derive_material_mass(s, 1, 2);
    printf("output: %f %d\n", s[1], a);
}

void siinit_target_element(int i)
{
    ElementRecord& s = run.d_data[i];
    const double rho = s[3];
    if (!density_ok(i, "target", rho)) return;
    const int a = derive_material_mass(s, 1, 2);
    const int z = trunc_int(s[2]);
    // run.d_at and run.i_zt are run-wide, so a later target element overwrites them. They are set
    // before the compound check.
    run.d_at = s[1];
    run.i_zt = z;
    const double x0 = sirale(s[1], z);
    // A compound target ends the process with -66 instead of being refused.
    if (z > 99) {
        printf("<E> compound material Z=%d cannot be used as target\n", z);
        korvel_abort(-66);
    }
    const int mode = trunc_int(s[6]);
    const double v = s[7];
    switch (mode) {
    case 1:
    case 2:
        // Modes 1 and 2 give a range fraction times the range, modes 3 and 4 cm times rho, and
        // modes 5 and 6 mg/cm2 as written; all results are in mg/cm2.
        run.d_dt = v * reference_range(i, "target", s, 8, a, z);
        break;
    case 3:
    case 4:
        run.d_dt = v * rho;
        break;
    case 5:
    case 6:
        run.d_dt = v;
        break;
    default:
        printf(" siinit : fehler bei target i_mode = %4d\n", mode);
        refuse(i, "target", "thickness mode must lie in 1 to 6");
        return;
    }
    if (opt.b_error) return;  // the reference ion was refused
    // the production rates are proportional to the thickness
    if (!(run.d_dt > 0.0)) {
        char why[160];
        snprintf(why, sizeof why, "thickness %g mg/cm2 must be above 0", run.d_dt);
        refuse(i, "target", why);
        return;
    }
    if (!siinit_converted_ok(i, "target", "thickness", run.d_dt, v, 0.0, korvel_max_thickness, "mg/cm2")) return;
    s[15] = run.d_dt;
    s[16] = x0;
    if (opt.b_check) printf("   siinit: dicke des targets d_dt =%14.6e\n", run.d_dt);
    const double kind = s[21];
    // Kinds that round to -2, -4 or -100 open a fusion window in slots 23 and 24: -2.3 opens one,
    // -2.6 does not. The target mass passed is the rounded mass number.
    if ((kind > -2.5 && kind < -1.5) || (kind > -4.5 && kind < -3.5) ||
        (kind > -100.5 && kind < -99.5))
        fusion_window(s, 23, 24, static_cast<double>(a), static_cast<double>(z));
}

void siinit_reaction_target_element(int i)
{
    ElementRecord& s = run.d_data[i];
    const double rho = s[3];
    if (!density_ok(i, "reaction_target", rho)) return;
    const int a = derive_material_mass(s, 1, 2);
    const int z = trunc_int(s[2]);
    const double x0 = sirale(s[1], z);
    // The charge code is compared as a double, so 99.5 is refused, yet the line prints its
    // truncated value 99.
    if (s[2] > 99.0) {
        printf("<E> compound material Z=%d cannot be used as a secondary target\n", z);
        opt.b_error = 1;
        return;
    }
    // A mass number below the charge is no nucleus. This and the checks below print directly and
    // set the flag without refuse's format.
    if (a < z) {
        printf("<E> reaction_target: A_target(%6.0f) should be greater than Z_target(%6.0f)\n",
               s[1], static_cast<double>(z));
        opt.b_error = 1;
        return;
    }
    if (s[4] < s[5]) {
        printf("<E> reaction_target: A_f(%6.0f) should be greater than Z_f(%6.0f)\n", s[4], s[5]);
        opt.b_error = 1;
        return;
    }
    const int mode = trunc_int(s[6]);
    // Slot 7 holds the thickness and slot 17 its slope; both are converted by the same mode.
    const double v = s[7], v1 = s[17];
    // an unknown mode gives no thickness (0)
    double drt = 0.0, drt1 = 0.0;
    switch (mode) {
    case 1:
    case 2:
    case 11:
    case 12: {
        // The reference ion is checked for A >= Z only in the range-fraction modes, the only ones
        // that use it.
        if (s[8] < s[9]) {
            printf("<E> reaction_target: A_ref(%6.0f) should be greater than Z_ref(%6.0f)\n", s[8],
                   s[9]);
            opt.b_error = 1;
            return;
        }
        const double r = reference_range(i, "reaction_target", s, 8, a, z);
        drt = v * r;
        drt1 = v1 * r;
        break;
    }
    case 3:
    case 4:
    case 13:
    case 14:
        drt = v * rho;
        drt1 = v1 * rho;
        break;
    case 5:
    case 6:
    case 15:
    case 16:
        drt = v;
        drt1 = v1;
        break;
    default:
        printf(" siinit : error on target mode: i_mode = %4d\n", mode);
        break;
    }
    if (opt.b_error) return;  // the reference ion was refused
    // Unlike the target, the reaction target accepts negative thicknesses and slopes down to
    // -korvel_max_thickness.
    if (!siinit_converted_ok(i, "reaction_target", "thickness", drt, v, -korvel_max_thickness,
                             korvel_max_thickness, "mg/cm2") ||
        !siinit_converted_ok(i, "reaction_target", "thickness slope", drt1, v1, -korvel_max_thickness,
                             korvel_max_thickness, "mg/cm2 per cm"))
        return;
    s[15] = drt;
    s[16] = x0;
    s[18] = drt1;
    if (opt.b_check) printf("   siinit: dicke des targets d_dt =%14.6e\n", drt);
    const double kind = s[21];
    // Only kinds rounding to -2 or -4 open a window here, in slots 24 and 25, and the converted
    // mass s[1] is passed instead of the mass number.
    if ((kind > -2.5 && kind < -1.5) || (kind > -4.5 && kind < -3.5))
        fusion_window(s, 24, 25, s[1], static_cast<double>(z));
}

void siinit_decay_element(int i)
{
    ElementRecord& s = run.d_data[i];
    const double m = s[2];
    // The parent must lie inside the mass tables: a charge from 0 below mass_audi_zmax and a mass
    // above 0 below the tables' largest A. The negated form also refuses NaN.
    if (!(s[3] >= 0.0 && s[3] < mass_audi_zmax && m > 0.0 && m < mass_audi_zmax + mass_audi_nmax)) {
        char why[160];
        snprintf(why, sizeof why, "the parent of mass %g u and charge %g is no nuclide of the tables", m, s[3]);
        refuse(i, "decay", why);
        return;
    }
    const int a = trunc_int(m + 0.5);
    const int z = trunc_int(s[3]);
    const int mode = trunc_int(s[4]);
    int zd = z, ad = a;
    double me = 0.0;
    // Each mode sets the daughter's charge and mass number and the mass carried away. Mode 1 takes
    // Z - 2, A - 4 with a helium-4 mass; modes 2 to 4 change only Z and count no emitted mass;
    // mode 5 emits a hydrogen-1 mass; mode 6 emits a neutron.
    switch (mode) {
    case 1:
        zd = z - 2;
        ad = a - 4;
        me = simass(2, 4, 1);
        break;
    case 2:
        zd = z + 1;
        break;
    case 3:
    case 4:
        zd = z - 1;
        break;
    case 5:
        zd = z - 1;
        ad = a - 1;
        me = simass(1, 1, 1);
        break;
    case 6:
        ad = a - 1;
        me = neutron_u;
        break;
    default: {
        char why[120];
        snprintf(why, sizeof why, "decay mode %d must lie in 1 to 6", mode);
        refuse(i, "decay", why);
        return;
    }
    }
    // the daughter goes on as an ion: a nuclear charge of 1 to 120
    if (zd < 1 || zd > 120 || ad < 1 || zd > ad) {
        char why[160];
        snprintf(why, sizeof why, "the daughter (Z=%d, A=%d) of decay mode %d is no nucleus of 1 to 120 protons",
                 zd, ad, mode);
        refuse(i, "decay", why);
        return;
    }
    const double md = simass(zd, ad, 1);
    s[8] = md;
    const bool from_masses = s[6] == 0.0;
    // Q is computed only when slot 6 is exactly 0, as the mass excess times 931.494 MeV per u:
    // 0.005 u gives 4.66 MeV.
    if (from_masses) s[6] = (m - md - me) * 931.4940954;
    // Energy must be set free: a Q of 0 or below leaves the parent lighter
    // than what it decays into, and a positron takes twice the electron's
    // mass (1.022 MeV) from Q.
    const double q_least = mode == 4 ? 1.022 : 0.0;
    // A given or computed Q must exceed q_least, e.g. Q = 1.0 MeV in mode 4 is refused. The
    // negated test also refuses NaN.
    if (!(s[6] > q_least)) {
        char why[240];
        snprintf(why, sizeof why, "decay mode %d of Z=%d A=%d with Q = %g MeV%s cannot happen: Q must be above %g MeV",
                 mode, z, a, s[6], from_masses ? " (from the masses)" : "", q_least);
        refuse(i, "decay", why);
        return;
    }
    // The dipole of a decay in a magnet (field 1) steers by the rigidity of
    // its reference ion.
    if (trunc_int(s[10]) == 1 &&
        (!siinit_value_ok(i, "decay", "reference charge of the dipole", s[12], 1.0, 120.0, "") ||
         !(s[11] > 0.0 && s[13] > 0.0))) {
        // The own line is printed only while the flag is clear, so a charge already refused above
        // gets a single line.
        if (!opt.b_error) {
            char why[200];
            snprintf(why, sizeof why,
                     "the dipole's reference ion of mass %g u at %g MeV/u has no magnetic rigidity", s[11], s[13]);
            refuse(i, "decay", why);
        }
        return;
    }
    const double t = s[5] * 0.001;
    // Slot 5 is scaled by 0.001 to the half-life t, and the constant is ln 2 / t: 1000 gives t = 1
    // and 0.693. A t of 1e-11 or less, including 0 and negative values, stores -1.
    s[7] = (t > 1e-11 && s[6] > 0.0) ? 0.6931471805599453 / t : -1.0;
}
