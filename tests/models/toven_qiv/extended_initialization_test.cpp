// Sections S25 to S29 on the prepared initial point: the condenser drain and
// the fill valve, the walls' surface temperatures, the mixing weights, the
// initial energy balances and power sum, the condenser and fan, and the loop
// of the pump, the tank level and the chamber water pressure with its state
// selection.

#include <cmath>

#include "final_piece_fixture.h"
#include "support/jacobian_check.h"

namespace {

using namespace toven;

class ExtendedInitialization : public FinalPieceTest {
 protected:
  void runSection(SectionBody* body) {
    raised = raises([&] { sectionResult = body(&args); });
  }
  SectionResult sectionResult = sectionContinue;
};

// --- S25 ----------------------------------------------------------------------------

TEST_F(ExtendedInitialization, CondenserDrainsOnlyAbove40DegreesCelsius) {
  struct Case {
    double T;  // the condenser's air temperature
    double p_s5, Xi, drain;
  };
  const double humid = 7367.458076250485 * 0.6221101303068516 / (202650.0 - 7367.458076250485);
  const double Xin = 0.010055730415685207;
  const Case cases[] = {
      {313.15, 0.0, Xin, 0.0},  // exactly 40 degrees Celsius
      {333.15, 7367.458076250485, humid, 0.05 * (Xin - humid)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.T);
    prepareInitialPoint();
    W()[exhaustAirSystem_condenser_T_1_T] = c.T;
    W()[exhaustAirSystem_condenser_boundary1_ports_1_m_flow] = 0.05;
    runSection(extendedInitialSystem1);
    ASSERT_FALSE(raised);
    EXPECT_DOUBLE_EQ(c.T - 273.15, W()[exhaustAirSystem_condenser_fromKelvin_Celsius]);
    EXPECT_EQ(c.p_s5, W()[exhaustAirSystem_condenser_p_s5]);
    EXPECT_EQ(c.Xi, W()[exhaustAirSystem_condenser_boundary1_ports_1_Xi_outflow_1]);
    EXPECT_EQ(c.drain, W()[exhaustAirSystem_condenser_boundary2_ports_1_m_flow]);
  }
}

TEST_F(ExtendedInitialization, FillValveOpensAtOrBelowTheUpperVolume) {
  struct Case {
    double volume;
    double y, fill;
  };
  const Case cases[] = {{0.2275, 1.0, -0.0}, {0.17, 0.0, -0.3}, {0.1, 0.0, -0.3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.volume);
    prepareInitialPoint();
    W()[controllerValve_tank_volume] = c.volume;
    runSection(extendedInitialSystem1);
    ASSERT_FALSE(raised);
    EXPECT_EQ(c.y, W()[controllerValve_hysteresis_y]);
    EXPECT_EQ(c.fill, W()[boundary_MediumFluid_ports_1_m_flow]);
    EXPECT_TRUE(std::signbit(W()[boundary_MediumFluid_ports_1_m_flow]));
    // The tank loses what the chamber and the fill source take.
    EXPECT_EQ(-c.fill * 0.0010044335697769957 * 4.0, W()[der_tank_tank_level]);
  }
}

TEST_F(ExtendedInitialization, PumpPressureRateWhilePort3IsDry) {
  struct Case {
    double outflowStart;
    double dm_flow;
    bool raises;
  };
  const Case cases[] = {{1.0, 0.0, false}, {1.0, 0.5, true}, {0.0, 0.5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.outflowStart << " " << c.dm_flow);
    prepareInitialPoint();
    W()[tank_tank_aboveLevel_3] = 0.0;
    data()->work.discreteStart[6] = c.outflowStart;
    W()[der_cleaningChamber_port_a_m_flow] = c.dm_flow;
    W()[der_tank_idealPump_volume_medium_p] = 7.0;
    m.log.clear();
    runSection(extendedInitialSystem1);
    EXPECT_EQ(c.raises, raised);
    if (c.raises) {
      EXPECT_TRUE(loggedPart("Singular inconsistent scalar system for "
                             "der(TOVEN_QIV.tank.idealPump.volume.medium.p) = ( -(if "));
    } else {
      EXPECT_EQ(0.0, W()[der_tank_idealPump_volume_medium_p]);
    }
  }
}

TEST_F(ExtendedInitialization, WallSurfacesSettleBetweenWallAndRoom) {
  struct Case {
    double Twater;  // tank water = chamber wall's inner temperature is 297.15
  };
  for (double Twater : {297.15, 330.0}) {
    SCOPED_TRACE(Twater);
    prepareInitialPoint();
    X()[tank_tank_medium_T] = Twater;
    ASSERT_EQ(0, runPiece());
    ASSERT_FALSE(raised);
    // The outer surfaces of walls at room temperature stay at room temperature.
    EXPECT_NEAR(297.15, W()[tank_machineWall_thermalResistor1_port_b_T], 1e-9);
    EXPECT_NEAR(297.15, W()[cleaningChamber_machineWall_thermalResistor1_port_b_T], 1e-9);
    EXPECT_NEAR(0.0, F()[cleaningChamber_machineWall_heatCapacitor_T], 1e-12);
    EXPECT_NEAR(0.0, F()[heatLossIntegral], 1e-7);
    // Warmer water heats the tank wall through W[917].
    EXPECT_NEAR((Twater - 297.15) * 83.33333333333333 * 0.00040816326530612246,
                F()[tank_machineWall_heatCapacitor_T], 1e-9);
  }
}

TEST_F(ExtendedInitialization, WallJacobiansMatchDifferences) {
  for (const NlBlockDescriptor* block :
       {&extendedInitializationSystem1, &extendedInitializationSystem2}) {
    for (double T : {250.0, 297.15, 420.0}) {
      SCOPED_TRACE(testing::Message() << block->tag << " at " << T);
      EXPECT_TRUE(jacobianCheck::blockJacobianMatches(block, &args, &T));
    }
  }
}

// --- S26 and S27 ----------------------------------------------------------------------

TEST_F(ExtendedInitialization, MixingWeightOfTheValveJunction) {
  struct Case {
    double s;
    double alpha;
  };
  const Case cases[] = {{1e-3, 1.0}, {1e-10, 1.0}, {5e-11, 0.5}, {2.5e-11, 0.15625}, {0.0, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s);
    prepareInitialPoint();
    W()[pipe_port_a_m_flow] = -c.s;  // leaving the junction through the pipe
    W()[heatingRegister_port_b_m_flow] = 0.0;
    runSection(mixingWeightSimplified);
    EXPECT_EQ(c.s, data()->finalPiece.stream_alpha7.outflowSum);
    EXPECT_EQ(c.alpha, data()->finalPiece.stream_alpha7.alpha);
  }
  // Nothing leaves: both connections weigh 1e-10 and the valve sees the mean.
  // (The derivatives later in the piece take the register's outlet enthalpy.)
  prepareInitialPoint();
  W()[pipe_port_a_m_flow] = 0.0;
  W()[heatingRegister_port_b_h_outflow] = 5000.0;
  for (SectionBody* s : {mixingWeightSimplified, extendedInitialSystem2}) {
    runSection(s);
    ASSERT_FALSE(raised);
  }
  EXPECT_NEAR((5000.0 - 1005.45) / 2, W()[heatExchanger_valveLinear_port_a_h_outflow], 1e-9);
}

TEST_F(ExtendedInitialization, PowerSumOfTheFiveSources) {
  struct Case {
    double u[7];
    double fan;  // W[2061], the fan speed the pieces before derive from u_fan
    double F0;
  };
  const double pump = 2200.0 * std::pow(0.5, 0.7);
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0, 0}, 0.0, 0.0},
      {{1, 1, 1, 1, 0.5, 0, 1}, 0.5, 12632.757 + 550 * 0.5},
      {{1, 1, 1, 1, 1.5, 0, 1}, 1.0, 12632.757 + 550 * 1.0},
      {{0, 0, 0, 0, 0, 0, -0.5}, 0.0, pump},  // the pump counts with |u_pump|
      {{2, 0, 1, 0, 0, 0, 0.5}, 0.0, 2 * 2.757 + 250 + pump},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.F0);
    prepareInitialPoint();
    for (int i = 0; i < 7; ++i) U()[i] = c.u[i];
    W()[2061] = c.fan;
    ASSERT_EQ(0, runPiece());
    EXPECT_NEAR(c.F0, F()[energyIntegral], 1e-9 * (1 + c.F0));
  }
}

