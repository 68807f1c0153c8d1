/*
 * Array operations are written once as templates over the array kind A, with the element type
 * taken from ArrayKind<A>::Elem, and exposed through thin Real, Integer and String wrappers. Every
 * precondition goes through arrayCheck. A failed check returns one of: arrayFailed<A>(), a default
 * element, zero, the untouched res, or nothing. Callers tell a failed array by its null data
 * pointer. Shape results either keep a's elements under new dims from ArrayAllocDims or get new
 * elements from arrayAllocData. The plain arithmetic forms allocate a same-size temporary and
 * delegate to the matching Into form.
 */
#include "runtime/array_operations.h"

#include <cfloat>
#include <climits>
#include <cmath>

#include "runtime/array_internal.h"

namespace {

// Smallest count of a range that can no longer be an array: the element pool
// refuses it like any other oversized request.
const double kLargestCount = static_cast<double>(INT_MAX);

// Weight of the rounding margin of a Real range: one half ulp of 1.0, so that
// 0:0.1:1 keeps its last element.
const double kRangeRoundingWeight = 1.11022302462516e-16;

const char* const kReverseMessage = "Reverse copy requires the dimensions in reverse order";

// Integer arithmetic wraps on overflow.
inline int wrapAdd(int a, int b) {
  // Unsigned arithmetic wraps modulo 2^32, and converting back gives the two's-complement result,
  // e.g. wrapAdd(INT_MAX, 1) is INT_MIN.
  return static_cast<int>(static_cast<unsigned>(a) + static_cast<unsigned>(b));
}
inline int wrapSub(int a, int b) {
  return static_cast<int>(static_cast<unsigned>(a) - static_cast<unsigned>(b));
}
inline int wrapMul(int a, int b) {
  return static_cast<int>(static_cast<unsigned>(a) * static_cast<unsigned>(b));
}
// wrapNeg(INT_MIN) is INT_MIN again, so wrapAbs(INT_MIN) stays negative.
inline int wrapNeg(int a) { return static_cast<int>(0u - static_cast<unsigned>(a)); }
inline int wrapAbs(int a) { return a < 0 ? wrapNeg(a) : a; }

// These overloads let each template choose wrapping int or plain double arithmetic from the
// element type alone.
inline double opAdd(double a, double b) { return a + b; }
inline int opAdd(int a, int b) { return wrapAdd(a, b); }
inline double opSub(double a, double b) { return a - b; }
inline int opSub(int a, int b) { return wrapSub(a, b); }
inline double opMul(double a, double b) { return a * b; }
inline int opMul(int a, int b) { return wrapMul(a, b); }
inline double opNeg(double a) { return -a; }
inline int opNeg(int a) { return wrapNeg(a); }
inline double opAbs(double a) { return std::fabs(a); }
inline int opAbs(int a) { return wrapAbs(a); }

// Seed values for arrayMax and arrayMin: any element that compares beyond the seed replaces it,
// and an empty array returns the seed itself.
template <class E>
struct Extremes;
template <>
struct Extremes<double> {
  static double lowest() { return -DBL_MAX; }
  static double highest() { return DBL_MAX; }
};
template <>
struct Extremes<int> {
  static int lowest() { return INT_MIN; }
  static int highest() { return INT_MAX; }
};

// --- shapes ------------------------------------------------------------------

template <class A>
typename ArrayKind<A>::Elem arrayScalar(A a) {
  // arrayCount multiplies all dims, so a 1x1x1 array passes as well as a single-element vector.
  if (!arrayCheck(arrayCount(a) == 1, ArrayKind<A>::texts.oneElement,
                  "scalar requires exactly one element"))
    return typename ArrayKind<A>::Elem();
  return a.data[0];
}

template <class A>
A arrayVector(A a) {
  // found marks the first dimension above 1, and a second such dimension fails. Dims {1,3,1}
  // become a length-3 vector, while {2,3} is refused.
  bool found = false;
  for (int k = 0; k < a.ndims; ++k) {
    if (a.dims[k] > 1) {
      if (!arrayCheck(!found, "!found_non_one",
                      "vector requires exactly one vector non-unit dimension"))
        return arrayFailed<A>();
      found = true;
    }
  }
  int* dims = ArrayAllocDims(1);
  if (!dims) return arrayFailed<A>();
  dims[0] = arrayLength(a);
  // r copies every field of a, so its data pointer still refers to a's elements; only ndims and
  // dims are replaced.
  A r = a;
  r.ndims = 1;
  r.dims = dims;
  return r;
}

template <class A>
A arrayMatrix(A a) {
  // Without a first dimension there is nothing to read the rows from.
  if (!arrayCheck(a.ndims >= 1, "a.ndims>=1", "matrix requires size(x,i)=1 for i>2"))
    return arrayFailed<A>();
  int* dims = ArrayAllocDims(2);
  if (!dims) return arrayFailed<A>();
  dims[0] = a.dims[0];
  // A one-dimensional array of n elements becomes n x 1.
  dims[1] = a.ndims > 1 ? a.dims[1] : 1;
  A r = a;
  r.ndims = 2;
  r.dims = dims;
  // Checked after r is built: {2,3,1} keeps 6 elements and passes, but {2,3,2} has 12 elements
  // against 6 and fails.
  if (!arrayCheck(arrayCount(a) == arrayCount(r), ArrayKind<A>::texts.matrixCount,
                  "matrix requires size(x,i)=1 for i>2"))
    return arrayFailed<A>();
  return r;
}

template <class A>
A arrayCat(int k, int n, const A* arrays) {
  if (!arrayCheck(n >= 1, "n>=1", ArrayCountMessage)) return arrayFailed<A>();
  const A first = arrays[0];
  bool ok;
  // r starts from first's ndims and dims. Only dimension d is rewritten below, after every array's
  // size has been summed.
  A r = arrayDims<A>(first.ndims, first.dims, false, &ok);
  if (!ok) return r;
  // The dimension must exist before its size is read.
  if (!arrayCheck(k >= 1 && k <= first.ndims, "(k>=1)&&(k<=first.ndims)",
                  "Number of dimensions must match for cat"))
    return arrayFailed<A>();
  const int d = k - 1;
  // total is a long long, so summing many int sizes cannot overflow before the fits test.
  long long total = first.dims[d];
  for (int j = 1; j < n; ++j) {
    const A a = arrays[j];
    if (!arrayCheck(a.ndims == first.ndims, "a.ndims==first.ndims",
                    "Number of dimensions must match for cat"))
      return arrayFailed<A>();
    for (int t = 0; t < first.ndims; ++t)
      if (t != d && !arrayCheck(first.dims[t] == a.dims[t], "first.dims[j]==a.dims[j]",
                                "Sizes must match for cat"))
        return arrayFailed<A>();
    total += a.dims[d];
  }
  // An oversized total leaves the dims alone and asks arrayAllocData for -1 elements, so the
  // allocation itself reports the failure.
  const bool fits = total >= 0 && total <= INT_MAX;
  if (fits) r.dims[d] = static_cast<int>(total);
  if (!arrayAllocData(&r, fits ? arrayCount(r) : -1, false)) return arrayFailed<A>();
  // The row-major layout splits into three parts: outer (the product of dims before d), the
  // concatenated dimension, and inner (the product after d). Example: cat along k=2 of a 2x3 and a
  // 2x1 gives outer 2, inner 1, rd 4. Element (o,c) of the second array lands at o*4+c+3.
  const long long outer = ArrayCount(d, r.dims);
  const long long inner = ArrayCount(r.ndims - d - 1, r.dims + d + 1);
  const long long rd = r.dims[d];
  long long offset = 0;
  for (int j = 0; j < n; ++j) {
    const A a = arrays[j];
    const long long ad = a.dims[d];
    for (long long o = 0; o < outer; ++o)
      for (long long c = 0; c < ad; ++c)
        for (long long t = 0; t < inner; ++t)
          r.data[((o * rd) + c + offset) * inner + t] = a.data[((o * ad) + c) * inner + t];
    // offset is where the next array's slices start within dimension d of r.
    offset += ad;
  }
  return r;
}

template <class A>
void arrayReverseCopyLevel(A res, A a, int level, long long resPos, long long srcPos) {
  const int n = res.ndims;
  const long long stride = ArrayCount(level, a.dims + (n - level));
  const int count = res.dims[level];
  // At the last level, resPos*count+i is the row-major position in res; srcPos has gathered the
  // whole offset into a.
  if (level == n - 1) {
    for (int i = 0; i < count; ++i) res.data[resPos * count + i] = a.data[srcPos + i * stride];
    return;
  }
  for (int i = 0; i < count; ++i)
    arrayReverseCopyLevel(res, a, level + 1, resPos * count + i, srcPos + i * stride);
}

template <class A>
void arrayReverseCopy(A res, A a) {
  // res is written by a's sizes: they must be res's, reversed.
  bool ok = res.ndims == a.ndims;
  for (int i = 0; ok && i < a.ndims; ++i) ok = res.dims[i] == a.dims[a.ndims - 1 - i];
  if (!arrayCheck(ok, "res.dims[i]==a.dims[a.ndims-1-i]", kReverseMessage)) return;
  // With no dimensions there is one element and no level to recurse into.
  if (a.ndims == 0) {
    res.data[0] = a.data[0];
    return;
  }
  // An empty array has nothing to copy.
  if (arrayCount(a) > 0) arrayReverseCopyLevel(res, a, 0, 0, 0);
}

template <class A>
A arrayReverseDimensions(A a) {
  if (a.ndims < 2) return a;
  // res gets its own dims and data of a's shape; the dims are then reversed, which is exactly what
  // arrayReverseCopy verifies.
  A res = arrayNew<A>(a.ndims, a.dims, false);
  if (!res.data) return res;
  for (int i = 0; i < a.ndims; ++i) res.dims[i] = a.dims[a.ndims - 1 - i];
  arrayReverseCopy(res, a);
  return res;
}

// --- element-wise ------------------------------------------------------------------

template <class A>
A arrayAddInto(A res, A a, A b) {
  // On either size mismatch res comes back unwritten; the same pattern holds for every Into form
  // below.
  if (!arrayCheck(arrayMatching(a, b), ArrayKind<A>::texts.matchAB,
                  "Add of arrays require arguments of matching size") ||
      !arrayCheck(arrayMatching(res, a), ArrayKind<A>::texts.matchResA,
                  "Add of arrays require result of matching size"))
    return res;
  const int n = arrayLength(a);
  // Elements pair by flat position; matching sizes make the row-major orders of a, b and res line
  // up.
  for (int i = 0; i < n; ++i) res.data[i] = opAdd(a.data[i], b.data[i]);
  return res;
}

template <class A>
A arraySubtractInto(A res, A a, A b) {
  if (!arrayCheck(arrayMatching(a, b), ArrayKind<A>::texts.matchAB,
                  "Subtract of arrays require arguments of matching size") ||
      !arrayCheck(arrayMatching(res, a), ArrayKind<A>::texts.matchResA,
                  "Subtract of arrays require result of matching size"))
    return res;
  const int n = arrayLength(a);
  for (int i = 0; i < n; ++i) res.data[i] = opSub(a.data[i], b.data[i]);
  return res;
}

template <class A>
A arrayScaleInto(A res, A a, typename ArrayKind<A>::Elem s) {
  if (!arrayCheck(arrayMatching(res, a), ArrayKind<A>::texts.matchResA,
                  "Array times scalar require result of matching size"))
    return res;
  const int n = arrayLength(a);
  for (int i = 0; i < n; ++i) res.data[i] = opMul(a.data[i], s);
  return res;
}

template <class A>
A arrayNegateInto(A res, A a) {
  if (!arrayCheck(arrayMatching(res, a), ArrayKind<A>::texts.matchResA,
                  "Negating a matrix require result of matching size"))
    return res;
  const int n = arrayLength(a);
  for (int i = 0; i < n; ++i) res.data[i] = opNeg(a.data[i]);
  return res;
}

// --- reductions ------------------------------------------------------------------------

template <class A>
typename ArrayKind<A>::Elem arraySum(A a) {
  // Starting at zero makes an empty sum 0; int sums wrap through opAdd.
  typename ArrayKind<A>::Elem s = 0;
  const int n = arrayLength(a);
  for (int i = 0; i < n; ++i) s = opAdd(s, a.data[i]);
  return s;
}

template <class A>
typename ArrayKind<A>::Elem arraySumAbs(A a) {
  typename ArrayKind<A>::Elem s = 0;
  const int n = arrayLength(a);
  for (int i = 0; i < n; ++i) s = opAdd(s, opAbs(a.data[i]));
  return s;
}

template <class A>
typename ArrayKind<A>::Elem arrayProduct(A a) {
  // An empty product is 1.
  typename ArrayKind<A>::Elem p = 1;
  const int n = arrayLength(a);
  for (int i = 0; i < n; ++i) p = opMul(p, a.data[i]);
  return p;
}

template <class A>
typename ArrayKind<A>::Elem arrayMax(A a) {
  typedef typename ArrayKind<A>::Elem E;
  E m = Extremes<E>::lowest();
  const int n = arrayLength(a);
  for (int i = 0; i < n; ++i)
    if (a.data[i] > m) m = a.data[i];
  return m;
}

template <class A>
typename ArrayKind<A>::Elem arrayMin(A a) {
  typedef typename ArrayKind<A>::Elem E;
  E m = Extremes<E>::highest();
  const int n = arrayLength(a);
  for (int i = 0; i < n; ++i)
    if (a.data[i] < m) m = a.data[i];
  return m;
}

}  // namespace

