// Fragmentation inside a planar wedge: a thick wedge is itself a target.
// Every ray that crosses a planar wedge while the primary-beam mode asks for
// reactions inside layers is tested for a fragmentation reaction on its path;
// a reacting ray crosses the wedge as two matter passages around a random
// reaction depth, turned at that depth into a fragment drawn from the
// fragmentation yield cache, with the momentum kick of projectile
// fragmentation and the Coulomb deflection in the field of a wedge nucleus.
#pragma once

#include "core/elements.h"
#include "core/ray.h"

// The wedge as the reaction test sees it (record values, thickness law after
// the per-ray variation).
struct WedgeReactionLayer {
    double d_aw = 0.0;    // material mass, u
    int i_aw = 0;         // its mass number (rounded)
    int i_zw = 0;         // material charge, or compound code above 200
    double rho = 0.0;     // density, mg/cm3
    double t0 = 0.0;      // central thickness T0, mg/cm2
    double t1 = 0.0;      // T1, mg/cm2 per cm
    double t2 = 0.0;      // T2, mg/cm2 per cm2
    double d_klwi = 0.0;  // angular straggling multiplier
    double d_enstr = 0.0; // energy straggling multiplier
    double d_lr = 0.0;    // radiation length, mg/cm2
    double d_chstr = 0.0; // charge-state mode of the two matter passages
    double d_gold = 0.0;  // momentum-width parameter g (>= 0 Goldhaber, < 0 Morrissey with -g)
    double d_wico = 0.0;  // Coulomb-deflection factor w
};

// The layer of a wedge record (slots 1, 2, 3, 11, 12, 20 to 23) with the
// thickness coefficients t0..t2 of this ray.
WedgeReactionLayer wedge_reaction_layer(const ElementRecord& s, double t0, double t1, double t2);

// Reaction test and reaction of one ray that arrives at the wedge's central
// plane and crosses the areal density d_path (mg/cm2, from the exit search
// with the entry slopes). Draws one uniform number; when the ion's total
// yield of the layer (yield cache) scaled to the path, Y * d_path / T0, is
// below it, returns false with the ray untouched. Otherwise the ray reacts:
// a uniform draw for the depth, the first matter passage, the fragment's
// draw, the momentum kick (three normal draws, the rotation azimuth when the
// ion flies along the axis, the Coulomb azimuth), the second matter passage;
// the ray leaves on the central plane as the fragment (0 electrons unless
// the charge-state mode changes them) with its weight on entry and the
// energy loss (MeV) of both passages; returns true. i_error: 0; 1 when the
// ray is lost (the ion stops in a passage, or the rest of the wedge has no
// exit; weight 0); 2 (fatal, with a message) when a matter passage asks for
// charge changes that are not available. A full yield cache stops the
// process (-53).
bool wedge_reaction(const WedgeReactionLayer& w, double d_path, Ray& d_teilchen, int& i_error);
