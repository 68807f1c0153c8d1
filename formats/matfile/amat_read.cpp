// Opening a matrix file, checking its class matrix, and reading one matrix:
// header, requirement check, allocation and elements.

#include "formats/matfile/amat_read.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "formats/matfile/amat_internal.h"

namespace {

// Names of the class matrix; the record points at them instead of a copy.
char kClassName[] = "class";
// Holds the name "Aclass" for the class matrix; amatGetClose compares the record's name pointer
// with this array and with kClassName, so a static name is never freed.
char kAclassName[] = "Aclass";

// A class name equal to this text makes amatGetOpen skip the class matrix and return right after
// opening.
const char* kNoClass = "NoClass";

// Rows of a matrix without elements cost nothing in a file but a pointer
// each in memory: beyond this many, and more than the bytes left in the
// file, such a matrix is taken as damaged.
const int32_t kMaxEmptyRows = 1 << 16;

// Keeps a null name or row from reaching a %s conversion in the messages.
const char* textOrEmpty(const char* text) { return text ? text : ""; }

// Row types keep one allocated block per row, reached through an array of row pointers; the other
// numeric types use one contiguous column-major block.
bool isRowType(AmatType type) { return type == realRowMatrix || type == doubleRowMatrix; }

// The element type of the result, from the request and the stored type.
AmatType resultingType(AmatType requested, AmatType stored) {
  // A double request keeps stored reals as floats: requested doubleMatrix with stored realMatrix
  // gives realMatrix, while stored integerMatrix gives doubleMatrix. Any other request except
  // voidMatrix is taken as it is.
  switch (requested) {
    case voidMatrix:
      return stored;
    case doubleMatrix:
      return stored == realMatrix ? realMatrix : doubleMatrix;
    case doubleRowMatrix:
      return stored == realMatrix ? realRowMatrix : doubleRowMatrix;
    default:
      return requested;
  }
}

// Bytes per element in memory: 8 for both double kinds, 4 for int32 and float.
int elementSize(AmatType type) { return type == doubleMatrix || type == doubleRowMatrix ? 8 : 4; }

// Bytes per stored element of a binary matrix.
int64_t storedSize(AmatType stored, int precision) {
  // Characters written with double precision take 8 bytes each; other characters take 1.
  if (stored == charMatrix) return precision == amatPrecisionDouble ? 8 : 1;
  return stored == doubleMatrix ? 8 : 4;
}

// The file ends before the elements its header announces: the message and
// code of the read that runs out, found without storage for the elements.
int dataCut(AmatGetFile* file, AmatType stored) {
  // Reproduces the failure that reading the elements would report, so a cut file gives the same
  // message whether or not its size was known in advance.
  const AmatMatrix* h = &file->header;
  if (stored == charMatrix) {
    amatTextDataFailed(file, h->nrow, h->ncol, AMAT_EOF_TEXT);
    return amatReadFailed;
  }
  if (file->format == 0) {
    // Text numbers are scanned and dropped up to where the file fails them:
    // the end of the file, or a bad number before it.
    AmatMatrix scratch;
    amatInitMatrix(&scratch);
    // The scratch record has no data, no name and void type, so the scan only consumes numbers.
    // Its result code is passed on when the scan itself fails.
    amatSetMatrix(nullptr, h->nrow, h->ncol, voidMatrix, nullptr, &scratch);
    int rc = amatReadTextData(file, &scratch, 0, -1);
    if (rc != amatReadOk) return rc;
  }
  // Reached when the text scan succeeds and for every binary numeric matrix.
  amatNumericDataFailed(file, h->nrow, h->ncol);
  return amatReadFailed;
}

// Sizes in a file are data. The elements must fit the rest of the file (when
// its size is known) and int indexing.
int checkSize(AmatGetFile* file, AmatType stored, int precision) {
  const AmatMatrix* h = &file->header;
  // The product is taken in int64: 65536 rows by 65536 columns gives 2^32, which an int32 product
  // would overflow.
  int64_t count = static_cast<int64_t>(h->nrow) * h->ncol;
  // A negative result means the size cannot be known, for example on a pipe. Then only the int
  // limit below applies.
  int64_t remaining = amatRemainingBytes(file->stream);
  if (remaining >= 0) {
    bool textRows = file->format == 0 && stored == charMatrix;
    int64_t needed;
    if (textRows) {
      needed = h->nrow;  // a line per row
    } else if (count == 0) {
      // For example 100000 rows with 0 columns need 100000 bytes, while 1000 rows need none,
      // because 1000 is within kMaxEmptyRows.
      needed = h->nrow > kMaxEmptyRows ? h->nrow : 0;
    } else if (file->format == 1) {
      // Two int dimensions times an element size can pass int64.
      const int64_t size = storedSize(stored, precision);
      // Saturates instead of overflowing: a count of 2^62 with 8-byte elements gives INT64_MAX,
      // which is always more than the bytes left.
      needed = count > INT64_MAX / size ? INT64_MAX : count * size;
    } else {
      needed = count;  // a text number takes at least one character
    }
    if (needed > remaining) {
      // Empty numeric matrices have no read that could run out, so they get their own message
      // here.
      if (count > 0 || textRows) return dataCut(file, stored);
      amatSetMessage(
          "Error when reading matrix \"%.400s(%d,%d)\" from file \"%.400s\",\n"
          "because the file holds fewer elements than the dimensions require.\n",
          textOrEmpty(h->name), h->nrow, h->ncol, file->path);
      return amatReadFailed;
    }
  }
  // The element count must fit int because the messages and indexing use int, even when the file
  // size is unknown.
  if (count > INT32_MAX) {
    amatSetMessage(
        "Error when reading matrix \"%.400s(%d,%d)\" from file \"%.400s\",\n"
        "because the number of matrix elements is too large.\n",
        textOrEmpty(h->name), h->nrow, h->ncol, file->path);
    return amatReadFailed;
  }
  return amatReadOk;
}

// Count is cast for %d; checkSize has already limited it to INT32_MAX.
int allocationFailed(const AmatGetFile* file, int64_t count) {
  const AmatMatrix* h = &file->header;
  amatSetMessage(
      "Error when reading numeric matrix \"%.400s(%d,%d)\" from file\n"
      "\"%.400s\", since it is not possible to allocate storage for\n"
      "%d numeric elements.\n",
      textOrEmpty(h->name), h->nrow, h->ncol, file->path, static_cast<int>(count));
  return amatReadFailed;
}

// Storage for the elements of the header's matrix in the resulting type.
// Zero-element matrices get a one-element block, never one sized by the
// other dimension alone.
int allocateData(const AmatGetFile* file, AmatMatrix* target) {
  const AmatMatrix* h = &file->header;
  int64_t count = static_cast<int64_t>(h->nrow) * h->ncol;
  // A zero count still gets one element so that malloc never receives a size of zero.
  size_t blocks = count > 0 ? static_cast<size_t>(count) : 1;
  switch (target->type) {
    case integerMatrix:
    case realMatrix:
    case doubleMatrix:
      // blocks times 4 or 8 stays within size_t because count has passed checkSize.
      target->data = malloc(blocks * elementSize(target->type));
      return target->data ? amatReadOk : allocationFailed(file, count);
    case charMatrix:
      // Character matrices get only a zeroed array of row pointers; the reader fills it, and rows
      // it leaves null stay null, so freeData can free every entry.
      target->data = calloc(h->nrow > 0 ? h->nrow : 1, sizeof(char*));
      target->nextRow = 0;
      return target->data ? amatReadOk : allocationFailed(file, count);
    default:
      break;
  }
  // At least 10 row pointers are allocated; rowsWanted records this capacity, while only the first
  // nrow slots get row storage.
  int32_t wanted = h->nrow > 10 ? h->nrow : 10;
  void** rows = static_cast<void**>(calloc(wanted, sizeof(void*)));
  if (!rows) return allocationFailed(file, count);
  // A row of zero columns still gets one element so that each row pointer is non-null.
  size_t rowBytes = static_cast<size_t>(h->ncol > 0 ? h->ncol : 1) * elementSize(target->type);
  for (int32_t i = 0; i < h->nrow; i++) {
    rows[i] = malloc(rowBytes);
    if (!rows[i]) {
      // Rows allocated so far are released, so a failure leaves nothing behind.
      for (int32_t k = 0; k < i; k++) free(rows[k]);
      free(rows);
      return allocationFailed(file, count);
    }
  }
  target->data = rows;
  target->rowsWanted = wanted;
  target->nextRow = 0;
  return amatReadOk;
}

// Releases only storage made by allocateData. It frees nrow rows, which allocateData sized from
// the same header, and then the block or the pointer array.
void freeData(AmatMatrix* target) {
  if (target->type == charMatrix || isRowType(target->type)) {
    void** rows = static_cast<void**>(target->data);
    for (int32_t i = 0; i < target->nrow; i++) free(rows[i]);
  }
  free(target->data);
  target->data = nullptr;
}

int openFailed(const char* fileName, int error) {
  amatSetMessage("Not possible to open file \"%.400s\": %.400s\n", fileName, amatErrorText(error));
  return amatOpenFailed;
}

// Reads the first character of a file opened as text; a UTF-8 byte-order
// mark is skipped. The stream may be reopened; on failure it is closed.
int readFirstCharacter(const char* fileName, FILE** stream, int* c) {
  *c = fgetc(*stream);
  // 0xEF may start the three-byte UTF-8 mark EF BB BF. Only the full mark is skipped.
  if (*c == 0xEF) {
    int c1 = fgetc(*stream);
    int c2 = fgetc(*stream);
    if (c1 == 0xBB && c2 == 0xBF) {
      *c = fgetc(*stream);
    } else {
      // Three bytes are already consumed and stdio guarantees only one pushback, so the file is
      // reopened to read its first byte again.
      fclose(*stream);
      *stream = fopen(fileName, "r");
      if (!*stream) return openFailed(fileName, errno);
      *c = fgetc(*stream);
    }
  }
  // An empty file, or a file that holds only the mark, fails the open; the stream is closed and
  // nulled so the caller sees no open stream.
  if (*c == EOF) {
    amatSetMessage("Error reading first character from file \"%.400s\":\n%.400s\n", fileName,
                   amatReadErrorText(*stream, errno));
    fclose(*stream);
    *stream = nullptr;
    return amatOpenFailed;
  }
  return amatOpenOk;
}

// The class matrix: the first matrix, a character matrix named "class" or
// "Aclass" whose rows give class, version and (binary) storage order.
int readClassMatrix(AmatGetFile* file, const char* className, const char* version) {
  AmatMatrix* cm = &file->classMatrix;
  // Requests a character matrix with any name and any dimensions, so the next checks and not the
  // reader decide what is wrong with it.
  amatSetMatrix(nullptr, 0, 0, charMatrix, nullptr, cm);
  int rc = amatGetMatrix(file, cm);
  if (rc != amatReadOk) {
    // Resets the record after a failed read, so amatGetClose finds nothing to free.
    amatInitMatrix(cm);
    // A first matrix that the type check refuses means that it is not a character matrix.
    if (rc == 1 || rc == amatReadRefused) return amatOpenNotChar;
    return rc == amatReadEnd ? amatOpenEnded : amatOpenFailed;
  }
  char* stored = cm->name;
  if (strcmp(stored, "class") != 0 && strcmp(stored, "Aclass") != 0) {
    amatSetMessage(
        "Not possible to read matrices from file \"%.400s\",\n"
        "because the first matrix on file (=\"%.400s\")\n"
        "has not the name \"class\" or \"Aclass\".\n",
        file->path, stored);
    free(stored);
    cm->name = nullptr;
    return amatOpenWrongClass;
  }
  // The allocated name is swapped for a static one; amatGetClose recognises these two pointers and
  // does not free them.
  cm->name = strcmp(stored, "class") == 0 ? kClassName : kAclassName;
  free(stored);
  // Rows 0, 1 and 2 hold class, version and description, so fewer rows cannot be checked.
  if (cm->nrow < 3) {
    amatSetMessage(
        "Not possible to read matrices from file \"%.400s\",\n"
        "because matrix \"Aclass\" has less than 3 rows.\n"
        "(in the first row the class-name, in the second row\n"
        "the version-number and in the third row the description text\n"
        "must be stored)\n",
        file->path);
    return amatOpenFailed;
  }
  char** rows = static_cast<char**>(cm->data);
  // A null class name is refused here, because only "NoClass" skips the class matrix. Rows may be
  // null when they held no text, so they are compared as empty.
  if (!className || strcmp(textOrEmpty(rows[0]), className) != 0) {
    amatSetMessage(
        "Not possible to read matrices from file \"%.400s\",\n"
        "because the class name (= \"%.400s\") does not correspond to\n"
        "the required class name (= \"%.400s\").\n"
        "Note, that the class name is stored in the first row\n"
        "of the first matrix \"Aclass\" on file.\n",
        file->path, textOrEmpty(rows[0]), textOrEmpty(className));
    return amatOpenWrongClass;
  }
  if (version && strcmp(textOrEmpty(rows[1]), version) != 0) {
    amatSetMessage(
        "Not possible to read matrices from file \"%.400s\",\n"
        "because the version number  (= \"%.400s\") does not correspond to\n"
        "the required version number (= \"%.400s\").\n"
        "Note, that the version number is stored in the second row\n"
        "of the first matrix \"Aclass\" on file.\n",
        file->path, textOrEmpty(rows[1]), version);
    return amatOpenWrongVersion;
  }
  // The fourth row "binTrans" marks row-major storage. Binary headers then swap their dimensions,
  // and binary elements are placed row by row.
  if (cm->nrow >= 4 && rows[3] && strcmp(rows[3], "binTrans") == 0) file->transposed = 1;
  return amatOpenOk;
}

}  // namespace

