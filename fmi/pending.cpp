// FMI functions whose implementation comes later: Co-Simulation
// initialisation and stepping, FMU states and their serialisation, and
// directional derivatives. Each answers fmi2Error and names itself; the
// instance is left as it was.

#include "fmi/fmi_functions.h"
#include "fmi/logging.h"

namespace {

// Logs one message under fmi2Error with the instance's name and the given FMI function name, then
// returns that same status. c is dereferenced, so it must point to a live instance. util_error is
// not called, so the mode stays where it was.
fmi2Status notAvailable(Component* c, const char* label) {
  util_logger(c, c->instanceName, fmi2Error, "", "%s is not available in this version of the library", label);
  return fmi2Error;
}

}  // namespace

// The start time, stop time, tolerance flag and tolerance are ignored. The log names the FMI 2
// entry point rather than this internal function.
fmi2Status fmiEnterSlaveInitializationMode_(Component* c, double, double, int, double) {
  return notAvailable(c, "fmi2EnterInitializationMode");
}

fmi2Status fmiExitSlaveInitializationMode_(Component* c) { return notAvailable(c, "fmiExitInitializationMode"); }

// Neither the current time nor the step size is read, so time does not advance. A caller that
// retries gets the same answer each time.
fmi2Status fmiDoStep_(Component* c, fmi2Real, fmi2Real, fmi2Boolean) { return notAvailable(c, "fmi2DoStep"); }

fmi2Status fmiCancelStep_(Component* c) { return notAvailable(c, "fmi2CancelStep"); }

// The value references, derivative orders and values are never read, so their pointers and length
// do not matter here.
fmi2Status fmiSetRealInputDerivatives_(Component* c, const fmi2ValueReference[], size_t, const fmi2Integer[],
                                       const fmi2Real[]) {
  return notAvailable(c, "fmi2SetRealInputDerivatives");
}

fmi2Status fmiGetRealOutputDerivatives_(Component* c, const fmi2ValueReference[], size_t, const fmi2Integer[],
                                        fmi2Real[]) {
  return notAvailable(c, "fmi2GetRealOutputDerivatives");
}

fmi2Status fmiGetStatus_(Component* c, const fmi2StatusKind, fmi2Status*) {
  return notAvailable(c, "fmi2GetStatus");
}

fmi2Status fmiGetRealStatus_(Component* c, const fmi2StatusKind, fmi2Real*) {
  return notAvailable(c, "fmi2GetRealStatus");
}

fmi2Status fmiGetIntegerStatus_(Component* c, const fmi2StatusKind, fmi2Integer*) {
  return notAvailable(c, "fmi2GetIntegerStatus");
}

fmi2Status fmiGetBooleanStatus_(Component* c, const fmi2StatusKind, fmi2Boolean*) {
  return notAvailable(c, "fmi2GetBooleanStatus");
}

fmi2Status fmiGetStringStatus_(Component* c, const fmi2StatusKind, fmi2String*) {
  return notAvailable(c, "fmi2GetStringStatus");
}

// The state pointer is not written, so the importer's fmi2FMUstate keeps whatever it held before
// the call.
fmi2Status fmiGetFMUstate_(Component* c, fmi2FMUstate*) { return notAvailable(c, "fmi2GetFMUstate"); }

fmi2Status fmiSetFMUstate_(Component* c, fmi2FMUstate) { return notAvailable(c, "fmi2SetFMUstate"); }

fmi2Status fmiFreeFMUstate_(Component* c, fmi2FMUstate*) { return notAvailable(c, "fmi2FreeFMUstate"); }

fmi2Status fmiSerializedFMUstateSize_(Component* c, fmi2FMUstate, size_t*) {
  return notAvailable(c, "fmi2SerializedFMUstateSize");
}

fmi2Status fmiSerializeFMUstate_(Component* c, fmi2FMUstate, fmi2Byte[], size_t) {
  return notAvailable(c, "fmi2SerializeFMUstate");
}

fmi2Status fmiDeSerializeFMUstate_(Component* c, const fmi2Byte[], size_t, fmi2FMUstate*) {
  return notAvailable(c, "fmi2DeSerializeFMUstate");
}

fmi2Status fmiGetDirectionalDerivative_(Component* c, const fmi2ValueReference[], size_t, const fmi2ValueReference[],
                                        size_t, const fmi2Real[], fmi2Real[]) {
  return notAvailable(c, "fmi2GetDirectionalDerivative");
}
