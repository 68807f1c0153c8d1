#include "solvers/nonlinear_recovery.h"

#include <cmath>
#include <cstring>

#include "diagnostics/solver_log.h"
#include "runtime/c_locale.h"
#include "solvers/nonlinear_kernels.h"
#include "solvers/nonlinear_messages.h"

namespace {

const double kLargest = 1.7976931348623157e308;

// Relative move of every variable after a failed residual at x.
const double kFailedResidualMove = 1e-8;

// Singular-Jacobian retries: the first relative perturbation, and how it
// grows after each pass over all variables (tenfold while small, then
// doubling, with alternating sign) until it exceeds the limit, after which
// difference quotients are used.
const double kFirstRetryFactor = 1e-5;
const double kTenfoldBelow = 1.5e-4;
const double kRetryFactorLimit = 0.2;
// The retreat toward the unperturbed point halves its step down to this
// relative size.
const double kRetreatResolution = 1e-14;

// One equation: the smallest sign-change search step (times the nominal
// value), its growth from probe to probe, the distance at which the search
// gives up (times the nominal value), the bracket below which bisection
// alternates with the bracket's ends, and the diagnostics direction after a
// failed search (times |x| + nominal).
const double kSearchSmallestStep = 1e-10;
const double kSearchGrowth = -1.2;
const double kSearchGiveUp = 1e30;
const double kNarrowBracket = 1e-13;
const double kFailedSearchDirection = 0.001;

// Diagnostics walk: the share of the last step it starts with, the growth of
// the step from point to point, the step length that ends it, and when the
// residual has grown enough to stop (after at least kWalkLeastPoints points).
const double kWalkStart = 0.001;
const double kWalkGrowth = -1.1;
const double kWalkLongestStep = 1e100;
const double kWalkResidualGrowth = 1.1;
const double kWalkResidualGrowthOne = 1000.0;
const int kWalkLeastPoints = 20;
// Numbers of a row sent in one message.
const int kWalkNumbersPerMessage = 5;

// bracketBits for n = 1.
enum {
  kSeenNegative = 1,
  kSeenPositive = 2,
  kBisectionTrial = 4,
  kDerivativeKnown = 8,
  kDerivativePositive = 16,
  kBisectionAtEnd = 64
};

bool signChangeKnown(const NlState* s) {
  return (s->bracketBits & (kSeenNegative | kSeenPositive)) == (kSeenNegative | kSeenPositive);
}

bool resultLog(const NlCoreArgs* a) { return (a->flags & NL_FLAG_RESULT_LOG) != 0; }

double safeNorm(int n, const double* v) {
  const double r = nlNorm(n, v);
  return (r >= 0.0) ? r : kLargest;
}

// ---- one equation ------------------------------------------------------------

// Probes x0 + s, x0 - 1.2 s, x0 + 1.44 s, ... for a residual of the other
// sign. x0 is kept in w3, its residual (the caller's values) in w4, the step
// s in w1.
NlPhase startSignSearch(const NlCoreArgs* a, NlState* s) {
  if (nlDebugIterationLog(a)) nlMessage("Line search to find interval with sign change");
  const double smallest = nlNominal(a, 0) * kSearchSmallestStep;
  double step = a->w1[0];
  if (!(std::fabs(step) >= smallest)) step = smallest;
  a->w1[0] = step;
  a->w3[0] = a->x[0];
  a->w4[0] = a->f[0];
  a->x[0] = a->w3[0] + step;
  return nlAnswer(s, 6);
}

NlPhase signSearchAnswer(const NlCoreArgs* a, NlState* s, bool evaluated) {
  s->status = 6;
  s->nfev += 1;
  if (evaluated) {
    if (a->f[0] == 0.0) {
      s->info = 1;  // the search point is a root
      return NL_PHASE_END_UNSCALED;
    }
    nlRecordSign(a, s);
    // Carry on from the search point; a Jacobian is needed there.
    if (signChangeKnown(s)) return NL_PHASE_RESIDUAL_COUNTED;
  }
  const double nominal = nlNominal(a, 0);
  const double step = kSearchGrowth * a->w1[0];
  if (!(std::fabs(step) <= kSearchGiveUp * nominal)) {
    a->x[0] = a->w3[0];
    a->f[0] = a->w4[0];
    a->w1[0] = (std::fabs(a->x[0]) + nominal) * kFailedSearchDirection;
    s->info = 5;
    return NL_PHASE_END_UNSCALED;
  }
  a->w1[0] = step;
  a->x[0] = a->w3[0] + step;
  return nlAnswer(s, 6);
}

// ---- singular Jacobian --------------------------------------------------------

// The retreat toward the unperturbed point: variable retryIndex moves back by
// half the remaining perturbation.
NlPhase retreatAnswer(const NlCoreArgs* a, NlState* s, bool evaluated) {
  const int n = a->n;
  const int k = s->retryIndex - 1;
  s->status = 88;
  s->nfev += 1;
  if (evaluated) {
    for (int i = 0; i < n; ++i) a->f[i] *= a->rowScale[i];
    s->residualNorm = safeNorm(n, a->f);
  } else {
    s->residualNorm = kLargest;
  }
  // Closer to the unperturbed point with a smaller residual: the
  // factorisation made at the perturbed point serves.
  if (s->residualNorm < s->retryBaseNorm) return NL_PHASE_FACTORED;

  if (k >= 0 && k < n && std::fabs(s->retryStep) >= std::fmax(1.0, a->x[k]) * kRetreatResolution) {
    s->retryStep *= 0.5;
    if (s->residualNorm == s->retryBaseNorm)
      a->x[k] += s->retryStep;
    else
      a->x[k] -= s->retryStep;
    return nlAnswer(s, 88);
  }
  // Nothing better near the unperturbed point: difference quotients from
  // now on.
  s->retryIndex = -1;
  if (!evaluated) {
    // The residual here failed, so it cannot be the base of difference
    // quotients: ask for it again.
    s->status = 1;
    return nlAnswer(s, 1);
  }
  for (int i = 0; i < n; ++i) a->f[i] /= a->rowScale[i];
  return NL_PHASE_RESIDUAL_COUNTED;
}

// ---- diagnostics walk ---------------------------------------------------------

// A row of the walk's matrix, sent in messages of kWalkNumbersPerMessage
// numbers.
struct WalkRow {
  char text[kWalkNumbersPerMessage * 32 + 16];
  int length;
  int numbers;
};

void rowAppend(WalkRow* row, const char* piece) {
  const int room = static_cast<int>(sizeof row->text) - 1 - row->length;
  int k = 0;
  while (piece[k] && k < room) row->text[row->length++] = piece[k++];
  row->text[row->length] = '\0';
}

void rowNumber(WalkRow* row, const char* format, double value) {
  char number[40];
  clocale_snprintf(number, sizeof number, format, value);
  rowAppend(row, number);
  row->numbers += 1;
  if (row->numbers % kWalkNumbersPerMessage == 0) {
    nlMessage(row->text);
    row->length = 0;
    row->text[0] = '\0';
  }
}

// "{ alpha, norm, residual[1], ... }" with the closing given.
void printWalkRow(int n, double alpha, double norm, const double* residual, const char* closing) {
  WalkRow row;
  row.length = 0;
  row.numbers = 0;
  row.text[0] = '\0';
  rowNumber(&row, "{ %.16g", alpha);
  rowNumber(&row, ", %.16g", norm);
  for (int i = 0; i < n; ++i) rowNumber(&row, ", %.16g", residual[i]);
  rowAppend(&row, closing);
  nlMessage(row.text);
}

// Saves x and its residual and asks for the residual at x + w1.
NlPhase walkPoint(const NlCoreArgs* a, NlState* s) {
  for (int j = 0; j < a->n; ++j) {
    a->w3[j] = a->x[j];
    a->w4[j] = a->f[j];
    a->x[j] += a->w1[j];
  }
  return nlAnswer(s, 5);
}

NlPhase walkAnswer(const NlCoreArgs* a, NlState* s) {
  const int n = a->n;
  s->status = 5;
  s->nfev += 1;
  for (int i = 0; i < n; ++i) a->w2[i] = a->rowScale[i] * a->f[i];
  const double norm = safeNorm(n, a->w2);
  // After an interrupt the walk had no reference yet.
  if (s->nfev == 0) s->residualNorm = norm;
  for (int j = 0; j < n; ++j) a->x[j] = a->w3[j];

  const double stepLength = nlNorm(n, a->w1);
  const double alpha = (s->nfev % 2 != 0) ? -stepLength : stepLength;
  // A zero direction would walk on the spot for ever.
  const bool goOn = stepLength < kWalkLongestStep && stepLength > 0.0 &&
                    (norm < kWalkResidualGrowth * s->residualNorm || s->nfev < kWalkLeastPoints ||
                     (n == 1 && norm < kWalkResidualGrowthOne * s->residualNorm));
  printWalkRow(n, alpha, norm, a->f, goOn ? "}," : "}};");
  if (goOn) {
    for (int j = 0; j < n; ++j) a->w1[j] *= kWalkGrowth;
    for (int j = 0; j < n; ++j) a->x[j] = a->w3[j] + a->w1[j];
    return nlAnswer(s, 5);
  }
  nlMessage("plotArray(Amat[:,1],Amat[:,2],-1);");
  nlMessage("");
  for (int i = 0; i < n; ++i) a->f[i] = a->w4[i];
  return nlAnswer(s, 0);
}

NlPhase walkFailed(const NlCoreArgs* a, NlState* s) {
  s->status = 5;
  s->nfev += 1;
  for (int j = 0; j < a->n; ++j) {
    a->x[j] = a->w3[j];
    a->f[j] = a->w4[j];
  }
  s->info = 5;
  return nlAnswer(s, 0);
}

}  // namespace

