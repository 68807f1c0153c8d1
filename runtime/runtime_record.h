#ifndef TVX_RUNTIME_RUNTIME_RECORD_H
#define TVX_RUNTIME_RUNTIME_RECORD_H

// The process-wide record of a run, as opposed to an instance: the text
// streams and names of the runtime's output, its switches, the run statistics
// and tables of a standalone simulation and the event-log state. The pair of
// run records registered last is the calling thread's (setBasicStruct,
// runtime/did.h), since instances run on several threads at once.
//
// A standalone simulator driver opens the streams and fills the names,
// switches and statistics; nothing in the model libraries does, so their text
// output (runtime/log_output.h) writes nothing. The record is unguarded and
// meant for one simulation thread.

#include <stdint.h>
#include <stdio.h>

struct EventLogState;
struct RunResultFile;
struct RuntimeRecord;

// Receives every text of writeLog instead of the streams; its result is
// writeLog's result.
typedef int LogRedirect(int type, const char* text);
// The model block's terminal call of a standalone run.
typedef void BlockFunction(RuntimeRecord* record);

// How the event log was started (eventLogOpened).
enum EventLogOpening {
  eventLogNotOpened = 0,
  eventLogOpenedStream = 1  // eventLogStream, or a file that could not be opened
};

enum {
  methodDescriptionSize = 132,  // blank-padded, not terminated
  nodeNameSize = 8,
  methodNameSize = 8,
  runStatisticsCount = 21
};

struct RuntimeRecord {
  FILE* standardStream;  // message types 0 and 3 and above
  FILE* logStream;       // message types 1 and 2
  const char* logFileName;  // "nolog": closeLogFile keeps the log stream open
  const char* programName;
  int linePrefix;        // every output line starts with "programName | "
  double startTime;
  int memkey;
  int gridMode;
  int shared;
  int resultFileActive;
  double finalTime;
  double cpuTimeIntegration;
  int derivativeCount;
  int crossingCount;
  double* stateValues;
  double* stateDerivatives;
  double cpuTimeInit;
  double cpuStart;
  double minStepSize;
  double maxStepSize;
  int resultPoints;
  int acceptedSteps;
  int crossingEvaluations;
  int jacobianEvaluations;
  int timeEvents;
  int inputTimeEvents;
  int stateEvents;
  int stepEvents;
  int maxOrder;
  int fEvaluations;
  int quietEventWarnings;
  double stepSizeLimit;
  int blockNumber;
  int namingMode;
  int pendingCrossingEvaluations;
  int pendingJacobianEvaluations;
  int pendingAcceptedSteps;
  int gridIntervals;
  int terminalState;
  char methodDescription[methodDescriptionSize];
  char nodeName[nodeNameSize];
  char methodName[methodNameSize];
  int* runStatistics;          // runStatisticsLength words, at most runStatisticsCount read
  int runStatisticsLength;
  void** variableTable;        // entries of eight words, the seventh the name
  int variableCount;           // entries of variableTable
  int* variableIndexMap;
  int variableIndexCount;      // entries of variableIndexMap
  int stateCount;
  int outputSuppressed;        // writeLog writes nothing, no status files
  int consoleEnabled;
  RunResultFile* resultFile;   // the result file of a standalone run (diagnostics/run_end.h)
  int resultFileOpen;
  int reportStarted;
  int* normStatistics;         // three counts per component
  int normComponentCount;
  int eventLogOpened;          // EventLogOpening
  FILE* eventLogStream;        // set by a driver, or the file the event log opened
  int eventIteration;
  int eventMinor;
  int eventLogOwned;           // eventLogStream is the file the event log opened
  char** iterationVariableNames;
  int iterationVariableCount;  // entries of iterationVariableNames
  int iterationVariableBase;   // negative: none
  int32_t eventLogFlushTime;   // calendar seconds of the last flush
  EventLogState* eventLogState;
  LogRedirect* logRedirect;
  int blockInterfaceVersion;
  BlockFunction* blockFunction;
};

// When non-null, replaces the process's own record for every user.
extern RuntimeRecord* currentRuntimeRecord;

// currentRuntimeRecord, else the process's own record (zero at load but for
// the two names, which are "?????").
RuntimeRecord* activeRuntimeRecord();

#endif
