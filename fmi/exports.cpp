// The exported FMI 2.0 functions. Each refuses what it can tell is wrong
// before anything of the call runs (a null handle, a null pointer where the
// call would read or write, a call that its instance's interface refuses in
// its mode), then passes its arguments unchanged to its implementation and
// returns its result. Which of them a library really exports is decided by
// the library's version script.

#include "fmi/calling_sequence.h"
#include "fmi/fmi_functions.h"
#include "fmi/logging.h"
#include "platform/export.h"

namespace {

// Turns the importer's opaque handle back into the Component record behind it; nothing is checked
// here, so every export tests the handle for null before calling this and reading through it.
inline Component* instance(fmi2Component c) { return static_cast<Component*>(c); }

// A null pointer argument: "fmi2NewDiscreteStates: eventInfo == NULL".
bool nullPointer(Component* c, const char* label, const char* name, const void* p) {
  // A non-null pointer passes without a message. The instance itself must be non-null, since its
  // instanceName is read for the report; each caller has already refused a null handle.
  if (p) return false;
  // Logged with fmi2Error and an empty category, which matches the fmi2Error that the calling
  // macro returns once this gives true.
  util_logger(c, c->instanceName, fmi2Error, "", "%s: %s == NULL", label, name);
  return true;
}

// A null array with elements to read or write: "fmi2GetReal: value == NULL
// while nvr = 2". An empty array may be null.
bool nullArray(Component* c, const char* label, const char* name, const void* p, const char* countName,
               size_t count) {
  // A zero count lets even a null array through, since nothing will be read or written:
  // fmi2SetReal with vr and value both null and nvr = 0 reaches fmiSetReal_ unchanged.
  if (p || count == 0) return false;
  // %zu matches the size_t count, so counts above the int range still print exactly.
  util_logger(c, c->instanceName, fmi2Error, "", "%s: %s == NULL while %s = %zu", label, name, countName, count);
  return true;
}

}  // namespace

// A null handle cannot name an instance to report to; it is refused instead
// of being dereferenced.
#define TVX_REFUSE_NULL(c) \
  if (!(c)) return fmi2Error

// What the instance's interface refuses in its mode; asked after the
// argument checks.
#define TVX_REFUSE_INTERFACE(c, call, label)                                   \
  {                                                                            \
    fmi2Status refused_;                                                       \
    if (interfaceRefused(instance(c), call, label, &refused_)) return refused_; \
  }

