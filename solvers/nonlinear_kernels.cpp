/*
 * Implements the dense kernels of the solver's iteration: an overflow-safe norm, pivoted
 * Householder QR that leaves the diagonal of R in rdiag, forming Q from the stored reflectors, the
 * dog-leg step from packed R and Q^T b, and a Givens rank-one update of a packed factor.
 * nlRankOneUpdate stores its rotations in v and w in a coded form, and nlApplyRotations decodes
 * that form, so both need the same m, n and arrays. All work is done in place in the caller's
 * storage.
 */
#include "solvers/nonlinear_kernels.h"

#include <cfloat>
#include <cmath>

#include "solvers/nonlinear_messages.h"

namespace {

const double kEpsilon = 2.220446049250313e-16;
const double kLargest = 1.7976931348623157e308;

// Column norms are recomputed once the downdated value has lost this much.
const double kNormRecompute = 0.05;
// A pivot whose remaining column norm is below this is reported as small.
const double kSmallPivot = 1e-9;

// Back substitution: a component above this scales the whole partial
// solution down by kOverflowScale, which keeps the direction.
const double kOverflowLimit = 1e200;
const double kOverflowScale = 1e-50;
// After this many scalings everything representable has reached zero.
const int kMaxOverflowScalings = 13;

// Start of row i of an upper triangle of order n packed by rows; equally the
// start of column i of a lower trapezoid with n rows packed by columns.
inline int packedStart(int n, int i) { return i * n - i * (i - 1) / 2; }

}  // namespace

// A running scale (the largest magnitude so far) and ssq are kept with norm = scale*sqrt(ssq), so
// no square exceeds 1. For {3,4}: after 3, scale=3 and ssq=1; after 4, q=0.75, ssq=1.5625 and
// scale=4, giving 4*1.25=5. An all-zero vector gives 0.
double nlNorm(int n, const double* x) {
  if (n < 1) return 0.0;
  if (n == 1) return std::fabs(x[0]);
  double scale = 0.0;
  double ssq = 1.0;
  for (int i = 0; i < n; ++i) {
    const double a = std::fabs(x[i]);
    // An infinity or NaN ends the scan at once, so later finite entries no longer matter.
    if (!std::isfinite(a)) return kLargest;
    if (a == 0.0) continue;
    if (a > scale) {
      const double q = scale / a;
      ssq = 1.0 + ssq * q * q;
      scale = a;
    } else {
      const double q = a / scale;
      ssq += q * q;
    }
  }
  return scale * std::sqrt(ssq);
}

