// Recovery strategies of the nonlinear solver: failed evaluations, singular
// Jacobians with their retries and retreat, bracketing and bisection for one
// equation, and the diagnostics walk after a failed solve.

#include "solvers/nonlinear_recovery.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fmi/component_fixture.h"
#include "solvers/nonlinear_core.h"
#include "solvers/nonlinear_harness.h"

using nltest::Harness;
using nltest::Outcome;
using nltest::Request;

namespace {

std::vector<Request> requestsWith(const Harness& h, int status) {
  std::vector<Request> out;
  for (const Request& q : h.requests)
    if (q.status == status) out.push_back(q);
  return out;
}

int count(const std::vector<std::string>& texts, const std::string& text) {
  int n = 0;
  for (const std::string& t : texts) n += t == text;
  return n;
}

// ---- failed evaluations -------------------------------------------------------

// A failed residual at x moves every variable by 1e-8 (|x| + nominal) and
// switches to difference quotients; a second failure there ends the solve.
TEST(NonlinearRecovery, FailedResidualAtXMovesAndUsesDifferences) {
  const double nominal[] = {1.0, 100.0};
  Harness h(
      2,
      [](const double* x, double* r) {
        r[0] = x[0] - 1;
        r[1] = x[1] - 2;
      },
      [](const double*, double* J) {
        J[0] = 1;
        J[1] = 0;
        J[2] = 0;
        J[3] = 1;
      },
      {3.0, -4.0});
  h.nominal = nominal;
  h.evaluate(false);
  EXPECT_EQ(h.step(-1), 1);
  h.evaluate(false);
  EXPECT_EQ(h.step(101), 1);
  EXPECT_DOUBLE_EQ(h.x[0], 3.0 + 1e-8 * (3.0 + 1.0));
  EXPECT_DOUBLE_EQ(h.x[1], -4.0 + 1e-8 * (4.0 + 100.0));
  // The residual there is fine: a difference-quotient column is asked for.
  h.evaluate(false);
  EXPECT_EQ(h.step(1), 3);
  h.solve(3);
  EXPECT_EQ(h.info, NL_INFO_CONVERGED);
  EXPECT_NEAR(h.x[1], 2.0, 1e-9);
  // Difference quotients for the rest of the solve: no Jacobian is asked for.
  EXPECT_TRUE(requestsWith(h, 2).empty());

  Harness twice(
      1, [](const double* x, double* r) { r[0] = x[0]; },
      [](const double*, double* J) { J[0] = 1; }, {1.0});
  twice.outcome = [](int, int) { return Outcome::kFail; };
  twice.evaluate(false);
  twice.step(-1);
  twice.solve(101);
  EXPECT_EQ(twice.info, NL_INFO_NO_PROGRESS);
  EXPECT_EQ(twice.failed, 1);
  EXPECT_EQ(twice.requests.size(), 2u);
}

// ---- singular Jacobian ----------------------------------------------------------

Harness singularPair() {
  // Inconsistent and blind to x[1]: every Jacobian is singular, no point
  // solves.
  return Harness(
      2,
      [](const double* x, double* r) {
        r[0] = x[0] - 3;
        r[1] = 2 * x[0] - 1;
      },
      [](const double*, double* J) {
        J[0] = 1;
        J[1] = 2;
        J[2] = 0;
        J[3] = 0;
      },
      {2.0, 0.5});
}

// Each variable in turn is perturbed by factor * max(1, |x|), with factors
// 1e-5, -1e-5, 1e-4, -1e-4, 1e-3, -1e-3, 2e-3, -2e-3, 4e-3, ...; after
// twenty passes the factor would exceed 0.2 and difference quotients are
// used at the unperturbed point, for the rest of the solve.
TEST(NonlinearRecovery, SingularJacobianRetrySequence) {
  TestInstance instance;
  MessageTargetScope target(instance.c);
  Harness h = singularPair();
  h.flags = 0x40;
  h.solve(-11);
  EXPECT_EQ(h.failed, 1);

  std::vector<double> factors;
  for (double f = 1e-5; std::fabs(f) <= 0.2;) {
    factors.push_back(f);
    factors.push_back(-f);
    f = f < 1.5e-4 ? 10 * f : 2 * f;
  }
  ASSERT_EQ(factors.size(), 20u);

  const std::vector<Request> retries = requestsWith(h, 1);
  ASSERT_EQ(retries.size(), 2 * factors.size() + 1);
  for (size_t p = 0; p < factors.size(); ++p) {
    SCOPED_TRACE(p);
    const Request& first = retries[2 * p];
    const Request& second = retries[2 * p + 1];
    EXPECT_NEAR(first.x[0], 2.0 + factors[p] * 2.0, 1e-14);
    EXPECT_NEAR(first.x[1], 0.5, 1e-14);
    EXPECT_NEAR(second.x[0], 2.0, 1e-14);
    EXPECT_NEAR(second.x[1], 0.5 + factors[p] * 1.0, 1e-14);
  }
  EXPECT_NEAR(retries.back().x[0], 2.0, 1e-14);
  EXPECT_NEAR(retries.back().x[1], 0.5, 1e-14);
  // Each retry point gets a Jacobian; then difference quotients.
  for (size_t k = 0; k + 1 < h.requests.size(); ++k) {
    if (h.requests[k].status != 1) continue;
    const bool last = h.requests[k].x == retries.back().x;
    EXPECT_EQ(h.requests[k + 1].status, last ? 3 : 2) << k;
  }

  const std::vector<std::string> texts = instance.texts();
  EXPECT_EQ(count(texts,
                  "Jacobian is singular. Trying up to 2 different points for Jacobian "
                  "computation."),
            1);
  EXPECT_EQ(count(texts,
                  "Jacobian is still singular. Trying another 2 points for Jacobian "
                  "computation."),
            20);
}

// An all-zero Jacobian row whose residual is also zero is a consistent
// equation: no retry. The same row with a non-zero residual retries.
TEST(NonlinearRecovery, ZeroRowWithZeroResidualStartsNoRetry) {
  for (double second : {0.0, 0.5}) {
    SCOPED_TRACE(second);
    Harness h(
        2,
        [second](const double* x, double* r) {
          r[0] = x[0] + x[1] - 3;
          r[1] = second;
        },
        [](const double*, double* J) {
          J[0] = 1;
          J[1] = 0;
          J[2] = 1;
          J[3] = 0;
        },
        {2.0, 4.0});
    h.solve(-11, 50);
    ASSERT_FALSE(h.requests.empty());
    if (second == 0.0) {
      EXPECT_EQ(h.requests[0].status, 4);
      EXPECT_EQ(h.info, NL_INFO_CONVERGED);
      EXPECT_NEAR(h.x[0] + h.x[1], 3.0, 1e-12);
    } else {
      EXPECT_EQ(h.requests[0].status, 1);
      EXPECT_NEAR(h.requests[0].x[0], 2.0 + 1e-5 * 2.0, 1e-15);
    }
  }
}

// The Jacobian at the perturbed point is regular but the residual there is
// larger: the solver retreats toward the unperturbed point, halving the
// perturbation, and carries on as soon as the residual is smaller.
TEST(NonlinearRecovery, RetreatAfterRegularButWorsePoint) {
  Harness h(
      1, [](const double* x, double* r) { r[0] = 1e-7 + x[0] * x[0]; },
      [](const double* x, double* J) { J[0] = 2 * x[0]; }, {0.0});
  h.solve(-11, 6);
  const int statuses[] = {1, 2, 88, 88, 88, 4};
  const double points[] = {1e-5, 1e-5, 5e-6, 2.5e-6, 1.25e-6};
  ASSERT_EQ(h.requests.size(), 6u);
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(h.requests[k].status, statuses[k]) << k;
    if (k < 5) {
      EXPECT_NEAR(h.requests[k].x[0], points[k], 1e-20) << k;
    }
  }
}

