/*
 * Decides from the instance's mode, its state count and its FMU type whether an FMI call may
 * proceed; callers refuse the call when this returns 0. The range tests rely on the numeric order
 * of the mode constants, so reordering them changes which modes a range admits.
 */
#include "fmi/mode_machine.h"

int modeAllows(const Component* c, ModeGuardedCall call) {
  int s = c->state;
  switch (call) {
    case callEnterInitializationMode:
      return s == modeInstantiated;
    case callExitInitializationMode:
      return s == modeInitialization;
    case callEnterEventMode:
      return s == modeContinuous;
    case callNewDiscreteStates:
      // Outside event mode this call is still allowed in continuous mode for a model without
      // states or for Co-Simulation, which have no event mode of their own to enter.
      return (s >= modeEvent && s <= modeEventConverged) ||
             (s == modeContinuous && (c->nStates == 0 || c->fmuType == fmuCoSimulation));
    case callEnterContinuousTimeMode:
      return s == modeEventConverged;
    case callSetTime:
      // The converged case with no states matches fmiSetTime_, which moves such an instance from
      // modeEventConverged to modeContinuous.
      return s == modeInstantiated || s == modeContinuous ||
             (s == modeEventConverged && c->nStates == 0);
    case callGetValues:
    case callGetContinuousStates:
    case callGetDerivatives:
      return s >= modeInitialization && s <= modeTerminated;
    case callGetEventIndicators:
      return s >= modeReserved && s <= modeTerminated;
    case callDoStep:
      return s >= modeReserved && s <= modeContinuous && !c->terminatedByModel;
    case callTerminate:
      return s >= modeInstantiated && s <= modeContinuous;
    case callReset:
      return s == modeInitialization || (s >= modeEvent && s <= modeTerminated);
    case callUnguarded:
      return 1;
  }
  // Reached only for a value outside the enumeration.
  return 0;
}