// ---------------------------------------------------------------------------

double RealScalar(RealArray a) { return arrayScalar(a); }
// String arrays share the shape templates but have no arithmetic forms.
int IntegerScalar(IntegerArray a) { return arrayScalar(a); }
const char* StringScalar(StringArray a) { return arrayScalar(a); }

RealArray RealVector(RealArray a) { return arrayVector(a); }
IntegerArray IntegerVector(IntegerArray a) { return arrayVector(a); }
StringArray StringVector(StringArray a) { return arrayVector(a); }

RealArray RealMatrix(RealArray a) { return arrayMatrix(a); }
IntegerArray IntegerMatrix(IntegerArray a) { return arrayMatrix(a); }
StringArray StringMatrix(StringArray a) { return arrayMatrix(a); }

RealArray RealCatV(int k, int n, const RealArray* arrays) { return arrayCat(k, n, arrays); }
IntegerArray IntegerCatV(int k, int n, const IntegerArray* arrays) {
  return arrayCat(k, n, arrays);
}
StringArray StringCatV(int k, int n, const StringArray* arrays) { return arrayCat(k, n, arrays); }

RealArray RealReverseDimensions(RealArray a) { return arrayReverseDimensions(a); }
IntegerArray IntegerReverseDimensions(IntegerArray a) { return arrayReverseDimensions(a); }
StringArray StringReverseDimensions(StringArray a) { return arrayReverseDimensions(a); }

