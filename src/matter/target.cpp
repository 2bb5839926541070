#include "matter/target.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "matter/cancellation.h"
#include "matter/energy_loss.h"
#include "matter/layer.h"
#include "reactions/channels.h"
#include "reactions/kinematics.h"
#include "matter/tacross.h"
#include "core/abort.h"
#include "core/elements.h"
#include "core/numbers.h"
#include "core/random.h"
#include "core/ray.h"
#include "core/state.h"

TargetState target_state;

namespace {

// The fixed matter of one target element.
struct TargetMatter {
    double at = 0.0;    // mass, u
    int zt = 0;         // charge or compound code
    double rho = 0.0;   // mg/cm3
    double klwi = 0.0, enstr = 0.0, lr = 0.0;
};

TargetMatter target_matter(const ElementRecord& rec)
{
    TargetMatter m;
    m.at = rec[1];
    m.zt = trunc_int(rec[2]);
    m.rho = rec[3];
    m.klwi = rec[11];
    m.enstr = rec[12];
    m.lr = rec[16];
    return m;
}

// A homogeneous slab of `length` cm of the target's matter, no charge change;
// the weight gets the survival probability only when it is not 0.
int passage(Ray& t, const TargetMatter& m, double length)
{
    int err = 0;
    matter(t, m.at, m.zt, m.rho, 0, length, 0.0, 0.0, 0.0, 0.0, 0.0, m.klwi, m.enstr, 0.0, 1.0, 1.0, m.lr, err);
    return err;
}

// Moves the ray from the target's middle plane back to its entrance face and
// through the matter in front of the reaction point at `depth` cm. The
// target's losses are in the production rate, so this passage carries no
// survival weight: the weight is set aside in `w0` (the caller restores it).
// Returns the passage's error value.
int pass_to_reaction_point(Ray& t, const TargetMatter& m, double len, double depth, double& w0)
{
    w0 = t[R_W];
    t[R_W] = 0.0;
    t[R_X] = t[R_X] - t[R_A] * len / 2.0 / 1000.0;
    t[R_Y] = t[R_Y] - t[R_B] * len / 2.0 / 1000.0;
    return passage(t, m, depth);
}

// Reaction window of the fusion kinds: depths (cm) at which the projectile
// has slowed to the upper and to the lower beam energy of the window.
struct Window {
    double e_hi = 0.0, e_lo = 0.0;   // MeV/u
    double t1 = 0.0, t2 = 0.0;       // cm
};

Window reaction_window(const Ray& t, const TargetMatter& m, double c_lo, double c_hi)
{
    const double e = t[R_E], ap = t[R_MASS];
    const int zp = trunc_int(t[R_Z]);
    const double k = (ap + m.at) / (m.at * ap);
    Window w;
    w.e_hi = std::max(k * c_hi, 0.0);
    w.e_lo = std::max(k * c_lo, 0.0);
    const double r = sirange(ap, zp, e, m.at, m.zt) / m.rho;
    w.t1 = r - sirange(ap, zp, w.e_hi, m.at, m.zt) / m.rho;
    w.t2 = r - sirange(ap, zp, w.e_lo, m.at, m.zt) / m.rho;
    return w;
}

// False, after the message, when the beam's energy does not reach the
// window (named `kind` in the message) anywhere in the target of len cm.
bool window_in_target(const Window& w, double len, const char* kind)
{
    if (w.t1 > len) {
        std::printf("Beam energy is higher than the %s window (%lf-%lf).\n", kind, w.e_hi, w.e_lo);
        return false;
    }
    if (w.t2 < 0.0) {
        std::printf("Beam energy is lower than the %s window (%lf-%lf).\n", kind, w.e_hi, w.e_lo);
        return false;
    }
    return true;
}

bool is_fragment_kick(double f)
{
    return f >= -0.001;
}

// The two-body and fusion channels by the band of F (F < -0.001). Returns the
// channel's result, or 1 after the message for a kind outside every band.
int reaction_channel(double f, Ray& t, double ex3, double ex4, double thmin, double thmax, int zp, double ap,
                     int zt, double at, int zf, double af, int i_distr, double d_gold)
{
    double* in = &t[1];
    if (f > -1.5 && f < -0.001)
        return reaction_inelastic_scattering(in, ex3, ex4, thmin, thmax, zp, ap, zt, at, zf, af);
    if (f > -3.5 && f <= -1.5)
        return reaction_fusion(in, ex3, ex4, thmin, thmax, zp, ap, zt, at, zf, af, i_distr);
    if (f > -5.5 && f <= -3.5)
        return reaction_fusion_fission(in, ex3, ex4, thmin, thmax, zp, ap, zt, at, zf, af, i_distr, d_gold);
    if (f > -100.5 && f < -99.5)
        return reaction_radiative_capture(in, ex3, ex4, thmin, thmax, zp, ap, zt, at, zf, af, i_distr);
    std::printf("KORVEL does not support F_fiss %lf  <=-4\n", f);
    return 1;
}

// Fragmentation or fission kick; the ray becomes the fragment (x, y kept).
// Returns 0, or 1 after a message when the kinematics define no product.
int fragment_step(Ray& t, KickVariant variant, double f, int zp, double ap, int zt, double at, int zf, double af,
                  double d_kauf, double d_gold, int i_distr, double d_wico)
{
    FragmentInput in;
    in.a = t[R_A];
    in.b = t[R_B];
    in.e = t[R_E];
    in.ap = ap;
    in.zp = zp;
    in.af = af;
    in.zf = zf;
    in.at = at;
    in.zt = zt;
    in.d_kauf = d_kauf;
    in.d_gold = d_gold;
    in.i_distr = i_distr;
    in.d_wico = d_wico;
    in.f = f;
    FragmentExit out;
    switch (fragment_kick(in, variant, &out)) {
    case KICK_OK:
        break;
    case KICK_NO_MODEL:
        std::printf("KORVEL does not support F_fiss %lf (no momentum model between 0.001 and 0.99)\n", f);
        return 1;
    case KICK_NO_TKE:
        std::printf("KORVEL has no fission TKE for Zf=%d (table of Z 0 to 55), F_fiss %lf\n", zf, f);
        return 1;
    case KICK_NO_SHIFT:
        std::printf("KORVEL has no energy-loss momentum shift for Af=%lf from Ap=%lf at %lf MeV/u:"
                    " the ray is lost\n",
                    af, ap, t[R_E]);
        return 1;
    case KICK_NO_FISSION_SPEED:
        std::printf("KORVEL found no fission speed below c in %d draws of its spread (d_gold %lf):"
                    " the ray is lost\n",
                    fission_speed_redraw_limit, d_gold);
        return 1;
    default:
        std::printf("KORVEL found no Lorentzian fragment momentum in %d attempts (Af=%lf, Ap=%lf)\n",
                    lorentz_rejection_limit, af, ap);
        return 1;
    }
    t[R_A] = out.a;
    t[R_B] = out.b;
    t[R_E] = out.e;
    t[R_MASS] = af;
    t[R_Z] = zf;
    t[R_EL] = 0.0;
    return 0;
}

// The reaction at the reaction point: a two-body or fusion channel (excitation
// energies ex3, ex4, angles thmin .. thmax) or the fragmentation or fission
// kick turns the ray into the fragment (zf, af). Returns 0, or 1 when the
// reaction gives no product (the ray is lost).
int react(Ray& t, const TargetMatter& m, const ElementRecord& rec, KickVariant variant, double f, double ex3,
          double ex4, double thmin, double thmax, int zf, double af)
{
    const double ap = t[R_MASS];
    const int zp = trunc_int(t[R_Z]);
    int i_distr = trunc_int(rec[22]);
    double d_gold = rec[13];
    distribution_default(&i_distr, &d_gold);

    const int r = is_fragment_kick(f)
                      ? fragment_step(t, variant, f, zp, ap, m.zt, m.at, zf, af, rec[20], d_gold, i_distr, rec[14])
                      : reaction_channel(f, t, ex3, ex4, thmin, thmax, zp, ap, m.zt, m.at, zf, af, i_distr, d_gold);
    return r != 0 ? 1 : 0;
}

bool valid_fragment_index(int i)
{
    return i >= 0 && i < static_cast<int>(run.d_v_gs.size()) && i < static_cast<int>(production.d_target_mu.size()) &&
           run.d_v_gs.size() > 1;
}

}  // namespace

