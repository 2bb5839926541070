/*
 * Computes a fragment's laboratory angles and energy after projectile fragmentation or in-flight
 * fission. fragment_kick classifies F and builds ProjectileMotion. Fragmentation takes a mean
 * shift plus a spread, or a Lorentzian by rejection for the reaction target with selector 3;
 * fission takes a TKE, a speed and an isotropic momentum. Both paths then pass through
 * boost_longitudinal, rotate_into_flight, fragment_exit and coulomb_deflection, in that order.
 * Random numbers come from prn and rnorm, so this call order fixes the order of draws. Early
 * returns happen before *out is written.
 */
#include "reactions/kinematics.h"

#include <cmath>

#include "core/random.h"
#include "core/state.h"

using namespace kinematics;

// Indexed by fragment charge in fission_tke; entries below 28 are 0, so table fission of such
// fragments gets zero TKE and zero speed.
const std::array<double, 56> d_es = {
    0,        0,        0,        0,        0,        0,        0,        0,
    0,        0,        0,        0,        0,        0,        0,        0,
    0,        0,        0,        0,        0,        0,        0,        0,
    0,        0,        0,        0,        134.3521, 134.7526, 141.8195, 147.0346,
    148.0879, 149.8454, 153.3483, 155.1108, 158.3671, 160.5039, 164.0065, 166.6412,
    171.4039, 174.6823, 186.3693, 175.1077, 159.3399, 152.8828, 147.6449, 153.8286,
    159.3774, 174.2707, 186.0931, 174.9499, 171.2434, 159.9284, 160.5759, 159.1804};

namespace {
// third serves the TKE formulas; third_coulomb serves only the grazing radius in
// coulomb_deflection.
constexpr double third = 0.3333333333333333;
constexpr double third_coulomb = 0.3333333333333;
}  // namespace

ProjectileMotion projectile_motion(double a, double b, double e, double ap)
{
    ProjectileMotion m;
    // Relativistic momentum per u, sqrt(T^2 + 2T u) with T = e, times the mass.
    m.p = ap * std::sqrt((two_u_mev + e) * e);
    // p over the total energy (u + e) ap.
    m.beta = m.p / ((u_mev + e) * ap);
    m.v = c_cm_s * m.beta;
    m.gamma = 1.0 / std::sqrt(1.0 - m.beta * m.beta);
    double ta = a / 1000.0;
    double tb = b / 1000.0;
    // a and b are slopes dx/dz and dy/dz in mrad; vz is chosen so the vector's length is v, and a
    // = b = 0 gives vz = v.
    m.vz = m.v / std::sqrt(1.0 + ta * ta + tb * tb);
    m.vx = ta * m.vz;
    m.vy = tb * m.vz;
    return m;
}

namespace {
// -gamma Af (p(e) - E(e) beta): minus the projectile-frame longitudinal
// momentum of a fragment of mass af moving with the energy e per u.
double energy_loss_shift(double factor, double ap, double af, double e, const ProjectileMotion& pm)
{
    // Energy per u after a loss that scales with factor and with af(ap - af).
    double ee = e - factor * af * (ap - af) / ((ap - 1.0) * ap);
    double w = u_mev + ee;
    // If w < u (ee < 0) the root is NaN, and fragment_kick then returns KICK_NO_SHIFT.
    return -pm.gamma * af * (std::sqrt(w * w - u_mev_sq) - w * pm.beta);
}
}  // namespace

double fragment_momentum_shift(double d_kauf, double ap, double af, double e,
                               const ProjectileMotion& pm, ShiftBands bands)
{
    // A positive factor scales the shift with the removed mass and 1/beta.
    if (d_kauf >= 0.0001) return 13.0 * std::fabs(ap - af) / pm.beta * d_kauf;
    // Negative selectors pick bands around -1, -2 and -3. The target bands include -0.5, -1.5 and
    // -2.5; the reaction-target bands exclude them, so d_kauf = -1.5 gives 0 there. Values between
    // -0.5 and 0.0001, or below -3.5, also give 0.
    if (bands == ShiftBands::target) {
        if (d_kauf > -1.5 && d_kauf <= -0.5) return 8.0 * std::fabs(ap - af);
        if (d_kauf > -2.5 && d_kauf <= -1.5) return energy_loss_shift(12.0, ap, af, e, pm);
        if (d_kauf > -3.5 && d_kauf <= -2.5) return energy_loss_shift(8.0, ap, af, e, pm);
    } else {
        if (d_kauf > -1.5 && d_kauf < -0.5) return 8.0 * std::fabs(ap - af);
        if (d_kauf > -2.5 && d_kauf < -1.5) return energy_loss_shift(12.0, ap, af, e, pm);
        if (d_kauf > -3.5 && d_kauf < -2.5) return energy_loss_shift(8.0, ap, af, e, pm);
    }
    return 0.0;
}

