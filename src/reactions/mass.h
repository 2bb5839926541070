// Nuclear and ion masses: atomic mass evaluation tables, the old per-element
// mass-excess list, user masses and the droplet-model fallback.
#pragma once

#include <array>
#include <string>
#include <vector>

constexpr int mass_audi_zmax = 150;   // rows Z 0 .. 149
constexpr int mass_audi_nmax = 250;   // columns N 0 .. 249
constexpr double mass_absent = -1000.0;
constexpr double mass_u_mev = 931.4940954;       // MeV per u
constexpr double neutron_mass_u = 1.00866491597; // u

// One element block of the old mass-excess list: values for A = a_1st ..
// a_1st + no_ncl - 1 in ncldata[1 .. no_ncl] (ncldata[0] unused), atomic
// mass excess in MeV, 0 meaning no value.
struct s_elmnt {
    int z = 0;
    int a_1st = 0;
    int no_ncl = 0;
    std::vector<double> ncldata;
};

// Run-wide mass state.
struct MassTables {
    // Atomic masses in u by [Z][N]; mass_absent where there is none.
    std::vector<std::array<double, mass_audi_nmax>> mass_audi;
    int i_read_audi_table = 0;  // 1 once an evaluation table was read
    int i_sel_mass_table = 0;   // 0 not chosen, 1 old list, 2 evaluation table
    int b_mass_mode = 0;        // 0 atomic masses, 1 ion masses
    std::vector<s_elmnt> p_mass;  // old list in the file's order; empty until built

    MassTables();
};
extern MassTables mass_tables;

// Puts every mass table back to its start state (table cleared, nothing
// read, no source chosen, atomic masses, no old list).
void reset_mass_tables();

// Mass in u of the nucleus (z, a) from the chosen source, the droplet model
// where the source has none; with mode 1 and the ion-mass option the mass of
// the fully stripped ion. The neutron is always 1.00866491597 u.
double simass(int z, int a, int mode);

// Total binding energy in MeV of z electrons (0 for z <= 0).
double binding_energy(int z);

// Reads an evaluation table (fixed columns of the AME2003/AME2012 files) into
// mass_audi, clearing what it held before. Returns 0, or -1 when the file
// cannot be opened (then nothing changes).
int read_audi_table(const std::string& file);

// Stores the atomic mass `mass` in u of (z, a); out of the table it prints a
// message and stores nothing.
void setmymass(int z, int a, double mass);

// Stored mass in u of (z, a), or -1000 when no table was read, (z, a) lies
// outside the table or the value is absent.
double audi_mass(int z, int a);

// Reads an old mass-excess list file and appends its element blocks to
// p_entry in the file's order. A missing file stops the process (-51), a
// block too large to allocate too (-52).
void bldlist(const std::string& c_file, std::vector<s_elmnt>& p_entry);

// Mass excess in MeV of (z, a) from the old list, 0 when it holds none.
// Stops the process (-57) when the list was never built.
double masdef(int z, int a);

// The mass tables of the data directory, by file name: the 2012 evaluation,
// the 2003 evaluation under the name the evaluation gives it and under the
// name the data directory ships it with, and the old list.
inline constexpr const char* mass_table_2012 = "mass.mas12";
inline constexpr const char* mass_table_2003 = "MASS_EXP.MAS03";
inline constexpr const char* mass_table_2003_shipped = "mass.mas03";
inline constexpr const char* mass_table_old = "masswbn";

// Start-up load of the default mass source from the data directory
// `korvel_data` (ending in '/'): mass.mas12, else MASS_EXP.MAS03 (or, when
// no file has that name, the shipped mass.mas03), else the old list masswbn. Does nothing once a source is chosen.
void load_default_mass_table(const std::string& korvel_data);

// SET MASS with parsed values: stores the user mass m (u) of (z, a) when
// 0 < a <= 249 and 0 <= z <= 149, with its message; otherwise nothing.
void set_mass(int z, int a, double m);

// SET MASS from the deck line's fields arg[0 .. nfield-1] (field 3 Z,
// field 4 A, field 5 the mass; an absent field reads 0).
void set_mass_command(int nfield, char* const* arg);

// SET AUDIMASS with parsed values: n <= 0 reads `file`, 1 MASS_EXP.MAS03 (or
// the shipped mass.mas03 when no file has that name) and
// 2 mass.mas12 of `korvel_data`. Returns 0 (read or failed to open, with its
// message; a failure changes nothing), or 1 for n > 2: message, opt.b_error
// set, and the deck reader must stop reading.
int set_audimass(int n, const std::string& file, const std::string& korvel_data);

// SET AUDIMASS from the deck line's fields (field 3 the number, field 4 the
// file name); returns as set_audimass.
int set_audimass_command(int nfield, char* const* arg, const std::string& korvel_data);
