/*
 * Implements the Real, Integer and String array operations of the runtime: pool allocation, size
 * queries, constructors, element access, record-array field and slice extraction, and printing.
 * Each public type-specific function forwards to a template in the anonymous namespace, and
 * ArrayKind<A> supplies that template's element type, allocators and error texts. Every allocation
 * count passes through poolRequest, so a count that is negative or above INT_MAX reaches the pools
 * as -1. On a failed check or allocation the functions return arrayFailed<A>() or an array with
 * null data, which later steps test before writing. Indices are 1-based and elements are stored
 * row-major, as arrayOffset computes them.
 */
#include "runtime/array_values.h"

#include <cstring>

#include "runtime/array_internal.h"
#include "runtime/permanent_pools.h"
#include "runtime/temporary_pools.h"

// ArrayListCount reports these texts when the count stated for a counted list differs from the
// number of values actually passed.
const char* const ArrayCountMessage = "Number of arguments does not match their count";
const char* const ArrayCountCondition = "nargs==count";

namespace {

const char* const kIndexMessage = "Index out of bounds";
const char* const kVectorIndexCondition = "(j >= 1) && (j <= a.dims[0])";
const char* const kIndexCountCondition = "nindices==a.ndims";
const char* const kArraysOfArraysCountCondition = "n>=1";

// Record arrays count their records in 8-byte words, whatever the element type.
const long long kRecordWordBytes = 8;

// A request the pools must refuse: outside the int range it would wrap.
int poolRequest(long long n) { return n >= 0 && n <= INT_MAX ? static_cast<int>(n) : -1; }

}  // namespace

// The per-kind texts feed the condition strings reported by the templates below, such as matchAB,
// matchFirstNext and matchElemiElem.
const ArrayTexts ArrayKind<RealArray>::texts = TVX_ARRAY_TEXTS("Real");
const ArrayTexts ArrayKind<IntegerArray>::texts = TVX_ARRAY_TEXTS("Integer");
const ArrayTexts ArrayKind<StringArray>::texts = TVX_ARRAY_TEXTS("String");

// The unsuffixed allocators draw from the temporary pools and the Non ones from the permanent
// pools; both narrow the long long count with poolRequest instead of letting it wrap.
double* ArrayKind<RealArray>::allocTemporary(long long n) {
  return AllocateRealbuffer(poolRequest(n));
}
double* ArrayKind<RealArray>::allocPermanent(long long n) {
  return AllocateRealbufferNon(poolRequest(n));
}
int* ArrayKind<IntegerArray>::allocTemporary(long long n) {
  return AllocateIntegerbuffer(poolRequest(n));
}
int* ArrayKind<IntegerArray>::allocPermanent(long long n) {
  return AllocateIntegerbufferNon(poolRequest(n));
}
const char** ArrayKind<StringArray>::allocTemporary(long long n) {
  return AllocateStringbuffer(poolRequest(n));
}
const char** ArrayKind<StringArray>::allocPermanent(long long n) {
  return AllocateStringbufferNon(poolRequest(n));
}

// Dimension buffers follow the same split between temporary and permanent pools.
int* ArrayAllocDims(long long n) { return AllocateSizebuffer(poolRequest(n)); }
int* ArrayAllocDimsPermanent(long long n) { return AllocateSizebufferNon(poolRequest(n)); }

int* ArrayEmptyDims() {
  // Shared by every failed result; nothing writes a size of an empty result.
  static int zero[1] = {0};
  return zero;
}

// The mismatch is reported, but passed is still returned, so the caller walks only the values that
// were actually passed.
int ArrayListCount(int given, int passed) {
  arrayCheck(given == passed, ArrayCountCondition, ArrayCountMessage);
  return passed;
}

// Returns -1 if any size is negative or the product exceeds INT_MAX, 0 if any size is zero, and
// otherwise the product; with n == 0 it returns 1. The zero scan comes first so that {INT_MAX,
// INT_MAX, 0} gives 0 rather than -1.
long long ArrayCount(int n, const int* sizes) {
  long long product = 1;
  bool zero = false;
  for (int k = 0; k < n; ++k) {
    if (sizes[k] < 0) return -1;
    if (sizes[k] == 0) zero = true;
  }
  if (zero) return 0;
  for (int k = 0; k < n; ++k) {
    product *= sizes[k];
    // Checked after each multiply: each factor is at most INT_MAX and the running product has not
    // yet passed INT_MAX, so the long long cannot overflow before the check.
    if (product > INT_MAX) return -1;
  }
  return product;
}

