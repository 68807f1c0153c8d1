// Root finding, the step-event stop, and the root-function set-up.
#include <gtest/gtest.h>

#include <cmath>

#include "integrator/cvode_impl.h"
#include "tests/integrator/cvode_support.h"

namespace {

int oscillator(double, N_Vector y, N_Vector ydot, void*) {
  NV_Ith_S(ydot, 0) = NV_Ith_S(y, 1);
  NV_Ith_S(ydot, 1) = -NV_Ith_S(y, 0);
  return 0;
}

int firstComponent(double, N_Vector y, double* gout, void*) {
  gout[0] = NV_Ith_S(y, 0);
  return 0;
}

int decay(double, N_Vector y, N_Vector ydot, void*) {
  NV_Ith_S(ydot, 0) = -NV_Ith_S(y, 0);
  return 0;
}

// With y(0) = (0, 1), oscillator gives y0 = sin t and y1 = cos t, so firstComponent vanishes at
// pi, 2 pi and 3 pi before tout = 10. Each CVode call resumes after the root it last returned. The
// fourth zero, 4 pi ≈ 12.57, lies past 10, so the fourth call runs to tout.
TEST(CvodeRoots, OscillatorZerosAtMultiplesOfPi) {
  const double y0[] = {0.0, 1.0};
  TestIntegrator in(2, y0, oscillator, 0.0, nullptr);
  ASSERT_EQ(CVodeSStolerances(in.mem, 1e-10, 1e-10), CV_SUCCESS);
  ASSERT_EQ(CVodeRootInit(in.mem, 1, firstComponent), CV_SUCCESS);
  // Sign of each crossing as CVodeGetRootInfo reports it. sin t falls through zero at pi (-1),
  // rises at 2 pi (+1) and falls again at 3 pi (-1).
  const int directions[] = {-1, 1, -1};
  for (int k = 1; k <= 3; k++) {
    double t = 0.0;
    ASSERT_EQ(CVode(in.mem, 10.0, in.y, &t, CV_NORMAL), CV_ROOT_RETURN) << k;
    EXPECT_NEAR(t, k * M_PI, 1e-7);
    EXPECT_NEAR(in[0], 0.0, 1e-7);  // yout holds the solution at the root
    int info = 0;
    CVodeGetRootInfo(in.mem, &info);
    EXPECT_EQ(info, directions[k - 1]) << k;
  }
  double t = 0.0;
  // No root is left before 10, so the call reaches tout and returns CV_SUCCESS with t exactly 10.
  EXPECT_EQ(CVode(in.mem, 10.0, in.y, &t, CV_NORMAL), CV_SUCCESS);
  EXPECT_EQ(t, 10.0);
  EXPECT_TRUE(in.messages.empty());
}

// y0 is the height and y1 the velocity under a constant acceleration of -9.81. firstComponent then
// finds the moments the height reaches zero.
int fallingBall(double, N_Vector y, N_Vector ydot, void*) {
  NV_Ith_S(ydot, 0) = NV_Ith_S(y, 1);
  NV_Ith_S(ydot, 1) = -9.81;
  return 0;
}

// The first impact is at sqrt(2 / 9.81) ≈ 0.4515, with velocity ≈ -4.43. Damping by 0.8 gives ≈
// 3.54 upward, a flight of 2 * 3.54 / 9.81 ≈ 0.722, and a second impact at ≈ 1.174. Each later
// flight is 0.8 times the one before, which gives the table below.
TEST(CvodeRoots, BouncingBallReinitialisedAtEachBounce) {
  const double y0[] = {1.0, 0.0};
  TestIntegrator in(2, y0, fallingBall, 0.0, nullptr);
  ASSERT_EQ(CVodeSStolerances(in.mem, 1e-10, 1e-12), CV_SUCCESS);
  ASSERT_EQ(CVodeRootInit(in.mem, 1, firstComponent), CV_SUCCESS);
  const double bounces[] = {0.451523640985731, 1.173961466562900, 1.751911727024636,
                            2.214271935394025, 2.584160102089535};
  for (double expected : bounces) {
    double t = 0.0;
    ASSERT_EQ(CVode(in.mem, 10.0, in.y, &t, CV_NORMAL), CV_ROOT_RETURN);
    EXPECT_NEAR(t, expected, 1e-8);
    // The height is set to exactly zero and the velocity reversed and damped. CVodeReInit then
    // restarts the history at t, because the state jumped and the old step data no longer fits it.
    NV_Ith_S(in.y, 0) = 0.0;
    NV_Ith_S(in.y, 1) *= -0.8;
    ASSERT_EQ(CVodeReInit(in.mem, t, in.y), CV_SUCCESS);
  }
  // Starting on the floor is no root: no warning about inactive functions.
  EXPECT_TRUE(in.messages.empty());
}

// The step-event function of the tests: asks for a stop once the current
// time has passed `after`, and counts its calls.
struct StepEventProbe {
  void* mem = nullptr;
  double after = 0.0;
  int calls = 0;
};

// The step-event function keeps its state in the probe passed as user data. It returns 1 once the
// integrator's internal time tn, not the output time, has passed `after`.
int stepEventAfter(void* data) {
  StepEventProbe* probe = static_cast<StepEventProbe*>(data);
  probe->calls++;
  double tn = 0.0;
  CVodeGetCurrentTime(probe->mem, &tn);
  return tn > probe->after ? 1 : 0;
}

// In the first case the stopping step ends between 0.5 and 10, so the output is that step's end (t
// == tn). In the second, tout lies only 1e-9 past `after`, so the step that passes `after` also
// passes tout, and the solution is interpolated back to tout.
TEST(CvodeStepEvent, StopsAfterTheStepAtTnOrAtTout) {
  struct Case {
    double after;  // step event once tn passes this
    double tout;
    bool atTout;   // the stopping step passed tout
  } const cases[] = {
      {0.5, 10.0, false},
      {0.5, 0.5 + 1e-9, true},
  };
  for (const Case& c : cases) {
    const double y0[] = {1.0};
    StepEventProbe probe;
    TestIntegrator in(1, y0, decay, 0.0, &probe);
    // mem only exists once TestIntegrator has created it, so the probe is filled in after
    // construction. The probe's address was already given as user data.
    probe.mem = in.mem;
    probe.after = c.after;
    ASSERT_EQ(CVodeSStolerances(in.mem, 1e-8, 1e-12), CV_SUCCESS);
    ASSERT_EQ(CVodeStepRootInit(in.mem, stepEventAfter), CV_SUCCESS);
    double t = 0.0;
    ASSERT_EQ(CVode(in.mem, c.tout, in.y, &t, CV_NORMAL), CV_ROOT_RETURN);
    double tn = 0.0;
    CVodeGetCurrentTime(in.mem, &tn);
    EXPECT_GT(tn, c.after);
    if (c.atTout) {
      EXPECT_GT(tn, c.tout);
      EXPECT_EQ(t, c.tout);
    } else {
      EXPECT_LT(tn, c.tout);
      EXPECT_EQ(t, tn);
    }
    // The exact solution from y(0) = 1 is exp(-t). This checks that the value returned at the
    // event time belongs to t, whether t is tn or the interpolated tout.
    EXPECT_NEAR(in[0], std::exp(-t), 1e-7);
    // The step-event function was asked after each step, and only then.
    EXPECT_EQ(probe.calls, in.counter(CVodeGetNumSteps));

    // The next call carries on to tout.
    probe.after = 1e30;
    ASSERT_EQ(CVode(in.mem, 2.0, in.y, &t, CV_NORMAL), CV_SUCCESS);
    EXPECT_EQ(t, 2.0);
    EXPECT_NEAR(in[0], std::exp(-2.0), 1e-7);
  }
}

// Once tout = 1 is reached, tn lies beyond 1 because the last step overshot. An output between 1
// and tn is inside that step, so the step count and the probe's call count must both stay
// unchanged.
TEST(CvodeStepEvent, NotAskedWhenNoStepIsTaken) {
  const double y0[] = {1.0};
  StepEventProbe probe;
  probe.after = 1e30;
  TestIntegrator in(1, y0, decay, 0.0, &probe);
  probe.mem = in.mem;
  ASSERT_EQ(CVodeSStolerances(in.mem, 1e-6, 1e-10), CV_SUCCESS);
  ASSERT_EQ(CVodeStepRootInit(in.mem, stepEventAfter), CV_SUCCESS);
  double t = 0.0;
  ASSERT_EQ(CVode(in.mem, 1.0, in.y, &t, CV_NORMAL), CV_SUCCESS);
  int calls = probe.calls;
  EXPECT_GT(calls, 0);
  EXPECT_EQ(calls, in.counter(CVodeGetNumSteps));
  double tn = 0.0;
  CVodeGetCurrentTime(in.mem, &tn);
  ASSERT_GT(tn, 1.0);
  // An output inside the last step is interpolated without stepping.
  ASSERT_EQ(CVode(in.mem, 0.5 * (1.0 + tn), in.y, &t, CV_NORMAL), CV_SUCCESS);
  EXPECT_EQ(probe.calls, calls);
}

// With the oscillator, y0 = sin t, so this function crosses zero rising where sin t = 0.5, that is
// at t = pi / 6.
int shiftedSine(double, N_Vector y, double* gout, void*) {
  gout[0] = NV_Ith_S(y, 0) - 0.5;
  return 0;
}

// `after` equals the root, so the first step whose tn passes pi/6 both contains the root and would
// ask for a step event. The expected count of steps minus one shows the root is returned before
// the step event is asked for on that step.
TEST(CvodeStepEvent, RootInTheSameStepWins) {
  const double y0[] = {0.0, 1.0};
  const double root = M_PI / 6.0;  // sin t = 0.5
  StepEventProbe probe;
  probe.after = root;
  TestIntegrator in(2, y0, oscillator, 0.0, &probe);
  probe.mem = in.mem;
  ASSERT_EQ(CVodeSStolerances(in.mem, 1e-10, 1e-10), CV_SUCCESS);
  ASSERT_EQ(CVodeRootInit(in.mem, 1, shiftedSine), CV_SUCCESS);
  ASSERT_EQ(CVodeStepRootInit(in.mem, stepEventAfter), CV_SUCCESS);

  // The first step past the root both crosses it and asks for a step event.
  double t = 0.0;
  ASSERT_EQ(CVode(in.mem, 10.0, in.y, &t, CV_NORMAL), CV_ROOT_RETURN);
  EXPECT_NEAR(t, root, 1e-7);
  int info = 0;
  CVodeGetRootInfo(in.mem, &info);
  EXPECT_EQ(info, 1);
  int callsAtRoot = probe.calls;
  EXPECT_EQ(callsAtRoot, in.counter(CVodeGetNumSteps) - 1);

  // Then the step event of a later step.
  ASSERT_EQ(CVode(in.mem, 10.0, in.y, &t, CV_NORMAL), CV_ROOT_RETURN);
  double tn = 0.0;
  CVodeGetCurrentTime(in.mem, &tn);
  EXPECT_EQ(t, tn);
  EXPECT_GT(t, root);
  EXPECT_EQ(probe.calls, callsAtRoot + 1);
}

// Zero from t = 1 on: every point after the first root is a root again.
int vanishing(double t, N_Vector, double* gout, void*) {
  gout[0] = t < 1.0 ? 1.0 - t : 0.0;
  return 0;
}

int alwaysZero(double, N_Vector, double* gout, void*) {
  gout[0] = 0.0;
  return 0;
}

// After the first root return at t ≥ 1, vanishing is still zero at the restart point and just
// after it. The next CVode call therefore fails with CV_ILL_INPUT from cvRcheck2. The messages are
// cleared first so that only this error is counted.
TEST(CvodeRoots, RootsAtAndVeryNearTheRestartPoint) {
  const double y0[] = {1.0};
  TestIntegrator in(1, y0, decay, 0.0, nullptr);
  ASSERT_EQ(CVodeSStolerances(in.mem, 1e-6, 1e-10), CV_SUCCESS);
  ASSERT_EQ(CVodeRootInit(in.mem, 1, vanishing), CV_SUCCESS);
  double t = 0.0;
  // A touch of zero without a sign change is reported at the step's end.
  ASSERT_EQ(CVode(in.mem, 5.0, in.y, &t, CV_NORMAL), CV_ROOT_RETURN);
  EXPECT_GE(t, 1.0);
  in.messages.clear();
  ASSERT_EQ(CVode(in.mem, 5.0, in.y, &t, CV_NORMAL), CV_ILL_INPUT);
  ASSERT_EQ(in.messages.size(), 1u);
  char expected[128];
  // The expected text quotes the solver's internal cv_tlo formatted with %lg, so it is read from
  // the memory record to build the exact string.
  double tlo = static_cast<CVodeMem>(in.mem)->cv_tlo;
  snprintf(expected, sizeof expected, "Root found at and very near t = %lg.", tlo);
  EXPECT_EQ(in.messages[0].text, expected);
  EXPECT_EQ(in.messages[0].function, "cvRcheck2");
  EXPECT_EQ(in.messages[0].code, CV_ILL_INPUT);
}

// A function that is zero everywhere gives one warning at the end of the first step. After that it
// stays inactive, and integration reaches 3 without a root return.
TEST(CvodeRoots, IdenticallyZeroFunctionStaysInactiveWithOneWarning) {
  const double y0[] = {1.0};
  TestIntegrator in(1, y0, decay, 0.0, nullptr);
  ASSERT_EQ(CVodeSStolerances(in.mem, 1e-6, 1e-10), CV_SUCCESS);
  ASSERT_EQ(CVodeRootInit(in.mem, 1, alwaysZero), CV_SUCCESS);
  double t = 0.0;
  ASSERT_EQ(CVode(in.mem, 3.0, in.y, &t, CV_NORMAL), CV_SUCCESS);
  ASSERT_EQ(in.messages.size(), 1u);
  EXPECT_EQ(in.messages[0].code, CV_WARNING);
  EXPECT_EQ(in.messages[0].module, "CVODES");
  EXPECT_EQ(in.messages[0].function, "CVode");
  EXPECT_EQ(in.messages[0].text,
            "At the end of the first step, there are still some root functions identically 0. "
            "This warning will not be issued again.");
}

// The null function is rejected with either count, yet the root arrays, the count and the function
// pointer are all cleared. From t = 4, sin t is negative and rises through zero at 2 pi ≈ 6.28 <
// 7, which is the root the renewed function must find.
TEST(CvodeRoots, NullFunctionReleasesTheRootsAndTheirCount) {
  struct Case {
    int count;  // count of the call with the null function
  } const cases[] = {{1}, {2}};
  for (const Case& c : cases) {
    const double y0[] = {0.0, 1.0};
    TestIntegrator in(2, y0, oscillator, 0.0, nullptr);
    CVodeMem cv_mem = static_cast<CVodeMem>(in.mem);
    ASSERT_EQ(CVodeSStolerances(in.mem, 1e-8, 1e-8), CV_SUCCESS);
    ASSERT_EQ(CVodeRootInit(in.mem, 1, firstComponent), CV_SUCCESS);
    double t = 0.0;
    ASSERT_EQ(CVode(in.mem, 1.0, in.y, &t, CV_NORMAL), CV_SUCCESS);
    long nge = in.counter(CVodeGetNumGEvals);
    EXPECT_GT(nge, 0);

    EXPECT_EQ(CVodeRootInit(in.mem, c.count, nullptr), CV_ILL_INPUT) << c.count;
    ASSERT_FALSE(in.messages.empty());
    EXPECT_EQ(in.messages.back().text, "g = NULL illegal.");
    EXPECT_EQ(cv_mem->cv_nrtfn, 0);
    EXPECT_EQ(cv_mem->cv_glo, nullptr);
    EXPECT_EQ(cv_mem->cv_gfun, nullptr);

    // Integration goes on without root functions (and past the root at pi).
    ASSERT_EQ(CVode(in.mem, 4.0, in.y, &t, CV_NORMAL), CV_SUCCESS);
    // The g-evaluation count is unchanged, which shows no root function was called while none was
    // set.
    EXPECT_EQ(in.counter(CVodeGetNumGEvals), nge);
    // Root functions can be given again afterwards.
    ASSERT_EQ(CVodeRootInit(in.mem, 1, firstComponent), CV_SUCCESS);
    ASSERT_EQ(CVode(in.mem, 7.0, in.y, &t, CV_NORMAL), CV_ROOT_RETURN);
    EXPECT_NEAR(t, 2.0 * M_PI, 1e-5);
  }
}

// Two root functions are set at first, and a count of zero or below releases them. The
// real-workspace count falls by the 6 charged for those two functions.
TEST(CvodeRoots, CountZeroOrNegativeReleasesTheArrays) {
  const int counts[] = {0, -3};
  for (int count : counts) {
    const double y0[] = {0.0, 1.0};
    TestIntegrator in(2, y0, oscillator, 0.0, nullptr);
    CVodeMem cv_mem = static_cast<CVodeMem>(in.mem);
    ASSERT_EQ(CVodeRootInit(in.mem, 2, firstComponent), CV_SUCCESS);
    long lrw = cv_mem->cv_lrw;
    EXPECT_EQ(CVodeRootInit(in.mem, count, firstComponent), CV_SUCCESS);
    EXPECT_EQ(cv_mem->cv_nrtfn, 0);
    EXPECT_EQ(cv_mem->cv_glo, nullptr);
    EXPECT_EQ(cv_mem->cv_gactive, nullptr);
    EXPECT_EQ(cv_mem->cv_lrw, lrw - 6);
  }
}

// A second CVodeRootInit with the same count swaps only the function. The first root is then sin t
// = 0.5 at pi / 6, not sin t = 0 at pi.
TEST(CvodeRoots, SameCountReplacesTheFunction) {
  const double y0[] = {0.0, 1.0};
  TestIntegrator in(2, y0, oscillator, 0.0, nullptr);
  ASSERT_EQ(CVodeSStolerances(in.mem, 1e-10, 1e-10), CV_SUCCESS);
  ASSERT_EQ(CVodeRootInit(in.mem, 1, firstComponent), CV_SUCCESS);
  ASSERT_EQ(CVodeRootInit(in.mem, 1, shiftedSine), CV_SUCCESS);
  double t = 0.0;
  ASSERT_EQ(CVode(in.mem, 10.0, in.y, &t, CV_NORMAL), CV_ROOT_RETURN);
  EXPECT_NEAR(t, M_PI / 6.0, 1e-7);
}

}  // namespace
