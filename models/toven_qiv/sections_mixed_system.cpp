// Piece 6, the first stretches of S35: the mixed system around
// simulation.nonlinear[1] with the dynamic state selection, the medium
// checks, the moist air and the condenser streams, the tank controller and
// the selected states' derivatives.

#include "models/toven_qiv/mixed_system.h"
#include "models/toven_qiv/slots.h"
#include "models/toven_qiv/statement_patterns.h"

namespace toven {

namespace {

// Returns the mixed-system work area inside the model data of did. The residual, the Jacobian and
// the discrete part all share it, so values that one of them caches there are read by the others.
MixedSystemWork* mixedWork(Did* did) { return &modelData(did)->mixedSystem; }

// String(v) of a Modelica message.
const char* String(double v) { return RealToStringDefault(v, 1, 0); }

// --- simulation.nonlinear[1] -----------------------------------------------------

// The pump gain's limiter {0.000333, 1e60}; relations 27 and 28 inside the
// loop, 44 and 45 after it.
const double pumpGainMax = 1e+60;
// Relations 27 and 28 in loopResidual and loopJacobian and relations 44 and 45 in
// derivativesTankController all compare against these two limits. Changing one limit changes all
// three sites together.
const double pumpGainMin = 0.000333;

// Builds the two loop residuals. r[0] is the tank port 3 balance, evaluated with the saved pre
// value. r[1] makes the inlet pipe's flow match the limited pump gain. The state-selection
// residuals are added last. Media and masses are computed first because both residuals read them
// from W.
void loopResidual(NlEvaluation* e, double* r) {
  const ModelArguments* a = e->args;
  Did* did = a->did;
  double* W = a->W;
  MixedSystemWork* t = mixedWork(did);
  inletPipeAndTankMedium(a);
  const double m_flow = inletPipeMassFlow(W);
  PopAllMarks();
  // The inverse is cached in the work area and recomputed only when parameters change.
  // loopJacobian reads the cached value, so a residual call must come first after each parameter
  // change.
  if (did->parametersChanged)
    t->inverseDpNominal = invGuarded(W[cleaningChamber_pipe1_flowModel_dp_nominal],
                                     "TOVEN_QIV.cleaningChamber.pipe1.flowModel.dp_nominal");
  W[cleaningChamber_port_a_m_flow] = homotopyOperator(
      m_flow,
      t->inverseDpNominal * W[cleaningChamber_pipe1_flowModel_m_flow_nominal] *
          W[cleaningChamber_pipe1_flowModel_dps_fg_1],
      did);
  pumpAndTankMasses(a);
  // The pre value is copied into the work area so that loopJacobian uses the same branch as this
  // residual.
  t->portOutflowPre = modelData(did)->discretePre[0][0];
  const double gain = W[tank_idealPump_gainMassFlow_y];
  // Stored as 1.0 or 0.0 so that loopJacobian can reuse the outcome of relation 27 without
  // evaluating it again.
  t->pumpGainAbove = relation(a, 27, gain, pumpGainMax) ? 1.0 : 0.0;
  // Relation 27 is checked first, so it decides when both relations hold. If relation 28 holds,
  // the lower limit is taken. Otherwise the gain passes through unchanged.
  const double limited = t->pumpGainAbove != 0                ? pumpGainMax
                         : relation(a, 28, gain, pumpGainMin) ? pumpGainMin
                                                              : gain;
  r[0] = tankPort3Balance(W, t->portOutflowPre);
  // The limiter is the actual side and the raw gain is the simplified side, so the limiter has no
  // effect at the start of a homotopy.
  r[1] = W[cleaningChamber_port_a_m_flow] - homotopyOperator(limited, gain, did);
  selectedStateResiduals(a, r);
}

// Entries go to J[row + n*column] with n = stateCandidateCount. Rows 0 and 1 are the derivatives
// of r[0] and r[1] with respect to the loop's unknowns. The remaining rows come from
// selectedStateJacobianRows, and updateStateSelection then sees the full matrix.
void loopJacobian(NlEvaluation* e, double* J) {
  const ModelArguments* a = e->args;
  Did* did = a->did;
  const double* W = a->W;
  const MixedSystemWork* t = mixedWork(did);
  // Uses the same actual-versus-simplified pair as the flow in loopResidual. The simplified slope
  // is the constant inverseDpNominal*m_flow_nominal.
  const double slope =
      homotopyOperator(inletPipeMassFlowSlope(W),
                       t->inverseDpNominal * W[cleaningChamber_pipe1_flowModel_m_flow_nominal], did);
  const bool above = W[tank_tank_aboveLevel_3] != 0;
  // The blocked flag relies on the portOutflowPre value saved by the most recent loopResidual
  // call.
  const bool blocked = t->portOutflowPre != 0;
  const double m_flow = W[cleaningChamber_port_a_m_flow];
  const int n = stateCandidateCount;
  // This coefficient is 1 when the level is above the port. Below the port it is 0 if the outflow
  // was blocked and 1 otherwise. It matches the coefficient text in pumpPressureRateText.
  J[0 + n * 1] = above ? 1.0 : (blocked ? 0.0 : 1.0);
  J[0 + n * 2] = (above ? -9763.363446899999 : 0) * (above ? 1.0 : 0);
  // Above the port, this entry is nonzero only for positive flow, for example
  // 0.356...*m_flow*slope. Below the port with the outflow blocked, it is -slope; otherwise it is
  // 0.
  J[0 + n * 3] = slope * (above ? (m_flow > 0 ? m_flow * 0.35632645278492997 : 0)
                                : (blocked ? -1.0 : 0));
  // The limiter passes the gain on only between its limits.
  const double passesGain = t->pumpGainAbove != 0 ? 0
                            : relation(a, 28, W[tank_idealPump_gainMassFlow_y], pumpGainMin)
                                ? 0
                                : 1.0;
  // Outside the limits the gain term drops out. With the homotopy's simplified value 1.0, the
  // entry is always -3.33. That factor is the same one that scales der_tank_idealPump_firstOrder_y
  // in derivativesTankController.
  J[1 + n * 0] = homotopyOperator(passesGain, 1.0, did) * -3.33;
  J[1 + n * 3] = slope;
  selectedStateJacobianRows(W, J);
  // Runs after both hand-written rows and the selection rows are filled in, so the choice of
  // states is based on the complete Jacobian.
  updateStateSelection(e, J);
}

// Each of the four candidates starts the loop from the saved value with the same index.
const int savedStartSlots[stateCandidateCount] = {0, 1, 2, 3};

}  // namespace

// Ties the residual and Jacobian functions to the candidate names, nominals and slots.
// derivativesMixedSystem solves it through solveBlock once per outer pass.
const NlBlockDescriptor simulationSystem1 = {
    8, "Tag: simulation.nonlinear[1]", nlBlockMixedSimulation, stateCandidateCount,
    stateCandidateNames, stateCandidateNominals, stateCandidateSlots,
    nullptr, savedStartSlots,  // saved values 0 to 3 start the loop
    nullptr, 0,                // no blend list
    loopResidual, loopJacobian, nullptr, &nonlinearSystems};

// --- The fixed-point passes of the mixed system ----------------------------------

const int mixedSnapshotSlots[mixedSnapshotCount] = {
    stateSelectionMatrix + 7, stateSelectionMatrix + 6, stateSelectionMatrix + 5,
    stateSelectionMatrix + 4, stateSelectionMatrix + 3, stateSelectionMatrix + 2,
    stateSelectionMatrix + 1, stateSelectionMatrix,
    tank_idealPump_volume_medium_p, 970, tank_tank_m, 1368, heatExchanger_pipe_ms_1,
    tank_idealPump_firstOrder_y, tank_idealPump_gainMassFlow_y, cleaningChamber_port_a_m_flow,
    cleaningChamber_pipe1_flowModel_dps_fg_1, cleaningChamber_volume_water_medium_p, 546,
    tank_tank_medium_u, controllerValve_tank_volume, tank_tank_level, tank_tank_levelAbovePort_3,
    heatExchanger_pipe_mediums_1_u, heatExchanger_port_b_h_outflow,
    heatExchanger_pipe_mediums_1_d};

namespace {

const char* const levelFlagName = "TOVEN_QIV.tank.tank.aboveLevel[3]";
// Used as the threshold for relation 11 and, negated, for relation 12. This gives the flag its
// hysteresis in tankPort3LevelFlag.
const double levelAbovePort3 = 0.026000000000000002;
// A step is shortened to at most this fraction beyond the first crossing;
// crossings closer than the tolerance count as one.
const double shorteningIncrement = 0.001;
// Two crossing points closer together than this are treated as a single crossing.
const double crossingTolerance = 1e-12;
// The relation numbers are 1-based, so they are decremented before indexing the relations table.
const int levelRelations[2] = {11, 12};

// Moves the first crossing theta1 (and the second, theta2) to the crossing of
// relation k along the step, when its value changed sign since the last pass.
void narrowToCrossing(const RelationSlot* r, double before, double* theta1, double* theta2) {
  // Acts only on a strict sign change. If either value is zero, or both have the same sign, theta1
  // and theta2 are left unchanged.
  if (!(r->value * before < 0)) return;
  // Finds the crossing by linear interpolation along the step. For example, with before = 2 and
  // value = -6, theta = 2/8 = 0.25.
  const double theta = before / (before - r->value);
  if (theta < *theta1) {
    // When a new crossing lies clearly before theta1, the old theta1 moves back to become theta2.
    // A crossing within the tolerance of theta1 replaces theta1 but leaves theta2 unchanged.
    if (theta < *theta1 - crossingTolerance) *theta2 = *theta1;
    *theta1 = theta;
  } else if (theta < *theta2 - crossingTolerance && theta > *theta1 + crossingTolerance) {
    *theta2 = theta;
  }
}

// The loop's variables go back to theta of the step from the snapshot, which
// then takes them. The selection matrix belongs to the pass that chose it and
// is never taken part way.
void takeSnapshot(double* W, double* snapshot, double theta) {
  // Walks every snapshot slot in the order of mixedSnapshotSlots. The first
  // mixedSnapshotSelectionCount slots hold the selection matrix.
  for (int i = 0; i < mixedSnapshotCount; ++i) {
    double* v = &W[mixedSnapshotSlots[i]];
    // For example, with snapshot 10, current value 20 and theta 0.25, the value becomes 12.5. At
    // theta = 1, W is left as it is.
    if (theta < 1 && i >= mixedSnapshotSelectionCount)
      *v = snapshot[i] + (*v - snapshot[i]) * theta;
    // The snapshot always takes the resulting value, so the next shortening measures from this
    // point.
    snapshot[i] = *v;
  }
}

}  // namespace

// Returns 1 as soon as relation 11 holds. Otherwise the flag stays 1 only if it was already set
// before and relation 12 holds. Relation 12 is not evaluated when the pre flag is 0.
double tankPort3LevelFlag(const ModelArguments* a) {
  const double level = a->W[tank_tank_level];
  if (relation(a, 11, level, levelAbovePort3)) return 1.0;
  const double preFlag = modelData(a->did)->discretePre[0][1];
  return preFlag != 0 && relation(a, 12, level, -levelAbovePort3) ? 1.0 : 0.0;
}

// Runs after each solve of the loop. It updates the tank level flag and, when shorten is set,
// looks for level crossings inside the step. Any flag change or shortened step sets *iterateAgain,
// which requests another outer pass.
void mixedSystemDiscretePart(const ModelArguments* a, int shorten, int* iterateAgain) {
  Did* did = a->did;
  double* W = a->W;
  MixedSystemWork* t = mixedWork(did);
  const RelationSlot* relations = modelData(did)->relations;
  const int flags = a->IUSER[BS_messageFlags];
  // Inner passes: -1 takes the crossing values before the step, 0 sets the
  // flag at the solution, 1 at the shortened step.
  for (int inner = -1; inner <= 1; ++inner) {
    // Each inner pass starts from the full step. Only the crossings found in this pass can shorten
    // it.
    double theta1 = 1.0, theta2 = 1.0;
    if (inner >= 0) {
      const double flag = tankPort3LevelFlag(a);
      // Skipped while a Jacobian is being computed. A changed flag is written to W and forces
      // another outer pass.
      if (a->IUSER[BS_jacobianRunning] == 0 && flag != W[tank_tank_aboveLevel_3]) {
        *iterateAgain = 1;
        W[tank_tank_aboveLevel_3] = flag;
        // Prints the event message only if event messages are on. During the initial call, initial
        // event messages must also be on.
        if ((flags & MF_eventMessages) &&
            (did->initialCall == 0 || (flags & MF_initialEventMessages)))
          TarvexPrintVariable(levelFlagName, tankPort3LevelFlag(a), *a->time);
      }
    }
    // Set only by derivativesMixedSystem, only in event evaluations and only from the second pass
    // onward.
    if (shorten) {
      for (int i = 0; i < 2; ++i) {
        const RelationSlot* r = &relations[levelRelations[i] - 1];
        // An inactive relation is recorded as 0. Its product with any later value is then 0, so
        // narrowToCrossing ignores it.
        if (inner < 0)
          t->levelCrossing[i] = r->active ? r->value : 0.0;
        else
          narrowToCrossing(r, t->levelCrossing[i], &theta1, &theta2);
      }
    }
    if (inner < 0) continue;
    // Pass 1 only re-evaluates the flag at the shortened step and then returns. Pass 0 continues
    // to pass 1 only after shortening.
    if (inner > 0) return;
    // A step counts as shortened only if the first crossing lies more than 0.001 before the end.
    const int shortened = theta1 < 1 - shorteningIncrement;
    if (shortened) {
      *iterateAgain = 1;
      const double halfway = (theta1 + theta2) / 2;
      // Takes the smaller of the midpoint and theta1 + 0.001. With theta1 = 0.3 and theta2 = 1,
      // the midpoint is 0.65, so theta1 becomes 0.301. With theta2 = 0.3005, it becomes 0.30025.
      theta1 = halfway < theta1 + shorteningIncrement ? halfway : theta1 + shorteningIncrement;
      if (flags & MF_eventMessages)
        TarvexMessageDouble("Shorter attempt for mixed equation system", theta1);
    } else {
      // With no shortening, the snapshot simply takes the solved values.
      theta1 = 1.0;
    }
    takeSnapshot(W, t->snapshot, theta1);
    if (!shortened) return;
  }
}

// Returns 1 when no event iteration is needed. Otherwise the pass limit is a failure only if the
// last solve failed and the evaluation will not be run again under the restart limit.
int mixedSystemFailsAtPassLimit(const Did* did, int lastPassSolveFailed) {
  if (did->eventIterationNeeded == 0) return 1;
  // Only an event evaluation is evaluated again, and only up to the restart
  // limit.
  const int solvedAgain = did->eventEvaluation != 0 && did->restartIteration <= did->restartLimit;
  return lastPassSolveFailed && !solvedAgain;
}

// Alternates between solving simulation.nonlinear[1] and updating the discrete part. It stops when
// a pass changes no discrete value and leaves no solver error, or when the pass limit is reached.
SectionResult derivativesMixedSystem(const ModelArguments* a) {
  Did* did = a->did;
  const int flags = a->IUSER[BS_messageFlags];
  // Starts at 1 so that the first pass always runs.
  int iterateAgain = 1;
  int passes = 0;
  for (;;) {
    // A failed solve in an event evaluation without a discrete change: the
    // next event iteration tries again.
    if (did->mixedSystemError != 0 && did->eventEvaluation != 0 && !iterateAgain) {
      did->eventIterationNeeded = 1;
      did->eventChanged = 1;
      did->mixedSystemError = 0;
      did->keepParametersChanged = 1;
      break;
    }
    if (!iterateAgain && did->mixedSystemError == 0) break;
    if (did->mixedSystemError != 0 && passes > 0 && !(flags & MF_quiet))
      TarvexMessage("Fixed point iterating to handle problem.");
    // Read before the error is cleared, because mixedSystemFailsAtPassLimit needs the outcome of
    // the previous solve.
    const int lastPassSolveFailed = did->mixedSystemError != 0;
    iterateAgain = 0;
    did->mixedSystemError = 0;
    passes += 1;
    // Checked before solving, so at most mixedSystemPassLimit solves run in one call.
    if (passes > mixedSystemPassLimit) {
      if (flags & MF_eventMessages)
        TarvexMessageDouble("Fix point iteration did not converge at time :", *a->time);
      if (mixedSystemFailsAtPassLimit(did, lastPassSolveFailed))
        did->mixedSystemError = qiEvaluationError;
      break;
    }
    // Leaving from inside the solve returns at once, bypassing the error handling below.
    if (solveBlock(&simulationSystem1, &modelData(did)->blocks.simulation1, a) ==
        sectionLeavePiece)
      return sectionLeavePiece;
    checkLoopRanges(a->W);
    mixedSystemDiscretePart(a, did->eventEvaluation != 0 && passes > 1, &iterateAgain);
  }
  // Any error still set here, for example from the pass limit, is passed to QiErr.
  if (did->mixedSystemError != 0) {
    *a->QiErr = did->mixedSystemError;
    return sectionLeavePiece;
  }
  return sectionContinue;
}

// --- Medium checks, moist air and the condenser streams --------------------------

namespace {

// A relation at a use site: k, lhs, rhs.
struct RelationUse {
  int k;
  double lhs;
  double rhs;
};

// The relations of a condition joined by "and", each only while the ones
// before hold.
int relationsHold(const ModelArguments* a, const RelationUse* uses, int count) {
  // Stops at the first relation that fails, so later relations are not evaluated at all. With
  // count 0 it returns 1.
  for (int i = 0; i < count; ++i)
    if (!relation(a, uses[i].k, uses[i].lhs, uses[i].rhs)) return 0;
  return 1;
}

// The relation numbers k are 1-based, while relationTable is indexed from 0.
const char* conditionOf(int k) { return relationTable[k - 1].condition; }

// assert(p >= 0.0) of the simple liquid water, relation k.
void liquidPressureAssertion(const ModelArguments* a, int k, double p, double T) {
  const PressureAssertion assertion = {k, conditionOf(k), "SimpleLiquidWater"};
  assertPressure(a, p, T, assertion);
}

// Checks relation 40 on the tank level against 0.92 and relation 18 on the tank mass. Each failure
// reports the relation's condition text together with its message parts.
void tankAssertions(const ModelArguments* a) {
  const double* W = a->W;
  const RelationUse overflow = {40, W[tank_tank_level], 0.92};
  if (!relationsHold(a, &overflow, 1)) {
    const int again = relationsHold(a, &overflow, 1);
    const char* const message[] = {"Tank starts to overflow (level = height = ",
                                   String(W[tank_tank_level]), ")"};
    failAssertion(again, conditionOf(40), message, 3);
  }
  PopAllMarks();
  const RelationUse mass = {18, W[tank_tank_m], 0};
  if (!relationsHold(a, &mass, 1)) {
    const char* const message[] = {"Mass in tank is zero"};
    failAssertion(relationsHold(a, &mass, 1), conditionOf(18), message, 1);
  }
  PopAllMarks();
}

// The water loading of the chamber air: 55 % relative humidity at its
// temperature (Magnus formula), as the mass fraction of water vapour.
void chamberWaterLoading(const ModelArguments* a) {
  double* W = a->W;
  MixedSystemWork* t = mixedWork(a->did);
  const double T = W[cleaningChamber_temperature_MoistAir_T];
  // Kept in the work area so that divGuarded can report this expression by name when the divisor
  // is zero.
  t->saturationDenominator = T - 30.029999999999973;
  // Computes 611.2*exp(17.62*(T-273.15)/(T-30.03...)). For example, at T = 273.15 the exponent is
  // 0, so the result is 611.2 and p_V is 336.16.
  W[584] = expGuarded(divGuarded(17.62 * (T - 273.15),
                                 "17.62*(TOVEN_QIV.cleaningChamber.temperature_MoistAir.T-273.15)",
                                 t->saturationDenominator,
                                 "TOVEN_QIV.cleaningChamber.temperature_MoistAir.T-30.029999999999973")) *
           611.2;
  W[cleaningChamber_waterLoading_p_V] = W[584] * 0.55;
  // At T = 273.15 this gives 336.16/(461.51*273.15), about 0.00267. rho_A is then about 1.288 and
  // y about 0.00207.
  W[cleaningChamber_waterLoading_rho_W] =
      divGuarded(W[cleaningChamber_waterLoading_p_V], "TOVEN_QIV.cleaningChamber.waterLoading.p_V",
                 461.51 * T, "461.51*TOVEN_QIV.cleaningChamber.temperature_MoistAir.T");
  checkRange(W[cleaningChamber_waterLoading_rho_W], "TOVEN_QIV.cleaningChamber.waterLoading.rho_W",
             boundsNonNegative);
  W[cleaningChamber_waterLoading_rho_A] =
      divGuarded(101325.0 - W[cleaningChamber_waterLoading_p_V],
                 "101325-TOVEN_QIV.cleaningChamber.waterLoading.p_V", 287.058 * T,
                 "287.058*TOVEN_QIV.cleaningChamber.temperature_MoistAir.T");
  checkRange(W[cleaningChamber_waterLoading_rho_A], "TOVEN_QIV.cleaningChamber.waterLoading.rho_A",
             boundsNonNegative);
  W[cleaningChamber_waterLoading_y] = divGuarded(
      W[cleaningChamber_waterLoading_rho_W], "TOVEN_QIV.cleaningChamber.waterLoading.rho_W",
      W[cleaningChamber_waterLoading_rho_A] + W[cleaningChamber_waterLoading_rho_W],
      "TOVEN_QIV.cleaningChamber.waterLoading.rho_A+TOVEN_QIV.cleaningChamber.waterLoading.rho_W");
  // Outside (0, 1) the boundary takes a trace of water.
  const double y = W[cleaningChamber_waterLoading_y];
  // Both relations must hold for y to be used. Relation 42 is evaluated only when relation 41
  // holds.
  const RelationUse open[] = {{41, y, 0}, {42, y, 1.0}};
  W[cleaningChamber_waterLoading_boundary_X_in_internal_1] =
      relationsHold(a, open, 2) ? y : 1e-05;
  checkRange(W[cleaningChamber_waterLoading_boundary_X_in_internal_1],
             "TOVEN_QIV.cleaningChamber.waterLoading.boundary.X_in_internal[1]",
             boundsMassFraction);
}

// These expression texts are passed to connectionMix along with the numbers. They spell out the
// mix that weights the chamber value against the fixed value on the other side of the condenser
// port.
const char* const waterFractionNumerator =
    "(stream_alpha5*max( -TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1].m_flow, "
    "0.0)+1E-10*(1.0-stream_alpha5))*TOVEN_QIV.cleaningChamber.waterLoading.boundary.X_in_"
    "internal[1]+0.01*(stream_alpha5*max(TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1]."
    "m_flow, 0.0)+1E-10*(1.0-stream_alpha5))";
const char* const waterFractionDenominator =
    "stream_alpha5*max( -TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1].m_flow, "
    "0.0)+1E-10*(1.0-stream_alpha5)+stream_alpha5*max(TOVEN_QIV.exhaustAirSystem.condenser."
    "boundary1.ports[1].m_flow, 0.0)+1E-10*(1.0-stream_alpha5)";
const char* const enthalpyNumerator =
    "(stream_alpha11*max( -TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1].m_flow, "
    "0.0)+1E-10*(1.0-stream_alpha11))*TOVEN_QIV.cleaningChamber.port_b2.h_outflow+49315."
    "92975779394*(stream_alpha11*max(TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1]."
    "m_flow, 0.0)+1E-10*(1.0-stream_alpha11))";
const char* const enthalpyDenominator =
    "stream_alpha11*max( -TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1].m_flow, "
    "0.0)+1E-10*(1.0-stream_alpha11)+stream_alpha11*max(TOVEN_QIV.exhaustAirSystem.condenser."
    "boundary1.ports[1].m_flow, 0.0)+1E-10*(1.0-stream_alpha11)";
const char* const inStreamFractionNumerator =
    "(stream_alpha9*max( -TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1].m_flow, "
    "0.0)+1E-10*(1.0-stream_alpha9))*TOVEN_QIV.cleaningChamber.waterLoading.boundary.X_in_"
    "internal[1]+0.01*(stream_alpha9*max(TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1]."
    "m_flow, 0.0)+1E-10*(1.0-stream_alpha9))";
const char* const inStreamFractionDenominator =
    "stream_alpha9*max( -TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1].m_flow, "
    "0.0)+1E-10*(1.0-stream_alpha9)+stream_alpha9*max(TOVEN_QIV.exhaustAirSystem.condenser."
    "boundary1.ports[1].m_flow, 0.0)+1E-10*(1.0-stream_alpha9)";

// Names the call frame opened by beginCall for the enthalpy evaluation in condenserStreams.
const char* const chamberAirEnthalpyCall =
    "Modelica.Media.Air.MoistAir.h_pTX(101325.0, TOVEN_QIV.cleaningChamber.temperature_MoistAir.T, "
    "{TOVEN_QIV.cleaningChamber.waterLoading.boundary.X_in_internal[1], smooth(2, "
    "1-TOVEN_QIV.cleaningChamber.waterLoading.boundary.X_in_internal[1])})";
// Stored cut to 397 characters and "...", as every text over 400.
const char* const condenserInletTemperatureCall =
    "Internal.solve_Unique11(\nTOVEN_QIV.exhaustAirSystem.condenser.T_1.port.h_outflow_inStream, "
    "\n190, \n647, \n101325.0, "
    "\n{TOVEN_QIV.exhaustAirSystem.condenser.T_1.port.Xi_outflow_inStream[1]}, "
    "\nModelica.Media.IdealGases.Common.DataRecord(\nname = \"H2O\", \nMM = 0.01801528, \nHf = "
    "-13423382.81725291, \nH0 = 549760.6476280135, \nTlimit = 1000.0, \nalow = {-39479.6083, "
    "575.573102, 0.931782653, 0.00722271286, -...";
const char* const condenserHumidityElement =
    "TOVEN_QIV.exhaustAirSystem.condenser.X_1.XiVec[TOVEN_QIV.exhaustAirSystem.condenser.X_1.ind]";


// Computes, in order, the humidity vector and its selected element, the chamber air's outflow
// enthalpy, the inStream enthalpy and humidity at the condenser inlet, and then the temperature
// solved from them. condenserDrain runs last and can use all of these values.
void condenserStreams(const ModelArguments* a) {
  double* W = a->W;
  // The weight stream_alpha5 is set by derivativesMoistAirAndCondenser before this function is
  // called. The weights stream_alpha11 and stream_alpha9 are updated here, each just before its
  // mix.
  Piece5Work* t = &modelData(a->did)->work.piece5;
  const double Xi = W[cleaningChamber_waterLoading_boundary_X_in_internal_1];
  const double m_flow = W[exhaustAirSystem_condenser_boundary1_ports_1_m_flow];
  W[exhaustAirSystem_condenser_X_1_XiVec_1] = connectionMix(
      t->stream_alpha5.alpha, m_flow, Xi, 0.01, waterFractionNumerator, waterFractionDenominator);
  checkRange(W[exhaustAirSystem_condenser_X_1_XiVec_1],
             "TOVEN_QIV.exhaustAirSystem.condenser.X_1.XiVec[1]", boundsMassFraction);
  beginCall(condenserHumidityElement);
  // Wraps the single-element vector and picks the element at the truncated value of X_1.ind.
  W[exhaustAirSystem_condenser_X_1_XiVec_ind] =
      RealElement(RealWrap(&W[exhaustAirSystem_condenser_X_1_XiVec_1], 1, 1),
                  truncatedIndex(W[exhaustAirSystem_condenser_X_1_ind]));
  endCall();

  connectionWeight(&t->stream_alpha11, m_flow);
  beginCall(chamberAirEnthalpyCall);
  // Evaluated at 101325 Pa with the mass fractions {Xi, 1 - Xi}.
  W[cleaningChamber_port_b2_h_outflow] = Modelica_Media_Air_MoistAir_h_pTX(
      101325.0, W[cleaningChamber_temperature_MoistAir_T], RealVectorOfScalars(2, Xi, 1 - Xi));
  endCall();
  checkRange(W[cleaningChamber_port_b2_h_outflow], "TOVEN_QIV.cleaningChamber.port_b2.h_outflow",
             boundsSpecificEnthalpy);
  // The inStream values are kept in Piece5Work rather than W, through these references.
  double& h_inStream = t->exhaustAirSystem_condenser_T_1_port_h_outflow_inStream;
  h_inStream = connectionMix(t->stream_alpha11.alpha, m_flow, W[cleaningChamber_port_b2_h_outflow],
                             49315.92975779394, enthalpyNumerator, enthalpyDenominator);
  checkRange(h_inStream,
             "TOVEN_QIV.exhaustAirSystem.condenser.T_1.port.h_outflow_inStream",
             boundsSpecificEnthalpy);
  connectionWeight(&t->stream_alpha9, m_flow);
  double& Xi_inStream = t->exhaustAirSystem_condenser_T_1_port_Xi_outflow_inStream_1;
  Xi_inStream = connectionMix(t->stream_alpha9.alpha, m_flow, Xi, 0.01, inStreamFractionNumerator,
                              inStreamFractionDenominator);
  checkRange(Xi_inStream,
             "TOVEN_QIV.exhaustAirSystem.condenser.T_1.port.Xi_outflow_inStream[1]",
             boundsMassFraction);

  // The air's temperature at the condenser inlet, from its enthalpy.
  beginCall(condenserInletTemperatureCall);
  // Solves for the temperature from the enthalpy within the bracket 190 to 647, with tolerance
  // 1e-13, using the water vapour data record.
  W[exhaustAirSystem_condenser_T_1_T] = Internal_solve_Unique11(
      h_inStream, 190.0, 647.0, 101325.0, RealVectorOfScalars(1, Xi_inStream),
      idealGasH2OData(), 1e-13);
  endCall();
  checkRange(W[exhaustAirSystem_condenser_T_1_T], "TOVEN_QIV.exhaustAirSystem.condenser.T_1.T",
             boundsNonNegative);
  W[exhaustAirSystem_condenser_fromKelvin_Celsius] = W[exhaustAirSystem_condenser_T_1_T] - 273.15;

  condenserDrain(a);
}

}  // namespace

// Checks the media first, then computes the pump lag, the fan flow, the chamber air state and its
// water loading. Next come the condenser streams and finally the tank boundary flow. Each step
// reads values that the step before it wrote to W.
SectionResult derivativesMoistAirAndCondenser(const ModelArguments* a) {
  const double* X = a->X;
  const double* U = a->U;
  double* W = a->W;
  liquidPressureAssertion(a, 39, W[cleaningChamber_volume_water_medium_p],
                          X[cleaningChamber_volume_water_medium_T]);
  tankAssertions(a);
  liquidPressureAssertion(a, 13, W[tank_idealPump_volume_medium_p],
                          X[tank_idealPump_volume_medium_T]);

  // A first-order lag with rate 0.1*(u - y). For example, u = 1 and y = 0.4 give 0.06.
  W[der_tank_idealPump_firstOrder_y] = (U[u_pump] - W[tank_idealPump_firstOrder_y]) * 0.1;

  // The fan draws the chamber air through the condenser.
  const double m_flow = U[u_fan] * -0.2;
  // For example, u_fan = 0.5 gives -0.1, a flow leaving through the boundary port.
  W[exhaustAirSystem_condenser_boundary1_ports_1_m_flow] = m_flow;
  checkRange(m_flow, "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1].m_flow",
             boundsMassFlow);
  flowSourceAssertion(a, 19, m_flow);
  // Must run before condenserStreams, which reads stream_alpha5.alpha.
  connectionWeight(&modelData(a->did)->work.piece5.stream_alpha5, m_flow);

  W[pipe_port_a_h_outflow] = (X[cleaningChamber_volume_moist_air_medium_T] - 298.15) * 1005.45;
  checkRange(W[pipe_port_a_h_outflow], "TOVEN_QIV.pipe.port_a.h_outflow", boundsSpecificEnthalpy);
  // The factor is the reciprocal of 1005.45, so the temperature round-trips. For example, 308.15
  // gives h = 10054.5, which maps back to 308.15.
  W[cleaningChamber_temperature_MoistAir_T] =
      W[pipe_port_a_h_outflow] * 0.0009945795414988312 + 298.15;
  checkRange(W[cleaningChamber_temperature_MoistAir_T],
             "TOVEN_QIV.cleaningChamber.temperature_MoistAir.T", boundsSimpleMediumT);
  assertRange(a, W[cleaningChamber_temperature_MoistAir_T], moistAirTemperatureRange);
  assertRange(a, W[cleaningChamber_temperature_MoistAir_T], simpleAirTemperatureRange);
  chamberWaterLoading(a);
  assertRange(a, W[cleaningChamber_waterLoading_boundary_X_in_internal_1],
              waterLoadingMassFraction);
  condenserStreams(a);

  // Scales the fan input by the humidity element selected in condenserStreams, so that call must
  // come first.
  W[tank_boundary_ports_1_m_flow] = U[u_fan] * W[exhaustAirSystem_condenser_X_1_XiVec_ind];
  checkRange(W[tank_boundary_ports_1_m_flow], "TOVEN_QIV.tank.boundary.ports[1].m_flow",
             boundsMassFlow);
  flowSourceAssertion(a, 22, W[tank_boundary_ports_1_m_flow]);
  return sectionContinue;
}

// --- The tank controller, the tank's balance and the selected states ------------

namespace {

// Equation texts used by solveScalarEquation. They are reported when it cannot solve the rate.
const ScalarEquationText pumpPressureRateText = {
    "der(TOVEN_QIV.tank.idealPump.volume.medium.p)",
    " -(if TOVEN_QIV.tank.tank.aboveLevel[3] then smooth(1, noEvent((if  "
    "-TOVEN_QIV.cleaningChamber.port_a.m_flow < 0 then "
    "0.35632645278492997*(TOVEN_QIV.cleaningChamber.port_a.m_flow*der(TOVEN_QIV.cleaningChamber."
    "port_a.m_flow)) else 0)))-9763.363446899999*der(TOVEN_QIV.tank.tank.levelAbovePort[3]) else "
    "(if pre(TOVEN_QIV.tank.tank.ports_m_flow_out[3]) then  -der(TOVEN_QIV.cleaningChamber.port_a.m_f...",
    "(if TOVEN_QIV.tank.tank.aboveLevel[3] then 1.0 else (if "
    "pre(TOVEN_QIV.tank.tank.ports_m_flow_out[3]) then 0.0 else 1.0))"};

const ScalarEquationText inletPressureDropRateText = {
    "der(TOVEN_QIV.cleaningChamber.pipe1.flowModel.dps_fg[1])",
    " -der(TOVEN_QIV.cleaningChamber.port_a.m_flow)",
    " -massFlowRate_dp_staticHead_Unique50:der(TOVEN_QIV.cleaningChamber.pipe1.flowModel.dps_fg[1], "
    "995.586, 995.586, 0.001, 0.001, 0.1, 0.2, 0.0, 0.031415926535897934, 2.5E-05, "
    "TOVEN_QIV.cleaningChamber.pipe1.flowModel.dp_small, 4000.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, "
    "0.0, 0.0, 0.0, 0.0, 0.0)"};

// The fresh-water valve: closed above 0.17 m3 in the tank, open again below
// 0.165 m3.
void tankVolumeController(const ModelArguments* a) {
  double* W = a->W;
  const double volume = W[controllerValve_tank_volume];
  const double preFull = modelData(a->did)->discretePre[0][2];
  // Only one relation is evaluated, depending on the pre state. Relation 23 switches the valve on
  // above 0.17. Relation 43 keeps it on until the volume falls below 0.165.
  const int full = preFull == 0 ? relation(a, 23, volume, 0.17) : relation(a, 43, volume, 0.165);
  W[controllerValve_hysteresis_y] = full ? 1.0 : 0.0;
  // The open valve feeds 0.3 into the model; the closed valve feeds nothing.
  W[boundary_MediumFluid_ports_1_m_flow] = W[controllerValve_hysteresis_y] == 0 ? -0.3 : -0.0;
  checkRange(W[boundary_MediumFluid_ports_1_m_flow], "boundary_MediumFluid.ports[1].m_flow",
             boundsMassFlow);
  flowSourceAssertion(a, 24, W[boundary_MediumFluid_ports_1_m_flow]);
}

}  // namespace

// Computes the controller's flow, then the tank's mass, volume and level rates. It then solves for
// the rates of the loop's remaining unknowns and combines the candidates' rates into the selected
// states' derivatives. It ends with the wall heat flow.
SectionResult derivativesTankController(const ModelArguments* a) {
  const double* X = a->X;
  double* W = a->W;
  double* F = a->F;
  ModelData* m = modelData(a->did);
  MixedSystemWork* t = &m->mixedSystem;
  tankVolumeController(a);

  // The outflow is subtracted from the port_a inflow. The outflows are port_a, the tank boundary
  // and the fresh-water source.
  W[der_tank_tank_m] = (W[cleaningChamber_port_a_m_flow] -
                        W[exhaustAirSystem_condenser_boundary2_ports_1_m_flow]) -
                       ((W[cleaningChamber_port_a_m_flow] + W[tank_boundary_ports_1_m_flow]) +
                        W[boundary_MediumFluid_ports_1_m_flow]);
  W[der_controllerValve_tank_volume] = W[der_tank_tank_m] * 0.0010044335697769957;
  // The level rate is 4 times the volume rate. For example, 0.001 m3/s gives 0.004.
  W[der_tank_tank_level] = W[der_controllerValve_tank_volume] * 4.0;
  const bool above = W[tank_tank_aboveLevel_3] != 0;
  W[der_tank_tank_levelAbovePort_3] = above ? W[der_tank_tank_level] : 0.0;

  // The pump's mass flow follows its gain only between the limits.
  const double gain = W[tank_idealPump_gainMassFlow_y];
  W[der_tank_idealPump_gainMassFlow_y] = W[der_tank_idealPump_firstOrder_y] * 3.33;
  // Relation 45 is evaluated only if relation 44 fails. When either holds, the flow rate is 0.
  const int limited = relation(a, 44, gain, pumpGainMax) || relation(a, 45, gain, pumpGainMin);
  W[der_cleaningChamber_port_a_m_flow] = limited ? 0.0 : W[der_tank_idealPump_gainMassFlow_y];

  // The derivative of the port 3 balance; with the port dry and its outflow
  // blocked it says nothing (0 = 0) and the saved value stays.
  const double m_flow = W[cleaningChamber_port_a_m_flow];
  const double m_flow_rate = W[der_cleaningChamber_port_a_m_flow];
  // Starts from saved value 4, so that the equation has a value to keep when den is 0.
  W[der_tank_idealPump_volume_medium_p] = m->savedValues[savedLatest][4];
  t->portOutflowPreRate = m->discretePre[0][0];
  const bool blocked = t->portOutflowPreRate != 0;
  // The same coefficient as J[0 + n*1] in loopJacobian.
  const double den = above ? 1.0 : (blocked ? 0.0 : 1.0);
  const double q = above ? (m_flow > 0 ? m_flow * 0.35632645278492997 * m_flow_rate : 0.0) -
                               W[der_tank_tank_levelAbovePort_3] * 9763.363446899999
                         : (blocked ? -m_flow_rate : 0.0);
  // Gets -q and den, which are the two sides of the differentiated port 3 balance.
  solveScalarEquation(&W[der_tank_idealPump_volume_medium_p], -q, den, pumpPressureRateText,
                      a->IUSER);

  // The inlet pipe's pressure drop follows its flow (the actual flow law,
  // without homotopy).
  t->inletFlowSlopeRate = inletPipeMassFlowSlope(W);
  // Starts from saved value 5, as for the pressure rate above.
  W[der_cleaningChamber_pipe1_flowModel_dps_fg_1] = m->savedValues[savedLatest][5];
  solveScalarEquation(&W[der_cleaningChamber_pipe1_flowModel_dps_fg_1], -m_flow_rate,
                      -t->inletFlowSlopeRate, inletPressureDropRateText, a->IUSER);
  W[547] = W[der_cleaningChamber_pipe1_flowModel_dps_fg_1] * -0.031415926535897934;
  // The two factors multiply to about 1, so this rate equals the pressure-drop rate.
  W[der_cleaningChamber_volume_water_medium_p] = W[547] * -31.830988618379067;

  // The selected states move with the candidates they stand for.
  const double* S = &W[stateSelectionMatrix];
  const double c0 = W[der_tank_idealPump_firstOrder_y], c1 = W[der_tank_idealPump_volume_medium_p],
               c2 = W[der_tank_tank_level], c3 = W[der_cleaningChamber_volume_water_medium_p];
  // S is read as 2 rows of 4 in candidate order c0 to c3. For example, with S = {0,1,0,0,
  // 0,0,1,0}, F is {c1, c2}.
  F[selectedState1] = S[0] * c0 + S[1] * c1 + S[2] * c2 + S[3] * c3;
  F[selectedState2] = S[4] * c0 + S[5] * c1 + S[6] * c2 + S[7] * c3;

  W[907] = X[tank_tank_medium_T] - X[tank_machineWall_heatCapacitor_T];
  // For example, a temperature difference of 3 gives a heat flow of 250.
  W[tank_machineWall_HeatPort_a_Q_flow] = W[907] * 83.33333333333333;
  return sectionContinue;
}

}  // namespace toven
