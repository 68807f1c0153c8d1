// Calls in a mode of the calling sequence that does not allow them: each draws
// its exact message and status and leaves the instance in its mode.

#include <cmath>
#include <functional>

#include "e2e_harness.h"

namespace e2e {
namespace {

using Call = std::function<fmi2Status(const Fmi2Api&, fmi2Component)>;

// One row of the refusal table: a fresh instance is driven to `mode`, `call` is made on it, and
// the recorder must then hold `message` logged with exactly `status`, which is also the status the
// call must return.
struct Refusal {
  // Only 0, 1, 3, 5, 6 and 7 appear below, and expectMode has a check only for those; any other
  // value would skip the check for the instance's mode without a failure.
  int mode;
  const char* what;
  Call call;
  fmi2Status status;
  std::string message;
};

// Reads one Real into a local that is thrown away; only the returned status matters to the table.
fmi2Status getReal(const Fmi2Api& a, fmi2Component c, fmi2ValueReference vr) {
  double v = 0;
  return a.fmi2GetReal(c, &vr, 1, &v);
}
// The default value 1.0 is what every refused set in the table tries to write.
fmi2Status setReal(const Fmi2Api& a, fmi2Component c, fmi2ValueReference vr, double v = 1.0) {
  return a.fmi2SetReal(c, &vr, 1, &v);
}
// The output pointer starts null, so nothing in the test reads a string back.
fmi2Status getString(const Fmi2Api& a, fmi2Component c, fmi2ValueReference vr) {
  fmi2String s = nullptr;
  return a.fmi2GetString(c, &vr, 1, &s);
}

// Captures the value reference by copy, so a table row can name its reference while the test
// supplies the API and instance later.
Call getRealOf(fmi2ValueReference vr) {
  return [vr](const Fmi2Api& a, fmi2Component c) { return getReal(a, c, vr); };
}
Call setRealOf(fmi2ValueReference vr) {
  return [vr](const Fmi2Api& a, fmi2Component c) { return setReal(a, c, vr); };
}
// Integer and Boolean reads both use an int buffer, matching the int-based fmi2Integer and
// fmi2Boolean types the calls take.
Call getIntegerOf(fmi2ValueReference vr) {
  return [vr](const Fmi2Api& a, fmi2Component c) {
    int v = 0;
    return a.fmi2GetInteger(c, &vr, 1, &v);
  };
}
Call getBooleanOf(fmi2ValueReference vr) {
  return [vr](const Fmi2Api& a, fmi2Component c) {
    int v = 0;
    return a.fmi2GetBoolean(c, &vr, 1, &v);
  };
}
Call getStringOf(fmi2ValueReference vr) {
  return [vr](const Fmi2Api& a, fmi2Component c) { return getString(a, c, vr); };
}
// Always writes the same literal; the rows using it expect a refusal, so the text never lands.
Call setStringOf(fmi2ValueReference vr) {
  return [vr](const Fmi2Api& a, fmi2Component c) {
    fmi2String s = "text";
    return a.fmi2SetString(c, &vr, 1, &s);
  };
}

// Calls without reference arguments, shared by several modes so each mode can be shown to refuse
// the same transition with the same message.
const Call enterInit = [](const Fmi2Api& a, fmi2Component c) { return a.fmi2EnterInitializationMode(c); };
const Call exitInit = [](const Fmi2Api& a, fmi2Component c) { return a.fmi2ExitInitializationMode(c); };
const Call enterEvent = [](const Fmi2Api& a, fmi2Component c) { return a.fmi2EnterEventMode(c); };
const Call enterCont = [](const Fmi2Api& a, fmi2Component c) { return a.fmi2EnterContinuousTimeMode(c); };
// Zero-initialises the event info the call fills; expectMode reuses this Call as the step that
// mode 3 allows.
const Call newDiscrete = [](const Fmi2Api& a, fmi2Component c) {
  fmi2EventInfo info{};
  return a.fmi2NewDiscreteStates(c, &info);
};
const Call setTime = [](const Fmi2Api& a, fmi2Component c) { return a.fmi2SetTime(c, 1.0); };
// Passes kStates as the length so that, in the refused rows, the mode is the only thing wrong with
// the call.
const Call getStates = [](const Fmi2Api& a, fmi2Component c) {
  double x[kStates];
  return a.fmi2GetContinuousStates(c, x, kStates);
};
const Call getDerivatives = [](const Fmi2Api& a, fmi2Component c) {
  double dx[kStates];
  return a.fmi2GetDerivatives(c, dx, kStates);
};
// Length 0 matches the instance's count of indicators, which the length test below shows to be 0,
// so the one-element buffer is never written.
const Call getIndicators = [](const Fmi2Api& a, fmi2Component c) {
  double z[1];
  return a.fmi2GetEventIndicators(c, z, 0);
};
const Call terminate = [](const Fmi2Api& a, fmi2Component c) { return a.fmi2Terminate(c); };
const Call reset = [](const Fmi2Api& a, fmi2Component c) { return a.fmi2Reset(c); };

// Messages used by more than one row; the recorder compares the text exactly, so each must match
// the library's wording character for character.
const char* const kNotInInit = "fmi2ExitInitializationMode: may only called in initialization mode";
const char* const kNotCont = "fmi2EnterEventMode: may only be called in continuous time mode";
const char* const kNotEvent = "fmi2NewDiscreteStates: may only be called in event mode";
const char* const kNotExited = "fmi2EnterContinuousTimeMode: may only be called when exited event mode";
const char* const kTimeRefused = "fmi2SetTime: not allowed in this state";
const char* const kSetupRefused = "fmi2SetupExperiment: may only be called before fmi2EnterInitializationMode";
// Passes no tolerance, a start time of 5.0 and no defined stop time; every row using it expects a
// refusal, so these values never take effect.
const Call setup = [](const Fmi2Api& a, fmi2Component c) {
  return a.fmi2SetupExperiment(c, fmi2False, 0.0, 5.0, fmi2False, 0.0);
};

// Rows are grouped by mode, but order does not matter because each row gets its own instance.
// Status and message are taken as they are: the mode-0 Reset row expects fmi2OK, and several set
// messages end in two spaces that must stay. The mode-1 "SetReal auxiliary 23 of 23" row sits
// among the mode-6 rows and still runs in mode 1. In the reference messages the value reference is
// printed in decimal.
std::vector<Refusal> refusals() {
  // Built fresh on each call; the test calls it once and walks the copy.
  return {
      {0, "GetReal", getRealOf(kMassPosition), fmi2Warning,
       "fmiGetReal: Not allowed before call of fmi2EnterInitializationMode"},
      {0, "GetInteger", getIntegerOf(kMass), fmi2Warning,
       "fmiGetInteger: Not allowed before call of fmi2EnterInitializationMode"},
      {0, "GetBoolean", getBooleanOf(kMass), fmi2Warning,
       "fmiGetBoolean: Not allowed before call of fmi2EnterInitializationMode"},
      {0, "GetString", getStringOf(0x08000000), fmi2Warning,
       "fmi2GetString: Not allowed before call of fmi2EnterInitializationMode"},
      {0, "GetContinuousStates", getStates, fmi2Warning,
       "fmi2GetContinuousStates: fmiEnterInitializationMode must be called before calling fmi2GetContinuousStates"},
      {0, "GetDerivatives", getDerivatives, fmi2Warning,
       "fmi2GetDerivatives: fmi2EnterInitializationMode must be called before calling fmi2GetDerivatives"},
      {0, "GetEventIndicators", getIndicators, fmi2Warning,
       "fmi2GetEventIndicators: fmi2ExitInitializationMode must be called before calling fmi2GetEventIndicators"},
      {0, "ExitInitializationMode", exitInit, fmi2Warning, kNotInInit},
      {0, "EnterEventMode", enterEvent, fmi2Warning, kNotCont},
      {0, "NewDiscreteStates", newDiscrete, fmi2Warning, kNotEvent},
      {0, "EnterContinuousTimeMode", enterCont, fmi2Warning, kNotExited},
      {0, "Reset", reset, fmi2OK, "fmi2Reset: already reset, ignoring call"},

      {1, "EnterInitializationMode", enterInit, fmi2Warning, "model cannot be initialized in current state(1)"},
      {1, "GetEventIndicators", getIndicators, fmi2Warning,
       "fmi2GetEventIndicators: fmi2ExitInitializationMode must be called before calling fmi2GetEventIndicators"},
      {1, "SetTime", setTime, fmi2Warning, kTimeRefused},
      {1, "SetReal derivative", setRealOf(0x03000001), fmi2Warning,
       "fmiSetReal: may not change #r50331649# at this stage, setting of variable ignored"},
      {1, "SetReal output", setRealOf(kMassPosition), fmi2Warning,
       "fmiSetReal: may not change #r335544320# at this stage, setting of variable ignored"},
      {1, "EnterEventMode", enterEvent, fmi2Warning, kNotCont},
      {1, "NewDiscreteStates", newDiscrete, fmi2Warning, kNotEvent},
      {1, "EnterContinuousTimeMode", enterCont, fmi2Warning, kNotExited},

      {3, "SetTime", setTime, fmi2Warning, kTimeRefused},
      {3, "ExitInitializationMode", exitInit, fmi2Warning, kNotInInit},
      {3, "EnterEventMode", enterEvent, fmi2Warning, kNotCont},
      {3, "EnterContinuousTimeMode", enterCont, fmi2Warning, kNotExited},
      {3, "SetReal auxiliary", setRealOf(0x36000007), fmi2Warning,
       "fmiSetReal: may not change #r905969671# at this stage, setting of variable ignored"},
      {3, "SetReal read-only input", setRealOf(0x0A000000), fmi2Warning,
       "fmiSetReal: may not change #r167772160# at this stage, setting of variable ignored"},
      {3, "SetInteger read-only parameter",
       [](const Fmi2Api& a, fmi2Component c) {
         // The message shows this reference in decimal: 0x0E000000 = 14 × 16777216 = 234881024,
         // giving #i234881024#.
         fmi2ValueReference vr = 0x0E000000;
         int v = 3;
         return a.fmi2SetInteger(c, &vr, 1, &v);
       },
       fmi2Warning, "fmiSetInteger: may not change #i234881024# at this stage, setting of variable ignored"},

      {5, "SetTime", setTime, fmi2Warning,
       "fmi2SetTime: only allowed for discrete models when not in continuous time mode"},
      {5, "EnterEventMode", enterEvent, fmi2Warning, kNotCont},
      {5, "ExitInitializationMode", exitInit, fmi2Warning, kNotInInit},

      {6, "NewDiscreteStates", newDiscrete, fmi2Warning, kNotEvent},
      {6, "EnterContinuousTimeMode", enterCont, fmi2Warning, kNotExited},
      {6, "ExitInitializationMode", exitInit, fmi2Warning, kNotInInit},
      {6, "EnterInitializationMode", enterInit, fmi2Warning, "model cannot be initialized in current state(6)"},
      {6, "SetBoolean derivative",
       [](const Fmi2Api& a, fmi2Component c) {
         // 0x23000000 = 35 × 16777216 = 587202560, printed as #b587202560#.
         fmi2ValueReference vr = 0x23000000;
         int v = 1;
         return a.fmi2SetBoolean(c, &vr, 1, &v);
       },
       fmi2Warning, "fmiSetBoolean: may not change #b587202560# at this stage, setting of variable ignored"},
      // References of a category that the call does not serve.
      {6, "GetReal category 7", getRealOf(0x07000000), fmi2Warning, "fmiGetReal: cannot get #r117440512#"},
      {6, "GetInteger string", getIntegerOf(0x08000000), fmi2Warning, "fmiGetInteger: cannot get #i134217728#"},
      {6, "GetBoolean category 15", getBooleanOf(0x0F000000), fmi2Warning,
       "fmiGetBoolean: cannot get #b251658240#"},
      {6, "SetReal time", setRealOf(kTime), fmi2Warning, "fmiSetReal: cannot set #r4294967295#  "},
      {6, "SetReal category 0", setRealOf(0), fmi2Warning, "fmiSetReal: cannot set #r0#  "},
      {6, "SetString read-only", setStringOf(0x0D000000), fmi2Warning, "fmi2SetString: cannot set #s218103808#  "},
      {6, "GetString of a state", getStringOf(0x02000000), fmi2Warning, "fmi2GetString: cannot get #s33554432#"},
      // Indices beyond their category's length.
      {6, "GetReal output 3 of 3", getRealOf(0x14000003), fmi2Warning, "fmiGetReal: cannot get #r335544323#"},
      {6, "GetReal state 4 of 4", getRealOf(0x02000004), fmi2Warning, "fmiGetReal: cannot get #r33554436#"},
      {6, "GetReal auxiliary 23 of 23", getRealOf(0x36000017), fmi2Warning, "fmiGetReal: cannot get #r905969687#"},
      {6, "GetReal parameter index 0xFFFFFF", getRealOf(0x01FFFFFF), fmi2Warning,
       "fmiGetReal: cannot get #r33554431#"},
      {6, "GetReal discrete state (none)", getRealOf(0x0B000000), fmi2Warning, "fmiGetReal: cannot get #r184549376#"},
      {6, "SetReal input 2 of 2", setRealOf(0x05000002), fmi2Warning, "fmiSetReal: cannot set #r83886082#  "},
      {6, "SetReal discrete state (none)", setRealOf(0x0C000000), fmi2Warning, "fmiSetReal: cannot set #r201326592#  "},
      {6, "GetString (no strings)", getStringOf(0x08000000), fmi2Warning, "fmi2GetString: cannot get #s134217728#"},
      {6, "SetString (no strings)", setStringOf(0x08000000), fmi2Warning, "fmi2SetString: cannot set #s134217728#  "},
      {1, "SetReal auxiliary 23 of 23", setRealOf(0x06000017), fmi2Warning, "fmiSetReal: cannot set #r100663319#  "},

      {1, "SetupExperiment", setup, fmi2Warning, kSetupRefused},
      {6, "SetupExperiment", setup, fmi2Warning, kSetupRefused},
      {6, "SetTime NaN", [](const Fmi2Api& a, fmi2Component c) { return a.fmi2SetTime(c, NAN); }, fmi2Error,
       "fmi2SetTime: invalid time = nan"},

      {7, "SetupExperiment", setup, fmi2Warning, kSetupRefused},
      {7, "Terminate", terminate, fmi2Warning, "fmi2Terminate: already terminated, ignoring call"},
      {7, "SetTime", setTime, fmi2Warning, kTimeRefused},
      {7, "EnterInitializationMode", enterInit, fmi2Warning, "model cannot be initialized in current state(7)"},
      {7, "NewDiscreteStates", newDiscrete, fmi2Warning, kNotEvent},
      {7, "EnterEventMode", enterEvent, fmi2Warning, kNotCont},
  };
}

// Shows that the instance is still in the given mode: the call that the
// mode allows next succeeds (or, in mode 7, is refused as terminated).
void expectMode(const Fmi2Api& api, fmi2Component c, int mode, Recorder* rec) {
  // Each case makes the one transition that the mode accepts and expects fmi2OK. If the refused
  // call had moved the instance to another mode, this step would be refused and the expectation
  // would fail.
  switch (mode) {
    case 0: EXPECT_EQ(fmi2OK, api.fmi2EnterInitializationMode(c)); break;
    case 1: EXPECT_EQ(fmi2OK, api.fmi2ExitInitializationMode(c)); break;
    case 3: EXPECT_EQ(fmi2OK, newDiscrete(api, c)); break;
    case 5: EXPECT_EQ(fmi2OK, api.fmi2EnterContinuousTimeMode(c)); break;
    case 6: EXPECT_EQ(fmi2OK, api.fmi2EnterEventMode(c)); break;
    // A terminated instance has no transition that returns fmi2OK, so its mode is shown by
    // Terminate being refused with the already-terminated warning. The recorder is cleared first
    // so that has() sees only this call's message.
    case 7:
      rec->clear();
      EXPECT_EQ(fmi2Warning, api.fmi2Terminate(c));
      EXPECT_TRUE(rec->has("fmi2Terminate: already terminated, ignoring call", fmi2Warning));
      break;
  }
}

TEST(E2eSequence, RefusalsDrawTheirMessageAndChangeNothing) {
  const Fmi2Api& api = library();
  ASSERT_TRUE(api.handle);
  // A fresh instance per row keeps one refusal from changing the mode or values seen by the next.
  for (const Refusal& r : refusals()) {
    SCOPED_TRACE(std::string("mode ") + std::to_string(r.mode) + ": " + r.what);
    Recorder rec;
    fmi2CallbackFunctions cb = callbacks(&rec);
    fmi2Component c = instantiate(&rec, &cb);
    ASSERT_TRUE(c);
    driveToMode(c, r.mode);
    // Zero-filled and only filled in when the mode is not 0, because mode 0 refuses GetReal, as
    // the first table row shows.
    double before[kStates] = {};
    // The four references are passed with length kStates, so this array must hold kStates entries.
    const fmi2ValueReference states[] = {0x02000000, 0x02000001, 0x02000002, 0x02000003};
    if (r.mode != 0) {
      ASSERT_EQ(fmi2OK, api.fmi2GetReal(c, states, kStates, before));
    }
    // Driving to the mode logs its own messages; clearing here limits has() to the call under
    // test.
    rec.clear();
    EXPECT_EQ(r.status, r.call(api, c));
    EXPECT_TRUE(rec.has(r.message, r.status)) << rec.dump();
    if (r.mode != 0) {
      double after[kStates] = {};
      ASSERT_EQ(fmi2OK, api.fmi2GetReal(c, states, kStates, after));
      // Exact equality: a refusal must leave each state bit-for-bit as it was.
      for (size_t i = 0; i < kStates; ++i) EXPECT_EQ(before[i], after[i]) << "state " << i;
      double t = -1.0;
      // The SetTime rows try to set 1.0 and the NaN row tries NaN, so reading back 0.0 shows that
      // the refused call did not move the time.
      ASSERT_EQ(fmi2OK, api.fmi2GetReal(c, &kTime, 1, &t));
      EXPECT_EQ(0.0, t);
    }
    expectMode(api, c, r.mode, &rec);
    // Each instance is freed before the next row's instance is made.
    api.fmi2FreeInstance(c);
  }
}

// A terminated instance still takes values and states and answers
// fmi2CompletedIntegratorStep, on both interfaces; fmi2Reset starts over
// from there.
TEST(E2eSequence, AfterTerminationSetsAreTaken) {
  const Fmi2Api& api = library();
  // The same checks run once for each interface.
  for (fmi2Type type : {fmi2ModelExchange, fmi2CoSimulation}) {
    SCOPED_TRACE(type == fmi2ModelExchange ? "Model Exchange" : "Co-Simulation");
    Recorder rec;
    fmi2CallbackFunctions cb = callbacks(&rec);
    // Called directly rather than through instantiate so the loop can pick the interface; visible
    // is off and logging is on.
    fmi2Component c = api.fmi2Instantiate("terminated", type, kGuid, nullptr, &cb, fmi2False, fmi2True);
    ASSERT_TRUE(c);
    // Mode 7 is the terminated mode the table refuses most calls in.
    driveToMode(c, 7);
    rec.clear();
    EXPECT_EQ(fmi2OK, setReal(api, c, kForce, 3.0)) << rec.dump();
    const int one = 1;
    // An Integer set on a Real input; it reads back below as 1.0 through GetReal.
    EXPECT_EQ(fmi2OK, api.fmi2SetInteger(c, &kPositionRef, 1, &one)) << rec.dump();
    const double x[kStates] = {0.5, 0.25, 0.125, 0.0625};
    EXPECT_EQ(fmi2OK, api.fmi2SetContinuousStates(c, x, kStates)) << rec.dump();
    // Both flags start true so the test can see the call clear them to false.
    fmi2Boolean enter = fmi2True, stop = fmi2True;
    EXPECT_EQ(fmi2OK, api.fmi2CompletedIntegratorStep(c, fmi2True, &enter, &stop)) << rec.dump();
    EXPECT_EQ(fmi2False, enter);
    EXPECT_EQ(fmi2False, stop);

    const fmi2ValueReference inputs[] = {kPositionRef, kForce};
    double u[2] = {}, now[kStates] = {};
    ASSERT_EQ(fmi2OK, api.fmi2GetReal(c, inputs, 2, u));
    EXPECT_EQ(1.0, u[0]);
    EXPECT_EQ(3.0, u[1]);
    ASSERT_EQ(fmi2OK, api.fmi2GetContinuousStates(c, now, kStates));
    for (size_t i = 0; i < kStates; ++i) EXPECT_EQ(x[i], now[i]) << "state " << i;
    // The sets did not leave the terminated mode: Terminate is still refused with a warning.
    EXPECT_EQ(fmi2Warning, api.fmi2Terminate(c));

    // After Reset, EnterInitializationMode succeeds, which the mode-7 row shows a terminated
    // instance refusing.
    ASSERT_EQ(fmi2OK, api.fmi2Reset(c)) << rec.dump();
    ASSERT_EQ(fmi2OK, api.fmi2EnterInitializationMode(c)) << rec.dump();
    api.fmi2FreeInstance(c);
  }
}

// A length that differs from the instance's count draws a warning; the call
// still copies the smaller number of values.
TEST(E2eSequence, WrongArrayLengthsCopyTheSmallerCount) {
  const Fmi2Api& api = library();
  Recorder rec;
  fmi2CallbackFunctions cb = callbacks(&rec);
  fmi2Component c = instantiate(&rec, &cb);
  ASSERT_TRUE(c);
  // Mode 6 is one of the modes in which the table's GetReal and GetDerivatives calls are accepted.
  driveToMode(c, 6);

  const double x3[3] = {0.1, 0.2, 0.3};
  rec.clear();
  // Only three values are given, so only the first three states are written; the fourth is left
  // alone and reads 0.0 below.
  EXPECT_EQ(fmi2Warning, api.fmi2SetContinuousStates(c, x3, 3));
  EXPECT_TRUE(rec.has("fmi2SetContinuousStates: argument nx = 3 is incorrect, should be 4", fmi2Warning));
  // Filled with -1 so the test can see which entries the 6-length read leaves untouched.
  double x[6] = {-1, -1, -1, -1, -1, -1};
  // The instance has four states, so min(6, 4) = 4 entries are written: x[3] becomes 0.0 and x[4]
  // keeps -1.
  EXPECT_EQ(fmi2Warning, api.fmi2GetContinuousStates(c, x, 6));
  EXPECT_TRUE(rec.has("fmi2GetContinuousStates: argument nx = 6 is incorrect, should be 4", fmi2Warning));
  EXPECT_DOUBLE_EQ(0.1, x[0]);
  EXPECT_DOUBLE_EQ(0.3, x[2]);
  EXPECT_DOUBLE_EQ(0.0, x[3]);
  EXPECT_EQ(-1.0, x[4]);

  double dx[2] = {};
  // min(2, 4) = 2 derivatives are copied; dx[0] equals the second state, 0.2, set above.
  EXPECT_EQ(fmi2Warning, api.fmi2GetDerivatives(c, dx, 2));
  EXPECT_TRUE(rec.has("fmi2GetDerivatives: argument nx = 2 is incorrect, should be 4", fmi2Warning));
  EXPECT_DOUBLE_EQ(0.2, dx[0]);  // F[0] = X[1]

  double z[2] = {-1, -1};
  // The instance has no indicators, so min(2, 0) = 0 entries are copied and z[0] keeps its -1.
  EXPECT_EQ(fmi2Warning, api.fmi2GetEventIndicators(c, z, 2));
  EXPECT_TRUE(rec.has("fmi2GetEventIndicators: argument ni = 2 is incorrect, should be 0", fmi2Warning));
  EXPECT_EQ(-1.0, z[0]);

  double nominals[1] = {};
  // One entry is copied: the first state's nominal, 1e-4.
  EXPECT_EQ(fmi2Warning, api.fmi2GetNominalsOfContinuousStates(c, nominals, 1));
  EXPECT_TRUE(
      rec.has("fmi2GetNominalsOfContinuousStates: argument nx = 1 is incorrect, should be 4", fmi2Warning));
  EXPECT_DOUBLE_EQ(1e-4, nominals[0]);
  api.fmi2FreeInstance(c);
}

}  // namespace
}  // namespace e2e
