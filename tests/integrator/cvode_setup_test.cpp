// Creation, (re)initialisation, options, flag names and the dense solver's
// set-up decisions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "integrator/cvode_impl.h"
#include "tests/integrator/cvode_support.h"

namespace {

// y' = -y, whose solution is y(0) * exp(-t).
int decay(double, N_Vector y, N_Vector ydot, void*) {
  NV_Ith_S(ydot, 0) = -NV_Ith_S(y, 0);
  return 0;
}

// y0' = y1 and y1' = -y0. From (0, 1) this gives y0 = sin t.
int oscillator(double, N_Vector y, N_Vector ydot, void*) {
  NV_Ith_S(ydot, 0) = NV_Ith_S(y, 1);
  NV_Ith_S(ydot, 1) = -NV_Ith_S(y, 0);
  return 0;
}

int firstComponent(double, N_Vector y, double* gout, void*) {
  gout[0] = NV_Ith_S(y, 0);
  return 0;
}

// Checks the defaults of a fresh BDF/Newton memory. Setting the error handler's data to the memory
// itself lets the default handler find the memory. cv_MallocDone stays false until CVodeInit.
TEST(CvodeSetup, CreateDefaultsForBdfNewton) {
  void* mem = CVodeCreate(CV_BDF, CV_NEWTON);
  ASSERT_NE(mem, nullptr);
  CVodeMemRec* cv_mem = static_cast<CVodeMemRec*>(mem);
  EXPECT_EQ(cv_mem->cv_qmax, 5);
  EXPECT_EQ(cv_mem->cv_mxstep, 500);
  EXPECT_EQ(cv_mem->cv_maxcor, 3);
  EXPECT_EQ(cv_mem->cv_maxnef, 7);
  EXPECT_EQ(cv_mem->cv_maxncf, 10);
  EXPECT_EQ(cv_mem->cv_nlscoef, 0.1);
  EXPECT_EQ(cv_mem->cv_mxhnil, 10);
  EXPECT_EQ(cv_mem->cv_hin, 0.0);
  EXPECT_EQ(cv_mem->cv_hmax_inv, 0.0);
  EXPECT_EQ(cv_mem->cv_itol, CV_NN);
  EXPECT_EQ(cv_mem->cv_nrtfn, 0);
  EXPECT_EQ(cv_mem->cv_mxgnull, 1);
  EXPECT_EQ(cv_mem->cv_stepevent, nullptr);
  EXPECT_EQ(cv_mem->cv_lrw, 89);
  EXPECT_EQ(cv_mem->cv_liw, 40);
  EXPECT_EQ(cv_mem->cv_eh_data, mem);
  EXPECT_EQ(cv_mem->cv_errfp, stderr);
  EXPECT_FALSE(cv_mem->cv_MallocDone);

  EXPECT_EQ(CVodeSetMaxNumSteps(mem, 123), CV_SUCCESS);
  EXPECT_EQ(cv_mem->cv_mxstep, 123);
  // A zero step limit restores the default of 500, but the negative -1 is stored as given.
  EXPECT_EQ(CVodeSetMaxNumSteps(mem, 0), CV_SUCCESS);
  EXPECT_EQ(cv_mem->cv_mxstep, 500);
  CVodeSetMaxNumSteps(mem, -1);
  EXPECT_EQ(cv_mem->cv_mxstep, -1);
  // Values that would leave a loop without limit restore the defaults.
  CVodeSetMaxNonlinIters(mem, 0);
  EXPECT_EQ(cv_mem->cv_maxcor, 3);
  CVodeSetMaxErrTestFails(mem, -2);
  EXPECT_EQ(cv_mem->cv_maxnef, 7);
  CVodeSetMaxErrTestFails(mem, 15);
  EXPECT_EQ(cv_mem->cv_maxnef, 15);
  CVodeFree(&mem);
  EXPECT_EQ(mem, nullptr);
  CVodeFree(&mem);  // harmless
}

// Creation fails before any memory exists, so no handler can be set. Each refusal is printed to
// stderr in the fixed "[CVODE ERROR]" layout, and CVodeCreate returns null.
TEST(CvodeSetup, CreateRefusesWhatIsNotBuilt) {
  struct Case {
    int lmm, iter;
    const char* message;
  } const cases[] = {
      {0, CV_NEWTON, "Illegal value for lmm. The legal values are CV_ADAMS and CV_BDF."},
      {CV_BDF, 3, "Illegal value for iter. The legal values are CV_FUNCTIONAL and CV_NEWTON."},
      {CV_ADAMS, CV_NEWTON, "The Adams method is not available; use CV_BDF."},
      {CV_BDF, CV_FUNCTIONAL, "Functional iteration is not available; use CV_NEWTON."},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(CVodeCreate(c.lmm, c.iter), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("\n[CVODE ERROR]  CVodeCreate\n  ") + c.message + "\n\n");
  }
}

// The lambdas capture nothing, so they convert to plain int (*)() pointers. With null memory each
// call prints its message to stderr, because there is no memory to hold a handler.
TEST(CvodeSetup, NullMemoryIsReportedUnderTheFunctionName) {
  struct Case {
    int (*call)();
    const char* function;
  } const cases[] = {
      {[] { return CVodeInit(nullptr, decay, 0.0, nullptr); }, "CVodeInit"},
      {[] { return CVodeReInit(nullptr, 0.0, nullptr); }, "CVodeReInit"},
      {[] { return CVodeSetMaxNumSteps(nullptr, 1); }, "CVodeSetMaxNumSteps"},
      {[] { return CVodeSetUserData(nullptr, nullptr); }, "CVodeSetUserData"},
      {[] { return CVodeRootInit(nullptr, 1, firstComponent); }, "CVodeRootInit"},
      // The step-event set-up reports under the root set-up's name.
      {[] { return CVodeStepRootInit(nullptr, nullptr); }, "CVodeRootInit"},
      {[] {
         long n = 0;
         return CVodeGetNumSteps(nullptr, &n);
       },
       "CVodeGetNumSteps"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.call(), CV_MEM_NULL);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("\n[CVODE ERROR]  ") + c.function + "\n  cvode_mem = NULL illegal.\n\n");
  }
}

