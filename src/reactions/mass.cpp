/*
 * Holds the run's nuclear mass sources in the global mass_tables and answers mass queries from the
 * selected one. read_audi_table fills the [Z][N] array from fixed-column evaluation files, bldlist
 * builds the old per-element mass-excess list, and setmymass writes single array entries. simass
 * routes on i_sel_mass_table: 1 goes through masdef to the old list, and any other value goes
 * through audi_mass to the array. Either route falls back to mymass. load_default_mass_table and
 * set_audimass set that selection. With the old list selected, masdef stops the process if bldlist
 * never filled p_mass.
 */
#include "reactions/mass.h"

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>

#include "reactions/droplet.h"
#include "core/abort.h"
#include "core/input.h"
#include "core/state.h"

// The constructor fills mass_audi with mass_absent, so a lookup made before any read sees no
// value.
MassTables mass_tables;

namespace {

// Column offsets of the evaluation tables.
constexpr std::size_t col_n = 4;
constexpr std::size_t col_z = 9;
// The mass is whole + fraction / 1e6, read from the text at these offsets. For example, a whole
// part of 12 and a fraction of 0.0 give 12.0 u.
constexpr std::size_t col_whole = 95;
constexpr std::size_t col_fraction = 99;

// A block of the old list larger than this is refused as an allocation failure.
constexpr long long max_block_values = 1LL << 20;

// assign rebuilds the table from scratch as 150 rows of 250 mass_absent values, whatever it held
// before. in_table relies on exactly these bounds.
void clear_audi(std::vector<std::array<double, mass_audi_nmax>>& table)
{
    std::array<double, mass_audi_nmax> row;
    row.fill(mass_absent);
    table.assign(mass_audi_zmax, row);
}

// Integer at `offset` of `line` with atoi's syntax; false when none is there.
bool int_field(const std::string& line, std::size_t offset, long* value)
{
    // A line too short to reach the field counts as having no number, so read_audi_table skips
    // that row.
    if (offset >= line.size()) return false;
    const char* start = line.c_str() + offset;
    char* end = nullptr;
    // strtol skips leading white space, so the number may start a few columns after the offset.
    const long v = std::strtol(start, &end, 10);
    if (end == start) return false;
    *value = v;
    return true;
}

// Floating-point number at `offset` of `line` with atof's syntax; false when
// none (or no finite one) is there.
bool double_field(const std::string& line, std::size_t offset, double* value)
{
    if (offset >= line.size()) return false;
    const char* start = line.c_str() + offset;
    char* end = nullptr;
    const double v = std::strtod(start, &end);
    // Text such as "inf" converts but is refused here, so only finite fractions reach the mass
    // check.
    if (end == start || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

bool in_table(long long z, long long n)
{
    // The arguments are long long so that a - z, computed from two ints by callers, cannot
    // overflow before the bounds test.
    return n >= 0 && n < mass_audi_nmax && z >= 0 && z < mass_audi_zmax;
}

// Saturates instead of wrapping where long is wider than int; for example, 3000000000 becomes
// INT_MAX.
int clamp_int(long v)
{
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// Ion mass from the atomic mass: the electrons' masses come off, their
// binding energy goes back on.
double ion_mass(double atomic, int z)
{
    // z electron masses of 0.511 MeV each come off, less their total binding energy, and the
    // result is converted to u. For z = 6: 3.066 MeV minus about 0.00105 MeV, divided by 931.494,
    // is 0.003290 u, so 12 u becomes about 11.99671 u.
    return atomic - (0.511 * z - binding_energy(z)) / mass_u_mev;
}

// Reads a whole file into `text`; false when it cannot be opened or read
// (a directory, say).
bool slurp(const std::string& name, std::string& text)
{
    // The whole file is held in memory before parsing starts, so a file that fails to read never
    // leaves a table half filled.
    std::FILE* fp = input_fopen(name, "rb");
    if (!fp) return false;
    text.clear();
    char buf[65536];
    std::size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, fp)) > 0) text.append(buf, got);
    // fread returns 0 both at end of file and on error; ferror tells the two apart.
    const bool ok = std::ferror(fp) == 0;
    std::fclose(fp);
    return ok;
}

// atoi without its undefined behaviour on overflow: saturates.
int field_int(const char* s)
{
    // Text with no leading number gives 0.
    return clamp_int(std::strtol(s, nullptr, 10));
}

// Number reader over white-space separated text with scanf's rules: a
// failed conversion consumes nothing.
struct Scanner {
    // Current read position. It must point into a null-terminated buffer that outlives the
    // scanner, such as the text string in bldlist. Because strtol and strtod skip newlines, line
    // breaks carry no meaning.
    const char* p;
    bool next_int(int* v)
    {
        char* end = nullptr;
        const long x = std::strtol(p, &end, 10);
        // On failure p stays put, so one non-numeric token makes every later read fail too. This
        // ends bldlist's loop.
        if (end == p) return false;
        p = end;
        *v = clamp_int(x);
        return true;
    }
    bool next_double(double* v)
    {
        char* end = nullptr;
        const double x = std::strtod(p, &end);
        if (end == p) return false;
        p = end;
        *v = x;
        return true;
    }
};

}  // namespace

