/*
 * Writes the deck's listing to run.listing: a header line with the date, the deck header, then one
 * block per element in deck order until END. While it walks, it builds two first-order 5x5
 * transfer matrices. M runs from the start and W runs from the last wedge. Drifts, layer lengths,
 * matrix elements and decays inside a dipole update both, and both are printed to stdout at a
 * wedge and at END. Walk holds this state together with the block counters, the last beam's energy
 * and charge for the reaction numbers, and the unit words set by thickness modes. A missing
 * matrix, a decay radius that is too small or a missing END sets opt.b_error and stops the
 * listing.
 */
#include "run/listing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "reactions/mass.h"
#include "core/elements.h"
#include "core/numbers.h"
#include "core/sizes.h"
#include "core/state.h"
#include "run/userfunc.h"


namespace {

constexpr double atomic_mass_unit_mev = 931.4940954;

// ---------------------------------------------------------------- value lines
// Ten blanks, the caption left-aligned in 12 characters, "= ", the value and,
// when there is one, a blank and the unit word.
void unit_end(FILE* f, const char* unit)
{
    if (unit != nullptr && unit[0] != '\0') std::fprintf(f, " %s", unit);
    std::fprintf(f, "\n");
}

void line_f(FILE* f, const char* caption, double v, const char* unit = "")
{
    std::fprintf(f, "          %-12s= %10.4lf", caption, v);
    unit_end(f, unit);
}

void line_e(FILE* f, const char* caption, double v, const char* unit = "")
{
    std::fprintf(f, "          %-12s= %16.4le", caption, v);
    unit_end(f, unit);
}

void line_i(FILE* f, const char* caption, int v, const char* unit = "")
{
    std::fprintf(f, "          %-12s= %5d", caption, v);
    unit_end(f, unit);
}

// The blocks of the loop, user-function, decay, cooler, equilibrium and
// charge-state elements start each value line with its line end and indent
// it by five blanks.
void nline_f(FILE* f, const char* caption, double v, const char* unit = "")
{
    // Unlike line_f, the line end comes before the value, so the block's caller has to write the
    // last line end itself.
    std::fprintf(f, "\n     %-12s= %10.4lf", caption, v);
    if (unit[0] != '\0') std::fprintf(f, " %s", unit);
}

void nline_e(FILE* f, const char* caption, double v, const char* unit = "")
{
    std::fprintf(f, "\n     %-12s= %16.4le", caption, v);
    if (unit[0] != '\0') std::fprintf(f, " %s", unit);
}

void nline_i(FILE* f, const char* caption, int v)
{
    std::fprintf(f, "\n     %-12s= %5d", caption, v);
}

void nline_s(FILE* f, const char* caption, const std::string& text)
{
    std::fprintf(f, "\n     %-12s= %s", caption, text.c_str());
}

// ---------------------------------------------------------------- beam pairs
// One half of a beam line: caption, "= ", a value of 10 places, the unit
// word (padded to 8 on the left half).
struct BeamItem {
    const char* caption;
    // The slot is the index into the element record, which is 1-based as the deck stores it.
    int slot;
    bool integer;
    const char* unit;
};

void beam_half(FILE* f, const ElementRecord& s, const BeamItem& b, bool left)
{
    std::fprintf(f, "%-12s= ", b.caption);
    if (b.integer)
        std::fprintf(f, "%10d", trunc_int(s[b.slot]));
    else
        std::fprintf(f, "%10.4lf", s[b.slot]);
    // The left half pads its unit to 8 characters so the right half starts in the same column; the
    // right half ends the line.
    if (left)
        std::fprintf(f, " %-8s", b.unit);
    else
        unit_end(f, b.unit);
}

void write_beam(FILE* f, const ElementRecord& s)
{
    // Each row pairs two record slots that share one listing line: slots 1 to 6 and 13 to 18 on
    // the left, 7 to 12 and 19 to 24 on the right.
    static const BeamItem pairs[12][2] = {
        {{"num of atoms", 1, true, ""}, {"mode x,a", 7, true, ""}},
        {{"energy", 2, false, "MeV/A"}, {"max dx", 8, false, "cm"}},
        {{"time", 3, false, "s"}, {"max da", 9, false, "mrad"}},
        {{"mass", 4, false, ""}, {"r12", 10, false, ""}},
        {{"protons", 5, true, ""}, {"ver x", 11, false, "cm"}},
        {{"electrons", 6, true, ""}, {"ver a", 12, false, "mrad"}},
        {{"mode y,b", 13, true, ""}, {"mode e,t", 19, true, ""}},
        {{"max dy", 14, false, "cm"}, {"max de", 20, false, "%"}},
        {{"max db", 15, false, "mrad"}, {"max dt", 21, false, "s"}},
        {{"r34", 16, false, ""}, {"r56", 22, false, ""}},
        {{"ver y", 17, false, "cm"}, {"ver e", 23, false, ""}},
        {{"ver b", 18, false, "mrad"}, {"ver t", 24, false, "s"}},
    };
    std::fprintf(f, "  **********************  beam  ************************\n\n");
    for (const auto& p : pairs) {
        std::fprintf(f, "  ");
        beam_half(f, s, p[0], true);
        std::fprintf(f, "  ");
        beam_half(f, s, p[1], false);
    }
}

// ---------------------------------------------------------------- first-order matrices
FirstOrderMatrix identity()
{
    FirstOrderMatrix m{};
    // Rows and columns 0 to 4 stand for x, a, y, b and the momentum term p, as bend reads them.
    for (int k = 0; k < 5; ++k) m[k][k] = 1.0;
    return m;
}

// A field-free drift of length l cm: x += l a / 1000, y += l b / 1000.
void drift(FirstOrderMatrix& m, double l)
{
    for (int c = 0; c < 5; ++c) {
        // With x in cm and the angles in mrad, a drift of l = 100 cm with a = 10 mrad adds 100 *
        // 10 / 1000 = 1 cm to x.
        m[0][c] += l * m[1][c] / 1000.0;
        m[2][c] += l * m[3][c] / 1000.0;
    }
}

// m = t * m
void multiply(const FirstOrderMatrix& t, FirstOrderMatrix& m)
{
    // The product goes into a temporary, because writing into m directly would overwrite entries
    // that later sums still need.
    FirstOrderMatrix r{};
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 5; ++k) sum += t[i][k] * m[k][j];
            r[i][j] = sum;
        }
    m = r;
}

