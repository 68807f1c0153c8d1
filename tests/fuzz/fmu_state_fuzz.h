#ifndef TVX_TESTS_FUZZ_FMU_STATE_FUZZ_H
#define TVX_TESTS_FUZZ_FMU_STATE_FUZZ_H

// De-serialises arbitrary bytes as an FMU-state image of one model, restores
// whatever loads into a Model Exchange and a Co-Simulation instance,
// evaluates each once and takes one communication step with the
// Co-Simulation instance. The same bytes are also applied as patches to
// valid images of both kinds, so that most inputs get past tpl's own checks
// and reach the image's fields, the model's data block and the integrator's
// history. A target defines kFuzzModel, then includes this file.

#include <stdarg.h>
#include <stdio.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "fmi/fmi2_types.h"
#include "formats/tpl/tpl.h"
#include "runtime/delay.h"
#include "runtime/runtime_record.h"

// The model a target fuzzes: its GUID, one input set in the initialisation,
// one output read after a restore, its number of states, and the bytes at the
// start of an image that patches aim at (0: the state's whole own image).
struct FuzzModel {
  const char* guid;
  fmi2ValueReference input;
  double inputValue;
  fmi2ValueReference output;
  size_t states;
  size_t front;
};
extern const FuzzModel kFuzzModel;

extern "C" {
fmi2Component fmi2Instantiate(fmi2String, fmi2Type, fmi2String, fmi2String, const fmi2CallbackFunctions*,
                              fmi2Boolean, fmi2Boolean);
void fmi2FreeInstance(fmi2Component);
fmi2Status fmi2SetupExperiment(fmi2Component, fmi2Boolean, fmi2Real, fmi2Real, fmi2Boolean, fmi2Real);
fmi2Status fmi2EnterInitializationMode(fmi2Component);
fmi2Status fmi2ExitInitializationMode(fmi2Component);
fmi2Status fmi2NewDiscreteStates(fmi2Component, fmi2EventInfo*);
fmi2Status fmi2EnterContinuousTimeMode(fmi2Component);
fmi2Status fmi2SetReal(fmi2Component, const fmi2ValueReference*, size_t, const fmi2Real*);
fmi2Status fmi2GetReal(fmi2Component, const fmi2ValueReference*, size_t, fmi2Real*);
fmi2Status fmi2GetDerivatives(fmi2Component, fmi2Real*, size_t);
fmi2Status fmi2DoStep(fmi2Component, fmi2Real, fmi2Real, fmi2Boolean);
fmi2Status fmi2GetFMUstate(fmi2Component, fmi2FMUstate*);
fmi2Status fmi2SetFMUstate(fmi2Component, fmi2FMUstate);
fmi2Status fmi2FreeFMUstate(fmi2Component, fmi2FMUstate*);
fmi2Status fmi2SerializedFMUstateSize(fmi2Component, fmi2FMUstate, size_t*);
fmi2Status fmi2SerializeFMUstate(fmi2Component, fmi2FMUstate, fmi2Byte*, size_t);
fmi2Status fmi2DeSerializeFMUstate(fmi2Component, const fmi2Byte*, size_t, fmi2FMUstate*);
}

