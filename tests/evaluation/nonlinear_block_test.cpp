// The nonlinear-system block engine on the tests' own scalar block
// (block_fixture.h): the reverse-communication loop, the error jump, start
// values, the homotopies, blend lists, state-selection re-solves, counters,
// texts and the exits.

#include <math.h>

#include "block_fixture.h"
#include "runtime/errors.h"

namespace blocktest {
namespace {

const char* const attemptText = "Non-linear solver will attempt to handle this problem.\n";
const char* const firstFailedText = "First evaluation failed for non-linear solver.\n";
const char* const globalHomotopyText =
    "Trying to solve non-linear system using global homotopy-method.";
const char* const capacityText =
    "Internal error: The capacity for solving nonlinear systems of equations, QNLmax, needs to "
    "be increased";

bool always(const NlEvaluation*) { return true; }
bool wantsJacobian(int status) {
  return status == 2 || status == 32 || (status >= -19 && status <= -11);
}

using BlockLoop = BlockTest;

TEST_F(BlockLoop, SolvesAtTheStrictToleranceAndEvaluatesTheJacobianOnlyWhenAsked) {
  ASSERT_EQ(nlBlockSolved, solve());
  EXPECT_EQ(0, QiErr);
  EXPECT_EQ(0, data.base.errorFlag);
  EXPECT_NEAR(sqrt(2.0), W[0], 1e-10);

  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(-11, seen.front().status);
  EXPECT_EQ(1.0, seen.front().x);  // the descriptor's start value
  int jacobians = 0;
  for (const Seen& s : seen) {
    EXPECT_TRUE(s.variableIsX);
    EXPECT_EQ(wantsJacobian(s.status), s.jacobian) << "status " << s.status;
    jacobians += s.jacobian;
  }
  // One more residual at the solution leaves the torn variable consistent.
  EXPECT_EQ(0, seen.back().status);
  EXPECT_EQ(W[0], seen.back().x);
  EXPECT_EQ(W[0] * W[0], W[2]);

  // Every evaluation but the last went to the solver, which counts them.
  EXPECT_EQ(static_cast<int>(seen.size()) - 1, residualCounts[0].load());
  EXPECT_EQ(jacobians, jacobianCounts[0].load());
  EXPECT_EQ(0, callCounts[0].load());  // block starts count only for the summary
}

// A residual that jumps across zero by 2e-6 at x = 1: the solve stops next to
// the jump, which the 1e-4 tolerance of a dynamic block accepts and the strict
// tolerance of an initial block's plain solve does not.
void jumpResidual(NlEvaluation* e, double* r) {
  r[0] = e->x[0] - 1 + (e->x[0] >= 1 ? 1e-6 : -1e-6);
}
void jumpJacobian(NlEvaluation*, double* J) { J[0] = 1.0; }

TEST_F(BlockLoop, DynamicBlocksAcceptAtTheToleranceInitialPlainSolvesOnlyAtTheStrictOne) {
  block.residual = jumpResidual;
  block.jacobian = jumpJacobian;
  simulationBlock();
  EXPECT_EQ(nlBlockSolved, solve());
  EXPECT_EQ(0, QiErr);

  // The plain solve fails; the block's own homotopy then solves at 1e-4.
  SetUp();
  block.residual = jumpResidual;
  block.jacobian = jumpJacobian;
  EXPECT_EQ(nlBlockSolved, solve());
  EXPECT_EQ(1, logged(globalHomotopyText));
}

// --- The error jump ----------------------------------------------------------

bool beyondDomain(const NlEvaluation* e, int) { return e->x[0] > 1.5; }
bool firstEvaluation(const NlEvaluation*, int evaluation) { return evaluation == 0; }
bool firstTwo(const NlEvaluation*, int evaluation) { return evaluation < 2; }

TEST_F(BlockLoop, AnErrorInsideTheResidualIsAFailedEvaluationForTheSolver) {
  // The first Newton step from 0.6 lands at 1.97, outside the residual's domain.
  script.raises = beyondDomain;
  block.start = nullptr;
  W[0] = 0.6;
  ASSERT_EQ(nlBlockSolved, solve());
  EXPECT_EQ(0, QiErr);
  EXPECT_EQ(0, data.base.errorFlag);
  EXPECT_NEAR(sqrt(2.0), W[0], 1e-10);
  EXPECT_EQ(1, logged(attemptText));
  EXPECT_EQ(1, logged("Error: The following error was detected at time: 0"));
  // Told that the trial point failed, the solver retreats towards the last
  // good point.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_GT(seen[1].x, 1.5);
  EXPECT_GT(seen[2].x, 0.6);
  EXPECT_LT(seen[2].x, 1.5);
}

TEST_F(BlockLoop, AFailedFirstEvaluationRestartsTheSolveAndStopsExtrapolation) {
  struct Case {
    const char* name;
    int extrapolate;
    int quietFlag;
    double stamp;  // lastEventTime and lastEventTimeB afterwards
  };
  const Case cases[] = {{"extrapolating", 1, 0, -1e40},
                        {"not extrapolating", 0, 0, 7.0},
                        {"quiet", 1, MF_quiet, -1e40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    script.raises = firstEvaluation;
    IUSER[BS_extrapolateStartValues] = c.extrapolate;
    IUSER[BS_messageFlags] = c.quietFlag;
    data.base.lastEventTime = data.base.lastEventTimeB = 7.0;
    ASSERT_EQ(nlBlockSolved, solve());
    EXPECT_NEAR(sqrt(2.0), W[0], 1e-10);
    EXPECT_EQ(c.stamp, data.base.lastEventTime);
    EXPECT_EQ(c.stamp, data.base.lastEventTimeB);
    EXPECT_EQ(c.quietFlag ? 0 : 1, logged(firstFailedText));
    // A fresh start (-1) first asks for a plain residual.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(1, seen[1].status);
  }
}

// Runs the block inside an armed evaluation frame and raises an error right
// after it: the error must reach this frame, and the thread's jump target must
// be the one this frame armed.
struct OuterFrame {
  NlBlockResult result = nlBlockSolved;
  bool targetKept = false;
  bool errorAfterReachedOuter = false;
};

void solveInsideEvaluation(BlockTest* t, OuterFrame* out) {
  ThreadData* td = ZUL_GetThreadData();
  ErrorJump before;
  if (TVX_TRY(td)) {
    memcpy(&before, &td->errorJump, sizeof before);
    out->result = t->solve();
    out->targetKept = memcmp(&before, &td->errorJump, sizeof before) == 0;
    // A jump to a target the block left behind would land in a dead frame.
    if (out->targetKept) TarvexError("after the block");
  } else {
    out->errorAfterReachedOuter = true;
  }
  tvxDisarmErrorJump(td);
}

TEST_F(BlockLoop, TheThreadsJumpTargetIsTheOuterOneAgainOnEveryExit) {
  struct Case {
    const char* name;
    void (*arrange)(BlockTest* t);
    NlBlockResult result;
  };
  const Case cases[] = {
      {"solved", [](BlockTest*) {}, nlBlockSolved},
      {"residual errors recovered", [](BlockTest*) { script.raises = firstTwo; }, nlBlockSolved},
      {"global homotopy requested",
       [](BlockTest* t) {
         script.unsolvable = always;
         t->data.base.homotopyUsed = 1;
       },
       nlBlockLeave},
      {"dynamic solve failed",
       [](BlockTest* t) {
         script.unsolvable = always;
         t->simulationBlock();
       },
       nlBlockLeave},
      {"capacity exceeded", [](BlockTest* t) { t->block.systemNumber = systemCount + 1; },
       nlBlockLeave},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.arrange(this);
    OuterFrame frame;
    solveInsideEvaluation(this, &frame);
    EXPECT_EQ(c.result, frame.result);
    EXPECT_TRUE(frame.targetKept);
    EXPECT_TRUE(frame.errorAfterReachedOuter);
  }
}

TEST_F(BlockLoop, TheCapacityExitSetsTheErrorAndPrintsEvenWhenQuiet) {
  block.systemNumber = systemCount + 1;
  IUSER[BS_messageFlags] = MF_quiet;
  EXPECT_EQ(nlBlockLeave, solve());
  EXPECT_EQ(1, data.base.errorFlag);
  EXPECT_EQ(1, logged(capacityText));
  EXPECT_EQ(1u, seen.size());  // the solver was never called
}

TEST_F(BlockLoop, AStorageOfAnotherSizeIsARuntimeError) {
  NonlinearBlockStore<2> other{};
  EXPECT_EQ(nlBlockLeave, nlBlockSolve(&block, &other, &args));
  EXPECT_EQ(1, data.base.errorFlag);
  EXPECT_TRUE(seen.empty());
}

// --- Start values --------------------------------------------------------------

TEST_F(BlockLoop, InitialBlocksTakeTheirStartValuesOnlyOnTheirFirstRunInAnInitialisation) {
  solve();
  W[0] = 5.0;  // the next run of this initialisation starts here
  seen.clear();
  solve();
  EXPECT_EQ(5.0, seen.front().x);

  data.base.initialCallCount += 1;
  W[0] = 5.0;
  seen.clear();
  solve();
  EXPECT_EQ(1.0, seen.front().x);
}

// At lambda 0 a global homotopy solves the initial equations afresh: a block
// without simplified form starts again from its start values, while the
// later steps go on from where the previous step ended.
TEST_F(BlockLoop, TheGlobalHomotopyStartsFromTheStartValuesAtLambdaZeroOnly) {
  solve();
  data.base.homotopyUsed = 1;
  data.base.homotopyActive = 1;
  for (double lambda : {0.0, 0.5}) {
    SCOPED_TRACE(lambda);
    data.base.lambda = lambda;
    W[0] = 5.0;
    seen.clear();
    ASSERT_EQ(nlBlockSolved, solve());
    EXPECT_EQ(lambda == 0.0 ? 1.0 : 5.0, seen.front().x);
  }
}

TEST_F(BlockLoop, DynamicBlocksStartFromSavedValuesExtrapolatedInTime) {
  struct Case {
    const char* name;
    NlBlockKind kind;
    int extrapolate;
    double t0, t1, time;
    int level;
    double start;
  };
  // Set 0 holds 1.0 at t0, set 1 holds 3.0 at t1.
  const Case cases[] = {
      {"between the stamps", nlBlockSimulation, 1, 0.0, 1.0, 1.5, 2, 1.0 + 2.0 * 1.5},
      {"capped at four intervals", nlBlockSimulation, 1, 0.0, 1.0, 10.0, 2, 1.0 + 2.0 * 4.0},
      {"mixed system block", nlBlockMixedSimulation, 1, 0.0, 2.0, 3.0, 2, 1.0 + 2.0 * 1.5},
      {"extrapolation off", nlBlockSimulation, 0, 0.0, 1.0, 1.5, 2, 3.0},
      {"first stamp unset", nlBlockSimulation, 1, -1e33, 1.0, 1.5, 2, 3.0},
      {"stamps not increasing", nlBlockSimulation, 1, 1.0, 1.0, 1.5, 2, 3.0},
      {"after a first-evaluation failure", nlBlockSimulation, 1, 0.0, -1e40, 1.5, 2, 3.0},
      {"auxiliaries level", nlBlockSimulation, 1, 0.0, 1.0, 1.5, 3, 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    simulationBlock(c.kind);
    dynamicCall(c.level, false);
    W[1] = 100.0;  // far from the start: the first evaluation shows it
    data.savedValues[0][1] = 1.0;
    data.savedValues[1][1] = 3.0;
    data.base.eventTime = c.t0;
    data.base.lastEventTime = c.t1;
    IUSER[BS_extrapolateStartValues] = c.extrapolate;
    time = c.time;
    ASSERT_EQ(nlBlockSolved, solve());
    EXPECT_DOUBLE_EQ(c.start, seen.front().x);
  }
}

// Every evaluation of a Jacobian run starts from the solution the run began
// at, not from the previous perturbed one; the first evaluation after the run
// drops the backup.
TEST_F(BlockLoop, EveryEvaluationOfAJacobianRunStartsFromTheBlocksLastSolution) {
  simulationBlock();
  solve();
  const double solution = W[0];

  IUSER[BS_jacobianRunning] = 1;
  for (double perturbed : {2.5, 1.5, 2.5}) {
    SCOPED_TRACE(perturbed);
    W[0] = 9.0;
    W[1] = perturbed;
    seen.clear();
    ASSERT_EQ(nlBlockSolved, solve());
    EXPECT_EQ(solution, seen.front().x);
    EXPECT_TRUE(seen.front().variableIsX);
    EXPECT_NEAR(sqrt(perturbed), W[0], 1e-6);
  }

  EXPECT_EQ(1, store.backupTaken);
  IUSER[BS_jacobianRunning] = 0;
  W[1] = 2.0;
  ASSERT_EQ(nlBlockSolved, solve());
  EXPECT_EQ(0, store.backupTaken);
}

// --- Homotopies ----------------------------------------------------------------

TEST_F(BlockLoop, AFailedPlainSolveAsksForTheGlobalHomotopyWhenTheModelUsesIt) {
  script.unsolvable = always;
  data.base.homotopyUsed = 1;
  EXPECT_EQ(nlBlockLeave, solve());
  EXPECT_EQ(qiHomotopyRestart, data.base.errorFlag);
  EXPECT_EQ(1, data.base.homotopyActive);
  EXPECT_EQ(0, QiErr);
  EXPECT_EQ(1, logged(globalHomotopyText));
}

// Only the plain solve fails: the block's own homotopy solves r(x) - s r(x0).
bool plainSolveOnly(const NlEvaluation* e) { return e->blockLambda < 0; }

TEST_F(BlockLoop, WithoutHomotopyInTheModelTheBlockRunsItsOwnFromOneDownToZero) {
  script.unsolvable = plainSolveOnly;
  IUSER[BS_messageFlags] = MF_nonlinearSummary;
  ASSERT_EQ(nlBlockSolved, solve());
  EXPECT_EQ(0, QiErr);
  EXPECT_NEAR(sqrt(2.0), W[0], 1e-6);

  const std::vector<double> lambdas = startsOf(&Seen::blockLambda);
  ASSERT_EQ(12u, lambdas.size());
  EXPECT_EQ(-2.0, lambdas[0]);
  for (int k = 0; k <= 9; ++k) EXPECT_NEAR(1.0 - 0.1 * k, lambdas[k + 1], 1e-12);
  EXPECT_EQ(0.0, lambdas[11]);
  EXPECT_EQ(12, callCounts[0].load());
  EXPECT_EQ(1, logged(globalHomotopyText));
}

// A data block whose homotopy is active although the model never evaluated
// homotopy() (only a restored image can hold that): the block solves once at
// 1 - lambda instead of restarting its own homotopy at 1 - lambda forever.
TEST_F(BlockLoop, AnActiveGlobalHomotopyEndsTheBlockAfterItsSolve) {
  data.base.homotopyActive = 1;
  data.base.lambda = 0.5;
  ASSERT_EQ(nlBlockSolved, solve());
  EXPECT_EQ(0, QiErr);
  EXPECT_EQ(std::vector<double>{0.5}, startsOf(&Seen::blockLambda));
}

TEST_F(BlockLoop, AFailureDuringTheGlobalHomotopyEndsThePieceWithTheSolversCode) {
  script.unsolvable = always;
  data.base.homotopyUsed = 1;
  data.base.homotopyActive = 1;
  data.base.lambda = 0.5;
  EXPECT_EQ(nlBlockLeave, solve());
  EXPECT_EQ(qiEvaluationError, QiErr);
  EXPECT_EQ(0, data.base.errorFlag);
  EXPECT_EQ(0.5, seen.front().blockLambda);  // 1 - lambda
  EXPECT_EQ(0, logged(globalHomotopyText));
}

int simplifiedResult;
int simplifiedCalls;
int simplified(int*, int*, double*, double*, double*, double*, double*, int*, int*, double*,
               double*, double*, double*, double*, int*, char**, Did*, int*) {
  ++simplifiedCalls;
  return simplifiedResult;
}

TEST_F(BlockLoop, AtLambdaZeroTheSimplifiedFormRunsInsteadOfTheBlock) {
  struct Case {
    double lambda;
    int result;
    NlBlockResult expected;
    int calls;
  };
  const Case cases[] = {{0.0, 0, nlBlockSimplified, 1},
                        {0.0, 1, nlBlockLeave, 1},
                        {0.0, 2, nlBlockLeave, 1},
                        {0.0, 3, nlBlockSimplified, 1},
                        {0.5, 0, nlBlockSolved, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    SetUp();
    block.simplified = simplified;
    simplifiedResult = c.result;
    simplifiedCalls = 0;
    data.base.lambda = c.lambda;
    EXPECT_EQ(c.expected, solve());
    EXPECT_EQ(c.calls, simplifiedCalls);
    EXPECT_EQ(c.calls == 0, !seen.empty());
  }
}

// --- Event homotopy and blend lists ----------------------------------------------

bool failsAtEvent(const NlEvaluation* e) { return e->eventHomotopy == -1.0; }
bool failsAtEventAndTwoSteps(const NlEvaluation* e) {
  return e->eventHomotopy == -1.0 || e->eventHomotopy == 0.125 || e->eventHomotopy == 0.0625;
}
bool failsBeyondHalf(const NlEvaluation* e) {
  return e->eventHomotopy == -1.0 || e->eventHomotopy > 0.5;
}

TEST_F(BlockLoop, TheEventHomotopyStepsFromBeforeTheEventToAfterIt) {
  struct Case {
    const char* name;
    bool (*unsolvable)(const NlEvaluation*);
    std::vector<double> steps;  // the parameter at each start; empty: not checked
    int reductions;
    NlBlockResult result;
  };
  std::vector<double> eighths = {-1.0};
  for (int k = 0; k <= 8; ++k) eighths.push_back(k * 0.125);
  std::vector<double> shortened = {-1.0, 0.0, 0.125, 0.0625, 0.03125};
  for (double p = 0.09375; p < 1.0; p += 0.0625) shortened.push_back(p);
  shortened.push_back(1.0);
  const Case cases[] = {
      {"eighths", failsAtEvent, eighths, 0, nlBlockSolved},
      {"shortened twice, then doubled", failsAtEventAndTwoSteps, shortened, 2, nlBlockSolved},
      // Step 0.125 halves until it is no longer above 1e-4: eleven times.
      {"gives up", failsBeyondHalf, {}, 11, nlBlockLeave},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    simulationBlock();
    W[3] = 4.0;  // before the event
    solve();
    dynamicCall(2, true);
    W[3] = 6.0;  // after it
    seen.clear();
    script.unsolvable = c.unsolvable;
    IUSER[BS_messageFlags] = MF_quiet;  // these two texts are never suppressed
    EXPECT_EQ(c.result, solve());
    if (!c.steps.empty()) {
      EXPECT_EQ(c.steps, startsOf(&Seen::eventHomotopy));
    }
    for (const Seen& s : seen) {
      if (s.eventHomotopy >= 0) {
        EXPECT_DOUBLE_EQ(s.eventHomotopy * 6.0 + (1 - s.eventHomotopy) * 4.0, s.blended);
      }
    }
    EXPECT_EQ(1, logged("Trying homotopy"));
    EXPECT_EQ(c.reductions, logged("Homotopy reducing"));
    EXPECT_EQ(6.0, W[3]);  // after the event, whether solved or given up
    EXPECT_EQ(c.result == nlBlockLeave ? qiEvaluationError : 0, QiErr);
  }
}

TEST_F(BlockLoop, BlendingAtWeightOneGivesTheValueAfterTheEventExactly) {
  simulationBlock();
  W[3] = NAN;  // the residual does not read it
  solve();
  dynamicCall(2, true);
  W[3] = 2.5;
  script.unsolvable = failsAtEvent;
  ASSERT_EQ(nlBlockSolved, solve());
  ASSERT_EQ(1.0, startsOf(&Seen::eventHomotopy).back());
  EXPECT_EQ(2.5, startsOf(&Seen::blended).back());
  EXPECT_EQ(2.5, W[3]);
}

TEST_F(BlockLoop, BeforeAnyValueBeforeTheEventTheBlendHoldsTheValueAfterIt) {
  simulationBlock();
  dynamicCall(2, true);  // the first run of the block is an event evaluation
  W[3] = 2.5;
  U[5] = 0.75;
  script.unsolvable = failsAtEvent;
  ASSERT_EQ(nlBlockSolved, solve());
  for (const Seen& s : seen) EXPECT_EQ(2.5, s.blended);
  EXPECT_EQ(0.75, U[5]);
}

TEST_F(BlockLoop, AFailureOutsideAnEventLeavesTheBlendListAsItIs) {
  simulationBlock();
  dynamicCall(2, true);
  W[3] = 2.5;
  U[5] = 0.75;
  solve();  // records the values at this event
  dynamicCall(2, false);
  W[3] = 3.5;
  U[5] = 0.25;  // the importer's input since
  script.unsolvable = always;
  EXPECT_EQ(nlBlockLeave, solve());
  EXPECT_EQ(qiEvaluationError, QiErr);
  EXPECT_EQ(3.5, W[3]);
  EXPECT_EQ(0.25, U[5]);
  EXPECT_EQ(0, logged("Trying homotopy"));
}

// --- Mixed systems and state selection ---------------------------------------------

TEST_F(BlockLoop, AFailedSolveInAMixedSystemIsHandedToItsFixedPointLoop) {
  simulationBlock(nlBlockMixedSimulation);
  script.unsolvable = always;
  EXPECT_EQ(nlBlockSolved, solve());
  EXPECT_EQ(0, QiErr);
  EXPECT_EQ(qiEvaluationError, data.base.mixedSystemError);
  EXPECT_EQ(0, seen.back().status);
  EXPECT_EQ(0, logged("Trying homotopy"));
}

TEST_F(BlockLoop, AChangedSelectionIsSolvedAgainInEventsAndAsksForAStepEventOtherwise) {
  struct Case {
    const char* name;
    bool event;
    bool initial;
    int resolves;
    int stepEvent;
  };
  const Case cases[] = {{"event evaluation", true, false, nlSelectionResolveLimit, 0},
                        {"between events", false, false, 0, 1},
                        {"initial call", true, true, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    simulationBlock(nlBlockMixedSimulation);
    dynamicCall(2, c.event);
    data.base.initialCall = c.initial;
    script.asksForSelection = true;
    ASSERT_EQ(nlBlockSolved, solve());
    int maxResolves = 0, dueSeen = 0;
    for (const Seen& s : seen) {
      maxResolves = s.resolveCount > maxResolves ? s.resolveCount : maxResolves;
      dueSeen += s.selectionUpdateDue;
    }
    EXPECT_EQ(c.resolves, maxResolves);
    EXPECT_EQ(c.resolves > 0, dueSeen > 0);
    EXPECT_EQ(c.stepEvent, IUSER[BS_stepEvent]);
  }
}

// A change still asked for after the last re-solve ends with its run: the
// next run checks the selection afresh, and a selection content by then asks
// for nothing.
TEST_F(BlockLoop, AChangeLeftByTheResolveLimitIsNotCarriedToTheNextRun) {
  simulationBlock(nlBlockMixedSimulation);
  dynamicCall(2, true);
  script.asksForSelection = true;
  ASSERT_EQ(nlBlockSolved, solve());
  int maxResolves = 0;
  for (const Seen& s : seen) maxResolves = s.resolveCount > maxResolves ? s.resolveCount : maxResolves;
  EXPECT_EQ(nlSelectionResolveLimit, maxResolves);

  script.asksForSelection = false;
  for (bool event : {false, true}) {
    SCOPED_TRACE(event ? "event evaluation" : "between events");
    seen.clear();
    dynamicCall(2, event);
    ASSERT_EQ(nlBlockSolved, solve());
    EXPECT_EQ(0, IUSER[BS_stepEvent]);
    for (const Seen& s : seen) {
      EXPECT_EQ(0, s.resolveCount);
      EXPECT_EQ(0, s.selectionUpdateDue);
    }
  }
}

// terminate() earlier in the evaluation leaves QiErr at -999: a solve that
// succeeds then goes on in every kind of block and keeps the code, and a
// failure is still one.
TEST_F(BlockLoop, ASuccessfulSolveGoesOnAfterTerminate) {
  const NlBlockKind kinds[] = {nlBlockInitialization, nlBlockSimulation, nlBlockMixedSimulation};
  for (NlBlockKind kind : kinds) {
    SCOPED_TRACE(kind);
    SetUp();
    if (kind != nlBlockInitialization) simulationBlock(kind);
    dynamicCall(2, true);
    data.base.initialCall = kind == nlBlockInitialization;
    QiErr = qiTerminatedByModel;
    ASSERT_EQ(nlBlockSolved, solve());
    EXPECT_EQ(qiTerminatedByModel, QiErr);
    EXPECT_EQ(0, data.base.mixedSystemError);
    EXPECT_NEAR(sqrt(2.0), W[0], 1e-8);
    EXPECT_EQ(0, logged(globalHomotopyText));
    EXPECT_EQ(0, logged("Trying homotopy"));
  }

  SetUp();
  script.unsolvable = always;
  data.base.homotopyUsed = 1;
  QiErr = qiTerminatedByModel;
  EXPECT_EQ(nlBlockLeave, solve());
  EXPECT_EQ(qiHomotopyRestart, data.base.errorFlag);
}

// --- Counters and tags ---------------------------------------------------------

TEST_F(BlockLoop, StartsAreCountedPerSystemWhileTheSummaryIsOn) {
  simulationBlock();
  block.systemNumber = 3;
  IUSER[BS_messageFlags] = MF_nonlinearSummary;
  solve();
  dynamicCall(2, true);
  script.unsolvable = failsAtEvent;
  solve();  // one start and nine restarts of the event homotopy
  EXPECT_EQ(11, callCounts[2].load());
  EXPECT_GT(residualCounts[2].load(), 0);
  EXPECT_GT(jacobianCounts[2].load(), 0);
  EXPECT_EQ(0, callCounts[0].load() + residualCounts[0].load());
}

TEST_F(BlockLoop, TheSolverLogNamesTheBlocksTag) {
  const char* const tags[] = {"Tag: initialization.nonlinear[2]",
                              "Tag: extended initialization.nonlinear[3]",
                              "Tag: simulation.nonlinear[7]"};
  for (const char* tag : tags) {
    SCOPED_TRACE(tag);
    SetUp();
    block.tag = tag;
    IUSER[BS_messageFlags] = 0x40;  // the solver's result log
    solve();
    EXPECT_EQ(1, logged(tag));
  }
}

}  // namespace
}  // namespace blocktest
