// Dense linear solver of the Newton iteration: Jacobian reuse, LU factors of
// M = I - gamma J, solves, and the built-in difference-quotient Jacobian.
#include "integrator/cvode_dense.h"

#include <stdlib.h>

#include "integrator/cvode_impl.h"

#define MSGD_CVMEM_NULL "Integrator memory is NULL."
#define MSGD_LMEM_NULL "Linear solver memory is NULL."

namespace {

// With nst 120 and a Jacobian last evaluated at step 60, 120 > 60 + 50, so cvDenseSetup evaluates
// a new Jacobian even without a convergence failure.
const long CVD_MSBJ = 50;      // steps after which the Jacobian is re-evaluated
const double CVD_DGMAX = 0.2;  // gamma change below which a bad Jacobian is redone
// Scales the floor on the difference-quotient increment in cvDlsDenseDQJac: minInc = 1000 * |h| *
// uround * N * ||f||, so components near zero still get an increment well above roundoff.
const double MIN_INC_MULT = 1000.0;

// Per-integrator state of the dense solver, allocated zeroed by CVDense and hung on cv_lmem;
// cvDenseParts hands the matrices, pivots and counters out by pointer, so the history code reads
// and writes these fields directly.
struct CVDenseMemRec {
  int d_type;  // 1: dense
  long d_n;
  int d_jacDQ;  // 1: built-in difference quotient
  CVDlsDenseJacFn d_djac;
  void* d_J_data;
  // Setup overwrites this with a copy of d_savedJ or with a fresh Jacobian before scaling, so the
  // LU factors never leak back into d_savedJ.
  DlsMat d_M;       // I - gamma J, then its LU factors
  DlsMat d_savedJ;  // the last Jacobian
  DenseIndex* d_pivots;
  long d_nstlj;  // step of the last Jacobian evaluation
  long d_nje;
  long d_nfeDQ;
  // Holds the result of the last setup or solve: a CVDLS code, or the value denseGETRF returned.
  long d_last_flag;
};
typedef CVDenseMemRec* CVDenseMem;


int cvDlsDenseDQJac(long N, double t, N_Vector y, N_Vector fy, DlsMat Jac, void* data,
                    N_Vector tmp1, N_Vector tmp2, N_Vector tmp3);

// Run at the integrator's first-step setup: counters restart here, so the Get functions count from
// the last (re)initialisation; the difference quotient gets the integrator memory as its data
// because it needs ewt, h and f.
int cvDenseInit(CVodeMem cv_mem) {
  CVDenseMem dmem = static_cast<CVDenseMem>(cv_mem->cv_lmem);
  dmem->d_nje = 0;
  dmem->d_nfeDQ = 0;
  dmem->d_nstlj = 0;
  if (dmem->d_jacDQ) {
    dmem->d_djac = cvDlsDenseDQJac;
    dmem->d_J_data = cv_mem;
  } else {
    dmem->d_J_data = cv_mem->cv_user_data;
  }
  dmem->d_last_flag = 0;
  return 0;
}

// Returns 0 with M = I - gamma J factored, 1 on a recoverable Jacobian failure or a zero pivot, -1
// on an unrecoverable one; *jcurPtr tells the caller whether J was evaluated just now.
int cvDenseSetup(CVodeMem cv_mem, int convfail, N_Vector ypred, N_Vector fpred, int* jcurPtr,
                 N_Vector vtemp1, N_Vector vtemp2, N_Vector vtemp3) {
  CVDenseMem dmem = static_cast<CVDenseMem>(cv_mem->cv_lmem);
  // Relative gamma change: gamma 0.11 against gammap 0.1 gives 0.1, under CVD_DGMAX, so a
  // CV_FAIL_BAD_J retry re-evaluates J; gamma 0.15 gives 0.5 and keeps the saved J.
  double dgamma = sunAbs(cv_mem->cv_gamma / cv_mem->cv_gammap - 1.0);
  bool jbad = cv_mem->cv_nst == 0 || cv_mem->cv_nst > dmem->d_nstlj + CVD_MSBJ ||
              (convfail == CV_FAIL_BAD_J && dgamma < CVD_DGMAX) || convfail == CV_FAIL_OTHER;

  if (!jbad) {
    *jcurPtr = 0;
    // M still holds the previous LU factors, so the saved Jacobian is copied in before M is
    // re-formed.
    denseCopy(dmem->d_savedJ, dmem->d_M);
  } else {
    dmem->d_nje++;
    dmem->d_nstlj = cv_mem->cv_nst;
    *jcurPtr = 1;
    // The Jacobian function contract says J arrives zeroed.
    denseSetToZero(dmem->d_M);
    // The Jacobian function and its data as they are now.
    CVDlsDenseJacFn jac = dmem->d_jacDQ ? cvDlsDenseDQJac : dmem->d_djac;
    // Chosen from d_jacDQ at each setup, so a CVDlsSetDenseJacFn call after cvDenseInit takes
    // effect without another init.
    void* data = dmem->d_jacDQ ? static_cast<void*>(cv_mem) : cv_mem->cv_user_data;
    int retval = jac(dmem->d_n, cv_mem->cv_tn, ypred, fpred, dmem->d_M, data, vtemp1, vtemp2,
                     vtemp3);
    if (retval < 0) {
      cvProcessError(cv_mem, CVDLS_JACFUNC_UNRECVR, "CVDENSE", "cvDenseSetup",
                     "The Jacobian routine failed in an unrecoverable manner.");
      dmem->d_last_flag = CVDLS_JACFUNC_UNRECVR;
      return -1;
    }
    if (retval > 0) {
      dmem->d_last_flag = CVDLS_JACFUNC_RECVR;
      return 1;
    }
    // Kept before scaling so later steps can rebuild M with another gamma without a new
    // evaluation.
    denseCopy(dmem->d_M, dmem->d_savedJ);
  }

  denseScale(-cv_mem->cv_gamma, dmem->d_M);
  denseAddIdentity(dmem->d_M);
  // A positive ier marks a zero pivot and the matrix is left unusable until the next setup.
  long ier = denseGETRF(dmem->d_M, dmem->d_pivots);
  dmem->d_last_flag = ier;
  return ier > 0 ? 1 : 0;  // a zero pivot: retry with a smaller step
}

// Solves M x = b in place in b with the factors of the last setup; the weight, ycur and fcur
// arguments are not used.
int cvDenseSolve(CVodeMem cv_mem, N_Vector b, N_Vector /*weight*/, N_Vector /*ycur*/,
                 N_Vector /*fcur*/) {
  CVDenseMem dmem = static_cast<CVDenseMem>(cv_mem->cv_lmem);
  // Works on b's raw array, which is why CVDense demands array operations.
  denseGETRS(dmem->d_M, dmem->d_pivots, N_VGetArrayPointer(b));
  // Corrects for a gamma that changed since the factorisation.
  if (cv_mem->cv_lmm == CV_BDF && cv_mem->cv_gamrat != 1.0)
    N_VScale(2.0 / (1.0 + cv_mem->cv_gamrat), b, b);
  // With gamrat 1.2 the scale above is 2 / 2.2, about 0.909; with gamrat 1.0 b is left as solved.
  dmem->d_last_flag = CVDLS_SUCCESS;
  return 0;
}

// Besides releasing the matrices and pivots, clears every hook so the integrator sees no linear
// solver; CVDense calls this through cv_lfree before attaching a new one.
void cvDenseFree(CVodeMem cv_mem) {
  CVDenseMem dmem = static_cast<CVDenseMem>(cv_mem->cv_lmem);
  if (dmem != nullptr) {
    if (dmem->d_M != nullptr) denseDestroyMat(dmem->d_M);
    if (dmem->d_savedJ != nullptr) denseDestroyMat(dmem->d_savedJ);
    if (dmem->d_pivots != nullptr) denseDestroyPivots(dmem->d_pivots);
    free(dmem);
  }
  cv_mem->cv_lmem = nullptr;
  cv_mem->cv_linit = nullptr;
  cv_mem->cv_lsetup = nullptr;
  cv_mem->cv_lsolve = nullptr;
  cv_mem->cv_lfree = nullptr;
  cv_mem->cv_setupNonNull = 0;
}

// Forward differences column by column; increments from the unit roundoff,
// with a minimum increment (multiplier 1000) scaled by the norm of f.
int cvDlsDenseDQJac(long N, double t, N_Vector y, N_Vector fy, DlsMat Jac, void* data,
                    N_Vector tmp1, N_Vector /*tmp2*/, N_Vector /*tmp3*/) {
  // Setup passes the integrator memory as data whenever this routine is used, so the cast recovers
  // it.
  CVodeMem cv_mem = static_cast<CVodeMem>(data);
  CVDenseMem dmem = static_cast<CVDenseMem>(cv_mem->cv_lmem);
  double* ewt_data = N_VGetArrayPointer(cv_mem->cv_ewt);
  double* y_data = N_VGetArrayPointer(y);
  double* fy_data = N_VGetArrayPointer(fy);
  double* f_data = N_VGetArrayPointer(tmp1);

  double srur = sunSqrt(cv_mem->cv_uround);
  double fnorm = N_VWrmsNorm(fy, cv_mem->cv_ewt);
  // With f identically zero, minInc is 1, so each increment is at least 1 / ewt[j].
  double minInc = fnorm != 0.0 ? MIN_INC_MULT * sunAbs(cv_mem->cv_h) * cv_mem->cv_uround * N * fnorm
                               : 1.0;
  for (long j = 0; j < N; j++) {
    double yjsaved = y_data[j];
    // sqrt(uround) is about 1.49e-8 in double, so yj = 100 gives 1.49e-6 unless the floor 1 /
    // ewt[j] scaled by minInc is larger.
    double inc = srur * sunAbs(yjsaved);
    if (inc < minInc / ewt_data[j]) inc = minInc / ewt_data[j];
    y_data[j] += inc;
    int retval = cv_mem->cv_f(t, y, tmp1, cv_mem->cv_user_data);
    dmem->d_nfeDQ++;
    // y is restored before the failure check, so y leaves this routine unchanged even when f
    // fails.
    y_data[j] = yjsaved;
    // f's nonzero value goes back to setup, which treats negative as unrecoverable and positive as
    // recoverable.
    if (retval != 0) return retval;
    double* col = denseColumn(Jac, j);
    double inc_inv = 1.0 / inc;
    // Column j holds (f(y + inc e_j) - f(y)) / inc.
    for (long i = 0; i < N; i++) col[i] = (f_data[i] - fy_data[i]) * inc_inv;
  }
  return 0;
}

// The dense memory of a dense-solver call, or null after reporting why.
CVDenseMem cvDenseMemOf(void* cvode_mem, const char* fname, CVodeMem* cv_memOut) {
  // On a null memory *cv_memOut is left untouched; callers tell the two failures apart by testing
  // cvode_mem themselves.
  if (cvode_mem == nullptr) {
    cvProcessError(nullptr, CVDLS_MEM_NULL, "CVDLS", fname, MSGD_CVMEM_NULL);
    return nullptr;
  }
  CVodeMem cv_mem = static_cast<CVodeMem>(cvode_mem);
  *cv_memOut = cv_mem;
  if (cv_mem->cv_lmem == nullptr) {
    cvProcessError(cv_mem, CVDLS_LMEM_NULL, "CVDLS", fname, MSGD_LMEM_NULL);
    return nullptr;
  }
  return static_cast<CVDenseMem>(cv_mem->cv_lmem);
}

}  // namespace