// A failed count of -1 survives the narrowing to int unchanged; callers must treat a negative
// result as an error.
int SizeProduct(int n, const int* sizes) { return static_cast<int>(ArrayCount(n, sizes)); }

// The product of every dimension but the last; with n == 1 the loop is empty and the result is 1.
int SizeProductButLast(int n, const int* sizes) { return SizeProduct(n - 1, sizes); }

// ---------------------------------------------------------------------------
// Sizes

namespace {

template <class A>
int arraySize(A a, int i) {
  // i is 1-based, so for a 2x3 array arraySize(a, 2) is 3; an i out of range is reported and gives
  // 0.
  if (!arrayCheck(i >= 1 && i <= a.ndims, "(i>=1)&&(i<=a.ndims)",
                  "Size must be between 1 and ndims of array"))
    return 0;
  return a.dims[i - 1];
}

template <class A>
IntegerArray arraySizes(A a) {
  // The result is a vector with one entry per dimension; if allocation fails, it is returned with
  // null data and unfilled.
  IntegerArray r = IntegerTemporaryVector(a.ndims);
  if (!r.data) return r;
  for (int k = 0; k < a.ndims; ++k) r.data[k] = a.dims[k];
  return r;
}

}  // namespace

// Gives -1 when ArrayCount fails on a negative or too-large shape.
int RealNrElements(RealArray a) { return SizeProduct(a.ndims, a.dims); }
int IntegerNrElements(IntegerArray a) { return SizeProduct(a.ndims, a.dims); }
int StringNrElements(StringArray a) { return SizeProduct(a.ndims, a.dims); }

int RealMatchingSizes(RealArray a, RealArray b) { return arrayMatching(a, b); }
int IntegerMatchingSizes(IntegerArray a, IntegerArray b) { return arrayMatching(a, b); }
int StringMatchingSizes(StringArray a, StringArray b) { return arrayMatching(a, b); }

int RealSize(RealArray a, int i) { return arraySize(a, i); }
int IntegerSize(IntegerArray a, int i) { return arraySize(a, i); }
int StringSize(StringArray a, int i) { return arraySize(a, i); }

IntegerArray RealSizes(RealArray a) { return arraySizes(a); }
IntegerArray IntegerSizes(IntegerArray a) { return arraySizes(a); }
IntegerArray StringSizes(StringArray a) { return arraySizes(a); }

// ---------------------------------------------------------------------------
// Constructors

