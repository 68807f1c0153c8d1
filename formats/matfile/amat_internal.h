#ifndef TVX_FORMATS_MATFILE_AMAT_INTERNAL_H
#define TVX_FORMATS_MATFILE_AMAT_INTERNAL_H

// Shared inside formats/matfile only.

#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include "formats/matfile/amat_read.h"
#include "formats/matfile/amat_types.h"
#include "formats/matfile/amat_write.h"

#define AMAT_NULL_MESSAGE "Unexpected null-pointer"
#define AMAT_EOF_TEXT "End-Of-File reached."

// Type codes of binary files: 1000*M + 100*O + 10*P + T.
enum {
  amatCodeDouble = 0,
  amatCodeReal = 10,
  amatCodeInteger = 20,
  amatCodeChar = 51,
};

// Precision digit P of a type code.
enum {
  amatPrecisionDouble = 0,
  amatPrecisionReal = 1,
  amatPrecisionInteger = 2,
  amatPrecisionByte = 5,
};

void amatSetMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The system's text for an error number.
const char* amatErrorText(int error);

// Numbers from files are data: out-of-range values are clamped, never
// converted with undefined results. Integers: truncation toward zero into
// the int32 range, NaN as 0. Characters: truncation into 0..255, NaN as 0.
inline int32_t amatDoubleToInt(double v) {
  if (v != v) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

inline unsigned char amatDoubleToChar(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 255.0) return 255;
  return static_cast<unsigned char>(v);
}

// Reader steps (amat_read*.cpp). The header of the matrix being read is
// file->header; requiredName null accepts any name.
int amatReadBinaryHeader(AmatGetFile* file, const char* requiredName, int* precision);
int amatReadTextHeader(AmatGetFile* file, const char* requiredName);
int amatCheckMatrix(const AmatGetFile* file, const AmatMatrix* request);
// Reads the elements of file->header's matrix into target (allocated, of the
// resulting type), rows from firstRow on for row matrices.
int amatReadData(AmatGetFile* file, AmatMatrix* target, AmatType stored, int precision,
                 int firstRow, int trim);
int amatReadTextData(AmatGetFile* file, AmatMatrix* target, int firstRow, int64_t remaining);
int amatSkipComments(AmatGetFile* file);
// Stores element (i, j) of a numeric matrix, converted to its type.
void amatStoreElement(AmatMatrix* matrix, int32_t i, int32_t j, double value);
void amatUnescape(char* text);
// Bytes between the stream's position and the end of a regular file; -1 when
// the stream is no regular file or the position is unknown.
int64_t amatRemainingBytes(FILE* stream);
// "End-Of-File reached." at end of file, else the system's text.
const char* amatReadErrorText(FILE* stream, int error);
// The messages of a failed data read of file->header's matrix, given its
// dimensions; the character one with the reason (amatReadErrorText).
void amatNumericDataFailed(const AmatGetFile* file, int32_t nrow, int32_t ncol);
void amatTextDataFailed(const AmatGetFile* file, int32_t nrow, int32_t ncol, const char* reason);

// Writer steps (amat_write*.cpp); each returns 0, 1 or 4.
int amatPutBinaryMatrix(AmatPutFile* file, const AmatMatrix* matrix, char pad);
int amatPutTextMatrix(AmatPutFile* file, const AmatMatrix* matrix, const char* comment,
                      const char* const* rowComments, int indent);
int amatWriteFailed(const AmatPutFile* file, const AmatMatrix* matrix, int error);
const char* amatFileName(const AmatPutFile* file);

#endif
