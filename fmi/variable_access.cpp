// Variable access by value reference, experiment setup and the small
// configuration calls.

#include <limits.h>
#include <math.h>
#include <string.h>

#include "runtime/did.h"
#include "fmi/calling_sequence.h"
#include "fmi/fmi_functions.h"
#include "fmi/instance.h"
#include "fmi/logging.h"
#include "fmi/model_evaluation.h"
#include "fmi/model_exchange.h"
#include "runtime/model_interface.h"
#include "runtime/value_reference.h"
#include "fmi/integration.h"

namespace {

const char* const labelSetString = "fmi2SetString";
const char* const labelSetup = "fmi2SetupExperiment";

// When a get evaluates before it reads.
enum RefreshRule {
  // Not in mode 7; in initialisation mode only after a set; always while
  // forceEvaluation is set.
  refreshNumeric,
  // Whenever demandDone is below the level, and in initialisation mode after
  // a set.
  refreshString
};

// The texts and rules of one of the get and set functions.
struct AccessTexts {
  const char* name;     // "fmiGetReal", ...
  char letter;          // of the FMI variable notation #r12#
  RefreshRule refresh;
  bool discardOnError;  // a failed evaluation with QiErr 1 is fmi2Discard
};

const AccessTexts realGet = {"fmiGetReal", 'r', refreshNumeric, true};
const AccessTexts integerGet = {"fmiGetInteger", 'i', refreshNumeric, false};
const AccessTexts booleanGet = {"fmiGetBoolean", 'b', refreshNumeric, false};
const AccessTexts stringGet = {"fmi2GetString", 's', refreshString, false};
const AccessTexts realSet = {"fmiSetReal", 'r', refreshNumeric, false};
const AccessTexts integerSet = {"fmiSetInteger", 'i', refreshNumeric, false};
const AccessTexts booleanSet = {"fmiSetBoolean", 'b', refreshNumeric, false};

// The array behind a category and its length; null for a category that holds
// no doubles.
double* categoryArray(Component* c, unsigned category, unsigned* length) {
  switch (category) {
    case categoryParameter:
    case categoryParameterReadOnly: *length = c->nParameters; return c->parameters;
    case categoryState: *length = c->nStates; return c->x;
    case categoryDerivative: *length = c->nStates; return c->derivatives;
    case categoryOutput: *length = c->nOutputs; return c->outputs;
    case categoryInput:
    case categoryInputReadOnly: *length = c->nInputs; return c->inputs;
    case categoryAuxiliary: *length = c->nAuxiliary; return c->auxiliary;
    case categoryDiscreteState:
    case categoryDiscreteStateAlt: *length = c->nDiscreteStates; return c->discreteStates;
    default: *length = 0; return nullptr;
  }
}

// The element a get reads: the time, or an element inside its array. Null for
// a reference of another category or beyond its category's length.
const double* readableElement(Component* c, fmi2ValueReference vr) {
  if (vrIsTime(vr)) return &c->time;
  unsigned length = 0;
  double* array = categoryArray(c, vrCategory(vr), &length);
  if (!array || vrIndex(vr) >= length) return nullptr;
  return &array[vrIndex(vr)];
}

// Toward zero, as a C conversion; values an int cannot hold (and NaN, which
// has no integer value) are saturated instead of being undefined.
int truncateToInt(double v) {
  if (v != v) return 0;
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}

inline double asDouble(double v) { return v; }
inline double asDouble(int v) { return static_cast<double>(v); }

// Evaluates before a read when the cached values do not cover the level;
// fmi2OK or the failure status.
fmi2Status refreshForGet(Component* c, const AccessTexts& t, unsigned level) {
  const bool belowLevel = c->demandDone < static_cast<int>(level);
  const bool setDuringInitialization = c->state == modeInitialization && c->valuesChanged;
  bool evaluate = t.refresh == refreshString
                      ? belowLevel || setDuringInitialization
                      : c->state != modeTerminated &&
                            ((belowLevel && c->state != modeInitialization) || setDuringInitialization ||
                             c->dd.forceEvaluation);
  if (!evaluate) return fmi2OK;
  if (t.refresh == refreshNumeric && c->dd.forceEvaluation && level < demandOutputs) level = demandAuxiliaries;
  int code = util_refresh_cache(c, static_cast<int>(level), nullptr, nullptr);
  if (code == 0) return fmi2OK;
  if (t.discardOnError && code == qiEvaluationError) {
    util_logger(c, c->instanceName, fmi2Discard, "", "%s: dsblock_ failed, QiErr = %d", t.name, code);
    return fmi2Discard;
  }
  util_logger(c, c->instanceName, fmi2Error, "", "%s: dsblock_ failed, QiErr = %d", t.name, code);
  return util_error(c);
}

// The value a get reads into its result; false for a reference the get does
// not serve.
bool readValue(Component* c, fmi2ValueReference vr, double* out) {
  const double* element = readableElement(c, vr);
  if (element) *out = *element;
  return element != nullptr;
}

bool readValue(Component* c, fmi2ValueReference vr, int* out) {
  const double* element = readableElement(c, vr);
  if (element) *out = truncateToInt(*element);
  return element != nullptr;
}

bool readValue(Component* c, fmi2ValueReference vr, fmi2String* out) {
  const unsigned category = vrCategory(vr);
  if ((category != categoryString && category != categoryStringReadOnly) || vrIndex(vr) >= c->nStrings) return false;
  *out = c->strings[vrIndex(vr)];
  return true;
}

void logValue(Component* c, const AccessTexts& t, fmi2ValueReference vr, double v) {
  util_logger(c, c->instanceName, fmi2OK, "", "%s: #%c%u# = %g", t.name, t.letter, vr, v);
}

void logValue(Component* c, const AccessTexts& t, fmi2ValueReference vr, int v) {
  logValue(c, t, vr, static_cast<double>(v));
}

void logValue(Component* c, const AccessTexts& t, fmi2ValueReference vr, fmi2String v) {
  util_logger(c, c->instanceName, fmi2OK, "", "%s: #%c%u# = %s", t.name, t.letter, vr, v);
}

template <typename T>
fmi2Status getValues(Component* c, const fmi2ValueReference vr[], size_t nvr, T value[], const AccessTexts& t) {
  fmi2Status refused;
  if (callRefused(c, callGetReal, t.name, &refused)) return refused;
  fmi2Status status = refreshForGet(c, t, vrListDemandLevel(vr, nvr));
  if (status != fmi2OK) return status;
  for (size_t i = 0; i < nvr; ++i) {
    if (!readValue(c, vr[i], &value[i])) {
      util_logger(c, c->instanceName, fmi2Warning, "", "%s: cannot get #%c%u#", t.name, t.letter, vr[i]);
      return fmi2Warning;
    }
    logValue(c, t, vr[i], value[i]);
  }
  return fmi2OK;
}

// May the mode change a value of this category?
bool modeAllowsSet(const Component* c, unsigned category) {
  switch (category) {
    case categoryDerivative:
    case categoryOutput: return c->state == modeInstantiated;
    case categoryAuxiliary:
      return c->state == modeInstantiated || c->state == modeInitialization ||
             c->basicStruct->word[BS_inlineIntegration] != 0 || c->dd.ddUseSnapshots != 0;
    case categoryInputReadOnly:
    case categoryParameterReadOnly: return false;
    default: return true;
  }
}

bool settableCategory(unsigned category) {
  switch (category) {
    case categoryParameter:
    case categoryState:
    case categoryDerivative:
    case categoryOutput:
    case categoryInput:
    case categoryAuxiliary:
    case categoryInputReadOnly:
    case categoryDiscreteState:
    case categoryDiscreteStateAlt:
    case categoryParameterReadOnly: return true;
    default: return false;
  }
}

// Values changed so far must be evaluated by the next read, also when a
// later element of the same call is refused.
void markChanged(Component* c) {
  c->demandDone = 0;
  c->valuesChanged = 1;
  c->dd.jacobianStale = 1;
}

// The variable of the model description behind a reference (category and
// index decide; the demand level does not), or null.
const ModelVariable* describedVariable(fmi2ValueReference vr) {
  const ModelDescriptionData* d = tvxModel ? tvxModel->description : nullptr;
  if (!d) return nullptr;
  for (int i = 0; i < d->variableCount; ++i)
    if (d->variables[i].category == vrCategory(vr) && d->variables[i].index == vrIndex(vr)) return &d->variables[i];
  return nullptr;
}

// What the importer may not change beyond the category's own rule: a fixed
// parameter once initialisation has ended, a calculated parameter ever (the
// model computes it), and in Co-Simulation a state once initialisation has
// ended (the integrator owns it then).
bool importerMaySet(const Component* c, fmi2ValueReference vr, unsigned category) {
  const bool initializing = c->state == modeInstantiated || c->state == modeInitialization;
  if (category == categoryState) return initializing || c->fmuType != fmuCoSimulation;
  if (category != categoryParameter && category != categoryAuxiliary) return true;
  const ModelVariable* v = describedVariable(vr);
  if (!v) return true;
  if (v->causality == causalityCalculatedParameter) return false;
  if (v->causality == causalityParameter && v->variability == variabilityFixed) return initializing;
  return true;
}

// Who sets: the importer through the exported functions, or the library
// itself while it perturbs values for directional derivatives.
enum Setter { importerSets, librarySets };

template <typename T>
fmi2Status setValues(Component* c, const fmi2ValueReference vr[], size_t nvr, const T value[],
                     const AccessTexts& t, Setter setter) {
  fmi2Status refused;
  if (setter == importerSets && callRefused(c, callSetReal, t.name, &refused)) return refused;
  bool changed = false;
  for (size_t i = 0; i < nvr; ++i) {
    const unsigned category = vrCategory(vr[i]);
    const unsigned index = vrIndex(vr[i]);
    unsigned length = 0;
    double* array = settableCategory(category) && !vrIsTime(vr[i]) ? categoryArray(c, category, &length) : nullptr;
    if (!array || index >= length) {
      util_logger(c, c->instanceName, fmi2Warning, "", "%s: cannot set #%c%u#  ", t.name, t.letter, vr[i]);
      if (changed) markChanged(c);
      return fmi2Warning;
    }
    if (!modeAllowsSet(c, category) || (setter == importerSets && !importerMaySet(c, vr[i], category))) {
      util_logger(c, c->instanceName, fmi2Warning, "",
                  "%s: may not change #%c%u# at this stage, setting of variable ignored", t.name, t.letter, vr[i]);
      if (changed) markChanged(c);
      return fmi2Warning;
    }
    const double v = asDouble(value[i]);
    // Any NaN counts as a change.
    if (!(array[index] == v)) {
      array[index] = v;
      changed = true;
      if (category == categoryParameter) ++c->basicStruct->word[BS_changeCounter];
      // A Co-Simulation input also becomes the base of its extrapolation.
      if (category == categoryInput && c->fmuType == fmuCoSimulation) {
        integration_sync_extrapolation_input(c, index);
        c->cosim.inputsChanged = 1;
      }
    }
    util_logger(c, c->instanceName, fmi2OK, "", "%s: #%c%u# = %g", t.name, t.letter, vr[i], v);
  }
  if (changed) markChanged(c);
  return fmi2OK;
}

}  // namespace