namespace {

// The ok flag is dropped; callers of the Dims functions see only the returned array.
template <class A>
A arrayDimsOnly(int ndims, const int* sizes, bool permanent) {
  bool ok;
  return arrayDims<A>(ndims, sizes, permanent, &ok);
}

template <class A>
A arrayVectorOf(int n, const typename ArrayKind<A>::Elem* values) {
  // n is passed by address as the single size of a one-dimensional array.
  A r = arrayNew<A>(1, &n, false);
  if (!r.data) return r;
  for (int i = 0; i < n; ++i) r.data[i] = values[i];
  return r;
}

template <class A>
A arrayOfArrays(int n, const A* arrays) {
  // The first array defines the shape of the result, so at least one array is required.
  if (!arrayCheck(n >= 1, kArraysOfArraysCountCondition, ArrayCountMessage))
    return arrayFailed<A>();
  const A first = arrays[0];
  bool ok;
  // Null sizes leave the dims to be filled here: n followed by the first array's dims, so three
  // 2x4 arrays give a 3x2x4 result.
  A r = arrayDims<A>(first.ndims + 1, nullptr, false, &ok);
  if (!ok) return r;
  r.dims[0] = n;
  for (int k = 0; k < first.ndims; ++k) r.dims[k + 1] = first.dims[k];
  const int m = arrayLength(first);
  if (!arrayAllocData(&r, ArrayCount(r.ndims, r.dims), false)) return arrayFailed<A>();
  for (int j = 0; j < n; ++j) {
    if (!arrayCheck(arrayMatching(first, arrays[j]), ArrayKind<A>::texts.matchFirstNext,
                    "Arrays in array must be of equal sizes"))
      return arrayFailed<A>();
    // Array j fills elements j*m through j*m+m-1; the product is taken in long long so that j*m
    // cannot overflow int.
    const long long base = static_cast<long long>(j) * m;
    for (int i = 0; i < m; ++i) r.data[base + i] = arrays[j].data[i];
  }
  return r;
}

template <class A>
A arrayPromoteScalar(typename ArrayKind<A>::Elem x, int n) {
  // r stays the failed array unless both the one-element data and the n dims are allocated.
  A r = arrayFailed<A>();
  typename ArrayKind<A>::Elem* data = ArrayKind<A>::allocTemporary(1);
  if (!data) return r;
  data[0] = x;
  int* dims = ArrayAllocDims(n);
  if (!dims) return r;
  // Every dimension is 1, so n == 3 gives a 1x1x1 array holding x.
  for (int k = 0; k < n; ++k) dims[k] = 1;
  r.ndims = n;
  r.dims = dims;
  r.data = data;
  return r;
}

template <class A>
A arrayPromote(A a, int n) {
  // Trailing size-1 dimensions are appended: a 2x3 array promoted to 4 gives 2x3x1x1.
  if (!arrayCheck(n >= a.ndims, "n>=a.ndims", "Promote cannot decrease number of dimensions"))
    return arrayFailed<A>();
  int* dims = ArrayAllocDims(n);
  if (!dims) return arrayFailed<A>();
  for (int k = 0; k < n; ++k) dims[k] = k < a.ndims ? a.dims[k] : 1;
  // Only the dims are new; the result shares a's data.
  A r = a;
  r.ndims = n;
  r.dims = dims;
  return r;
}

template <class A>
A arrayFillIn(A a, typename ArrayKind<A>::Elem value) {
  // Writes value into every element in place and returns a itself, not a copy.
  const int n = arrayLength(a);
  for (int i = 0; i < n; ++i) a.data[i] = value;
  return a;
}

template <class A>
A arrayFillArray(A a, int k, const int* sizes) {
  // A negative k is a negative count of dimensions: the dimension pool refuses it.
  int* dims = ArrayAllocDims(k < 0 ? k : static_cast<long long>(k) + a.ndims);
  if (!dims) return arrayFailed<A>();
  for (int j = 0; j < k; ++j) dims[j] = sizes[j];
  for (int j = 0; j < a.ndims; ++j) dims[k + j] = a.dims[j];
  A r = arrayFailed<A>();
  r.ndims = k + a.ndims;
  r.dims = dims;
  const long long p = ArrayCount(k, sizes);
  const int m = arrayLength(a);
  // A failed ArrayCount (p < 0) is passed on as -1 so that allocation is refused.
  if (!arrayAllocData(&r, p < 0 ? -1 : p * m, false)) return arrayFailed<A>();
  for (int e = 0; e < m; ++e)
    for (long long b = 0; b < p; ++b) r.data[b * m + e] = a.data[e];
  return r;
}

template <class A>
A arrayWrap(typename ArrayKind<A>::Elem* data, int ndims, const int* sizes) {
  bool ok;
  // The caller's data is attached only when the dims were built; the array does not own it.
  A r = arrayDims<A>(ndims, sizes, false, &ok);
  if (ok) r.data = data;
  return r;
}

// Truncation toward zero as the hardware does it: NaN and values outside the
// int range give INT_MIN instead of undefined behaviour.
int truncateToInt(double x) {
  // NaN fails both comparisons, so the negated test catches it too. The bounds lie just outside
  // the int range, so -2147483648.9 truncates to INT_MIN and 2147483647.9 truncates to INT_MAX.
  if (!(x > -2147483649.0 && x < 2147483648.0)) return INT_MIN;
  return static_cast<int>(x);
}

// Row-major offset of 1-based indices; false (after the error) when an index
// is outside its dimension or the count of indices is not ndims.
bool arrayOffset(int ndims, const int* dims, int nindices, const int* indices, long long* offset) {
  // One index per dimension is required; partial indexing goes through arraySubArray instead.
  if (!arrayCheck(nindices == ndims, kIndexCountCondition, ArrayCountMessage)) return false;
  long long o = 0;
  for (int k = 0; k < ndims; ++k) {
    const int j = indices[k];
    if (!arrayCheck(j >= 1 && j <= dims[k], "(j>=1)&&(j<=dim)", kIndexMessage)) return false;
    // Horner form of the row-major offset: with dims {2,3} and indices {2,3}, o becomes 1 and then
    // 1*3+2 = 5, the last element.
    o = o * dims[k] + j - 1;
  }
  *offset = o;
  return true;
}

template <class A>
typename ArrayKind<A>::Elem* arrayElementAddress(A a, int nindices, const int* indices) {
  long long o;
  // A null pointer means that arrayOffset has already reported the error.
  if (!arrayOffset(a.ndims, a.dims, nindices, indices, &o)) return nullptr;
  return a.data + o;
}

template <class A>
void arrayAssign(A a, A b) {
  // Copies b into a's existing storage; nothing is allocated, and the shapes must match.
  if (!arrayCheck(arrayMatching(a, b), ArrayKind<A>::texts.matchAB,
                  "Array dimensions did not match"))
    return;
  const int n = arrayLength(a);
  for (int i = 0; i < n; ++i) a.data[i] = b.data[i];
}

// The value of one scalar field of record r.
template <class E>
E recordValue(const void* data, long long recordWords, long long r, int offset) {
  // Each record is recordWords words of 8 bytes, and offset is a byte offset inside the record.
  // memcpy reads the field without alignment or aliasing demands, both for scalars and for the
  // array structs used by slices.
  E value;
  std::memcpy(&value, static_cast<const char*>(data) + r * recordWords * kRecordWordBytes + offset,
              sizeof value);
  return value;
}

template <class A>
A arrayRecordField(A a, int offset) {
  typedef typename ArrayKind<A>::Elem E;
  // The last dimension of a record array is the record width in words, not an element dimension.
  // Dropping it gives one value per record, so dims {5, 3} mean five records of 24 bytes each and
  // a result vector of 5.
  A r = arrayNew<A>(a.ndims - 1, a.dims, false);
  if (!r.data) return r;
  const int n = arrayLength(r);
  for (int i = 0; i < n; ++i) r.data[i] = recordValue<E>(a.data, a.dims[a.ndims - 1], i, offset);
  return r;
}

template <class A>
A arrayRecordSlice(A a, int offset) {
  // Without a record dimension there is nothing to slice; that is the empty case.
  if (!arrayCheck(a.ndims >= 1 && arrayLength(a) > 0, "RealNrElements(a)>0",
                  "Can only make record slices of non-empty arrays"))
    return arrayFailed<A>();
  // The array stored in the first record defines the shape that every record's array must have.
  const long long words = a.dims[a.ndims - 1];
  const A elem = recordValue<A>(a.data, words, 0, offset);
  bool ok;
  // Null sizes again: the dims become a's leading dims followed by the element array's dims.
  A r = arrayDims<A>(a.ndims - 1 + elem.ndims, nullptr, false, &ok);
  if (!ok) return r;
  for (int k = 0; k < a.ndims - 1; ++k) r.dims[k] = a.dims[k];
  for (int k = 0; k < elem.ndims; ++k) r.dims[a.ndims - 1 + k] = elem.dims[k];
  const long long lenElem = arrayLength(elem);
  // Dividing the element count by the record width gives the number of records.
  const long long lenA = arrayLength(a) / words;
  const long long lenTemp = arrayCount(r);
  if (!arrayCheck(lenTemp == lenA * lenElem, "lenTemp==lenA*lenElem", "Consistency"))
    return arrayFailed<A>();
  if (!arrayAllocData(&r, lenTemp, false)) return arrayFailed<A>();
  for (long long rec = 0; rec < lenA; ++rec) {
    const A elemr = recordValue<A>(a.data, words, rec, offset);
    // Each record's array must match the first record's array, or the slice would be ragged.
    if (!arrayCheck(arrayMatching(elemr, elem), ArrayKind<A>::texts.matchElemiElem,
                    "Can only slice homogenous record arrays"))
      return arrayFailed<A>();
    // Record rec's elements occupy positions rec*lenElem through rec*lenElem+lenElem-1.
    for (long long i = 0; i < lenElem; ++i) r.data[rec * lenElem + i] = elemr.data[i];
  }
  return r;
}

template <class A>
A arraySubArray(int lead, int index, A a) {
  // Builds a view with no copy: the lead leading dimensions are dropped, and data is offset by a
  // 0-based index of blocks. For a 4x2x3 array with lead 1 and index 2, the view is 2x3 starting
  // at element 12.
  A r = a;
  r.ndims = a.ndims - lead;
  r.dims = a.dims + lead;
  r.data = a.data + static_cast<long long>(index) * SizeProduct(a.ndims - lead, a.dims + lead);
  return r;
}

void printDims(int ndims, const int* dims) {
  // The count of dimensions and then each size are sent through TarvexMessageInteger.
  TarvexMessageInteger("Dims: ", ndims);
  for (int k = 0; k < ndims; ++k) TarvexMessageInteger(" ", dims[k]);
}

}  // namespace

