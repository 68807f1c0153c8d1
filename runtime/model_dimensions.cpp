/*
 * Answers the runtime's dimension and counter queries from the bound model interface. When
 * tvxModel is null it falls back to a zeroed ModelDimensions and null counters. Each output
 * pointer may be null and is then skipped. The wider GetDimensions forms call the narrower one and
 * then add their extra counts.
 */
#include "runtime/model_dimensions.h"

#include "runtime/model_interface.h"

namespace {

const ModelDimensions noDimensions = {};

// Returns a reference, either to the bound model's dimensions or to the all-zero default.
const ModelDimensions& dimensions() { return tvxModel ? tvxModel->dimensions : noDimensions; }

void put(int* out, int value) {
  if (out) *out = value;
}

}  // namespace

void GetDimensions(int* nx, int* nx2, int* nu, int* ny, int* nw, int* np, int* nrel, int* ncons, int* dae) {
  const ModelDimensions& d = dimensions();
  put(nx, d.nx);
  put(nx2, d.nx2);
  put(nu, d.nu);
  put(ny, d.ny);
  put(nw, d.nw);
  put(np, d.np);
  put(nrel, d.nrel);
  put(ncons, d.ncons);
  put(dae, d.dae);
}

void GetDimensions2(int* nx, int* nx2, int* nu, int* ny, int* nw, int* np, int* nsp, int* nrel2, int* nrel,
                    int* ncons, int* dae) {
  // The shared outputs are filled first, then the two counts this form adds.
  GetDimensions(nx, nx2, nu, ny, nw, np, nrel, ncons, dae);
  put(nsp, dimensions().nsp);
  put(nrel2, dimensions().nrel2);
}

void GetDimensions4(int* nx, int* nx2, int* nu, int* ny, int* nw, int* np, int* nsp, int* nrel2, int* nrel,
                    int* ncons, int* dae, int* nd, int* nd2) {
  GetDimensions2(nx, nx2, nu, ny, nw, np, nsp, nrel2, nrel, ncons, dae);
  put(nd, dimensions().nd);
  put(nd2, dimensions().nd2);
}

void GetNonlinearCounters(int* count, NlCounter** residualCounts, NlCounter** jacobianCounts, NlCounter** callCounts, int* spare) {
  put(count, tvxModel ? tvxModel->nonlinearSystemCount : 0);
  if (residualCounts) *residualCounts = tvxModel ? tvxModel->nonlinearResidualCounts : nullptr;
  if (jacobianCounts) *jacobianCounts = tvxModel ? tvxModel->nonlinearJacobianCounts : nullptr;
  if (callCounts) *callCounts = tvxModel ? tvxModel->nonlinearCallCounts : nullptr;
  put(spare, 0);
}

// The answer depends only on kind, never on the bound model.
int modelHasSparsePattern(int kind) { return kind == 2 || kind == 3 ? 1 : 0; }

const char* modelGuid() { return tvxModel && tvxModel->guid ? tvxModel->guid : ""; }

size_t modelDataSize() { return tvxModel ? tvxModel->didSize : 0; }

// Always 0, whatever model is bound.
unsigned modelClockReferenceCount() { return 0; }
