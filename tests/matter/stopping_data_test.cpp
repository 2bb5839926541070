// Spline files and the per-material load.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "matter/stopping_data.h"
#include "matter_fixture.h"
#include "support/testutil.h"

namespace {

using testing::ExitedWithCode;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Writes the files of projectiles 1 .. zmax for material `code`, each a
// small linear-range record with the given components.
void write_material(const std::string& dir, int code, int zmax, bool gz,
                    const std::vector<mt::Component>& parts)
{
    // Charges run from 1 to zmax, and the loader finds files by charge, so a zmax below 120 leaves
    // the heavier projectiles without files; several tests below rely on that.
    for (int z = 1; z <= zmax; ++z) {
        const splines s = mt::tiny_record(z, parts);
        // A failed ASSERT in this void helper returns only from the helper, so the calling test
        // goes on with the files written so far.
        ASSERT_TRUE(write_dreva_spline(dreva_file_name(dir, z, code, gz), s, gz));
    }
}

// Knots and coefficients are compared with exact equality, so a trip through text must give back
// the same floats, not merely close ones.
void expect_same(const bspline& a, const bspline& b)
{
    EXPECT_EQ(a.n, b.n);
    EXPECT_EQ(a.k, b.k);
    EXPECT_EQ(a.t, b.t);
    EXPECT_EQ(a.b, b.b);
}

// Every header field and all four splines are compared, so a field the writer drops or the reader
// defaults shows up as a mismatch.
void expect_same(const splines& a, const splines& b)
{
    EXPECT_EQ(a.z_projectile, b.z_projectile);
    EXPECT_EQ(a.m_projectile, b.m_projectile);
    EXPECT_EQ(a.n_nuc, b.n_nuc);
    EXPECT_EQ(a.z_target, b.z_target);
    EXPECT_EQ(a.count, b.count);
    EXPECT_EQ(a.pot, b.pot);
    EXPECT_EQ(a.m_target, b.m_target);
    EXPECT_EQ(a.rho, b.rho);
    EXPECT_EQ(a.igas, b.igas);
    EXPECT_EQ(a.fntp, b.fntp);
    expect_same(a.range_spline, b.range_spline);
    expect_same(a.rstragg_spline, b.rstragg_spline);
    expect_same(a.astragg_spline, b.astragg_spline);
    expect_same(a.qmean_spline, b.qmean_spline);
}

// tmp must stay declared first: members are initialised in declaration order, so plain and gz can
// read its path only once it exists.
struct Dirs {
    testutil::TempDir tmp;
    std::string plain = tmp.path() + "/splines/";
    std::string gz = tmp.path() + "/splines_gz/";
    Dirs()
    {
        std::filesystem::create_directories(plain);
        std::filesystem::create_directories(gz);
        // Both directory settings end in '/', because file names are joined to them directly (a
        // directory of "/d/" gives "/d/C12-Al.dat").
        run.KORVEL_SPLINES = plain;
        run.KORVEL_SPLINES_GZ = gz;
    }
};

// One carbon component: charge 6, weight 1, potential 78 and mass 12.011, so a material read from
// these files has the mass 12.011.
const std::vector<mt::Component> carbon_file{{6, 1.0f, 78.0f, 12.011f}};

}  // namespace

// ---------------------------------------------------------------- file format

TEST(SplineFile, PlainAndCompressedFilesGiveTheRecordBack)
{
    mt::StateGuard guard;
    testutil::TempDir dir;
    // rho, igas and fntp are set to distinctive values, so the round trip shows they are written
    // and read back and not just left as they were.
    splines s = mt::quadratic_record(92, 238.05f, mt::water, 0.37);
    s.rho = 1.25f;
    s.igas = 1;
    s.fntp = 3.5f;
    ASSERT_TRUE(write_dreva_spline(dir.file("a.dat"), s, false));
    ASSERT_TRUE(write_dreva_spline(dir.file("a.dat.gz"), s, true));
    splines plain, packed;
    // 0 means the file was read; the refusal test below shows -1 for a file that cannot be opened
    // and -2 for one that cannot be parsed.
    EXPECT_EQ(get_dreva_spline(dir.file("a.dat").c_str(), &plain), 0);
    EXPECT_EQ(get_dreva_spline_gzipped(dir.file("a.dat.gz").c_str(), &packed), 0);
    expect_same(plain, s);
    expect_same(packed, s);
}

