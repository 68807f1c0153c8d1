// Piece 5, sections S14 to S24: moist-air start values, the initial section
// with the nonlinear systems 1 to 4 (initial_systems.cpp), the initial output
// and the condenser's sensors. S24 stays open at the end of the piece; piece 6
// goes on with it.
//
// The start values of S14 to S16 are the moist-air media's start equations
// evaluated at 297.15 K (24 degrees Celsius), so no property function runs.

#include "models/toven_qiv/piece5.h"
#include "models/toven_qiv/sections.h"
#include "models/toven_qiv/slots.h"
#include "models/toven_qiv/statement_patterns.h"

namespace toven {

namespace {

// Writes the start values of the moist-air boundary, the cleaning chamber, the machine walls and
// the two integrals into the W and X arrays from fixed row tables, asserting a range after each
// table that holds a checked quantity. It then computes the tank's output, mass and energy, the
// heat exchanger's air, and the condenser's source flow and sensor inflows. The tank and heat
// exchanger values are derived from X and the fan input U. Values shared between sections live in
// the Piece5Work block that piece5 returns. The condenser's source flow must be written before any
// section reads it, each stream weight must be computed before the mix that uses it, and the
// sensor inflow must be set before the temperature solve.
Piece5Work* piece5(const ModelArguments* a) { return &modelData(a->did)->work.piece5; }

// --- S14 -------------------------------------------------------------------------

const StartValueRow moistAirBoundary[] = {
    {{nlArrayW, cleaningChamber_boundary_ports_1_h_outflow}, -1005.45,
     "TOVEN_QIV.cleaningChamber.boundary.ports[1].h_outflow", &boundsSpecificEnthalpy},
    {{nlArrayW, cleaningChamber_waterLoading_boundary_medium_X_2}, 0.9898885391686296,
     "TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.X[2]", &boundsMassFraction},
};

// These rows are assigned only after the X[2] mass fraction of moistAirBoundary has passed its
// range assertion. The first row has neither a name nor bounds, unlike its neighbours.
const StartValueRow moistAirBoundaryAfterCheck[] = {
    {{nlArrayW, cleaningChamber_waterLoading_boundary_X_in_internal_2}, 0.9898885391686296,
     nullptr, nullptr},
    {{nlArrayW, cleaningChamber_heatCapacitor_T}, 297.15, "TOVEN_QIV.cleaningChamber.heatCapacitor.T",
     &boundsSimpleMediumT},
};

// --- S16 -------------------------------------------------------------------------

const StartValueRow chamberAndWalls[] = {
    {{nlArrayW, cleaningChamber_volume_moist_air_U}, -7086.139558248538, nullptr, nullptr},
    {{nlArrayW, energyUsed_kWh}, 0.0, nullptr, nullptr},
    {{nlArrayW, heatLoss_kJ}, 0.0, nullptr, nullptr},
    {{nlArrayW, cleaningChamber_volume_moist_air_medium_Tcel}, 24.0, nullptr, nullptr},
    {{nlArrayW, cleaningChamber_volume_moist_air_portInDensities_3}, 1.1879060947773676,
     "TOVEN_QIV.cleaningChamber.volume_moist_air.portInDensities[3]", &boundsDensity},
    {{nlArrayW, cleaningChamber_waterLoading_boundary_medium_X_air}, 0.9898885391686296,
     "TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.X_air", &boundsMassFraction},
    {{nlArrayW, cleaningChamber_waterLoading_boundary_medium_p_steam_sat}, 2985.686560388595,
     "TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.p_steam_sat", &boundsPressure},
    {{nlArrayW, cleaningChamber_waterLoading_boundary_medium_X_sat}, 0.018692572907929618,
     "TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.X_sat", &boundsMassFraction},
    {{nlArrayW, cleaningChamber_waterLoading_boundary_medium_X_liquid}, 0.0,
     "TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.X_liquid", &boundsMassFraction},
    {{nlArrayW, cleaningChamber_waterLoading_boundary_medium_X_steam}, 0.010111460831370416,
     "TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.X_steam", &boundsMassFraction},
    {{nlArrayW, cleaningChamber_waterLoading_boundary_medium_R}, 288.8153928000773,
     "TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.R", &boundsGasConstant},
    {{nlArrayW, cleaningChamber_waterLoading_boundary_medium_d}, 1.1806482888165337,
     "TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.d", &boundsDensity},
    {{nlArrayW, cleaningChamber_waterLoading_boundary_medium_u}, -36224.50554317074,
     "TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.u", &boundsSpecificEnergy},
    {{nlArrayW, cleaningChamber_waterLoading_boundary_medium_MM}, 0.028788188605153094,
     "TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.MM", &boundsMolarMass},
    {{nlArrayW, cleaningChamber_waterLoading_boundary_medium_Tcel}, 24.0, nullptr, nullptr},
    {{nlArrayW, cleaningChamber_waterLoading_boundary_medium_x_water}, 0.010214746843985743,
     "TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.x_water", &boundsMassFraction},
    {{nlArrayW, cleaningChamber_waterLoading_boundary_medium_relHum}, 0.5483522450546625, nullptr,
     nullptr},
    {{nlArrayW, cleaningChamber_waterLoading_boundary_medium_x_sat}, 0.018883512808046864,
     "TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.x_sat", &boundsMassFraction},
    {{nlArrayW, cleaningChamber_boundary_medium_d}, 1.1879060947773676,
     "TOVEN_QIV.cleaningChamber.boundary.medium.d", &boundsDensity},
    {{nlArrayW, cleaningChamber_boundary_medium_u}, -86302.59633629344,
     "TOVEN_QIV.cleaningChamber.boundary.medium.u", &boundsSpecificEnergy},
    {{nlArrayW, cleaningChamber_boundary_medium_Tcel}, 24.0, nullptr, nullptr},
    {{nlArrayX, tank_machineWall_heatCapacitor_T}, 297.15,
     "TOVEN_QIV.tank.machineWall.heatCapacitor.T", &boundsNonNegative},
    {{nlArrayX, cleaningChamber_machineWall_heatCapacitor_T}, 297.15,
     "TOVEN_QIV.cleaningChamber.machineWall.heatCapacitor.T", &boundsNonNegative},
    {{nlArrayX, cleaningChamber_volume_moist_air_medium_T}, 297.15,
     "TOVEN_QIV.cleaningChamber.volume_moist_air.medium.T", &boundsSimpleMediumT},
};

// The two integrals start at zero in X and are assigned after the chamber air temperature has been
// asserted.
const StartValueRow integralsStart[] = {
    {{nlArrayX, energyIntegral}, 0.0, nullptr, nullptr},
    {{nlArrayX, heatLossIntegral}, 0.0, nullptr, nullptr},
};

// N is deduced from the array's declared size, so the row count passed to assignStartValues always
// matches the table and cannot drift when rows are added or removed.
template <int N>
void assign(const ModelArguments* a, const StartValueRow (&rows)[N]) {
  assignStartValues(a, rows, N);
}

// --- S21 to S24: the condenser's boundary ---------------------------------------------

// The air entering the condenser from its flow source (the water vapour and
// enthalpy of the chamber's air) and the air of the condenser outlet.
const double chamberAirXi = 0.010111460831370416;
// The same numbers appear as literals in the expression texts below and in exhaustAirInflowStart.
// A change here must be made in all of them, or the reported text will no longer match the value.
const double outletAirXi = 0.01;
// Equal to the enthalpy that exhaustAirInflowStart writes for the ideal source and the condenser's
// mass-flow port.
const double chamberAirH = 49596.98842737222;
// The outlet air's enthalpy, the second term of the alpha11 mix.
const double outletAirH = 49315.92975779394;

// The text spells out a weighted mean. The chamber value is weighted by
// alpha*max(-m_flow,0)+1e-10*(1-alpha), and the outlet value by
// alpha*max(m_flow,0)+1e-10*(1-alpha). For m_flow = -0.2 and alpha = 1, the weights are 0.2 and 0,
// giving 0.010111460831370416. For alpha = 0, both weights are 1e-10, giving the mean
// 0.0100557304.
const char* const alpha5Numerator =
    "0.010111460831370416*(stream_alpha5*max( "
    "-TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1].m_flow, "
    "0.0)+1E-10*(1.0-stream_alpha5))+0.01*(stream_alpha5*max(TOVEN_QIV.exhaustAirSystem.condenser."
    "boundary1.ports[1].m_flow, 0.0)+1E-10*(1.0-stream_alpha5))";
// The sum of the two weights in alpha5Numerator. The 1e-10 terms keep it above zero when alpha is
// 0.
const char* const alpha5Denominator =
    "stream_alpha5*max( -TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1].m_flow, "
    "0.0)+1E-10*(1.0-stream_alpha5)+stream_alpha5*max(TOVEN_QIV.exhaustAirSystem.condenser."
    "boundary1.ports[1].m_flow, 0.0)+1E-10*(1.0-stream_alpha5)";
// Same shape as the alpha5 text, but it mixes the two enthalpies with the alpha11 weight.
const char* const alpha11Numerator =
    "49596.98842737222*(stream_alpha11*max( "
    "-TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1].m_flow, "
    "0.0)+1E-10*(1.0-stream_alpha11))+49315.92975779394*(stream_alpha11*max(TOVEN_QIV."
    "exhaustAirSystem.condenser.boundary1.ports[1].m_flow, 0.0)+1E-10*(1.0-stream_alpha11))";
// The alpha11 weight sum, the divisor of alpha11Numerator.
const char* const alpha11Denominator =
    "stream_alpha11*max( -TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1].m_flow, "
    "0.0)+1E-10*(1.0-stream_alpha11)+stream_alpha11*max(TOVEN_QIV.exhaustAirSystem.condenser."
    "boundary1.ports[1].m_flow, 0.0)+1E-10*(1.0-stream_alpha11)";
// Same mass-fraction mix as alpha5, but with its own weight alpha9. It is used for the temperature
// sensor's inflow rather than the humidity sensor.
const char* const alpha9Numerator =
    "0.010111460831370416*(stream_alpha9*max( "
    "-TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1].m_flow, "
    "0.0)+1E-10*(1.0-stream_alpha9))+0.01*(stream_alpha9*max(TOVEN_QIV.exhaustAirSystem.condenser."
    "boundary1.ports[1].m_flow, 0.0)+1E-10*(1.0-stream_alpha9))";
// The alpha9 weight sum, the divisor of alpha9Numerator.
const char* const alpha9Denominator =
    "stream_alpha9*max( -TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1].m_flow, "
    "0.0)+1E-10*(1.0-stream_alpha9)+stream_alpha9*max(TOVEN_QIV.exhaustAirSystem.condenser."
    "boundary1.ports[1].m_flow, 0.0)+1E-10*(1.0-stream_alpha9)";

// Cut by the generator after 397 characters.
const char* const condenserTemperatureCall =
    "Internal.solve_Unique11(\n"
    "TOVEN_QIV.exhaustAirSystem.condenser.T_1.port.h_outflow_inStream, \n"
    "190, \n"
    "647, \n"
    "101325.0, \n"
    "{TOVEN_QIV.exhaustAirSystem.condenser.T_1.port.Xi_outflow_inStream[1]}, \n"
    "Modelica.Media.IdealGases.Common.DataRecord(\n"
    "H0=549760.6476280135, \n"
    "Hf=-13423382.81725291, \n"
    "MM=0.01801528, \n"
    "R=461.5233290850878, \n"
    "Tlimit=1000.0, \n"
    "ahigh={1034972.096, -2412.698562, 4.64611078, 0.002291998307, -...";

// The bounds -1e-5 and 1.00001 give a small tolerance around 0..1. The text parts form the
// condition and the message for a failing X[2].
const RangeAssertion airMassFraction = {
    7, -1E-05, 8, 1.00001,
    "TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.X[2] >= -1E-05 and "
    "TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.X[2] <= 1.00001",
    "Mass fraction X[2] = ",
    "of substance " "air" "\nof medium " "Moist air" " is not in the range 0..1"};

// The chamber air temperature must lie between 273.15 K and 373.15 K. The condition and message
// come from the shared macros.
const RangeAssertion chamberAirTemperature = {
    9, 273.15, 10, 373.15,
    TVX_MEDIUM_T_CONDITION("TOVEN_QIV.cleaningChamber.volume_moist_air.medium.T", "273.15",
                           "373.15"),
    TVX_MEDIUM_T_MESSAGE_BEFORE, TVX_MEDIUM_T_MESSAGE_AFTER("273.15", "373.15", "SimpleAir")};

}  // namespace

// The assertion reads the X[2] value that the first assign has just written. The rows depending on
// it are written only once the check has run.
SectionResult moistAirBoundaryStart(const ModelArguments* a) {
  assign(a, moistAirBoundary);
  assertRange(a, a->W[cleaningChamber_waterLoading_boundary_medium_X_2], airMassFraction);
  assign(a, moistAirBoundaryAfterCheck);
  return sectionContinue;
}

// Seeds the inflow enthalpy and water mass fraction of the ideal source and of the condenser's
// mass-flow port with the chamber air's values. Each value is range-checked right after it is
// stored.
SectionResult exhaustAirInflowStart(const ModelArguments* a) {
  Piece5Work* p5 = piece5(a);
  p5->exhaustAirSystem_idealSource_port_a_h_outflow_inStream = 49596.98842737222;
  checkRange(p5->exhaustAirSystem_idealSource_port_a_h_outflow_inStream,
             "TOVEN_QIV.exhaustAirSystem.idealSource.port_a.h_outflow_inStream",
             boundsSpecificEnthalpy);
  p5->exhaustAirSystem_idealSource_port_a_Xi_outflow_inStream_1 = 0.010111460831370416;
  checkRange(p5->exhaustAirSystem_idealSource_port_a_Xi_outflow_inStream_1,
             "TOVEN_QIV.exhaustAirSystem.idealSource.port_a.Xi_outflow_inStream[1]",
             boundsMassFraction);
  p5->exhaustAirSystem_condenser_massFlowRate_port_a_h_outflow_inStream = 49596.98842737222;
  checkRange(p5->exhaustAirSystem_condenser_massFlowRate_port_a_h_outflow_inStream,
             "TOVEN_QIV.exhaustAirSystem.condenser.massFlowRate.port_a.h_outflow_inStream",
             boundsSpecificEnthalpy);
  p5->exhaustAirSystem_condenser_massFlowRate_port_a_Xi_outflow_inStream_1 = 0.010111460831370416;
  checkRange(p5->exhaustAirSystem_condenser_massFlowRate_port_a_Xi_outflow_inStream_1,
             "TOVEN_QIV.exhaustAirSystem.condenser.massFlowRate.port_a.Xi_outflow_inStream[1]",
             boundsMassFraction);
  return sectionContinue;
}

// The temperature assertion reads the X slot that the chamberAndWalls table has just set to
// 297.15. The integrals are assigned only after that check.
SectionResult chamberAndWallStart(const ModelArguments* a) {
  assign(a, chamberAndWalls);
  assertRange(a, a->X[cleaningChamber_volume_moist_air_medium_T], chamberAirTemperature);
  assign(a, integralsStart);
  return sectionContinue;
}

// pre() of the tank's level flags is true and that of the controller's
// hysteresis false; the port flow flags keep what S11 copied.
SectionResult discreteStartValues(const ModelArguments* a) {
  // Only slots 0 to 3 and slot 8 are written here.
  double* discreteStart = modelData(a->did)->work.discreteStart;
  for (int i = 0; i < 4; ++i) discreteStart[i] = 1.0;  // tank.tank.aboveLevel[1..4]
  discreteStart[8] = 0.0;                               // controllerValve.hysteresis.y
  return sectionContinue;
}

SectionResult tankOutputAndHeatExchanger(const ModelArguments* a) {
  double* W = a->W;
  const double* X = a->X;
  // 1. to 3. The tank temperature, the model's output in degrees Celsius.
  W[port_a2_h_outflow] = (X[tank_tank_medium_T] - 273.15) * 4184.0;
  // The enthalpy is linear in temperature with 4184 per kelvin above 273.15. For example, X = 300
  // K gives 26.85*4184 = 112340.4.
  checkRange(W[port_a2_h_outflow], "TOVEN_QIV.port_a2.h_outflow", boundsSpecificEnthalpy);
  // Inverts the line above, since the factor is 1/4184. 112340.4 maps back to 300 K, so the output
  // becomes 26.85.
  W[tank_temperature_T] = 0.0002390057361376673 * W[port_a2_h_outflow] + 273.15;
  checkRange(W[tank_temperature_T], "TOVEN_QIV.tank.temperature.T", boundsNonNegative);
  a->Y[tankTemperatureCelsius] = W[tank_temperature_T] - 273.15;

  // 4., 5. The tank's volume for the controller, and its water mass.
  W[controllerValve_tank_volume] = 0.25 * W[tank_tank_level];
  // The volume is 0.25 times the level, and the mass is 995.586 times the volume. A level of 2
  // gives a volume of 0.5 and a mass of 497.793.
  W[tank_tank_m] = 995.586 * W[controllerValve_tank_volume];
  checkRange(W[tank_tank_m], "TOVEN_QIV.tank.tank.m", boundsNonNegative);
  // The relation is evaluated a second time to get the value that failAssertion receives. It is
  // passed with the message and the condition text "m >= 0".
  if (!relation(a, 18, W[tank_tank_m], 0)) {
    const int holds = relation(a, 18, W[tank_tank_m], 0);
    const char* message = "Mass in tank is zero";
    failAssertion(holds, "TOVEN_QIV.tank.tank.m >= 0", &message, 1);
  }

  // 6. Its internal energy.
  W[tank_tank_medium_u] = (X[tank_tank_medium_T] - 273.15) * 4184.0;
  // Computed from the same formula as port_a2.h_outflow, so both hold the same number.
  checkRange(W[tank_tank_medium_u], "TOVEN_QIV.tank.tank.medium.u", boundsSpecificEnergy);
  // Stores mass times specific internal energy, the tank's total internal energy, in an unnamed
  // slot.
  W[970] = W[tank_tank_m] * W[tank_tank_medium_u];

  // 7., 8. The air in the heat exchanger's pipe, at the tank water's temperature.
  W[heatExchanger_pipe_mediums_1_d] =
      divGuarded(X[heatExchanger_pipe_mediums_1_p], "TOVEN_QIV.heatExchanger.pipe.mediums[1].p",
                 287.0508037566665 * X[tank_tank_medium_T],
                 "287.0508037566665*TOVEN_QIV.tank.tank.medium.T");
  // The density is pressure divided by 287.0508037566665 times the tank water's temperature. Both
  // operands' texts go to divGuarded with their values.
  checkRange(W[heatExchanger_pipe_mediums_1_d], "TOVEN_QIV.heatExchanger.pipe.mediums[1].d",
             boundsDensity);
  // The pipe's air mass scales linearly with that density.
  W[heatExchanger_pipe_ms_1] = 0.0005490511215196425 * W[heatExchanger_pipe_mediums_1_d];
  checkRange(W[heatExchanger_pipe_ms_1], "TOVEN_QIV.heatExchanger.pipe.ms[1]", boundsNonNegative);
  // Specific internal energy is enthalpy minus R*T, with the same gas constant and tank
  // temperature as the density.
  W[heatExchanger_pipe_mediums_1_u] =
      W[heatExchanger_port_b_h_outflow] - 287.0508037566665 * X[tank_tank_medium_T];
  checkRange(W[heatExchanger_pipe_mediums_1_u], "TOVEN_QIV.heatExchanger.pipe.mediums[1].u",
             boundsSpecificEnergy);
  // The pipe air's mass times its specific internal energy, in an unnamed slot.
  W[1368] = W[heatExchanger_pipe_ms_1] * W[heatExchanger_pipe_mediums_1_u];

  // 9., 10. The condenser's flow source, driven by the fan.
  W[exhaustAirSystem_condenser_boundary1_ports_1_m_flow] = -0.2 * a->U[u_fan];
  // The flow is -0.2 times the fan input, so a fan input of 1 gives -0.2. The later condenser
  // sections read this slot, so it must be written first.
  checkRange(W[exhaustAirSystem_condenser_boundary1_ports_1_m_flow],
             "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1].m_flow", boundsMassFlow);
  flowSourceAssertion(a, 19, W[exhaustAirSystem_condenser_boundary1_ports_1_m_flow]);
  return sectionContinue;
}

// Computes the alpha5 weight from the source flow. condenserHumiditySensor reads
// stream_alpha5.alpha, so this section must run before it.
SectionResult condenserSourceWeight(const ModelArguments* a) {
  connectionWeight(&piece5(a)->stream_alpha5,
                   a->W[exhaustAirSystem_condenser_boundary1_ports_1_m_flow]);
  return sectionContinue;
}

SectionResult condenserHumiditySensor(const ModelArguments* a) {
  double* W = a->W;
  W[exhaustAirSystem_condenser_X_1_XiVec_1] =
      connectionMix(piece5(a)->stream_alpha5.alpha,
                    W[exhaustAirSystem_condenser_boundary1_ports_1_m_flow], chamberAirXi,
                    outletAirXi, alpha5Numerator, alpha5Denominator);
  checkRange(W[exhaustAirSystem_condenser_X_1_XiVec_1],
             "TOVEN_QIV.exhaustAirSystem.condenser.X_1.XiVec[1]", boundsMassFraction);
  beginCall(
      "TOVEN_QIV.exhaustAirSystem.condenser.X_1.XiVec[TOVEN_QIV.exhaustAirSystem.condenser.X_1."
      "ind]");
  // The wrap holds a single element, so only an index that truncates to 1 selects it. beginCall
  // and PopAllMarks bracket the element access.
  W[exhaustAirSystem_condenser_X_1_XiVec_ind] =
      RealElement(RealWrap(&W[exhaustAirSystem_condenser_X_1_XiVec_1], 1, 1),
                  truncatedIndex(W[exhaustAirSystem_condenser_X_1_ind]));
  PopAllMarks();
  return sectionContinue;
}

// Each weight is computed directly before the mix that reads it. alpha11 feeds the enthalpy and
// alpha9 the mass fraction, both from the same m_flow.
SectionResult condenserSensorInflow(const ModelArguments* a) {
  const double m_flow = a->W[exhaustAirSystem_condenser_boundary1_ports_1_m_flow];
  Piece5Work* p5 = piece5(a);
  connectionWeight(&p5->stream_alpha11, m_flow);
  p5->exhaustAirSystem_condenser_T_1_port_h_outflow_inStream = connectionMix(
      p5->stream_alpha11.alpha, m_flow, chamberAirH, outletAirH, alpha11Numerator,
      alpha11Denominator);
  checkRange(p5->exhaustAirSystem_condenser_T_1_port_h_outflow_inStream,
             "TOVEN_QIV.exhaustAirSystem.condenser.T_1.port.h_outflow_inStream",
             boundsSpecificEnthalpy);
  connectionWeight(&p5->stream_alpha9, m_flow);
  p5->exhaustAirSystem_condenser_T_1_port_Xi_outflow_inStream_1 = connectionMix(
      p5->stream_alpha9.alpha, m_flow, chamberAirXi, outletAirXi, alpha9Numerator,
      alpha9Denominator);
  // condenserSensorTemperature reads both of these stored inflow values, so this section must run
  // first.
  checkRange(p5->exhaustAirSystem_condenser_T_1_port_Xi_outflow_inStream_1,
             "TOVEN_QIV.exhaustAirSystem.condenser.T_1.port.Xi_outflow_inStream[1]",
             boundsMassFraction);
  return sectionContinue;
}

// The sensor's temperature: the moist-air temperature at which the enthalpy at
// 101325 Pa and the inflow's mass fraction equals the inflow enthalpy.
SectionResult condenserSensorTemperature(const ModelArguments* a) {
  double* W = a->W;
  Piece5Work* p5 = piece5(a);
  // Only the coefficient arrays are taken from this record. The scalar fields are passed as
  // literals, matching condenserTemperatureCall.
  const IdealGasData steam = idealGasH2OData();
  beginCall(condenserTemperatureCall);
  // The solve searches between 190 K and 647 K at 101325 Pa with a tolerance of 1e-13. It reads
  // the enthalpy and the one-element mass-fraction vector set by condenserSensorInflow.
  W[exhaustAirSystem_condenser_T_1_T] = Internal_solve_Unique11(
      p5->exhaustAirSystem_condenser_T_1_port_h_outflow_inStream, 190.0, 647.0, 101325.0,
      RealWrap(&p5->exhaustAirSystem_condenser_T_1_port_Xi_outflow_inStream_1, 1, 1),
      Modelica_Media_IdealGases_Common_DataRecord(549760.6476280135, -13423382.81725291,
                                                  0.01801528, 461.5233290850878, 1000.0,
                                                  steam.aupper, steam.alow, steam.bupper,
                                                  steam.blow, "H2O"),
      1e-13);
  checkRange(W[exhaustAirSystem_condenser_T_1_T], "TOVEN_QIV.exhaustAirSystem.condenser.T_1.T",
             boundsNonNegative);
  return sectionContinue;
}

}  // namespace toven