MassTables::MassTables()
{
    clear_audi(mass_audi);
}

void reset_mass_tables()
{
    clear_audi(mass_tables.mass_audi);
    mass_tables.i_read_audi_table = 0;
    mass_tables.i_sel_mass_table = 0;
    mass_tables.b_mass_mode = 0;
    mass_tables.p_mass.clear();
}

// For z = 6 the first term gives about 1045 eV and the second about 0.02 eV, so the result is
// about 0.00105 MeV.
double binding_energy(int z)
{
    if (z <= 0) return 0.0;
    const double dz = static_cast<double>(z);
    return 1e-6 * (14.4381 * std::pow(dz, 2.39) + 1.55468e-6 * std::pow(dz, 5.35));
}

int read_audi_table(const std::string& file)
{
    // Read the file before clearing, so that a table that cannot be read
    // leaves the masses stored so far in place.
    std::string text;
    if (!slurp(file, text)) return -1;

    // The table is cleared before parsing, so any nuclide missing from the new file reads as
    // absent and no value from an earlier table or from setmymass survives.
    clear_audi(mass_tables.mass_audi);
    std::size_t pos = 0;
    int line_no = 0;
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        // A last line without '\n' is still parsed.
        if (eol == std::string::npos) eol = text.size();
        const std::string line = text.substr(pos, eol - pos);
        pos = eol + 1;
        ++line_no;
        long n = 0, z = 0, whole = 0;
        double fraction = 0.0;
        // Header and comment rows, which lack a number at any of the four offsets, are skipped
        // silently.
        if (!int_field(line, col_n, &n) || !int_field(line, col_z, &z) ||
            !int_field(line, col_whole, &whole) || !double_field(line, col_fraction, &fraction))
            continue;
        if (!in_table(z, n)) continue;
        // a nuclide's mass lies within 1 u of its mass number
        const double mass = static_cast<double>(whole) + fraction / 1000000.0;
        // For Z = 6, N = 6, whole 12 and fraction 0, the difference is 0 and the row is kept. A
        // shifted row reading whole 120 is refused.
        if (!(std::fabs(mass - static_cast<double>(z + n)) < 1.0)) {
            std::printf("mass table %s, line %d: mass %g u of Z=%ld, N=%ld is passed over (damaged row)\n",
                        file.c_str(), line_no, mass, z, n);
            continue;
        }
        mass_tables.mass_audi[z][n] = mass;
    }
    // The flag is set even when no row was accepted; audi_mass then reports absence per entry.
    mass_tables.i_read_audi_table = 1;
    return 0;
}

// n = a - z. For example, z = 6 and a = 14 store into mass_audi[6][8], overwriting any value
// there.
void setmymass(int z, int a, double mass)
{
    const long long n = static_cast<long long>(a) - z;
    if (!in_table(z, n)) {
        std::printf("setmymass: z(%d) and a(%d) should be smaller than %d and %d, respectively.",
                    z, a, 150, 400);
        return;
    }
    mass_tables.mass_audi[z][n] = mass;
}

// Callers detect the -1000 sentinel with a test of m <= 0.
double audi_mass(int z, int a)
{
    if (mass_tables.i_read_audi_table == 0) return mass_absent;
    const long long n = static_cast<long long>(a) - z;
    if (!in_table(z, n)) return mass_absent;
    return mass_tables.mass_audi[z][n];
}

