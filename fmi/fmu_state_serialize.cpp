// FMU-state serialisation: the size of an image, writing it into the
// importer's buffer and reading it back into a snapshot. An image is outside
// input: it is read into a snapshot of its own and checked completely before
// it replaces anything.

#include "fmi/calling_sequence.h"
#include "fmi/fmu_state_serialize.h"

#include <string.h>

#include "runtime/did.h"
#include "fmi/fmi_functions.h"
#include "fmi/fmu_state.h"
#include "fmi/instance.h"
#include "fmi/integration.h"
#include "fmi/logging.h"
#include "runtime/model_dimensions.h"
#include "fmi/model_exchange.h"
#include "runtime/delay.h"

const char fmuStateFormat[] = "ifif#f#f#f#f#f#f#f#f#f#s#fiiiiiiiiiiiUfiS(ffffff)S(iiiiiiiiiiiii)Bf#";
const char integratorStateFormat[] = "if#fif#f#f#fIIIIiiiiiiiii";

namespace {

const char* const labelSize = "fmi2SerializedFMUstateSize";
const char* const labelSerialize = "fmi2SerializeFMUstate";
// De-serialisation reports under the serialisation's name; importers and
// their logs rely on this text.
const char* const labelDeserialize = "fmi2SerializeFMUstate";

// The message-flag bits the FMI layer itself sets (the initial evaluation's
// word and the event trace of the last restart iteration); an image carries
// only these, the instance keeps its other bits.
const int layerMessageFlags = 0x10000 | MF_eventMessages;

// The smallest homotopy step a run can leave behind: the evaluation entry gives
// up once a failed step would go below 1e-4, so a halved step stays above half
// of that. Smaller steps (or a homotopy parameter outside 0..1) would keep the
// continuation of an initial evaluation going practically for ever.
const double smallestHomotopyStep = 0.5e-4;

const int integratorStateVersion = 1;
const int64_t largestCount = int64_t(1) << 53;

// The integrator's scalars in the image's types: the record's counters are
// longs and ints, its extrapolation switch an int among doubles.
struct IntegratorScalars {
  int version;
  int extrapolateInputs;
  int64_t counts[4];
  int stats[9];
};

// The record's counters in image order: the run's right-hand-side and
// root-function evaluations, external and internal steps; then the other
// statistics.
struct IntegratorCounters {
  long* counts[4];
  int* stats[9];
};

IntegratorCounters countersOf(IntegrationData* d) {
  IntegrationStatistics& s = d->stats;
  return {{&d->rhsEvals, &d->gEvals, &s.nExternalSteps, &s.nInternalSteps},
          {&s.nRhsEvals, &s.nNonlinIters, &s.nNonlinConvFails, &s.nGEvals, &s.nJacEvals, &s.nRejectedExternalSteps,
           &s.nRejectedInternalSteps, &s.nRejectedRhsEvals, &s.nRejectedJacEvals}};
}

void stageIntegrator(IntegrationData* d, IntegratorScalars* v) {
  const IntegratorCounters c = countersOf(d);
  v->version = integratorStateVersion;
  v->extrapolateInputs = d->extrapolateInputs;
  for (int i = 0; i < 4; ++i) v->counts[i] = *c.counts[i];
  for (int i = 0; i < 9; ++i) v->stats[i] = *c.stats[i];
}

// false when the scalars do not describe a run (the record is left alone).
bool unstageIntegrator(const IntegratorScalars& v, IntegrationData* d) {
  bool fits = v.version == integratorStateVersion && (v.extrapolateInputs == 0 || v.extrapolateInputs == 1);
  // Counts the integrator could reach: adding a run's work to them cannot wrap.
  for (int64_t n : v.counts) fits = fits && n >= 0 && n <= largestCount;
  for (int n : v.stats) fits = fits && n >= 0;
  if (!fits) return false;
  const IntegratorCounters c = countersOf(d);
  d->extrapolateInputs = v.extrapolateInputs;
  for (int i = 0; i < 4; ++i) *c.counts[i] = static_cast<long>(v.counts[i]);
  for (int i = 0; i < 9; ++i) *c.stats[i] = v.stats[i];
  return true;
}

// The integrator's part of a state: its history, input extrapolation,
// outputs of the last step's start and statistics.
tpl_node* integratorMap(Component* s, IntegratorScalars* v) {
  IntegrationData* d = s->cosim.iData;
  const int inputs = static_cast<int>(s->nInputs) + 1;
  int* const st = v->stats;
  return tpl_map(integratorStateFormat, &v->version, d->history, static_cast<int>(d->historyLength), &d->t0,
                 &v->extrapolateInputs, d->inputDerivatives, inputs, d->inputsT0, inputs, d->outputsPrev,
                 static_cast<int>(s->nOutputs) + 1, &d->outputsPrevTime, &v->counts[0], &v->counts[1],
                 &v->counts[2], &v->counts[3], &st[0], &st[1], &st[2], &st[3], &st[4], &st[5], &st[6], &st[7],
                 &st[8]);
}

bool hasIntegratorPart(const Component* s) { return s->cosim.iData && s->cosim.iData->history; }

// Where the state's own image ends: its stored length when a further part
// follows it in the buffer, else the whole buffer (tpl_load judges that).
size_t stateImageLength(const fmi2Byte* buffer, size_t size) {
  if (size < 8) return size;
  uint32_t length = 0;
  memcpy(&length, buffer + 4, sizeof length);
  // Flag bit 0: written on a big-endian processor.
  const uint16_t probe = 1;
  const bool bigEndianHost = *reinterpret_cast<const unsigned char*>(&probe) == 0;
  if ((static_cast<unsigned char>(buffer[3]) & 1) != (bigEndianHost ? 1 : 0)) length = __builtin_bswap32(length);
  return length >= 8 && length < size ? length : size;
}

fmi2Status warn(Component* c, const char* format, const char* label) {
  util_logger(c, c->instanceName, fmi2Warning, "", format, label);
  return fmi2Warning;
}

fmi2Status refuseResultGeneration(Component* c, const char* label) {
  util_logger(c, c->instanceName, fmi2Warning, "",
              "%s failed, FMU uses internal result generation; this is not possible to combine with %s", label,
              label);
  return fmi2Warning;
}

// Gives the snapshot its staging area; false when it cannot be allocated.
bool stage(Component* s) {
  int count = 0, size = 0;
  uniformDelayTable(s->did, &count, &size);
  if (!s->storage.delayScratch)
    s->storage.delayScratch = static_cast<double*>(
        memoryOf(s)->allocateMemory(static_cast<size_t>(delayStagingLength(count, size)), sizeof(double)));
  return s->storage.delayScratch != nullptr;
}

void unstage(Component* s) {
  if (s->storage.delayScratch) memoryOf(s)->freeMemory(s->storage.delayScratch);
  s->storage.delayScratch = nullptr;
}

// Buffer k occupies 2 size doubles from k * 2 * size: its time half, then its
// value half.
void copyDelaysToStaging(Component* s) {
  DelayBuffer* table = nullptr;
  int count = 0;
  getDelayStruct(s->did, &table, &count);
  for (int k = 0; table && k < count; ++k) {
    const size_t n = 2 * static_cast<size_t>(table[k].size);
    double* to = s->storage.delayScratch + k * n;
    if (table[k].time)
      memcpy(to, table[k].time, n * sizeof(double));
    else
      memset(to, 0, n * sizeof(double));
  }
}

fmi2Status noMap(Component* c) {
  util_logger(c, c->instanceName, fmi2Warning, "", "createTplMap: tpl_map returned NULL");
  return fmi2Warning;
}

// tpl's texts become 501-byte slots of the importer's memory; every entry
// holds a slot afterwards (an empty one for a null text) unless memory ran
// out. Returns false then.
bool takeStrings(Component* s) {
  bool ok = true;
  for (unsigned i = 0; i <= s->nStrings; ++i) {
    char* text = s->strings[i];
    s->strings[i] = nullptr;
    if (i < s->nStrings) {
      char* slot = static_cast<char*>(memoryOf(s)->allocateMemory(stringSlotSize, 1));
      if (slot)
        util_copy_string_slot(slot, text);
      else
        ok = false;
      s->strings[i] = slot;
    }
    if (text) tpl_hook.free(text);
  }
  return ok;
}

// Checks the unpacked block and the snapshot's fields; logs and answers
// fmi2Warning for the first that does not fit.
fmi2Status checkImage(Component* c, Component* s, const tpl_bin* block) {
  const size_t expected = modelDataSize();
  if (block->sz != expected || (expected > 0 && !block->addr)) {
    util_logger(c, c->instanceName, fmi2Warning, "", "%s: data block of the image has %u bytes, expected %u",
                labelDeserialize, static_cast<unsigned>(block->sz), static_cast<unsigned>(expected));
    return fmi2Warning;
  }
  // The state is the instance's: a mode its interface never enters is damage.
  if (!modeOfInterface(c, s->state)) {
    util_logger(c, c->instanceName, fmi2Warning, "", "%s: mode %d of the image is out of range", labelDeserialize,
                s->state);
    return fmi2Warning;
  }
  if (!s->did) return fmi2OK;  // a build without a block per instance
  const Did* words = static_cast<const Did*>(block->addr);
  const bool homotopyInRange = words->lambda >= 0.0 && words->lambda <= 1.0 && words->lambdaPrevious >= 0.0 &&
                               words->lambdaPrevious <= 1.0 && words->lambdaStep >= smallestHomotopyStep &&
                               words->lambdaStep <= 1.0;
  if (!homotopyInRange) {
    util_logger(c, c->instanceName, fmi2Warning, "", "%s: homotopy state of the image is out of range",
                labelDeserialize);
    return fmi2Warning;
  }
  // The event iteration continues counting from the image's pass number up to
  // the instance's own limit.
  if (words->restartIteration < 0 || words->restartIteration > s->did->restartLimit + 1) {
    util_logger(c, c->instanceName, fmi2Warning, "", "%s: event iteration count %d of the image is out of range",
                labelDeserialize, words->restartIteration);
    return fmi2Warning;
  }
  DelayBuffer* own = nullptr;
  DelayBuffer* image = nullptr;
  int count = 0;
  getDelayStruct(s->did, &own, &count);
  getDelayStruct(static_cast<Did*>(block->addr), &image, nullptr);
  for (int k = 0; own && image && k < count; ++k) {
    const DelayBuffer& b = image[k];
    bool fits = b.size == own[k].size;
    if (fits && b.size > 0)
      fits = b.first >= 0 && b.first < b.size && b.last >= 0 && b.last < b.size && b.current >= 0 &&
             b.current < b.size;
    if (!fits) {
      util_logger(c, c->instanceName, fmi2Warning, "", "%s: delay buffer %d of the image does not fit",
                  labelDeserialize, k);
      return fmi2Warning;
    }
  }
  return fmi2OK;
}

// Puts the checked block and delay contents into the snapshot. false when the
// list of storage pointers cannot be allocated.
bool takeBlock(Component* c, Component* s, const tpl_bin* block) {
  if (!s->did) return true;
  DelayBuffer* table = nullptr;
  int count = 0;
  getDelayStruct(s->did, &table, &count);
  double* local[128];
  double** storage = local;
  if (count > 128) {
    storage = static_cast<double**>(c->functions->allocateMemory(static_cast<size_t>(count), sizeof(double*)));
    if (!storage) return false;
  }
  for (int k = 0; k < count; ++k) storage[k] = table[k].time;
  copyModelBlock(s->did, static_cast<const Did*>(block->addr), storage, 1);
  if (storage != local) c->functions->freeMemory(storage);

  for (int k = 0; table && k < count; ++k) {
    const size_t n = 2 * static_cast<size_t>(table[k].size);
    if (table[k].time) memcpy(table[k].time, s->storage.delayScratch + k * n, n * sizeof(double));
  }
  return true;
}

// Fields that no FMI call sets are the instance's, whatever the image says:
// of the run flags the image carries only what evaluations change (step
// event, change counter, event evaluation, the model's bookkeeping mode) and
// the message bits the FMI layer sets; switches such as inline integration,
// event checking and start-value extrapolation, and the transient
// "Jacobian running", stay the instance's. So does the next output time of
// result generation, which bounds the communication step's segments.
void keepInstanceSettings(Component* c, Component* s) {
  s->results.resultGeneration = c->results.resultGeneration;
  s->results.nextOutputTime = c->results.nextOutputTime;
  s->dd.ddUseSnapshots = c->dd.ddUseSnapshots;
  s->dd.forceEvaluation = c->dd.forceEvaluation;
  int* image = s->basicStruct->word;
  const int* own = c->basicStruct->word;
  for (int w = 0; w < basicStructSize; ++w) {
    switch (w) {
      case BS_stepEvent:
      case BS_changeCounter:
      case BS_eventEvaluation:
      case BS_timeMarkMode: break;
      case BS_messageFlags:
        image[w] = (image[w] & layerMessageFlags) | (own[w] & ~layerMessageFlags);
        break;
      default: image[w] = own[w]; break;
    }
  }
}

// Reads the integrator's part that follows the state's own image into the
// snapshot; fmi2Warning (logged) when the bytes after the state's image are
// not such a part, or its history is not one of a run of this model.
fmi2Status readIntegratorPart(Component* c, Component* s, const fmi2Byte* part, size_t size) {
  if (integration_new_state_data(s)) {
    util_logger(c, c->instanceName, fmi2Error, "", "%s: out of memory", labelDeserialize);
    return fmi2Error;
  }
  IntegratorScalars scalars;
  memset(&scalars, 0, sizeof scalars);
  tpl_node* map = integratorMap(s, &scalars);
  if (!map) return noMap(c);
  const bool loaded = tpl_load(map, TPL_MEMORY, part, size) == 0;
  const bool fits = loaded && tpl_unpack(map, 0) >= 0 && unstageIntegrator(scalars, s->cosim.iData) &&
                    integration_history_fits(s);
  tpl_free(map);
  if (fits) return fmi2OK;
  if (!loaded) return warn(c, "%s: tpl_load failed", labelDeserialize);
  return warn(c, "%s: integrator history of the image does not fit", labelDeserialize);
}

// Packs the snapshot's own image and, for a snapshot with an integrator
// history, the integrator's part as a second image right after it; writes
// both into buffer (null: only their size). Their total length goes to
// *bytes. fmi2Warning after a tpl failure, logged under label.
fmi2Status writeImage(Component* c, Component* s, const char* label, fmi2Byte* buffer, size_t size,
                      size_t* bytes) {
  tpl_bin block;
  tpl_node* map = createTplMap(s, &block);
  if (!map) return noMap(c);
  IntegratorScalars scalars;
  tpl_node* integrator = nullptr;
  if (hasIntegratorPart(s)) {
    stageIntegrator(s->cosim.iData, &scalars);
    if (!(integrator = integratorMap(s, &scalars))) {
      tpl_free(map);
      return noMap(c);
    }
  }
  fmi2Status result = fmi2OK;
  size_t own = 0, more = 0;  // tpl reports lengths as size_t
  const int written = TPL_MEMORY | TPL_USERBUF;
  if (tpl_pack(map, 0) != 0 || (integrator && tpl_pack(integrator, 0) != 0))
    result = warn(c, "%s: tpl_pack failed", label);
  else if (tpl_dump(map, TPL_SIZEONLY, &own) != 0 || (integrator && tpl_dump(integrator, TPL_SIZEONLY, &more) != 0))
    result = warn(c, "%s: tpl_dump failed", label);
  else if (buffer && (own + more > size || tpl_dump(map, written, buffer, own) != 0 ||
                      (integrator && tpl_dump(integrator, written, buffer + own, more) != 0)))
    result = warn(c, "%s: tpl_dump failed", label);
  tpl_free(map);
  if (integrator) tpl_free(integrator);
  *bytes = own + more;
  return result;
}

}  // namespace

