#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "reactions/mass.h"
#include "run/fragments.h"
#include "core/state.h"
#include "support/testutil.h"

namespace {

class FragmentTable : public ::testing::Test {
protected:
    std::vector<double> a, e1, e2;
    std::vector<int> z;
    int i_fmax = -7;
    int i_primturn = 3;
    int err = -1;
    std::string out;

    void SetUp() override
    {
        reset_mass_tables();
        ASSERT_EQ(read_audi_table(testutil::source_dir() + "/data/mass.mas12"), 0);
        mass_tables.i_sel_mass_table = 2;
        opt = DeckOptions();
        a.assign(501, 0.0);
        e1.assign(501, 0.0);
        e2.assign(501, 0.0);
        z.assign(501, 0);
    }
    void TearDown() override { reset_mass_tables(); }

    // Puts a listed fragment into entry k.
    void list(int k, int charge, double mass, double energy1 = 0.0, double energy2 = 0.0)
    {
        z[k] = charge;
        a[k] = mass;
        e1[k] = energy1;
        e2[k] = energy2;
    }

    void build(double af0, int zf0, int turnm, double ab, int zb, int fraglist, int spalt)
    {
        testing::internal::CaptureStdout();
        siturn(af0, zf0, turnm, ab, zb, a, z, e1, e2, i_fmax, i_primturn, fraglist, spalt, err);
        out = testing::internal::GetCapturedStdout();
    }

    // (Z, N) of entries first .. last.
    std::vector<std::pair<int, int>> nuclides(int first, int last) const
    {
        std::vector<std::pair<int, int>> v;
        for (int k = first; k <= last; ++k) v.emplace_back(z[k], static_cast<int>(a[k] + 0.5) - z[k]);
        return v;
    }
};

}  // namespace

