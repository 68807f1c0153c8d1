// What the library does when it is loaded and unloaded (or the process
// exits): it creates the process's one lock at load and destroys it at exit,
// and frees the lazily created "C" locale at unload. The thread slot and the
// unloading thread's record are released by the slot itself
// (platform/thread_slot.cpp).

#include "runtime/c_locale.h"
#include "runtime/modelica_file_cache.h"

// The shared object's handle that ties an exit registration to this library.
extern "C" void* __dso_handle;
extern "C" int __cxa_atexit(void (*function)(void*), void* argument, void* dso);

namespace {

void destroyAtExit(void*) { destroyMutex(); }

// At load no instance exists and no error jump is armed: a failure is
// reported and loading goes on.
__attribute__((constructor(101))) void createLockAtLoad() { initializeMutex(); }

// Registered with the library's handle, so that it runs before the code is
// unmapped when the library is unloaded early.
__attribute__((constructor(102))) void registerLockDestruction() {
  __cxa_atexit(destroyAtExit, nullptr, &__dso_handle);
}

__attribute__((destructor)) void freeLocaleAtUnload() { clocale_free(); }

}  // namespace
