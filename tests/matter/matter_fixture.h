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
