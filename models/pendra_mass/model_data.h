// The mass-spring-damper model's data block and its generated entries.
#ifndef TVX_MODELS_PENDRA_MASS_MODEL_DATA_H
#define TVX_MODELS_PENDRA_MASS_MODEL_DATA_H

#include "evaluation/model_api.h"
#include "models/pendra_mass/slots.h"

namespace pendra {

// The whole block: the runtime words, then the model's part.
struct ModelData {
  Did base;
  DelayBuffer delayBuffers[1];  // allocated by the evaluation entry; the model reads none
  double savedValues[2][savedValueCount];  // set 0: previous, set 1: latest
  double savedValuesFirst[savedValueCount];
};

inline ModelData* modelData(Did* did) { return reinterpret_cast<ModelData*>(did); }

void equations_(int* idemand, int* demandDone, double* time, double* X, double* XD, double* U,
                double* DP, int* IP, int* LP, double* F, double* Y, double* W, double* Z,
                double* DUSER, int* IUSER, char** strings, Did* did, int* QiErr);

void initializeDataNew(double* time, double* X, double* XD, double* U, double* DP, int* IP,
                       int* LP, double* F, double* Y, double* W, double* Z, double* DUSER,
                       int* IUSER, char** strings, Did* did, int kind, int e);

void UpdateInitVars(double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP,
                    double* F, double* Y, double* W, double* Z, double* DUSER, int* IUSER,
                    char** strings, Did* did, int mode);

void declare__0(double* X, double* DP, double* U, double* nominals, char** strings, int* QiErr,
                int flag, void* spare);

extern const ModelInterface model;

// Names and value references of the model description (model_variables.cpp).
extern const ModelDescriptionData modelDescription;

}  // namespace pendra

#endif
