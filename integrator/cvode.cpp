// Integrator memory: creation, initialisation, tolerances, root functions,
// options, statistics, flag names and error reporting.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "integrator/cvode_impl.h"
#include "runtime/c_locale.h"

// Message texts shared by the entry points below, each passed to cvProcessError as its format
// string.
#define MSG_NO_MEM "cvode_mem = NULL illegal."
#define MSG_NO_MALLOC "Attempt to call before CVodeInit."
#define MSG_MEM_FAIL "A memory request failed."
#define MSG_NULL_G "g = NULL illegal."
// Needs two double arguments after it, tstop and then the current time, in that order.
#define MSG_BAD_TSTOP "The value tstop = %lg is behind current t = %lg in the direction of integration."

// ---- error reporting ------------------------------------------------------------

void cvProcessError(CVodeMem cv_mem, int error_code, const char* module, const char* fname,
                    const char* msgfmt, ...) {
  // Formats the message into a fixed 256-byte buffer first, so a handler always receives a
  // finished string rather than a format and its arguments.
  char msg[256];
  va_list ap;
  va_start(ap, msgfmt);
  clocale_vsnprintf(msg, sizeof msg, msgfmt, ap);
  va_end(ap);
  // With no memory there is no handler to call, as for CVodeCreate failures and null-memory
  // reports, so the text goes straight to standard error. Otherwise every report goes through
  // cv_ehfun, which CVodeCreate and CVodeSetErrHandlerFn never leave null.
  if (cv_mem == nullptr) {
    fprintf(stderr, "\n[%s ERROR]  %s\n  ", module, fname);
    fprintf(stderr, "%s\n\n", msg);
  } else {
    cv_mem->cv_ehfun(error_code, module, fname, msg, cv_mem->cv_eh_data);
  }
}

// Default handler. Its data is the integrator memory itself, as CVodeCreate and
// CVodeSetErrHandlerFn pair them, and it writes to that memory's cv_errfp stream.
void cvErrHandler(int error_code, const char* module, const char* function, char* msg,
                  void* data) {
  CVodeMem cv_mem = static_cast<CVodeMem>(data);
  // Only CV_WARNING is labelled a warning; any other code prints as ERROR.
  const char* kind = error_code == CV_WARNING ? "WARNING" : "ERROR";
  // A null cv_errfp silences the default handler without replacing it.
  if (cv_mem->cv_errfp != nullptr) {
    fprintf(cv_mem->cv_errfp, "\n[%s %s]  %s\n", module, kind, function);
    fprintf(cv_mem->cv_errfp, "  %s\n\n", msg);
  }
}

// ---- vectors ----------------------------------------------------------------------

// Whether v can stand in for the vectors made by CVodeInit (same length), so
// that copies between them stay within bounds.
static bool cvSameLength(CVodeMem cv_mem, N_Vector v) {
  // cv_ewt is one of the vectors cloned by CVodeInit, so a caller must check cv_MallocDone first;
  // each caller in this file does.
  return nvLength(v) == nvLength(cv_mem->cv_ewt);
}

// Releases every vector CVodeInit made, plus the vector absolute tolerance. Each pointer is nulled
// and only non-null ones are destroyed, so a partly built set or a repeated call is harmless. On
// memory from CVodeCreate alone, calloc left the zn slots null and cv_lrw1 at 0, so nothing
// changes.
static void cvFreeVectors(CVodeMem cv_mem) {
  N_Vector* owned[] = {&cv_mem->cv_ewt, &cv_mem->cv_acor, &cv_mem->cv_tempv,
                       &cv_mem->cv_ftemp};
  for (N_Vector* v : owned) {
    if (*v != nullptr) N_VDestroy(*v);
    *v = nullptr;
  }
  // Loops to cv_qmax_alloc, the count recorded at allocation, rather than the current cv_qmax, so
  // exactly the slots cvAllocVectors filled are visited.
  for (int j = 0; j <= cv_mem->cv_qmax_alloc; j++) {
    if (cv_mem->cv_zn[j] != nullptr) N_VDestroy(cv_mem->cv_zn[j]);
    cv_mem->cv_zn[j] = nullptr;
  }
  // Undoes the workspace added by cvAllocVectors. Four named vectors plus qmax_alloc + 1 history
  // vectors make qmax_alloc + 5, e.g. 10 vectors of cv_lrw1 reals each when qmax_alloc is 5.
  cv_mem->cv_lrw -= (cv_mem->cv_qmax_alloc + 5) * cv_mem->cv_lrw1;
  cv_mem->cv_liw -= (cv_mem->cv_qmax_alloc + 5) * cv_mem->cv_liw1;
  // The flag, not the pointer, says whether the tolerance vector was counted. Clearing it makes
  // the next CVodeSVtolerances clone a fresh vector of the current length.
  if (cv_mem->cv_VabstolMallocDone) {
    N_VDestroy(cv_mem->cv_Vabstol);
    cv_mem->cv_Vabstol = nullptr;
    cv_mem->cv_VabstolMallocDone = 0;
    cv_mem->cv_lrw -= cv_mem->cv_lrw1;
    cv_mem->cv_liw -= cv_mem->cv_liw1;
  }
}

