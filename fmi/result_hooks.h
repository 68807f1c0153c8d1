#ifndef TVX_FMI_RESULT_HOOKS_H
#define TVX_FMI_RESULT_HOOKS_H

// Internal result generation as the FMI layer calls it. Each call is made
// only while the instance's resultGeneration is 1, which no FMI call sets.
// These libraries carry no result writer: the calls change nothing.

#include "fmi/component.h"

void result_setup(Component* c);
// A sample of the instance's variables at its time; force 1 takes it
// whatever the sampling interval says.
void result_sample(Component* c, int force);
void result_flush(Component* c);
void result_terminate(Component* c);

#endif
