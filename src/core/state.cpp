/*
 * Defines the run-wide tables and deck options, and sizes every table one slot past its maximum so
 * that indices can run from 1 up to that maximum.
 */
#include "core/state.h"

RunTables run;
DeckOptions opt;

void RunTables::allocate()
{
    // Every position starts as E_END, so a list that was never filled reads as ended.
    i_data.assign(korvel_max_elements + 1, E_END);
    ElementRecord zero{};
    d_data.assign(korvel_max_elements + 1, zero);
    c_mem.assign(korvel_max_matrices + 1, std::string());
    d_a_all.assign(korvel_max_fragments + 1, 0.0);
    d_e1_all.assign(korvel_max_fragments + 1, 0.0);
    d_e2_all.assign(korvel_max_fragments + 1, 0.0);
    d_v_gs.assign(korvel_max_fragments + 1, 1.0);
    i_z_all.assign(korvel_max_fragments + 1, 0);
    erwa_name.assign(korvel_max_points + 1, std::string());
}
