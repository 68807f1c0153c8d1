// Calls an importer gets wrong, tried on every exported function in every mode
// of both interfaces: null pointers, wrong counts, references outside their
// arrays, numbers that are no numbers, and functions of the other interface
// in the modes where its instances refuse them.
// Each is answered with fmi2Warning or worse and a message, the instance is
// left exactly as it was (its serialised FMU state is byte for byte the same)
// and goes on with the next call its mode allows.

#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "e2e_harness.h"

namespace e2e {
namespace {

using Call = std::function<fmi2Status(const Fmi2Api&, fmi2Component)>;

// Decides which instances are skipped, but only for entries with a non-zero otherInterfaceModes
// mask; entries without a mask run on both interfaces in every mode, whatever their owner.
enum Owner { anyInstance, modelExchangeOnly, coSimulationOnly };

// One wrong call and what the test may require of its answer; the table in badCalls lists these,
// and the first test runs each one against a fresh instance.
struct BadCall {
  const char* function;  // the exported function called
  Owner owner;           // the instances the function is for
  Call call;
  // The exact message, when it does not depend on the mode; null: any
  // message at the returned status.
  const char* text = nullptr;
  // Non-zero: the arguments are good, and only a call on an instance of the
  // other interface is wrong, in the modes of this mask (bit m for mode m).
  unsigned otherInterfaceModes = 0;
};

// Builds a bit mask of modes at compile time; for example, modes({0, 1, 7}) sets bits 0, 1 and 7
// and gives 0x83.
constexpr unsigned modes(std::initializer_list<int> list) {
  unsigned mask = 0;
  for (int m : list) mask |= 1u << m;
  return mask;
}
// Sets bits 0 through 7, so it matches any mode the tests drive an instance to.
constexpr unsigned kEveryMode = 0xFF;

// Each reference here is built to point one past the end of its array, or at a category that does
// not exist, so only the reference is wrong and the count and value arrays are good.
constexpr fmi2ValueReference kParameter6 = 0x01000006;  // DP has 6 elements
constexpr fmi2ValueReference kInput2 = 0x05000002;      // U has 2
constexpr fmi2ValueReference kCategory9 = 0x09000000;   // no such category
// Set later to 7.0; the model computes this value itself, so a set is refused and the value stays
// unchanged.
constexpr fmi2ValueReference kOmega = 0x3600000E;       // support.omega, a calculated parameter
constexpr double kNaN = NAN;
constexpr double kInf = INFINITY;

// Reads one real through a one-element buffer, so the only fault a call can carry is in the
// reference passed in.
fmi2Status getReals(const Fmi2Api& a, fmi2Component c, fmi2ValueReference vr) {
  double v[1];
  return a.fmi2GetReal(c, &vr, 1, v);
}
// Writes one real, 1.0 unless a value is given; a fixed parameter, a calculated parameter or the
// time can then be set through the same path.
fmi2Status setReals(const Fmi2Api& a, fmi2Component c, fmi2ValueReference vr, double v = 1.0) {
  return a.fmi2SetReal(c, &vr, 1, &v);
}

// Builds a new list on each call; the first test calls it once and then reuses that list for every
// interface and mode.
std::vector<BadCall> badCalls() {
  // These are static because the lambdas capture nothing: a lambda that captures nothing can still
  // name a static local, and the storage outlives the list the function returns.
  static const fmi2ValueReference vr = kForce;
  // Eight elements cover every count the table passes that is meant to be in range, up to 5 for
  // the nominals. Counts of SIZE_MAX are expected to be refused before any element is touched.
  static double d[8];
  static int n[8];
  static fmi2String s[8];
  static fmi2Boolean b;
  // Holds three non-zero bytes followed by zeros; it serves as a buffer that did not come from
  // fmi2SerializeFMUstate, for the damaged-image case.
  static fmi2Byte garbage[64] = {1, 2, 3};
  // Where text is null, the test checks only that some message was logged at the returned status.
  // This holds for references out of range, wrong counts and NaN or infinite times.
  return {
      // Variable access: null arrays with elements, references outside their arrays.
      {"fmi2GetReal", anyInstance, [](auto& a, auto c) { return a.fmi2GetReal(c, nullptr, 1, d); },
       "fmi2GetReal: vr == NULL while nvr = 1"},
      {"fmi2GetReal", anyInstance, [](auto& a, auto c) { return a.fmi2GetReal(c, &vr, 1, nullptr); },
       "fmi2GetReal: value == NULL while nvr = 1"},
      {"fmi2GetReal", anyInstance, [](auto& a, auto c) { return getReals(a, c, kParameter6); }},
      {"fmi2GetReal", anyInstance, [](auto& a, auto c) { return getReals(a, c, kCategory9); }},
      {"fmi2GetInteger", anyInstance, [](auto& a, auto c) { return a.fmi2GetInteger(c, nullptr, 2, n); },
       "fmi2GetInteger: vr == NULL while nvr = 2"},
      {"fmi2GetInteger", anyInstance, [](auto& a, auto c) { return a.fmi2GetInteger(c, &vr, 1, nullptr); },
       "fmi2GetInteger: value == NULL while nvr = 1"},
      {"fmi2GetBoolean", anyInstance, [](auto& a, auto c) { return a.fmi2GetBoolean(c, nullptr, 1, n); },
       "fmi2GetBoolean: vr == NULL while nvr = 1"},
      {"fmi2GetBoolean", anyInstance, [](auto& a, auto c) { return a.fmi2GetBoolean(c, &kInput2, 1, n); }},
      {"fmi2GetString", anyInstance, [](auto& a, auto c) { return a.fmi2GetString(c, &vr, 1, nullptr); },
       "fmi2GetString: value == NULL while nvr = 1"},
      {"fmi2GetString", anyInstance, [](auto& a, auto c) { return a.fmi2GetString(c, &vr, 1, s); }},
      {"fmi2SetReal", anyInstance, [](auto& a, auto c) { return a.fmi2SetReal(c, nullptr, 1, d); },
       "fmi2SetReal: vr == NULL while nvr = 1"},
      {"fmi2SetReal", anyInstance, [](auto& a, auto c) { return a.fmi2SetReal(c, &vr, 1, nullptr); },
       "fmi2SetReal: value == NULL while nvr = 1"},
      {"fmi2SetReal", anyInstance, [](auto& a, auto c) { return setReals(a, c, kInput2); }},
      {"fmi2SetReal", anyInstance, [](auto& a, auto c) { return setReals(a, c, kTime); }},
      {"fmi2SetReal", anyInstance, [](auto& a, auto c) { return setReals(a, c, kOmega, 7.0); }},
      {"fmi2SetInteger", anyInstance, [](auto& a, auto c) { return a.fmi2SetInteger(c, nullptr, 3, n); },
       "fmi2SetInteger: vr == NULL while nvr = 3"},
      {"fmi2SetInteger", anyInstance, [](auto& a, auto c) { return a.fmi2SetInteger(c, &kParameter6, 1, n); }},
      {"fmi2SetBoolean", anyInstance, [](auto& a, auto c) { return a.fmi2SetBoolean(c, &vr, 1, nullptr); },
       "fmi2SetBoolean: value == NULL while nvr = 1"},
      {"fmi2SetString", anyInstance, [](auto& a, auto c) { return a.fmi2SetString(c, nullptr, 1, s); },
       "fmi2SetString: vr == NULL while nvr = 1"},
      {"fmi2SetString", anyInstance, [](auto& a, auto c) { return a.fmi2SetString(c, &vr, 1, s); }},

      // An experiment that cannot run.
      {"fmi2SetupExperiment", anyInstance,
       [](auto& a, auto c) { return a.fmi2SetupExperiment(c, fmi2False, 0.0, kNaN, fmi2False, 0.0); }},
      {"fmi2SetupExperiment", anyInstance,
       [](auto& a, auto c) { return a.fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2True, kInf); }},
      {"fmi2SetupExperiment", anyInstance,
       [](auto& a, auto c) { return a.fmi2SetupExperiment(c, fmi2False, 0.0, 2.0, fmi2True, 1.0); }},
      {"fmi2SetupExperiment", anyInstance,
       [](auto& a, auto c) { return a.fmi2SetupExperiment(c, fmi2True, -1e-6, 0.0, fmi2False, 0.0); }},
      {"fmi2SetupExperiment", anyInstance,
       [](auto& a, auto c) { return a.fmi2SetupExperiment(c, fmi2True, kNaN, 0.0, fmi2False, 0.0); }},

      // Model Exchange.
      {"fmi2SetTime", anyInstance, [](auto& a, auto c) { return a.fmi2SetTime(c, kNaN); }},
      {"fmi2SetTime", anyInstance, [](auto& a, auto c) { return a.fmi2SetTime(c, -kInf); }},
      {"fmi2SetContinuousStates", anyInstance,
       [](auto& a, auto c) { return a.fmi2SetContinuousStates(c, nullptr, kStates); },
       "fmi2SetContinuousStates: x == NULL while nx = 4"},
      {"fmi2GetContinuousStates", anyInstance,
       [](auto& a, auto c) { return a.fmi2GetContinuousStates(c, nullptr, kStates); },
       "fmi2GetContinuousStates: x == NULL while nx = 4"},
      {"fmi2GetContinuousStates", anyInstance,
       [](auto& a, auto c) { return a.fmi2GetContinuousStates(c, d, SIZE_MAX); }},
      {"fmi2GetDerivatives", anyInstance,
       [](auto& a, auto c) { return a.fmi2GetDerivatives(c, nullptr, kStates); },
       "fmi2GetDerivatives: derivatives == NULL while nx = 4"},
      {"fmi2GetDerivatives", anyInstance, [](auto& a, auto c) { return a.fmi2GetDerivatives(c, d, 3); }},
      {"fmi2GetEventIndicators", anyInstance,
       [](auto& a, auto c) { return a.fmi2GetEventIndicators(c, nullptr, 2); },
       "fmi2GetEventIndicators: eventIndicators == NULL while ni = 2"},
      {"fmi2GetEventIndicators", anyInstance,
       [](auto& a, auto c) { return a.fmi2GetEventIndicators(c, d, 2); }},
      {"fmi2GetNominalsOfContinuousStates", anyInstance,
       [](auto& a, auto c) { return a.fmi2GetNominalsOfContinuousStates(c, nullptr, 1); },
       "fmi2GetNominalsOfContinuousStates: x_nominal == NULL while nx = 1"},
      {"fmi2GetNominalsOfContinuousStates", anyInstance,
       [](auto& a, auto c) { return a.fmi2GetNominalsOfContinuousStates(c, d, 5); }},
      {"fmi2NewDiscreteStates", anyInstance,
       [](auto& a, auto c) { return a.fmi2NewDiscreteStates(c, nullptr); },
       "fmi2NewDiscreteStates: eventInfo == NULL"},
      {"fmi2CompletedIntegratorStep", anyInstance,
       [](auto& a, auto c) { return a.fmi2CompletedIntegratorStep(c, fmi2True, nullptr, &b); },
       "fmi2CompletedIntegratorStep: enterEventMode == NULL"},
      {"fmi2CompletedIntegratorStep", anyInstance,
       [](auto& a, auto c) { return a.fmi2CompletedIntegratorStep(c, fmi2True, &b, nullptr); },
       "fmi2CompletedIntegratorStep: terminateSimulation == NULL"},
      // Model Exchange functions with good arguments, on a Co-Simulation
      // instance in the modes that refuse them: the modes of the calling
      // sequence, and what would harm its steps (the time and states in step
      // mode, leaving event mode other than by a step).
      {"fmi2EnterEventMode", modelExchangeOnly, [](auto& a, auto c) { return a.fmi2EnterEventMode(c); }, nullptr,
       modes({0, 1, 3, 5, 7})},
      {"fmi2NewDiscreteStates", modelExchangeOnly,
       [](auto& a, auto c) {
         // Zero-initialised so the event-info pointer is valid, which leaves the instance's
         // interface and mode as the only thing wrong.
         fmi2EventInfo info{};
         return a.fmi2NewDiscreteStates(c, &info);
       },
       nullptr, modes({0, 1, 7})},
      {"fmi2EnterContinuousTimeMode", modelExchangeOnly,
       [](auto& a, auto c) { return a.fmi2EnterContinuousTimeMode(c); }, nullptr, kEveryMode},
      {"fmi2SetTime", modelExchangeOnly, [](auto& a, auto c) { return a.fmi2SetTime(c, 0.0); }, nullptr,
       modes({1, 3, 5, 6, 7})},
      {"fmi2SetContinuousStates", modelExchangeOnly,
       [](auto& a, auto c) {
         // Four zero states with the right count: the arguments are good, and the call is refused
         // in Co-Simulation step mode only.
         const double x[kStates] = {};
         return a.fmi2SetContinuousStates(c, x, kStates);
       },
       nullptr, modes({6})},

      // Co-Simulation.
      {"fmi2DoStep", coSimulationOnly, [](auto& a, auto c) { return a.fmi2DoStep(c, kNaN, 0.1, fmi2True); }},
      {"fmi2DoStep", coSimulationOnly, [](auto& a, auto c) { return a.fmi2DoStep(c, 0.0, -0.1, fmi2True); }},
      {"fmi2DoStep", coSimulationOnly, [](auto& a, auto c) { return a.fmi2DoStep(c, 0.0, kInf, fmi2True); }},
      {"fmi2DoStep", coSimulationOnly, [](auto& a, auto c) { return a.fmi2DoStep(c, 5.0, 0.1, fmi2True); }},
      {"fmi2SetRealInputDerivatives", coSimulationOnly,
       [](auto& a, auto c) { return a.fmi2SetRealInputDerivatives(c, &vr, 1, nullptr, d); },
       "fmi2SetRealInputDerivatives: order == NULL while nvr = 1"},
      {"fmi2SetRealInputDerivatives", coSimulationOnly,
       [](auto& a, auto c) { return a.fmi2SetRealInputDerivatives(c, &vr, SIZE_MAX, n, d); }},
      {"fmi2SetRealInputDerivatives", coSimulationOnly,
       [](auto& a, auto c) {
         // Order 2, with a good reference, count and value; the test expects this order to be
         // refused.
         const int order = 2;
         return a.fmi2SetRealInputDerivatives(c, &vr, 1, &order, d);
       }},
      {"fmi2GetRealOutputDerivatives", coSimulationOnly,
       [](auto& a, auto c) { return a.fmi2GetRealOutputDerivatives(c, nullptr, 1, n, d); },
       "fmi2GetRealOutputDerivatives: vr == NULL while nvr = 1"},
      {"fmi2GetRealOutputDerivatives", coSimulationOnly,
       [](auto& a, auto c) {
         // Order 0, with a good output reference; the test expects a warning or worse from this
         // call in every mode.
         const int order = 0;
         return a.fmi2GetRealOutputDerivatives(c, &kMassPosition, 1, &order, d);
       }},
      // Co-Simulation functions with good arguments, on a Model Exchange
      // instance: it has no integrator to step or to take derivatives from.
      {"fmi2DoStep", coSimulationOnly, [](auto& a, auto c) { return a.fmi2DoStep(c, 0.0, 0.1, fmi2True); }, nullptr,
       kEveryMode},
      {"fmi2GetRealOutputDerivatives", coSimulationOnly,
       [](auto& a, auto c) {
         // Order 1, the same order warmUp uses; in this entry only a Model Exchange instance is
         // wrong, in every mode.
         const int order = 1;
         return a.fmi2GetRealOutputDerivatives(c, &kMassPosition, 1, &order, d);
       },
       nullptr, kEveryMode},

      // FMU states and their images.
      {"fmi2GetFMUstate", anyInstance, [](auto& a, auto c) { return a.fmi2GetFMUstate(c, nullptr); },
       "fmi2GetFMUstate: FMUstate == NULL"},
      {"fmi2SetFMUstate", anyInstance, [](auto& a, auto c) { return a.fmi2SetFMUstate(c, nullptr); },
       "fmi2SetFMUstate: FMUstate == NULL"},
      {"fmi2SerializedFMUstateSize", anyInstance,
       [](auto& a, auto c) {
         // Has a valid place for the size, so the null state handle is the only fault reported.
         size_t size = 0;
         return a.fmi2SerializedFMUstateSize(c, nullptr, &size);
       },
       "fmi2SerializedFMUstateSize: FMUstate == NULL"},
      {"fmi2SerializeFMUstate", anyInstance,
       [](auto& a, auto c) { return a.fmi2SerializeFMUstate(c, nullptr, garbage, sizeof garbage); },
       "fmi2SerializeFMUstate: FMUstate == NULL"},
      {"fmi2DeSerializeFMUstate", anyInstance,
       [](auto& a, auto c) {
         // Has a valid place for the result, so only the null image is wrong even though its
         // length is 10.
         fmi2FMUstate state = nullptr;
         return a.fmi2DeSerializeFMUstate(c, nullptr, 10, &state);
       },
       "fmi2SerializeFMUstate: serializedState == NULL"},
      {"fmi2DeSerializeFMUstate", anyInstance,
       [](auto& a, auto c) { return a.fmi2DeSerializeFMUstate(c, garbage, sizeof garbage, nullptr); },
       "fmi2SerializeFMUstate: FMUstate == NULL"},
      // A damaged image: no state is handed out.
      {"fmi2DeSerializeFMUstate", anyInstance,
       [](auto& a, auto c) {
         // The image has the right length and a valid place for the result, but its content cannot
         // be loaded. The allocation checks in the first test then show that nothing is left
         // allocated.
         fmi2FMUstate state = nullptr;
         return a.fmi2DeSerializeFMUstate(c, garbage, sizeof garbage, &state);
       },
       "fmi2SerializeFMUstate: tpl_load failed"},
      {"fmi2GetDirectionalDerivative", anyInstance,
       [](auto& a, auto c) { return a.fmi2GetDirectionalDerivative(c, nullptr, 1, &vr, 1, d, d); },
       "fmi2GetDirectionalDerivative: vUnknown_ref == NULL while nUnknown = 1"},
      {"fmi2GetDirectionalDerivative", anyInstance,
       [](auto& a, auto c) { return a.fmi2GetDirectionalDerivative(c, &kMassPosition, 1, &vr, 2, nullptr, d); },
       "fmi2GetDirectionalDerivative: dvKnown == NULL while nKnown = 2"},

      // Status queries and cancellation.
      {"fmi2GetRealStatus", anyInstance, [](auto& a, auto c) { return a.fmi2GetRealStatus(c, fmi2LastSuccessfulTime, nullptr); },
       "fmi2GetRealStatus: value == NULL"},
      {"fmi2GetRealStatus", anyInstance, [](auto& a, auto c) { return a.fmi2GetRealStatus(c, fmi2DoStepStatus, d); },
       "fmi2GetRealStatus: fmiStatusKind 0 unknown"},
      {"fmi2GetBooleanStatus", anyInstance, [](auto& a, auto c) { return a.fmi2GetBooleanStatus(c, fmi2Terminated, nullptr); },
       "fmi2GetBooleanStatus: value == NULL"},
      {"fmi2GetIntegerStatus", anyInstance,
       [](auto& a, auto c) { return a.fmi2GetIntegerStatus(c, fmi2LastSuccessfulTime, n); },
       "fmi2GetIntegerStatus: fmiStatusKind 2 unknown"},
      {"fmi2GetStatus", anyInstance,
       [](auto& a, auto c) {
         // The out-parameter is valid; the status is refused whatever its kind, because
         // asynchronous steps are not offered.
         fmi2Status status;
         return a.fmi2GetStatus(c, fmi2DoStepStatus, &status);
       },
       "fmi2GetStatus: not supported since asynchronous execution of fmiDoStep is not supported"},
      {"fmi2GetStringStatus", anyInstance, [](auto& a, auto c) { return a.fmi2GetStringStatus(c, fmi2PendingStatus, s); },
       "fmi2GetStringStatus: not supported since asynchronous execution of fmiDoStep is not supported"},
      {"fmi2CancelStep", anyInstance, [](auto& a, auto c) { return a.fmi2CancelStep(c); },
       "fmi2CancelStep: asynchronous execution of fmiDoStep is not supported"},
  };
}

// Every type is served by anyInstance. Otherwise the owner's side must match the instance's type:
// coSimulationOnly on a Co-Simulation instance compares false with false and gives true.
bool serves(Owner owner, fmi2Type type) {
  return owner == anyInstance || (owner == modelExchangeOnly) == (type == fmi2ModelExchange);
}

// Moves a fresh instance to a mode: for Model Exchange as driveToMode does,
// for Co-Simulation 0 instantiated, 1 initialisation, 3 event mode entered
// between steps, 5 event iteration converged between steps, 6 stepping, 7
// terminated.
void drive(fmi2Type type, fmi2Component c, int mode) {
  // Model Exchange uses the harness's own driver, so mode numbers mean the same for both
  // interfaces only as far as the comment above lists them.
  if (type == fmi2ModelExchange) {
    driveToMode(c, mode);
    return;
  }
  const Fmi2Api& api = library();
  // Mode 0 is the fresh instance itself; the later modes each add steps to the sequence before
  // them.
  if (mode == 0) return;
  // ASSERT_EQ in a void helper leaves only this function on failure, so the caller goes on with an
  // instance stuck in an earlier mode; the failure is still recorded.
  ASSERT_EQ(fmi2OK, api.fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0));
  ASSERT_EQ(fmi2OK, api.fmi2EnterInitializationMode(c));
  if (mode == 1) return;
  ASSERT_EQ(fmi2OK, api.fmi2ExitInitializationMode(c));
  // Zero-initialised because NewDiscreteStates writes its answer into it.
  fmi2EventInfo info{};
  // Mode 6 takes no case: leaving initialisation already puts a Co-Simulation instance in step
  // mode.
  switch (mode) {
    case 3: ASSERT_EQ(fmi2OK, api.fmi2EnterEventMode(c)); break;
    case 5:
      ASSERT_EQ(fmi2OK, api.fmi2NewDiscreteStates(c, &info));
      // Mode 5 needs the event iteration to have converged; if new discrete states were still
      // needed, the instance would not be in the mode the test names.
      ASSERT_EQ(fmi2False, info.newDiscreteStatesNeeded);
      break;
    case 7: ASSERT_EQ(fmi2OK, api.fmi2Terminate(c)); break;
  }
}

