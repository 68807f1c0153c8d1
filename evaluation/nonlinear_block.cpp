#include "evaluation/nonlinear_block.h"

#include <string.h>

#include "runtime/did.h"
#include "runtime/errors.h"
#include "runtime/messages.h"
#include "runtime/protocol.h"
#include "runtime/temporary_pools.h"
#include "runtime/thread_data.h"

namespace {

// The block's own homotopy parameter before the first residual and during the
// plain solve.
const double beforeFirstResidual = -2.0;
const double plainSolve = -1.0;
// The local homotopy steps s from 1.0 down by 0.1; a step that lands below the
// end value is the last, at 0.0.
const double localHomotopyStep = 0.1;
const double localHomotopyEnd = 0.001;
// The event homotopy: first step, the step at which it gives up, and when a
// successful step may double.
const double noEventHomotopy = -1.0;
const double eventHomotopyFirstStep = 0.125;
const double eventHomotopyMinimumStep = 1e-4;
const double eventHomotopyGrowthLimit = 0.05;
const double eventHomotopyGrowthDistance = 5.0;
// Saved values are extrapolated at most this many stamp intervals ahead, and
// only from stamps above the limit (the unset stamps are -1e33).
const double extrapolationLimit = 4.0;
const double stampValidLimit = -1e30;
// Written into the latest stamps when the first evaluation of a solve fails:
// extrapolation stays off until new values are saved.
const double stampAfterFirstFailure = -1e40;

const char* const attemptText = "Non-linear solver will attempt to handle this problem.\n";
const char* const firstFailedText = "First evaluation failed for non-linear solver.\n";
const char* const globalHomotopyText =
    "Trying to solve non-linear system using global homotopy-method.";
const char* const tryingHomotopyText = "Trying homotopy";
const char* const reducingText = "Homotopy reducing";
const char* const capacityText =
    "Internal error: The capacity for solving nonlinear systems of equations, QNLmax, needs to "
    "be increased";
const char* const storageMismatchText =
    "Internal error: the storage of a nonlinear system does not match its size.";

// One run of a block. It lives in the frame of nlBlockSolve, outside the frame
// that arms the jump, so what an evaluation changes in it survives a jump back.
struct Run {
  const NlBlockDescriptor* block;
  const NlBlockStorage* store;
  const ModelArguments* args;
  Did* did;
  int* IUSER;
  ThreadData* td;
  ErrorJump savedJump;  // the thread's jump target outside the block
  NlEvaluation eval;
  int status;
  int info;
  int countdownState;
  // QiErr as the block found it: 0, or -999 after terminate(). A solver call
  // that leaves it so has succeeded.
  int qiErrOnEntry;
  int firstEvaluation;     // the first run of the block in this initialisation
  int eventSnapshotTaken;  // blendEvent was recorded in this run
  double eventStep;
  double lastEventFailure;
};

enum Next { solved, restart, leave };

int quiet(const Run* run) { return run->IUSER[BS_messageFlags] & MF_quiet; }

// The last solve has recorded a failure in QiErr.
int solveFailed(const Run* run) { return *run->args->QiErr != run->qiErrOnEntry; }

int wantsJacobian(int status) {
  return status == 2 || status == 32 || (status >= -19 && status <= -11);
}

double readSlot(const Run* run, NlSlot slot) { return *nlSlotAddress(run->args, slot); }
void writeSlot(const Run* run, NlSlot slot, double value) {
  *nlSlotAddress(run->args, slot) = value;
}

void variablesFromX(const Run* run) {
  for (int i = 0; i < run->block->n; ++i)
    writeSlot(run, run->block->variables[i], run->store->x[i]);
}

void xFromVariables(const Run* run) {
  for (int i = 0; i < run->block->n; ++i)
    run->store->x[i] = readSlot(run, run->block->variables[i]);
}

void resetStorage(const Run* run) {
  const NlBlockStorage* s = run->store;
  const int n = s->n;
  *s->backupTaken = 0;
  *s->blendBeforeTaken = 0;
  memset(s->x, 0, sizeof(double) * (size_t)n);
  memset(s->residual, 0, sizeof(double) * (size_t)n);
  memset(s->iwork, 0, sizeof(int) * (size_t)nlIntWorkLength(n));
  memset(s->work, 0, sizeof(double) * (size_t)s->workLength);
}

// The start value of an iteration variable from its saved values: the latest
// one, or extrapolated in time from the two stamps of the block's level.
double savedStartValue(const Run* run, int slot) {
  const NlBlockModel* model = run->block->model;
  const double* saved = model->savedValues(run->did);
  const double previous = saved[slot];
  const double latest = saved[model->savedCount + slot];
  // Blocks of the auxiliaries level read the second pair of stamps and never
  // extrapolate.
  if (*run->args->demandDone == demandAuxiliaries) return latest;
  const double t0 = run->did->eventTime;
  const double t1 = run->did->lastEventTime;
  if (run->IUSER[BS_extrapolateStartValues] == 0 || !(t0 > stampValidLimit) || !(t1 > t0))
    return latest;
  double f = (*run->args->time - t0) / (t1 - t0);
  if (!(f < extrapolationLimit)) f = extrapolationLimit;
  return previous + (latest - previous) * f;
}

void takeSavedStartValues(const Run* run) {
  const NlBlockDescriptor* b = run->block;
  if (!b->savedSlots || !b->model->savedValues) return;
  for (int i = 0; i < b->n; ++i)
    if (b->savedSlots[i] >= 0)
      writeSlot(run, b->variables[i], savedStartValue(run, b->savedSlots[i]));
}

void setStartValues(Run* run) {
  const NlBlockDescriptor* b = run->block;
  const Did* did = run->did;
  const int globalStepInProgress = did->homotopyActive && did->lambda > 0;
  switch (b->kind) {
    case nlBlockInitialization:
      // The global homotopy's first step solves the lambda = 0 form afresh.
      if (b->start && ((run->firstEvaluation && run->eval.blockLambda < plainSolve) ||
                       (did->homotopyActive && did->lambda == 0.0)))
        for (int i = 0; i < b->n; ++i) writeSlot(run, b->variables[i], b->start[i]);
      break;
    case nlBlockSimulation:
      if (run->eval.eventHomotopy > 0 || globalStepInProgress)
        variablesFromX(run);
      else
        takeSavedStartValues(run);
      break;
    case nlBlockMixedSimulation:
      if (!globalStepInProgress) takeSavedStartValues(run);
      break;
  }
  if (run->IUSER[BS_jacobianRunning] == 0)
    xFromVariables(run);
  else
    variablesFromX(run);
}

// a * first + (1 - a) * second, exact at both ends (a non-finite value on the
// side with weight 0 does not leak in).
double blendValue(double a, double first, double second) {
  if (a == 1.0) return first;
  if (a == 0.0) return second;
  return a * first + (1 - a) * second;
}

// Without event homotopy the blend list records its inputs: in an event
// evaluation their new values, otherwise the values before the next event.
// During the event homotopy it sets them between the two.
void applyBlendList(Run* run) {
  const NlBlockDescriptor* b = run->block;
  const NlBlockStorage* s = run->store;
  if (b->blendCount == 0) return;
  const double a = run->eval.eventHomotopy;
  if (a == noEventHomotopy) {
    if (run->did->eventEvaluation) {
      for (int i = 0; i < b->blendCount; ++i) {
        s->blendEvent[i] = readSlot(run, b->blend[i]);
        if (!*s->blendBeforeTaken) s->blendBefore[i] = s->blendEvent[i];
      }
      run->eventSnapshotTaken = 1;
    } else {
      for (int i = 0; i < b->blendCount; ++i) s->blendBefore[i] = readSlot(run, b->blend[i]);
      *s->blendBeforeTaken = 1;
    }
    return;
  }
  for (int i = 0; i < b->blendCount; ++i)
    writeSlot(run, b->blend[i], blendValue(a, s->blendEvent[i], s->blendBefore[i]));
}

// Puts the blend-listed inputs back to their values after the event, but only
// values recorded in this run: a snapshot from an earlier evaluation must not
// overwrite the importer's states or inputs.
void restoreBlendList(const Run* run) {
  if (!run->eventSnapshotTaken) return;
  for (int i = 0; i < run->block->blendCount; ++i)
    writeSlot(run, run->block->blend[i], run->store->blendEvent[i]);
}

// The restart point: a new solve from the current iteration variables.
void startSolve(Run* run) {
  const NlBlockDescriptor* b = run->block;
  const NlBlockStorage* s = run->store;
  Did* did = run->did;
  const int jacobianRunning = run->IUSER[BS_jacobianRunning];

  if (did->homotopyActive) run->eval.blockLambda = 1 - did->lambda;
  *s->lastInitialCallCount = did->initialCallCount;
  tvxSaveErrorJump(run->td, &run->savedJump);
  if (run->IUSER[BS_messageFlags] & MF_nonlinearSummary)
    nlCounterAdd(b->model->callCounts, b->model->systemCount, b->systemNumber, 1);
  run->status = -11;

  // A Jacobian run (the integrator's or a directional derivative's) solves
  // every perturbed point from the iterate at its beginning and relative to
  // the residual there, so that no column depends on the ones before it. The
  // first evaluation after the run puts that iterate back and drops the
  // backup.
  if (jacobianRunning && !*s->backupTaken) {
    memcpy(s->savedIterate, s->x, sizeof(double) * (size_t)b->n);
    memcpy(s->referenceResidual, s->residual, sizeof(double) * (size_t)b->n);
    *s->backupTaken = 1;
  } else if (*s->backupTaken) {
    memcpy(s->x, s->savedIterate, sizeof(double) * (size_t)b->n);
    *s->backupTaken = jacobianRunning;
  }

  if (b->kind == nlBlockSimulation) applyBlendList(run);
  setStartValues(run);
}

// A runtime error left the residual or Jacobian code: a failed evaluation for
// the solver.
void evaluationFailed(Run* run) {
  Did* did = run->did;
  PopAllMarks();
  did->errorFlag = 0;
  if (run->status > 0) {
    run->status += 100;
    if (!quiet(run)) TarvexMessage(attemptText);
    return;
  }
  if (!quiet(run)) TarvexMessage(firstFailedText);
  if (run->IUSER[BS_extrapolateStartValues]) {
    did->lastEventTime = stampAfterFirstFailure;
    did->lastEventTimeB = stampAfterFirstFailure;
  }
  // After the last solve, with its failure already recorded, there is nothing
  // to start again.
  if (!(run->status == 0 && (solveFailed(run) || did->mixedSystemError != 0)))
    run->status = -1;
}

// Evaluates the residual (and the Jacobian when the status asks for it) at x
// with the block's own jump target armed; the thread's target is the outer
// one again on return. This frame stays alive while the target is armed, and
// everything that changes lives in *run.
[[gnu::noinline]] void evaluateAtIterate(Run* run) {
  ThreadData* td = run->td;
  if (TVX_TRY(td)) {
    const NlBlockDescriptor* b = run->block;
    run->eval.status = run->status;
    run->eval.x = run->store->x;
    run->eval.residual = run->store->residual;
    b->residual(&run->eval, run->store->residual);
    if (wantsJacobian(run->status) && b->n > 0) {
      memset(run->store->jacobian, 0, sizeof(double) * (size_t)b->n * (size_t)b->n);
      b->jacobian(&run->eval, run->store->jacobian);
    }
  } else {
    evaluationFailed(run);
  }
  tvxRestoreErrorJump(td, &run->savedJump);
}

// At the end of a solve: a selection change asked for in an event evaluation
// starts a new solve, a limited number of times. True when it does.
int resolveForSelection(Run* run) {
  const Did* did = run->did;
  NlEvaluation* e = &run->eval;
  if (!(did->eventEvaluation && did->initialCall == 0 && e->selectionChanged)) return 0;
  run->status = -1;
  e->selectionChanged = 0;
  e->selectionUpdateDue = 1;
  // Past the limit the solve ends as it is; the request ends with this run.
  const int goOn = e->resolveCount < nlSelectionResolveLimit;
  e->resolveCount += 1;
  return goOn;
}

void requestStepEvent(const Run* run) {
  int* IUSER = run->IUSER;
  if (IUSER[BS_stepEvent] != 0 || (run->eval.selectionChanged && !run->did->eventEvaluation))
    IUSER[BS_stepEvent] = 1;
}

// Residual offsets before a solver call: the local homotopy solves
// r(x) - s r(x0), a Jacobian run r(x) - r at the run's beginning.
void offsetResidual(Run* run) {
  const NlBlockStorage* s = run->store;
  const int n = run->block->n;
  const int jacobianRunning = run->IUSER[BS_jacobianRunning];
  NlEvaluation* e = &run->eval;
  if (run->block->kind == nlBlockInitialization) {
    if (e->blockLambda == beforeFirstResidual && !jacobianRunning &&
        (run->status == 1 || run->status < -1)) {
      memcpy(s->referenceResidual, s->residual, sizeof(double) * (size_t)n);
      e->blockLambda = plainSolve;
    }
    if (e->blockLambda > 0 && !run->did->homotopyActive) {
      for (int i = 0; i < n; ++i) s->residual[i] -= e->blockLambda * s->referenceResidual[i];
      PopAllMarks();
    }
  }
  if (jacobianRunning && *s->backupTaken)
    for (int i = 0; i < n; ++i) s->residual[i] -= s->referenceResidual[i];
}

void callSolver(Run* run) {
  const NlBlockDescriptor* b = run->block;
  const NlBlockStorage* s = run->store;
  const ModelArguments* a = run->args;
  Did* did = run->did;
  double tolerance = did->nonlinearTolerance;
  double strict = 0.01 * did->nonlinearTolerance;
  if (0.5 * did->eventEpsilonFactor < strict) strict = 0.5 * did->eventEpsilonFactor;
  // The plain solve of an initial block converges to the strict tolerance.
  if (b->kind == nlBlockInitialization && run->eval.blockLambda < 0 &&
      run->IUSER[BS_jacobianRunning] == 0)
    tolerance = strict;
  if (b->n == 0) {
    run->status = 0;
    return;
  }
  const int strictOnly = did->initialCall && *a->idemand == demandInitial && *a->demandDone == 0 &&
                         did->homotopyUsed && !did->homotopyActive;
  SolveNonlinearSystem(&run->status, 1, b->n, s->x, s->residual, s->jacobian, nullptr, nullptr, 0,
                       tolerance, strict, &run->info, s->work, s->workLength, s->iwork,
                       run->IUSER[BS_messageFlags], run->IUSER[BS_jacobianRunning], b->systemNumber,
                       *a->time, b->model->residualCounts, b->model->jacobianCounts,
                       b->model->systemCount, b->names, b->nominals, a->QiErr, b->tag, *a->idemand,
                       &did->solverFailureReported, strictOnly, &run->countdownState);
}

// After a solver call of a simulation block that failed: the event homotopy
// retries, or the block gives up.
Next eventHomotopyAfterFailure(Run* run) {
  int* QiErr = run->args->QiErr;
  double* a = &run->eval.eventHomotopy;
  if (run->did->eventEvaluation) {
    if (*a == noEventHomotopy) {
      *QiErr = run->qiErrOnEntry;
      TarvexMessage(tryingHomotopyText);
      *a = 0.0;
      run->eventStep = eventHomotopyFirstStep;
      return restart;
    }
    if (*a > 0 && run->eventStep > eventHomotopyMinimumStep) {
      *QiErr = run->qiErrOnEntry;
      TarvexMessage(reducingText);
      *a -= run->eventStep;
      run->lastEventFailure = *a;
      run->eventStep /= 2;
      *a += run->eventStep;
      return restart;
    }
  }
  restoreBlendList(run);
  if (*a >= 0) EndNonlinearSystem(1.0, 0);
  return leave;
}

// The reverse-communication loop of one solve. solved: the loop ended at
// status 0 (the solve's outcome is in *QiErr); restart: the event homotopy
// starts a new solve; leave: the piece must be left.
Next iterate(Run* run) {
  const NlBlockDescriptor* b = run->block;
  Did* did = run->did;
  int* QiErr = run->args->QiErr;
  for (;;) {
    evaluateAtIterate(run);
    if (run->status == 0 && !resolveForSelection(run)) return solved;
    offsetResidual(run);
    if (b->systemNumber > b->model->systemCount) {
      TarvexMessage(capacityText);
      did->errorFlag = 1;
      return leave;
    }
    callSolver(run);
    switch (b->kind) {
      case nlBlockInitialization:
        variablesFromX(run);
        // Only a failed plain solve goes on: one more residual at its best
        // point, then the homotopy decides.
        if (solveFailed(run) && !(*QiErr >= qiEvaluationError && *QiErr <= qiHomotopyErrorLast &&
                                  run->eval.blockLambda == plainSolve)) {
          if (run->eval.blockLambda >= 0) EndNonlinearSystem(1.0, 0);
          return leave;
        }
        break;
      case nlBlockMixedSimulation:
        variablesFromX(run);
        if (solveFailed(run)) {
          did->mixedSystemError = *QiErr;
          *QiErr = run->qiErrOnEntry;
          run->status = 0;
        }
        break;
      case nlBlockSimulation:
        // A restart of the event homotopy leaves the variables as they were.
        if (solveFailed(run)) return eventHomotopyAfterFailure(run);
        variablesFromX(run);
        break;
    }
    requestStepEvent(run);
  }
}

// After the loop has ended at status 0.
Next afterSolve(Run* run) {
  Did* did = run->did;
  int* QiErr = run->args->QiErr;
  NlEvaluation* e = &run->eval;
  switch (run->block->kind) {
    case nlBlockInitialization:
      if (*QiErr >= qiEvaluationError && *QiErr <= qiHomotopyErrorLast &&
          e->blockLambda == plainSolve) {
        *QiErr = run->qiErrOnEntry;
        e->blockLambda = 1.0;
        if (!quiet(run)) TarvexMessage(globalHomotopyText);
        if (did->homotopyUsed) {
          did->homotopyActive = 1;
          did->errorFlag = qiHomotopyRestart;
          return leave;
        }
        return restart;
      }
      // The block's own homotopy cannot step under a global one: every
      // restart would take 1 - lambda again.
      if (did->homotopyUsed || did->homotopyActive) return solved;
      if (e->blockLambda > 0) {
        e->blockLambda -= localHomotopyStep;
        if (e->blockLambda < localHomotopyEnd) e->blockLambda = 0.0;
        return restart;
      }
      if (e->blockLambda == 0.0) EndNonlinearSystem(1.0, 0);
      return solved;
    case nlBlockMixedSimulation:
      return solved;
    case nlBlockSimulation:
      if (e->eventHomotopy == noEventHomotopy || e->eventHomotopy == 1.0) {
        if (e->eventHomotopy >= 1.0) EndNonlinearSystem(1.0, 0);
        return solved;
      }
      if (run->eventStep < eventHomotopyGrowthLimit &&
          e->eventHomotopy > eventHomotopyGrowthDistance * run->lastEventFailure)
        run->eventStep *= 2;
      e->eventHomotopy += run->eventStep;
      if (e->eventHomotopy > 1.0) e->eventHomotopy = 1.0;
      return restart;
  }
  return solved;
}

int storageFits(const NlBlockDescriptor* b, const NlBlockStorage* s) {
  return b->n >= 0 && s->n == b->n && s->blendCount == b->blendCount &&
         s->workLength == nlWorkLength(b->n);
}

}  // namespace

