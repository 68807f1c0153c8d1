#ifndef TVX_FMI_RESULT_HOOKS_H
#define TVX_FMI_RESULT_HOOKS_H

// Internal result generation as the FMI layer calls it. Each call is made
// only while the instance's resultGeneration is 1, which no FMI call sets.
// A library that carries result generation binds it at load time; without
// it the calls change nothing and answer fmi2OK.

#include "fmi/component.h"
#include "fmi/fmi2_types.h"

struct ResultGenerationHooks {
  fmi2Status (*setup)(Component* c);
  fmi2Status (*sample)(Component* c, int force);
  fmi2Status (*flush)(Component* c);
  fmi2Status (*terminate)(Component* c);
};

// Null while no result generation is bound.
extern const ResultGenerationHooks* tvxResultGeneration;

// A failure switches result generation off for the instance and answers
// fmi2Warning; the simulation goes on.
fmi2Status result_setup(Component* c);
// A sample of the instance's variables at its time; force 1 takes it
// whatever the sampling interval says.
fmi2Status result_sample(Component* c, int force);
fmi2Status result_flush(Component* c);
fmi2Status result_terminate(Component* c);

#endif
