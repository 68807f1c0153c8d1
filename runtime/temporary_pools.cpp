/*
 * Creates, frees and hands out the per-thread temporary pools held in ThreadData. The four array
 * pools share one Mark whose places move forward on allocation and back through PopMark,
 * RestoreMark or PopMarkMarks; the simple-string pool has its own stringmark. The mark and
 * allocation functions all go through recordWithPools, which creates the pools on first use, and
 * EndRealbuffer being non-null stands for all pools existing.
 */
#include "runtime/temporary_pools.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/errors.h"
#include "runtime/pool_messages.h"

namespace {

// The record of the calling thread with its pools, or null when either cannot
// be had.
ThreadData* recordWithPools() {
  // When the pools cannot be created the record is withheld too, so callers test one pointer.
  ThreadData* td = ZUL_GetThreadData();
  if (td && !td->EndRealbuffer) EnsureMarkInitializedFunction();
  return td && td->EndRealbuffer ? td : nullptr;
}

// Moves place forward by n when that stays below end (the last element of a
// pool is never handed out). A failed request leaves the place at the end, so
// later requests fail too until a mark is restored.
template <typename T>
T* bump(T*& place, T* end, int n) {
  // n < end - place keeps one element free and lets n of zero succeed without moving; with 10
  // left, n 9 succeeds and n 10 fails. After a failure end - place is 0, so even n 0 fails.
  if (n >= 0 && n < end - place) {
    T* old = place;
    place += n;
    return old;
  }
  place = end;
  return nullptr;
}

// The pool is chosen by pointers to members: kind picks the place in currentMark and end the
// matching limit in ThreadData. TarvexAssert raises the pool's runtime error, so the null return
// is reached only outside an armed evaluation.
template <typename T>
T* poolAllocate(int n, T* PoolPlaces::*kind, T* ThreadData::*end, const char* condition,
                const char* message) {
  ThreadData* td = recordWithPools();
  if (td) {
    T* block = bump(td->currentMark.place.*kind, td->*end, n);
    if (block) return block;
  }
  TarvexAssert(0, condition, message);
  return nullptr;
}

}  // namespace

// All five pools are allocated zeroed or none are: any failure frees those obtained and leaves
// EndRealbuffer null, so the next pool use tries again.
void EnsureMarkInitializedFunction() {
  ThreadData* td = ZUL_GetThreadData();
  if (!td || td->EndRealbuffer) return;
  double* reals = static_cast<double*>(calloc(realPoolSize, sizeof(double)));
  int* integers = static_cast<int*>(calloc(integerPoolSize, sizeof(int)));
  int* sizes = static_cast<int*>(calloc(sizePoolSize, sizeof(int)));
  const char** strings = static_cast<const char**>(calloc(stringPoolSize, sizeof(const char*)));
  char* text = static_cast<char*>(calloc(simpleStringPoolSize, 1));
  if (!reals || !integers || !sizes || !strings || !text) {
    free(reals);
    free(integers);
    free(sizes);
    free(strings);
    free(text);
    return;
  }
  // place and savedPlace both start at the bases, so a PopMark before any PushMark returns to the
  // empty pools.
  PoolPlaces bases = {reals, integers, sizes, strings};
  td->startMark.place = bases;
  td->startMark.savedPlace = bases;
  td->currentMark = td->startMark;
  td->Startsimplestring = text;
  td->stringmark = text;
  td->Endsimplestring = text + simpleStringPoolSize;
  td->EndRealbuffer = reals + realPoolSize;
  td->EndIntegerbuffer = integers + integerPoolSize;
  td->EndSizebuffer = sizes + sizePoolSize;
  td->EndStringbuffer = strings + stringPoolSize;
}

// The bases are freed through startMark, which keeps them, rather than currentMark, whose places
// move.
void EnsureMarkFree(ThreadData* td) {
  if (!td || !td->EndRealbuffer) return;
  free(td->startMark.place.Realbuffer);
  free(td->startMark.place.Integerbuffer);
  free(td->startMark.place.Sizebuffer);
  free(td->startMark.place.Stringbuffer);
  free(td->Startsimplestring);
  // Clearing the marks and ends, EndRealbuffer above all, lets a later pool use on this record
  // create fresh pools.
  memset(&td->startMark, 0, sizeof(Mark));
  memset(&td->currentMark, 0, sizeof(Mark));
  td->stringmark = nullptr;
  td->Startsimplestring = nullptr;
  td->Endsimplestring = nullptr;
  td->EndRealbuffer = nullptr;
  td->EndIntegerbuffer = nullptr;
  td->EndSizebuffer = nullptr;
  td->EndStringbuffer = nullptr;
}