// The false flag selects the temporary pools; the Permanent variants below pass true.
RealArray RealTemporaryArrayV(int ndims, const int* sizes) {
  return arrayNew<RealArray>(ndims, sizes, false);
}
IntegerArray IntegerTemporaryArrayV(int ndims, const int* sizes) {
  return arrayNew<IntegerArray>(ndims, sizes, false);
}
StringArray StringTemporaryArrayV(int ndims, const int* sizes) {
  return arrayNew<StringArray>(ndims, sizes, false);
}

// These build only dims through arrayDimsOnly; the TemporaryArray variants above call arrayNew
// instead.
RealArray RealTemporaryDims(int ndims, const int* sizes) {
  return arrayDimsOnly<RealArray>(ndims, sizes, false);
}
IntegerArray IntegerTemporaryDims(int ndims, const int* sizes) {
  return arrayDimsOnly<IntegerArray>(ndims, sizes, false);
}
StringArray StringTemporaryDims(int ndims, const int* sizes) {
  return arrayDimsOnly<StringArray>(ndims, sizes, false);
}

RealArray RealTemporaryMatrix(int n, int m) {
  const int s[2] = {n, m};
  return arrayNew<RealArray>(2, s, false);
}
IntegerArray IntegerTemporaryMatrix(int n, int m) {
  const int s[2] = {n, m};
  return arrayNew<IntegerArray>(2, s, false);
}
StringArray StringTemporaryMatrix(int n, int m) {
  const int s[2] = {n, m};
  return arrayNew<StringArray>(2, s, false);
}

