/*
 * Implements the reaction channels declared in the header. cm_frame turns the ray's energy and
 * slopes into a centre-of-mass system with the target at rest. Each channel builds the outgoing
 * nucleus's momentum and energy in that system. Scattering, fusion and capture pass it to
 * finish_product, which boosts it along z, turns it by the projectile angles and writes slopes and
 * energy back into the ray. Fusion-fission boosts its fragment itself and hands it to
 * rotate_into_flight. The prn and rnorm draws come in a fixed order per call, so changing that
 * order changes every later random number.
 */
#include "reactions/channels.h"

#include <cmath>
#include <cstdio>

#include "reactions/kinematics.h"
#include "reactions/mass.h"
#include "core/numbers.h"
#include "core/random.h"
#include "core/state.h"

namespace {

constexpr double u = kinematics::u_mev;
constexpr double third = 0.3333333333333333;
constexpr double pi8 = 3.14159265;   // the angle constant of the scattering and evaporation draws

// Centre-of-mass system of the projectile (ray) on a target nucleus at rest
// of mass energy m2, with the projectile's direction.
struct CmFrame {
    double e1 = 0.0;       // projectile total energy, MeV
    double pc1 = 0.0;      // projectile momentum, MeV/c
    double e2 = 0.0;       // target mass energy, MeV
    double beta_cm = 0.0;
    double gamma_cm = 1.0;
    double alpha = 0.0;    // projectile angle in x-z, rad
    double beta = 0.0;     // projectile angle in y-z, rad
};

CmFrame cm_frame(const double* in, double ap, double m2)
{
    CmFrame f;
    // Energy per u over u plus one gives the projectile's Lorentz factor; for example, in[4] equal
    // to u gives gamma1 = 2 and pc1 = Ap*u*sqrt(3).
    double gamma1 = 1.0 + in[4] / u;
    f.e1 = ap * u * gamma1;
    f.pc1 = ap * u * std::sqrt(gamma1 * gamma1 - 1.0);
    f.e2 = m2;
    // The target is at rest, so the system's velocity is total momentum over total energy.
    f.beta_cm = f.pc1 / (f.e1 + f.e2);
    f.gamma_cm = 1.0 / std::sqrt(1.0 - f.beta_cm * f.beta_cm);
    // Slopes in mrad become angles through atan; finish_product writes p_perp/pz*1000 back, which
    // undoes this step.
    f.alpha = std::atan(in[1] / 1000.0);
    f.beta = std::atan(in[3] / 1000.0);
    return f;
}

// Boosts a product of mass energy m with the centre-of-mass momentum
// (px, py, pz) and energy e3 into the laboratory, turns it into the
// projectile's direction and writes its angles, and on success its energy per
// u. Success: it moves forward (and, with need_energy, has kinetic energy).
bool finish_product(double* in, const CmFrame& f, double px, double py, double pz, double e3, double m,
                    bool need_energy)
{
    // Lorentz boost along z: pz' = gamma(pz + beta E), E' = gamma(E + beta pz).
    double pz1 = (pz + f.beta_cm * e3) * f.gamma_cm;
    double e3l = (e3 + f.beta_cm * pz) * f.gamma_cm;
    // The x-z turn by alpha comes first and feeds pz2 into the y-z turn by beta; swapping the two
    // would give other slopes.
    double px2 = std::cos(f.alpha) * px + std::sin(f.alpha) * pz1;
    double pz2 = -std::sin(f.alpha) * px + std::cos(f.alpha) * pz1;
    double py3 = std::cos(f.beta) * py + std::sin(f.beta) * pz2;
    double pz3 = -std::sin(f.beta) * py + std::cos(f.beta) * pz2;
    if (pz3 < 0.0) std::printf("*** warning backward scattered ions, KORVEL can't handle opposite direction.\n");
    in[1] = px2 / pz3 * 1000.0;
    in[3] = py3 / pz3 * 1000.0;
    // On failure, the slopes have already been overwritten and the energy is set to 0.
    if (pz3 > 0.0 && (!need_energy || e3l > m)) {
        in[4] = (e3l - m) / (m / u);
        return true;
    }
    in[4] = 0.0;
    return false;
}

// Kinetic energy (MeV) of an evaporated particle before the barrier.
double evaporation_energy(int i_distr, double estar, int a3, double t)
{
    // Used only by modes 2, 12 and 22.
    double ea = 10.0 * estar / static_cast<double>(a3);
    switch (i_distr) {
    case 1: return 1.7;
    case 2: return 2.0 * std::sqrt(ea);
    case 11: return rMB(1.1333333333333333);
    case 12: return rMB(2.0 * std::sqrt(ea) / 1.5);
    case 13: return rMB(2.0 * t / 1.5);
    case 21: return rMB2(0.85);
    case 22: return rMB2(std::sqrt(ea));
    case 23: return rMB2(t);
    // Mode 3 and every unlisted selector give twice the temperature.
    default: return 2.0 * t;
    }
}

// Isotropic unit direction from two prn draws (theta, then phi).
void isotropic_direction(double* dx, double* dy, double* dz)
{
    // A cosine drawn uniformly in -1..1 makes the direction uniform over the sphere.
    double theta = std::acos(2.0 * prn() - 1.0);
    double phi = pi8 * 2.0 * prn();
    *dx = std::cos(phi) * std::sin(theta);
    *dy = std::sin(phi) * std::sin(theta);
    *dz = std::cos(theta);
}

}  // namespace

