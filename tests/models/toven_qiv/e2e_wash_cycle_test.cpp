// The wash cycle through the FMI calls: runs that repeat bit for bit, alone
// and on eight threads at once, and an FMU state taken mid-cycle that another
// instance continues bit for bit; damaged images of it are refused.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "models/toven_qiv/model_data.h"
#include "runtime/did.h"
#include "support/fmu_state_image.h"
#include "support/wash_cycle.h"

namespace {

using namespace wash_cycle;
using namespace state_image;

void silent(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String, ...) {}

// Warnings into the std::vector<std::string> of the environment.
void warnings(fmi2ComponentEnvironment env, fmi2String, fmi2Status status, fmi2String, fmi2String message, ...) {
  if (status != fmi2Warning || !env) return;
  char text[1024];
  va_list args;
  va_start(args, message);
  vsnprintf(text, sizeof text, message, args);
  va_end(args);
  static_cast<std::vector<std::string>*>(env)->push_back(text);
}

const fmi2CallbackFunctions quiet = {silent, calloc, free, nullptr, nullptr};

// The first minutes: the heater warming the tank water, the controller idle.
constexpr double kMinutes = 180.0;

// Instantiates, starts and steps one Co-Simulation run; an empty trace and
// the failing call in *error when it fails.
Trace washCycle(const std::string& name, double h, double stop, std::string* error) {
  const Fmi2Api& api = library();
  Trace trace;
  fmi2Component c = api.fmi2Instantiate(name.c_str(), fmi2CoSimulation, kGuid, nullptr, &quiet, fmi2False, fmi2False);
  if (!c) {
    *error = "fmi2Instantiate";
    return trace;
  }
  const char* failed = start(c) > fmi2Warning ? "initialisation" : step(c, 0.0, stop, h, &trace);
  if (failed) *error = failed;
  api.fmi2FreeInstance(c);
  return trace;
}

// Each thread's own communication step, so that no two neighbours compute
// the same values at the same moment.
double stepOf(int thread) { return 0.5 * (1 + thread % 4); }

TEST(WashCycle, RunsRepeatBitForBitAloneAndOnEightThreads) {
  constexpr int kThreads = 8;
  std::vector<Trace> serial(4);
  for (int t = 0; t < 4; ++t) {
    std::string error;
    serial[t] = washCycle("serial", stepOf(t), kMinutes, &error);
    ASSERT_TRUE(error.empty()) << error;
  }
  std::string error;
  EXPECT_TRUE(sameBits(serial[1], washCycle("again", stepOf(1), kMinutes, &error))) << error;

  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &serial, &failures] {
      std::string e;
      const Trace trace = washCycle("thread" + std::to_string(t), stepOf(t), kMinutes, &e);
      if (!e.empty()) failures[t] = e;
      else if (!sameBits(serial[t % 4], trace)) failures[t] = "results differ from the serial run";
    });
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(failures[t].empty()) << "thread " << t << ": " << failures[t];
}

// --- FMU states mid-cycle -------------------------------------------------------

// Ten seconds after the pump, the exchanger's valve and the second consumer
// switched on: events behind it, the water circuit's blocks running.
constexpr double kTaken = 1510.0;
constexpr double kRunOn = 60.0;

struct Instance {
  const Fmi2Api& api = library();
  fmi2Component c = nullptr;
  explicit Instance(fmi2Type type) {
    c = api.fmi2Instantiate("toven", type, kGuid, nullptr, &quiet, fmi2False, fmi2False);
    EXPECT_TRUE(c);
  }
  ~Instance() {
    if (c) api.fmi2FreeInstance(c);
  }
  Image serialize(fmi2FMUstate state) {
    size_t size = 0;
    EXPECT_EQ(fmi2OK, api.fmi2SerializedFMUstateSize(c, state, &size));
    Image image(size);
    EXPECT_EQ(fmi2OK, api.fmi2SerializeFMUstate(c, state, image.data(), size));
    return image;
  }
};

// A Co-Simulation run to kTaken, its state's image, and the uninterrupted
// run on from there. Computed once for the tests below.
struct MidCycle {
  Image image;
  Trace atTaken;  // the recorded values at the taken point
  Trace runOn;
};