void EnsureMarkFree2() { EnsureMarkFree(ZULFindThreadData()); }

void EnsureMarkFree3() { EnsureMarkFree2(); }

// Returns the mark as it was, for RestoreMark, and makes the current places the ones PopMark
// returns to; without pools the returned mark is all null, which RestoreMark ignores.
Mark PushMark() {
  ThreadData* td = recordWithPools();
  if (!td) return Mark{};
  Mark old = td->currentMark;
  td->currentMark.savedPlace = td->currentMark.place;
  return old;
}

PoolPlaces PushMarkPlaces() { return PushMark().place; }

// Releases the array-pool temporaries since the last PushMark; the simple-string pool is not
// touched.
void PopMark() {
  ThreadData* td = recordWithPools();
  if (td) td->currentMark.place = td->currentMark.savedPlace;
}

void RestoreMark(Mark mark) {
  ThreadData* td = recordWithPools();
  // A mark taken while the pools could not be created holds no places.
  if (td && mark.place.Realbuffer) td->currentMark = mark;
}

// Empties the array pools and the simple-string pool, discarding every outstanding mark.
void PopMarkMarks() {
  ThreadData* td = recordWithPools();
  if (!td) return;
  td->currentMark = td->startMark;
  td->stringmark = td->Startsimplestring;
}

void PopAllMarks() {
  PopMarkMarks();
  ThreadData* td = ZUL_GetThreadData();
  if (!td) return;
  // These run even when the pools could not be created, since the function stack does not depend
  // on them.
  td->functionStack = nullptr;
  td->stackAux = 0;
}

char* GetStringMark() {
  ThreadData* td = recordWithPools();
  return td ? td->stringmark : nullptr;
}

void SetStringMark(char* place) {
  // A null place, as GetStringMark returns without pools, is ignored.
  if (!place) return;
  ThreadData* td = recordWithPools();
  if (td) td->stringmark = place;
}

char* PopStringMarkKeep(char* str, char* saved) {
  ThreadData* td = recordWithPools();
  if (!td || !saved) return str;
  // Trace: saved S, str at S+20 holding five characters, stringmark S+40; the six bytes move to S,
  // stringmark becomes S+6 and S is returned. A null str, or one below saved or at or above the
  // mark, stays put and only the mark drops to saved.
  uintptr_t s = reinterpret_cast<uintptr_t>(str);
  uintptr_t mark = reinterpret_cast<uintptr_t>(td->stringmark);
  if (!str || s < reinterpret_cast<uintptr_t>(saved) || s >= mark) {
    td->stringmark = saved;
    return str;
  }
  size_t room = static_cast<size_t>(mark - s);
  size_t length = strnlen(str, room);
  // In that case the mark is left where it was.
  if (length + 1 > room) return str;  // not terminated below the mark
  // Source and destination overlap when str lies fewer than length + 1 bytes above saved.
  memmove(saved, str, length + 1);
  td->stringmark = saved + length + 1;
  return saved;
}

double* AllocateRealbuffer(int n) {
  return poolAllocate(n, &PoolPlaces::Realbuffer, &ThreadData::EndRealbuffer,
                      "currentMark.place.Realbuffer<EndRealbuffer", poolRealMessage);
}

int* AllocateIntegerbuffer(int n) {
  return poolAllocate(n, &PoolPlaces::Integerbuffer, &ThreadData::EndIntegerbuffer,
                      "currentMark.place.Integerbuffer<EndIntegerbuffer", poolIntegerMessage);
}

int* AllocateSizebuffer(int n) {
  return poolAllocate(n, &PoolPlaces::Sizebuffer, &ThreadData::EndSizebuffer,
                      "currentMark.place.Sizebuffer<EndSizebuffer", poolSizeMessage);
}

const char** AllocateStringbuffer(int n) {
  return poolAllocate(n, &PoolPlaces::Stringbuffer, &ThreadData::EndStringbuffer,
                      "currentMark.place.Stringbuffer<EndStringbuffer", poolStringMessage);
}

char* AllocateSimpleString(size_t len) {
  ThreadData* td = recordWithPools();
  if (td) {
    size_t room = static_cast<size_t>(td->Endsimplestring - td->stringmark);
    // room > 0 keeps room - 1 from wrapping, and len < room - 1 uses len + 1 bytes while leaving
    // one spare; room 10 allows len up to 8. Unlike bump, a refusal leaves stringmark where it is.
    if (room > 0 && len < room - 1) {
      char* old = td->stringmark;
      td->stringmark += len + 1;
      return old;
    }
  }
  TarvexAssert(0, "stringmark+len+1<Endsimplestring", poolTextMessage);
  return nullptr;
}