void nlQRFactor(int m, int n, double* a, int lda, int pivot, int* pivots, int lipvt,
                double* rdiag, double* acnorm, double* wa, const char* const* names,
                const double* x, int flags) {
  (void)lipvt;
  // Reports need the pivoted order, so without pivoting nothing is reported even with the debug
  // bit set.
  const bool diagnose = pivot && (flags & 0x100);
  bool anySmallColumn = false;
  for (int j = 0; j < n; ++j) {
    acnorm[j] = nlNorm(m, a + j * lda);
    rdiag[j] = acnorm[j];
    wa[j] = rdiag[j];
    if (pivot) pivots[j] = j;
    // Records whether some column is already tiny before elimination; this chooses the extra note
    // printed with the first report.
    if (acnorm[j] < kSmallPivot) anySmallColumn = true;
  }
  bool reported = false;
  const int minmn = m < n ? m : n;
  for (int j = 0; j < minmn; ++j) {
    if (pivot) {
      // rdiag holds the downdated remaining norms. Ties keep the earliest column, so kmax stays j
      // when column j already has the largest norm.
      int kmax = j;
      for (int k = j; k < n; ++k)
        if (rdiag[k] > rdiag[kmax]) kmax = k;
      const double pivotNorm = rdiag[kmax];
      if (kmax != j) {
        for (int i = 0; i < m; ++i) {
          const double t = a[i + j * lda];
          a[i + j * lda] = a[i + kmax * lda];
          a[i + kmax * lda] = t;
        }
        // Only the kmax entries need column j's old values. acnorm stays in original column order.
        rdiag[kmax] = rdiag[j];
        wa[kmax] = wa[j];
        const int k = pivots[j];
        pivots[j] = pivots[kmax];
        pivots[kmax] = k;
      }
      if (diagnose && pivotNorm < kSmallPivot) {
        if (!reported) {
          nlMessage(
              "The non-linear system is difficult to solve, this could either be\n"
              "due to a dependency between equations, or due to bad start-values.");
          if (!anySmallColumn)
            nlMessage(
                "Note: None of the columns are small on their own - the problem only "
                "occurred after eliminating other dependencies between variables.");
          reported = true;
        }
        const int v = pivots[j];
        nlMessageFormat("Variable %d(%.400s)=%g has small pivot %g and is hard to solve%s",
                        v + 1, (names && names[v]) ? names[v] : "?", x ? x[v] : 0.0,
                        pivotNorm, j + 1 < minmn ? "," : ".");
      }
    }
    double* aj = a + j * lda;
    double ajnorm = nlNorm(m - j, aj + j);
    // A zero remaining column is left as it is and gives rdiag[j]=0. Otherwise it is divided by
    // the norm signed like its diagonal, so aj[j] ends at 1 plus a positive value and no
    // cancellation occurs.
    if (ajnorm != 0.0) {
      if (aj[j] < 0.0) ajnorm = -ajnorm;
      for (int i = j; i < m; ++i) aj[i] /= ajnorm;
      aj[j] += 1.0;
      for (int k = j + 1; k < n; ++k) {
        double* ak = a + k * lda;
        double sum = 0.0;
        for (int i = j; i < m; ++i) sum += aj[i] * ak[i];
        // Applies the reflector I - v v^T / v[j] to each later column.
        const double t = sum / aj[j];
        for (int i = j; i < m; ++i) ak[i] -= t * aj[i];
        if (!pivot || rdiag[k] == 0.0) continue;
        // Removes the part of column k now in row j: the new norm is sqrt(rdiag^2 - ak[j]^2),
        // written as rdiag*sqrt(1-q^2).
        const double q = ak[j] / rdiag[k];
        rdiag[k] *= std::sqrt(std::fmax(0.0, 1.0 - q * q));
        const double r = rdiag[k] / wa[k];
        // Once rdiag has dropped below about 6.7e-8 of wa[k], the value it had when last
        // recomputed, cancellation makes the downdate unreliable. The norm is then recomputed from
        // the rows below j.
        if (kNormRecompute * r * r > kEpsilon) continue;
        rdiag[k] = nlNorm(m - j - 1, ak + j + 1);
        wa[k] = rdiag[k];
      }
    }
    rdiag[j] = -ajnorm;
  }
}

void nlFormQ(int m, int n, double* q, int ldq, double* wa) {
  const int minmn = m < n ? m : n;
  for (int j = 1; j < minmn; ++j)
    for (int i = 0; i < j; ++i) q[i + j * ldq] = 0.0;
  for (int j = n; j < m; ++j) {
    for (int i = 0; i < m; ++i) q[i + j * ldq] = 0.0;
    q[j + j * ldq] = 1.0;
  }
  // Applies the reflectors from the last one back, each column k seeded with e_k.
  for (int k = minmn - 1; k >= 0; --k) {
    double* qk = q + k * ldq;
    for (int i = k; i < m; ++i) {
      wa[i] = qk[i];
      qk[i] = 0.0;
    }
    qk[k] = 1.0;
    // A zero leading entry means nlQRFactor left this column untouched, so column k stays e_k.
    if (wa[k] == 0.0) continue;
    for (int j = k; j < m; ++j) {
      double* qj = q + j * ldq;
      double sum = 0.0;
      for (int i = k; i < m; ++i) sum += qj[i] * wa[i];
      const double t = sum / wa[k];
      for (int i = k; i < m; ++i) qj[i] -= t * wa[i];
    }
  }
}

