/*
 * Solves one dense linear system A x = b in place for a caller that keeps the factorisation
 * between calls. linearSolveCore may equilibrate first, then tries an LU whose estimated condition
 * must beat the tolerance. Otherwise it uses a column-pivoted QR with incremental rank estimation
 * and a trapezoidal reduction, which gives the minimum-norm solution and flags the undetermined
 * variables. It checks a rank-deficient result against the equations and may refactorise once at
 * full numerical rank. SolveLinearSystem2 chooses the tolerance and writes the solver-log report;
 * SolveLinearSystem is its short form.
 */
#include "solvers/linear_solver.h"

#include <cmath>
#include <cstdarg>
#include <cstring>

#include "diagnostics/solver_log.h"
#include "runtime/c_locale.h"
#include "runtime/messages.h"
#include "solvers/lapack.h"

namespace {

// Reciprocal-condition threshold of the LU and rank threshold of the
// orthogonal factorisation; the relaxed one on request of the caller.
const double kLinearTolerance = 2.220446049250313e-09;
// SolveLinearSystem2 uses this one when options[0] is non-zero.
const double kLinearRelaxedTolerance = 2.220446049250313e-05;
// Columns whose condition estimate falls below machine precision are not
// counted in the numerical rank.
const double kMachineEpsilon = 2.220446049250313e-16;

// Solver-log message type of the singular-system report.
const int kReportLog = 1;
// Names in messages are cut to this many characters, followed by "...".
const int kNameCut = 140;

// The attribute lets the compiler check the variadic arguments against the format, as for printf.
void coreMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats through the C-locale formatter into a fixed 400-character buffer, then hands the text to
// TarvexMessage.
void coreMessage(const char* format, ...) {
  char text[400];
  va_list args;
  va_start(args, format);
  clocale_vsnprintf(text, sizeof text, format, args);
  va_end(args);
  TarvexMessage(text);
}

// Copies the factorised matrix A into the factor area and applies the kept
// scale factors again.
void copyScaled(const double* A, int lda, int n, double* f, int eq,
                const double* rowScale, const double* colScale) {
  // Both matrices are column-major: element (i, j) of A is at i + j*lda, and the copy is packed
  // with leading dimension n. With eq = 0 it is a plain copy.
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      double v = A[i + j * lda];
      if (eq & kLinearEquilibratedRows) v *= rowScale[i];
      if (eq & kLinearEquilibratedColumns) v *= colScale[j];
      f[i + j * n] = v;
    }
  }
}

}  // namespace