const MidCycle& midCycle() {
  static MidCycle m = [] {
    MidCycle r;
    Instance u(fmi2CoSimulation);
    EXPECT_EQ(fmi2OK, start(u.c));
    Trace before;
    EXPECT_EQ(nullptr, step(u.c, 0.0, kTaken, 1.0, &before));
    r.atTaken.assign(before.end() - static_cast<long>(recorded().size()), before.end());
    fmi2FMUstate state = nullptr;
    EXPECT_EQ(fmi2OK, u.api.fmi2GetFMUstate(u.c, &state));
    r.image = u.serialize(state);
    EXPECT_EQ(fmi2OK, u.api.fmi2FreeFMUstate(u.c, &state));
    EXPECT_EQ(nullptr, step(u.c, kTaken, kTaken + kRunOn, 1.0, &r.runOn));
    return r;
  }();
  return m;
}

Trace readRecorded(const Instance& u) {
  Trace values(recorded().size());
  EXPECT_EQ(fmi2OK, u.api.fmi2GetReal(u.c, recorded().data(), values.size(), values.data()));
  return values;
}

TEST(WashCycle, CoSimulationStateTakenMidCycleContinuesBitForBitInAFreshInstance) {
  const MidCycle& m = midCycle();
  ASSERT_FALSE(m.image.empty());
  Instance fresh(fmi2CoSimulation);
  fmi2FMUstate state = nullptr;
  ASSERT_EQ(fmi2OK, fresh.api.fmi2DeSerializeFMUstate(fresh.c, m.image.data(), m.image.size(), &state));
  ASSERT_EQ(fmi2OK, fresh.api.fmi2SetFMUstate(fresh.c, state));
  EXPECT_TRUE(sameBits(m.atTaken, readRecorded(fresh)));
  Trace runOn;
  ASSERT_EQ(nullptr, step(fresh.c, kTaken, kTaken + kRunOn, 1.0, &runOn));
  EXPECT_TRUE(sameBits(m.runOn, runOn));
  EXPECT_EQ(fmi2OK, fresh.api.fmi2FreeFMUstate(fresh.c, &state));
}

// Model Exchange: an instance put at the mid-cycle point (time, inputs and
// states of the Co-Simulation run) and advanced by small explicit steps, with
// every step completed and events iterated as they come.
struct MeRun {
  Instance u{fmi2ModelExchange};
  double t = kTaken;
  bool event(fmi2Status* s) {
    fmi2EventInfo info{};
    info.newDiscreteStatesNeeded = fmi2True;
    for (int k = 0; k < 100 && info.newDiscreteStatesNeeded && *s <= fmi2Warning; ++k)
      *s = u.api.fmi2NewDiscreteStates(u.c, &info);
    return *s <= fmi2Warning && !info.newDiscreteStatesNeeded;
  }
  bool toMidCycle(const Trace& at) {
    fmi2Status s = start(u.c);
    if (!event(&s) || u.api.fmi2EnterContinuousTimeMode(u.c) != fmi2OK) return false;
    s = u.api.fmi2EnterEventMode(u.c);
    if (s <= fmi2Warning) s = scheduleApply(u.api, u.c, &schedule(), kTaken);
    if (s <= fmi2Warning) s = u.api.fmi2SetTime(u.c, kTaken);
    if (s <= fmi2Warning) s = u.api.fmi2SetContinuousStates(u.c, at.data(), kStates);
    return event(&s) && u.api.fmi2EnterContinuousTimeMode(u.c) == fmi2OK;
  }
  // Explicit Euler steps of h, each step's states and derivatives recorded.
  bool advance(int steps, double h, Trace* trace) {
    std::vector<double> x(kStates), dx(kStates);
    for (int k = 0; k < steps; ++k) {
      if (u.api.fmi2GetContinuousStates(u.c, x.data(), kStates) != fmi2OK ||
          u.api.fmi2GetDerivatives(u.c, dx.data(), kStates) != fmi2OK)
        return false;
      trace->insert(trace->end(), x.begin(), x.end());
      trace->insert(trace->end(), dx.begin(), dx.end());
      for (size_t i = 0; i < kStates; ++i) x[i] += h * dx[i];
      t += h;
      fmi2Boolean enterEventMode = fmi2False, terminate = fmi2False;
      if (u.api.fmi2SetTime(u.c, t) != fmi2OK || u.api.fmi2SetContinuousStates(u.c, x.data(), kStates) != fmi2OK ||
          u.api.fmi2CompletedIntegratorStep(u.c, fmi2True, &enterEventMode, &terminate) != fmi2OK || terminate)
        return false;
      if (enterEventMode) {
        fmi2Status s = u.api.fmi2EnterEventMode(u.c);
        if (!event(&s) || u.api.fmi2EnterContinuousTimeMode(u.c) != fmi2OK) return false;
      }
    }
    return true;
  }
};