const char* fmiGetTypesPlatform_() { return "default"; }

const char* fmiGetVersion_() { return "2.0"; }

fmi2Status fmiSetDebugLogging_(Component* c, fmi2Boolean loggingOn, size_t, const fmi2String[]) {
  fmi2Status refused;
  if (callRefused(c, callSetDebugLogging, "fmi2SetDebugLogging", &refused)) return refused;
  c->loggingOn = loggingOn;
  return fmi2OK;
}

fmi2Status fmiSetupExperiment_(Component* c, fmi2Boolean toleranceDefined, fmi2Real tolerance, fmi2Real startTime,
                               fmi2Boolean stopTimeDefined, fmi2Real stopTime) {
  fmi2Status refused;
  if (callRefused(c, callSetupExperiment, labelSetup, &refused)) return refused;
  // An experiment that cannot run is refused before anything is stored. A
  // tolerance of 0 stands for the default one.
  const char* invalid = nullptr;
  double shown = 0.0;
  if (!isfinite(startTime)) {
    invalid = "%s: invalid startTime = %g";
    shown = startTime;
  } else if (stopTimeDefined && !isfinite(stopTime)) {
    invalid = "%s: invalid stopTime = %g";
    shown = stopTime;
  } else if (toleranceDefined && !(isfinite(tolerance) && tolerance >= 0.0)) {
    invalid = "%s: invalid tolerance = %g";
    shown = tolerance;
  }
  if (invalid) {
    util_logger(c, c->instanceName, fmi2Error, "", invalid, labelSetup, shown);
    return fmi2Error;
  }
  if (stopTimeDefined && stopTime < startTime) {
    util_logger(c, c->instanceName, fmi2Error, "", "%s: stopTime = %g is before startTime = %g", labelSetup, stopTime,
                startTime);
    return fmi2Error;
  }
  c->experiment.stopTimeDefined = stopTimeDefined;
  c->experiment.startTime = startTime;
  c->experiment.stopTime = stopTime;
  if (toleranceDefined && c->fmuType == fmuModelExchange) {
    util_logger(c, c->instanceName, fmi2Warning, "",
                "%s: tolerance control not supported for fmuType fmi2ModelExchange, setting toleranceDefined to "
                "fmi2False",
                labelSetup);
    c->experiment.toleranceDefined = 0;
    c->experiment.tolerance = 0.0;
  } else {
    c->experiment.toleranceDefined = toleranceDefined;
    c->experiment.tolerance = tolerance;
  }
  c->time = startTime;
  c->demandDone = 0;
  util_logger(c, c->instanceName, fmi2OK, "", "%s: startTime is set to %g", labelSetup, startTime);
  return fmi2OK;
}