TEST_F(ExtendedInitialization, RoomTemperatureIsAnEquilibrium) {
  ASSERT_EQ(0, runPiece());
  ASSERT_FALSE(raised);
  for (int i : {2, 3, 6, 7, 8, 9, 10, 11}) EXPECT_NEAR(0.0, F()[i], 1e-9) << "F[" << i << "]";
  EXPECT_EQ(100416.0, W()[cleaningChamber_port_a_h_outflow]);
}

// --- S28 and S29 ----------------------------------------------------------------------

TEST_F(ExtendedInitialization, CondenserAndFan) {
  struct Case {
    double T;  // condenser air temperature; relation 20 above 313.15
    double h5, dewPoint, h4, Xi;
  };
  const Case cases[] = {
      {297.15, 49456.459092583085, 0.0, 0.0, 0.010055730415685207},
      {333.15, 100629.2827863784, 27.5845193100709, 87622.14176670747, 0.02347045597980842},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.T);
    prepareInitialPoint();
    W()[exhaustAirSystem_condenser_T_1_T] = c.T;
    // Only the initial sections: the derivatives after them take the
    // condenser's inlet from the chamber air again.
    for (SectionBody* s : {extendedInitialSystem1, mixingWeightSimplified, extendedInitialSystem2,
                           condenserMixingWeight, extendedInitialSystem3}) {
      runSection(s);
      ASSERT_FALSE(raised);
    }
    // Fan off: no flow through the condenser, the two inflows weigh alike.
    EXPECT_EQ(0.0, data()->finalPiece.stream_alpha13.alpha);
    EXPECT_DOUBLE_EQ(49456.459092583085, W()[exhaustAirSystem_condenser_h_1_h_out]);
    EXPECT_DOUBLE_EQ(c.Xi, W()[exhaustAirSystem_condenser_boundary1_ports_1_Xi_outflow_1]);
    EXPECT_NEAR(c.h5, W()[exhaustAirSystem_condenser_h_5], 1e-12 * c.h5);
    EXPECT_NEAR(c.dewPoint, W()[1874], 1e-12 * c.dewPoint);
    EXPECT_NEAR(c.h4, W()[1875], 1e-12 * c.h4);
    if (c.dewPoint == 0.0) {
      EXPECT_EQ(0.0, W()[exhaustAirSystem_condenser_HeatPort_b_Q_flow]);
    }
    // The casing at room temperature, the fan off: port_b2.T solves
    // Q_flow = (Gc + 0.096) (port_b2.T - T).
    const double Q = W()[exhaustAirSystem_condenser_HeatPort_b_Q_flow];
    EXPECT_NEAR(297.15 - Q / 0.096, W()[exhaustAirSystem_port_b2_T], 1e-9);
    EXPECT_NEAR(-Q * 0.0005, F()[exhaustAirSystem_fan_heatCapacity_T], 1e-12);
  }
}