void target_(int i_element, const ElementData& d_data, Ray& t, double Af, int Zf, int i, int& i_error, double e1,
             double e2)
{
    if (opt.b_check) std::printf("   target: is being processed.");
    i_error = 0;
    const ElementRecord& rec = d_data[i_element];
    const TargetMatter m = target_matter(rec);
    const double len = rec[15] / m.rho;
    const double f = rec[21];

    if (!valid_fragment_index(i)) {
        std::printf("target_: fragment index %d outside the fragment table\n", i);
        i_error = 2;
        return;
    }

    // The primary beam crosses the target as matter.
    if (i == 0) {
        i_error = passage(t, m, len);
        return;
    }

    // Reaction depth from the entrance face, cm.
    double depth;
    if (f > -5.5 && f < -1.5) {
        Window w = reaction_window(t, m, e1, e2);
        if (!window_in_target(w, len, "fusion")) {
            i_error = 1;
            return;
        }
        double t1 = std::max(w.t1, 0.0);
        double t2 = std::min(w.t2, len);
        double u = prn();
        t[R_W] = t[R_W] * ((t2 - t1) / len);
        depth = t1 + u * (t2 - t1);
    } else if (production.d_target_mu[i] != 0.0) {
        // Density exp(-mu rho depth) on [0, L]: inverse of the truncated
        // exponential. Where exp(-mu rho L) is 1 to its last digits (1 - ymin
        // would make every depth 0, or a few depths only) or beyond the
        // double range, (1 - ymin) u + ymin = 1 + expm1(-mu rho L) (1 - u).
        const double mu = production.d_target_mu[i];
        const double ymin = std::exp(-mu * len * m.rho);
        double u = prn();
        if (difference_lost(1.0, ymin) || !std::isfinite(ymin))
            depth = std::log1p(std::expm1(-mu * len * m.rho) * (1.0 - u)) / (-mu * m.rho);
        else
            depth = std::log((1.0 - ymin) * u + ymin) / (-mu * m.rho);
    } else {
        depth = prn() * len;
    }
    target_state.fragmentation_position = depth - len / 2.0;

    double w0 = 0.0;
    i_error = pass_to_reaction_point(t, m, len, depth, w0);
    if (i_error != 0) return;

    const double de_p = t[R_DE];
    if (react(t, m, rec, KickVariant::target, f, e1, e2, rec[25], rec[26], Zf, Af) != 0) {
        i_error = 1;
        return;
    }

    t[R_W] = 0.0;
    i_error = passage(t, m, len - depth);

    for (int k = 0; k < static_cast<int>(t.size()); ++k) {
        if (!std::isfinite(t[k])) {
            std::printf("after[%d]: %le\n", k, len - depth);
            korvel_abort(-1);
        }
    }

    t[R_X] = t[R_X] - t[R_A] * len / 2.0 / 1000.0;
    t[R_Y] = t[R_Y] - t[R_B] * len / 2.0 / 1000.0;
    t[R_W] = run.d_v_gs[i] * w0 / run.d_v_gs[1];
    t[R_DE] = t[R_DE] + de_p;
}

