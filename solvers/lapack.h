#ifndef TVX_SOLVERS_LAPACK_H
#define TVX_SOLVERS_LAPACK_H

// Our own prototypes of the reference LAPACK and BLAS routines (double
// precision) that the equation solvers and the model call. Fortran calling
// convention: every argument by pointer, and one trailing hidden length of type
// size_t per character argument, in the order of the character arguments.
// This header is the only place that knows these symbols.

#include <cstddef>

extern "C" {

// ---- LAPACK ----

// Row and column scalings that equilibrate a general matrix.
void dgeequ_(const int* m, const int* n, const double* a, const int* lda,
             double* r, double* c, double* rowcnd, double* colcnd,
             double* amax, int* info);

// Applies the scalings of dgeequ_; reports the kind applied in *equed.
void dlaqge_(const int* m, const int* n, double* a, const int* lda,
             const double* r, const double* c, const double* rowcnd,
             const double* colcnd, const double* amax, char* equed,
             std::size_t equed_len);

// LU factorisation with partial pivoting.
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv,
             int* info);

// Solves with the factors of dgetrf_.
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a,
             const int* lda, const int* ipiv, double* b, const int* ldb,
             int* info, std::size_t trans_len);

// Matrix norm ('M', '1'/'O', 'I', 'F'/'E').
double dlange_(const char* norm, const int* m, const int* n, const double* a,
               const int* lda, double* work, std::size_t norm_len);

// Reciprocal condition number from the factors of dgetrf_.
void dgecon_(const char* norm, const int* n, const double* a, const int* lda,
             const double* anorm, double* rcond, double* work, int* iwork,
             int* info, std::size_t norm_len);

// QR factorisation with column pivoting (deprecated, still provided).
void dgeqpf_(const int* m, const int* n, double* a, const int* lda, int* jpvt,
             double* tau, double* work, int* info);

// One step of incremental condition estimation.
void dlaic1_(const int* job, const int* j, const double* x, const double* sest,
             const double* w, const double* gamma, double* sestpr, double* s,
             double* c);

// Reduces an upper trapezoidal matrix to upper triangular form (deprecated).
void dtzrqf_(const int* m, const int* n, double* a, const int* lda,
             double* tau, int* info);

// Applies Q or Q**T of a QR factorisation (unblocked).
void dorm2r_(const char* side, const char* trans, const int* m, const int* n,
             const int* k, const double* a, const int* lda, const double* tau,
             double* c, const int* ldc, double* work, int* info,
             std::size_t side_len, std::size_t trans_len);

// Applies one reflection of dtzrqf_ (deprecated).
void dlatzm_(const char* side, const int* m, const int* n, const double* v,
             const int* incv, const double* tau, double* c1, double* c2,
             const int* ldc, double* work, std::size_t side_len);

// Tuning parameters (block sizes) of the installed library.
int ilaenv_(const int* ispec, const char* name, const char* opts, const int* n1,
            const int* n2, const int* n3, const int* n4, std::size_t name_len,
            std::size_t opts_len);

// Row interchanges k1..k2 of ipiv applied to the columns of a.
void dlaswp_(const int* n, double* a, const int* lda, const int* k1,
             const int* k2, const int* ipiv, const int* incx);

// ---- BLAS ----

void dtrsm_(const char* side, const char* uplo, const char* transa,
            const char* diag, const int* m, const int* n, const double* alpha,
            const double* a, const int* lda, double* b, const int* ldb,
            std::size_t side_len, std::size_t uplo_len, std::size_t transa_len,
            std::size_t diag_len);

void dcopy_(const int* n, const double* x, const int* incx, double* y,
            const int* incy);

void dgemv_(const char* trans, const int* m, const int* n, const double* alpha,
            const double* a, const int* lda, const double* x, const int* incx,
            const double* beta, double* y, const int* incy,
            std::size_t trans_len);

void dgemm_(const char* transa, const char* transb, const int* m, const int* n,
            const int* k, const double* alpha, const double* a, const int* lda,
            const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc, std::size_t transa_len, std::size_t transb_len);

void dswap_(const int* n, double* x, const int* incx, double* y,
            const int* incy);

void dscal_(const int* n, const double* alpha, double* x, const int* incx);

void dger_(const int* m, const int* n, const double* alpha, const double* x,
           const int* incx, const double* y, const int* incy, double* a,
           const int* lda);

}  // extern "C"

#endif