TEST_F(ExtendedInitialization, CondenserMixingWeightFollowsTheFlowEitherWay) {
  for (double m_flow : {-1e-3, 1e-3}) {
    prepareInitialPoint();
    W()[exhaustAirSystem_condenser_boundary1_ports_1_m_flow] = m_flow;
    runSection(condenserMixingWeight);
    EXPECT_EQ(1.0, data()->finalPiece.stream_alpha13.alpha);
  }
}

// The selection matrix picks two different candidates, one per column.
::testing::AssertionResult isSelection(const double* S) {
  int rows[2];
  for (int k = 0; k < 2; ++k) {
    int ones = 0;
    for (int j = 0; j < 4; ++j) {
      if (S[4 * k + j] == 1.0) {
        ++ones;
        rows[k] = j;
      } else if (S[4 * k + j] != 0.0) {
        return ::testing::AssertionFailure() << "S(" << j << ", " << k << ") = " << S[4 * k + j];
      }
    }
    if (ones != 1) return ::testing::AssertionFailure() << "column " << k << " has " << ones;
  }
  if (rows[0] == rows[1]) return ::testing::AssertionFailure() << "both columns pick " << rows[0];
  return ::testing::AssertionSuccess();
}

// The loop keeps the two candidates it selects as states and solves for the
// other two: at room temperature the pump's lag and pressure are selected,
// so the level follows the pump pressure and the chamber's water pressure
// the pump's minimum flow.
TEST_F(ExtendedInitialization, PumpLoopSolvesForTheCandidatesItDoesNotSelect) {
  for (double level : {0.91, 0.5}) {
    SCOPED_TRACE(level);
    prepareInitialPoint();
    const double m_flow = 0.000333;
    W()[tank_idealPump_volume_medium_p] =
        101325.0 + 9763.363446899999 * level - 0.17816322639246499 * m_flow * m_flow;
    W()[cleaningChamber_volume_water_medium_p] = 101325.0;  // far from the flow's pressure
    ASSERT_EQ(0, runPiece());
    ASSERT_FALSE(raised);
    const double* S = &W()[stateSelectionMatrix];
    ASSERT_TRUE(isSelection(S));
    EXPECT_EQ(1.0, S[0]);      // X[12]: the pump's lag
    EXPECT_EQ(1.0, S[4 + 1]);  // X[13]: the pump pressure
    EXPECT_EQ(0.0, X()[selectedState1]);
    EXPECT_EQ(W()[tank_idealPump_volume_medium_p], X()[selectedState2]);
    EXPECT_NEAR(m_flow, W()[cleaningChamber_port_a_m_flow], 1e-10);
    EXPECT_NEAR(level, W()[tank_tank_level], 1e-9);
    EXPECT_GT(W()[cleaningChamber_volume_water_medium_p], 101325.0);
    EXPECT_EQ(W()[der_tank_idealPump_firstOrder_y], F()[selectedState1]);
    EXPECT_EQ(W()[der_tank_idealPump_volume_medium_p], F()[selectedState2]);
    EXPECT_EQ(1, did()->stateSelectionChanged);
  }
}

