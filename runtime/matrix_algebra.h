#ifndef TVX_RUNTIME_MATRIX_ALGEBRA_H
#define TVX_RUNTIME_MATRIX_ALGEBRA_H

// Matrix and vector algebra on array values: transpose, symmetric, outer and
// scalar products, matrix-matrix, matrix-vector and vector-matrix products,
// identity, diagonal, cross, skew and integer matrix powers.
//
// Matrices are 2-dimensional row-major values: element [i][j] of an n x m
// matrix is at i*m + j. Products come in two forms: ...Into(res, a, b)
// checks res's sizes and writes it (res must not share elements with a or b);
// the plain form allocates its result in the temporary pools. Integer
// arithmetic wraps on overflow; the String members only move text pointers.
// Failed checks raise runtime errors through TarvexAssert; when no evaluation
// is armed the operation returns an empty value (or 0, or res) instead.
//
// The matrix inverse, RealInverse, solves with the dense linear solver and is
// declared with it in solvers/matrix_inverse.h.

#include "runtime/array_types.h"

RealArray RealTranspose(RealArray a);
IntegerArray IntegerTranspose(IntegerArray a);
StringArray StringTranspose(StringArray a);

// A square matrix from a's upper triangle (diagonal included), mirrored.
RealArray RealSymmetric(RealArray a);
IntegerArray IntegerSymmetric(IntegerArray a);
StringArray StringSymmetric(StringArray a);

RealArray RealOuterProduct(RealArray a, RealArray b);
IntegerArray IntegerOuterProduct(IntegerArray a, IntegerArray b);

double RealScalarProduct(RealArray a, RealArray b);
int IntegerScalarProduct(IntegerArray a, IntegerArray b);

RealArray RealMatrixTimesMatrixInto(RealArray res, RealArray a, RealArray b);
RealArray RealMatrixTimesMatrix(RealArray a, RealArray b);
IntegerArray IntegerMatrixTimesMatrixInto(IntegerArray res, IntegerArray a, IntegerArray b);
IntegerArray IntegerMatrixTimesMatrix(IntegerArray a, IntegerArray b);

RealArray RealMatrixTimesVectorInto(RealArray res, RealArray a, RealArray b);
RealArray RealMatrixTimesVector(RealArray a, RealArray b);
IntegerArray IntegerMatrixTimesVectorInto(IntegerArray res, IntegerArray a, IntegerArray b);
IntegerArray IntegerMatrixTimesVector(IntegerArray a, IntegerArray b);

RealArray RealVectorTimesMatrixInto(RealArray res, RealArray a, RealArray b);
RealArray RealVectorTimesMatrix(RealArray a, RealArray b);
IntegerArray IntegerVectorTimesMatrixInto(IntegerArray res, IntegerArray a, IntegerArray b);
IntegerArray IntegerVectorTimesMatrix(IntegerArray a, IntegerArray b);

RealArray RealIdentity(int n);
IntegerArray IntegerIdentity(int n);

RealArray RealDiagonal(RealArray a);
IntegerArray IntegerDiagonal(IntegerArray a);

RealArray RealCross(RealArray x, RealArray y);
IntegerArray IntegerCross(IntegerArray x, IntegerArray y);

RealArray RealSkew(RealArray x);
IntegerArray IntegerSkew(IntegerArray x);

// a raised to n >= 0 by repeated squaring; n = 1 returns a itself (its own
// storage), n = 0 the identity.
RealArray RealMatrixPower(RealArray a, int n);
IntegerArray IntegerMatrixPower(IntegerArray a, int n);

#endif