TEST(SplineFile, CompressedFileIsOrdinaryGzipOfTheText)
{
    testutil::TempDir dir;
    const splines s = mt::linear_record(6, 12.0f, mt::carbon, 2.0);
    ASSERT_TRUE(write_dreva_spline(dir.file("c.dat.gz"), s, true));
    const char* gzip = nullptr;
    // When both paths exist, the later one in the list is used; with neither, the test is skipped
    // instead of failing.
    for (const char* p : {"/usr/bin/gzip", "/bin/gzip"})
        if (testutil::file_exists(p)) gzip = p;
    if (gzip == nullptr) GTEST_SKIP() << "no gzip program";
    const testutil::RunResult r = testutil::run_program({gzip, "-dc", dir.file("c.dat.gz")}, dir.path());
    EXPECT_EQ(r.status, 0);
    // The decompressed file must equal the plain text format byte for byte, so the compressed file
    // holds nothing beyond gzip of that text.
    EXPECT_EQ(r.out, format_dreva_spline(s));
}

TEST(SplineFile, NumbersAreReadAsTheCLibraryScansThem)
{
    // blanks and line ends anywhere, exponent notation, an integer field that
    // stops at a '.' leaves the rest for the next field
    const char* text =
        "6\n12.0 1\n\n6 1 78 1.2011e+01\t2.0 0 0\n"
        "2 2\n0 0 1e3 1000\n0 2000\n"
        "1 1 0 1 0\n"
        "1 1\t0 10 5\n"
        "2 2 0 0 1000 1000 0 6000.5";
    splines s;
    std::string why;
    dreva_text in;
    in.p = text;
    in.end = text + std::strlen(text);
    // Worked case: the range block "2 2 / 0 0 1e3 1000 / 0 2000" is linear, from 0 at E = 0 to
    // 2000 at E = 1000, so at 500 it gives 1000.
    ASSERT_TRUE(parse_dreva_spline(in, &s, &why)) << why;
    EXPECT_EQ(s.z_projectile, 6);
    EXPECT_EQ(s.m_target[0], 12.011f);
    EXPECT_EQ(s.range_spline.k, 2);
    EXPECT_FLOAT_EQ(bvalue2(s.range_spline, 500.0f, 0), 1000.0f);
    EXPECT_EQ(s.astragg_spline.b[0], 5.0f);
    EXPECT_EQ(s.qmean_spline.b[1], 6000.5f);
}