// Status starts as solved. Order zero or below returns at once with nothing written, and a leading
// dimension below the order is rejected without touching x.
void linearSolveCore(const int* job, const double* A, const int* lda,
                     const int* n, double* x, const double* reference,
                     const double* tolerance, int* iwork, double* work,
                     int* unique, int* factorState, int* status,
                     const int* systemNumber, const char* const* names,
                     const int* options, const double* residualScale) {
  const int N = *n;
  const int LDA = *lda;
  const double tol = *tolerance;
  const int one = 1;
  *status = kLinearSolved;
  if (N <= 0) return;
  if (LDA < N) {
    *status = kLinearNotAccepted;
    return;
  }

  // Work layout: the n*n factor, then six vectors of length n, then the spare words. For n = 3
  // that is 9 + 18 words, with the kept rank in word 27, inside linearSolverWorkSize(3) = 31.
  const int nn = N * N;
  double* factor = work;
  double* tauQ = work + nn;           // Householder scalars of the QR
  double* tauZ = work + nn + N;       // scalars of the trapezoidal reduction
  double* ice1 = work + nn + 2 * N;   // condition estimation, later residual
  double* ice2 = work + nn + 3 * N;   // condition estimation, later saved b
  double* rowScale = work + nn + 4 * N;
  double* colScale = work + nn + 5 * N;
  // The numerical rank is kept as a double in the real workspace, because iwork has no free slot
  // for it.
  double* keptNumericalRank = work + nn + 6 * N;  // first of the spare words
  // iwork holds the pivots in 0..N-1 and the effective rank in slot N; the per-variable flags
  // follow from N+1.
  int* pivots = iwork;
  int* effectiveRank = iwork + N;
  // These alias the condition-estimation vectors. They are used only once the factorisation is
  // finished, which the code order ensures.
  double* residual = ice1;
  double* savedRhs = ice2;

  // A non-finite right-hand side is reported and the solve goes on, but the
  // result cannot be accepted.
  bool nonFiniteRhs = false;
  for (int i = 0; i < N; ++i) {
    if (!std::isfinite(x[i])) {
      nonFiniteRhs = true;
      coreMessage("Rhs component %d of system %d is %e", i + 1, *systemNumber,
                  x[i]);
    }
  }

  // A kept factorisation whose pivots or rank are out of range cannot be used
  // to solve; make a new one.
  if ((*factorState & kLinearFactorMask) != 0) {
    // A kept LU needs only valid pivots; a kept orthogonal factorisation also needs an effective
    // rank in 0..N. Any pivot outside 1..N, such as a zeroed iwork, forces refactorisation.
    const int state = *factorState & kLinearFactorMask;
    bool valid = state == kLinearFactorLU ||
                 (state == kLinearFactorOrthogonal && *effectiveRank >= 0 &&
                  *effectiveRank <= N);
    for (int i = 0; valid && i < N; ++i)
      valid = pivots[i] >= 1 && pivots[i] <= N;
    if (!valid) *factorState = 0;
  }

  // Set after a rejected rank-deficient result. The second pass skips the LU and uses the full
  // numerical rank as the effective rank.
  bool repeat = false;
  int numericalRank = 0;
  for (;;) {
    if ((*factorState & kLinearFactorMask) == 0) {
      std::memset(pivots, 0, sizeof(int) * N);
      int eq = 0;
      bool eqFailed = false;
      // Unscaled copy for the LU attempt; dlaqge scales it in place below.
      copyScaled(A, LDA, N, factor, 0, rowScale, colScale);
      if (*job & kLinearJobEquilibrate) {
        double rowcnd, colcnd, amax;
        int info = 0;
        // The scale factors come from A itself. A non-zero info (an all-zero row or column) skips
        // equilibration and also the LU attempt.
        dgeequ_(&N, &N, A, &LDA, rowScale, colScale, &rowcnd, &colcnd, &amax,
                &info);
        if (info == 0) {
          char equed = 'N';
          dlaqge_(&N, &N, factor, &N, rowScale, colScale, &rowcnd, &colcnd,
                  &amax, &equed, 1);
          // equed tells which scaling dlaqge actually applied; 'N' leaves eq at 0, so the scale
          // vectors are ignored later.
          if (equed == 'B')
            eq = kLinearEquilibratedRows | kLinearEquilibratedColumns;
          else if (equed == 'C')
            eq = kLinearEquilibratedColumns;
          else if (equed == 'R')
            eq = kLinearEquilibratedRows;
        } else {
          eqFailed = true;
        }
      }
      bool haveLU = false;
      // The LU is skipped when the job asks for the orthogonal method, when equilibration failed,
      // and on the retry pass.
      if (!(*job & kLinearJobOrthogonal) && !eqFailed && !repeat) {
        // The 1-norm must be taken before dgetrf overwrites the copy, because dgecon needs it.
        const double anorm = dlange_("1", &N, &N, factor, &N, nullptr, 1);
        int info = 0;
        dgetrf_(&N, &N, factor, &N, pivots, &info);
        if (info == 0) {
          double rcond = 0.0;
          // The flag area serves as integer scratch; the solve clears it.
          dgecon_("1", &N, factor, &N, &anorm, &rcond, tauQ, unique, &info, 1);
          // An exactly singular LU (info > 0) or one with rcond at or below tol, e.g. 1e-12
          // against 2.2e-9, falls through to the orthogonal factorisation.
          if (info == 0 && tol < rcond) {
            *factorState = eq | kLinearFactorLU;
            haveLU = true;
          }
        }
      }
      if (!haveLU) {
        // The LU attempt destroyed the copy, so it is rebuilt from A with the kept scale factors
        // applied.
        copyScaled(A, LDA, N, factor, eq, rowScale, colScale);
        // dgeqpf treats non-zero pivot entries as columns fixed in front; zeroing them leaves
        // every column free to move.
        std::memset(pivots, 0, sizeof(int) * N);
        int info = 0;
        dgeqpf_(&N, &N, factor, &N, pivots, tauQ, tauZ, &info);

        // Incremental condition estimation along the diagonal of R.
        int effective = 0;
        numericalRank = 0;
        // Column pivoting puts the largest column first, so a zero leading diagonal means R is
        // zero: both ranks stay 0.
        double smax = std::fabs(factor[0]);
        double smin = smax;
        if (smax != 0.0) {
          effective = numericalRank = 1;
          ice1[0] = 1.0;
          ice2[0] = 1.0;
          bool growing = true;
          // In dlaic1, job 2 tracks the smallest singular value and job 1 the largest.
          const int jobMin = 2, jobMax = 1;
          for (int i = 1; i < N; ++i) {
            double sminpr, smaxpr, s1, c1, s2, c2;
            const double* column = factor + i * N;
            dlaic1_(&jobMin, &numericalRank, ice1, &smin, column,
                    &column[i], &sminpr, &s1, &c1);
            dlaic1_(&jobMax, &numericalRank, ice2, &smax, column,
                    &column[i], &smaxpr, &s2, &c2);
            // The numerical rank stops where the estimated condition passes 1/eps.
            if (sminpr < kMachineEpsilon * smaxpr) break;
            // The approximate singular vectors are extended: old entries scaled by s, new entry c.
            for (int t = 0; t < numericalRank; ++t) {
              ice1[t] *= s1;
              ice2[t] *= s2;
            }
            ice1[numericalRank] = c1;
            ice2[numericalRank] = c2;
            smin = sminpr;
            smax = smaxpr;
            ++numericalRank;
            // The effective rank grows only while the reciprocal condition stays at or above tol,
            // so effective never exceeds the numerical rank. For example, a ratio of 1e-12 stops
            // the effective rank but not the numerical rank.
            if (growing && tol * smaxpr <= sminpr)
              ++effective;
            else
              growing = false;
          }
        }
        // On the retry pass the solve uses every column the numerical rank admits.
        if (repeat) effective = numericalRank;
        // Reduces the upper-trapezoidal first k rows to triangular form from the right. This is
        // not needed when k is 0 or N.
        if (effective > 0 && effective < N)
          dtzrqf_(&effective, &N, factor, &N, tauZ, &info);
        *factorState = eq | kLinearFactorOrthogonal;
        *effectiveRank = effective;
        *keptNumericalRank = numericalRank;
      }
    }

    // Solve with the kept factorisation.
    const int state = *factorState & kLinearFactorMask;
    // These values come from the factorisation just made or from one kept by an earlier call.
    const int k = *effectiveRank;
    // The numerical rank of a factorisation kept from an earlier call.
    if (*keptNumericalRank >= k && *keptNumericalRank <= N)
      numericalRank = static_cast<int>(*keptNumericalRank);
    else
      numericalRank = k;
    const bool rankDeficient = state == kLinearFactorOrthogonal && k < N;
    if (rankDeficient) {
      // The original b is kept for the residual test and for a retry.
      dcopy_(&N, x, &one, savedRhs, &one);
      // With a reference point the solve is for the offset b - A*reference, added back later, so
      // the minimum-norm solution is the one nearest the reference.
      if (reference) {
        const double minusOne = -1.0, plusOne = 1.0;
        dgemv_("N", &N, &N, &minusOne, A, &LDA, reference, &one, &plusOne, x,
               &one, 1);
      }
    }
    // Row scaling applies to the right-hand side as well: (Dr A Dc) y = Dr b, then x = Dc y.
    if (*factorState & kLinearEquilibratedRows)
      for (int i = 0; i < N; ++i) x[i] *= rowScale[i];

    if (state == kLinearFactorLU) {
      // Clears the flags that dgecon used as integer scratch; with LU every variable is
      // determined.
      std::memset(unique, 0, sizeof(int) * N);
      int info = 0;
      dgetrs_("N", &N, &one, factor, &N, pivots, x, &N, &info, 1);
    } else {
      *status = kLinearMinimumNorm;
      std::memset(unique, 0, sizeof(int) * N);
      int info = 0;
      // Applies Q^T to b, with ice1 as the routine's workspace.
      dorm2r_("L", "T", &N, &one, &N, factor, &N, tauQ, x, &N, ice1, &info, 1,
              1);
      if (k == N) *status = kLinearSolved;
      // Zeroing the components beyond the rank is what makes the solution minimum-norm.
      for (int i = k; i < N; ++i) x[i] = 0.0;
      if (k > 0) {
        const double plusOne = 1.0;
        dtrsm_("L", "U", "N", "N", &k, &one, &plusOne, factor, &N, x, &N, 1, 1,
               1, 1);
        if (k < N) {
          // Each reflector from dtzrqf touches x[i] and x[k..N-1]. For N = 5 and k = 3 that is
          // rows = 3: x[i], x[3] and x[4].
          const int rows = N - k + 1;
          for (int i = 0; i < k; ++i)
            dlatzm_("L", &rows, &one, &factor[i + k * N], &N, &tauZ[i], &x[i],
                    &x[k], &N, ice1, 1);
        }
      }
      // Undo the column permutation: position i holds variable pivots[i].
      for (int i = 0; i < N; ++i) ice1[pivots[i] - 1] = x[i];
      for (int i = 0; i < N; ++i) x[i] = ice1[i];
      for (int i = k; i < N; ++i) unique[pivots[i] - 1] = 1;
    }
    // Column scaling turns y back into x.
    if (*factorState & kLinearEquilibratedColumns)
      for (int i = 0; i < N; ++i) x[i] *= colScale[i];

    // An LU or full-rank result is not residual-checked.
    if (!rankDeficient) break;

    // Rank-deficient: accept the minimum-norm solution only when it satisfies
    // the equations. A rank-0 matrix is no exception.
    double threshold = tol;
    // The threshold is scaled by residualScale, the right-hand side's share of the reference
    // (capped at 1) and 1e-3, and is never below tol. Example: sums 2 and 10 with scale 1 give
    // about 0.2 * 1e-3 = 2e-4.
    if (residualScale && *residualScale >= 0.0) {
      double sumRhs = 0.0, sumRef = 0.0;
      for (int i = 0; i < N; ++i) {
        sumRhs += std::fabs(savedRhs[i]);
        if (reference) sumRef += std::fabs(reference[i]);
      }
      double ratio = sumRhs / (sumRef + tol);
      if (ratio > 1.0) ratio = 1.0;
      const double scaled = ratio * *residualScale * 0.001;
      threshold = scaled > tol ? scaled : tol;
    }
    {
      const double minusOne = -1.0, plusOne = 1.0;
      // x still holds the offset here, so this is b - A(x + reference).
      dcopy_(&N, savedRhs, &one, residual, &one);
      dgemv_("N", &N, &N, &minusOne, A, &LDA, x, &one, &plusOne, residual,
             &one, 1);
      if (reference)
        dgemv_("N", &N, &N, &minusOne, A, &LDA, reference, &one, &plusOne,
               residual, &one, 1);
    }
    bool retry = false;
    for (int i = 0; i < N; ++i) {
      // Written so that NaN fails the test.
      if (std::fabs(residual[i]) <= threshold) continue;
      // Retry is possible only once, with a finite right-hand side, and only when the numerical
      // rank leaves room beyond the effective rank.
      if (!repeat && !nonFiniteRhs && k < numericalRank) {
        retry = true;
        break;
      }
      coreMessage("Residual component %d of system %d is %e", i + 1,
                  *systemNumber, residual[i]);
      // A non-zero options[2] keeps the message but accepts the result.
      if (!(options && options[2])) *status = kLinearNotAccepted;
    }
    if (retry) {
      dcopy_(&N, savedRhs, &one, x, &one);
      *factorState = 0;
      repeat = true;
      *status = kLinearSolved;
      continue;
    }
    if (reference)
      for (int i = 0; i < N; ++i) x[i] += reference[i];
    break;
  }

  // A non-finite value is never a solution, whatever the caller's options.
  for (int i = 0; i < N; ++i) {
    if (std::isfinite(x[i])) continue;
    if (names && names[i]) {
      // Long names are cut at 140 characters and marked with "...".
      coreMessage("In system %d %.140s%s = %e", *systemNumber, names[i],
                  std::strlen(names[i]) > kNameCut ? "..." : "", x[i]);
    } else {
      coreMessage("Solution component %d of system %d is %e", i + 1,
                  *systemNumber, x[i]);
    }
    *status = kLinearNotAccepted;
  }
  // A non-finite right-hand side rejects the result even when the solution came out finite.
  if (nonFiniteRhs) *status = kLinearNotAccepted;
}

