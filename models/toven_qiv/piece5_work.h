// What piece 5 keeps in the model's part of the data block: model variables
// without a slot in W, the regularised stream mixings of its junctions and
// the storage of the initial nonlinear systems 1 to 4. Copied and serialised
// with the block like everything else in it.
#ifndef TVX_MODELS_TOVEN_QIV_PIECE5_WORK_H
#define TVX_MODELS_TOVEN_QIV_PIECE5_WORK_H

#include "evaluation/model_api.h"

namespace toven {

// One regularised stream mixing ("stream_alpha1" and its siblings): the summed
// outflow of the junction's connections and the weight alpha made of it.
struct StreamMixing {
  double outflowSum;
  double alpha;
};

struct Piece5Work {
  // The inflow values the exhaust-air ports see; only range checks read them.
  double exhaustAirSystem_idealSource_port_a_h_outflow_inStream;
  double exhaustAirSystem_idealSource_port_a_Xi_outflow_inStream_1;
  double exhaustAirSystem_condenser_massFlowRate_port_a_h_outflow_inStream;
  double exhaustAirSystem_condenser_massFlowRate_port_a_Xi_outflow_inStream_1;
  // The inflow values of the condenser's temperature sensor.
  double exhaustAirSystem_condenser_T_1_port_h_outflow_inStream;
  double exhaustAirSystem_condenser_T_1_port_Xi_outflow_inStream_1;

  StreamMixing stream_alpha1;   // pipe.port_b: heat exchanger and heating register
  StreamMixing stream_alpha3;   // heatingRegister.massFlowRate_Out.port_a
  StreamMixing stream_alpha5;   // condenser humidity sensor
  StreamMixing stream_alpha9;   // condenser temperature sensor, mass fraction
  StreamMixing stream_alpha11;  // condenser temperature sensor, enthalpy

  NonlinearBlockStore<1> initializationSystem1;
  NonlinearBlockStore<6> initializationSystem2;
  NonlinearBlockStore<1> initializationSystem3;
  NonlinearBlockStore<1> initializationSystem4;
};

}  // namespace toven

#endif