// Everything that defines the instance, as the image of an FMU state. The
// state is captured into the same handle each time: the image holds the
// addresses of the state's own records, which then stay the same.
std::vector<fmi2Byte> image(fmi2Component c, fmi2FMUstate* state) {
  // Uses EXPECT rather than ASSERT so that a failing capture still returns bytes. The caller then
  // compares sizes and stops the test there if they differ.
  const Fmi2Api& api = library();
  EXPECT_EQ(fmi2OK, api.fmi2GetFMUstate(c, state));
  size_t size = 0;
  // The size is asked of the same state just captured, so the buffer is exactly as long as this
  // image.
  EXPECT_EQ(fmi2OK, api.fmi2SerializedFMUstateSize(c, *state, &size));
  std::vector<fmi2Byte> bytes(size);
  EXPECT_EQ(fmi2OK, api.fmi2SerializeFMUstate(c, *state, bytes.data(), size));
  return bytes;
}

// Evaluates now what a read in this mode would evaluate, so that a refused
// read that still reads (a wrong count) finds nothing left to evaluate.
void warmUp(fmi2Type type, fmi2Component c, int mode) {
  // Mode 0 has nothing evaluated yet and returns early; the later modes are instantiated, so
  // evaluation can run.
  const Fmi2Api& api = library();
  if (mode == 0) return;
  // The result is ignored; the read only triggers evaluation.
  getReals(api, c, 0x36000007);
  double d[kStates];
  if (type == fmi2CoSimulation) {
    // Evaluates the outputs whatever has been evaluated before.
    const int order = 1;
    // The status is ignored because on a Model Exchange instance this call would be refused; only
    // a Co-Simulation instance reaches it.
    api.fmi2GetRealOutputDerivatives(c, &kMassPosition, 1, &order, d);
  }
  EXPECT_EQ(fmi2OK, api.fmi2GetDerivatives(c, d, kStates));
  // In mode 1 event indicators are not read; a zero count in the other modes runs the evaluation
  // without needing any buffer space.
  if (mode != 1) {
    EXPECT_EQ(fmi2OK, api.fmi2GetEventIndicators(c, d, 0));
  }
}

