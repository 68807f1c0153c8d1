/*
 * Formats model and runtime messages into fixed stack buffers and passes each finished text to
 * fmu_logger with an immediacy flag and a severity. Single-value forms format once with bounded
 * "%s" fields. Vector and matrix forms build their lines through the Line helper, which clips at
 * the buffer end. Plain messages are sent at once at severity 0, while the buffered form asks the
 * logger to hold the text for the next message.
 */
#include "runtime/messages.h"

#include <string.h>

#include "runtime/message_sink.h"
#include "runtime/bounded_format.h"

namespace {

// Lets a null name or text format as empty.
const char* orEmpty(const char* text) { return text ? text : ""; }

// Appends to a fixed line, cutting what does not fit.
struct Line {
  char* text;
  size_t size;
  size_t length;
};

void append(Line* line, const char* format, ...) __attribute__((format(printf, 2, 3)));

void append(Line* line, const char* format, ...) {
  // Once only the terminator's room is left, further appends are ignored.
  if (line->length + 1 >= line->size) return;
  va_list args;
  va_start(args, format);
  int n = tvxVFormat(line->text + line->length, line->size - line->length, format, args);
  va_end(args);
  if (n < 0) return;
  size_t room = line->size - line->length - 1;
  // Advances by the reported length n but never past size - 1; e.g. size 10, length 7 and n = 5
  // leave length 9.
  line->length += static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room;
}

void restart(Line* line) {
  line->length = 0;
  line->text[0] = '\0';
}

}  // namespace

void TarvexMessage(const char* text) { fmu_logger(text, 1, 0); }

void TarvexMessageTarvexSev(int severity, const char* text) { fmu_logger(text, 1, severity); }

void TarvexMessageBuffered(const char* text) { fmu_logger(text, 0, 0); }

void TarvexMessageDoubleSev(int severity, const char* text, double value) {
  char buffer[200];
  tvxFormat(buffer, sizeof buffer, "%.160s %.16G", orEmpty(text), value);
  TarvexMessageTarvexSev(severity, buffer);
}

void TarvexMessageDouble(const char* text, double value) { TarvexMessageDoubleSev(0, text, value); }

double TarvexPrintValue(const char* text, double value) {
  TarvexMessageDouble(text, value);
  return 0.0;
}

void TarvexMessageInteger(const char* text, int value) {
  char buffer[200];
  tvxFormat(buffer, sizeof buffer, "%.160s %i", orEmpty(text), value);
  TarvexMessage(buffer);
}

void TarvexMessageMatrixElement(const char* name, int row, int column, double value) {
  char buffer[200];
  tvxFormat(buffer, sizeof buffer, "  %.160s[%i, %i] = %G", orEmpty(name), row, column, value);
  TarvexMessage(buffer);
}

double TarvexPrintVariable(const char* name, double value, double time) {
  char buffer[1000];
  tvxFormat(buffer, sizeof buffer, "  Variable %.400s = %g at time %g", orEmpty(name), value, time);
  TarvexMessage(buffer);
  return 1.0;
}

void TarvexMessageVector(const char* name, const double* values, int n) {
  char buffer[2000];
  Line line = {buffer, sizeof buffer, 0};
  restart(&line);
  append(&line, "%s = {", orEmpty(name));
  // A comma precedes every value but the first.
  for (int i = 0; i < n; ++i) append(&line, i ? ", %G" : "%G", values[i]);
  append(&line, "}");
  TarvexMessage(buffer);
}

void TarvexMessageMatrix(const char* name, const double* values, int rows, int columns, int ld) {
  // A row line is sent once it passes rowBreak characters, so the next element
  // and the closing text always fit in the line.
  enum { lineSize = 300, rowBreak = 200 };
  char buffer[lineSize];
  Line line = {buffer, sizeof buffer, 0};
  restart(&line);
  append(&line, "%s = {", orEmpty(name));
  TarvexMessage(buffer);
  // Empty messages separate the header from the rows and the rows from the closing line.
  TarvexMessage("");
  for (int i = 1; i <= rows; ++i) {
    restart(&line);
    append(&line, "{");
    for (int j = 1; j <= columns; ++j) {
      if (line.length > rowBreak) {
        TarvexMessage(buffer);
        restart(&line);
      }
      // Column-major read with leading dimension ld: for ld = 4, element (2, 3) is values[1 + 4*2]
      // = values[9].
      append(&line, "%G", values[(i - 1) + static_cast<long>(ld) * (j - 1)]);
      if (j < columns) append(&line, ", ");
    }
    append(&line, i < rows ? "}, " : "}");
    TarvexMessage(buffer);
  }
  TarvexMessage("");
  TarvexMessage("};");
}
