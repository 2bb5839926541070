#include "optics/decay.h"

#include <cmath>
#include <cstdio>

#include "optics/aperture.h"
#include "core/elements.h"
#include "core/numbers.h"
#include "core/random.h"
#include "core/ray.h"
#include "core/state.h"

namespace {

constexpr double two_pi_factor = 2.0 * 3.141592653589793;

// Speed (cm/s), beta and gamma of an ion of mass m u at E MeV/u.
struct Kinematics {
    double beta = 0.0;
    double gamma = 0.0;
    double v = 0.0;
};

Kinematics kinematics(double e, double m)
{
    Kinematics k;
    const double p = m * std::sqrt(e * (e + korvel_two_u));
    k.beta = p / ((e + korvel_u_mev) * m);
    k.gamma = (e + korvel_u_mev) / korvel_u_mev;
    k.v = korvel_c_cm * k.beta;
    return k;
}

// Path-length factor of a ray with angles a, b in mrad.
double path_factor(double a, double b)
{
    return std::sqrt((a / 1000.0) * (a / 1000.0) + 1.0 + (b / 1000.0) * (b / 1000.0));
}

double brho(double e, double m, double q)
{
    return std::sqrt(e * (e + korvel_two_u)) * m / q * 3.1071306 / korvel_u_mev;
}

}  // namespace

void sidecay_calc_matrix(double& d_x, double& d_a, double& d_y, double& d_b, Ray& t, int i_shape, double d_length,
                         double d_tof, double a_ref, double z_ref, double e_ref, double param1, double /*param2*/)
{
    const double x0 = d_x, a0 = d_a, y0 = d_y, b0 = d_b;
    if (i_shape <= 0) {
        d_x = x0 + a0 * d_length / 1000.0;
        d_y = y0 + b0 * d_length / 1000.0;
    } else if (i_shape == 1) {
        // A neutral atom has no rigidity (1/0): the dipole does not carry it
        // along the reference path, its coordinates become non-finite and
        // the walk loses it, after the same draws as any other ion.
        const double br = brho(t[R_E], t[R_MASS], t[R_Z] - t[R_EL]);
        const double br0 = brho(e_ref, a_ref, z_ref);
        const double dp = (br - br0) / br0 * 100.0;
        const double rho = param1;
        if (std::fabs(rho) > 1e-10) {
            const double theta = d_length / rho;
            const double c = std::cos(theta);
            const double s = std::sin(theta);
            d_x = (1.0 - c) * dp * rho / 100.0 + x0 * c + a0 * s * rho / 1000.0;
            d_a = 10.0 * dp * s - x0 * s / rho * 1000.0 + a0 * c;
            d_y = y0 + b0 * d_length / 1000.0;
        } else {
            std::printf("sidecay: error: rho(param1) of dipole magnet is too small\n");
        }
    }
    t[R_X] = d_x;
    t[R_A] = d_a;
    t[R_Y] = d_y;
    t[R_B] = d_b;
    t[R_T] += d_tof;
    t[R_TOF] += d_tof;
}

