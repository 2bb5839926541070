/*
 * Runs the first pass over the element list, after the deck is read and before the second set-up
 * pass. It checks counts, nuclides and histogram limits, stores run-wide sizes and beam and target
 * data in the global `run` tables, and rewrites some record slots in place. siinit1 first finds
 * the first beam or READ element, so that elements acting on rays before it can be refused, and
 * then walks every position up to the end element. The helpers book histograms and save ntuples,
 * numbering them by continuing the counters in `opt`. Each fatal finding prints a message, sets
 * opt.b_error and returns at once, leaving later elements unvisited.
 */
#include "run/setup1.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "reactions/mass.h"
#include "results/histograms.h"
#include "run/derived.h"
#include "core/elements.h"
#include "core/numbers.h"
#include "core/sizes.h"
#include "core/state.h"

namespace {

// Tag of a histogram quantity code. A code from 1 to 14 picks entry trunc_int(q) - 1 of
// hbook_name, so 3 gives hbook_name[2]. Any other code is written as its integer, so 20 gives
// "20".
std::string quantity_tag(double q)
{
    if (q >= 1.0 && q <= 14.0) return hbook_name[trunc_int(q) - 1];
    char buf[16];
    snprintf(buf, sizeof buf, "%d", trunc_int(q));
    return buf;
}

// Books histogram element number n (id 100 + n) and gives it its id.
void book_histogram(int n, ElementRecord& s)
{
    // Ids start above 100, so the first booked element (n = 1) gets id 101.
    const int id = 100 + n;
    const std::string title = siinit1_histogram_title(n, s);
    // Slot 1 selects the dimension. A value of 2 books a two-dimensional histogram, with x bins
    // and limits in slots 3 to 5 and y in slots 7 to 9. Any other value books a one-dimensional
    // histogram from slots 3 to 5 only.
    if (trunc_int(s[1]) == 2)
        mhbook2(id, title, trunc_int(s[3]), static_cast<float>(s[4]), static_cast<float>(s[5]),
                trunc_int(s[7]), static_cast<float>(s[8]), static_cast<float>(s[9]));
    else
        mhbook1(id, title, trunc_int(s[3]), static_cast<float>(s[4]), static_cast<float>(s[5]));
    // The id is written back into slot 10 of the record, replacing whatever the deck put there.
    s[10] = id;
}

// Books the row-wise ntuple of save point n (list mode 4).
void book_save_ntuple(int n)
{
    char title[32];
    // The title holds the save number, e.g. "Save 3"; 32 bytes leave room for any int.
    snprintf(title, sizeof title, "Save %d", n);
    open_root_ntuple(n, title);
}

// The limits of a histogram: the HBOOK file holds them and its bins in
// single precision (up to 3.4e38).
constexpr double histogram_max_limit = 1e38;

// Checks both x limits, and the y limits only for a two-dimensional histogram. The && chain stops
// at the first limit siinit_value_ok rejects, so at most one limit is reported per element.
bool histogram_limits_ok(int i, const ElementRecord& s)
{
    const bool two = trunc_int(s[1]) == 2;
    return siinit_value_ok(i, "hbook", "lower limit of x", s[4], -histogram_max_limit, histogram_max_limit, "") &&
           siinit_value_ok(i, "hbook", "upper limit of x", s[5], -histogram_max_limit, histogram_max_limit, "") &&
           (!two ||
            (siinit_value_ok(i, "hbook", "lower limit of y", s[8], -histogram_max_limit, histogram_max_limit, "") &&
             siinit_value_ok(i, "hbook", "upper limit of y", s[9], -histogram_max_limit, histogram_max_limit, "")));
}

// Prints a fixed message, which carries its own newline, and marks the deck as failed; every
// caller returns right after.
void fail(const char* msg)
{
    printf("%s", msg);
    opt.b_error = 1;
}

// A count of rays or loop passes: from `least` to 2^31 - 1.
bool count_ok(int i, const char* what, double v, double least)
{
    // The upper bound is the largest 32-bit int, so a count that passes fits in an int. The loop
    // element passes -2^31 as least, so any int value passes there.
    if (v >= least && v <= 2147483647.0) return true;
    printf("   siinit1: element %d: %s %g must lie in %.0f to 2147483647\n", i, what, v, least);
    opt.b_error = 1;
    return false;
}

// The nuclide of an element: a nuclear charge of 1 to 149 and a mass above 0
// within the mass tables.
bool nuclide_ok(int i, const char* what, double mass, double z)
{
    // Both bounds are exclusive: z must stay below mass_audi_zmax, and the mass below the sum of
    // the tables' charge and neutron limits.
    if (z >= 1.0 && z < mass_audi_zmax && mass > 0.0 && mass < mass_audi_zmax + mass_audi_nmax) return true;
    printf("   siinit1: element %d: %s of mass %g u and charge %g is no nuclide of the tables\n", i, what,
           mass, z);
    opt.b_error = 1;
    return false;
}

// Elements that act on no ray during tracking, and the loop marks (whose
// body the walk checks), may stand before the beam or READ element.
bool acts_without_ray(int code)
{
    return code == E_FRAGMENTS || code == E_TABLE || code == E_PRIMARY || code == E_LOOP || code == E_ENDLOOP;
}

bool mass_ok(int i, const char* what, double mass)
{
    // Uses the same mass bound as nuclide_ok but checks no charge; siinit1 checks the beam charge
    // separately with a tighter range.
    if (mass > 0.0 && mass < mass_audi_zmax + mass_audi_nmax) return true;
    printf("   siinit1: element %d: %s mass %g u is no mass of the tables\n", i, what, mass);
    opt.b_error = 1;
    return false;
}

}  // namespace

