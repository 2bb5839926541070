/*
 * Tracks every ray of every fragment through the deck's element list, using the shared WalkState
 * walk. track_fragments sets each fragment's mass, Z and energies in run, then calls reset_ray and
 * walk_ray for each ray. walk_ray reads codes from run.i_data from element 1 on, hands each to its
 * handler and stops at E_END, where the ray's list-mode event is written. A lost ray skips to the
 * END element, and one LOOP…ENDLOOP span is repeated by jumping back. A nonzero code other than
 * walk_end_fragment ends the run.
 */
#include "run/walk.h"

#include <cmath>
#include <cstdio>

#include "run/derived.h"
#include "run/elements.h"
#include "core/abort.h"
#include "core/elements.h"
#include "core/numbers.h"
#include "core/output.h"
#include "core/ray.h"
#include "core/sizes.h"
#include "core/state.h"
#include "run/listmode.h"
#include "run/userfunc.h"
#include "run/readback.h"
#include "run/vanto.h"
#include "results/erwa.h"
#include "results/histograms.h"
#include "optics/aperture.h"
#include "optics/beam.h"
#include "charge/charge_element.h"
#include "charge/equilibrium.h"
#include "optics/decay.h"
#include "optics/matrix.h"
#include "matter/gas.h"
#include "matter/layer.h"
#include "matter/wedge.h"
#include "run/stop.h"
#include "matter/target.h"

WalkState walk;

namespace {

// An element whose handler this build does not have ends the run with the
// element's code rather than letting rays pass it untouched.
int refuse_missing(int code)
{
    // Returns -(20 + type), so type 19 gives -39 and the code tells which element stopped the run.
    std::printf("<E> simain: the element '%s' (type %d) cannot be tracked in this version of the program\n",
                element_keyword(code), code);
    return -(20 + code);
}

int in_loop_refusal(const WalkState& w, const char* message, int code)
{
    // Outside a loop 0 is returned; inside, the message is printed and the element's code
    // returned.
    if (w.loop_pos != 0) {
        std::printf("%s\n", message);
        return code;
    }
    return 0;
}

// The error value of a handler that reports one: 0 the ray goes on, 1 the
// ray is lost, anything else ends the run with `code` after the element's
// message (printf format taking the value, or none). The value is cleared
// for the next handler.
int handler_error(WalkState& w, const char* message, int code)
{
    const int value = w.i_error;
    // Cleared before the check, so the next handler never sees an old value.
    w.i_error = 0;
    if (value == 0) return 0;
    if (value == 1) {
        w.b_exist = 0;
        return 0;
    }
    std::printf(message, value);
    return code;
}

int pass_number(const WalkState& w)
{
    // Passes count from 1: in a loop of 5, loop_remaining 5 is pass 1 and 1 is pass 5.
    return w.loop_total - w.loop_remaining + 1;
}

}  // namespace

std::string abandoned_ray_report()
{
    const WalkState& w = walk;
    // Empty unless the ENDLOOP stop check left the ray.
    if (!w.ray_abandoned) return "";
    const HbookCounts c = hbook_counts();
    auto count = [](long n, const char* one, const char* more) {
        return std::to_string(n) + " " + (n == 1 ? one : more);
    };
    auto both = [](const std::string& a, const std::string& b) {
        return a.empty() ? b : b.empty() ? a : a + " and " + b;
    };
    // a file whose write failed is cut where it failed: it is not told of
    auto whole = [](const std::string& name) {
        for (const OutputFailure& f : output_failures())
            if (f.file == name) return false;
        return true;
    };
    // These are differences from the snapshots taken in reset_ray, so they count only what this
    // ray wrote.
    const long lines = save_state.lines - w.lines_before;
    const long rows = c.ntuple_rows - w.rows_before;
    const long fills = c.histogram_fills - w.fills_before;
    const std::string text_name = run.base_name + (opt.b_listmode == 6 ? ".asc.gz" : ".asc");
    std::string text, hbk;
    // Two lines and nothing else end the report "it left 2 lines in <base>.asc"; nothing at all
    // gives "and left nothing in the files".
    if (lines > 0 && whole(text_name)) text = count(lines, "line", "lines") + " in " + text_name;
    if (whole(histogram_layer.file_name)) {
        if (rows > 0) hbk = count(rows, "ntuple row", "ntuple rows");
        if (fills > 0) hbk = both(hbk, count(fills, "histogram entry", "histogram entries"));
        if (!hbk.empty()) hbk += " in " + histogram_layer.file_name;
    }
    const std::string left = both(text, hbk);
    // l_rays_done counts only finished rays, so this ray is one more.
    return "ray " + std::to_string(w.l_rays_done + 1) + ", stopped inside its loop, is not counted" +
           (left.empty() ? " and left nothing in the files" : "; it left " + left);
}

