// Derived element values of the second set-up pass.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/numbers.h"
#include "matter/energy_loss.h"
#include "matter/layer.h"
#include "matter/matter_fixture.h"
#include "matter/radiation_length.h"
#include "reactions/mass.h"
#include "run/derived.h"
#include "run/setup2.h"

namespace {

using testing::ExitedWithCode;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Fixture for the second set-up pass. Before each test it resets the global run tables, deck
// options, set-up state and layer state, allocates the tables and installs records for the codes
// 6, 13, 206 and 4. Tests that loop over cases call SetUp again for each case, so an error flag or
// a row left by one case cannot carry into the next.
class Derived : public ::testing::Test {
protected:
    mt::StateGuard guard;
    // This copy is made when the fixture is constructed, which happens before SetUp clears
    // layer_state. It therefore holds the layer state from outside the test, and TearDown puts it
    // back.
    LayerState layer_keep = layer_state;
    void SetUp() override
    {
        // The tables are reset first and allocated afterwards, so the rows that element() writes
        // belong to fresh tables and not to the previous test's.
        run = RunTables{};
        run.allocate();
        opt = DeckOptions{};
        setup2_state = Setup2State{};
        // Clearing layer_state here also drops any quiran_cross callback that an earlier case of
        // the same test set.
        layer_state = LayerState{};
        const std::vector<mt::Component> al{{13, 1.0f, 166.0f, 26.98f}};
        // Each call passes a lambda that builds a record through mt::linear_record with 2z as its
        // second argument. Code 206 gets mt::water, and the tests below treat 206 as a compound:
        // it keeps its deck mass and is refused as a target.
        mt::install_all(6, [](int z) { return mt::linear_record(z, 2.0f * z, mt::carbon, 20.0); }, 20);
        // Only this lambda captures, by reference, because its component list is a local; the
        // other three give theirs inline or as mt constants.
        mt::install_all(13, [&](int z) { return mt::linear_record(z, 2.0f * z, al, 20.0); }, 20);
        mt::install_all(206, [](int z) { return mt::linear_record(z, 2.0f * z, mt::water, 20.0); }, 20);
        mt::install_all(4, [](int z) {
            return mt::linear_record(z, 2.0f * z, {{4, 1.0f, 63.7f, 9.012f}}, 20.0);
        }, 20);
    }
    // Restores the layer state saved at construction, so a callback such as the quiran_cross set
    // in WedgeRefusals does not reach later tests.
    void TearDown() override { layer_state = layer_keep; }

