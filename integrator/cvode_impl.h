// Inside of the integrator: the memory record and the routines the integrator
// files share. Only integrator code and its tests include this.
#ifndef TVX_INTEGRATOR_CVODE_IMPL_H
#define TVX_INTEGRATOR_CVODE_IMPL_H

#include <stdio.h>

#include "integrator/cvode.h"

// ---- constants --------------------------------------------------------------

const int ADAMS_Q_MAX = 12;
const int BDF_Q_MAX = 5;
const int L_MAX = ADAMS_Q_MAX + 1;  // history vectors at most
const int NUM_TESTS = 5;            // tq[1..5]

const long MXSTEP_DEFAULT = 500;
const int MXHNIL_DEFAULT = 10;
const int NLS_MAXCOR = 3;
const int MXNEF = 7;
const int MXNCF = 10;
const double CORTES = 0.1;  // nonlinear convergence coefficient

const double FUZZ_FACTOR = 100.0;
const double ETAMX1 = 10000.0;  // largest step increase on the first step
const double ETAMX_STEP = 10.0; // largest step increase after a step

// Space of the memory record itself, in real and integer words.
const long LRW_MEM = 89;
const long LIW_MEM = 40;

// Reasons given to the linear solver's set-up.
const int CV_NO_FAILURES = 0;
const int CV_FAIL_BAD_J = 1;
const int CV_FAIL_OTHER = 2;

// Tolerance kinds.
const int CV_NN = 0;
const int CV_SS = 1;
const int CV_SV = 2;
const int CV_WF = 3;

// Codes between the step routines (never returned by CVode).
const int DO_ERROR_TEST = 2;
const int PREDICT_AGAIN = 3;
const int CONV_FAIL = 4;
const int TRY_AGAIN = 5;
const int FIRST_CALL = 6;
const int PREV_CONV_FAIL = 7;
const int PREV_ERR_FAIL = 8;
const int RHSFUNC_RECVR = 9;

// Results of the root checks.
const int RTFOUND = 1;
const int CLOSERT = 3;

struct CVodeMemRec;
typedef CVodeMemRec* CVodeMem;

// Linear-solver interface.
typedef int (*CVLinitFn)(CVodeMem cv_mem);
typedef int (*CVLsetupFn)(CVodeMem cv_mem, int convfail, N_Vector ypred, N_Vector fpred,
                          int* jcurPtr, N_Vector vtemp1, N_Vector vtemp2, N_Vector vtemp3);
typedef int (*CVLsolveFn)(CVodeMem cv_mem, N_Vector b, N_Vector weight, N_Vector ycur,
                          N_Vector fcur);
typedef void (*CVLfreeFn)(CVodeMem cv_mem);

struct CVodeMemRec {
  // problem
  double cv_uround;
  int cv_lmm;
  int cv_iter;
  int cv_itol;
  double cv_reltol;
  double cv_Sabstol;
  N_Vector cv_Vabstol;
  int cv_user_efun;
  CVEwtFn cv_efun;
  void* cv_e_data;
  CVRhsFn cv_f;
  void* cv_user_data;

  // history and work vectors
  N_Vector cv_zn[L_MAX];
  N_Vector cv_ewt;
  N_Vector cv_y;  // yout of the current call; also the Newton iterate
  N_Vector cv_acor;
  N_Vector cv_tempv;
  N_Vector cv_ftemp;

  double cv_tstop;
  int cv_tstopset;

  // step data
  int cv_q;
  int cv_qprime;
  int cv_next_q;
  int cv_qwait;
  int cv_L;
  double cv_hin;
  double cv_h;
  double cv_hprime;
  double cv_next_h;
  double cv_eta;
  double cv_hscale;
  double cv_tn;
  double cv_tretlast;

  // method coefficients
  double cv_tau[L_MAX + 1];
  double cv_tq[NUM_TESTS + 1];
  double cv_l[L_MAX];
  double cv_rl1;
  double cv_gamma;
  double cv_gammap;
  double cv_gamrat;
  double cv_crate;
  double cv_acnrm;
  double cv_nlscoef;
  int cv_mnewt;

