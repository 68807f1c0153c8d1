/*
 * Creates, finds and releases each thread's ThreadData through a platform thread slot reserved
 * with releaseRecord, which frees a record's registration, pools and memory, and counts the live
 * records. It also holds the error-jump helpers behind TVX_TRY and a process-wide list of
 * run-record registrations, at most one per thread, guarded by registrationsLock so that releasing
 * an instance can clear its pair in every thread's entry.
 */
#include "runtime/thread_data.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "platform/thread_slot.h"
#include "runtime/temporary_pools.h"

// The run records registered last on one thread. The registrations of all
// threads form one list, so that releasing an instance can clear its records
// wherever they are registered; the lock guards the list and its entries.
struct RunRecordRegistration {
  // Unregistering sets both pointers to null; the entry stays linked until its thread's record is
  // released.
  TarvexStruct* tarvexStruct;
  BasicStruct* basicStruct;
  // Links the registrations of all threads; read and changed only under registrationsLock.
  RunRecordRegistration* next;
};

namespace {

// Changed on record creation and release from any thread, and read without a lock, hence atomic.
std::atomic<int> liveRecords{0};

pthread_mutex_t registrationsLock = PTHREAD_MUTEX_INITIALIZER;
RunRecordRegistration* registrations = nullptr;

// The entry is unlinked under the lock and freed afterwards, once the list no longer reaches it.
void dropRegistration(ThreadData* td) {
  RunRecordRegistration* r = td->registration;
  if (!r) return;
  pthread_mutex_lock(&registrationsLock);
  RunRecordRegistration** p = &registrations;
  while (*p && *p != r) p = &(*p)->next;
  if (*p) *p = r->next;
  pthread_mutex_unlock(&registrationsLock);
  td->registration = nullptr;
  free(r);
}

// The registration and pools are released before free(td), since both read fields of td.
void releaseRecord(void* value) {
  ThreadData* td = static_cast<ThreadData*>(value);
  dropRegistration(td);
  EnsureMarkFree(td);
  free(td);
  liveRecords.fetch_sub(1);
}

}  // namespace

ThreadData* ZUL_GetThreadData() {
  void* value = threadSlotGet();
  if (value) return static_cast<ThreadData*>(value);
  if (threadSlotReserve(releaseRecord) != 0) return nullptr;
  // The slot is read again after reserving, and a record is made only while it is still empty.
  value = threadSlotGet();
  if (value) return static_cast<ThreadData*>(value);
  ThreadData* td = static_cast<ThreadData*>(calloc(1, sizeof(ThreadData)));
  if (!td) return nullptr;
  // A record that cannot be stored in the slot is freed at once, so none exists that its thread
  // cannot find; it is counted only once stored.
  if (threadSlotSet(td) != 0) {
    free(td);
    return nullptr;
  }
  liveRecords.fetch_add(1);
  return td;
}

ThreadData* ZULFindThreadData() { return static_cast<ThreadData*>(threadSlotGet()); }

ThreadData* ZULPropagateDidToThread(Did* did) {
  ThreadData* td = ZUL_GetThreadData();
  if (td) td->did = did;
  return td;
}

void ZULReleaseThreadData() {
  ThreadData* td = ZULFindThreadData();
  if (!td) return;
  // The slot is cleared first so it no longer points at the record freed next.
  threadSlotSet(nullptr);
  releaseRecord(td);
}

int ZULThreadRecordCount() { return liveRecords.load(); }

// Records the function stack so a jump can reset it; setjmp in TVX_TRY fills the returned buffer
// in the caller's frame.
jmp_buf& tvxArmErrorJump(ThreadData* td) {
  td->errorJump.armed = 1;
  td->errorJump.stackAtArm = td->functionStack;
  return td->errorJump.target;
}

void tvxDisarmErrorJump(ThreadData* td) {
  if (td) td->errorJump.armed = 0;
}

int tvxErrorJumpArmed(const ThreadData* td) { return td && td->errorJump.armed; }

// Copies the buffer, armed flag and stack together, so a nested frame can arm its own target and
// put the outer one back.
void tvxSaveErrorJump(const ThreadData* td, ErrorJump* saved) {
  memcpy(saved, &td->errorJump, sizeof(ErrorJump));
}

void tvxRestoreErrorJump(ThreadData* td, const ErrorJump* saved) {
  memcpy(&td->errorJump, saved, sizeof(ErrorJump));
}

void ZULRegisterRunRecords(TarvexStruct* tarvexStruct, BasicStruct* basicStruct) {
  ThreadData* td = ZUL_GetThreadData();
  if (!td) return;
  RunRecordRegistration* fresh = nullptr;
  // The entry is allocated before taking the lock and only on the thread's first registration;
  // later calls just replace the pair, and a failed allocation registers nothing.
  if (!td->registration) {
    fresh = static_cast<RunRecordRegistration*>(calloc(1, sizeof(RunRecordRegistration)));
    if (!fresh) return;
  }
  pthread_mutex_lock(&registrationsLock);
  if (fresh) {
    fresh->next = registrations;
    registrations = fresh;
    td->registration = fresh;
  }
  td->registration->tarvexStruct = tarvexStruct;
  td->registration->basicStruct = basicStruct;
  pthread_mutex_unlock(&registrationsLock);
}

void ZULUnregisterRunRecords(const TarvexStruct* tarvexStruct, const BasicStruct* basicStruct) {
  pthread_mutex_lock(&registrationsLock);
  // Matching pairs are cleared in every thread's entry without unlinking, so each thread keeps its
  // entry and then reads nulls.
  for (RunRecordRegistration* r = registrations; r; r = r->next) {
    if (r->tarvexStruct == tarvexStruct && r->basicStruct == basicStruct) {
      r->tarvexStruct = nullptr;
      r->basicStruct = nullptr;
    }
  }
  pthread_mutex_unlock(&registrationsLock);
}

void ZULRegisteredRunRecords(TarvexStruct** tarvexStruct, BasicStruct** basicStruct) {
  *tarvexStruct = nullptr;
  *basicStruct = nullptr;
  // ZULFindThreadData never creates a record, and both outputs stay null when the thread has
  // registered nothing.
  ThreadData* td = ZULFindThreadData();
  if (!td || !td->registration) return;
  pthread_mutex_lock(&registrationsLock);
  *tarvexStruct = td->registration->tarvexStruct;
  *basicStruct = td->registration->basicStruct;
  pthread_mutex_unlock(&registrationsLock);
}
