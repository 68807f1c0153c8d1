// Dense direct linear solver for the Newton iteration of the integrator: it
// keeps the Jacobian between steps, factors M = I - gamma J by LU with partial
// pivoting and solves with the factors.
#ifndef TVX_INTEGRATOR_CVODE_DENSE_H
#define TVX_INTEGRATOR_CVODE_DENSE_H

#include "integrator/cvode.h"

// Return flags of the dense solver functions.
const int CVDLS_SUCCESS = 0;
const int CVDLS_MEM_NULL = -1;
const int CVDLS_LMEM_NULL = -2;
const int CVDLS_ILL_INPUT = -3;
const int CVDLS_MEM_FAIL = -4;
const int CVDLS_JACFUNC_UNRECVR = -5;
const int CVDLS_JACFUNC_RECVR = -6;

// Jacobian J = df/dy at (t, y), fy = f(t, y); J arrives zeroed. Returns 0
// success, > 0 recoverable failure, < 0 unrecoverable.
typedef int (*CVDlsDenseJacFn)(long N, double t, N_Vector y, N_Vector fy, DlsMat Jac,
                               void* user_data, N_Vector tmp1, N_Vector tmp2, N_Vector tmp3);

// Attaches the solver for systems of order N (the length of the integrator's
// vectors); a solver attached before is freed first. Needs CVodeInit first.
int CVDense(void* cvode_mem, long N);
// A null jac selects the built-in difference-quotient Jacobian.
int CVDlsSetDenseJacFn(void* cvode_mem, CVDlsDenseJacFn jac);
// Jacobian evaluations since the last CVodeInit or CVodeReInit.
int CVDlsGetNumJacEvals(void* cvode_mem, long* njevals);
// Right-hand-side evaluations of the built-in difference quotient.
int CVDlsGetNumRhsEvals(void* cvode_mem, long* nfevalsLS);
int CVDlsGetLastFlag(void* cvode_mem, long* flag);

#endif
