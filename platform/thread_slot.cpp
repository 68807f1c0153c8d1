/*
 * Keeps one pthread key per process, created once through pthread_once, whose per-thread values go
 * to a single release function at thread exit. slotState gates every call: get, set and free touch
 * the key only while it reads slotReady, so a failed or freed slot answers null or -1.
 */
#include "platform/thread_slot.h"

#include <pthread.h>

#include <atomic>

namespace {

enum SlotState { slotNone = 0, slotReady = 1, slotFailed = 2, slotFreed = 3 };

pthread_key_t slotKey;
pthread_once_t slotOnce = PTHREAD_ONCE_INIT;
std::atomic<int> slotState{slotNone};
std::atomic<ThreadSlotRelease> slotRelease{nullptr};

void releaseAtThreadExit(void* value) {
  ThreadSlotRelease release = slotRelease.load();
  if (release && value) release(value);
}

void createSlot() {
  slotState.store(pthread_key_create(&slotKey, releaseAtThreadExit) == 0 ? slotReady : slotFailed,
                  std::memory_order_release);
}

// Unloading must not leave a key whose destructor points into this library.
__attribute__((destructor)) void freeSlotAtUnload() { threadSlotFree(); }

}  // namespace

int threadSlotReserve(ThreadSlotRelease release) {
  if (release) {
    ThreadSlotRelease none = nullptr;
    // The compare-exchange keeps the first non-null release function; later ones are ignored.
    slotRelease.compare_exchange_strong(none, release);
  }
  pthread_once(&slotOnce, createSlot);
  return slotState.load(std::memory_order_acquire) == slotReady ? 0 : -1;
}

void* threadSlotGet() {
  if (slotState.load(std::memory_order_acquire) != slotReady) return nullptr;
  return pthread_getspecific(slotKey);
}

int threadSlotSet(void* value) {
  if (slotState.load(std::memory_order_acquire) != slotReady) return -1;
  return pthread_setspecific(slotKey, value) == 0 ? 0 : -1;
}

void threadSlotFree() {
  if (slotState.load(std::memory_order_acquire) != slotReady) return;
  void* value = pthread_getspecific(slotKey);
  if (value) {
    // Clearing the value before releasing it keeps the key's destructor from releasing it a second
    // time.
    pthread_setspecific(slotKey, nullptr);
    releaseAtThreadExit(value);
  }
  int ready = slotReady;
  // Only the caller whose exchange succeeds deletes the key, so a second free does not delete it
  // again.
  if (slotState.compare_exchange_strong(ready, slotFreed)) pthread_key_delete(slotKey);
}
