/*
 * Carries one ray through a wedge element. siwedge reads the record, draws the per-ray variation
 * of the thickness coefficients and passes the ray to planar (mode below 7) or curved (mode 7 and
 * up). planar searches the exit twice with wedge_exit: first with the entry slopes, for the mean
 * loss, the angular width and the optional reaction test, then with the scattered slopes, for the
 * final energy and survival. curved builds the plate from curved_shape and finds the entry and
 * exit points with newton_quartic. Both write the new ray fields only after their last failure
 * check.
 */
#include "matter/wedge.h"

#include <cmath>
#include <cstdio>

#include "matter/cancellation.h"
#include "matter/energy_loss.h"
#include "matter/straggling.h"
#include "matter/wedge_reactions.h"
#include "matter/survival.h"
#include "core/abort.h"
#include "core/elements.h"
#include "core/numbers.h"
#include "core/random.h"
#include "core/ray.h"
#include "core/state.h"

namespace {

// Turns beta into a speed; times in cm divided by it are then multiplied by 1e6 to give
// microseconds.
constexpr double c_cm = 29979245800.0;  // cm/s

// Material and straggling values of one wedge record.
struct WedgeMatter {
    // Material mass (slot 1); i_aw is its rounded mass number and i_zw the charge or compound code
    // (slot 2).
    double d_aw;
    int i_aw;
    int i_zw;
    // Density in mg/cm3: it turns the areal thicknesses (mg/cm2) into lengths in cm.
    double rho;
    // Angular (klwi) and energy (enstr) straggling multipliers, slots 11 and 12; lr is the
    // radiation length from slot 22.
    double klwi;
    double enstr;
    double lr;
};

// Angular width (rad) of the ion slowing from e0 to e over d mg/cm2: the
// analytic forms for an element left with almost no energy, otherwise the
// splines; times the multiplier. NaN widths are kept.
double angle_width(const WedgeMatter& w, double ap, int zp, double e0, double e, double d)
{
    double sigma;
    // The analytic forms hold only for elements (code up to 199) when the exit energy per nucleon
    // is below 0.001; compounds always use the splines.
    if (w.i_zw <= 199 && e < 0.001) {
        // Above 10 per nucleon on entry, Highland's form with the entry and exit motion; otherwise
        // the low-energy form at the mean of the two energies.
        if (e0 > 10.0)
            sigma = highland_width(ion_motion(ap, e0), ion_motion(ap, e), zp, d, w.lr);
        else
            sigma = low_energy_width(zp, w.i_zw, w.i_aw, d, (e + e0) / 2.0, ap);
    } else {
        sigma = sisigan(ap, zp, e0, e, w.d_aw, w.i_zw);
    }
    return sigma * w.klwi;
}

// Energy width (MeV of the whole ion) for the same passage: Bohr's form with
// the mean-energy velocity, or the splines.
double energy_width(const WedgeMatter& w, double ap, int zp, double e0, double e, double d)
{
    if (w.i_zw <= 199 && e < 0.001) {
        // Velocity at the mean energy, e.g. e0 = 2 and e = 0.0005 give the motion at 1.00025.
        const IonMotion mid = ion_motion(ap, (e + e0) / 2.0);
        const double bm2 = mid.beta * mid.beta;
        // Zp^2 * Zw is formed in long long before it enters the floating-point root.
        const long long zz = static_cast<long long>(zp) * zp * w.i_zw;  // in integers
        const double sigma_b = 0.0125267 * std::sqrt((1.0 - bm2 / 2.0) * static_cast<double>(zz) *
                                                     d / ((1.0 - bm2) * w.i_aw));
        return 0.992471 * std::pow(e0 / e, 1.0 / 3.0) * sigma_b;
    }
    return sisigen(ap, zp, e0, e, w.d_aw, w.i_zw);
}

void planar(const WedgeMatter& w, const ElementRecord& s, double t0, double t1, double t2, Ray& t,
            int& i_error)
{
    const double ap = t[R_MASS];
    const int zp = trunc_int(t[R_Z]);
    double a = t[R_A], b = t[R_B];
    // Goes back from the central plane to the flat entrance face by T0 / (2 rho) in depth. E.g. T0
    // = 1000 mg/cm2, rho = 2000 mg/cm3 and a = 10 mrad move x by 0.0025 cm.
    const double x_in = t[R_X] - (t0 / 2.0) * (a / 1000.0) / w.rho;
    const double y_in = t[R_Y] - (t0 / 2.0) * (b / 1000.0) / w.rho;

    const WedgeExit first = wedge_exit(x_in, a, b, t0, t1, t2, w.rho);
    if (!first.found) {
        printf("  siwedge: keine reelle loesung. d_radikant =%20.6le", first.radicand);
        i_error = 1;
        return;
    }
    // The reaction test uses the path of the entry slopes; a ray that reacts leaves with the state
    // and i_error set by wedge_reaction.
    if (run.i_primmode == 1) {
        // reactions inside the wedge: a reacting ray is finished there
        if (wedge_reaction(wedge_reaction_layer(s, t0, t1, t2), first.path, t, i_error)) return;
    }

    const double e0 = t[R_E];
    double e1 = 0.0;
    // This mean exit energy only feeds the angular width; the final energy comes from the second
    // path.
    sienver(ap, zp, 0, e0, w.d_aw, w.i_zw, first.path, &e1, 0.0, &i_error);
    if (i_error != 0) return;

    const double sigma_theta = angle_width(w, ap, zp, e0, e1, first.path);
    // Slopes are in mrad, so the width in rad is scaled by 1000.
    a += 1000.0 * sigma_theta * rnorm();
    b += 1000.0 * sigma_theta * rnorm();

    // The exit is searched again from the same entry point with the scattered slopes.
    const WedgeExit second = wedge_exit(x_in, a, b, t0, t1, t2, w.rho);
    if (!second.found) {
        printf("  siwedge: keine reelle loesung. d_radikant =%20.6le\n", second.radicand);
        i_error = 1;
        return;
    }
    double e = 0.0;
    sienver(ap, zp, 0, e0, w.d_aw, w.i_zw, second.path, &e, 0.0, &i_error);
    if (i_error != 0) return;
    const double beta = ion_motion(ap, e).beta;
    const double beta0 = ion_motion(ap, e0).beta;

    const double sigma_e = energy_width(w, ap, zp, e0, e, second.path);
    // The width is for the whole ion, so dividing by ap makes it per nucleon before the draw.
    e += sigma_e / ap * rnorm() * w.enstr;
    // A ray stopped here leaves its fields untouched, since nothing has been written yet.
    if (e <= 0.0) {
        i_error = 1;
        return;
    }

    // Moves from the entry by T(xf)/rho in depth less T0/(2 rho), which gives x and y on the
    // central plane.
    const double x = x_in + (second.thickness - t0 / 2.0) * (a / 1000.0) / w.rho;
    const double y = y_in + (second.thickness - t0 / 2.0) * (b / 1000.0) / w.rho;
    // Longitudinal speed from the mean of the entry and exit beta, reduced by the obliquity of the
    // scattered direction.
    const double v_z = c_cm * (beta + beta0) / 2.0 /
                       std::sqrt(1.0 + (a / 1000.0) * (a / 1000.0) + (b / 1000.0) * (b / 1000.0));
    // The flight length in depth is the central thickness, whatever the local thickness.
    const double len = t0 / w.rho;

    t[R_X] = x;
    t[R_A] = a;
    t[R_Y] = y;
    t[R_B] = b;
    t[R_E] = e;
    t[R_W] *= ueberl(ap, zp, w.i_aw, w.i_zw, second.path, e0, e);
    t[R_T] += len / v_z * 1000000.0;
    t[R_TOF] += len / v_z * 1000000.0;
    t[R_DE] = (e0 - e) * ap;
}

// Root of h4 x^4 + h3 x^3 + h2 x^2 + h1 x + h0 by Newton steps from
// -h0 / h1: stops after the step whose starting residual is at most 1e-10,
// or after the 101st step (with the message `fail`).
double newton_quartic(const double h[5], const char* fail)
{
    // Starts from the root of the linear part. The residual is tested before the step is applied,
    // so the x returned has one step beyond the accepted residual.
    double x = -h[0] / h[1];
    for (int n = 1;; ++n) {
        const double f = (((h[4] * x + h[3]) * x + h[2]) * x + h[1]) * x + h[0];
        const double df = ((4.0 * h[4] * x + 3.0 * h[3]) * x + 2.0 * h[2]) * x + h[1];
        x = x - f / df;
        if (n > 100) {
            printf(fail, f);
            break;
        }
        if (std::fabs(f) <= 1e-10) break;
    }
    return x;
}

void curved(const WedgeMatter& w, int mode, double t0, double t1, double t2, double t3, double t4,
            Ray& t, int& i_error)
{
    const CurvedShape cs = curved_shape(mode, t0, t1, t2, t3, t4, w.rho);
    const double* c = cs.c;
    const double* m = cs.a;
    // These diagnostics are printed for every ray through a curved degrader.
    printf("\n d*rho = %lf %lf %lf %lf", t1, t2, t3, t4);
    printf("\n c_i = %lf %lf %lf %lf", c[0], c[1], c[2], c[3]);
    // A NaN c0 passes this test and is caught later by the finiteness check on d.
    if (mode <= 10 && std::isfinite(c[0]) && !(std::fabs(c[0]) > 1.0)) {
        // thickness coefficients varied so far that no plate has them: the
        // mid-surface would need a tilt of sqrt(c0^2 - 1)
        printf("\n siwedge: no curved plate for this ray: c0 = %lf after the variation is not above 1; "
               "the ray is lost",
               c[0]);
        i_error = 1;
        return;
    }
    printf("\n e0=%lf, a1=%le a2=%le a3=%le a4=%le", t0, m[0], m[1], m[2], m[3]);

    const double ap = t[R_MASS];
    const int zp = trunc_int(t[R_Z]);
    const double x = t[R_X], y = t[R_Y];
    // In rad here, unlike planar, so the scattering widths are added without the factor 1000.
    double a = t[R_A] / 1000.0, b = t[R_B] / 1000.0;
    const double half = t0 / 2.0;

    // The mid-surface has no constant term: it passes through x = 0, z = 0, the central plane.
    auto mid = [&](double u) { return (((m[3] * u + m[2]) * u + m[1]) * u + m[0]) * u; };
    auto ext = [&](double u) { return ((c[3] * u + c[2]) * u + c[1]) * u + c[0]; };

    double xi, zi, xf, zf;
    // A ray practically along z meets both faces at its own x.
    if (std::fabs(a) < 1e-10) {
        xi = x;
        zi = mid(x) - half * ext(x);
        xf = x;
        zf = mid(x) + half * ext(x);
    } else {
        // Entrance: the ray z = (u - x)/a meets the lower face mid(u) - half * ext(u). The
        // coefficients are those of mid - half * ext - (u - x)/a.
        const double hi[5] = {x / a - c[0] * half, m[0] - c[1] * half - 1.0 / a, m[1] - c[2] * half,
                              m[2] - c[3] * half, m[3]};
        xi = newton_quartic(hi, "\n siwedge: no convergence at entrance of curved_degrader "
                                "resid=%le cm");
        zi = (xi - x) / a;
        // Exit: the same equation with the upper face mid + half * ext.
        const double hx[5] = {x / a + c[0] * half, m[0] + c[1] * half - 1.0 / a, m[1] + c[2] * half,
                              m[2] + c[3] * half, m[3]};
        xf = newton_quartic(hx, "\n siwedge: no convergence at exit of curved degrader resid=%le cm");
        zf = (xf - x) / a;
    }
    const double s = std::sqrt((zi - zf) * (zi - zf) + (xi - xf) * (xi - xf));
    // Chord length in cm times rho gives mg/cm2; sqrt(1 + b^2) adds the y obliquity.
    const double d = s * w.rho * std::sqrt(1.0 + b * b);
    if (!std::isfinite(d)) {
        // coefficients without a plate (varied beyond the shape's limits)
        i_error = 1;
        return;
    }

    const double e0 = t[R_E];
    double e1 = 0.0;
    sienver(ap, zp, 0, e0, w.d_aw, w.i_zw, d, &e1, 0.0, &i_error);
    if (i_error != 0) return;
    const double beta0 = ion_motion(ap, e0).beta;

    const double sigma_theta = angle_width(w, ap, zp, e0, e1, d);
    const double a0 = a, b0 = b;
    a += sigma_theta * rnorm();
    b += sigma_theta * rnorm();

    // Unlike planar, the energy width and the final energy both use the single path d.
    const double sigma_e = energy_width(w, ap, zp, e0, e1, d);
    const double e = e1 + sigma_e / ap * rnorm() * w.enstr;
    if (e <= 0.0) {
        i_error = 1;
        return;
    }
    const double beta = ion_motion(ap, e).beta;

    // The change of slope acts from the mean depth of entry and exit, as if the scattering
    // happened mid-plate.
    const double xo = x + (a - a0) * (zi + zf) / 2.0;
    const double yo = y + (b - b0) * (zi + zf) / 2.0;
    // The time is referred to the central plane: from the plane to the entry at beta0, through the
    // plate at the mean beta, less the return from the exit to the plane at the exit beta.
    const double time = std::sqrt(1.0 + a0 * a0 + b0 * b0) * zi / (beta0 * c_cm) * 1000000.0 +
                        (d / w.rho) / ((beta + beta0) / 2.0 * c_cm) * 1000000.0 -
                        std::sqrt(1.0 + a * a + b * b) * zf / (beta * c_cm) * 1000000.0;

    t[R_X] = xo;
    t[R_A] = 1000.0 * a;
    t[R_Y] = yo;
    t[R_B] = 1000.0 * b;
    t[R_E] = e;
    t[R_W] *= ueberl(ap, zp, w.i_aw, w.i_zw, d, e0, e);
    t[R_T] += time;
    t[R_TOF] += time;
    t[R_DE] = (e0 - e) * ap;
}

}  // namespace

