#include "platform/library_path.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace {

char pathBuffer[libraryPathBufferSize];

// The loader keeps the name a library was opened by, which may be relative to
// the working directory of that moment; the absolute form is taken at load,
// before the importer can change directory.
char absoluteAtLoad[PATH_MAX];

const char* loadedName() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&libraryFilePath), &info) == 0 || !info.dli_fname || !info.dli_fname[0])
    return nullptr;
  return info.dli_fname;
}

__attribute__((constructor)) void rememberAbsolutePath() {
  const char* name = loadedName();
  if (!name || name[0] == '/') return;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return;
  int n = snprintf(absoluteAtLoad, sizeof absoluteAtLoad, "%s/%s", cwd, name);
  if (n < 0 || static_cast<size_t>(n) >= sizeof absoluteAtLoad) absoluteAtLoad[0] = '\0';
}

}  // namespace

int libraryFilePath(char* buffer, size_t size) {
  if (!buffer || size == 0) return -1;
  buffer[0] = '\0';
  const char* name = loadedName();
  if (!name) return -1;
  if (name[0] != '/' && absoluteAtLoad[0]) name = absoluteAtLoad;
  // A path longer than the buffer is cut; the caller's buffer bounds it.
  const size_t length = strnlen(name, size - 1);
  memcpy(buffer, name, length);
  buffer[length] = '\0';
  return 0;
}

char* tarvexFMIPath() {
  memset(pathBuffer, 0, sizeof pathBuffer);
  libraryFilePath(pathBuffer, sizeof pathBuffer);
  return pathBuffer;
}
