// Co-Simulation: initialisation of a slave, the communication step with the
// events inside it, input and output derivatives, the status queries and
// cancellation.

#include <math.h>

#include "fmi/calling_sequence.h"
#include "fmi/cosim_functions.h"
#include "runtime/did.h"
#include "fmi/fmi_functions.h"
#include "fmi/logging.h"
#include "fmi/model_evaluation.h"
#include "fmi/model_exchange.h"
#include "fmi/result_hooks.h"
#include "runtime/value_reference.h"
#include "fmi/integration.h"
#include "runtime/c_locale.h"

namespace {

const char* const labelDoStep = "fmi2DoStep";
const char* const labelEnterInit = "fmi2EnterInitializationMode";
const char* const labelExitInit = "fmiExitInitializationMode";
const char* const labelSetInputDerivatives = "fmi2SetRealInputDerivatives";
const char* const labelGetOutputDerivatives = "fmi2GetRealOutputDerivatives";
const char* const labelCancelStep = "fmi2CancelStep";
const char* const labelGetStatus = "fmi2GetStatus";
const char* const labelGetRealStatus = "fmi2GetRealStatus";
const char* const labelGetIntegerStatus = "fmi2GetIntegerStatus";
const char* const labelGetBooleanStatus = "fmi2GetBooleanStatus";
const char* const labelGetStringStatus = "fmi2GetStringStatus";

// Under inline integration a communication point may lie this many fixed
// steps away from the last fixed-step point.
const double inlinePointTolerance = 1.5;
// The last fixed step of a communication step may end this fraction of a
// step after its end.
const double inlineEndTolerance = 0.1;
// Time events handled at one instant before the step gives up: a model whose
// next time event never moves past the current time would otherwise hold the
// importer in fmi2DoStep for ever.
const int maxTimeEventsAtOneInstant = 1000;

bool inlineIntegration(const Component* c) { return c->basicStruct->word[BS_inlineIntegration] != 0; }

double nextTimeEvent(const Component* c) { return c->tarvexStruct->value[TS_nextTimeEvent]; }

void sampleResults(Component* c, int force, fmi2Boolean noSetFMUStatePriorToCurrentPoint) {
  if (c->results.resultGeneration != 1) return;
  result_sample(c, force);
  if (noSetFMUStatePriorToCurrentPoint) result_flush(c);
}

// The checks shared by the input and output derivative calls; fmi2OK when
// the call may go on.
fmi2Status derivativeCallAllowed(Component* c, FmiCall call, const char* label) {
  if (inlineIntegration(c)) {
    logLabel(c, fmi2Warning, "%s is not suported with inline integration", label);
    return fmi2Warning;
  }
  // The integrator data lives from entering initialisation to termination.
  fmi2Status refused;
  if (callRefused(c, call, label, &refused)) return refused;
  return fmi2OK;
}

// An instance that the importer took into event mode between two steps
// (fmi2EnterEventMode, fmi2NewDiscreteStates) steps in step mode again: there
// every evaluation would be an event evaluation, and its steps could not set
// the time. The event iteration may have changed states and discrete values
// that the integrator's history knows nothing of, so the step starts with an
// event at its communication point, as after changed values.
void leaveEventModes(Component* c) {
  if (c->state < modeEvent || c->state > modeEventConverged) return;
  c->state = modeContinuous;
  c->valuesChanged = 1;
}

fmi2Status doInlineSteps(Component* c, double te, fmi2Boolean noSetFMUStatePriorToCurrentPoint) {
  const double step = c->tarvexStruct->value[TS_fixedStep];
  const uint64_t first = c->cosim.inlineStepCount;
  uint64_t k = first + 1;
  while (static_cast<double>(k) * step < te + inlineEndTolerance * step) {
    c->cosim.inlineStepCount = k;
    fmi2Status status = fmiSetTime_(c, static_cast<double>(k) * step);
    if (status != fmi2OK) return status;
    status = handleEvent(c, 0);
    if (status != fmi2OK) return status;
    ++k;
  }
  c->cosim.inlineStepCount = k - 1;
  if (k - 1 > first) sampleResults(c, 1, noSetFMUStatePriorToCurrentPoint);
  return fmi2OK;
}

fmi2Status doIntegratorSteps(Component* c, double te, fmi2Boolean noSetFMUStatePriorToCurrentPoint) {
  // An input set since the last event update starts the step with an event
  // also when a read in between has evaluated the model and so cleared
  // valuesChanged: else the integrator would go on from its history as if
  // the input had not changed.
  if (c->valuesChanged || c->cosim.inputsChanged) {
    fmi2Status status = handleEvent(c, 1);
    c->valuesChanged = 0;
    if (status != fmi2OK) return status;
  } else if (c->demandDone < demandOutputs) {
    // The outputs the step starts from (kept for the output derivatives); an
    // importer that read them at this point has had them computed already.
    int code = util_refresh_cache(c, demandOutputs, labelDoStep, nullptr);
    if (code == qiEvaluationError) return fmi2Discard;
    if (code != 0) return util_error(c);
  }
  bool endEvent = false;
  double instant = c->time;
  int eventsAtInstant = 0;
  while (te > c->time || (te == nextTimeEvent(c) && !endEvent)) {
    double tn = nextTimeEvent(c);
    if (tn > c->time) {
      tn = fmin(fmin(tn, c->results.nextOutputTime), te);
      const int result = integration_step(c, tn);
      if (result == 1) {
        logLabel(c, fmi2Error, "%s: integration_step failed", labelDoStep);
        return util_error(c);
      }
      if (result == 2) {
        logLabel(c, fmi2Discard, "%s: simulation terminated by model", labelDoStep);
        c->terminatedByModel = 1;
        return fmi2Discard;
      }
      // The loop advances only through the time it sets; a refusal ends it.
      fmi2Status status = fmiSetTime_(c, tn);
      if (status != fmi2OK) return status;
      integration_extrapolate_inputs(c, tn);
      if (!c->basicStruct->word[BS_stepEvent]) {
        if (c->results.resultGeneration == 1 && tn == c->results.nextOutputTime && tn != nextTimeEvent(c))
          sampleResults(c, 0, noSetFMUStatePriorToCurrentPoint);
        continue;
      }
    } else {
      fmi2Status status = fmiSetTime_(c, tn);
      if (status != fmi2OK) return status;
      if (c->time == te) endEvent = true;
      if (c->time != instant) {
        instant = c->time;
        eventsAtInstant = 0;
      }
      if (++eventsAtInstant > maxTimeEventsAtOneInstant) {
        char text[200];
        clocale_snprintf(text, sizeof text, "%%s: time events do not advance beyond time %g", c->time);
        logLabel(c, fmi2Error, text, labelDoStep);
        return util_error(c);
      }
    }
    sampleResults(c, 1, noSetFMUStatePriorToCurrentPoint);
    fmi2Status status = handleEvent(c, 0);
    if (status != fmi2OK) return status;
    sampleResults(c, 1, noSetFMUStatePriorToCurrentPoint);
  }
  c->time = te;
  // Every communication point is in the result, also one an output point or
  // an event has put there already.
  sampleResults(c, 1, noSetFMUStatePriorToCurrentPoint);
  // Input derivatives hold for one communication step only. The integrator
  // may have stepped past te with the inputs still moving: the next step
  // starts afresh from te.
  IntegrationData* d = c->cosim.iData;
  if (d && d->extrapolateInputs && d->inputDerivatives) {
    for (unsigned i = 0; i < c->nInputs; ++i)
      if (d->inputDerivatives[i] != 0.0) c->cosim.inputsChanged = 1;
    d->extrapolateInputs = 0;
  }
  return fmi2OK;
}

}  // namespace

