#include "optics/beam.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "core/abort.h"
#include "core/elements.h"
#include "core/numbers.h"
#include "core/random.h"
#include "core/ray.h"
#include "core/state.h"

namespace {

// Uniform deviate in (-1, 1).
inline double uniform_pm1()
{
    return 1.0 - 2.0 * prn();
}

// The slope tan(r) of the shear of pair mode 5, the tilt r in degrees (with
// the beam's own value of pi).
inline double shear_slope(double r)
{
    return std::tan(r * 3.14159265 / 180.0);
}

// Beam slots of each axis: half-width and centre.
constexpr int slot_max[6] = {8, 9, 14, 15, 20, 21};
constexpr int slot_ver[6] = {11, 12, 17, 18, 23, 24};

}  // namespace

void sigen(double& ray1, double& ray2, int mode, double max_1, double max_2, double r12,
           double ver_1, double ver_2)
{
    ray1 = ver_1;
    ray2 = ver_2;
    switch (mode) {
    case 0:
        ray1 = ver_1 + max_1;
        ray2 = ver_2 + max_2;
        return;
    case 2: {
        double g1 = rnorm();
        double g2 = rnorm();
        ray1 = g1 * max_1 + ver_1;
        ray2 = g2 * max_2 + ver_2;
        return;
    }
    case 4:
    case 5: {
        double u1, u2;
        do {
            u1 = uniform_pm1();
            u2 = uniform_pm1();
        } while (!(u1 * u1 + u2 * u2 < 1.0));
        ray1 = max_1 * u1 + ver_1;
        ray2 = max_2 * u2 + ver_2;
        if (mode == 5) {
            double t = shear_slope(r12);
            ray1 = ray1 + ((t * ray2) * max_1) / max_2;
            // A second half-width of 0 gives no ellipse to shear: the ray
            // carries NaN so that the walk loses it (never an infinite x).
            if (!std::isfinite(ray1)) ray1 = std::numeric_limits<double>::quiet_NaN();
        }
        return;
    }
    case 1:
        break;
    default:
        printf(" otherwise in sigen \n");
        printf(" not implemented up to now, program takes mode 1");
        break;
    }
    double u1 = uniform_pm1();
    double u2 = uniform_pm1();
    ray1 = u1 * max_1 + ver_1;
    ray2 = u2 * max_2 + ver_2;
}

void siell6(Ray& r, const BeamAxes& max, const BeamAxes& ver)
{
    std::array<double, 6> u{};
    double sum;
    do {
        sum = 0.0;
        for (int k = 0; k < 6; ++k) u[k] = uniform_pm1();
        for (int k = 0; k < 6; ++k) sum += u[k] * u[k];
    } while (!(sum < 1.0));
    for (int k = 0; k < 6; ++k) r[R_X + k] = max[k] * u[k] + ver[k];
}

void siell4(Ray& r, const BeamAxes& max, const BeamAxes& ver)
{
    std::array<double, 4> u{};
    double sum;
    do {
        sum = 0.0;
        for (int k = 0; k < 4; ++k) u[k] = uniform_pm1();
        for (int k = 0; k < 4; ++k) sum += u[k] * u[k];
    } while (!(sum < 1.0));
    for (int k = 0; k < 4; ++k) r[R_X + k] = max[k] * u[k] + ver[k];
}

void siell8(Ray& r, const BeamAxes& max, const BeamAxes& ver)
{
    double ux, uy, ua, ub;
    do {
        ux = uniform_pm1();
        uy = uniform_pm1();
    } while (!(ux * ux + uy * uy < 1.0));
    do {
        ua = uniform_pm1();
        ub = uniform_pm1();
    } while (!(ua * ua + ub * ub < 1.0));
    r[R_X] = max[0] * ux + ver[0];
    r[R_A] = max[1] * ua + ver[1];
    r[R_Y] = max[2] * uy + ver[2];
    r[R_B] = max[3] * ub + ver[3];
}

void siell9(Ray& r, const BeamAxes& max, const BeamAxes& ver)
{
    if (opt.b_check) printf("siell9------\n");
    for (int k = 0; k < 6; ++k) {
        double g = rnorm();
        r[R_X + k] = g * max[k] + ver[k];
    }
}

namespace {

// Lowest and highest energy deviation (percent) that the pair mode `mode`
// draws for its first member (half-width max_1, centre ver_1); -infinity and
// +infinity where the mode does not bound it: a Gaussian, and the sheared
// ellipse, whose shear adds a part of the second member (left to the draws).
double lowest_deviation(int mode, double max_1, double ver_1)
{
    switch (mode) {
    case 0: return ver_1 + max_1;
    case 2: return max_1 == 0.0 ? ver_1 : -HUGE_VAL;
    case 5: return -HUGE_VAL;
    default: return ver_1 - std::fabs(max_1);
    }
}

double highest_deviation(int mode, double max_1, double ver_1)
{
    switch (mode) {
    case 0: return ver_1 + max_1;
    case 2: return max_1 == 0.0 ? ver_1 : HUGE_VAL;
    case 5: return HUGE_VAL;
    default: return ver_1 + std::fabs(max_1);
    }
}

// The same for the beam element's energy deviation (whole-beam modes 6 and 9
// draw it themselves, the others by the energy pair's mode).
double lowest_energy_deviation(const ElementRecord& s)
{
    switch (trunc_int(s[7])) {
    case 6: return s[23] - std::fabs(s[20]);
    case 9: return s[20] == 0.0 ? s[23] : -HUGE_VAL;
    default: return lowest_deviation(trunc_int(s[19]), s[20], s[23]);
    }
}

double highest_energy_deviation(const ElementRecord& s)
{
    switch (trunc_int(s[7])) {
    case 6: return s[23] + std::fabs(s[20]);
    case 9: return s[20] == 0.0 ? s[23] : HUGE_VAL;
    default: return highest_deviation(trunc_int(s[19]), s[20], s[23]);
    }
}

}  // namespace

