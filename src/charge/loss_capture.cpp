/*
 * Computes the loss and capture cross sections of a fast ion's electrons. ionicro fills the
 * reduced shell cross sections and binding factors into the shared charge_state from table
 * lookups. quiran_cross then scales them by the target charge, adds radiative and non-radiative
 * capture, and applies density weights for solid targets. Finally it blends the shell terms by the
 * ion's electron count n. quiran_kinematics must run before ionicro, because ionicro reads the
 * kinematics from charge_state.
 */
#include "charge/loss_capture.h"

#include <cmath>
#include <cstddef>
#include <cstdio>

#include "charge/capture.h"
#include "charge/exchange.h"
#include "charge/interpolation.h"
#include "charge/tables.h"

namespace {

// theta and eta of one shell configuration: theta = m (B / 13.6) / Z'^2,
// eta = BSA / (Z' theta)^2; both 0 for a non-positive charge or energy.
void shell_variables(double zeff, double b, double m, double& theta, double& eta)
{
    theta = 0.0;
    eta = 0.0;
    // A missing configuration (charge at or below zero or binding at or below zero) leaves theta
    // and eta at 0. Example: zeff 2, b 54.4, m 1 gives theta 4 / 4 = 1.
    if (zeff <= 0.0 || b <= 0.0) return;
    theta = m * (b / 13.6) / (zeff * zeff);
    eta = charge_state.BSA / pow2(zeff * theta);
}

// Reduced K-shell cross section sigma / 2 / (1 + 1.33e-5 beta Z'^2)^2 and its
// binding factor.
void k_configuration(double zeff, double b, double& reduced, double& bp)
{
    double theta, eta, sigma;
    int code;
    shell_variables(zeff, b, 1.0, theta, eta);
    intpoklm("fk0", sigma, code, eta, theta, zeff, b);
    // A failed table lookup zeroes both the cross section and its binding factor, so the shell
    // drops out of the sums.
    if (code != 0) {
        reduced = 0.0;
        bp = 0.0;
        return;
    }
    reduced = sigma / 2.0 / pow2(1.0 + 1.33e-05 * charge_state.BETA * (zeff * zeff));
    bp = bipoco1s(eta, theta, zeff);
}

void l_configuration(double zeff, double b, double& s2s, double& s2p, double& bp2s, double& bp2p)
{
    double theta, eta, sigma;
    int code;
    shell_variables(zeff, b, 4.0, theta, eta);
    // The 2s and 2p lookups fail independently; each one zeroes only its own pair of outputs.
    intpoklm("fl1", sigma, code, eta, theta, zeff, b);
    if (code != 0) {
        s2s = 0.0;
        bp2s = 0.0;
    } else {
        s2s = sigma;
        bp2s = bipoco2s(eta, theta, zeff);
    }
    intpoklm("fl2", sigma, code, eta, theta, zeff, b);
    if (code != 0) {
        s2p = 0.0;
        bp2p = 0.0;
    } else {
        s2p = sigma;
        bp2p = bipoco2p(eta, theta, zeff);
    }
}

// Per-electron M-shell cross section: (3s + 3p + 3d) / 18.
double m_configuration(double zeff, double b)
{
    double theta, eta;
    shell_variables(zeff, b, 9.0, theta, eta);
    double sum = 0.0;
    for (const char* name : {"fm1", "fm2", "fm3"}) {
        double sigma;
        int code;
        intpoklm(name, sigma, code, eta, theta, zeff, b);
        // Any failed M lookup drops the whole M shell to 0 rather than keeping a partial sum.
        if (code != 0) return 0.0;
        sum += sigma;
    }
    return sum / 18.0;
}

double binding_factor(double p, double theta, double zeff)
{
    return 2.0 * p / (zeff * theta);
}

// Binding correction of one shell: P = (c0 + c1 y + c2 y^2 + ...) / (1 + y)^9
// with y = scale sqrt(eta), summed in this order, as 2 P / (zeff theta).
template <size_t N>
double binding_polynomial(const double (&c)[N], double scale, double eta, double theta, double zeff)
{
    const double y = scale * std::sqrt(eta);
    double sum = c[0];
    for (size_t k = 1; k < N; ++k) sum += c[k] * pow_int(y, static_cast<int>(k));
    // At eta = 0, y is 0 and P is c[0] = 1, so the factor is 2 / (zeff * theta).
    return binding_factor(sum / pow_int(1.0 + y, 9), theta, zeff);
}

}  // namespace

