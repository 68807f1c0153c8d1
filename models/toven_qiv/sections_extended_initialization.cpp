// Piece 6, sections S25 to S29: the end of the extended initialisation. The
// condenser drain and the tank's fill flow, the tank and chamber walls'
// surface temperatures (extended initialization.nonlinear[1] and [2]), the
// initial energy balances and state derivatives, the condenser and fan, and
// the loop of the tank pump, the tank level and the chamber water pressure
// with the run-time selection of X[12] and X[13]
// (extended initialization.nonlinear[3]).

#include <math.h>

#include "models/toven_qiv/final_piece.h"
#include "models/toven_qiv/slots.h"
#include "models/toven_qiv/statement_patterns.h"

namespace toven {

namespace {

// The outflow switch of tank port 3 as the initial equations see its
// pre-value: the start value that the lambda = 0 section keeps
// (ports_m_flow_out_.start[3] in the model's texts).
double portOutflowStart(Did* did) { return modelData(did)->work.discreteStart[6]; }

// --- The walls' surface temperatures ------------------------------------------------
// Both walls start at 297.15 K.

void tankWallResidual(NlEvaluation* e, double* r) {
  // Residual of the tank wall's surface balance with 297.15 as its fixed temperature argument. The
  // solver drives r[0] to zero for the single unknown listed in tankWallVariables.
  r[0] = wallSurfaceBalance(tankWall, e->args->W, 297.15);
}
// This is the analytic 1x1 Jacobian for tankWallResidual. It must stay the slope of the same
// wallSurfaceBalance call, or the solver's steps no longer match the residual.
void tankWallJacobian(NlEvaluation* e, double* J) {
  J[0] = wallSurfaceBalanceSlope(tankWall, e->args->W);
}
// The same balance as tankWallResidual, but over chamberWall. It is solved by the second
// initialisation block.
void chamberWallResidual(NlEvaluation* e, double* r) {
  r[0] = wallSurfaceBalance(chamberWall, e->args->W, 297.15);
}
// The slope of chamberWallResidual, kept paired with it in the same way as the tank wall's pair.
void chamberWallJacobian(NlEvaluation* e, double* J) {
  J[0] = wallSurfaceBalanceSlope(chamberWall, e->args->W);
}

// 15 degrees Celsius: a fresh initialisation solves from below the room
// temperature the walls start at.
const double wallStart[] = {288.15};

}  // namespace

// clang-format off
const NlBlockDescriptor extendedInitializationSystem1 = {
    5, "Tag: extended initialization.nonlinear[1]", nlBlockInitialization,
    1, tankWallNames, wallNominal, tankWallVariables,
    wallStart, nullptr,  // start value; no saved values
    nullptr, 0,          // no blend list
    tankWallResidual, tankWallJacobian,
    nullptr, &nonlinearSystems};
// This descriptor has the same layout as system 1, with index 6 and the chamber wall's names and
// variables. It shares wallNominal and the 288.15 start with system 1, so changing wallStart moves
// both walls.
const NlBlockDescriptor extendedInitializationSystem2 = {
    6, "Tag: extended initialization.nonlinear[2]", nlBlockInitialization,
    1, chamberWallNames, wallNominal, chamberWallVariables,
    wallStart, nullptr,
    nullptr, 0,
    chamberWallResidual, chamberWallJacobian,
    nullptr, &nonlinearSystems};
// clang-format on

namespace {

// --- The loop of the pump, the tank level and the chamber water pressure -------

void pumpLoopResidual(NlEvaluation* e, double* r) {
  // Residual of the four-unknown loop. Row 0 is tank port 3's balance and row 1 is the pump's
  // limited flow. selectedStateResiduals fills the rows for the selected states.
  const ModelArguments* a = e->args;
  double* W = a->W;
  FinalPieceWork* t = &modelData(a->did)->finalPiece;
  inletPipeAndTankMedium(a);
  // The inverse is cached in FinalPieceWork because pumpLoopJacobian reads t->inverseDpNominal and
  // never sets it. A residual evaluation must therefore come before each Jacobian evaluation.
  t->inverseDpNominal = invGuarded(W[cleaningChamber_pipe1_flowModel_dp_nominal],
                                   "TOVEN_QIV.cleaningChamber.pipe1.flowModel.dp_nominal");
  W[cleaningChamber_port_a_m_flow] = homotopyOperator(
      inletPipeMassFlow(W),
      t->inverseDpNominal * W[cleaningChamber_pipe1_flowModel_m_flow_nominal] *
          W[cleaningChamber_pipe1_flowModel_dps_fg_1],
      a->did);
  pumpAndTankMasses(a);
  // The outflow switch's start value is cached here for the Jacobian's row 0, which selects on it
  // the same way tankPort3Balance receives it.
  t->portOutflowStart = portOutflowStart(a->did);
  // Relation 27 compares the pump gain's output with 1e60. The result is kept for pumpLoopJacobian
  // so the limiter's slope follows the same branch as the value.
  t->pumpGainAbove = relation(a, 27, W[tank_idealPump_gainMassFlow_y], 1e60);
  r[0] = tankPort3Balance(W, t->portOutflowStart);
  // The pump's mass flow is limited to [0.000333, 1e60].
  double limited = 1e60;
  // While relation 27 is false, relation 28 chooses between the clamp 0.000333 and y itself. While
  // relation 27 holds, the limited value stays 1e60.
  if (t->pumpGainAbove == 0)
    limited = relation(a, 28, W[tank_idealPump_gainMassFlow_y], 0.000333)
                  ? 0.000333
                  : W[tank_idealPump_gainMassFlow_y];
  // Row 1 makes the inlet flow equal the limited pump flow. Under homotopy the limit is blended
  // toward the unlimited y.
  r[1] = W[cleaningChamber_port_a_m_flow] -
         homotopyOperator(limited, W[tank_idealPump_gainMassFlow_y], a->did);
  selectedStateResiduals(a, r);
}

// J is column-major with four rows: J[row + 4 * column]. Rows 0 and 1 mirror pumpLoopResidual's
// two rows, and the selected-state rows come from selectedStateJacobianRows.
void pumpLoopJacobian(NlEvaluation* e, double* J) {
  const ModelArguments* a = e->args;
  const double* W = a->W;
  Did* did = a->did;
  FinalPieceWork* t = &modelData(did)->finalPiece;
  const int aboveLevel = W[tank_tank_aboveLevel_3] != 0;
  const double m_flow = W[cleaningChamber_port_a_m_flow];
  // d m_flow / d p of the chamber water (d dps_fg[1] / d p is 1).
  t->inletFlowSlope = homotopyOperator(
      inletPipeMassFlowSlope(W),
      t->inverseDpNominal * W[cleaningChamber_pipe1_flowModel_m_flow_nominal], did);
  // This uses the same choice as den in extendedInitialSystem1's pump pressure equation. The entry
  // is 1 above port 3's level; below it, the entry is 0 when the outflow start is set and 1
  // otherwise.
  J[0 + 4 * 1] = aboveLevel ? 1.0 : (t->portOutflowStart != 0 ? 0.0 : 1.0);
  // The product is non-zero only while the level is above port 3. There it equals the -9763.36
  // factor that multiplies the level rate in extendedInitialSystem1.
  J[0 + 4 * 2] = (aboveLevel ? -9763.363446899999 : 0.0) * (aboveLevel ? 1.0 : 0.0);
  const double balanceSlope = aboveLevel ? (-m_flow < 0 ? 0.35632645278492997 * m_flow : 0.0)
                                         : (t->portOutflowStart != 0 ? -1.0 : 0.0);
  J[0 + 4 * 3] = t->inletFlowSlope * balanceSlope;
  double unlimited = 0.0;
  if (t->pumpGainAbove == 0)
    unlimited = relation(a, 28, W[tank_idealPump_gainMassFlow_y], 0.000333) ? 0.0 : 1.0;
  // This is the limiter's slope: 0 when clamped by relation 28, 1 otherwise, and 0 whenever
  // relation 27 holds. Homotopy blends it toward 1 and it is scaled by -3.33. It uses the
  // pumpGainAbove cached by the residual.
  J[1 + 4 * 0] = -3.33 * homotopyOperator(unlimited, 1.0, did);
  J[1 + 4 * 3] = t->inletFlowSlope;
  // updateStateSelection is called last, so it sees J with every entry this function writes
  // already in place.
  selectedStateJacobianRows(W, J);
  updateStateSelection(e, J);
}

}  // namespace

// clang-format off
const NlBlockDescriptor extendedInitializationSystem3 = {
    7, "Tag: extended initialization.nonlinear[3]", nlBlockInitialization,
    stateCandidateCount, stateCandidateNames, stateCandidateNominals, stateCandidateSlots,
    nullptr, nullptr,  // the candidates start from their current values
    nullptr, 0,
    pumpLoopResidual, pumpLoopJacobian,
    nullptr, &nonlinearSystems};
// clang-format on

namespace {

// Each row gives a name for messages, the W slot to check, and its bounds. All rows are checked
// after block 3 is solved.
const RangeCheckRow pumpLoopChecks[] = {
    {"TOVEN_QIV.tank.idealPump.volume.medium.p", tank_idealPump_volume_medium_p, &boundsPressure},
    {"TOVEN_QIV.cleaningChamber.volume_water.medium.p", cleaningChamber_volume_water_medium_p,
     &boundsPressure},
    {"TOVEN_QIV.heatExchanger.pipe.mediums[1].d", heatExchanger_pipe_mediums_1_d, &boundsDensity},
    {"TOVEN_QIV.heatExchanger.port_b.h_outflow", heatExchanger_port_b_h_outflow,
     &boundsSpecificEnthalpy},
    {"TOVEN_QIV.heatExchanger.pipe.mediums[1].u", heatExchanger_pipe_mediums_1_u,
     &boundsSpecificEnergy},
    {"TOVEN_QIV.tank.tank.medium.u", tank_tank_medium_u, &boundsSpecificEnergy},
    {"TOVEN_QIV.cleaningChamber.port_a.m_flow", cleaningChamber_port_a_m_flow, &boundsForwardMassFlow},
    {"TOVEN_QIV.heatExchanger.pipe.ms[1]", heatExchanger_pipe_ms_1, &boundsNonNegative},
    {"TOVEN_QIV.tank.tank.m", tank_tank_m, &boundsNonNegative},
};

}  // namespace

// This is called from extendedInitialSystem3 only after solveBlock for system 3 has returned
// without leaving the piece.
void checkLoopRanges(const double* W) {
  // The row count comes from sizeof, so adding a row to pumpLoopChecks needs no other change.
  checkRanges(W, pumpLoopChecks, sizeof pumpLoopChecks / sizeof pumpLoopChecks[0]);
}

// --- S25 ---------------------------------------------------------------------------

SectionResult extendedInitialSystem1(const ModelArguments* a) {
  double* W = a->W;
  double* X = a->X;
  Did* did = a->did;
  // This is the condenser's inlet temperature converted from kelvin to Celsius by subtracting
  // 273.15.
  W[exhaustAirSystem_condenser_fromKelvin_Celsius] = W[exhaustAirSystem_condenser_T_1_T] - 273.15;
  condenserDrain(a);

  // Each flow source's value passes a range check and then flowSourceAssertion under its own
  // relation index: 22 here and 24 for the fill flow.
  W[tank_boundary_ports_1_m_flow] = a->U[u_fan] * W[exhaustAirSystem_condenser_X_1_XiVec_ind];
  checkRange(W[tank_boundary_ports_1_m_flow], "TOVEN_QIV.tank.boundary.ports[1].m_flow",
             boundsMassFlow);
  flowSourceAssertion(a, 22, W[tank_boundary_ports_1_m_flow]);

  // The fill valve of the hysteresis controller closes above 0.17 m3.
  W[controllerValve_hysteresis_y] = relation(a, 23, W[controllerValve_tank_volume], 0.17);
  // With relation 23 false the fill port's flow is -0.3; with it true the flow is 0.
  W[boundary_MediumFluid_ports_1_m_flow] = -(W[controllerValve_hysteresis_y] != 0 ? 0.0 : 0.3);
  checkRange(W[boundary_MediumFluid_ports_1_m_flow], "boundary_MediumFluid.ports[1].m_flow",
             boundsMassFlow);
  flowSourceAssertion(a, 24, W[boundary_MediumFluid_ports_1_m_flow]);

  // The chamber flow enters with both signs and cancels. The tank mass rate is then minus the sum
  // of the condenser, boundary and fill port flows. For example, 0.01, 0 and -0.3 give 0.29.
  W[der_tank_tank_m] =
      (W[cleaningChamber_port_a_m_flow] - W[exhaustAirSystem_condenser_boundary2_ports_1_m_flow]) -
      ((W[cleaningChamber_port_a_m_flow] + W[tank_boundary_ports_1_m_flow]) +
       W[boundary_MediumFluid_ports_1_m_flow]);
  // The mass rate is scaled to a volume rate, and the volume rate by 4 to a level rate. The level
  // rate counts above port 3 only while aboveLevel[3] is set.
  W[der_controllerValve_tank_volume] = W[der_tank_tank_m] * 0.0010044335697769957;
  W[der_tank_tank_level] = W[der_controllerValve_tank_volume] * 4.0;
  W[der_tank_tank_levelAbovePort_3] =
      W[tank_tank_aboveLevel_3] != 0.0 ? W[der_tank_tank_level] : 0.0;

  // The pump volume's pressure follows the level above port 3, or the
  // chamber inlet's flow while the port runs dry.
  const double outflowStart = portOutflowStart(did);
  const double m_flow = W[cleaningChamber_port_a_m_flow];
  const double dm_flow = W[der_cleaningChamber_port_a_m_flow];
  double den, num;
  // den and num reproduce the two expressions in pumpPressureRate's texts. For example, above the
  // level with m_flow = 0.1, dm_flow = 0.5 and no level change, num = -(0.3563*0.1*0.5) = -0.0178
  // and den = 1.
  if (W[tank_tank_aboveLevel_3] != 0.0) {
    den = 1.0;
    num = -((-m_flow < 0.0 ? m_flow * 0.35632645278492997 * dm_flow : 0.0) -
            W[der_tank_tank_levelAbovePort_3] * 9763.363446899999);
  } else {
    den = outflowStart != 0.0 ? 0.0 : 1.0;
    num = -(outflowStart != 0.0 ? -dm_flow : 0.0);
  }
  static const ScalarEquationText pumpPressureRate = {
      "der(TOVEN_QIV.tank.idealPump.volume.medium.p)",
      " -(if TOVEN_QIV.tank.tank.aboveLevel[3] then smooth(1, noEvent((if  "
      "-TOVEN_QIV.cleaningChamber.port_a.m_flow < 0 then "
      "0.35632645278492997*(TOVEN_QIV.cleaningChamber.port_a.m_flow*der(TOVEN_QIV.cleaningChamber."
      "port_a.m_flow)) else 0)))-9763.363446899999*der(TOVEN_QIV.tank.tank.levelAbovePort[3]) else "
      "(if TOVEN_QIV.tank.tank.ports_m_flow_out_.start[3] then  "
      "-der(TOVEN_QIV.cleaningChamber.port_a.m...",
      "(if TOVEN_QIV.tank.tank.aboveLevel[3] then 1.0 else (if "
      "TOVEN_QIV.tank.tank.ports_m_flow_out_.start[3] then 0.0 else 1.0))"};
  // The slot is zeroed before solveScalarEquation writes the solution of the equation formed from
  // num and den into it. pumpPressureRate supplies the texts for its messages.
  W[der_tank_idealPump_volume_medium_p] = 0.0;
  solveScalarEquation(&W[der_tank_idealPump_volume_medium_p], num, den, pumpPressureRate,
                      a->IUSER);

  // The two factors multiply to 1, so the chamber water's pressure rate equals the rate of
  // dps_fg[1], routed through W[547].
  W[547] = W[der_cleaningChamber_pipe1_flowModel_dps_fg_1] * -0.031415926535897934;
  W[der_cleaningChamber_volume_water_medium_p] = W[547] * -31.830988618379067;
  // This is the tank wall's heat flow from the tank temperature's excess over 297.15. For example,
  // 300.15 K gives 3 * 83.33 = 250.
  W[907] = X[tank_tank_medium_T] - 297.15;
  W[tank_machineWall_HeatPort_a_Q_flow] = W[907] * 83.33333333333333;

  // Block 1 solves the tank wall's surface temperature. A sectionLeavePiece result is passed
  // straight up, and the range check runs only after a solve that did not leave the piece.
  if (solveBlock(&extendedInitializationSystem1, &modelData(did)->blocks.extendedInitialization1, a) ==
      sectionLeavePiece)
    return sectionLeavePiece;
  checkRange(W[tank_machineWall_thermalResistor1_port_b_T],
             "TOVEN_QIV.tank.machineWall.thermalResistor1.port_b.T", boundsNonNegative);

  // The wall's net heat is the tank-side flow minus the conduction found by block 1. Scaled, it
  // gives the wall heat capacitor's temperature rate.
  W[916] = W[tank_machineWall_HeatPort_a_Q_flow] - W[tankWall.conduction];
  PopAllMarks();
  a->F[tank_machineWall_heatCapacitor_T] = W[916] * 0.00040816326530612246;
  W[multiSum_u_4] = a->U[u_tankHeater] * 10000.0;

  // The heat-exchanger branch towards the boundary.
  W[heatExchanger_pipe1_port_b_p] =
      (-700000.0 - X[heatExchanger_pipe_mediums_1_p] * 2.0) * -0.3333333333333333;
  checkRange(W[heatExchanger_pipe1_port_b_p], "TOVEN_QIV.heatExchanger.pipe1.port_b.p",
             boundsPressure);
  W[1265] = (W[heatExchanger_pipe1_port_b_p] - 700000.0) * 0.0005490511215196425;
  W[1275] = W[1265] * -1821.3240275918909;
  // W[1438] is also read by heatExchangerAndTank for Wb_flows[1], so this section must run before
  // extendedInitialSystem2.
  W[1422] = (X[heatExchanger_pipe_mediums_1_p] - W[heatExchanger_pipe1_port_b_p]) *
            0.0005490511215196425;
  W[1438] = W[1422] * -1821.3240275918909;
  W[boundary_ports_1_m_flow] = W[1438] * -0.0006778000000000001;
  checkRange(W[boundary_ports_1_m_flow], "boundary.ports[1].m_flow", boundsMassFlow);
  const double toBoundary = W[boundary_ports_1_m_flow];
  // The direction picks the enthalpy. When -toBoundary >= 0 the flow is scaled by 1005.45;
  // otherwise it uses port_b's h_outflow. For example, toBoundary = -0.01 gives -10.05.
  W[heatExchanger_pipe_H_flows_1] = -toBoundary >= 0.0
                                        ? toBoundary * 1005.45
                                        : -W[heatExchanger_port_b_h_outflow] * toBoundary;
  checkRange(W[heatExchanger_pipe_H_flows_1], "TOVEN_QIV.heatExchanger.pipe.H_flows[1]",
             boundsHeatFlow);
  return sectionContinue;
}

// --- S26 ---------------------------------------------------------------------------

SectionResult mixingWeightSimplified(const ModelArguments* a) {
  // The weight is built from the two reverse flows, max(-m, 0) each. It is stored in
  // stream_alpha7, which heatExchangerAndTank reads, so this section must run before
  // extendedInitialSystem2.
  mixingWeight(&modelData(a->did)->finalPiece.stream_alpha7,
               scalarMax(-a->W[pipe_port_a_m_flow], 0.0) +
                   scalarMax(-a->W[heatingRegister_port_b_m_flow], 0.0));
  return sectionContinue;
}

// --- S27 ---------------------------------------------------------------------------

namespace {

// These three rows are checked together once all three tank enthalpy flows are set.
const RangeCheckRow tankEnthalpyFlowChecks[] = {
    {"TOVEN_QIV.tank.tank.H_flow_top[1]", tank_tank_H_flow_top_1, &boundsHeatFlow},
    {"TOVEN_QIV.tank.tank.H_flow_top[2]", tank_tank_H_flow_top_2, &boundsHeatFlow},
    {"TOVEN_QIV.tank.tank.port_b_H_flow_bottom[1]", tank_tank_port_b_H_flow_bottom_1,
     &boundsHeatFlow},
};

// Its third text matches the coefficient passed to solveScalarEquation for F[tank_tank_medium_T],
// and its second matches the numerator.
const ScalarEquationText tankTemperatureRate = {
    "der(TOVEN_QIV.tank.tank.medium.T)",
    " -(TOVEN_QIV.multiSum.u[4]+TOVEN_QIV.heatExchanger.pipe.Hb_flows[1]+TOVEN_QIV.heatExchanger."
    "pipe.Wb_flows[1]+TOVEN_QIV.tank.tank.Hb_flow-TOVEN_QIV.tank.machineWall.HeatPort_a.Q_flow+(-1."
    "0)*(der(TOVEN_QIV.heatExchanger.pipe.ms[1])*TOVEN_QIV.heatExchanger.pipe.mediums[1].u)-der("
    "TOVEN_QIV.tank.tank.m)*TOVEN_QIV.tank.tank.medium.u)",
    "(-718.3991962433336)*TOVEN_QIV.heatExchanger.pipe.ms[1]-4184.0*TOVEN_QIV.tank.tank.m"};
// The enthalpy a flow carries, chosen by its direction: the first value
// while m_flow > 0, else the second.
double carried(double m_flow, double leaving, double entering) {
  // At m_flow == 0 the entering value is chosen.
  return m_flow > 0.0 ? leaving : entering;
}

// The heat-exchanger pipe and the tank: F[6].
void heatExchangerAndTank(const ModelArguments* a) {
  double* W = a->W;
  double* X = a->X;
  double* F = a->F;
  const FinalPieceWork* t = &modelData(a->did)->finalPiece;
  // Each reverse flow is turned into a weight using alpha7 from mixingWeightSimplified. The pairs
  // follow the expression text passed for messages: the register's weight goes with its h_outflow,
  // and the pipe's weight goes with -1005.45.
  const double a7 = t->stream_alpha7.alpha;
  const double fromPipe = streamWeight(a7, scalarMax(-W[pipe_port_a_m_flow], 0.0));
  const double fromRegister = streamWeight(a7, scalarMax(-W[heatingRegister_port_b_m_flow], 0.0));
  const double weights[] = {fromRegister, fromPipe};
  const double enthalpies[] = {W[heatingRegister_port_b_h_outflow], -1005.45};
  W[heatExchanger_valveLinear_port_a_h_outflow] = streamMixDivide(
      2, weights, enthalpies,
      "(stream_alpha7*max( -TOVEN_QIV.heatingRegister.port_b.m_flow, "
      "0.0)+1E-10*(1.0-stream_alpha7))*TOVEN_QIV.heatingRegister.port_b.h_outflow-1005.45*(stream_"
      "alpha7*max( -TOVEN_QIV.pipe.port_a.m_flow, 0.0)+1E-10*(1.0-stream_alpha7))",
      "stream_alpha7*max( -TOVEN_QIV.pipe.port_a.m_flow, "
      "0.0)+1E-10*(1.0-stream_alpha7)+stream_alpha7*max( -TOVEN_QIV.heatingRegister.port_b.m_flow, "
      "0.0)+1E-10*(1.0-stream_alpha7)");
  checkRange(W[heatExchanger_valveLinear_port_a_h_outflow],
             "TOVEN_QIV.heatExchanger.valveLinear.port_a.h_outflow", boundsSpecificEnthalpy);

  const double m_b = W[heatExchanger_port_b_m_flow];
  // The enthalpy of the port_b flow is chosen by its direction. For -m_b >= 0 it is the port's own
  // h_outflow; otherwise it is the mixed enthalpy just computed.
  W[heatExchanger_pipe_H_flows_2] = -m_b >= 0.0
                                        ? -W[heatExchanger_port_b_h_outflow] * m_b
                                        : -W[heatExchanger_valveLinear_port_a_h_outflow] * m_b;
  checkRange(W[heatExchanger_pipe_H_flows_2], "TOVEN_QIV.heatExchanger.pipe.H_flows[2]",
             boundsHeatFlow);
  W[heatExchanger_pipe_Hb_flows_1] =
      W[heatExchanger_pipe_H_flows_1] - W[heatExchanger_pipe_H_flows_2];
  // divGuarded divides the scaled flow sum by the pipe's density and carries both expressions'
  // texts for its error message.
  W[1450] = divGuarded((W[boundary_ports_1_m_flow] + m_b) * -910.6620137959454,
                       "(-910.6620137959454)*(boundary.ports[1].m_flow+TOVEN_QIV.heatExchanger."
                       "port_b.m_flow)",
                       W[heatExchanger_pipe_mediums_1_d],
                       "TOVEN_QIV.heatExchanger.pipe.mediums[1].d");
  W[heatExchanger_pipe_Wb_flows_1] =
      (W[1450] * 0.0005490511215196425) *
      (((W[heatExchanger_valveLinear_port_a_p] - W[heatExchanger_pipe1_port_b_p]) + W[1438]) +
       W[1439]);

  // The tank's enthalpy flows through its top and bottom ports.
  W[cleaningChamber_port_a_h_outflow] = (X[cleaningChamber_volume_water_medium_T] - 273.15) * 4184.0;
  checkRange(W[cleaningChamber_port_a_h_outflow], "TOVEN_QIV.cleaningChamber.port_a.h_outflow",
             boundsSpecificEnthalpy);
  const double m_chamber = W[cleaningChamber_port_a_m_flow];
  const double m_fill = W[boundary_MediumFluid_ports_1_m_flow];
  const double m_vapour = W[tank_boundary_ports_1_m_flow];
  W[tank_tank_H_flow_top_1] = m_chamber * W[cleaningChamber_port_a_h_outflow];
  W[tank_tank_H_flow_top_2] = W[exhaustAirSystem_condenser_boundary2_ports_1_m_flow] * -100416.0;
  // A negative boundary flow carries 83680; otherwise the flow carries port_a2's h_outflow. For
  // example, m_vapour = -0.02 gives 0.02 * 83680 = 1673.6.
  W[tank_tank_port_b_H_flow_bottom_1] = -m_vapour * carried(-m_vapour, 83680.0, W[port_a2_h_outflow]);
  checkRanges(W, tankEnthalpyFlowChecks, 3);
  W[tank_port_b_h_outflow] = (X[tank_idealPump_volume_medium_T] - 273.15) * 4184.0;
  checkRange(W[tank_port_b_h_outflow], "TOVEN_QIV.tank.port_b.h_outflow", boundsSpecificEnthalpy);
  W[tank_tank_port_b_H_flow_bottom_3] =
      -m_chamber * carried(-m_chamber, W[tank_port_b_h_outflow], W[port_a2_h_outflow]);
  checkRange(W[tank_tank_port_b_H_flow_bottom_3], "TOVEN_QIV.tank.tank.port_b_H_flow_bottom[3]",
             boundsHeatFlow);
  W[tank_tank_port_b_H_flow_bottom_4] = -m_fill * carried(-m_fill, 83680.0, W[port_a2_h_outflow]);
  checkRange(W[tank_tank_port_b_H_flow_bottom_4], "TOVEN_QIV.tank.tank.port_b_H_flow_bottom[4]",
             boundsHeatFlow);
  // Hb_flow is the sum of all five port flows just set. Any flow left out here changes the tank's
  // energy balance.
  W[tank_tank_Hb_flow] =
      (((W[tank_tank_H_flow_top_1] + W[tank_tank_H_flow_top_2]) +
        W[tank_tank_port_b_H_flow_bottom_1]) +
       W[tank_tank_port_b_H_flow_bottom_3]) +
      W[tank_tank_port_b_H_flow_bottom_4];

  W[der_heatExchanger_pipe_ms_1] = m_b - W[boundary_ports_1_m_flow];
  checkRange(W[der_heatExchanger_pipe_ms_1], "der(TOVEN_QIV.heatExchanger.pipe.ms[1])",
             boundsMassFlow);
  // t1 and t2 are kept for the internal-energy rates computed after F[tank_tank_medium_T] is
  // solved.
  const double t1 = W[der_heatExchanger_pipe_ms_1] * W[heatExchanger_pipe_mediums_1_u];
  const double t2 = W[der_tank_tank_m] * W[tank_tank_medium_u];
  // F[6] is zeroed and then solved. The denominator passed here is the one the equation text
  // names, combining the pipe's and the tank's masses.
  F[tank_tank_medium_T] = 0.0;
  solveScalarEquation(
      &F[tank_tank_medium_T],
      -((((((W[multiSum_u_4] + W[heatExchanger_pipe_Hb_flows_1]) + W[heatExchanger_pipe_Wb_flows_1]) +
           W[tank_tank_Hb_flow]) -
          W[tank_machineWall_HeatPort_a_Q_flow]) +
         t1 * -1.0) -
        t2),
      W[heatExchanger_pipe_ms_1] * -718.3991962433336 - W[tank_tank_m] * 4184.0,
      tankTemperatureRate, a->IUSER);
  // These use the temperature rate just solved, so they cannot move above solveScalarEquation.
  W[1196] = F[tank_tank_medium_T] * 1005.45;
  W[1481] = W[1196] - F[tank_tank_medium_T] * 287.0508037566665;
  W[1369] = t1 + W[heatExchanger_pipe_ms_1] * W[1481];
  W[962] = F[tank_tank_medium_T] * 4184.0;
  W[971] = t2 + W[tank_tank_m] * W[962];

}

// Pipe 4 of the heating register: F[9] and F[10].
void heatingRegisterPipe(const ModelArguments* a) {
  double* W = a->W;
  double* X = a->X;
  double* F = a->F;
  const double m_in = W[boundary1_ports_1_m_flow];
  const double m_out = W[heatingRegister_port_b_m_flow];
  // The sign of each port flow picks the enthalpy. When -m_in >= 0 the inflow uses the fixed
  // 1005.45 factor; otherwise it uses port_b's h_outflow.
  W[heatingRegister_pipe4_H_flows_1] =
      -m_in >= 0.0 ? m_in * 1005.45 : -W[heatingRegister_massFlowRate_Out_port_b_h_outflow] * m_in;
  checkRange(W[heatingRegister_pipe4_H_flows_1], "TOVEN_QIV.heatingRegister.pipe4.H_flows[1]",
             boundsHeatFlow);
  W[heatingRegister_pipe4_H_flows_2] =
      -m_out >= 0.0 ? -W[heatingRegister_massFlowRate_Out_port_b_h_outflow] * m_out
                    : -W[heatingRegister_massFlowRate_Out_port_a_h_outflow] * m_out;
  checkRange(W[heatingRegister_pipe4_H_flows_2], "TOVEN_QIV.heatingRegister.pipe4.H_flows[2]",
             boundsHeatFlow);
  W[1707] = W[heatingRegister_pipe4_H_flows_1] - W[heatingRegister_pipe4_H_flows_2];
  // The density is pressure over 287.05 times temperature, with divGuarded guarding the divisor.
  W[heatingRegister_pipe4_mediums_1_d] =
      divGuarded(X[heatingRegister_pipe4_mediums_1_p], "TOVEN_QIV.heatingRegister.pipe4.mediums[1].p",
                 X[heatingRegister_pipe4_mediums_1_T] * 287.0508037566665,
                 "287.0508037566665*TOVEN_QIV.heatingRegister.pipe4.mediums[1].T");
  checkRange(W[heatingRegister_pipe4_mediums_1_d], "TOVEN_QIV.heatingRegister.pipe4.mediums[1].d",
             boundsDensity);
  W[1784] = divGuarded((m_in + m_out) * -7.07355302630646,
                       "(-7.07355302630646)*(boundary1.ports[1].m_flow+TOVEN_QIV.heatingRegister."
                       "port_b.m_flow)",
                       W[heatingRegister_pipe4_mediums_1_d],
                       "TOVEN_QIV.heatingRegister.pipe4.mediums[1].d");
  W[1709] = (W[1784] * 0.07068583470577035) *
            (((W[heatingRegister_pipe1_port_a_p] - W[heatingRegister_pipe_port_b_p]) + W[1772]) +
             W[1773]);
  // W[203] is also summed into F[energyIntegral] by chamberAirAndSums, so this function must run
  // first.
  W[203] = 2.757 * a->U[u_heating_register];
  W[der_heatingRegister_pipe4_Us_1] = (W[1707] + W[1709]) + W[203];
  W[der_heatingRegister_pipe4_ms_1] = m_out - m_in;
  checkRange(W[der_heatingRegister_pipe4_ms_1], "der(TOVEN_QIV.heatingRegister.pipe4.ms[1])",
             boundsMassFlow);
  W[heatingRegister_pipe4_mediums_1_u] = W[heatingRegister_massFlowRate_Out_port_b_h_outflow] -
                                         X[heatingRegister_pipe4_mediums_1_T] * 287.0508037566665;
  checkRange(W[heatingRegister_pipe4_mediums_1_u], "TOVEN_QIV.heatingRegister.pipe4.mediums[1].u",
             boundsSpecificEnergy);
  // The pipe's mass is its density times a fixed factor. Its rate is set by the mass balance
  // above, not by differentiating this line.
  W[heatingRegister_pipe4_ms_1] = W[heatingRegister_pipe4_mediums_1_d] * 0.021205750411731103;
  checkRange(W[heatingRegister_pipe4_ms_1], "TOVEN_QIV.heatingRegister.pipe4.ms[1]",
             boundsNonNegative);
  W[der_heatingRegister_pipe4_mediums_1_u] = 0.0;
  // The numerator and the coefficient -ms are formed from the mass rate, the specific energy and
  // the energy rate. pipe4EnergyRate supplies the message texts.
  solveScalarEquation(&W[der_heatingRegister_pipe4_mediums_1_u],
                      W[der_heatingRegister_pipe4_ms_1] * W[heatingRegister_pipe4_mediums_1_u] -
                          W[der_heatingRegister_pipe4_Us_1],
                      -W[heatingRegister_pipe4_ms_1], pipe4EnergyRate, a->IUSER);
  F[heatingRegister_pipe4_mediums_1_T] = W[der_heatingRegister_pipe4_mediums_1_u] * 0.001391983740000293;
  W[1514] = F[heatingRegister_pipe4_mediums_1_T] * 1005.45;
  W[der_heatingRegister_pipe4_mediums_1_d] = W[der_heatingRegister_pipe4_ms_1] * 47.157020175376395;
  // gasPressureRate writes F[heatingRegister_pipe4_mediums_1_p] from the pressure, the
  // temperature, and both of their rates.
  gasPressureRate(a, X[heatingRegister_pipe4_mediums_1_p], X[heatingRegister_pipe4_mediums_1_T],
                  W[der_heatingRegister_pipe4_mediums_1_d], F[heatingRegister_pipe4_mediums_1_T],
                  pipe4PressureRate, 0.0, &F[heatingRegister_pipe4_mediums_1_p]);
}

// The heat-exchanger pipe's pressure: F[8], from its density and F[6].
void heatExchangerPressureRate(const ModelArguments* a) {
  double* W = a->W;
  const double* X = a->X;
  double* F = a->F;
  // This reads F[tank_tank_medium_T], so heatExchangerAndTank must have run first.
  W[der_heatExchanger_pipe_mediums_1_d] = W[der_heatExchanger_pipe_ms_1] * 1821.3240275918909;
  gasPressureRate(a, X[heatExchanger_pipe_mediums_1_p], X[tank_tank_medium_T],
                  W[der_heatExchanger_pipe_mediums_1_d], F[tank_tank_medium_T],
                  exchangerPressureRate, 0.0, &F[heatExchanger_pipe_mediums_1_p]);
}

// The pump volume and the chamber's water volume: F[7] and F[3].
void pumpAndChamberWater(const ModelArguments* a) {
  double* W = a->W;
  double* X = a->X;
  double* F = a->F;
  const double m_flow = W[cleaningChamber_port_a_m_flow];
  // This is the pump volume's inlet flow. Forward flow carries port_a2's enthalpy; reverse flow
  // carries the tank port_b's.
  W[tank_idealPump_volume_ports_H_flow_1] =
      m_flow * carried(m_flow, W[port_a2_h_outflow], W[tank_port_b_h_outflow]);
  checkRange(W[tank_idealPump_volume_ports_H_flow_1],
             "TOVEN_QIV.tank.idealPump.volume.ports_H_flow[1]", boundsHeatFlow);
  W[tank_idealPump_volume_ports_H_flow_2] =
      -m_flow * carried(-m_flow, W[cleaningChamber_port_a_h_outflow], W[tank_port_b_h_outflow]);
  checkRange(W[tank_idealPump_volume_ports_H_flow_2],
             "TOVEN_QIV.tank.idealPump.volume.ports_H_flow[2]", boundsHeatFlow);
  // The sum of both port flows is scaled twice to the pump volume's temperature rate.
  W[1120] = W[tank_idealPump_volume_ports_H_flow_1] + W[tank_idealPump_volume_ports_H_flow_2];
  W[1112] = W[1120] * 1.0044335697769955;
  F[tank_idealPump_volume_medium_T] = W[1112] * 0.0002390057361376673;

  W[cleaningChamber_volume_water_ports_H_flow_1] =
      m_flow * carried(m_flow, W[tank_port_b_h_outflow], W[cleaningChamber_port_a_h_outflow]);
  checkRange(W[cleaningChamber_volume_water_ports_H_flow_1],
             "TOVEN_QIV.cleaningChamber.volume_water.ports_H_flow[1]", boundsHeatFlow);
  W[cleaningChamber_volume_water_ports_H_flow_2] =
      -m_flow * carried(-m_flow, 100416.0, W[cleaningChamber_port_a_h_outflow]);
  checkRange(W[cleaningChamber_volume_water_ports_H_flow_2],
             "TOVEN_QIV.cleaningChamber.volume_water.ports_H_flow[2]", boundsHeatFlow);
  W[652] = W[cleaningChamber_volume_water_ports_H_flow_1] +
           W[cleaningChamber_volume_water_ports_H_flow_2];
  // The exchange term with 297.15 is 40 per kelvin. For example, 300.15 K gives -120. W[653] is
  // reused for the moist air in chamberAirAndSums.
  W[806] = 297.15 - X[cleaningChamber_volume_water_medium_T];
  W[653] = W[806] * 40.0;
  W[648] = W[652] + W[653];
  W[640] = W[648] * 0.10044335697769957;
  F[cleaningChamber_volume_water_medium_T] = W[640] * 0.0002390057361376673;
}

// After the chamber wall's loop: F[4], the moist air's F[2], and the two
// sums F[0] (power) and F[1] (heat lost by both walls).
void chamberAirAndSums(const ModelArguments* a) {
  double* W = a->W;
  double* F = a->F;
  const double* U = a->U;
  // This is the conduction found by block 2, solved just before in extendedInitialSystem2.
  W[716] = -W[chamberWall.conduction];
  PopAllMarks();
  F[cleaningChamber_machineWall_heatCapacitor_T] = W[716] * 0.00020408163265306123;
  const double m_pipe = W[pipe_port_a_m_flow];
  // Positive pipe flow carries the pipe's port_b enthalpy; otherwise it carries -1005.45.
  W[cleaningChamber_volume_moist_air_ports_H_flow_2] =
      m_pipe * carried(m_pipe, W[pipe_port_b_h_outflow], -1005.45);
  checkRange(W[cleaningChamber_volume_moist_air_ports_H_flow_2],
             "TOVEN_QIV.cleaningChamber.volume_moist_air.ports_H_flow[2]", boundsHeatFlow);
  // The moist air's temperature rate uses W[653] from pumpAndChamberWater, so that function must
  // run first.
  F[cleaningChamber_volume_moist_air_medium_T] =
      ((W[653] + m_pipe * -1005.45) - W[cleaningChamber_volume_moist_air_ports_H_flow_2]) *
      -4.06792531244562e-05;
  const double dT = F[cleaningChamber_volume_moist_air_medium_T];
  W[340] = dT * -0.003997664798173877;
  W[354] = W[340] * 0.06912;
  // The third port's flow is a scaled term of the temperature rate minus the pipe flow. Its
  // enthalpy flow follows at the fixed -1005.45.
  W[cleaningChamber_volume_moist_air_ports_3_m_flow] = W[354] - m_pipe;
  checkRange(W[cleaningChamber_volume_moist_air_ports_3_m_flow],
             "TOVEN_QIV.cleaningChamber.volume_moist_air.ports[3].m_flow", boundsMassFlow);
  W[cleaningChamber_volume_moist_air_ports_H_flow_3] =
      W[cleaningChamber_volume_moist_air_ports_3_m_flow] * -1005.45;
  checkRange(W[cleaningChamber_volume_moist_air_ports_H_flow_3],
             "TOVEN_QIV.cleaningChamber.volume_moist_air.ports_H_flow[3]", boundsHeatFlow);
  W[223] = dT * 1005.45;
  W[343] = W[223] - dT * 287.0508037566665;
  W[352] = W[343] * 0.08210806927101165 - W[354] * 86302.59633629344;
  W[356] = W[352] - (W[cleaningChamber_volume_moist_air_ports_H_flow_2] +
                     W[cleaningChamber_volume_moist_air_ports_H_flow_3]);
  W[428] = dT * 24500.0;

  // The power sum adds the heating register's W[203], the two power inputs at 180 and 250, the
  // pump and heater terms, and W[207].
  W[319] = U[u_power180] * 180.0;
  W[320] = U[u_power250] * 250.0;
  W[204] = W[319] + W[320];
  // The pump's term is |u_pump|^0.7 * 2200. For example, u_pump = 1 gives 2200, and u_pump = -1
  // gives the same value because of fabs.
  W[1071] = powGuarded(fabs(U[u_pump]), "abs(u_pump)", 0.7, "0.7");
  W[205] = W[1071] * 2200.0;
  W[207] = W[2061] * 550.0;
  F[energyIntegral] = (((W[203] + W[204]) + W[205]) + W[multiSum_u_4]) + W[207];
  // Each wall's loss is its radiation plus its convection, read from the wall structs after both
  // blocks are solved.
  W[215] = W[tankWall.radiation] + W[tankWall.convection];
  W[217] = W[chamberWall.radiation] + W[chamberWall.convection];
  F[heatLossIntegral] = W[215] + W[217];
}

}  // namespace

// The order is fixed. F[6] from heatExchangerAndTank feeds heatExchangerPressureRate, and W[653]
// from pumpAndChamberWater feeds chamberAirAndSums. Block 2 must be solved before
// chamberAirAndSums reads the chamber wall's conduction.
SectionResult extendedInitialSystem2(const ModelArguments* a) {
  heatExchangerAndTank(a);
  heatingRegisterPipe(a);
  heatExchangerPressureRate(a);
  pumpAndChamberWater(a);
  if (solveBlock(&extendedInitializationSystem2, &modelData(a->did)->blocks.extendedInitialization2, a) ==
      sectionLeavePiece)
    return sectionLeavePiece;
  checkRange(a->W[cleaningChamber_machineWall_thermalResistor1_port_b_T],
             "TOVEN_QIV.cleaningChamber.machineWall.thermalResistor1.port_b.T", boundsNonNegative);
  chamberAirAndSums(a);
  return sectionContinue;
}

// --- S28 ---------------------------------------------------------------------------

SectionResult condenserMixingWeight(const ModelArguments* a) {
  // alpha13 is stored for connectionMix in extendedInitialSystem3, so this section must run before
  // it.
  connectionWeight(&modelData(a->did)->finalPiece.stream_alpha13,
                   a->W[exhaustAirSystem_condenser_boundary1_ports_1_m_flow]);
  return sectionContinue;
}

// --- S29 ---------------------------------------------------------------------------

SectionResult extendedInitialSystem3(const ModelArguments* a) {
  double* W = a->W;
  double* F = a->F;
  Did* did = a->did;
  // The result is two fixed enthalpies weighted by the reverse and forward parts of the same flow,
  // as the expression text given for messages shows.
  W[exhaustAirSystem_condenser_h_1_h_out] = connectionMix(
      modelData(did)->finalPiece.stream_alpha13.alpha,
      W[exhaustAirSystem_condenser_boundary1_ports_1_m_flow], 49596.98842737222,
      49315.92975779394,
      "49596.98842737222*(stream_alpha13*max( "
      "-TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1].m_flow, "
      "0.0)+1E-10*(1.0-stream_alpha13))+49315.92975779394*(stream_alpha13*max(TOVEN_QIV."
      "exhaustAirSystem.condenser.boundary1.ports[1].m_flow, 0.0)+1E-10*(1.0-stream_alpha13))",
      "stream_alpha13*max( -TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1].m_flow, "
      "0.0)+1E-10*(1.0-stream_alpha13)+stream_alpha13*max(TOVEN_QIV.exhaustAirSystem.condenser."
      "boundary1.ports[1].m_flow, 0.0)+1E-10*(1.0-stream_alpha13)");
  checkRange(W[exhaustAirSystem_condenser_h_1_h_out],
             "TOVEN_QIV.exhaustAirSystem.condenser.h_1.h_out", boundsSpecificEnthalpy);
  condenserHeatFlow(a);
  fanTemperatureRate(a);

  // Tank port 3 lets water out while the pump volume's pressure is at most
  // ambient, or while water flows out into the chamber.
  const double outflowStart = portOutflowStart(did);
  // With the outflow start clear, only relation 26 on the chamber inlet's flow can open the port.
  // The flag is set before block 3, whose residual reads it through tankPort3Balance's inputs.
  W[tank_tank_ports_m_flow_out_3] =
      (outflowStart != 0 && !relation(a, 25, W[tank_idealPump_volume_medium_p], 101325.0)) ||
              relation(a, 26, -W[cleaningChamber_port_a_m_flow], -1e-06)
          ? 1.0
          : 0.0;

  // Block 3 solves the loop and may change the state selection. The range checks and the selected
  // derivatives below use its results.
  if (solveBlock(&extendedInitializationSystem3, &modelData(did)->blocks.extendedInitialization3, a) ==
      sectionLeavePiece)
    return sectionLeavePiece;
  checkLoopRanges(W);

  // S is read as two rows of four, row-major. Each selected state's derivative is one row applied
  // to the pump output's, pump pressure's, tank level's and chamber pressure's rates.
  const double* S = &W[stateSelectionMatrix];
  F[selectedState1] = S[0] * W[der_tank_idealPump_firstOrder_y] +
                      S[1] * W[der_tank_idealPump_volume_medium_p] + S[2] * W[der_tank_tank_level] +
                      S[3] * W[der_cleaningChamber_volume_water_medium_p];
  PopAllMarks();
  F[selectedState2] = S[4] * W[der_tank_idealPump_firstOrder_y] +
                      S[5] * W[der_tank_idealPump_volume_medium_p] + S[6] * W[der_tank_tank_level] +
                      S[7] * W[der_cleaningChamber_volume_water_medium_p];
  return sectionContinue;
}

}  // namespace toven
