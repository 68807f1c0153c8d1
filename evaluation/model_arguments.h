#ifndef TVX_EVALUATION_MODEL_ARGUMENTS_H
#define TVX_EVALUATION_MODEL_ARGUMENTS_H

// The eighteen arguments of the DSblock model function (equations_, its
// pieces, and the blocks and sections they run), in their order, as one
// record, so that code below a piece passes one pointer instead of eighteen.

struct Did;

struct ModelArguments {
  int* idemand;
  int* demandDone;
  double* time;
  double* X;
  double* XD;
  double* U;
  double* DP;
  int* IP;
  int* LP;
  double* F;
  double* Y;
  double* W;
  double* Z;
  double* DUSER;
  int* IUSER;
  char** strings;
  Did* did;
  int* QiErr;
};

#endif
