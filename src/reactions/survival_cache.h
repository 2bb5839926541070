// Cache of the loss cross-section terms that depend only on the ion and the
// target nucleus (not on the energy), for the survival probability of a
// layer. A fixed table of a few entries, keyed on every input the terms
// depend on, so that a hit returns exactly what a fresh computation gives;
// nothing is allocated per ray.
#pragma once

#include <array>

#include "reactions/reaction_xs.h"

// An ion (mass ap u, charge zp) on one target nucleus: the Kox cross section
// takes the target mass at_kox (u, the exact mass of a compound's component),
// the dissociation the mass number at_emd and the charge zt.
struct LossKey {
    double ap = 0.0;
    int zp = 0;
    double at_kox = 0.0;
    int at_emd = 0;
    int zt = 0;
};

// Energy-independent terms of the two loss cross sections of a LossKey.
struct LossConstants {
    double kox_base = 0.0;         // kox_base(ap, at_kox)
    bool dissociation = false;     // false for a compound code (zt above 200)
    emd::CrossConstants cross;     // the ion excited in the field of (at_emd, zt)
};

constexpr int survival_cache_entries = 16;

// Run-wide cache of the survival probability.
struct SurvivalCache {
    std::array<LossKey, survival_cache_entries> key{};
    std::array<LossConstants, survival_cache_entries> value{};
    int used = 0;   // entries filled
    int next = 0;   // entry replaced next once all are filled
    int last = 0;   // entry of the last hit, tried first
};
extern SurvivalCache survival_cache;

// The terms of the ion on the nucleus, from the cache or computed (and kept).
const LossConstants& loss_constants(const LossKey& k);

// Empties the cache.
void survival_cache_clear();
