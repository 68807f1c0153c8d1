// Trajectory records and trajectory files: the signal directory, complete
// data matrices and one data matrix written row by row.

#include "formats/matfile/atraj.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "formats/matfile/amat_internal.h"

namespace {

// Class name and version given to amatPutOpen for the class matrix.
const char* const kClass = "Atrajectory";
const char* const kVersion = "1.1";

// Columns of "dataInfo": data matrix, signed column, interpolation,
// extrapolation.
const int32_t kInfoColumns = 4;

// In front of "dataInfo" in text files.
const char* const kDataInfoComment =
    "\n"
    "# Matrix with 4 columns defining the data of the signals:\n"
    "#\n"
    "# dataInfo(i,1)=    j: name i data is stored in matrix \"data_j\".\n"
    "#                      (1,1)=0, means that name(1) is used as abscissa\n"
    "#                      for ALL data matrices!\n"
    "#\n"
    "# dataInfo(i,2)=    k: name i data is stored in column abs(k) of matrix\n"
    "#                      data_j with sign(k) used as sign.\n"
    "#\n"
    "# dataInfo(i,3)=    0: Linear interpolation of the column data\n"
    "#              = 1..4: Piecewise convex hermite spline interpolation\n"
    "#                      of the column data. Curve is differentiable upto\n"
    "#                      order 1..4. The spline is defined by a polygon.\n"
    "#                      It touches the polygon in the middle of every segment\n"
    "#                      and at the beginning and final point. Between such\n"
    "#                      points the spline is convex. The polygon is also the\n"
    "#                      convex envelope of the spline.\n"
    "#\n"
    "# dataInfo(i,4)=   -1: name i is not defined outside of the defined time range\n"
    "#              =    0: Keep first/last value outside of time range\n"
    "#              =    1: Linear interpolation through first/last two points outside\n"
    "#                      of time range.\n"
    "#";

// Signal names follow each "dataInfo" row as "   # name".
const int kRowCommentIndent = 4;

// Returns 1 so that callers can write "return storageFailed()".
int storageFailed() {
  amatSetMessage("Not possible to allocate enough storage for a trajectory:\n%.400s\n",
                 amatErrorText(errno));
  return 1;
}

int negativeArgument(const char* argument, int value, const char* function) {
  amatSetMessage("Input argument %.400s=%d of function %.400s must be >= 0.\n", argument, value,
                 function);
  return 1;
}

// Any unknown kind gives realMatrix, the same as atrajRealData.
AmatType dataType(int kind) {
  switch (kind) {
    case atrajDoubleData:
      return doubleMatrix;
    case atrajRealRowData:
      return realRowMatrix;
    case atrajDoubleRowData:
      return doubleRowMatrix;
    default:
      return realMatrix;
  }
}

// A matrix record with an allocated name and no elements.
bool nameMatrix(AmatMatrix* matrix, const char* name, AmatType type, int32_t ncol) {
  // The record is reset before the name is set. A failed strdup therefore leaves a null name,
  // which freeName handles.
  amatInitMatrix(matrix);
  matrix->name = strdup(name);
  matrix->type = type;
  matrix->ncol = ncol;
  return matrix->name != nullptr;
}

// Drops the element storage of a matrix without freeing it: only the name
// stays.
void keepOnlyName(AmatMatrix* matrix) {
  // The name is saved because amatInitMatrix resets the whole record.
  char* name = matrix->name;
  amatInitMatrix(matrix);
  matrix->name = name;
}

void freeName(AmatMatrix* matrix) {
  // Only the name is freed. The element storage belongs to whoever put it there.
  free(matrix->name);
  amatInitMatrix(matrix);
}

// Closes after a failure without losing the failure's explanation.
int closeFailed(AmatPutFile* file) {
  // amatPutClose may overwrite amatMessage, so the earlier failure's message is copied aside and
  // restored. Always returns 1.
  char kept[amatMessageSize];
  memcpy(kept, amatMessage, sizeof kept);
  amatPutClose(file);
  memcpy(amatMessage, kept, sizeof kept);
  return 1;
}

int putDirectory(AmatPutFile* file, const Atrajectory* traj) {
  if (amatPutMatrix(file, traj->name) != amatPutOk) return 1;
  if (amatPutMatrix(file, traj->description) != amatPutOk) return 1;
  // The row comments are the signal names, when there is one per row.
  const char* const* names = nullptr;
  // Names serve as row comments only when "name" is a character matrix with data and at least as
  // many rows as "dataInfo". This keeps rowComments[i] within the array for every dataInfo row.
  if (traj->name.type == charMatrix && traj->name.data && traj->name.nrow >= traj->info.nrow)
    names = static_cast<const char* const*>(traj->name.data);
  // An indent of 4 puts "   # name" after each dataInfo row.
  return amatPutMatrixComment(file, traj->info, kDataInfoComment, names, kRowCommentIndent) ==
                 amatPutOk
             ? 0
             : 1;
}

}  // namespace

