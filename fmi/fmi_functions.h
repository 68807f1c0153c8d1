/*
 * Declares the implementations that the exports forward to and the per-interface forms beneath
 * them, all taking the Component record instead of the opaque handle. fmiInstantiate_ creates an
 * instance and fmiFreeInstance_ releases it. The FMU state calls capture and restore snapshots
 * that are themselves Component records, sized from the instance that made them.
 */
#ifndef TVX_FMI_FMI_FUNCTIONS_H
#define TVX_FMI_FMI_FUNCTIONS_H

// The implementations behind the 44 exported fmi2 functions (fmi/exports.cpp
// forwards each export unchanged), and the Model Exchange and Co-Simulation
// forms they dispatch to. A component argument is the Component record behind
// the importer's handle.

#include <stddef.h>

#include "fmi/component.h"
#include "fmi/fmi2_types.h"

// Instantiation, reset and release.
fmi2Component fmiInstantiate_(fmi2String instanceName, fmi2Type fmuType, fmi2String fmuGUID,
                              fmi2String fmuResourceLocation, const fmi2CallbackFunctions* functions,
                              fmi2Boolean visible, fmi2Boolean loggingOn);
// Unlike fmiInstantiate_, neither form takes an fmuType, and both return the record as Component*
// rather than as the opaque fmi2Component.
Component* fmiInstantiateModel_(fmi2String instanceName, fmi2String fmuGUID, fmi2String fmuResourceLocation,
                                const fmi2CallbackFunctions* functions, fmi2Boolean visible, fmi2Boolean loggingOn);
Component* fmiInstantiateSlave_(fmi2String instanceName, fmi2String fmuGUID, fmi2String fmuResourceLocation,
                                const fmi2CallbackFunctions* functions, fmi2Boolean visible, fmi2Boolean loggingOn);
fmi2Status fmiReset_(Component* c);
fmi2Status fmiResetSlave_(Component* c);
// fmi2FreeInstance hands its handle here without a null test.
void fmiFreeInstance_(Component* c);
void fmiFreeModelInstance_(Component* c);

// Configuration and variable access.
const char* fmiGetTypesPlatform_();
const char* fmiGetVersion_();
// categories holds nCategories strings; the export checks only the handle before calling this.
fmi2Status fmiSetDebugLogging_(Component* c, fmi2Boolean loggingOn, size_t nCategories,
                               const fmi2String categories[]);
// Receives the tolerance and stop time whether or not their Defined flags are set.
fmi2Status fmiSetupExperiment_(Component* c, fmi2Boolean toleranceDefined, fmi2Real tolerance,
                               fmi2Real startTime, fmi2Boolean stopTimeDefined, fmi2Real stopTime);
// The getters and setters receive arrays that the export has checked against nvr: each is non-null
// unless nvr is 0.
fmi2Status fmiGetReal_(Component* c, const fmi2ValueReference vr[], size_t nvr, fmi2Real value[]);
fmi2Status fmiGetInteger_(Component* c, const fmi2ValueReference vr[], size_t nvr, fmi2Integer value[]);
fmi2Status fmiGetBoolean_(Component* c, const fmi2ValueReference vr[], size_t nvr, fmi2Boolean value[]);
fmi2Status fmiGetString_(Component* c, const fmi2ValueReference vr[], size_t nvr, fmi2String value[]);
fmi2Status fmiSetReal_(Component* c, const fmi2ValueReference vr[], size_t nvr, const fmi2Real value[]);
fmi2Status fmiSetInteger_(Component* c, const fmi2ValueReference vr[], size_t nvr, const fmi2Integer value[]);
fmi2Status fmiSetBoolean_(Component* c, const fmi2ValueReference vr[], size_t nvr, const fmi2Boolean value[]);
fmi2Status fmiSetString_(Component* c, const fmi2ValueReference vr[], size_t nvr, const fmi2String value[]);
// fmiSetReal_ as the library itself sets values while it perturbs them: the
// calling-sequence gate and the importer's limits on fixed parameters,
// calculated parameters and Co-Simulation states do not apply.
fmi2Status util_set_reals(Component* c, const fmi2ValueReference vr[], size_t nvr, const fmi2Real value[]);