// Bend of a decay inside a homogeneous dipole: radius rho (cm), length l (cm).
void bend(FirstOrderMatrix& m, double rho, double l)
{
    // The bend angle in radians is the arc length over the radius; for example l = 100 cm and rho
    // = 200 cm give 0.5. A negative rho turns the bend the other way.
    const double theta = l / rho;
    const double c = std::cos(theta), s = std::sin(theta);
    for (int k = 0; k < 5; ++k) {
        // A column's old values are copied first, because the rows for x and a each read both of
        // them.
        const double x = m[0][k], a = m[1][k], y = m[2][k], b = m[3][k], p = m[4][k];
        m[0][k] = c * x + (rho * s / 1000.0) * a + ((1.0 - c) * rho / 100.0) * p;
        m[1][k] = (-1000.0 * s / rho) * x + c * a + 10.0 * s * p;
        // Only the horizontal plane is bent. y drifts as in drift, and the rows for b and p stay
        // unchanged.
        m[2][k] = y + l * b / 1000.0;
    }
}

// ---------------------------------------------------------------- walk state
struct Walk {
    FILE* f = nullptr;
    // The collimator, save, expected-value and HBOOK blocks are each numbered from 1 in the order
    // they occur.
    int i_coll = 1, i_save = 1, i_erwa = 1, i_hbook = 1;
    int loop_depth = 0;
    // M starts at the beginning of the line. W is reset to identity at each wedge, so it runs from
    // the last wedge on.
    FirstOrderMatrix M = identity(), W = identity();
    bool wedge_seen = false;
    // the three unit words of the thickness values
    const char* unit[3] = {"", "", ""};
    // the beam element met so far
    bool beam_seen = false;
    double beam_energy = 0.0;
    int beam_z = 0;
    // matrix numbers whose (p|p) the listing has already set to 1.0
    std::vector<char> pp_listed = std::vector<char>(korvel_max_matrices + 1, 0);
};

void apply_drift(Walk& w, double l)
{
    drift(w.M, l);
    drift(w.W, l);
}

// Length of a layer given as an areal density over a density.
double layer_length(const ElementRecord& s, int thick_slot)
{
    // The thickness in mg/cm**2 divided by the density in mg/cm**3 gives cm; for example 500 /
    // 1000 = 0.5 cm. A density of 1e-6 or less gives length 0, so no drift is applied.
    return s[3] > 1e-6 ? s[thick_slot] / s[3] : 0.0;
}

const std::string& text_at(const std::vector<std::string>& v, int n)
{
    static const std::string empty;
    // An index out of range gets a static empty string, so the listing prints a blank instead of
    // reading outside the vector.
    return (n >= 0 && n < static_cast<int>(v.size())) ? v[n] : empty;
}

// ---------------------------------------------------------------- targets
const char* target_thickness_unit(int mode, bool reaction_target)
{
    // Reaction-target modes 11 to 16 share their units with modes 1 to 6; for example mode 13
    // becomes 3, which gives cm.
    if (reaction_target && mode >= 11 && mode <= 16) mode -= 10;
    switch (mode) {
    case 1:
    case 2:
        return " d/r    ";
    case 3:
    case 4:
        return " cm     ";
    case 5:
    case 6:
        return "mg/cm**2";
    default:
        return "";
    }
}

struct ReactionNumbers {
    double b_fu, e_cm, q, e_x, a_p, a_t;
};

// Fusion barrier, centre-of-mass energy, Q value and excitation energy of the
// beam (mass a_p u, charge z_p, energy e MeV/u) on the target (i_zt, i_at).
ReactionNumbers reaction_numbers(double a_p, int z_p, double e, int i_zt, int i_at)
{
    const double u = atomic_mass_unit_mev;
    // The target mass comes from the mass table, while the projectile mass comes from the caller.
    const double a_t = simass(i_zt, i_at, 1);
    const double third = 1.0 / 3.0;
    const double r12 = 1.07 * (std::pow(a_p, third) + std::pow(a_t, third));
    const double b_c = static_cast<double>(z_p * i_zt) * 197.33 / 137.0 / r12;
    const double x = (b_c / 18.34) / std::pow(a_p * a_t, third);
    const double d = -1.35 * std::log(x) / (1.0 - 2.7 / r12);
    const double b_fu = b_c * (r12 / (r12 + d) - (1.35 / x) / r12 * std::exp(-d / 1.35));

    // gamma comes from the kinetic energy per nucleon over the mass unit; at e = 931.494 MeV/u,
    // gamma is 2.
    const double gamma = e / u + 1.0;
    const double e1 = a_p * u * gamma;
    const double pc1 = a_p * u * std::sqrt(gamma * gamma - 1.0);
    const double e2 = a_t * u;
    // The invariant mass of projectile plus target, minus their rest masses, gives the kinetic
    // energy available in the centre-of-mass frame.
    const double e_cm = std::sqrt((e1 + e2) * (e1 + e2) - pc1 * pc1) - (a_p + a_t) * u;
    // The compound nucleus has the summed charge, and its mass number is i_at + a_p rounded to the
    // nearest integer.
    const double m_cn = simass(z_p + i_zt, static_cast<int>(i_at + a_p + 0.5), 1);
    const double q = (a_p + a_t - m_cn) * u;
    // The excitation energy is the centre-of-mass energy plus the Q value.
    return {b_fu, e_cm, q, e_cm + q, a_p, a_t};
}

