#ifndef TVX_RUNTIME_PERMANENT_POOLS_H
#define TVX_RUNTIME_PERMANENT_POOLS_H

// Process-wide permanent pools for values that outlive every mark (constant
// records of medium data). Places only grow; nothing is ever released. The
// pools are unguarded: two threads must not allocate from them at once.
//
// Exhaustion raises the runtime error naming the pool; outside an armed
// evaluation the error is reported and the allocator returns null (an array
// constructor then returns null dims and data).

#include <stdarg.h>

#include "runtime/array_types.h"
#include "runtime/thread_data.h"

enum {
  realPoolNonSize = 70000,
  integerPoolNonSize = 500000,
  sizePoolNonSize = 500000,
  stringPoolNonSize = 10000,
  simpleStringPoolNonSize = 100000
};

extern Mark currentMarkNon;       // its place is used
extern char* startstringmarkNon;  // place in the permanent text pool
extern double* const EndRealbufferNon;
extern int* const EndIntegerbufferNon;
extern int* const EndSizebufferNon;
extern const char** const EndStringbufferNon;
extern char* const EndsimplestringNon;

double* AllocateRealbufferNon(int n);
int* AllocateIntegerbufferNon(int n);
int* AllocateSizebufferNon(int n);
const char** AllocateStringbufferNon(int n);

// str itself, or a permanent copy when str lies in the calling thread's
// simple-string pool.
const char* CopyStringNon(const char* str);
// CopyStringNon on every element, in place; returns a.
StringArray StringCopyNon(StringArray a);

// Array values whose dims and elements live in the permanent pools (elements
// not initialised). The variadic forms take ndims int sizes.
RealArray RealPermanentDims(int ndims, const int* sizes);
IntegerArray IntegerPermanentDims(int ndims, const int* sizes);
StringArray StringPermanentDims(int ndims, const int* sizes);
RealArray RealPermanentArrayV(int ndims, va_list sizes);
IntegerArray IntegerPermanentArrayV(int ndims, va_list sizes);
StringArray StringPermanentArrayV(int ndims, va_list sizes);
RealArray RealPermanentArray(int ndims, ...);
IntegerArray IntegerPermanentArray(int ndims, ...);
StringArray StringPermanentArray(int ndims, ...);

#endif
