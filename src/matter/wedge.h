// Wedge element: a degrader whose thickness depends on the transverse
// position x. Modes 1..6: planar wedge with the thickness law
// T(x) = T0 + T1 x + T2 x^2 (mg/cm2, x in cm) and a flat entrance face;
// modes 7..12: curved degrader, a plate of constant thickness T0 (cm, along
// its normal) bent to the mid-surface z = a1 x + a2 x^2 + a3 x^3 + a4 x^4.
// The ray arrives at and leaves from the wedge's central plane.
#pragma once

#include "core/elements.h"
#include "core/ray.h"

// Wedge element (type code 12), record slots as completed by the set-up
// pass: 1 mass (u), 2 code, 3 density (mg/cm3), 7 mode, 11, 12 straggling
// multipliers, 13 variation mode (0, 1 uniform, 2 normal; spreads 14..16 of
// slots 17..19; others stop the process, -82), 17..19 T0, T1, T2, 22
// radiation length, 26, 27 T3, T4. Mean loss, two normal draws for the
// angles and one for the energy; flight time (us), survival weight and energy
// loss (MeV). i_error: 0, or 1 when the ray is lost (no exit from the wedge,
// ion stopped; the ray is then left as it was); 2 (fatal, with a message)
// when a reaction inside a planar wedge (primary-beam mode 1) cannot go on:
// its matter passage asks for charge changes whose routines are not wired,
// or the fragment's momentum cannot be drawn.
void siwedge(int i_element, const ElementData& d_data, Ray& d_teilchen, int& i_error);

// ---------------------------------------------------------------- pieces
// Where a ray leaves a planar wedge: entrance point x_in (cm), slopes a, b
// (mrad), coefficients t0..t2 (mg/cm2, per cm, per cm2), density rho. Gives
// the thickness T at the exit point and the areal density d along the path;
// false (with the radicand) when the ray has no exit.
struct WedgeExit {
    bool found = true;
    double thickness = 0.0;  // T(xf), mg/cm2
    double path = 0.0;       // D = T * obliquity, mg/cm2
    double radicand = 0.0;
};
WedgeExit wedge_exit(double x_in, double a, double b, double t0, double t1, double t2, double rho);

// Coefficients of a curved degrader: c0..c3 of the plate's z-extent
// T0 * c(x), a1..a4 of the mid-surface.
struct CurvedShape {
    double c[4];
    double a[4];
};
// From the record values t0..t4 (after variation) and the density, by mode
// 7..12.
CurvedShape curved_shape(int mode, double t0, double t1, double t2, double t3, double t4,
                         double rho);
