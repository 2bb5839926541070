#include "reactions/yield_cache.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "reactions/epax.h"
#include "reactions/reaction_xs.h"
#include "core/abort.h"
#include "core/numbers.h"
#include "core/random.h"

YieldCacheState yield_cache;

// Lightest and heaviest particle-stable mass number by charge 0 .. 92.
const std::array<StableRange, particle_stable_zmax + 1> particle_stable_nuclei = {{
    {1, 1},     {1, 3},     {3, 8},     {6, 11},    {7, 14},    {8, 19},    {9, 22},
    {12, 23},   {13, 24},   {17, 31},   {17, 32},   {20, 35},   {20, 36},   {22, 39},
    {22, 42},   {26, 46},   {27, 48},   {31, 51},   {31, 51},   {35, 54},   {35, 53},
    {40, 55},   {39, 58},   {43, 61},   {43, 64},   {46, 66},   {46, 69},   {50, 75},
    {50, 78},   {55, 80},   {57, 81},   {60, 84},   {61, 86},   {64, 89},   {65, 91},
    {69, 94},   {69, 96},   {74, 102},  {73, 102},  {78, 105},  {80, 107},  {82, 110},
    {84, 113},  {86, 115},  {87, 118},  {89, 121},  {91, 123},  {94, 127},  {97, 130},
    {98, 133},  {100, 137}, {103, 139}, {106, 142}, {108, 144}, {110, 147}, {112, 152},
    {114, 153}, {120, 154}, {123, 156}, {124, 157}, {127, 157}, {130, 158}, {131, 160},
    {134, 162}, {137, 164}, {140, 165}, {141, 169}, {144, 172}, {145, 174}, {146, 177},
    {151, 180}, {150, 184}, {154, 185}, {156, 186}, {158, 190}, {160, 192}, {162, 196},
    {166, 198}, {168, 202}, {171, 205}, {175, 208}, {179, 210}, {181, 214}, {185, 216},
    {190, 218}, {194, 223}, {197, 228}, {200, 232}, {204, 234}, {207, 234}, {210, 237},
    {213, 238}, {218, 242},
}};

namespace {

// Attenuation per mg/cm2 (cm2/mg) from a cross section in mb, and the
// production constant of the yields (they differ in the last digits).
constexpr double attenuation_per_mb = 6.022045e-7;
constexpr double production_per_mb = 6.02e-7;

// True when the ion and the layer can have a place in the cache: a charge of
// the particle-stable table with a mass number in its range, a target mass
// number, and a layer of positive thickness.
bool has_place(int zp, int ap, int at, double thickness)
{
    if (zp < 1 || zp > particle_stable_zmax) return false;
    const StableRange& r = particle_stable_nuclei[zp];
    if (ap < r.lightest || ap > r.heaviest) return false;
    return at >= 1 && thickness > 0.0 && std::isfinite(thickness);
}

// The first entry in use that holds the ion (zp, ap) in the layer (zt, at,
// thickness); nullptr when none does.
const CD_fragment* find_entry(int zp, int ap, int zt, int at, double thickness)
{
    for (int k = 0; k < yield_cache.cross_section_pos; ++k) {
        const CD_fragment& e = yield_cache.cross_section[k];
        if (zp <= e.zb && ap <= e.ab && zt == e.zt && at == e.at && thickness == e.thickness)
            return &e;
    }
    return nullptr;
}

// The ion's yields in an entry that matches it; nullptr when its mass lies
// outside the masses the entry covers for its charge.
const CS_fragment1* ion_yields(const CD_fragment& e, int zp, int ap)
{
    if (zp < 1 || zp >= static_cast<int>(e.z.size())) return nullptr;
    const CS_fragment0& c = e.z[zp];
    const int k = ap - c.ia0;
    if (k < 0 || k >= c.n) return nullptr;
    return &c.a[k];
}

[[noreturn]] void cache_full()
{
    printf("***ERR* number of reaction targets  > CS_FRAGMENT_MAX(%d)\n", CS_FRAGMENT_MAX);
    korvel_abort(-53);
}

// Entry for the ion, built when missing (a full cache stops the process).
// `built` tells whether it was built here.
const CD_fragment& entry_for(int zp, int ap, int zt, int at, double thickness, double energy,
                             bool* built)
{
    *built = false;
    if (const CD_fragment* e = find_entry(zp, ap, zt, at, thickness)) return *e;
    if (fragmentation_init(zp, ap, zt, at, thickness, energy) != 0) cache_full();
    *built = true;
    const CD_fragment* e = find_entry(zp, ap, zt, at, thickness);
    return *e;  // the entry just built holds the ion
}

}  // namespace

