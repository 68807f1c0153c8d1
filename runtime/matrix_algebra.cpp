/*
 * Dense linear algebra on the runtime's array values, written once as templates over the array
 * kind and exposed through thin Real, Integer and String wrappers. Each operation first validates
 * shapes with arrayCheck; when a check fails it returns arrayFailed, a zero element or the
 * untouched result. It then allocates a row-major result and fills it with explicit index loops.
 * The plain products allocate a result sized from the operands and hand it to the matching Into
 * form, which repeats the checks and does the arithmetic, so the inner-dimension check runs only
 * after allocation. Integer arithmetic goes through the op helpers so that overflow wraps.
 */
#include "runtime/matrix_algebra.h"

#include "runtime/array_internal.h"

namespace {

// Integer arithmetic wraps on overflow.
inline double opAdd(double a, double b) { return a + b; }
// Adds in unsigned so overflow wraps instead of being undefined signed overflow; for example
// 2147483647 + 1 gives -2147483648.
inline int opAdd(int a, int b) {
  return static_cast<int>(static_cast<unsigned>(a) + static_cast<unsigned>(b));
}
inline double opMul(double a, double b) { return a * b; }
inline int opMul(int a, int b) {
  return static_cast<int>(static_cast<unsigned>(a) * static_cast<unsigned>(b));
}
inline double opSub(double a, double b) { return a - b; }
inline int opSub(int a, int b) {
  return static_cast<int>(static_cast<unsigned>(a) - static_cast<unsigned>(b));
}
inline double opNeg(double a) { return -a; }
// Negates by subtracting from 0u, so negating the most negative int gives back that same value
// instead of overflowing.
inline int opNeg(int a) { return static_cast<int>(0u - static_cast<unsigned>(a)); }

// --- shapes ---------------------------------------------------------------------

template <class A>
A transpose(A a) {
  if (!arrayCheck(a.ndims >= 2, "a.ndims>=2", "transpose requires ndims>=2"))
    return arrayFailed<A>();
  // When arrayDims fails, its own result is returned rather than arrayFailed.
  bool ok;
  A r = arrayDims<A>(a.ndims, a.dims, false, &ok);
  if (!ok) return r;
  // Only the first two dimensions swap and trailing dimensions keep their order, so a 2x3x4 array
  // becomes 3x2x4.
  r.dims[0] = a.dims[1];
  r.dims[1] = a.dims[0];
  if (!arrayAllocData(&r, ArrayCount(r.ndims, r.dims), false)) return arrayFailed<A>();
  // rows and cols are the result's sizes, so r[i][j] reads a[j][i]: for a 2x3 matrix (q = 1),
  // r.data[2] (i = 1, j = 0) takes a.data[1].
  const long long rows = r.dims[0];
  const long long cols = r.dims[1];
  // q is the product of the dimensions after the first two, which is 1 for a plain matrix.
  const long long q = ArrayCount(a.ndims - 2, a.dims + 2);
  // Each trailing block of q elements moves whole.
  for (long long i = 0; i < rows; ++i)
    for (long long j = 0; j < cols; ++j)
      for (long long t = 0; t < q; ++t)
        r.data[(i * cols + j) * q + t] = a.data[(j * rows + i) * q + t];
  return r;
}

template <class A>
A symmetric(A a) {
  if (!arrayCheck(a.ndims == 2, "a.ndims==2", "symmetric requires ndims==2") ||
      !arrayCheck(a.dims[0] == a.dims[1], "a.dims[0]==a.dims[1]",
                  "symmetric requires square matrix"))
    return arrayFailed<A>();
  A r = arrayNew<A>(2, a.dims, false);
  if (!r.data) return r;
  const long long n = a.dims[0];
  for (long long i = 0; i < n; ++i)
    for (long long j = 0; j < n; ++j)
      r.data[i * n + j] = j >= i ? a.data[i * n + j] : a.data[j * n + i];
  return r;
}

// --- products ---------------------------------------------------------------------

template <class A>
A outerProduct(A a, A b) {
  if (!arrayCheck(a.ndims == 1, "a.ndims==1", "Outerproduct require a vector as first argument") ||
      !arrayCheck(b.ndims == 1, "b.ndims==1", "Outerproduct require a vector as second argument"))
    return arrayFailed<A>();
  // The result is a.dims[0] x b.dims[0]; the two vectors may have any lengths.
  const int sizes[2] = {a.dims[0], b.dims[0]};
  A r = arrayNew<A>(2, sizes, false);
  if (!r.data) return r;
  const long long n = sizes[0];
  const long long m = sizes[1];
  for (long long i = 0; i < n; ++i)
    for (long long j = 0; j < m; ++j) r.data[i * m + j] = opMul(b.data[j], a.data[i]);
  return r;
}

template <class A>
typename ArrayKind<A>::Elem scalarProduct(A a, A b) {
  typedef typename ArrayKind<A>::Elem E;
  if (!arrayCheck(a.ndims == 1, "a.ndims==1", "Scalar product requires vector as first operand") ||
      !arrayCheck(b.ndims == 1, "b.ndims==1", "Scalar product requires vector as second operand") ||
      !arrayCheck(a.dims[0] == b.dims[0], "a.dims[0]==b.dims[0]",
                  "Scalar product requires vectors of matching size"))
    return E();
  E sum = E();
  const int n = a.dims[0];
  // Accumulates left to right from zero, so empty vectors (n = 0) give 0.
  for (int i = 0; i < n; ++i) sum = opAdd(sum, opMul(a.data[i], b.data[i]));
  return sum;
}

// Checks of the matrix product that need no result, so that the plain form
// can read the sizes before it allocates.
template <class A>
bool matrixOperands(A a, A b) {
  return arrayCheck(a.ndims == 2, "a.ndims==2",
                    "Matrix multiply requires that first operand is a matrix") &&
         arrayCheck(b.ndims == 2, "b.ndims==2",
                    "Matrix multiply requires that second operand is a matrix");
}

template <class A>
A matrixTimesMatrixInto(A res, A a, A b) {
  typedef typename ArrayKind<A>::Elem E;
  // Every size is checked before any write; on failure res comes back untouched and keeps its old
  // contents.
  if (!arrayCheck(res.ndims == 2, "res.ndims==2", "Matrix multiply gives a matrix as result") ||
      !matrixOperands(a, b) ||
      !arrayCheck(res.dims[0] == a.dims[0], "res.dims[0]==a.dims[0]",
                  "Matrix multiply requires that first dimension of result and first argument "
                  "match") ||
      !arrayCheck(res.dims[1] == b.dims[1], "res.dims[1]==b.dims[1]",
                  "Matrix multiply requires that second dimension of result and second argument "
                  "match") ||
      !arrayCheck(a.dims[1] == b.dims[0], "a.dims[1]==b.dims[0]",
                  "Matrix multiply requires that inner dimensions of operands match"))
    return res;
  const long long n = a.dims[0];
  const long long inner = a.dims[1];
  const long long m = b.dims[1];
  for (long long i = 0; i < n; ++i) {
    const E* row = a.data + i * inner;
    for (long long j = 0; j < m; ++j) {
      E sum = E();
      // Row i of a is contiguous and column j of b is walked with stride m; for a 2x3 times 3x4
      // product, res[1][2] sums a.data[3 + t] * b.data[t*4 + 2] for t = 0..2.
      for (long long t = 0; t < inner; ++t) sum = opAdd(sum, opMul(row[t], b.data[t * m + j]));
      res.data[i * m + j] = sum;
    }
  }
  return res;
}

template <class A>
A matrixTimesMatrix(A a, A b) {
  // Only the operand ranks are checked before allocating; the Into form checks the inner
  // dimensions after the result exists.
  if (!matrixOperands(a, b)) return arrayFailed<A>();
  const int sizes[2] = {a.dims[0], b.dims[1]};
  A r = arrayNew<A>(2, sizes, false);
  if (!r.data) return r;
  return matrixTimesMatrixInto(r, a, b);
}

template <class A>
A matrixTimesVectorInto(A res, A a, A b) {
  typedef typename ArrayKind<A>::Elem E;
  if (!arrayCheck(a.ndims == 2, "a.ndims==2",
                  "Matrix times vector requires a matrix as first operand") ||
      !arrayCheck(b.ndims == 1, "b.ndims==1",
                  "Matrix times vector requires a vector as second operand") ||
      !arrayCheck(res.ndims == 1, "res.ndims==1", "Matrix times vector gives a vector result") ||
      !arrayCheck(res.dims[0] == a.dims[0], "res.dims[0]==a.dims[0]",
                  "Matrix times vector: requires size(M*v,1)=size(M,1)") ||
      !arrayCheck(a.dims[1] == b.dims[0], "a.dims[1]==b.dims[0]",
                  "Matrix times vector: requires size(M,2)==size(v,1)"))
    return res;
  const long long n = a.dims[0];
  const long long inner = a.dims[1];
  for (long long i = 0; i < n; ++i) {
    const E* row = a.data + i * inner;
    E sum = E();
    // res[i] is row i of a dotted with b.
    for (long long t = 0; t < inner; ++t) sum = opAdd(sum, opMul(row[t], b.data[t]));
    res.data[i] = sum;
  }
  return res;
}

template <class A>
A matrixTimesVector(A a, A b) {
  if (!arrayCheck(a.ndims == 2, "a.ndims==2",
                  "Matrix times vector requires a matrix as first operand"))
    return arrayFailed<A>();
  // The single dimension is taken from a.dims, so the result has a's row count; b's shape is
  // checked in the Into form.
  A r = arrayNew<A>(1, a.dims, false);
  if (!r.data) return r;
  return matrixTimesVectorInto(r, a, b);
}

template <class A>
bool vectorMatrixOperands(A a, A b) {
  return arrayCheck(a.ndims == 1, "a.ndims==1",
                    "Vector times matrix requires a vector as first operand") &&
         arrayCheck(b.ndims == 2, "b.ndims==2",
                    "Vector times matrix requires a matrix as second operand");
}

template <class A>
A vectorTimesMatrixInto(A res, A a, A b) {
  typedef typename ArrayKind<A>::Elem E;
  if (!vectorMatrixOperands(a, b) ||
      !arrayCheck(res.ndims == 1, "res.ndims==1", "Vector times matrix gives a vector result") ||
      !arrayCheck(res.dims[0] == b.dims[1], "res.dims[0]==b.dims[1]",
                  "Vector times matrix: requires size(v*M,1)=size(M,2)") ||
      !arrayCheck(a.dims[0] == b.dims[0], "a.dims[0]==b.dims[0]",
                  "Vector times matrix: requires size(v,1)=size(M,1)"))
    return res;
  const long long inner = b.dims[0];
  const long long m = b.dims[1];
  for (long long j = 0; j < m; ++j) {
    E sum = E();
    // Each output element j sums a[t] times column j of b, walking b with stride m; e.g. a = {1,
    // 1} and b = {{1, 2}, {3, 4}} give {4, 6}.
    for (long long t = 0; t < inner; ++t) sum = opAdd(sum, opMul(a.data[t], b.data[t * m + j]));
    res.data[j] = sum;
  }
  return res;
}

template <class A>
A vectorTimesMatrix(A a, A b) {
  if (!vectorMatrixOperands(a, b)) return arrayFailed<A>();
  // b.dims + 1 points at b's column count, so the result has one element per column of b.
  A r = arrayNew<A>(1, b.dims + 1, false);
  if (!r.data) return r;
  return vectorTimesMatrixInto(r, a, b);
}

// --- constructions -------------------------------------------------------------------

template <class A>
A identity(int n) {
  typedef typename ArrayKind<A>::Elem E;
  const int sizes[2] = {n, n};
  A r = arrayNew<A>(2, sizes, false);
  if (!r.data) return r;
  const long long order = n;
  for (long long i = 0; i < order; ++i)
    for (long long j = 0; j < order; ++j) r.data[i * order + j] = i == j ? E(1) : E(0);
  return r;
}

template <class A>
A diagonal(A a) {
  typedef typename ArrayKind<A>::Elem E;
  if (!arrayCheck(a.ndims == 1, "a.ndims==1", "diagonal requires vector input"))
    return arrayFailed<A>();
  const int sizes[2] = {a.dims[0], a.dims[0]};
  A r = arrayNew<A>(2, sizes, false);
  if (!r.data) return r;
  const long long n = a.dims[0];
  for (long long i = 0; i < n; ++i)
    for (long long j = 0; j < n; ++j) r.data[i * n + j] = i == j ? a.data[i] : E(0);
  return r;
}

template <class A>
A cross(A x, A y) {
  const int three = 3;
  // The 3-element result is allocated before the operand checks; a failed check returns
  // arrayFailed, not this allocation.
  A r = arrayNew<A>(1, &three, false);
  if (!r.data) return r;
  if (!arrayCheck(x.ndims == 1 && y.ndims == 1, "(x.ndims==1)&&(y.ndims==1)",
                  "cross requires vector input") ||
      !arrayCheck(x.dims[0] == 3, "x.dims[0]==3",
                  "cross requires 3-vector input for first argument") ||
      !arrayCheck(y.dims[0] == 3, "y.dims[0]==3",
                  "cross requires 3-vector input for second argument"))
    return arrayFailed<A>();
  const auto* u = x.data;
  const auto* v = y.data;
  // Components of u x v: for u = {1, 0, 0} and v = {0, 1, 0} the result is {0, 0, 1}.
  r.data[0] = opSub(opMul(u[1], v[2]), opMul(u[2], v[1]));
  r.data[1] = opSub(opMul(u[2], v[0]), opMul(u[0], v[2]));
  r.data[2] = opSub(opMul(u[0], v[1]), opMul(u[1], v[0]));
  return r;
}

template <class A>
bool skewOperand(A x) {
  // The rank is checked first, so dims[0] is read only once x is known to be a vector.
  return arrayCheck(x.ndims == 1, "x.ndims==1", "skew requires vector input") &&
         arrayCheck(x.dims[0] == 3, "x.dims[0]==3", "skew requires 3-vector input");
}

// --- powers ---------------------------------------------------------------------------

template <class A>
A matrixPower(A a, int n) {
  // These checks run again at every recursive call, each time on the same a.
  if (!arrayCheck(n >= 0, "n>=0", "Matrices can only be raised to positive integer") ||
      !arrayCheck(a.ndims == 2, "a.ndims==2",
                  "Matrix raised to a positive integer requires a matrix as first operand") ||
      !arrayCheck(a.dims[0] == a.dims[1], "a.dims[0]==a.dims[1]",
                  "Matrix raised to a positive integer requires a square matrix as first operand"))
    return arrayFailed<A>();
  if (n == 1) return a;
  if (n == 0) return identity<A>(a.dims[0]);
  // Odd n peels off one factor and even n squares the half power; for n = 5 the calls go 5, 4, 2,
  // 1, giving a*a, then its square, then one more product by a: three multiplications in all.
  if (n % 2 != 0) return matrixTimesMatrix(matrixPower(a, n - 1), a);
  // p is computed once and then squared, so each halving costs a single product, and every
  // intermediate is a fresh result from matrixTimesMatrix.
  const A p = matrixPower(a, n / 2);
  return matrixTimesMatrix(p, p);
}

}  // namespace

