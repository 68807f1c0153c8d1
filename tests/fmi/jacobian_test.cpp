// The difference-quotient Jacobian on the linear test model: plain and
// grouped columns, retries of failed evaluations, and what it leaves behind.

#include <gtest/gtest.h>

#include <math.h>

#include "runtime/did.h"
#include "fmi/integration.h"
#include "fmi/jac.h"
#include "linear_model.h"

namespace {

// Everything a Jacobian call needs, at the state y0 of an instance whose
// integrator has taken a first step (so that the error weights exist).
struct JacobianCall {
  // The instance whose integrator is set up, stepped and differenced; the destructor body frees
  // the vectors and the matrix before it is destroyed.
  linear::Instance inst;
  Component* c;
  N_Vector y, fy, tmp1, tmp2, tmp3;
  DlsMat J;
  // tmp2's own array, kept so that expectUntouched can check that tmp2 still points at it after
  // jac_Jacobian.
  double* tmp2Data;
  double t;

  explicit JacobianCall(const double* y0) {
    c = inst.c;
    EXPECT_EQ(integration_setup(c, 1e-6), 0);
    EXPECT_EQ(integration_step(c, 1e-3), 0);
    t = c->time;
    y = N_VNew_Serial(3);
    fy = N_VNew_Serial(3);
    tmp1 = N_VNew_Serial(3);
    tmp2 = N_VNew_Serial(3);
    tmp3 = N_VNew_Serial(3);
    tmp2Data = N_VGetArrayPointer(tmp2);
    for (int i = 0; i < 3; ++i) NV_Ith_S(y, i) = y0[i];
    // fy gets f(t, y) at the unperturbed state, the base that each column's difference quotient is
    // taken against.
    EXPECT_EQ(jac_f(t, y, fy, c), 0);
    J = denseNewMat(3, 3);
  }
  ~JacobianCall() {
    for (N_Vector v : {y, fy, tmp1, tmp2, tmp3}) N_VDestroy(v);
    denseDestroyMat(J);
  }
  // Runs jac_Jacobian; returns its result and the model evaluations it made.
  int run(int* evaluations) {
    // Evaluations are counted as the change in the model's derivative-call counter over one
    // jac_Jacobian call.
    const int before = linear::behaviour.derivativeCalls;
    int r = jac_Jacobian(3, t, y, fy, J, c, tmp1, tmp2, tmp3);
    *evaluations = linear::behaviour.derivativeCalls - before;
    return r;
  }
  void expectModelMatrix() {
    // The model is linear, so each difference quotient should match the column of A to within
    // 1e-6.
    for (int r = 0; r < 3; ++r)
      for (int col = 0; col < 3; ++col)
        EXPECT_NEAR(denseColumn(J, col)[r], linear::behaviour.A[r][col], 1e-6) << r << "," << col;
  }
  void expectUntouched(const double* y0) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(NV_Ith_S(y, i), y0[i]);
    // The Jacobian flag in the basic struct must be back at 0 once the call returns.
    EXPECT_EQ(c->basicStruct->word[BS_jacobianRunning], 0);
    EXPECT_EQ(N_VGetArrayPointer(tmp2), tmp2Data);
  }
};

// A positive and a negative state with no zero, so that both increment directions are used.
const double y0[3] = {0.5, -2.0, 3.0};

TEST(Jacobian, WithoutGroupsEveryColumnCostsOneEvaluation) {
  linear::reset();
  JacobianCall call(y0);
  int evaluations = 0;
  EXPECT_EQ(call.run(&evaluations), 0);
  EXPECT_EQ(evaluations, 3);
  call.expectModelMatrix();
  call.expectUntouched(y0);
}

TEST(Jacobian, ZeroStateMovesUpAndNegativeStateDown) {
  linear::reset();
  const double y[3] = {0.0, -2.0, 3.0};
  JacobianCall call(y);
  int evaluations = 0;
  EXPECT_EQ(call.run(&evaluations), 0);
  // seen holds the state passed to each model call, indexed by call number; the last three calls
  // are columns 0, 1 and 2, each perturbing its own state.
  const double(*seen)[3] = linear::behaviour.seen;
  const int first = linear::behaviour.derivativeCalls - 3;
  EXPECT_GT(seen[first][0], 0.0);
  EXPECT_LT(seen[first + 1][1], -2.0);
  EXPECT_GT(seen[first + 2][2], 3.0);
  call.expectUntouched(y);
}

TEST(Jacobian, GroupsFillTheirPatternsWithOneEvaluationEach) {
  linear::reset();
  linear::useGroups(linear::goodGroups);
  JacobianCall call(y0);
  // With goodGroups, two groups cover the three columns, so two evaluations build the whole
  // matrix.
  ASSERT_EQ(jac_group_count(call.c), 2);
  int evaluations = 0;
  EXPECT_EQ(call.run(&evaluations), 0);
  EXPECT_EQ(evaluations, 2);
  call.expectModelMatrix();
  // Entries outside the patterns stay exactly 0.
  EXPECT_EQ(denseColumn(call.J, 0)[1], 0.0);
  EXPECT_EQ(denseColumn(call.J, 2)[0], 0.0);
  call.expectUntouched(y0);
}

