#ifndef TVX_FMI_MODEL_EVALUATION_H
#define TVX_FMI_MODEL_EVALUATION_H

// The single road into the generated model. util_refresh_cache evaluates an
// instance at a demand level (0 initial section, 1 outputs, 2 derivatives,
// 3 auxiliaries, 4 everything with event indicators, 5 event evaluation,
// 7 terminal section) and returns its QiErr; dsblock_did runs the model's
// equations on one data block with the event iteration and the global
// homotopy fallback of initialisation.
//
// QiErr: 0 success; 1 evaluation error (1 to 4 during the initial section may
// start the global homotopy); -500 delay buffers not allocatable; -999
// terminated by the model; -990 to -995 informational (util_refresh_cache
// makes them 0). Any other non-zero value is a failure.

#include "fmi/component.h"

struct Did;

enum QiErrCode {
  qiSuccess = 0,
  qiEvaluationError = 1,
  qiDelayAllocationFailed = -500,
  qiRestartRequestedA = -993,
  qiRestartRequestedB = -995,
  qiInformationalLast = -990,
  qiHomotopyStepAccepted = -996,
  qiHomotopyRestart = -997,
  qiTerminatedByModel = -999
};

// Evaluates the instance at idemand. label null logs nothing on failure;
// converged (may be null) receives 1 when the event iteration converged.
int util_refresh_cache(Component* c, int idemand, const char* label, int* converged);

// Always returns 0; the outcome is in *QiErr, *demandDone and the block.
int dsblock_did(int* idemand, int* demandDone, double* time, double* X, double* XD, double* U,
                double* DP, int* IP, int* LP, double* F, double* Y, double* W, double* Z,
                double* DUSER, int* IUSER, char** strings, Did* did, int* QiErr);

// dsblock_did on the template block.
int dsblock_(int* idemand, int* demandDone, double* time, double* X, double* XD, double* U,
             double* DP, int* IP, int* LP, double* F, double* Y, double* W, double* Z,
             double* DUSER, int* IUSER, char** strings, int* QiErr);

#endif
