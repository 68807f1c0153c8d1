// The integration report of a standalone run, from the run statistics that
// the simulator driver keeps in the run record (runtime/runtime_record.h);
// every line goes through logMessage(0, ...).
#ifndef TVX_DIAGNOSTICS_INTEGRATION_REPORT_H
#define TVX_DIAGNOSTICS_INTEGRATION_REPORT_H

enum IntegrationReportStatus {
  reportStart = 0,
  reportSuccess = 1,       // terminated successfully
  reportEarlyEnd = 2,      // terminated before the stop time
  reportProbe = 3          // status probed while running
};

// *status selects the block. The start block takes the clock mark and marks
// the report started; the end blocks set terminalState and move the pending
// counters into the totals; every block but the start writes the error-norm
// statistics. Returns 0.
int printIntegrationReport(const int* status);

void setReportStarted();

// The first length characters of a blank-padded text without its trailing
// blanks, terminated (length + 1 bytes of destination).
void copyTrimmed(char* destination, const char* text, int length);

#endif
