/*
 * Computes the exit energy, range and range straggling of an ion from the spline records of a
 * loaded material, kept per slot in matter_state. Each routine finds the material's slot and stops
 * the process when it is absent. It then takes the record of the projectile charge, or of a
 * clamped charge, and scales the result by d_ap / m_projectile and, for elements, by the target
 * mass over the stored one. sienver averages stopping powers over thin layers and inverts the
 * range over thick ones, with the charge-state mode applied on top.
 */
#include "matter/energy_loss.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "matter/spline.h"
#include "matter/stopping_data.h"
#include "core/abort.h"
#include "core/numbers.h"
#include "core/state.h"

namespace {

// Material codes above 200 are compounds: never scaled by target mass.
inline bool is_element(int i_zt) { return i_zt <= 200; }

// Projectiles covered by the material's own spline rows.
inline bool covered(int i_zp, int slot)
{
    // Charges up to 92 always use their own row; above that, up to matter_max_z, only when the
    // slot's i_fsave flag is 0. Example: Z = 100 with i_fsave 1 is not covered and takes the
    // uranium-row branch of sienver.
    return i_zp <= 92 || (i_zp <= matter_max_z && matter_state.i_fsave[slot] == 0);
}

// Charge whose record stands in for i_zp in the range and its straggling:
// 120 above the files, 92 above the files present.
inline int clamp_charge(int i_zp, int slot)
{
    // Any other i_fsave value, or a charge within the limit, keeps i_zp; e.g. Z = 100 with i_fsave
    // 1 maps to 92.
    if (matter_state.i_fsave[slot] == 0 && i_zp > matter_max_z) return matter_max_z;
    if (matter_state.i_fsave[slot] == 1 && i_zp > 92) return 92;
    return i_zp;
}

}  // namespace

double mean_charge(const splines& r, int i_zp, double e_mean)
{
    // Built once on the first call; the spline directory must equal this path exactly for the
    // record's own mean-charge spline to be used.
    static const std::string dreva14 = std::string(KORVEL_INSTALL_DIR) + "/splines_gz_1.4/";
    if (run.KORVEL_SPLINES_GZ == dreva14)
        return dreva_qmean(r, static_cast<float>(e_mean));
    // Lorentz factor from the kinetic energy per u over the atomic mass unit in MeV; 100 MeV/u
    // gives gamma 1.1074 and beta 0.4295.
    const double gamma = 1.0 + e_mean / 931.4940954;
    const double beta = std::sqrt(1.0 - 1.0 / (gamma * gamma));
    const double zp = i_zp;
    // For Z = 92 at 100 MeV/u: 92^0.6666 is about 20.37, the exponent about -2.74, and the mean
    // charge about 86.1.
    return zp * (1.0 - std::exp(-130.0 * beta / std::pow(zp, 0.6666)));
}

