// Stop element: range with straggling, survival weight, energy loss.
#include <gtest/gtest.h>

#include <cmath>

#include "matter/energy_loss.h"
#include "support/draws.h"
#include "matter/matter_fixture.h"
#include "matter/survival.h"
#include "run/stop.h"

namespace {

// A ray of mass 12, charge 6 and energy 200 stops in element 1, a layer of mass 26.98 and charge
// 13 with the E_STOP code.
TEST(Stop, RangeWeightAndEnergyLoss)
{
    mt::StateGuard guard;
    const std::vector<mt::Component> al{{13, 1.0f, 166.0f, 26.98f}};
    mt::install_all(13, [&](int z) { return mt::linear_record(z, 2.0f * z, al, 20.0); }, 10);
    ElementData d(2);
    d[1].fill(0.0);
    d[1][1] = 26.98;
    d[1][2] = 13;
    Ray t{};
    // Each column the test leaves unset holds -1000, so the closing loop catches a change to any
    // column other than range, weight and energy loss.
    t.fill(-1000.0);
    t[R_X] = 0.4;
    t[R_E] = 200.0;
    t[R_MASS] = 12.0;
    t[R_Z] = 6.0;
    t[R_W] = 0.5;
    t[R_RANGE] = 0.0;
    t[R_DE] = 0.0;
    const Ray in = t;
    const RandomState s0 = random_state;
    sistop(1, std::vector<int>(2, E_STOP), d, t);
    EXPECT_TRUE(draws::replays(s0, random_state, "N"));

    double range = 0.0, sigma = 0.0;
    sisigra(12.0, 6, 200.0, 26.98, 13, &range, &sigma);
    // Rewinding the generator to s0 makes rnorm return the same straggling draw that sistop used.
    random_state = s0;
    const double g = rnorm();
    EXPECT_DOUBLE_EQ(t[R_RANGE], range + sigma * g);
    EXPECT_GT(sigma, 0.0);
    // mass number 27 for the survival probability, down to energy 0
    EXPECT_DOUBLE_EQ(t[R_W], 0.5 * ueberl(12.0, 6, 27, 13, range, 200.0, 0.0));
    EXPECT_LT(t[R_W], 0.5);
    // The energy-loss column gets mass times energy: 12 * 200 = 2400.
    EXPECT_DOUBLE_EQ(t[R_DE], 12.0 * 200.0);
    for (int k : {R_X, R_A, R_Y, R_B, R_E, R_T, R_MASS, R_Z, R_EL, R_TOF}) EXPECT_EQ(t[k], in[k]) << k;
}

}  // namespace