void reaction_target(int i_element, const ElementData& d_data, Ray& t, double /*Af*/, int /*Zf*/, int i,
                     int& i_error)
{
    if (opt.b_check) std::printf("   target_: is being processed.");
    const ElementRecord& rec = d_data[i_element];
    const TargetMatter m = target_matter(rec);
    const double f = rec[21];

    // Thickness at x = 0 and its slope, varied for this ray only.
    double t0 = rec[15];
    double s1 = rec[18];
    const int i_mode = trunc_int(rec[6]);
    if (i_mode > 10 && i_mode <= 16) {
        const int i_modeu = trunc_int(rec[28]);
        if (i_modeu == 1) {
            t0 = t0 * (1.0 + (prn() - 0.5) * rec[29]);
            s1 = s1 * (1.0 + (prn() - 0.5) * rec[30]);
        } else if (i_modeu == 2) {
            t0 = t0 * (1.0 + rnorm() * rec[29]);
            s1 = s1 * (1.0 + rnorm() * rec[30]);
        } else if (i_modeu != 0) {
            std::printf("  siwedge : i_modeu = %3d\n", i_modeu);
            korvel_abort(-82);
        }
    }

    i_error = 0;
    double len = (s1 * t[R_X] + t0) / m.rho;
    if (len < 0.0) len = 0.0;

    if (!valid_fragment_index(i)) {
        std::printf("reaction_target: fragment index %d outside the fragment table\n", i);
        i_error = 2;
        return;
    }

    // The first channel that names entry i.
    double af = 0.0;
    int zf = 0;
    bool found = false;
    for (int c = 0; c < reaction_target_channels && !found; ++c) {
        const ReactionChannel ch = reaction_target_channel(rec, c);
        if (ch.active() && ch.index == i) {
            af = ch.af;
            zf = ch.zf;
            found = true;
        }
    }

    if (!found) {
        i_error = passage(t, m, len);
        return;
    }

    double depth;
    if (f > -5.5 && f < -1.5) {
        Window w = reaction_window(t, m, rec[24], rec[25]);
        if (!window_in_target(w, len, "reaction")) {
            i_error = 1;
            return;
        }
        const double t1 = std::max(w.t1, 0.0);
        const double t2 = std::min(w.t2, len);
        depth = t1 + prn() * (t2 - t1);
    } else {
        depth = prn() * len;
    }

    double w0 = 0.0;
    i_error = pass_to_reaction_point(t, m, len, depth, w0);
    if (i_error != 0) return;

    const double de_p = t[R_DE];
    if (react(t, m, rec, KickVariant::reaction_target, f, rec[24], rec[25], rec[26], rec[27], zf, af) != 0) {
        i_error = 1;
        return;
    }

    t[R_W] = 0.0;
    i_error = passage(t, m, len - depth);
    t[R_X] = t[R_X] - t[R_A] * len / 2.0 / 1000.0;
    t[R_Y] = t[R_Y] - t[R_B] * len / 2.0 / 1000.0;
    t[R_DE] = t[R_DE] + de_p;
    // Local areal thickness: the number of target nuclei the ray meets.
    t[R_W] = run.d_v_gs[i] * w0 / run.d_v_gs[1] * (len * m.rho);
}