void sienver(double d_ap, int i_zp, int i_qp, double d_en_anf, double d_at, int i_zt,
             double d_weg, double* d_en_end, double d_chstr, int* i_error)
{
    if (opt.b_check) printf("   sienver: sienver wird abgearbeitet\n");
    *i_error = 0;
    // Slot 0 means the material has no loaded stopping data.
    const int slot = dreva_find_slot(i_zt);
    if (slot == 0) {
        printf("The matter(Z=%d,A=%d) doesn't exist in stored list\n", i_zt,
               trunc_int(0.5 + d_at));
        korvel_abort(-63);
    }
    MatterState& ms = matter_state;

    double d = d_weg;
    // Element thicknesses are rescaled to the stored material mass: stored 12 u, d_at 13 u and 10
    // mg/cm2 give 9.23. Compounds and a mass near 0 keep d_weg.
    if (is_element(i_zt) && std::fabs(d_at) > 1e-6) d = ms.d_asave[slot] * d_weg / d_at;

    const double c = std::fabs(d_chstr);
    // Ionic charge, nuclear charge minus electrons, used by both charge-state modes.
    const int q = i_zp - i_qp;
    const double e_in = d_en_anf;
    double e_out;

    if (covered(i_zp, slot)) {
        const splines& r = dreva_record_or_stop(i_zp, slot, "SIENVER", -63);
        // the bare-ion mode needs a record of the ionic charge; without one
        // (no or negative charge, more charge than nucleus) the loss is plain
        const bool bare = c > 1.5 && q >= 1 && q <= i_zp;
        const bool scaled = c >= 0.5 && c <= 1.5;
        // R(E_in) and R'(E_in) from one interval search: the slope gives
        // the stopping power, the value the range inversion's entry range
        const SplinePoint p_in = spline_point(r.range_spline, static_cast<float>(e_in));
        const float slope_in = point_slope(p_in);
        const double s1 = dreva_dedx_from_slope(r, static_cast<float>(e_in), slope_in);
        // First estimate of the exit energy from the entry stopping power; dividing by d_ap turns
        // the loss into MeV per u.
        const double e1 = e_in - s1 / d_ap * d;
        *d_en_end = e1;
        // Thin when the first estimate loses under 0.1 % of the energy: 100 MeV/u to 99.95 gives
        // 0.0005 and takes this branch.
        if (1.0 - e1 / e_in < 0.001) {
            // thin layer: mean stopping power of entry and first exit estimate
            if (bare) {
                const splines& rq = dreva_record_or_stop(q, slot, "SIENVER", -63);
                const double sa = dreva_dedx(rq, static_cast<float>(e_in));
                const double sb = dreva_dedx(rq, static_cast<float>(e1));
                // Trapezoid of the ionic-charge record's stopping power at entry and at the first
                // estimate.
                e_out = e_in - ((sa + sb) / 2.0) / d_ap * d;
            } else if (scaled) {
                const double s = (s1 + static_cast<double>(dreva_dedx(r, static_cast<float>(e1)))) / 2.0;
                const double e2 = e_in - s / d_ap * d;
                const double e_mean = (e2 + e_in) / 2.0;
                const double qm = mean_charge(r, i_zp, e_mean);
                // The averaged loss is scaled by (q / qm)^(2c): q = 90, qm = 86.07 and c = 1 give
                // about 1.093.
                e_out = e_in - s * std::pow(q / qm, 2.0 * c) / d_ap * d;
            } else {
                const double s2 = dreva_dedx(r, static_cast<float>(e1));
                e_out = e_in - ((s1 + s2) / 2.0) / d_ap * d;
            }
        } else {
            // thick layer: inversion of the range
            if (bare) {
                const splines& rq = dreva_record_or_stop(q, slot, "SIENVER", -63);
                // The range step is taken for the record's projectile mass, so the thickness is
                // scaled by m_projectile / d_ap.
                e_out = dreva_enver(rq, static_cast<float>(e_in),
                                    static_cast<float>(rq.m_projectile * d / d_ap));
            } else if (scaled) {
                // Reuses the interval already found for p_in instead of searching the range spline
                // again.
                const double e2 =
                    dreva_enver_point(r, p_in, static_cast<float>(r.m_projectile * d / d_ap));
                const double e_mean = (e2 + e_in) / 2.0;
                const double qm = mean_charge(r, i_zp, e_mean);
                e_out = e_in - (e_in - e2) * std::pow(q / qm, 2.0 * c);
            } else {
                e_out = dreva_enver_point(r, p_in, static_cast<float>(r.m_projectile * d / d_ap));
            }
        }
    } else {
        // heavier than the files: the uranium row, loss scaled by (Z / 92)^2
        const splines& r92 = dreva_record_or_stop(92, slot, "SIENVER", -63);
        const double e2 = dreva_enver(r92, static_cast<float>(e_in),
                                      static_cast<float>(r92.m_projectile * d / d_ap));
        const double ratio = i_zp / 92.0;
        // Z = 100 scales the uranium row's loss by (100/92)^2, about 1.18.
        e_out = e_in - (e_in - e2) * (ratio * ratio);
    }

    *d_en_end = e_out;
    // The exit energy is still written when it is 0 or negative.
    if (e_out <= 0.0) *i_error = 1;
}