TEST(SplineFile, IncompleteOrOutOfFormatFilesAreRefused)
{
    // good is a whole formatted record; the first two cases cut it at half its length and eight
    // characters before its end, to reach both end-of-file messages.
    const std::string good = format_dreva_spline(mt::linear_record(1, 1.0f, mt::carbon, 2.0));
    // head is a full header with one carbon component, so each case built on it is refused inside
    // the range block that follows.
    const std::string head = "1 1 1 6 1 78 12 1 0 0\n";
    struct Case {
        std::string text;
        const char* why;
    };
    const Case cases[] = {
        {good.substr(0, good.size() / 2), "ends within"},
        {good.substr(0, good.size() - 8), "ends within the coefficients"},
        {"1 1.0", "projectile header"},
        {"1 1 -2", "component count"},
        {"1 1 1 6 1 78", "component"},
        {head + "2 20 0 0 0 0 0 0", "order 20"},
        {head + "2 0 0 0", "order 0"},
        {head + "0 2", "coefficient count 0"},
        {head + "2 2 0 0 5 1 1 1", "increasing order"},
        {head + "2 2 0 0 x 1 1 1", "ends within the knots"},
        {head + "2 2 0 0 1 1 1 1\n1 1 0 1 0\n1 1 0 1 0", "counts"},
    };
    for (const Case& c : cases) {
        splines s;
        std::string why;
        dreva_text in;
        in.p = c.text.data();
        in.end = c.text.data() + c.text.size();
        EXPECT_FALSE(parse_dreva_spline(in, &s, &why)) << c.text;
        EXPECT_NE(why.find(c.why), std::string::npos) << why << " / " << c.why;
        // A refused text leaves the record empty, so a caller never sees a half-filled record.
        EXPECT_TRUE(dreva_empty(s));
    }
    testutil::TempDir dir;
    // Order 25 is out of range, so the read fails with -2 and prints the file name with the
    // reason; the missing files print a space before the line end, which the patterns keep.
    testutil::write_file(dir.file("bad.dat"), head + "2 25 0 0");
    splines s;
    CaptureStdout();
    EXPECT_EQ(get_dreva_spline(dir.file("bad.dat").c_str(), &s), -2);
    EXPECT_EQ(get_dreva_spline(dir.file("none.dat").c_str(), &s), -1);
    EXPECT_EQ(get_dreva_spline_gzipped(dir.file("none.dat.gz").c_str(), &s), -1);
    const std::string out = GetCapturedStdout();
    EXPECT_NE(out.find("error in spline file " + dir.file("bad.dat") + ": spline order 25"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("cannot open file " + dir.file("none.dat") + " \n"), std::string::npos);
    EXPECT_NE(out.find("cannot open file " + dir.file("none.dat.gz") + " \n"), std::string::npos);
}

TEST(SplineFile, NamesFollowTheProjectileAndMaterialTables)
{
    // nuclei_name is indexed by charge minus one, as the polyethylene test uses it (index 41 is
    // charge 42); material code 100 has no name and gives an empty file name.
    EXPECT_EQ(dreva_file_name("/d/", 6, 13, false), "/d/C12-Al.dat");
    EXPECT_EQ(dreva_file_name("/d/", 92, 206, true), "/d/U238-water.dat.gz");
    EXPECT_EQ(dreva_file_name("/d/", 113, 221, false), "/d/113X284-STEEL.dat");
    EXPECT_EQ(dreva_file_name("/d/", 120, 99, false), "/d/120X297-Es.dat");
    EXPECT_EQ(dreva_file_name("/d/", 1, 204, false), "/d/H1-liq.Hydrogen.dat");
    EXPECT_EQ(dreva_file_name("/d/", 1, 100, false), "");
    EXPECT_STREQ(nuclei_name[41], "Mo96");
    EXPECT_STREQ(nuclei_name[114], "115X289");
    EXPECT_STREQ(target_name[73], "W");
    EXPECT_STREQ(ctarget_name[9], "Ar_CO2_30");
}

// ---------------------------------------------------------------- the load

TEST(Sirera, LoadsEveryProjectileAndReportsTheComposition)
{
    mt::StateGuard guard;
    Dirs dirs;
    opt.dreva_compress = 0;
    write_material(dirs.plain, 206, 120, false, mt::water);
    CaptureStdout();
    // Worked value: (2 × 1.008 + 15.999) / 3 = 18.015 / 3 ≈ 6.005 u, the mean over the three atoms
    // of water.
    const double mass = sirera(18, 206);
    const std::string out = GetCapturedStdout();
    // atom-count-weighted mean: products in single precision, sums in double
    EXPECT_DOUBLE_EQ(mass, (static_cast<double>(2.0f * 1.008f) + static_cast<double>(15.999f)) / 3.0);
    // The output must match exactly; the potential 19.2 held in single precision prints as
    // 19.200001 with six decimals.
    EXPECT_EQ(out,
              "<I> read DREVA splines for water.\n"
              "1: Z=1, A=1.008000, w=2.000000, pot=19.200001\n"
              "2: Z=8, A=15.999000, w=1.000000, pot=95.000000\n");
    // Slots count from 1, so the first material loaded takes slot 1, and the save arrays are
    // indexed by that slot.
    const int slot = dreva_find_slot(206);
    ASSERT_EQ(slot, 1);
    EXPECT_EQ(matter_state.i_zsave[1], 206);
    // The computed mean mass goes to d_asave, while the integer entry keeps the 18 that was asked
    // for.
    EXPECT_EQ(matter_state.i_asave[1], 18);  // compounds keep the given mass
    // All 120 files exist here and i_fsave stays 0; the test with files only up to charge 92 sees
    // 1.
    EXPECT_EQ(matter_state.i_fsave[1], 0);
    EXPECT_DOUBLE_EQ(matter_state.d_asave[1], mass);
    for (int z = 1; z <= 120; ++z) {
        ASSERT_FALSE(dreva_empty(matter_state.record(z, 1))) << z;
        EXPECT_EQ(matter_state.record(z, 1).z_projectile, z);
    }
}

TEST(Sirera, ASecondRequestSharesTheSlotWhateverTheMass)
{
    mt::StateGuard guard;
    Dirs dirs;
    opt.dreva_compress = 0;
    write_material(dirs.plain, 6, 92, false, carbon_file);
    CaptureStdout();
    // The first request asks for mass 13, yet the stored integer mass is 12 and the returned mean
    // is 12.011.
    const double first = sirera(13, 6);
    GetCapturedStdout();
    CaptureStdout();
    const double second = sirera(40, 6);
    const std::string out = GetCapturedStdout();
    // The second request prints nothing and adds no slot: the material is found by its code alone.
    EXPECT_EQ(out, "");
    EXPECT_DOUBLE_EQ(first, 12.011f);  // one component: its mass
    EXPECT_DOUBLE_EQ(second, first);
    EXPECT_EQ(matter_state.i_slots, 1);
    // an element's integer mass comes from its helium-4 record
    EXPECT_EQ(matter_state.i_asave[1], 12);
}

TEST(Sirera, MissingHeavyProjectilesGiveOneInstallLine)
{
    mt::StateGuard guard;
    Dirs dirs;
    opt.dreva_compress = 1;
    // Compressed files are written only for charges 1 to 92, so charges 93 to 120 have no file.
    write_material(dirs.gz, 6, 92, true, carbon_file);
    CaptureStdout();
    sirera(12, 6);
    const std::string out = GetCapturedStdout();
    const std::string install = "Please install new spline files (korvel-data-35.tgz) to your PC.\n";
    const size_t at = out.find(install);
    ASSERT_NE(at, std::string::npos) << out;
    // Searching again past the first hit shows the install line is printed once, although the line
    // for Np237, the first missing charge (93), still appears.
    EXPECT_EQ(out.find(install, at + 1), std::string::npos);
    EXPECT_NE(out.find("cannot open file " + dirs.gz + "Np237-C.dat.gz \n"), std::string::npos);
    EXPECT_EQ(matter_state.i_fsave[1], 1);
    EXPECT_FALSE(dreva_empty(matter_state.record(92, 1)));
    for (int z = 93; z <= 120; ++z) EXPECT_TRUE(dreva_empty(matter_state.record(z, 1))) << z;
}

TEST(Sirera, CompressedAndPlainFilesLoadTheSameRecords)
{
    mt::StateGuard guard;
    Dirs dirs;
    write_material(dirs.plain, 13, 120, false, {{13, 1.0f, 166.0f, 26.982f}});
    write_material(dirs.gz, 13, 120, true, {{13, 1.0f, 166.0f, 26.982f}});
    CaptureStdout();
    opt.dreva_compress = 0;
    sirera(27, 13);
    std::vector<splines> plain;
    for (int z = 1; z <= 120; ++z) plain.push_back(matter_state.record(z, 1));
    // matter_reset is needed before the second load: a second request for code 13 would share the
    // filled slot and read no file at all.
    matter_reset();
    opt.dreva_compress = 1;
    sirera(27, 13);
    GetCapturedStdout();
    for (int z = 1; z <= 120; ++z) expect_same(matter_state.record(z, 1), plain[z - 1]);
}

TEST(Sirera, PolyethyleneFallsBackToTheShortName)
{
    mt::StateGuard guard;
    Dirs dirs;
    opt.dreva_compress = 0;
    // The files are written under the short name "pe" only, so code 203 must reach them by its
    // fallback; worked mass (12.011 + 2 × 1.008) / 3 ≈ 4.676.
    const std::vector<mt::Component> pe{{6, 1.0f, 78.0f, 12.011f}, {1, 2.0f, 19.2f, 1.008f}};
    for (int z = 1; z <= 120; ++z) {
        const splines s = mt::tiny_record(z, pe);
        ASSERT_TRUE(write_dreva_spline(dirs.plain + nuclei_name[z - 1] + "-pe.dat", s, false));
    }
    CaptureStdout();
    const double mass = sirera(14, 203);
    const std::string out = GetCapturedStdout();
    EXPECT_NEAR(mass, (12.011 + 2 * 1.008) / 3.0, 1e-5);
    EXPECT_EQ(matter_state.i_fsave[1], 0);
    EXPECT_NE(out.find("<I> read DREVA splines for PE."), std::string::npos);
}

TEST(Sirera, DebugTraceBeforeTheSearch)
{
    mt::StateGuard guard;
    // The slot for code 6 is filled in memory, so the load finds it and prints only the trace line
    // with the requested mass and code, "12 6".
    dreva_install(6, 1, mt::linear_record(1, 1.0f, mt::carbon, 2.0));
    opt.b_check = 1;
    CaptureStdout();
    sirera(12, 6);
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(out, "  sirera : sirera wird abgearbeitet\n12 6\n");
}

// ---------------------------------------------------------------- fatal loads

TEST(SireraDeath, MissingFileOfALightProjectileStops)
{
    mt::StateGuard guard;
    Dirs dirs;
    // Files exist only for charges 1 to 5, so carbon's own file C12-C is missing; a missing light
    // projectile stops the run, unlike the heavy ones above.
    write_material(dirs.plain, 6, 5, false, carbon_file);
    write_material(dirs.gz, 6, 5, true, carbon_file);
    const std::string plain_name = dirs.plain + "C12-C.dat \n";
    // EXPECT_EXIT matches its pattern against the child's standard error; exit statuses are
    // written as 256 − 75 = 181 for plain files and 256 − 76 = 180 for compressed ones, and the
    // plain load names the file twice.
    EXPECT_EXIT(
        {
            mt::stdout_to_stderr();
            opt.dreva_compress = 0;
            sirera(12, 6);
        },
        ExitedWithCode(256 - 75), "cannot open file .*C12-C\\.dat \ncannot open file .*C12-C\\.dat \n");
    EXPECT_EXIT(
        {
            mt::stdout_to_stderr();
            opt.dreva_compress = 1;
            sirera(12, 6);
        },
        ExitedWithCode(256 - 76), "cannot open file .*C12-C\\.dat\\.gz \n");
}

TEST(SireraDeath, UnknownMaterialCodeStops)
{
    mt::StateGuard guard;
    // The pattern also checks the layout: mass and code are right-aligned in four columns.
    EXPECT_EXIT(
        {
            mt::stdout_to_stderr();
            opt.dreva_compress = 0;
            sirera(12, 150);
        },
        ExitedWithCode(256 - 75),
        " sirera1: \\*\\*\\* table not implemented up to now \\*\\*\\*\ni_at =   12 i_zt =  150\n");
    EXPECT_EXIT(
        {
            mt::stdout_to_stderr();
            opt.dreva_compress = 1;
            sirera(3, 222);
        },
        ExitedWithCode(256 - 76), "i_at =    3 i_zt =  222\n");
}

TEST(SireraDeath, BrokenFilesStopTheLoadEvenForHeavyProjectiles)
{
    mt::StateGuard guard;
    Dirs dirs;
    write_material(dirs.plain, 6, 92, false, carbon_file);
    // This Np237 file (charge 93) is present but cut off inside its knots; a missing heavy file is
    // only reported, yet a broken one stops the load.
    testutil::write_file(dirs.plain + "Np237-C.dat", "93 237 1 6 1 78 12 1 0 0 4 4 0 0");
    EXPECT_EXIT(
        {
            mt::stdout_to_stderr();
            opt.dreva_compress = 0;
            sirera(12, 6);
        },
        ExitedWithCode(256 - 75),
        "error in spline file .*Np237-C\\.dat: the file ends within the knots\ncannot open file "
        ".*Np237-C\\.dat \n");
}

TEST(SireraDeath, MaterialWithoutMassIsRefused)
{
    mt::StateGuard guard;
    Dirs dirs;
    // An empty component list gives no atoms to average over, so the load stops on the mass.
    write_material(dirs.plain, 6, 120, false, {});
    EXPECT_EXIT(
        {
            mt::stdout_to_stderr();
            opt.dreva_compress = 0;
            sirera(12, 6);
        },
        ExitedWithCode(256 - 75), "has no mass");
}

namespace {

// A regular expression that matches `text` as it stands.
std::string literally(const std::string& text)
{
    std::string re;
    for (char c : text) {
        // File names hold characters such as '.', which a pattern would treat as wildcards; each
        // special character gets a backslash first.
        if (std::strchr("\\^$.|?*+()[]{}", c) != nullptr) re += '\\';
        re += c;
    }
    return re;
}

}  // namespace

// After the loader's own lines, a material whose files cannot be used names
// the command that writes them: demo/make_data.sh DIR writes DIR/splines and
// DIR/splines_gz, so a spline directory of that name gives DIR itself.
TEST(SireraDeath, FileThatCannotBeUsedNamesTheCommandThatWritesIt)
{
    struct Case {
        const char* what;
        int compress;
        int code;           // material
        const char* dir;    // spline directory under the temporary folder
        bool damaged;       // the first file is there but cut short
        const char* remedy; // with DIR for the temporary folder
    } cases[] = {
        {"compressed files missing", 1, 6, "splines_gz/", false,
         "<E> write the stopping-power files of C with demo/make_data.sh of the source tree: "
         "./demo/make_data.sh DIR C\n"},
        {"plain files missing", 0, 6, "splines//", false,
         "<E> write the stopping-power files of C with demo/make_data.sh of the source tree: "
         "./demo/make_data.sh DIR C\n"},
        {"a compound's files missing", 0, 206, "splines/", false,
         "<E> write the stopping-power files of water with demo/make_data.sh of the source tree: "
         "./demo/make_data.sh DIR water\n"},
        {"a directory of another name", 1, 6, "mine/", false,
         "<E> write the stopping-power files of C with demo/make_data.sh of the source tree "
         "(./demo/make_data.sh DIR C writes DIR/splines and DIR/splines_gz) and let KORVEL_SPLINES_GZ name "
         "DIR/splines_gz/\n"},
        {"a damaged file", 0, 6, "splines/", true,
         "<E> write the stopping-power files of C with demo/make_data.sh of the source tree: "
         "./demo/make_data.sh DIR C\n"},
    };
    for (const Case& c : cases) {
        mt::StateGuard guard;
        testutil::TempDir tmp;
        // "splines//" still counts as the spline directory: the folder is compared after lexical
        // normalisation.
        const std::string dir = tmp.path() + "/" + c.dir;
        std::filesystem::create_directories(dir);
        const bool gz = c.compress == 1;
        const std::string first = dreva_file_name(dir, 1, c.code, gz);
        // A damaged first file must get the same remedy as a missing one.
        if (c.damaged) testutil::write_file(first, "1 1.008 1 6 1 78 12 1 0 0 4 4 0 0");
        std::string remedy = c.remedy;
        // DIR is swapped for the normalised temporary folder, except in the case with a directory
        // of another name, whose message keeps DIR literally.
        const bool named = remedy.find("DIR/splines_gz/") != std::string::npos;
        remedy.replace(remedy.find("DIR"), 3,
                       named ? "DIR" : std::filesystem::path(tmp.path()).lexically_normal().string());
        // EXPECT_EXIT searches standard error for the pattern, so lines printed before it, such as
        // a parse error, do not stop the match.
        std::string expected = literally("cannot open file " + first + " \n" + remedy);
        EXPECT_EXIT(
            {
                mt::stdout_to_stderr();
                opt.dreva_compress = c.compress;
                (gz ? run.KORVEL_SPLINES_GZ : run.KORVEL_SPLINES) = dir;
                sirera(0, c.code);
            },
            ExitedWithCode(256 - (gz ? 76 : 75)), expected)
            << c.what;
    }
}

TEST(SireraDeath, TheFiftyFirstMaterialStopsWithTheMessageOnTheListing)
{
    mt::StateGuard guard;
    Dirs dirs;
    // 51 materials: elements 1 .. 50 and water, files of projectiles 1 .. 92
    std::vector<int> codes;
    for (int z = 1; z <= 50; ++z) codes.push_back(z);
    codes.push_back(206);
    // One file per charge is written once; the hard links below give all 51 × 92 names without
    // writing 4692 files.
    for (int z = 1; z <= 92; ++z)
        testutil::write_file(dirs.tmp.file(std::to_string(z)),
                             format_dreva_spline(mt::tiny_record(z, mt::carbon)));
    for (int code : codes)
        for (int z = 1; z <= 92; ++z)
            std::filesystem::create_hard_link(dirs.tmp.file(std::to_string(z)),
                                              dreva_file_name(dirs.plain, z, code, false));
    const std::string listing = dirs.tmp.file("run.out");
    FILE* f = std::fopen(listing.c_str(), "w");
    ASSERT_NE(f, nullptr);
    run.listing = f;
    // Standard output goes to /dev/null and the pattern is empty, so only the listing file carries
    // the message; the exit status 181 is 256 − 75.
    EXPECT_EXIT(
        {
            opt.dreva_compress = 0;
            std::fflush(stdout);
            std::freopen("/dev/null", "w", stdout);
            for (int code : codes) sirera(0, code);
        },
        ExitedWithCode(181), "");
    // The parent never writes to the listing stream, so after closing it the file holds only the
    // child's line.
    std::fclose(f);
    EXPECT_EQ(testutil::read_file(listing), "**SIRERA ERR*KORVEL can treat only 50 matters!! \n");

    // the same limit with compressed files (slots installed in memory)
    matter_reset();
    // Codes 1 to 50 take all 50 slots in memory (record mass 2 × code), so water, code 206, is the
    // fifty-first material.
    for (int code = 1; code <= 50; ++code)
        dreva_install(code, 1, mt::linear_record(1, 1.0f, {{code, 1.0f, 50.0f, 2.0f * code}}, 2.0));
    FILE* f2 = std::fopen(listing.c_str(), "w");
    ASSERT_NE(f2, nullptr);
    run.listing = f2;
    EXPECT_EXIT(
        {
            mt::stdout_to_stderr();
            opt.dreva_compress = 1;
            sirera(0, 206);
        },
        ExitedWithCode(256 - 76), "^$");
    std::fclose(f2);
    EXPECT_EQ(testutil::read_file(listing), "**SIRERA ERR*KORVEL can treat only 50 matters!! \n");
}

// Masses of 0 would make every length infinite; values that are not finite
// numbers are named.
TEST(SplineFile, MassesOfZeroAndValuesThatAreNotNumbersAreRefused)
{
    const std::string good = format_dreva_spline(mt::linear_record(1, 1.0f, mt::carbon, 2.0));
    // header: Z, projectile mass, components; then Z, count, potential, mass per component
    std::istringstream in(good);
    std::vector<std::string> tok;
    // The record is split into blank-separated tokens; rejoining them with single blanks keeps it
    // valid, because the parser takes blanks and line ends anywhere.
    for (std::string t; in >> t;) tok.push_back(t);
    auto with = [&](size_t index, const std::string& value) {
        std::string text;
        for (size_t k = 0; k < tok.size(); ++k) text += (k == index ? value : tok[k]) + " ";
        return text;
    };
    struct Case {
        size_t token;
        const char* value;
        const char* why;
    };
    // Token 1 is the projectile mass, token 4 a component's count and token 6 its mass; the last
    // token is the final charge coefficient, and 1e99 cannot be held as a float.
    const Case cases[] = {
        {1, "0", "projectile mass 0"},
        {1, "-4", "projectile mass -4"},
        {6, "0", "material mass 0"},
        {1, "nan", "'nan' is not a finite number"},
        {4, "inf", "'inf' is not a finite number"},
        {tok.size() - 1, "1e99", "'1e99' is not a finite number"},
    };
    for (const Case& c : cases) {
        const std::string text = with(c.token, c.value);
        splines s;
        std::string why;
        dreva_text t;
        t.p = text.data();
        t.end = text.data() + text.size();
        EXPECT_FALSE(parse_dreva_spline(t, &s, &why)) << text;
        EXPECT_NE(why.find(c.why), std::string::npos) << why << " / " << c.why;
    }
}

// A block count beyond what the rest of the file can hold is refused before
// anything is reserved for it.
TEST(SplineFile, CountsLongerThanTheFileAreRefused)
{
    // Order 2 with 999999 coefficients asks for 1000001 knots, while only four numbers follow, so
    // the count is refused at the knots.
    const std::string text = "1 1 1 6 1 78 12 1 0 0\n999999 2 0 0 1 1";
    splines s;
    std::string why;
    dreva_text t;
    t.p = text.data();
    t.end = text.data() + text.size();
    EXPECT_FALSE(parse_dreva_spline(t, &s, &why));
    EXPECT_NE(why.find("the file ends within the knots"), std::string::npos) << why;
}
