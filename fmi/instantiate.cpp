// Instantiation, reset and release of instances. Everything an instance owns
// comes from the importer's allocateMemory and goes back through freeMemory.

#include <stdarg.h>
#include <string.h>

#include "runtime/did.h"
#include "fmi/calling_sequence.h"
#include "fmi/fmi_functions.h"
#include "fmi/fmu_state.h"
#include "fmi/instance.h"
#include "fmi/logging.h"
#include "runtime/model_dimensions.h"
#include "fmi/model_evaluation.h"
#include "fmi/model_exchange.h"
#include "fmi/result_hooks.h"
#include "runtime/model_interface.h"
#include "runtime/resources.h"
#include "formats/tpl/tpl.h"
#include "fmi/integration.h"
#include "runtime/temporary_pools.h"
#include "runtime/thread_data.h"

namespace {

const char* const labelInstantiate = "fmi2Instantiate";
const char* const labelReset = "fmi2Reset";

// The scheme of a resource location whose path part becomes the resources
// directory.
const char fileScheme[] = "file:/";

// Forwards to the importer's allocateMemory, which the FMI standard requires to return zeroed
// memory. Fields never set therefore start as null or zero, and failInstantiation and
// fmiFreeModelInstance_ rely on that.
void* allocate(const fmi2CallbackFunctions* f, size_t count, size_t size) { return f->allocateMemory(count, size); }

// One spare element, so a count of 0 still yields a non-null block that allocateArrays accepts.
// For example, nInputs = 0 allocates one double.
double* allocateDoubles(const fmi2CallbackFunctions* f, unsigned count) {
  return static_cast<double*>(allocate(f, count + 1u, sizeof(double)));
}

// Works for pointers to const data as well. Because it nulls the pointer afterwards, a second
// release of the same field does nothing.
template <typename T>
void release(const fmi2CallbackFunctions* f, T*& p) {
  if (p) f->freeMemory(const_cast<void*>(static_cast<const void*>(p)));
  p = nullptr;
}

// On POSIX the scheme's last slash stays, so that the one-slash form
// "file:/a/b" and the three-slash form "file:///a/b" both give "/a/b".
const char* resourcePath(const char* location) {
  // sizeof fileScheme is 7, so the first 6 characters are compared. Any other scheme, or a null
  // location, leaves the resources directory unset.
  if (!location || strncmp(location, fileScheme, sizeof fileScheme - 1) != 0) return nullptr;
  const char* path = location + (sizeof fileScheme - 2);
  if (strncmp(path + 1, "//", 2) == 0) path += 2;
  return path;
}

// Gives every declared string its own slot. declareNew2_ leaves pointers to
// the declared (constant) texts in the table; they are replaced one by one, so
// that the table never holds a pointer the instance does not own.
bool fillStringSlots(Component* c) {
  bool ok = true;
  for (unsigned i = 0; i < c->nStrings; ++i) {
    const char* declared = c->strings[i];
    c->strings[i] = nullptr;
    // After one failed allocation the remaining entries are only nulled. fmiFreeModelInstance_
    // then releases just the slots made before the failure.
    if (!ok) continue;
    char* slot = static_cast<char*>(allocate(c->functions, stringSlotSize, 1));
    if (!slot) {
      ok = false;
      continue;
    }
    util_copy_string_slot(slot, declared);
    c->strings[i] = slot;
  }
  return ok;
}

// Every allocation is attempted even after one fails. The blocks that did succeed are released
// later through failInstantiation.
bool allocateArrays(Component* c) {
  const fmi2CallbackFunctions* f = c->functions;
  c->x = allocateDoubles(f, c->nStates);
  c->derivatives = allocateDoubles(f, c->nStates);
  c->parameters = allocateDoubles(f, c->nParameters);
  c->inputs = allocateDoubles(f, c->nInputs);
  c->outputs = allocateDoubles(f, c->nOutputs);
  c->auxiliary = allocateDoubles(f, c->nAuxiliary);
  c->eventIndicators = allocateDoubles(f, c->nEventIndicators);
  c->nominals = allocateDoubles(f, c->nStates);
  c->strings = static_cast<char**>(allocate(f, c->nStrings + 1u, sizeof(char*)));
  c->events.xPrevious = allocateDoubles(f, c->nStates);
  c->discreteStates = allocateDoubles(f, c->nDiscreteStates);
  c->discreteStates2 = allocateDoubles(f, c->nDiscreteStates2);
  // Sized by the model's clock reference count rather than by a count stored in the instance, with
  // one spare element like the others.
  c->events.clockResetValues = static_cast<int*>(allocate(f, modelClockReferenceCount() + 1u, sizeof(int)));
  // Every array is used unconditionally later (xPrevious by the event update,
  // the discrete states around every evaluation): none may be missing.
  return c->x && c->derivatives && c->parameters && c->inputs && c->outputs && c->auxiliary &&
         c->eventIndicators && c->nominals && c->strings && c->events.xPrevious && c->discreteStates &&
         c->discreteStates2 && c->events.clockResetValues;
}

// A refusal of fmi2Instantiate before any instance exists, through the
// importer's logger when it gave one.
__attribute__((format(printf, 3, 4))) void logWithoutInstance(const fmi2CallbackFunctions* functions,
                                                              const char* instanceName, const char* format, ...) {
  // Without a logger the refusal is silent.
  if (!functions || !functions->logger) return;
  Component reporter{};
  reporter.functions = functions;
  util_clear_log_prefix(&reporter);
  va_list args;
  va_start(args, format);
  util_vlogger(&reporter, instanceName ? instanceName : "", fmi2Error, "", format, args);
  va_end(args);
}

// Logs fmi2Fatal and releases whatever part of the instance exists. This relies on unset fields
// still being null from the zeroed allocation.
Component* failInstantiation(Component* c, const char* instanceName) {
  util_logger(c, instanceName ? instanceName : "", fmi2Fatal, "", "Instantiation failed");
  fmiFreeModelInstance_(c);
  return nullptr;
}

}  // namespace

