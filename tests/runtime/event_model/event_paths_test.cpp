// The event paths of the FMI layer driven through the exported functions of
// a model library built around the runtime's relations, time and sample
// events and terminate() (event_probe_model.cpp), as an importer drives them.

#include <gtest/gtest.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "tools/fmi2_importer.h"

namespace {

// Drives the probe model library through its exported FMI 2.0 model-exchange functions as an
// importer would, checking state events, time events, termination and an event iteration that
// never settles. The library is loaded once per process, and each test gets a fresh instance that
// SetUp has already taken through initialization mode. The instance's messages are collected in
// the fixture's log through the environment pointer. Tests then alternate event mode, where
// iterate repeats fmi2NewDiscreteStates until it settles, with continuous-time mode, where
// integrate takes explicit Euler steps until an indicator changes sign or the next time event is
// reached.
const char* const kGuid = "{4d1c7a52-0f3e-4b8e-9a61-5b2f0e7c9d13}";
const fmi2ValueReference kAbove = fmi2MakeReference(1, 4, 0);        // Y[0]
const fmi2ValueReference kTimeReached = fmi2MakeReference(1, 4, 1);  // Y[1]
const fmi2ValueReference kSlope = fmi2MakeReference(0, 5, 0);        // U[0]
const fmi2ValueReference kChatter = fmi2MakeReference(0, 5, 1);      // U[1]
const fmi2ValueReference kText = fmi2MakeReference(0, 8, 0);         // string 0
// The probe model has two relations, and each writes two indicators (Z[2k-2] and Z[2k-1]), so
// there are four in all.
const size_t kIndicators = 4;

struct Logged {
  fmi2Status status;
  std::string text;
};

void logger(fmi2ComponentEnvironment env, fmi2String, fmi2Status status, fmi2String,
            fmi2String message, ...) {
  // vsnprintf truncates longer messages to fit the buffer, and a null message is formatted as an
  // empty string.
  char text[8192];
  va_list args;
  va_start(args, message);
  vsnprintf(text, sizeof text, message ? message : "", args);
  va_end(args);
  // env is the componentEnvironment passed in SetUp, which is &log, so every message lands in the
  // fixture's vector.
  static_cast<std::vector<Logged>*>(env)->push_back({status, text});
}

const Fmi2Api& api() {
  static Fmi2Api loaded;
  static std::string error;
  // The function-local statics load the library on the first call only; a failed load aborts the
  // whole binary because no test can run without it.
  static bool ok = fmi2Load(&loaded, EVENT_PROBE_LIBRARY, &error);
  if (!ok) {
    fprintf(stderr, "%s\n", error.c_str());
    abort();
  }
  return loaded;
}

class EventPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fields are the logger, calloc and free as the allocators, no stepFinished callback, and
    // &log as the environment handed back to logger.
    functions_ = {logger, calloc, free, nullptr, &log};
    // The last two arguments are visible=false and loggingOn=true, so the model's messages reach
    // logger.
    c = api().fmi2Instantiate("probe", fmi2ModelExchange, kGuid, nullptr, &functions_, fmi2False,
                              fmi2True);
    ASSERT_NE(c, nullptr);
    // No tolerance, start time 0 and no stop time.
    ASSERT_EQ(api().fmi2SetupExperiment(c, fmi2False, 0, 0, fmi2False, 0), fmi2OK);
    ASSERT_EQ(api().fmi2EnterInitializationMode(c), fmi2OK);
    ASSERT_EQ(api().fmi2ExitInitializationMode(c), fmi2OK);
  }
  void TearDown() override { api().fmi2FreeInstance(c); }

  bool logged(const std::string& text, fmi2Status status) const {
    for (const Logged& l : log)
      if (l.text == text && l.status == status) return true;
    return false;
  }
  double real(fmi2ValueReference vr) {
    // Starts at -1 so that a failed get cannot pass for a 0 result.
    double v = -1;
    EXPECT_EQ(api().fmi2GetReal(c, &vr, 1, &v), fmi2OK);
    return v;
  }
  std::string text() {
    fmi2String s = nullptr;
    EXPECT_EQ(api().fmi2GetString(c, &kText, 1, &s), fmi2OK);
    // A null result is mapped to the empty string so comparisons stay defined.
    return s ? s : "";
  }
  // Event iteration until converged; returns the number of calls.
  int iterate(fmi2EventInfo* info) {
    // The cap of 10 passes keeps a model that never settles from looping forever; the returned
    // count lets tests see whether the model needed a second pass.
    int calls = 0;
    do {
      *info = fmi2EventInfo{};
      // info is reset before every call so that flags from the previous pass cannot carry over.
      EXPECT_EQ(api().fmi2NewDiscreteStates(c, info), fmi2OK);
      ++calls;
    } while (info->newDiscreteStatesNeeded && !info->terminateSimulation && calls < 10);
    return calls;
  }
  // Explicit Euler steps of h from t until an indicator changes sign or a
  // time event is due; returns the time reached.
  double integrate(double t, double h, double tEnd, double nextTimeEvent, bool* stateEvent) {
    double x = 0, dx = 0, z[kIndicators], zOld[kIndicators];
    EXPECT_EQ(api().fmi2GetContinuousStates(c, &x, 1), fmi2OK);
    EXPECT_EQ(api().fmi2GetEventIndicators(c, zOld, kIndicators), fmi2OK);
    *stateEvent = false;
    while (t < tEnd) {
      EXPECT_EQ(api().fmi2GetDerivatives(c, &dx, 1), fmi2OK);
      double tNext = t + h;
      // The step is clamped so that it lands exactly on the time event; for example, h=0.125 from
      // 1.875 lands on 2.0.
      if (tNext >= nextTimeEvent) tNext = nextTimeEvent;
      x += (tNext - t) * dx;
      t = tNext;
      EXPECT_EQ(api().fmi2SetTime(c, t), fmi2OK);
      EXPECT_EQ(api().fmi2SetContinuousStates(c, &x, 1), fmi2OK);
      EXPECT_EQ(api().fmi2GetEventIndicators(c, z, kIndicators), fmi2OK);
      // Both outputs are preset to true so the expectations prove the model cleared them.
      fmi2Boolean enterEventMode = fmi2True, terminate = fmi2True;
      EXPECT_EQ(api().fmi2CompletedIntegratorStep(c, fmi2True, &enterEventMode, &terminate), fmi2OK);
      EXPECT_EQ(enterEventMode, fmi2False);
      EXPECT_EQ(terminate, fmi2False);
      for (size_t i = 0; i < kIndicators; ++i)
        if ((z[i] > 0) != (zOld[i] > 0)) *stateEvent = true;
      // The crossing is not located, so the returned t is the first grid point past it; zOld
      // advances only when no event stopped the loop.
      if (*stateEvent || t >= nextTimeEvent) break;
      for (size_t i = 0; i < kIndicators; ++i) zOld[i] = z[i];
    }
    return t;
  }

  fmi2Component c = nullptr;
  std::vector<Logged> log;

 private:
  fmi2CallbackFunctions functions_{};
};

