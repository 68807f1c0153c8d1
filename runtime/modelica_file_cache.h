#ifndef TVX_RUNTIME_MODELICA_FILE_CACHE_H
#define TVX_RUNTIME_MODELICA_FILE_CACHE_H

// The process-wide cache of files opened for line-by-line reading, keyed by
// file name, so that reading line n + 1 after line n needs neither an open nor
// a skip. Every access to the table happens under the library's one lock
// (platform/library_lock.h); the lock is never held while a file is opened,
// read, skipped or closed.
//
// A stream handed out by takeCachedFile belongs to its caller until it is
// cached again or closed.

#include <stdio.h>

// Creation and destruction of the cache's lock, for the library's load glue;
// a failure is raised with ModelicaError.
void initializeMutex();
void destroyMutex();

// Caches stream as the open stream of fileName with line lines consumed. A
// null name only closes the stream. A stream the entry held before is closed;
// when no entry can be made the stream is closed instead of cached.
void cacheFileForReading(FILE* stream, const char* fileName, int line);

// Closes the cached stream of fileName (if any) and removes its entry.
void forgetCachedFile(const char* fileName);

// Takes the cached stream of fileName out of its entry (the entry stays, with
// no stream); null when there is none. *line receives the lines consumed.
FILE* takeCachedFile(const char* fileName, int* line);

// Diagnostics: the number of entries, and the stream and line of one entry
// without taking it (null when none).
int cachedFileCount();
FILE* peekCachedFile(const char* fileName, int* line);

#endif
