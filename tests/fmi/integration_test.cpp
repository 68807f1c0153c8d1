// The integration driver on the linear test model: set-up, stepping with its
// failure paths, statistics, FMU-state copies, input extrapolation and the
// callbacks.

#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>

#include "runtime/did.h"
#include "fmi/fmi_functions.h"
#include "integrator/cvode.h"
#include "integrator/cvode_dense.h"
#include "fmi/integration.h"
#include "linear_model.h"

namespace {

double abstol(Component* c, int i) { return NV_Ith_S(c->cosim.iData->absTol, i); }
double reltol(Component* c, int i) { return NV_Ith_S(c->cosim.iData->relTol, i); }

TEST(IntegrationSetup, TolerancesFollowTheNominals) {
  struct Case {
    double tolerance;
    double nominal;
    double abs;
    double rel;
  } cases[] = {
      {1e-6, 2.0, 2e-6, 1e-6},
      {1e-6, 0.0, 1e-6, 1e-6},   // no nominal declared
      {1e-6, -4.0, 4e-6, 0.0},   // a negative nominal switches the relative part off
      {0.0, 1.0, 1e-5, 1e-5},    // no tolerance given
      {-3.0, 1.0, 1e-5, 1e-5},
  };
  for (const Case& k : cases) {
    linear::reset(1);
    linear::behaviour.nominals[0] = k.nominal;
    linear::Instance inst;
    Component* c = inst.c;
    c->basicStruct->word[BS_extrapolateStartValues] = 1;
    ASSERT_EQ(integration_setup(c, k.tolerance), 0) << inst.dump();
    EXPECT_DOUBLE_EQ(abstol(c, 0), k.abs) << k.nominal << " " << k.tolerance;
    EXPECT_DOUBLE_EQ(reltol(c, 0), k.rel) << k.nominal << " " << k.tolerance;
    EXPECT_EQ(c->basicStruct->word[BS_extrapolateStartValues], 0);
    EXPECT_EQ(N_VGetArrayPointer(c->cosim.iData->y), c->x);
  }
}

TEST(IntegrationSetup, ModelWithoutStatesIntegratesOneDummyState) {
  linear::reset(0);
  linear::Instance inst;
  Component* c = inst.c;
  ASSERT_EQ(c->nStates, 0u);
  ASSERT_EQ(integration_setup(c, 1e-6), 0);
  EXPECT_EQ(c->nStates, 1u);
  EXPECT_EQ(c->nominals[0], 1.0);
  EXPECT_EQ(integration_step(c, 1.0), 0) << inst.dump();
  EXPECT_EQ(c->x[0], 0.0);
}

// x1' = -x1 + 2 x2 + u, x2' = -3 x2, x3' = 0.5 x1 - 2 x3 from (1, 1, 1), u = 0.
void exactSolution(double t, double* x) {
  const double e1 = exp(-t), e3 = exp(-3 * t);
  x[1] = e3;
  x[0] = 2 * e1 - e3;  // x1 = (1 + 1) e^-t - e^-3t
  // x3' + 2 x3 = 0.5 (2 e^-t - e^-3t): x3 = e^-t + 0.5 e^-3t + C e^-2t, C = -0.5
  x[2] = e1 + 0.5 * e3 - 0.5 * exp(-2 * t);
}

TEST(IntegrationStep, ReachesToutWithinTheTolerance) {
  linear::reset();
  linear::Instance inst;
  Component* c = inst.c;
  ASSERT_EQ(integration_setup(c, 1e-8), 0);
  for (int k = 1; k <= 10; ++k) {
    const double tout = 0.1 * k;
    ASSERT_EQ(integration_step(c, tout), 0) << inst.dump();
    fmiSetTime_(c, tout);
    double x[3];
    exactSolution(tout, x);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(c->x[i], x[i], 1e-6) << tout;
  }
  EXPECT_EQ(c->cosim.iData->stats.nExternalSteps, 10);
  // The outputs were taken before the last integrator call, at its start.
  EXPECT_DOUBLE_EQ(c->cosim.iData->outputsPrevTime, 0.9);
}

TEST(IntegrationStep, RecoverableEvaluationFailureIsRetried) {
  linear::reset();
  linear::Instance inst;
  Component* c = inst.c;
  ASSERT_EQ(integration_setup(c, 1e-6), 0);
  linear::behaviour.failFrom = 5;
  linear::behaviour.failTo = 6;
  linear::behaviour.failCode = 1;
  EXPECT_EQ(integration_step(c, 1.0), 0) << inst.dump();
  EXPECT_GT(linear::behaviour.derivativeCalls, 6);
}

TEST(IntegrationStep, HardEvaluationFailureWaitsForTheIntegratorToReturn) {
  linear::reset();
  linear::Instance inst;
  Component* c = inst.c;
  ASSERT_EQ(integration_setup(c, 1e-6), 0);
  linear::behaviour.failFrom = 8;
  linear::behaviour.failTo = 1000000;
  linear::behaviour.failCode = 2;
  EXPECT_EQ(integration_step(c, 1.0), 1);
  // The one failed evaluation was the last: nothing evaluated the model after it.
  EXPECT_EQ(linear::behaviour.derivativeCalls, 8);
  EXPECT_TRUE(inst.logged("fmi2GetDerivatives: dsblock_ failed, QiErr = 2")) << inst.dump();
  EXPECT_TRUE(inst.loggedPart("SUNDIALS_ERROR: CVode() failed with flag = ")) << inst.dump();
  // The instance and its integrator are intact; failing it is the caller's move.
  ASSERT_NE(c->cosim.iData, nullptr);
  EXPECT_EQ(c->cosim.iData->callbackFailure, 0);
  EXPECT_EQ(c->state, modeContinuous);
  EXPECT_EQ(N_VGetArrayPointer(c->cosim.iData->y), c->x);
}

TEST(IntegrationStep, TerminationByTheModelInsideACallbackIsReported) {
  linear::reset();
  linear::Instance inst;
  Component* c = inst.c;
  ASSERT_EQ(integration_setup(c, 1e-6), 0);
  linear::behaviour.failFrom = 4;
  linear::behaviour.failTo = 1000000;
  linear::behaviour.failCode = -999;
  EXPECT_EQ(integration_step(c, 1.0), 2);
}

TEST(IntegrationStep, TooMuchWorkStopsAfterOneHundredThousandSteps) {
  linear::reset(2);
  linear::behaviour.A[0][0] = 0;
  linear::behaviour.A[0][1] = 1;
  linear::behaviour.A[1][0] = -1e8;  // a 1.6 kHz oscillation for 100 s
  linear::behaviour.A[1][1] = 0;
  linear::behaviour.b[0] = 0;
  linear::Instance inst(false);
  Component* c = inst.c;
  ASSERT_EQ(integration_setup(c, 1e-8), 0);
  EXPECT_EQ(integration_step(c, 100.0), 1);
  EXPECT_TRUE(inst.logged("SUNDIALS_ERROR: CVode() failed with flag = CV_TOO_MUCH_WORK")) << inst.dump();
  IntegrationStatistics s = c->cosim.iData->stats;
  updateIntegrationStatistics(c, &s);
  EXPECT_EQ(s.nInternalSteps, 100000);
  // The states reached stay in x, at the time of the last budget's start.
  EXPECT_GT(c->time, 0.0);
  EXPECT_NE(c->x[0], 1.0);
}

TEST(IntegrationStep, FirstStepTooCloseIsRetriedWithAnExplicitStep) {
  linear::reset();
  linear::Instance inst;
  Component* c = inst.c;
  fmiSetTime_(c, 1.0);
  ASSERT_EQ(integration_setup(c, 1e-6), 0);
  EXPECT_EQ(integration_step(c, nextafter(1.0, 2.0)), 0) << inst.dump();
  EXPECT_TRUE(inst.logged(
      "Internal step too small at t = 1.000000, setting initial step size explicitly to 8.8817841970012523e-16"))
      << inst.dump();
}

TEST(IntegrationStep, StepEventIsHandledAndIntegrationGoesOn) {
  linear::reset(1);
  linear::behaviour.A[0][0] = -0.2;
  linear::Instance inst;
  Component* c = inst.c;
  c->inputs[0] = 1.0;  // x' = 1 - 0.2 x from x = 1: x = 5 - 4 exp(-0.2 t)
  ASSERT_EQ(integration_setup(c, 1e-8), 0);
  linear::behaviour.stepEventAt = 1.5;  // reached at t = 0.668
  EXPECT_EQ(integration_step(c, 1.0), 0) << inst.dump();
  EXPECT_GE(linear::behaviour.eventEvaluations, 1);
  EXPECT_EQ(linear::behaviour.stepEventAt, 0.0);
  EXPECT_NEAR(c->x[0], 5 - 4 * exp(-0.2), 1e-6);
  // The event left the instance at the end of the step that asked for it.
  EXPECT_GT(c->time, 0.668);
  EXPECT_LT(c->time, 1.0);
}

TEST(InputExtrapolation, InputsFollowTheirDerivativesInsideAStep) {
  linear::reset(1);
  linear::behaviour.A[0][0] = 0;
  linear::Instance inst;
  Component* c = inst.c;
  ASSERT_EQ(integration_setup(c, 1e-8), 0);
  IntegrationData* d = c->cosim.iData;
  c->inputs[0] = 1.0;
  integration_sync_extrapolation_input(c, 0);
  EXPECT_EQ(d->inputsT0[0], 1.0);
  integration_sync_extrapolation_input(c, 5);  // no such input: nothing
  d->inputDerivatives[0] = 2.0;
  d->t0 = 0.0;
  integration_extrapolate_inputs(c, 1.5);
  EXPECT_EQ(c->inputs[0], 1.0);  // not in force yet
  d->extrapolateInputs = 1;
  integration_extrapolate_inputs(c, 1.5);
  EXPECT_EQ(c->inputs[0], 4.0);
  integration_extrapolate_inputs(c, 0.0);
  // x' = 1 + 2 t from x = 1: x(1) = 3.
  ASSERT_EQ(integration_step(c, 1.0), 0) << inst.dump();
  EXPECT_NEAR(c->x[0], 3.0, 1e-6);
  EXPECT_EQ(c->inputs[0], 1.0);  // back at the instance's time
}

TEST(Callbacks, RightHandSideLeavesTheInstanceAsItWas) {
  linear::reset();
  linear::Instance inst;
  Component* c = inst.c;
  ASSERT_EQ(integration_setup(c, 1e-6), 0);
  IntegrationData* d = c->cosim.iData;
  d->extrapolateInputs = 1;
  d->inputDerivatives[0] = 1.0;
  d->inputsT0[0] = 0.0;
  d->t0 = 0.0;
  double* x = c->x;
  N_Vector y = N_VNew_Serial(3);
  N_Vector ydot = N_VNew_Serial(3);
  N_VConst(2.0, y);
  ASSERT_EQ(jac_f(0.5, y, ydot, c), 0);
  // u = 0.5 at t = 0.5: x1' = -2 + 4 + 0.5
  EXPECT_DOUBLE_EQ(NV_Ith_S(ydot, 0), 2.5);
  EXPECT_EQ(c->x, x);
  EXPECT_EQ(c->time, 0.0);
  EXPECT_EQ(c->inputs[0], 0.0);
  EXPECT_EQ(c->x[0], 1.0);
  N_VDestroy(y);
  N_VDestroy(ydot);
}

TEST(Callbacks, RightHandSideAtTheInstancesEvaluatedPointIsNotEvaluatedAgain) {
  // The integrator's first right-hand side lies at the instance's own point:
  // derivatives the instance holds there serve it; stale ones do not.
  struct Case {
    bool derivativesCurrent;
    int reused;
  } cases[] = {{true, 1}, {false, 0}};
  for (const Case& k : cases) {
    linear::reset();
    linear::Instance inst;
    Component* c = inst.c;
    ASSERT_EQ(integration_setup(c, 1e-6), 0);
    c->demandDone = k.derivativesCurrent ? demandAuxiliaries : 0;
    const int before = linear::behaviour.derivativeCalls;
    ASSERT_EQ(integration_step(c, 0.5), 0) << inst.dump();
    long requested = 0, jacobians = 0;
    ASSERT_EQ(CVodeGetNumRhsEvals(c->cosim.iData->cvode_mem, &requested), CV_SUCCESS);
    ASSERT_EQ(CVDlsGetNumJacEvals(c->cosim.iData->cvode_mem, &jacobians), CV_SUCCESS);
    requested += 3 * jacobians;  // the Jacobian's columns
    EXPECT_EQ(linear::behaviour.derivativeCalls - before, requested - k.reused) << k.derivativesCurrent;
    // The states have moved on: nothing the instance holds belongs to them.
    EXPECT_EQ(c->demandDone, 0);
    double x[3];
    exactSolution(0.5, x);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(c->x[i], x[i], 1e-5);
  }
}

TEST(Callbacks, ErrorWeightsAndStepEvents) {
  linear::reset();
  linear::Instance inst;
  Component* c = inst.c;
  ASSERT_EQ(integration_setup(c, 1e-3), 0);
  N_Vector y = N_VNew_Serial(3);
  N_Vector ewt = N_VNew_Serial(3);
  N_Vector shorter = N_VNew_Serial(2);
  N_VConst(-2.0, y);
  ASSERT_EQ(cvEwtSetVV(y, ewt, c), 0);
  EXPECT_DOUBLE_EQ(NV_Ith_S(ewt, 0), 1.0 / (2.0 * 1e-3 + 1e-3));
  EXPECT_EQ(cvEwtSetVV(y, shorter, c), -1);
  N_VConst(0.0, c->cosim.iData->absTol);
  N_VConst(0.0, y);
  EXPECT_EQ(cvEwtSetVV(y, ewt, c), -1);
  c->basicStruct->word[BS_stepEvent] = 1;
  EXPECT_EQ(check_step_event(c), 1);
  c->basicStruct->word[BS_stepEvent] = 0;
  EXPECT_EQ(check_step_event(c), 0);
  char text[] = "details";
  err_msg_handler(CV_TOO_MUCH_WORK, "CVODE", "CVode", text, c);
  EXPECT_TRUE(inst.logged("CVODE: CVode failed with CV_TOO_MUCH_WORK:\n details")) << inst.dump();
  for (N_Vector v : {y, ewt, shorter}) N_VDestroy(v);
}

TEST(Statistics, TeardownLogsBothBlocksAndFreesTheData) {
  linear::reset();
  linear::Instance inst;
  Component* c = inst.c;
  ASSERT_EQ(integration_setup(c, 1e-6), 0);
  ASSERT_EQ(integration_step(c, 0.5), 0);
  fmiSetTime_(c, 0.5);
  ASSERT_EQ(integration_step(c, 1.0), 0);
  fmiSetTime_(c, 1.0);
  integration_teardown(c);
  EXPECT_EQ(c->cosim.iData, nullptr);
  const std::string* stats = nullptr;
  for (const linear::Message& m : inst.log)
    if (m.text.rfind("Sundials CVode Statistics\n", 0) == 0) stats = &m.text;
  ASSERT_NE(stats, nullptr) << inst.dump();
  EXPECT_NE(stats->find("    Stop time                                : 1.00 s\n"), std::string::npos) << *stats;
  EXPECT_NE(stats->find("    Number of external steps                 : 2\n"), std::string::npos) << *stats;
  EXPECT_NE(stats->find("    Grouping used                            : no\n"), std::string::npos) << *stats;
  EXPECT_EQ(stats->find("    Number of internal steps                 : 0\n"), std::string::npos) << *stats;
  EXPECT_TRUE(inst.logged("Rejected count\n"
                          "    Number of external steps                 : 0\n"
                          "    Number of internal steps                 : 0\n"
                          "    Number of f function evaluations         : 0 (0.00 s)\n"
                          "    Number of Jac function evaluations       : 0\n"))
      << inst.dump();
  // Nothing is left to release.
  integration_teardown(c);
  free_data(c);
  free_data(nullptr);
}

// The statistics are the integrator's own counters, summed over its runs; the
// model evaluations done for it (the Jacobian's columns among them) are
// counted apart.
TEST(Statistics, CountersAreTheIntegratorsAndModelEvaluationsAreCountedApart) {
  for (linear::Grouping grouping : {linear::noGroups, linear::goodGroups}) {
    linear::reset();
    linear::useGroups(grouping);
    linear::Instance inst;
    Component* c = inst.c;
    ASSERT_EQ(integration_setup(c, 1e-6), 0);
    const int before = linear::behaviour.derivativeCalls;
    long rhs[2] = {0, 0}, roots[2] = {0, 0}, steps[2] = {0, 0};
    ASSERT_EQ(integration_step(c, 0.5), 0) << inst.dump();
    void* cv = c->cosim.iData->cvode_mem;
    CVodeGetNumRhsEvals(cv, &rhs[0]);
    CVodeGetNumGEvals(cv, &roots[0]);
    CVodeGetNumSteps(cv, &steps[0]);
    fmiSetTime_(c, 0.5);
    ASSERT_EQ(integration_reinit(c, 1), 0);
    ASSERT_EQ(integration_step(c, 2.0), 0) << inst.dump();
    CVodeGetNumRhsEvals(cv, &rhs[1]);
    CVodeGetNumGEvals(cv, &roots[1]);
    CVodeGetNumSteps(cv, &steps[1]);
    IntegrationStatistics s = c->cosim.iData->stats;
    updateIntegrationStatistics(c, &s);
    EXPECT_GT(s.nJacEvals, 1);
    EXPECT_EQ(s.nRhsEvals, rhs[0] + rhs[1]) << grouping;
    EXPECT_EQ(s.nGEvals, roots[0] + roots[1]) << grouping;
    EXPECT_EQ(s.nInternalSteps, steps[0] + steps[1]) << grouping;
    const long evaluations = linear::behaviour.derivativeCalls - before;
    long modelRhs = 0, modelRoots = 0;
    integration_model_evaluations(c, &modelRhs, &modelRoots);
    EXPECT_EQ(modelRhs, evaluations) << grouping;
    // The Jacobian's columns are model evaluations the integrator does not count.
    EXPECT_GT(evaluations, s.nRhsEvals) << grouping;
  }
}

// An FMU state's record as the FMI layer makes it: counts copied, no
// functions, the instance's callbacks kept for its memory.
Component* snapshotOf(Component* c) {
  Component* s = static_cast<Component*>(calloc(1, sizeof(Component)));
  s->storage.callbacks = *c->functions;
  s->nStates = c->nStates;
  s->nInputs = c->nInputs;
  s->nOutputs = c->nOutputs;
  s->experiment.tolerance = c->experiment.tolerance;
  return s;
}

TEST(FmuStates, RestoringCountsTheDiscardedWorkAsRejected) {
  linear::reset();
  linear::Instance inst;
  Component* c = inst.c;
  ASSERT_EQ(integration_setup(c, 1e-6), 0);
  ASSERT_EQ(integration_step(c, 0.5), 0);
  fmiSetTime_(c, 0.5);
  c->cosim.iData->extrapolateInputs = 1;
  c->cosim.iData->inputDerivatives[0] = 3.0;

  Component* snapshot = snapshotOf(c);
  ASSERT_EQ(integration_get_state(c, snapshot), 0);
  ASSERT_NE(snapshot->cosim.iData, nullptr);
  EXPECT_EQ(snapshot->cosim.iData->cvode_mem, nullptr);
  EXPECT_EQ(snapshot->cosim.iData->inputDerivatives[0], 3.0);
  EXPECT_EQ(snapshot->cosim.iData->stats.nExternalSteps, 1);
  EXPECT_GT(snapshot->cosim.iData->stats.nInternalSteps, 0);  // brought up to date
  const long internalAtSnapshot = snapshot->cosim.iData->stats.nInternalSteps;
  double x0[3], x1[3];
  memcpy(x0, c->x, sizeof x0);

  c->cosim.iData->extrapolateInputs = 0;
  ASSERT_EQ(integration_step(c, 1.0), 0);
  fmiSetTime_(c, 1.0);
  memcpy(x1, c->x, sizeof x1);
  ASSERT_EQ(integration_step(c, 1.5), 0);
  IntegrationStatistics now = c->cosim.iData->stats;
  updateIntegrationStatistics(c, &now);

  // The instance goes back to the snapshot's point, as the FMI layer does it.
  memcpy(c->x, x0, sizeof x0);
  fmiSetTime_(c, 0.5);
  ASSERT_EQ(integration_set_state(snapshot, c), 0);
  // The statistics as logged: completed runs and the restored run's counters.
  IntegrationStatistics s = c->cosim.iData->stats;
  updateIntegrationStatistics(c, &s);
  EXPECT_EQ(s.nExternalSteps, 1);
  EXPECT_EQ(s.nInternalSteps, internalAtSnapshot);
  EXPECT_EQ(s.nRejectedExternalSteps, 2);
  EXPECT_EQ(s.nRejectedInternalSteps, now.nInternalSteps - internalAtSnapshot);
  EXPECT_GT(s.nRejectedRhsEvals, 0);
  EXPECT_EQ(c->cosim.iData->extrapolateInputs, 1);
  EXPECT_EQ(N_VGetArrayPointer(c->cosim.iData->y), c->x);
  // The restored integrator steps on from the snapshot's time as it did.
  c->cosim.iData->extrapolateInputs = 0;
  EXPECT_EQ(integration_step(c, 1.0), 0) << inst.dump();
  EXPECT_EQ(memcmp(c->x, x1, sizeof x1), 0);

  integration_free_state(snapshot);
  EXPECT_EQ(snapshot->cosim.iData, nullptr);
  free(snapshot);
}

TEST(FmuStates, RestoringIntoAnInstanceWithoutIntegratorBuildsOne) {
  linear::reset();
  linear::Instance inst;
  Component* c = inst.c;
  ASSERT_EQ(integration_setup(c, 1e-6), 0);
  Component* snapshot = snapshotOf(c);
  ASSERT_EQ(integration_get_state(c, snapshot), 0);
  integration_teardown(c);
  ASSERT_EQ(c->cosim.iData, nullptr);

  ASSERT_EQ(integration_set_state(snapshot, c), 0) << inst.dump();
  ASSERT_NE(c->cosim.iData, nullptr);
  EXPECT_NE(c->cosim.iData->cvode_mem, nullptr);
  EXPECT_EQ(N_VGetArrayPointer(c->cosim.iData->y), c->x);
  EXPECT_EQ(integration_step(c, 0.5), 0) << inst.dump();

  // A snapshot without integrator data, restored into an instance without.
  Component* bare = snapshotOf(c);
  integration_teardown(c);
  ASSERT_EQ(integration_set_state(bare, c), 0);
  EXPECT_NE(c->cosim.iData, nullptr);
  // Taking a state of an instance without integrator data frees the state's.
  integration_teardown(c);
  ASSERT_EQ(integration_get_state(c, snapshot), 0);
  EXPECT_EQ(snapshot->cosim.iData, nullptr);
  free(bare);
  free(snapshot);
}

}  // namespace
