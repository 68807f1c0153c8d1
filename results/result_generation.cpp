// Internal result generation: setup, the sample ring, flushes and
// termination of an instance's result file.

#include "results/result_generation.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "fmi/instance.h"
#include "fmi/logging.h"
#include "fmi/result_hooks.h"
#include "formats/matfile/amat_types.h"
#include "runtime/did.h"
#include "runtime/protocol.h"

namespace {

const char* const kPrefix = "Result generation:";
// The second time of "data_1" until the final time is known.
const double kSecondTime = 1e-9;
// Model Exchange: a sample is skipped unless forced while the interval
// exceeds this many times the time since the last stored sample.
const double kIntervalFactor = 10.0;
// The sample times of a buffer that has none. Below every time a run can
// have, so that no sample of a run that starts at a negative time counts as
// a duplicate, and the first sample of Model Exchange is always taken.
const double kNoSample = -HUGE_VAL;

// Setups in the process; a setup's number names its file.
int instanceCounter = 0;

void* allocate(Component* c, size_t count, size_t size) {
  return c->functions->allocateMemory(count, size);
}

void release(Component* c, void* p) {
  if (p) c->functions->freeMemory(p);
}

void warn(Component* c, const char* text) {
  util_logger(c, c->instanceName, fmi2Warning, "", "%s", text);
}

// Sizes of the six vectors of a sample.
void vectorSizes(const Component* c, unsigned sizes[resultVectorCount]) {
  sizes[0] = c->nParameters;
  sizes[1] = c->nStates;
  sizes[2] = c->nStates;
  sizes[3] = c->nOutputs;
  sizes[4] = c->nInputs;
  sizes[5] = c->nAuxiliary;
}

void instanceVectors(const Component* c, const double* vectors[resultVectorCount]) {
  vectors[0] = c->parameters;
  vectors[1] = c->x;
  vectors[2] = c->derivatives;
  vectors[3] = c->outputs;
  vectors[4] = c->inputs;
  vectors[5] = c->auxiliary;
}

// The model's declaration entry, which registers result signals. It writes
// start values into the arrays it gets: scratch arrays, never the
// instance's.
void registerSignals(ResultBuffer* rb) {
  int code = 0;
  declareWithoutNominals_(rb->scratchStates, rb->scratchParameters, nullptr, nullptr, &code, 0,
                          &rb->writer);
}

void result_free_samples(Component* c, ResultBuffer* rb, int from, int to) {
  for (int k = from; k < to; ++k) {
    ResultSample* s = rb->sampleRing[k];
    for (double*& v : s->vectors) {
      release(c, v);
      v = nullptr;
    }
  }
}

// Storage for the next 64 slots; on failure the slots stay without any.
bool result_extend_buffer(Component* c, ResultBuffer* rb) {
  const int from = rb->samplesAllocated;
  unsigned sizes[resultVectorCount];
  vectorSizes(c, sizes);
  for (int k = from; k < from + resultBlockSamples && k < resultRingSlots; ++k) {
    ResultSample* s = rb->sampleRing[k];
    memset(s->vectors, 0, sizeof s->vectors);
    rb->samplesAllocated = k + 1;
    for (int v = 0; v < resultVectorCount; ++v) {
      s->vectors[v] = static_cast<double*>(allocate(c, sizes[v] + 1, sizeof(double)));
      if (!s->vectors[v]) {
        result_free_samples(c, rb, from, rb->samplesAllocated);
        rb->samplesAllocated = from;
        return false;
      }
    }
  }
  return true;
}

// Releases everything of the instance's result generation: the file is
// closed with what it holds. The writer's closing status is returned.
int releaseResults(Component* c, double finalTime) {
  ResultBuffer* rb = static_cast<ResultBuffer*>(c->results.resultData);
  if (!rb) return writerOk;
  int status = result_writer(writerClose, &rb->writer, finalTime, 0.0, nullptr);
  release(c, rb->fileName);
  if (rb->sampleRing) {
    for (int k = 0; k < resultRingSlots; ++k) {
      ResultSample* s = rb->sampleRing[k];
      if (!s) continue;
      for (double* v : s->vectors) release(c, v);
      release(c, s);
    }
    release(c, rb->sampleRing);
  }
  release(c, rb->scratchStates);
  release(c, rb->scratchParameters);
  release(c, rb);
  c->results.resultData = nullptr;
  return status;
}

// Off for the instance: the FMI calls stop calling, and fmi2DoStep no longer
// stops at output points.
void switchOff(Component* c) {
  c->results.resultGeneration = 0;
  c->results.nextOutputTime = noNextTimeEvent;
}

// A file that can no longer be written: what it holds stays, result
// generation stops for the instance.
fmi2Status stopAfterFileFailure(Component* c) {
  util_logger(c, c->instanceName, fmi2Warning, "", "%s %s", kPrefix, amatMessage);
  ResultBuffer* rb = static_cast<ResultBuffer*>(c->results.resultData);
  releaseResults(c, rb && rb->lastFlushedTime > kNoSample ? rb->lastFlushedTime : c->time);
  switchOff(c);
  return fmi2Warning;
}

void logWriterFailure(Component* c, int status, const char* fileName) {
  switch (status) {
    case writerOutOfMemory:
      warn(c, "Out of memory");
      break;
    case writerInternalError:
      warn(c, "Internal error");
      break;
    case writerNoPath:
      warn(c, "Result file path is NULL");
      break;
    case writerOpenFailed:
      util_logger(c, c->instanceName, fmi2Warning, "", "Failed to open result %s", fileName);
      warn(c, amatMessage);
      break;
    default:
      warn(c, amatMessage);
      break;
  }
}

int result_declare(ResultWriter* w) {
  int status = result_writer(writerAllocateFlags, w, 0.0, 0.0, nullptr);
  if (status == writerOk) status = result_writer(writerStart, w, 0.0, 0.0, nullptr);
  if (status == writerOk) status = result_writer(writerDeclare, w, 0.0, 0.0, nullptr);
  return status;
}

// Registers the signals, writes "data_1" and starts "data_2".
int result_open(ResultBuffer* rb, double time, double time2, const double* const vectors[6]) {
  ResultWriter* w = &rb->writer;
  result_writer(writerRegisterTime, w, 0.0, 0.0, nullptr);
  registerSignals(rb);
  int status = result_writer(writerCheckRegistration, w, 0.0, 0.0, nullptr);
  if (status != writerOk) return status;
  result_writer(writerFirstRow, w, time, 0.0, vectors);
  registerSignals(rb);
  return result_writer(writerOpen, w, time, time2, nullptr);
}

// One "data_2" row of a sample.
bool writeSample(ResultBuffer* rb, const ResultSample* s) {
  result_writer(writerNextRow, &rb->writer, s->time, kSecondTime, s->vectors);
  registerSignals(rb);
  return result_writer(writerPutRow, &rb->writer, 0.0, 0.0, nullptr) == writerOk;
}

int ringIndex(const ResultBuffer* rb, int k) { return k % rb->ringCapacity; }

int newestSlot(const ResultBuffer* rb) {
  return ringIndex(rb, rb->ringHead + rb->ringCapacity - 1);
}

// The oldest 64 samples to the file.
bool result_flush_block(ResultBuffer* rb) {
  for (int k = 0; k < resultBlockSamples; ++k) {
    const ResultSample* s = rb->sampleRing[ringIndex(rb, rb->ringTail + k)];
    if (!writeSample(rb, s)) return false;
    rb->lastFlushedTime = s->time;
  }
  rb->bufferedSamples -= resultBlockSamples;
  rb->ringTail = ringIndex(rb, rb->ringTail + resultBlockSamples);
  return true;
}

void result_store_sample(Component* c, ResultBuffer* rb, double t) {
  ResultSample* s = rb->sampleRing[rb->ringHead];
  unsigned sizes[resultVectorCount];
  vectorSizes(c, sizes);
  const double* from[resultVectorCount];
  instanceVectors(c, from);
  s->time = t;
  for (int v = 0; v < resultVectorCount; ++v)
    if (sizes[v]) memcpy(s->vectors[v], from[v], sizes[v] * sizeof(double));
  rb->ringHead = ringIndex(rb, rb->ringHead + 1);
  rb->lastStoredTime = t;
  rb->bufferedSamples += 1;
}

// Withdraws the buffered samples after t (the importer went back in time).
void dropSamplesAfter(ResultBuffer* rb, double t) {
  while (rb->bufferedSamples > 0 && rb->sampleRing[newestSlot(rb)]->time > t) {
    rb->ringHead = newestSlot(rb);
    rb->bufferedSamples -= 1;
  }
  rb->lastStoredTime = rb->bufferedSamples > 0 ? rb->sampleRing[newestSlot(rb)]->time : kNoSample;
}

// The output counter moves on to the first multiple of the interval beyond
// t; no further output points when the interval is lost in t's rounding.
void placeOutputTimeAfter(Component* c, ResultBuffer* rb, double t, double interval) {
  double counter = static_cast<double>(rb->outputCounter) + 1.0;
  const double beyond = floor(t / interval) + 1.0;
  if (beyond > counter) counter = beyond;
  double time = counter * interval;
  if (!(time > t)) {
    counter += 1.0;
    time = counter * interval;
  }
  if (time > t && isfinite(time) && counter < 1.8e19) {
    rb->outputCounter = static_cast<uint64_t>(counter);
    c->results.nextOutputTime = time;
  } else {
    c->results.nextOutputTime = noNextTimeEvent;
  }
}

// Co-Simulation: whether t is an output point. Taking one steps the output
// counter on by one, and the next output time is the counter times the
// interval. An interval of 0 or less gives no output points of its own;
// every sample offered is then taken.
bool coSimulationSampleDue(Component* c, ResultBuffer* rb, double t) {
  const double interval = c->tarvexStruct->value[TS_resultInterval];
  double& next = c->results.nextOutputTime;
  if (!(interval > 0.0) || !isfinite(interval)) {
    next = noNextTimeEvent;
    return true;
  }
  if (next >= noNextTimeEvent) {
    // An interval given only now: its output points start after t.
    placeOutputTimeAfter(c, rb, t, interval);
    return false;
  }
  if (!(t >= next)) return false;
  rb->outputCounter += 1;
  next = static_cast<double>(rb->outputCounter) * interval;
  // An output time at or before t (a start beyond the first intervals) would
  // never be reached, and fmi2DoStep would stop at none from then on.
  if (!(next > t)) placeOutputTimeAfter(c, rb, t, interval);
  return true;
}

fmi2Status setupFailed(Component* c) {
  warn(c, "Failed to setup result generation, skipping it");
  releaseResults(c, c->time);
  switchOff(c);
  return fmi2Warning;
}

}  // namespace

