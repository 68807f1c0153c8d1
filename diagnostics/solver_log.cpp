/*
 * Builds labelled solver lines in fixed 200-byte buffers and sends them by message type: type 0
 * goes to TarvexMessage, and other types go to writeLog followed by a line end. copyTrimmedLabel
 * limits each label by the size it is handed. LineBuffer and its line helpers append blanks,
 * characters and " %G" values and always leave room for the closing NUL, so long content is cut.
 * Vectors are split after every five values.
 */
#include "diagnostics/solver_log.h"

#include "runtime/bounded_format.h"
#include "runtime/log_output.h"
#include "runtime/messages.h"

namespace {

const int kLineSize = 200;
// Sizes handed to copyTrimmedLabel: the label keeps at most size - 2
// characters.
const int kIntegerLabelSize = 185;
const int kRealLabelSize = 180;
const int kTextLabelSize = 200;
// A vector line stops taking values once it holds this many characters.
const int kVectorLineLimit = 180;
const int kValuesPerLine = 5;
const int kMaxIndent = 100;

// Type 0 goes to the model message sink, the other types to the run's text
// output.
void emit(int type, const char* line) {
  if (type == 0) {
    TarvexMessage(line);
    return;
  }
  writeLog(type, line);
  writeLog(type, "\n");
}

// A line under construction in a fixed buffer.
struct LineBuffer {
  char text[kLineSize];
  int length;
};

void lineStart(LineBuffer* line) {
  line->length = 0;
  line->text[0] = '\0';
}

// Stops at kLineSize - 1, so the text always stays terminated.
void lineBlanks(LineBuffer* line, int count) {
  while (count-- > 0 && line->length < kLineSize - 1) line->text[line->length++] = ' ';
  line->text[line->length] = '\0';
}

void lineChar(LineBuffer* line, char c) {
  if (line->length >= kLineSize - 1) return;
  line->text[line->length++] = c;
  line->text[line->length] = '\0';
}

// Appends " %G" of the value, cut to the room left.
void lineValue(LineBuffer* line, double value) {
  // A room of 1 or less holds only the NUL, so nothing is added.
  const int room = kLineSize - line->length;
  if (room <= 1) return;
  char text[64];
  tvxFormat(text, sizeof text, " %G", value);
  int k = 0;
  while (text[k] && line->length < kLineSize - 1) line->text[line->length++] = text[k++];
  line->text[line->length] = '\0';
}

}  // namespace

int copyTrimmedLabel(const char* source, int length, char* destination, int size) {
  // With size 185 and length 300, at most 183 characters are copied. A null source copies nothing.
  int limit = size - 2 < length ? size - 2 : length;
  int k = 0;
  if (source)
    while (k < limit && source[k] != '\0') {
      destination[k] = source[k];
      ++k;
    }
  while (k > 1 && destination[k - 1] == ' ') --k;
  // With size 0 nothing is written, not even the NUL.
  if (size > 0) destination[k] = '\0';
  return k;
}

void solverLogText(int type, const char* text) { emit(type, text ? text : ""); }

void solverLogLabel(int type, const char* label, int length) {
  char line[kLineSize];
  copyTrimmedLabel(label, length, line, kTextLabelSize);
  emit(type, line);
}

void solverPrintLabel(const char* label, int length) { solverLogLabel(0, label, length); }

void solverLogInteger(int type, const char* label, const int* value, int length) {
  char line[kLineSize];
  // The label keeps at most 183 characters, leaving room for " %d"; the number is cut at kLineSize
  // - 1.
  const int k = copyTrimmedLabel(label, length, line, kIntegerLabelSize);
  char number[32];
  tvxFormat(number, sizeof number, " %d", *value);
  int j = 0;
  int end = k;
  while (number[j] && end < kLineSize - 1) line[end++] = number[j++];
  line[end] = '\0';
  emit(type, line);
}

void solverPrintInteger(const char* label, const int* value, int length) {
  solverLogInteger(0, label, value, length);
}

void solverLogReal(int type, const char* label, const double* value, int length) {
  LineBuffer line;
  line.length = copyTrimmedLabel(label, length, line.text, kRealLabelSize);
  lineValue(&line, *value);
  emit(type, line.text);
}

void solverPrintReal(const char* label, const double* value, int length) {
  solverLogReal(0, label, value, length);
}

void solverLogVectorIndented(int type, const char* label, const double* values, const int* n,
                             int length, int indent) {
  const int blanks = indent < kMaxIndent ? indent : kMaxIndent;
  const int count = n ? *n : 0;
  LineBuffer line;
  lineStart(&line);
  lineBlanks(&line, blanks);
  // The label gets the room left after the blanks; the returned count moves length past it.
  line.length += copyTrimmedLabel(label, length, line.text + line.length, kLineSize - line.length);
  lineChar(&line, '{');
  int onLine = 0;
  for (int i = 0; i < count; ++i) {
    // The comma comes before the flush, so it ends the full line. After five values, the sixth
    // value's comma closes line one, and line two starts with blanks + 1 blanks.
    if (i > 0) lineChar(&line, ',');
    if (onLine == kValuesPerLine) {
      emit(type, line.text);
      lineStart(&line);
      lineBlanks(&line, blanks + 1);
      onLine = 0;
    }
    // Once a line holds 180 characters, the remaining values are dropped, but " }" is still
    // appended.
    if (line.length >= kVectorLineLimit) break;
    lineValue(&line, values[i]);
    ++onLine;
  }
  line.length += copyTrimmedLabel(" }", 2, line.text + line.length, kLineSize - line.length);
  emit(type, line.text);
}

void solverLogVector(int type, const char* label, const double* values, const int* n,
                     int length) {
  solverLogVectorIndented(type, label, values, n, length, 0);
}

void solverPrintVector(const char* label, const double* values, const int* n, int length) {
  solverLogVector(0, label, values, n, length);
}
