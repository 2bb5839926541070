/*
 * Computes charge-changing cross sections of a fast ion. It covers electron capture summed over
 * projectile shells 1 to 3 and target K, L and M electrons, radiative recombination into K and
 * into L and M, and shell terms taken from reduced tables over eta and theta. All of these read
 * the shared charge_state. quiran_kinematics must first set its Lorentz factor, beta and ETA for
 * the ion's energy. Before intpoklm, set_ionisation_grid must fill ETATH and THETA for the shell
 * of the table in use. Below the table grid intpoklm switches to analytic low-velocity forms, and
 * above it to extrapolations.
 */
#include "charge/capture.h"

#include <cmath>
#include <cstring>

#include "charge/exchange.h"
#include "charge/interpolation.h"
#include "charge/tables.h"

namespace {

constexpr double alpha = 0.0072993;     // fine-structure constant as the model uses it
constexpr double pi_capture = 3.14159265;

// eta grid of the K and L tables: ten values per decade from 0.01 to 86.6.
constexpr double eta_decade[10] = {0.01,   0.01334, 0.01778, 0.02371, 0.03162,
                                   0.04217, 0.05623, 0.06494, 0.07499, 0.0866};
constexpr double eta_m[40] = {0.04, 0.045, 0.05, 0.06, 0.07, 0.08, 0.1, 0.15, 0.2, 0.3,
                              0.4,  0.5,   0.6,  0.7,  0.8,  0.9,  1.0, 1.3,  1.5, 1.7,
                              2.0,  2.5,   3.0,  3.5,  4.0,  4.5,  5.0, 5.5,  6.0, 6.5,
                              7.0,  8.0,   10.0, 13.0, 15.0, 20.0, 30.0, 45.0, 70.0, 100.0};
// The theta nodes rise for every shell. The reversed column order of the M tables is handled in
// node_value.
constexpr double theta_k[4] = {0.5334, 0.7113, 0.9486, 1.2649};
constexpr double theta_l[4] = {0.4743, 0.6325, 0.8434, 1.1247};
constexpr double theta_m[4] = {0.3, 0.4, 0.5, 0.6};

// High-velocity coefficients of the K-shell function, on a descending theta
// grid (Bethe asymptotic form C1 ln x + ... ).
constexpr int n_rice = 22;
constexpr double rice_theta[n_rice] = {1.0,  0.95, 0.9,  0.85, 0.8,  0.75, 0.7,  0.68,
                                       0.66, 0.64, 0.62, 0.6,  0.58, 0.56, 0.54, 0.52,
                                       0.5,  0.48, 0.46, 0.44, 0.42, 0.4};
constexpr double rice_c[n_rice][3] = {
    {0.2834, 1.6476, 8.0519},  {0.3264, 1.6806, 7.8541},  {0.3784, 1.6972, 7.6611},
    {0.4422, 1.6887, 7.4946},  {0.5211, 1.6427, 7.3903},  {0.62, 1.5404, 7.4064},
    {0.7458, 1.3538, 7.6383},  {0.8056, 1.2465, 7.8236},  {0.8721, 1.1154, 8.0813},
    {0.9462, 0.956, 8.4285},   {1.029, 0.763, 8.8861},    {1.1218, 0.5299, 9.4803},
    {1.2262, 0.2488, 10.2433}, {1.3442, -0.0899, 11.2154}, {1.4779, -0.4981, 12.4471},
    {1.6303, -0.9905, 14.0021}, {1.8046, -1.5852, 15.9609}, {2.005, -2.3054, 18.4262},
    {2.2369, -3.1798, 21.5302}, {2.5065, -4.2455, 25.4435}, {2.8221, -5.5499, 30.3892},
    {3.1943, -7.1547, 36.6612}};

// Low-velocity constants of the M subshell functions (3s, 3p, 3d).
constexpr double m_low_a[3] = {4.741, 12.642, 3.33};
constexpr double m_low_b[3] = {6.333, 8.667, 11.469};
constexpr double m_low_c[3] = {22.222, 16.0, 4.028};

// Returns 0 instead of a non-finite log for zero or negative x.
double log_or_zero(double x)
{
    return x > 0.0 ? std::log(x) : 0.0;
}

// values is read as 40 rows of four theta columns, flattened by row: see node_value.
struct ReducedTable {
    const double* values;
    IonisationShell shell;
    int subshell;  // M: 0 (3s), 1 (3p), 2 (3d)
};

// An unknown or null name leaves t unchanged and returns false. intpoklm turns that into sigma 0
// with code -1.
bool select_table(const char* name, ReducedTable& t)
{
    using namespace charge_tables;
    if (name == nullptr) return false;
    if (std::strcmp(name, "fk0") == 0) t = {ar_fk0, SHELL_K, 0};
    else if (std::strcmp(name, "fl1") == 0) t = {ar_fl1, SHELL_L, 0};
    else if (std::strcmp(name, "fl2") == 0) t = {ar_fl2, SHELL_L, 0};
    else if (std::strcmp(name, "fm1") == 0) t = {ar_fm1, SHELL_M, 0};
    else if (std::strcmp(name, "fm2") == 0) t = {ar_fm2, SHELL_M, 1};
    else if (std::strcmp(name, "fm3") == 0) t = {ar_fm3, SHELL_M, 2};
    else return false;
    return true;
}

// Value of row j (1..40) at theta node t (1..4); the M tables store their
// columns in descending theta.
double node_value(const ReducedTable& tab, int j, int t)
{
    // For an M table, t = 1 reads column 3 and t = 4 reads column 0. For K and L, t = 1 reads
    // column 0.
    const int column = (tab.shell == SHELL_M) ? 4 - t : t - 1;
    return tab.values[4 * (j - 1) + column];
}

// Log-log value of row j at theta over the four theta nodes.
double row_at_theta(const ReducedTable& tab, int j, double theta)
{
    const ChargeState& s = charge_state;
    double v[4];
    for (int t = 1; t <= 4; ++t) v[t - 1] = node_value(tab, j, t);
    // Uses THETA[1..4]. These nodes must come from set_ionisation_grid for this table's shell.
    return frint1dl(theta, &s.THETA[1], v, 4);
}

// Bilinear grid interpolation: linear in eta, log-log in theta.
double grid_value(const ReducedTable& tab, double eta, double theta)
{
    const ChargeState& s = charge_state;
    // j becomes the first row r of 2 or more with eta < ETATH[r], so eta falls in [ETATH[j-1],
    // ETATH[j]). On the K grid, eta = 0.05 gives j = 7, between 0.04217 and 0.05623. When no row
    // qualifies, j stays 40.
    int j = 40;
    for (int r = 2; r <= 40; ++r) {
        if (eta < s.ETATH[r]) {
            j = r;
            break;
        }
    }
    // The middle node pair is the default. Below THETA[2] the lower pair is used, and above
    // THETA[3] the upper pair. Outside the node range the end pair extrapolates.
    int ta = 2, tb = 3;
    if (theta < s.THETA[2]) {
        ta = 1;
        tb = 2;
    } else if (theta > s.THETA[3]) {
        ta = 3;
        tb = 4;
    }
    const double va = frint1lin(eta, s.ETATH[j - 1], s.ETATH[j], node_value(tab, j - 1, ta),
                                node_value(tab, j, ta));
    const double vb = frint1lin(eta, s.ETATH[j - 1], s.ETATH[j], node_value(tab, j - 1, tb),
                                node_value(tab, j, tb));
    // Each branch that uses a table divides by theta, as the low-velocity forms do.
    return frint1log(theta, s.THETA[ta], s.THETA[tb], va, vb) / theta;
}

// Log-log extrapolation in eta through rows a and b.
double row_extrapolation(const ReducedTable& tab, int a, int b, double eta, double theta)
{
    const ChargeState& s = charge_state;
    // Used beyond the ends of the grid, through rows 1 and 2 or rows 39 and 40.
    const double grid[2] = {s.ETATH[a], s.ETATH[b]};
    const double vals[2] = {row_at_theta(tab, a, theta), row_at_theta(tab, b, theta)};
    return frint1dl(eta, grid, vals, 2) / theta;
}

// C1, C2, C3 of the high-velocity K form, linear in theta on the descending
// grid; outside it the outer interval extrapolates.
void rice_coefficients(double theta, double c[3])
{
    // Example: theta = 0.67 walks to i = 7, the interval from 0.68 to 0.66. Theta at or above 1.0
    // uses the first interval, and theta at or below 0.4 uses the last.
    int i = 0;  // interval [rice_theta[i], rice_theta[i+1]]
    if (theta >= rice_theta[0]) {
        i = 0;
    } else if (theta <= rice_theta[n_rice - 1]) {
        i = n_rice - 2;
    } else {
        while (i < n_rice - 2 && theta <= rice_theta[i + 1]) ++i;
    }
    for (int k = 0; k < 3; ++k) {
        // Exact nodes take the stored coefficient unchanged.
        if (theta == rice_theta[i]) {
            c[k] = rice_c[i][k];
        } else if (theta == rice_theta[i + 1]) {
            c[k] = rice_c[i + 1][k];
        } else {
            c[k] = rice_c[i][k] +
                   (theta - rice_theta[i]) * (rice_c[i + 1][k] - rice_c[i][k]) / (rice_theta[i + 1] - rice_theta[i]);
        }
    }
}

double k_high_velocity(const ReducedTable& tab, double eta, double theta)
{
    double c[3];
    rice_coefficients(theta, c);
    const double f40 = row_at_theta(tab, 40, theta);
    const double x0 = 86.6 * (theta * theta);
    // d is chosen so that at eta = 86.6, the last K grid value, the expression returned below
    // equals row 40 at theta divided by theta. That joins the asymptotic form to the table.
    const double d = f40 * x0 / theta - c[0] * log_or_zero(x0) + c[1] / 4.0 / x0 + c[2] / 32.0 / (x0 * x0);
    const double x = eta * (theta * theta);
    return (c[0] * log_or_zero(x) + d - c[1] / 4.0 / x - c[2] / 32.0 / (x * x)) / x;
}

double k_low_velocity(double eta, double theta)
{
    return 2912.711 * pow_int(eta, 4) *
           (1.0 + (19.0 * theta - 43.636) * eta +
            102.857 * (2.091 * (theta * theta) - 10.778 * theta + 12.308) * (eta * eta)) /
           theta;
}

double m_low_velocity(int k, double eta, double theta)
{
    // k is the subshell, 0 to 2. The leading power of eta is k + 4: eta^4 for 3s, eta^5 for 3p and
    // eta^6 for 3d.
    const double g = pow_int(4.0, k) * pow_int(81.0, k) * 396718580736.0 / (k + 5) / (2 * k + 9) * m_low_a[k];
    const double h = 324.0 * (k + 5) / (k + 6) * (2 * k + 9) / (2 * k + 11) * m_low_c[k];
    const double i = 36.0 * (k + 5) / (k + 6) * (2 * k + 9) / (2 * k + 10) * m_low_b[k];
    return (1.0 - (h - i * theta) * eta) * pow_int(eta, k + 4) * g / theta;
}

}  // namespace