void sidecay(int i_element, const ElementData& d_data, Ray& t, int iflag)
{
    if (opt.b_check) std::printf(" sidecay: sidecay is running.\n");
    const ElementRecord& s = d_data[i_element];
    const double d_l = s[1];
    const double d_mass0 = s[2];
    const int i_z0 = trunc_int(s[3]);
    const int i_mode = trunc_int(s[4]);
    const double d_q = s[6];
    const double d_lambda = s[7];
    const double d_daughter = s[8];
    const int i_shape = trunc_int(s[10]);
    const double a_ref = s[11], z_ref = s[12], e_ref = s[13], param1 = s[14], param2 = s[15];

    double x = t[R_X], a = t[R_A], y = t[R_Y], b = t[R_B];
    const double m = t[R_MASS];
    Kinematics k = kinematics(t[R_E], m);
    const double path = d_l * path_factor(a, b);

    auto fly_through = [&]() {
        const double tof = k.v > 0.0 ? path / k.v * 1000000.0 : 0.0;
        sidecay_calc_matrix(x, a, y, b, t, i_shape, d_l, tof, a_ref, z_ref, e_ref, param1, param2);
    };

    const bool parent = iflag != 0 && trunc_int(t[R_Z]) == i_z0 && std::fabs(m - d_mass0) < 0.5 && k.v > 0.0 &&
                        i_mode >= 1 && i_mode <= 6;
    if (!parent) {
        fly_through();
        return;
    }
    if (i_mode == 3 && trunc_int(t[R_EL]) <= 0) {
        if (opt.b_check) std::printf("sidecay: warning: no electrons for electron capture \n");
        fly_through();
        return;
    }

    // Decay point: path length from the entrance.
    double w;
    if (d_lambda > 0.0) {
        const double r = prn();
        if (r < 0.0) {
            fly_through();
            return;
        }
        w = std::log(r) * (-k.gamma / d_lambda) * k.v;
        if (w > path) {
            fly_through();
            return;
        }
    } else {
        w = path * prn();
    }
    // Share of the element's length up to the decay point (a zero-length
    // element has nothing to transport).
    const double to_decay = path != 0.0 ? d_l * w / path : 0.0;
    sidecay_calc_matrix(x, a, y, b, t, i_shape, to_decay, w / k.v * 1000000.0, a_ref, z_ref, e_ref, param1, param2);

    // Two-body decay in the parent's rest frame.
    const double big_d = d_daughter * korvel_u_mev;
    const double q = d_q;
    double m1 = big_d, m2 = 0.0, big_m = 0.0;
    switch (i_mode) {
    case 1:
        m2 = decay_alpha_mev;
        big_m = m1 + m2 + q;
        break;
    case 2: {
        const double r = prn();
        m1 = big_d - decay_electron_mev;
        m2 = decay_electron_mev + q * r;
        big_m = m1 + m2 + q - q * r;
        break;
    }
    case 3:
        m2 = 0.0;
        big_m = m1 + q;
        break;
    case 4: {
        const double r = prn();
        const double qp = q - 1.022;
        m1 = big_d + decay_electron_mev;
        m2 = decay_electron_mev + qp * r;
        big_m = m1 + m2 + qp - qp * r;
        break;
    }
    case 5:
        m2 = decay_proton_mev;
        big_m = m1 + m2 + q;
        break;
    case 6:
        m2 = decay_neutron_mev;
        big_m = m1 + m2 + q;
        break;
    default:
        break;
    }
    double p_star = std::sqrt((big_m * big_m - (m1 - m2) * (m1 - m2)) * (big_m * big_m - (m1 + m2) * (m1 + m2))) /
                    2.0 / big_m;
    if ((i_mode == 2 || i_mode == 4) && big_m <= m1 + m2) p_star = 0.0;

    const double cos_th = 2.0 * prn() - 1.0;
    const double phi = two_pi_factor * prn();
    const double e3c = std::sqrt(p_star * p_star + m1 * m1);
    const double e3 = k.gamma * (k.beta * p_star * cos_th + e3c);
    const double pz = k.gamma * (k.beta * e3c + p_star * cos_th);
    const double pxy = p_star * std::sqrt(1.0 - cos_th * cos_th);
    const double px = pxy * std::cos(phi);
    const double py = pxy * std::sin(phi);

    // Into the beam-line frame along the parent's direction at the decay point.
    double cos_big = 1.0 / path_factor(a, b);
    if (cos_big > 1.0) cos_big = 1.0;
    if (cos_big < -1.0) cos_big = -1.0;
    const double big_theta = std::acos(cos_big);
    const double big_phi = std::atan2(b, a);
    const double c_phi = std::cos(big_phi), s_phi = std::sin(big_phi);
    const double c_th = std::cos(big_theta), s_th = std::sin(big_theta);
    const double pxl = c_phi * (s_th * pz) + (c_phi * (c_th * px) - s_phi * py);
    const double pyl = s_phi * (s_th * pz) + (s_phi * (c_th * px) + c_phi * py);
    const double pzl = c_th * pz - s_th * px;
    a = pxl / pzl * 1000.0;
    b = pyl / pzl * 1000.0;
    t[R_A] = a;
    t[R_B] = b;

    t[R_E] = (e3 - m1) / d_daughter;
    t[R_MASS] = d_daughter;
    switch (i_mode) {
    case 1: t[R_Z] -= 2.0; break;
    case 2: t[R_Z] += 1.0; break;
    case 3:
        t[R_Z] -= 1.0;
        t[R_EL] -= 1.0;
        break;
    case 4: t[R_Z] -= 1.0; break;
    case 5: t[R_Z] -= 1.0; break;
    default: break;
    }
    // A daughter of fewer protons than the parent keeps at most as many
    // electrons as it has protons: an atomic ion of more electrons is not
    // bound, the excess leaves it (a neutral atom remains).
    if (t[R_EL] > t[R_Z]) t[R_EL] = t[R_Z];

    // The daughter flies the rest of the element.
    k = kinematics(t[R_E], t[R_MASS]);
    const double scale = path != 0.0 ? d_l / path : 0.0;
    const double rest_path = path_factor(a, b) * scale * (path - w);
    const double rest_length = path != 0.0 ? (path - w) * d_l / path : 0.0;
    const double tof = k.v > 0.0 ? rest_path / k.v * 1000000.0 : 0.0;
    sidecay_calc_matrix(x, a, y, b, t, i_shape, rest_length, tof, a_ref, z_ref, e_ref, param1, param2);
}
