/*
 * Drives a trust-region dogleg solver for n nonlinear equations by reverse communication. Each
 * call of nlSolveCore loads the persistent state from the caller's work and iwork, then dispatches
 * on *status, the code of what the caller just evaluated. It runs phases until one needs a
 * residual, a Jacobian or a difference-quotient point, then saves the state and returns that
 * request in *status (0 when finished). One solve goes from residual through Jacobian, row scaling
 * and QR to dogleg steps, whose trials update the step bound, the convergence tests, and a Broyden
 * update or a fresh Jacobian. For n == 1, sign bracketing and bisection helpers take part.
 */
#include "solvers/nonlinear_core.h"

#include <cmath>

#include "diagnostics/interrupt_console.h"
#include "solvers/nonlinear_kernels.h"
#include "solvers/nonlinear_messages.h"
#include "solvers/nonlinear_numeric_jacobian.h"
#include "solvers/nonlinear_recovery.h"
#include "solvers/nonlinear_reports.h"

namespace {

// The interrupt console shows the iterate as the solver's reports do.
[[maybe_unused]] const bool iteratePrinterSet = (setInterruptVectorPrinter(nlPrintVector), true);

const double kEpsilon = 2.220446049250313e-16;
const double kLargest = 1.7976931348623157e308;

// Step acceptance and trust-region control (as the published hybrid method).
const double kAcceptRatio = 1e-4;
// Ratio bands: below 0.1 the bound shrinks, at or above 0.5 it may grow, and within 0.1 of 1 it is
// set to twice the step.
const double kPoorRatio = 0.1;
const double kGoodRatio = 0.5;
const double kUnitRatioBand = 0.1;
// Shrink of the step bound after a poor step; after a first trial point
// whose residual could not be evaluated (or was huge) it shrinks much more.
const double kShrink = 0.5;
const double kShrinkFirstFailure = 0.01;
// A failed evaluation is stored as the largest double, so it always exceeds this.
const double kHugeTrialNorm = 1e30;
// Progress measures: an actual reduction below these is slow.
const double kSlowReduction = 0.001;
const double kSlowJacobianReduction = 0.1;
// Patience limits.
const int kFailuresBeforeJacobian = 3;
const int kSlowJacobianLimit = 10;
const int kSlowIterationLimit = 45;
const int kForceNewtonSlowLimit = 5;
const int kCentralDifferencesFrom = 6;
// From this many slow Jacobians on, the column scaling may only decrease.
const int kScalingFreezeFrom = 6;
// A trial residual this many times larger than the current one is not used
// for the Broyden update.
const double kBroydenGrowthLimit = 10.0;
// Below this residual norm the factorisation is no longer updated.
const double kUpdateResidualFloor = 5e-12;

// Request codes 11..19 form a countdown of trial steps; reaching 10 ends the solve.
enum { kCountdownBase = 10, kCountdownHigh = 19 };

// A NaN norm fails the comparison and also becomes the largest double, so it can never look like
// progress.
double safeNorm(int n, const double* v) {
  const double r = nlNorm(n, v);
  return (r >= 0.0) ? r : kLargest;  // also replaces NaN
}

// The slot indices must match saveState exactly; a new persistent field needs the same slot in
// both.
void loadState(const NlCoreArgs* a, NlState* s) {
  const double* w = a->work;
  const int* iw = a->iwork;
  s->actualReduction = w[0];
  s->stepBound = w[1];
  s->residualNorm = w[2];
  s->trialNorm = w[3];
  s->stepNorm = w[4];
  s->predictedReduction = w[5];
  s->ratio = w[6];
  s->retryFactor = w[14];
  s->retryStep = w[15];
  s->retryBaseNorm = w[16];
  s->xNegative = w[17];
  s->xPositive = w[18];
  s->nfev = iw[0];
  s->njev = iw[1];
  s->info = iw[2];
  s->iteration = iw[3];
  s->zeroRows = iw[4];
  s->compareAnalytic = iw[7];
  s->failCount = iw[8];
  s->successCount = iw[9];
  s->slowCount = iw[10];
  s->slowJacobianCount = iw[11];
  s->numericStatus = iw[12];
  s->useSuppliedPending = iw[13];
  s->freshJacobian = iw[14];
  s->singular = iw[15];
  s->retryIndex = iw[18];
  s->bracketBits = iw[19];
}

void saveState(const NlCoreArgs* a, const NlState* s) {
  double* w = a->work;
  int* iw = a->iwork;
  w[0] = s->actualReduction;
  w[1] = s->stepBound;
  w[2] = s->residualNorm;
  w[3] = s->trialNorm;
  w[4] = s->stepNorm;
  w[5] = s->predictedReduction;
  w[6] = s->ratio;
  w[14] = s->retryFactor;
  w[15] = s->retryStep;
  w[16] = s->retryBaseNorm;
  w[17] = s->xNegative;
  w[18] = s->xPositive;
  iw[0] = s->nfev;
  iw[1] = s->njev;
  iw[2] = s->info;
  iw[3] = s->iteration;
  iw[4] = s->zeroRows;
  iw[7] = s->compareAnalytic;
  iw[8] = s->failCount;
  iw[9] = s->successCount;
  iw[10] = s->slowCount;
  iw[11] = s->slowJacobianCount;
  iw[12] = s->numericStatus;
  iw[13] = s->useSuppliedPending;
  iw[14] = s->freshJacobian;
  iw[15] = s->singular;
  iw[18] = s->retryIndex;
  iw[19] = s->bracketBits;
}

// Codes -40..-20 reuse the factorisation and scaling kept from the previous solve.
bool isReuseStart(int status) { return status >= -40 && status <= -20; }

// A start code clears the state of the previous solve, except what a reuse
// start continues from (factorisation, scaling, pivots).
void resetForStart(const NlCoreArgs* a, int* status) {
  // Also clears work slots 7 and 8, which are not part of the loaded state.
  for (int k = 0; k <= 8; ++k) a->work[k] = 0.0;
  const bool reuse = isReuseStart(*status);
  for (int k = 0; k < 20; ++k) {
    // iwork slots 4..6 survive a reuse start.
    if (reuse && k >= 4 && k <= 6) continue;
    a->iwork[k] = 0;
  }
  if (reuse) {
    // Codes -40..-31 become -30..-21, e.g. -35 becomes -25. For n > 1 they also set the bit that
    // makes three failed steps end the solve (see trialEvaluated).
    if (*status < -30) {
      *status += 10;
      if (a->n != 1) a->iwork[19] = 1;  // three failed steps end the solve
    }
  } else {
    // A fresh start drops the row scaling; a reuse start needs it to rescale f.
    for (int i = 0; i < a->n; ++i) a->rowScale[i] = 1.0;
    a->work[NL_W_CLEARED] = 0.0;
  }
  if (a->countdownState) *a->countdownState = 0;
}

bool inputIsProper(const NlCoreArgs* a) {
  const int n = a->n;
  if (a->mode != 1 && a->mode != 2) return false;
  // The structured-Jacobian variant is not supported.
  if (a->structResidual || a->structJacobian) return false;
  // The negated comparisons also reject a NaN tolerance or factor.
  if (n <= 0 || !(a->acceptTolerance >= 0.0) || a->maxEvaluations <= 0) return false;
  if (a->ml < 0 || a->mu < 0 || !(a->factor > 0.0) || a->ldJ < n) return false;
  // R is packed as n(n+1)/2 entries (10 for n = 4), computed in long long so large n cannot
  // overflow int.
  if (static_cast<long long>(a->lr) < static_cast<long long>(n) * (n + 1) / 2) return false;
  if (a->nominal)
    for (int j = 0; j < n; ++j)
      if (!(a->nominal[j] > 0.0)) return false;
  return true;
}

// info 10 marks a running solve. Start codes -40..-10 come with the residual already in f; other
// codes ask for it (answer 1).
NlPhase start(const NlCoreArgs* a, NlState* s) {
  s->nfev = 0;
  s->njev = 0;
  s->info = 0;
  if (!inputIsProper(a)) return NL_PHASE_END_UNSCALED;
  s->iteration = 1;
  s->info = 10;
  s->successCount = 0;
  s->failCount = 0;
  s->slowCount = 0;
  s->slowJacobianCount = 0;
  s->useSuppliedPending = 1;
  if (s->status >= -40 && s->status <= -10) return NL_PHASE_RESIDUAL;
  return nlAnswer(s, 1);
}

// A new Jacobian at x, where f holds the caller's residual. Without a
// caller's Jacobian it is made from difference quotients; otherwise the
// caller is asked for it, and a copy of f stays in w4 in case that
// evaluation fails.
NlPhase askForJacobian(const NlCoreArgs* a, NlState* s) {
  // Mode 2, or a recovery switch to difference quotients (retryIndex -1), never asks the caller
  // for a Jacobian.
  s->freshJacobian = 1;
  if (a->mode == 2 || s->retryIndex == -1) return nlStartNumericJacobian(a, s, 0);
  for (int i = 0; i < a->n; ++i) a->w4[i] = a->f[i];
  return nlAnswer(s, 2);
}

void unscaleResidual(const NlCoreArgs* a) {
  for (int i = 0; i < a->n; ++i) a->f[i] /= a->rowScale[i];
}

NlPhase residualAtX(const NlCoreArgs* a, NlState* s, bool counted) {
  const int n = a->n;
  // A residual reached through a recovery strategy was counted there, and
  // its sign (if any) recorded.
  if (!counted) {
    s->nfev += 1;
    if (n == 1) nlRecordSign(a, s);
  }
  s->freshJacobian = 1;

  // Q was formed in J by nlFormQ, so qtf = Q^T f needs no new factorisation. Codes map as -20 to 2
  // and -21..-30 to 11..20, e.g. -25 to 15.
  if (s->status >= -30 && s->status <= -20) {
    // Reuse of the previous factorisation: Q is in J, R, scaling and pivots
    // in the workspaces.
    for (int i = 0; i < n; ++i) a->f[i] *= a->rowScale[i];
    s->residualNorm = safeNorm(n, a->f);
    for (int j = 0; j < n; ++j) {
      double sum = 0.0;
      for (int i = 0; i < n; ++i) sum += a->J[i + j * a->ldJ] * a->f[i];
      a->qtf[j] = sum;
    }
    for (int j = 0; j < n; ++j) a->w3[j] = a->diag[j] * a->x[j];
    s->stepBound = a->factor;
    s->status = s->status == -20 ? 2 : -10 - s->status;
    return NL_PHASE_STEP;
  }

  if (a->mode == 2 || s->retryIndex == -1) {
    // A Jacobian supplied with the start code is used once before difference quotients take over.
    if (a->useSuppliedFirst && s->useSuppliedPending == 1) {
      s->useSuppliedPending = 0;
      return NL_PHASE_JACOBIAN;
    }
    return nlStartNumericJacobian(a, s, a->mode == 1);
  }

  if (s->status >= -19 && s->status <= -11) {
    // Supplied with the start code; -12..-19 start a countdown.
    s->njev += 1;
    // The Jacobian arrived with the start code, so it is counted here. -11 maps to 2 and -12..-19
    // to 11..18, e.g. -15 to 14.
    s->status = s->status == -11 ? 2 : -1 - s->status;
    return NL_PHASE_JACOBIAN;
  }
  return askForJacobian(a, s);
}

NlPhase numericColumn(const NlCoreArgs* a, NlState* s, bool evaluated) {
  // Pending asks for the next point (answer 3); a failed point ends with info 4.
  int status = evaluated ? NL_NUMJAC_PENDING : NL_NUMJAC_FAILED;
  if (!evaluated && nlDebugIterationLog(a)) nlMessage("Error for numeric Jacobian");
  nlNumericJacobian(&status, a->n, a->n, a->x, a->f, a->J, a->ldJ, a->ml, a->mu, a->nominal,
                    a->w4, a->w3, a->work + NL_W_NUMJAC, a->iwork + NL_I_NUMJAC,
                    s->slowJacobianCount >= kCentralDifferencesFrom, nlDebugLog(a), a->names,
                    s->compareAnalytic);
  s->numericStatus = status;
  if (status == NL_NUMJAC_PENDING) return nlAnswer(s, 3);
  if (status == NL_NUMJAC_FAILED) {
    if (nlDebugLog(a)) nlMessage("Cannot evaluate numeric Jacobian");
    s->info = 4;
    return NL_PHASE_END_UNSCALED;
  }
  const int columns = a->ml + a->mu + 1;
  // Banded difference quotients cost at most ml + mu + 1 residuals, e.g. 3 for ml = mu = 1 and n =
  // 10.
  s->nfev += columns < a->n ? columns : a->n;
  return NL_PHASE_JACOBIAN;
}

NlPhase jacobianAtX(const NlCoreArgs* a, NlState* s) {
  const int n = a->n;
  // For a scalar equation the derivative-sign helper may take over the next phase.
  if (n == 1) {
    const NlPhase p = nlDerivativeSign(a, s);
    if (p != NL_PHASE_CONTINUE) return p;
  }

  // Row scaling by the magnitude of each equation's linearisation.
  s->zeroRows = 0;
  const bool debug = nlDebugLog(a);
  const bool debugIteration = nlDebugIterationLog(a);
  for (int i = 0; i < n; ++i) {
    double sum = 0.0;
    for (int j = 0; j < n; ++j)
      sum += std::fabs(a->J[i + j * a->ldJ]) * (std::fabs(a->x[j]) + nlNominal(a, j));
    const double scale = 1.0 / (1.0 + sum);
    a->rowScale[i] = scale;
    for (int j = 0; j < n; ++j) a->J[i + j * a->ldJ] *= scale;
    if (debugIteration) nlMessageFormat("Residual scale row %d, J_sum=%g", i + 1, sum);
    if (sum == 0.0) {
      if (debug && !debugIteration) nlMessageFormat("Row %d of Jacobian is zero", i + 1);
      // Counts zero rows whose residual is also zero. A zero row with non-zero residual sets n +
      // 1, which the guard then keeps, e.g. n = 3 gives 4.
      if (s->zeroRows <= n) s->zeroRows = a->f[i] == 0.0 ? s->zeroRows + 1 : n + 1;
    }
  }
  // f is scaled like J, so every norm from here on is of the scaled system.
  for (int i = 0; i < n; ++i) a->f[i] *= a->rowScale[i];
  s->residualNorm = safeNorm(n, a->f);

  // Column-pivoted QR: Householder vectors in J, R's diagonal in w1.
  nlQRFactor(n, n, a->J, a->ldJ, 1, a->pivots, n, a->w1, a->w2, a->w3, a->names, a->x,
             a->flags);

  const NlPhase p = nlSingularJacobian(a, s);
  return p == NL_PHASE_CONTINUE ? NL_PHASE_FACTORED : p;
}

void resetColumnScaling(const NlCoreArgs* a, bool onlyWhereSmaller) {
  for (int j = 0; j < a->n; ++j) {
    const double d = 1.0 / (std::fabs(a->x[j]) + nlNominal(a, j));
    if (!onlyWhereSmaller || d < a->diag[j]) a->diag[j] = d;
  }
}

NlPhase afterFactorisation(const NlCoreArgs* a, NlState* s) {
  const int n = a->n;
  const int ld = a->ldJ;
  double* J = a->J;
  // Retries are over; a switch to difference quotients holds for the rest
  // of the solve.
  if (s->retryIndex > 0) s->retryIndex = 0;
  // Only the first iteration sets the column scaling from scratch and resets the bound to factor.
  if (s->iteration == 1) {
    resetColumnScaling(a, false);
    s->stepBound = a->factor;
  }

  // qtf = Q^T f with the Householder vectors left in J.
  for (int i = 0; i < n; ++i) a->qtf[i] = a->f[i];
  // Each Householder vector v_j is applied as qtf[j..] += v_j * (-(v_j . qtf) / v_j[j]); a zero
  // leading entry means no reflection.
  for (int j = 0; j < n; ++j) {
    const double* vj = J + j * ld;
    if (vj[j] == 0.0) continue;
    double sum = 0.0;
    for (int i = j; i < n; ++i) sum += vj[i] * a->qtf[i];
    const double t = -sum / vj[j];
    for (int i = j; i < n; ++i) a->qtf[i] += vj[i] * t;
  }

  // R packed by rows; its diagonal came back in w1.
  s->singular = 0;
  // Row i holds its diagonal then the n-i-1 entries to the right. For n = 3, row 0 is R[0..2], row
  // 1 R[3..4] and row 2 R[5], n(n+1)/2 in all.
  int l = 0;
  for (int i = 0; i < n; ++i) {
    a->R[l++] = a->w1[i];
    if (a->w1[i] == 0.0) s->singular = 1;
    for (int j = i + 1; j < n; ++j) a->R[l++] = J[i + j * ld];
  }
  // Q overwrites the Householder vectors; the Broyden rotations and a later reuse start need it
  // explicit.
  nlFormQ(n, n, J, ld, a->w3);

  // After kScalingFreezeFrom slow Jacobians a scale may only decrease.
  resetColumnScaling(a, s->slowJacobianCount >= kScalingFreezeFrom);
  return NL_PHASE_STEP;
}

NlPhase step(const NlCoreArgs* a, NlState* s) {
  const int n = a->n;
  // Forcing the Newton step stops once five slow iterations have accumulated.
  nlDoglegStep(n, a->R, a->lr, a->diag, a->qtf, s->stepBound, a->w1, a->w2, a->w3, a->pivots,
               a->forceNewton && s->slowCount < kForceNewtonSlowLimit);
  // With a bracket on both sides the scalar case may replace the step by bisection.
  if (n == 1 && (s->bracketBits & 3) == 3) nlBisectionStep(a, s);

  for (int j = 0; j < n; ++j) {
    // After the negation w1 is the step, w2 the trial point and w3 the scaled step.
    a->w1[j] = -a->w1[j];
    a->w2[j] = a->x[j] + a->w1[j];
    a->w3[j] = a->diag[j] * a->w1[j];
  }
  s->stepNorm = safeNorm(n, a->w3);
  // On the first iteration the bound never exceeds the first step.
  if (s->iteration == 1 && s->stepNorm < s->stepBound) s->stepBound = s->stepNorm;

  // The current x and f are kept in w3 and w4 while the caller evaluates the trial in x.
  for (int j = 0; j < n; ++j) {
    a->w3[j] = a->x[j];
    a->w4[j] = a->f[j];
    a->x[j] = a->w2[j];
  }

  int status = s->status;
  int* countdown = a->countdownState;
  if ((status == 2 || status == 3 || status == 4) && countdown &&
      *countdown > kCountdownBase && *countdown <= kCountdownHigh) {
    status = *countdown;
    if (status >= kCountdownBase + 2) status -= 1;
  }
  // A countdown code is lowered each step and returned as the request. For example, 11 becomes 10,
  // and the solve ends with info 1.
  if (status >= kCountdownBase && status <= kCountdownHigh) {
    status -= 1;
    if (status == kCountdownBase) {
      // The countdown ran out: the last step stays unevaluated in x.
      s->info = 1;
      return NL_PHASE_END;
    }
    if (countdown) *countdown = status;
    return nlAnswer(s, status);
  }
  return nlAnswer(s, 4);
}

NlPhase trialEvaluated(const NlCoreArgs* a, NlState* s, bool evaluated) {
  const int n = a->n;
  if (evaluated && n == 1) nlRecordSign(a, s);

  // Swaps back: w4 gets the scaled trial residual, f the current one, w2 the trial point, x the
  // current point.
  for (int i = 0; i < n; ++i) {
    const double saved = a->w4[i];
    a->w4[i] = a->rowScale[i] * a->f[i];
    a->f[i] = saved;
    a->w2[i] = a->x[i];
    a->x[i] = a->w3[i];
  }
  // A failed trial still costs an evaluation.
  s->nfev += 1;
  if (evaluated) {
    s->trialNorm = safeNorm(n, a->w4);
    if (nlDebugIterationLog(a)) nlMessageValue("Scaled residual", s->trialNorm);
  } else {
    s->trialNorm = kLargest;
    if (nlDebugIterationLog(a)) nlMessage("Handled error by setting error to max");
  }
  if (n == 1) nlBisectionTrial(a, s);

  // Actual and predicted reductions and their ratio.
  const double fnorm = s->residualNorm;
  // Example: norms 2 and 1 give 1 - 0.25 = 0.75. No decrease gives -1.
  s->actualReduction = -1.0;
  if (s->trialNorm < fnorm) {
    const double q = s->trialNorm / fnorm;
    s->actualReduction = 1.0 - q * q;
  }
  // The linear model's residual qtf + R p, taken in the permuted order; pivots index w1 from zero.
  int l = 0;
  for (int i = 0; i < n; ++i) {
    double sum = 0.0;
    for (int j = i; j < n; ++j) sum += a->R[l++] * a->w1[a->pivots[j]];
    a->w3[i] = a->qtf[i] + sum;
  }
  const double predicted = nlNorm(n, a->w3);
  s->predictedReduction = 0.0;
  if (predicted < fnorm) {
    const double q = predicted / fnorm;
    s->predictedReduction = 1.0 - q * q;
  }
  // A failed trial, or no predicted decrease, counts as ratio 0.
  s->ratio = (evaluated && s->predictedReduction > 0.0)
                 ? s->actualReduction / s->predictedReduction
                 : 0.0;
  if (nlDebugIterationLog(a) && s->predictedReduction >= 0.0) {
    nlMessageValue("Old Residual", fnorm);
    // Turns the squared reduction back into a relative decrease of the norm.
    nlMessageValue("Predicted relative decrease", 1.0 - std::sqrt(1.0 - s->predictedReduction));
    if (s->trialNorm == kLargest)
      nlMessage("Failed to evaluate");
    else
      nlMessageValue("Actual relative decrease", 1.0 - s->trialNorm / fnorm);
  }

  // Step bound.
  if (s->ratio < kPoorRatio) {
    s->failCount += 1;
    s->successCount = 0;
    // A first trial that failed (stored as largest) or came out huge shrinks the bound to 1%.
    const bool firstFailed = s->iteration == 1 && s->trialNorm > kHugeTrialNorm;
    s->stepBound *= firstFailed ? kShrinkFirstFailure : kShrink;
  } else {
    s->failCount = 0;
    s->successCount += 1;
    if (s->ratio >= kGoodRatio || s->successCount >= 2)
      s->stepBound = std::fmax(s->stepBound, 2.0 * s->stepNorm);
    // Example: stepNorm 0.3 with ratio 0.95 sets the bound to exactly 0.6, even when that lowers
    // it.
    if (std::fabs(s->ratio - 1.0) <= kUnitRatioBand) s->stepBound = 2.0 * s->stepNorm;
  }

  // Accept the trial point.
  if (s->ratio >= kAcceptRatio) {
    for (int j = 0; j < n; ++j) {
      a->x[j] = a->w2[j];
      a->w2[j] = a->diag[j] * a->x[j];
      a->f[j] = a->w4[j];
    }
    s->iteration += 1;
    s->info = 10;
    s->residualNorm = s->trialNorm;
  }

  // slowCount counts steps with actual reduction under 0.001. slowJacobianCount counts steps just
  // after a fresh Jacobian that reduced by less than 0.1.
  s->slowCount += 1;
  if (s->actualReduction >= kSlowReduction) s->slowCount = 0;
  if (s->freshJacobian) s->slowJacobianCount += 1;
  if (s->actualReduction >= kSlowJacobianReduction) s->slowJacobianCount = 0;

  // Convergence and stop tests.
  const double A = a->convergenceTolerance;
  const double B = a->acceptTolerance;
  // The tests use the residual after acceptance.
  if ((s->stepNorm <= A && s->residualNorm <= A) || s->residualNorm == 0.0) {
    s->info = 1;
    return NL_PHASE_END;
  }
  // info 1 set by a scalar helper also ends the solve.
  if (s->info == 1) return NL_PHASE_END;
  // Later stop codes overwrite earlier ones, and the accept tolerance can still turn any of them
  // into success.
  if (s->nfev >= a->maxEvaluations) s->info = 2;
  // Example: bound 1e-14 and step 1e-16 give 0.1 * 1e-15 = 1e-16, under eps, so info 3.
  const double resolution = 0.1 * std::fmax(0.1 * s->stepBound, s->stepNorm);
  if (resolution <= kEpsilon) {
    s->info = 3;
    if (nlDebugLog(a)) nlMessageValue("Cannot reach precision since step bound is", resolution);
  }
  // Equality makes the code fire when the count first reaches the limit.
  if (s->slowJacobianCount == kSlowJacobianLimit) {
    s->info = 4;
    if (nlDebugLog(a)) nlMessage("Too many Jacobian evaluations due to slow iterations");
  }
  if (s->slowCount == kSlowIterationLimit) {
    s->info = 5;
    if (nlDebugLog(a)) nlMessage("Too many slow iterations with no progress");
  }
  if (s->info >= 2 && s->info <= 5) {
    if (s->stepNorm <= B && s->residualNorm <= B) s->info = 1;
    return NL_PHASE_END;
  }

  // Three failures in a row ask for a new Jacobian, unless a reuse start set the bracket bit for n
  // > 1.
  if (s->failCount == kFailuresBeforeJacobian) {
    if (n == 1 || s->bracketBits == 0) {
      // askForJacobian expects the caller's unscaled residual in f.
      unscaleResidual(a);
      return askForJacobian(a, s);
    }
    s->info = 4;
    return NL_PHASE_END;
  }

  // Broyden rank-one update of the factorisation; a step that made the
  // residual much larger, or could not be evaluated, teaches nothing.
  if (evaluated && s->stepNorm > 0.0 && s->trialNorm < kBroydenGrowthLimit * s->residualNorm) {
    // w3 still holds the model residual, so w2 is the scaled model error per unit step and w1 the
    // doubly scaled step direction. qtf takes Q^T f only for an accepted step.
    const double pnorm = s->stepNorm;
    for (int j = 0; j < n; ++j) {
      double sum = 0.0;
      for (int i = 0; i < n; ++i) sum += a->J[i + j * a->ldJ] * a->w4[i];
      a->w2[j] = (sum - a->w3[j]) / pnorm;
      a->w1[j] = a->diag[j] * ((a->diag[j] * a->w1[j]) / pnorm);
      if (s->ratio >= kAcceptRatio) a->qtf[j] = sum;
    }
    // Near a solution the update is skipped.
    if (s->residualNorm > kUpdateResidualFloor) {
      int singular = 0;
      nlRankOneUpdate(n, n, a->R, a->lr, a->w1, a->w2, a->w3, &singular, a->pivots);
      s->singular = singular;
      if (n == 1 && (s->bracketBits & 3) != 3 && s->slowCount >= kForceNewtonSlowLimit) {
        const NlPhase p = nlStartSignSearch(a, s);
        if (p != NL_PHASE_CONTINUE) return p;
      }
      // A singular updated R is replaced by a fresh Jacobian.
      if (singular) {
        unscaleResidual(a);
        return askForJacobian(a, s);
      }
      // The same rotations keep Q in J and qtf consistent with the updated R.
      nlApplyRotations(n, n, a->J, a->ldJ, a->w2, a->w3);
      nlApplyRotations(1, n, a->qtf, 1, a->w2, a->w3);
    }
  }
  s->freshJacobian = 0;
  return NL_PHASE_STEP;
}

// An unconverged solve may run the diagnostics walk first, which can issue requests of its own.
NlPhase end(const NlCoreArgs* a, NlState* s, bool fScaled) {
  if (s->info != 1 && nlDebugLog(a)) {
    const NlPhase p = nlStartDiagnosticsWalk(a, s, 0, fScaled);
    if (p != NL_PHASE_CONTINUE) return p;
  }
  // f goes back unscaled to the caller.
  if (fScaled) unscaleResidual(a);
  return nlAnswer(s, 0);
}

NlPhase dispatch(const NlCoreArgs* a, NlState* s) {
  const int status = s->status;
  if (status == 1) return NL_PHASE_RESIDUAL;
  if (status == 2) {
    s->njev += 1;
    return NL_PHASE_JACOBIAN;
  }
  if (status == 3) return NL_PHASE_NUMERIC_COLUMN;
  if (status == 4 || (status >= 11 && status <= 19)) return NL_PHASE_TRIAL;
  if (status >= 101 && status <= 104) return nlFailedEvaluation(a, s);
  if (status == 5 || status == 6 || status == 88 || status == 105 || status == 106 ||
      status == 188) {
    const NlPhase p = nlRecoveryAnswer(a, s);
    if (p != NL_PHASE_CONTINUE) return p;
  }
  return NL_PHASE_START;
}

}  // namespace

