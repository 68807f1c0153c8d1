/*
 * Runs one DSblock evaluation of the model in tvxModel. dsblock_did checks the arguments, refuses
 * most nested calls on the same Did and saves the caller's jump target. prepare then does the
 * per-call bookkeeping in the Did and IUSER, and evaluate loops over the passes of the event
 * iteration. Each pass runs the equations under an armed error jump. afterPass and afterErrorJump
 * apply the global homotopy, moving lambda from 0 toward 1 and halving the step on failure. decide
 * then chooses another pass, failure after restartLimit passes, or the end with relation
 * bookkeeping; the Continuation value carries each choice.
 */
#include "evaluation/model_evaluation.h"

#include <string.h>

#include "evaluation/model_arguments.h"
#include "runtime/did.h"
#include "runtime/model_interface.h"
#include "runtime/delay.h"
#include "runtime/messages.h"
#include "runtime/step_prediction.h"
#include "runtime/thread_data.h"

namespace {

// Limits and starting values of the evaluation bookkeeping.
const int restartLimitDefault = 25;
const double eventEpsilonFactorDefault = 1e-10;
const double nonlinearToleranceDefault = 1e-4;
const int initialMessageFlags = 0x10000;
// The homotopy gives up when its step falls to this, and lets the step grow
// only below the growth limit.
const double homotopyMinimumStep = 1e-4;
const double homotopyStepGrowthLimit = 0.08;
const double homotopyAlmostOne = 0.999999999;

const char* const homotopyStartText = "Trying to solve non-linear system using global homotopy-method.";

// Where the evaluation goes on after a pass or an error jump.
enum Continuation { nextPass, rerunEquations, afterEquations, finished };

// Passes the eighteen arguments in the model function's order.
void runEquations(const ModelInterface* model, const ModelArguments* a) {
  model->equations(a->idemand, a->demandDone, a->time, a->X, a->XD, a->U, a->DP, a->IP, a->LP,
                   a->F, a->Y, a->W, a->Z, a->DUSER, a->IUSER, a->strings, a->did, a->QiErr);
}

void updateInitVars(const ModelInterface* model, const ModelArguments* a) {
  // A model without this callback is allowed.
  if (!model->updateInitVars) return;
  model->updateInitVars(a->time, a->X, a->XD, a->U, a->DP, a->IP, a->LP, a->F, a->Y, a->W, a->Z,
                        a->DUSER, a->IUSER, a->strings, a->did, 0);
}

int quiet(const ModelArguments* a) { return a->IUSER[BS_messageFlags] & MF_quiet; }

void clearRelationActive(const ModelInterface* model, Did* did) {
  RelationSlot* relations = didRelations(did);
  // A null relation table leaves nothing to clear.
  for (int k = 0; relations && k < model->dimensions.nrel; ++k) relations[k].active = 0;
}

// Allocates the block's delay buffers under a jump target of its own, so that
// the allocation failure becomes -500 instead of an evaluation error.
int allocateDelays(ThreadData* td, DelayBuffer* table, int count) {
  // The branch skipped here is the return from a runtime error raised by the allocation; it
  // returns 1, which prepare turns into a 0 result.
  if (TVX_TRY(td)) {
    int result = allocDelayBuffers(table, count, Buffersize);
    tvxDisarmErrorJump(td);
    return result;
  }
  return 1;
}

// Step back after a failed homotopy step; 0 when the method gives up.
int reduceHomotopyStep(const ModelInterface* model, const ModelArguments* a) {
  Did* did = a->did;
  // A lambda of 0 or less means the simplified problem itself failed.
  if (did->lambda <= 0) {
    TarvexMessage("Error: could not solve simplified initialization for homotopy method.");
    return 0;
  }
  // At a step of 1e-4 or less the method gives up. The message depends on whether a step had
  // already been accepted (lambdaPrevious > 0).
  if (did->lambdaStep <= homotopyMinimumStep) {
    if (did->lambdaPrevious > 0)
      TarvexMessage(
          "Error: adaptive homotopy method got stuck after starting. Can set scripting flag "
          "Advanced.DebugHomotopy=true; simulate again, and open continuation.csv to investigate");
    else
      TarvexMessage(
          "Error: adaptive homotopy method could not start using actual - check that actual and "
          "simplified arguments are similar.");
    return 0;
  }
  did->errorFlag = 0;
  *a->QiErr = 0;
  // Steps back to the last accepted lambda and retries at half the step: lambda 0.5 with step 0.1
  // returns to 0.4 and retries at 0.45 with step 0.05.
  did->lambda -= did->lambdaStep;
  did->lambdaStep = did->lambdaStep / 2;
  did->lambdaPrevious = did->lambda;
  did->lambda += did->lambdaStep;
  TarvexMessage("Error: reducing step size for homotopy.");
  // Set to 1 before updateInitVars here, while an accepted step sets it to 0.
  did->restoreInitVars = 1;
  updateInitVars(model, a);
  return 1;
}

// A failure the global homotopy may take up: one in the first pass of an
// initial evaluation, still at the initial time. Later evaluations at the
// initial time (outputs or derivatives read after initialisation) run no
// initial equations, so a homotopy there would only hide their failure and
// leave lambda at 0.
int homotopyMayStart(const ModelArguments* a) {
  const Did* did = a->did;
  return *a->idemand == demandInitial && did->initialTime >= *a->time &&
         did->restartIteration <= 1 && did->homotopyUsed;
}

// The homotopy handling of a pass's result.
Continuation afterPass(const ModelInterface* model, const ModelArguments* a) {
  Did* did = a->did;
  int* q = a->QiErr;
  // A homotopy is started at most once per initial call: homotopyTriedCount equal to
  // initialCallCount means it was already tried.
  if (*q >= qiEvaluationError && *q <= qiHomotopyErrorLast && homotopyMayStart(a) &&
      !did->homotopyActive && did->homotopyTriedCount != did->initialCallCount) {
    did->homotopyTriedCount = did->initialCallCount;
    if (!quiet(a)) TarvexMessage(homotopyStartText);
    did->homotopyActive = 1;
    *q = qiHomotopyRestart;
  }
  if (*q == qiHomotopyRestart) {
    // A restart sets lambda to 0 and reruns the equations. When the homotopy is inactive or lambda
    // is already 0, decide takes over.
    if (did->homotopyActive && did->lambda != 0) {
      did->lambda = 0;
      updateInitVars(model, a);
      did->errorFlag = 0;
      *q = 0;
      return rerunEquations;
    }
    return afterEquations;
  }
  if (*q == qiHomotopyStepAccepted) {
    if (did->homotopyActive) {
      did->errorFlag = 0;
      *q = 0;
      if (did->lambda < 1.0) {
        // The step doubles only while it is below 0.08 and lambda is more than six steps past
        // lambdaPrevious. With step 0.01, previous 0.2 and lambda 0.27 (0.27 > 0.26), the step
        // becomes 0.02 and lambda 0.29.
        if (did->lambdaStep < homotopyStepGrowthLimit &&
            did->lambda > did->lambdaPrevious + 6 * did->lambdaStep)
          did->lambdaStep *= 2;
        did->lambda += did->lambdaStep;
        // Near 1, lambda is set to exactly 1. The next accepted step then finds lambda at 1 and
        // ends the homotopy.
        if (did->lambda > homotopyAlmostOne) did->lambda = 1.0;
        did->restoreInitVars = 0;
        updateInitVars(model, a);
        return rerunEquations;
      }
      did->homotopyActive = 0;
    }
    return afterEquations;
  }
  // Any other non-zero code during the homotopy reduces the step.
  if (*q != 0 && did->homotopyActive)
    return reduceHomotopyStep(model, a) ? rerunEquations : afterEquations;
  return afterEquations;
}

// A runtime error left the equations: QiErr 1, unless the homotopy recovers.
Continuation afterErrorJump(const ModelInterface* model, const ModelArguments* a) {
  Did* did = a->did;
  *a->QiErr = qiEvaluationError;
  if (homotopyMayStart(a)) {
    // A running homotopy reduces its step. One not yet tried in this initial call starts at lambda
    // 0. Otherwise finished returns without decide.
    if (did->homotopyActive) return reduceHomotopyStep(model, a) ? rerunEquations : afterEquations;
    if (did->homotopyTriedCount != did->initialCallCount) {
      did->homotopyTriedCount = did->initialCallCount;
      if (!quiet(a)) TarvexMessage(homotopyStartText);
      did->homotopyActive = 1;
      did->lambda = 0;
      updateInitVars(model, a);
      did->errorFlag = 0;
      *a->QiErr = 0;
      return rerunEquations;
    }
  }
  return finished;
}

// The start of a pass of the event iteration.
void startPass(const ModelInterface* model, const ModelArguments* a) {
  Did* did = a->did;
  did->restoreInitVars = 0;
  if (did->eventEvaluation) did->eventCount += 1;
  // Checked before the increment, so the relation active flags are cleared at passes with
  // restartIteration 10, 21, 32 and so on.
  if (did->restartIteration % 11 == 10) clearRelationActive(model, did);
  did->skipEquations = 0;
  did->restartIteration += 1;
  did->eventIterationNeeded = 0;
  did->keepParametersChanged = 0;
}

// Decides after the equations: another pass, failure or finish.
Continuation decide(const ModelInterface* model, const ModelArguments* a) {
  Did* did = a->did;
  int* IUSER = a->IUSER;
  const int nrel = model->dimensions.nrel;
  // The no-dynamics mode lasts one pass.
  if (did->oneIteration == oneIterationNoDynamics) did->oneIteration = oneIterationNormal;
  if (did->eventIterationNeeded) did->eventMark = 1;

  // Another pass is wanted on an initial call with relations or when the pass asked for event
  // iteration. It is granted while restartIteration is at most restartLimit.
  const int wanted = (did->initialCall && nrel > 0) || did->eventIterationNeeded;
  if (wanted && did->restartIteration <= did->restartLimit) {
    // Any error ends the iteration without a further pass.
    if (did->errorFlag != 0 || *a->QiErr != 0) return finished;
    if (IUSER[BS_messageFlags] & MF_eventMessages) {
      if (did->oneIteration == oneIterationNormal || did->oneIteration == oneIterationEndOfInit)
        TarvexMessage("Iterating to find consistent restart conditions.");
    } else if (did->restartIteration == did->restartLimit && !quiet(a)) {
      TarvexMessage("");
      TarvexMessage("On the final iteration for restart conditions we get:");
      IUSER[BS_messageFlags] |= MF_eventMessages;
    }
    // After the initial call, the event iteration counts its passes from 0 again.
    if (did->initialCall) did->restartIteration = 0;
    did->initialCall = 0;
    did->parametersChanged = did->parametersChanged && did->keepParametersChanged;
    did->eventEvaluation = 1;
    *a->demandDone = 0;
    if (did->oneIteration == oneIterationEndOfInit) did->oneIteration = oneIterationNormal;
    // Only normal mode loops here. Other modes become oneIterationEventUpdate and return with
    // demandDone still 0.
    if (did->oneIteration == oneIterationNormal) return nextPass;
    did->oneIteration = oneIterationEventUpdate;
    return finished;
  }
  // Reached whether or not a pass is wanted; with the default limit of 25, the 26th pass fails.
  if (did->restartIteration > did->restartLimit) {
    TarvexMessage("");
    TarvexMessageDouble("ERROR: Finding consistent restart conditions failed at time: ", *a->time);
    TarvexMessage("");
    *a->QiErr = qiEvaluationError;
    did->errorFlag = 1;
    return finished;
  }

  did->oneIteration = oneIterationNormal;
  // initialCall takes firstCallFlag, which prepare sets on an initial demand and which is cleared
  // here.
  did->initialCall = did->firstCallFlag;
  did->firstCallFlag = 0;
  if (((did->initialCall && nrel > 0) || did->eventIterationNeeded || did->restartIteration > 1) &&
      (IUSER[BS_messageFlags] & MF_eventMessages))
    TarvexMessageDouble("      during event at Time : ", *a->time);
  if (*a->idemand <= demandDerivatives || *a->idemand >= demandEvent) did->restartBackupDone = 0;
  if (IUSER[BS_runtimeEventChecking])
    CheckForEvents(did, *a->time, did->initialCall, did->eventEvaluation, a->Z,
                   model->dimensions.nrel2, a->F,
                   IUSER[BS_runtimeEventChecking] == 1 ? model->dimensions.nx : 0, a->DUSER, IUSER);
  if (did->eventEvaluation) {
    RelationSlot* relations = didRelations(did);
    for (int k = 1; relations && k <= nrel; ++k) {
      RelationSlot* r = &relations[k - 1];
      if (r->active == 0) {
        // For an inactive relation k, bit 2 of its state or a zero Z[2k - 1] sets both of its
        // indicators to 0.1 (Z[0] and Z[1] for k = 1). Inactive relations keep state bit 0, active
        // ones bits 0 and 1.
        if ((r->state & 2) || a->Z[2 * k - 1] == 0) {
          a->Z[2 * k - 2] = 0.1;
          a->Z[2 * k - 1] = 0.1;
        }
        r->state &= 1;
      } else {
        r->state &= 3;
      }
    }
  }
  *a->demandDone = *a->idemand;
  return finished;
}

// The bookkeeping before the first pass. Returns 0 when the delay buffers
// cannot be allocated.
int prepare(const ModelInterface* model, const ModelArguments* a, ThreadData* td) {
  Did* did = a->did;
  int* IUSER = a->IUSER;
  const int initialCall = *a->idemand == demandInitial;

  did->time = *a->time;
  did->initialCall = initialCall;
  did->eventMark = 0;
  if (did->oneIteration == oneIterationNormal || did->oneIteration == oneIterationFirstEvent) {
    did->eventChanged = 0;
    did->relationChanged = 0;
    did->stateSelectionChanged = 0;
    // The copy becomes 0 and the shared counter grows, so parametersChanged below holds unless the
    // counter is then 0.
    if (initialCall) {
      did->changeCounterCopy = 0;
      IUSER[BS_changeCounter] += 1;
    }
  }
  // A parameter change is found by comparing the stored copy with IUSER's counter; a change resets
  // demandDone.
  did->parametersChanged = did->changeCounterCopy != IUSER[BS_changeCounter];
  if (did->parametersChanged) *a->demandDone = 0;
  did->changeCounterCopy = IUSER[BS_changeCounter];
  // Raised after the copy is taken, so the next call sees a change.
  if (initialCall && IUSER[BS_skipInitialEquations] != 0) IUSER[BS_changeCounter] += 1;

  // An event evaluation happens on an initial, event or terminal demand or after a parameter
  // change; IUSER mirrors the result.
  did->eventEvaluation = initialCall || *a->idemand == demandEvent || *a->idemand == demandTerminal ||
                         did->parametersChanged;
  IUSER[BS_eventEvaluation] = did->eventEvaluation;
  if (initialCall) did->initialCallCount += 1;
  did->errorFlag = 0;
  IUSER[BS_timeMarkMode] = 0;

  if (initialCall) {
    int timerCount = 0;
    BlockTimer* timers = GetKorvanTimers(did, &timerCount);
    for (int i = 0; timers && i < timerCount; ++i) timers[i].name = NULL;
    did->solverFailureReported = 0;
    IUSER[BS_clearedAtInitialCall] = 0;
    didClearEventTimes(did);
    did->initialTime = *a->time;
    did->firstCallFlag = 1;
    IUSER[BS_messageFlags] = initialMessageFlags;
    did->restartLimit = restartLimitDefault;
    did->eventEpsilonFactor = eventEpsilonFactorDefault;
    did->nonlinearTolerance = nonlinearToleranceDefault;

    DelayBuffer* delays = NULL;
    int delayCount = 0;
    getDelayStruct(did, &delays, &delayCount);
    // The buffers are allocated once, while the first has no time array. allocateDelays arms its
    // own target, so the evaluation's target is saved and restored around it.
    if (delays && delayCount > 0 && delays[0].time == NULL) {
      ErrorJump evaluationJump;
      tvxSaveErrorJump(td, &evaluationJump);
      int failed = allocateDelays(td, delays, delayCount);
      tvxRestoreErrorJump(td, &evaluationJump);
      if (failed) return 0;
    }
    // The nonlinear-system counters start from zero at each initial call.
    nlCountersClear(model->nonlinearResidualCounts, model->nonlinearSystemCount);
    nlCountersClear(model->nonlinearJacobianCounts, model->nonlinearSystemCount);
    nlCountersClear(model->nonlinearCallCounts, model->nonlinearSystemCount);
  }

  if (did->eventEvaluation) {
    IUSER[BS_stepEvent] = 0;
    if (initialCall) {
      RelationSlot* relations = didRelations(did);
      for (int k = 1; relations && k <= model->dimensions.nrel; ++k) {
        relations[k - 1].savedIndicators[0] = 1.0;
        relations[k - 1].savedIndicators[1] = 1.0;
        // On an initial call, each relation's indicators start at 1.0, and the discrete pre values
        // (two doubles each) are zeroed.
        a->Z[2 * k - 2] = 1.0;
        a->Z[2 * k - 1] = 1.0;
      }
      double* pre = didDiscretePre(did);
      if (pre) memset(pre, 0, 2 * (size_t)model->layout.discreteCount * sizeof(double));
    }
  }
  // The pass count restarts, except when an event update continues.
  if (did->oneIteration < oneIterationEventUpdate) did->restartIteration = 0;
  return 1;
}

// The passes of one evaluation. The jump target is armed around each run of
// the equations; this frame stays alive while it is armed.
void evaluate(const ModelInterface* model, const ModelArguments* a, ThreadData* td) {
  Did* did = a->did;
  // Volatile, because it changes between arming and a possible jump back into the else branch.
  volatile Continuation next = nextPass;
  // Reevaluation skips the setup and the pass start and reruns the equations directly.
  if (did->oneIteration == oneIterationReevaluate) {
    next = rerunEquations;
  } else {
    if (did->eventEvaluation) {
      // Cleared before the passes; DUSER's next time event starts at noNextTimeEvent.
      a->DUSER[TS_nextTimeEvent] = noNextTimeEvent;
      did->eventMark = 1;
    }
    if (*a->idemand == demandAll ||
        (did->eventEvaluation && did->oneIteration != oneIterationEventUpdate &&
         did->oneIteration != oneIterationEndOfInit))
      clearRelationActive(model, did);
    if (did->eventEvaluation && model->clearNextSample) model->clearNextSample(did);
  }

  while (next != finished) {
    if (TVX_TRY(td)) {
      // A rerun keeps the pass counters; only nextPass starts a new pass.
      if (next == nextPass) startPass(model, a);
      runEquations(model, a);
      // Disarmed before afterPass, so errors in the homotopy handling or in decide are not caught
      // here.
      tvxDisarmErrorJump(td);
      next = afterPass(model, a);
    } else {
      next = afterErrorJump(model, a);
      // An error that cannot be recovered skips decide and leaves QiErr as afterErrorJump set it.
      if (next == finished) return;
    }
    if (next == afterEquations) next = decide(model, a);
  }
}

}  // namespace

