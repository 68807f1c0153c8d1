// Piece 4, sections S2 to S13: parameter bindings, nominal pressure drops,
// start values with their range checks, the bookkeeping of the initial call
// and the first initial equations (which piece 5 continues).

#include "models/toven_qiv/sections.h"
#include "models/toven_qiv/slots.h"

namespace toven {

// clang-format off
const PipeFlowRow pipeFlowTable[pipeFlowCount] = {
    {"TOVEN_QIV.pipe.flowModel.m_flow_nominal",
     "TOVEN_QIV.pipe.flowModel.dp_fric_nominal",
     "pressureLoss_m_flow_Unique46(TOVEN_QIV.pipe.flowModel.m_flow_nominal, 1.204114944782858, 1.204114944782858, 1.82E-05, 1.82E-05, 0.5, 0.2, 0.031415926535897934, 2.5E-05, TOVEN_QIV.pipe.flowModel.m_flow_small, 4000)",
     pipe_flowModel_m_flow_nominal, pipe_flowModel_m_flow_small, pipe_flowModel_dp_fric_nominal,
     1.204114944782858, 1.82e-05, 0.5},
    {"TOVEN_QIV.cleaningChamber.pipe.flowModel.m_flow_nominal",
     "TOVEN_QIV.cleaningChamber.pipe.flowModel.dp_fric_nominal",
     "pressureLoss_m_flow_Unique46(TOVEN_QIV.cleaningChamber.pipe.flowModel.m_flow_nominal, 995.586, 995.586, 0.001, 0.001, 0.1, 0.2, 0.031415926535897934, 2.5E-05, TOVEN_QIV.cleaningChamber.pipe.flowModel.m_flow_small, 4000)",
     cleaningChamber_pipe_flowModel_m_flow_nominal, cleaningChamber_pipe_flowModel_m_flow_small,
     cleaningChamber_pipe_flowModel_dp_fric_nominal,
     995.586, 0.001, 0.1},
    {"TOVEN_QIV.cleaningChamber.pipe1.flowModel.m_flow_nominal",
     "TOVEN_QIV.cleaningChamber.pipe1.flowModel.dp_fric_nominal",
     "pressureLoss_m_flow_Unique46(TOVEN_QIV.cleaningChamber.pipe1.flowModel.m_flow_nominal, 995.586, 995.586, 0.001, 0.001, 0.1, 0.2, 0.031415926535897934, 2.5E-05, TOVEN_QIV.cleaningChamber.pipe1.flowModel.m_flow_small, 4000)",
     cleaningChamber_pipe1_flowModel_m_flow_nominal, cleaningChamber_pipe1_flowModel_m_flow_small,
     cleaningChamber_pipe1_flowModel_dp_fric_nominal,
     995.586, 0.001, 0.1},
    {"TOVEN_QIV.cleaningChamber.pipe2.flowModel.m_flow_nominal",
     "TOVEN_QIV.cleaningChamber.pipe2.flowModel.dp_fric_nominal",
     "pressureLoss_m_flow_Unique46(TOVEN_QIV.cleaningChamber.pipe2.flowModel.m_flow_nominal, 1.204114944782858, 1.204114944782858, 1.82E-05, 1.82E-05, 0.1, 0.2, 0.031415926535897934, 2.5E-05, TOVEN_QIV.cleaningChamber.pipe2.flowModel.m_flow_small, 4000)",
     cleaningChamber_pipe2_flowModel_m_flow_nominal, cleaningChamber_pipe2_flowModel_m_flow_small,
     cleaningChamber_pipe2_flowModel_dp_fric_nominal,
     1.204114944782858, 1.82e-05, 0.1},
    {"TOVEN_QIV.heatingRegister.pipe.flowModel.m_flow_nominal",
     "TOVEN_QIV.heatingRegister.pipe.flowModel.dp_fric_nominal",
     "pressureLoss_m_flow_Unique46(TOVEN_QIV.heatingRegister.pipe.flowModel.m_flow_nominal, 1.204114944782858, 1.204114944782858, 1.82E-05, 1.82E-05, 0.5, 0.2, 0.031415926535897934, 2.5E-05, TOVEN_QIV.heatingRegister.pipe.flowModel.m_flow_small, 4000)",
     heatingRegister_pipe_flowModel_m_flow_nominal, heatingRegister_pipe_flowModel_m_flow_small,
     heatingRegister_pipe_flowModel_dp_fric_nominal,
     1.204114944782858, 1.82e-05, 0.5},
    {"TOVEN_QIV.heatingRegister.pipe1.flowModel.m_flow_nominal",
     "TOVEN_QIV.heatingRegister.pipe1.flowModel.dp_fric_nominal",
     "pressureLoss_m_flow_Unique46(TOVEN_QIV.heatingRegister.pipe1.flowModel.m_flow_nominal, 1.204114944782858, 1.204114944782858, 1.82E-05, 1.82E-05, 0.5, 0.2, 0.031415926535897934, 2.5E-05, TOVEN_QIV.heatingRegister.pipe1.flowModel.m_flow_small, 4000)",
     heatingRegister_pipe1_flowModel_m_flow_nominal, heatingRegister_pipe1_flowModel_m_flow_small,
     heatingRegister_pipe1_flowModel_dp_fric_nominal,
     1.204114944782858, 1.82e-05, 0.5},
};
// clang-format on

namespace {

// --- S2: parameter bindings -------------------------------------------------------

const char* const nominalFlowNumerator =
    "(if system.use_eps_Re then system.m_flow_nominal else 0.0)+(if system.use_eps_Re then 0.0 "
    "else 100.0)*(if system.use_eps_Re then 0.0 else system.m_flow_small)";
// Together with nominalFlowNumerator, the text of the equation handed to solveScalarParameter with
// the parameter's name. bindPipeFlow evaluates the same expression branch by branch, so a change
// to either side leaves the text describing a different computation.
const char* const nominalFlowDenominator =
    "1.0-(if system.use_eps_Re then 0.0 else 100.0)*(if system.use_eps_Re then "
    "system.eps_m_flow else 0.0)";

// m_flow_nominal = if system.use_eps_Re then system.m_flow_nominal else
// 100*system.m_flow_small, solved as the generator wrote it; then
// m_flow_small.
void bindPipeFlow(const ModelArguments* a, int p) {
  double* W = a->W;
  // pipe indexes pipeFlowTable directly, so p must lie in 0 to pipeFlowCount - 1.
  const PipeFlowRow& pipe = pipeFlowTable[p];
  // Any nonzero value of the W slot counts as true.
  const bool useEpsRe = W[system_use_eps_Re] != 0;
  // The chosen factor is stored per pipe in the model's work data, not just used locally.
  double& factor = modelData(a->did)->work.nominalFlowFactor[p];
  factor = useEpsRe ? 0.0 : 100.0;
  // With use_eps_Re the numerator is system.m_flow_nominal; otherwise it is 100 times
  // system.m_flow_small, so 0.01 gives 1.0.
  const double num = (useEpsRe ? W[system_m_flow_nominal] : 0.0) +
                     factor * (useEpsRe ? 0.0 : W[system_m_flow_small]);
  // The denominator is 1 in both branches: the factor is 0 whenever eps_m_flow is used, and the
  // eps term is 0 whenever the factor is 100.
  const double den = 1.0 - factor * (useEpsRe ? W[system_eps_m_flow] : 0.0);
  // The target slot, numerator, denominator and the three texts go to solveScalarParameter
  // together.
  solveScalarParameter(&W[pipe.mFlowNominal], num, den,
                       {pipe.mFlowNominalName, nominalFlowNumerator, nominalFlowDenominator});
  // Must follow the solve because it reads the new m_flow_nominal. With use_eps_Re, eps_m_flow
  // 1e-4 and a nominal of 2 it gives 2e-4; without it, system.m_flow_small is taken unchanged.
  W[pipe.mFlowSmall] =
      useEpsRe ? W[system_eps_m_flow] * W[pipe.mFlowNominal] : W[system_m_flow_small];
}

// The texts of the start-temperature equation, in the generator's form of
// the nominal-flow equation.
const char* const pumpTStartNumerator =
    "(if TOVEN_QIV.tank.idealPump.volume.use_T_start then system.T_start else 273.15)+(if "
    "TOVEN_QIV.tank.idealPump.volume.use_T_start then 0.0 else 0.0002390057361376673)*(if "
    "TOVEN_QIV.tank.idealPump.volume.use_T_start then -1142859.5999999999 else 83680.0)";
// The denominator text for the pump volume's start temperature, in the same form as the
// nominal-flow texts.
const char* const pumpTStartDenominator =
    "1.0-(if TOVEN_QIV.tank.idealPump.volume.use_T_start then 0.0 else "
    "0.0002390057361376673)*(if TOVEN_QIV.tank.idealPump.volume.use_T_start then 4184.0 else "
    "0.0)";

// The pump volume's start: from system.T_start when use_T_start, else from
// the liquid's default enthalpy 83680 J/kg.
void bindPumpVolumeStart(const ModelArguments* a) {
  double* W = a->W;
  // Nonzero means the start temperature comes from system.T_start.
  const bool useTStart = W[tank_idealPump_volume_use_T_start] != 0;
  double& factor = modelData(a->did)->work.pumpVolumeTStartFactor;
  // The default factor is the inverse of 4184: 83680 × 0.0002390057361376673 = 20.
  factor = useTStart ? 0.0 : 0.0002390057361376673;
  // The slot holds 288.15 when its address is handed to solveScalarParameter.
  W[tank_idealPump_volume_T_start] = 288.15;
  // With use_T_start the factor is 0, so the −1142859.6 term is multiplied away and the numerator
  // is system.T_start. Otherwise it is 273.15 + 20 = 293.15.
  const double num = (useTStart ? W[system_T_start] : 273.15) +
                     factor * (useTStart ? -1142859.5999999999 : 83680.0);
  // The denominator is 1 in both branches, as in bindPipeFlow.
  const double den = 1.0 - factor * (useTStart ? 4184.0 : 0.0);
  solveScalarParameter(&W[tank_idealPump_volume_T_start], num, den,
                       {"TOVEN_QIV.tank.idealPump.volume.T_start", pumpTStartNumerator,
                        pumpTStartDenominator});
  // Follows the solve because it reads T_start. A T_start of 298.15 gives 25 × 4184 = 104600. The
  // default 83680 is what the formula gives for 293.15 K, so both branches agree with the default
  // temperature.
  W[tank_idealPump_volume_h_start] =
      useTStart ? (W[tank_idealPump_volume_T_start] - 273.15) * 4184.0 : 83680.0;
  // The start enthalpy is range-checked here; the start temperature itself is checked later, when
  // stateStartValues copies it into X.
  checkRange(W[tank_idealPump_volume_h_start], "TOVEN_QIV.tank.idealPump.volume.h_start",
             boundsSpecificEnthalpy);
}

// An assignment followed by the range check of the assigned variable.
void setChecked(double* target, double v, const char* name, const Bounds& bounds) {
  *target = v;
  // Checks v, the value that was just stored, so a caller never sees an unchecked assignment.
  checkRange(v, name, bounds);
}

}  // namespace

// S2. Binds each pipe row's nominal and small flow, with the pump volume's start values placed
// between the fourth and the fifth row.
SectionResult parameterBindings(const ModelArguments* a) {
  // Rows 0 to 3 are the top-level pipe and the three cleaning-chamber pipes.
  for (int p = 0; p < 4; ++p) bindPipeFlow(a, p);
  bindPumpVolumeStart(a);
  // Row 4 to the end are the heating-register pipes. pipeFlowCount bounds the loop, so any later
  // row is bound here as well.
  for (int p = 4; p < pipeFlowCount; ++p) bindPipeFlow(a, p);
  return sectionContinue;
}

// --- S3: nominal pressure drops ---------------------------------------------------

SectionResult nominalPressureDrops(const ModelArguments* a) {
  double* W = a->W;
  // Needs S2 to have run, because each row reads the mFlowNominal and mFlowSmall slots that
  // bindPipeFlow wrote.
  for (const PipeFlowRow& pipe : pipeFlowTable) {
    // The call text repeats the arguments below, with names in place of the W slots, and is set
    // before each call.
    beginCall(pipe.pressureLossCall);
    // Density and viscosity each fill two argument positions from the row's single rho and mu.
    // Among the literal arguments only the row's length differs (0.5 or 0.1); the others are the
    // same for every row and match the call text.
    W[pipe.dpFricNominal] = pressureLoss_m_flow_Unique46(
        W[pipe.mFlowNominal], pipe.rho, pipe.rho, pipe.mu, pipe.mu, pipe.length, 0.2,
        0.031415926535897934, 2.5e-05, W[pipe.mFlowSmall], 4000);
    // The nominal friction pressure drop may not be negative.
    checkRange(W[pipe.dpFricNominal], pipe.dpFricNominalName, boundsNonNegative);
  }
  return sectionContinue;
}

// --- S5: start values ---------------------------------------------------------------

// clang-format off
const StartValueRow startValueTable[] = {
    {{nlArrayW, boundary_ports_1_m_flow}, 0.0, "boundary.ports[1].m_flow", &boundsMassFlow},
    {{nlArrayW, boundary1_ports_1_m_flow}, 0.0, "boundary1.ports[1].m_flow", &boundsMassFlow},
    {{nlArrayW, boundary_MediumFluid_ports_1_m_flow}, 0.0, "boundary_MediumFluid.ports[1].m_flow", &boundsMassFlow},
    {{nlArrayW, boundary_MediumFluid_ports_1_p}, 100000.0, "boundary_MediumFluid.ports[1].p", &boundsPressure},
    {{nlArrayW, pipe_port_a_m_flow}, 0.0, "TOVEN_QIV.pipe.port_a.m_flow", &boundsMassFlow},
    {{nlArrayW, pipe_port_a_p}, 100000.0, "TOVEN_QIV.pipe.port_a.p", &boundsPressure},
    {{nlArrayW, pipe_port_a_h_outflow}, -1005.45, "TOVEN_QIV.pipe.port_a.h_outflow", &boundsSpecificEnthalpy},
    {{nlArrayW, pipe_port_b_p}, 100000.0, "TOVEN_QIV.pipe.port_b.p", &boundsPressure},
    {{nlArrayW, pipe_flowModel_states_1_T}, 288.15, "TOVEN_QIV.pipe.flowModel.states[1].T", &boundsSimpleMediumT},
    {{nlArrayW, pipe_flowModel_states_2_T}, 288.15, "TOVEN_QIV.pipe.flowModel.states[2].T", &boundsSimpleMediumT},
    {{nlArrayW, pipe_flowModel_rhos_1}, 1.0, "TOVEN_QIV.pipe.flowModel.rhos[1]", &boundsDensity},
    {{nlArrayW, pipe_flowModel_rhos_2}, 1.0, "TOVEN_QIV.pipe.flowModel.rhos[2]", &boundsDensity},
    {{nlArrayW, pipe_flowModel_rhos_act_1}, 1.0, "TOVEN_QIV.pipe.flowModel.rhos_act[1]", &boundsDensity},
    {{nlArrayW, pipe_flowModel_dps_fg_1}, 0.0, nullptr, nullptr},
    {{nlArrayW, port_a2_h_outflow}, 100416.0, "TOVEN_QIV.port_a2.h_outflow", &boundsSpecificEnthalpy},
    {{nlArrayW, port_a3_h_outflow}, -1005.45, "TOVEN_QIV.port_a3.h_outflow", &boundsSpecificEnthalpy},
    {{nlArrayW, port_a1_h_outflow}, -1005.45, "TOVEN_QIV.port_a1.h_outflow", &boundsSpecificEnthalpy},
    {{nlArrayW, cleaningChamber_port_a_m_flow}, 0.0, "TOVEN_QIV.cleaningChamber.port_a.m_flow", &boundsDensity},
    {{nlArrayW, cleaningChamber_port_a_p}, 100000.0, "TOVEN_QIV.cleaningChamber.port_a.p", &boundsPressure},
    {{nlArrayW, cleaningChamber_port_a_h_outflow}, 100416.0, "TOVEN_QIV.cleaningChamber.port_a.h_outflow", &boundsSpecificEnthalpy},
    {{nlArrayW, cleaningChamber_volume_moist_air_medium_d}, 1.0, "TOVEN_QIV.cleaningChamber.volume_moist_air.medium.d", &boundsDensity},
    {{nlArrayW, cleaningChamber_volume_moist_air_portInDensities_2}, 1.0, "TOVEN_QIV.cleaningChamber.volume_moist_air.portInDensities[2]", &boundsDensity},
    {{nlArrayW, cleaningChamber_volume_moist_air_portInDensities_3}, 1.0, "TOVEN_QIV.cleaningChamber.volume_moist_air.portInDensities[3]", &boundsDensity},
    {{nlArrayW, cleaningChamber_heatCapacitor_T}, 297.15, "TOVEN_QIV.cleaningChamber.heatCapacitor.T", &boundsSimpleMediumT},
    {{nlArrayW, cleaningChamber_pipe_flowModel_states_1_T}, 288.15, "TOVEN_QIV.cleaningChamber.pipe.flowModel.states[1].T", &boundsTemperature},
    {{nlArrayW, cleaningChamber_pipe_flowModel_states_2_T}, 288.15, "TOVEN_QIV.cleaningChamber.pipe.flowModel.states[2].T", &boundsTemperature},
    {{nlArrayW, cleaningChamber_pipe_flowModel_dps_fg_1}, 0.0, nullptr, nullptr},
    {{nlArrayW, cleaningChamber_pipe1_flowModel_states_1_T}, 288.15, "TOVEN_QIV.cleaningChamber.pipe1.flowModel.states[1].T", &boundsTemperature},
    {{nlArrayW, cleaningChamber_pipe1_flowModel_dps_fg_1}, 0.0, nullptr, nullptr},
    {{nlArrayW, cleaningChamber_port_b2_h_outflow}, 45263.238744693415, "TOVEN_QIV.cleaningChamber.port_b2.h_outflow", &boundsSpecificEnthalpy},
    {{nlArrayW, cleaningChamber_temperature_MoistAir_T}, 288.15, "TOVEN_QIV.cleaningChamber.temperature_MoistAir.T", &boundsSimpleMediumT},
    {{nlArrayW, cleaningChamber_waterLoading_boundary_medium_d}, 1.0, "TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.d", &boundsDensity},
    {{nlArrayW, cleaningChamber_waterLoading_boundary_medium_X_2}, 0.99, "TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.X[2]", &boundsMassFraction},
    {{nlArrayW, cleaningChamber_waterLoading_boundary_medium_R}, 1000.0, "TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.R", &boundsGasConstant},
    {{nlArrayW, cleaningChamber_waterLoading_boundary_medium_p_steam_sat}, 100000.0, "TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.p_steam_sat", &boundsPressure},
    {{nlArrayW, cleaningChamber_waterLoading_boundary_X_in_internal_1}, 0.01, "TOVEN_QIV.cleaningChamber.waterLoading.boundary.X_in_internal[1]", &boundsMassFraction},
    {{nlArrayW, cleaningChamber_volume_water_medium_p}, 101325.0, "TOVEN_QIV.cleaningChamber.volume_water.medium.p", &boundsPressure},
    {{nlArrayW, cleaningChamber_machineWall_thermalResistor1_port_b_T}, 288.15, "TOVEN_QIV.cleaningChamber.machineWall.thermalResistor1.port_b.T", &boundsNonNegative},
    {{nlArrayW, cleaningChamber_pipe2_flowModel_states_1_T}, 288.15, "TOVEN_QIV.cleaningChamber.pipe2.flowModel.states[1].T", &boundsSimpleMediumT},
    {{nlArrayW, cleaningChamber_pipe2_flowModel_states_2_T}, 288.15, "TOVEN_QIV.cleaningChamber.pipe2.flowModel.states[2].T", &boundsSimpleMediumT},
    {{nlArrayW, cleaningChamber_pipe2_flowModel_rhos_1}, 1.0, "TOVEN_QIV.cleaningChamber.pipe2.flowModel.rhos[1]", &boundsDensity},
    {{nlArrayW, cleaningChamber_pipe2_flowModel_rhos_2}, 1.0, "TOVEN_QIV.cleaningChamber.pipe2.flowModel.rhos[2]", &boundsDensity},
    {{nlArrayW, cleaningChamber_pipe2_flowModel_rhos_act_1}, 1.0, "TOVEN_QIV.cleaningChamber.pipe2.flowModel.rhos_act[1]", &boundsDensity},
    {{nlArrayW, cleaningChamber_pipe2_flowModel_dps_fg_1}, 0.0, nullptr, nullptr},
    {{nlArrayW, cleaningChamber_boundary_medium_d}, 1.0, "TOVEN_QIV.cleaningChamber.boundary.medium.d", &boundsDensity},
    {{nlArrayW, tank_temperature_port_p}, 100000.0, "TOVEN_QIV.tank.temperature.port.p", &boundsPressure},
    {{nlArrayW, tank_boundary_ports_1_m_flow}, 0.0, "TOVEN_QIV.tank.boundary.ports[1].m_flow", &boundsMassFlow},
    {{nlArrayW, tank_boundary_ports_1_p}, 100000.0, "TOVEN_QIV.tank.boundary.ports[1].p", &boundsPressure},
    {{nlArrayW, tank_machineWall_thermalResistor1_port_b_T}, 288.15, "TOVEN_QIV.tank.machineWall.thermalResistor1.port_b.T", &boundsNonNegative},
    {{nlArrayW, tank_tank_level}, 0.91, nullptr, nullptr},
    {{nlArrayW, tank_tank_ports_1_m_flow}, 0.0, "TOVEN_QIV.tank.tank.ports[1].m_flow", &boundsMassFlow},
    {{nlArrayW, tank_tank_ports_m_flow_out_1}, 1.0, nullptr, nullptr},
    {{nlArrayW, tank_tank_ports_m_flow_out_2}, 1.0, nullptr, nullptr},
    {{nlArrayW, tank_tank_ports_m_flow_out_3}, 1.0, nullptr, nullptr},
    {{nlArrayW, tank_tank_ports_m_flow_out_4}, 1.0, nullptr, nullptr},
    {{nlArrayW, 1088}, 1013.25, nullptr, nullptr},
    {{nlArrayW, tank_idealPump_idealSource_simple_port_a_T}, 288.15, "TOVEN_QIV.tank.idealPump.idealSource_simple.port_a_T", &boundsTemperature},
    {{nlArrayW, tank_idealPump_idealSource_simple_port_b_T}, 288.15, "TOVEN_QIV.tank.idealPump.idealSource_simple.port_b_T", &boundsTemperature},
    {{nlArrayW, tank_idealPump_idealSource_simple_state_a_T}, 288.15, "TOVEN_QIV.tank.idealPump.idealSource_simple.state_a.T", &boundsTemperature},
    {{nlArrayW, tank_idealPump_idealSource_simple_state_b_T}, 288.15, "TOVEN_QIV.tank.idealPump.idealSource_simple.state_b.T", &boundsTemperature},
    {{nlArrayW, tank_idealPump_volume_medium_p}, 101325.0, "TOVEN_QIV.tank.idealPump.volume.medium.p", &boundsPressure},
    {{nlArrayW, tank_idealPump_firstOrder_y}, 0.0, nullptr, nullptr},
    {{nlArrayW, heatExchanger_port_b_m_flow}, 0.0, "TOVEN_QIV.heatExchanger.port_b.m_flow", &boundsMassFlow},
    {{nlArrayW, heatExchanger_port_b_h_outflow}, -1005.45, "TOVEN_QIV.heatExchanger.port_b.h_outflow", &boundsSpecificEnthalpy},
    {{nlArrayW, heatExchanger_valveLinear_port_a_p}, 100000.0, "TOVEN_QIV.heatExchanger.valveLinear.port_a.p", &boundsPressure},
    {{nlArrayW, heatExchanger_valveLinear_port_b_p}, 100000.0, "TOVEN_QIV.heatExchanger.valveLinear.port_b.p", &boundsPressure},
    {{nlArrayW, heatExchanger_valveLinear_dp}, 1013.25, nullptr, nullptr},
    {{nlArrayW, heatExchanger_valveLinear_port_a_T}, 288.15, "TOVEN_QIV.heatExchanger.valveLinear.port_a_T", &boundsSimpleMediumT},
    {{nlArrayW, heatExchanger_valveLinear_port_b_T}, 288.15, "TOVEN_QIV.heatExchanger.valveLinear.port_b_T", &boundsSimpleMediumT},
    {{nlArrayW, heatExchanger_valveLinear_state_a_T}, 288.15, "TOVEN_QIV.heatExchanger.valveLinear.state_a.T", &boundsSimpleMediumT},
    {{nlArrayW, heatExchanger_valveLinear_state_b_T}, 288.15, "TOVEN_QIV.heatExchanger.valveLinear.state_b.T", &boundsSimpleMediumT},
    {{nlArrayW, heatExchanger_pipe1_port_b_p}, 100000.0, "TOVEN_QIV.heatExchanger.pipe1.port_b.p", &boundsPressure},
    {{nlArrayW, heatExchanger_pipe1_flowModel_states_2_T}, 288.15, "TOVEN_QIV.heatExchanger.pipe1.flowModel.states[2].T", &boundsSimpleMediumT},
    {{nlArrayW, heatExchanger_pipe1_flowModel_rhos_2}, 1.0, "TOVEN_QIV.heatExchanger.pipe1.flowModel.rhos[2]", &boundsDensity},
    {{nlArrayW, heatExchanger_pipe1_flowModel_rhos_act_1}, 1.0, "TOVEN_QIV.heatExchanger.pipe1.flowModel.rhos_act[1]", &boundsDensity},
    {{nlArrayW, 1275}, 0.0, nullptr, nullptr},
    {{nlArrayW, heatExchanger_pipe2_flowModel_states_1_T}, 288.15, "TOVEN_QIV.heatExchanger.pipe2.flowModel.states[1].T", &boundsSimpleMediumT},
    {{nlArrayW, heatExchanger_pipe2_flowModel_states_2_T}, 288.15, "TOVEN_QIV.heatExchanger.pipe2.flowModel.states[2].T", &boundsSimpleMediumT},
    {{nlArrayW, heatExchanger_pipe2_flowModel_rhos_1}, 1.0, "TOVEN_QIV.heatExchanger.pipe2.flowModel.rhos[1]", &boundsDensity},
    {{nlArrayW, heatExchanger_pipe2_flowModel_rhos_2}, 1.0, "TOVEN_QIV.heatExchanger.pipe2.flowModel.rhos[2]", &boundsDensity},
    {{nlArrayW, heatExchanger_pipe2_flowModel_rhos_act_1}, 1.0, "TOVEN_QIV.heatExchanger.pipe2.flowModel.rhos_act[1]", &boundsDensity},
    {{nlArrayW, 1333}, 0.0, nullptr, nullptr},
    {{nlArrayW, heatExchanger_pipe_state_b_T}, 288.15, "TOVEN_QIV.heatExchanger.pipe.state_b.T", &boundsSimpleMediumT},
    {{nlArrayW, heatExchanger_pipe_flowModel_m_flows_1}, 0.0, "TOVEN_QIV.heatExchanger.pipe.flowModel.m_flows[1]", &boundsMassFlowOpenBelow},
    {{nlArrayW, heatExchanger_pipe_flowModel_m_flows_2}, 0.0, "TOVEN_QIV.heatExchanger.pipe.flowModel.m_flows[2]", &boundsMassFlowOpenBelow},
    {{nlArrayW, heatExchanger_pipe_flowModel_rhos_1}, 1.0, "TOVEN_QIV.heatExchanger.pipe.flowModel.rhos[1]", &boundsDensity},
    {{nlArrayW, heatExchanger_pipe_flowModel_rhos_2}, 1.0, "TOVEN_QIV.heatExchanger.pipe.flowModel.rhos[2]", &boundsDensity},
    {{nlArrayW, heatExchanger_pipe_flowModel_rhos_3}, 1.0, "TOVEN_QIV.heatExchanger.pipe.flowModel.rhos[3]", &boundsDensity},
    {{nlArrayW, heatExchanger_pipe_flowModel_rhos_act_1}, 1.0, "TOVEN_QIV.heatExchanger.pipe.flowModel.rhos_act[1]", &boundsDensity},
    {{nlArrayW, heatExchanger_pipe_flowModel_rhos_act_2}, 1.0, "TOVEN_QIV.heatExchanger.pipe.flowModel.rhos_act[2]", &boundsDensity},
    {{nlArrayW, 1438}, 0.0, nullptr, nullptr},
    {{nlArrayW, 1439}, 0.0, nullptr, nullptr},
    {{nlArrayW, heatExchanger_pipe_mediums_1_d}, 1.0, "TOVEN_QIV.heatExchanger.pipe.mediums[1].d", &boundsDensity},
    {{nlArrayW, heatingRegister_port_b_m_flow}, 0.0, "TOVEN_QIV.heatingRegister.port_b.m_flow", &boundsMassFlow},
    {{nlArrayW, heatingRegister_massFlowRate_Out_port_a_p}, 100000.0, "TOVEN_QIV.heatingRegister.massFlowRate_Out.port_a.p", &boundsPressure},
    {{nlArrayW, heatingRegister_massFlowRate_Out_port_b_h_outflow}, -1005.45, "TOVEN_QIV.heatingRegister.massFlowRate_Out.port_b.h_outflow", &boundsSpecificEnthalpy},
    {{nlArrayW, heatingRegister_valveLinear_dp}, 1013.25, nullptr, nullptr},
    {{nlArrayW, heatingRegister_valveLinear_port_a_T}, 288.15, "TOVEN_QIV.heatingRegister.valveLinear.port_a_T", &boundsSimpleMediumT},
    {{nlArrayW, heatingRegister_valveLinear_port_b_T}, 288.15, "TOVEN_QIV.heatingRegister.valveLinear.port_b_T", &boundsSimpleMediumT},
    {{nlArrayW, heatingRegister_valveLinear_state_a_T}, 288.15, "TOVEN_QIV.heatingRegister.valveLinear.state_a.T", &boundsSimpleMediumT},
    {{nlArrayW, heatingRegister_valveLinear_state_b_T}, 288.15, "TOVEN_QIV.heatingRegister.valveLinear.state_b.T", &boundsSimpleMediumT},
    {{nlArrayW, heatingRegister_pipe_port_a_p}, 100000.0, "TOVEN_QIV.heatingRegister.pipe.port_a.p", &boundsPressure},
    {{nlArrayW, heatingRegister_pipe_port_b_p}, 100000.0, "TOVEN_QIV.heatingRegister.pipe.port_b.p", &boundsPressure},
    {{nlArrayW, heatingRegister_pipe_flowModel_states_2_T}, 288.15, "TOVEN_QIV.heatingRegister.pipe.flowModel.states[2].T", &boundsSimpleMediumT},
    {{nlArrayW, heatingRegister_pipe_flowModel_rhos_1}, 1.0, "TOVEN_QIV.heatingRegister.pipe.flowModel.rhos[1]", &boundsDensity},
    {{nlArrayW, heatingRegister_pipe_flowModel_rhos_2}, 1.0, "TOVEN_QIV.heatingRegister.pipe.flowModel.rhos[2]", &boundsDensity},
    {{nlArrayW, heatingRegister_pipe_flowModel_rhos_act_1}, 1.0, "TOVEN_QIV.heatingRegister.pipe.flowModel.rhos_act[1]", &boundsDensity},
    {{nlArrayW, heatingRegister_pipe_flowModel_dps_fg_1}, 0.0, nullptr, nullptr},
    {{nlArrayW, heatingRegister_pipe1_port_a_p}, 100000.0, "TOVEN_QIV.heatingRegister.pipe1.port_a.p", &boundsPressure},
    {{nlArrayW, heatingRegister_pipe1_flowModel_states_1_T}, 288.15, "TOVEN_QIV.heatingRegister.pipe1.flowModel.states[1].T", &boundsSimpleMediumT},
    {{nlArrayW, heatingRegister_pipe1_flowModel_states_2_T}, 288.15, "TOVEN_QIV.heatingRegister.pipe1.flowModel.states[2].T", &boundsSimpleMediumT},
    {{nlArrayW, heatingRegister_pipe1_flowModel_rhos_1}, 1.0, "TOVEN_QIV.heatingRegister.pipe1.flowModel.rhos[1]", &boundsDensity},
    {{nlArrayW, heatingRegister_pipe1_flowModel_rhos_2}, 1.0, "TOVEN_QIV.heatingRegister.pipe1.flowModel.rhos[2]", &boundsDensity},
    {{nlArrayW, heatingRegister_pipe1_flowModel_rhos_act_1}, 1.0, "TOVEN_QIV.heatingRegister.pipe1.flowModel.rhos_act[1]", &boundsDensity},
    {{nlArrayW, heatingRegister_pipe1_flowModel_dps_fg_1}, 0.0, nullptr, nullptr},
    {{nlArrayW, heatingRegister_pipe4_state_b_T}, 288.15, "TOVEN_QIV.heatingRegister.pipe4.state_b.T", &boundsSimpleMediumT},
    {{nlArrayW, heatingRegister_pipe4_flowModel_rhos_1}, 1.0, "TOVEN_QIV.heatingRegister.pipe4.flowModel.rhos[1]", &boundsDensity},
    {{nlArrayW, heatingRegister_pipe4_flowModel_rhos_2}, 1.0, "TOVEN_QIV.heatingRegister.pipe4.flowModel.rhos[2]", &boundsDensity},
    {{nlArrayW, heatingRegister_pipe4_flowModel_rhos_3}, 1.0, "TOVEN_QIV.heatingRegister.pipe4.flowModel.rhos[3]", &boundsDensity},
    {{nlArrayW, heatingRegister_pipe4_flowModel_rhos_act_1}, 1.0, "TOVEN_QIV.heatingRegister.pipe4.flowModel.rhos_act[1]", &boundsDensity},
    {{nlArrayW, heatingRegister_pipe4_flowModel_rhos_act_2}, 1.0, "TOVEN_QIV.heatingRegister.pipe4.flowModel.rhos_act[2]", &boundsDensity},
    {{nlArrayW, 1772}, 0.0, nullptr, nullptr},
    {{nlArrayW, 1773}, 0.0, nullptr, nullptr},
    {{nlArrayW, heatingRegister_pipe4_mediums_1_d}, 1.0, "TOVEN_QIV.heatingRegister.pipe4.mediums[1].d", &boundsDensity},
    {{nlArrayW, heatingRegister_idealSource_m_flow}, 0.0, "TOVEN_QIV.heatingRegister.idealSource.m_flow", &boundsMassFlowOpenBelow},
    {{nlArrayW, 1831}, 0.0, nullptr, nullptr},
    {{nlArrayW, exhaustAirSystem_condenser_boundary1_medium_Xi_1}, 0.01, "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.medium.Xi[1]", &boundsMassFraction},
    {{nlArrayW, exhaustAirSystem_condenser_boundary1_medium_d}, 1.0, "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.medium.d", &boundsDensity},
    {{nlArrayW, exhaustAirSystem_condenser_boundary1_medium_T}, 288.15, "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.medium.T", &boundsMoistAirT},
    {{nlArrayW, exhaustAirSystem_condenser_boundary1_medium_X_1}, 0.01, "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.medium.X[1]", &boundsMassFraction},
    {{nlArrayW, exhaustAirSystem_condenser_boundary1_medium_X_2}, 0.99, "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.medium.X[2]", &boundsMassFraction},
    {{nlArrayW, exhaustAirSystem_condenser_boundary1_medium_R}, 1000.0, "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.medium.R", &boundsGasConstant},
    {{nlArrayW, exhaustAirSystem_condenser_boundary1_medium_p_steam_sat}, 100000.0, "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.medium.p_steam_sat", &boundsPressure},
    {{nlArrayW, exhaustAirSystem_condenser_boundary1_ports_1_m_flow}, 0.0, "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1].m_flow", &boundsMassFlow},
    {{nlArrayW, exhaustAirSystem_condenser_boundary1_ports_1_Xi_outflow_1}, 0.01, "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1].Xi_outflow[1]", &boundsMassFraction},
    {{nlArrayW, exhaustAirSystem_condenser_boundary1_X_in_internal_1}, 0.01, "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.X_in_internal[1]", &boundsMassFraction},
    {{nlArrayW, exhaustAirSystem_condenser_boundary2_ports_1_m_flow}, 0.0, "TOVEN_QIV.exhaustAirSystem.condenser.boundary2.ports[1].m_flow", &boundsMassFlowOut},
    {{nlArrayW, exhaustAirSystem_port_b2_T}, 288.15, "TOVEN_QIV.exhaustAirSystem.port_b2.T", &boundsNonNegative},
};
// clang-format on
const int startValueCount = sizeof(startValueTable) / sizeof(startValueTable[0]);

// S5. The row count comes from the table's size, so rows can be added without touching this call.
SectionResult startValues(const ModelArguments* a) {
  assignStartValues(a, startValueTable, startValueCount);
  // This slot lives in piece 5's work data, not in W, and is set here rather than through the
  // table. Its start equals the one the table gives cleaningChamber.port_b2.h_outflow.
  double* inStream = &modelData(a->did)->work.piece5.exhaustAirSystem_idealSource_port_a_h_outflow_inStream;
  // The assignment and its range check run two times with the same value.
  for (int twice = 0; twice < 2; ++twice)
    setChecked(inStream, 45263.238744693415,
               "TOVEN_QIV.exhaustAirSystem.idealSource.port_a.h_outflow_inStream",
               boundsSpecificEnthalpy);
  double* F = a->F;
  // F is zeroed at the X indices of four states that the output section also checks: the chamber
  // air, both machine walls and the fan.
  F[cleaningChamber_volume_moist_air_medium_T] = 0;
  F[cleaningChamber_machineWall_heatCapacitor_T] = 0;
  F[tank_machineWall_heatCapacitor_T] = 0;
  F[exhaustAirSystem_fan_heatCapacity_T] = 0;
  return sectionContinue;
}

// --- S8: start values of states -------------------------------------------------

SectionResult stateStartValues(const ModelArguments* a) {
  double* W = a->W;
  double* X = a->X;
  // Must run after S2: bindPumpVolumeStart set the pump volume's h_start and T_start. The tank's
  // port outflow enthalpy starts from that h_start, which is 83680 in the default branch.
  setChecked(&W[tank_port_b_h_outflow], W[tank_idealPump_volume_h_start],
             "TOVEN_QIV.tank.port_b.h_outflow", boundsSpecificEnthalpy);
  // The state in X takes T_start and is checked against the general temperature bounds, not the
  // medium's.
  setChecked(&X[tank_idealPump_volume_medium_T], W[tank_idealPump_volume_T_start],
             "TOVEN_QIV.tank.idealPump.volume.medium.T", boundsTemperature);
  // Both pipe pressure states start from their components' p_start parameters and are checked as
  // pressures.
  setChecked(&X[heatExchanger_pipe_mediums_1_p], W[heatExchanger_pipe_p_start],
             "TOVEN_QIV.heatExchanger.pipe.mediums[1].p", boundsPressure);
  setChecked(&X[heatingRegister_pipe4_mediums_1_p], W[heatingRegister_pipe4_p_start],
             "TOVEN_QIV.heatingRegister.pipe4.mediums[1].p", boundsPressure);
  return sectionContinue;
}

// --- S9 to S11: bookkeeping of the initial call ---------------------------------

SectionResult saveIterationVariables(const ModelArguments* a) {
  // S9. Runs only when homotopyActive is 0, so nothing is passed to UpdateInitVars while homotopy
  // is active.
  if (a->did->homotopyActive == 0)
    UpdateInitVars(a->time, a->X, a->XD, a->U, a->DP, a->IP, a->LP, a->F, a->Y, a->W, a->Z,
                   a->DUSER, a->IUSER, a->strings, a->did, 1);
  return sectionContinue;
}

SectionResult checkDiscreteChanges(const ModelArguments* a) {
  // S10. Every argument array goes to initializeDataNew, with both trailing flags set to 0.
  initializeDataNew(a->time, a->X, a->XD, a->U, a->DP, a->IP, a->LP, a->F, a->Y, a->W, a->Z,
                    a->DUSER, a->IUSER, a->strings, a->did, 0, 0);
  return sectionContinue;
}

// The pre-values the initial equations take for the discrete variables.
SectionResult copyDiscreteStarts(const ModelArguments* a) {
  // The W slots of the discrete variables must already hold their initial values. Each
  // discreteTable entry names one slot, and the slots are copied in table order into
  // discreteStart.
  double* start = modelData(a->did)->work.discreteStart;
  // discreteStart must have room for discreteCount values.
  for (int i = 0; i < discreteCount; ++i) start[i] = a->W[discreteTable[i].w];
  return sectionContinue;
}

// --- S13: the first initial equations --------------------------------------------

const RangeAssertion moistAirTemperatureRange = {
    1, 190.0, 2, 647.0,
    "TOVEN_QIV.cleaningChamber.temperature_MoistAir.T >= 190 and "
    "TOVEN_QIV.cleaningChamber.temperature_MoistAir.T <= 647",
    "\nTemperature T is not in the allowed range\n190.0 K <= (T =",
    " K) <= 647.0 K\nrequired from medium model \"" "Moist air" "\"."};

// Asserted on the same variable as moistAirTemperatureRange but with SimpleAir's narrower limits.
// 297.15 K passes both, while 200 K would pass only the moist-air range.
const RangeAssertion simpleAirTemperatureRange = {
    3, 273.15, 4, 373.15,
    "TOVEN_QIV.cleaningChamber.temperature_MoistAir.T >= 273.15 and "
    "TOVEN_QIV.cleaningChamber.temperature_MoistAir.T <= 373.15",
    "\nTemperature T (= ",
    " K) is not\nin the allowed range (" "273.15" " K <= T <= " "373.15"
    " K)\nrequired from medium model \"" "SimpleAir" "\".\n"};

// The fraction may leave 0..1 by 1e-05 on each side, so 1.000005 passes and 1.00002 fails.
const RangeAssertion waterLoadingMassFraction = {
    5, -1e-05, 6, 1.00001,
    "TOVEN_QIV.cleaningChamber.waterLoading.boundary.X_in_internal[1] >= -1E-05 and "
    "TOVEN_QIV.cleaningChamber.waterLoading.boundary.X_in_internal[1] <= 1.00001",
    "Mass fraction X[1] = ",
    "of substance " "water" "\nof medium " "Moist air" " is not in the range 0..1"};

// The moist air of the chamber and the water it carries, at 297.15 K: the
// generator evaluated these equations from constants.
SectionResult firstInitialEquations(const ModelArguments* a) {
  double* W = a->W;
  // The pump's firstOrder output and gainMassFlow output both start at zero.
  W[tank_idealPump_firstOrder_y] = 0;
  W[tank_idealPump_gainMassFlow_y] = 0;
  // The same value the start table gave this slot; here it is assigned again with its check.
  setChecked(&W[pipe_port_a_h_outflow], -1005.45, "TOVEN_QIV.pipe.port_a.h_outflow",
             boundsSpecificEnthalpy);
  // 297.15 K replaces the 288.15 K start from the table.
  setChecked(&W[cleaningChamber_temperature_MoistAir_T], 297.15,
             "TOVEN_QIV.cleaningChamber.temperature_MoistAir.T", boundsSimpleMediumT);
  // Checked against the moist-air limits 190..647 K, then against SimpleAir's 273.15..373.15 K;
  // 297.15 lies inside both.
  assertRange(a, W[cleaningChamber_temperature_MoistAir_T], moistAirTemperatureRange);
  assertRange(a, W[cleaningChamber_temperature_MoistAir_T], simpleAirTemperatureRange);

  W[584] = 2976.587987959222;
  // These values are literals: a change to the 297.15 above does not recompute them at run time.
  W[cleaningChamber_waterLoading_p_V] = 1637.1233933775723;
  // The densities of the water and of the air in the chamber, both required to be non-negative.
  setChecked(&W[cleaningChamber_waterLoading_rho_W], 0.011937807292669323,
             "TOVEN_QIV.cleaningChamber.waterLoading.rho_W", boundsNonNegative);
  setChecked(&W[cleaningChamber_waterLoading_rho_A], 1.1686836174210316,
             "TOVEN_QIV.cleaningChamber.waterLoading.rho_A", boundsNonNegative);
  // The loading equals rho_W divided by the sum of the two densities: 0.011937807 / (0.011937807 +
  // 1.168683617) ≈ 0.010111.
  W[cleaningChamber_waterLoading_y] = 0.010111460831370416;
  // The same value as the loading, stored as the boundary's first mass fraction; it replaces the
  // table's 0.01 start.
  setChecked(&W[cleaningChamber_waterLoading_boundary_X_in_internal_1], 0.010111460831370416,
             "TOVEN_QIV.cleaningChamber.waterLoading.boundary.X_in_internal[1]",
             boundsMassFraction);
  // 0.0101 lies well inside the widened range of waterLoadingMassFraction.
  assertRange(a, W[cleaningChamber_waterLoading_boundary_X_in_internal_1],
              waterLoadingMassFraction);

  // Replaces the table's 45263.24 start, which is also the value S5 gives the exhaust idealSource
  // inStream slot.
  setChecked(&W[cleaningChamber_port_b2_h_outflow], 49596.98842737222,
             "TOVEN_QIV.cleaningChamber.port_b2.h_outflow", boundsSpecificEnthalpy);
  // Both pipe states take the chamber's 297.15 K.
  setChecked(&W[pipe_flowModel_states_2_T], 297.15, "TOVEN_QIV.pipe.flowModel.states[2].T",
             boundsSimpleMediumT);
  setChecked(&W[cleaningChamber_pipe2_flowModel_states_2_T], 297.15,
             "TOVEN_QIV.cleaningChamber.pipe2.flowModel.states[2].T", boundsSimpleMediumT);
  // The same density literal is given to the moist-air medium density below.
  setChecked(&W[cleaningChamber_pipe2_flowModel_rhos_2], 1.1879060947773676,
             "TOVEN_QIV.cleaningChamber.pipe2.flowModel.rhos[2]", boundsDensity);

  W[707] = 0;
  W[717] = 0;
  // Specific internal energy of the chamber's moist air, checked against the specific-energy
  // bounds.
  setChecked(&W[cleaningChamber_volume_moist_air_medium_u], -86302.59633629344,
             "TOVEN_QIV.cleaningChamber.volume_moist_air.medium.u", boundsSpecificEnergy);
  setChecked(&W[cleaningChamber_volume_moist_air_medium_d], 1.1879060947773676,
             "TOVEN_QIV.cleaningChamber.volume_moist_air.medium.d", boundsDensity);
  // The air mass in the chamber volume, required to be non-negative.
  setChecked(&W[cleaningChamber_volume_moist_air_m], 0.08210806927101165,
             "TOVEN_QIV.cleaningChamber.volume_moist_air.m", boundsNonNegative);
  // Every section in this file returns sectionContinue.
  return sectionContinue;
}

}  // namespace toven
