/*
 * Computes how many of each fragment the production target yields per beam ion, and writes the
 * cross-section listing. tacross takes the beam to mid-target with sienver and gets beam and
 * fragment loss cross sections from sikox1 and sied. Each fragment's production cross section
 * comes from EPAX or 1 mb, replaced by a value from the user table in the global production when
 * one is given. Production times survival is then integrated over the thickness. Rates go into
 * run.d_v_gs and attenuation differences into production.d_target_mu, both outliving the call.
 * Fragment 1's rate is the reference, so it is computed and checked first.
 */
#include "matter/tacross.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "matter/cancellation.h"
#include "matter/energy_loss.h"
#include "reactions/epax.h"
#include "reactions/mass.h"
#include "reactions/reaction_xs.h"
#include "core/abort.h"
#include "core/numbers.h"
#include "core/sizes.h"
#include "core/state.h"


ProductionState production;

ProductionState::ProductionState()
{
    // Starts every table entry at cross_section_absent, so a fresh state holds no user values.
    clear_cross_sections();
}

void ProductionState::clear_cross_sections()
{
    std::array<double, cross_section_nmax> absent;
    absent.fill(cross_section_absent);
    d_cross_section.assign(cross_section_zmax, absent);
}

double user_cross_section(int z, int n)
{
    // Any (z, n) outside the 150 by 200 table gives absent rather than an out-of-range read; n
    // comes from a rounded mass minus a charge, so it can be negative.
    if (z < 0 || z >= cross_section_zmax || n < 0 || n >= cross_section_nmax) return cross_section_absent;
    return production.d_cross_section[z][n];
}

double fragment_energy(double e_mid, double ab, double af)
{
    // Lorentz factor of the beam at e_mid, from the mass of one u in MeV.
    const double gamma = (mass_u_mev + e_mid) / mass_u_mev;
    const double beta = std::sqrt(1.0 - 1.0 / (gamma * gamma));
    // Momentum shift in MeV/c: negative, growing with the removed nucleons ab - af, and divided by
    // beta. At equal masses p is 0 and the next lines give gamma*m - m, which is e_mid itself.
    const double p = -13.0 * std::fabs(ab - af) / beta;
    const double e = std::sqrt((af * mass_u_mev) * (af * mass_u_mev) + p * p);
    // Boosts the fragment's energy e and momentum p to the lab with gamma and beta, divides by af
    // for a value per u, and subtracts the rest mass of one u.
    return (p * beta + e) * gamma / af - mass_u_mev;
}

namespace {

// Nuclear and electromagnetic loss cross sections (mb) of an ion (a u, z) at
// e MeV/u in the target of mass number a_t and charge z_t.
void loss_cross_sections(double a, int z, double e, int a_t, int z_t, double* nuclear, double* em)
{
    double e1 = 0.0, e2 = 0.0, sum = 0.0;
    *nuclear = sikox1(a, static_cast<double>(a_t), e);
    // sum receives the total electromagnetic dissociation cross section; e1 and e2 are not used
    // afterwards.
    sied(a_t, z_t, a, z, e, &e1, &e2, &sum);
    *em = sum;
}

template <class T>
void allocate(std::vector<T>& v, size_t n, const char* name)
{
    // An allocation failure names the array and stops the process with -83.
    try {
        v.assign(n, T());
    } catch (const std::bad_alloc&) {
        std::printf("error*tacross #1* allocation error %s\n", name);
        korvel_abort(-83);
    }
}

}  // namespace