tpl_node* createTplMap(Component* s, tpl_bin* block) {
  int count = 0, size = 0;
  if (!uniformDelayTable(s->did, &count, &size)) return nullptr;
  block->addr = s->did;
  block->sz = static_cast<uint32_t>(s->did ? modelDataSize() : 0);
  return tpl_map(fmuStateFormat, &s->experiment.toleranceDefined, &s->experiment.tolerance, &s->loggingOn, s->x, s->nStates + 1,
                 s->derivatives, s->nStates + 1, s->parameters, s->nParameters + 1, s->inputs, s->nInputs + 1,
                 s->outputs, s->nOutputs + 1, s->auxiliary, s->nAuxiliary + 1, s->eventIndicators,
                 s->nEventIndicators + 1, s->nominals, s->nStates + 1, s->discreteStates, s->nDiscreteStates + 1,
                 s->discreteStates2, s->nDiscreteStates2 + 1, s->strings, s->nStrings + 1, &s->time,
                 &s->demandDone, &s->state, &s->terminatedByModel, &s->results.resultGeneration, &s->valuesChanged,
                 &s->events.newDiscreteStatesNeeded, &s->dd.jacobianStale, &s->dd.forceEvaluation, &s->cosim.inputsChanged,
                 &s->events.firstEventEvaluation, &s->events.eventUpdated, &s->cosim.inlineStepCount, &s->results.nextOutputTime,
                 &s->dd.ddUseSnapshots, s->tarvexStruct, s->basicStruct, block, s->storage.delayScratch,
                 delayStagingLength(count, size));
}

