// The evaluation entry (dsblock_did, util_refresh_cache) driven by a scripted
// model: event iteration, termination, runtime errors, nested calls, the
// global homotopy and the delay buffers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/model_instance.h"
#include "runtime/delay.h"
#include "runtime/messages.h"
#include "runtime/thread_data.h"
#include "support/scripted_model.h"

namespace {

using scripted::Pass;
using scripted::script;

// Fixture for the evaluation-entry tests: each test gets a BoundModel built from scripted::model,
// and SetUp clears the script before the test body runs.
class EvaluationEntry : public ::testing::Test {
 protected:
  // Tests read script counters such as script.passes right after resetScript, so this call is
  // where each test's counting starts; resetting with no body makes each pass do nothing.
  void SetUp() override { scripted::resetScript(nullptr); }
  BoundModel bound{&scripted::model};
};

// --- Event iteration ---------------------------------------------------------

int passesAskingForIteration = 0;

// Makes the model ask for another event iteration on every pass whose number is at most
// passesAskingForIteration; with 3, passes 1 to 3 ask and pass 4 does not, so the entry runs four
// passes.
void askForIteration(const Pass* p) {
  if (script.passes <= passesAskingForIteration) p->did->eventIterationNeeded = 1;
}

// Each row gives the oneIteration set before the initial evaluate(0), then the expected pass
// count, oneIteration afterwards and demandDone afterwards. For example, oneIteration 2 gives one
// pass and leaves oneIteration at 3. Every case must also end with message flags 0x10000 and an
// initialCallCount of 1.
TEST_F(EvaluationEntry, InitialEvaluationWithRelationsTakesASecondPass) {
  struct Case {
    int oneIteration;
    int passes;
    int oneIterationAfter;
    int demandDoneAfter;
  } cases[] = {{4, 2, 0, 0}, {2, 1, 3, 0}, {0, 2, 0, 0}};
  // A fresh script and ModelInstance per row keep the pass count and initialCallCount from adding
  // up across rows.
  for (const Case& c : cases) {
    scripted::resetScript(nullptr);
    ModelInstance m;
    m.did->oneIteration = c.oneIteration;
    m.c->demandDone = -1;
    EXPECT_EQ(0, m.evaluate(0)) << c.oneIteration;
    EXPECT_EQ(c.passes, script.passes) << c.oneIteration;
    EXPECT_EQ(c.oneIterationAfter, m.did->oneIteration) << c.oneIteration;
    EXPECT_EQ(c.demandDoneAfter, m.c->demandDone) << c.oneIteration;
    EXPECT_EQ(0x10000, m.basicStruct.word[BS_messageFlags]);
    EXPECT_EQ(1, m.did->initialCallCount);
  }
}

TEST_F(EvaluationEntry, EventIterationRepeatsWhileTheModelAsks) {
  scripted::resetScript(askForIteration);
  passesAskingForIteration = 3;
  ModelInstance m;
  ASSERT_EQ(0, m.initialize());
  // The script is reset again after initialize, so the four passes counted below belong to
  // evaluate(5) alone; passesAskingForIteration is still 3.
  scripted::resetScript(askForIteration);
  m.did->oneIteration = 0;
  EXPECT_EQ(0, m.evaluate(5));
  EXPECT_EQ(4, script.passes);
  EXPECT_EQ(5, m.c->demandDone);
  EXPECT_EQ(1, m.did->eventMark);

  // With oneIteration 3 one pass is done and the entry says another is due.
  scripted::resetScript(askForIteration);
  // With oneIteration 3 the body still asks for iteration, but only one pass runs; oneIteration
  // stays 3 and demandDone stays 0.
  m.did->oneIteration = 3;
  EXPECT_EQ(0, m.evaluate(5));
  EXPECT_EQ(1, script.passes);
  EXPECT_EQ(3, m.did->oneIteration);
  EXPECT_EQ(0, m.c->demandDone);
}

// With 1000 every pass asks for iteration. The entry stops after the first pass plus 25 repeats
// (26 passes), sets errorFlag and returns 1. The time 1.5 set below appears in the error text.
TEST_F(EvaluationEntry, EventIterationGivesUpAfterTwentyFiveRepeats) {
  ModelInstance m;
  ASSERT_EQ(0, m.initialize());
  scripted::resetScript(askForIteration);
  passesAskingForIteration = 1000;
  m.c->time = 1.5;
  m.did->oneIteration = 0;
  m.log.clear();
  EXPECT_EQ(1, m.evaluate(5));
  EXPECT_EQ(26, script.passes);
  EXPECT_EQ(1, m.did->errorFlag);
  std::vector<std::string> expected = {
      "", "On the final iteration for restart conditions we get:", "",
      "ERROR: Finding consistent restart conditions failed at time:  1.5", ""};
  EXPECT_EQ(expected, m.texts());
}

// MF_quiet drops the final-iteration header but not the error line; the time here is the initial
// 0.
TEST_F(EvaluationEntry, QuietRunsSkipTheFinalIterationTrace) {
  ModelInstance m;
  ASSERT_EQ(0, m.initialize());
  scripted::resetScript(askForIteration);
  passesAskingForIteration = 1000;
  m.basicStruct.word[BS_messageFlags] = MF_quiet;
  m.did->oneIteration = 0;
  m.log.clear();
  EXPECT_EQ(1, m.evaluate(5));
  EXPECT_FALSE(m.logged("On the final iteration for restart conditions we get:"));
  EXPECT_TRUE(m.logged("ERROR: Finding consistent restart conditions failed at time:  0"));
}

// --- Relations -----------------------------------------------------------------

void relationOneActive(const Pass* p) {
  // Marks relation 0 active with state 7 and sets Z[0] and Z[1] to -3. The test expects relation
  // 0's state to become 3 and eventIndicators[0] to be -3.
  RelationSlot* r = didRelations(p->did);
  r[0].active = 1;
  r[0].state = 7;
  p->Z[0] = p->Z[1] = -3;
}

// pre[0] and pre[5] are set to 4 before initialisation, so the zeros checked afterwards come from
// initialize. It must also set both saved indicators of every relation to 1.0.
TEST_F(EvaluationEntry, RelationsAtInitialAndEventEvaluations) {
  ModelInstance m;
  RelationSlot* r = didRelations(m.did);
  double* pre = didDiscretePre(m.did);
  pre[0] = pre[5] = 4;
  ASSERT_EQ(0, m.initialize());
  for (int k = 0; k < scripted::relationCount; ++k) {
    EXPECT_EQ(1.0, r[k].savedIndicators[0]);
    EXPECT_EQ(1.0, r[k].savedIndicators[1]);
  }
  EXPECT_EQ(0.0, pre[0]);
  EXPECT_EQ(0.0, pre[5]);

  // An event evaluation in which relation 2 is not evaluated: its indicators
  // become 0.1 when it had bit 1 set, and it keeps only bit 0.
  scripted::resetScript(relationOneActive);
  // Relation 1 is given state 3 (bits 0 and 1), and its indicators, slots 2 and 3, are given -5.
  // Because the body leaves it unevaluated, it should end with state 1 and both indicators at 0.1.
  r[1].state = 3;
  m.c->eventIndicators[2] = m.c->eventIndicators[3] = -5;
  m.did->oneIteration = 0;
  ASSERT_EQ(0, m.evaluate(5));
  EXPECT_EQ(3, r[0].state);
  EXPECT_EQ(-3.0, m.c->eventIndicators[0]);
  EXPECT_EQ(1, r[1].state);
  EXPECT_EQ(0.1, m.c->eventIndicators[2]);
  EXPECT_EQ(0.1, m.c->eventIndicators[3]);
  // The event evaluation clears the next sample once and resets the next time event to 1e100.
  EXPECT_EQ(1, script.clearNextSampleCalls);
  EXPECT_EQ(1e100, m.tarvexStruct.value[TS_nextTimeEvent]);
}

// --- Termination and errors ------------------------------------------------------

void terminateOnFirstPass(const Pass*) {
  // Calls terminateSimulation only on the first pass, so the entry must stop after that pass
  // rather than iterate.
  if (script.passes == 1) terminateSimulation("enough");
}

// A terminate request makes evaluate return -999 and logs the success line followed by the given
// text.
TEST_F(EvaluationEntry, TerminateGivesMinus999) {
  ModelInstance m;
  ASSERT_EQ(0, m.initialize());
  scripted::resetScript(terminateOnFirstPass);
  m.log.clear();
  EXPECT_EQ(-999, m.evaluate(2));
  std::vector<std::string> expected = {"Simulation successfully terminated", "enough"};
  EXPECT_EQ(expected, m.texts());
}

// TarvexError leaves the pass through the runtime's error jump instead of returning normally.
void raiseError(const Pass*) { TarvexError("boom"); }

// The error ends the evaluation with result 1: errorFlag is set, the evaluating flag is cleared
// and the message is logged.
TEST_F(EvaluationEntry, ARuntimeErrorEndsTheEvaluationWithOne) {
  ModelInstance m;
  ASSERT_EQ(0, m.initialize());
  scripted::resetScript(raiseError);
  EXPECT_EQ(1, m.evaluate(2));
  EXPECT_EQ(1, m.did->errorFlag);
  EXPECT_EQ(0, m.did->evaluating);
  EXPECT_TRUE(m.logged("boom"));
}

// A separate Did is attached to the thread first. Neither a plain pass nor an erroring pass may
// leave this thread's did changed or its error jump armed.
TEST_F(EvaluationEntry, ReturningDisarmsTheJumpAndRestoresTheAttachment) {
  ModelInstance m;
  ASSERT_EQ(0, m.initialize());
  ThreadData* td = ZUL_GetThreadData();
  Did other{};
  ZULPropagateDidToThread(&other);
  // A null body is a plain pass; raiseError is the erroring one.
  for (scripted::Body* body : {(scripted::Body*)nullptr, raiseError}) {
    scripted::resetScript(body);
    m.c->demandDone = 0;
    m.evaluate(2);
    EXPECT_EQ(&other, td->did);
    EXPECT_FALSE(tvxErrorJumpArmed(td));
  }
  // An error now has no evaluation to leave: it is reported and returns.
  other.errorFlag = 0;
  // With no armed jump, TarvexError returns 0.0 and only sets the attached Did's errorFlag.
  EXPECT_EQ(0.0, TarvexError("after the evaluation"));
  EXPECT_EQ(1, other.errorFlag);
  ZULPropagateDidToThread(nullptr);
}

// An evaluation inside an armed frame of the caller leaves that frame's target
// armed when it returns.
void evaluateInside(void* instance) {
  // Runs a whole evaluation, then raises an error that should land in the caller's TVX_TRY frame,
  // not in any frame the evaluation armed.
  ModelInstance* m = static_cast<ModelInstance*>(instance);
  m->c->demandDone = 0;
  m->evaluate(2);
  TarvexError("raised by the caller");
}

TEST_F(EvaluationEntry, TheCallersJumpTargetSurvivesAnEvaluation) {
  ModelInstance m;
  ASSERT_EQ(0, m.initialize());
  ThreadData* td = ZUL_GetThreadData();
  Did outer{};
  ZULPropagateDidToThread(&outer);
  // landed is volatile because it is written in the branch reached by the jump back into this
  // frame.
  volatile bool landed = false;
  if (TVX_TRY(td)) {
    evaluateInside(&m);
  } else {
    landed = true;
  }
  // The frame armed here ends with this function, so its target is disarmed before returning.
  tvxDisarmErrorJump(td);
  EXPECT_TRUE(landed);
  EXPECT_EQ(1, outer.errorFlag);
  ZULPropagateDidToThread(nullptr);
}

// --- Nested evaluations of one block ------------------------------------------

int nestedLevel = 0;
int nestedQiErr = -1;
int passesSeenByNested = 0;
int evaluatingAfterNested = 0;

// Only on the first outer pass, calls dsblock_did again on the same Did at nestedLevel. It records
// how many passes the nested call ran and whether the block was still marked as evaluating. At
// level 0 it then raises an error in the outer pass.
void nestOnFirstPass(const Pass* p) {
  if (script.passes != 1) return;
  int level = nestedLevel;
  int demandDone = 0;
  nestedQiErr = 0;
  int before = script.passes;
  dsblock_did(&level, &demandDone, p->time, p->X, nullptr, nullptr, nullptr, nullptr, nullptr,
              p->F, p->Y, p->W, p->Z, p->DUSER, p->IUSER, nullptr, p->did, &nestedQiErr);
  passesSeenByNested = script.passes - before;
  evaluatingAfterNested = p->did->evaluating;
  if (nestedLevel == 0) TarvexError("outer error after the nested call");
}

// Levels 2, 3 and 5 run no nested passes; levels 2 and 5 report QiErr 1 and level 3 reports 0.
// Level 0 runs two nested passes, and the error raised afterwards makes the outer call return 1.
// The block stays marked as evaluating after the nested call and is unmarked after the outer one.
TEST_F(EvaluationEntry, NestedEvaluationOfTheSameBlock) {
  struct Case {
    int level;
    int nestedQiErr;
    int nestedPasses;
    int outerQiErr;
  } cases[] = {{2, 1, 0, 0}, {3, 0, 0, 0}, {5, 1, 0, 0}, {0, 0, 2, 1}};
  for (const Case& c : cases) {
    ModelInstance m;
    ASSERT_EQ(0, m.initialize());
    scripted::resetScript(nestOnFirstPass);
    nestedLevel = c.level;
    m.did->oneIteration = 0;
    EXPECT_EQ(c.outerQiErr, m.evaluate(2)) << c.level;
    EXPECT_EQ(c.nestedQiErr, nestedQiErr) << c.level;
    EXPECT_EQ(c.nestedPasses, passesSeenByNested) << c.level;
    EXPECT_EQ(1, evaluatingAfterNested) << c.level;
    EXPECT_EQ(0, m.did->evaluating) << c.level;
  }
}

// --- Global homotopy ----------------------------------------------------------

// An initialisation that fails with the real model (lambda 1) and succeeds
// along the homotopy, reporting -996 until lambda reaches 1.
double failAbove = 2.0;     // steps with a lambda in (failAbove, failBelow) fail
// With both bounds at 2.0 the open interval is empty, so no step fails unless a test narrows it.
double failBelow = 2.0;
bool failByJump = false;
// Caps the number of failing steps; each failure inside the window uses one.
int failuresLeft = 0;
bool realModelFails = true;  // until a homotopy has brought good start values

// Acts only on the initial demand (idemand 0). With homotopy inactive, the real model fails by
// QiErr 2 or by an error jump. With homotopy active, a step in the window fails while failures
// remain; otherwise a lambda below 1 reports -996, and lambda 1 ends the homotopy and marks the
// real model as good.
void homotopyInitialisation(const Pass* p) {
  Did* did = p->did;
  if (*p->idemand != 0) return;
  did->homotopyUsed = 1;
  if (!did->homotopyActive) {
    if (realModelFails) {
      if (failByJump) TarvexError("real model fails");
      *p->QiErr = 2;
    }
    return;
  }
  if (failuresLeft > 0 && did->lambda > failAbove && did->lambda < failBelow) {
    failuresLeft -= 1;
    if (failByJump) TarvexError("step fails");
    did->errorFlag = 1;
    *p->QiErr = 1;
    return;
  }
  if (did->lambda < 1) {
    did->errorFlag = -996;
    *p->QiErr = -996;
    return;
  }
  did->homotopyActive = 0;
  did->lambda = 1.0;
  realModelFails = false;
}

// Restores every global the homotopy body reads, so each loop iteration starts from a failing real
// model and an empty failure window.
void resetHomotopyScript() {
  scripted::resetScript(homotopyInitialisation);
  failAbove = failBelow = 2.0;
  failByJump = false;
  failuresLeft = 0;
  realModelFails = true;
}

TEST_F(EvaluationEntry, GlobalHomotopyStepsLambdaFromZeroToOne) {
  // Both failure styles, a QiErr code and an error jump, must drive the same lambda path.
  for (bool byJump : {false, true}) {
    resetHomotopyScript();
    failByJump = byJump;
    ModelInstance m;
    EXPECT_EQ(0, m.initialize()) << byJump;
    EXPECT_TRUE(m.logged("Trying to solve non-linear system using global homotopy-method."));
    // Entering initialisation: pass 1 at lambda 1 fails; then 0, 0.1, ..., 1.0
    // (11 steps). Leaving it: two passes of the initial event iteration.
    ASSERT_EQ(14, script.passes) << byJump;
    EXPECT_EQ(1.0, script.lambdas[0]);
    EXPECT_EQ(0.0, script.lambdas[1]);
    EXPECT_NEAR(0.5, script.lambdas[6], 1e-12);
    EXPECT_EQ(1.0, script.lambdas[11]);
    EXPECT_EQ(1.0, script.lambdas[13]);
    EXPECT_EQ(0, m.did->homotopyActive);
    EXPECT_EQ(1.0, m.did->lambda);
    EXPECT_EQ(1, m.did->homotopyTriedCount);  // started in the first initial evaluation
    // One restore-or-record call per lambda step taken.
    EXPECT_EQ(11, script.updateInitVarsCalls) << byJump;
  }
}

// Window (0.25, 0.35) with one failure: the step to 0.3 fails, one restore follows, and the halved
// step of 0.05 from 0.2 reaches 0.25, which lies outside the strict window and succeeds.
TEST_F(EvaluationEntry, AFailedHomotopyStepHalvesTheStep) {
  for (bool byJump : {false, true}) {
    resetHomotopyScript();
    failAbove = 0.25;
    failBelow = 0.35;
    failuresLeft = 1;
    failByJump = byJump;
    ModelInstance m;
    EXPECT_EQ(0, m.initialize()) << byJump;
    EXPECT_TRUE(m.logged("Error: reducing step size for homotopy."));
    EXPECT_EQ(1, script.restoreCalls);
    // After the failure at 0.3 the step is 0.05 from 0.2.
    bool sawStepBack = false;
    for (int i = 1; i < script.passes; ++i)
      if (std::abs(script.lambdas[i] - 0.25) < 1e-12) sawStepBack = true;
    EXPECT_TRUE(sawStepBack) << byJump;
    EXPECT_EQ(1.0, m.did->lambda);
  }
}

// Every step inside (failAbove, 0.9) fails until the step is at most 1e-4. With failAbove 0.0,
// lambda 0 itself passes but no step beyond it does, so the method never starts. With 0.15, lambda
// 0.1 succeeds and 0.2 fails, so it gets stuck after starting.
TEST_F(EvaluationEntry, HomotopyGivesUpWhenTheStepBecomesTooSmall) {
  struct Case {
    double failAbove;
    const char* message;
  } cases[] = {
      {0.0, "Error: adaptive homotopy method could not start using actual - check that actual "
            "and simplified arguments are similar."},
      {0.15, "Error: adaptive homotopy method got stuck after starting. Can set scripting flag "
             "Advanced.DebugHomotopy=true; simulate again, and open continuation.csv to "
             "investigate"},
  };
  for (const Case& c : cases) {
    resetHomotopyScript();
    failAbove = c.failAbove;
    failBelow = 0.9;
    failuresLeft = 1000;
    ModelInstance m;
    EXPECT_EQ(1, m.initialize());
    EXPECT_TRUE(m.logged(c.message)) << c.failAbove;
    EXPECT_LE(m.did->lambdaStep, 1e-4);
  }
}

// realModelFails stays true after the failed first attempt. The second initialize therefore needs
// the homotopy again and, with failures switched off and lambda and step reset, completes it.
TEST_F(EvaluationEntry, HomotopyIsTriedOncePerInitialEvaluation) {
  resetHomotopyScript();
  failAbove = 0.0;
  failBelow = 0.9;
  failuresLeft = 1000;
  ModelInstance m;
  EXPECT_EQ(1, m.initialize());
  int starts = 0;
  for (const std::string& t : m.texts())
    starts += t == "Trying to solve non-linear system using global homotopy-method.";
  EXPECT_EQ(1, starts);
  // A second initial evaluation may start it again.
  m.log.clear();
  m.did->homotopyActive = 0;
  m.did->lambda = 1.0;
  m.did->lambdaStep = 0.1;
  failuresLeft = 0;
  EXPECT_EQ(0, m.initialize());
  EXPECT_TRUE(m.logged("Trying to solve non-linear system using global homotopy-method."));
}

// A model with homotopy() whose dynamic sections fail after initialisation,
// still at the initial time: by a runtime error or by a solver's code.
bool dynamicFailureByJump = false;

// The initial section passes; any other demand fails by error jump or by QiErr 2, after
// initialisation has already finished.
void dynamicSectionsFail(const Pass* p) {
  p->did->homotopyUsed = 1;
  if (*p->idemand == 0) return;
  if (dynamicFailureByJump) TarvexError("output out of range");
  *p->QiErr = 2;
}

TEST_F(EvaluationEntry, OnlyInitialEvaluationsStartTheHomotopy) {
  for (bool byJump : {true, false}) {
    SCOPED_TRACE(byJump);
    scripted::resetScript(dynamicSectionsFail);
    dynamicFailureByJump = byJump;
    ModelInstance m;
    ASSERT_EQ(0, m.initialize());
    m.log.clear();
    // An error jump gives 1 and a QiErr code is passed through as 2; in neither case may the
    // homotopy start or lambda leave 1.
    EXPECT_EQ(byJump ? 1 : 2, m.evaluate(1));
    EXPECT_FALSE(m.logged("Trying to solve non-linear system using global homotopy-method."));
    EXPECT_EQ(0, m.did->homotopyActive);
    EXPECT_EQ(1.0, m.did->lambda);
  }
}

// Reports the homotopy-step code -996 while no homotopy is running; the entry must turn it into a
// failure result of 1.
void acceptWithoutHomotopy(const Pass* p) {
  p->did->errorFlag = -996;
  *p->QiErr = -996;
}

TEST_F(EvaluationEntry, HomotopyCodesNeverLeaveTheEntry) {
  ModelInstance m;
  ASSERT_EQ(0, m.initialize());
  for (scripted::Body* body : {acceptWithoutHomotopy}) {
    scripted::resetScript(body);
    m.c->demandDone = 0;
    EXPECT_EQ(1, m.evaluate(2));
  }
}

// --- Delay buffers --------------------------------------------------------------

TEST_F(EvaluationEntry, DelayBuffersAreAllocatedAtTheFirstInitialEvaluation) {
  // The model has one delay buffer. Its storage is null until the first initialisation, which
  // allocates Buffersize entries. A second initialisation keeps the same storage, closing the
  // buffers clears it, and the next initialisation allocates again.
  ModelInstance m;
  DelayBuffer* table = nullptr;
  int count = 0;
  getDelayStruct(m.did, &table, &count);
  ASSERT_EQ(1, count);
  EXPECT_EQ(nullptr, table[0].time);
  ASSERT_EQ(0, m.initialize());
  ASSERT_NE(nullptr, table[0].time);
  EXPECT_EQ(Buffersize, table[0].size);
  double* storage = table[0].time;
  ASSERT_EQ(0, m.initialize());
  EXPECT_EQ(storage, table[0].time);
  delayBuffersCloseNew(m.did, 1);
  EXPECT_EQ(nullptr, table[0].time);
  ASSERT_EQ(0, m.initialize());
  EXPECT_NE(nullptr, table[0].time);
}

// A Buffersize of 0 makes allocation fail. Initialize returns -500 before any pass, leaves the
// block not evaluating with its jump disarmed, and logs the text. Once the size is restored,
// initialisation succeeds.
TEST_F(EvaluationEntry, DelayBuffersThatCannotBeAllocatedGiveMinus500) {
  ModelInstance m;
  const int saved = Buffersize;
  Buffersize = 0;
  EXPECT_EQ(-500, m.initialize());
  Buffersize = saved;
  EXPECT_EQ(0, script.passes);
  EXPECT_EQ(0, m.did->evaluating);
  EXPECT_TRUE(m.logged(
      "Failed to allocate memory for delay.\n You might decrease the number of delays\n  or the "
      "'double Buffersize=0;' in korvan/source/dsblock5\n"));
  EXPECT_FALSE(tvxErrorJumpArmed(ZUL_GetThreadData()));
  EXPECT_EQ(0, m.initialize());
}

// --- util_refresh_cache -----------------------------------------------------------

int demandSeen = -1;
int oneIterationSeen = -1;
int codeToReturn = 0;

// Records the demand and oneIteration the model sees, and returns codeToReturn as QiErr when it is
// nonzero.
void recordDemand(const Pass* p) {
  demandSeen = *p->idemand;
  oneIterationSeen = p->did->oneIteration;
  if (codeToReturn) *p->QiErr = codeToReturn;
}

// Each row gives the component state, the event flags before the call, the demand passed in, what
// the model sees and the converged output. For example, in modeEvent with firstEventEvaluation 1,
// oneIteration 3 and demand 2, the model sees demand 5 and oneIteration 2. Every row must clear
// firstEventEvaluation, oneIteration and valuesChanged.
TEST_F(EvaluationEntry, RefreshCacheTakesTheEventStateFromTheMode) {
  struct Case {
    int state;
    int firstEventEvaluation;
    int oneIterationBefore;
    int demand;
    int demandSeen;
    int oneIterationSeen;
    int converged;
  } cases[] = {
      {modeInitialization, 0, 0, 1, 1, 5, 1},
      {modeInitialization, 0, 2, 0, 0, 2, 0},  // the initial evaluation asks for another pass
      {modeEvent, 1, 3, 2, 5, 2, 1},
      {modeEventIterating, 0, 0, 1, 5, 5, 1},
      {modeEventConverged, 0, 3, 4, 5, 3, 1},
      {modeContinuous, 0, 0, 2, 2, 0, 1},
      {modeTerminated, 0, 0, 3, 3, 0, 1},
  };
  for (const Case& c : cases) {
    scripted::resetScript(nullptr);
    ModelInstance m;
    ASSERT_EQ(0, m.initialize());
    scripted::resetScript(recordDemand);
    codeToReturn = 0;
    m.c->state = c.state;
    m.c->events.firstEventEvaluation = c.firstEventEvaluation;
    m.did->oneIteration = c.oneIterationBefore;
    m.c->demandDone = 0;
    m.c->valuesChanged = 1;
    int converged = -1;
    EXPECT_EQ(0, util_refresh_cache(m.c, c.demand, "fmi2Test", &converged));
    EXPECT_EQ(c.demandSeen, demandSeen) << c.state;
    EXPECT_EQ(c.oneIterationSeen, oneIterationSeen) << c.state;
    EXPECT_EQ(0, m.c->events.firstEventEvaluation);
    EXPECT_EQ(0, m.did->oneIteration);
    EXPECT_EQ(0, m.c->valuesChanged);
    EXPECT_EQ(c.converged, converged) << c.state;
  }
}

// In modeEvent, -995 and -993 are absorbed as 0 with a restart request, and -994 is absorbed
// without one. In modeContinuous, -995 and -990 become 0, while 3 and -999 are returned, stored in
// the component's QiErr and logged under the label.
TEST_F(EvaluationEntry, RefreshCacheCodes) {
  struct Case {
    int state;
    int code;
    int result;
    int restartRequested;
    bool logged;
  } cases[] = {
      {modeEvent, -995, 0, 1, false},      {modeEvent, -993, 0, 1, false},
      {modeEvent, -994, 0, 0, false},      {modeContinuous, -995, 0, 0, false},
      {modeContinuous, -990, 0, 0, false}, {modeContinuous, 3, 3, 0, true},
      {modeContinuous, -999, -999, 0, true},
  };
  for (const Case& c : cases) {
    scripted::resetScript(nullptr);
    ModelInstance m;
    ASSERT_EQ(0, m.initialize());
    scripted::resetScript(recordDemand);
    codeToReturn = c.code;
    m.c->state = c.state;
    m.log.clear();
    EXPECT_EQ(c.result, util_refresh_cache(m.c, 2, "fmi2Test", nullptr)) << c.code;
    EXPECT_EQ(c.result, m.c->QiErr);
    EXPECT_EQ(c.restartRequested, m.c->events.restartRequested) << c.code;
    std::string message = "fmi2Test: dsblock_ failed, QiErr = " + std::to_string(c.code);
    EXPECT_EQ(c.logged, m.logged(message)) << c.code;
    // Without a label nothing is logged.
    m.log.clear();
    util_refresh_cache(m.c, 2, nullptr, nullptr);
    EXPECT_FALSE(m.logged(message));
  }
  // Cleared so that later tests using recordDemand do not report a leftover code.
  codeToReturn = 0;
}

// As a derivative section whose guard opened and whose statements then fail.
void raiseAfterOpeningDerivatives(const Pass* p) {
  *p->demandDone = 2;
  TarvexError("boom");
}

TEST_F(EvaluationEntry, AFailedReadLeavesNothingEvaluated) {
  ModelInstance m;
  ASSERT_EQ(0, m.initialize());
  m.c->state = modeContinuous;
  m.c->demandDone = 0;
  scripted::resetScript(raiseAfterOpeningDerivatives);
  EXPECT_EQ(1, util_refresh_cache(m.c, 2, "fmi2GetDerivatives", nullptr));
  EXPECT_EQ(0, m.c->demandDone);
  EXPECT_TRUE(m.logged("fmi2GetDerivatives: dsblock_ failed, QiErr = 1"));
}

// The message target is pointed at another instance beforehand. The refresh must send its own
// error text to m and then restore the target to that instance.
TEST_F(EvaluationEntry, RefreshCacheRestoresTheMessageTarget) {
  ModelInstance m, other("other");
  ASSERT_EQ(0, m.initialize());
  Component* previous = util_set_message_target(other.c);
  scripted::resetScript(raiseError);
  m.c->state = modeContinuous;
  util_refresh_cache(m.c, 2, nullptr, nullptr);
  EXPECT_EQ(other.c, util_message_target());
  EXPECT_TRUE(m.logged("boom"));
  EXPECT_FALSE(other.logged("boom"));
  util_set_message_target(previous);
}

// With demandDone already 2, only the bumped change counter makes evaluate run again. It marks
// parametersChanged and an event evaluation in both the Did and basicStruct, and demandDone
// returns to 2. A second call without a change clears parametersChanged.
TEST_F(EvaluationEntry, ParameterChangesReopenTheEvaluation) {
  ModelInstance m;
  ASSERT_EQ(0, m.initialize());
  scripted::resetScript(recordDemand);
  m.c->demandDone = 2;
  m.basicStruct.word[BS_changeCounter] += 1;  // a set call changed a parameter
  m.evaluate(2);
  EXPECT_EQ(1, m.did->parametersChanged);
  EXPECT_EQ(1, m.did->eventEvaluation);
  EXPECT_EQ(1, m.basicStruct.word[BS_eventEvaluation]);
  EXPECT_EQ(2, m.c->demandDone);
  m.evaluate(2);
  EXPECT_EQ(0, m.did->parametersChanged);
}

}  // namespace