NlPhase nlFailedEvaluation(const NlCoreArgs* a, NlState* s) {
  const int n = a->n;
  switch (s->status) {
    case 101:  // residual at x
      s->status = 1;
      s->residualNorm = kLargest;
      s->nfev += 1;
      if (s->retryIndex == 0) {
        // Move off the point and use difference quotients from now on.
        if (nlDebugIterationLog(a)) nlMessage("Trying to modify values.");
        for (int j = 0; j < n; ++j)
          a->x[j] += kFailedResidualMove * (std::fabs(a->x[j]) + nlNominal(a, j));
        s->retryIndex = -1;
        return nlAnswer(s, 1);
      }
      if (s->retryIndex == -1) {
        for (int i = 0; i < n; ++i) a->f[i] = kLargest;
        s->info = 5;
        return NL_PHASE_END_UNSCALED;
      }
      // A perturbed point of the singular-Jacobian retries: its Jacobian
      // decides.
      return NL_PHASE_RESIDUAL_COUNTED;
    case 102:  // residual and Jacobian: difference quotients at x instead
      s->status = 2;
      for (int i = 0; i < n; ++i) a->f[i] = a->w4[i];
      return nlStartNumericJacobian(a, s, 0);
    case 103:  // a numeric-Jacobian column
      s->status = 3;
      return NL_PHASE_NUMERIC_FAILED;
    default:  // 104, a trial point: counts as a failed step
      s->status = 4;
      return NL_PHASE_TRIAL_FAILED;
  }
}

