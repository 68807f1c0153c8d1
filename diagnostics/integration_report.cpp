/*
 * Writes the integration report of a run from the active run record, choosing the block by the
 * status passed to printIntegrationReport. The start block logs the method and grid mode and takes
 * the clock mark. The end blocks log how the run ended, event-rate warnings, the error-norm
 * statistics, CPU times and the run's counters. A probe reports the same way but leaves the
 * counters pending and terminalState unchanged, so the run can go on; success and early end fold
 * the pending counters into the totals first.
 */
#include "diagnostics/integration_report.h"

#include <string.h>

#include "diagnostics/norm_statistics.h"
#include "diagnostics/report_text.h"
#include "runtime/did.h"
#include "runtime/elapsed_time.h"
#include "runtime/log_output.h"
#include "runtime/runtime_record.h"

namespace {

// A message-flag bit; when it is set, printStates lists nothing.
const int quietFlag = 0x400;
// Above this many accepted steps the event rates are judged.
const int eventRateSteps = 20;
// Fractions of the accepted steps. With 100 accepted steps, more than 10 state events, or else
// more than 9.1 time or input events, give a warning.
const double stateEventRate = 0.1;
const double timeEventRate = 0.091;

void printStart(RuntimeRecord* r) {
  // One byte longer than the blank-padded record fields, so that copyTrimmed can terminate them.
  char method[methodNameSize + 1];
  char description[methodDescriptionSize + 1];
  copyTrimmed(method, r->methodName, methodNameSize);
  copyTrimmed(description, r->methodDescription, methodDescriptionSize);
  logMessageFormat(0, "\nIntegration started at T = %.10g using integration method %s\n(%s)\n", r->startTime,
                   method, description);
  // Only grid modes 4 and 5 add a line; any other mode writes just the start line.
  if (r->gridMode == 4) {
    logMessage(0, "   Integration runs under control of model (grid = 4)\n");
  } else if (r->gridMode == 5) {
    logMessage(0, "   Integration runs forever under control of\n   realtime interface (grid = 5)\n");
    if (r->shared == 0)
      logMessage(0, "   There is no process communication/shared memory (shared = 0)\n");
    else if (r->shared == 1)
      logMessage(0, "   Using hardware clock, but no process communication (shared = 1)\n");
    else
      logMessageFormat(0, "   Process communication takes place via shared memory (memkey = %d)\n", r->memkey);
  }
  // printEnd measures the integration CPU time from this mark, and sigintHandler measures press
  // times from it.
  r->cpuStart = elapsedClockMs();
  setReportStarted();
}

// After the move the pending counters are zero, so a second call adds nothing more to the totals.
void movePendingCounters(RuntimeRecord* r) {
  r->crossingEvaluations += r->pendingCrossingEvaluations;
  r->jacobianEvaluations += r->pendingJacobianEvaluations;
  r->acceptedSteps += r->pendingAcceptedSteps;
  r->pendingCrossingEvaluations = 0;
  r->pendingJacobianEvaluations = 0;
  r->pendingAcceptedSteps = 0;
}

void printStates(const RuntimeRecord* r) {
  const BasicStruct* run = getBasicITarvexStruct();
  // No listing without the basic struct, with the quiet bit set or with no states; namingMode 1
  // uses iteration-variable names.
  if (!run || (run->word[BS_messageFlags] & quietFlag) || r->stateCount <= 0) return;
  if (!r->stateValues || !r->stateDerivatives) return;
  logMessage(0, "States and derivatives:\n");
  for (int i = 0; i < r->stateCount; ++i)
    logMessageFormat(0, "%.400s=%lg %lg\n", r->namingMode == 1 ? iterationVariableName(i) : variableName(i),
                     r->stateValues[i], r->stateDerivatives[i]);
}

void printEventWarnings(const RuntimeRecord* r, int status) {
  const int accepted = r->acceptedSteps;
  // Short runs never warn. A state-event warning excludes the others; time and input warnings also
  // need quietEventWarnings to be 0.
  if (accepted <= eventRateSteps) return;
  const char* hint = status == reportProbe
                         ? "Enable logging of events by pressing ctrl-c twice and then: log event true\ncontinue"
                         : "Enable logging of event in Simulation/Setup/Debug/Events during simulation";
  if (r->stateEvents > stateEventRate * accepted) {
    logMessageFormat(0, "  WARNING: You have many state events. It might be due to chattering.\n  %s\n", hint);
  } else if (r->quietEventWarnings == 0) {
    if (r->timeEvents > timeEventRate * accepted)
      logMessageFormat(0, "  WARNING: You have many time events. This is probably due to fast sampling.\n  %s\n",
                       hint);
    else if (r->inputTimeEvents > timeEventRate * accepted)
      logMessage(0,
                 "  WARNING: You have many input events. This is probably due to fast sampling of input.\n"
                 "  If you have smooth input please contact support.\n");
  }
}

// A CPU-time line, with the node when one is named.
void printCpuTime(const char* label, double seconds, const char* node) {
  // An empty node string drops the node part of the line.
  if (node[0])
    logMessageFormat(0, "%s%.3g seconds on node %s\n", label, seconds, node);
  else
    logMessageFormat(0, "%s%.3g seconds\n", label, seconds);
}

void printEnd(RuntimeRecord* r, int status) {
  // Grid modes above 3 count as a success whatever the status is.
  if (status == reportProbe) {
    logMessageFormat(0, "Integration status probed at T = %.10g\n", r->finalTime);
  } else if (status == reportSuccess || r->gridMode > 3) {
    r->terminalState = 1;
    movePendingCounters(r);
    logMessageFormat(0, "Integration terminated successfully at T = %.10g\n", r->finalTime);
  } else {
    r->terminalState = 2;
    movePendingCounters(r);
    logMessageFormat(0, "Integration terminated before reaching \"StopTime\" at T = %.3g\n", r->finalTime);
    // The states are listed only when the run ended before its stop time.
    printStates(r);
  }
  printEventWarnings(r, status);
  printNormStatistics(r->finalTime);
  // On a probe this is the CPU time so far.
  r->cpuTimeIntegration = (elapsedClockMs() - r->cpuStart) / 1000.0;

  char node[nodeNameSize + 1] = "";
  // A node name beginning with four '+' or with a blank leaves node empty, so the CPU lines name
  // no node.
  if (strncmp(r->nodeName, "++++", 4) != 0 && r->nodeName[0] != ' ')
    copyTrimmed(node, r->nodeName, nodeNameSize);
  printCpuTime("   CPU-time for integration                : ", r->cpuTimeIntegration, node);
  // Skipped with no grid intervals, so there is no division by zero; 2 s over 400 intervals prints
  // 5 milliseconds.
  if (r->gridIntervals > 0)
    logMessageFormat(0, "   CPU-time for one grid interval          : %.3g milliseconds\n",
                     r->cpuTimeIntegration * 1000.0 / r->gridIntervals);
  printCpuTime("   CPU-time for initialization             : ", r->cpuTimeInit, node);

  logMessageFormat(0, "   Number of result points                 : %d\n", r->resultPoints);
  logMessageFormat(0, "   Number of grid points                   : %d\n", r->gridIntervals + 1);
  logMessageFormat(0, "   Number of accepted steps                : %d\n", r->acceptedSteps);
  if (r->derivativeCount > 0)
    logMessageFormat(0, "   Number of f-evaluations (dynamics)      : %d\n", r->fEvaluations);
  if (r->crossingCount > 0)
    logMessageFormat(0, "   Number of crossing function evaluations : %d\n", r->crossingEvaluations);
  if (r->derivativeCount > 0)
    logMessageFormat(0, "   Number of Jacobian-evaluations          : %d\n", r->jacobianEvaluations);
  logMessageFormat(0, "   Number of model time events             : %d\n", r->timeEvents);
  logMessageFormat(0, "   Number of input time events             : %d\n", r->inputTimeEvents);
  logMessageFormat(0, "   Number of state events                  : %d\n", r->stateEvents);
  logMessageFormat(0, "   Number of step events                   : %d\n", r->stepEvents);

  // A minimum at or above the step-size limit is printed as 0, and the record keeps that 0.
  if (r->minStepSize >= r->stepSizeLimit) r->minStepSize = 0;
  logMessageFormat(0, "   Minimum integration stepsize            : %.3g\n", r->minStepSize);
  logMessageFormat(0, "   Maximum integration stepsize            : %.3g\n", r->maxStepSize);
  logMessageFormat(0, "   Maximum integration order               : %d\n", r->maxOrder);
}

}  // namespace

int printIntegrationReport(const int* status) {
  RuntimeRecord* record = activeRuntimeRecord();
  // A null status selects the start block.
  const int s = status ? *status : reportStart;
  if (s == reportStart)
    printStart(record);
  else
    printEnd(record, s);
  return 0;
}

void setReportStarted() { activeRuntimeRecord()->reportStarted = 1; }

// Stops at length characters or at a terminator, whichever comes first, then backs over trailing
// blanks: "RK4   " with length 6 gives "RK4", and an all-blank text gives an empty string.
void copyTrimmed(char* destination, const char* text, int length) {
  int n = 0;
  while (n < length && text[n]) ++n;
  while (n > 0 && text[n - 1] == ' ') --n;
  memcpy(destination, text, static_cast<size_t>(n));
  destination[n] = '\0';
}
