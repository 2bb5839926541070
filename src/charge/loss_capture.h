// Loss and capture model of a fast ion's electrons (quiran_cross, declared in
// charge/exchange.h): ionisation of the ion's K, L and M shells by the target
// nucleus and its electrons, and capture into them.
#pragma once

// Gas targets (nuclear charges 1, 2, 7, 8, 9, 10, 17, 18, 36, 54, 86): no
// solid-target density corrections.
bool quiran_gas_target(int zt);

// Reduced ionisation cross sections of the ion's shells for the binding
// energies b1 .. b28 (eV; 1.0 = configuration absent) at the current
// kinematics (charge_state.BETA, BSA): fills SKIB, SKIS, SU2S, SU2P, SS2S,
// SS2P, SMIU, SMIS and the binding factors BP1S, BP1SS, BP2SU, BP2PU, BP2SS,
// BP2PS of charge_state. code is always 0.
void ionicro(double zp, double b1, double b2, double b3, double b10, double b11, double b28, int& code);

// Binding-energy correction factors BP = 2 P(y) / (zeff theta) of a 1s, 2s
// and 2p electron for the reduced velocity eta (y = 2 sqrt(eta) for 1s,
// 4 sqrt(eta) for 2s and 2p).
double bipoco1s(double eta, double theta, double zeff);
double bipoco2s(double eta, double theta, double zeff);
double bipoco2p(double eta, double theta, double zeff);
