#ifndef TVX_RUNTIME_ARRAY_OPERATIONS_H
#define TVX_RUNTIME_ARRAY_OPERATIONS_H

// Operations on array values: shape conversions, concatenation, element-wise
// arithmetic, reductions, ranges, conversions and Boolean arrays.
//
// Element-wise operations come in two forms: ...Into(res, ...) checks res's
// sizes, writes all its elements and returns it; the plain form allocates the
// result in the temporary pools. Integer arithmetic wraps on overflow.
// Variable-length lists follow the convention of runtime/array_values.h.

#include "runtime/array_values.h"

// --- shapes ------------------------------------------------------------------

double RealScalar(RealArray a);
int IntegerScalar(IntegerArray a);
const char* StringScalar(StringArray a);

// Views sharing a's elements.
RealArray RealVector(RealArray a);
IntegerArray IntegerVector(IntegerArray a);
StringArray StringVector(StringArray a);

RealArray RealMatrix(RealArray a);
IntegerArray IntegerMatrix(IntegerArray a);
StringArray StringMatrix(StringArray a);

// Concatenation of n arrays along dimension k (1-based).
RealArray RealCatV(int k, int n, const RealArray* arrays);
IntegerArray IntegerCatV(int k, int n, const IntegerArray* arrays);
StringArray StringCatV(int k, int n, const StringArray* arrays);

template <class... X>
inline RealArray RealCat(int k, int n, X... arrays) {
  static_assert(array_args::AllSame<RealArray, X...>::value, "arguments must be RealArray");
  const RealArray list[] = {RealArray(), arrays...};
  return RealCatV(k, ArrayListCount(n, sizeof...(X)), list + 1);
}
template <class... X>
inline IntegerArray IntegerCat(int k, int n, X... arrays) {
  static_assert(array_args::AllSame<IntegerArray, X...>::value, "arguments must be IntegerArray");
  const IntegerArray list[] = {IntegerArray(), arrays...};
  return IntegerCatV(k, ArrayListCount(n, sizeof...(X)), list + 1);
}
template <class... X>
inline StringArray StringCat(int k, int n, X... arrays) {
  static_assert(array_args::AllSame<StringArray, X...>::value, "arguments must be StringArray");
  const StringArray list[] = {StringArray(), arrays...};
  return StringCatV(k, ArrayListCount(n, sizeof...(X)), list + 1);
}

// Copy with the order of the dimensions reversed (row-major to column-major);
// a itself when it has fewer than two dimensions.
RealArray RealReverseDimensions(RealArray a);
IntegerArray IntegerReverseDimensions(IntegerArray a);
StringArray StringReverseDimensions(StringArray a);

// Engine of the above: res must have a's dims in reverse order.
void RealReverseCopy(RealArray res, RealArray a);
void IntegerReverseCopy(IntegerArray res, IntegerArray a);
void StringReverseCopy(StringArray res, StringArray a);

// One level of the reversal: dimension level of res, from the positions given.
void RealReverseCopyLevel(RealArray res, RealArray a, int level, long long resPos,
                          long long srcPos);
void IntegerReverseCopyLevel(IntegerArray res, IntegerArray a, int level, long long resPos,
                             long long srcPos);
void StringReverseCopyLevel(StringArray res, StringArray a, int level, long long resPos,
                            long long srcPos);

// --- element-wise arithmetic ------------------------------------------------------

RealArray RealAddInto(RealArray res, RealArray a, RealArray b);
RealArray RealAdd(RealArray a, RealArray b);
IntegerArray IntegerAddInto(IntegerArray res, IntegerArray a, IntegerArray b);
IntegerArray IntegerAdd(IntegerArray a, IntegerArray b);

RealArray RealSubtractInto(RealArray res, RealArray a, RealArray b);
RealArray RealSubtract(RealArray a, RealArray b);
IntegerArray IntegerSubtractInto(IntegerArray res, IntegerArray a, IntegerArray b);
IntegerArray IntegerSubtract(IntegerArray a, IntegerArray b);

RealArray RealScaleInto(RealArray res, RealArray a, double s);
RealArray RealScale(RealArray a, double s);
IntegerArray IntegerScaleInto(IntegerArray res, IntegerArray a, int s);
IntegerArray IntegerScale(IntegerArray a, int s);

RealArray RealNegateInto(RealArray res, RealArray a);
RealArray RealNegate(RealArray a);
IntegerArray IntegerNegateInto(IntegerArray res, IntegerArray a);
IntegerArray IntegerNegate(IntegerArray a);

// a times the reciprocal of t.
RealArray RealScaleDiv(RealArray a, double t);

// --- reductions (row-major order) -----------------------------------------------------

double RealSum(RealArray a);
int IntegerSum(IntegerArray a);
double RealSumAbs(RealArray a);
int IntegerSumAbs(IntegerArray a);
double RealProduct(RealArray a);
int IntegerProduct(IntegerArray a);
double RealMax(RealArray a);     // -1.7976931348623157e308 when empty
int IntegerMax(IntegerArray a);  // -2147483648 when empty
double RealMin(RealArray a);     // 1.7976931348623157e308 when empty
int IntegerMin(IntegerArray a);  // 2147483647 when empty

// Sum of |(a[i] - b[i]) / (|a[i]| + 1)| over arrays of equal element count.
double RealDiff(RealArray a, RealArray b);

// --- ranges ---------------------------------------------------------------------------

RealArray RealRange(double start, double stop, double stride);
IntegerArray IntegerRange(int start, int stop, int stride);
RealArray RealLinspace(double x1, double x2, int n);

// --- conversions and Boolean arrays ----------------------------------------------------

// Share a's dims, new elements.
RealArray IntegerToReal(IntegerArray a);
IntegerArray RealToInteger(RealArray a);

// floor(x) as int; NaN and values outside the int range give -2147483648.
int floorToInteger(double x);

IntegerArray IntegerNot(IntegerArray a);
IntegerArray IntegerAnd(IntegerArray a, IntegerArray b);
IntegerArray IntegerOr(IntegerArray a, IntegerArray b);

// When-clause over a Boolean array condition; 1 when an element fired.
int IntegerArrayWhen(IntegerArray cond, IntegerArray eval, IntegerArray state, int enable,
                     int* fired);

#endif
