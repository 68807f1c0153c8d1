#ifndef TVX_SOLVERS_STATE_SELECTION_H
#define TVX_SOLVERS_STATE_SELECTION_H

// Run-time state selection. nc constraints tie ncand candidate variables; the
// candidates that are not pivots of an LU factorisation of the transposed
// constraint Jacobian become the states. The LU prefers the previous
// selection: rows that were states last time have their magnitudes multiplied
// by the pivot weight in the pivot search, so nearly equivalent choices do not
// make the selection switch back and forth.
//
// J: the constraint Jacobian, column-major with leading dimension ncand (the
// model passes its ncand x ncand block Jacobian whose first nc rows are the
// constraints); row i constraint i, column j candidate j.
// work: ncand x nc doubles (the transposed Jacobian, then its LU factors).
// pivotArea: 3 ncand ints kept by the caller between calls: 0..ncand-1 the row
// interchanges of the last selection (all 0 before the first), ncand..2ncand-1
// one flag per candidate, 2ncand..3ncand-1 scratch interchanges.
// S: ncand x (ncand - nc) doubles, column-major; column k has one non-zero at
// the row of the k-th selected candidate.
// nominal: ncand nominal values of the candidates, or null.

// New selection; S unchanged when the constraint Jacobian is singular. nc2 is
// the constraint count again and fixes the width ncand - nc2 of S.
void stateSelectUpdate(const double* J, double* work, int nc, int nc2,
                       int ncand, int* pivotArea, double* S);
void stateSelectUpdate2(const double* J, double* work, int nc, int nc2,
                        int ncand, int* pivotArea, double* S,
                        const double* nominal);

// 1 when the selection should change (or the Jacobian is singular), else 0;
// 0 without any work while a Jacobian evaluation is running.
int stateSelectNeedsChange(const double* J, double* work, int nc, int ncand,
                           int* pivotArea, const double* S);
int stateSelectNeedsChange2(const double* J, double* work, int nc, int ncand,
                            int* pivotArea, const double* S,
                            const double* nominal);

// work(j, i) = J(i, j), scaled by the nominal values when given.
void stateSelectTranspose(const double* J, double* work, int nc, int ncand,
                          const double* nominal);

// flags(r) = 1 for the candidate rows that were states under the given
// interchanges (all 0 when there was no previous selection).
void stateSelectPreviousFlags(int nc, int ncand, const int* pivots, int* flags);

// Weight of the rows of the previous selection in the pivot search (a
// process-wide run setting).
extern double stateSelectPivotWeight;

// LU with partial pivoting of the m x n matrix a (LAPACK conventions, every
// argument by pointer); in the pivot search the magnitude of row i is
// multiplied by the pivot weight (stateSelectPivotWeight) when flags is non-null and flags(i) is non-zero, and flags
// follow their rows through the interchanges. flags may be null.
void dgetrfWeighted(const int* m, const int* n, double* a, const int* lda,
                    int* pivots, int* flags, int* info);
// The unblocked form.
void dgetf2Weighted(const int* m, const int* n, double* a, const int* lda,
                    int* pivots, int* flags, int* info);

// Empty hook: receives argument errors of the weighted LU (routine name and
// argument number) and is called by the model-evaluation entry. Ignores its
// arguments and returns 0.
int kvrmdp_(const char* routine, const int* argument);

#endif
