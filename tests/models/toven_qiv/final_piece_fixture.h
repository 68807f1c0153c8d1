// The final piece on a prepared instance: the values that the constant
// sections and pieces 1 to 5 leave at the initial point with all inputs 0
// (room temperature 297.15 K everywhere, tank level 0.91, fan and valves
// off, the pump at its minimum flow), set by hand, and the calls that run
// one section or the whole piece the way the equation function does.
#ifndef TVX_TESTS_MODELS_TOVEN_QIV_FINAL_PIECE_FIXTURE_H
#define TVX_TESTS_MODELS_TOVEN_QIV_FINAL_PIECE_FIXTURE_H

#include <string>

#include "models/toven_qiv/final_piece.h"
#include "models/toven_qiv/slots.h"
#include "toven_fixture.h"

// Enthalpy of moist air at 101325 Pa and 297.15 K with the chamber's water
// fraction (the start value of cleaningChamber.port_b2.h_outflow).
constexpr double chamberAirEnthalpy = 49596.98842737222;
constexpr double chamberWaterFraction = 0.010111460831370416;

class FinalPieceTest : public TovenTest {
 protected:
  FinalPieceTest() { prepareInitialPoint(); }

  void prepareInitialPoint() {
    using namespace toven;
    double* X = m.c->x;
    double* W = this->W();
    for (int i : {2, 3, 4, 5, 6, 7, 10, 11}) X[i] = 297.15;
    // The heat exchanger's pipe at the pressure at which its branch to the
    // boundary carries no flow.
    X[heatExchanger_pipe_mediums_1_p] = 700000.0;
    X[heatingRegister_pipe4_mediums_1_p] = 101325.0;
    X[selectedState1] = X[selectedState2] = 0.0;

    // The condenser at the chamber air's temperature, its humidity from the
    // chamber, the fan off.
    W[exhaustAirSystem_condenser_T_1_T] = 297.15;
    W[exhaustAirSystem_condenser_X_1_XiVec_ind] = 0.010055730415685207;
    W[exhaustAirSystem_condenser_X_1_ind] = 1.0;
    W[exhaustAirSystem_condenser_boundary1_ports_1_m_flow] = 0.0;
    W[2061] = 0.0;
    // The tank, full above port 3, and the pump at its minimum flow.
    W[tank_tank_level] = 0.91;
    W[controllerValve_tank_volume] = 0.2275;
    W[tank_tank_aboveLevel_3] = 1.0;
    W[tank_idealPump_firstOrder_y] = 0.0;
    W[tank_idealPump_volume_medium_p] = 110209.66073665924;
    W[cleaningChamber_volume_water_medium_p] = 101325.0;
    W[cleaningChamber_port_a_m_flow] = 0.000333;
    W[der_cleaningChamber_port_a_m_flow] = 0.0;
    W[der_cleaningChamber_pipe1_flowModel_dps_fg_1] = 0.0;
    W[cleaningChamber_pipe1_flowModel_dp_nominal] = 1000.0;
    W[cleaningChamber_pipe1_flowModel_m_flow_nominal] = 1.0;
    W[cleaningChamber_pipe1_flowModel_dp_small] = 1.0;
    W[tank_tank_medium_u] = 100416.0;
    W[tank_tank_m] = 226.49581500000002;
    W[port_a2_h_outflow] = 100416.0;
    // The air side at rest.
    const double exchangerDensity = 700000.0 / (297.15 * 287.0508037566665);
    W[heatExchanger_pipe_mediums_1_d] = exchangerDensity;
    W[heatExchanger_pipe_ms_1] = exchangerDensity * 0.0005490511215196425;
    W[heatExchanger_port_b_h_outflow] = -1005.45;
    W[heatExchanger_pipe_mediums_1_u] = -1005.45 - 297.15 * 287.0508037566665;
    W[heatExchanger_valveLinear_port_a_p] = 700000.0;
    W[heatingRegister_port_b_h_outflow] = -1005.45;
    W[heatingRegister_massFlowRate_Out_port_a_h_outflow] = -1005.45;
    W[heatingRegister_massFlowRate_Out_port_b_h_outflow] = -1005.45;
    W[heatingRegister_pipe1_port_a_p] = 101325.0;
    W[heatingRegister_pipe_port_b_p] = 101325.0;
    W[pipe_port_b_h_outflow] = -1005.45;
    W[pipe_port_a_h_outflow] = -1005.45;
    // The circuit of the heat exchanger and the heating register with both
    // valves closed: ambient pressure.
    for (int w : {pipe_port_b_p, pipe_port_a_p, heatExchanger_valveLinear_port_b_p,
                  heatingRegister_massFlowRate_Out_port_a_p})
      W[w] = 101325.0;
    for (int w : {pipe_flowModel_dp_small, cleaningChamber_pipe2_flowModel_dp_small,
                  heatingRegister_pipe1_flowModel_dp_small})
      W[w] = 1.0;
    W[exhaustAirSystem_port_b2_T] = 297.15;
    // The chamber air and what leaves it towards the condenser (below 40
    // degrees Celsius: nothing condenses).
    W[cleaningChamber_temperature_MoistAir_T] = 297.15;
    W[cleaningChamber_port_b2_h_outflow] = 49596.98842737222;
    W[exhaustAirSystem_condenser_fromKelvin_Celsius] = 24.0;
    W[exhaustAirSystem_condenser_boundary1_ports_1_Xi_outflow_1] = 0.010055730415685207;
    // The boundaries' compositions.
    W[boundary2_X_1] = W[exhaustAirSystem_condenser_boundary_X_1] = 0.01;
    W[boundary2_X_2] = W[exhaustAirSystem_condenser_boundary_X_2] = 0.99;
    for (int w : {boundary_X, boundary1_X, boundary_MediumFluid_X_in_internal,
                  cleaningChamber_boundary_X_in_internal, tank_boundary_X_in_internal,
                  exhaustAirSystem_condenser_boundary2_X_in_internal})
      W[w] = 1.0;
    // The discrete starts the lambda = 0 section keeps: every aboveLevel and
    // ports_m_flow_out true, the fill valve open.
    double* start = data()->work.discreteStart;
    for (int i = 0; i < 8; ++i) start[i] = 1.0;
    start[8] = 0.0;
    data()->discretePre[0][0] = 1.0;
    // Relations as a new instance has them.
    for (RelationSlot& r : data()->relations) r = RelationSlot{};
    prepareAuxiliaryInputs();

    initialCall();
  }