fmi2Status fmiGetReal_(Component* c, const fmi2ValueReference vr[], size_t nvr, fmi2Real value[]) {
  return getValues(c, vr, nvr, value, realGet);
}

fmi2Status fmiGetInteger_(Component* c, const fmi2ValueReference vr[], size_t nvr, fmi2Integer value[]) {
  return getValues(c, vr, nvr, value, integerGet);
}

fmi2Status fmiGetBoolean_(Component* c, const fmi2ValueReference vr[], size_t nvr, fmi2Boolean value[]) {
  return getValues(c, vr, nvr, value, booleanGet);
}

fmi2Status fmiSetReal_(Component* c, const fmi2ValueReference vr[], size_t nvr, const fmi2Real value[]) {
  return setValues(c, vr, nvr, value, realSet, importerSets);
}

fmi2Status fmiSetInteger_(Component* c, const fmi2ValueReference vr[], size_t nvr, const fmi2Integer value[]) {
  return setValues(c, vr, nvr, value, integerSet, importerSets);
}

fmi2Status fmiSetBoolean_(Component* c, const fmi2ValueReference vr[], size_t nvr, const fmi2Boolean value[]) {
  return setValues(c, vr, nvr, value, booleanSet, importerSets);
}

fmi2Status util_set_reals(Component* c, const fmi2ValueReference vr[], size_t nvr, const fmi2Real value[]) {
  return setValues(c, vr, nvr, value, realSet, librarySets);
}

fmi2Status fmiGetString_(Component* c, const fmi2ValueReference vr[], size_t nvr, fmi2String value[]) {
  return getValues(c, vr, nvr, value, stringGet);
}

fmi2Status fmiSetString_(Component* c, const fmi2ValueReference vr[], size_t nvr, const fmi2String value[]) {
  fmi2Status refused;
  if (callRefused(c, callSetReal, labelSetString, &refused)) return refused;
  for (size_t i = 0; i < nvr; ++i) {
    if (vrCategory(vr[i]) != categoryString || vrIndex(vr[i]) >= c->nStrings) {
      util_logger(c, c->instanceName, fmi2Warning, "", "%s: cannot set #s%u#  ", labelSetString, vr[i]);
      return fmi2Warning;
    }
    util_copy_string_slot(c->strings[vrIndex(vr[i])], value[i]);
    ++c->basicStruct->word[BS_changeCounter];
    util_logger(c, c->instanceName, fmi2OK, "", "%s: #s%u# = %s", labelSetString, vr[i], textOrNull(value[i]));
  }
  return fmi2OK;
}
