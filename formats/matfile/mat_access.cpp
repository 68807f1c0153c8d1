// Matrix files for compiled model functions: matrices and variables read into
// the thread's pools, written from model arrays, and a file's list of
// matrices.

#include "formats/matfile/mat_access.h"

#include <errno.h>
#include <limits.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/matfile/amat_internal.h"
#include "formats/matfile/amat_read.h"
#include "runtime/array_operations.h"
#include "runtime/array_values.h"
#include "runtime/errors.h"
#include "runtime/temporary_pools.h"
#include "runtime/thread_data.h"

namespace {

const char* const kNoClass = "NoClass";
const int kBinary = 1;
const char* const kSizeSuffix = ".size";

const char* const kNumericCondition =
    "amatrix.type==doubleMatrix || amatrix.type==realMatrix || amatrix.type==integerMatrix";
const char* const kNumericMessage = "No string matrices allowed";
const char* const kReadFailed = "Read of matrix failed";
const char* const kWriteFailed = "Write of matrix must succeed";

const char* textOrEmpty(const char* text) { return text ? text : ""; }

// An open file and the matrix in hand. Both are released before a model
// error is raised, so the jump leaves nothing behind.
struct Source {
  AmatGetFile file;
  AmatMatrix matrix;  // zeroed: none
};

int openSource(Source* s, const char* fileName) {
  memset(s, 0, sizeof *s);
  return amatGetOpen(fileName, kNoClass, nullptr, &s->file);
}

void release(Source* s) {
  amatFreeMatrix(&s->matrix);
  amatGetClose(&s->file);
}

// The next matrix whatever its name and type; the previous one is freed.
int readNext(Source* s, int trim) {
  amatFreeMatrix(&s->matrix);
  return amatReadMatrix(&s->file, &s->matrix, trim);
}

// Releases the source, then raises the model error (the message may be
// amatMessage, which releasing leaves alone).
void fail(Source* s, const char* condition, const char* message) {
  release(s);
  TarvexAssert(0, condition, message);
}

bool named(const AmatMatrix* m, const char* name) {
  return strcmp(textOrEmpty(m->name), textOrEmpty(name)) == 0;
}

bool isNumeric(AmatType type) {
  return type == integerMatrix || type == realMatrix || type == doubleMatrix;
}

// Element k of a dense numeric matrix, in its stored (column-major) order.
double numberAt(const AmatMatrix* m, long long k) {
  switch (m->type) {
    case integerMatrix:
      return static_cast<const int32_t*>(m->data)[k];
    case realMatrix:
      return static_cast<const float*>(m->data)[k];
    default:
      return static_cast<const double*>(m->data)[k];
  }
}

// --- pool requests ------------------------------------------------------------

// What a result takes from the thread's pools. The pools' own allocators
// raise their error when a request cannot be granted; that may happen only
// once no file or heap matrix is held, so requests are checked first.
struct PoolRequest {
  long long reals;
  long long integers;
  long long sizes;
  long long strings;
  long long text;  // bytes, terminators included
};

template <typename T>
bool fits(const T* place, const T* end, long long n) {
  return place && n >= 0 && n < end - place;
}

bool poolsGrant(const PoolRequest& r) {
  EnsureMarkInitializedFunction();
  ThreadData* td = ZUL_GetThreadData();
  if (!td || !td->EndRealbuffer) return false;
  const PoolPlaces& p = td->currentMark.place;
  return (r.reals == 0 || fits(p.Realbuffer, td->EndRealbuffer, r.reals)) &&
         (r.integers == 0 || fits(p.Integerbuffer, td->EndIntegerbuffer, r.integers)) &&
         (r.sizes == 0 || fits(p.Sizebuffer, td->EndSizebuffer, r.sizes)) &&
         (r.strings == 0 || fits(p.Stringbuffer, td->EndStringbuffer, r.strings)) &&
         (r.text == 0 || fits(td->stringmark, td->Endsimplestring, r.text));
}

int poolCount(long long n) { return n > INT_MAX ? -1 : static_cast<int>(n); }

// A copy of text in the string pool; null after the source was released and
// the pool's error raised.
const char* poolCopy(Source* s, const char* text) {
  size_t length = strlen(text);
  PoolRequest r = {};
  r.text = static_cast<long long>(length) + 1;
  if (!poolsGrant(r)) {
    release(s);
    AllocateSimpleString(length);
    return nullptr;
  }
  char* copy = AllocateSimpleString(length);
  memcpy(copy, text, length + 1);
  return copy;
}

// --- reading variables ----------------------------------------------------------

// The variable's matrix, after the optional size companion that gives its
// dims (ndims > 2). True with the matrix in s->matrix and dims filled (1 for
// dimensions the matrix does not give); false after a model error.
bool findVariable(Source* s, const char* fileName, const char* variableName, int ndims, int* dims,
                  int trim) {
  for (int k = 0; k < ndims; ++k) dims[k] = 1;
  const char* companion = nullptr;
  if (ndims > 2) {
    size_t length = strlen(textOrEmpty(variableName)) + strlen(kSizeSuffix);
    char* name = AllocateSimpleString(length);
    if (!name) return false;
    snprintf(name, length + 1, "%s%s", textOrEmpty(variableName), kSizeSuffix);
    companion = name;
  }
  bool sized = false;
  if (openSource(s, fileName) != amatOpenOk) {
    // Nothing was read: the variable is not found.
    fail(s, "found", kReadFailed);
    return false;
  }
  for (;;) {
    if (readNext(s, trim) > 1) {
      fail(s, "ret<=1", amatMessage);
      return false;
    }
    const AmatMatrix* m = &s->matrix;
    if (companion && named(m, companion) && m->nrow == ndims && m->ncol >= 1) {
      if (m->type != integerMatrix) {
        fail(s, "amatrix.type == integerMatrix", "Integer matrix required");
        return false;
      }
      for (int k = 0; k < ndims; ++k) dims[k] = static_cast<const int32_t*>(m->data)[k];
      sized = true;
      continue;
    }
    if (named(m, variableName)) break;
  }
  const AmatMatrix* m = &s->matrix;
  long long elements = static_cast<long long>(m->nrow) * m->ncol;
  if (!sized) {
    dims[0] = m->nrow;
    if (ndims >= 2) dims[1] = m->ncol;
  } else if (SizeProduct(ndims, dims) != elements) {
    // Dims from the companion must describe exactly the stored elements.
    fail(s, "SizeProduct(ndims, dims)==amatrix.nrow*amatrix.ncol",
         "Size matrix does not match the number of elements");
    return false;
  }
  return true;
}

// Elements taken from the variable's matrix: a vector takes its first nrow.
long long elementCount(const AmatMatrix* m, int ndims) {
  return ndims == 1 ? m->nrow : static_cast<long long>(m->nrow) * m->ncol;
}

bool readingDimsAllowed(int ndims) {
  if (ndims >= 1) return true;
  TarvexAssert(0, "(ndims >= 1)", "Current version can only read scalars, vectors, and matrices");
  return false;
}

template <typename A>
A emptyArray() {
  A a;
  a.ndims = 0;
  a.dims = nullptr;
  a.data = nullptr;
  return a;
}

// Reads matrices in turn up to the one named name: true with it in
// s->matrix and the file open, false after the model error.
bool findMatrix(Source* s, const char* fileName, const char* name) {
  if (openSource(s, fileName) != amatOpenOk) {
    fail(s, "ret==0", amatMessage);
    return false;
  }
  do {
    if (readNext(s, 1) > 1) {
      fail(s, "ret<=1", amatMessage);
      return false;
    }
  } while (!named(&s->matrix, name));
  return true;
}

bool isIntegerType(AmatType type) { return type == integerMatrix; }

// A Real or Integer variable: its elements in their stored order, converted.
template <typename A>
A readNumericArray(const char* fileName, const char* variableName, int ndims, bool (*accepts)(AmatType),
                   const char* condition, const char* message, long long PoolRequest::*pool,
                   decltype(A::data) (*allocate)(int)) {
  if (!readingDimsAllowed(ndims)) return emptyArray<A>();
  int* dims = AllocateSizebuffer(ndims);
  if (!dims) return emptyArray<A>();
  Source s;
  if (!findVariable(&s, fileName, variableName, ndims, dims, 1)) return emptyArray<A>();
  const AmatMatrix* m = &s.matrix;
  if (!accepts(m->type)) {
    fail(&s, condition, message);
    return emptyArray<A>();
  }
  long long n = elementCount(m, ndims);
  PoolRequest r = {};
  r.*pool = n;
  if (!poolsGrant(r)) {
    release(&s);
    allocate(poolCount(n));
    return emptyArray<A>();
  }
  A result;
  result.ndims = ndims;
  result.dims = dims;
  result.data = allocate(static_cast<int>(n));
  for (long long k = 0; k < n; ++k) result.data[k] = static_cast<decltype(+*result.data)>(numberAt(m, k));
  release(&s);
  return result;
}

// --- appending a matrix -------------------------------------------------------

struct MatrixList {
  AmatMatrix* items;
  int count;
  int capacity;
};

void freeList(MatrixList* list) {
  for (int k = 0; k < list->count; ++k) amatFreeMatrix(&list->items[k]);
  free(list->items);
  memset(list, 0, sizeof *list);
}

bool addToList(MatrixList* list, AmatMatrix* m) {
  if (list->count == list->capacity) {
    int capacity = list->capacity ? 2 * list->capacity : 16;
    void* grown = realloc(list->items, sizeof(AmatMatrix) * static_cast<size_t>(capacity));
    if (!grown) return false;
    list->items = static_cast<AmatMatrix*>(grown);
    list->capacity = capacity;
  }
  list->items[list->count++] = *m;
  amatInitMatrix(m);
  return true;
}

// Every matrix of an existing file except those named like the new one.
// Character rows are read untrimmed, so that they are written back as they
// were. False when the file cannot be read completely (amatMessage says why).
bool keepMatrices(const char* path, const char* newName, MatrixList* kept) {
  Source s;
  if (openSource(&s, path) != amatOpenOk) return false;
  for (;;) {
    int rc = readNext(&s, 0);
    if (rc == amatReadEnd && s.file.header.type == voidMatrix) break;  // ends before a header
    if (rc != amatReadOk) {
      release(&s);
      return false;
    }
    if (named(&s.matrix, newName)) continue;
    if (!addToList(kept, &s.matrix)) {
      release(&s);
      amatSetMessage("Not possible to allocate enough storage in order to keep the matrices of\nfile \"%.400s\"\n",
                     path);
      return false;
    }
  }
  release(&s);
  return true;
}

bool writeAll(const char* path, const MatrixList* kept, AmatMatrix m) {
  AmatPutFile out;
  if (amatPutOpen(path, kBinary, 0, nullptr, nullptr, nullptr, &out) != amatPutOk) return false;
  bool ok = true;
  // Rows read untrimmed lost only their NUL padding: NULs pad them again.
  for (int k = 0; k < kept->count && ok; ++k) ok = amatPutMatrixLen(&out, kept->items[k], '\0') == amatPutOk;
  ok = ok && amatPutMatrix(&out, m) == amatPutOk;
  if (!ok) {
    char reason[amatMessageSize];
    memcpy(reason, amatMessage, sizeof reason);
    amatPutClose(&out);
    memcpy(amatMessage, reason, sizeof reason);
    return false;
  }
  return amatPutClose(&out) == amatPutOk;
}

// Adds m to an existing file: its other matrices are read completely, the
// new content goes to a temporary file beside it, and only a complete file
// replaces the old one.
bool appendToExisting(const char* fileName, const struct stat* existing, AmatMatrix m) {
  // A link is followed: its target is the file to replace.
  char* path = realpath(fileName, nullptr);
  if (!path) {
    amatSetMessage("Not possible to open file \"%.400s\": %.400s\n", fileName, amatErrorText(errno));
    return false;
  }
  MatrixList kept = {};
  bool ok = keepMatrices(path, m.name, &kept);
  char* temporary = nullptr;
  if (ok) {
    size_t length = strlen(path) + 8;
    temporary = static_cast<char*>(malloc(length));
    int fd = -1;
    if (temporary) {
      snprintf(temporary, length, "%s.XXXXXX", path);
      fd = mkstemp(temporary);
    }
    if (fd < 0) {
      amatSetMessage(
          "Error opening file \"%.400s\": %.400s, please make sure it is a valid file name and "
          "the running process have write access to the current working directory\n",
          fileName, amatErrorText(temporary ? errno : ENOMEM));
      free(temporary);
      temporary = nullptr;
      ok = false;
    } else {
      fchmod(fd, existing->st_mode & 07777);
      close(fd);
      ok = writeAll(temporary, &kept, m);
      if (ok && rename(temporary, path) != 0) {
        amatSetMessage("Error when replacing file \"%.400s\": %.400s\n", fileName, amatErrorText(errno));
        ok = false;
      }
      if (!ok) remove(temporary);
    }
  }
  freeList(&kept);
  free(temporary);
  free(path);
  return ok;
}

bool refuseEmptyName(const char* fileName) {
  if (fileName && fileName[0]) return false;
  // An empty name would write to the process's standard output.
  amatSetMessage(
      "Error opening file \"%.400s\": %.400s, please make sure it is a valid file name and "
      "the running process have write access to the current working directory\n",
      textOrEmpty(fileName), amatErrorText(ENOENT));
  return true;
}

// --- writing variables ----------------------------------------------------------

AmatType matrixTypeOf(int type) {
  switch (type) {
    case matInteger:
      return integerMatrix;
    case matReal:
      return doubleMatrix;
    default:
      return charMatrix;
  }
}

// Writes one array variable: a companion and numel x 1, or dims[0] x dims[1].
int putArrayVariable(AmatPutFile* file, const char* name, int type, int ndims, const int* dims,
                     void* data) {
  bool companion = ndims > 2 || (type == matString && ndims > 1);
  AmatMatrix m;
  if (companion) {
    int numel = SizeProduct(ndims, dims);
    if (numel < 0) {
      amatSetMessage("Wrong dimensions of variable \"%.400s\"\n", name);
      return amatPutFailed;
    }
    int rc = matWriteSizeMatrix(file, ndims, dims, name);
    if (rc != amatPutOk) return rc;
    amatSetMatrix(const_cast<char*>(name), numel, 1, matrixTypeOf(type), data, &m);
  } else {
    int rows = ndims >= 1 ? dims[0] : 1;
    int columns = ndims > 1 ? dims[1] : 1;
    amatSetMatrix(const_cast<char*>(name), rows, columns, matrixTypeOf(type), data, &m);
  }
  // Texts are padded with NULs, which reading drops: they come back unchanged.
  return amatPutMatrixLen(file, m, '\0');
}

}  // namespace

