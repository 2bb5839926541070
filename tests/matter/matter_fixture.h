// Helpers of the matter tests: analytic stopping records installed in memory,
// a guard that restores the run-wide state, and running a fatal path with its
// standard output visible to the death-test matcher.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/elements.h"
#include "core/ray.h"
#include "matter/energy_loss.h"
#include "matter/spline.h"
#include "matter/stopping_data.h"
#include "core/random.h"
#include "core/state.h"

namespace mt {

// Restores the material table, the options and the data directories.
struct StateGuard {
    int compress = opt.dreva_compress;
    int check = opt.b_check;
    std::string plain = run.KORVEL_SPLINES, gz = run.KORVEL_SPLINES_GZ;
    FILE* listing = run.listing;
    RandomState random = random_state;
    StateGuard() { matter_reset(); }
    ~StateGuard()
    {
        matter_reset();
        opt.dreva_compress = compress;
        opt.b_check = check;
        run.KORVEL_SPLINES = plain;
        run.KORVEL_SPLINES_GZ = gz;
        run.listing = listing;
        random_state = random;
    }
};

using Fn = std::function<double(double)>;

struct Component {
    int z;
    float count;
    float pot;
    float mass;
};

// Energies 0 .. e_max MeV/u: 0, then 0.01 and logarithmic steps of 10^(1/16).
inline std::vector<double> energy_points(double e_max)
{
    std::vector<double> x{0.0};
    for (double e = 0.01; e < e_max; e *= std::pow(10.0, 1.0 / 16.0)) x.push_back(e);
    x.push_back(e_max);
    return x;
}

// A record of projectile z, mass m, whose four splines interpolate the given
// functions of the energy per u.
inline splines analytic_record(int z, float m, const std::vector<Component>& parts, const Fn& range,
                               const Fn& rstragg, const Fn& astragg, const Fn& qint,
                               double e_max = 5000.0)
{
    const std::vector<double> x = energy_points(e_max);
    auto sample = [&](const Fn& f) {
        std::vector<double> y;
        for (double e : x) y.push_back(f(e));
        return bspline_interpolate(x, y);
    };
    splines s;
    s.z_projectile = z;
    s.m_projectile = m;
    s.n_nuc = static_cast<int>(parts.size());
    for (const Component& c : parts) {
        s.z_target.push_back(c.z);
        s.count.push_back(c.count);
        s.pot.push_back(c.pot);
        s.m_target.push_back(c.mass);
    }
    s.rho = 1.0f;
    s.range_spline = sample(range);
    s.rstragg_spline = sample(rstragg);
    s.astragg_spline = sample(astragg);
    s.qmean_spline = sample(qint);
    return s;
}

// Range R = c E (constant stopping m / c), straggling and angular variance
// growing with E, mean charge z.
inline splines linear_record(int z, float m, const std::vector<Component>& parts, double c)
{
    return analytic_record(
        z, m, parts, [c](double e) { return c * e; }, [](double e) { return 0.01 * e * e; },
        [](double e) { return 1e-6 * e; }, [z](double e) { return z * e; });
}

// Range R = c E^2 (stopping m / (2 c E)).
inline splines quadratic_record(int z, float m, const std::vector<Component>& parts, double c)
{
    return analytic_record(
        z, m, parts, [c](double e) { return c * e * e; }, [](double e) { return 0.01 * e * e; },
        [](double e) { return 1e-6 * e; }, [z](double e) { return z * e; });
}

const std::vector<Component> carbon{{6, 1.0f, 78.0f, 12.0f}};
const std::vector<Component> water{{1, 2.0f, 19.2f, 1.008f}, {8, 1.0f, 95.0f, 15.999f}};

// Installs `make(z)` for every projectile charge 1 .. zmax in material code.
inline void install_all(int code, const std::function<splines(int)>& make, int zmax = 120)
{
    for (int z = 1; z <= zmax; ++z) dreva_install(code, z, make(z));
}

// Starting values of a test ray. Range and rigidity are -1000 unless a test
// names them, as at the start of a walk.
struct RayStart {
    double x = 0.0, a = 0.0, y = 0.0, b = 0.0, e = 300.0, t = 0.0;
    double mass = 12.0, z = 6.0, el = 0.0, w = 1.0;
    double range = -1000.0, tof = 0.0, de = 0.0, brho = -1000.0;
};

inline Ray ray(const RayStart& v)
{
    Ray t{};
    t.fill(-1000.0);
    t[R_X] = v.x;
    t[R_A] = v.a;
    t[R_Y] = v.y;
    t[R_B] = v.b;
    t[R_E] = v.e;
    t[R_T] = v.t;
    t[R_MASS] = v.mass;
    t[R_Z] = v.z;
    t[R_EL] = v.el;
    t[R_W] = v.w;
    t[R_RANGE] = v.range;
    t[R_TOF] = v.tof;
    t[R_DE] = v.de;
    t[R_BRHO] = v.brho;
    return t;
}

// A carbon wedge (12 u, Z 6, radiation length 42700 mg/cm2) as element 1:
// mode (slot 7), density (3), straggling multipliers (11, 12), thickness
// coefficients T0, T1, T2 (17 to 19) and the kick parameters g and w (20, 21).
struct WedgeStart {
    int mode = 5;
    double t0 = 0.0, t1 = 0.0, t2 = 0.0;
    double klwi = 0.0, enstr = 0.0, g = 0.0, w = 0.0, rho = 2000.0;
};

inline ElementData carbon_wedge(const WedgeStart& v)
{
    ElementData d(2);
    ElementRecord& s = d[1];
    s.fill(0.0);
    s[1] = 12.0;
    s[2] = 6;
    s[3] = v.rho;
    s[7] = v.mode;
    s[11] = v.klwi;
    s[12] = v.enstr;
    s[17] = v.t0;
    s[18] = v.t1;
    s[19] = v.t2;
    s[20] = v.g;
    s[21] = v.w;
    s[22] = 42700.0;
    return d;
}

// Mean energy per u of the ion (mass ap u, charge zp) entering at e MeV/u
// after d mg/cm2 of material zt (mass at, 0 for compounds).
inline double energy_after(double ap, int zp, double e, double at, int zt, double d)
{
    double out = 0.0;
    int error = 0;
    sienver(ap, zp, 0, e, at, zt, d, &out, 0.0, &error);
    return out;
}

// In a death test: lets the matcher see what the fatal path prints.
inline void stdout_to_stderr()
{
    std::fflush(stdout);
    dup2(2, 1);
}

// A minimal record of projectile z: linear splines (order 2) over 0 .. 1000
// MeV/u with R = 2 E.
inline splines tiny_record(int z, const std::vector<Component>& parts)
{
    auto line = [](float at_max) {
        bspline sp;
        sp.n = 2;
        sp.k = 2;
        sp.t = {0.0f, 0.0f, 1000.0f, 1000.0f};
        sp.b = {0.0f, at_max};
        return sp;
    };
    splines s;
    s.z_projectile = z;
    s.m_projectile = 2.0f * z;
    s.n_nuc = static_cast<int>(parts.size());
    for (const Component& c : parts) {
        s.z_target.push_back(c.z);
        s.count.push_back(c.count);
        s.pot.push_back(c.pot);
        s.m_target.push_back(c.mass);
    }
    s.range_spline = line(2000.0f);
    s.rstragg_spline = line(1e4f);
    s.astragg_spline = line(1e-3f);
    s.qmean_spline = line(1000.0f * z);
    return s;
}

}  // namespace mt