void reaction_number_lines(FILE* f, const ReactionNumbers& r, bool units)
{
    const char* mev = units ? " MeV" : "";
    std::fprintf(f, "          B_fu              = %16.4le%s\n", r.b_fu, mev);
    std::fprintf(f, "          E_CM              = %16.4le%s\n", r.e_cm, mev);
    std::fprintf(f, "          Q                 = %16.4le%s\n", r.q, mev);
    std::fprintf(f, "          E_x               = %16.4le%s\n", r.e_x, mev);
}

void window_line(FILE* f, const char* caption, double e_cm, const ReactionNumbers& r)
{
    // The lab energy per nucleon is e_cm * (a_p + a_t) / (a_p a_t); for example a_p = a_t = 100
    // and e_cm = 50 MeV give 1 MeV/u.
    std::fprintf(f, "          %-18s= %16.4le MeV(CM) %16.4le MeV/u(lab)\n", caption, e_cm,
                 (r.a_p + r.a_t) / r.a_t / r.a_p * e_cm);
}

void fission_line(FILE* f, int systematics)
{
    // Only systematics 1 to 4 name a formula; any other value prints nothing.
    switch (systematics) {
    case 1:
        std::fprintf(f, "\n          fission (VIOLA SYSTEMATICS, REFIT PHYS.REV.C31 (1985) 1550)\n");
        break;
    case 2:
        std::fprintf(f, "\n          fission (BROSA-FORMEL NUCL.PHYS.A502 (1989) 423C, 190402)\n");
        break;
    case 3:
        std::fprintf(f, "\n          fission (HINDE SYSTEMATICS, NUCL.PHYS.A472 (1987) 318)\n");
        break;
    case 4:
        std::fprintf(f,
                     "\n          fission (VIOLA PHYS.REV.C31 (1985) 1550 AND HINDE NUCL.PHYS.A472 "
                     "(1987) 318)\n");
        break;
    default:
        break;
    }
}

// The reaction target (code 10) and the target (code 11).
void write_target(Walk& w, const ElementRecord& s, bool reaction_target)
{
    FILE* f = w.f;
    // The target mass number is rounded to the nearest integer for the mass table, while the At
    // line shows the deck's value.
    const int i_at = trunc_int(s[1] + 0.5);
    const int i_zt = trunc_int(s[2]);
    const double kind = s[21];

    if (reaction_target)
        std::fprintf(f, "  ******************** reaction target **********************\n\n");
    else
        std::fprintf(f, "  ********************** target ***********************\n\n");

    const double len = layer_length(s, 15);
    apply_drift(w, len);
    line_f(f, "length", len, "cm");
    line_f(f, "At", s[1]);
    line_i(f, "Zt", i_zt);
    line_f(f, "density", s[3], "mg/cm**3");

    if (reaction_target) {
        // Slot 23 is an index into the fragment table. The arrow shows the deck's Af and Zf next
        // to that entry's mass and charge, or 0 when the index is outside the table.
        int id = trunc_int(s[23]);
        const bool known = id >= 0 && id <= korvel_max_fragments &&
                           id < static_cast<int>(run.d_a_all.size()) &&
                           id < static_cast<int>(run.i_z_all.size());
        const double af = known ? run.d_a_all[id] : 0.0;
        const double zf = known ? static_cast<double>(run.i_z_all[id]) : 0.0;
        std::fprintf(f, "          Af          = %10.4lf  ->  %10.4f\n", s[4], af);
        std::fprintf(f, "          Zf          = %10.4lf  ->  %10.4f\n\n", s[5], zf);
    } else if (kind > -1.5 || kind < -3.5) {
        line_f(f, "Af", s[4]);
        line_f(f, "Zf", s[5]);
    }

    const int mode = trunc_int(s[6]);
    // The thickness unit is stored in unit[0], where a later matter or wedge element overwrites
    // it.
    w.unit[0] = target_thickness_unit(mode, reaction_target);
    line_i(f, "mode", mode);
    line_f(f, "thickness", s[7], w.unit[0]);
    line_f(f, "A_ref", s[8]);
    line_f(f, "Z_ref", s[9]);
    line_f(f, "energy_ref", s[10], "MeV");
    line_f(f, "thickness", s[15], "mg/cm**2");
    std::fprintf(f, "\n");
    line_f(f, "f_klwi", s[11]);
    line_f(f, "f_enstr", s[12]);

    // The momentum-distribution line appears only for reaction kind 0. A distribution code below
    // 0.5 picks its caption from the sign of slot 13.
    if (std::fabs(kind) < 0.5) {
        const double dist = s[22];
        const char* caption;
        if (dist < 0.5)
            caption = s[13] > 0.0 ? "        goldhaber   =" : "        morrissey   =";
        else if (dist < 1.5)
            caption = "        goldhaber   =";
        else if (dist < 2.5)
            caption = "        morrissey   =";
        else if (dist < 3.5)
            caption = "        lorenzian   =";
        else
            caption = "        unknown dist=";
        std::fprintf(f, "%s %16.4e\n", caption, s[13]);
    }

    line_f(f, "f_wico", s[14]);
    line_f(f, "f_kauf", s[20]);
    if (reaction_target) {
        line_f(f, "f_spalt", s[21]);
    } else {
        line_f(f, "f_reaction", s[21]);
        line_i(f, "i_dist", trunc_int(s[22]));
    }
    line_f(f, "f_lr", s[16], "mg/cm**2");

    // Reaction numbers of the fusion and capture kinds, for the beam met
    // before this element.
    const bool fusion = kind > -7.5 && kind <= -1.5;
    // Kinds from -1.5 down to -7.5 are fusion kinds; only a plain target also knows the capture
    // kind near -100.
    const bool capture = !reaction_target && kind > -100.5 && kind <= -99.5;
    if (fusion || capture) {
        std::fprintf(f, fusion ? "          Fusion-evaporation mode\n" : "          radiative capture mode\n");
        if (!w.beam_seen) {
            std::fprintf(f, "          no beam element before this element: no reaction numbers\n");
        } else {
            // Entry 0 of the fragment table holds the primary beam's mass, while charge and energy
            // come from the last beam element the walk has seen.
            const double a_p = run.d_a_all.empty() ? 0.0 : run.d_a_all[0];
            const ReactionNumbers r = reaction_numbers(a_p, w.beam_z, w.beam_energy, i_zt, i_at);
            // The MeV unit words are printed only for the reaction target.
            reaction_number_lines(f, r, reaction_target);
            if (fusion) {
                // The reaction target always lists its energy window from slots 24 and 25. A plain
                // target reads slots 23 and 24 and skips a negative value.
                if (reaction_target) {
                    window_line(f, "Emin", s[24], r);
                    window_line(f, "Emax", s[25], r);
                } else {
                    if (s[23] >= 0.0) window_line(f, "Emin", s[23], r);
                    if (s[24] >= 0.0) window_line(f, "Emax", s[24], r);
                }
            }
        }
    }
    // The fission kinds, -3.5 down to -7.5, fall inside the fusion range, so they also get the
    // reaction numbers above.
    if (kind > -7.5 && kind <= -3.5) fission_line(f, trunc_int(s[22]));

    // For a reaction target, kinds within 0.001 of zero are not treated as two-body. A plain
    // target accepts any negative kind above -1.5.
    const bool two_body = reaction_target ? (kind > -1.5 && kind < -0.001) : (kind > -1.5 && kind < 0.0);
    if (two_body) {
        // A plain target keeps these values one slot lower than the reaction target. Excitation
        // lines appear only when positive, angle lines only when non-negative.
        const int ex = reaction_target ? 24 : 23;
        const int th = reaction_target ? 26 : 25;
        const char* ex1 = reaction_target ? "ex1" : "Ex1";
        const char* ex2 = reaction_target ? "ex2" : "Ex2";
        if (s[ex] > 0.0) line_f(f, ex1, s[ex]);
        if (s[ex + 1] > 0.0) line_f(f, ex2, s[ex + 1]);
        if (s[th] >= 0.0) line_f(f, "theta_min", s[th]);
        if (s[th + 1] >= 0.0) line_f(f, "theta_max", s[th + 1]);
    }
    std::fprintf(f, "\n\n");
}