double sirange(double d_ap, int i_zp, double d_energy, double d_at, int i_zt)
{
    MatterState& ms = matter_state;
    if (opt.b_check) {
        printf("   sirange: sirange wird abgearbeitet\n");
        printf("%lf\n", d_at);
        printf("%d\t%d\t%d\t%d\t%d\t\n", ms.i_asave[1], ms.i_asave[2], ms.i_asave[3],
               ms.i_asave[4], ms.i_asave[5]);
        printf("%d\t%d\t%d\t%d\t%d\t\n", ms.i_zsave[1], ms.i_zsave[2], ms.i_zsave[3],
               ms.i_zsave[4], ms.i_zsave[5]);
    }
    const int slot = dreva_find_slot(i_zt);
    auto missing = [&]() {
        printf("**SIRANGE ERR* system error\n");
        printf("The matter(Z=%d,A=%lf) doesn't exist stored list\n", i_zt, d_at);
        korvel_abort(-70);
    };
    if (slot == 0) missing();

    // beyond the files the uranium (or Z = 120) row stands in, scaled by charge
    const int zr = clamp_charge(i_zp, slot);
    const splines& r = dreva_record_or_stop(zr, slot, "SIRANGE", -70);
    // For an element the record must also hold at least one target nucleus whose Z is i_zt;
    // otherwise the process stops with -70.
    if (is_element(i_zt) && (r.n_nuc < 1 || r.z_target[0] != i_zt)) missing();

    const double m = r.m_projectile;
    double range;
    if (is_element(i_zt))
        range = dreva_range(r, static_cast<float>(d_energy)) * (d_ap / m) * (d_at / ms.d_asave[slot]);
    else
        range = dreva_range(r, static_cast<float>(d_energy)) * d_ap / m;
    // A clamped charge scales the range by (zr / i_zp)^2: Z = 100 read from the row of 92 gives
    // 0.8464 times that row's range.
    if (zr != i_zp) {
        const double f = static_cast<double>(zr) / i_zp;
        range *= f * f;
    }
    return range;
}

void sisigra(double d_ap, int i_zp, double d_energy, double d_at, int i_zt, double* d_range,
             double* d_sigra)
{
    MatterState& ms = matter_state;
    if (opt.b_check) printf("   sisigra: sisigra wird abgearbeitet\n\n");
    const int slot = dreva_find_slot(i_zt);
    if (slot == 0) {
        printf("**SISIGRA ERR* system error\n");
        printf("The matter(Z=%d,A=%lf) doesn't exist in stored list\n", i_zt, d_at);
        korvel_abort(-81);
    }
    const int zr = clamp_charge(i_zp, slot);
    const splines& r = dreva_record_or_stop(zr, slot, "SISIGRA", -81);
    const double m = r.m_projectile;
    const float e = static_cast<float>(d_energy);
    double range, width;
    if (is_element(i_zt)) {
        range = dreva_range(r, e) * (d_ap / m) * (d_at / ms.d_asave[slot]);
        // The squared width scales with the mass ratio, so the width takes its square root, while
        // the target-mass ratio multiplies the width linearly.
        width = std::sqrt(dreva_sigra2(r, e) * d_ap / m) * d_at / ms.d_asave[slot];
    } else {
        range = dreva_range(r, e) * d_ap / m;
        width = std::sqrt(dreva_sigra2(r, e) * d_ap / m);
    }
    if (zr != i_zp) {
        const double f = static_cast<double>(zr) / i_zp;
        range *= f * f;
        width *= f * f;
    }
    *d_range = range;
    *d_sigra = width;
}
