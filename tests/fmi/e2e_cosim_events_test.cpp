// Events inside Co-Simulation communication steps, through the exported
// functions of the event test model (x' = slope; a state event at x = 0.5,
// a time event at t = 2, terminate() once x passes 3).

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "e2e_harness.h"

#ifdef EVENT_PROBE_LIBRARY

namespace e2e {
namespace {

const char* const kProbeGuid = "{4d1c7a52-0f3e-4b8e-9a61-5b2f0e7c9d13}";
const fmi2ValueReference kAbove = fmi2MakeReference(1, 4, 0);        // Y[0]
const fmi2ValueReference kTimeReached = fmi2MakeReference(1, 4, 1);  // Y[1]
const fmi2ValueReference kX = fmi2MakeReference(1, 4, 2);            // Y[2]
const fmi2ValueReference kText = fmi2MakeReference(0, 8, 0);         // string 0
const fmi2ValueReference kChatter = fmi2MakeReference(0, 5, 1);      // U[1]
const fmi2ValueReference kStuck = fmi2MakeReference(0, 5, 2);        // U[2]

// Loads the probe library once per process: the function-local statics make the load run on the
// first call only. A failed load prints the error and exits, so no test runs against a partly
// loaded table.
const Fmi2Api& probe() {
  static Fmi2Api api;
  static std::string error;
  static bool loaded = fmi2Load(&api, EVENT_PROBE_LIBRARY, &error);
  if (!loaded) {
    fprintf(stderr, "test_fmi_e2e: %s\n", error.c_str());
    exit(1);
  }
  return api;
}

// One initialised Co-Simulation instance of the probe. The constructor runs setup (tolerance 1e-8,
// start 0, no stop time) and both initialisation calls, so a test can step at once.
struct ProbeSlave {
  const Fmi2Api& api = probe();
  Recorder rec;
  fmi2CallbackFunctions cb;
  fmi2Component c = nullptr;