// ---------------------------------------------------------------- matter and wedge
// The unit words of the thickness values T0, T1, T2 by thickness law: 1
// relative, 2 in cm, 3 in mg/cm**2; blank otherwise.
void set_thickness_units(Walk& w, int law)
{
    // unit[0] to unit[2] label T0, T1 and T2; law 1 is relative, 2 is in cm and 3 is in mg/cm**2.
    switch (law) {
    case 1:
        w.unit[0] = "        ", w.unit[1] = "1/cm    ", w.unit[2] = "1/cm**2 ";
        break;
    case 2:
        w.unit[0] = "cm      ", w.unit[1] = "        ", w.unit[2] = "1/cm    ";
        break;
    case 3:
        w.unit[0] = "mg/cm**2", w.unit[1] = "mg/cm**3", w.unit[2] = "mg/cm**4";
        break;
    default:
        w.unit[0] = w.unit[1] = w.unit[2] = "";
        break;
    }
}

// The per-ray thickness variation: its mode in slot k, its three values in
// slots k+1 to k+3.
void variation_lines(FILE* f, const ElementRecord& s, int k)
{
    line_i(f, "mode_u", trunc_int(s[k]));
    line_f(f, "du0", s[k + 1], "%");
    line_f(f, "du1", s[k + 2], "%");
    line_f(f, "du2", s[k + 3], "%");
}

