// The frame of the final piece on the prepared initial point: the end of
// initialisation under the global homotopy, the discrete values it restores
// and the continuity checks of the closing section.

#include <cmath>
#include <string>

#include "final_piece_fixture.h"

namespace {

using namespace toven;

class FinalPiece : public FinalPieceTest {};

TEST_F(FinalPiece, GlobalHomotopyEndsOnlyAtLambdaOne) {
  const double untouched = -1.0;
  Y()[0] = untouched;
  F()[energyIntegral] = untouched;
  did()->homotopyUsed = 1;
  did()->homotopyActive = 1;
  did()->lambda = 0.5;
  EXPECT_EQ(qiHomotopyStepAccepted, runPiece());
  EXPECT_FALSE(raised);
  EXPECT_EQ(1, did()->homotopyActive);
  EXPECT_EQ(1, did()->initialCall);
  EXPECT_EQ(1, did()->eventIterationNeeded);
  EXPECT_EQ(0, m.c->demandDone);  // no dynamic level ran
  EXPECT_EQ(untouched, Y()[0]);
  // The initial derivatives of this step are there.
  EXPECT_NE(untouched, F()[energyIntegral]);

  qiErr = 0;
  did()->errorFlag = 0;
  did()->lambda = 1.0;
  EXPECT_EQ(0, runPiece());
  EXPECT_EQ(0, did()->homotopyActive);
  EXPECT_EQ(1.0, did()->lambda);
  EXPECT_EQ(3, m.c->demandDone);  // outputs, derivatives and auxiliaries ran
  EXPECT_EQ(24.0, Y()[0]);
}

TEST_F(FinalPiece, EndOfInitialisationRestoresTheDiscreteStartsTheEquationsDoNotCompute) {
  double* start = data()->work.discreteStart;
  const double kept[9] = {1, 0, 1, 0, 0, 1, 1, 0, 0};
  for (int i = 0; i < 9; ++i) start[i] = kept[i];
  W()[tank_tank_aboveLevel_3] = 1.0;  // as piece 5 left it
  // The auxiliaries recompute them from the level; they stay closed here.
  did()->oneIteration = oneIterationNoDynamics;
  ASSERT_EQ(0, runPiece());
  EXPECT_EQ(1.0, W()[tank_tank_aboveLevel_1]);
  EXPECT_EQ(0.0, W()[tank_tank_aboveLevel_2]);
  EXPECT_EQ(1.0, W()[tank_tank_aboveLevel_3]);
  EXPECT_EQ(0.0, W()[tank_tank_aboveLevel_4]);
  EXPECT_EQ(0.0, W()[tank_tank_ports_m_flow_out_1]);
  EXPECT_EQ(1.0, W()[tank_tank_ports_m_flow_out_2]);
  EXPECT_EQ(0.0, W()[tank_tank_ports_m_flow_out_4]);
  // ports_m_flow_out[3]: the pump volume above ambient keeps the port shut
  // while water flows into the chamber.
  EXPECT_EQ(1.0, W()[tank_tank_ports_m_flow_out_3]);
}

// --- The closing section -------------------------------------------------------------

TEST_F(FinalPiece, ContinuityChecksFireOnlyOnAJumpAtAnEventRestart) {
  struct Case {
    const char* name;
    int eventEvaluation, restartIteration, initialCall;
    double time;  // the initial time is 0
    double level;  // after 0.91
    bool raises;
  };
  const Case cases[] = {
      {"jump at a restart", 1, 1, 0, 1.0, 0.5, true},
      {"small change", 1, 1, 0, 1.0, 0.91 + 1e-4, false},
      {"first pass of the event", 1, 0, 0, 1.0, 0.5, false},
      {"outside events", 0, 1, 0, 1.0, 0.5, false},
      {"initial call", 1, 1, 1, 1.0, 0.5, false},
      {"initial time", 1, 1, 0, 0.0, 0.5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prepareInitialPoint();
    did()->initialTime = 0.0;
    did()->initialCall = 0;
    did()->eventEvaluation = 0;
    raised = raises([this] { closingSection(&args); });  // remembers level 0.91
    ASSERT_FALSE(raised);
    EXPECT_EQ(0.91, data()->finalPiece.derIfMemory[0]);

    did()->eventEvaluation = c.eventEvaluation;
    did()->restartIteration = c.restartIteration;
    did()->initialCall = c.initialCall;
    m.c->time = c.time;
    W()[tank_tank_level] = c.level;
    m.log.clear();
    raised = raises([this] { closingSection(&args); });
    EXPECT_EQ(c.raises, raised);
    if (c.raises) {
      EXPECT_TRUE(loggedPart(
          "\nModel error - differentiated if-then-else was not continuous:\n (if "
          "TOVEN_QIV.tank.tank.aboveLevel[3] then TOVEN_QIV.tank.tank.level else 0)\n Value jumped "
          "from 0.91 to 0.5.\n"));
    } else {
      EXPECT_EQ(c.level, data()->finalPiece.derIfMemory[0]);
    }
  }
}

TEST_F(FinalPiece, TheSecondContinuityCheckFollowsThePortOutflowPreValue) {
  // Port 3 dry: the pressure balance is -m_flow with the pre-value set, else
  // the pump pressure over ambient; switching the pre-value at an event
  // restart makes it jump.
  W()[tank_tank_aboveLevel_3] = 0.0;
  did()->initialCall = 0;
  did()->eventEvaluation = 0;
  data()->discretePre[0][0] = 1.0;
  raised = raises([this] { closingSection(&args); });
  ASSERT_FALSE(raised);
  EXPECT_EQ(-W()[cleaningChamber_port_a_m_flow], data()->finalPiece.derIfMemory[1]);

  data()->discretePre[0][0] = 0.0;
  did()->eventEvaluation = 1;
  did()->restartIteration = 2;
  m.c->time = 3.0;
  raised = raises([this] { closingSection(&args); });
  EXPECT_TRUE(raised);
  EXPECT_TRUE(loggedPart("pre(TOVEN_QIV.tank.tank.ports_m_flow_out[3]) then  "
                         "-TOVEN_QIV.cleaningChamber.port_a.m_flow el...\n Value jumped from"));
}

TEST_F(FinalPiece, AnErrorOnEntrySkipsThePiece) {
  qiErr = qiEvaluationError;
  did()->eventIterationNeeded = 0;
  EXPECT_EQ(qiEvaluationError, runPiece());
  EXPECT_EQ(0, did()->eventIterationNeeded);  // no guard was evaluated
  EXPECT_EQ(0.0, W()[tank_machineWall_thermalResistor1_port_b_T]);
}

}  // namespace
