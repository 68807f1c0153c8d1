// Dense linear-algebra kernels of the nonlinear solver: Euclidean norm,
// Householder QR with column pivoting, forming Q, the dog-leg step, the
// rank-one update of a factored matrix and the application of its rotations.
//
// Matrices are column-major with a leading dimension; the triangular factor R
// is packed by rows (row i holds R(i,i..n-1)); pivot vectors are 0-based:
// column j of the factorisation is original column pivots[j]. Everything
// works in place in the caller's arrays.
#ifndef TVX_SOLVERS_NONLINEAR_KERNELS_H
#define TVX_SOLVERS_NONLINEAR_KERNELS_H

// Euclidean norm without overflow; the largest finite double when an element
// of a vector of two or more is not finite; |x[0]| for one element.
double nlNorm(int n, const double* x);

// QR factorisation of the m-by-n matrix a: on return a holds the Householder
// vectors below and R strictly above the diagonal, rdiag the diagonal of R,
// acnorm the initial column norms. With pivot non-zero the remaining column
// of largest norm is brought forward at each step and pivots (lipvt entries)
// records the order. flags with 0x100 reports small pivots, naming the
// variables with names and x (both may be null).
void nlQRFactor(int m, int n, double* a, int lda, int pivot, int* pivots, int lipvt,
                double* rdiag, double* acnorm, double* wa, const char* const* names,
                const double* x, int flags);

// Accumulates the m-by-m orthogonal Q from the Householder vectors that
// nlQRFactor left in the first n columns of q.
void nlFormQ(int m, int n, double* q, int ldq, double* wa);

// Dog-leg step x (before the caller negates it) from the packed R (lr
// elements), the scaling diag, qtb = Q^T b and the trust radius delta. With
// pivots the step is returned in original variable order. force non-zero
// takes the Gauss-Newton step whatever its length.
void nlDoglegStep(int n, const double* r, int lr, const double* diag, const double* qtb,
                  double delta, double* x, double* wa1, double* wa2, const int* pivots,
                  int force);

// Given the m-by-n lower trapezoidal S (packed by columns, ls elements; for
// m = n this is R^T with R packed by rows), finds rotations so that
// S + u v^T times them is again lower trapezoidal. v and w return the
// rotations for nlApplyRotations; *sing is 1 when a diagonal element of the
// result is zero. With pivots, u is read at the pivoted index.
void nlRankOneUpdate(int m, int n, double* s, int ls, const double* u, double* v,
                     double* w, int* sing, const int* pivots);

// Multiplies the m-by-n matrix a by the rotations coded in v and w.
void nlApplyRotations(int m, int n, double* a, int lda, const double* v, const double* w);

#endif