// The call that the mode allows next succeeds.
void expectUsable(fmi2Type type, fmi2Component c, int mode, Recorder* rec) {
  const Fmi2Api& api = library();
  // Zero-initialised for the Model Exchange event iteration in mode 3.
  fmi2EventInfo info{};
  double dx[kStates];
  const bool coSimulation = type == fmi2CoSimulation;
  switch (mode) {
    // Mode 0 must still accept entering initialisation after the bad call. This shows that a bad
    // call did not silently move the instance on.
    case 0: EXPECT_EQ(fmi2OK, api.fmi2EnterInitializationMode(c)) << rec->dump(); break;
    case 1: EXPECT_EQ(fmi2OK, api.fmi2ExitInitializationMode(c)) << rec->dump(); break;
    case 3:
    case 5:
      if (coSimulation) {
        // Both mode 3 and mode 5 of Co-Simulation continue with a step from time 0. This is the
        // only way out of event mode that the table does not refuse.
        EXPECT_EQ(fmi2OK, api.fmi2DoStep(c, 0.0, 0.01, fmi2True)) << rec->dump();
      } else if (mode == 3) {
        EXPECT_EQ(fmi2OK, api.fmi2NewDiscreteStates(c, &info)) << rec->dump();
      } else {
        EXPECT_EQ(fmi2OK, api.fmi2EnterContinuousTimeMode(c)) << rec->dump();
      }
      break;
    case 6:
      if (coSimulation) {
        EXPECT_EQ(fmi2OK, api.fmi2DoStep(c, 0.0, 0.01, fmi2True)) << rec->dump();
      } else {
        // Derivatives are read before event mode is entered, so both continuous-time evaluation
        // and the switch to events are exercised.
        EXPECT_EQ(fmi2OK, api.fmi2GetDerivatives(c, dx, kStates)) << rec->dump();
        EXPECT_EQ(fmi2OK, api.fmi2EnterEventMode(c)) << rec->dump();
      }
      break;
    // A second terminate is answered with a warning and not with OK; the test expects this for an
    // instance that was already terminated.
    case 7: EXPECT_EQ(fmi2Warning, api.fmi2Terminate(c)) << rec->dump(); break;
  }
}

