// The integration report: its start, end and probe blocks, the event-rate
// warnings and the node and state lines.

#include <string.h>

#include <string>

#include "diagnostics/integration_report.h"
#include "report_fixture.h"
#include "runtime/elapsed_time.h"

namespace {

// Read as milliseconds: a reading of 3500 against a cpuStart of 1000 gives 2.5 s of CPU time
// below.
int64_t clockReading = 0;
int64_t scriptedClock() { return clockReading; }

// Fills the whole fixed-length field with blanks and copies text in without a NUL. text must not
// be longer than size.
void padded(char* field, size_t size, const char* text) {
  memset(field, ' ', size);
  memcpy(field, text, strlen(text));
}

class IntegrationReport : public ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    elapsedClockSetSource(scriptedClock);
    clockReading = 0;
    RuntimeRecord& r = scope.record;
    padded(r.nodeName, sizeof r.nodeName, "node7");
    // Step sizes at or above this limit are printed as 0. EarlyEndListsTheStates sets a minimum of
    // 2e10 to check that.
    r.stepSizeLimit = 1e10;
  }
  void TearDown() override {
    // Restores the default clock, so later tests in the process do not read the scripted one.
    elapsedClockSetSource(nullptr);
    ReportTest::TearDown();
  }
  std::string report(int status) {
    printIntegrationReport(&status);
    return output();
  }
};

// With grid mode 5 the realtime and shared-memory lines appear. With grid mode 4 the shared-memory
// line is gone even though shared is still 2.
TEST_F(IntegrationReport, StartBlock) {
  RuntimeRecord& r = scope.record;
  padded(r.methodName, sizeof r.methodName, "Dassl");
  padded(r.methodDescription, sizeof r.methodDescription, "Dassl method");
  r.gridMode = 5;
  r.shared = 2;
  r.memkey = 77;
  clockReading = 1234;
  EXPECT_EQ(
      "\nIntegration started at T = 0 using integration method Dassl\n(Dassl method)\n"
      "   Integration runs forever under control of\n   realtime interface (grid = 5)\n"
      "   Process communication takes place via shared memory (memkey = 77)\n",
      report(reportStart));
  // A start report records the current clock reading as cpuStart and marks the report as started.
  EXPECT_EQ(1234.0, r.cpuStart);
  EXPECT_EQ(1, r.reportStarted);

  r.gridMode = 4;
  EXPECT_EQ(
      "\nIntegration started at T = 0 using integration method Dassl\n(Dassl method)\n"
      "   Integration runs under control of model (grid = 4)\n",
      report(reportStart));
}

// CPU time is (3500 - 1000) ms = 2.5 s, and 2500 ms over 500 intervals gives 5 ms each. Grid
// points are 500 + 1 = 501. Pending counts are added in: 90 + 10 = 100 steps and 3 + 2 = 5
// Jacobians. Ten time events exceed 0.091 x 100, so the time-event warning appears, worded here
// differently from the probe reports below.
TEST_F(IntegrationReport, SuccessfulEnd) {
  RuntimeRecord& r = scope.record;
  r.finalTime = 10;
  r.cpuStart = 1000;
  clockReading = 3500;
  r.gridIntervals = 500;
  r.cpuTimeInit = 0.25;
  r.resultPoints = 501;
  r.acceptedSteps = 90;
  r.pendingAcceptedSteps = 10;
  r.derivativeCount = 14;
  r.fEvaluations = 1200;
  r.jacobianEvaluations = 3;
  r.pendingJacobianEvaluations = 2;
  r.pendingCrossingEvaluations = 7;
  r.timeEvents = 10;
  r.stateEvents = 5;
  r.stepEvents = 2;
  r.minStepSize = 1e-3;
  r.maxStepSize = 0.5;
  r.maxOrder = 4;
  const std::string expected =
      "Integration terminated successfully at T = 10\n"
      "  WARNING: You have many time events. This is probably due to fast sampling.\n"
      "  Enable logging of event in Simulation/Setup/Debug/Events during simulation\n"
      "   CPU-time for integration                : 2.5 seconds on node node7\n"
      "   CPU-time for one grid interval          : 5 milliseconds\n"
      "   CPU-time for initialization             : 0.25 seconds on node node7\n"
      "   Number of result points                 : 501\n"
      "   Number of grid points                   : 501\n"
      "   Number of accepted steps                : 100\n"
      "   Number of f-evaluations (dynamics)      : 1200\n"
      "   Number of Jacobian-evaluations          : 5\n"
      "   Number of model time events             : 10\n"
      "   Number of input time events             : 0\n"
      "   Number of state events                  : 5\n"
      "   Number of step events                   : 2\n"
      "   Minimum integration stepsize            : 0.001\n"
      "   Maximum integration stepsize            : 0.5\n"
      "   Maximum integration order               : 4\n";
  EXPECT_EQ(expected, report(reportSuccess));
  EXPECT_EQ(1, r.terminalState);
  EXPECT_EQ(2.5, r.cpuTimeIntegration);
  EXPECT_EQ(7, r.crossingEvaluations);
  EXPECT_EQ(0, r.pendingAcceptedSteps + r.pendingJacobianEvaluations + r.pendingCrossingEvaluations);
  // The pending counts were moved, not copied: a second end adds nothing.
  EXPECT_EQ(expected, report(reportSuccess));
}

