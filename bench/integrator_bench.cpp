// Work and time of the BDF integrator on two stiff problems: Robertson's
// kinetics to t = 4e10 and Van der Pol with epsilon = 1e-6 to t = 2.
// Usage: integrator_bench [repetitions]   (default 20)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "integrator/cvode.h"
#include "integrator/cvode_dense.h"

namespace {

int robertson(double, N_Vector y, N_Vector ydot, void*) {
  double* v = N_VGetArrayPointer(y);
  double* d = N_VGetArrayPointer(ydot);
  d[0] = -0.04 * v[0] + 1e4 * v[1] * v[2];
  d[2] = 3e7 * v[1] * v[1];
  d[1] = -d[0] - d[2];
  return 0;
}

int vanDerPol(double, N_Vector y, N_Vector ydot, void*) {
  const double eps = 1e-6;
  double* v = N_VGetArrayPointer(y);
  double* d = N_VGetArrayPointer(ydot);
  d[0] = v[1];
  d[1] = ((1.0 - v[0] * v[0]) * v[1] - v[0]) / eps;
  return 0;
}

struct Problem {
  const char* name;
  CVRhsFn f;
  std::vector<double> y0;
  double tend;
  std::vector<double> outputs;  // output times before tend (each one a CVode call)
  // absolute tolerance of component i = rtol * atolScale[i]
  std::vector<double> atolScale;
};

struct Result {
  int flag = 0;
  long steps = 0;
  long rhs = 0;
  long jac = 0;
  long rhsForJacobian = 0;
  double seconds = 0.0;
};

Result run(const Problem& p, double rtol) {
  Result r;
  long n = static_cast<long>(p.y0.size());
  N_Vector y = N_VNew_Serial(n);
  N_Vector atol = N_VNew_Serial(n);
  for (long i = 0; i < n; i++) {
    N_VGetArrayPointer(y)[i] = p.y0[i];
    N_VGetArrayPointer(atol)[i] = rtol * p.atolScale[i];
  }
  auto start = std::chrono::steady_clock::now();
  void* mem = CVodeCreate(CV_BDF, CV_NEWTON);
  CVodeInit(mem, p.f, 0.0, y);
  CVodeSVtolerances(mem, rtol, atol);
  CVDense(mem, n);
  CVodeSetMaxNumSteps(mem, -1);
  double t = 0.0;
  for (double tout : p.outputs) {
    r.flag = CVode(mem, tout, y, &t, CV_NORMAL);
    if (r.flag < 0) break;
  }
  if (r.flag >= 0) r.flag = CVode(mem, p.tend, y, &t, CV_NORMAL);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  CVodeGetNumSteps(mem, &r.steps);
  CVodeGetNumRhsEvals(mem, &r.rhs);
  CVDlsGetNumJacEvals(mem, &r.jac);
  CVDlsGetNumRhsEvals(mem, &r.rhsForJacobian);
  CVodeFree(&mem);
  N_VDestroy(atol);
  N_VDestroy(y);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  int repetitions = argc > 1 ? atoi(argv[1]) : 20;
  if (repetitions < 1) repetitions = 1;

  std::vector<double> robertsonOutputs;
  for (double t = 0.4; t < 4e10; t *= 10.0) robertsonOutputs.push_back(t);
  const Problem problems[] = {
      {"Robertson", robertson, {1.0, 0.0, 0.0}, 4e10, robertsonOutputs, {1e-4, 1e-10, 1e-2}},
      {"Van der Pol", vanDerPol, {2.0, 0.0}, 2.0, {}, {1.0, 1.0}},
  };
  const double tolerances[] = {1e-4, 1e-6, 1e-8};

  printf("%-12s %8s %8s %8s %8s %10s %14s\n", "problem", "rtol", "steps", "rhs", "jac",
         "rhs(jac)", "time/run [ms]");
  for (const Problem& p : problems) {
    for (double rtol : tolerances) {
      Result r = run(p, rtol);
      double total = 0.0;
      for (int k = 0; k < repetitions; k++) total += run(p, rtol).seconds;
      printf("%-12s %8.0e %8ld %8ld %8ld %10ld %14.3f%s\n", p.name, rtol, r.steps, r.rhs, r.jac,
             r.rhsForJacobian, 1e3 * total / repetitions, r.flag < 0 ? "  (failed)" : "");
    }
  }
  return 0;
}
