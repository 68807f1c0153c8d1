#ifndef TVX_FMI_COSIM_FUNCTIONS_H
#define TVX_FMI_COSIM_FUNCTIONS_H

// Helpers of Co-Simulation stepping shared with the other FMI files.

#include "fmi/component.h"
#include "fmi/fmi2_types.h"

// The initial evaluation of a slave and the set-up of its integrator
// (fmi2Fatal when that fails).
fmi2Status util_initialize_slave(Component* c, double tolerance, double startTime, int stopTimeDefined,
                                 double stopTime);

// The event update at the instance's time, then the integrator's
// re-initialisation. kind 1: an event at a communication point or after
// changed values; 0: inside the stepping loop, where a restart asked for by
// the event evaluation keeps the integrator going without it.
fmi2Status handleEvent(Component* c, int kind);

#endif