fmi2Status util_initialize_slave(Component* c, double tolerance, double startTime, int stopTimeDefined,
                                 double stopTime) {
  // Refused before the time is set, so that the refusal is the only message.
  fmi2Status refused;
  if (callRefused(c, callEnterInitializationMode, labelEnterInit, &refused)) return refused;
  fmiSetTime_(c, startTime);
  fmi2Status status = util_initialize_model(c);
  if (status != fmi2OK) return status;
  c->experiment.stopTimeDefined = stopTimeDefined;
  c->experiment.stopTime = stopTime;
  c->valuesChanged = 0;
  if (!inlineIntegration(c)) {
    // A previous run's integrator is not reused.
    free_data(c);
    if (integration_setup(c, tolerance)) return fmi2Fatal;
  }
  return fmi2OK;
}

fmi2Status fmiEnterSlaveInitializationMode_(Component* c, double tolerance, double startTime, int stopTimeDefined,
                                            double stopTime) {
  const double used = c->experiment.toleranceDefined ? tolerance : defaultTolerance;
  fmi2Status status = util_initialize_slave(c, used, startTime, stopTimeDefined, stopTime);
  if (status != fmi2OK) return status;
  c->state = modeInitialization;
  c->cosim.inlineStepCount = 0;
  logLabel(c, fmi2OK, "%s", labelEnterInit);
  return fmi2OK;
}

