/*
 * Decides whether an FMI call may run in an instance's current mode and, when it may not, picks
 * and logs the answer. Each call indexes one constant row of the table; effectiveMode may first
 * replace the instance's state with the terminated mode, allowedIn then tests the row's mode bits
 * and its optional condition, and callRefused chooses which of the row's refusal texts to log.
 * interfaceRefused runs the same mode test and acts only where the mode allows the call, adding
 * refusals that depend on the instance's interface. No state is kept between calls; every answer
 * is read from the table and the Component.
 */
#include "fmi/calling_sequence.h"

#include "fmi/logging.h"

namespace {

// Modes as bits: bit m for mode m.
constexpr unsigned bit(int mode) { return 1u << mode; }
// Bits 0 to 7, one for each mode up to and including the terminated mode 7.
constexpr unsigned allModes = 0xFFu;
// Every mode except the instantiated one. The getters use it, so they refuse only before
// initialisation starts.
constexpr unsigned afterInstantiation = allModes & ~bit(modeInstantiated);
constexpr unsigned beforeTermination = allModes & ~bit(modeTerminated);
// Passed as the second "%s" of texts that use argsLabelAndInitName.
const char* const enterInitializationName = "fmi2EnterInitializationMode";

// A mode that is allowed only when the instance says so.
enum Condition {
  always,
  // Used by callNewDiscreteStates, which may then also run in continuous time mode.
  withoutStatesOrCoSimulation,  // no continuous states, or a Co-Simulation instance
  withoutStates
};

// What else counts as terminated (mode 7) for a call.
enum AlsoTerminated {
  onlyMode7,
  terminatedByModel,  // the model called terminate()
  noIntegratorData    // a Co-Simulation instance whose integrator has been freed (or was never made)
};

// What the "%" conversions of a refusal text receive.
enum RefusalArguments {
  argsNone,
  argsLabel,
  argsLabelTwice,
  argsLabelAndInitName,  // the label, then "fmi2EnterInitializationMode"
  argsMode               // the mode, "%d"
};

// The instances a function serves, where its mode allows it.
enum Interfaces {
  bothInterfaces,
  // Leaving event mode this way would let the next step go on from the
  // integrator's history before the event; fmi2DoStep leaves it instead.
  modelExchangeOnly,
  // The integrator owns the time and the states of a stepping instance: a
  // time set under it makes the next step integrate over another interval
  // (or fail), states set under it are lost when a read comes before the
  // next step, which then goes on from the integrator's history.
  notWhileCoSimulationSteps,
  // Needs the integrator data that only Co-Simulation instances have.
  coSimulationOnly
};

// The first refusal of a row answers when its modes contain the effective mode. Otherwise the
// second one answers, provided it has a text.
struct Refusal {
  unsigned modes;  // the modes this answer is for
  fmi2Status status;
  const char* text;
  RefusalArguments arguments;
};

// A row with empty refusals ({}) has no text. A refusal on such a row returns fmi2Warning and logs
// nothing.
struct CallRow {
  FmiCall call;
  unsigned modes;             // allowed
  unsigned conditionalModes;  // allowed when the condition holds
  Condition condition;
  AlsoTerminated alsoTerminated;
  Refusal refusals[2];
  Interfaces interfaces;
};

// Indexed by FmiCall, so the rows must stay in the enum's order. The assertion below checks only
// their number, not their order.
const CallRow rows[] = {
    {callInstantiate, allModes, 0, always, onlyMode7, {}, bothInterfaces},
    {callFreeInstance, allModes, 0, always, onlyMode7, {}, bothInterfaces},
    // The experiment is what initialisation starts from.
    {callSetupExperiment, bit(modeInstantiated), 0, always, onlyMode7,
     {{afterInstantiation, fmi2Warning, "%s: may only be called before fmi2EnterInitializationMode", argsLabel}},
     bothInterfaces},
    {callEnterInitializationMode, bit(modeInstantiated), 0, always, onlyMode7,
     {{afterInstantiation, fmi2Warning, "model cannot be initialized in current state(%d)", argsMode}},
     bothInterfaces},
    {callExitInitializationMode, bit(modeInitialization), 0, always, onlyMode7,
     {{allModes, fmi2Warning, "%s: may only called in initialization mode", argsLabel}}, bothInterfaces},
    {callTerminate, beforeTermination, 0, always, onlyMode7,
     {{bit(modeTerminated), fmi2Warning, "%s: already terminated, ignoring call", argsLabel}}, bothInterfaces},
    {callReset, afterInstantiation, 0, always, onlyMode7,
     {{bit(modeInstantiated), fmi2OK, "%s: already reset, ignoring call", argsLabel}}, bothInterfaces},
    {callGetReal, afterInstantiation, 0, always, onlyMode7,
     {{bit(modeInstantiated), fmi2Warning, "%s: Not allowed before call of %s", argsLabelAndInitName}},
     bothInterfaces},
    {callSetReal, allModes, 0, always, onlyMode7, {}, bothInterfaces},
    {callSetDebugLogging, allModes, 0, always, onlyMode7, {}, bothInterfaces},
    {callGetTypesPlatform, allModes, 0, always, onlyMode7, {}, bothInterfaces},
    {callGetVersion, allModes, 0, always, onlyMode7, {}, bothInterfaces},
    {callEnterEventMode, bit(modeContinuous), 0, always, onlyMode7,
     {{allModes, fmi2Warning, "%s: may only be called in continuous time mode", argsLabel}}, bothInterfaces},
    {callNewDiscreteStates, bit(modeEvent) | bit(modeEventIterating) | bit(modeEventConverged),
     bit(modeContinuous), withoutStatesOrCoSimulation, onlyMode7,
     {{allModes, fmi2Warning, "%s: may only be called in event mode", argsLabel}}, bothInterfaces},
    {callEnterContinuousTimeMode, bit(modeEventConverged), 0, always, onlyMode7,
     {{allModes, fmi2Warning, "%s: may only be called when exited event mode", argsLabel}}, modelExchangeOnly},
    {callCompletedIntegratorStep, allModes, 0, always, onlyMode7, {}, bothInterfaces},
    {callSetTime, bit(modeInstantiated) | bit(modeContinuous), bit(modeEventConverged), withoutStates,
     onlyMode7,
     {{bit(modeEventConverged), fmi2Warning,
       "%s: only allowed for discrete models when not in continuous time mode", argsLabel},
      {allModes, fmi2Warning, "%s: not allowed in this state", argsLabel}},
     notWhileCoSimulationSteps},
    {callSetContinuousStates, allModes, 0, always, onlyMode7, {}, notWhileCoSimulationSteps},
    {callGetDerivatives, afterInstantiation, 0, always, onlyMode7,
     {{bit(modeInstantiated), fmi2Warning, "%s: fmi2EnterInitializationMode must be called before calling %s",
       argsLabelTwice}},
     bothInterfaces},
    {callGetEventIndicators, afterInstantiation & ~bit(modeInitialization), 0, always, onlyMode7,
     {{bit(modeInstantiated) | bit(modeInitialization), fmi2Warning,
       "%s: fmi2ExitInitializationMode must be called before calling %s", argsLabelTwice}},
     bothInterfaces},
    {callGetContinuousStates, afterInstantiation, 0, always, onlyMode7,
     {{bit(modeInstantiated), fmi2Warning, "%s: fmiEnterInitializationMode must be called before calling %s",
       argsLabelTwice}},
     bothInterfaces},
    {callGetNominalsOfContinuousStates, allModes, 0, always, onlyMode7, {}, bothInterfaces},
    {callGetFMUstate, allModes, 0, always, onlyMode7, {}, bothInterfaces},
    {callSetFMUstate, allModes, 0, always, onlyMode7, {}, bothInterfaces},
    {callFreeFMUstate, allModes, 0, always, onlyMode7, {}, bothInterfaces},
    {callSerializedFMUstateSize, allModes, 0, always, onlyMode7, {}, bothInterfaces},
    {callSerializeFMUstate, allModes, 0, always, onlyMode7, {}, bothInterfaces},
    {callDeSerializeFMUstate, allModes, 0, always, onlyMode7, {}, bothInterfaces},
    {callGetDirectionalDerivative, allModes, 0, always, onlyMode7, {}, bothInterfaces},
    {callSetRealInputDerivatives, afterInstantiation & ~bit(modeTerminated), 0, always, noIntegratorData,
     {{bit(modeInstantiated), fmi2Warning, "%s: fmi2EnterInitializationMode must be called before calling %s",
       argsLabelTwice},
      {bit(modeTerminated), fmi2Warning, "%s: model is terminated", argsLabel}},
     coSimulationOnly},
    {callGetRealOutputDerivatives, afterInstantiation & ~bit(modeTerminated), 0, always, noIntegratorData,
     {{bit(modeInstantiated), fmi2Warning, "%s: fmi2EnterInitializationMode must be called before calling %s",
       argsLabelTwice},
      {bit(modeTerminated), fmi2Warning, "%s: model is terminated", argsLabel}},
     coSimulationOnly},
    {callDoStep, bit(modeReserved) | bit(modeEvent) | bit(modeEventIterating) | bit(modeEventConverged) |
                     bit(modeContinuous),
     0, always, terminatedByModel,
     {{bit(modeInstantiated) | bit(modeInitialization), fmi2Warning,
       "%s: Initialization must be finished before calling fmiDoStep", argsLabel},
      {bit(modeTerminated), fmi2Warning, "%s: model is terminated", argsLabel}},
     coSimulationOnly},
    {callCancelStep, allModes, 0, always, onlyMode7, {}, bothInterfaces},
    {callGetStatus, allModes, 0, always, onlyMode7, {}, bothInterfaces},
};

static_assert(sizeof rows / sizeof rows[0] == callFmiCallCount, "one row per call");

// No bounds check: call must be below callFmiCallCount.
const CallRow& rowOf(FmiCall call) { return rows[call]; }

// The mode the call is judged in.
int effectiveMode(const Component* c, const CallRow& row) {
  // For example, fmi2DoStep after the model called terminate() is judged in the terminated mode.
  // It is then answered by its second refusal, "model is terminated".
  switch (row.alsoTerminated) {
    case terminatedByModel:
      if (c->terminatedByModel) return modeTerminated;
      break;
    case noIntegratorData:
      // The instantiated mode is left as it is, so a call there still gets the row's
      // "fmi2EnterInitializationMode must be called" text instead of the terminated one.
      if (c->fmuType == fmuCoSimulation && !c->cosim.iData && c->state != modeInstantiated) return modeTerminated;
      break;
    case onlyMode7:
      break;
  }
  return c->state;
}

bool conditionHolds(const Component* c, Condition condition) {
  switch (condition) {
    case always: return true;
    case withoutStatesOrCoSimulation: return c->nStates == 0 || c->fmuType == fmuCoSimulation;
    case withoutStates: return c->nStates == 0;
  }
  // Reached only by a value outside the enum, which then refuses.
  return false;
}

bool allowedIn(const Component* c, const CallRow& row, int mode) {
  // Also keeps bit() from shifting by a negative or oversized amount.
  if (mode < 0 || mode > modeTerminated) return false;
  if (row.modes & bit(mode)) return true;
  // For example, fmi2SetTime in modeEventConverged runs only for an instance with nStates == 0.
  return (row.conditionalModes & bit(mode)) && conditionHolds(c, row.condition);
}

// The arguments field decides how many values follow the text. It must match the number of "%"
// conversions in that text.
void logRefusal(Component* c, const Refusal& refusal, const char* label) {
  const fmi2Status level = refusal.status;
  switch (refusal.arguments) {
    // The text is passed through "%s", so any "%" in it is printed as it stands.
    case argsNone: util_logger(c, c->instanceName, level, "", "%s", refusal.text); break;
    case argsLabel: util_logger(c, c->instanceName, level, "", refusal.text, label); break;
    case argsLabelTwice: util_logger(c, c->instanceName, level, "", refusal.text, label, label); break;
    case argsLabelAndInitName:
      util_logger(c, c->instanceName, level, "", refusal.text, label, enterInitializationName);
      break;
    // Prints the stored state, not the effective mode used for the decision.
    case argsMode: util_logger(c, c->instanceName, level, "", refusal.text, c->state); break;
  }
}

}  // namespace

