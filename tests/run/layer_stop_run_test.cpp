// Whole run of uranium ions that stop inside a charge-changing carbon layer:
// a stopped ion keeps every draw of its passage, so the rays after it are the
// rays of a run that made those draws (the figures below are those of the
// reference version 41c0033 with the same stopping data).
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