void RealReverseCopy(RealArray res, RealArray a) { arrayReverseCopy(res, a); }
void IntegerReverseCopy(IntegerArray res, IntegerArray a) { arrayReverseCopy(res, a); }
void StringReverseCopy(StringArray res, StringArray a) { arrayReverseCopy(res, a); }

void RealReverseCopyLevel(RealArray res, RealArray a, int level, long long resPos,
                          long long srcPos) {
  arrayReverseCopyLevel(res, a, level, resPos, srcPos);
}
void IntegerReverseCopyLevel(IntegerArray res, IntegerArray a, int level, long long resPos,
                             long long srcPos) {
  arrayReverseCopyLevel(res, a, level, resPos, srcPos);
}
void StringReverseCopyLevel(StringArray res, StringArray a, int level, long long resPos,
                            long long srcPos) {
  arrayReverseCopyLevel(res, a, level, resPos, srcPos);
}

RealArray RealAddInto(RealArray res, RealArray a, RealArray b) { return arrayAddInto(res, a, b); }
IntegerArray IntegerAddInto(IntegerArray res, IntegerArray a, IntegerArray b) {
  return arrayAddInto(res, a, b);
}
RealArray RealSubtractInto(RealArray res, RealArray a, RealArray b) {
  return arraySubtractInto(res, a, b);
}
IntegerArray IntegerSubtractInto(IntegerArray res, IntegerArray a, IntegerArray b) {
  return arraySubtractInto(res, a, b);
}
RealArray RealScaleInto(RealArray res, RealArray a, double s) { return arrayScaleInto(res, a, s); }
IntegerArray IntegerScaleInto(IntegerArray res, IntegerArray a, int s) {
  return arrayScaleInto(res, a, s);
}
RealArray RealNegateInto(RealArray res, RealArray a) { return arrayNegateInto(res, a); }
IntegerArray IntegerNegateInto(IntegerArray res, IntegerArray a) { return arrayNegateInto(res, a); }