TEST(WashCycle, ModelExchangeStateTakenMidCycleContinuesBitForBitInAFreshInstance) {
  const MidCycle& m = midCycle();
  constexpr int kSteps = 200;
  constexpr double h = 1e-5;  // below the pipe pressures' time constant
  MeRun maker;
  ASSERT_TRUE(maker.toMidCycle(m.atTaken));
  Trace warmUp, first, second;
  ASSERT_TRUE(maker.advance(kSteps, h, &warmUp));
  fmi2FMUstate state = nullptr;
  ASSERT_EQ(fmi2OK, maker.u.api.fmi2GetFMUstate(maker.u.c, &state));
  const Image image = maker.u.serialize(state);
  ASSERT_EQ(fmi2OK, maker.u.api.fmi2FreeFMUstate(maker.u.c, &state));
  ASSERT_TRUE(maker.advance(kSteps, h, &first));

  MeRun user;
  ASSERT_EQ(fmi2OK, user.u.api.fmi2DeSerializeFMUstate(user.u.c, image.data(), image.size(), &state));
  ASSERT_EQ(fmi2OK, user.u.api.fmi2SetFMUstate(user.u.c, state));
  ASSERT_TRUE(user.advance(kSteps, h, &second));
  EXPECT_TRUE(sameBits(first, second));
  EXPECT_EQ(fmi2OK, user.u.api.fmi2FreeFMUstate(user.u.c, &state));
}

// Where a field of the image's delay-buffer record sits.
size_t delayFieldAt(const Image& image, size_t field) {
  return blockAt(image) + offsetof(toven::ModelData, delayBuffers) + field;
}

// The block's one delay buffer of 20000 points, allocated at the first
// evaluation: its time and value halves close the state's own image.
TEST(WashCycle, MidCycleImageCarriesTheDelayBufferContents) {
  const Image& image = midCycle().image;
  const Layout l = layoutOf(image);
  EXPECT_EQ(40000u, l.counts.back());
  EXPECT_EQ(u32At(image, 4), l.element[elementDelayContents] + 40000 * sizeof(double));
  int size = 0;
  std::memcpy(&size, image.data() + delayFieldAt(image, offsetof(DelayBuffer, size)), sizeof size);
  EXPECT_EQ(20000, size);
}

// An image whose delay contents are a single double (with its count and
// length consistent): what a library without the delay buffer wrote.
void withoutDelayContents(Image* i) {
  const Layout l = layoutOf(*i);
  const size_t at = l.element[elementDelayContents];
  const size_t cut = (l.counts.back() - 1) * sizeof(double);
  i->erase(i->begin() + static_cast<long>(at + sizeof(double)), i->begin() + static_cast<long>(at + sizeof(double) + cut));
  putU32(i, l.countsAt + 4 * (l.counts.size() - 1), 1);
  putU32(i, 4, static_cast<uint32_t>(u32At(*i, 4) - cut));
}