int reaction_inelastic_scattering(double* in, double ex3, double ex4, double thmin, double thmax, int Zp,
                                  double Ap, int Zt, double At, int Zf, double Af)
{
    double m2 = At * u;
    double m3 = Af * u + ex3;
    int zr = Zp + Zt - Zf;
    // Recoil charge and mass follow from conservation; the +0.5 rounds the summed mass number.
    int ar = trunc_int(Ap + At - Af + 0.5);
    double m4 = simass(zr, ar, 1) * u + ex4;
    // Mass mode 1 adds 0.511 MeV for each unit of Zt - zr.
    if (mass_tables.b_mass_mode == 1) m4 += 0.511 * (Zt - zr);

    CmFrame f = cm_frame(in, Ap, m2);
    // Boost with -beta_cm. The target's energy becomes gamma*m2, and w is the total energy in the
    // centre-of-mass system.
    double e1cm = (f.e1 - f.beta_cm * f.pc1) * f.gamma_cm;
    double e2cm = f.e2 * f.gamma_cm;
    double w = e1cm + e2cm;

    double u1 = prn();
    double theta = std::acos(2.0 * u1 - 1.0);
    // The same u1 is mapped into [cmin, cmax], so cos(theta) stays uniform inside the range. For
    // thmin 0, thmax 90 and u1 0.5: cmin 1, cmax 0.5, u1 0.75, theta 60 degrees.
    if (thmin >= 0.0 && thmax > thmin && thmax <= 180.0) {
        double cmin = (1.0 + std::cos(thmin / 180.0 * pi8)) / 2.0;
        double cmax = (1.0 + std::cos(thmax / 180.0 * pi8)) / 2.0;
        u1 = cmin + (cmax - cmin) * u1;
        theta = std::acos(2.0 * u1 - 1.0);
    } else {
        std::printf("*** warning inconsistent angular range for theta, use 0-180deg.\n");
    }
    double phi = pi8 * 2.0 * prn();

    // Kallen function W^4 + (m3^2 - m4^2)^2 - 2 W^2 (m3^2 + m4^2), factorised.
    double lambda = (w - (m3 + m4)) * (w + (m3 + m4)) * (w - (m3 - m4)) * (w + (m3 - m4));
    // A negative lambda means w is below m3 + m4, so the reaction is closed.
    if (lambda < 0.0) {
        std::printf("*** error in kinematics, argument of sqrt<0 \n");
        in[4] = 0.0;
        return 1;
    }
    // pcr = sqrt(lambda)/(2w) is the momentum each product carries in the centre-of-mass system.
    double pcr = 0.5 * std::sqrt(lambda) / w;
    double px = pcr * std::cos(phi) * std::sin(theta);
    double py = pcr * std::sin(phi) * std::sin(theta);
    double pz = pcr * std::cos(theta);
    double e3 = std::sqrt(m3 * m3 + pcr * pcr);
    if (!finish_product(in, f, px, py, pz, e3, m3, false)) return 1;
    // The ejectile's mass is written without its excitation.
    in[6] = (m3 - ex3) / u;
    in[7] = Zf;
    return 0;
}