bool quiran_gas_target(int zt)
{
    switch (zt) {
    case 1: case 2: case 7: case 8: case 9: case 10: case 17: case 18: case 36: case 54: case 86:
        return true;
    default:
        return false;
    }
}

double bipoco1s(double eta, double theta, double zeff)
{
    static const double c[] = {1.0, 9.0, 31.0, 98.0, 12.0, 25.0, 4.2, 0.515};
    return binding_polynomial(c, 2.0, eta, theta, zeff);
}

double bipoco2s(double eta, double theta, double zeff)
{
    static const double c[] = {1.0, 9.0, 31.0, 49.0, 162.0, 63.0, 18.0, 1.97};
    return binding_polynomial(c, 4.0, eta, theta, zeff);
}

double bipoco2p(double eta, double theta, double zeff)
{
    static const double c[] = {1.0, 10.0, 45.0, 102.0, 331.0, 67.0, 58.0, 7.8, 0.888};
    return binding_polynomial(c, 4.0, eta, theta, zeff);
}

void ionicro(double zp, double b1, double b2, double b3, double b10, double b11, double b28, int& code)
{
    ChargeState& s = charge_state;
    code = 0;
    // Each set_ionisation_grid call comes before the lookups of that shell's tables.
    set_ionisation_grid(SHELL_K);
    k_configuration(zp, b1, s.SKIB, s.BP1S);
    k_configuration(zp - 0.3, b2, s.SKIS, s.BP1SS);
    set_ionisation_grid(SHELL_L);
    l_configuration(zp - 1.7, b3, s.SU2S, s.SU2P, s.BP2SU, s.BP2PU);
    l_configuration(zp - 4.15, b10, s.SS2S, s.SS2P, s.BP2SS, s.BP2PS);
    set_ionisation_grid(SHELL_M);
    s.SMIU = m_configuration(zp - 8.8, b11);
    s.SMIS = m_configuration(zp - 21.5, b28);
}