  ProbeSlave() {
    // Zeroes the allocation counters so the destructor's check sees only this instance's memory.
    resetAllocations();
    cb = callbacks(&rec);
    c = api.fmi2Instantiate("probe", fmi2CoSimulation, kProbeGuid, nullptr, &cb, fmi2False, fmi2True);
    EXPECT_TRUE(c);
    // With no instance nothing further can be called, and each test then stops at its
    // ASSERT_TRUE(s.c).
    if (!c) return;
    EXPECT_EQ(fmi2OK, api.fmi2SetupExperiment(c, fmi2True, 1e-8, 0.0, fmi2False, 0.0));
    EXPECT_EQ(fmi2OK, api.fmi2EnterInitializationMode(c)) << rec.dump();
    EXPECT_EQ(fmi2OK, api.fmi2ExitInitializationMode(c)) << rec.dump();
  }
  ~ProbeSlave() {
    if (c) api.fmi2FreeInstance(c);
    // After freeing, every allocation the instance made through the callbacks must have come back.
    EXPECT_TRUE(allocations().live.empty());
  }
  double get(fmi2ValueReference vr) {
    // NAN stays if the call fails, so a failed read cannot match an expected number.
    double v = NAN;
    EXPECT_EQ(fmi2OK, api.fmi2GetReal(c, &vr, 1, &v)) << rec.dump();
    return v;
  }
  std::string text() {
    fmi2String s = nullptr;
    EXPECT_EQ(fmi2OK, api.fmi2GetString(c, &kText, 1, &s));
    // A null string reads as empty, since a std::string cannot be built from null.
    return s ? s : "";
  }
  double time() {
    double t = NAN;
    EXPECT_EQ(fmi2OK, api.fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &t));
    return t;
  }
};

TEST(E2eCoSimulationEvents, StateAndTimeEventsInsideStepsThenTerminationByTheModel) {
  ProbeSlave s;
  ASSERT_TRUE(s.c);
  // Before any step x is below 0.5, so the flag is off and the text reads below.
  EXPECT_EQ(0.0, s.get(kAbove));
  EXPECT_EQ("below", s.text());
  // The state event at x = 0.5 lies inside the first step.
  ASSERT_EQ(fmi2OK, s.api.fmi2DoStep(s.c, 0.0, 0.75, fmi2True)) << s.rec.dump();
  EXPECT_EQ(1.0, s.get(kAbove));
  EXPECT_EQ("above", s.text());
  // The step ends at t = 0.75 with x = 0.75, so x keeps pace with t here.
  EXPECT_NEAR(0.75, s.get(kX), 1e-9);
  EXPECT_EQ(0.0, s.get(kTimeReached));
  // The time event at t = 2 lies inside the third.
  ASSERT_EQ(fmi2OK, s.api.fmi2DoStep(s.c, 0.75, 0.75, fmi2True));
  // The second step ends at 1.5, short of t = 2, so the time flag stays off.
  EXPECT_EQ(0.0, s.get(kTimeReached));
  ASSERT_EQ(fmi2OK, s.api.fmi2DoStep(s.c, 1.5, 0.75, fmi2True));
  // The third step runs from 1.5 to 2.25 and so contains t = 2.
  EXPECT_EQ(1.0, s.get(kTimeReached));
  EXPECT_NEAR(2.25, s.get(kX), 1e-9);
  EXPECT_EQ(2.25, s.time());
  // x passes 3 at t = 3, inside the next step: the model ends the simulation.
  EXPECT_EQ(fmi2Discard, s.api.fmi2DoStep(s.c, 2.25, 1.5, fmi2True));
  EXPECT_TRUE(s.rec.has("fmi2DoStep: simulation terminated by model", fmi2Discard)) << s.rec.dump();
  EXPECT_NEAR(3.0, s.time(), 1e-6);
  fmi2Boolean terminated = fmi2False;
  EXPECT_EQ(fmi2OK, s.api.fmi2GetBooleanStatus(s.c, fmi2Terminated, &terminated));
  EXPECT_EQ(fmi2True, terminated);
  // Once terminated, further steps are refused with a warning and not run.
  EXPECT_EQ(fmi2Warning, s.api.fmi2DoStep(s.c, s.time(), 0.5, fmi2True));
  EXPECT_TRUE(s.rec.has("fmi2DoStep: model is terminated", fmi2Warning));
  EXPECT_EQ(fmi2OK, s.api.fmi2Terminate(s.c));
  // Terminating after the model's own stop still logs the integrator statistics.
  EXPECT_TRUE(s.rec.contains("Sundials CVode Statistics"));
}

TEST(E2eCoSimulationEvents, TimeEventAtTheEndOfAStepIsHandledWithinIt) {
  ProbeSlave s;
  ASSERT_TRUE(s.c);
  ASSERT_EQ(fmi2OK, s.api.fmi2DoStep(s.c, 0.0, 2.0, fmi2True)) << s.rec.dump();
  EXPECT_EQ(1.0, s.get(kTimeReached));
  EXPECT_EQ(2.0, s.time());
  ASSERT_EQ(fmi2OK, s.api.fmi2DoStep(s.c, 2.0, 0.5, fmi2True));
  EXPECT_NEAR(2.5, s.get(kX), 1e-9);
}

TEST(E2eCoSimulationEvents, StepOfSizeZeroWhoseIterationDoesNotConvergeFails) {
  ProbeSlave s;
  ASSERT_TRUE(s.c);
  // A first step moves the time to 0.25, so the zero-size step below iterates at that point.
  ASSERT_EQ(fmi2OK, s.api.fmi2DoStep(s.c, 0.0, 0.25, fmi2True));
  const double chatter = 1.0;
  ASSERT_EQ(fmi2OK, s.api.fmi2SetReal(s.c, &kChatter, 1, &chatter));
  // A step of size zero runs only an event iteration. With chatter set, that iteration does not
  // converge and the step returns Error.
  EXPECT_EQ(fmi2Error, s.api.fmi2DoStep(s.c, 0.25, 0.0, fmi2True));
  // The failure terminated the slave, and its integrator went with it.
  EXPECT_TRUE(s.rec.contains("Sundials CVode Statistics")) << s.rec.dump();
  // The failed step left the slave terminated, so a normal step is now refused with a warning.
  EXPECT_EQ(fmi2Warning, s.api.fmi2DoStep(s.c, 0.25, 0.25, fmi2True));
  EXPECT_TRUE(s.rec.has("fmi2DoStep: model is terminated", fmi2Warning));
}

TEST(E2eCoSimulationEvents, TimeEventThatNeverAdvancesFailsInsteadOfLooping) {
  ProbeSlave s;
  ASSERT_TRUE(s.c);
  ASSERT_EQ(fmi2OK, s.api.fmi2DoStep(s.c, 0.0, 0.25, fmi2True));
  const double stuck = 1.0;
  // With stuck set, time events stop advancing. The step must fail and name the time, 0.25, in its
  // message instead of repeating forever.
  ASSERT_EQ(fmi2OK, s.api.fmi2SetReal(s.c, &kStuck, 1, &stuck));
  EXPECT_EQ(fmi2Error, s.api.fmi2DoStep(s.c, 0.25, 0.25, fmi2True));
  EXPECT_TRUE(s.rec.has("fmi2DoStep: time events do not advance beyond time 0.25", fmi2Error))
      << s.rec.dump();
}

}  // namespace
}  // namespace e2e

#endif