// ewt, acor, tempv, ftemp and zn[0..qmax], cloned from tmpl; all or none.
static bool cvAllocVectors(CVodeMem cv_mem, N_Vector tmpl) {
  // Recorded first, so that cvFreeVectors visits the same slots this call tried if an allocation
  // below fails.
  cv_mem->cv_qmax_alloc = cv_mem->cv_qmax;
  N_Vector* made[] = {&cv_mem->cv_ewt, &cv_mem->cv_acor, &cv_mem->cv_tempv,
                      &cv_mem->cv_ftemp};
  bool ok = true;
  // Every clone is attempted even after one fails, so each slot ends up either a vector or null,
  // and a single cvFreeVectors call releases the partial set.
  for (N_Vector* v : made) {
    *v = N_VClone(tmpl);
    if (*v == nullptr) ok = false;
  }
  for (int j = 0; j <= cv_mem->cv_qmax; j++) {
    cv_mem->cv_zn[j] = N_VClone(tmpl);
    if (cv_mem->cv_zn[j] == nullptr) ok = false;
  }
  // Counted before the failure check because cvFreeVectors subtracts the same amount. After a
  // failed call cv_lrw and cv_liw are therefore back where they started.
  cv_mem->cv_lrw += (cv_mem->cv_qmax + 5) * cv_mem->cv_lrw1;
  cv_mem->cv_liw += (cv_mem->cv_qmax + 5) * cv_mem->cv_liw1;
  if (!ok) cvFreeVectors(cv_mem);
  return ok;
}

// ---- creation and initialisation ---------------------------------------------------

void* CVodeCreate(int lmm, int iter) {
  // Unknown values are rejected first, so they get the list of legal values; the recognised
  // choices that are not built are then refused one at a time.
  if (lmm != CV_ADAMS && lmm != CV_BDF) {
    cvProcessError(nullptr, 0, "CVODE", "CVodeCreate",
                   "Illegal value for lmm. The legal values are CV_ADAMS and CV_BDF.");
    return nullptr;
  }
  if (iter != CV_FUNCTIONAL && iter != CV_NEWTON) {
    cvProcessError(nullptr, 0, "CVODE", "CVodeCreate",
                   "Illegal value for iter. The legal values are CV_FUNCTIONAL and CV_NEWTON.");
    return nullptr;
  }
  // Only BDF with Newton iteration is built.
  if (lmm == CV_ADAMS) {
    cvProcessError(nullptr, 0, "CVODE", "CVodeCreate",
                   "The Adams method is not available; use CV_BDF.");
    return nullptr;
  }
  if (iter == CV_FUNCTIONAL) {
    cvProcessError(nullptr, 0, "CVODE", "CVodeCreate",
                   "Functional iteration is not available; use CV_NEWTON.");
    return nullptr;
  }
  // calloc zeroes every field not set below, so the zn slots, root arrays, linear solver hooks,
  // cv_VabstolMallocDone and the counters start null or zero. cvFreeVectors and CVodeFree rely on
  // this.
  CVodeMem cv_mem = static_cast<CVodeMem>(calloc(1, sizeof(CVodeMemRec)));
  if (cv_mem == nullptr) {
    cvProcessError(nullptr, 0, "CVODE", "CVodeCreate", "Allocation of cvode_mem failed.");
    return nullptr;
  }
  cv_mem->cv_uround = 2.220446049250313e-16;  // 2^-52
  cv_mem->cv_lmm = lmm;
  cv_mem->cv_iter = iter;
  // CV_NN means no tolerances yet; cvInitialSetup refuses to start until one of the three
  // tolerance setters has replaced it.
  cv_mem->cv_itol = CV_NN;
  cv_mem->cv_user_data = nullptr;
  cv_mem->cv_ehfun = cvErrHandler;
  // cvErrHandler reads cv_errfp from its data argument, so the default handler's data must be this
  // memory.
  cv_mem->cv_eh_data = cv_mem;
  cv_mem->cv_errfp = stderr;
  cv_mem->cv_qmax = lmm == CV_ADAMS ? ADAMS_Q_MAX : BDF_Q_MAX;
  cv_mem->cv_qmax_alloc = cv_mem->cv_qmax;
  cv_mem->cv_mxstep = MXSTEP_DEFAULT;
  cv_mem->cv_mxhnil = MXHNIL_DEFAULT;
  cv_mem->cv_hin = 0.0;
  cv_mem->cv_hmin = 0.0;
  cv_mem->cv_hmax_inv = 0.0;
  cv_mem->cv_tstopset = 0;
  cv_mem->cv_maxcor = NLS_MAXCOR;
  cv_mem->cv_maxnef = MXNEF;
  cv_mem->cv_maxncf = MXNCF;
  cv_mem->cv_nlscoef = CORTES;
  cv_mem->cv_gfun = nullptr;
  cv_mem->cv_nrtfn = 0;
  cv_mem->cv_mxgnull = 1;
  // The workspace counters start at the fixed cost of the record. Vector and root-array
  // allocations add to them, and their releases subtract the same amounts.
  cv_mem->cv_lrw = LRW_MEM;
  cv_mem->cv_liw = LIW_MEM;
  cv_mem->cv_MallocDone = 0;
  cv_mem->cv_stepevent = nullptr;
  return cv_mem;
}

// The start values shared by CVodeInit and CVodeReInit.
static void cvResetRun(CVodeMem cv_mem, double t0, N_Vector y0) {
  // Restarts the run at order 1 at t0, with y0 as the only history (L is q + 1). Every counter the
  // getters report and the values saved for the next step are zeroed, which is why the getters
  // count from the last CVodeInit or CVodeReInit.
  cv_mem->cv_tn = t0;
  cv_mem->cv_q = 1;
  cv_mem->cv_L = 2;
  cv_mem->cv_qwait = cv_mem->cv_L;
  cv_mem->cv_etamax = ETAMX1;
  cv_mem->cv_qu = 0;
  cv_mem->cv_hu = 0.0;
  cv_mem->cv_tolsf = 1.0;
  // Copies y0 into the first history vector; the caller's y0 is not stored, so the caller may
  // change or free it afterwards.
  N_VScale(1.0, y0, cv_mem->cv_zn[0]);
  cv_mem->cv_nst = 0;
  cv_mem->cv_nfe = 0;
  cv_mem->cv_ncfn = 0;
  cv_mem->cv_netf = 0;
  cv_mem->cv_nni = 0;
  cv_mem->cv_nsetups = 0;
  cv_mem->cv_nhnil = 0;
  cv_mem->cv_nstlp = 0;
  cv_mem->cv_irfnd = 0;
  cv_mem->cv_nge = 0;
  cv_mem->cv_h0u = 0.0;
  cv_mem->cv_next_h = 0.0;
  cv_mem->cv_next_q = 0;
  cv_mem->cv_saved_tq5 = 0.0;
  cv_mem->cv_indx_acor = cv_mem->cv_qmax;
}

