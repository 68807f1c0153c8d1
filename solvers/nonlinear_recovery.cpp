#include "solvers/nonlinear_recovery.h"

#include <cmath>

#include "solvers/nonlinear_messages.h"

namespace {

const double kLargest = 1.7976931348623157e308;
// Relative move of every variable after a failed residual at x.
const double kFailedResidualMove = 1e-8;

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

// The strategies below are not built yet: the core never asks for walk,
// search or retreat points, and carries on as without them.

NlPhase nlRecoveryAnswer(const NlCoreArgs*, NlState*) { return NL_PHASE_CONTINUE; }

void nlRecordSign(const NlCoreArgs*, NlState*) {}

NlPhase nlDerivativeSign(const NlCoreArgs*, NlState*) { return NL_PHASE_CONTINUE; }

NlPhase nlSingularJacobian(const NlCoreArgs*, NlState*) { return NL_PHASE_CONTINUE; }

void nlBisectionStep(const NlCoreArgs*, NlState*) {}

void nlBisectionTrial(const NlCoreArgs*, NlState*) {}

NlPhase nlStartSignSearch(const NlCoreArgs*, NlState*) { return NL_PHASE_CONTINUE; }

NlPhase nlStartDiagnosticsWalk(const NlCoreArgs*, NlState*, int, int) {
  return NL_PHASE_CONTINUE;
}
