/*
 * Records CTRL-C presses and termination signals in lock-free atomics from the signal handlers and
 * acts on them only at safe points. checkInterrupt, called by the solver, ends the run when a
 * termination is pending and otherwise hands pending presses to interactiveConsole. That function
 * consumes the presses, writes a probe report, the block timers and, when requested, the nonlinear
 * summary. After a double press it reads commands from standard input; log commands set or clear
 * bits in the basic struct's words through parseLogSwitch.
 */
#include "diagnostics/interrupt_console.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include <atomic>

#include "diagnostics/block_timers.h"
#include "diagnostics/integration_report.h"
#include "diagnostics/nonlinear_summary.h"
#include "diagnostics/norm_statistics.h"
#include "diagnostics/report_text.h"
#include "diagnostics/run_end.h"
#include "diagnostics/solver_log.h"
#include "runtime/c_locale.h"
#include "runtime/did.h"
#include "runtime/elapsed_time.h"
#include "runtime/log_output.h"
#include "runtime/runtime_record.h"

namespace {

const double doublePressSeconds = 2.0;
const int pressesToEnd = 5;
// Failed reads allowed within one command loop before the run is ended.
const int readAttempts = 5;
// Message-flag bit that adds the nonlinear summary to the console report.
const int summaryFlag = 0x20000;
// Word of the BasicStruct that the 's' log switch changes.
const int singularWord = 2;
enum { commandLength = 100 };

// Written by the handlers, read and cleared at the safe point.
std::atomic<int> pressSeen{0};
// Presses not yet taken by the console; interactiveConsole takes them all at once with exchange.
std::atomic<int> pressCount{0};
std::atomic<int> doublePress{0};
// Seconds since RuntimeRecord.cpuStart at the latest press.
std::atomic<double> lastPressTime{0.0};
std::atomic<int> terminationSignal{0};
// Atomics used from a signal handler must be lock-free.
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<double>::is_always_lock_free,
              "the console state is written in signal handlers");

std::atomic<InterruptVectorPrinter*> vectorPrinter{nullptr};

// SA_RESTART restarts system calls that a signal interrupts. Returns sigaction's result, 0 on
// success.
int setAction(int signal, void (*action)(int)) {
  struct sigaction a;
  memset(&a, 0, sizeof a);
  a.sa_handler = action;
  sigemptyset(&a.sa_mask);
  a.sa_flags = SA_RESTART;
  return sigaction(signal, &a, nullptr);
}

void flushOutput() {
  // Flushing before a read makes the prompt visible before input is awaited.
  FILE* stream = activeRuntimeRecord()->standardStream;
  if (stream) fflush(stream);
  fflush(stdout);
}

// One line of standard input, at most commandLength characters kept (the rest
// of a longer line is dropped); false when the read failed.
bool readCommand(char* line, size_t size) {
  flushOutput();
  // With the commandLength + 2 bytes of commandLoop, fgets keeps up to 100 characters plus the
  // newline. clearerr lets the next attempt read again after end of file or an error.
  if (!fgets(line, static_cast<int>(size), stdin)) {
    clearerr(stdin);
    return false;
  }
  const size_t length = strlen(line);
  // A trailing newline means the whole line was read; without one the rest of the line is read and
  // dropped.
  if (length > 0 && line[length - 1] == '\n') {
    line[length - 1] = '\0';
  } else {
    int c;
    while ((c = getchar()) != EOF && c != '\n') {
    }
  }
  return true;
}

void printIterate(int n, const double* values, const char* const* names) {
  InterruptVectorPrinter* printer = vectorPrinter.load();
  if (printer)
    printer(n, values, names, 0);
  else
    solverPrintVector("", values, &n, 0);
}

void writeLogHelp() {
  logMessage(0, "Logging command: log event(le), log norm(ln), log singular(ls)=log and continue for singular "
                "systems\n");
  logMessage(0, " log iterationsnonlinear(li), log debugnonlinear(ld), log resultnonlinear(lr)\n");
  logMessage(0, "How to use: log event true, log norm false, and log norm reset\n");
}

struct LogSwitch {
  char letter;
  int word;  // of the BasicStruct
  int bit;
  const char* label;
};

const LogSwitch logSwitches[] = {
    {'d', BS_messageFlags, 0x100, "Write debug information for nonlinear"},
    {'e', BS_messageFlags, 0x2, "Write event status"},
    {'i', BS_messageFlags, 0x80, "Write non linear iterations"},
    {'n', BS_messageFlags, 0x8000, "Write dominating component in norm"},
    {'r', BS_messageFlags, 0x40, "Write results of solving nonlinear systems"},
    {'s', singularWord, 0x1, "Allow inconsistent singular systems"},
};

// "l", "lo" or "log", the switch letter, then its value.
void logCommand(const char* line) {
  // Skips the 'l' and an optional "o" or "og": "log event true" leaves p at "event true", "ln
  // reset" leaves it at "n reset".
  const char* p = line + 1;
  if (p[0] == 'o' && p[1] == 'g')
    p += 2;
  else if (p[0] == 'o')
    p += 1;
  while (*p == ' ' || *p == '\t') ++p;
  const LogSwitch* chosen = nullptr;
  // An empty remainder matches nothing and brings the help text.
  for (const LogSwitch& s : logSwitches)
    if (*p && s.letter == *p) chosen = &s;
  if (!chosen) {
    writeLogHelp();
    return;
  }
  BasicStruct* run = getBasicITarvexStruct();
  if (!run) return;
  // Only "log norm reset" resets the norm statistics.
  if (parseLogSwitch(p + 1, &run->word[chosen->word], chosen->bit, chosen->label) && chosen->letter == 'n')
    resetNormStatistics();
}

