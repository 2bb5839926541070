/*
 * Runs the second set-up pass. After siinit_check_loops has checked where loops and loop-bound
 * elements stand, siinit walks the element list again and replays each loop body once per pass, so
 * lengths and expected-value positions accumulate pass by pass. siinit_chk_first_loop compares
 * remaining with starting counts to tell when every open loop is on its first pass. Validation and
 * per-element set-up run only then; later passes just add lengths and record point positions. The
 * running length and the beam's mass and charge live in setup2_state, which siinit resets on
 * entry. Misplaced elements stop the process through refuse; other findings set opt.b_error and
 * return.
 */
#include "run/setup2.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "optics/aperture.h"
#include "optics/beam.h"
#include "optics/matrix.h"
#include "core/abort.h"
#include "run/derived.h"
#include "core/elements.h"
#include "core/numbers.h"
#include "core/sizes.h"
#include "core/state.h"

Setup2State setup2_state;

namespace {

// Declared noreturn, so the switch cases in siinit_check_loops that call it need no break.
[[noreturn]] void refuse(const char* msg, int code)
{
    printf("%s\n", msg);
    korvel_abort(code);
}

// Expected-value point slot s (1 .. i_ewmax) takes the running length and the
// charge-state elements met so far.
bool set_point(int s, int n_charge)
{
    RunTables& r = run;
    // The slot must lie within the counted points and within both per-point tables, whose size the
    // driver sets; any other slot is refused rather than written.
    if (s < 1 || s > r.i_ewmax || s >= static_cast<int>(r.d_sleng.size()) ||
        s >= static_cast<int>(r.i_ewumlad.size())) {
        printf("<E> siinit: expected-value point %d beyond the %d points counted\n", s, r.i_ewmax);
        opt.b_error = 1;
        return false;
    }
    // The point takes the length run so far, so a point inside a loop gets the length of the pass
    // that sets it.
    r.d_sleng[s] = setup2_state.d_length;
    r.i_ewumlad[s] = n_charge;
    return true;
}

// Beam element: checks the nuclide, hands on the energy, remembers the beam.
bool setup_beam(int i, const ElementRecord& s)
{
    // Mass is in slot 4, charge in slot 5, electrons in slot 6 and energy in slot 2.
    const double a = s[4], z = s[5];
    if (!(z >= 1.0 && z <= 120.0)) {
        printf("<E> beam: Z_beam(%6.0f) outside 1 to 120 (element %d)\n", z, i);
        opt.b_error = 1;
        return false;
    }
    if (z > a) {
        printf("<E> beam: A_beam(%6.0f) should be greater than Z_beam(%6.0f)\n", a, z);
        opt.b_error = 1;
        return false;
    }
    // Together with the next check, the electron count must lie from 0 up to below z, so the
    // charge z minus electrons stays above 0.
    if (!(s[6] >= 0.0 && s[6] <= z)) {
        printf("<E> beam: electrons(%6.0f) outside 0 to Z_beam(%6.0f) (element %d)\n", s[6], z, i);
        opt.b_error = 1;
        return false;
    }
    // an ion without charge has no rigidity to steer it by
    if (s[6] == z) {
        printf("<E> beam: electrons(%6.0f) equal Z_beam(%6.0f): the ion has no charge (element %d)\n", s[6], z,
               i);
        opt.b_error = 1;
        return false;
    }
    // Written as a negated comparison so that a NaN energy is refused too.
    if (!(s[2] >= 0.0)) {
        printf("<E> beam: energy %g MeV/u is negative (element %d)\n", s[2], i);
        opt.b_error = 1;
        return false;
    }
    // A beam slower than the thermal motion of its ions is none; its flight
    // times would overflow the sums of the expected values.
    if (s[2] > 0.0 && s[2] < korvel_min_beam_energy) {
        printf("<E> beam: energy %g MeV/u is below %g MeV/u, slower than the thermal motion of an ion at 1 K "
               "(element %d)\n",
               s[2], korvel_min_beam_energy, i);
        opt.b_error = 1;
        return false;
    }
    if (beam_lowest_energy(s) > korvel_beam_energy_limit) {
        printf("<E> beam: the energy never falls to 450 GeV/u: at least %g MeV/u (element %d)\n",
               beam_lowest_energy(s), i);
        opt.b_error = 1;
        return false;
    }
    // A sheared ellipse (pair mode 5) needs a second half-width.
    const int mode_x_a = trunc_int(s[7]);
    const bool pairs = mode_x_a < 6 || mode_x_a > 9;
    const bool et_pair = mode_x_a != 6 && mode_x_a != 9;
    struct {
        bool used;
        int mode_slot, width_slot;
        const char* name;
    } const check[3] = {{pairs, 7, 9, "x, a"}, {pairs, 13, 15, "y, b"},
                        {et_pair, 19, 21, "energy, time"}};
    for (const auto& c : check) {
        if (c.used && trunc_int(s[c.mode_slot]) == 5 && s[c.width_slot] == 0.0) {
            printf("<E> beam: mode 5 of the (%s) pair with a second half-width of 0 has no ellipse to shear"
                   " (element %d)\n",
                   c.name, i);
            opt.b_error = 1;
            return false;
        }
    }
    // A draw below 0 MeV/u is drawn again at tracking; refused is only a beam
    // that can never draw an energy of 0 or more.
    if (beam_highest_energy(s) < 0.0) {
        printf("<E> beam: the energy never rises to 0 MeV/u: at most %g MeV/u (element %d)\n",
               beam_highest_energy(s), i);
        opt.b_error = 1;
        return false;
    }
    // The beam state is reset and the energy handed on only after every check passes, so a refused
    // beam leaves the earlier values in place.
    beam_reset();
    run.d_ebeam = s[2];
    setup2_state.d_beam_mass = a;
    setup2_state.d_beam_z = z;
    return true;
}

}  // namespace

