#ifndef TVX_FMI_CAPABILITIES_H
#define TVX_FMI_CAPABILITIES_H

// What this FMI layer does, as a model description announces it to
// importers. A flag changes together with the code it describes: the
// packaging tests call each announced function on the packaged library and
// fail when a flag and the library disagree.

struct FmiCapabilities {
  bool coSimulation;                            // fmi2DoStep with the built-in integrator
  bool canGetAndSetFMUstate;                    // fmi2GetFMUstate, fmi2SetFMUstate, fmi2FreeFMUstate
  bool canSerializeFMUstate;                    // fmi2SerializedFMUstateSize and its two siblings
  bool providesDirectionalDerivative;           // fmi2GetDirectionalDerivative
  bool canHandleVariableCommunicationStepSize;  // any step size from one fmi2DoStep to the next
  bool canInterpolateInputs;                    // first-order input derivatives extrapolate the inputs
  int maxOutputDerivativeOrder;                 // highest order fmi2GetRealOutputDerivatives estimates
  bool canRunAsynchronuously;                   // (the standard's spelling)
  bool canBeInstantiatedOnlyOncePerProcess;
  bool canNotUseMemoryManagementFunctions;
  bool completedIntegratorStepNotNeeded;
  bool needsExecutionTool;
};

constexpr FmiCapabilities fmiCapabilities = {
    true,   // coSimulation
    true,   // canGetAndSetFMUstate
    true,   // canSerializeFMUstate
    true,   // providesDirectionalDerivative: by finite differences
    true,   // canHandleVariableCommunicationStepSize: each step may have its own size
    true,   // canInterpolateInputs: first-order input derivatives are extrapolated
    1,      // maxOutputDerivativeOrder: a difference quotient; higher orders answer 0
    false,  // canRunAsynchronuously: every step completes inside fmi2DoStep
    false,  // canBeInstantiatedOnlyOncePerProcess: every instance has its own data block
    false,  // canNotUseMemoryManagementFunctions: instances live in the importer's memory
    false,  // completedIntegratorStepNotNeeded: it reports the model's step events
    false,  // needsExecutionTool
};

#endif