TEST(E2eBadCalls, EveryFunctionRefusesWhatItCannotDoAndChangesNothing) {
  const Fmi2Api& api = library();
  const std::vector<BadCall> calls = badCalls();
  // Modes 2 and 4 are never visited, so bits 2 and 4 in any mask are never tested.
  const struct {
    fmi2Type type;
    std::vector<int> modes;
  } interfaces[] = {{fmi2ModelExchange, {0, 1, 3, 5, 6, 7}}, {fmi2CoSimulation, {0, 1, 3, 5, 6, 7}}};
  for (const auto& interface : interfaces) {
    const bool coSimulation = interface.type == fmi2CoSimulation;
    for (int mode : interface.modes) {
      for (const BadCall& bad : calls) {
        // As an example, the fmi2SetTime entry with mask modes({1, 3, 5, 6, 7}) is skipped on
        // Model Exchange, because it serves that type, and on Co-Simulation in mode 0, because bit
        // 0 is clear; it runs on Co-Simulation in mode 6.
        if (bad.otherInterfaceModes &&
            (serves(bad.owner, interface.type) || !((bad.otherInterfaceModes >> mode) & 1)))
          continue;
        SCOPED_TRACE(std::string(coSimulation ? "Co-Simulation" : "Model Exchange") + ", mode " +
                     std::to_string(mode) + ": " + bad.function + (bad.text ? std::string(", ") + bad.text : ""));
        // Cleared before the instance exists, so the checks at the end count only what this one
        // instance and this one bad call allocated and freed.
        resetAllocations();
        Recorder rec;
        fmi2CallbackFunctions cb = callbacks(&rec);
        // loggingOn is fmi2True here; the message test below turns it off and still expects
        // refusals to be logged.
        fmi2Component c = api.fmi2Instantiate("bad", interface.type, kGuid, nullptr, &cb, fmi2False, fmi2True);
        // ASSERT_TRUE in the test body ends the whole test, since no later step can run without an
        // instance.
        ASSERT_TRUE(c);
        drive(interface.type, c, mode);
        // Must come before the first image. Otherwise a refused read that still evaluates would
        // change the bytes, and the comparison would report it.
        warmUp(interface.type, c, mode);
        fmi2FMUstate snapshot = nullptr;
        const std::vector<fmi2Byte> before = image(c, &snapshot);
        // Drops the messages of driving and capturing, so the log holds only what the bad call
        // reported.
        rec.clear();

        const fmi2Status status = bad.call(api, c);
        // A status of fmi2Warning or above also passes for fmi2Discard, fmi2Error and fmi2Fatal.
        EXPECT_GE(status, fmi2Warning);
        std::vector<LogEntry> log = rec.snapshot();
        bool answered = false;
        // The call counts as answered only if some logged message carries exactly the returned
        // status; a message at a lower level does not count.
        for (const LogEntry& e : log) answered = answered || e.status == status;
        EXPECT_TRUE(answered) << rec.dump();
        if (bad.text) {
          EXPECT_TRUE(rec.has(bad.text, status)) << rec.dump();
        }

        // Captured into the same handle as before, so the state's own record addresses written
        // into the image match.
        const std::vector<fmi2Byte> after = image(c, &snapshot);
        EXPECT_EQ(fmi2OK, api.fmi2FreeFMUstate(c, &snapshot));
        // ASSERT so that the byte scan below never indexes past the shorter image.
        ASSERT_EQ(before.size(), after.size());
        size_t firstDifference = 0;
        while (firstDifference < before.size() && before[firstDifference] == after[firstDifference]) ++firstDifference;
        EXPECT_EQ(before.size(), firstDifference) << "the images differ from byte " << firstDifference;
        // Cleared again so that a failure in expectUsable dumps only the messages of the follow-up
        // call.
        rec.clear();
        expectUsable(interface.type, c, mode, &rec);
        api.fmi2FreeInstance(c);
        // Every allocation must be freed by the time the instance is freed, even after a refused
        // deserialisation, and no free may hit memory not handed out.
        EXPECT_TRUE(allocations().live.empty());
        EXPECT_EQ(0, allocations().badFrees);
      }
    }
  }
}

