// The Model Exchange calling sequence, the dispatchers by fmuType and the
// helpers of initialisation, event update, termination and failure.

#include "fmi/model_exchange.h"

#include <math.h>
#include <pthread.h>
#include <string.h>

#include "runtime/did.h"
#include "fmi/calling_sequence.h"
#include "fmi/fmi_functions.h"
#include "fmi/logging.h"
#include "fmi/model_evaluation.h"
#include "fmi/result_hooks.h"

namespace {

const char* const labelEnterInit = "fmi2EnterInitializationMode";
const char* const labelExitInit = "fmi2ExitInitializationMode";
const char* const labelEnterEvent = "fmi2EnterEventMode";
const char* const labelNewDiscrete = "fmi2NewDiscreteStates";
const char* const labelEnterCont = "fmi2EnterContinuousTimeMode";
const char* const labelCompleted = "fmi2CompletedIntegratorStep";
const char* const labelSetTime = "fmi2SetTime";
const char* const labelSetStates = "fmi2SetContinuousStates";
const char* const labelGetDerivatives = "fmi2GetDerivatives";
const char* const labelGetIndicators = "fmi2GetEventIndicators";
const char* const labelGetStates = "fmi2GetContinuousStates";
const char* const labelGetNominals = "fmi2GetNominalsOfContinuousStates";
const char* const labelTerminate = "fmi2Terminate";

// The importer's "no time event": a next time event at or above this is not
// reported, and this is the time reported once the model has terminated.
const double importerNoTimeEvent = 1e37;

// The event update of Co-Simulation evaluates the auxiliaries, then the event.
const int eventUpdateDemand[2] = {demandAuxiliaries, demandEvent};

// Capacity of the external-object table; once full, keys not yet present are not counted and get
// -1.
enum { externalObjectTableSize = 128 };

struct ExternalObjectCount {
  void* key;
  int count;
};

// Entries 0 to nextIx - 1 are in use; entries are never removed, so a count may fall to zero or
// below and stay.
ExternalObjectCount refCounts[externalObjectTableSize];
int nextIx = 0;
// Instances may be released on different threads.
pthread_mutex_t refCountsLock = PTHREAD_MUTEX_INITIALIZER;

// The length check of the array functions: a differing length is reported
// and the smaller count is used.
size_t checkedLength(Component* c, const char* label, const char* argument, size_t given, unsigned actual,
                     bool* mismatch) {
  *mismatch = given != actual;
  // For example, given 5 and actual 3 logs a warning and returns 3; the callers then copy 3 values
  // and return fmi2Warning.
  if (*mismatch) {
    util_logger(c, c->instanceName, fmi2Warning, "", "%s: argument %s = %zu is incorrect, should be %u", label,
                argument, given, actual);
    return given < actual ? given : actual;
  }
  return given;
}

// A read that needs an evaluation: QiErr 1 leaves the instance as it was.
fmi2Status evaluateForRead(Component* c, int level, const char* label) {
  int code = util_refresh_cache(c, level, label, nullptr);
  if (code == 0) return fmi2OK;
  // An evaluation error is reported as fmi2Discard and leaves the mode alone; any other failure
  // terminates the instance through util_error.
  if (code == qiEvaluationError) return fmi2Discard;
  return util_error(c);
}

}  // namespace

fmi2Status fmiEnterInitializationMode_(Component* c) {
  // Co-Simulation takes tolerance, start and stop time from the experiment settings stored on the
  // instance; Model Exchange passes zeros, which its handler ignores.
  if (c->fmuType == fmuCoSimulation)
    return fmiEnterSlaveInitializationMode_(c, c->experiment.tolerance, c->experiment.startTime, c->experiment.stopTimeDefined, c->experiment.stopTime);
  return fmiEnterModelInitializationMode_(c, 0, 0.0);
}

fmi2Status fmiExitInitializationMode_(Component* c) {
  if (c->fmuType == fmuCoSimulation) return fmiExitSlaveInitializationMode_(c);
  return fmiExitModelInitializationMode_(c);
}

fmi2Status fmiTerminate_(Component* c) {
  if (c->fmuType == fmuCoSimulation) return fmiTerminateSlave_(c);
  return fmiTerminateModel_(c);
}

