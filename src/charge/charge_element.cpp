/*
 * Draws a new number of bound electrons for a ray at a charge-state element, and checks
 * charge-state records at set-up. charge() picks the electron number with one prn draw against the
 * running sum of fractions: the record's own fractions, or the csd_equilib fractions for an
 * equilibrium card. It writes that number to the ray and folds it into the ray's pattern index.
 * charge_check() tests one record against one nuclear charge. charge_check_reaching() walks the
 * element list, tracks which nucleus each fragment-table entry carries at each element, and
 * applies charge_check at every charge-state element.
 */
#include "charge/charge_element.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "charge/equilibrium.h"
#include "core/elements.h"
#include "core/numbers.h"
#include "core/random.h"
#include "core/ray.h"
#include "core/sizes.h"
#include "core/state.h"

namespace {

// Return code of a refused ray: minus 20 plus the element's type code.
constexpr int charge_refusal = -(20 + E_CHARGE);

// Number of fraction slots a count c can use (slots 3 .. 80).
int fraction_slots(int c)
{
    const int last = korvel_slots - 1;
    // With the count capped at last - 2, the highest fraction read, rec[2 + n], stays at index
    // last, inside the record.
    return (c > last - 2) ? last - 2 : c;
}

}  // namespace

int charge(int i_element, const ElementData& d_data, Ray& t, int /*i_primcharge*/, int i_chargemax, int& i_chpos,
           int& i_error)
{
    const ElementRecord& rec = d_data[i_element];
    const int c = trunc_int(rec[1]);
    const int z = trunc_int(t[R_Z]);
    const double e = t[R_E];
    i_error = 0;

    if (opt.b_check) {
        std::printf("charge -----------------\n");
        for (int k = 0; k < 50; ++k) std::printf("data[%d}=%lf\t", k, rec[k]);
    }

    int electrons = 0;
    // A list of two or more states with a first electron number of 0 or more, where fraction i
    // belongs to rec[2] + i electrons. Example: rec[2] = 5, fractions 0.2, 0.5, 0.3 and a draw of
    // 0.6 reach a running sum of 0.7 at i = 1, giving 6 electrons. Any record matching neither
    // branch writes 0 electrons with no draw.
    if (c >= 2 && rec[2] >= 0.0) {
        const double r = prn();
        const int n = fraction_slots(c);
        double sum = 0.0;
        bool found = false;
        for (int i = 0; i < n; ++i) {
            sum += rec[3 + i];
            if (sum >= r) {
                electrons = trunc_int(rec[2] + i);
                found = true;
                break;
            }
        }
        // The draw lies beyond the summed fractions (they add up to less than the draw), so the
        // ray is marked lost with 0 electrons.
        if (!found) {
            electrons = 0;
            i_error = 1;
        } else if (electrons > z) {
            std::printf("<E> charge_states: element %d: %d electrons for an ion of nuclear charge %d\n", i_element,
                        electrons, z);
            return charge_refusal;
        }
    } else if (c < 0 && e > 30.0) {
        if (z < 1 || z > 120) {
            std::printf("<E> charge_states: element %d: nuclear charge %d of the ion outside 1 to 120\n", i_element,
                        z);
            return charge_refusal;
        }
        // Stripper nuclear charge: the magnitude of the integer part of slot 2.
        const int zt = trunc_int(0.001 + std::fabs(static_cast<double>(trunc_int(rec[2]))));
        double f[csd_max_electrons + 1];
        csd_equilib(z, zt, csd_max_electrons, f, e);
        const double r = prn();
        double sum = 0.0;
        bool found = false;
        // The draw runs over f[0] to f[27], whose index is the electron number.
        for (int i = 0; i < csd_max_electrons; ++i) {
            sum += f[i];
            if (sum >= r) {
                electrons = i;
                found = true;
                break;
            }
        }
        if (!found) {
            electrons = 0;
            i_error = 1;
        }
    }

    if (opt.b_check) std::printf("%d %d\n", c, electrons);
    t[R_EL] = electrons;

    // Computed in 64 bits and clamped to the int range, so a large index cannot overflow. Example:
    // i_chpos = 3, i_chargemax = 10 and 2 electrons give 2 * 10 + 2 + 1 = 23.
    const std::int64_t pos =
        (static_cast<std::int64_t>(i_chpos) - 1) * static_cast<std::int64_t>(i_chargemax) + electrons + 1;
    i_chpos = (pos > INT_MAX) ? INT_MAX : (pos < INT_MIN ? INT_MIN : static_cast<int>(pos));
    return 0;
}

bool charge_check(int i_element, const ElementRecord& rec, int fragment, int z)
{
    const int c = trunc_int(rec[1]);
    // Equilibrium cards and lists of fewer than two states draw nothing from a list here, so
    // nothing is refused.
    if (c < 2 || rec[2] < 0.0) return true;
    // Every draw lies above 0, so a state is drawn only when its fraction
    // raises the running sum: only states with a fraction above 0 count.
    int drawable = -1;
    for (int i = 0; i < fraction_slots(c); ++i)
        if (rec[3 + i] > 0.0) drawable = i;
    if (drawable < 0) return true;
    // Example: a first electron number of 5 with the last positive fraction at i = 3 gives 8
    // electrons, which is refused for z = 7.
    const int last = trunc_int(rec[2] + drawable);
    if (last > z) {
        if (fragment == 0)
            std::printf("<E> charge_states: element %d: states up to %d electrons for the beam (Z=%d)\n",
                        i_element, last, z);
        else
            std::printf("<E> charge_states: element %d: states up to %d electrons for fragment %d (Z=%d)\n",
                        i_element, last, fragment, z);
        return false;
    }
    return true;
}

bool charge_check_reaching(const std::vector<int>& i_data, const ElementData& d_data,
                           const std::vector<int>& i_z_all, int first, int last)
{
    // An empty or reversed entry range, or no nuclear charges at all, checks nothing.
    if (first < 0 || last < first || i_z_all.empty()) return true;
    last = std::min(last, static_cast<int>(i_z_all.size()) - 1);
    // nuclear charge of the ion of each tracked entry at the current element
    std::vector<int> z(static_cast<size_t>(last) + 1, i_z_all[0]);
    bool usable = true;
    const int end = std::min(static_cast<int>(i_data.size()), static_cast<int>(d_data.size())) - 1;
    // Walks the elements from position 1 up to the end element or the end of the shorter array.
    // The order matters: each charge-state element is checked with the nuclei set by the targets
    // before it.
    for (int i = 1; i <= end && i_data[i] != E_END; ++i) {
        const ElementRecord& s = d_data[i];
        switch (i_data[i]) {
        case E_TARGET:
            // Entry 0 keeps the beam's charge, which is its own nuclide.
            for (int e = std::max(first, 1); e <= last; ++e) z[e] = i_z_all[e];
            break;
        case E_REACTION_TARGET:
            for (int e = first; e <= last; ++e) {
                for (int c = 0; c < reaction_target_channels; ++c) {
                    const ReactionChannel ch = reaction_target_channel(s, c);
                    // Only the first active channel naming the entry counts; an entry that no
                    // channel names keeps its charge.
                    if (ch.active() && ch.index == e) {
                        z[e] = ch.zf;
                        break;
                    }
                }
            }
            break;
        case E_CHARGE:
            for (int e = first; e <= last; ++e) {
                // Stops at the first refused entry of this element, so each refused element prints
                // one message; later elements are still checked.
                if (!charge_check(i, s, e, z[e])) {
                    usable = false;
                    break;
                }
            }
            break;
        default:
            break;
        }
    }
    return usable;
}
