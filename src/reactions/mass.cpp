#include "reactions/mass.h"

// Placeholder until the mass tables are built: the mass number.
double simass(int, int a, int)
{
    return static_cast<double>(a);
}