// Each plain form takes its shape from a. A failed temporary is returned as is, before any size
// check runs.
RealArray RealAdd(RealArray a, RealArray b) {
  RealArray r = RealTemporarySameSize(a);
  return r.data ? RealAddInto(r, a, b) : r;
}
IntegerArray IntegerAdd(IntegerArray a, IntegerArray b) {
  IntegerArray r = IntegerTemporarySameSize(a);
  return r.data ? IntegerAddInto(r, a, b) : r;
}
RealArray RealSubtract(RealArray a, RealArray b) {
  RealArray r = RealTemporarySameSize(a);
  return r.data ? RealSubtractInto(r, a, b) : r;
}
IntegerArray IntegerSubtract(IntegerArray a, IntegerArray b) {
  IntegerArray r = IntegerTemporarySameSize(a);
  return r.data ? IntegerSubtractInto(r, a, b) : r;
}
RealArray RealScale(RealArray a, double s) {
  RealArray r = RealTemporarySameSize(a);
  return r.data ? RealScaleInto(r, a, s) : r;
}
IntegerArray IntegerScale(IntegerArray a, int s) {
  IntegerArray r = IntegerTemporarySameSize(a);
  return r.data ? IntegerScaleInto(r, a, s) : r;
}
RealArray RealNegate(RealArray a) {
  RealArray r = RealTemporarySameSize(a);
  return r.data ? RealNegateInto(r, a) : r;
}
IntegerArray IntegerNegate(IntegerArray a) {
  IntegerArray r = IntegerTemporarySameSize(a);
  return r.data ? IntegerNegateInto(r, a) : r;
}

