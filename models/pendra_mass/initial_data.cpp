// The model's bookkeeping between evaluations: the event time stamps with the
// value of `a` remembered at them, from which the output section starts.

#include "models/pendra_mass/model_data.h"

namespace pendra {

void initializeDataNew(double* time, double* X, double* XD, double* U, double* DP, int* IP,
                       int* LP, double* F, double* Y, double* W, double* Z, double* DUSER,
                       int* IUSER, char** strings, Did* did, int kind, int e) {
  (void)X, (void)XD, (void)U, (void)DP, (void)IP, (void)LP, (void)F, (void)W, (void)Z;
  (void)DUSER, (void)strings;
  // Returns without storing anything unless e is set, this is the initial call, or a nonzero kind
  // meets either an event evaluation or neither extrapolation nor a Jacobian run.
  if (!(e != 0 || did->initialCall != 0 || (did->eventEvaluation != 0 && kind != 0) ||
        (kind != 0 && IUSER[BS_extrapolateStartValues] == 0 && IUSER[BS_jacobianRunning] == 0)))
    return;

  ModelData* m = modelData(did);
  double* setA = m->savedValues[0];
  double* setB = m->savedValues[1];
  const double t = *time;
  // A negative mode becomes a large unsigned value and therefore counts as not normal. For
  // example, e = 1 with mode 1 stamps only lastEventTimeB, and with mode 0 only lastEventTime.
  const unsigned mode = (unsigned)IUSER[BS_timeMarkMode];
  const bool normal = mode < 4;
  const bool storeMain = normal && !(e && mode == 1);
  const bool storeAux = normal && !(e && mode == 0);

  if ((e || (did->eventEvaluation && IUSER[BS_extrapolateStartValues])) && normal) {
    if ((!e || mode != 1) && t > did->lastEventTime) {
      did->eventTime = did->lastEventTime;
      did->eventTimeMoved = 1;
    }
    if ((!e || mode != 0) && (t > did->lastEventTimeB || did->eventEvaluation)) {
      did->eventTimeB = did->lastEventTimeB;
      did->eventTimeBMoved = 1;
    }
  }
  if (storeMain) did->lastEventTime = t;
  if (storeAux) did->lastEventTimeB = t;

  if (!normal) {
    // The restart backup is taken once, the first time a mode of 4 or more arrives.
    if (did->restartBackupDone == 0) {
      did->restartBackupDone = 1;
      did->lastEventTimeBackup = did->lastEventTime;
      did->lastEventTimeBBackup = did->lastEventTimeB;
      m->savedValuesFirst[0] = setB[0];
    }
    if ((mode & 8) == 0) {
      did->eventTime = t;
      did->eventTimeB = t;
    } else {
      did->lastEventTime = t;
      did->lastEventTimeB = t;
    }
  }

  // The latest a shifts into the previous set before set 1 is overwritten, so set 0 holds the
  // value from the earlier stamp.
  if (did->eventTimeMoved) setA[0] = setB[0];
  if (storeMain)
    setB[0] = did->reinitPhase == 1 ? 0 : Y[Y_a];
  else if (!normal)
    ((mode & 8) ? setB : setA)[0] = Y[Y_a];

  // The moved flags hold only within this call.
  did->eventTimeMoved = 0;
  did->eventTimeBMoved = 0;
}

// The model has no homotopy iteration variables.
void UpdateInitVars(double*, double*, double*, double*, double*, int*, int*, double*, double*,
                    double*, double*, double*, int*, char**, Did*, int) {}

}  // namespace pendra
