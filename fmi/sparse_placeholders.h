#ifndef TVX_FMI_SPARSE_PLACEHOLDERS_H
#define TVX_FMI_SPARSE_PLACEHOLDERS_H

// Hooks of the sparse linear solver of the integrator. These libraries have
// none (modelHasSparsePattern keeps the integrator dense), so each answers -1.

int CVSlsSetSparseJacFn(void* integratorMemory, void* jacobianFunction);
int CVSlsGetNumJacEvals(void* integratorMemory, long* evaluations);
int CVSuperLUMT(void* integratorMemory, int threads, int n, int nonZeros);

#endif
