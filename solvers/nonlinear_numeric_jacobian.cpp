/*
 * Computes a Jacobian by difference quotients through reverse communication: whenever the status
 * comes back pending, the caller evaluates the residual at x into f and calls again. The caller
 * owns stateD and stateI, which carry the position between calls. The start call saves the base
 * residual in fSaved and perturbs the first column (dense) or the first group of columns (banded).
 * Each later call turns the new residual into one column or one group, restores x and perturbs the
 * next. finish puts fSaved back into f and returns the start code to mean done.
 */
#include "solvers/nonlinear_numeric_jacobian.h"

#include <cmath>

#include "solvers/nonlinear_messages.h"

namespace {

const double kForwardStep = 1.4901161193847656e-08;  // sqrt(2.220446049250313e-16)
const double kCentralStep = 1e-6;
// Elements differing by more than this share of the column's magnitude sum
// are reported in the debug log.
const double kReportShare = 0.001;

// Central differences run kForward then kBackwardAfterForward; kBackwardOnly is a single backward
// difference after the forward evaluation failed, and a second failure there aborts.
enum Pass { kForward = 0, kBackwardAfterForward = 1, kBackwardOnly = 2 };

// Slots of the caller's stateD array; the enum below names the slots of stateI.
enum { kSaved = 0, kIncrement = 1, kRelative = 2 };  // stateD
enum { kColumn = 0, kPass = 1 };                      // stateI

// A null nominal array makes every nominal value 1.
double nominalOf(const double* nominal, int j) { return nominal ? nominal[j] : 1.0; }

const char* nameOf(const char* const* names, int j) {
  return (names && names[j]) ? names[j] : "";
}

// Moves column j to its forward point.
void startColumn(int j, double* x, const double* nominal, double* stateD, int* stateI) {
  const double rel = stateD[kRelative];
  const double xj = x[j];
  // For example rel = 1.49e-8, nominal 1 and xj = 1000 give h = 1.49e-5; h is zero only when both
  // fmax arguments are zero, and then rel itself is used.
  double h = rel * std::fmax(nominalOf(nominal, j), std::fabs(xj));
  if (h == 0.0) h = rel;
  stateD[kSaved] = xj;
  stateD[kIncrement] = h;
  stateI[kColumn] = j;
  stateI[kPass] = kForward;
  x[j] = xj + h;
}

// Ignores nominal values; bandedStep recomputes it from the saved wa[j], so the divisor equals the
// increment applied in startGroup.
double bandIncrement(double rel, double xj) {
  const double h = rel * std::fabs(xj);
  return h == 0.0 ? rel : h;
}

// Moves every column of group k to its forward point.
void startGroup(int k, int n, int msum, double* x, double* wa, double rel, int* stateI) {
  // Group k holds columns k, k+msum, k+2msum, and so on; with ml = mu = 1, msum = 3 and group 0 is
  // columns 0, 3, 6. Column j only touches rows j-mu..j+ml, so columns msum apart touch disjoint
  // rows and one evaluation serves the whole group.
  for (int j = k; j < n; j += msum) {
    wa[j] = x[j];
    x[j] += bandIncrement(rel, wa[j]);
  }
  stateI[kColumn] = k;
}

// Restores f to the base residual; the start code doubles as the completion signal.
void finish(int* status, int m, double* f, const double* fSaved) {
  for (int i = 0; i < m; ++i) f[i] = fSaved[i];
  *status = NL_NUMJAC_START;
}

// The column's 1-norm is the scale for the debug comparisons.
double columnMagnitude(const double* column, int m) {
  double sum = 0.0;
  for (int i = 0; i < m; ++i) sum += std::fabs(column[i]);
  return sum;
}

void bandedStep(int* status, int n, int m, double* x, double* f, double* J, int ldJ, int ml,
                int mu, const double* fSaved, double* wa, const double* stateD, int* stateI) {
  const int msum = ml + mu + 1;
  const double rel = stateD[kRelative];
  const int k = stateI[kColumn];
  const bool ok = *status == NL_NUMJAC_PENDING;
  for (int j = k; j < n; j += msum) {
    // x is restored before the failure check, so a failed evaluation still leaves every coordinate
    // at its base value.
    x[j] = wa[j];
    if (!ok) continue;
    const double h = bandIncrement(rel, wa[j]);
    double* column = J + j * ldJ;
    // Rows outside the band of column j also changed through the other columns of the group, so
    // they are set to zero rather than attributed to column j.
    for (int i = 0; i < m; ++i)
      column[i] = (i >= j - mu && i <= j + ml) ? (f[i] - fSaved[i]) / h : 0.0;
  }
  // Banded mode has no backward retry: a failed evaluation ends the computation with f restored.
  if (!ok) {
    for (int i = 0; i < m; ++i) f[i] = fSaved[i];
    *status = NL_NUMJAC_FAILED;
    return;
  }
  // Groups run from 0 to msum-1.
  if (k + 1 >= msum) {
    finish(status, m, f, fSaved);
    return;
  }
  startGroup(k + 1, n, msum, x, wa, rel, stateI);
  *status = NL_NUMJAC_PENDING;
}

}  // namespace

