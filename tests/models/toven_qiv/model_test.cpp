// The model through its evaluation entry: constants of the head, string
// slots, declarations, dimensions, the end of initialisation and the piece
// protocol of the real pieces.

#include <cmath>
#include <cstring>

#include "models/toven_qiv/slots.h"
#include "toven_fixture.h"

namespace {

class Model : public TovenTest {};

TEST_F(Model, InstantiationDeclaresStatesInputsAndNominals) {
  // The instance was declared as fmi2Instantiate declares it.
  const double starts[14] = {0, 0, 297.15, 297.15, 297.15, 297.15, 297.15,
                             300, 0, 0, 297.15, 297.15, 0, 0};
  const double nominals[14] = {0, 0, 300, 300, 300, 300, 300, 300, 100000, 100000, 300, 300, 0, 0};
  for (int i = 0; i < 14; ++i) {
    EXPECT_EQ(starts[i], m.c->x[i]) << i;
    EXPECT_EQ(nominals[i], m.c->nominals[i]) << i;
  }
  for (int i = 0; i < 7; ++i) EXPECT_EQ(0, m.c->inputs[i]) << i;
}

TEST_F(Model, InitialCallWritesTheDataRecordsAndStringSlots) {
  ASSERT_EQ(0, m.initialize());
  const char* slots[7] = {"water", "H2O", "H2O", "Air", "water", "air", "Air"};
  for (int i = 0; i < 7; ++i) EXPECT_STREQ(slots[i], getDidString(did(), i)) << i;
  const double* W = this->W();
  EXPECT_EQ(0.01801528, W[2093]);  // MM of H2O
  EXPECT_EQ(461.5233290850878, W[2115]);  // its R
  EXPECT_EQ(0.0289651159, W[2139]);  // MM of Air
  for (int i = 0; i < 23; ++i) {
    EXPECT_EQ(W[2093 + i], W[2116 + i]) << i;
    EXPECT_EQ(W[2139 + i], W[2169 + i]) << i;
  }
  const double moistAir[7] = {1.0, 1.0, 1.0, 0.01, 0.99, 0.01, 0.99};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(moistAir[i], W[2162 + i]) << i;
  EXPECT_EQ(0.165, W[151]);
  EXPECT_EQ(0.17, W[152]);
}

// The block's one delay buffer: empty until the first initial call allocates
// it, empty again after a reset, and allocated anew at the next initial call.
TEST_F(Model, FirstInitialCallAllocatesTheDelayBuffer) {
  DelayBuffer* table = nullptr;
  int count = 0;
  getDelayStruct(did(), &table, &count);
  ASSERT_EQ(1, count);
  ASSERT_EQ(&data()->delayBuffers[0], table);
  EXPECT_EQ(nullptr, table->time);
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(0, m.initialize());
    ASSERT_NE(nullptr, table->time);
    EXPECT_EQ(Buffersize, table->size);
    EXPECT_EQ(table->time + table->size, table->value);
    delayBuffersCloseNew(did(), 1);
    EXPECT_EQ(nullptr, table->time);
    EXPECT_EQ(0, table->size);
  }
}

// The calls below start from an initialised instance, as the evaluation entry
// reaches them: the initial equations of pieces 5 and 6 need the constants.
TEST_F(Model, TheConstantSectionStaysClosedInAnEventUpdateOfTheInitialCall) {
  ASSERT_EQ(0, m.initialize());
  // Marks that the constant and parameter sections would overwrite; valid
  // values, since the initial equations of the final piece still run on them
  // (a start pressure 0 would leave the heating register's air without
  // density).
  W()[toven::controllerValve_hysteresis_uLow] = 0.15;
  W()[toven::system_T_start] = 300.0;
  W()[toven::heatingRegister_pipe4_p_start] = 200000.0;
  setDidString(did(), "", 1);
  setInitialCall();
  did()->oneIteration = oneIterationEventUpdate;
  did()->eventIterationNeeded = 0;
  equations();
  EXPECT_EQ(0.15, W()[toven::controllerValve_hysteresis_uLow]);
  EXPECT_EQ(300.0, W()[toven::system_T_start]);
  EXPECT_EQ(200000.0, W()[toven::heatingRegister_pipe4_p_start]);
  EXPECT_STREQ("", getDidString(did(), 1));
  EXPECT_EQ(1, did()->eventIterationNeeded);
  EXPECT_EQ(0, qiErr) << logText();
}

TEST_F(Model, ErrorOnEntryRunsNoPieceButTerminateRunsThemAll) {
  ASSERT_EQ(0, m.initialize());
  for (int slot : {0, 1}) setDidString(did(), "", slot);
  data()->discretePre[0][0] = 0;
  setInitialCall();
  qiErr = qiEvaluationError;
  equations();
  // The head runs regardless; piece 2 and piece 4 did not.
  EXPECT_STREQ("H2O", getDidString(did(), 1));
  EXPECT_STREQ("", getDidString(did(), 0));
  EXPECT_EQ(0, data()->discretePre[0][0]);
  EXPECT_EQ(qiEvaluationError, qiErr);

  qiErr = qiTerminatedByModel;
  equations();
  EXPECT_STREQ("water", getDidString(did(), 0));
  EXPECT_EQ(1, data()->discretePre[0][0]);  // ports_m_flow_out[3] by the check of piece 4
  EXPECT_EQ(qiTerminatedByModel, qiErr);
}

