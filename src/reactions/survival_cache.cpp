/*
 * Keeps the nuclei-only loss constants in the fixed-size global survival_cache, keyed by the
 * masses and charges. A lookup first checks the last hit, then searches every used slot. On a miss
 * it fills a free slot, or overwrites slots in turn via next once all are used. A returned
 * reference stays valid only until a later miss overwrites its slot.
 */
#include "reactions/survival_cache.h"

SurvivalCache survival_cache;

namespace {

// Exact comparison: a key holding a NaN never matches, so such a call is
// always computed afresh.
inline bool same(const LossKey& a, const LossKey& b)
{
    return a.ap == b.ap && a.zp == b.zp && a.at_kox == b.at_kox && a.at_emd == b.at_emd &&
           a.zt == b.zt;
}

LossConstants compute(const LossKey& k)
{
    LossConstants c;
    c.kox_base = kox_base(k.ap, k.at_kox);
    // A matter charge above 200 is a compound code and gets no dissociation constants, matching
    // sied.
    c.dissociation = k.zt <= 200;
    if (c.dissociation)
        c.cross = emd::cross_constants(static_cast<double>(k.at_emd), static_cast<double>(k.zt),
                                       k.ap, static_cast<double>(k.zp));
    return c;
}

}  // namespace

const LossConstants& loss_constants(const LossKey& k)
{
    SurvivalCache& sc = survival_cache;
    if (sc.used > 0 && same(sc.key[sc.last], k)) return sc.value[sc.last];
    for (int i = 0; i < sc.used; ++i) {
        if (same(sc.key[i], k)) {
            sc.last = i;
            return sc.value[i];
        }
    }
    int slot;
    if (sc.used < survival_cache_entries) {
        slot = sc.used++;
    } else {
        // Slots are replaced in insertion order, oldest first, whatever their recent use.
        slot = sc.next;
        sc.next = (sc.next + 1) % survival_cache_entries;
    }
    sc.key[slot] = k;
    sc.value[slot] = compute(k);
    sc.last = slot;
    return sc.value[slot];
}

// Replaces the whole cache with a freshly constructed one; no earlier entry is found after this.
void survival_cache_clear() { survival_cache = SurvivalCache(); }