bool ray_not_finite(const Ray& r)
{
    // The negated test also flags NaN, since NaN compares false with any bound.
    for (double v : r)
        if (!(std::fabs(v) <= korvel_max_ray_value)) return true;
    return false;
}

void reset_ray(WalkState& w)
{
    // All entries start at -1000 except weight 1 and range, energy loss and rigidity 0.
    w.d_teilchen.fill(-1000.0);
    w.d_teilchen[R_W] = 1.0;
    w.d_teilchen[R_RANGE] = 0.0;
    w.d_teilchen[R_DE] = 0.0;
    w.d_teilchen[R_BRHO] = 0.0;
    w.b_exist = 1;
    w.i_error = 0;
    w.i_element = 1;
    w.i_chpos = 1;
    w.i_save_flag = 0;
    w.loop_pos = 0;
    w.loop_remaining = 0;
    w.loop_total = 0;
    w.loop_element = 0;
    korvel_cwn_format& n = histogram_layer.n_teilchen;
    n.record_length = 0;
    n.range = -1000.0f;
    n.fragmentation_position = -1000.0f;
    // Clears the VANTO rows; it does nothing outside list mode 1.
    vanto_new_ray();
    const HbookCounts c = hbook_counts();
    // These snapshots are what abandoned_ray_report subtracts.
    w.lines_before = save_state.lines;
    w.rows_before = c.ntuple_rows;
    w.fills_before = c.histogram_fills;
    w.ray_abandoned = false;
}

