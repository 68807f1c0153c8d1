#include "runtime/modelica_file_cache.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

// An entry that cannot be added is reported through hh.tbl == NULL instead of
// ending the process.
#define HASH_NONFATAL_OOM 1
#include <uthash.h>

#include "platform/library_lock.h"
#include "runtime/modelica_utilities.h"

namespace {

struct FileCache {
  char* fileName;  // own heap copy, the key
  FILE* fp;        // null while a reader owns the stream
  int line;        // lines already consumed from fp
  UT_hash_handle hh;
};

FileCache* table = nullptr;  // guarded by the library lock

void lock() { pthread_mutex_lock(tarvexLibraryLock()); }
void unlock() { pthread_mutex_unlock(tarvexLibraryLock()); }

FileCache* find(const char* fileName) {
  FileCache* entry = nullptr;
  HASH_FIND_STR(table, fileName, entry);
  return entry;
}

// Under the lock: gives an existing entry of fileName the stream; returns the
// stream that entry held before through *previous. False when there is none.
bool updateEntry(const char* fileName, FILE* stream, int line, FILE** previous) {
  FileCache* entry = find(fileName);
  if (!entry) return false;
  *previous = entry->fp != stream ? entry->fp : nullptr;
  entry->fp = stream;
  entry->line = line;
  return true;
}

}  // namespace

void initializeMutex() {
  if (libraryLockCreate() != 0) ModelicaError("Initialization of mutex failed\n");
}

void destroyMutex() {
  if (libraryLockDestroy() != 0) ModelicaError("Destruction of mutex failed\n");
}

void cacheFileForReading(FILE* stream, const char* fileName, int line) {
  if (!fileName) {
    if (stream) fclose(stream);
    return;
  }
  FILE* toClose = nullptr;
  lock();
  bool updated = updateEntry(fileName, stream, line, &toClose);
  unlock();
  if (!updated) {
    // Allocated outside the lock; another thread may add the name meanwhile.
    char* nameCopy = strdup(fileName);
    FileCache* fresh = static_cast<FileCache*>(calloc(1, sizeof(FileCache)));
    lock();
    updated = updateEntry(fileName, stream, line, &toClose);
    if (!updated && nameCopy && fresh) {
      fresh->fileName = nameCopy;
      fresh->fp = stream;
      fresh->line = line;
      HASH_ADD_KEYPTR(hh, table, fresh->fileName, strlen(fresh->fileName), fresh);
      if (fresh->hh.tbl) {
        fresh = nullptr;
        nameCopy = nullptr;
        updated = true;
      }
    }
    unlock();
    free(fresh);
    free(nameCopy);
    if (!updated) toClose = stream;
  }
  if (toClose) fclose(toClose);
}

void forgetCachedFile(const char* fileName) {
  if (!fileName) return;
  lock();
  FileCache* entry = find(fileName);
  if (entry) HASH_DEL(table, entry);
  unlock();
  if (!entry) return;
  if (entry->fp) fclose(entry->fp);
  free(entry->fileName);
  free(entry);
}

FILE* takeCachedFile(const char* fileName, int* line) {
  *line = 0;
  if (!fileName) return nullptr;
  lock();
  FileCache* entry = find(fileName);
  FILE* fp = nullptr;
  if (entry && entry->fp) {
    fp = entry->fp;
    *line = entry->line;
    entry->fp = nullptr;
  }
  unlock();
  return fp;
}

int cachedFileCount() {
  lock();
  int n = static_cast<int>(HASH_COUNT(table));
  unlock();
  return n;
}

FILE* peekCachedFile(const char* fileName, int* line) {
  *line = 0;
  if (!fileName) return nullptr;
  lock();
  FileCache* entry = find(fileName);
  FILE* fp = entry ? entry->fp : nullptr;
  if (entry) *line = entry->line;
  unlock();
  return fp;
}