// Bytes between the current position and the end of a regular file. For a size of 1000 and
// position 400 it gives 600; a position past the end gives 0, and a stream that is not a regular
// file gives -1.
int64_t amatRemainingBytes(FILE* stream) {
  struct stat st;
  if (fstat(fileno(stream), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  off_t position = ftello(stream);
  if (position < 0) return -1;
  return position < st.st_size ? static_cast<int64_t>(st.st_size - position) : 0;
}

const char* amatReadErrorText(FILE* stream, int error) {
  // At end of file the fixed end-of-file text replaces errno, which may hold an unrelated earlier
  // error.
  return !stream || feof(stream) ? AMAT_EOF_TEXT : amatErrorText(error);
}

void amatNumericDataFailed(const AmatGetFile* file, int32_t nrow, int32_t ncol) {
  amatSetMessage("Error when reading numeric data of matrix \"%.400s(%d,%d)\" from file\n\"%.400s\"\n",
                 textOrEmpty(file->header.name), nrow, ncol, file->path);
}

void amatTextDataFailed(const AmatGetFile* file, int32_t nrow, int32_t ncol, const char* reason) {
  amatSetMessage("Error reading data of text matrix \"%.40s(%d,%d)\" from file \"%.400s\":\n%.400s\n",
                 textOrEmpty(file->header.name), nrow, ncol, file->path, reason);
}

int amatGetOpen(const char* fileName, const char* className, const char* version,
                AmatGetFile* file) {
  // Cleared also when the name is missing: a failed open leaves it closed.
  if (file) memset(file, 0, sizeof *file);
  // The message is set before returning, like every other failure.
  if (!file || !fileName) {
    amatSetMessage(AMAT_NULL_MESSAGE);
    return amatOpenEnded;
  }
  FILE* stream = fopen(fileName, "r");
  if (!stream) return openFailed(fileName, errno);
  int c;
  int rc = readFirstCharacter(fileName, &stream, &c);
  if (rc != amatOpenOk) return rc;
  // Text files start with "#"; the character after it must be the format version "1".
  if (c == '#') {
    file->format = 0;
    c = fgetc(stream);
    if (c == EOF) {
      // Read before the message is built, so the code can tell an empty remainder from a read
      // error.
      bool atEnd = feof(stream);
      amatSetMessage("Error reading matrix header from file \"%.400s\":\n%.400s\n", fileName,
                     amatReadErrorText(stream, errno));
      fclose(stream);
      return atEnd ? amatOpenEnded : amatOpenFailed;
    }
    if (c != '1') {
      amatSetMessage(
          "Error reading format and version information in first line of \n"
          "file \"%.400s\": \"#%.400s\" expected, but \"#%c\" found.\n",
          fileName, "1", c);
      fclose(stream);
      return amatOpenFailed;
    }
  } else {
    // Binary files are reopened in "rb" mode, which also moves back to byte 0, since the first
    // byte was consumed by the check.
    file->format = 1;
    fclose(stream);
    stream = fopen(fileName, "rb");
    if (!stream) return openFailed(fileName, errno);
  }
  file->stream = stream;
  // The name is copied, so the record does not depend on the caller's string after opening.
  file->path = strdup(fileName);
  if (!file->path) {
    amatSetMessage(
        "Not possible to allocate enough storage in order to open\n"
        "file \"%.400s\" for reading of matrices:\n%.400s\n",
        fileName, amatErrorText(errno));
    // Closes the stream, which is already stored in the record.
    amatGetClose(file);
    return amatOpenFailed;
  }
  // Skipping the class matrix leaves classMatrix zeroed and transposed at 0.
  if (className && strcmp(className, kNoClass) == 0) return amatOpenOk;
  rc = readClassMatrix(file, className, version);
  // A failed class check closes the file, so only a successful open leaves the record open.
  if (rc != amatOpenOk) amatGetClose(file);
  return rc;
}

// Trimming is on: binary character rows lose trailing white space.
int amatGetMatrix(AmatGetFile* file, AmatMatrix* matrix) { return amatReadMatrix(file, matrix, 1); }

int amatReadMatrix(AmatGetFile* file, AmatMatrix* matrix, int trim) {
  if (!file || !matrix || !file->stream) {
    amatSetMessage(AMAT_NULL_MESSAGE);
    return amatReadFailed;
  }
  AmatMatrix* h = &file->header;
  // The header starts from the request's name and data with zero dimensions; the reader fills in
  // the stored values.
  amatSetMatrix(matrix->name, 0, 0, voidMatrix, matrix->data, h);
  const char* requiredName = matrix->name;
  int precision = 0;
  int rc = file->format == 1 ? amatReadBinaryHeader(file, requiredName, &precision)
                             : amatReadTextHeader(file, requiredName);
  if (rc != amatReadOk) return rc;
  // From here on a name that the header allocated belongs to this call.
  char* ownName = requiredName ? nullptr : h->name;

  // Results are built in a copy, so the request is only written after the elements have been read
  // successfully.
  AmatMatrix target = *matrix;
  AmatType stored = h->type;
  // A result of 1 (no elements) continues with the other checks; its message stays set.
  int check = amatCheckMatrix(file, matrix);
  if (check > 1) {
    rc = check;
  } else if (matrix->type < voidMatrix || matrix->type > doubleRowMatrix) {
    amatSetMessage(
        "Error should never occur when reading matrix \"%.400s(%d,%d)\"\n"
        "from file \"%.400s\" (matrix->type = %d)\n",
        h->name, h->nrow, h->ncol, file->path, static_cast<int>(matrix->type));
    rc = amatReadFailed;
  } else {
    rc = checkSize(file, stored, precision);
  }
  if (rc != amatReadOk) {
    free(ownName);
    return rc;
  }
  // A zero-element matrix is read with its message left in amatMessage.
  target.type = resultingType(matrix->type, stored);
  target.nrow = h->nrow;
  target.ncol = h->ncol;
  int firstRow = 0;
  // Caller storage is never freed here; only storage allocated in this call is released on
  // failure.
  bool allocated = !matrix->data;
  if (allocated) {
    rc = allocateData(file, &target);
  } else if (isRowType(target.type) && matrix->nextRow > 0) {
    // Caller row storage that already holds nextRow rows makes this read fill only the remaining
    // ones. With 5 rows and nextRow 3, 2 rows times ncol elements are read into rows 3 and 4; a
    // nextRow beyond nrow is clamped, so nothing is read.
    firstRow = matrix->nextRow < h->nrow ? matrix->nextRow : h->nrow;
  }
  if (rc == amatReadOk) {
    if (file->format == 1) {
      rc = amatReadData(file, &target, stored, precision, firstRow, trim);
    } else {
      // The text reader is given the remaining byte count as a bound, or -1 when it is unknown.
      rc = amatReadTextData(file, &target, firstRow, amatRemainingBytes(file->stream));
    }
    if (rc != amatReadOk && allocated) freeData(&target);
  }
  if (rc != amatReadOk) {
    free(ownName);
    // Only refusal and end of file keep their own codes; every other failure reports
    // amatReadFailed.
    return rc == amatReadRefused || rc == amatReadEnd ? rc : amatReadFailed;
  }
  target.name = requiredName ? matrix->name : ownName;
  // Row types record that all their rows are filled; a later read into the same storage starts
  // after them.
  target.nextRow = isRowType(target.type) ? target.nrow : 0;
  *matrix = target;
  return amatReadOk;
}

void amatGetClose(AmatGetFile* file) {
  // A record that is already closed, or was never opened, is left as it is.
  if (!file || !file->stream) return;
  fclose(file->stream);
  free(file->path);
  AmatMatrix* cm = &file->classMatrix;
  // The static names from readClassMatrix are detached before amatFreeMatrix, so they are never
  // freed.
  if (cm->name == kClassName || cm->name == kAclassName) cm->name = nullptr;
  amatFreeMatrix(cm);
  // Zeroing nulls the stream, so a second close returns at once.
  memset(file, 0, sizeof *file);
}

namespace {

// Words for the stored type in the messages; row types share the words of their element types.
const char* storedTypeWord(AmatType type) {
  switch (type) {
    case integerMatrix:
      return "integer";
    case realMatrix:
    case realRowMatrix:
      return "real";
    case doubleMatrix:
    case doubleRowMatrix:
      return "double";
    case charMatrix:
      return "char";
    default:
      return "unknown";
  }
}

bool isNumeric(AmatType type) {
  return type == integerMatrix || type == realMatrix || type == doubleMatrix ||
         type == realRowMatrix || type == doubleRowMatrix;
}

// which: "row dimension =", "column dimension <=" ...
int dimensionRefused(const AmatGetFile* file, const char* which, int64_t required) {
  const AmatMatrix* h = &file->header;
  amatSetMessage(
      "Error when reading matrix \"%.400s(%d,%d)\" from file \"%.400s\",\n"
      "because %s %lld required.\n",
      h->name, h->nrow, h->ncol, file->path, which, static_cast<long long>(required));
  return amatReadRefused;
}

}  // namespace

// 0 fits, 1 fits but has no elements, 2 refused, 4 impossible dimensions;
// the first failing test reports.
int amatCheckMatrix(const AmatGetFile* file, const AmatMatrix* request) {
  const AmatMatrix* h = &file->header;
  // Tests run in order: type, sign of dimensions, zero size, then the requested dimensions.
  if (request->type == charMatrix && h->type != charMatrix) {
    amatSetMessage(
        "Error when reading matrix \"%.400s(%d,%d)\" from file \"%.400s\",\n"
        "because matrix should be of type \"char\" and not of type \"%.400s\".\n",
        h->name, h->nrow, h->ncol, file->path, storedTypeWord(h->type));
    return amatReadRefused;
  }
  if (isNumeric(request->type) && !isNumeric(h->type)) {
    amatSetMessage(
        "Error when reading matrix \"%.400s(%d,%d)\" from file \"%.400s\",\n"
        "because matrix should be of type \"integer\", \"real\" or \"double\"\n"
        "and not of type \"%.400s\".\n",
        h->name, h->nrow, h->ncol, file->path, h->type == charMatrix ? "char" : "unknown");
    return amatReadRefused;
  }
  // Negative dimensions are damage, not refusal, so they return amatReadFailed.
  if (h->nrow < 0) {
    amatSetMessage(
        "Wrong row dimension (= %d) of matrix \"%.400s\" on file \"%.400s\".\n"
        "Dimension must be >= 0.\n",
        h->nrow, h->name, file->path);
    return amatReadFailed;
  }
  if (h->ncol < 0) {
    amatSetMessage(
        "Wrong column dimension (= %d) of matrix \"%.400s\" on file \"%.400s\".\n"
        "Dimension must be >= 0.\n",
        h->ncol, h->name, file->path);
    return amatReadFailed;
  }
  // Zero elements is not an error: the message is set, but callers continue and read an empty
  // matrix.
  if (h->nrow == 0 || h->ncol == 0) {
    amatSetMessage(
        "Error when reading matrix \"%.400s(%d,%d)\" from file \"%.400s\",\n"
        "because number of matrix elements is zero.\n",
        h->name, h->nrow, h->ncol, file->path);
    return 1;
  }
  // An exact size is required when positive; negative values set an upper bound. A request of -10
  // rows with 12 rows stored is refused as "row dimension <= 10".
  if (request->nrow > 0 && request->nrow != h->nrow)
    return dimensionRefused(file, "row dimension =", request->nrow);
  if (request->ncol > 0 && request->ncol != h->ncol)
    return dimensionRefused(file, "column dimension =", request->ncol);
  if (request->nrow < 0 && h->nrow > -static_cast<int64_t>(request->nrow))
    return dimensionRefused(file, "row dimension <=", -static_cast<int64_t>(request->nrow));
  if (request->ncol < 0 && h->ncol > -static_cast<int64_t>(request->ncol))
    return dimensionRefused(file, "column dimension <=", -static_cast<int64_t>(request->ncol));
  return amatReadOk;
}
