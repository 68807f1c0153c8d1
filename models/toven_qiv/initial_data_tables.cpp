// Rows of the model's bookkeeping between evaluations: the discrete variables
// with their pre-value slots, the values remembered at event time stamps and
// the iteration variables that the global homotopy restarts from.

#include "models/toven_qiv/model_tables.h"
#include "models/toven_qiv/slots.h"

namespace toven {

// Each row gives the name printed when a change is reported, the W slot compared, and two numbers.
// The third numbers are 0 to 8, each once, so no two rows share that value. The fourth is 1 for
// the four ports_m_flow_out rows and 0 for the others. Rows are checked in this order, which is
// also the order their change messages appear.
const DiscreteRow discreteTable[discreteCount] = {
    {"TOVEN_QIV.tank.tank.aboveLevel[1]", tank_tank_aboveLevel_1, 5, 0},
    {"TOVEN_QIV.tank.tank.aboveLevel[2]", tank_tank_aboveLevel_2, 7, 0},
    {"TOVEN_QIV.tank.tank.aboveLevel[3]", tank_tank_aboveLevel_3, 1, 0},
    {"TOVEN_QIV.tank.tank.aboveLevel[4]", tank_tank_aboveLevel_4, 3, 0},
    {"TOVEN_QIV.tank.tank.ports_m_flow_out[1]", tank_tank_ports_m_flow_out_1, 6, 1},
    {"TOVEN_QIV.tank.tank.ports_m_flow_out[2]", tank_tank_ports_m_flow_out_2, 8, 1},
    {"TOVEN_QIV.tank.tank.ports_m_flow_out[3]", tank_tank_ports_m_flow_out_3, 0, 1},
    {"TOVEN_QIV.tank.tank.ports_m_flow_out[4]", tank_tank_ports_m_flow_out_4, 4, 1},
    {"controllerValve.hysteresis.y", controllerValve_hysteresis_y, 2, 0},
};

// Each row names the array (W or F) and the index read when the value is remembered, the stamp
// pair it moves with, and the value stored as latest in re-initialisation phase 1. The first
// twenty rows follow pair A, the last five pair B; savedValueStamps reports the stamps by this
// same pair field.
const SavedValueRow savedValueTable[savedValueCount] = {
    {sourceW, tank_idealPump_firstOrder_y, stampPairA, 0},
    {sourceW, tank_idealPump_volume_medium_p, stampPairA, 101325},
    {sourceW, tank_tank_level, stampPairA, 0.91},
    {sourceW, cleaningChamber_volume_water_medium_p, stampPairA, 101325},
    {sourceW, der_tank_idealPump_volume_medium_p, stampPairA, 0},
    {sourceW, der_cleaningChamber_pipe1_flowModel_dps_fg_1, stampPairA, 0},
    {sourceW, tank_machineWall_thermalResistor1_port_b_T, stampPairA, 288.15},
    {sourceW, pipe_port_b_p, stampPairA, 100000},
    {sourceW, heatingRegister_pipe1_port_a_p, stampPairA, 100000},
    {sourceW, heatExchanger_valveLinear_port_a_p, stampPairA, 100000},
    {sourceW, heatExchanger_valveLinear_port_b_p, stampPairA, 100000},
    {sourceW, pipe_port_a_p, stampPairA, 100000},
    {sourceW, heatingRegister_massFlowRate_Out_port_a_p, stampPairA, 100000},
    {sourceF, tank_tank_medium_T, stampPairA, 0},
    {sourceW, der_heatingRegister_pipe4_mediums_1_u, stampPairA, 0},
    {sourceF, heatingRegister_pipe4_mediums_1_p, stampPairA, 0},
    {sourceF, heatExchanger_pipe_mediums_1_p, stampPairA, 0},
    {sourceW, cleaningChamber_machineWall_thermalResistor1_port_b_T, stampPairA, 288.15},
    {sourceF, cleaningChamber_volume_moist_air_medium_T, stampPairA, 0},
    {sourceW, exhaustAirSystem_port_b2_T, stampPairA, 288.15},
    {sourceW, boundary_MediumFluid_ports_1_p, stampPairB, 100000},
    {sourceW, tank_boundary_ports_1_p, stampPairB, 100000},
    {sourceW, tank_temperature_port_p, stampPairB, 100000},
    {sourceW, cleaningChamber_pipe_flowModel_dps_fg_1, stampPairB, 0},
    {sourceW, heatingRegister_pipe_port_a_p, stampPairB, 100000},
};

// Eleven W slots saved and restored by UpdateInitVars. They are the iteration variables of
// initialisation systems 1, 2 (six, in its column order), 3 and 4, then the two thermal resistors'
// port temperatures.
const int initVarTable[initVarCount] = {
    cleaningChamber_pipe1_flowModel_dps_fg_1,
    pipe_port_b_p,
    heatingRegister_pipe1_port_a_p,
    heatExchanger_valveLinear_dp,
    heatExchanger_valveLinear_port_b_p,
    pipe_port_a_p,
    heatingRegister_valveLinear_dp,
    cleaningChamber_pipe_flowModel_dps_fg_1,
    heatingRegister_pipe_port_a_p,
    tank_machineWall_thermalResistor1_port_b_T,
    cleaningChamber_machineWall_thermalResistor1_port_b_T,
};

}  // namespace toven
