// One layer of matter on a ray, and the matter element.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "support/draws.h"
#include "matter/energy_loss.h"
#include "matter/geometry.h"
#include "matter/layer.h"
#include "matter/matter_fixture.h"
#include "matter/straggling.h"
#include "matter/survival.h"

namespace {

using testing::ExitedWithCode;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Restores the layer hooks and the fit-table memory.
struct LayerGuard {
    LayerState keep = layer_state;
    ~LayerGuard() { layer_state = keep; }
};

Ray carbon_ion(double e = 300.0)
{
    return mt::ray({.x = 0.2, .a = 3.0, .y = -0.1, .b = -2.0, .e = e, .t = 1.0, .el = 2.0,
                    .range = 0.0, .tof = 0.5, .de = 7.0, .brho = 0.0});
}

// Materials: carbon (code 6) and aluminium (13) elements, water (206).
void install_materials()
{
    const std::vector<mt::Component> al{{13, 1.0f, 166.0f, 26.98f}};
    mt::install_all(6, [](int z) { return mt::linear_record(z, 2.0f * z, mt::carbon, 20.0); }, 10);
    mt::install_all(13, [&](int z) { return mt::linear_record(z, 2.0f * z, al, 20.0); }, 10);
    mt::install_all(206, [](int z) { return mt::linear_record(z, 2.0f * z, mt::water, 20.0); }, 10);
}

struct Layer {
    double am = 12.0;
    int zm = 6;
    double rho = 2000.0;
    int geo = GEO_SLAB;
    double g1 = 0.5, g2 = 0.0, g3 = 0.0;
    double klwi = 1.0, enstr = 1.0, chstr = 0.0, scion = 1.0, sccap = 1.0, lr = 42700.0;
    int run(Ray& t) const
    {
        int err = -1;
        matter(t, am, zm, rho, geo, g1, g2, g3, 0.0, 0.0, 0.0, klwi, enstr, chstr, scion, sccap, lr,
               err);
        return err;
    }
};

TEST(Layer, MissLeavesTheRayAndTheStream)
{
    mt::StateGuard guard;
    install_materials();
    Layer hole;
    hole.geo = GEO_HOLE;
    hole.g1 = 1.0;
    hole.g2 = 2.0;
    Ray t = carbon_ion();
    const Ray before = t;
    const RandomState s0 = random_state;
    EXPECT_EQ(hole.run(t), 0);
    EXPECT_EQ(t, before);
    EXPECT_TRUE(draws::same(random_state, s0));
}

TEST(Layer, SlabIsOneThinLayerAction)
{
    mt::StateGuard guard;
    install_materials();
    Layer slab;
    Ray t = carbon_ion();
    const Ray in = t;
    const RandomState s0 = random_state;
    EXPECT_EQ(slab.run(t), 0);
    EXPECT_TRUE(draws::replays(s0, random_state, "NNN"));

    // the same piece applied directly
    const double dz = 0.5;
    double d = 0.0, dz_out = 0.0;
    geomet(in[R_X], in[R_A], in[R_Y], in[R_B], GEO_SLAB, 0.5, 0, 0, 0, 0, 0, &d, &dz_out);
    const double thick = d * 2000.0;
    random_state = s0;
    double e = in[R_E], a = in[R_A], b = in[R_B];
    int err = -1;
    sienwi(12.0, 6, thick, 12.0, 6, 2, &e, &a, &b, 1.0, 1.0, 0.0, 42700.0, &err);
    EXPECT_EQ(err, 0);
    EXPECT_DOUBLE_EQ(t[R_E], e);
    EXPECT_DOUBLE_EQ(t[R_A], a);
    EXPECT_DOUBLE_EQ(t[R_B], b);
    EXPECT_LT(e, in[R_E]);
    // exit along the entry angle plus a third of the change (1 / sqrt 3)
    EXPECT_DOUBLE_EQ(t[R_X], in[R_X] + dz * ((a - in[R_A]) / std::sqrt(3.0) + in[R_A]) / 1000.0);
    EXPECT_DOUBLE_EQ(t[R_Y], in[R_Y] + dz * ((b - in[R_B]) / std::sqrt(3.0) + in[R_B]) / 1000.0);
    // flight time at the mean velocity, added to time and flight time alike
    const double em = (e + in[R_E]) / 2.0;
    const double beta = std::sqrt(em * (em + 1862.9881908)) / (em + 931.4940954);
    const double dt = dz / (beta * 29979245800.0) * 1e6;
    EXPECT_NEAR(t[R_T] - in[R_T], dt, 1e-12);
    EXPECT_NEAR(t[R_TOF] - in[R_TOF], dt, 1e-12);
    EXPECT_DOUBLE_EQ(t[R_W], ueberl(12.0, 6, 12, 6, thick, in[R_E], e));
    EXPECT_DOUBLE_EQ(t[R_DE], (in[R_E] - e) * 12.0);  // this layer's loss only
    EXPECT_EQ(t[R_EL], 2.0);
    EXPECT_EQ(t[R_MASS], 12.0);
    EXPECT_EQ(t[R_RANGE], 0.0);
}

TEST(Layer, WeightZeroStaysZero)
{
    mt::StateGuard guard;
    install_materials();
    Ray t = carbon_ion();
    t[R_W] = 0.0;
    Layer().run(t);
    EXPECT_EQ(t[R_W], 0.0);
}

TEST(Layer, IonThatStopsIsStillMovedToTheExit)
{
    mt::StateGuard guard;
    install_materials();
    Layer thick;
    thick.g1 = 10.0;  // 20 g/cm2, range of 300 MeV/u is 6 g/cm2
    Ray t = carbon_ion();
    const RandomState s0 = random_state;
    EXPECT_EQ(thick.run(t), 1);
    EXPECT_TRUE(draws::same(random_state, s0));  // no straggling of a stopped ion
    EXPECT_LE(t[R_E], 0.0);
    EXPECT_GT(t[R_T], 1.0);
    EXPECT_DOUBLE_EQ(t[R_DE], (300.0 - t[R_E]) * 12.0);
    EXPECT_LT(t[R_W], 1.0);
}

TEST(Layer, CompoundWithChargeChangesWarnsAndTakesOneStep)
{
    mt::StateGuard guard;
    install_materials();
    Layer water;
    water.am = 18.0;
    water.zm = 206;
    water.rho = 1000.0;
    water.chstr = 1.0;
    for (int ray = 0; ray < 2; ++ray) {
        Ray t = carbon_ion();
        const RandomState s0 = random_state;
        CaptureStdout();
        EXPECT_EQ(water.run(t), 0);
        EXPECT_EQ(GetCapturedStdout(),
                  "WARNING: Sorry, no calculation of charge-changing cross sections for compounds\n");
        EXPECT_TRUE(draws::replays(s0, random_state, "NNN"));
    }
}

// ---------------------------------------------------------------- charge changes

int loads = 0;
int last_load_zt = 0;
double loss_barn = 0.0;
int table_calls = 0, model_calls = 0;

void fake_load(int, int zt, int, double, double)
{
    ++loads;
    last_load_zt = zt;
}
// one-electron loss only, while electrons are left
void fake_model(int, int n, int, double* s, double)
{
    ++model_calls;
    s[0] = 0.0;
    s[1] = n > 0 ? loss_barn : 0.0;
    s[2] = n > 0 ? 0.0 : 1e-30;
    s[3] = 0.0;
}
void fake_table(int zp, int n, int zt, double* s, double e)
{
    ++table_calls;
    fake_model(zp, n, zt, s, e);
    --model_calls;
}
void negative(int, int, int, double* s, double)
{
    s[0] = 0.0;
    s[1] = -1.0;
    s[2] = 2.0;
    s[3] = 0.0;
}

void wire_fakes()
{
    layer_state.read_table_cross = fake_load;
    layer_state.table_cross = fake_table;
    layer_state.quiran_cross = fake_model;
    layer_state.last_zp = layer_state.last_zm = -1;
    loads = table_calls = model_calls = 0;
}

TEST(LayerCharge, StepsDrawOneUniformPerStepAndOnePerChange)
{
    mt::StateGuard guard;
    LayerGuard lguard;
    install_materials();
    wire_fakes();
    loss_barn = 1e4;  // mean free path 12 / 0.000602214 / 1e4 = 2 mg/cm2, layer 1000 mg/cm2
    Layer slab;
    slab.chstr = 1.0;
    Ray t = carbon_ion();
    const RandomState s0 = random_state;
    CaptureStdout();
    EXPECT_EQ(slab.run(t), 0);
    const std::string out = GetCapturedStdout();
    // both electrons are lost, then the capture cross section is too small
    EXPECT_EQ(t[R_EL], 0.0);
    EXPECT_EQ(out, "*** WARNING in matter(), cross section too small\n");
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(table_calls, 0);
    EXPECT_EQ(model_calls, 3);
    EXPECT_TRUE(draws::replays(s0, random_state, "UNNNU" "UNNNU" "UNNN"));
}

TEST(LayerCharge, TinyCrossSectionsCrossInOneStep)
{
    mt::StateGuard guard;
    LayerGuard lguard;
    install_materials();
    wire_fakes();
    loss_barn = 1e-9;  // far beyond the layer, no warning
    Layer slab;
    slab.chstr = 0.7;
    Ray t = carbon_ion();
    const RandomState s0 = random_state;
    CaptureStdout();
    EXPECT_EQ(slab.run(t), 0);
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(t[R_EL], 2.0);
    EXPECT_TRUE(draws::replays(s0, random_state, "UNNN"));
}

TEST(LayerCharge, FitTableIsReloadedForANewPair)
{
    mt::StateGuard guard;
    LayerGuard lguard;
    install_materials();
    wire_fakes();
    loss_barn = 1e-9;
    Layer carbon, aluminium;
    carbon.chstr = aluminium.chstr = -1.0;
    aluminium.am = 26.98;
    aluminium.zm = 13;
    aluminium.rho = 2700.0;
    Ray t = carbon_ion();
    carbon.run(t);
    t = carbon_ion();
    carbon.run(t);
    EXPECT_EQ(loads, 1);
    t = carbon_ion();
    aluminium.run(t);
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(last_load_zt, 13);
    t = carbon_ion();
    carbon.run(t);
    EXPECT_EQ(loads, 3);
    EXPECT_EQ(table_calls, 4);
    EXPECT_EQ(model_calls, 0);
    // at exactly -0.5 the file is read, but the model answers
    wire_fakes();
    carbon.chstr = -0.5;
    t = carbon_ion();
    carbon.run(t);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(table_calls, 0);
    EXPECT_EQ(model_calls, 1);
}

TEST(LayerCharge, NegativeCrossSectionCrossesWithoutChange)
{
    mt::StateGuard guard;
    LayerGuard lguard;
    install_materials();
    wire_fakes();
    layer_state.quiran_cross = negative;
    Layer slab;
    slab.chstr = 1.0;
    Ray t = carbon_ion();
    const RandomState s0 = random_state;
    CaptureStdout();
    EXPECT_EQ(slab.run(t), 0);
    EXPECT_EQ(GetCapturedStdout(),
              "*** ERROR in matter(), cross section negative\n"
              "sigma= 0.000000 -1.000000 2.000000 0.000000 \n");
    EXPECT_EQ(t[R_EL], 2.0);
    EXPECT_TRUE(draws::replays(s0, random_state, "UNNN"));
}

// Exchange between 0, 1 and 2 electrons at 500 b each way, at any energy;
// notes the lowest energy asked for.
int exchange_calls = 0;
double lowest_energy = 0.0;
void steady_exchange(int, int n, int, double* s, double e)
{
    ++exchange_calls;
    if (!(e >= lowest_energy)) lowest_energy = e;
    s[0] = 0.0;
    s[1] = n > 0 ? 500.0 : 0.0;
    s[2] = n < 2 ? 500.0 : 0.0;
    s[3] = 0.0;
}

// An ion that stops within a charge-changing step of the loss and capture
// model keeps every draw of the passage: the change at the end of that step,
// one uniform for the next step and the rest of the layer (which draws
// nothing for a stopped ion). The model is not asked at the energy of the
// stopped ion (it has no cross sections below 30 MeV/u), so nothing is
// printed, and the ion stays stopped with the energy it stopped at.
TEST(LayerCharge, IonThatStopsInAStepKeepsEveryDrawOfThePassage)
{
    mt::StateGuard guard;
    LayerGuard lguard;
    install_materials();
    wire_fakes();
    layer_state.table_cross = layer_state.quiran_cross = steady_exchange;
    for (double chstr : {1.0}) {
        Layer thick;
        thick.g1 = 10.0;  // 20 g/cm2, range of 300 MeV/u is 6 g/cm2; mean free path 40 mg/cm2 or less
        thick.chstr = chstr;
        Ray t = carbon_ion();
        exchange_calls = 0;
        lowest_energy = 1e300;
        const RandomState s0 = random_state;
        CaptureStdout();
        EXPECT_EQ(thick.run(t), 1);
        EXPECT_EQ(GetCapturedStdout(), "");
        EXPECT_GT(lowest_energy, 0.0);
        EXPECT_LE(t[R_E], 0.0);
        EXPECT_TRUE(std::isfinite(t[R_E])) << t[R_E];
        EXPECT_TRUE(std::isfinite(t[R_DE])) << t[R_DE];
        ASSERT_GT(exchange_calls, 100);
        // every step changes the charge, the one that stops the ion too:
        // step, straggling, change; the stopping step has no straggling;
        // then the draw of the next step, and the rest of the layer
        std::string seq;
        for (int k = 1; k < exchange_calls; ++k) seq += "UNNNU";
        EXPECT_TRUE(draws::replays(s0, random_state, seq + "UU" "U")) << exchange_calls << " steps";
        EXPECT_GE(t[R_EL], 0.0);
        EXPECT_LE(t[R_EL], 2.0);
    }
}

// A carbon layer of 20 g/cm2 with the charge-state mode chstr, in which ions
// of 300 MeV/u (range 6 g/cm2) stop, and a thin one without charge changes
// for the ray after them.
struct StopLayers {
    Layer thick, thin;
};
StopLayers stop_layers(double chstr)
{
    StopLayers l;
    l.thick.g1 = 10.0;
    l.thick.chstr = chstr;
    l.thin = l.thick;
    l.thin.g1 = 0.5;
    l.thin.chstr = 0.0;
    return l;
}

// The same passage step by step from the cross sections the fake gives: the
// electrons of the stopped ion are those after the change drawn at the end of
// the stopping step, and the next ray starts from the stream the passage
// leaves, so a second ray through the layer is what it is after those draws.
TEST(LayerCharge, RayAfterAStoppedIonStartsFromTheWholePassagesDraws)
{
    mt::StateGuard guard;
    LayerGuard lguard;
    install_materials();
    wire_fakes();
    layer_state.table_cross = layer_state.quiran_cross = steady_exchange;
    const auto [thick, thin] = stop_layers(1.0);

    const RandomState s0 = random_state;
    Ray stopped = carbon_ion();
    exchange_calls = 0;
    ASSERT_EQ(thick.run(stopped), 1);
    const int calls = exchange_calls;
    Ray next = carbon_ion();
    ASSERT_EQ(thin.run(next), 0);

    // replay: the stopped ion's draws, then the next ray alone
    std::string seq;
    for (int k = 1; k < calls; ++k) seq += "UNNNU";
    random_state = draws::after(s0, seq + "UUU");
    Ray alone = carbon_ion();
    ASSERT_EQ(thin.run(alone), 0);
    EXPECT_EQ(next, alone);

    // and the electrons: the walk of the changes with the uniforms of the
    // stream (500 b each way between 0, 1 and 2 electrons)
    random_state = s0;
    int n = 2;
    for (int k = 0; k < calls; ++k) {
        const double loss = n > 0 ? 500.0 : 0.0, capture = n < 2 ? 500.0 : 0.0;
        prn();  // step
        if (k + 1 < calls) {
            rnorm();
            rnorm();
            rnorm();
        }
        const double w = (loss + capture) * prn();
        n += w < loss ? -1 : 1;
    }
    EXPECT_EQ(stopped[R_EL], n);
}

// Fits of the kind a fit file holds: a0 + (a1 + a2 E) E per change, the
// loss while electrons are left, the capture while fewer than 2 are there,
// the two-electron changes with coefficients 0 (which still give nan where
// E is not finite, as a table of zeros does).
struct QuadraticFit {
    double loss[3];
    double capture[3];
};
QuadraticFit quadratic_fit{};
int fit_calls = 0;
void quadratic_table(int, int n, int, double* s, double e)
{
    ++fit_calls;
    const double zero[3] = {0.0, 0.0, 0.0};
    auto q = [e](const double* c) { return c[0] + (c[1] + c[2] * e) * e; };
    s[0] = q(zero);
    s[1] = q(n > 0 ? quadratic_fit.loss : zero);
    s[2] = q(n < 2 ? quadratic_fit.capture : zero);
    s[3] = q(zero);
}
void steady_table(int zp, int n, int zt, double* s, double e)
{
    ++fit_calls;
    steady_exchange(zp, n, zt, s, e);
}

// The passage with charge changes written out step by step as the layer
// takes it, on one ion that goes wherever the thin-layer action takes it
// (a stopped ion on to -inf MeV/u): cross sections at the current energy,
// one uniform for the step, the action and one uniform for the change, or
// the rest of the layer. The messages are the layer's, but none is given
// for the cross sections of a stopped ion that are not finite.
struct LiteralPassage {
    int n = 0;
    double e_stop = 0.0;      // energy of the step that stopped the ion
    int steps_after_stop = 0; // exchange steps taken by the stopped ion
    std::string text;
};
LiteralPassage literal_passage(const Layer& l, ChargeCrossSections cross, const Ray& ion)
{
    double d = 0.0, dz = 0.0;
    geomet(ion[R_X], ion[R_A], ion[R_Y], ion[R_B], l.geo, l.g1, l.g2, l.g3, 0, 0, 0, &d, &dz);
    LiteralPassage p;
    p.n = static_cast<int>(ion[R_EL]);
    double e = ion[R_E], a = ion[R_A], b = ion[R_B];
    double r = d * l.rho;
    bool stopped = false;
    char line[200];
    int err = 0;
    auto action = [&](double thickness) {
        sienwi(l.am, l.zm, thickness, ion[R_MASS], static_cast<int>(ion[R_Z]), p.n, &e, &a, &b,
               l.klwi, l.enstr, l.chstr, l.lr, &err);
        if (err != 0 && !stopped) {
            stopped = true;
            p.e_stop = e;
        }
    };
    while (r >= 0.0) {
        double s[4];
        cross(static_cast<int>(ion[R_Z]), p.n, l.zm, s, e);
        const double tot = s[0] + s[1] + s[2] + s[3];
        bool change = true;
        if (!(std::isfinite(tot) && std::isfinite(s[1]) && std::isfinite(s[2])) && stopped) {
            change = false;
        } else {
            if (s[0] < 0 || s[1] < 0 || s[2] < 0 || s[3] < 0) {
                std::snprintf(line, sizeof line, "sigma= %lf %lf %lf %lf \n", s[0], s[1], s[2], s[3]);
                p.text += std::string("*** ERROR in matter(), cross section negative\n") + line;
                change = false;
            }
            if (tot < 1e-15) {
                p.text += "*** WARNING in matter(), cross section too small\n";
                change = false;
            }
        }
        const double step = -(l.am / 0.000602214 / tot) * std::log(1.0 - prn());
        if (!(change && step <= r)) {
            action(r);
            break;
        }
        if (stopped) ++p.steps_after_stop;
        action(step);
        const double w = tot * prn();
        p.n += w < s[1] ? -1 : 1;
        r -= step;
    }
    return p;
}

// A stopped ion in a layer whose charge changes come from fits goes on as the
// fits at its energy say: fits still positive at 0 MeV/u and below make
// further exchange steps, each with its two uniform draws (a fit positive at
// every energy makes them to the end of the layer), a fit negative there
// gives its message; a cross section that is not finite (the fits at the
// -inf MeV/u that a thin-layer action leaves a stopped ion) crosses the rest
// without change and without a message. The ion keeps the energy it stopped
// with, and the next ray starts from the stream the whole passage leaves.
TEST(LayerCharge, StoppedIonGoesOnAsTheFitsAtItsEnergySay)
{
    mt::StateGuard guard;
    LayerGuard lguard;
    install_materials();
    wire_fakes();
    struct Case {
        const char* name;
        ChargeCrossSections table;
        QuadraticFit fit;
        bool steps_after_stop;
        bool message;
    };
    const Case cases[] = {
        // 500 b each way at any energy: steps to the end of the layer
        {"steady", steady_table, {}, true, false},
        // loss falling and capture rising towards 0 MeV/u, both positive
        // there: one more step at the stopped energy
        {"positive", quadratic_table, {{200.0, 1.0, 0.001}, {300.0, -0.5, 0.01}}, true, false},
        // the loss falls through 0 at 0 MeV/u: the message, no change
        {"negative", quadratic_table, {{0.0, 40.0, 0.0}, {300.0, -0.5, 0.01}}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quadratic_fit = c.fit;
        layer_state.table_cross = c.table;
        const auto [thick, thin] = stop_layers(-1.0);

        const RandomState s0 = random_state;
        Ray stopped = carbon_ion();
        fit_calls = 0;
        CaptureStdout();
        ASSERT_EQ(thick.run(stopped), 1);
        const std::string out = GetCapturedStdout();
        Ray next = carbon_ion();
        ASSERT_EQ(thin.run(next), 0);
        const RandomState end = random_state;

        random_state = s0;
        const LiteralPassage p = literal_passage(thick, c.table, carbon_ion());
        ASSERT_GT(fit_calls, 100);
        EXPECT_EQ(p.steps_after_stop > 0, c.steps_after_stop) << p.steps_after_stop;
        EXPECT_EQ(!p.text.empty(), c.message) << p.text;
        EXPECT_EQ(out, p.text);
        EXPECT_EQ(out.find("nan"), std::string::npos) << out;
        EXPECT_EQ(stopped[R_EL], p.n);
        EXPECT_EQ(stopped[R_E], p.e_stop);
        EXPECT_TRUE(std::isfinite(stopped[R_DE])) << stopped[R_DE];
        Ray alone = carbon_ion();
        ASSERT_EQ(thin.run(alone), 0);
        EXPECT_EQ(next, alone);
        EXPECT_TRUE(draws::same(random_state, end));
    }
}

TEST(LayerCharge, WithoutTheRoutinesTheLayerReportsAFatalValue)
{
    mt::StateGuard guard;
    LayerGuard lguard;
    install_materials();
    layer_state = LayerState{};
    EXPECT_TRUE(layer_charge_exchange_ready(0.4));
    EXPECT_FALSE(layer_charge_exchange_ready(0.5));
    EXPECT_FALSE(layer_charge_exchange_ready(-1.0));
    Layer slab;
    slab.chstr = 1.0;
    Ray t = carbon_ion();
    const Ray in = t;
    CaptureStdout();
    EXPECT_EQ(slab.run(t), 2);
    EXPECT_NE(GetCapturedStdout().find("<E> matter: charge-state mode 1"), std::string::npos);
    EXPECT_EQ(t, in);
    wire_fakes();
    EXPECT_TRUE(layer_charge_exchange_ready(0.5));
    EXPECT_TRUE(layer_charge_exchange_ready(-0.5));
    EXPECT_TRUE(layer_charge_exchange_ready(-2.0));
}

// ---------------------------------------------------------------- matter element

ElementData matter_record(int modeu, double spread)
{
    ElementData d(2);
    ElementRecord& s = d[1];
    s.fill(0.0);
    s[1] = 12.0;
    s[2] = 6;
    s[3] = 2000.0;
    s[9] = GEO_SLAB;
    s[26] = 0.5;
    s[15] = 0.0;  // no straggling: the loss tells the thickness
    s[16] = 0.0;
    s[17] = modeu;
    s[18] = s[19] = s[20] = spread;
    s[22] = s[23] = 1.0;
    s[25] = 42700.0;
    return d;
}

TEST(MatterElement, VariationDrawsComeFirst)
{
    mt::StateGuard guard;
    install_materials();
    const char* const seq[] = {"NNN", "UUUNNN", "NNNNNN"};
    for (int mode = 0; mode <= 2; ++mode) {
        const ElementData d = matter_record(mode, 0.1);
        Ray t = carbon_ion();
        const RandomState s0 = random_state;
        int err = -1;
        matter_(1, d, t, err);
        EXPECT_EQ(err, 0);
        EXPECT_TRUE(draws::replays(s0, random_state, seq[mode])) << mode;
    }
}

TEST(MatterElement, UniformVariationStaysWithinHalfTheSpread)
{
    mt::StateGuard guard;
    install_materials();
    Ray t0 = carbon_ion();
    int err = -1;
    matter_(1, matter_record(0, 0.0), t0, err);
    const double loss0 = t0[R_DE];
    const ElementData d = matter_record(1, 0.1);
    double lo = 2.0, hi = 0.0;
    for (int ray = 0; ray < 200; ++ray) {
        Ray t = carbon_ion();
        matter_(1, d, t, err);
        const double ratio = t[R_DE] / loss0;
        lo = std::min(lo, ratio);
        hi = std::max(hi, ratio);
    }
    EXPECT_GE(lo, 0.95 - 1e-6);
    EXPECT_LE(hi, 1.05 + 1e-6);
    EXPECT_LT(lo, 0.96);
    EXPECT_GT(hi, 1.04);
}

TEST(MatterElement, DebugTrace)
{
    mt::StateGuard guard;
    install_materials();
    ElementData d = matter_record(0, 0.0);
    d[1][9] = GEO_HOLE;
    d[1][27] = 5.0;
    opt.b_check = 1;
    Ray t = carbon_ion();
    int err = -1;
    CaptureStdout();
    matter_(1, d, t, err);
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(out.rfind("   matter@ : matter@ wird abgearbeitet.\n   matter : matter wird abgearbeitet.\n", 0), 0u);
    EXPECT_NE(out.find("   matter : no matter was hit \n"), std::string::npos);
}

TEST(MatterElementDeathTest, UnknownVariationModeStops)
{
    mt::StateGuard guard;
    install_materials();
    const ElementData d = matter_record(3, 0.1);
    EXPECT_EXIT(
        {
            mt::stdout_to_stderr();
            Ray t = carbon_ion();
            int err = 0;
            matter_(1, d, t, err);
        },
        ExitedWithCode(256 - 58), "  elmatter : i_modeu =   3\n");
}

}  // namespace
