#ifndef TVX_FMI_MODEL_EXCHANGE_H
#define TVX_FMI_MODEL_EXCHANGE_H

// Helpers of the calling sequence shared by Model Exchange and Co-Simulation.

#include "fmi/component.h"
#include "fmi/fmi2_types.h"

// The initial evaluation (demand level 0) of an instance in mode 0.
fmi2Status util_initialize_model(Component* c);

// The end of initialisation: refused outside mode 1, else the initial
// section once more with the full event iteration, then mode newState.
fmi2Status util_exit_model_initialization_mode(Component* c, const char* label, int newState);

// The event update of Co-Simulation (demand levels 3, then 5); *terminate is
// set when the model asked to terminate. fmi2OK or the result of util_error.
fmi2Status util_event_update(Component* c, int intermediateResults, int* terminate);

// The failure move: mode 0 becomes 7, modes 1 to 6 terminate the instance.
// Always fmi2Error.
fmi2Status util_error(Component* c);

// Evaluates the terminal section (demand level 7) unless the last evaluation
// failed or the model terminated; fmi2Error after logging a failure.
fmi2Status util_terminal_section(Component* c, const char* label);

// Reference counts of external objects shared between blocks: the new count,
// delta for a new entry, or -1 (key 0, unknown key with delta <= 0, full table).
int util_handle_external_object_ref_count(void* key, int delta);

// 1 after reporting a failed integrator call, else 0. Mode 0 checks a
// returned pointer, mode 1 the int flag that value points to.
int util_check_flag(void* value, const char* name, int mode, Component* c);

// The profiling table of the model's block timers (none in these models).
void util_print_korvan_timers(Component* c);

#endif
