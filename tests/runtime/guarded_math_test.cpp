// Guarded arithmetic, homotopy, the continuity check of differentiated
// if-then-else, smooth steps, the clock helper and the animation encoders.

#include <gtest/gtest.h>

#include <math.h>

#include <string>

#include "../fmi/component_fixture.h"
#include "armed_evaluation.h"
#include "runtime/animation_encoding.h"
#include "runtime/elapsed_time.h"
#include "runtime/guarded_math.h"
#include "runtime/homotopy.h"
#include "runtime/smooth_step.h"

namespace {

// One refusal case: a label for failure output, a captureless lambda stored as a plain function
// pointer so that it can travel through runArmed's void* argument, and the exact text expected in
// the second log entry.
struct ErrorCase {
  const char* name;
  void (*operation)();
  std::string text;
};

// At 500 characters each operand text is longer than the 400 that the expected message keeps, so
// the cut shows.
const std::string longText(500, 'L');

// The expected texts show how operands are printed: -0.0 appears as -0, 1.0 / 3 as 0.333333 and
// NAN as nan. The inverse shows the literal 1.0 as its numerator text. The enumeration case yields
// a condition-style message rather than a "Model error" line.
const ErrorCase errorCases[] = {
    {"division", [] { divGuarded(1, "a", 0, "b"); },
     "\nModel error - division by zero: (a) / (b) = (1) / (0)\n"},
    {"division by negative zero", [] { divGuarded(-2.5, "p.m_flow", -0.0, "p.A"); },
     "\nModel error - division by zero: (p.m_flow) / (p.A) = (-2.5) / (-0)\n"},
    {"inverse", [] { invGuarded(0, "x.y"); },
     "\nModel error - division by zero: (1.0) / (x.y) = (1) / (0)\n"},
    {"log of zero", [] { logGuarded(0, "T/T0"); },
     "\nModel error - Modelica.Math.log (T/T0) = Modelica.Math.log (0)\n"},
    {"log of negative", [] { logGuarded(-1e-3, "p"); },
     "\nModel error - Modelica.Math.log (p) = Modelica.Math.log (-0.001)\n"},
    {"sqrt domain", [] { domainerr("d", -4, "sqrt"); }, "\nModel error - sqrt (d) = sqrt (-4)\n"},
    {"zero to the zero", [] { powGuarded(0, "a", 0, "b"); },
     "\nModel error - power: (a) ^ (b) = (0) ^ (0)\n"},
    {"zero to a negative power", [] { powGuarded(0, "a", -1.5, "b"); },
     "\nModel error - power: (a) ^ (b) = (0) ^ (-1.5)\n"},
    {"negative to a fraction", [] { powGuarded(-8, "a", 1.0 / 3, "1/3"); },
     "\nModel error - power: (a) ^ (1/3) = (-8) ^ (0.333333)\n"},
    {"negative to NaN", [] { powGuarded(-8, "a", NAN, "b"); },
     "\nModel error - power: (a) ^ (b) = (-8) ^ (nan)\n"},
    {"operand texts cut at 400",
     [] { divGuarded(1, longText.c_str(), 0, longText.c_str()); },
     "\nModel error - division by zero: (" + std::string(400, 'L') + ") / (" +
         std::string(400, 'L') + ") = (1) / (0)\n"},
    {"enumeration out of range", [] { integerToEnumeration(4, 3, "bad colour"); },
     "  bad colour\n  Failed condition: toConvert >= 1 && toConvert <= maxEnumValue\n"},
};

// Each case gets a fresh instance and message target. The time is set to 1.5 so that the header
// entry can be matched exactly.
TEST(GuardedMath, RefusalsRaiseTheSourceTextError) {
  for (const ErrorCase& e : errorCases) {
    TestInstance inst;
    MessageTargetScope target(inst.c);
    inst.did->time = 1.5;
    // The lambda captures nothing so that it converts to runArmed's function pointer. The case
    // travels as void*, which needs the const_cast.
    bool landed = runArmed(
        inst.did, [](void* a) { static_cast<const ErrorCase*>(a)->operation(); },
        const_cast<ErrorCase*>(&e));
    // Every case must land, so every refusal has to leave the armed evaluation instead of
    // returning normally.
    EXPECT_TRUE(landed) << e.name;
    // A refusal writes exactly two entries: a header naming the time, then the source-text message
    // at fmi2Error.
    ASSERT_EQ(inst.log.size(), 2u) << e.name;
    EXPECT_EQ(inst.log[0].text, "Error: The following error was detected at time: 1.5") << e.name;
    EXPECT_EQ(inst.log[1].text, e.text) << e.name;
    EXPECT_EQ(inst.log[1].status, fmi2Error) << e.name;
    EXPECT_EQ(inst.did->errorFlag, 1) << e.name;
    // Passing nullptr to ZULPropagateDidToThread after each case keeps this instance from being
    // seen by the next one.
    ZULPropagateDidToThread(nullptr);
  }
}

TEST(GuardedMath, ValidOperandsComputeWithoutReport) {
  struct ValueCase {
    const char* name;
    double (*compute)();
    // NaN needs its own check because NaN never compares equal, not even to itself.
    double expected;  // NaN: the result must be NaN
  };
  // These cases sit beside the refusals. A NaN denominator divides, while -0.0 is refused. A
  // negative base passes when the exponent is integral. exp is capped at 690.8, so 1000 and NaN
  // both give exp(690.8), and -1000 gives 0. scalarMin(NaN, 1) gives 1, but scalarMax(1, NaN)
  // gives NaN, so in both cases the second operand comes back.
  const ValueCase cases[] = {
      {"division", [] { return divGuarded(6, "a", 3, "b"); }, 2},
      {"NaN denominator divides", [] { return divGuarded(1, "a", NAN, "b"); }, NAN},
      {"inverse", [] { return invGuarded(-4, "x"); }, -0.25},
      {"log", [] { return logGuarded(M_E, "x"); }, 1},
      {"log of NaN", [] { return logGuarded(NAN, "x"); }, NAN},
      {"negative base, integral exponent", [] { return powGuarded(-8, "a", 2, "b"); }, 64},
      {"negative base, negative integral exponent", [] { return powGuarded(-2, "a", -3, "b"); },
       -0.125},
      {"zero base, positive exponent", [] { return powGuarded(0, "a", 2.5, "b"); }, 0},
      {"zero base, NaN exponent", [] { return powGuarded(0, "a", NAN, "b"); }, NAN},
      {"integer power", [] { return powInt(2, -2); }, 0.25},
      {"exp capped", [] { return expGuarded(1000); }, exp(690.8)},
      {"exp at the cap", [] { return expGuarded(690.8); }, exp(690.8)},
      {"exp below the cap", [] { return expGuarded(690.7); }, exp(690.7)},
      {"exp of a large negative", [] { return expGuarded(-1000); }, 0},
      {"exp of NaN takes the cap", [] { return expGuarded(NAN); }, exp(690.8)},
      {"min", [] { return scalarMin(1, 2); }, 1},
      {"min with NaN first", [] { return scalarMin(NAN, 1); }, 1},
      {"max with NaN second", [] { return scalarMax(1, NAN); }, NAN},
      {"max", [] { return scalarMax(-1, -2); }, -1},
      {"enumeration in range", [] { return static_cast<double>(integerToEnumeration(3, 3, "")); },
       3},
  };
  // All cases share one instance and call outside runArmed, so an unexpected refusal would show up
  // as a log entry in the final check.
  TestInstance inst;
  MessageTargetScope target(inst.c);
  for (const ValueCase& c : cases) {
    double v = c.compute();
    if (isnan(c.expected))
      EXPECT_TRUE(isnan(v)) << c.name;
    else
      EXPECT_DOUBLE_EQ(v, c.expected) << c.name;
  }
  EXPECT_TRUE(inst.log.empty());
}

// Outside runArmed, but with the instance handed to the thread, a refusal still logs its two
// entries and sets errorFlag. It then returns 1.0 instead of leaving.
TEST(GuardedMath, RefusalOutsideAnEvaluationReportsAndReturnsOne) {
  TestInstance inst;
  MessageTargetScope target(inst.c);
  ZULPropagateDidToThread(inst.did);
  EXPECT_EQ(divGuarded(3, "a", 0, "b"), 1.0);
  EXPECT_EQ(inst.did->errorFlag, 1);
  EXPECT_EQ(inst.log.size(), 2u);
  ZULPropagateDidToThread(nullptr);
}

// Each blend is lambda * actual + (1 - lambda) * simplified. At lambda 0.25 that is 0.25 * 4 +
// 0.75 * 8 = 7. At lambda 1 an infinite simplified value must not leak in as 0 * inf = NaN; the
// result has to be exactly 3. Any call marks homotopyUsed.
TEST(Homotopy, BlendsWithLambdaAndMarksTheBlock) {
  TestInstance inst;
  inst.did->lambda = 1.0;
  EXPECT_EQ(homotopyOperator(3, INFINITY, inst.did), 3);  // the simplified value does not count
  EXPECT_EQ(inst.did->homotopyUsed, 1);
  inst.did->lambda = 0.25;
  EXPECT_DOUBLE_EQ(homotopyOperator(4, 8, inst.did), 0.25 * 4 + 0.75 * 8);
  inst.did->lambda = 0;
  EXPECT_EQ(homotopyOperator(4, 8, inst.did), 8);
}

struct JumpCase {
  const char* name;
  int enabled;
  double memory;
  double value;
  double time;
  bool reported;
};

// The cases are: disabled; time equal to the initial time (the last argument, 0.5); a change from
// 1 to 1.002 that is tolerated; 1 to 100; and 0 to 0.0011. The last two are reported.
const JumpCase jumpCases[] = {
    {"not enabled", 0, 1, 100, 2, false},
    {"at the initial time", 1, 1, 100, 0.5, false},
    {"within the tolerance", 1, 1, 1.002, 2, false},
    {"jump", 1, 1, 100, 2, true},
    {"jump from zero", 1, 0, 0.0011, 2, true},
};

// The state lives in statics because the lambda passed to runArmed cannot capture. The statics are
// reset before each case.
TEST(Homotopy, DifferentiatedIfThenElseJumpIsReportedAndNotStored) {
  for (const JumpCase& c : jumpCases) {
    TestInstance inst;
    MessageTargetScope target(inst.c);
    static double memory;
    static const JumpCase* current;
    memory = c.memory;
    current = &c;
    static double result;
    bool landed = runArmed(inst.did, [](void*) {
      result = checkDerIfThenElse(current->enabled, "der(if x > 0 then x else -x)", &memory,
                                  current->value, current->time, 0.5);
    });
    // A report leaves the armed evaluation, so landed must equal reported.
    EXPECT_EQ(landed, c.reported) << c.name;
    if (c.reported) {
      // On a report the memory keeps the previous value instead of taking the jumped one.
      EXPECT_EQ(memory, c.memory) << c.name;
      ASSERT_EQ(inst.log.size(), 2u) << c.name;
      char expected[300];
      snprintf(expected, sizeof expected,
               "\nModel error - differentiated if-then-else was not continuous:\n "
               "der(if x > 0 then x else -x)\n Value jumped from %g to %g.\n",
               c.memory, c.value);
      EXPECT_EQ(inst.log[1].text, expected) << c.name;
      // Still the old value: the next call reports the same jump again.
      EXPECT_TRUE(runArmed(inst.did, [](void*) {
        checkDerIfThenElse(1, "t", &memory, current->value, current->time, 0.5);
      })) << c.name;
    } else {
      // Without a report the value is returned unchanged and also stored as the new memory.
      EXPECT_EQ(result, c.value) << c.name;
      EXPECT_EQ(memory, c.value) << c.name;
      EXPECT_TRUE(inst.log.empty()) << c.name;
    }
    ZULPropagateDidToThread(nullptr);
  }
}

// smoothStep(0, d) is 0.5 for any nonzero d, negative included. With d = 1 it is 0 at x = -1 and 1
// at x = 1. A negative d mirrors the step, so (0.3, -1) equals (-0.3, 1) and (5, -1) gives 0. At x
// = 1.5 with d = 1, outside the band, the derivative is 0.
TEST(SmoothStep, ShapeSymmetryAndDerivatives) {
  for (double d : {2.0, -3.0, 1e-3}) EXPECT_DOUBLE_EQ(smoothStep(0, d), 0.5) << d;
  EXPECT_EQ(smoothStep(-1, 1), 0);
  EXPECT_EQ(smoothStep(1, 1), 1);
  EXPECT_EQ(smoothStep(5, -1), 0);
  EXPECT_DOUBLE_EQ(smoothStep(0.3, -1), smoothStep(-0.3, 1));
  EXPECT_LT(smoothStep(-0.3, 1), 0.5);
  EXPECT_EQ(smoothStepDer(1.5, 1, 1, 0), 0);

  // Derivatives against central differences along a path x(s), d(s).
  const double h = 1e-6;
  for (double x : {-0.7, -0.1, 0.2, 0.6}) {
    for (double d : {1.0, -1.5}) {
      double dx = 0.8, dd = -0.3;
      // A central difference along the direction (dx, dd) has error of order h squared, far below
      // the 1e-6 tolerance.
      double numeric = (smoothStep(x + h * dx, d + h * dd) - smoothStep(x - h * dx, d - h * dd)) /
                       (2 * h);
      EXPECT_NEAR(smoothStepDer(x, d, dx, dd), numeric, 1e-6) << x << " " << d;

      double a = 3, b = -2, da = 0.5, db = 1.5;
      // smoothTransitionDer must match the derivative of l * a + (1 - l) * b, where a, b, x and d
      // all move along s.
      auto blend = [&](double s) {
        double l = smoothStep(x + s * dx, d + s * dd);
        return l * (a + s * da) + (1 - l) * (b + s * db);
      };
      double numericBlend = (blend(h) - blend(-h)) / (2 * h);
      EXPECT_NEAR(smoothTransitionDer(a, b, x, d, da, db, dx, dd), numericBlend, 1e-5);
    }
  }
  // Outside the band only one side contributes.
  EXPECT_EQ(smoothTransitionDer(3, -2, 5, 1, 0.5, 1.5, 1, 0), 0.5);
  // At x = 5 the step is 1, so only da = 0.5 counts. At x = -5 it is 0, so only db = 1.5 remains.
  EXPECT_EQ(smoothTransitionDer(3, -2, -5, 1, 0.5, 1.5, 1, 0), 1.5);
}

// The lowercase names map to codes in the 100s, with tire and tyre sharing 112. The other names
// give 200 plus any leading number: "12" gives 212, "7sided" gives 207, and "Box" and "" give 200.
TEST(AnimationEncoding, ShapeCodesAndMaterials) {
  const struct {
    const char* name;
    double code;
  } shapes[] = {{"box", 101}, {"pipecylinder", 110}, {"tire", 112}, {"tyre", 112},
                {"Box", 200}, {"12", 212},           {"7sided", 207}, {"", 200}};
  for (const auto& s : shapes) EXPECT_EQ(animationShapeCode(s.name), s.code) << s.name;
  // Each colour part is scaled by 99 and truncated, at places 100000, 1000 and 10; the last part
  // is scaled by 9 into the units. For example, 0.5 gives 49, 0.25 gives 24, 0.1 gives 9, and 0.5
  // gives 4 in the last place. A part of 2 is held to 99 and 9, and NaN or negative parts give 0.
  EXPECT_EQ(animationMaterial(1, 0, 0, 0), 99 * 100000.0);
  EXPECT_EQ(animationMaterial(2, 0, 0, 2), 99 * 100000.0 + 9);
  EXPECT_EQ(animationMaterial(0.5, 0.25, 0.1, 0.5), 49 * 100000.0 + 24 * 1000.0 + 9 * 10.0 + 4);
  EXPECT_EQ(animationMaterial(NAN, -1, 0, NAN), 0);
}

// Mode 0 stores the current reading in the slot and returns it. Mode 1 returns seconds since the
// slot's reading. Subtracting 2000 counts as two seconds, so readings are in milliseconds. With no
// slot, a reading is still returned.
TEST(ElapsedTime, ReadingAndSecondsSinceIt) {
  double slot = 0;
  double reading = elapsedTime(&slot, 0);
  EXPECT_EQ(slot, reading);
  slot = reading - 2000;  // a reading two seconds earlier
  EXPECT_GE(elapsedTime(&slot, 1), 2.0);
  EXPECT_GE(elapsedTime(nullptr, 0), reading);
}

}  // namespace
