// One matrix written row by row: its header (binary) or dimensions (text)
// are rewritten after every row, so the file stays readable while it grows;
// a pending patch is written with the binary header.

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "formats/matfile/amat_internal.h"
#include "runtime/c_locale.h"

namespace {

// Values per line of a text row.
const int kRowValuesPerLine = 5;

// The row writer handles formats 0 and 1 only; any other value is reported.
bool validFormat(const AmatPutFile* file, const char* name) {
  if (file->format == 0 || file->format == 1) return true;
  amatSetMessage(
      "Error should never occur when writing matrix \"%.400s\" to\nfile \"%.400s\" (file.format = "
      "%d)\n",
      name, amatFileName(file), file->format);
  return false;
}

int rowWriteFailed(const AmatPutFile* file, int error) {
  amatSetMessage("Error when writing matrix \"%.400s\" row-wise to file \"%.400s\":\n%.400s\n",
                 file->rowName, amatFileName(file), amatErrorText(error));
  return amatPutFailed;
}

// rowType is only realMatrix or doubleMatrix here.
int elementBytes(const AmatPutFile* file) { return file->rowType == doubleMatrix ? 8 : 4; }

// Writes the five header words at the current position, without the name. Row writing needs
// transposed storage, so word 1 holds the columns and word 2 the rows so far, the same order
// putHeader uses in transposed files.
bool putBinaryHeader(AmatPutFile* file) {
  int32_t* h = file->headerBuffer;
  h[0] = file->rowType == doubleMatrix ? amatCodeDouble : amatCodeReal;
  h[1] = file->rowLength;
  h[2] = file->rowsWritten;
  h[3] = 0;
  h[4] = static_cast<int32_t>(strlen(file->rowName) + 1);
  return fwrite(h, sizeof(int32_t), 5, file->stream) == 5;
}

// Writes the pending patch, then the header with the current row count, and
// comes back to the end.
int rewriteBinaryHeader(AmatPutFile* file) {
  fpos_t here;
  if (fgetpos(file->stream, &here) != 0) return rowWriteFailed(file, errno);
  bool ok = true;
  if (file->patchState == amatPatchPending) {
    // The state is cleared before writing, so a patch is written at most once, even when that
    // write fails.
    file->patchState = amatPatchNone;
    ok = fsetpos(file->stream, &file->patchPosition) == 0;
    if (ok && file->patchType == doubleRowMatrix) {
      ok = fwrite(&file->patchValue, sizeof(double), 1, file->stream) == 1;
    } else if (ok) {
      float value = static_cast<float>(file->patchValue);
      ok = fwrite(&value, sizeof(float), 1, file->stream) == 1;
    }
  }
  // Only the five words are rewritten; the name after them keeps its length, so nothing after it
  // moves.
  ok = ok && fsetpos(file->stream, &file->rowHeaderPosition) == 0 && putBinaryHeader(file);
  // Back to the end also after a failure, so later rows are not misplaced.
  bool back = fsetpos(file->stream, &here) == 0;
  return ok && back ? amatPutOk : rowWriteFailed(file, errno);
}

// Writes "(rows,columns) " over the placeholder after the name. Example: name "x", 3 columns,
// placeholder " (0,3)" and 29 blanks; after 12 rows it reads "x(12,3) " and blanks, the blanks
// leaving room for longer counts.
int rewriteTextDimensions(AmatPutFile* file) {
  fpos_t here;
  if (fgetpos(file->stream, &here) != 0) return rowWriteFailed(file, errno);
  bool ok = fsetpos(file->stream, &file->rowHeaderPosition) == 0 &&
            clocale_fprintf(file->stream, "(%d,%d) ", file->rowsWritten, file->rowLength) >= 0;
  bool back = fsetpos(file->stream, &here) == 0;
  return ok && back ? amatPutOk : rowWriteFailed(file, errno);
}

int rewriteHeader(AmatPutFile* file) {
  return file->format == 1 ? rewriteBinaryHeader(file) : rewriteTextDimensions(file);
}

bool putTextRow(AmatPutFile* file, const void* row) {
  bool ok = true;
  // Each value is " %14.7E"; after every fifth value, when more follow, the line breaks and goes
  // on indented by four blanks. Example: 7 columns give a line of 5 values and a line of 2.
  for (int32_t j = 0; j < file->rowLength && ok; j++) {
    double v = file->rowType == doubleMatrix ? static_cast<const double*>(row)[j]
                                             : static_cast<const float*>(row)[j];
    ok = clocale_fprintf(file->stream, " %14.7E", v) >= 0;
    if (ok && (j + 1) % kRowValuesPerLine == 0 && j + 1 < file->rowLength) {
      ok = fputs("\n    ", file->stream) >= 0;
    }
  }
  return ok && putc('\n', file->stream) != EOF;
}

// In binary files the position is taken before the header so that rewrites land on it; rowsWritten
// is already 0, so the first header says no rows.
bool startRows(AmatPutFile* file, const char* name) {
  FILE* stream = file->stream;
  if (file->format == 1) {
    size_t length = strlen(name) + 1;
    return fgetpos(stream, &file->rowHeaderPosition) == 0 && putBinaryHeader(file) &&
           fwrite(name, 1, length, stream) == length;
  }
  // The dimensions are written over the placeholder's first characters.
  return clocale_fprintf(stream, "%s%s", file->rowType == doubleMatrix ? "double " : "float ",
                         name) >= 0 &&
         fgetpos(stream, &file->rowHeaderPosition) == 0 &&
         clocale_fprintf(stream, " (0,%d)%29s\n", file->rowLength, "") >= 0;
}

}  // namespace