RealArray RealTemporaryVector(int n) { return arrayNew<RealArray>(1, &n, false); }
IntegerArray IntegerTemporaryVector(int n) { return arrayNew<IntegerArray>(1, &n, false); }
StringArray StringTemporaryVector(int n) { return arrayNew<StringArray>(1, &n, false); }

// Allocates a new array of a's shape; a's elements are not copied.
RealArray RealTemporarySameSize(RealArray a) { return arrayNew<RealArray>(a.ndims, a.dims, false); }
IntegerArray IntegerTemporarySameSize(IntegerArray a) {
  return arrayNew<IntegerArray>(a.ndims, a.dims, false);
}
StringArray StringTemporarySameSize(StringArray a) {
  return arrayNew<StringArray>(a.ndims, a.dims, false);
}

RealArray RealTemporaryCopy(RealArray a) { return arrayCopy(a); }
IntegerArray IntegerTemporaryCopy(IntegerArray a) { return arrayCopy(a); }
StringArray StringTemporaryCopy(StringArray a) { return arrayCopy(a); }

RealArray RealVectorOfScalarsV(int n, const double* values) {
  return arrayVectorOf<RealArray>(n, values);
}
IntegerArray IntegerVectorOfScalarsV(int n, const int* values) {
  return arrayVectorOf<IntegerArray>(n, values);
}
StringArray StringVectorOfScalarsV(int n, const char* const* values) {
  return arrayVectorOf<StringArray>(n, values);
}

RealArray RealArrayOfArraysV(int n, const RealArray* arrays) { return arrayOfArrays(n, arrays); }
IntegerArray IntegerArrayOfArraysV(int n, const IntegerArray* arrays) {
  return arrayOfArrays(n, arrays);
}
StringArray StringArrayOfArraysV(int n, const StringArray* arrays) {
  return arrayOfArrays(n, arrays);
}

