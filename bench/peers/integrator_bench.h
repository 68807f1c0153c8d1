// SUNDIALS' CVODE as the integrator benchmark's peer. Its own translation unit
// (bench/peers/integrator_bench.cpp), since SUNDIALS' CVODE and ours share
// their function names; this header names neither.
#ifndef TVX_BENCH_PEERS_INTEGRATOR_BENCH_H
#define TVX_BENCH_PEERS_INTEGRATOR_BENCH_H

#include <vector>

// ydot = f(y) of a problem, on plain arrays.
typedef void (*PlainRhs)(const double* y, double* ydot);

struct PeerRun {
  int flag = 0;  // CVODE's last flag; negative: failed
  long steps = 0;
  long rhs = 0;
  long jac = 0;
  long rhsForJacobian = 0;
  double seconds = 0.0;
  std::vector<double> y;  // at the end
};

// BDF with the dense solver and difference-quotient Jacobians, the absolute
// tolerance of component i rtol * atolScale[i], one CVode call per output
// time and one to tend.
PeerRun sundialsCvodeRun(PlainRhs f, const std::vector<double>& y0, double tend, const std::vector<double>& outputs,
                         const std::vector<double>& atolScale, double rtol);

#endif
