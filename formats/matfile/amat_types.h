#ifndef TVX_FORMATS_MATFILE_AMAT_TYPES_H
#define TVX_FORMATS_MATFILE_AMAT_TYPES_H

// Matrices of matrix files: the in-memory record shared by the reader
// (amat_read.h) and the writer (amat_write.h), and the library's message
// buffer.
//
// Dense data is column-major: element (i, j), counted from 0, is
// data[i + j * nrow], whatever the storage order of the file. Character
// matrices and row matrices hold arrays of row pointers instead.

#include <stdint.h>

enum AmatType : int32_t {
  voidMatrix = 0,       // no data; a read takes the type stored in the file
  integerMatrix = 1,    // nrow * ncol int32_t
  realMatrix = 2,       // nrow * ncol float
  doubleMatrix = 3,     // nrow * ncol double
  charMatrix = 4,       // nrow pointers to NUL-terminated rows (null: empty row)
  realRowMatrix = 5,    // rowsWanted pointers, the first nrow to rows of ncol float
  doubleRowMatrix = 6,  // rowsWanted pointers, the first nrow to rows of ncol double
};

struct AmatMatrix {
  char* name;
  int32_t nrow;
  int32_t ncol;  // of a charMatrix: the length of the longest row
  AmatType type;
  void* data;
  int32_t rowsWanted;  // row matrices: row pointers allocated in data
  int32_t nextRow;     // row matrices: next row to fill while reading
};

// Every failing operation of the library leaves its explanation here
// ("No message." until the first failure). Process-wide and unguarded.
enum { amatMessageSize = 1500 };
extern char amatMessage[amatMessageSize];

void amatInitMatrix(AmatMatrix* matrix);
void amatSetMatrix(char* name, int32_t nrow, int32_t ncol, AmatType type, void* data,
                   AmatMatrix* matrix);
// Frees the name, the first nrow rows of character and row matrices and the
// data (all from the C heap, as the reader allocates them), then clears the
// record. Not for records whose name or data the caller owns.
void amatFreeMatrix(AmatMatrix* matrix);
// Frees count texts and the array holding them.
void amatFreeStrings(char** texts, int count);

#endif
