// The production target (type code 11) and the reaction target (type code 10):
// a ray reacts at a random depth, the projectile crossing the matter in front
// of the reaction point and the product the matter behind it; the product
// comes from fragmentation or fission kinematics or from a two-body or fusion
// channel, chosen by the element's reaction kind F. Rays of fragment-table
// entries that do not react cross the element as plain matter.
#pragma once

#include "run/functions.h"
#include "run/state.h"

// Run-wide state of the target elements.
struct TargetState {
    // Depth (cm) of the last reaction drawn in a production target, relative
    // to the target's middle plane; kept for beam rays and refused rays.
    double fragmentation_position = -1000.0;
};
extern TargetState target_state;

// One of the eleven channels of a reaction-target record: the product's mass
// (u) and charge and the fragment-table entry that reacts into it. The first
// channel stands in slots 4, 5 and 23, channel c (1 .. 10) in slots
// 31 + 3 (c - 1) to 33 + 3 (c - 1).
struct ReactionChannel {
    double af = 0.0;
    int zf = 0;
    int index = -1;
    // An empty channel (mass or charge 0) or a negative index never matches.
    bool active() const { return af != 0.0 && zf != 0 && index >= 0; }
};
inline ReactionChannel reaction_target_channel(const ElementRecord& rec, int c)
{
    const int s_af = c == 0 ? 4 : 31 + 3 * (c - 1);
    const int s_zf = c == 0 ? 5 : s_af + 1;
    const int s_id = c == 0 ? 23 : s_af + 2;
    return ReactionChannel{rec[s_af], trunc_int(rec[s_zf]), trunc_int(rec[s_id])};
}
constexpr int reaction_target_channels = 11;

// Production target, one ray. Af (u), Zf, e1 and e2 (MeV) are the current
// fragment-table entry i: i = 0 (the beam) crosses the whole target as a
// matter layer (its survival weight applied); any other entry reacts at a
// drawn depth and becomes the product, weighted by d_v_gs[i] / d_v_gs[1].
// Draws: the depth (one prn), the passage in front, the reaction, the passage
// behind. i_error: 0 the ray goes on, 1 it is lost (stopped, outside the
// fusion window, unsupported reaction kind, failed reaction step), 2 for a
// fragment index outside the table (fatal for the walk). A non-finite ray
// after the passage behind the reaction point stops the process (-1).
void target_(int i_element, const ElementData& d_data, Ray& d_teilchen, double Af, int Zf, int i,
             int& i_error, double e1, double e2);

// Reaction target, one ray of fragment-table entry i (Af and Zf are not used:
// the product comes from the first of the element's eleven channels that
// names entry i). The thickness (slot 15) grows by slot 18 per cm of x and
// may vary per ray (thickness modes 11 to 16, variation mode slot 28: 0 none,
// 1 uniform, 2 gaussian; other values stop the process, -82). A ray without a
// channel crosses the local thickness as matter. A reacting ray is weighted
// by d_v_gs[i] / d_v_gs[1] times the local areal thickness in mg/cm2.
// i_error as target_.
void reaction_target(int i_element, const ElementData& d_data, Ray& d_teilchen, double Af, int Zf, int i,
                     int& i_error);

// Why a target element of reaction kind F and distribution selector i_distr
// (slot 22, before the default) cannot make the product of charge Zf, or
// nullptr when it can: F from 0.001 to 0.99 has no momentum model; fission by
// the TKE table (0.99 < F < 1.01) needs 0 <= Zf <= 55; fusion-fission needs a
// selector of 1 to 4 (0 and below take the default). For a set-up check.
const char* target_reaction_problem(double F, int i_distr, int Zf);