TEST(Jacobian, UnusableGroupTableFallsBackToColumns) {
  linear::reset();
  linear::useGroups(linear::badKindGroups);
  JacobianCall call(y0);
  int evaluations = 0;
  EXPECT_EQ(call.run(&evaluations), 0);
  // The two group evaluations are still made, then one evaluation for each of the three columns.
  EXPECT_EQ(evaluations, 2 + 3);
  call.expectModelMatrix();
  call.expectUntouched(y0);
}

TEST(Jacobian, FailedGroupEvaluationFallsBackToColumns) {
  linear::reset();
  linear::useGroups(linear::goodGroups);
  JacobianCall call(y0);
  // The first evaluation of the call, the first group, fails recoverably: 1 failed group
  // evaluation plus 3 column evaluations.
  linear::behaviour.failFrom = linear::behaviour.failTo = linear::behaviour.derivativeCalls + 1;
  linear::behaviour.failCode = 1;
  int evaluations = 0;
  EXPECT_EQ(call.run(&evaluations), 0);
  EXPECT_EQ(evaluations, 1 + 3);
  call.expectModelMatrix();
  call.expectUntouched(y0);
}

TEST(Jacobian, FailedColumnIsRetriedOppositeWithAFifthOfTheIncrement) {
  linear::reset();
  JacobianCall call(y0);
  const int first = linear::behaviour.derivativeCalls;
  // Column 0's first try fails; its retry makes 2 evaluations, plus 1 each for columns 1 and 2,
  // giving 4.
  linear::behaviour.failFrom = linear::behaviour.failTo = first + 1;
  linear::behaviour.failCode = 1;
  int evaluations = 0;
  EXPECT_EQ(call.run(&evaluations), 0);
  EXPECT_EQ(evaluations, 4);
  const double firstInc = linear::behaviour.seen[first][0] - y0[0];
  const double secondInc = linear::behaviour.seen[first + 1][0] - y0[0];
  EXPECT_GT(firstInc, 0.0);
  EXPECT_NEAR(secondInc, -firstInc / 5, fabs(firstInc) * 1e-6);  // increments are rounded to y
  call.expectModelMatrix();
  call.expectUntouched(y0);
}

TEST(Jacobian, ColumnFailingFiveTimesFailsRecoverably) {
  linear::reset();
  JacobianCall call(y0);
  linear::behaviour.failFrom = linear::behaviour.derivativeCalls + 1;
  // Calls first+1 to first+5 all fail, so column 0 gives up after its fifth try with result 1 and
  // no other column is evaluated.
  linear::behaviour.failTo = linear::behaviour.derivativeCalls + 5;
  linear::behaviour.failCode = 1;
  int evaluations = 0;
  EXPECT_EQ(call.run(&evaluations), 1);
  EXPECT_EQ(evaluations, 5);
  call.expectUntouched(y0);
}

TEST(Jacobian, HardFailureStopsAtOnceAndIsKeptForTheDriver) {
  linear::reset();
  linear::useGroups(linear::goodGroups);
  JacobianCall call(y0);
  linear::behaviour.failFrom = linear::behaviour.derivativeCalls + 1;
  linear::behaviour.failTo = 1000000;
  // Code 2 stops at the first group evaluation with -1 and leaves 2 in callbackFailure.
  linear::behaviour.failCode = 2;
  int evaluations = 0;
  EXPECT_EQ(call.run(&evaluations), -1);
  EXPECT_EQ(evaluations, 1);
  EXPECT_EQ(call.c->cosim.iData->callbackFailure, 2);
  call.expectUntouched(y0);
  // Further callbacks refuse without evaluating.
  const int calls = linear::behaviour.derivativeCalls;
  EXPECT_EQ(jac_f(call.t, call.y, call.fy, call.c), -1);
  EXPECT_EQ(linear::behaviour.derivativeCalls, calls);
  // Cleared so that the instance's callbacks evaluate the model again.
  call.c->cosim.iData->callbackFailure = 0;
}

TEST(Jacobian, ZeroRightHandSideGivesMinimumIncrementOne) {
  linear::reset();
  JacobianCall call(y0);
  N_VConst(0.0, call.fy);
  double srur = 0.0, minInc = 0.0;
  EXPECT_EQ(compute_Jconf(call.y, call.fy, &srur, &minInc, call.c), 0);
  // srur is the square root of double epsilon, 2^-26.
  EXPECT_EQ(srur, 1.4901161193847656e-08);
  // With an all-zero right-hand side, the minimum increment is 1.
  EXPECT_EQ(minInc, 1.0);
  NV_Ith_S(call.fy, 0) = 1.0;
  EXPECT_EQ(compute_Jconf(call.y, call.fy, &srur, &minInc, call.c), 0);
  // One nonzero derivative makes the minimum increment positive but well below 1e-6.
  EXPECT_GT(minInc, 0.0);
  EXPECT_LT(minInc, 1e-6);
}

}  // namespace
