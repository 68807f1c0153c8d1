// A small standalone run for the console tests: it installs the signal
// handlers and enables the console, and then follows commands on its standard
// input, one per line, answering each on its standard output:
//   clock <ms>       the processor clock reads <ms> from now on
//   presses <n>      waits until n presses are pending (at most 5 s)
//   requested        waits until a termination is requested (at most 5 s)
//   check            a safe point outside the nonlinear solver
//   solver           a safe point in the solver, after 7 evaluations
//   flags            the message flags and the singular-systems word
//   sigint           what SIGINT does now: caught, ignored or default
//   end              a normal end: the status files, exit status 0
// Lines the console reads while it is open come from the same input. The
// argument "suppressed" suppresses the run's output.

#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <atomic>

#include "diagnostics/interrupt_console.h"
#include "diagnostics/run_end.h"
#include "runtime/did.h"
#include "runtime/elapsed_time.h"
#include "runtime/message_sink.h"
#include "runtime/runtime_record.h"
#include "solvers/nonlinear_reports.h"

namespace {

std::atomic<int64_t> clockReading{0};
int64_t scriptedClock() { return clockReading.load(); }

void toStandardOutput(const char* text, int, int) { printf("%s\n", text); }

void reply(const char* format, ...) __attribute__((format(printf, 1, 2)));
void reply(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  printf("\n");
  fflush(stdout);
}

// Polls until ready() holds, for at most five seconds.
template <typename Condition>
bool await(Condition ready) {
  for (int i = 0; i < 500; ++i) {
    if (ready()) return true;
    timespec pause = {0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  return ready();
}

}  // namespace

int main(int argc, char** argv) {
  static TarvexStruct tarvex{};
  static BasicStruct basic{};
  static RuntimeRecord record{};
  record.programName = "driver";
  record.logFileName = "nolog";
  record.standardStream = stdout;
  record.logStream = stdout;
  record.consoleEnabled = 1;
  record.blockNumber = 1;
  record.outputSuppressed = argc > 1 && strcmp(argv[1], "suppressed") == 0;
  currentRuntimeRecord = &record;
  setBasicStruct(&tarvex, &basic);
  setMessageSink(toStandardOutput);
  setInterruptVectorPrinter(nlPrintVector);
  elapsedClockSetSource(scriptedClock);

  installInterruptHandler();
  struct sigaction term;
  memset(&term, 0, sizeof term);
  term.sa_handler = terminationSignalHandler;
  term.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &term, nullptr);
  reply("ready");

  char line[128];
  while (fgets(line, sizeof line, stdin)) {
    line[strcspn(line, "\n")] = '\0';
    long long value = 0;
    if (sscanf(line, "clock %lld", &value) == 1) {
      clockReading.store(value);
      reply("ok");
    } else if (sscanf(line, "presses %lld", &value) == 1) {
      await([value] { return interruptPendingPresses() >= value; });
      reply("presses %d", interruptPendingPresses());
    } else if (strcmp(line, "requested") == 0) {
      await([] { return interruptTerminationSignal() != 0; });
      reply("requested %d", interruptTerminationSignal());
    } else if (strcmp(line, "check") == 0) {
      reply("check %d", checkInterrupt(-1, 0, nullptr, nullptr));
    } else if (strcmp(line, "solver") == 0) {
      const double x[] = {1.5, -2};
      const char* names[] = {"a", "b"};
      reply("solver %d", checkInterrupt(7, 2, x, names));
    } else if (strcmp(line, "flags") == 0) {
      reply("flags %#x %#x", static_cast<unsigned>(basic.word[BS_messageFlags]), static_cast<unsigned>(basic.word[2]));
    } else if (strcmp(line, "sigint") == 0) {
      struct sigaction now;
      sigaction(SIGINT, nullptr, &now);
      reply("sigint %s", now.sa_handler == SIG_IGN ? "ignored" : now.sa_handler == SIG_DFL ? "default" : "caught");
    } else if (strcmp(line, "end") == 0) {
      const int finished = 1;
      writeStatusFiles(&finished);
      reply("ended");
      return 0;
    } else {
      reply("unknown %s", line);
    }
  }
  return 0;
}
