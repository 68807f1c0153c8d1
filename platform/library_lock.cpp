#include "platform/library_lock.h"

#include "runtime/modelica_utilities.h"

// The shared object's handle that ties an exit registration to this library.
extern "C" void* __dso_handle;
extern "C" int __cxa_atexit(void (*function)(void*), void* argument, void* dso);

namespace {

pthread_mutex_t m;

void destroyAtExit(void*) { destroyMutex(); }

// At load no instance exists and no error jump is armed: a failure is
// reported and loading goes on.
__attribute__((constructor(101))) void createLockAtLoad() { initializeMutex(); }

// Registered with the library's handle, so that it runs before the code is
// unmapped when the library is unloaded early.
__attribute__((constructor(102))) void registerLockDestruction() {
  __cxa_atexit(destroyAtExit, nullptr, &__dso_handle);
}

}  // namespace

pthread_mutex_t* tarvexLibraryLock() { return &m; }

void initializeMutex() {
  if (pthread_mutex_init(&m, nullptr) != 0) ModelicaError("Initialization of mutex failed\n");
}

void destroyMutex() {
  if (pthread_mutex_destroy(&m) != 0) ModelicaError("Destruction of mutex failed\n");
}