void quiran_kinematics(double E)
{
    ChargeState& s = charge_state;
    // E is divided by 931.494061 MeV, so it is per nucleon. At E = 300, GA ≈ 1.322, BSQ ≈ 0.428,
    // BETA ≈ 0.654 and ETA ≈ 0.01116. E must be positive, because ETA divides by BETA.
    s.GA = 1.0 + E / 931.494061;
    s.BSQ = 1.0 - 1.0 / (s.GA * s.GA);
    s.BETA = std::sqrt(s.BSQ);
    s.BSA = 18780.0 * s.BSQ;
    s.D2 = (s.GA - 1.0) / (s.GA + 1.0);
    s.D1 = std::sqrt(s.D2);
    s.GAG = s.GA / (s.GA + 1.0);
    s.ETA = alpha / s.BETA;
}

void set_ionisation_grid(IonisationShell shell)
{
    ChargeState& s = charge_state;
    s.ETATH[0] = 0.0;
    s.THETA[0] = 0.0;
    if (shell == SHELL_M) {
        for (int j = 1; j <= 40; ++j) s.ETATH[j] = eta_m[j - 1];
        for (int t = 1; t <= 4; ++t) s.THETA[t] = theta_m[t - 1];
        return;
    }
    const double scale[4] = {1.0, 10.0, 100.0, 1000.0};
    // K and L share a decade grid: 0.01 to 0.0866 scaled by 1, 10, 100 and 1000. This fills
    // indices 1 to 40, and index 40 = 0.0866 × 1000 = 86.6.
    for (int d = 0; d < 4; ++d)
        for (int k = 0; k < 10; ++k) s.ETATH[10 * d + k + 1] = eta_decade[k] * scale[d];
    const double* th = (shell == SHELL_K) ? theta_k : theta_l;
    for (int t = 1; t <= 4; ++t) s.THETA[t] = th[t - 1];
}

