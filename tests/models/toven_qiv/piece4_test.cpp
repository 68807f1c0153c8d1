// Piece 4: parameter bindings, nominal pressure drops, start values with
// their range checks, start values of states, the discrete starts and the
// first initial equations, with the guards that open them.

#include <cmath>
#include <cstring>
#include <string>

#include "models/toven_qiv/slots.h"
#include "runtime/armed_evaluation.h"
#include "toven_fixture.h"

namespace {

using namespace toven;

// Tests piece 4 of the model one section at a time: parameter bindings, nominal pressure drops,
// start values and their bounds, discrete starts, the first initial equations, and the guards that
// close sections during a homotopy step. The fixture runs a single section body through runArmed,
// so a raised model error returns control and sets the result flag instead of ending the test. The
// logged texts are joined with "|". Most tests either call m.initialize() for a fully initialised
// instance or write the W slots a section reads, then compare W, X or the work block afterwards.
class Piece4 : public TovenTest {
 protected:
  // Runs the section armed; returns the logged texts joined by "|".
  std::string run(SectionBody* body, bool* raised = nullptr) {
    // Clearing first keeps texts left by earlier sections out of the returned log, so a clean run
    // compares equal to "".
    m.log.clear();
    // runArmed takes a plain function, so the lambda cannot capture; the body and arguments pass
    // through statics, which makes run non-reentrant.
    static SectionBody* current;
    static const ModelArguments* arguments;
    current = body;
    arguments = &args;
    // runArmed returns true when the body raised, and false when it ran to its end.
    const bool landed = runArmed(did(), [](void*) { current(arguments); });
    if (raised) *raised = landed;
    std::string all;
    // Each text is followed by "|", so an empty log stays "" and several texts stay apart.
    for (const std::string& t : m.texts()) all += t + "|";
    return all;
  }
  bool contains(const std::string& log, const std::string& part) {
    return log.find(part) != std::string::npos;
  }
};

// The six pipes as the model describes them: medium data and length.
struct PipeData {
  // The first three fields are W indices of each pipe's nominal flow, small flow and nominal
  // friction pressure drop; rho, mu and length feed the pressure-loss call.
  int mFlowNominal, mFlowSmall, dpFricNominal;
  double rho, mu, length;
};
// Six rows; NominalFlowsFollowUseEpsRe indexes it up to pipeFlowCount, so that count must not
// exceed the rows here.
const PipeData pipes[] = {
    {285, 286, 291, 1.204114944782858, 1.82e-05, 0.5},
    {496, 497, 502, 995.586, 0.001, 0.1},
    {568, 569, 574, 995.586, 0.001, 0.1},
    {799, 800, 805, 1.204114944782858, 1.82e-05, 0.1},
    {1602, 1603, 1608, 1.204114944782858, 1.82e-05, 0.5},
    {1670, 1671, 1676, 1.204114944782858, 1.82e-05, 0.5},
};

// After initialisation every pipe must hold nominal flow 1.0 and small flow 0.01, and its stored
// drop must equal, exactly, a fresh pressure-loss call at flow 1.0 with that pipe's medium data.
TEST_F(Piece4, EveryPipeGetsItsNominalFlowAndPressureDrop) {
  ASSERT_EQ(0, m.initialize());
  const double* W = this->W();
  for (const PipeData& p : pipes) {
    EXPECT_EQ(1.0, W[p.mFlowNominal]) << p.mFlowNominal;
    EXPECT_EQ(0.01, W[p.mFlowSmall]) << p.mFlowSmall;
    // Statics again, because the armed lambda cannot capture the loop variable.
    static const PipeData* current;
    static double expected;
    current = &p;
    ASSERT_FALSE(runArmed(did(), [](void*) {
      expected = pressureLoss_m_flow_Unique46(1.0, current->rho, current->rho, current->mu,
                                              current->mu, current->length, 0.2,
                                              0.031415926535897934, 2.5e-05, 0.01, 4000);
    }));
    // A positive value shows the call computed a drop and did not leave the zero start.
    EXPECT_GT(expected, 0);
    EXPECT_EQ(expected, W[p.dpFricNominal]) << p.dpFricNominal;
  }
}

// With use_eps_Re 0 the nominal flow is 100 times m_flow_small, 2.0 here, and small stays 0.02;
// with 1 the nominal flow is 2.5 and small is 0.001 * 2.5 = 0.0025, with factor 0.
TEST_F(Piece4, NominalFlowsFollowUseEpsRe) {
  struct Case {
    double useEpsRe;
    double mFlowNominal, mFlowSmall, factor;
  };
  const Case cases[] = {
      {0, 100 * 0.02, 0.02, 100},   // 100 system.m_flow_small
      {1, 2.5, 0.001 * 2.5, 0},     // system.m_flow_nominal, eps_m_flow of it
  };
  for (const Case& c : cases) {
    double* W = this->W();
    W[system_use_eps_Re] = c.useEpsRe;
    W[system_m_flow_nominal] = 2.5;
    W[system_eps_m_flow] = 0.001;
    W[system_m_flow_small] = 0.02;
    EXPECT_EQ("", run(parameterBindings));
    for (int p = 0; p < pipeFlowCount; ++p) {
      EXPECT_DOUBLE_EQ(c.mFlowNominal, W[pipes[p].mFlowNominal]) << c.useEpsRe << " " << p;
      EXPECT_DOUBLE_EQ(c.mFlowSmall, W[pipes[p].mFlowSmall]) << c.useEpsRe << " " << p;
      // The factor per pipe is kept in the work block, 100 in the first case and 0 in the second.
      EXPECT_EQ(c.factor, data()->work.nominalFlowFactor[p]);
    }
  }
}

// With use_T_start 0 the start temperature ignores system_T_start 310 and is 293.15, so h_start is
// (293.15 - 273.15) * 4184 = 83680.
TEST_F(Piece4, PumpVolumeStartFollowsUseTStart) {
  double* W = this->W();
  W[system_T_start] = 310.0;
  W[tank_idealPump_volume_use_T_start] = 0;
  EXPECT_EQ("", run(parameterBindings));
  EXPECT_NEAR(293.15, W[tank_idealPump_volume_T_start], 1e-12 * 293.15);
  EXPECT_EQ(83680.0, W[tank_idealPump_volume_h_start]);
  // This factor equals 1/4184 when the temperature comes from the enthalpy, and 0 otherwise.
  EXPECT_EQ(0.0002390057361376673, data()->work.pumpVolumeTStartFactor);

  // With use_T_start 1 the start temperature follows the system's 310, giving h_start 36.85 *
  // 4184.
  W[tank_idealPump_volume_use_T_start] = 1;
  EXPECT_EQ("", run(parameterBindings));
  EXPECT_EQ(310.0, W[tank_idealPump_volume_T_start]);
  EXPECT_EQ((310.0 - 273.15) * 4184, W[tank_idealPump_volume_h_start]);
  EXPECT_EQ(0, data()->work.pumpVolumeTStartFactor);
}

// A negative small flow with use_eps_Re 0 makes the nominal flow negative and so the friction drop
// negative; a start temperature of 3e6 gives h_start about 1.26e10, above the 1e10 bound.
TEST_F(Piece4, ParameterRangeChecksFail) {
  struct Case {
    const char* what;
    double mFlowSmall, TStart, useTStart;
    const char* condition;
  };
  const Case cases[] = {
      {"negative nominal flow", -0.01, 297.15, 0,
       "  Failed condition: TOVEN_QIV.pipe.flowModel.dp_fric_nominal >= 0.0\n"},
      {"start enthalpy beyond 1e10", 0.01, 3e6, 1,
       "  Failed condition: TOVEN_QIV.tank.idealPump.volume.h_start <= 10000000000.0\n"},
  };
  for (const Case& c : cases) {
    double* W = this->W();
    W[system_use_eps_Re] = 0;
    W[system_m_flow_small] = c.mFlowSmall;
    W[system_T_start] = c.TStart;
    W[tank_idealPump_volume_use_T_start] = c.useTStart;
    bool raised = false;
    std::string log = run(parameterBindings, &raised);
    // The second section runs only when bindings passed, so each case is caught by whichever
    // section checks its bound.
    if (!raised) log = run(nominalPressureDrops, &raised);
    EXPECT_TRUE(raised) << c.what;
    EXPECT_TRUE(contains(log, "Value for variable, with min/max, is: ")) << log;
    EXPECT_TRUE(contains(log, c.condition)) << c.what << ": " << log;
  }
}

// --- S5 -----------------------------------------------------------------------------

TEST(StartValueTable, EveryStartValueLiesWithinItsBounds) {
  // Checks and assignments kept outside the table are seeded here so the totals cover the whole
  // section.
  int checks = 2 * 2;  // the inflow enthalpy kept in the data block: two bounds, twice
  int assignments = 2 + 4;  // that enthalpy twice, and four derivatives
  // Every row is one assignment; 144 - 6 means the table holds 138 rows.
  for (int i = 0; i < startValueCount; ++i) {
    const StartValueRow& row = startValueTable[i];
    ++assignments;
    // Rows without bounds count as assignments only.
    if (!row.bounds) continue;
    ASSERT_NE(nullptr, row.name);
    if (row.bounds->hasMin) {
      ++checks;
      EXPECT_GE(row.value, row.bounds->min) << row.name;
    }
    if (row.bounds->hasMax) {
      ++checks;
      EXPECT_LE(row.value, row.bounds->max) << row.name;
    }
  }
  // A row with both bounds adds two checks, so these totals pin how many bounds the table
  // declares.
  EXPECT_EQ(233, checks);
  EXPECT_EQ(144, assignments);
}

// Each case finds its row by name and feeds checkRange a value past one bound; the log must carry
// the condition followed by a newline.
TEST_F(Piece4, AStartValueOutsideItsBoundsNamesTheCondition) {
  struct Case {
    const char* name;
    double value;
    const char* condition;
  };
  // One variable of each group of bounds.
  const Case cases[] = {
      {"TOVEN_QIV.pipe.flowModel.rhos[1]", -1, "TOVEN_QIV.pipe.flowModel.rhos[1] >= 0.0"},
      {"TOVEN_QIV.heatingRegister.pipe4.state_b.T", 400,
       "TOVEN_QIV.heatingRegister.pipe4.state_b.T <= 373.15"},
      {"TOVEN_QIV.tank.temperature.port.p", 2e8, "TOVEN_QIV.tank.temperature.port.p <= 100000000.0"},
      {"boundary.ports[1].m_flow", -2e5, "boundary.ports[1].m_flow >= -100000.0"},
      {"TOVEN_QIV.port_a2.h_outflow", 2e10, "TOVEN_QIV.port_a2.h_outflow <= 10000000000.0"},
      {"TOVEN_QIV.tank.idealPump.idealSource_simple.state_a.T", 0.5,
       "TOVEN_QIV.tank.idealPump.idealSource_simple.state_a.T >= 1.0"},
      {"TOVEN_QIV.exhaustAirSystem.condenser.boundary1.medium.X[1]", 1.5,
       "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.medium.X[1] <= 1.0"},
      {"TOVEN_QIV.exhaustAirSystem.port_b2.T", -1, "TOVEN_QIV.exhaustAirSystem.port_b2.T >= 0.0"},
      {"TOVEN_QIV.heatingRegister.idealSource.m_flow", -1e61,
       "TOVEN_QIV.heatingRegister.idealSource.m_flow >= -1E+60"},
      {"TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.R", 2e7,
       "TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.R <= 10000000.0"},
      {"TOVEN_QIV.exhaustAirSystem.condenser.boundary1.medium.T", 150,
       "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.medium.T >= 190.0"},
      {"TOVEN_QIV.exhaustAirSystem.condenser.boundary2.ports[1].m_flow", 0.5,
       "TOVEN_QIV.exhaustAirSystem.condenser.boundary2.ports[1].m_flow <= 0.0"},
  };
  for (const Case& c : cases) {
    const StartValueRow* row = nullptr;
    for (int i = 0; i < startValueCount; ++i)
      if (startValueTable[i].name && std::strcmp(startValueTable[i].name, c.name) == 0)
        row = &startValueTable[i];
    ASSERT_NE(nullptr, row) << c.name;
    // Statics carry the row and value into the captureless armed lambda.
    static const StartValueRow* current;
    static double value;
    current = row;
    value = c.value;
    m.log.clear();
    // A value outside the bound must raise, which runArmed reports as true.
    EXPECT_TRUE(runArmed(did(), [](void*) { checkRange(value, current->name, *current->bounds); }))
        << c.name;
    std::string log;
    for (const std::string& t : m.texts()) log += t + "|";
    EXPECT_TRUE(contains(log, std::string("  Failed condition: ") + c.condition + "\n")) << log;
  }
}

TEST_F(Piece4, StartValuesOfTheInitialCall) {
  ASSERT_EQ(0, m.initialize());
  const double* W = this->W();
  const double* X = m.c->x;
  // The initial equations of piece 5 solve or overwrite some of these start
  // values: S5 runs once more on its own.
  EXPECT_FALSE(armed([&] { startValues(&args); }));
  EXPECT_EQ(0.91, W[tank_tank_level]);
  // Three W slots share the start value 1013.25.
  for (int w : {1088, 1213, 1530}) EXPECT_EQ(1013.25, W[w]) << w;
  EXPECT_EQ(45263.238744693415,
            data()->work.piece5.exhaustAirSystem_idealSource_port_a_h_outflow_inStream);
  // The states of S8.
  EXPECT_EQ(83680.0, W[tank_port_b_h_outflow]);
  EXPECT_NEAR(293.15, X[tank_idealPump_volume_medium_T], 1e-12 * 293.15);
  EXPECT_EQ(700000.0, X[heatExchanger_pipe_mediums_1_p]);
  EXPECT_EQ(101325.0, X[heatingRegister_pipe4_mediums_1_p]);
}

TEST_F(Piece4, DiscreteStartsAreCopiedInTheirOrder) {
  // The expected order is 1036 to 1039, then 1032 to 1035, then 154; distinct values i + 0.5
  // reveal any swap.
  const int slots[9] = {1036, 1037, 1038, 1039, 1032, 1033, 1034, 1035, 154};
  for (int i = 0; i < 9; ++i) W()[slots[i]] = i + 0.5;
  EXPECT_EQ("", run(copyDiscreteStarts));
  for (int i = 0; i < 9; ++i) EXPECT_EQ(i + 0.5, data()->work.discreteStart[i]) << i;
}

// --- S13 ----------------------------------------------------------------------------

TEST_F(Piece4, FirstInitialEquationsAtTheInitialPoint) {
  ASSERT_EQ(0, m.initialize());
  // Values at the initial point after initialisation, compared with tolerance 1e-12.
  const WEntry entries[] = {
      {581, 297.15},
      {584, 2976.587987959222},
      {585, 1637.1233933775723},
      {586, 0.011937807292669323},
      {587, 1.1686836174210316},
      {590, 0.010111460831370416},
      {623, 0.010111460831370416},
      {576, 49596.98842737222},
      {784, 1.1879060947773676},
      {339, 1.1879060947773676},
      {342, -86302.59633629344},
      {353, 0.08210806927101165},
      {222, -1005.45},
      {244, 297.15},
      {758, 297.15},
  };
  expectW(W(), entries, 1e-12);
}

// Each case makes exactly one of relations 1 to 6 false, so only that medium's assertion fires and
// its text names the medium and the failed condition.
TEST_F(Piece4, MediumAssertionsNameTheirMedium) {
  struct Case {
    int failing;  // the relation found false; the others hold
    const char* message;
  };
  const Case cases[] = {
      {1,
       "  \nTemperature T is not in the allowed range\n190.0 K <= (T =297.15 K) <= 647.0 K\n"
       "required from medium model \"Moist air\".\n  Failed condition: "
       "TOVEN_QIV.cleaningChamber.temperature_MoistAir.T >= 190 and "
       "TOVEN_QIV.cleaningChamber.temperature_MoistAir.T <= 647\n"},
      {4,
       "  \nTemperature T (= 297.15 K) is not\nin the allowed range (273.15 K <= T <= 373.15 K)\n"
       "required from medium model \"SimpleAir\".\n\n  Failed condition: "
       "TOVEN_QIV.cleaningChamber.temperature_MoistAir.T >= 273.15 and "
       "TOVEN_QIV.cleaningChamber.temperature_MoistAir.T <= 373.15\n"},
      {6,
       "  Mass fraction X[1] = 0.0101115of substance water\nof medium Moist air is not in the "
       "range 0..1\n  Failed condition: "
       "TOVEN_QIV.cleaningChamber.waterLoading.boundary.X_in_internal[1] >= -1E-05 and "
       "TOVEN_QIV.cleaningChamber.waterLoading.boundary.X_in_internal[1] <= 1.00001\n"},
  };
  for (const Case& c : cases) {
    // Outside an event evaluation a relation keeps the truth value it has.
    did()->eventEvaluation = 0;
    // Relation k sits at index k - 1; state 0 marks it false.
    for (int k = 1; k <= 6; ++k) data()->relations[k - 1].state = k == c.failing ? 0 : 1;
    bool raised = false;
    const std::string log = run(firstInitialEquations, &raised);
    EXPECT_TRUE(raised) << c.failing;
    EXPECT_TRUE(contains(log, c.message)) << c.failing << ": " << log;
  }
}

// --- Guards ---------------------------------------------------------------------------

TEST_F(Piece4, DuringAHomotopyStepTheStartValuesOfStatesAndDiscretesStayClosed) {
  // With homotopy active at lambda 0.5, piece 4 runs S3, S5 and S13 but leaves S2, S8 and S11
  // closed; the seeded marks show which sections wrote.
  setInitialCall();
  did()->homotopyActive = 1;
  did()->lambda = 0.5;
  did()->sectionActive = 1;  // S1 goes on from piece 3
  double* W = this->W();
  W[pipe_flowModel_m_flow_nominal] = 2.0;
  W[pipe_flowModel_m_flow_small] = 0.01;
  // -1 is a mark that S5 overwrites with 0.91.
  W[tank_tank_level] = -1;
  m.c->x[tank_idealPump_volume_medium_T] = -5;
  data()->work.discreteStart[0] = 42;
  // The lambda wraps the whole piece as one section body and returns sectionContinue so the armed
  // run ends normally.
  const std::string log = run([](const ModelArguments* a) {
    runPiece(sectionTable, sectionCount, 4, a);
    return sectionContinue;
  });
  EXPECT_EQ("", log);
  EXPECT_EQ(0, qiErr);
  EXPECT_EQ(2.0, W[pipe_flowModel_m_flow_nominal]);  // S2 closed
  // T_start is left at 0 because S2, which sets it, did not run.
  EXPECT_EQ(0, W[tank_idealPump_volume_T_start]);
  EXPECT_GT(W[pipe_flowModel_dp_fric_nominal], 0);   // S3 ran, at the flow it found
  EXPECT_EQ(-5, m.c->x[tank_idealPump_volume_medium_T]);  // S8 closed
  EXPECT_EQ(42, data()->work.discreteStart[0]);          // S11 closed
  EXPECT_EQ(0.91, W[tank_tank_level]);                   // S5 ran
  EXPECT_EQ(297.15, W[cleaningChamber_temperature_MoistAir_T]);  // S13 ran
}

}  // namespace