RealArray RealScaleDiv(RealArray a, double t) {
  // Checked here because 1/t would turn every element into infinity or NaN.
  if (!arrayCheck(t != 0, "t!=0", "Division by zero in function RealScaleDiv"))
    return arrayFailed<RealArray>();
  return RealScale(a, 1 / t);
}

// Reductions visit elements in storage order; int results wrap on overflow.
double RealSum(RealArray a) { return arraySum(a); }
int IntegerSum(IntegerArray a) { return arraySum(a); }
double RealSumAbs(RealArray a) { return arraySumAbs(a); }
int IntegerSumAbs(IntegerArray a) { return arraySumAbs(a); }
double RealProduct(RealArray a) { return arrayProduct(a); }
int IntegerProduct(IntegerArray a) { return arrayProduct(a); }
double RealMax(RealArray a) { return arrayMax(a); }
int IntegerMax(IntegerArray a) { return arrayMax(a); }
double RealMin(RealArray a) { return arrayMin(a); }
int IntegerMin(IntegerArray a) { return arrayMin(a); }

double RealDiff(RealArray a, RealArray b) {
  const int n = arrayLength(a);
  if (!arrayCheck(arrayCount(a) == arrayCount(b), "max_elem==RealNrElements(b)", "Diff"))
    return 0.0;
  double s = 0.0;
  // Each term is relative to |a[i]|+1, so large values compare relatively and values near zero
  // absolutely; a=100, b=101 adds 1/101.
  for (int i = 0; i < n; ++i) s += std::fabs((a.data[i] - b.data[i]) / (std::fabs(a.data[i]) + 1));
  return s;
}

