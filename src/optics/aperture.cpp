/*
 * Element handlers that move or stop one ray in place. A drift advances x, y and both clocks. The
 * collimator and rigidity-slit checks test the ray against an opening and clear a ray that fails
 * through one shared helper. br_slit_window writes slots 13-15 of a rigidity-slit record, which
 * sibrsl reads as its bounds, so it must run on the record before the slit handles rays.
 */
#include "optics/aperture.h"

#include <cmath>
#include <cstdio>

#include "core/elements.h"
#include "core/numbers.h"
#include "core/ray.h"
#include "core/state.h"

namespace {

// Both stopping handlers end here, so a stopped ray always leaves with b_exist 0 and every entry
// 0.
void stop_ray(Ray& r, int& b_exist)
{
    b_exist = 0;
    r.fill(0.0);
}

}  // namespace

void sidrift(int i_element, const ElementData& d_data, Ray& r)
{
    if (opt.b_check) printf(" sidrift: sidrift wird abgearbeitet.\n");
    const double l = d_data[i_element][1];
    const double m = r[R_MASS];
    const double e = r[R_E];
    // p is in MeV/c and v = c*p/(m(E+u)) in cm/s; a ray at E = 0 gets p = 0 and v = 0, so the
    // guard below keeps its time.
    const double p = m * std::sqrt(e * (e + korvel_two_u));
    const double v = korvel_c_cm * p / (m * (e + korvel_u_mev));
    const double a = r[R_A] / 1000.0;
    const double b = r[R_B] / 1000.0;
    // Path length is l scaled by the direction's length, with a and b turned from mrad into
    // slopes; a = b = 0 gives s = l.
    const double s = l * std::sqrt(a * a + 1.0 + b * b);
    r[R_X] = r[R_X] + r[R_A] * l / 1000.0;
    r[R_Y] = r[R_Y] + r[R_B] * l / 1000.0;
    if (v > 0.0) {
        // s/v is in seconds; times 1e6 gives us.
        const double dt = s / v * 1000000.0;
        r[R_T] = r[R_T] + dt;
        r[R_TOF] = r[R_TOF] + dt;
    }
}

void sicoll(int i_element, const ElementData& d_data, Ray& r, int& b_exist)
{
    if (opt.b_check) printf(" sicoll: sicoll wird abgearbeitet.");
    const ElementRecord& s = d_data[i_element];
    // The shape is truncated from slot 1; an unknown shape prints and returns with the ray still
    // alive.
    const int i_coll = trunc_int(s[1]);
    const double xa_cen = s[2], yb_cen = s[3], xa_max = s[4], yb_max = s[5], d_r = s[6];
    const double dx = r[R_X] - xa_cen;
    const double dy = r[R_Y] - yb_cen;

    bool stopped = false;
    const char* where = nullptr;
    switch (i_coll) {
    case 0:
    case 1:
        stopped = std::fabs(dx) >= xa_max || std::fabs(dy) >= yb_max;
        where = "      sicoll: teilchen gestoppt an rechteck ";
        break;
    case 2:
        stopped = std::fabs(r[R_A] - xa_cen) >= xa_max || std::fabs(r[R_B] - yb_cen) >= yb_max;
        where = "      sicoll: teilchen gestoppt an winkel-slit ";
        break;
    case 3: {
        // With half-widths 2 and 1, dx = 1.5 and dy = 0.7 give 0.5625 + 0.49 = 1.05, which is >=
        // 1, so the ray is stopped.
        const double qy = dy / yb_max;
        const double qx = dx / xa_max;
        stopped = qy * qy + qx * qx >= 1.0;
        where = "      sicoll: teilchen gestoppt an ellipse  ";
        break;
    }
    case 4:
        // d_r = 2 stops a ray inside the rectangle once |dx|*|dy| exceeds 2.
        stopped = std::fabs(dx) >= xa_max || std::fabs(dy) >= yb_max ||
                  std::fabs(dx) * std::fabs(dy) > d_r * d_r / 2.0;
        where = "      sicoll: teilchen gestoppt an kvt-tube ";
        break;
    case 5:
    case 6:
        stopped = std::fabs(dx) / xa_max + std::fabs(dy) / yb_max > 1.0;
        where = "      sicoll: teilchen gestoppt an rechteck ";
        break;
    default:
        printf("      sicoll: collimatortyp nicht bekannt. i_coll = %5d\n", i_coll);
        return;
    }
    if (stopped) {
        if (opt.b_check) printf("%s\n", where);
        stop_ray(r, b_exist);
    }
}

void sibrsl(int i_element, const ElementData& d_data, Ray& r, int& b_exist)
{
    if (opt.b_check) printf("   sibrsl: sibrsl wird abgearbeitet.");
    const ElementRecord& s = d_data[i_element];
    const double e = r[R_E];
    const double q = r[R_Z] - r[R_EL];
    // The charge is the nuclear charge minus the electrons.
    const double brho = std::sqrt(e * (e + korvel_two_u)) * r[R_MASS] / q;
    // Strict comparisons: a momentum per charge that is not a number (below
    // zero energy) fails both and is not stopped by the momentum window. A
    // neutral atom is never steered by the field into the window: a moving
    // one has an infinite momentum per charge, which the upper bound stops,
    // and one at rest (0 / 0) is stopped alike.
    const bool stopped = q == 0.0 || brho > s[14] || s[15] > brho || std::fabs(r[R_X] - s[5]) > s[7] ||
                         std::fabs(r[R_Y] - s[6]) > s[8] || std::fabs(r[R_A] - s[9]) > s[11] ||
                         std::fabs(r[R_B] - s[10]) > s[12];
    if (stopped) {
        if (opt.b_check) printf("      sibrsl: teilchen gestoppt             \n");
        stop_ray(r, b_exist);
    }
}

bool br_slit_window(ElementRecord& rec)
{
    const double a = rec[1], z = rec[2], e = rec[3], dp = rec[4];
    if (z == 0.0 || !std::isfinite(z)) return false;
    const double mitte = a * std::sqrt(e * (e + korvel_two_u)) / z;
    rec[13] = mitte;
    // dp = 5 puts the bounds at 1.05 and 0.95 times the centre.
    rec[14] = (1.0 + dp / 100.0) * mitte;
    rec[15] = (1.0 - dp / 100.0) * mitte;
    return true;
}
