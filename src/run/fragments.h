// The fragment table: the primary beam in entry 0, the target's fragment in
// entry 1, the deck's listed fragments, and rings of neighbouring nuclides
// around the target's fragment.
#pragma once

#include <vector>

// Completes the fragment table (masses in u d_a_all, charges i_z_all,
// reaction energies d_e1_all/d_e2_all in MeV; 501 entries each) from the
// beam (d_ab u, i_zb), the target's fragment (d_af0 u, i_zf0; 0 = no target),
// the number of rings i_turnm, the i_fraglist entries the deck defined and
// the target's reaction kind i_spalt (1: fission filter). Sets i_fmax, the
// last entry in use. i_primturn passes through unchanged. On a refusal prints
// its message and sets i_error to 1 (else 0), leaving the table partly built.
void siturn(double d_af0, int i_zf0, int i_turnm, double d_ab, int i_zb, std::vector<double>& d_a_all,
            std::vector<int>& i_z_all, std::vector<double>& d_e1_all, std::vector<double>& d_e2_all,
            int& i_fmax, int& i_primturn, int i_fraglist, int i_spalt, int& i_error);