int CVodeInit(void* cvode_mem, CVRhsFn f, double t0, N_Vector y0) {
  // All argument checks come before anything is released, so a rejected call leaves an earlier
  // initialisation in place.
  if (cvode_mem == nullptr) {
    cvProcessError(nullptr, CV_MEM_NULL, "CVODE", "CVodeInit", MSG_NO_MEM);
    return CV_MEM_NULL;
  }
  CVodeMem cv_mem = static_cast<CVodeMem>(cvode_mem);
  if (y0 == nullptr) {
    cvProcessError(cv_mem, CV_ILL_INPUT, "CVODE", "CVodeInit", "y0 = NULL illegal.");
    return CV_ILL_INPUT;
  }
  if (f == nullptr) {
    cvProcessError(cv_mem, CV_ILL_INPUT, "CVODE", "CVodeInit", "f = NULL illegal.");
    return CV_ILL_INPUT;
  }
  if (!nvHasIntegratorOps(y0)) {
    cvProcessError(cv_mem, CV_ILL_INPUT, "CVODE", "CVodeInit",
                   "A required vector operation is not implemented.");
    return CV_ILL_INPUT;
  }
  // A second CVodeInit replaces the vectors of the first.
  if (cv_mem->cv_MallocDone) {
    // The old linear solver is released here and its hooks are cleared below, so a solver must be
    // attached again after each CVodeInit.
    if (cv_mem->cv_lfree != nullptr) cv_mem->cv_lfree(cv_mem);
    // Also drops the vector absolute tolerance, along with its flag and workspace share.
    cvFreeVectors(cv_mem);
    cv_mem->cv_MallocDone = 0;
  }
  // The per-vector workspace must be known before allocation, because cvAllocVectors and
  // cvFreeVectors scale it by the number of vectors.
  nvSpace(y0, &cv_mem->cv_lrw1, &cv_mem->cv_liw1);
  // On failure cv_MallocDone stays 0 and no vectors remain, so every call that needs CVodeInit
  // reports CV_NO_MALLOC until a later CVodeInit succeeds.
  if (!cvAllocVectors(cv_mem, y0)) {
    cvProcessError(cv_mem, CV_MEM_FAIL, "CVODE", "CVodeInit", MSG_MEM_FAIL);
    return CV_MEM_FAIL;
  }
  cv_mem->cv_f = f;
  cvResetRun(cv_mem, t0, y0);
  cv_mem->cv_linit = nullptr;
  cv_mem->cv_lsetup = nullptr;
  cv_mem->cv_lsolve = nullptr;
  cv_mem->cv_lfree = nullptr;
  cv_mem->cv_lmem = nullptr;
  cv_mem->cv_setupNonNull = 0;
  cv_mem->cv_MallocDone = 1;
  return CV_SUCCESS;
}

int CVodeReInit(void* cvode_mem, double t0, N_Vector y0) {
  if (cvode_mem == nullptr) {
    cvProcessError(nullptr, CV_MEM_NULL, "CVODE", "CVodeReInit", MSG_NO_MEM);
    return CV_MEM_NULL;
  }
  CVodeMem cv_mem = static_cast<CVodeMem>(cvode_mem);
  // Refused before CVodeInit because zn[0] and ewt, which this call reuses, do not exist yet.
  if (!cv_mem->cv_MallocDone) {
    cvProcessError(cv_mem, CV_NO_MALLOC, "CVODE", "CVodeReInit", MSG_NO_MALLOC);
    return CV_NO_MALLOC;
  }
  if (y0 == nullptr) {
    cvProcessError(cv_mem, CV_ILL_INPUT, "CVODE", "CVodeReInit", "y0 = NULL illegal.");
    return CV_ILL_INPUT;
  }
  // y0 is copied into zn[0], whose length CVodeInit fixed. The right-hand side, tolerances, root
  // functions and linear solver are all kept as they are.
  if (!cvSameLength(cv_mem, y0)) {
    cvProcessError(cv_mem, CV_ILL_INPUT, "CVODE", "CVodeReInit",
                   "y0 has another length than the vector given to CVodeInit.");
    return CV_ILL_INPUT;
  }
  cvResetRun(cv_mem, t0, y0);
  // The linear solver's counters restart with the others.
  if (cv_mem->cv_linit != nullptr) cv_mem->cv_linit(cv_mem);
  return CV_SUCCESS;
}

// ---- tolerances ------------------------------------------------------------------

