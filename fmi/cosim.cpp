// The Co-Simulation side of instantiation and termination.

#include "fmi/calling_sequence.h"
#include "fmi/fmi_functions.h"
#include "fmi/logging.h"
#include "fmi/model_exchange.h"
#include "fmi/result_hooks.h"
#include "fmi/integration.h"

namespace {

// The two labels name the calls in every log message of this file, so a message can be traced to
// the FMI function that wrote it.
const char* const labelInstantiate = "fmi2Instantiate";
const char* const labelTerminate = "fmi2Terminate";

}  // namespace

Component* fmiInstantiateSlave_(fmi2String instanceName, fmi2String fmuGUID, fmi2String fmuResourceLocation,
                                const fmi2CallbackFunctions* functions, fmi2Boolean visible, fmi2Boolean loggingOn) {
  // All of the record's set-up is shared with Model Exchange; a null from it is passed straight
  // on, and this layer adds no message of its own.
  Component* c = fmiInstantiateModel_(instanceName, fmuGUID, fmuResourceLocation, functions, visible, loggingOn);
  if (!c) return nullptr;
  // The callback is never called: every step completes within fmi2DoStep.
  if (functions->stepFinished)
    util_logger(c, c->instanceName, fmi2Warning, "",
                "%s: Callback function stepFinished != NULL but asynchronous fmiDoStep is not supported",
                labelInstantiate);
  util_logger(c, c->instanceName, fmi2OK, "", "%s", labelInstantiate);
  return c;
}

fmi2Status fmiTerminateSlave_(Component* c) {
  util_logger(c, c->instanceName, fmi2OK, "", "%s...", labelTerminate);
  fmi2Status refused;
  // A call that the current mode does not allow returns the status callRefused chose, before any
  // part of the instance changes.
  if (callRefused(c, callTerminate, labelTerminate, &refused)) return refused;
  // The status of the terminal section is the one returned, but teardown, result finishing and the
  // move to modeTerminated happen whatever it is.
  fmi2Status status = util_terminal_section(c, labelTerminate);
  integration_teardown(c);
  util_print_korvan_timers(c);
  if (c->results.resultGeneration == 1) result_terminate(c);
  c->state = modeTerminated;
  util_logger(c, c->instanceName, fmi2OK, "", "%s completed", labelTerminate);
  return status;
}
