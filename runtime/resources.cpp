#include "runtime/resources.h"

#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include "runtime/did.h"
#include "platform/library_path.h"

namespace {

const char* const fallbackResources = "TarvexResources/";
const char* const resourcesFolder = "resources/";

char tarvexResourceExtraPath[processResourcesSize];
const char* tarvexResourceLocation = nullptr;  // set: points to tarvexResourceExtraPath
bool searchPending = true;                     // the search beside the library has not run
pthread_mutex_t processLock = PTHREAD_MUTEX_INITIALIZER;

bool endsWithSeparator(const char* text, size_t length) {
  return length > 0 && (text[length - 1] == '/' || text[length - 1] == '\\');
}

// Copies at most limit characters of path into buffer (limit + 2 bytes at
// least) and appends '/' unless the copy ends with a separator.
void storeDirectory(char* buffer, const char* path, size_t limit) {
  size_t length = strnlen(path, limit);
  memcpy(buffer, path, length);
  if (!endsWithSeparator(buffer, length)) buffer[length++] = '/';
  buffer[length] = '\0';
}

// Cuts the path at its last '/'; false when there is none.
bool cutAtLastSeparator(char* path, bool keepSeparator) {
  char* last = strrchr(path, '/');
  if (!last) return false;
  last[keepSeparator ? 1 : 0] = '\0';
  return true;
}

// The folder "resources" two levels above the library's folder. Runs once.
void searchBesideLibrary() {
  char path[processResourcesSize];
  if (libraryFilePath(path, sizeof path) != 0 || !path[0]) return;
  // The file name, the library's folder, then everything behind the next
  // separator up; a missing separator ends the cutting there.
  if (cutAtLastSeparator(path, false) && cutAtLastSeparator(path, false)) cutAtLastSeparator(path, true);
  size_t length = strlen(path);
  if (length + strlen(resourcesFolder) >= sizeof tarvexResourceExtraPath) return;
  memcpy(tarvexResourceExtraPath, path, length);
  strcpy(tarvexResourceExtraPath + length, resourcesFolder);
  tarvexResourceLocation = tarvexResourceExtraPath;
}

}  // namespace

const char* tarvexGetResources(Did* did) {
  if (did && did->resourcesPath[0]) return did->resourcesPath;
  pthread_mutex_lock(&processLock);
  if (searchPending && !tarvexResourceLocation) {
    searchBesideLibrary();
    searchPending = false;
  }
  const char* result = tarvexResourceLocation ? tarvexResourceLocation : fallbackResources;
  pthread_mutex_unlock(&processLock);
  return result;
}

void tarvexSetResources2(Did* did, const char* path) {
  if (did) {
    did->resourcesPath[0] = '\0';
    if (path && path[0]) storeDirectory(did->resourcesPath, path, blockResourcesSize - 2);
    return;
  }
  pthread_mutex_lock(&processLock);
  if (path && path[0]) {
    storeDirectory(tarvexResourceExtraPath, path, processResourcesSize - 2);
    tarvexResourceLocation = tarvexResourceExtraPath;
  } else {
    tarvexResourceLocation = nullptr;
  }
  pthread_mutex_unlock(&processLock);
}

void tarvexSetResources(const char* path) { tarvexSetResources2(nullptr, path); }
