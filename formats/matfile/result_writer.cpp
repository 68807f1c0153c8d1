// The internal result file's writer: declaration of the trajectory, its
// first row and opening, one "data_2" row per stored time point, closing.

#include "formats/matfile/result_writer.h"

#include <stdlib.h>
#include <string.h>

#include "runtime/model_dimensions.h"

namespace {

// "data_2" is the matrix written row by row.
const int kRowWiseIndex = 1;
// The binary-mode argument that openFile passes to atrajPutOpen, beside kRowWiseIndex.
const int kBinary = 1;

// Sets the cursor of every category, Time included, back to 0, so each registration pass or row
// fill walks the index arrays from their start.
void resetCursors(ResultWriter* w) {
  for (int k = 0; k < resultCategoryCount; ++k) w->indexCursors[k] = 0;
}

// Leaves no row in progress: with every row vector and currentRow null, nothing remains to be
// copied into data1Row or data2Row.
void clearRow(ResultWriter* w) {
  resetCursors(w);
  for (int k = 0; k < resultCategoryCount; ++k) w->rowVectors[k] = nullptr;
  w->currentRow = nullptr;
}

// A null row (data1Row or data2Row before declare or after close) only resets the cursors. Element
// 0 takes the time as a float, and vectors[k] moves to rowVectors[k + 1] so that parameters land
// on resultParameters (1) through auxiliaries on resultAuxiliaries (6). A null vectors leaves
// every category null.
void startRow(ResultWriter* w, float* row, double time, const double* const vectors[6]) {
  resetCursors(w);
  if (!row) return;
  w->currentRow = row;
  row[0] = static_cast<float>(time);
  w->rowVectors[resultTime] = nullptr;
  for (int k = 0; k < 6; ++k) w->rowVectors[k + 1] = vectors ? vectors[k] : nullptr;
}

// Zeroed storage of n elements (at least one).
template <typename T>
T* zeroed(long long n) {
  // A count of zero or less still allocates one element, so a null result means only that calloc
  // failed, never that the category is empty.
  return static_cast<T*>(calloc(static_cast<size_t>(n > 0 ? n : 1), sizeof(T)));
}

// One flag per auxiliary, two per state (nx counted twice) and one per parameter; for example nw =
// 3, nx = 2, np = 1 gives 3 + 4 + 1 = 8 bytes.
int allocateFlags(ResultWriter* w) {
  int nx, nx2, nu, ny, nw, np, nrel, ncons, dae;
  GetDimensions(&nx, &nx2, &nu, &ny, &nw, &np, &nrel, &ncons, &dae);
  w->flags = zeroed<unsigned char>(static_cast<long long>(nw) + 2LL * nx + np);
  return w->flags ? writerOk : writerOutOfMemory;
}

// The file name is fixed to "dsres.mat". Index arrays are sized np, nx, nx, ny, nu, nw for
// categories 1 to 6; category 0 keeps the null left by the clearing in operation 11. On failure
// the arrays already allocated stay until operation 9 frees them.
int start(ResultWriter* w) {
  w->fileName = "dsres.mat";
  w->fileOpen = 0;
  w->declared = 0;
  w->columns1 = 0;
  w->extraSignals = 0;
  w->columns2 = 0;
  int nx, nx2, nu, ny, nw, np, nrel, ncons, dae;
  GetDimensions(&nx, &nx2, &nu, &ny, &nw, &np, &nrel, &ncons, &dae);
  const int sizes[resultCategoryCount] = {0, np, nx, nx, ny, nu, nw};
  for (int k = resultParameters; k < resultCategoryCount; ++k) {
    w->indexArrays[k] = zeroed<int>(sizes[k]);
    if (!w->indexArrays[k]) return writerOutOfMemory;
  }
  resetCursors(w);
  return writerOk;
}

// Reads columns1, extraSignals and columns2 as they stand after start, which sets them to 0; the
// +1 is the Time signal. For example 2, 1 and 3 give n = 7, 28 info entries, 6 floats for data_1
// and 4 for data_2. Buffers allocated before a failure are freed by operation 9.
int declare(ResultWriter* w) {
  Atrajectory* traj = &w->trajectory;
  if (atrajInit(traj, 2, atrajRealData) != 0) return writerOutOfMemory;
  const int n = w->columns1 + w->extraSignals + w->columns2 + 1;
  w->signalCount = n;
  w->signalNames = zeroed<const char*>(n);
  w->signalDescriptions = zeroed<const char*>(n);
  w->dataInfo = zeroed<int32_t>(4LL * n);
  w->data1Row = zeroed<float>(2LL * (w->columns1 + 1));
  w->data2Row = zeroed<float>(w->columns2 + 1);
  if (!w->signalNames || !w->signalDescriptions || !w->dataInfo || !w->data1Row || !w->data2Row)
    return writerOutOfMemory;
  // The trajectory's matrices keep their own names; the data is the writer's.
  traj->name.nrow = n;
  traj->name.ncol = 0;
  traj->name.data = w->signalNames;
  traj->description.nrow = n;
  traj->description.ncol = 0;
  traj->description.data = w->signalDescriptions;
  traj->info.nrow = n;
  traj->info.ncol = 4;
  traj->info.data = w->dataInfo;
  // data_1 holds two rows of columns1 + 1 values; data_2 is a single row buffer reused for every
  // stored point.
  traj->data[0].nrow = 2;
  traj->data[0].ncol = w->columns1 + 1;
  traj->data[0].data = w->data1Row;
  traj->data[1].nrow = 1;
  traj->data[1].ncol = w->columns2 + 1;
  traj->data[1].data = w->data2Row;
  w->declared = 1;
  return writerOk;
}

// Needs the buffers from declare. dataInfo is column-major, so entry k of Time's row sits at k *
// n; with n = 7 these are 0, 7, 14 and 21. registered starts at 1, which counts Time.
void registerTime(ResultWriter* w) {
  resetCursors(w);
  w->signalNames[0] = "Time";
  w->signalDescriptions[0] = "Time in seconds";
  // {data matrix 0: the abscissa of all, column 1, linear, undefined outside}
  const int n = w->signalCount;
  w->dataInfo[0] = 0;
  w->dataInfo[n] = 1;
  w->dataInfo[2 * n] = 0;
  w->dataInfo[3 * n] = -1;
  w->registered = 1;
}

// Needs declare's data1Row. Element 1 takes time2, beside the time that operation 5 put in element
// 0. A null fileName returns writerNoPath before anything is opened.
int openFile(ResultWriter* w, double time, double time2) {
  clearRow(w);
  w->data1Row[1] = static_cast<float>(time2);
  if (!w->fileName) return writerNoPath;
  if (atrajPutOpen(w->fileName, &w->trajectory, kRowWiseIndex, kBinary, &w->putFile) != 0)
    return writerOpenFailed;
  w->fileOpen = 1;
  w->openTime = time;
  return writerOk;
}

// Closes the file and frees every array the writer allocated, each once.
int closeAndRelease(ResultWriter* w, double finalTime) {
  int status = writerOk;
  if (w->fileOpen) {
    // "data_1" ends at the final time rather than at its placeholder.
    if (w->putFile.patchState == amatPatchRecorded) {
      w->putFile.patchValue = finalTime;
      w->putFile.patchState = amatPatchPending;
    }
    // A failed close is reported as writerFileFailed, but the release below still runs.
    if (atrajPutClose(&w->putFile, &w->trajectory, kRowWiseIndex) != 0) status = writerFileFailed;
    w->fileOpen = 0;
  }
  // Runs whether or not the file was opened or declare succeeded; nulling each pointer afterwards
  // makes a repeated close free nothing.
  atrajFree(&w->trajectory);
  free(w->signalNames);
  free(w->signalDescriptions);
  free(w->dataInfo);
  free(w->data1Row);
  free(w->data2Row);
  w->signalNames = nullptr;
  w->signalDescriptions = nullptr;
  w->dataInfo = nullptr;
  w->data1Row = nullptr;
  w->data2Row = nullptr;
  for (int k = 0; k < resultCategoryCount; ++k) {
    free(w->indexArrays[k]);
    w->indexArrays[k] = nullptr;
  }
  free(w->flags);
  w->flags = nullptr;
  clearRow(w);
  w->declared = 0;
  return status;
}

}  // namespace

