// Variable-order, variable-step BDF integrator with Newton iteration, root
// finding and a step-event stop: after every successful internal step a
// step-event function may ask CVode to return (as a root return).
//
// The memory is an opaque pointer made by CVodeCreate and released by
// CVodeFree. Functions return the int flags below unless they return a pointer.
// Every failure is reported through the memory's error handler (standard error
// by default, see CVodeSetErrHandlerFn) before the flag is returned.
//
// Only the BDF method with Newton iteration is built: CVodeCreate refuses the
// Adams method and functional iteration. Stability-limit detection is not
// built.
#ifndef TVX_INTEGRATOR_CVODE_H
#define TVX_INTEGRATOR_CVODE_H

#include "integrator/sundials_adapter.h"

// Linear multistep method and iteration.
const int CV_ADAMS = 1;
const int CV_BDF = 2;
const int CV_FUNCTIONAL = 1;
const int CV_NEWTON = 2;

// Task of CVode.
const int CV_NORMAL = 1;
const int CV_ONE_STEP = 2;

// Return flags.
const int CV_SUCCESS = 0;
const int CV_TSTOP_RETURN = 1;
const int CV_ROOT_RETURN = 2;  // a root, or a step event
const int CV_WARNING = 99;     // passed to the error handler only
const int CV_TOO_MUCH_WORK = -1;
const int CV_TOO_MUCH_ACC = -2;
const int CV_ERR_FAILURE = -3;
const int CV_CONV_FAILURE = -4;
const int CV_LINIT_FAIL = -5;
const int CV_LSETUP_FAIL = -6;
const int CV_LSOLVE_FAIL = -7;
const int CV_RHSFUNC_FAIL = -8;
const int CV_FIRST_RHSFUNC_ERR = -9;
const int CV_REPTD_RHSFUNC_ERR = -10;
const int CV_UNREC_RHSFUNC_ERR = -11;
const int CV_RTFUNC_FAIL = -12;
const int CV_MEM_FAIL = -20;
const int CV_MEM_NULL = -21;
const int CV_ILL_INPUT = -22;
const int CV_NO_MALLOC = -23;
const int CV_BAD_K = -24;
const int CV_BAD_T = -25;
const int CV_BAD_DKY = -26;
const int CV_TOO_CLOSE = -27;

// Right-hand side ydot = f(t, y): 0 success, > 0 recoverable failure (the step
// is retried smaller), < 0 unrecoverable.
typedef int (*CVRhsFn)(double t, N_Vector y, N_Vector ydot, void* user_data);
// Root functions gout[0..nrtfn-1] = g(t, y): 0 success, non-zero failure.
typedef int (*CVRootFn)(double t, N_Vector y, double* gout, void* user_data);
// Error weights ewt from y: 0 success, non-zero failure.
typedef int (*CVEwtFn)(N_Vector y, N_Vector ewt, void* user_data);
// Receives every error and warning (code CV_WARNING) message.
typedef void (*CVErrHandlerFn)(int error_code, const char* module, const char* function,
                               char* msg, void* eh_data);
// Asked after every successful internal step; non-zero stops CVode there.
typedef int (*CVStepEventFn)(void* user_data);

// ---- memory, set-up ---------------------------------------------------------

void* CVodeCreate(int lmm, int iter);
int CVodeInit(void* cvode_mem, CVRhsFn f, double t0, N_Vector y0);
int CVodeReInit(void* cvode_mem, double t0, N_Vector y0);
int CVodeSStolerances(void* cvode_mem, double reltol, double abstol);
int CVodeSVtolerances(void* cvode_mem, double reltol, N_Vector abstol);
int CVodeWFtolerances(void* cvode_mem, CVEwtFn efun);
int CVodeRootInit(void* cvode_mem, int nrtfn, CVRootFn g);
int CVodeStepRootInit(void* cvode_mem, CVStepEventFn stepevent);
void CVodeFree(void** cvode_mem);

// ---- options ------------------------------------------------------------------