void capcross(double c[4], int& code, double zeff, double zt)
{
    const ChargeState& g = charge_state;
    code = 0;
    // Target electrons and screened charges of the K, L, M shells.
    const double n_l = (zt >= 10.0) ? 8.0 : static_cast<double>(static_cast<int>(zt - 2.0));
    double n_m = 0.0;
    if (zt >= 28.0) n_m = 18.0;
    else if (zt >= 19.0) n_m = static_cast<double>(static_cast<int>(zt - 10.0));
    // Screened charges for K, L and M; index 0 is unused. For zt below 19, zm[3] ≤ 0 and the zs
    // check below zeroes the M term.
    const double zm[4] = {0.0, zt - 0.3, (zt - 3.0) / 2.0, (zt - 19.0) / 3.0};

    // Projectile shell k sees the charge zeff/k. c[0] is never written.
    for (int k = 1; k <= 3; ++k) {
        const double pk = zeff / k;
        double s[4] = {0.0, 0.0, 0.0, 0.0};
        for (int m = 1; m <= 3; ++m) {
            // The factor is 1.0 only for the K-to-K pairing.
            const double c0 = (k == 1 && m == 1) ? 1.0 : 1.16;
            double zs, zb;
            // zs takes the smaller and zb the larger of the target and projectile shell charges.
            if (zm[m] < pk) {
                zs = zm[m];
                zb = pk;
            } else {
                zs = pk;
                zb = zm[m];
            }
            const double zc = c0 * zb;
            if (zs <= 0.0 || zb <= 0.0) {
                s[m] = 0.0;
                continue;
            }
            const double sb = std::sqrt(1.0 - 5.327978049e-05 * zb * zb);
            const double ss = std::sqrt(1.0 - 5.327978049e-05 * zs * zs);
            const double w = g.ETA * (ss / g.GA - sb) / alpha / alpha;
            const double nu = g.ETA * zc;
            const double q = zs * zb / (w * w + zb * zb);
            const double sf = (g.ETA * g.ETA) * 11259468057.6 * pow_int(q, 5) / g.GAG / g.GA / 5.0;
            const double tf = 2.0 * pi_capture * nu * std::exp(-2.0 * nu * std::atan(-w / zb)) /
                              (std::exp(pi_capture * nu) - std::exp(-pi_capture * nu));
            const double uf =
                (nu * nu) / 6.0 + 5.0 * nu * w / zb / 4.0 + 1.0 + 5.0 * (nu * nu) * (w * w) / (zb * zb) / 12.0;
            const double d2 = g.D2;
            const double vf = 5.0 * (d2 * d2) * (nu * nu) / 48.0 + 5.0 * (d2 * d2) / 16.0 - d2 +
                              5.0 * g.GAG * d2 * zc / zb / 8.0 + d2 * (nu * nu) / 4.0;
            const double wf = g.D1 * 15.70796325 * (g.GAG * g.GAG) * alpha * zs * (zc * zc) / 28.0 / (zb * zb) +
                              (1.0 - d2 / 2.0) * g.D1 * 15.70796325 * alpha * (zs + zb) / 18.0 -
                              (1.0 - d2 / 2.0) * g.D1 * 5.0 * alpha * zb * nu / 8.0 -
                              g.D1 * 15.70796325 * g.GAG * alpha * zs * zc / 18.0 / zb -
                              (zs + zb - d2 * zs) * g.D1 * 15.70796325 * g.GAG * alpha * zc / 28.0 / zb;
            s[m] = (wf + uf + vf) * sf * tf;
        }
        // Two K electrons, then n_l and n_m, all weighted by k². For carbon this is k²(2 s_K + 4
        // s_L).
        c[k] = static_cast<double>(k * k) * (2.0 * s[1] + n_l * s[2] + n_m * s[3]);
    }
}

