#ifndef TVX_FORMATS_MATFILE_AMAT_WRITE_H
#define TVX_FORMATS_MATFILE_AMAT_WRITE_H

// Writing matrix files, binary or "#1" text: open a file with its class
// matrix, write whole matrices of every type, or grow one matrix row by row
// with its header kept valid after every row. Every failure leaves its
// explanation in amatMessage and returns a code.

#include <stdint.h>
#include <stdio.h>

#include "formats/matfile/amat_types.h"

enum {
  amatPutOk = 0,
  amatPutFailed = 1,
  amatPutNull = 4,  // a null argument
};

// The deferred patch of one element: armed by a user before a two-row matrix
// is written, its position recorded by that write, its value stored by the
// user and written by the next header rewrite of a binary row-wise matrix.
enum {
  amatPatchNone = 0,
  amatPatchArmed = 1,
  amatPatchRecorded = 2,
  amatPatchPending = 3,
};

struct AmatPutFile {
  char* path;                // owned copy of the file name; null for standard output
  FILE* stream;              // null when closed
  int format;                // 0 text, 1 binary
  int transposed;            // 1 "binTrans", 0 "binNormal"
  int isFile;                // 0 for standard output
  int32_t headerBuffer[5];   // type code, mrows, ncols, 0, namlen of the last binary matrix
  char* rowName;             // owned name of the matrix being written row by row
  fpos_t rowHeaderPosition;  // its header (binary) or the text after its name (text)
  AmatType rowType;          // realMatrix or doubleMatrix
  int32_t rowLength;         // elements per row
  int32_t rowsWritten;
  int patchState;        // amatPatch...
  fpos_t patchPosition;  // element (1, 0) of the two-row matrix written while armed
  double patchValue;
  int patchType;  // realRowMatrix: written as float; doubleRowMatrix: as double
};

// fileName null or empty writes to standard output. An empty or null class
// name writes no class matrix; a null version or description is written as
// " ". A failed open leaves the record closed.
int amatPutOpen(const char* fileName, int format, int transposed, const char* className,
                const char* version, const char* description, AmatPutFile* file);

int amatPutMatrix(AmatPutFile* file, AmatMatrix matrix);
// Comments (text files only): a comment line before the declaration, and one
// comment per row after it; indent k >= 1 puts k - 1 blanks and "# " before
// each escaped row comment, k <= 0 writes it unchanged.
int amatPutMatrixComment(AmatPutFile* file, AmatMatrix matrix, const char* comment,
                         const char* const* rowComments, int indent);
// pad: fills character rows shorter than the longest.
int amatPutMatrixLen(AmatPutFile* file, AmatMatrix matrix, char pad);
int amatPutMatrixAll(AmatPutFile* file, AmatMatrix matrix, const char* comment,
                     const char* const* rowComments, int indent, char pad);

// Row-wise writing of a realMatrix or doubleMatrix of ncol columns, in a file
// opened with transposed storage; nothing else may be written in between.
int amatPutRinit(AmatPutFile* file, const char* name, int32_t ncol, AmatType type);
// row: ncol floats or doubles. Appends it, rewrites the header and flushes;
// a failed rewrite or flush is a failure too (the row stays counted).
int amatPutRrow(AmatPutFile* file, const void* row);
int amatPutRclose(AmatPutFile* file);

// Closes the stream (standard output is only flushed) and frees the copies.
// 0, or 1 when the stream cannot be closed (data may be lost).
int amatPutClose(AmatPutFile* file);

// One matrix alone in a file without class matrix, normal storage.
int amatWriteFile(const char* fileName, int format, AmatMatrix matrix);

// Writes text, a newline as "\\n" and a backslash as "\\\\" when escape is
// set, then a newline when newline is set. Negative when a write failed.
int amatPutEscaped(FILE* stream, const char* text, int newline, int escape);

#endif