bool result_file_name(const char* instanceName, int setupNumber, bool ownDataBlock, char* out,
                      size_t size) {
  const char* name = instanceName ? instanceName : "";
  const bool numbered = ownDataBlock && setupNumber != 1;
  int n;
  if (!name[0]) {
    n = numbered ? snprintf(out, size, "dres_internal%d.mat", setupNumber)
                 : snprintf(out, size, "dres_internal.mat");
  } else {
    n = numbered ? snprintf(out, size, "%s_internal%d.mat", name, setupNumber)
                 : snprintf(out, size, "%s_internal.mat", name);
  }
  // A cut name would name another file.
  if (n < 0 || static_cast<size_t>(n) >= size) return false;
  const size_t length = strlen(name);
  for (size_t k = 0; k < length; ++k)
    if (strchr(" \"()*,./:;<=>?[\\]|", out[k])) out[k] = '_';
  return true;
}

int result_setup_count() { return __atomic_load_n(&instanceCounter, __ATOMIC_RELAXED); }

fmi2Status result_generation_setup(Component* c) {
  const int number = __atomic_add_fetch(&instanceCounter, 1, __ATOMIC_RELAXED);
  util_logger(c, c->instanceName, fmi2OK, "", "Setting up result generation");
  // A previous run's result generation (not terminated) ends first.
  releaseResults(c, c->time);

  ResultBuffer* rb = static_cast<ResultBuffer*>(allocate(c, 1, sizeof(ResultBuffer)));
  if (!rb) return setupFailed(c);
  c->results.resultData = rb;
  rb->ringCapacity = resultRingSlots;
  rb->sampleRing = static_cast<ResultSample**>(allocate(c, resultRingSlots, sizeof(ResultSample*)));
  if (!rb->sampleRing) return setupFailed(c);
  for (int k = 0; k < resultRingSlots; ++k) {
    rb->sampleRing[k] = static_cast<ResultSample*>(allocate(c, 1, sizeof(ResultSample)));
    if (!rb->sampleRing[k]) return setupFailed(c);
  }
  rb->scratchStates = static_cast<double*>(allocate(c, c->nStates + 1, sizeof(double)));
  rb->scratchParameters = static_cast<double*>(allocate(c, c->nParameters + 1, sizeof(double)));
  if (!rb->scratchStates || !rb->scratchParameters) return setupFailed(c);
  if (!result_extend_buffer(c, rb)) return setupFailed(c);

  int status = result_declare(&rb->writer);
  if (status != writerOk) {
    logWriterFailure(c, status, nullptr);
    return setupFailed(c);
  }
  rb->writer.fileName = nullptr;
  char name[resultFileNameSize];
  if (!result_file_name(c->instanceName, number, c->did != nullptr, name, sizeof name))
    return setupFailed(c);
  rb->fileName = util_strdup(c->functions, name);
  if (!rb->fileName) return setupFailed(c);
  rb->writer.fileName = rb->fileName;

  const double* vectors[resultVectorCount];
  instanceVectors(c, vectors);
  status = result_open(rb, c->time, kSecondTime, vectors);
  if (status != writerOk) {
    logWriterFailure(c, status, rb->fileName);
    return setupFailed(c);
  }
  rb->lastStoredTime = kNoSample;
  rb->lastFlushedTime = kNoSample;
  rb->lastWarnedTime = kNoSample;
  rb->outputCounter = 0;
  c->results.nextOutputTime = c->time;
  return result_generation_sample(c, 0);
}