// Each public entry point instantiates one template for one array kind; String forms exist only
// for the shape operations, which move elements without arithmetic.
RealArray RealTranspose(RealArray a) { return transpose(a); }
IntegerArray IntegerTranspose(IntegerArray a) { return transpose(a); }
StringArray StringTranspose(StringArray a) { return transpose(a); }

RealArray RealSymmetric(RealArray a) { return symmetric(a); }
IntegerArray IntegerSymmetric(IntegerArray a) { return symmetric(a); }
StringArray StringSymmetric(StringArray a) { return symmetric(a); }

RealArray RealOuterProduct(RealArray a, RealArray b) { return outerProduct(a, b); }
IntegerArray IntegerOuterProduct(IntegerArray a, IntegerArray b) { return outerProduct(a, b); }

// These return a bare element, so a failed check shows only as 0.
double RealScalarProduct(RealArray a, RealArray b) { return scalarProduct(a, b); }
int IntegerScalarProduct(IntegerArray a, IntegerArray b) { return scalarProduct(a, b); }

RealArray RealMatrixTimesMatrixInto(RealArray res, RealArray a, RealArray b) {
  return matrixTimesMatrixInto(res, a, b);
}
RealArray RealMatrixTimesMatrix(RealArray a, RealArray b) { return matrixTimesMatrix(a, b); }
IntegerArray IntegerMatrixTimesMatrixInto(IntegerArray res, IntegerArray a, IntegerArray b) {
  return matrixTimesMatrixInto(res, a, b);
}
IntegerArray IntegerMatrixTimesMatrix(IntegerArray a, IntegerArray b) {
  return matrixTimesMatrix(a, b);
}

