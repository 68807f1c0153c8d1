/*
 * Thin wrappers that pass solver texts to the runtime message sink. Formatted texts are built in a
 * 1000-byte buffer with the "C"-locale vsnprintf.
 */
#include "solvers/nonlinear_messages.h"

#include <stdarg.h>

#include "runtime/c_locale.h"
#include "runtime/messages.h"

void nlMessage(const char* text) { TarvexMessage(text); }

void nlMessageFormat(const char* format, ...) {
  char text[1000];
  va_list args;
  va_start(args, format);
  clocale_vsnprintf(text, sizeof text, format, args);
  va_end(args);
  TarvexMessage(text);
}

void nlMessageValue(const char* text, double value) { TarvexMessageDouble(text, value); }