int CVodeSStolerances(void* cvode_mem, double reltol, double abstol) {
  if (cvode_mem == nullptr) {
    cvProcessError(nullptr, CV_MEM_NULL, "CVODE", "CVodeSStolerances", MSG_NO_MEM);
    return CV_MEM_NULL;
  }
  CVodeMem cv_mem = static_cast<CVodeMem>(cvode_mem);
  if (!cv_mem->cv_MallocDone) {
    cvProcessError(cv_mem, CV_NO_MALLOC, "CVODE", "CVodeSStolerances", MSG_NO_MALLOC);
    return CV_NO_MALLOC;
  }
  // Zero is accepted for either tolerance. The combination is checked only at the first step,
  // where cvEwtSet fails if some component of reltol |y| + abstol is zero, e.g. abstol 0 with a
  // zero y component.
  if (reltol < 0.0) {
    cvProcessError(cv_mem, CV_ILL_INPUT, "CVODE", "CVodeSStolerances", "reltol < 0 illegal.");
    return CV_ILL_INPUT;
  }
  if (abstol < 0.0) {
    cvProcessError(cv_mem, CV_ILL_INPUT, "CVODE", "CVodeSStolerances", "abstol < 0 illegal.");
    return CV_ILL_INPUT;
  }
  cv_mem->cv_reltol = reltol;
  cv_mem->cv_Sabstol = abstol;
  cv_mem->cv_itol = CV_SS;
  // cvEwtSet reads cv_reltol and cv_Sabstol from this memory on each call, so new values apply at
  // the next weight computation.
  cv_mem->cv_user_efun = 0;
  cv_mem->cv_efun = cvEwtSet;
  cv_mem->cv_e_data = nullptr;  // set to the memory at the first step
  return CV_SUCCESS;
}

int CVodeSVtolerances(void* cvode_mem, double reltol, N_Vector abstol) {
  if (cvode_mem == nullptr) {
    cvProcessError(nullptr, CV_MEM_NULL, "CVODE", "CVodeSVtolerances", MSG_NO_MEM);
    return CV_MEM_NULL;
  }
  CVodeMem cv_mem = static_cast<CVodeMem>(cvode_mem);
  if (!cv_mem->cv_MallocDone) {
    cvProcessError(cv_mem, CV_NO_MALLOC, "CVODE", "CVodeSVtolerances", MSG_NO_MALLOC);
    return CV_NO_MALLOC;
  }
  if (reltol < 0.0) {
    cvProcessError(cv_mem, CV_ILL_INPUT, "CVODE", "CVodeSVtolerances", "reltol < 0 illegal.");
    return CV_ILL_INPUT;
  }
  // The null test comes first because cvSameLength reads the vector; cv_MallocDone was checked
  // above, so cv_ewt exists for the comparison.
  if (abstol == nullptr || !cvSameLength(cv_mem, abstol)) {
    cvProcessError(cv_mem, CV_ILL_INPUT, "CVODE", "CVodeSVtolerances",
                   abstol == nullptr ? "abstol = NULL illegal."
                                     : "abstol has another length than y0.");
    return CV_ILL_INPUT;
  }
  // N_VMin gives the smallest component, so a single negative entry rejects the whole vector; zero
  // entries are allowed.
  if (N_VMin(abstol) < 0.0) {
    cvProcessError(cv_mem, CV_ILL_INPUT, "CVODE", "CVodeSVtolerances",
                   "abstol has negative component(s) (illegal).");
    return CV_ILL_INPUT;
  }
  // The tolerance vector is cloned once and reused by later calls, so the workspace counters grow
  // only on the first call. cvFreeVectors is what releases it.
  if (!cv_mem->cv_VabstolMallocDone) {
    cv_mem->cv_Vabstol = N_VClone(cv_mem->cv_ewt);
    if (cv_mem->cv_Vabstol == nullptr) {
      cvProcessError(cv_mem, CV_MEM_FAIL, "CVODE", "CVodeSVtolerances", MSG_MEM_FAIL);
      return CV_MEM_FAIL;
    }
    cv_mem->cv_lrw += cv_mem->cv_lrw1;
    cv_mem->cv_liw += cv_mem->cv_liw1;
    cv_mem->cv_VabstolMallocDone = 1;
  }
  cv_mem->cv_reltol = reltol;
  // The values are copied into the owned vector; the caller's abstol is not stored.
  N_VScale(1.0, abstol, cv_mem->cv_Vabstol);
  cv_mem->cv_itol = CV_SV;
  cv_mem->cv_user_efun = 0;
  cv_mem->cv_efun = cvEwtSet;
  cv_mem->cv_e_data = nullptr;
  return CV_SUCCESS;
}

int CVodeWFtolerances(void* cvode_mem, CVEwtFn efun) {
  if (cvode_mem == nullptr) {
    cvProcessError(nullptr, CV_MEM_NULL, "CVODE", "CVodeWFtolerances", MSG_NO_MEM);
    return CV_MEM_NULL;
  }
  CVodeMem cv_mem = static_cast<CVodeMem>(cvode_mem);
  if (!cv_mem->cv_MallocDone) {
    cvProcessError(cv_mem, CV_NO_MALLOC, "CVODE", "CVodeWFtolerances", MSG_NO_MALLOC);
    return CV_NO_MALLOC;
  }
  // efun is stored as given; cvInitialSetup calls it through cv_efun, passing the user data as its
  // last argument.
  cv_mem->cv_itol = CV_WF;
  cv_mem->cv_user_efun = 1;
  cv_mem->cv_efun = efun;
  // Kept equal to the user data here and in CVodeSetUserData; cvInitialSetup sets it again in any
  // case.
  cv_mem->cv_e_data = cv_mem->cv_user_data;
  return CV_SUCCESS;
}

