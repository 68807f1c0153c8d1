// Shared pieces of the integrator tests: an integrator set up for a problem,
// and a recorder of the messages that reach the error handler.
#ifndef TVX_TESTS_INTEGRATOR_CVODE_SUPPORT_H
#define TVX_TESTS_INTEGRATOR_CVODE_SUPPORT_H

#include <string>
#include <vector>

#include "integrator/cvode.h"
#include "integrator/cvode_dense.h"

struct HandlerMessage {
  int code;
  std::string module;
  std::string function;
  std::string text;
};

inline void recordMessage(int code, const char* module, const char* function, char* msg,
                          void* data) {
  static_cast<std::vector<HandlerMessage>*>(data)->push_back({code, module, function, msg});
}

// BDF/Newton integrator with the dense solver on y of length n, messages
// recorded in `messages`.
struct TestIntegrator {
  void* mem = nullptr;
  N_Vector y = nullptr;
  std::vector<HandlerMessage> messages;

  TestIntegrator(int n, const double* y0, CVRhsFn f, double t0, void* userData) {
    y = N_VNew_Serial(n);
    for (int i = 0; i < n; i++) NV_Ith_S(y, i) = y0[i];
    mem = CVodeCreate(CV_BDF, CV_NEWTON);
    CVodeSetErrHandlerFn(mem, recordMessage, &messages);
    CVodeInit(mem, f, t0, y);
    CVodeSetUserData(mem, userData);
    CVDense(mem, n);
  }
  ~TestIntegrator() {
    CVodeFree(&mem);
    N_VDestroy(y);
  }
  TestIntegrator(const TestIntegrator&) = delete;
  TestIntegrator& operator=(const TestIntegrator&) = delete;

  double operator[](int i) const { return NV_Ith_S(y, i); }
  long counter(int (*get)(void*, long*)) const {
    long value = -1;
    get(mem, &value);
    return value;
  }
};

#endif
