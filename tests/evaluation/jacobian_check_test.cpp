// The finite-difference checker of analytic Jacobians finds a wrong entry and
// names it, and passes correct ones whatever the scale of the variables.

#include "support/jacobian_check.h"

#include <gtest/gtest.h>
#include <math.h>

namespace {

// r0 = x0^2 x1 - 1e5, r1 = exp(x1 / 1e5) + x0: one variable of order 1,
// one of order 1e5 with its nominal.
void residual(const double* x, double* r) {
  r[0] = x[0] * x[0] * x[1] - 1e5;
  r[1] = exp(x[1] / 1e5) + x[0];
}

void jacobian(const double* x, double* J) {
  J[0] = 2 * x[0] * x[1];
  J[1] = 1.0;
  J[2] = x[0] * x[0];
  J[3] = exp(x[1] / 1e5) / 1e5;
}

const double nominal[] = {1.0, 1e5};

TEST(JacobianCheck, PassesAnExactJacobianAtPointsOfEveryScale) {
  const double points[][2] = {{1.0, 1e5}, {-3.0, 2e4}, {1e-3, -5e5}, {0.0, 0.0}};
  for (const auto& x : points) {
    SCOPED_TRACE(testing::Message() << x[0] << ", " << x[1]);
    double J[4];
    jacobian(x, J);
    EXPECT_TRUE(jacobianCheck::matchesDifferences(2, x, nominal, residual, J));
  }
}

TEST(JacobianCheck, FindsAndNamesAWrongEntry) {
  const double x[] = {2.0, 3e4};
  struct Case {
    int entry;
    double factor;
    const char* named;
  };
  // A derivative off by 1e-5 relative, a missing one, a wrong sign.
  const Case cases[] = {
      {0, 1 + 1e-5, "d r0 / d x0"}, {1, 0.0, "d r1 / d x0"}, {3, -1.0, "d r1 / d x1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    double J[4];
    jacobian(x, J);
    J[c.entry] *= c.factor;
    const testing::AssertionResult result =
        jacobianCheck::matchesDifferences(2, x, nominal, residual, J);
    EXPECT_FALSE(result);
    EXPECT_NE(std::string::npos, std::string(result.message()).find(c.named)) << result.message();
    EXPECT_NE(std::string::npos, std::string(result.message()).find("1 entries differ"));
  }
}

}  // namespace
