// Binary matrices: header and name, then the elements in normal or
// transposed storage; character rows padded to the longest.

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "formats/matfile/amat_internal.h"

namespace {

// Elements gathered from scattered places are written in blocks.
struct BlockWriter {
  FILE* stream;
  size_t used;
  // Turns false at the first failed write and stays false; later flushes then discard their bytes.
  bool ok;
  unsigned char block[4096];
};

// Writes the buffered bytes only while ok, and always empties the buffer.
void flushBlock(BlockWriter* w) {
  if (w->ok && w->used && fwrite(w->block, 1, w->used, w->stream) != w->used) w->ok = false;
  w->used = 0;
}

void putBytes(BlockWriter* w, const void* bytes, size_t n) {
  // Flushes first when the bytes would not fit; callers pass at most 8 bytes at a time, far below
  // the 4096-byte block.
  if (w->used + n > sizeof w->block) flushBlock(w);
  memcpy(w->block + w->used, bytes, n);
  w->used += n;
}

void startBlocks(BlockWriter* w, FILE* stream) {
  w->stream = stream;
  w->used = 0;
  w->ok = true;
}

// Four bytes for integer and real types, eight for double types; character data is written byte by
// byte in putChar.
int elementBytes(AmatType type) {
  return type == integerMatrix || type == realMatrix || type == realRowMatrix ? 4 : 8;
}

// Dense and row real share the real code; double and double row reach the default.
int32_t typeCode(AmatType type) {
  switch (type) {
    case integerMatrix:
      return amatCodeInteger;
    case realMatrix:
    case realRowMatrix:
      return amatCodeReal;
    case charMatrix:
      return amatCodeChar;
    default:
      return amatCodeDouble;
  }
}

// The five header words and the name with its NUL; nrow x ncol as the
// matrix has them, stored swapped in transposed storage.
bool putHeader(AmatPutFile* file, int32_t code, const char* name, int32_t nrow, int32_t ncol) {
  int32_t* h = file->headerBuffer;
  h[0] = code;
  // Example: a 2 x 3 matrix is stored with 3 then 2 in transposed storage. The words stay in
  // headerBuffer after the write.
  h[1] = file->transposed ? ncol : nrow;
  h[2] = file->transposed ? nrow : ncol;
  h[3] = 0;
  size_t length = strlen(name) + 1;
  // The length counts the name's NUL, so the name "A" gives 2.
  h[4] = static_cast<int32_t>(length);
  return fwrite(h, sizeof(int32_t), 5, file->stream) == 5 &&
         fwrite(name, 1, length, file->stream) == length;
}

// Row matrices are addressed through their row pointers, dense ones column-major as data[i + j *
// nrow], both scaled by the element size.
const unsigned char* elementAddress(const AmatMatrix* m, int32_t i, int32_t j, int size) {
  if (m->type == realRowMatrix || m->type == doubleRowMatrix) {
    return static_cast<const unsigned char* const*>(m->data)[i] + static_cast<size_t>(j) * size;
  }
  size_t at = static_cast<size_t>(i) + static_cast<size_t>(j) * static_cast<size_t>(m->nrow);
  return static_cast<const unsigned char*>(m->data) + at * size;
}

// Dense and row matrices. A two-row real or double matrix written while the
// patch is armed records where its element (1, 0) lies.
bool putNumeric(AmatPutFile* file, const AmatMatrix* m) {
  const int size = elementBytes(m->type);
  const bool dense = m->type == integerMatrix || m->type == realMatrix || m->type == doubleMatrix;
  const bool recordPatch = file->transposed && file->patchState == amatPatchArmed && m->nrow == 2 &&
                           (m->type == realMatrix || m->type == doubleMatrix);
  bool patchTaken = false;
  if (!putHeader(file, typeCode(m->type), m->name, m->nrow, m->ncol)) return false;
  const size_t count = static_cast<size_t>(m->nrow) * static_cast<size_t>(m->ncol);
  // An empty matrix is only its header and name.
  if (count == 0) return true;
  // Column-major memory already matches normal storage, so the dense array goes out in one write.
  if (dense && !file->transposed) {
    return fwrite(m->data, static_cast<size_t>(size), count, file->stream) == count;
  }
  // In transposed storage each row of a row matrix is contiguous in memory and in the file, so it
  // is written whole.
  if (!dense && file->transposed) {
    const void* const* rows = static_cast<const void* const*>(m->data);
    for (int32_t i = 0; i < m->nrow; i++) {
      if (fwrite(rows[i], static_cast<size_t>(size), static_cast<size_t>(m->ncol), file->stream) !=
          static_cast<size_t>(m->ncol)) {
        return false;
      }
    }
    return true;
  }
  // The remaining combinations gather elements one by one into blocks: transposed storage goes row
  // by row, normal storage column by column.
  BlockWriter w;
  startBlocks(&w, file->stream);
  if (file->transposed) {
    for (int32_t i = 0; i < m->nrow && w.ok; i++) {
      // Flushing before row 1 leaves the stream exactly at element (1, 0), whose position is
      // saved; if flushing or fgetpos fails, the position is cleared and the patch is not
      // recorded.
      if (recordPatch && i == 1) {
        flushBlock(&w);
        patchTaken = w.ok && fgetpos(file->stream, &file->patchPosition) == 0;
        if (!patchTaken) memset(&file->patchPosition, 0, sizeof file->patchPosition);
      }
      for (int32_t j = 0; j < m->ncol; j++) putBytes(&w, elementAddress(m, i, j, size), size);
    }
  } else {
    for (int32_t j = 0; j < m->ncol; j++) {
      for (int32_t i = 0; i < m->nrow; i++) putBytes(&w, elementAddress(m, i, j, size), size);
    }
  }
  flushBlock(&w);
  // The patch becomes recorded only when the whole write succeeded; patchType says whether the
  // later value is written as double or as float.
  if (w.ok && patchTaken) {
    file->patchType = m->type == doubleMatrix ? doubleRowMatrix : realRowMatrix;
    file->patchState = amatPatchRecorded;
  }
  return w.ok;
}

// Character rows: L = the longest row; shorter rows are filled up with pad.
int putChar(AmatPutFile* file, const AmatMatrix* m, char pad) {
  const char* const* rows = static_cast<const char* const*>(m->data);
  // At least one slot is allocated, so an empty matrix still gets a buffer.
  size_t* lengths = static_cast<size_t*>(malloc(sizeof(size_t) * (m->nrow > 0 ? m->nrow : 1)));
  if (!lengths) return amatWriteFailed(file, m, ENOMEM);
  size_t longest = 0;
  for (int32_t i = 0; i < m->nrow; i++) {
    // A null row has length 0 and is written as pad only.
    lengths[i] = rows[i] ? strlen(rows[i]) : 0;
    if (lengths[i] > longest) longest = lengths[i];
  }
  BlockWriter w;
  startBlocks(&w, file->stream);
  // The header's result seeds ok, so no data follows a failed header.
  w.ok = putHeader(file, amatCodeChar, m->name, m->nrow, static_cast<int32_t>(longest));
  if (file->transposed) {
    for (int32_t i = 0; i < m->nrow && w.ok; i++) {
      for (size_t j = 0; j < longest; j++) putBytes(&w, j < lengths[i] ? &rows[i][j] : &pad, 1);
    }
  } else {
    // Normal storage writes character j of every row before character j + 1. Example: rows "ab"
    // and "c" with pad '.' give a, c, b, '.' in normal storage and a, b, c, '.' in transposed
    // storage.
    for (size_t j = 0; j < longest && w.ok; j++) {
      for (int32_t i = 0; i < m->nrow; i++) putBytes(&w, j < lengths[i] ? &rows[i][j] : &pad, 1);
    }
  }
  flushBlock(&w);
  free(lengths);
  // The message takes errno as left by the failed write.
  return w.ok ? amatPutOk : amatWriteFailed(file, m, errno);
}

}  // namespace

int amatPutBinaryMatrix(AmatPutFile* file, const AmatMatrix* matrix, char pad) {
  if (matrix->type == charMatrix) return putChar(file, matrix, pad);
  return putNumeric(file, matrix) ? amatPutOk : amatWriteFailed(file, matrix, errno);
}