RealArray RealPromoteScalar(double x, int n) { return arrayPromoteScalar<RealArray>(x, n); }
IntegerArray IntegerPromoteScalar(int x, int n) { return arrayPromoteScalar<IntegerArray>(x, n); }
StringArray StringPromoteScalar(const char* x, int n) {
  return arrayPromoteScalar<StringArray>(x, n);
}

RealArray RealPromote(RealArray a, int n) { return arrayPromote(a, n); }
IntegerArray IntegerPromote(IntegerArray a, int n) { return arrayPromote(a, n); }
StringArray StringPromote(StringArray a, int n) { return arrayPromote(a, n); }

RealArray RealFillIn(RealArray a, double value) { return arrayFillIn(a, value); }
IntegerArray IntegerFillIn(IntegerArray a, int value) { return arrayFillIn(a, value); }
StringArray StringFillIn(StringArray a, const char* value) { return arrayFillIn(a, value); }

// The temporary array is filled in place, and the same array is returned.
RealArray RealFillV(double value, int ndims, const int* sizes) {
  return arrayFillIn(RealTemporaryArrayV(ndims, sizes), value);
}
IntegerArray IntegerFillV(int value, int ndims, const int* sizes) {
  return arrayFillIn(IntegerTemporaryArrayV(ndims, sizes), value);
}
StringArray StringFillV(const char* value, int ndims, const int* sizes) {
  return arrayFillIn(StringTemporaryArrayV(ndims, sizes), value);
}

RealArray RealFillArrayV(RealArray a, int k, const int* sizes) {
  return arrayFillArray(a, k, sizes);
}
IntegerArray IntegerFillArrayV(IntegerArray a, int k, const int* sizes) {
  return arrayFillArray(a, k, sizes);
}
StringArray StringFillArrayV(StringArray a, int k, const int* sizes) {
  return arrayFillArray(a, k, sizes);
}

RealArray RealPermanentDims(int ndims, const int* sizes) {
  return arrayDimsOnly<RealArray>(ndims, sizes, true);
}
IntegerArray IntegerPermanentDims(int ndims, const int* sizes) {
  return arrayDimsOnly<IntegerArray>(ndims, sizes, true);
}
StringArray StringPermanentDims(int ndims, const int* sizes) {
  return arrayDimsOnly<StringArray>(ndims, sizes, true);
}

RealArray RealPermanentArrayV(int ndims, const int* sizes) {
  return arrayNew<RealArray>(ndims, sizes, true);
}
IntegerArray IntegerPermanentArrayV(int ndims, const int* sizes) {
  return arrayNew<IntegerArray>(ndims, sizes, true);
}
StringArray StringPermanentArrayV(int ndims, const int* sizes) {
  return arrayNew<StringArray>(ndims, sizes, true);
}

RealArray RealWrapV(double* data, int ndims, const int* sizes) {
  return arrayWrap<RealArray>(data, ndims, sizes);
}
IntegerArray IntegerWrapV(int* data, int ndims, const int* sizes) {
  return arrayWrap<IntegerArray>(data, ndims, sizes);
}
StringArray StringWrapV(const char** data, int ndims, const int* sizes) {
  return arrayWrap<StringArray>(data, ndims, sizes);
}

IntegerArray IntegerFromRealDataV(const double* data, int ndims, const int* sizes) {
  IntegerArray r = IntegerTemporaryArrayV(ndims, sizes);
  if (!r.data) return r;
  const int n = arrayLength(r);
  for (int i = 0; i < n; ++i) r.data[i] = truncateToInt(data[i]);
  return r;
}

// dest must have room for all of a's elements.
void RealCopyData(double* dest, RealArray a) {
  const int n = arrayLength(a);
  for (int i = 0; i < n; ++i) dest[i] = a.data[i];
}

// ---------------------------------------------------------------------------
// Element access

double RealElementV(RealArray a, int nindices, const int* indices) {
  // Vector fast path: the bounds check is the same, but arrayOffset's loop and count check are
  // skipped; an index out of range gives 0.0.
  if (a.ndims == 1 && nindices == 1) {
    const int j = indices[0];
    if (!arrayCheck(j >= 1 && j <= a.dims[0], kVectorIndexCondition, kIndexMessage)) return 0.0;
    return a.data[j - 1];
  }
  const double* p = arrayElementAddress(a, nindices, indices);
  return p ? *p : 0.0;
}

