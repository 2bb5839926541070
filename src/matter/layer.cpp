#include "matter/layer.h"

#include <cmath>
#include <cstdio>

#include "matter/geometry.h"
#include "matter/straggling.h"
#include "matter/survival.h"
#include "core/abort.h"
#include "core/elements.h"
#include "core/numbers.h"
#include "core/random.h"
#include "core/ray.h"
#include "core/state.h"

LayerState layer_state;

namespace {

constexpr double two_u = 1862.9881908;       // MeV
constexpr double u_mev = 931.4940954;        // MeV
constexpr double c_cm = 29979245800.0;       // cm/s
constexpr double avogadro_barn = 0.000602214; // N_A * 1e-24 cm2/b * 1e-3 g/mg

// Step-by-step passage of an element layer with charge changes: the electron
// count n changes at depths drawn from the charge-changing cross sections.
//
// A step that stops the ion does not end the passage: the change at the end
// of that step is drawn, and the passage goes on from the ion's energy as it
// then is, with every step and draw that energy brings, so that later rays
// draw from where they always did. The fits are asked for their cross
// sections at that energy as at any other; their quadratics may still be
// positive there and then make further exchange steps. The loss and capture
// model has no cross sections below 30 MeV/u: for a stopped ion it is not
// asked (it would answer 0 with two warnings), and the step is one without a
// charge change. The thin-layer actions after the stop work on a copy of the
// ion (they leave it at -inf MeV/u), so the ion keeps the energy and angles it
// stopped with; a fit has no finite value at the copy's energy, and a stopped
// ion's cross section that is not finite is a step without a charge change,
// with no message.
void exchange_passage(double d_am, int i_zm, int i_am, double d_total, double ap, int zp, int& n,
                      double& e, double& a, double& b, double d_klwi, double d_enstr,
                      double d_chstr, double d_scion, double d_sccap, double d_lr, int& i_error)
{
    LayerState& ls = layer_state;
    if (d_chstr <= -0.5 && (zp != ls.last_zp || i_zm != ls.last_zm)) {
        ls.read_table_cross(zp, i_zm, i_am, ap, d_total);
        ls.last_zp = zp;
        ls.last_zm = i_zm;
    }
    const bool fits = d_chstr < -0.5;
    const ChargeCrossSections cross = fits ? ls.table_cross : ls.quiran_cross;
    // the ion as the passage carries it; after the stop a copy
    double pe = e, pa = a, pb = b;
    bool stopped = false;
    auto thin_layer = [&](double thickness) {
        sienwi(d_am, i_zm, thickness, ap, zp, n, &pe, &pa, &pb, d_klwi, d_enstr, d_chstr, d_lr,
               &i_error);
        if (i_error != 0 && !stopped) {
            stopped = true;
            e = pe;
            a = pa;
            b = pb;
        }
    };
    double r = d_total;
    long steps = 0;
    while (r >= 0.0) {
        int no_change = 0;
        double sigma[4] = {0.0, 0.0, 0.0, 0.0};
        double tot = 0.0;
        if (stopped && !fits) {
            no_change = 1;
        } else {
            cross(zp, n, i_zm, sigma, pe);
            sigma[0] *= d_scion;
            sigma[1] *= d_scion;
            sigma[2] *= d_sccap;
            sigma[3] *= d_sccap;
            tot = sigma[0] + sigma[1] + sigma[2] + sigma[3];
            if (stopped && !(std::isfinite(sigma[0]) && std::isfinite(sigma[1]) &&
                             std::isfinite(sigma[2]) && std::isfinite(sigma[3]))) {
                sigma[0] = sigma[1] = sigma[2] = sigma[3] = tot = 0.0;
                no_change = 1;
            } else {
                if (sigma[0] < 0.0 || sigma[1] < 0.0 || sigma[2] < 0.0 || sigma[3] < 0.0) {
                    printf("*** ERROR in matter(), cross section negative\n");
                    printf("sigma= %lf %lf %lf %lf \n", sigma[0], sigma[1], sigma[2], sigma[3]);
                    no_change = 1;
                }
                if (tot < 1e-15) {
                    printf("*** WARNING in matter(), cross section too small\n");
                    no_change = 1;
                }
                if (tot > 1e15) {
                    printf("*** WARNING in matter(), cross section too high\n");
                    no_change = 1;
                }
            }
        }
        const double lambda = d_am / avogadro_barn / tot;  // mg/cm2
        const double s = -lambda * std::log(1.0 - prn());
        if (s <= r && no_change == 0 && steps < layer_max_exchange_steps) {
            thin_layer(s);
            const double w = tot * prn();
            if (0.0 <= w && w < tot - sigma[1] - sigma[2] - sigma[3])
                n -= 2;
            else if (sigma[0] <= w && w < tot - sigma[2] - sigma[3])
                n -= 1;
            else if (sigma[0] + sigma[1] <= w && w < tot - sigma[3])
                n += 1;
            else if (sigma[0] + sigma[1] + sigma[2] <= w && w < tot)
                n += 2;
            r -= s;
            ++steps;
            continue;
        }
        if (steps >= layer_max_exchange_steps && s <= r && no_change == 0)
            printf("warning: matter: more than %ld charge changes in one layer (material %d); "
                   "the rest of %g mg/cm2 is crossed without charge change\n",
                   layer_max_exchange_steps, i_zm, r);
        thin_layer(r);
        break;
    }
    if (stopped) {
        i_error = 1;
    } else {
        e = pe;
        a = pa;
        b = pb;
    }
}

}  // namespace

