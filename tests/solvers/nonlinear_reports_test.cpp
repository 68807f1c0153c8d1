// Reports of the nonlinear solver: the failure report with its log lines and
// the lines that reach the importer, the solution report and the vector
// printer.

#include "solvers/nonlinear_reports.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fmi/component_fixture.h"
#include "solvers/nonlinear_harness.h"

namespace {

// Lines that carry this prefix came through the log observer; lines without it came through the
// instance's message sink, so each expected list shows which stream every line took.
const std::string kLogMark = "log: ";

// Log lines go into the instance's log behind kLogMark, so that one list
// shows both streams in the order they were written.
void observeInto(void* context, const char* line) {
  // The context is the TestInstance that run() passes to nlReportFailureObserved, so the pointer
  // must outlive the report call; the entry's other fields are left empty because only its text is
  // compared.
  TestInstance* instance = static_cast<TestInstance*>(context);
  instance->log.push_back({instance, "", fmi2OK, "", kLogMark + line});
}

struct FailureCall {
  double time = 0.25;
  int systemNumber = 2;
  int info = 2;
  int n = 2;
  int mode = 2;
  double tolerance = 1e-6;
  std::vector<double> x = {1.5, -2};
  std::vector<double> residual = {1e-4, -2e-4};
  NlCounter func[3];
  NlCounter jac[3];
  int QNLmax = 3;
  std::vector<const char*> names = {"a", "b"};
  std::vector<double> R = {0.5, 9, 2};
  bool withNames = true;
  bool withR = true;
  const char* tag = "Tag: init.nl[1]";
  int simulating = 0;
  int flags = 0x40;
  // Set to 1 by the first report; while it is 1, a later report on the same object prints a short
  // pointer in place of the causes and options.
  int firstFailureReported = 0;

  // nlCountersClear comes first so that the unused slots hold the cleared state; the 7 and the 3
  // are the counts the expected lines quote.
  FailureCall() {
    nlCountersClear(func, 3);
    nlCountersClear(jac, 3);
    func[1] = 7;
    jac[1] = 3;
  }