// What the model description says may not change at this stage is refused
// with the text of the other refused sets, and keeps its value; what it lets
// change still changes.
TEST(E2eBadCalls, FixedAndCalculatedParametersAndCoSimulationStates) {
  const Fmi2Api& api = library();
  // The value reference is quoted as it appears in the message; the tests compare the text
  // character for character.
  const char* const refusedMass = "fmiSetReal: may not change #r16777216# at this stage, setting of variable ignored";
  const struct {
    fmi2Type type;
    int mode;
    fmi2ValueReference vr;
    fmi2Status status;
    const char* text;
    double valueAfter;
  } cases[] = {
      {fmi2ModelExchange, 3, kMass, fmi2Warning, refusedMass, 2.0},
      {fmi2ModelExchange, 6, kMass, fmi2Warning, refusedMass, 2.0},
      {fmi2CoSimulation, 6, kMass, fmi2Warning, refusedMass, 2.0},
      {fmi2ModelExchange, 1, kMass, fmi2OK, nullptr, 5.0},
      {fmi2CoSimulation, 1, kMass, fmi2OK, nullptr, 5.0},
      {fmi2ModelExchange, 1, kOmega, fmi2Warning,
       "fmiSetReal: may not change #r905969678# at this stage, setting of variable ignored", 314.1592653589793},
      {fmi2CoSimulation, 6, kStateRefs[0], fmi2Warning,
       "fmiSetReal: may not change #r33554432# at this stage, setting of variable ignored", 0.0},
      {fmi2CoSimulation, 1, kStateRefs[0], fmi2OK, nullptr, 5.0},
      {fmi2ModelExchange, 6, kStateRefs[0], fmi2OK, nullptr, 5.0},
      {fmi2CoSimulation, 7, kStateRefs[0], fmi2Warning,
       "fmiSetReal: may not change #r33554432# at this stage, setting of variable ignored", 0.0},
      {fmi2CoSimulation, 7, kForce, fmi2OK, nullptr, 5.0},
  };
  // As an example, kMass in Model Exchange mode 1 accepts 5.0 and reads back 5.0; in mode 3 it is
  // refused with a warning and reads back 2.0 unchanged.
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.type == fmi2ModelExchange ? "Model Exchange" : "Co-Simulation") + ", mode " +
                 std::to_string(k.mode) + ", #r" + std::to_string(k.vr));
    // Each case gets a new recorder and instance, so one refusal cannot leak into the next case's
    // log or value.
    Recorder rec;
    fmi2CallbackFunctions cb = callbacks(&rec);
    fmi2Component c = api.fmi2Instantiate("set", k.type, kGuid, nullptr, &cb, fmi2False, fmi2True);
    ASSERT_TRUE(c);
    drive(k.type, c, k.mode);
    rec.clear();
    EXPECT_EQ(k.status, setReals(api, c, k.vr, 5.0));
    if (k.text) {
      EXPECT_TRUE(rec.has(k.text, k.status)) << rec.dump();
    }
    double v = NAN;
    // Reads back without checking messages: the read must succeed even right after a refused write
    // to the same variable.
    EXPECT_EQ(fmi2OK, api.fmi2GetReal(c, &k.vr, 1, &v));
    // Exact equality is intended: an unchanged value or the value 5.0 written must come back bit
    // for bit.
    EXPECT_EQ(k.valueAfter, v);
    api.fmi2FreeInstance(c);
  }
}

