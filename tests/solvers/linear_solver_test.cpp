/*
 * Tests the dense linear solver through two entries: SolveLinearSystem2, which returns a pass/fail
 * error word and sends messages, and linearSolveCore, which returns a detailed status.
 * LinearFixture holds a column-major matrix, workspaces sized by the solver's own size functions,
 * and the factor-state word. The state word lasts between calls, so a kept factorisation is reused
 * until a test sets it back to 0. After a solve, iwork[n] holds the effective rank, and the n
 * entries after it flag each variable left out of a minimum-norm solution.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fmi/component_fixture.h"
#include "solvers/linear_solver.h"

namespace {

// One system of order n with its workspaces and factor-state word.
struct LinearFixture {
  int n;
  std::vector<double> a;  // column-major, leading dimension n
  std::vector<double> work;
  std::vector<int> iwork;
  // Zero means nothing is kept; the solver records the kept factorisation in the kLinearFactorMask
  // bits, plus flags such as kLinearEquilibratedRows.
  int factorState = 0;

  // The work sizes are taken from the solver rather than computed here.
  explicit LinearFixture(int order)
      : n(order),
        a(order * order, 0.0),
        work(linearSolverWorkSize(order), 0.0),
        iwork(linearSolverIntWorkSize(order), 0) {}

  // Element (i, j) is a[i + j*n]; for n = 2, (1, 0) is a[1] and (0, 1) is a[2].
  double& at(int i, int j) { return a[i + j * n]; }
  // Rows are given as written, so {{1, 2}, {3, 4}} is stored as a = {1, 3, 2, 4}.
  void setRows(const std::vector<std::vector<double>>& rows) {
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) at(i, j) = rows[i][j];
  }
  // One flag per variable after the rank slot, 1 where the variable was left out.
  const int* unique() const { return iwork.data() + n + 1; }
  int effectiveRank() const { return iwork[n]; }
  int kept() const { return factorState & kLinearFactorMask; }

  // Solves A x = b through the 18-argument entry; returns the error word.
  int solve(std::vector<double>& x, int job, const double* reference = nullptr,
            const int* options = nullptr, const char* const* names = nullptr) {
    // System 7 appears in messages as "system 7". note = 1 together with the minimum-norm flag
    // enables the note checked in the messages test. error starts at -1 so that an unwritten word
    // cannot pass as 0.
    int system = 7, error = -1, note = 1, flags = kLinearNoteMinimumNormFlag;
    double time = 0.0;
    // x holds b on entry and the solution on return; reference, options and names may be null.
    SolveLinearSystem2(&system, &job, a.data(), &n, &n, x.data(), reference,
                       &time, &note, &flags, work.data(), iwork.data(),
                       &factorState, names, &error, options, nullptr,
                       nullptr);
    return error;
  }
  // The core alone; returns its status.
  int core(std::vector<double>& x, int job, double tolerance = 2.220446049250313e-09) {
    int system = 7, status = -1;
    // iwork serves twice: its start holds the pivots, and its part after n + 1 holds the flags
    // that unique() reads.
    linearSolveCore(&job, a.data(), &n, &n, x.data(), nullptr, &tolerance,
                    iwork.data(), work.data(), iwork.data() + n + 1,
                    &factorState, &status, &system, nullptr, nullptr, nullptr);
    return status;
  }
};

// Entries are 1/(i+j+1). The conditioning worsens quickly with n: order 6 still goes through LU,
// while order 10 falls to the minimum-norm path.
LinearFixture hilbert(int n) {
  LinearFixture f(n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) f.at(i, j) = 1.0 / (i + j + 1);
  return f;
}

// b = A x with the fixture's current matrix, so a test can start from a known solution.
std::vector<double> times(LinearFixture& f, const std::vector<double>& x) {
  std::vector<double> b(f.n, 0.0);
  for (int i = 0; i < f.n; ++i)
    for (int j = 0; j < f.n; ++j) b[i] += f.at(i, j) * x[j];
  return b;
}

// x0 + x1 = 2 with the smallest norm gives (1, 1). The rank is 1, the orthogonal factors are kept,
// and variable 1 is flagged. The full entry accepts the same system with error 0.
TEST(LinearSolver, SingularConsistentGivesMinimumNormWithLeftOutVariableFlagged) {
  LinearFixture f(2);
  f.setRows({{1, 1}, {1, 1}});
  std::vector<double> x = {2, 2};
  EXPECT_EQ(f.core(x, 0), kLinearMinimumNorm);
  EXPECT_NEAR(x[0], 1.0, 1e-14);
  EXPECT_NEAR(x[1], 1.0, 1e-14);
  EXPECT_EQ(f.unique()[0], 0);
  EXPECT_EQ(f.unique()[1], 1);
  EXPECT_EQ(f.kept(), kLinearFactorOrthogonal);
  EXPECT_EQ(f.effectiveRank(), 1);

  LinearFixture g(2);
  g.setRows({{1, 1}, {1, 1}});
  std::vector<double> y = {2, 2};
  EXPECT_EQ(g.solve(y, 0), 0);
}

// No exact solution exists. The least-squares sum 2.5 is split evenly as 1.25 each, but the
// residuals of ±0.5 make the entry return 1, while still leaving that solution in x.
TEST(LinearSolver, SingularInconsistentIsNotAccepted) {
  LinearFixture f(2);
  f.setRows({{1, 1}, {1, 1}});
  std::vector<double> x = {2, 3};
  EXPECT_EQ(f.solve(x, 0), 1);
  EXPECT_NEAR(x[0], 1.25, 1e-14);
  EXPECT_NEAR(x[1], 1.25, 1e-14);
}

// Minimising the distance from (3, 0) along x0 + x1 = 2 subtracts 0.5 from each component, giving
// (2.5, -0.5) instead of (1, 1).
TEST(LinearSolver, MinimumNormCorrectionIsMeasuredFromTheReference) {
  LinearFixture f(2);
  f.setRows({{1, 1}, {1, 1}});
  std::vector<double> x = {2, 2};
  const double reference[2] = {3, 0};
  EXPECT_EQ(f.solve(x, 0, reference), 0);
  EXPECT_NEAR(x[0], 2.5, 1e-14);
  EXPECT_NEAR(x[1], -0.5, 1e-14);
}

TEST(LinearSolver, KeptFactorisationIsReusedUntilTheStateIsReset) {
  LinearFixture f(3);
  f.setRows({{4, 1, 0}, {1, 3, 1}, {0, 1, 2}});
  std::vector<double> x = times(f, {1, 2, 3});
  EXPECT_EQ(f.solve(x, 0), 0);
  EXPECT_EQ(f.kept(), kLinearFactorLU);

  // The matrix changes but the state word still says the factors are kept:
  // the solve uses the old factors.
  f.setRows({{9, 9, 9}, {9, 9, 9}, {9, 9, 9}});
  LinearFixture original(3);
  original.setRows({{4, 1, 0}, {1, 3, 1}, {0, 1, 2}});
  std::vector<double> y = times(original, {-1, 0.5, 2});
  // The result is the solution (-1, 0.5, 2) of the original matrix, which shows the stored factors
  // were used.
  EXPECT_EQ(f.solve(y, 0), 0);
  EXPECT_NEAR(y[0], -1.0, 1e-14);
  EXPECT_NEAR(y[1], 0.5, 1e-14);
  EXPECT_NEAR(y[2], 2.0, 1e-14);

  // Reset: the new (singular, inconsistent) matrix is factorised.
  f.factorState = 0;
  std::vector<double> z = {1, 2, 3};
  // The all-nine matrix has rank 1, and (1, 2, 3) is not in its range, so the solve fails.
  EXPECT_EQ(f.solve(z, 0), 1);
}

// Unscaled, the solve fails and only orthogonal factors are kept. With kLinearJobEquilibrate, the
// rows are scaled, LU is kept, the equilibrated flag is set, and the true solution comes back to
// 1e-13.
TEST(LinearSolver, EquilibrationSolvesBadlyScaledRowsByLU) {
  // A well-conditioned matrix with its rows scaled by 1e8, 1 and 1e-8.
  const std::vector<std::vector<double>> rows = {
      {4e8, -2e8, 1e8}, {3, 6, -4}, {2e-8, 1e-8, 8e-8}};
  const std::vector<double> truth = {0.3, -1.7, 2.9};

  LinearFixture plain(3);
  plain.setRows(rows);
  std::vector<double> x = times(plain, truth);
  EXPECT_EQ(plain.solve(x, 0), 1);  // too ill-conditioned unscaled
  EXPECT_EQ(plain.kept(), kLinearFactorOrthogonal);

  LinearFixture f(3);
  f.setRows(rows);
  x = times(f, truth);
  EXPECT_EQ(f.solve(x, kLinearJobEquilibrate), 0);
  EXPECT_EQ(f.kept(), kLinearFactorLU);
  EXPECT_NE(f.factorState & kLinearEquilibratedRows, 0);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[i], truth[i], 1e-13);

  // A second right-hand side goes through the kept scale factors.
  std::vector<double> y = times(f, {1, 1, 1});
  // The factors are already kept, so the stored scale factors must be applied to this new b.
  EXPECT_EQ(f.solve(y, kLinearJobEquilibrate), 0);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(y[i], 1.0, 1e-13);
}

TEST(LinearSolver, HilbertSixBySixIsSolvedByLU) {
  LinearFixture f = hilbert(6);
  std::vector<double> x = times(f, std::vector<double>(6, 1.0));
  EXPECT_EQ(f.solve(x, 0), 0);
  EXPECT_EQ(f.kept(), kLinearFactorLU);
  // The loose 1e-7 tolerance reflects the conditioning of the order-6 Hilbert matrix. No variable
  // is flagged, since LU used the full rank.
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(x[i], 1.0, 1e-7);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(f.unique()[i], 0);
}

TEST(LinearSolver, HilbertTenByTenTakesTheMinimumNormPath) {
  LinearFixture f = hilbert(10);
  std::vector<double> x = times(f, std::vector<double>(10, 1.0));
  // b is saved because x is overwritten with the solution.
  const std::vector<double> b = x;
  EXPECT_EQ(f.core(x, 0), kLinearMinimumNorm);
  EXPECT_EQ(f.kept(), kLinearFactorOrthogonal);
  const int k = f.effectiveRank();
  EXPECT_GT(k, 0);
  EXPECT_LT(k, 10);
  int flagged = 0;
  for (int i = 0; i < 10; ++i) flagged += f.unique()[i];
  // Exactly the variables outside the effective rank are flagged.
  EXPECT_EQ(flagged, 10 - k);
  // The accepted solution satisfies the equations to the tolerance.
  std::vector<double> r = times(f, x);
  for (int i = 0; i < 10; ++i) EXPECT_LE(std::fabs(r[i] - b[i]), 2.220446049250313e-09);
}

// The same well-conditioned system is solved by the default LU and by kLinearJobOrthogonal. The
// solutions agree to 1e-14, and the full-rank orthogonal path flags nothing.
TEST(LinearSolver, OrthogonalJobMatchesLUOnAWellConditionedMatrix) {
  LinearFixture lu(3), qr(3);
  const std::vector<std::vector<double>> rows = {{4, -2, 1}, {3, 6, -4}, {2, 1, 8}};
  lu.setRows(rows);
  qr.setRows(rows);
  std::vector<double> x = {1, 2, 3}, y = {1, 2, 3};
  EXPECT_EQ(lu.core(x, 0), kLinearSolved);
  EXPECT_EQ(qr.core(y, kLinearJobOrthogonal), kLinearSolved);
  EXPECT_EQ(lu.kept(), kLinearFactorLU);
  EXPECT_EQ(qr.kept(), kLinearFactorOrthogonal);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(x[i], y[i], 1e-14);
    EXPECT_EQ(qr.unique()[i], 0);
  }
}

// Against the tolerance, the 1e-10 pivot counts as zero, giving rank 1. But x = (1, 0) would leave
// a residual of 1 in row 2, so the core retries at rank 2 and returns x1 = 1/1e-10 = 1e10.
TEST(LinearSolver, TooLargeResidualRetriesWithTheNumericalRank) {
  // Rank 1 for the tolerance, rank 2 numerically.
  LinearFixture f(2);
  f.setRows({{1, 0}, {0, 1e-10}});
  std::vector<double> x = {1, 1};
  EXPECT_EQ(f.core(x, 0), kLinearSolved);
  EXPECT_EQ(f.effectiveRank(), 2);
  EXPECT_NEAR(x[0], 1.0, 1e-14);
  EXPECT_NEAR(x[1], 1e10, 1e-4);

  // A residual within the tolerance keeps the lower rank.
  LinearFixture g(2);
  g.setRows({{1, 0}, {0, 1e-10}});
  // Here x = (1, 0) leaves only a residual of 1e-12, so rank 1 is kept, x1 is set to 0 and
  // flagged.
  std::vector<double> y = {1, 1e-12};
  EXPECT_EQ(g.core(y, 0), kLinearMinimumNorm);
  EXPECT_EQ(g.effectiveRank(), 1);
  EXPECT_EQ(y[1], 0.0);
  EXPECT_EQ(g.unique()[1], 1);
}

TEST(LinearSolver, RankZeroIsSolvedOnlyForAZeroRightHandSide) {
  // Jobs 0 and 3 on a zero matrix. Rhs (0, 1, 0) fails, and the state word is reset so the second
  // solve factorises again. A zero rhs gives a zero solution with every variable flagged.
  for (int job : {0, 3}) {
    LinearFixture f(3);
    std::vector<double> x = {0, 1, 0};
    EXPECT_EQ(f.solve(x, job), 1) << "job " << job;
    std::vector<double> y = {0, 0, 0};
    f.factorState = 0;
    EXPECT_EQ(f.core(y, job), kLinearMinimumNorm) << "job " << job;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(y[i], 0.0);
      EXPECT_EQ(f.unique()[i], 1);
    }
  }
}

TEST(LinearSolver, NonFiniteValuesAreNeverASolution) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    std::vector<std::vector<double>> rows;
    std::vector<double> b;
    int job;
  } cases[] = {
      {"NaN rhs, LU", {{2, 1}, {1, 3}}, {nan, 1}, 0},
      {"inf rhs, LU", {{2, 1}, {1, 3}}, {1, inf}, 0},
      {"-inf rhs, orthogonal", {{2, 1}, {1, 3}}, {-inf, 1}, 1},
      {"NaN rhs, singular", {{1, 1}, {1, 1}}, {nan, nan}, 0},
      {"NaN rhs, rank 0", {{0, 0}, {0, 0}}, {nan, 0}, 0},
      {"NaN matrix", {{nan, 1}, {1, 3}}, {1, 1}, 0},
      {"overflowing solution", {{0.5, 0}, {0, 1}}, {1.5e308, 1}, 0},
  };
  // Each case runs without options and with keepResidual, the option that accepts least-squares
  // answers; non-finite input or output must fail either way. In the overflow case, 1.5e308 / 0.5
  // = 3e308 is beyond the largest double.
  const int keepResidual[3] = {0, 0, 1};
  for (const Case& c : cases) {
    for (const int* options : {static_cast<const int*>(nullptr), keepResidual}) {
      LinearFixture f(2);
      f.setRows(c.rows);
      std::vector<double> x = c.b;
      EXPECT_EQ(f.solve(x, c.job, nullptr, options), 1)
          << c.what << (options ? " with options" : "");
    }
  }
}

TEST(LinearSolver, KeepResidualOptionAcceptsTheLeastSquaresSolution) {
  LinearFixture f(2);
  f.setRows({{1, 1}, {1, 1}});
  std::vector<double> x = {2, 3};
  const int options[3] = {0, 0, 1};
  // The inconsistent system that otherwise fails is accepted with error 0, keeping the 1.25
  // solution.
  EXPECT_EQ(f.solve(x, 0, nullptr, options), 0);
  EXPECT_NEAR(x[0], 1.25, 1e-14);
}

TEST(LinearSolver, CorruptKeptFactorisationIsRebuilt) {
  LinearFixture f(2);
  f.setRows({{2, 0}, {0, 4}});
  f.factorState = kLinearFactorOrthogonal;
  f.iwork = {0, 99, 5, 0, 0};  // pivots and rank out of range
  std::vector<double> x = {2, 4};
  // The invalid kept data must not be used: diag(2, 4) is factorised again, and b = (2, 4) gives x
  // = (1, 1).
  EXPECT_EQ(f.solve(x, 0), 0);
  EXPECT_DOUBLE_EQ(x[0], 1.0);
  EXPECT_DOUBLE_EQ(x[1], 1.0);
}

// The residuals -0.5 and 0.5 come from the least-squares (1.25, 1.25) against b = (2, 3). The
// 150-character name is cut to 140 characters followed by "...".
TEST(LinearSolver, MessagesThatReachTheImporter) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::string longName(150, 'v');
  const char* names[2] = {longName.c_str(), "b"};
  struct Case {
    const char* what;
    std::vector<std::vector<double>> rows;
    std::vector<double> b;
    const char* const* names;
    int error;
    std::vector<std::string> expected;
    bool complete;  // else only the first messages are compared
  } cases[] = {
      {"residual too large", {{1, 1}, {1, 1}}, {2, 3}, nullptr, 1,
       {"Residual component 1 of system 7 is -5.000000e-01",
        "Residual component 2 of system 7 is 5.000000e-01", "... 2"}, true},
      // The rest of the minimum-norm note goes to the solver log.
      {"consistent with the note enabled", {{1, 1}, {1, 1}}, {2, 2}, nullptr, 0,
       {"... 2"}, true},
      {"infinite rhs", {{1, 0}, {0, 1}}, {inf, 1}, nullptr, 1,
       {"Rhs component 1 of system 7 is inf"}, false},
      {"infinite solution of a named variable", {{0.5, 0}, {0, 1}},
       {1.5e308, 1}, names, 1,
       {"In system 7 " + std::string(140, 'v') + "... = inf"}, true},
  };
  for (const Case& c : cases) {
    // A fresh instance per case, so only that case's messages are collected.
    TestInstance instance;
    MessageTargetScope target(instance.c);
    LinearFixture f(2);
    f.setRows(c.rows);
    std::vector<double> x = c.b;
    EXPECT_EQ(f.solve(x, 0, nullptr, nullptr, c.names), c.error) << c.what;
    std::vector<std::string> texts = instance.texts();
    // Only incomplete cases are trimmed, to the number of expected messages; complete cases must
    // match exactly.
    if (!c.complete && texts.size() > c.expected.size())
      texts.resize(c.expected.size());
    EXPECT_EQ(texts, c.expected) << c.what;
  }
}

}  // namespace