void write_matter(Walk& w, const ElementRecord& s)
{
    FILE* f = w.f;
    std::fprintf(f, "  ******************** matter ***********************\n\n");
    const int mode = trunc_int(s[4]);
    set_thickness_units(w, mode);
    // A matter layer takes its drift length directly from slot 26 rather than computing it from
    // thickness over density.
    apply_drift(w, s[26]);
    line_f(f, "length", s[26], "cm");
    line_f(f, "Ad", s[1]);
    line_f(f, "Zd", s[2]);
    line_f(f, "density", s[3]);
    line_i(f, "dmode", mode);

    static const char* const shapes[5] = {"homogeneous      ", "wedge            ", "circular wires   ",
                                          "rectangular wires", "hole target      "};
    const int geo = trunc_int(s[9]);
    // Shape codes outside 0 to 4 print an empty name.
    std::fprintf(f, "          geo         = %5d (%s)\n", geo, (geo >= 0 && geo <= 4) ? shapes[geo] : "");
    std::fprintf(f, "          T0v (Thick) = %10.4lf %s\n\n\n", s[5], w.unit[0]);
    switch (geo) {
    case 1:
        // Only the wedge shape gives g1 in the thickness law's gradient unit; the wire and hole
        // shapes give it in cm.
        line_f(f, "g1", s[10], w.unit[1]);
        break;
    case 2:
    case 4:
        line_f(f, "g1", s[10], "cm");
        break;
    case 3:
        line_f(f, "g1", s[10], "cm");
        line_f(f, "g2", s[11], "cm");
        break;
    default:
        break;
    }
    // Only the relative thickness law lists the reference ion it is relative to.
    if (mode == 1) {
        std::fprintf(f, "          d2 (a_ref)  = %16.4le\n", s[6]);
        std::fprintf(f, "          d3 (z_ref)  = %16.4le\n", s[7]);
        std::fprintf(f, "          d4 (e_ref)  = %16.4le mev/amu\n\n\n", s[8]);
    }
    line_f(f, "dx", s[12], "cm");
    line_f(f, "dy", s[13], "cm");
    line_f(f, "f_winkel", s[14], "rad");
    line_f(f, "f_klwi", s[15]);
    line_f(f, "f_enstr", s[16]);
    line_f(f, "f_chstr", s[21]);
    variation_lines(f, s, 17);
}

void write_wedge(Walk& w, const ElementRecord& s)
{
    FILE* f = w.f;
    std::fprintf(f, "  ********************** wedge **********************\n\n");
    const int mode = trunc_int(s[7]);
    // wedge modes come in pairs (planar, curved) per thickness law
    set_thickness_units(w, mode >= 1 && mode <= 6 ? (mode + 1) / 2 : 0);
    // The drift length comes from the T0 areal density in slot 17.
    const double len = layer_length(s, 17);
    apply_drift(w, len);
    line_f(f, "length", len, "cm");
    line_f(f, "Aw", s[1]);
    line_f(f, "Zw", s[2]);
    line_f(f, "density", s[3], "mg/cm**3");
    line_f(f, "T0v", s[4], w.unit[0]);
    line_f(f, "T1v", s[5], w.unit[1]);
    line_f(f, "T2v", s[6], w.unit[2]);
    line_i(f, "mode", mode);
    line_f(f, "A_ref", s[8]);
    line_f(f, "Z_ref", s[9]);
    line_f(f, "energy_ref", s[10]);
    line_f(f, "T0", s[17], "mg/cm**2");
    line_f(f, "T1", s[18], "mg/cm**3");
    line_f(f, "T2", s[19], "mg/cm**4");
    line_f(f, "d_klwi", s[11]);
    line_f(f, "d_enstr", s[12]);
    line_f(f, "d_xxxx", s[20]);
    line_f(f, "d_xxxxx", s[21]);
    line_f(f, "d_chstr", s[23]);
    variation_lines(f, s, 13);
    line_f(f, "lr", s[22], "mg/cm**2");

    // M is printed to stdout here, and W then restarts. With several wedges, W runs from the last
    // one and M always runs from the start.
    std::printf("************ Transfer matrix for BEAM-WEDGE *****************\n");
    print_transfer_matrix(w.M);
    w.W = identity();
    w.wedge_seen = true;
}

// ---------------------------------------------------------------- matrix element
// Returns false (after the message and b_error) when no matrix is loaded.
bool write_matrix(Walk& w, int i, const ElementRecord& s)
{
    FILE* f = w.f;
    // Slot 1 is the matrix number. The printed file name is c_mafile followed by that number's
    // c_mem entry.
    const int n = trunc_int(s[1]);
    std::fprintf(f, "  ********************* matrix ***********************\n");
    std::fprintf(f, "          transfer matrix read from file = %s%s\n\n", run.c_mafile.c_str(),
                 text_at(run.c_mem, n).c_str());
    line_f(f, "mass_ref", s[2]);
    line_f(f, "charge_ref", s[3]);
    line_f(f, "energy_ref", s[4], "MeV/u");
    line_e(f, "momentum_ref", s[7], "MeV/c");
    line_e(f, "velocity", s[8], "cm/s");
    line_i(f, "calc order", trunc_int(s[5]));
    line_i(f, "print order", trunc_int(s[6]));
    std::fprintf(f, "\n");

    s_matrix* m = nullptr;
    if (n >= 1 && n <= korvel_max_matrices && n < static_cast<int>(optics.p_matrix.size()))
        m = optics.p_matrix[n].get();
    if (m == nullptr) {
        std::printf("siwrite: error: no transfer matrix loaded for matrix %d of element %d\n", n, i);
        opt.b_error = 1;
        return false;
    }

    // The first listing of a record shows (p|p) as the file gave it; the
    // record keeps 1.0 for tracking, which later listings of it show.
    const int order = std::min(trunc_int(s[5]), trunc_int(s[6]));
    // siprma runs before the element is set to 1.0, so the first listing shows the file's value.
    // pp_listed makes later listings of the same matrix number show the 1.0 now stored.
    const double pp = w.pp_listed[n] ? m->get(5, 5) : m->d_pp_file;
    siprma(*m, order, pp);
    m->set(5, 5, 1.0);
    w.pp_listed[n] = 1;

    FirstOrderMatrix t{};
    // get is 1-based, so the first five rows and columns of the record become the 0-based
    // first-order block.
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) t[r][c] = m->get(r + 1, c + 1);
    // Left-multiplying puts this element after everything already in M and W.
    multiply(t, w.M);
    multiply(t, w.W);
    return true;
}

