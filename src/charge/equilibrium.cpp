/*
 * Sets the ray's electron number at an equilibrium charge-state element and supplies the
 * equilibrium fractions that charge() also draws from. csd_equilib turns the one-electron loss and
 * capture cross sections of quiran_cross into a tridiagonal rate matrix. It then solves that
 * matrix's steady state by a recursion upward from the bare ion. equilibrium_charge_states draws
 * either a Gaussian charge around a given mean or a Shima mean, or a state from those fractions.
 */
#include "charge/equilibrium.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "charge/exchange.h"
#include "core/elements.h"
#include "core/numbers.h"
#include "core/random.h"
#include "core/ray.h"

void csd_equilib(int Zp, int Zt, int n, double* f, double E)
{
    if (n < 0) return;
    if (n > csd_max_electrons) n = csd_max_electrons;
    constexpr int dim = csd_max_electrons + 1;
    // Zero-initialised, so every entry other than the two neighbours and the diagonal of each
    // state stays 0.
    std::array<std::array<double, dim>, dim> s{};

    // Rate matrix: s[i][i-1] loss, s[i][i+1] capture, s[i][i] the outflow.
    for (int i = 0; i <= n; ++i) {
        double sigma[4];
        quiran_cross(Zp, i, Zt, sigma, E);
        if (i > 0) s[i][i - 1] = sigma[1];
        if (i < n) s[i][i + 1] = sigma[2];
    }
    for (int i = 0; i <= n; ++i) {
        double sum = 0.0;
        for (int j = 0; j <= n; ++j)
            if (j != i) sum += s[i][j];
        // Each diagonal is minus its row sum, so every row of the rate matrix sums to 0.
        s[i][i] = -sum;
    }

    // Detailed balance state by state, upwards from the bare ion.
    f[0] = 1.0;
    int top = n;  // highest state reached by the balance
    for (int i = 1; i <= n; ++i) {
        // Written as !(x > 0), so a nan loss cross section also ends the balance.
        if (!(s[i][i - 1] > 0.0)) {
            top = i - 1;
            break;
        }
        // Zero net flow through state i - 1 fixes f[i]: the outflow -f[i-1] s[i-1][i-1] equals
        // capture from i - 2 plus loss from i. For i = 1 this reduces to f[1] = f[0] s[0][1] /
        // s[1][0].
        if (i == 1)
            f[1] = -f[0] * s[0][0] / s[1][0];
        else
            f[i] = -(f[i - 1] * s[i - 1][i - 1] + s[i - 2][i - 1] * f[i - 2]) / s[i][i - 1];
    }
    for (int i = top + 1; i <= n; ++i) f[i] = 0.0;

    double sum = 0.0;
    for (int i = 0; i <= n; ++i) sum += f[i];
    // Normalising after the recursion lets it start from the unscaled f[0] = 1.
    for (int i = 0; i <= n; ++i) f[i] /= sum;
    for (int i = 0; i <= n; ++i)
        if (f[i] < 1e-10) f[i] = 0.0;
}

double shima_mean_charge(double z, double e, double z2)
{
    const double u = 931.4940954;
    // Momentum per nucleon in MeV/c, with u the atomic mass unit in MeV; beta is this momentum
    // over the total energy per nucleon.
    const double p = std::sqrt((e + u) * (e + u) - u * u);
    const double beta = p / (e + u);
    const double v = beta * 29979245800.0;
    // Velocity in cm/s divided by 3.6e8 cm/s and by z^0.45.
    const double x = v / 360000000.0 / std::pow(z, 0.45);
    double q = z * (1.0 - std::exp(-1.25 * x + 0.32 * (x * x) - 0.11 * (x * x * x)));
    if (z2 > 0.5 && z2 < 4.0 && e < 6.0) {
        const double ft = 1.0 - 0.0019 * (z2 - 6.0) * std::sqrt(x) + 1e-05 * ((z2 - 6.0) * (z2 - 6.0)) * x;
        q *= ft;
    }
    return q;
}

namespace {

int refuse_charge(int i_element, int z)
{
    std::printf("<E> equilibrium_charge_states: element %d: nuclear charge %d of the ion outside 1 to 120\n",
                i_element, z);
    return -(20 + E_EQUILIBRIUM);
}

// Electrons of an ion of nuclear charge z carrying the charge q (clamped to 0 .. z).
int electrons_for_charge(int z, int q)
{
    // Example: for z = 50, a charge of 52 gives 0 electrons, -1 gives 50 and 20 gives 30.
    if (q <= 0) return z;
    if (q >= z) return 0;
    return z - q;
}

}  // namespace

int equilibrium_charge_states(int i_element, const ElementData& d_data, Ray& t)
{
    const ElementRecord& rec = d_data[i_element];
    const int mode = trunc_int(rec[1]);
    const int z = trunc_int(t[R_Z]);
    const double e = t[R_E];

    switch (mode) {
    case 1: {
        if (z < 1 || z > 120) return refuse_charge(i_element, z);
        const double mean = rec[2];
        const double width = rec[3];
        // Adds 0.5 to the mean before truncating; mode 2 below does not.
        const int q = trunc_int(rnorm() * width + (mean + 0.5));
        t[R_EL] = electrons_for_charge(z, q);
        break;
    }
    case 2: {
        if (z < 1 || z > 120) return refuse_charge(i_element, z);
        const double mean = shima_mean_charge(static_cast<double>(z), e, rec[2]);
        const double width = 0.53 * std::pow(static_cast<double>(z), 0.27);
        const int q = trunc_int(rnorm() * width + mean);
        t[R_EL] = electrons_for_charge(z, q);
        break;
    }
    case 3: {
        // At or below 30 MeV/u, or for z under 20, the ray's electrons are left unchanged and no
        // draw is made.
        if (!(e > 30.0) || z < 20) break;
        if (z > 120) return refuse_charge(i_element, z);
        const int zt = trunc_int(0.001 + std::fabs(static_cast<double>(trunc_int(rec[2]))));
        double f[csd_max_electrons + 1];
        csd_equilib(z, zt, csd_max_electrons, f, e);
        const double r = prn();
        double sum = 0.0;
        // A draw beyond the summed fractions leaves the electrons unchanged, and the ray is not
        // lost.
        for (int i = 0; i < csd_max_electrons; ++i) {
            sum += f[i];
            if (sum >= r) {
                t[R_EL] = i;
                break;
            }
        }
        break;
    }
    default:
        break;
    }
    return 0;
}
