#ifndef TVX_FORMATS_MATFILE_MAT_ACCESS_H
#define TVX_FORMATS_MATFILE_MAT_ACCESS_H

// Matrix files as compiled model functions see them. Files are read without
// a class matrix and written without one. The functions run inside a model
// evaluation: results are arrays in the thread's temporary pools (texts in
// its string pool), and a failure raises a model error (TarvexAssert) after
// the file and the matrix in hand have been released; when nothing is armed
// the error is reported and an empty result returned.
//
// Two conventions for array data:
// - the matrix functions (matReadRealMatrix, matWriteRealMatrix) store a
//   model matrix [i, j] as the file's matrix element (i, j);
// - the variable functions (matRead...Array, matWriteVariables) store the
//   model array's elements in its own row-major order, as a dims[0] x dims[1]
//   matrix, or numel x 1 after a "<name>.size" companion holding the dims.

#include "formats/matfile/amat_write.h"
#include "runtime/array_types.h"

RealArray matReadRealMatrix(const char* fileName, const char* matrixName, int rows, int columns);
// {nrow, ncol} of the named matrix.
IntegerArray matReadMatrixSize(const char* fileName, const char* matrixName);
// [n, 2]: name and type word ("Integer", "Real" or "Unknown") of every matrix.
StringArray matReadMatrixNames(const char* fileName);
// 1 when written, 0 when not (amatMessage tells why; no model error). With
// append the file's other matrices are kept, in their order, before the new
// one; the file is replaced only once the new content is complete.
int matWriteRealMatrix(const char* fileName, const char* matrixName, RealArray matrix, int append);

double matReadRealScalar(const char* fileName, const char* variableName);
RealArray matReadRealArray(const char* fileName, const char* variableName, int ndims);
int matReadIntegerScalar(const char* fileName, const char* variableName);
IntegerArray matReadIntegerArray(const char* fileName, const char* variableName, int ndims);
const char* matReadStringScalar(const char* fileName, const char* variableName);
// ndims must be 1.
StringArray matReadStringArray(const char* fileName, const char* variableName, int ndims);

// Type codes of matWriteVariables.
enum MatVariableType { matInteger = 1, matReal = 3, matString = 4 };

// Writes count variables to a new file. Per variable: the name (const char*),
// the type code (int), ndims (int); then for ndims 0 the value (int, double
// or const char*), else the array (IntegerArray, RealArray or StringArray,
// by value).
void matWriteVariables(const char* fileName, int count, ...);
// The companion "<variableName>.size": an integerMatrix ndims x 1 of dims.
int matWriteSizeMatrix(AmatPutFile* file, int ndims, const int* dims, const char* variableName);

#endif
