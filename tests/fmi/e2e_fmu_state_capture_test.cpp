// FMU states of Pendra_Mass taken, restored and released through the exported
// functions, in Model Exchange and in Co-Simulation.

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "e2e_harness.h"

namespace e2e {
namespace {

// Position, velocity and acceleration of the mass; there are three of them, which is why
// Situation::y holds 3 doubles.
constexpr fmi2ValueReference kOutputs[] = {kMassPosition, kMassVelocity, kAcceleration};

// Everything an importer can read of the instance's situation.
struct Situation {
  double time = NAN;
  // The vectors are created with their final sizes so that read can write straight into data().
  std::vector<double> x = std::vector<double>(kStates);
  std::vector<double> dx = std::vector<double>(kStates);
  std::vector<double> y = std::vector<double>(3);

  // memcmp compares bit patterns, so -0.0 and 0.0 count as different and two NaNs with the same
  // bits count as equal, unlike with ==.
  bool operator==(const Situation& o) const {
    // Bit for bit: the same doubles, not merely close ones.
    return std::memcmp(&time, &o.time, sizeof time) == 0 &&
           std::memcmp(x.data(), o.x.data(), kStates * sizeof(double)) == 0 &&
           std::memcmp(dx.data(), o.dx.data(), kStates * sizeof(double)) == 0 &&
           std::memcmp(y.data(), o.y.data(), 3 * sizeof(double)) == 0;
  }
};

// One instance with its own recorder; counting memory for the whole process.
struct Unit {
  const Fmi2Api& api = library();
  Recorder rec;
  // Built from rec, so rec must be declared first, because members are initialised in declaration
  // order. Each Unit gets its own recorder, so one instance's messages can be checked apart from
  // another's.
  fmi2CallbackFunctions cb = callbacks(&rec);
  fmi2Component c = nullptr;