// ewt = 1 / (reltol |y| + abstol); -1 when a component is not positive.
int cvEwtSet(N_Vector ycur, N_Vector weight, void* data) {
  // data is the memory, which cvInitialSetup passes to the built-in function, and tempv is
  // overwritten as scratch. Example: reltol 1e-4, abstol 1e-8 and y = (2, -0.5) give tempv =
  // (2.0001e-4, 5.001e-5), so ewt ≈ (4999.75, 19996).
  CVodeMem cv_mem = static_cast<CVodeMem>(data);
  N_Vector tempv = cv_mem->cv_tempv;
  N_VAbs(ycur, tempv);
  // Tolerances from CVodeSVtolerances take the other branch, using the owned copy in cv_Vabstol.
  if (cv_mem->cv_itol == CV_SS) {
    N_VScale(cv_mem->cv_reltol, tempv, tempv);
    N_VAddConst(tempv, cv_mem->cv_Sabstol, tempv);
  } else {
    N_VLinearSum(cv_mem->cv_reltol, tempv, 1.0, cv_mem->cv_Vabstol, tempv);
  }
  // A zero or negative sum would give an infinite or negative weight, so the call fails before
  // weight is written.
  if (N_VMin(tempv) <= 0.0) return -1;
  N_VInv(tempv, weight);
  return 0;
}

// ---- root functions ------------------------------------------------------------------

void cvRootFree(CVodeMem cv_mem) {
  // Subtracts what CVodeRootInit added. When CVodeRootInit's allocation fails, cv_nrtfn is still
  // 0, so nothing is subtracted that was never added. free on a null pointer does nothing, so
  // arrays left null are fine.
  if (cv_mem->cv_nrtfn > 0) {
    cv_mem->cv_lrw -= 3 * cv_mem->cv_nrtfn;
    cv_mem->cv_liw -= 3 * cv_mem->cv_nrtfn;
  }
  free(cv_mem->cv_glo);
  free(cv_mem->cv_ghi);
  free(cv_mem->cv_grout);
  free(cv_mem->cv_iroots);
  free(cv_mem->cv_rootdir);
  free(cv_mem->cv_gactive);
  cv_mem->cv_glo = nullptr;
  cv_mem->cv_ghi = nullptr;
  cv_mem->cv_grout = nullptr;
  cv_mem->cv_iroots = nullptr;
  cv_mem->cv_rootdir = nullptr;
  cv_mem->cv_gactive = nullptr;
  // Nothing may look at the released arrays again.
  cv_mem->cv_nrtfn = 0;
  cv_mem->cv_gfun = nullptr;
}

int CVodeRootInit(void* cvode_mem, int nrtfn, CVRootFn g) {
  if (cvode_mem == nullptr) {
    cvProcessError(nullptr, CV_MEM_NULL, "CVODE", "CVodeRootInit", MSG_NO_MEM);
    return CV_MEM_NULL;
  }
  CVodeMem cv_mem = static_cast<CVodeMem>(cvode_mem);
  // A negative count is treated as zero, which switches root finding off.
  int nrt = nrtfn < 0 ? 0 : nrtfn;

  // Arrays sized for another count are released first; from here on, arrays exist only when nrt
  // equals cv_nrtfn.
  if (nrt != cv_mem->cv_nrtfn && cv_mem->cv_nrtfn > 0) cvRootFree(cv_mem);
  if (nrt == 0) {
    cv_mem->cv_nrtfn = 0;
    cv_mem->cv_gfun = nullptr;
    return CV_SUCCESS;
  }

  // Same count: the arrays are kept and only the function changes. With 2 functions registered, a
  // new non-null g for 2 allocates nothing; a null g frees the arrays, switches root finding off
  // and fails.
  if (nrt == cv_mem->cv_nrtfn) {
    if (g == cv_mem->cv_gfun) return CV_SUCCESS;
    if (g != nullptr) {
      cv_mem->cv_gfun = g;
      cv_mem->cv_rootsFresh = cv_mem->cv_nst > 0;
      return CV_SUCCESS;
    }
    cvRootFree(cv_mem);
    cvProcessError(cv_mem, CV_ILL_INPUT, "CVODE", "CVodeRootInit", MSG_NULL_G);
    return CV_ILL_INPUT;
  }

  // A new count: no arrays exist here.
  if (g == nullptr) {
    cvProcessError(cv_mem, CV_ILL_INPUT, "CVODE", "CVodeRootInit", MSG_NULL_G);
    return CV_ILL_INPUT;
  }
  size_t n = static_cast<size_t>(nrt);
  cv_mem->cv_glo = static_cast<double*>(malloc(n * sizeof(double)));
  cv_mem->cv_ghi = static_cast<double*>(malloc(n * sizeof(double)));
  cv_mem->cv_grout = static_cast<double*>(malloc(n * sizeof(double)));
  cv_mem->cv_iroots = static_cast<int*>(malloc(n * sizeof(int)));
  cv_mem->cv_rootdir = static_cast<int*>(malloc(n * sizeof(int)));
  // gactive is allocated only after the other five succeed; on any failure cvRootFree releases
  // whichever exist.
  bool ok = cv_mem->cv_glo != nullptr && cv_mem->cv_ghi != nullptr &&
            cv_mem->cv_grout != nullptr && cv_mem->cv_iroots != nullptr &&
            cv_mem->cv_rootdir != nullptr;
  const char* module = "CVODE";
  if (ok) {
    cv_mem->cv_gactive = static_cast<int*>(malloc(n * sizeof(int)));
    ok = cv_mem->cv_gactive != nullptr;
    module = "CVODES";
  }
  if (!ok) {
    cvRootFree(cv_mem);
    cvProcessError(cv_mem, CV_MEM_FAIL, module, "CVodeRootInit", MSG_MEM_FAIL);
    return CV_MEM_FAIL;
  }
  // Fresh arrays start with no roots recorded and every function active.
  for (int i = 0; i < nrt; i++) {
    cv_mem->cv_iroots[i] = 0;
    cv_mem->cv_rootdir[i] = 0;  // both directions
    cv_mem->cv_gactive[i] = 1;
  }
  cv_mem->cv_nrtfn = nrt;
  cv_mem->cv_gfun = g;
  // Past values of other functions mean nothing for these.
  cv_mem->cv_rootsFresh = cv_mem->cv_nst > 0;
  // Three reals and three ints are counted per function, the same amounts cvRootFree subtracts.
  cv_mem->cv_lrw += 3 * nrt;
  cv_mem->cv_liw += 3 * nrt;
  return CV_SUCCESS;
}