bool cvDenseParts(CVodeMem cv_mem, CVDenseParts* parts) {
  // The dense solver is recognised by its set-up hook, so a history is refused when another solver
  // is attached.
  if (cv_mem->cv_lmem == nullptr || cv_mem->cv_lsetup != cvDenseSetup) return false;
  CVDenseMem dmem = static_cast<CVDenseMem>(cv_mem->cv_lmem);
  *parts = {dmem->d_n,    dmem->d_savedJ, dmem->d_M,     dmem->d_pivots,
            &dmem->d_nstlj, &dmem->d_nje, &dmem->d_nfeDQ, &dmem->d_last_flag};
  return true;
}

// Checks run before the old solver is freed, so a rejected call leaves the previous solver in
// place.
int CVDense(void* cvode_mem, long N) {
  if (cvode_mem == nullptr) {
    cvProcessError(nullptr, CVDLS_MEM_NULL, "CVDENSE", "CVDense", MSGD_CVMEM_NULL);
    return CVDLS_MEM_NULL;
  }
  CVodeMem cv_mem = static_cast<CVodeMem>(cvode_mem);
  // The solver works on the vectors made by CVodeInit.
  if (!cv_mem->cv_MallocDone) {
    cvProcessError(cv_mem, CVDLS_ILL_INPUT, "CVDENSE", "CVDense",
                   "Attempt to call before CVodeInit.");
    return CVDLS_ILL_INPUT;
  }
  // The solves and the difference quotient work on raw arrays.
  if (!nvHasArrayOps(cv_mem->cv_tempv)) {
    cvProcessError(cv_mem, CVDLS_ILL_INPUT, "CVDENSE", "CVDense",
                   "A required vector operation is not implemented.");
    return CVDLS_ILL_INPUT;
  }
  // Solves write N components into the integrator's vectors.
  if (N != nvLength(cv_mem->cv_tempv)) {
    cvProcessError(cv_mem, CVDLS_ILL_INPUT, "CVDENSE", "CVDense",
                   "N differs from the length of the integrator's vectors.");
    return CVDLS_ILL_INPUT;
  }
  // From here on a failed allocation leaves the integrator with no linear solver, as cvDenseFree
  // cleared the hooks.
  if (cv_mem->cv_lfree != nullptr) cv_mem->cv_lfree(cv_mem);

  CVDenseMem dmem = static_cast<CVDenseMem>(calloc(1, sizeof(CVDenseMemRec)));
  if (dmem == nullptr) {
    cvProcessError(cv_mem, CVDLS_MEM_FAIL, "CVDENSE", "CVDense", "A memory request failed.");
    return CVDLS_MEM_FAIL;
  }
  dmem->d_type = 1;  // dense
  dmem->d_jacDQ = 1;
  dmem->d_djac = nullptr;
  dmem->d_J_data = nullptr;
  dmem->d_last_flag = CVDLS_SUCCESS;
  dmem->d_n = N;
  dmem->d_M = denseNewMat(N, N);
  dmem->d_savedJ = dmem->d_M != nullptr ? denseNewMat(N, N) : nullptr;
  // Each allocation runs only if the one before succeeded, so testing the pivots covers all three.
  dmem->d_pivots = dmem->d_savedJ != nullptr ? denseNewPivots(N) : nullptr;
  if (dmem->d_pivots == nullptr) {
    if (dmem->d_savedJ != nullptr) denseDestroyMat(dmem->d_savedJ);
    if (dmem->d_M != nullptr) denseDestroyMat(dmem->d_M);
    free(dmem);
    cvProcessError(cv_mem, CVDLS_MEM_FAIL, "CVDENSE", "CVDense", "A memory request failed.");
    return CVDLS_MEM_FAIL;
  }

  // Defined contents before the first factorisation, so that a history taken
  // then holds no stray values.
  denseSetToZero(dmem->d_M);
  denseSetToZero(dmem->d_savedJ);
  // Identity pivots are a valid permutation, so a history taken before the first factorisation
  // passes the range check of 0..N-1.
  for (long k = 0; k < N; k++) dmem->d_pivots[k] = k;

  cv_mem->cv_linit = cvDenseInit;
  cv_mem->cv_lsetup = cvDenseSetup;
  cv_mem->cv_lsolve = cvDenseSolve;
  cv_mem->cv_lfree = cvDenseFree;
  cv_mem->cv_lmem = dmem;
  // Tells the integrator that this solver has a set-up to call.
  cv_mem->cv_setupNonNull = 1;
  return CVDLS_SUCCESS;
}

