// Whole run of uranium ions that stop inside a charge-changing carbon layer:
// a stopped ion keeps every draw of its passage, so the rays after it are the
// rays of a run that made those draws (the figures below are those of the
// reference version 41c0033 with the same stopping data).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "run/child_fixture.h"
#include "support/testutil.h"

namespace {

// 300 MeV/u 238U, energy Gaussian of 3 %, into 2 g/cm2 of carbon with charge
// changes from the loss and capture model (cross sections times 1e-2): about
// three quarters of the ions stop, some of them inside a charge-changing step.
const char* const stop_deck =
    "stopx: ions stopping inside a charge-changing carbon layer\n"
    "beam\n400\n300 0 238 92 0\n0\n0 0 0 0 0\n0\n0 0 0 0 0\n2\n3 0 0 0 0\n"
    "matter\n12 6 2000\n1 1.0 238 92 300\n0 0 0\n0 0 0\n1 1 1 1e-2 1e-2\n0 0 0 0\n"
    "expected_values exit\n"
    "end\n";

TEST(LayerStopRun, RaysAfterAnIonStoppedInAChargeChangingStepAreUnchanged)
{
    testutil::TempDir dir;
    const testutil::RunResult r = child::run_on_golden_splines(dir, stop_deck);
    ASSERT_EQ(r.status, 0) << child::tail(r.out);
    const std::string listing = testutil::read_file(dir.file("deck.out"));
    for (const char* line : {
             "   tr: particles  =         97 wi: teilchen  =          70.330\n",
             "     <  energy   >=  1.873433e+01 MeV/u  sigma  energy   =  1.368125e+01 MeV/u\n",
             "     < electrons >=  2.989691e-01        sigma electrons =  5.803187e-01      \n",
             "     <   brho    >=  1.511889e+00  Tm    sigma   brho    =  6.182721e-01  Tm  \n",
         })
        EXPECT_NE(listing.find(line), std::string::npos) << line << listing;
    // No cross sections are asked for at the energy of a stopped ion: of the
    // 32 below-30-MeV/u warnings of 41c0033, the 19 given at such energies
    // are gone; the 13 of ions still moving below 30 MeV/u stay.
    EXPECT_EQ(child::count(r.out, "*** WARNING: E<30 MeV/u no x-sections, no charge exchange in matter\n"), 13);
    EXPECT_EQ(child::count(r.out, "*** WARNING in matter(), cross section too small\n"), 13);
    EXPECT_EQ(child::count(r.out, "nan"), 0);
}

// The same ions with charge changes from fit files, in carbon (the fits of
// `mkxfit --from-model 92 6`) and in aluminium at 90 % of the range (the
// stored decks' 92-13.xfit). The fits stay positive at the energy of a
// stopped ion, so that it goes on with further exchange steps and their
// draws: the rays after it are those of the reference version 41c0033 with
// the same data. Of its messages only those with the cross sections of a
// stopped ion at -inf MeV/u (`sigma= -nan -inf inf -nan`) are not given.
TEST(LayerStopRun, RaysAfterAnIonStoppedInALayerWithFitFilesAreUnchanged)
{
    struct Case {
        const char* name;
        std::string deck;
        std::vector<std::string> mkxfit;  // arguments, or none
        const char* stored_fit;           // a stored fit file, or none
        std::vector<const char*> lines;
        long negative;  // messages of a negative cross section
    };
    const Case cases[] = {
        {"carbon",
         "stopx: ions stopping inside a charge-changing carbon layer\n"
         "beam\n400\n300 0 238 92 0\n0\n0 0 0 0 0\n0\n0 0 0 0 0\n2\n3 0 0 0 0\n"
         "matter\n12 6 2000\n1 1.0 238 92 300\n0 0 0\n0 0 0\n1 1 -1 1 1\n0 0 0 0\n"
         "expected_values exit\nend\n",
         {"--from-model", "92", "6"},
         nullptr,
         {"   tr: particles  =         34 wi: teilchen  =          24.652\n",
          "     <  energy   >=  2.489887e+01 MeV/u  sigma  energy   =  1.161357e+01 MeV/u\n",
          "     < electrons >=  3.705882e+00        sigma electrons =  1.446614e+00      \n",
          "     <   brho    >=  1.891585e+00  Tm    sigma   brho    =  4.627403e-01  Tm  \n"},
         367 - 274},
        {"aluminium",
         "stopx: ions stopping inside a charge-changing aluminium layer\n"
         "beam\n1000\n150 0 238 92 0\n0\n0 0 0 0 0\n0\n0 0 0 0 0\n2\n3 0 0 0 0\n"
         "matter\n27 13 2700\n1 0.9 238 92 150\n0 0 0\n0 0 0\n1 1 -1 1 1\n0 0 0 0\n"
         "expected_values exit\nend\n",
         {},
         "92-13.xfit",
         {"   tr: particles  =        109 wi: teilchen  =         100.814\n",
          "     <  energy   >=  1.530825e+01 MeV/u  sigma  energy   =  7.725445e+00 MeV/u\n",
          "     < electrons >=  7.669725e+00        sigma electrons =  2.032400e+00      \n",
          "     <   brho    >=  1.533519e+00  Tm    sigma   brho    =  4.233904e-01  Tm  \n"},
         886 - 879},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::TempDir dir;
        const std::string data = dir.file("data");
        ASSERT_EQ(mkdir(data.c_str(), 0755), 0);
        for (const char* table : {"mass.mas12", "mass.mas03"})
            ASSERT_EQ(symlink((testutil::source_dir() + "/data/" + table).c_str(), (data + "/" + table).c_str()), 0);
        if (c.stored_fit) {
            ASSERT_EQ(symlink((testutil::source_dir() + "/tests/data/golden/data/" + c.stored_fit).c_str(),
                              (data + "/" + c.stored_fit).c_str()),
                      0);
        }
        if (!c.mkxfit.empty()) {
            std::vector<std::string> argv{testutil::tool_bin("mkxfit"), "-d", data};
            argv.insert(argv.end(), c.mkxfit.begin(), c.mkxfit.end());
            ASSERT_EQ(testutil::run_program(argv, dir.path(), "", {}).status, 0);
        }
        const testutil::RunResult r = testutil::run_deck(
            dir, c.deck,
            {"KORVEL_DATA=" + data, "KORVEL_SPLINES_GZ=" + testutil::source_dir() + "/tests/data/golden/splines_gz",
             "KORVEL_SPLINES="});
        ASSERT_EQ(r.status, 0) << child::tail(r.out);
        const std::string listing = testutil::read_file(dir.file("deck.out"));
        for (const char* line : c.lines) EXPECT_NE(listing.find(line), std::string::npos) << line << listing;
        EXPECT_EQ(child::count(r.out, "*** ERROR in matter(), cross section negative\n"), c.negative);
        EXPECT_EQ(child::count(r.out, "nan"), 0);
        EXPECT_EQ(child::count(r.out, "inf"), 0);
    }
}

}  // namespace
