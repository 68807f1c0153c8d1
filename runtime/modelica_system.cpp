/*
 * Implements the Modelica system utilities on POSIX calls. It covers getenv and setenv with
 * optional separator conversion through the string helpers, local time from clock_gettime and
 * localtime_r, and the process id. Returned texts are copies in the calling thread's simple-string
 * pool.
 */
#include "runtime/modelica_system.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "runtime/resources.h"
#include "runtime/modelica_strings.h"
#include "runtime/modelica_utilities.h"

void ModelicaInternal_getenv(const char* name, int convertToSlash, const char** content,
                             int* exist) {
  *content = "";
  *exist = 0;
  const char* value = name ? getenv(name) : nullptr;
  if (!value) return;
  const size_t length = strlen(value);
  char* copy = ModelicaAllocateStringWithErrorReturn(length);
  if (!copy) {
    ModelicaFormatError(
        "Not enough memory to allocate string for copying environment variable \"%s\".\n", name);
    return;
  }
  // length + 1 bytes, so the terminator comes along.
  memcpy(copy, value, length + 1);
  if (convertToSlash == 1) toForwardSlashes(copy);
  *content = copy;
  *exist = 1;
}

void ModelicaInternal_setenv(const char* name, const char* value, int convertFromSlash) {
  value = StringNotNull(value);
  char* converted = nullptr;
  if (convertFromSlash == 1) {
    // The conversion needs a writable heap copy of the const value; it is freed after setenv.
    converted = strdup(value);
    if (!converted) {
      ModelicaError("Memory allocation error\n");
      return;
    }
    toBackslashes(converted);
  }
  const int result = setenv(StringNotNull(name), converted ? converted : value, 1);
  // errno is saved before free can change it; a failure without errno is reported as EINVAL.
  const int error = errno;
  free(converted);
  if (result != 0) {
    ModelicaFormatError("Not possible to set environment variable:\n%s",
                        strerror(error ? error : EINVAL));
  }
}

void ModelicaInternal_getTime(int* ms, int* sec, int* min, int* hour, int* mday, int* mon,
                              int* year) {
  struct timespec now = {0, 0};
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  memset(&local, 0, sizeof local);
  const time_t seconds = now.tv_sec;
  localtime_r(&seconds, &local);
  *ms = static_cast<int>(now.tv_nsec / 1000000);
  *sec = local.tm_sec;
  *min = local.tm_min;
  *hour = local.tm_hour;
  *mday = local.tm_mday;
  *mon = local.tm_mon + 1;
  *year = local.tm_year + 1900;
}

int ModelicaInternal_getpid() { return static_cast<int>(getpid()); }

const char* templateResourcesDirectory() { return tarvexGetResources(nullptr); }