int CVodeSetUserData(void* cvode_mem, void* user_data);
// A null function restores the default handler (standard error).
int CVodeSetErrHandlerFn(void* cvode_mem, CVErrHandlerFn ehfun, void* eh_data);
int CVodeSetInitStep(void* cvode_mem, double hin);
// 0 restores the default 500; a negative value switches the limit off.
int CVodeSetMaxNumSteps(void* cvode_mem, long mxsteps);
// A value below 1 restores the default (3).
int CVodeSetMaxNonlinIters(void* cvode_mem, int maxcor);
// A value below 1 restores the default (7).
int CVodeSetMaxErrTestFails(void* cvode_mem, int maxnef);
int CVodeSetNonlinConvCoef(void* cvode_mem, double nlscoef);
int CVodeSetStopTime(void* cvode_mem, double tstop);

// ---- integration --------------------------------------------------------------

// itask CV_NORMAL: integrate to tout and interpolate there; CV_ONE_STEP: one
// internal step. Returns CV_SUCCESS, CV_TSTOP_RETURN, CV_ROOT_RETURN or a
// failure flag; *tret and yout hold the time and solution returned.
int CVode(void* cvode_mem, double tout, N_Vector yout, double* tret, int itask);
// k-th derivative of the interpolating polynomial at t (within the last step).
int CVodeGetDky(void* cvode_mem, double t, int k, N_Vector dky);

// ---- statistics and state -----------------------------------------------------

// Counters since the last CVodeInit or CVodeReInit.
int CVodeGetNumSteps(void* cvode_mem, long* nsteps);
int CVodeGetNumRhsEvals(void* cvode_mem, long* nfevals);
int CVodeGetNumLinSolvSetups(void* cvode_mem, long* nlinsetups);
int CVodeGetNumErrTestFails(void* cvode_mem, long* netfails);
int CVodeGetNumNonlinSolvIters(void* cvode_mem, long* nniters);
int CVodeGetNumNonlinSolvConvFails(void* cvode_mem, long* nncfails);
int CVodeGetNumGEvals(void* cvode_mem, long* ngevals);
int CVodeGetRootInfo(void* cvode_mem, int* rootsfound);
// The step size the next step will attempt.
int CVodeGetCurrentStep(void* cvode_mem, double* hcur);
int CVodeGetCurrentTime(void* cvode_mem, double* tcur);
int CVodeGetLastOrder(void* cvode_mem, int* qlast);
int CVodeGetErrWeights(void* cvode_mem, N_Vector eweight);
int CVodeGetTolScaleFactor(void* cvode_mem, double* tolsfac);

// ---- history of a run ---------------------------------------------------------
//
// Everything a run carries from one step to the next, as one array of doubles
// (whole numbers held exactly): order and step sizes, the Nordsieck array,
// error weights and correction, the method coefficients, the counters that
// steer step, order and Jacobian reuse, the root-finding state, and the dense
// solver's Jacobian, factors and pivots. Restored into an integrator of the
// same problem (set up alike: BDF, the dense solver, the same number of root
// functions) it continues exactly as the run it was taken from. Options,
// tolerances and callbacks are not part of it.

// Doubles of the history of a run on n components with nrtfn root functions.
long CVodeHistoryLength(long n, int nrtfn);
// Writes the history; CV_ILL_INPUT when length does not fit the memory or
// the dense solver is not attached.
int CVodeGetHistory(void* cvode_mem, double* history, long length);
// CV_SUCCESS when history is a plausible history of a run on n components
// with nrtfn root functions (every count and index in range, every step size
// and time finite); CV_ILL_INPUT otherwise.
int CVodeCheckHistory(const double* history, long length, long n, int nrtfn);
// The times a history that passes the checks above can be interpolated at:
// its last step, within the same rounding allowance as CVodeGetDky.
// CV_ILL_INPUT for a history that does not pass them.
int CVodeHistoryReach(const double* history, long length, long n, int nrtfn, double* tlo, double* thi);
// Restores a history; a history that does not fit the memory (or fails the
// checks above) leaves the memory unchanged and gives CV_ILL_INPUT.
int CVodeSetHistory(void* cvode_mem, const double* history, long length);

// Newly allocated (C heap, 24 bytes) name of a return flag, "NONE" for an
// unknown one; the caller frees it. Null only when the allocation fails.
char* CVodeGetReturnFlagName(long flag);

#endif
