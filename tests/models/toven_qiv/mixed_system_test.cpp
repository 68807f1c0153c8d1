// The first stretches of the derivatives on the prepared initial point:
// simulation.nonlinear[1] with its run-time state selection, the mixed
// system's fixed-point passes and crossing shortening, the medium checks, the
// chamber air and the condenser streams, the tank controller and the
// selected states' derivatives.

#include <cmath>
#include <cstdio>
#include <string>

#include "final_piece_fixture.h"
#include "models/toven_qiv/mixed_system.h"
#include "support/jacobian_check.h"

namespace {

using namespace toven;

class MixedSystem : public FinalPieceTest {
 protected:
  MixedSystem() { dynamicCall(false); }

  // A derivatives evaluation after the initialisation; the inlet pipe's
  // reciprocal is taken afresh as after a parameter change.
  void dynamicCall(bool event) {
    did()->initialCall = 0;
    did()->eventEvaluation = event;
    did()->parametersChanged = 1;
    demand = demandDerivatives;
    m.c->demandDone = 2;
  }

  // Column 0 picks candidate i for X[12], column 1 candidate j for X[13]; the
  // states take the candidates' values.
  void select(int i, int j) {
    double* S = &W()[stateSelectionMatrix];
    for (int k = 0; k < 8; ++k) S[k] = 0.0;
    S[i] = 1.0;
    S[4 + j] = 1.0;
    X()[selectedState1] = candidate(i);
    X()[selectedState2] = candidate(j);
  }
  double& candidate(int j) { return *nlSlotAddress(&args, stateCandidateSlots[j]); }
  // The loop starts from the candidates' current values.
  void startFromCurrentValues() {
    for (int j = 0; j < 4; ++j) data()->savedValues[savedLatest][j] = candidate(j);
  }

  // Runs a stretch with the evaluation's jump armed: true when it went on
  // without an error.
  bool runs(SectionBody* stretch) {
    result = sectionContinue;
    raised = raises([&] { result = stretch(&args); });
    return !raised && result == sectionContinue;
  }
  SectionResult result = sectionContinue;

