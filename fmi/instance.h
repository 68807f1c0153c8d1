#ifndef TVX_FMI_INSTANCE_H
#define TVX_FMI_INSTANCE_H

// Helpers of instantiation, reset and release shared with the other FMI
// implementation files.

#include <stddef.h>

#include "fmi/component.h"
#include "fmi/fmi2_types.h"

enum {
  instanceNameLimit = 1024,  // characters kept of an instance name
  stringSlotTextLimit = 500  // characters of one string slot
};

// A copy of text (of "<NULL>" for null) cut to 1024 characters, in
// length + 1 bytes from the importer's allocateMemory; null when that fails.
char* util_strdup(const fmi2CallbackFunctions* functions, const char* text);

// Text for a "%s" that may receive a null pointer.
inline const char* textOrNull(const char* text) { return text ? text : "<NULL>"; }

// Copies text into a 501-byte string slot: at most 500 characters, the last
// byte always NUL.
void util_copy_string_slot(char* slot, const char* text);

#endif