// Needs a file rather than standard output because every row rewrites the header in place; the
// row-matrix types are accepted as their dense counterparts.
int amatPutRinit(AmatPutFile* file, const char* name, int32_t ncol, AmatType type) {
  if (!file || !name || !file->stream) {
    amatSetMessage(AMAT_NULL_MESSAGE);
    return amatPutNull;
  }
  if (!file->isFile) {
    amatSetMessage(
        "Not possible to use functions amatPutRxxx, in order to write\n"
        "matrix \"%.400s\" row-wise, because output stream is no file, but stdout.\n",
        name);
    return amatPutFailed;
  }
  if (type == realRowMatrix) type = realMatrix;
  if (type == doubleRowMatrix) type = doubleMatrix;
  if (type != realMatrix && type != doubleMatrix) {
    amatSetMessage(
        "Wrong argument \"type\" (= %d) in function amatPutRinit,\n"
        "when initializing writing of matrix \"%.400s\" to file \"%.400s\".\n"
        "(type = realMatrix or doubleMatrix required).\n",
        static_cast<int>(type), name, amatFileName(file));
    return amatPutFailed;
  }
  if (!file->transposed) {
    amatSetMessage(
        "In order to write matrix \"%.400s\" row-wise to file \"%.400s\",\n"
        "the file has to be opened with \"bstruct = binTrans\" and not\n"
        "with \"bstruct = binNormal\" (function amatPutOpen).\n",
        name, amatFileName(file));
    return amatPutFailed;
  }
  if (ncol < 0) {
    amatSetMessage(
        "Wrong argument \"ncol\" (= %d) in function amatPutRinit,\n"
        "when initializing writing of matrix \"%.400s\" to file \"%.400s\".\n"
        "(ncol >= 0 required).\n",
        ncol, name, amatFileName(file));
    return amatPutFailed;
  }
  if (!validFormat(file, name)) return amatPutFailed;
  // A name left from an earlier row-wise matrix is replaced.
  free(file->rowName);
  file->rowName = strdup(name);
  if (!file->rowName) {
    amatSetMessage(
        "Not possible to allocate enough storage in order to open\n"
        "file \"%.400s\" for writing of matrix \"%.400s\":\n%.400s\n",
        amatFileName(file), name, amatErrorText(errno));
    return amatPutFailed;
  }
  // Set before startRows, because the binary header it writes is built from these fields.
  file->rowLength = ncol;
  file->rowType = type;
  file->rowsWritten = 0;
  if (startRows(file, name)) return amatPutOk;
  rowWriteFailed(file, errno);
  // Rows must not follow a header that was not written.
  free(file->rowName);
  file->rowName = nullptr;
  return amatPutFailed;
}

int amatPutRrow(AmatPutFile* file, const void* row) {
  // A null rowName means no successful amatPutRinit, so rows are refused.
  if (!file || !row || !file->stream || !file->rowName) {
    amatSetMessage(AMAT_NULL_MESSAGE);
    return amatPutNull;
  }
  if (!validFormat(file, file->rowName)) return amatPutFailed;
  size_t n = static_cast<size_t>(file->rowLength);
  // In binary files the row's raw values go out as they are, which is row by row in transposed
  // storage.
  bool ok = file->format == 1
                ? fwrite(row, static_cast<size_t>(elementBytes(file)), n, file->stream) == n
                : putTextRow(file, row);
  if (!ok) {
    amatSetMessage(
        "Error when writing row %d of matrix \"%.400s\" row-wise\nto file \"%.400s\": %.400s\n",
        file->rowsWritten + 1, file->rowName, amatFileName(file), amatErrorText(errno));
    return amatPutFailed;
  }
  // Counted before the rewrite so the header includes this row; a failed rewrite leaves it
  // counted.
  file->rowsWritten++;
  int rc = rewriteHeader(file);
  if (rc != amatPutOk) return rc;
  // The flush puts the row and its header into the file after every row.
  return fflush(file->stream) == 0 ? amatPutOk : rowWriteFailed(file, errno);
}

int amatPutRclose(AmatPutFile* file) {
  // With no matrix being written row-wise this returns success without writing.
  if (!file || !file->stream || !file->rowName) return amatPutOk;
  if (!validFormat(file, file->rowName)) return amatPutFailed;
  int rc = amatPutOk;
  // Text matrices get one more newline at their end.
  if (file->format == 0 && putc('\n', file->stream) == EOF) rc = rowWriteFailed(file, errno);
  // The final rewrite also writes a patch that became pending after the last row.
  if (rc == amatPutOk) rc = rewriteHeader(file);
  // Freed even after a failure, which ends row-wise writing.
  free(file->rowName);
  file->rowName = nullptr;
  return rc;
}
