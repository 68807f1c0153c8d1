#ifndef TVX_RESULTS_RESULT_GENERATION_H
#define TVX_RESULTS_RESULT_GENERATION_H

// Internal result generation: an instance records its own result into a
// trajectory file named after it. Samples are taken at FMI calls and kept in
// a ring of 384 in memory, so that they can be withdrawn when the importer
// goes back in time; they reach the file in blocks of 64 when the ring is
// full, and all at once at flushes and at termination.
//
// Linked into a library, it binds itself to the FMI layer's calls
// (fmi/result_hooks.h) at load time. Nothing here ends the process: a
// failure is logged, switches result generation off for the instance and
// answers fmi2Warning.

#include <stddef.h>
#include <stdint.h>

#include "fmi/component.h"
#include "formats/matfile/result_writer.h"

enum {
  resultRingSlots = 384,
  resultBlockSamples = 64,  // the ring's storage grows, and reaches the file, in blocks of this
  resultVectorCount = 6,    // parameters, states, derivatives, outputs, inputs, auxiliaries
  resultFileNameSize = 256
};

struct ResultSample {
  double time;
  double* vectors[resultVectorCount];  // count + 1 doubles each; null until the slot has storage
};

// The instance's resultData, in the importer's memory.
struct ResultBuffer {
  ResultWriter writer;
  char* fileName;  // the writer's file name
  double lastStoredTime;   // newest buffered sample; -HUGE_VAL when none
  double lastFlushedTime;  // newest sample in the file; -HUGE_VAL when none
  double lastWarnedTime;   // lastFlushedTime at the last duplicate warning
  ResultSample** sampleRing;
  int samplesAllocated;  // slots from 0 on whose vectors exist
  // The ring wraps here: all slots, or those that have storage once the
  // storage could not grow.
  int ringCapacity;
  int ringTail;
  int ringHead;
  int bufferedSamples;
  int bufferFullWarned;
  uint64_t outputCounter;  // Co-Simulation output points taken
  // Handed to the model's registration call, which writes start values into
  // the arrays it gets: the instance's own must not change.
  double* scratchStates;
  double* scratchParameters;
};

fmi2Status result_generation_setup(Component* c);
fmi2Status result_generation_sample(Component* c, int force);
fmi2Status result_generation_flush(Component* c);
fmi2Status result_generation_terminate(Component* c);

// The result file's name: the instance name with its punctuation turned into
// '_' and "_internal" appended ("dres_internal" for an empty name), then
// setupNumber unless it is 1 or the instance has no data block of its own,
// and ".mat". False when it does not fit size characters.
bool result_file_name(const char* instanceName, int setupNumber, bool ownDataBlock, char* out,
                      size_t size);

// Setups so far in the process; the next one gets this + 1.
int result_setup_count();

#endif
