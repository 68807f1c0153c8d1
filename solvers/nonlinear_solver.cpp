/*
 * Drives one reverse-communication step of the nonlinear solver. SolveNonlinearSystem screens the
 * residual the caller just evaluated, logs it and counts the evaluation. nlSolveSetup then lays
 * the caller's work array out into scaling, scratch and factor vectors and hands one step to
 * nlSolveCore. A positive *status afterwards asks the caller for another evaluation; otherwise the
 * solve is over and the failure or solution report is written. Nothing is kept here between calls;
 * all state persists in work, iwork, the counters and the caller's pointers.
 */
#include "solvers/nonlinear_solver.h"

#include <cmath>

#include "diagnostics/nonlinear_summary.h"
#include "diagnostics/solver_log.h"
#include "runtime/messages.h"
#include "solvers/nonlinear_core.h"
#include "solvers/nonlinear_reports.h"

namespace {

// Residuals at or beyond this magnitude, and NaN, count as not finite.
const double kLargest = 1.7976931348623157e308;
// Fallback accept tolerance when sqrt(n) times the caller's tolerance is not positive, which
// includes zero, negative values and NaN.
const double kDefaultTolerance = 1.4901161193847656e-08;  // sqrt(2.220446049250313e-16)
// Initial step bound, relative to the column scaling.
const double kStepBoundFactor = 100.0;
// Residual evaluations allowed per unknown (plus one).
const int kEvaluationsPerUnknown = 100;
// Used for jacobianMode 2 only; modes 1 and 3 get the smaller budget.
const int kEvaluationsPerUnknownNumeric = 200;

// Doubles of work before the vectors, and the doubles needed in all; a
// structured-Jacobian row count moves the later vectors.
const int kStateWords = 20;

// Matches the layout nlSolveSetup carves out. Seven vectors of n doubles (w1 longer by structRows)
// plus the packed factor of n(n+1)/2 give n(n+15)/2, after the 20 state words. Example: n = 2
// gives 17 + 20 = 37 doubles, with R at 34..36. The long long arithmetic keeps large n from
// overflowing int.
long long requiredWork(int n, int structRows) {
  const long long m = n;
  long long need = m * (m + 15) / 2 + kStateWords;
  if (structRows > 0) need += structRows;
  return need;
}

// Start of the packed factor R in work, or null when the workspace does not
// reach its end (a report must then not read it).
const double* packedFactor(const double* work, int workLength, int n, int structRows) {
  if (!work || n <= 0 || workLength < requiredWork(n, structRows)) return nullptr;
  // Skips diag, qtf, w1 (n + structRows), w2, w3, w4 and rowScale, the same offsets nlSolveSetup
  // uses for R.
  return work + kStateWords + 7 * n + (structRows > 0 ? structRows : 0);
}

// The negated range test is also true for NaN, since every comparison with NaN is false.
bool residualNotFinite(int n, const double* residual) {
  for (int i = 0; i < n; ++i)
    if (!(residual[i] > -kLargest && residual[i] < kLargest)) return true;
  return false;
}

// A positive status is the evaluation the caller just returned, and 100 or more, a failed one,
// still counts one function evaluation. Status 2 also counts a Jacobian. Status 3, a numeric
// Jacobian column, decrements it. Start codes -40..-10 count one evaluation and -19..-11 a
// Jacobian too. Status -1 and other codes count nothing.
void countEvaluation(int status, int systemNumber, NlCounter* QNLfunc, NlCounter* QNLjac,
                     int QNLmax) {
  if (status > 0) {
    nlCounterAdd(QNLfunc, QNLmax, systemNumber, 1);
    if (status == 2) nlCounterAdd(QNLjac, QNLmax, systemNumber, 1);
    // A column of a numeric Jacobian counts down, so that the summary can
    // tell iterations from Jacobian columns.
    if (status == 3) nlCounterAdd(QNLjac, QNLmax, systemNumber, -1);
  } else if (status >= -40 && status <= -10) {
    nlCounterAdd(QNLfunc, QNLmax, systemNumber, 1);
    if (status >= -19 && status <= -11) nlCounterAdd(QNLjac, QNLmax, systemNumber, 1);
  }
}

}  // namespace

