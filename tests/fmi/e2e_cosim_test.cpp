// Co-Simulation runs of Pendra_Mass as an importer drives them: the damped
// oscillator under a constant force and the stiff support step through
// fmi2DoStep, and the refusals, status queries, input and output derivatives
// and statistics of the Co-Simulation functions.

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_harness.h"

namespace e2e {
namespace {

// One reference value of the mass position at a time.
struct Point {
  double t, massPosition;
};
// Mass positions under a constant force of 2 from rest. Each time is a multiple of 0.1 so that
// run() can match it against a step end.
const Point kForceExpected[] = {{0.5, 0.1038839116406739}, {1.0, 0.2804815470740718}, {2.0, 0.2453161509848812},
                                {5.0, 0.1998482849096874}, {10.0, 0.2164070529216282}};
// Mass positions after the position reference is set to 1. Each time is a multiple of 0.01 to meet
// steps of that size.
const Point kSupportExpected[] = {{0.01, 0.002932036307}, {0.05, 0.02771841686}, {0.5, 0.6890132688},
                                  {1.0, 1.536875781},     {2.0, 1.100895503},   {5.0, 0.9378395324},
                                  {10.0, 1.078182611}};

// One Co-Simulation instance with a recording logger and counting memory.
struct Slave {
  const Fmi2Api& api = library();
  Recorder rec;
  fmi2CallbackFunctions cb;
  fmi2Component c = nullptr;