namespace {
// Cauchy deviate of half width hw, cut at ten half widths (one prn).
double lorentz_deviate(double hw)
{
    // 2 prn - 1 spans [-1, 1], so the tangent stays within ten half widths.
    return hw * std::tan(lorentz_cut * (2.0 * prn() - 1.0));
}
}  // namespace

double fragment_spread_width(int i_distr, double d_gold, double ap, double af)
{
    // Goldhaber keeps the sign of d_gold; Morrissey takes its magnitude.
    if (i_distr == 1) return 90.0 * std::sqrt(std::fabs(ap - af) * af / (ap - 1.0)) * d_gold;
    if (i_distr == 2) return std::fabs(d_gold) * 87.0 * std::sqrt(std::fabs(ap - af));
    if (i_distr == 3) return std::fabs(d_gold);
    return 0.0;
}

FrameMomentum fragment_spread(int i_distr, double d_gold, double ap, double af, double s)
{
    FrameMomentum m;
    if (i_distr == 1 || i_distr == 2) {
        double sigma = fragment_spread_width(i_distr, d_gold, ap, af);
        // Draw order pl, pt1, pt2.
        m.pl = sigma * rnorm() - s;
        m.pt1 = sigma * rnorm();
        m.pt2 = sigma * rnorm();
    } else if (i_distr == 3) {
        double hw = fragment_spread_width(i_distr, d_gold, ap, af);
        m.pl = lorentz_deviate(hw) - s;
        m.pt1 = lorentz_deviate(hw);
        m.pt2 = lorentz_deviate(hw);
    } else {
        // No spread: only the shift, with no draw.
        m.pl = -s;
    }
    return m;
}

FissionKind fission_kind(double f)
{
    // The negated test also sends NaN to none. Each kind covers one unit below 1.01, 2.01, and so
    // on; F = 2.5 gives brosa, and anything at or above 5.01 gives viola_heavy.
    if (!(f > 0.99)) return FissionKind::none;
    if (f < 1.01) return FissionKind::table;
    if (f < 2.01) return FissionKind::viola;
    if (f < 3.01) return FissionKind::brosa;
    if (f < 4.01) return FissionKind::hinde;
    if (f < 5.01) return FissionKind::coulomb;
    return FissionKind::viola_heavy;
}

bool fission_tke(FissionKind kind, int zp, double ap, int zf, double af, double* tke)
{
    double zp2 = static_cast<double>(zp) * zp;
    double zpf = static_cast<double>(zp - zf);
    switch (kind) {
    case FissionKind::table:
        // Rejects charges outside the table before indexing.
        if (zf < 0 || zf >= static_cast<int>(d_es.size())) return false;
        *tke = d_es[zf];
        return true;
    case FissionKind::viola:
        *tke = 22.2 + 0.1071 * zp2 / std::pow(ap, third);
        return true;
    case FissionKind::brosa:
        *tke = 0.14 * zp2 / std::pow(ap, third) - 30.0;
        return true;
    case FissionKind::hinde:
        *tke = 7.3 + 0.755 * zf * zpf / (std::pow(af, third) + std::pow(ap - af, third));
        return true;
    case FissionKind::coulomb:
        *tke = 1.43996 * zf * zpf / (2.0 + 1.64333 * (std::pow(af, third) + std::pow(ap - af, third)));
        return true;
    case FissionKind::viola_heavy:
        *tke = 7.3 + 0.1189 * zp2 / std::pow(ap, third);
        return true;
    case FissionKind::none:
        break;
    }
    return false;
}

double fission_speed(FissionKind kind, double tke, double ap, double af)
{
    // Both forms are non-relativistic momentum balance, v1^2 = 2 TKE m2 / (m1 (m1 + m2)), with a
    // total mass of 235 for the table form and ap otherwise.
    if (kind == FissionKind::table) return std::sqrt(2.0 * tke / u_mev / af / (1.0 + af / (235.0 - af)));
    return std::sqrt((ap - af) * (2.0 * tke / u_mev) / (ap * af));
}