NlPhase nlAnswer(NlState* s, int answer) {
  s->answer = answer;
  return NL_PHASE_ANSWER;
}

// Without nominals every variable counts as nominal 1.
double nlNominal(const NlCoreArgs* a, int j) { return a->nominal ? a->nominal[j] : 1.0; }

bool nlDebugLog(const NlCoreArgs* a) { return (a->flags & NL_FLAG_DEBUG_LOG) != 0; }

bool nlDebugIterationLog(const NlCoreArgs* a) {
  // The iteration log needs both flags set.
  const int both = NL_FLAG_DEBUG_LOG | NL_FLAG_ITERATION_LOG;
  return (a->flags & both) == both;
}

// Evaluations are not counted here; numericColumn adds them once the Jacobian is complete.
NlPhase nlStartNumericJacobian(const NlCoreArgs* a, NlState* s, int compareAnalytic) {
  if (nlDebugIterationLog(a)) nlMessage("Compute numeric Jacobian");
  s->compareAnalytic = compareAnalytic;
  int status = NL_NUMJAC_START;
  nlNumericJacobian(&status, a->n, a->n, a->x, a->f, a->J, a->ldJ, a->ml, a->mu, a->nominal,
                    a->w4, a->w3, a->work + NL_W_NUMJAC, a->iwork + NL_I_NUMJAC,
                    s->slowJacobianCount >= kCentralDifferencesFrom, nlDebugLog(a), a->names,
                    compareAnalytic);
  s->numericStatus = status;
  if (status == NL_NUMJAC_PENDING) return nlAnswer(s, 3);
  return NL_PHASE_JACOBIAN;
}