// A failed index gives 0 here and nullptr for strings, after the error has been reported.
int IntegerElementV(IntegerArray a, int nindices, const int* indices) {
  const int* p = arrayElementAddress(a, nindices, indices);
  return p ? *p : 0;
}

const char* StringElementV(StringArray a, int nindices, const int* indices) {
  const char** p = arrayElementAddress(a, nindices, indices);
  return p ? *p : nullptr;
}

// A failed index leaves the array unchanged.
void RealSetElementV(double value, RealArray a, int nindices, const int* indices) {
  if (double* p = arrayElementAddress(a, nindices, indices)) *p = value;
}

void IntegerSetElementV(int value, IntegerArray a, int nindices, const int* indices) {
  if (int* p = arrayElementAddress(a, nindices, indices)) *p = value;
}

void StringSetElementV(const char* value, StringArray a, int nindices, const int* indices) {
  if (const char** p = arrayElementAddress(a, nindices, indices)) *p = value;
}

// Returns nullptr after a failed index check.
double* RealElementAddressV(RealArray a, int nindices, const int* indices) {
  return arrayElementAddress(a, nindices, indices);
}

void RealAssign(RealArray a, RealArray b) { arrayAssign(a, b); }
void IntegerAssign(IntegerArray a, IntegerArray b) { arrayAssign(a, b); }
void StringAssign(StringArray a, StringArray b) { arrayAssign(a, b); }

// ---------------------------------------------------------------------------
// Arrays of records

RealArray RealRecordField(RealArray a, int offset) { return arrayRecordField(a, offset); }
IntegerArray IntegerRecordField(IntegerArray a, int offset) { return arrayRecordField(a, offset); }
StringArray StringRecordField(StringArray a, int offset) { return arrayRecordField(a, offset); }

RealArray RealRecordSlice(RealArray a, int offset) { return arrayRecordSlice(a, offset); }
IntegerArray IntegerRecordSlice(IntegerArray a, int offset) { return arrayRecordSlice(a, offset); }
StringArray StringRecordSlice(StringArray a, int offset) { return arrayRecordSlice(a, offset); }

int RecordArraySize(RealArray a, int i) { return RealSize(a, i); }

// b is the vector of a's sizes. Decreasing b's own length by one hides its last entry, the record
// width in words, so a record array with dims {5, 3} gives {5}.
IntegerArray RecordArraySizes(RealArray a) {
  IntegerArray b = RealSizes(a);
  if (!arrayCheck(b.ndims > 0 && b.dims[0] > 0, "b.ndims>0 && b.dims[0]>0",
                  "Error in record logic"))
    return arrayFailed<IntegerArray>();
  b.dims[0] = b.dims[0] - 1;
  return b;
}

// Record arrays are Real arrays, so this is the same view as RealSubArray.
RealArray RecordSubArray(int lead, int index, RealArray a) { return RealSubArray(lead, index, a); }

RealArray RealSubArray(int lead, int index, RealArray a) { return arraySubArray(lead, index, a); }
IntegerArray IntegerSubArray(int lead, int index, IntegerArray a) {
  return arraySubArray(lead, index, a);
}
StringArray StringSubArray(int lead, int index, StringArray a) {
  return arraySubArray(lead, index, a);
}

// ---------------------------------------------------------------------------
// Diagnostics

void RealPrint(RealArray a) {
  // The dims are printed first, then each element with its flat row-major position.
  printDims(a.ndims, a.dims);
  const int n = arrayLength(a);
  for (int k = 0; k < n; ++k) TarvexMessageMatrixElement("", k, 1, a.data[k]);
}

void IntegerPrint(IntegerArray a) {
  printDims(a.ndims, a.dims);
  const int n = arrayLength(a);
  // Integers are converted to double to use the same matrix-element message.
  for (int k = 0; k < n; ++k) TarvexMessageMatrixElement("", k, 1, static_cast<double>(a.data[k]));
}

void StringPrint(StringArray a) {
  printDims(a.ndims, a.dims);
  const int n = arrayLength(a);
  // A null text is printed as an empty string.
  for (int k = 0; k < n; ++k) TarvexMessage(a.data[k] ? a.data[k] : "");
}
