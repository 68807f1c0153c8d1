// Formatted text of the run diagnostics, written through logMessage
// (runtime/log_output.h).
#ifndef TVX_DIAGNOSTICS_REPORT_TEXT_H
#define TVX_DIAGNOSTICS_REPORT_TEXT_H

enum { reportLineSize = 2000 };

// Formats in the "C" locale into reportLineSize bytes (a longer text is cut)
// and writes the result as a message of the type. Returns what logMessage
// returns, or -1 when formatting failed (nothing is written then).
int logMessageFormat(int type, const char* format, ...) __attribute__((format(printf, 2, 3)));

// "Could not write to file "<name>": <the system's text of error>." through
// logMessage(0, ...).
void reportUnwritableFile(const char* name, int error);

// Number of decimal digits of value (its sign not counted; 1 for 0).
int decimalDigits(long long value);

#endif