// When every retreat point is worse, the halving stops at a relative step
// of 1e-14 and difference quotients take over there.
TEST(NonlinearRecovery, RetreatExhaustedSwitchesToDifferences) {
  Harness h(
      1, [](const double* x, double* r) { r[0] = 1e-7 + (x[0] != 0.0 ? 1e-3 : 0.0); },
      [](const double* x, double* J) { J[0] = x[0] != 0.0 ? 1e-9 : 0.0; }, {0.0});
  h.solve(-11, 40);
  ASSERT_GE(h.requests.size(), 3u);
  size_t k = 2;
  double step = 1e-5;
  while (k < h.requests.size() && h.requests[k].status == 88) {
    step *= 0.5;
    EXPECT_NEAR(h.requests[k].x[0], step, 1e-25) << k;
    ++k;
  }
  EXPECT_EQ(k - 2, 30u);
  ASSERT_LT(k, h.requests.size());
  EXPECT_EQ(h.requests[k].status, 3);
}

// A failed retreat point cannot be the base of difference quotients: once
// the retreat is exhausted the residual at x is asked for again.
TEST(NonlinearRecovery, FailedRetreatPoint) {
  Harness h(
      1, [](const double* x, double* r) { r[0] = 1e-7 + (x[0] != 0.0 ? 1e-3 : 0.0); },
      [](const double* x, double* J) { J[0] = x[0] != 0.0 ? 1e-9 : 0.0; }, {0.0});
  h.outcome = [](int, int status) { return status == 88 ? Outcome::kFail : Outcome::kEvaluate; };
  h.solve(-11, 40);
  size_t k = 2;
  while (k < h.requests.size() && h.requests[k].status == 88) ++k;
  EXPECT_EQ(k - 2, 30u);
  ASSERT_LT(k + 1, h.requests.size());
  EXPECT_EQ(h.requests[k].status, 1);
  EXPECT_EQ(h.requests[k + 1].status, 3);
}

