/*
 * Tests the nonlinear solver's building blocks one at a time: the Euclidean norm, pivoted QR with
 * the forming of Q, the dogleg step, the rank-one update of a factorisation with its rotations,
 * and the reverse-communication numeric Jacobian. Matrices are column-major throughout, and the
 * upper triangle R is passed to the dogleg and update kernels packed row by row. Most checks
 * rebuild a quantity from the kernels' outputs (Q^T Q, Q R, R z, J + y u^T) rather than comparing
 * against stored numbers.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "fmi/component_fixture.h"
#include "solvers/nonlinear_kernels.h"
#include "solvers/nonlinear_numeric_jacobian.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Squaring 1e200 would overflow and squaring 1e-200 would underflow, yet both must give sqrt(2)
// times the magnitude. An infinity or NaN alongside other elements gives DBL_MAX, a lone infinity
// gives inf, and empty gives 0.
TEST(NonlinearKernels, Norm) {
  struct Case {
    std::vector<double> x;
    double norm;
  };
  const Case cases[] = {
      {{}, 0.0},
      {{3.0, 4.0}, 5.0},
      {{-3.0}, 3.0},
      {{1e200, 1e200}, std::sqrt(2.0) * 1e200},
      {{1e-200, -1e-200}, std::sqrt(2.0) * 1e-200},
      {{0.0, 0.0, 0.0}, 0.0},
      {{kInf, 1.0}, DBL_MAX},
      {{1.0, kNaN, 2.0}, DBL_MAX},
      {{kInf}, kInf},
  };
  for (const Case& c : cases) {
    const double v = nlNorm(static_cast<int>(c.x.size()), c.x.data());
    // Infinite results are compared exactly, since a tolerance of 1e-15 * inf would accept any
    // value; a zero norm likewise gets a zero tolerance.
    if (std::isinf(c.norm)) {
      EXPECT_EQ(v, c.norm);
    } else {
      EXPECT_NEAR(v, c.norm, 1e-15 * c.norm) << c.x.size();
    }
  }
}

// Random matrix with one column much smaller than the others, so pivoting
// has something to do.
std::vector<double> testMatrix(int m, int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  std::vector<double> a(m * n);
  for (double& v : a) v = d(gen);
  // The first m elements are column 0 (column-major), so only that column is shrunk by 1e-3.
  for (int i = 0; i < m; ++i) a[i] *= 1e-3;
  return a;
}

TEST(NonlinearKernels, QRWithPivotingAndFormQ) {
  for (int n : {1, 2, 5, 8}) {
    SCOPED_TRACE(n);
    const std::vector<double> a0 = testMatrix(n, n, 7 + n);
    std::vector<double> a = a0, q, rdiag(n), acnorm(n), wa(n);
    std::vector<int> pivots(n);
    nlQRFactor(n, n, a.data(), n, 1, pivots.data(), n, rdiag.data(), acnorm.data(), wa.data(),
               nullptr, nullptr, 0);
    // R from the strict upper part and rdiag; then Q in place.
    std::vector<double> R(n * n, 0.0);
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < j; ++i) R[i + j * n] = a[i + j * n];
      R[j + j * n] = rdiag[j];
    }
    q = a;
    nlFormQ(n, n, q.data(), n, wa.data());
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        double qtq = 0.0, qr = 0.0;
        for (int k = 0; k < n; ++k) {
          qtq += q[k + i * n] * q[k + j * n];
          qr += q[i + k * n] * R[k + j * n];
        }
        EXPECT_NEAR(qtq, i == j ? 1.0 : 0.0, 1e-14);
        EXPECT_NEAR(qr, a0[i + pivots[j] * n], 1e-14);
      }
    // The small column is factored last, and the diagonal of R decreases.
    if (n > 1) {
      // The shrunk column 0 must be the last one pivoted.
      EXPECT_EQ(pivots[n - 1], 0);
    }
    // Pivoting by column norm makes the magnitudes on the diagonal of R non-increasing.
    for (int j = 1; j < n; ++j) EXPECT_LE(std::fabs(rdiag[j]), std::fabs(rdiag[j - 1]));
  }
}

// The debug log names the variables whose pivots are small.
TEST(NonlinearKernels, QRReportsSmallPivots) {
  // The names and x values are used in the messages, as in "1(a)=1.5".
  const char* names[] = {"a", "b", "c"};
  const double x[] = {1.5, 2.0, -1.0};
  struct Case {
    std::vector<double> a;  // 3x3, column-major
    int flags;
    std::vector<std::string> messages;
  };
  const std::string difficult =
      "The non-linear system is difficult to solve, this could either be\n"
      "due to a dependency between equations, or due to bad start-values.";
  // Flag 0x100 turns the report on; with 0x80, the same matrix produces no messages.
  const Case cases[] = {
      // The first column is zero on its own.
      {{0, 0, 0, 1, 2, 0, 0, 1, 3}, 0x100,
       {difficult, "Variable 1(a)=1.5 has small pivot 0 and is hard to solve."}},
      // Columns 1 and 3 are equal: small only after elimination.
      {{1, 0, 0, 0, 1, 0, 1, 0, 0}, 0x100,
       {difficult,
        "Note: None of the columns are small on their own - the problem only occurred after "
        "eliminating other dependencies between variables.",
        "Variable 3(c)=-1 has small pivot 0 and is hard to solve."}},
      {{0, 0, 0, 1, 2, 0, 0, 1, 3}, 0x80, {}},
  };
  for (const Case& c : cases) {
    TestInstance instance;
    MessageTargetScope target(instance.c);
    std::vector<double> a = c.a, rdiag(3), acnorm(3), wa(3);
    std::vector<int> pivots(3);
    nlQRFactor(3, 3, a.data(), 3, 1, pivots.data(), 3, rdiag.data(), acnorm.data(), wa.data(),
               names, x, c.flags);
    // The messages must arrive in this order, with the general note first.
    EXPECT_EQ(instance.texts(), c.messages);
  }
}

// Packs row i from its diagonal to the end, so 3 x 3 gives R00, R01, R02, R11, R12, R22: six
// values, the length passed to the kernels.
std::vector<double> packRows(const std::vector<double>& R, int n) {
  std::vector<double> p;
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j) p.push_back(R[i + j * n]);
  return p;
}

// x comes back in original variable order, so the check takes z_j = x[pivots[j]].
TEST(NonlinearKernels, DoglegWithLargeBoundIsGaussNewton) {
  const int n = 3;
  const std::vector<double> R = {2, 0, 0, 1, -3, 0, 0.5, 4, 1.5};  // column-major upper
  const std::vector<double> packed = packRows(R, n);
  const double qtb[] = {1.0, -2.0, 3.0};
  const double diag[] = {1.0, 2.0, 0.5};
  const int pivots[] = {2, 0, 1};
  std::vector<double> x(n), wa1(n), wa2(n);
  nlDoglegStep(n, packed.data(), 6, diag, qtb, 1e10, x.data(), wa1.data(), wa2.data(), pivots, 0);
  // x in original order: R z = qtb with z_j = x[pivots[j]].
  for (int i = 0; i < n; ++i) {
    double s = 0.0;
    for (int j = 0; j < n; ++j) s += R[i + j * n] * x[pivots[j]];
    EXPECT_NEAR(s, qtb[i], 1e-14);
  }

  // A small bound gives a step of exactly that scaled length.
  nlDoglegStep(n, packed.data(), 6, diag, qtb, 0.1, x.data(), wa1.data(), wa2.data(), pivots, 0);
  double scaled = 0.0;
  // The scaling uses diag[j] with x[j] at the same index, so the bound applies to the step in
  // original order.
  for (int j = 0; j < n; ++j) scaled += (diag[j] * x[j]) * (diag[j] * x[j]);
  EXPECT_NEAR(std::sqrt(scaled), 0.1, 1e-15);

  // Forced, the Gauss-Newton step whatever the bound.
  std::vector<double> forced(n);
  nlDoglegStep(n, packed.data(), 6, diag, qtb, 0.1, forced.data(), wa1.data(), wa2.data(), pivots,
               1);
  nlDoglegStep(n, packed.data(), 6, diag, qtb, 1e10, x.data(), wa1.data(), wa2.data(), pivots, 0);
  // Exact equality: the forced step must be the same Gauss-Newton step computed without the bound.
  for (int j = 0; j < n; ++j) EXPECT_EQ(forced[j], x[j]);
}

// Back substitution would give x3 = 1e160 / 1e-150 = 1e310, past the largest double. The step must
// instead be finite and at most 1e200, yet not zero.
TEST(NonlinearKernels, DoglegShortensInsteadOfOverflowing) {
  const int n = 3;
  // Tiny pivots: the Gauss-Newton components would reach 1e300 and beyond.
  const std::vector<double> R = {1e-150, 0, 0, 1.0, 1e-150, 0, 0, 1.0, 1e-150};
  const std::vector<double> packed = packRows(R, n);
  const double qtb[] = {1.0, 1.0, 1e160};
  const double diag[] = {1.0, 1.0, 1.0};
  std::vector<double> x(n), wa1(n), wa2(n);
  nlDoglegStep(n, packed.data(), 6, diag, qtb, 1e300, x.data(), wa1.data(), wa2.data(), nullptr,
               1);
  for (int j = 0; j < n; ++j) {
    EXPECT_TRUE(std::isfinite(x[j])) << j;
    EXPECT_LE(std::fabs(x[j]), 1e200) << j;
  }
  EXPECT_NE(x[2], 0.0);
  // The direction is kept: x3 : x2 as in the exact solution (x2 = -x3/1e-150).
  EXPECT_NEAR(x[1] / x[2], -1e150, 1e136);
}

// Rank-one update of a pivoted factorisation J P = Q R, used the way the
// solver uses it: J + y u^T must equal the updated Q times the updated R,
// with the columns in pivot order.
TEST(NonlinearKernels, RankOneUpdateMatchesRebuiltMatrix) {
  // Factors a test matrix, packs R with rdiag on its diagonal, and forms Q. v = Q^T y turns the
  // update of Q R into an update of R.
  for (int n : {1, 2, 4, 6}) {
    SCOPED_TRACE(n);
    const std::vector<double> J = testMatrix(n, n, 100 + n);
    std::vector<double> a = J, rdiag(n), acnorm(n), wa(n);
    std::vector<int> pivots(n);
    nlQRFactor(n, n, a.data(), n, 1, pivots.data(), n, rdiag.data(), acnorm.data(), wa.data(),
               nullptr, nullptr, 0);
    std::vector<double> packed;
    for (int i = 0; i < n; ++i) {
      packed.push_back(rdiag[i]);
      for (int j = i + 1; j < n; ++j) packed.push_back(a[i + j * n]);
    }
    std::vector<double> Q = a;
    nlFormQ(n, n, Q.data(), n, wa.data());

    std::vector<double> y(n), u(n), v(n), w(n);
    for (int i = 0; i < n; ++i) {
      y[i] = 0.3 * i - 0.5;
      u[i] = 1.0 / (i + 2.0);
    }
    for (int j = 0; j < n; ++j) {  // v = Q^T y
      v[j] = 0.0;
      for (int i = 0; i < n; ++i) v[j] += Q[i + j * n] * y[i];
    }
    // Starts at -1 so that an unwritten flag cannot pass; for these matrices the update must
    // report 0.
    int sing = -1;
    nlRankOneUpdate(n, n, packed.data(), static_cast<int>(packed.size()), u.data(), v.data(),
                    w.data(), &sing, pivots.data());
    EXPECT_EQ(sing, 0);
    // Updates Q with the v and w left by the update, giving the Q that pairs with the new R.
    nlApplyRotations(n, n, Q.data(), n, v.data(), w.data());

    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        double qr = 0.0;
        // l is the packed offset of row k's diagonal and grows by n - k per row (0, 3, 5 for n =
        // 3), so packed[l + j - k] is R(k, j).
        for (int k = 0, l = 0; k <= j; l += n - k, ++k) qr += Q[i + k * n] * packed[l + j - k];
        const int col = pivots[j];
        // Column j of the new Q R pairs with u[pivots[j]], so the update must apply u in pivot
        // order.
        EXPECT_NEAR(qr, J[i + col * n] + y[i] * u[col], 1e-14);
      }
  }
}

// f(x) = (x0^2 x1, sin(x1) + x2, exp(x0) - x2^3)
void testResidual(const double* x, double* f) {
  f[0] = x[0] * x[0] * x[1];
  f[1] = std::sin(x[1]) + x[2];
  f[2] = std::exp(x[0]) - x[2] * x[2] * x[2];
}

// Column-major: column 0 holds d f / d x0 = (2 x0 x1, 0, exp(x0)).
void testJacobian(const double* x, double* J) {
  const double v[9] = {2 * x[0] * x[1], 0, std::exp(x[0]),
                       x[0] * x[0],     std::cos(x[1]), 0,
                       0,               1,              -3 * x[2] * x[2]};
  for (int k = 0; k < 9; ++k) J[k] = v[k];
}

// A function with a lower bidiagonal Jacobian, for the banded case.
void bandResidual(const double* x, double* f) {
  f[0] = x[0] * x[0];
  f[1] = x[0] - 3 * x[1] * x[1];
  f[2] = std::sin(x[1]) + x[2];
}

// Column 0 is (2 x0, 1, 0). Nonzeros lie only on the diagonal and one row below, so the lower
// bandwidth is 1 and the upper 0.
void bandJacobian(const double* x, double* J) {
  const double v[9] = {2 * x[0], 1, 0, 0, -6 * x[1], std::cos(x[1]), 0, 0, 1};
  for (int k = 0; k < 9; ++k) J[k] = v[k];
}

using ResidualFn = void (*)(const double*, double*);

// Runs the reverse communication of the numeric Jacobian; returns the
// number of evaluations.
int numericJacobian(double* x, double* J, int ml, int mu, const double* nominal, int central,
                    std::vector<double>* firstPoint = nullptr,
                    ResidualFn testResidual = ::testResidual) {
  const int n = 3;
  double f[3], fSaved[3], wa[3], stateD[3];
  int stateI[2];
  // The start call needs the residual at x already in f.
  testResidual(x, f);
  int status = NL_NUMJAC_START, evaluations = 0;
  // Each pending answer leaves a perturbed point in x; the caller evaluates f there and calls
  // again until the status is back at NL_NUMJAC_START.
  nlNumericJacobian(&status, n, n, x, f, J, n, ml, mu, nominal, fSaved, wa, stateD, stateI,
                    central, 0, nullptr, 0);
  if (firstPoint) firstPoint->assign(x, x + n);
  while (status == NL_NUMJAC_PENDING) {
    testResidual(x, f);
    ++evaluations;
    nlNumericJacobian(&status, n, n, x, f, J, n, ml, mu, nominal, fSaved, wa, stateD, stateI,
                      central, 0, nullptr, 0);
  }
  EXPECT_EQ(status, NL_NUMJAC_START);
  double f0[3];
  testResidual(x, f0);
  // When done, x and f must be back at the base point.
  for (int i = 0; i < n; ++i) EXPECT_EQ(f[i], f0[i]);  // the residual at x again
  return evaluations;
}

// Forward differences cost one evaluation per column group. A bandwidth ml+mu+1 of 3 covers all
// columns, so those cases count 3, or 6 with central differences. With ml = 1 and mu = 0, columns
// 0 and 2 share no row and are perturbed together, giving 2.
TEST(NonlinearKernels, NumericJacobianAgreesWithAnalytic) {
  struct Case {
    int ml, mu, central, evaluations;
    ResidualFn f;
    void (*jacobian)(const double*, double*);
  };
  const Case cases[] = {{2, 2, 0, 3, testResidual, testJacobian},
                        {2, 2, 1, 6, testResidual, testJacobian},
                        {1, 1, 0, 3, testResidual, testJacobian},
                        {1, 0, 0, 2, bandResidual, bandJacobian},
                        {1, 1, 0, 3, bandResidual, bandJacobian}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ml << " " << c.mu << " " << c.central);
    double x[3] = {0.7, -1.3, 2.1}, J[9], A[9];
    const double x0[3] = {0.7, -1.3, 2.1};
    EXPECT_EQ(numericJacobian(x, J, c.ml, c.mu, nullptr, c.central, nullptr, c.f),
              c.evaluations);
    // x must come back exactly, not just nearly.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(x[k], x0[k]);
    c.jacobian(x, A);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        const bool dense = c.ml + c.mu + 1 >= 3;
        const bool inBand = dense || (i >= j - c.mu && i <= j + c.ml);
        EXPECT_NEAR(J[i + 3 * j], inBand ? A[i + 3 * j] : 0.0, 1e-6) << i << "," << j;
      }
  }
}

// With nominal 1000, x0 = 1 is stepped by 1000 times the square root of double epsilon, not by a
// step based on |x0|.
TEST(NonlinearKernels, NumericJacobianStepFollowsNominal) {
  double x[3] = {1.0, 1e6, 0.0}, J[9];
  const double nominal[3] = {1000.0, 1.0, 1.0};
  std::vector<double> first;
  numericJacobian(x, J, 2, 2, nominal, 0, &first);
  EXPECT_EQ(first[0], 1.0 + 1000.0 * std::sqrt(2.220446049250313e-16));
}

TEST(NonlinearKernels, NumericJacobianRetriesFailedSide) {
  const int n = 3;
  double x[3] = {0.7, -1.3, 2.1}, f[3], fSaved[3], wa[3], stateD[3], J[9], A[9];
  int stateI[2];
  // Starts by hand and answers column 1's point normally, so the next request is column 2's
  // forward point.
  testResidual(x, f);
  int status = NL_NUMJAC_START;
  nlNumericJacobian(&status, n, n, x, f, J, n, 2, 2, nullptr, fSaved, wa, stateD, stateI, 0, 0,
                    nullptr, 0);
  // The forward point of column 2 fails; the backward one is used.
  testResidual(x, f);
  nlNumericJacobian(&status, n, n, x, f, J, n, 2, 2, nullptr, fSaved, wa, stateD, stateI, 0, 0,
                    nullptr, 0);
  ASSERT_EQ(status, NL_NUMJAC_PENDING);
  // Answering that point as failed must move x[1] to the backward side, below -1.3.
  status = NL_NUMJAC_FAILED;
  nlNumericJacobian(&status, n, n, x, f, J, n, 2, 2, nullptr, fSaved, wa, stateD, stateI, 0, 0,
                    nullptr, 0);
  ASSERT_EQ(status, NL_NUMJAC_PENDING);
  EXPECT_LT(x[1], -1.3);
  while (status == NL_NUMJAC_PENDING) {
    testResidual(x, f);
    nlNumericJacobian(&status, n, n, x, f, J, n, 2, 2, nullptr, fSaved, wa, stateD, stateI, 0, 0,
                      nullptr, 0);
  }
  testJacobian(x, A);
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(J[k], A[k], 1e-6) << k;

  // Both sides of a column fail: no Jacobian, the base residual is back.
  testResidual(x, f);
  status = NL_NUMJAC_START;
  nlNumericJacobian(&status, n, n, x, f, J, n, 2, 2, nullptr, fSaved, wa, stateD, stateI, 0, 0,
                    nullptr, 0);
  // Both answers for the first column are reported as failed; f[0] is set to NaN, so the later
  // check shows f was restored from fSaved.
  for (int k = 0; k < 2; ++k) {
    status = NL_NUMJAC_FAILED;
    f[0] = kNaN;
    nlNumericJacobian(&status, n, n, x, f, J, n, 2, 2, nullptr, fSaved, wa, stateD, stateI, 0, 0,
                      nullptr, 0);
  }
  // The kernel gives up with NL_NUMJAC_FAILED, having put x0 back at 0.7 and the base residual
  // back in f.
  EXPECT_EQ(status, NL_NUMJAC_FAILED);
  EXPECT_EQ(x[0], 0.7);
  EXPECT_EQ(f[0], fSaved[0]);
}

}  // namespace
