/*
 * Computes the angular and energy spreads of an ion crossing one layer and applies them as random
 * normal kicks. sienwi gets the mean exit energy from sienver. It then takes both widths either
 * from the stopping records through sisigan and sisigen, or from closed formulas: highland_width
 * or low_energy_width for the angle, bohr_width for the energy. Width times rnorm() is added to
 * the two angles and to the energy. Both spline routines find the material slot first and stop the
 * process when it was never loaded.
 */
#include "matter/straggling.h"

#include <cmath>
#include <cstdio>

#include "matter/energy_loss.h"
#include "matter/spline.h"
#include "matter/stopping_data.h"
#include "core/abort.h"
#include "core/numbers.h"
#include "core/random.h"
#include "core/state.h"

namespace {

// Thin piece: the relative loss is below 0.1 %, and the widths use the
// derivatives of the splines at entry and exit.
inline bool thin_piece(double e_in, double e_out) { return 1.0 - e_out / e_in < 0.001; }

// The material must have been loaded by sirera beforehand; nothing is loaded here.
int find_or_stop(int i_zt, double d_at, const char* who, int code)
{
    const int slot = dreva_find_slot(i_zt);
    if (slot == 0) {
        printf("**%s ERR* system error\n", who);
        printf("The matter(Z=%d,A=%lf) doesn't exist stored list\n", i_zt, d_at);
        korvel_abort(code);
    }
    return slot;
}

}  // namespace

float sisigan(double d_ap, int i_zp, double d_en_in, double d_en_out, double d_at, int i_zt)
{
    if (opt.b_check) printf("   sisigan: sisigan is working\n");
    const int slot = find_or_stop(i_zt, d_at, "SISIGAN", -77);
    int z = i_zp;
    // Charges above what the slot holds fall back to a row that exists. With all files present,
    // charges above 120 use Z = 92; with the files above 92 missing, any charge above 92 uses 92.
    if (matter_state.i_fsave[slot] == 0 && i_zp > matter_max_z) z = 92;
    if (matter_state.i_fsave[slot] == 1 && i_zp > 92) z = 92;
    const splines& r = dreva_record_or_stop(z, slot, "SISIGAN", -77);
    const double m = r.m_projectile;
    // A step from 100 to 99.95 MeV/u is a 0.05 % loss and counts as thin. The variance is then the
    // mean of the spline slopes at both ends times the energy step, rescaled by m / d_ap from the
    // record's projectile mass to the ion's.
    if (thin_piece(d_en_in, d_en_out)) {
        const float a1 = dreva_da2de(r, static_cast<float>(d_en_in));
        const float a2 = dreva_da2de(r, static_cast<float>(d_en_out));
        const float mean = (a1 + a2) / 2.0f;
        const double v = mean * (d_en_in - d_en_out);
        return static_cast<float>(std::sqrt(m * v / d_ap));
    }
    // Thicker pieces take the angular width between the two energies from the record directly and
    // scale it by sqrt(m / d_ap).
    return static_cast<float>(dreva_astragg(r, static_cast<float>(d_en_in),
                                            static_cast<float>(d_en_out)) *
                              std::sqrt(m / d_ap));
}

float sisigen(double d_ap, int i_zp, double d_en_in, double d_en_out, double d_at, int i_zt)
{
    if (opt.b_check) printf("   sisigen: sisigen is working\n");
    const int slot = find_or_stop(i_zt, d_at, "SISIGEN", -78);
    int z = i_zp;
    // Unlike sisigan, charges above 120 are clamped to 120 here.
    if (matter_state.i_fsave[slot] == 0 && i_zp > matter_max_z) z = matter_max_z;
    if (matter_state.i_fsave[slot] == 1 && i_zp > 92) z = 92;
    const splines& r = dreva_record_or_stop(z, slot, "SISIGEN", -78);
    const double m = r.m_projectile;
    const float e_out = static_cast<float>(d_en_out);
    // The stopping power at the exit energy turns the range width in mg/cm2 into an energy width.
    const double s = dreva_dedx(r, e_out);
    if (thin_piece(d_en_in, d_en_out)) {
        const double de = d_en_in - d_en_out;
        // Thin piece: a trapezoid of d(range variance)/dE over the step, rescaled to the ion's
        // mass.
        const double s1 = dreva_domega2de(r, static_cast<float>(d_en_in)) * de * d_ap / m;
        const double s2 = dreva_domega2de(r, e_out) * de * d_ap / m;
        return static_cast<float>(s * std::sqrt((s1 + s2) / 2.0));
    }
    // Thick piece: the range variance gathered from entry down to exit is the difference of the
    // variances at the two energies.
    const double s1 = dreva_sigra2(r, static_cast<float>(d_en_in)) * d_ap / m;
    const double s2 = dreva_sigra2(r, e_out) * d_ap / m;
    return static_cast<float>(s * std::sqrt(s1 - s2));
}