RealArray RealMatrixTimesVectorInto(RealArray res, RealArray a, RealArray b) {
  return matrixTimesVectorInto(res, a, b);
}
RealArray RealMatrixTimesVector(RealArray a, RealArray b) { return matrixTimesVector(a, b); }
IntegerArray IntegerMatrixTimesVectorInto(IntegerArray res, IntegerArray a, IntegerArray b) {
  return matrixTimesVectorInto(res, a, b);
}
IntegerArray IntegerMatrixTimesVector(IntegerArray a, IntegerArray b) {
  return matrixTimesVector(a, b);
}

RealArray RealVectorTimesMatrixInto(RealArray res, RealArray a, RealArray b) {
  return vectorTimesMatrixInto(res, a, b);
}
RealArray RealVectorTimesMatrix(RealArray a, RealArray b) { return vectorTimesMatrix(a, b); }
IntegerArray IntegerVectorTimesMatrixInto(IntegerArray res, IntegerArray a, IntegerArray b) {
  return vectorTimesMatrixInto(res, a, b);
}
IntegerArray IntegerVectorTimesMatrix(IntegerArray a, IntegerArray b) {
  return vectorTimesMatrix(a, b);
}

RealArray RealIdentity(int n) { return identity<RealArray>(n); }
IntegerArray IntegerIdentity(int n) { return identity<IntegerArray>(n); }