  int count(const std::string& text) const {
    int n = 0;
    for (const std::string& t : m.texts()) n += t == text;
    return n;
  }
};

// --- simulation.nonlinear[1] --------------------------------------------------------

TEST_F(MixedSystem, LoopJacobianMatchesDifferences) {
  struct Case {
    const char* name;
    double aboveLevel, outflowPre;
    double pumpY;            // the limiter passes 3.33 y between 0.000333 and 1e60
    double chamberPressure;  // the inlet flow runs from 101325 Pa to it
    double lambda;
  };
  const Case cases[] = {
      {"above port, filling", 1, 0, 0.5, 101825, 1.0},
      {"above port, filling, lambda 0.5", 1, 0, 0.5, 101825, 0.5},
      {"above port, flowing back", 1, 0, 0.5, 100825, 1.0},
      {"dry port, outflow blocked", 0, 1, 0.5, 101825, 1.0},
      {"dry port, outflow open", 0, 0, 0.5, 100825, 0.5},
      {"limiter at its minimum", 1, 0, 1e-5, 101825, 1.0},
      {"limiter at its minimum, lambda 0.5", 1, 0, 1e-5, 100825, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prepareInitialPoint();
    dynamicCall(false);
    did()->lambda = c.lambda;
    W()[tank_tank_aboveLevel_3] = c.aboveLevel;
    data()->discretePre[0][0] = c.outflowPre;
    select(2, 3);
    const double x[4] = {c.pumpY, 110000.0, 0.5, c.chamberPressure};
    ::testing::AssertionResult matches = ::testing::AssertionFailure();
    raised = raises([&] {
      matches = jacobianCheck::blockJacobianMatches(&simulationSystem1, &args, x);
    });
    ASSERT_FALSE(raised);
    EXPECT_TRUE(matches);
    // Flows of both signs and both limiter states were reached.
    const double m_flow = W()[cleaningChamber_port_a_m_flow];
    EXPECT_EQ(c.chamberPressure > 101325, m_flow > 0) << m_flow;
  }
}

TEST_F(MixedSystem, SelectionChangesOnlyInEventsAndOtherwiseAsksForAStepEvent) {
  // The tank level as a state while the port is covered: the balance at port
  // 3 ties the level to the pump pressure, which the selection prefers.
  data()->discretePre[0][0] = 0;
  select(0, 2);
  startFromCurrentValues();
  const double before[8] = {1, 0, 0, 0, 0, 0, 1, 0};

  ASSERT_TRUE(runs(derivativesMixedSystem));
  EXPECT_EQ(1, IUSER()[BS_stepEvent]);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(before[k], W()[stateSelectionMatrix + k]) << k;
  EXPECT_EQ(0, did()->stateSelectionChanged);

  IUSER()[BS_stepEvent] = 0;
  dynamicCall(true);
  ASSERT_TRUE(runs(derivativesMixedSystem));
  EXPECT_EQ(0, qiErr);
  EXPECT_EQ(0, IUSER()[BS_stepEvent]);
  EXPECT_EQ(1, did()->stateSelectionChanged);
  // The level is no state any more.
  EXPECT_EQ(0.0, W()[stateSelectionMatrix + 2]);
  EXPECT_EQ(0.0, W()[stateSelectionMatrix + 6]);
  // The new states are the selected candidates at the solution.
  for (int col = 0; col < 2; ++col) {
    double picked = 0.0, ones = 0.0;
    for (int j = 0; j < 4; ++j) {
      picked += W()[stateSelectionMatrix + 4 * col + j] * candidate(j);
      ones += W()[stateSelectionMatrix + 4 * col + j];
    }
    EXPECT_EQ(1.0, ones);
    EXPECT_NEAR(picked, X()[selectedState1 + col], 1e-9 * std::fabs(picked));
  }
}

// --- The mixed system -----------------------------------------------------------------

TEST_F(MixedSystem, AChangedLevelFlagSolvesTheLoopAgain) {
  // The dry port with the level 0.5 m as a state: the level covers the port,
  // and the loop is solved once more with the port's pressure balance.
  W()[tank_tank_aboveLevel_3] = 0.0;
  data()->discretePre[0][0] = 0.0;
  data()->discretePre[0][1] = 0.0;
  W()[tank_tank_level] = 0.5;
  select(0, 2);
  startFromCurrentValues();
  IUSER()[BS_messageFlags] = MF_eventMessages;
  dynamicCall(true);
  ASSERT_TRUE(runs(derivativesMixedSystem));
  EXPECT_EQ(0, qiErr);
  EXPECT_EQ(1.0, W()[tank_tank_aboveLevel_3]);
  EXPECT_EQ(0.5, W()[tank_tank_levelAbovePort_3]);
  const double m_flow = W()[cleaningChamber_port_a_m_flow];
  EXPECT_NEAR(101325.0 + 9763.363446899999 * 0.5 - 0.17816322639246499 * m_flow * m_flow,
              W()[tank_idealPump_volume_medium_p], 1e-6);
  EXPECT_TRUE(m.logged("  Variable TOVEN_QIV.tank.tank.aboveLevel[3] = 1 at time 0"));
}

// The chamber inlet pipe without its nominal pressure drop: every evaluation
// of the loop fails.
class UnsolvableLoop : public MixedSystem {
 protected:
  UnsolvableLoop() {
    W()[cleaningChamber_pipe1_flowModel_dp_nominal] = 0.0;
    startFromCurrentValues();
  }
};

TEST_F(UnsolvableLoop, InAnEventAsksForAnotherEventIteration) {
  dynamicCall(true);
  ASSERT_TRUE(runs(derivativesMixedSystem));
  EXPECT_EQ(0, qiErr);
  EXPECT_EQ(0, did()->mixedSystemError);
  EXPECT_EQ(1, did()->eventIterationNeeded);
  EXPECT_EQ(1, did()->eventChanged);
  EXPECT_EQ(1, did()->keepParametersChanged);
  EXPECT_EQ(0, count("Fixed point iterating to handle problem."));
}

TEST_F(UnsolvableLoop, BetweenEventsFailsAfterThirteenPasses) {
  struct Case {
    const char* name;
    int flags;
    int iterationNeeded;  // asked for elsewhere in the evaluation
  };
  const Case cases[] = {{"plain", 0, 0},
                        {"event messages", MF_eventMessages, 0},
                        {"quiet", MF_quiet, 0},
                        {"event iteration asked for", 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m.log.clear();
    qiErr = 0;
    did()->mixedSystemError = 0;
    did()->eventIterationNeeded = c.iterationNeeded;
    IUSER()[BS_messageFlags] = c.flags;
    EXPECT_FALSE(runs(derivativesMixedSystem));
    EXPECT_FALSE(raised);
    EXPECT_EQ(sectionLeavePiece, result);
    // Between events no event iteration is certain to solve the loop again.
    EXPECT_EQ(qiEvaluationError, qiErr);
    EXPECT_EQ(c.flags & MF_quiet ? 0 : mixedSystemPassLimit,
              count("Fixed point iterating to handle problem."));
    EXPECT_EQ(c.flags & MF_eventMessages ? 1 : 0,
              count("Fix point iteration did not converge at time : 0"));
  }
}

TEST_F(MixedSystem, ThePassLimitFailsUnlessAnotherEventIterationSolvesAgain) {
  struct Case {
    const char* name;
    int iterationNeeded, lastPassFailed, eventEvaluation, restartIteration;
    int fails;
  };
  const Case cases[] = {
      {"no event iteration asked for", 0, 0, 1, 1, 1},
      {"flag still changing, iteration asked for", 1, 0, 0, 1, 0},
      {"failed solve, next event iteration", 1, 1, 1, 3, 0},
      {"failed solve, at the restart limit", 1, 1, 1, 25, 0},
      {"failed solve, past the restart limit", 1, 1, 1, 26, 1},
      {"failed solve between events", 1, 1, 0, 1, 1},
  };
  for (const Case& c : cases) {
    did()->eventIterationNeeded = c.iterationNeeded;
    did()->eventEvaluation = c.eventEvaluation;
    did()->restartIteration = c.restartIteration;
    did()->restartLimit = 25;
    EXPECT_EQ(c.fails, mixedSystemFailsAtPassLimit(did(), c.lastPassFailed)) << c.name;
  }
}

// The discrete part on a step from the snapshot (level 0.03, relation 11 last
// seen at +0.004) to the loop's solution at level 0.02.
class Shortening : public MixedSystem {
 protected:
  Shortening() {
    dynamicCall(true);
    data()->discretePre[0][1] = 0.0;
    W()[tank_tank_aboveLevel_3] = 1.0;
    double* snapshot = data()->mixedSystem.snapshot;
    for (int i = 0; i < mixedSnapshotCount; ++i) snapshot[i] = W()[mixedSnapshotSlots[i]];
    snapshot[levelIndex()] = 0.03;
    W()[tank_tank_level] = 0.02;
    RelationSlot& r11 = data()->relations[10];
    r11.active = 1;
    r11.state = 1;
    r11.value = 0.004;
  }
  static int levelIndex() {
    for (int i = 0; i < mixedSnapshotCount; ++i)
      if (mixedSnapshotSlots[i] == tank_tank_level) return i;
    return -1;
  }
};

TEST_F(Shortening, StepsBackToJustPastTheLevelCrossing) {
  // The selection of the pass differs from the snapshot's.
  select(0, 1);
  data()->mixedSystem.snapshot[7] = 0.0;  // W[2192]
  data()->mixedSystem.snapshot[0] = 1.0;  // W[2199]
  IUSER()[BS_messageFlags] = MF_eventMessages;
  int iterateAgain = 0;
  raised = raises([&] { mixedSystemDiscretePart(&args, 1, &iterateAgain); });
  ASSERT_FALSE(raised);
  EXPECT_EQ(1, iterateAgain);
  // The crossing lies at 0.4 of the step; the step ends 0.001 of it later.
  const double theta = 0.004 / (0.004 - (0.02 - 0.026000000000000002)) + 0.001;
  const double level = W()[tank_tank_level];
  EXPECT_EQ(0.03 + (0.02 - 0.03) * theta, level);
  EXPECT_LT(level, 0.026000000000000002);
  EXPECT_GT(level, 0.026000000000000002 - 0.001 * 0.01 - 1e-12);
  EXPECT_EQ(0.0, W()[tank_tank_aboveLevel_3]);  // decided at the shortened point
  EXPECT_EQ(level, data()->mixedSystem.snapshot[levelIndex()]);
  char shorter[80];
  snprintf(shorter, sizeof shorter, "Shorter attempt for mixed equation system %.16G", theta);
  EXPECT_TRUE(m.logged(shorter)) << shorter;
  // The selection matrix is taken whole from the pass.
  const double S[8] = {1, 0, 0, 0, 0, 1, 0, 0};
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(S[k], W()[stateSelectionMatrix + k]) << k;
    EXPECT_EQ(S[7 - k], data()->mixedSystem.snapshot[k]) << k;
  }
}

TEST_F(Shortening, IsToldOnlyWithEventMessages) {
  int iterateAgain = 0;
  raised = raises([&] { mixedSystemDiscretePart(&args, 1, &iterateAgain); });
  ASSERT_FALSE(raised);
  EXPECT_EQ(1, iterateAgain);
  EXPECT_LT(W()[tank_tank_level], 0.026000000000000002);
  for (const std::string& t : m.texts())
    EXPECT_EQ(std::string::npos, t.find("Shorter attempt")) << t;
}

TEST_F(Shortening, AJacobianRunLeavesTheFlag) {
  IUSER()[BS_jacobianRunning] = 1;
  int iterateAgain = 0;
  raised = raises([&] { mixedSystemDiscretePart(&args, 0, &iterateAgain); });
  ASSERT_FALSE(raised);
  EXPECT_EQ(0, iterateAgain);
  EXPECT_EQ(1.0, W()[tank_tank_aboveLevel_3]);  // the level is below 0.026 all the same
}

TEST_F(Shortening, NeedsASignChangeAndAnEventAfterTheFirstPass) {
  struct Case {
    const char* name;
    int shorten;
    double before;  // relation 11 at the snapshot
  };
  const Case cases[] = {{"first pass or between events", 0, 0.004},
                        {"at the crossing before the step", 1, 0.0},
                        {"no sign change", 1, -0.001}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    data()->relations[10].value = c.before;
    W()[tank_tank_level] = 0.02;
    W()[tank_tank_aboveLevel_3] = 0.0;
    m.log.clear();
    int iterateAgain = 0;
    raised = raises([&] { mixedSystemDiscretePart(&args, c.shorten, &iterateAgain); });
    ASSERT_FALSE(raised);
    EXPECT_EQ(0, iterateAgain);  // the flag stayed 0 at the solution
    EXPECT_EQ(0.02, W()[tank_tank_level]);
    EXPECT_EQ(0.02, data()->mixedSystem.snapshot[levelIndex()]);
    EXPECT_TRUE(m.log.empty());
  }
}

TEST_F(MixedSystem, TheLevelFlagKeepsItsHysteresisThroughItsPreValue) {
  struct Case {
    double level, pre, flag;
  };
  const Case cases[] = {{0.03, 0, 1}, {0.02, 0, 0}, {0.02, 1, 1}, {-0.02, 1, 1}, {-0.03, 1, 0}};
  dynamicCall(true);
  for (const Case& c : cases) {
    W()[tank_tank_level] = c.level;
    data()->discretePre[0][1] = c.pre;
    double flag = -1;
    raised = raises([&] { flag = tankPort3LevelFlag(&args); });
    EXPECT_EQ(c.flag, flag) << c.level << " " << c.pre;
  }
}

// --- Medium checks, moist air and condenser ---------------------------------------

TEST_F(MixedSystem, MediumAndTankAssertionsEndTheEvaluation) {
  struct Case {
    const char* name;
    int slot;
    double value;
    const char* message;
  };
  const Case cases[] = {
      {"chamber water pressure", cleaningChamber_volume_water_medium_p, -5.0,
       "  Pressure (= -5 Pa) of medium \"SimpleLiquidWater\" is negative\n(Temperature = 297.15 K)\n"
       "  Failed condition: TOVEN_QIV.cleaningChamber.volume_water.medium.p >= 0.0\n"},
      {"overflow", tank_tank_level, 0.93,
       "  Tank starts to overflow (level = height = 0.93)\n"
       "  Failed condition: TOVEN_QIV.tank.tank.level <= 0.92\n"},
      {"tank mass", tank_tank_m, -1.0,
       "  Mass in tank is zero\n  Failed condition: TOVEN_QIV.tank.tank.m >= 0\n"},
      {"pump pressure", tank_idealPump_volume_medium_p, -2.5,
       "  Pressure (= -2.5 Pa) of medium \"SimpleLiquidWater\" is negative\n(Temperature = 297.15 "
       "K)\n  Failed condition: TOVEN_QIV.tank.idealPump.volume.medium.p >= 0.0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prepareInitialPoint();
    dynamicCall(true);
    W()[c.slot] = c.value;
    m.log.clear();
    EXPECT_FALSE(runs(derivativesMoistAirAndCondenser));
    EXPECT_TRUE(raised);
    EXPECT_TRUE(loggedPart(c.message));
  }
}

TEST_F(MixedSystem, ChamberAirWaterLoading) {
  struct Case {
    double T;
    int slot;
    double expected;
  };
  const Case cases[] = {{313.15, 584, 7367.458076250485},
                        {297.15, cleaningChamber_waterLoading_y, 0.010111460831370416},
                        {297.15, cleaningChamber_waterLoading_boundary_X_in_internal_1,
                         0.010111460831370416}};
  for (const Case& c : cases) {
    prepareInitialPoint();
    dynamicCall(true);
    X()[cleaningChamber_volume_moist_air_medium_T] = c.T;
    ASSERT_TRUE(runs(derivativesMoistAirAndCondenser));
    EXPECT_NEAR(c.T, W()[cleaningChamber_temperature_MoistAir_T], 1e-9);
    EXPECT_NEAR(c.expected, W()[c.slot], 1e-12 * c.expected) << c.slot;
  }
}

TEST_F(MixedSystem, WaterLoadingOutsideTheOpenIntervalIsATrace) {
  // Relations 41 (y > 0) and 42 (y < 1) keep the truth values of the last
  // event between events; an event evaluation sets every relation first.
  struct Case {
    int state41, state42;
    double X1;  // 0: the loading y itself
  };
  const Case cases[] = {{1, 1, 0}, {0, 1, 1e-05}, {1, 0, 1e-05}, {0, 0, 1e-05}};
  for (const Case& c : cases) {
    prepareInitialPoint();
    dynamicCall(true);
    ASSERT_TRUE(runs(derivativesMoistAirAndCondenser));
    dynamicCall(false);
    data()->relations[40].state = c.state41;
    data()->relations[41].state = c.state42;
    ASSERT_TRUE(runs(derivativesMoistAirAndCondenser));
    ASSERT_FALSE(raised);
    const double y = W()[cleaningChamber_waterLoading_y];
    EXPECT_EQ(c.X1 == 0 ? y : c.X1, W()[cleaningChamber_waterLoading_boundary_X_in_internal_1])
        << c.state41 << c.state42;
  }
}

TEST_F(MixedSystem, CondenserInletTemperatureAndDrain) {
  struct Case {
    const char* name;
    double fan;
    double chamberT;
    bool condensing;
  };
  const Case cases[] = {{"fan off, cool", 0.0, 297.15, false},
                        {"fan on, cool", 1.0, 297.15, false},
                        {"fan on, hot", 1.0, 333.15, true},
                        {"fan half on, hot", 0.5, 343.15, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prepareInitialPoint();
    dynamicCall(true);
    U()[u_fan] = c.fan;
    X()[cleaningChamber_volume_moist_air_medium_T] = c.chamberT;
    ASSERT_TRUE(runs(derivativesMoistAirAndCondenser));
    const double* W = this->W();
    const double inflow = W[exhaustAirSystem_condenser_X_1_XiVec_ind];
    if (c.fan > 0) {
      // The fan carries chamber air: the inlet temperature is the chamber's,
      // through h_pTX and its inversion.
      EXPECT_NEAR(W[cleaningChamber_temperature_MoistAir_T], W[exhaustAirSystem_condenser_T_1_T],
                  1e-9);
      EXPECT_DOUBLE_EQ(W[cleaningChamber_waterLoading_boundary_X_in_internal_1], inflow);
    } else {
      // No flow: both sides weigh alike.
      EXPECT_NEAR((W[cleaningChamber_waterLoading_boundary_X_in_internal_1] + 0.01) / 2, inflow,
                  1e-15);
    }
    EXPECT_EQ(c.condensing, W[exhaustAirSystem_condenser_fromKelvin_Celsius] > 40);
    if (c.condensing) {
      EXPECT_EQ(7367.458076250485, W[exhaustAirSystem_condenser_p_s5]);
      const double saturated = 0.6221101303068516 * 7367.458076250485 / (202650.0 - 7367.458076250485);
      EXPECT_EQ(saturated, W[exhaustAirSystem_condenser_boundary1_ports_1_Xi_outflow_1]);
      EXPECT_DOUBLE_EQ(-0.2 * c.fan * (inflow - saturated),
                       W[exhaustAirSystem_condenser_boundary2_ports_1_m_flow]);
      EXPECT_LT(W[exhaustAirSystem_condenser_boundary2_ports_1_m_flow], 0.0);
    } else {
      EXPECT_EQ(0.0, W[exhaustAirSystem_condenser_p_s5]);
      EXPECT_EQ(inflow, W[exhaustAirSystem_condenser_boundary1_ports_1_Xi_outflow_1]);
      EXPECT_EQ(0.0, W[exhaustAirSystem_condenser_boundary2_ports_1_m_flow]);
    }
    EXPECT_EQ(c.fan * inflow, W[tank_boundary_ports_1_m_flow]);
    EXPECT_EQ((0.0 - W[tank_idealPump_firstOrder_y]) * 0.1, W[der_tank_idealPump_firstOrder_y]);
  }
}

// --- The tank controller and the selected states ----------------------------------

TEST_F(MixedSystem, ControllerSwitchesWithHysteresis) {
  struct Case {
    double pre, volume, y, fill;
    int evaluated, skipped;  // relation evaluated and the one left alone
  };
  const Case cases[] = {{0, 0.171, 1, -0.0, 23, 43},
                        {0, 0.169, 0, -0.3, 23, 43},
                        {1, 0.166, 1, -0.0, 43, 23},
                        {1, 0.164, 0, -0.3, 43, 23}};
  for (const Case& c : cases) {
    prepareInitialPoint();
    dynamicCall(true);
    data()->discretePre[0][2] = c.pre;
    W()[controllerValve_tank_volume] = c.volume;
    ASSERT_TRUE(runs(derivativesTankController));
    EXPECT_EQ(c.y, W()[controllerValve_hysteresis_y]) << c.volume;
    const double fill = W()[boundary_MediumFluid_ports_1_m_flow];
    EXPECT_EQ(c.fill, fill) << c.volume;
    EXPECT_TRUE(std::signbit(fill));
    EXPECT_EQ(1, data()->relations[c.evaluated - 1].active);
    EXPECT_EQ(0, data()->relations[c.skipped - 1].active);
  }
}

TEST_F(MixedSystem, TankFillsThroughTheFreshWaterValve) {
  // Fan off: no drain and no flow through the tank's boundary; pump and
  // chamber inlet balance.
  dynamicCall(true);
  data()->discretePre[0][2] = 0.0;
  W()[controllerValve_tank_volume] = 0.16;
  W()[exhaustAirSystem_condenser_boundary2_ports_1_m_flow] = 0.0;
  W()[tank_boundary_ports_1_m_flow] = 0.0;
  ASSERT_TRUE(runs(derivativesTankController));
  EXPECT_NEAR(0.3, W()[der_tank_tank_m], 1e-15);
  EXPECT_NEAR(1.20532e-3, W()[der_tank_tank_level], 1e-8);
  EXPECT_EQ(W()[der_tank_tank_level], W()[der_tank_tank_levelAbovePort_3]);
  EXPECT_EQ((297.15 - 297.15) * 83.33333333333333, W()[tank_machineWall_HeatPort_a_Q_flow]);
}

TEST_F(MixedSystem, PressureRatesFollowThePumpAndThePort) {
  struct Case {
    const char* name;
    double aboveLevel, outflowPre, pumpY;
    double savedPumpRate;  // kept when the port's balance says nothing
    double pumpRate;       // NaN: the formula
  };
  const double formula = NAN;
  const Case cases[] = {
      {"port covered", 1, 0, 0.5, 7.0, formula},
      {"dry port, outflow open", 0, 0, 0.5, 7.0, 0.0},
      {"dry port, outflow blocked, pump at its limit", 0, 1, 0.0, 7.0, 7.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prepareInitialPoint();
    dynamicCall(true);
    W()[tank_tank_aboveLevel_3] = c.aboveLevel;
    data()->discretePre[0][0] = c.outflowPre;
    W()[tank_idealPump_firstOrder_y] = c.pumpY;
    W()[tank_idealPump_gainMassFlow_y] = c.pumpY * 3.33;
    W()[der_tank_idealPump_firstOrder_y] = (0.0 - c.pumpY) * 0.1;
    data()->savedValues[savedLatest][4] = c.savedPumpRate;
    data()->savedValues[savedLatest][5] = 3.0;
    ASSERT_TRUE(runs(derivativesTankController));
    const double* W = this->W();
    const double flowRate = W[der_cleaningChamber_port_a_m_flow];
    EXPECT_EQ(c.pumpY < 1e-4 ? 0.0 : W[der_tank_idealPump_firstOrder_y] * 3.33, flowRate);
    const double m_flow = W[cleaningChamber_port_a_m_flow];
    const double expected =
        std::isnan(c.pumpRate)
            ? -(m_flow * 0.35632645278492997 * flowRate - W[der_tank_tank_level] * 9763.363446899999)
            : c.pumpRate;
    EXPECT_EQ(expected, W[der_tank_idealPump_volume_medium_p]);
    // The inlet's pressure drop moves with its flow; a saturated limiter stops both.
    const double slope = inletPipeMassFlowSlope(W);
    EXPECT_EQ(-flowRate / -slope, W[der_cleaningChamber_pipe1_flowModel_dps_fg_1]);
    EXPECT_EQ(W[der_cleaningChamber_pipe1_flowModel_dps_fg_1] * -0.031415926535897934 *
                  -31.830988618379067,
              W[der_cleaningChamber_volume_water_medium_p]);
  }
}

TEST_F(MixedSystem, SelectedStateDerivativesFollowTheSelection) {
  // The pump speeding up while the tank fills: four different rates.
  dynamicCall(true);
  W()[tank_idealPump_firstOrder_y] = 0.5;
  W()[tank_idealPump_gainMassFlow_y] = 1.665;
  W()[der_tank_idealPump_firstOrder_y] = 0.05;
  W()[controllerValve_tank_volume] = 0.16;
  ASSERT_TRUE(runs(derivativesTankController));
  const double rates[4] = {W()[der_tank_idealPump_firstOrder_y],
                           W()[der_tank_idealPump_volume_medium_p], W()[der_tank_tank_level],
                           W()[der_cleaningChamber_volume_water_medium_p]};
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) {
      select(i, j);
      ASSERT_TRUE(runs(derivativesTankController));
      EXPECT_EQ(rates[i], F()[selectedState1]) << i << j;
      EXPECT_EQ(rates[j], F()[selectedState2]) << i << j;
    }
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) EXPECT_NE(rates[i], rates[j]) << i << j;
}

}  // namespace
