/*
 * Formats diagnostic text in the "C" locale into a fixed reportLineSize buffer and hands it to
 * logMessage. It also reports unwritable files with the system's error text and counts decimal
 * digits for column widths.
 */
#include "diagnostics/report_text.h"

#include <stdarg.h>
#include <string.h>

#include "runtime/c_locale.h"
#include "runtime/log_output.h"

int logMessageFormat(int type, const char* format, ...) {
  char line[reportLineSize];
  va_list args;
  va_start(args, format);
  const int n = clocale_vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return -1;
  return logMessage(type, line);
}

void reportUnwritableFile(const char* name, int error) {
  logMessageFormat(0, "Could not write to file \"%.400s\": %.400s.\n", name, strerror(error));
}

int decimalDigits(long long value) {
  // Negating through unsigned arithmetic keeps the most negative long long valid; for example,
  // -120 becomes 120, which has 3 digits.
  unsigned long long rest = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                      : static_cast<unsigned long long>(value);
  int digits = 1;
  while (rest >= 10) {
    rest /= 10;
    ++digits;
  }
  return digits;
}
