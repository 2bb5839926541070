// Layer shapes: path length in matter and its extent along the beam.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "matter/geometry.h"
#include "matter/matter_fixture.h"

namespace {

using testing::ExitedWithCode;

struct Path {
    double d, dz;
};

Path path(double x, double a, double y, double b, int key, double g1, double g2 = 0, double g3 = 0,
          double dx = 0, double dy = 0, double angle = 0)
{
    Path p{0.0, 0.0};
    geomet(x, a, y, b, key, g1, g2, g3, dx, dy, angle, &p.d, &p.dz);
    return p;
}

TEST(Geometry, Slab)
{
    EXPECT_DOUBLE_EQ(path(1.0, 0.0, -2.0, 0.0, GEO_SLAB, 0.3).d, 0.3);
    const Path p = path(0.0, 100.0, 0.0, 0.0, GEO_SLAB, 0.3);
    EXPECT_DOUBLE_EQ(p.d, 0.3 / std::cos(std::atan(0.1)));
    EXPECT_DOUBLE_EQ(p.dz, 0.3);
    const Path q = path(0.0, 100.0, 0.0, -50.0, GEO_SLAB, 0.3);
    EXPECT_DOUBLE_EQ(q.d, 0.3 / std::cos(std::atan(0.1)) / std::cos(std::atan(-0.05)));
}

TEST(Geometry, LinearWedge)
{
    // thickness t + s x at normal incidence
    const Path p = path(2.0, 0.0, 0.0, 0.0, GEO_WEDGE, 1.0, 0.1);
    EXPECT_DOUBLE_EQ(p.dz, 1.2);
    EXPECT_DOUBLE_EQ(p.d, 1.2);
    // an inclined ray meets the back face further out
    const Path q = path(2.0, 100.0, 0.0, 0.0, GEO_WEDGE, 1.0, 0.1);
    const double t = std::tan(0.1);
    EXPECT_NEAR(q.dz, 0.1 * ((0.5 * t + 2.0) / (1.0 - 0.1 * t)) + 1.0, 1e-12);
    // a ray running with the back face (tan a = 1 / s) never leaves
    EXPECT_LT(path(0.0, std::atan(10.0) * 1000.0, 0.0, 0.0, GEO_WEDGE, 1.0, 0.1).d, 0.0);
    // where the thickness law is below 0 there is no matter
    EXPECT_LT(path(-20.0, 0.0, 0.0, 0.0, GEO_WEDGE, 1.0, 0.1).d, 0.0);
}

TEST(Geometry, RoundWires)
{
    const double dia = 0.1, s = 1.0;
    // through the axis of a wire: the diameter
    EXPECT_NEAR(path(3.0, 0.0, 0.0, 0.0, GEO_WIRES, dia, s).d, dia, 1e-15);
    // a chord at half the radius
    EXPECT_NEAR(path(0.025, 0.0, 0.0, 0.0, GEO_WIRES, dia, s).d, 2.0 * std::sqrt(0.05 * 0.05 - 0.025 * 0.025),
                1e-15);
    // between two wires
    EXPECT_LT(path(0.5, 0.0, 0.0, 0.0, GEO_WIRES, dia, s).d, 0.0);
    EXPECT_LT(path(-0.5, 0.0, 0.0, 0.0, GEO_WIRES, dia, s).d, 0.0);
    // x = -0.8 s with D = s is measured against the wire at -s
    EXPECT_NEAR(path(-0.8, 0.0, 0.0, 0.0, GEO_WIRES, 1.0, 1.0).d, 2.0 * std::sqrt(0.25 - 0.04), 1e-12);
}

TEST(Geometry, RectangularStrips)
{
    const double t = 0.2, s = 2.0, w = 0.5;
    EXPECT_DOUBLE_EQ(path(4.1, 0.0, 0.0, 0.0, GEO_STRIPS, t, s, w).d, t);
    EXPECT_LT(path(1.0, 0.0, 0.0, 0.0, GEO_STRIPS, t, s, w).d, 0.0);
    // a steep ray through the side face: shorter z-extent than t
    const double a = 0.5;  // rad
    const Path p = path(0.24, a * 1000.0, 0.0, 0.0, GEO_STRIPS, t, s, w);
    ASSERT_GT(p.d, 0.0);
    EXPECT_LT(p.dz, t);
    // mirrored: the same ray at -x with the opposite slope
    const Path m = path(-0.24, -a * 1000.0, 0.0, 0.0, GEO_STRIPS, t, s, w);
    EXPECT_DOUBLE_EQ(m.d, p.d);
    // x-z path exact: dz and the x travel over the slope
    EXPECT_NEAR(p.d, p.dz * std::sqrt(1.0 + a * a), 1e-12);
}

TEST(Geometry, SlabWithHole)
{
    const double t = 1.0, r = 0.5;
    // on the axis, parallel to it: through the hole
    EXPECT_LT(path(0.0, 0.0, 0.0, 0.0, GEO_HOLE, t, r).d, 0.0);
    // outside the hole: the full thickness
    EXPECT_DOUBLE_EQ(path(0.8, 0.0, 0.0, 0.0, GEO_HOLE, t, r).d, t);
    // a tilted ray that enters the hole's wall inside the slab and leaves it
    // again: t + z1 - z2, computed for the ray x = 0.6 + a z
    const double a = 1.0;  // rad
    const Path p = path(0.0, a * 1000.0, 0.0, 0.0, GEO_HOLE, t, r);
    // inside the hole for |x| < 0.5: z from -0.5 to 0.5, so the ray is in the
    // hole throughout the slab's thickness 1 (faces at +-0.5): misses
    EXPECT_LT(p.d, 0.0);
    const Path q = path(0.0, a * 1000.0, 0.0, 0.0, GEO_HOLE, 2.0, r);
    // slab faces at +-1: in matter for |z| in (0.5, 1): dz = 2 - 1
    EXPECT_NEAR(q.dz, 1.0, 1e-12);
    EXPECT_NEAR(q.d, 1.0 / std::cos(std::atan(1.0)), 1e-12);
    // leaves the hole inside the slab and is in matter from there to the back
    const Path f = path(-0.4, 1000.0, 0.0, 0.0, GEO_HOLE, 2.0, r);
    // in the hole for x in (-0.5, 0.5): z in (-0.1, 0.9); front face at z = -1
    EXPECT_NEAR(f.dz, (-0.1 + 1.0) + (1.0 - 0.9), 1e-12);
}

TEST(Geometry, OffsetsAndRotation)
{
    // the offset moves the wire row
    EXPECT_NEAR(path(0.3, 0.0, 0.0, 0.0, GEO_WIRES, 0.1, 1.0, 0.0, 0.3).d, 0.1, 1e-15);
    // a quarter turn exchanges x and y for the shape (wires now along x)
    EXPECT_LT(path(0.0, 0.0, 0.5, 0.0, GEO_WIRES, 0.1, 1.0, 0.0, 0.0, 0.0, M_PI / 2).d, 0.0);
    EXPECT_NEAR(path(0.5, 0.0, 0.0, 0.0, GEO_WIRES, 0.1, 1.0, 0.0, 0.0, 0.0, M_PI / 2).d, 0.1, 1e-12);
    // and the slopes with them: a linear wedge rotated by pi/2 sees the b slope
    const Path p = path(0.0, 0.0, 2.0, 100.0, GEO_WEDGE, 1.0, 0.1, 0.0, 0.0, 0.0, M_PI / 2);
    const Path q = path(2.0, 100.0, 0.0, 0.0, GEO_WEDGE, 1.0, 0.1);
    EXPECT_NEAR(p.d, q.d, 1e-12);
}

// Equal to the bit; a NaN equals any NaN (the compiler keeps no NaN's sign or
// payload through arithmetic).
bool same_bits(double a, double b)
{
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The frame transform and the obliquity skip their cos, sin and atan calls
// for angles and slopes of 0: the results are those of the calls, to the bit,
// for zeros of either sign and for every other value.
TEST(Geometry, FrameAndObliquityAreThoseOfTheTrigonometricFormulas)
{
    const double zero = 0.0, minus_zero = -0.0, nan = std::nan(""), inf = HUGE_VAL;
    const double angles[] = {zero, minus_zero, 1e-300, -4.9e-324, 0.3, -1.2, M_PI / 2, M_PI, nan};
    const double coords[] = {zero, minus_zero, 0.7, -2.5, 1e-310, inf, nan};
    const double slopes[] = {zero, minus_zero, 2.0, -0.4, 1000.0, 1e-300, inf, -inf, nan};
    for (double phi : angles) {
        for (double x0 : coords) {
            for (double y0 : coords) {
                double x1 = 0.0, y1 = 0.0;
                rotate(phi, x0, y0, &x1, &y1);
                ASSERT_TRUE(same_bits(x1, x0 * std::cos(phi) + y0 * std::sin(phi)))
                    << phi << " " << x0 << " " << y0;
                ASSERT_TRUE(same_bits(y1, -x0 * std::sin(phi) + y0 * std::cos(phi)))
                    << phi << " " << x0 << " " << y0;
            }
        }
        // geomet: the frame as rotate() gives it, then the shape's own routine
        for (double a : slopes) {
            for (double b : {zero, minus_zero, -3.0}) {
                const double x = 0.2, y = -0.1, dx = 0.05, dy = minus_zero;
                double xt, yt, at, bt;
                rotate(phi, x - dx, y - dy, &xt, &yt);
                rotate(phi, a * 0.001, b * 0.001, &at, &bt);
                for (int key = GEO_SLAB; key <= GEO_HOLE; ++key) {
                    const double g1 = 0.8, g2 = key == GEO_HOLE ? 0.1 : 0.45, g3 = 0.3;
                    Path want{0.0, 0.0};
                    switch (key) {
                    case GEO_SLAB: geohom(xt, at, yt, bt, g1, &want.d, &want.dz); break;
                    case GEO_WEDGE: geowed(xt, at, yt, bt, g1, g2, &want.d, &want.dz); break;
                    case GEO_WIRES: geowir(xt, at, yt, bt, g1, g2, &want.d, &want.dz); break;
                    case GEO_STRIPS: georwi(xt, at, yt, bt, g1, g2, g3, &want.d, &want.dz); break;
                    default: geohol(xt, at, yt, bt, g1, g2, &want.d, &want.dz); break;
                    }
                    const Path got = path(x, a, y, b, key, g1, g2, g3, dx, dy, phi);
                    ASSERT_TRUE(same_bits(got.d, want.d) && same_bits(got.dz, want.dz))
                        << "key " << key << " angle " << phi << " a " << a << " b " << b;
                }
            }
        }
    }
    // the obliquity of the slab (and, with at = 0, of a single slope)
    for (double at : slopes) {
        for (double bt : slopes) {
            double d = 0.0, dz = 0.0;
            geohom(0.0, at, 0.0, bt, 1.3, &d, &dz);
            ASSERT_TRUE(same_bits(d, 1.3 / std::cos(std::atan(at)) / std::cos(std::atan(bt))))
                << at << " " << bt;
        }
    }
}

TEST(Geometry, DebugTrace)
{
    mt::StateGuard guard;
    opt.b_check = 1;
    testing::internal::CaptureStdout();
    path(0.0, 0.0, 0.0, 0.0, GEO_SLAB, 1.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "geomet------------\nrotate------------\nrotate------------\ngeohom------------\n");
}

TEST(GeometryDeathTest, UnknownKeyStops)
{
    EXPECT_EXIT(
        {
            mt::stdout_to_stderr();
            path(0.0, 0.0, 0.0, 0.0, 5, 1.0);
        },
        ExitedWithCode(256 - 56), "  geomet : invalid geometry key :   5\n");
}

}  // namespace
