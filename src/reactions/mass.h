// Nuclear and ion masses.
#pragma once

// Mass in u of the nucleus (z, a); mode 1 gives the ion mass when the
// ion-mass option is on.
double simass(int z, int a, int mode);