RealArray matReadRealMatrix(const char* fileName, const char* matrixName, int rows, int columns) {
  RealArray result = RealTemporaryArray(2, rows, columns);
  Source s;
  if (!findMatrix(&s, fileName, matrixName)) return result;
  const AmatMatrix* m = &s.matrix;
  if (!(rows == m->nrow && columns == m->ncol)) {
    fail(&s, "rows==amatrix.nrow && cols==amatrix.ncol", "Matrix dimension incorrect");
    return result;
  }
  if (!isNumeric(m->type)) {
    fail(&s, kNumericCondition, kNumericMessage);
    return result;
  }
  if (result.data) {
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < columns; ++j)
        result.data[static_cast<long long>(i) * columns + j] =
            numberAt(m, i + static_cast<long long>(j) * rows);
  }
  release(&s);
  return result;
}

IntegerArray matReadMatrixSize(const char* fileName, const char* matrixName) {
  IntegerArray result = IntegerTemporaryArray(1, 2);
  Source s;
  if (!findMatrix(&s, fileName, matrixName)) return result;
  if (result.data) {
    result.data[0] = s.matrix.nrow;
    result.data[1] = s.matrix.ncol;
  }
  release(&s);
  return result;
}

StringArray matReadMatrixNames(const char* fileName) {
  Source s;
  if (openSource(&s, fileName) != amatOpenOk) {
    fail(&s, "ret==0", amatMessage);
    return emptyArray<StringArray>();
  }
  int count = 0;
  while (readNext(&s, 1) == amatReadOk) ++count;
  release(&s);
  StringArray names = StringTemporaryArray(2, count, 2);
  if (!names.data) return names;
  for (int k = 0; k < 2 * count; ++k) names.data[k] = "";
  // The file may have changed since it was counted: at most count rows.
  if (openSource(&s, fileName) != amatOpenOk) {
    release(&s);
    return names;
  }
  for (int k = 0; k < count && readNext(&s, 1) == amatReadOk; ++k) {
    const char* name = poolCopy(&s, s.matrix.name);
    if (!name) return names;
    names.data[2 * k] = name;
    switch (s.matrix.type) {
      case integerMatrix:
        names.data[2 * k + 1] = "Integer";
        break;
      case realMatrix:
      case doubleMatrix:
        names.data[2 * k + 1] = "Real";
        break;
      default:
        names.data[2 * k + 1] = "Unknown";
        break;
    }
  }
  release(&s);
  return names;
}

