/*
 * Binds a small linear test system to the library's model interface through the global model
 * record and drives it from the shared behaviour record. Tests set that record through reset and
 * useGroups before they build an Instance. On every call the equations callback reads the
 * behaviour, records states and event times, counts derivative evaluations, can fail for a chosen
 * range of them, and raises time and step events. Instance instantiates the model through the FMI
 * layer with a logger that appends each formatted message to that instance's log, and the
 * destructor frees it.
 */
#include "linear_model.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/did.h"
#include "fmi/fmi_functions.h"
#include "fmi/integration.h"

namespace linear {

// Shared by every instance and every call of equations; reset zeroes it, so counters, failure
// ranges and event settings start switched off.
Behaviour behaviour;

namespace {

// Per-instance record whose leading Did is what the library hands to the callbacks; the layout
// offsets in model tell the library where the delay buffers and saved values lie behind it.
struct ModelData {
  Did base;
  DelayBuffer delayBuffers[1];
  double savedValues[2][1];
  double savedValuesFirst[1];
};

ModelData tempData;

const int groupsTable[] = {2, 1, 1, 2, 2, 3};
// Group {1}: kind 1, column 1 feeds rows 1 and 3. Group {2, 3}: kind 0, rows
// 1 and 2 depend on column 2, row 3 on column 3.
const int goodPatterns[] = {1, 1, 1, 2, 1, 3, 0, 2, 2, 3};
// Identical to goodPatterns except the second group's kind, 7, which is neither of the kinds 0 and
// 1 used in the good table.
const int badPatterns[] = {1, 1, 1, 2, 1, 3, 7, 2, 2, 3};
// Serves as both the group table and the pattern table while grouping is off.
const int noGroupTable[] = {0};

void equations(int* idemand, int* demandDone, double* time, double* X, double*, double* U, double*, int*,
               int*, double* F, double* Y, double*, double*, double* DUSER, int* IUSER, char**, Did* did,
               int* QiErr) {
  const int n = behaviour.nStates;
  Y[0] = n > 0 ? X[0] : 0.0;
  // An event evaluation, whether flagged on the Did or demanded, records its time and clears any
  // step-event request; eventTimes keeps only the first 64 while eventEvaluations keeps counting.
  if (did->eventEvaluation || *idemand == demandEvent) {
    if (behaviour.eventEvaluations < 64) behaviour.eventTimes[behaviour.eventEvaluations] = *time;
    behaviour.eventEvaluations += 1;
    IUSER[BS_stepEvent] = 0;
    behaviour.stepEventAt = 0.0;
  }
  if (*idemand == demandInitial || *idemand == demandEvent) {
    const double p = behaviour.timeEventPeriod;
    // Next multiple of the period strictly after time: with period 0.25 at time 0.5, floor(2 +
    // 1e-9) + 1 = 3 gives 0.75; the 1e-9 lets a quotient a hair below a whole number count as that
    // number. Without a period the event is put off to 1e100.
    DUSER[TS_nextTimeEvent] = p > 0 ? (floor(*time / p + 1e-9) + 1) * p : 1e100;
  }
  if (*idemand >= demandDerivatives || *idemand == demandInitial) {
    // Only the derivative demand is counted, has its states recorded (first 64 calls) and may
    // fail; initial and higher demands just compute F.
    if (*idemand == demandDerivatives) {
      behaviour.derivativeCalls += 1;
      const int k = behaviour.derivativeCalls;
      if (k <= 64)
        for (int i = 0; i < n; ++i) behaviour.seen[k - 1][i] = X[i];
      // failFrom 0 turns failure off; with failFrom 3 and failTo 4 the third and fourth
      // evaluations return failCode and leave F unwritten.
      if (k >= behaviour.failFrom && k <= behaviour.failTo && behaviour.failFrom > 0) {
        *QiErr = behaviour.failCode;
        return;
      }
    }
    for (int i = 0; i < n; ++i) {
      F[i] = behaviour.b[i] * U[0];
      for (int j = 0; j < n; ++j) F[i] += behaviour.A[i][j] * X[j];
    }
    // Not requested while the library evaluates the Jacobian, so perturbed states there cannot
    // raise the step event.
    if (behaviour.stepEventAt != 0.0 && n > 0 && X[0] >= behaviour.stepEventAt && !IUSER[BS_jacobianRunning])
      IUSER[BS_stepEvent] = 1;
  }
  *demandDone = *idemand > demandAuxiliaries ? demandAuxiliaries : *idemand;
  (void)time;
}

void initializeData(double*, double*, double*, double*, double*, int*, int*, double*, double*, double*,
                    double*, double*, int*, char**, Did*, int, int) {}

void updateInitVars(double*, double*, double*, double*, double*, int*, int*, double*, double*, double*,
                    double*, double*, int*, char**, Did*, int) {}

// Skips any output array passed as null and fills only the current state count; the single input
// starts at 0.
void declare(double* x, double*, double* u, double* nominals, char**, int*, int, void*) {
  for (int i = 0; i < behaviour.nStates; ++i) {
    if (x) x[i] = behaviour.start[i];
    if (nominals) nominals[i] = behaviour.nominals[i];
  }
  if (u) u[0] = 0.0;
}

void noHook(Did*) {}

// Handed to the library through tvxModel in reset; reset overwrites nx and useGroups the group
// tables, so an instance sees whatever was set last.
ModelInterface model = {
    .modelIdentifier = "Linear",
    .guid = "{00000000-0000-0000-0000-00000000000a}",
    .dimensions = {.nx = 3, .nu = 1, .ny = 1},
    .templateData = &tempData.base,
    .didSize = sizeof(ModelData),
    .layout = {.delayBuffers = offsetof(ModelData, delayBuffers),
               .delayCount = 1,
               .savedValues = offsetof(ModelData, savedValues),
               .savedValuesFirst = offsetof(ModelData, savedValuesFirst),
               .savedCount = 1},
    .equations = equations,
    .initializeDataNew = initializeData,
    .updateInitVars = updateInitVars,
    .declare = declare,
    .clearNextSample = noHook,
    .clearWorkAreas = noHook,
    .jacobianColumnGroups = noGroupTable,
    .jacobianGroupPatterns = noGroupTable,
};

// Formats into an 8192-byte buffer, so longer texts are cut; a null message becomes empty text;
// the component environment must be the Instance, as the constructor arranges.
void logger(fmi2ComponentEnvironment env, fmi2String, fmi2Status status, fmi2String, fmi2String message, ...) {
  char text[8192];
  va_list args;
  va_start(args, message);
  vsnprintf(text, sizeof text, message ? message : "", args);
  va_end(args);
  static_cast<Instance*>(env)->log.push_back({status, text});
}

}  // namespace

// Clears every field first, so settings from an earlier test are gone; only b[0] is set, giving b
// = (1, 0, 0).
void reset(int nStates) {
  memset(&behaviour, 0, sizeof behaviour);
  behaviour.nStates = nStates;
  const double A[maxStates][maxStates] = {{-1, 2, 0}, {0, -3, 0}, {0.5, 0, -2}};
  memcpy(behaviour.A, A, sizeof A);
  behaviour.b[0] = 1.0;
  for (int i = 0; i < maxStates; ++i) {
    behaviour.start[i] = 1.0;
    behaviour.nominals[i] = 1.0;
  }
  model.dimensions.nx = nStates;
  useGroups(noGroups);
  tvxModel = &model;
}

// The good and bad tables share the column groups and differ only in the patterns.
void useGroups(Grouping grouping) {
  model.jacobianColumnGroups = grouping == noGroups ? noGroupTable : groupsTable;
  model.jacobianGroupPatterns =
      grouping == noGroups ? noGroupTable : (grouping == goodGroups ? goodPatterns : badPatterns);
}

// If instantiation fails, c stays null and no further call is made; Co-Simulation stops after
// initialisation, Model Exchange goes on through one discrete-state update into continuous-time
// mode.
Instance::Instance(bool loggingOn, fmi2Type type) {
  functions.logger = logger;
  functions.allocateMemory = calloc;
  functions.freeMemory = free;
  functions.stepFinished = nullptr;
  functions.componentEnvironment = this;
  c = static_cast<Component*>(
      fmiInstantiate_("lin", type, model.guid, "", &functions, fmi2False, loggingOn ? fmi2True : fmi2False));
  if (!c) return;
  fmiEnterInitializationMode_(c);
  if (type == fmi2CoSimulation) {
    fmiExitInitializationMode_(c);
    return;
  }
  fmiExitInitializationMode_(c);
  fmi2EventInfo info;
  fmiNewDiscreteStates_(c, &info);
  fmiEnterContinuousTimeMode_(c);
}

// free_data runs before fmiFreeInstance_; a component that failed to instantiate is skipped.
Instance::~Instance() {
  if (!c) return;
  free_data(c);
  fmiFreeInstance_(c);
}

bool Instance::logged(const std::string& text) const {
  for (const Message& m : log)
    if (m.text == text) return true;
  return false;
}

bool Instance::loggedPart(const std::string& part) const {
  for (const Message& m : log)
    if (m.text.find(part) != std::string::npos) return true;
  return false;
}

// One line per message, status as its number, for failure output.
std::string Instance::dump() const {
  std::string out;
  for (const Message& m : log) out += "[" + std::to_string(m.status) + "] " + m.text + "\n";
  return out;
}

}  // namespace linear
