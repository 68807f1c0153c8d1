// The generated entries of the cleaning-machine model.
#ifndef TVX_MODELS_TOVEN_QIV_MODEL_DECLARATIONS_H
#define TVX_MODELS_TOVEN_QIV_MODEL_DECLARATIONS_H

namespace toven {

// Declared start values of states and inputs and the state nominals; each
// array may be null. declare__0 writes states 0 to 8 and hands on to
// declare__1 for the rest.
void declare__0(double* X, double* DP, double* U, double* nominals, char** strings, int* QiErr,
                int flag, void* spare);
void declare__1(double* X, double* DP, double* U, double* nominals, char** strings, int* QiErr,
                int flag, void* spare);

}  // namespace toven

#endif
