// Opening and closing a matrix file for writing, and writing one whole
// matrix in the file's format.

#include "formats/matfile/amat_write.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "formats/matfile/amat_internal.h"
#include "runtime/c_locale.h"

namespace {

// A null name is printed as empty in messages.
const char* nameText(const AmatMatrix* matrix) { return matrix->name ? matrix->name : ""; }

// The class matrix "Aclass": class, version, description and, in binary
// files, the storage order. Written before the storage order is set, so it
// is always stored in normal order.
int putClassMatrix(AmatPutFile* file, const char* className, const char* version,
                   const char* description, int transposed) {
  char aclass[] = "Aclass";
  const char* rows[4] = {className, version ? version : " ", description ? description : " ",
                         transposed ? "binTrans" : "binNormal"};
  AmatMatrix matrix;
  // Text files get only the class, version and description rows; binary files add the
  // storage-order row. ncol is 0; the binary writer takes the width from the longest row.
  amatSetMatrix(aclass, file->format == 0 ? 3 : 4, 0, charMatrix, const_cast<char**>(rows),
                &matrix);
  return amatPutMatrix(file, matrix);
}

// Closes after a failure without losing the failure's explanation.
void closeKeepingMessage(AmatPutFile* file) {
  char kept[amatMessageSize];
  // amatPutClose sets its own message when closing fails, so the earlier explanation is saved and
  // put back.
  memcpy(kept, amatMessage, sizeof kept);
  amatPutClose(file);
  memcpy(amatMessage, kept, sizeof kept);
}

}  // namespace

// Standard output has no path and is named "stdout" in messages.
const char* amatFileName(const AmatPutFile* file) { return file->path ? file->path : "stdout"; }

int amatWriteFailed(const AmatPutFile* file, const AmatMatrix* matrix, int error) {
  amatSetMessage("Error when writing matrix \"%.400s(%d,%d)\" to file \"%.400s\":\n%.400s\n",
                 nameText(matrix), matrix->nrow, matrix->ncol, amatFileName(file),
                 amatErrorText(error));
  return amatPutFailed;
}

int amatPutOpen(const char* fileName, int format, int transposed, const char* className,
                const char* version, const char* description, AmatPutFile* file) {
  if (!file) {
    amatSetMessage(AMAT_NULL_MESSAGE);
    return amatPutNull;
  }
  // Cleared first, so a failed open leaves stream and path null, and a later amatPutClose does
  // nothing.
  memset(file, 0, sizeof *file);
  file->format = format;
  if (fileName && fileName[0]) {
    // Binary files use "wb" so no newline translation alters the data.
    file->stream = fopen(fileName, format == 0 ? "w" : "wb");
    if (!file->stream) {
      amatSetMessage(
          "Error opening file \"%.400s\": %.400s, please make sure it is a valid file name and "
          "the running process have write access to the current working directory\n",
          fileName, amatErrorText(errno));
      return amatPutFailed;
    }
    file->isFile = 1;
    file->path = strdup(fileName);
    if (!file->path) {
      amatSetMessage(
          "Not possible to allocate enough storage in order to open\n"
          "file \"%.400s\" for writing of matrices:\n%.400s\n",
          fileName, amatErrorText(errno));
      // Closing here returns the record to its closed state.
      fclose(file->stream);
      file->stream = nullptr;
      return amatPutFailed;
    }
  } else {
    file->stream = stdout;
  }
  // Text files start with the "#1" line. The class matrix goes out while transposed is still 0
  // from the clear, so it is stored in normal order.
  bool ok = format != 0 || clocale_fprintf(file->stream, "#1\n") >= 0;
  if (ok && className && className[0]) {
    ok = putClassMatrix(file, className, version, description, transposed) == amatPutOk;
  }
  if (!ok) {
    // errno is taken first so that later calls cannot change the error reported.
    int error = errno;
    amatSetMessage(
        "Error writing class description of class \"%.400s\" to\nfile \"%.400s\":\n%.400s\n",
        className ? className : "", amatFileName(file), amatErrorText(error));
    // Any message from putClassMatrix has just been replaced by this one, which
    // closeKeepingMessage then keeps through the close.
    closeKeepingMessage(file);
    return amatPutFailed;
  }
  // Set only after the class matrix, so the requested storage order applies to later matrices
  // only.
  file->transposed = transposed;
  return amatPutOk;
}

// No comments, and in binary files character rows are padded with blanks.
int amatPutMatrix(AmatPutFile* file, AmatMatrix matrix) {
  return amatPutMatrixAll(file, matrix, nullptr, nullptr, 0, ' ');
}