void nlSolveCore(const NlCoreArgs* a) {
  NlState s;
  int status = *a->status;
  // A status below 1 is a start code.
  if (status < 1) resetForStart(a, &status);
  loadState(a, &s);
  s.status = status;
  s.answer = 0;

  NlPhase phase;
  if (checkInterrupt(s.nfev, a->n, a->x, a->names)) {
    // An interrupt ends the solve with info 5 and marks the evaluation count -1.
    s.info = 5;
    s.nfev = -1;
    phase = nlStartDiagnosticsWalk(a, &s, 1, 0);
    if (phase == NL_PHASE_CONTINUE) phase = NL_PHASE_END_UNSCALED;
  } else {
    phase = dispatch(a, &s);
  }

  // Each phase names the next; an evaluation request ends the call.
  while (phase != NL_PHASE_ANSWER) {
    switch (phase) {
      case NL_PHASE_START: phase = start(a, &s); break;
      case NL_PHASE_RESIDUAL: phase = residualAtX(a, &s, false); break;
      case NL_PHASE_RESIDUAL_COUNTED: phase = residualAtX(a, &s, true); break;
      case NL_PHASE_NUMERIC_COLUMN: phase = numericColumn(a, &s, true); break;
      case NL_PHASE_NUMERIC_FAILED: phase = numericColumn(a, &s, false); break;
      case NL_PHASE_JACOBIAN: phase = jacobianAtX(a, &s); break;
      case NL_PHASE_FACTORED: phase = afterFactorisation(a, &s); break;
      case NL_PHASE_STEP: phase = step(a, &s); break;
      case NL_PHASE_TRIAL: phase = trialEvaluated(a, &s, true); break;
      case NL_PHASE_TRIAL_FAILED: phase = trialEvaluated(a, &s, false); break;
      case NL_PHASE_END: phase = end(a, &s, true); break;
      case NL_PHASE_END_UNSCALED: phase = end(a, &s, false); break;
      default: phase = NL_PHASE_START; break;
    }
  }

  // State is saved on every return, since the next call resumes from it.
  saveState(a, &s);
  *a->info = s.info;
  *a->status = s.answer;
}