namespace {

// Terms of the radiative recombination into a shell of binding energy b_ev
// (eV) at the ion's Lorentz factor GA: b in electron masses, d = GA + b - 1,
// q = b / d and s = sqrt(b / (GA - 1)).
struct RecombinationTerms {
    double b, d, q, s;
};

RecombinationTerms recombination_terms(const ChargeState& g, double b_ev)
{
    RecombinationTerms r;
    // b_ev is converted to electron masses (511006 eV). s needs GA > 1, so E must be positive.
    r.b = b_ev / 511006.0;
    r.d = g.GA + r.b - 1.0;
    r.q = r.b / r.d;
    r.s = std::sqrt(r.b / (g.GA - 1.0));
    return r;
}

}  // namespace

void reccork(double& r, int& code, double zeff, double b_ev)
{
    const ChargeState& g = charge_state;
    code = 0;
    const auto [b, d, q, s] = recombination_terms(g, b_ev);
    const double r_low = 9614.0 * (q * q) * b / (g.GA - 1.0) * std::exp(-4.0 * s * std::atan(1.0 / s)) /
                         (1.0 - std::exp(-6.2831853 * s));
    // zeff^5 is computed through exp and log, which needs zeff > 0.
    const double z5 = std::exp(5.0 * std::log(zeff));
    const double r_high =
        3.77e-09 * z5 * g.BETA * g.GA / (d * d * d) *
        (1.0 + 0.75 * g.GA * (g.GA - 2.0) / (g.GA + 1.0) *
                   (1.0 - std::log((1.0 + g.BETA) / (1.0 - g.BETA)) / (2.0 * g.BETA * (g.GA * g.GA)))) /
        2.0;
    // Keeps r_high unless r_low exceeds it, in which case r is the mean of the two.
    r = (r_low <= r_high) ? r_high : (r_low + r_high) / 2.0;
}