// An experiment that cannot run is refused before anything of it is stored.
TEST(E2eBadCalls, ExperimentsThatCannotRunAreRefused) {
  const Fmi2Api& api = library();
  const struct {
    fmi2Boolean toleranceDefined;
    double tolerance, start;
    fmi2Boolean stopDefined;
    double stop;
    const char* text;
  } cases[] = {
      {fmi2False, 0.0, kNaN, fmi2False, 0.0, "fmi2SetupExperiment: invalid startTime = nan"},
      {fmi2False, 0.0, kInf, fmi2False, 0.0, "fmi2SetupExperiment: invalid startTime = inf"},
      {fmi2False, 0.0, 0.0, fmi2True, -kInf, "fmi2SetupExperiment: invalid stopTime = -inf"},
      {fmi2False, 0.0, 2.0, fmi2True, 1.0, "fmi2SetupExperiment: stopTime = 1 is before startTime = 2"},
      {fmi2True, -1e-6, 1.0, fmi2False, 0.0, "fmi2SetupExperiment: invalid tolerance = -1e-06"},
      {fmi2True, kInf, 1.0, fmi2False, 0.0, "fmi2SetupExperiment: invalid tolerance = inf"},
  };
  // Runs each case on both interfaces, because both share fmi2SetupExperiment.
  for (fmi2Type type : {fmi2ModelExchange, fmi2CoSimulation}) {
    for (const auto& k : cases) {
      SCOPED_TRACE(k.text);
      Recorder rec;
      fmi2CallbackFunctions cb = callbacks(&rec);
      fmi2Component c = api.fmi2Instantiate("setup", type, kGuid, nullptr, &cb, fmi2False, fmi2True);
      ASSERT_TRUE(c);
      // Every case here is answered with fmi2Error, which is stricter than the warning-or-worse
      // that the first test accepts.
      EXPECT_EQ(fmi2Error, api.fmi2SetupExperiment(c, k.toleranceDefined, k.tolerance, k.start, k.stopDefined, k.stop));
      EXPECT_TRUE(rec.has(k.text, fmi2Error)) << rec.dump();
      // Nothing was stored: the time is still 0 and no stop time limits a step.
      ASSERT_EQ(fmi2OK, api.fmi2EnterInitializationMode(c)) << rec.dump();
      ASSERT_EQ(fmi2OK, api.fmi2ExitInitializationMode(c)) << rec.dump();
      double t = NAN;
      EXPECT_EQ(fmi2OK, api.fmi2GetReal(c, &kTime, 1, &t));
      EXPECT_EQ(0.0, t);
      if (type == fmi2CoSimulation) {
        // A step of 1.5 from 0 would pass a stored stop time of 1, as in the case with start 2 and
        // stop 1. Its success shows that no stop time was kept.
        EXPECT_EQ(fmi2OK, api.fmi2DoStep(c, 0.0, 1.5, fmi2True)) << rec.dump();
      }
      api.fmi2FreeInstance(c);
    }
  }
  // A tolerance of 0 stands for the default, and the stop time may equal the
  // start time.
  Recorder rec;
  fmi2CallbackFunctions cb = callbacks(&rec);
  fmi2Component c = api.fmi2Instantiate("setup", fmi2CoSimulation, kGuid, nullptr, &cb, fmi2False, fmi2True);
  ASSERT_TRUE(c);
  // A stop time equal to the start time and a tolerance of 0 are both accepted with fmi2OK.
  EXPECT_EQ(fmi2OK, api.fmi2SetupExperiment(c, fmi2True, 0.0, 1.0, fmi2True, 1.0));
  api.fmi2FreeInstance(c);
}