TEST(CvodeSetup, ReturnFlagNames) {
  struct Case {
    long flag;
    const char* name;
  } const cases[] = {
      {0, "CV_SUCCESS"},           {1, "CV_TSTOP_RETURN"},       {2, "CV_ROOT_RETURN"},
      {-1, "CV_TOO_MUCH_WORK"},    {-2, "CV_TOO_MUCH_ACC"},      {-3, "CV_ERR_FAILURE"},
      {-4, "CV_CONV_FAILURE"},     {-5, "CV_LINIT_FAIL"},        {-6, "CV_LSETUP_FAIL"},
      {-7, "CV_LSOLVE_FAIL"},      {-8, "CV_RHSFUNC_FAIL"},      {-9, "CV_FIRST_RHSFUNC_ERR"},
      {-10, "CV_REPTD_RHSFUNC_ERR"}, {-11, "CV_UNREC_RHSFUNC_ERR"}, {-12, "CV_RTFUNC_FAIL"},
      {-20, "CV_MEM_FAIL"},        {-21, "CV_MEM_NULL"},         {-22, "CV_ILL_INPUT"},
      {-23, "CV_NO_MALLOC"},       {-24, "CV_BAD_K"},            {-25, "CV_BAD_T"},
      {-26, "CV_BAD_DKY"},         {-27, "CV_TOO_CLOSE"},        {5, "NONE"},
      {99, "NONE"},                {-13, "NONE"},
  };
  for (const Case& c : cases) {
    // The name is returned in heap memory that the caller releases with free. Codes between named
    // ones, such as -13, and codes outside the table all give "NONE".
    char* name = CVodeGetReturnFlagName(c.flag);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, c.name);
    free(name);
  }
}

