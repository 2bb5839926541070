/*
 * Stops a ray in a thick absorber. The range is the mean range plus sigma times one normal draw,
 * the weight is multiplied by ueberl's factor, and the energy loss is the mass times the energy.
 */
#include "run/stop.h"

#include "matter/energy_loss.h"
#include "matter/survival.h"
#include "core/elements.h"
#include "core/numbers.h"
#include "core/random.h"
#include "core/ray.h"

void sistop(int i_element, const std::vector<int>&, const ElementData& d_data, Ray& t)
{
    const ElementRecord& s = d_data[i_element];
    const double ap = t[R_MASS];
    const int zp = trunc_int(t[R_Z]);
    const double e = t[R_E];
    const double at = s[1];
    const int zt = trunc_int(s[2]);

    double range = 0.0, sigma = 0.0;
    sisigra(ap, zp, e, at, zt, &range, &sigma);
    const double g = rnorm();
    t[R_W] = t[R_W] * ueberl(ap, zp, trunc_int(at + 0.5), zt, range, e, 0.0);
    t[R_RANGE] = range + sigma * g;
    t[R_DE] = ap * e;
}