NlPhase nlRecoveryAnswer(const NlCoreArgs* a, NlState* s) {
  switch (s->status) {
    case 5:
      return walkAnswer(a, s);
    case 105:
      return walkFailed(a, s);
    case 6:
      return signSearchAnswer(a, s, true);
    case 106:
      return signSearchAnswer(a, s, false);
    case 88:
      return retreatAnswer(a, s, true);
    case 188:
      return retreatAnswer(a, s, false);
    default:
      return NL_PHASE_CONTINUE;
  }
}

void nlRecordSign(const NlCoreArgs* a, NlState* s) {
  const double f = a->f[0];
  if (f < 0.0) {
    s->xNegative = a->x[0];
    s->bracketBits |= kSeenNegative;
  } else if (f > 0.0) {
    s->xPositive = a->x[0];
    s->bracketBits |= kSeenPositive;
  }
}

NlPhase nlDerivativeSign(const NlCoreArgs* a, NlState* s) {
  const double d = a->J[0];
  if (!(d > 0.0 || d < 0.0)) return NL_PHASE_CONTINUE;
  const bool positive = d > 0.0;
  if (!(s->bracketBits & kDerivativeKnown)) {
    s->bracketBits |= kDerivativeKnown;
    if (positive) s->bracketBits |= kDerivativePositive;
    return NL_PHASE_CONTINUE;
  }
  // The derivative changed sign without a root in between: an extremum.
  const bool wasPositive = (s->bracketBits & kDerivativePositive) != 0;
  if (!signChangeKnown(s) && positive != wasPositive) return startSignSearch(a, s);
  return NL_PHASE_CONTINUE;
}