int matWriteRealMatrix(const char* fileName, const char* matrixName, RealArray matrix, int append) {
  if (matrix.ndims != 2) {
    TarvexAssert(0, "mat.ndims==2", "Only writing of matrices");
    return 0;
  }
  RealArray columnMajor = RealReverseDimensions(matrix);
  if (!columnMajor.data && RealNrElements(matrix) > 0) return 0;
  AmatMatrix m;
  amatSetMatrix(const_cast<char*>(textOrEmpty(matrixName)), matrix.dims[0], matrix.dims[1],
                doubleMatrix, columnMajor.data, &m);
  if (refuseEmptyName(fileName)) return 0;
  struct stat existing;
  if (append && stat(fileName, &existing) == 0 && existing.st_size > 0)
    return appendToExisting(fileName, &existing, m) ? 1 : 0;
  // A missing or empty file holds nothing to keep.
  return amatWriteFile(fileName, kBinary, m) == amatPutOk ? 1 : 0;
}

RealArray matReadRealArray(const char* fileName, const char* variableName, int ndims) {
  return readNumericArray<RealArray>(fileName, variableName, ndims, isNumeric, kNumericCondition,
                                     kNumericMessage, &PoolRequest::reals, AllocateRealbuffer);
}

IntegerArray matReadIntegerArray(const char* fileName, const char* variableName, int ndims) {
  return readNumericArray<IntegerArray>(fileName, variableName, ndims, isIntegerType,
                                        "amatrix.type==integerMatrix", "Integer matrix required",
                                        &PoolRequest::integers, AllocateIntegerbuffer);
}