RealArray RealDiagonal(RealArray a) { return diagonal(a); }
IntegerArray IntegerDiagonal(IntegerArray a) { return diagonal(a); }

RealArray RealCross(RealArray x, RealArray y) { return cross(x, y); }
IntegerArray IntegerCross(IntegerArray x, IntegerArray y) { return cross(x, y); }

// Written through the element operations, like generated code would.
RealArray RealSkew(RealArray x) {
  // The 3x3 result is allocated before x is checked; the element calls take (value, array, row,
  // column) with positions 1 to 3.
  RealArray r = RealTemporaryMatrix(3, 3);
  if (!r.data) return r;
  if (!skewOperand(x)) return arrayFailed<RealArray>();
  // The components are read at positions 1 to 3 of the 3-vector.
  const double x1 = RealElement(x, 1), x2 = RealElement(x, 2), x3 = RealElement(x, 3);
  // Fills [[0, -x3, x2], [x3, 0, -x1], [-x2, x1, 0]], whose product with any v equals x cross v;
  // e.g. x = {1, 2, 3} puts -3 at (1, 2).
  RealSetElement(0.0, r, 1, 1);
  RealSetElement(-x3, r, 1, 2);
  RealSetElement(x2, r, 1, 3);
  RealSetElement(x3, r, 2, 1);
  RealSetElement(0.0, r, 2, 2);
  RealSetElement(-x1, r, 2, 3);
  RealSetElement(-x2, r, 3, 1);
  RealSetElement(x1, r, 3, 2);
  RealSetElement(0.0, r, 3, 3);
  return r;
}

IntegerArray IntegerSkew(IntegerArray x) {
  IntegerArray r = IntegerTemporaryMatrix(3, 3);
  if (!r.data) return r;
  if (!skewOperand(x)) return arrayFailed<IntegerArray>();
  const int x1 = IntegerElement(x, 1), x2 = IntegerElement(x, 2), x3 = IntegerElement(x, 3);
  IntegerSetElement(0, r, 1, 1);
  // opNeg makes the integer negations wrap, like the other integer operations.
  IntegerSetElement(opNeg(x3), r, 1, 2);
  IntegerSetElement(x2, r, 1, 3);
  IntegerSetElement(x3, r, 2, 1);
  IntegerSetElement(0, r, 2, 2);
  IntegerSetElement(opNeg(x1), r, 2, 3);
  IntegerSetElement(opNeg(x2), r, 3, 1);
  IntegerSetElement(x1, r, 3, 2);
  IntegerSetElement(0, r, 3, 3);
  return r;
}

// n is passed on unchanged; a negative n fails the check in matrixPower.
RealArray RealMatrixPower(RealArray a, int n) { return matrixPower(a, n); }
IntegerArray IntegerMatrixPower(IntegerArray a, int n) { return matrixPower(a, n); }
