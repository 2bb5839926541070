/*
 * Moves a ray through a gas-filled drift and through the electron cooler, reading parameters from
 * the element record and updating the ray slots in place. sigasdrift takes the mean loss from
 * sienver in plain mode and drifts straight along the entry slopes. It then adds angular and
 * energy straggling from random draws and updates the weight, loss and flight time. sicooler
 * replaces the energy and slopes with values drawn about a set momentum.
 */
#include "matter/gas.h"

#include <cmath>
#include <cstdio>

#include "matter/energy_loss.h"
#include "matter/straggling.h"
#include "matter/survival.h"
#include "core/elements.h"
#include "core/numbers.h"
#include "core/random.h"
#include "core/ray.h"
#include "core/state.h"

namespace {

constexpr double two_u = 1862.9881908;           // MeV
constexpr double u_mev = 931.4940954;            // MeV
// u squared, so sqrt(pz^2 + u^2) - u turns a momentum per u back into kinetic energy per u.
constexpr double u_mev2 = 867681.2497650643;     // MeV^2
constexpr double c_cm = 29979245800.0;           // cm/s
constexpr double lorentz_cut = 1.4711276743037347;  // atan(10)

}  // namespace

void sigasdrift(int i_element, const ElementData& d_data, Ray& t, int& i_error)
{
    if (opt.b_check) printf(" sigasdrift: sidrift wird abgearbeitet.\n");
    i_error = 0;
    const ElementRecord& s = d_data[i_element];
    const double len = s[1];
    const double at = s[2];
    const int zt = trunc_int(s[3]);
    const double thick = s[4];
    const double klwi = s[5], enstr = s[6], lr = s[25];
    // 39.948 u gives 40, while 3.7 u gives 3.
    const int i_at = trunc_int(0.2 + at);

    const double ap = t[R_MASS];
    const int zp = trunc_int(t[R_Z]);
    const double e0 = t[R_E];
    double x = t[R_X], a = t[R_A], y = t[R_Y], b = t[R_B];

    // Obliquity factor from the slopes in mrad: 10 mrad in both planes gives 1.0001, and thickness
    // and length grow by it.
    const double f = std::sqrt(1.0 + (a / 1000.0) * (a / 1000.0) + (b / 1000.0) * (b / 1000.0));
    const double d = thick * f;
    const double path = len * f;

    double e = 0.0;
    sienver(ap, zp, 0, e0, at, zt, d, &e, 0.0, &i_error);

    const IonMotion in = ion_motion(ap, e0);
    const IonMotion out = ion_motion(ap, e);
    const double e_m = (e + e0) / 2.0;
    const IonMotion mid = ion_motion(ap, e_m);
    const double v = mid.beta * c_cm;

    x += a * len / 1000.0;
    y += b * len / 1000.0;

    // Analytic widths are used only for element codes up to 199 when the mean exit energy is below
    // 0.001 MeV/u; highland_width serves above 10 MeV/u entry energy, low_energy_width below.
    const bool analytic = zt <= 199 && e < 0.001;
    double sigma_theta;
    if (analytic) {
        sigma_theta = (e0 > 10.0 ? highland_width(in, out, zp, d, lr)
                                 : low_energy_width(zp, zt, i_at, d, e_m, ap)) *
                      klwi;
    } else {
        sigma_theta = sisigan(ap, zp, e0, e, i_at, zt) * klwi;
    }

    // Angle straggling also spreads position by path * sigma / sqrt(3), using its own deviates,
    // drawn before those of the angles.
    x += path * sigma_theta * rnorm() / std::sqrt(3.0);
    y += path * sigma_theta * rnorm() / std::sqrt(3.0);
    a += 1000.0 * sigma_theta * rnorm();
    b += 1000.0 * sigma_theta * rnorm();

    double sigma_e;
    if (analytic) {
        sigma_e = bohr_width(zp, zt, i_at, d, e0, e, e_m, ap);
    } else {
        sigma_e = sisigen(ap, zp, e0, e, i_at, zt);
    }
    // sigma_e is per ion, so dividing by ap gives MeV per u; the stop test comes after the
    // straggling.
    e += sigma_e / ap * rnorm() * enstr;
    if (e <= 0.0) i_error = 1;

    t[R_X] = x;
    t[R_A] = a;
    t[R_Y] = y;
    t[R_B] = b;
    t[R_E] = e;
    t[R_W] *= ueberl(ap, zp, i_at, zt, thick, e0, e);
    t[R_DE] = (e0 - e) * ap;
    // A mean velocity of 0 adds no time; cm over cm/s times 1e6 gives microseconds.
    if (v > 0.0) {
        t[R_T] += path / v * 1e6;
        t[R_TOF] += path / v * 1e6;
    }
    if (opt.b_check) printf(" sigasdrift: end.\n");
}

void sicooler(int i_element, const ElementData& d_data, Ray& t, int&)
{
    const ElementRecord& s = d_data[i_element];
    const int mode = trunc_int(s[1]);
    const double ec = s[2];
    const double w = s[3] / 100.0;
    // Momentum per u in MeV/c: 10 MeV/u gives about 136.9.
    const double p = std::sqrt(ec * (ec + two_u));
    double px = 0.0, py = 0.0, pz = p;
    switch (mode) {
    case 0:
        px = w * p;
        py = w * p;
        pz = (1.0 + w) * p;
        break;
    case 1: {
        const double u1 = prn(), u2 = prn(), u3 = prn();
        px = w * (1.0 - 2.0 * u1) * p;
        py = w * (1.0 - 2.0 * u2) * p;
        pz = (1.0 + w * (1.0 - 2.0 * u3)) * p;
        break;
    }
    case 2: {
        const double n1 = rnorm(), n2 = rnorm(), n3 = rnorm();
        px = w * n1 * p;
        py = w * n2 * p;
        pz = (1.0 + w * n3) * p;
        break;
    }
    case 3: {
        const double u1 = prn(), u2 = prn(), u3 = prn();
        px = w * std::tan(lorentz_cut * (2.0 * u1 - 1.0)) * p;
        py = w * std::tan(lorentz_cut * (2.0 * u2 - 1.0)) * p;
        pz = (1.0 + w * std::tan(lorentz_cut * (2.0 * u3 - 1.0))) * p;
        break;
    }
    default:
        // no spread: the set-up refuses such a mode
        break;
    }
    t[R_A] = 1000.0 * px / pz;
    t[R_B] = 1000.0 * py / pz;
    // Only pz sets the energy: with pz = p the energy is ec again, so the transverse spread does
    // not change it.
    t[R_E] = std::sqrt(pz * pz + u_mev2) - u_mev;
}