TEST_F(EventPaths, StateEventTimeEventAndTerminationThroughTheEventIteration) {
  fmi2EventInfo info{};
  EXPECT_EQ(iterate(&info), 1);
  EXPECT_EQ(info.terminateSimulation, fmi2False);
  EXPECT_EQ(info.nextEventTimeDefined, fmi2True);
  EXPECT_EQ(info.nextEventTime, 2.0);  // the time event; the sample at 10 is later
  EXPECT_EQ(real(kAbove), 0);
  EXPECT_EQ(text(), "below");
  ASSERT_EQ(api().fmi2EnterContinuousTimeMode(c), fmi2OK);

  // x = t crosses 0.5: the indicators of "x > 0.5" change sign, the relation
  // itself keeps its value until the event is handled.
  bool stateEvent = false;
  // With the default slope 1, x=0.5 at t=0.5 gives an indicator of exactly 0, which is not above
  // 0, so the sign change first shows at 0.625.
  double t = integrate(0, 0.125, 10, info.nextEventTime, &stateEvent);
  EXPECT_TRUE(stateEvent);
  EXPECT_EQ(t, 0.625);
  EXPECT_EQ(real(kAbove), 0);
  ASSERT_EQ(api().fmi2EnterEventMode(c), fmi2OK);
  EXPECT_EQ(iterate(&info), 2);  // the change asks for one more pass
  EXPECT_EQ(real(kAbove), 1);
  EXPECT_EQ(text(), "above");
  EXPECT_EQ(info.nextEventTime, 2.0);
  double z[kIndicators];
  EXPECT_EQ(api().fmi2GetEventIndicators(c, z, kIndicators), fmi2OK);
  EXPECT_GT(z[0], 0);
  // Both indicators of a relation carry the same value.
  EXPECT_EQ(z[1], z[0]);
  ASSERT_EQ(api().fmi2EnterContinuousTimeMode(c), fmi2OK);

  // The time event at 2 reaches the importer through the event information.
  t = integrate(t, 0.125, 10, info.nextEventTime, &stateEvent);
  EXPECT_FALSE(stateEvent);
  EXPECT_EQ(t, 2.0);
  EXPECT_EQ(real(kTimeReached), 0);
  ASSERT_EQ(api().fmi2EnterEventMode(c), fmi2OK);
  iterate(&info);
  EXPECT_EQ(real(kTimeReached), 1);
  EXPECT_EQ(info.nextEventTimeDefined, fmi2True);
  EXPECT_EQ(info.nextEventTime, 10.0);  // now the sample
  ASSERT_EQ(api().fmi2EnterContinuousTimeMode(c), fmi2OK);

  // x passes 3: terminate() in the event evaluation.
  t = integrate(t, 0.125, 10, info.nextEventTime, &stateEvent);
  EXPECT_TRUE(stateEvent);
  // At t=3, x-3 is 0 and does not count as positive, so the event is seen at 3.125.
  EXPECT_EQ(t, 3.125);
  ASSERT_EQ(api().fmi2EnterEventMode(c), fmi2OK);
  log.clear();
  info = fmi2EventInfo{};
  EXPECT_EQ(api().fmi2NewDiscreteStates(c, &info), fmi2OK);
  EXPECT_EQ(info.terminateSimulation, fmi2True);
  EXPECT_EQ(info.newDiscreteStatesNeeded, fmi2False);
  EXPECT_EQ(info.nextEventTimeDefined, fmi2False);
  EXPECT_EQ(info.nextEventTime, 1e37);
  EXPECT_TRUE(logged("Simulation successfully terminated", fmi2OK));
  EXPECT_TRUE(logged("x passed 3", fmi2OK));
  EXPECT_TRUE(logged("fmi2NewDiscreteStates: simulation terminated by model", fmi2OK));
  fmi2Boolean enterEventMode = fmi2True, terminate = fmi2False;
  // After the model has terminated, the integrator-step call reports terminate instead of clearing
  // it.
  EXPECT_EQ(api().fmi2CompletedIntegratorStep(c, fmi2True, &enterEventMode, &terminate), fmi2OK);
  EXPECT_EQ(enterEventMode, fmi2False);
  EXPECT_EQ(terminate, fmi2True);
  EXPECT_EQ(api().fmi2Terminate(c), fmi2OK);
}

