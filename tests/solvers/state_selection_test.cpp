/*
 * Checks state selection, where some candidates are eliminated as LU pivots of the constraint rows
 * and the rest become states. `stateSelectUpdate` (or `stateSelectUpdate2`, scaled by nominal
 * values) writes the selection matrix S and keeps the pivots in `work` and `pivots`.
 * `stateSelectNeedsChange` then says whether the current Jacobian calls for a new selection,
 * preferring the kept one within a pivot factor. The weighted LU routines carry row flags through
 * pivoting and must match LAPACK `dgetrf` when no row is flagged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "runtime/did.h"
#include "solvers/lapack.h"
#include "solvers/state_selection.h"

namespace {

// Two constraints on four candidates, laid out as the model's 4 x 4 block
// Jacobian whose first two rows are the constraints.
struct Selection {
  // J is ncand x ncand column-major with leading dimension ncand, and only its first nc rows are
  // used. S is ncand x nc, with one nonzero per column marking the selected candidate.
  static const int nc = 2, ncand = 4;
  double J[16] = {0};
  double work[8] = {0};
  int pivots[12] = {0};
  double S[8] = {0};

  // Constraint rows (1-based candidate order).
  void constraints(const double (&row1)[4], const double (&row2)[4]) {
    for (int j = 0; j < ncand; ++j) {
      J[0 + j * ncand] = row1[j];
      J[1 + j * ncand] = row2[j];
    }
  }
  void update() { stateSelectUpdate(J, work, nc, nc, ncand, pivots, S); }
  int needsChange() {
    return stateSelectNeedsChange(J, work, nc, ncand, pivots, S);
  }
  // The 1-based candidate that column k (1-based) of S selects, 0 if none.
  int selected(int k) const {
    int found = 0;
    for (int r = 0; r < ncand; ++r)
      if (S[r + (k - 1) * ncand] != 0.0) found = found ? -1 : r + 1;
    return found;
  }
};

TEST(StateSelection, FirstSelectionTakesTheCandidatesThatAreNotPivots) {
  Selection s;
  // Candidates 1 and 2 carry the largest entries (10 in each row) and become pivots, leaving
  // candidates 3 and 4 as states; S[2] is row 3 of column 1 and S[7] is row 4 of column 2.
  s.constraints({10, 1, 0.1, 0.2}, {1, 10, 0.3, 0.1});
  s.update();
  EXPECT_EQ(s.selected(1), 3);
  EXPECT_EQ(s.selected(2), 4);
  EXPECT_EQ(s.S[2], 1.0);
  EXPECT_EQ(s.S[7], 1.0);
  EXPECT_EQ(s.needsChange(), 0);
}

TEST(StateSelection, PreviousSelectionIsPreferredWithinThePivotWeight) {
  struct Case {
    const char* what;
    double coefficient;  // first constraint, candidate 3 (candidate 1 has 9)
    int change;
  } cases[] = {
      {"below 1/0.9 times", 9.9, 0},
      {"exactly 1/0.9 times: the earlier row wins the tie", 10.0, 0},
      {"above 1/0.9 times", 10.1, 1},
  };
  for (const Case& c : cases) {
    Selection s;
    // Candidate 1 pivots the first row with 9. Raising candidate 3's entry past 9 / 0.9 = 10 is
    // what forces a change.
    s.constraints({9, 1, 0.1, 0.2}, {1, 10, 0.3, 0.1});
    s.update();
    ASSERT_EQ(s.selected(1), 3);
    // Row 0, column 2: candidate 3 in the first constraint.
    s.J[0 + 2 * 4] = c.coefficient;
    EXPECT_EQ(s.needsChange(), c.change) << c.what;
    // The question leaves the kept selection alone.
    EXPECT_EQ(s.selected(1), 3) << c.what;
    EXPECT_EQ(s.pivots[0], 1) << c.what;
    if (c.change) {
      // Candidate 3 becomes a pivot; candidate 1 a state.
      s.update();
      EXPECT_EQ(s.selected(1), 1) << c.what;
      EXPECT_EQ(s.selected(2), 4) << c.what;
    }
  }
}

TEST(StateSelection, RankDeficientConstraintsKeepTheSelectionAndAskForChange) {
  Selection s;
  s.constraints({10, 1, 0.1, 0.2}, {1, 10, 0.3, 0.1});
  s.update();
  double before[8];
  std::copy(s.S, s.S + 8, before);
  // The second row is twice the first, so the rows have rank 1; the update leaves S as it was and
  // a change is then requested.
  s.constraints({1, 2, 3, 4}, {2, 4, 6, 8});
  s.update();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(s.S[i], before[i]);
  EXPECT_EQ(s.needsChange(), 1);
}

TEST(StateSelection, NoChangeIsAskedForWhileAJacobianIsEvaluated) {
  TarvexStruct run = {};
  BasicStruct flags = {};
  // Registers `flags` so `needsChange` can see `BS_jacobianRunning`; it is unregistered at the end
  // so later tests do not see it.
  setBasicStruct(&run, &flags);
  Selection s;
  s.constraints({10, 1, 0.1, 0.2}, {1, 10, 0.3, 0.1});
  s.update();
  // All-zero constraints would demand a change, yet none is reported while the flag is set.
  s.constraints({0, 0, 0, 0}, {0, 0, 0, 0});
  flags.word[BS_jacobianRunning] = 1;
  EXPECT_EQ(s.needsChange(), 0);
  flags.word[BS_jacobianRunning] = 0;
  EXPECT_EQ(s.needsChange(), 1);
  unregisterBasicStruct(&run, &flags);
}

TEST(StateSelection, NominalValuesScaleTheSelection) {
  Selection s;
  // In physical units candidate 2 looks dominant; per nominal it is not.
  s.constraints({1, 1e5, 0, 0}, {0, 0, 1, 0.5e5});
  const double nominal[4] = {1, 1e6, 1, 1e5};
  stateSelectUpdate2(s.J, s.work, 2, 2, 4, s.pivots, s.S, nominal);
  EXPECT_EQ(s.selected(1), 2);
  EXPECT_EQ(s.selected(2), 4);
  EXPECT_DOUBLE_EQ(s.S[1], 1e-6);
  EXPECT_DOUBLE_EQ(s.S[3 + 4], 1e-5);
  EXPECT_EQ(stateSelectNeedsChange2(s.J, s.work, 2, 4, s.pivots, s.S, nominal), 0);
}

TEST(StateSelection, PreviousFlagsTraceRowsThroughTheInterchanges) {
  int flags[4] = {9, 9, 9, 9};
  const int none[4] = {0, 0, 0, 0};
  // The 9s show that every entry is written; all-zero pivots clear every flag.
  stateSelectPreviousFlags(2, 4, none, flags);
  for (int f : flags) EXPECT_EQ(f, 0);
  // Interchanges 1<->3 and 2<->4 set the flags at positions 1 and 2 and clear those at 3 and 4.
  const int pivots[4] = {3, 4, 0, 0};  // rows 3 and 4 became the pivots
  stateSelectPreviousFlags(2, 4, pivots, flags);
  EXPECT_EQ(flags[0], 1);
  EXPECT_EQ(flags[1], 1);
  EXPECT_EQ(flags[2], 0);
  EXPECT_EQ(flags[3], 0);
}

TEST(StateSelection, WeightedPivotSearch) {
  // Column (1, -1.05, 0.5): the flagged second row loses to the first.
  double a[3] = {1, -1.05, 0.5};
  int m = 3, n = 1, pivots[1], info;
  int flags[3] = {0, 1, 0};
  // The flagged row's -1.05 is larger in magnitude than 1, yet row 1 stays the pivot.
  dgetf2Weighted(&m, &n, a, &m, pivots, flags, &info);
  EXPECT_EQ(info, 0);
  EXPECT_EQ(pivots[0], 1);
  // Unflagged, it wins; a winning row takes its flag along.
  double b[3] = {1, -1.05, 0.5};
  dgetf2Weighted(&m, &n, b, &m, pivots, nullptr, &info);
  EXPECT_EQ(pivots[0], 2);
  int moved[3] = {1, 0, 0};
  double c[3] = {1, 0.5, -1.05};
  // Unflagged row 3 wins the pivot over flagged row 1, and the flag moves with the swap from
  // position 1 to position 3.
  dgetf2Weighted(&m, &n, c, &m, pivots, moved, &info);
  EXPECT_EQ(pivots[0], 3);
  EXPECT_EQ(moved[0], 0);
  EXPECT_EQ(moved[2], 1);
  // An all-zero column keeps its row and reports the column.
  double z[6] = {0, 0, 0, 1, 2, 3};
  int two = 2, piv2[2];
  // The first column is zero, so info reports column 1 (1-based) and its pivot stays at row 1; the
  // second column is still factored.
  dgetf2Weighted(&m, &two, z, &m, piv2, nullptr, &info);
  EXPECT_EQ(info, 1);
  EXPECT_EQ(piv2[0], 1);
}

TEST(StateSelection, WeightedLUWithoutPreferenceMatchesDgetrf) {
  const int m = 150, n = 100;
  // Fixed seed, so the 150 x 100 matrix and its pivot sequence are the same on every run.
  std::mt19937 random(12345);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<double> a(m * n);
  for (double& v : a) v = value(random);
  std::vector<double> reference = a;
  std::vector<int> refPivots(n), pivots(n);
  int info = -1, refInfo = -1;
  dgetrf_(&m, &n, reference.data(), &m, refPivots.data(), &refInfo);
  std::vector<int> zeroFlags(m, 0);
  // Both a null flag array and an all-zero one must give exactly LAPACK's pivots and `info`, and
  // factors within 1e-12.
  for (int* flags : {static_cast<int*>(nullptr), zeroFlags.data()}) {
    std::vector<double> w = a;
    dgetrfWeighted(&m, &n, w.data(), &m, pivots.data(), flags, &info);
    EXPECT_EQ(info, refInfo);
    EXPECT_EQ(pivots, refPivots);
    double worst = 0.0;
    for (int i = 0; i < m * n; ++i)
      worst = std::fmax(worst, std::fabs(w[i] - reference[i]));
    EXPECT_LE(worst, 1e-12);
  }
}

TEST(StateSelection, WeightedLURejectsBadArguments) {
  double a[4] = {0};
  int pivots[2], info = 0;
  struct Case {
    int m, n, lda, info;
  } cases[] = {{-1, 2, 2, -1}, {2, -1, 2, -2}, {2, 2, 1, -4}};
  for (const Case& c : cases) {
    dgetrfWeighted(&c.m, &c.n, a, &c.lda, pivots, nullptr, &info);
    EXPECT_EQ(info, c.info);
    dgetf2Weighted(&c.m, &c.n, a, &c.lda, pivots, nullptr, &info);
    EXPECT_EQ(info, c.info);
  }
  EXPECT_EQ(kvrmdp_(nullptr, nullptr), 0);
}

}  // namespace
