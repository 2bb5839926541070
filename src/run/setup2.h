// Second set-up pass over the element list: replays the loops, keeps the
// running beam-line length and the positions of the expected-value points,
// completes the element records for tracking and hands the beam energy on.
#pragma once


constexpr int korvel_max_loop_levels = 20;

// State of the second pass that the per-element set-up needs.
struct Setup2State {
    // The beam element met so far (mass in u, nuclear charge); 0 before it.
    // The fusion barrier of a target uses them.
    double d_beam_mass = 0.0;
    double d_beam_z = 0.0;
    // Running beam-line length in cm.
    double d_length = 0.0;
};
extern Setup2State setup2_state;

// Loop records of the replay: element index of the LOOP element and its
// starting pass count, per level.
struct LoopRecord {
    int i_element = 0;
    int i_count = 0;
};

// 1 when every open loop level (0 .. depth-1) is on its first pass, its
// passes still to run equal to its starting count, or when none is open.
int siinit_chk_first_loop(int depth, const int* remaining, const LoopRecord* loops);

// Checks the loops of the element list before anything is set up: a LOOP
// inside an open loop (-46), an ENDLOOP without a LOOP (-47), and the
// elements that cannot stand inside a loop: beam (-22), save unless the list
// mode is 5 or 6 (-27), READ (-28), reaction target (-30), target (-31),
// charge states (-44), and wedge and stop in a loop of more than one pass
// (-66). Prints the refusal and stops the process with its code.
void siinit_check_loops();

// Second set-up pass over run.i_data / run.d_data: checks the loops, replays
// them, fills run.d_sleng and run.i_ewumlad (sized i_ewmax + 1 by the
// driver), sets run.d_ebeam, run.i_primmode, the expected-value point slots
// and the end-of-loop slots, the rigidity-slit windows, the derived values of
// the gas-drift, matter, wedge and stop elements (derived.h), checks the
// cooler modes (0 to 3), refuses the target, reaction-target and decay
// elements (no handlers in this version), and prints
// "Total length is ..." at the end element. A fatal finding prints its
// message and sets opt.b_error (the run ends with -15) or stops the process.
// A stop signal (core/abort.h) ends the replay of a loop at the end of a
// pass: the pass returns without error and the driver ends the run.
void siinit();
