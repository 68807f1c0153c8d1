#ifndef TVX_PLATFORM_THREAD_SLOT_H
#define TVX_PLATFORM_THREAD_SLOT_H

// One thread-local slot holding a pointer per thread (the runtime keeps its
// per-thread record there). A value still set when its thread ends is handed
// to the release function registered with threadSlotReserve. When the library
// is unloaded (or the process exits) the unloading thread's value is released
// the same way and the slot is given back, so that no thread exit can later
// call into unmapped code.

typedef void (*ThreadSlotRelease)(void* value);

// Reserves the slot once per process (later calls only report the outcome);
// the first non-null release function is kept. 0 on success, -1 when the
// platform has no slot left or the slot was already given back.
int threadSlotReserve(ThreadSlotRelease release);

// The calling thread's value; null when unset or when there is no slot.
void* threadSlotGet();

// Sets the calling thread's value. 0 on success, -1 without a slot.
int threadSlotSet(void* value);

// Releases the calling thread's value and gives the slot back. Runs by itself
// at unload; later reservations fail.
void threadSlotFree();

#endif
