/*
 * Holds the library's one message buffer and the life cycle of an AmatMatrix record: clearing it,
 * filling its fields, and freeing it together with the rows it points to.
 */
#include "formats/matfile/amat_types.h"

#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "formats/matfile/amat_internal.h"
#include "runtime/c_locale.h"

char amatMessage[amatMessageSize] = "No message.";

void amatSetMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The message is cut to the buffer's size, so a long report loses its end rather than
  // overrunning.
  clocale_vsnprintf(amatMessage, sizeof amatMessage, format, args);
  va_end(args);
}

// An errno of 0 gives "unknown error" instead of the text for success.
const char* amatErrorText(int error) { return error ? strerror(error) : "unknown error"; }

void amatInitMatrix(AmatMatrix* matrix) {
  if (matrix) memset(matrix, 0, sizeof *matrix);
}

void amatSetMatrix(char* name, int32_t nrow, int32_t ncol, AmatType type, void* data,
                   AmatMatrix* matrix) {
  if (!matrix) return;
  matrix->name = name;
  matrix->nrow = nrow;
  matrix->ncol = ncol;
  matrix->type = type;
  matrix->data = data;
  // Row bookkeeping is reset, so a refilled record never keeps counts from an earlier use.
  matrix->rowsWanted = 0;
  matrix->nextRow = 0;
}

void amatFreeMatrix(AmatMatrix* matrix) {
  if (!matrix) return;
  bool hasRows = matrix->type == charMatrix || matrix->type == realRowMatrix ||
                 matrix->type == doubleRowMatrix;
  // Only these three types hold row pointers, and only the first nrow are freed; the record is
  // cleared afterwards, so a second call frees nothing.
  if (hasRows && matrix->data) {
    void** rows = static_cast<void**>(matrix->data);
    for (int32_t i = 0; i < matrix->nrow; i++) free(rows[i]);
  }
  free(matrix->data);
  free(matrix->name);
  amatInitMatrix(matrix);
}

void amatFreeStrings(char** texts, int count) {
  if (!texts) return;
  for (int i = 0; i < count; i++) free(texts[i]);
  free(texts);
}
