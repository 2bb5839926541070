/*
 * Fills the fragment table for a run. Entry 0 is the beam and entry 1 the target's fragment, with
 * a computed mass when the given one is a whole number. The deck's listed fragments are then
 * checked and given masses the same way. Rings of nuclides around entry 1 are appended, up to
 * i_turnm rings. With i_spalt 1, a filter then drops what fission cannot produce. i_fmax ends as
 * the last used index, and i_error is set on any refusal.
 */
#include "run/fragments.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "reactions/mass.h"
#include "core/numbers.h"
#include "core/sizes.h"
#include "core/state.h"

namespace {

// True when the mass in u stands for a mass number (within 1e-6 of it).
bool is_mass_number(double m)
{
    // For example, 12.0000004 counts as a mass number and 12.01 does not.
    return std::fabs(m - trunc_int(m + 0.4999999)) < 1e-6;
}

}  // namespace

void siturn(double d_af0, int i_zf0, int i_turnm, double d_ab, int i_zb, std::vector<double>& d_a_all,
            std::vector<int>& i_z_all, std::vector<double>& d_e1_all, std::vector<double>& d_e2_all,
            int& i_fmax, int& i_primturn, int i_fraglist, int i_spalt, int& i_error)
{
    (void)i_primturn;
    i_error = 0;
    if (opt.b_check) std::printf("   siturn: siturn is being processed\n");
    // The arrays only ever grow, to korvel_max_fragments + 1 entries, and keep what they already
    // hold.
    const size_t size = static_cast<size_t>(korvel_max_fragments) + 1;
    if (d_a_all.size() < size) d_a_all.resize(size, 0.0);
    if (i_z_all.size() < size) i_z_all.resize(size, 0);
    if (d_e1_all.size() < size) d_e1_all.resize(size, 0.0);
    if (d_e2_all.size() < size) d_e2_all.resize(size, 0.0);

    d_a_all[0] = d_ab;
    i_z_all[0] = i_zb;

    // Without a target fragment, only the beam entry exists, so a fragment list or ring count is
    // refused.
    if (i_zf0 == 0) {
        if (i_fraglist != 0 || i_turnm != 0) {
            std::printf("  siturn: fragment card requires target card\n");
            i_error = 1;
            return;
        }
        i_fmax = 0;
        return;
    }

    // The beam's mass is rounded to a mass number, giving its neutron count n_b for the checks
    // below.
    const int a_b = trunc_int(d_ab + 0.49999999);
    const int n_b = a_b - i_zb;
    const int z0 = i_zf0;
    const int n0 = trunc_int(d_af0 + 0.4999999 - z0);

    i_z_all[1] = z0;
    d_a_all[1] = is_mass_number(d_af0) ? simass(z0, n0 + z0, 1) : d_af0;

    const int listed = std::min(i_fraglist, korvel_max_fragments);
    for (int i = 1; i <= listed; ++i) {
        const int z = i_z_all[i];
        if (z < 1) {
            // a listed fragment of charge 0, or one the end of the deck left unread
            std::printf("  siturn: fragment entry %d has no nuclear charge (Z=%d, A=%lf)\n", i, z, d_a_all[i]);
            i_error = 1;
            return;
        }
        const int n = trunc_int(d_a_all[i] + 0.4999999 - z);
        // A listed fragment may exceed the beam in neither Z nor N, nor be the beam: for a beam of
        // Z=10, N=10, Z=9, N=10 passes and Z=10, N=10 fails.
        if (i_spalt >= 0 && (z > i_zb || n > n_b || (z == i_zb && n == n_b))) {
            std::printf("  siturn: invalid (A,Z)-combination for fragment:%4d %4d\n", z + n, z);
            i_error = 1;
            return;
        }
        if (is_mass_number(d_a_all[i])) d_a_all[i] = simass(z, z + n, 1);
    }

    i_fmax = i_fraglist;
    // A list that fills the table leaves no room for rings.
    if (i_fraglist >= korvel_max_fragments) {
        std::printf("   siturn: fragment table is full !!\n");
        i_error = 1;
        return;
    }

    // Rings of nuclides at distance t (the larger of |dZ| and |dN|) around
    // the target's fragment, lighter than the beam: 1 <= Z <= Z_b and
    // 0 <= N, Z + N < A_b. The walks below visit only the part of each row and
    // column that can hold such a nuclide, in the ring's order.
    bool full = false;
    // Nuclides outside the bounds are skipped silently; reaching the table size flags the error
    // and stops every walk without writing that entry.
    auto add = [&](long z, long n, bool in_row) {
        if (z < 1 || n < 0 || z > i_zb || z + n >= a_b) return;
        ++i_fmax;
        if (i_fmax >= korvel_max_fragments) {
            std::printf("   siturn : dimension of array d_a_all and ");
            if (in_row)
                std::printf("i_z_all exceeded  i_fmax= %5d\n", i_fmax);
            else
                std::printf("i_z_all exceeded  i_fmax = %5d\n", i_fmax);
            i_error = 1;
            full = true;
            return;
        }
        d_a_all[i_fmax] = simass(static_cast<int>(z), static_cast<int>(z + n), 1);
        i_z_all[i_fmax] = static_cast<int>(z);
    };
    const long zc = z0, nc = n0;
    const long z_lo = 1, z_hi = i_zb, n_lo = 0, n_hi = static_cast<long>(a_b) - 1;
    auto gap = [](long v, long lo, long hi) { return v < lo ? lo - v : (v > hi ? v - hi : 0L); };
    // The first ring that touches the allowed box; 1 when the centre lies inside it.
    const long t_first = std::max({1L, gap(zc, z_lo, z_hi), gap(nc, n_lo, n_hi)});
    const long t_last = std::max({std::labs(zc - z_lo), std::labs(zc - z_hi), std::labs(nc - n_lo),
                                  std::labs(nc - n_hi)});
    // Columns stop one short of each end, so ring corners come only from rows: ring 1 around (5,5)
    // adds rows Z=4 and Z=6 (N 4..6) and columns N=4 and N=6 at Z=5, eight nuclides.
    auto row = [&](long z, long k) {
        for (long n = std::max(nc - k, n_lo); n <= std::min(nc + k, n_hi) && !full; ++n) add(z, n, true);
    };
    auto column = [&](long n, long k) {
        for (long z = std::max(zc - k + 1, z_lo); z <= std::min(zc + k - 1, z_hi) && !full; ++z) add(z, n, false);
    };
    if (z_hi >= z_lo && n_hi >= n_lo) {
        for (long k = t_first; k <= i_turnm && k <= t_last && !full; ++k) {
            row(zc - k, k);
            if (zc + k <= i_zb && !full) row(zc + k, k);
            if (!full) column(nc - k, k);
            if (!full) column(nc + k, k);
        }
    }
    if (full) return;

    // Fission: keep only nuclides that fission can produce.
    if (i_spalt == 1 && i_fmax > 0) {
        int i = 1;
        while (i <= i_fmax) {
            const double m = d_a_all[i];
            const int z = i_z_all[i];
            // A fragment is kept for Z 28..55 with mass within 10.1 u of 2.5 Z: for Z=40, from
            // 89.9 to 110.1.
            if (2.5 * z - 10.1 <= m && m <= 2.5 * z + 10.1 && z >= 28 && z <= 55) {
                ++i;
                continue;
            }
            std::printf("\n   siturn: invalid (A,Z) combination for ");
            std::printf("fission mode=1: z=%3d a=%6.2f", z, m);
            std::printf("\n           isotope skipped !\n");
            // Later entries shift down one place, and i stays, so the moved-in entry is checked
            // next.
            for (int j = i; j < i_fmax; ++j) {
                d_a_all[j] = d_a_all[j + 1];
                i_z_all[j] = i_z_all[j + 1];
                d_e1_all[j] = d_e1_all[j + 1];
                d_e2_all[j] = d_e2_all[j + 1];
            }
            i_z_all[i_fmax] = 0;
            --i_fmax;
        }
    }
}