int amatPutMatrixComment(AmatPutFile* file, AmatMatrix matrix, const char* comment,
                         const char* const* rowComments, int indent) {
  return amatPutMatrixAll(file, matrix, comment, rowComments, indent, ' ');
}

int amatPutMatrixLen(AmatPutFile* file, AmatMatrix matrix, char pad) {
  return amatPutMatrixAll(file, matrix, nullptr, nullptr, 0, pad);
}

// Checks the record, then hands it to the text writer or the binary writer according to the file's
// format.
int amatPutMatrixAll(AmatPutFile* file, AmatMatrix matrix, const char* comment,
                     const char* const* rowComments, int indent, char pad) {
  if (!file || !file->stream) {
    amatSetMessage(AMAT_NULL_MESSAGE);
    return amatPutNull;
  }
  if (matrix.type == voidMatrix) {
    amatSetMessage(
        "Error when writing matrix \"%.400s(%d,%d)\" to file \"%.400s\":\n"
        "The datatype of the matrix is not specified (matrix.type = voidMatrix).\n",
        nameText(&matrix), matrix.nrow, matrix.ncol, amatFileName(file));
    return amatPutFailed;
  }
  if (matrix.type < voidMatrix || matrix.type > doubleRowMatrix) {
    amatSetMessage(
        "Error should never occur when writing matrix \"%.400s(%d,%d)\" to\n"
        "file \"%.400s\" (matrix.type = %d)\n",
        nameText(&matrix), matrix.nrow, matrix.ncol, amatFileName(file),
        static_cast<int>(matrix.type));
    return amatPutFailed;
  }
  // Dimensions and storage must describe the elements to be written.
  bool noElements = matrix.nrow == 0 || matrix.ncol == 0;
  bool rowArray = matrix.type >= charMatrix;
  // A null data pointer is accepted only when nothing would be read through it: for row-pointer
  // types (character and row matrices) when nrow is 0, for dense types when nrow or ncol is 0. A
  // name is always required.
  if (!matrix.name || (!matrix.data && !(rowArray ? matrix.nrow == 0 : noElements))) {
    amatSetMessage(AMAT_NULL_MESSAGE);
    return amatPutNull;
  }
  // Row matrices with columns need every row pointer; character rows may be null, which stands for
  // an empty row.
  if (matrix.type != charMatrix && matrix.ncol > 0 && rowArray) {
    void* const* rows = static_cast<void* const*>(matrix.data);
    for (int32_t i = 0; i < matrix.nrow; i++) {
      if (!rows[i]) {
        amatSetMessage(AMAT_NULL_MESSAGE);
        return amatPutNull;
      }
    }
  }
  // Negative dimensions are checked after the null checks, so a null pointer reports amatPutNull
  // first.
  if (matrix.nrow < 0 || matrix.ncol < 0) {
    amatSetMessage("Error when writing matrix \"%.400s(%d,%d)\" to file \"%.400s\":\n%.400s\n",
                   matrix.name, matrix.nrow, matrix.ncol, amatFileName(file),
                   "Dimensions must be >= 0.");
    return amatPutFailed;
  }
  // format 0 is text; any other value goes to the binary writer.
  if (file->format == 0) return amatPutTextMatrix(file, &matrix, comment, rowComments, indent);
  return amatPutBinaryMatrix(file, &matrix, pad);
}

int amatPutClose(AmatPutFile* file) {
  // A record never opened or already closed closes successfully, so repeated calls do nothing.
  if (!file || !file->stream) return amatPutOk;
  int rc = amatPutOk;
  // Standard output is only flushed, never closed.
  int closed = file->isFile ? fclose(file->stream) : fflush(file->stream);
  if (closed != 0) {
    amatSetMessage("Error when closing file \"%.400s\":\n%.400s\n", amatFileName(file),
                   amatErrorText(errno));
    rc = amatPutFailed;
  }
  free(file->path);
  free(file->rowName);
  // Cleared so that another close or amatPutRinit does not free the same memory again.
  file->stream = nullptr;
  file->path = nullptr;
  file->rowName = nullptr;
  return rc;
}

// Opens with normal storage and no class matrix, writes the one matrix and closes; a failed write
// closes while keeping its message.
int amatWriteFile(const char* fileName, int format, AmatMatrix matrix) {
  AmatPutFile file;
  if (amatPutOpen(fileName, format, 0, nullptr, nullptr, nullptr, &file) != amatPutOk) {
    return amatPutFailed;
  }
  if (amatPutMatrix(&file, matrix) != amatPutOk) {
    closeKeepingMessage(&file);
    return amatPutFailed;
  }
  // A failed close after a good write still fails the call, since buffered data may be lost.
  return amatPutClose(&file) == amatPutOk ? amatPutOk : amatPutFailed;
}
