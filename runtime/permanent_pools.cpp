/*
 * Implements the permanent pools as static arrays with bump allocators. Each Allocate...Non call
 * hands out the current place and advances it, and nothing moves a place back. CopyStringNon moves
 * a text from the calling thread's simple-string pool into the permanent text pool, so it outlives
 * the thread's mark. Other pointers come back unchanged. StringCopyNon applies this to every
 * element of a string array.
 */
#include "runtime/permanent_pools.h"

#include <limits.h>
#include <stdint.h>
#include <string.h>

#include "runtime/errors.h"
#include "runtime/pool_messages.h"

namespace {

double realPoolNon[realPoolNonSize];
int integerPoolNon[integerPoolNonSize];
int sizePoolNon[sizePoolNonSize];
const char* stringPoolNon[stringPoolNonSize];
char simpleStringPoolNon[simpleStringPoolNonSize];

// A refused request leaves the place where it was: nothing ever moves a
// permanent place back, so one bad size must not use up the pool for the
// rest of the process.
template <typename T>
T* bumpNon(T*& place, T* end, int n, const char* condition, const char* message) {
  // n must be non-negative and below the remaining room, so one element always stays behind; with
  // 10 left, n = 9 succeeds and n = 10 is refused.
  if (n >= 0 && n < end - place) {
    T* old = place;
    place += n;
    return old;
  }
  // The false condition raises the pool's error; null is returned when control comes back here.
  TarvexAssert(0, condition, message);
  return nullptr;
}

// Multiplies in 64 bits and gives -1 once the product leaves the int range or turns negative, so
// StringCopyNon copies nothing. Zero dimensions count one element.
int elementCount(int ndims, const int* dims) {
  long long count = 1;
  for (int k = 0; k < ndims; ++k) {
    count *= dims[k];
    if (count > INT_MAX || count < 0) return -1;  // refused by the allocator
  }
  return static_cast<int>(count);
}

}  // namespace

Mark currentMarkNon = {{realPoolNon, integerPoolNon, sizePoolNon, stringPoolNon},
                       {realPoolNon, integerPoolNon, sizePoolNon, stringPoolNon}};
char* startstringmarkNon = simpleStringPoolNon;
double* const EndRealbufferNon = realPoolNon + realPoolNonSize;
int* const EndIntegerbufferNon = integerPoolNon + integerPoolNonSize;
int* const EndSizebufferNon = sizePoolNon + sizePoolNonSize;
const char** const EndStringbufferNon = stringPoolNon + stringPoolNonSize;
char* const EndsimplestringNon = simpleStringPoolNon + simpleStringPoolNonSize;

double* AllocateRealbufferNon(int n) {
  return bumpNon(currentMarkNon.place.Realbuffer, EndRealbufferNon, n,
                 "currentMarkNon.place.Realbuffer<EndRealbufferNon", poolRealMessage);
}

int* AllocateIntegerbufferNon(int n) {
  return bumpNon(currentMarkNon.place.Integerbuffer, EndIntegerbufferNon, n,
                 "currentMarkNon.place.Integerbuffer<EndIntegerbufferNon", poolIntegerMessage);
}

int* AllocateSizebufferNon(int n) {
  return bumpNon(currentMarkNon.place.Sizebuffer, EndSizebufferNon, n,
                 "currentMarkNon.place.Sizebuffer<EndSizebufferNon", poolSizeMessage);
}

const char** AllocateStringbufferNon(int n) {
  return bumpNon(currentMarkNon.place.Stringbuffer, EndStringbufferNon, n,
                 "currentMarkNon.place.Stringbuffer<EndStringbufferNon", poolStringMessage);
}

const char* CopyStringNon(const char* str) {
  ThreadData* td = ZULFindThreadData();
  // Texts outside the thread's simple-string pool, and every text when the thread has no pool, are
  // returned unchanged.
  if (!str || !td || !td->Startsimplestring) return str;
  uintptr_t s = reinterpret_cast<uintptr_t>(str);
  if (s < reinterpret_cast<uintptr_t>(td->Startsimplestring) ||
      s >= reinterpret_cast<uintptr_t>(td->Endsimplestring))
    return str;
  // Bounded by the pool end so the length scan stays inside the pool.
  size_t length = strnlen(str, static_cast<size_t>(td->Endsimplestring - str));
  size_t room = static_cast<size_t>(EndsimplestringNon - startstringmarkNon);
  // Same strict rule as bumpNon: length + 1 must be below the room.
  if (length + 1 >= room) {
    TarvexAssert(0, "startstringmarkNon+len+1<EndsimplestringNon", poolTextMessage);
    return nullptr;
  }
  char* copy = startstringmarkNon;
  memcpy(copy, str, length);
  copy[length] = '\0';
  startstringmarkNon += length + 1;
  return copy;
}

StringArray StringCopyNon(StringArray a) {
  int n = elementCount(a.ndims, a.dims);
  for (int i = 0; i < n; ++i) a.data[i] = CopyStringNon(a.data[i]);
  return a;
}