int siinit_chk_first_loop(int depth, const int* remaining, const LoopRecord* loops)
{
    // Example: at depth 1 with a count of 3, remaining 3 gives 1 (first pass), and remaining 2
    // after the first end of loop gives 0. At depth 0 the loop body never runs and 1 is returned.
    for (int k = 0; k < depth; ++k)
        if (remaining[k] != loops[k].i_count) return 0;
    return 1;
}

void siinit_check_loops()
{
    const RunTables& r = run;
    const int last = std::min<int>(korvel_max_elements, static_cast<int>(r.i_data.size()) - 1);
    bool open = false;
    int count = 0;
    for (int i = 1; i <= last; ++i) {
        const int code = r.i_data[i];
        if (code == E_END) return;
        // Only one loop level is accepted. count keeps the open loop's pass count for the wedge
        // and stop checks below.
        if (code == E_LOOP) {
            if (open) refuse("<E> simain: loop nest cannot be allowed yet", -46);
            open = true;
            count = trunc_int(r.d_data[i][1]);
            continue;
        }
        if (code == E_ENDLOOP) {
            if (!open) refuse("<E> simain: LOOP statement incorrectly neste", -47);
            open = false;
            continue;
        }
        if (!open) continue;
        switch (code) {
        case E_BEAM:
            refuse("<E> beam keyword cannot be used inside of loop", -22);
        case E_SAVE:
            // A save point inside a loop is accepted only in list modes 5 and 6.
            if (opt.b_listmode != 5 && opt.b_listmode != 6)
                refuse("<E> save keyword cannot be used inside of loop", -27);
            break;
        case E_READ:
            refuse("<E> restore keyword cannot be used inside of loop", -28);
        case E_REACTION_TARGET:
            refuse("<E> reaction-target keyword cannot be used inside of loop", -30);
        case E_TARGET:
            refuse("<E> target keyword cannot be used inside of loop", -31);
        case E_CHARGE:
            refuse("<E> charge-states keyword cannot be used inside of loop", -44);
        case E_WEDGE:
            // Only a count above 1 is refused, so a wedge or stop may stand in a loop of one pass
            // or of a count of 0 or less.
            if (count > 1) refuse("error: the wedge keyword cannot be used in loop", -66);
            break;
        case E_STOP:
            if (count > 1) refuse("error: the stop keyword cannot be used in loop", -66);
            break;
        default:
            break;
        }
    }
}

