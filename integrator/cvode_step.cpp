// One internal BDF step: prediction, Newton corrector, local error test,
// failure recovery, and the choice of the next step size and order; the
// first step size; failure reports.
#include "integrator/cvode_impl.h"

namespace {

const double ONEPSM = 1.000001;   // |h| <= hmin * ONEPSM counts as the minimum step
const double ETACF = 0.25;        // step factor after a corrector failure
const double ETAMIN = 0.1;        // smallest step factor after an error-test failure
const double ETAMXF = 0.2;        // largest factor after repeated error-test failures
const double THRESH = 1.5;        // smaller step increases are not taken
const double BIAS1 = 6.0;         // safety factor for order q-1
const double BIAS2 = 6.0;         // for order q
const double BIAS3 = 10.0;        // for order q+1
// Added under each root that turns an error norm into a step factor, so the factor stays finite
// when the norm is zero: with dsm = 0 the factor is 1 / 1e-6 = 1e6, which cvSetEta then cuts back
// with etamax and hmax.
const double ADDON = 1e-6;
const int MXNEF1 = 3;             // error-test failures before the order is lowered
// From the second error-test failure in one step on, the step factor is also capped at ETAMXF.
const int SMALL_NEF = 2;
const int LONG_WAIT = 10;         // wait after a restart at order 1
const double CRDOWN = 0.3;        // decay of the convergence-rate estimate
const double DGMAX = 0.3;         // gamma change that forces a linear set-up
const double RDIV = 2.0;          // divergence ratio of the Newton iteration
const long MSBP = 20;             // steps between linear set-ups

// First step size.
const double HLB_FACTOR = 100.0;
// HUB_FACTOR serves twice in cvUpperBoundH0: as the fraction of the distance to tout, and as the
// weight of |y| added to the tolerance.
const double HUB_FACTOR = 0.1;
const double H_BIAS = 0.5;
// Bounds both the outer refinement loop in cvHin and its inner retries after recoverable f
// failures.
const int MAX_ITERS = 4;
const double POINT2 = 0.2;

// With a NaN argument the comparison fails and b is returned.
double maxOf(double a, double b) { return a > b ? a : b; }
double minOf(double a, double b) { return a < b ? a : b; }

// ---- history array --------------------------------------------------------------

// zn[j] *= eta^j; h becomes hscale * eta.
void cvRescale(CVodeMem cv_mem) {
  // Column j holds a term scaled by h^j, so it is multiplied by eta^j; with eta = 0.5 and q = 2,
  // zn[1] is halved and zn[2] quartered. The new h comes from hscale, the size the array is
  // currently scaled to, which may differ from cv_h.
  double factor = cv_mem->cv_eta;
  for (int j = 1; j <= cv_mem->cv_q; j++) {
    N_VScale(factor, cv_mem->cv_zn[j], cv_mem->cv_zn[j]);
    factor *= cv_mem->cv_eta;
  }
  cv_mem->cv_h = cv_mem->cv_hscale * cv_mem->cv_eta;
  cv_mem->cv_next_h = cv_mem->cv_h;
  cv_mem->cv_hscale = cv_mem->cv_h;
}

void cvPredict(CVodeMem cv_mem) {
  cv_mem->cv_tn += cv_mem->cv_h;
  // The step is clipped so tn never passes tstop in the direction of integration.
  if (cv_mem->cv_tstopset && (cv_mem->cv_tn - cv_mem->cv_tstop) * cv_mem->cv_h > 0.0)
    cv_mem->cv_tn = cv_mem->cv_tstop;
  int q = cv_mem->cv_q;
  // Repeated Pascal-triangle sums shift the history to tn + h. For q = 2 the columns a, b, c
  // become a+b+c, b+2c and c.
  for (int k = 1; k <= q; k++)
    for (int j = q; j >= k; j--)
      N_VLinearSum(1.0, cv_mem->cv_zn[j - 1], 1.0, cv_mem->cv_zn[j], cv_mem->cv_zn[j - 1]);
}

// Undoes cvPredict.
void cvRestore(CVodeMem cv_mem, double saved_t) {
  // tn is set from saved_t rather than by subtracting h, which also undoes the tstop clip.
  cv_mem->cv_tn = saved_t;
  int q = cv_mem->cv_q;
  // The same loop order with subtraction is the exact inverse: from a+b+c, b+2c, c it gives back
  // a, b and c.
  for (int k = 1; k <= q; k++)
    for (int j = q; j >= k; j--)
      N_VLinearSum(1.0, cv_mem->cv_zn[j - 1], -1.0, cv_mem->cv_zn[j], cv_mem->cv_zn[j - 1]);
}

// Raises the order of the history array by one; the correction kept in
// zn[qmax] supplies the new column.
void cvIncreaseBDF(CVodeMem cv_mem) {
  double* l = cv_mem->cv_l;
  int q = cv_mem->cv_q;
  // l is reused here as scratch for the coefficients that spread the new column into columns 2 to
  // q.
  for (int i = 0; i <= cv_mem->cv_qmax; i++) l[i] = 0.0;
  l[2] = 1.0;
  double alpha1 = 1.0;
  double prod = 1.0;
  double xiold = 1.0;
  double alpha0 = -1.0;
  double hsum = cv_mem->cv_hscale;
  if (q > 1) {
    for (int j = 1; j < q; j++) {
      hsum += cv_mem->cv_tau[j + 1];
      double xi = hsum / cv_mem->cv_hscale;
      prod *= xi;
      alpha0 -= 1.0 / (j + 1);
      alpha1 += 1.0 / xi;
      for (int i = j + 2; i >= 2; i--) l[i] = l[i] * xiold + l[i - 1];
      xiold = xi;
    }
  }
  double a1 = (-alpha0 - alpha1) / prod;
  int L = cv_mem->cv_L;
  // Requires that cvCompleteStep or cvChooseEta has stored a correction in zn[indx_acor]. Called
  // before q is raised, so zn[L] = zn[q+1] is the new column.
  N_VScale(a1, cv_mem->cv_zn[cv_mem->cv_indx_acor], cv_mem->cv_zn[L]);
  for (int j = 2; j <= q; j++)
    N_VLinearSum(l[j], cv_mem->cv_zn[L], 1.0, cv_mem->cv_zn[j], cv_mem->cv_zn[j]);
}

// Removes the part of zn[q] from columns 2 to q-1; the caller then lowers q, which drops zn[q].
void cvDecreaseBDF(CVodeMem cv_mem) {
  double* l = cv_mem->cv_l;
  int q = cv_mem->cv_q;
  for (int i = 0; i <= cv_mem->cv_qmax; i++) l[i] = 0.0;
  l[2] = 1.0;
  double hsum = 0.0;
  for (int j = 1; j <= q - 2; j++) {
    hsum += cv_mem->cv_tau[j];
    double xi = hsum / cv_mem->cv_hscale;
    for (int i = j + 2; i >= 2; i--) l[i] = l[i] * xi + l[i - 1];
  }
  for (int j = 2; j < q; j++)
    N_VLinearSum(-l[j], cv_mem->cv_zn[q], 1.0, cv_mem->cv_zn[j], cv_mem->cv_zn[j]);
}

void cvAdjustOrder(CVodeMem cv_mem, int deltaq) {
  // At q = 2 the decrease would touch no column anyway, since its loops over j run empty; deltaq
  // values other than ±1 do nothing.
  if (cv_mem->cv_q == 2 && deltaq != 1) return;
  if (deltaq == 1) cvIncreaseBDF(cv_mem);
  else if (deltaq == -1) cvDecreaseBDF(cv_mem);
}

void cvAdjustParams(CVodeMem cv_mem) {
  if (cv_mem->cv_qprime != cv_mem->cv_q) {
    // The order is adjusted while cv_q still holds the old order, as cvIncreaseBDF and
    // cvDecreaseBDF expect.
    cvAdjustOrder(cv_mem, cv_mem->cv_qprime - cv_mem->cv_q);
    cv_mem->cv_q = cv_mem->cv_qprime;
    cv_mem->cv_L = cv_mem->cv_q + 1;
    // qwait counts down once per completed step, so the order is held for L steps.
    cv_mem->cv_qwait = cv_mem->cv_L;
  }
  cvRescale(cv_mem);
}

// ---- method coefficients ----------------------------------------------------------

void cvSetTqBDF(CVodeMem cv_mem, double hsum, double alpha0, double alpha0_hat, double xi_inv,
                double xistar_inv) {
  double* tq = cv_mem->cv_tq;
  int q = cv_mem->cv_q;
  double a1 = 1.0 - alpha0_hat + alpha0;
  double a2 = 1.0 + q * a1;
  // tq[2] is the error constant: cvDoErrorTest passes a step when acnrm * tq[2] <= 1. At q = 1, a1
  // = 1 and a2 = 2, so tq[2] = 0.5.
  tq[2] = sunAbs(a1 / (alpha0 * a2));
  // cvCompleteStep keeps this ratio in saved_tq5 for cvComputeEtaqp1.
  tq[5] = sunAbs(a2 * xistar_inv / (cv_mem->cv_l[q] * xi_inv));
  // tq[1] and tq[3] are needed only when qwait is 1, because qwait reaches 0 at the end of this
  // step and cvPrepareNextStep then compares orders with them.
  if (cv_mem->cv_qwait == 1) {
    if (q > 1) {
      double c = xistar_inv / cv_mem->cv_l[q];
      double a3 = alpha0 + 1.0 / q;
      double a4 = alpha0_hat + xi_inv;
      double cpinv = (1.0 - a4 + a3) / a3;
      tq[1] = sunAbs(c * cpinv);
    } else {
      tq[1] = 1.0;
    }
    // The extra past step tau[q] widens the span for the order q+1 constant.
    hsum += cv_mem->cv_tau[q];
    xi_inv = cv_mem->cv_h / hsum;
    double a5 = alpha0 - 1.0 / (q + 1);
    double a6 = alpha0_hat - xi_inv;
    double cppinv = (1.0 - a6 + a5) / a2;
    tq[3] = sunAbs(cppinv / (xi_inv * (q + 2) * a5));
  }
  // tq[4] is the convergence threshold that cvNewtonIteration divides by.
  tq[4] = cv_mem->cv_nlscoef / tq[2];
}

void cvSetBDF(CVodeMem cv_mem) {
  double* l = cv_mem->cv_l;
  int q = cv_mem->cv_q;
  double h = cv_mem->cv_h;
  // For q = 1 the loop is skipped: l = {1, 1}, alpha0 = alpha0_hat = -1 and both xi ratios are 1.
  l[0] = l[1] = 1.0;
  double xi_inv = 1.0;
  double xistar_inv = 1.0;
  for (int i = 2; i <= q; i++) l[i] = 0.0;
  double alpha0 = -1.0;
  double alpha0_hat = -1.0;
  double hsum = h;
  if (q > 1) {
    for (int j = 2; j < q; j++) {
      hsum += cv_mem->cv_tau[j - 1];
      // xi_inv is h over the span of the current step plus the last j-1 steps in tau.
      xi_inv = h / hsum;
      alpha0 -= 1.0 / j;
      for (int i = j; i >= 1; i--) l[i] += l[i - 1] * xi_inv;
    }
    alpha0 -= 1.0 / q;
    xistar_inv = -l[1] - alpha0;
    hsum += cv_mem->cv_tau[q - 1];
    xi_inv = h / hsum;
    alpha0_hat = -l[1] - xi_inv;
    for (int i = q; i >= 1; i--) l[i] += l[i - 1] * xistar_inv;
  }
  cvSetTqBDF(cv_mem, hsum, alpha0, alpha0_hat, xi_inv, xistar_inv);
}

void cvSet(CVodeMem cv_mem) {
  cvSetBDF(cv_mem);
  cv_mem->cv_rl1 = 1.0 / cv_mem->cv_l[1];
  cv_mem->cv_gamma = cv_mem->cv_h * cv_mem->cv_rl1;
  // On the first step gammap is seeded so that gamrat starts at 1.
  if (cv_mem->cv_nst == 0) cv_mem->cv_gammap = cv_mem->cv_gamma;
  // gamrat compares gamma with its value at the last linear set-up; cvNlsNewton forces a set-up
  // when it drifts by more than DGMAX.
  cv_mem->cv_gamrat = cv_mem->cv_nst > 0 ? cv_mem->cv_gamma / cv_mem->cv_gammap : 1.0;
}

// ---- corrector -----------------------------------------------------------------------

int cvNewtonIteration(CVodeMem cv_mem) {
  // On entry ftemp holds f at the predicted zn[0], and acor is zero; each pass adds the solved
  // correction to acor and sets y = zn[0] + acor.
  double delp = 0.0;
  int m = 0;
  cv_mem->cv_mnewt = 0;
  for (;;) {
    // residual b = gamma f - (zn[1]/l1 + acor)
    N_VLinearSum(cv_mem->cv_rl1, cv_mem->cv_zn[1], 1.0, cv_mem->cv_acor, cv_mem->cv_tempv);
    N_VLinearSum(cv_mem->cv_gamma, cv_mem->cv_ftemp, -1.0, cv_mem->cv_tempv, cv_mem->cv_tempv);
    int retval = cv_mem->cv_lsolve(cv_mem, cv_mem->cv_tempv, cv_mem->cv_ewt, cv_mem->cv_y,
                                   cv_mem->cv_ftemp);
    cv_mem->cv_nni++;
    // A negative result from lsolve cannot be recovered; a positive one is retried with a fresh
    // Jacobian if one is possible.
    if (retval < 0) return CV_LSOLVE_FAIL;
    if (retval > 0) {
      if (!cv_mem->cv_jcur && cv_mem->cv_setupNonNull) return TRY_AGAIN;
      return CONV_FAIL;
    }
    double del = N_VWrmsNorm(cv_mem->cv_tempv, cv_mem->cv_ewt);
    N_VLinearSum(1.0, cv_mem->cv_acor, 1.0, cv_mem->cv_tempv, cv_mem->cv_acor);
    N_VLinearSum(1.0, cv_mem->cv_zn[0], 1.0, cv_mem->cv_acor, cv_mem->cv_y);

    // From the second pass on, crate tracks the ratio of successive corrections and decays by
    // CRDOWN at most.
    if (m > 0) cv_mem->cv_crate = maxOf(CRDOWN * cv_mem->cv_crate, del / delp);
    // Example: del = 0.01, crate = 0.5 and tq[4] = 0.1 give dcon = 0.05, so the iteration has
    // converged.
    double dcon = del * minOf(1.0, cv_mem->cv_crate) / cv_mem->cv_tq[4];
    if (dcon <= 1.0) {
      // On the first pass acor equals the single correction, so its norm is del.
      cv_mem->cv_acnrm = m == 0 ? del : N_VWrmsNorm(cv_mem->cv_acor, cv_mem->cv_ewt);
      cv_mem->cv_jcur = 0;
      return CV_SUCCESS;
    }
    cv_mem->cv_mnewt = ++m;
    // Gives up at maxcor passes, or from the second pass when a correction more than doubles.
    if (m == cv_mem->cv_maxcor || (m >= 2 && del > RDIV * delp)) {
      if (!cv_mem->cv_jcur && cv_mem->cv_setupNonNull) return TRY_AGAIN;
      return CONV_FAIL;
    }
    delp = del;
    retval = cv_mem->cv_f(cv_mem->cv_tn, cv_mem->cv_y, cv_mem->cv_ftemp, cv_mem->cv_user_data);
    cv_mem->cv_nfe++;
    if (retval < 0) return CV_RHSFUNC_FAIL;
    if (retval > 0) {
      if (!cv_mem->cv_jcur && cv_mem->cv_setupNonNull) return TRY_AGAIN;
      return RHSFUNC_RECVR;
    }
  }
}

int cvNlsNewton(CVodeMem cv_mem, int nflag) {
  // Tells lsetup why it is called: no failure on the first call or after an error-test failure;
  // any other earlier failure otherwise.
  int convfail = (nflag == FIRST_CALL || nflag == PREV_ERR_FAIL) ? CV_NO_FAILURES : CV_FAIL_OTHER;
  bool callSetup = false;
  if (cv_mem->cv_setupNonNull) {
    // A set-up is forced after a corrector or error-test failure, on the first step, after MSBP
    // steps, or when gamma has drifted by more than DGMAX, for example when gamrat is 1.35.
    callSetup = nflag == PREV_CONV_FAIL || nflag == PREV_ERR_FAIL || cv_mem->cv_nst == 0 ||
                cv_mem->cv_nst >= cv_mem->cv_nstlp + MSBP ||
                sunAbs(cv_mem->cv_gamrat - 1.0) > DGMAX;
  } else {
    // With no set-up routine, crate = 1 makes the convergence test use del alone.
    cv_mem->cv_crate = 1.0;
  }
  for (;;) {
    // f is evaluated again at the predicted value on each pass, including the retry after
    // TRY_AGAIN.
    int retval = cv_mem->cv_f(cv_mem->cv_tn, cv_mem->cv_zn[0], cv_mem->cv_ftemp,
                              cv_mem->cv_user_data);
    cv_mem->cv_nfe++;
    if (retval < 0) return CV_RHSFUNC_FAIL;
    if (retval > 0) return RHSFUNC_RECVR;

    if (callSetup) {
      int ier = cv_mem->cv_lsetup(cv_mem, convfail, cv_mem->cv_zn[0], cv_mem->cv_ftemp,
                                  &cv_mem->cv_jcur, cv_mem->cv_acor, cv_mem->cv_y,
                                  cv_mem->cv_tempv);
      cv_mem->cv_nsetups++;
      callSetup = false;
      // These are reset and nstlp recorded before ier is checked, so MSBP counts from this set-up
      // even when it fails.
      cv_mem->cv_gamrat = cv_mem->cv_crate = 1.0;
      cv_mem->cv_gammap = cv_mem->cv_gamma;
      cv_mem->cv_nstlp = cv_mem->cv_nst;
      if (ier < 0) return CV_LSETUP_FAIL;
      if (ier > 0) return CONV_FAIL;
    }

    N_VConst(0.0, cv_mem->cv_acor);
    N_VScale(1.0, cv_mem->cv_zn[0], cv_mem->cv_y);
    int ier = cvNewtonIteration(cv_mem);
    if (ier != TRY_AGAIN) return ier;
    // A stale Jacobian may be the cause: try once more with a fresh one.
    callSetup = true;
    // The retry tells lsetup that the Jacobian is suspect.
    convfail = CV_FAIL_BAD_J;
  }
}

// After a failed corrector: restore, shrink the step, or give up.
int cvHandleNFlag(CVodeMem cv_mem, int* nflagPtr, double saved_t, int* ncfPtr) {
  int nflag = *nflagPtr;
  if (nflag == CV_SUCCESS) return DO_ERROR_TEST;
  // Every failure is counted and undoes the prediction before the kind is looked at.
  cv_mem->cv_ncfn++;
  cvRestore(cv_mem, saved_t);
  if (nflag == CV_LSETUP_FAIL) return CV_LSETUP_FAIL;
  if (nflag == CV_LSOLVE_FAIL) return CV_LSOLVE_FAIL;
  if (nflag == CV_RHSFUNC_FAIL) return CV_RHSFUNC_FAIL;

  (*ncfPtr)++;
  // etamax = 1 marks a failure in this step; cvPrepareNextStep reads it to keep h and q
  // afterwards.
  cv_mem->cv_etamax = 1.0;
  if (sunAbs(cv_mem->cv_h) <= cv_mem->cv_hmin * ONEPSM || *ncfPtr == cv_mem->cv_maxncf) {
    if (nflag == CONV_FAIL) return CV_CONV_FAILURE;
    if (nflag == RHSFUNC_RECVR) return CV_REPTD_RHSFUNC_ERR;
  }
  // The step shrinks by ETACF but not below hmin: h = 1e-3 and hmin = 5e-4 give eta = 0.5.
  cv_mem->cv_eta = maxOf(ETACF, cv_mem->cv_hmin / sunAbs(cv_mem->cv_h));
  *nflagPtr = PREV_CONV_FAIL;
  cvRescale(cv_mem);
  return PREDICT_AGAIN;
}

// ---- error test ------------------------------------------------------------------------

int cvDoErrorTest(CVodeMem cv_mem, int* nflagPtr, double saved_t, int* nefPtr, double* dsmPtr) {
  double dsm = cv_mem->cv_acnrm * cv_mem->cv_tq[2];
  *dsmPtr = dsm;
  if (dsm <= 1.0) return CV_SUCCESS;

  (*nefPtr)++;
  cv_mem->cv_netf++;
  *nflagPtr = PREV_ERR_FAIL;
  cvRestore(cv_mem, saved_t);
  // Fails at the minimum step or after maxnef error-test failures in this step.
  if (sunAbs(cv_mem->cv_h) <= cv_mem->cv_hmin * ONEPSM || *nefPtr == cv_mem->cv_maxnef)
    return CV_ERR_FAILURE;

  cv_mem->cv_etamax = 1.0;
  double hminRatio = cv_mem->cv_hmin / sunAbs(cv_mem->cv_h);
  if (*nefPtr <= MXNEF1) {
    // Example: dsm = 4 at q = 1 (L = 2) gives 1 / sqrt(24), about 0.204; from the second failure
    // on this is capped to 0.2.
    double eta = 1.0 / (sunPowerR(BIAS2 * dsm, 1.0 / cv_mem->cv_L) + ADDON);
    eta = maxOf(ETAMIN, maxOf(eta, hminRatio));
    if (*nefPtr >= SMALL_NEF) eta = minOf(eta, ETAMXF);
    cv_mem->cv_eta = eta;
    cvRescale(cv_mem);
    return TRY_AGAIN;
  }

  // Repeated failures: lower the order, or at order 1 restart the history.
  if (cv_mem->cv_q > 1) {
    cv_mem->cv_eta = maxOf(ETAMIN, hminRatio);
    // Called before q is lowered so that it sees the old order; L = q followed by q-- keeps L = q
    // + 1.
    cvAdjustOrder(cv_mem, -1);
    cv_mem->cv_L = cv_mem->cv_q;
    cv_mem->cv_q--;
    cv_mem->cv_qwait = cv_mem->cv_L;
    cvRescale(cv_mem);
    return TRY_AGAIN;
  }
  // At order 1 the history is rebuilt instead of rescaled: h shrinks directly and zn[1] is set
  // from a fresh f at the restored tn.
  cv_mem->cv_eta = maxOf(ETAMIN, hminRatio);
  cv_mem->cv_h *= cv_mem->cv_eta;
  cv_mem->cv_next_h = cv_mem->cv_h;
  cv_mem->cv_hscale = cv_mem->cv_h;
  // LONG_WAIT holds order 1 for that many steps.
  cv_mem->cv_qwait = LONG_WAIT;
  int retval = cv_mem->cv_f(cv_mem->cv_tn, cv_mem->cv_zn[0], cv_mem->cv_tempv,
                            cv_mem->cv_user_data);
  cv_mem->cv_nfe++;
  if (retval < 0) return CV_RHSFUNC_FAIL;
  // A recoverable f error here leaves nothing to retry with, so it is final.
  if (retval > 0) return CV_UNREC_RHSFUNC_ERR;
  N_VScale(cv_mem->cv_h, cv_mem->cv_tempv, cv_mem->cv_zn[1]);
  return TRY_AGAIN;
}

// ---- after a successful step --------------------------------------------------------------

void cvCompleteStep(CVodeMem cv_mem) {
  cv_mem->cv_nst++;
  cv_mem->cv_hu = cv_mem->cv_h;
  cv_mem->cv_qu = cv_mem->cv_q;
  int q = cv_mem->cv_q;
  // tau keeps the recent step sizes, newest in tau[1]; cvSetBDF and cvComputeEtaqp1 read them.
  for (int i = q; i >= 2; i--) cv_mem->cv_tau[i] = cv_mem->cv_tau[i - 1];
  // At q = 1 the shift loop is empty, so the previous step is copied into tau[2] by hand.
  if (q == 1 && cv_mem->cv_nst > 1) cv_mem->cv_tau[2] = cv_mem->cv_tau[1];
  cv_mem->cv_tau[1] = cv_mem->cv_h;
  // Applies the converged correction to every column, weighted by l.
  for (int j = 0; j <= q; j++)
    N_VLinearSum(cv_mem->cv_l[j], cv_mem->cv_acor, 1.0, cv_mem->cv_zn[j], cv_mem->cv_zn[j]);
  cv_mem->cv_qwait--;
  // One step before an order change is considered, the correction and tq[5] are kept for
  // cvComputeEtaqp1 and cvIncreaseBDF.
  if (cv_mem->cv_qwait == 1 && q != cv_mem->cv_qmax) {
    // Keep the correction for a possible order increase.
    N_VScale(1.0, cv_mem->cv_acor, cv_mem->cv_zn[cv_mem->cv_qmax]);
    cv_mem->cv_saved_tq5 = cv_mem->cv_tq[5];
    cv_mem->cv_indx_acor = cv_mem->cv_qmax;
  }
}

void cvSetEta(CVodeMem cv_mem) {
  // Small gains are not worth rescaling the history: 1.4 becomes 1.
  if (cv_mem->cv_eta < THRESH) {
    cv_mem->cv_eta = 1.0;
    cv_mem->cv_hprime = cv_mem->cv_h;
    return;
  }
  cv_mem->cv_eta = minOf(cv_mem->cv_eta, cv_mem->cv_etamax);
  // Caps eta by etamax and then so that |h| * eta <= hmax: h = 0.4, hmax = 1 and eta = 3 give eta
  // = 2.5 and hprime = 1.0.
  cv_mem->cv_eta /= maxOf(1.0, sunAbs(cv_mem->cv_h) * cv_mem->cv_hmax_inv * cv_mem->cv_eta);
  cv_mem->cv_hprime = cv_mem->cv_h * cv_mem->cv_eta;
}

double cvComputeEtaqm1(CVodeMem cv_mem) {
  int q = cv_mem->cv_q;
  // Returning 0 at order 1 means a decrease can never win in cvChooseEta, whose winner must reach
  // THRESH.
  if (q <= 1) return 0.0;
  double ddn = N_VWrmsNorm(cv_mem->cv_zn[q], cv_mem->cv_ewt) * cv_mem->cv_tq[1];
  return 1.0 / (sunPowerR(BIAS1 * ddn, 1.0 / q) + ADDON);
}

double cvComputeEtaqp1(CVodeMem cv_mem) {
  if (cv_mem->cv_q == cv_mem->cv_qmax || cv_mem->cv_saved_tq5 == 0.0) return 0.0;
  // cquot rescales the correction kept one step earlier to the current step size, so its
  // difference with acor estimates the next derivative.
  double cquot = (cv_mem->cv_tq[5] / cv_mem->cv_saved_tq5) *
                 sunPowerI(cv_mem->cv_h / cv_mem->cv_tau[2], cv_mem->cv_L);
  N_VLinearSum(-cquot, cv_mem->cv_zn[cv_mem->cv_qmax], 1.0, cv_mem->cv_acor, cv_mem->cv_tempv);
  double dup = N_VWrmsNorm(cv_mem->cv_tempv, cv_mem->cv_ewt) * cv_mem->cv_tq[3];
  return 1.0 / (sunPowerR(BIAS3 * dup, 1.0 / (cv_mem->cv_L + 1)) + ADDON);
}

// On a tie, keeping the order wins over a decrease, and a decrease wins over an increase.
void cvChooseEta(CVodeMem cv_mem, double etaqm1, double etaq, double etaqp1) {
  double etam = maxOf(etaqm1, maxOf(etaq, etaqp1));
  if (etam < THRESH) {
    cv_mem->cv_eta = 1.0;
    cv_mem->cv_qprime = cv_mem->cv_q;
    return;
  }
  if (etam == etaq) {
    cv_mem->cv_eta = etaq;
    cv_mem->cv_qprime = cv_mem->cv_q;
  } else if (etam == etaqm1) {
    cv_mem->cv_eta = etaqm1;
    cv_mem->cv_qprime = cv_mem->cv_q - 1;
  } else {
    cv_mem->cv_eta = etaqp1;
    cv_mem->cv_qprime = cv_mem->cv_q + 1;
    // The order increase needs this step's correction.
    N_VScale(1.0, cv_mem->cv_acor, cv_mem->cv_zn[cv_mem->cv_qmax]);
  }
}

void cvPrepareNextStep(CVodeMem cv_mem, double dsm) {
  // A failure in this step: keep order and size for now.
  if (cv_mem->cv_etamax == 1.0) {
    if (cv_mem->cv_qwait < 2) cv_mem->cv_qwait = 2;
    cv_mem->cv_qprime = cv_mem->cv_q;
    cv_mem->cv_hprime = cv_mem->cv_h;
    cv_mem->cv_eta = 1.0;
    return;
  }
  double etaq = 1.0 / (sunPowerR(BIAS2 * dsm, 1.0 / cv_mem->cv_L) + ADDON);
  // While qwait is nonzero only the step size is revised.
  if (cv_mem->cv_qwait != 0) {
    cv_mem->cv_eta = etaq;
    cv_mem->cv_qprime = cv_mem->cv_q;
    cvSetEta(cv_mem);
    return;
  }
  // After a comparison the order is held for at least two more steps.
  cv_mem->cv_qwait = 2;
  double etaqm1 = cvComputeEtaqm1(cv_mem);
  double etaqp1 = cvComputeEtaqp1(cv_mem);
  cvChooseEta(cv_mem, etaqm1, etaq, etaqp1);
  cvSetEta(cv_mem);
}

// ---- first step size ---------------------------------------------------------------------

double cvUpperBoundH0(CVodeMem cv_mem, double tdist) {
  // tempv and acor serve as scratch here, so their contents are lost.
  N_Vector temp1 = cv_mem->cv_tempv;
  N_Vector temp2 = cv_mem->cv_acor;
  N_VAbs(cv_mem->cv_zn[0], temp2);
  cv_mem->cv_efun(cv_mem->cv_zn[0], temp1, cv_mem->cv_e_data);
  N_VInv(temp1, temp1);
  // After N_VInv, temp1 holds tolerances taken from the error weights, plus 0.1 |y|.
  N_VLinearSum(HUB_FACTOR, temp2, 1.0, temp1, temp1);
  N_VAbs(cv_mem->cv_zn[1], temp2);
  N_VDiv(temp2, temp1, temp1);
  double hub_inv = N_VMaxNorm(temp1);
  double hub = HUB_FACTOR * tdist;
  // hub is 0.1 of the distance to tout, lowered so that no component of h |y'| exceeds its
  // tolerance.
  if (hub * hub_inv > 1.0) hub = 1.0 / hub_inv;
  return hub;
}

// Weighted norm of the second derivative estimated over hg; the f result.
int cvYddNorm(CVodeMem cv_mem, double hg, double* yddnrm) {
  // Takes an explicit Euler step of size hg and uses (f - y') / hg as the second-derivative
  // estimate; ewt must already be set.
  N_VLinearSum(hg, cv_mem->cv_zn[1], 1.0, cv_mem->cv_zn[0], cv_mem->cv_y);
  int retval = cv_mem->cv_f(cv_mem->cv_tn + hg, cv_mem->cv_y, cv_mem->cv_tempv,
                            cv_mem->cv_user_data);
  cv_mem->cv_nfe++;
  // A nonzero f result is passed back and the norm is left unset.
  if (retval != 0) return retval;
  N_VLinearSum(1.0, cv_mem->cv_tempv, -1.0, cv_mem->cv_zn[1], cv_mem->cv_tempv);
  N_VScale(1.0 / hg, cv_mem->cv_tempv, cv_mem->cv_tempv);
  *yddnrm = N_VWrmsNorm(cv_mem->cv_tempv, cv_mem->cv_ewt);
  return 0;
}

}  // namespace