void yield_cache_reset()
{
    for (CD_fragment& e : yield_cache.cross_section) e = CD_fragment{};
    yield_cache.cross_section_pos = 0;
}

int fragmentation_init(int zp, double ap, int zt, double at, double thickness, double energy)
{
    if (yield_cache.cross_section_pos >= CS_FRAGMENT_MAX) return -1;
    const int ab = trunc_int(ap + 0.5);
    const int i_at = trunc_int(at + 0.5);
    if (zp < 1 || zp > particle_stable_zmax || ab < 1 || i_at < 1) return -2;

    CD_fragment& e = yield_cache.cross_section[yield_cache.cross_section_pos];
    ++yield_cache.cross_section_pos;
    e = CD_fragment{};
    e.zb = zp;
    e.ab = ab;
    e.zt = zt;
    e.at = i_at;
    e.thickness = thickness;
    e.z.resize(zp + 1);

    const double d_at = i_at;
    const double t = thickness;
    // every projectile of the entry is attenuated as the ion it was built for
    const double mu_p = attenuation_per_mb * sikox1(ab, d_at, energy) / d_at;
    const double survive_p = std::exp(-mu_p * t);

    for (int z = 1; z <= zp; ++z) {
        CS_fragment0& pz = e.z[z];
        pz.ia0 = particle_stable_nuclei[z].lightest;
        const int last = std::min(particle_stable_nuclei[z].heaviest, ab);
        pz.n = std::max(0, last - pz.ia0 + 1);
        pz.a.resize(pz.n);
        for (int k = 0; k < pz.n; ++k) {
            const int a = pz.ia0 + k;
            CS_fragment1& proj = pz.a[k];
            proj.sum = 0.0;
            proj.fragment.resize(z + 1);
            for (int zf = 1; zf <= z; ++zf) {
                CS_fragment2& fr = proj.fragment[zf];
                fr.ia0 = particle_stable_nuclei[zf].lightest;
                const int f_last = std::min(particle_stable_nuclei[zf].heaviest, a);
                fr.n = std::max(0, f_last - fr.ia0 + 1);
                fr.a.assign(fr.n, 0.0);
                fr.sum = 0.0;
                // the last mass of the range (at most the projectile) stays 0
                for (int af = fr.ia0; af < f_last; ++af) {
                    const double mu_f = attenuation_per_mb * sikox1(af, d_at, energy) / d_at;
                    const double y = (survive_p - std::exp(-mu_f * t)) / (mu_f - mu_p) *
                                     epaxf(d_at, zt, a, z, af, zf) * production_per_mb / d_at;
                    fr.a[af - fr.ia0] = y;
                    fr.sum += y;
                    proj.sum += y;
                }
            }
        }
    }
    return 0;
}

double fragmentation_total_yields(int zp, int ap, int zt, int at, double thickness, double energy)
{
    if (!has_place(zp, ap, at, thickness)) return 0.0;
    bool built = false;
    const CD_fragment& e = entry_for(zp, ap, zt, at, thickness, energy, &built);
    const CS_fragment1* y = ion_yields(e, zp, ap);
    return y != nullptr ? y->sum : 0.0;
}

void fragmentation(int zp, int ap, int zt, int at, double thickness, int* zf, int* af,
                   double energy)
{
    *zf = zp;
    *af = ap;
    if (!has_place(zp, ap, at, thickness)) return;
    bool built = false;
    const CD_fragment& e = entry_for(zp, ap, zt, at, thickness, energy, &built);
    const CS_fragment1* y = ion_yields(e, zp, ap);
    if (y == nullptr) return;
    if (built) {
        printf("loop\n");
        printf("total fragmentation cross secrion: %lf [mb]\n", y->sum);
        printf("total fragmentation yield: %le\n",
               y->sum * thickness * 6.02e23 / at / 1000 * 1e-24 / 1000);
    }

    double r = prn() * y->sum;
    for (int z = 1; z <= zp; ++z) {
        const CS_fragment2& fr = y->fragment[z];
        if (fr.sum > r) {
            for (int k = 0; k < fr.n; ++k) {
                if (fr.a[k] > r) {
                    *zf = z;
                    *af = fr.ia0 + k;
                    return;
                }
                r -= fr.a[k];
            }
        } else {
            r -= fr.sum;
        }
    }
    // rounding carried the draw past every fragment: the last one with a yield
    for (int z = zp; z >= 1; --z) {
        const CS_fragment2& fr = y->fragment[z];
        for (int k = fr.n - 1; k >= 0; --k) {
            if (fr.a[k] > 0.0) {
                *zf = z;
                *af = fr.ia0 + k;
                return;
            }
        }
    }
}