fmi2Status util_initialize_model(Component* c) {
  fmi2Status refused;
  if (callRefused(c, callEnterInitializationMode, labelEnterInit, &refused)) return refused;
  // Cleared only once the call is accepted: a refusal changes nothing.
  c->terminatedByModel = 0;
  // The order matters: the structures are set up and the one-iteration word is set to FirstEvent
  // before the initial evaluation, which reads them.
  InitializeTarvexStruct(c->tarvexStruct, c->basicStruct);
  SetKorvanEventOptional(c->did, 0);
  c->demandDone = demandDoneDuringInitialEvaluation;
  SetKorvanOneIteration(c->did, oneIterationFirstEvent);
  // label is null so util_refresh_cache stays silent; the two messages below are the only report
  // of the failure.
  int code = util_refresh_cache(c, demandInitial, nullptr, nullptr);
  if (code != 0) {
    util_logger(c, c->instanceName, fmi2Error, "", "fmiInitialize: dsblock_ failed, QiErr = %d", code);
    util_logger(c, c->instanceName, fmi2Error, "", "%s",
                "Unless otherwise indicated by error messages, possible errors are (non-exhaustive):\n"
                "The model references external data that is not present on the target machine, at least not "
                "with the same location.\n");
    // In modeInstantiated util_error only marks the instance terminated.
    return util_error(c);
  }
  if (c->results.resultGeneration == 1) result_setup(c);
  return fmi2OK;
}

fmi2Status fmiEnterModelInitializationMode_(Component* c, int, double) {
  logLabel(c, fmi2OK, "%s...", labelEnterInit);
  fmi2Status status = util_initialize_model(c);
  if (status != fmi2OK) return status;
  // The mode moves to initialization only after a successful evaluation, so a failed or refused
  // call leaves it as it was.
  c->state = modeInitialization;
  logLabel(c, fmi2OK, "%s completed", labelEnterInit);
  return fmi2OK;
}

fmi2Status util_exit_model_initialization_mode(Component* c, const char* label, int newState) {
  fmi2Status refused;
  if (callRefused(c, callExitInitializationMode, label, &refused)) return refused;
  // EndOfInit marks this evaluation as the closing one of initialisation; util_refresh_cache
  // itself resets the word to Normal afterwards.
  SetKorvanOneIteration(c->did, oneIterationEndOfInit);
  if (util_refresh_cache(c, demandInitial, nullptr, nullptr) != 0) return util_error(c);
  SetKorvanOneIteration(c->did, oneIterationNormal);
  // The final initial values are sampled with the forced flag set.
  if (c->results.resultGeneration == 1) result_sample(c, 1);
  c->state = newState;
  return fmi2OK;
}

fmi2Status fmiExitModelInitializationMode_(Component* c) {
  logLabel(c, fmi2OK, "%s...", labelExitInit);
  fmi2Status status = util_exit_model_initialization_mode(c, labelExitInit, modeEvent);
  // Set whether or not the exit succeeded, so the first evaluation in event mode runs with the
  // FirstEvent word.
  c->events.firstEventEvaluation = 1;
  if (status != fmi2OK) return status;
  logLabel(c, fmi2OK, "%s completed", labelExitInit);
  return fmi2OK;
}

fmi2Status fmiEnterEventMode_(Component* c) {
  logLabel(c, fmi2OK, "%s...", labelEnterEvent);
  fmi2Status refused;
  if (callRefused(c, callEnterEventMode, labelEnterEvent, &refused)) return refused;
  c->state = modeEvent;
  // Arms the FirstEvent word for the next event evaluation and suppresses the re-evaluation pass
  // in fmi2NewDiscreteStates.
  c->events.firstEventEvaluation = 1;
  logLabel(c, fmi2OK, "%s done", labelEnterEvent);
  return fmi2OK;
}