void sienwi(double d_at, int i_zt, double d_d, double d_ap, int i_zp, int i_qp, double* d_energy,
            double* d_a, double* d_b, double d_klwi, double d_enstr, double d_chstr, double d_lr,
            int* i_error)
{
    if (opt.b_check) {
        printf("   sienwi: sienwi wird abgearbeitet\n");
        printf("%lf\t%lf\n", d_d, d_d);
    }
    *i_error = 0;
    const double e0 = *d_energy;
    double e = 0.0;
    sienver(d_ap, i_zp, i_qp, e0, d_at, i_zt, d_d, &e, d_chstr, i_error);
    // When sienver reports an error, its energy is returned and no width is drawn.
    if (*i_error != 0) {
        *d_energy = e;
        return;
    }
    if (opt.b_check) printf("%lf\n", e);

    // the kinematics enter only the analytic widths
    const double e_m = (e + e0) / 2.0;
    const int a_t = trunc_int(0.5 + d_at);
    // The closed formulas are used only for codes up to 199 with an exit energy below 0.001 MeV/u;
    // everything else uses the splines.
    const bool analytic = i_zt <= 199 && e < 0.001;

    // angular width, rad
    double sigma_theta;
    if (analytic) {
        // The Highland form applies above 10 MeV/u entry energy, the reduced-thickness form at or
        // below it.
        sigma_theta = (e0 > 10.0 ? highland_width(ion_motion(d_ap, e0), ion_motion(d_ap, e), i_zp,
                                                  d_d, d_lr)
                                 : low_energy_width(i_zp, i_zt, a_t, d_d, e_m, d_ap)) *
                      d_klwi;
    } else {
        sigma_theta = sisigan(d_ap, i_zp, e0, e, d_at, i_zt) * d_klwi;
    }
    // A NaN width becomes 0, so the draws leave the angles unchanged.
    if (std::isnan(sigma_theta)) sigma_theta = 0.0;

    *d_a += 1000.0 * sigma_theta * rnorm();
    *d_b += 1000.0 * sigma_theta * rnorm();

    // A NaN exit energy is replaced by the entry energy before the energy width uses it.
    if (std::isnan(e)) e = e0;

    // energy width, MeV of the whole ion
    double sigma_e;
    if (analytic) {
        sigma_e = bohr_width(i_zp, i_zt, a_t, d_d, e0, e, e_m, d_ap);
    } else {
        sigma_e = sisigen(d_ap, i_zp, e0, e, d_at, i_zt);
    }
    if (std::isnan(sigma_e)) sigma_e = 0.0;

    // sigma_e is for the whole ion, so dividing by d_ap gives MeV/u; d_enstr scales the spread.
    e += sigma_e / d_ap * rnorm() * d_enstr;
    *d_energy = e;
    if (e <= 0.0) *i_error = 1;
}

IonMotion ion_motion(double ap, double e)
{
    IonMotion m;
    // 1862.9881908 is twice 931.4940954, so p = ap·sqrt(e² + 2·931.4940954·e), and beta divides p
    // by ap·(e + 931.4940954).
    m.p = ap * std::sqrt(e * (e + 1862.9881908));
    m.beta = m.p / ((e + 931.4940954) * ap);
    return m;
}

double highland_width(const IonMotion& in, const IonMotion& out, int zp, double d, double lr)
{
    // The log term vanishes at x = 1, and at x = 0.01 the factor is 1 - 2/9 ≈ 0.778. The width
    // uses the geometric mean of p·beta at entry and exit.
    const double x = d / lr;
    return 14.1 / std::sqrt(in.p * in.beta * out.p * out.beta) * zp * std::sqrt(x) *
           (1.0 + std::log10(x) / 9.0);
}

double low_energy_width(int zp, int zt, int at, double d, double e_m, double ap)
{
    // multiple scattering in reduced thickness
    const double zc = std::sqrt(std::pow(zp, 0.66666) + std::pow(zt, 0.66666));
    const double tau = d * 41.5239 * 1000.0 / (at * zc * zc);
    const double n = std::pow(std::log(1.03 + tau), -0.115) - 0.115;
    const double alpha = 0.0011 * zp * zt * zc * std::pow(tau, n) / (e_m * ap);
    return 0.007411734 * alpha;
}

double bohr_width(int zp, int zt, int at, double d, double e0, double e, double e_m, double ap)
{
    const IonMotion mid = ion_motion(ap, e_m);
    const double beta_m2 = mid.beta * mid.beta;
    // For zp = 6 and zt = 14, zz = 504.
    const long long zz = static_cast<long long>(zp) * zp * zt;  // in integers
    const double sigma_b = 0.0125277 * std::sqrt(static_cast<double>(zz) * (1.0 - beta_m2 / 2.0) *
                                                 d / ((1.0 - beta_m2) * at));
    // The width grows with the cube root of e0 / e: a layer that leaves an eighth of the energy
    // doubles it.
    return 0.992471 * std::pow(e0 / e, 1.0 / 3.0) * sigma_b;
}
