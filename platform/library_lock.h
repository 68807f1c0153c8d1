#ifndef TVX_PLATFORM_LIBRARY_LOCK_H
#define TVX_PLATFORM_LIBRARY_LOCK_H

// The process's one lock: the guard of the Modelica file utilities' cache of
// open files. The library's load glue creates it when the library is loaded
// and destroys it at process exit (or unload, whichever comes first).

#include <pthread.h>

pthread_mutex_t* tarvexLibraryLock();

// 0 on success, -1 when the platform refuses.
int libraryLockCreate();
int libraryLockDestroy();

#endif
