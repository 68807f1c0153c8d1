#ifndef TVX_PLATFORM_LIBRARY_LOCK_H
#define TVX_PLATFORM_LIBRARY_LOCK_H

// The process's one lock: the guard of the Modelica file utilities' cache of
// open files. Created when the library is loaded, destroyed at process exit
// (or when the library is unloaded, whichever comes first).

#include <pthread.h>

pthread_mutex_t* tarvexLibraryLock();

void initializeMutex();
void destroyMutex();

#endif
