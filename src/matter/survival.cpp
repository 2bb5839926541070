#include "matter/survival.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "matter/stopping_data.h"
#include "reactions/reaction_xs.h"
#include "core/abort.h"
#include "core/numbers.h"
#include "core/state.h"
#include "reactions/survival_cache.h"

namespace {

// mb * mg/cm2 / u -> reactions: Avogadro * 1e-27 cm2/mb * 1e-3 g/mg
constexpr double reactions_per_mb = 6.022045e-7;

// Nuclear reaction plus dissociation cross section (mb) of the ion on one
// target nucleus at em MeV/u: sikox1 + the sum of sied, from the cached
// energy-independent terms (the same bits as the two routines give).
double loss_cross_section(const LossKey& key, double em)
{
    const LossConstants& k = loss_constants(key);
    const double sigma_r = kox_from_base(k.kox_base, em);
    double sigma_d = 0.0;
    if (k.dissociation) {
        double e1 = 0.0, e2 = 0.0;
        emd::cross_pair(k.cross, 1.0 + em / 938.0, &e1, &e2);
        sigma_d = e1 + e2;
    }
    return sigma_d + sigma_r;
}

}  // namespace

double ueberl(double d_ap, int i_zp, int i_at, int i_zt, double d_thick, double d_en_in,
              double d_en_out)
{
    if (opt.b_check) printf("   ueberleb: ueberleb wird abgearbeitet \n");
    const double em = (d_en_in + d_en_out) / 2.0;

    // the debug trace names every routine called; without it the cached terms
    const bool cached = !opt.b_check;

    if (i_zt <= 200) {
        if (cached) {
            if (i_at == 0) {
                printf("  ueberleb:zerodivide condition raised\n");
                return 0.0;
            }
            const LossKey key{d_ap, i_zp, static_cast<double>(i_at), i_at, i_zt};
            return std::exp(-loss_cross_section(key, em) * d_thick * reactions_per_mb / i_at);
        }
        const double sigma_r = sikox1(d_ap, static_cast<double>(i_at), em);
        double e1 = 0.0, e2 = 0.0, sigma_d = 0.0;
        sied(i_at, i_zt, d_ap, i_zp, em, &e1, &e2, &sigma_d);
        if (i_at == 0) {
            printf("  ueberleb:zerodivide condition raised\n");
            return 0.0;
        }
        return std::exp(-(sigma_d + sigma_r) * d_thick * reactions_per_mb / i_at);
    }

    MatterState& ms = matter_state;
    int slot = 0;
    for (int k = 1; k <= matter_max_slots; ++k) {
        if (ms.i_zsave[k] == i_zt) {
            slot = k;
            break;
        }
    }
    if (slot == 0) {
        printf("**UEBERL ERR* system error\n");
        printf("The matter(Z=%d,A=%d) doesn't exist stored list\n", i_zt, i_at);
        korvel_abort(-87);
    }
    // an ion charge without a record row has no components: no loss
    if (i_zp < 1 || i_zp > matter_max_z) return 1.0;
    const splines& rec = ms.record(i_zp, slot);
    const int n = std::min({rec.n_nuc, static_cast<int>(rec.count.size()),
                            static_cast<int>(rec.m_target.size()),
                            static_cast<int>(rec.z_target.size())});
    double m = 0.0;
    for (int k = 0; k < n; ++k) m += static_cast<double>(rec.count[k] * rec.m_target[k]);

    double ratio = 1.0;
    for (int k = 0; k < n; ++k) {
        const double mt = rec.m_target[k];
        const int ai = trunc_int(mt + 0.5);
        if (ai == 0 || !(m > 0.0)) {
            // a component without mass: as an element layer of mass number 0
            printf("  ueberleb:zerodivide condition raised\n");
            return 0.0;
        }
        double loss;
        if (cached) {
            loss = loss_cross_section(LossKey{d_ap, i_zp, mt, ai, rec.z_target[k]}, em);
        } else {
            double e1 = 0.0, e2 = 0.0, sigma_d = 0.0;
            sied(ai, rec.z_target[k], d_ap, i_zp, em, &e1, &e2, &sigma_d);
            const double sigma_r = sikox1(d_ap, mt, em);
            loss = sigma_d + sigma_r;
        }
        ratio *= std::exp(-loss * d_thick * mt * static_cast<double>(rec.count[k]) / m *
                          reactions_per_mb / ai);
    }
    return ratio;
}
