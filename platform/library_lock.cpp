/*
 * A statically initialised process-wide mutex, handed out by pointer; create and destroy answer -1
 * on failure.
 */
#include "platform/library_lock.h"

namespace {

pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;

}  // namespace

pthread_mutex_t* tarvexLibraryLock() { return &m; }

int libraryLockCreate() { return pthread_mutex_init(&m, nullptr) == 0 ? 0 : -1; }

int libraryLockDestroy() { return pthread_mutex_destroy(&m) == 0 ? 0 : -1; }
