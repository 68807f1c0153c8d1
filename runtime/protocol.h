#ifndef TVX_RUNTIME_PROTOCOL_H
#define TVX_RUNTIME_PROTOCOL_H

// The values that the FMI layer, the evaluation engine and model code pass to
// one another. Nothing else spells these numbers out.

// How the next evaluation of a data block treats events (Did::oneIteration).
enum OneIteration {
  oneIterationNormal = 0,      // the full event iteration
  oneIterationFirstEvent = 2,  // the first evaluation after entering event mode
  oneIterationEventUpdate = 3, // one pass of an event update; also "another pass needed"
  oneIterationEndOfInit = 4,   // the end of initialisation, with the full event iteration
  oneIterationReevaluate = 5,  // evaluate again at the current event state
  oneIterationNoDynamics = -1  // the dynamic sections stay closed for one evaluation
};

// What a model evaluation computes (its first argument).
enum DemandLevel {
  demandInitial = 0,      // the initial section
  demandOutputs = 1,
  demandDerivatives = 2,  // and outputs
  demandAuxiliaries = 3,  // all auxiliary variables
  demandAll = 4,          // everything, event indicators included
  demandEvent = 5,        // event evaluation
  demandTerminal = 7      // the terminal section
};

// QiErr, the outcome of a model evaluation: 0 success; 1 evaluation error (1
// to 4 during the initial section may start the global homotopy); -500 delay
// buffers not allocatable; -999 terminated by the model; -990 to -995
// informational (the FMI layer turns them into 0). Any other non-zero value
// is a failure.
enum QiErrCode {
  qiSuccess = 0,
  qiEvaluationError = 1,
  qiHomotopyErrorLast = 4,  // 1..4 may start the global homotopy
  qiDelayAllocationFailed = -500,
  qiInformationalLast = -990,
  qiRestartRequestedA = -993,
  qiRestartRequestedB = -995,  // also the first informational code
  qiHomotopyStepAccepted = -996,
  qiHomotopyRestart = -997,
  qiErrorWordMinus998 = -998,  // written by setErrorWordMinus998 only
  qiTerminatedByModel = -999
};

// Component::demandDone while the initial evaluation runs.
constexpr int demandDoneDuringInitialEvaluation = -1;

// The time stamp of an event that has not happened yet.
constexpr double noEventTime = -1e33;
// "No next time event" in the run record, and "no next sample" of the
// internal result generation.
constexpr double noNextTimeEvent = 1e100;

#endif