NlPhase nlSingularJacobian(const NlCoreArgs* a, NlState* s) {
  // A Jacobian supplied with the start code and used by the first call
  // starts no retries.
  if (s->status < 0) return NL_PHASE_CONTINUE;
  const int n = a->n;
  const double* rdiag = a->w1;
  int zeros = 0;
  double smallest = 0.0, largest = 0.0;
  for (int j = 0; j < n; ++j) {
    const double v = std::fabs(rdiag[j]);
    if (v == 0.0) ++zeros;
    if (j == 0 || v < smallest) smallest = v;
    if (j == 0 || v > largest) largest = v;
  }
  if (nlDebugIterationLog(a)) {
    if (zeros)
      nlMessage("Singular Jacobian matrix");
    else
      nlMessageValue("Condition estimate of Jacobian matrix", largest / smallest);
  } else if (nlDebugLog(a) && zeros) {
    nlMessage("Singular Jacobian matrix");
  }

  const bool retry = zeros > 0 && s->residualNorm != 0.0 && zeros != s->zeroRows &&
                     s->retryIndex != -1 && !(n == 1 && signChangeKnown(s));
  if (retry) {
    if (s->retryIndex <= 0) {
      s->retryBaseNorm = s->residualNorm;
      s->retryFactor = kFirstRetryFactor;
      s->retryIndex = 0;
      if (resultLog(a))
        nlMessageFormat(
            "Jacobian is singular. Trying up to %d different points for Jacobian computation.", n);
    } else {
      a->x[s->retryIndex - 1] -= s->retryStep;
    }
    s->retryIndex += 1;
    if (s->retryIndex > n) {
      s->retryIndex = 1;
      const double d = s->retryFactor;
      if (d > 0.0)
        s->retryFactor = -d;
      else if (std::fabs(d) < kTenfoldBelow)
        s->retryFactor = -10.0 * d;
      else
        s->retryFactor = -2.0 * d;
      if (resultLog(a))
        nlMessageFormat(
            "Jacobian is still singular. Trying another %d points for Jacobian computation.", n);
      if (std::fabs(s->retryFactor) > kRetryFactorLimit) {
        s->retryIndex = -1;
        if (a->mode != 2 && nlDebugLog(a)) nlMessage("Using Numeric Jacobian");
      }
    }
    if (s->retryIndex != -1) {
      const int k = s->retryIndex - 1;
      s->retryStep = s->retryFactor * std::fmax(1.0, std::fabs(a->x[k]));
      a->x[k] += s->retryStep;
    }
    return nlAnswer(s, 1);
  }

  // The Jacobian at a perturbed point is regular, but the point is worse:
  // move back toward the unperturbed point.
  if (s->retryIndex > 0 && s->retryIndex <= n && s->residualNorm > s->retryBaseNorm) {
    s->retryStep *= 0.5;
    a->x[s->retryIndex - 1] -= s->retryStep;
    if (nlDebugLog(a)) nlMessage("Have found non-singular matrix, but larger error");
    return nlAnswer(s, 88);
  }
  return NL_PHASE_CONTINUE;
}

