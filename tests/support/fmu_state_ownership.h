#ifndef TVX_TESTS_SUPPORT_FMU_STATE_OWNERSHIP_H
#define TVX_TESTS_SUPPORT_FMU_STATE_OWNERSHIP_H

// FMU states as an importer holds them, for either model library: handles
// reused by captures and de-serialisations in any order, states that outlive
// the instance that took them and are restored and released through another.
// Every instance runs on an importer heap that counts what it hands out and
// poisons what it gets back, so that a block freed twice, freed through the
// wrong record or read after its release shows.

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/fmi2_importer.h"

namespace state_ownership {

// ---- the importer's heaps -------------------------------------------------------

// Two importer heaps, so that instances with allocators of their own show
// which one a state's memory goes back to.
struct Heap {
  std::mutex lock;
  std::map<void*, size_t> live;  // block -> bytes
  long badFrees = 0;             // not handed out by this heap, or given back twice
};

template <int N>
Heap& heap() {
  static Heap h;
  return h;
}

template <int N>
void* heapAllocate(size_t count, size_t size) {
  const size_t bytes = (count ? count : 1) * (size ? size : 1);
  void* p = calloc(1, bytes);
  if (!p) return nullptr;
  Heap& h = heap<N>();
  std::lock_guard<std::mutex> g(h.lock);
  h.live[p] = bytes;
  return p;
}

template <int N>
void heapFree(void* p) {
  if (!p) return;
  Heap& h = heap<N>();
  std::lock_guard<std::mutex> g(h.lock);
  auto it = h.live.find(p);
  if (it == h.live.end()) {
    ++h.badFrees;  // left alone: freeing it would end the test program
    return;
  }
  memset(p, 0xA5, it->second);
  h.live.erase(it);
  free(p);
}

template <int N>
size_t liveBlocks() {
  std::lock_guard<std::mutex> g(heap<N>().lock);
  return heap<N>().live.size();
}

template <int N>
long badFrees() {
  std::lock_guard<std::mutex> g(heap<N>().lock);
  return heap<N>().badFrees;
}

// ---- the unit under test -------------------------------------------------------

// A model library and how to drive it a little.
struct Unit {
  const Fmi2Api* api;
  const char* guid;
  size_t nStates;
  std::vector<fmi2ValueReference> recorded;  // read after every step
  double meStep;                             // an importer's explicit Euler step
  double csStep;                             // a communication step
  std::function<fmi2Status(const Fmi2Api&, fmi2Component)> setInputs;  // before initialisation; may be empty
};

struct Message {
  fmi2Status status;
  std::string text;
};

inline void logTo(fmi2ComponentEnvironment env, fmi2String, fmi2Status status, fmi2String, fmi2String message,
                  ...) {
  char text[4096];
  va_list args;
  va_start(args, message);
  vsnprintf(text, sizeof text, message ? message : "", args);
  va_end(args);
  static_cast<std::vector<Message>*>(env)->push_back({status, text});
}

using Trace = std::vector<double>;

inline bool sameBits(const Trace& a, const Trace& b) {
  return a.size() == b.size() && memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// One instance through initialisation, stepping on; its messages kept.
struct Instance {
  const Unit& unit;
  fmi2Type type;
  std::vector<Message> log;
  fmi2CallbackFunctions cb{logTo, heapAllocate<0>, heapFree<0>, nullptr, &log};
  fmi2Component c = nullptr;
  double time = 0.0;

  // heapIndex 0 or 1: the importer's heap this instance allocates from.
  Instance(const Unit& u, fmi2Type t, int heapIndex = 0) : unit(u), type(t) {
    if (heapIndex == 1) {
      cb.allocateMemory = heapAllocate<1>;
      cb.freeMemory = heapFree<1>;
    }
    c = u.api->fmi2Instantiate("owner", type, u.guid, nullptr, &cb, fmi2False, fmi2True);
    EXPECT_TRUE(c);
  }
  ~Instance() { release(); }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;
  void release() {
    if (c) unit.api->fmi2FreeInstance(c);
    c = nullptr;
  }
  const Fmi2Api& api() const { return *unit.api; }

  std::string dump() const {
    std::string out;
    for (const Message& m : log) out += "[" + std::to_string(static_cast<int>(m.status)) + "] " + m.text + "\n";
    return out;
  }
  bool loggedAbove(fmi2Status status) const {
    for (const Message& m : log)
      if (m.status > status) return true;
    return false;
  }

  bool eventIteration() {
    fmi2EventInfo info{};
    info.newDiscreteStatesNeeded = fmi2True;
    for (int k = 0; k < 100 && info.newDiscreteStatesNeeded; ++k)
      if (api().fmi2NewDiscreteStates(c, &info) > fmi2Warning) return false;
    return !info.newDiscreteStatesNeeded;
  }

  // Through initialisation (Model Exchange: into continuous-time mode);
  // false at the first failing call.
  bool start() {
    const Fmi2Api& f = api();
    return f.fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0) == fmi2OK &&
           (!unit.setInputs || unit.setInputs(f, c) <= fmi2Warning) && f.fmi2EnterInitializationMode(c) == fmi2OK &&
           f.fmi2ExitInitializationMode(c) == fmi2OK &&
           (type == fmi2CoSimulation || (eventIteration() && f.fmi2EnterContinuousTimeMode(c) == fmi2OK));
  }

  // The recorded values now.
  Trace read() {
    Trace v(unit.recorded.size());
    EXPECT_EQ(fmi2OK, api().fmi2GetReal(c, unit.recorded.data(), v.size(), v.data())) << dump();
    return v;
  }

  // Steps on (Euler steps of the importer, or communication steps), the
  // recorded values appended after each. false at the first failing call.
  bool advance(int steps, Trace* trace = nullptr) {
    for (int k = 0; k < steps; ++k) {
      if (type == fmi2CoSimulation) {
        if (api().fmi2DoStep(c, time, unit.csStep, fmi2True) != fmi2OK) return false;
        time += unit.csStep;
      } else {
        std::vector<double> x(unit.nStates), dx(unit.nStates);
        if (api().fmi2GetContinuousStates(c, x.data(), x.size()) != fmi2OK ||
            api().fmi2GetDerivatives(c, dx.data(), dx.size()) != fmi2OK)
          return false;
        for (size_t i = 0; i < x.size(); ++i) x[i] += unit.meStep * dx[i];
        time += unit.meStep;
        fmi2Boolean enterEventMode = fmi2False, terminate = fmi2False;
        if (api().fmi2SetTime(c, time) != fmi2OK || api().fmi2SetContinuousStates(c, x.data(), x.size()) != fmi2OK ||
            api().fmi2CompletedIntegratorStep(c, fmi2True, &enterEventMode, &terminate) != fmi2OK || terminate)
          return false;
        if (enterEventMode && (api().fmi2EnterEventMode(c) != fmi2OK || !eventIteration() ||
                               api().fmi2EnterContinuousTimeMode(c) != fmi2OK))
          return false;
      }
      if (trace) {
        const Trace v = read();
        trace->insert(trace->end(), v.begin(), v.end());
      }
    }
    return true;
  }

  // The time a restore of a state taken at `at` brings back.
  void restored(double at) { time = at; }

  std::vector<char> serialize(fmi2FMUstate state) {
    size_t size = 0;
    EXPECT_EQ(fmi2OK, api().fmi2SerializedFMUstateSize(c, state, &size)) << dump();
    std::vector<char> image(size);
    EXPECT_EQ(fmi2OK, api().fmi2SerializeFMUstate(c, state, image.data(), image.size())) << dump();
    return image;
  }
};

// The state's own image without the integrator's part that follows it in a
// Co-Simulation image (its length stands in the image's header).
inline std::vector<char> withoutIntegratorPart(std::vector<char> image) {
  uint32_t own = 0;
  memcpy(&own, image.data() + 4, sizeof own);
  if (own < image.size()) image.resize(own);
  return image;
}

// Everything the instances and states of a sequence took is given back, once,
// each block to the heap it came from.
class Balance {
 public:
  Balance() : live_{liveBlocks<0>(), liveBlocks<1>()}, bad_{badFrees<0>(), badFrees<1>()} {}
  void expectBalanced() const {
    EXPECT_EQ(live_[0], liveBlocks<0>()) << "blocks of the first heap left";
    EXPECT_EQ(live_[1], liveBlocks<1>()) << "blocks of the second heap left";
    EXPECT_EQ(bad_[0], badFrees<0>()) << "blocks given back to the first heap twice or wrongly";
    EXPECT_EQ(bad_[1], badFrees<1>()) << "blocks given back to the second heap twice or wrongly";
  }

