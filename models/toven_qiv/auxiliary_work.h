// What the auxiliaries section keeps in the model's part of the data block:
// the inflow values of fluid connections (the model variables written
// "port.h_outflow_inStream", which have no slot in W) and the regularised
// stream mixings of its two-way connections. Copied and serialised with the
// block like everything else in it.
#ifndef TVX_MODELS_TOVEN_QIV_AUXILIARY_WORK_H
#define TVX_MODELS_TOVEN_QIV_AUXILIARY_WORK_H

#include "models/toven_qiv/piece5_work.h"

namespace toven {

struct AuxiliaryWork {
  // Inflow enthalpies and mass fractions, by the Modelica name of the
  // variable ('.' and '[' written as '_').
  double heatExchanger_port_b_h_outflow_inStream;
  double heatingRegister_port_b_h_outflow_inStream;
  double pipe_port_a_h_outflow_inStream;
  double cleaningChamber_pipe2_port_a_h_outflow_inStream;
  double cleaningChamber_volume_water_ports_1_h_outflow_inStream;
  double tank_idealPump_volume_ports_1_h_outflow_inStream;
  double exhaustAirSystem_condenser_X_1_port_Xi_outflow_inStream_1;
  double tank_tank_topPorts_1_h_outflow_inStream;
  double heatExchanger_pipe2_port_b_h_outflow_inStream;
  double heatExchanger_pipe2_port_a_h_outflow_inStream;
  double exhaustAirSystem_condenser_h_1_port_h_outflow_inStream;
  double cleaningChamber_temperature_FluidIn_port_h_outflow_inStream;
  double cleaningChamber_temperature_FluidOut_port_h_outflow_inStream;
  double cleaningChamber_pipe_port_a_h_outflow_inStream;
  double cleaningChamber_pipe_port_b_h_outflow_inStream;
  double cleaningChamber_pipe1_port_a_h_outflow_inStream;
  double tank_massFlowRate_port_b_h_outflow_inStream;
  double tank_idealPump_massFlowRate_port_b_h_outflow_inStream;
  double heatExchanger_T_In_port_h_outflow_inStream;
  double heatExchanger_valveLinear_port_b_h_outflow_inStream;
  double heatExchanger_T_In1_port_h_outflow_inStream;
  double heatingRegister_T_In_port_h_outflow_inStream;
  double heatingRegister_T_Out_port_h_outflow_inStream;
  double heatingRegister_valveLinear_port_b_h_outflow_inStream;
  double exhaustAirSystem_condenser_X_1_port_h_outflow_inStream;
  double exhaustAirSystem_condenser_h_1_port_Xi_outflow_inStream_1;
  // The four exhaust-air inflow values are piece 5's (Piece5Work), which
  // gives them their start values.

  // The mixings of its two-way connections.
  StreamMixing stream_alpha15;
  StreamMixing stream_alpha17;
  StreamMixing stream_alpha19;
  StreamMixing stream_alpha21;
  StreamMixing stream_alpha23;
  StreamMixing stream_alpha25;
  StreamMixing stream_alpha27;
  StreamMixing stream_alpha29;
};

}  // namespace toven

#endif