// ---- the step -------------------------------------------------------------------------------

int cvStep(CVodeMem cv_mem) {
  double saved_t = cv_mem->cv_tn;
  int ncf = 0;
  int nef = 0;
  int nflag = FIRST_CALL;
  double dsm = 0.0;

  // A size or order chosen at the end of the previous step is applied only after the first step.
  if (cv_mem->cv_nst > 0 && cv_mem->cv_hprime != cv_mem->cv_h) cvAdjustParams(cv_mem);

  for (;;) {
    cvPredict(cv_mem);
    // The coefficients are rebuilt after each prediction, since a retry may have changed h or q.
    cvSet(cv_mem);
    nflag = cvNlsNewton(cv_mem, nflag);
    int kflag = cvHandleNFlag(cv_mem, &nflag, saved_t, &ncf);
    if (kflag == PREDICT_AGAIN) continue;
    if (kflag != DO_ERROR_TEST) return kflag;

    int eflag = cvDoErrorTest(cv_mem, &nflag, saved_t, &nef, &dsm);
    if (eflag == TRY_AGAIN) continue;
    if (eflag != CV_SUCCESS) return eflag;
    break;
  }

  cvCompleteStep(cv_mem);
  cvPrepareNextStep(cv_mem, dsm);
  // Reset after cvPrepareNextStep has read the failure marker.
  cv_mem->cv_etamax = ETAMX_STEP;
  // acor now holds the estimated local error.
  N_VScale(cv_mem->cv_tq[2], cv_mem->cv_acor, cv_mem->cv_acor);
  return CV_SUCCESS;
}