TEST_F(EventPaths, EventIterationThatNeverSettlesFailsAtTheLimit) {
  fmi2EventInfo info{};
  iterate(&info);
  ASSERT_EQ(api().fmi2EnterContinuousTimeMode(c), fmi2OK);
  const double on = 1;
  // While chatter is above 0.5, the model asks for another event iteration on every pass, so the
  // iteration cannot settle.
  ASSERT_EQ(api().fmi2SetReal(c, &kChatter, 1, &on), fmi2OK);
  ASSERT_EQ(api().fmi2SetTime(c, 0.25), fmi2OK);
  ASSERT_EQ(api().fmi2EnterEventMode(c), fmi2OK);

  log.clear();
  fmi2Status status = fmi2OK;
  int calls = 0;
  // The bound of 100 ends the loop even if the model never fails.
  while (calls < 100) {
    info = fmi2EventInfo{};
    status = api().fmi2NewDiscreteStates(c, &info);
    ++calls;
    if (status != fmi2OK) break;
    ASSERT_EQ(info.newDiscreteStatesNeeded, fmi2True) << calls;
  }
  EXPECT_EQ(status, fmi2Error);
  EXPECT_EQ(calls, 26);  // one pass per call; the 26th exceeds the 25 allowed
  EXPECT_TRUE(logged("ERROR: Finding consistent restart conditions failed at time:  0.25", fmi2OK))
      << [&] {
           std::string all;
           for (const Logged& l : log) all += std::to_string(l.status) + " " + l.text + "\n";
           return all;
         }();
  EXPECT_TRUE(logged("fmi2NewDiscreteStates: dsblock_ failed, QiErr = 1", fmi2Error));
  // The instance is terminated: further event calls are refused.
  EXPECT_NE(api().fmi2NewDiscreteStates(c, &info), fmi2OK);
}

TEST_F(EventPaths, SlopeInputMovesTheCrossing) {
  fmi2EventInfo info{};
  iterate(&info);
  ASSERT_EQ(api().fmi2EnterContinuousTimeMode(c), fmi2OK);
  const double slope = 4;
  ASSERT_EQ(api().fmi2SetReal(c, &kSlope, 1, &slope), fmi2OK);
  bool stateEvent = false;
  double t = integrate(0, 0.125, 10, info.nextEventTime, &stateEvent);
  EXPECT_TRUE(stateEvent);
  // With slope 4, x reaches 0.5 at t=0.125, where the indicator is 0, and x reaches 1 at t=0.25,
  // where the sign change shows.
  EXPECT_EQ(t, 0.25);  // x = 4 t passes 0.5 after two steps
}

}  // namespace