  // What the auxiliaries read beyond the values above: those of pieces 4
  // and 5 and of the derivative section, at their start values.
  void prepareAuxiliaryInputs() {
    using namespace toven;
    double* W = this->W();
    // The chamber: its moist air and water loading, the water circulating
    // at 24 degrees Celsius.
    W[cleaningChamber_temperature_MoistAir_T] = 297.15;
    W[cleaningChamber_waterLoading_y] = chamberWaterFraction;
    W[cleaningChamber_waterLoading_boundary_X_in_internal_1] = chamberWaterFraction;
    W[cleaningChamber_port_b2_h_outflow] = chamberAirEnthalpy;
    W[cleaningChamber_port_a_h_outflow] = 100416.0;
    W[tank_port_b_h_outflow] = 100416.0;
    W[cleaningChamber_boundary_ports_1_h_outflow] = -1005.45;
    W[cleaningChamber_pipe_flowModel_dp_small] = 1.0;
    for (int w :
         {cleaningChamber_pipe2_flowModel_states_1_T, cleaningChamber_pipe2_flowModel_states_2_T,
          pipe_flowModel_states_1_T, pipe_flowModel_states_2_T,
          heatingRegister_pipe1_flowModel_states_1_T, heatingRegister_pipe1_flowModel_states_2_T})
      W[w] = 297.15;
    // The air network at ambient pressure, at rest.
    for (int w : {pipe_port_a_p, pipe_port_b_p, heatExchanger_valveLinear_port_b_p,
                  heatExchanger_pipe1_port_b_p, heatingRegister_massFlowRate_Out_port_a_p})
      W[w] = 101325.0;
    for (int w : {pipe_flowModel_rhos_1, pipe_flowModel_rhos_2,
                  cleaningChamber_pipe2_flowModel_rhos_1, cleaningChamber_pipe2_flowModel_rhos_2,
                  heatingRegister_pipe1_flowModel_rhos_1, heatingRegister_pipe1_flowModel_rhos_2})
      W[w] = 1.1878;
    W[heatExchanger_valveLinear_port_a_h_outflow] = -1005.45;
    W[heatingRegister_pipe_flowModel_dp_small] = 1.0;
    // The condenser below 40 degrees Celsius: its outlet is its inlet.
    W[exhaustAirSystem_condenser_X_1_XiVec_1] = 0.01;
    W[exhaustAirSystem_condenser_h_1_h_out] = chamberAirEnthalpy;
    W[exhaustAirSystem_condenser_h_5] = chamberAirEnthalpy;
    W[exhaustAirSystem_condenser_boundary1_ports_1_Xi_outflow_1] = chamberWaterFraction;
    W[exhaustAirSystem_condenser_boundary1_medium_T] = 297.15;
    W[exhaustAirSystem_condenser_port_a_Xi_outflow_1] = 0.01;
    // The saved pressures the blocked ports and the two blocks start from.
    double* saved = data()->savedValues[savedLatest];
    saved[20] = saved[21] = saved[22] = 101325.0;
    saved[23] = 0.0;
    saved[24] = 101325.0;
  }

  // The state words of an initial call (the evaluation entry's).
  void initialCall() {
    Did* d = did();
    d->initialCall = 1;
    d->eventEvaluation = 1;
    d->initialCallCount += 1;
    d->homotopyActive = 0;
    d->lambda = 1.0;
    d->sectionActive = 1;
    demand = demandInitial;
    m.c->demandDone = 0;
  }

  // A body run with the evaluation's error jump armed; true when it raised.
  template <typename Body>
  bool raises(Body body) {
    return armed(body);
  }

  // The whole piece, as the runner calls it; QiErr as it leaves.
  int runPiece() {
    raised = raises([this] {
      toven::equations_piece6(args.idemand, args.demandDone, args.time, args.X, args.XD, args.U,
                              args.DP, args.IP, args.LP, args.F, args.Y, args.W, args.Z,
                              args.DUSER, args.IUSER, args.strings, args.did, args.QiErr);
    });
    return qiErr;
  }

  bool loggedPart(const std::string& part) const {
    for (const std::string& t : m.texts())
      if (t.find(part) != std::string::npos) return true;
    return false;
  }

  double* X() { return m.c->x; }
  double* U() { return m.c->inputs; }
  double* Y() { return m.c->outputs; }
  double* Z() { return m.c->eventIndicators; }

  bool raised = false;
};

#endif
