// The importer's CVODE loop against a small Model Exchange unit played by the
// test itself: a sawtooth x' = rate (+ input) whose event indicator x - 1
// resets x to 0, a time event, and a step event asked for once. The events
// must be found where they are, handled through the event iteration, and the
// integration must go on from the states they leave.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tools/cvode_driver.h"

namespace {

struct Unit {
  double time = 0.0, x = 0.0, u = 0.0;
  double rate = 0.7;
  double timeEvent = 2.5;  // once handled, none follows
  double stepEventAfter = 3.2;
  bool stepEventAsked = false, pulse = false, reset = false;
  bool eventMode = false;
  int completedSteps = 0;
  std::vector<double> eventTimes;  // of each event iteration after initialisation
} unit;

fmi2Component instantiate(fmi2String, fmi2Type type, fmi2String, fmi2String, const fmi2CallbackFunctions*,
                          fmi2Boolean, fmi2Boolean) {
  if (type != fmi2ModelExchange) return nullptr;
  const double rate = unit.rate;
  unit = Unit();
  unit.rate = rate;
  return &unit;
}
void freeInstance(fmi2Component) {}
fmi2Status ok(fmi2Component) { return fmi2OK; }
fmi2Status setup(fmi2Component, fmi2Boolean, fmi2Real, fmi2Real start, fmi2Boolean, fmi2Real) {
  unit.time = start;
  return fmi2OK;
}
fmi2Status enterEventMode(fmi2Component) {
  unit.eventMode = true;
  return fmi2OK;
}
fmi2Status enterContinuousTimeMode(fmi2Component) {
  unit.eventMode = false;
  return fmi2OK;
}
fmi2Status exitInitialization(fmi2Component) {
  unit.eventMode = true;
  return fmi2OK;
}
fmi2Status setReal(fmi2Component, const fmi2ValueReference* vr, size_t n, const fmi2Real* v) {
  for (size_t i = 0; i < n; ++i) {
    if (vr[i] != 100) return fmi2Error;
    unit.u = v[i];
  }
  return fmi2OK;
}
// 0 x, 1 the pulse raised by the time event, 2 the input.
fmi2Status getReal(fmi2Component, const fmi2ValueReference* vr, size_t n, fmi2Real* v) {
  for (size_t i = 0; i < n; ++i) v[i] = vr[i] == 0 ? unit.x : vr[i] == 1 ? (unit.pulse ? 1.0 : 0.0) : unit.u;
  return fmi2OK;
}
fmi2Status setTime(fmi2Component, fmi2Real t) {
  unit.time = t;
  return fmi2OK;
}
fmi2Status setStates(fmi2Component, const fmi2Real* x, size_t n) {
  if (n != 1 || unit.eventMode) return fmi2Error;
  unit.x = x[0];
  return fmi2OK;
}
fmi2Status getStates(fmi2Component, fmi2Real* x, size_t n) {
  if (n != 1) return fmi2Error;
  x[0] = unit.x;
  return fmi2OK;
}
fmi2Status getNominals(fmi2Component, fmi2Real* x, size_t) {
  x[0] = 1.0;
  return fmi2OK;
}
fmi2Status getDerivatives(fmi2Component, fmi2Real* dx, size_t) {
  dx[0] = unit.rate + unit.u;
  return fmi2OK;
}
fmi2Status getIndicators(fmi2Component, fmi2Real* z, size_t n) {
  if (n != 1) return fmi2Error;
  z[0] = unit.x - 1.0;
  return fmi2OK;
}
fmi2Status completedStep(fmi2Component, fmi2Boolean, fmi2Boolean* enterEvent, fmi2Boolean* terminate) {
  ++unit.completedSteps;
  *enterEvent = !unit.stepEventAsked && unit.time > unit.stepEventAfter;
  if (*enterEvent) unit.stepEventAsked = true;
  *terminate = fmi2False;
  return fmi2OK;
}
fmi2Status newDiscreteStates(fmi2Component, fmi2EventInfo* info) {
  if (!unit.eventMode) return fmi2Error;
  *info = fmi2EventInfo{};
  if (unit.time > 0.0) unit.eventTimes.push_back(unit.time);
  if (unit.x >= 1.0 - 1e-9) {
    unit.x = 0.0;
    info->valuesOfContinuousStatesChanged = fmi2True;
  }
  if (unit.time >= unit.timeEvent) {
    unit.pulse = true;
    unit.timeEvent = INFINITY;
  }
  info->nextEventTimeDefined = std::isfinite(unit.timeEvent) ? fmi2True : fmi2False;
  info->nextEventTime = unit.timeEvent;
  return fmi2OK;
}

Fmi2Api fakeApi() {
  Fmi2Api api;
  api.fmi2Instantiate = instantiate;
  api.fmi2FreeInstance = freeInstance;
  api.fmi2SetupExperiment = setup;
  api.fmi2EnterInitializationMode = ok;
  api.fmi2ExitInitializationMode = exitInitialization;
  api.fmi2Terminate = ok;
  api.fmi2EnterEventMode = enterEventMode;
  api.fmi2EnterContinuousTimeMode = enterContinuousTimeMode;
  api.fmi2SetReal = setReal;
  api.fmi2GetReal = getReal;
  api.fmi2SetTime = setTime;
  api.fmi2SetContinuousStates = setStates;
  api.fmi2GetContinuousStates = getStates;
  api.fmi2GetNominalsOfContinuousStates = getNominals;
  api.fmi2GetDerivatives = getDerivatives;
  api.fmi2GetEventIndicators = getIndicators;
  api.fmi2CompletedIntegratorStep = completedStep;
  api.fmi2NewDiscreteStates = newDiscreteStates;
  return api;
}

MeRunSettings sawtooth(double stop) {
  MeRunSettings s;
  s.guid = "fake";
  s.nStates = 1;
  s.nEventIndicators = 1;
  s.stopTime = stop;
  s.outputInterval = 0.25;
  s.tolerance = 1e-8;
  s.outputs = {0, 1, 2};
  return s;
}

TEST(CvodeDriver, FindsStateTimeAndStepEventsAndRestartsFromThem) {
  const Fmi2Api api = fakeApi();
  MeRunResult r;
  unit.rate = 0.7;
  ASSERT_TRUE(runModelExchangeCvode(api, sawtooth(5.0), nullptr, &r)) << r.error;
  // The indicator crosses at k / 0.7; the time event at 2.5; the step event
  // at the end of the first step after 3.2.
  std::vector<double> resets;
  double timeEventAt = NAN, stepEventAt = NAN;
  for (double t : unit.eventTimes) {
    if (std::fabs(t - 2.5) < 1e-12) {
      timeEventAt = t;
    } else if (std::fabs(t / (1 / 0.7) - std::round(t / (1 / 0.7))) < 1e-6) {
      resets.push_back(t);
    } else {
      EXPECT_TRUE(std::isnan(stepEventAt)) << "a second step event at " << t;
      stepEventAt = t;
    }
  }
  ASSERT_EQ(resets.size(), 3u);
  for (size_t k = 0; k < resets.size(); ++k) EXPECT_NEAR(resets[k], (k + 1) / 0.7, 1e-9);
  EXPECT_EQ(timeEventAt, 2.5);
  EXPECT_GT(stepEventAt, 3.2);
  EXPECT_GT(unit.completedSteps, 3);

  // Output rows every 0.25 s: the sawtooth, the pulse from 2.5 on.
  ASSERT_EQ(r.times.size(), 21u);
  for (size_t i = 0; i < r.times.size(); ++i) {
    const double t = r.times[i];
    EXPECT_NEAR(t, 0.25 * i, 1e-12);
    const double phase = 0.7 * t;
    EXPECT_NEAR(r.rows[i][0], phase - std::floor(phase), 1e-6) << "t = " << t;
    EXPECT_EQ(r.rows[i][1], t >= 2.5 ? 1.0 : 0.0) << "t = " << t;
  }
}

// A linear schedule drives the input between its rows, a constant one jumps
// at its row time; the run stops at the row time and iterates the event.
TEST(CvodeDriver, PlaysTheInputSchedule) {
  const Fmi2Api api = fakeApi();
  for (bool linear : {false, true}) {
    SCOPED_TRACE(linear ? "linear" : "constant");
    InputSchedule schedule;
    std::string error;
    ASSERT_TRUE(scheduleParse("time,u\n0,0\n0.6,0.2\n", "u.csv", linear, &schedule, &error)) << error;
    schedule.references = {100};
    MeRunSettings s = sawtooth(1.0);
    s.schedule = &schedule;
    unit.rate = 0.5;
    MeRunResult r;
    ASSERT_TRUE(runModelExchangeCvode(api, s, nullptr, &r)) << r.error;
    ASSERT_EQ(unit.eventTimes.size(), 1u);
    EXPECT_EQ(unit.eventTimes[0], 0.6);
    // x = 0.5 t + the integral of u.
    for (size_t i = 0; i < r.times.size(); ++i) {
      const double t = r.times[i];
      const double u = linear ? 0.2 * std::fmin(t, 0.6) / 0.6 : (t >= 0.6 ? 0.2 : 0.0);
      const double integral = linear ? (t <= 0.6 ? 0.2 * t * t / 1.2 : 0.06 + 0.2 * (t - 0.6))
                                     : 0.2 * std::fmax(0.0, t - 0.6);
      EXPECT_NEAR(r.rows[i][2], u, 1e-12) << "t = " << t;
      EXPECT_NEAR(r.rows[i][0], 0.5 * t + integral, 1e-7) << "t = " << t;
    }
  }
}

// Output points do not stop CVODE: a straight line takes the same few steps
// for a thousand output points as for four, every step is completed, and the
// points between steps are CVODE's interpolation.
TEST(CvodeDriver, OutputPointsComeFromInterpolationNotFromStops) {
  const Fmi2Api api = fakeApi();
  long steps[2] = {0, 0};
  const double intervals[2] = {0.25, 0.001};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(intervals[i]);
    MeRunSettings s = sawtooth(1.0);  // x = 0.5 t stays below the indicator's 1
    s.outputInterval = intervals[i];
    unit.rate = 0.5;
    MeRunResult r;
    CvodeCounters n;
    ASSERT_TRUE(runModelExchangeCvode(api, s, nullptr, &r, &n)) << r.error;
    EXPECT_TRUE(unit.eventTimes.empty());
    EXPECT_EQ(unit.completedSteps, n.steps);
    steps[i] = n.steps;
    ASSERT_EQ(r.times.size(), static_cast<size_t>(std::lround(1.0 / intervals[i])) + 1);
    for (size_t k = 0; k < r.times.size(); ++k) {
      EXPECT_NEAR(r.times[k], intervals[i] * k, 1e-12);
      EXPECT_NEAR(r.rows[k][0], 0.5 * r.times[k], 1e-9) << "t = " << r.times[k];
    }
  }
  EXPECT_LT(steps[1], 50);
  EXPECT_LE(steps[1], steps[0] + 2);
}

}  // namespace
