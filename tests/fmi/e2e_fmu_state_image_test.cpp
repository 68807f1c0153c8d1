// FMU-state images of Pendra_Mass through the exported functions: size,
// serialise, de-serialise and restore, also into another instance after the
// one that made the image is gone; and damaged images, which must change
// nothing.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "e2e_harness.h"
#include "support/fmu_state_image.h"
#include "runtime/delay.h"
#include "models/pendra_mass/model_data.h"

namespace e2e {
namespace {

using namespace state_image;

// The same three outputs as in read; their count of 3 is part of the Situation layout.
constexpr fmi2ValueReference kOutputs[] = {kMassPosition, kMassVelocity, kAcceleration};

struct Situation {
  // Holds 1 + 2 kStates + 3 doubles, compared bit for bit; vectors of different length are never
  // equal.
  std::vector<double> values;  // time, states, derivatives, outputs
  bool operator==(const Situation& o) const {
    return values.size() == o.values.size() &&
           std::memcmp(values.data(), o.values.data(), values.size() * sizeof(double)) == 0;
  }
};

struct Unit {
  const Fmi2Api& api = library();
  Recorder rec;
  fmi2CallbackFunctions cb = callbacks(&rec);
  fmi2Component c = nullptr;
  // Stored so that start and advance can pick the Co-Simulation or the Model Exchange path.
  fmi2Type type;

