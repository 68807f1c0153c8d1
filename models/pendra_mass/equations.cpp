// Equation function of the mass-spring-damper model: a sliding mass coupled
// by a spring-damper to a support that follows positionReference through a
// second-order filter, with the external force f on the mass.

#include "models/pendra_mass/model_data.h"

namespace pendra {

namespace {

// Acceleration of the filtered support (1.6181229773462784 = 1/0.618).
inline double supportAcceleration(const double* X, const double* U, const double* W) {
  // Computes ((ref − pos)·omega − 1.3617·vel)·omega/0.618. For example, with criticalFrequency 50
  // (omega ≈ 314.16), the support at rest and 1 below the reference, the result is about
  // 1.618·98696 ≈ 159700.
  return 1.6181229773462784 *
         ((U[U_positionReference] - X[X_support_position]) * W[W_support_omega] -
          1.3617 * X[X_support_velocity]) *
         W[W_support_omega];
}

// With mass length 0, the near end, the centre and massPosition coincide; otherwise massPosition
// is the far end, one full length beyond the near end. For example, c = 10, s = 0.1, d = 1 and v =
// 0.2 give a spring force of 1, a damper force of 0.2 and a flange force of −1.2.
inline void massPositionsAndForces(const double* X, const double* DP, double* Y, double* W) {
  W[W_mass_nearEndPosition] = X[X_springDamper_relativePosition] + X[X_support_position];
  W[W_mass_centrePosition] = W[W_mass_nearEndPosition] + DP[DP_mass_length] / 2;
  Y[Y_massPosition] = W[W_mass_centrePosition] + DP[DP_mass_length] / 2;
  Y[Y_massVelocity] = X[X_springDamper_relativeVelocity] + X[X_support_velocity];
  W[W_springDamper_springForce] =
      DP[DP_springDamper_c] * (X[X_springDamper_relativePosition] - DP[DP_springDamper_unstretchedLength]);
  W[W_springDamper_damperForce] = DP[DP_springDamper_d] * X[X_springDamper_relativeVelocity];
  W[W_mass_flange_a_f] = -(W[W_springDamper_springForce] + W[W_springDamper_damperForce]);
}

// Reads Y[Y_a], so a must already be solved. The relative acceleration is a minus the support
// acceleration because the mass's absolute motion is the support's motion plus the elongation.
inline void derivatives(const double* X, const double* U, const double* Y, const double* W,
                        double* F) {
  double L = supportAcceleration(X, U, W);
  F[X_support_velocity] = L;
  F[X_support_position] = X[X_support_velocity];
  F[X_springDamper_relativeVelocity] = Y[Y_a] - L;
  F[X_springDamper_relativePosition] = X[X_springDamper_relativeVelocity];
}

// e of the bookkeeping: event-optional mode with start-value extrapolation at demand 4.
inline int optionalEvent(const Did* did, const int* IUSER, const int* idemand) {
  return did->eventOptional != 0 && IUSER[BS_extrapolateStartValues] != 0 && *idemand == demandAll;
}

}  // namespace

// The sections run in a fixed order: constants, parameter bindings, start values, initial
// equations and end of initialisation, then outputs, derivatives and auxiliaries at demand levels
// 1, 2 and 3. Later sections read the W and Y values that earlier ones wrote.
void equations_(int* idemand, int* demandDone, double* time, double* X, double* XD, double* U,
                double* DP, int* IP, int* LP, double* F, double* Y, double* W, double* Z,
                double* DUSER, int* IUSER, char** strings, Did* did, int* QiErr) {
  ModelData* m = modelData(did);

  // Constants.
  did->sectionActive = 1;
  if (sectionGuardV8(did, demandDone)) {
    W[W_constant3] = 3;
    W[W_constant4] = 4;
    W[W_relativePositionNominal] = 0.0001;
    W[W_support_filterCoefficient] = 1.3617;
    W[W_support_filterDenominator] = 0.618;
    W[W_zero6] = 0;
    W[W_zero10] = 0;
    W[W_zero12] = 0;
    W[W_zero13] = 0;
    // Zeroes every slot from W_zero17 through W_zero20, both ends included.
    for (int i = W_zero17; i <= W_zero20; ++i) W[i] = 0;
    W[W_zero22] = 0;
    // UpdateInitVars is empty for this model, so this call does nothing here.
    if (did->homotopyActive == 0)
      UpdateInitVars(time, X, XD, U, DP, IP, LP, F, Y, W, Z, DUSER, IUSER, strings, did, 1);
  }

  // Parameter bindings.
  if (sectionGuardBP(did))
    W[W_support_omega] = 6.283185307179586 * DP[DP_support_criticalFrequency];

  // Start values.
  if (sectionGuardV8(did, demandDone)) {
    W[W_mass_centrePosition] = 0;
    F[X_support_velocity] = 0;
    Y[Y_massVelocity] = 0;
    Y[Y_a] = 0;
  }
  sectionGuardV8(did, demandDone);
  sectionGuardV8E(did, demandDone);
  if (sectionGuardV8(did, demandDone) && did->homotopyActive == 0)
    UpdateInitVars(time, X, XD, U, DP, IP, LP, F, Y, W, Z, DUSER, IUSER, strings, did, 1);

  did->sectionActive = 1;
  // With kind 0 and e 0, the bookkeeping proceeds only while did->initialCall is nonzero.
  initializeDataNew(time, X, XD, U, DP, IP, LP, F, Y, W, Z, DUSER, IUSER, strings, did, 0, 0);

  sectionGuardV8(did, demandDone);
  // The support starts at the reference position.
  if (sectionGuardV9(did, IUSER, demandDone)) X[X_support_position] = U[U_positionReference];
  sectionGuardV8(did, demandDone);

  // Initial equations.
  if (sectionGuardV9(did, IUSER, demandDone)) {
    massPositionsAndForces(X, DP, Y, W);
    // Resetting a first means that a zero mass with a zero net force leaves a at 0.
    Y[Y_a] = 0;
    // For example, with m = 2, a flange force of −1.2 and f = 0, a becomes −0.6. A zero mass with
    // a nonzero force is reported as an error.
    double num = W[W_mass_flange_a_f] + U[U_f];
    if (DP[DP_mass_m] != 0) {
      Y[Y_a] = num / DP[DP_mass_m];
    } else if (num != 0) {
      SolveScalarError("a", "mass.flange_a.f+f", "mass.m", num, DP[DP_mass_m], 2);
    } else if (IUSER[BS_messageFlags] & MF_minimumNormNotes) {
      SolveScalarWarning("a", Y[Y_a]);
    }
    derivatives(X, U, Y, W, F);
  }
  sectionGuardV8(did, demandDone);

  // End of initialisation.
  if (sectionGuardV9X(did, demandDone)) {
    // Clearing initialCall around this call means the kind-2 bookkeeping runs only when e, an
    // event evaluation or neither extrapolation nor a running Jacobian lets it through.
    did->initialCall = 0;
    initializeDataNew(time, X, XD, U, DP, IP, LP, F, Y, W, Z, DUSER, IUSER, strings, did, 2,
                      optionalEvent(did, IUSER, idemand));
    did->initialCall = 1;
    if (did->homotopyActive) {
      // While lambda is below 1, the evaluation stops here and reports the step as accepted unless
      // an error is already set. Outputs and derivatives wait until lambda reaches 1.
      if (did->lambda < 1) {
        if (did->errorFlag == 0) did->errorFlag = qiHomotopyStepAccepted;
        *QiErr = did->errorFlag;
        return;
      }
      did->homotopyActive = 0;
      did->lambda = 1.0;
    }
  }

  // Outputs.
  if (sectionGuardD(did, 1, idemand, demandDone)) {
    massPositionsAndForces(X, DP, Y, W);
    // a starts from the latest value that initializeDataNew saved. With a zero mass, that value is
    // kept after the error is reported.
    Y[Y_a] = m->savedValues[1][0];
    if (DP[DP_mass_m] != 0)
      Y[Y_a] = (W[W_mass_flange_a_f] + U[U_f]) / DP[DP_mass_m];
    else
      SolveScalarError("a", "mass.flange_a.f+f", "mass.m", W[W_mass_flange_a_f] + U[U_f],
                       DP[DP_mass_m], 3);
    // Equals the spring force plus the damper force.
    W[W_springDamper_force] = -W[W_mass_flange_a_f];
  }

  // Derivatives.
  if (sectionGuardD(did, 2, idemand, demandDone)) derivatives(X, U, Y, W, F);

  // Remaining auxiliaries.
  if (sectionGuardD(did, 3, idemand, demandDone)) {
    // For example, a damper force of 0.2 at a relative velocity of 0.2 dissipates 0.04.
    W[W_springDamper_lossPower] = W[W_springDamper_damperForce] * X[X_springDamper_relativeVelocity];
    W[W_negatedForce] = -U[U_f];
  }

  did->sectionActive = 1;
  initializeDataNew(time, X, XD, U, DP, IP, LP, F, Y, W, Z, DUSER, IUSER, strings, did, 1,
                    optionalEvent(did, IUSER, idemand));
  PopAllMarks();
  // QiErr is overwritten only when an error flag is set; otherwise it keeps the caller's value.
  if (did->errorFlag != 0) *QiErr = did->errorFlag;
}

}  // namespace pendra