void nlSolveSetup(int* status, int jacobianMode, int n, double* x, double* residual,
                  double* jacobian, double* structResidual, double* structJacobian,
                  int structRows, double tolerance, double strictTolerance, int* info,
                  double* work, int workLength, int* iwork, const double* nominal,
                  const char* const* names, int* pivots, int flags, int forceNewton,
                  int strictOnly, int* countdownState) {
  // Without status and info nothing can be answered, so the call returns and touches nothing.
  if (!status || !info) return;
  // A refused call ends the solve (answer 0) so that the caller's loop stops
  // and the driver reports it.
  if (!work || workLength < requiredWork(n, structRows)) {
    *info = NL_INFO_WORK_TOO_SMALL;
    *status = 0;
    return;
  }
  // w1 gets structRows extra doubles; the vectors follow each other, so R ends exactly at
  // requiredWork.
  const int s = structRows > 0 ? structRows : 0;
  const int order = n > 0 ? n : 0;
  double* diag = work + kStateWords;
  double* qtf = diag + order;
  double* w1 = qtf + order;
  double* w2 = w1 + order + s;
  double* w3 = w2 + order;
  double* w4 = w3 + order;
  double* rowScale = w4 + order;
  double* R = rowScale + order;

  const int st = *status;
  // Column scaling is reset to nominal (or 1.0) for zero and for start codes outside -40..-20.
  // Those starts, like positive statuses, keep whatever diag work already holds.
  if (st <= 0 && !(st >= -40 && st <= -20))
    for (int j = 0; j < order; ++j) diag[j] = nominal ? nominal[j] : 1.0;

  int mode = 0;
  int useSuppliedFirst = 0;
  // Mode 3 runs as mode 2 with useSuppliedFirst set, so the core is told to use the supplied
  // Jacobian first.
  switch (jacobianMode) {
    case 1: mode = 1; break;
    case 2: mode = 2; break;
    case 3:
      mode = 2;
      useSuppliedFirst = 1;
      break;
    default:
      *info = NL_INFO_IMPROPER_INPUT;
      *status = 0;
      return;
  }

  const int perUnknown =
      jacobianMode == 2 ? kEvaluationsPerUnknownNumeric : kEvaluationsPerUnknown;
  // Both tolerances are per equation and are scaled by sqrt(n). Example: n = 4, tolerance 1e-6 and
  // strictTolerance 1e-8 give B = 2e-6 and A = 2e-8; strictOnly would make B 2e-8 as well. A never
  // exceeds B.
  const double root = std::sqrt(static_cast<double>(n));
  double B = root * tolerance;
  if (!(B > 0.0)) B = kDefaultTolerance;
  double A = root * strictTolerance;
  if (A > B) A = B;
  if (strictOnly) B = A;

  NlCoreArgs a;
  a.status = status;
  a.mode = mode;
  a.n = n;
  a.x = x;
  a.f = residual;
  a.J = jacobian;
  a.ldJ = n;
  a.structResidual = structResidual;
  a.structJacobian = structJacobian;
  a.structRows = structRows;
  a.acceptTolerance = B;
  a.convergenceTolerance = A;
  // Example: n = 4 allows 500 evaluations, or 1000 in mode 2.
  a.maxEvaluations = perUnknown * (n + 1);
  // Bandwidths of n - 1 cover the whole matrix, so the Jacobian is treated as full.
  a.ml = n - 1;
  a.mu = n - 1;
  a.nominal = nominal;
  a.diag = diag;
  a.rowScale = rowScale;
  a.factor = kStepBoundFactor;
  a.info = info;
  a.R = R;
  // Packed factor length, for example 10 for n = 4.
  a.lr = order * (order + 1) / 2;
  a.qtf = qtf;
  a.w1 = w1;
  a.w2 = w2;
  a.w3 = w3;
  a.w4 = w4;
  a.useSuppliedFirst = useSuppliedFirst;
  a.work = work;
  a.iwork = iwork;
  a.names = names;
  a.pivots = pivots;
  a.flags = flags;
  a.forceNewton = forceNewton;
  a.countdownState = countdownState;
  nlSolveCore(&a);
  // The core's code 5 reaches callers as NL_INFO_NO_PROGRESS.
  if (*info == 5) *info = NL_INFO_NO_PROGRESS;
}

