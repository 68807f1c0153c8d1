// Boundary check, cubic Hermite interpolation and regFun3.

#include "modelica/fluid_utilities.h"

#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "function_harness.h"

namespace {

// --- cubicHermite_withDerivative -------------------------------------------------------

struct Cubic {
  // value uses Horner's form. slope is the derivative b + 2cx + 3dx^2, with x factored out.
  double a, b, c, d;  // a + b x + c x^2 + d x^3
  double value(double x) const { return a + x * (b + x * (c + x * d)); }
  double slope(double x) const { return b + x * (2 * c + 3 * x * d); }
};

// Hermite interpolation with a cubic's exact end values and slopes must give back that cubic. This
// is checked inside and outside the interval (s = -0.5 and 1.7), on the reversed interval (5, 4)
// and on the narrow one of width 1e-3. The slope tolerance is divided by the width because narrow
// intervals magnify slope errors.
TEST(CubicHermite, ReproducesEveryCubic) {
  const Cubic cubics[] = {{1, 0, 0, 0}, {0.5, -2, 0, 0}, {0, 1, -3, 0.25}, {-4, 0.1, 2, -1.5}};
  const double intervals[][2] = {{0, 1}, {-2, 3}, {5, 4}, {1e-3, 2e-3}};
  for (const Cubic& p : cubics) {
    for (const auto& iv : intervals) {
      const double x1 = iv[0], x2 = iv[1];
      for (double s : {-0.5, 0.0, 0.3, 1.0, 1.7}) {
        const double x = x1 + s * (x2 - x1);
        const CubicHermiteResult r = Modelica_Fluid_Utilities_cubicHermite_withDerivative(
            x, x1, x2, p.value(x1), p.value(x2), p.slope(x1), p.slope(x2));
        const double scale = 1 + fabs(p.value(x)) + fabs(p.slope(x)) * fabs(x2 - x1);
        EXPECT_NEAR(r.y, p.value(x), 1e-12 * scale) << x1 << " " << x2 << " " << x;
        EXPECT_NEAR(r.dy_dx, p.slope(x), 1e-10 * scale / fabs(x2 - x1)) << x1 << " " << x2;
      }
    }
  }
}

// With x1 = x2 = 2 the result is the mean of y1 and y2, and the slope is ±1e60 following the sign
// of y2 - y1, or 0 if they are equal. In the derivative form, y1_der = 0.5 and y2_der = 1.5 give
// d.y = (0.5 + 1.5) / 2 = 1, with zero slope derivative.
TEST(CubicHermite, CoincidentAbscissasGiveTheMeanAndAVerticalSlope) {
  const struct { double y1, y2, slope; } cases[] = {{1, 3, 1e60}, {3, 1, -1e60}, {2, 2, 0}};
  for (const auto& c : cases) {
    const CubicHermiteResult r =
        Modelica_Fluid_Utilities_cubicHermite_withDerivative(7, 2, 2, c.y1, c.y2, 5, -5);
    EXPECT_EQ(r.y, (c.y1 + c.y2) / 2);
    EXPECT_EQ(r.dy_dx, c.slope);
    const CubicHermiteResult d = Modelica_Fluid_Utilities_cubicHermite_withDerivative_der(
        7, 2, 2, c.y1, c.y2, 5, -5, 1, 1, 1, 0.5, 1.5, 1, 1);
    EXPECT_EQ(d.y, 1.0);
    EXPECT_EQ(d.dy_dx, 0.0);
  }
}

// Adapts the interpolator to the harness's vector signature. v holds x, x1, x2, y1, y2, y1d and
// y2d in that order.
std::vector<double> hermiteValues(const std::vector<double>& v) {
  const CubicHermiteResult r = Modelica_Fluid_Utilities_cubicHermite_withDerivative(
      v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
  return {r.y, r.dy_dx};
}

// s holds the seed derivative of each entry of v, in the same order.
std::vector<double> hermiteDerivatives(const std::vector<double>& v, const std::vector<double>& s) {
  const CubicHermiteResult r = Modelica_Fluid_Utilities_cubicHermite_withDerivative_der(
      v[0], v[1], v[2], v[3], v[4], v[5], v[6], s[0], s[1], s[2], s[3], s[4], s[5], s[6]);
  return {r.y, r.dy_dx};
}

TEST(CubicHermite, DerivativeFunctionMatchesCentralDifferences) {
  MessageCapture capture;
  const std::vector<double> points[] = {
      {0.3, 0, 1, 1, 2, 0.5, -1}, {3.1, 2.5, 4, -1, 0.4, 2, 0.1}, {5.0, 4.5, 4.8, 3, 3.5, 0, 10}};
  for (const auto& p : points) expectDerivatives(hermiteValues, hermiteDerivatives, p, "hermite");
  EXPECT_TRUE(capture.inst.log.empty());
}

// --- regFun3 ---------------------------------------------------------------------------

struct RegFun3Case {
  const char* branch;
  double x0, x1, y0, y1, y0d, y1d;
};

// One set of data for each way through regFun3.
const RegFun3Case regFun3Branches[] = {
    {"horizontal secant", -1, 2, 0.5, 0.5, 0.3, 0.0},
    {"single cubic, slopes match the secant", 0, 2, 0, 4, 1, 3},
    {"single cubic, equal slopes below the secant", 0, 1, 0, 2, 1, 1},
    {"single cubic, no test for two cubics holds", 0, 1, 0, 1, 0.05, 2},
    {"two cubics meeting at xstar", 0, 1, 0, 1, 0.9, 1.3},
    {"two cubics, both ends steep", 0, 1, 0, 1, 4, 4.5},
    {"two cubics, flat ends", -1, 1, -2, 2, 0.01, 0.02},
    {"two cubics, one steep end", 0, 1, 0, 1, 10, 0.1},
    {"falling data", 0, 3, 2, -1, -4, -0.2},
    {"tiny negative slope counts as zero", 0, 1, 0, 1, -1e-16, 5},
};

// The slope at each end is read from the derivative function with a seed of 1 on x only. For a
// horizontal secant, c and both end slopes must be zero even when nonzero slopes are given, such
// as 0.3 in the first case.
TEST(RegFun3, PassesThroughBothEndsWithTheGivenSlopes) {
  MessageCapture capture;
  for (const RegFun3Case& c : regFun3Branches) {
    // The tolerance grows with the rise of the data, so that large y values are not held to an
    // absolute 1e-12.
    const double span = fabs(c.y1 - c.y0) + 1;
    const RegFun3Result at0 =
        Modelica_Fluid_Utilities_regFun3(c.x0, c.x0, c.x1, c.y0, c.y1, c.y0d, c.y1d);
    const RegFun3Result at1 =
        Modelica_Fluid_Utilities_regFun3(c.x1, c.x0, c.x1, c.y0, c.y1, c.y0d, c.y1d);
    EXPECT_NEAR(at0.y, c.y0, 1e-12 * span) << c.branch;
    EXPECT_NEAR(at1.y, c.y1, 1e-12 * span) << c.branch;
    // Slopes along x from the derivative function.
    const RegFun3Result d0 = Modelica_Fluid_Utilities_regFun3_der(
        c.x0, c.x0, c.x1, c.y0, c.y1, c.y0d, c.y1d, 1, 0, 0, 0, 0, 0, 0);
    const RegFun3Result d1 = Modelica_Fluid_Utilities_regFun3_der(
        c.x1, c.x0, c.x1, c.y0, c.y1, c.y0d, c.y1d, 1, 0, 0, 0, 0, 0, 0);
    if (c.y0 == c.y1) {
      EXPECT_EQ(at0.c, 0.0) << c.branch;
      EXPECT_EQ(d0.y, 0.0) << c.branch;
      EXPECT_EQ(d1.y, 0.0) << c.branch;
    } else {
      EXPECT_NEAR(d0.y, c.y0d, 1e-9 * (fabs(c.y0d) + 1)) << c.branch;
      EXPECT_NEAR(d1.y, c.y1d, 1e-9 * (fabs(c.y1d) + 1)) << c.branch;
    }
  }
  EXPECT_TRUE(capture.inst.log.empty());
}

// For all 64 pairs of non-negative end slopes, the values at 4001 points spaced 0.0005 apart must
// never fall.
TEST(RegFun3, IsMonotoneForRisingData) {
  const double slopes[] = {0, 1e-3, 0.1, 0.5, 1, 2, 5, 50};
  for (double y0d : slopes) {
    for (double y1d : slopes) {
      double previous = -HUGE_VAL;
      for (int k = 0; k <= 4000; ++k) {
        const double x = -0.5 + 2.0 * k / 4000;  // beyond both ends too
        const double y = Modelica_Fluid_Utilities_regFun3(x, -0.5, 1.5, -1, 1, y0d, y1d).y;
        ASSERT_GE(y, previous) << "y0d " << y0d << " y1d " << y1d << " x " << x;
        previous = y;
      }
    }
  }
}

// Returns both y and the coefficient c, so the harness checks the derivative of each.
std::vector<double> regFun3Values(const std::vector<double>& v) {
  const RegFun3Result r =
      Modelica_Fluid_Utilities_regFun3(v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
  return {r.y, r.c};
}

std::vector<double> regFun3Derivatives(const std::vector<double>& v, const std::vector<double>& s) {
  const RegFun3Result r = Modelica_Fluid_Utilities_regFun3_der(
      v[0], v[1], v[2], v[3], v[4], v[5], v[6], s[0], s[1], s[2], s[3], s[4], s[5], s[6]);
  return {r.y, r.c};
}

TEST(RegFun3, DerivativeFunctionMatchesCentralDifferences) {
  MessageCapture capture;
  for (const RegFun3Case& c : regFun3Branches) {
    // Data on the edge between branches: a horizontal secant, slopes matching the
    // secant, equal slopes, a slope within rounding of zero.
    if (c.y0 == c.y1 || c.y0d == c.y1d || c.y0d * c.y1d < 0) continue;
    // The slope sum is compared with twice the secant slope. For the case (0, 2, 0, 4, 1, 3), 1 +
    // 3 = 2 * (4 - 0) / 2 = 4, so that case is skipped.
    if (c.y1d + c.y0d == 2 * (c.y1 - c.y0) / (c.x1 - c.x0)) continue;
    for (double s : {0.13, 0.5, 0.91}) {
      const double x = c.x0 + s * (c.x1 - c.x0);
      expectDerivatives(regFun3Values, regFun3Derivatives,
                        {x, c.x0, c.x1, c.y0, c.y1, c.y0d, c.y1d},
                        std::string(c.branch) + " at " + std::to_string(s));
    }
  }
  // Comparing text lists rather than only checking emptiness shows any unexpected message in the
  // failure output.
  EXPECT_EQ(capture.inst.texts(), std::vector<std::string>());
}

struct ArgumentFailure {
  double x0, x1, y0d, y1d;
  const char* message;
  const char* condition;
};

// Each bad argument set is run through the plain and the derivative function. The report must
// carry the message, the failed condition, the function's name (with ":der" for the derivative)
// and the model-level mark. PopAllMarks clears the mark stack after each run.
TEST(RegFun3, RefusesUnsortedPointsAndOppositeSlopesInBothForms) {
  const ArgumentFailure cases[] = {
      {1, 1, 0, 0,
       "regFun3(): Data points not sorted appropriately (x0 = 1 > x1 = 1). Please flip arguments.",
       "x0 < x1"},
      {2.5, -1, 0, 0,
       "regFun3(): Data points not sorted appropriately (x0 = 2.5 > x1 = -1). Please flip "
       "arguments.",
       "x0 < x1"},
      {0, 1, 0.25, -3,
       "regFun3(): Derivatives at data points do not allow co-monotone interpolation, as both are "
       "non-zero, of opposite sign and have an absolute value larger than machine eps (y0d = "
       "0.25, y1d = -3). Please correct arguments.",
       "abs(y0d) < 1E-15 or abs(y1d) < 1E-15"},
  };
  for (const ArgumentFailure& c : cases) {
    for (int derivative = 0; derivative < 2; ++derivative) {
      MessageCapture capture;
      // The lambda passed to runArmed must capture nothing, so the case and the form reach it
      // through static variables set just before the call.
      static const ArgumentFailure* current;
      static int useDerivative;
      current = &c;
      useDerivative = derivative;
      modelLevelCall("regFun3(...)");
      EXPECT_TRUE(runArmed(capture.inst.did, [](void*) {
        const ArgumentFailure& a = *current;
        if (useDerivative)
          Modelica_Fluid_Utilities_regFun3_der(0, a.x0, a.x1, 0, 1, a.y0d, a.y1d, 1, 0, 0, 0, 0, 0,
                                               0);
        else
          Modelica_Fluid_Utilities_regFun3(0, a.x0, a.x1, 0, 1, a.y0d, a.y1d);
      }));
      const std::vector<std::string> expected = {
          std::string("  ") + c.message + "\n  Failed condition: " + c.condition + "\n",
          "The stack of functions is:",
          derivative ? "Modelica.Fluid.Utilities.regFun3:der" : "Modelica.Fluid.Utilities.regFun3",
          "regFun3(...)"};
      EXPECT_EQ(errorReport(capture.inst), expected);
      PopAllMarks();
    }
  }
}

// --- checkBoundary -----------------------------------------------------------------------

struct BoundaryCase {
  const char* what;
  // An empty X skips the fraction checks. singleState = 1 with define_p = 0 is the only way to
  // fail the define_p check.
  int singleState, define_p;
  std::vector<double> X;
  std::vector<std::string> report;  // empty: passes
};

// Names for up to three fractions. The name array always has length 3, while X may be shorter.
const char* const substances[] = {"water", "air", "dust"};

void callCheckBoundary(void* argument) {
  const BoundaryCase& c = *static_cast<const BoundaryCase*>(argument);
  int dims[1] = {static_cast<int>(c.X.size())};
  int nameDims[1] = {3};
  // The arrays only view the case's data. const_cast is needed because the array structs take
  // non-const pointers.
  RealArray X = {1, dims, const_cast<double*>(c.X.data())};
  StringArray names = {1, nameDims, const_cast<const char**>(substances)};
  Modelica_Fluid_Utilities_checkBoundary("Moist air", names, c.singleState, c.define_p, X,
                                         "TOVEN_QIV.boundary");
}

// For each case, a report must be raised exactly when the case lists one, and it must equal that
// list. A sum off by 2e-10 is still reported even though it prints as 1. The fractions are listed
// with their names, up to the length of X.
TEST(CheckBoundary, ChecksDefineP_SignsAndSumOfTheFractions) {
  const std::string stack[] = {
      "The stack of functions is:", "Modelica.Fluid.Utilities.checkBoundary",
      "Modelica.Fluid.Utilities.checkBoundary(...)"};
  const BoundaryCase cases[] = {
      {"valid fractions", 0, 0, {0.25, 0.75}, {}},
      {"valid single-state medium", 1, 1, {1.0}, {}},
      {"no fractions, define_p only", 0, 0, {}, {}},
      {"single state without define_p",
       1,
       0,
       {},
       {"  \nWrong value of parameter define_p (= false) in model \"TOVEN_QIV.boundary\":\nThe "
        "selected medium \"Moist air\" has Medium.singleState=true.\nTherefore, an boundary "
        "density cannot be defined and\ndefine_p = true is required.\n\n  Failed condition:  not "
        "singleState or singleState and define_p\n",
        stack[0], stack[1], stack[2]}},
      {"negative fraction",
       0,
       0,
       {0.5, -0.25, 0.75},
       {"  \nWrong boundary mass fractions in medium \"Moist air\" in model "
        "\"TOVEN_QIV.boundary\":\nThe boundary value X_boundary(2) = -0.25\nis negative. It must "
        "be positive.\n\n  Failed condition: X_boundary[i] >= 0.0\n",
        stack[0], stack[1], stack[2]}},
      {"sum off by 2e-10",
       0,
       0,
       {0.5, 0.5 + 2e-10},
       {"The boundary mass fractions in medium \"Moist air\" in model \"TOVEN_QIV.boundary\"\ndo "
        "not sum up to 1. Instead, sum(X_boundary) = 1:\n   X_boundary[1] = 0.5 \"water\"\n   "
        "X_boundary[2] = 0.5 \"air\"\n",
        stack[0], stack[1], stack[2]}},
      {"sum far off",
       0,
       0,
       {0.5, 0.25, 0.125},
       {"The boundary mass fractions in medium \"Moist air\" in model \"TOVEN_QIV.boundary\"\ndo "
        "not sum up to 1. Instead, sum(X_boundary) = 0.875:\n   X_boundary[1] = 0.5 \"water\"\n "
        "  X_boundary[2] = 0.25 \"air\"\n   X_boundary[3] = 0.125 \"dust\"\n",
        stack[0], stack[1], stack[2]}},
  };
  for (const BoundaryCase& c : cases) {
    MessageCapture capture;
    // Clearing all marks first leaves the stack with only this case's mark, so the expected stack
    // of functions has exactly three lines.
    PopAllMarks();
    modelLevelCall("Modelica.Fluid.Utilities.checkBoundary(...)");
    const ThreadState before = threadState();
    const bool landed =
        runArmed(capture.inst.did, callCheckBoundary, const_cast<BoundaryCase*>(&c));
    EXPECT_EQ(landed, !c.report.empty()) << c.what;
    EXPECT_EQ(errorReport(capture.inst), c.report) << c.what;
    // When no report was raised, the thread's error state must be the same as it was before the
    // call.
    if (!landed) expectSameState(before, threadState(), c.what);
    PopAllMarks();
  }
}

}  // namespace