// ---------------------------------------------------------------------------
// Ranges

namespace {

// A counted number of elements as an allocation request: NaN counts nothing,
// a count beyond the int range is passed on as -1 for the pool to refuse.
long long rangeLength(double count) {
  // A count below 1 means stop lies before start in the stride's direction, giving an empty
  // vector.
  if (!(count >= 1)) return 0;
  if (count > kLargestCount) return -1;
  return static_cast<long long>(count);
}

}  // namespace

RealArray RealRange(double start, double stop, double stride) {
  if (!arrayCheck(stride != 0, "stride!=0", "range requires non-zero stride"))
    return arrayFailed<RealArray>();
  double d = stop - start;
  double s = stride;
  // Folding the direction into a positive s and d lets one formula count both ascending and
  // descending ranges.
  if (stride < 0) {
    d = -d;
    s = -stride;
  }
  // The margin grows only when s or d is fractional, where rounding could cut off the last
  // element; whole-number ranges get no tolerance. For 0:0.1:1 the fractional stride makes margin
  // |d| = 1.
  double margin = 0;
  if (s != std::floor(s)) margin = std::fabs(d);
  if (d != std::floor(d)) margin += std::fabs(start) + std::fabs(stop);
  RealArray r = arrayVectorOfLength<RealArray>(
      rangeLength(std::floor((margin * kRangeRoundingWeight + d) / s) + 1));
  const int n = arrayLength(r);
  // Each element is computed directly from start with the signed stride rather than by repeated
  // addition, so rounding does not accumulate.
  for (int i = 0; i < n; ++i) r.data[i] = i * stride + start;
  return r;
}

IntegerArray IntegerRange(int start, int stop, int stride) {
  if (!arrayCheck(stride != 0, "stride!=0", "range requires non-zero stride"))
    return arrayFailed<IntegerArray>();
  // The count is formed in double so stop-start cannot overflow int. IntegerRange(1, 10, 3) counts
  // floor(9/3)+1 = 4 (1,4,7,10), and IntegerRange(5, 1, -2) counts 3 (5,3,1).
  IntegerArray r = arrayVectorOfLength<IntegerArray>(rangeLength(
      std::floor((static_cast<double>(stop) - static_cast<double>(start)) / stride) + 1));
  const int n = arrayLength(r);
  int v = start;
  for (int i = 0; i < n; ++i) {
    r.data[i] = v;
    // wrapAdd keeps the step after the last element defined, even where v passes the int range.
    v = wrapAdd(v, stride);
  }
  return r;
}

RealArray RealLinspace(double x1, double x2, int n) {
  RealArray r = RealTemporaryVector(n);
  if (!r.data) return r;
  if (!arrayCheck(n >= 2, "n>=2", "Linspace number of point>=2")) return arrayFailed<RealArray>();
  const double step = (x2 - x1) / (n - 1);
  for (int i = 0; i < n - 1; ++i) r.data[i] = i * step + x1;
  // The last point is x2 itself rather than (n-1)*step + x1, so rounding cannot move the endpoint.
  r.data[n - 1] = x2;
  return r;
}

