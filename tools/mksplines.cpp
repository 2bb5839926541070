// mksplines: writes stopping-power spline files (range, range straggling,
// accumulated angular variance, mean-charge integral) for every projectile
// Z in an element or a compound of the material table, from published
// stopping theory and fits.
//
//   mksplines --out DIR [--gz] [--gzout DIR2] [--zmin N] [--zmax N] MATERIAL...
//
// MATERIAL is an element symbol (C, Al), an element Z (1..99), a compound code
// (201..221) or a compound name (water, air, ...). --out writes plain files
// (compressed ones with --gz), --gzout writes compressed files as well.
//
// Physics (MeV/u is the kinetic energy per u, S the stopping of the whole ion):
//  - electronic stopping from 30 MeV/u up: Bethe with the Pierce-Blann
//    effective charge, L = (ln(2 m c^2 beta^2 gamma^2 / I) - beta^2 - C/Z2)
//    (1 + Barkas) + Delta L_LS - delta/2 per target element, with the shell
//    correction C of Leo's fit, the Barkas term of Jackson and McCarthy, the
//    Lindhard-Sorensen correction Delta L_LS of the bare ion (computed from the
//    Dirac phase shifts, lindhard_sorensen.h) and the Sternheimer density
//    effect from each element's tabulated parameters (a compound adds its
//    elements by mass fraction); one I for every component of a material;
//  - up to 10 MeV/u the 1985 fits of Ziegler, Biersack and Littmark (proton
//    fit per target element, helium and Brandt-Kitagawa heavy-ion scaling,
//    stopping_tables.h), linearly mixed with the Bethe part up to 30 MeV/u;
//    their universal nuclear stopping added at every energy;
//  - range R(E) = integral of m / S dE;
//  - range straggling: Bohr's variance with the effective charge, times
//    gamma^2 and the Lindhard-Sorensen factor X (1 below 1 MeV/u), carried
//    through the stopping: integral of dOmega^2/dx m / S^3 dE;
//  - angular variance: (14.1 MeV / p beta)^2 Z^2 / X0 per unit thickness with
//    the bare charge Z (the deflections come from close encounters with the
//    target nuclei, inside the orbits of the electrons an ion still carries),
//    X0 the radiation length of sirale, collected while slowing down and
//    counted from the top energy of the table (values <= 0, growing with E);
//  - mean charge: Pierce-Blann q(E), stored as its integral.

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "lindhard_sorensen.h"
#include "matter/radiation_length.h"
#include "matter/spline.h"
#include "matter/stopping_data.h"
#include "stopping_tables.h"