  // loggingOn becomes the instance's logging flag; tests that look for logged messages keep the
  // default.
  explicit Slave(bool loggingOn = true) {
    resetAllocations();
    cb = callbacks(&rec);
    c = api.fmi2Instantiate("slave", fmi2CoSimulation, kGuid, nullptr, &cb, fmi2False,
                            loggingOn ? fmi2True : fmi2False);
  }
  ~Slave() {
    if (c) api.fmi2FreeInstance(c);
    EXPECT_TRUE(allocations().live.empty());
    // Besides leaks, no free may name memory that the counting allocator did not hand out.
    EXPECT_EQ(0, allocations().badFrees);
  }
  // Setup (tolerance 0: none given), initialisation with the inputs given,
  // exit from initialisation.
  void initialize(double tolerance = 0.0, std::vector<std::pair<fmi2ValueReference, double>> initInputs = {},
                  bool stopDefined = false, double stop = 0.0) {
    // A tolerance of 0 or below is passed as not defined. The start time is always 0.
    ASSERT_EQ(fmi2OK, api.fmi2SetupExperiment(c, tolerance > 0 ? fmi2True : fmi2False, tolerance, 0.0,
                                              stopDefined ? fmi2True : fmi2False, stop));
    ASSERT_EQ(fmi2OK, api.fmi2EnterInitializationMode(c)) << rec.dump();
    // Inputs set between entering and exiting initialisation hold from the start of the run.
    for (auto& in : initInputs) ASSERT_EQ(fmi2OK, api.fmi2SetReal(c, &in.first, 1, &in.second));
    ASSERT_EQ(fmi2OK, api.fmi2ExitInitializationMode(c)) << rec.dump();
  }
  void set(fmi2ValueReference vr, double v) { ASSERT_EQ(fmi2OK, api.fmi2SetReal(c, &vr, 1, &v)); }
  double get(fmi2ValueReference vr) {
    double v = NAN;
    EXPECT_EQ(fmi2OK, api.fmi2GetReal(c, &vr, 1, &v)) << rec.dump();
    return v;
  }
  double time() {
    double t = NAN;
    EXPECT_EQ(fmi2OK, api.fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &t));
    return t;
  }
  // Steps of h from the current time to tEnd; the mass position at each
  // point of `points` that a step ends on.
  void run(double h, double tEnd, const Point* points, size_t n, double tolerance) {
    size_t next = 0;
    // Rounding rather than truncating keeps a quotient that falls just short of a whole number
    // from losing the last step. For example, 10 / 0.1 gives 100 steps.
    const int steps = static_cast<int>(std::lround(tEnd / h));
    for (int k = 0; k < steps; ++k) {
      // Each step starts at k * h instead of a running sum, so rounding does not build up over as
      // many as 1000 steps.
      const double t = k * h;
      ASSERT_EQ(fmi2OK, api.fmi2DoStep(c, t, h, fmi2True)) << rec.dump();
      const double reached = (k + 1) * h;
      // The points must be in ascending order, because only the next unmatched one is compared. It
      // matches when it lies within 1e-9 of the step end.
      if (next < n && std::fabs(points[next].t - reached) < 1e-9) {
        EXPECT_NEAR(points[next].massPosition, get(kMassPosition), tolerance) << "t = " << reached;
        ++next;
      }
    }
    // Every point must have been met; a point that falls between step ends leaves next short of n.
    EXPECT_EQ(next, n);
  }
};

TEST(E2eCoSimulation, ConstantForceFollowsTheDampedOscillator) {
  struct Case {
    double tolerance;
    double accuracy;
  } cases[] = {{0.0, 1e-3}, {1e-8, 1e-6}};
  for (const Case& k : cases) {
    SCOPED_TRACE("tolerance " + std::to_string(k.tolerance));
    Slave s(false);
    ASSERT_TRUE(s.c);
    // The force is set before initialisation so that it acts from t = 0.
    s.set(kForce, 2.0);
    s.initialize(k.tolerance);
    // 100 steps of 0.1 reach t = 10, checked at the five reference points.
    s.run(0.1, 10.0, kForceExpected, 5, k.accuracy);
    EXPECT_NEAR(10.0, s.time(), 1e-12);
    EXPECT_EQ(fmi2OK, s.api.fmi2Terminate(s.c));
  }
}

TEST(E2eCoSimulation, SupportStepAfterInitialisationFollowsTheStiffFilter) {
  struct Case {
    double tolerance;
    double accuracy;
  } cases[] = {{0.0, 1e-3}, {1e-8, 1e-6}};
  for (const Case& k : cases) {
    SCOPED_TRACE("tolerance " + std::to_string(k.tolerance));
    Slave s(false);
    ASSERT_TRUE(s.c);
    s.initialize(k.tolerance);
    // The reference is set after initialisation, so the change reaches the integrator at the first
    // step.
    s.set(kPositionRef, 1.0);
    s.run(0.01, 10.0, kSupportExpected, 7, k.accuracy);
    EXPECT_EQ(fmi2OK, s.api.fmi2Terminate(s.c));
  }
}

// A master that reads the outputs between setting an input and the next step
// (the direct feedthrough of the force into the acceleration) gets the same
// run as one that does not: the read must not hide the change from the step.
TEST(E2eCoSimulation, InputChangeHoldsWhenOutputsAreReadBeforeTheStep) {
  double position[2];
  for (int read = 0; read < 2; ++read) {
    SCOPED_TRACE(read ? "outputs read before the step" : "no read");
    Slave s(false);
    ASSERT_TRUE(s.c);
    s.initialize();
    // At rest the integrator's steps grow far beyond the step below.
    for (int k = 0; k < 5; ++k) ASSERT_EQ(fmi2OK, s.api.fmi2DoStep(s.c, k, 1.0, fmi2True)) << s.rec.dump();
    s.set(kForce, 2.0);
    if (read) {
      // At rest x = v = 0, so the new force gives a = (2 - 0 - 0) / 2 = 1 at once.
      EXPECT_EQ(1.0, s.get(kAcceleration));
    }
    ASSERT_EQ(fmi2OK, s.api.fmi2DoStep(s.c, 5.0, 1.0, fmi2True)) << s.rec.dump();
    position[read] = s.get(kMassPosition);
  }
  // After the rest the oscillator is where it started, so one second of force matches the
  // reference at t = 1.
  EXPECT_NEAR(kForceExpected[1].massPosition, position[0], 1e-3);
  // The equality is exact: the read must leave the run exactly as it was.
  EXPECT_EQ(position[0], position[1]);
}

// The reads of the continuous values answer on a slave as on a Model
// Exchange instance, and a master that reads them at every point gets the
// same run as one that does not.
TEST(E2eCoSimulation, ContinuousReadsAnswerBetweenStepsAndLeaveTheRunAlone) {
  double position[2];
  for (int read = 0; read < 2; ++read) {
    SCOPED_TRACE(read ? "reads at every point" : "no reads");
    Slave s(false);
    ASSERT_TRUE(s.c);
    s.set(kForce, 2.0);
    s.initialize();
    for (int k = 0; k < 20; ++k) {
      ASSERT_EQ(fmi2OK, s.api.fmi2DoStep(s.c, k * 0.05, 0.05, fmi2True)) << s.rec.dump();
      if (!read) continue;
      // z has room for one value but zero indicators are asked for, so nothing is written to it.
      double x[kStates], dx[kStates], nominal[kStates], viaGet[kStates], z[1];
      ASSERT_EQ(fmi2OK, s.api.fmi2GetContinuousStates(s.c, x, kStates)) << s.rec.dump();
      ASSERT_EQ(fmi2OK, s.api.fmi2GetDerivatives(s.c, dx, kStates)) << s.rec.dump();
      ASSERT_EQ(fmi2OK, s.api.fmi2GetNominalsOfContinuousStates(s.c, nominal, kStates)) << s.rec.dump();
      ASSERT_EQ(fmi2OK, s.api.fmi2GetEventIndicators(s.c, z, 0)) << s.rec.dump();
      ASSERT_EQ(fmi2OK, s.api.fmi2GetReal(s.c, kStateRefs, kStates, viaGet));
      // The states read by reference through fmi2GetReal must equal the state vector bit for bit;
      // the derivatives are checked the same way.
      for (size_t i = 0; i < kStates; ++i) EXPECT_EQ(viaGet[i], x[i]) << "state " << i;
      ASSERT_EQ(fmi2OK, s.api.fmi2GetReal(s.c, kDerivativeRefs, kStates, viaGet));
      for (size_t i = 0; i < kStates; ++i) EXPECT_EQ(viaGet[i], dx[i]) << "derivative " << i;
      // The declared nominal of the relative position; the others declare none.
      const double declared[kStates] = {1e-4, 1.0, 1.0, 1.0};
      for (size_t i = 0; i < kStates; ++i) EXPECT_EQ(declared[i], nominal[i]) << "nominal " << i;
    }
    position[read] = s.get(kMassPosition);
  }
  EXPECT_NEAR(kForceExpected[1].massPosition, position[0], 1e-3);
  // The equality is exact, so none of the reads may disturb the integration.
  EXPECT_EQ(position[0], position[1]);
}

TEST(E2eCoSimulation, SupportSetInInitialisationStartsTheIntegratorThere) {
  Slave s(false);
  ASSERT_TRUE(s.c);
  // The reference set during initialisation puts the mass at 1 before the first step.
  s.initialize(0.0, {{kPositionRef, 1.0}});
  EXPECT_EQ(1.0, s.get(kMassPosition));
  for (int k = 0; k < 20; ++k) {
    ASSERT_EQ(fmi2OK, s.api.fmi2DoStep(s.c, k * 0.01, 0.01, fmi2True)) << s.rec.dump();
    // Every step keeps the mass exactly at 1, which shows that the integrator started from the
    // initialised state.
    EXPECT_EQ(1.0, s.get(kMassPosition)) << "step " << k;
  }
}

TEST(E2eCoSimulation, StepsOutsideTheCallingSequenceAreRefused) {
  Slave s;
  ASSERT_TRUE(s.c);
  // Before setup and initialisation, a step is refused with a warning.
  EXPECT_EQ(fmi2Warning, s.api.fmi2DoStep(s.c, 0.0, 0.1, fmi2True));
  ASSERT_EQ(fmi2OK, s.api.fmi2SetupExperiment(s.c, fmi2False, 0.0, 0.0, fmi2False, 0.0));
  ASSERT_EQ(fmi2OK, s.api.fmi2EnterInitializationMode(s.c));
  EXPECT_EQ(fmi2Warning, s.api.fmi2DoStep(s.c, 0.0, 0.1, fmi2True));
  EXPECT_TRUE(s.rec.has("fmi2DoStep: Initialization must be finished before calling fmiDoStep", fmi2Warning));
  ASSERT_EQ(fmi2OK, s.api.fmi2ExitInitializationMode(s.c));
  EXPECT_TRUE(s.rec.has("fmiExitInitializationMode completed", fmi2OK));

  // A communication point that does not match the instance's time.
  ASSERT_EQ(fmi2OK, s.api.fmi2DoStep(s.c, 0.0, 1.0, fmi2True));
  // 1.001 differs from the time 1.0 by 1e-3. The step is refused with a warning that gives both
  // values to 16 decimals, and the time stays.
  EXPECT_EQ(fmi2Warning, s.api.fmi2DoStep(s.c, 1.001, 0.1, fmi2True));
  EXPECT_TRUE(s.rec.has("fmi2DoStep: currentCommunicationPoint = 1.0009999999999999, expected 1.0000000000000000",
                        fmi2Warning))
      << s.rec.dump();
  EXPECT_EQ(1.0, s.time());
  // Rounding of the communication point is accepted.
  EXPECT_EQ(fmi2OK, s.api.fmi2DoStep(s.c, 1.0 + 1e-17, 0.1, fmi2True));

  // Steps that would move the time backwards or to no number.
  const double t = s.time();
  struct Bad {
    double tc, h;
    const char* text;
  } bad[] = {{t, -0.1, "fmi2DoStep: invalid communicationStepSize = -0.1"},
             {t, NAN, "fmi2DoStep: invalid communicationStepSize = nan"},
             {t, INFINITY, "fmi2DoStep: invalid communicationStepSize = inf"},
             {NAN, 0.1, "fmi2DoStep: invalid currentCommunicationPoint = nan"},
             {-INFINITY, 0.1, "fmi2DoStep: invalid currentCommunicationPoint = -inf"}};
  for (const Bad& b : bad) {
    EXPECT_EQ(fmi2Error, s.api.fmi2DoStep(s.c, b.tc, b.h, fmi2True)) << b.text;
    EXPECT_TRUE(s.rec.has(b.text, fmi2Error)) << b.text << "\n" << s.rec.dump();
    EXPECT_EQ(t, s.time());
  }
  // The instance goes on after a refusal.
  EXPECT_EQ(fmi2OK, s.api.fmi2DoStep(s.c, t, 0.1, fmi2True));

  ASSERT_EQ(fmi2OK, s.api.fmi2Terminate(s.c));
  // After terminate, a step is refused with a warning instead of being run.
  EXPECT_EQ(fmi2Warning, s.api.fmi2DoStep(s.c, s.time(), 0.1, fmi2True));
  EXPECT_TRUE(s.rec.has("fmi2DoStep: model is terminated", fmi2Warning));
}

TEST(E2eCoSimulation, StopTimeShortensTheLastStepAndRefusesToPassIt) {
  Slave s;
  ASSERT_TRUE(s.c);
  // The stop time 1.0 is defined, so steps that pass it are checked.
  s.initialize(0.0, {}, true, 1.0);
  ASSERT_EQ(fmi2OK, s.api.fmi2DoStep(s.c, 0.0, 0.5, fmi2True));
  // 0.5 + 0.6 = 1.1 passes the stop time by far more than rounding. The step is refused with a
  // warning and the time stays at 0.5.
  EXPECT_EQ(fmi2Warning, s.api.fmi2DoStep(s.c, 0.5, 0.6, fmi2True));
  EXPECT_TRUE(s.rec.has("fmi2DoStep: trying to compute past tStop = 1.000000, to 1.1000000000000001,  at t = 0.500000",
                        fmi2Warning))
      << s.rec.dump();
  EXPECT_EQ(0.5, s.time());
  // Rounding past the stop time shortens the step to end on it.
  const double h = 0.5 + 1e-15;
  // 0.5 + 0.5 + 1e-15 passes 1.0 by about 1e-15. The step is cut to end exactly at 1.0, and an OK
  // message records the reduction.
  ASSERT_EQ(fmi2OK, s.api.fmi2DoStep(s.c, 0.5, h, fmi2True));
  EXPECT_EQ(1.0, s.time());
  bool noted = false;
  // Only the start and end of the message are matched, because the middle holds the size that was
  // removed.
  for (const LogEntry& e : s.rec.snapshot())
    noted |= e.status == fmi2OK && e.text.rfind("t = 0.500000: Reducing communicationStepSize ", 0) == 0 &&
             e.text.find(" s to avoid passing tStop.\n") != std::string::npos;
  EXPECT_TRUE(noted) << s.rec.dump();
}

TEST(E2eCoSimulation, StepOfSizeZeroRunsAnEventIteration) {
  Slave s;
  ASSERT_TRUE(s.c);
  s.initialize();
  ASSERT_EQ(fmi2OK, s.api.fmi2DoStep(s.c, 0.0, 0.5, fmi2True));
  const double x = s.get(kMassPosition);
  s.set(kForce, 2.0);
  // Clearing the log lets the check below see only what the zero-size step logged.
  s.rec.clear();
  EXPECT_EQ(fmi2OK, s.api.fmi2DoStep(s.c, 0.5, 0.0, fmi2True));
  EXPECT_EQ(0.5, s.time());
  // No time passed, so the position is unchanged.
  EXPECT_EQ(x, s.get(kMassPosition));
  EXPECT_EQ(1.0, s.get(kAcceleration));  // the new force, at the same point
  // No completion message: only the event iteration ran.
  EXPECT_FALSE(s.rec.has("fmi2DoStep", fmi2OK)) << s.rec.dump();
  // A step of nonzero size logs its completion message again.
  ASSERT_EQ(fmi2OK, s.api.fmi2DoStep(s.c, 0.5, 0.5, fmi2True));
  EXPECT_TRUE(s.rec.has("fmi2DoStep", fmi2OK));
}

TEST(E2eCoSimulation, StatusQueries) {
  Slave s;
  ASSERT_TRUE(s.c);
  s.initialize();
  ASSERT_EQ(fmi2OK, s.api.fmi2DoStep(s.c, 0.0, 0.25, fmi2True));
  double t = 0;
  EXPECT_EQ(fmi2OK, s.api.fmi2GetRealStatus(s.c, fmi2LastSuccessfulTime, &t));
  EXPECT_EQ(0.25, t);
  fmi2Boolean terminated = fmi2True;
  EXPECT_EQ(fmi2OK, s.api.fmi2GetBooleanStatus(s.c, fmi2Terminated, &terminated));
  EXPECT_EQ(fmi2False, terminated);

  struct Refusal {
    fmi2Status status;
    const char* text;
  };
  fmi2Status st;
  fmi2Integer i;
  fmi2String str;
  // Each call runs as the array is built, before the loop checks its status and message. The
  // numbers in the messages are the FMI status kind values: 0 DoStepStatus, 1 PendingStatus, 2
  // LastSuccessfulTime.
  const Refusal refusals[] = {
      {s.api.fmi2GetRealStatus(s.c, fmi2DoStepStatus, &t), "fmi2GetRealStatus: fmiStatusKind 0 unknown"},
      {s.api.fmi2GetBooleanStatus(s.c, fmi2LastSuccessfulTime, &terminated),
       "fmi2GetBooleanStatus: fmiStatusKind 2 unknown"},
      {s.api.fmi2GetIntegerStatus(s.c, fmi2PendingStatus, &i), "fmi2GetIntegerStatus: fmiStatusKind 1 unknown"},
      {s.api.fmi2GetStatus(s.c, fmi2DoStepStatus, &st),
       "fmi2GetStatus: not supported since asynchronous execution of fmiDoStep is not supported"},
      {s.api.fmi2GetStringStatus(s.c, fmi2PendingStatus, &str),
       "fmi2GetStringStatus: not supported since asynchronous execution of fmiDoStep is not supported"},
      {s.api.fmi2CancelStep(s.c), "fmi2CancelStep: asynchronous execution of fmiDoStep is not supported"},
  };
  for (const Refusal& r : refusals) {
    // Each refusal returns Discard, not Error.
    EXPECT_EQ(fmi2Discard, r.status) << r.text;
    EXPECT_TRUE(s.rec.has(r.text, fmi2Discard)) << r.text;
  }
}

TEST(E2eCoSimulation, InputDerivativesExtrapolateTheForceForOneStep) {
  // The force ramps as 4 t over the first step: the mass's acceleration at
  // its end is a = (f - 10 x - v) / 2 with f = 2.
  Slave s;
  ASSERT_TRUE(s.c);
  s.initialize();
  const fmi2ValueReference force = kForce;
  const fmi2Integer one = 1;
  const fmi2Real slope = 4.0;
  // This sets a first-order derivative of 4 on the force. Over the step of 0.5 from 0 the force
  // rises by 4 * 0.5 = 2.
  ASSERT_EQ(fmi2OK, s.api.fmi2SetRealInputDerivatives(s.c, &force, 1, &one, &slope));
  ASSERT_EQ(fmi2OK, s.api.fmi2DoStep(s.c, 0.0, 0.5, fmi2True));
  EXPECT_NEAR(2.0, s.get(kForce), 1e-12);
  const double x = s.get(kMassPosition), v = s.get(kMassVelocity);
  EXPECT_GT(x, 0.0);
  // The acceleration at the step end uses the ramp's end value f = 2 and the state reached.
  EXPECT_NEAR((2.0 - 10 * x - v) / 2, s.get(kAcceleration), 1e-9);
  // The next step holds the force where the ramp ended.
  ASSERT_EQ(fmi2OK, s.api.fmi2DoStep(s.c, 0.5, 0.5, fmi2True));
  EXPECT_NEAR(2.0, s.get(kForce), 1e-12);

  // Refusals: order 2, a reference that is no input, one past the inputs, nvr.
  const fmi2Integer two = 2;
  // Only first-order derivatives are taken; order 2 draws a warning.
  EXPECT_EQ(fmi2Warning, s.api.fmi2SetRealInputDerivatives(s.c, &force, 1, &two, &slope));
  EXPECT_TRUE(s.rec.has("fmi2SetRealInputDerivatives: derivative order 2 is not supported", fmi2Warning));
  const fmi2ValueReference output = kMassPosition;
  EXPECT_EQ(fmi2Warning, s.api.fmi2SetRealInputDerivatives(s.c, &output, 1, &one, &slope));
  EXPECT_TRUE(s.rec.has("fmi2SetRealInputDerivatives: variable is not input", fmi2Warning));
  // The message prints this reference in decimal: 0x05000002 is 83886082.
  const fmi2ValueReference beyond = 0x05000002;  // U[2]: the model has two inputs
  EXPECT_EQ(fmi2Warning, s.api.fmi2SetRealInputDerivatives(s.c, &beyond, 1, &one, &slope));
  EXPECT_TRUE(s.rec.has("fmi2SetRealInputDerivatives: value reference 83886082 is out of range", fmi2Warning))
      << s.rec.dump();
  const fmi2ValueReference three[3] = {kForce, kForce, kForce};
  const fmi2Integer orders[3] = {1, 1, 1};
  const fmi2Real values[3] = {0, 0, 0};
  // Three entries exceed the two inputs, even though all name the force, so the whole call is
  // ignored.
  EXPECT_EQ(fmi2Warning, s.api.fmi2SetRealInputDerivatives(s.c, three, 3, orders, values));
  EXPECT_TRUE(s.rec.has("fmi2SetRealInputDerivatives: invalid nvr = 3 (number of inputs = 2), ignoring call",
                        fmi2Warning));
}

// A ramp of the force given step by step as input derivatives, after a rest
// long enough for the integrator's steps to have grown past many
// communication steps, and a stop of the ramp: the run follows Model
// Exchange under the same ramp (the fixed-step scheme, far more accurate).
TEST(E2eCoSimulation, InputDerivativesChangeTheCourseAtTheirPoint) {
  InputSchedule ramp;
  std::string error;
  // The force ramps from 0 at t = 5 to 1 at t = 7, a slope of 1 / 2 = 0.5. The loop below gives
  // that slope as the derivative.
  ASSERT_TRUE(scheduleParse("time,f\n5,0\n7,1\n", "ramp", true, &ramp, &error)) << error;
  ramp.references = {kForce};
  MeRunSettings me;
  me.guid = kGuid;
  me.nStates = kStates;
  // The reference run writes a row every 0.1 up to 10. Row k + 1 is therefore the point where the
  // k-th Co-Simulation step ends, and row 0 is the start.
  me.stopTime = 10.0;
  me.outputInterval = 0.1;
  me.schedule = &ramp;
  me.outputs = {kMassPosition};
  Recorder meLog;
  fmi2CallbackFunctions meCallbacks = callbacks(&meLog);
  MeRunResult reference;
  ASSERT_TRUE(runModelExchange(library(), me, &meCallbacks, &reference)) << reference.error;

  Slave s(false);
  ASSERT_TRUE(s.c);
  s.initialize(1e-8);
  const fmi2ValueReference force = kForce;
  const fmi2Integer one = 1;
  for (int k = 0; k < 100; ++k) {
    const double t = 0.1 * k;
    // The derivative is set before each step that starts in [5, 7). The 1e-9 margin keeps the
    // rounding of 0.1 * k from dropping the step at 5 or adding the one at 7.
    if (t >= 5.0 - 1e-9 && t < 7.0 - 1e-9) {
      const fmi2Real slope = 0.5;
      ASSERT_EQ(fmi2OK, s.api.fmi2SetRealInputDerivatives(s.c, &force, 1, &one, &slope));
    }
    ASSERT_EQ(fmi2OK, s.api.fmi2DoStep(s.c, t, 0.1, fmi2True)) << s.rec.dump();
    // This guards the index: the reference row must be the point this step ends on.
    ASSERT_EQ(std::fabs(reference.times[k + 1] - (t + 0.1)) < 1e-9, true);
    EXPECT_NEAR(reference.rows[k + 1][0], s.get(kMassPosition), 1e-6) << "t = " << t + 0.1;
  }
  // Twenty steps of 0.1 at slope 0.5 raise the force to 1. The steps after 7, with no derivative
  // set, hold it there.
  EXPECT_NEAR(1.0, s.get(kForce), 1e-9);
}

TEST(E2eCoSimulation, OutputDerivativesAreDifferenceQuotientsOverTheLastStep) {
  Slave s;
  ASSERT_TRUE(s.c);
  s.set(kForce, 2.0);
  s.initialize();
  const fmi2ValueReference vr[3] = {kMassPosition, kMassPosition, kMassPosition};
  const fmi2Integer orders[3] = {1, 2, 3};
  fmi2Real d[3] = {-1, -1, -1};
  // Before any step the interval is empty.
  EXPECT_EQ(fmi2OK, s.api.fmi2GetRealOutputDerivatives(s.c, vr, 1, orders, d));
  EXPECT_EQ(0.0, d[0]);
  EXPECT_TRUE(s.rec.has("fmi2GetRealOutputDerivatives: time interval for estimate is 0.000000, returning 0",
                        fmi2Warning))
      << s.rec.dump();
  const double x0 = s.get(kMassPosition);
  // A step of 0.01 gives the quotients an interval to be taken over.
  ASSERT_EQ(fmi2OK, s.api.fmi2DoStep(s.c, 0.0, 0.01, fmi2True));
  const double x1 = s.get(kMassPosition);
  EXPECT_EQ(fmi2OK, s.api.fmi2GetRealOutputDerivatives(s.c, vr, 3, orders, d));
  // The first order is the difference quotient of the position over that last step.
  EXPECT_NEAR((x1 - x0) / 0.01, d[0], 1e-12);
  // Orders 2 and 3 come back as 0.
  EXPECT_EQ(0.0, d[1]);
  EXPECT_EQ(0.0, d[2]);

  const fmi2Integer zero = 0;
  EXPECT_EQ(fmi2Warning, s.api.fmi2GetRealOutputDerivatives(s.c, vr, 1, &zero, d));
  EXPECT_TRUE(s.rec.has("fmi2GetRealOutputDerivatives: derivative order 0 is not allowed", fmi2Warning));
  const fmi2ValueReference input = kForce;
  EXPECT_EQ(fmi2Warning, s.api.fmi2GetRealOutputDerivatives(s.c, &input, 1, orders, d));
  EXPECT_TRUE(s.rec.has("fmi2GetRealOutputDerivatives: variable is not output", fmi2Warning));
  // The message prints this reference in decimal: 0x14000003 is 335544323.
  const fmi2ValueReference beyond = 0x14000003;  // Y[3]: the model has three outputs
  EXPECT_EQ(fmi2Warning, s.api.fmi2GetRealOutputDerivatives(s.c, &beyond, 1, orders, d));
  EXPECT_TRUE(s.rec.has("fmi2GetRealOutputDerivatives: value reference 335544323 is out of range", fmi2Warning));
  const fmi2ValueReference four[4] = {kMassPosition, kMassPosition, kMassPosition, kMassPosition};
  const fmi2Integer ones[4] = {1, 1, 1, 1};
  fmi2Real out[4];
  // Four entries exceed the three outputs, so a warning is returned.
  EXPECT_EQ(fmi2Warning, s.api.fmi2GetRealOutputDerivatives(s.c, four, 4, ones, out));
  EXPECT_TRUE(s.rec.has("fmi2GetRealOutputDerivatives: invalid nvr = 4 (number of outputs = 3)", fmi2Warning));
}

TEST(E2eCoSimulation, CoSimulationCallsNeedAnInitialisedSlave) {
  const Fmi2Api& api = library();
  const fmi2ValueReference force = kForce, position = kMassPosition;
  const fmi2Integer one = 1;
  fmi2Real value = 1.0;
  {
    // A Model Exchange instance has no integrator to hand them to.
    Recorder rec;
    fmi2CallbackFunctions cb = callbacks(&rec);
    fmi2Component c = instantiate(&rec, &cb);
    ASSERT_TRUE(c);
    driveToMode(c, 6);
    EXPECT_EQ(fmi2Error, api.fmi2SetRealInputDerivatives(c, &force, 1, &one, &value));
    EXPECT_EQ(fmi2Error, api.fmi2GetRealOutputDerivatives(c, &position, 1, &one, &value));
    EXPECT_EQ(fmi2Error, api.fmi2DoStep(c, 0.0, 0.1, fmi2True));
    EXPECT_TRUE(rec.has("fmi2SetRealInputDerivatives: only available for Co-Simulation instances, ignoring call",
                        fmi2Error));
    EXPECT_TRUE(rec.has("fmi2DoStep: only available for Co-Simulation instances, ignoring call", fmi2Error));
    // The instance goes on as it was.
    EXPECT_EQ(fmi2OK, api.fmi2EnterEventMode(c));
    EXPECT_TRUE(rec.has("fmi2GetRealOutputDerivatives: only available for Co-Simulation instances, ignoring call",
                        fmi2Error));
    api.fmi2FreeInstance(c);
  }
  Slave s;
  ASSERT_TRUE(s.c);
  // Before initialisation, input derivatives are refused with a warning, not an error.
  EXPECT_EQ(fmi2Warning, s.api.fmi2SetRealInputDerivatives(s.c, &force, 1, &one, &value));
  EXPECT_TRUE(s.rec.has("fmi2SetRealInputDerivatives: fmi2EnterInitializationMode must be called before calling "
                        "fmi2SetRealInputDerivatives",
                        fmi2Warning));
  s.initialize();
  ASSERT_EQ(fmi2OK, s.api.fmi2Terminate(s.c));
  // After terminate, both derivative calls are refused with a warning.
  EXPECT_EQ(fmi2Warning, s.api.fmi2SetRealInputDerivatives(s.c, &force, 1, &one, &value));
  EXPECT_EQ(fmi2Warning, s.api.fmi2GetRealOutputDerivatives(s.c, &position, 1, &one, &value));
  EXPECT_TRUE(s.rec.has("fmi2GetRealOutputDerivatives: model is terminated", fmi2Warning));
}

TEST(E2eCoSimulation, TerminationLogsTheIntegratorStatistics) {
  Slave s;
  ASSERT_TRUE(s.c);
  s.set(kForce, 2.0);
  s.initialize();
  // Three steps of 0.5 end at 1.5, which is the stop time and step count that the statistics
  // report.
  for (int k = 0; k < 3; ++k) ASSERT_EQ(fmi2OK, s.api.fmi2DoStep(s.c, k * 0.5, 0.5, fmi2True));
  ASSERT_EQ(fmi2OK, s.api.fmi2Terminate(s.c));
  std::string stats;
  bool rejected = false;
  for (const LogEntry& e : s.rec.snapshot()) {
    // The statistics arrive as one message that starts with its heading. The rejected count
    // arrives as a separate message that starts with its own label.
    if (e.text.rfind("Sundials CVode Statistics\n", 0) == 0) stats = e.text;
    rejected |= e.text.rfind("Rejected count\n    Number of external steps                 : 0\n", 0) == 0;
  }
  EXPECT_NE(std::string::npos, stats.find("    Stop time                                : 1.50 s\n")) << stats;
  EXPECT_NE(std::string::npos, stats.find("    Number of external steps                 : 3\n")) << stats;
  EXPECT_NE(std::string::npos, stats.find("    Grouping used                            : no\n")) << stats;
  EXPECT_TRUE(rejected) << s.rec.dump();
  EXPECT_TRUE(s.rec.has("fmi2Terminate completed", fmi2OK));
  // A second terminate is refused with a warning.
  EXPECT_EQ(fmi2Warning, s.api.fmi2Terminate(s.c));
}

TEST(E2eCoSimulation, FreeingAnUnterminatedSlaveReleasesItsIntegrator) {
  // The destructor checks that every allocation came back.
  Slave s;
  ASSERT_TRUE(s.c);
  s.initialize();
  // The slave is freed after a step without being terminated, so freeing alone must release the
  // integrator.
  ASSERT_EQ(fmi2OK, s.api.fmi2DoStep(s.c, 0.0, 0.5, fmi2True));
}

TEST(E2eCoSimulation, FailedIntegratorAllocationIsFatalAndLeavesNothingBehind) {
  // Each of the first allocations of entering initialisation fails in turn;
  // the integrator's are among them.
  bool integratorFailed = false;
  for (long k = 1; k <= 8; ++k) {
    SCOPED_TRACE(k);
    Slave s;
    ASSERT_TRUE(s.c);
    ASSERT_EQ(fmi2OK, s.api.fmi2SetupExperiment(s.c, fmi2False, 0.0, 0.0, fmi2False, 0.0));
    {
      // The target is set from the current call count while holding the allocation lock.
      std::lock_guard<std::mutex> g(allocations().lock);
      allocations().failAt = allocations().calls + k;
    }
    const fmi2Status status = s.api.fmi2EnterInitializationMode(s.c);
    // This is reset right after the call, so the checks and the free below allocate normally.
    allocations().failAt = 0;
    // A pass whose initialisation still succeeds checks nothing more.
    if (status == fmi2OK) continue;
    // Only a Fatal status together with the logged allocation message counts, and at least one
    // pass must produce it.
    if (s.rec.has("memory allocation failed", fmi2Error) && status == fmi2Fatal) integratorFailed = true;
    // Nothing goes on, and freeing the instance returns every allocation.
    EXPECT_NE(fmi2OK, s.api.fmi2DoStep(s.c, 0.0, 0.1, fmi2True));
  }
  EXPECT_TRUE(integratorFailed);
}

TEST(E2eCoSimulation, ResetStartsAFreshRun) {
  Slave s(false);
  ASSERT_TRUE(s.c);
  s.set(kForce, 2.0);
  s.initialize();
  for (int k = 0; k < 10; ++k) ASSERT_EQ(fmi2OK, s.api.fmi2DoStep(s.c, k * 0.1, 0.1, fmi2True));
  const double first = s.get(kMassPosition);
  // After the reset, the force is set and initialisation run again, as before the first run.
  ASSERT_EQ(fmi2OK, s.api.fmi2Reset(s.c)) << s.rec.dump();
  s.set(kForce, 2.0);
  s.initialize();
  EXPECT_EQ(0.0, s.time());
  for (int k = 0; k < 10; ++k) ASSERT_EQ(fmi2OK, s.api.fmi2DoStep(s.c, k * 0.1, 0.1, fmi2True));
  // The two runs must agree exactly, so the reset left nothing of the first run behind.
  EXPECT_EQ(first, s.get(kMassPosition));
}

TEST(E2eCoSimulation, CommandLineSimulatorSteps) {
  const char* build = getenv("TVX_BUILD_DIR");
  ASSERT_TRUE(build) << "TVX_BUILD_DIR is not set";
  const std::string tool = std::string(build) + "/bin/fmu_sim";
  ASSERT_EQ(0, access(tool.c_str(), X_OK)) << tool;
  // mkdtemp overwrites the XXXXXX in place, so the pattern must be a writable array.
  char pattern[] = "/tmp/tvx_cosim_XXXXXX";
  const char* dirName = mkdtemp(pattern);
  ASSERT_TRUE(dirName);
  const std::string dir = dirName;
  const std::string csv = dir + "/out.csv";
  // Each path is single-quoted for the shell, and stderr goes to err.txt in the same directory.
  // The run uses tolerance 1e-8, stop 10 and U[1] set to 2, with Y[0] written as massPosition.
  const std::string cmd = "'" + tool + "' --cosim --tolerance 1e-8 --guid '" + kGuid +
                          "' --stop 10 --interval 0.5 --set 'U[1]=2' --var massPosition=Y[0] --out '" + csv +
                          "' '" + libraryPath() + "' 2>" + dir + "/err.txt";
  const int status = system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  std::ifstream in(csv);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ("time,massPosition", line);
  std::vector<std::pair<double, double>> rows;
  while (std::getline(in, line)) {
    std::stringstream ss(line);
    std::string t, x;
    ASSERT_TRUE(std::getline(ss, t, ',') && std::getline(ss, x)) << line;
    rows.emplace_back(std::stod(t), std::stod(x));
  }
  // Output every 0.5 from 0 to 10 gives 21 rows, t = 0 included.
  ASSERT_EQ(21u, rows.size());
  // Each expected time is a multiple of 0.5, so each must be found among the rows and match to
  // 1e-6.
  for (const Point& p : kForceExpected) {
    bool found = false;
    for (const auto& row : rows)
      if (std::fabs(row.first - p.t) < 1e-9) {
        found = true;
        EXPECT_NEAR(p.massPosition, row.second, 1e-6) << p.t;
      }
    EXPECT_TRUE(found) << p.t;
  }
  // Removes the temporary directory with the CSV and the captured stderr.
  EXPECT_EQ(0, system(("rm -rf '" + dir + "'").c_str()));
}

}  // namespace
}  // namespace e2e