// ---- one equation ---------------------------------------------------------------------

// x^3 - 3x + 3 has a local minimum above zero at x = 1 and its root near
// -2.1: from x = 2 the derivative changes sign, and the search probes
// x0 + s, x0 - 1.2 s, x0 + 1.44 s, ... until the residual changes sign. A
// probe that cannot be evaluated is passed over.
TEST(NonlinearRecovery, SignChangeSearchFindsTheRoot) {
  auto f = [](double x) { return x * x * x - 3 * x + 3; };
  for (bool failSecondProbe : {false, true}) {
    SCOPED_TRACE(failSecondProbe);
    Harness h(
        1, [f](const double* x, double* r) { r[0] = f(x[0]); },
        [](const double* x, double* J) { J[0] = 3 * x[0] * x[0] - 3; }, {2.0});
    int probed = 0;
    if (failSecondProbe)
      h.outcome = [&probed](int, int status) {
        return status == 6 && ++probed == 2 ? Outcome::kFail : Outcome::kEvaluate;
      };
    h.solve(-11);
    EXPECT_EQ(h.info, NL_INFO_CONVERGED);
    EXPECT_NEAR(h.x[0], -2.1038034027355366, 1e-13);

    const std::vector<Request> probes = requestsWith(h, 6);
    ASSERT_GE(probes.size(), 3u);
    const double s = (probes[0].x[0] - probes[1].x[0]) / 2.2;
    const double x0 = probes[0].x[0] - s;
    double expected = s;
    for (size_t k = 0; k < probes.size(); ++k) {
      EXPECT_NEAR(probes[k].x[0], x0 + expected, 1e-12) << k;
      // Only the last probe finds the other sign.
      EXPECT_EQ(f(probes[k].x[0]) < 0, k + 1 == probes.size()) << k;
      expected *= -1.2;
    }
    // A Jacobian is asked for at the probe that brackets the root.
    for (size_t k = 0; k + 1 < h.requests.size(); ++k) {
      if (h.requests[k].status == 6 && h.requests[k + 1].status != 6) {
        EXPECT_EQ(h.requests[k + 1].status, 2);
      }
    }
  }
}

// Once a sign change is known, no trial point leaves the bracket of the
// last points with a negative and a positive residual; a dog-leg step that
// would is replaced by the bracket's midpoint.
TEST(NonlinearRecovery, BisectionKeepsTrialsInsideTheBracket) {
  auto f = [](double x) { return std::tanh(5 * (x - 1)); };
  Harness h(
      1, [f](const double* x, double* r) { r[0] = f(x[0]); },
      [](const double* x, double* J) {
        const double t = std::tanh(5 * (x[0] - 1));
        J[0] = 5 * (1 - t * t);
      },
      {3.0});
  h.solve(-11);
  EXPECT_EQ(h.info, NL_INFO_CONVERGED);
  EXPECT_NEAR(h.x[0], 1.0, 1e-12);

  bool negative = false, positive = false;
  double xNegative = 0, xPositive = 0;
  auto record = [&](double x) {
    if (f(x) < 0) negative = true, xNegative = x;
    if (f(x) > 0) positive = true, xPositive = x;
  };
  record(3.0);
  int bisections = 0;
  for (const Request& q : h.requests) {
    if (q.status == 4 && negative && positive) {
      const double lo = std::fmin(xNegative, xPositive), hi = std::fmax(xNegative, xPositive);
      EXPECT_GE(q.x[0], lo);
      EXPECT_LE(q.x[0], hi);
      bisections += q.x[0] == 0.5 * (lo + hi);
    }
    if (q.status != 2) record(q.x[0]);
  }
  EXPECT_GE(bisections, 1);
}