TEST_F(IntegrationReport, EarlyEndListsTheStates) {
  RuntimeRecord& r = scope.record;
  r.finalTime = 3.14159;
  // A blank node name drops the " on node" suffix from the CPU-time lines.
  padded(r.nodeName, sizeof r.nodeName, "");  // no node
  char* names[] = {const_cast<char*>("s1"), const_cast<char*>("s2")};
  double values[] = {1.5, -2}, derivatives[] = {0.25, 0};
  r.namingMode = 1;
  r.iterationVariableNames = names;
  r.iterationVariableCount = 2;
  r.stateCount = 2;
  r.stateValues = values;
  r.stateDerivatives = derivatives;
  // With no clock reading and cpuStart 0, CPU time is 0. The time 3.14159 is printed as 3.14.
  r.minStepSize = 2e10;  // at or above the limit: shown as 0
  const std::string end = report(reportEarlyEnd);
  EXPECT_EQ(0, end.find("Integration terminated before reaching \"StopTime\" at T = 3.14\n"
                        "States and derivatives:\ns1=1.5 0.25\ns2=-2 0\n"
                        "   CPU-time for integration                : 0 seconds\n"))
      << end;
  EXPECT_NE(std::string::npos, end.find("   Minimum integration stepsize            : 0\n"));
  EXPECT_EQ(2, r.terminalState);

  // With this message flag set, the early end leaves out the list of states and derivatives.
  basic.word[BS_messageFlags] = 0x400;  // quiet
  EXPECT_EQ(std::string::npos, report(reportEarlyEnd).find("States and derivatives"));
}

// A probe leaves terminalState at 0 and the pending counts in place; only cpuTimeIntegration is
// updated, to 500 ms = 0.5 s.
TEST_F(IntegrationReport, ProbeChangesNothingButTheCpuTime) {
  RuntimeRecord& r = scope.record;
  r.finalTime = 10;
  r.pendingAcceptedSteps = 4;
  clockReading = 500;
  const std::string probe = report(reportProbe);
  EXPECT_EQ(0, probe.find("Integration status probed at T = 10\n   CPU-time"));
  EXPECT_EQ(0, r.terminalState);
  EXPECT_EQ(4, r.pendingAcceptedSteps);
  EXPECT_EQ(0.5, r.cpuTimeIntegration);
}

// Which warning the event counts give: chattering (state events above 0.1 of
// the accepted steps) before time and input events (above 0.091), and none
// with 20 steps or fewer.
TEST_F(IntegrationReport, EventRateWarnings) {
  const std::string chattering =
      "  WARNING: You have many state events. It might be due to chattering.\n"
      "  Enable logging of events by pressing ctrl-c twice and then: log event true\ncontinue\n";
  const std::string timeEvents =
      "  WARNING: You have many time events. This is probably due to fast sampling.\n"
      "  Enable logging of events by pressing ctrl-c twice and then: log event true\ncontinue\n";
  const std::string inputEvents =
      "  WARNING: You have many input events. This is probably due to fast sampling of input.\n"
      "  If you have smooth input please contact support.\n";
  const struct {
    int accepted, state, time, input, quiet;
    std::string warning;
  } cases[] = {
      {21, 3, 0, 0, 0, chattering},   {20, 100, 100, 100, 0, ""},
      {100, 10, 10, 0, 0, timeEvents}, {100, 11, 10, 10, 0, chattering},
      {100, 0, 9, 10, 0, inputEvents}, {100, 0, 10, 10, 1, ""},
      {100, 0, 9, 9, 0, ""},
  };
  RuntimeRecord& r = scope.record;
  for (const auto& c : cases) {
    r.acceptedSteps = c.accepted;
    r.stateEvents = c.state;
    r.timeEvents = c.time;
    r.inputTimeEvents = c.input;
    r.quietEventWarnings = c.quiet;
    const std::string probe = report(reportProbe);
    const size_t cpu = probe.find("   CPU-time for integration");
    // The warning, if any, is the text between the first line and the CPU-time line.
    EXPECT_EQ(c.warning, probe.substr(probe.find('\n') + 1, cpu - probe.find('\n') - 1))
        << c.accepted << " " << c.state << " " << c.time << " " << c.input;
  }
}

TEST(ReportTexts, CopyTrimmed) {
  // Nine bytes hold at most 8 copied characters plus the terminating NUL.
  char out[9];
  // Trailing blanks are dropped, but the inner blank in "ab c" stays. An all-blank field becomes
  // empty, and a longer source is cut at 8 characters.
  copyTrimmed(out, "ab c    ", 8);
  EXPECT_STREQ("ab c", out);
  copyTrimmed(out, "        ", 8);
  EXPECT_STREQ("", out);
  copyTrimmed(out, "abcdefghij", 8);
  EXPECT_STREQ("abcdefgh", out);
}

}  // namespace
