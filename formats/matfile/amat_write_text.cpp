// "#1" text matrices: declaration, numbers in the widths of their type,
// row comments, and escaped character rows.

#include <errno.h>
#include <float.h>
#include <math.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "formats/matfile/amat_internal.h"
#include "runtime/c_locale.h"

namespace {

// Values per line of int and float matrices; a double row breaks its line
// once more than kDoubleLineLength characters are written.
const int kIntegersPerLine = 7;
const int kFloatsPerLine = 5;
const int kDoubleLineLength = 70;
// Integral values up to this magnitude are written as integers in float and
// double matrices; double columns whose values are all integral and below
// kIntegerColumnLimit (fewer than 8 digits) are written as integer columns.
const double kIntegralLimit = 100000.0;
const double kIntegerColumnLimit = 1e7;
// Characters a non-integer double value takes: " %23.16E".
const int kDoubleValueLength = 24;

// Reads element (i,j) as a double. Dense types are stored column-major, so (i,j) sits at i +
// j*nrow: with nrow 3, element (1,2) is at 7. Row types hold one pointer per row and are indexed
// [i][j]. Every type not listed is read as rows of doubles.
double elementAt(const AmatMatrix* m, int32_t i, int32_t j) {
  // The offset is computed in size_t, so large matrices do not overflow int32 arithmetic.
  size_t at = static_cast<size_t>(i) + static_cast<size_t>(j) * static_cast<size_t>(m->nrow);
  switch (m->type) {
    case integerMatrix:
      return static_cast<const int32_t*>(m->data)[at];
    case realMatrix:
      return static_cast<const float*>(m->data)[at];
    case doubleMatrix:
      return static_cast<const double*>(m->data)[at];
    case realRowMatrix:
      return static_cast<const float* const*>(m->data)[i][j];
    default:
      return static_cast<const double* const*>(m->data)[i][j];
  }
}

// Digits of an integral magnitude (int32 magnitudes included); 0 has one.
int digitsOf(double magnitude) {
  int digits = 1;
  // Counts digits by raising a power of ten until it exceeds the magnitude. For 999 the loop stops
  // at limit 1000, giving 3 digits. The count never goes above 20.
  for (double limit = 10.0; magnitude >= limit && digits < 20; limit *= 10.0) digits++;
  return digits;
}

// Limits v to [-bound, bound], so an infinity is written as the largest finite value of the type.
double clampTo(double v, double bound) { return v > bound ? bound : v < -bound ? -bound : v; }

// Writes like fprintf and remembers a failure.
struct TextWriter {
  FILE* stream;
  // Cleared by the first failed write. After that put writes nothing, so callers can write on and
  // check once at the end.
  bool ok;
};

void put(TextWriter* w, const char* format, ...) __attribute__((format(printf, 2, 3)));
void put(TextWriter* w, const char* format, ...) {
  if (!w->ok) return;
  va_list args;
  va_start(args, format);
  if (clocale_vfprintf(w->stream, format, args) < 0) w->ok = false;
  va_end(args);
}

// Ends row i, adding its comment if there is one. With indent >= 1 the comment gets indent-1
// spaces, then "# ", and is escaped so that its newlines and backslashes stay on one line. With
// indent 0 it is written verbatim.
void putRowEnd(TextWriter* w, const char* const* rowComments, int indent, int32_t i) {
  if (rowComments && rowComments[i]) {
    if (indent >= 1) {
      put(w, "%*s# ", indent - 1, "");
      if (w->ok && amatPutEscaped(w->stream, rowComments[i], 0, 1) < 0) w->ok = false;
    } else {
      put(w, "%s", rowComments[i]);
    }
  }
  put(w, "\n");
}

// A first pass finds the largest magnitude and whether any value is negative, so that every field
// shares one width. For values 42 and -7: 2 digits plus 1 for the sign gives width 3.
void putIntegers(TextWriter* w, const AmatMatrix* m, const char* const* rowComments, int indent) {
  double largest = 0.0;
  bool negative = false;
  for (int32_t j = 0; j < m->ncol; j++) {
    for (int32_t i = 0; i < m->nrow; i++) {
      double v = elementAt(m, i, j);
      if (fabs(v) > largest) largest = fabs(v);
      if (v < 0) negative = true;
    }
  }
  int width = digitsOf(largest) + (negative ? 1 : 0);
  // The row loop stops after the first failed write.
  for (int32_t i = 0; i < m->nrow && w->ok; i++) {
    for (int32_t j = 0; j < m->ncol; j++) {
      // Values 7, 14, ... of a row go on a continuation line indented four spaces; j > 0 keeps the
      // first value on the row's own line.
      if (j > 0 && j % kIntegersPerLine == 0) put(w, "\n    ");
      put(w, " %*d", width, static_cast<int>(elementAt(m, i, j)));
    }
    putRowEnd(w, rowComments, indent, i);
  }
}

void putFloats(TextWriter* w, const AmatMatrix* m, const char* const* rowComments, int indent) {
  for (int32_t i = 0; i < m->nrow && w->ok; i++) {
    for (int32_t j = 0; j < m->ncol; j++) {
      if (j > 0 && j % kFloatsPerLine == 0) put(w, "\n    ");
      double v = elementAt(m, i, j);
      // Integral values up to 1e5 are written as integers, padded to 15 characters, the width of "
      // %14.7E", so that columns stay aligned.
      if (v == trunc(v) && fabs(v) <= kIntegralLimit) {
        put(w, " %7d       ", static_cast<int>(v));
      } else {
        put(w, " %14.7E", clampTo(v, FLT_MAX));
      }
    }
    putRowEnd(w, rowComments, indent, i);
  }
}

// widths[j]: the digits of integer column j, 0 for a column of other values.
void putDoubles(TextWriter* w, const AmatMatrix* m, const int* widths,
                const char* const* rowComments, int indent) {
  // An integer column takes widths[j]+2 characters: a space and a field one wider than its digits,
  // which leaves room for a minus sign. Any other value takes 24 characters. The padded integer
  // form is as wide as " %23.16E".
  for (int32_t i = 0; i < m->nrow && w->ok; i++) {
    int written = 0;
    for (int32_t j = 0; j < m->ncol; j++) {
      double v = elementAt(m, i, j);
      if (widths[j] > 0) {
        put(w, " %*d", widths[j] + 1, static_cast<int>(v));
        written += widths[j] + 2;
      } else {
        if (v == trunc(v) && fabs(v) <= kIntegralLimit) {
          put(w, " %7d                ", static_cast<int>(v));
        } else {
          put(w, " %23.16E", clampTo(v, DBL_MAX));
        }
        written += kDoubleValueLength;
      }
      // A line breaks once the count passes 70 and more columns remain. For example, three
      // non-integer values give 72. Continuation lines here have no indent.
      if (written > kDoubleLineLength && j + 1 < m->ncol) {
        put(w, "\n");
        written = 0;
      }
    }
    putRowEnd(w, rowComments, indent, i);
  }
}

// Returns 0 as soon as a value is non-integral or at least 1e7 in magnitude; otherwise returns the
// most digits, at least 1. Column {3, -120} gives 3; an empty column gives 1.
int columnWidth(const AmatMatrix* m, int32_t j) {
  int width = 1;
  for (int32_t i = 0; i < m->nrow; i++) {
    double v = elementAt(m, i, j);
    if (!(v == trunc(v) && fabs(v) < kIntegerColumnLimit)) return 0;
    int digits = digitsOf(fabs(v));
    if (digits > width) width = digits;
  }
  return width;
}

// Writes each row on its own escaped line; a null row becomes an empty line. Character matrices
// get no row comments.
void putChars(TextWriter* w, const AmatMatrix* m) {
  const char* const* rows = static_cast<const char* const*>(m->data);
  for (int32_t i = 0; i < m->nrow && w->ok; i++) {
    if (amatPutEscaped(w->stream, rows[i] ? rows[i] : "", 1, 1) < 0) w->ok = false;
  }
}

// Row types share the word of their element type.
const char* typeWord(AmatType type) {
  switch (type) {
    case integerMatrix:
      return "int";
    case realMatrix:
    case realRowMatrix:
      return "float";
    case charMatrix:
      return "char";
    default:
      return "double";
  }
}

// The declared columns of a character matrix: never fewer than its longest
// row, so that a reader's line buffer holds every row.
int32_t charColumns(const AmatMatrix* m) {
  // An empty matrix declares 0 columns. For ncol 5 and a longest row of 8, the declaration says 8.
  if (m->nrow == 0) return 0;
  const char* const* rows = static_cast<const char* const*>(m->data);
  size_t longest = 0;
  for (int32_t i = 0; i < m->nrow; i++) {
    size_t length = rows[i] ? strlen(rows[i]) : 0;
    if (length > longest) longest = length;
  }
  return longest > static_cast<size_t>(m->ncol) ? static_cast<int32_t>(longest) : m->ncol;
}

}  // namespace