// The first four calls fail, in order: no y0, no f, then CVodeReInit and CVodeSStolerances before
// any successful CVodeInit. Only the first three messages are checked by text.
TEST(CvodeSetup, InitChecksItsArguments) {
  void* mem = CVodeCreate(CV_BDF, CV_NEWTON);
  std::vector<HandlerMessage> messages;
  CVodeSetErrHandlerFn(mem, recordMessage, &messages);
  N_Vector y = N_VNew_Serial(1);
  EXPECT_EQ(CVodeInit(mem, decay, 0.0, nullptr), CV_ILL_INPUT);
  EXPECT_EQ(CVodeInit(mem, nullptr, 0.0, y), CV_ILL_INPUT);
  EXPECT_EQ(CVodeReInit(mem, 0.0, y), CV_NO_MALLOC);
  EXPECT_EQ(CVodeSStolerances(mem, 1e-6, 1e-6), CV_NO_MALLOC);
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0].text, "y0 = NULL illegal.");
  EXPECT_EQ(messages[1].text, "f = NULL illegal.");
  EXPECT_EQ(messages[2].text, "Attempt to call before CVodeInit.");
  EXPECT_EQ(messages[2].function, "CVodeReInit");
  // A second initialisation replaces the vectors (and the solver) of the first.
  ASSERT_EQ(CVodeInit(mem, decay, 0.0, y), CV_SUCCESS);
  ASSERT_EQ(CVDense(mem, 1), CVDLS_SUCCESS);
  // Re-initialising drops the dense solver attached after the first CVodeInit (cv_lmem becomes
  // null). It sizes the workspace for one component again: 89 + 10 * 1 = 99.
  ASSERT_EQ(CVodeInit(mem, decay, 1.0, y), CV_SUCCESS);
  EXPECT_EQ(static_cast<CVodeMemRec*>(mem)->cv_lmem, nullptr);
  EXPECT_EQ(static_cast<CVodeMemRec*>(mem)->cv_lrw, 89 + 10 * 1);
  N_VDestroy(y);
  CVodeFree(&mem);
}

// CVodeReInit at the root t = pi must zero every counter, the step size and the order. It must
// keep the root function and the step limit. The empty message list shows that no root was
// reported at the restart point itself.
TEST(CvodeSetup, ReInitRestartsCountersAndKeepsRootsAndOptions) {
  const double y0[] = {0.0, 1.0};
  TestIntegrator in(2, y0, oscillator, 0.0, nullptr);
  ASSERT_EQ(CVodeSStolerances(in.mem, 1e-8, 1e-8), CV_SUCCESS);
  ASSERT_EQ(CVodeRootInit(in.mem, 1, firstComponent), CV_SUCCESS);
  CVodeSetMaxNumSteps(in.mem, 2000);
  double t = 0.0;
  ASSERT_EQ(CVode(in.mem, 10.0, in.y, &t, CV_NORMAL), CV_ROOT_RETURN);
  EXPECT_GT(in.counter(CVodeGetNumSteps), 0);
  EXPECT_GT(in.counter(CVDlsGetNumJacEvals), 0);

  ASSERT_EQ(CVodeReInit(in.mem, t, in.y), CV_SUCCESS);
  int (*const counters[])(void*, long*) = {
      CVodeGetNumSteps,           CVodeGetNumRhsEvals,        CVodeGetNumLinSolvSetups,
      CVodeGetNumErrTestFails,    CVodeGetNumNonlinSolvIters, CVodeGetNumNonlinSolvConvFails,
      CVodeGetNumGEvals,          CVDlsGetNumJacEvals};
  for (auto get : counters) EXPECT_EQ(in.counter(get), 0);
  double h = -1.0;
  CVodeGetCurrentStep(in.mem, &h);
  EXPECT_EQ(h, 0.0);
  CVodeMemRec* cv_mem = static_cast<CVodeMemRec*>(in.mem);
  EXPECT_EQ(cv_mem->cv_nrtfn, 1);
  EXPECT_EQ(cv_mem->cv_mxstep, 2000);
  EXPECT_EQ(cv_mem->cv_q, 1);

  // From the root at pi the next root is 2 pi.
  ASSERT_EQ(CVode(in.mem, 10.0, in.y, &t, CV_NORMAL), CV_ROOT_RETURN);
  EXPECT_NEAR(t, 2.0 * M_PI, 1e-6);
  EXPECT_TRUE(in.messages.empty());
}

