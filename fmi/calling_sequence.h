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

// Can an instance of c's interface be in this mode? No call enters mode 2,
// and a Co-Simulation instance there could not step (its steps set the time,
// which mode 2 refuses); only a restored state could put it there.
bool modeOfInterface(const Component* c, int mode);

// The gate: false when the call may run; otherwise logs the refusal with
// label (the calling function's label) and returns true with *status set.
bool callRefused(Component* c, FmiCall call, const char* label, fmi2Status* status);

// The interface half of the gate, asked by the exported functions only. In a
// mode that allows the call, the few calls that would harm an instance of the
// other interface are refused like callRefused refuses a mode (at
// fmi2Warning, nothing changed): the Co-Simulation calls on a Model Exchange
// instance, which has no integrator, and on a Co-Simulation instance
// fmi2EnterContinuousTimeMode, and fmi2SetTime and fmi2SetContinuousStates in
// step mode. The library itself calls some of these implementations for its
// Co-Simulation instances (setting the time while it steps), so the
// implementations do not ask.
bool interfaceRefused(Component* c, FmiCall call, const char* label, fmi2Status* status);

#endif