FrameMomentum fission_momentum(double beta_f, double d_gold, double af, bool* ok)
{
    // Only the whole part counts: d_gold = 2.7 spreads by 20 %, and d_gold below 1 in magnitude
    // gives a fixed speed.
    const double spread = 0.1 * std::fabs(std::trunc(d_gold));
    double beta = beta_f * (1.0 + spread * rnorm());
    // The negated test also redraws NaN. draw counts the draws so far, including the first, so at
    // most fission_speed_redraw_limit are made.
    for (int draw = 1; !(std::fabs(beta) < 1.0); ++draw) {
        if (draw >= fission_speed_redraw_limit) {
            if (ok != nullptr) *ok = false;
            return FrameMomentum{};
        }
        beta = beta_f * (1.0 + spread * rnorm());
    }
    if (ok != nullptr) *ok = true;
    beta_f = beta;
    double gamma_f = std::sqrt(1.0 / (1.0 - beta_f * beta_f));
    double p = u_mev * beta_f * gamma_f * af;
    // acos(2u - 1) makes cos theta uniform, giving an isotropic direction.
    double theta = std::acos(2.0 * prn() - 1.0);
    double phi = run.d_pi * 2.0 * prn();
    FrameMomentum m;
    m.pt1 = p * std::sin(theta) * std::sin(phi);
    m.pt2 = p * std::sin(theta) * std::cos(phi);
    m.pl = p * std::cos(theta);
    return m;
}

double boost_longitudinal(const FrameMomentum& m, double af, const ProjectileMotion& pm)
{
    double pp = std::sqrt(m.pl * m.pl + m.pt1 * m.pt1 + m.pt2 * m.pt2);
    double mf = af * u_mev;
    double ecm = std::sqrt(mf * mf + pp * pp);
    // Lorentz boost gamma(pl + beta E); a fragment at rest in the frame gets gamma beta times its
    // mass, as if it moved with the projectile.
    return (ecm * pm.beta + m.pl) * pm.gamma;
}

LabMomentum rotate_into_flight(double pl, double pt1, double pt2, const ProjectileMotion& pm)
{
    LabMomentum r;
    double vh = std::sqrt(pm.vx * pm.vx + pm.vy * pm.vy);
    double v = pm.v;
    // Avoids dividing by a vanishing transverse speed.
    if (vh / v > 1e-10) {
        // Basis: pl along v, pt1 in the plane of v and the z axis, pt2 horizontal and
        // perpendicular to both.
        r.px = pl * pm.vx / v + pt1 * pm.vz * pm.vx / (v * vh) - pt2 * pm.vy / vh;
        r.py = pl * pm.vy / v + pt1 * pm.vz * pm.vy / (v * vh) + pt2 * pm.vx / vh;
        r.pz = pl * pm.vz / v - pt1 * vh / v;
    } else {
        // Along the axis the transverse orientation is undefined, so a random azimuth is drawn.
        double phi = run.d_pi * 2.0 * prn();
        r.px = std::cos(phi) * pt1 - std::sin(phi) * pt2;
        r.py = std::sin(phi) * pt1 + std::cos(phi) * pt2;
        r.pz = pl;
    }
    return r;
}

FragmentExit fragment_exit(const LabMomentum& p, double af)
{
    FragmentExit f;
    double pt = std::sqrt(p.px * p.px + p.py * p.py + p.pz * p.pz);
    double pu = pt / af;
    // pu is the momentum per u; e is the kinetic energy per u.
    f.e = std::sqrt(u_mev_sq + pu * pu) - u_mev;
    f.beta = pt / ((u_mev + f.e) * af);
    f.gamma = 1.0 / std::sqrt(1.0 - f.beta * f.beta);
    // Slopes in mrad, the inverse of projectile_motion's convention.
    f.a = p.px / p.pz * 1000.0;
    f.b = p.py / p.pz * 1000.0;
    return f;
}