// Example: a deck mass of 12 gives a = 12 and a difference of 0, so the slot becomes simass(z, 12,
// 1). A mass of 12.000011 differs by 1.1e-5 and is kept as written.
void siinit1_mass(double& slot, int z)
{
    const double m = slot;
    const int a = trunc_int(m + 0.5);
    if (std::fabs(m - a) < 1e-6) slot = simass(z, a, 1);
}

int siinit1_needed_radix(const ElementRecord& rec)
{
    // Examples: a count of -3 needs 28. A count of 4 with first electron 2 needs 6, so pattern
    // digits run 0 to 5. A count of 1, or a negative first electron, needs 1.
    const int c = trunc_int(rec[1]);
    if (c < 0) return 28;
    if (c >= 2 && rec[2] >= 0.0) return trunc_int(rec[1] + rec[2]);
    return 1;
}

std::string siinit1_histogram_title(int n, const ElementRecord& rec)
{
    // Example: element 3 with x code 5, two-dimensional with y code 20, gives "3:" + hbook_name[4]
    // + "*20".
    std::string title = std::to_string(n) + ":" + quantity_tag(rec[2]);
    if (trunc_int(rec[1]) == 2) title += "*" + quantity_tag(rec[6]);
    return title;
}

std::int64_t siinit1_pattern_count(int radix, int count)
{
    // A radix below 1 is raised to 1, so the product never shrinks or turns negative.
    if (radix < 1) radix = 1;
    std::int64_t n = 1;
    for (int k = 0; k < count; ++k) {
        // The bound is tested before multiplying, so the product saturates instead of overflowing.
        // Radix 76 with count 10 still fits (about 6.4e18), while count 11 returns INT64_MAX.
        if (n > INT64_MAX / radix) return INT64_MAX;
        n *= radix;
    }
    return n;
}

