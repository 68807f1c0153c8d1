// Declared start values and state nominals of the model.

#include "models/pendra_mass/model_data.h"

namespace pendra {

// Fills each group of declared values whose pointer is non-null: the parameters (mass 2, spring
// constant 10, damping 1, support critical frequency 50, zero mass length and unstretched length),
// zero start states, the nominals and zero inputs. A null pointer skips that group, so a caller
// can fetch only the groups it needs. The strings, error, flag and spare arguments are ignored.
void declare__0(double* X, double* DP, double* U, double* nominals, char** strings, int* QiErr,
                int flag, void* spare) {
  (void)strings, (void)QiErr, (void)flag, (void)spare;
  if (DP) {
    DP[DP_mass_m] = 2;
    DP[DP_mass_length] = 0;
    DP[DP_springDamper_c] = 10;
    DP[DP_springDamper_d] = 1;
    DP[DP_springDamper_unstretchedLength] = 0;
    DP[DP_support_criticalFrequency] = 50;
  }
  if (X) {
    X[X_springDamper_relativePosition] = 0;
    X[X_springDamper_relativeVelocity] = 0;
    X[X_support_position] = 0;
    X[X_support_velocity] = 0;
  }
  // Declared nominals; 0 means none was declared.
  if (nominals) {
    nominals[X_springDamper_relativePosition] = 0.0001;
    nominals[X_springDamper_relativeVelocity] = 0;
    nominals[X_support_position] = 0;
    nominals[X_support_velocity] = 0;
  }
  if (U) {
    U[U_positionReference] = 0;
    U[U_f] = 0;
  }
}

}  // namespace pendra
