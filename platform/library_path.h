#ifndef TVX_PLATFORM_LIBRARY_PATH_H
#define TVX_PLATFORM_LIBRARY_PATH_H

// The file path of the loaded library that holds this code.

#include <stddef.h>

#include "platform/export.h"

enum { libraryPathBufferSize = 1000 };

// Exported: the path in a process-wide 1000-byte buffer (at most 999
// characters), rewritten by every call; empty when the lookup fails.
extern "C" TVX_EXPORT char* tarvexFMIPath();

// Writes the path into buffer (cut to size - 1 characters); 0 on success, -1
// when the library cannot be found (buffer then empty).
int libraryFilePath(char* buffer, size_t size);

#endif