int reaction_fusion(double* in, double /*ex3*/, double /*ex4*/, double /*thmin*/, double /*thmax*/, int Zp,
                    double Ap, int Zt, double At, int Zf, double /*Af*/, int i_distr)
{
    int a1 = trunc_int(Ap + 0.5);
    int a2 = trunc_int(At + 0.5);
    int z3 = Zp + Zt;
    int a3 = a1 + a2;
    double m2 = simass(Zt, a2, 1) * u;
    double mc = simass(z3, a3, 1) * u;
    CmFrame f = cm_frame(in, Ap, m2);
    double etot = f.e1 + f.e2;
    // The invariant mass minus the compound's ground-state mass gives the excitation energy.
    double estar = std::sqrt(etot * etot - f.pc1 * f.pc1) - mc;
    double px = 0.0, py = 0.0, pz = 0.0;

    // Protons while the charge is above the fragment's and energy allows.
    while (z3 > Zf && z3 > 0) {
        double mcn = simass(z3, a3, 1) * u;
        double mr = simass(z3 - 1, a3 - 1, 1) * u;
        double mp = simass(1, 1, 1) * u;
        // Separation energy: the residue plus the proton minus the emitting nucleus.
        double s = mr + mp - mcn;
        if (estar - s <= 0.0) break;
        // a3/11 is integer division; a3 = 110 gives a divisor of 10.
        double t = std::sqrt((estar - s) / static_cast<double>(a3 / 11));
        // The proton's energy gets the Coulomb barrier 1.44*(z3-1)/1.87/(Ar^(1/3) + 1^(1/3))
        // added.
        double barrier = 1.44 * (z3 - 1) / 1.87 / (std::pow(mr / u, third) + std::pow(mp / u, third));
        double en = evaporation_energy(i_distr, estar, a3, t) + barrier;
        // The residue's recoil energy takes the share mp/mr of the particle's energy.
        double er = en * mp / mr;
        if (estar - (s + en + er) < 0.0) break;
        double pe = std::sqrt((mp + en) * (mp + en) - mp * mp);
        double dx, dy, dz;
        isotropic_direction(&dx, &dy, &dz);
        // The residue recoils opposite each particle. The sum stays in the centre-of-mass system,
        // where the compound starts at rest.
        px -= pe * dx;
        py -= pe * dy;
        pz -= pe * dz;
        z3 -= 1;
        a3 -= 1;
        // Excitation loses separation, particle and recoil energy, so the loop ends once too
        // little is left.
        estar -= s + en + er;
        if (opt.b_check) std::printf("fusion:proton emission E_p=%lf\n", en);
    }

    // Neutrons while excitation is left (and the nucleus has a neutron).
    while (estar > 0.0 && a3 - 1 >= z3) {
        double mcn = simass(z3, a3, 1) * u;
        double mr = simass(z3, a3 - 1, 1) * u;
        double mn = simass(0, 1, 1) * u;
        double s = mr + mn - mcn;
        if (estar - s <= 0.0) break;
        double t = std::sqrt((estar - s) / static_cast<double>(a3 / 11));
        double en = evaporation_energy(i_distr, estar, a3, t);
        double er = en * mn / mr;
        if (estar - (s + en + er) < 0.0) break;
        double pe = std::sqrt((mn + en) * (mn + en) - mn * mn);
        double dx, dy, dz;
        isotropic_direction(&dx, &dy, &dz);
        px -= pe * dx;
        py -= pe * dy;
        pz -= pe * dz;
        a3 -= 1;
        estar -= s + en + er;
        if (opt.b_check) std::printf("fusion:neutron emission E_n=%lf\n", en);
    }

    double m = simass(z3, a3, 1) * u;
    double e3 = std::sqrt(m * m + (px * px + py * py + pz * pz));
    // With need_energy set, a residue without kinetic energy is lost as well.
    if (!finish_product(in, f, px, py, pz, e3, m, true)) return -1;
    in[6] = m / u;
    in[7] = z3;
    return 0;
}

bool fusion_fission_tke(int i_distr, int z3, double a3, int zf, double af, double* tke)
{
    double z32 = static_cast<double>(z3) * z3;
    double zd = static_cast<double>(z3 - zf);
    switch (i_distr) {
    case 1: *tke = 22.2 + 0.1071 * z32 / std::pow(a3, third); return true;
    case 2: *tke = 0.14 * z32 / std::pow(a3, third) - 30.0; return true;
    case 3: *tke = 7.3 + 0.755 * zf * zd / (std::pow(af, third) + std::pow(a3 - af, third)); return true;
    case 4:
        *tke = 1.43996 * zf * zd / (2.0 + 1.64333 * (std::pow(af, third) + std::pow(a3 - af, third)));
        return true;
    default: return false;
    }
}

