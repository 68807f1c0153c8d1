#include "runtime/thread_data.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "platform/thread_slot.h"
#include "runtime/temporary_pools.h"

namespace {

std::atomic<int> liveRecords{0};

void releaseRecord(void* value) {
  ThreadData* td = static_cast<ThreadData*>(value);
  EnsureMarkFree(td);
  free(td);
  liveRecords.fetch_sub(1);
}

}  // namespace

ThreadData* ZUL_GetThreadData() {
  void* value = threadSlotGet();
  if (value) return static_cast<ThreadData*>(value);
  if (threadSlotReserve(releaseRecord) != 0) return nullptr;
  value = threadSlotGet();
  if (value) return static_cast<ThreadData*>(value);
  ThreadData* td = static_cast<ThreadData*>(calloc(1, sizeof(ThreadData)));
  if (!td) return nullptr;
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
  threadSlotSet(nullptr);
  releaseRecord(td);
}

int ZULThreadRecordCount() { return liveRecords.load(); }

jmp_buf& tvxArmErrorJump(ThreadData* td) {
  td->errorJump.armed = 1;
  td->errorJump.stackAtArm = td->functionStack;
  return td->errorJump.target;
}

void tvxDisarmErrorJump(ThreadData* td) {
  if (td) td->errorJump.armed = 0;
}

int tvxErrorJumpArmed(const ThreadData* td) { return td && td->errorJump.armed; }

void tvxSaveErrorJump(const ThreadData* td, ErrorJump* saved) {
  memcpy(saved, &td->errorJump, sizeof(ErrorJump));
}

void tvxRestoreErrorJump(ThreadData* td, const ErrorJump* saved) {
  memcpy(&td->errorJump, saved, sizeof(ErrorJump));
}