// The bisection rule on its own: a wide bracket is halved; one narrower than
// 1e-13 is probed at the end on the dog-leg side first, then halved.
TEST(NonlinearRecovery, BisectionOfANarrowBracket) {
  struct Case {
    double xNegative, xPositive, x, step;  // step: the dog-leg step before negation
    int bitsIn;
    double target;
    int bitsOut;
  };
  const double narrow = 5e-14;
  const Case cases[] = {
      {1.0, 3.0, 1.0, -5.0, 3, 2.0, 7},                                   // trial 6: halve
      {1.0, 3.0, 1.0, -1.0, 3, 2.0, 3},                                   // trial 2 inside: kept
      {1.0, 1.0 + narrow, 1.0, -1.0, 3, 1.0 + narrow, 3 | 4 | 64},        // beyond hi: hi
      {1.0, 1.0 + narrow, 1.0 + narrow, 1.0, 3, 1.0, 3 | 4 | 64},         // below lo: lo
      {1.0, 1.0 + narrow, 1.0, -1.0, 3 | 64, 1.0 + 0.5 * narrow, 3 | 4},  // then halve
  };
  for (const Case& c : cases) {
    double x = c.x, w1 = c.step, zero = 0.0, one = 1.0;
    NlCoreArgs a = {};
    a.n = 1;
    a.x = &x;
    a.w1 = &w1;
    a.diag = &one;
    a.f = &zero;
    NlState s = {};
    s.xNegative = c.xNegative;
    s.xPositive = c.xPositive;
    s.bracketBits = c.bitsIn;
    nlBisectionStep(&a, &s);
    EXPECT_NEAR(x - w1, c.target, 1e-15) << c.x << " " << c.step;
    EXPECT_EQ(s.bracketBits, c.bitsOut) << c.x << " " << c.step;
  }
}

// ---- diagnostics walk -----------------------------------------------------------------

// Four equations without a solution.
Harness noSolution() {
  return Harness(
      4,
      [](const double* x, double* r) {
        for (int i = 0; i < 4; ++i) r[i] = x[i] * x[i] + 1 + i;
      },
      [](const double* x, double* J) {
        for (int k = 0; k < 16; ++k) J[k] = 0;
        for (int i = 0; i < 4; ++i) J[i + 4 * i] = 2 * x[i];
      },
      {1.0, -2.0, 0.5, 3.0});
}

