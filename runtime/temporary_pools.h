#ifndef TVX_RUNTIME_TEMPORARY_POOLS_H
#define TVX_RUNTIME_TEMPORARY_POOLS_H

// Per-thread temporary pools and their marks. Temporaries are cut from a pool
// by moving a place forward and released in groups by moving it back to a
// mark; nothing is freed one by one. The pools of a thread are created on the
// first use of any operation below.
//
// An allocator that runs out raises the runtime error naming the pool
// (runtime/errors.h). Inside an armed evaluation that leaves by the error
// jump; outside one the error is reported and the allocator returns null.

#include <stddef.h>

#include "runtime/thread_data.h"

enum {
  realPoolSize = 500000,          // doubles
  integerPoolSize = 50000,        // ints
  sizePoolSize = 50000,           // array dimensions
  stringPoolSize = 10000,         // string slots
  simpleStringPoolSize = 10000    // bytes of string text
};

// Creates the calling thread's pools when they do not exist yet.
void EnsureMarkInitializedFunction();
// Frees the pools of a record and clears its pool fields (null: nothing).
void EnsureMarkFree(ThreadData* td);
// EnsureMarkFree on the calling thread's record, if it has one.
void EnsureMarkFree2();
// The entry used when an instance is freed.
void EnsureMarkFree3();

Mark PushMark();
PoolPlaces PushMarkPlaces();
void PopMark();
void RestoreMark(Mark mark);
void PopMarkMarks();
// Releases every temporary of the thread, empties the stack of function names
// and clears stackAux.
void PopAllMarks();

char* GetStringMark();
void SetStringMark(char* place);
// Drops the simple strings above saved but keeps str (moved down to saved when
// it lies above it). Returns where str now is.
char* PopStringMarkKeep(char* str, char* saved);

double* AllocateRealbuffer(int n);
int* AllocateIntegerbuffer(int n);
int* AllocateSizebuffer(int n);
const char** AllocateStringbuffer(int n);
// len + 1 bytes of the simple-string pool.
char* AllocateSimpleString(size_t len);

#endif