fmi2Status fmiSerializedFMUstateSize_(Component* c, fmi2FMUstate FMUstate, size_t* size) {
  fmi2Status refused;
  if (callRefused(c, callSerializedFMUstateSize, labelSize, &refused)) return refused;
  if (c->results.resultGeneration) return refuseResultGeneration(c, labelSize);
  if (!FMUstate) return warn(c, "%s: FMUstate == NULL", labelSize);
  if (!size) return warn(c, "%s: size == NULL", labelSize);
  Component* s = static_cast<Component*>(FMUstate);
  // The image length follows the string texts of this very state, so it is
  // computed for each query.
  if (!stage(s)) {
    util_logger(c, c->instanceName, fmi2Error, "", "%s: out of memory", labelSize);
    return fmi2Error;
  }
  size_t bytes = 0;
  fmi2Status result = writeImage(c, s, labelSize, nullptr, 0, &bytes);
  unstage(s);
  *size = result == fmi2OK ? bytes : 0;
  return result;
}

fmi2Status fmiSerializeFMUstate_(Component* c, fmi2FMUstate FMUstate, fmi2Byte serializedState[], size_t size) {
  fmi2Status refused;
  if (callRefused(c, callSerializeFMUstate, labelSerialize, &refused)) return refused;
  if (c->results.resultGeneration) return refuseResultGeneration(c, labelSerialize);
  if (!FMUstate) return warn(c, "%s: FMUstate == NULL", labelSerialize);
  if (!serializedState) return warn(c, "%s: serializedState == NULL", labelSerialize);
  Component* s = static_cast<Component*>(FMUstate);
  if (!s->storage.allocDone) return warn(c, "%s: FMUstate has not been filled", labelSerialize);
  if (!stage(s)) {
    util_logger(c, c->instanceName, fmi2Error, "", "%s: out of memory", labelSerialize);
    return fmi2Error;
  }
  copyDelaysToStaging(s);
  size_t bytes = 0;
  fmi2Status result = writeImage(c, s, labelSerialize, serializedState, size, &bytes);
  unstage(s);
  return result;
}