TEST_F(ExtendedInitialization, PumpLoopJacobianMatchesDifferences) {
  struct Case {
    const char* name;
    double aboveLevel, outflowStart;
    double y;      // the pump lag; below 0.0001 the limiter holds the flow at 0.000333
    double pWater;  // the chamber water's pressure; below 101325 the inlet flows back
    double lambda;
  };
  const Case cases[] = {
      {"level above the port, limiter free", 1, 1, 0.01, 101400.0, 1.0},
      {"level above the port, limiter holding", 1, 1, 0.0, 101400.0, 1.0},
      {"backflow", 1, 1, 0.01, 101250.0, 1.0},
      {"homotopy", 1, 1, 0.01, 101400.0, 0.5},
      {"homotopy, limiter holding", 1, 1, 0.0, 101250.0, 0.5},
      {"dry port, outflow", 0, 1, 0.01, 101400.0, 1.0},
      {"dry port, no outflow", 0, 0, 0.01, 101250.0, 0.5},
  };
  const double selection[8] = {1, 0, 0, 0, 0, 1, 0, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prepareInitialPoint();
    did()->initialCall = 0;  // no new selection: rows 2 and 3 stay as set
    did()->eventEvaluation = 0;
    did()->lambda = c.lambda;
    W()[tank_tank_aboveLevel_3] = c.aboveLevel;
    data()->work.discreteStart[6] = c.outflowStart;
    for (int i = 0; i < 8; ++i) W()[stateSelectionMatrix + i] = selection[i];
    const double x[4] = {c.y, 105000.0, 0.8, c.pWater};
    EXPECT_TRUE(jacobianCheck::blockJacobianMatches(&extendedInitializationSystem3, &args, x));
  }
}