WedgeExit wedge_exit(double x_in, double a, double b, double t0, double t1, double t2, double rho)
{
    WedgeExit ex;
    auto law = [&](double x) { return t0 + t1 * x + t2 * x * x; };
    double p;
    double thick;
    // With no x slope the ray stays at x_in, so the thickness there applies and only b tilts the
    // path.
    if (a == 0.0) {
        thick = law(x_in);
        p = std::sqrt(1.0 + (b / 1000.0) * (b / 1000.0));
    } else {
        p = std::sqrt(1.0 + (a / 1000.0) * (a / 1000.0) + (b / 1000.0) * (b / 1000.0));
        // The exit face holds T(x) = c (x - x_in). E.g. rho = 1000, a = 10, x_in = 0, T0 = 500, T1
        // = 100 and T2 = 0 give xf = 500 / 99900 ≈ 0.005 cm and T ≈ 500.5.
        const double c = 1000.0 * rho / a;
        const double v = x_in * c + t0;
        if (t1 == 0.0 && t2 == 0.0) {
            thick = t0;
        } else if (t2 == 0.0) {
            const double xf = v / (c - t1);
            thick = t1 * xf + t0;
        } else {
            // exit face: t2 x^2 + (t1 - c) x + v = 0
            const double bq = t1 - c;
            const double r = bq * bq - 4.0 * t2 * v;
            if (r < 0.0) {
                ex.found = false;
                ex.radicand = r;
                return ex;
            }
            const double sq = std::sqrt(r);
            double x1 = (sq - bq) / (2.0 * t2);
            double x2 = (-bq - sq) / (2.0 * t2);
            // A root whose numerator is lost in rounding (a law almost
            // linear, or a ray almost parallel to the axis): its other form
            // 2 v / (-bq -+ sqrt(r)), from the product of the roots.
            if (difference_lost(sq, bq)) x1 = 2.0 * v / (-bq - sq);
            if (difference_lost(-bq, sq)) x2 = 2.0 * v / (sq - bq);
            // Of the two crossings, the one nearer the entry point is taken.
            const double xf = std::fabs(x1 - x_in) > std::fabs(x2 - x_in) ? x2 : x1;
            thick = law(xf);
        }
    }
    // a thickness law below 0 at the exit point holds no matter there
    if (thick < 0.0) thick = 0.0;
    ex.thickness = thick;
    // The areal density along the ray is the exit thickness times the obliquity.
    ex.path = thick * p;
    return ex;
}