void reccorlm(double& rl, double& rm, int& code, double b_ev)
{
    const ChargeState& g = charge_state;
    code = 0;
    const auto [b, d, q, s] = recombination_terms(g, b_ev);
    rl = 8.0 * (1.0 + 6.0 * q + 8.0 * (q * q)) * 9614.0 * (q * q) * b / (g.GA - 1.0) *
         std::exp(-8.0 * s * std::atan(1.0 / s)) / (1.0 - std::exp(-12.5663706 * s));
    // The M value is the L value times 8/27.
    rm = rl * (8.0 / 27.0);
}

void intpoklm(const char* name, double& sigma, int& code, double eta, double theta, double zeff, double b)
{
    sigma = 0.0;
    code = -1;
    // Returns early with sigma 0 and code -1. code becomes 0 only when the function reaches its
    // end.
    if (eta == 0.0 || b == 1.0) return;
    ReducedTable tab{};
    if (!select_table(name, tab)) return;

    double f = 0.0;
    switch (tab.shell) {
    case SHELL_K:
        // Each shell uses its analytic low-velocity form below the grid and the table inside it.
        // Above the grid, K uses the high-velocity form fitted to row 40, while L and M
        // extrapolate rows 39 and 40.
        if (eta < 0.01) f = k_low_velocity(eta, theta);
        else if (eta <= 86.6) f = grid_value(tab, eta, theta);
        else f = k_high_velocity(tab, eta, theta);
        break;
    case SHELL_L:
        if (eta < 0.01) f = row_extrapolation(tab, 1, 2, eta, theta);
        else if (eta <= 86.6) f = grid_value(tab, eta, theta);
        else f = row_extrapolation(tab, 39, 40, eta, theta);
        break;
    case SHELL_M:
        if (eta < 0.04) f = m_low_velocity(tab.subshell, eta, theta);
        else if (eta <= 100.0) f = grid_value(tab, eta, theta);
        else f = row_extrapolation(tab, 39, 40, eta, theta);
        break;
    }
    // Also sends NaN to zero, since NaN > 0 is false.
    if (!(f > 0.0)) f = 0.0;
    const double sigma0 = f * 703800000.0 / pow_int(zeff, 4);

    const ChargeState& g = charge_state;
    // Example at 300 MeV/u with b = 1000: arg ≈ 437, ln arg ≈ 6.08, 2 ln GA − β² ≈ 0.130, so t ≈
    // 0.021. Below 1.15, t stays 0.
    const double arg = 1022000.0 * g.BETA * g.BETA / b;
    double t = 0.0;
    if (!(arg < 1.15)) t = (2.0 * log_or_zero(g.GA) - g.BETA * g.BETA) / std::log(arg);
    sigma = (1.0 + t) * sigma0;
    code = 0;
}