// The initial equations read one outflow flag of tank port 3, the start value
// the lambda = 0 section keeps, wherever they need its pre-value.
TEST_F(ExtendedInitialization, OnePreValueOfThePortOutflowFlag) {
  W()[tank_tank_aboveLevel_3] = 0.0;
  W()[tank_idealPump_volume_medium_p] = 101000.0;
  for (double startValue : {1.0, 0.0}) {
    SCOPED_TRACE(startValue);
    data()->work.discreteStart[6] = startValue;
    data()->discretePre[0][0] = 1.0 - startValue;
    NlEvaluation e{};
    e.args = &args;
    double r[4];
    e.residual = r;
    extendedInitializationSystem3.residual(&e, r);
    EXPECT_EQ(startValue != 0 ? -W()[cleaningChamber_port_a_m_flow]
                              : W()[tank_idealPump_volume_medium_p] - 101325.0,
              r[0]);
    // Before the loop: the port lets water out while its flag's start is set
    // and the pump volume is not above ambient (no flow into the chamber).
    W()[cleaningChamber_port_a_m_flow] = 0.0;
    raised = raises([this] { extendedInitialSystem3(&args); });
    EXPECT_EQ(startValue, W()[tank_tank_ports_m_flow_out_3]);
  }
}

TEST_F(ExtendedInitialization, TerminateBeforeThePieceLetsItsBlocksSolve) {
  qiErr = qiTerminatedByModel;
  EXPECT_EQ(qiTerminatedByModel, runPiece());
  EXPECT_FALSE(raised);
  EXPECT_NEAR(297.15, W()[tank_machineWall_thermalResistor1_port_b_T], 1e-9);
  EXPECT_NEAR(297.15, W()[cleaningChamber_machineWall_thermalResistor1_port_b_T], 1e-9);
  EXPECT_TRUE(isSelection(&W()[stateSelectionMatrix]));
}

TEST_F(ExtendedInitialization, SelectionIsReportedUnderItsFlags) {
  struct Case {
    int flags;
    int demandLevel;
    int reports;
  };
  const Case cases[] = {
      {0, demandInitial, 0},
      {0x2000, demandInitial, 1},  // at every new selection
      {0x4000, demandTerminal, 1},  // in the terminal section
      {0x4000, demandInitial, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    prepareInitialPoint();
    m.log.clear();
    IUSER()[BS_messageFlags] = c.flags;
    demand = c.demandLevel;
    raised = raises([this] { extendedInitialSystem3(&args); });
    ASSERT_FALSE(raised);
    int reports = 0;
    for (const std::string& t : m.texts()) reports += t.rfind("Selected at 0:\n ", 0) == 0;
    // Every Jacobian of the solve selects again in the initial call.
    if (c.reports == 0) {
      EXPECT_EQ(0, reports);
    } else {
      EXPECT_GE(reports, c.reports);
    }
  }
}

TEST_F(ExtendedInitialization, ASelectionChangeInAnEventIsSolvedAgain) {
  // The second pass of a re-initialisation at an event, with a selection
  // that fixes the level and the chamber water pressure.
  did()->initialCall = 0;
  did()->reinitPhase = 2;
  W()[tank_idealPump_firstOrder_y] = 0.001;  // above the limiter
  const double wrong[8] = {0, 0, 1, 0, 0, 0, 0, 1};
  for (int i = 0; i < 8; ++i) W()[stateSelectionMatrix + i] = wrong[i];
  X()[selectedState1] = W()[tank_tank_level];
  X()[selectedState2] = W()[cleaningChamber_volume_water_medium_p];
  IUSER()[BS_messageFlags] = 0x2000;
  m.log.clear();
  raised = raises([this] { sectionResult = extendedInitialSystem3(&args); });
  ASSERT_FALSE(raised);
  ASSERT_EQ(sectionContinue, sectionResult);
  const double* S = &W()[stateSelectionMatrix];
  ASSERT_TRUE(isSelection(S));
  EXPECT_TRUE(S[2] == 0.0 || S[6] == 0.0);  // no longer the level and the water pressure both
  EXPECT_EQ(1, did()->stateSelectionChanged);
  EXPECT_TRUE(loggedPart("Selected at 0:\n "));
  EXPECT_EQ(0, IUSER()[BS_stepEvent]);
}

}  // namespace