  explicit Unit(fmi2Type type, const char* name = "pendra") {
    // The last two arguments turn visibility off and logging on; no resource location is given.
    c = api.fmi2Instantiate(name, type, kGuid, nullptr, &cb, fmi2False, fmi2True);
    EXPECT_TRUE(c);
  }
  ~Unit() { free(); }
  // Sets c to null, so the destructor does nothing after an explicit free.
  void free() {
    if (c) api.fmi2FreeInstance(c);
    c = nullptr;
  }
  void start(double force) {
    // Setup, enter initialisation, set the force input, exit: the force is set while the instance
    // is in initialisation mode. A Co-Simulation instance can step after this.
    ASSERT_EQ(fmi2OK, api.fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0));
    ASSERT_EQ(fmi2OK, api.fmi2EnterInitializationMode(c)) << rec.dump();
    ASSERT_EQ(fmi2OK, api.fmi2SetReal(c, &kForce, 1, &force));
    ASSERT_EQ(fmi2OK, api.fmi2ExitInitializationMode(c)) << rec.dump();
  }
  void startModelExchange(double force) {
    // Model Exchange leaves initialisation in event mode. One discrete-state update and the switch
    // to continuous-time mode make it ready for euler.
    start(force);
    fmi2EventInfo info{};
    ASSERT_EQ(fmi2OK, api.fmi2NewDiscreteStates(c, &info));
    ASSERT_EQ(fmi2OK, api.fmi2EnterContinuousTimeMode(c));
  }
  Situation read() {
    Situation s;
    EXPECT_EQ(fmi2OK, api.fmi2GetReal(c, &kTime, 1, &s.time)) << rec.dump();
    EXPECT_EQ(fmi2OK, api.fmi2GetReal(c, kStateRefs, kStates, s.x.data()));
    EXPECT_EQ(fmi2OK, api.fmi2GetReal(c, kDerivativeRefs, kStates, s.dx.data()));
    EXPECT_EQ(fmi2OK, api.fmi2GetReal(c, kOutputs, 3, s.y.data()));
    return s;
  }
  // Explicit Euler steps of the importer, the situation after each.
  std::vector<Situation> euler(int steps, double h) {
    // Each step reads the situation, moves every state by h times its derivative, sets the time to
    // t + h and the new states, then reports the step as completed. The trace holds the situation
    // after each step. Example: x = 0.5, dx = -2, h = 0.01 gives 0.48.
    std::vector<Situation> trace;
    for (int k = 0; k < steps; ++k) {
      Situation s = read();
      for (size_t i = 0; i < kStates; ++i) s.x[i] += h * s.dx[i];
      EXPECT_EQ(fmi2OK, api.fmi2SetTime(c, s.time + h));
      EXPECT_EQ(fmi2OK, api.fmi2SetContinuousStates(c, s.x.data(), kStates));
      // Both flags are written by the call and never inspected; the step only has to return
      // fmi2OK.
      fmi2Boolean enterEventMode = fmi2True, terminate = fmi2True;
      // noSetFMUStatePriorToCurrentPoint is fmi2False, so earlier states may still be restored.
      EXPECT_EQ(fmi2OK, api.fmi2CompletedIntegratorStep(c, fmi2False, &enterEventMode, &terminate));
      trace.push_back(read());
    }
    return trace;
  }
  // Communication steps of h from the current time.
  std::vector<Situation> doSteps(int steps, double h) {
    std::vector<Situation> trace;
    for (int k = 0; k < steps; ++k) {
      // Each step starts at the time the instance itself reports, so the steps chain without a
      // clock kept by the test.
      const double t = read().time;
      EXPECT_EQ(fmi2OK, api.fmi2DoStep(c, t, h, fmi2False)) << rec.dump();
      trace.push_back(read());
    }
    return trace;
  }
};

// Reads the process-wide allocation counter under its mutex. Tests take two readings and subtract
// them to count the allocations one call makes.
long allocationCalls() {
  std::lock_guard<std::mutex> g(allocations().lock);
  return allocations().calls;
}

TEST(E2eFmuStateCapture, ModelExchangeRestoreContinuesBitForBit) {
  Unit u(fmi2ModelExchange);
  u.startModelExchange(2.0);
  u.euler(50, 0.01);
  // A null handle makes fmi2GetFMUstate hand out a new state.
  fmi2FMUstate state = nullptr;
  ASSERT_EQ(fmi2OK, u.api.fmi2GetFMUstate(u.c, &state)) << u.rec.dump();
  ASSERT_TRUE(state);
  // Read right after the capture; each restore must give back exactly this.
  const Situation captured = u.read();
  // The run from the captured point. The run after the restore must repeat it bit for bit.
  const std::vector<Situation> first = u.euler(40, 0.01);

  ASSERT_EQ(fmi2OK, u.api.fmi2SetFMUstate(u.c, state)) << u.rec.dump();
  EXPECT_TRUE(captured == u.read());
  const std::vector<Situation> second = u.euler(40, 0.01);
  ASSERT_EQ(first.size(), second.size());
  for (size_t k = 0; k < first.size(); ++k) EXPECT_TRUE(first[k] == second[k]) << "step " << k;

  // The snapshot stays valid: a second restore gives the same situation.
  ASSERT_EQ(fmi2OK, u.api.fmi2SetFMUstate(u.c, state));
  EXPECT_TRUE(captured == u.read());
  // Freeing also sets the caller's handle to null.
  EXPECT_EQ(fmi2OK, u.api.fmi2FreeFMUstate(u.c, &state));
  EXPECT_EQ(nullptr, state);
}

TEST(E2eFmuStateCapture, CoSimulationRestoreContinuesBitForBit) {
  Unit u(fmi2CoSimulation);
  u.start(2.0);
  // Five steps of 0.1 before the capture, so the state is taken at a time of about 0.5 with some
  // history behind it.
  u.doSteps(5, 0.1);
  fmi2FMUstate state = nullptr;
  ASSERT_EQ(fmi2OK, u.api.fmi2GetFMUstate(u.c, &state)) << u.rec.dump();
  const Situation captured = u.read();
  const std::vector<Situation> first = u.doSteps(10, 0.1);

  ASSERT_EQ(fmi2OK, u.api.fmi2SetFMUstate(u.c, state)) << u.rec.dump();
  EXPECT_TRUE(captured == u.read());
  const std::vector<Situation> second = u.doSteps(10, 0.1);
  ASSERT_EQ(first.size(), second.size());
  for (size_t k = 0; k < first.size(); ++k) EXPECT_TRUE(first[k] == second[k]) << "step " << k;
  EXPECT_EQ(fmi2OK, u.api.fmi2FreeFMUstate(u.c, &state));
}

TEST(E2eFmuStateCapture, CoSimulationTrajectoryIsTheSameWhateverStatesAreTaken) {
  // A state taken every step, every tenth step, or never.
  std::vector<std::vector<Situation>> runs;
  // every = 1 captures before each step, every = 10 before steps 0, 10, 20 and so on, and every =
  // 0 never captures. runs[2] is the run without captures and serves as the reference. Every
  // capture after the first reuses the same handle.
  for (int every : {1, 10, 0}) {
    Unit u(fmi2CoSimulation);
    u.start(2.0);
    fmi2FMUstate state = nullptr;
    std::vector<Situation> trace;
    for (int k = 0; k < 300; ++k) {
      // The every && test keeps the modulo from dividing by zero when every is 0.
      if (every && k % every == 0) {
        ASSERT_EQ(fmi2OK, u.api.fmi2GetFMUstate(u.c, &state)) << u.rec.dump();
      }
      const std::vector<Situation> step = u.doSteps(1, 0.01);
      trace.push_back(step[0]);
    }
    // With every = 0 the state is still null, and freeing a null state returns fmi2OK.
    EXPECT_EQ(fmi2OK, u.api.fmi2FreeFMUstate(u.c, &state));
    runs.push_back(trace);
  }
  for (size_t k = 0; k < runs[2].size(); ++k) {
    // Bit-for-bit equality shows that taking a state does not disturb the integration.
    EXPECT_TRUE(runs[0][k] == runs[2][k]) << "step " << k;
    EXPECT_TRUE(runs[1][k] == runs[2][k]) << "step " << k;
  }
}

TEST(E2eFmuStateCapture, CapturingIntoAnExistingStateAllocatesNothing) {
  for (fmi2Type type : {fmi2ModelExchange, fmi2CoSimulation}) {
    SCOPED_TRACE(type == fmi2ModelExchange ? "Model Exchange" : "Co-Simulation");
    Unit u(type);
    if (type == fmi2ModelExchange)
      u.startModelExchange(1.0);
    else
      u.start(1.0);
    fmi2FMUstate state = nullptr;
    ASSERT_EQ(fmi2OK, u.api.fmi2GetFMUstate(u.c, &state));
    // The first capture allocated the snapshot; its address is kept so the recapture can be
    // checked against it.
    const fmi2FMUstate first = state;
    if (type == fmi2ModelExchange)
      u.euler(10, 0.01);
    else
      u.doSteps(3, 0.1);
    const Situation later = u.read();
    const long before = allocationCalls();
    // Recapturing into a non-null handle must make no allocation call and must keep the same
    // address.
    ASSERT_EQ(fmi2OK, u.api.fmi2GetFMUstate(u.c, &state));
    EXPECT_EQ(before, allocationCalls());
    EXPECT_EQ(first, state);
    // The reused snapshot holds the second situation.
    if (type == fmi2ModelExchange)
      u.euler(10, 0.01);
    else
      u.doSteps(3, 0.1);
    // After further steps, the restore brings back later and not the first capture, so the
    // recapture overwrote the snapshot in place.
    ASSERT_EQ(fmi2OK, u.api.fmi2SetFMUstate(u.c, state));
    EXPECT_TRUE(later == u.read());
    EXPECT_EQ(fmi2OK, u.api.fmi2FreeFMUstate(u.c, &state));
  }
}

TEST(E2eFmuStateCapture, FreeingANullStateLogsNothing) {
  Unit u(fmi2ModelExchange);
  // Messages from instantiation are cleared, so only the free calls could leave a record.
  u.rec.clear();
  fmi2FMUstate state = nullptr;
  EXPECT_EQ(fmi2OK, u.api.fmi2FreeFMUstate(u.c, &state));
  // A pointer to a null state and a null pointer itself are both accepted without any message.
  EXPECT_EQ(fmi2OK, u.api.fmi2FreeFMUstate(u.c, nullptr));
  EXPECT_TRUE(u.rec.snapshot().empty()) << u.rec.dump();
}

TEST(E2eFmuStateCapture, RestoreBringsATerminatedInstanceBack) {
  // Model Exchange: mode 7 back to continuous time at the captured time.
  {
    Unit u(fmi2ModelExchange);
    u.startModelExchange(2.0);
    u.euler(20, 0.01);
    fmi2FMUstate state = nullptr;
    ASSERT_EQ(fmi2OK, u.api.fmi2GetFMUstate(u.c, &state));
    const Situation captured = u.read();
    const std::vector<Situation> first = u.euler(5, 0.01);
    ASSERT_EQ(fmi2OK, u.api.fmi2Terminate(u.c));
    // After termination, setting the time is refused with a warning, which shows the instance has
    // really left continuous-time mode.
    EXPECT_EQ(fmi2Warning, u.api.fmi2SetTime(u.c, 1.0));
    // Restoring a terminated instance succeeds and puts it back where the state was taken.
    ASSERT_EQ(fmi2OK, u.api.fmi2SetFMUstate(u.c, state)) << u.rec.dump();
    EXPECT_TRUE(captured == u.read());
    const std::vector<Situation> second = u.euler(5, 0.01);
    for (size_t k = 0; k < first.size(); ++k) EXPECT_TRUE(first[k] == second[k]) << "step " << k;
    EXPECT_EQ(fmi2OK, u.api.fmi2FreeFMUstate(u.c, &state));
  }
  // Co-Simulation: termination released the integrator; the restore sets it
  // up again, so the instance steps on.
  {
    Unit u(fmi2CoSimulation);
    u.start(2.0);
    u.doSteps(3, 0.1);
    fmi2FMUstate state = nullptr;
    ASSERT_EQ(fmi2OK, u.api.fmi2GetFMUstate(u.c, &state));
    const Situation captured = u.read();
    const std::vector<Situation> first = u.doSteps(4, 0.1);
    ASSERT_EQ(fmi2OK, u.api.fmi2Terminate(u.c));
    // After termination a step is refused with a warning, even one starting at the captured time.
    EXPECT_EQ(fmi2Warning, u.api.fmi2DoStep(u.c, captured.time, 0.1, fmi2False));
    ASSERT_EQ(fmi2OK, u.api.fmi2SetFMUstate(u.c, state)) << u.rec.dump();
    EXPECT_TRUE(captured == u.read());
    const std::vector<Situation> second = u.doSteps(4, 0.1);
    for (size_t k = 0; k < first.size(); ++k) EXPECT_TRUE(first[k] == second[k]) << "step " << k;
    EXPECT_EQ(fmi2OK, u.api.fmi2FreeFMUstate(u.c, &state));
  }
}

// A capture that fails after its snapshot was made leaves a state that holds
// nothing; restoring it is refused and changes nothing.
TEST(E2eFmuStateCapture, AStateThatWasNeverFilledIsRefused) {
  Unit twin(fmi2CoSimulation, "twin");
  twin.start(1.0);
  fmi2FMUstate probe = nullptr;
  // A capture on a separate instance measures how many allocations one capture makes.
  const long before = allocationCalls();
  ASSERT_EQ(fmi2OK, twin.api.fmi2GetFMUstate(twin.c, &probe));
  const long perCapture = allocationCalls() - before;
  ASSERT_EQ(fmi2OK, twin.api.fmi2FreeFMUstate(twin.c, &probe));

  // The last allocations of a capture belong to the integrator's copy: its
  // record, input and output arrays and history. A failure at any of them
  // must release what the copy made once.
  for (long fromEnd = 0; fromEnd < 4; ++fromEnd) {
    SCOPED_TRACE("allocation " + std::to_string(perCapture - fromEnd) + " of " + std::to_string(perCapture));
    Unit u(fmi2CoSimulation);
    u.start(1.0);
    fmi2FMUstate state = nullptr;
    {
      std::lock_guard<std::mutex> g(allocations().lock);
      // failAt is an absolute call number, so the failing allocation is number perCapture -
      // fromEnd within the next capture. Example: perCapture 12 and fromEnd 1 fail allocation 11
      // of 12.
      allocations().failAt = allocations().calls + perCapture - fromEnd;
    }
    EXPECT_EQ(fmi2Error, u.api.fmi2GetFMUstate(u.c, &state));
    // Cleared once the failing call has returned, before the calls that follow allocate again.
    allocations().failAt = 0;
    // Even when the capture fails, a handle is handed out; it is just never filled.
    ASSERT_TRUE(state);
    EXPECT_TRUE(u.rec.has("memory allocation failed", fmi2Error)) << u.rec.dump();

    // The unfilled state is given to a different instance. That instance's situation must stay as
    // it was, and it must still step afterwards.
    const Situation before2 = twin.read();
    twin.rec.clear();
    EXPECT_EQ(fmi2Warning, twin.api.fmi2SetFMUstate(twin.c, state));
    EXPECT_TRUE(twin.rec.has("fmi2SetFMUstate: FMUstate has not been filled", fmi2Warning)) << twin.rec.dump();
    EXPECT_TRUE(before2 == twin.read());
    twin.doSteps(1, 0.1);
    // The unfilled state is freed through the instance that made it.
    EXPECT_EQ(fmi2OK, u.api.fmi2FreeFMUstate(u.c, &state));
  }
}

// A handle a Co-Simulation capture filled, captured again by a Model Exchange
// instance, holds only the new situation: restored into a Co-Simulation
// instance it steps on from there, not from the first run's history.
TEST(E2eFmuStateCapture, ARecaptureWithoutIntegratorDropsTheOldHistory) {
  Unit first(fmi2CoSimulation, "first");
  first.start(1.0);
  first.doSteps(3, 0.1);
  fmi2FMUstate state = nullptr;
  ASSERT_EQ(fmi2OK, first.api.fmi2GetFMUstate(first.c, &state));

  Unit me(fmi2ModelExchange, "me");
  me.startModelExchange(2.0);
  me.euler(2, 0.01);
  // The same handle, already filled by a Co-Simulation capture, is captured again from a Model
  // Exchange instance.
  ASSERT_EQ(fmi2OK, me.api.fmi2GetFMUstate(me.c, &state)) << me.rec.dump();
  const Situation captured = me.read();

  Unit restored(fmi2CoSimulation, "restored");
  restored.start(2.0);
  // restored is started with the same force of 2.0 as me before the state is applied.
  ASSERT_EQ(fmi2OK, restored.api.fmi2SetFMUstate(restored.c, state)) << restored.rec.dump();
  EXPECT_TRUE(captured == restored.read());
  const std::vector<Situation> fromState = restored.doSteps(3, 0.1);

  // The same situation set by hand into a fresh instance.
  Unit fresh(fmi2CoSimulation, "fresh");
  fresh.start(2.0);
  // The reference trajectory comes from a state that only me ever filled, restored into a new
  // Co-Simulation instance.
  const std::vector<Situation> expected = [&] {
    fmi2FMUstate own = nullptr;
    EXPECT_EQ(fmi2OK, me.api.fmi2GetFMUstate(me.c, &own));
    EXPECT_EQ(fmi2OK, fresh.api.fmi2SetFMUstate(fresh.c, own)) << fresh.rec.dump();
    EXPECT_EQ(fmi2OK, fresh.api.fmi2FreeFMUstate(fresh.c, &own));
    return fresh.doSteps(3, 0.1);
  }();
  // Any history left over from first's capture would make these trajectories differ.
  for (size_t k = 0; k < expected.size(); ++k) EXPECT_TRUE(expected[k] == fromState[k]) << "step " << k;
  EXPECT_EQ(fmi2OK, first.api.fmi2FreeFMUstate(first.c, &state));
}

TEST(E2eFmuStateCapture, NullHandlesAreRefused) {
  Unit u(fmi2ModelExchange);
  u.startModelExchange(0.0);
  // A null handle pointer gives a warning, not an error, and the message names the argument.
  EXPECT_EQ(fmi2Warning, u.api.fmi2GetFMUstate(u.c, nullptr));
  EXPECT_TRUE(u.rec.has("fmi2GetFMUstate: FMUstate == NULL", fmi2Warning));
  EXPECT_EQ(fmi2Warning, u.api.fmi2SetFMUstate(u.c, nullptr));
  EXPECT_TRUE(u.rec.has("fmi2SetFMUstate: FMUstate == NULL", fmi2Warning));
}

}  // namespace
}  // namespace e2e