// The file is a white-space separated stream of blocks. Each block is "z a_first a_last" followed
// by a_last - a_first + 1 mass excesses, and z must rise from block to block.
void bldlist(const std::string& c_file, std::vector<s_elmnt>& p_entry)
{
    if (opt.b_check) std::printf("   bldlist: bldlist %s\n", c_file.c_str());
    std::string text;
    if (!slurp(c_file, text)) {
        std::printf("file %s not found at BLDLIST\n", c_file.c_str());
        korvel_abort(-51);
    }
    Scanner in{text.c_str()};
    bool have_block = false;
    int last_z = 0;
    for (;;) {
        int z = 0, a_first = 0, a_last = 0;
        if (!in.next_int(&z) || !in.next_int(&a_first) || !in.next_int(&a_last)) break;
        // A repeated or falling z ends reading with a message. Blocks already read stay in
        // p_entry.
        if (have_block && last_z >= z) {
            std::printf("file ===> %s\n", c_file.c_str());
            std::printf("error, element data not in order, i/o stopped ");
            std::printf("last element processed: z=%3d\n", last_z);
            break;
        }
        // Computed in long long so that extreme A values cannot overflow. For example, 6 8 22
        // gives 15 values, and a_last below a_first gives 0.
        long long count = static_cast<long long>(a_last) - a_first + 1;
        if (count < 0) count = 0;
        s_elmnt block;
        block.z = z;
        block.a_1st = a_first;
        try {
            if (count > max_block_values) throw std::length_error("block");
            block.no_ncl = static_cast<int>(count);
            // One extra element because the values are stored 1-based and index 0 is left at 0.
            block.ncldata.assign(static_cast<std::size_t>(count) + 1, 0.0);
        } catch (const std::exception&) {
            std::printf("allocation error p_elmnt->ncldata at BLDLIST \n");
            korvel_abort(-52);
        }
        for (int i = 1; i <= block.no_ncl; ++i) {
            double v = 0.0;
            // A value the text does not supply stays 0, meaning no value.
            if (in.next_double(&v)) block.ncldata[i] = v;
        }
        try {
            p_entry.push_back(std::move(block));
        } catch (const std::exception&) {
            std::printf("allocation error p_elmnt at BLDLIST\n");
            korvel_abort(-52);
        }
        have_block = true;
        last_z = z;
    }
}

double masdef(int z, int a)
{
    if (opt.b_check) std::printf("masdef--------------\n");
    if (mass_tables.p_mass.empty()) {
        std::printf("%s calling sequence probably module ''bldlist'' ", "mass  ===>  incorrect ");
        std::printf("was not called before\n");
        korvel_abort(-57);
    }
    // Only z from 1 to 125 with a >= z is looked up; anything else counts as no value.
    if (z <= 0 || z > 125 || a < z) return 0.0;
    // The first block with this z decides the answer, even if its A range misses a.
    for (const s_elmnt& block : mass_tables.p_mass) {
        if (block.z != z) continue;
        // For a block with a_1st 8, a = 12 gives offset 4 and reads ncldata[5].
        const long long offset = static_cast<long long>(a) - block.a_1st;
        if (offset >= 0 && offset < block.no_ncl) return block.ncldata[offset + 1];
        return 0.0;
    }
    return 0.0;
}

double simass(int z, int a, int mode)
{
    if (opt.b_check) std::printf("simass------%d %d\n", z, a);
    if (z == 0 && a == 1) return neutron_mass_u;

    // The ion mass needs both the global ion option and mode 1 from the caller.
    const bool ion = mass_tables.b_mass_mode == 1 && mode == 1;
    if (mass_tables.i_sel_mass_table == 1) {
        double m;
        // The unit u is defined by carbon-12, so its mass is exactly 12 whatever the list holds.
        if (z == 6 && a == 12) {
            m = 12.0;
        } else {
            double x = masdef(z, a);
            // masdef signals a missing value with 0, which sends the nucleus to mymass. The excess
            // in MeV is then converted with mass = a + excess / 931.494.
            if (x == 0.0) x = mymass(z, a);
            m = a + x / mass_u_mev;
        }
        return ion ? ion_mass(m, z) : m;
    }

    // Selection 0 or 2 uses the array. With no table read, audi_mass always gives -1000, so every
    // nucleus except the neutron takes the mymass route.
    double m = audi_mass(z, a);
    if (m <= 0.0) {
        std::printf("The nucleus(Z=%d A=%d) is not in AME2003, used Myers formula instead. \n", z, a);
        m = a + mymass(z, a) / mass_u_mev;
        // Once a table has been read and (z, a) lies inside it, later calls find this stored value
        // and print no message.
        setmymass(z, a, m);
    }
    return ion ? ion_mass(m, z) : m;
}