StringArray matReadStringArray(const char* fileName, const char* variableName, int ndims) {
  if (!readingDimsAllowed(ndims)) return emptyArray<StringArray>();
  if (ndims != 1) {
    TarvexAssert(0, "(ndims<=1)&&(ndims>=1)", "Current version can only read scalars and vectors");
    return emptyArray<StringArray>();
  }
  int* dims = AllocateSizebuffer(1);
  if (!dims) return emptyArray<StringArray>();
  Source s;
  // Untrimmed: trailing blanks are part of the texts.
  if (!findVariable(&s, fileName, variableName, 1, dims, 0)) return emptyArray<StringArray>();
  const AmatMatrix* m = &s.matrix;
  if (m->type != charMatrix) {
    fail(&s, "amatrix.type == charMatrix", "Only string matrices allowed");
    return emptyArray<StringArray>();
  }
  const char* const* rows = static_cast<const char* const*>(m->data);
  PoolRequest r = {};
  r.strings = m->nrow;
  for (int i = 0; i < m->nrow; ++i) r.text += static_cast<long long>(strlen(textOrEmpty(rows[i]))) + 1;
  if (!poolsGrant(r)) {
    release(&s);
    AllocateStringbuffer(m->nrow);
    AllocateSimpleString(static_cast<size_t>(r.text > 0 ? r.text - 1 : 0));
    return emptyArray<StringArray>();
  }
  const char** data = AllocateStringbuffer(m->nrow);
  char* text = r.text > 0 ? AllocateSimpleString(static_cast<size_t>(r.text - 1)) : nullptr;
  for (int i = 0; i < m->nrow; ++i) {
    size_t length = strlen(textOrEmpty(rows[i]));
    memcpy(text, textOrEmpty(rows[i]), length + 1);
    data[i] = text;
    text += length + 1;
  }
  release(&s);
  StringArray result = {1, dims, data};
  return result;
}