// Makes the same decision as callRefused, without logging or choosing a status.
int modeAllows(const Component* c, FmiCall call) {
  const CallRow& row = rowOf(call);
  return allowedIn(c, row, effectiveMode(c, row)) ? 1 : 0;
}

bool modeOfInterface(const Component* c, int mode) {
  if (mode < modeInstantiated || mode > modeTerminated) return false;
  // Every mode is possible for Model Exchange. A Co-Simulation instance cannot be in modeReserved.
  return c->fmuType != fmuCoSimulation || mode != modeReserved;
}

// Worked example for fmi2SetTime on an instance with states. In modeEventConverged the condition
// fails, and the first refusal covers that mode, so the "only allowed for discrete models" text is
// used. In modeEvent the first refusal does not cover the mode, so the second one answers with
// "not allowed in this state".
bool callRefused(Component* c, FmiCall call, const char* label, fmi2Status* status) {
  const CallRow& row = rowOf(call);
  const int mode = effectiveMode(c, row);
  if (allowedIn(c, row, mode)) return false;
  const Refusal* refusal = &row.refusals[0];
  // The second refusal is taken only when it has a text. Otherwise the first answers even when its
  // modes miss the effective mode.
  if (mode >= 0 && mode <= modeTerminated && !(refusal->modes & bit(mode)) && row.refusals[1].text)
    refusal = &row.refusals[1];
  *status = refusal->text ? refusal->status : fmi2Warning;
  if (refusal->text) logRefusal(c, *refusal, label);
  return true;
}

