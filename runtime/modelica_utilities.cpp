/*
 * Implements the Modelica utility callbacks on the runtime's logger, error and pool functions.
 * Each formatted variant formats into a 4000-byte stack buffer with tvxVFormat and hands the text
 * on. Messages and warnings go to TarvexMessageBuffered, and errors go to TarvexError. Strings
 * come from the thread's simple-string pool. The WithErrorReturn variants check the room first, so
 * an oversized request yields null instead of an error.
 */
#include "runtime/modelica_utilities.h"

#include <string.h>

#include "runtime/message_sink.h"
#include "runtime/bounded_format.h"
#include "runtime/messages.h"
#include "runtime/temporary_pools.h"
#include "runtime/thread_data.h"

namespace {

enum { utilityTextSize = 4000 };

// Whether len characters and a terminator fit the calling thread's
// simple-string pool, which is created when missing.
bool fitsSimpleString(size_t len) {
  // Thread data without pools gets them created by EnsureMarkInitializedFunction before the room
  // is measured.
  ThreadData* td = ZUL_GetThreadData();
  if (td && !td->EndRealbuffer) EnsureMarkInitializedFunction();
  if (!td || !td->Endsimplestring) return false;
  // Room runs from the current string mark to the pool end, and len must be below room - 1; with
  // 10 bytes of room at most 8 characters fit.
  size_t room = static_cast<size_t>(td->Endsimplestring - td->stringmark);
  return room > 0 && len < room - 1;
}

}  // namespace

// Goes straight to fmu_logger, not through the buffered path of the formatted messages.
void ModelicaMessage(const char* text) { fmu_logger(text, 0, 0); }

void ModelicaFormatMessage(const char* format, ...) {
  char text[utilityTextSize];
  va_list args;
  va_start(args, format);
  tvxVFormat(text, sizeof text, format, args);
  va_end(args);
  TarvexMessageBuffered(text);
}

void ModelicaVFormatMessage(const char* format, va_list args) {
  char text[utilityTextSize];
  tvxVFormat(text, sizeof text, format, args);
  // The formatted text is passed as "%s" so percent signs in it are not formatted again.
  ModelicaFormatMessage("%s", text);
}

void ModelicaError(const char* text) { TarvexError(text); }

void ModelicaFormatError(const char* format, ...) {
  char text[utilityTextSize];
  va_list args;
  va_start(args, format);
  tvxVFormat(text, sizeof text, format, args);
  va_end(args);
  TarvexError(text);
}

void ModelicaVFormatError(const char* format, va_list args) {
  char text[utilityTextSize];
  tvxVFormat(text, sizeof text, format, args);
  ModelicaFormatError("%s", text);
}

void ModelicaVFormatWarning(const char* format, va_list args) {
  char text[utilityTextSize];
  tvxVFormat(text, sizeof text, format, args);
  // Warnings are buffered messages with a "Warning: " prefix and a trailing newline.
  ModelicaFormatMessage("Warning: %s\n", text);
}

void ModelicaFormatWarning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  ModelicaVFormatWarning(format, args);
  va_end(args);
}

void ModelicaWarning(const char* text) { ModelicaFormatWarning("%s", text ? text : ""); }

char* ModelicaAllocateString(size_t len) {
  char* s = AllocateSimpleString(len);
  if (s) s[len] = '\0';
  return s;
}

char* ModelicaAllocateStringWithErrorReturn(size_t len) {
  return fitsSimpleString(len) ? ModelicaAllocateString(len) : nullptr;
}

char* ModelicaDuplicateString(const char* text) {
  if (!text) {
    ModelicaFormatError("ModelicaDuplicateString with null-pointer");
    return nullptr;
  }
  size_t length = strlen(text);
  char* copy = AllocateSimpleString(length + 1);
  if (copy) memcpy(copy, text, length + 1);
  return copy;
}

char* ModelicaDuplicateStringWithErrorReturn(const char* text) {
  if (!text) return nullptr;
  return fitsSimpleString(strlen(text) + 1) ? ModelicaDuplicateString(text) : nullptr;
}

const char* StringNotNull(const char* text) { return text ? text : ""; }