// ---------------------------------------------------------------- small blocks
void write_charge_states(FILE* f, const ElementRecord& s)
{
    std::fprintf(f, "  ***************** charge states *******************\n");
    const int count = trunc_int(s[1]);
    nline_i(f, "i_rand", count);
    nline_i(f, "i_offset", trunc_int(s[2]));
    std::fprintf(f, "\n");
    // A count of 1 or less prints a warning line.
    if (s[1] <= 1.0) std::fprintf(f, "          !!! achtung, umladung ist ausgeschaltet\n\n");
    // The number of lines is capped so that slot 3 + k stays below korvel_slots. The values are
    // fractions printed as percent, so 0.25 prints as 25.
    const int n = std::min(std::abs(count), korvel_slots - 3);
    for (int k = 0; k < n; ++k) std::fprintf(f, "          d_rand%1d     = %16.4le   %%\n\n", k, 100.0 * s[3 + k]);
}

void write_user_function(FILE* f, const ElementRecord& s)
{
    std::fprintf(f, "***************  call external function  ************\n");
    const int id = trunc_int(s[1]);
    nline_i(f, "ID", id);
    // A function whose element the end of the deck cut short is stored but
    // not counted; the walk calls it, so it is listed as stored.
    const int stored = static_cast<int>(user_functions.p_ext_function.size());
    // A stored function past the counted ones is listed only if its symbol was resolved, which
    // also keeps the index inside the vector.
    if (id >= 0 && id < stored &&
        (id < user_functions.i_ext_function || user_functions.p_ext_function[id].symbol != nullptr)) {
        const s_ext_function& u = user_functions.p_ext_function[id];
        nline_s(f, "library", u.library);
        nline_s(f, "name", u.name);
        std::fprintf(f, "\n     %-12s= ", "dparameter");
        for (double v : u.opt_par) std::fprintf(f, "%e\t", v);
        // opt_lst is printed as a C string up to its first null character.
        nline_s(f, "cparameter", u.opt_lst.data());
    } else {
        std::fprintf(f, "\n     no user function loaded under this ID");
    }
    std::fprintf(f, "\n");
}

void write_decay(Walk& w, const ElementRecord& s, bool& ok)
{
    FILE* f = w.f;
    // A shape code of 1 or more in slot 10 means the decay happens inside a magnet.
    const bool magnet = !(trunc_int(s[10]) < 1);
    std::fprintf(f, magnet ? "******************  decay in magnet  ****************\n"
                           : "******************  in flight decay  ****************\n");
    nline_f(f, "LENGTH", s[1]);
    nline_f(f, "A", s[2]);
    nline_f(f, "Z", s[3]);
    nline_i(f, "decay mode", trunc_int(s[4]));
    nline_e(f, "life time", s[5]);
    nline_f(f, "Q", s[6]);
    nline_f(f, "turn of decay", s[9]);
    if (magnet) {
        nline_i(f, "magnet shape", trunc_int(s[10]));
        nline_f(f, "A_ref", s[11]);
        nline_f(f, "Z_ref", s[12]);
        nline_f(f, "E_ref", s[13]);
        nline_f(f, "param 1", s[14]);
        nline_f(f, "param 2", s[15]);
    }
    std::fprintf(f, "\n");

    // A free decay drifts over its length. A magnet of shape 1 bends by radius slot 14. Other
    // shapes leave M and W unchanged.
    if (!magnet) {
        apply_drift(w, s[1]);
    } else if (trunc_int(s[10]) == 1) {
        const double rho = s[14];
        // The test is written as a negation so that a NaN radius is also refused.
        if (!(std::fabs(rho) >= 1e-6)) {
            std::printf("siwrite: error: rho of decay,%lf, in magnet is too small\n", rho);
            opt.b_error = 1;
            ok = false;
            return;
        }
        bend(w.M, rho, s[1]);
        bend(w.W, rho, s[1]);
    }
}

void write_equilibrium(FILE* f, const ElementRecord& s)
{
    std::fprintf(f, "********  equilibrium_charge_states  *******\n");
    const int mode = trunc_int(s[1]);
    nline_i(f, "MODE", mode);
    if (mode == 1) {
        nline_f(f, "<q>", s[2]);
        nline_f(f, "sigma_q", s[3]);
    } else {
        // Any mode other than 1 lists the two parameters; mode 2 also names its formula.
        std::fprintf(f, mode == 2 ? "    Shima formula" : "    unknown mode number \n");
        nline_f(f, "param1", s[2]);
        nline_f(f, "param2", s[3]);
    }
    std::fprintf(f, "\n");
}

void end_of_line_matrices(const Walk& w)
{
    // Printed to stdout, not to the listing; W is printed only if a wedge has reset it.
    std::printf("************ Transfer matrix for TARGET-END *****************\n");
    print_transfer_matrix(w.M);
    if (w.wedge_seen) {
        std::printf("************ Transfer matrix for WEDGE-END *****************\n");
        print_transfer_matrix(w.W);
    }
}