// Must be asked after callRefused has let the call through. When the mode refuses, this function
// returns false, so the mode's own text is the only answer.
bool interfaceRefused(Component* c, FmiCall call, const char* label, fmi2Status* status) {
  const CallRow& row = rowOf(call);
  // A mode that refuses the call answers with its own text.
  if (!allowedIn(c, row, effectiveMode(c, row))) return false;
  // The checks below use the instance's fmuType and stored state, not the effective mode.
  const bool coSimulation = c->fmuType == fmuCoSimulation;
  const char* text = nullptr;
  switch (row.interfaces) {
    case bothInterfaces: break;
    case modelExchangeOnly:
      if (coSimulation) text = "%s: only available for Model Exchange instances, ignoring call";
      break;
    case notWhileCoSimulationSteps:
      // Step mode is modeContinuous of a Co-Simulation instance. In the other modes fmi2SetTime
      // and fmi2SetContinuousStates run normally.
      if (coSimulation && c->state == modeContinuous)
        text = "%s: not allowed in step mode of a Co-Simulation instance, ignoring call";
      break;
    case coSimulationOnly:
      if (!coSimulation) text = "%s: only available for Co-Simulation instances, ignoring call";
      break;
  }
  if (!text) return false;
  *status = fmi2Warning;
  // The interface text always receives the label once, through argsLabel.
  logRefusal(c, Refusal{allModes, fmi2Warning, text, argsLabel}, label);
  return true;
}