void util_copy_string_slot(char* slot, const char* text) {
  if (!text) text = "";
  // The text may be the slot itself (a pointer fmi2GetString handed out).
  size_t length = strnlen(text, stringSlotTextLimit);
  // memmove rather than memcpy, since the source and the slot may overlap. A 600-character text
  // keeps its first 500 characters.
  memmove(slot, text, length);
  slot[length] = '\0';
  // Also terminates at byte 500 when the copy was shorter, so the slot always ends in NUL.
  slot[stringSlotTextLimit] = '\0';
}

char* util_strdup(const fmi2CallbackFunctions* functions, const char* text) {
  text = textOrNull(text);
  // A 2000-character name gives 1024 characters in a 1025-byte block.
  size_t length = strnlen(text, instanceNameLimit);
  char* copy = static_cast<char*>(allocate(functions, length + 1, 1));
  if (!copy) return nullptr;
  memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

fmi2Component fmiInstantiate_(fmi2String instanceName, fmi2Type fmuType, fmi2String fmuGUID,
                              fmi2String fmuResourceLocation, const fmi2CallbackFunctions* functions,
                              fmi2Boolean visible, fmi2Boolean loggingOn) {
  Component* c = nullptr;
  if (fmuType == fmi2CoSimulation) {
    c = fmiInstantiateSlave_(instanceName, fmuGUID, fmuResourceLocation, functions, visible, loggingOn);
  } else if (fmuType == fmi2ModelExchange) {
    c = fmiInstantiateModel_(instanceName, fmuGUID, fmuResourceLocation, functions, visible, loggingOn);
  }
  // Any other fmuType gives no instance, and no message.
  if (c) c->fmuType = fmuType;
  return c;
}

Component* fmiInstantiateModel_(fmi2String instanceName, fmi2String fmuGUID, fmi2String fmuResourceLocation,
                                const fmi2CallbackFunctions* functions, fmi2Boolean, fmi2Boolean loggingOn) {
  // Without memory callbacks nothing can be created.
  if (!functions || !functions->allocateMemory || !functions->freeMemory || !tvxModel) {
    if (functions && (!functions->allocateMemory || !functions->freeMemory))
      logWithoutInstance(functions, instanceName, "%s: allocateMemory or freeMemory == NULL", labelInstantiate);
    return nullptr;
  }
  Component* c = static_cast<Component*>(allocate(functions, 1, sizeof(Component)));
  // Nothing is allocated yet, so there is nothing to log through or free.
  if (!c) return nullptr;
  c->functions = functions;
  // Cleared before the first failInstantiation, which logs through c.
  util_clear_log_prefix(c);

  // Sized by modelDataSize() rather than sizeof(Did).
  c->did = static_cast<Did*>(allocate(functions, 1, modelDataSize()));
  if (!c->did) return failInstantiation(c, instanceName);
  ZULInitializeDid(c->did);
  const char* resources = resourcePath(fmuResourceLocation);
  if (resources) tarvexSetResources2(c->did, resources);

  c->fmuType = fmuModelExchange;
  c->time = 0.0;
  c->instanceName = util_strdup(functions, instanceName);
  // A null instanceName still gives a copy of "<NULL>", so only an allocation failure lands here.
  if (!c->instanceName) return failInstantiation(c, instanceName);
  c->loggingOn = loggingOn;

  const char* guid = modelGuid();
  // An exact, case-sensitive string comparison. A null GUID is rejected.
  if (!fmuGUID || strcmp(fmuGUID, guid) != 0) {
    util_logger(c, c->instanceName, fmi2Error, "", "Invalid GUID: %s, expected %s", textOrNull(fmuGUID), guid);
    return failInstantiation(c, instanceName);
  }

  c->tarvexStruct = static_cast<TarvexStruct*>(allocate(functions, 1, sizeof(TarvexStruct)));
  c->basicStruct = static_cast<BasicStruct*>(allocate(functions, 1, sizeof(BasicStruct)));
  if (!c->tarvexStruct || !c->basicStruct) return failInstantiation(c, instanceName);
  // The Arg pointers and the did's fields all point at the same two records. fmiFreeModelInstance_
  // unregisters them before releasing them.
  c->tarvexStructArg = c->tarvexStruct;
  c->basicStructArg = c->basicStruct;
  c->did->tarvexStruct = c->tarvexStruct;
  c->did->basicStruct = c->basicStruct;
  setBasicStruct(c->tarvexStruct, c->basicStruct);

  int nx, nx2, nu, ny, nw, np, nsp, nrel2, nrel, ncons, dae, nd, nd2;
  GetDimensions4(&nx, &nx2, &nu, &ny, &nw, &np, &nsp, &nrel2, &nrel, &ncons, &dae, &nd, &nd2);
  c->nStates = static_cast<unsigned>(nx);
  c->nInputs = static_cast<unsigned>(nu);
  c->nOutputs = static_cast<unsigned>(ny);
  c->nAuxiliary = static_cast<unsigned>(nw);
  c->nParameters = static_cast<unsigned>(np);
  c->nStrings = static_cast<unsigned>(nsp);
  // Two indicators per relation, so nrel = 3 gives 6.
  c->nEventIndicators = 2u * static_cast<unsigned>(nrel);
  c->nDiscreteStates = static_cast<unsigned>(nd);
  c->nDiscreteStates2 = static_cast<unsigned>(nd2);
  if (!allocateArrays(c)) return failInstantiation(c, instanceName);

  c->declareStrings = nullptr;
  // 1.0 stays in place unless declareNew2_ writes another nominal.
  for (unsigned i = 0; i < c->nStates; ++i) c->nominals[i] = 1.0;
  c->state = modeInstantiated;
  c->cosim.iData = nullptr;
  c->dd.jacobianStale = 1;

  int code = 0;
  // Fills states, parameters, inputs and nominals, and puts pointers to declared texts into
  // strings. The slots are filled before the code is checked, so even the failure path frees only
  // owned pointers.
  declareNew2_(c->x, c->parameters, c->inputs, c->nominals, c->strings, &code, 0, nullptr);
  if (!fillStringSlots(c)) return failInstantiation(c, instanceName);
  if (code != 0) {
    util_logger(c, c->instanceName, fmi2Error, "", "%s: declare_ failed, QiErr = %d", labelInstantiate, code);
    return failInstantiation(c, instanceName);
  }

  c->experiment.startTime = c->experiment.stopTime = c->experiment.tolerance = 0.0;
  c->experiment.stopTimeDefined = c->experiment.toleranceDefined = 0;
  c->valuesChanged = c->events.newDiscreteStatesNeeded = c->dd.ddUseSnapshots = c->cosim.inputsChanged = 0;
  c->results.nextOutputTime = noNextTimeEvent;
  // Space for one tpl_bin that the instance keeps.
  c->storage.didBin = allocate(functions, 1, sizeof(tpl_bin));
  if (!c->storage.didBin) return failInstantiation(c, instanceName);
  util_logger(c, c->instanceName, fmi2OK, "", "%s completed", labelInstantiate);
  return c;
}

fmi2Status fmiReset_(Component* c) { return fmiResetSlave_(c); }

fmi2Status fmiResetSlave_(Component* c) {
  util_logger(c, c->instanceName, fmi2OK, "", "%s...", labelReset);
  fmi2Status refused;
  // callRefused supplies the status to return when reset is not allowed in the current state.
  if (callRefused(c, callReset, labelReset, &refused)) return refused;
  fmi2Status terminated = fmi2OK;
  if (c->state != modeTerminated) {
    terminated = c->fmuType == fmuCoSimulation ? fmiTerminateSlave_(c) : fmiTerminateModel_(c);
    // A warning from terminate is accepted and carried through as the final status of the reset.
    if (terminated != fmi2OK && terminated != fmi2Warning) return terminated;
  }
  // Allocated on the first reset and reused by later ones. If it cannot be allocated, the instance
  // is left terminated.
  if (!c->declareStrings && c->nStrings > 0) {
    c->declareStrings = static_cast<char**>(allocate(c->functions, c->nStrings, sizeof(char*)));
    if (!c->declareStrings) {
      util_logger(c, c->instanceName, fmi2Fatal, "", "%s failed: out of Memory", labelReset);
      c->state = modeTerminated;
      return fmi2Fatal;
    }
  }
  int code = 0;
  // Declares into declareStrings rather than strings, so the owned slots are refreshed by copying
  // into them instead of being replaced.
  declareNew2_(c->x, c->parameters, c->inputs, c->nominals, c->declareStrings, &code, 0, nullptr);
  for (unsigned i = 0; i < c->nStrings; ++i) util_copy_string_slot(c->strings[i], c->declareStrings[i]);
  // Outputs and auxiliaries are cleared even when declare fails.
  memset(c->outputs, 0, c->nOutputs * sizeof(double));
  memset(c->auxiliary, 0, c->nAuxiliary * sizeof(double));
  if (code != 0) {
    util_logger(c, c->instanceName, fmi2Error, "", "%s: declare_ failed, QiErr = %d", labelReset, code);
    // On failure the state is not set back to instantiated.
    return util_error(c);
  }
  c->state = modeInstantiated;
  c->dd.jacobianStale = 1;
  util_logger(c, c->instanceName, terminated, "", "%s completed", labelReset);
  return terminated;
}

void fmiFreeInstance_(Component* c) { fmiFreeModelInstance_(c); }

void fmiFreeModelInstance_(Component* c) {
  if (!c) return;
  const fmi2CallbackFunctions* f = c->functions;
  util_logger(c, c->instanceName, fmi2OK, "", "fmiFreeModelInstance");
  // Freed without fmi2Terminate: the result file still gets what was sampled.
  if (c->results.resultData) result_terminate(c);
  if (c->did) {
    // Drops this instance's reference. The second argument is true when fewer than one holder
    // remains.
    int holders = util_handle_external_object_ref_count(zulExternalObjectFirst(c->did), -1);
    delayBuffersCloseNew(c->did, holders < 1);
  }
  // Releases the integrator data, if any, before the arrays it may refer to.
  free_data(c);
  release(f, c->instanceName);
  // Unregistered while both records still exist.
  unregisterBasicStruct(c->tarvexStruct, c->basicStruct);
  release(f, c->tarvexStruct);
  release(f, c->basicStruct);
  c->tarvexStructArg = nullptr;
  c->basicStructArg = nullptr;
  release(f, c->x);
  release(f, c->derivatives);
  release(f, c->parameters);
  release(f, c->inputs);
  release(f, c->outputs);
  release(f, c->auxiliary);
  release(f, c->eventIndicators);
  if (c->strings)
    for (unsigned i = c->nStrings; i-- > 0;) release(f, c->strings[i]);
  release(f, c->strings);
  release(f, c->nominals);
  release(f, c->events.xPrevious);
  release(f, c->discreteStates);
  release(f, c->discreteStates2);
  release(f, c->events.clockResetValues);
  release(f, c->declareStrings);
  release(f, c->dd.jacobianA);
  release(f, c->dd.jacobianB);
  release(f, c->dd.jacobianC);
  release(f, c->dd.jacobianD);
  // Releases each of the ddWork blocks.
  for (double*& work : c->dd.ddWork) release(f, work);
  releaseFMUState(c->dd.ddSnapshot);
  c->dd.ddSnapshot = nullptr;
  if (c->did) {
    EnsureMarkFree3();
    ThreadData* td = ZULFindThreadData();
    // Clears the thread data's pointer to this did, so it does not point at freed memory.
    if (td && td->did == c->did) td->did = nullptr;
    release(f, c->did);
  }
  release(f, c->storage.didBin);
  // Uses f, saved above, because c->functions lives in the record being freed.
  f->freeMemory(c);
}
