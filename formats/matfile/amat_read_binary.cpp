// Binary matrices: the five-word header with the name, numeric elements in
// normal or transposed storage, and character matrices.

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "formats/matfile/amat_internal.h"
#include "runtime/c_locale.h"

namespace {

// A name given as required is compared on this many characters.
const int kRequiredNameLength = 100;

// Elements are read in blocks of this many bytes.
const int kBlockBytes = 4096;

// Uses amatReadErrorText, so a short header reports end of file rather than a stale errno.
int headerReadFailed(const AmatGetFile* file, int error) {
  amatSetMessage("Error reading matrix header from file \"%.400s\":\n%.400s\n", file->path,
                 amatReadErrorText(file->stream, error));
  return amatReadFailed;
}

// Reads and drops n bytes.
bool skipBytes(FILE* stream, int64_t n) {
  // Reads through a small buffer, so dropping a long name needs no allocation.
  char scratch[256];
  while (n > 0) {
    size_t part =
        n < static_cast<int64_t>(sizeof scratch) ? static_cast<size_t>(n) : sizeof scratch;
    if (fread(scratch, 1, part, stream) != part) return false;
    n -= static_cast<int64_t>(part);
  }
  return true;
}

// The stored name into file->header.name: an allocated copy, or compared
// with the required name.
int readName(AmatGetFile* file, int32_t namlen, const char* requiredName) {
  // namlen comes from the file, so it is checked for sign and against the bytes left before any
  // allocation or read.
  AmatMatrix* h = &file->header;
  int64_t remaining = amatRemainingBytes(file->stream);
  if (namlen < 0) {
    amatSetMessage("Wrong length of matrix name (= %d) on file \"%.400s\".\nLength must be >= 0.\n",
                   namlen, file->path);
    return amatReadFailed;
  }
  if (remaining >= 0 && namlen > remaining) {
    amatSetMessage("Error reading matrix header from file \"%.400s\":\n%.400s\n", file->path,
                   AMAT_EOF_TEXT);
    return amatReadFailed;
  }
  if (!requiredName) {
    // One byte more than stored, so that a name without its NUL ends too.
    char* name = static_cast<char*>(malloc(static_cast<size_t>(namlen) + 1));
    if (!name) {
      amatSetMessage(
          "Error when reading matrix from file \"%.400s\",\n"
          "because it is not possible to allocate storage for\n"
          "the matrix name (length = %d)\n:%.400s\n",
          file->path, namlen > 1 ? namlen : 1, amatErrorText(errno));
      return amatReadFailed;
    }
    if (fread(name, 1, static_cast<size_t>(namlen), file->stream) != static_cast<size_t>(namlen)) {
      free(name);
      return headerReadFailed(file, errno);
    }
    name[namlen] = '\0';
    h->name = name;
    return amatReadOk;
  }
  // A required name is compared on at most 100 stored characters. With 150 stored characters, 100
  // are kept and 50 are skipped, so the stream still ends up after the name.
  char stored[kRequiredNameLength + 1];
  int32_t kept = namlen < kRequiredNameLength ? namlen : kRequiredNameLength;
  if (fread(stored, 1, static_cast<size_t>(kept), file->stream) != static_cast<size_t>(kept) ||
      !skipBytes(file->stream, static_cast<int64_t>(namlen) - kept)) {
    return headerReadFailed(file, errno);
  }
  stored[kept] = '\0';
  if (strcmp(stored, requiredName) != 0) {
    amatSetMessage(
        "Error when reading matrix \"%.400s\" from file \"%.400s\",\n"
        "because matrix-name = \"%.400s\" required.\n",
        stored, file->path, requiredName);
    return amatReadRefused;
  }
  return amatReadOk;
}

// The last decimal digit of the code is the type flag and the tens digit is the precision; code 51
// gives flag 1 and precision 5.
int decodeType(AmatGetFile* file, int32_t code, int* precision) {
  AmatMatrix* h = &file->header;
  int typeFlag = code % 10;
  *precision = code % 100 / 10;
  if (typeFlag == 1) {
    // Character matrices keep any precision here; readCharData checks it later.
    h->type = charMatrix;
    return amatReadOk;
  }
  if (typeFlag != 0) {
    amatSetMessage(
        "Wrong type flag (= %d) of matrix \"%.400s\" on file \"%.400s\".\n"
        "The type flag must be 0 (= numeric matrix) or 1 (= character matrix).\n",
        typeFlag, h->name, file->path);
    return amatReadFailed;
  }
  switch (*precision) {
    case amatPrecisionDouble:
      h->type = doubleMatrix;
      return amatReadOk;
    case amatPrecisionReal:
      h->type = realMatrix;
      return amatReadOk;
    case amatPrecisionInteger:
      h->type = integerMatrix;
      return amatReadOk;
    default:
      amatSetMessage(
          "Wrong precision flag (= %d) of numeric matrix \"%.400s\" on file \"%.400s\"\n"
          "Flag must be 0 (= 64-bit) or 1 (32-bit).\n",
          *precision, h->name, file->path);
      return amatReadFailed;
  }
}

// One stored element as a double; exact for every stored type.
double storedValue(const unsigned char* bytes, int precision) {
  switch (precision) {
    case amatPrecisionDouble: {
      double v;
      memcpy(&v, bytes, sizeof v);
      return v;
    }
    case amatPrecisionReal: {
      float v;
      memcpy(&v, bytes, sizeof v);
      return v;
    }
    case amatPrecisionInteger: {
      int32_t v;
      memcpy(&v, bytes, sizeof v);
      return v;
    }
    default:
      return *bytes;
  }
}

int storedBytes(int precision) {
  switch (precision) {
    case amatPrecisionDouble:
      return 8;
    case amatPrecisionByte:
      return 1;
    default:
      return 4;
  }
}

// Calls place(k, value) for the count stored elements that follow, in file
// order; false on a short read.
template <typename Place>
bool readStored(FILE* stream, int precision, int64_t count, Place place) {
  unsigned char block[kBlockBytes];
  int size = storedBytes(precision);
  int64_t perBlock = kBlockBytes / size;
  for (int64_t k = 0; k < count;) {
    int64_t n = count - k < perBlock ? count - k : perBlock;
    if (fread(block, static_cast<size_t>(size), static_cast<size_t>(n), stream) !=
        static_cast<size_t>(n)) {
      return false;
    }
    for (int64_t e = 0; e < n; e++, k++) place(k, storedValue(block + e * size, precision));
  }
  return true;
}

// Non-transposed files are column-major: with 2 rows to read and k = 3, the element goes to row
// firstRow+1, column 1. Transposed files are row-major, so k / ncol gives the row.
int readNumericData(AmatGetFile* file, AmatMatrix* target, int precision, int firstRow) {
  const int32_t nrow = target->nrow, ncol = target->ncol;
  // Only the rows from firstRow on are in this read; count covers rows times ncol elements.
  const int32_t rows = nrow - firstRow;
  const int64_t count = static_cast<int64_t>(rows) * ncol;
  bool ok;
  if (file->transposed) {
    ok = readStored(file->stream, precision, count, [&](int64_t k, double v) {
      amatStoreElement(target, firstRow + static_cast<int32_t>(k / ncol),
                       static_cast<int32_t>(k % ncol), v);
    });
  } else {
    ok = readStored(file->stream, precision, count, [&](int64_t k, double v) {
      amatStoreElement(target, firstRow + static_cast<int32_t>(k % rows),
                       static_cast<int32_t>(k / rows), v);
    });
  }
  if (ok) return amatReadOk;
  amatNumericDataFailed(file, nrow, ncol);
  return amatReadFailed;
}

int charStorageFailed(const AmatGetFile* file, int64_t count) {
  const AmatMatrix* h = &file->header;
  amatSetMessage(
      "Error when reading text matrix \"%.400s(%d,%d)\" from file \"%.400s\",\n"
      "since it is not possible to allocate storage for\n%d characters.\n",
      h->name, h->nrow, h->ncol, file->path, static_cast<int>(count));
  return amatReadFailed;
}

// Row copies of the characters in text (nrow rows of ncol): each row up to
// its last kept character and its first NUL; a row without one stays null.
int keepRows(const AmatGetFile* file, AmatMatrix* target, const unsigned char* text, int trim) {
  char** rows = static_cast<char**>(target->data);
  const int32_t ncol = target->ncol;
  int32_t longest = 0;
  for (int32_t i = 0; i < target->nrow; i++) {
    const unsigned char* row = text + static_cast<size_t>(i) * ncol;
    int32_t last = ncol - 1;
    while (last >= 0 && (trim ? clocale_isspace(row[last]) : row[last] == '\0')) last--;
    if (last < 0) continue;
    const void* nul = memchr(row, '\0', static_cast<size_t>(last) + 1);
    size_t length = nul ? static_cast<size_t>(static_cast<const unsigned char*>(nul) - row)
                        : static_cast<size_t>(last) + 1;
    rows[i] = static_cast<char*>(malloc(length + 1));
    if (!rows[i]) {
      for (int32_t k = 0; k < i; k++) free(rows[k]);
      // The freed pointers are cleared, so a later freeData on this array frees nothing twice.
      memset(rows, 0, sizeof(char*) * static_cast<size_t>(target->nrow));
      return charStorageFailed(file, static_cast<int64_t>(length) + 1);
    }
    memcpy(rows[i], row, length);
    rows[i][length] = '\0';
    if (static_cast<int32_t>(length) > longest) longest = static_cast<int32_t>(length);
  }
  // The matrix width becomes the longest kept row, not the stored column count.
  target->ncol = longest;
  return amatReadOk;
}

int readCharData(AmatGetFile* file, AmatMatrix* target, int precision, int trim) {
  const AmatMatrix* h = &file->header;
  const int32_t nrow = target->nrow, ncol = target->ncol;
  // Only 8-byte and 1-byte character storage is read.
  if (precision != amatPrecisionDouble && precision != amatPrecisionByte) {
    amatSetMessage(
        "Wrong precision flag (= %d) of character matrix \"%.400s(%d,%d)\"\n"
        "on file \"%.400s\".\nFlag must be 0 (= 64-bit) or 5 (= 8-bit unsigned integer).\n",
        precision, h->name, nrow, ncol, file->path);
    return amatReadFailed;
  }
  // Rows that keepRows skips must be null for freeData and for later readers.
  memset(target->data, 0, sizeof(char*) * static_cast<size_t>(nrow));
  const int64_t count = static_cast<int64_t>(nrow) * ncol;
  unsigned char* text =
      static_cast<unsigned char*>(malloc(count > 0 ? static_cast<size_t>(count) : 1));
  if (!text) return charStorageFailed(file, count);
  // Characters stored column by column are gathered into rows.
  bool ok = readStored(file->stream, precision, count, [&](int64_t k, double v) {
    // Stored column by column, element k belongs to row k % nrow and column k / nrow; transposed
    // files are already in row order.
    int64_t at = file->transposed ? k : (k % nrow) * ncol + k / nrow;
    text[at] = amatDoubleToChar(v);
  });
  int rc;
  if (ok) {
    rc = keepRows(file, target, text, trim);
  } else {
    amatTextDataFailed(file, nrow, ncol, amatReadErrorText(file->stream, errno));
    rc = amatReadFailed;
  }
  free(text);
  return rc;
}

}  // namespace