void quiran_cross(int Zp, int n, int Zt, double sigma[4], double E)
{
    for (int k = 0; k < 4; ++k) sigma[k] = 0.0;
    if (!(E >= 30.0)) {  // a non-finite energy counts as too low
        std::printf("*** WARNING: E<30 MeV/u no x-sections, no charge exchange in matter\n");
        return;
    }
    // PRODAT has 121 rows, so Zp from 1 to 120 indexes a valid row.
    if (Zp < 1 || Zp > 120) {
        std::printf("<E> quiran_cross: projectile charge %d outside 1 to 120, no charge exchange\n", Zp);
        return;
    }
    ChargeState& s = charge_state;
    quiran_kinematics(E);

    const double* pd = charge_tables::PRODAT[Zp];
    const double b1 = pd[1], b3 = pd[3], b10 = pd[4];
    int code = 0;
    // ionicro writes the S* cross sections and BP* factors into charge_state, which the lines
    // below read.
    ionicro(static_cast<double>(Zp), pd[1], pd[2], pd[3], pd[4], pd[5], pd[6], code);

    const double zp = static_cast<double>(Zp);
    const double zt = static_cast<double>(Zt);
    const double f = zt * zt + zt;  // target nucleus and its Zt electrons

    // Ionisation of the ion's shells, start and end of each shell's filling.
    s.KIB = s.SKIB * f * (1.0 + s.BP1S * zt);
    // KIB uses the binding of the lone 1s electron (b1), KIS that of the filled pair (b2).
    // Example: Zt = 1 gives f = 2.
    s.KIS = s.SKIS * f * (1.0 + s.BP1SS * zt);
    const double liu = (s.SU2S * (1.0 + s.BP2SU * zt) + 3.0 * s.SU2P * (1.0 + s.BP2PU * zt)) * f / 8.0;
    s.LIS = (s.SS2S * (1.0 + s.BP2SS * zt) + 3.0 * s.SS2P * (1.0 + s.BP2PS * zt)) * f / 8.0;
    const double miu = s.SMIU * f;
    s.MIS = s.SMIS * f;

    // Capture: radiative per target electron plus non-radiative.
    double c[4] = {0.0, 0.0, 0.0, 0.0};
    double rk = 0.0, rl = 0.0, rm = 0.0;
    reccork(rk, code, zp, b1);
    // Each capcross call overwrites c, so each shell's entry is read right after its own call, at
    // its own screened charge.
    capcross(c, code, zp, zt);
    const double kc = rk * zt + c[1];
    reccorlm(rl, rm, code, b3);
    capcross(c, code, zp - 1.7, zt);
    const double lcu = rl * zt + c[2];
    capcross(c, code, zp - 8.0, zt);
    const double mcu = rm * zt + c[3];
    // reccorlm runs again with b10 to give the radiative terms of the filled-L ion, replacing rl
    // and rm.
    reccorlm(rl, rm, code, b10);
    capcross(c, code, zp - 3.0, zt);
    const double lcs = rl * zt + c[2];
    capcross(c, code, zp - 19.0, zt);
    const double mcs = rm * zt + c[3];

    // Density effect of a solid target.
    double wk = 1.0, wlu = 1.0, wls = 1.0, wkc = 1.0, wl = 1.0, wm = 1.0;
    if (!quiran_gas_target(Zt)) {
        const double r = (zt * zt) / (zp * zp);
        const double a = pow2(zp * 0.0072993 / s.BETA);
        const double zmax = (zp > zt) ? zp : zt;
        // dl applies only to ions with L electrons possible (Zp > 2), and dm only when M electrons
        // are possible (Zp > 10); otherwise both are 0.
        const double dl = (Zp > 2) ? (liu - s.KIB) / (2.0 * liu + 100000.0) : 0.0;
        const double dm = (Zp > 10) ? (miu - liu) / (1.5 * miu + 10000.0) : 0.0;
        wk = (dl + 1.0) / (0.6 * r * a + 1.0);
        wlu = (dm + 1.0) / (0.4 * r * (0.5 + a) + 1.0);
        wls = (dm + 1.0) / (1.0 * r * (4.0 + a) + 1.0);
        // wkc is 1 when BETA is 1 and grows as BETA falls.
        wkc = (1.0 + 2.0 * std::exp(zmax * 0.0072993 / s.BETA)) / (1.0 + 2.0 * std::exp(zmax * 0.0072993));
        wl = 1.0 - dl;
        wm = 1.0 - dm;
    }
    const double k1 = wk * s.KIB, k2 = wk * s.KIS;
    const double lu = wlu * liu, ls = wls * s.LIS;
    const double mu = wlu * miu, ms = 0.8 * wls * s.MIS;
    const double kcf = wkc * kc, lcuf = wl * lcu, lcsf = wl * lcs, mcuf = wm * mcu, mcsf = wm * mcs;

    const double x = static_cast<double>(n);
    double loss = 0.0, capture = 0.0;
    // A bare ion (n 0 or less) loses nothing and captures into K, L and M.
    if (n <= 0) {
        capture = kcf + lcuf + mcuf;
    } else if (n == 1) {
        loss = k1;
        capture = 0.5 * kcf + lcuf + mcuf;
    } else if (n <= 10) {
        // The L terms blend the start (lu, lcuf) and end (ls, lcsf) of filling. Example n = 6:
        // loss = (0.5 ls + 0.5 lu) * 4 + 2 k2. At n = 2, capture is lcuf + mcuf, and at n = 10,
        // loss is 8 ls + 2 k2.
        loss = ((x - 2.0) / 8.0 * ls + (10.0 - x) / 8.0 * lu) * (x - 2.0) + 2.0 * k2;
        capture = ((x - 2.0) / 8.0 * lcsf + (10.0 - x) / 8.0 * lcuf) * (10.0 - x) / 8.0 + mcuf;
    } else if (n <= 28) {
        // At n = 10 this gives 2 k2 + 8 ls for loss and mcuf for capture, the same values the L
        // branch gives there.
        loss = ((x - 10.0) / 18.0 * ms + (28.0 - x) / 18.0 * mu) * (x - 10.0) + 2.0 * k2 + 8.0 * ls;
        capture = ((x - 10.0) / 18.0 * mcsf + (28.0 - x) / 18.0 * mcuf) * (28.0 - x) / 18.0;
    } else {
        // Above 28 electrons the model sets a fixed 1e9 loss and no capture.
        loss = 1e9;
        capture = 0.0;
    }
    // Only entries 1 (loss) and 2 (capture) are set; entries 0 and 3 stay 0 from the start of the
    // function.
    sigma[1] = loss;
    sigma[2] = capture;
}