CurvedShape curved_shape(int mode, double t0, double t1, double t2, double t3, double t4, double rho)
{
    CurvedShape s{};
    double* c = s.c;
    double* a = s.a;
    // Modes up to 10 give the plate's z-extent per unit T0 and derive the mid-surface; this needs
    // c0^2 >= 1, otherwise a[0] is NaN.
    if (mode <= 10) {
        c[0] = t1 / rho / t0;
        c[1] = t2 / rho / t0;
        c[2] = t3 / rho / t0;
        c[3] = t4 / rho / t0;
        a[0] = std::sqrt(c[0] * c[0] - 1.0);
        a[1] = c[0] * c[1] / (2.0 * a[0]);
        a[2] = (c[0] * c[0] * c[0] * c[2] - 2.0 * a[1] * a[1]) / (3.0 * a[0] * c[0] * c[0]);
        const double a1_2 = a[0] * a[0];
        a[3] = (4.0 * a[0] * a[1] * a[1] * a[1] - 6.0 * a[1] * a[2] + c[0] * c[3] +
                a1_2 * a1_2 * c[0] * c[3] + (2.0 * c[0] * c[3] - 6.0 * a[1] * a[2]) * a1_2) /
               (4.0 * a[0] * c[0] * c[0] * c[0] * c[0]);
    } else {
        a[0] = t1;
        a[1] = t2;
        a[2] = t3;
        a[3] = t4;
        // A plate of normal thickness T0 tilted to slope a1 spans T0 * sqrt(1 + a1^2) in z.
        c[0] = std::sqrt(1.0 + a[0] * a[0]);
        c[1] = 2.0 * a[0] * a[1] / c[0];
        c[2] = (2.0 * a[1] * a[1] + 3.0 * a[0] * c[0] * c[0] * a[2]) / (c[0] * c[0] * c[0]);
        const double a1_2 = a[0] * a[0];
        c[3] = (-4.0 * a[0] * a[1] * a[1] * a[1] + 6.0 * a[1] * a[2] + 6.0 * a1_2 * a[1] * a[2] +
                4.0 * a[0] * a[3] + 8.0 * a1_2 * a[0] * a[3] + 4.0 * a1_2 * a1_2 * a[0] * a[3]) /
               (c[0] * c[0] * c[0] * c[0] * c[0]);
    }
    // Modes 8, 10 and 12 mirror the mid-surface in z; the extent keeps its sign.
    if (mode == 8 || mode == 10 || mode == 12)
        for (double& v : s.a) v = -v;
    return s;
}