// #p prints the argument as written at the call, so the message names the parameter the importer
// passed and no name has to be kept by hand.
#define TVX_REFUSE_NULL_POINTER(c, label, p) \
  if (nullPointer(instance(c), label, #p, p)) return fmi2Error

// Both the array and its count are stringised: fmi2GetDirectionalDerivative with dvKnown null and
// nKnown = 3 reports "dvKnown == NULL while nKnown = 3".
#define TVX_REFUSE_NULL_ARRAY(c, label, p, n) \
  if (nullArray(instance(c), label, #p, p, #n, n)) return fmi2Error

extern "C" {

// Clocked states: none in these models.
TVX_EXPORT extern const int fmiClockedStates;
// Defined inside extern "C" so the symbol keeps its unmangled name; the declaration just above it
// carries the export marking.
const int fmiClockedStates = 0;

// Neither this nor fmi2GetVersion takes an instance, so there is nothing to refuse; each returns
// its implementation's string as is.
TVX_EXPORT const char* fmi2GetTypesPlatform() { return fmiGetTypesPlatform_(); }

TVX_EXPORT const char* fmi2GetVersion() { return fmiGetVersion_(); }

TVX_EXPORT fmi2Status fmi2SetDebugLogging(fmi2Component c, fmi2Boolean loggingOn, size_t nCategories,
                                          const fmi2String categories[]) {
  // Only the handle is refused here; how loggingOn, nCategories and categories are read is left to
  // fmiSetDebugLogging_.
  TVX_REFUSE_NULL(c);
  return fmiSetDebugLogging_(instance(c), loggingOn, nCategories, categories);
}

TVX_EXPORT fmi2Component fmi2Instantiate(fmi2String instanceName, fmi2Type fmuType, fmi2String fmuGUID,
                                         fmi2String fmuResourceLocation, const fmi2CallbackFunctions* functions,
                                         fmi2Boolean visible, fmi2Boolean loggingOn) {
  // No instance exists yet to refuse with or report to, so every argument goes through untouched;
  // the handle returned here is what each other export casts back with instance.
  return fmiInstantiate_(instanceName, fmuType, fmuGUID, fmuResourceLocation, functions, visible, loggingOn);
}

// Because it returns nothing, it has no status to refuse with; the handle reaches fmiFreeInstance_
// without the null test that the status-returning exports make.
TVX_EXPORT void fmi2FreeInstance(fmi2Component c) { fmiFreeInstance_(instance(c)); }

TVX_EXPORT fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean toleranceDefined, fmi2Real tolerance,
                                          fmi2Real startTime, fmi2Boolean stopTimeDefined, fmi2Real stopTime) {
  // Only the handle is checked; tolerance and stopTime are passed even when their Defined flags
  // are false, and the implementation weighs them.
  TVX_REFUSE_NULL(c);
  return fmiSetupExperiment_(instance(c), toleranceDefined, tolerance, startTime, stopTimeDefined, stopTime);
}

TVX_EXPORT fmi2Status fmi2EnterInitializationMode(fmi2Component c) {
  // The mode changes from here through fmi2Reset check only the handle; this file asks the
  // interface no question about them.
  TVX_REFUSE_NULL(c);
  return fmiEnterInitializationMode_(instance(c));
}

TVX_EXPORT fmi2Status fmi2ExitInitializationMode(fmi2Component c) {
  TVX_REFUSE_NULL(c);
  return fmiExitInitializationMode_(instance(c));
}

TVX_EXPORT fmi2Status fmi2Terminate(fmi2Component c) {
  TVX_REFUSE_NULL(c);
  return fmiTerminate_(instance(c));
}

TVX_EXPORT fmi2Status fmi2Reset(fmi2Component c) {
  TVX_REFUSE_NULL(c);
  return fmiReset_(instance(c));
}

TVX_EXPORT fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, fmi2Real value[]) {
  TVX_REFUSE_NULL(c);
  // vr is checked before value against the same nvr. With nvr = 2 and both null, only "vr == NULL"
  // is reported and the call ends with fmi2Error.
  TVX_REFUSE_NULL_ARRAY(c, "fmi2GetReal", vr, nvr);
  TVX_REFUSE_NULL_ARRAY(c, "fmi2GetReal", value, nvr);
  return fmiGetReal_(instance(c), vr, nvr, value);
}

TVX_EXPORT fmi2Status fmi2GetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                     fmi2Integer value[]) {
  TVX_REFUSE_NULL(c);
  TVX_REFUSE_NULL_ARRAY(c, "fmi2GetInteger", vr, nvr);
  TVX_REFUSE_NULL_ARRAY(c, "fmi2GetInteger", value, nvr);
  return fmiGetInteger_(instance(c), vr, nvr, value);
}

TVX_EXPORT fmi2Status fmi2GetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                     fmi2Boolean value[]) {
  TVX_REFUSE_NULL(c);
  TVX_REFUSE_NULL_ARRAY(c, "fmi2GetBoolean", vr, nvr);
  TVX_REFUSE_NULL_ARRAY(c, "fmi2GetBoolean", value, nvr);
  return fmiGetBoolean_(instance(c), vr, nvr, value);
}

TVX_EXPORT fmi2Status fmi2GetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                    fmi2String value[]) {
  // Only the array itself is tested for null; the string pointers it receives are left to
  // fmiGetString_.
  TVX_REFUSE_NULL(c);
  TVX_REFUSE_NULL_ARRAY(c, "fmi2GetString", vr, nvr);
  TVX_REFUSE_NULL_ARRAY(c, "fmi2GetString", value, nvr);
  return fmiGetString_(instance(c), vr, nvr, value);
}

TVX_EXPORT fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                  const fmi2Real value[]) {
  TVX_REFUSE_NULL(c);
  TVX_REFUSE_NULL_ARRAY(c, "fmi2SetReal", vr, nvr);
  TVX_REFUSE_NULL_ARRAY(c, "fmi2SetReal", value, nvr);
  return fmiSetReal_(instance(c), vr, nvr, value);
}

TVX_EXPORT fmi2Status fmi2SetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                     const fmi2Integer value[]) {
  TVX_REFUSE_NULL(c);
  TVX_REFUSE_NULL_ARRAY(c, "fmi2SetInteger", vr, nvr);
  TVX_REFUSE_NULL_ARRAY(c, "fmi2SetInteger", value, nvr);
  return fmiSetInteger_(instance(c), vr, nvr, value);
}