 private:
  size_t live_[2];
  long bad_[2];
};

// ---- the sequences -------------------------------------------------------------

// A handle filled by a de-serialisation takes a capture: the instance runs on,
// and the state restores, serialises and releases like a captured one.
// intoCaptured: the handle held a captured state before the image was read
// into it. integratorPart: the image carries the integrator's history.
inline void captureIntoDeserialisedHandle(const Unit& unit, fmi2Type type, bool intoCaptured, bool integratorPart) {
  Balance balance;
  {
    Instance a(unit, type);
    ASSERT_TRUE(a.start()) << a.dump();
    ASSERT_TRUE(a.advance(3)) << a.dump();
    fmi2FMUstate taken = nullptr;
    ASSERT_EQ(fmi2OK, a.api().fmi2GetFMUstate(a.c, &taken)) << a.dump();
    std::vector<char> image = a.serialize(taken);
    if (!integratorPart) image = withoutIntegratorPart(image);
    ASSERT_EQ(fmi2OK, a.api().fmi2FreeFMUstate(a.c, &taken));
    ASSERT_TRUE(a.advance(2)) << a.dump();

    fmi2FMUstate handle = nullptr;
    if (intoCaptured) {
      ASSERT_EQ(fmi2OK, a.api().fmi2GetFMUstate(a.c, &handle)) << a.dump();
    }
    fmi2FMUstate given = handle;
    ASSERT_EQ(fmi2OK, a.api().fmi2DeSerializeFMUstate(a.c, image.data(), image.size(), &handle)) << a.dump();
    if (intoCaptured) {
      EXPECT_EQ(given, handle);
    }

    a.log.clear();
    given = handle;
    ASSERT_EQ(fmi2OK, a.api().fmi2GetFMUstate(a.c, &handle)) << a.dump();
    EXPECT_EQ(given, handle);
    EXPECT_FALSE(a.loggedAbove(fmi2OK)) << a.dump();
    const double at = a.time;
    const Trace atCapture = a.read();

    // The instance runs on; the handle brings it back to the capture, and the
    // run repeats bit for bit.
    Trace first, second;
    ASSERT_TRUE(a.advance(3, &first)) << a.dump();
    ASSERT_EQ(fmi2OK, a.api().fmi2SetFMUstate(a.c, handle)) << a.dump();
    a.restored(at);
    EXPECT_TRUE(sameBits(atCapture, a.read()));
    ASSERT_TRUE(a.advance(3, &second)) << a.dump();
    EXPECT_TRUE(sameBits(first, second));

    // Its image restores the same situation in a fresh instance.
    const std::vector<char> again = a.serialize(handle);
    Instance b(unit, type);
    fmi2FMUstate copy = nullptr;
    ASSERT_EQ(fmi2OK, b.api().fmi2DeSerializeFMUstate(b.c, again.data(), again.size(), &copy)) << b.dump();
    ASSERT_EQ(fmi2OK, b.api().fmi2SetFMUstate(b.c, copy)) << b.dump();
    b.restored(at);
    EXPECT_TRUE(sameBits(atCapture, b.read()));
    EXPECT_EQ(fmi2OK, b.api().fmi2FreeFMUstate(b.c, &copy));
    EXPECT_EQ(fmi2OK, a.api().fmi2FreeFMUstate(a.c, &handle));
    EXPECT_EQ(nullptr, handle);
  }
  balance.expectBalanced();
}

// A state taken from A outlives A: B restores it, steps on from it and
// releases it.
inline void stateOutlivesItsInstance(const Unit& unit, fmi2Type type) {
  Balance balance;
  {
    auto a = std::make_unique<Instance>(unit, type);
    ASSERT_TRUE(a->start()) << a->dump();
    ASSERT_TRUE(a->advance(3)) << a->dump();
    fmi2FMUstate state = nullptr;
    ASSERT_EQ(fmi2OK, a->api().fmi2GetFMUstate(a->c, &state)) << a->dump();
    const double at = a->time;
    const Trace atCapture = a->read();
    Trace first;
    ASSERT_TRUE(a->advance(3, &first)) << a->dump();
    a.reset();

    Instance b(unit, type, 1);
    ASSERT_TRUE(b.start()) << b.dump();
    ASSERT_TRUE(b.advance(1)) << b.dump();
    ASSERT_EQ(fmi2OK, b.api().fmi2SetFMUstate(b.c, state)) << b.dump();
    b.restored(at);
    EXPECT_TRUE(sameBits(atCapture, b.read()));
    Trace second;
    ASSERT_TRUE(b.advance(3, &second)) << b.dump();
    EXPECT_TRUE(sameBits(first, second));
    // Captured into by B, then released through B.
    ASSERT_EQ(fmi2OK, b.api().fmi2GetFMUstate(b.c, &state)) << b.dump();
    EXPECT_EQ(fmi2OK, b.api().fmi2FreeFMUstate(b.c, &state));
    EXPECT_EQ(nullptr, state);
    EXPECT_FALSE(b.loggedAbove(fmi2OK)) << b.dump();
  }
  balance.expectBalanced();
}

// B reads an image into a handle A captured, and B goes first: the handle
// stays A's to restore and release.
inline void deserialisedIntoAnotherInstancesHandle(const Unit& unit, fmi2Type type) {
  Balance balance;
  {
    Instance a(unit, type);
    ASSERT_TRUE(a.start()) << a.dump();
    ASSERT_TRUE(a.advance(2)) << a.dump();
    fmi2FMUstate handle = nullptr;
    ASSERT_EQ(fmi2OK, a.api().fmi2GetFMUstate(a.c, &handle)) << a.dump();

    auto b = std::make_unique<Instance>(unit, type, 1);
    ASSERT_TRUE(b->start()) << b->dump();
    ASSERT_TRUE(b->advance(4)) << b->dump();
    fmi2FMUstate ofB = nullptr;
    ASSERT_EQ(fmi2OK, b->api().fmi2GetFMUstate(b->c, &ofB)) << b->dump();
    const double at = b->time;
    const Trace atCapture = b->read();
    const std::vector<char> image = b->serialize(ofB);
    ASSERT_EQ(fmi2OK, b->api().fmi2FreeFMUstate(b->c, &ofB));
    fmi2FMUstate given = handle;
    ASSERT_EQ(fmi2OK, b->api().fmi2DeSerializeFMUstate(b->c, image.data(), image.size(), &handle)) << b->dump();
    EXPECT_EQ(given, handle);
    Trace first;
    ASSERT_TRUE(b->advance(2, &first)) << b->dump();
    b.reset();

    ASSERT_EQ(fmi2OK, a.api().fmi2SetFMUstate(a.c, handle)) << a.dump();
    a.restored(at);
    EXPECT_TRUE(sameBits(atCapture, a.read()));
    Trace second;
    ASSERT_TRUE(a.advance(2, &second)) << a.dump();
    EXPECT_TRUE(sameBits(first, second));
    EXPECT_EQ(fmi2OK, a.api().fmi2FreeFMUstate(a.c, &handle));
    EXPECT_FALSE(a.loggedAbove(fmi2OK)) << a.dump();
  }
  balance.expectBalanced();
}

// Captures and de-serialisations into the handles of one instance, released
// between them in an order that once freed a block twice.
inline void handlesReusedOnOneInstance(const Unit& unit, fmi2Type type) {
  Balance balance;
  {
    Instance a(unit, type);
    ASSERT_TRUE(a.start()) << a.dump();
    ASSERT_TRUE(a.advance(2)) << a.dump();
    fmi2FMUstate s1 = nullptr, s2 = nullptr, s3 = nullptr;
    ASSERT_EQ(fmi2OK, a.api().fmi2GetFMUstate(a.c, &s1)) << a.dump();
    ASSERT_TRUE(a.advance(1)) << a.dump();
    ASSERT_EQ(fmi2OK, a.api().fmi2GetFMUstate(a.c, &s2)) << a.dump();
    const double at2 = a.time;
    const Trace atS2 = a.read();
    const std::vector<char> image = a.serialize(s2);

    ASSERT_EQ(fmi2OK, a.api().fmi2DeSerializeFMUstate(a.c, image.data(), image.size(), &s1)) << a.dump();
    ASSERT_EQ(fmi2OK, a.api().fmi2FreeFMUstate(a.c, &s1));
    ASSERT_TRUE(a.advance(1)) << a.dump();
    ASSERT_EQ(fmi2OK, a.api().fmi2GetFMUstate(a.c, &s3)) << a.dump();
    ASSERT_EQ(fmi2OK, a.api().fmi2DeSerializeFMUstate(a.c, image.data(), image.size(), &s2)) << a.dump();
    ASSERT_EQ(fmi2OK, a.api().fmi2FreeFMUstate(a.c, &s2));

    // The one left is whole.
    ASSERT_TRUE(a.advance(1)) << a.dump();
    ASSERT_EQ(fmi2OK, a.api().fmi2SetFMUstate(a.c, s3)) << a.dump();
    ASSERT_EQ(fmi2OK, a.api().fmi2DeSerializeFMUstate(a.c, image.data(), image.size(), &s3)) << a.dump();
    ASSERT_EQ(fmi2OK, a.api().fmi2SetFMUstate(a.c, s3)) << a.dump();
    a.restored(at2);
    EXPECT_TRUE(sameBits(atS2, a.read()));
    EXPECT_EQ(fmi2OK, a.api().fmi2FreeFMUstate(a.c, &s3));
    EXPECT_FALSE(a.loggedAbove(fmi2OK)) << a.dump();
  }
  balance.expectBalanced();
}

// Releasing an instance leaves its states to the importer: the instance's own
// blocks are given back, the states' stay live and usable, and releasing them
// through an instance on another heap gives them back to theirs.
inline void releaseLeavesStatesHeld(const Unit& unit, fmi2Type type) {
  Balance balance;
  {
    const size_t before = liveBlocks<0>();
    auto a = std::make_unique<Instance>(unit, type);
    ASSERT_TRUE(a->start()) << a->dump();
    ASSERT_TRUE(a->advance(1)) << a->dump();
    const size_t withoutStates = liveBlocks<0>();
    fmi2FMUstate captured = nullptr, read = nullptr;
    ASSERT_EQ(fmi2OK, a->api().fmi2GetFMUstate(a->c, &captured)) << a->dump();
    const std::vector<char> image = a->serialize(captured);
    ASSERT_EQ(fmi2OK, a->api().fmi2DeSerializeFMUstate(a->c, image.data(), image.size(), &read)) << a->dump();
    const size_t ofStates = liveBlocks<0>() - withoutStates;
    EXPECT_GT(ofStates, 0u);
    a.reset();
    EXPECT_EQ(before + ofStates, liveBlocks<0>());

    Instance b(unit, type, 1);
    ASSERT_TRUE(b.start()) << b.dump();
    ASSERT_EQ(fmi2OK, b.api().fmi2SetFMUstate(b.c, read)) << b.dump();
    EXPECT_EQ(image, b.serialize(captured));
    EXPECT_EQ(fmi2OK, b.api().fmi2FreeFMUstate(b.c, &captured));
    EXPECT_EQ(fmi2OK, b.api().fmi2FreeFMUstate(b.c, &read));
    EXPECT_EQ(before, liveBlocks<0>());
  }
  balance.expectBalanced();
}

// Runs a sequence on an instance of each interface.
inline void onBothInterfaces(const Unit& unit, void (*sequence)(const Unit&, fmi2Type)) {
  for (fmi2Type type : {fmi2ModelExchange, fmi2CoSimulation}) {
    SCOPED_TRACE(type == fmi2ModelExchange ? "Model Exchange" : "Co-Simulation");
    sequence(unit, type);
  }
}

// Captures into de-serialised handles on both interfaces: into a new handle
// or one a capture filled first, from an image with and without the
// integrator's part.
inline void capturesIntoDeserialisedHandles(const Unit& unit) {
  onBothInterfaces(unit, [](const Unit& u, fmi2Type type) {
    for (bool intoCaptured : {false, true})
      for (bool integratorPart : {true, false}) {
        SCOPED_TRACE(std::string(intoCaptured ? "into a captured handle" : "new handle") +
                     (integratorPart ? "" : ", image without the integrator's part"));
        captureIntoDeserialisedHandle(u, type, intoCaptured, integratorPart);
      }
  });
}

}  // namespace state_ownership

#endif
