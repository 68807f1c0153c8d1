// FMU states: capture, restore, copy and release.

#include "fmi/calling_sequence.h"
#include "fmi/fmu_state.h"

#include <string.h>

#include "runtime/did.h"
#include "fmi/fmi_functions.h"
#include "fmi/logging.h"
#include "runtime/model_dimensions.h"
#include "fmi/model_evaluation.h"
#include "fmi/model_exchange.h"
#include "runtime/model_interface.h"
#include "fmi/integration.h"
#include "runtime/delay.h"

namespace {

const char* const labelGet = "fmi2GetFMUstate";
const char* const labelSet = "fmi2SetFMUstate";
const char* const labelFree = "fmi2FreeFMUstate";

// Delay buffers whose storage pointers a block copy keeps on the stack; a
// longer table borrows an array from the importer.
enum { localStorageList = 128 };

template <typename T>
void release(const fmi2CallbackFunctions* f, T*& p) {
  if (p) f->freeMemory(const_cast<void*>(static_cast<const void*>(p)));
  p = nullptr;
}

double* allocateDoubles(const fmi2CallbackFunctions* f, unsigned count) {
  return static_cast<double*>(f->allocateMemory(count + 1u, sizeof(double)));
}

// Copies count elements, never more than the target holds (count + 1
// elements each: an instance without states may have gained the integrator's
// dummy state after the snapshot was shaped).
void copyArray(double* target, unsigned targetCount, const double* source, unsigned sourceCount) {
  if (!target || !source) return;
  unsigned n = sourceCount < targetCount + 1u ? sourceCount : targetCount + 1u;
  memcpy(target, source, n * sizeof(double));
}

bool coSimulationIntegrator(const Component* c) {
  return c->fmuType == fmuCoSimulation && !(c->basicStruct && c->basicStruct->word[BS_inlineIntegration]);
}

bool modelHasExternalObjects() { return tvxModel && tvxModel->layout.externalObjectCount > 0; }

// Do the two records describe the same model? The state counts may differ by
// the dummy state of a Co-Simulation instance without states.
bool sameShape(const Component* a, const Component* b) {
  unsigned sa = a->nStates, sb = b->nStates;
  bool states = sa == sb || (sa <= 1 && sb <= 1);
  return states && a->nInputs == b->nInputs && a->nOutputs == b->nOutputs && a->nAuxiliary == b->nAuxiliary &&
         a->nParameters == b->nParameters && a->nStrings == b->nStrings &&
         a->nEventIndicators == b->nEventIndicators && a->nDiscreteStates == b->nDiscreteStates &&
         a->nDiscreteStates2 == b->nDiscreteStates2 && (a->did == nullptr) == (b->did == nullptr);
}

// Reports a failed copyVariables on the instance and fails it.
fmi2Status copyFailed(Component* c, const char* label, int result) {
  if (result == copyOutOfMemory)
    util_logger(c, c->instanceName, fmi2Error, "", "%s failed, out of memory", label);
  else if (result == copyMismatch)
    util_logger(c, c->instanceName, fmi2Error, "", "%s failed, internal mismach when copying variables", label);
  else
    util_logger(c, c->instanceName, fmi2Error, "", "%s failed, unhandeld internal error code %d", label, result);
  return util_error(c);
}

fmi2Status refuseResultGeneration(Component* c, const char* label) {
  util_logger(c, c->instanceName, fmi2Warning, "",
              "%s failed, FMU uses internal result generation; this is not possible to combine with %s", label,
              label);
  return fmi2Warning;
}

// Drops this block's reference to its external objects; the count left
// (-1 for a block without any).
int dropExternalObjects(Did* did) { return util_handle_external_object_ref_count(zulExternalObjectFirst(did), -1); }

// 0, or 1 when the buffers could not be allocated. Runs outside any model
// evaluation: the runtime's report has no instance to reach, so the caller
// reports the failure itself.
int allocateBlockDelays(Did* did) {
  DelayBuffer* table = nullptr;
  int count = 0;
  getDelayStruct(did, &table, &count);
  if (!table || count <= 0 || table[0].size != 0) return 0;
  return allocDelayBuffers(table, count, Buffersize) != 0;
}

}  // namespace