int cvHin(CVodeMem cv_mem, double tout) {
  double tn = cv_mem->cv_tn;
  double tdiff = tout - tn;
  if (tdiff == 0.0) return CV_TOO_CLOSE;
  int sign = tdiff > 0.0 ? 1 : -1;
  double tdist = sunAbs(tdiff);
  double tround = cv_mem->cv_uround * maxOf(sunAbs(tn), sunAbs(tout));
  // Too close when tout lies within two rounding units of tn.
  if (tdist < 2.0 * tround) return CV_TOO_CLOSE;

  double hlb = HLB_FACTOR * tround;
  double hub = cvUpperBoundH0(cv_mem, tdist);
  // The starting guess is the geometric mean of the bounds; if they cross, it is used as is.
  double hg = sunSqrt(hlb * hub);
  if (hub < hlb) {
    cv_mem->cv_h = sign == -1 ? -hg : hg;
    return CV_SUCCESS;
  }

  // Iterate on hg until the estimate of h = sqrt(2 / ||y''||) settles.
  bool hnewOK = false;
  double hs = hg;
  double hnew = hg;
  double yddnrm = 0.0;
  for (int count1 = 1; count1 <= MAX_ITERS; count1++) {
    bool hgOK = false;
    for (int count2 = 1; count2 <= MAX_ITERS; count2++) {
      int retval = cvYddNorm(cv_mem, hg * sign, &yddnrm);
      if (retval < 0) return CV_RHSFUNC_FAIL;
      if (retval == 0) {
        hgOK = true;
        break;
      }
      // After four recoverable failures in a row the outer pass fails.
      hg *= POINT2;  // recoverable f failure: try closer to tn
    }
    if (!hgOK) {
      // Such failure in the first two passes is reported; later the last good hg, kept in hs, is
      // used.
      if (count1 <= 2) return CV_REPTD_RHSFUNC_ERR;
      hnew = hs;
      break;
    }
    hs = hg;
    if (hnewOK || count1 == MAX_ITERS) {
      hnew = hg;
      break;
    }
    // sqrt(2 / yddnrm) is used when it is below hub, otherwise sqrt(hg * hub); yddnrm = 200 gives
    // 0.1.
    hnew = yddnrm * hub * hub > 2.0 ? sunSqrt(2.0 / yddnrm) : sunSqrt(hg * hub);
    double hrat = hnew / hg;
    if (hrat > 0.5 && hrat < 2.0) hnewOK = true;
    // A jump of more than 2 after the first pass is not trusted, so hg is kept.
    if (count1 > 1 && hrat > 2.0) {
      hnew = hg;
      hnewOK = true;
    }
    hg = hnew;
  }

  // Half the estimate, clamped to [hlb, hub].
  double h0 = H_BIAS * hnew;
  if (h0 < hlb) h0 = hlb;
  if (h0 > hub) h0 = hub;
  cv_mem->cv_h = sign == -1 ? -h0 : h0;
  return CV_SUCCESS;
}

