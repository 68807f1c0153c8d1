// The shared equations of the final piece: the loop of the tank pump, the
// tank level and the chamber water pressure with its run-time state
// selection, and the pressure balance of tank port 3.

#include "models/toven_qiv/final_piece.h"

#include "models/toven_qiv/piece5.h"
#include "models/toven_qiv/slots.h"
#include "models/toven_qiv/statement_patterns.h"

namespace toven {

// Calls each stretch in order with no guard and stops at the first that returns sectionLeavePiece;
// a count of zero gives sectionContinue.
SectionResult runStretches(SectionBody* const* stretches, int count, const ModelArguments* a) {
  for (int i = 0; i < count; ++i)
    if (stretches[i](a) == sectionLeavePiece) return sectionLeavePiece;
  return sectionContinue;
}

// The four candidates for the two run-time states. Their order is shared by stateCandidateSlots,
// stateCandidateNominals, the candidate vector of updateStateSelection and the rows of the
// selection matrix that selectedCandidate reads, so all must change together.
const char* const stateCandidateNames[stateCandidateCount] = {
    "TOVEN_QIV.tank.idealPump.firstOrder.y",
    "TOVEN_QIV.tank.idealPump.volume.medium.p",
    "TOVEN_QIV.tank.tank.level",
    "TOVEN_QIV.cleaningChamber.volume_water.medium.p",
};

const NlSlot stateCandidateSlots[stateCandidateCount] = {
    {nlArrayW, tank_idealPump_firstOrder_y},
    {nlArrayW, tank_idealPump_volume_medium_p},
    {nlArrayW, tank_tank_level},
    {nlArrayW, cleaningChamber_volume_water_medium_p},
};

// Nominal 1 for the filter output and the level, 100000 for the two pressures.
const double stateCandidateNominals[stateCandidateCount] = {1.0, 100000.0, 1.0, 100000.0};

namespace {

// messageFlags bits that log the selection: at every new selection, and in
// the terminal section.
const int reportEverySelection = 0x2000;
const int reportSelectionAtEnd = 0x4000;

}  // namespace

// Values of the heat exchanger's pipe gas, which takes the tank medium's temperature: d = p /
// (287.05 T), h = (T − 298.15) · 1005.45 and u = h − 287.05 T. Also the tank's level above port 3,
// volume and internal energy, and the chamber inlet pipe's pressure drop; pumpAndTankMasses reads
// these afterwards.
void inletPipeAndTankMedium(const ModelArguments* a) {
  const double* X = a->X;
  double* W = a->W;
  const double t1 = X[tank_tank_medium_T] * 287.0508037566665;
  W[heatExchanger_pipe_mediums_1_d] =
      divGuarded(X[heatExchanger_pipe_mediums_1_p], "TOVEN_QIV.heatExchanger.pipe.mediums[1].p", t1,
                 "287.0508037566665*TOVEN_QIV.tank.tank.medium.T");
  W[heatExchanger_port_b_h_outflow] = (X[tank_tank_medium_T] - 298.15) * 1005.45;
  // Needs the enthalpy written just above.
  W[heatExchanger_pipe_mediums_1_u] = W[heatExchanger_port_b_h_outflow] - t1;
  // The level counts above port 3 only while the aboveLevel_3 flag is set; otherwise it is 0.
  W[tank_tank_levelAbovePort_3] = W[tank_tank_aboveLevel_3] != 0 ? W[tank_tank_level] : 0.0;
  W[controllerValve_tank_volume] = W[tank_tank_level] * 0.25;
  W[tank_tank_medium_u] = (X[tank_tank_medium_T] - 273.15) * 4184.0;
  W[546] = (101325.0 - W[cleaningChamber_volume_water_medium_p]) * 0.031415926535897934;
  // 0.031415926535897934 · 31.830988618379067 is 1, so dps_fg_1 ends up as p − 101325: for p =
  // 101425 it is 100.
  W[cleaningChamber_pipe1_flowModel_dps_fg_1] = W[546] * -31.830988618379067;
}

// Masses and energies from the density, volume and specific energies that inletPipeAndTankMedium
// leaves in W, so it must run after that function. W[1368] is the exchanger pipe's mass times its
// u, W[970] the tank mass times its u.
void pumpAndTankMasses(const ModelArguments* a) {
  double* W = a->W;
  W[tank_idealPump_gainMassFlow_y] = W[tank_idealPump_firstOrder_y] * 3.33;
  W[heatExchanger_pipe_ms_1] = W[heatExchanger_pipe_mediums_1_d] * 0.0005490511215196425;
  W[1368] = W[heatExchanger_pipe_ms_1] * W[heatExchanger_pipe_mediums_1_u];
  W[tank_tank_m] = W[controllerValve_tank_volume] * 995.586;
  W[970] = W[tank_tank_m] * W[tank_tank_medium_u];
}

namespace {

// The chamber inlet pipe's flow law: the chamber's water pipe with the
// dp_small the parameters give it.
PipeFlowLaw inletPipe(const double* W) {
  // A fresh copy of waterPipe on each call, with only dp_small taken from the parameters in W.
  PipeFlowLaw law = waterPipe;
  law.dp_small = W[cleaningChamber_pipe1_flowModel_dp_small];
  return law;
}

// Argument text shared by the value call and its derivative call, so both messages name the same
// arguments; both densities are 995.586.
#define INLET_FLOW_ARGUMENTS                                                                \
  "(TOVEN_QIV.cleaningChamber.pipe1.flowModel.dps_fg[1], 995.586, 995.586, 0.001, 0.001, " \
  "0.1, 0.2, 0.0, 0.031415926535897934, 2.5E-05, "                                          \
  "TOVEN_QIV.cleaningChamber.pipe1.flowModel.dp_small, 4000.0"

// Only the derivative along the pressure drop is taken.
const PipeFlowCall inletFlowCall = {
    "massFlowRate_dp_staticHead_Unique50" INLET_FLOW_ARGUMENTS ")",
    {"massFlowRate_dp_staticHead_Unique50:der" INLET_FLOW_ARGUMENTS
     ", 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0)",
     nullptr, nullptr}};

#undef INLET_FLOW_ARGUMENTS

}  // namespace

// Mass flow of the chamber inlet pipe from its pressure drop dps_fg_1, with the same density
// 995.586 for both flow directions.
double inletPipeMassFlow(const double* W) {
  return pipeFlow(inletPipe(W), inletFlowCall, W[cleaningChamber_pipe1_flowModel_dps_fg_1],
                  995.586, 995.586);
}

// Derivative of that flow with respect to the pressure drop only.
double inletPipeMassFlowSlope(const double* W) {
  return pipeFlowPartial(inletPipe(W), inletFlowCall,
                         W[cleaningChamber_pipe1_flowModel_dps_fg_1], 995.586, 995.586, alongDp);
}

double tankPort3Balance(const double* W, double outflowFlag) {
  const double m_flow = W[cleaningChamber_port_a_m_flow];
  if (W[tank_tank_aboveLevel_3] != 0)
    return W[tank_idealPump_volume_medium_p] - 9763.363446899999 * W[tank_tank_levelAbovePort_3] +
           (-m_flow < 0 ? 0.17816322639246499 * (m_flow * m_flow) : 0) - 101325.0;
  return outflowFlag != 0 ? -m_flow : W[tank_idealPump_volume_medium_p] - 101325.0;
}

namespace {

// Column k of the selection matrix picks the candidate of X[12 + k].
double selectedCandidate(const double* W, int k) {
  // S is stored column by column with stateCandidateCount rows, so column k starts at 4k; k = 1
  // uses S[4] to S[7], weighting the candidates in the order of stateCandidateNames.
  const double* S = &W[stateSelectionMatrix + stateCandidateCount * k];
  return S[0] * W[tank_idealPump_firstOrder_y] + S[1] * W[tank_idealPump_volume_medium_p] +
         S[2] * W[tank_tank_level] + S[3] * W[cleaningChamber_volume_water_medium_p];
}

void reportSelection(const ModelArguments* a) {
  reportStateSelect(stateCandidateNames, &a->W[stateSelectionMatrix], *a->time,
                    stateConstraintCount, stateCandidateCount, a->IUSER[BS_messageFlags]);
}

}  // namespace

// Residuals 2 and 3 of the system: each selected combination of candidates minus its state; both
// are zero right after the states are taken from the current selection.
void selectedStateResiduals(const ModelArguments* a, double* r) {
  r[2] = selectedCandidate(a->W, 0) - a->X[selectedState1];
  r[3] = selectedCandidate(a->W, 1) - a->X[selectedState2];
}

// Rows 2 and 3 of J (column-major, stride stateCandidateCount) get the two columns of S, the
// derivatives of selectedStateResiduals with respect to the four candidates; the two functions
// must stay in step.
void selectedStateJacobianRows(const double* W, double* J) {
  const double* S = &W[stateSelectionMatrix];
  for (int j = 0; j < stateCandidateCount; ++j) {
    J[2 + stateCandidateCount * j] = S[j];
    J[3 + stateCandidateCount * j] = S[stateCandidateCount + j];
  }
}

// On the initial call, or at an event once the system has marked an update due, S is rebuilt from
// J, the selected states are set to match, and their residuals and Jacobian rows are recomputed
// with the new S. Otherwise it only tests whether the current S should change and flags that in
// e->selectionChanged, leaving S as it is.
void updateStateSelection(NlEvaluation* e, double* J) {
  const ModelArguments* a = e->args;
  Did* did = a->did;
  double* W = a->W;
  double* S = &W[stateSelectionMatrix];
  StateSelectionWork* work = &modelData(did)->stateSelection;
  const int flags = a->IUSER[BS_messageFlags];
  if (did->initialCall != 0 || (did->eventEvaluation != 0 && e->selectionUpdateDue)) {
    // PushMark and PopMark bound the temporary candidate vector.
    PushMark();
    const RealArray candidates =
        RealVectorOfScalars(stateCandidateCount, W[tank_idealPump_firstOrder_y],
                            W[tank_idealPump_volume_medium_p], W[tank_tank_level],
                            W[cleaningChamber_volume_water_medium_p]);
    stateSelectUpdate(J, work->transposed, stateConstraintCount, stateConstraintCount,
                      stateCandidateCount, work->pivots, S);
    const int rows = stateCandidateCount, columns = selectedStateCount, one = 1;
    const double unit = 1.0, none = 0.0;
    // X = Sᵀ · candidates with beta 0, so the old state values are not read; selectedStateCount
    // consecutive values are written from X[selectedState1] on. The trailing 1 is the length of
    // the "T" argument.
    dgemv_("T", &rows, &columns, &unit, S, &rows, candidates.data, &one, &none,
           &a->X[selectedState1], &one, 1);
    // The states were just set from S, so the residuals restart from the new selection.
    selectedStateResiduals(a, e->residual);
    selectedStateJacobianRows(W, J);
    PopMark();
    e->selectionUpdateDue = 0;
    // Logged at every selection while 0x2000 is set, or with event messages on, except on the
    // initial call unless initial-event messages are on too.
    if ((flags & reportEverySelection) ||
        ((flags & MF_eventMessages) && (did->initialCall == 0 || (flags & MF_initialEventMessages))))
      reportSelection(a);
    did->stateSelectionChanged = 1;
  } else if (stateSelectNeedsChange(J, work->transposed, stateConstraintCount, stateCandidateCount,
                                    work->pivots, S)) {
    e->selectionChanged = 1;
  }
  // Independent of the branch above: a terminal demand with 0x4000 set logs the selection in
  // force.
  if ((flags & reportSelectionAtEnd) && *a->idemand == demandTerminal) reportSelection(a);
}

// clang-format off
const WallSurface tankWall = {
    tank_machineWall_thermalResistor1_port_b_T, tank_machineWall_heatCapacitor_T,
    924, 923, 911, 910, 918,
    29.808, 1.30288022559e-07, 113.14133333333334, 5.21152090236e-07};
// Same layout as tankWall with the chamber's slots and coefficients; again 80.16 + 83.333 =
// 163.493 and 4 · 3.5037197693e-07 = 1.40148790772e-06.
const WallSurface chamberWall = {
    cleaningChamber_machineWall_thermalResistor1_port_b_T,
    cleaningChamber_machineWall_heatCapacitor_T,
    724, 723, 711, 710, 718,
    80.16, 3.5037197693e-07, 163.49333333333334, 1.40148790772e-06};
// clang-format on

double wallSurfaceBalance(const WallSurface& s, double* W, double wallT) {
  // Energy balance of a wall surface at W[s.T], the unknown of that wall's one-variable system:
  // conduction from the wall minus radiation and convection to the 297.15 surroundings, each term
  // kept in its own W slot.
  W[s.dTAmbient] = W[s.T] - 297.15;
  W[s.convection] = W[s.dTAmbient] * s.G;
  W[s.dTWall] = wallT - W[s.T];
  W[s.conduction] = W[s.dTWall] * 83.33333333333333;
  // 7796558437.025003 is 297.15⁴, so the radiation term is zero when the surface is at the ambient
  // 297.15.
  W[s.radiation] = (powInt(W[s.T], 4) - 7796558437.025003) * s.radiationFactor;
  return W[s.conduction] - (W[s.radiation] + W[s.convection]);
}

// Derivative of wallSurfaceBalance with respect to W[s.T]: −(G + 83.333) − 4 · radiationFactor ·
// T³. The two constants hold that sum and product, so changing G or the radiation factor needs
// both updated: in tankWall 29.808 + 83.333 = 113.141 and 4 · 1.30288022559e-07 =
// 5.21152090236e-07.
double wallSurfaceBalanceSlope(const WallSurface& s, const double* W) {
  return -s.slopeConstant - powInt(W[s.T], 3) * s.slopeFactor;
}

// Names, slot and nominal of the one unknown of each wall's system; both walls share the nominal
// 300.
const char* const tankWallNames[1] = {"TOVEN_QIV.tank.machineWall.thermalResistor1.port_b.T"};
const char* const chamberWallNames[1] = {
    "TOVEN_QIV.cleaningChamber.machineWall.thermalResistor1.port_b.T"};
const NlSlot tankWallVariables[1] = {{nlArrayW, tank_machineWall_thermalResistor1_port_b_T}};
const NlSlot chamberWallVariables[1] = {
    {nlArrayW, cleaningChamber_machineWall_thermalResistor1_port_b_T}};
const double wallNominal[1] = {300.0};

// Texts only, for the messages of the scalar solve of der(u) in pipe4.
const ScalarEquationText pipe4EnergyRate = {
    "der(TOVEN_QIV.heatingRegister.pipe4.mediums[1].u)",
    "der(TOVEN_QIV.heatingRegister.pipe4.ms[1])*TOVEN_QIV.heatingRegister.pipe4.mediums[1].u-der("
    "TOVEN_QIV.heatingRegister.pipe4.Us[1])",
    " -TOVEN_QIV.heatingRegister.pipe4.ms[1]"};
// Texts for gasPressureRate: the equation, then the expressions its guarded operations report: RT,
// R·p·der(T) and (RT)².
const GasPressureRate pipe4PressureRate = {
    {"der(TOVEN_QIV.heatingRegister.pipe4.mediums[1].p)",
     " -(der(TOVEN_QIV.heatingRegister.pipe4.mediums[1].d)+287.0508037566665*(TOVEN_QIV."
     "heatingRegister.pipe4.mediums[1].p*der(TOVEN_QIV.heatingRegister.pipe4.mediums[1].T))/(287."
     "0508037566665*TOVEN_QIV.heatingRegister.pipe4.mediums[1].T)^2)",
     " -1.0/(287.0508037566665*TOVEN_QIV.heatingRegister.pipe4.mediums[1].T)"},
    "287.0508037566665*TOVEN_QIV.heatingRegister.pipe4.mediums[1].T",
    "287.0508037566665*(TOVEN_QIV.heatingRegister.pipe4.mediums[1].p*der(TOVEN_QIV."
    "heatingRegister.pipe4.mediums[1].T))",
    "(287.0508037566665*TOVEN_QIV.heatingRegister.pipe4.mediums[1].T)^2"};
// The exchanger's pipe takes the tank medium's temperature, as in inletPipeAndTankMedium, so its
// texts name tank.tank.medium.T.
const GasPressureRate exchangerPressureRate = {
    {"der(TOVEN_QIV.heatExchanger.pipe.mediums[1].p)",
     " -(der(TOVEN_QIV.heatExchanger.pipe.mediums[1].d)+287.0508037566665*(TOVEN_QIV.heatExchanger."
     "pipe.mediums[1].p*der(TOVEN_QIV.tank.tank.medium.T))/(287.0508037566665*TOVEN_QIV.tank.tank."
     "medium.T)^2)",
     " -1.0/(287.0508037566665*TOVEN_QIV.tank.tank.medium.T)"},
    "287.0508037566665*TOVEN_QIV.tank.tank.medium.T",
    "287.0508037566665*(TOVEN_QIV.heatExchanger.pipe.mediums[1].p*der(TOVEN_QIV.tank.tank."
    "medium.T))",
    "(287.0508037566665*TOVEN_QIV.tank.tank.medium.T)^2"};

// Solves the derivative of d = p / (287.05 T) for der(p): dd = dp / (RT) − R·p·dT / (RT)², passed
// as coefficient −1/(RT) and right side −(dd + R·p·dT / (RT)²). *dp is first set to start.
void gasPressureRate(const ModelArguments* a, double p, double T, double dd, double dT,
                     const GasPressureRate& text, double start, double* dp) {
  const double RT = T * 287.0508037566665;
  const double inverseRT = invGuarded(RT, text.RT);
  const double RTSquared = RT * RT;
  *dp = start;
  solveScalarEquation(dp,
                      -(dd + divGuarded((p * 287.0508037566665) * dT, text.RpdT, RTSquared,
                                        text.RTSquared)),
                      -inverseRT, text.equation, a->IUSER);
}

namespace {

// The dew point in degrees Celsius of the air leaving with humidity Xi
// (the Magnus formula over the vapour pressure at 101325 Pa).
double dewPoint(double Xi) {
  // Xi = 0 gives a ratio of 0, which logGuarded then receives.
  const double ratio = divGuarded(
      46764121.95 * Xi,
      "46764121.95*TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1].Xi_outflow[1]",
      175487.744 + 282084.6912 * Xi,
      "175487.744+282084.6912*TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1]."
      "Xi_outflow[1]");
  const double L = logGuarded(
      ratio,
      "46764121.95*TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1].Xi_outflow[1]/"
      "(175487.744+282084.6912*TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1]."
      "Xi_outflow[1])");
  // T = 243 L / (17.62 − L), with L the log of the ratio.
  return divGuarded(
      243 * L,
      "243*log(46764121.95*TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1].Xi_outflow[1]/"
      "(175487.744+282084.6912*TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1]."
      "Xi_outflow[1]))",
      17.62 - L,
      "17.62-log(46764121.95*TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1]."
      "Xi_outflow[1]/(175487.744+282084.6912*TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports["
      "1].Xi_outflow[1]))");
}

bool condensing(const ModelArguments* a) {
  // Relation 20 compares the condenser's Celsius temperature with 40; condenserDrain uses the same
  // relation index.
  return relation(a, 20, a->W[exhaustAirSystem_condenser_fromKelvin_Celsius], 40.0);
}

}  // namespace

// While relation 20 holds, p_s5 is 7367.458 and the outlet fraction is 0.6221 · p_s5 / (202650 −
// p_s5); otherwise p_s5 is 0 and the outlet keeps the inlet fraction. The drained flow is
// boundary1's flow times the fraction removed, so it is zero when the relation does not hold.
void condenserDrain(const ModelArguments* a) {
  double* W = a->W;
  const double celsius = W[exhaustAirSystem_condenser_fromKelvin_Celsius];
  W[exhaustAirSystem_condenser_p_s5] = relation(a, 20, celsius, 40.0) ? 7367.458076250485 : 0.0;
  if (relation(a, 20, celsius, 40.0))
    W[exhaustAirSystem_condenser_boundary1_ports_1_Xi_outflow_1] =
        divGuarded(W[exhaustAirSystem_condenser_p_s5] * 0.6221101303068516,
                   "0.6221101303068516*TOVEN_QIV.exhaustAirSystem.condenser.p_s5",
                   202650.0 - W[exhaustAirSystem_condenser_p_s5],
                   "202650.0-TOVEN_QIV.exhaustAirSystem.condenser.p_s5");
  else
    W[exhaustAirSystem_condenser_boundary1_ports_1_Xi_outflow_1] =
        W[exhaustAirSystem_condenser_X_1_XiVec_ind];
  checkRange(W[exhaustAirSystem_condenser_boundary1_ports_1_Xi_outflow_1],
             "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1].Xi_outflow[1]",
             boundsMassFraction);
  // The water fraction removed; 0 when the outlet keeps the inlet fraction.
  W[2033] = W[exhaustAirSystem_condenser_X_1_XiVec_ind] -
            W[exhaustAirSystem_condenser_boundary1_ports_1_Xi_outflow_1];
  W[exhaustAirSystem_condenser_boundary2_ports_1_m_flow] =
      W[exhaustAirSystem_condenser_boundary1_ports_1_m_flow] * W[2033];
  checkRange(W[exhaustAirSystem_condenser_boundary2_ports_1_m_flow],
             "TOVEN_QIV.exhaustAirSystem.condenser.boundary2.ports[1].m_flow", boundsMassFlowOut);
  flowSourceAssertion(a, 21, W[exhaustAirSystem_condenser_boundary2_ports_1_m_flow]);
}

// Heat flow of the condenser from the outlet fraction condenserDrain writes, so it must run after
// it. When relation 20 does not hold every term is 0 and h_5 equals h_out, giving W[2040] = 0 and
// no heat flow.
void condenserHeatFlow(const ModelArguments* a) {
  double* W = a->W;
  const double Xi = W[exhaustAirSystem_condenser_boundary1_ports_1_Xi_outflow_1];
  const double Xin = W[exhaustAirSystem_condenser_X_1_XiVec_ind];
  W[1874] = condensing(a) ? dewPoint(Xi) : 0.0;
  // Enthalpy at the dew point plus the drained water's term (Xin − Xi) · 4190 · T_dew; W[1875] is
  // the same without that term.
  W[1876] = condensing(a) ? (W[1874] * 1004.0 + Xi * (W[1874] * 1860.0 + 2502000.0)) +
                                (Xin - Xi) * 4190.0 * W[1874]
                          : 0.0;
  W[1883] = condensing(a) ? W[exhaustAirSystem_condenser_h_1_h_out] - W[1876] : 0.0;
  W[exhaustAirSystem_condenser_h_5] =
      condensing(a) ? Xi * 2576400.0 + 40160.0 : W[exhaustAirSystem_condenser_h_1_h_out];
  W[1875] = condensing(a) ? W[1874] * 1004.0 + Xi * (W[1874] * 1860.0 + 2502000.0) : 0.0;
  W[1884] = condensing(a) ? W[exhaustAirSystem_condenser_h_5] - W[1875] : 0.0;
  // While condensing this works out to h_out − h_5 − (Xin − Xi) · 4190 · T_dew.
  W[2040] = W[1883] - W[1884];
  W[exhaustAirSystem_condenser_HeatPort_b_Q_flow] = -W[2040] * Xin;
}

// The solve of port_b2.T starts from 288.15.
void fanTemperatureRate(const ModelArguments* a) { fanTemperatureRate(a, 288.15); }

void fanTemperatureRate(const ModelArguments* a, double fallback) {
  double* W = a->W;
  const double T = a->X[exhaustAirSystem_fan_heatCapacity_T];
  // Gc = W[2061] · 0.16609916119923596 · 125 · 0.008, kept step by step in three slots.
  W[2065] = W[2061] * 0.16609916119923596;
  W[2066] = W[2065] * 125.0;
  W[exhaustAirSystem_fan_forced_convection_Gc] = W[2066] * 0.008;
  const double Gc = W[exhaustAirSystem_fan_forced_convection_Gc];
  static const ScalarEquationText airTemperature = {
      "TOVEN_QIV.exhaustAirSystem.port_b2.T",
      " -(TOVEN_QIV.exhaustAirSystem.condenser.HeatPort_b.Q_flow+(-1.0)*(TOVEN_QIV."
      "exhaustAirSystem.fan.forced_convection.Gc*TOVEN_QIV.exhaustAirSystem.fan.heatCapacity.T)-0."
      "096*TOVEN_QIV.exhaustAirSystem.fan.heatCapacity.T)",
      "0.096+TOVEN_QIV.exhaustAirSystem.fan.forced_convection.Gc"};
  // The fallback is only the starting value of the solve.
  W[exhaustAirSystem_port_b2_T] = fallback;
  // As the equation texts give it, (Gc + 0.096) · port_b2.T = Gc · T + 0.096 · T − Q_flow, so with
  // no condenser heat flow port_b2.T equals T.
  solveScalarEquation(&W[exhaustAirSystem_port_b2_T],
                      -((W[exhaustAirSystem_condenser_HeatPort_b_Q_flow] - Gc * T) - 0.096 * T),
                      Gc + 0.096, airTemperature, a->IUSER);
  // W[2070] repeats this difference for the 0.096 conductance.
  W[2074] = T - W[exhaustAirSystem_port_b2_T];
  W[2073] = Gc * W[2074];
  W[2070] = W[2074];
  W[2069] = W[2070] * 0.096;
  // Heat input 0.1 · W[207], from which the convective losses to the air are taken next.
  W[2052] = W[207] * 0.09999999999999998;
  W[2063] = W[2052] - (W[2073] + W[2069]);
  a->F[exhaustAirSystem_fan_heatCapacity_T] = W[2063] * 0.0005;
}

}  // namespace toven