fmi2Status fmiExitSlaveInitializationMode_(Component* c) {
  logLabel(c, fmi2OK, "%s...", labelExitInit);
  fmi2Status status = util_exit_model_initialization_mode(c, labelExitInit, modeContinuous);
  if (status != fmi2OK) return status;
  // The integrator was set up on the states of the first initial evaluation;
  // values set in initialisation mode have moved them since. It starts here
  // with the inputs set so far.
  if (c->cosim.iData && integration_reinit(c, 0)) return util_error(c);
  c->cosim.inputsChanged = 0;
  logLabel(c, fmi2OK, "%s completed", labelExitInit);
  return fmi2OK;
}

fmi2Status handleEvent(Component* c, int kind) {
  c->events.restartRequested = 0;
  int terminate = 0;
  fmi2Status status = util_event_update(c, 0, &terminate);
  if (status != fmi2OK) return status;
  c->cosim.inputsChanged = 0;
  if (terminate) {
    util_logger(c, c->instanceName, fmi2Discard, "", "fmiDoStep: simulation terminated by model");
    c->terminatedByModel = 1;
    return fmi2Discard;
  }
  if (inlineIntegration(c)) return fmi2OK;
  if (!(c->events.restartRequested && kind == 0) && integration_reinit(c, 1)) return util_error(c);
  return fmi2OK;
}

fmi2Status fmiDoStep_(Component* c, fmi2Real currentCommunicationPoint, fmi2Real communicationStepSize,
                      fmi2Boolean noSetFMUStatePriorToCurrentPoint) {
  fmi2Status refused;
  if (callRefused(c, callDoStep, labelDoStep, &refused)) return refused;
  // Steps that would move the time backwards or to no number are refused
  // before anything changes.
  if (!isfinite(currentCommunicationPoint)) {
    util_logger(c, c->instanceName, fmi2Error, "", "%s: invalid currentCommunicationPoint = %g", labelDoStep,
                currentCommunicationPoint);
    return fmi2Error;
  }
  if (!isfinite(communicationStepSize) || communicationStepSize < 0) {
    util_logger(c, c->instanceName, fmi2Error, "", "%s: invalid communicationStepSize = %g", labelDoStep,
                communicationStepSize);
    return fmi2Error;
  }
  const double t = c->time;
  const bool inlineSteps = inlineIntegration(c);
  const double deviation = fabs(t - currentCommunicationPoint);
  const double accepted = inlineSteps ? inlinePointTolerance * c->tarvexStruct->value[TS_fixedStep] : 0.0;
  if (deviation > accepted && deviation >= (fabs(t) + 1) * twoPowerMinus50) {
    util_logger(c, c->instanceName, fmi2Warning, "", "%s: currentCommunicationPoint = %.16f, expected %.16f",
                labelDoStep, currentCommunicationPoint, t);
    return fmi2Warning;
  }
  if (communicationStepSize == 0) {
    leaveEventModes(c);
    return handleEvent(c, 1);
  }

  double te = currentCommunicationPoint + communicationStepSize;
  const double overshoot = te - c->experiment.stopTime;
  if (c->experiment.stopTimeDefined && overshoot > 0) {
    if (overshoot > 2 * (fabs(c->experiment.stopTime) + 1) * twoPowerMinus50) {
      util_logger(c, c->instanceName, fmi2Warning, "", "%s: trying to compute past tStop = %f, to %.16f,  at t = %f",
                  labelDoStep, c->experiment.stopTime, te, t);
      return fmi2Warning;
    }
    util_logger(c, c->instanceName, fmi2OK, "", "t = %f: Reducing communicationStepSize %.16e s to avoid passing tStop.\n",
                t, overshoot);
    te = c->experiment.stopTime;
  }
  leaveEventModes(c);

  fmi2Status status;
  if (inlineSteps) {
    status = doInlineSteps(c, te, noSetFMUStatePriorToCurrentPoint);
  } else if (!c->cosim.iData) {
    logLabel(c, fmi2Error, "%s: integrator data missing", labelDoStep);
    return util_error(c);
  } else {
    status = doIntegratorSteps(c, te, noSetFMUStatePriorToCurrentPoint);
  }
  if (status != fmi2OK) return status;
  logLabel(c, fmi2OK, "%s", labelDoStep);
  return fmi2OK;
}

