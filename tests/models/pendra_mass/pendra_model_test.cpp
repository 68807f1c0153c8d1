// The mass-spring-damper model through the evaluation entry.

#include <gtest/gtest.h>

#include "support/model_instance.h"
#include "runtime/temporary_pools.h"
#include "models/pendra_mass/model_data.h"

namespace {

using namespace pendra;

// Each test creates its ModelInstance while this BoundModel on pendra::model exists.
class PendraModel : public ::testing::Test {
 protected:
  BoundModel bound{&pendra::model};
};

TEST_F(PendraModel, DeclarationWritesStartValuesAndSkipsNullArrays) {
  // Prefilled with 9, so a zero in a slot shows that the declaration wrote it.
  double x[4] = {9, 9, 9, 9}, dp[6] = {}, u[2] = {9, 9}, nominals[4] = {};
  int code = 7;
  // A null array must be skipped without writing anything. The code passed in must come back
  // unchanged.
  declareNew2_(x, dp, u, nominals, nullptr, &code, 0, nullptr);
  // In DP order these are mass.m 2, mass.length 0, springDamper.c 10, springDamper.d 1,
  // unstretchedLength 0 and criticalFrequency 50.
  const double expectedDp[6] = {2, 0, 10, 1, 0, 50};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(expectedDp[i], dp[i]) << i;
  // Only the first state has a nominal, 1e-4. The other slots keep the 0 they started with.
  const double expectedNominals[4] = {1e-4, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(0.0, x[i]);
    EXPECT_EQ(expectedNominals[i], nominals[i]);
  }
  EXPECT_EQ(0.0, u[0]);
  EXPECT_EQ(0.0, u[1]);
  EXPECT_EQ(7, code);

  double onlyStates[4] = {5, 5, 5, 5};
  // A call with only the state array still writes start values, down to the last state.
  declareWithoutNominals_(onlyStates, nullptr, nullptr, nullptr, &code, 0, nullptr);
  EXPECT_EQ(0.0, onlyStates[3]);
}

TEST_F(PendraModel, StartValuesGiveRestAtDemandTwo) {
  ModelInstance m;
  ASSERT_EQ(0, m.initialize());
  ASSERT_EQ(0, m.evaluate(2));
  // At the start values the spring is unstretched and the force is 0, so every derivative and
  // output is 0.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(0.0, m.c->derivatives[i]) << i;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(0.0, m.c->outputs[i]) << i;
  // support.omega = 2π·50, from the criticalFrequency start value of 50.
  EXPECT_EQ(314.1592653589793, m.c->auxiliary[W_support_omega]);
  // demandDone records the level reached, so a read at this level or a lower one can skip
  // evaluation.
  EXPECT_EQ(2, m.c->demandDone);
}

TEST_F(PendraModel, SupportStartsAtTheReferencePosition) {
  ModelInstance m;
  // The input is set before initialization, so the support's state starts at the reference.
  m.c->inputs[U_positionReference] = 1;
  ASSERT_EQ(0, m.initialize());
  EXPECT_EQ(1.0, m.c->x[X_support_position]);
  ASSERT_EQ(0, m.evaluate(2));
  // The reference minus the position is 0 and the velocity is 0, so the support does not
  // accelerate.
  EXPECT_EQ(0.0, m.c->derivatives[X_support_velocity]);
  // massPosition = relativePosition + support.position + length, and length starts at 0.
  EXPECT_EQ(m.c->x[X_springDamper_relativePosition] + 1, m.c->outputs[Y_massPosition]);
}

TEST_F(PendraModel, ConstantForceAtRestAccelerates) {
  ModelInstance m;
  m.c->inputs[U_f] = 2;
  ASSERT_EQ(0, m.initialize());
  ASSERT_EQ(0, m.evaluate(2));
  // At rest a = f / m = 2 / 2 = 1.
  EXPECT_EQ(1.0, m.c->outputs[Y_a]);
  EXPECT_EQ(1.0, m.c->derivatives[X_springDamper_relativeVelocity]);
  // The bookkeeping remembers `a` at the end of initialisation.
  EXPECT_EQ(1.0, modelData(m.did)->savedValues[1][0]);
}

TEST_F(PendraModel, SpringDamperForcesAndAuxiliaries) {
  ModelInstance m;
  ASSERT_EQ(0, m.initialize());
  m.c->x[X_springDamper_relativePosition] = 0.5;
  m.c->x[X_springDamper_relativeVelocity] = 2;
  m.c->x[X_support_velocity] = 1;
  m.c->inputs[U_f] = 3;
  // Resetting demandDone to 0 makes the evaluation below recompute, even though the states were
  // written directly.
  m.c->demandDone = 0;
  ASSERT_EQ(0, m.evaluate(3));
  const double* W = m.c->auxiliary;
  // With c = 10 and unstretchedLength 0, the spring force is 10·0.5 = 5. With d = 1, the damper
  // force is 1·2 = 2.
  EXPECT_EQ(5.0, W[W_springDamper_springForce]);
  EXPECT_EQ(2.0, W[W_springDamper_damperForce]);
  // The flange force is −(5 + 2) = −7. The loss power is damper·relativeVelocity = 4. negatedForce
  // is −f = −3.
  EXPECT_EQ(-7.0, W[W_mass_flange_a_f]);
  EXPECT_EQ(7.0, W[W_springDamper_force]);
  EXPECT_EQ(4.0, W[W_springDamper_lossPower]);
  EXPECT_EQ(-3.0, W[W_negatedForce]);
  // a = (−7 + 3) / 2 = −2. massVelocity = 2 + 1 = 3.
  EXPECT_EQ(-2.0, m.c->outputs[Y_a]);
  EXPECT_EQ(3.0, m.c->outputs[Y_massVelocity]);
  // L = 1/0.618 * ((0 - 0) * omega - 1.3617 * 1) * omega
  const double omega = W[W_support_omega];
  const double L = 1.6181229773462784 * (-1.3617) * omega;
  EXPECT_DOUBLE_EQ(L, m.c->derivatives[X_support_velocity]);
  // The relative acceleration is the mass's acceleration minus the support's.
  EXPECT_DOUBLE_EQ(-2.0 - L, m.c->derivatives[X_springDamper_relativeVelocity]);
  EXPECT_EQ(2.0, m.c->derivatives[X_springDamper_relativePosition]);
  EXPECT_EQ(1.0, m.c->derivatives[X_support_position]);
}

TEST_F(PendraModel, AReadAtTheEvaluatedLevelEvaluatesNothing) {
  ModelInstance m;
  ASSERT_EQ(0, m.initialize());
  ASSERT_EQ(0, m.evaluate(2));
  m.c->x[X_springDamper_relativeVelocity] = 5;
  // demandDone is still 2, so this call evaluates nothing and the derivative keeps the value from
  // relativeVelocity 0.
  ASSERT_EQ(0, m.evaluate(2));
  EXPECT_EQ(0.0, m.c->derivatives[X_springDamper_relativePosition]);
  // Outputs then derivatives: the second read adds only the derivatives.
  m.c->demandDone = 0;
  // Demand 1 computes the outputs only and records 1.
  ASSERT_EQ(0, m.evaluate(1));
  EXPECT_EQ(1, m.c->demandDone);
  EXPECT_EQ(0.0, m.c->derivatives[X_springDamper_relativePosition]);
  EXPECT_EQ(5.0, m.c->outputs[Y_massVelocity]);
  ASSERT_EQ(0, m.evaluate(2));
  // Raising the demand to 2 then fills the derivatives from the new velocity: 5.
  EXPECT_EQ(5.0, m.c->derivatives[X_springDamper_relativePosition]);
}

TEST_F(PendraModel, SettingAStateResetsWhatTheNextReadEvaluates) {
  ModelInstance m;
  m.c->fmuType = fmuModelExchange;
  m.c->state = modeInitialization;
  m.did->oneIteration = 2;
  // demandDone starts at −1, below any demand level.
  m.c->demandDone = -1;
  ASSERT_EQ(0, util_refresh_cache(m.c, 0, nullptr, nullptr));
  m.did->oneIteration = 4;
  ASSERT_EQ(0, util_refresh_cache(m.c, 0, nullptr, nullptr));
  m.c->state = modeContinuous;
  // Only after switching to continuous mode is a demand 2 read expected to leave demandDone at 2.
  ASSERT_EQ(0, util_refresh_cache(m.c, 2, nullptr, nullptr));
  EXPECT_EQ(2, m.c->demandDone);

  m.c->x[X_springDamper_relativeVelocity] = 4;  // as fmi2SetContinuousStates
  m.c->demandDone = 0;
  // Resetting demandDone after the state write is what forces the new derivative 4.
  ASSERT_EQ(0, util_refresh_cache(m.c, 2, nullptr, nullptr));
  EXPECT_EQ(4.0, m.c->derivatives[X_springDamper_relativePosition]);
  EXPECT_EQ(2, m.c->demandDone);
}

TEST_F(PendraModel, MinimumNormNoteForZeroMassWithoutForce) {
  // The initial equations of an initial call, with the note switched on.
  for (int notes : {1, 0}) {
    ModelInstance m;
    // With zero mass and f = 0, the scalar equation for a is 0 = 0·a, which is singular but
    // consistent.
    m.c->parameters[DP_mass_m] = 0;
    Did* did = m.did;
    did->initialCall = 1;
    int* IUSER = m.basicStruct.word;
    IUSER[BS_messageFlags] = notes ? MF_minimumNormNotes : 0;
    m.c->outputs[Y_a] = 0;
    int demand = 0, demandDone = 0, q = 0;
    // The previous message target is kept and restored below, so messages from this direct call
    // reach m's log.
    Component* previous = util_set_message_target(m.c);
    pendra::equations_(&demand, &demandDone, &m.c->time, m.c->x, nullptr, m.c->inputs,
                       m.c->parameters, nullptr, nullptr, m.c->derivatives, m.c->outputs,
                       m.c->auxiliary, m.c->eventIndicators, m.tarvexStruct.value, IUSER,
                       nullptr, did, &q);
    util_set_message_target(previous);
    EXPECT_EQ(0, q);
    // The minimum-norm solution of 0 = 0·a is a = 0.
    EXPECT_EQ(0.0, m.c->outputs[Y_a]);
    EXPECT_EQ(notes == 1,
              m.logged("Singular scalar system. Using minimum norm solution for a = 0\n"));
  }
}

TEST_F(PendraModel, ZeroMassWithForceAtInitialisationIsInconsistent) {
  ModelInstance m;
  m.c->parameters[DP_mass_m] = 0;
  m.c->inputs[U_f] = 2;
  // f = 2 with mass 0 gives 2/0 during initialization. initialize reports 1 and logs the
  // expression's values.
  EXPECT_EQ(1, m.initialize());
  EXPECT_TRUE(m.logged(
      "Error: Singular inconsistent scalar system for a = (mass.flange_a.f+f)/(mass.m) = 2/0"));
}

TEST_F(PendraModel, ZeroMassInTheOutputSectionIsAnError) {
  ModelInstance m;
  ASSERT_EQ(0, m.initialize());
  m.c->parameters[DP_mass_m] = 0;
  m.log.clear();
  // After initialization the same singular equation in the output section is an error, even with f
  // = 0, i.e. 0/0.
  EXPECT_EQ(1, m.evaluate(1));
  EXPECT_EQ(1, m.did->errorFlag);
  std::vector<std::string> expected = {
      "Error: The following error was detected at time: 0",
      "Error: Scalar system is always singular, it may be possible to evaluate parameters to "
      "avoid this, for a = (mass.flange_a.f+f)/(mass.m) = 0/0"};
  EXPECT_EQ(expected, m.texts());
  // Every logged message carries status fmi2Error.
  for (const InstanceMessage& message : m.log) EXPECT_EQ(fmi2Error, message.status);

  // Mass back: the instance evaluates again.
  m.c->parameters[DP_mass_m] = 2;
  m.c->inputs[U_f] = 4;
  m.c->demandDone = 0;
  // With mass 2 and f = 4, a = 4 / 2 = 2, so the earlier error does not block later evaluations.
  EXPECT_EQ(0, m.evaluate(1));
  EXPECT_EQ(2.0, m.c->outputs[Y_a]);
}

TEST_F(PendraModel, HomotopyNotFinishedAtTheEndOfInitialisation) {
  ModelInstance m;
  m.did->homotopyActive = 1;
  m.did->lambda = 0.5;
  m.did->initialCall = 1;
  int demand = 0, demandDone = 0, q = 0;
  pendra::equations_(&demand, &demandDone, &m.c->time, m.c->x, nullptr, m.c->inputs,
                     m.c->parameters, nullptr, nullptr, m.c->derivatives, m.c->outputs,
                     m.c->auxiliary, m.c->eventIndicators, m.tarvexStruct.value,
                     m.basicStruct.word, nullptr, m.did, &q);
  // Homotopy still active at lambda 0.5 during an initial call ends the call with −996, both in q
  // and in the error flag.
  EXPECT_EQ(-996, q);
  EXPECT_EQ(-996, m.did->errorFlag);
  // This releases the temporary-pool marks that the aborted call left behind.
  PopAllMarks();
}

// The end-of-call bookkeeping of the time stamps and of the remembered `a`.
TEST_F(PendraModel, BookkeepingKeepsTwoTimeStampsWithTheirValues) {
  struct Case {
    // Every case starts from stamps 1.0 and a remembered value of 10 for a, with a = 20 at t = 2.
    // The expected fields give the stamps and both value sets after the call.
    const char* name;
    int kind, e, eventEvaluation, extrapolate, mode;
    double expectedEventTime, expectedLastEventTime, expectedA, expectedB;
  } cases[] = {
      // An event evaluation with extrapolation: the stamps and values move on.
      {"event", 1, 0, 1, 1, 0, 1.0, 2.0, 10.0, 20.0},
      // Outside events, without extrapolation: only the latest ones move.
      {"plain", 1, 0, 0, 0, 0, -1e33, 2.0, 0.0, 20.0},
      // With extrapolation outside events nothing is kept.
      {"skipped", 1, 0, 0, 1, 0, -1e33, 1.0, 0.0, 10.0},
      // Mode 4 overwrites the earlier stamp and set A.
      {"mode 4", 1, 0, 1, 0, 4, 2.0, 1.0, 20.0, 10.0},
      // Mode 12 (bit 8) overwrites the latest ones.
      {"mode 12", 1, 0, 1, 0, 12, -1e33, 2.0, 0.0, 20.0},
  };
  for (const Case& c : cases) {
    ModelInstance m;
    Did* did = m.did;
    ModelData* data = modelData(did);
    did->lastEventTime = 1.0;
    did->lastEventTimeB = 1.0;
    data->savedValues[1][0] = 10.0;
    did->eventEvaluation = c.eventEvaluation;
    int* IUSER = m.basicStruct.word;
    IUSER[BS_extrapolateStartValues] = c.extrapolate;
    IUSER[BS_timeMarkMode] = c.mode;
    double t = 2.0;
    m.c->outputs[Y_a] = 20.0;
    pendra::initializeDataNew(&t, m.c->x, nullptr, m.c->inputs, m.c->parameters, nullptr, nullptr,
                              m.c->derivatives, m.c->outputs, m.c->auxiliary, nullptr,
                              m.tarvexStruct.value, IUSER, nullptr, did, c.kind, c.e);
    EXPECT_EQ(c.expectedEventTime, did->eventTime) << c.name;
    EXPECT_EQ(c.expectedLastEventTime, did->lastEventTime) << c.name;
    EXPECT_EQ(c.expectedA, data->savedValues[0][0]) << c.name;
    EXPECT_EQ(c.expectedB, data->savedValues[1][0]) << c.name;
    EXPECT_EQ(0, did->eventTimeMoved) << c.name;
    // Modes 4 and above also back up the earlier stamp, the first saved value and a restart flag.
    if (c.mode >= 4) {
      EXPECT_EQ(1, did->restartBackupDone) << c.name;
      EXPECT_EQ(10.0, data->savedValuesFirst[0]) << c.name;
      EXPECT_EQ(1.0, did->lastEventTimeBackup) << c.name;
    }
  }
}

}  // namespace