void nlDoglegStep(int n, const double* r, int lr, const double* diag, const double* qtb,
                  double delta, double* x, double* wa1, double* wa2, const int* pivots,
                  int force) {
  (void)lr;
  // Gauss-Newton direction from R x = qtb, from the last row up. Whenever a
  // component would exceed the overflow limit the partial solution and the
  // right-hand side are scaled down together.
  int scalings = 0;
  for (int j = n - 1; j >= 0; --j) {
    const int jj = packedStart(n, j);
    double d = r[jj];
    // A zero diagonal is replaced by eps times the largest magnitude in column j of R, or by eps
    // alone when that column is zero. This gives a large but finite component instead of a
    // division by zero.
    if (d == 0.0) {
      for (int i = 0; i <= j; ++i) d = std::fmax(d, std::fabs(r[packedStart(n, i) + j - i]));
      d *= kEpsilon;
      if (d == 0.0) d = kEpsilon;
    }
    for (;;) {
      double rhs = qtb[j];
      // The right-hand side gets the same total scaling as the components already solved, which
      // keeps the equation consistent.
      for (int c = 0; c < scalings; ++c) rhs *= kOverflowScale;
      double sum = 0.0;
      for (int i = j + 1; i < n; ++i) sum += r[jj + i - j] * x[i];
      x[j] = (rhs - sum) / d;
      if (!(std::fabs(x[j]) > kOverflowLimit) || scalings >= kMaxOverflowScalings) break;
      ++scalings;
      for (int i = j + 1; i < n; ++i) x[i] *= kOverflowScale;
    }
  }

  // x is in pivoted order while diag is indexed by original variable, so the scale of component j
  // is diag[pivots[j]].
  auto scaleOf = [&](int j) { return pivots ? diag[pivots[j]] : diag[j]; };

  for (int j = 0; j < n; ++j) {
    wa1[j] = 0.0;
    wa2[j] = scaleOf(j) * x[j];
  }
  const double qnorm = nlNorm(n, wa2);
  // The Gauss-Newton step is kept unchanged when its scaled length fits within delta, or when
  // force is set. A NaN qnorm also takes the blended branch.
  if (!(qnorm <= delta) && !force) {
    // Scaled gradient direction R^T qtb / diag.
    int l = 0;
    for (int j = 0; j < n; ++j) {
      const double t = qtb[j];
      // R is packed by rows, so l walks R(j,j..n-1), and the loop accumulates R^T qtb.
      for (int i = j; i < n; ++i) wa1[i] += r[l++] * t;
      wa1[j] /= scaleOf(j);
    }
    const double gnorm = nlNorm(n, wa1);
    double sgnorm = 0.0;
    // With a zero gradient, sgnorm stays 0 and the result is the Gauss-Newton step scaled to
    // length delta.
    double alpha = delta / qnorm;
    if (gnorm != 0.0) {
      for (int j = 0; j < n; ++j) wa1[j] = (wa1[j] / gnorm) / scaleOf(j);
      l = 0;
      for (int j = 0; j < n; ++j) {
        double sum = 0.0;
        for (int i = j; i < n; ++i) sum += r[l++] * wa1[i];
        wa2[j] = sum;
      }
      const double t = nlNorm(n, wa2);
      // sgnorm is the distance to the minimiser of the model along the unit scaled gradient, gnorm
      // / ||R g||^2.
      sgnorm = (gnorm / t) / t;
      alpha = 0.0;
      // When that minimiser lies outside the region, alpha stays 0 and the step is the gradient
      // direction cut to length delta.
      if (sgnorm < delta) {
        // Point along the dog leg at which the quadratic model is minimised.
        const double bnorm = nlNorm(n, qtb);
        const double dq = delta / qnorm;
        const double sd = sgnorm / delta;
        double t2 = (bnorm / gnorm) * (bnorm / qnorm) * sd;
        t2 = t2 - dq * sd * sd + std::sqrt((t2 - dq) * (t2 - dq) + (1.0 - dq * dq) * (1.0 - sd * sd));
        alpha = (dq * (1.0 - sd * sd)) / t2;
      }
    }
    const double t = (1.0 - alpha) * std::fmin(sgnorm, delta);
    for (int j = 0; j < n; ++j) x[j] = t * wa1[j] + alpha * x[j];
  }
  // Unpermutes into original variable order, using wa2 as scratch.
  if (pivots) {
    for (int j = 0; j < n; ++j) wa2[pivots[j]] = x[j];
    for (int j = 0; j < n; ++j) x[j] = wa2[j];
  }
}