// Writes text and an optional newline. With escape set, a newline becomes \n and a backslash \\.
// Text needing no escape is written in one call. Returns -1 on failure, otherwise a non-negative
// value.
int amatPutEscaped(FILE* stream, const char* text, int newline, int escape) {
  if (!text) text = "";
  if (!escape || !strpbrk(text, "\n\\")) {
    return newline ? clocale_fprintf(stream, "%s\n", text) : clocale_fprintf(stream, "%s", text);
  }
  int rc = 0;
  // Stops at the first failed write.
  for (const char* c = text; *c && rc >= 0; c++) {
    if (*c == '\n') {
      rc = fputs("\\n", stream);
    } else if (*c == '\\') {
      rc = fputs("\\\\", stream);
    } else {
      rc = putc(*c, stream);
    }
  }
  if (rc >= 0 && newline) rc = putc('\n', stream);
  return rc < 0 ? -1 : rc;
}

int amatPutTextMatrix(AmatPutFile* file, const AmatMatrix* matrix, const char* comment,
                      const char* const* rowComments, int indent) {
  TextWriter w = {file->stream, true};
  int* widths = nullptr;
  if (matrix->type == doubleMatrix || matrix->type == doubleRowMatrix) {
    // At least one int is allocated, so a matrix with 0 columns still gets a buffer.
    widths = static_cast<int*>(malloc(sizeof(int) * (matrix->ncol > 0 ? matrix->ncol : 1)));
    if (!widths) {
      amatSetMessage("Error when writing matrix \"%.400s(%d,%d)\" to file \"%.400s\":\n%.400s\n",
                     matrix->name, matrix->nrow, matrix->ncol, amatFileName(file),
                     "not enough memory\n");
      return amatPutFailed;
    }
    // Column widths are found before anything is written, so a memory failure leaves the file
    // untouched.
    for (int32_t j = 0; j < matrix->ncol; j++) widths[j] = columnWidth(matrix, j);
  }
  if (comment && comment[0]) put(&w, "%s\n", comment);
  int32_t ncol = matrix->type == charMatrix ? charColumns(matrix) : matrix->ncol;
  // The declaration line, for example "int dataInfo(3,4)".
  put(&w, "%s %s(%d,%d)\n", typeWord(matrix->type), matrix->name, matrix->nrow, ncol);
  switch (matrix->type) {
    case integerMatrix:
      putIntegers(&w, matrix, rowComments, indent);
      break;
    case realMatrix:
    case realRowMatrix:
      putFloats(&w, matrix, rowComments, indent);
      break;
    case charMatrix:
      putChars(&w, matrix);
      break;
    default:
      putDoubles(&w, matrix, widths, rowComments, indent);
      break;
  }
  // Every matrix ends with a blank line.
  put(&w, "\n");
  free(widths);
  // Any failed write is reported through amatWriteFailed with the current errno.
  return w.ok ? amatPutOk : amatWriteFailed(file, matrix, errno);
}
