/*
 * Unit tests for the nuclear mass module. They cover how start-up picks a mass source, how
 * fixed-column evaluation tables fill the mass_audi grid, how simass chooses between table, user
 * and droplet masses and turns atomic masses into ion masses, and how the SET MASS and SET
 * AUDIMASS deck commands behave. The global mass_tables and opt are shared by every call, so the
 * fixture resets both before and after each test. Printed text is checked by capturing stdout.
 * Fatal paths run in death tests that send stdout to stderr so the exit message can be matched.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "reactions/droplet.h"
#include "reactions/mass.h"
#include "core/state.h"
#include "support/testutil.h"

namespace {

using testutil::TempDir;

// Ends in a slash because the loaders take a directory prefix and append bare file names to it.
std::string data_dir() { return testutil::source_dir() + "/data/"; }

// Everything printed to standard output since the last start_capture().
void start_capture()
{
    // Flushing first keeps text buffered before the capture out of it; the flush before reading
    // pushes printf output still held in the C buffer into the captured stream.
    std::fflush(stdout);
    testing::internal::CaptureStdout();
}
std::string end_capture()
{
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Each search restarts one character past the last hit, so overlapping occurrences are counted
// too.
int count_of(const std::string& text, const std::string& what)
{
    int n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// One line of an evaluation table with N, Z, A and the two mass fields in
// their columns; the mass fields are written as given.
std::string ame_line(int n, int z, int a, const std::string& whole, const std::string& fraction)
{
    // Blank 124-column line: N, Z and A fill 5-character fields from column 4, the whole part goes
    // at column 95 and the fraction at column 99. The reader takes the fraction as micro-u: " 13"
    // with "003354.83507" gives 13 + 3354.83507e-6 = 13.00335483507 u, and "029000#" gives 26.029
    // u.
    std::string line(124, ' ');
    char buf[32];
    std::snprintf(buf, sizeof buf, "%5d%5d%5d", n, z, a);
    line.replace(4, 15, buf);
    line.replace(95, whole.size(), whole);
    line.replace(99, fraction.size(), fraction);
    return line + "\n";
}

// Three header lines; the damaged-row test counts their newlines to find the file line number of
// the first data row.
const std::string header_lines =
    "1    a0znogdq                                 A T O M I C   M A S S   A D J U S T M E N T\n"
    "1N-Z    N    Z   A  EL    O     MASS EXCESS       BINDING ENERGY/A        BETA-DECAY "
    "ENERGY         ATOMIC MASS\n"
    "                                   (keV)                (keV)                    (keV)"
    "                (micro-u)\n";

// Expected ion mass: Z electron masses of 0.511 MeV are removed and their total binding energy is
// added back, both divided by 931.4940954 MeV per u. For 238U that removes about 0.0504 u and adds
// back under 0.0009 u.
double ion_of(double atomic, int z)
{
    return atomic - (0.511 * z - binding_energy(z)) / 931.4940954;
}

class MassTest : public ::testing::Test {
protected:
    // Every test starts with no source chosen (i_sel_mass_table 0), no table read and the debug
    // and error flags off, whatever an earlier test loaded.
    void SetUp() override
    {
        reset_mass_tables();
        opt.b_check = 0;
        opt.b_error = 0;
    }
    void TearDown() override
    {
        reset_mass_tables();
        opt.b_check = 0;
        opt.b_error = 0;
    }
    // A data directory with the old list only.
    void write_old_list(const TempDir& dir, const std::string& text)
    {
        // masswbn is the name the start-up loader falls back on when no evaluation table exists.
        testutil::write_file(dir.file("masswbn"), text);
    }
};

// ------------------------------------------------------------ evaluation tables

struct Nuclide {
    // Reference atomic masses in u from the 2012 and 2003 evaluations; 12C is exactly 12 in both.
    const char* name;
    int z, a;
    double ame2012, ame2003;
};

// 48Ca, 132Sn, 208Pb and 238U differ between the two columns by more than the 6e-9 u tolerance, so
// these rows show which evaluation was loaded.
const Nuclide check_values[] = {
    {"1H", 1, 1, 1.00782503, 1.00782503},
    {"4He", 2, 4, 4.00260325, 4.00260325},
    {"12C", 6, 12, 12.0, 12.0},
    {"48Ca", 20, 48, 47.95252277, 47.95253418},
    {"132Sn", 50, 132, 131.91782673, 131.91781571},
    {"208Pb", 82, 208, 207.97665248, 207.97665207},
    {"238U", 92, 238, 238.05078842, 238.05078825},
};

TEST_F(MassTest, DefaultTableAtStartUpIsAme2012)
{
    start_capture();
    load_default_mass_table(data_dir());
    for (const Nuclide& c : check_values) EXPECT_NEAR(simass(c.z, c.a, 0), c.ame2012, 6e-9) << c.name;
    const std::string out = end_capture();
    EXPECT_EQ(out, "Reading default mass table from " + data_dir() + "mass.mas12.\n");
    // After a table load the source is 2 and the read flag is set; the old-list test below shows
    // source 1.
    EXPECT_EQ(mass_tables.i_sel_mass_table, 2);
    EXPECT_EQ(mass_tables.i_read_audi_table, 1);
}

TEST_F(MassTest, StartUpFallsBackOnAme2003UnderItsOldName)
{
    TempDir dir;
    testutil::write_file(dir.file("MASS_EXP.MAS03"), testutil::read_file(data_dir() + "mass.mas03"));
    // This list holds a mass far off its mass number; the empty p_mass check shows the loader
    // stopped at the 2003 table and never read it.
    testutil::write_file(dir.file("masswbn"), "1 1 1 99.0\n");  // must not be read
    start_capture();
    load_default_mass_table(dir.path() + "/");
    for (const Nuclide& c : check_values) EXPECT_NEAR(simass(c.z, c.a, 0), c.ame2003, 6e-9) << c.name;
    const std::string out = end_capture();
    EXPECT_EQ(out, "Reading default mass table from " + dir.path() + "/MASS_EXP.MAS03.\n");
    EXPECT_EQ(mass_tables.i_sel_mass_table, 2);
    EXPECT_TRUE(mass_tables.p_mass.empty());
}

TEST_F(MassTest, StartUpFallsBackOnOldList)
{
    TempDir dir;
    // Each block is Z, first A, last A, then one value per mass number. The value is a mass excess
    // in MeV, so 4He becomes 4 + 2.425/931.4940954 u.
    write_old_list(dir, "1 1 3  7.289 13.136 14.950\n2 3 4 14.931 2.425\n");
    start_capture();
    load_default_mass_table(dir.path() + "/");
    const double m4he = simass(2, 4, 0);
    const std::string out = end_capture();
    EXPECT_EQ(out, "Reading old mass table masswbn.\n");
    EXPECT_EQ(mass_tables.i_sel_mass_table, 1);
    ASSERT_EQ(mass_tables.p_mass.size(), 2u);
    EXPECT_DOUBLE_EQ(m4he, 4 + 2.425 / 931.4940954);
}

TEST_F(MassTest, StartUpLoadRunsOnlyWhileNoSourceIsChosen)
{
    // With a source already chosen the loader does nothing: it prints nothing and reads no table.
    mass_tables.i_sel_mass_table = 1;
    start_capture();
    load_default_mass_table(data_dir());
    EXPECT_EQ(end_capture(), "");
    EXPECT_EQ(mass_tables.i_read_audi_table, 0);
}

TEST_F(MassTest, TableColumnsAndHeaderLines)
{
    TempDir dir;
    const std::string text = header_lines +
                             ame_line(6, 6, 12, "12", "0.0") +
                             ame_line(7, 6, 13, " 13", "003354.83507") +
                             // N, Z present but no mass: nothing, and nothing of
                             // the line before carried over
                             ame_line(8, 6, 14, "", "") +
                             // an estimated value: the number stops at '#'
                             ame_line(20, 6, 26, " 26", "029000#") +
                             // the last cell of the table, and cells beyond it
                             ame_line(249, 149, 398, "398", "5.0") +
                             ame_line(250, 149, 399, "399", "5.0") +
                             ame_line(10, 150, 160, "160", "5.0") +
                             "short line\n" +
                             ame_line(3, 3, 6, "  6", "015122.88742");  // no line end at the end
    // The final newline is cut off, so the last row must be parsed without a line end.
    testutil::write_file(dir.file("t.mas"), text.substr(0, text.size() - 1));
    ASSERT_EQ(read_audi_table(dir.file("t.mas")), 0);
    EXPECT_EQ(mass_tables.i_read_audi_table, 1);
    EXPECT_EQ(audi_mass(6, 12), 12.0);
    EXPECT_DOUBLE_EQ(audi_mass(6, 13), 13.00335483507);
    // A row with N, Z and A but blank mass fields leaves its cell at the -1000 marker for
    // "absent".
    EXPECT_EQ(audi_mass(6, 14), -1000.0);
    EXPECT_DOUBLE_EQ(audi_mass(6, 26), 26.029);
    // Z 149, N 249 is the last cell of the grid; N 250 (A 399) and Z 150 fall outside it and are
    // dropped.
    EXPECT_DOUBLE_EQ(audi_mass(149, 398), 398.000005);
    EXPECT_EQ(audi_mass(149, 399), -1000.0);
    EXPECT_EQ(audi_mass(150, 160), -1000.0);
    EXPECT_DOUBLE_EQ(audi_mass(3, 6), 6.01512288742);
    // every other cell stays absent
    int stored = 0;
    for (const auto& row : mass_tables.mass_audi)
        for (double v : row) stored += v != -1000.0;
    // Five cells are set: 12C, 13C, 26C, Z 149 A 398 and 6Li.
    EXPECT_EQ(stored, 5);
}

// A row whose mass lies 1 u or more from its mass number is damaged: it is
// passed over with a line naming the file, the line and the value.
TEST_F(MassTest, DamagedRowsArePassedOverWithTheirLine)
{
    TempDir dir;
    // Rule checked: a mass 1 u or more from A is dropped. "14" + "9999999999" micro-u is about
    // 10014 u. "15" + "-999999.0" is 15 - 0.999999 = 14.000001 u, which is within 1 u and kept.
    const std::string text = header_lines +
                             ame_line(7, 6, 13, " 13", "003354.83507") +
                             ame_line(10, 6, 16, "200", "0.0") +          // 200 u for A = 16
                             ame_line(8, 6, 14, "14", "9999999999") +     // 14 + 9999.99 u
                             ame_line(6, 6, 12, " 10", "000000.1") +      // 10.0000001 u for A = 12
                             ame_line(9, 6, 15, "15", "-999999.0");       // 14.000001 u: within 1 u
    testutil::write_file(dir.file("t.mas"), text);
    start_capture();
    ASSERT_EQ(read_audi_table(dir.file("t.mas")), 0);
    const std::string out = end_capture();
    const int first = 1 + static_cast<int>(std::count(header_lines.begin(), header_lines.end(), '\n'));
    EXPECT_DOUBLE_EQ(audi_mass(6, 13), 13.00335483507);
    EXPECT_DOUBLE_EQ(audi_mass(6, 15), 14.000001);
    for (int a : {12, 14, 16}) EXPECT_EQ(audi_mass(6, a), -1000.0) << a;
    const std::string file = dir.file("t.mas");
    EXPECT_NE(out.find("mass table " + file + ", line " + std::to_string(first + 1) +
                       ": mass 200 u of Z=6, N=10 is passed over (damaged row)\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(", line " + std::to_string(first + 2) + ": mass 10014 u of Z=6, N=8"), std::string::npos)
        << out;
    EXPECT_NE(out.find(", line " + std::to_string(first + 3) + ": mass 10 u of Z=6, N=6"), std::string::npos)
        << out;
}

TEST_F(MassTest, LookUpBeforeAnyTableAndOutsideTheTable)
{
    // A user mass set before any table read does not appear: the lookup still gives absent.
    setmymass(6, 12, 12.0);
    EXPECT_EQ(audi_mass(6, 12), -1000.0);  // nothing read yet
    ASSERT_EQ(read_audi_table(data_dir() + "mass.mas12"), 0);
    // Negative Z, A below Z (negative N), a mass number past the grid, and int extremes where A -
    // Z would overflow all give absent.
    EXPECT_EQ(audi_mass(-1, 5), -1000.0);
    EXPECT_EQ(audi_mass(10, 9), -1000.0);
    EXPECT_EQ(audi_mass(100, 350), -1000.0);
    EXPECT_EQ(audi_mass(2147483647, -2147483647 - 1), -1000.0);
}

TEST_F(MassTest, UnreadableTableChangesNothing)
{
    ASSERT_EQ(read_audi_table(data_dir() + "mass.mas12"), 0);
    setmymass(50, 132, 131.5);
    TempDir dir;
    EXPECT_EQ(read_audi_table(dir.file("missing")), -1);
    // Both failed reads return -1 and keep the earlier table and the user mass set on it.
    EXPECT_EQ(read_audi_table(dir.path()), -1);  // a directory opens but cannot be read
    EXPECT_EQ(audi_mass(50, 132), 131.5);
    EXPECT_NEAR(audi_mass(82, 208), 207.97665248, 6e-9);
}

// Any table read drops all user masses: 132Sn returns to its 2003 value and Z 50 A 200, absent
// from that table, becomes absent again.
TEST_F(MassTest, EveryTableReadClearsUserMasses)
{
    ASSERT_EQ(read_audi_table(data_dir() + "mass.mas12"), 0);
    setmymass(50, 132, 131.5);
    setmymass(50, 200, 199.5);
    ASSERT_EQ(read_audi_table(data_dir() + "mass.mas03"), 0);
    EXPECT_NEAR(audi_mass(50, 132), 131.91781571, 6e-9);
    EXPECT_EQ(audi_mass(50, 200), -1000.0);
}

TEST_F(MassTest, UserMassOutsideTheTableIsRefused)
{
    ASSERT_EQ(read_audi_table(data_dir() + "mass.mas12"), 0);
    // Refused: Z 150 is too high, Z -1 is negative, Z 10 A 9 has N -1, and Z 10 A 260 has N 250,
    // one past the grid.
    struct Case { int z, a; } refused[] = {{150, 300}, {-1, 5}, {10, 9}, {10, 260}};
    for (const Case& c : refused) {
        start_capture();
        setmymass(c.z, c.a, 1.0);
        char want[160];
        std::snprintf(want, sizeof want,
                      "setmymass: z(%d) and a(%d) should be smaller than 150 and 400, respectively.",
                      c.z, c.a);
        // The refusal message has no trailing newline, so it runs into whatever is printed next.
        EXPECT_EQ(end_capture(), want);
    }
    int stored = 0;
    for (const auto& row : mass_tables.mass_audi)
        for (double v : row) stored += v == 1.0;
    EXPECT_EQ(stored, 0);
    setmymass(149, 398, 397.0);  // Z 149, N 249 is in
    EXPECT_EQ(audi_mass(149, 398), 397.0);
}

// ------------------------------------------------------------ simass

TEST_F(MassTest, MissingNucleusGetsDropletMassWithOneMessage)
{
    ASSERT_EQ(read_audi_table(data_dir() + "mass.mas12"), 0);
    mass_tables.i_sel_mass_table = 2;
    start_capture();
    // The first call prints one message, computes the droplet mass and stores it in the table
    // grid, as audi_mass shows, so the second call is silent and identical.
    const double first = simass(50, 200, 0);
    const double second = simass(50, 200, 0);
    const std::string out = end_capture();
    EXPECT_EQ(out, "The nucleus(Z=50 A=200) is not in AME2003, used Myers formula instead. \n");
    EXPECT_DOUBLE_EQ(first, 200 + mymass(50, 200) / 931.4940954);
    EXPECT_EQ(second, first);
    EXPECT_EQ(audi_mass(50, 200), first);
}

TEST_F(MassTest, NucleusOutsideTheTableGetsBothMessagesAtEveryCall)
{
    ASSERT_EQ(read_audi_table(data_dir() + "mass.mas12"), 0);
    mass_tables.i_sel_mass_table = 2;
    start_capture();
    // N = 260 is outside the grid, so storing the droplet mass is refused; nothing is cached and
    // both messages repeat on every call.
    const double m1 = simass(100, 360, 0);
    const double m2 = simass(100, 360, 0);
    const std::string out = end_capture();
    EXPECT_EQ(count_of(out, "The nucleus(Z=100 A=360) is not in AME2003"), 2);
    EXPECT_EQ(count_of(out, "setmymass: z(100) and a(360)"), 2);
    EXPECT_EQ(m1, m2);
    EXPECT_DOUBLE_EQ(m1, 360 + mymass(100, 360) / 931.4940954);
}

TEST_F(MassTest, MassNumberBelowChargeGivesMassNumberWithMessages)
{
    ASSERT_EQ(read_audi_table(data_dir() + "mass.mas12"), 0);
    mass_tables.i_sel_mass_table = 2;
    start_capture();
    // With A below Z the droplet formula also refuses, and simass returns the mass number itself,
    // a finite value.
    const double m = simass(10, 5, 0);
    const std::string out = end_capture();
    EXPECT_EQ(m, 5.0);
    EXPECT_TRUE(std::isfinite(m));
    EXPECT_NE(out.find("The nucleus(Z=10 A=5) is not in AME2003"), std::string::npos);
    EXPECT_NE(out.find("mymass: no nucleus with Z=10 and A=5"), std::string::npos);
    EXPECT_NE(out.find("setmymass: z(10) and a(5)"), std::string::npos);
}

TEST_F(MassTest, NeutronMassIsFixedWhateverTheSource)
{
    ASSERT_EQ(read_audi_table(data_dir() + "mass.mas12"), 0);
    mass_tables.i_sel_mass_table = 2;
    // b_mass_mode 1 lets a mode-1 call return an ion mass; the neutron keeps its fixed mass in
    // either mode.
    mass_tables.b_mass_mode = 1;
    EXPECT_EQ(simass(0, 1, 0), 1.00866491597);
    EXPECT_EQ(simass(0, 1, 1), 1.00866491597);

    reset_mass_tables();
    mass_tables.p_mass.push_back(s_elmnt{1, 1, 1, {0.0, 7.289}});
    mass_tables.i_sel_mass_table = 1;
    EXPECT_EQ(simass(0, 1, 0), 1.00866491597);

    // With no source chosen the neutron is still answered from its constant and prints nothing.
    reset_mass_tables();  // no source at all: still no droplet value
    start_capture();
    EXPECT_EQ(simass(0, 1, 1), 1.00866491597);
    EXPECT_EQ(end_capture(), "");
}

TEST_F(MassTest, IonMassSubtractsElectronsAndAddsTheirBinding)
{
    // Both sources give the same ion mass rule.
    ASSERT_EQ(read_audi_table(data_dir() + "mass.mas12"), 0);
    mass_tables.i_sel_mass_table = 2;
    mass_tables.b_mass_mode = 1;
    const double u238 = audi_mass(92, 238);
    EXPECT_DOUBLE_EQ(simass(92, 238, 1), ion_of(u238, 92));
    // The ion mass lies between plain electron removal and that plus 0.0009 u, which bounds the
    // 92-electron binding energy at about 0.84 MeV.
    EXPECT_LT(simass(92, 238, 1), u238 - 92 * 0.511 / 931.4940954 + 0.0009);
    EXPECT_GT(simass(92, 238, 1), u238 - 92 * 0.511 / 931.4940954);
    EXPECT_EQ(simass(92, 238, 0), u238);  // mode 0: atomic
    EXPECT_DOUBLE_EQ(simass(6, 12, 1), 12 - (6 * 0.511 - binding_energy(6)) / 931.4940954);

    reset_mass_tables();
    mass_tables.p_mass.push_back(s_elmnt{1, 1, 1, {0.0, 7.289}});
    mass_tables.i_sel_mass_table = 1;
    mass_tables.b_mass_mode = 1;
    // With the old list in force 12C is exactly 12 u even though the list holds only hydrogen.
    EXPECT_EQ(simass(6, 12, 0), 12.0);
    EXPECT_DOUBLE_EQ(simass(6, 12, 1), 12 - (6 * 0.511 - binding_energy(6)) / 931.4940954);
    mass_tables.b_mass_mode = 0;
    // With b_mass_mode 0 the mode argument is ignored and the atomic mass is returned.
    EXPECT_EQ(simass(6, 12, 1), 12.0);  // option off: atomic
}

TEST_F(MassTest, ElectronBindingEnergy)
{
    // Results are in MeV: zero for Z of 0 or below, 13.6 eV for hydrogen, about 0.76 MeV for
    // uranium, and growing with Z.
    EXPECT_EQ(binding_energy(0), 0.0);
    EXPECT_EQ(binding_energy(-3), 0.0);
    EXPECT_NEAR(binding_energy(1), 13.6e-6, 1.5e-6);    // hydrogen, 13.6 eV
    EXPECT_NEAR(binding_energy(92), 0.7606, 0.006);     // uranium, total about 760 keV
    EXPECT_GT(binding_energy(93), binding_energy(92));
}

TEST_F(MassTest, DebugLines)
{
    // ncldata index 0 is unused: the block's values begin at index 1, so index k holds A = a_1st +
    // k - 1 and this block covers 12C and 13C.
    mass_tables.p_mass.push_back(s_elmnt{6, 12, 2, {0.0, 0.0, 3.125}});
    mass_tables.i_sel_mass_table = 1;
    opt.b_check = 1;
    start_capture();
    simass(6, 13, 0);
    // With b_check on, simass prints its marker line with Z and A, and the old-list lookup prints
    // its own marker.
    EXPECT_EQ(end_capture(), "simass------6 13\nmasdef--------------\n");
}

// ------------------------------------------------------------ old list

TEST_F(MassTest, OldListBlocksInFileOrder)
{
    TempDir dir;
    testutil::write_file(dir.file("list"),
                         "1 1 3\n 7.289 13.136 14.950\n"
                         "6 11 13 10.650 0 3.125\n"
                         "8 20 19\n"         // last below first: no values
                         "10 18 21 5.317\n");  // values missing at the end count 0
    std::vector<s_elmnt> list;
    opt.b_check = 1;
    start_capture();
    bldlist(dir.file("list"), list);
    EXPECT_EQ(end_capture(), "   bldlist: bldlist " + dir.file("list") + "\n");
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].z, 1);
    EXPECT_EQ(list[0].a_1st, 1);
    EXPECT_EQ(list[0].no_ncl, 3);
    EXPECT_EQ(list[1].ncldata[3], 3.125);
    EXPECT_EQ(list[2].z, 8);
    EXPECT_EQ(list[2].no_ncl, 0);
    EXPECT_EQ(list[3].no_ncl, 4);
    EXPECT_EQ(list[3].ncldata[1], 5.317);
    EXPECT_EQ(list[3].ncldata[4], 0.0);

    opt.b_check = 0;
    mass_tables.p_mass = list;
    // masdef returns the stored value, or 0 for a mass number outside its block, a Z without a
    // block or a value stored as 0.
    struct Case { int z, a; double x; } cases[] = {
        {1, 1, 7.289}, {1, 3, 14.950}, {1, 4, 0.0}, {6, 11, 10.650}, {6, 12, 0.0},
        {6, 10, 0.0}, {6, 13, 3.125}, {8, 20, 0.0}, {2, 4, 0.0}, {0, 1, 0.0},
        {126, 300, 0.0}, {10, 9, 0.0}, {10, 21, 0.0},
    };
    for (const Case& c : cases) EXPECT_EQ(masdef(c.z, c.a), c.x) << c.z << " " << c.a;
}

TEST_F(MassTest, OldListOutOfOrderKeepsWhatWasRead)
{
    TempDir dir;
    // Blocks must rise in Z; the repeated Z 2 stops reading, keeps the two blocks already read and
    // names the last Z processed.
    testutil::write_file(dir.file("list"), "1 1 1 7.289\n2 3 4 14.931 2.425\n2 5 5 11.2\n3 6 6 14.0\n");
    std::vector<s_elmnt> list;
    start_capture();
    bldlist(dir.file("list"), list);
    EXPECT_EQ(end_capture(), "file ===> " + dir.file("list") +
                                 "\nerror, element data not in order, i/o stopped "
                                 "last element processed: z=  2\n");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].z, 2);
    EXPECT_EQ(list[1].ncldata[2], 2.425);
}

TEST_F(MassTest, OldListStopsAtTextThatIsNoNumber)
{
    TempDir dir;
    // Text where a number is expected ends the read, and the blocks before it are kept.
    testutil::write_file(dir.file("list"), "1 1 2 7.289 13.136\n2 3 x 1.0\n");
    std::vector<s_elmnt> list;
    bldlist(dir.file("list"), list);
    EXPECT_EQ(list.size(), 1u);
}

TEST_F(MassTest, OldListMassesAndDropletFallback)
{
    // Both blocks put a dummy 0.0 at index 0. The carbon block stores 5.0 for 12C and 0.0 for 13C.
    mass_tables.p_mass.push_back(s_elmnt{2, 4, 1, {0.0, 2.425}});
    mass_tables.p_mass.push_back(s_elmnt{6, 12, 2, {0.0, 5.0, 0.0}});
    mass_tables.i_sel_mass_table = 1;
    start_capture();
    EXPECT_DOUBLE_EQ(simass(2, 4, 0), 4 + 2.425 / 931.4940954);
    EXPECT_EQ(simass(6, 12, 0), 12.0);  // carbon 12 is exact, whatever the list says
    // A stored 0.0 counts as no entry, so 13C gets the droplet mass, as does 208Pb with no block;
    // neither prints anything.
    EXPECT_DOUBLE_EQ(simass(6, 13, 0), 13 + mymass(6, 13) / 931.4940954);
    EXPECT_DOUBLE_EQ(simass(82, 208, 0), 208 + mymass(82, 208) / 931.4940954);
    EXPECT_EQ(end_capture(), "");  // no message with the old list

    // user masses are stored, never used by this source
    set_mass(2, 4, 4.5);
    EXPECT_DOUBLE_EQ(simass(2, 4, 0), 4 + 2.425 / 931.4940954);
}

void dup_stdout_to_stderr()
{
    std::fflush(stdout);
    // Death tests match the exit message against stderr, so stdout is flushed and fd 1 is replaced
    // by fd 2.
    dup2(2, 1);
}

TEST(MassDeathTest, MissingOldListStops)
{
    EXPECT_EXIT(
        {
            dup_stdout_to_stderr();
            std::vector<s_elmnt> list;
            bldlist("/nonexistent/masswbn", list);
        },
        ::testing::ExitedWithCode(256 - 51), "file /nonexistent/masswbn not found at BLDLIST");
}

TEST(MassDeathTest, StartUpWithoutAnyMassFileStops)
{
    TempDir dir;
    reset_mass_tables();
    EXPECT_EXIT(
        {
            dup_stdout_to_stderr();
            load_default_mass_table(dir.path() + "/");
        },
        ::testing::ExitedWithCode(256 - 51), "masswbn not found at BLDLIST");
}

TEST(MassDeathTest, OversizedBlockIsAnAllocationFailure)
{
    TempDir dir;
    // The second block asks for 2147483647 values, which must end in the allocation-failure exit.
    testutil::write_file(dir.file("list"), "1 1 3 7.2 13.1 14.9\n2 1 2147483647 1.0\n");
    EXPECT_EXIT(
        {
            dup_stdout_to_stderr();
            std::vector<s_elmnt> list;
            bldlist(dir.file("list"), list);
        },
        ::testing::ExitedWithCode(256 - 52), "allocation error p_elmnt->ncldata at BLDLIST");
}

TEST(MassDeathTest, LookUpWithoutOldListStops)
{
    reset_mass_tables();
    // Source 1 with an empty list makes any lookup other than the neutron exit.
    mass_tables.i_sel_mass_table = 1;
    EXPECT_EXIT(
        {
            dup_stdout_to_stderr();
            simass(50, 120, 0);
        },
        ::testing::ExitedWithCode(256 - 57),
        "mass  ===>  incorrect  calling sequence probably module ''bldlist'' was not called before");
    reset_mass_tables();
}

// ------------------------------------------------------------ SET MASS, SET AUDIMASS

// Deck fields as the line splitter hands them over.
struct Fields {
    std::vector<std::string> text;
    std::vector<char*> ptr;
    explicit Fields(std::vector<std::string> t) : text(std::move(t))
    {
        for (std::string& s : text) ptr.push_back(s.data());
    }
    int n() const { return static_cast<int>(ptr.size()); }
    char* const* arg() const { return ptr.data(); }
};

TEST_F(MassTest, SetMassFields)
{
    ASSERT_EQ(read_audi_table(data_dir() + "mass.mas12"), 0);
    mass_tables.i_sel_mass_table = 2;
    struct Case {
        std::vector<std::string> fields;
        std::string out;
    } cases[] = {
        {{"set", "mass", "6", "12", "12.5"}, "set mass of the nucleus(Z=6 A=12) to be 12.500000\n"},
        {{"SET", "MASS", "50", "200", "199.9"}, "set mass of the nucleus(Z=50 A=200) to be 199.900000\n"},
        {{"set", "mass", "6", "250", "1"}, ""},
        {{"set", "mass", "150", "200", "1"}, ""},
        {{"set", "mass", "6", "0", "1"}, ""},
        {{"set", "mass", "6"}, ""},
        // in the command's ranges but N < 0: the table refuses it
        {{"set", "mass", "10", "5", "4.0"},
         "setmymass: z(10) and a(5) should be smaller than 150 and 400, respectively."
         "set mass of the nucleus(Z=10 A=5) to be 4.000000\n"},
    };
    for (const Case& c : cases) {
        Fields f(c.fields);
        start_capture();
        set_mass_command(f.n(), f.arg());
        EXPECT_EQ(end_capture(), c.out) << c.fields[2];
    }
    EXPECT_EQ(simass(6, 12, 0), 12.5);
    EXPECT_EQ(simass(50, 200, 0), 199.9);
    // 13C, never set here, keeps its 2012 table value.
    EXPECT_NEAR(simass(6, 13, 0), 13.00335484, 1e-8);
}

TEST_F(MassTest, SetAudimassLosesUserMasses)
{
    ASSERT_EQ(read_audi_table(data_dir() + "mass.mas12"), 0);
    mass_tables.i_sel_mass_table = 2;
    set_mass(82, 208, 208.5);
    Fields f({"set", "audimass", "2"});
    start_capture();
    // SET AUDIMASS 2 rereads mass.mas12, and that read drops the user mass of 208Pb.
    EXPECT_EQ(set_audimass_command(f.n(), f.arg(), data_dir()), 0);
    EXPECT_EQ(end_capture(), "Reading mass table from " + data_dir() + "mass.mas12.\n");
    EXPECT_NEAR(simass(82, 208, 0), 207.97665248, 6e-9);
}

TEST_F(MassTest, SetAudimassByNumberAndByName)
{
    TempDir dir;
    testutil::write_file(dir.file("MASS_EXP.MAS03"), testutil::read_file(data_dir() + "mass.mas03"));
    // the old list was in force: a table read switches to it
    mass_tables.p_mass.push_back(s_elmnt{1, 1, 1, {0.0, 7.289}});
    mass_tables.i_sel_mass_table = 1;
    start_capture();
    // Number 1 reads the 2003 table from the given directory and switches the source from the old
    // list (1) to the table (2).
    EXPECT_EQ(set_audimass(1, "", dir.path() + "/"), 0);
    EXPECT_EQ(end_capture(), "Reading mass table from " + dir.path() + "/MASS_EXP.MAS03.\n");
    EXPECT_EQ(mass_tables.i_sel_mass_table, 2);
    EXPECT_NEAR(simass(20, 48, 0), 47.95253418, 6e-9);

    // Both 0 and -4 take the file name from the fourth field.
    for (const char* n : {"0", "-4"}) {
        Fields f({"set", "audi", n, data_dir() + "mass.mas12"});
        start_capture();
        EXPECT_EQ(set_audimass_command(f.n(), f.arg(), dir.path() + "/"), 0);
        EXPECT_EQ(end_capture(), "Reading mass table from " + data_dir() + "mass.mas12.\n");
        EXPECT_NEAR(simass(20, 48, 0), 47.95252277, 6e-9);
    }
}

TEST_F(MassTest, Ame2003IsFoundUnderTheNameTheDataDirectoryShipsIt)
{
    // The data directory holds the 2003 evaluation as mass.mas03: SET
    // AUDIMASS 1 and the start-up fallback (no mass.mas12) both read it.
    TempDir dir;
    testutil::write_file(dir.file("mass.mas03"), testutil::read_file(data_dir() + "mass.mas03"));
    const std::string shipped = dir.path() + "/mass.mas03";

    start_capture();
    EXPECT_EQ(set_audimass(1, "", dir.path() + "/"), 0);
    EXPECT_EQ(end_capture(), "Reading mass table from " + shipped + ".\n");
    EXPECT_NEAR(simass(20, 48, 0), 47.95253418, 6e-9);

    reset_mass_tables();
    start_capture();
    load_default_mass_table(dir.path() + "/");
    EXPECT_EQ(end_capture(), "Reading default mass table from " + shipped + ".\n");
    EXPECT_NEAR(simass(20, 48, 0), 47.95253418, 6e-9);

    // the installed data directory as the build ships it
    reset_mass_tables();
    start_capture();
    EXPECT_EQ(set_audimass(1, "", data_dir()), 0);
    EXPECT_EQ(end_capture(), "Reading mass table from " + data_dir() + "mass.mas03.\n");
    EXPECT_NEAR(simass(20, 48, 0), 47.95253418, 6e-9);
}

TEST_F(MassTest, FailedSetAudimassChangesNothing)
{
    ASSERT_EQ(read_audi_table(data_dir() + "mass.mas12"), 0);
    mass_tables.i_sel_mass_table = 2;
    set_mass(82, 208, 208.5);
    TempDir dir;
    const std::vector<std::vector<std::string>> lines = {
        {"set", "audimass", "0", dir.file("nothing.mas")},
        {"set", "audimass"},           // no number: 0, and no file name
        {"set", "audimass", "1"},      // not in the data directory
    };
    for (const auto& line : lines) {
        Fields f(line);
        // Expected name in the error: the given path, the old name MASS_EXP.MAS03 for number 1
        // when neither 2003 file exists, and an empty name when no number is given.
        const std::string name = line.size() > 3 ? line[3] : line.size() > 2 ? dir.path() + "/MASS_EXP.MAS03" : "";
        start_capture();
        // A table that cannot be opened is not a deck error: the command returns 0, b_error stays
        // 0, and the source, the user mass and the loaded table stay as they were.
        EXPECT_EQ(set_audimass_command(f.n(), f.arg(), dir.path() + "/"), 0);
        EXPECT_EQ(end_capture(), "ERROR: the file of Audi mass table (" + name + ") cannot be opened.\n");
        EXPECT_EQ(simass(82, 208, 0), 208.5);
        EXPECT_NEAR(simass(50, 132, 0), 131.91782673, 6e-9);
        EXPECT_EQ(mass_tables.i_sel_mass_table, 2);
        EXPECT_EQ(opt.b_error, 0);
    }
}

TEST_F(MassTest, SetAudimassAboveTwoIsADeckError)
{
    Fields f({"set", "audimass", "3"});
    start_capture();
    // A number above 2 returns 1, sets b_error and reads no table, leaving the source unchosen.
    EXPECT_EQ(set_audimass_command(f.n(), f.arg(), data_dir()), 1);
    EXPECT_EQ(end_capture(),
              "ERROR: unsupported number 3 for Audi's mass table\nusage: SET AUDIMASS [1|2]\n");
    EXPECT_EQ(opt.b_error, 1);
    EXPECT_EQ(mass_tables.i_read_audi_table, 0);
    EXPECT_EQ(mass_tables.i_sel_mass_table, 0);
}

}  // namespace