void siinit()
{
    RunTables& r = run;
    Setup2State& st = setup2_state;
    // Resetting the state makes a repeated call start at 0 cm with no beam recorded.
    st = Setup2State{};
    if (opt.b_check) printf("   siinit: siinit wird abgearbeitet \n");

    siinit_check_loops();

    int next_point = 1;
    int n_charge = 0;
    int depth = 0;
    // remaining holds the passes still to run at each open level; loops holds each level's LOOP
    // index and starting count.
    std::array<int, korvel_max_loop_levels> remaining{};
    std::array<LoopRecord, korvel_max_loop_levels> loops{};

    const int last = std::min<int>(korvel_max_elements, static_cast<int>(r.i_data.size()) - 1);
    int i = 1;
    while (true) {
        if (i > last) {
            printf("   siinit: no end find. b_error = 1 \n");
            opt.b_error = 1;
            return;
        }
        if (opt.b_check) printf("  siinit : i_element = %5d\n", i);
        const int code = r.i_data[i];
        if (code == E_END) {
            printf("Total length is %13.2f cm.\n", st.d_length);
            return;
        }
        ElementRecord& s = r.d_data[i];
        // first holds only on the first pass of every open loop. Values are checked then, so each
        // element is validated once however many passes replay it.
        const bool first = siinit_chk_first_loop(depth, remaining.data(), loops.data()) != 0;
        int next = i + 1;
        if (first && !siinit_values_ok(i, code, s)) return;

        switch (code) {
        case E_BEAM:
            if (!setup_beam(i, s)) return;
            break;
        case E_DRIFT:
            st.d_length += s[1];
            break;
        case E_SHIFT:
            st.d_length += s[3];
            break;
        case E_MATRIX: {
            // Reads the map on the first pass (reference momentum and velocity
            // into slots 7, 8); later passes add the length kept for its number.
            double len = 0.0;
            // The flag tells siinit_matrix whether this pass reads the map; a nonzero return ends
            // the pass with the error it set.
            if (siinit_matrix(i, r.d_data, r.c_mem, r.c_mafile, first ? 1 : 0, len) != 0) return;
            st.d_length += len;
            break;
        }
        case E_GASDRIFT:
            if (first) {
                siinit_gasdrift_element(i);
                if (opt.b_error) return;
            }
            st.d_length += s[1];
            break;
        case E_REACTION_TARGET:
            if (!first) refuse("error: the reaction_target keyword cannot be used in loop", -66);
            siinit_reaction_target_element(i);
            if (opt.b_error) return;
            break;
        case E_TARGET:
            if (!first) refuse("error: the target keyword cannot be used in loop", -66);
            // sets run.d_at, run.i_zt, run.d_dt; the fusion barrier reads
            // setup2_state's beam
            siinit_target_element(i);
            if (opt.b_error) return;
            break;
        case E_WEDGE:
            if (!first) refuse("error: the wedge keyword cannot be used in loop", -66);
            siinit_wedge_element(i);
            if (opt.b_error) return;
            break;
        case E_BRSLIT:
            // a charge state of an ion: 1 to 120 (0 has its own message)
            if (first && s[2] != 0.0 && !siinit_value_ok(i, "br_slit", "reference charge", s[2], 1.0, 120.0, ""))
                return;
            if (first && !br_slit_window(s)) {
                printf("<E> br_slit: element %d: reference charge %g gives no momentum per "
                       "charge\n",
                       i, s[2]);
                opt.b_error = 1;
                return;
            }
            break;
        case E_EXPECT:
            if (first) {
                // On a first pass the point takes the next free slot, which goes into slot 1, and
                // inside a loop the slot after it is reserved. On the last pass (remaining 1) that
                // reserved slot is filled. Example: in a loop of 3 passes a point takes slot 4
                // with the length of pass 1 and slot 5 with that of pass 3; pass 2 records
                // nothing.
                const int sl = next_point;
                if (!set_point(sl, n_charge)) return;
                s[1] = sl;
                next_point += depth > 0 ? 2 : 1;
            } else if (remaining[depth - 1] == 1) {
                if (!set_point(trunc_int(s[1]) + 1, n_charge)) return;
            }
            break;
        case E_STOP:
            if (!first) refuse("error: the stop keyword cannot be used in loop", -66);
            siinit_stop_element(i);
            if (opt.b_error) return;
            break;
        case E_MATTER:
            if (first) {
                siinit_matter_element(i);
                if (opt.b_error) return;
            }
            // The matter element's length in slot 26 is added on every pass, not only the first.
            st.d_length += s[26];
            break;
        case E_PRIMARY:
            if (first) r.i_primmode = trunc_int(s[2]);
            break;
        case E_CHARGE:
            // Counted on first passes only; each point stores the number of charge-state elements
            // met before it.
            if (first) n_charge += 1;
            break;
        case E_LOOP:
            if (depth >= korvel_max_loop_levels) {
                printf("<E> More than %d Loop nests\n", korvel_max_loop_levels);
                break;
            }
            if (depth > 0) printf("<E> siinit: loop nest cannot be used yet.\n");
            // The LOOP index and starting count let the end of loop jump back and let
            // siinit_chk_first_loop recognise the first pass.
            loops[depth].i_element = i;
            loops[depth].i_count = trunc_int(s[1]);
            remaining[depth] = loops[depth].i_count;
            depth += 1;
            break;
        case E_ENDLOOP:
            if (depth == 0) {
                printf("<E> LOOP statement incorrectly nested\n");
                break;
            }
            // The end of loop stores its LOOP's index in slot 1 and counts one pass down. Example:
            // with a count of 2, the first end of loop leaves 1 and jumps back, while the second
            // leaves 0 and closes the level. A count of 1 or less closes the level after a single
            // pass.
            s[1] = loops[depth - 1].i_element;
            remaining[depth - 1] -= 1;
            if (remaining[depth - 1] < 1) {
                depth -= 1;
            } else {
                next = loops[depth - 1].i_element + 1;
                // The stop signal is checked only when jumping back, so a pass always runs to its
                // end of loop.
                if (korvel_stop_signal != 0) return;  // a stop signal: the driver ends the run
            }
            break;
        case E_COOLER:
            if (first && (trunc_int(s[1]) < 0 || trunc_int(s[1]) > 3)) {
                printf("<E> cooler (element %d): mode %d must lie in 0 to 3\n", i, trunc_int(s[1]));
                opt.b_error = 1;
                return;
            }
            break;
        case E_DECAY:
            if (first) {
                // daughter mass slot 8, Q slot 6, decay constant slot 7
                siinit_decay_element(i);
                if (opt.b_error) return;
            }
            st.d_length += s[1];
            break;
        default:
            break;
        }
        // next is i + 1 unless an end of loop chose the element after its LOOP.
        i = next;
    }
}
