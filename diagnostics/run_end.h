// The end of a standalone run: the model's terminal block call, closing the
// run's result file, the status files "success.", "failure." and "status.",
// and the termination on a signal.
#ifndef TVX_DIAGNOSTICS_RUN_END_H
#define TVX_DIAGNOSTICS_RUN_END_H

#include "formats/matfile/amat_write.h"
#include "formats/matfile/atraj.h"

// The result file of a standalone run (RuntimeRecord.resultFile), written by
// the simulator driver: the trajectory, its put file and the data matrix
// written row by row, and the two work buffers of the driver's writer (C heap).
struct RunResultFile {
  AmatPutFile file;
  Atrajectory trajectory;
  int rowIndex;
  void* workBuffers[2];
};

// Ends the run after a signal: the terminal block call (a terminal one when
// terminalState is set), the result file closed when resultFileOpen, the
// early-termination report when the report was started, a message naming the
// signal, the log closed without flushing, the status files for a failure,
// and exit status 2.
[[noreturn]] void terminateOnSignal(int signal);

// Frees the work buffers; then, while resultFileActive, finishes the
// trajectory file (with storeTime set the time becomes the end time of a
// pending end-time patch; a failure is written as an error) and clears the
// run counters of runStatistics, words 3, 4, 6, 10, 11, 13, 17, 18 and 20
// (those within runStatisticsLength).
void closeResultFile(int storeTime, double time);

// *status := 0. Block 1: closeModelBlock(*mode). Any other block: DSblock
// error 101 as an error and *status := 999. Returns 0.
int callDSblock(const int* block, const int* mode, int* status);
// The model's terminal call: the template block's delay buffers closed (block
// interface below 2), else the record's blockFunction. Returns 0.
int closeModelBlock(int mode);

// Unless output is suppressed: *status 1 writes "Finished" to "success.",
// anything else "Failed" to "failure."; the same into "status.". Returns 1
// when every file was written (also when suppressed), else 0.
int writeStatusFiles(const int* status);
// Writes text and a line end into the file, trying to open it up to 100
// times; a file that cannot be written is reported through logMessage(0,
// ...). 1 written, 0 failed.
int writeLineToFile(const char* name, const char* text);

#endif
