// Droplet-model mass formula (Myers and Swiatecki) with an empirical shell
// correction that allows for a quadrupole deformation. The fallback mass of
// every nucleus that the mass tables lack.
#pragma once

// Shape functions of the droplet energy (surface, Coulomb, curvature,
// redistribution, volume redistribution, Wigner-like); 1 for a sphere.
struct DropletShape {
    double bs = 1.0;
    double bc = 1.0;
    double bk = 1.0;
    double br = 1.0;
    double bv = 1.0;
    double bw = 1.0;
};

// Model constants (MeV, fm).
namespace droplet_constants {
constexpr double a1 = 15.96;   // volume energy
constexpr double a2 = 20.69;   // surface energy
constexpr double a3 = 0.0;     // curvature energy
constexpr double zj = 36.8;    // symmetry energy J
constexpr double q = 17.0;     // effective surface stiffness Q
constexpr double rz = 1.18;    // radius constant r0
constexpr double zk = 240.0;   // compressibility K
constexpr double zl = 100.0;   // density-symmetry coefficient L
constexpr double zm = 0.0;     // symmetry anharmonicity M
}  // namespace droplet_constants

// Atomic mass excess in MeV of the nucleus (z, a): droplet energy, pairing
// and shell correction. Outside 0 <= z <= a, a >= 1 a message is printed and
// 0 is returned; with N or Z above 258 (the last magic number of the shell
// table) a message is printed and the shell correction is 0.
double mymass(double z, double a);

// Mass-formula quantities of the nucleus (z, a) by code: 1 smooth mass excess
// without pairing and shell (MeV), 2 shell correction (MeV), 3 mass excess
// (MeV, as mymass), 4 deformation alpha; any other code 0.
double mymass_ready(double z, double a, int code);

// Droplet energy in MeV of (z, a) with the shape functions in `shape`: icode
// other than exactly 2 first resets them to the sphere. Returns the energy in
// *e, the mean bulk asymmetry in *delta and the mean density deviation in
// *epsilon.
void droplet(double z, double a, double icode, DropletShape& shape, double* e,
             double* delta, double* epsilon);

// Mass excess in MeV from the droplet energy `e`: *cmas with pairing, *pmas
// the smooth value without it.
void dropmas(double z, double a, double e, double* cmas, double* pmas);

// Pairing term in MeV of the nucleus (z, a) as dropmas adds it.
double droplet_pairing(double z, double a);

// Spherical shell correction S in MeV of (z, a) (before the deformation
// search); requires 0 <= N, Z <= 258.
double spherical_shell(double z, double a);

// Shell correction in MeV (*shell) and quadrupole deformation alpha (*def) of
// (z, a), given the spherical droplet energy `e_sphere`; requires
// 0 <= N, Z <= 258.
void empshl(double z, double a, double e_sphere, double* shell, double* def);

// Deformation energy in MeV at deformation `alpha`: the droplet energy with
// the shape functions of that deformation minus `e_sphere`. Leaves the shape
// functions of the deformation in `shape`.
double defmass(double z, double a, double alpha, double e_sphere, DropletShape& shape);