TVX_EXPORT fmi2Status fmi2SetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                     const fmi2Boolean value[]) {
  TVX_REFUSE_NULL(c);
  TVX_REFUSE_NULL_ARRAY(c, "fmi2SetBoolean", vr, nvr);
  TVX_REFUSE_NULL_ARRAY(c, "fmi2SetBoolean", value, nvr);
  return fmiSetBoolean_(instance(c), vr, nvr, value);
}

TVX_EXPORT fmi2Status fmi2SetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                    const fmi2String value[]) {
  TVX_REFUSE_NULL(c);
  // As in fmi2GetString, value is an array of string pointers: the array is tested, but the
  // strings it holds are not.
  TVX_REFUSE_NULL_ARRAY(c, "fmi2SetString", vr, nvr);
  TVX_REFUSE_NULL_ARRAY(c, "fmi2SetString", value, nvr);
  return fmiSetString_(instance(c), vr, nvr, value);
}

TVX_EXPORT fmi2Status fmi2GetFMUstate(fmi2Component c, fmi2FMUstate* state) {
  // The FMU state calls check only the handle. fmiGetFMUstate_ itself answers a null state pointer
  // with fmi2Warning, and fmiFreeFMUstate_ treats a null one as nothing to do and returns fmi2OK.
  TVX_REFUSE_NULL(c);
  return fmiGetFMUstate_(instance(c), state);
}

TVX_EXPORT fmi2Status fmi2SetFMUstate(fmi2Component c, fmi2FMUstate state) {
  // fmiSetFMUstate_ refuses a null or never-filled state with fmi2Warning, after its
  // calling-sequence and result-generation checks.
  TVX_REFUSE_NULL(c);
  return fmiSetFMUstate_(instance(c), state);
}

TVX_EXPORT fmi2Status fmi2FreeFMUstate(fmi2Component c, fmi2FMUstate* state) {
  TVX_REFUSE_NULL(c);
  return fmiFreeFMUstate_(instance(c), state);
}

TVX_EXPORT fmi2Status fmi2SerializedFMUstateSize(fmi2Component c, fmi2FMUstate state, size_t* size) {
  // size and the byte buffers of the two calls below are passed without tests; the serialisation
  // implementations handle them.
  TVX_REFUSE_NULL(c);
  return fmiSerializedFMUstateSize_(instance(c), state, size);
}

TVX_EXPORT fmi2Status fmi2SerializeFMUstate(fmi2Component c, fmi2FMUstate state, fmi2Byte serializedState[],
                                            size_t size) {
  TVX_REFUSE_NULL(c);
  return fmiSerializeFMUstate_(instance(c), state, serializedState, size);
}

TVX_EXPORT fmi2Status fmi2DeSerializeFMUstate(fmi2Component c, const fmi2Byte serializedState[], size_t size,
                                              fmi2FMUstate* state) {
  TVX_REFUSE_NULL(c);
  return fmiDeSerializeFMUstate_(instance(c), serializedState, size, state);
}

TVX_EXPORT fmi2Status fmi2GetDirectionalDerivative(fmi2Component c, const fmi2ValueReference vUnknown_ref[],
                                                   size_t nUnknown, const fmi2ValueReference vKnown_ref[],
                                                   size_t nKnown, const fmi2Real dvKnown[], fmi2Real dvUnknown[]) {
  TVX_REFUSE_NULL(c);
  // One label serves all four array checks, so each message starts with
  // fmi2GetDirectionalDerivative.
  const char* const label = "fmi2GetDirectionalDerivative";
  // Unknowns are counted by nUnknown and knowns by nKnown. With nKnown = 0, both vKnown_ref and
  // dvKnown may be null, while the unknown arrays must still be given.
  TVX_REFUSE_NULL_ARRAY(c, label, vUnknown_ref, nUnknown);
  TVX_REFUSE_NULL_ARRAY(c, label, vKnown_ref, nKnown);
  TVX_REFUSE_NULL_ARRAY(c, label, dvKnown, nKnown);
  TVX_REFUSE_NULL_ARRAY(c, label, dvUnknown, nUnknown);
  return fmiGetDirectionalDerivative_(instance(c), vUnknown_ref, nUnknown, vKnown_ref, nKnown, dvKnown, dvUnknown);
}

TVX_EXPORT fmi2Status fmi2EnterEventMode(fmi2Component c) {
  TVX_REFUSE_NULL(c);
  // interfaceRefused supplies the status returned, so a refusal here need not be fmi2Error. With
  // no pointer arguments, the interface check is the only one after the handle.
  TVX_REFUSE_INTERFACE(c, callEnterEventMode, "fmi2EnterEventMode");
  return fmiEnterEventMode_(instance(c));
}

