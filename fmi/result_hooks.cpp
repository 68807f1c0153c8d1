/*
 * Forwards each result step to the hooks bound in tvxResultGeneration. While that pointer is null,
 * it answers fmi2OK without touching the instance.
 */
#include "fmi/result_hooks.h"

const ResultGenerationHooks* tvxResultGeneration = nullptr;

fmi2Status result_setup(Component* c) {
  return tvxResultGeneration ? tvxResultGeneration->setup(c) : fmi2OK;
}

fmi2Status result_sample(Component* c, int force) {
  return tvxResultGeneration ? tvxResultGeneration->sample(c, force) : fmi2OK;
}

fmi2Status result_flush(Component* c) {
  return tvxResultGeneration ? tvxResultGeneration->flush(c) : fmi2OK;
}

fmi2Status result_terminate(Component* c) {
  return tvxResultGeneration ? tvxResultGeneration->terminate(c) : fmi2OK;
}
