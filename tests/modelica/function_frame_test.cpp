// The frame of every compiled function: what a call leaves behind, normally
// and through a runtime error, and how its checks are reported.

#include "modelica/function_frame.h"

#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "function_harness.h"
#include "modelica/fluid_utilities.h"
#include "modelica/static_head.h"
#include "modelica/wall_friction.h"
#include "runtime/temporary_pools.h"

namespace {

// Function name that m_flow_of_dp_fric puts on the function stack. The derivative case expects
// this name with ":der" appended.
const char* const mFlowName =
    "Modelica.Fluid.Pipes.BaseClasses.WallFriction.Detailed.Internal.m_flow_of_dp_fric";
// Name of the nested interpolation function, built from two adjacent literals. Its derivative case
// expects this name with ":der" appended.
const char* const region2Name =
    "Modelica.Fluid.Pipes.BaseClasses.WallFriction.Detailed.Internal.m_flow_of_dp_fric."
    "interpolateInRegion2_withDerivative";
// Call text that modelLevelCall installs as the outermost stack entry. Every expected error report
// in this file ends with this line.
const char* const callText = "f(model arguments)";

// Shared argument for the normal friction and pressure-loss calls. In the zero cross-section case,
// the failing call passes 0 in this position and the report names crossArea as the zero divisor.
const double A = 0.031415926535897934;

// Quiet NaN for the NaN-viscosity and empty-regularisation cases. Reports print it as nan.
double nan() { return NAN; }

// Size vector {2} shared by the one-dimensional arrays passed to checkBoundary, written as {ndims,
// dims, data}.
int dims2[1] = {2};
double fractions[2] = {0.5, 0.5};
// These fractions sum to 1, but the second one is negative, so X_boundary[i] >= 0.0 fails. The
// report counts from one and names X_boundary(2) = -0.5.
double negativeFractions[2] = {1.5, -0.5};
const char* names[2] = {"water", "air"};

// One compiled function under test. The normal call must return without any message. The failing
// call, when present, must raise exactly the error in text. The report must list stack, innermost
// first, followed by the caller's callText.
struct FrameCase {
  const char* function;
  EvaluationBody normal;
  EvaluationBody failing;          // null: the function has no reachable error
  std::string text;                // the error text
  std::vector<std::string> stack;  // active function names, innermost first
};

// Text of a failed assertion as it appears in the report: the message indented by two spaces, then
// the condition line. For example, assertion("m", "c") yields "  m\n  Failed condition: c\n".
std::string assertion(const std::string& message, const std::string& condition) {
  return "  " + message + "\n  Failed condition: " + condition + "\n";
}

// Text of a division-by-zero report: the two expression texts, then their printed values. For
// example, division("a", "b", "1", "0") yields "\nModel error - division by zero: (a) / (b) = (1)
// / (0)\n".
std::string division(const std::string& a, const std::string& b, const std::string& va,
                     const std::string& vb) {
  return "\nModel error - division by zero: (" + a + ") / (" + b + ") = (" + va + ") / (" + vb +
         ")\n";
}

// Text of a log10 domain report: the argument expression, then its printed value. For example,
// log10Error("Re1", "0") ends "Modelica.Math.log10 (0)\n".
std::string log10Error(const std::string& a, const std::string& v) {
  return "\nModel error - Modelica.Math.log10 (" + a + ") = Modelica.Math.log10 (" + v + ")\n";
}

// Numerator expression of the friction derivative, exactly as the runtime prints it. The
// comparison is character for character, so any change in spacing or parentheses makes the report
// mismatch.
const std::string friction2 =
    "2.0*((dp_fric_der*noEvent((if dp_fric > 0 then 1 else -1))*diameter^3+3.0*(abs(dp_fric)*("
    "diameter^2*diameter_der)))*rho+abs(dp_fric)*diameter^3*rho_der)";
// Message regFun3 gives when its interval is not ascending. It is reused wherever a caller reaches
// regFun3 with equal bounds.
const std::string notSorted =
    "regFun3(): Data points not sorted appropriately (x0 = 0 > x1 = 0). Please flip arguments.";

// Each failing call changes one or two arguments of its normal call to reach a single error. The
// reported values follow from those arguments, e.g. 0.5e-170 is printed as 5e-171. Cases that fail
// inside a callee list both function names, innermost first.
const FrameCase frameCases[] = {
    {"cubicHermite_withDerivative",
     [](void*) { Modelica_Fluid_Utilities_cubicHermite_withDerivative(0.3, 0, 1, 1, 2, 0, 1); },
     nullptr,
     "",
     {}},
    {"cubicHermite_withDerivative:der",
     [](void*) {
       Modelica_Fluid_Utilities_cubicHermite_withDerivative_der(0.3, 0, 1, 1, 2, 0, 1, 1, 0, 0, 0,
                                                                0, 0, 0);
     },
     [](void*) {
       // Arguments near 1e-170 make the divisor h^2 print as 0, while the numerator (x-x1)*h_der
       // prints as 5e-171.
       Modelica_Fluid_Utilities_cubicHermite_withDerivative_der(0.5e-170, 0, 1e-170, 1, 2, 0, 1, 0,
                                                                0, 1, 0, 0, 0, 0);
     },
     division("(x-x1)*h_der", "h^2", "5e-171", "0"),
     {"Modelica.Fluid.Utilities.cubicHermite_withDerivative:der"}},
    {"regFun3",
     [](void*) { Modelica_Fluid_Utilities_regFun3(0.5, 0, 1, 0, 1, 4, 4.5); },
     [](void*) { Modelica_Fluid_Utilities_regFun3(0.5, 0, 0, 0, 1, 4, 4.5); },
     assertion(notSorted, "x0 < x1"),
     {"Modelica.Fluid.Utilities.regFun3"}},
    {"regFun3:der",
     [](void*) {
       Modelica_Fluid_Utilities_regFun3_der(0.5, 0, 1, 0, 1, 4, 4.5, 1, 0, 0, 0, 0, 0, 0);
     },
     [](void*) {
       // Changing the third argument from 1 to 0 makes x0 and x1 both 0. The check x0 < x1 fails
       // and the message shows "x0 = 0 > x1 = 0".
       Modelica_Fluid_Utilities_regFun3_der(0.5, 0, 0, 0, 1, 4, 4.5, 1, 0, 0, 0, 0, 0, 0);
     },
     assertion(notSorted, "x0 < x1"),
     {"Modelica.Fluid.Utilities.regFun3:der"}},
    {"checkBoundary",
     [](void*) {
       Modelica_Fluid_Utilities_checkBoundary("Moist air", {1, dims2, names}, 0, 1,
                                              {1, dims2, fractions}, "sink");
     },
     [](void*) {
       // The call is identical to the normal one except for the mass fractions, so the only
       // possible failure is the non-negativity check.
       Modelica_Fluid_Utilities_checkBoundary("Moist air", {1, dims2, names}, 0, 1,
                                              {1, dims2, negativeFractions}, "sink");
     },
     assertion("\nWrong boundary mass fractions in medium \"Moist air\" in model \"sink\":\nThe "
               "boundary value X_boundary(2) = -0.5\nis negative. It must be positive.\n",
               "X_boundary[i] >= 0.0"),
     {"Modelica.Fluid.Utilities.checkBoundary"}},
    {"m_flow_of_dp_fric, zero viscosity",
     [](void*) {
       Modelica_Fluid_Pipes_BaseClasses_WallFriction_Detailed_Internal_m_flow_of_dp_fric(
           0.002, 995.586, 995.586, 1e-3, 1e-3, 0.1, 0.2, A, 1613, 4000, 1.25e-4);
     },
     [](void*) {
       // Setting the fourth and fifth arguments to 0 makes length*mu*mu zero. With the remaining
       // ones, the numerator abs(dp_fric)*2*diameter^3*rho prints as 2.
       Modelica_Fluid_Pipes_BaseClasses_WallFriction_Detailed_Internal_m_flow_of_dp_fric(
           1, 1, 1, 0, 0, 1, 1, 1, 1613, 4000, 1e-4);
     },
     division("abs(dp_fric)*2*diameter^3*rho", "length*mu*mu", "2", "0"),
     {mFlowName}},
    {"m_flow_of_dp_fric, negative density",
     [](void*) {
       Modelica_Fluid_Pipes_BaseClasses_WallFriction_Detailed_Internal_m_flow_of_dp_fric(
           -1, 995.586, 995.586, 1e-3, 1e-3, 0.1, 0.2, A, 1613, 4000, 1.25e-4);
     },
     [](void*) {
       // Only the third argument is -2.5, and it fails rho >= 0.0. The printed value shows which
       // input tripped the range test.
       Modelica_Fluid_Pipes_BaseClasses_WallFriction_Detailed_Internal_m_flow_of_dp_fric(
           -1, 1, -2.5, 1, 1, 1, 1, 1, 1613, 4000, 1e-4);
     },
     assertion("Value for variable, with min/max, is: -2.5", "rho >= 0.0"),
     {mFlowName}},
    {"m_flow_of_dp_fric, NaN viscosity",
     [](void*) {
       Modelica_Fluid_Pipes_BaseClasses_WallFriction_Detailed_Internal_m_flow_of_dp_fric(
           1, 995.586, 995.586, 1e-3, 1e-3, 0.1, 0.2, A, 1613, 4000, 1.25e-4);
     },
     [](void*) {
       // A NaN viscosity fails mu >= 0.0 because every comparison with NaN is false. It is printed
       // as nan.
       Modelica_Fluid_Pipes_BaseClasses_WallFriction_Detailed_Internal_m_flow_of_dp_fric(
           1, 1, 1, nan(), 1, 1, 1, 1, 1613, 4000, 1e-4);
     },
     assertion("Value for variable, with min/max, is: nan", "mu >= 0.0"),
     {mFlowName}},
    {"m_flow_of_dp_fric:der",
     [](void*) {
       Modelica_Fluid_Pipes_BaseClasses_WallFriction_Detailed_Internal_m_flow_of_dp_fric_der(
           0.002, 995.586, 995.586, 1e-3, 1e-3, 0.1, 0.2, A, 1613, 4000, 1.25e-4, 1, 0, 0, 0, 0, 0,
           0, 0, 0, 0, 0);
     },
     [](void*) {
       // The sixth argument is 0 here instead of 0.1, which makes the divisor length*mu*mu zero.
       // The derivative numerator friction2 prints as 2.
       Modelica_Fluid_Pipes_BaseClasses_WallFriction_Detailed_Internal_m_flow_of_dp_fric_der(
           1, 1, 1, 1, 1, 0, 1, 1, 1613, 4000, 1e-4, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
     },
     division(friction2, "length*mu*mu", "2", "0"),
     {std::string(mFlowName) + ":der"}},
    {"interpolateInRegion2_withDerivative",
     [](void*) {
       Modelica_Fluid_Pipes_BaseClasses_WallFriction_Detailed_Internal_m_flow_of_dp_fric_interpolateInRegion2_withDerivative(
           3.2e5, 1613, 4000, 1.25e-4, 0.002);
     },
     [](void*) {
       // The second argument feeds 64*Re1. Setting it to 0 makes the log10 argument 0.
       Modelica_Fluid_Pipes_BaseClasses_WallFriction_Detailed_Internal_m_flow_of_dp_fric_interpolateInRegion2_withDerivative(
           3.2e5, 0, 4000, 1.25e-4, 0.002);
     },
     log10Error("64*Re1", "0"),
     {region2Name}},
    {"interpolateInRegion2_withDerivative:der",
     [](void*) {
       Modelica_Fluid_Pipes_BaseClasses_WallFriction_Detailed_Internal_m_flow_of_dp_fric_interpolateInRegion2_withDerivative_der(
           3.2e5, 1613, 4000, 1.25e-4, 0.002, 1, 0, 0, 0, 0);
     },
     [](void*) {
       // Here the second argument is -1, so 64*Re1 = -64, a negative log10 argument.
       Modelica_Fluid_Pipes_BaseClasses_WallFriction_Detailed_Internal_m_flow_of_dp_fric_interpolateInRegion2_withDerivative_der(
           3.2e5, -1, 4000, 1.25e-4, 0.002, 1, 0, 0, 0, 0);
     },
     log10Error("64*Re1", "-64"),
     {std::string(region2Name) + ":der"}},
    {"massFlowRate_dp_staticHead, zero diameter",
     [](void*) {
       massFlowRate_dp_staticHead_Unique50(0.5, 995.586, 995.586, 1e-3, 1e-3, 0.1, 0.2, 0, A,
                                           2.5e-5, 1, 4000);
     },
     [](void*) {
       // The seventh argument becomes 0 where the normal call has 0.2, so roughness/diameter
       // divides 2.5e-05 by zero. The error is raised in this function's own frame, so the stack
       // shows only its name.
       massFlowRate_dp_staticHead_Unique50(0.5, 995.586, 995.586, 1e-3, 1e-3, 0.1, 0, 0, A, 2.5e-5,
                                           1, 4000);
     },
     division("roughness", "diameter", "2.5e-05", "0"),
     {"massFlowRate_dp_staticHead_Unique50"}},
    {"massFlowRate_dp_staticHead, error in the friction law",
     [](void*) {
       massFlowRate_dp_staticHead_Unique50(5, 995.586, 995.586, 1e-3, 1e-3, 0.1, 0.2, 0, A, 2.5e-5,
                                           1, 4000);
     },
     [](void*) {
       // A zero fourth argument passes the error down into m_flow_of_dp_fric. The stack therefore
       // lists that function first, then this one, and the numerator prints with six significant
       // digits as 79.6469.
       massFlowRate_dp_staticHead_Unique50(5, 995.586, 995.586, 0, 1e-3, 0.1, 0.2, 0, A, 2.5e-5, 1,
                                           4000);
     },
     division("abs(dp_fric)*2*diameter^3*rho", "length*mu*mu", "79.6469", "0"),
     {mFlowName, "massFlowRate_dp_staticHead_Unique50"}},
    {"massFlowRate_dp_staticHead, empty regularisation region",
     [](void*) {
       massFlowRate_dp_staticHead_Unique50(-5, 995.586, 995.586, 1e-3, 1e-3, 0.1, 0.2, 0, A, 2.5e-5,
                                           1, 4000);
     },
     [](void*) {
       // A NaN first argument together with a zero eleventh argument leads into regFun3 with equal
       // bounds. regFun3 fails x0 < x1 and is reported inside this caller.
       massFlowRate_dp_staticHead_Unique50(nan(), 995.586, 995.586, 1e-3, 1e-3, 0.1, 0.2, 0, A,
                                           2.5e-5, 0, 4000);
     },
     assertion(notSorted, "x0 < x1"),
     {"Modelica.Fluid.Utilities.regFun3", "massFlowRate_dp_staticHead_Unique50"}},
    {"massFlowRate_dp_staticHead:der, zero diameter",
     [](void*) {
       massFlowRate_dp_staticHead_Unique50_der(0.5, 995.586, 995.586, 1e-3, 1e-3, 0.1, 0.2, 0, A,
                                               2.5e-5, 1, 4000, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
     },
     [](void*) {
       // Derivative counterpart of the zero-diameter case. The stack carries the ":der" name of
       // the function.
       massFlowRate_dp_staticHead_Unique50_der(0.5, 995.586, 995.586, 1e-3, 1e-3, 0.1, 0, 0, A,
                                               2.5e-5, 1, 4000, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
     },
     division("roughness", "diameter", "2.5e-05", "0"),
     {"massFlowRate_dp_staticHead_Unique50:der"}},
    {"massFlowRate_dp_staticHead:der, empty regularisation region",
     [](void*) {
       massFlowRate_dp_staticHead_Unique50_der(5, 995.586, 995.586, 1e-3, 1e-3, 0.1, 0.2, 0, A,
                                               2.5e-5, 1, 4000, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
     },
     [](void*) {
       // Derivative counterpart of the empty-region case. Both frames on the stack are the ":der"
       // versions, innermost first.
       massFlowRate_dp_staticHead_Unique50_der(nan(), 995.586, 995.586, 1e-3, 1e-3, 0.1, 0.2, 0, A,
                                               2.5e-5, 0, 4000, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
     },
     assertion(notSorted, "x0 < x1"),
     {"Modelica.Fluid.Utilities.regFun3:der", "massFlowRate_dp_staticHead_Unique50:der"}},
    {"pressureLoss_m_flow, negative viscosity",
     [](void*) {
       pressureLoss_m_flow_Unique46(-2, 1.2, 1.2, 1.82e-5, 1.82e-5, 0.5, 0.2, A, 2.5e-5, 0.01,
                                    4000);
     },
     [](void*) {
       // Only the fifth argument is -1, and it fails mu >= 0.0 before any division is reached.
       pressureLoss_m_flow_Unique46(-2, 1.2, 1.2, 1.82e-5, -1, 0.5, 0.2, A, 2.5e-5, 0.01, 4000);
     },
     assertion("Value for variable, with min/max, is: -1", "mu >= 0.0"),
     {"pressureLoss_m_flow_Unique46"}},
    {"pressureLoss_m_flow, zero cross-section",
     [](void*) {
       pressureLoss_m_flow_Unique46(1e-3, 1.2, 1.2, 1.82e-5, 1.82e-5, 0.5, 0.2, A, 2.5e-5, 0.01,
                                    4000);
     },
     [](void*) {
       // The eighth argument, crossArea, is 0 here. The numerator diameter*abs(m_flow) is 0.2*1 =
       // 0.2.
       pressureLoss_m_flow_Unique46(1, 1.2, 1.2, 1.82e-5, 1.82e-5, 0.5, 0.2, 0, 2.5e-5, 0.01, 4000);
     },
     division("diameter*abs(m_flow)", "crossArea*mu", "0.2", "0"),
     {"pressureLoss_m_flow_Unique46"}},
    {"interpolateInRegion2_Unique47",
     [](void*) { interpolateInRegion2_Unique47(3000, 2025, 4000, 1.25e-4); },
     [](void*) { interpolateInRegion2_Unique47(3000, 0, 4000, 1.25e-4); },
     log10Error("Re1", "0"),
     {"interpolateInRegion2_Unique47"}},
};

// The state a model-level call starts from: some temporaries in use, a
// string, the call text as the stack and a stackAux word of a caller.
void prepareCaller() {
  // Drops any marks left over by an earlier case, so each case starts from the same empty pools.
  PopAllMarks();
  // Two marks with temporaries between them put the function's frame above non-empty pools. A
  // frame that releases past its own mark would then move the places that the checks compare.
  PushMark();
  AllocateRealbuffer(3);
  AllocateSimpleString(5);
  PushMark();
  // Sets callText as the stack the function must push onto and restore.
  modelLevelCall(callText);
  // A non-zero stackAux, so a frame that resets or overwrites the caller's word shows up as a
  // change.
  ZUL_GetThreadData()->stackAux = 7;
}

TEST(FunctionFrame, EveryFunctionLeavesTheThreadAsItFoundIt) {
  for (const FrameCase& c : frameCases) {
    // A fresh capture for each case keeps the logs of different functions apart.
    MessageCapture capture;
    prepareCaller();
    ThreadState before = threadState();
    // runArmed returns false when the body returns normally and true when an error jumped out.
    EXPECT_FALSE(runArmed(capture.inst.did, c.normal)) << c.function;
    expectSameState(before, threadState(), std::string(c.function) + ", normal return");
    // A normal return must log nothing at all, not even a warning.
    EXPECT_EQ(capture.inst.texts(), std::vector<std::string>()) << c.function;
    if (!c.failing) continue;

    // An error leaves by the jump: the frames are gone, the stack is that of
    // the armed level, the array pool places are untouched, and the model
    // level's PopAllMarks releases the rest.
    before = threadState();
    EXPECT_TRUE(runArmed(capture.inst.did, c.failing)) << c.function;
    const ThreadState after = threadState();
    // Only the stack, stackAux and current places are compared. The frame exited by the jump, so
    // marks pushed in the failing call are released only by PopAllMarks below.
    EXPECT_EQ(after.stack, before.stack) << c.function;
    EXPECT_EQ(after.stackAux, before.stackAux) << c.function;
    EXPECT_TRUE(samePlaces(after.mark.place, before.mark.place)) << c.function;
    // Expected report: the error text, the stack header, the case's frames innermost first, then
    // the caller's callText.
    std::vector<std::string> expected = {c.text, "The stack of functions is:"};
    expected.insert(expected.end(), c.stack.begin(), c.stack.end());
    expected.push_back(callText);
    EXPECT_EQ(errorReport(capture.inst), expected) << c.function;
    ASSERT_FALSE(capture.inst.log.empty());
    // rfind with position 0 tests whether the first log entry starts with the error header.
    EXPECT_EQ(capture.inst.log[0].text.rfind("Error: The following error was detected at time:", 0),
              0u);
    EXPECT_EQ(capture.inst.did->errorFlag, 1) << c.function;
    // Releases what the failed call left allocated before the next case's prepareCaller.
    PopAllMarks();
  }
}

TEST(FunctionFrame, KeptResultsSurviveTheExitAndOuterMarksAreRestored) {
  PopAllMarks();
  // An outer mark holding one real, so the placement of later results can be checked against
  // before.
  const Mark outer = PushMark();
  double* before = AllocateRealbuffer(1);
  const ThreadState start = threadState();
  FunctionFrame frame;
  functionFrameEnter(&frame, "Pkg.makesArrays", 0);
  functionFramePushMark(&frame);
  AllocateRealbuffer(4);  // a temporary of the body
  // Leaving without keeping results releases the four body temporaries back to the frame's mark.
  functionFrameLeave(&frame);
  expectSameState(start, threadState(), "temporaries released");

  functionFrameEnter(&frame, "Pkg.returnsArray", 0);
  functionFramePushMark(&frame);
  double* result = AllocateRealbuffer(2);
  // Keeping results makes the following leave keep the two reals allocated, while the stack and
  // the saved mark are still restored.
  functionFrameKeepResults(&frame);
  functionFrameLeave(&frame);
  const ThreadState end = threadState();
  // The pool place stays just past the kept result, two reals beyond it.
  EXPECT_EQ(end.mark.place.Realbuffer, result + 2);  // the result stays allocated
  EXPECT_TRUE(samePlaces(end.mark.savedPlace, start.mark.savedPlace));
  EXPECT_EQ(end.stack, start.stack);
  // The result sits right after before, at before + 1. This shows the first frame's four
  // temporaries were really freed.
  EXPECT_EQ(before + 1, result);
  // Restoring the outer mark and popping all marks release the kept result too.
  RestoreMark(outer);
  PopAllMarks();
}

TEST(FunctionFrame, RangeTestsAndRootsReportTheirOperands) {
  struct Case {
    const char* what;
    EvaluationBody body;
    bool fails;
    std::string text;
  };
  // Each body runs inside a Pkg.g frame. Failing ones must report their text with Pkg.g and g(x)
  // on the stack; passing ones must log nothing.
  const Case cases[] = {
      {"minimum holds at the bound", [](void*) { rangeTestMin(0.0, 0.0, "x >= 0.0"); }, false, ""},
      {"minimum fails", [](void*) { rangeTestMin(-1.5e-7, 0.0, "x >= 0.0"); }, true,
       assertion("Value for variable, with min/max, is: -1.5e-07", "x >= 0.0")},
      {"maximum fails with ten digits",
       [](void*) { rangeTestMax(647.12345678912, 647.0, "_out.T <= 647.0"); }, true,
       assertion("Value for variable, with min/max, is: 647.1234568", "_out.T <= 647.0")},
      {"NaN fails a maximum", [](void*) { rangeTestMax(NAN, 1e8, "p <= 100000000.0"); }, true,
       assertion("Value for variable, with min/max, is: nan", "p <= 100000000.0")},
      {"sqrt(-0.0) is computed", [](void*) { EXPECT_EQ(guardedSqrt(-0.0, "x"), 0.0); }, false, ""},
      {"sqrt of a negative", [](void*) { guardedSqrt(-4, "a-b"); }, true,
       "\nModel error - sqrt (a-b) = sqrt (-4)\n"},
      {"sqrt(NaN)", [](void*) { guardedSqrt(NAN, "a"); }, true,
       "\nModel error - sqrt (a) = sqrt (nan)\n"},
      {"log10(NaN) is computed", [](void*) { EXPECT_TRUE(isnan(guardedLog10(NAN, "x"))); }, false,
       ""},
      {"log10(0)", [](void*) { guardedLog10(0.0, "Re1"); }, true, log10Error("Re1", "0")},
      {"dimension check", [](void*) { functionInputSizeCheck(0, "size(X, 1) == 2"); }, true,
       assertion("Dimension check of input to function failed", "size(X, 1) == 2")},
  };
  for (const Case& c : cases) {
    MessageCapture capture;
    modelLevelCall("g(x)");
    // The case body goes through runArmed's void* argument and is cast back inside, because a
    // captureless lambda cannot otherwise reach the per-case function pointer.
    EXPECT_EQ(runArmed(
                  capture.inst.did,
                  [](void* body) {
                    FunctionFrame frame;
                    functionFrameEnter(&frame, "Pkg.g", 0);
                    reinterpret_cast<EvaluationBody>(body)(nullptr);
                    // Reached only when the body returns. A failing body leaves through the jump,
                    // and PopAllMarks below cleans up.
                    functionFrameLeave(&frame);
                  },
                  reinterpret_cast<void*>(c.body)),
              c.fails)
        << c.what;
    if (c.fails) {
      const std::vector<std::string> expected = {c.text, "The stack of functions is:", "Pkg.g",
                                                 "g(x)"};
      EXPECT_EQ(errorReport(capture.inst), expected) << c.what;
    } else {
      EXPECT_TRUE(capture.inst.log.empty()) << c.what;
    }
    PopAllMarks();
  }
}

}  // namespace