TEST(NonlinearRecovery, DiagnosticsWalkOnlyWithDebugLog) {
  Harness quiet = noSolution();
  quiet.solve(-11);
  EXPECT_EQ(quiet.failed, 1);
  EXPECT_TRUE(requestsWith(quiet, 5).empty());

  TestInstance instance;
  MessageTargetScope target(instance.c);
  Harness h = noSolution();
  h.flags = 0x100;
  h.solve(-11);
  EXPECT_EQ(h.failed, 1);
  EXPECT_EQ(h.info, quiet.info);
  EXPECT_EQ(h.x, quiet.x);  // the walk leaves x where the solve ended
  EXPECT_EQ(h.r, quiet.r);

  const std::vector<Request> walk = requestsWith(h, 5);
  ASSERT_GE(walk.size(), 20u);
  // The walk is the end of the solve.
  for (size_t k = h.requests.size() - walk.size(); k < h.requests.size(); ++k)
    EXPECT_EQ(h.requests[k].status, 5);
  // Points x + d, x - 1.1 d, x + 1.21 d, ... around the final x.
  std::vector<double> d(4);
  for (int j = 0; j < 4; ++j) d[j] = walk[0].x[j] - h.x[j];
  double scale = 1.0;
  for (size_t k = 0; k < walk.size(); ++k, scale *= -1.1)
    for (int j = 0; j < 4; ++j)
      EXPECT_NEAR(walk[k].x[j], h.x[j] + scale * d[j], 1e-6 * std::fabs(scale * d[j]) + 1e-14) << k;

  const std::vector<std::string> texts = instance.texts();
  size_t amat = 0;
  while (amat < texts.size() && texts[amat] != "Amat={") ++amat;
  ASSERT_LT(amat, texts.size());
  const std::vector<std::string> explanation = {
      "To investigate the properties of the function, you can plot the ",
      "function in the search direction by pasting the following ",
      "commands in the Korvan command window:",
      "  Amat={<...>};",
      "  plotArray(Amat[:,1],Amat[:,2],-1);",
      "The columns in Amat below are: {Line-search-alpha,scaled-residua-norm, residual[1] "
      "(unscaled), residual[2] (unscaled), ...}",
      "The search is done from the starting point in both direction along the search-direction, "
      "the line-search-alpha is 0 at the starting point.",
      "If the graph has discontinuities, local minima above zero,",
      " and/or knees that indicates the cause of the problem.",
      "",
      "Amat={"};
  ASSERT_GE(amat, explanation.size());
  EXPECT_EQ(std::vector<std::string>(texts.begin() + (amat + 1 - explanation.size()),
                                     texts.begin() + amat + 1),
            explanation);
  EXPECT_EQ(texts[amat - explanation.size()].rfind("Search direction{", 0), 0u);

  // Rows of 6 numbers: 5 in the first message, the last with the closing.
  const size_t rows = walk.size() + 1;
  ASSERT_GT(texts.size(), amat + 2 + 2 * rows);
  char expectedFirst[200];
  snprintf(expectedFirst, sizeof expectedFirst, "{ 0, %.16g, %.16g, %.16g, %.16g",
           std::atof(texts[amat + 1].c_str() + 5), quiet.r[0], quiet.r[1], quiet.r[2]);
  EXPECT_EQ(texts[amat + 1], expectedFirst);
  char expectedClose[64];
  snprintf(expectedClose, sizeof expectedClose, ", %.16g},", quiet.r[3]);
  EXPECT_EQ(texts[amat + 2], expectedClose);
  // Alpha is the length of the step, negative for odd-numbered points.
  const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2] + d[3] * d[3]);
  scale = 1.0;
  for (size_t k = 1; k < rows; ++k, scale *= 1.1) {
    const std::string& row = texts[amat + 1 + 2 * k];
    ASSERT_EQ(row.rfind("{ ", 0), 0u) << row;
    const double alpha = std::atof(row.c_str() + 2);
    EXPECT_NEAR(alpha, (k % 2 ? -1 : 1) * scale * length, 1e-9 * scale * length) << row;
    const std::string& closing = texts[amat + 2 + 2 * k];
    EXPECT_EQ(closing.substr(closing.size() - (k + 1 < rows ? 2 : 3)), k + 1 < rows ? "}," : "}};");
  }
  EXPECT_EQ(texts[amat + 1 + 2 * rows], "plotArray(Amat[:,1],Amat[:,2],-1);");
  EXPECT_EQ(texts[amat + 2 + 2 * rows], "");
}

// A walk point that cannot be evaluated ends the walk and the solve with
// the no-progress outcome.
TEST(NonlinearRecovery, FailedWalkPointEndsTheSolve) {
  Harness h(
      1, [](const double* x, double* r) { r[0] = x[0] * x[0] + 1; },
      [](const double* x, double* J) { J[0] = 2 * x[0]; }, {1.0});
  h.flags = 0x100;
  int walked = 0;
  h.outcome = [&walked](int, int status) {
    if (status != 5) return Outcome::kEvaluate;
    return ++walked == 3 ? Outcome::kNaN : Outcome::kEvaluate;
  };
  TestInstance instance;
  MessageTargetScope target(instance.c);
  h.solve(-11);
  EXPECT_EQ(walked, 3);
  EXPECT_EQ(h.info, NL_INFO_NO_PROGRESS);
  EXPECT_EQ(h.failed, 1);
  // x and the residual are those of the end of the solve.
  Harness quiet(1, h.residual, h.jacobian, {1.0});
  quiet.solve(-11);
  EXPECT_EQ(h.x, quiet.x);
  EXPECT_EQ(h.r, quiet.r);
}

}  // namespace