// ---------------------------------------------------------------------------
// Conversions and Boolean arrays

int floorToInteger(double x) {
  const double f = std::floor(x);
  // The negated comparison also catches NaN, for which both tests are false.
  if (!(f >= INT_MIN && f <= INT_MAX)) return INT_MIN;
  return static_cast<int>(f);
}

RealArray IntegerToReal(IntegerArray a) {
  RealArray r = arrayFailed<RealArray>();
  r.ndims = a.ndims;
  r.dims = a.dims;
  // Only the elements are allocated. A failed allocation returns a fresh failed value rather than
  // one carrying a's dims.
  if (!arrayAllocData(&r, arrayCount(a), false)) return arrayFailed<RealArray>();
  const int n = arrayLength(a);
  for (int i = 0; i < n; ++i) r.data[i] = a.data[i];
  return r;
}

IntegerArray RealToInteger(RealArray a) {
  IntegerArray r = arrayFailed<IntegerArray>();
  r.ndims = a.ndims;
  r.dims = a.dims;
  if (!arrayAllocData(&r, arrayCount(a), false)) return arrayFailed<IntegerArray>();
  const int n = arrayLength(a);
  // Each element rounds toward minus infinity, so -1.5 gives -2.
  for (int i = 0; i < n; ++i) r.data[i] = floorToInteger(a.data[i]);
  return r;
}

IntegerArray IntegerNot(IntegerArray a) {
  IntegerArray r = IntegerTemporarySameSize(a);
  if (!r.data) return r;
  const int n = arrayLength(a);
  // Any non-zero element counts as true; results are always 0 or 1.
  for (int i = 0; i < n; ++i) r.data[i] = a.data[i] == 0;
  return r;
}

IntegerArray IntegerAnd(IntegerArray a, IntegerArray b) {
  IntegerArray r = IntegerTemporarySameSize(a);
  if (!r.data) return r;
  if (!arrayCheck(arrayMatching(a, b), "IntegerMatchingSizes(a,b)",
                  "and of arrays require arguments of matching size"))
    return arrayFailed<IntegerArray>();
  const int n = arrayLength(a);
  // Results are 0 or 1 whatever non-zero values the inputs hold.
  for (int i = 0; i < n; ++i) r.data[i] = a.data[i] != 0 && b.data[i] != 0;
  return r;
}

IntegerArray IntegerOr(IntegerArray a, IntegerArray b) {
  IntegerArray r = IntegerTemporarySameSize(a);
  if (!r.data) return r;
  if (!arrayCheck(arrayMatching(a, b), "IntegerMatchingSizes(a,b)",
                  "or of arrays require arguments of matching size"))
    return arrayFailed<IntegerArray>();
  const int n = arrayLength(a);
  for (int i = 0; i < n; ++i) r.data[i] = a.data[i] != 0 || b.data[i] != 0;
  return r;
}

int IntegerArrayWhen(IntegerArray cond, IntegerArray eval, IntegerArray state, int enable,
                     int* fired) {
  if (!arrayCheck(arrayMatching(cond, eval), "IntegerMatchingSizes(cond,eval)",
                  "Internal error in array when."))
    return 0;
  int result = 0;
  const int n = arrayLength(cond);
  // A false condition re-arms its element (state 1). A true condition fires only when enable and
  // eval are both non-zero: state goes to 0, and both the return value and *fired become 1. A true
  // condition that does not fire leaves state unchanged.
  for (int k = 0; k < n; ++k) {
    if (cond.data[k] == 0) {
      state.data[k] = 1;
    } else if (enable != 0 && eval.data[k] != 0) {
      result = 1;
      *fired = 1;
      state.data[k] = 0;
    }
  }
  return result;
}
