#ifndef TVX_FORMATS_MATFILE_RESULT_WRITER_H
#define TVX_FORMATS_MATFILE_RESULT_WRITER_H

// The writer of an internal result file: a trajectory of two data matrices,
// "data_1" (two rows: the start time and a second time) written complete
// when the file is opened, and "data_2" (one row per stored time point)
// written row by row. The signals are the abscissa "Time" and whatever a
// model's declaration code registers through the index arrays, cursors and
// row vectors below; the writer provides, resets and checks them.
//
// The writer's buffers live on the C heap. Its failures are returned, never
// fatal: operation 9 releases whatever the others allocated.

#include <stdint.h>

#include "formats/matfile/amat_write.h"
#include "formats/matfile/atraj.h"

// Variable categories of the index arrays and row vectors.
enum ResultCategory {
  resultTime = 0,  // has no index array
  resultParameters = 1,
  resultStates = 2,
  resultDerivatives = 3,
  resultOutputs = 4,
  resultInputs = 5,
  resultAuxiliaries = 6,
  resultCategoryCount = 7
};

enum ResultWriterOperation {
  writerAllocateFlags = 11,   // clears the writer first
  writerStart = 1,
  writerDeclare = 2,
  writerRegisterTime = 3,
  writerCheckRegistration = 4,
  writerFirstRow = 5,
  writerOpen = 6,
  writerNextRow = 7,
  writerPutRow = 8,
  writerClose = 9
};

enum ResultWriterStatus {
  writerOk = 0,
  writerOutOfMemory,       // "Out of memory"
  writerInternalError,     // "Internal error": registered != signalCount
  writerNoPath,            // "Result file path is NULL"
  writerOpenFailed,        // "Failed to open result %s" (amatMessage has the reason)
  writerFileFailed         // a row or the closing failed (amatMessage)
};

struct ResultWriter {
  Atrajectory trajectory;
  const char** signalNames;  // the data of "name"; texts not owned
  const char** signalDescriptions;
  int32_t* dataInfo;         // signalCount x 4, column-major
  float* data1Row;           // "data_1": 2 x (columns1 + 1)
  float* data2Row;           // "data_2": one row of columns2 + 1
  int signalCount;           // columns1 + extraSignals + columns2 + 1
  int columns1;
  int extraSignals;
  int columns2;
  int* indexArrays[resultCategoryCount];  // the time category has none
  int indexCursors[resultCategoryCount];
  const double* rowVectors[resultCategoryCount];
  float* currentRow;         // data1Row or data2Row while a row is filled
  int registered;            // signals registered so far
  unsigned char* flags;      // per auxiliary, state, derivative and parameter
  const char* fileName;      // not owned
  AmatPutFile putFile;
  int fileOpen;
  int declared;
  double openTime;
  int lastOperation;
};

// One operation on the writer (null: nothing). time is the row's time for 5
// and 7, the start of the file for 6 and the final time for 9 (stored in
// "data_1" when the file recorded where); time2 the second time of
// "data_1" (6). vectors: parameters, states, derivatives, outputs, inputs,
// auxiliaries (5 and 7). Returns a ResultWriterStatus.
int result_writer(int operation, ResultWriter* writer, double time, double time2,
                  const double* const vectors[6]);

#endif