fmi2Status fmiNewDiscreteStates_(Component* c, fmi2EventInfo* eventInfo) {
  logLabel(c, fmi2OK, "%s...", labelNewDiscrete);
  if (c->results.resultGeneration == 1 && c->fmuType == fmuModelExchange) result_sample(c, 1);
  fmi2Status refused;
  if (callRefused(c, callNewDiscreteStates, labelNewDiscrete, &refused)) return refused;
  // Continuous and converged instances reach here only through the cases modeAllows admits; they
  // are put back into event iteration.
  if (c->state == modeContinuous || c->state == modeEventConverged) c->state = modeEvent;
  // Snapshot of the states, compared after the update to set valuesOfContinuousStatesChanged.
  memcpy(c->events.xPrevious, c->x, c->nStates * sizeof(double));

  int converged = 0;
  int code = 0;
  // When inputs or states were set since the last evaluation, a re-evaluation pass runs first; the
  // event update below then overwrites converged.
  if (c->valuesChanged && !c->events.firstEventEvaluation) {
    SetKorvanOneIteration(c->did, oneIterationReevaluate);
    code = util_refresh_cache(c, demandEvent, nullptr, &converged);
  }
  if (code == 0) {
    SetKorvanOneIteration(c->did, oneIterationEventUpdate);
    // Clearing the demand forces the event update to evaluate everything instead of reusing cached
    // results.
    c->demandDone = 0;
    code = util_refresh_cache(c, demandEvent, nullptr, &converged);
  }

  eventInfo->valuesOfContinuousStatesChanged = fmi2False;
  for (unsigned i = 0; i < c->nStates; ++i)
    if (!(c->x[i] == c->events.xPrevious[i])) eventInfo->valuesOfContinuousStatesChanged = fmi2True;

  // Model termination is reported as fmi2OK with terminateSimulation set; terminatedByModel then
  // blocks fmi2DoStep, skips the indicator evaluation and skips the terminal section.
  if (code == qiTerminatedByModel) {
    logLabel(c, fmi2OK, "%s: simulation terminated by model", labelNewDiscrete);
    eventInfo->terminateSimulation = fmi2True;
    eventInfo->newDiscreteStatesNeeded = fmi2False;
    eventInfo->nominalsOfContinuousStatesChanged = fmi2False;
    eventInfo->nextEventTimeDefined = fmi2False;
    eventInfo->nextEventTime = importerNoTimeEvent;
    c->state = modeEventConverged;
    c->terminatedByModel = 1;
    return fmi2OK;
  }
  if (code != 0) {
    util_logger(c, c->instanceName, fmi2Error, "", "%s: dsblock_ failed, QiErr = %d", labelNewDiscrete, code);
    return util_error(c);
  }
  // The model's clock references would be reset to false here; these models
  // have none.
  eventInfo->newDiscreteStatesNeeded = converged ? fmi2False : fmi2True;
  c->events.newDiscreteStatesNeeded = converged ? 0 : 1;
  c->state = converged ? modeEventConverged : modeEventIterating;
  eventInfo->terminateSimulation = fmi2False;
  eventInfo->nominalsOfContinuousStatesChanged = fmi2False;
  const double next = c->tarvexStruct->value[TS_nextTimeEvent];
  // A next time event of 1e37 or more is reported as undefined, and nextEventTime is then left
  // untouched.
  eventInfo->nextEventTimeDefined = next < importerNoTimeEvent ? fmi2True : fmi2False;
  if (eventInfo->nextEventTimeDefined) eventInfo->nextEventTime = next;
  c->cosim.inputsChanged = 0;
  // A discrete update may change the equations, so the integrator's Jacobian is marked for
  // recomputation.
  c->dd.jacobianStale = 1;
  logLabel(c, fmi2OK, "%s completed", labelNewDiscrete);
  return fmi2OK;
}

fmi2Status fmiEnterContinuousTimeMode_(Component* c) {
  logLabel(c, fmi2OK, "%s...", labelEnterCont);
  fmi2Status refused;
  if (callRefused(c, callEnterContinuousTimeMode, labelEnterCont, &refused)) return refused;
  if (c->results.resultGeneration == 1) result_sample(c, 1);
  c->state = modeContinuous;
  logLabel(c, fmi2OK, "%s done", labelEnterCont);
  return fmi2OK;
}

fmi2Status fmiCompletedIntegratorStep_(Component* c, fmi2Boolean noSetFMUStatePriorToCurrentPoint,
                                       fmi2Boolean* enterEventMode, fmi2Boolean* terminateSimulation) {
  fmi2Status refused;
  if (callRefused(c, callCompletedIntegratorStep, labelCompleted, &refused)) return refused;
  if (c->results.resultGeneration == 1) {
    result_sample(c, 0);
    // Results are flushed only when the importer promises not to roll back before this point.
    if (noSetFMUStatePriorToCurrentPoint) result_flush(c);
  }
  // Either output pointer may be null and is then skipped; a step event comes from the model's
  // step-event word.
  if (enterEventMode) *enterEventMode = c->basicStruct->word[BS_stepEvent] != 0 ? fmi2True : fmi2False;
  if (terminateSimulation) *terminateSimulation = c->terminatedByModel ? fmi2True : fmi2False;
  logLabel(c, fmi2OK, "%s", labelCompleted);
  return fmi2OK;
}

