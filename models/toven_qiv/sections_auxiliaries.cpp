// Piece 6, S36, the remaining auxiliaries, first half: the tank's port
// levels, pressures and outflow flags, the moist-air compositions of the
// chamber's water loading and of the condenser boundary with its outlet
// temperature, the inflow values of the fluid connections with the eight
// stream mixings, the internal energies of two liquid volumes, and the
// temperatures and densities at the air pipes' ports. The second half, with
// simulation.nonlinear[6] and [7], is in sections_auxiliary_systems.cpp.

#include "models/toven_qiv/auxiliaries.h"
#include "models/toven_qiv/slots.h"

namespace toven {

// Blends y1 and y2 across |x| <= 0.01 with a cubic. The cubic equals y1 at x = 0.01 and y2 at x =
// -0.01, has zero slope at both ends, and gives their mean at x = 0. Example: y1 = 10, y2 = 0, x =
// 0.005: 25*0.005*(0.25 - 3) = -0.34375, times (0 - 10) gives 3.4375, plus 5 gives 8.4375.
double cubicStep(double x, double y1, double y2) {
  if (x > 0.01) return y1;
  if (x < -0.01) return y2;
  return 0.5 * (y1 + y2) + 25 * x * ((100 * x) * (100 * x) - 3) * (y2 - y1);
}

double cubicStepToTemperature(double x, double y1, const LinearTemperature& t, double h2) {
  if (x > 0.01) return y1;
  const double y2 = temperatureOf(t, h2);
  if (x < -0.01) return y2;
  return 0.5 * (y1 + h2 * t.slope) + t.halfOffset +
         25 * x * ((100 * x) * (100 * x) - 3) * (y2 - y1);
}

// Upwind choice: the density in slot positive when flow is above zero, and the one in slot
// otherwise for zero or negative flow. The result is range-checked as a density under name.
void upwindDensity(double* W, int w, const char* name, double flow, int positive, int otherwise) {
  W[w] = flow > 0 ? W[positive] : W[otherwise];
  checkRange(W[w], name, boundsDensity);
}

// Finds the temperature between 190 K and 647 K, at 101325 Pa and with tolerance 1e-13, whose
// enthalpy is h. The bracket is the same range that condenserTemperatureAssertion later checks.
double moistAirTemperature(double h, double X1) {
  // One independent mass fraction: the enthalpy function completes the
  // composition with the dry air itself.
  return Internal_solve_Unique11(h, 190.0, 647.0, 101325.0, RealVectorOfScalars(1, X1),
                                 idealGasH2OData(), 1e-13);
}

// --- Validity of the moist-air compositions and temperature ---------------------------

const RangeAssertion waterLoadingAirFractionAssertion = {
    7, -1e-05, 8, 1.00001,
    "TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.X[2] >= -1E-05 and "
    "TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.X[2] <= 1.00001",
    "Mass fraction X[2] = ",
    "of substance air\nof medium Moist air is not in the range 0..1"};

// The mass-fraction assertions allow 1e-05 beyond 0 and 1, so values that round just past the ends
// still pass.
const RangeAssertion condenserWaterFractionAssertion = {
    50, -1e-05, 51, 1.00001,
    "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.X_in_internal[1] >= -1E-05 and "
    "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.X_in_internal[1] <= 1.00001",
    "Mass fraction X[1] = ",
    "of substance water\nof medium Moist air is not in the range 0..1"};

const RangeAssertion condenserAirFractionAssertion = {
    52, -1e-05, 53, 1.00001,
    "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.medium.X[2] >= -1E-05 and "
    "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.medium.X[2] <= 1.00001",
    "Mass fraction X[2] = ",
    "of substance air\nof medium Moist air is not in the range 0..1"};

// Its bounds, 190 and 647, are the same as the bracket that moistAirTemperature gives the solver.
const RangeAssertion condenserTemperatureAssertion = {
    54, 190.0, 55, 647.0,
    "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.medium.T >= 190 and "
    "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.medium.T <= 647",
    "\nTemperature T is not in the allowed range\n190.0 K <= (T =",
    " K) <= 647.0 K\nrequired from medium model \"Moist air\"."};

namespace {

// --- The tank's ports ------------------------------------------------------------------

// A port of the tank: whether the level is above it, and the pressure at it.
// Above the level the port sees the water column (and, for a port with a
// flow term, the outflow's dynamic pressure); below, a port that was
// letting water out is blocked (coefficient 0) and one that was not sees
// the ambient pressure.
struct TankPort {
  // 1.0 when the level counts as above the port, 0.0 otherwise. tankPortLevel writes it and
  // tankPortPressure reads it.
  int aboveLevel;
  // Holds the level when the port is above it and 0.0 otherwise, so the water-column term drops
  // out below the level.
  int levelAbovePort;
  // Indices into preValues(a). tankPort4's flowOutPre of 4 and tankPort1's of 6 are the same slots
  // that flowOut4 and flowOut1 read as their pre.
  int aboveLevelPre;  // pre-value slots
  int flowOutPre;
  int p;
  // The W slot of the port's flow. With -1, tankPortPressure takes the branch that never reads it.
  int m_flow;            // -1: no flow term
  int saved;             // p's entry in a set of saved values: kept when the port is blocked
  // A relation index. assertPortPressure passes it to relation() and reads its condition text at
  // relationTable[k - 1].
  int pressureRelation;  // p >= 0.0; 0: not asserted
  // The name, right-hand side and coefficient texts given to solveScalarEquation. They spell out
  // the same case split the code computes.
  ScalarEquationText pressureEquation;
};

// Port 4 of the tank, tied to boundary_MediumFluid's port. It has a flow term and is checked by
// pressure relation 48.
const TankPort tankPort4 = {
    tank_tank_aboveLevel_4, tank_tank_levelAbovePort_4,
    3, 4,  // pre-values
    boundary_MediumFluid_ports_1_p, boundary_MediumFluid_ports_1_m_flow,
    20, 48,  // saved value, pressure relation
    {"boundary_MediumFluid.ports[1].p",
     " -(if TOVEN_QIV.tank.tank.aboveLevel[4] then smooth(2, noEvent((if  "
     "-boundary_MediumFluid.ports[1].m_flow < 0 then "
     "0.013026610967027695*boundary_MediumFluid.ports[1].m_flow^2 else "
     "0)))-9763.363446899999*TOVEN_QIV.tank.tank.levelAbovePort[4]-101325.0 else (if "
     "pre(TOVEN_QIV.tank.tank.ports_m_flow_out[4]) then  -boundary_MediumFluid.ports[1].m_flow "
     "else -101325.0))",
     "(if TOVEN_QIV.tank.tank.aboveLevel[4] then 1.0 else (if "
     "pre(TOVEN_QIV.tank.tank.ports_m_flow_out[4]) then 0.0 else 1.0))"}};

// Port 1, tied to the tank boundary's port, with a flow term and pressure relation 49.
const TankPort tankPort1 = {
    tank_tank_aboveLevel_1, tank_tank_levelAbovePort_1,
    5, 6,  // pre-values
    tank_boundary_ports_1_p, tank_boundary_ports_1_m_flow,
    21, 49,  // saved value, pressure relation
    {"TOVEN_QIV.tank.boundary.ports[1].p",
     " -(if TOVEN_QIV.tank.tank.aboveLevel[1] then smooth(2, noEvent((if  "
     "-TOVEN_QIV.tank.boundary.ports[1].m_flow < 0 then "
     "0.013026610967027695*TOVEN_QIV.tank.boundary.ports[1].m_flow^2 else "
     "0)))-9763.363446899999*TOVEN_QIV.tank.tank.levelAbovePort[1]-101325.0 else (if "
     "pre(TOVEN_QIV.tank.tank.ports_m_flow_out[1]) then  -TOVEN_QIV.tank.boundary.ports[1].m_flow "
     "else -101325.0))",
     "(if TOVEN_QIV.tank.tank.aboveLevel[1] then 1.0 else (if "
     "pre(TOVEN_QIV.tank.tank.ports_m_flow_out[1]) then 0.0 else 1.0))"}};

// Port 2 has no flow term and no pressure check. Below the level, after an outflow, its right-hand
// side is 0.0 rather than the flow.
const TankPort tankPort2 = {
    tank_tank_aboveLevel_2, tank_tank_levelAbovePort_2,
    7, 8,  // pre-values
    tank_temperature_port_p, -1,
    22, 0,  // saved value, pressure relation
    {"TOVEN_QIV.tank.temperature.port.p",
     " -(if TOVEN_QIV.tank.tank.aboveLevel[2] then "
     "(-9763.363446899999)*TOVEN_QIV.tank.tank.levelAbovePort[2]-101325.0 else (if "
     "pre(TOVEN_QIV.tank.tank.ports_m_flow_out[2]) then 0.0 else -101325.0))",
     "(if TOVEN_QIV.tank.tank.aboveLevel[2] then 1.0 else (if "
     "pre(TOVEN_QIV.tank.tank.ports_m_flow_out[2]) then 0.0 else 1.0))"}};

// The first row of the data block's discrete pre-values. The aboveLevelPre, flowOutPre and pre
// fields index into it.
const double* preValues(const ModelArguments* a) { return modelData(a->did)->discretePre[0]; }

// Every port is above the level from 0.05 m on; a port that was above stays
// so down to -0.05 m.
void tankPortLevel(const ModelArguments* a, const TankPort& port) {
  double* W = a->W;
  const double level = W[tank_tank_level];
  double above;
  // Hysteresis between relations 46 and 47. At a level of 0.0, a port whose pre-value says it was
  // above stays above, and one that was below stays below. At 0.1, the first relation settles it
  // regardless of the pre-value.
  if (relation(a, 46, level, 0.05))
    above = 1.0;
  else if (preValues(a)[port.aboveLevelPre] == 0)
    above = 0.0;
  else
    above = relation(a, 47, level, -0.05) ? 1.0 : 0.0;
  W[port.aboveLevel] = above;
  // Below the level this slot is zeroed. tankPortPressure must come after this call for the same
  // port, since it reads both slots written here.
  W[port.levelAbovePort] = above != 0 ? level : 0.0;
}

// Reports a negative pressure. Relation k compares p with 0.0. When it does not hold, the message
// pieces and the condition text at relationTable[k - 1] (k counts from 1) go to failAssertion.
// PopAllMarks runs on both paths.
void assertPortPressure(const ModelArguments* a, int k, double p) {
  if (!relation(a, k, p, 0.0)) {
    const int holds = relation(a, k, p, 0.0);
    const char* const pieces[] = {"Pressure (= ",
                                  RealToStringDefault(p, 1, 0),
                                  " Pa) of medium \"",
                                  "SimpleLiquidWater",
                                  "\" is negative\n(Temperature = ",
                                  "293.15",
                                  " K)"};
    failAssertion(holds, relationTable[k - 1].condition, pieces, sizeof pieces / sizeof pieces[0]);
  }
  PopAllMarks();
}

void tankPortPressure(const ModelArguments* a, const TankPort& port) {
  double* W = a->W;
  const double flowOutPre = preValues(a)[port.flowOutPre];
  const bool above = W[port.aboveLevel] != 0;
  // A blocked port with nothing flowing keeps the pressure of the last event.
  W[port.p] = modelData(a->did)->savedValues[savedLatest][port.saved];
  // The coefficient of p is 1.0 above the level, or below it when the port was not letting water
  // out. It is 0.0 for a blocked port that was letting water out, so solveScalarEquation then gets
  // a zero coefficient.
  const double coefficient = above ? 1.0 : (flowOutPre != 0 ? 0.0 : 1.0);
  double c;
  // c follows the pressureEquation text. Example: above the level, with levelAbovePort = 0.5 and
  // no flow term, c = -9763.363446899999*0.5 - 101325 = -106206.68, so -c = 106206.68 is passed.
  if (port.m_flow < 0) {
    c = above ? -9763.363446899999 * W[port.levelAbovePort] - 101325.0
              : (flowOutPre != 0 ? 0.0 : -101325.0);
  } else {
    const double m = W[port.m_flow];
    // The quadratic term applies only for m > 0 (the text's -m_flow < 0). For m = 2 it adds
    // 0.013026610967027695*4 ≈ 0.0521.
    const double dynamicPressure = -m < 0 ? 0.013026610967027695 * (m * m) : 0;
    // Below the level, a port that was letting water out gets c = -m, with the zero coefficient
    // chosen above.
    c = above ? dynamicPressure - 9763.363446899999 * W[port.levelAbovePort] - 101325.0
              : (flowOutPre != 0 ? -m : -101325.0);
  }
  solveScalarEquation(&W[port.p], -c, coefficient, port.pressureEquation, a->IUSER);
  // tankPort2 has pressureRelation 0 and so skips the check.
  if (port.pressureRelation != 0) assertPortPressure(a, port.pressureRelation, W[port.p]);
}

// A port lets water out while its pressure stays at or below ambient, and
// starts to once water leaves faster than 1e-6 kg/s.
struct FlowOutFlag {
  // The W slot of the flag, written as 1.0 or 0.0.
  int flag;
  // The index into preValues(a) of the flag's previous value.
  int pre;
  int pressureRelation;  // p > 101325.0
  int p;
  int outflowRelation;  // -m_flow < -1E-06; 0: none
  int m_flow;
};

// clang-format off
const FlowOutFlag flowOut3 = {tank_tank_ports_m_flow_out_3, 0,
                              25, tank_idealPump_volume_medium_p,
                              26, cleaningChamber_port_a_m_flow};
// Reads boundary_MediumFluid.ports[1].p, the pressure tankPortPressure writes for tankPort4, so it
// must run after that call.
const FlowOutFlag flowOut4 = {tank_tank_ports_m_flow_out_4, 4,
                              56, boundary_MediumFluid_ports_1_p,
                              57, boundary_MediumFluid_ports_1_m_flow};
// Reads the pressure tankPortPressure writes for tankPort1, so it must run after that call.
const FlowOutFlag flowOut1 = {tank_tank_ports_m_flow_out_1, 6,
                              58, tank_boundary_ports_1_p,
                              59, tank_boundary_ports_1_m_flow};
// Reads tank.temperature.port.p, written by tankPortPressure for tankPort2.
const FlowOutFlag flowOut2 = {tank_tank_ports_m_flow_out_2, 8,
                              60, tank_temperature_port_p,
                              0, -1};
// clang-format on

void flowOutFlag(const ModelArguments* a, const FlowOutFlag& f) {
  double* W = a->W;
  bool out;
  // A flag that was set stays set while the pressure relation does not hold. Otherwise only the
  // outflow relation can set it.
  if (preValues(a)[f.pre] != 0 && !relation(a, f.pressureRelation, W[f.p], 101325.0))
    out = true;
  else
    out = f.outflowRelation != 0 && relation(a, f.outflowRelation, -W[f.m_flow], -1e-06);
  W[f.flag] = out ? 1.0 : 0.0;
}

// --- The moist-air boundaries ---------------------------------------------------------

const char* const condenserOutletTemperatureCall =
    "Internal.solve_Unique11(\nTOVEN_QIV.exhaustAirSystem.condenser.h_5, \n190, \n647, "
    "\n101325.0, \n{TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1].Xi_outflow[1]}, "
    "\nModelica.Media.IdealGases.Common.DataRecord(\nname = \"H2O\", \nMM = 0.01801528, \nHf = "
    "-13423382.81725291, \nH0 = 549760.6476280135, \nTlimit = 1000.0, \nalow = {-39479.6083, "
    "575.573102, 0.931782653, 0.00722271286, -7.34255737E-06, 4.95504...";

// A boundary's composition, checked by Modelica.Fluid.Utilities.checkBoundary.
struct MoistAirBoundaryCheck {
  // checkMoistAirBoundary hands RealWrap a pointer to W[X] with sizes 1 and 2, so the second mass
  // fraction is expected in the next W slot.
  int X;  // the first of the two mass fractions
  const char* modelName;
  // The call text given to beginCall before the check runs.
  const char* callText;
};

const MoistAirBoundaryCheck waterLoadingCheck = {
    cleaningChamber_waterLoading_boundary_X_in_internal_1, "Boundary_pT",
    "Modelica.Fluid.Utilities.checkBoundary(\"Moist air\", {\"water\", \"air\"}, false, true, "
    "TOVEN_QIV.cleaningChamber.waterLoading.boundary.X_in_internal, \"Boundary_pT\")"};
const MoistAirBoundaryCheck condenserCheck = {
    exhaustAirSystem_condenser_boundary1_X_in_internal_1, "MassFlowSource_h",
    "Modelica.Fluid.Utilities.checkBoundary(\"Moist air\", {\"water\", \"air\"}, false, true, "
    "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.X_in_internal, \"MassFlowSource_h\")"};

// The substance names passed through StringWrap, in the same order as the two mass fractions.
const char* moistAirSubstances[] = {"water", "air"};

// Runs the boundary check while the call text pushed by beginCall is active, then pops the marks.
// The 0 and 1 arguments correspond to the false and true in the call text.
void checkMoistAirBoundary(double* W, const MoistAirBoundaryCheck& b) {
  beginCall(b.callText);
  Modelica_Fluid_Utilities_checkBoundary("Moist air", StringWrap(moistAirSubstances, 1, 2), 0, 1,
                                         RealWrap(&W[b.X], 1, 2), b.modelName);
  PopAllMarks();
}

}  // namespace

SectionResult auxiliariesTankPortsAndCondenser(const ModelArguments* a) {
  double* W = a->W;
  // Order: flowOut3 first; then, for each port, its level before its pressure. flowOut4 and
  // flowOut1 run only after ports 4 and 1 have their pressures. Both boundary checks come last,
  // once both mass fractions of each boundary are set.
  flowOutFlag(a, flowOut3);
  tankPortLevel(a, tankPort4);
  tankPortPressure(a, tankPort4);

  // The air fraction completes the water fraction: X_in_internal_1 = 0.01 gives 0.99.
  W[cleaningChamber_waterLoading_boundary_medium_X_2] =
      1 - W[cleaningChamber_waterLoading_boundary_X_in_internal_1];
  checkRange(W[cleaningChamber_waterLoading_boundary_medium_X_2],
             "TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.X[2]", boundsMassFraction);
  assertRange(a, W[cleaningChamber_waterLoading_boundary_medium_X_2],
              waterLoadingAirFractionAssertion);
  // When both relations 41 and 42 hold for y, X_in_internal_2 is 1 - y; for example y = 0.2 gives
  // 0.8. Otherwise it takes the fixed 0.99999.
  const double y = W[cleaningChamber_waterLoading_y];
  W[cleaningChamber_waterLoading_boundary_X_in_internal_2] =
      relation(a, 41, y, 0) && relation(a, 42, y, 1) ? 1 - y : 0.99999;

  tankPortLevel(a, tankPort1);
  tankPortPressure(a, tankPort1);

  // Xi, the outflow fraction at the condenser boundary's port, feeds X_in_internal_1, both second
  // fractions (as 1 - Xi) and the temperature solve.
  const double Xi = W[exhaustAirSystem_condenser_boundary1_ports_1_Xi_outflow_1];
  W[exhaustAirSystem_condenser_boundary1_X_in_internal_1] = Xi;
  checkRange(W[exhaustAirSystem_condenser_boundary1_X_in_internal_1],
             "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.X_in_internal[1]", boundsMassFraction);
  assertRange(a, W[exhaustAirSystem_condenser_boundary1_X_in_internal_1],
              condenserWaterFractionAssertion);
  W[exhaustAirSystem_condenser_boundary1_medium_X_2] = 1 - Xi;
  checkRange(W[exhaustAirSystem_condenser_boundary1_medium_X_2],
             "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.medium.X[2]", boundsMassFraction);
  assertRange(a, W[exhaustAirSystem_condenser_boundary1_medium_X_2], condenserAirFractionAssertion);

  // The call text stays pushed only around the solve.
  beginCall(condenserOutletTemperatureCall);
  const double outletT = moistAirTemperature(W[exhaustAirSystem_condenser_h_5], Xi);
  PopAllMarks();
  W[exhaustAirSystem_condenser_boundary1_medium_T] = outletT;
  checkRange(outletT, "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.medium.T", boundsMoistAirT);
  assertRange(a, outletT, condenserTemperatureAssertion);
  // Written before the boundary checks below read it.
  W[exhaustAirSystem_condenser_boundary1_X_in_internal_2] = 1 - Xi;

  // Both flags read the pressures of ports 4 and 1 set above.
  flowOutFlag(a, flowOut4);
  flowOutFlag(a, flowOut1);
  W[exhaustAirSystem_condenser_boundary1_medium_X_1] =
      W[exhaustAirSystem_condenser_boundary1_X_in_internal_1];
  checkRange(W[exhaustAirSystem_condenser_boundary1_medium_X_1],
             "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.medium.X[1]", boundsMassFraction);
  checkMoistAirBoundary(W, waterLoadingCheck);
  checkMoistAirBoundary(W, condenserCheck);
  return sectionContinue;
}

// --- Inflow values and stream mixing -------------------------------------------------------

namespace {

// A connection with one other side: its inflow value is the other side's
// outflow value.
struct InStreamCopy {
  // The index given to dataVariable for the inflow value's storage in the data block.
  size_t variable;
  const char* name;
  // The W slot holding the other side's outflow value.
  int w;
  // The bounds for checkRange: enthalpy or mass fraction, per row.
  const Bounds* bounds;
};

// Copies each row's W value into its data variable and range-checks it under the row's name. A
// count of 0 does nothing.
void copyInStreams(const ModelArguments* a, const InStreamCopy* rows, int count) {
  for (int i = 0; i < count; ++i) {
    double* v = dataVariable(a->did, rows[i].variable);
    *v = a->W[rows[i].w];
    checkRange(*v, rows[i].name, *rows[i].bounds);
  }
}

// Eleven one-sided connections. Several rows share a source;
// heatExchanger_valveLinear_port_a_h_outflow feeds two of them. The Xi row uses mass-fraction
// bounds.
const InStreamCopy connectionCopies[] = {
    {TOVEN_AUXILIARY(heatExchanger_port_b_h_outflow_inStream),
     "TOVEN_QIV.heatExchanger.port_b.h_outflow_inStream",
     heatExchanger_valveLinear_port_a_h_outflow, &boundsSpecificEnthalpy},
    {TOVEN_AUXILIARY(heatingRegister_port_b_h_outflow_inStream),
     "TOVEN_QIV.heatingRegister.port_b.h_outflow_inStream",
     heatingRegister_massFlowRate_Out_port_a_h_outflow, &boundsSpecificEnthalpy},
    {TOVEN_AUXILIARY(pipe_port_a_h_outflow_inStream), "TOVEN_QIV.pipe.port_a.h_outflow_inStream",
     pipe_port_b_h_outflow, &boundsSpecificEnthalpy},
    {TOVEN_AUXILIARY(cleaningChamber_pipe2_port_a_h_outflow_inStream),
     "TOVEN_QIV.cleaningChamber.pipe2.port_a.h_outflow_inStream", pipe_port_b_h_outflow,
     &boundsSpecificEnthalpy},
    {TOVEN_AUXILIARY(cleaningChamber_volume_water_ports_1_h_outflow_inStream),
     "TOVEN_QIV.cleaningChamber.volume_water.ports[1].h_outflow_inStream", tank_port_b_h_outflow,
     &boundsSpecificEnthalpy},
    {TOVEN_AUXILIARY(tank_idealPump_volume_ports_1_h_outflow_inStream),
     "TOVEN_QIV.tank.idealPump.volume.ports[1].h_outflow_inStream", port_a2_h_outflow,
     &boundsSpecificEnthalpy},
    {TOVEN_AUXILIARY(exhaustAirSystem_condenser_X_1_port_Xi_outflow_inStream_1),
     "TOVEN_QIV.exhaustAirSystem.condenser.X_1.port.Xi_outflow_inStream[1]",
     exhaustAirSystem_condenser_X_1_XiVec_1, &boundsMassFraction},
    {TOVEN_AUXILIARY(tank_tank_topPorts_1_h_outflow_inStream),
     "TOVEN_QIV.tank.tank.topPorts[1].h_outflow_inStream", cleaningChamber_port_a_h_outflow,
     &boundsSpecificEnthalpy},
    {TOVEN_AUXILIARY(heatExchanger_pipe2_port_b_h_outflow_inStream),
     "TOVEN_QIV.heatExchanger.pipe2.port_b.h_outflow_inStream",
     heatExchanger_valveLinear_port_a_h_outflow, &boundsSpecificEnthalpy},
    {TOVEN_AUXILIARY(heatExchanger_pipe2_port_a_h_outflow_inStream),
     "TOVEN_QIV.heatExchanger.pipe2.port_a.h_outflow_inStream", heatExchanger_port_b_h_outflow,
     &boundsSpecificEnthalpy},
    {TOVEN_AUXILIARY(exhaustAirSystem_condenser_h_1_port_h_outflow_inStream),
     "TOVEN_QIV.exhaustAirSystem.condenser.h_1.port.h_outflow_inStream",
     exhaustAirSystem_condenser_h_1_h_out, &boundsSpecificEnthalpy},
};

// Five rows, four of which take cleaningChamber_port_a_h_outflow.
const InStreamCopy chamberPipeCopies[] = {
    {TOVEN_AUXILIARY(cleaningChamber_pipe_port_a_h_outflow_inStream),
     "TOVEN_QIV.cleaningChamber.pipe.port_a.h_outflow_inStream", tank_port_b_h_outflow,
     &boundsSpecificEnthalpy},
    {TOVEN_AUXILIARY(cleaningChamber_pipe_port_b_h_outflow_inStream),
     "TOVEN_QIV.cleaningChamber.pipe.port_b.h_outflow_inStream", cleaningChamber_port_a_h_outflow,
     &boundsSpecificEnthalpy},
    {TOVEN_AUXILIARY(cleaningChamber_pipe1_port_a_h_outflow_inStream),
     "TOVEN_QIV.cleaningChamber.pipe1.port_a.h_outflow_inStream", cleaningChamber_port_a_h_outflow,
     &boundsSpecificEnthalpy},
    {TOVEN_AUXILIARY(tank_massFlowRate_port_b_h_outflow_inStream),
     "TOVEN_QIV.tank.massFlowRate.port_b.h_outflow_inStream", cleaningChamber_port_a_h_outflow,
     &boundsSpecificEnthalpy},
    {TOVEN_AUXILIARY(tank_idealPump_massFlowRate_port_b_h_outflow_inStream),
     "TOVEN_QIV.tank.idealPump.massFlowRate.port_b.h_outflow_inStream",
     cleaningChamber_port_a_h_outflow, &boundsSpecificEnthalpy},
};

// A single row, passed to copyInStreams with a count of 1.
const InStreamCopy exchangerValveCopy = {
    TOVEN_AUXILIARY(heatExchanger_valveLinear_port_b_h_outflow_inStream),
    "TOVEN_QIV.heatExchanger.valveLinear.port_b.h_outflow_inStream",
    heatExchanger_valveLinear_port_a_h_outflow, &boundsSpecificEnthalpy};

// The last two rows use TOVEN_PIECE5_VARIABLE indices instead of TOVEN_AUXILIARY. The Xi row takes
// the water loading boundary's X_in_internal_1.
const InStreamCopy exhaustSourceCopies[] = {
    {TOVEN_AUXILIARY(heatingRegister_valveLinear_port_b_h_outflow_inStream),
     "TOVEN_QIV.heatingRegister.valveLinear.port_b.h_outflow_inStream",
     heatingRegister_massFlowRate_Out_port_a_h_outflow, &boundsSpecificEnthalpy},
    {TOVEN_PIECE5_VARIABLE(exhaustAirSystem_idealSource_port_a_h_outflow_inStream),
     "TOVEN_QIV.exhaustAirSystem.idealSource.port_a.h_outflow_inStream",
     cleaningChamber_port_b2_h_outflow, &boundsSpecificEnthalpy},
    {TOVEN_PIECE5_VARIABLE(exhaustAirSystem_idealSource_port_a_Xi_outflow_inStream_1),
     "TOVEN_QIV.exhaustAirSystem.idealSource.port_a.Xi_outflow_inStream[1]",
     cleaningChamber_waterLoading_boundary_X_in_internal_1, &boundsMassFraction},
};

// The same two sources as the idealSource rows above, here for the condenser's mass flow rate.
const InStreamCopy condenserSourceCopies[] = {
    {TOVEN_PIECE5_VARIABLE(exhaustAirSystem_condenser_massFlowRate_port_a_h_outflow_inStream),
     "TOVEN_QIV.exhaustAirSystem.condenser.massFlowRate.port_a.h_outflow_inStream",
     cleaningChamber_port_b2_h_outflow, &boundsSpecificEnthalpy},
    {TOVEN_PIECE5_VARIABLE(exhaustAirSystem_condenser_massFlowRate_port_a_Xi_outflow_inStream_1),
     "TOVEN_QIV.exhaustAirSystem.condenser.massFlowRate.port_a.Xi_outflow_inStream[1]",
     cleaningChamber_waterLoading_boundary_X_in_internal_1, &boundsMassFraction},
};

// A two-way connection: the inflow value mixes the values h1 (carried by
// the flow term a = max(m, 0)) and h2 (b = max(-m, 0)); for a reversed
// connection a = max(-m, 0) and b = max(m, 0). Near zero flow the weights
// blend to equal shares.
struct StreamMixingRow {
  size_t variable;
  const char* name;
  // The data variable holding the StreamMixing state, whose alpha weights both sides.
  size_t mixing;  // stream_alphaN
  // The W slot of the flow whose sign decides which side carries the weight.
  int m_flow;
  // true swaps which sign of the flow carries h1, as in mixing27 and mixing29.
  bool reversed;
  int h1;
  int h2;  // -1: the constant h2Value
  double h2Value;
  // The numerator and denominator equation texts passed to connectionMix.
  const char* numerator;
  const char* denominator;
  const Bounds* bounds;
};

// Per its text, with alpha = 1 and port_a.m_flow = 2 the weights are 2 and 0, so the value equals
// tank.port_b.h_outflow. With alpha = 0 both weights are 1e-10 and the value is the mean of the
// two enthalpies.
const StreamMixingRow mixing15 = {
    TOVEN_AUXILIARY(cleaningChamber_temperature_FluidIn_port_h_outflow_inStream),
    "TOVEN_QIV.cleaningChamber.temperature_FluidIn.port.h_outflow_inStream",
    TOVEN_AUXILIARY(stream_alpha15),
    cleaningChamber_port_a_m_flow,
    false,
    tank_port_b_h_outflow,
    cleaningChamber_port_a_h_outflow,
    0.0,
    "(stream_alpha15*max(TOVEN_QIV.cleaningChamber.port_a.m_flow, "
    "0.0)+1E-10*(1.0-stream_alpha15))*TOVEN_QIV.tank.port_b.h_outflow+(stream_alpha15*max( "
    "-TOVEN_QIV.cleaningChamber.port_a.m_flow, "
    "0.0)+1E-10*(1.0-stream_alpha15))*TOVEN_QIV.cleaningChamber.port_a.h_outflow",
    "stream_alpha15*max(TOVEN_QIV.cleaningChamber.port_a.m_flow, "
    "0.0)+1E-10*(1.0-stream_alpha15)+stream_alpha15*max( -TOVEN_QIV.cleaningChamber.port_a.m_flow, "
    "0.0)+1E-10*(1.0-stream_alpha15)",
    &boundsSpecificEnthalpy};

// h2 is -1, so the constant 100416.0 takes its place.
const StreamMixingRow mixing17 = {
    TOVEN_AUXILIARY(cleaningChamber_temperature_FluidOut_port_h_outflow_inStream),
    "TOVEN_QIV.cleaningChamber.temperature_FluidOut.port.h_outflow_inStream",
    TOVEN_AUXILIARY(stream_alpha17),
    cleaningChamber_port_a_m_flow,
    false,
    cleaningChamber_port_a_h_outflow,
    -1,
    100416.0,
    "(stream_alpha17*max(TOVEN_QIV.cleaningChamber.port_a.m_flow, "
    "0.0)+1E-10*(1.0-stream_alpha17))*TOVEN_QIV.cleaningChamber.port_a.h_outflow+100416.0*("
    "stream_alpha17*max( -TOVEN_QIV.cleaningChamber.port_a.m_flow, "
    "0.0)+1E-10*(1.0-stream_alpha17))",
    "stream_alpha17*max(TOVEN_QIV.cleaningChamber.port_a.m_flow, "
    "0.0)+1E-10*(1.0-stream_alpha17)+stream_alpha17*max( -TOVEN_QIV.cleaningChamber.port_a.m_flow, "
    "0.0)+1E-10*(1.0-stream_alpha17)",
    &boundsSpecificEnthalpy};

// Uses the constant h2Value -1005.45. The denominator text lists the two weights in the other
// order, which leaves the sum unchanged.
const StreamMixingRow mixing19 = {
    TOVEN_AUXILIARY(heatExchanger_T_In_port_h_outflow_inStream),
    "TOVEN_QIV.heatExchanger.T_In.port.h_outflow_inStream",
    TOVEN_AUXILIARY(stream_alpha19),
    boundary_ports_1_m_flow,
    false,
    heatExchanger_port_b_h_outflow,
    -1,
    -1005.45,
    "(stream_alpha19*max(boundary.ports[1].m_flow, "
    "0.0)+1E-10*(1.0-stream_alpha19))*TOVEN_QIV.heatExchanger.port_b.h_outflow-1005.45*(stream_"
    "alpha19*max( -boundary.ports[1].m_flow, 0.0)+1E-10*(1.0-stream_alpha19))",
    "stream_alpha19*max( -boundary.ports[1].m_flow, "
    "0.0)+1E-10*(1.0-stream_alpha19)+stream_alpha19*max(boundary.ports[1].m_flow, "
    "0.0)+1E-10*(1.0-stream_alpha19)",
    &boundsSpecificEnthalpy};

const StreamMixingRow mixing21 = {
    TOVEN_AUXILIARY(heatExchanger_T_In1_port_h_outflow_inStream),
    "TOVEN_QIV.heatExchanger.T_In1.port.h_outflow_inStream",
    TOVEN_AUXILIARY(stream_alpha21),
    heatExchanger_port_b_m_flow,
    false,
    heatExchanger_valveLinear_port_a_h_outflow,
    heatExchanger_port_b_h_outflow,
    0.0,
    "(stream_alpha21*max(TOVEN_QIV.heatExchanger.port_b.m_flow, "
    "0.0)+1E-10*(1.0-stream_alpha21))*TOVEN_QIV.heatExchanger.valveLinear.port_a.h_outflow+("
    "stream_alpha21*max( -TOVEN_QIV.heatExchanger.port_b.m_flow, "
    "0.0)+1E-10*(1.0-stream_alpha21))*TOVEN_QIV.heatExchanger.port_b.h_outflow",
    "stream_alpha21*max(TOVEN_QIV.heatExchanger.port_b.m_flow, "
    "0.0)+1E-10*(1.0-stream_alpha21)+stream_alpha21*max( -TOVEN_QIV.heatExchanger.port_b.m_flow, "
    "0.0)+1E-10*(1.0-stream_alpha21)",
    &boundsSpecificEnthalpy};

const StreamMixingRow mixing23 = {
    TOVEN_AUXILIARY(heatingRegister_T_In_port_h_outflow_inStream),
    "TOVEN_QIV.heatingRegister.T_In.port.h_outflow_inStream",
    TOVEN_AUXILIARY(stream_alpha23),
    boundary1_ports_1_m_flow,
    false,
    heatingRegister_massFlowRate_Out_port_b_h_outflow,
    -1,
    -1005.45,
    "(stream_alpha23*max(boundary1.ports[1].m_flow, "
    "0.0)+1E-10*(1.0-stream_alpha23))*TOVEN_QIV.heatingRegister.massFlowRate_Out.port_b.h_outflow-"
    "1005.45*(stream_alpha23*max( -boundary1.ports[1].m_flow, 0.0)+1E-10*(1.0-stream_alpha23))",
    "stream_alpha23*max( -boundary1.ports[1].m_flow, "
    "0.0)+1E-10*(1.0-stream_alpha23)+stream_alpha23*max(boundary1.ports[1].m_flow, "
    "0.0)+1E-10*(1.0-stream_alpha23)",
    &boundsSpecificEnthalpy};

const StreamMixingRow mixing25 = {
    TOVEN_AUXILIARY(heatingRegister_T_Out_port_h_outflow_inStream),
    "TOVEN_QIV.heatingRegister.T_Out.port.h_outflow_inStream",
    TOVEN_AUXILIARY(stream_alpha25),
    heatingRegister_port_b_m_flow,
    false,
    heatingRegister_massFlowRate_Out_port_a_h_outflow,
    heatingRegister_massFlowRate_Out_port_b_h_outflow,
    0.0,
    "(stream_alpha25*max(TOVEN_QIV.heatingRegister.port_b.m_flow, "
    "0.0)+1E-10*(1.0-stream_alpha25))*TOVEN_QIV.heatingRegister.massFlowRate_Out.port_a.h_outflow+"
    "(stream_alpha25*max( -TOVEN_QIV.heatingRegister.port_b.m_flow, "
    "0.0)+1E-10*(1.0-stream_alpha25))*TOVEN_QIV.heatingRegister.massFlowRate_Out.port_b.h_outflow",
    "stream_alpha25*max(TOVEN_QIV.heatingRegister.port_b.m_flow, "
    "0.0)+1E-10*(1.0-stream_alpha25)+stream_alpha25*max( -TOVEN_QIV.heatingRegister.port_b.m_flow, "
    "0.0)+1E-10*(1.0-stream_alpha25)",
    &boundsSpecificEnthalpy};

// Reversed: h1 from cleaningChamber.port_b2 is weighted by max(-m_flow, 0) of boundary1, and the
// constant by max(m_flow, 0).
const StreamMixingRow mixing27 = {
    TOVEN_AUXILIARY(exhaustAirSystem_condenser_X_1_port_h_outflow_inStream),
    "TOVEN_QIV.exhaustAirSystem.condenser.X_1.port.h_outflow_inStream",
    TOVEN_AUXILIARY(stream_alpha27),
    exhaustAirSystem_condenser_boundary1_ports_1_m_flow,
    true,
    cleaningChamber_port_b2_h_outflow,
    -1,
    49315.92975779394,
    "(stream_alpha27*max( -TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1].m_flow, "
    "0.0)+1E-10*(1.0-stream_alpha27))*TOVEN_QIV.cleaningChamber.port_b2.h_outflow+49315."
    "92975779394*(stream_alpha27*max(TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1].m_"
    "flow, 0.0)+1E-10*(1.0-stream_alpha27))",
    "stream_alpha27*max( -TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1].m_flow, "
    "0.0)+1E-10*(1.0-stream_alpha27)+stream_alpha27*max(TOVEN_QIV.exhaustAirSystem.condenser."
    "boundary1.ports[1].m_flow, 0.0)+1E-10*(1.0-stream_alpha27)",
    &boundsSpecificEnthalpy};

// A mass-fraction mixing, reversed like mixing27, with the constant 0.01 and mass-fraction bounds.
const StreamMixingRow mixing29 = {
    TOVEN_AUXILIARY(exhaustAirSystem_condenser_h_1_port_Xi_outflow_inStream_1),
    "TOVEN_QIV.exhaustAirSystem.condenser.h_1.port.Xi_outflow_inStream[1]",
    TOVEN_AUXILIARY(stream_alpha29),
    exhaustAirSystem_condenser_boundary1_ports_1_m_flow,
    true,
    cleaningChamber_waterLoading_boundary_X_in_internal_1,
    -1,
    0.01,
    "(stream_alpha29*max( -TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1].m_flow, "
    "0.0)+1E-10*(1.0-stream_alpha29))*TOVEN_QIV.cleaningChamber.waterLoading.boundary.X_in_"
    "internal[1]+0.01*(stream_alpha29*max(TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1]."
    "m_flow, 0.0)+1E-10*(1.0-stream_alpha29))",
    "stream_alpha29*max( -TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1].m_flow, "
    "0.0)+1E-10*(1.0-stream_alpha29)+stream_alpha29*max(TOVEN_QIV.exhaustAirSystem.condenser."
    "boundary1.ports[1].m_flow, 0.0)+1E-10*(1.0-stream_alpha29)",
    &boundsMassFraction};

// Forms the flow m that brings h2 in and updates the row's StreamMixing weight from m with
// connectionWeight. connectionMix then forms the value from alpha, m, h1 and h2 (or the constant
// when h2 is -1), and the result is range-checked. Example: m_flow = 3 gives m = -3, or m = 3 when
// reversed.
void mixStreams(const ModelArguments* a, const StreamMixingRow& r) {
  Did* did = a->did;
  const double* W = a->W;
  // The flow that brings h2 in.
  const double m = r.reversed ? W[r.m_flow] : -W[r.m_flow];
  // The data variable at r.mixing is read as a StreamMixing, and its alpha is taken after
  // connectionWeight has updated it.
  StreamMixing* mix = reinterpret_cast<StreamMixing*>(dataVariable(did, r.mixing));
  connectionWeight(mix, m);
  double* v = dataVariable(did, r.variable);
  *v = connectionMix(mix->alpha, m, W[r.h1], r.h2 >= 0 ? W[r.h2] : r.h2Value, r.numerator,
                     r.denominator);
  checkRange(*v, r.name, *r.bounds);
}

// The call text for the enthalpy evaluation in auxiliariesStreamMixing.
const char* const condenserOutletEnthalpyCall =
    "Modelica.Media.Air.MoistAir.h_pTX(101325.0, "
    "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.medium.T, "
    "{TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1].Xi_outflow[1], smooth(2, "
    "1-TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1].Xi_outflow[1])})";

// --- Air at the pipes' ports ------------------------------------------------------------
// SimpleAir: a temperature from an enthalpy, or a density p / (R T).
struct AirPortRow {
  // The W slot written: a temperature or a density.
  int w;
  const char* name;
  // An NlSlot names an array (nlArrayW or nlArrayX) and an index; nlSlotAddress resolves it.
  NlSlot from;  // the enthalpy, or the pressure of a density
  NlSlot T;     // the temperature of a density; {nlArrayW, -1} for a temperature row
  // The texts passed to divGuarded along with the numerator and denominator.
  const char* pText;
  const char* RTText;
};

// An index of -1 marks a temperature row; airAtPorts tests for index < 0.
const NlSlot noTemperature = {nlArrayW, -1};

// Order matters: each density row that reads a W temperature comes after the row that writes it,
// for example pipe1's states[2].T before its rhos[2]. The two rows using nlArrayX take their
// temperatures from X.
const AirPortRow airPortRows[] = {
    {heatExchanger_pipe1_flowModel_states_2_T,
     "TOVEN_QIV.heatExchanger.pipe1.flowModel.states[2].T",
     {nlArrayW, heatExchanger_port_b_h_outflow},
     noTemperature,
     nullptr,
     nullptr},
    {heatExchanger_pipe1_flowModel_rhos_2,
     "TOVEN_QIV.heatExchanger.pipe1.flowModel.rhos[2]",
     {nlArrayW, heatExchanger_pipe1_port_b_p},
     {nlArrayW, heatExchanger_pipe1_flowModel_states_2_T},
     "TOVEN_QIV.heatExchanger.pipe1.port_b.p",
     "287.0508037566665*TOVEN_QIV.heatExchanger.pipe1.flowModel.states[2].T"},
    {heatExchanger_pipe_state_b_T,
     "TOVEN_QIV.heatExchanger.pipe.state_b.T",
     {nlArrayW, heatExchanger_valveLinear_port_a_h_outflow},
     noTemperature,
     nullptr,
     nullptr},
    {heatExchanger_pipe_flowModel_rhos_3,
     "TOVEN_QIV.heatExchanger.pipe.flowModel.rhos[3]",
     {nlArrayW, heatExchanger_valveLinear_port_a_p},
     {nlArrayW, heatExchanger_pipe_state_b_T},
     "TOVEN_QIV.heatExchanger.valveLinear.port_a.p",
     "287.0508037566665*TOVEN_QIV.heatExchanger.pipe.state_b.T"},
    {heatExchanger_pipe2_flowModel_states_2_T,
     "TOVEN_QIV.heatExchanger.pipe2.flowModel.states[2].T",
     {nlArrayW, heatExchanger_valveLinear_port_a_h_outflow},
     noTemperature,
     nullptr,
     nullptr},
    {heatingRegister_pipe4_state_b_T,
     "TOVEN_QIV.heatingRegister.pipe4.state_b.T",
     {nlArrayW, heatingRegister_massFlowRate_Out_port_a_h_outflow},
     noTemperature,
     nullptr,
     nullptr},
    {heatingRegister_pipe4_flowModel_rhos_3,
     "TOVEN_QIV.heatingRegister.pipe4.flowModel.rhos[3]",
     {nlArrayW, heatingRegister_pipe1_port_a_p},
     {nlArrayW, heatingRegister_pipe4_state_b_T},
     "TOVEN_QIV.heatingRegister.pipe1.port_a.p",
     "287.0508037566665*TOVEN_QIV.heatingRegister.pipe4.state_b.T"},
    {heatingRegister_pipe4_flowModel_rhos_2,
     "TOVEN_QIV.heatingRegister.pipe4.flowModel.rhos[2]",
     {nlArrayX, heatingRegister_pipe4_mediums_1_p},
     {nlArrayX, heatingRegister_pipe4_mediums_1_T},
     "TOVEN_QIV.heatingRegister.pipe4.mediums[1].p",
     "287.0508037566665*TOVEN_QIV.heatingRegister.pipe4.mediums[1].T"},
    {heatExchanger_pipe2_flowModel_rhos_2,
     "TOVEN_QIV.heatExchanger.pipe2.flowModel.rhos[2]",
     {nlArrayW, pipe_port_a_p},
     {nlArrayW, heatExchanger_pipe2_flowModel_states_2_T},
     "TOVEN_QIV.pipe.port_a.p",
     "287.0508037566665*TOVEN_QIV.heatExchanger.pipe2.flowModel.states[2].T"},
    {heatExchanger_pipe2_flowModel_states_1_T,
     "TOVEN_QIV.heatExchanger.pipe2.flowModel.states[1].T",
     {nlArrayW, heatExchanger_port_b_h_outflow},
     noTemperature,
     nullptr,
     nullptr},
    {heatExchanger_pipe2_flowModel_rhos_1,
     "TOVEN_QIV.heatExchanger.pipe2.flowModel.rhos[1]",
     {nlArrayW, heatExchanger_valveLinear_port_b_p},
     {nlArrayW, heatExchanger_pipe2_flowModel_states_1_T},
     "TOVEN_QIV.heatExchanger.valveLinear.port_b.p",
     "287.0508037566665*TOVEN_QIV.heatExchanger.pipe2.flowModel.states[1].T"},
    {heatExchanger_pipe_flowModel_rhos_2,
     "TOVEN_QIV.heatExchanger.pipe.flowModel.rhos[2]",
     {nlArrayX, heatExchanger_pipe_mediums_1_p},
     {nlArrayX, tank_tank_medium_T},
     "TOVEN_QIV.heatExchanger.pipe.mediums[1].p",
     "287.0508037566665*TOVEN_QIV.tank.tank.medium.T"},
};

// Temperature rows apply temperatureOf(airTemperature, h). Density rows divide p by
// 287.0508037566665*T through divGuarded. Example: p = 101325 Pa and T = 293.15 K give 101325 /
// 84148.9 ≈ 1.204.
void airAtPorts(const ModelArguments* a) {
  double* W = a->W;
  for (const AirPortRow& r : airPortRows) {
    const double from = *nlSlotAddress(a, r.from);
    if (r.T.index < 0) {
      W[r.w] = temperatureOf(airTemperature, from);
      checkRange(W[r.w], r.name, boundsSimpleMediumT);
    } else {
      W[r.w] = divGuarded(from, r.pText, 287.0508037566665 * *nlSlotAddress(a, r.T), r.RTText);
      checkRange(W[r.w], r.name, boundsDensity);
    }
  }
}

}  // namespace

SectionResult auxiliariesStreamMixing(const ModelArguments* a) {
  double* W = a->W;
  const double* X = a->X;
  // The heat capacitor's temperature equals the moist-air volume's temperature from the state
  // vector X.
  W[cleaningChamber_heatCapacitor_T] = X[cleaningChamber_volume_moist_air_medium_T];
  checkRange(W[cleaningChamber_heatCapacitor_T], "TOVEN_QIV.cleaningChamber.heatCapacitor.T",
             boundsSimpleMediumT);
  copyInStreams(a, connectionCopies, sizeof connectionCopies / sizeof connectionCopies[0]);

  // Reads boundary1.medium.T, which auxiliariesTankPortsAndCondenser writes, so that section must
  // run first.
  const double Xi = W[exhaustAirSystem_condenser_boundary1_ports_1_Xi_outflow_1];
  // Passes the full two-entry composition {Xi, 1 - Xi} here, unlike the temperature solve, which
  // gets Xi alone.
  beginCall(condenserOutletEnthalpyCall);
  const double h =
      Modelica_Media_Air_MoistAir_h_pTX(101325.0, W[exhaustAirSystem_condenser_boundary1_medium_T],
                                        RealVectorOfScalars(2, Xi, 1 - Xi));
  PopAllMarks();
  W[exhaustAirSystem_condenser_boundary1_ports_1_h_outflow] = h;
  checkRange(h, "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1].h_outflow",
             boundsSpecificEnthalpy);

  mixStreams(a, mixing15);
  mixStreams(a, mixing17);
  copyInStreams(a, chamberPipeCopies, sizeof chamberPipeCopies / sizeof chamberPipeCopies[0]);
  mixStreams(a, mixing19);
  copyInStreams(a, &exchangerValveCopy, 1);
  mixStreams(a, mixing21);
  mixStreams(a, mixing23);
  mixStreams(a, mixing25);
  copyInStreams(a, exhaustSourceCopies, sizeof exhaustSourceCopies / sizeof exhaustSourceCopies[0]);
  mixStreams(a, mixing27);
  mixStreams(a, mixing29);
  copyInStreams(a, condenserSourceCopies,
                sizeof condenserSourceCopies / sizeof condenserSourceCopies[0]);

  // Port 2's level, then its pressure, then its flag, because flowOut2 reads
  // tank.temperature.port.p written here.
  tankPortLevel(a, tankPort2);
  tankPortPressure(a, tankPort2);
  flowOutFlag(a, flowOut2);

  // These two slots are products of mass and specific internal energy, addressed by number.
  W[351] = W[cleaningChamber_volume_moist_air_m] * W[cleaningChamber_volume_moist_air_medium_u];
  W[1703] = W[heatingRegister_pipe4_ms_1] * W[heatingRegister_pipe4_mediums_1_u];
  // Linear in the temperature above 273.15: T = 293.15 K gives 20*4184 = 83680.
  W[cleaningChamber_volume_water_medium_u] =
      (X[cleaningChamber_volume_water_medium_T] - 273.15) * 4184.0;
  checkRange(W[cleaningChamber_volume_water_medium_u],
             "TOVEN_QIV.cleaningChamber.volume_water.medium.u", boundsSpecificEnergy);
  // W[647] and W[1119] scale the two liquid internal energies by the fixed factors 9.95586 and
  // 0.995586.
  W[647] = W[cleaningChamber_volume_water_medium_u] * 9.95586;
  W[tank_idealPump_volume_medium_u] = (X[tank_idealPump_volume_medium_T] - 273.15) * 4184.0;
  checkRange(W[tank_idealPump_volume_medium_u], "TOVEN_QIV.tank.idealPump.volume.medium.u",
             boundsSpecificEnergy);
  W[1119] = W[tank_idealPump_volume_medium_u] * 0.9955860000000001;
  // Sums and differences of flow slots already in W; the numbered slots are used as they stand.
  W[940] = W[heatExchanger_pipe_Hb_flows_1] + W[heatExchanger_pipe_Wb_flows_1] - W[1369];
  W[865] = W[971] - W[tank_tank_Hb_flow];

  // Air at constant temperature in the heating register's inlet pipe and the
  // heat exchanger's pipe.
  W[heatingRegister_pipe4_flowModel_rhos_1] =
      W[heatingRegister_pipe_port_b_p] * 1.1723721636095413e-05;
  checkRange(W[heatingRegister_pipe4_flowModel_rhos_1],
             "TOVEN_QIV.heatingRegister.pipe4.flowModel.rhos[1]", boundsDensity);
  // Density proportional to pressure with one fixed factor: 101325 Pa gives about 1.1879.
  W[heatExchanger_pipe_flowModel_rhos_1] = W[heatExchanger_pipe1_port_b_p] * 1.1723721636095413e-05;
  checkRange(W[heatExchanger_pipe_flowModel_rhos_1],
             "TOVEN_QIV.heatExchanger.pipe.flowModel.rhos[1]", boundsDensity);
  // The remaining port temperatures and densities, taken from airPortRows in table order.
  airAtPorts(a);

  // Scales the pressure by 1e-5: 101325 Pa gives 1.01325.
  W[131] = W[boundary_MediumFluid_ports_1_p] * 1e-05;
  // The integral divided by 3.6e6.
  W[energyUsed_kWh] = 2.7777777777777776e-07 * X[energyIntegral];
  // The integral divided by 1000.
  W[heatLoss_kJ] = X[heatLossIntegral] * 0.001;

  // The main pipe between the heat exchanger and the chamber.
  const double m_flow = W[pipe_port_a_m_flow];
  // W[245] and W[246] both come out as m_flow*9137.110867275014*T/p at their own port, since the
  // two negations in W[246] cancel. The texts go to divGuarded with each division.
  W[245] = divGuarded(m_flow * 9137.110867275014 * W[pipe_flowModel_states_1_T],
                      "9137.110867275014*(TOVEN_QIV.pipe.port_a.m_flow*TOVEN_QIV.pipe.flowModel."
                      "states[1].T)",
                      W[pipe_port_a_p], "TOVEN_QIV.pipe.port_a.p");
  W[246] =
      -divGuarded(m_flow * -9137.110867275014 * W[pipe_flowModel_states_2_T],
                  "(-9137.110867275014)*(TOVEN_QIV.pipe.port_a.m_flow*TOVEN_QIV.pipe.flowModel."
                  "states[2].T)",
                  W[pipe_port_b_p], "TOVEN_QIV.pipe.port_b.p");
  // Half the pipe's mass flow.
  W[263] = m_flow * 0.5;
  // rhos_act[1] takes rhos[1] for positive flow and rhos[2] otherwise, including zero flow.
  upwindDensity(W, pipe_flowModel_rhos_act_1, "TOVEN_QIV.pipe.flowModel.rhos_act[1]", m_flow,
                pipe_flowModel_rhos_1, pipe_flowModel_rhos_2);

  // The outflow enthalpies of ports a3 and a1 copy the values of the ports they connect to, each
  // range-checked.
  W[port_a3_h_outflow] = W[heatExchanger_port_b_h_outflow];
  checkRange(W[port_a3_h_outflow], "TOVEN_QIV.port_a3.h_outflow", boundsSpecificEnthalpy);
  W[port_a1_h_outflow] = W[heatingRegister_massFlowRate_Out_port_b_h_outflow];
  checkRange(W[port_a1_h_outflow], "TOVEN_QIV.port_a1.h_outflow", boundsSpecificEnthalpy);
  return sectionContinue;
}

}  // namespace toven
