// Variable access by value reference: categories, views, demand levels,
// refused and partly refused calls, and failed evaluations inside reads.

#include <cmath>

#include "e2e_harness.h"

namespace e2e {
namespace {

struct Instance {
  Recorder rec;
  fmi2CallbackFunctions cb;
  fmi2Component c = nullptr;
  const Fmi2Api& api = library();

  explicit Instance(double force = 0.0, int mode = 6, bool loggingOn = true) {
    cb = callbacks(&rec);
    c = instantiate(&rec, &cb, loggingOn);
    if (!c) return;
    if (force != 0.0) {
      EXPECT_EQ(fmi2OK, api.fmi2SetReal(c, &kForce, 1, &force));
    }
    driveToMode(c, mode);
  }
  ~Instance() { api.fmi2FreeInstance(c); }
  double real(fmi2ValueReference vr, fmi2Status expected = fmi2OK) {
    double v = NAN;
    EXPECT_EQ(expected, api.fmi2GetReal(c, &vr, 1, &v)) << rec.dump();
    return v;
  }
  fmi2Status setReal(fmi2ValueReference vr, double v) { return api.fmi2SetReal(c, &vr, 1, &v); }
};

TEST(E2eVariables, EachCategoryReadsItsArray) {
  Instance in(2.0);
  ASSERT_TRUE(in.c);
  struct Case {
    fmi2ValueReference vr;
    double value;
  } cases[] = {
      {0x01000000, 2.0},                // DP[0] mass.m
      {0x0E000002, 10.0},               // DP[2] through the read-only parameter view
      {0x02000002, 0.0},                // X[2]
      {0x23000001, 1.0},                // F[1] = a - L
      {0x14000002, 1.0},                // Y[2] a = f / m
      {0x05000001, 2.0},                // U[1]
      {0x0A000001, 2.0},                // U[1] through the read-only input view
      {0x3600000E, 314.1592653589793},  // W[14] support.omega
      {0x36000015, -2.0},               // W[21] = -U[1]
      {kTime, 0.0},
  };
  for (const Case& k : cases) EXPECT_EQ(k.value, in.real(k.vr)) << std::hex << k.vr;
  // One call for all of them gives the same values.
  std::vector<fmi2ValueReference> refs;
  for (const Case& k : cases) refs.push_back(k.vr);
  std::vector<double> values(refs.size());
  ASSERT_EQ(fmi2OK, in.api.fmi2GetReal(in.c, refs.data(), refs.size(), values.data()));
  for (size_t i = 0; i < refs.size(); ++i) EXPECT_EQ(cases[i].value, values[i]);
}

TEST(E2eVariables, IntegerAndBooleanViews) {
  Instance in;
  ASSERT_TRUE(in.c);
  const Fmi2Api& api = in.api;
  fmi2ValueReference vr[] = {kMass, 0x01000001, 0x01000003, kTime};  // m = 2, length = 0, d = 1
  int ints[4] = {}, bools[4] = {};
  ASSERT_EQ(fmi2OK, api.fmi2SetTime(in.c, 2.7));
  ASSERT_EQ(fmi2OK, api.fmi2GetInteger(in.c, vr, 4, ints));
  EXPECT_EQ(2, ints[0]);
  EXPECT_EQ(0, ints[1]);
  EXPECT_EQ(1, ints[2]);
  EXPECT_EQ(2, ints[3]);  // the time, truncated toward zero
  ASSERT_EQ(fmi2OK, api.fmi2GetBoolean(in.c, vr, 4, bools));
  EXPECT_EQ(2, bools[0]);  // not reduced to 0 or 1
  EXPECT_EQ(0, bools[1]);
  ASSERT_EQ(fmi2OK, api.fmi2SetTime(in.c, -2.7));
  ASSERT_EQ(fmi2OK, api.fmi2GetInteger(in.c, &vr[3], 1, ints));
  EXPECT_EQ(-2, ints[0]);

  // Integer and Boolean values are stored as doubles.
  const int twenty = 20, one = 1;
  ASSERT_EQ(fmi2OK, api.fmi2SetInteger(in.c, &kPositionRef, 1, &twenty));
  EXPECT_EQ(20.0, in.real(kPositionRef));
  ASSERT_EQ(fmi2OK, api.fmi2SetBoolean(in.c, &kForce, 1, &one));
  EXPECT_EQ(1.0, in.real(kForce));
  EXPECT_TRUE(in.rec.has("fmiSetInteger: #i83886080# = 20", fmi2OK)) << in.rec.dump();
  EXPECT_TRUE(in.rec.has("fmiGetInteger: #i4294967295# = -2", fmi2OK));
  EXPECT_TRUE(in.rec.has("fmiGetBoolean: #b16777216# = 2", fmi2OK));
}

// A read evaluates only up to the demand level that its references encode:
// the same array element read through a lower level is not brought up to date.
TEST(E2eVariables, ReadEvaluatesUpToTheLevelOfItsReferences) {
  Instance in;
  ASSERT_TRUE(in.c);
  const double x[kStates] = {0.1, 0.2, 0.0, 0.0};
  ASSERT_EQ(fmi2OK, in.api.fmi2SetContinuousStates(in.c, x, kStates));
  EXPECT_DOUBLE_EQ(0.1, in.real(kMassPosition));  // level 1
  EXPECT_EQ(0.0, in.real(0x13000000));            // F[0] through level 1: not evaluated yet
  EXPECT_DOUBLE_EQ(0.2, in.real(0x23000000));     // F[0] through level 2
  EXPECT_EQ(0.0, in.real(0x16000007));            // W[7] through level 1
  EXPECT_DOUBLE_EQ(0.04, in.real(0x36000007));    // W[7] = d * v * v through level 3

  // The time reference counts as level 15 in a list: everything is evaluated.
  const double x2[kStates] = {0.1, 0.5, 0.0, 0.0};
  ASSERT_EQ(fmi2OK, in.api.fmi2SetContinuousStates(in.c, x2, kStates));
  const fmi2ValueReference refs[] = {0x13000000, kTime, 0x06000007};
  double v[3];
  ASSERT_EQ(fmi2OK, in.api.fmi2GetReal(in.c, refs, 3, v));
  EXPECT_DOUBLE_EQ(0.5, v[0]);
  EXPECT_DOUBLE_EQ(0.25, v[2]);
}

// A set that is refused part-way keeps the values it already changed, and the
// next read evaluates them, in continuous-time and in initialisation mode.
TEST(E2eVariables, PartlyRefusedSetStillMarksItsChanges) {
  for (int mode : {1, 6}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    Instance in(2.0, mode);
    ASSERT_TRUE(in.c);
    EXPECT_DOUBLE_EQ(1.0, in.real(kAcceleration));
    const fmi2ValueReference refs[] = {kForce, 0x05000007};
    const double values[] = {4.0, 1.0};
    in.rec.clear();
    EXPECT_EQ(fmi2Warning, in.api.fmi2SetReal(in.c, refs, 2, values));
    EXPECT_TRUE(in.rec.has("fmiSetReal: cannot set #r83886087#  ", fmi2Warning)) << in.rec.dump();
    EXPECT_EQ(4.0, in.real(kForce));
    EXPECT_DOUBLE_EQ(2.0, in.real(kAcceleration));
  }
}

TEST(E2eVariables, ValuesAreLoggedWhenLoggingIsOn) {
  Instance in(2.0);
  ASSERT_TRUE(in.c);
  in.rec.clear();
  in.real(kAcceleration);
  EXPECT_TRUE(in.rec.has("fmiGetReal: #r335544322# = 1", fmi2OK)) << in.rec.dump();
  ASSERT_EQ(fmi2OK, in.setReal(kForce, 3.0));
  EXPECT_TRUE(in.rec.has("fmiSetReal: #r83886081# = 3", fmi2OK));

  ASSERT_EQ(fmi2OK, in.api.fmi2SetDebugLogging(in.c, fmi2False, 0, nullptr));
  in.rec.clear();
  in.real(kAcceleration);
  EXPECT_EQ(fmi2Warning, in.setReal(kTime, 1.0));
  std::vector<LogEntry> log = in.rec.snapshot();
  ASSERT_EQ(1u, log.size()) << in.rec.dump();  // only the warning passes
  EXPECT_EQ(fmi2Warning, log[0].status);
}

TEST(E2eVariables, ExperimentSetupRefusesToleranceForModelExchange) {
  Recorder rec;
  fmi2CallbackFunctions cb = callbacks(&rec);
  const Fmi2Api& api = library();
  fmi2Component c = instantiate(&rec, &cb);
  ASSERT_TRUE(c);
  EXPECT_EQ(fmi2OK, api.fmi2SetupExperiment(c, fmi2True, 1e-6, 3.0, fmi2True, 4.0));
  EXPECT_TRUE(rec.has("fmi2SetupExperiment: tolerance control not supported for fmuType fmi2ModelExchange, setting "
                      "toleranceDefined to fmi2False",
                      fmi2Warning));
  EXPECT_TRUE(rec.has("fmi2SetupExperiment: startTime is set to 3", fmi2OK));
  ASSERT_EQ(fmi2OK, api.fmi2EnterInitializationMode(c));
  double t = 0;
  ASSERT_EQ(fmi2OK, api.fmi2GetReal(c, &kTime, 1, &t));
  EXPECT_EQ(3.0, t);
  api.fmi2FreeInstance(c);
}

// FMI importers divide by the nominals: a declared nominal of 0 is reported
// as 1.0.
TEST(E2eVariables, NominalsAreNeverZero) {
  for (int mode : {0, 6}) {
    Instance in(0.0, mode);
    ASSERT_TRUE(in.c);
    double nominals[kStates] = {};
    ASSERT_EQ(fmi2OK, in.api.fmi2GetNominalsOfContinuousStates(in.c, nominals, kStates));
    EXPECT_EQ(1e-4, nominals[0]);
    EXPECT_EQ(1.0, nominals[1]);
    EXPECT_EQ(1.0, nominals[2]);
    EXPECT_EQ(1.0, nominals[3]);
  }
}

// The mass is a fixed parameter: the failing evaluations below are provoked in
// initialisation mode, where it may still change.
TEST(E2eVariables, ZeroMassInAReadIsDiscardedAndTheInstanceRecovers) {
  Instance in(2.0, 1);
  ASSERT_TRUE(in.c);
  ASSERT_EQ(fmi2OK, in.setReal(kMass, 0.0));
  in.rec.clear();
  double y = -1.0;
  EXPECT_EQ(fmi2Discard, in.api.fmi2GetReal(in.c, &kMassPosition, 1, &y));
  EXPECT_TRUE(in.rec.has("Error: The following error was detected at time: 0", fmi2Error)) << in.rec.dump();
  EXPECT_TRUE(in.rec.has("Error: Scalar system is always singular, it may be possible to evaluate parameters to "
                         "avoid this, for a = (mass.flange_a.f+f)/(mass.m) = 2/0",
                         fmi2Error));
  EXPECT_TRUE(in.rec.has("fmiGetReal: dsblock_ failed, QiErr = 1", fmi2Discard)) << in.rec.dump();
  ASSERT_EQ(fmi2OK, in.setReal(kMass, 4.0));
  EXPECT_DOUBLE_EQ(0.5, in.real(kAcceleration));
  double dx[kStates];
  EXPECT_EQ(fmi2OK, in.api.fmi2GetDerivatives(in.c, dx, kStates));
  EXPECT_DOUBLE_EQ(0.5, dx[1]);
  EXPECT_EQ(fmi2OK, in.api.fmi2ExitInitializationMode(in.c));  // still in initialisation mode
}

TEST(E2eVariables, ZeroMassInIntegerReadTerminatesTheInstance) {
  Instance in(2.0, 1);
  ASSERT_TRUE(in.c);
  ASSERT_EQ(fmi2OK, in.setReal(kMass, 0.0));
  in.rec.clear();
  int v = 0;
  EXPECT_EQ(fmi2Error, in.api.fmi2GetInteger(in.c, &kMassPosition, 1, &v));
  EXPECT_TRUE(in.rec.has("fmiGetInteger: dsblock_ failed, QiErr = 1", fmi2Error)) << in.rec.dump();
  EXPECT_EQ(fmi2Warning, in.api.fmi2Terminate(in.c));
  EXPECT_TRUE(in.rec.has("fmi2Terminate: already terminated, ignoring call", fmi2Warning));
}

TEST(E2eVariables, ZeroMassInGetDerivativesIsDiscarded) {
  Instance in(2.0, 1);
  ASSERT_TRUE(in.c);
  ASSERT_EQ(fmi2OK, in.setReal(kMass, 0.0));
  double dx[kStates];
  EXPECT_EQ(fmi2Discard, in.api.fmi2GetDerivatives(in.c, dx, kStates));
  EXPECT_TRUE(in.rec.has("fmi2GetDerivatives: dsblock_ failed, QiErr = 1", fmi2Error)) << in.rec.dump();
  ASSERT_EQ(fmi2OK, in.setReal(kMass, 2.0));
  EXPECT_EQ(fmi2OK, in.api.fmi2GetDerivatives(in.c, dx, kStates));
  EXPECT_DOUBLE_EQ(1.0, dx[1]);
}

TEST(E2eVariables, ZeroMassDuringInitialisationEndsTheInstance) {
  Recorder rec;
  fmi2CallbackFunctions cb = callbacks(&rec);
  const Fmi2Api& api = library();
  fmi2Component c = instantiate(&rec, &cb);
  ASSERT_TRUE(c);
  const double zero = 0.0, two = 2.0;
  ASSERT_EQ(fmi2OK, api.fmi2SetReal(c, &kMass, 1, &zero));
  ASSERT_EQ(fmi2OK, api.fmi2SetReal(c, &kForce, 1, &two));
  EXPECT_EQ(fmi2Error, api.fmi2EnterInitializationMode(c));
  EXPECT_TRUE(rec.has("Error: Singular inconsistent scalar system for a = (mass.flange_a.f+f)/(mass.m) = 2/0",
                      fmi2Error))
      << rec.dump();
  EXPECT_TRUE(rec.has("fmiInitialize: dsblock_ failed, QiErr = 1", fmi2Error));
  EXPECT_TRUE(rec.has("Unless otherwise indicated by error messages, possible errors are (non-exhaustive):\nThe model "
                      "references external data that is not present on the target machine, at least not with the "
                      "same location.\n",
                      fmi2Error));
  // Ended: mode 7.
  rec.clear();
  EXPECT_EQ(fmi2Warning, api.fmi2Terminate(c));
  EXPECT_TRUE(rec.has("fmi2Terminate: already terminated, ignoring call", fmi2Warning));
  api.fmi2FreeInstance(c);
}

}  // namespace
}  // namespace e2e