int CVDlsSetDenseJacFn(void* cvode_mem, CVDlsDenseJacFn jac) {
  CVodeMem cv_mem = nullptr;
  CVDenseMem dmem = cvDenseMemOf(cvode_mem, "CVDlsSetDenseJacFn", &cv_mem);
  // cvDenseMemOf reports null only for a null memory or a missing linear solver, so testing
  // cvode_mem picks the matching code.
  if (dmem == nullptr) return cvode_mem == nullptr ? CVDLS_MEM_NULL : CVDLS_LMEM_NULL;
  if (jac != nullptr) {
    dmem->d_jacDQ = 0;
    dmem->d_djac = jac;
  } else {
    // d_djac is kept but ignored, since setup picks the function by d_jacDQ.
    dmem->d_jacDQ = 1;
  }
  return CVDLS_SUCCESS;
}

int CVDlsGetNumJacEvals(void* cvode_mem, long* njevals) {
  CVodeMem cv_mem = nullptr;
  CVDenseMem dmem = cvDenseMemOf(cvode_mem, "CVDlsGetNumJacEvals", &cv_mem);
  if (dmem == nullptr) return cvode_mem == nullptr ? CVDLS_MEM_NULL : CVDLS_LMEM_NULL;
  *njevals = dmem->d_nje;
  return CVDLS_SUCCESS;
}

int CVDlsGetNumRhsEvals(void* cvode_mem, long* nfevalsLS) {
  CVodeMem cv_mem = nullptr;
  CVDenseMem dmem = cvDenseMemOf(cvode_mem, "CVDlsGetNumRhsEvals", &cv_mem);
  if (dmem == nullptr) return cvode_mem == nullptr ? CVDLS_MEM_NULL : CVDLS_LMEM_NULL;
  *nfevalsLS = dmem->d_nfeDQ;
  return CVDLS_SUCCESS;
}

int CVDlsGetLastFlag(void* cvode_mem, long* flag) {
  CVodeMem cv_mem = nullptr;
  CVDenseMem dmem = cvDenseMemOf(cvode_mem, "CVDlsGetLastFlag", &cv_mem);
  if (dmem == nullptr) return cvode_mem == nullptr ? CVDLS_MEM_NULL : CVDLS_LMEM_NULL;
  *flag = dmem->d_last_flag;
  return CVDLS_SUCCESS;
}