int uniformDelayTable(Did* did, int* count, int* size) {
  DelayBuffer* table = nullptr;
  int n = 0;
  getDelayStruct(did, &table, &n);
  *count = table ? n : 0;
  *size = *count > 0 ? table[0].size : 0;
  for (int k = 1; k < *count; ++k)
    if (table[k].size != *size) return 0;
  return 1;
}

int delayStagingLength(int count, int size) {
  long long n = 2LL * count * size;
  return n > 0 ? static_cast<int>(n) : 1;
}

Component* newFMUState(Component* c, const fmi2CallbackFunctions* memory) {
  Component* s = static_cast<Component*>(memory->allocateMemory(1, sizeof(Component)));
  if (!s) return nullptr;
  // Without functions: messages about the state go to the instance at hand,
  // its memory to the allocator it came from.
  s->functions = nullptr;
  s->storage.callbacks = *memory;
  const fmi2CallbackFunctions* f = memoryOf(s);
  s->cosim.iData = nullptr;
  s->storage.allocDone = 0;
  s->nStates = c->nStates;
  s->nInputs = c->nInputs;
  s->nOutputs = c->nOutputs;
  s->nAuxiliary = c->nAuxiliary;
  s->nParameters = c->nParameters;
  s->nStrings = c->nStrings;
  s->nEventIndicators = c->nEventIndicators;
  s->nDiscreteStates = c->nDiscreteStates;
  s->nDiscreteStates2 = c->nDiscreteStates2;
  s->fmuType = c->fmuType;

  bool ok = (s->x = allocateDoubles(f, s->nStates)) && (s->events.xPrevious = allocateDoubles(f, s->nStates)) &&
            (s->derivatives = allocateDoubles(f, s->nStates)) &&
            (s->parameters = allocateDoubles(f, s->nParameters)) && (s->inputs = allocateDoubles(f, s->nInputs)) &&
            (s->outputs = allocateDoubles(f, s->nOutputs)) && (s->auxiliary = allocateDoubles(f, s->nAuxiliary)) &&
            (s->eventIndicators = allocateDoubles(f, s->nEventIndicators)) &&
            (s->nominals = allocateDoubles(f, s->nStates)) &&
            (s->strings = static_cast<char**>(f->allocateMemory(s->nStrings + 1u, sizeof(char*)))) &&
            (s->discreteStates = allocateDoubles(f, s->nDiscreteStates)) &&
            (s->discreteStates2 = allocateDoubles(f, s->nDiscreteStates2));
  for (unsigned i = 0; ok && i < s->nStrings; ++i)
    ok = (s->strings[i] = static_cast<char*>(f->allocateMemory(stringSlotSize, 1))) != nullptr;
  ok = ok && (s->tarvexStruct = static_cast<TarvexStruct*>(f->allocateMemory(1, sizeof(TarvexStruct)))) &&
       (s->basicStruct = static_cast<BasicStruct*>(f->allocateMemory(1, sizeof(BasicStruct))));
  if (ok) {
    s->tarvexStructArg = s->tarvexStruct;
    s->basicStructArg = s->basicStruct;
  }
  const size_t blockSize = modelDataSize();
  if (ok && blockSize > 0 && c->did) {
    s->did = static_cast<Did*>(f->allocateMemory(1, blockSize));
    ok = s->did != nullptr;
    if (ok) {
      ZULInitializeDid(s->did);
      // The snapshot's block refers to the snapshot's own run records.
      s->did->tarvexStruct = s->tarvexStruct;
      s->did->basicStruct = s->basicStruct;
      ok = allocateBlockDelays(s->did) == 0;
    }
  }
  s->storage.delayScratch = nullptr;
  if (!ok) {
    releaseFMUState(s);
    return nullptr;
  }
  return s;
}

int allocateFMUState(Component** out, Component* c) {
  *out = newFMUState(c, c->functions);
  if (*out) return 0;
  util_logger(c, c->instanceName, fmi2Error, "", "memory allocation failed");
  return util_error(c);
}