// Writes the block of element i; false when the listing must stop there.
bool write_element(Walk& w, int i)
{
    FILE* f = w.f;
    const ElementRecord& s = run.d_data[i];
    switch (run.i_data[i]) {
    case E_BEAM:
        write_beam(f, s);
        w.beam_seen = true;
        // Each beam element replaces these values, so a target uses the last beam before it.
        w.beam_energy = s[2];
        w.beam_z = trunc_int(s[5]);
        break;
    case E_DRIFT:
        std::fprintf(f, "  **********************  drift ***********************\n");
        line_f(f, "length", s[1], "cm");
        apply_drift(w, s[1]);
        break;
    case E_COLL:
        std::fprintf(f, "  *********************  coll %3d **********************\n", w.i_coll++);
        line_i(f, "mode of coll", trunc_int(s[1]));
        line_f(f, "x0", s[2], "cm");
        line_f(f, "y0", s[3], "cm");
        line_f(f, "xmax", s[4], "cm");
        line_f(f, "ymax", s[5], "cm");
        line_f(f, "sig_fac", s[6], "cm");
        std::fprintf(f, "\n\n");
        break;
    case E_SHIFT:
        std::fprintf(f, "  **********************  shift  ***********************\n");
        line_f(f, "x0", s[1], "cm");
        line_f(f, "y0", s[2], "cm");
        line_f(f, "z0", s[3], "cm");
        line_f(f, "phix", s[4], "mrad");
        line_f(f, "phiy", s[5], "mrad");
        line_f(f, "time", s[6], "ns");
        std::fprintf(f, "\n\n");
        break;
    case E_MATRIX:
        // The matrix and decay blocks return their own success; every other case continues the
        // walk.
        return write_matrix(w, i, s);
    case E_SAVE:
        std::fprintf(f, "  ********************** save %3d ********************\n\n", w.i_save++);
        break;
    case E_READ:
        std::fprintf(f, "  ********************** READ ***********************\n\n");
        std::fprintf(f, "  FILE: %s\n", opt.read_filename.c_str());
        if (opt.read_file_format == 5)
            std::fprintf(f, "  File format: ascii.          Save point is %d.   fragment %d.\n", opt.read_file_isave,
                         opt.read_file_fragment);
        else if (opt.read_file_format == 6)
            std::fprintf(f, "  File format: gzipped ascii.  Save point is %d.  fragment %d.\n", opt.read_file_isave,
                         opt.read_file_fragment);
        break;
    case E_GASDRIFT:
        std::fprintf(f, "  ******************** gas_drift  **********************\n");
        line_f(f, "length", s[1], "cm");
        line_f(f, "At", s[2]);
        line_f(f, "Zt", s[3]);
        line_f(f, "Thickness", s[4], "mg/cm**2");
        line_f(f, "f_klwi", s[5]);
        line_f(f, "f_enstr", s[6]);
        line_f(f, "f_lr", s[25]);
        apply_drift(w, s[1]);
        break;
    case E_REACTION_TARGET:
        write_target(w, s, true);
        break;
    case E_TARGET:
        write_target(w, s, false);
        break;
    case E_WEDGE:
        write_wedge(w, s);
        break;
    case E_FRAGMENTS:
        std::fprintf(f, "  ****************** fragments **********************\n\n");
        if (trunc_int(s[1]) == 1)
            std::fprintf(f, "     number of schleifen: %5d\n\n", trunc_int(s[2]));
        else
            std::fprintf(f, "     number of fragments: %5d\n\n", trunc_int(s[2]));
        break;
    case E_BRSLIT:
        std::fprintf(f, "  ********************* br_slit *********************\n\n");
        line_f(f, "A", s[1]);
        line_f(f, "Z", s[2]);
        line_f(f, "energy", s[3], "MeV/u");
        line_f(f, "dp", s[4], "%");
        line_f(f, "x0", s[5], "cm");
        line_f(f, "y0", s[6], "cm");
        line_f(f, "xmax", s[7], "cm");
        line_f(f, "ymax", s[8], "cm");
        line_f(f, "a0", s[9], "mrad");
        line_f(f, "b0", s[10], "mrad");
        line_f(f, "amax", s[11], "mrad");
        line_f(f, "bmax", s[12], "mrad");
        line_f(f, "br_mitte", s[13], "MeV/c");
        break;
    case E_EXPECT:
        std::fprintf(f, "  ***************************************************\n");
        std::fprintf(f, "  ***********  expected value %2d  ******************\n", w.i_erwa);
        std::fprintf(f, "  ***************************************************\n");
        std::fprintf(f, "\n %s \n", text_at(run.erwa_name, trunc_int(s[1])).c_str());
        std::fprintf(f, "\n\n");
        // Inside a loop each expected value takes two numbers, so the next block's number skips
        // one.
        w.i_erwa += w.loop_depth > 0 ? 2 : 1;
        break;
    case E_HBOOK:
        std::fprintf(f, "  ***********  HBOOK          %2d  ******************\n", w.i_hbook++);
        std::fprintf(f, "\n\n");
        break;
    case E_STOP:
        std::fprintf(f, "  **********************  stop  *********************\n");
        line_f(f, "At", s[1]);
        // 0.2 is added before truncating, so a charge of 25.9 becomes 26.1 and lists as 26.
        line_i(f, "Zt", trunc_int(s[2] + 0.2));
        break;
    case E_RESET:
        std::fprintf(f, "*********************   reset   *********************\n");
        break;
    case E_RAND:
        std::fprintf(f, "  ********************* rand   **********************\n");
        std::fprintf(f, "          sigma x     = %20.13le cm\n", s[1]);
        std::fprintf(f, "          sigma x'    = %20.13le mrad\n", s[2]);
        std::fprintf(f, "          sigma y     = %20.13le cm\n", s[3]);
        std::fprintf(f, "          sigma y'    = %20.13le mrad\n", s[4]);
        std::fprintf(f, "          sigma e     = %20.13le MeV/u\n", s[5]);
        std::fprintf(f, "          sigma t     = %20.13le mu s\n", s[6]);
        std::fprintf(f, "          sigma tof   = %20.13le mu s\n", s[7]);
        std::fprintf(f, "\n\n");
        break;
    case E_MATTER:
        write_matter(w, s);
        break;
    case E_TABLE:
        std::fprintf(f, "  ********************* table ***********************\n");
        std::fprintf(f, "          table length  = %5d\n\n", run.i_tabewlen);
        break;
    case E_PRIMARY:
        std::fprintf(f, "  ****************** primary beam *******************\n");
        std::fprintf(f, "          primcharge = %2lf\n\n", s[1]);
        break;
    case E_CHARGE:
        write_charge_states(f, s);
        break;
    case E_LOOP:
        std::fprintf(f, "*********************   loop   **********************\n");
        // The loop's label is its element index.
        nline_i(f, "LABEL", i);
        nline_i(f, "numbers", trunc_int(s[1]));
        std::fprintf(f, "\n");
        // loop_depth is only raised here and lowered at end-loop, and the expected-value numbering
        // reads it.
        w.loop_depth += 1;
        break;
    case E_ENDLOOP:
        std::fprintf(f, "*********************  end-loop *********************\n");
        nline_i(f, "NESTED TO", trunc_int(s[1]));
        std::fprintf(f, "\n");
        w.loop_depth -= 1;
        break;
    case E_USER:
        write_user_function(f, s);
        break;
    case E_DECAY: {
        bool ok = true;
        write_decay(w, s, ok);
        return ok;
    }
    case E_COOLER:
        std::fprintf(f, "******************  cooler  ****************\n");
        nline_i(f, "MODE", trunc_int(s[1]));
        nline_f(f, "Energy", s[2]);
        nline_f(f, "sigma", s[3]);
        std::fprintf(f, "\n");
        break;
    case E_EQUILIBRIUM:
        write_equilibrium(f, s);
        break;
    default:
        // codes the deck reader never stores have no block
        break;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------- public
std::string listing_date(std::time_t now)
{
    // If localtime fails, a placeholder of the same width is returned.
    const std::tm* t = std::localtime(&now);
    if (t == nullptr) return "??? ??? ?? ??:??:?? ????\n";
    // asctime's fixed form, written out: asctime itself is undefined for
    // years of more than four digits.
    static const char* const wday[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const mon[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[64];
    // The day of month is padded to three columns, as in asctime's form. The modulo terms keep an
    // out-of-range weekday or month inside the name tables.
    std::snprintf(buf, sizeof buf, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", wday[(t->tm_wday % 7 + 7) % 7],
                  mon[(t->tm_mon % 12 + 12) % 12], t->tm_mday, t->tm_hour, t->tm_min, t->tm_sec,
                  1900 + t->tm_year);
    return buf;
}

void print_transfer_matrix(const FirstOrderMatrix& m)
{
    for (const auto& row : m) {
        // The matrix goes to stdout with one tab-separated row per line, not to the listing.
        for (double v : row) std::printf("%13.7le\t", v);
        std::printf("\n");
    }
}

void siprma(const s_matrix& m, int order, double pp)
{
    FILE* f = run.listing;
    if (opt.b_check) std::printf("  siprma:   i_order  = %5d\n", order);
    // The length line is always written; the coefficient table appears only when matrix printing
    // is on and the order is not 0.
    std::fprintf(f, "          length = %12.4e cm\n", m.d_length);
    if (!opt.b_print_matrix || order == 0) return;

    int last;
    // The order picks how many monomial rows are listed; a negative order or one above 4 lists the
    // longest table.
    switch (order) {
    case 1:
        last = 6;
        break;
    case 2:
        last = 27;
        break;
    case 3:
        last = 83;
        break;
    case 4:
        last = 209;
        break;
    default:
        last = 461;
        break;
    }
    std::fprintf(f, "\n       %s", monomial_label(1));
    for (int k = 2; k <= 5; ++k) std::fprintf(f, "         %s", monomial_label(k));
    std::fprintf(f, "         %s\n", monomial_label(6));
    for (int t = 1; t <= last; ++t) {
        double c[6];
        // Each listing row is one monomial t, and its six columns are the coefficients of the six
        // outputs in it.
        for (int r = 1; r <= 6; ++r) c[r - 1] = m.get(r, t);
        // Only the (p|p) entry is replaced, so the caller can show the file's value while the
        // record holds another.
        if (t == 5) c[4] = pp;
        std::fprintf(f, "%s %11.4e %11.4e %11.4e %11.4e %11.4e %11.4e\n", monomial_label(t), c[0], c[1], c[2], c[3],
                     c[4], c[5]);
    }
}

// Lists the value the record holds now.
void siprma(const s_matrix& m, int order) { siprma(m, order, m.get(5, 5)); }

// siwrite_at takes the time as an argument, so a fixed time gives a fixed header.
void siwrite() { siwrite_at(std::time(nullptr)); }

void siwrite_at(std::time_t now)
{
    Walk w;
    w.f = run.listing;
    FILE* f = w.f;
    if (opt.b_check) std::printf("   siwrite:\n");

    std::fprintf(f, "    KORVEL 4.2 (PAW) %s\n", listing_date(now).c_str());
    std::fprintf(f, " %s\n", run.c_header.c_str());

    // Elements start at index 1, so the last index is one less than the shorter of the two
    // vectors, capped at the element limit.
    const int last = std::min(korvel_max_elements, static_cast<int>(std::min(run.i_data.size(), run.d_data.size())) - 1);
    for (int i = 1; i <= last; ++i) {
        if (opt.b_check) std::printf("   siwrite: i_element = %5d\n", i);
        // END writes its banner, prints the end matrices and finishes the listing normally.
        if (run.i_data[i] == E_END) {
            std::fprintf(f, "********************** end    ***********************\n\n");
            end_of_line_matrices(w);
            return;
        }
        // A block that fails has already set opt.b_error, so the listing stops without the END
        // banner.
        if (!write_element(w, i)) return;
    }
    // Reaching this point means no END was found within the records, which counts as an error.
    std::printf("Don't find 'END' in element\n");
    opt.b_error = 1;
}