double matReadRealScalar(const char* fileName, const char* variableName) {
  RealArray a = matReadRealArray(fileName, variableName, 2);
  return a.data ? RealScalar(a) : 0.0;
}

int matReadIntegerScalar(const char* fileName, const char* variableName) {
  IntegerArray a = matReadIntegerArray(fileName, variableName, 2);
  return a.data ? IntegerScalar(a) : 0;
}

const char* matReadStringScalar(const char* fileName, const char* variableName) {
  StringArray a = matReadStringArray(fileName, variableName, 1);
  return a.data ? StringScalar(a) : "";
}

int matWriteSizeMatrix(AmatPutFile* file, int ndims, const int* dims, const char* variableName) {
  size_t length = strlen(textOrEmpty(variableName)) + strlen(kSizeSuffix) + 1;
  char* name = static_cast<char*>(malloc(length));
  if (!name) {
    amatSetMessage("Not possible to allocate enough storage for the size of variable \"%.400s\"\n",
                   textOrEmpty(variableName));
    return amatPutFailed;
  }
  snprintf(name, length, "%s%s", textOrEmpty(variableName), kSizeSuffix);
  AmatMatrix m;
  amatSetMatrix(name, ndims, 1, integerMatrix, const_cast<int*>(dims), &m);
  int rc = amatPutMatrix(file, m);
  free(name);
  return rc;
}