double* nlSlotAddress(const ModelArguments* args, NlSlot slot) {
  switch (slot.array) {
    case nlArrayX:
      return args->X + slot.index;
    case nlArrayU:
      return args->U + slot.index;
    case nlArrayF:
      return args->F + slot.index;
    case nlArrayW:
      break;
  }
  return args->W + slot.index;
}

void EndNonlinearSystem(double, int) {}

NlBlockResult nlBlockSolve(const NlBlockDescriptor* block, const NlBlockStorage* storage,
                           const ModelArguments* args) {
  Did* did = args->did;
  if (block->simplified && did->lambda == 0.0) {
    const int result =
        block->simplified(args->idemand, args->demandDone, args->time, args->X, args->XD, args->U,
                          args->DP, args->IP, args->LP, args->F, args->Y, args->W, args->Z,
                          args->DUSER, args->IUSER, args->strings, did, args->QiErr);
    return result == 1 || result == 2 ? nlBlockLeave : nlBlockSimplified;
  }
  if (!storageFits(block, storage)) {
    TarvexError(storageMismatchText);
    return nlBlockLeave;
  }
  // Inside an evaluation the thread always has its record.
  ThreadData* td = ZUL_GetThreadData();
  if (td == nullptr) {
    did->errorFlag = 1;
    return nlBlockLeave;
  }

  Run run;
  memset(&run, 0, sizeof run);
  run.block = block;
  run.store = storage;
  run.args = args;
  run.did = did;
  run.IUSER = args->IUSER;
  run.td = td;
  run.eval.args = args;
  run.eval.blockLambda = beforeFirstResidual;
  run.eval.eventHomotopy = noEventHomotopy;
  run.qiErrOnEntry = *args->QiErr;
  run.firstEvaluation = did->initialCallCount != *storage->lastInitialCallCount;
  if (run.firstEvaluation) resetStorage(&run);

  for (;;) {
    startSolve(&run);
    Next next = iterate(&run);
    if (next == solved) next = afterSolve(&run);
    if (next == solved) return nlBlockSolved;
    if (next == leave) return nlBlockLeave;
  }
}