fmi2Status result_generation_sample(Component* c, int force) {
  ResultBuffer* rb = static_cast<ResultBuffer*>(c->results.resultData);
  if (!rb) return fmi2OK;
  const double t = c->time;
  const bool coSimulation = c->fmuType == fmuCoSimulation;

  if (rb->lastFlushedTime > t || (t == rb->lastFlushedTime && !force)) {
    if (rb->lastFlushedTime > rb->lastWarnedTime) {
      util_logger(c, c->instanceName, fmi2Warning, "",
                  "%s: duplicate sample point at t = %.4f (and others at t < %f) neglected.", kPrefix,
                  t, rb->lastFlushedTime);
      rb->lastWarnedTime = rb->lastFlushedTime;
    }
    return fmi2OK;
  }
  if (rb->lastStoredTime > t) dropSamplesAfter(rb, t);

  if (coSimulation) {
    if (!coSimulationSampleDue(c, rb, t) && !force) return fmi2OK;
  } else if (!force &&
             c->tarvexStruct->value[TS_resultInterval] > kIntervalFactor * (t - rb->lastStoredTime)) {
    return fmi2OK;
  }

  if (rb->bufferedSamples == rb->samplesAllocated) {
    if (rb->samplesAllocated == rb->ringCapacity) {
      if (coSimulation && !rb->bufferFullWarned) {
        util_logger(c, c->instanceName, fmi2Warning, "",
                    "%s: buffer full at t = %.4f, forcing file output for interval t = %.4f ... "
                    "%.4f. To avoid this for FMI 2, set SetFMUStatePriorToCurrentPoint = fmiTrue "
                    "in fmiDoStep. Will not warn about this again.",
                    kPrefix, t, rb->sampleRing[rb->ringTail]->time,
                    rb->sampleRing[ringIndex(rb, rb->ringTail + resultBlockSamples - 1)]->time);
        rb->bufferFullWarned = 1;
      }
    } else if (!result_extend_buffer(c, rb)) {
      util_logger(c, c->instanceName, fmi2Warning, "",
                  "%s: buffer extension failed at t = %.4f, forcing file output for interval t = "
                  "%.4f ... %.4f",
                  kPrefix, t, rb->sampleRing[rb->ringTail]->time, rb->sampleRing[newestSlot(rb)]->time);
      // From now on the ring wraps within the slots that have storage.
      rb->ringCapacity = rb->samplesAllocated;
      rb->ringHead = ringIndex(rb, rb->ringHead);
    }
    if (rb->bufferedSamples == rb->samplesAllocated && !result_flush_block(rb))
      return stopAfterFileFailure(c);
  }
  result_store_sample(c, rb, t);
  return fmi2OK;
}