namespace {

// The header differs between an accepted minimum-norm result and a rejected one. The variable list
// shows only the flagged entries, which is empty after an LU solve.
void reportSingular(int status, const int* systemNumber, const int* n,
                    const double* x, const double* time, const int* unique,
                    const char* const* names, const char* systemName) {
  if (status == kLinearMinimumNorm)
    solverLogReal(kReportLog, "... System of equations is singular at Time = ",
                  time, 46);
  else
    solverLogReal(kReportLog,
                  "LINEAR SYSTEM OF EQUATIONS IS SINGULAR AT TIME = ", time,
                  49);
  if (systemName) {
    char line[120];
    // The system name is cut to 50 characters so the line fits the 120-byte buffer.
    clocale_snprintf(line, sizeof line, "...    Linear system of equations: %.50s",
                    systemName);
    solverLogText(kReportLog, line);
  } else {
    solverLogInteger(kReportLog, "...    Linear system of equations number = ",
                     systemNumber, 43);
  }
  if (names) {
    solverLogLabel(kReportLog, "... Variables which cannot be uniquely computed:",
                   48);
    for (int i = 0; i < *n; ++i) {
      if (!unique[i]) continue;
      const char* name = names[i] ? names[i] : "";
      // Room for 140 name characters, "...", " = " and the terminator.
      char label[kNameCut + 8];
      clocale_snprintf(label, sizeof label, "%.140s%s = ", name,
                      std::strlen(name) > kNameCut ? "..." : "");
      solverLogReal(kReportLog, label, &x[i],
                    static_cast<int>(std::strlen(label)));
    }
  } else {
    solverLogLabel(kReportLog,
                   "...    Variables X(i) which cannot be uniquely computed:",
                   56);
    for (int i = 0; i < *n; ++i) {
      if (!unique[i]) continue;
      int index = i + 1;
      // Variables are listed by 1-based index.
      solverPrintInteger("...     ", &index, 8);
    }
  }
}

}  // namespace

