// The homotopy-simplified blocks: their closed forms, their singular cases,
// and the linear air network of block 3.

#include <cmath>
#include <string>

#include "models/toven_qiv/piece5.h"
#include "models/toven_qiv/slots.h"
#include "toven_fixture.h"

namespace {

using namespace toven;

// Calls the simplified nonlinear blocks directly with the fixture's arguments and checks their
// results in W.
class SimplifiedBlocks : public TovenTest {
 protected:
  int call(NlSimplifiedBlock* block) {
    // Passes every field of args by position, in the block's parameter order.
    return block(args.idemand, args.demandDone, args.time, args.X, args.XD, args.U, args.DP,
                 args.IP, args.LP, args.F, args.Y, args.W, args.Z, args.DUSER, args.IUSER,
                 args.strings, args.did, args.QiErr);
  }
  // Runs the block armed; true when it raised.
  bool raises(NlSimplifiedBlock* block) {
    // Starts at -1 so that a block that never returned would fail the check below.
    int result = -1;
    const bool raised = armed([&] { result = call(block); });
    // The return value is checked only when the block did not raise.
    if (!raised) {
      EXPECT_EQ(0, result);
    }
    return raised;
  }
  // The air network's data as the constant section and the initial section
  // leave it for block 3.
  void airNetwork(double u_valve_, double u_heating_register_) {
    // Every nominal flow is 1 and the two pipe pressures differ by 425 Pa. Outflow enthalpies are
    // 1005.45 times the temperature's offset from 298.15: 297.15 K gives -1005.45, and 310 K gives
    // 11914.5825.
    double* W = this->W();
    for (int w : {pipe_flowModel_m_flow_nominal, cleaningChamber_pipe2_flowModel_m_flow_nominal,
                  heatingRegister_pipe1_flowModel_m_flow_nominal})
      W[w] = 1.0;
    m.c->x[heatExchanger_pipe_mediums_1_p] = 101325.0;
    m.c->x[heatingRegister_pipe4_mediums_1_p] = 100900.0;
    m.c->inputs[u_valve] = u_valve_;
    m.c->inputs[u_heating_register] = u_heating_register_;
    W[heatExchanger_port_b_h_outflow] = (297.15 - 298.15) * 1005.45;
    W[heatingRegister_port_b_h_outflow] = (310.0 - 298.15) * 1005.45;
    W[heatingRegister_pipe1_flowModel_states_1_T] = 310.0;
  }
};

TEST_F(SimplifiedBlocks, ScalarLoopsInClosedForm) {
  double* W = this->W();
  W[cleaningChamber_port_a_m_flow] = 0.000333;
  W[der_cleaningChamber_port_a_m_flow] = -0.0123;
  W[cleaningChamber_pipe1_flowModel_m_flow_nominal] = 1.0;
  W[cleaningChamber_pipe_flowModel_m_flow_nominal] = 2.0;
  W[boundary1_ports_1_m_flow] = -0.054;
  W[heatingRegister_pipe_flowModel_m_flow_nominal] = 1.0;
  W[heatingRegister_pipe_port_b_p] = 100800.0;

  ASSERT_FALSE(raises(SolveSimplifiedBlock1));
  // dps_fg is the flow over 0.001 times the nominal flow: 0.000333 / 0.001 = 0.333.
  EXPECT_EQ(W[cleaningChamber_port_a_m_flow] / (0.001 * 1.0),
            W[cleaningChamber_pipe1_flowModel_dps_fg_1]);
  ASSERT_FALSE(raises(SolveSimplifiedBlock2));
  // The derivative block uses the same divisor: -0.0123 / 0.001 = -12.3.
  EXPECT_EQ(-0.0123 / (0.001 * 1.0), W[der_cleaningChamber_pipe1_flowModel_dps_fg_1]);
  ASSERT_FALSE(raises(SolveSimplifiedBlock4));
  // A nominal flow of 2 halves the result: 0.000333 / 0.002 = 0.1665.
  EXPECT_EQ(0.000333 / (0.001 * 2.0), W[cleaningChamber_pipe_flowModel_dps_fg_1]);
  ASSERT_FALSE(raises(SolveSimplifiedBlock5));
  // The flow into the register is the negated boundary flow: 0.054 / 0.001 = 54.
  EXPECT_DOUBLE_EQ(54.0, W[heatingRegister_pipe_flowModel_dps_fg_1]);
  // The loss of 54 Pa ahead of port b.
  EXPECT_NEAR(100854.0, W[heatingRegister_pipe_port_a_p], 1e-9);
  // The density is port a's pressure times the factor shown.
  EXPECT_EQ(1.1723721636095413e-05 * W[heatingRegister_pipe_port_a_p],
            W[heatingRegister_pipe_flowModel_rhos_1]);
}

// Each block divides by a multiple of its nominal flow, so zero makes the scalar equation singular
// whatever the flow is.
TEST_F(SimplifiedBlocks, AZeroNominalFlowIsAnAlwaysSingularEquation) {
  struct Case {
    NlSimplifiedBlock* block;
    int nominal;
    const char* text;
  };
  // The expected texts print the negated zero denominator as -0 and the positive one as 0.
  const Case cases[] = {
      {SolveSimplifiedBlock1, cleaningChamber_pipe1_flowModel_m_flow_nominal,
       "for TOVEN_QIV.cleaningChamber.pipe1.flowModel.dps_fg[1] = ( "
       "-TOVEN_QIV.cleaningChamber.port_a.m_flow)/"
       "((-0.001)*TOVEN_QIV.cleaningChamber.pipe1.flowModel.m_flow_nominal) = -0.000333/-0"},
      {SolveSimplifiedBlock2, cleaningChamber_pipe1_flowModel_m_flow_nominal,
       "for der(TOVEN_QIV.cleaningChamber.pipe1.flowModel.dps_fg[1]) = ( "
       "-der(TOVEN_QIV.cleaningChamber.port_a.m_flow))/"
       "((-0.001)*TOVEN_QIV.cleaningChamber.pipe1.flowModel.m_flow_nominal) = -0.5/-0"},
      {SolveSimplifiedBlock4, cleaningChamber_pipe_flowModel_m_flow_nominal,
       "for TOVEN_QIV.cleaningChamber.pipe.flowModel.dps_fg[1] = ( "
       "-TOVEN_QIV.cleaningChamber.port_a.m_flow)/"
       "((-0.001)*TOVEN_QIV.cleaningChamber.pipe.flowModel.m_flow_nominal) = -0.000333/-0"},
      {SolveSimplifiedBlock5, heatingRegister_pipe_flowModel_m_flow_nominal,
       "for TOVEN_QIV.heatingRegister.pipe.flowModel.dps_fg[1] = ( -boundary1.ports[1].m_flow)/"
       "(0.001*TOVEN_QIV.heatingRegister.pipe.flowModel.m_flow_nominal) = 0.054/0"},
  };
  for (const Case& c : cases) {
    m.log.clear();
    W()[cleaningChamber_port_a_m_flow] = 0.000333;
    W()[der_cleaningChamber_port_a_m_flow] = 0.5;
    W()[boundary1_ports_1_m_flow] = -0.054;
    // Only the case's own nominal is zeroed; the flows are reset each pass because a raise can
    // leave them part-written.
    W()[c.nominal] = 0.0;
    EXPECT_TRUE(raises(c.block)) << c.text;
    const std::string log = logText();
    EXPECT_NE(std::string::npos,
              log.find("Error: Scalar system is always singular, it may be possible to evaluate "
                       "parameters to avoid this, "))
        << log;
    EXPECT_NE(std::string::npos, log.find(c.text)) << log;
  }
}

// Block 3 solves the air network with every flow law at its linear
// simplified form: each of the six equations holds at its result.
TEST_F(SimplifiedBlocks, TheAirNetworkSatisfiesItsLinearEquations) {
  // The valve inputs at both ends of 0..1 and at one interior mix.
  const double inputs[][2] = {{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}, {0.3, 0.7}};
  for (const auto& in : inputs) {
    airNetwork(in[0], in[1]);
    ASSERT_FALSE(raises(SolveSimplifiedBlock3)) << logText();
    const double* W = this->W();
    const double pipeFlow = W[pipe_port_a_m_flow];
    const double heatExchangerFlow = W[heatExchanger_port_b_m_flow];
    const double registerFlow = W[heatingRegister_port_b_m_flow];
    // Six residuals that must vanish at the block's result: the two linear flow laws, three W
    // entries addressed by raw index that are linear in a branch flow, and the junction where the
    // three flows sum to zero.
    const double balance[6] = {
        pipeFlow - 0.001 * W[cleaningChamber_pipe2_flowModel_m_flow_nominal] *
                       W[cleaningChamber_pipe2_flowModel_dps_fg_1],
        W[1333] + 2950.722927117143 * heatExchangerFlow,
        W[1439] + 1475.3614635585716 * heatExchangerFlow,
        registerFlow + 0.001 * W[heatingRegister_pipe1_flowModel_m_flow_nominal] *
                           W[heatingRegister_pipe1_flowModel_dps_fg_1],
        W[1773] + 925.925925925926 * registerFlow,
        heatExchangerFlow + registerFlow + pipeFlow};
    // Rounding of pressures near 1e5 Pa, relative 1e-14.
    for (int i = 0; i < 6; ++i)
      EXPECT_NEAR(0.0, balance[i], 1e-9) << "u_valve " << in[0] << ", u_heating_register "
                                          << in[1] << ", equation " << i;
    // The flows run from the chamber side through the network.
    EXPECT_EQ(in[0] == 0, heatExchangerFlow == 0);
    // A register input of exactly zero gives a register flow of exactly zero; the line above ties
    // u_valve to the heat exchanger flow in the same way.
    EXPECT_EQ(in[1] == 0, registerFlow == 0);
  }
}

TEST_F(SimplifiedBlocks, WithBothValvesShutTheJunctionMixesItsOutflowsEvenly) {
  airNetwork(0.0, 0.0);
  ASSERT_FALSE(raises(SolveSimplifiedBlock3));
  const double* W = this->W();
  EXPECT_EQ(0.0, W[heatingRegister_port_b_m_flow]);
  EXPECT_EQ(0.0, W[heatExchanger_port_b_m_flow]);
  // With no flow through either branch, the pipe's outflow enthalpy is the plain mean: (-1005.45 +
  // 11914.5825) / 2 = 5454.56625.
  EXPECT_DOUBLE_EQ((W[heatExchanger_port_b_h_outflow] + W[heatingRegister_port_b_h_outflow]) / 2,
                   W[pipe_port_b_h_outflow]);
  // Piece 5's stream_alpha1 holds alpha at zero for this all-zero-flow case.
  EXPECT_EQ(0.0, modelData(did())->work.piece5.stream_alpha1.alpha);
}

TEST_F(SimplifiedBlocks, AZeroDeterminantIsADivisionByZero) {
  airNetwork(1.0, 1.0);
  for (int w : {pipe_flowModel_m_flow_nominal, cleaningChamber_pipe2_flowModel_m_flow_nominal,
                heatingRegister_pipe1_flowModel_m_flow_nominal})
    W()[w] = 0.0;
  EXPECT_TRUE(raises(SolveSimplifiedBlock3));
  const std::string log = logText();
  EXPECT_NE(std::string::npos,
            log.find("Model error - division by zero: (1.0) / "
                     "(5.4E-07*((TOVEN_QIV.cleaningChamber.pipe2.flowModel.m_flow_nominal+TOVEN_"
                     "QIV.pipe.flowModel.m_flow_nominal)*((1.6666666666666668E-07*(TOVEN_QIV."
                     "heatingRegister.pipe1.flowModel.m_flow_nominal*u_valve)-"))
      << log;
}

}  // namespace
