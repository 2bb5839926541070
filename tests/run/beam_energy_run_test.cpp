// Whole runs of beams whose energy spread reaches below 0 MeV/u: such a beam
// runs, a draw below 0 is drawn again whole with one message in the run, and
// only a beam that can never draw 0 MeV/u or more is refused at set-up.
#include <gtest/gtest.h>

#include <string>

#include "run/child_fixture.h"
#include "support/testutil.h"

namespace {

// 40Ar at 5 MeV/u with a Gaussian energy spread of `sigma` per cent, then a
// drift and 5 mg/cm2 of carbon.
std::string argon_deck(const std::string& sigma)
{
    return "ar: 40Ar at 5 MeV/u\n"
           "beam\n2000\n5 0 40 18 0\n2\n0.1 1 0 0 0\n2\n0.1 1 0 0 0\n2\n" +
           sigma +
           " 1 0 0 0\n"
           "expected_values beam\n"
           "drift 100\n"
           "matter\n12 6 2000\n3 0.5 0 0 0\n0 0 0\n0 0 0\n1 1 0\n0 0 0 0\n"
           "expected_values exit\n"
           "end\n";
}

const std::string below_msg = "The incident energy is below 0 MeV/u!!\ncalculate again!! (";

// sigma 15 % at 5 MeV/u (a draw below 0 has a chance of 1e-11 per ray) runs,
// and gives the rays of the reference version 41c0033 (the lines below are its
// listing with the same stopping data).
TEST(BeamEnergyRun, SpreadThatMayReachBelowZeroRunsAsBefore)
{
    testutil::TempDir dir;
    const testutil::RunResult r = child::run_on_golden_splines(dir, argon_deck("15"));
    ASSERT_EQ(r.status, 0) << child::tail(r.out);
    EXPECT_EQ(r.out.find("below 0"), std::string::npos) << child::tail(r.out);
    const std::string listing = testutil::read_file(dir.file("deck.out"));
    for (const char* line : {
             "     <  energy   >=  4.997774e+00 MeV/u  sigma  energy   =  7.559936e-01 MeV/u\n",
             "   max  energy    =  7.685952e+00 MeV/u    min  energy   =  2.240892e+00 MeV/u\n",
             "   tr: particles  =       2000 wi: teilchen  =        1999.890\n",
             "     <  energy   >=  4.784452e+00 MeV/u  sigma  energy   =  7.715189e-01 MeV/u\n",
             "     <     x     >=  5.636515e-03 cm     sigma     x     =  1.406177e-01 cm   \n",
         })
        EXPECT_NE(listing.find(line), std::string::npos) << line << listing;
}

// sigma 60 %: about one draw in twenty is below 0; each is drawn again, the
// message stands once, and every ray starts with an energy of 0 or more.
TEST(BeamEnergyRun, DrawsBelowZeroAreDrawnAgainWithOneMessage)
{
    testutil::TempDir dir;
    const testutil::RunResult r = child::run_on_golden_splines(dir, argon_deck("60"));
    ASSERT_EQ(r.status, 0) << child::tail(r.out);
    EXPECT_EQ(child::count(r.out, below_msg), 1) << child::tail(r.out);
    EXPECT_EQ(child::count(r.out, "calculate again!!"), 1);
    const std::string listing = testutil::read_file(dir.file("deck.out"));
    EXPECT_NE(listing.find("   tr: particles  =       2000 wi: teilchen  =        2000.000\n"), std::string::npos)
        << listing;
    const size_t min_e = listing.find("min  energy   = ");
    ASSERT_NE(min_e, std::string::npos) << listing;
    EXPECT_GE(std::stod(listing.substr(min_e + 16, 14)), 0.0) << listing.substr(min_e, 40);
    EXPECT_EQ(listing.find("nan"), std::string::npos);
}

// A beam whose energy can never be 0 MeV/u or more is refused before any ray;
// one whose spread reaches above 0 only in part runs.
TEST(BeamEnergyRun, BeamThatNeverDrawsZeroOrMoreIsRefused)
{
    testutil::TempDir dir;
    const std::string beam_head = "t\nbeam\n100\n5 0 40 18 0\n0\n0 0 0 0 0\n0\n0 0 0 0 0\n";
    testutil::RunResult r = child::run_on_golden_splines(dir, beam_head + "1\n10 0 0 -150 0\ndrift 1\nend\n");
    EXPECT_EQ(r.status, 241) << child::tail(r.out);
    EXPECT_NE(r.out.find("<E> beam: the energy never rises to 0 MeV/u: at most -2 MeV/u (element 1)\n"),
              std::string::npos)
        << child::tail(r.out);
    EXPECT_EQ(r.out.find("nr. of rays"), std::string::npos);

    r = child::run_on_golden_splines(dir, beam_head + "1\n10 0 0 -105 0\ndrift 1\nend\n");
    EXPECT_EQ(r.status, 0) << child::tail(r.out);
    EXPECT_EQ(child::count(r.out, below_msg), 1) << child::tail(r.out);
}

}  // namespace
