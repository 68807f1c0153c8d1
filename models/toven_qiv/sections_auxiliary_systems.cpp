// Piece 6, S36, the remaining auxiliaries, second half: simulation.nonlinear[6]
// (the friction pressure drop of the chamber's inlet pipe from its flow) with
// the chamber, moist-air, pump and valve quantities after it, and
// simulation.nonlinear[7] (the heating register's inlet pressure from the
// flow of boundary1) with the heating register's pipes, the inlet and
// condenser volume flows and the condenser boundary's moist-air medium.

#include "models/toven_qiv/auxiliaries.h"
#include "models/toven_qiv/slots.h"

namespace toven {

namespace {

// --- Moist air at 101325 Pa -----------------------------------------------------------
// The medium record of a moist-air boundary: the mass fractions of air,
// saturation, liquid and steam, the gas constant, density, internal energy,
// molar mass, and humidities, each with its name for the range checks and
// the source texts of its guarded operations.
struct MoistAirMedium {
  // Slot indices into W of the three inputs: temperature, the water mass fraction X1 and the
  // specific enthalpy. moistAirMedium only reads these.
  int T, X1, h;  // inputs
  // Slot indices of the outputs. moistAirMedium writes each one in an order where later ones read
  // earlier ones: X_air before X_sat, X_liquid before X_steam, and R before d and u.
  int X_air, p_steam_sat, X_sat, X_liquid, X_steam, R, d, u, MM, Tcel, x_water, relHum, x_sat;
  // The eleven ...Name strings go to checkRange with the matching output. Tcel and relHum have no
  // name and are written without a range check.
  const char* X_airName;
  const char* p_steam_satName;
  const char* X_satName;
  const char* X_liquidName;
  const char* X_steamName;
  const char* RName;
  const char* dName;
  const char* uName;
  const char* MMName;
  const char* x_waterName;
  const char* x_satName;
  // Text handed to beginCall around the saturation-pressure call, so an error raised inside that
  // call can name the expression it came from.
  const char* saturationCall;
  const char* inverseText;     // 1/max(1E-13, 101325 - p_steam_sat)
  const char* satInverseText;  // the same for x_sat; null: reuse the first
  // These and the remaining texts describe the numerator and denominator of each guarded division
  // or inversion, so a failing guard can report which expression broke.
  const char* RNumeratorText;
  const char* RDenominatorText;
  const char* RTText;
  const char* MMText;
  const char* x_waterText;
  const char* relHumInnerNumeratorText;
  const char* relHumInnerDenominatorText;
  const char* relHumNumeratorText;
  const char* relHumDenominatorText;
};

// The saturation pressure is held below the total pressure so that the
// steam's partial pressure ratio stays finite.
const double saturationPressureCap = 101223.675;

// Derives the record at a fixed 101325 Pa from T, X1 and h and writes it into W. Worked case: X1 =
// 0.01 with X_sat = 0.008 gives X_air = 0.99, X_liquid = 0.002 and X_steam = 0.008. R is then
// (287.0512·0.99 + 461.5233·0.008)/0.998 ≈ 288.45.
void moistAirMedium(const ModelArguments* a, const MoistAirMedium& m) {
  double* W = a->W;
  const double T = W[m.T], X1 = W[m.X1];
  W[m.X_air] = 1 - X1;
  checkRange(W[m.X_air], m.X_airName, boundsMassFraction);

  // beginCall and endCall bracket the external saturation function so its errors carry the call
  // text. endCall runs before the result is clipped and stored.
  beginCall(m.saturationCall);
  const double saturation = saturationPressure_Unique3(T);
  endCall();
  // Clipping at the cap keeps 101325 - p_steam_sat at 101.325 Pa or more. The 1e-13 floor in the
  // next inversion therefore only matters if the cap is changed.
  W[m.p_steam_sat] = scalarMin(saturation, saturationPressureCap);
  checkRange(W[m.p_steam_sat], m.p_steam_satName, boundsPressure);
  const double p_steam_sat = W[m.p_steam_sat];

  const double k1 = invGuarded(scalarMax(1e-13, 101325.0 - p_steam_sat), m.inverseText);
  // The saturated water fraction is scaled by the dry share 1 - X1 and clipped at 1. It thus stays
  // inside the mass-fraction bounds even as p_steam_sat nears the cap.
  W[m.X_sat] = scalarMin(k1 * p_steam_sat * 0.6219647130774989 * (1 - X1), 1.0);
  checkRange(W[m.X_sat], m.X_satName, boundsMassFraction);
  // Water beyond saturation counts as liquid. Below saturation the liquid part is 0 and all water
  // is steam: X1 = 0.005 with X_sat = 0.008 gives X_liquid = 0 and X_steam = 0.005.
  W[m.X_liquid] = scalarMax(X1 - W[m.X_sat], 0.0);
  checkRange(W[m.X_liquid], m.X_liquidName, boundsMassFraction);
  W[m.X_steam] = X1 - W[m.X_liquid];
  checkRange(W[m.X_steam], m.X_steamName, boundsMassFraction);
  // The two coefficients are weighted by the air and steam fractions, then divided by the
  // non-liquid share 1 - X_liquid. The guard reports if that share reaches zero.
  W[m.R] = divGuarded(287.0512249529787 * W[m.X_air] + 461.5233290850878 * W[m.X_steam],
                      m.RNumeratorText, 1 - W[m.X_liquid], m.RDenominatorText);
  checkRange(W[m.R], m.RName, boundsGasConstant);
  // The density 101325/(R·T) needs the R just written, so these two steps cannot swap; u below
  // depends on R the same way.
  W[m.d] = divGuarded(101325.0, "101325.0", W[m.R] * T, m.RTText);
  checkRange(W[m.d], m.dName, boundsDensity);
  W[m.u] = W[m.h] - W[m.R] * T;
  checkRange(W[m.u], m.uName, boundsSpecificEnergy);
  // MM is the inverse of a linear blend in X1 and 1 - X1, guarded in case that blend reaches zero.
  W[m.MM] = invGuarded(55.508435061791985 * X1 + 34.52428788658843 * (1 - X1), m.MMText);
  checkRange(W[m.MM], m.MMName, boundsMolarMass);
  W[m.Tcel] = T - 273.15;
  // Gives water per unit of dry air; X1 = 0.01 gives 0.01/0.99 ≈ 0.0101. The 1e-13 floor keeps the
  // inversion finite when X1 reaches 1 and X_air becomes 0.
  W[m.x_water] = invGuarded(scalarMax(W[m.X_air], 1e-13), m.x_waterText) * X1;
  checkRange(W[m.x_water], m.x_waterName, boundsMassFraction);
  // relHum = (101325·X1/p_steam_sat)/(X1 + 0.6219647130774989·X_air). Each division is guarded
  // with its own texts, and the result is stored without a range check.
  W[m.relHum] = divGuarded(divGuarded(101325.0 * X1, m.relHumInnerNumeratorText, p_steam_sat,
                                      m.relHumInnerDenominatorText),
                           m.relHumNumeratorText, X1 + 0.6219647130774989 * W[m.X_air],
                           m.relHumDenominatorText);
  // Both branches compute the same value from the same p_steam_sat. A separate satInverseText only
  // changes what an error would show, and a null one skips the second guarded call.
  const double k2 = m.satInverseText
                        ? invGuarded(scalarMax(1e-13, 101325.0 - p_steam_sat), m.satInverseText)
                        : k1;
  // Unlike X_sat, x_sat is not clipped. Values outside the mass-fraction bounds are left to
  // checkRange to flag.
  W[m.x_sat] = k2 * 0.6219647130774989 * p_steam_sat;
  checkRange(W[m.x_sat], m.x_satName, boundsMassFraction);
}

// Medium of the chamber's water-loading boundary. T comes from the chamber's moist-air sensor, X1
// from X_in_internal[1] and h from port_b2. It supplies its own satInverseText, so the guarded
// inversion runs twice.
const MoistAirMedium waterLoadingMedium = {
    cleaningChamber_temperature_MoistAir_T,
    cleaningChamber_waterLoading_boundary_X_in_internal_1,
    cleaningChamber_port_b2_h_outflow,
    cleaningChamber_waterLoading_boundary_medium_X_air,
    cleaningChamber_waterLoading_boundary_medium_p_steam_sat,
    cleaningChamber_waterLoading_boundary_medium_X_sat,
    cleaningChamber_waterLoading_boundary_medium_X_liquid,
    cleaningChamber_waterLoading_boundary_medium_X_steam,
    cleaningChamber_waterLoading_boundary_medium_R,
    cleaningChamber_waterLoading_boundary_medium_d,
    cleaningChamber_waterLoading_boundary_medium_u,
    cleaningChamber_waterLoading_boundary_medium_MM,
    cleaningChamber_waterLoading_boundary_medium_Tcel,
    cleaningChamber_waterLoading_boundary_medium_x_water,
    cleaningChamber_waterLoading_boundary_medium_relHum,
    cleaningChamber_waterLoading_boundary_medium_x_sat,
    "TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.X_air",
    "TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.p_steam_sat",
    "TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.X_sat",
    "TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.X_liquid",
    "TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.X_steam",
    "TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.R",
    "TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.d",
    "TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.u",
    "TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.MM",
    "TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.x_water",
    "TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.x_sat",
    "saturationPressure_Unique3(TOVEN_QIV.cleaningChamber.temperature_MoistAir.T)",
    "max(1E-13, 101325-TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.p_steam_sat)",
    "max(1E-13, 101325.0-TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.p_steam_sat)",
    "287.0512249529787*TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.X_air+461."
    "5233290850878*TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.X_steam",
    "1-TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.X_liquid",
    "TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.R*TOVEN_QIV.cleaningChamber."
    "temperature_MoistAir.T",
    "55.508435061791985*TOVEN_QIV.cleaningChamber.waterLoading.boundary.X_in_internal[1]+34."
    "52428788658843*(1.0-TOVEN_QIV.cleaningChamber.waterLoading.boundary.X_in_internal[1])",
    "max(TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.X_air, 1E-13)",
    "101325.0*TOVEN_QIV.cleaningChamber.waterLoading.boundary.X_in_internal[1]",
    "TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.p_steam_sat",
    "101325.0*TOVEN_QIV.cleaningChamber.waterLoading.boundary.X_in_internal[1]/"
    "TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.p_steam_sat",
    "TOVEN_QIV.cleaningChamber.waterLoading.boundary.X_in_internal[1]+0.6219647130774989*"
    "TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.X_air",
};

// Medium of the condenser's boundary1, with T, X1 and h taken from its own medium and port slots.
// satInverseText is null, so x_sat reuses the first inverse.
const MoistAirMedium condenserMedium = {
    exhaustAirSystem_condenser_boundary1_medium_T,
    exhaustAirSystem_condenser_boundary1_ports_1_Xi_outflow_1,
    exhaustAirSystem_condenser_boundary1_ports_1_h_outflow,
    exhaustAirSystem_condenser_boundary1_medium_X_air,
    exhaustAirSystem_condenser_boundary1_medium_p_steam_sat,
    exhaustAirSystem_condenser_boundary1_medium_X_sat,
    exhaustAirSystem_condenser_boundary1_medium_X_liquid,
    exhaustAirSystem_condenser_boundary1_medium_X_steam,
    exhaustAirSystem_condenser_boundary1_medium_R,
    exhaustAirSystem_condenser_boundary1_medium_d,
    exhaustAirSystem_condenser_boundary1_medium_u,
    exhaustAirSystem_condenser_boundary1_medium_MM,
    exhaustAirSystem_condenser_boundary1_medium_Tcel,
    exhaustAirSystem_condenser_boundary1_medium_x_water,
    exhaustAirSystem_condenser_boundary1_medium_relHum,
    exhaustAirSystem_condenser_boundary1_medium_x_sat,
    "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.medium.X_air",
    "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.medium.p_steam_sat",
    "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.medium.X_sat",
    "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.medium.X_liquid",
    "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.medium.X_steam",
    "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.medium.R",
    "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.medium.d",
    "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.medium.u",
    "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.medium.MM",
    "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.medium.x_water",
    "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.medium.x_sat",
    "saturationPressure_Unique3(TOVEN_QIV.exhaustAirSystem.condenser.boundary1.medium.T)",
    "max(1E-13, 101325.0-TOVEN_QIV.exhaustAirSystem.condenser.boundary1.medium.p_steam_sat)",
    nullptr,
    "287.0512249529787*TOVEN_QIV.exhaustAirSystem.condenser.boundary1.medium.X_air+461."
    "5233290850878*TOVEN_QIV.exhaustAirSystem.condenser.boundary1.medium.X_steam",
    "1-TOVEN_QIV.exhaustAirSystem.condenser.boundary1.medium.X_liquid",
    "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.medium.R*TOVEN_QIV.exhaustAirSystem.condenser."
    "boundary1.medium.T",
    "55.508435061791985*TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1].Xi_outflow[1]+34."
    "52428788658843*(1.0-TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1].Xi_outflow[1])",
    "max(TOVEN_QIV.exhaustAirSystem.condenser.boundary1.medium.X_air, 1E-13)",
    "101325.0*TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1].Xi_outflow[1]",
    "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.medium.p_steam_sat",
    "101325.0*TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1].Xi_outflow[1]/"
    "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.medium.p_steam_sat",
    "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1].Xi_outflow[1]+0.6219647130774989*"
    "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.medium.X_air",
};

// --- simulation.nonlinear[6] -----------------------------------------------------------
// The water pipe cleaningChamber.pipe: 995.586 kg/m3, 0.001 Pa s, 0.1 m long,
// 0.2 m wide, level; its flow is the chamber port's.

const char* const chamberPipeFlowCall =
    "massFlowRate_dp_staticHead_Unique50(TOVEN_QIV.cleaningChamber.pipe.flowModel.dps_fg[1], "
    "995.586, 995.586, 0.001, 0.001, 0.1, 0.2, 0.0, 0.031415926535897934, 2.5E-05, "
    "TOVEN_QIV.cleaningChamber.pipe.flowModel.dp_small, 4000)";
// Text of the derivative call in chamberPipeJacobian. The seed 1.0 after the twelve arguments
// marks dps_fg[1] as the argument being differentiated.
const char* const chamberPipeFlowSlopeCall =
    "massFlowRate_dp_staticHead_Unique50:der(TOVEN_QIV.cleaningChamber.pipe.flowModel.dps_fg[1], "
    "995.586, 995.586, 0.001, 0.001, 0.1, 0.2, 0.0, 0.031415926535897934, 2.5E-05, "
    "TOVEN_QIV.cleaningChamber.pipe.flowModel.dp_small, 4000, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, "
    "0.0, 0.0, 0.0, 0.0, 0)";

// Residual of block 6: the chamber port's mass flow minus the flow the pipe function returns for
// the current dps_fg[1]. The solver drives dps_fg[1] to the pressure drop that carries that flow.
void chamberPipeResidual(NlEvaluation* e, double* r) {
  const double* W = e->args->W;
  beginCall(chamberPipeFlowCall);
  const double m_flow = massFlowRate_dp_staticHead_Unique50(
      W[cleaningChamber_pipe_flowModel_dps_fg_1], 995.586, 995.586, 0.001, 0.001, 0.1, 0.2, 0.0,
      0.031415926535897934, 2.5e-05, W[cleaningChamber_pipe_flowModel_dp_small], 4000.0);
  endCall();
  // Only dps_fg[1] changes between evaluations. The port flow is read from W and is not an unknown
  // of this block.
  r[0] = W[cleaningChamber_port_a_m_flow] - m_flow;
}

// The Jacobian is one by one: r = m_port - f(dps_fg[1]) gives dr/d dps_fg[1] = -f', hence the
// minus sign.
void chamberPipeJacobian(NlEvaluation* e, double* J) {
  const double* W = e->args->W;
  beginCall(chamberPipeFlowSlopeCall);
  J[0] = -massFlowRate_dp_staticHead_Unique50_der(
      W[cleaningChamber_pipe_flowModel_dps_fg_1], 995.586, 995.586, 0.001, 0.001, 0.1, 0.2, 0.0,
      0.031415926535897934, 2.5e-05, W[cleaningChamber_pipe_flowModel_dp_small], 4000.0, 1.0, 0.0,
      0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
  endCall();
}

const char* const system6Names[] = {"TOVEN_QIV.cleaningChamber.pipe.flowModel.dps_fg[1]"};
const double system6Nominals[] = {100000.0};
// The single unknown, dps_fg[1], is written into W by the solver, with the nominal 1e5 listed
// above.
const NlSlot system6Variables[] = {{nlArrayW, cleaningChamber_pipe_flowModel_dps_fg_1}};
const int system6SavedSlots[] = {23};
const NlSlot system6Blend[] = {{nlArrayW, cleaningChamber_port_a_m_flow}};

// --- simulation.nonlinear[7] ------------------------------------------------------------
// The air pipe heatingRegister.pipe: 1.82E-05 Pa s, 0.5 m long, 0.2 m wide,
// level; the density at port a follows the pressure there (constant
// temperature), the one at port b is computed before the block.

const char* const registerPipeFlowCall =
    "massFlowRate_dp_staticHead_Unique50(TOVEN_QIV.heatingRegister.pipe.flowModel.dps_fg[1], "
    "TOVEN_QIV.heatingRegister.pipe.flowModel.rhos[1], "
    "TOVEN_QIV.heatingRegister.pipe.flowModel.rhos[2], 1.82E-05, 1.82E-05, 0.5, 0.2, 0.0, "
    "0.031415926535897934, 2.5E-05, TOVEN_QIV.heatingRegister.pipe.flowModel.dp_small, 4000.0)";
const char* const registerPipeFlowSlopeCalls[2] = {
    "massFlowRate_dp_staticHead_Unique50:der(TOVEN_QIV.heatingRegister.pipe.flowModel.dps_fg[1], "
    "TOVEN_QIV.heatingRegister.pipe.flowModel.rhos[1], "
    "TOVEN_QIV.heatingRegister.pipe.flowModel.rhos[2], 1.82E-05, 1.82E-05, 0.5, 0.2, 0.0, "
    "0.031415926535897934, 2.5E-05, TOVEN_QIV.heatingRegister.pipe.flowModel.dp_small, 4000.0, "
    "1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0)",
    "massFlowRate_dp_staticHead_Unique50:der(TOVEN_QIV.heatingRegister.pipe.flowModel.dps_fg[1], "
    "TOVEN_QIV.heatingRegister.pipe.flowModel.rhos[1], "
    "TOVEN_QIV.heatingRegister.pipe.flowModel.rhos[2], 1.82E-05, 1.82E-05, 0.5, 0.2, 0.0, "
    "0.031415926535897934, 2.5E-05, TOVEN_QIV.heatingRegister.pipe.flowModel.dp_small, 4000.0, "
    "0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0)",
};

// d rhos[1] / d port_a.p of the air at constant temperature.
const double registerInletDensityPerPressure = 1.1723721636095413e-05;

// Residual of block 7 in the unknown port_a.p. Each evaluation rebuilds dps_fg[1], rhos[1] and
// W[1582] from it and stores them in W. After solveBlock these slots hold the last iterate's
// values, which auxiliariesLast range-checks and reuses.
void registerPipeResidual(NlEvaluation* e, double* r) {
  double* W = e->args->W;
  // Scaled pressure difference port_b - port_a. auxiliariesLast later stores its negation in
  // W[1583].
  W[1582] =
      (W[heatingRegister_pipe_port_b_p] - W[heatingRegister_pipe_port_a_p]) * 0.031415926535897934;
  // Since the two factors multiply to 1.0, port_a.p = 101000 and port_b.p = 100800 give dps_fg[1]
  // = -(100800 - 101000) = 200 Pa.
  W[heatingRegister_pipe_flowModel_dps_fg_1] = W[1582] * -31.830988618379067;
  // The inlet density is proportional to port_a.p: 101000 Pa gives about 1.1841 kg/m3. rhos[2],
  // read below, is not updated inside the block and comes from auxiliariesChamberAndValves.
  W[heatingRegister_pipe_flowModel_rhos_1] =
      W[heatingRegister_pipe_port_a_p] * registerInletDensityPerPressure;
  beginCall(registerPipeFlowCall);
  const double m_flow = massFlowRate_dp_staticHead_Unique50(
      W[heatingRegister_pipe_flowModel_dps_fg_1], W[heatingRegister_pipe_flowModel_rhos_1],
      W[heatingRegister_pipe_flowModel_rhos_2], 1.82e-05, 1.82e-05, 0.5, 0.2, 0.0,
      0.031415926535897934, 2.5e-05, W[heatingRegister_pipe_flowModel_dp_small], 4000.0);
  endCall();
  // The residual is zero when boundary1's flow equals the pipe flow with opposite sign.
  // boundary1's flow is only read here.
  r[0] = W[boundary1_ports_1_m_flow] + m_flow;
}

// Seed 0 differentiates the pipe flow with respect to dps_fg[1], and seed 1 with respect to
// rhos[1]. All other seeds stay 0.
double registerPipeFlowSlope(const double* W, int seed) {
  return massFlowRate_dp_staticHead_Unique50_der(
      W[heatingRegister_pipe_flowModel_dps_fg_1], W[heatingRegister_pipe_flowModel_rhos_1],
      W[heatingRegister_pipe_flowModel_rhos_2], 1.82e-05, 1.82e-05, 0.5, 0.2, 0.0,
      0.031415926535897934, 2.5e-05, W[heatingRegister_pipe_flowModel_dp_small], 4000.0,
      seed == 0 ? 1.0 : 0.0, seed == 1 ? 1.0 : 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0,
      0.0);
}

// dps_fg[1] follows port_a.p with slope 0.031415926535897934 *
// 31.830988618379067 = 1.0, rhos[1] with the density factor. Both call texts
// are set before the two calls, so the second names an error in either.
void registerPipeJacobian(NlEvaluation* e, double* J) {
  // Reads dps_fg[1] and rhos[1] as registerPipeResidual last wrote them. The result matches a
  // port_a.p only after a residual call at that same point.
  const double* W = e->args->W;
  beginCall(registerPipeFlowSlopeCalls[0]);
  beginCall(registerPipeFlowSlopeCalls[1]);
  const double byPressureDrop = registerPipeFlowSlope(W, 0);
  const double byDensity = registerPipeFlowSlope(W, 1);
  endCall();
  // Chain rule: dr/d port_a.p = df/d dps_fg·1 + df/d rhos[1]·registerInletDensityPerPressure.
  // boundary1's flow is read, not recomputed, so it adds no term.
  J[0] = byPressureDrop + byDensity * registerInletDensityPerPressure;
}

const char* const system7Names[] = {"TOVEN_QIV.heatingRegister.pipe.port_a.p"};
const double system7Nominals[] = {100000.0};
// The single unknown is port_a.p itself, with the nominal 1e5 listed above.
const NlSlot system7Variables[] = {{nlArrayW, heatingRegister_pipe_port_a_p}};
const int system7SavedSlots[] = {24};
const NlSlot system7Blend[] = {{nlArrayW, heatingRegister_pipe_flowModel_rhos_2},
                               {nlArrayW, heatingRegister_pipe_port_b_p},
                               {nlArrayW, boundary1_ports_1_m_flow}};

}  // namespace

// clang-format off
const NlBlockDescriptor simulationSystem6 = {
    13, "Tag: simulation.nonlinear[6]", nlBlockSimulation, 1,
    system6Names, system6Nominals, system6Variables, nullptr, system6SavedSlots,
    system6Blend, 1,
    chamberPipeResidual, chamberPipeJacobian, nullptr, &nonlinearSystems};

// Same layout as block 6, but the count after the blend list is 3, matching the three entries of
// system7Blend, as block 6's 1 matches its single entry.
const NlBlockDescriptor simulationSystem7 = {
    14, "Tag: simulation.nonlinear[7]", nlBlockSimulation, 1,
    system7Names, system7Nominals, system7Variables, nullptr, system7SavedSlots,
    system7Blend, 3,
    registerPipeResidual, registerPipeJacobian, nullptr, &nonlinearSystems};
// clang-format on

namespace {

// --- Valves with linear characteristic -----------------------------------------------------
// The temperatures at a valve's ports (SimpleAir) and the volume flow through
// it, with the density regularised around zero flow.
struct LinearValve {
  // linearValve negates this flow to pick the density side and the volume flow's sign.
  int m_flow;    // out of port b
  int h_a, h_b;  // the enthalpies flowing out of the two sides
  int p_a, p_b;
  // state_*_T hold each side's temperature from its outflowing enthalpy. port_*_T hold the
  // direction-blended temperatures written after the volume flow.
  int state_a_T, state_b_T, port_a_T, port_b_T;
  // Raw W index that receives -m_flow/density.
  int volumeFlow;
  // These four names go to the temperature range checks. The texts after them describe the guarded
  // divisions.
  const char* state_a_TName;
  const char* state_b_TName;
  const char* port_a_TName;
  const char* port_b_TName;
  const char* m_flowText;
  const char* p_aText;
  const char* RT_aText;
  const char* p_bText;
  const char* RT_bText;
  const char* densityText;
};

// The heat exchanger's valve. It takes its flow from heatExchanger.port_b and writes its volume
// flow to W[1214].
const LinearValve exchangerValve = {
    heatExchanger_port_b_m_flow,
    heatExchanger_port_b_h_outflow,
    heatExchanger_valveLinear_port_a_h_outflow,
    heatExchanger_valveLinear_port_a_p,
    heatExchanger_valveLinear_port_b_p,
    heatExchanger_valveLinear_state_a_T,
    heatExchanger_valveLinear_state_b_T,
    heatExchanger_valveLinear_port_a_T,
    heatExchanger_valveLinear_port_b_T,
    1214,
    "TOVEN_QIV.heatExchanger.valveLinear.state_a.T",
    "TOVEN_QIV.heatExchanger.valveLinear.state_b.T",
    "TOVEN_QIV.heatExchanger.valveLinear.port_a_T",
    "TOVEN_QIV.heatExchanger.valveLinear.port_b_T",
    "TOVEN_QIV.heatExchanger.port_b.m_flow",
    "TOVEN_QIV.heatExchanger.valveLinear.port_a.p",
    "287.0508037566665*TOVEN_QIV.heatExchanger.valveLinear.state_a.T",
    "TOVEN_QIV.heatExchanger.valveLinear.port_b.p",
    "287.0508037566665*TOVEN_QIV.heatExchanger.valveLinear.state_b.T",
    "smooth(1, (if noEvent( -TOVEN_QIV.heatExchanger.port_b.m_flow > 0.01) then "
    "TOVEN_QIV.heatExchanger.valveLinear.port_a.p/"
    "(287.0508037566665*TOVEN_QIV.heatExchanger.valveLinear.state_a.T) else (if noEvent( "
    "-TOVEN_QIV.heatExchanger.port_b.m_flow < -0.01) then "
    "TOVEN_QIV.heatExchanger.valveLinear.port_b.p/"
    "(287.0508037566665*TOVEN_QIV.heatExchanger.valveLinear.state_b.T) else "
    "0.5*(TOVEN_QIV.heatExcha...",
};

// The heating register's valve. Its port-b pressure is the top-level pipe's port_a.p, and its
// volume flow goes to W[1531].
const LinearValve registerValve = {
    heatingRegister_port_b_m_flow,
    heatingRegister_massFlowRate_Out_port_b_h_outflow,
    heatingRegister_massFlowRate_Out_port_a_h_outflow,
    heatingRegister_massFlowRate_Out_port_a_p,
    pipe_port_a_p,
    heatingRegister_valveLinear_state_a_T,
    heatingRegister_valveLinear_state_b_T,
    heatingRegister_valveLinear_port_a_T,
    heatingRegister_valveLinear_port_b_T,
    1531,
    "TOVEN_QIV.heatingRegister.valveLinear.state_a.T",
    "TOVEN_QIV.heatingRegister.valveLinear.state_b.T",
    "TOVEN_QIV.heatingRegister.valveLinear.port_a_T",
    "TOVEN_QIV.heatingRegister.valveLinear.port_b_T",
    "TOVEN_QIV.heatingRegister.port_b.m_flow",
    "TOVEN_QIV.heatingRegister.massFlowRate_Out.port_a.p",
    "287.0508037566665*TOVEN_QIV.heatingRegister.valveLinear.state_a.T",
    "TOVEN_QIV.pipe.port_a.p",
    "287.0508037566665*TOVEN_QIV.heatingRegister.valveLinear.state_b.T",
    "smooth(1, (if noEvent( -TOVEN_QIV.heatingRegister.port_b.m_flow > 0.01) then "
    "TOVEN_QIV.heatingRegister.massFlowRate_Out.port_a.p/"
    "(287.0508037566665*TOVEN_QIV.heatingRegister.valveLinear.state_a.T) else (if noEvent( "
    "-TOVEN_QIV.heatingRegister.port_b.m_flow < -0.01) then "
    "TOVEN_QIV.pipe.port_a.p/(287.0508037566665*TOVEN_QIV.heatingRegister.valveLinear.state_b.T) "
    "else 0.5*(TOVEN_QIV.heatingRegister...",
};

void linearValve(const ModelArguments* a, const LinearValve& v) {
  double* W = a->W;
  const double m = W[v.m_flow];
  // Both state temperatures are written first, because the densities and port temperatures below
  // read them.
  W[v.state_a_T] = temperatureOf(airTemperature, W[v.h_a]);
  checkRange(W[v.state_a_T], v.state_a_TName, boundsSimpleMediumT);
  W[v.state_b_T] = temperatureOf(airTemperature, W[v.h_b]);
  checkRange(W[v.state_b_T], v.state_b_TName, boundsSimpleMediumT);
  // The densities of the two sides, each only where the step uses it.
  const double x = -m;
  // With x = -m: above 0.01 port a's density is used, below -0.01 port b's, and inside ±0.01
  // cubicStep blends both.
  double density;
  if (x > 0.01) {
    // Example: m = -0.02, p_a = 100000 and T_a = 300 K give x = 0.02 and density
    // 100000/(287.0508·300) ≈ 1.1612. The volume flow is then 0.02/1.1612 ≈ 0.01722.
    density = divGuarded(W[v.p_a], v.p_aText, 287.0508037566665 * W[v.state_a_T], v.RT_aText);
  } else if (x < -0.01) {
    density = divGuarded(W[v.p_b], v.p_bText, 287.0508037566665 * W[v.state_b_T], v.RT_bText);
  } else {
    // Example: m = 0.005 gives x = -0.005, inside the band. Both guarded divisions run, and either
    // can raise an error, before cubicStep blends them.
    const double da =
        divGuarded(W[v.p_a], v.p_aText, 287.0508037566665 * W[v.state_a_T], v.RT_aText);
    const double db =
        divGuarded(W[v.p_b], v.p_bText, 287.0508037566665 * W[v.state_b_T], v.RT_bText);
    density = cubicStep(x, da, db);
  }
  // The stored volume flow has the sign of -m.
  W[v.volumeFlow] = -divGuarded(m, v.m_flowText, density, v.densityText);
  // The two port temperatures mirror each other. Port a blends state_a_T with h_b's temperature,
  // directed by -m; port b blends state_b_T with h_a's, directed by m.
  W[v.port_a_T] = cubicStepToTemperature(-m, W[v.state_a_T], airTemperature, W[v.h_b]);
  checkRange(W[v.port_a_T], v.port_a_TName, boundsSimpleMediumT);
  W[v.port_b_T] = cubicStepToTemperature(m, W[v.state_b_T], airTemperature, W[v.h_a]);
  checkRange(W[v.port_b_T], v.port_b_TName, boundsSimpleMediumT);
}

// A temperature sensor's reading from the enthalpy that flows into it.
double sensorTemperature(const ModelArguments* a, const LinearTemperature& t, size_t inStream) {
  // The inflowing enthalpy is read from the model data store by index rather than from W, then
  // converted with the given linear temperature map.
  return temperatureOf(t, *dataVariable(a->did, inStream));
}

}  // namespace

SectionResult auxiliariesChamberAndValves(const ModelArguments* a) {
  // Solves block 6 first; if the solver signals sectionLeavePiece, that is returned before any
  // assignment below runs. Everything after reads the dps_fg[1] the block leaves in W.
  if (solveBlock(&simulationSystem6, &modelData(a->did)->blocks.simulation6, a) ==
      sectionLeavePiece)
    return sectionLeavePiece;
  double* W = a->W;
  const double* X = a->X;
  // W[476] is a scaled dps_fg[1]. auxiliariesLast stores its negation in W[477], so that copy
  // depends on this section having run first.
  W[476] = W[cleaningChamber_pipe_flowModel_dps_fg_1] * -0.031415926535897934;
  // With the two factors multiplying to 1.0, port_a.p = p_water + dps_fg[1]. For example, p_water
  // = 101325 and dps_fg[1] = 200 give 101525 Pa.
  W[cleaningChamber_port_a_p] =
      (W[cleaningChamber_volume_water_medium_p] * 0.031415926535897934 - W[476]) *
      31.830988618379067;
  checkRange(W[cleaningChamber_port_a_p], "TOVEN_QIV.cleaningChamber.port_a.p", boundsPressure);

  W[349] = X[cleaningChamber_volume_moist_air_medium_T] - 273.15;
  // Density at 101325 Pa, with the divisor an affine function of the incoming enthalpy.
  // registerInletDensity uses the same form as R·T.
  W[cleaningChamber_volume_moist_air_portInDensities_2] = divGuarded(
      101325.0, "101325.0", W[pipe_port_b_h_outflow] * 0.28549485678717634 + 85584.1971400501,
      "85584.1971400501+0.28549485678717634*TOVEN_QIV.pipe.port_b.h_outflow");
  checkRange(W[cleaningChamber_volume_moist_air_portInDensities_2],
             "TOVEN_QIV.cleaningChamber.volume_moist_air.portInDensities[2]", boundsDensity);
  W[cleaningChamber_volume_moist_air_portInDensities_3] = divGuarded(
      101325.0, "101325.0",
      W[cleaningChamber_boundary_ports_1_h_outflow] * 0.28549485678717634 + 85584.1971400501,
      "85584.1971400501+0.28549485678717634*TOVEN_QIV.cleaningChamber.boundary.ports[1].h_outflow");
  checkRange(W[cleaningChamber_volume_moist_air_portInDensities_3],
             "TOVEN_QIV.cleaningChamber.volume_moist_air.portInDensities[3]", boundsDensity);

  // Sensor readings come from the enthalpy flowing into each sensor, with a non-negativity check
  // rather than the temperature bounds used for pipe states.
  W[cleaningChamber_temperature_FluidIn_T] = sensorTemperature(
      a, liquidTemperature,
      TOVEN_AUXILIARY(cleaningChamber_temperature_FluidIn_port_h_outflow_inStream));
  checkRange(W[cleaningChamber_temperature_FluidIn_T],
             "TOVEN_QIV.cleaningChamber.temperature_FluidIn.T", boundsNonNegative);
  W[cleaningChamber_temperature_FluidOut_T] = sensorTemperature(
      a, liquidTemperature,
      TOVEN_AUXILIARY(cleaningChamber_temperature_FluidOut_port_h_outflow_inStream));
  checkRange(W[cleaningChamber_temperature_FluidOut_T],
             "TOVEN_QIV.cleaningChamber.temperature_FluidOut.T", boundsNonNegative);

  // Read once after block 6, which leaves the port flow unchanged, so the same value serves every
  // use below.
  const double chamberFlow = W[cleaningChamber_port_a_m_flow];
  W[cleaningChamber_pipe_flowModel_states_1_T] =
      temperatureOf(liquidTemperature, W[tank_port_b_h_outflow]);
  checkRange(W[cleaningChamber_pipe_flowModel_states_1_T],
             "TOVEN_QIV.cleaningChamber.pipe.flowModel.states[1].T", boundsTemperature);
  W[cleaningChamber_pipe_flowModel_states_2_T] =
      temperatureOf(liquidTemperature, W[cleaningChamber_port_a_h_outflow]);
  checkRange(W[cleaningChamber_pipe_flowModel_states_2_T],
             "TOVEN_QIV.cleaningChamber.pipe.flowModel.states[2].T", boundsTemperature);
  W[456] = chamberFlow * 0.0319721135274894;
  W[457] = chamberFlow * 0.0319721135274894;
  W[474] = chamberFlow * 0.1;
  W[cleaningChamber_pipe1_flowModel_states_1_T] =
      temperatureOf(liquidTemperature, W[cleaningChamber_port_a_h_outflow]);
  checkRange(W[cleaningChamber_pipe1_flowModel_states_1_T],
             "TOVEN_QIV.cleaningChamber.pipe1.flowModel.states[1].T", boundsTemperature);
  W[526] = chamberFlow * 0.0319721135274894;
  W[527] = chamberFlow * 0.0319721135274894;
  W[544] = chamberFlow * 0.1;

  // The water-loading record needs the chamber's moist-air temperature and port_b2's enthalpy
  // already in W. It writes only the waterLoading medium slots.
  moistAirMedium(a, waterLoadingMedium);

  // Unchecked derived copies: Celsius values from states, pressures scaled by 1e-05, and wall
  // temperatures with fixed offsets.
  W[645] = X[cleaningChamber_volume_water_medium_T] - 273.15;
  W[646] = W[cleaningChamber_volume_water_medium_p] * 1e-05;
  W[719] = W[cleaningChamber_machineWall_thermalResistor1_port_b_T] - 297.15;
  W[734] = W[cleaningChamber_machineWall_thermalResistor1_port_b_T] - 273.15;

  const double pipeFlow = W[pipe_port_a_m_flow];
  // The guarded division reports the pipe's port_b.p by name if it cannot divide by it.
  W[759] = divGuarded(pipeFlow * 9137.110867275014 * W[cleaningChamber_pipe2_flowModel_states_1_T],
                      "9137.110867275014*(TOVEN_QIV.pipe.port_a.m_flow*TOVEN_QIV.cleaningChamber."
                      "pipe2.flowModel.states[1].T)",
                      W[pipe_port_b_p], "TOVEN_QIV.pipe.port_b.p");
  W[760] = pipeFlow * 0.09017627305477438 * W[cleaningChamber_pipe2_flowModel_states_2_T];
  W[777] = pipeFlow * 0.1;
  // upwindDensity receives pipeFlow as the direction and the two candidate densities, and writes
  // rhos_act[1] under the given name.
  upwindDensity(W, cleaningChamber_pipe2_flowModel_rhos_act_1,
                "TOVEN_QIV.cleaningChamber.pipe2.flowModel.rhos_act[1]", pipeFlow,
                cleaningChamber_pipe2_flowModel_rhos_1, cleaningChamber_pipe2_flowModel_rhos_2);

  const double chamberAirT = W[cleaningChamber_temperature_MoistAir_T];
  // The chamber boundary's medium uses a fixed gas coefficient at 101325 Pa, unlike the moist-air
  // record computed above.
  W[cleaningChamber_boundary_medium_d] =
      divGuarded(101325.0, "101325.0", chamberAirT * 287.0508037566665,
                 "287.0508037566665*TOVEN_QIV.cleaningChamber.temperature_MoistAir.T");
  checkRange(W[cleaningChamber_boundary_medium_d], "TOVEN_QIV.cleaningChamber.boundary.medium.d",
             boundsDensity);
  W[cleaningChamber_boundary_medium_u] =
      W[cleaningChamber_boundary_ports_1_h_outflow] - chamberAirT * 287.0508037566665;
  checkRange(W[cleaningChamber_boundary_medium_u], "TOVEN_QIV.cleaningChamber.boundary.medium.u",
             boundsSpecificEnergy);
  W[819] = chamberAirT - 273.15;

  W[884] = W[tank_boundary_ports_1_p] * 1e-05;
  W[919] = W[tank_machineWall_thermalResistor1_port_b_T] - 297.15;
  W[934] = W[tank_machineWall_thermalResistor1_port_b_T] - 273.15;
  W[968] = X[tank_tank_medium_T] - 273.15;
  W[1004] = W[tank_tank_level] * 1.7724538509055159 + 0.25;
  // The pump's pressure difference reads the port_a.p derived right after block 6, so it must stay
  // below that step.
  W[1088] = W[tank_idealPump_volume_medium_p] - W[cleaningChamber_port_a_p];
  W[1089] = chamberFlow * 0.0010044335697769957;

  // The pump's water temperatures: upstream of the flow the inlet's, blended
  // over |m_flow| < 0.01 kg/s.
  W[tank_idealPump_idealSource_simple_state_a_T] =
      temperatureOf(liquidTemperature, W[tank_port_b_h_outflow]);
  checkRange(W[tank_idealPump_idealSource_simple_state_a_T],
             "TOVEN_QIV.tank.idealPump.idealSource_simple.state_a.T", boundsTemperature);
  // The two pump port temperatures mirror each other, as in linearValve: port a is directed by
  // chamberFlow, port b by -chamberFlow.
  W[tank_idealPump_idealSource_simple_port_a_T] =
      cubicStepToTemperature(chamberFlow, W[tank_idealPump_idealSource_simple_state_a_T],
                             liquidTemperature, W[cleaningChamber_port_a_h_outflow]);
  checkRange(W[tank_idealPump_idealSource_simple_port_a_T],
             "TOVEN_QIV.tank.idealPump.idealSource_simple.port_a_T", boundsTemperature);
  W[tank_idealPump_idealSource_simple_state_b_T] =
      temperatureOf(liquidTemperature, W[cleaningChamber_port_a_h_outflow]);
  checkRange(W[tank_idealPump_idealSource_simple_state_b_T],
             "TOVEN_QIV.tank.idealPump.idealSource_simple.state_b.T", boundsTemperature);
  W[tank_idealPump_idealSource_simple_port_b_T] =
      cubicStepToTemperature(-chamberFlow, W[tank_idealPump_idealSource_simple_state_b_T],
                             liquidTemperature, W[tank_port_b_h_outflow]);
  checkRange(W[tank_idealPump_idealSource_simple_port_b_T],
             "TOVEN_QIV.tank.idealPump.idealSource_simple.port_b_T", boundsTemperature);

  W[1117] = X[tank_idealPump_volume_medium_T] - 273.15;
  W[1118] = W[tank_idealPump_volume_medium_p] * 1e-05;

  W[heatExchanger_T_In_T] = sensorTemperature(
      a, airTemperature, TOVEN_AUXILIARY(heatExchanger_T_In_port_h_outflow_inStream));
  checkRange(W[heatExchanger_T_In_T], "TOVEN_QIV.heatExchanger.T_In.T", boundsNonNegative);
  linearValve(a, exchangerValve);

  // The heat exchanger's pipes.
  const double boundaryFlow = W[boundary_ports_1_m_flow];
  const double exchangerFlow = W[heatExchanger_port_b_m_flow];
  W[1245] = boundaryFlow * -221.93391729616124;
  W[1246] =
      -divGuarded(boundaryFlow * 522812.52602158126 * W[heatExchanger_pipe1_flowModel_states_2_T],
                  "522812.52602158126*(boundary.ports[1].m_flow*TOVEN_QIV.heatExchanger.pipe1."
                  "flowModel.states[2].T)",
                  W[heatExchanger_pipe1_port_b_p], "TOVEN_QIV.heatExchanger.pipe1.port_b.p");
  W[1263] = boundaryFlow * -0.5;
  // Example: boundaryFlow = -0.1 makes -boundaryFlow > 0 and takes the fixed 8.206605145266789.
  // Zero or positive flow takes rhos[2].
  W[heatExchanger_pipe1_flowModel_rhos_act_1] =
      -boundaryFlow > 0 ? 8.206605145266789 : W[heatExchanger_pipe1_flowModel_rhos_2];
  checkRange(W[heatExchanger_pipe1_flowModel_rhos_act_1],
             "TOVEN_QIV.heatExchanger.pipe1.flowModel.rhos_act[1]", boundsDensity);
  // Both pipe2 terms divide a flow-and-temperature product by a port pressure. The guards name the
  // pressure slot if the division fails.
  W[1303] = divGuarded(
      exchangerFlow * -522812.52602158126 * W[heatExchanger_pipe2_flowModel_states_1_T],
      "(-522812.52602158126)*(TOVEN_QIV.heatExchanger.port_b.m_flow*TOVEN_QIV."
      "heatExchanger.pipe2.flowModel.states[1].T)",
      W[heatExchanger_valveLinear_port_b_p], "TOVEN_QIV.heatExchanger.valveLinear.port_b.p");
  W[1304] =
      -divGuarded(exchangerFlow * 522812.52602158126 * W[heatExchanger_pipe2_flowModel_states_2_T],
                  "522812.52602158126*(TOVEN_QIV.heatExchanger.port_b.m_flow*TOVEN_QIV."
                  "heatExchanger.pipe2.flowModel.states[2].T)",
                  W[pipe_port_a_p], "TOVEN_QIV.pipe.port_a.p");
  W[1321] = exchangerFlow * -0.5;
  upwindDensity(W, heatExchanger_pipe2_flowModel_rhos_act_1,
                "TOVEN_QIV.heatExchanger.pipe2.flowModel.rhos_act[1]", -exchangerFlow,
                heatExchanger_pipe2_flowModel_rhos_1, heatExchanger_pipe2_flowModel_rhos_2);
  W[1418] = boundaryFlow * -0.5;
  W[1419] = exchangerFlow * -0.5;
  // The middle pipe's two elements are directed by different flows: element 1 by the boundary
  // flow, element 2 by the exchanger flow.
  upwindDensity(W, heatExchanger_pipe_flowModel_rhos_act_1,
                "TOVEN_QIV.heatExchanger.pipe.flowModel.rhos_act[1]", -boundaryFlow,
                heatExchanger_pipe_flowModel_rhos_1, heatExchanger_pipe_flowModel_rhos_2);
  upwindDensity(W, heatExchanger_pipe_flowModel_rhos_act_2,
                "TOVEN_QIV.heatExchanger.pipe.flowModel.rhos_act[2]", -exchangerFlow,
                heatExchanger_pipe_flowModel_rhos_2, heatExchanger_pipe_flowModel_rhos_3);
  W[1458] =
      divGuarded(boundaryFlow * -155353742.1073129, "(-155353742.1073129)*boundary.ports[1].m_flow",
                 W[heatExchanger_pipe1_port_b_p], "TOVEN_QIV.heatExchanger.pipe1.port_b.p");
  W[1459] = divGuarded(exchangerFlow * -522812.52602158126 * W[heatExchanger_pipe_state_b_T],
                       "(-522812.52602158126)*(TOVEN_QIV.heatExchanger.port_b.m_flow*TOVEN_QIV."
                       "heatExchanger.pipe.state_b.T)",
                       W[heatExchanger_valveLinear_port_a_p],
                       "TOVEN_QIV.heatExchanger.valveLinear.port_a.p");
  W[1486] = X[tank_tank_medium_T] - 273.15;
  W[1487] = X[heatExchanger_pipe_mediums_1_p] * 1e-05;

  W[heatExchanger_T_In1_T] = sensorTemperature(
      a, airTemperature, TOVEN_AUXILIARY(heatExchanger_T_In1_port_h_outflow_inStream));
  checkRange(W[heatExchanger_T_In1_T], "TOVEN_QIV.heatExchanger.T_In1.T", boundsNonNegative);
  W[heatingRegister_T_In_T] = sensorTemperature(
      a, airTemperature, TOVEN_AUXILIARY(heatingRegister_T_In_port_h_outflow_inStream));
  checkRange(W[heatingRegister_T_In_T], "TOVEN_QIV.heatingRegister.T_In.T", boundsNonNegative);
  W[heatingRegister_T_Out_T] = sensorTemperature(
      a, airTemperature, TOVEN_AUXILIARY(heatingRegister_T_Out_port_h_outflow_inStream));
  checkRange(W[heatingRegister_T_Out_T], "TOVEN_QIV.heatingRegister.T_Out.T", boundsNonNegative);
  linearValve(a, registerValve);

  W[heatingRegister_pipe_flowModel_states_2_T] =
      temperatureOf(airTemperature, W[heatingRegister_massFlowRate_Out_port_b_h_outflow]);
  checkRange(W[heatingRegister_pipe_flowModel_states_2_T],
             "TOVEN_QIV.heatingRegister.pipe.flowModel.states[2].T", boundsSimpleMediumT);
  // rhos[2] at the register pipe's port b comes from its pressure and the temperature just
  // computed. Block 7's residual reads this slot without recomputing it, so this section must run
  // before auxiliariesLast.
  W[heatingRegister_pipe_flowModel_rhos_2] =
      divGuarded(W[heatingRegister_pipe_port_b_p], "TOVEN_QIV.heatingRegister.pipe.port_b.p",
                 W[heatingRegister_pipe_flowModel_states_2_T] * 287.0508037566665,
                 "287.0508037566665*TOVEN_QIV.heatingRegister.pipe.flowModel.states[2].T");
  checkRange(W[heatingRegister_pipe_flowModel_rhos_2],
             "TOVEN_QIV.heatingRegister.pipe.flowModel.rhos[2]", boundsDensity);
  return sectionContinue;
}

namespace {

// --- Volume flows at the heating register's inlet and the condenser boundary ----------

const char* const registerInletDensityText =
    "smooth(1, (if noEvent( -boundary1.ports[1].m_flow > 0) then 1.1723721636095412 else (if "
    "noEvent( -boundary1.ports[1].m_flow < 0) then "
    "TOVEN_QIV.heatingRegister.pipe.port_a.p/"
    "(85584.1971400501+0.28549485678717634*TOVEN_QIV.heatingRegister.massFlowRate_Out.port_b.h_"
    "outflow) else "
    "0.5861860818047706+0.5*TOVEN_QIV.heatingRegister.pipe.port_a.p/"
    "(85584.1971400501+0.28549485678717634*TOVEN_QIV.heatingR...";
const char* const registerInletEnthalpyText =
    "85584.1971400501+0.28549485678717634*TOVEN_QIV.heatingRegister.massFlowRate_Out.port_b.h_"
    "outflow";

// The density of the air entering the heating register from boundary1 (at
// 101325 Pa, 298.15 K) or leaving it, at its own pressure and temperature.
double registerInletDensity(const double* W) {
  // RT is computed on every call, even when the branch taken does not use it.
  const double m = W[boundary1_ports_1_m_flow];
  const double p = W[heatingRegister_pipe_port_a_p];
  const double RT =
      0.28549485678717634 * W[heatingRegister_massFlowRate_Out_port_b_h_outflow] + 85584.1971400501;
  // A strictly negative flow takes the fixed density and a strictly positive one uses p/RT.
  // Exactly zero gives the mean of the two, since 0.5861860818047706 is half of
  // 1.1723721636095412.
  if (-m > 0) return 1.1723721636095412;
  if (-m < 0)
    return divGuarded(p, "TOVEN_QIV.heatingRegister.pipe.port_a.p", RT, registerInletEnthalpyText);
  return 0.5861860818047706 + divGuarded(0.5 * p, "0.5*TOVEN_QIV.heatingRegister.pipe.port_a.p", RT,
                                         registerInletEnthalpyText);
}

const char* const chamberAirGasConstantCall =
    "gasConstant_Unique15(\nsetState_phX_Unique10(101325.0, "
    "TOVEN_QIV.cleaningChamber.port_b2.h_outflow, "
    "TOVEN_QIV.exhaustAirSystem.idealSource.port_a.Xi_outflow_inStream))";
const char* const chamberAirTemperatureCall =
    "Internal.solve_Unique11(\nTOVEN_QIV.cleaningChamber.port_b2.h_outflow, \n190, \n647, "
    "\n101325.0, \n{TOVEN_QIV.cleaningChamber.waterLoading.boundary.X_in_internal[1]}, "
    "\nModelica.Media.IdealGases.Common.DataRecord(\nname = \"H2O\", \nMM = 0.01801528, \nHf = "
    "-13423382.81725291, \nH0 = 549760.6476280135, \nTlimit = 1000.0, \nalow = {-39479.6083, "
    "575.573102, 0.931782653, 0.00722271286, -7.34255737E-06, 4.9550434...";
const char* const condensedAirGasConstantCall =
    "gasConstant_Unique15(\nsetState_phX_Unique10(101325.0, 49315.92975779394, "
    "TOVEN_QIV.exhaustAirSystem.condenser.port_a.Xi_outflow))";
const char* const chamberAirRTText =
    "gasConstant_Unique15(\nsetState_phX_Unique10(101325.0, "
    "TOVEN_QIV.cleaningChamber.port_b2.h_outflow, "
    "TOVEN_QIV.exhaustAirSystem.idealSource.port_a.Xi_outflow_inStream))*smooth(2, "
    "Internal.solve_Unique11(\nTOVEN_QIV.cleaningChamber.port_b2.h_outflow, \n190, \n647, "
    "\n101325.0, \n{TOVEN_QIV.cleaningChamber.waterLoading.boundary.X_in_internal[1]}, "
    "\nModelica.Media.IdealGases.Common.DataRecord(\nname = \"H2O\"...";
const char* const condensedAirRTText =
    "297.1499999999999*gasConstant_Unique15(\nsetState_phX_Unique10(101325.0, 49315.92975779394, "
    "TOVEN_QIV.exhaustAirSystem.condenser.port_a.Xi_outflow))";
const char* const condenserDensityText =
    "smooth(1, (if noEvent( -TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1].m_flow > 0) "
    "then smooth(2, 101325.0/(gasConstant_Unique15(\nsetState_phX_Unique10(101325.0, "
    "TOVEN_QIV.cleaningChamber.port_b2.h_outflow, "
    "TOVEN_QIV.exhaustAirSystem.idealSource.port_a.Xi_outflow_inStream))*smooth(2, "
    "Internal.solve_Unique11(\nTOVEN_QIV.cleaningChamber.port_b2.h_outflow, \n190, \n647, "
    "\n101325.0, \n{TOVEN_QI...";

// The gas constant of moist air of enthalpy h and water fraction X1 at
// 101325 Pa.
double moistAirGasConstant(double h, double X1) {
  // Wraps X1 in a one-element vector and passes it with h at 101325 Pa to the state and
  // gas-constant functions.
  return gasConstant_Unique15(setState_phX_Unique10(101325.0, h, RealVectorOfScalars(1, X1)));
}

// The chamber's exhaust air, as it enters the condenser boundary: its gas
// constant, then its temperature.
double chamberAirDensity(const ModelArguments* a) {
  const double* W = a->W;
  const double h = W[cleaningChamber_port_b2_h_outflow];
  // Composition comes from piece 5's work area, not from W, and temperature from the water loading
  // via moistAirTemperature. Both must already hold this step's values.
  const double R = moistAirGasConstant(
      h, modelData(a->did)->work.piece5.exhaustAirSystem_idealSource_port_a_Xi_outflow_inStream_1);
  const double T = moistAirTemperature(h, W[cleaningChamber_waterLoading_boundary_X_in_internal_1]);
  return divGuarded(101325.0, "101325.0", R * T, chamberAirRTText);
}

// The condensed air, as it leaves through the condenser boundary at
// 297.1499999999999 K.
double condensedAirDensity(const double* W) {
  // Enthalpy and temperature are fixed, so only port_a's water fraction changes this density.
  const double R =
      moistAirGasConstant(49315.92975779394, W[exhaustAirSystem_condenser_port_a_Xi_outflow_1]);
  return divGuarded(101325.0, "101325.0", R * 297.1499999999999, condensedAirRTText);
}

// The call texts of a branch are all set before its calls, in the order of
// the calls, so the last one set names an error in any of them.
double condenserBoundaryDensity(const ModelArguments* a) {
  // The branches split on the exact sign of the flow; at exactly zero, both densities are computed
  // and averaged. A single endCall closes whichever branch ran.
  const double m = a->W[exhaustAirSystem_condenser_boundary1_ports_1_m_flow];
  double density;
  if (-m > 0) {
    beginCall(chamberAirGasConstantCall);
    beginCall(chamberAirTemperatureCall);
    density = chamberAirDensity(a);
  } else if (-m < 0) {
    beginCall(condensedAirGasConstantCall);
    density = condensedAirDensity(a->W);
  } else {
    beginCall(chamberAirGasConstantCall);
    beginCall(chamberAirTemperatureCall);
    beginCall(condensedAirGasConstantCall);
    // The chamber air's density is computed before the condensed air's, the same order in which
    // their call texts were set.
    const double inflow = chamberAirDensity(a);
    density = 0.5 * (inflow + condensedAirDensity(a->W));
  }
  endCall();
  return density;
}

}  // namespace

SectionResult auxiliariesLast(const ModelArguments* a) {
  // Solves block 7 and returns sectionLeavePiece before any later step if the solver asks for it.
  if (solveBlock(&simulationSystem7, &modelData(a->did)->blocks.simulation7, a) ==
      sectionLeavePiece)
    return sectionLeavePiece;
  double* W = a->W;
  const double* X = a->X;
  // Both slots were written by registerPipeResidual during the solve, so these checks see the
  // values of the last iterate. Nothing else in this file writes rhos[1].
  checkRange(W[heatingRegister_pipe_port_a_p], "TOVEN_QIV.heatingRegister.pipe.port_a.p",
             boundsPressure);
  checkRange(W[heatingRegister_pipe_flowModel_rhos_1],
             "TOVEN_QIV.heatingRegister.pipe.flowModel.rhos[1]", boundsDensity);

  const double inletFlow = W[boundary1_ports_1_m_flow];
  const double outletFlow = W[heatingRegister_port_b_m_flow];
  W[1562] =
      divGuarded(inletFlow * -2715092.4942107704, "(-2715092.4942107704)*boundary1.ports[1].m_flow",
                 W[heatingRegister_pipe_port_a_p], "TOVEN_QIV.heatingRegister.pipe.port_a.p");
  PopAllMarks();
  W[1563] =
      -divGuarded(inletFlow * 9137.110867275014 * W[heatingRegister_pipe_flowModel_states_2_T],
                  "9137.110867275014*(boundary1.ports[1].m_flow*TOVEN_QIV.heatingRegister.pipe."
                  "flowModel.states[2].T)",
                  W[heatingRegister_pipe_port_b_p], "TOVEN_QIV.heatingRegister.pipe.port_b.p");
  W[1580] = inletFlow * -0.5;
  // The candidates are rhos[1] from block 7 and rhos[2] from auxiliariesChamberAndValves, directed
  // by -inletFlow.
  upwindDensity(W, heatingRegister_pipe_flowModel_rhos_act_1,
                "TOVEN_QIV.heatingRegister.pipe.flowModel.rhos_act[1]", -inletFlow,
                heatingRegister_pipe_flowModel_rhos_1, heatingRegister_pipe_flowModel_rhos_2);

  W[1630] =
      divGuarded(outletFlow * -9137.110867275014 * W[heatingRegister_pipe1_flowModel_states_1_T],
                 "(-9137.110867275014)*(TOVEN_QIV.heatingRegister.port_b.m_flow*TOVEN_QIV."
                 "heatingRegister.pipe1.flowModel.states[1].T)",
                 W[heatingRegister_pipe1_port_a_p], "TOVEN_QIV.heatingRegister.pipe1.port_a.p");
  W[1631] =
      -divGuarded(outletFlow * 9137.110867275014 * W[heatingRegister_pipe1_flowModel_states_2_T],
                  "9137.110867275014*(TOVEN_QIV.heatingRegister.port_b.m_flow*TOVEN_QIV."
                  "heatingRegister.pipe1.flowModel.states[2].T)",
                  W[heatingRegister_massFlowRate_Out_port_a_p],
                  "TOVEN_QIV.heatingRegister.massFlowRate_Out.port_a.p");
  W[1648] = outletFlow * -0.5;
  upwindDensity(W, heatingRegister_pipe1_flowModel_rhos_act_1,
                "TOVEN_QIV.heatingRegister.pipe1.flowModel.rhos_act[1]", -outletFlow,
                heatingRegister_pipe1_flowModel_rhos_1, heatingRegister_pipe1_flowModel_rhos_2);

  W[1752] = inletFlow * -0.15;
  W[1753] = outletFlow * -0.15;
  // pipe4's two elements follow the inlet and outlet flows respectively, as the heat exchanger's
  // middle pipe does.
  upwindDensity(W, heatingRegister_pipe4_flowModel_rhos_act_1,
                "TOVEN_QIV.heatingRegister.pipe4.flowModel.rhos_act[1]", -inletFlow,
                heatingRegister_pipe4_flowModel_rhos_1, heatingRegister_pipe4_flowModel_rhos_2);
  upwindDensity(W, heatingRegister_pipe4_flowModel_rhos_act_2,
                "TOVEN_QIV.heatingRegister.pipe4.flowModel.rhos_act[2]", -outletFlow,
                heatingRegister_pipe4_flowModel_rhos_2, heatingRegister_pipe4_flowModel_rhos_3);

  W[1792] =
      divGuarded(inletFlow * -1206707.7752047868, "(-1206707.7752047868)*boundary1.ports[1].m_flow",
                 W[heatingRegister_pipe_port_b_p], "TOVEN_QIV.heatingRegister.pipe.port_b.p");
  W[1793] =
      divGuarded(outletFlow * -4060.9381632333398 * W[heatingRegister_pipe4_state_b_T],
                 "(-4060.9381632333398)*(TOVEN_QIV.heatingRegister.port_b.m_flow*TOVEN_QIV."
                 "heatingRegister.pipe4.state_b.T)",
                 W[heatingRegister_pipe1_port_a_p], "TOVEN_QIV.heatingRegister.pipe1.port_a.p");

  W[1820] = X[heatingRegister_pipe4_mediums_1_T] - 273.15;
  W[1821] = X[heatingRegister_pipe4_mediums_1_p] * 1e-05;
  // Offset of the solved port_a.p from 100000 Pa: 101000 Pa gives -1000.
  W[1831] = 100000.0 - W[heatingRegister_pipe_port_a_p];

  // Example: inletFlow = -0.05 takes the fixed density 1.1723721636, giving a volume flow of
  // 0.05/1.17237 ≈ 0.04265.
  W[1832] = -divGuarded(inletFlow, "boundary1.ports[1].m_flow", registerInletDensity(W),
                        registerInletDensityText);
  // condenserBoundaryDensity brackets its own external calls before this outer guarded division
  // runs.
  W[1863] = -divGuarded(W[exhaustAirSystem_condenser_boundary1_ports_1_m_flow],
                        "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1].m_flow",
                        condenserBoundaryDensity(a), condenserDensityText);
  PopAllMarks();

  // The condenser record reads boundary1's medium T, Xi_outflow[1] and h_outflow, which must
  // already be set in W.
  moistAirMedium(a, condenserMedium);

  // Sign-flipped copies. W[476] comes from auxiliariesChamberAndValves and W[1582] from block 7's
  // last residual, so both must have run in this evaluation.
  W[477] = -W[476];
  W[1488] = -W[940];
  W[1583] = -W[1582];
  W[866] = -W[865];
  return sectionContinue;
}

}  // namespace toven