void matWriteVariables(const char* fileName, int count, ...) {
  AmatPutFile file;
  if (refuseEmptyName(fileName) ||
      amatPutOpen(fileName, kBinary, 0, nullptr, nullptr, nullptr, &file) != amatPutOk) {
    TarvexAssert(0, "false", "failed to open output file");
    return;
  }
  va_list args;
  va_start(args, count);
  int rc = amatPutOk;
  for (int k = 0; k < count && rc == amatPutOk; ++k) {
    const char* name = va_arg(args, const char*);
    int type = va_arg(args, int);
    int ndims = va_arg(args, int);
    if (type != matInteger && type != matReal && type != matString) {
      // The value cannot even be taken from the list.
      va_end(args);
      amatPutClose(&file);
      TarvexAssert(0, "(type==1) || (type==3) || (type==4)",
                   "Only Integer, Real and String variables can be written");
      return;
    }
    AmatMatrix m;
    if (ndims == 0 && type == matInteger) {
      int value = va_arg(args, int);
      amatSetMatrix(const_cast<char*>(name), 1, 1, integerMatrix, &value, &m);
      rc = amatPutMatrix(&file, m);
    } else if (ndims == 0 && type == matReal) {
      double value = va_arg(args, double);
      amatSetMatrix(const_cast<char*>(name), 1, 1, doubleMatrix, &value, &m);
      rc = amatPutMatrix(&file, m);
    } else if (ndims == 0) {
      const char* value = va_arg(args, const char*);
      amatSetMatrix(const_cast<char*>(name), 1, 1, charMatrix, &value, &m);
      rc = amatPutMatrixLen(&file, m, '\0');
    } else if (type == matInteger) {
      IntegerArray a = va_arg(args, IntegerArray);
      rc = putArrayVariable(&file, name, type, a.ndims, a.dims, a.data);
    } else if (type == matReal) {
      RealArray a = va_arg(args, RealArray);
      rc = putArrayVariable(&file, name, type, a.ndims, a.dims, a.data);
    } else {
      StringArray a = va_arg(args, StringArray);
      rc = putArrayVariable(&file, name, type, a.ndims, a.dims, const_cast<char**>(a.data));
    }
  }
  va_end(args);
  if (rc != amatPutOk) {
    amatPutClose(&file);
    TarvexAssert(0, "ret==0", kWriteFailed);
    return;
  }
  // A failed close can lose what was written.
  if (amatPutClose(&file) != amatPutOk) TarvexAssert(0, "ret==0", kWriteFailed);
}
