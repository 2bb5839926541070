// The production target (type code 11) and the reaction target (type code 10):
// a ray reacts at a random depth, the projectile crossing the matter in front
// of the reaction point and the product the matter behind it; the product
// comes from fragmentation or fission kinematics or from a two-body or fusion
// channel, chosen by the element's reaction kind F. Rays of fragment-table
// entries that do not react cross the element as plain matter.
#pragma once

#include "core/elements.h"
#include "core/ray.h"

// Run-wide state of the target elements.
struct TargetState {
    // Depth (cm) of the last reaction drawn in a production target, relative
    // to the target's middle plane; kept for beam rays and refused rays.
    double fragmentation_position = -1000.0;
};
extern TargetState target_state;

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

// Warns once, at set-up, when the production target's momentum-width
// parameter (slot 13, with the selector of slot 22) spreads the momentum of
// the target's fragment (entry 1, at the beam energy) by more than a tenth:
// the fragments then fly far faster than the beam. Fragmentation only (for
// the Goldhaber and Morrissey models the parameter is a factor on the width,
// 1 the physical one). Returns whether it warned.
bool warn_target_momentum_width();