void siwedge(int i_element, const ElementData& d_data, Ray& d_teilchen, int& i_error)
{
    i_error = 0;
    if (opt.b_check) printf("   siwedge : siwedge being executed.\n");
    const ElementRecord& s = d_data[i_element];
    WedgeMatter w;
    w.d_aw = s[1];
    w.i_aw = trunc_int(0.5 + w.d_aw);
    w.i_zw = trunc_int(s[2]);
    w.rho = s[3];
    w.klwi = s[11];
    w.enstr = s[12];
    w.lr = s[22];
    const int mode = trunc_int(s[7]);
    // T3 and T4 (slots 26, 27) are used only by curved, and only curved receives them; they are
    // not varied.
    double t0 = s[17], t1 = s[18], t2 = s[19];

    const int modeu = trunc_int(s[13]);
    switch (modeu) {
    case 0:
        break;
    case 1:
        // Uniform relative spread: a spread of 0.1 gives a factor in [0.95, 1.05]. These three
        // draws come before any draw of the passage.
        t0 *= 1.0 + (prn() - 0.5) * s[14];
        t1 *= 1.0 + (prn() - 0.5) * s[15];
        t2 *= 1.0 + (prn() - 0.5) * s[16];
        break;
    case 2:
        // Normal relative spread with the slot value as its width.
        t0 *= 1.0 + rnorm() * s[14];
        t1 *= 1.0 + rnorm() * s[15];
        t2 *= 1.0 + rnorm() * s[16];
        break;
    default:
        printf("  siwedge : i_modeu = %3d\n", modeu);
        korvel_abort(-82);
    }

    // Every mode below 7, including 0 and negative values, takes the planar path.
    if (mode < 7)
        planar(w, s, t0, t1, t2, d_teilchen, i_error);
    else
        curved(w, mode, t0, t1, t2, s[26], s[27], d_teilchen, i_error);
}
