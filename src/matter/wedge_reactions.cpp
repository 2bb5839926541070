#include "matter/wedge_reactions.h"

#include <cstdio>

#include "matter/layer.h"
#include "matter/wedge.h"
#include "reactions/kinematics.h"
#include "reactions/yield_cache.h"
#include "core/elements.h"
#include "core/numbers.h"
#include "core/random.h"
#include "core/ray.h"

WedgeReactionLayer wedge_reaction_layer(const ElementRecord& s, double t0, double t1, double t2)
{
    WedgeReactionLayer w;
    w.d_aw = s[1];
    w.i_aw = trunc_int(0.5 + w.d_aw);
    w.i_zw = trunc_int(s[2]);
    w.rho = s[3];
    w.t0 = t0;
    w.t1 = t1;
    w.t2 = t2;
    w.d_klwi = s[11];
    w.d_enstr = s[12];
    w.d_gold = s[20];
    w.d_wico = s[21];
    w.d_lr = s[22];
    w.d_chstr = s[23];
    return w;
}

namespace {

// One homogeneous slab of the wedge's material, g1 cm thick, on the ray.
void slab_passage(const WedgeReactionLayer& w, double g1, Ray& t, int& i_error)
{
    matter(t, w.d_aw, w.i_zw, w.rho, 0, g1, 0.0, 0.0, 0.0, 0.0, 0.0, w.d_klwi, w.d_enstr,
           w.d_chstr, 1.0, 1.0, w.d_lr, i_error);
}

}  // namespace

bool wedge_reaction(const WedgeReactionLayer& w, double d_path, Ray& t, int& i_error)
{
    i_error = 0;
    const double w1 = prn();
    {
        const int ap = trunc_int(t[R_MASS] + 0.5);
        const int zp = trunc_int(t[R_Z]);
        const double yield = fragmentation_total_yields(zp, ap, w.i_zw, w.i_aw, w.t0, t[R_E]);
        const double w2 = yield * d_path / w.t0;
        if (!(w2 >= w1)) return false;  // no reaction (also for a yield that is not a number)
    }

    // reaction depth along the path, mg/cm2
    const double depth = d_path * prn();
    // no survival factor on this road: the matter passages see weight 0
    const double weight = t[R_W];
    t[R_W] = 0.0;

    // from the central plane to the reaction depth, then the first part
    const double to_depth = (depth - d_path / 2.0) / w.rho;
    t[R_X] += to_depth * t[R_A] / 1000.0;
    t[R_Y] += to_depth * t[R_B] / 1000.0;
    slab_passage(w, depth / w.rho, t, i_error);
    if (i_error != 0) return true;

    // the ion at the reaction point
    double x = t[R_X], a = t[R_A], y = t[R_Y], b = t[R_B];
    const double e = t[R_E];
    const double mass = t[R_MASS];
    const int zp = trunc_int(t[R_Z]);
    const double de_first = t[R_DE];

    int zf = zp, af = trunc_int(mass + 0.5);
    fragmentation(zp, af, w.i_zw, w.i_aw, w.t0, &zf, &af, e);

    // projectile-fragmentation kick: shift 13 |A - Af| / beta, Goldhaber or
    // Morrissey spread, Coulomb deflection by a nucleus of the wedge
    FragmentInput in;
    in.a = a;
    in.b = b;
    in.e = e;
    in.ap = mass;
    in.zp = zp;
    in.af = af;
    in.zf = zf;
    in.at = w.i_aw;
    in.zt = w.i_zw;
    in.d_kauf = 1.0;
    in.d_gold = w.d_gold;
    in.i_distr = 0;
    distribution_default(&in.i_distr, &in.d_gold);
    in.d_wico = w.d_wico;
    in.f = 0.0;
    FragmentExit out;
    const int status = fragment_kick(in, KickVariant::target, &out);
    if (status != KICK_OK) {
        printf("<E> siwedge: no fragment momentum for the reaction inside the wedge (status %d)\n",
               status);
        i_error = 2;
        return true;
    }
    a = out.a;
    b = out.b;

    // back to the central plane along the fragment's direction
    x -= to_depth * a / 1000.0;
    y -= to_depth * b / 1000.0;
    t[R_X] = x;
    t[R_A] = a;
    t[R_Y] = y;
    t[R_B] = b;
    t[R_E] = out.e;
    t[R_MASS] = af;
    t[R_Z] = zf;
    t[R_EL] = 0.0;
    const double rest = (d_path - depth) / w.rho;
    t[R_X] += rest * a / 1000.0;
    t[R_Y] += rest * b / 1000.0;
    t[R_W] = 0.0;

    // the rest of the wedge: its central thickness less the depth, searched
    // from the central-plane position with the fragment's slopes
    const WedgeExit exit = wedge_exit(x, a, b, w.t0 - depth, w.t1, w.t2, w.rho);
    if (!exit.found) {
        printf("  siwedge: keine reelle loesung. d_radikant =%20.6le\n", exit.radicand);
        i_error = 1;
        return true;
    }
    // a rest without matter leaves the loss of the first part alone
    t[R_DE] = 0.0;
    slab_passage(w, exit.path / w.rho, t, i_error);
    if (i_error != 0) return true;

    t[R_X] -= (exit.path / 2.0) / w.rho * t[R_A] / 1000.0;
    t[R_Y] -= (exit.path / 2.0) / w.rho * t[R_B] / 1000.0;
    t[R_W] = weight;
    t[R_DE] += de_first;
    return true;
}
