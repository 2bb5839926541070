/*
 * Adds a normal draw scaled by each of the element's seven widths to the ray, and zeroes its
 * flight time.
 */
#include "run/elements.h"

#include "core/elements.h"
#include "core/random.h"
#include "core/ray.h"

void sirand(int i_element, const ElementData& d_data, Ray& d_teilchen)
{
    // entry[0] is never read; width slot k of the record moves ray entry entry[k].
    static constexpr int entry[8] = {0, R_X, R_A, R_Y, R_B, R_E, R_T, R_TOF};
    const ElementRecord& r = d_data[i_element];
    for (int slot = 1; slot <= 7; ++slot) d_teilchen[entry[slot]] += r[slot] * rnorm();
}

void sireset(Ray& d_teilchen)
{
    d_teilchen[R_TOF] = 0.0;
}
