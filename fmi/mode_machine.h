#ifndef TVX_FMI_MODE_MACHINE_H
#define TVX_FMI_MODE_MACHINE_H

// Which FMI calls the calling sequence allows in an instance's current mode.
// A refused call draws its own message at fmi2Warning, returns fmi2Warning and
// changes nothing; the messages stay with the functions.

#include "fmi/component.h"

enum ModeGuardedCall {
  callEnterInitializationMode,
  callExitInitializationMode,
  callEnterEventMode,
  callNewDiscreteStates,
  callEnterContinuousTimeMode,
  callSetTime,
  callGetValues,            // fmi2GetReal, fmi2GetInteger, fmi2GetBoolean, fmi2GetString
  callGetContinuousStates,
  callGetDerivatives,
  callGetEventIndicators,
  callDoStep,
  callTerminate,
  callReset,                // mode 0 is answered "already reset" instead
  callUnguarded             // allowed in every mode
};

// 1 when the call may run in the instance's mode, else 0.
int modeAllows(const Component* c, ModeGuardedCall call);

#endif
