// The model's memory between evaluations: the change check of its discrete
// variables, the two pairs of event time stamps with the values remembered
// at them, and the iteration variables the global homotopy restarts from.

#include "models/toven_qiv/model_data.h"

namespace toven {

namespace {

// Printed once at the end of a check with kind 0 during an event-update iteration, and only when
// event messages are switched on.
const char* const restartMessage = "Iterating to find consistent restart conditions.";

// Time-mark modes 4 and above (a negative mode counts as one) back the stamps
// up instead of moving them forward.
bool movesForward(int mode) { return (mode >> 2) == 0; }
// A bit of a backward time-mark mode. With it set, a backward step moves the latest stamps of both
// pairs to t and overwrites the latest values; without it, the earlier stamps and the previous
// values take t and the current values.
const int modeOverwriteLatest = 8;

// Any row whose source is not sourceW reads F at the row's index.
double savedSource(const SavedValueRow& row, const double* W, const double* F) {
  return row.source == sourceW ? W[row.index] : F[row.index];
}

// Compares each discrete variable's W value with its pre slot. On a change it requests an event
// iteration and, unless the change must stay pending, stores the new value as pre.
void checkDiscreteVariables(const double* time, const double* W, const int* IUSER, Did* did,
                            ModelData* m, int kind) {
  const int flags = IUSER[BS_messageFlags];
  for (int i = 0; i < discreteCount; ++i) {
    const DiscreteRow& row = discreteTable[i];
    double* pre = &m->discretePre[0][row.preSlot];
    // In the initial call, in a normal iteration or in a first-event iteration with kind 0, W is
    // not looked at. The pre slot is reset to the row's initial value and an event iteration is
    // requested for every row.
    if (did->initialCall != 0 &&
        (did->oneIteration == oneIterationNormal ||
         (did->oneIteration == oneIterationFirstEvent && kind == 0))) {
      *pre = row.initialPre;
      did->eventIterationNeeded = 1;
      continue;
    }
    const double value = W[row.w];
    if (value == *pre) continue;  // a NaN differs from everything
    // Here a change is neither reported nor stored: in a re-evaluation outside the initial call
    // with kind 0, or in any re-initialisation phase.
    if ((did->initialCall == 0 && did->oneIteration == oneIterationReevaluate && kind == 0) ||
        did->reinitPhase != 0)
      continue;
    did->eventIterationNeeded = 1;
    // In the initial call the change is printed only when initial event messages are enabled as
    // well.
    if ((flags & MF_eventMessages) && (did->initialCall == 0 || (flags & MF_initialEventMessages)))
      TarvexPrintVariable(row.name, value, *time);
    // At the end of a pass inside an event iteration the change stays
    // pending, so that the next pass sees it again.
    const bool pending = did->initialCall == 0 && kind == 1 &&
                         (did->oneIteration == oneIterationFirstEvent ||
                          did->oneIteration == oneIterationEventUpdate ||
                          did->oneIteration == oneIterationReevaluate);
    if (!pending) *pre = value;
  }
  if (kind == 0 && did->oneIteration == oneIterationEventUpdate && (flags & MF_eventMessages))
    TarvexMessage(restartMessage);
}

// Keeps two stamp pairs, A and B, each an earlier stamp (eventTime) and a latest stamp
// (lastEventTime). Both are stored in did, and each saved value has a previous and a latest copy.
// In an optional event, mode 1 leaves pair A alone and mode 0 leaves pair B alone.
void moveTimeStamps(double t, const double* W, const double* F, const int* IUSER, Did* did,
                    ModelData* m, int optionalEvent) {
  const int mode = IUSER[BS_timeMarkMode];
  const bool forward = movesForward(mode);
  const bool moveA = forward && !(optionalEvent && mode == 1);
  const bool moveB = forward && !(optionalEvent && mode == 0);

  // Moving forward, the latest stamp becomes the earlier one. Pair A moves only once t has passed
  // its latest stamp; pair B also moves in an event evaluation at the same t. Example:
  // lastEventTime 2 and t 3 give eventTime 2, then lastEventTime 3. The moved flags drive the copy
  // of latest to previous below.
  if ((optionalEvent || (did->eventEvaluation && IUSER[BS_extrapolateStartValues])) && forward) {
    if (!(optionalEvent && mode == 1) && t > did->lastEventTime) {
      did->eventTime = did->lastEventTime;
      did->eventTimeMoved = 1;
    }
    if (!(optionalEvent && mode == 0) && (t > did->lastEventTimeB || did->eventEvaluation)) {
      did->eventTimeB = did->lastEventTimeB;
      did->eventTimeBMoved = 1;
    }
  }
  if (moveA) did->lastEventTime = t;
  if (moveB) did->lastEventTimeB = t;

  double* previous = m->savedValues[savedPrevious];
  double* latest = m->savedValues[savedLatest];
  // On the first backward step only, the stamps and the latest values are backed up;
  // restartBackupDone keeps later backward steps from overwriting that backup.
  if (!forward) {
    if (did->restartBackupDone == 0) {
      did->restartBackupDone = 1;
      did->lastEventTimeBackup = did->lastEventTime;
      did->lastEventTimeBBackup = did->lastEventTimeB;
      for (int j = 0; j < savedValueCount; ++j) m->savedValuesFirst[j] = latest[j];
    }
    if (mode & modeOverwriteLatest) {
      did->lastEventTime = t;
      did->lastEventTimeB = t;
    } else {
      did->eventTime = t;
      did->eventTimeB = t;
    }
  }

  // For each value, previous must take the old latest before latest is overwritten. Swapping the
  // two steps would lose the value remembered at the earlier stamp. In re-initialisation phase 1
  // the row's reinit value is stored instead of W or F.
  for (int j = 0; j < savedValueCount; ++j) {
    const SavedValueRow& row = savedValueTable[j];
    const bool pairA = row.pair == stampPairA;
    if (pairA ? did->eventTimeMoved : did->eventTimeBMoved) previous[j] = latest[j];
    if (pairA ? moveA : moveB)
      latest[j] = did->reinitPhase == 1 ? row.reinitValue : savedSource(row, W, F);
    else if (!forward)
      ((mode & modeOverwriteLatest) ? latest : previous)[j] = savedSource(row, W, F);
  }
  // The flags are cleared so that the next call copies latest to previous only if it moves a stamp
  // again.
  did->eventTimeMoved = 0;
  did->eventTimeBMoved = 0;
}

}  // namespace

void initializeDataNew(double* time, double* X, double* XD, double* U, double* DP, int* IP,
                       int* LP, double* F, double* Y, double* W, double* Z, double* DUSER,
                       int* IUSER, char** strings, Did* did, int kind, int optionalEvent) {
  (void)X, (void)XD, (void)U, (void)DP, (void)IP, (void)LP, (void)Y, (void)Z, (void)DUSER;
  (void)strings;
  ModelData* m = modelData(did);
  // Discrete variables are checked only in the initial call, an event evaluation or a
  // re-evaluation. With kind 2 they are checked only in a normal or first-event iteration.
  if ((did->initialCall != 0 || did->eventEvaluation != 0 ||
       did->oneIteration == oneIterationReevaluate) &&
      (kind != 2 || did->oneIteration == oneIterationNormal ||
       did->oneIteration == oneIterationFirstEvent))
    checkDiscreteVariables(time, W, IUSER, did, m, kind);

  // Stamps move on an optional event, in the initial call, in an event evaluation with kind other
  // than 0, and with kind other than 0 whenever start values are not extrapolated and no Jacobian
  // is running.
  if (optionalEvent != 0 || did->initialCall != 0 || (did->eventEvaluation != 0 && kind != 0) ||
      (IUSER[BS_extrapolateStartValues] == 0 && IUSER[BS_jacobianRunning] == 0 && kind != 0))
    moveTimeStamps(*time, W, F, IUSER, did, m, optionalEvent);
}

// Returns the earlier and latest stamps of the pair that saved value j belongs to.
void savedValueStamps(const Did* did, int j, double* earlier, double* latest) {
  if (savedValueTable[j].pair == stampPairA) {
    *earlier = did->eventTime;
    *latest = did->lastEventTime;
  } else {
    *earlier = did->eventTimeB;
    *latest = did->lastEventTimeB;
  }
}

// With mode other than 0 the current W values are copied into initVarsSaved. With mode 0 they are
// either restored from initVarsRestore, when restoreInitVars is set, or recorded into it. So a
// mode-0 call without restore replaces what a later restore would bring back.
void UpdateInitVars(double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP,
                    double* F, double* Y, double* W, double* Z, double* DUSER, int* IUSER,
                    char** strings, Did* did, int mode) {
  (void)time, (void)X, (void)XD, (void)U, (void)DP, (void)IP, (void)LP, (void)F, (void)Y;
  (void)Z, (void)DUSER, (void)IUSER, (void)strings;
  ModelWork* work = &modelData(did)->work;
  for (int i = 0; i < initVarCount; ++i) {
    double* v = &W[initVarTable[i]];
    if (mode != 0)
      work->initVarsSaved[i] = *v;
    else if (did->restoreInitVars != 0)
      *v = work->initVarsRestore[i];
    else
      work->initVarsRestore[i] = *v;
  }
}

void initializeData(double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP,
                    double* F, double* Y, double* W, double* Z, double* DUSER, int* IUSER,
                    char** strings, int kind, int initialCall, int eventEvaluation,
                    int optionalEvent) {
  // A negative mode is made positive in IUSER itself, so every later call, movesForward included,
  // sees the positive value.
  if (IUSER[BS_timeMarkMode] < 0) IUSER[BS_timeMarkMode] = -IUSER[BS_timeMarkMode];
  // The evaluation runs on the model's template data block; initialCall and eventEvaluation are
  // set there before the shared routine reads them.
  Did* templateBlock = model.templateData;
  templateBlock->initialCall = initialCall;
  templateBlock->eventEvaluation = eventEvaluation;
  initializeDataNew(time, X, XD, U, DP, IP, LP, F, Y, W, Z, DUSER, IUSER, strings, templateBlock,
                    kind, optionalEvent);
}

void emptyModelHook() {}

int zeroModelHook() { return 0; }

}  // namespace toven
