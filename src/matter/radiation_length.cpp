/*
 * Returns a material's radiation length in mg/cm2. Charge 1 is picked by mass, listed charges and
 * compound codes come from a fixed table found by linear scan, and every other code goes to the
 * Tsai formula. When opt.b_check is set, each call first prints a trace line.
 */
#include "matter/radiation_length.h"

#include <cmath>
#include <cstdio>

#include "core/state.h"

namespace {

struct TabulatedLength {
    int z;        // element charge or compound code
    double x0;    // mg/cm2
};

constexpr TabulatedLength tabulated[] = {
    {2, 94320},   {3, 82760},   {4, 65190},   {6, 42700},   {7, 37990},   {8, 34240},
    {9, 32930},   {10, 28940},  {13, 24010},  {14, 21820},  {18, 19550},  {22, 16170},
    {26, 13840},  {29, 12860},  {32, 12250},  {50, 8820},   {54, 8480},   {74, 6760},
    {78, 6540},   {82, 6370},   {92, 6000},   {201, 43800}, {202, 36660}, {203, 44800},
    {204, 61280}, {205, 122400}, {206, 36080}, {207, 42700}, {208, 27050}, {209, 44800},
    {210, 19550}, {211, 32930}, {212, 45070}, {213, 40560}, {214, 39950}, {215, 29870},
    {216, 44800}, {217, 44800}};

}  // namespace

double sirale(double mass, int z)
{
    if (opt.b_check) printf("sirale---------------\n");
    // Charge 1 never reaches the table: a mass below 1.5 u gives the first value, any larger mass
    // the second.
    if (z == 1) return mass < 1.5 ? 61280.0 : 122400.0;
    for (const TabulatedLength& t : tabulated)
        if (t.z == z) return t.x0;
    return tsai_radiation_length(mass, z);
}

double tsai_radiation_length(double mass, int z)
{
    // Coulomb correction f(a), a = Z / 137
    const double zd = z;
    const double a = zd / 137.0;
    const double a2 = a * a;
    const double a4 = a2 * a2;
    const double a6 = a4 * a2;
    const double l = std::log(184.15 / std::pow(zd, 1.0 / 3.0));
    const double lp = std::log(1194.0 / std::pow(zd, 2.0 / 3.0));
    const double f = 1.202 * a2 - 1.0369 * a4 + 1.008 * a6 / (1.0 + a2);
    // The factor 1000 turns g/cm2 into mg/cm2; dividing lp by Z makes the denominator Z^2 (l - f)
    // + Z lp.
    return 1000.0 * 716.405 * mass / (zd * zd * (l + lp / zd - f));
}