bool layer_charge_exchange_ready(double d_chstr)
{
    const double c = std::fabs(d_chstr);
    if (c < 0.5) return true;
    const LayerState& ls = layer_state;
    if (d_chstr <= -0.5 && ls.read_table_cross == nullptr) return false;
    if (d_chstr < -0.5) return ls.table_cross != nullptr;
    return ls.quiran_cross != nullptr;
}

void matter(Ray& t, double d_am, int i_zm, double d_rho, int i_geo, double d_g1, double d_g2,
            double d_g3, double d_dx, double d_dy, double d_angle, double d_klwi, double d_enstr,
            double d_chstr, double d_scion, double d_sccap, double d_lr, int& i_error)
{
    if (opt.b_check) printf("   matter : matter wird abgearbeitet.\n");
    i_error = 0;
    const int i_am = trunc_int(0.5 + d_am);

    double d = 0.0, dz = 0.0;
    geomet(t[R_X], t[R_A], t[R_Y], t[R_B], i_geo, d_g1, d_g2, d_g3, d_dx, d_dy, d_angle, &d, &dz);
    if (!(d > 0.0)) {
        if (opt.b_check) printf("   matter : no matter was hit \n");
        return;
    }

    const double ap = t[R_MASS];
    const int zp = trunc_int(t[R_Z]);
    int n = trunc_int(t[R_EL]);
    const double e0 = t[R_E], a0 = t[R_A], b0 = t[R_B];
    double e = e0, a = a0, b = b0;
    const double thick = d * d_rho;  // mg/cm2

    if (std::fabs(d_chstr) < 0.5) {
        sienwi(d_am, i_zm, thick, ap, zp, n, &e, &a, &b, d_klwi, d_enstr, d_chstr, d_lr, &i_error);
    } else if (i_zm > 99) {
        printf("WARNING: Sorry, no calculation of charge-changing cross sections for compounds\n");
        sienwi(d_am, i_zm, thick, ap, zp, n, &e, &a, &b, d_klwi, d_enstr, d_chstr, d_lr, &i_error);
    } else {
        if (!layer_charge_exchange_ready(d_chstr)) {
            // refused at set-up; a direct call gets a fatal error value
            printf("<E> matter: charge-state mode %g needs the charge-changing cross sections, "
                   "which this version does not have\n",
                   d_chstr);
            i_error = 2;
            return;
        }
        exchange_passage(d_am, i_zm, i_am, thick, ap, zp, n, e, a, b, d_klwi, d_enstr, d_chstr,
                         d_scion, d_sccap, d_lr, i_error);
    }

    // exit position along the mean direction of the path
    const double x = t[R_X] + dz * ((a - a0) / std::sqrt(3.0) + a0) / 1000.0;
    const double y = t[R_Y] + dz * ((b - b0) / std::sqrt(3.0) + b0) / 1000.0;
    const double e_m = (e + e0) / 2.0;
    const double p_m = ap * std::sqrt(e_m * (e_m + two_u));
    const double v = p_m / ((e_m + u_mev) * ap) * c_cm;

    t[R_X] = x;
    t[R_A] = a;
    t[R_Y] = y;
    t[R_B] = b;
    t[R_E] = e;
    if (t[R_W] != 0.0) t[R_W] *= ueberl(ap, zp, i_am, i_zm, thick, e0, e);
    t[R_EL] = n;
    if (v > 0.0) {
        t[R_T] += dz / v * 1e6;
        t[R_TOF] += dz / v * 1e6;
    }
    t[R_DE] = (e0 - e) * ap;
}

void matter_(int i_element, const ElementData& d_data, Ray& d_teilchen, int& i_error)
{
    if (opt.b_check) printf("   matter@ : matter@ wird abgearbeitet.\n");
    i_error = 0;
    const ElementRecord& s = d_data[i_element];
    double g1 = s[26], g2 = s[27], g3 = s[28];
    const int mode = trunc_int(s[17]);
    switch (mode) {
    case 0:
        break;
    case 1:
        g1 *= 1.0 + (prn() - 0.5) * s[18];
        g2 *= 1.0 + (prn() - 0.5) * s[19];
        g3 *= 1.0 + (prn() - 0.5) * s[20];
        break;
    case 2:
        g1 *= 1.0 + rnorm() * s[18];
        g2 *= 1.0 + rnorm() * s[19];
        g3 *= 1.0 + rnorm() * s[20];
        break;
    default:
        printf("  elmatter : i_modeu = %3d\n", mode);
        korvel_abort(-58);
    }
    matter(d_teilchen, s[1], trunc_int(s[2]), s[3], trunc_int(s[9]), g1, g2, g3, s[12], s[13], s[24],
           s[15], s[16], s[21], s[22], s[23], s[25], i_error);
}
