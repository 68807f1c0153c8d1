// The shared statement helpers: what each raises, with its exact texts, and
// the stream-mixing rule.

#include <cmath>
#include <string>

#include "models/toven_qiv/statement_patterns.h"
#include "runtime/armed_evaluation.h"
#include "toven_fixture.h"

namespace {

// Fixture whose run helper clears the log before each body, so every returned string holds only
// what that one body logged, with the raised flag beside it.
class Patterns : public TovenTest {
 protected:
  // Runs body armed; returns every logged text as one string ("" when the
  // body raised nothing and logged nothing).
  template <typename Body>
  std::string run(Body body, bool* raised = nullptr) {
    m.log.clear();
    // A captureless lambda cannot hold body, so the body is reached through a static pointer, one
    // per Body type, reassigned on every call; the lambda then converts to the plain function
    // pointer runArmed takes.
    static Body* current;
    current = &body;
    // landed is true when a runtime error left the armed evaluation.
    const bool landed = runArmed(did(), [](void*) { (*current)(); });
    if (raised) *raised = landed;
    std::string all;
    // Each text ends with '|', so the texts "a" and "b" give "a|b|".
    for (const std::string& t : m.texts()) all += t + "|";
    return all;
  }
};

// A NaN value fails the lower condition with either bounds set, so its report names ">= 0.0";
// 1e300 passes boundsNonNegative, and 2e8 fails only the upper limit of boundsPressure.
TEST_F(Patterns, RangeCheck) {
  struct Case {
    double v;
    const toven::Bounds* bounds;
    const char* expected;  // part of the report; null: passes
  };
  const Case cases[] = {
      {5.0, &toven::boundsPressure, nullptr},
      {-1.0, &toven::boundsPressure,
       "Value for variable, with min/max, is: -1\n  Failed condition: TOVEN_QIV.pipe.port_a.p >= 0.0"},
      {2e8, &toven::boundsPressure,
       "Value for variable, with min/max, is: 200000000\n  Failed condition: "
       "TOVEN_QIV.pipe.port_a.p <= 100000000.0"},
      {NAN, &toven::boundsPressure, "Failed condition: TOVEN_QIV.pipe.port_a.p >= 0.0"},
      {NAN, &toven::boundsNonNegative, "Failed condition: TOVEN_QIV.pipe.port_a.p >= 0.0"},
      {1e300, &toven::boundsNonNegative, nullptr},
  };
  for (const Case& c : cases) {
    bool raised = false;
    const std::string log =
        run([&] { toven::checkRange(c.v, "TOVEN_QIV.pipe.port_a.p", *c.bounds); }, &raised);
    // Whether the check raised must agree with whether the case expects a report.
    EXPECT_EQ(c.expected != nullptr, raised) << c.v;
    if (c.expected) {
      // Only a substring is matched, since the logged report holds more than the expected part.
      EXPECT_NE(std::string::npos, log.find(c.expected)) << c.v << ": " << log;
    }
  }
}

TEST_F(Patterns, AssertionMessageIsBuiltOfItsPieces) {
  // The pieces are joined without separators: "1.5" followed by "of substance " gives "1.5of
  // substance".
  const char* pieces[] = {"Mass fraction X[2] = ", "1.5", "of substance ", "air", "\nof medium ",
                          "Moist air", " is not in the range 0..1"};
  bool raised = false;
  const std::string log = run([&] { toven::failAssertion(0, "cond", pieces, 7); }, &raised);
  EXPECT_TRUE(raised);
  EXPECT_NE(std::string::npos,
            log.find("  Mass fraction X[2] = 1.5of substance air\nof medium Moist air is not in "
                     "the range 0..1\n  Failed condition: cond\n"))
      << log;
  // A condition value of 1 holds, so nothing is logged and nothing is raised.
  EXPECT_EQ("", run([&] { toven::failAssertion(1, "cond", pieces, 7); }, &raised));
  EXPECT_FALSE(raised);
}

// At T = 300 the lower bound 190 holds, so the upper relation is evaluated and marked active; at T
// = 150 the lower check fails first, relations[1] keeps the 0 and 7 set beforehand, and
// relations[0] holds 150 - 190 = -40.
TEST_F(Patterns, RangeAssertionEvaluatesItsUpperRelationOnlyAboveTheLowerBound) {
  const toven::RangeAssertion r = {1, 190.0, 2, 647.0, "T >= 190 and T <= 647", "(T =", " K)"};
  did()->eventEvaluation = 1;
  bool raised = false;
  EXPECT_EQ("", run([&] { toven::assertRange(&args, 300.0, r); }, &raised));
  EXPECT_FALSE(raised);
  EXPECT_EQ(1, data()->relations[1].active);

  data()->relations[1].active = 0;
  data()->relations[1].value = 7;
  const std::string log = run([&] { toven::assertRange(&args, 150.0, r); }, &raised);
  EXPECT_TRUE(raised);
  EXPECT_NE(std::string::npos, log.find("  (T =150 K)\n  Failed condition: T >= 190 and T <= 647\n"))
      << log;
  EXPECT_EQ(0, data()->relations[1].active);
  EXPECT_EQ(7, data()->relations[1].value);
  EXPECT_EQ(150.0 - 190.0, data()->relations[0].value);
}

TEST_F(Patterns, SolvedScalarEquations) {
  const toven::ScalarEquationText text = {"x", "n", "d"};
  double x = 7;
  bool raised = false;
  // solveScalarParameter divides the numerator by the denominator: 6 / 3 gives x = 2.
  run([&] { toven::solveScalarParameter(&x, 6, 3, text); }, &raised);
  EXPECT_EQ(2, x);
  run([&] { toven::solveScalarEquation(&x, 1, NAN, text, IUSER()); }, &raised);
  EXPECT_TRUE(std::isnan(x));  // a NaN denominator divides

  // A parameter equation 0/0 is raised as always singular, and the report shows the equation with
  // its numbers.
  std::string log = run([&] { toven::solveScalarParameter(&x, 0, 0, text); }, &raised);
  EXPECT_TRUE(raised);
  EXPECT_NE(std::string::npos, log.find("always singular")) << log;
  EXPECT_NE(std::string::npos, log.find(" for x = (n)/(d) = 0/0")) << log;

  log = run([&] { toven::solveScalarEquation(&x, 2, 0, text, IUSER()); }, &raised);
  EXPECT_TRUE(raised);
  EXPECT_NE(std::string::npos, log.find("Singular inconsistent scalar system for x = (n)/(d) = 2/0"))
      << log;

  x = 101325;
  // The equation 0/0 leaves x at its value without a message while the message flags are clear.
  EXPECT_EQ("", run([&] { toven::solveScalarEquation(&x, 0, 0, text, IUSER()); }, &raised));
  EXPECT_FALSE(raised);
  EXPECT_EQ(101325, x);
  // With the minimum-norm note flag set, the same 0/0 case logs a note but still does not raise.
  IUSER()[BS_messageFlags] = MF_minimumNormNotes;
  log = run([&] { toven::solveScalarEquation(&x, 0, 0, text, IUSER()); }, &raised);
  EXPECT_FALSE(raised);
  EXPECT_NE(std::string::npos,
            log.find("Singular scalar system. Using minimum norm solution for x = 101325"))
      << log;
}

TEST_F(Patterns, AnErrorInsideACallNamesTheCall) {
  const char* call = "pressureLoss_m_flow_Unique46(TOVEN_QIV.pipe.flowModel.m_flow_nominal, 4000)";
  bool raised = false;
  const std::string log = run(
      [&] {
        toven::beginCall(call);
        // beginCall pushes the call text, so the division by zero inside it is reported with that
        // call's name.
        divGuarded(1, "a", 0, "b");
      },
      &raised);
  EXPECT_TRUE(raised);
  EXPECT_NE(std::string::npos, log.find(call)) << log;
  toven::beginCall(call);
  toven::endCall();
  // A beginCall paired with its endCall leaves the thread's function stack empty again.
  EXPECT_EQ(nullptr, ZUL_GetThreadData()->functionStack);
}

TEST(StreamMixing, WeightOfTheSummedOutflow) {
  struct Case {
    double s, alpha;
  };
  // The cases fit alpha = 3x² - 2x³ with x = s / 1e-10, clamped to 0 at or below zero and to 1
  // from 1e-10 up: x = 0.25 gives 0.1875 - 0.03125 = 0.15625.
  for (Case c : {Case{1.0, 1.0}, Case{2e-10, 1.0}, Case{1e-10, 1.0}, Case{5e-11, 0.5},
                 Case{2.5e-11, 0.15625}, Case{0.0, 0.0}, Case{-1.0, 0.0}})
    EXPECT_DOUBLE_EQ(c.alpha, toven::streamAlpha(c.s)) << c.s;
  // With no outflow the weight is the floor 1e-10; with full alpha it is the given value.
  EXPECT_EQ(1e-10, toven::streamWeight(0.0, 5.0));
  EXPECT_EQ(5.0, toven::streamWeight(1.0, 5.0));
}

TEST_F(Patterns, MixedValue) {
  // No flow: the weights fall back to 1e-10 each, the mean of the values.
  const double values[2] = {49596.98842737222, 49315.92975779394};
  double w[2] = {toven::streamWeight(0.0, 0.0), toven::streamWeight(0.0, 0.0)};
  EXPECT_DOUBLE_EQ((values[0] + values[1]) / 2, toven::streamMixInverse(2, w, values, "s"));
  EXPECT_DOUBLE_EQ((values[0] + values[1]) / 2, toven::streamMixDivide(2, w, values, "n", "d"));
  // Upwind above the threshold.
  w[0] = toven::streamWeight(1.0, 0.2);
  w[1] = toven::streamWeight(1.0, 0.0);
  // With these weights the mix equals values[0] exactly.
  EXPECT_EQ(values[0], toven::streamMixDivide(2, w, values, "n", "d"));

  // Zero weights sum to zero, so the inverse mix raises a division-by-zero report that names the
  // given denominator text.
  w[0] = w[1] = 0;
  bool raised = false;
  const std::string log =
      run([&] { toven::streamMixInverse(2, w, values, "stream_alpha1*max(...)"); }, &raised);
  EXPECT_TRUE(raised);
  EXPECT_NE(std::string::npos,
            log.find("Model error - division by zero: (1.0) / (stream_alpha1*max(...)) = (1) / (0)"))
      << log;
}

}  // namespace