const char* target_reaction_problem(double F, int i_distr, int Zf)
{
    if (F >= 0.001 && F <= 0.99) return "no momentum model for a reaction kind between 0.001 and 0.99";
    if (fission_kind(F) == FissionKind::table && (Zf < 0 || Zf > 55))
        return "the fission TKE table covers fragment charges 0 to 55 only";
    if (F > -5.5 && F <= -3.5 && i_distr > 4)
        return "fusion-fission knows TKE systematics for i_dist 1 to 4 only";
    return nullptr;
}

bool warn_target_momentum_width()
{
    if (run.i_zf0 == 0 || run.d_a_all.size() < 2) return false;
    for (int i = 1; i <= korvel_max_elements && run.i_data[i] != E_END; ++i) {
        if (run.i_data[i] != E_TARGET) continue;
        const ElementRecord& s = run.d_data[i];
        if (!(s[21] >= -0.001 && s[21] < 0.001)) return false;  // fragmentation only
        int i_distr = trunc_int(s[22]);
        double d_gold = s[13];
        distribution_default(&i_distr, &d_gold);
        const double af = run.d_a_all[1];
        const double e = run.d_ebeam;
        const double width = fragment_spread_width(i_distr, d_gold, run.d_ab, af);
        const double p = af * std::sqrt((kinematics::two_u_mev + e) * e);
        if (!(p > 0.0) || !(std::fabs(width) > 0.1 * p)) return false;
        std::printf("warning: target (element %d): a momentum width of %.4g MeV/c is %.0f %% of the momentum "
                    "of fragment 1 (%.4g MeV/c at %.4g MeV/u): its energies will lie far above the beam's. "
                    "Line 4 field 3 is a factor on the model's width (1 gives the physical width).\n",
                    i, std::fabs(width), 100.0 * std::fabs(width) / p, p, e);
        return true;
    }
    return false;
}
