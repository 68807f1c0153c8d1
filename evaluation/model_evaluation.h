#ifndef TVX_EVALUATION_MODEL_EVALUATION_H
#define TVX_EVALUATION_MODEL_EVALUATION_H

// The evaluation engine: dsblock_did runs the model's equations on one data
// block at a demand level (runtime/protocol.h), with the event iteration for
// consistent restart conditions and the global homotopy fallback of
// initialisation. The outcome is a QiErrCode in *QiErr.

#include "runtime/protocol.h"

struct Did;

// Always returns 0; the outcome is in *QiErr, *demandDone and the block.
int dsblock_did(int* idemand, int* demandDone, double* time, double* X, double* XD, double* U,
                double* DP, int* IP, int* LP, double* F, double* Y, double* W, double* Z,
                double* DUSER, int* IUSER, char** strings, Did* did, int* QiErr);

// dsblock_did on the template block.
int dsblock_(int* idemand, int* demandDone, double* time, double* X, double* XD, double* U,
             double* DP, int* IP, int* LP, double* F, double* Y, double* W, double* Z,
             double* DUSER, int* IUSER, char** strings, int* QiErr);

#endif