int tacross(double e_b, double Ab, int Zb, double t, double At, int Zt, const double* d_a_all,
            const int* i_z_all, int i_fmax, int mode)
{
    if (opt.b_check) std::printf("   tacross: tacross is being processed \n");
    const int a_t = trunc_int(At + 0.5);
    // Clamps the count to 0 .. korvel_max_fragments, so every index up to i_fmax exists in
    // run.d_v_gs after the resize below.
    if (i_fmax < 0) i_fmax = 0;
    if (i_fmax > korvel_max_fragments) i_fmax = korvel_max_fragments;

    const size_t n = static_cast<size_t>(i_fmax) + 1;
    std::vector<double> d_sig_pr, d_sig_pred, d_sig_to, d_sig_ed, d_n_ges1;
    allocate(d_sig_pr, n, "d_sig_pr");
    allocate(d_sig_pred, n, "d_sig_pred");
    allocate(d_sig_to, n, "d_sig_to");
    allocate(d_sig_ed, n, "d_sig_ed");
    allocate(d_n_ges1, n, "d_n_ges1");

    // Grows the vector to korvel_max_fragments + 1 entries, new ones 1.0, keeping the existing
    // values.
    if (run.d_v_gs.size() < n) run.d_v_gs.resize(korvel_max_fragments + 1, 1.0);
    production.d_target_mu.fill(0.0);
    run.d_v_gs[0] = 1.0;

    // Beam energy at the middle of the target.
    double e_mid = 0.0;
    int err = 0;
    // Slows the beam over half the thickness; every fragment is taken as made at this mid-target
    // energy.
    sienver(Ab, Zb, 0, e_b, At, Zt, t / 2.0, &e_mid, 0.0, &err);

    // Beam losses at the entrance energy.
    double sig_n_b = 0.0, sig_ed_b = 0.0;
    loss_cross_sections(Ab, Zb, e_b, a_t, Zt, &sig_n_b, &sig_ed_b);
    // A mass number of 0 would be a divisor below; this case returns 0 after the message, with no
    // rates written.
    if (a_t == 0) {
        std::printf("   sicross#1: zerodivide condition raised\n");
        return 0;
    }
    const double range = sirange(Ab, Zb, e_b, At, Zt);
    if (err != 0 || !(e_mid > 0.0) || !(range > t / 2.0)) {
        // The fragments' energies and losses are taken at mid-target: a beam
        // that stops before it leaves them undefined.
        std::printf("<E> tacross: the beam (A=%.4lf, Z=%d, %.4lf MeV/u) has a range of %.4le mg/cm**2 in the "
                    "target (A=%.4lf, Z=%d), less than half the target thickness %.4le mg/cm**2\n",
                    Ab, Zb, e_b, range, At, Zt, t);
        return 1;
    }
    // d_nl is negative, so the exponent is minus sigma times the number of target nuclei. For
    // example, 1000 mb on 1000 mg/cm2 of At 12 gives exp(-0.0502), about 0.951.
    const double survival = std::exp((sig_ed_b + sig_n_b) * t * d_nl / At);

    for (int i = 1; i <= i_fmax; ++i) {
        const double af = d_a_all[i];
        const int zf = i_z_all[i];

        double sigma = 1.0;
        // Mode 1 uses the EPAX version chosen in opt; any other mode keeps sigma at 1 mb. In
        // either case a user value found below replaces it.
        if (mode == 1) {
            if (opt.EPAX_version == 1)
                sidistr(static_cast<double>(a_t), Zt, Ab, Zb, af, zf, &sigma);
            else if (opt.EPAX_version == 2)
                sigma = epaxf(static_cast<double>(a_t), Zt, Ab, Zb, af, zf);
            else
                sigma = epax3(Ab, Zb, static_cast<double>(a_t), Zt, af, zf);
        }
        // Neutron number from the rounded mass, the column of the user table.
        const int nf = trunc_int(std::rint(af) - zf);
        const double given = user_cross_section(zf, nf);
        // The absent marker passes this test; any other value must lie in 0 ..
        // korvel_max_cross_section, and the negated test also rejects NaN.
        if (given != cross_section_absent && !(given >= 0.0 && given <= korvel_max_cross_section)) {
            std::printf("<E> tacross: the cross section %g mb given for fragment %d (Z=%d A=%d) is outside 0 to "
                        "%g mb\n",
                        given, i, zf, nf + zf, korvel_max_cross_section);
            return 1;
        }
        if (given >= 0.0) {
            sigma = given;
            std::printf("Specified production cross section %lf mb for Z=%d A=%d is used\n", given, zf, nf + zf);
        }

        if (!(sigma >= 0.0 && std::isfinite(sigma))) {
            std::printf("<E> tacross: the production cross section %lf mb of fragment %d (Z=%d A=%d) is not a "
                        "finite number of 0 mb or more\n",
                        sigma, i, zf, nf + zf);
            return 1;
        }
        // Fragment 1 is the divisor of every weight, so a zero cross section for it is refused
        // before any division.
        if (i == 1 && sigma == 0.0) {
            std::printf("<E> tacross: the production cross section of fragment 1 (Z=%d A=%d) is 0 mb; every "
                        "fragment's weight is taken relative to fragment 1\n",
                        zf, nf + zf);
            return 1;
        }

        // The fragment's loss cross sections are taken at its shifted energy, while the beam's
        // were taken at the entrance energy.
        const double e_f = fragment_energy(e_mid, Ab, af);
        double sig_n_f = 0.0, sig_ed_f = 0.0;
        loss_cross_sections(af, zf, e_f, a_t, Zt, &sig_n_f, &sig_ed_f);
        const double sig_ed_pr = 0.0;

        // Both coefficients are negative, in 1/(mg/cm2); their difference is what target_ reads
        // from d_target_mu to sample depths.
        const double m_b = (sig_ed_b + sig_n_b) * d_nl / At;
        const double m_f = (sig_n_f + sig_ed_f) * d_nl / At;
        if (m_f - m_b == 0.0) {
            std::printf("   sicross#4: zerodivide condition raised\n");
            return 0;
        }
        production.d_target_mu[i] = m_f - m_b;
        // Beam attenuated in front of the reaction point, the fragment
        // behind it; in a target so thin that the two exponentials agree
        // to their last digits, their difference comes from the product form.
        const double beam_left = std::exp(m_b * t), fragment_left = std::exp(m_f * t);
        // The expm1 form has the same value as beam_left - fragment_left but keeps its digits when
        // the two exponentials round alike.
        const double attenuation = difference_lost(beam_left, fragment_left)
                                       ? -beam_left * std::expm1((m_f - m_b) * t)
                                       : beam_left - fragment_left;
        // The integral over depth x of sigma n exp(m_b x) exp(m_f (t - x)) is sigma n (exp(m_b t)
        // - exp(m_f t)) / (m_b - m_f), with n = -d_nl / At. As m_f nears m_b it tends to sigma n t
        // exp(m_b t); for example, 1 mb on 1000 mg/cm2 of At 12 without losses gives about 5.0e-5.
        const double rate = (sigma + sig_ed_pr) * d_nl * attenuation / At / (m_f - m_b);
        if (!std::isfinite(rate)) {
            std::printf("<E> tacross: fragment %d (Z=%d A=%d) at %lf MeV/u: loss cross sections %lf mb "
                        "(nuclear) and %lf mb (electromagnetic) give no finite production rate\n",
                        i, zf, nf + zf, e_f, sig_n_f, sig_ed_f);
            return 1;
        }

        if (i == 1 && !(rate > 0.0)) {
            std::printf("<E> tacross: the production rate of fragment 1 (Z=%d A=%d) from %g mb in %g mg/cm**2 is "
                        "%g; every fragment's weight is taken relative to fragment 1\n",
                        zf, nf + zf, sigma, t, rate);
            return 1;
        }
        // Compares with run.d_v_gs[1], stored on the first pass of the loop; the negated test also
        // refuses a NaN rate.
        if (i > 1 && !(rate <= korvel_max_relative_rate * run.d_v_gs[1])) {
            std::printf("<E> tacross: the production rate %g of fragment %d (Z=%d A=%d, %g mb) is more than %g "
                        "times the rate %g of fragment 1 (%g mb), to which every fragment's weight is taken\n",
                        rate, i, zf, nf + zf, sigma, korvel_max_relative_rate, run.d_v_gs[1], d_sig_pr[1]);
            return 1;
        }

        d_sig_pr[i] = sigma;
        d_sig_pred[i] = sig_ed_pr;
        d_sig_to[i] = sig_n_f;
        d_sig_ed[i] = sig_ed_f;
        d_n_ges1[i] = rate;
        run.d_v_gs[i] = rate;
    }

    FILE* out = run.listing;
    // Without a listing stream the rates are already stored and the call still returns 0.
    if (out == nullptr) return 0;
    const char* separator =
        "  **************************************************************************\n";
    std::fprintf(out, "%s", separator);
    std::fprintf(out, "  i_fmax = %5d\n", i_fmax);
    std::fprintf(out, "  primary beam : mass = %8.4lf, charge =%3d, energy =%11.4le MeV/u\n", Ab, Zb, e_b);
    std::fprintf(out, "  target: mass =%9.4lf,  charge =%3d, thickness =%11.4le mg/cm**2\n", At, Zt, t);
    std::fprintf(out, "  reaction loss: nuclear =%11.4le mb, electromagnetic =%11.4le mb\n", sig_n_b, sig_ed_b);
    std::fprintf(out, "  survival ratio =%11.8lf \n", survival);
    for (int i = 1; i <= i_fmax; ++i) {
        std::fprintf(out, "%s", separator);
        std::fprintf(out, "  fragment%3d: mass =%9.5lf, charge =%3d\n", i, d_a_all[i], i_z_all[i]);
        std::fprintf(out, "  production reaction: sigma =%11.4le mb,", d_sig_pr[i]);
        std::fprintf(out, " ED =%11.4le\n", d_sig_pred[i]);
        std::fprintf(out, "  reaction loss: nuclear =%11.4le mb,", d_sig_to[i]);
        std::fprintf(out, " electromagnetic =%11.4le mb\n", d_sig_ed[i]);
        std::fprintf(out, "  Overall production rate =%12.4le,", d_n_ges1[i]);
        // Ratio to fragment 1, whose rate was checked to be positive.
        std::fprintf(out, " (%12.4le of fragment1)\n", d_n_ges1[i] / run.d_v_gs[1]);
    }
    std::fprintf(out, "%s", separator);
    return 0;
}