// Reads five int32 words: the type code, two dimensions, one word not used here, and the name
// length. The name follows them.
int amatReadBinaryHeader(AmatGetFile* file, const char* requiredName, int* precision) {
  AmatMatrix* h = &file->header;
  int32_t words[5];
  size_t got = fread(words, 1, sizeof words, file->stream);
  if (got != sizeof words) {
    headerReadFailed(file, errno);
    // Nothing at all is the normal end of the file; a part is a cut header.
    return got == 0 && feof(file->stream) ? amatReadEnd : amatReadFailed;
  }
  // Codes of 1000 or more, or of -1000 or less, are refused before the name is read.
  if (words[0] / 1000 != 0) {
    amatSetMessage(
        "Cannot read matrix from file \"%.400s\".\n"
        "The file has incorrect format (note that binary files must be saved with '-v4' in "
        "MATLAB).\n",
        file->path);
    return amatReadFailed;
  }
  int rc = readName(file, words[4], requiredName);
  if (rc != amatReadOk) return rc;
  rc = decodeType(file, words[0], precision);
  if (rc != amatReadOk) {
    // A name allocated by readName belongs to the header until it returns success, so it is freed
    // here.
    if (!requiredName) {
      free(h->name);
      h->name = nullptr;
    }
    return rc;
  }
  // Transposed storage swaps the two stored dimensions.
  h->nrow = file->transposed ? words[2] : words[1];
  h->ncol = file->transposed ? words[1] : words[2];
  return amatReadOk;
}

int amatReadData(AmatGetFile* file, AmatMatrix* target, AmatType stored, int precision,
                 int firstRow, int trim) {
  if (stored == charMatrix) return readCharData(file, target, precision, trim);
  return readNumericData(file, target, precision, firstRow);
}

void amatStoreElement(AmatMatrix* m, int32_t i, int32_t j, double v) {
  // Column-major index: with 3 rows, element (1, 2) is at 1 + 2 * 3 = 7. Row types index the row
  // array instead, and other types store nothing.
  size_t at = static_cast<size_t>(i) + static_cast<size_t>(j) * static_cast<size_t>(m->nrow);
  switch (m->type) {
    case integerMatrix:
      static_cast<int32_t*>(m->data)[at] = amatDoubleToInt(v);
      break;
    case realMatrix:
      static_cast<float*>(m->data)[at] = static_cast<float>(v);
      break;
    case doubleMatrix:
      static_cast<double*>(m->data)[at] = v;
      break;
    case realRowMatrix:
      static_cast<float**>(m->data)[i][j] = static_cast<float>(v);
      break;
    case doubleRowMatrix:
      static_cast<double**>(m->data)[i][j] = v;
      break;
    default:
      break;
  }
}