TEST_F(FragmentTable, BeamAloneWithoutTarget)
{
    build(0.0, 0, 0, 238.05, 92, 0, 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(i_fmax, 0);
    EXPECT_EQ(a[0], 238.05);
    EXPECT_EQ(z[0], 92);
    EXPECT_EQ(i_primturn, 3);  // passes through
    EXPECT_EQ(out, "");
}

TEST_F(FragmentTable, FragmentsWithoutTargetAreRefused)
{
    for (auto [fraglist, turnm] : {std::pair{2, 0}, std::pair{0, 1}}) {
        build(0.0, 0, turnm, 238.0, 92, fraglist, 0);
        EXPECT_EQ(err, 1);
        EXPECT_EQ(out, "  siturn: fragment card requires target card\n");
        EXPECT_EQ(a[0], 238.0);
    }
}

TEST_F(FragmentTable, EntryWithoutNuclearChargeIsRefused)
{
    // a listed fragment of charge 0, and the entry a deck ending inside the
    // list leaves at zeros, name their entry
    const struct { int z; double mass; const char* message; } cases[] = {
        {0, 120.0, "  siturn: fragment entry 2 has no nuclear charge (Z=0, A=120.000000)\n"},
        {0, 0.0, "  siturn: fragment entry 2 has no nuclear charge (Z=0, A=0.000000)\n"},
        {-3, 60.5, "  siturn: fragment entry 2 has no nuclear charge (Z=-3, A=60.500000)\n"},
    };
    for (const auto& c : cases) {
        list(1, 50, 131.5);
        list(2, c.z, c.mass);
        build(131.5, 50, 0, 238.0, 92, 2, 0);
        EXPECT_EQ(err, 1) << c.message;
        EXPECT_EQ(out, c.message);
    }
}

TEST_F(FragmentTable, OneRingAroundTheTargetFragment)
{
    list(1, 50, 132.0, 1.5, 2.5);
    build(132.0, 50, 1, 238.0, 92, 1, 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(i_fmax, 9);
    EXPECT_EQ(a[0], 238.0);  // the beam mass as given
    EXPECT_EQ(a[1], simass(50, 132, 1));
    EXPECT_NEAR(a[1], 131.9178, 1e-3);
    EXPECT_EQ(e1[1], 1.5);
    const std::vector<std::pair<int, int>> ring = {{49, 81}, {49, 82}, {49, 83}, {51, 81},
                                                   {51, 82}, {51, 83}, {50, 81}, {50, 83}};
    EXPECT_EQ(nuclides(2, 9), ring);
    for (int k = 2; k <= 9; ++k) {
        EXPECT_EQ(a[k], simass(z[k], static_cast<int>(a[k] + 0.5), 1)) << k;
        EXPECT_EQ(e1[k], 0.0);
    }
}

TEST_F(FragmentTable, RingsStayInsideTheBeamsRange)
{
    // around Z0 = 1 (the deuteron) the row Z = 0 is skipped
    list(1, 1, 2.0);
    build(2.0, 1, 1, 12.0, 6, 1, 0);
    EXPECT_EQ(err, 0);
    const std::vector<std::pair<int, int>> light = {{2, 0}, {2, 1}, {2, 2}, {1, 0}, {1, 2}};
    EXPECT_EQ(nuclides(2, i_fmax), light);

    // one mass unit below the beam: nothing as heavy as the beam, nothing above Z_b
    list(1, 92, 237.0);
    build(237.0, 92, 1, 238.05, 92, 1, 0);
    EXPECT_EQ(err, 0);
    const std::vector<std::pair<int, int>> heavy = {{91, 144}, {91, 145}, {91, 146}, {92, 144}};
    EXPECT_EQ(nuclides(2, i_fmax), heavy);
}

TEST_F(FragmentTable, ManyRingsEndAtTheLightestNuclides)
{
    // every nuclide with 1 <= Z <= 6, N >= 0 and A < 12 but 10B itself
    list(1, 5, 10.0);
    build(10.0, 5, INT_MAX, 12.0, 6, 1, 0);
    EXPECT_EQ(err, 0);
    int expected = 0;
    for (int zz = 1; zz <= 6; ++zz)
        for (int n = 0; zz + n < 12; ++n) ++expected;
    EXPECT_EQ(i_fmax, 1 + expected - 1);
}

TEST_F(FragmentTable, ListedFragmentsAreCheckedAndTakeNuclideMasses)
{
    list(1, 50, 132.0);
    list(2, 50, 131.95);
    list(3, 49, 131.0000004, 3.0, 4.0);
    build(132.0, 50, 0, 238.0, 92, 3, 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(i_fmax, 3);
    EXPECT_EQ(a[2], 131.95);
    EXPECT_EQ(a[3], simass(49, 131, 1));
    EXPECT_EQ(e2[3], 4.0);

    struct Case {
        int charge;
        double mass;
        int spalt;
        bool refused;
    };
    const Case cases[] = {
        {92, 238.0, 0, true},   // the beam itself
        {92, 238.0, -1, false}, // fusion may name it
        {93, 237.0, 0, true},   // more protons
        {91, 239.0, 0, true},   // more neutrons
        {93, 240.0, -2, false},
        {92, 237.0, 1, false},
    };
    for (const Case& c : cases) {
        SetUp();
        list(1, 50, 132.0);
        list(2, c.charge, c.mass);
        build(132.0, 50, 0, 238.0, 92, 2, c.spalt);
        EXPECT_EQ(err, c.refused ? 1 : 0) << c.charge << " " << c.mass;
        if (c.refused) {
            char message[80];
            std::snprintf(message, sizeof message, "  siturn: invalid (A,Z)-combination for fragment:%4d %4d\n",
                          static_cast<int>(c.mass), c.charge);
            EXPECT_EQ(out, message);
        }
    }

    // the target's own fragment is checked like the listed ones
    SetUp();
    list(1, 92, 238.0);
    build(238.0, 92, 0, 238.0, 92, 1, 0);
    EXPECT_EQ(err, 1);
}

TEST_F(FragmentTable, TableLimits)
{
    // 500 entries from the deck fill the table
    for (int k = 1; k <= 500; ++k) list(k, 40, 95.5);
    build(95.5, 40, 0, 238.0, 92, 500, 0);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(out, "   siturn: fragment table is full !!\n");

    // 1 + 4n(n+1) entries after n complete rings: 441 after ten; ring 11
    // adds its two rows (23 each, 487) and reaches 500 in its first column
    SetUp();
    list(1, 50, 132.0);
    build(132.0, 50, 20, 238.0, 92, 1, 0);
    EXPECT_EQ(err, 1);
    EXPECT_NE(out.find("\n   siturn : dimension of array d_a_all and i_z_all exceeded  i_fmax =   500\n"),
              std::string::npos);
    EXPECT_EQ(i_fmax, 500);

    // 40 more listed fragments: the 500th entry falls in ring 11's first row
    SetUp();
    for (int k = 1; k <= 41; ++k) list(k, 50, 130.5);
    build(132.0, 50, 20, 238.0, 92, 41, 0);
    EXPECT_EQ(err, 1);
    EXPECT_NE(out.find("\n   siturn : dimension of array d_a_all and i_z_all exceeded  i_fmax=   500\n"),
              std::string::npos);

    // 499 entries after the beam are accepted: ten rings after 58 listed
    SetUp();
    for (int k = 1; k <= 58; ++k) list(k, 50, 130.5);
    build(132.0, 50, 10, 238.0, 92, 58, 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(i_fmax, 498);
}

TEST_F(FragmentTable, FissionFilter)
{
    list(1, 40, 99.9, 1.0, 1.0);
    list(2, 40, 88.9, 2.0, 2.0);
    list(3, 20, 50.5, 3.0, 3.0);
    list(4, 45, 112.3, 4.0, 4.0);
    list(5, 56, 140.5, 5.0, 5.0);
    list(6, 55, 127.5, 6.0, 6.0);
    list(7, 28, 60.5, 7.0, 7.0);
    build(99.9, 40, 0, 238.0, 92, 7, 1);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(i_fmax, 4);
    // kept: charge 40 within 89.9 .. 110.1, 45, 55 (127.5 within 127.4 ..
    // 147.6) and 28; entries 2 and 3 dropped one after the other
    const std::vector<std::pair<int, double>> kept = {{40, 99.9}, {45, 112.3}, {55, 127.5}, {28, 60.5}};
    for (int k = 1; k <= 4; ++k) {
        EXPECT_EQ(z[k], kept[k - 1].first) << k;
        EXPECT_EQ(a[k], kept[k - 1].second) << k;
    }
    EXPECT_EQ(e1[2], 4.0);  // the reaction energies move with their nuclide
    EXPECT_EQ(e2[3], 6.0);
    EXPECT_EQ(e1[4], 7.0);
    for (int k = 5; k <= 7; ++k) EXPECT_EQ(z[k], 0) << k;  // old last entries cleared
    EXPECT_NE(out.find("\n   siturn: invalid (A,Z) combination for fission mode=1: z= 40 a= 88.90"
                       "\n           isotope skipped !"),
              std::string::npos);
    EXPECT_NE(out.find("z= 20 a= 50.50"), std::string::npos);
    EXPECT_NE(out.find("z= 56 a=140.50"), std::string::npos);
    EXPECT_EQ(out.find("z= 55"), std::string::npos);

    // reaction kind 0 keeps everything
    SetUp();
    list(1, 40, 99.9);
    list(2, 20, 50.5);
    build(99.9, 40, 0, 238.0, 92, 2, 0);
    EXPECT_EQ(i_fmax, 2);
}

TEST_F(FragmentTable, DebugLine)
{
    opt.b_check = 1;
    build(0.0, 0, 0, 12.0, 6, 0, 0);
    EXPECT_EQ(out, "   siturn: siturn is being processed\n");
}
