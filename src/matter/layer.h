// One layer of matter on a ray (path through the layer's shape, energy loss,
// straggling, charge changes, flight time, survival weight) and the matter
// element that applies its record's layer to every ray.
#pragma once

#include "core/elements.h"
#include "core/ray.h"

// Charge-changing cross sections of an ion (nuclear charge zp, n electrons,
// e MeV/u) in a material of charge zt, in barn: [0] loss of two electrons,
// [1] loss of one, [2] capture of one, [3] capture of two.
using ChargeCrossSections = void (*)(int zp, int n, int zt, double* sigma, double e);
// Loads the charge-exchange fits of the pair (zp, zt); the mass number, the
// ion mass and the thickness are handed on unused.
using ChargeTableLoad = void (*)(int zp, int zt, int am, double ap, double d);

// Upper bound of charge-changing steps in one layer: beyond it the rest of the
// layer is crossed without charge change (with a message).
constexpr long layer_max_exchange_steps = 1000000;

// Run-wide state of the matter layers.
struct LayerState {
    // Pair (ion charge, material code) of the fit table loaded last; -1: none.
    int last_zp = -1;
    int last_zm = -1;
    // Charge-exchange routines used by the step-by-step passage of a layer
    // whose charge-state mode asks for charge changes: the fit files
    // (read_table_cross, table_cross) and the loss and capture model
    // (quiran_cross). Wire them at start-up:
    //   layer_state.read_table_cross = read_table_cross;
    //   layer_state.table_cross = table_cross;
    //   layer_state.quiran_cross = quiran_cross;
    // While they are unset the set-up refuses such layers (see
    // layer_charge_exchange_ready) and matter() reports a fatal error value.
    ChargeTableLoad read_table_cross = nullptr;
    ChargeCrossSections table_cross = nullptr;
    ChargeCrossSections quiran_cross = nullptr;
};
extern LayerState layer_state;

// True when the routines that a charge-state mode d_chstr needs for charge
// changes are wired (always true for |d_chstr| < 0.5).
bool layer_charge_exchange_ready(double d_chstr);

// Moves the ray through one layer. Material: mass d_am (u), code i_zm
// (element Z, compound code above 200), density d_rho (mg/cm3), radiation
// length d_lr (mg/cm2). Shape: key i_geo with g1..g3 (cm), offsets d_dx, d_dy
// (cm), rotation d_angle (rad). Straggling multipliers d_klwi, d_enstr;
// charge-state mode d_chstr with loss and capture multipliers d_scion,
// d_sccap. A ray that misses the matter is left as it is and draws nothing.
// Otherwise: energy loss and straggling (three normal draws per piece;
// with charge changes one uniform per step and one per change as well; an
// ion that stops in a step still draws that step's change and goes on with
// the steps its energy then brings: the fits are asked at that energy, the
// loss and capture model is not, and the ion stays stopped), exit position,
// time and flight time (us), weight times the survival probability (when
// not 0), electrons, and the energy-loss entry (MeV). i_error: 0, 1
// when the ion stops, 2 (fatal, with a message) when charge changes are
// asked for and the charge-exchange routines are not wired.
void matter(Ray& d_teilchen, double d_am, int i_zm, double d_rho, int i_geo, double d_g1,
            double d_g2, double d_g3, double d_dx, double d_dy, double d_angle, double d_klwi,
            double d_enstr, double d_chstr, double d_scion, double d_sccap, double d_lr,
            int& i_error);

// Matter element (type code 20): varies g1..g3 by the variation mode of slot
// 17 (0 none; 1 three uniform draws, 2 three normal draws, spreads slots
// 18..20; other modes stop the process, -58), then calls matter() with the
// record's values. i_error as matter().
void matter_(int i_element, const ElementData& d_data, Ray& d_teilchen, int& i_error);