fmi2Status result_generation_flush(Component* c) {
  ResultBuffer* rb = static_cast<ResultBuffer*>(c->results.resultData);
  if (!rb || rb->bufferedSamples == 0) return fmi2OK;
  for (int k = 0; k < rb->bufferedSamples; ++k) {
    const ResultSample* s = rb->sampleRing[ringIndex(rb, rb->ringTail + k)];
    if (!writeSample(rb, s)) return stopAfterFileFailure(c);
    rb->lastFlushedTime = s->time;
  }
  rb->ringTail = 0;
  rb->ringHead = 0;
  rb->bufferedSamples = 0;
  return fmi2OK;
}

fmi2Status result_generation_terminate(Component* c) {
  ResultBuffer* rb = static_cast<ResultBuffer*>(c->results.resultData);
  if (!rb) return fmi2OK;
  // Model Exchange always records the final point; Co-Simulation when it
  // is an output point.
  if (c->time > rb->lastStoredTime) {
    rb->lastStoredTime = kNoSample;
    if (result_generation_sample(c, 0) != fmi2OK) return fmi2Warning;
  }
  if (result_generation_flush(c) != fmi2OK) return fmi2Warning;
  rb = static_cast<ResultBuffer*>(c->results.resultData);
  const double finalTime = rb->lastFlushedTime > kNoSample ? rb->lastFlushedTime : c->time;
  // resultGeneration stays: an instance reset and initialised again sets up
  // a new file.
  if (releaseResults(c, finalTime) != writerOk) {
    util_logger(c, c->instanceName, fmi2Warning, "", "%s %s", kPrefix, amatMessage);
    return fmi2Warning;
  }
  return fmi2OK;
}

namespace {

const ResultGenerationHooks resultGeneration = {result_generation_setup, result_generation_sample,
                                                result_generation_flush,
                                                result_generation_terminate};

__attribute__((constructor)) void bindResultGeneration() { tvxResultGeneration = &resultGeneration; }

}  // namespace