void SolveNonlinearSystem(int* status, int jacobianMode, int n, double* x, double* residual,
                          double* jacobian, double* structResidual, double* structJacobian,
                          int structRows, double tolerance, double strictTolerance, int* info,
                          double* work, int workLength, int* iwork, int flags, int forceNewton,
                          int systemNumber, double time, NlCounter* QNLfunc, NlCounter* QNLjac,
                          int QNLmax, const char* const* names, const double* nominal,
                          int* failed, const char* tag, int simulating,
                          int* firstFailureReported, int strictOnly, int* countdownState) {
  if (!status || !info) return;
  const bool quiet = (flags & NL_FLAG_QUIET) != 0;
  const bool resultLog = (flags & NL_FLAG_RESULT_LOG) != 0;

  // Records that the blank separator line was printed, so the iteration log does not print
  // another.
  bool header = false;
  if (*status < 0 && resultLog) {
    solverPrintLabel(" ", 1);
    solverPrintInteger("Solving nonlinear system of equations number = ", &systemNumber, 48);
    if (tag) solverLogText(0, tag);
    solverPrintReal("        iteratively at Time = ", &time, 30);
    header = true;
  }

  // A status of 100 or more already marks a failed evaluation, so it is not screened again. After
  // a requested evaluation a non-finite residual becomes such a failure (+100); at a start it
  // becomes -1, for which no residual is logged.
  if (*status < 100 && residualNotFinite(n, residual)) {
    if (*status > 0) {
      if (!quiet) {
        TarvexMessage("Residual was NaN or Inf.\n");
        TarvexMessage("Non-linear solver will attempt to handle this problem.\n");
      }
      *status += 100;
    } else {
      if (!quiet) TarvexMessage("First evaluation failed for non-linear solver.\n");
      *status = -1;
    }
  }

  if ((flags & NL_FLAG_ITERATION_LOG) && *status != 3 && *status != 5) {
    if (!header) solverPrintLabel(" ", 1);
    nlPrintVector(n, x, names, 0);
    if (*status != -1) {
      solverPrintLabel("Residual:", 9);
      nlPrintVector(n, residual, nullptr, 0);
    }
  }

  // Counted before the core step, because nlSolveSetup overwrites *status.
  countEvaluation(*status, systemNumber, QNLfunc, QNLjac, QNLmax);

  // Pivots start after the 20 leading ints of iwork, matching nlIntWorkLength.
  nlSolveSetup(status, jacobianMode, n, x, residual, jacobian, structResidual, structJacobian,
               structRows, tolerance, strictTolerance, info, work, workLength, iwork, nominal,
               names, iwork ? iwork + 20 : nullptr, flags, forceNewton, strictOnly,
               countdownState);
  // A positive status means another evaluation is requested and the solve is not over.
  if (*status > 0) return;

  if (flags & NL_FLAG_SUMMARY) nonlinearSummarySetTag(QNLmax, systemNumber, tag);

  if (*info != NL_INFO_CONVERGED) {
    if (!quiet || resultLog) {
      const int mode = jacobianMode;
      // packedFactor is null when the workspace is too small, so the report never reads past work.
      nlReportFailure(&time, &systemNumber, info, &n, &mode, &tolerance, x, residual, QNLfunc,
                      QNLjac, &QNLmax, names, packedFactor(work, workLength, n, structRows),
                      tag, simulating, flags, firstFailureReported);
    }
    // Set even when quiet suppresses the report.
    if (failed) *failed = 1;
    return;
  }
  if (resultLog) {
    if (flags & (NL_FLAG_ITERATION_LOG | NL_FLAG_DEBUG_LOG)) solverPrintLabel(" ", 1);
    nlReportSolution(&systemNumber, &n, x, residual, QNLfunc, QNLjac, &QNLmax, names);
  }
}

void SolveNonlinearSystemCall(const NonlinearSolverCall* c) {
  SolveNonlinearSystem(c->status, c->jacobianMode, c->n, c->x, c->residual, c->jacobian,
                       c->structResidual, c->structJacobian, c->structRows, c->tolerance,
                       c->strictTolerance, c->info, c->work, c->workLength, c->iwork, c->flags,
                       c->forceNewton, c->systemNumber, c->time, c->QNLfunc, c->QNLjac,
                       c->QNLmax, c->names, c->nominal, c->failed, c->tag, c->simulating,
                       c->firstFailureReported, c->strictOnly, c->countdownState);
}