int SolveLinearSystem2(const int* systemNumber, const int* job, const double* A,
                       const int* lda, const int* n, double* x,
                       const double* reference, const double* time,
                       const int* noteSingular, const int* flags, double* work,
                       int* iwork, int* factorState, const char* const* names,
                       int* error, const int* options,
                       const double* residualScale, const char* systemName) {
  *error = 0;
  const double tolerance = (options && options[0]) ? kLinearRelaxedTolerance
                                                   : kLinearTolerance;
  // A negative order counts as 0, so the flags start right after the pivots and the rank slot.
  const int order = *n > 0 ? *n : 0;
  int* unique = iwork + order + 1;
  int status = kLinearSolved;
  linearSolveCore(job, A, lda, n, x, reference, &tolerance, iwork, work, unique,
                  factorState, &status, systemNumber, names, options,
                  residualScale);
  // An accepted minimum-norm result is only noted, and only when both the caller and the flag bit
  // ask for it. *error stays 0.
  if (status == kLinearMinimumNorm) {
    if (noteSingular && *noteSingular == 1 && flags &&
        (*flags & kLinearNoteMinimumNormFlag)) {
      reportSingular(status, systemNumber, n, x, time, unique, names,
                     systemName);
      solverLogLabel(kReportLog,
                     "... Simulation continues with minimum norm solution.", 52);
    }
  } else if (status == kLinearNotAccepted) {
    // A rejected result is always reported and sets *error.
    reportSingular(status, systemNumber, n, x, time, unique, names, systemName);
    solverLogLabel(kReportLog, "... NOT ACCEPTING SINCE TOO LARGE RESDIUAL", 42);
    *error = 1;
  }
  return 0;
}

int SolveLinearSystem(const int* systemNumber, const int* job, const double* A,
                      const int* lda, const int* n, double* x,
                      const double* time, const int* noteSingular,
                      const int* flags, double* work, int* iwork,
                      int* factorState, int* error) {
  // With no options the strict tolerance applies, and with no residual scale the residual
  // threshold is that tolerance.
  return SolveLinearSystem2(systemNumber, job, A, lda, n, x, nullptr, time,
                            noteSingular, flags, work, iwork, factorState,
                            nullptr, error, nullptr, nullptr, nullptr);
}