void nlBisectionStep(const NlCoreArgs* a, NlState* s) {
  const double x = a->x[0];
  const double lo = std::fmin(s->xNegative, s->xPositive);
  const double hi = std::fmax(s->xNegative, s->xPositive);
  const double trial = x - a->w1[0];
  if (trial >= lo && trial <= hi) return;
  if (nlDebugIterationLog(a)) nlMessage("Using bisection");
  double target;
  if (hi - lo >= kNarrowBracket || (s->bracketBits & kBisectionAtEnd)) {
    target = 0.5 * (lo + hi);
    s->bracketBits &= ~kBisectionAtEnd;
  } else {
    // Too narrow to halve reliably: try an end of the bracket.
    target = lo <= trial ? hi : lo;
    s->bracketBits |= kBisectionAtEnd;
  }
  a->w1[0] = x - target;  // the core negates the step
  s->bracketBits |= kBisectionTrial;
}

void nlBisectionTrial(const NlCoreArgs* a, NlState* s) {
  const int bits = kSeenNegative | kSeenPositive | kBisectionTrial;
  if ((s->bracketBits & bits) != bits) return;
  s->bracketBits &= ~kBisectionTrial;
  if (std::isfinite(s->trialNorm) && s->trialNorm >= s->residualNorm) {
    const double width =
        (std::fmax(s->xNegative, s->xPositive) - std::fmin(s->xNegative, s->xPositive)) *
        a->diag[0];
    if (s->stepNorm > width) s->stepNorm = width;
  }
}

NlPhase nlStartSignSearch(const NlCoreArgs* a, NlState* s) {
  a->f[0] /= a->rowScale[0];
  return startSignSearch(a, s);
}

NlPhase nlStartDiagnosticsWalk(const NlCoreArgs* a, NlState* s, int afterInterrupt, int fScaled) {
  const int n = a->n;
  if (n <= 0) return NL_PHASE_CONTINUE;
  // The walk prints and leaves the caller's residual values.
  if (fScaled)
    for (int i = 0; i < n; ++i) a->f[i] /= a->rowScale[i];
  for (int j = 0; j < n; ++j) a->w1[j] *= kWalkStart;

  if (n == 1 && signChangeKnown(s)) {
    nlMessage("Had interval with sign-change and still failed");
    nlMessageFormat("Interval: [%g %g]", s->xNegative, s->xPositive);
  }
  solverPrintVector("Search direction ", a->w1, &n, 17);
  static const char* const kExplanation[] = {
      "To investigate the properties of the function, you can plot the ",
      "function in the search direction by pasting the following ",
      "commands in the Korvan command window:",
      "  Amat={<...>};",
      "  plotArray(Amat[:,1],Amat[:,2],-1);",
      "The columns in Amat below are: {Line-search-alpha,scaled-residua-norm, residual[1] "
      "(unscaled), residual[2] (unscaled), ...}",
      "The search is done from the starting point in both direction along the "
      "search-direction, the line-search-alpha is 0 at the starting point.",
      "If the graph has discontinuities, local minima above zero,",
      " and/or knees that indicates the cause of the problem.",
      "",
      "Amat={"};
  for (const char* line : kExplanation) nlMessage(line);

  if (!afterInterrupt) {
    printWalkRow(n, 0.0, s->residualNorm, a->f, "},");
    s->nfev = 0;
  }
  return walkPoint(a, s);
}