void releaseFMUState(Component* s) {
  if (!s) return;
  const fmi2CallbackFunctions* f = memoryOf(s);
  release(f, s->x);
  release(f, s->events.xPrevious);
  release(f, s->derivatives);
  release(f, s->parameters);
  release(f, s->inputs);
  release(f, s->outputs);
  release(f, s->auxiliary);
  release(f, s->eventIndicators);
  release(f, s->nominals);
  if (s->strings)
    for (unsigned i = 0; i < s->nStrings; ++i) release(f, s->strings[i]);
  release(f, s->strings);
  release(f, s->discreteStates);
  release(f, s->discreteStates2);
  release(f, s->tarvexStruct);
  release(f, s->basicStruct);
  if (s->did) {
    int holders = dropExternalObjects(s->did);
    delayBuffersCloseNew(s->did, holders < 1);
    release(f, s->did);
  }
  release(f, s->storage.delayScratch);
  free_data(s);
  // f points into the record itself.
  const fmi2CallbackFunctions callbacks = *f;
  callbacks.freeMemory(s);
}

void copyModelBlock(Did* target, const Did* source, double* const* storage, int fromImage) {
  const size_t size = modelDataSize();
  if (!target || !source || size == 0) return;
  TarvexStruct* const tarvexStruct = target->tarvexStruct;
  BasicStruct* const basicStruct = target->basicStruct;
  const int evaluating = target->evaluating;
  double* const jacobian[4] = {target->jacobianA, target->jacobianB, target->jacobianC, target->jacobianD};
  int jacobianSizes[jacobianSizeCount];
  memcpy(jacobianSizes, target->jacobianSizes, sizeof jacobianSizes);
  const int jacobianFlagGiven = target->jacobianFlagGiven;
  char resourcesPath[didResourcesPathSize];
  memcpy(resourcesPath, target->resourcesPath, sizeof resourcesPath);
  struct {
    int eventOptional, reinitPhase, restartLimit;
    double eventEpsilonFactor, nonlinearTolerance;
  } const settings = {target->eventOptional, target->reinitPhase, target->restartLimit, target->eventEpsilonFactor,
                      target->nonlinearTolerance};

  memcpy(static_cast<void*>(target), source, size);

  target->tarvexStruct = tarvexStruct;
  target->basicStruct = basicStruct;
  target->evaluating = evaluating;
  target->jacobianA = jacobian[0];
  target->jacobianB = jacobian[1];
  target->jacobianC = jacobian[2];
  target->jacobianD = jacobian[3];
  memcpy(target->jacobianSizes, jacobianSizes, sizeof jacobianSizes);
  target->jacobianFlagGiven = jacobianFlagGiven;
  memcpy(target->resourcesPath, resourcesPath, sizeof resourcesPath);

  DelayBuffer* delays = nullptr;
  int delayCount = 0;
  getDelayStruct(target, &delays, &delayCount);
  for (int k = 0; delays && k < delayCount; ++k) {
    delays[k].time = storage[k];
    delays[k].value = storage[k] ? storage[k] + delays[k].size : nullptr;
  }

  if (fromImage) {
    // Settings of the evaluation entry, never changed by an evaluation: the
    // target's own. (An image with a re-initialisation phase would run the
    // initial equations at every evaluation.)
    target->eventOptional = settings.eventOptional;
    target->reinitPhase = settings.reinitPhase;
    target->restartLimit = settings.restartLimit;
    target->eventEpsilonFactor = settings.eventEpsilonFactor;
    target->nonlinearTolerance = settings.nonlinearTolerance;
    delayBuffersClearExternalTables(target);
    int timerCount = 0;
    BlockTimer* timers = GetKorvanTimers(target, &timerCount);
    for (int i = 0; timers && i < timerCount; ++i) timers[i].name = nullptr;
    if (tvxModel && tvxModel->layout.stringSlots != 0) {
      char* slots = reinterpret_cast<char*>(target) + tvxModel->layout.stringSlots;
      for (int i = 0; i < tvxModel->layout.stringCount; ++i) slots[(i + 1) * (size_t)didStringSlotSize - 1] = '\0';
    }
  }
}