int CVodeStepRootInit(void* cvode_mem, CVStepEventFn stepevent) {
  if (cvode_mem == nullptr) {
    cvProcessError(nullptr, CV_MEM_NULL, "CVODE", "CVodeRootInit", MSG_NO_MEM);
    return CV_MEM_NULL;
  }
  // Needs no CVodeInit and may be called at any time; a null function replaces any stored one.
  static_cast<CVodeMem>(cvode_mem)->cv_stepevent = stepevent;
  return CV_SUCCESS;
}

void CVodeFree(void** cvode_mem) {
  // Takes the address of the caller's pointer and nulls it, so a second CVodeFree on the same
  // pointer returns at once.
  if (cvode_mem == nullptr || *cvode_mem == nullptr) return;
  CVodeMem cv_mem = static_cast<CVodeMem>(*cvode_mem);
  cvFreeVectors(cv_mem);
  if (cv_mem->cv_iter == CV_NEWTON && cv_mem->cv_lfree != nullptr) cv_mem->cv_lfree(cv_mem);
  if (cv_mem->cv_nrtfn > 0) cvRootFree(cv_mem);
  free(cv_mem);
  *cvode_mem = nullptr;
}

// ---- first-step set-up --------------------------------------------------------------

int cvInitialSetup(CVodeMem cv_mem) {
  // Reports under the name CVode, and requires that a tolerance setter has run since CVodeCreate.
  if (cv_mem->cv_itol == CV_NN) {
    cvProcessError(cv_mem, CV_ILL_INPUT, "CVODE", "CVode",
                   "No integration tolerances have been specified.");
    return CV_ILL_INPUT;
  }
  // Picks the weight function's data at this point, so the built-in cvEwtSet gets this memory and
  // a user function gets the user data current now.
  cv_mem->cv_e_data = cv_mem->cv_user_efun ? cv_mem->cv_user_data : cv_mem;
  // The weights come from zn[0], the y0 given to CVodeInit or CVodeReInit. The failure message
  // depends on which kind of tolerance is set.
  if (cv_mem->cv_efun(cv_mem->cv_zn[0], cv_mem->cv_ewt, cv_mem->cv_e_data) != 0) {
    cvProcessError(cv_mem, CV_ILL_INPUT, "CVODE", "CVode",
                   cv_mem->cv_itol == CV_WF
                       ? "The user-provide EwtSet function failed."
                       : "Initial ewt has component(s) equal to zero (illegal).");
    return CV_ILL_INPUT;
  }
  // Newton iteration needs an attached solve routine; the init routine is optional, and a non-zero
  // result from it stops the start.
  if (cv_mem->cv_iter == CV_NEWTON) {
    if (cv_mem->cv_lsolve == nullptr) {
      cvProcessError(cv_mem, CV_ILL_INPUT, "CVODE", "CVode",
                     "The linear solver's solve routine is NULL.");
      return CV_ILL_INPUT;
    }
    if (cv_mem->cv_linit != nullptr && cv_mem->cv_linit(cv_mem) != 0) {
      cvProcessError(cv_mem, CV_LINIT_FAIL, "CVODE", "CVode",
                     "The linear solver's init routine failed.");
      return CV_LINIT_FAIL;
    }
  }
  return CV_SUCCESS;
}

// ---- options --------------------------------------------------------------------------

// The memory of a setter or getter, or null after reporting a null memory.
static CVodeMem cvMemOf(void* cvode_mem, const char* fname) {
  // A null memory carries no handler, so cvProcessError sends this report to standard error.
  if (cvode_mem == nullptr) {
    cvProcessError(nullptr, CV_MEM_NULL, "CVODE", fname, MSG_NO_MEM);
    return nullptr;
  }
  return static_cast<CVodeMem>(cvode_mem);
}

int CVodeSetUserData(void* cvode_mem, void* user_data) {
  CVodeMem cv_mem = cvMemOf(cvode_mem, "CVodeSetUserData");
  if (cv_mem == nullptr) return CV_MEM_NULL;
  cv_mem->cv_user_data = user_data;
  // Keeps a user weight function's data in step with the new user data.
  if (cv_mem->cv_user_efun) cv_mem->cv_e_data = user_data;
  return CV_SUCCESS;
}

int CVodeSetErrHandlerFn(void* cvode_mem, CVErrHandlerFn ehfun, void* eh_data) {
  CVodeMem cv_mem = cvMemOf(cvode_mem, "CVodeSetErrHandlerFn");
  if (cv_mem == nullptr) return CV_MEM_NULL;
  if (ehfun == nullptr) {
    // Every report calls the handler: never leave it null.
    cv_mem->cv_ehfun = cvErrHandler;
    cv_mem->cv_eh_data = cv_mem;
  } else {
    cv_mem->cv_ehfun = ehfun;
    cv_mem->cv_eh_data = eh_data;
  }
  return CV_SUCCESS;
}

int CVodeSetInitStep(void* cvode_mem, double hin) {
  CVodeMem cv_mem = cvMemOf(cvode_mem, "CVodeSetInitStep");
  if (cv_mem == nullptr) return CV_MEM_NULL;
  cv_mem->cv_hin = hin;
  return CV_SUCCESS;
}