BeamState beam_state;

void beam_reset()
{
    beam_state = BeamState{};
}

double beam_lowest_energy(const ElementRecord& s)
{
    const double e0 = s[2];
    const double d = lowest_energy_deviation(s);
    if (d == -HUGE_VAL) return -HUGE_VAL;
    // the energy is (1 + d/100) e0 for every drawn deviation of at least d
    return e0 >= 0.0 ? (1.0 + d / 100.0) * e0 : -HUGE_VAL;
}

double beam_highest_energy(const ElementRecord& s)
{
    const double e0 = s[2];
    const double d = highest_energy_deviation(s);
    if (d == HUGE_VAL) return HUGE_VAL;
    // the energy is (1 + d/100) e0 for every drawn deviation of at most d
    return e0 >= 0.0 ? (1.0 + d / 100.0) * e0 : HUGE_VAL;
}

void sibeam(int i_element, const std::vector<int>& /*i_data*/, const ElementData& d_data,
            Ray& d_teilchen, int& /*i_chpos*/, int i_z0, double d_a0)
{
    if (opt.b_check) printf("sibeam------\n");
    const ElementRecord& s = d_data[i_element];
    const double e0 = s[2];
    const double t0 = s[3];
    const int mode_x_a = trunc_int(s[7]);
    const int mode_y_b = trunc_int(s[13]);
    const int mode_e_t = trunc_int(s[19]);

    BeamAxes max{}, ver{};
    for (int k = 0; k < 6; ++k) {
        max[k] = s[slot_max[k]];
        ver[k] = s[slot_ver[k]];
    }

    Ray& r = d_teilchen;
    int above = 0, below = 0;  // draws of this ray above 450 GeV/u and below 0
    for (int draw = 1;; ++draw) {
        switch (mode_x_a) {
        case 6:
            siell6(r, max, ver);
            break;
        case 7:
            siell4(r, max, ver);
            sigen(r[R_E], r[R_T], mode_e_t, s[20], s[21], s[22], s[23], s[24]);
            break;
        case 8:
            siell8(r, max, ver);
            sigen(r[R_E], r[R_T], mode_e_t, s[20], s[21], s[22], s[23], s[24]);
            break;
        case 9:
            siell9(r, max, ver);
            break;
        default:
            sigen(r[R_X], r[R_A], mode_x_a, s[8], s[9], s[10], s[11], s[12]);
            sigen(r[R_Y], r[R_B], mode_y_b, s[14], s[15], s[16], s[17], s[18]);
            sigen(r[R_E], r[R_T], mode_e_t, s[20], s[21], s[22], s[23], s[24]);
            break;
        }

        r[R_E] = (1.0 + r[R_E] / 100.0) * e0;
        r[R_T] = (1.0 + r[R_T] / 100.0) * t0;
        r[R_MASS] = d_a0;
        r[R_Z] = i_z0;
        r[R_EL] = s[6];
        r[R_TOF] = r[R_T];

        if (r[R_E] > korvel_beam_energy_limit) {
            ++above;
            if (above == 1) printf("The incident energy is larger than 450 GeV/u!!\ncalculate again!!\n");
        } else if (r[R_E] < 0.0) {
            ++below;
            if (!beam_state.b_below_zero_told) {
                beam_state.b_below_zero_told = true;
                printf("The incident energy is below 0 MeV/u!!\n"
                       "calculate again!! (%g MeV/u drawn by the beam element %d; the ray is drawn "
                       "again whole, and later draws below 0 MeV/u in this run are not told)\n",
                       r[R_E], i_element);
            }
        } else {
            if (above > 1) printf("(%d draws of this ray above 450 GeV/u)\n", above);
            return;
        }
        if (draw >= korvel_beam_max_draws) {
            if (below == 0)
                printf("<E> beam (element %d): no energy at or below 450 GeV/u in %d draws\n", i_element,
                       korvel_beam_max_draws);
            else if (above == 0)
                printf("<E> beam (element %d): no energy at or above 0 MeV/u in %d draws\n", i_element,
                       korvel_beam_max_draws);
            else
                printf("<E> beam (element %d): no energy from 0 MeV/u to 450 GeV/u in %d draws\n", i_element,
                       korvel_beam_max_draws);
            korvel_abort(-22);
        }
    }
}
