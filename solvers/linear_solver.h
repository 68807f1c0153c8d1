#ifndef TVX_SOLVERS_LINEAR_SOLVER_H
#define TVX_SOLVERS_LINEAR_SOLVER_H

// Dense solver for one linear system A x = b of order n: LU with a condition
// estimate, falling back to a rank-revealing complete orthogonal factorisation
// that gives the minimum-norm solution and flags the variables the system does
// not determine. All arguments by pointer (LAPACK style); the caller owns every
// workspace, nothing is allocated here.
//
// Factor-state word (one per system, caller-owned): bits 0-1 the kept
// factorisation (0 none, 1 LU, 2 orthogonal), bits 8-9 the equilibration
// applied (0x100 rows, 0x200 columns). The caller sets it to 0 when A changes;
// while it is non-zero, calls only solve with the kept factors.

// Factor-state word bits.
const int kLinearFactorMask = 0x3;
const int kLinearFactorLU = 1;
const int kLinearFactorOrthogonal = 2;
const int kLinearEquilibratedRows = 0x100;
const int kLinearEquilibratedColumns = 0x200;

// Bits of the job word.
const int kLinearJobOrthogonal = 1;  // skip the LU attempt
const int kLinearJobEquilibrate = 2;

// Outcome of linearSolveCore.
const int kLinearSolved = 0;
const int kLinearMinimumNorm = 1;  // some variables not uniquely computed
const int kLinearNotAccepted = 2;  // residual too large or non-finite values

// Message-flag bit that enables the note about an accepted minimum-norm
// solution.
const int kLinearNoteMinimumNormFlag = 0x1000;

// Workspace sizes for order n.
inline int linearSolverWorkSize(int n) { return n * (n + 6) + 4; }
inline int linearSolverIntWorkSize(int n) { return 2 * n + 1; }

// x holds b on entry and the solution on return. iwork: 1..n pivots, n+1 the
// effective rank, n+2..2n+1 one flag per variable (1 = not uniquely computed).
// Returns 0; the outcome is in x, *error, *factorState and iwork.
int SolveLinearSystem2(const int* systemNumber, const int* job, const double* A,
                       const int* lda, const int* n, double* x,
                       const double* reference, const double* time,
                       const int* noteSingular, const int* flags, double* work,
                       int* iwork, int* factorState, const char* const* names,
                       int* error, const int* options,
                       const double* residualScale, const char* systemName);

// Short form without reference, names, options, residual scale and name.
int SolveLinearSystem(const int* systemNumber, const int* job, const double* A,
                      const int* lda, const int* n, double* x,
                      const double* time, const int* noteSingular,
                      const int* flags, double* work, int* iwork,
                      int* factorState, int* error);

// The solver without the report. unique points at iwork + n + 1.
void linearSolveCore(const int* job, const double* A, const int* lda,
                     const int* n, double* x, const double* reference,
                     const double* tolerance, int* iwork, double* work,
                     int* unique, int* factorState, int* status,
                     const int* systemNumber, const char* const* names,
                     const int* options, const double* residualScale);

#endif
