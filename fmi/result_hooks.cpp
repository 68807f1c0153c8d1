#include "fmi/result_hooks.h"

void result_setup(Component*) {}

void result_sample(Component*, int) {}

void result_flush(Component*) {}

void result_terminate(Component*) {}