// Refused with its message; the instance keeps its own situation and steps on
// as if nothing had been offered.
TEST(WashCycle, DamagedMidCycleImagesAreRefusedAndTheInstanceRunsOn) {
  const MidCycle& m = midCycle();
  const Image& good = m.image;
  const size_t blockBytes = u32At(good, layoutOf(good).element[elementBlock]);
  const std::string blockMessage = "fmi2SerializeFMUstate: data block of the image has ";
  auto didField = [](size_t field) { return [field](const Image& i) { return blockAt(i) + field; }; };
  const size_t lambdaAt = didField(offsetof(Did, lambda))(good);
  const size_t iterationAt = didField(offsetof(Did, restartIteration))(good);
  const size_t mode = layoutOf(good).element[elementState];
  const size_t order = integratorOrderAt(good);
  const size_t part = u32At(good, 4);
  const Damage damages[] = {
      {"truncated", [](Image* i) { i->resize(i->size() / 2); }, "fmi2SerializeFMUstate: tpl_load failed"},
      {"one count changed", [](Image* i) { putU32(i, layoutOf(*i).countsAt, u32At(*i, layoutOf(*i).countsAt) + 1); },
       "fmi2SerializeFMUstate: tpl_load failed"},
      {"trailing bytes", [](Image* i) { i->insert(i->end(), 16, '\0'); }, "fmi2SerializeFMUstate: tpl_load failed"},
      {"smaller data block", [](Image* i) { resizeBlock(i, -8); }, nullptr},
      {"larger data block", [](Image* i) { resizeBlock(i, 8); }, nullptr},
      {"reserved mode", [mode](Image* i) { putInt(i, mode, 2); },
       "fmi2SerializeFMUstate: mode 2 of the image is out of range"},
      {"homotopy parameter not a number", [lambdaAt](Image* i) { putDouble(i, lambdaAt, std::nan("")); },
       "fmi2SerializeFMUstate: homotopy state of the image is out of range"},
      {"negative event iteration count", [iterationAt](Image* i) { putInt(i, iterationAt, -5); },
       "fmi2SerializeFMUstate: event iteration count -5 of the image is out of range"},
      {"integrator order out of range", [order](Image* i) { putDouble(i, order, 9.0); },
       "fmi2SerializeFMUstate: integrator history of the image does not fit"},
      {"no integrator part", [part](Image* i) { (*i)[part] = 'x'; }, "fmi2SerializeFMUstate: tpl_load failed"},
      {"delay contents of another count", withoutDelayContents, "fmi2SerializeFMUstate: tpl_load failed"},
      {"delay buffer of another size",
       [](Image* i) { putInt(i, delayFieldAt(*i, offsetof(DelayBuffer, size)), 40000); },
       "fmi2SerializeFMUstate: delay buffer 0 of the image does not fit"},
      {"delay end beyond its buffer",
       [](Image* i) { putInt(i, delayFieldAt(*i, offsetof(DelayBuffer, last)), 20000); },
       "fmi2SerializeFMUstate: delay buffer 0 of the image does not fit"},
      {"negative delay read position",
       [](Image* i) { putInt(i, delayFieldAt(*i, offsetof(DelayBuffer, current)), -1); },
       "fmi2SerializeFMUstate: delay buffer 0 of the image does not fit"},
  };

  Instance u(fmi2CoSimulation);
  std::vector<std::string> messages;
  fmi2CallbackFunctions logging = quiet;
  logging.componentEnvironment = &messages;
  logging.logger = warnings;
  u.api.fmi2FreeInstance(u.c);
  u.c = u.api.fmi2Instantiate("toven", fmi2CoSimulation, kGuid, nullptr, &logging, fmi2False, fmi2False);
  ASSERT_TRUE(u.c);
  fmi2FMUstate state = nullptr;
  ASSERT_EQ(fmi2OK, u.api.fmi2DeSerializeFMUstate(u.c, good.data(), good.size(), &state));
  ASSERT_EQ(fmi2OK, u.api.fmi2SetFMUstate(u.c, state));
  const Trace now = readRecorded(u);

  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    Image bad = good;
    d.apply(&bad);
    messages.clear();
    fmi2FMUstate into = state;
    EXPECT_EQ(fmi2Warning, u.api.fmi2DeSerializeFMUstate(u.c, bad.data(), bad.size(), &into));
    EXPECT_EQ(state, into);
    std::string expected = d.message ? d.message
                                     : blockMessage + std::to_string(bad.size() > good.size() ? blockBytes + 8
                                                                                              : blockBytes - 8) +
                                           " bytes, expected " + std::to_string(blockBytes);
    bool said = false;
    for (const std::string& text : messages) said = said || text == expected;
    EXPECT_TRUE(said) << expected;
    EXPECT_TRUE(sameBits(now, readRecorded(u)));
  }

  // The state handle still holds the good image: the run on is the
  // uninterrupted one.
  ASSERT_EQ(fmi2OK, u.api.fmi2SetFMUstate(u.c, state));
  Trace runOn;
  ASSERT_EQ(nullptr, step(u.c, kTaken, kTaken + kRunOn, 1.0, &runOn));
  EXPECT_TRUE(sameBits(m.runOn, runOn));
  EXPECT_EQ(fmi2OK, u.api.fmi2FreeFMUstate(u.c, &state));
}

}  // namespace