int cvHandleFailure(CVodeMem cv_mem, int flag) {
  double tn = cv_mem->cv_tn;
  double h = cv_mem->cv_h;
  // Each known flag is reported once with t and h; any other flag is returned without a message.
  switch (flag) {
    case CV_ERR_FAILURE:
      cvProcessError(cv_mem, flag, "CVODE", "CVode",
                     "At t = %lg and h = %lg, the error test failed repeatedly or with |h| = hmin.",
                     tn, h);
      break;
    case CV_CONV_FAILURE:
      cvProcessError(cv_mem, flag, "CVODE", "CVode",
                     "At t = %lg and h = %lg, the corrector convergence test failed repeatedly "
                     "or with |h| = hmin.",
                     tn, h);
      break;
    case CV_LSETUP_FAIL:
      cvProcessError(cv_mem, flag, "CVODE", "CVode",
                     "At t = %lg, the setup routine failed in an unrecoverable manner.", tn);
      break;
    case CV_LSOLVE_FAIL:
      cvProcessError(cv_mem, flag, "CVODE", "CVode",
                     "At t = %lg, the solve routine failed in an unrecoverable manner.", tn);
      break;
    case CV_RHSFUNC_FAIL:
      cvProcessError(cv_mem, flag, "CVODE", "CVode",
                     "At t = %lg, the right-hand side routine failed in an unrecoverable manner.",
                     tn);
      break;
    case CV_UNREC_RHSFUNC_ERR:
      cvProcessError(cv_mem, flag, "CVODE", "CVode",
                     "At t = %lg, the right-hand side failed in a recoverable manner, but no "
                     "recovery is possible.",
                     tn);
      break;
    case CV_REPTD_RHSFUNC_ERR:
      cvProcessError(cv_mem, flag, "CVODE", "CVode",
                     "At t = %lg repeated recoverable right-hand side function errors.", tn);
      break;
    case CV_RTFUNC_FAIL:
      cvProcessError(cv_mem, flag, "CVODE", "CVode",
                     "At t = %lg, the rootfinding routine failed in an unrecoverable manner.", tn);
      break;
    case CV_TOO_CLOSE:
      cvProcessError(cv_mem, flag, "CVODE", "CVode", "tout too close to t0 to start integration.");
      break;
    default:
      break;
  }
  // The flag is returned unchanged, so callers can pass its value on.
  return flag;
}
