// Slots of the cleaning-machine model in its variable arrays, named after the
// model variables they hold: W[tank_tank_level] is "TOVEN_QIV.tank.tank.level".
// A name drops the top component "TOVEN_QIV.", turns '.' and '[' into '_' and
// der(v) into der_v. A derivative F[i] shares the index of its state X[i].
// Slots the model's texts leave unnamed keep their number in the code; the
// few named here after what they hold are marked "(chosen)".
#ifndef TVX_MODELS_TOVEN_QIV_SLOTS_H
#define TVX_MODELS_TOVEN_QIV_SLOTS_H

namespace toven {

// States X (and their derivatives F)
constexpr int energyIntegral = 0;  // (chosen)
// The two (chosen) integrals take the first two state slots. W has separate slots, energyUsed_kWh
// (162) and heatLoss_kJ (183), and this file does not tie them to these states.
constexpr int heatLossIntegral = 1;  // (chosen)
// The chamber's medium temperatures are states 2 and 3. The chamber air's Celsius value is the W
// slot 349, not a state.
constexpr int cleaningChamber_volume_moist_air_medium_T = 2;
constexpr int cleaningChamber_volume_water_medium_T = 3;
// The wall heat capacitors are states 4 and 5. cleaningChamber_heatCapacitor_T (427) is a
// different W slot, so do not swap the two.
constexpr int cleaningChamber_machineWall_heatCapacitor_T = 4;
constexpr int tank_machineWall_heatCapacitor_T = 5;
constexpr int tank_tank_medium_T = 6;
constexpr int tank_idealPump_volume_medium_T = 7;
// States 8 and 9 are pressures. The rest of the same medium records stays in W
// (heatExchanger_pipe_mediums_1_d at 1477), so each of these records is split between X and W.
constexpr int heatExchanger_pipe_mediums_1_p = 8;
constexpr int heatingRegister_pipe4_mediums_1_p = 9;
// heatingRegister_pipe4 keeps both its pressure (9) and its temperature (10) as states, while
// heatExchanger_pipe has only its pressure (8) there.
constexpr int heatingRegister_pipe4_mediums_1_T = 10;
constexpr int exhaustAirSystem_fan_heatCapacity_T = 11;
// The model names neither of the last two states. Index 13 is the highest state index named here.
constexpr int selectedState1 = 12;  // (chosen)
constexpr int selectedState2 = 13;  // (chosen)

// Inputs U
constexpr int u_heating_register = 0;
// The inputs take U indices 0 to 6 with no gap.
constexpr int u_power180 = 1;  // (chosen)
constexpr int u_power250 = 2;  // (chosen)
constexpr int u_tankHeater = 3;  // (chosen)
constexpr int u_fan = 4;
constexpr int u_valve = 5;
constexpr int u_pump = 6;

// Output Y
constexpr int tankTemperatureCelsius = 0;  // (chosen)

// Auxiliaries, parameters and constants W, by component

// top level: system settings and boundary sources
constexpr int system_g = 2;  // (chosen)
constexpr int system_T_start = 11;
constexpr int system_use_eps_Re = 12;
constexpr int system_m_flow_nominal = 13;
constexpr int system_eps_m_flow = 14;
// The system block uses 11 to 14 in a row and skips 15 before system_m_flow_small.
constexpr int system_m_flow_small = 16;
// Element [k] of boundary2_X is the slot 53 + k.
constexpr int boundary2_X_1 = 54;
constexpr int boundary2_X_2 = 55;

// boundary
constexpr int boundary_ports_1_m_flow = 75;
// boundary_X lies 10 slots after the port's mass flow (75 to 85), and boundary1 keeps the same
// spacing (103 to 113).
constexpr int boundary_X = 85;

// boundary1
constexpr int boundary1_ports_1_m_flow = 103;
constexpr int boundary1_X = 113;

// boundary_MediumFluid and controllerValve
constexpr int boundary_MediumFluid_ports_1_m_flow = 132;
// A boundary port's pressure follows its mass flow directly: 132 to 133, and 885 to 886 for
// tank_boundary.
constexpr int boundary_MediumFluid_ports_1_p = 133;
// X_in_internal lies 13 after ports_1_m_flow here (132 to 145), as it does for
// cleaningChamber_boundary (821 to 834), tank_boundary (885 to 898) and
// exhaustAirSystem_condenser_boundary2 (2019 to 2032).
constexpr int boundary_MediumFluid_X_in_internal = 145;
constexpr int controllerValve_tank_volume_high = 146;  // (chosen)
constexpr int controllerValve_tank_volume_low = 147;  // (chosen)
constexpr int controllerValve_tank_volume = 149;
// A W variable's derivative takes the next W slot, not an F slot: 149 to 150 here, and likewise
// 323/324, 635/636, 941/942 and 972/973.
constexpr int der_controllerValve_tank_volume = 150;
// The two hysteresis bounds sit between the volume's derivative (150) and the hysteresis output
// (154).
constexpr int controllerValve_hysteresis_uLow = 151;  // (chosen)
constexpr int controllerValve_hysteresis_uHigh = 152;  // (chosen)
constexpr int controllerValve_hysteresis_y = 154;
constexpr int energyUsed_kWh = 162;  // (chosen)
constexpr int heatLoss_kJ = 183;  // (chosen)
constexpr int multiSum_u_4 = 206;

// pipe
constexpr int pipe_port_a_m_flow = 220;
// Port b repeats port a's pressure and outflow enthalpy three slots later: 221/222 become 224/225.
constexpr int pipe_port_a_p = 221;
constexpr int pipe_port_a_h_outflow = 222;
constexpr int pipe_port_b_p = 224;
constexpr int pipe_port_b_h_outflow = 225;
constexpr int pipe_flowModel_states_1_T = 243;
constexpr int pipe_flowModel_states_2_T = 244;
// A two-state pipe has two densities and one actual density in a row. rhos_1 lies 6 before
// dps_fg_1: 269/275 here, and likewise 783/789, 1586/1592 and 1654/1660.
constexpr int pipe_flowModel_rhos_1 = 269;
constexpr int pipe_flowModel_rhos_2 = 270;
constexpr int pipe_flowModel_rhos_act_1 = 271;
// dps_fg_1 lies 9 before dp_nominal here (275 to 284), and the same holds in cleaningChamber_pipe,
// cleaningChamber_pipe2 and both heatingRegister pipes. cleaningChamber_pipe1 lies 10 before (557
// to 567) because its derivative takes 558.
constexpr int pipe_flowModel_dps_fg_1 = 275;
// For each of the six pipes named here, m_flow_nominal, m_flow_small and dp_small follow
// dp_nominal at +1, +2 and +3, and dp_fric_nominal lies at +7: 284 to 291, 495 to 502, 567 to 574,
// 798 to 805, 1601 to 1608 and 1669 to 1676.
constexpr int pipe_flowModel_dp_nominal = 284;
constexpr int pipe_flowModel_m_flow_nominal = 285;
constexpr int pipe_flowModel_m_flow_small = 286;
constexpr int pipe_flowModel_dp_small = 287;
constexpr int pipe_flowModel_dp_fric_nominal = 291;

// connectors port_a1, port_a2, port_a3
constexpr int port_a2_m_flow = 294;
// By slot order the connectors run a2, a3, a1: outflow enthalpies 295, 297, 299.
constexpr int port_a2_h_outflow = 295;
constexpr int port_a3_h_outflow = 297;
constexpr int port_a1_h_outflow = 299;

// cleaningChamber
constexpr int cleaningChamber_port_a_m_flow = 323;
constexpr int der_cleaningChamber_port_a_m_flow = 324;
// The derivative of the mass flow at 324 moves this port's pressure and enthalpy one slot later
// than in pipe's port a (221/222).
constexpr int cleaningChamber_port_a_p = 325;
constexpr int cleaningChamber_port_a_h_outflow = 326;
constexpr int cleaningChamber_volume_moist_air_medium_d = 339;
constexpr int cleaningChamber_volume_moist_air_medium_u = 342;
constexpr int cleaningChamber_volume_moist_air_medium_Tcel = 349;  // (chosen)
constexpr int cleaningChamber_volume_moist_air_U = 351;  // (chosen)
constexpr int cleaningChamber_volume_moist_air_m = 353;
constexpr int cleaningChamber_volume_moist_air_ports_3_m_flow = 363;
constexpr int cleaningChamber_volume_moist_air_ports_H_flow_2 = 370;
constexpr int cleaningChamber_volume_moist_air_ports_H_flow_3 = 371;
// Each port's inflow density lies 10 slots after its enthalpy flow: 370/380 and 371/381.
constexpr int cleaningChamber_volume_moist_air_portInDensities_2 = 380;
constexpr int cleaningChamber_volume_moist_air_portInDensities_3 = 381;
constexpr int cleaningChamber_heatCapacitor_T = 427;
constexpr int cleaningChamber_temperature_FluidIn_T = 431;
constexpr int cleaningChamber_temperature_FluidOut_T = 434;
constexpr int cleaningChamber_pipe_port_b_m_flow = 436;
constexpr int cleaningChamber_pipe_flowModel_states_1_T = 454;
constexpr int cleaningChamber_pipe_flowModel_states_2_T = 455;
constexpr int cleaningChamber_pipe_flowModel_dps_fg_1 = 486;
constexpr int cleaningChamber_pipe_flowModel_dp_nominal = 495;
constexpr int cleaningChamber_pipe_flowModel_m_flow_nominal = 496;
constexpr int cleaningChamber_pipe_flowModel_m_flow_small = 497;
constexpr int cleaningChamber_pipe_flowModel_dp_small = 498;
constexpr int cleaningChamber_pipe_flowModel_dp_fric_nominal = 502;
constexpr int cleaningChamber_pipe1_flowModel_states_1_T = 523;
constexpr int cleaningChamber_pipe1_flowModel_dps_fg_1 = 557;
constexpr int der_cleaningChamber_pipe1_flowModel_dps_fg_1 = 558;
constexpr int cleaningChamber_pipe1_flowModel_dp_nominal = 567;
constexpr int cleaningChamber_pipe1_flowModel_m_flow_nominal = 568;
constexpr int cleaningChamber_pipe1_flowModel_m_flow_small = 569;
constexpr int cleaningChamber_pipe1_flowModel_dp_small = 570;
constexpr int cleaningChamber_pipe1_flowModel_dp_fric_nominal = 574;
constexpr int cleaningChamber_port_b2_h_outflow = 576;
constexpr int cleaningChamber_port_b2_Xi_outflow_1 = 577;
// The chamber's moist-air temperature sensor is W 581, apart from the medium temperature state 2.
constexpr int cleaningChamber_temperature_MoistAir_T = 581;
constexpr int cleaningChamber_waterLoading_p_V = 585;
constexpr int cleaningChamber_waterLoading_rho_W = 586;
constexpr int cleaningChamber_waterLoading_rho_A = 587;
constexpr int cleaningChamber_waterLoading_y = 590;
// From MM on, this medium record matches exhaustAirSystem_condenser_boundary1_medium. u, R and MM
// come in a row (596 to 598 here, 1967 to 1969 there), and Tcel, x_water, relHum, X_liquid,
// X_steam, X_air, X_sat, x_sat and p_steam_sat sit at MM + 4, 6, 7, 8, 9, 10, 11, 12 and 13: 602
// to 611 here, 1973 to 1982 there.
constexpr int cleaningChamber_waterLoading_boundary_medium_d = 594;
constexpr int cleaningChamber_waterLoading_boundary_medium_X_2 = 595;
constexpr int cleaningChamber_waterLoading_boundary_medium_u = 596;
constexpr int cleaningChamber_waterLoading_boundary_medium_R = 597;
constexpr int cleaningChamber_waterLoading_boundary_medium_MM = 598;
constexpr int cleaningChamber_waterLoading_boundary_medium_Tcel = 602;  // (chosen)
constexpr int cleaningChamber_waterLoading_boundary_medium_x_water = 604;
constexpr int cleaningChamber_waterLoading_boundary_medium_relHum = 605;  // (chosen)
constexpr int cleaningChamber_waterLoading_boundary_medium_X_liquid = 606;
constexpr int cleaningChamber_waterLoading_boundary_medium_X_steam = 607;
constexpr int cleaningChamber_waterLoading_boundary_medium_X_air = 608;
constexpr int cleaningChamber_waterLoading_boundary_medium_X_sat = 609;
constexpr int cleaningChamber_waterLoading_boundary_medium_x_sat = 610;
constexpr int cleaningChamber_waterLoading_boundary_medium_p_steam_sat = 611;
constexpr int cleaningChamber_waterLoading_boundary_X_in_internal_1 = 623;
constexpr int cleaningChamber_waterLoading_boundary_X_in_internal_2 = 624;
// The water volume's pressure derivative is kept in W at 636, next to the pressure.
constexpr int cleaningChamber_volume_water_medium_p = 635;
constexpr int der_cleaningChamber_volume_water_medium_p = 636;
constexpr int cleaningChamber_volume_water_medium_u = 639;
constexpr int cleaningChamber_volume_water_ports_H_flow_1 = 661;
constexpr int cleaningChamber_volume_water_ports_H_flow_2 = 662;
constexpr int cleaningChamber_machineWall_thermalResistor1_port_b_T = 712;
constexpr int cleaningChamber_pipe2_port_b_m_flow = 737;
// Unlike the other pipes, pipe2's two state temperatures are not adjacent (756 and 758), so
// states_2_T is not states_1_T + 1 here.
constexpr int cleaningChamber_pipe2_flowModel_states_1_T = 756;
constexpr int cleaningChamber_pipe2_flowModel_states_2_T = 758;
constexpr int cleaningChamber_pipe2_flowModel_rhos_1 = 783;
constexpr int cleaningChamber_pipe2_flowModel_rhos_2 = 784;
constexpr int cleaningChamber_pipe2_flowModel_rhos_act_1 = 785;
constexpr int cleaningChamber_pipe2_flowModel_dps_fg_1 = 789;
constexpr int cleaningChamber_pipe2_flowModel_dp_nominal = 798;
constexpr int cleaningChamber_pipe2_flowModel_m_flow_nominal = 799;
constexpr int cleaningChamber_pipe2_flowModel_m_flow_small = 800;
constexpr int cleaningChamber_pipe2_flowModel_dp_small = 801;
constexpr int cleaningChamber_pipe2_flowModel_dp_fric_nominal = 805;
constexpr int cleaningChamber_boundary_medium_d = 811;
constexpr int cleaningChamber_boundary_medium_u = 813;
constexpr int cleaningChamber_boundary_medium_Tcel = 819;  // (chosen)
// The boundary port's outflow enthalpy lies two after its mass flow, as in
// exhaustAirSystem_condenser_boundary1 (1983/1985).
constexpr int cleaningChamber_boundary_ports_1_m_flow = 821;
constexpr int cleaningChamber_boundary_ports_1_h_outflow = 823;
constexpr int cleaningChamber_boundary_X_in_internal = 834;

// tank
constexpr int tank_port_b_h_outflow = 850;
constexpr int tank_temperature_port_p = 860;
constexpr int tank_temperature_T = 862;
constexpr int tank_port_a3_m_flow = 867;
constexpr int tank_boundary_ports_1_m_flow = 885;
constexpr int tank_boundary_ports_1_p = 886;
constexpr int tank_boundary_X_in_internal = 898;
constexpr int tank_machineWall_thermalResistor1_port_b_T = 912;
constexpr int tank_machineWall_HeatPort_a_Q_flow = 917;
// The level derivative follows the level (941/942), and the tank mass does the same at 972/973.
constexpr int tank_tank_level = 941;
constexpr int der_tank_tank_level = 942;
constexpr int tank_tank_medium_u = 961;
constexpr int tank_tank_m = 972;
constexpr int der_tank_tank_m = 973;
constexpr int tank_tank_Hb_flow = 974;
constexpr int tank_tank_ports_1_m_flow = 999;
constexpr int tank_tank_H_flow_top_1 = 1013;
constexpr int tank_tank_H_flow_top_2 = 1014;
constexpr int tank_tank_port_b_H_flow_bottom_1 = 1015;
constexpr int tank_tank_port_b_H_flow_bottom_3 = 1017;
constexpr int tank_tank_port_b_H_flow_bottom_4 = 1018;
// levelAbovePort[j] is slot 1026 + j, ports_m_flow_out[j] is 1031 + j, and aboveLevel[j] is 1035 +
// j. The derivative of levelAbovePort_3 sits at 1031, after element 4, not next to element 3.
constexpr int tank_tank_levelAbovePort_1 = 1027;
constexpr int tank_tank_levelAbovePort_2 = 1028;
constexpr int tank_tank_levelAbovePort_3 = 1029;
constexpr int tank_tank_levelAbovePort_4 = 1030;
constexpr int der_tank_tank_levelAbovePort_3 = 1031;
constexpr int tank_tank_ports_m_flow_out_1 = 1032;
constexpr int tank_tank_ports_m_flow_out_2 = 1033;
constexpr int tank_tank_ports_m_flow_out_3 = 1034;
constexpr int tank_tank_ports_m_flow_out_4 = 1035;
constexpr int tank_tank_aboveLevel_1 = 1036;
constexpr int tank_tank_aboveLevel_2 = 1037;
constexpr int tank_tank_aboveLevel_3 = 1038;
constexpr int tank_tank_aboveLevel_4 = 1039;
// Both pump blocks keep their output's derivative in the next slot: 1068/1069 and 1185/1186.
constexpr int tank_idealPump_gainMassFlow_y = 1068;
constexpr int der_tank_idealPump_gainMassFlow_y = 1069;
// Port a, port b, state a and state b temperatures take four slots in a row here (1090 to 1093).
// The same order holds in both valveLinear blocks (1215 to 1218 and 1532 to 1535), where the block
// starts two after its dp.
constexpr int tank_idealPump_idealSource_simple_port_a_T = 1090;
constexpr int tank_idealPump_idealSource_simple_port_b_T = 1091;
constexpr int tank_idealPump_idealSource_simple_state_a_T = 1092;
constexpr int tank_idealPump_idealSource_simple_state_b_T = 1093;
constexpr int tank_idealPump_volume_use_T_start = 1103;
constexpr int tank_idealPump_volume_T_start = 1104;
constexpr int tank_idealPump_volume_h_start = 1105;
constexpr int tank_idealPump_volume_medium_p = 1107;
constexpr int der_tank_idealPump_volume_medium_p = 1108;
constexpr int tank_idealPump_volume_medium_u = 1111;
constexpr int tank_idealPump_volume_ports_H_flow_1 = 1132;
constexpr int tank_idealPump_volume_ports_H_flow_2 = 1133;
constexpr int tank_idealPump_firstOrder_y = 1185;
constexpr int der_tank_idealPump_firstOrder_y = 1186;

// heatExchanger
constexpr int heatExchanger_port_b_m_flow = 1194;
constexpr int heatExchanger_port_b_h_outflow = 1195;
constexpr int heatExchanger_T_In_T = 1200;
constexpr int heatExchanger_valveLinear_port_a_p = 1202;
constexpr int heatExchanger_valveLinear_port_a_h_outflow = 1203;
constexpr int heatExchanger_valveLinear_port_b_p = 1204;
constexpr int heatExchanger_valveLinear_dp = 1213;
constexpr int heatExchanger_valveLinear_port_a_T = 1215;
constexpr int heatExchanger_valveLinear_port_b_T = 1216;
constexpr int heatExchanger_valveLinear_state_a_T = 1217;
constexpr int heatExchanger_valveLinear_state_b_T = 1218;
constexpr int heatExchanger_pipe1_port_b_p = 1224;
constexpr int heatExchanger_pipe1_flowModel_states_2_T = 1244;
constexpr int heatExchanger_pipe1_flowModel_rhos_2 = 1270;
constexpr int heatExchanger_pipe1_flowModel_rhos_act_1 = 1271;
constexpr int heatExchanger_pipe2_flowModel_states_1_T = 1301;
constexpr int heatExchanger_pipe2_flowModel_states_2_T = 1302;
constexpr int heatExchanger_pipe2_flowModel_rhos_1 = 1327;
constexpr int heatExchanger_pipe2_flowModel_rhos_2 = 1328;
constexpr int heatExchanger_pipe2_flowModel_rhos_act_1 = 1329;
// In heatExchanger_pipe and heatingRegister_pipe4, ms_1 lies 7 after p_start (1363 to 1370, 1698
// to 1705), and its derivative follows.
constexpr int heatExchanger_pipe_p_start = 1363;  // (chosen)
constexpr int heatExchanger_pipe_ms_1 = 1370;
constexpr int der_heatExchanger_pipe_ms_1 = 1371;
constexpr int heatExchanger_pipe_Hb_flows_1 = 1372;
constexpr int heatExchanger_pipe_Wb_flows_1 = 1373;
constexpr int heatExchanger_pipe_state_b_T = 1391;
constexpr int heatExchanger_pipe_flowModel_m_flows_1 = 1416;
constexpr int heatExchanger_pipe_flowModel_m_flows_2 = 1417;
// In both pipes, H_flows_1 lies 20 after rhos_1 (1428 to 1448, 1762 to 1782), and mediums_1_d lies
// 29 after H_flows_1 (1448 to 1477, 1782 to 1811).
constexpr int heatExchanger_pipe_flowModel_rhos_1 = 1428;
constexpr int heatExchanger_pipe_flowModel_rhos_2 = 1429;
constexpr int heatExchanger_pipe_flowModel_rhos_3 = 1430;
constexpr int heatExchanger_pipe_flowModel_rhos_act_1 = 1431;
constexpr int heatExchanger_pipe_flowModel_rhos_act_2 = 1432;
constexpr int heatExchanger_pipe_H_flows_1 = 1448;
constexpr int heatExchanger_pipe_H_flows_2 = 1449;
constexpr int heatExchanger_pipe_mediums_1_d = 1477;
constexpr int der_heatExchanger_pipe_mediums_1_d = 1478;
constexpr int heatExchanger_pipe_mediums_1_u = 1480;
constexpr int heatExchanger_T_In1_T = 1491;

// heatingRegister
constexpr int heatingRegister_port_b_m_flow = 1497;
constexpr int heatingRegister_port_b_h_outflow = 1498;
constexpr int heatingRegister_T_In_T = 1506;
constexpr int heatingRegister_T_Out_T = 1509;
constexpr int heatingRegister_massFlowRate_Out_port_a_p = 1511;
constexpr int heatingRegister_massFlowRate_Out_port_a_h_outflow = 1512;
constexpr int heatingRegister_massFlowRate_Out_port_b_h_outflow = 1513;
constexpr int heatingRegister_valveLinear_dp = 1530;
constexpr int heatingRegister_valveLinear_port_a_T = 1532;
constexpr int heatingRegister_valveLinear_port_b_T = 1533;
constexpr int heatingRegister_valveLinear_state_a_T = 1534;
constexpr int heatingRegister_valveLinear_state_b_T = 1535;
constexpr int heatingRegister_pipe_port_a_p = 1540;
constexpr int heatingRegister_pipe_port_b_p = 1541;
constexpr int heatingRegister_pipe_flowModel_states_2_T = 1561;
constexpr int heatingRegister_pipe_flowModel_rhos_1 = 1586;
constexpr int heatingRegister_pipe_flowModel_rhos_2 = 1587;
constexpr int heatingRegister_pipe_flowModel_rhos_act_1 = 1588;
constexpr int heatingRegister_pipe_flowModel_dps_fg_1 = 1592;
constexpr int heatingRegister_pipe_flowModel_dp_nominal = 1601;
constexpr int heatingRegister_pipe_flowModel_m_flow_nominal = 1602;
constexpr int heatingRegister_pipe_flowModel_m_flow_small = 1603;
constexpr int heatingRegister_pipe_flowModel_dp_small = 1604;
constexpr int heatingRegister_pipe_flowModel_dp_fric_nominal = 1608;
constexpr int heatingRegister_pipe1_port_a_p = 1610;
constexpr int heatingRegister_pipe1_flowModel_states_1_T = 1628;
constexpr int heatingRegister_pipe1_flowModel_states_2_T = 1629;
constexpr int heatingRegister_pipe1_flowModel_rhos_1 = 1654;
constexpr int heatingRegister_pipe1_flowModel_rhos_2 = 1655;
constexpr int heatingRegister_pipe1_flowModel_rhos_act_1 = 1656;
constexpr int heatingRegister_pipe1_flowModel_dps_fg_1 = 1660;
constexpr int heatingRegister_pipe1_flowModel_dp_nominal = 1669;
constexpr int heatingRegister_pipe1_flowModel_m_flow_nominal = 1670;
constexpr int heatingRegister_pipe1_flowModel_m_flow_small = 1671;
constexpr int heatingRegister_pipe1_flowModel_dp_small = 1672;
constexpr int heatingRegister_pipe1_flowModel_dp_fric_nominal = 1676;
constexpr int heatingRegister_pipe4_p_start = 1698;  // (chosen)
// der_heatingRegister_pipe4_Us_1 takes the slot just before ms_1. This moves state_b_T to p_start
// + 29 (1727), against + 28 (1391) in heatExchanger_pipe.
constexpr int der_heatingRegister_pipe4_Us_1 = 1704;
constexpr int heatingRegister_pipe4_ms_1 = 1705;
constexpr int der_heatingRegister_pipe4_ms_1 = 1706;
constexpr int heatingRegister_pipe4_state_b_T = 1727;
constexpr int heatingRegister_pipe4_flowModel_rhos_1 = 1762;
constexpr int heatingRegister_pipe4_flowModel_rhos_2 = 1763;
constexpr int heatingRegister_pipe4_flowModel_rhos_3 = 1764;
constexpr int heatingRegister_pipe4_flowModel_rhos_act_1 = 1765;
constexpr int heatingRegister_pipe4_flowModel_rhos_act_2 = 1766;
constexpr int heatingRegister_pipe4_H_flows_1 = 1782;
constexpr int heatingRegister_pipe4_H_flows_2 = 1783;
// pipe4 keeps the derivatives of its density and internal energy in W (1812, 1815), while its
// pressure and temperature are states 9 and 10.
constexpr int heatingRegister_pipe4_mediums_1_d = 1811;
constexpr int der_heatingRegister_pipe4_mediums_1_d = 1812;
constexpr int heatingRegister_pipe4_mediums_1_u = 1814;
constexpr int der_heatingRegister_pipe4_mediums_1_u = 1815;
constexpr int heatingRegister_idealSource_m_flow = 1830;
// These condenser slots fall within the heatingRegister numbers, so the section headings follow
// slot order, not the component.
constexpr int exhaustAirSystem_condenser_p_s5 = 1872;
constexpr int exhaustAirSystem_condenser_h_5 = 1873;
constexpr int exhaustAirSystem_condenser_port_a_Xi_outflow_1 = 1887;

// exhaustAirSystem
constexpr int exhaustAirSystem_condenser_boundary_ports_1_m_flow = 1915;
constexpr int exhaustAirSystem_condenser_boundary_X_1 = 1926;
constexpr int exhaustAirSystem_condenser_boundary_X_2 = 1927;
// The (chosen) index slot for XiVec lies far from X_1_ind, at 2001.
constexpr int exhaustAirSystem_condenser_X_1_ind = 1936;
constexpr int exhaustAirSystem_condenser_X_1_XiVec_1 = 1937;
constexpr int exhaustAirSystem_condenser_T_1_T = 1942;
constexpr int exhaustAirSystem_condenser_fromKelvin_Celsius = 1944;
constexpr int exhaustAirSystem_condenser_h_1_h_out = 1949;
// Between d and u this record also names T, X_1 and X_2 (1964 to 1966), which the waterLoading
// record does not.
constexpr int exhaustAirSystem_condenser_boundary1_medium_Xi_1 = 1962;
constexpr int exhaustAirSystem_condenser_boundary1_medium_d = 1963;
constexpr int exhaustAirSystem_condenser_boundary1_medium_T = 1964;
constexpr int exhaustAirSystem_condenser_boundary1_medium_X_1 = 1965;
constexpr int exhaustAirSystem_condenser_boundary1_medium_X_2 = 1966;
constexpr int exhaustAirSystem_condenser_boundary1_medium_u = 1967;
constexpr int exhaustAirSystem_condenser_boundary1_medium_R = 1968;
constexpr int exhaustAirSystem_condenser_boundary1_medium_MM = 1969;
constexpr int exhaustAirSystem_condenser_boundary1_medium_Tcel = 1973;  // (chosen)
constexpr int exhaustAirSystem_condenser_boundary1_medium_x_water = 1975;
constexpr int exhaustAirSystem_condenser_boundary1_medium_relHum = 1976;  // (chosen)
constexpr int exhaustAirSystem_condenser_boundary1_medium_X_liquid = 1977;
constexpr int exhaustAirSystem_condenser_boundary1_medium_X_steam = 1978;
constexpr int exhaustAirSystem_condenser_boundary1_medium_X_air = 1979;
constexpr int exhaustAirSystem_condenser_boundary1_medium_X_sat = 1980;
constexpr int exhaustAirSystem_condenser_boundary1_medium_x_sat = 1981;
constexpr int exhaustAirSystem_condenser_boundary1_medium_p_steam_sat = 1982;
constexpr int exhaustAirSystem_condenser_boundary1_ports_1_m_flow = 1983;
constexpr int exhaustAirSystem_condenser_boundary1_ports_1_h_outflow = 1985;
constexpr int exhaustAirSystem_condenser_boundary1_ports_1_Xi_outflow_1 = 1986;
// Two mass fractions take two slots in a row, as in waterLoading (623/624).
constexpr int exhaustAirSystem_condenser_boundary1_X_in_internal_1 = 1998;
constexpr int exhaustAirSystem_condenser_boundary1_X_in_internal_2 = 1999;
constexpr int exhaustAirSystem_condenser_X_1_XiVec_ind = 2001;  // (chosen)
constexpr int exhaustAirSystem_condenser_boundary2_ports_1_m_flow = 2019;
constexpr int exhaustAirSystem_condenser_boundary2_X_in_internal = 2032;
// The heat flows at wall ports are W slots: 2037 here and 917 for tank_machineWall.
constexpr int exhaustAirSystem_condenser_HeatPort_b_Q_flow = 2037;
// The fan's heat capacity temperature is state 11, and its convection Gc is in W.
constexpr int exhaustAirSystem_fan_forced_convection_Gc = 2075;
constexpr int exhaustAirSystem_port_b2_T = 2082;

// ideal-gas data records and moist-air constants
constexpr int idealGas_H2O_1 = 2093;  // (chosen)
// The named record starts lie 23 apart (2093, 2116, 2139, then 2169 to 2192). None of them is
// named in between, so each record can span at most 23 slots.
constexpr int idealGas_H2O_2 = 2116;  // (chosen)
constexpr int idealGas_Air_1 = 2139;  // (chosen)
// moistAirConstants leaves 5 slots before massFractionsDefault (2167), and massFractionsDefault
// leaves 2 slots before idealGas_Air_2 (2169).
constexpr int moistAirConstants = 2162;  // (chosen)
constexpr int massFractionsDefault = 2167;  // (chosen)
constexpr int idealGas_Air_2 = 2169;  // (chosen)

// computed only
constexpr int stateSelectionMatrix = 2192;  // (chosen)

}  // namespace toven

#endif
