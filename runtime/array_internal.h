#ifndef TVX_RUNTIME_ARRAY_INTERNAL_H
#define TVX_RUNTIME_ARRAY_INTERNAL_H

// Shared core of the array library, for runtime/array_*.cpp only: one generic
// routine per operation, instantiated for Real, Integer and String arrays so
// that the three element types cannot drift apart.

#include <climits>

#include "runtime/array_values.h"
#include "runtime/messages.h"
#include "runtime/thread_data.h"

// Condition texts that name the function of their element type.
struct ArrayTexts {
  const char* matchAB;         // X MatchingSizes(a,b)
  const char* matchFirstNext;  // X MatchingSizes(first,next)
  const char* matchElemiElem;  // X MatchingSizes(elemi,elem)
  const char* matchResA;       // X MatchingSizes(res,a)
  const char* oneElement;      // X NrElements(a)==1
  const char* matrixCount;     // X NrElements(a)==X NrElements(res)
};

#define TVX_ARRAY_TEXTS(P)                                                                      \
  {                                                                                             \
    P "MatchingSizes(a,b)", P "MatchingSizes(first,next)", P "MatchingSizes(elemi,elem)",       \
        P "MatchingSizes(res,a)", P "NrElements(a)==1", P "NrElements(a)==" P "NrElements(res)" \
  }

// Element type, pools and texts of each array type.
template <class A>
struct ArrayKind;

template <>
struct ArrayKind<RealArray> {
  typedef double Elem;
  static const ArrayTexts texts;
  static Elem* allocTemporary(long long n);
  static Elem* allocPermanent(long long n);
};

template <>
struct ArrayKind<IntegerArray> {
  typedef int Elem;
  static const ArrayTexts texts;
  static Elem* allocTemporary(long long n);
  static Elem* allocPermanent(long long n);
};

template <>
struct ArrayKind<StringArray> {
  typedef const char* Elem;
  static const ArrayTexts texts;
  static Elem* allocTemporary(long long n);
  static Elem* allocPermanent(long long n);
};

// Dimension lists; a count below 0 or beyond the int range is refused with the
// exhaustion error of the dimension pool. Null after a refusal that returned.
int* ArrayAllocDims(long long n);
int* ArrayAllocDimsPermanent(long long n);

// Raises the runtime error of a failed check; true when the check held. A
// false result means the error was only reported (no armed evaluation): the
// caller must leave at once with arrayFailed() or 0.
inline bool arrayCheck(bool ok, const char* condition, const char* message) {
  if (ok) return true;
  TarvexAssert(0, condition, message);
  return false;
}

// The value returned after an error that came back: one dimension of size 0.
int* ArrayEmptyDims();
template <class A>
inline A arrayFailed() {
  A r;
  r.ndims = 1;
  r.dims = ArrayEmptyDims();
  r.data = nullptr;
  return r;
}

// Product of n sizes in 64 bits; -1 when a size is negative or the product
// exceeds the int range.
long long ArrayCount(int n, const int* sizes);

template <class A>
inline long long arrayCount(A a) {
  return ArrayCount(a.ndims, a.dims);
}

// Number of elements for loops: 0 for an array whose sizes are invalid.
template <class A>
inline int arrayLength(A a) {
  long long n = ArrayCount(a.ndims, a.dims);
  return n < 0 ? 0 : static_cast<int>(n);
}

template <class A>
inline int arrayMatching(A a, A b) {
  if (a.ndims != b.ndims) return 0;
  for (int k = 0; k < a.ndims; ++k)
    if (a.dims[k] != b.dims[k]) return 0;
  return 1;
}

// {ndims, fresh copy of sizes (left unset when sizes is null), no data}; ok
// is false after a refusal.
template <class A>
inline A arrayDims(int ndims, const int* sizes, bool permanent, bool* ok) {
  A r = arrayFailed<A>();
  int* dims = permanent ? ArrayAllocDimsPermanent(ndims) : ArrayAllocDims(ndims);
  *ok = dims != nullptr;
  if (!dims) return r;
  if (sizes)
    for (int k = 0; k < ndims; ++k) dims[k] = sizes[k];
  r.ndims = ndims;
  r.dims = dims;
  return r;
}

// Elements for an array whose dims are set; refusal for invalid sizes.
template <class A>
inline bool arrayAllocData(A* r, long long n, bool permanent) {
  typedef typename ArrayKind<A>::Elem E;
  E* data = permanent ? ArrayKind<A>::allocPermanent(n) : ArrayKind<A>::allocTemporary(n);
  if (!data) return false;
  r->data = data;
  return true;
}

template <class A>
inline A arrayNew(int ndims, const int* sizes, bool permanent) {
  bool ok;
  A r = arrayDims<A>(ndims, sizes, permanent, &ok);
  if (!ok) return r;
  if (!arrayAllocData(&r, ArrayCount(ndims, r.dims), permanent)) return arrayFailed<A>();
  return r;
}

// A vector of a 64-bit length; the pools refuse a length outside the int range.
template <class A>
inline A arrayVectorOfLength(long long n) {
  bool ok;
  A r = arrayDims<A>(1, nullptr, false, &ok);
  if (!ok) return r;
  if (!arrayAllocData(&r, n, false)) return arrayFailed<A>();
  r.dims[0] = static_cast<int>(n);
  return r;
}

template <class A>
inline A arrayCopy(A a) {
  A r = arrayNew<A>(a.ndims, a.dims, false);
  if (!r.data) return r;
  int n = arrayLength(a);
  for (int i = 0; i < n; ++i) r.data[i] = a.data[i];
  return r;
}

#endif