namespace {

// The 2003 evaluation under the name the evaluation gives it, or under the
// name the data directory ships it with when the first cannot be opened.
std::string ame2003_path(const std::string& korvel_data)
{
    const std::string evaluation_name = korvel_data + mass_table_2003;
    const std::string shipped_name = korvel_data + mass_table_2003_shipped;
    // (asked without opening it: a FIFO's writer is not cut off)
    if (::access(evaluation_name.c_str(), R_OK) == 0) return evaluation_name;
    if (::access(shipped_name.c_str(), R_OK) == 0) return shipped_name;
    // When neither file can be read, the evaluation name is returned so the failure message names
    // it.
    return evaluation_name;
}

}  // namespace

void load_default_mass_table(const std::string& korvel_data)
{
    // A source chosen earlier, at start-up or by SET AUDIMASS, is kept.
    if (mass_tables.i_sel_mass_table == 1 || mass_tables.i_sel_mass_table == 2) return;
    // 2012 is tried before 2003, and the first table that reads wins. A failed read leaves the
    // array untouched.
    for (const std::string& path : {korvel_data + mass_table_2012, ame2003_path(korvel_data)}) {
        if (read_audi_table(path) == 0) {
            mass_tables.i_sel_mass_table = 2;
            std::printf("Reading default mass table from %s.\n", path.c_str());
            return;
        }
    }
    // bldlist stops the process if the old list is missing too, so this function returns only with
    // a source chosen.
    bldlist(korvel_data + mass_table_old, mass_tables.p_mass);
    mass_tables.i_sel_mass_table = 1;
    std::printf("Reading old mass table masswbn.\n");
}

void set_mass(int z, int a, double m)
{
    // The values still pass setmymass's own bound on n = a - z, so a < z is refused there. A later
    // read_audi_table clears any mass stored here.
    if (a > 0 && a <= 249 && z >= 0 && z <= 149) {
        setmymass(z, a, m);
        std::printf("set mass of the nucleus(Z=%d A=%d) to be %lf\n", z, a, m);
    }
}

void set_mass_command(int nfield, char* const* arg)
{
    const int z = nfield > 2 ? field_int(arg[2]) : 0;
    const int a = nfield > 3 ? field_int(arg[3]) : 0;
    // atof yields 0 for a non-numeric field.
    const double m = nfield > 4 ? std::atof(arg[4]) : 0.0;
    set_mass(z, a, m);
}

int set_audimass(int n, const std::string& file, const std::string& korvel_data)
{
    std::string name;
    // An absent file field gives an empty name, which fails to open like any unreadable file.
    if (n <= 0) {
        name = file;
    } else if (n == 1) {
        name = ame2003_path(korvel_data);
    } else if (n == 2) {
        name = korvel_data + mass_table_2012;
    } else {
        std::printf("ERROR: unsupported number %d for Audi's mass table\n", n);
        std::printf("usage: SET AUDIMASS [1|2]\n");
        opt.b_error = 1;
        return 1;
    }
    // On failure the previous selection and table remain as they were.
    if (read_audi_table(name) == 0) {
        mass_tables.i_sel_mass_table = 2;
        std::printf("Reading mass table from %s.\n", name.c_str());
    } else {
        std::printf("ERROR: the file of Audi mass table (%s) cannot be opened.\n", name.c_str());
    }
    return 0;
}

int set_audimass_command(int nfield, char* const* arg, const std::string& korvel_data)
{
    const int n = nfield > 2 ? field_int(arg[2]) : 0;
    const std::string file = nfield > 3 ? std::string(arg[3]) : std::string();
    return set_audimass(n, file, korvel_data);
}
