/*
 * Chooses states at run time. The constraint Jacobian is transposed into work (scaled by nominals
 * when given), and the rows that were states under the interchanges kept in pivotArea are flagged.
 * A weighted LU with partial pivoting then picks nc pivot rows, and the remaining candidates are
 * the states. stateSelectUpdate2 stores the new interchanges in pivotArea and writes S.
 * stateSelectNeedsChange2 factorises into the scratch third of pivotArea and only compares the
 * result with S.
 */
#include "solvers/state_selection.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "runtime/did.h"
#include "solvers/lapack.h"

// With 0.9, a flagged row loses the pivot search unless it is over about 11% larger. Example:
// flagged 1.0 weighs 0.9 and loses to an unflagged 0.95, so previous states tend to stay states.
double stateSelectPivotWeight = 0.9;

namespace {

// Below this pivot magnitude the column is divided element by element instead
// of being scaled by the reciprocal, which would overflow (LAPACK's safe
// minimum).
const double kSafeMinimum = DBL_MIN;

// Final position of row r (1-based) after the first count interchanges.
int tracedPosition(int r, int count, const int* pivots) {
  // Applies the swaps k <-> pivots[k-1] in order to one row index. Example: pivots {3, 3}, nc = 2:
  // row 3 ends at 1, row 1 at 2 and row 2 at 3, so row 2 lies beyond nc and is a state.
  int p = r;
  for (int k = 1; k <= count; ++k) {
    if (p == k)
      p = pivots[k - 1];
    else if (p == pivots[k - 1])
      p = k;
  }
  return p;
}

bool dimensionsValid(int nc, int ncand) {
  // nc may be 0, which makes every candidate a state; ncand must be positive.
  return nc >= 0 && ncand > 0 && nc <= ncand;
}

// Outside an evaluation without registered run records no flags are set.
bool jacobianRunning() {
  const BasicStruct* basic = getBasicITarvexStruct();
  // A missing basic struct counts as no Jacobian running.
  return basic && basic->word[BS_jacobianRunning] != 0;
}

}  // namespace

int kvrmdp_(const char*, const int*) { return 0; }

namespace {

// The argument checks of both weighted factorisations, in LAPACK's order:
// sets *info (0, or minus the number of the bad argument) and reports a bad
// one through the hook.
bool refuseArguments(const char* routine, int M, int N, int LDA, int* info) {
  *info = 0;
  // Only the first bad argument is reported; argument 4 is lda, and a itself is not checked.
  int bad = 0;
  if (M < 0)
    bad = 1;
  else if (N < 0)
    bad = 2;
  else if (LDA < (M > 1 ? M : 1))
    bad = 4;
  if (!bad) return false;
  *info = -bad;
  kvrmdp_(routine, &bad);
  return true;
}

}  // namespace

void dgetf2Weighted(const int* m, const int* n, double* a, const int* lda,
                    int* pivots, int* flags, int* info) {
  const int M = *m, N = *n, LDA = *lda;
  if (refuseArguments("dgetf2Weighted", M, N, LDA, info)) return;
  const int steps = M < N ? M : N;
  const double weight = stateSelectPivotWeight;
  const double minusOne = -1.0;
  const int one = 1;
  for (int j = 0; j < steps; ++j) {
    double* column = a + j * LDA;
    int jp = j;
    // best starts below any magnitude, so some row is chosen even in an all-zero column. Because
    // of the strict >, the earliest row wins among equal weighted magnitudes.
    double best = -1.0;
    for (int i = j; i < M; ++i) {
      double v = std::fabs(column[i]);
      // The weight affects only the choice; the elimination divides by the unweighted element.
      if (flags && flags[i]) v *= weight;
      if (v > best) {
        best = v;
        jp = i;
      }
    }
    pivots[j] = jp + 1;
    // A zero pivot records its 1-based step in *info (first one only), and the factorisation
    // continues.
    if (column[jp] != 0.0) {
      if (jp != j) {
        // Whole rows are swapped across all N columns, and flags move with their rows so the
        // weighting stays with its candidate.
        dswap_(&N, a + j, &LDA, a + jp, &LDA);
        if (flags) {
          const int t = flags[j];
          flags[j] = flags[jp];
          flags[jp] = t;
        }
      }
      if (j < M - 1) {
        const int below = M - j - 1;
        if (std::fabs(column[j]) >= kSafeMinimum) {
          const double r = 1.0 / column[j];
          dscal_(&below, &r, column + j + 1, &one);
        } else {
          for (int i = j + 1; i < M; ++i) column[i] /= column[j];
        }
      }
    } else if (*info == 0) {
      *info = j + 1;
    }
    // Rank-1 update of the trailing block from the multipliers and the pivot row.
    if (j < steps - 1) {
      const int rows = M - j - 1, cols = N - j - 1;
      dger_(&rows, &cols, &minusOne, column + j + 1, &one, a + j + (j + 1) * LDA,
            &LDA, a + (j + 1) + (j + 1) * LDA, &LDA);
    }
  }
}

