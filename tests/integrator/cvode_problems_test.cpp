// The integrator on problems with known solutions: accuracy, conservation,
// stiffness, and error falling with the tolerance.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/integrator/cvode_support.h"

namespace {

// The exact solution from y(0) = 1 is exp(-t).
int decay(double, N_Vector y, N_Vector ydot, void*) {
  NV_Ith_S(ydot, 0) = -NV_Ith_S(y, 0);
  return 0;
}

int robertson(double, N_Vector y, N_Vector ydot, void*) {
  double y1 = NV_Ith_S(y, 0), y2 = NV_Ith_S(y, 1), y3 = NV_Ith_S(y, 2);
  // The first derivative is written first because ydot[1] is built from ydot[0] and ydot[2].
  NV_Ith_S(ydot, 0) = -0.04 * y1 + 1e4 * y2 * y3;
  NV_Ith_S(ydot, 2) = 3e7 * y2 * y2;
  // Taking the negative sum of the other two keeps y1 + y2 + y3 constant up to rounding, which the
  // mass check relies on.
  NV_Ith_S(ydot, 1) = -NV_Ith_S(ydot, 0) - NV_Ith_S(ydot, 2);
  return 0;
}

int vanDerPol(double, N_Vector y, N_Vector ydot, void*) {
  const double eps = 1e-6;
  double y1 = NV_Ith_S(y, 0), y2 = NV_Ith_S(y, 1);
  NV_Ith_S(ydot, 0) = y2;
  // Dividing by eps = 1e-6 makes the second component very fast, so the problem is stiff.
  NV_Ith_S(ydot, 1) = ((1.0 - y1 * y1) * y2 - y1) / eps;
  return 0;
}

// y1' = y2, y2' = -y1 from (0, 1): y1 = sin t.
int oscillator(double, N_Vector y, N_Vector ydot, void*) {
  NV_Ith_S(ydot, 0) = NV_Ith_S(y, 1);
  NV_Ith_S(ydot, 1) = -NV_Ith_S(y, 0);
  return 0;
}

TEST(CvodeProblems, DecayReachesTheExactValueWithinTheTolerance) {
  const double y0[] = {1.0};
  // The value is e^-10, the exact solution at t = 10.
  const double exact = 4.539992976248485e-5;
  const double tolerances[] = {1e-4, 1e-6, 1e-8};
  for (double tol : tolerances) {
    TestIntegrator in(1, y0, decay, 0.0, nullptr);
    ASSERT_EQ(CVodeSStolerances(in.mem, tol, tol), CV_SUCCESS);
    double t = 0.0;
    ASSERT_EQ(CVode(in.mem, 10.0, in.y, &t, CV_NORMAL), CV_SUCCESS);
    EXPECT_EQ(t, 10.0);
    EXPECT_NEAR(in[0], exact, tol) << "tolerance " << tol;
    EXPECT_TRUE(in.messages.empty());
  }
}

TEST(CvodeProblems, RobertsonMatchesReferenceAndConservesMass) {
  const double y0[] = {1.0, 0.0, 0.0};
  TestIntegrator in(3, y0, robertson, 0.0, nullptr);
  N_Vector atol = N_VNew_Serial(3);
  NV_Ith_S(atol, 0) = 1e-14;
  // y2 stays near 1e-5 or below, so its absolute tolerance is far tighter than the others.
  NV_Ith_S(atol, 1) = 1e-18;
  NV_Ith_S(atol, 2) = 1e-14;
  ASSERT_EQ(CVodeSVtolerances(in.mem, 1e-10, atol), CV_SUCCESS);
  N_VDestroy(atol);
  // Raises the step limit for the long run to t = 40.
  CVodeSetMaxNumSteps(in.mem, 100000);

  struct Reference {
    double t;
    double y[3];
  } const refs[] = {
      {0.4, {0.9851721138610, 3.386395379e-5, 0.01479402218522}},
      {40.0, {0.7158270687194, 9.185534764558e-6, 0.2841637457458}},
  };
  for (const Reference& r : refs) {
    double t = 0.0;
    // The second reference continues the run from where the first stopped at t = 0.4.
    ASSERT_EQ(CVode(in.mem, r.t, in.y, &t, CV_NORMAL), CV_SUCCESS);
    EXPECT_EQ(t, r.t);
    // The tolerance is relative: 1e-7 of each reference value.
    for (int i = 0; i < 3; i++) EXPECT_NEAR(in[i], r.y[i], 1e-7 * r.y[i]) << "t " << r.t << " i " << i;
    EXPECT_NEAR(in[0] + in[1] + in[2], 1.0, 1e-12) << "t " << r.t;
  }
  EXPECT_TRUE(in.messages.empty());
}

TEST(CvodeProblems, StiffVanDerPolTakesFewSteps) {
  const double y0[] = {2.0, 0.0};
  TestIntegrator in(2, y0, vanDerPol, 0.0, nullptr);
  ASSERT_EQ(CVodeSStolerances(in.mem, 1e-9, 1e-9), CV_SUCCESS);
  CVodeSetMaxNumSteps(in.mem, -1);
  double t = 0.0;
  ASSERT_EQ(CVode(in.mem, 2.0, in.y, &t, CV_NORMAL), CV_SUCCESS);
  EXPECT_NEAR(in[0], 1.706167732170483, 1e-6);
  EXPECT_NEAR(in[1], -0.8928097010248, 1e-6);
  // A stiff method needs thousands of steps here; an explicit one would
  // need many millions.
  EXPECT_LT(in.counter(CVodeGetNumSteps), 20000);
  // At least one Jacobian evaluation shows that the Newton iteration with the dense solver was
  // used.
  EXPECT_GT(in.counter(CVDlsGetNumJacEvals), 0);
}

TEST(CvodeProblems, ErrorFallsWithTheTolerance) {
  const double y0[] = {0.0, 1.0};
  const double tout = 10.0;
  double errors[2];
  const double rtols[2] = {1e-4, 1e-8};
  for (int k = 0; k < 2; k++) {
    TestIntegrator in(2, y0, oscillator, 0.0, nullptr);
    ASSERT_EQ(CVodeSStolerances(in.mem, rtols[k], rtols[k]), CV_SUCCESS);
    double t = 0.0;
    ASSERT_EQ(CVode(in.mem, tout, in.y, &t, CV_NORMAL), CV_SUCCESS);
    // The error is the Euclidean distance from the exact point (sin 10, cos 10).
    errors[k] = std::hypot(in[0] - std::sin(tout), in[1] - std::cos(tout));
  }
  // The tolerance falls by 1e4, and the error must fall by more than 100 times.
  EXPECT_GT(errors[0], 100.0 * errors[1]) << errors[0] << " " << errors[1];
}

TEST(CvodeProblems, OneStepModeAdvancesAndInterpolates) {
  const double y0[] = {1.0};
  TestIntegrator in(1, y0, decay, 0.0, nullptr);
  ASSERT_EQ(CVodeSStolerances(in.mem, 1e-8, 1e-12), CV_SUCCESS);
  double t = 0.0;
  double tprev = 0.0;
  for (int i = 0; i < 30; i++) {
    // In one-step mode each call returns after one internal step, with t at its end.
    ASSERT_EQ(CVode(in.mem, 5.0, in.y, &t, CV_ONE_STEP), CV_SUCCESS);
    ASSERT_GT(t, tprev);
    tprev = t;
  }
  EXPECT_EQ(in.counter(CVodeGetNumSteps), 30);
  double tcur = 0.0;
  CVodeGetCurrentTime(in.mem, &tcur);
  EXPECT_EQ(t, tcur);
  EXPECT_NEAR(in[0], std::exp(-t), 1e-6 * std::exp(-t));

  // Within the last step: value and first derivative of the interpolant.
  N_Vector dky = N_VNew_Serial(1);
  ASSERT_EQ(CVodeGetDky(in.mem, t, 0, dky), CV_SUCCESS);
  // The interpolant of order 0 at tcur gives back the stored solution exactly.
  EXPECT_EQ(NV_Ith_S(dky, 0), in[0]);
  ASSERT_EQ(CVodeGetDky(in.mem, t, 1, dky), CV_SUCCESS);
  EXPECT_NEAR(NV_Ith_S(dky, 0), -std::exp(-t), 1e-4 * std::exp(-t));
  N_VDestroy(dky);
}

TEST(CvodeProblems, StepGrowthIsLimitedAndOrdersRise) {
  const double y0[] = {1.0};
  TestIntegrator in(1, y0, decay, 0.0, nullptr);
  ASSERT_EQ(CVodeSStolerances(in.mem, 1e-8, 1e-12), CV_SUCCESS);
  // Starts from a step far smaller than needed, so the growth limits decide the next steps.
  ASSERT_EQ(CVodeSetInitStep(in.mem, 1e-12), CV_SUCCESS);  // far too small
  double t = 0.0;
  double hprev = 1e-12;
  int maxOrder = 0;
  for (int i = 0; i < 40; i++) {
    ASSERT_EQ(CVode(in.mem, 10.0, in.y, &t, CV_ONE_STEP), CV_SUCCESS);
    int q = 0;
    CVodeGetLastOrder(in.mem, &q);
    // The first step is always of order 1.
    if (i == 0) {
      EXPECT_EQ(q, 1);
    }
    if (q > maxOrder) maxOrder = q;
    double h = 0.0;
    CVodeGetCurrentStep(in.mem, &h);
    // The first step may grow the size up to 10000 times (from 1e-12 to at most 1e-8) and each
    // later step at most 10 times, with a relative slack of 1e-12.
    EXPECT_LE(h / hprev, i == 0 ? 10000.0 * (1 + 1e-12) : 10.0 * (1 + 1e-12)) << i;
    hprev = h;
  }
  EXPECT_GT(maxOrder, 2);
  // The order rises above 2 but never beyond 5.
  EXPECT_LE(maxOrder, 5);
}

}  // namespace
