/*
 * Ends a standalone run. terminateOnSignal makes the terminal block call, closes the result file,
 * prints the early-end report and a message naming the signal, writes the failure status files and
 * exits. closeResultFile frees the writer's work buffers, finishes the trajectory file once while
 * resultFileActive is set, and zeroes chosen run counters. writeStatusFiles writes its outcome
 * file and "status." through writeLineToFile, which retries opening each file.
 */
#include "diagnostics/run_end.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include "diagnostics/block_errors.h"
#include "diagnostics/integration_report.h"
#include "diagnostics/report_text.h"
#include "formats/matfile/amat_types.h"
#include "runtime/c_locale.h"
#include "runtime/did.h"
#include "runtime/log_output.h"
#include "runtime/runtime_record.h"

namespace {

const int openAttempts = 100;
const int signalExitStatus = 2;
// The run counters cleared when the result file is closed.
const int resultCounterWords[] = {3, 4, 6, 10, 11, 13, 17, 18, 20};

// The text follows the signal number. SIGFPE's text starts on a new line, and any other signal
// just ends the sentence with ".".
const char* signalExplanation(int signal) {
  switch (signal) {
    case SIGINT: return " (= SIGINT; <CTRL> C).\n";
    case SIGTERM: return " (= SIGTERM; kill <process-ID>).\n";
    case SIGILL: return " (= SIGILL; illegal machine code).\n";
    case SIGFPE: return "\n(= SIGFPE; floating point exception, e.g. division by zero).\n";
    case SIGSEGV: return " (= SIGSEGV; illegal storage access).\n";
    default: return ".\n";
  }
}

bool isFault(int signal) { return signal == SIGILL || signal == SIGFPE || signal == SIGSEGV; }

// The termination message; false when it could not be composed whole.
bool composeTermination(char* message, size_t size, int signal) {
  const int n = clocale_snprintf(message, size, "\n%s terminated since signal %d raised%s", programName(), signal,
                                 signalExplanation(signal));
  // A failed or cut output (n >= size) makes the caller use its fixed fallback text.
  if (n < 0 || static_cast<size_t>(n) >= size) return false;
  if (!isFault(signal)) return true;
  // The debugging hint is added only for SIGILL, SIGFPE and SIGSEGV, at message + n in the room
  // that is left.
  const int more = clocale_snprintf(
      message + n, size - static_cast<size_t>(n),
      "If you want to figure out the statement which raised this exception,\nset integrator parameter "
      "\"fexcep=0\" in the tarvex input file\n(default name = \"dsin.txt\"). When tarvex is run again, it "
      "crashes\nand you can inquire a traceback (e.g. on Unix by command \"dbx %s\").\n",
      programName());
  return more >= 0 && static_cast<size_t>(more) < size - static_cast<size_t>(n);
}

}  // namespace

void terminateOnSignal(int signal) {
  RuntimeRecord* record = activeRuntimeRecord();
  // Mode 3 when terminalState is set, else 0, passed with the record's block number.
  const int mode = record->terminalState ? 3 : 0;
  int status = 0;
  logMessage(0, "\n");
  const int block = record->blockNumber;
  callDSblock(&block, &mode, &status);
  // closeResultFile clears resultFileOpen, so a file that was never opened is not closed here.
  if (record->resultFileOpen) closeResultFile(0, 0);
  if (record->reportStarted) {
    const int earlyEnd = reportEarlyEnd;
    printIntegrationReport(&earlyEnd);
  }
  char message[reportLineSize];
  if (!composeTermination(message, sizeof message, signal))
    clocale_snprintf(message, sizeof message, "%s", "\ntarvex terminated since a signal was raised.\n");
  logMessage(0, message);
  closeLogFile(2);
  const int failed = 0;
  writeStatusFiles(&failed);
  // Every signal ends the process with status 2.
  exit(signalExitStatus);
}

void closeResultFile(int storeTime, double time) {
  RuntimeRecord* record = activeRuntimeRecord();
  RunResultFile* result = record->resultFile;
  if (result) {
    // The buffers are freed even when the file is not active, and the pointers are reset so that a
    // later call does not free them again.
    free(result->workBuffers[0]);
    free(result->workBuffers[1]);
    result->workBuffers[0] = result->workBuffers[1] = nullptr;
  }
  if (!record->resultFileActive) return;
  if (result) {
    // The time is stored only for a recorded patch, which then becomes pending; a patch that is
    // already pending keeps its value.
    if (storeTime && result->file.patchState == amatPatchRecorded) {
      result->file.patchValue = time;
      result->file.patchState = amatPatchPending;
    }
    // A failed close writes amatMessage as a type-2 message.
    if (atrajPutClose(&result->file, &result->trajectory, result->rowIndex) != 0) logMessage(2, amatMessage);
  }
  // Closed once: a second close would write to a closed file.
  record->resultFileActive = 0;
  record->resultFileOpen = 0;
  if (!record->runStatistics) return;
  // Only words below both runStatisticsLength and runStatisticsCount are zeroed; with a length of
  // 12 these are words 3, 4, 6, 10 and 11.
  for (int word : resultCounterWords)
    if (word < record->runStatisticsLength && word < runStatisticsCount) record->runStatistics[word] = 0;
}

int callDSblock(const int* block, const int* mode, int* status) {
  *status = 0;
  // Only block 1 reaches closeModelBlock; a null mode counts as 0.
  if (block && *block == 1) {
    closeModelBlock(mode ? *mode : 0);
  } else {
    const int error = 2, number = 101;
    dserru_(&error, &number, nullptr, nullptr, nullptr, 0);
    *status = 999;
  }
  return 0;
}

int closeModelBlock(int) {
  RuntimeRecord* record = activeRuntimeRecord();
  // Interfaces below version 2 close the delay buffers; newer ones call blockFunction when it is
  // set.
  if (record->blockInterfaceVersion < 2)
    delayBuffersCloseNew(nullptr, 1);
  else if (record->blockFunction)
    record->blockFunction(record);
  return 0;
}

int writeStatusFiles(const int* status) {
  // Suppressed output counts as success without writing anything.
  if (activeRuntimeRecord()->outputSuppressed) return 1;
  const bool finished = status && *status == 1;
  const char* text = finished ? "Finished" : "Failed";
  // Both files are written even when the first fails; the result is 1 only when both succeed.
  const int outcome = writeLineToFile(finished ? "success." : "failure.", text);
  const int latest = writeLineToFile("status.", text);
  return outcome && latest;
}

int writeLineToFile(const char* name, const char* text) {
  FILE* file = nullptr;
  int error = 0;
  // Up to 100 attempts; the errno of the last failure is kept for the report.
  for (int attempt = 0; attempt < openAttempts && !file; ++attempt) {
    file = fopen(name, "w");
    if (!file) error = errno;
  }
  if (!file) {
    reportUnwritableFile(name, error);
    return 0;
  }
  bool ok = clocale_fprintf(file, "%s\n", text) >= 0 && fflush(file) == 0;
  // The errno of the writes or the flush is kept unless fclose fails after they succeeded; EIO
  // stands in for 0.
  error = errno;
  if (fclose(file) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) reportUnwritableFile(name, error ? error : EIO);
  return ok ? 1 : 0;
}