// A null writer does nothing. Operation 11 zeroes the whole writer, so it must come first: run
// later, it would drop every pointer held. Operations 3 and 6 dereference the buffers from 2, so 2
// must precede them.
int result_writer(int operation, ResultWriter* w, double time, double time2,
                  const double* const vectors[6]) {
  if (!w) return writerOk;
  if (operation == writerAllocateFlags) memset(w, 0, sizeof *w);
  w->lastOperation = operation;
  switch (operation) {
    case writerAllocateFlags:
      return allocateFlags(w);
    case writerStart:
      return start(w);
    case writerDeclare:
      return declare(w);
    case writerRegisterTime:
      registerTime(w);
      return writerOk;
    case writerCheckRegistration:
      // Succeeds only when Time plus every later registration equals signalCount.
      return w->registered == w->signalCount ? writerOk : writerInternalError;
    case writerFirstRow:
      startRow(w, w->data1Row, time, vectors);
      return writerOk;
    case writerOpen:
      return openFile(w, time, time2);
    case writerNextRow:
      startRow(w, w->data2Row, time, vectors);
      return writerOk;
    case writerPutRow:
      clearRow(w);
      // The row filled since operation 7 is written as the next row of data_2.
      return atrajPutRow(&w->putFile, w->data2Row) == amatPutOk ? writerOk : writerFileFailed;
    case writerClose: {
      int status = closeAndRelease(w, time);
      w->lastOperation = 0;
      return status;
    }
    // Unknown codes do nothing but are still stored in lastOperation.
    default:
      return writerOk;
  }
}