void writePrompt(int evaluations) {
  // A non-negative evaluation count means a call from the solver, so the stop command is offered.
  logMessage(0, evaluations >= 0
                    ? "Enter command: continue(c), quit(q), stop non-linear with diagnostics(s),\n"
                    : "Enter command: continue(c), quit(q),\n");
  logMessage(0, " log event(le), log norm(ln), log singular(ls)=log & allow singular systems\n");
  logMessage(0, " log iterationsnonlinear(li), log debugnonlinear(ld), log resultnonlinear(lr)\n");
  logMessage(0, "Logging command syntax: log event true, log norm false, and log norm reset\n");
}

// The command loop after a double press, SIGINT ignored meanwhile.
int commandLoop(int evaluations) {
  // Presses made while a command is typed are not recorded.
  setAction(SIGINT, SIG_IGN);
  int failedReads = 0;
  for (;;) {
    writePrompt(evaluations);
    char line[commandLength + 2];
    if (!readCommand(line, sizeof line)) {
      // failedReads is never reset, so five failures in all end the run.
      if (++failedReads >= readAttempts) terminateOnSignal(SIGINT);
      continue;
    }
    switch (line[0]) {
      case 'c':
        // SIGINT stays ignored: the run goes on without the console.
        return 0;
      case 'q':
        terminateOnSignal(SIGINT);
      // Outside the solver, stop ends the run; inside it, 1 asks the solver to stop.
      case 's':
        if (evaluations < 0) terminateOnSignal(SIGINT);
        return 1;
      case 'l':
        logCommand(line);
        break;
      default:
        break;
    }
  }
}

}  // namespace

int checkInterrupt(int evaluations, int n, const double* values, const char* const* names) {
  // Relaxed loads keep the check made at every solver step cheap; a pending termination comes
  // before any press.
  const int signal = terminationSignal.load(std::memory_order_relaxed);
  if (signal) terminateOnSignal(signal);
  if (pressCount.load(std::memory_order_relaxed) == 0) return 0;
  return interactiveConsole(evaluations, n, values, names);
}

int interactiveConsole(int evaluations, int n, const double* values, const char* const* names) {
  RuntimeRecord* record = activeRuntimeRecord();
  if (!record->consoleEnabled) return 0;
  // Presses arriving while the report is written stay counted for the next safe point.
  const int pending = pressCount.exchange(0);
  if (pending == 0) {
    installInterruptHandler();
    return 0;
  }
  // Two presses taken together count as a double press even if the handler did not mark one.
  const bool twice = doublePress.load() || pending > 1;
  if (twice) doublePress.store(1);

  logMessage(0, "\n\n");
  if (evaluations >= 0) {
    logMessageFormat(0, "In non-linear solver after %d function evaluations:\n", evaluations);
    if (n > 0 && values) printIterate(n, values, names);
  }
  // A probe report leaves the counters pending, so the run's totals stay correct.
  const int probe = reportProbe;
  printIntegrationReport(&probe);
  printBlockTimers();
  const BasicStruct* run = getBasicITarvexStruct();
  if (run && (run->word[BS_messageFlags] & summaryFlag)) printNonlinearSummary();

  // After a single press the handler is installed again and the run goes on.
  if (!twice) {
    logMessage(0, "Press CTRL-C twice to interrupt tarvex.exe\n\n");
    installInterruptHandler();
    return 0;
  }
  return commandLoop(evaluations);
}

int parseLogSwitch(const char* text, int* word, int bit, const char* label) {
  // A null text is read as empty, so only the current value is written.
  const char* p = text ? text : "";
  while (clocale_isalpha(static_cast<unsigned char>(*p))) ++p;
  while (*p == ' ' || *p == '=') ++p;
  switch (*p) {
    case '0':
    case 'f':
      if (word) *word &= ~bit;
      break;
    case '1':
    case 't':
      if (word) *word |= bit;
      break;
    // A reset leaves the word unchanged and writes no value.
    case 'r':
      logMessage(0, label);
      logMessage(0, " was reset\n");
      return 1;
    default:
      break;
  }
  // Written for every value but reset, showing the bit after any change.
  logMessage(0, label);
  logMessage(0, " = ");
  logMessage(0, word && (*word & bit) ? " true\n" : "false\n");
  return 0;
}

void sigintHandler(int) {
  // Restoring errno keeps the handler from changing what the interrupted code sees in errno.
  const int savedErrno = errno;
  const double t = (elapsedClockPeekMs() - activeRuntimeRecord()->cpuStart) / 1000.0;
  // The first press only marks that a press was seen. Later presses at 10.0 s and 11.5 s set
  // doublePress to 1; at 10.0 s and 12.5 s they set it to 0.
  if (pressSeen.load())
    doublePress.store(t < lastPressTime.load() + doublePressSeconds ? 1 : 0);
  else
    pressSeen.store(1);
  const int presses = pressCount.fetch_add(1) + 1;
  lastPressTime.store(t);
  // With the default action restored, one more press ends the process even if no safe point is
  // reached.
  if (presses >= pressesToEnd) {
    terminationSignal.store(SIGINT);
    setAction(SIGINT, SIG_DFL);
  }
  errno = savedErrno;
}

void terminationSignalHandler(int signal) { terminationSignal.store(signal); }

int installInterruptHandler() { return setAction(SIGINT, sigintHandler); }

int interruptPendingPresses() { return pressCount.load(); }
int interruptTerminationSignal() { return terminationSignal.load(); }

void setInterruptVectorPrinter(InterruptVectorPrinter* printer) { vectorPrinter.store(printer); }
