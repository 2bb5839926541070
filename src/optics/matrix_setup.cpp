// Matrix elements in the second set-up pass: reading the files, reference
// momentum and velocity, the kept lengths.
#include <cmath>
#include <cstdio>

#include "optics/matrix.h"
#include "optics/sirema.h"
#include "core/abort.h"
#include "core/elements.h"
#include "core/numbers.h"
#include "core/sizes.h"
#include "core/state.h"

namespace {

constexpr double u_mev = 931.4940954;
constexpr double two_u_mev = 1862.9881908;
constexpr double c_cm_per_s = 29979245800.0;

}  // namespace

// On the first pass this reads matrix e[1] from its file, forces (p|p) to 1 and stores e[7], e[8]
// and the length. Later passes only return the kept length. It returns 1 when A is below Z; every
// other failure aborts with -66.
int siinit_matrix(int i_element, ElementData& d_data, const std::vector<std::string>& c_mem,
                  const std::string& c_mafile, int b_first_pass, double& d_length_cm)
{
    ElementRecord& e = d_data[i_element];
    const int n = trunc_int(e[1]);
    if (n < 1 || n > korvel_max_matrices) {
        std::printf("<E> matrix: matrix number %d of element %d is outside 1 to %d\n", n, i_element,
                    korvel_max_matrices);
        korvel_abort(-66);
    }
    // The vectors are indexed by matrix number 1..korvel_max_matrices, so they are sized one
    // larger.
    if (optics.p_matrix.size() < static_cast<size_t>(korvel_max_matrices + 1))
        optics.p_matrix.resize(korvel_max_matrices + 1);
    if (optics.d_matrix_length.size() < static_cast<size_t>(korvel_max_matrices + 1))
        optics.d_matrix_length.resize(korvel_max_matrices + 1, 0.0);

    // Later passes read no file, and e[7] and e[8] keep their first-pass values.
    if (!b_first_pass) {
        d_length_cm = optics.d_matrix_length[n];
        return 0;
    }

    // A missing name leaves the path as c_mafile alone.
    const std::string name = static_cast<size_t>(n) < c_mem.size() ? c_mem[n] : std::string();
    const int i_order = trunc_int(e[5]);
    double d_l = 0.0;
    // Elements naming one file share its record, which holds the order read last.
    const int order_before = optics.p_matrix[n] ? optics.p_matrix[n]->order : 0;
    const int result = sirema(optics.p_matrix[n], name, d_l, c_mafile, i_order);
    // -7 means the GIOS file holds rows of another order; sirema has already named the orders.
    if (result == -7)
        std::printf("<E> matrix: element %d (matrix %d) of order %d cannot read file %s%s\n", i_element,
                    n, i_order, c_mafile.c_str(), name.c_str());
    if (result < 0) korvel_abort(-66);
    if (order_before != 0 && order_before != i_order)
        std::printf("warning: matrix file %s%s is read for order %d and again for order %d "
                    "(element %d); the record of order %d serves every element naming it\n",
                    c_mafile.c_str(), name.c_str(), order_before, i_order, i_element, i_order);
    // 1 from sirema means an unreadable or non-finite number, or a layout that failed part way.
    if (result != 0) {
        // A matrix read only in part would carry wrong and unconverted terms.
        std::printf("<E> matrix: file %s%s ends early or holds an unreadable number "
                    "(matrix %d, element %d)\n",
                    c_mafile.c_str(), name.c_str(), n, i_element);
        korvel_abort(-66);
    }

    // Every matrix in tracking carries (p|p) = 1.0; the listing shows the file's value.
    s_matrix& m = *optics.p_matrix[n];
    m.d_pp_file = m.get(5, 5);
    m.set(5, 5, 1.0);

    const double d_mass_0 = e[2];
    const double d_charge_0 = e[3];
    const double d_energy_0 = e[4];
    // Example: A=1 and E=100 MeV/u give p = sqrt(100*1962.99) ≈ 443.1 MeV/c. Then v =
    // 443.1/1031.5·c ≈ 0.4295c ≈ 1.288e10 cm/s.
    const double d_momentum_0 = d_mass_0 * std::sqrt(d_energy_0 * (d_energy_0 + two_u_mev));
    const double d_velo_0 = d_momentum_0 / ((d_energy_0 + u_mev) * d_mass_0) * c_cm_per_s;
    e[7] = d_momentum_0;
    e[8] = d_velo_0;

    d_length_cm = d_l;

    // This check runs after e[7], e[8] and d_length_cm are written. A zero mass or energy makes
    // the momentum zero.
    if (d_mass_0 == 0.0 || d_charge_0 == 0.0 || d_energy_0 == 0.0) {
        std::printf("<E> matrix: reference momentum for the matrix is zero!!\n");
        std::printf("matrix name[%d]=%s, i_element=%d\n", n, name.c_str(), i_element);
        std::printf("mass_0=%lf, energy_0=%lf, charge_0=%lf\n", d_mass_0, d_energy_0, d_charge_0);
        korvel_abort(-66);
    }
    // The length is not stored here, so later passes get 0.0 for n unless another element naming n
    // stored it.
    if (d_mass_0 < d_charge_0) {
        std::printf("<E> matrix: A_0(%6.0f) should be greater than Z_0(%6.0f)\n", d_mass_0, d_charge_0);
        opt.b_error = 1;
        return 1;
    }
    optics.d_matrix_length[n] = d_l;
    return 0;
}