TEST_F(Model, EndOfInitialisationUnderHomotopy) {
  ASSERT_EQ(0, m.initialize());
  setInitialCall();
  did()->homotopyActive = 1;
  did()->lambda = 0.5;
  demand = demandAll;
  m.c->demandDone = 0;
  equations();
  EXPECT_EQ(qiHomotopyStepAccepted, qiErr);
  EXPECT_EQ(0, m.c->demandDone);  // no dynamic level ran
  EXPECT_EQ(1, did()->initialCall);

  qiErr = 0;
  did()->errorFlag = 0;
  did()->lambda = 1.0;
  equations();
  EXPECT_EQ(0, qiErr);
  EXPECT_EQ(0, did()->homotopyActive);
  EXPECT_EQ(3, m.c->demandDone);
}

// The whole model along a global homotopy from lambda 0: the simplified
// forms of piece 5, the final piece's blocks at 1 - lambda and the end of
// initialisation's -996 until lambda 1 lead to the plain initialisation's
// point.
TEST_F(Model, InitialisationAlongTheGlobalHomotopy) {
  did()->homotopyActive = 1;
  did()->lambda = 0.0;
  ASSERT_EQ(0, m.initialize()) << logText();
  EXPECT_EQ(0, did()->homotopyActive);
  EXPECT_EQ(1.0, did()->lambda);
  EXPECT_EQ(24.0, m.c->outputs[toven::tankTemperatureCelsius]);
  EXPECT_NEAR(297.15, W()[toven::tank_machineWall_thermalResistor1_port_b_T], 1e-9);
  EXPECT_NEAR(297.15, W()[toven::cleaningChamber_machineWall_thermalResistor1_port_b_T], 1e-9);
  EXPECT_NEAR(0.91, W()[toven::tank_tank_level], 1e-12);
  EXPECT_NEAR(0.000333, W()[toven::cleaningChamber_port_a_m_flow], 1e-6 * 0.000333);
  for (int i : {0, 1, 2, 4, 5, 6}) EXPECT_EQ(0.0, F()[i]) << "F[" << i << "]";
}

TEST_F(Model, InitialCallsStampNoEventYet) {
  m.c->time = 2.0;
  ASSERT_EQ(0, m.initialize());
  EXPECT_EQ(noEventTime, did()->eventTime);
  EXPECT_EQ(noEventTime, did()->eventTimeB);
  EXPECT_EQ(2.0, did()->lastEventTime);
  did()->eventTime = did()->eventTimeB = 1.0;
  ASSERT_EQ(0, m.initialize());
  EXPECT_EQ(noEventTime, did()->eventTime);
  EXPECT_EQ(noEventTime, did()->eventTimeB);
}

TEST(Declarations, ANullArrayIsSkipped) {
  double X[14], N[14];
  for (double& v : X) v = -1;
  for (double& v : N) v = -1;
  toven::declare__0(X, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
  EXPECT_EQ(297.15, X[2]);
  for (int i = 0; i < 14; ++i) EXPECT_EQ(-1, N[i]);
  toven::declare__0(nullptr, nullptr, nullptr, N, nullptr, nullptr, 0, nullptr);
  EXPECT_EQ(300, N[2]);
  EXPECT_EQ(0, N[13]);
}

TEST(Dimensions, WhatTheRuntimeIsToldOfTheModel) {
  BoundModel bound(&toven::model);
  int v[13];
  GetDimensions4(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10],
                 &v[11], &v[12]);
  const int expected[13] = {14, 13, 7, 1, 2200, 0, 0, 59, 60, 0, 0, 0, 0};
  for (int i = 0; i < 13; ++i) EXPECT_EQ(expected[i], v[i]) << i;
  int count = 0;
  GetNonlinearCounters(&count, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(14, count);
  EXPECT_EQ(0, modelHasSparsePattern(1));
  EXPECT_STREQ("TOVEN_QIV", toven::model.modelIdentifier);
}

TEST(JacobianColouring, EveryStateColumnIsInExactlyOneGroup) {
  const int* groups = toven::model.jacobianColumnGroups;
  const int* pattern = toven::model.jacobianGroupPatterns;
  int seen[15] = {};
  const int* g = groups + 1;
  for (int k = 0; k < groups[0]; ++k) {
    const int size = *g++;
    int inGroup[15] = {};
    for (int i = 0; i < size; ++i) {
      ++seen[g[i]];
      inGroup[g[i]] = 1;
    }
    g += size;
    EXPECT_EQ(1, *pattern++) << k;  // kind 1
    const int entries = *pattern++;
    int rowsSeen[15] = {};
    for (int e = 0; e < entries; ++e) {
      const int column = *pattern++;
      EXPECT_TRUE(inGroup[column]) << k << " " << column;
      const int rows = *pattern++;
      for (int r = 0; r < rows; ++r) {
        const int row = *pattern++;
        ASSERT_TRUE(row >= 1 && row <= 14);
        // Two columns of one group never drive the same derivative.
        EXPECT_EQ(0, rowsSeen[row]++) << k << " " << row;
      }
    }
  }
  for (int c = 1; c <= 14; ++c) EXPECT_EQ(1, seen[c]) << c;
}

}  // namespace