fmi2Status fmiSetRealInputDerivatives_(Component* c, const fmi2ValueReference vr[], size_t nvr,
                                       const fmi2Integer order[], const fmi2Real value[]) {
  const char* label = labelSetInputDerivatives;
  fmi2Status allowed = derivativeCallAllowed(c, callSetRealInputDerivatives, label);
  if (allowed != fmi2OK) return allowed;
  if (nvr == 0 || nvr > c->nInputs) {
    util_logger(c, c->instanceName, fmi2Warning, "", "%s: invalid nvr = %zu (number of inputs = %d), ignoring call",
                label, nvr, static_cast<int>(c->nInputs));
    return fmi2Warning;
  }
  IntegrationData* d = c->cosim.iData;
  for (size_t i = 0; i < nvr; ++i) {
    if (order[i] != 1) {
      util_logger(c, c->instanceName, fmi2Warning, "", "%s: derivative order %d is not supported", label, order[i]);
      return fmi2Warning;
    }
    if (vrIsTime(vr[i]) || vrCategory(vr[i]) != categoryInput) {
      logLabel(c, fmi2Warning, "%s: variable is not input", label);
      return fmi2Warning;
    }
    const unsigned index = vrIndex(vr[i]);
    if (index >= c->nInputs) {
      util_logger(c, c->instanceName, fmi2Warning, "", "%s: value reference %u is out of range", label, vr[i]);
      return fmi2Warning;
    }
    d->inputDerivatives[index] = value[i];
  }
  for (unsigned i = 0; i < c->nInputs; ++i) d->inputsT0[i] = c->inputs[i];
  d->t0 = c->time;
  d->extrapolateInputs = 1;
  // The inputs change their course here; the integrator's history past this
  // point knew nothing of it, so the next step starts afresh.
  for (unsigned i = 0; i < c->nInputs; ++i)
    if (d->inputDerivatives[i] != 0.0) c->cosim.inputsChanged = 1;
  logLabel(c, fmi2OK, "%s", label);
  return fmi2OK;
}

