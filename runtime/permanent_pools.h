#ifndef TVX_RUNTIME_PERMANENT_POOLS_H
#define TVX_RUNTIME_PERMANENT_POOLS_H

// Process-wide permanent pools for values that outlive every mark (constant
// records of medium data). Places only grow; nothing is ever released. The
// pools are unguarded: two threads must not allocate from them at once.
//
// Exhaustion raises the runtime error naming the pool; outside an armed
// evaluation the error is reported and the allocator returns null. A refused
// request (too large or negative) leaves the pool as it was.

#include "runtime/array_types.h"
#include "runtime/array_values.h"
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

// The array constructors in the permanent pools (RealPermanentArray and its
// relatives) are those of runtime/array_values.h.

#endif
