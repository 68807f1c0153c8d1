// Piece 6, the later stretches of S35: the tank wall with
// simulation.nonlinear[2] and the heat exchanger's branch to `boundary`; the
// liquid volumes; the chamber wall and the moist air with
// simulation.nonlinear[4] and [5]; the power sum, the heat loss, the
// condenser, the fan and the closing copies. simulation.nonlinear[3], the
// water circuit between them, is in water_circuit.cpp.

#include <math.h>

#include "models/toven_qiv/final_piece.h"
#include "models/toven_qiv/slots.h"
#include "models/toven_qiv/statement_patterns.h"

namespace toven {

namespace {

// Start values for the scalar solves below come from here: it reads entry j of the savedValues row
// at savedLatest, so each call's index (13 to 16, 19) picks which stored value seeds which
// unknown.
double latestSavedValue(const ModelArguments* a, int j) {
  return modelData(a->did)->savedValues[savedLatest][j];
}

// --- The outer surface of a machine wall ----------------------------------------
// Solved against the wall's current temperature, with the balance's sign
// turned: radiation and convection less conduction.

void tankWallResidual(NlEvaluation* e, double* r) {
  // The residual negates the wall's surface balance at the current capacitor temperature X[wallT],
  // which turns it into radiation and convection less conduction; the unknown is written through
  // the block's variables entry, not through this argument list.
  r[0] = -wallSurfaceBalance(tankWall, e->args->W, e->args->X[tankWall.wallT]);
}
void tankWallJacobian(NlEvaluation* e, double* J) {
  // Negated for the same reason as the residual, so the slope and the residual keep one sign
  // convention; the slope is taken from W alone.
  J[0] = -wallSurfaceBalanceSlope(tankWall, e->args->W);
}
void chamberWallResidual(NlEvaluation* e, double* r) {
  // Same negated balance as the tank wall, evaluated with the chamber wall's parameter set and its
  // own capacitor temperature.
  r[0] = -wallSurfaceBalance(chamberWall, e->args->W, e->args->X[chamberWall.wallT]);
}
void chamberWallJacobian(NlEvaluation* e, double* J) {
  J[0] = -wallSurfaceBalanceSlope(chamberWall, e->args->W);
}

// Saved-value slot handed to each wall block through savedSlots: 6 for the tank wall, 17 for the
// chamber wall.
const int tankWallSaved[1] = {6};
const int chamberWallSaved[1] = {17};
// Each wall block's blend list has one entry, its own capacitor temperature in X, and blendCount
// is 1 to match.
const NlSlot tankWallBlend[1] = {{nlArrayX, tank_machineWall_heatCapacitor_T}};
const NlSlot chamberWallBlend[1] = {{nlArrayX, cleaningChamber_machineWall_heatCapacitor_T}};

// --- The energy balance of the chamber's moist air, solved for der(T) ------------
// The air mass in the fixed volume follows der(T) through the density, so the
// balance is solved for F[2] itself.

const double moistAirVolume = 0.06912;

// inv((R T)^2) of the chamber air.
double inverseSquaredRT(const double* X) {
  // The chamber air is at fixed pressure, so d = p/(R T) and der(d) = -p R der(T) / (R T)^2; this
  // helper supplies the 1/(R T)^2 factor.
  const double RT = simpleAirR * X[cleaningChamber_volume_moist_air_medium_T];
  // invGuarded takes the expression text so that a zero denominator can be reported by name; T
  // must be nonzero here.
  return invGuarded(RT * RT,
                    "(287.0508037566665*TOVEN_QIV.cleaningChamber.volume_moist_air.medium.T)^2");
}

// The enthalpy of port 3: the boundary's when air flows in, the chamber's own
// when it flows out.
double port3Enthalpy(const double* W) {
  // The test is strict, so zero flow takes the chamber's own enthalpy (pipe_port_a_h_outflow), not
  // the boundary's.
  return W[cleaningChamber_volume_moist_air_ports_3_m_flow] > 0
             ? W[cleaningChamber_boundary_ports_1_h_outflow]
             : W[pipe_port_a_h_outflow];
}

void moistAirResidual(NlEvaluation* e, double* r) {
  const ModelArguments* a = e->args;
  double* W = a->W;
  // The trial unknown lives in F, not in the block's own storage, which is why moistAirVariables
  // points at F.
  const double derT = a->F[cleaningChamber_volume_moist_air_medium_T];
  // 29085422.69064423 = 101325.0 * 287.0508037566665
  W[340] = inverseSquaredRT(a->X) * -29085422.69064423 * derT;  // der(d)
  // m = d V with V fixed, so der(m) = der(d) V.
  W[354] = W[340] * moistAirVolume;                             // der(m)
  // Port 3 closes the mass balance: whatever the density change does not take from port 2's flow
  // goes through port 3. For example, der(m) = 0 with pipe_port_a_m_flow = 0.02 gives
  // ports[3].m_flow = -0.02.
  W[cleaningChamber_volume_moist_air_ports_3_m_flow] = W[354] - W[pipe_port_a_m_flow];
  W[cleaningChamber_volume_moist_air_ports_H_flow_3] =
      W[cleaningChamber_volume_moist_air_ports_3_m_flow] * port3Enthalpy(W);
  // der(h) = cp der(T), with the simple air's cp of 1005.45.
  W[223] = derT * 1005.45;
  // u = h - R T, so der(u) = (cp - R) der(T).
  W[343] = W[223] - derT * simpleAirR;  // der(u)
  // Product rule on U = m u, using the mass and specific energy that derivativesChamberWallAndAir
  // set before the solve.
  W[352] = W[354] * W[cleaningChamber_volume_moist_air_medium_u] +
           W[cleaningChamber_volume_moist_air_m] * W[343];  // der(U)
  // Storage less what ports 2 and 3 bring in; positive means the air is gaining energy faster than
  // the ports supply it.
  W[356] = W[352] - (W[cleaningChamber_volume_moist_air_ports_H_flow_2] +
                     W[cleaningChamber_volume_moist_air_ports_H_flow_3]);
  // A fixed capacity of 24500 J/K tied to the air temperature, added to the balance as a separate
  // storage term.
  W[428] = derT * 24500.0;  // the chamber's heat capacity
  // Balance: capacity storage plus heat to the wall (W[717]) plus heat to the water (W[653]) plus
  // W[356]; W[717] and W[653] must already hold this step's values.
  r[0] = W[428] + W[717] + W[653] + W[356];
}

// Exact while port 3 keeps its flow direction; the switch of its enthalpy is
// not differentiated.
void moistAirJacobian(NlEvaluation* e, double* J) {
  // Hand derivative of the residual with respect to der(T). The terms are m cp and the 24500
  // capacity, then -m R from der(u), and the mass-rate coupling through der(m) times (u - h3),
  // which is written here as -k (h3 - u).
  const double* W = e->args->W;
  // port3Enthalpy reads the ports[3].m_flow that the last residual call wrote, so the Jacobian
  // uses the direction the residual last saw.
  const double m = W[cleaningChamber_volume_moist_air_m];
  // 2010384.4163773293 = 29085422.69064423 * 0.06912
  J[0] = m * 1005.45 + 24500.0 -
         inverseSquaredRT(e->args->X) * -2010384.4163773293 *
             (port3Enthalpy(W) - W[cleaningChamber_volume_moist_air_medium_u]) -
         m * simpleAirR;
}

// The block's one unknown is der(T) of the chamber air, named for messages.
const char* const moistAirNames[1] = {"TOVEN_QIV.cleaningChamber.volume_moist_air.medium.der(T)"};
const double moistAirNominals[1] = {1.0};
// The unknown is F[cleaningChamber_volume_moist_air_medium_T], the same slot the residual reads as
// derT.
const NlSlot moistAirVariables[1] = {{nlArrayF, cleaningChamber_volume_moist_air_medium_T}};
const int moistAirSaved[1] = {18};
// The nine blend entries are exactly the W and X inputs that moistAirResidual and moistAirJacobian
// read; a new input to the residual would need an entry here and a matching blendCount.
const NlSlot moistAirBlend[9] = {
    {nlArrayW, cleaningChamber_boundary_ports_1_h_outflow},
    {nlArrayW, 717},
    {nlArrayW, cleaningChamber_volume_moist_air_m},
    {nlArrayX, cleaningChamber_volume_moist_air_medium_T},
    {nlArrayW, cleaningChamber_volume_moist_air_medium_u},
    {nlArrayW, cleaningChamber_volume_moist_air_ports_H_flow_2},
    {nlArrayW, 653},
    {nlArrayW, pipe_port_a_h_outflow},
    {nlArrayW, pipe_port_a_m_flow},
};

}  // namespace

// Descriptor for the tank wall's one-unknown system, solved by derivativesTankWall with its state
// in blocks.simulation2; there is no start array and no simplified form.
const NlBlockDescriptor tankWallSurfaceBlock = {
    .systemNumber = 9,
    .tag = "Tag: simulation.nonlinear[2]",
    .kind = nlBlockSimulation,
    .n = 1,
    .names = tankWallNames,
    .nominals = wallNominal,
    .variables = tankWallVariables,
    .start = nullptr,
    .savedSlots = tankWallSaved,
    .blend = tankWallBlend,
    .blendCount = 1,
    .residual = tankWallResidual,
    .jacobian = tankWallJacobian,
    .simplified = nullptr,
    .model = &nonlinearSystems,
};

// Chamber wall counterpart of the tank wall block, with its state in blocks.simulation4 and the
// shared wallNominal.
const NlBlockDescriptor chamberWallSurfaceBlock = {
    .systemNumber = 11,
    .tag = "Tag: simulation.nonlinear[4]",
    .kind = nlBlockSimulation,
    .n = 1,
    .names = chamberWallNames,
    .nominals = wallNominal,
    .variables = chamberWallVariables,
    .start = nullptr,
    .savedSlots = chamberWallSaved,
    .blend = chamberWallBlend,
    .blendCount = 1,
    .residual = chamberWallResidual,
    .jacobian = chamberWallJacobian,
    .simplified = nullptr,
    .model = &nonlinearSystems,
};

// The moist air block. Unlike the wall blocks, its unknown is a derivative in F, and its blend
// list covers all nine inputs.
const NlBlockDescriptor moistAirEnergyBlock = {
    .systemNumber = 12,
    .tag = "Tag: simulation.nonlinear[5]",
    .kind = nlBlockSimulation,
    .n = 1,
    .names = moistAirNames,
    .nominals = moistAirNominals,
    .variables = moistAirVariables,
    .start = nullptr,
    .savedSlots = moistAirSaved,
    .blend = moistAirBlend,
    .blendCount = 9,
    .residual = moistAirResidual,
    .jacobian = moistAirJacobian,
    .simplified = nullptr,
    .model = &nonlinearSystems,
};

// --- The tank wall and the heat exchanger's branch to `boundary` -------------

SectionResult derivativesTankWall(const ModelArguments* a) {
  // Runs the tank wall solve, then the tank wall's derivative, then the heat exchanger branch to
  // boundary and the air enthalpies and densities that later sections read.
  const double* X = a->X;
  const double* U = a->U;
  double* W = a->W;
  // A sectionLeavePiece from the solve is passed straight up, and nothing after it in this section
  // runs.
  if (solveBlock(&tankWallSurfaceBlock, &modelData(a->did)->blocks.simulation2, a) ==
      sectionLeavePiece)
    return sectionLeavePiece;
  checkRange(W[tank_machineWall_thermalResistor1_port_b_T], tankWallNames[0], boundsNonNegative);
  checkRange(W[tank_machineWall_thermalResistor1_port_b_T], tankWallNames[0], boundsNonNegative);
  // Net heat into the tank wall's capacitor: what enters at HeatPort_a less W[910]. The line after
  // divides it by the wall's 2450 J/K.
  W[916] = W[tank_machineWall_HeatPort_a_Q_flow] - W[910];
  PopAllMarks();
  a->F[tank_machineWall_heatCapacitor_T] = W[916] * 0.00040816326530612246;  // 1 / 2450

  W[multiSum_u_4] = U[u_tankHeater] * 10000.0;
  // p_b = (2 p + 700000) / 3, a point one third of the way from the pipe pressure toward the
  // 700000 Pa supply. At p = 700000, p_b = 700000.
  W[heatExchanger_pipe1_port_b_p] =
      X[heatExchanger_pipe_mediums_1_p] * 0.6666666666666666 + 233333.3333333333;
  checkRange(W[heatExchanger_pipe1_port_b_p], "TOVEN_QIV.heatExchanger.pipe1.port_b.p",
             boundsPressure);
  W[1265] = (W[heatExchanger_pipe1_port_b_p] - 700000.0) * 0.0005490511215196425;
  W[1275] = W[1265] * -1821.3240275918909;
  // The same pressure-to-flow scaling, applied across the pipe itself, from the pipe pressure to
  // pipe1's port_b.
  W[1422] =
      (X[heatExchanger_pipe_mediums_1_p] - W[heatExchanger_pipe1_port_b_p]) * 0.0005490511215196425;
  // W[1438] enters the work term Wb_flows_1 in derivativesLiquidVolumes.
  W[1438] = W[1422] * -1821.3240275918909;
  // Range-checked on the next line as a mass flow.
  W[boundary_ports_1_m_flow] = W[1275] * -0.00033890000000000005;
  checkRange(W[boundary_ports_1_m_flow], "boundary.ports[1].m_flow", boundsMassFlow);
  // Zero flow of either sign takes the boundary's enthalpy (the test is on
  // the sign-flipped value).
  W[heatExchanger_pipe_H_flows_1] =
      -W[boundary_ports_1_m_flow] >= 0
          ? W[boundary_ports_1_m_flow] * 1005.45
          : -W[heatExchanger_port_b_h_outflow] * W[boundary_ports_1_m_flow];
  // Only the result of whichever branch was taken is checked.
  checkRange(W[heatExchanger_pipe_H_flows_1], "TOVEN_QIV.heatExchanger.pipe.H_flows[1]",
             boundsHeatFlow);
  // Specific enthalpy of the simple air from temperature, referenced to 298.15 K with cp 1005.45.
  // At 308.15 K this gives 10054.5 J/kg.
  W[heatingRegister_massFlowRate_Out_port_b_h_outflow] =
      (X[heatingRegister_pipe4_mediums_1_T] - 298.15) * 1005.45;
  checkRange(W[heatingRegister_massFlowRate_Out_port_b_h_outflow],
             "TOVEN_QIV.heatingRegister.massFlowRate_Out.port_b.h_outflow", boundsSpecificEnthalpy);
  // Converts back to a temperature for the flow model's first state.
  W[heatingRegister_pipe1_flowModel_states_1_T] =
      simpleAirTemperature(W[heatingRegister_massFlowRate_Out_port_b_h_outflow]);
  checkRange(W[heatingRegister_pipe1_flowModel_states_1_T],
             "TOVEN_QIV.heatingRegister.pipe1.flowModel.states[1].T", boundsSimpleMediumT);
  // The register's outlet carries the same enthalpy as its massFlowRate_Out sensor.
  W[heatingRegister_port_b_h_outflow] = W[heatingRegister_massFlowRate_Out_port_b_h_outflow];
  checkRange(W[heatingRegister_port_b_h_outflow], "TOVEN_QIV.heatingRegister.port_b.h_outflow",
             boundsSpecificEnthalpy);
  // Both the pipe's second flow state and the chamber's pipe2 state take their temperature from
  // pipe_port_a_h_outflow.
  W[pipe_flowModel_states_2_T] = simpleAirTemperature(W[pipe_port_a_h_outflow]);
  checkRange(W[pipe_flowModel_states_2_T], "TOVEN_QIV.pipe.flowModel.states[2].T",
             boundsSimpleMediumT);
  W[cleaningChamber_pipe2_flowModel_states_2_T] = simpleAirTemperature(W[pipe_port_a_h_outflow]);
  checkRange(W[cleaningChamber_pipe2_flowModel_states_2_T],
             "TOVEN_QIV.cleaningChamber.pipe2.flowModel.states[2].T", boundsSimpleMediumT);
  // Ideal-gas density at the fixed 101325 Pa chamber pressure; this fails if the state temperature
  // is 0.
  W[cleaningChamber_pipe2_flowModel_rhos_2] =
      divGuarded(101325.0, "101325.0", simpleAirR * W[cleaningChamber_pipe2_flowModel_states_2_T],
                 "287.0508037566665*TOVEN_QIV.cleaningChamber.pipe2.flowModel.states[2].T");
  checkRange(W[cleaningChamber_pipe2_flowModel_rhos_2],
             "TOVEN_QIV.cleaningChamber.pipe2.flowModel.rhos[2]", boundsDensity);
  return sectionContinue;
}

// --- The liquid volumes: tank with heat-exchanger pipe, heatingRegister.pipe4,
// pump volume and chamber water --------------------------------------------------------

namespace {

const ScalarEquationText tankTemperatureRate = {
    "der(TOVEN_QIV.tank.tank.medium.T)",
    " -(TOVEN_QIV.multiSum.u[4]+TOVEN_QIV.heatExchanger.pipe.Hb_flows[1]+TOVEN_QIV.heatExchanger."
    "pipe.Wb_flows[1]+TOVEN_QIV.tank.tank.Hb_flow-TOVEN_QIV.tank.machineWall.HeatPort_a.Q_flow+(-"
    "1.0)*(der(TOVEN_QIV.tank.tank.m)*TOVEN_QIV.tank.tank.medium.u)-der(TOVEN_QIV.heatExchanger."
    "pipe.ms[1])*TOVEN_QIV.heatExchanger.pipe.mediums[1].u)",
    "(-1005.45)*TOVEN_QIV.heatExchanger.pipe.ms[1]-4184.0*TOVEN_QIV.tank.tank.m+287.0508037566665*"
    "TOVEN_QIV.heatExchanger.pipe.ms[1]"};

}  // namespace

// Needs W from derivativesTankWall (multiSum_u_4, H_flows_1, the port_b pressure), then fills F
// for the tank, heatingRegister.pipe4, the exchanger pipe pressure, the pump volume and the
// chamber water, in that order.
SectionResult derivativesLiquidVolumes(const ModelArguments* a) {
  const double* X = a->X;
  const double* U = a->U;
  double* W = a->W;
  double* F = a->F;

  // Heat exchanger and tank energy, F[6]. The valve side mixes what leaves
  // `pipe` and the heating register, at the flows the circuit's loop solved.
  const double outOfPipe = scalarMax(-W[pipe_port_a_m_flow], 0.0);
  // Only flows leaving each connector count toward the mix; inflows contribute a weight of 0
  // before regularisation.
  const double outOfRegister = scalarMax(-W[heatingRegister_port_b_m_flow], 0.0);
  // Per the expression text, each weight is alpha times the outflow plus 1E-10 times (1 - alpha).
  // With alpha 0 both weights are 1E-10 and the mix is the plain mean of the two enthalpies.
  const double stream_alpha7 = streamAlpha(outOfPipe + outOfRegister);
  const double weights7[2] = {streamWeight(stream_alpha7, outOfPipe),
                              streamWeight(stream_alpha7, outOfRegister)};
  const double enthalpies7[2] = {W[pipe_port_a_h_outflow], W[heatingRegister_port_b_h_outflow]};
  W[heatExchanger_valveLinear_port_a_h_outflow] = streamMixDivide(
      2, weights7, enthalpies7,
      "(stream_alpha7*max( -TOVEN_QIV.pipe.port_a.m_flow, "
      "0.0)+1E-10*(1.0-stream_alpha7))*TOVEN_QIV.pipe.port_a.h_outflow+(stream_alpha7*max( "
      "-TOVEN_QIV.heatingRegister.port_b.m_flow, "
      "0.0)+1E-10*(1.0-stream_alpha7))*TOVEN_QIV.heatingRegister.port_b.h_outflow",
      "stream_alpha7*max( -TOVEN_QIV.pipe.port_a.m_flow, "
      "0.0)+1E-10*(1.0-stream_alpha7)+stream_alpha7*max( -TOVEN_QIV.heatingRegister.port_b.m_flow, "
      "0.0)+1E-10*(1.0-stream_alpha7)");
  checkRange(W[heatExchanger_valveLinear_port_a_h_outflow],
             "TOVEN_QIV.heatExchanger.valveLinear.port_a.h_outflow", boundsSpecificEnthalpy);
  // Positive flow from the valve side into the pipe takes the valve's mixed enthalpy; otherwise
  // the port_b enthalpy is used.
  const double m_exchanger = W[heatExchanger_port_b_m_flow];
  W[heatExchanger_pipe_H_flows_2] =
      -m_exchanger >= 0 ? -W[heatExchanger_port_b_h_outflow] * m_exchanger
                        : -W[heatExchanger_valveLinear_port_a_h_outflow] * m_exchanger;
  checkRange(W[heatExchanger_pipe_H_flows_2], "TOVEN_QIV.heatExchanger.pipe.H_flows[2]",
             boundsHeatFlow);
  // Net enthalpy into the exchanger pipe, inlet less outlet.
  W[heatExchanger_pipe_Hb_flows_1] =
      W[heatExchanger_pipe_H_flows_1] - W[heatExchanger_pipe_H_flows_2];
  // Divides by the pipe gas density, so that density must be nonzero.
  W[1450] =
      divGuarded((W[boundary_ports_1_m_flow] + m_exchanger) * -910.6620137959454,
                 "(-910.6620137959454)*(boundary.ports[1].m_flow+TOVEN_QIV.heatExchanger."
                 "port_b.m_flow)",
                 W[heatExchanger_pipe_mediums_1_d], "TOVEN_QIV.heatExchanger.pipe.mediums[1].d");
  // The flow work term of the exchanger pipe. It reads W[1438] from the previous section and
  // W[1439], which is not written in this file.
  W[heatExchanger_pipe_Wb_flows_1] =
      W[1450] * 0.0005490511215196425 *
      (W[heatExchanger_valveLinear_port_a_p] - W[heatExchanger_pipe1_port_b_p] + W[1438] + W[1439]);
  // Water enthalpy from temperature with cp 4184, referenced to 273.15 K. At 293.15 K this is
  // 83680 J/kg, the fresh-water value used below.
  W[cleaningChamber_port_a_h_outflow] =
      (X[cleaningChamber_volume_water_medium_T] - 273.15) * 4184.0;
  checkRange(W[cleaningChamber_port_a_h_outflow], "TOVEN_QIV.cleaningChamber.port_a.h_outflow",
             boundsSpecificEnthalpy);
  const double m_chamber = W[cleaningChamber_port_a_m_flow];
  // The chamber's return water enters the tank top with the chamber water's enthalpy, whatever the
  // flow direction.
  W[tank_tank_H_flow_top_1] = m_chamber * W[cleaningChamber_port_a_h_outflow];
  checkRange(W[tank_tank_H_flow_top_1], "TOVEN_QIV.tank.tank.H_flow_top[1]", boundsHeatFlow);
  W[tank_tank_H_flow_top_2] = W[exhaustAirSystem_condenser_boundary2_ports_1_m_flow] * -100416.0;
  checkRange(W[tank_tank_H_flow_top_2], "TOVEN_QIV.tank.tank.H_flow_top[2]", boundsHeatFlow);
  // Fresh water flows in at 20 degrees Celsius (83680 J/kg).
  const double m_boundary = W[tank_boundary_ports_1_m_flow];
  // Inflow from the fresh-water boundary takes 83680; outflow takes port_a2's enthalpy.
  W[tank_tank_port_b_H_flow_bottom_1] =
      -m_boundary * (-m_boundary > 0 ? 83680.0 : W[port_a2_h_outflow]);
  checkRange(W[tank_tank_port_b_H_flow_bottom_1], "TOVEN_QIV.tank.tank.port_b_H_flow_bottom[1]",
             boundsHeatFlow);
  W[tank_port_b_h_outflow] = (X[tank_idealPump_volume_medium_T] - 273.15) * 4184.0;
  checkRange(W[tank_port_b_h_outflow], "TOVEN_QIV.tank.port_b.h_outflow", boundsSpecificEnthalpy);
  // Outflow at the bottom toward the pump takes the pump volume's enthalpy; inflow takes port_a2's
  // enthalpy.
  W[tank_tank_port_b_H_flow_bottom_3] =
      -m_chamber * (-m_chamber > 0 ? W[tank_port_b_h_outflow] : W[port_a2_h_outflow]);
  checkRange(W[tank_tank_port_b_H_flow_bottom_3], "TOVEN_QIV.tank.tank.port_b_H_flow_bottom[3]",
             boundsHeatFlow);
  const double m_source = W[boundary_MediumFluid_ports_1_m_flow];
  W[tank_tank_port_b_H_flow_bottom_4] =
      -m_source * (-m_source > 0 ? 83680.0 : W[port_a2_h_outflow]);
  checkRange(W[tank_tank_port_b_H_flow_bottom_4], "TOVEN_QIV.tank.tank.port_b_H_flow_bottom[4]",
             boundsHeatFlow);
  // Only four bottom and top terms are summed; bottom index 2 does not appear.
  W[tank_tank_Hb_flow] = W[tank_tank_H_flow_top_1] + W[tank_tank_H_flow_top_2] +
                         W[tank_tank_port_b_H_flow_bottom_1] + W[tank_tank_port_b_H_flow_bottom_3] +
                         W[tank_tank_port_b_H_flow_bottom_4];
  // Mass rate of the exchanger pipe, inflow at port_b less what leaves to boundary.
  W[der_heatExchanger_pipe_ms_1] = m_exchanger - W[boundary_ports_1_m_flow];
  checkRange(W[der_heatExchanger_pipe_ms_1], "der(TOVEN_QIV.heatExchanger.pipe.ms[1])",
             boundsMassFlow);
  const double t1 = W[der_tank_tank_m] * W[tank_tank_medium_u];
  const double t2 = W[der_heatExchanger_pipe_ms_1] * W[heatExchanger_pipe_mediums_1_u];
  // The heat-exchanger pipe's gas takes the tank temperature.
  F[tank_tank_medium_T] = latestSavedValue(a, 13);
  // The right-hand side and the coefficient are passed separately; the coefficient joins the tank
  // water's m cp and the pipe gas's ms (cp - R), because both share one der(T).
  solveScalarEquation(
      &F[tank_tank_medium_T],
      -(W[multiSum_u_4] + W[heatExchanger_pipe_Hb_flows_1] + W[heatExchanger_pipe_Wb_flows_1] +
        W[tank_tank_Hb_flow] - W[tank_machineWall_HeatPort_a_Q_flow] - t1 - t2),
      W[heatExchanger_pipe_ms_1] * -1005.45 - W[tank_tank_m] * 4184.0 +
          W[heatExchanger_pipe_ms_1] * simpleAirR,
      tankTemperatureRate, a->IUSER);
  // Rates derived from the solved der(T): gas and water der(h), then the tank's der(U) and the
  // pipe gas's der(u) and der(U).
  W[1196] = F[tank_tank_medium_T] * 1005.45;
  W[962] = F[tank_tank_medium_T] * 4184.0;
  W[971] = t1 + W[tank_tank_m] * W[962];
  W[1481] = W[1196] - F[tank_tank_medium_T] * simpleAirR;
  W[1369] = t2 + W[heatExchanger_pipe_ms_1] * W[1481];

  // heatingRegister.pipe4, F[10] and F[9].
  W[boundary1_ports_1_m_flow] = U[u_heating_register] * -0.054;
  // The inflow is -0.054 kg/s per unit of u_heating_register, so with the register off it is 0 and
  // the first branch below yields 0.
  checkRange(W[boundary1_ports_1_m_flow], "boundary1.ports[1].m_flow", boundsMassFlow);
  const double m_in = W[boundary1_ports_1_m_flow];
  W[heatingRegister_pipe4_H_flows_1] =
      -m_in >= 0 ? m_in * 1005.45 : -W[heatingRegister_massFlowRate_Out_port_b_h_outflow] * m_in;
  checkRange(W[heatingRegister_pipe4_H_flows_1], "TOVEN_QIV.heatingRegister.pipe4.H_flows[1]",
             boundsHeatFlow);
  // Outflow at port_b takes massFlowRate_Out's enthalpy; reverse flow takes the port_a sensor's
  // enthalpy.
  const double m_out = W[heatingRegister_port_b_m_flow];
  W[heatingRegister_pipe4_H_flows_2] =
      -m_out >= 0 ? -W[heatingRegister_massFlowRate_Out_port_b_h_outflow] * m_out
                  : -W[heatingRegister_massFlowRate_Out_port_a_h_outflow] * m_out;
  checkRange(W[heatingRegister_pipe4_H_flows_2], "TOVEN_QIV.heatingRegister.pipe4.H_flows[2]",
             boundsHeatFlow);
  W[1707] = W[heatingRegister_pipe4_H_flows_1] - W[heatingRegister_pipe4_H_flows_2];
  const double p4 = X[heatingRegister_pipe4_mediums_1_p];
  const double T4 = X[heatingRegister_pipe4_mediums_1_T];
  // Ideal-gas density of pipe4 from its own state pressure and temperature.
  W[heatingRegister_pipe4_mediums_1_d] =
      divGuarded(p4, "TOVEN_QIV.heatingRegister.pipe4.mediums[1].p", simpleAirR * T4,
                 "287.0508037566665*TOVEN_QIV.heatingRegister.pipe4.mediums[1].T");
  checkRange(W[heatingRegister_pipe4_mediums_1_d], "TOVEN_QIV.heatingRegister.pipe4.mediums[1].d",
             boundsDensity);
  W[1784] = divGuarded((m_in + m_out) * -7.07355302630646,
                       "(-7.07355302630646)*(boundary1.ports[1].m_flow+TOVEN_QIV.heatingRegister."
                       "port_b.m_flow)",
                       W[heatingRegister_pipe4_mediums_1_d],
                       "TOVEN_QIV.heatingRegister.pipe4.mediums[1].d");
  W[1772] = m_in * -925.925925925926;
  W[1756] = W[1772] * -0.07068583470577035;
  // Pipe pressure at port_b, derived from the pipe4 state pressure and the inflow.
  W[heatingRegister_pipe_port_b_p] = (p4 * 0.07068583470577035 - W[1756]) * 14.14710605261292;
  checkRange(W[heatingRegister_pipe_port_b_p], "TOVEN_QIV.heatingRegister.pipe.port_b.p",
             boundsPressure);
  // The flow work term of pipe4. It reads W[1773], which is not written in this file.
  W[1709] =
      W[1784] * 0.07068583470577035 *
      (W[heatingRegister_pipe1_port_a_p] - W[heatingRegister_pipe_port_b_p] + W[1772] + W[1773]);
  W[203] = U[u_heating_register] * 2.757;  // the register's heating power
  W[der_heatingRegister_pipe4_Us_1] = W[1707] + W[1709] + W[203];
  // Mass rate, outflow sign included: m_out - m_in.
  W[der_heatingRegister_pipe4_ms_1] = m_out - m_in;
  checkRange(W[der_heatingRegister_pipe4_ms_1], "der(TOVEN_QIV.heatingRegister.pipe4.ms[1])",
             boundsMassFlow);
  W[heatingRegister_pipe4_mediums_1_u] =
      W[heatingRegister_massFlowRate_Out_port_b_h_outflow] - T4 * simpleAirR;
  checkRange(W[heatingRegister_pipe4_mediums_1_u], "TOVEN_QIV.heatingRegister.pipe4.mediums[1].u",
             boundsSpecificEnergy);
  // ms = d V for the fixed pipe4 volume, 0.021205750411731103.
  W[heatingRegister_pipe4_ms_1] = W[heatingRegister_pipe4_mediums_1_d] * 0.021205750411731103;
  checkRange(W[heatingRegister_pipe4_ms_1], "TOVEN_QIV.heatingRegister.pipe4.ms[1]",
             boundsNonNegative);
  // From der(U) = der(m) u + m der(u). The residual der(ms) u - der(Us) with coefficient -ms gives
  // der(u) = (der(Us) - der(ms) u) / ms, starting from saved value 14.
  W[der_heatingRegister_pipe4_mediums_1_u] = latestSavedValue(a, 14);
  solveScalarEquation(&W[der_heatingRegister_pipe4_mediums_1_u],
                      W[der_heatingRegister_pipe4_ms_1] * W[heatingRegister_pipe4_mediums_1_u] -
                          W[der_heatingRegister_pipe4_Us_1],
                      -W[heatingRegister_pipe4_ms_1], pipe4EnergyRate, a->IUSER);
  // 1 / cv with cv = 1005.45 - 287.0508037566665 = 718.3991962433336
  F[heatingRegister_pipe4_mediums_1_T] =
      W[der_heatingRegister_pipe4_mediums_1_u] * 0.001391983740000293;
  // der(h) = cp der(T) of pipe4, from the F just set.
  W[1514] = F[heatingRegister_pipe4_mediums_1_T] * 1005.45;
  // Since m = d V, der(d) = der(m) / V; 47.157020175376395 is 1 / 0.021205750411731103.
  W[der_heatingRegister_pipe4_mediums_1_d] = W[der_heatingRegister_pipe4_ms_1] * 47.157020175376395;
  // Passes p, T, der(d) and der(T) for pipe4, with saved value 15 as the start, and writes the
  // result into F for the pipe4 pressure.
  gasPressureRate(a, p4, T4, W[der_heatingRegister_pipe4_mediums_1_d],
                  F[heatingRegister_pipe4_mediums_1_T], pipe4PressureRate, latestSavedValue(a, 15),
                  &F[heatingRegister_pipe4_mediums_1_p]);

  // The heat-exchanger pipe's pressure, F[8].
  W[der_heatExchanger_pipe_mediums_1_d] = W[der_heatExchanger_pipe_ms_1] * 1821.3240275918909;
  gasPressureRate(a, X[heatExchanger_pipe_mediums_1_p], X[tank_tank_medium_T],
                  W[der_heatExchanger_pipe_mediums_1_d], F[tank_tank_medium_T],
                  exchangerPressureRate, latestSavedValue(a, 16),
                  &F[heatExchanger_pipe_mediums_1_p]);

  // The pump volume, F[7], and the chamber water, F[3].
  W[tank_idealPump_volume_ports_H_flow_1] =
      m_chamber * (m_chamber > 0 ? W[port_a2_h_outflow] : W[tank_port_b_h_outflow]);
  // Positive m_chamber brings port_a2's enthalpy into the pump volume; negative flow carries the
  // volume's own enthalpy out.
  checkRange(W[tank_idealPump_volume_ports_H_flow_1],
             "TOVEN_QIV.tank.idealPump.volume.ports_H_flow[1]", boundsHeatFlow);
  W[tank_idealPump_volume_ports_H_flow_2] =
      -m_chamber *
      (-m_chamber > 0 ? W[cleaningChamber_port_a_h_outflow] : W[tank_port_b_h_outflow]);
  checkRange(W[tank_idealPump_volume_ports_H_flow_2],
             "TOVEN_QIV.tank.idealPump.volume.ports_H_flow[2]", boundsHeatFlow);
  W[1120] = W[tank_idealPump_volume_ports_H_flow_1] + W[tank_idealPump_volume_ports_H_flow_2];
  W[1112] = W[1120] * 1.0044335697769955;
  // Net enthalpy inflow, scaled by 1.0044335697769955 and divided by cp, gives the pump volume's
  // der(T).
  F[tank_idealPump_volume_medium_T] = W[1112] * 0.0002390057361376673;  // 1 / 4184
  W[cleaningChamber_volume_water_ports_H_flow_1] =
      m_chamber * (m_chamber > 0 ? W[tank_port_b_h_outflow] : W[cleaningChamber_port_a_h_outflow]);
  // Positive flow from the pump brings the pump volume's enthalpy into the chamber water; reverse
  // flow carries the water's own enthalpy out.
  checkRange(W[cleaningChamber_volume_water_ports_H_flow_1],
             "TOVEN_QIV.cleaningChamber.volume_water.ports_H_flow[1]", boundsHeatFlow);
  W[cleaningChamber_volume_water_ports_H_flow_2] =
      -m_chamber * (-m_chamber > 0 ? 100416.0 : W[cleaningChamber_port_a_h_outflow]);
  // Reverse flow at the second port brings water in at the fixed 100416 J/kg.
  checkRange(W[cleaningChamber_volume_water_ports_H_flow_2],
             "TOVEN_QIV.cleaningChamber.volume_water.ports_H_flow[2]", boundsHeatFlow);
  W[652] = W[cleaningChamber_volume_water_ports_H_flow_1] +
           W[cleaningChamber_volume_water_ports_H_flow_2];
  W[806] = X[cleaningChamber_volume_moist_air_medium_T] - X[cleaningChamber_volume_water_medium_T];
  // Air-to-water conductance of 40 W/K; a 10 K difference gives 400 W. The moist air residual adds
  // this same W[653] to its balance.
  W[653] = W[806] * 40.0;  // from the air into the water
  W[648] = W[652] + W[653];
  W[640] = W[648] * 0.10044335697769957;
  // The water's net heat input becomes its der(T) after the 0.10044335697769957 scaling and
  // division by cp.
  F[cleaningChamber_volume_water_medium_T] = W[640] * 0.0002390057361376673;
  return sectionContinue;
}

// --- The chamber wall and the moist air -------------------------------------------

SectionResult derivativesChamberWallAndAir(const ModelArguments* a) {
  // Order matters here. The air-to-wall heat must exist before the wall solve, and the air's u, d
  // and m must exist before the moist air solve, because both residuals read them from W.
  const double* X = a->X;
  double* W = a->W;
  W[707] =
      X[cleaningChamber_volume_moist_air_medium_T] - X[cleaningChamber_machineWall_heatCapacitor_T];
  // Air-to-wall conductance of 83.33 W/K. The moist air residual adds this same W[717] to its
  // balance.
  W[717] = W[707] * 83.33333333333333;  // from the air into the wall
  // A sectionLeavePiece from either block leaves the section at once, so nothing after that block
  // runs.
  if (solveBlock(&chamberWallSurfaceBlock, &modelData(a->did)->blocks.simulation4, a) ==
      sectionLeavePiece)
    return sectionLeavePiece;
  const double surfaceT = W[cleaningChamber_machineWall_thermalResistor1_port_b_T];
  checkRange(surfaceT, chamberWallNames[0], boundsNonNegative);
  checkRange(surfaceT, chamberWallNames[0], boundsNonNegative);
  // Net heat into the chamber wall capacitor, air side less W[710]. The next line divides it by
  // 4900 J/K.
  W[716] = W[717] - W[710];
  PopAllMarks();
  a->F[cleaningChamber_machineWall_heatCapacitor_T] = W[716] * 0.00020408163265306123;  // 1 / 4900

  const double T = X[cleaningChamber_volume_moist_air_medium_T];
  // The air's specific energy u = h - R T, taken with pipe_port_a_h_outflow as the air's enthalpy.
  W[cleaningChamber_volume_moist_air_medium_u] = W[pipe_port_a_h_outflow] - T * simpleAirR;
  checkRange(W[cleaningChamber_volume_moist_air_medium_u],
             "TOVEN_QIV.cleaningChamber.volume_moist_air.medium.u", boundsSpecificEnergy);
  W[cleaningChamber_volume_moist_air_medium_d] =
      divGuarded(101325.0, "101325.0", simpleAirR * T,
                 "287.0508037566665*TOVEN_QIV.cleaningChamber.volume_moist_air.medium.T");
  checkRange(W[cleaningChamber_volume_moist_air_medium_d],
             "TOVEN_QIV.cleaningChamber.volume_moist_air.medium.d", boundsDensity);
  // Air mass in the fixed 0.06912 volume at the density just computed. The Jacobian's m comes from
  // here.
  W[cleaningChamber_volume_moist_air_m] =
      W[cleaningChamber_volume_moist_air_medium_d] * moistAirVolume;
  checkRange(W[cleaningChamber_volume_moist_air_m], "TOVEN_QIV.cleaningChamber.volume_moist_air.m",
             boundsNonNegative);
  const double m_pipe = W[pipe_port_a_m_flow];
  // Positive pipe flow brings port_b's enthalpy into the air; otherwise the air's own enthalpy
  // leaves.
  W[cleaningChamber_volume_moist_air_ports_H_flow_2] =
      m_pipe > 0 ? m_pipe * W[pipe_port_b_h_outflow] : m_pipe * W[pipe_port_a_h_outflow];
  checkRange(W[cleaningChamber_volume_moist_air_ports_H_flow_2],
             "TOVEN_QIV.cleaningChamber.volume_moist_air.ports_H_flow[2]", boundsHeatFlow);
  // The surrounding moist air's enthalpy, which port 3 uses on inflow.
  W[cleaningChamber_boundary_ports_1_h_outflow] =
      (W[cleaningChamber_temperature_MoistAir_T] - 298.15) * 1005.45;
  checkRange(W[cleaningChamber_boundary_ports_1_h_outflow],
             "TOVEN_QIV.cleaningChamber.boundary.ports[1].h_outflow", boundsSpecificEnthalpy);

  if (solveBlock(&moistAirEnergyBlock, &modelData(a->did)->blocks.simulation5, a) ==
      sectionLeavePiece)
    return sectionLeavePiece;
  // These two values were written by the block's last residual evaluation, not by this section.
  checkRange(W[cleaningChamber_volume_moist_air_ports_3_m_flow],
             "TOVEN_QIV.cleaningChamber.volume_moist_air.ports[3].m_flow", boundsMassFlow);
  checkRange(W[cleaningChamber_volume_moist_air_ports_H_flow_3],
             "TOVEN_QIV.cleaningChamber.volume_moist_air.ports_H_flow[3]", boundsHeatFlow);
  // Total enthalpy inflow of the air through ports 2 and 3.
  W[355] = W[cleaningChamber_volume_moist_air_ports_H_flow_2] +
           W[cleaningChamber_volume_moist_air_ports_H_flow_3];
  PopAllMarks();
  return sectionContinue;
}

// --- The power sum, the heat loss, the condenser, the fan and the closing copies ----

namespace {

// The closing copies of the derivatives: target = sign * source, in code
// order; a named row is range-checked right after its copy.
enum CopySource { fromW, fromF };

// One closing copy: W[target] = sign times the source from W or F. A non-null name triggers a
// range check with the given bounds.
struct ClosingCopy {
  int target;
  double sign;
  CopySource array;
  int source;
  const char* name;  // null: no check
  const Bounds* bounds;
};

// Rows run in order, and some read targets of earlier rows: 2030 feeds tank_port_a3_m_flow, 2036
// feeds 2041, 1837 feeds idealSource.m_flow, port_a2_m_flow feeds 143, and 896 feeds
// tank.ports[1].m_flow. Reordering them would copy stale values.
const ClosingCopy closingCopies[] = {
    // sign-flipped
    {293, -1, fromF, heatLossIntegral, nullptr, nullptr},
    {316, -1, fromW, 217, nullptr, nullptr},
    {cleaningChamber_boundary_ports_1_m_flow, -1, fromW,
     cleaningChamber_volume_moist_air_ports_3_m_flow,
     "TOVEN_QIV.cleaningChamber.boundary.ports[1].m_flow", &boundsMassFlowFree},
    {721, -1, fromW, 718, nullptr, nullptr},
    {727, -1, fromW, 723, nullptr, nullptr},
    {708, -1, fromW, 717, nullptr, nullptr},
    {713, -1, fromW, 710, nullptr, nullptr},
    {cleaningChamber_pipe_port_b_m_flow, -1, fromW, cleaningChamber_port_a_m_flow,
     "TOVEN_QIV.cleaningChamber.pipe.port_b.m_flow", &boundsMassFlowInto},
    {548, -1, fromW, 546, nullptr, nullptr},
    {780, -1, fromW, 779, nullptr, nullptr},
    {cleaningChamber_pipe2_port_b_m_flow, -1, fromW, pipe_port_a_m_flow,
     "TOVEN_QIV.cleaningChamber.pipe2.port_b.m_flow", &boundsMassFlowInto},
    {807, -1, fromW, 653, nullptr, nullptr},
    {exhaustAirSystem_condenser_boundary_ports_1_m_flow, -1, fromW,
     exhaustAirSystem_condenser_boundary1_ports_1_m_flow,
     "TOVEN_QIV.exhaustAirSystem.condenser.boundary.ports[1].m_flow", &boundsMassFlowFree},
    {2030, -1, fromW, exhaustAirSystem_condenser_boundary2_ports_1_m_flow, nullptr, nullptr},
    {2036, -1, fromW, exhaustAirSystem_condenser_HeatPort_b_Q_flow, nullptr, nullptr},
    {2076, -1, fromW, 2073, nullptr, nullptr},
    {2072, -1, fromW, 2069, nullptr, nullptr},
    {2056, -1, fromW, 2052, nullptr, nullptr},
    {1424, -1, fromW, 1422, nullptr, nullptr},
    {1425, -1, fromW, 1423, nullptr, nullptr},
    {heatExchanger_pipe_flowModel_m_flows_1, -1, fromW, boundary_ports_1_m_flow,
     "TOVEN_QIV.heatExchanger.pipe.flowModel.m_flows[1]", &boundsMassFlowOpenBelow},
    {heatExchanger_pipe_flowModel_m_flows_2, -1, fromW, heatExchanger_port_b_m_flow,
     "TOVEN_QIV.heatExchanger.pipe.flowModel.m_flows[2]", &boundsMassFlowOpenBelow},
    {1266, -1, fromW, 1265, nullptr, nullptr},
    {1324, -1, fromW, 1323, nullptr, nullptr},
    {1837, -1, fromW, boundary1_ports_1_m_flow, nullptr, nullptr},
    {1520, -1, fromW, heatingRegister_port_b_m_flow, nullptr, nullptr},
    {1651, -1, fromW, 1650, nullptr, nullptr},
    {1758, -1, fromW, 1756, nullptr, nullptr},
    {1759, -1, fromW, 1757, nullptr, nullptr},
    {1501, -1, fromW, 203, nullptr, nullptr},
    {266, -1, fromW, 265, nullptr, nullptr},
    {port_a2_m_flow, -1, fromW, boundary_MediumFluid_ports_1_m_flow, "TOVEN_QIV.port_a2.m_flow",
     &boundsMassFlow},
    {864, -1, fromW, 215, nullptr, nullptr},
    {896, -1, fromW, tank_boundary_ports_1_m_flow, nullptr, nullptr},
    {921, -1, fromW, 918, nullptr, nullptr},
    {927, -1, fromW, 923, nullptr, nullptr},
    {908, -1, fromW, tank_machineWall_HeatPort_a_Q_flow, nullptr, nullptr},
    {913, -1, fromW, 910, nullptr, nullptr},
    {2092, -1, fromW, multiSum_u_4, nullptr, nullptr},
    // plain
    {832, 1, fromW, cleaningChamber_temperature_MoistAir_T, nullptr, nullptr},
    {cleaningChamber_port_b2_Xi_outflow_1, 1, fromW,
     cleaningChamber_waterLoading_boundary_X_in_internal_1,
     "TOVEN_QIV.cleaningChamber.port_b2.Xi_outflow[1]", &boundsMassFraction},
    {1997, 1, fromW, exhaustAirSystem_condenser_h_5, nullptr, nullptr},
    {exhaustAirSystem_condenser_boundary1_medium_Xi_1, 1, fromW,
     exhaustAirSystem_condenser_boundary1_ports_1_Xi_outflow_1,
     "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.medium.Xi[1]", &boundsMassFraction},
    {2038, 1, fromW, 1883, nullptr, nullptr},
    {2039, 1, fromW, 1884, nullptr, nullptr},
    {1943, 1, fromW, exhaustAirSystem_condenser_T_1_T, nullptr, nullptr},
    {2079, 1, fromW, exhaustAirSystem_fan_forced_convection_Gc, nullptr, nullptr},
    {2055, 1, fromW, 2052, nullptr, nullptr},
    {1851, 1, fromW, tank_boundary_ports_1_m_flow, nullptr, nullptr},
    {1708, 1, fromW, 203, nullptr, nullptr},
    {849, 1, fromW, multiSum_u_4, nullptr, nullptr},
    {1180, 1, fromW, 205, nullptr, nullptr},
    {1078, 1, fromW, cleaningChamber_port_a_m_flow, nullptr, nullptr},
    {1012, 1, fromW, controllerValve_tank_volume, nullptr, nullptr},
    {118, 1, fromF, heatLossIntegral, nullptr, nullptr},
    {1996, 1, fromW, exhaustAirSystem_condenser_boundary_ports_1_m_flow, nullptr, nullptr},
    {tank_port_a3_m_flow, 1, fromW, 2030, "TOVEN_QIV.tank.port_a3.m_flow", &boundsMassFlow},
    {2041, 1, fromW, 2036, nullptr, nullptr},
    {heatingRegister_idealSource_m_flow, 1, fromW, 1837,
     "TOVEN_QIV.heatingRegister.idealSource.m_flow", &boundsMassFlowOpenBelow},
    {143, 1, fromW, port_a2_m_flow, nullptr, nullptr},
    {tank_tank_ports_1_m_flow, 1, fromW, 896, "TOVEN_QIV.tank.tank.ports[1].m_flow",
     &boundsMassFlow},
};

// Every row with a name also has bounds, so dereferencing c.bounds is tied to c.name being set.
void closingCopiesOfTheDerivatives(const ModelArguments* a) {
  double* W = a->W;
  for (const ClosingCopy& c : closingCopies) {
    const double v = (c.array == fromF ? a->F : W)[c.source];
    W[c.target] = c.sign < 0 ? -v : v;
    if (c.name) checkRange(W[c.target], c.name, *c.bounds);
  }
}

}  // namespace

// Reads W[203] and W[multiSum_u_4] from the two earlier sections, so those sections must run
// before this one in the same evaluation.
SectionResult derivativesPowerAndFan(const ModelArguments* a) {
  const double* U = a->U;
  double* W = a->W;
  double* F = a->F;

  // The five terms of multiSum, F[0].
  W[319] = U[u_power180] * 180.0;
  // The 180 W and 250 W power inputs, summed into W[204].
  W[320] = U[u_power250] * 250.0;
  W[204] = W[319] + W[320];
  W[1071] = powGuarded(fabs(U[u_pump]), "abs(u_pump)", 0.7, "0.7");
  // Pump power is 2200 |u|^0.7. At u_pump = 0.5 it is about 2200 times 0.6156, or 1354 W.
  W[205] = W[1071] * 2200.0;
  // The fan command, limited to [0.3, 1] with 0 below 0.3.
  if (relation(a, 16, U[u_fan], 1.0))
    W[2061] = 1.0;
  else
    W[2061] = relation(a, 17, U[u_fan], 0.3) ? 0.0 : U[u_fan];
  // Fan power is 550 W per unit of the limited command. When neither relation holds at u_fan =
  // 0.6, this gives 330 W.
  W[207] = W[2061] * 550.0;
  F[energyIntegral] = W[203] + W[204] + W[205] + W[multiSum_u_4] + W[207];

  // The losses of both walls to the surroundings, F[1].
  W[215] = W[918] + W[923];
  // W[215] and W[217] are also copied by the closing rows 864 and 316.
  W[217] = W[718] + W[723];
  F[heatLossIntegral] = W[215] + W[217];

  // The condenser's inflow: the chamber's exhaust air mixed with the
  // condenser boundary's air (49315.92975779394 J/kg).
  const double m = W[exhaustAirSystem_condenser_boundary1_ports_1_m_flow];
  // The condenser's inlet mix weighs the chamber's exhaust air by the flow that leaves and the
  // fixed 49315.93 J/kg by the flow that enters, with the same 1E-10 regularisation as
  // stream_alpha7.
  const double out = scalarMax(-m, 0.0), in = scalarMax(m, 0.0);
  const double stream_alpha13 = streamAlpha(out + in);
  const double weights13[2] = {streamWeight(stream_alpha13, out), streamWeight(stream_alpha13, in)};
  const double enthalpies13[2] = {W[cleaningChamber_port_b2_h_outflow], 49315.92975779394};
  W[exhaustAirSystem_condenser_h_1_h_out] = streamMixDivide(
      2, weights13, enthalpies13,
      "(stream_alpha13*max( -TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1].m_flow, "
      "0.0)+1E-10*(1.0-stream_alpha13))*TOVEN_QIV.cleaningChamber.port_b2.h_outflow+49315."
      "92975779394*(stream_alpha13*max(TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1].m_"
      "flow, 0.0)+1E-10*(1.0-stream_alpha13))",
      "stream_alpha13*max( -TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1].m_flow, "
      "0.0)+1E-10*(1.0-stream_alpha13)+stream_alpha13*max(TOVEN_QIV.exhaustAirSystem.condenser."
      "boundary1.ports[1].m_flow, 0.0)+1E-10*(1.0-stream_alpha13)");
  checkRange(W[exhaustAirSystem_condenser_h_1_h_out],
             "TOVEN_QIV.exhaustAirSystem.condenser.h_1.h_out", boundsSpecificEnthalpy);
  condenserHeatFlow(a);

  // The fan, F[11]; a singular balance keeps the latest saved port_b2.T.
  fanTemperatureRate(a, latestSavedValue(a, 19));

  closingCopiesOfTheDerivatives(a);
  return sectionContinue;
}

}  // namespace toven
