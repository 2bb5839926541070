#include "matter/geometry.h"

#include <cmath>
#include <cstdio>

#include "core/abort.h"
#include "core/state.h"

namespace {

inline void trace(const char* name)
{
    if (opt.b_check) printf("%s------------\n", name);
}

// cos(atan(t)), the obliquity factor of a slope t (rad). A slope of 0 (of
// either sign) has atan 0 and cos 1: the factor is 1 without the calls.
inline double cos_atan(double t) { return t == 0.0 ? 1.0 : std::cos(std::atan(t)); }

// Path length of a z-extent dz for a ray of slopes at, bt (rad).
inline double oblique(double dz, double at, double bt)
{
    return dz / cos_atan(at) / cos_atan(bt);
}

// cos(phi) and sin(phi) of a frame angle. At an angle of 0 (of either sign)
// these are 1 and the angle itself, as the two functions give them.
struct Turn {
    double c;
    double s;
};
inline Turn turn(double phi)
{
    if (phi == 0.0) return {1.0, phi};
    return {std::cos(phi), std::sin(phi)};
}

// rotate() with the cosine and sine of the angle already known.
inline void rotate_by(const Turn& r, double x0, double y0, double* x1, double* y1)
{
    trace("rotate");
    *x1 = x0 * r.c + y0 * r.s;
    *y1 = -x0 * r.s + y0 * r.c;
}

}  // namespace

void rotate(double phi, double x0, double y0, double* x1, double* y1)
{
    rotate_by(turn(phi), x0, y0, x1, y1);
}

void geomet(double x, double a, double y, double b, int i_geo, double g1, double g2, double g3,
            double dx, double dy, double angle, double* d, double* d_pro_z)
{
    trace("geomet");
    double xt = 0.0, yt = 0.0, at = 0.0, bt = 0.0;
    // the frame's angle is turned into its cosine and sine once for both
    const Turn r = turn(angle);
    rotate_by(r, x - dx, y - dy, &xt, &yt);
    rotate_by(r, a * 0.001, b * 0.001, &at, &bt);
    switch (i_geo) {
    case GEO_SLAB:
        geohom(xt, at, yt, bt, g1, d, d_pro_z);
        break;
    case GEO_WEDGE:
        geowed(xt, at, yt, bt, g1, g2, d, d_pro_z);
        break;
    case GEO_WIRES:
        geowir(xt, at, yt, bt, g1, g2, d, d_pro_z);
        break;
    case GEO_STRIPS:
        georwi(xt, at, yt, bt, g1, g2, g3, d, d_pro_z);
        break;
    case GEO_HOLE:
        geohol(xt, at, yt, bt, g1, g2, d, d_pro_z);
        break;
    default:
        printf("  geomet : invalid geometry key : %3d\n", i_geo);
        korvel_abort(-56);
    }
}

void geohom(double, double at, double, double bt, double t, double* d, double* d_pro_z)
{
    trace("geohom");
    *d_pro_z = t;
    *d = oblique(t, at, bt);
}

void geowed(double xt, double at, double, double bt, double t, double s, double* d, double* d_pro_z)
{
    trace("geowed");
    const double tn = std::tan(at);
    const double n = 1.0 - s * tn;
    if (n <= 0.0) {
        *d = -1.0;
        return;
    }
    // crossing of the back face z = t/2 + s x
    const double xcut = (t / 2.0 * tn + xt) / n;
    const double dz = s * xcut + t;
    *d_pro_z = dz;
    *d = oblique(dz, at, bt);
    if (*d <= 0.0) *d = -1.0;
}

void geowir(double xt, double at, double, double bt, double dia, double s, double* d,
            double* d_pro_z)
{
    trace("geowir");
    // the nearest wire axis
    const double k = std::floor(xt / s + 0.5);
    const double x_red = xt - k * s;
    const double tn = std::tan(at);
    const double f = 1.0 + tn * tn;
    const double q = (dia / 2.0) * (dia / 2.0) * f - x_red * x_red;
    // also a spacing without meaning (0 after a variation) misses
    if (!(q > 0.0)) {
        *d = -1.0;
        return;
    }
    const double r = std::sqrt(q) / f;
    const double dz = 2.0 * r;
    *d_pro_z = dz;
    *d = oblique(dz, at, bt);
}

void georwi(double xt, double at, double, double bt, double t, double s, double w, double* d,
            double* d_pro_z)
{
    trace("georwi");
    const double k = std::floor(xt / s + 0.5);
    double x_red = xt - k * s;
    const double hw = w / 2.0;
    const double ht = t / 2.0;
    double f = at;
    if (f > 0.0) {
        // mirror: the ray always runs toward smaller x
        f = -f;
        x_red = -x_red;
    }
    double x1 = x_red - f * ht;  // at z = -ht
    double x2 = x_red + f * ht;  // at z = +ht
    if (!(x1 >= -hw && x2 <= hw)) {
        *d = -1.0;
        return;
    }
    double z1, z2;
    if (x1 <= hw) {
        z1 = -ht;
    } else {
        x1 = hw;
        z1 = (hw - x_red) / f;
    }
    if (x2 >= -hw) {
        z2 = ht;
    } else {
        x2 = -hw;
        z2 = (-hw - x_red) / f;
    }
    const double dz = z2 - z1;
    *d_pro_z = dz;
    *d = std::sqrt(dz * dz + (x2 - x1) * (x2 - x1)) / cos_atan(bt);
}

void geohol(double xt, double at, double yt, double bt, double t, double r, double* d,
            double* d_pro_z)
{
    trace("geohol");
    const double dh = t / 2.0;
    const double k = at * at + bt * bt;
    double z1 = -t, z2 = t;
    if (k != 0.0) {
        const double h = yt * bt + xt * at;
        const double q = h * h - (xt * xt + yt * yt - r * r) * k;
        if (q > 0.0) {
            // the ray is inside the hole between z1 and z2
            z1 = (-h - std::sqrt(q)) / k;
            z2 = (std::sqrt(q) - h) / k;
        }
    }
    const double rf = std::sqrt((yt - dh * bt) * (yt - dh * bt) + (xt - dh * at) * (xt - dh * at));
    double dz = 0.0;
    if (std::fabs(z1) >= dh && std::fabs(z2) >= dh) {
        if (r >= rf) {
            *d = -1.0;
            return;
        }
        dz = t;
    } else if (std::fabs(z1) < dh && std::fabs(z2) < dh) {
        dz = t + z1 - z2;
    } else if (z1 <= -dh && std::fabs(z2) < dh) {
        dz = dh - z2;
    } else if (z2 >= dh && std::fabs(z1) < dh) {
        dz = z1 + dh;
    } else {
        printf("  geohol : invalid geometry condition\n");
    }
    *d_pro_z = dz;
    *d = oblique(dz, at, bt);
}