namespace {

constexpr size_t kMostStates = 16;

const fmi2ValueReference kTime = 0xFFFFFFFF;

// Maps an offset of the given bits onto [0, n): exactly while n fits, else
// spread over the whole range.
size_t spread(size_t offset, unsigned bits, size_t n) {
  return n <= (static_cast<size_t>(1) << bits) ? offset % n : (offset * n) >> bits;
}

void silent(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String, ...) {}
int quiet(const char*, ...) { return 0; }

const fmi2CallbackFunctions callbacks = {silent, calloc, free, nullptr, nullptr};

struct Unit {
  fmi2Component c;
  fmi2FMUstate good;  // the instance's situation before each input
};

Unit me, cs;
std::vector<char> validMe, validCs;

Unit start(fmi2Type type) {
  Unit u = {fmi2Instantiate("fuzz", type, kFuzzModel.guid, nullptr, &callbacks, fmi2False, fmi2False), nullptr};
  if (!u.c) abort();
  fmi2SetupExperiment(u.c, fmi2False, 0.0, 0.0, fmi2False, 0.0);
  fmi2EnterInitializationMode(u.c);
  fmi2SetReal(u.c, &kFuzzModel.input, 1, &kFuzzModel.inputValue);
  fmi2ExitInitializationMode(u.c);
  if (type == fmi2ModelExchange) {
    fmi2EventInfo info;
    fmi2NewDiscreteStates(u.c, &info);
    fmi2EnterContinuousTimeMode(u.c);
  } else {
    fmi2DoStep(u.c, 0.0, 0.1, fmi2False);
  }
  if (fmi2GetFMUstate(u.c, &u.good) != fmi2OK) abort();
  return u;
}

// Restore and one evaluation, then back to the instance's own situation.
void restoreAndEvaluate(Unit* u, fmi2FMUstate state) {
  if (fmi2SetFMUstate(u->c, state) <= fmi2Warning) {
    double values[kMostStates];
    fmi2GetDerivatives(u->c, values, kFuzzModel.states);
    fmi2GetReal(u->c, &kFuzzModel.output, 1, values);
    if (u == &cs && fmi2GetReal(u->c, &kTime, 1, values) == fmi2OK) fmi2DoStep(u->c, values[0], 0.01, fmi2False);
  }
  if (fmi2SetFMUstate(u->c, u->good) != fmi2OK) abort();
}

void load(const void* image, size_t size, fmi2FMUstate* state) {
  if (fmi2DeSerializeFMUstate(me.c, static_cast<const fmi2Byte*>(image), size, state) == fmi2OK) {
    restoreAndEvaluate(&me, *state);
    restoreAndEvaluate(&cs, *state);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tpl_hook.oops = quiet;
  // An image may switch the event messages on; the event log's rows then go
  // nowhere instead of into the working directory.
  activeRuntimeRecord()->eventLogStream = fopen("/dev/null", "w");
  // Small delay buffers keep images short and runs fast; their contents are
  // copied, never interpreted, by the state functions.
  Buffersize = 64;
  me = start(fmi2ModelExchange);
  cs = start(fmi2CoSimulation);
  for (Unit* u : {&me, &cs}) {
    std::vector<char>& valid = u == &me ? validMe : validCs;
    size_t size = 0;
    if (fmi2SerializedFMUstateSize(u->c, u->good, &size) != fmi2OK) abort();
    valid.resize(size);
    if (fmi2SerializeFMUstate(u->c, u->good, valid.data(), size) != fmi2OK) abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The bytes themselves, into a new state.
  fmi2FMUstate state = nullptr;
  load(data, size, &state);

  // Patches (two offset bytes, one value byte) to each valid image, into the
  // state of the first load when there is one; a trailing byte cuts it short.
  // Most patches land in the header, the fields and the data block, which
  // come before the delay contents, or in the Co-Simulation image's
  // integrator part after them.
  for (const std::vector<char>* valid : {&validMe, &validCs}) {
    std::vector<char> image = *valid;
    uint32_t own = 0;
    memcpy(&own, image.data() + 4, sizeof own);
    const size_t front = kFuzzModel.front ? std::min(image.size(), kFuzzModel.front) : own;
    const size_t tail = image.size() - own;
    size_t k = 0;
    for (; k + 3 <= size; k += 3) {
      const size_t offset = static_cast<size_t>(data[k]) | static_cast<size_t>(data[k + 1]) << 8;
      size_t at = spread(offset & 0x3fff, 14, front);
      if (offset & 0x8000) at = offset % image.size();
      else if (offset & 0x4000 && tail > 0) at = own + spread(offset & 0x3fff, 14, tail);
      image[at] = static_cast<char>(data[k + 2]);
    }
    if (k < size) image.resize(data[k] % image.size());
    load(image.data(), image.size(), &state);
  }

  fmi2FreeFMUstate(me.c, &state);
  return 0;
}

#endif
