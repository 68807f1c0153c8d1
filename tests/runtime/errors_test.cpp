// Runtime errors, warnings, assertions and the stack of function names.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../fmi/component_fixture.h"
#include "armed_evaluation.h"
#include "runtime/messages.h"
#include "runtime/temporary_pools.h"

namespace {

using Expected = std::vector<std::pair<fmi2Status, std::string>>;

// Turns the instance's log into status and text pairs in arrival order, so whole reports can be
// compared at once.
Expected received(const TestInstance& inst) {
  Expected out;
  for (const LoggedMessage& m : inst.log) out.emplace_back(m.status, m.text);
  return out;
}

// The time in these headers matches the 0.25 that the tests store in inst.did->time.
const std::string errorHeader = "Error: The following error was detected at time: 0.25";
const std::string warningHeader = "Warning: The following was detected at time: 0.25";

// The innermost body: it raises the error two compiled frames below the model-level call.
void raiseBoom(void*) { TarvexError("boom"); }
void innerFunction(void*) { compiledFrame("Pkg.inner", raiseBoom, nullptr); }
void outerFunction(void*) { compiledFrame("Pkg.outer", innerFunction, nullptr); }
// The model-level call text is pushed first and the frames after it, so the reported stack lists
// the frames innermost first and ends with this text.
void modelCallingTwoDeep(void*) {
  modelLevelCall("Pkg.outer(1.0)");
  outerFunction(nullptr);
}

// The report is the header, the message, the stack title, Pkg.inner, Pkg.outer, then the
// model-level text. Control returns to runArmed's frame with errorFlag 1, the function stack
// emptied and no jump armed.
TEST(RuntimeErrors, ErrorTwoFunctionsDeepReportsTheStackAndLandsInTheArmedFrame) {
  TestInstance inst;
  MessageTargetScope target(inst.c);
  inst.did->time = 0.25;

  EXPECT_TRUE(runArmed(inst.did, modelCallingTwoDeep));

  Expected expected = {{fmi2Error, errorHeader},       {fmi2Error, "boom"},
                       {fmi2Error, "The stack of functions is:"}, {fmi2Error, "Pkg.inner"},
                       {fmi2Error, "Pkg.outer"},       {fmi2Error, "Pkg.outer(1.0)"}};
  EXPECT_EQ(received(inst), expected);
  EXPECT_EQ(inst.did->errorFlag, 1);
  ThreadData* td = ZUL_GetThreadData();
  EXPECT_EQ(td->functionStack, nullptr);
  EXPECT_FALSE(tvxErrorJumpArmed(td));
  // Detaches the block so no later test finds this instance on the thread.
  ZULPropagateDidToThread(nullptr);
}

// One report scenario. landed is what runArmed should return, errorWord the expected errorFlag,
// messages the exact log.
struct ReportCase {
  const char* name;
  EvaluationBody body;
  bool landed;
  int errorWord;
  Expected messages;
};

// Reset inside the body, so every run of that case starts with the warning not yet given.
int onceFlag;

const ReportCase reportCases[] = {
    {"warning in a function",
     [](void*) {
       modelLevelCall("f(x)");
       // A level-1 report is a warning: it returns 0.0 and execution continues, so the body does
       // not land.
       compiledFrame("Pkg.f", [](void*) { EXPECT_EQ(TarvexErrorLev("careful", 1), 0.0); }, nullptr);
     },
     false, 0,
     {{fmi2Warning, warningHeader}, {fmi2Warning, "careful"},
      {fmi2Warning, "The stack of functions is:"}, {fmi2Warning, "Pkg.f"}, {fmi2Warning, "f(x)"}}},
    {"failed assertion",
     [](void*) { TarvexAssert(0, "x > 0", "x must be positive"); }, true, 1,
     {{fmi2Error, errorHeader}, {fmi2Error, "  x must be positive\n  Failed condition: x > 0\n"}}},
    {"passed assertion", [](void*) { TarvexAssert(1, "x > 0", "x must be positive"); }, false, 0, {}},
    {"warning assertion once per site",
     [](void*) {
       onceFlag = 0;
       // The second failure at the same site shares onceFlag and adds no second message.
       TarvexAssertLevel(0, "y < 1", "y too large", 1, &onceFlag);
       TarvexAssertLevel(0, "y < 1", "y too large", 1, &onceFlag);
     },
     false, 0,
     {{fmi2Warning, warningHeader}, {fmi2Warning, "  y too large\n  Failed condition: y < 1\n"}}},
    {"terminate twice",
     [](void*) {
       // Only the first termination is logged. It leaves errorFlag at -999 without landing.
       terminateSimulation("stop");
       terminateSimulation("stop again");
     },
     false, -999, {{fmi2OK, "Simulation successfully terminated"}, {fmi2OK, "stop"}}},
    {"singular inconsistent scalar system",
     [](void*) { SolveScalarError("y", "a*b", "c-d", 1.0, 0.0, 2); }, true, 1,
     {{fmi2Error, errorHeader},
      {fmi2Error, "Error: Singular inconsistent scalar system for y = (a*b)/(c-d) = 1/0"}}},
    {"always singular scalar system",
     [](void*) { SolveScalarError("y", "a*b", "c-d", 1.0, 0.0, 3); }, true, 1,
     {{fmi2Error, errorHeader},
      {fmi2Error,
       "Error: Scalar system is always singular, it may be possible to evaluate parameters to "
       "avoid this, for y = (a*b)/(c-d) = 1/0"}}},
    {"scalar system report without raising",
     [](void*) { SolveScalarError("y", "a", "b", 2.0, 0.0, 1); }, false, 0,
     {{fmi2OK,
       "Error: Scalar system is always singular, it may be possible to evaluate parameters to "
       "avoid this, for y = (a)/(b) = 2/0"}}},
    {"minimum-norm note", [](void*) { SolveScalarWarning("y", 2.5); }, false, 0,
     {{fmi2OK, "Singular scalar system. Using minimum norm solution for y = 2.5\n"}}},
    {"Modelica error", [](void*) { ModelicaFormatError("bad value %d", 3); }, true, 1,
     {{fmi2Error, errorHeader}, {fmi2Error, "bad value 3"}}},
    {"duplicate of a null string",
     [](void*) { ModelicaDuplicateString(nullptr); }, true, 1,
     {{fmi2Error, errorHeader}, {fmi2Error, "ModelicaDuplicateString with null-pointer"}}},
};

// Each case gets a fresh instance with time 0.25 and checks the landing, the error word and the
// full log.
TEST(RuntimeErrors, ReportTexts) {
  for (const ReportCase& rc : reportCases) {
    SCOPED_TRACE(rc.name);
    TestInstance inst;
    MessageTargetScope target(inst.c);
    inst.did->time = 0.25;
    EXPECT_EQ(runArmed(inst.did, rc.body), rc.landed);
    EXPECT_EQ(inst.did->errorFlag, rc.errorWord);
    EXPECT_EQ(received(inst), rc.messages);
    // Run between cases so that nothing one case pushed carries into the next.
    PopAllMarks();
  }
  ZULPropagateDidToThread(nullptr);
}

// MF_quiet suppresses all output, but the error still lands, sets errorFlag and drops the function
// frames.
TEST(RuntimeErrors, QuietErrorPrintsNothingButStillUnwindsTheStack) {
  TestInstance inst;
  MessageTargetScope target(inst.c);
  inst.basicStruct.word[BS_messageFlags] = MF_quiet;

  EXPECT_TRUE(runArmed(inst.did, modelCallingTwoDeep));
  EXPECT_TRUE(inst.log.empty());
  EXPECT_EQ(inst.did->errorFlag, 1);
  // The function frames are gone; a later report must not walk their nodes.
  ThreadData* td = ZUL_GetThreadData();
  EXPECT_EQ(td->functionStack, nullptr);

  inst.basicStruct.word[BS_messageFlags] = 0;
  // With the flags cleared, a report outside any evaluation prints only the header and the
  // message. It shows time 0 because this instance's time was never set. No stack lines appear,
  // since the stale frames were dropped.
  TarvexErrorLev("later", 1);
  EXPECT_EQ(inst.texts(), (std::vector<std::string>{
                              "Warning: The following was detected at time: 0", "later"}));
  ZULPropagateDidToThread(nullptr);
}

// A nonlinear-system block inside the evaluation: it arms its own target
// around a residual evaluation and puts the evaluation's back afterwards.
struct BlockOutcome {
  // Set in blockThenError after its inner error has landed: whether it landed, whether the stack
  // was back at the model-level node, and whether the outer target was armed again after the
  // restore.
  bool innerLanded;
  bool stackBackAtCallNode;
  bool outerArmedAgain;
};
BlockOutcome blockOutcome;

void residualFailing(void*) { compiledFrame("Pkg.residual", innerFunction, nullptr); }

// Saves the evaluation's jump target and arms its own with TVX_TRY. The residual's error lands in
// the else branch. After restoring the saved target, a second error must land in runArmed's frame.
void blockThenError(void*) {
  modelLevelCall("block(1)");
  ThreadData* td = ZUL_GetThreadData();
  ErrorJump saved;
  tvxSaveErrorJump(td, &saved);
  // volatile keeps the flag set in the landing branch reliable after the non-local return.
  volatile bool innerLanded = false;
  if (TVX_TRY(td)) {
    residualFailing(nullptr);
  } else {
    innerLanded = true;
  }
  blockOutcome.innerLanded = innerLanded;
  // The inner error must unwind the frames pushed under the block, but not the block's own call
  // node.
  blockOutcome.stackBackAtCallNode = td->functionStack == &td->callNode;
  tvxRestoreErrorJump(td, &saved);
  blockOutcome.outerArmedAgain = tvxErrorJumpArmed(td);
  TarvexError("after the block");
}

// The inner report's stack runs from Pkg.inner through Pkg.residual to block(1). The later report
// shows only block(1), proving the inner frames were unwound.
TEST(RuntimeErrors, BlockArmsItsOwnTargetAndRestoresTheEvaluations) {
  TestInstance inst;
  MessageTargetScope target(inst.c);
  blockOutcome = {};
  EXPECT_TRUE(runArmed(inst.did, blockThenError));
  EXPECT_TRUE(blockOutcome.innerLanded);
  EXPECT_TRUE(blockOutcome.stackBackAtCallNode);
  EXPECT_TRUE(blockOutcome.outerArmedAgain);
  std::vector<std::string> expected = {
      "Error: The following error was detected at time: 0", "boom", "The stack of functions is:",
      "Pkg.inner", "Pkg.residual", "block(1)",
      "Error: The following error was detected at time: 0", "after the block",
      "The stack of functions is:", "block(1)"};
  EXPECT_EQ(inst.texts(), expected);
  ZULPropagateDidToThread(nullptr);
}

// After an evaluation returns, nothing is armed. An error then is reported, sets errorFlag to 1
// and returns 0.0 instead of jumping.
TEST(RuntimeErrors, ErrorWithNothingArmedIsReportedAndReturns) {
  TestInstance inst;
  MessageTargetScope target(inst.c);
  // An evaluation that has returned leaves nothing armed behind.
  runArmed(inst.did, [](void*) {});
  ThreadData* td = ZUL_GetThreadData();
  EXPECT_FALSE(tvxErrorJumpArmed(td));

  EXPECT_EQ(TarvexError("late"), 0.0);
  EXPECT_EQ(inst.texts(), (std::vector<std::string>{
                              "Error: The following error was detected at time: 0", "late"}));
  EXPECT_EQ(inst.did->errorFlag, 1);

  // Allocators report exhaustion and return null.
  EXPECT_EQ(AllocateRealbuffer(realPoolSize), nullptr);
  // Asking for a whole pool is reported as exhaustion and returns null, just like the real-buffer
  // request before it.
  EXPECT_EQ(AllocateSimpleString(simpleStringPoolSize), nullptr);
  PopAllMarks();
  ZULPropagateDidToThread(nullptr);
}

// With a block attached, the time and the error word are the block's own. setErrorWordMinus998
// writes -998 there and returns its address. Once detached, the error pointer refers to the
// template's word.
TEST(RuntimeErrors, TimeAndErrorWordComeFromTheAttachedBlockElseTheTemplate) {
  TestInstance inst;
  inst.did->time = 4.5;
  ZULPropagateDidToThread(inst.did);
  EXPECT_EQ(TarvexGetTime2(), 4.5);
  EXPECT_EQ(GlobalErrorPointer(), &inst.did->errorFlag);
  EXPECT_EQ(setErrorWordMinus998(), &inst.did->errorFlag);
  EXPECT_EQ(inst.did->errorFlag, -998);

  ZULPropagateDidToThread(nullptr);
  void* templateBlock = nullptr;
  getDidTemplate(&templateBlock, nullptr);
  EXPECT_EQ(GlobalErrorPointer(), &static_cast<Did*>(templateBlock)->errorFlag);
}

}  // namespace
