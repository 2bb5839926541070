// Fragmentation yields of an ion crossing a layer: for an ion (charge zp,
// mass number ap) entering a layer (target charge zt, mass number at,
// thickness t mg/cm2), the probability of leaving the layer as a given
// lighter fragment, from EPAX 2 production cross sections and Kox
// attenuation of the ion and of the fragment. The yields are kept in a small
// run-wide cache of entries, each built on demand for one ion and covering
// every particle-stable projectile at or below it, so that its fragments
// find their own yields in the same entry.
#pragma once

#include <array>
#include <vector>

// Number of cache entries.
constexpr int CS_FRAGMENT_MAX = 10;

// Lightest and heaviest particle-stable mass number of a charge.
struct StableRange {
    int lightest;
    int heaviest;
};
// Charges 0 .. 92.
constexpr int particle_stable_zmax = 92;
extern const std::array<StableRange, particle_stable_zmax + 1> particle_stable_nuclei;

// Yields of the fragments of one charge zf from one projectile (zp, ap):
// masses ia0 .. ia0 + n - 1 (the last, the lesser of the heaviest
// particle-stable mass and ap, always 0), and their sum.
struct CS_fragment2 {
    int ia0 = 0;
    int n = 0;
    double sum = 0.0;
    std::vector<double> a;  // index A - ia0
};

// One projectile (zp, ap): the total yield and the fragments by charge.
struct CS_fragment1 {
    double sum = 0.0;
    std::vector<CS_fragment2> fragment;  // index zf = 1 .. zp (0 unused)
};

// One projectile charge zp: masses ia0 .. ia0 + n - 1.
struct CS_fragment0 {
    int ia0 = 0;
    int n = 0;
    std::vector<CS_fragment1> a;  // index A - ia0
};

// One cache entry, built for the ion (zb, ab) in the target (zt, at) of the
// given thickness (mg/cm2).
struct CD_fragment {
    int zb = 0;
    int ab = 0;
    int zt = 0;
    int at = 0;
    double thickness = 0.0;
    std::vector<CS_fragment0> z;  // index zp = 1 .. zb (0 unused)
};

// Run-wide yield cache: entries 0 .. cross_section_pos - 1 in use, filled
// from the front, never freed during a run.
struct YieldCacheState {
    std::array<CD_fragment, CS_FRAGMENT_MAX> cross_section;
    int cross_section_pos = 0;
};
extern YieldCacheState yield_cache;

// Empties the cache (start of a run, tests).
void yield_cache_reset();

// Probability that the ion (charge zp, mass number ap) entering a layer of
// target charge zt, mass number at and thickness `thickness` mg/cm2 leaves it
// as some lighter fragment, from the matching cache entry; a missing entry is
// built at the energy `energy` (MeV/u). A full cache prints a message and
// stops the process (-53). An ion of charge outside 1 .. 92 or with a mass
// number outside the particle-stable range of its charge gives 0 and builds
// nothing.
double fragmentation_total_yields(int zp, int ap, int zt, int at, double thickness, double energy);

// Draws the fragment (charge *zf, mass number *af) that the ion (zp, ap)
// turns into in the layer (zt, at, thickness mg/cm2), with one uniform draw;
// a missing entry is built at `energy` MeV/u (with three lines of report; a
// full cache stops the process, -53). An ion without a place in the cache
// (see fragmentation_total_yields) is left as it is, without a draw; an ion
// without any fragment yield draws and is left as it is.
void fragmentation(int zp, int ap, int zt, int at, double thickness, int* zf, int* af,
                   double energy);

// Builds a new cache entry for the projectile (charge zp, mass number ap,
// taken to the nearest whole number) in the target (zt, mass number at, to
// the nearest whole number) of `thickness` mg/cm2 at `energy` MeV/u.
// Returns 0, -1 without building when the cache is full, -2 without building
// for a projectile charge outside 1 .. 92 or a mass number below 1.
int fragmentation_init(int zp, double ap, int zt, double at, double thickness, double energy);