void dgetrfWeighted(const int* m, const int* n, double* a, const int* lda,
                    int* pivots, int* flags, int* info) {
  const int M = *m, N = *n, LDA = *lda;
  if (refuseArguments("dgetrfWeighted", M, N, LDA, info)) return;
  if (M == 0 || N == 0) return;
  const int steps = M < N ? M : N;
  const int ispec = 1, unused = -1;
  // Block size for DGETRF; the trailing 6 and 1 are the hidden lengths of the two strings.
  const int nb = ilaenv_(&ispec, "DGETRF", " ", &M, &N, &unused, &unused, 6, 1);
  if (nb <= 1 || nb >= steps) {
    dgetf2Weighted(m, n, a, lda, pivots, flags, info);
    return;
  }
  const double plusOne = 1.0, minusOne = -1.0;
  const int incOne = 1;
  for (int j = 0; j < steps; j += nb) {
    const int jb = steps - j < nb ? steps - j : nb;
    // Panel of rows j..M-1, columns j..j+jb-1.
    const int panelRows = M - j;
    int panelInfo = 0;
    // The panel sees only rows j..M-1, so passing flags + j lets its swaps move the matching
    // flags. Its pivots and info are relative to row j.
    dgetf2Weighted(&panelRows, &jb, a + j + j * LDA, lda, pivots + j,
                   flags ? flags + j : nullptr, &panelInfo);
    if (*info == 0 && panelInfo > 0) *info = panelInfo + j;
    const int last = M < j + jb ? M : j + jb;
    // Makes the panel pivots absolute. Example: panel pivot 2 at j = 64 becomes row 66 (1-based).
    for (int i = j; i < last; ++i) pivots[i] += j;
    // Interchanges on the columns left of the panel.
    const int k1 = j + 1, k2 = j + jb;
    // The panel's swaps moved only its jb columns, so interchanges k1..k2 are applied to the j
    // columns on the left and then to the block on the right.
    dlaswp_(&j, a, lda, &k1, &k2, pivots, &incOne);
    if (j + jb < N) {
      const int rest = N - j - jb;
      dlaswp_(&rest, a + (j + jb) * LDA, lda, &k1, &k2, pivots, &incOne);
      // Block row of U, from the unit lower triangle of the panel; the four 1s are hidden string
      // lengths.
      dtrsm_("L", "L", "N", "U", &jb, &rest, &plusOne, a + j + j * LDA, lda,
             a + j + (j + jb) * LDA, lda, 1, 1, 1, 1);
      if (j + jb < M) {
        const int below = M - j - jb;
        dgemm_("N", "N", &below, &rest, &jb, &minusOne, a + (j + jb) + j * LDA,
               lda, a + j + (j + jb) * LDA, lda, &plusOne,
               a + (j + jb) + (j + jb) * LDA, lda, 1, 1);
      }
    }
  }
}

void stateSelectTranspose(const double* J, double* work, int nc, int ncand,
                          const double* nominal) {
  for (int j = 0; j < ncand; ++j)
    for (int i = 0; i < nc; ++i) {
      // Both arrays use leading dimension ncand; only the first nc rows of J are read, and in work
      // the candidates become rows.
      double v = J[i + j * ncand];
      if (nominal) v /= nominal[j];
      work[j + i * ncand] = v;
    }
  if (!nominal) return;
  // With nominals, each candidate row is divided by 1 plus its absolute sum; the 1 keeps an
  // all-zero row finite. Example: entries 3 and -1 become 0.6 and -0.2.
  for (int j = 0; j < ncand; ++j) {
    double sum = 1.0;
    for (int i = 0; i < nc; ++i) sum += std::fabs(work[j + i * ncand]);
    for (int i = 0; i < nc; ++i) work[j + i * ncand] /= sum;
  }
}

