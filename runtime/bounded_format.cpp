/*
 * Formats printf-style text into a fixed buffer through the C-locale formatter, so numbers use '.'
 * and the buffer stays terminated even when formatting fails.
 */
#include "runtime/bounded_format.h"

#include "runtime/c_locale.h"

int tvxVFormat(char* buffer, size_t size, const char* format, va_list args) {
  // Size 0 leaves the buffer untouched and returns 0.
  if (size == 0) return 0;
  if (!format) {
    buffer[0] = '\0';
    return 0;
  }
  // Numbers in messages always use '.', whatever the process locale.
  int n = clocale_vsnprintf(buffer, size, format, args);
  if (n < 0) buffer[0] = '\0';
  buffer[size - 1] = '\0';
  return n;
}

int tvxFormat(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = tvxVFormat(buffer, size, format, args);
  va_end(args);
  return n;
}