TVX_EXPORT fmi2Status fmi2NewDiscreteStates(fmi2Component c, fmi2EventInfo* eventInfo) {
  TVX_REFUSE_NULL(c);
  // The pointer check comes first, so a null eventInfo is reported as fmi2Error even when the
  // instance's mode would also refuse the call.
  TVX_REFUSE_NULL_POINTER(c, "fmi2NewDiscreteStates", eventInfo);
  TVX_REFUSE_INTERFACE(c, callNewDiscreteStates, "fmi2NewDiscreteStates");
  return fmiNewDiscreteStates_(instance(c), eventInfo);
}

TVX_EXPORT fmi2Status fmi2EnterContinuousTimeMode(fmi2Component c) {
  TVX_REFUSE_NULL(c);
  TVX_REFUSE_INTERFACE(c, callEnterContinuousTimeMode, "fmi2EnterContinuousTimeMode");
  return fmiEnterContinuousTimeMode_(instance(c));
}

TVX_EXPORT fmi2Status fmi2CompletedIntegratorStep(fmi2Component c, fmi2Boolean noSetFMUStatePriorToCurrentPoint,
                                                  fmi2Boolean* enterEventMode, fmi2Boolean* terminateSimulation) {
  // The label is a constant, so setting it before the handle check reads nothing through c.
  const char* const label = "fmi2CompletedIntegratorStep";
  TVX_REFUSE_NULL(c);
  // Both output flags are required. A null in either ends the call before the interface is asked.
  TVX_REFUSE_NULL_POINTER(c, label, enterEventMode);
  TVX_REFUSE_NULL_POINTER(c, label, terminateSimulation);
  TVX_REFUSE_INTERFACE(c, callCompletedIntegratorStep, label);
  return fmiCompletedIntegratorStep_(instance(c), noSetFMUStatePriorToCurrentPoint, enterEventMode,
                                     terminateSimulation);
}

TVX_EXPORT fmi2Status fmi2SetTime(fmi2Component c, fmi2Real time) {
  TVX_REFUSE_NULL(c);
  TVX_REFUSE_INTERFACE(c, callSetTime, "fmi2SetTime");
  return fmiSetTime_(instance(c), time);
}

TVX_EXPORT fmi2Status fmi2SetContinuousStates(fmi2Component c, const fmi2Real x[], size_t nx) {
  TVX_REFUSE_NULL(c);
  // With nx = 0, a null x passes the array check and the call still goes on to the interface
  // check.
  TVX_REFUSE_NULL_ARRAY(c, "fmi2SetContinuousStates", x, nx);
  TVX_REFUSE_INTERFACE(c, callSetContinuousStates, "fmi2SetContinuousStates");
  return fmiSetContinuousStates_(instance(c), x, nx);
}

TVX_EXPORT fmi2Status fmi2GetDerivatives(fmi2Component c, fmi2Real derivatives[], size_t nx) {
  TVX_REFUSE_NULL(c);
  TVX_REFUSE_NULL_ARRAY(c, "fmi2GetDerivatives", derivatives, nx);
  TVX_REFUSE_INTERFACE(c, callGetDerivatives, "fmi2GetDerivatives");
  return fmiGetDerivatives_(instance(c), derivatives, nx);
}

TVX_EXPORT fmi2Status fmi2GetEventIndicators(fmi2Component c, fmi2Real eventIndicators[], size_t ni) {
  TVX_REFUSE_NULL(c);
  TVX_REFUSE_NULL_ARRAY(c, "fmi2GetEventIndicators", eventIndicators, ni);
  TVX_REFUSE_INTERFACE(c, callGetEventIndicators, "fmi2GetEventIndicators");
  return fmiGetEventIndicators_(instance(c), eventIndicators, ni);
}

TVX_EXPORT fmi2Status fmi2GetContinuousStates(fmi2Component c, fmi2Real x[], size_t nx) {
  TVX_REFUSE_NULL(c);
  TVX_REFUSE_NULL_ARRAY(c, "fmi2GetContinuousStates", x, nx);
  TVX_REFUSE_INTERFACE(c, callGetContinuousStates, "fmi2GetContinuousStates");
  return fmiGetContinuousStates_(instance(c), x, nx);
}

