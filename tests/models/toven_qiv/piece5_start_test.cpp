// Piece 5's start-value sections S14 to S17: the moist-air boundary of the
// cleaning chamber, the exhaust-air inflows, the chamber's air and walls, and
// the pre-values of the discrete variables.

#include <string>

#include "models/toven_qiv/piece5.h"
#include "models/toven_qiv/slots.h"
#include "toven_fixture.h"

namespace {

using namespace toven;

class StartSections : public TovenTest {
 protected:
  // S14 to S17 in order, as an initial call runs them; true when one raised.
  bool runStartSections() {
    return armed([&] {
      moistAirBoundaryStart(&args);
      exhaustAirInflowStart(&args);
      chamberAndWallStart(&args);
      discreteStartValues(&args);
    });
  }
  Piece5Work& p5() { return data()->work.piece5; }
};

TEST_F(StartSections, TheMoistAirMediaAtTwentyFourDegrees) {
  initialCallState();
  for (int i = 0; i < discreteCount; ++i) data()->work.discreteStart[i] = 0.5;
  ASSERT_FALSE(runStartSections()) << logText();
  const double* W = this->W();
  const struct {
    int w;
    double value;
  } expected[] = {
      {823, -1005.45},
      {595, 0.9898885391686296},
      {624, 0.9898885391686296},
      {427, 297.15},
      {351, -7086.139558248538},
      {162, 0.0},
      {183, 0.0},
      {349, 24.0},
      {381, 1.1879060947773676},
      {608, 0.9898885391686296},
      {611, 2985.686560388595},
      {609, 0.018692572907929618},
      {606, 0.0},
      {607, 0.010111460831370416},
      {597, 288.8153928000773},
      {594, 1.1806482888165337},
      {596, -36224.50554317074},
      {598, 0.028788188605153094},
      {602, 24.0},
      {604, 0.010214746843985743},
      {605, 0.5483522450546625},
      {610, 0.018883512808046864},
      {811, 1.1879060947773676},
      {813, -86302.59633629344},
      {819, 24.0},
  };
  for (const auto& e : expected) EXPECT_EQ(e.value, W[e.w]) << "W[" << e.w << "]";
  const double* X = m.c->x;
  const double states[6] = {0.0, 0.0, 297.15, 297.15, 297.15, 297.15};
  for (int i = 0; i < 6; ++i)
    if (i != 3) {
      EXPECT_EQ(states[i], X[i]) << "X[" << i << "]";
    }

  EXPECT_EQ(49596.98842737222, p5().exhaustAirSystem_idealSource_port_a_h_outflow_inStream);
  EXPECT_EQ(0.010111460831370416, p5().exhaustAirSystem_idealSource_port_a_Xi_outflow_inStream_1);
  EXPECT_EQ(49596.98842737222,
            p5().exhaustAirSystem_condenser_massFlowRate_port_a_h_outflow_inStream);
  EXPECT_EQ(0.010111460831370416,
            p5().exhaustAirSystem_condenser_massFlowRate_port_a_Xi_outflow_inStream_1);

  // aboveLevel[1..4] true, the port flow flags as S11 left them, hysteresis.y false.
  const double discrete[discreteCount] = {1.0, 1.0, 1.0, 1.0, 0.5, 0.5, 0.5, 0.5, 0.0};
  for (int i = 0; i < discreteCount; ++i)
    EXPECT_EQ(discrete[i], data()->work.discreteStart[i]) << i;

  // The two medium assertions evaluated their relations.
  for (int k : {7, 8, 9, 10}) EXPECT_EQ(1, data()->relations[k - 1].active) << k;
  EXPECT_EQ("", logText());
}

// A plain relation changes its truth value only in event evaluations: with a
// fresh relation outside one, the assertion fails and shows its message.
TEST_F(StartSections, MediumAssertionsWithTheirMessages) {
  did()->initialCall = 1;
  EXPECT_TRUE(armed([&] { moistAirBoundaryStart(&args); }));
  EXPECT_NE(std::string::npos,
            logText().find("  Mass fraction X[2] = 0.989889of substance air\nof medium Moist air "
                           "is not in the range 0..1\n  Failed condition: "
                           "TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.X[2] >= -1E-05 "
                           "and TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.X[2] <= "
                           "1.00001\n"))
      << logText();
  // Relation 8 is not evaluated while relation 7 is false.
  EXPECT_EQ(1, data()->relations[6].active);
  EXPECT_EQ(0, data()->relations[7].active);
  EXPECT_EQ(0, m.c->eventIndicators[14]);

  m.log.clear();
  EXPECT_TRUE(armed([&] { chamberAndWallStart(&args); }));
  EXPECT_NE(std::string::npos,
            logText().find("  \nTemperature T (= 297.15 K) is not\nin the allowed range (273.15 K "
                           "<= T <= 373.15 K)\nrequired from medium model \"SimpleAir\".\n\n  "
                           "Failed condition: TOVEN_QIV.cleaningChamber.volume_moist_air.medium.T "
                           ">= 273.15 and TOVEN_QIV.cleaningChamber.volume_moist_air.medium.T <= "
                           "373.15\n"))
      << logText();
}

TEST_F(StartSections, AHomotopyStepKeepsTheValuesOfTheLastCallBeforeIt) {
  ASSERT_EQ(0, m.initialize());
  p5().exhaustAirSystem_idealSource_port_a_h_outflow_inStream = 1.0;
  data()->work.discreteStart[0] = 0.25;
  W()[351] = 0.0;
  did()->initialCall = 1;
  did()->homotopyActive = 1;
  did()->lambda = 0.5;
  equations();
  EXPECT_EQ(qiHomotopyStepAccepted, qiErr);
  // S5 runs under homotopy and writes its start value; S15 stays closed.
  EXPECT_EQ(45263.238744693415, p5().exhaustAirSystem_idealSource_port_a_h_outflow_inStream);
  EXPECT_EQ(0.25, data()->work.discreteStart[0]);                             // S17 closed
  EXPECT_EQ(-7086.139558248538, W()[351]);                                    // S16 ran
}

TEST_F(StartSections, AClosedSectionFromPieceFourSkipsTheBoundaryAndItsAssertion) {
  // Outside the initial call only S14 could run, as the continuation of S13.
  W()[823] = 7.0;
  did()->sectionActive = 0;
  ASSERT_FALSE(armed([&] { runPiece(sectionTable, sectionCount, 5, &args); }));
  EXPECT_EQ(7.0, W()[823]);
  EXPECT_EQ(0, data()->relations[6].active);

  did()->sectionActive = 1;
  did()->eventEvaluation = 1;
  ASSERT_FALSE(armed([&] { runPiece(sectionTable, sectionCount, 5, &args); })) << logText();
  EXPECT_EQ(-1005.45, W()[823]);
  EXPECT_EQ(0.0, W()[351]);  // S16 stayed closed
}

}  // namespace
