#ifndef TVX_FMI_CALLING_SEQUENCE_H
#define TVX_FMI_CALLING_SEQUENCE_H

// The calling sequence of the FMI functions: one row per exported function
// says in which modes (Component::state) it runs and what a call in any other
// mode is answered. Each function asks once, at its top; a refused call logs
// the row's text, returns the row's status and changes nothing.

#include "fmi/component.h"

enum FmiCall {
  callInstantiate,
  callFreeInstance,
  callSetupExperiment,
  callEnterInitializationMode,
  callExitInitializationMode,
  callTerminate,
  callReset,
  callGetReal,  // also fmi2GetInteger, fmi2GetBoolean and fmi2GetString
  callSetReal,  // also fmi2SetInteger, fmi2SetBoolean and fmi2SetString
  callSetDebugLogging,
  callGetTypesPlatform,
  callGetVersion,
  callEnterEventMode,
  callNewDiscreteStates,
  callEnterContinuousTimeMode,
  callCompletedIntegratorStep,
  callSetTime,
  callSetContinuousStates,
  callGetDerivatives,
  callGetEventIndicators,
  callGetContinuousStates,
  callGetNominalsOfContinuousStates,
  callGetFMUstate,
  callSetFMUstate,
  callFreeFMUstate,
  callSerializedFMUstateSize,
  callSerializeFMUstate,
  callDeSerializeFMUstate,
  callGetDirectionalDerivative,
  callSetRealInputDerivatives,
  callGetRealOutputDerivatives,
  callDoStep,
  callCancelStep,
  callGetStatus,
  callFmiCallCount
};

// 1 when the call may run in the instance's mode, else 0. Logs nothing.
int modeAllows(const Component* c, FmiCall call);

// Can an instance of c's interface be in this mode? A Co-Simulation instance
// goes from initialisation straight to mode 6 and never enters the event modes
// 2 to 5, in which its steps could not set the time; only a restored state
// could put it there.
bool modeOfInterface(const Component* c, int mode);

// The gate: false when the call may run; otherwise logs the refusal with
// label (the calling function's label) and returns true with *status set.
bool callRefused(Component* c, FmiCall call, const char* label, fmi2Status* status);

// The interface half of the gate, asked by the exported functions only: a
// Model Exchange function called on a Co-Simulation instance (or the other way
// round) is refused like callRefused refuses a mode. The library itself calls
// some Model Exchange implementations for its Co-Simulation instances (setting
// the time while it steps), so the implementations do not ask.
bool interfaceRefused(Component* c, FmiCall call, const char* label, fmi2Status* status);

#endif