int walk_ray(WalkState& w)
{
    Ray& t = w.d_teilchen;
    for (;;) {
        int code = run.i_data[w.i_element];
        // A code outside 1..31 ends the run with -20 before any handler runs.
        if (code < 1 || code > 31) {
            std::printf(" not implementet in run in simain \n");
            return -20;
        }
        // A lost ray runs no more handlers. The index moves to the END element, or stops at
        // korvel_max_elements, and END still runs so the ray's end bookkeeping happens.
        if (w.b_exist == 0) {
            while (w.i_element < korvel_max_elements && run.i_data[w.i_element] != E_END) ++w.i_element;
            code = E_END;
        }
        // A fragment-list element is stepped over, and the element after it is handled in this
        // same step after its code is checked.
        if (code == E_FRAGMENTS) {
            ++w.i_element;
            code = run.i_data[w.i_element];
            if (code < 1 || code > 31) {
                std::printf(" not implementet in run in simain \n");
                return -20;
            }
        }
        if (opt.b_check) {
            std::printf("  simain:d_teilchen=\n");
            std::printf("%9.2e %9.2e %9.2e %9.2e %9.2e %9.2e ", t[1], t[2], t[3], t[4], t[5], t[6]);
            std::printf("%3d %3d %3d %9.2e %9.2e %9.2e %9.2e %9.2e\n", trunc_int(t[7]), trunc_int(t[8]),
                        trunc_int(t[9]), t[10], t[11], t[12], t[13], t[14]);
            std::printf("   simain: d_teilchen vor dem element i_data(%d) = %2d\n", w.i_element, code);
        }
        const int i = w.i_element;
        const ElementRecord& rec = run.d_data[i];
        int rc = 0;
        switch (code) {
        case E_END:
            siend();
            // An event is written only for a ray that passed a save element: write_root_tree in
            // list mode 2, a VANTO event in list mode 1.
            if (w.i_save_flag > 0 && opt.b_listmode == 2) write_root_tree();
            if (w.i_save_flag > 0 && opt.b_listmode == 1) vanto_event(w.i_save_flag);
            return 0;
        case E_SHIFT:
            // Slot 3 is not read.
            t[R_X] += rec[1];
            t[R_Y] += rec[2];
            t[R_A] += rec[4];
            t[R_B] += rec[5];
            t[R_TOF] += rec[6];
            break;
        case E_RESET:
            sireset(t);
            break;
        case E_RAND:
            sirand(i, run.d_data, t);
            // a smeared energy below 0 has no momentum: the ray is lost
            if (!(t[R_E] >= 0.0)) w.b_exist = 0;
            break;
        // These codes do nothing to a walking ray.
        case E_FRAGMENTS:  // a second fragment list right after the one stepped over
        case E_TABLE:
        case 22:
        case E_PRIMARY:
        case 25:
            break;
        case E_LOOP:
            if (w.loop_pos != 0) {
                std::printf("<E> simain: loop nest cannot be allowed yet\n");
                return -46;
            }
            // Slot 1 = 3 gives three passes: ENDLOOP leaves 2 and then 1 and jumps back, then 0
            // ends the loop; a count of 0 or less still runs the span once.
            w.loop_remaining = w.loop_total = trunc_int(rec[1]);
            w.loop_element = i;
            w.loop_pos = 1;
            break;
        case E_ENDLOOP:
            if (w.loop_pos == 0) {
                std::printf("<E> simain: LOOP statement incorrectly neste\n");
                return -47;
            }
            --w.loop_remaining;
            if (w.loop_remaining > 0) {
                // A stop signal or a failed write ends the walk at the end of
                // a pass too: a long loop would hold it off for minutes. The
                // ray is left where it is and not counted.
                if (korvel_stop_signal != 0 || output_has_failed()) {
                    w.ray_abandoned = true;
                    return korvel_stop_requested();
                }
                // The jump goes to the LOOP element; the ++i_element below resumes after it, so
                // LOOP is not run again.
                w.i_element = w.loop_element;
            } else {
                w.loop_pos = 0;
            }
            break;
        case E_BEAM:
            if ((rc = in_loop_refusal(w, "<E> beam keyword cannot be used inside of loop", -22)) != 0) return rc;
            sibeam(i, run.i_data, run.d_data, t, w.i_chpos, run.i_z_all[0], run.d_a_all[0]);
            break;
        case E_DRIFT:
            sidrift(i, run.d_data, t);
            break;
        case E_COLL: {
            sicoll(i, run.d_data, t, w.b_exist);
            int k = trunc_int(rec[10]);
            // Rays that survive the collimator are counted in counter slot 10; an index outside
            // the table counts nothing.
            if (w.b_exist == 1 && k >= 0 && k < static_cast<int>(run.i_collimator_num.size()))
                ++run.i_collimator_num[k];
            break;
        }
        case E_HBOOK: {
            // The weight is the ray's weight times d_v_gs[1] divided by the number of rays per
            // fragment.
            double wgt = t[R_W] * run.d_v_gs[1] / static_cast<double>(run.l_beam);
            int id = trunc_int(rec[10]);
            int qx = trunc_int(rec[2]);
            int qy = trunc_int(rec[6]);
            // Quantity 14 is the magnetic rigidity in Tm, as the list-mode files write it.
            auto quantity = [&t](int q) { return q == R_BRHO ? ray_brho(t) : t[q]; };
            // Slot 1 = 2 fills a 2D histogram with quantity slot 2 against slot 6, and any other
            // value fills a 1D histogram with slot 2. The histogram id is slot 10, and a quantity
            // outside 1..14 ends the run with -36.
            if (trunc_int(rec[1]) == 2) {
                if (qx >= 1 && qx <= 14 && qy >= 1 && qy <= 14) {
                    mhf2(id, static_cast<float>(quantity(qx)), static_cast<float>(quantity(qy)),
                         static_cast<float>(wgt));
                } else {
                    std::printf("*simain*fill hbook(2d) error %d %d %d\n", id, qx, qy);
                    return -36;
                }
            } else {
                if (qx >= 1 && qx <= 14) {
                    mhf1(id, static_cast<float>(quantity(qx)), static_cast<float>(wgt));
                } else {
                    std::printf("*simain*fill hbook(1d) error %d %f\n", id, rec[2]);
                    return -36;
                }
            }
            break;
        }
        case E_CHARGE:
            if (opt.b_check) std::printf("enter umladung i_chpos=%d\n", w.i_chpos);
            rc = charge(i, run.d_data, t, run.i_primcharge, run.i_chargemax, w.i_chpos, w.i_error);
            if (opt.b_check) std::printf("end umladung i_chargemax=%d i_chpos=%d\n", run.i_chargemax, w.i_chpos);
            // A nonzero return ends the run; a nonzero i_error only loses the ray and is cleared.
            if (rc != 0) return rc;
            if (w.i_error != 0) w.b_exist = 0;
            w.i_error = 0;
            break;
        case E_EQUILIBRIUM:
            if ((rc = equilibrium_charge_states(i, run.d_data, t)) != 0) return rc;
            break;
        case E_USER:
            if ((rc = call_user_function(w, rec)) != 0) return rc;
            break;
        case E_GASDRIFT:
            sigasdrift(i, run.d_data, t, w.i_error);
            if ((rc = handler_error(w, "error happened at gasdrift routine: %d\n", -29)) != 0) return rc;
            break;
        case E_WEDGE:
            siwedge(i, run.d_data, t, w.i_error);
            if ((rc = handler_error(w, "error happened at wedge routine\n", -32)) != 0) return rc;
            break;
        case E_MATTER:
            matter_(i, run.d_data, t, w.i_error);
            if ((rc = handler_error(w, "error happened at matter routine\n", -40)) != 0) return rc;
            break;
        case E_STOP:
            // The straggled range from sistop goes to the ntuple record's range.
            sistop(i, run.i_data, run.d_data, t);
            histogram_layer.n_teilchen.range = static_cast<float>(t[R_RANGE]);
            break;
        case E_COOLER:
            sicooler(i, run.d_data, t, w.b_exist);
            break;
        case E_MATRIX:
            simult(t, optics.p_matrix, i, run.d_data);
            break;
        case E_BRSLIT:
            sibrsl(i, run.d_data, t, w.b_exist);
            break;
        case E_SAVE:
            // Save works inside a loop only in list modes 5 and 6, and there it gets the pass
            // number.
            if (opt.b_listmode != 5 && opt.b_listmode != 6 &&
                (rc = in_loop_refusal(w, "<E> save keyword cannot be used inside of loop", -27)) != 0)
                return rc;
            // At END this count decides whether an event is written and how many rows it packs.
            ++w.i_save_flag;
            rc = save_element(i, t, run.i_fragment, w.loop_pos != 0 ? pass_number(w) : 0);
            if (rc != 0) return rc;
            break;
        case E_READ:
            if ((rc = in_loop_refusal(w, "<E> restore keyword cannot be used inside of loop", -28)) != 0) return rc;
            rc = readback_ray(t, w.l_ray);
            if (rc < 0) return rc;
            // The end of the readback source ends this fragment, and the ray is not counted.
            if (rc == readback_end_fragment) return walk_end_fragment;
            break;
        case E_REACTION_TARGET:
            if ((rc = in_loop_refusal(w, "<E> reaction-target keyword cannot be used inside of loop", -30)) != 0)
                return rc;
            reaction_target(i, run.d_data, t, run.d_af, run.i_zf, run.i_fragment, w.i_error);
            if ((rc = handler_error(w, "error happened at reaction_target routine: %d\n", -30)) != 0) return rc;
            break;
        case E_TARGET:
            if ((rc = in_loop_refusal(w, "<E> target keyword cannot be used inside of loop", -31)) != 0) return rc;
            target_(i, run.d_data, t, run.d_af, run.i_zf, run.i_fragment, w.i_error, run.d_e1, run.d_e2);
            // The position is copied before the error check, so a ray lost in the target still
            // sets it.
            histogram_layer.n_teilchen.fragmentation_position =
                static_cast<float>(target_state.fragmentation_position);
            if ((rc = handler_error(w, "error happened at target_ routine: %d\n", -31)) != 0) return rc;
            break;
        case E_EXPECT: {
            int point = 0;
            // Outside a loop slot 1 names the sum point. In a loop, slot 1 serves the first pass
            // (a one-pass loop too) and slot 2 the last; middle passes and points of 0 or less add
            // nothing.
            if (w.loop_pos == 0)
                point = trunc_int(rec[1]);
            else if (w.loop_remaining == w.loop_total)
                point = trunc_int(rec[1]);
            else if (w.loop_remaining == 1)
                point = trunc_int(rec[2]);
            if (point > 0) erwasum(t, point, erwa_state, w.i_chpos);
            break;
        }
        case E_DECAY: {
            int flag = 1;
            if (w.loop_pos != 0) {
                int p = pass_number(w);
                double s9 = rec[9];
                // In a loop the flag is 1 on every pass when slot 9 rounds to 0, and otherwise
                // only on the pass it rounds to, so slot 9 = 3 gives pass 3.
                flag = ((s9 >= -0.5 && s9 < 0.5) || (s9 >= p - 0.5 && s9 < p + 0.5)) ? 1 : 0;
            }
            sidecay(i, run.d_data, t, flag);
            break;
        }
        default:
            return refuse_missing(code);
        }
        // After every handler, an entry beyond korvel_max_ray_value in size, or NaN, loses the
        // ray.
        if (ray_not_finite(t)) w.b_exist = 0;
        ++w.i_element;
    }
}

