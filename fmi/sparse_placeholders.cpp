/*
 * Stubs whose arguments are never read, so no integrator memory is touched.
 */
#include "fmi/sparse_placeholders.h"

int CVSlsSetSparseJacFn(void*, void*) { return -1; }
int CVSlsGetNumJacEvals(void*, long*) { return -1; }
int CVSuperLUMT(void*, int, int, int) { return -1; }