// The calling sequence: dispatchers by fmuType, and the Model Exchange forms.
fmi2Status fmiEnterInitializationMode_(Component* c);
fmi2Status fmiExitInitializationMode_(Component* c);
fmi2Status fmiTerminate_(Component* c);
// Its tolerance arguments use plain int and double where fmiSetupExperiment_ uses fmi2Boolean and
// fmi2Real; under fmi2_types.h these are the same types.
fmi2Status fmiEnterModelInitializationMode_(Component* c, int toleranceControlled, double relativeTolerance);
fmi2Status fmiExitModelInitializationMode_(Component* c);
fmi2Status fmiEnterEventMode_(Component* c);
// When reached from the export, eventInfo is never null here, because the export refuses a null
// pointer first.
fmi2Status fmiNewDiscreteStates_(Component* c, fmi2EventInfo* eventInfo);
fmi2Status fmiEnterContinuousTimeMode_(Component* c);
// Both flag pointers are non-null when this is called from the export.
fmi2Status fmiCompletedIntegratorStep_(Component* c, fmi2Boolean noSetFMUStatePriorToCurrentPoint,
                                       fmi2Boolean* enterEventMode, fmi2Boolean* terminateSimulation);
fmi2Status fmiSetTime_(Component* c, fmi2Real time);
fmi2Status fmiSetContinuousStates_(Component* c, const fmi2Real x[], size_t nx);
fmi2Status fmiGetDerivatives_(Component* c, fmi2Real derivatives[], size_t nx);
fmi2Status fmiGetEventIndicators_(Component* c, fmi2Real eventIndicators[], size_t ni);
fmi2Status fmiGetContinuousStates_(Component* c, fmi2Real x[], size_t nx);
fmi2Status fmiGetNominalsOfContinuousStates_(Component* c, fmi2Real nominals[], size_t nx);
fmi2Status fmiTerminateModel_(Component* c);

// Co-Simulation.
fmi2Status fmiEnterSlaveInitializationMode_(Component* c, double tolerance, double startTime, int stopTimeDefined,
                                            double stopTime);
fmi2Status fmiExitSlaveInitializationMode_(Component* c);
fmi2Status fmiTerminateSlave_(Component* c);
// The export asks the interface's mode before forwarding here, but tests none of the step values.
fmi2Status fmiDoStep_(Component* c, fmi2Real currentCommunicationPoint, fmi2Real communicationStepSize,
                      fmi2Boolean noSetFMUStatePriorToCurrentPoint);
fmi2Status fmiCancelStep_(Component* c);
fmi2Status fmiSetRealInputDerivatives_(Component* c, const fmi2ValueReference vr[], size_t nvr,
                                       const fmi2Integer order[], const fmi2Real value[]);
fmi2Status fmiGetRealOutputDerivatives_(Component* c, const fmi2ValueReference vr[], size_t nvr,
                                        const fmi2Integer order[], fmi2Real value[]);
// Of these getters, the export tests value for null only in the Real and Boolean forms.
fmi2Status fmiGetStatus_(Component* c, const fmi2StatusKind s, fmi2Status* value);
fmi2Status fmiGetRealStatus_(Component* c, const fmi2StatusKind s, fmi2Real* value);
fmi2Status fmiGetIntegerStatus_(Component* c, const fmi2StatusKind s, fmi2Integer* value);
fmi2Status fmiGetBooleanStatus_(Component* c, const fmi2StatusKind s, fmi2Boolean* value);
fmi2Status fmiGetStringStatus_(Component* c, const fmi2StatusKind s, fmi2String* value);

// FMU states, their serialisation and directional derivatives.
fmi2Status fmiGetFMUstate_(Component* c, fmi2FMUstate* state);
// Takes the snapshot by value; a snapshot that no capture or de-serialisation has filled is
// refused with fmi2Warning.
fmi2Status fmiSetFMUstate_(Component* c, fmi2FMUstate state);
// After releasing the snapshot it sets *state to null, so a repeated call finds a null state and
// returns fmi2OK, unless the calling sequence refuses it first.
fmi2Status fmiFreeFMUstate_(Component* c, fmi2FMUstate* state);
// size is written through a pointer here, and is passed by value to the serialise and de-serialise
// calls.
fmi2Status fmiSerializedFMUstateSize_(Component* c, fmi2FMUstate state, size_t* size);
fmi2Status fmiSerializeFMUstate_(Component* c, fmi2FMUstate state, fmi2Byte serializedState[], size_t size);
fmi2Status fmiDeSerializeFMUstate_(Component* c, const fmi2Byte serializedState[], size_t size,
                                   fmi2FMUstate* state);
// The unknown arrays have nUnknown entries and the known ones nKnown; the export has checked each
// array against its own count.
fmi2Status fmiGetDirectionalDerivative_(Component* c, const fmi2ValueReference vUnknown_ref[], size_t nUnknown,
                                        const fmi2ValueReference vKnown_ref[], size_t nKnown,
                                        const fmi2Real dvKnown[], fmi2Real dvUnknown[]);

#endif