void nlNumericJacobian(int* status, int n, int m, double* x, double* f, double* J, int ldJ,
                       int ml, int mu, const double* nominal, double* fSaved, double* wa,
                       double* stateD, int* stateI, int central, int debug,
                       const char* const* names, int compareAnalytic) {
  // Banded only when the band is narrower than n; otherwise the dense path runs even when ml and
  // mu are given, and central differences apply only to it.
  const bool banded = ml + mu + 1 < n;
  if (*status == NL_NUMJAC_START) {
    stateD[kRelative] = central && !banded ? kCentralStep : kForwardStep;
    for (int i = 0; i < m; ++i) fSaved[i] = f[i];
    // With no columns the computation finishes at once and J is left untouched.
    if (n <= 0) {
      finish(status, m, f, fSaved);
      return;
    }
    if (banded)
      startGroup(0, n, ml + mu + 1, x, wa, stateD[kRelative], stateI);
    else
      startColumn(0, x, nominal, stateD, stateI);
    *status = NL_NUMJAC_PENDING;
    return;
  }
  if (banded) {
    bandedStep(status, n, m, x, f, J, ldJ, ml, mu, fSaved, wa, stateD, stateI);
    return;
  }

  const int j = stateI[kColumn];
  const double xj = stateD[kSaved];
  const double h = stateD[kIncrement];
  const bool ok = *status == NL_NUMJAC_PENDING;
  double* column = J + j * ldJ;
  x[j] = xj;

  switch (stateI[kPass]) {
    case kForward:
      // The backward side uses the same h; moving to kBackwardOnly means a second failure aborts.
      if (!ok) {
        x[j] = xj - h;
        stateI[kPass] = kBackwardOnly;
        *status = NL_NUMJAC_PENDING;
        return;
      }
      // The comparison with the caller's values runs before the loop below overwrites the column.
      if (debug && compareAnalytic && !central) {
        const double sum = columnMagnitude(column, m);
        for (int i = 0; i < m; ++i) {
          const double numeric = (f[i] - fSaved[i]) / h;
          if (std::fabs(column[i] - numeric) > kReportShare * sum)
            nlMessageFormat("Jacobian element(%d %.400s,%d)= is %g [analytic] or %g [sum=%g]",
                            j + 1, nameOf(names, j), i + 1, column[i], numeric, sum);
        }
      }
      for (int i = 0; i < m; ++i) column[i] = (f[i] - fSaved[i]) / h;
      if (central) {
        x[j] = xj - h;
        stateI[kPass] = kBackwardAfterForward;
        *status = NL_NUMJAC_PENDING;
        return;
      }
      break;
    case kBackwardAfterForward:
      // If the backward evaluation fails after a good forward one, the forward column stays as the
      // result.
      if (ok) {
        const double sum = columnMagnitude(column, m);
        for (int i = 0; i < m; ++i) {
          // The backward point is xj - h, so the quotient is (f(xj-h) - f0) / (-h).
          const double backward = -(f[i] - fSaved[i]) / h;
          if (debug && std::fabs(backward - column[i]) > kReportShare * sum)
            nlMessageFormat("Jacobian element(%d %.400s,%d)= is %g or %g [sum=%g]", j + 1,
                            nameOf(names, j), i + 1, column[i], backward, sum);
          // The mean of the two one-sided quotients equals (f(xj+h) - f(xj-h)) / (2h).
          column[i] = 0.5 * column[i] + 0.5 * backward;
        }
      }
      break;
    default:  // backward side after a failed forward evaluation
      if (!ok) {
        for (int i = 0; i < m; ++i) f[i] = fSaved[i];
        *status = NL_NUMJAC_FAILED;
        return;
      }
      for (int i = 0; i < m; ++i) column[i] = -(f[i] - fSaved[i]) / h;
      break;
  }

  // After the last column the base residual goes back into f.
  if (j + 1 >= n) {
    finish(status, m, f, fSaved);
    return;
  }
  startColumn(j + 1, x, nominal, stateD, stateI);
  *status = NL_NUMJAC_PENDING;
}