// Messages name the call that was refused and the count that was given.
TEST(E2eBadCalls, MessagesNameTheRefusedCallAndTheWholeCount) {
  const Fmi2Api& api = library();
  Recorder rec;
  fmi2CallbackFunctions cb = callbacks(&rec);
  // loggingOn is fmi2False, and the refusals below are still expected in the recorder.
  fmi2Component cs = api.fmi2Instantiate("cs", fmi2CoSimulation, kGuid, nullptr, &cb, fmi2False, fmi2False);
  ASSERT_TRUE(cs);
  drive(fmi2CoSimulation, cs, 6);
  rec.clear();
  EXPECT_EQ(fmi2Warning, api.fmi2EnterInitializationMode(cs));
  // Exactly one message, so the refusal is reported once and not once per check.
  ASSERT_EQ(1u, rec.snapshot().size()) << rec.dump();
  EXPECT_EQ("model cannot be initialized in current state(6)", rec.snapshot()[0].text);

  double d[kStates];
  const int orders[kStates] = {1, 1, 1, 1};
  rec.clear();
  // A count of SIZE_MAX with a valid order and value array. The message must quote the count in
  // full and the real number of inputs, 2.
  EXPECT_EQ(fmi2Warning, api.fmi2SetRealInputDerivatives(cs, kStateRefs, SIZE_MAX, orders, d));
  // The number shown is SIZE_MAX for a 64-bit size_t.
  EXPECT_TRUE(rec.has("fmi2SetRealInputDerivatives: invalid nvr = 18446744073709551615 (number of inputs = 2), "
                      "ignoring call",
                      fmi2Warning))
      << rec.dump();
  api.fmi2FreeInstance(cs);

  // Reuses the same recorder and callbacks after the Co-Simulation instance has been freed.
  fmi2Component me = api.fmi2Instantiate("me", fmi2ModelExchange, kGuid, nullptr, &cb, fmi2False, fmi2False);
  ASSERT_TRUE(me);
  driveToMode(me, 6);
  rec.clear();
  // The whole count must be quoted next to the expected 4, not a value cut down to fit.
  EXPECT_EQ(fmi2Warning, api.fmi2GetContinuousStates(me, d, SIZE_MAX));
  EXPECT_TRUE(
      rec.has("fmi2GetContinuousStates: argument nx = 18446744073709551615 is incorrect, should be 4", fmi2Warning))
      << rec.dump();
  api.fmi2FreeInstance(me);
}