  // A fresh TestInstance per call keeps each returned list to one report, while
  // firstFailureReported persists across calls on the same object. withNames and withR turn into
  // null pointers to reach the branches that have no names or no factor.
  std::vector<std::string> run() {
    TestInstance instance;
    MessageTargetScope target(instance.c);
    nlReportFailureObserved(observeInto, &instance, &time, &systemNumber, &info, &n, &mode,
                            &tolerance, x.data(), residual.data(), func, jac, &QNLmax,
                            withNames ? names.data() : nullptr, withR ? R.data() : nullptr, tag,
                            simulating, flags, &firstFailureReported);
    return instance.texts();
  }
};

// Compares whole lines only: a line that merely contains the text does not count.
bool contains(const std::vector<std::string>& texts, const std::string& line) {
  for (const std::string& t : texts)
    if (t == line) return true;
  return false;
}

// With the defaults, info 2 and mode 2 give the function-call limit of 600, and the 1-norm 1e-4 +
// 2e-4 = 0.0003 is reported as small.
TEST(NonlinearReports, FailureReportLineByLine) {
  FailureCall call;
  const std::vector<std::string> expected = {
      kLogMark + "\nERROR: Failed to solve nonlinear system using Newton solver.",
      kLogMark + "  During initialization at time: 0.25",
      kLogMark + "  Tag: init.nl[1]",
      kLogMark + "",
      kLogMark + "  Common causes:",
      kLogMark +
          "   * The system of equations has no solution - the residual will be above zero.\n"
          "     - This may be caused by initial conditions not being fully specified, check the "
          "translation log.\n"
          "     - In some cases the event-logic can cause this.",
      kLogMark +
          "   * Starting values are too far from the solution, see homotopy in the manual.\n"
          "     - In rare cases this could occur at events.",
      kLogMark +
          "   * The equations are too discontinuous for the nonlinear solver - the residual will "
          "have knees.\n"
          "     - Likely caused by over-using noEvent.",
      kLogMark +
          "  Especially consider the first two items above when the nonlinear solver fails "
          "during initialization.",
      kLogMark + "",
      kLogMark + "  To get more information consider the options:",
      kLogMark +
          "   * Simulation/Setup/Translation/Generate listing of translated Modelica code in "
          "dsmodel.mof",
      kLogMark + "   * Simulation/Setup/Translation/List non-linear iteration variables",
      kLogMark +
          "   * Simulation/Setup/Debug/Store variables after failed initialization\n"
          "     - If a failure to solve a nonlinear equation caused failed initialization.",
      kLogMark +
          "   * The options under the group Simulation/Setup/Debug/Nonlinear solver diagnostics",
      kLogMark + "",
      kLogMark + "  The nonlinear solver stopped since:",
      kLogMark + "   * Number of calls to nonlinear solver KvrNL has reached or exceeded",
      kLogMark + "     the maximum allowed number of function calls= 600",
      kLogMark + "  Accumulated number of residual calculations: 7",
      kLogMark + "  Accumulated number of symbolic Jacobian calculations: 3",
      kLogMark + "",
      kLogMark + "  Jacobian inverse norm estimate: 2\n  Condition number estimate: 4",
      kLogMark + "  1-norm of the residual = 0.0003",
      kLogMark +
          "  The residual is small, but it is not clear that it is close to a singular point.\n"
          "   - It could be that there are discontinuities (knees).",
      kLogMark + "",
      kLogMark + "  Last value of the solution:",
      "    a = 1.5",
      "    b = -2",
      kLogMark + "  Last value of the residual:",
      "    { 0.0001, -0.0002 }",
      kLogMark + " ",
  };
  // This run is the first failure of the object, so the full report is printed and the flag is set
  // afterwards.
  EXPECT_EQ(call.run(), expected);
  EXPECT_EQ(call.firstFailureReported, 1);

  // Later failures of the instance only point to the first one.
  std::vector<std::string> second = expected;
  // Removes entries 4 to 14, from "Common causes" through the last option line, and keeps the
  // blank line at 15 that precedes the stop reason.
  second.erase(second.begin() + 4, second.begin() + 15);
  second.insert(second.begin() + 4,
                kLogMark + "  For debugging help refer to the first error message of this type.");
  EXPECT_EQ(call.run(), second);
}

// During simulation the time line loses its initialization wording and, with no tag, entry 2 is
// already the blank line; entry 3 is the causes heading, and the cause items drop their hints
// about translation and homotopy.
TEST(NonlinearReports, FailureDuringSimulation) {
  FailureCall call;
  call.simulating = 1;
  call.tag = nullptr;
  call.withNames = false;
  const std::vector<std::string> texts = call.run();
  ASSERT_GE(texts.size(), 4u);
  EXPECT_EQ(texts[1], kLogMark + "  Time: 0.25");
  EXPECT_EQ(texts[2], kLogMark + "");
  EXPECT_EQ(texts[4], kLogMark +
                          "   * The system of equations has no solution - the residual will be "
                          "above zero.\n     - In some cases the event-logic can cause this.");
  EXPECT_EQ(texts[5], kLogMark +
                          "   * Starting values are too far from the solution.\n"
                          "     - In rare cases this could occur at events.");
  EXPECT_FALSE(contains(texts, kLogMark +
                                   "  Especially consider the first two items above when the "
                                   "nonlinear solver fails during initialization."));
  // Without names the values are one vector line.
  EXPECT_TRUE(contains(texts, "{ 1.5, -2 }"));
}

// Which lines a failure prints for its outcome, counters, factor and
// residual.
TEST(NonlinearReports, FailureVariants) {
  // change edits a default FailureCall; every present line must occur and no absent line may occur
  // in that single report.
  struct Case {
    const char* what;
    void (*change)(FailureCall*);
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const std::string stoppedSince = kLogMark + "  The nonlinear solver stopped since:";
  const std::string lastResidual = kLogMark + "  Last value of the residual:";
  const std::string failedResidual =
      kLogMark + "  Failed to evaluate any residual. Try to give better start-values.";
  const std::string closeToSingular =
      kLogMark +
      "  The estimates indicate that the Jacobian is close to singular, suggesting that there is "
      "no solution.";
  const std::string large =
      kLogMark + "  The residual is large, using better start values can be a solution.";
  const std::string residualCount = kLogMark + "  Accumulated number of residual calculations: 7";
  const Case cases[] = {
      {"improper input",
       [](FailureCall* c) { c->info = 0; },
       {kLogMark + "  The nonlinear solver stopped due to:",
        kLogMark + "   * Improper input parameters (wrong initialization)"},
       {stoppedSince}},
      {"work space too short",
       [](FailureCall* c) { c->info = -1; },
       {kLogMark + "  Argument INFO = -1 of solver KvrNL is wrong.", residualCount},
       {stoppedSince}},
      {"tolerance",
       [](FailureCall* c) {
         // The tolerance is printed in %G style, so 1e-10 appears as 1E-10.
         c->info = 3;
         c->tolerance = 1e-10;
       },
       {stoppedSince, kLogMark + "   * The tolerance of 1E-10 is too small. No further improvement",
        kLogMark + "     in the approximate solution is possible."},
       {}},
      {"no progress",
       [](FailureCall* c) { c->info = 4; },
       {stoppedSince, kLogMark + "   * Iteration is not making good progress."},
       {}},
      {"limit of the caller's Jacobian mode",
       [](FailureCall* c) {
         // With mode 1 the function-call limit reported is 400 instead of 600; R is the 3 by 3
         // identity in packed form.
         c->mode = 1;
         c->n = 3;
         c->x = {1, 2, 3};
         c->residual = {0, 0, 0};
         c->R = {1, 0, 0, 1, 0, 1};
         c->withNames = false;
       },
       {kLogMark + "     the maximum allowed number of function calls= 400"},
       {}},
      {"no log flags: no stop reason",
       [](FailureCall* c) { c->flags = 0x400; },
       {},
       {stoppedSince, residualCount}},
      {"debug flag alone asks for it",
       [](FailureCall* c) { c->flags = 0x100; },
       {stoppedSince},
       {}},
      {"summary flag alone asks for it",
       [](FailureCall* c) { c->flags = 0x20000; },
       {stoppedSince},
       {}},
      {"no Jacobians counted",
       [](FailureCall* c) { c->jac[1] = -4; },
       {residualCount},
       {kLogMark + "  Accumulated number of symbolic Jacobian calculations: -4"}},
      {"system beyond the counters",
       [](FailureCall* c) { c->systemNumber = 4; },
       {},
       {residualCount}},
      {"infinite residual",
       [](FailureCall* c) { c->residual[1] = std::numeric_limits<double>::infinity(); },
       {failedResidual, large},
       {lastResidual}},
      {"residual not a number",
       [](FailureCall* c) { c->residual[0] = std::numeric_limits<double>::quiet_NaN(); },
       {failedResidual},
       {lastResidual}},
      {"large residual",
       [](FailureCall* c) {
         // The 1-norm 2e6 + 1 = 2000001 is printed with six significant digits as 2E+06, and being
         // large it draws the start-value advice.
         c->residual = {2e6, 1};
       },
       {large, kLogMark + "  1-norm of the residual = 2E+06", lastResidual},
       {}},
      {"no factor",
       [](FailureCall* c) { c->withR = false; },
       {},
       {kLogMark + "  Jacobian inverse norm estimate: 2\n  Condition number estimate: 4"}},
      {"singular factor during simulation",
       [](FailureCall* c) {
         // The packed diagonal is 3 and 0, so the factor counts as singular; the small residual
         // and the simulation phase add both hint lines.
         c->R = {3, 1, 0};
         c->simulating = 1;
       },
       {kLogMark + "  The Jacobian is estimated to be singular.", closeToSingular,
        kLogMark + "   - Especially since the norm of the last residual vector is small.",
        kLogMark + "   - Check if any variable has reached its physical limit."},
       {}},
      {"close to singular during initialization",
       [](FailureCall* c) {
         // Diagonal 3e7 and 2 gives a condition estimate of 1.5e7, judged close to singular;
         // residual {1, 1} is not small, so the two hints stay out.
         c->R = {3e7, 1, 2};
         c->residual = {1, 1};
       },
       {closeToSingular},
       {kLogMark + "   - Especially since the norm of the last residual vector is small.",
        kLogMark + "   - Check if any variable has reached its physical limit."}},
      {"one equation with a small pivot",
       [](FailureCall* c) {
         // For one equation the inverse norm estimate is 1/0.005 = 200 and the condition estimate
         // is 1.
         c->n = 1;
         c->R = {0.005};
         c->residual = {0.5};
       },
       {closeToSingular,
        kLogMark + "  Jacobian inverse norm estimate: 200\n  Condition number estimate: 1"},
       {}},
      {"diagonal 4, 2, 1",
       [](FailureCall* c) {
         c->n = 3;
         c->x = {1, 2, 3};
         c->residual = {1, 1, 1};
         // Diagonal entries sit at packed positions 0, 3 and 5; the 7s above the diagonal leave
         // the estimates at 1/1 and 4/1.
         c->R = {4, 7, 7, 2, 7, 1};
         c->withNames = false;
       },
       {kLogMark + "  Jacobian inverse norm estimate: 1\n  Condition number estimate: 4"},
       {closeToSingular}},
      {"1-norm",
       [](FailureCall* c) {
         // 1-norm |1| + |-3| = 4.
         c->residual = {1, -3};
       },
       {kLogMark + "  1-norm of the residual = 4"},
       {}},
  };
  // Every case builds its own FailureCall, so firstFailureReported starts at 0 and the full report
  // is checked.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FailureCall call;
    c.change(&call);
    const std::vector<std::string> texts = call.run();
    for (const std::string& line : c.present) EXPECT_TRUE(contains(texts, line)) << line;
    for (const std::string& line : c.absent) EXPECT_FALSE(contains(texts, line)) << line;
  }
}

// From the importer's side only the message-sink lines of a failure arrive:
// the last values, named, and the residual.
TEST(NonlinearReports, WhatReachesTheImporter) {
  // x*x + 1 has no real root, so the solve must fail. No log observer is attached here, so only
  // the message-sink lines reach the instance.
  TestInstance instance;
  MessageTargetScope target(instance.c);
  const char* names[] = {"x"};
  nltest::Harness h(
      1, [](const double* x, double* r) { r[0] = x[0] * x[0] + 1; },
      [](const double* x, double* J) { J[0] = 2 * x[0]; }, {1.0});
  h.names = names;
  h.solve(-11);
  ASSERT_EQ(h.failed, 1);
  // The expected lines use %G, the same formatting as the report, so the final values need not be
  // known in advance.
  char value[64], residual[64];
  snprintf(value, sizeof value, "    x = %G", h.x[0]);
  snprintf(residual, sizeof residual, "    { %G }", h.r[0]);
  EXPECT_EQ(instance.texts(), (std::vector<std::string>{value, residual}));
}

// The infinity-norm of {1, -3} is 3. System one reads func[0] and jac[0]; system two reads the
// cleared slot 1 and prints no count lines.
TEST(NonlinearReports, SolutionReport) {
  NlCounter func[2], jac[2];
  nlCountersClear(func, 2);
  nlCountersClear(jac, 2);
  func[0] = 7;
  jac[0] = 3;
  const char* names[] = {"p", "q"};
  const double x[] = {1.5, -2};
  const double residual[] = {1, -3};
  const int n = 2, one = 1, two = 2, capacity = 2;
  // jacobians sets jac[0] per case: with 0 there is no Jacobian line and the residue-count line
  // changes wording; names null prints x as one vector line.
  struct Case {
    const char* what;
    const int* system;
    const char* const* names;
    int jacobians;
    std::vector<std::string> expected;
  } cases[] = {
      {"named",
       &one,
       names,
       3,
       {"  Solution: Infinity-norm of residue = 3",
        "            Acc. number of residue     calc.: 7",
        "            Acc. number of symbolic Jacobian calc.: 3", "p = 1.5", "q = -2",
        "Residual:", "{ 1, -3 }"}},
      {"no Jacobians",
       &one,
       nullptr,
       0,
       {"  Solution: Infinity-norm of residue = 3",
        "            Acc. number of residue calculations: 7", "{ 1.5, -2 }",
        "Residual:", "{ 1, -3 }"}},
      {"no counts",
       &two,
       nullptr,
       3,
       {"  Solution: Infinity-norm of residue = 3", "{ 1.5, -2 }", "Residual:", "{ 1, -3 }"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // jac is shared by all cases, so each case writes its own count before reporting.
    jac[0] = c.jacobians;
    TestInstance instance;
    MessageTargetScope target(instance.c);
    nlReportSolution(c.system, &n, x, residual, func, jac, &capacity, c.names);
    EXPECT_EQ(instance.texts(), c.expected);
  }
}

// With indentation 4 the name keeps 136 characters before "...", and without indentation it keeps
// 140, so indentation plus kept name comes to 140 in both.
TEST(NonlinearReports, LongNamesAreCut) {
  const std::string name(150, 'v');
  const char* names[] = {name.c_str()};
  const double x[] = {1};
  {
    TestInstance instance;
    MessageTargetScope target(instance.c);
    nlPrintVector(1, x, names, 4);
    EXPECT_EQ(instance.texts(),
              std::vector<std::string>{"    " + std::string(136, 'v') + "... = 1"});
  }
  {
    TestInstance instance;
    MessageTargetScope target(instance.c);
    // Cleared counters print no count lines, so entry 1 is the name line right after the norm
    // line.
    NlCounter none[1];
    nlCountersClear(none, 1);
    const int n = 1, system = 1, capacity = 1;
    nlReportSolution(&system, &n, x, x, none, none, &capacity, names);
    EXPECT_EQ(instance.texts()[1], std::string(140, 'v') + "... = 1");
  }
  {
    // Indentation beyond 100 counts as 100.
    TestInstance instance;
    MessageTargetScope target(instance.c);
    const char* shortName[] = {"s"};
    // An indentation of 500 is cut to 100 spaces; the short name itself is not shortened.
    nlPrintVector(1, x, shortName, 500);
    EXPECT_EQ(instance.texts(), std::vector<std::string>{std::string(100, ' ') + "s = 1"});
  }
}

}  // namespace