int copyVariables(Component* s, Component* t, const fmi2CallbackFunctions* f) {
  // Everything that can refuse the copy is checked before anything changes.
  if (!sameShape(s, t)) return copyMismatch;
  const bool blocks = s->did && t->did && modelDataSize() > 0;
  DelayBuffer* sourceDelays = nullptr;
  DelayBuffer* targetDelays = nullptr;
  int sourceCount = 0, targetCount = 0;
  if (blocks) {
    getDelayStruct(s->did, &sourceDelays, &sourceCount);
    getDelayStruct(t->did, &targetDelays, &targetCount);
    if (sourceCount != targetCount) return copyMismatch;
  }

  t->experiment.toleranceDefined = s->experiment.toleranceDefined;
  t->experiment.tolerance = s->experiment.tolerance;
  t->loggingOn = s->loggingOn;

  copyArray(t->x, t->nStates, s->x, s->nStates);
  copyArray(t->derivatives, t->nStates, s->derivatives, s->nStates);
  copyArray(t->parameters, t->nParameters, s->parameters, s->nParameters);
  copyArray(t->inputs, t->nInputs, s->inputs, s->nInputs);
  copyArray(t->outputs, t->nOutputs, s->outputs, s->nOutputs);
  copyArray(t->auxiliary, t->nAuxiliary, s->auxiliary, s->nAuxiliary);
  copyArray(t->eventIndicators, t->nEventIndicators, s->eventIndicators, s->nEventIndicators);
  copyArray(t->nominals, t->nStates, s->nominals, s->nStates);
  copyArray(t->discreteStates, t->nDiscreteStates, s->discreteStates, s->nDiscreteStates);
  copyArray(t->discreteStates2, t->nDiscreteStates2, s->discreteStates2, s->nDiscreteStates2);

  for (unsigned i = 0; i < t->nStrings && s->strings && t->strings; ++i) {
    if (!s->strings[i] || !t->strings[i]) continue;
    memcpy(t->strings[i], s->strings[i], stringSlotSize);
    t->strings[i][stringSlotSize - 1] = '\0';
  }

  t->time = s->time;
  t->demandDone = s->demandDone;
  t->state = s->state;
  t->terminatedByModel = s->terminatedByModel;
  t->results.resultGeneration = s->results.resultGeneration;
  t->cosim.inlineStepCount = s->cosim.inlineStepCount;
  t->results.nextOutputTime = s->results.nextOutputTime;
  t->dd.ddUseSnapshots = s->dd.ddUseSnapshots;
  t->valuesChanged = s->valuesChanged;
  t->events.newDiscreteStatesNeeded = s->events.newDiscreteStatesNeeded;
  t->dd.jacobianStale = s->dd.jacobianStale;
  t->dd.forceEvaluation = s->dd.forceEvaluation;
  t->cosim.inputsChanged = s->cosim.inputsChanged;
  t->events.firstEventEvaluation = s->events.firstEventEvaluation;
  t->events.eventUpdated = s->events.eventUpdated;

  if (s->tarvexStruct && t->tarvexStruct) *t->tarvexStruct = *s->tarvexStruct;
  if (s->basicStruct && t->basicStruct) *t->basicStruct = *s->basicStruct;

  if (!blocks) return copyOk;
  if (sourceCount > 0 && copyDelay(targetDelays, sourceDelays, sourceCount) != 0) return copyOutOfMemory;

  double* local[localStorageList];
  double** storage = local;
  if (targetCount > localStorageList) {
    storage = static_cast<double**>(f->allocateMemory(static_cast<size_t>(targetCount), sizeof(double*)));
    if (!storage) return copyOutOfMemory;
  }
  for (int k = 0; k < targetCount; ++k) storage[k] = targetDelays[k].time;

  // The target now refers to the source's external objects as well.
  util_handle_external_object_ref_count(zulExternalObjectFirst(s->did), 1);
  copyModelBlock(t->did, s->did, storage, 0);
  if (storage != local) f->freeMemory(storage);
  return copyOk;
}