// Without an instance there is no one to report to: every function answers
// fmi2Error and touches nothing.
TEST(E2eBadCalls, NullInstanceIsRefusedByEveryFunction) {
  const Fmi2Api& a = library();
  fmi2Component c = nullptr;
  // Every argument other than the instance is well formed, so the null instance alone causes each
  // error.
  double d[4] = {};
  int n[4] = {};
  fmi2String s[4] = {};
  fmi2FMUstate state = nullptr;
  size_t size = 0;
  fmi2EventInfo info{};
  fmi2Status st;
  const fmi2ValueReference vr = kForce;
  // The braced list evaluates its calls from left to right, so the order of results matches the
  // order written.
  const fmi2Status results[] = {
      a.fmi2SetDebugLogging(c, fmi2True, 0, nullptr),
      a.fmi2SetupExperiment(c, fmi2False, 0, 0, fmi2False, 0),
      a.fmi2EnterInitializationMode(c),
      a.fmi2ExitInitializationMode(c),
      a.fmi2Terminate(c),
      a.fmi2Reset(c),
      a.fmi2GetReal(c, &vr, 1, d),
      a.fmi2GetInteger(c, &vr, 1, n),
      a.fmi2GetBoolean(c, &vr, 1, n),
      a.fmi2GetString(c, &vr, 1, s),
      a.fmi2SetReal(c, &vr, 1, d),
      a.fmi2SetInteger(c, &vr, 1, n),
      a.fmi2SetBoolean(c, &vr, 1, n),
      a.fmi2SetString(c, &vr, 1, s),
      a.fmi2GetFMUstate(c, &state),
      a.fmi2SetFMUstate(c, state),
      a.fmi2FreeFMUstate(c, &state),
      a.fmi2SerializedFMUstateSize(c, state, &size),
      a.fmi2SerializeFMUstate(c, state, nullptr, 0),
      a.fmi2DeSerializeFMUstate(c, nullptr, 0, &state),
      a.fmi2GetDirectionalDerivative(c, &vr, 1, &vr, 1, d, d),
      a.fmi2EnterEventMode(c),
      a.fmi2NewDiscreteStates(c, &info),
      a.fmi2EnterContinuousTimeMode(c),
      a.fmi2CompletedIntegratorStep(c, fmi2True, n, n),
      a.fmi2SetTime(c, 0),
      a.fmi2SetContinuousStates(c, d, kStates),
      a.fmi2GetDerivatives(c, d, kStates),
      a.fmi2GetEventIndicators(c, d, 0),
      a.fmi2GetContinuousStates(c, d, kStates),
      a.fmi2GetNominalsOfContinuousStates(c, d, kStates),
      a.fmi2SetRealInputDerivatives(c, &vr, 1, n, d),
      a.fmi2GetRealOutputDerivatives(c, &vr, 1, n, d),
      a.fmi2DoStep(c, 0, 0.1, fmi2True),
      a.fmi2CancelStep(c),
      a.fmi2GetStatus(c, fmi2DoStepStatus, &st),
      a.fmi2GetRealStatus(c, fmi2LastSuccessfulTime, d),
      a.fmi2GetIntegerStatus(c, fmi2DoStepStatus, n),
      a.fmi2GetBooleanStatus(c, fmi2Terminated, n),
      a.fmi2GetStringStatus(c, fmi2DoStepStatus, s),
  };
  // The index in the failure message tells which call did not return fmi2Error.
  for (size_t i = 0; i < sizeof results / sizeof results[0]; ++i) EXPECT_EQ(fmi2Error, results[i]) << "call " << i;
  // Returns nothing to check; it runs last and must simply return.
  a.fmi2FreeInstance(nullptr);
}

}  // namespace
}  // namespace e2e