  explicit Unit(fmi2Type t) : type(t) {
    c = api.fmi2Instantiate("pendra", type, kGuid, nullptr, &cb, fmi2False, fmi2True);
    EXPECT_TRUE(c);
  }
  ~Unit() { release(); }
  void release() {
    if (c) api.fmi2FreeInstance(c);
    c = nullptr;
  }
  void start(double force) {
    ASSERT_EQ(fmi2OK, api.fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0));
    ASSERT_EQ(fmi2OK, api.fmi2EnterInitializationMode(c));
    ASSERT_EQ(fmi2OK, api.fmi2SetReal(c, &kForce, 1, &force));
    ASSERT_EQ(fmi2OK, api.fmi2ExitInitializationMode(c));
    // A Co-Simulation instance can step once initialisation is over; only Model Exchange goes on
    // through the event update into continuous time.
    if (type == fmi2CoSimulation) return;
    fmi2EventInfo info{};
    ASSERT_EQ(fmi2OK, api.fmi2NewDiscreteStates(c, &info));
    ASSERT_EQ(fmi2OK, api.fmi2EnterContinuousTimeMode(c));
  }
  Situation read() {
    Situation s;
    // values[0] is the time, the states start at 1, the derivatives at 1 + kStates and the outputs
    // at 1 + 2 kStates.
    s.values.resize(1 + 2 * kStates + 3);
    double* v = s.values.data();
    EXPECT_EQ(fmi2OK, api.fmi2GetReal(c, &kTime, 1, v)) << rec.dump();
    EXPECT_EQ(fmi2OK, api.fmi2GetReal(c, kStateRefs, kStates, v + 1));
    EXPECT_EQ(fmi2OK, api.fmi2GetReal(c, kDerivativeRefs, kStates, v + 1 + kStates));
    EXPECT_EQ(fmi2OK, api.fmi2GetReal(c, kOutputs, 3, v + 1 + 2 * kStates));
    return s;
  }
  // Importer's Euler steps (Model Exchange) or communication steps.
  std::vector<Situation> advance(int steps) {
    std::vector<Situation> trace;
    // Co-Simulation takes one step of 0.1 from the reported time. Model Exchange takes an explicit
    // Euler step of 0.01 and, unlike the capture test's euler, does not call
    // fmi2CompletedIntegratorStep.
    for (int k = 0; k < steps; ++k) {
      Situation s = read();
      const double t = s.values[0];
      if (type == fmi2CoSimulation) {
        EXPECT_EQ(fmi2OK, api.fmi2DoStep(c, t, 0.1, fmi2False)) << rec.dump();
      } else {
        std::vector<double> x(s.values.begin() + 1, s.values.begin() + 1 + kStates);
        for (size_t i = 0; i < kStates; ++i) x[i] += 0.01 * s.values[1 + kStates + i];
        EXPECT_EQ(fmi2OK, api.fmi2SetTime(c, t + 0.01));
        EXPECT_EQ(fmi2OK, api.fmi2SetContinuousStates(c, x.data(), kStates));
      }
      trace.push_back(read());
    }
    return trace;
  }
  Image serialize(fmi2FMUstate state) {
    size_t size = 0;
    // The size is asked for first and the image is written into a buffer of exactly that size. The
    // buffer is returned even if a call failed; the EXPECT records the failure.
    EXPECT_EQ(fmi2OK, api.fmi2SerializedFMUstateSize(c, state, &size)) << rec.dump();
    Image image(size);
    EXPECT_EQ(fmi2OK, api.fmi2SerializeFMUstate(c, state, image.data(), image.size())) << rec.dump();
    return image;
  }
  // Starts under a constant force, advances and takes a state: its image,
  // and the situation at that point.
  Image capture(int steps, fmi2FMUstate* state, Situation* captured) {
    // Calls start, so capture works only on an instance that has just been instantiated.
    start(2.0);
    advance(steps);
    EXPECT_EQ(fmi2OK, api.fmi2GetFMUstate(c, state));
    *captured = read();
    return serialize(*state);
  }
};

// Counting allocations that are still live: every test must give back what
// it took.
class E2eFmuStateImage : public ::testing::Test {
 protected:
  // Live allocations are counted before and after each test. Any state or buffer that is not freed
  // makes TearDown fail. The Units are locals of the test body, so they are already destroyed when
  // TearDown runs.
  void SetUp() override { liveAtStart = live(); }
  void TearDown() override { EXPECT_EQ(liveAtStart, live()); }
  static size_t live() {
    std::lock_guard<std::mutex> g(allocations().lock);
    return allocations().live.size();
  }
  size_t liveAtStart = 0;
};

void roundTripIntoAnotherInstance(fmi2Type type) {
  Image image;
  Situation captured;
  std::vector<Situation> first;
  {
    Unit maker(type);
    fmi2FMUstate state = nullptr;
    // The maker's state is serialised and then freed, and the maker runs 10 more steps. It is
    // destroyed at the end of the block, so only the image carries the situation into user.
    image = maker.capture(20, &state, &captured);
    ASSERT_EQ(fmi2OK, maker.api.fmi2FreeFMUstate(maker.c, &state));
    first = maker.advance(10);
  }  // the instance that made the image is gone

  Unit user(type);
  fmi2FMUstate state = nullptr;
  // De-serialising into a null handle must hand out a new state.
  ASSERT_EQ(fmi2OK, user.api.fmi2DeSerializeFMUstate(user.c, image.data(), image.size(), &state)) << user.rec.dump();
  ASSERT_TRUE(state);
  ASSERT_EQ(fmi2OK, user.api.fmi2SetFMUstate(user.c, state)) << user.rec.dump();
  EXPECT_TRUE(captured == user.read());
  const std::vector<Situation> second = user.advance(10);
  ASSERT_EQ(first.size(), second.size());
  for (size_t k = 0; k < first.size(); ++k) EXPECT_TRUE(first[k] == second[k]) << "step " << k;
  EXPECT_EQ(fmi2OK, user.api.fmi2FreeFMUstate(user.c, &state));
}

TEST_F(E2eFmuStateImage, ModelExchangeImageContinuesInAnotherInstance) {
  roundTripIntoAnotherInstance(fmi2ModelExchange);
}

TEST_F(E2eFmuStateImage, CoSimulationImageContinuesInAnotherInstance) {
  roundTripIntoAnotherInstance(fmi2CoSimulation);
}

TEST_F(E2eFmuStateImage, SizeIsTheImageLengthAndOneByteShortFails) {
  Unit u(fmi2ModelExchange);
  u.start(1.0);
  fmi2FMUstate state = nullptr;
  ASSERT_EQ(fmi2OK, u.api.fmi2GetFMUstate(u.c, &state));
  // Every bit is set, so a call that left the value untouched would fail the range checks below.
  size_t size = ~static_cast<size_t>(0);  // every byte must be written
  ASSERT_EQ(fmi2OK, u.api.fmi2SerializedFMUstateSize(u.c, state, &size));
  // 40000 doubles of the delay buffer and the rest of the state.
  EXPECT_GT(size, 40000u * sizeof(double));
  // With doubles of 8 bytes, the size must lie strictly between 320000 and 328192.
  EXPECT_LT(size, 40000u * sizeof(double) + 8192u);

  Image image(size);
  EXPECT_EQ(fmi2OK, u.api.fmi2SerializeFMUstate(u.c, state, image.data(), size));
  // The image starts with the bytes "tpl" and records its own total length as 32 bits at byte
  // offset 4, read here in host byte order. memcpy avoids an unaligned read.
  EXPECT_EQ(0, std::memcmp(image.data(), "tpl", 3));
  uint32_t total = 0;
  std::memcpy(&total, image.data() + 4, 4);
  EXPECT_EQ(size, total);

  const Situation before = u.read();
  u.rec.clear();
  // A buffer one byte short is refused with a warning, and the instance's situation is left
  // untouched.
  EXPECT_EQ(fmi2Warning, u.api.fmi2SerializeFMUstate(u.c, state, image.data(), size - 1));
  EXPECT_TRUE(u.rec.has("fmi2SerializeFMUstate: tpl_dump failed", fmi2Warning)) << u.rec.dump();
  EXPECT_TRUE(before == u.read());
  EXPECT_EQ(fmi2OK, u.api.fmi2FreeFMUstate(u.c, &state));
}

TEST_F(E2eFmuStateImage, NullArgumentsAreRefused) {
  Unit u(fmi2ModelExchange);
  u.start(1.0);
  fmi2FMUstate state = nullptr;
  ASSERT_EQ(fmi2OK, u.api.fmi2GetFMUstate(u.c, &state));
  size_t size = 0;
  char byte = 0;
  // Each call runs while the array is built, in this order. The loop then checks each status and
  // that its message was recorded.
  struct Case {
    fmi2Status status;
    const char* text;
  } cases[] = {
      {u.api.fmi2SerializedFMUstateSize(u.c, nullptr, &size), "fmi2SerializedFMUstateSize: FMUstate == NULL"},
      {u.api.fmi2SerializedFMUstateSize(u.c, state, nullptr), "fmi2SerializedFMUstateSize: size == NULL"},
      {u.api.fmi2SerializeFMUstate(u.c, nullptr, &byte, 1), "fmi2SerializeFMUstate: FMUstate == NULL"},
      {u.api.fmi2SerializeFMUstate(u.c, state, nullptr, 1), "fmi2SerializeFMUstate: serializedState == NULL"},
      {u.api.fmi2DeSerializeFMUstate(u.c, nullptr, 1, &state), "fmi2SerializeFMUstate: serializedState == NULL"},
      {u.api.fmi2DeSerializeFMUstate(u.c, &byte, 1, nullptr), "fmi2SerializeFMUstate: FMUstate == NULL"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(fmi2Warning, k.status) << k.text;
    EXPECT_TRUE(u.rec.has(k.text, fmi2Warning)) << k.text;
  }
  EXPECT_EQ(fmi2OK, u.api.fmi2FreeFMUstate(u.c, &state));
}

// Where a field of the model data block sits in the image.
size_t delayFieldAt(const Image& image, size_t field) {
  // The offset of a field inside the first delay buffer of the model data block. blockAt finds the
  // block's start, and offsetof places the delay buffers within pendra::ModelData.
  return blockAt(image) + offsetof(pendra::ModelData, delayBuffers) + field;
}

// Did fields are measured from the start of the data block itself.
size_t didFieldAt(const Image& image, size_t field) { return blockAt(image) + field; }

TEST_F(E2eFmuStateImage, CoSimulationImageWithoutIntegratorHistoryRestartsAtItsPoint) {
  // An image as a library without the integrator's part writes it.
  Unit maker(fmi2CoSimulation);
  fmi2FMUstate state = nullptr;
  Situation captured;
  Image image = maker.capture(20, &state, &captured);
  // The length the state's own image records. Everything past it is the integrator's part, so
  // cutting the image there drops that part.
  const uint32_t own = u32At(image, 4);
  // The recorded length must be below the image size, or there would be no part to cut.
  ASSERT_LT(own, image.size());
  image.resize(own);
  const std::vector<Situation> first = maker.advance(10);

  Unit user(fmi2CoSimulation);
  fmi2FMUstate restored = nullptr;
  ASSERT_EQ(fmi2OK, user.api.fmi2DeSerializeFMUstate(user.c, image.data(), image.size(), &restored)) << user.rec.dump();
  ASSERT_EQ(fmi2OK, user.api.fmi2SetFMUstate(user.c, restored)) << user.rec.dump();
  EXPECT_TRUE(captured == user.read());
  const std::vector<Situation> second = user.advance(10);
  // Without the history the restart is not bit for bit, so the values only have to agree within
  // 1e-4.
  for (size_t k = 0; k < first.size(); ++k)
    for (size_t i = 0; i < first[k].values.size(); ++i)
      EXPECT_NEAR(first[k].values[i], second[k].values[i], 1e-4) << "step " << k << " value " << i;
  EXPECT_EQ(fmi2OK, maker.api.fmi2FreeFMUstate(maker.c, &state));
  EXPECT_EQ(fmi2OK, user.api.fmi2FreeFMUstate(user.c, &restored));
}

// Damages only a Co-Simulation image can have: the mode no call enters (in
// which its steps could not advance the time), and damages of the
// integrator's part. The part follows the state's own image: its header,
// format and four counts, then the version and the history (whose fifth
// double is the order and sixteenth the integrator's time).
std::vector<Damage> coSimulationDamages(const Image& good) {
  // The integrator's part begins at the length recorded at offset 4; the other offsets come from
  // the state_image helpers.
  const size_t part = u32At(good, 4);
  const size_t version = integratorVersionAt(good);
  const size_t order = integratorOrderAt(good);
  const size_t time = integratorTimeAt(good);
  const size_t mode = layoutOf(good).element[elementState];
  // Each entry names a damage, applies it to a copy of the good image, and gives the warning
  // message expected for it.
  return {
      {"reserved mode", [mode](Image* i) { putInt(i, mode, 2); },
       "fmi2SerializeFMUstate: mode 2 of the image is out of range"},
      {"unknown integrator part version", [version](Image* i) { putInt(i, version, 2); },
       "fmi2SerializeFMUstate: integrator history of the image does not fit"},
      {"order out of range", [order](Image* i) { putDouble(i, order, 9.0); },
       "fmi2SerializeFMUstate: integrator history of the image does not fit"},
      // A history far behind the state's time would integrate up to it first.
      {"integrator time before the state's last step", [time](Image* i) { putDouble(i, time, -6553.6); },
       "fmi2SerializeFMUstate: integrator history of the image does not fit"},
      {"integrator time after the state's time", [time](Image* i) { putDouble(i, time, 1e3); },
       "fmi2SerializeFMUstate: integrator history of the image does not fit"},
      {"no integrator part of this library", [part](Image* i) { (*i)[part] = 'x'; },
       "fmi2SerializeFMUstate: tpl_load failed"},
  };
}

TEST_F(E2eFmuStateImage, DamagedImagesAreRefusedAndChangeNothing) {
  // These damages apply to images of both interface types.
  const Damage damages[] = {
      {"truncated", [](Image* i) { i->resize(i->size() / 2); }, "fmi2SerializeFMUstate: tpl_load failed"},
      {"header only", [](Image* i) { i->resize(8); }, "fmi2SerializeFMUstate: tpl_load failed"},
      {"one count changed", [](Image* i) { putU32(i, layoutOf(*i).countsAt, u32At(*i, layoutOf(*i).countsAt) + 1); },
       "fmi2SerializeFMUstate: tpl_load failed"},
      {"another format", [](Image* i) { (*i)[8] = 'j'; }, "fmi2SerializeFMUstate: tpl_load failed"},
      {"byte-order flag set", [](Image* i) { (*i)[3] = static_cast<char>((*i)[3] | 1); },
       "fmi2SerializeFMUstate: tpl_load failed"},
      {"trailing bytes", [](Image* i) { i->insert(i->end(), 16, '\0'); }, "fmi2SerializeFMUstate: tpl_load failed"},
      {"smaller data block", [](Image* i) { resizeBlock(i, -8); },
       "fmi2SerializeFMUstate: data block of the image has %u bytes, expected %u"},
      {"larger data block", [](Image* i) { resizeBlock(i, 8); },
       "fmi2SerializeFMUstate: data block of the image has %u bytes, expected %u"},
      {"mode above the modes", [](Image* i) { putInt(i, layoutOf(*i).element[elementState], 8); },
       "fmi2SerializeFMUstate: mode 8 of the image is out of range"},
      {"negative mode", [](Image* i) { putInt(i, layoutOf(*i).element[elementState], -1); },
       "fmi2SerializeFMUstate: mode -1 of the image is out of range"},
      {"delay end beyond its buffer",
       [](Image* i) { putInt(i, delayFieldAt(*i, offsetof(DelayBuffer, last)), 20000); },
       "fmi2SerializeFMUstate: delay buffer 0 of the image does not fit"},
      {"negative delay start", [](Image* i) { putInt(i, delayFieldAt(*i, offsetof(DelayBuffer, first)), -3); },
       "fmi2SerializeFMUstate: delay buffer 0 of the image does not fit"},
      {"homotopy parameter above 1", [](Image* i) { putDouble(i, didFieldAt(*i, offsetof(Did, lambda)), 2.0); },
       "fmi2SerializeFMUstate: homotopy state of the image is out of range"},
      {"homotopy parameter not a number",
       [](Image* i) { putDouble(i, didFieldAt(*i, offsetof(Did, lambda)), std::nan("")); },
       "fmi2SerializeFMUstate: homotopy state of the image is out of range"},
      {"vanishing homotopy step",
       [](Image* i) { putDouble(i, didFieldAt(*i, offsetof(Did, lambdaStep)), 1e-300); },
       "fmi2SerializeFMUstate: homotopy state of the image is out of range"},
      {"negative event iteration count",
       [](Image* i) { putInt(i, didFieldAt(*i, offsetof(Did, restartIteration)), -5); },
       "fmi2SerializeFMUstate: event iteration count -5 of the image is out of range"},
      {"delay buffer of another size",
       [](Image* i) { putInt(i, delayFieldAt(*i, offsetof(DelayBuffer, size)), 40000); },
       "fmi2SerializeFMUstate: delay buffer 0 of the image does not fit"},
  };

  for (fmi2Type type : {fmi2ModelExchange, fmi2CoSimulation}) {
    SCOPED_TRACE(type == fmi2ModelExchange ? "Model Exchange" : "Co-Simulation");
    Unit u(type);
    fmi2FMUstate state = nullptr;
    Situation captured;
    const Image good = u.capture(10, &state, &captured);
    // The byte count recorded for the data block in the good image, used to build the expected
    // message for the two block-size damages.
    const size_t blockBytes = u32At(good, layoutOf(good).element[elementBlock]);
    // The instance moves on after the capture, so a damaged image that got applied would show up
    // as a changed situation.
    u.advance(10);
    const Situation now = u.read();

    std::vector<Damage> all(std::begin(damages), std::end(damages));
    // Co-Simulation images also get their own damages, whose offsets are taken from the good
    // image.
    if (type == fmi2CoSimulation)
      for (const Damage& d : coSimulationDamages(good)) all.push_back(d);
    for (const Damage& d : all) {
      SCOPED_TRACE(d.name);
      // Each damage is made on a new copy of the good image.
      Image bad = good;
      d.apply(&bad);
      u.rec.clear();
      // Into the existing state: it keeps what it held.
      fmi2FMUstate into = state;
      EXPECT_EQ(fmi2Warning, u.api.fmi2DeSerializeFMUstate(u.c, bad.data(), bad.size(), &into));
      EXPECT_EQ(state, into);
      // Into a new handle: none is handed out.
      fmi2FMUstate fresh = nullptr;
      EXPECT_EQ(fmi2Warning, u.api.fmi2DeSerializeFMUstate(u.c, bad.data(), bad.size(), &fresh));
      EXPECT_EQ(nullptr, fresh);

      std::string expected = d.message;
      // The two block-size messages carry printf placeholders, which are replaced by the real
      // sizes. A larger image means the block grew by 8, so a block of 1000 bytes gives "1008
      // bytes, expected 1000".
      const size_t mark = expected.find("%u bytes, expected %u");
      if (mark != std::string::npos)
        expected = expected.substr(0, mark) +
                   std::to_string(bad.size() > good.size() ? blockBytes + 8 : blockBytes - 8) + " bytes, expected " +
                   std::to_string(blockBytes);
      EXPECT_TRUE(u.rec.has(expected, fmi2Warning)) << u.rec.dump();
      // Neither of the two refused calls may change the instance.
      EXPECT_TRUE(now == u.read());
    }

    // After all the refused de-serialisations into it, the state still restores the captured
    // situation.
    ASSERT_EQ(fmi2OK, u.api.fmi2SetFMUstate(u.c, state));
    EXPECT_TRUE(captured == u.read());
    u.advance(2);
    EXPECT_EQ(fmi2OK, u.api.fmi2FreeFMUstate(u.c, &state));
  }
}

// A state of a Model Exchange instance in event mode, given to a Co-Simulation
// instance: its next step leaves event mode and integrates from the state's
// point, as the first step of a slave started there does.
TEST_F(E2eFmuStateImage, CoSimulationInstanceStepsOnFromAStateInEventMode) {
  Unit me(fmi2ModelExchange);
  ASSERT_EQ(fmi2OK, me.api.fmi2SetupExperiment(me.c, fmi2False, 0.0, 0.0, fmi2False, 0.0));
  ASSERT_EQ(fmi2OK, me.api.fmi2EnterInitializationMode(me.c));
  const double force = 2.0;
  ASSERT_EQ(fmi2OK, me.api.fmi2SetReal(me.c, &kForce, 1, &force));
  // Exiting initialisation without fmi2NewDiscreteStates leaves the instance in event mode when
  // its state is taken.
  ASSERT_EQ(fmi2OK, me.api.fmi2ExitInitializationMode(me.c));
  fmi2FMUstate eventMode = nullptr;
  ASSERT_EQ(fmi2OK, me.api.fmi2GetFMUstate(me.c, &eventMode));

  Unit fresh(fmi2CoSimulation);
  fresh.start(2.0);
  // The reference run: a new Co-Simulation instance with force 2.0 takes three steps of 0.1 from
  // time 0.
  const std::vector<Situation> expected = fresh.advance(3);

  Unit cs(fmi2CoSimulation);
  // cs first runs under a force of 0.5, so its own past differs from the state it is given.
  cs.start(0.5);
  cs.advance(3);
  ASSERT_EQ(fmi2OK, cs.api.fmi2SetFMUstate(cs.c, eventMode)) << cs.rec.dump();
  // The restore puts the time back to 0, the time of the Model Exchange state.
  EXPECT_EQ(0.0, cs.read().values[0]);
  const std::vector<Situation> run = cs.advance(3);
  ASSERT_EQ(expected.size(), run.size());
  for (size_t k = 0; k < run.size(); ++k)
    for (size_t i = 0; i < run[k].values.size(); ++i)
      EXPECT_NEAR(expected[k].values[i], run[k].values[i], 1e-9) << "step " << k << " value " << i;
  // Back in step mode: a state there is refused nothing.
  EXPECT_EQ(fmi2Warning, cs.api.fmi2EnterContinuousTimeMode(cs.c));
  // The refusal and its message show that cs is no longer in event mode after stepping.
  EXPECT_TRUE(cs.rec.has("fmi2EnterContinuousTimeMode: may only be called when exited event mode", fmi2Warning))
      << cs.rec.dump();
  EXPECT_EQ(fmi2OK, me.api.fmi2FreeFMUstate(me.c, &eventMode));
}

TEST_F(E2eFmuStateImage, DeserialisingIntoAnExistingStateReusesItsHandle) {
  Unit u(fmi2ModelExchange);
  u.start(2.0);
  fmi2FMUstate early = nullptr;
  ASSERT_EQ(fmi2OK, u.api.fmi2GetFMUstate(u.c, &early));
  u.advance(10);
  fmi2FMUstate late = nullptr;
  ASSERT_EQ(fmi2OK, u.api.fmi2GetFMUstate(u.c, &late));
  const Situation atLate = u.read();
  const Image image = u.serialize(late);

  // handle starts as early. De-serialising late's image into it keeps the address and makes the
  // handle hold late's situation.
  fmi2FMUstate handle = early;
  ASSERT_EQ(fmi2OK, u.api.fmi2DeSerializeFMUstate(u.c, image.data(), image.size(), &handle));
  EXPECT_EQ(early, handle);
  u.advance(5);
  // Restoring the reused handle after five more steps gives back the situation at late.
  ASSERT_EQ(fmi2OK, u.api.fmi2SetFMUstate(u.c, handle));
  EXPECT_TRUE(atLate == u.read());
  EXPECT_EQ(fmi2OK, u.api.fmi2FreeFMUstate(u.c, &early));
  EXPECT_EQ(fmi2OK, u.api.fmi2FreeFMUstate(u.c, &late));
}

// Fields that no FMI call sets are the instance's own after a restore,
// whatever the image says.
TEST_F(E2eFmuStateImage, SettingsNoCallCanMakeAreNotTakenFromAnImage) {
  Unit u(fmi2CoSimulation);
  u.start(1.0);
  fmi2FMUstate state = nullptr;
  ASSERT_EQ(fmi2OK, u.api.fmi2GetFMUstate(u.c, &state));
  Image image = u.serialize(state);
  const Layout l = layoutOf(image);
  // Edits three fields that no FMI call sets: result generation, the int at index 5 of the basic
  // struct, and the next output time. The edited image is then de-serialised into the existing
  // state and restored.
  putInt(&image, l.element[elementResultGeneration], 1);
  putInt(&image, l.element[elementBasicStruct] + 5 * sizeof(int), 1);  // inline integration
  putDouble(&image, l.element[elementNextOutputTime], 0.0);             // would end every segment at once
  ASSERT_EQ(fmi2OK, u.api.fmi2DeSerializeFMUstate(u.c, image.data(), image.size(), &state));
  ASSERT_EQ(fmi2OK, u.api.fmi2SetFMUstate(u.c, state));

  // Internal result generation would refuse FMU states.
  fmi2FMUstate again = nullptr;
  // A new capture succeeds, which shows result generation was not taken from the image.
  EXPECT_EQ(fmi2OK, u.api.fmi2GetFMUstate(u.c, &again)) << u.rec.dump();
  // Inline integration would refuse input derivatives and step without the
  // integrator.
  const fmi2Integer order = 1;
  const double slope = 0.0;
  // Input derivatives are accepted and the steps that follow go through, which shows inline
  // integration was not taken from the image.
  EXPECT_EQ(fmi2OK, u.api.fmi2SetRealInputDerivatives(u.c, &kForce, 1, &order, &slope)) << u.rec.dump();
  u.advance(2);
  EXPECT_EQ(fmi2OK, u.api.fmi2FreeFMUstate(u.c, &again));
  EXPECT_EQ(fmi2OK, u.api.fmi2FreeFMUstate(u.c, &state));
}

}  // namespace
}  // namespace e2e