namespace {

// Givens rotation that zeroes b against a, coded in tau as nlApplyRotations
// reads it.
void givens(double a, double b, double* c, double* s, double* tau) {
  // Codes the rotation in one number. When |a| >= |b|, tau=s with |s| <= 1/sqrt2. Otherwise
  // tau=1/c, with |tau| > sqrt2, or tau=1 when c is too small to invert. The value left uncoded is
  // non-negative in each case, so decodeRotation recovers both signs.
  if (std::fabs(a) < std::fabs(b)) {
    const double cotan = a / b;
    *s = 0.5 / std::sqrt(0.25 + 0.25 * cotan * cotan);
    *c = *s * cotan;
    *tau = 1.0;
    if (std::fabs(*c) * kLargest > 1.0) *tau = 1.0 / *c;
  } else {
    const double tan = b / a;
    *c = 0.5 / std::sqrt(0.25 + 0.25 * tan * tan);
    *s = *c * tan;
    *tau = *s;
  }
}

void decodeRotation(double code, double* c, double* s) {
  if (std::fabs(code) > 1.0) {
    *c = 1.0 / code;
    *s = std::sqrt(1.0 - *c * *c);
  } else {
    *s = code;
    *c = std::sqrt(1.0 - *s * *s);
  }
}

}  // namespace

void nlRankOneUpdate(int m, int n, double* s, int ls, const double* u, double* v,
                     double* w, int* sing, const int* pivots) {
  (void)ls;
  // jj is the start of column n-1 of S packed by columns. That column is copied into w, which then
  // acts as the working last column.
  int jj = packedStart(m, n - 1);
  for (int i = n - 1, l = jj; i < m; ++i, ++l) w[i] = s[l];

  // Rotate v into a multiple of the last unit vector, which puts a spike
  // into w.
  for (int j = n - 2; j >= 0; --j) {
    // Steps back to the start of column j, which holds m-j entries.
    jj -= m - j;
    w[j] = 0.0;
    if (v[j] == 0.0) continue;
    double c, sn, tau;
    // A rotation in plane (j, n-1) folds v[j] into v[n-1]. Its code replaces v[j], and it is
    // applied to column j of S and to w.
    givens(v[n - 1], v[j], &c, &sn, &tau);
    v[n - 1] = sn * v[j] + c * v[n - 1];
    v[j] = tau;
    for (int i = j, l = jj; i < m; ++i, ++l) {
      const double t = c * s[l] - sn * w[i];
      w[i] = sn * s[l] + c * w[i];
      s[l] = t;
    }
  }

  // Add the spike of the rank-one term.
  for (int i = 0; i < m; ++i) w[i] += v[n - 1] * u[(pivots && i < n) ? pivots[i] : i];

  // Eliminate the spike.
  *sing = 0;
  // Each rotation zeroes w[j] against the diagonal S(j,j), which restores the trapezoid, and its
  // code is kept in w[j]. A diagonal left at zero sets *sing.
  for (int j = 0; j < n - 1; ++j) {
    if (w[j] != 0.0) {
      double c, sn, tau;
      givens(s[jj], w[j], &c, &sn, &tau);
      for (int i = j, l = jj; i < m; ++i, ++l) {
        const double t = c * s[l] + sn * w[i];
        w[i] = -sn * s[l] + c * w[i];
        s[l] = t;
      }
      w[j] = tau;
    }
    if (s[jj] == 0.0) *sing = 1;
    jj += m - j;
  }
  // Writes the working last column back into S.
  for (int i = n - 1, l = jj; i < m; ++i, ++l) s[l] = w[i];
  if (s[jj] == 0.0) *sing = 1;
}

// Replays both rotation sequences in the order nlRankOneUpdate made them. Each acts on column j
// and the last column, with the sign pattern of its own sequence.
void nlApplyRotations(int m, int n, double* a, int lda, const double* v, const double* w) {
  double* last = a + (n - 1) * lda;
  for (int j = n - 2; j >= 0; --j) {
    double c, s;
    decodeRotation(v[j], &c, &s);
    double* aj = a + j * lda;
    for (int i = 0; i < m; ++i) {
      const double t = c * aj[i] - s * last[i];
      last[i] = s * aj[i] + c * last[i];
      aj[i] = t;
    }
  }
  for (int j = 0; j < n - 1; ++j) {
    double c, s;
    decodeRotation(w[j], &c, &s);
    double* aj = a + j * lda;
    for (int i = 0; i < m; ++i) {
      const double t = c * aj[i] + s * last[i];
      last[i] = -s * aj[i] + c * last[i];
      aj[i] = t;
    }
  }
}
