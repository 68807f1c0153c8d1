// Slots of the mass-spring-damper model in its variable arrays, named after
// the model variables they hold (unnamed auxiliaries after what they are).
#ifndef TVX_MODELS_PENDRA_MASS_SLOTS_H
#define TVX_MODELS_PENDRA_MASS_SLOTS_H

namespace pendra {

// States X
const int X_springDamper_relativePosition = 0;
const int X_springDamper_relativeVelocity = 1;
const int X_support_position = 2;
const int X_support_velocity = 3;

// Inputs U
const int U_positionReference = 0;
const int U_f = 1;

// Outputs Y
const int Y_massPosition = 0;
const int Y_massVelocity = 1;
const int Y_a = 2;

// Parameters DP
const int DP_mass_m = 0;
const int DP_mass_length = 1;
const int DP_springDamper_c = 2;
const int DP_springDamper_d = 3;
const int DP_springDamper_unstretchedLength = 4;
const int DP_support_criticalFrequency = 5;

// Auxiliaries W
const int W_constant3 = 0;
const int W_mass_centrePosition = 1;
const int W_mass_nearEndPosition = 2;
const int W_mass_flange_a_f = 3;
const int W_constant4 = 4;
const int W_relativePositionNominal = 5;
const int W_zero6 = 6;
const int W_springDamper_lossPower = 7;
const int W_springDamper_springForce = 8;
const int W_springDamper_damperForce = 9;
const int W_zero10 = 10;
const int W_springDamper_force = 11;
const int W_zero12 = 12;
const int W_zero13 = 13;
const int W_support_omega = 14;
const int W_support_filterCoefficient = 15;
const int W_support_filterDenominator = 16;
const int W_zero17 = 17;
const int W_zero20 = 20;
const int W_negatedForce = 21;
const int W_zero22 = 22;

// Model dimensions
const int nx = 4;
const int nu = 2;
const int ny = 3;
const int nw = 23;
const int np = 6;

// The one value kept by the end-of-call bookkeeping: `a` (Y[2]).
const int savedValueCount = 1;

}  // namespace pendra

#endif