fmi2Status fmiGetRealOutputDerivatives_(Component* c, const fmi2ValueReference vr[], size_t nvr,
                                        const fmi2Integer order[], fmi2Real value[]) {
  const char* label = labelGetOutputDerivatives;
  fmi2Status allowed = derivativeCallAllowed(c, callGetRealOutputDerivatives, label);
  if (allowed != fmi2OK) return allowed;
  if (nvr == 0 || nvr > c->nOutputs) {
    util_logger(c, c->instanceName, fmi2Warning, "", "%s: invalid nvr = %zu (number of outputs = %d)", label, nvr,
                static_cast<int>(c->nOutputs));
    return fmi2Warning;
  }
  // Outputs already computed at this point are current.
  if (c->demandDone < demandOutputs && util_refresh_cache(c, demandOutputs, label, nullptr) != 0)
    return util_error(c);
  const IntegrationData* d = c->cosim.iData;
  const double dt = c->time - d->outputsPrevTime;
  for (size_t i = 0; i < nvr; ++i) {
    if (order[i] <= 0) {
      logLabel(c, fmi2Warning, "%s: derivative order 0 is not allowed", label);
      return fmi2Warning;
    }
    if (order[i] >= 2) {
      value[i] = 0.0;
      continue;
    }
    if (vrIsTime(vr[i]) || vrCategory(vr[i]) != categoryOutput) {
      logLabel(c, fmi2Warning, "%s: variable is not output", label);
      return fmi2Warning;
    }
    const unsigned index = vrIndex(vr[i]);
    if (index >= c->nOutputs) {
      util_logger(c, c->instanceName, fmi2Warning, "", "%s: value reference %u is out of range", label, vr[i]);
      return fmi2Warning;
    }
    if (dt <= 0) {
      util_logger(c, c->instanceName, fmi2Warning, "", "%s: time interval for estimate is %f, returning 0", label,
                  dt);
      value[i] = 0.0;
    } else {
      value[i] = (c->outputs[index] - d->outputsPrev[index]) / dt;
    }
  }
  logLabel(c, fmi2OK, "%s", label);
  return fmi2OK;
}

fmi2Status fmiCancelStep_(Component* c) {
  fmi2Status refused;
  if (callRefused(c, callCancelStep, labelCancelStep, &refused)) return refused;
  logLabel(c, fmi2Discard, "%s: asynchronous execution of fmiDoStep is not supported", labelCancelStep);
  return fmi2Discard;
}

fmi2Status fmiGetStatus_(Component* c, const fmi2StatusKind, fmi2Status*) {
  fmi2Status refused;
  if (callRefused(c, callGetStatus, labelGetStatus, &refused)) return refused;
  logLabel(c, fmi2Discard, "%s: not supported since asynchronous execution of fmiDoStep is not supported",
           labelGetStatus);
  return fmi2Discard;
}

fmi2Status fmiGetStringStatus_(Component* c, const fmi2StatusKind, fmi2String*) {
  fmi2Status refused;
  if (callRefused(c, callGetStatus, labelGetStringStatus, &refused)) return refused;
  logLabel(c, fmi2Discard, "%s: not supported since asynchronous execution of fmiDoStep is not supported",
           labelGetStringStatus);
  return fmi2Discard;
}

fmi2Status fmiGetRealStatus_(Component* c, const fmi2StatusKind s, fmi2Real* value) {
  fmi2Status refused;
  if (callRefused(c, callGetStatus, labelGetRealStatus, &refused)) return refused;
  if (s == fmi2LastSuccessfulTime && value) {
    *value = c->time;
    return fmi2OK;
  }
  util_logger(c, c->instanceName, fmi2Discard, "", "%s: fmiStatusKind %d unknown", labelGetRealStatus,
              static_cast<int>(s));
  return fmi2Discard;
}

fmi2Status fmiGetIntegerStatus_(Component* c, const fmi2StatusKind s, fmi2Integer*) {
  fmi2Status refused;
  if (callRefused(c, callGetStatus, labelGetIntegerStatus, &refused)) return refused;
  util_logger(c, c->instanceName, fmi2Discard, "", "%s: fmiStatusKind %d unknown", labelGetIntegerStatus,
              static_cast<int>(s));
  return fmi2Discard;
}

fmi2Status fmiGetBooleanStatus_(Component* c, const fmi2StatusKind s, fmi2Boolean* value) {
  fmi2Status refused;
  if (callRefused(c, callGetStatus, labelGetBooleanStatus, &refused)) return refused;
  if (s == fmi2Terminated && value) {
    *value = c->terminatedByModel ? fmi2True : fmi2False;
    return fmi2OK;
  }
  util_logger(c, c->instanceName, fmi2Discard, "", "%s: fmiStatusKind %d unknown", labelGetBooleanStatus,
              static_cast<int>(s));
  return fmi2Discard;
}