// At t0 = 1e6 one roundoff is about 2.2e-16 * 1e6 ≈ 2.2e-10, already larger than the 1e-10 gap to
// tout. The solver refuses with CV_TOO_CLOSE and leaves h at zero. An explicit initial step of
// 1e-9 lets the same call succeed and end exactly at tout.
TEST(CvodeSetup, TooCloseLeavesNoStepSizeAndAnExplicitStepRetries) {
  const double y0[] = {1.0};
  TestIntegrator in(1, y0, decay, 1e6, nullptr);
  ASSERT_EQ(CVodeSStolerances(in.mem, 1e-6, 1e-6), CV_SUCCESS);
  double t = 0.0;
  double tout = 1e6 + 1e-10;  // closer than two roundoffs of t
  ASSERT_EQ(CVode(in.mem, tout, in.y, &t, CV_NORMAL), CV_TOO_CLOSE);
  double h = -1.0;
  CVodeGetCurrentStep(in.mem, &h);
  EXPECT_EQ(h, 0.0);
  ASSERT_EQ(CVodeSetInitStep(in.mem, 1e-9), CV_SUCCESS);
  ASSERT_EQ(CVode(in.mem, tout, in.y, &t, CV_NORMAL), CV_SUCCESS);
  EXPECT_EQ(t, tout);
}

// Passing a null handler brings back the default one, which prints to stderr. CVode without
// tolerances then shows its error there.
TEST(CvodeSetup, NullErrorHandlerRestoresTheDefault) {
  const double y0[] = {1.0};
  TestIntegrator in(1, y0, decay, 0.0, nullptr);
  ASSERT_EQ(CVodeSetErrHandlerFn(in.mem, nullptr, nullptr), CV_SUCCESS);
  testing::internal::CaptureStderr();
  double t = 0.0;
  EXPECT_EQ(CVode(in.mem, 1.0, in.y, &t, CV_NORMAL), CV_ILL_INPUT);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\n[CVODE ERROR]  CVode\n  No integration tolerances have been specified.\n\n");
}

TEST(CvodeSetup, WarningsGoToTheDefaultHandlerAsWarnings) {
  const double y0[] = {1.0};
  TestIntegrator in(1, y0, decay, 0.0, nullptr);
  CVodeSetErrHandlerFn(in.mem, nullptr, nullptr);
  // cvErrHandler takes a non-const char*, so the text is kept in a writable array.
  char msg[] = "text";
  testing::internal::CaptureStderr();
  cvErrHandler(CV_WARNING, "CVODE", "CVode", msg, in.mem);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\n[CVODE WARNING]  CVode\n  text\n\n");
}

// The weight is 1 / (rtol * |y| + atol) at the start of the step: 1 / (1e-3 * 2 + 1e-6) = 1 /
// 0.002001 ≈ 499.75. A scale factor of 1 means the tolerances needed no raising. On a memory never
// given CVodeInit, the weights cannot be read and CV_NO_MALLOC is returned.
TEST(CvodeSetup, ErrorWeightsAndToleranceScale) {
  const double y0[] = {2.0};
  TestIntegrator in(1, y0, decay, 0.0, nullptr);
  N_Vector w = N_VNew_Serial(1);
  EXPECT_EQ(CVodeSStolerances(in.mem, 1e-3, 1e-6), CV_SUCCESS);
  double t = 0.0;
  ASSERT_EQ(CVode(in.mem, 0.1, in.y, &t, CV_ONE_STEP), CV_SUCCESS);
  ASSERT_EQ(CVodeGetErrWeights(in.mem, w), CV_SUCCESS);
  // ewt of the current step's start: here zn[0] at the start = 2.
  EXPECT_DOUBLE_EQ(NV_Ith_S(w, 0), 1.0 / (1e-3 * 2.0 + 1e-6));
  double tolsf = 0.0;
  CVodeGetTolScaleFactor(in.mem, &tolsf);
  EXPECT_EQ(tolsf, 1.0);
  N_VDestroy(w);

  void* fresh = CVodeCreate(CV_BDF, CV_NEWTON);
  std::vector<HandlerMessage> messages;
  CVodeSetErrHandlerFn(fresh, recordMessage, &messages);
  N_Vector v = N_VNew_Serial(1);
  EXPECT_EQ(CVodeGetErrWeights(fresh, v), CV_NO_MALLOC);
  N_VDestroy(v);
  CVodeFree(&fresh);
}

