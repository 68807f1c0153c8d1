#ifndef TVX_RUNTIME_MODEL_DIMENSIONS_H
#define TVX_RUNTIME_MODEL_DIMENSIONS_H

// The generated model's dimensions and counters as the FMI layer, the
// diagnostics and the integrator ask for them. With no model bound every
// count is 0.

#include <stddef.h>
#include "runtime/nonlinear_counters.h"

void GetDimensions(int* nx, int* nx2, int* nu, int* ny, int* nw, int* np, int* nrel, int* ncons, int* dae);
void GetDimensions2(int* nx, int* nx2, int* nu, int* ny, int* nw, int* np, int* nsp, int* nrel2, int* nrel,
                    int* ncons, int* dae);
void GetDimensions4(int* nx, int* nx2, int* nu, int* ny, int* nw, int* np, int* nsp, int* nrel2, int* nrel,
                    int* ncons, int* dae, int* nd, int* nd2);

// The number of nonlinear systems and their process-wide counters; each
// output may be null; spare receives 0.
void GetNonlinearCounters(int* count, NlCounter** residualCounts, NlCounter** jacobianCounts, NlCounter** callCounts, int* spare);

// 1 for kinds 2 and 3, else 0 (the integrator's sparse option asks for 1).
int modelHasSparsePattern(int kind);

// The GUID generated into the library ("" with no model bound).
const char* modelGuid();
// Bytes of one model data block.
size_t modelDataSize();
// Number of the model's clock value references (none in these models).
unsigned modelClockReferenceCount();

#endif
