// Modified Bessel functions of the second kind K0(x) and K1(x) for the
// electromagnetic dissociation, both from one evaluation: the values of the
// standard library's order-0 evaluation, exact term by term (the library
// gives them in two calls of its general-order routine, each about twice the
// work of this one).
#pragma once

namespace bessel {

// K0(x) and K1(x) in double as std::cyl_bessel_k(0, x) and (1, x) give them,
// to the bit: Temme's series below x = 2, Steed's continued fraction from 2
// on, each operation that of the library's routine. x > 0 and finite.
void k01_exact(double x, double* k0, double* k1);

}  // namespace bessel
