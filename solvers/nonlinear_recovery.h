// Recovery strategies of the nonlinear solver core: failed evaluations,
// singular Jacobians, the bracketing mode of a single equation and the
// diagnostics walk after a failed solve.
//
// Each function returns the phase the core continues with;
// NL_PHASE_CONTINUE means that the strategy did not take over.
#ifndef TVX_SOLVERS_NONLINEAR_RECOVERY_H
#define TVX_SOLVERS_NONLINEAR_RECOVERY_H

#include "solvers/nonlinear_core.h"

// A requested evaluation failed: s->status is the requested status + 100.
NlPhase nlFailedEvaluation(const NlCoreArgs* a, NlState* s);

// The answer to a recovery request (walk point 5, sign-change search point 6,
// retreat point 88, or their failures) arrived.
NlPhase nlRecoveryAnswer(const NlCoreArgs* a, NlState* s);

// n = 1: the sign of the residual at x.
void nlRecordSign(const NlCoreArgs* a, NlState* s);

// n = 1, at every new Jacobian: the sign of the derivative, which may start
// the sign-change search.
NlPhase nlDerivativeSign(const NlCoreArgs* a, NlState* s);

// After the factorisation of a new Jacobian: zero pivots may start retries
// at perturbed points.
NlPhase nlSingularJacobian(const NlCoreArgs* a, NlState* s);

// n = 1 with a known sign change: may replace the step in w1 (before the
// core negates it) by a bisection of the bracket.
void nlBisectionStep(const NlCoreArgs* a, NlState* s);

// n = 1: the trial of a bisection step arrived.
void nlBisectionTrial(const NlCoreArgs* a, NlState* s);

// n = 1 without a known sign change after slow progress: may start the
// sign-change search.
NlPhase nlStartSignSearch(const NlCoreArgs* a, NlState* s);

// A solve ends without success (debug log) or was interrupted: may walk
// along the last step and print the residuals. fScaled tells whether f
// holds the row-scaled residual.
NlPhase nlStartDiagnosticsWalk(const NlCoreArgs* a, NlState* s, int afterInterrupt,
                               int fScaled);

#endif
