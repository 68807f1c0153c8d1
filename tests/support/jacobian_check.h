#ifndef TVX_TESTS_SUPPORT_JACOBIAN_CHECK_H
#define TVX_TESTS_SUPPORT_JACOBIAN_CHECK_H

// Checks an analytic Jacobian against central differences of its residual.
//
// Column j of the differences is (r(x + h e_j) - r(x - h e_j)) / (2h) with
// h = 1e-6 max(|x_j|, nominal_j). Entries are compared scaled by the
// variables (J_ij max(|x_j|, nominal_j)), so that every column is in the units
// of its residual: an entry passes when it lies within `relative` of the
// larger of the two values, or within `rowFloor` of the largest scaled entry
// of its row (which absorbs the rounding noise of the differences where the
// analytic entry is zero or tiny). A smaller relative step checks a residual
// that bends on a scale below 1e-6 of its variables (a flow law near zero
// flow in absolute pressures), where the default step's truncation error
// would exceed the tolerance.
//
//   EXPECT_TRUE(jacobianCheck::blockJacobianMatches(&system2, &args, x));

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <vector>

#include "evaluation/nonlinear_block.h"

namespace jacobianCheck {

// r(x) for n unknowns.
using Residual = std::function<void(const double* x, double* r)>;

struct Tolerance {
  double relative = 1e-6;
  double rowFloor = 1e-8;
  double step = 1e-6;  // relative to max(|x|, nominal)
};

inline double step(double x, double nominal, double relativeStep = 1e-6) {
  return relativeStep * std::max(std::fabs(x), nominal);
}

// The n x n central-difference Jacobian at x, column-major.
inline std::vector<double> centralDifferences(int n, const double* x, const double* nominal,
                                              const Residual& residual,
                                              double relativeStep = 1e-6) {
  std::vector<double> J(static_cast<size_t>(n) * n), point(x, x + n), rPlus(n), rMinus(n);
  for (int j = 0; j < n; ++j) {
    const double h = step(x[j], nominal ? nominal[j] : 1.0, relativeStep);
    point[j] = x[j] + h;
    const double up = point[j];
    residual(point.data(), rPlus.data());
    point[j] = x[j] - h;
    const double down = point[j];
    residual(point.data(), rMinus.data());
    point[j] = x[j];
    for (int i = 0; i < n; ++i)
      J[i + static_cast<size_t>(j) * n] = (rPlus[i] - rMinus[i]) / (up - down);
  }
  return J;
}

// analytic (column-major) against the differences of residual at x.
inline ::testing::AssertionResult matchesDifferences(int n, const double* x, const double* nominal,
                                                     const Residual& residual,
                                                     const double* analytic,
                                                     Tolerance tolerance = {}) {
  const std::vector<double> numeric =
      centralDifferences(n, x, nominal, residual, tolerance.step);
  auto scale = [&](int j) { return std::max(std::fabs(x[j]), nominal ? nominal[j] : 1.0); };
  std::ostringstream failures;
  int failed = 0;
  for (int i = 0; i < n; ++i) {
    double rowMax = 0.0;
    for (int j = 0; j < n; ++j) {
      const size_t k = i + static_cast<size_t>(j) * n;
      rowMax =
          std::max({rowMax, std::fabs(analytic[k]) * scale(j), std::fabs(numeric[k]) * scale(j)});
    }
    for (int j = 0; j < n; ++j) {
      const size_t k = i + static_cast<size_t>(j) * n;
      const double a = analytic[k] * scale(j), d = numeric[k] * scale(j);
      const double allowed =
          tolerance.relative * std::max(std::fabs(a), std::fabs(d)) + tolerance.rowFloor * rowMax;
      if (!(std::fabs(a - d) <= allowed)) {
        ++failed;
        failures << "\n  d r" << i << " / d x" << j << ": analytic " << analytic[k]
                 << ", differences " << numeric[k];
      }
    }
  }
  if (failed == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << failed << " entries differ" << failures.str();
}

// The same for a block of the engine at x: the iteration variables are set to
// each point before its residual runs, as the engine keeps them, and are left
// at x afterwards.
inline ::testing::AssertionResult blockJacobianMatches(const NlBlockDescriptor* block,
                                                       const ModelArguments* args, const double* x,
                                                       Tolerance tolerance = {}) {
  const int n = block->n;
  auto evaluationAt = [&](const double* point, int status) {
    for (int i = 0; i < n; ++i) *nlSlotAddress(args, block->variables[i]) = point[i];
    NlEvaluation e{};
    e.args = args;
    e.x = point;
    e.status = status;
    e.blockLambda = -1.0;
    e.eventHomotopy = -1.0;
    return e;
  };
  Residual residual = [&](const double* point, double* r) {
    NlEvaluation e = evaluationAt(point, 1);
    e.residual = r;
    block->residual(&e, r);
  };
  std::vector<double> analytic(static_cast<size_t>(n) * n, 0.0), r(n);
  NlEvaluation e = evaluationAt(x, 2);
  e.residual = r.data();
  block->residual(&e, r.data());
  block->jacobian(&e, analytic.data());
  ::testing::AssertionResult result =
      matchesDifferences(n, x, block->nominals, residual, analytic.data(), tolerance);
  NlEvaluation last = evaluationAt(x, 1);
  last.residual = r.data();
  block->residual(&last, r.data());
  return result;
}

}  // namespace jacobianCheck

#endif