fmi2Status fmiSetTime_(Component* c, fmi2Real time) {
  fmi2Status refused;
  if (callRefused(c, callSetTime, labelSetTime, &refused)) return refused;
  // A time that is no number would leave the instance nowhere to go on from.
  if (!isfinite(time)) {
    util_logger(c, c->instanceName, fmi2Error, "", "%s: invalid time = %g", labelSetTime, time);
    return fmi2Error;
  }
  // A model without states leaves event mode by setting the time.
  if (c->state == modeEventConverged) c->state = modeContinuous;
  c->time = time;
  // Clearing the demand makes the next read evaluate the model again at the new time.
  c->demandDone = 0;
  c->dd.jacobianStale = 1;
  util_logger(c, c->instanceName, fmi2OK, "", "%s to %g", labelSetTime, time);
  return fmi2OK;
}

fmi2Status fmiSetContinuousStates_(Component* c, const fmi2Real x[], size_t nx) {
  fmi2Status refused;
  if (callRefused(c, callSetContinuousStates, labelSetStates, &refused)) return refused;
  bool mismatch;
  // The smaller of nx and nStates values are copied, and the state still changes on a length
  // mismatch.
  size_t n = checkedLength(c, labelSetStates, "nx", nx, c->nStates, &mismatch);
  logLabel(c, fmi2OK, "%s", labelSetStates);
  if (n) memcpy(c->x, x, n * sizeof(double));
  // valuesChanged makes fmi2NewDiscreteStates run its re-evaluation pass.
  c->valuesChanged = 1;
  c->demandDone = 0;
  c->dd.jacobianStale = 1;
  return mismatch ? fmi2Warning : fmi2OK;
}

fmi2Status fmiGetContinuousStates_(Component* c, fmi2Real x[], size_t nx) {
  fmi2Status refused;
  if (callRefused(c, callGetContinuousStates, labelGetStates, &refused)) return refused;
  bool mismatch;
  size_t n = checkedLength(c, labelGetStates, "nx", nx, c->nStates, &mismatch);
  if (n) memcpy(x, c->x, n * sizeof(double));
  logLabel(c, fmi2OK, "%s", labelGetStates);
  return mismatch ? fmi2Warning : fmi2OK;
}

fmi2Status fmiGetNominalsOfContinuousStates_(Component* c, fmi2Real nominals[], size_t nx) {
  fmi2Status refused;
  if (callRefused(c, callGetNominalsOfContinuousStates, labelGetNominals, &refused)) return refused;
  bool mismatch;
  size_t n = checkedLength(c, labelGetNominals, "nx", nx, c->nStates, &mismatch);
  // Importers divide by the nominals: a declared 0 (no nominal given) is
  // reported as 1.0. The instance keeps the declared values.
  for (size_t i = 0; i < n; ++i) nominals[i] = c->nominals[i] == 0.0 ? 1.0 : c->nominals[i];
  logLabel(c, fmi2OK, "%s", labelGetNominals);
  return mismatch ? fmi2Warning : fmi2OK;
}

fmi2Status fmiGetDerivatives_(Component* c, fmi2Real derivatives[], size_t nx) {
  fmi2Status refused;
  if (callRefused(c, callGetDerivatives, labelGetDerivatives, &refused)) return refused;
  bool mismatch;
  size_t n = checkedLength(c, labelGetDerivatives, "nx", nx, c->nStates, &mismatch);
  // The demand levels are ordered, so any cached evaluation at or above demandDerivatives is
  // reused without a new run.
  if (c->demandDone < demandDerivatives) {
    fmi2Status status = evaluateForRead(c, demandDerivatives, labelGetDerivatives);
    if (status != fmi2OK) return status;
  }
  if (n) memcpy(derivatives, c->derivatives, n * sizeof(double));
  logLabel(c, fmi2OK, "%s", labelGetDerivatives);
  return mismatch ? fmi2Warning : fmi2OK;
}

fmi2Status fmiGetEventIndicators_(Component* c, fmi2Real eventIndicators[], size_t ni) {
  fmi2Status refused;
  if (callRefused(c, callGetEventIndicators, labelGetIndicators, &refused)) return refused;
  bool mismatch;
  size_t n = checkedLength(c, labelGetIndicators, "ni", ni, c->nEventIndicators, &mismatch);
  // After the model terminated, the indicators of the last evaluation are returned without
  // evaluating.
  if (c->demandDone < demandAll && !c->terminatedByModel) {
    fmi2Status status = evaluateForRead(c, demandAll, labelGetIndicators);
    if (status != fmi2OK) return status;
  }
  if (n) memcpy(eventIndicators, c->eventIndicators, n * sizeof(double));
  logLabel(c, fmi2OK, "%s", labelGetIndicators);
  return mismatch ? fmi2Warning : fmi2OK;
}