int CVodeSetMaxNumSteps(void* cvode_mem, long mxsteps) {
  CVodeMem cv_mem = cvMemOf(cvode_mem, "CVodeSetMaxNumSteps");
  if (cv_mem == nullptr) return CV_MEM_NULL;
  // Only 0 maps to the default; any other value, negative included, is stored as given.
  cv_mem->cv_mxstep = mxsteps == 0 ? MXSTEP_DEFAULT : mxsteps;
  return CV_SUCCESS;
}

int CVodeSetMaxNonlinIters(void* cvode_mem, int maxcor) {
  CVodeMem cv_mem = cvMemOf(cvode_mem, "CVodeSetMaxNonlinIters");
  if (cv_mem == nullptr) return CV_MEM_NULL;
  // Below 1 the corrector would have no iteration limit.
  cv_mem->cv_maxcor = maxcor < 1 ? NLS_MAXCOR : maxcor;
  return CV_SUCCESS;
}

int CVodeSetMaxErrTestFails(void* cvode_mem, int maxnef) {
  CVodeMem cv_mem = cvMemOf(cvode_mem, "CVodeSetMaxErrTestFails");
  if (cv_mem == nullptr) return CV_MEM_NULL;
  // Below 1 a failing step would shrink without end.
  cv_mem->cv_maxnef = maxnef < 1 ? MXNEF : maxnef;
  return CV_SUCCESS;
}

int CVodeSetNonlinConvCoef(void* cvode_mem, double nlscoef) {
  CVodeMem cv_mem = cvMemOf(cvode_mem, "CVodeSetNonlinConvCoef");
  if (cv_mem == nullptr) return CV_MEM_NULL;
  // Stored without any range check.
  cv_mem->cv_nlscoef = nlscoef;
  return CV_SUCCESS;
}

int CVodeSetStopTime(void* cvode_mem, double tstop) {
  CVodeMem cv_mem = cvMemOf(cvode_mem, "CVodeSetStopTime");
  if (cv_mem == nullptr) return CV_MEM_NULL;
  // No check is made before the first step. After it, the sign of (tstop - tn) * h decides: with
  // tn = 5 and h = 0.1, tstop = 4 gives -0.1 and is refused, while tstop = 5 gives 0 and is
  // accepted.
  if (cv_mem->cv_nst > 0 && (tstop - cv_mem->cv_tn) * cv_mem->cv_h < 0.0) {
    cvProcessError(cv_mem, CV_ILL_INPUT, "CVODE", "CVodeSetStopTime", MSG_BAD_TSTOP, tstop,
                   cv_mem->cv_tn);
    return CV_ILL_INPUT;
  }
  cv_mem->cv_tstop = tstop;
  cv_mem->cv_tstopset = 1;
  return CV_SUCCESS;
}

// ---- statistics and state ---------------------------------------------------------------

int CVodeGetNumSteps(void* cvode_mem, long* nsteps) {
  // Reads cv_nst, which cvResetRun zeroes like the other counters read below.
  CVodeMem cv_mem = cvMemOf(cvode_mem, "CVodeGetNumSteps");
  if (cv_mem == nullptr) return CV_MEM_NULL;
  *nsteps = cv_mem->cv_nst;
  return CV_SUCCESS;
}

int CVodeGetNumRhsEvals(void* cvode_mem, long* nfevals) {
  CVodeMem cv_mem = cvMemOf(cvode_mem, "CVodeGetNumRhsEvals");
  if (cv_mem == nullptr) return CV_MEM_NULL;
  *nfevals = cv_mem->cv_nfe;
  return CV_SUCCESS;
}

int CVodeGetNumLinSolvSetups(void* cvode_mem, long* nlinsetups) {
  CVodeMem cv_mem = cvMemOf(cvode_mem, "CVodeGetNumLinSolvSetups");
  if (cv_mem == nullptr) return CV_MEM_NULL;
  *nlinsetups = cv_mem->cv_nsetups;
  return CV_SUCCESS;
}

int CVodeGetNumErrTestFails(void* cvode_mem, long* netfails) {
  CVodeMem cv_mem = cvMemOf(cvode_mem, "CVodeGetNumErrTestFails");
  if (cv_mem == nullptr) return CV_MEM_NULL;
  *netfails = cv_mem->cv_netf;
  return CV_SUCCESS;
}

int CVodeGetNumNonlinSolvIters(void* cvode_mem, long* nniters) {
  CVodeMem cv_mem = cvMemOf(cvode_mem, "CVodeGetNumNonlinSolvIters");
  if (cv_mem == nullptr) return CV_MEM_NULL;
  *nniters = cv_mem->cv_nni;
  return CV_SUCCESS;
}

int CVodeGetNumNonlinSolvConvFails(void* cvode_mem, long* nncfails) {
  CVodeMem cv_mem = cvMemOf(cvode_mem, "CVodeGetNumNonlinSolvConvFails");
  if (cv_mem == nullptr) return CV_MEM_NULL;
  *nncfails = cv_mem->cv_ncfn;
  return CV_SUCCESS;
}

int CVodeGetNumGEvals(void* cvode_mem, long* ngevals) {
  CVodeMem cv_mem = cvMemOf(cvode_mem, "CVodeGetNumGEvals");
  if (cv_mem == nullptr) return CV_MEM_NULL;
  *ngevals = cv_mem->cv_nge;
  return CV_SUCCESS;
}