fmi2Status fmiGetFMUstate_(Component* c, fmi2FMUstate* FMUstate) {
  fmi2Status refused;
  if (callRefused(c, callGetFMUstate, labelGet, &refused)) return refused;
  if (c->results.resultGeneration) return refuseResultGeneration(c, labelGet);
  util_logger(c, c->instanceName, fmi2OK, "", "%s", labelGet);
  if (!FMUstate) {
    util_logger(c, c->instanceName, fmi2Warning, "", "%s: FMUstate == NULL", labelGet);
    return fmi2Warning;
  }
  Component* s = static_cast<Component*>(*FMUstate);
  if (s) {
    if (!sameShape(c, s)) return copyFailed(c, labelGet, copyMismatch);
    // A reused snapshot gives up what its block held before.
    if (s->did && dropExternalObjects(s->did) == 0) delayBuffersCloseNew(s->did, 1);
  } else {
    int status = allocateFMUState(&s, c);
    if (status != 0) return static_cast<fmi2Status>(status);
    *FMUstate = s;
  }

  if (allocateBlockDelays(c->did) != 0) return copyFailed(c, labelGet, copyOutOfMemory);
  int result = copyVariables(c, s, c->functions);
  if (result != copyOk) return copyFailed(c, labelGet, result);

  // The integrator's history goes into the state: the running integrator is
  // left alone, and a restore continues exactly as this run does.
  if (integration_get_state(c, s) != 0) {
    util_logger(c, c->instanceName, fmi2Error, "", "%s failed", labelGet);
    return util_error(c);
  }
  s->storage.allocDone = 1;
  return fmi2OK;
}

fmi2Status fmiSetFMUstate_(Component* c, fmi2FMUstate FMUstate) {
  fmi2Status refused;
  if (callRefused(c, callSetFMUstate, labelSet, &refused)) return refused;
  if (c->results.resultGeneration) return refuseResultGeneration(c, labelSet);
  Component* s = static_cast<Component*>(FMUstate);
  if (!s) {
    util_logger(c, c->instanceName, fmi2Warning, "", "%s: FMUstate == NULL", labelSet);
    return fmi2Warning;
  }
  // A state that no capture or de-serialisation has filled holds no situation
  // to return to.
  if (!s->storage.allocDone) {
    util_logger(c, c->instanceName, fmi2Warning, "", "%s: FMUstate has not been filled", labelSet);
    return fmi2Warning;
  }
  if (!sameShape(s, c)) return copyFailed(c, labelSet, copyMismatch);
  // A state made by an instance of the other interface may be in a mode
  // this one never enters.
  if (!modeOfInterface(c, s->state)) {
    util_logger(c, c->instanceName, fmi2Warning, "", "%s: FMUstate is in mode %d, which this instance never enters",
                labelSet, s->state);
    return fmi2Warning;
  }

  int holders = 0;
  if (c->state > modeInstantiated) {
    holders = dropExternalObjects(c->did);
    if (holders <= 0) delayBuffersCloseNew(c->did, 1);
  }
  int result = copyVariables(s, c, c->functions);
  if (result != copyOk) return copyFailed(c, labelSet, result);

  // External objects are rebuilt by the initial section. A model without any
  // has nothing to rebuild, and evaluating its initial section again would
  // overwrite the restored states and event times.
  if (holders < 0 && modelHasExternalObjects()) {
    delayBuffersClearExternalTables(c->did);
    if (util_refresh_cache(c, demandInitial, labelSet, nullptr) != 0) return util_error(c);
  }

  if (coSimulationIntegrator(c)) {
    int status = integration_set_state(s, c);
    if (status != 0) return static_cast<fmi2Status>(status);
    return fmi2OK;
  }
  util_logger(c, c->instanceName, fmi2OK, "", "%s", labelSet);
  return fmi2OK;
}

fmi2Status fmiFreeFMUstate_(Component* c, fmi2FMUstate* FMUstate) {
  fmi2Status refused;
  if (callRefused(c, callFreeFMUstate, labelFree, &refused)) return refused;
  if (!FMUstate || !*FMUstate) return fmi2OK;
  releaseFMUState(static_cast<Component*>(*FMUstate));
  *FMUstate = nullptr;
  util_logger(c, c->instanceName, fmi2OK, "", "%s", labelFree);
  return fmi2OK;
}