fmi2Status util_terminal_section(Component* c, const char* label) {
  // The terminal section is skipped after an earlier failure or a model termination.
  if (c->QiErr != 0 || c->terminatedByModel) return fmi2OK;
  util_evaluate(c, demandTerminal);
  // Informational codes count as success here as in util_refresh_cache; model termination during
  // the terminal section is not an error either.
  if (util_is_informational(c->QiErr)) c->QiErr = qiSuccess;
  if (c->QiErr != 0 && c->QiErr != qiTerminatedByModel) {
    util_logger(c, c->instanceName, fmi2Error, "", "%s: calling terminal section of dsblock_ failed, QiErr = %d",
                label, c->QiErr);
    return fmi2Error;
  }
  return fmi2OK;
}

fmi2Status fmiTerminateModel_(Component* c) {
  fmi2Status refused;
  if (callRefused(c, callTerminate, labelTerminate, &refused)) return refused;
  logLabel(c, fmi2OK, "%s", labelTerminate);
  fmi2Status status = util_terminal_section(c, labelTerminate);
  util_print_korvan_timers(c);
  if (c->results.resultGeneration == 1) result_terminate(c);
  // The mode becomes terminated even when the terminal section failed; that failure still shows in
  // the returned status.
  c->state = modeTerminated;
  return status;
}

// Always returns fmi2Error. An instance that was only instantiated has nothing to shut down and is
// just marked terminated; any other live mode runs its FMU type's terminate function first; an
// already terminated instance is left as it is.
fmi2Status util_error(Component* c) {
  if (c->state == modeInstantiated) {
    c->state = modeTerminated;
  } else if (c->state != modeTerminated) {
    if (c->fmuType == fmuCoSimulation)
      fmiTerminateSlave_(c);
    else
      fmiTerminateModel_(c);
    c->state = modeTerminated;
  }
  return fmi2Error;
}

fmi2Status util_event_update(Component* c, int intermediateResults, int* terminate) {
  int converged = 0;
  for (int i = 0; i < 2; ++i) {
    // Pass 0 evaluates the auxiliaries and is skipped for intermediate results or inline
    // integration; pass 1 evaluates the event.
    if (i == 0 && (intermediateResults == 1 || c->basicStruct->word[BS_inlineIntegration])) continue;
    if (i == 1) {
      if (intermediateResults == 1) {
        if (c->events.eventUpdated) {
          SetKorvanOneIteration(c->did, oneIterationEventUpdate);
        } else {
          SetKorvanOneIteration(c->did, oneIterationFirstEvent);
          c->events.eventUpdated = 1;
        }
      } else {
        // For example, with intermediateResults 0 and eventUpdated 1 the word is EndOfInit; with
        // eventUpdated 0 it stays Normal.
        SetKorvanOneIteration(c->did, c->events.eventUpdated ? oneIterationEndOfInit : oneIterationNormal);
      }
      // The event pass always recomputes from scratch rather than reuse pass 0's demand.
      c->demandDone = 0;
    }
    int code = util_refresh_cache(c, eventUpdateDemand[i], nullptr, &converged);
    *terminate = 0;
    if (code == qiTerminatedByModel) {
      util_logger(c, c->instanceName, fmi2OK, "", "event updating: simulation terminated by model");
      *terminate = 1;
      return fmi2OK;
    }
    if (code != 0) {
      util_logger(c, c->instanceName, fmi2Error, "", "event updating: dsblock_ failed, QiErr = %d", code);
      return util_error(c);
    }
  }
  // Reached only after both passes succeeded; converged comes from the last pass that ran.
  c->dd.jacobianStale = 1;
  c->events.newDiscreteStatesNeeded = converged ? 0 : 1;
  return fmi2OK;
}

int util_handle_external_object_ref_count(void* key, int delta) {
  // A null key is not counted and gets -1.
  if (!key) return -1;
  pthread_mutex_lock(&refCountsLock);
  int result = -1;
  int i = 0;
  while (i < nextIx && refCounts[i].key != key) ++i;
  if (i < nextIx) {
    refCounts[i].count += delta;
    result = refCounts[i].count;
  } else if (delta > 0 && nextIx < externalObjectTableSize) {
    // The first holder and the new one.
    refCounts[nextIx].key = key;
    refCounts[nextIx].count = 2;
    ++nextIx;
    // A key not yet present with a delta of 0 or less, or a full table, leaves result at -1.
    result = delta;
  }
  pthread_mutex_unlock(&refCountsLock);
  return result;
}