int CVodeGetRootInfo(void* cvode_mem, int* rootsfound) {
  CVodeMem cv_mem = cvMemOf(cvode_mem, "CVodeGetRootInfo");
  if (cv_mem == nullptr) return CV_MEM_NULL;
  // Copies cv_nrtfn entries, so rootsfound must hold at least that many; with no root functions
  // nothing is written.
  for (int i = 0; i < cv_mem->cv_nrtfn; i++) rootsfound[i] = cv_mem->cv_iroots[i];
  return CV_SUCCESS;
}

int CVodeGetCurrentStep(void* cvode_mem, double* hcur) {
  // Reports cv_next_h, which cvResetRun sets to 0, so it reads 0 right after CVodeInit or
  // CVodeReInit.
  CVodeMem cv_mem = cvMemOf(cvode_mem, "CVodeGetCurrentStep");
  if (cv_mem == nullptr) return CV_MEM_NULL;
  *hcur = cv_mem->cv_next_h;
  return CV_SUCCESS;
}

int CVodeGetCurrentTime(void* cvode_mem, double* tcur) {
  CVodeMem cv_mem = cvMemOf(cvode_mem, "CVodeGetCurrentTime");
  if (cv_mem == nullptr) return CV_MEM_NULL;
  *tcur = cv_mem->cv_tn;
  return CV_SUCCESS;
}

int CVodeGetLastOrder(void* cvode_mem, int* qlast) {
  // cvResetRun sets cv_qu to 0, so this reads 0 right after CVodeInit or CVodeReInit.
  CVodeMem cv_mem = cvMemOf(cvode_mem, "CVodeGetLastOrder");
  if (cv_mem == nullptr) return CV_MEM_NULL;
  *qlast = cv_mem->cv_qu;
  return CV_SUCCESS;
}

int CVodeGetErrWeights(void* cvode_mem, N_Vector eweight) {
  CVodeMem cv_mem = cvMemOf(cvode_mem, "CVodeGetErrWeights");
  if (cv_mem == nullptr) return CV_MEM_NULL;
  // The weights exist only after CVodeInit.
  if (!cv_mem->cv_MallocDone) {
    cvProcessError(cv_mem, CV_NO_MALLOC, "CVODE", "CVodeGetErrWeights", MSG_NO_MALLOC);
    return CV_NO_MALLOC;
  }
  // The target must match the length of the vectors CVodeInit made, since ewt is copied into it.
  if (eweight == nullptr || !cvSameLength(cv_mem, eweight)) {
    cvProcessError(cv_mem, CV_ILL_INPUT, "CVODE", "CVodeGetErrWeights",
                   "eweight = NULL or of another length than y0 (illegal).");
    return CV_ILL_INPUT;
  }
  N_VScale(1.0, cv_mem->cv_ewt, eweight);
  return CV_SUCCESS;
}

int CVodeGetTolScaleFactor(void* cvode_mem, double* tolsfac) {
  // cvResetRun sets this factor to 1.0.
  CVodeMem cv_mem = cvMemOf(cvode_mem, "CVodeGetTolScaleFactor");
  if (cv_mem == nullptr) return CV_MEM_NULL;
  *tolsfac = cv_mem->cv_tolsf;
  return CV_SUCCESS;
}

// ---- flag names ----------------------------------------------------------------------------

static const char* cvFlagName(long flag) {
  // Unknown flags, CV_WARNING included, map to "NONE".
  switch (flag) {
    case CV_SUCCESS: return "CV_SUCCESS";
    case CV_TSTOP_RETURN: return "CV_TSTOP_RETURN";
    case CV_ROOT_RETURN: return "CV_ROOT_RETURN";
    case CV_TOO_MUCH_WORK: return "CV_TOO_MUCH_WORK";
    case CV_TOO_MUCH_ACC: return "CV_TOO_MUCH_ACC";
    case CV_ERR_FAILURE: return "CV_ERR_FAILURE";
    case CV_CONV_FAILURE: return "CV_CONV_FAILURE";
    case CV_LINIT_FAIL: return "CV_LINIT_FAIL";
    case CV_LSETUP_FAIL: return "CV_LSETUP_FAIL";
    case CV_LSOLVE_FAIL: return "CV_LSOLVE_FAIL";
    case CV_RHSFUNC_FAIL: return "CV_RHSFUNC_FAIL";
    case CV_FIRST_RHSFUNC_ERR: return "CV_FIRST_RHSFUNC_ERR";
    case CV_REPTD_RHSFUNC_ERR: return "CV_REPTD_RHSFUNC_ERR";
    case CV_UNREC_RHSFUNC_ERR: return "CV_UNREC_RHSFUNC_ERR";
    case CV_RTFUNC_FAIL: return "CV_RTFUNC_FAIL";
    case CV_MEM_FAIL: return "CV_MEM_FAIL";
    case CV_MEM_NULL: return "CV_MEM_NULL";
    case CV_ILL_INPUT: return "CV_ILL_INPUT";
    case CV_NO_MALLOC: return "CV_NO_MALLOC";
    case CV_BAD_K: return "CV_BAD_K";
    case CV_BAD_T: return "CV_BAD_T";
    case CV_BAD_DKY: return "CV_BAD_DKY";
    case CV_TOO_CLOSE: return "CV_TOO_CLOSE";
    default: return "NONE";
  }
}

char* CVodeGetReturnFlagName(long flag) {
  // The longest names, such as "CV_FIRST_RHSFUNC_ERR", have 20 characters plus the terminator, so
  // 24 bytes hold every name without truncation.
  const size_t kNameBytes = 24;
  char* name = static_cast<char*>(malloc(kNameBytes));
  if (name == nullptr) return nullptr;
  // Copies the static name into the new buffer, which the caller releases with free.
  snprintf(name, kNameBytes, "%s", cvFlagName(flag));
  return name;
}