int atrajInit(Atrajectory* traj, int nData, int kind) {
  if (!traj) return 0;
  // Zeroing first lets atrajFree release only what was made, and gives atrajResize the nData of 0
  // it requires. A negative nData returns 1 after zeroing, with nothing allocated.
  memset(traj, 0, sizeof *traj);
  if (nData < 0) return negativeArgument("nData", nData, "atrajInit");
  if (!nameMatrix(&traj->name, "name", charMatrix, 0) ||
      !nameMatrix(&traj->description, "description", charMatrix, 0) ||
      !nameMatrix(&traj->info, "dataInfo", integerMatrix, kInfoColumns)) {
    storageFailed();
    atrajFree(traj);
    return 1;
  }
  // With nData 0, atrajResize returns at once and no data array exists.
  if (atrajResize(traj, nData, kind) != 0) {
    atrajFree(traj);
    return 1;
  }
  return 0;
}

int atrajResize(Atrajectory* traj, int nDataNew, int kind) {
  if (!traj) {
    amatSetMessage(AMAT_NULL_MESSAGE);
    return 1;
  }
  // A request for 0 matrices succeeds at once and leaves any existing data alone.
  if (nDataNew == 0) return 0;
  if (nDataNew < 0) return negativeArgument("nDataNew", nDataNew, "atrajResize");
  // Only a trajectory without data matrices can be resized, so existing matrices are never
  // replaced.
  if (traj->nData != 0) {
    amatSetMessage("traj->nData (=%d) of function %.400s must be zero.\n", traj->nData,
                   "atrajResize");
    return 1;
  }
  // calloc zeroes every record. nData is set before the loop, so after a failed nameMatrix
  // atrajFree still visits all entries; the ones not reached yet have null names.
  traj->data = static_cast<AmatMatrix*>(calloc(static_cast<size_t>(nDataNew), sizeof(AmatMatrix)));
  if (!traj->data) return storageFailed();
  traj->nData = nDataNew;
  for (int j = 0; j < nDataNew; j++) {
    char name[32];
    // j = 0 gives "data_1".
    snprintf(name, sizeof name, "data_%d", j + 1);
    // The matrices made so far stay for atrajFree.
    if (!nameMatrix(&traj->data[j], name, dataType(kind), 0)) return storageFailed();
  }
  return 0;
}

void atrajFree(Atrajectory* traj) {
  if (!traj) return;
  free(traj->classDescription);
  freeName(&traj->name);
  freeName(&traj->description);
  freeName(&traj->info);
  if (traj->evaluationHelper) {
    free(traj->evaluationHelper->first);
    free(traj->evaluationHelper->second);
    free(traj->evaluationHelper);
  }
  for (int j = 0; traj->data && j < traj->nData; j++) freeName(&traj->data[j]);
  free(traj->data);
  // Zeroing leaves only null pointers, so a second atrajFree frees nothing twice.
  memset(traj, 0, sizeof *traj);
}

int atrajPutOpen(const char* fileName, Atrajectory* traj, int index, int format,
                 AmatPutFile* file) {
  if (!traj) {
    amatSetMessage(AMAT_NULL_MESSAGE);
    return 1;
  }
  if (amatPutOpen(fileName, format, index >= 0 ? 1 : 0, kClass, kVersion, traj->classDescription,
                  file) != amatPutOk)
    return 1;
  if (putDirectory(file, traj) != 0) return closeFailed(file);
  // The end row of the two-row matrix written next gets its position
  // recorded, so that its value can be patched once it is known.
  if (index > 0 && index < traj->nData) file->patchState = amatPatchArmed;
  // With nData 2 and index 1: data_1 is written complete, data_2 is started row-wise and the patch
  // is armed. With index 5, both are written and the file is closed.
  bool rowWise = index >= 0 && index < traj->nData;
  int complete = rowWise ? index : traj->nData;
  for (int j = 0; j < complete; j++) {
    if (amatPutMatrix(file, traj->data[j]) != amatPutOk) return closeFailed(file);
  }
  if (!rowWise) return amatPutClose(file) == amatPutOk ? 0 : 1;
  const AmatMatrix* rows = &traj->data[index];
  // The file stays open for atrajPutRow and atrajPutClose. Each row must match the ncol and type
  // declared here.
  if (amatPutRinit(file, rows->name, rows->ncol, rows->type) != amatPutOk) return closeFailed(file);
  return 0;
}

int atrajPutRow(AmatPutFile* file, const void* row) { return amatPutRrow(file, row); }

int atrajPutClose(AmatPutFile* file, Atrajectory* traj, int index) {
  if (!traj) {
    amatSetMessage(AMAT_NULL_MESSAGE);
    // Even a null record closes the file.
    return closeFailed(file);
  }
  if (amatPutRclose(file) != amatPutOk) return closeFailed(file);
  // A negative index: atrajPutOpen wrote every data matrix already.
  for (int j = index + 1; index >= 0 && j < traj->nData; j++) {
    if (amatPutMatrix(file, traj->data[j]) != amatPutOk) return closeFailed(file);
  }
  // For index 1, data_1 and data_2 keep only their names; their element pointers are dropped
  // without freeing. A negative index changes nothing.
  for (int j = 0; j <= index && j < traj->nData; j++) keepOnlyName(&traj->data[j]);
  return amatPutClose(file) == amatPutOk ? 0 : 1;
}