void coulomb_deflection(FragmentExit* f, int zt, double at, int zf, double af, double d_wico)
{
    double r = 1.2 * (std::pow(af, third_coulomb) + std::pow(at, third_coulomb));
    // Grows with both charges, falls with fragment mass, beta^2, gamma and the grazing distance r,
    // and scales linearly with d_wico.
    double theta_c = static_cast<double>(zt) * zf * 2.88 / af / u_mev / (f->beta * f->beta) / f->gamma / r *
                     d_wico;
    double phi_c = 6.283185308 * prn();
    f->a = f->a + 1000.0 * theta_c * std::sin(phi_c);
    f->b = f->b + 1000.0 * theta_c * std::cos(phi_c);
}

void distribution_default(int* i_distr, double* d_gold)
{
    // A positive selector is kept as given.
    if (*i_distr > 0) return;
    if (*d_gold >= 0.0) {
        *i_distr = 1;
    } else {
        *i_distr = 2;
        *d_gold = -*d_gold;
    }
}

int fragment_kick(const FragmentInput& in, KickVariant variant, FragmentExit* out)
{
    bool fragmentation = in.f >= -0.001 && in.f < 0.001;
    FissionKind fk = fission_kind(in.f);
    // Neither fragmentation nor fission: returns before any draw.
    if (!fragmentation && fk == FissionKind::none) return KICK_NO_MODEL;

    ProjectileMotion pm = projectile_motion(in.a, in.b, in.e, in.ap);
    LabMomentum lab;

    if (fragmentation) {
        ShiftBands bands = variant == KickVariant::target ? ShiftBands::target : ShiftBands::reaction_target;
        double s = fragment_momentum_shift(in.d_kauf, in.ap, in.af, in.e, pm, bands);
        // NaN can come only from the energy-loss bands.
        if (std::isnan(s)) return KICK_NO_SHIFT;
        if (variant == KickVariant::reaction_target && in.i_distr == 3) {
            // Lorentzian by rejection: the fragment may not be faster than
            // the projectile along its flight.
            double hw = std::fabs(in.d_gold);
            double mf = in.af * u_mev;
            bool accepted = false;
            FrameMomentum m;
            // Unlike fragment_spread, the transverse part is one Lorentzian magnitude l2 under a
            // random azimuth.
            for (int attempt = 0; attempt < lorentz_rejection_limit; ++attempt) {
                double l1 = lorentz_deviate(hw);
                double l2 = lorentz_deviate(hw);
                double phi = 6.2831853 * prn();
                m.pl = l1 - s;
                m.pt1 = l2 * std::sin(phi);
                m.pt2 = l2 * std::cos(phi);
                double pp = std::sqrt(m.pt1 * m.pt1 + m.pt2 * m.pt2 + m.pl * m.pl);
                // m.pl is replaced by its laboratory value, so the accepted momentum goes straight
                // to the rotation without a second boost.
                m.pl = (std::sqrt(mf * mf + pp * pp) * pm.beta + m.pl) * pm.gamma;
                if (m.pl < pm.p) {
                    accepted = true;
                    break;
                }
            }
            if (!accepted) return KICK_REJECTION_LIMIT;
            lab = rotate_into_flight(m.pl, m.pt1, m.pt2, pm);
        } else {
            // Selectors other than 3 on the reaction target, and every selector on the target,
            // take the plain spread.
            FrameMomentum m = fragment_spread(in.i_distr, in.d_gold, in.ap, in.af, s);
            double pl = boost_longitudinal(m, in.af, pm);
            lab = rotate_into_flight(pl, m.pt1, m.pt2, pm);
        }
    } else {
        double tke = 0.0;
        if (!fission_tke(fk, in.zp, in.ap, in.zf, in.af, &tke)) return KICK_NO_TKE;
        double beta_f = fission_speed(fk, tke, in.ap, in.af);
        bool speed_ok = true;
        FrameMomentum m = fission_momentum(beta_f, in.d_gold, in.af, &speed_ok);
        if (!speed_ok) return KICK_NO_FISSION_SPEED;
        double pl = boost_longitudinal(m, in.af, pm);
        lab = rotate_into_flight(pl, m.pt1, m.pt2, pm);
    }

    FragmentExit f = fragment_exit(lab, in.af);
    // The deflection is drawn after the exit angles, and *out is written only once all steps have
    // succeeded.
    coulomb_deflection(&f, in.zt, in.at, in.zf, in.af, in.d_wico);
    *out = f;
    return KICK_OK;
}
