/*
 * Unit tests for the ray walk: each test fills the shared run tables with a short element list,
 * starts a ray from its reset values, and checks the coordinates, the return code and the printed
 * text that walk_ray leaves. The tests also check the collimator report written to two files. The
 * fixture rebuilds the tables before each test, and tests that touch the random stream or the
 * layer state set them themselves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "matter/layer.h"
#include "run/driver.h"
#include "core/elements.h"
#include "core/random.h"
#include "core/ray.h"
#include "core/state.h"
#include "run/walk.h"
#include "support/testutil.h"

namespace {

// Each test starts from freshly allocated run tables and default deck options, so element codes
// set in one test do not carry into the next.
class Walk : public ::testing::Test {
protected:
    void SetUp() override
    {
        run = RunTables();
        run.allocate();
        opt = DeckOptions();
    }
    // Resets the ray, runs it and returns walk_ray's code, with everything printed during the walk
    // placed in out.
    int walk_captured(std::string& out)
    {
        reset_ray(walk);
        testing::internal::CaptureStdout();
        int rc = walk_ray(walk);
        // Flushing before the capture ends brings output still held in stdout's buffer into out.
        std::fflush(stdout);
        out = testing::internal::GetCapturedStdout();
        return rc;
    }
};

}  // namespace

TEST_F(Walk, RayStartsWithTheResetValues)
{
    reset_ray(walk);
    for (int k = 0; k <= 14; ++k) {
        // Slot R_W must start at 1.0, slots R_RANGE, R_DE and R_BRHO at 0.0, and every other slot
        // from 0 to 14 at -1000.0.
        double expected = (k == R_W) ? 1.0 : (k == R_RANGE || k == R_DE || k == R_BRHO) ? 0.0 : -1000.0;
        EXPECT_EQ(walk.d_teilchen[k], expected) << k;
    }
}

TEST_F(Walk, CodeOutsideTheTableEndsTheRun)
{
    run.i_data[1] = 40;
    std::string out;
    // Code 40 has no entry in the dispatch, so the walk stops with -20 and prints this line.
    EXPECT_EQ(walk_captured(out), -20);
    EXPECT_EQ(out, " not implementet in run in simain \n");
}

TEST_F(Walk, LoopErrors)
{
    std::string out;
    run.i_data[1] = E_LOOP;
    // A second LOOP in slot 2 while the first is still open gives -46.
    run.d_data[1][1] = 2;
    run.i_data[2] = E_LOOP;
    EXPECT_EQ(walk_captured(out), -46);
    EXPECT_EQ(out, "<E> simain: loop nest cannot be allowed yet\n");

    // Rebuilding the tables clears both LOOP entries before the second case, in which an ENDLOOP
    // has no LOOP before it.
    SetUp();
    run.i_data[1] = E_ENDLOOP;
    EXPECT_EQ(walk_captured(out), -47);
    EXPECT_EQ(out, "<E> simain: LOOP statement incorrectly neste\n");
}

TEST_F(Walk, ShiftMovesCoordinatesAndFlightTime)
{
    run.i_data[1] = E_SHIFT;
    // All the coordinates start at 0. Slots 1, 2, 4, 5 and 6 end up in X, Y, A, B and TOF, while
    // the 99 in slot 3 reaches none of the checked coordinates, and T stays 0.
    run.d_data[1] = ElementRecord{0, 1, 2, 99, 4, 5, 0.5};
    reset_ray(walk);
    walk.d_teilchen[R_X] = walk.d_teilchen[R_Y] = walk.d_teilchen[R_A] = walk.d_teilchen[R_B] = 0;
    walk.d_teilchen[R_T] = walk.d_teilchen[R_TOF] = 0;
    EXPECT_EQ(walk_ray(walk), 0);
    EXPECT_EQ(walk.d_teilchen[R_X], 1.0);
    EXPECT_EQ(walk.d_teilchen[R_Y], 2.0);
    EXPECT_EQ(walk.d_teilchen[R_A], 4.0);
    EXPECT_EQ(walk.d_teilchen[R_B], 5.0);
    EXPECT_EQ(walk.d_teilchen[R_TOF], 0.5);
    EXPECT_EQ(walk.d_teilchen[R_T], 0.0);
}

TEST_F(Walk, NonFiniteValuesLoseTheRay)
{
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
    for (double v : bad) {
        SetUp();
        run.i_data[1] = E_SHIFT;
        run.d_data[1][1] = v;
        // A RESET would clear TOF, so TOF still at 7.0 shows that the walk stopped at the lost ray
        // while still returning 0.
        run.i_data[2] = E_RESET;  // never reached
        reset_ray(walk);
        walk.d_teilchen[R_TOF] = 7.0;
        EXPECT_EQ(walk_ray(walk), 0);
        EXPECT_EQ(walk.b_exist, 0) << v;
        EXPECT_EQ(walk.d_teilchen[R_TOF], 7.0) << v;
    }
}

TEST_F(Walk, RandDrawsSevenNormalsEvenWithZeroWidths)
{
    // A fresh stream state lets the draws made by the walk be replayed exactly.
    random_state = RandomState{};
    run.i_data[1] = E_RAND;
    reset_ray(walk);
    Ray before = walk.d_teilchen;
    EXPECT_EQ(walk_ray(walk), 0);
    EXPECT_EQ(walk.d_teilchen, before);
    RandomState after = random_state;
    random_state = RandomState{};
    // Seven normal draws from the same start must reach the same seed and flag, so the draws are
    // made even when every width is zero.
    for (int k = 0; k < 7; ++k) rnorm();
    EXPECT_EQ(after.iseed, random_state.iseed);
    EXPECT_EQ(after.flag, random_state.flag);
}

TEST_F(Walk, RandAddsScaledDrawsInSlotOrder)
{
    random_state = RandomState{};
    run.i_data[1] = E_RAND;
    // Slots 1 to 7 hold widths 1 to 7. The k-th draw, scaled by width k+1, goes to X, A, Y, B, E,
    // T and TOF in that order.
    run.d_data[1] = ElementRecord{0, 1, 2, 3, 4, 5, 6, 7};
    reset_ray(walk);
    // With every coordinate at zero, each result equals just its width times its draw.
    for (int k = 1; k <= 14; ++k) walk.d_teilchen[k] = 0;
    walk_ray(walk);
    // Restarting the stream gives the same draws the walk used, in the same order.
    random_state = RandomState{};
    const int entry[] = {R_X, R_A, R_Y, R_B, R_E, R_T, R_TOF};
    for (int k = 0; k < 7; ++k) EXPECT_DOUBLE_EQ(walk.d_teilchen[entry[k]], (k + 1) * rnorm()) << k;
}

TEST_F(Walk, ResetClearsTheFlightTime)
{
    run.i_data[1] = E_RESET;
    reset_ray(walk);
    walk.d_teilchen[R_TOF] = 3.0;
    walk_ray(walk);
    EXPECT_EQ(walk.d_teilchen[R_TOF], 0.0);
}

TEST(CollimatorReport, FileAndListingTexts)
{
    run = RunTables();
    run.allocate();
    run.l_beam = 1000;
    run.i_collimator_max = 3;
    // With a beam of 1000, collimator 1 at 2000 prints 200.00 % and collimator 2 at 0 prints 0.00
    // %. Collimator 3 is written to the coll file with no percentage and does not appear in the
    // listing.
    run.i_collimator_num = {1000, 2000, 0, 5};
    testutil::TempDir dir;
    FILE* coll = std::fopen(dir.file("x.coll").c_str(), "w");
    FILE* listing = std::fopen(dir.file("x.out").c_str(), "w");
    write_collimator_report(coll, listing);
    std::fclose(coll);
    std::fclose(listing);
    EXPECT_EQ(testutil::read_file(dir.file("x.coll")),
              "beam           :      1000\n"
              "after coll    1:      2000 ( 200.00 %)\n"
              "after coll    2:         0 (   0.00 %)\n"
              "after coll    3:         5 \n");
    EXPECT_EQ(testutil::read_file(dir.file("x.out")),
              "\n\n********************************\n"
              "*    collimator information    *\n"
              "********************************\n\n"
              "beam           :      1000\n"
              "after coll    1:      2000 ( 200.00 %)\n"
              "after coll    2:         0 (   0.00 %)\n");
}

TEST_F(Walk, FatalErrorValueOfAMatterLayerEndsTheRun)
{
    // A layer asking for charge changes without the charge-exchange routines
    // reports a fatal error value.
    LayerState keep = layer_state;
    // The layer state is saved, replaced by defaults, and put back before the checks, so later
    // tests see it unchanged.
    layer_state = LayerState{};
    run.i_data[1] = E_MATTER;
    run.d_data[1] = ElementRecord{};
    run.d_data[1][1] = 12;
    run.d_data[1][2] = 6;
    run.d_data[1][3] = 2000;
    run.d_data[1][21] = 1.0;
    run.d_data[1][26] = 0.1;
    reset_ray(walk);
    walk.d_teilchen[R_MASS] = 12;
    walk.d_teilchen[R_Z] = 6;
    walk.d_teilchen[R_EL] = 0;
    walk.d_teilchen[R_E] = 100;
    testing::internal::CaptureStdout();
    int rc = walk_ray(walk);
    std::string out = testing::internal::GetCapturedStdout();
    layer_state = keep;
    EXPECT_EQ(rc, -40) << out;
    EXPECT_NE(out.find("error happened at matter routine\n"), std::string::npos) << out;
    // After the fatal value ends the run, the ray's error field is still 0.
    EXPECT_EQ(walk.i_error, 0);
}

TEST_F(Walk, ConsecutiveFragmentListsAreSteppedOverWithoutAction)
{
    // The first list is stepped over and the second dispatched in its place,
    // where a fragment list does nothing; the shift behind both still acts.
    run.i_data[1] = E_FRAGMENTS;
    run.i_data[2] = E_FRAGMENTS;
    run.i_data[3] = E_SHIFT;
    run.d_data[3][1] = 2.0;
    run.i_data[4] = E_END;
    std::string out;
    EXPECT_EQ(walk_captured(out), 0) << out;
    EXPECT_EQ(out, "");
    // X starts at -1000 from the reset, and the shift of 2.0 gives -998.
    EXPECT_EQ(walk.d_teilchen[R_X], -998.0);
    EXPECT_EQ(walk.b_exist, 1);
}