namespace {

// ---------------------------------------------------------------- materials

struct ElementData {
    double mass;     // standard atomic weight, u
    double ipot;     // mean excitation energy, eV
    double density;  // g/cm3 (gases at normal conditions)
    bool gas;
};

// Z = 1 .. 99
const ElementData elements[99] = {
    {1.008, 19.2, 8.375e-5, true},    {4.0026, 41.8, 1.663e-4, true},
    {6.94, 40.0, 0.534, false},       {9.0122, 63.7, 1.848, false},
    {10.81, 76.0, 2.37, false},       {12.011, 78.0, 2.0, false},
    {14.007, 82.0, 1.165e-3, true},   {15.999, 95.0, 1.332e-3, true},
    {18.998, 115.0, 1.58e-3, true},   {20.180, 137.0, 8.385e-4, true},
    {22.990, 149.0, 0.971, false},    {24.305, 156.0, 1.74, false},
    {26.982, 166.0, 2.699, false},    {28.085, 173.0, 2.33, false},
    {30.974, 173.0, 2.2, false},      {32.06, 180.0, 2.0, false},
    {35.45, 174.0, 2.995e-3, true},   {39.948, 188.0, 1.662e-3, true},
    {39.098, 190.0, 0.862, false},    {40.078, 191.0, 1.55, false},
    {44.956, 216.0, 2.989, false},    {47.867, 233.0, 4.54, false},
    {50.942, 245.0, 6.11, false},     {51.996, 257.0, 7.18, false},
    {54.938, 272.0, 7.44, false},     {55.845, 286.0, 7.874, false},
    {58.933, 297.0, 8.9, false},      {58.693, 311.0, 8.902, false},
    {63.546, 322.0, 8.96, false},     {65.38, 330.0, 7.133, false},
    {69.723, 334.0, 5.904, false},    {72.630, 350.0, 5.323, false},
    {74.922, 347.0, 5.73, false},     {78.971, 348.0, 4.5, false},
    {79.904, 357.0, 3.1, false},      {83.798, 352.0, 3.48e-3, true},
    {85.468, 363.0, 1.532, false},    {87.62, 366.0, 2.54, false},
    {88.906, 379.0, 4.469, false},    {91.224, 393.0, 6.506, false},
    {92.906, 417.0, 8.57, false},     {95.95, 424.0, 10.22, false},
    {97.907, 428.0, 11.5, false},     {101.07, 441.0, 12.41, false},
    {102.906, 449.0, 12.41, false},   {106.42, 470.0, 12.02, false},
    {107.868, 470.0, 10.5, false},    {112.414, 469.0, 8.65, false},
    {114.818, 488.0, 7.31, false},    {118.710, 488.0, 7.31, false},
    {121.760, 487.0, 6.691, false},   {127.60, 485.0, 6.24, false},
    {126.904, 491.0, 4.93, false},    {131.293, 482.0, 5.485e-3, true},
    {132.905, 488.0, 1.873, false},   {137.327, 491.0, 3.5, false},
    {138.905, 501.0, 6.154, false},   {140.116, 523.0, 6.657, false},
    {140.908, 535.0, 6.71, false},    {144.242, 546.0, 6.9, false},
    {144.913, 560.0, 7.22, false},    {150.36, 574.0, 7.46, false},
    {151.964, 580.0, 5.243, false},   {157.25, 591.0, 7.9, false},
    {158.925, 614.0, 8.229, false},   {162.500, 628.0, 8.55, false},
    {164.930, 650.0, 8.795, false},   {167.259, 658.0, 9.066, false},
    {168.934, 674.0, 9.321, false},   {173.045, 684.0, 6.73, false},
    {174.967, 694.0, 9.84, false},    {178.49, 705.0, 13.31, false},
    {180.948, 718.0, 16.654, false},  {183.84, 727.0, 19.3, false},
    {186.207, 736.0, 21.02, false},   {190.23, 746.0, 22.57, false},
    {192.217, 757.0, 22.42, false},   {195.084, 790.0, 21.45, false},
    {196.967, 790.0, 19.32, false},   {200.592, 800.0, 13.546, false},
    {204.38, 810.0, 11.72, false},    {207.2, 823.0, 11.35, false},
    {208.980, 823.0, 9.747, false},   {208.982, 830.0, 9.32, false},
    {209.987, 825.0, 9.32, false},    {222.018, 794.0, 9.066e-3, true},
    {223.020, 827.0, 1.87, false},    {226.025, 826.0, 5.0, false},
    {227.028, 841.0, 10.07, false},   {232.038, 847.0, 11.72, false},
    {231.036, 878.0, 15.37, false},   {238.029, 890.0, 18.95, false},
    {237.048, 902.0, 20.25, false},   {244.064, 921.0, 19.84, false},
    {243.061, 934.0, 13.67, false},   {247.070, 939.0, 13.51, false},
    {247.070, 952.0, 14.0, false},    {251.080, 966.0, 15.1, false},
    {252.083, 980.0, 8.84, false}};

struct Component {
    int z;
    double count;  // atoms per molecule
    double mass;   // u; 0 takes the element's standard weight
};

struct Compound {
    int code;
    std::vector<Component> parts;
    double density;  // g/cm3
    bool gas;
    double ipot;     // eV; 0 takes the Bragg mean of the components
};

const std::vector<Compound>& compounds()
{
    static const std::vector<Compound> table = {
        {201, {{6, 9, 0}, {1, 10, 0}}, 1.032, false, 64.7},  // polyvinyltoluene scintillator
        {202, {{7, 1.562, 0}, {8, 0.42, 0}, {18, 0.0093, 0}}, 1.205e-3, true, 85.7},
        {203, {{6, 1, 0}, {1, 2, 0}}, 0.94, false, 57.4},
        {204, {{1, 2, 0}}, 0.0708, false, 21.8},
        {205, {{1, 2, 2.0141}}, 0.169, false, 21.8},
        {206, {{1, 2, 0}, {8, 1, 0}}, 1.0, false, 78.0},
        {207, {{6, 1, 0}}, 3.52, false, 81.0},
        {208, {{14, 1, 0}, {5, 0.278, 0}, {11, 0.0961, 0}, {13, 0.0336, 0}, {8, 2.516, 0}},
         2.23, false, 134.0},  // borosilicate glass
        {209, {{13, 0.9668, 0}, {12, 0.0332, 0}}, 2.66, false, 0},
        {210, {{18, 0.7, 0}, {6, 0.3, 0}, {8, 0.6, 0}}, 1.71e-3, true, 0},
        {211, {{6, 1, 0}, {9, 4, 0}}, 3.72e-3, true, 0},
        {212, {{6, 4, 0}, {1, 10, 0}}, 2.49e-3, true, 48.3},
        {213, {{6, 22, 0}, {1, 10, 0}, {7, 2, 0}, {8, 5, 0}}, 1.42, false, 79.6},
        {214, {{6, 10, 0}, {1, 8, 0}, {8, 4, 0}}, 1.40, false, 78.7},
        {215, {{11, 1, 0}, {9, 1, 0}}, 2.56, false, 0},
        {216, {{18, 0.9, 0}, {6, 0.1, 0}, {1, 0.4, 0}}, 1.56e-3, true, 0},
        {217, {{6, 1, 0}, {1, 2, 0}}, 0.92, false, 57.4},
        {218, {{96, 1, 0}, {8, 2, 0}}, 12.0, false, 0},
        {219, {{14, 1, 0}, {8, 2, 0}}, 2.20, false, 139.2},
        {220, {{27, 0.7212, 0}, {24, 0.3846, 0}, {28, 0.2215, 0}, {26, 0.3205, 0},
               {74, 0.01523, 0}, {42, 0.02501, 0}, {25, 0.02912, 0}, {6, 0.01665, 0}},
         8.3, false, 0},
        {221, {{26, 1.2535, 0}, {24, 0.3462, 0}, {28, 0.1704, 0}, {25, 0.0364, 0}}, 8.0, false, 0}};
    return table;
}

// A material as the models use it.
struct Material {
    int code = 0;
    std::vector<Component> parts;   // masses filled in
    double density = 0.0;
    bool gas = false;
    double ipot = 0.0;              // eV, one value for every component
    double z_over_a = 0.0;          // electrons per u
    std::vector<double> mass_fraction;
    double x0 = 0.0;                // radiation length, g/cm2
};

bool make_material(int code, Material* m)
{
    m->code = code;
    if (code >= 1 && code <= 99) {
        const ElementData& e = elements[code - 1];
        m->parts = {{code, 1.0, e.mass}};
        m->density = e.density;
        m->gas = e.gas;
        m->ipot = e.ipot;
    } else {
        const Compound* c = nullptr;
        for (const Compound& k : compounds())
            if (k.code == code) c = &k;
        if (c == nullptr) return false;
        m->parts = c->parts;
        for (Component& p : m->parts)
            if (p.mass <= 0.0) p.mass = elements[p.z - 1].mass;
        m->density = c->density;
        m->gas = c->gas;
        m->ipot = c->ipot;
        if (m->ipot <= 0.0) {
            // Bragg: electron-weighted mean of ln I
            double num = 0.0, den = 0.0;
            for (const Component& p : m->parts) {
                num += p.count * p.z * std::log(elements[p.z - 1].ipot);
                den += p.count * p.z;
            }
            m->ipot = std::exp(num / den);
        }
    }
    double total = 0.0;
    for (const Component& p : m->parts) total += p.count * p.mass;
    m->mass_fraction.clear();
    m->z_over_a = 0.0;
    double inv_x0 = 0.0;
    for (const Component& p : m->parts) {
        const double w = p.count * p.mass / total;
        m->mass_fraction.push_back(w);
        m->z_over_a += w * p.z / p.mass;
        inv_x0 += w / (sirale(p.mass, p.z) / 1000.0);
    }
    m->x0 = 1.0 / inv_x0;
    return true;
}

// ---------------------------------------------------------------- physics

constexpr double amu = 931.4940954;       // MeV
constexpr double me = 0.51099895;         // MeV
constexpr double kbethe = 0.307075;       // 4 pi N_A r_e^2 m_e c^2, MeV cm2/mol
constexpr double alpha = 1.0 / 137.035999;
constexpr double bohr_var = 0.1569;       // 4 pi e^4 N_A, MeV^2 cm2/mol
constexpr double per_1e15_atoms = 602.214;  // eV/(1e15 atoms/cm2) to MeV cm2/g, times A

// Energies (MeV/u) between which the stopping passes from the low-energy fits
// to the Bethe part, linearly in E.
constexpr double e_fit_only = 10.0;
constexpr double e_bethe_only = 30.0;

// Lindhard-Sorensen corrections of one ion, tabulated in log E from 1 MeV/u;
// below it the stopping correction keeps its value at 1 MeV/u (the Bethe part
// enters only from e_fit_only on) and the straggling factor is 1.
class LsTable {
public:
    LsTable(int z, double mass)
    {
        for (int i = 0; i <= points; ++i) {
            const double e = std::pow(10.0, i / per_decade);
            const lindhard_sorensen::Corrections c = lindhard_sorensen::compute(z, mass, 1.0 + e / amu);
            dl_.push_back(c.delta_l);
            x_.push_back(c.x);
        }
    }
    double delta_l(double e) const { return e <= 1.0 ? dl_.front() : lookup(dl_, e); }
    double x(double e) const { return e < 1.0 ? 1.0 : lookup(x_, e); }

private:
    static constexpr double per_decade = 10.0;
    static constexpr int points = 5 * 10;  // 1 to 1e5 MeV/u
    static double lookup(const std::vector<double>& v, double e)
    {
        const double u = std::log10(e) * per_decade;
        if (u >= points) return v.back();
        const int i = static_cast<int>(u);
        const double f = u - i;
        return v[i] + f * (v[i + 1] - v[i]);
    }
    std::vector<double> dl_, x_;
};

struct Ion {
    int z;
    double mass;  // u
    const LsTable* ls;
};

double beta_of(double e)
{
    const double gamma = 1.0 + e / amu;
    return std::sqrt(1.0 - 1.0 / (gamma * gamma));
}

// Pierce-Blann mean (and effective) charge.
double pierce_blann_charge(int z, double beta)
{
    const double vr = beta / alpha / std::pow(static_cast<double>(z), 2.0 / 3.0);
    return z * (1.0 - std::exp(-0.95 * vr));
}

// Density effect of one element from its tabulated Sternheimer parameters.
double density_effect(int z2, double beta, double gamma)
{
    const stopping_tables::Sternheimer& p = stopping_tables::sternheimer[std::min(z2, 97) - 1];
    const double x = std::log10(beta * gamma);
    if (x < p.x0) return p.delta0 > 0.0 ? p.delta0 * std::pow(10.0, 2.0 * (x - p.x0)) : 0.0;
    const double lin = 4.6052 * x - p.c_bar;
    if (x >= p.x1) return lin;
    return lin + p.a * std::pow(p.x1 - x, p.m);
}

// Shell correction C (the stopping number loses C / Z2), the fit in
// eta = beta gamma and I (eV) printed by W.R. Leo, Techniques for Nuclear and
// Particle Physics Experiments (Springer 1994), eq. 2.33; for eta >= 0.13.
double shell_correction(double eta, double ipot)
{
    const double e2 = 1.0 / (eta * eta);
    const double e4 = e2 * e2;
    const double e6 = e4 * e2;
    return (0.422377 * e2 + 0.0304043 * e4 - 0.00038106 * e6) * 1e-6 * ipot * ipot +
           (3.850190 * e2 - 0.1667989 * e4 + 0.00157955 * e6) * 1e-9 * ipot * ipot * ipot;
}

// Barkas term: factor 1 + 2 z F(V) / (V^2 sqrt(Z2)) on the stopping number,
// V = beta gamma / (alpha sqrt(Z2)), F after J.D. Jackson and R.L. McCarthy,
// Phys. Rev. B 6 (1972) 4131.
double barkas_factor(double zeff, int z2, double beta_gamma)
{
    const double v = beta_gamma / (alpha * std::sqrt(static_cast<double>(z2)));
    double f = 0.0;
    if (v >= 4.0) {
        f = 0.45 / std::sqrt(v);
    } else if (v >= 1.0) {
        static const double table[4] = {0.33, 0.30, 0.26, 0.23};  // V = 1, 2, 3, 4
        const int i = std::min(static_cast<int>(v), 3);
        const double lo = table[i - 1];
        const double hi = table[i];
        f = lo + (v - i) * (hi - lo);
    }
    return 1.0 + 2.0 * zeff * f / (v * v * std::sqrt(static_cast<double>(z2)));
}

// Bethe part of the electronic stopping of the whole ion, MeV cm2/g.
double bethe_stopping(const Ion& ion, const Material& m, double e)
{
    const double gamma = 1.0 + e / amu;
    const double beta2 = 1.0 - 1.0 / (gamma * gamma);
    const double beta = std::sqrt(beta2);
    const double zeff = pierce_blann_charge(ion.z, beta);
    const double l0 = std::log(2.0 * me * 1e6 * beta2 * gamma * gamma / m.ipot) - beta2;
    const double shell = shell_correction(beta * gamma, m.ipot);
    const double dl = ion.ls->delta_l(e);
    double s = 0.0;
    for (size_t i = 0; i < m.parts.size(); ++i) {
        const int z2 = m.parts[i].z;
        const double l = (l0 - shell / z2) * barkas_factor(zeff, z2, beta * gamma) + dl -
                         density_effect(z2, beta, gamma) / 2.0;
        s += m.mass_fraction[i] * z2 / m.parts[i].mass * l;
    }
    return kbethe * zeff * zeff / beta2 * s;
}

// Proton stopping of the 1985 fit, eV/(1e15 atoms/cm2), at e_kev keV per u.
double zbl_proton(int z2, double e_kev)
{
    const std::array<double, 8>& a = stopping_tables::zbl85_proton[std::min(z2, 92) - 1];
    constexpr double e_min = 25.0;
    if (e_kev < e_min) return zbl_proton(z2, e_min) * std::pow(e_kev / e_min, z2 > 6 ? 0.45 : 0.25);
    const double low = a[0] * std::pow(e_kev, a[1]) + a[2] * std::pow(e_kev, a[3]);
    const double high = a[4] / std::pow(e_kev, a[5]) * std::log(a[6] / e_kev + a[7] * e_kev);
    return low * high / (low + high);
}

// Helium stopping: the proton fit times 4 gamma_He^2.
double zbl_helium(int z2, double e_kev)
{
    const double l = std::log(std::max(e_kev, 1.0));
    const double poly =
        0.2865 + l * (0.1266 + l * (-0.001429 + l * (0.02402 + l * (-0.01135 + l * 0.001475))));
    const double t = 7.6 - std::max(0.0, std::log(e_kev));
    const double f = 1.0 + (0.007 + 0.00005 * z2) * std::exp(-t * t);
    const double gamma2 = (1.0 - std::exp(-std::min(30.0, poly))) * f * f;
    return 4.0 * gamma2 * zbl_proton(z2, e_kev);
}

// Heavy-ion stopping: the proton fit times (zeta Z1)^2, zeta the fractional
// effective charge of Brandt and Kitagawa with the target's Fermi velocity.
double zbl_heavy(int z1, int z2, double e_kev)
{
    const double vf = stopping_tables::zbl85_scaling[std::min(z2, 92) - 1].v_fermi;
    const double lf = stopping_tables::zbl85_scaling[std::min(z1, 92) - 1].lambda_factor;
    const double zz = z1;
    const double z13 = std::cbrt(zz);
    const double z23 = z13 * z13;
    const double vr_min = std::max(1.0, 0.13 * z23);
    auto relative_velocity = [vf](double v) {
        if (v >= vf) return v * (1.0 + 0.2 * vf * vf / (v * v));
        const double r = v / vf;
        return 0.75 * vf * (1.0 + 2.0 / 3.0 * r * r - r * r * r * r / 15.0);
    };
    const double v = std::sqrt(e_kev / 25.0);
    if (relative_velocity(v) < vr_min) {
        // below the smallest reduced velocity: a power of E
        const double vmin = (vr_min + std::sqrt(std::max(0.0, vr_min * vr_min - 0.8 * vf * vf))) / 2.0;
        const double e_min = 25.0 * vmin * vmin;
        if (e_min > e_kev) {
            const bool soft = z2 == 6 || ((z2 == 14 || z2 == 32) && z1 <= 19);
            return zbl_heavy(z1, z2, e_min) * std::pow(e_kev / e_min, soft ? 0.35 : 0.5);
        }
    }
    const double yr = std::max(relative_velocity(v) / z23, vr_min / z23);
    const double qarg = -0.803 * std::pow(yr, 0.3) + 1.3167 * std::pow(yr, 0.6) + 0.38157 * yr +
                        0.008983 * yr * yr;
    const double q = std::clamp(1.0 - std::exp(-std::min(50.0, qarg)), 0.0, 1.0);
    const double b = std::clamp(0.12 + 0.025 * zz, 0.32, 0.43) / z13;
    const double lambda0 = (0.8 - q * std::min(1.2, 0.6 + zz / 30.0)) / z13;
    const double q_rise = std::max(0.0, 0.9 - 0.025 * zz);
    const double q_fall = std::max(0.0, 1.0 - 0.025 * std::min(16.0, zz));
    double lambda1 = 0.0;
    if (q < 0.2) lambda1 = 0.0;
    else if (q < q_rise) lambda1 = b * (q - 0.2) / std::fabs(q_rise - 0.2000001);
    else if (q < q_fall) lambda1 = b;
    else lambda1 = b * (1.0 - q) / (0.025 * std::min(16.0, zz));
    const double lambda = std::max(lambda1, lf * lambda0);
    const double g = 4.0 * lambda * vf / 1.919;
    double zeta = q + (1.0 - q) / (2.0 * vf * vf) * std::log(1.0 + g * g);
    const double t = 7.6 - std::max(0.0, std::log(e_kev));
    zeta *= 1.0 + (0.18 + 0.0015 * z2) * std::exp(-t * t) / (zz * zz);
    return zbl_proton(z2, e_kev) * zeta * zeta * zz * zz;
}

// Low-energy electronic stopping of the whole ion, MeV cm2/g (Bragg sum).
double fit_stopping(const Ion& ion, const Material& m, double e)
{
    const double e_kev = e * 1000.0;
    double s = 0.0;
    for (size_t i = 0; i < m.parts.size(); ++i) {
        const int z2 = m.parts[i].z;
        double si = 0.0;
        if (ion.z == 1) si = zbl_proton(z2, e_kev);
        else if (ion.z == 2) si = zbl_helium(z2, e_kev);
        else si = zbl_heavy(ion.z, z2, e_kev);
        s += m.mass_fraction[i] * si * per_1e15_atoms / m.parts[i].mass;
    }
    return s;
}

// Nuclear stopping, the universal form of Ziegler, Biersack and Littmark
// (1985), MeV cm2/g.
double nuclear_stopping(const Ion& ion, const Material& m, double e)
{
    const double m1 = ion.mass;
    const double z1 = ion.z;
    double s = 0.0;
    for (size_t i = 0; i < m.parts.size(); ++i) {
        const double z2 = m.parts[i].z;
        const double m2 = m.parts[i].mass;
        const double zs = std::pow(z1, 0.23) + std::pow(z2, 0.23);
        const double eps = 32.53 * m2 * e * 1000.0 * m1 / (z1 * z2 * (m1 + m2) * zs);
        const double sn = eps <= 30.0
                              ? std::log(1.0 + 1.1383 * eps) /
                                    (2.0 * (eps + 0.01321 * std::pow(eps, 0.21226) +
                                            0.19593 * std::sqrt(eps)))
                              : std::log(eps) / (2.0 * eps);
        const double per_atom = 8.462 * z1 * z2 * m1 * sn / ((m1 + m2) * zs);
        s += m.mass_fraction[i] * per_atom * per_1e15_atoms / m2;
    }
    return s;
}

// Stopping of the whole ion, MeV cm2/g, at e MeV/u.
double stopping(const Ion& ion, const Material& m, double e)
{
    double electronic = 0.0;
    if (e <= e_fit_only) {
        electronic = fit_stopping(ion, m, e);
    } else if (e >= e_bethe_only) {
        electronic = bethe_stopping(ion, m, e);
    } else {
        const double w = (e - e_fit_only) / (e_bethe_only - e_fit_only);
        electronic = (1.0 - w) * fit_stopping(ion, m, e) + w * bethe_stopping(ion, m, e);
    }
    return electronic + nuclear_stopping(ion, m, e);
}

// Energy-loss straggling rate, MeV^2 per g/cm2: Bohr's variance with the
// effective charge, times gamma^2 and the Lindhard-Sorensen factor.
double straggling_rate(const Ion& ion, const Material& m, double e)
{
    const double gamma = 1.0 + e / amu;
    const double zeff = pierce_blann_charge(ion.z, beta_of(e));
    return bohr_var * zeff * zeff * m.z_over_a * gamma * gamma * ion.ls->x(e);
}

// Angular-variance rate (Highland's constant, no logarithmic thickness term),
// rad^2 per g/cm2, with the bare charge of the ion; softened below about
// 0.1 MeV/u where the small-angle formula no longer holds.
double angular_rate(const Ion& ion, const Material& m, double e)
{
    auto pbeta = [&](double en) {
        const double p = ion.mass * std::sqrt(en * (en + 2.0 * amu));
        return p * p / ((en + amu) * ion.mass);
    };
    const double pb = pbeta(e);
    const double pc = pbeta(0.1);
    const double z = ion.z;
    return 14.1 * 14.1 * z * z / ((pb * pb + pc * pc) * m.x0);
}

// ---------------------------------------------------------------- tables

struct Tables {
    std::vector<double> e, range, rstragg, astragg, qint;  // at the spline points
};

// Spline points: 0, then logarithmic, 8 per decade from 1e-6 to 1e-2 MeV/u and
// 16 per decade from 1e-2 to 1e5 MeV/u.
std::vector<double> spline_points()
{
    std::vector<double> x{0.0};
    for (int i = 0; i < 32; ++i) x.push_back(std::pow(10.0, -6.0 + i / 8.0));
    for (int i = 0; i <= 112; ++i) x.push_back(std::pow(10.0, -2.0 + i / 16.0));
    return x;
}

Tables integrate(const Ion& ion, const Material& m, const std::vector<double>& points)
{
    // cumulative integrals on a fine logarithmic grid (Simpson per panel),
    // from e_low; below e_low the stopping is taken proportional to velocity
    constexpr double e_low = 1e-7;
    constexpr int per_decade = 64;
    Tables t;
    auto integrands = [&](double e, double* f) {
        const double s = stopping(ion, m, e);
        f[0] = ion.mass / s;                                        // dR/dE
        f[1] = straggling_rate(ion, m, e) * ion.mass / (s * s * s); // d sigma_R^2 / dE
        f[2] = angular_rate(ion, m, e) * ion.mass / s;              // dA/dE
        f[3] = pierce_blann_charge(ion.z, beta_of(e));              // q(E)
    };
    double f0[4];
    integrands(e_low, f0);
    // below e_low: S and q grow as sqrt(E), the straggling and angular rates
    // as E, so the four integrands go as E^-1/2, E^-1/2, E^1/2 and E^1/2
    double acc[4] = {2.0 * e_low * f0[0], 2.0 * e_low * f0[1], 2.0 / 3.0 * e_low * f0[2],
                     2.0 / 3.0 * e_low * f0[3]};
    double e_prev = e_low;
    double fp[4] = {f0[0], f0[1], f0[2], f0[3]};
    const double step = std::pow(10.0, 1.0 / per_decade);
    size_t next = 0;
    auto record = [&](double e, const double* a) {
        t.e.push_back(e);
        t.range.push_back(a[0] * 1000.0);          // mg/cm2
        t.rstragg.push_back(a[1] * 1e6);           // (mg/cm2)^2
        t.astragg.push_back(a[2]);                 // rad^2
        t.qint.push_back(a[3]);
    };
    while (next < points.size() && points[next] <= e_low) {
        const double e = points[next];
        const double fr = e / e_low;
        const double a[4] = {acc[0] * std::sqrt(fr), acc[1] * std::sqrt(fr),
                             acc[2] * fr * std::sqrt(fr), acc[3] * fr * std::sqrt(fr)};
        record(e, a);
        ++next;
    }
    while (next < points.size()) {
        double e_next = e_prev * step;
        if (e_next >= points[next]) e_next = points[next];
        const double e_mid = std::sqrt(e_prev * e_next);
        double fm[4], fn[4];
        integrands(e_mid, fm);
        integrands(e_next, fn);
        // Simpson in ln E: integral of f E d(ln E)
        const double h = std::log(e_next / e_prev);
        for (int q = 0; q < 4; ++q)
            acc[q] += h / 6.0 * (fp[q] * e_prev + 4.0 * fm[q] * e_mid + fn[q] * e_next);
        e_prev = e_next;
        for (int q = 0; q < 4; ++q) fp[q] = fn[q];
        if (e_next == points[next]) {
            record(e_next, acc);
            ++next;
        }
    }
    // the angular variance counted from the top energy: the values stay small
    // where layers are thin, so single-precision differences keep their digits
    const double top = t.astragg.back();
    for (double& a : t.astragg) a -= top;
    return t;
}

int mass_number(int z)
{
    const char* name = nuclei_name[z - 1];
    const char* digits = name + std::strlen(name);
    while (digits > name && std::isdigit(static_cast<unsigned char>(digits[-1]))) --digits;
    return std::atoi(digits);
}

splines make_record(int z, const LsTable& ls, const Material& m, const std::vector<double>& points)
{
    const Ion ion{z, static_cast<double>(mass_number(z)), &ls};
    const Tables t = integrate(ion, m, points);
    splines s;
    s.z_projectile = z;
    s.m_projectile = static_cast<float>(ion.mass);
    s.n_nuc = static_cast<int>(m.parts.size());
    for (const Component& p : m.parts) {
        s.z_target.push_back(p.z);
        s.count.push_back(static_cast<float>(p.count));
        s.pot.push_back(static_cast<float>(elements[p.z - 1].ipot));
        s.m_target.push_back(static_cast<float>(p.mass));
    }
    s.rho = static_cast<float>(m.density);
    s.igas = m.gas ? 1 : 0;
    s.fntp = 0.0f;
    s.range_spline = bspline_interpolate(t.e, t.range);
    s.rstragg_spline = bspline_interpolate(t.e, t.rstragg);
    s.astragg_spline = bspline_interpolate(t.e, t.astragg);
    s.qmean_spline = bspline_interpolate(t.e, t.qint);
    return s;
}

int material_code(const char* arg)
{
    char* end = nullptr;
    const long v = std::strtol(arg, &end, 10);
    if (end != arg && *end == '\0') {
        if ((v >= 1 && v <= 99) || (v >= 201 && v <= 221)) return static_cast<int>(v);
        return 0;
    }
    for (int z = 1; z <= 99; ++z)
        if (std::strcmp(arg, target_name[z - 1]) == 0) return z;
    for (int c = 201; c <= 221; ++c)
        if (std::strcmp(arg, ctarget_name[c - 201]) == 0) return c;
    return 0;
}

void usage()
{
    std::printf(
        "usage: mksplines --out DIR [--gz] [--gzout DIR] [--zmin N] [--zmax N] MATERIAL...\n"
        "  MATERIAL: element symbol or Z (1..99), compound code (201..221) or name\n");
}

std::string with_slash(std::string dir)
{
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string out_dir, gz_dir;
    bool gz = false;
    int zmin = 1, zmax = matter_max_z;
    std::vector<int> materials;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--out" && i + 1 < argc) {
            out_dir = with_slash(argv[++i]);
        } else if (a == "--gzout" && i + 1 < argc) {
            gz_dir = with_slash(argv[++i]);
        } else if (a == "--gz") {
            gz = true;
        } else if (a == "--zmin" && i + 1 < argc) {
            zmin = std::atoi(argv[++i]);
        } else if (a == "--zmax" && i + 1 < argc) {
            zmax = std::atoi(argv[++i]);
        } else if (a == "--help" || a == "-h") {
            usage();
            return 0;
        } else {
            const int code = material_code(argv[i]);
            if (code == 0) {
                std::printf("mksplines: unknown material %s\n", argv[i]);
                usage();
                return 2;
            }
            materials.push_back(code);
        }
    }
    if ((out_dir.empty() && gz_dir.empty()) || materials.empty() || zmin < 1 ||
        zmax > matter_max_z || zmin > zmax) {
        usage();
        return 2;
    }

    for (const std::string& dir : {out_dir, gz_dir}) {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::create_directories(dir, ec);
    }
    const std::vector<double> points = spline_points();
    std::vector<LsTable> ls;
    for (int z = zmin; z <= zmax; ++z) ls.emplace_back(z, mass_number(z));
    size_t done = 0;
    for (int code : materials) {
        Material m;
        make_material(code, &m);
        for (int z = zmin; z <= zmax; ++z) {
            const splines rec = make_record(z, ls[z - zmin], m, points);
            if (!out_dir.empty()) {
                const std::string path = dreva_file_name(out_dir, z, code, gz);
                if (!write_dreva_spline(path, rec, gz)) {
                    std::printf("mksplines: cannot write %s\n", path.c_str());
                    return 1;
                }
            }
            if (!gz_dir.empty()) {
                const std::string path = dreva_file_name(gz_dir, z, code, true);
                if (!write_dreva_spline(path, rec, true)) {
                    std::printf("mksplines: cannot write %s\n", path.c_str());
                    return 1;
                }
            }
        }
        ++done;
        std::printf("mksplines: [%zu/%zu] %s, Z = %d to %d, I = %.1f eV\n", done, materials.size(),
                    dreva_material_name(code), zmin, zmax, m.ipot);
        std::fflush(stdout);
    }
    return 0;
}