fmi2Status fmiDeSerializeFMUstate_(Component* c, const fmi2Byte serializedState[], size_t size,
                                   fmi2FMUstate* FMUstate) {
  fmi2Status refused;
  if (callRefused(c, callDeSerializeFMUstate, labelDeserialize, &refused)) return refused;
  if (c->results.resultGeneration) return refuseResultGeneration(c, labelDeserialize);
  if (!serializedState) return warn(c, "%s: serializedState == NULL", labelDeserialize);
  if (!FMUstate) return warn(c, "%s: FMUstate == NULL", labelDeserialize);
  Component* existing = static_cast<Component*>(*FMUstate);

  Component* s = nullptr;
  if (!existing) {
    int status = allocateFMUState(&s, c);
    if (status != 0) return static_cast<fmi2Status>(status);
  } else if (!(s = newFMUState(c, memoryOf(existing)))) {
    util_logger(c, c->instanceName, fmi2Error, "", "%s: out of memory", labelDeserialize);
    return fmi2Error;
  }
  if (!stage(s)) {
    util_logger(c, c->instanceName, fmi2Error, "", "%s: out of memory", labelDeserialize);
    releaseFMUState(s);
    return fmi2Error;
  }

  // The snapshot's own image, then (from a Co-Simulation state) the
  // integrator's part.
  const size_t own = stateImageLength(serializedState, size);
  fmi2Status result = fmi2OK;
  tpl_bin block;
  tpl_node* map = createTplMap(s, &block);
  if (!map) {
    result = noMap(c);
  } else if (tpl_load(map, TPL_MEMORY, serializedState, own) != 0) {
    result = warn(c, "%s: tpl_load failed", labelDeserialize);
  } else {
    for (unsigned i = 0; i < s->nStrings; ++i) {
      memoryOf(s)->freeMemory(s->strings[i]);
      s->strings[i] = nullptr;
    }
    block.addr = nullptr;
    block.sz = 0;
    const int unpacked = tpl_unpack(map, 0);
    const bool stringsTaken = takeStrings(s);
    if (unpacked < 0) {
      result = warn(c, "%s: tpl_unpack failed", labelDeserialize);
    } else if (!stringsTaken) {
      util_logger(c, c->instanceName, fmi2Error, "", "%s: out of memory", labelDeserialize);
      result = fmi2Error;
    } else {
      result = checkImage(c, s, &block);
      if (result == fmi2OK && !takeBlock(c, s, &block)) {
        util_logger(c, c->instanceName, fmi2Error, "", "%s: out of memory", labelDeserialize);
        result = fmi2Error;
      }
    }
    if (block.addr) tpl_hook.free(block.addr);
  }
  if (map) tpl_free(map);
  unstage(s);
  if (result == fmi2OK && own < size) result = readIntegratorPart(c, s, serializedState + own, size - own);

  if (result != fmi2OK) {
    // Nothing of the image is kept: a given state is as it was, and no half
    // filled state is handed out.
    releaseFMUState(s);
    return result;
  }
  keepInstanceSettings(c, s);
  s->storage.allocDone = 1;
  if (!existing) {
    *FMUstate = s;
    return fmi2OK;
  }
  // The given handle stays the importer's; it takes over the new contents
  // (from the allocator of its old ones) and its old ones are released.
  Component old = *existing;
  *existing = *s;
  *s = old;
  releaseFMUState(s);
  return fmi2OK;
}