// ---- dense solver ------------------------------------------------------------------

struct JacobianCount {
  int calls = 0;
};

// Fills the 1 by 1 Jacobian of decay (df/dy = -1) and counts its calls through the user data.
int countingJacobian(long, double, N_Vector, N_Vector, DlsMat J, void* data, N_Vector, N_Vector,
                     N_Vector) {
  static_cast<JacobianCount*>(data)->calls++;
  denseColumn(J, 0)[0] = -1.0;
  return 0;
}

// Each case first forces a Jacobian at step nstlj, then asks for a set-up at step nst with the
// case's reason and gamma ratio. The table fixes the rules. A Jacobian is re-evaluated on the
// first step, more than 50 steps after the last one, after CV_FAIL_OTHER, and after CV_FAIL_BAD_J
// with a gamma ratio of 1.19. It is kept at 50 steps, after CV_FAIL_BAD_J with a ratio of 1.25,
// and with no failure.
TEST(CvodeDense, JacobianReuseDecisions) {
  struct Case {
    const char* name;
    long nst;
    long nstlj;
    int convfail;
    double gammaRatio;  // gamma / gamma of the last set-up
    bool newJacobian;
  } const cases[] = {
      {"first step", 0, 0, CV_NO_FAILURES, 1.0, true},
      {"50 steps since", 60, 10, CV_NO_FAILURES, 1.0, false},
      {"51 steps since", 61, 10, CV_NO_FAILURES, 1.0, true},
      {"other failure", 12, 10, CV_FAIL_OTHER, 1.0, true},
      {"bad Jacobian, small gamma change", 12, 10, CV_FAIL_BAD_J, 1.19, true},
      {"bad Jacobian, gamma changed by 25 %", 12, 10, CV_FAIL_BAD_J, 1.25, false},
      {"no failure", 12, 10, CV_NO_FAILURES, 1.19, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double y0[] = {1.0};
    JacobianCount count;
    TestIntegrator in(1, y0, decay, 0.0, &count);
    ASSERT_EQ(CVDlsSetDenseJacFn(in.mem, countingJacobian), CVDLS_SUCCESS);
    CVodeMemRec* cv_mem = static_cast<CVodeMemRec*>(in.mem);
    // The linear solver's init is called directly, because these set-ups and solves run without
    // any CVode call.
    ASSERT_EQ(cv_mem->cv_linit(cv_mem), 0);
    N_Vector f = N_VClone(in.y);
    N_Vector w1 = N_VClone(in.y), w2 = N_VClone(in.y), w3 = N_VClone(in.y);
    int jcur = 0;
    // A Jacobian evaluated at step nstlj (reason "other failure" always evaluates).
    cv_mem->cv_nst = c.nstlj;
    // gamma and gammap are equal here, so the forcing set-up sees a ratio of 1. gammap is left at
    // 0.1 afterwards, so the second set-up sees gamma / gammap equal to the case's ratio.
    cv_mem->cv_gamma = cv_mem->cv_gammap = 0.1;
    ASSERT_EQ(cv_mem->cv_lsetup(cv_mem, CV_FAIL_OTHER, in.y, f, &jcur, w1, w2, w3), 0);
    ASSERT_EQ(count.calls, 1);
    count.calls = 0;

    cv_mem->cv_nst = c.nst;
    cv_mem->cv_gamma = 0.1 * c.gammaRatio;
    ASSERT_EQ(cv_mem->cv_lsetup(cv_mem, c.convfail, in.y, f, &jcur, w1, w2, w3), 0);
    EXPECT_EQ(count.calls, c.newJacobian ? 1 : 0);
    EXPECT_EQ(jcur, c.newJacobian ? 1 : 0);
    // The solver's count includes the forced first evaluation, so it reads 2 when the second
    // set-up evaluated again and 1 when it reused the Jacobian.
    EXPECT_EQ(in.counter(CVDlsGetNumJacEvals), c.newJacobian ? 2 : 1);
    // M = 1 - gamma J with J = -1 either way; solve M x = 1 + gamma.
    cv_mem->cv_gamrat = 1.0;
    N_VConst(1.0 + cv_mem->cv_gamma, w1);
    ASSERT_EQ(cv_mem->cv_lsolve(cv_mem, w1, cv_mem->cv_ewt, in.y, f), 0);
    // Both Jacobians are -1, so x = 1 holds with either decision, as long as the matrix was built
    // with the current gamma.
    EXPECT_DOUBLE_EQ(NV_Ith_S(w1, 0), 1.0);
    N_VDestroy(f);
    N_VDestroy(w1);
    N_VDestroy(w2);
    N_VDestroy(w3);
  }
}

// ydot[1] is computed last, as minus the other two derivatives. The three derivatives therefore
// sum to zero, and y1 + y2 + y3 stays at its starting value 1.
int robertson(double, N_Vector y, N_Vector ydot, void*) {
  double y1 = NV_Ith_S(y, 0), y2 = NV_Ith_S(y, 1), y3 = NV_Ith_S(y, 2);
  NV_Ith_S(ydot, 0) = -0.04 * y1 + 1e4 * y2 * y3;
  NV_Ith_S(ydot, 2) = 3e7 * y2 * y2;
  NV_Ith_S(ydot, 1) = -NV_Ith_S(ydot, 0) - NV_Ith_S(ydot, 2);
  return 0;
}

// Column j holds the partial derivatives of robertson's right-hand side with respect to y_j. The
// count lets the test match user calls to the solver's Jacobian count.
int robertsonJacobian(long, double, N_Vector y, N_Vector, DlsMat J, void* data, N_Vector,
                      N_Vector, N_Vector) {
  static_cast<JacobianCount*>(data)->calls++;
  double y2 = NV_Ith_S(y, 1), y3 = NV_Ith_S(y, 2);
  double* c0 = denseColumn(J, 0);
  double* c1 = denseColumn(J, 1);
  double* c2 = denseColumn(J, 2);
  c0[0] = -0.04;
  c0[1] = 0.04;
  c1[0] = 1e4 * y3;
  c1[1] = -1e4 * y3 - 6e7 * y2;
  c1[2] = 6e7 * y2;
  c2[0] = 1e4 * y2;
  c2[1] = -1e4 * y2;
  return 0;
}

// The same stiff problem is run once with difference-quotient Jacobians and once with
// robertsonJacobian. The end states must agree to a relative 1e-6, with an absolute 1e-14 floor
// for the small components. Right-hand-side calls made for difference quotients are counted only
// in the first run.
TEST(CvodeDense, UserJacobianAndDifferenceQuotientsAgree) {
  double results[2][3];
  long dqEvals[2];
  for (int useJac = 0; useJac < 2; useJac++) {
    const double y0[] = {1.0, 0.0, 0.0};
    JacobianCount count;
    TestIntegrator in(3, y0, robertson, 0.0, &count);
    ASSERT_EQ(CVodeSStolerances(in.mem, 1e-8, 1e-14), CV_SUCCESS);
    if (useJac) {
      ASSERT_EQ(CVDlsSetDenseJacFn(in.mem, robertsonJacobian), CVDLS_SUCCESS);
    }
    CVodeSetMaxNumSteps(in.mem, 10000);
    double t = 0.0;
    ASSERT_EQ(CVode(in.mem, 40.0, in.y, &t, CV_NORMAL), CV_SUCCESS);
    for (int i = 0; i < 3; i++) results[useJac][i] = in[i];
    dqEvals[useJac] = in.counter(CVDlsGetNumRhsEvals);
    // Without a user Jacobian the difference-quotient path never calls robertsonJacobian, so its
    // count stays at zero.
    EXPECT_EQ(count.calls, useJac ? in.counter(CVDlsGetNumJacEvals) : 0);
  }
  for (int i = 0; i < 3; i++) EXPECT_NEAR(results[0][i], results[1][i], 1e-6 * results[1][i] + 1e-14);
  EXPECT_GT(dqEvals[0], 0);
  EXPECT_EQ(dqEvals[1], 0);
}

// Before CVDense there is no linear solver memory, so the CVDls calls fail with CVDLS_LMEM_NULL.
// CVDense itself fails before CVodeInit and again when n differs from the vectors' length, giving
// four messages. The first of these comes from the CVDLS module and the third from CVDENSE.
TEST(CvodeDense, AttachChecks) {
  std::vector<HandlerMessage> messages;
  void* mem = CVodeCreate(CV_BDF, CV_NEWTON);
  CVodeSetErrHandlerFn(mem, recordMessage, &messages);
  long n = 0;
  EXPECT_EQ(CVDlsGetNumJacEvals(mem, &n), CVDLS_LMEM_NULL);
  EXPECT_EQ(CVDlsSetDenseJacFn(mem, nullptr), CVDLS_LMEM_NULL);
  EXPECT_EQ(CVDense(mem, 2), CVDLS_ILL_INPUT);  // before CVodeInit
  N_Vector y = N_VNew_Serial(2);
  N_VConst(1.0, y);
  ASSERT_EQ(CVodeInit(mem, oscillator, 0.0, y), CV_SUCCESS);
  EXPECT_EQ(CVDense(mem, 3), CVDLS_ILL_INPUT);  // not the vectors' length
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0].module, "CVDLS");
  EXPECT_EQ(messages[0].function, "CVDlsGetNumJacEvals");
  EXPECT_EQ(messages[0].text, "Linear solver memory is NULL.");
  EXPECT_EQ(messages[0].code, CVDLS_LMEM_NULL);
  EXPECT_EQ(messages[2].module, "CVDENSE");
  EXPECT_EQ(messages[2].function, "CVDense");

  // A second attach frees the first solver (the leak checker watches).
  ASSERT_EQ(CVDense(mem, 2), CVDLS_SUCCESS);
  ASSERT_EQ(CVDense(mem, 2), CVDLS_SUCCESS);
  EXPECT_EQ(CVodeSStolerances(mem, 1e-6, 1e-6), CV_SUCCESS);
  double t = 0.0;
  EXPECT_EQ(CVode(mem, 1.0, y, &t, CV_NORMAL), CV_SUCCESS);

  testing::internal::CaptureStderr();
  // With null memory the message has no handler to go to, so it is printed to stderr.
  EXPECT_EQ(CVDense(nullptr, 2), CVDLS_MEM_NULL);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\n[CVDENSE ERROR]  CVDense\n  Integrator memory is NULL.\n\n");
  N_VDestroy(y);
  CVodeFree(&mem);
}

// Newton iteration needs a linear solver, and none is attached, so the first CVode call fails with
// CV_ILL_INPUT.
TEST(CvodeDense, NewtonWithoutLinearSolverIsRefused) {
  const double y0[] = {1.0};
  void* mem = CVodeCreate(CV_BDF, CV_NEWTON);
  std::vector<HandlerMessage> messages;
  CVodeSetErrHandlerFn(mem, recordMessage, &messages);
  N_Vector y = N_VNew_Serial(1);
  NV_Ith_S(y, 0) = y0[0];
  CVodeInit(mem, decay, 0.0, y);
  CVodeSStolerances(mem, 1e-6, 1e-6);
  double t = 0.0;
  EXPECT_EQ(CVode(mem, 1.0, y, &t, CV_NORMAL), CV_ILL_INPUT);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "The linear solver's solve routine is NULL.");
  N_VDestroy(y);
  CVodeFree(&mem);
}

}  // namespace