void stateSelectPreviousFlags(int nc, int ncand, const int* pivots,
                              int* flags) {
  for (int r = 0; r < ncand; ++r) flags[r] = 0;
  // pivots[0] == 0 marks that there is no previous selection, since a real interchange is at least
  // 1; every flag then stays 0.
  if (ncand <= 0 || pivots[0] == 0) return;
  const int states = ncand - nc;
  int flagged = 0;
  // At most ncand - nc rows are flagged, the number of states.
  for (int r = 1; r <= ncand && flagged < states; ++r) {
    if (tracedPosition(r, nc, pivots) > nc) {
      flags[r - 1] = 1;
      ++flagged;
    }
  }
}

void stateSelectUpdate2(const double* J, double* work, int nc, int nc2,
                        int ncand, int* pivotArea, double* S,
                        const double* nominal) {
  if (!dimensionsValid(nc, ncand) || nc2 < 0 || nc2 > ncand) return;
  int* flags = pivotArea + ncand;
  // Flags come from the old interchanges before dgetrfWeighted overwrites pivotArea with the new
  // ones. Later calls then read those as the previous selection.
  stateSelectTranspose(J, work, nc, ncand, nominal);
  stateSelectPreviousFlags(nc, ncand, pivotArea, flags);
  int info = 0;
  dgetrfWeighted(&ncand, &nc, work, &ncand, pivotArea, flags, &info);
  // On a singular Jacobian or refused arguments, S is left as it was.
  if (info != 0) return;
  const int width = ncand - nc2;
  // All of S is cleared, so each filled column holds only its one entry.
  std::memset(S, 0, sizeof(double) * ncand * width);
  // S holds no more columns than the caller gave it.
  const int states = ncand - nc < width ? ncand - nc : width;
  int k = 0;
  for (int r = 1; r <= ncand && k < states; ++r) {
    if (tracedPosition(r, nc, pivotArea) <= nc) continue;
    // States enter S in candidate row order. With nominals the entry is 1/nominal; for example,
    // nominal 1e3 gives 1e-3.
    S[(r - 1) + k * ncand] = nominal ? 1.0 / nominal[r - 1] : 1.0;
    ++k;
  }
}

void stateSelectUpdate(const double* J, double* work, int nc, int nc2,
                       int ncand, int* pivotArea, double* S) {
  stateSelectUpdate2(J, work, nc, nc2, ncand, pivotArea, S, nullptr);
}

int stateSelectNeedsChange2(const double* J, double* work, int nc, int ncand,
                            int* pivotArea, const double* S,
                            const double* nominal) {
  // Checked first, so no factorisation runs while a Jacobian evaluation is in progress.
  if (jacobianRunning()) return 0;
  if (!dimensionsValid(nc, ncand)) return 0;
  int* flags = pivotArea + ncand;
  int* scratch = pivotArea + 2 * ncand;
  // The trial interchanges go to the scratch third, so pivotArea keeps the stored selection.
  std::memcpy(scratch, pivotArea, sizeof(int) * ncand);
  stateSelectTranspose(J, work, nc, ncand, nominal);
  stateSelectPreviousFlags(nc, ncand, pivotArea, flags);
  int info = 0;
  dgetrfWeighted(&ncand, &nc, work, &ncand, scratch, flags, &info);
  // A singular factorisation always asks for a change.
  if (info != 0) return 1;
  const int states = ncand - nc;
  int k = 0;
  // Column k of S must be non-zero at the k-th new state row, in the row order stateSelectUpdate2
  // uses; any zero means the selection changed. Reads ncand - nc columns of S.
  for (int r = 1; r <= ncand && k < states; ++r) {
    if (tracedPosition(r, nc, scratch) <= nc) continue;
    if (S[(r - 1) + k * ncand] == 0.0) return 1;
    ++k;
  }
  return 0;
}

int stateSelectNeedsChange(const double* J, double* work, int nc, int ncand,
                           int* pivotArea, const double* S) {
  return stateSelectNeedsChange2(J, work, nc, ncand, pivotArea, S, nullptr);
}
