// The homotopy-simplified blocks: the initial systems at lambda = 0, where
// every homotopy() takes its simplified argument and each loop becomes linear.
// Blocks 1, 2, 4 and 5 are one scalar equation each; block 3 solves the air
// network of pipe, heat exchanger and heating register by its determinant.

#include "models/toven_qiv/piece5.h"
#include "models/toven_qiv/slots.h"
#include "models/toven_qiv/statement_patterns.h"

namespace toven {

namespace {

// The three texts mirror the three values passed to solveScalarParameter in SolveSimplifiedBlock1:
// the unknown, the negated port flow and its factor, which is the linear law -m_flow = -0.001 *
// m_flow_nominal * dps_fg[1].
const ScalarEquationText chamberPipe1Loop = {
    "TOVEN_QIV.cleaningChamber.pipe1.flowModel.dps_fg[1]",
    " -TOVEN_QIV.cleaningChamber.port_a.m_flow",
    "(-0.001)*TOVEN_QIV.cleaningChamber.pipe1.flowModel.m_flow_nominal"};
// The time derivative of the loop above; the factor is unchanged because it is built only from
// m_flow_nominal.
const ScalarEquationText chamberPipe1LoopDerivative = {
    "der(TOVEN_QIV.cleaningChamber.pipe1.flowModel.dps_fg[1])",
    " -der(TOVEN_QIV.cleaningChamber.port_a.m_flow)",
    "(-0.001)*TOVEN_QIV.cleaningChamber.pipe1.flowModel.m_flow_nominal"};
// Same linear loop as pipe1, for the chamber's pipe, closed by the same port_a flow.
const ScalarEquationText chamberPipeLoop = {
    "TOVEN_QIV.cleaningChamber.pipe.flowModel.dps_fg[1]",
    " -TOVEN_QIV.cleaningChamber.port_a.m_flow",
    "(-0.001)*TOVEN_QIV.cleaningChamber.pipe.flowModel.m_flow_nominal"};
// The heating register loop is closed by the boundary flow, and its factor has the opposite sign
// to the chamber loops.
const ScalarEquationText registerPipeLoop = {
    "TOVEN_QIV.heatingRegister.pipe.flowModel.dps_fg[1]", " -boundary1.ports[1].m_flow",
    "0.001*TOVEN_QIV.heatingRegister.pipe.flowModel.m_flow_nominal"};

// Cut by the generator after 397 characters.
const char* const determinantText =
    "5.4E-07*((TOVEN_QIV.cleaningChamber.pipe2.flowModel.m_flow_nominal+TOVEN_QIV.pipe.flowModel."
    "m_flow_nominal)*((1.6666666666666668E-07*(TOVEN_QIV.heatingRegister.pipe1.flowModel.m_flow_n"
    "ominal*u_valve)-0.001*(TOVEN_QIV.heatingRegister.pipe1.flowModel.m_flow_nominal*(-1-8.333333"
    "333333333E-05*u_valve)))*u_heating_register))-0.001*((0.001*(TOVEN_QIV.pipe.flowModel.m_flow"
    "_nominal*(-1-8.33333333333333...";

}  // namespace

// Solves the chamber pipe1 loop for its dps_fg[1]; of all the arguments only W is used.
int SolveSimplifiedBlock1(int*, int*, double*, double*, double*, double*, double*, int*, int*,
                          double*, double*, double* W, double*, double*, int*, char**, Did*,
                          int*) {
  // The unknown is set to zero before solveScalarParameter gets its address, so the slot holds a
  // known value when the call receives it.
  W[cleaningChamber_pipe1_flowModel_dps_fg_1] = 0;
  solveScalarParameter(&W[cleaningChamber_pipe1_flowModel_dps_fg_1],
                       -W[cleaningChamber_port_a_m_flow],
                       (-0.001) * W[cleaningChamber_pipe1_flowModel_m_flow_nominal],
                       chamberPipe1Loop);
  return 0;
}

// Solves the derivative of block 1's equation, reading der(port_a.m_flow) instead of
// port_a.m_flow.
int SolveSimplifiedBlock2(int*, int*, double*, double*, double*, double*, double*, int*, int*,
                          double*, double*, double* W, double*, double*, int*, char**, Did*,
                          int*) {
  W[der_cleaningChamber_pipe1_flowModel_dps_fg_1] = 0;
  solveScalarParameter(&W[der_cleaningChamber_pipe1_flowModel_dps_fg_1],
                       -W[der_cleaningChamber_port_a_m_flow],
                       (-0.001) * W[cleaningChamber_pipe1_flowModel_m_flow_nominal],
                       chamberPipe1LoopDerivative);
  return 0;
}

// Same as block 1 for the chamber's other pipe.
int SolveSimplifiedBlock4(int*, int*, double*, double*, double*, double*, double*, int*, int*,
                          double*, double*, double* W, double*, double*, int*, char**, Did*,
                          int*) {
  W[cleaningChamber_pipe_flowModel_dps_fg_1] = 0;
  solveScalarParameter(&W[cleaningChamber_pipe_flowModel_dps_fg_1],
                       -W[cleaningChamber_port_a_m_flow],
                       (-0.001) * W[cleaningChamber_pipe_flowModel_m_flow_nominal], chamberPipeLoop);
  return 0;
}

// Solves the heating register loop and then carries the result to that pipe's inlet pressure and
// density.
int SolveSimplifiedBlock5(int*, int*, double*, double*, double*, double*, double*, int*, int*,
                          double*, double*, double* W, double*, double*, int*, char**, Did*,
                          int*) {
  W[heatingRegister_pipe_flowModel_dps_fg_1] = 0;
  solveScalarParameter(&W[heatingRegister_pipe_flowModel_dps_fg_1],
                       -W[boundary1_ports_1_m_flow],
                       0.001 * W[heatingRegister_pipe_flowModel_m_flow_nominal], registerPipeLoop);
  // W[1582] holds the loss term; 0.0314... and 31.83... multiply to 1, so the next line gives
  // port_a.p = port_b.p + dps_fg[1].
  W[1582] = -0.031415926535897934 * W[heatingRegister_pipe_flowModel_dps_fg_1];
  // Example: port_b.p = 101325 and dps_fg[1] = 50 give W[1582] = -1.5708 and port_a.p = 101375.
  W[heatingRegister_pipe_port_a_p] =
      (0.031415926535897934 * W[heatingRegister_pipe_port_b_p] - W[1582]) * 31.830988618379067;
  checkRange(W[heatingRegister_pipe_port_a_p], "TOVEN_QIV.heatingRegister.pipe.port_a.p",
             boundsPressure);
  // Density is linear in pressure here, so 101325 Pa gives about 1.188.
  W[heatingRegister_pipe_flowModel_rhos_1] =
      W[heatingRegister_pipe_port_a_p] * 1.1723721636095413e-05;
  checkRange(W[heatingRegister_pipe_flowModel_rhos_1],
             "TOVEN_QIV.heatingRegister.pipe.flowModel.rhos[1]", boundsDensity);
  return 0;
}

// The air network with every flow law replaced by its linear simplified form:
// six linear equations in the two valve pressure drops and the four pressures,
// eliminated by hand to one determinant.
int SolveSimplifiedBlock3(int* idemand, int* demandDone, double* time, double* X, double* XD,
                          double* U, double* DP, int* IP, int* LP, double* F, double* Y, double* W,
                          double* Z, double* DUSER, int* IUSER, char** strings, Did* did,
                          int* QiErr) {
  // Repacks the loose arguments so the two mixing helpers in steps 7 and 9 can read W, X and U
  // through one pointer.
  const ModelArguments a = {idemand, demandDone, time, X,     XD,    U,       DP,  IP,    LP,
                            F,       Y,          W,    Z,     DUSER, IUSER,   strings, did, QiErr};
  // The three nominal flows and the two state pressures are read once; X is only read, so they
  // stay fixed for the whole solve.
  const double pipe_m_flow_nominal = W[pipe_flowModel_m_flow_nominal];
  const double pipe2_m_flow_nominal = W[cleaningChamber_pipe2_flowModel_m_flow_nominal];
  const double pipe1_m_flow_nominal = W[heatingRegister_pipe1_flowModel_m_flow_nominal];
  const double heatExchangerP = X[heatExchanger_pipe_mediums_1_p];
  const double registerP = X[heatingRegister_pipe4_mediums_1_p];

  // 1. Coefficients of the eliminated system.
  const double c50 = -0.001 * pipe1_m_flow_nominal - 0.00054 * U[u_heating_register] -
                     0.0005 * pipe1_m_flow_nominal * U[u_heating_register];
  // c51 to c63 are partial products of the eliminated system, shared by the determinant and the
  // numerators below.
  const double c51 = c50 * pipe_m_flow_nominal;
  const double c52 = pipe_m_flow_nominal * heatExchangerP;
  // 101.325 is 0.001 times the 101325 that the pipe2 flow in step 6 takes as its far-end pressure.
  const double c53 = 101.325 * pipe2_m_flow_nominal + 0.001 * pipe_m_flow_nominal * heatExchangerP;
  const double c54 = pipe2_m_flow_nominal + pipe_m_flow_nominal;
  const double c55 = c54 * U[u_heating_register];
  const double c56 = pipe1_m_flow_nominal * heatExchangerP - pipe1_m_flow_nominal * registerP;
  const double c57 = c50 * c54;
  // c58 is the factor that ties the heat exchanger valve's port_b pressure to its drop in step 5.
  const double c58 = -1 - 8.333333333333333e-05 * U[u_valve];
  const double c59 =
      1.6666666666666668e-07 * pipe1_m_flow_nominal * U[u_valve] - 0.001 * pipe1_m_flow_nominal * c58;
  const double c60 = c59 * U[u_heating_register];
  const double c61 =
      0.001 * pipe_m_flow_nominal * c58 - 1.6666666666666668e-07 * pipe_m_flow_nominal * U[u_valve];
  const double c62 = 5.648333333333334e-08 * U[u_valve];
  const double c63 = c61 - c62;

  // 2. The determinant.
  const double c64 = 5.4e-07 * c54 * c60 - 0.001 * c61 * c51 + 0.001 * c63 * c57;
  // c65 is the inverse determinant and scales every unknown solved below; determinantText is the
  // expression handed to the guard.
  const double c65 = invGuarded(c64, determinantText);

  // 3. The two valve pressure drops.
  W[heatExchanger_valveLinear_dp] =
      c65 * (0.001 * c51 * c53 + 5.4e-10 * c55 * c56 - 1e-06 * c57 * c52);
  // c66 and c67 are used only by the heating register valve's numerator.
  const double c66 = c59 * pipe_m_flow_nominal;
  const double c67 = c61 * pipe_m_flow_nominal - c63 * c54;
  W[heatingRegister_valveLinear_dp] =
      c65 * (-0.001 * c66 * c53 - 1e-06 * c67 * c56 + 1e-06 * c59 * c54 * c52);

  // 4. The pressure behind the pipe.
  const double c68 = c61 * U[u_heating_register];
  // c68 to c70 feed only the port_b pressure numerator.
  const double c69 = -0.00054 * c60;
  const double c70 = c63 * c50;
  // port_b.p is solved directly from the determinant, because the pipe2 flow, the pipe flow and
  // the densities all depend on it.
  W[pipe_port_b_p] =
      c65 * (5.4e-07 * c68 * c56 - (c69 - c70) * c53 - 0.001 * c61 * c50 * c52);
  checkRange(W[pipe_port_b_p], "TOVEN_QIV.pipe.port_b.p", boundsPressure);

  // 5. The remaining pressures.
  W[heatExchanger_valveLinear_port_b_p] = c58 * W[heatExchanger_valveLinear_dp] + heatExchangerP;
  // Each pressure below is derived from ones already set, so these steps must keep this order.
  checkRange(W[heatExchanger_valveLinear_port_b_p], "TOVEN_QIV.heatExchanger.valveLinear.port_b.p",
             boundsPressure);
  // c71 is the register valve drop weighted by the opening and is shared by pipe1's inlet pressure
  // and the register outflow.
  const double c71 = W[heatingRegister_valveLinear_dp] * U[u_heating_register];
  W[heatingRegister_pipe1_port_a_p] = registerP - 0.5 * c71;
  checkRange(W[heatingRegister_pipe1_port_a_p], "TOVEN_QIV.heatingRegister.pipe1.port_a.p",
             boundsPressure);
  // c72 plays the same role for the heat exchanger valve.
  const double c72 = U[u_valve] * W[heatExchanger_valveLinear_dp];
  W[pipe_port_a_p] = W[heatExchanger_valveLinear_port_b_p] - 0.00016666666666666666 * c72;
  checkRange(W[pipe_port_a_p], "TOVEN_QIV.pipe.port_a.p", boundsPressure);
  // The valve's port_a is its port_b plus its drop, matching dp = port_a - port_b.
  W[heatExchanger_valveLinear_port_a_p] =
      W[heatExchanger_valveLinear_dp] + W[heatExchanger_valveLinear_port_b_p];
  checkRange(W[heatExchanger_valveLinear_port_a_p], "TOVEN_QIV.heatExchanger.valveLinear.port_a.p",
             boundsPressure);

  // 6. The flows through the pressure losses and valves.
  W[1423] = 0.0005490511215196425 * (W[heatExchanger_valveLinear_port_a_p] - heatExchangerP);
  // The two factors multiply to 1, so W[1439] = heatExchangerP - port_a.p; the pairs below follow
  // the same pattern.
  W[1439] = -1821.3240275918909 * W[1423];
  W[1757] = 0.07068583470577035 * (W[heatingRegister_pipe1_port_a_p] - registerP);
  W[1773] = -14.14710605261292 * W[1757];
  // Built from two values solved above, so it must come after both.
  W[heatingRegister_massFlowRate_Out_port_a_p] =
      W[heatingRegister_valveLinear_dp] + W[pipe_port_a_p];
  checkRange(W[heatingRegister_massFlowRate_Out_port_a_p],
             "TOVEN_QIV.heatingRegister.massFlowRate_Out.port_a.p", boundsPressure);
  W[1650] = 0.031415926535897934 *
            (W[heatingRegister_massFlowRate_Out_port_a_p] - W[heatingRegister_pipe1_port_a_p]);
  // This gives dps_fg[1] = pipe1.port_a.p - massFlowRate_Out.port_a.p.
  W[heatingRegister_pipe1_flowModel_dps_fg_1] = -31.830988618379067 * W[1650];
  // The register outflow reuses c71; a closed register (u_heating_register = 0) gives zero flow.
  W[heatingRegister_port_b_m_flow] = -0.00054 * c71;
  checkRange(W[heatingRegister_port_b_m_flow], "TOVEN_QIV.heatingRegister.port_b.m_flow",
             boundsMassFlow);
  W[heatExchanger_port_b_m_flow] = -5.648333333333334e-08 * c72;
  checkRange(W[heatExchanger_port_b_m_flow], "TOVEN_QIV.heatExchanger.port_b.m_flow",
             boundsMassFlow);
  W[1323] = 0.0005490511215196425 * (W[pipe_port_a_p] - W[heatExchanger_valveLinear_port_b_p]);
  W[1333] = -1821.3240275918909 * W[1323];
  // pipe2's far end is held at 101325, so port_b.p = 101325 gives zero loss.
  W[779] = 0.031415926535897934 * (101325 - W[pipe_port_b_p]);
  W[cleaningChamber_pipe2_flowModel_dps_fg_1] = -31.830988618379067 * W[779];
  W[265] = 0.031415926535897934 * (W[pipe_port_b_p] - W[pipe_port_a_p]);
  W[pipe_flowModel_dps_fg_1] = -31.830988618379067 * W[265];
  // The same linear law as blocks 1, 4 and 5, now applied forwards to give the flow from the loss.
  W[pipe_port_a_m_flow] = 0.001 * pipe_m_flow_nominal * W[pipe_flowModel_dps_fg_1];
  checkRange(W[pipe_port_a_m_flow], "TOVEN_QIV.pipe.port_a.m_flow", boundsMassFlow);

  // 7. The junction of heat exchanger and heating register.
  W[pipe_port_b_h_outflow] = pipePortBMixing(&a);
  // Mixing runs only after the pressures and flows are in W, since the helper reads them through
  // a.
  checkRange(W[pipe_port_b_h_outflow], "TOVEN_QIV.pipe.port_b.h_outflow", boundsSpecificEnthalpy);

  // 8. Air temperatures and densities from the mixed enthalpy.
  W[cleaningChamber_pipe2_flowModel_states_1_T] =
      0.0009945795414988312 * W[pipe_port_b_h_outflow] + 298.15;
  checkRange(W[cleaningChamber_pipe2_flowModel_states_1_T],
             "TOVEN_QIV.cleaningChamber.pipe2.flowModel.states[1].T", boundsSimpleMediumT);
  // Ideal-gas density p / (287.05 T); 101325 Pa at 298.15 K gives about 1.184.
  W[cleaningChamber_pipe2_flowModel_rhos_1] =
      divGuarded(W[pipe_port_b_p], "TOVEN_QIV.pipe.port_b.p",
                 287.0508037566665 * W[cleaningChamber_pipe2_flowModel_states_1_T],
                 "287.0508037566665*TOVEN_QIV.cleaningChamber.pipe2.flowModel.states[1].T");
  checkRange(W[cleaningChamber_pipe2_flowModel_rhos_1],
             "TOVEN_QIV.cleaningChamber.pipe2.flowModel.rhos[1]", boundsDensity);
  // Unlike rhos[1], this density depends on pressure alone.
  W[pipe_flowModel_rhos_2] = 1.1723721636095413e-05 * W[pipe_port_b_p];
  checkRange(W[pipe_flowModel_rhos_2], "TOVEN_QIV.pipe.flowModel.rhos[2]", boundsDensity);
  W[pipe_flowModel_states_1_T] = 0.0009945795414988312 * W[pipe_port_b_h_outflow] + 298.15;
  checkRange(W[pipe_flowModel_states_1_T], "TOVEN_QIV.pipe.flowModel.states[1].T",
             boundsSimpleMediumT);
  W[pipe_flowModel_rhos_1] = divGuarded(W[pipe_port_a_p], "TOVEN_QIV.pipe.port_a.p",
                                        287.0508037566665 * W[pipe_flowModel_states_1_T],
                                        "287.0508037566665*TOVEN_QIV.pipe.flowModel.states[1].T");
  checkRange(W[pipe_flowModel_rhos_1], "TOVEN_QIV.pipe.flowModel.rhos[1]", boundsDensity);

  // 9. The air entering the heating register's pipe.
  W[heatingRegister_massFlowRate_Out_port_a_h_outflow] = massFlowRateOutMixing(&a);
  // Runs after step 8 because it is the second mixing pass over the state now in W.
  checkRange(W[heatingRegister_massFlowRate_Out_port_a_h_outflow],
             "TOVEN_QIV.heatingRegister.massFlowRate_Out.port_a.h_outflow",
             boundsSpecificEnthalpy);
  W[heatingRegister_pipe1_flowModel_states_2_T] =
      0.0009945795414988312 * W[heatingRegister_massFlowRate_Out_port_a_h_outflow] + 298.15;
  checkRange(W[heatingRegister_pipe1_flowModel_states_2_T],
             "TOVEN_QIV.heatingRegister.pipe1.flowModel.states[2].T", boundsSimpleMediumT);
  W[heatingRegister_pipe1_flowModel_rhos_2] =
      divGuarded(W[heatingRegister_massFlowRate_Out_port_a_p],
                 "TOVEN_QIV.heatingRegister.massFlowRate_Out.port_a.p",
                 287.0508037566665 * W[heatingRegister_pipe1_flowModel_states_2_T],
                 "287.0508037566665*TOVEN_QIV.heatingRegister.pipe1.flowModel.states[2].T");
  checkRange(W[heatingRegister_pipe1_flowModel_rhos_2],
             "TOVEN_QIV.heatingRegister.pipe1.flowModel.rhos[2]", boundsDensity);
  // Reads states[1].T as it already stands in W; this function does not compute it.
  W[heatingRegister_pipe1_flowModel_rhos_1] =
      divGuarded(W[heatingRegister_pipe1_port_a_p], "TOVEN_QIV.heatingRegister.pipe1.port_a.p",
                 287.0508037566665 * W[heatingRegister_pipe1_flowModel_states_1_T],
                 "287.0508037566665*TOVEN_QIV.heatingRegister.pipe1.flowModel.states[1].T");
  checkRange(W[heatingRegister_pipe1_flowModel_rhos_1],
             "TOVEN_QIV.heatingRegister.pipe1.flowModel.rhos[1]", boundsDensity);
  // Every range and division check sits inline, and the block itself returns 0.
  return 0;
}

}  // namespace toven
