#ifndef TVX_FORMATS_MATFILE_AMAT_READ_H
#define TVX_FORMATS_MATFILE_AMAT_READ_H

// Reading matrix files, binary or "#1" text: open a file and check its class
// matrix, then take its matrices one by one in file order. Every failure
// leaves its explanation in amatMessage and returns a code; nothing raises.
//
// Dimensions and lengths in a file are data: they are checked against each
// other and against the bytes the file still holds before anything is
// allocated, so a damaged file is refused, never a reason for a huge
// allocation.

#include <stdio.h>

#include "formats/matfile/amat_types.h"

struct AmatGetFile {
  char* path;              // owned copy of the file name
  FILE* stream;            // null when closed
  int format;              // 0 text, 1 binary
  int transposed;          // 1 when the class matrix names "binTrans" storage
  AmatMatrix classMatrix;  // read at opening; its name is static, its rows owned
  AmatMatrix header;       // scratch: the header of the matrix being read
};

// Result codes of amatGetOpen.
enum {
  amatOpenOk = 0,
  amatOpenNotChar = 1,  // the first matrix is not a character matrix
  amatOpenWrongClass = 2,
  amatOpenWrongVersion = 3,
  amatOpenEnded = 4,   // null argument, or the file ends before its class matrix
  amatOpenFailed = 5,  // cannot be opened or read, bad first line or class matrix
};

// Result codes of amatReadMatrix and amatGetMatrix.
enum {
  amatReadOk = 0,
  amatReadRefused = 2,  // the next matrix does not meet the request
  amatReadEnd = 3,      // the file ends where a matrix or a number should begin
  amatReadFailed = 4,   // any other failure, a damaged file included
};

// className "NoClass" skips the class matrix (the file has none); a null
// version accepts any. A failed open leaves the record closed.
int amatGetOpen(const char* fileName, const char* className, const char* version,
                AmatGetFile* file);
// The request: name null takes the next matrix whatever its name (the name
// read is allocated), non-null requires exactly that name; nrow and ncol > 0
// require that dimension, -k at most k, 0 anything; type is the element type
// wanted (voidMatrix: as stored); data null lets the reader allocate, else it
// is caller storage that already fits. trim (binary character matrices
// only): cut trailing white space from each row instead of trailing NULs.
// On success the request holds the matrix; on failure it is unchanged.
int amatReadMatrix(AmatGetFile* file, AmatMatrix* matrix, int trim);
int amatGetMatrix(AmatGetFile* file, AmatMatrix* matrix);  // trimming on
void amatGetClose(AmatGetFile* file);

#endif