void siinit1()
{
    RunTables& r = run;
    if (opt.b_check) printf("   siinit1: siinit1 wird abgearbeitet \n");

    // The sizes are reset before the walk, so a repeated call starts from one charge state and no
    // charge-state, expected-value or collimator elements.
    r.i_chargemax = 1;
    r.i_umladmax = 0;
    r.i_ewmax = 0;
    r.i_collimator_max = 0;
    int depth = 0;
    bool beam_seen = false;  // a beam or READ element stands before

    // The walk is bounded by both the fixed element limit and the table size, with index 0 unused.
    // Passing the bound without an end element is fatal.
    const int last = std::min<int>(korvel_max_elements, static_cast<int>(r.i_data.size()) - 1);
    // the first element that makes rays (none: the run driver refuses the deck)
    int first_source = 0;
    // The pre-scan stops at the end element or at the first beam or READ element. When there is
    // none, first_source stays 0 and the check below never triggers, since no i is below 0.
    for (int i = 1; i <= last && r.i_data[i] != E_END && first_source == 0; ++i)
        if (r.i_data[i] == E_BEAM || r.i_data[i] == E_READ) first_source = i;
    for (int i = 1;; ++i) {
        if (i > last) {
            fail("   siinit1: no end find. b_error = 1 \n");
            return;
        }
        if (opt.b_check) printf("  siinit1: i_element = %5d\n", i);
        const int code = r.i_data[i];
        if (code == E_END) break;
        ElementRecord& s = r.d_data[i];
        // Save points are exempt here because the E_SAVE case checks them against beam_seen with
        // its own message.
        if (i < first_source && code != E_SAVE && !acts_without_ray(code)) {
            printf("   siinit1: element %d: %s before the beam or READ element has no ray to act on\n", i,
                   element_keyword(code));
            opt.b_error = 1;
            return;
        }
        switch (code) {
        case E_BEAM:
            // the fragment table takes the beam's mass and charge before the
            // second pass checks the beam
            if (!count_ok(i, "number of rays", s[1], 1.0) || !mass_ok(i, "beam", s[4])) return;
            // The charge must be at least 1 and below 121, so a fractional charge such as 120.5
            // also passes.
            if (!(s[5] >= 1.0 && s[5] < 121.0)) {
                printf("   siinit1: element %d: beam charge Z=%g outside 1 to 120\n", i, s[5]);
                opt.b_error = 1;
                return;
            }
            beam_seen = true;
            // The charge is stored before siinit1_mass, so the mass lookup uses the beam's own
            // nuclide; d_ab then takes the converted mass.
            r.l_beam = trunc_int(s[1]);
            r.i_zb = trunc_int(s[5]);
            siinit1_mass(s[4], r.i_zb);
            r.d_ab = s[4];
            break;
        case E_COLL:
            r.i_collimator_max += 1;
            break;
        case E_SAVE: {
            if (!beam_seen) {
                printf("   siinit1: element %d: a save point before the beam or READ element saves no ray\n", i);
                opt.b_error = 1;
                return;
            }
            // Save numbers continue from opt.ntuple_num, so they stay distinct across elements and
            // start at 1 from a fresh counter. The number replaces slot 1 of the record.
            const int n = ++opt.ntuple_num;
            s[1] = n;
            // Only list mode 4 books an ntuple for each save point.
            if (opt.b_listmode == 4) book_save_ntuple(n);
            break;
        }
        case E_READ:
            if (!count_ok(i, "number of rays", s[1], 1.0)) return;
            beam_seen = true;
            r.l_beam = trunc_int(s[1]);
            break;
        case E_REACTION_TARGET:
            if (!nuclide_ok(i, "fragment", s[4], s[5])) return;
            siinit1_mass(s[4], trunc_int(s[5]));
            break;
        case E_TARGET:
            if (!nuclide_ok(i, "fragment", s[4], s[5])) return;
            siinit1_mass(s[4], trunc_int(s[5]));
            r.d_af0 = s[4];
            r.i_zf0 = trunc_int(s[5]);
            // Slot 21 is rounded to the nearest whole number before conversion, unlike the other
            // integer slots read here.
            r.i_spalt = trunc_int(std::round(s[21]));
            break;
        case E_FRAGMENTS:
            // Only mode 1 sets i_turnm, from slot 2; a later fragment element overwrites an
            // earlier one.
            if (trunc_int(s[1]) == 1) r.i_turnm = trunc_int(s[2]);
            break;
        case E_EXPECT:
            r.i_ewmax += 1;
            // Inside an open loop an expected-value element takes two point slots, matching
            // siinit, which numbers points in steps of 2 there. Otherwise set_point would refuse
            // the extra slot.
            if (depth > 0) r.i_ewmax += 1;
            break;
        case E_HBOOK:
            if (!histogram_limits_ok(i, s)) return;
            book_histogram(++opt.hbook_histogram_num, s);
            break;
        case E_TABLE:
            // When a table with at least rows 0 to 2 exists, rows 1 and 2 get point 0 and quantity
            // codes 7 and 8. These codes equal R_MASS and R_Z, the ray's mass and nuclear charge
            // entries.
            r.i_tabewlen = trunc_int(s[1]);
            if (r.p_table && r.p_table->i_tabdata.size() > 2) {
                r.p_table->i_tabdata[1][1] = 0;
                r.p_table->i_tabdata[1][2] = 7;
                r.p_table->i_tabdata[2][1] = 0;
                r.p_table->i_tabdata[2][2] = 8;
            }
            break;
        case E_PRIMARY:
            r.i_primturn = 1;
            r.i_primcharge = trunc_int(s[1]);
            break;
        case E_CHARGE: {
            // The count is raised before the check, so a tenth charge-state element is refused.
            r.i_umladmax += 1;
            if (r.i_umladmax > korvel_max_charge_elements) {
                fail("   siinit1: zu viele umladungen (>9)\n");
                return;
            }
            const int c = trunc_int(s[1]);
            const int nvalues = std::abs(c);
            // Both signs of the count are bounded by the record's slots. Its absolute value is the
            // number of value slots that follow from slot 3.
            if (c < -korvel_max_charge_values || c > korvel_max_charge_values) {
                printf("   siinit1: charge-state element %d: count %d holds more than %d values\n",
                       i, c, korvel_max_charge_values);
                opt.b_error = 1;
                return;
            }
            const int needed = siinit1_needed_radix(s);
            // i_chargemax keeps the largest radix over all charge-state elements; the pattern
            // count below uses this single radix for every element.
            if (needed > r.i_chargemax) r.i_chargemax = needed;
            if (r.i_chargemax > korvel_max_charge_radix) {
                printf("   siinit1: too many charge states (>%d)\n", 78);
                opt.b_error = 1;
                return;
            }
            // The values in slots 3 to 2 + |count| are divided by 100, so 25 becomes 0.25.
            for (int k = 3; k <= 2 + nvalues; ++k) s[k] = s[k] / 100.0;
            break;
        }
        case E_LOOP:
            // Passing -2^31 as least lets any int pass count through, including 0 and negative
            // counts.
            if (!count_ok(i, "number of loop passes", s[1], -2147483648.0)) return;
            depth += 1;
            break;
        case E_ENDLOOP:
            // An unbalanced end of loop only drives depth below 0 here; siinit_check_loops refuses
            // it in the second pass.
            depth -= 1;
            break;
        default:
            break;
        }
    }

    // The expected-value points are numbered 1 .. 499.
    if (r.i_ewmax > korvel_max_points) {
        printf("   siinit1: too many expected-value points (%d > %d)\n", r.i_ewmax,
               korvel_max_points);
        opt.b_error = 1;
        return;
    }
    // The accumulators hold 5 x 15 values per pattern and point.
    if (r.i_ewmax > 0) {
        // Example: 9 charge-state elements of radix 6 give 6^9 = 10077696 patterns. With 10 points
        // each pattern takes 75 * 11 = 825 doubles, counting slot 0. Since 2^28 / 825 = 325376,
        // the deck is refused. Dividing the limit rather than multiplying the sizes keeps the
        // comparison from overflowing.
        const std::int64_t patterns = siinit1_pattern_count(r.i_chargemax, r.i_umladmax);
        const std::int64_t per_pattern = std::int64_t(75) * (r.i_ewmax + 1);
        if (patterns > (korvel_max_accumulator_cells / per_pattern)) {
            printf("   siinit1: too many charge-state patterns (%d charge-state elements of up to"
                   " %d states) for %d expected-value points\n",
                   r.i_umladmax, r.i_chargemax, r.i_ewmax);
            opt.b_error = 1;
            return;
        }
    }
}
