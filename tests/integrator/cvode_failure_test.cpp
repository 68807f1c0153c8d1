// Failure flags of the main routine with their names and the messages that
// reach the error handler.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "integrator/cvode_impl.h"
#include "tests/integrator/cvode_support.h"

namespace {

// Decay whose right-hand side fails from time `failFrom` on with `code`.
struct FailingRhs {
  // Calls at or after this time return `code` instead of a derivative.
  double failFrom;
  // As the cases show, a negative code is unrecoverable and a positive one is recoverable.
  int code;
};

// Before failFrom the system is y' = -y, so the exact solution from y(0) = 1 is exp(-t).
int failingDecay(double t, N_Vector y, N_Vector ydot, void* data) {
  const FailingRhs* rhs = static_cast<const FailingRhs*>(data);
  if (t >= rhs->failFrom) return rhs->code;
  NV_Ith_S(ydot, 0) = -NV_Ith_S(y, 0);
  return 0;
}

std::string flagName(long flag) {
  // The name comes back in malloc'd memory, which is copied and then freed.
  char* name = CVodeGetReturnFlagName(flag);
  std::string text = name;
  free(name);
  return text;
}

// "%lg" of t, as the messages print it.
std::string formatted(const char* format, double t) {
  // Text longer than 255 characters is truncated by snprintf.
  char text[256];
  snprintf(text, sizeof text, format, t);
  return text;
}

TEST(CvodeFailures, RightHandSideFailures) {
  struct Case {
    const char* name;
    FailingRhs rhs;
    double h0;  // initial step; 0 lets the integrator choose
    int flag;
    const char* message;  // a "%lg" takes the time of the failure
  } const cases[] = {
      {"unrecoverable at the start", {0.0, -1}, 0.0, CV_RHSFUNC_FAIL,
       "At t = %lg, the right-hand side routine failed in an unrecoverable manner."},
      {"recoverable at the start", {0.0, 1}, 0.0, CV_FIRST_RHSFUNC_ERR,
       "The right-hand side routine failed at the first call."},
      {"recoverable in the first-step search", {1e-300, 1}, 0.0, CV_REPTD_RHSFUNC_ERR,
       "At t = %lg repeated recoverable right-hand side function errors."},
      {"recoverable in every corrector", {1e-300, 1}, 0.1, CV_REPTD_RHSFUNC_ERR,
       "At t = %lg repeated recoverable right-hand side function errors."},
      {"unrecoverable later", {1.0, -1}, 0.0, CV_RHSFUNC_FAIL,
       "At t = %lg, the right-hand side routine failed in an unrecoverable manner."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double y0[] = {1.0};
    FailingRhs rhs = c.rhs;
    // `rhs` is passed on as the user data that failingDecay receives.
    TestIntegrator in(1, y0, failingDecay, 0.0, &rhs);
    ASSERT_EQ(CVodeSStolerances(in.mem, 1e-6, 1e-10), CV_SUCCESS);
    CVodeSetInitStep(in.mem, c.h0);
    // t starts at -1 so the checks below can see that CVode wrote the return time.
    double t = -1.0;
    ASSERT_EQ(CVode(in.mem, 5.0, in.y, &t, CV_NORMAL), c.flag);
    // The returned time never reaches the failure time; the 1e-9 allows for a failure time of 0.
    EXPECT_LT(t, rhs.failFrom + 1e-9);
    // y still holds the last accepted solution, so it matches exp(-t) at the returned t.
    EXPECT_NEAR(in[0], std::exp(-t), 1e-5);  // the last good solution
    ASSERT_EQ(in.messages.size(), 1u);
    EXPECT_EQ(in.messages[0].code, c.flag);
    EXPECT_EQ(in.messages[0].module, "CVODE");
    EXPECT_EQ(in.messages[0].function, "CVode");
    double tn = 0.0;
    // The message prints the integrator's current time, which is read back after the failure.
    CVodeGetCurrentTime(in.mem, &tn);
    EXPECT_EQ(in.messages[0].text, formatted(c.message, tn));
  }
}

int decay(double, N_Vector y, N_Vector ydot, void*) {
  NV_Ith_S(ydot, 0) = -NV_Ith_S(y, 0);
  return 0;
}

TEST(CvodeFailures, TooMuchWorkKeepsTheLastStep) {
  const double y0[] = {1.0};
  TestIntegrator in(1, y0, decay, 0.0, nullptr);
  // Very tight tolerances force small steps, so ten steps end far short of t = 100.
  ASSERT_EQ(CVodeSStolerances(in.mem, 1e-10, 1e-14), CV_SUCCESS);
  ASSERT_EQ(CVodeSetMaxNumSteps(in.mem, 10), CV_SUCCESS);
  double t = 0.0;
  ASSERT_EQ(CVode(in.mem, 100.0, in.y, &t, CV_NORMAL), CV_TOO_MUCH_WORK);
  EXPECT_EQ(in.counter(CVodeGetNumSteps), 10);
  double tn = 0.0;
  CVodeGetCurrentTime(in.mem, &tn);
  EXPECT_EQ(t, tn);
  EXPECT_NEAR(in[0], std::exp(-t), 1e-8);
  ASSERT_EQ(in.messages.size(), 1u);
  EXPECT_EQ(in.messages[0].text, formatted("At t = %lg, mxstep steps taken before reaching tout.", tn));
  // The limit counts per call: the next call goes on from there.
  ASSERT_EQ(CVode(in.mem, 100.0, in.y, &t, CV_NORMAL), CV_TOO_MUCH_WORK);
  EXPECT_EQ(in.counter(CVodeGetNumSteps), 20);
  EXPECT_EQ(flagName(CV_TOO_MUCH_WORK), "CV_TOO_MUCH_WORK");
}

// Jacobian that always fails with `*data`.
int failingJacobian(long, double, N_Vector, N_Vector, DlsMat, void* data, N_Vector, N_Vector,
                    N_Vector) {
  // `data` points to the code to return, set by each case.
  return *static_cast<int*>(data);
}

// A recoverable Jacobian failure ends in repeated corrector failures with a single message, while
// an unrecoverable one produces two messages: one from the dense solver, then one from CVode.
TEST(CvodeFailures, JacobianFailures) {
  struct Case {
    int jacResult;
    int flag;
    std::vector<std::string> texts;
  } const cases[] = {
      {1, CV_CONV_FAILURE,
       {"At t = 0 and h = %lg, the corrector convergence test failed repeatedly or with |h| = "
        "hmin."}},
      {-1, CV_LSETUP_FAIL,
       {"The Jacobian routine failed in an unrecoverable manner.",
        "At t = 0, the setup routine failed in an unrecoverable manner."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jacResult);
    const double y0[] = {1.0};
    int jacResult = c.jacResult;
    // jacResult becomes the user data that failingJacobian reads.
    TestIntegrator in(1, y0, decay, 0.0, &jacResult);
    ASSERT_EQ(CVodeSStolerances(in.mem, 1e-6, 1e-10), CV_SUCCESS);
    ASSERT_EQ(CVDlsSetDenseJacFn(in.mem, failingJacobian), CVDLS_SUCCESS);
    double t = 0.0;
    ASSERT_EQ(CVode(in.mem, 1.0, in.y, &t, CV_NORMAL), c.flag);
    // No step is accepted, so t stays at t0 = 0.
    EXPECT_EQ(t, 0.0);
    ASSERT_EQ(in.messages.size(), c.texts.size());
    // The expected text prints the step size at the moment of failure, so it is read from the
    // integrator's record.
    double h = static_cast<CVodeMemRec*>(in.mem)->cv_h;
    for (size_t i = 0; i < c.texts.size(); i++)
      EXPECT_EQ(in.messages[i].text, formatted(c.texts[i].c_str(), h));
    if (c.texts.size() == 2) {
      EXPECT_EQ(in.messages[0].module, "CVDENSE");
      EXPECT_EQ(in.messages[0].function, "cvDenseSetup");
      EXPECT_EQ(in.messages[0].code, CVDLS_JACFUNC_UNRECVR);
    }
    long last = 0;
    CVDlsGetLastFlag(in.mem, &last);
    // The linear solver's last flag records whether the Jacobian failure was recoverable.
    EXPECT_EQ(last, c.jacResult > 0 ? CVDLS_JACFUNC_RECVR : CVDLS_JACFUNC_UNRECVR);
  }
}

// A jump of the derivative at t = 1 makes the error test fail there.
int kinked(double t, N_Vector, N_Vector ydot, void*) {
  // The derivative is 0 before t = 1 and 1e3 after, a discontinuity that no polynomial step fits.
  NV_Ith_S(ydot, 0) = t < 1.0 ? 0.0 : 1e3;
  return 0;
}

TEST(CvodeFailures, ErrorTestFailsAtTheSetLimit) {
  const double y0[] = {1.0};
  TestIntegrator in(1, y0, kinked, 0.0, nullptr);
  ASSERT_EQ(CVodeSStolerances(in.mem, 1e-8, 1e-8), CV_SUCCESS);
  // With a limit of 1, the first failed error test ends the call.
  ASSERT_EQ(CVodeSetMaxErrTestFails(in.mem, 1), CV_SUCCESS);
  double t = 0.0;
  ASSERT_EQ(CVode(in.mem, 5.0, in.y, &t, CV_NORMAL), CV_ERR_FAILURE);
  EXPECT_EQ(in.counter(CVodeGetNumErrTestFails), 1);
  ASSERT_EQ(in.messages.size(), 1u);
  CVodeMemRec* cv_mem = static_cast<CVodeMemRec*>(in.mem);
  char expected[256];
  snprintf(expected, sizeof expected,
           "At t = %lg and h = %lg, the error test failed repeatedly or with |h| = hmin.",
           cv_mem->cv_tn, cv_mem->cv_h);
  EXPECT_EQ(in.messages[0].text, expected);
  EXPECT_EQ(flagName(CV_ERR_FAILURE), "CV_ERR_FAILURE");
}

int failingRoot(double t, N_Vector, double* gout, void*) {
  gout[0] = 1.0;
  // Succeeds up to t = 0.5, then fails, so the failure arises while searching for roots after a
  // step.
  return t > 0.5 ? -1 : 0;
}

int failingAtStart(double, N_Vector, double* gout, void*) {
  gout[0] = 1.0;
  // Returns 1 on every call, including the first at t0; the case shows that this positive value
  // also ends in CV_RTFUNC_FAIL.
  return 1;
}

TEST(CvodeFailures, RootFunctionFailures) {
  struct Case {
    CVRootFn g;
    const char* function;
  } const cases[] = {{failingAtStart, "cvRcheck1"}, {failingRoot, "cvRcheck3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    const double y0[] = {1.0};
    TestIntegrator in(1, y0, decay, 0.0, nullptr);
    ASSERT_EQ(CVodeSStolerances(in.mem, 1e-6, 1e-10), CV_SUCCESS);
    ASSERT_EQ(CVodeRootInit(in.mem, 1, c.g), CV_SUCCESS);
    double t = 0.0;
    ASSERT_EQ(CVode(in.mem, 5.0, in.y, &t, CV_NORMAL), CV_RTFUNC_FAIL);
    ASSERT_EQ(in.messages.size(), 1u);
    EXPECT_EQ(in.messages[0].function, c.function);
    // tlo is the left end of the root-search interval, and the message prints it.
    double tlo = static_cast<CVodeMemRec*>(in.mem)->cv_tlo;
    EXPECT_EQ(in.messages[0].text,
              formatted("At t = %lg, the rootfinding routine failed in an unrecoverable manner.", tlo));
  }
  EXPECT_EQ(flagName(CV_RTFUNC_FAIL), "CV_RTFUNC_FAIL");
}

int failingWeights(N_Vector, N_Vector ewt, void* data) {
  // `data` points to two ints: calls made so far and calls allowed. With 3 allowed, calls 1 to 3
  // return 0 and call 4 returns -1.
  int* calls = static_cast<int*>(data);
  // The weights are set to 1e6 whether or not the call fails.
  N_VConst(1e6, ewt);
  return ++*calls > *(calls + 1) ? -1 : 0;
}

TEST(CvodeFailures, IllegalInputsOfTheFirstCall) {
  struct Case {
    const char* name;
    void (*prepare)(void* mem, N_Vector y);
    double tout;
    int flag;
    const char* message;
  } const cases[] = {
      {"no tolerances", [](void*, N_Vector) {}, 1.0, CV_ILL_INPUT,
       "No integration tolerances have been specified."},
      {"zero weights", [](void* mem, N_Vector) { CVodeSStolerances(mem, 0.0, 0.0); }, 1.0,
       CV_ILL_INPUT, "Initial ewt has component(s) equal to zero (illegal)."},
      {"too much accuracy", [](void* mem, N_Vector) { CVodeSStolerances(mem, 1e-30, 1e-300); },
       1.0, CV_TOO_MUCH_ACC, "At t = 0, too much accuracy requested."},
      {"tout at t0", [](void* mem, N_Vector) { CVodeSStolerances(mem, 1e-6, 1e-6); }, 0.0,
       CV_TOO_CLOSE, "tout too close to t0 to start integration."},
      {"h0 against tout",
       [](void* mem, N_Vector) {
         CVodeSStolerances(mem, 1e-6, 1e-6);
         // A negative h0 points against tout - t0 = 1.
         CVodeSetInitStep(mem, -0.1);
       },
       1.0, CV_ILL_INPUT, "h0 and tout - t0 inconsistent."},
      {"stop time behind",
       [](void* mem, N_Vector) {
         CVodeSStolerances(mem, 1e-6, 1e-6);
         // A stop time of -1 lies behind t0 = 0 for forward integration.
         CVodeSetStopTime(mem, -1.0);
       },
       1.0, CV_ILL_INPUT,
       "The value tstop = -1 is behind current t = 0 in the direction of integration."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double y0[] = {1.0};
    TestIntegrator in(1, y0, decay, 0.0, nullptr);
    // Each case sets its inputs after construction and before the first CVode call.
    c.prepare(in.mem, in.y);
    double t = -1.0;
    EXPECT_EQ(CVode(in.mem, c.tout, in.y, &t, CV_NORMAL), c.flag);
    ASSERT_EQ(in.messages.size(), 1u);
    EXPECT_EQ(in.messages[0].text, c.message);
    EXPECT_EQ(in.messages[0].code, c.flag);
  }
  EXPECT_EQ(flagName(CV_TOO_CLOSE), "CV_TOO_CLOSE");
  EXPECT_EQ(flagName(CV_TOO_MUCH_ACC), "CV_TOO_MUCH_ACC");
}

TEST(CvodeFailures, UserWeightFunctionFailures) {
  struct Case {
    int goodCalls;  // calls that succeed before it fails
    const char* message;
  } const cases[] = {
      {0, "The user-provide EwtSet function failed."},
      {3, "At t = %lg, the user-provide EwtSet function failed."},
  };
  for (const Case& c : cases) {
    const double y0[] = {1.0};
    // counts[0] counts calls and counts[1] is the number allowed before failing.
    int counts[2] = {0, c.goodCalls};
    TestIntegrator in(1, y0, decay, 0.0, counts);
    ASSERT_EQ(CVodeWFtolerances(in.mem, failingWeights), CV_SUCCESS);
    double t = 0.0;
    // Both cases return CV_ILL_INPUT; only the later failure puts a time in the message.
    EXPECT_EQ(CVode(in.mem, 10.0, in.y, &t, CV_NORMAL), CV_ILL_INPUT);
    ASSERT_EQ(in.messages.size(), 1u);
    double tn = 0.0;
    CVodeGetCurrentTime(in.mem, &tn);
    EXPECT_EQ(in.messages[0].text, formatted(c.message, tn));
    EXPECT_EQ(t, tn);
  }
}

TEST(CvodeFailures, IllegalArgumentsOfCVode) {
  const double y0[] = {1.0};
  TestIntegrator in(1, y0, decay, 0.0, nullptr);
  ASSERT_EQ(CVodeSStolerances(in.mem, 1e-6, 1e-6), CV_SUCCESS);
  double t = 0.0;
  // A zero-length vector gives the length mismatch of the last case.
  N_Vector shorter = N_VNew_Serial(0);
  struct Case {
    N_Vector yout;
    double* tret;
    int itask;
    const char* message;
  } const cases[] = {
      {nullptr, &t, CV_NORMAL, "yout = NULL illegal."},
      {in.y, nullptr, CV_NORMAL, "tret = NULL illegal."},
      {in.y, &t, 3, "Illegal value for itask."},
      {shorter, &t, CV_NORMAL, "yout has another length than y0 (illegal)."},
  };
  for (const Case& c : cases) {
    // Messages are cleared before each case so that exactly one is expected per case.
    in.messages.clear();
    EXPECT_EQ(CVode(in.mem, 1.0, c.yout, c.tret, c.itask), CV_ILL_INPUT);
    ASSERT_EQ(in.messages.size(), 1u);
    EXPECT_EQ(in.messages[0].text, c.message);
  }
  N_VDestroy(shorter);
  // Nothing was spoilt: the integration runs.
  EXPECT_EQ(CVode(in.mem, 1.0, in.y, &t, CV_NORMAL), CV_SUCCESS);

  testing::internal::CaptureStderr();
  // With no memory there is no error handler, so the message goes to stderr, where it is captured.
  EXPECT_EQ(CVode(nullptr, 1.0, in.y, &t, CV_NORMAL), CV_MEM_NULL);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\n[CVODE ERROR]  CVode\n  cvode_mem = NULL illegal.\n\n");

  // Created but never initialised with CVodeInit; the handler records into a local vector.
  void* fresh = CVodeCreate(CV_BDF, CV_NEWTON);
  std::vector<HandlerMessage> messages;
  CVodeSetErrHandlerFn(fresh, recordMessage, &messages);
  EXPECT_EQ(CVode(fresh, 1.0, in.y, &t, CV_NORMAL), CV_NO_MALLOC);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Attempt to call before CVodeInit.");
  CVodeFree(&fresh);
}

TEST(CvodeFailures, InterpolationArguments) {
  const double y0[] = {1.0};
  TestIntegrator in(1, y0, decay, 0.0, nullptr);
  ASSERT_EQ(CVodeSStolerances(in.mem, 1e-6, 1e-6), CV_SUCCESS);
  double t = 0.0;
  // One step leaves a last step of size hu that ends at tn.
  ASSERT_EQ(CVode(in.mem, 1.0, in.y, &t, CV_ONE_STEP), CV_SUCCESS);
  CVodeMemRec* cv_mem = static_cast<CVodeMemRec*>(in.mem);
  double tn = cv_mem->cv_tn;
  double hu = cv_mem->cv_hu;
  N_Vector dky = N_VNew_Serial(1);
  // tfuzz is 100 machine epsilons scaled by |tn| + |hu|; e.g. tn = hu = 1e-4 gives about 4.4e-18.
  // Points up to half of it outside [tn - hu, tn] are still accepted.
  double tfuzz = 100.0 * 2.220446049250313e-16 * (std::fabs(tn) + std::fabs(hu));
  EXPECT_EQ(CVodeGetDky(in.mem, tn + 0.5 * tfuzz, 0, dky), CV_SUCCESS);
  EXPECT_EQ(CVodeGetDky(in.mem, tn - hu - 0.5 * tfuzz, 0, dky), CV_SUCCESS);

  struct Case {
    double t;
    int k;
    N_Vector v;
    int flag;
  } const cases[] = {
      {tn, -1, dky, CV_BAD_K},
      {tn, cv_mem->cv_q + 1, dky, CV_BAD_K},
      {tn + 2.0 * tfuzz + hu, 0, dky, CV_BAD_T},
      {tn, 0, nullptr, CV_BAD_DKY},
  };
  for (const Case& c : cases) {
    in.messages.clear();
    EXPECT_EQ(CVodeGetDky(in.mem, c.t, c.k, c.v), c.flag);
    ASSERT_EQ(in.messages.size(), 1u);
    EXPECT_EQ(in.messages[0].function, "CVodeGetDky");
  }
  char expected[256];
  // The message reports the bad t together with the interval bounds tn - hu and tn.
  double tbad = tn + 2.0 * tfuzz + hu;
  snprintf(expected, sizeof expected,
           "Illegal value for t.t = %lg is not between tcur - hu = %lg and tcur = %lg.", tbad,
           tn - hu, tn);
  in.messages.clear();
  CVodeGetDky(in.mem, tbad, 0, dky);
  EXPECT_EQ(in.messages[0].text, expected);
  N_VDestroy(dky);
}

TEST(CvodeFailures, StopTimeReturn) {
  const double y0[] = {1.0};
  TestIntegrator in(1, y0, decay, 0.0, nullptr);
  ASSERT_EQ(CVodeSStolerances(in.mem, 1e-8, 1e-12), CV_SUCCESS);
  ASSERT_EQ(CVodeSetStopTime(in.mem, 1.5), CV_SUCCESS);
  double t = 0.0;
  ASSERT_EQ(CVode(in.mem, 5.0, in.y, &t, CV_NORMAL), CV_TSTOP_RETURN);
  // The stop time cuts the call short, and t is exactly 1.5.
  EXPECT_EQ(t, 1.5);
  EXPECT_NEAR(in[0], std::exp(-1.5), 1e-7);
  // The stop time is used up; integration goes on to tout.
  ASSERT_EQ(CVode(in.mem, 5.0, in.y, &t, CV_NORMAL), CV_SUCCESS);
  EXPECT_EQ(t, 5.0);
  EXPECT_EQ(flagName(CV_TSTOP_RETURN), "CV_TSTOP_RETURN");
}

}  // namespace