    // Writes the element code into i_data[i] and each (slot, value) pair into d_data[i][slot].
    // Slots not named keep whatever the last reset left, which is why looping tests call SetUp
    // before each case. The returned reference lets a test read the derived slots after the siinit
    // call for that element.
    ElementRecord& element(int i, int code, std::initializer_list<std::pair<int, double>> slots)
    {
        run.i_data[i] = code;
        for (const auto& [k, v] : slots) run.d_data[i][k] = v;
        return run.d_data[i];
    }
    // The reference ion is fixed at mass 12 and charge 6. In every call here a and z are the
    // layer's material: (300, 12, 6) for the carbon layer and (300, 9, 4) for the beryllium
    // target, both with a reference ion of 12, 6 at 300.
    double range_of_carbon_ion(double e, int a, int z) { return sirange(12.0, 6, e, a, z); }
};

// derive_material_mass reads the mass from slot 1 and the charge from slot 2 of a record. It
// writes the mass to use back into slot 1 and returns a mass number.
TEST_F(Derived, MaterialMassConversion)
{
    // expect is the value slot 1 must hold afterwards. The rows cover four cases: a whole mass
    // number replaced by the table mass, a zero mass replaced by the installed material's mean
    // from matter_state, a mass that is not a whole number kept, and the compound code 206 kept as
    // given, even at 0.
    struct Case {
        double mass;
        int z;
        double expect;
    } const cases[] = {
        {9.0, 4, simass(4, 9, 0)},                       // mass number: table mass
        {0.0, 6, matter_state.d_asave[dreva_find_slot(6)]}, // none: the material's mean mass
        {12.5, 6, 12.5},                                  // a mass in u stays
        {0.0, 206, 0.0},                                  // compounds keep the deck's value
        {18.0, 206, 18.0},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh zeroed record, so only slots 1 and 2 carry input.
        ElementRecord s{};
        s[1] = c.mass;
        s[2] = c.z;
        const int a = derive_material_mass(s, 1, 2);
        EXPECT_DOUBLE_EQ(s[1], c.expect) << c.mass << " " << c.z;
        // The returned mass number is the written mass rounded half up through trunc_int(x + 0.5):
        // 12.5 gives 13, 18.0 gives 18 and the compound's 0 gives 0.
        EXPECT_EQ(a, trunc_int(c.expect + 0.5));
    }
}

// Slot meanings as the expectations show them: 1 is the mass, 2 the charge, 3 the density in
// mg/cm3, 4 the thickness mode, 5 the thickness, 6 to 8 the reference ion, 9 the shape key, 10 and
// 11 the shape parameters and 14 an angle in degrees. The derived thickness in cm lands in slot
// 26.
TEST_F(Derived, MatterThicknessModesAndShapes)
{
    // mode 3: 1000 mg/cm2 at 2000 mg/cm3 is 0.5 cm
    ElementRecord& m3 = element(1, E_MATTER, {{1, 12}, {2, 6}, {3, 2000}, {4, 3}, {5, 1000}, {9, 1},
                                              {10, 100}, {14, 90}});
    // Reads row 1 as filled above and writes the derived values back into the same row.
    siinit_matter_element(1);
    EXPECT_EQ(opt.b_error, 0);
    EXPECT_DOUBLE_EQ(m3[26], 0.5);
    // The slope 100 in slot 10 is divided by the same density: 100 / 2000 = 0.05.
    EXPECT_DOUBLE_EQ(m3[27], 0.05);  // a wedge slope in the thickness's unit
    // The angle goes from 90 degrees to radians with pi written as 3.141592654, so the expectation
    // must use the same constant for EXPECT_DOUBLE_EQ to hold.
    EXPECT_DOUBLE_EQ(m3[24], 90.0 / 180.0 * 3.141592654);
    EXPECT_DOUBLE_EQ(m3[25], 42700.0);
    // A mass of exactly 12 for charge 6 is replaced by the table mass, as in
    // MaterialMassConversion.
    EXPECT_DOUBLE_EQ(m3[1], simass(6, 12, 0));

    // mode 1: half the range of a reference ion
    ElementRecord& m1 = element(2, E_MATTER, {{1, 12.011}, {2, 6}, {3, 2000}, {4, 1}, {5, 0.5},
                                              {6, 12}, {7, 6}, {8, 300}, {9, 3}, {10, 2}, {11, 0.3}});
    // Mode 1 takes the fraction in slot 5 of the reference ion's range (slots 6 to 8: 12, 6 at
    // 300) and divides it by the density to get cm. Shape key 3 copies the spacing and width from
    // slots 10 and 11 unscaled.
    siinit_matter_element(2);
    EXPECT_DOUBLE_EQ(m1[26], 0.5 * range_of_carbon_ion(300, 12, 6) / 2000.0);
    EXPECT_DOUBLE_EQ(m1[27], 2.0);  // strip spacing and width as given
    EXPECT_DOUBLE_EQ(m1[28], 0.3);

    // mode 2 in cm; wires and hole keep g2 as given; a slab writes nothing
    for (int key : {0, 2, 4}) {
        // Slot 27 is preset to -3 so the slab case (key 0) can show that nothing is written there.
        // Keys 2 and 4 overwrite it with g2 = 1.5.
        ElementRecord& m2 = element(3, E_MATTER, {{1, 12}, {2, 6}, {3, 2000}, {4, 2}, {5, 0.25},
                                                  {9, static_cast<double>(key)}, {10, 1.5}, {27, -3}});
        siinit_matter_element(3);
        EXPECT_DOUBLE_EQ(m2[26], 0.25);
        EXPECT_DOUBLE_EQ(m2[27], key == 0 ? -3.0 : 1.5) << key;
    }
    // One error flag covers all three shape keys, since the loop does not reset it between them.
    EXPECT_EQ(opt.b_error, 0);
}

// Each case starts from a valid carbon layer 0.1 cm thick in mode 2 and overrides a few slots; the
// whole printed text must match and opt.b_error must be 1. Values given in mode 3 are reported
// after conversion to cm: 1e308 mg/cm2 over 2000 mg/cm3 prints 5e+304 cm, and a slope of -1e300
// prints -5e+296. A bad thickness mode prints two lines.
TEST_F(Derived, MatterRefusals)
{
    struct Case {
        std::initializer_list<std::pair<int, double>> slots;
        const char* out;
    } const cases[] = {
        {{{3, 0}}, "<E> matter (element 1): density 0 mg/cm3 must be above 0\n"},
        {{{4, 4}},
         " siinit : fehler bei matter i_dmode =    4\n<E> matter (element 1): thickness mode must be "
         "1 (range fraction), 2 (cm) or 3 (mg/cm2)\n"},
        {{{9, 2}, {10, 0}}, "<E> matter (element 1): wire spacing must be above 0\n"},
        {{{9, 3}, {10, -1}}, "<E> matter (element 1): strip spacing must be above 0\n"},
        {{{21, 1}},
         "<E> matter (element 1): charge-state mode 1 asks for charge changes, which this version "
         "cannot compute\n"},
        {{{21, -0.7}},
         "<E> matter (element 1): charge-state mode -0.7 asks for charge changes, which this "
         "version cannot compute\n"},
        {{{1, 0}, {2, 206}}, "<E> matter (element 1): material mass 0 u gives no mass number\n"},
        {{{4, 1}, {6, 12}, {7, 0}, {8, 100}},
         "<E> matter (element 1): reference ion charge 0 for the thickness outside 1 to 120\n"},
        {{{4, 1}, {6, 12}, {7, 6}, {8, 1e308}},
         "<E> matter (element 1): reference energy 1e+308 MeV/u outside 0 to 450000\n"},
        {{{5, -0.1}}, "<E> matter (element 1): thickness -0.1 cm outside 0 to 1e+09\n"},
        {{{4, 3}, {5, 1e308}}, "<E> matter (element 1): thickness 5e+304 cm outside 0 to 1e+09\n"},
        // a linear wedge may be negative at x = 0 only with a slope
        {{{9, 1}, {5, -0.1}, {10, 0}},
         "<E> matter (element 1): thickness -0.1 cm at x = 0 with a slope of 0: no matter anywhere\n"},
        {{{9, 1}, {5, -2e9}, {10, 1}}, "<E> matter (element 1): thickness at x = 0 -2e+09 cm outside -1e+09 to 1e+09\n"},
        {{{9, 1}, {4, 3}, {5, 10}, {10, -1e300}},
         "<E> matter (element 1): thickness slope -5e+296 cm per cm outside -1e+09 to 1e+09\n"},
        {{{9, 2}, {10, 2e9}}, "<E> matter (element 1): shape parameter g2 2e+09 cm outside -1e+09 to 1e+09\n"},
        {{{9, 3}, {10, 1}, {11, -1e300}},
         "<E> matter (element 1): shape parameter g3 -1e+300 cm outside -1e+09 to 1e+09\n"},
    };
    for (const Case& c : cases) {
        // Re-running SetUp clears opt.b_error, which the previous refusal set to 1, and rebuilds
        // the tables.
        SetUp();
        element(1, E_MATTER, {{1, 12.011}, {2, 6}, {3, 2000}, {4, 2}, {5, 0.1}, {22, 1}, {23, 1}});
        // Applied after the base values, so a case's slot replaces the base one.
        for (const auto& [k, v] : c.slots) run.d_data[1][k] = v;
        // Output is captured only between these two calls; GetCapturedStdout ends the capture and
        // returns the text.
        CaptureStdout();
        siinit_matter_element(1);
        EXPECT_EQ(GetCapturedStdout(), c.out);
        EXPECT_EQ(opt.b_error, 1) << c.out;
    }
    // a linear wedge whose thin edge stands at x = 2 cm, given in cm and in
    // mg/cm2 (slope per cm of x)
    for (double mode : {2.0, 3.0}) {
        SetUp();
        const double unit = mode == 2.0 ? 1.0 : 2000.0;
        element(1, E_MATTER, {{1, 12.011}, {2, 6}, {3, 2000}, {4, mode}, {5, -0.1 * unit}, {9, 1},
                              {10, 0.05 * unit}, {22, 1}, {23, 1}});
        siinit_matter_element(1);
        EXPECT_EQ(opt.b_error, 0) << mode;
        EXPECT_DOUBLE_EQ(run.d_data[1][26], -0.1);
        EXPECT_DOUBLE_EQ(run.d_data[1][27], 0.05);
    }
    // a compound with charge changes only warns at run time
    SetUp();
    // Code 206 with charge-state mode 1 in slot 21 is accepted, whereas the carbon layer with a
    // nonzero mode in that slot is refused above.
    element(1, E_MATTER, {{1, 18}, {2, 206}, {3, 1000}, {4, 2}, {5, 0.1}, {21, 1}});
    siinit_matter_element(1);
    EXPECT_EQ(opt.b_error, 0);
}

// The mode decides how the five thickness coefficients in slots 4, 5, 6, 24 and 25 are scaled into
// slots 17, 18, 19, 26 and 27. Mode 1 scales them by the reference range r, mode 3 by the density,
// and modes 5 and 11 not at all. Mode 7 keeps the first and multiplies the rest by the density.
// Slots 26 and 27 are preset to -7, which modes 1, 3 and 5 leave in place.
TEST_F(Derived, WedgeCoefficientsByMode)
{
    const double rho = 2000.0;
    // r is computed once, outside the loop; SetUp does not change the installed records it depends
    // on.
    const double r = range_of_carbon_ion(300, 12, 6);
    struct Case {
        int mode;
        double d[5];
        bool high;
    } const cases[] = {
        {1, {0.5 * r, 0.1 * r, 0.01 * r, -7, -7}, false},
        {3, {0.5 * rho, 0.1 * rho, 0.01 * rho, -7, -7}, false},
        {5, {0.5, 0.1, 0.01, -7, -7}, false},
        {7, {0.5, 0.1 * rho, 0.01 * rho, 0.002 * rho, 0.0003 * rho}, true},
        {11, {0.5, 0.1, 0.01, 0.002, 0.0003}, true},
    };
    for (const Case& c : cases) {
        SetUp();
        ElementRecord& s = element(1, E_WEDGE, {{1, 12}, {2, 6}, {3, rho}, {4, 0.5}, {5, 0.1}, {6, 0.01},
                                                {24, 0.002}, {25, 0.0003}, {7, static_cast<double>(c.mode)},
                                                {8, 12}, {9, 6}, {10, 300}, {26, -7}, {27, -7}});
        // For mode 7 the second coefficient is set to 1.2 times the first, so after scaling it is
        // 1.2 * 0.5 * 2000 = 1200. d1 below replaces c.d[1] for that mode only.
        if (c.mode == 7) s[5] = 1.2 * 0.5;  // a tilted plate: c0 = 1.2
        siinit_wedge_element(1);
        EXPECT_EQ(opt.b_error, 0) << c.mode;
        const double d1 = c.mode == 7 ? 1.2 * 0.5 * rho : c.d[1];
        EXPECT_DOUBLE_EQ(s[17], c.d[0]) << c.mode;
        EXPECT_DOUBLE_EQ(s[18], d1) << c.mode;
        EXPECT_DOUBLE_EQ(s[19], c.d[2]) << c.mode;
        EXPECT_DOUBLE_EQ(s[26], c.d[3]) << c.mode;
        EXPECT_DOUBLE_EQ(s[27], c.d[4]) << c.mode;
        EXPECT_DOUBLE_EQ(s[22], 42700.0);
    }
}

// The base wedge is carbon in mode 5. Cases marked primary add a primary-beam element with slot 2
// = 1 behind the wedge, and an end element closes the list each time.
TEST_F(Derived, WedgeRefusals)
{
    // In the curved case (mode 9), c0 is slot 5 over the plate in mg/cm2: 800 / (0.5 cm * 2000
    // mg/cm3) = 0.8. It is refused because it must exceed 1.
    struct Case {
        std::initializer_list<std::pair<int, double>> slots;
        bool primary;
        const char* out;
    } const cases[] = {
        {{{3, -1}}, false, "<E> wedge (element 1): density -1 mg/cm3 must be above 0\n"},
        {{{23, 1}}, true,
         "<E> wedge (element 1): charge-state mode 1 asks for charge changes, which this version "
         "cannot compute\n"},
        {{{7, 9}, {5, 800}}, false,
         "<E> wedge (element 1): curved degrader of thickness 0.5 cm with c0 = 0.8: c0 must be above "
         "1 (a plate tilted at x = 0)\n"},
        {{{7, 5}, {4, 1e300}}, false, "<E> wedge (element 1): thickness T0 1e+300 mg/cm2 outside -1e+12 to 1e+12\n"},
        // the thickness coefficients are divided by T0: a plate thinner than an
        // atomic layer is refused before c0 is formed
        {{{7, 10}, {4, 0}, {5, 800}}, false, "<E> wedge (element 1): thickness T0 0 cm outside 1e-09 to 1e+09\n"},
        {{{7, 7}, {4, 1e-300}, {5, 800}}, false,
         "<E> wedge (element 1): thickness T0 1e-300 cm outside 1e-09 to 1e+09\n"},
    };
    for (const Case& c : cases) {
        SetUp();
        element(1, E_WEDGE, {{1, 12.011}, {2, 6}, {3, 2000}, {4, 0.5}, {7, 5}});
        // Applied after the base row, so a case's mode in slot 7 replaces the base mode 5.
        for (const auto& [k, v] : c.slots) run.d_data[1][k] = v;
        if (c.primary) element(2, E_PRIMARY, {{2, 1}});
        element(3, E_END, {});
        CaptureStdout();
        siinit_wedge_element(1);
        EXPECT_EQ(GetCapturedStdout(), c.out);
        EXPECT_EQ(opt.b_error, 1) << c.out;
    }
    // reactions inside a planar wedge: accepted when the charge-state mode of
    // their matter passages asks for no charge changes, or for a compound,
    // or when the charge-exchange routines are there
    struct Accepted {
        double z, chstr;
        bool wired;
    } const accepted[] = {{6, 0.0, false}, {6, 0.4, false}, {206, 1.0, false}, {6, 1.0, true}};
    for (const Accepted& c : accepted) {
        SetUp();
        // A do-nothing callback is enough here, because the case needs only that one is set. SetUp
        // in the next case and TearDown afterwards both clear it again.
        if (c.wired) layer_state.quiran_cross = [](int, int, int, double*, double) {};
        element(1, E_WEDGE, {{1, 12.011}, {2, c.z}, {3, 2000}, {4, 0.5}, {7, 5}, {23, c.chstr}});
        element(2, E_PRIMARY, {{2, 1}});
        element(3, E_END, {});
        CaptureStdout();
        siinit_wedge_element(1);
        // Acceptance means neither a message nor an error flag.
        EXPECT_EQ(GetCapturedStdout(), "") << c.z << " " << c.chstr;
        EXPECT_EQ(opt.b_error, 0) << c.z << " " << c.chstr;
    }
    // curved degraders never react, so the primary-beam mode does not matter
    SetUp();
    element(1, E_WEDGE, {{1, 12}, {2, 6}, {3, 2000}, {4, 0.5}, {5, 0.1}, {7, 11}});
    element(2, E_PRIMARY, {{2, 1}});
    element(3, E_END, {});
    siinit_wedge_element(1);
    EXPECT_EQ(opt.b_error, 0);
    EXPECT_EQ(deck_primary_mode(), 1);
}

// Mode 13 ends the process. EXPECT_EXIT runs the block in a child, and stdout is sent to stderr
// there because the exit pattern is matched against stderr. The expected status is 256 - 66 = 190.
TEST_F(Derived, WedgeModeOutOfRangeStops)
{
    element(1, E_WEDGE, {{1, 12}, {2, 6}, {3, 2000}, {7, 13}});
    EXPECT_EXIT(
        {
            mt::stdout_to_stderr();
            siinit_wedge_element(1);
        },
        ExitedWithCode(256 - 66), " siinit : error in wedge i_mode =   13\n");
}

// Drift-in-gas rows hold the mass in slot 2 and the charge in slot 3, and slot 25 is derived; for
// the compound code 206 it takes sirale(0, 206).
TEST_F(Derived, GasAndStop)
{
    ElementRecord& g = element(1, E_GASDRIFT, {{1, 100}, {2, 12.6}, {3, 6}, {4, 5}});
    siinit_gasdrift_element(1);
    EXPECT_EQ(opt.b_error, 0);
    EXPECT_DOUBLE_EQ(g[25], 42700.0);
    ElementRecord& w = element(2, E_GASDRIFT, {{1, 100}, {2, 0}, {3, 206}});
    siinit_gasdrift_element(2);
    EXPECT_DOUBLE_EQ(w[25], sirale(0, 206));

    // a mass below the charge
    element(3, E_GASDRIFT, {{1, 100}, {2, 5.2}, {3, 6}, {4, 5}});
    CaptureStdout();
    siinit_gasdrift_element(3);
    // The mass 5.2 is printed as 5, in a field of width 6 like the charge.
    EXPECT_EQ(GetCapturedStdout(), "<E> drift-in-gas: mass(     5) should be greater than charge(     6)\n");
    EXPECT_EQ(opt.b_error, 1);

    ElementRecord& s = element(4, E_STOP, {{1, 26.98}, {2, 13}});
    CaptureStdout();
    siinit_stop_element(4);
    // The stop element prints 26.98 as 26.980000 together with the mass number 27, and slot 1
    // keeps 26.98.
    EXPECT_EQ(GetCapturedStdout(), "output: 26.980000 27\n");
    EXPECT_DOUBLE_EQ(s[1], 26.98);
}

// The beam before the target is set directly in setup2_state as mass 16, charge 8, and b is its
// barrier on the beryllium target 9, 4. Slot 6 is the thickness mode, 7 its value, 8 to 10 the
// reference ion, 21 the window kind, and 23 and 24 the window bounds in and out.
TEST_F(Derived, TargetThicknessAndFusionWindow)
{
    setup2_state.d_beam_mass = 16.0;
    setup2_state.d_beam_z = 8.0;
    const double b = fusion_barrier(16.0, 8.0, 9.0, 4.0);
    // Thicknesses are expected in mg/cm2: mode 5 as given, mode 3 times the density (0.1 * 1850 =
    // 185), mode 1 half the reference range and mode 6 as given. Kind 0 leaves the window at 0,
    // and kind -2 gives b to b + 10. Kind -4 adds b to both bounds, 5 and 20 becoming 5 + b and 20
    // + b. Kind -100 lifts the lower bound -1 to b, as if it were 0.
    struct Case {
        int mode;
        double v, kind, lo, hi, thick, lo_out, hi_out;
    } const cases[] = {
        {5, 200, 0, 0, 0, 200, 0, 0},
        {3, 0.1, 0, 0, 0, 0.1 * 1850, 0, 0},
        {1, 0.5, -2, 0, 0, 0.5 * range_of_carbon_ion(300, 9, 4), b, b + 10},
        {6, 100, -4, 5, 20, 100, 5 + b, 20 + b},
        {6, 100, -100, -1, 3, 100, b, 3 + b},
    };
    for (const Case& c : cases) {
        // d_dt is cleared for each case, so its check sees the value this case wrote and not the
        // previous case's.
        run.d_dt = 0.0;
        ElementRecord& s = element(1, E_TARGET, {{1, 9}, {2, 4}, {3, 1850}, {6, static_cast<double>(c.mode)},
                                                 {7, c.v}, {8, 12}, {9, 6}, {10, 300}, {21, c.kind},
                                                 {23, c.lo}, {24, c.hi}});
        siinit_target_element(1);
        EXPECT_EQ(opt.b_error, 0);
        EXPECT_DOUBLE_EQ(s[15], c.thick) << c.mode;
        // The target thickness is also written into run.d_dt, equal to slot 15.
        EXPECT_DOUBLE_EQ(run.d_dt, c.thick);
        EXPECT_DOUBLE_EQ(s[16], 65190.0);
        EXPECT_DOUBLE_EQ(s[23], c.lo_out) << c.kind;
        EXPECT_DOUBLE_EQ(s[24], c.hi_out) << c.kind;
        // The target also publishes its table mass and its charge in run.d_at and run.i_zt.
        EXPECT_DOUBLE_EQ(run.d_at, simass(4, 9, 0));
        EXPECT_EQ(run.i_zt, 4);
    }
    // a target without a thickness would give no production rate
    struct Refusal {
        std::initializer_list<std::pair<int, double>> slots;
        const char* out;
    } const refusals[] = {
        {{{6, 7}, {7, 5}},
         " siinit : fehler bei target i_mode =    7\n<E> target (element 1): thickness mode must lie in 1 to 6\n"},
        {{{6, 5}, {7, 0}}, "<E> target (element 1): thickness 0 mg/cm2 must be above 0\n"},
        {{{6, 3}, {7, -0.1}}, "<E> target (element 1): thickness -185 mg/cm2 must be above 0\n"},
        {{{6, 5}, {7, 1e308}}, "<E> target (element 1): thickness 1e+308 mg/cm2 outside 0 to 1e+12\n"},
        {{{6, 1}, {7, 0.5}, {8, 12}, {9, 6}, {10, -1}},
         "<E> target (element 1): reference energy -1 MeV/u outside 0 to 450000\n"},
    };
    for (const Refusal& c : refusals) {
        run.d_dt = 0.0;
        // The error flag is reset by hand here rather than through SetUp, so the beam set in
        // setup2_state above stays for these refusals. Mode 3 reports after conversion: -0.1 cm *
        // 1850 = -185 mg/cm2.
        opt.b_error = 0;
        element(1, E_TARGET, {{1, 9.012}, {2, 4}, {3, 1850}, {21, 0}});
        for (const auto& [k, v] : c.slots) run.d_data[1][k] = v;
        CaptureStdout();
        siinit_target_element(1);
        EXPECT_EQ(GetCapturedStdout(), c.out);
        EXPECT_EQ(opt.b_error, 1) << c.out;
    }
    // a fusion target without a beam before it
    opt.b_error = 0;
    // Clearing setup2_state removes the beam set above, so the fusion kind -2 has no beam to take.
    setup2_state = Setup2State{};
    element(1, E_TARGET, {{1, 9.012}, {2, 4}, {3, 1850}, {6, 5}, {7, 5}, {21, -2}});
    CaptureStdout();
    siinit_target_element(1);
    EXPECT_EQ(GetCapturedStdout(), "**korvel-fusion error: no beam card\n");
    EXPECT_EQ(opt.b_error, 1);
}

TEST_F(Derived, FusionBarrierOfOxygenOnLead)
{
    // near the measured barrier of about 75 MeV
    const double b = fusion_barrier(16.0, 8.0, 208.0, 82.0);
    // Only a band from 65 to 85 MeV is checked, not a value of the formula.
    EXPECT_GT(b, 65.0);
    EXPECT_LT(b, 85.0);
}

TEST_F(Derived, CompoundTargetStops)
{
    element(1, E_TARGET, {{1, 18}, {2, 206}, {3, 1000}, {6, 5}, {7, 5}});
    // A compound code as target ends the run with status 190, as the wedge mode does above.
    EXPECT_EXIT(
        {
            mt::stdout_to_stderr();
            siinit_target_element(1);
        },
        ExitedWithCode(256 - 66), "<E> compound material Z=206 cannot be used as target\n");
}

// Mode 13 gives slot 15 = 0.1 cm * 1850 = 185 mg/cm2, and the slope in slot 17 scales the same
// way, 0.2 * 1850 = 370 into slot 18. Slots 4 and 5 are the product's mass and charge (10, 4).
TEST_F(Derived, ReactionTarget)
{
    ElementRecord& s = element(1, E_REACTION_TARGET, {{1, 9}, {2, 4}, {3, 1850}, {4, 10}, {5, 4}, {6, 13},
                                                      {7, 0.1}, {17, 0.2}});
    siinit_reaction_target_element(1);
    EXPECT_EQ(opt.b_error, 0);
    EXPECT_DOUBLE_EQ(s[15], 185.0);
    EXPECT_DOUBLE_EQ(s[18], 370.0);
    EXPECT_DOUBLE_EQ(s[16], 65190.0);

    // In the refusals, masses are printed as whole numbers (3.2 as 3), and a slope of 1e300 is
    // reported after scaling by the density as 1.85e+303 mg/cm2 per cm.
    struct Case {
        std::initializer_list<std::pair<int, double>> slots;
        const char* out;
    } const cases[] = {
        {{{1, 18}, {2, 206}}, "<E> compound material Z=206 cannot be used as a secondary target\n"},
        {{{1, 3.2}}, "<E> reaction_target: A_target(     3) should be greater than Z_target(     4)\n"},
        {{{4, 3}}, "<E> reaction_target: A_f(     3) should be greater than Z_f(     4)\n"},
        {{{6, 1}, {8, 5}, {9, 6}, {10, 100}},
         "<E> reaction_target: A_ref(     5) should be greater than Z_ref(     6)\n"},
        {{{6, 15}, {7, 1e308}}, "<E> reaction_target (element 1): thickness 1e+308 mg/cm2 outside -1e+12 to 1e+12\n"},
        {{{6, 13}, {17, 1e300}},
         "<E> reaction_target (element 1): thickness slope 1.85e+303 mg/cm2 per cm outside -1e+12 to 1e+12\n"},
    };
    for (const Case& c : cases) {
        SetUp();
        element(1, E_REACTION_TARGET, {{1, 9.012}, {2, 4}, {3, 1850}, {4, 10}, {5, 4}, {6, 13}, {7, 0.1}});
        for (const auto& [k, v] : c.slots) run.d_data[1][k] = v;
        CaptureStdout();
        siinit_reaction_target_element(1);
        EXPECT_EQ(GetCapturedStdout(), c.out);
        EXPECT_EQ(opt.b_error, 1) << c.out;
    }
}

// Slot 2 is the parent mass, 3 its charge, 4 the decay mode and 5 the half-life. Mode 1 takes the
// daughter two charges and four mass units down, from 84, 212 to 82, 208. Q is in MeV: the mass
// difference less the 4He mass, times 931.4940954 MeV per u.
TEST_F(Derived, DecayConstants)
{
    // alpha decay of 212Po-like values with Q from the masses
    ElementRecord& s = element(1, E_DECAY, {{1, 10}, {2, simass(84, 212, 1)}, {3, 84}, {4, 1}, {5, 0.3}});
    siinit_decay_element(1);
    EXPECT_EQ(opt.b_error, 0);
    EXPECT_DOUBLE_EQ(s[8], simass(82, 208, 1));
    EXPECT_DOUBLE_EQ(s[6], (simass(84, 212, 1) - simass(82, 208, 1) - simass(2, 4, 1)) * 931.4940954);
    EXPECT_GT(s[6], 0.0);
    // The decay constant is ln 2 over 0.0003, a thousandth of the 0.3 given, so the half-life is
    // scaled by 1000 before the division.
    EXPECT_DOUBLE_EQ(s[7], 0.6931471805599453 / 0.0003);
    // a half-life of 0 gives -1
    ElementRecord& z = element(2, E_DECAY, {{2, 20.0}, {3, 9}, {4, 2}, {5, 0}, {6, 3}});
    siinit_decay_element(2);
    // A half-life of 0 gives -1 in slot 7, and a Q already given in slot 6 is kept.
    EXPECT_EQ(z[7], -1.0);
    EXPECT_EQ(z[6], 3.0);  // given, kept
    // a mode outside 1 to 6
    element(3, E_DECAY, {{2, 20.0}, {3, 9}, {4, 7}, {5, 1}});
    CaptureStdout();
    siinit_decay_element(3);
    EXPECT_EQ(GetCapturedStdout(), "<E> decay (element 3): decay mode 7 must lie in 1 to 6\n");
    EXPECT_EQ(opt.b_error, 1);
}

// A parent that is no nuclide of the tables (a charge of 9.2e13 would
// overflow the daughter's charge) is refused with its values.
TEST_F(Derived, DecayParentOutsideTheTablesIsRefused)
{
    // Each case breaks one bound: a charge too large to form a daughter's, a mass of 4e10, a mass
    // of 0, and a negative charge. The message echoes both values.
    const struct {
        double mass, z;
        const char* message;
    } cases[] = {
        {20.0, 9.2e13, "<E> decay (element 1): the parent of mass 20 u and charge 9.2e+13 is no nuclide of the tables\n"},
        {4e10, 9, "<E> decay (element 1): the parent of mass 4e+10 u and charge 9 is no nuclide of the tables\n"},
        {0.0, 9, "<E> decay (element 1): the parent of mass 0 u and charge 9 is no nuclide of the tables\n"},
        {20.0, -1, "<E> decay (element 1): the parent of mass 20 u and charge -1 is no nuclide of the tables\n"},
    };
    for (const auto& c : cases) {
        // SetUp before each case clears the error flag, which every case here sets.
        SetUp();
        element(1, E_DECAY, {{2, c.mass}, {3, c.z}, {4, 2}, {5, 1}});
        CaptureStdout();
        siinit_decay_element(1);
        EXPECT_EQ(GetCapturedStdout(), c.message);
        EXPECT_EQ(opt.b_error, 1);
    }
}

}  // namespace