int dsblock_did(int* idemand, int* demandDone, double* time, double* X, double* XD, double* U,
                double* DP, int* IP, int* LP, double* F, double* Y, double* W, double* Z,
                double* DUSER, int* IUSER, char** strings, Did* did, int* QiErr) {
  const ModelInterface* model = tvxModel;
  ThreadData* td = ZUL_GetThreadData();
  // Missing pieces fail the call without touching the Did or the thread.
  if (model == NULL || model->equations == NULL || td == NULL || did == NULL || DUSER == NULL ||
      IUSER == NULL) {
    *QiErr = qiEvaluationError;
    return 0;
  }
  // The Did is attached to the thread during the evaluation; the previous one is restored on every
  // return path.
  Did* previousDid = td->did;
  ZULPropagateDidToThread(did);
  // A nested call on a Did that is being evaluated runs only for an initial demand. An auxiliaries
  // demand returns quietly, and any other demand fails.
  if (did->evaluating && *idemand != demandInitial) {
    if (*idemand != demandAuxiliaries) *QiErr = qiEvaluationError;
    ZULPropagateDidToThread(previousDid);
    return 0;
  }

  // Whatever this evaluation arms, the caller's jump target and attachment
  // are back in force when it returns.
  ErrorJump callerJump;
  tvxSaveErrorJump(td, &callerJump);
  // The outer flag is restored at the end, so a nested initial call leaves the outer evaluation
  // marked.
  const int outerEvaluating = did->evaluating;
  did->evaluating = 1;

  ModelArguments call = {idemand, demandDone, time, X,  XD,    U,     DP,      IP,  LP,
                         F,       Y,          W,    Z,  DUSER, IUSER, strings, did, QiErr};
  if (!prepare(model, &call, td)) {
    *QiErr = qiDelayAllocationFailed;
  } else {
    evaluate(model, &call, td);
    // An error reported only through errorFlag is copied into QiErr.
    if (did->errorFlag != 0 && *QiErr == 0) *QiErr = did->errorFlag;
    // The homotopy codes are answered here; one the method could not take up
    // is a failed evaluation.
    if (*QiErr == qiHomotopyStepAccepted || *QiErr == qiHomotopyRestart) *QiErr = qiEvaluationError;
  }

  did->evaluating = outerEvaluating;
  tvxRestoreErrorJump(td, &callerJump);
  ZULPropagateDidToThread(previousDid);
  return 0;
}

int dsblock_(int* idemand, int* demandDone, double* time, double* X, double* XD, double* U,
             double* DP, int* IP, int* LP, double* F, double* Y, double* W, double* Z,
             double* DUSER, int* IUSER, char** strings, int* QiErr) {
  // Runs dsblock_did on the Did returned by didOrTemplate(NULL).
  return dsblock_did(idemand, demandDone, time, X, XD, U, DP, IP, LP, F, Y, W, Z, DUSER, IUSER,
                     strings, didOrTemplate(NULL), QiErr);
}