int reaction_fusion_fission(double* in, double /*ex3*/, double /*ex4*/, double /*thmin*/, double /*thmax*/,
                            int Zp, double Ap, int Zt, double At, int Zf, double Af, int i_distr, double d_gold)
{
    int a1 = trunc_int(Ap + 0.5);
    int a2 = trunc_int(At + 0.5);
    int z3 = Zp + Zt;
    int a3i = a1 + a2;
    // a3 here is the compound's mass in u from simass, a double used by the TKE forms and beta4.
    double a3 = simass(z3, a3i, 1);
    double m2 = simass(Zt, a2, 1) * u;
    double m4 = Af * u;
    double tke = 0.0;
    if (!fusion_fission_tke(i_distr, z3, a3, Zf, Af, &tke)) {
        std::printf("*** error fusion-fission: no TKE systematics for i_dist=%d (1 Viola, 2 Brosa, 3 Hinde, "
                    "4 Coulomb)\n",
                    i_distr);
        return -1;
    }
    CmFrame f = cm_frame(in, Ap, m2);

    // Direction of flight of the compound nucleus.
    ProjectileMotion cm;
    // The compound's lab velocity points along the ray's slopes: (ta, tb, 1) scaled to length v.
    cm.v = kinematics::c_cm_s * f.beta_cm;
    double ta = in[1] / 1000.0;
    double tb = in[3] / 1000.0;
    cm.vz = cm.v / std::sqrt(1.0 + ta * ta + tb * tb);
    cm.vx = ta * cm.vz;
    cm.vy = tb * cm.vz;

    // The fragment takes the share (a3-Af)/a3 of the TKE, which gives the nonrelativistic beta^2 =
    // 2T/(Af u).
    double beta4 = std::sqrt((a3 - Af) * (2.0 * tke / u) / (a3 * Af));
    // Spread factor 1 + 0.1*N(0,1)*|trunc(d_gold)|; a d_gold below 1 in size gives no spread.
    beta4 = beta4 * (1.0 + 0.1 * rnorm() * std::fabs(std::trunc(d_gold)));
    double gamma4 = std::sqrt(1.0 / (1.0 - beta4 * beta4));
    double p4 = u * beta4 * gamma4 * Af;

    // Uniform cos(theta) makes the break-up isotropic in the compound's rest frame.
    double c = 2.0 * prn() - 1.0;
    double phi = 2.0 * 3.141592653589793 * prn();
    double sn = std::sqrt(1.0 - c * c);
    double px = sn * p4 * std::cos(phi);
    double py = sn * p4 * std::sin(phi);
    double pz = p4 * c;

    double e4 = std::sqrt(m4 * m4 + p4 * p4);
    // Only pz is boosted; px and py are unchanged by a boost along z.
    pz = (e4 * f.beta_cm + pz) * f.gamma_cm;

    LabMomentum lab = rotate_into_flight(pz, px, py, cm);
    double p = std::sqrt(lab.px * lab.px + lab.py * lab.py + lab.pz * lab.pz);
    double pu = p / Af;
    // Kinetic energy per u comes from the momentum per u of the fragment, whose mass is Af.
    in[4] = std::sqrt(kinematics::u_mev_sq + pu * pu) - u;
    in[1] = lab.px / lab.pz * 1000.0;
    in[3] = lab.py / lab.pz * 1000.0;
    in[6] = Af;
    in[7] = Zf;
    in[8] = 0.0;
    return 0;
}

int reaction_radiative_capture(double* in, double /*ex3*/, double /*ex4*/, double /*thmin*/, double /*thmax*/,
                               int Zp, double Ap, int Zt, double At, int /*Zf*/, double /*Af*/, int /*i_distr*/)
{
    int a1 = trunc_int(Ap + 0.5);
    int a2 = trunc_int(At + 0.5);
    int z3 = Zp + Zt;
    int a3 = a1 + a2;
    double m2 = simass(Zt, a2, 1) * u;
    double m = simass(z3, a3, 1) * u;
    CmFrame f = cm_frame(in, Ap, m2);
    // With zero centre-of-mass momentum and e3 = m, the compound takes the centre-of-mass
    // velocity.
    if (!finish_product(in, f, 0.0, 0.0, 0.0, m, m, false)) return -1;
    in[6] = m / u;
    in[7] = z3;
    return 0;
}