TVX_EXPORT fmi2Status fmi2GetNominalsOfContinuousStates(fmi2Component c, fmi2Real x_nominal[], size_t nx) {
  TVX_REFUSE_NULL(c);
  TVX_REFUSE_NULL_ARRAY(c, "fmi2GetNominalsOfContinuousStates", x_nominal, nx);
  TVX_REFUSE_INTERFACE(c, callGetNominalsOfContinuousStates, "fmi2GetNominalsOfContinuousStates");
  return fmiGetNominalsOfContinuousStates_(instance(c), x_nominal, nx);
}

TVX_EXPORT fmi2Status fmi2SetRealInputDerivatives(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                                  const fmi2Integer order[], const fmi2Real value[]) {
  const char* const label = "fmi2SetRealInputDerivatives";
  TVX_REFUSE_NULL(c);
  TVX_REFUSE_NULL_ARRAY(c, label, vr, nvr);
  // order and value share the count nvr with vr. The checks run vr, then order, then value, and
  // the first null found is the one reported.
  TVX_REFUSE_NULL_ARRAY(c, label, order, nvr);
  TVX_REFUSE_NULL_ARRAY(c, label, value, nvr);
  TVX_REFUSE_INTERFACE(c, callSetRealInputDerivatives, label);
  return fmiSetRealInputDerivatives_(instance(c), vr, nvr, order, value);
}

TVX_EXPORT fmi2Status fmi2GetRealOutputDerivatives(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                                   const fmi2Integer order[], fmi2Real value[]) {
  const char* const label = "fmi2GetRealOutputDerivatives";
  TVX_REFUSE_NULL(c);
  TVX_REFUSE_NULL_ARRAY(c, label, vr, nvr);
  // The output array order is checked against nvr in the same way as the inputs, before the
  // interface is asked.
  TVX_REFUSE_NULL_ARRAY(c, label, order, nvr);
  TVX_REFUSE_NULL_ARRAY(c, label, value, nvr);
  TVX_REFUSE_INTERFACE(c, callGetRealOutputDerivatives, label);
  return fmiGetRealOutputDerivatives_(instance(c), vr, nvr, order, value);
}

TVX_EXPORT fmi2Status fmi2DoStep(fmi2Component c, fmi2Real currentCommunicationPoint,
                                 fmi2Real communicationStepSize, fmi2Boolean noSetFMUStatePriorToCurrentPoint) {
  TVX_REFUSE_NULL(c);
  // fmi2DoStep has no pointer arguments. After the handle, the interface's mode is its only gate
  // here, and the step values pass unchanged.
  TVX_REFUSE_INTERFACE(c, callDoStep, "fmi2DoStep");
  return fmiDoStep_(instance(c), currentCommunicationPoint, communicationStepSize,
                    noSetFMUStatePriorToCurrentPoint);
}

TVX_EXPORT fmi2Status fmi2CancelStep(fmi2Component c) {
  TVX_REFUSE_NULL(c);
  // Only the handle is checked; no interface question is asked for this call.
  return fmiCancelStep_(instance(c));
}

TVX_EXPORT fmi2Status fmi2GetStatus(fmi2Component c, const fmi2StatusKind s, fmi2Status* value) {
  // s is passed as given; fmiGetStatus_ decides which status kinds it answers.
  TVX_REFUSE_NULL(c);
  return fmiGetStatus_(instance(c), s, value);
}

TVX_EXPORT fmi2Status fmi2GetRealStatus(fmi2Component c, const fmi2StatusKind s, fmi2Real* value) {
  TVX_REFUSE_NULL(c);
  // A null value ends the call with fmi2Error before fmiGetRealStatus_ runs; fmi2GetBooleanStatus
  // does the same for its flag.
  TVX_REFUSE_NULL_POINTER(c, "fmi2GetRealStatus", value);
  return fmiGetRealStatus_(instance(c), s, value);
}

TVX_EXPORT fmi2Status fmi2GetIntegerStatus(fmi2Component c, const fmi2StatusKind s, fmi2Integer* value) {
  TVX_REFUSE_NULL(c);
  return fmiGetIntegerStatus_(instance(c), s, value);
}

TVX_EXPORT fmi2Status fmi2GetBooleanStatus(fmi2Component c, const fmi2StatusKind s, fmi2Boolean* value) {
  TVX_REFUSE_NULL(c);
  TVX_REFUSE_NULL_POINTER(c, "fmi2GetBooleanStatus", value);
  return fmiGetBooleanStatus_(instance(c), s, value);
}

TVX_EXPORT fmi2Status fmi2GetStringStatus(fmi2Component c, const fmi2StatusKind s, fmi2String* value) {
  TVX_REFUSE_NULL(c);
  return fmiGetStringStatus_(instance(c), s, value);
}

}  // extern "C"
