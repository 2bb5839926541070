// Shapes of a layer of matter: how much matter a ray crosses. Frame: z along
// the beam axis with z = 0 at the layer's mid-plane, x and y transverse in
// cm; slopes in rad inside the shape routines. Each shape sets d, the path
// length in matter along the ray (cm; 0 or below: the ray misses), and
// d_pro_z, the extent of that path along z (cm).
#pragma once

// Keys of the shapes.
enum LayerShape { GEO_SLAB = 0, GEO_WEDGE = 1, GEO_WIRES = 2, GEO_STRIPS = 3, GEO_HOLE = 4 };

// Path through the layer of key i_geo (0 slab, 1 linear wedge, 2 round
// wires, 3 rectangular strips, 4 slab with a round hole) for the ray x, y
// (cm), a, b (mrad): moves the ray into the layer's frame (offsets dx, dy in
// cm, rotation angle in rad about the beam axis) and calls the shape. The
// caller clears *d and *d_pro_z first. A key outside 0..4 stops the process
// (-56).
void geomet(double x, double a, double y, double b, int i_geo, double g1, double g2, double g3,
            double dx, double dy, double angle, double* d, double* d_pro_z);

// Rotation by phi: x1 = x0 cos phi + y0 sin phi, y1 = -x0 sin phi + y0 cos phi.
void rotate(double phi, double x0, double y0, double* x1, double* y1);

// Slab of thickness t.
void geohom(double xt, double at, double yt, double bt, double t, double* d, double* d_pro_z);
// Linear wedge: thickness t at x = 0, slope s (thickness per cm of x); flat
// front face at z = -t/2.
void geowed(double xt, double at, double yt, double bt, double t, double s, double* d,
            double* d_pro_z);
// Row of round wires along y, diameter dia, axes at x = k * s.
void geowir(double xt, double at, double yt, double bt, double dia, double s, double* d,
            double* d_pro_z);
// Row of rectangular strips along y: thickness t (z), spacing s of the
// centres, width w (x).
void georwi(double xt, double at, double yt, double bt, double t, double s, double w, double* d,
            double* d_pro_z);
// Slab of thickness t with a cylindrical hole of radius r about the axis.
void geohol(double xt, double at, double yt, double bt, double t, double r, double* d,
            double* d_pro_z);