int track_fragments()
{
    // Reset once per run, so ray numbers keep counting across fragments.
    walk.l_rays_done = 0;
    for (int e = run.i_fstart; e <= run.i_fmax; ++e) {
        // A fragment with Z 0 keeps the previous fragment's mass, Z and energies.
        if (run.i_z_all[e] != 0) {
            run.d_af = run.d_a_all[e];
            run.i_zf = run.i_z_all[e];
            run.d_e1 = run.d_e1_all[e];
            run.d_e2 = run.d_e2_all[e];
        }
        run.i_fragment = e;
        if (e > 0)
            std::printf("  fragment %4d : Af=%6.2f Zf=%3d E1=%6.2f E2=%6.2f  nr. of rays:%6ld\n", e, run.d_af,
                        run.i_zf, run.d_e1, run.d_e2, run.l_beam);
        else
            std::printf("  primary beam  : A0 =%6.2f Z0 =%3d  nr. of rays:%6ld\n", run.d_af, run.i_zf, run.l_beam);
        for (long ray = 1; ray <= run.l_beam; ++ray) {
            reset_ray(walk);
            walk.l_ray = ray;
            int rc = walk_ray(walk);
            // walk_end_fragment ends this fragment's rays, leaves the ray uncounted and goes on
            // with the next fragment.
            if (rc == walk_end_fragment) break;
            if (rc != 0) return rc;
            ++walk.l_rays_done;
            // Stop requests are checked between rays, so a run stops on a ray boundary.
            if ((rc = korvel_stop_requested()) != 0) return rc;
        }
        if (opt.b_check) std::printf("simain:i_ewmax=%d--------------------\n", run.i_ewmax);
        erwa_fragment_done(e);
        // Clearing d_stra keeps the next fragment's events from carrying a range word they did not
        // set.
        save_state.i_store = 0;
        save_state.d_stra = 0.0;
    }
    return 0;
}