  // limits
  int cv_qmax;
  long cv_mxstep;
  int cv_maxcor;
  int cv_mxhnil;
  int cv_maxnef;
  int cv_maxncf;
  double cv_hmin;
  double cv_hmax_inv;
  double cv_etamax;

  // counters
  long cv_nst;
  long cv_nfe;
  long cv_ncfn;
  long cv_netf;
  long cv_nni;
  long cv_nsetups;
  long cv_nhnil;
  long cv_nstlp;

  // space
  long cv_lrw1;
  long cv_liw1;
  long cv_lrw;
  long cv_liw;

  // linear solver
  CVLinitFn cv_linit;
  CVLsetupFn cv_lsetup;
  CVLsolveFn cv_lsolve;
  CVLfreeFn cv_lfree;
  void* cv_lmem;

  // saved values
  int cv_qu;
  double cv_hu;
  double cv_h0u;
  double cv_saved_tq5;
  int cv_jcur;
  double cv_tolsf;
  int cv_qmax_alloc;
  int cv_indx_acor;

  // flags
  int cv_setupNonNull;
  int cv_VabstolMallocDone;
  int cv_MallocDone;

  // error handling
  CVErrHandlerFn cv_ehfun;
  void* cv_eh_data;
  FILE* cv_errfp;

  // root finding
  CVRootFn cv_gfun;
  int cv_nrtfn;
  int* cv_iroots;
  int* cv_rootdir;
  double cv_tlo;
  double cv_thi;
  double cv_trout;
  double* cv_glo;
  double* cv_ghi;
  double* cv_grout;
  double cv_toutc;
  double cv_ttol;
  int cv_taskc;
  int cv_irfnd;
  long cv_nge;
  int* cv_gactive;
  int cv_mxgnull;
  int cv_rootsFresh;  // root functions given after steps were taken

  CVStepEventFn cv_stepevent;
};

// ---- shared routines ------------------------------------------------------------

// Formats the message (at most 255 characters) and hands it to the memory's
// error handler; with a null memory it goes to standard error.
void cvProcessError(CVodeMem cv_mem, int error_code, const char* module, const char* fname,
                    const char* msgfmt, ...) __attribute__((format(printf, 5, 6)));

// The default error handler: writes to the memory's error file.
void cvErrHandler(int error_code, const char* module, const char* function, char* msg,
                  void* data);

// Error weights from tolerance kinds CV_SS and CV_SV (data: the memory).
int cvEwtSet(N_Vector ycur, N_Vector weight, void* data);

// First-step checks: tolerances, initial error weights, linear-solver init.
int cvInitialSetup(CVodeMem cv_mem);

// One internal step (cvode_step.cpp).
int cvStep(CVodeMem cv_mem);
// The first step size toward tout.
int cvHin(CVodeMem cv_mem, double tout);
// Reports a failed step through the error handler and returns the flag.
int cvHandleFailure(CVodeMem cv_mem, int flag);

// Root checks (cvode_root.cpp): 0 nothing, RTFOUND, CLOSERT, CV_RTFUNC_FAIL.
int cvRcheck1(CVodeMem cv_mem);
// Like cvRcheck1 for root functions given after steps were taken: they start
// at the time returned last.
int cvRcheckFresh(CVodeMem cv_mem);
int cvRcheck2(CVodeMem cv_mem);
int cvRcheck3(CVodeMem cv_mem);

// Releases the root arrays and leaves no root functions.
void cvRootFree(CVodeMem cv_mem);

// The dense solver's part of a run (cvode_dense.cpp), for the history of
// cvode_history.cpp: pointers into its memory. false when the dense solver is
// not the one attached.
struct CVDenseParts {
  long n;
  DlsMat savedJ;
  DlsMat M;
  DenseIndex* pivots;
  long* nstlj;
  long* nje;
  long* nfeDQ;
  long* lastFlag;
};
bool cvDenseParts(CVodeMem cv_mem, CVDenseParts* parts);

#endif
