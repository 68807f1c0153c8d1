/*
 * Drives a reverse-communication nonlinear solver through `nltest::Harness`, mostly with `solve`
 * or `step` and sometimes by calling `SolveNonlinearSystem` directly. Each call takes a status
 * code and answers with the next request. Code 2 asks for residual and Jacobian, 3 for a
 * difference column and 4 for a trial residual; 0 ends the solve with an `info` result. The
 * harness records each request, evaluates the problem at the requested point and counts residual
 * and Jacobian evaluations. `TestInstance` with `MessageTargetScope` captures the solver's
 * messages so reports can be compared line by line.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "fmi/component_fixture.h"
#include "solvers/nonlinear_harness.h"

using nltest::Harness;
using nltest::Outcome;

namespace {

const double kPi = 3.14159265358979323846;

// A test problem with its start point and a known root; `relativeError` is scaled by max(1,
// |root_i|) when the root is checked, so it acts as an absolute tolerance for roots near zero.
struct KnownAnswer {
  const char* name;
  int n;
  nltest::Residual f;
  nltest::Jacobian j;
  std::vector<double> start;
  std::vector<double> root;
  double relativeError;
};

double helicalTheta(double x1, double x2) {
  double t = x1 == 0.0 ? std::copysign(0.25, x2) : std::atan(x2 / x1) / (2.0 * kPi);
  if (x1 < 0.0) t += 0.5;
  return t;
}

// Jacobians are column-major: J[i + j*n] holds dr_i/dx_j, as the Rosenbrock entries show (J[1] =
// dr1/dx0 = -1, J[2] = dr0/dx1 = 10). The Powell root is given to seven digits only, hence its
// 1e-6 tolerance.
std::vector<KnownAnswer> knownAnswers() {
  return {
      {"cubic", 1, [](const double* x, double* r) { r[0] = x[0] * x[0] * x[0] - 2 * x[0] - 5; },
       [](const double* x, double* J) { J[0] = 3 * x[0] * x[0] - 2; }, {2.0},
       {2.0945514815423265}, 1e-14},
      {"cosine", 1, [](const double* x, double* r) { r[0] = std::cos(x[0]) - x[0]; },
       [](const double* x, double* J) { J[0] = -std::sin(x[0]) - 1; }, {1.0},
       {0.7390851332151607}, 1e-14},
      {"arctangent", 1, [](const double* x, double* r) { r[0] = std::atan(x[0]); },
       [](const double* x, double* J) { J[0] = 1.0 / (1.0 + x[0] * x[0]); }, {10.0}, {0.0},
       1e-12},
      {"rosenbrock", 2,
       [](const double* x, double* r) {
         r[0] = 10 * (x[1] - x[0] * x[0]);
         r[1] = 1 - x[0];
       },
       [](const double* x, double* J) {
         J[0] = -20 * x[0];
         J[1] = -1;
         J[2] = 10;
         J[3] = 0;
       },
       {-1.2, 1.0}, {1.0, 1.0}, 1e-12},
      {"powell badly scaled", 2,
       [](const double* x, double* r) {
         r[0] = 1e4 * x[0] * x[1] - 1;
         r[1] = std::exp(-x[0]) + std::exp(-x[1]) - 1.0001;
       },
       [](const double* x, double* J) {
         J[0] = 1e4 * x[1];
         J[1] = -std::exp(-x[0]);
         J[2] = 1e4 * x[0];
         J[3] = -std::exp(-x[1]);
       },
       {0.0, 1.0}, {1.098159e-5, 9.106147}, 1e-6},
      {"helical valley", 3,
       [](const double* x, double* r) {
         // At the start (-1, 0, 0) theta is 0.5, so r0 = 10 * (0 - 5) = -50; at the root (1, 0, 0)
         // theta is 0 and every residual vanishes.
         r[0] = 10 * (x[2] - 10 * helicalTheta(x[0], x[1]));
         r[1] = 10 * (std::sqrt(x[0] * x[0] + x[1] * x[1]) - 1);
         r[2] = x[2];
       },
       [](const double* x, double* J) {
         const double r2 = x[0] * x[0] + x[1] * x[1];
         const double rad = std::sqrt(r2);
         J[0] = 100 * x[1] / (2 * kPi * r2);
         J[1] = 10 * x[0] / rad;
         J[2] = 0;
         J[3] = -100 * x[0] / (2 * kPi * r2);
         J[4] = 10 * x[1] / rad;
         J[5] = 0;
         J[6] = 10;
         J[7] = 0;
         J[8] = 1;
       },
       {-1.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, 1e-12},
  };
}

// Expected Jacobian evaluations: one for the Jacobian passed with start code -11, plus one for
// each status-2 request the solver made.
int jacobianRequests(const Harness& h) {
  int count = 1;  // the Jacobian supplied with the start code
  for (const nltest::Request& q : h.requests) count += q.status == 2;
  return count;
}

TEST(NonlinearSolver, KnownAnswers) {
  for (const KnownAnswer& k : knownAnswers()) {
    SCOPED_TRACE(k.name);
    Harness h(k.n, k.f, k.j, k.start);
    // `solve` returns the number of solver calls; each call is expected to have brought exactly
    // one residual evaluation.
    const int calls = h.solve(-11);
    EXPECT_EQ(h.info, NL_INFO_CONVERGED);
    EXPECT_EQ(h.failed, 0);
    for (int i = 0; i < k.n; ++i)
      EXPECT_NEAR(h.x[i], k.root[i], k.relativeError * std::fmax(1.0, std::fabs(k.root[i])));
    EXPECT_LT(h.residualNorm(), 1e-9);
    // Every call brought one residual evaluation; Jacobians as requested.
    EXPECT_EQ(h.funcCount(), calls);
    EXPECT_EQ(h.jacCount(), jacobianRequests(h));
  }
}

// x^2 + 1 has no real root, so the solve must fail with an `info` from 2 to 4 and write exactly
// one failure report. The report's variable line, with the name taken from `names`, must appear
// once.
TEST(NonlinearSolver, NoSolutionFailsWithOneReport) {
  TestInstance instance;
  MessageTargetScope target(instance.c);
  const char* names[] = {"x"};
  Harness h(1, [](const double* x, double* r) { r[0] = x[0] * x[0] + 1; },
            [](const double* x, double* J) { J[0] = 2 * x[0]; }, {1.0});
  h.names = names;
  h.solve(-11);
  EXPECT_NE(h.info, NL_INFO_CONVERGED);
  EXPECT_GE(h.info, 2);
  EXPECT_LE(h.info, 4);
  EXPECT_EQ(h.failed, 1);
  int lastValues = 0;
  // rfind with position 0 tests only for the prefix.
  for (const std::string& t : instance.texts()) lastValues += t.rfind("    x = ", 0) == 0;
  EXPECT_EQ(lastValues, 1);
}

// A residual that is already zero at the start ends after the first step
// test.
TEST(NonlinearSolver, ZeroResidualAtStart) {
  // The start (1, -2) is already the root, so the only request is one trial evaluation.
  Harness h(2, [](const double* x, double* r) { r[0] = x[0] - 1; r[1] = x[1] + 2; },
            [](const double*, double* J) { J[0] = 1; J[1] = 0; J[2] = 0; J[3] = 1; },
            {1.0, -2.0});
  h.solve(-11);
  EXPECT_EQ(h.info, NL_INFO_CONVERGED);
  ASSERT_EQ(h.requests.size(), 1u);
  EXPECT_EQ(h.requests[0].status, 4);
}

// ---- protocol --------------------------------------------------------------

Harness linearPair() {
  // 2x + y = 3 and x - y = 0 with root (1, 1); from the start (5, -3) the residual is (4, 8), and
  // the Jacobian is constant.
  return Harness(2, [](const double* x, double* r) { r[0] = 2 * x[0] + x[1] - 3; r[1] = x[0] - x[1]; },
                 [](const double*, double* J) { J[0] = 2; J[1] = 1; J[2] = 1; J[3] = -1; },
                 {5.0, -3.0});
}

TEST(NonlinearSolverProtocol, WorkSpaceOneShortIsRefused) {
  Harness h = linearPair();
  // One double short of `nlWorkLength(2)`: the first call must refuse without a single request.
  // The second harness shows the full length is enough.
  h.work.resize(nlWorkLength(2) - 1);
  EXPECT_EQ(h.solve(-11), 1);
  EXPECT_EQ(h.info, NL_INFO_WORK_TOO_SMALL);
  EXPECT_EQ(h.failed, 1);
  EXPECT_TRUE(h.requests.empty());

  Harness enough = linearPair();
  enough.solve(-11);
  EXPECT_EQ(enough.info, NL_INFO_CONVERGED);
}

// The failure report after a refused work space must not read the factor
// that would lie beyond it: the work space ends right before a page the
// process may not touch.
TEST(NonlinearSolverProtocol, RefusedWorkSpaceReportStaysInside) {
  // Two pages are mapped and the second is made inaccessible, so any read past the work space
  // faults at once.
  const long page = sysconf(_SC_PAGESIZE);
  char* region = static_cast<char*>(
      mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(region, MAP_FAILED);
  ASSERT_EQ(mprotect(region + page, page, PROT_NONE), 0);
  for (int n : {1, 2, 3, 6}) {
    SCOPED_TRACE(n);
    const int length = nlWorkLength(n) - 1;
    // Places the work space so its last element ends exactly at the start of the protected page.
    double* work = reinterpret_cast<double*>(region + page) - length;
    std::vector<double> x(n, 1.0), r(n, 1.0), J(n * n, 0.0);
    std::vector<int> iwork(nlIntWorkLength(n), 0);
    int status = -11, info = -99, failed = 0, first = 0;
    // Direct call with start code -11 and flags 0x40, which also writes the header, so the refusal
    // report runs; it must finish in this one call with status 0.
    SolveNonlinearSystem(&status, 1, n, x.data(), r.data(), J.data(), nullptr, nullptr, 0, 1e-6,
                         1e-8, &info, work, length, iwork.data(), 0x40, 0, 1, 0.0, nullptr,
                         nullptr, 0, nullptr, nullptr, &failed, "Tag: t", 1, &first, 0,
                         nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(info, NL_INFO_WORK_TOO_SMALL);
    EXPECT_EQ(failed, 1);
  }
  munmap(region, 2 * page);
}

TEST(NonlinearSolverProtocol, UnsupportedJacobianModeIsRefused) {
  Harness h = linearPair();
  // Jacobian mode 4 is outside the supported modes and is refused before any iteration.
  h.mode = 4;
  EXPECT_EQ(h.solve(-11), 1);
  EXPECT_EQ(h.info, NL_INFO_IMPROPER_INPUT);
  EXPECT_EQ(h.failed, 1);
}

TEST(NonlinearSolverProtocol, FirstAnswerAfterStartCode) {
  // For each Jacobian mode and start code, this gives the status the first call answers with, and
  // the evaluation counters right after that call.
  struct Case {
    int mode;
    int start;
    int answer;
    int func;  // counters after the first call
    int jac;
  };
  // Start codes -1, 0, -5 and -50 only ask for the first evaluation (1) and count nothing. With
  // mode 1, -10 asks for a Jacobian (2), counting the residual it got, and -11 uses both at once
  // (4). With mode 2, -10 asks for a difference column (3).
  const Case cases[] = {
      {1, -1, 1, 0, 0},  {1, 0, 1, 0, 0},   {1, -5, 1, 0, 0},   {1, -50, 1, 0, 0},
      {1, -10, 2, 1, 0}, {1, -11, 4, 1, 1}, {2, -10, 3, 1, 0},  {3, -11, 4, 1, 1},
      {2, -1, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " start " << c.start);
    Harness h = linearPair();
    h.mode = c.mode;
    // Fills r and J at the start point, as a caller must before the first call.
    h.evaluate(true);
    EXPECT_EQ(h.step(c.start), c.answer);
    EXPECT_EQ(h.info, NL_INFO_ITERATING);
    EXPECT_EQ(h.funcCount(), c.func);
    EXPECT_EQ(h.jacCount(), c.jac);
  }
}

// After a -11 start the supplied residual and Jacobian are used at once.
TEST(NonlinearSolverProtocol, StartWithJacobianCountsOneOfEach) {
  Harness h = linearPair();
  h.evaluate(true);
  EXPECT_EQ(h.step(-11), 4);
  // `iwork` holds this solve's own counts, apart from the harness counters.
  EXPECT_EQ(h.iwork[0], 1);  // residual evaluations of this solve
  EXPECT_EQ(h.iwork[1], 1);  // Jacobian evaluations
}

TEST(NonlinearSolverProtocol, NaNAtTrialPoint) {
  // Flag 0x400 suppresses the two NaN notices; without it both must be written.
  for (int flags : {0, 0x400}) {
    SCOPED_TRACE(flags);
    TestInstance instance;
    MessageTargetScope target(instance.c);
    Harness h = linearPair();
    h.flags = flags;
    // Only the first trial point yields NaN; every later request is evaluated normally.
    h.outcome = [](int index, int) { return index == 0 ? Outcome::kNaN : Outcome::kEvaluate; };
    h.solve(-11);
    EXPECT_EQ(h.info, NL_INFO_CONVERGED);
    EXPECT_EQ(h.requests[0].status, 4);
    EXPECT_EQ(h.requests[1].status, 4);
    // The failed trial counts as a failed step: the next one is shorter.
    const double first = std::hypot(h.requests[0].x[0] - 5.0, h.requests[0].x[1] + 3.0);
    const double second = std::hypot(h.requests[1].x[0] - 5.0, h.requests[1].x[1] + 3.0);
    EXPECT_LT(second, 0.5 * first);
    std::vector<std::string> expected;
    if (!flags)
      expected = {"Residual was NaN or Inf.\n",
                  "Non-linear solver will attempt to handle this problem.\n"};
    EXPECT_EQ(instance.texts(), expected);
  }
}

// A NaN in the caller's first residual makes the solver ask for the first evaluation again (1)
// without counting it.
TEST(NonlinearSolverProtocol, NaNAtFirstEvaluation) {
  TestInstance instance;
  MessageTargetScope target(instance.c);
  Harness h = linearPair();
  h.evaluate(true);
  h.r[1] = std::nan("");
  EXPECT_EQ(h.step(-11), 1);
  EXPECT_EQ(h.funcCount(), 0);
  EXPECT_EQ(h.jacCount(), 0);
  EXPECT_EQ(instance.texts(),
            std::vector<std::string>{"First evaluation failed for non-linear solver.\n"});

  // An evaluation that keeps failing ends the solve as a failure.
  int status = 1;
  // Capped at ten calls so a solver that never gives up cannot hang the test.
  for (int calls = 0; status != 0 && calls < 10; ++calls) {
    h.evaluate(false);
    h.r[0] = std::nan("");
    h.call(&status);
  }
  EXPECT_EQ(status, 0);
  EXPECT_EQ(h.info, NL_INFO_NO_PROGRESS);
  EXPECT_EQ(h.failed, 1);
}

// Every trial point fails: three failed steps ask for a new Jacobian, the
// step bound collapses and the solve stops without looping forever.
TEST(NonlinearSolverProtocol, RepeatedFailedSteps) {
  Harness h = linearPair();
  // Every trial evaluation (status 4) fails, while Jacobian requests are still evaluated.
  h.outcome = [](int, int status) { return status == 4 ? Outcome::kFail : Outcome::kEvaluate; };
  const int calls = h.solve(-11);
  ASSERT_GE(h.requests.size(), 4u);
  EXPECT_EQ(h.requests[0].status, 4);
  EXPECT_EQ(h.requests[1].status, 4);
  EXPECT_EQ(h.requests[2].status, 4);
  EXPECT_EQ(h.requests[3].status, 2);
  // While no step has been accepted, a trial that could not be evaluated
  // shrinks the bound to 1%; the bound limits the step scaled by
  // 1/(|x| + 1).
  auto distance = [&](size_t k) {
    // The scale 1/(|x| + 1) at the start (5, -3) is 1/6 and 1/4, so this is the scaled step length
    // of trial k.
    return std::hypot((h.requests[k].x[0] - 5.0) / 6.0, (h.requests[k].x[1] + 3.0) / 4.0);
  };
  EXPECT_NEAR(distance(1), 0.01 * distance(0), 1e-12 * distance(0));
  EXPECT_NEAR(distance(2), 0.01 * distance(1), 1e-12 * distance(0));
  // The bound keeps collapsing until the tolerance test stops the solve; 500 calls is only a guard
  // against looping.
  EXPECT_LT(calls, 500);
  EXPECT_EQ(h.info, NL_INFO_TOLERANCE_TOO_SMALL);
  EXPECT_EQ(h.failed, 1);
  EXPECT_EQ(h.x[0], 5.0);  // the last accepted point
  EXPECT_EQ(h.x[1], -3.0);
}

TEST(NonlinearSolverProtocol, CountdownStartCodes) {
  {
    Harness h = linearPair();
    h.evaluate(true);
    // -12 takes one Newton step and ends; for this linear pair that step lands on (1, 1).
    EXPECT_EQ(h.step(-12), 0);
    EXPECT_EQ(h.info, NL_INFO_CONVERGED);
    EXPECT_EQ(h.failed, 0);
    // The step was taken but not evaluated.
    EXPECT_NEAR(h.x[0], 1.0, 1e-12);
    EXPECT_NEAR(h.x[1], 1.0, 1e-12);
  }
  {
    Harness h(1, [](const double* x, double* r) { r[0] = x[0] * x[0] * x[0] - 2 * x[0] - 5; },
              [](const double* x, double* J) { J[0] = 3 * x[0] * x[0] - 2; }, {3.0});
    h.evaluate(true);
    // -13 answers 11 and leaves 11 in `countdown`; after that further step is evaluated, the next
    // call ends with 0 at a new point.
    EXPECT_EQ(h.step(-13), 11);
    EXPECT_EQ(h.countdown, 11);
    const double firstTrial = h.x[0];
    h.evaluate(false);
    EXPECT_EQ(h.step(11), 0);
    EXPECT_EQ(h.info, NL_INFO_CONVERGED);
    EXPECT_NE(h.x[0], firstTrial);
  }
  {
    // A reuse start with a countdown: -21 takes one step on the kept
    // factorisation, -23 three.
    Harness h(1, [](const double* x, double* r) { r[0] = x[0] * x[0] * x[0] - 2 * x[0] - 5; },
              [](const double* x, double* J) { J[0] = 3 * x[0] * x[0] - 2; }, {2.0});
    h.solve(-11);
    ASSERT_EQ(h.info, NL_INFO_CONVERGED);
    h.x = {3.0};
    h.evaluate(false);
    // With the factorisation kept from the converged solve, -21 ends after one step. -23 answers
    // 12, then 11, then 0.
    EXPECT_EQ(h.step(-21), 0);
    EXPECT_EQ(h.info, NL_INFO_CONVERGED);
    EXPECT_NE(h.x[0], 3.0);
    h.x = {3.0};
    h.evaluate(false);
    EXPECT_EQ(h.step(-23), 12);
    h.evaluate(false);
    EXPECT_EQ(h.step(12), 11);
    h.evaluate(false);
    EXPECT_EQ(h.step(11), 0);
  }
}

// A reuse start continues from the kept factorisation without a Jacobian.
TEST(NonlinearSolverProtocol, ReuseStartAsksForNoJacobian) {
  Harness h(2, [](const double* x, double* r) { r[0] = x[0] * x[0] - 4; r[1] = x[0] * x[1] - 6; },
            [](const double* x, double* J) { J[0] = 2 * x[0]; J[1] = x[1]; J[2] = 0; J[3] = x[0]; },
            {1.5, 2.5});
  h.solve(-11);
  ASSERT_EQ(h.info, NL_INFO_CONVERGED);
  h.requests.clear();
  // A point near the previous root (2, 3), so the kept factorisation suffices and the first
  // request of the -20 restart is a trial.
  h.x = {2.05, 3.1};
  h.solve(-20);
  EXPECT_EQ(h.info, NL_INFO_CONVERGED);
  ASSERT_FALSE(h.requests.empty());
  EXPECT_EQ(h.requests[0].status, 4);
  EXPECT_NEAR(h.x[0], 2.0, 1e-10);
  EXPECT_NEAR(h.x[1], 3.0, 1e-10);
}

// With forceNewton the step is the Gauss-Newton step even where it is
// longer than the step bound.
TEST(NonlinearSolverProtocol, ForceNewtonTakesGaussNewtonStep) {
  // Residual x - 1000 with unit Jacobian: from 0 the Newton step is 1000, and the scale 1/(|0| +
  // 1) is 1.
  auto f = [](const double* x, double* r) { r[0] = x[0] - 1000.0; };
  auto j = [](const double*, double* J) { J[0] = 1.0; };
  Harness plain(1, f, j, {0.0});
  plain.solve(-11);
  Harness forced(1, f, j, {0.0});
  forced.forceNewton = 1;
  forced.solve(-11);
  EXPECT_EQ(plain.info, NL_INFO_CONVERGED);
  EXPECT_EQ(forced.info, NL_INFO_CONVERGED);
  EXPECT_NEAR(plain.requests[0].x[0], 100.0, 1e-9);  // the initial bound 100
  EXPECT_NEAR(forced.requests[0].x[0], 1000.0, 1e-9);
  EXPECT_EQ(forced.requests.size(), 1u);
}

// Mode 2 with start code -10 builds the Jacobian from residual differences, so roots are checked
// only to 1e-6.
TEST(NonlinearSolverProtocol, NumericJacobianMode) {
  for (const KnownAnswer& k : knownAnswers()) {
    SCOPED_TRACE(k.name);
    Harness h(k.n, k.f, k.j, k.start);
    h.mode = 2;
    h.solve(-10);
    EXPECT_EQ(h.info, NL_INFO_CONVERGED);
    for (int i = 0; i < k.n; ++i)
      EXPECT_NEAR(h.x[i], k.root[i], 1e-6 * std::fmax(1.0, std::fabs(k.root[i])));
    // Numeric columns count down on the Jacobian counter.
    int columns = 0;
    for (const nltest::Request& q : h.requests) columns += q.status == 3;
    EXPECT_GT(columns, 0);
    // Each status-3 request counts as -1 on the Jacobian counter, so the counter equals minus the
    // number of columns.
    EXPECT_EQ(h.jacCount(), -columns);
  }
}

// A failed residual-and-Jacobian evaluation falls back to difference
// quotients at the same point.
TEST(NonlinearSolverProtocol, FailedJacobianEvaluationUsesDifferences) {
  Harness h = linearPair();
  // Residual-and-Jacobian evaluations (status 2) are reported as failed; residual-only requests
  // succeed.
  h.outcome = [](int, int status) { return status == 2 ? Outcome::kFail : Outcome::kEvaluate; };
  h.evaluate(false);
  EXPECT_EQ(h.step(-10), 2);
  h.evaluate(true);
  // Answering 102 to the status-2 request makes the solver ask for a difference column (3) instead
  // of retrying.
  EXPECT_EQ(h.step(102), 3);
  // Continues from that request with status 3 until the solve ends.
  h.solve(3);
  EXPECT_EQ(h.info, NL_INFO_CONVERGED);
  EXPECT_NEAR(h.x[0], 1.0, 1e-9);
}

TEST(NonlinearSolverProtocol, HeaderAndSolutionWithResultLog) {
  TestInstance instance;
  MessageTargetScope target(instance.c);
  Harness h = linearPair();
  // Flag 0x40 writes the header with the system number and tag before solving, and the solution
  // report at the end.
  h.flags = 0x40;
  h.systemNumber = 3;
  h.tag = "Tag: simulation.nonlinear[2]";
  h.solve(-11);
  const std::vector<std::string> texts = instance.texts();
  ASSERT_GE(texts.size(), 5u);
  EXPECT_EQ(texts[0], " ");
  EXPECT_EQ(texts[1], "Solving nonlinear system of equations number = 3");
  EXPECT_EQ(texts[2], "Tag: simulation.nonlinear[2]");
  EXPECT_EQ(texts[3], "        iteratively at Time = 0.5");
  // The solution report follows (its lines are tested with the reports).
  EXPECT_EQ(texts[texts.size() - 6].rfind("  Solution: Infinity-norm of residue = ", 0), 0u);
  EXPECT_EQ(texts[texts.size() - 2], "Residual:");
}

// A trial residual ten times larger than the current one is not used for
// the Broyden update, and the next step has half the bound.
TEST(NonlinearSolverProtocol, MuchLargerTrialResidualSkipsUpdate) {
  // The supplied slope 0.1 is wrong. From 0 the step -r/J = 1/0.1 = 10 reaches x = 10, where the
  // residual 900 is far above the current 1, so that trial is rejected and the next step is halved
  // to 5.
  Harness h(1, [](const double* x, double* r) { r[0] = x[0] > 2 ? 100 * (x[0] - 1) : x[0] - 1; },
            [](const double*, double* J) { J[0] = 0.1; }, {0.0});
  h.solve(-11, 2);
  ASSERT_EQ(h.requests.size(), 2u);
  EXPECT_NEAR(h.requests[0].x[0], 10.0, 1e-12);
  EXPECT_NEAR(h.requests[1].x[0], 5.0, 1e-12);
}

TEST(NonlinearSolverProtocol, IterationLog) {
  TestInstance instance;
  MessageTargetScope target(instance.c);
  const char* names[] = {"p", "q"};
  Harness h = linearPair();
  // Flag 0x80 logs each iteration: a blank line, each variable by name, then the residual.
  h.flags = 0x80;
  h.names = names;
  h.evaluate(true);
  EXPECT_EQ(h.step(-11), 4);
  const std::vector<std::string> first = {" ", "p = 5", "q = -3", "Residual:", "{ 4, 8 }"};
  EXPECT_EQ(instance.texts(), first);
  // A restart from a failed first evaluation shows no residual.
  instance.log.clear();
  // NaN in the residual before the restart makes the log show the notice and the variables but no
  // residual.
  h.r[0] = std::nan("");
  EXPECT_EQ(h.step(-11), 1);
  EXPECT_EQ(instance.texts().size(), 4u);  // the NaN notice, " " and the two variables
}

// The process-wide counters are shared by instances solving on several
// threads; no count may be lost.
TEST(NonlinearSolverCounters, NoLostCountsAcrossThreads) {
  // Static so all threads share one pair of counter arrays. Index 1 is the system number passed to
  // each call; index 0 must stay untouched.
  static NlCounter func[2], jac[2];
  nlCountersClear(func, 2);
  nlCountersClear(jac, 2);
  const int threads = 4, solves = 300;
  std::vector<int> calls(threads, 0);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([t, &calls] {
      for (int s = 0; s < solves; ++s) {
        // Each solve starts from a different point, so the number of calls per solve varies and
        // the per-thread tally `calls` is the reference.
        double x[2] = {5.0 + s, -3.0}, r[2], J[4] = {2, 1, 1, -1};
        double work[nlWorkLength(2)];
        int iwork[nlIntWorkLength(2)] = {};
        int status = -11, info = 0, failed = 0, first = 0;
        for (int k = 0; k < 100 && status != 0; ++k) {
          r[0] = 2 * x[0] + x[1] - 3;
          r[1] = x[0] - x[1];
          // The Jacobian is rewritten only when the solver asks for it (status 2); the -11 start
          // uses the preset values.
          if (status == 2) J[0] = 2, J[1] = 1, J[2] = 1, J[3] = -1;
          SolveNonlinearSystem(&status, 1, 2, x, r, J, nullptr, nullptr, 0, 1e-10, 1e-12, &info,
                               work, nlWorkLength(2), iwork, 0, 0, 2, 0.0, func, jac, 2,
                               nullptr, nullptr, &failed, nullptr, 1, &first, 0, nullptr);
          calls[t] += 1;
        }
      }
    });
  for (std::thread& th : pool) th.join();
  int total = 0;
  for (int c : calls) total += c;
  EXPECT_EQ(func[1].load(), total);
  // Exactly one Jacobian per solve is expected: the one passed with the -11 start, so these linear
  // solves request no new one.
  EXPECT_EQ(jac[1].load(), threads * solves);
  EXPECT_EQ(func[0].load(), 0);
}

// System numbers outside the counter arrays are not counted anywhere.
TEST(NonlinearSolverCounters, OutOfRangeSystemNumbersAreNotCounted) {
  // 0, -1 and 5 all lie outside the valid system numbers, so none of the harness's first four
  // counter slots may change.
  for (int number : {0, -1, 5}) {
    Harness h = linearPair();
    h.systemNumber = number;
    h.solve(-11);
    EXPECT_EQ(h.info, NL_INFO_CONVERGED);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(h.func[i].load(), 0);
      EXPECT_EQ(h.jac[i].load(), 0);
    }
  }
}

}  // namespace
