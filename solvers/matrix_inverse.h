#ifndef TVX_SOLVERS_MATRIX_INVERSE_H
#define TVX_SOLVERS_MATRIX_INVERSE_H

// The inverse of a square row-major matrix value, the one member of the
// array library's matrix algebra (runtime/matrix_algebra.h) that needs the
// dense linear solver. The result is allocated in the temporary pools; the
// solver's work areas are released before it returns.
//
// A singular matrix raises "Inverse failed", except a 1 x 1 matrix, which
// inverts to {{0}} without error. When no evaluation is armed, a failed
// check returns an empty value.

#include "runtime/array_types.h"

RealArray RealInverse(RealArray a);

#endif
