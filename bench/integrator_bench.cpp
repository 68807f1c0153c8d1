// Work, time and accuracy of the BDF integrator on two stiff problems,
// Robertson's kinetics to t = 4e10 and Van der Pol with epsilon = 1e-6 to
// t = 2, against SUNDIALS' CVODE on the same problems and tolerances (BDF,
// dense solver, difference-quotient Jacobians on both sides). The error is
// the largest over the components at the end, |y - ref| / max(|ref|, atol
// scale), against SUNDIALS' CVODE at 1e-12.
// A run that fails, takes no steps, or whose error exceeds a thousand
// tolerances makes it exit with 1.
// Usage: integrator_bench [repetitions]   (default 20; the mean time counts)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/peers/integrator_bench.h"
#include "integrator/cvode.h"
#include "integrator/cvode_dense.h"

namespace {

const double kReferenceTolerance = 1e-12;
// A run whose error exceeds this many tolerances failed.
const double kErrorLimit = 1e3;

void robertson(const double* v, double* d) {
  d[0] = -0.04 * v[0] + 1e4 * v[1] * v[2];
  d[2] = 3e7 * v[1] * v[1];
  d[1] = -d[0] - d[2];
}

void vanDerPol(const double* v, double* d) {
  const double eps = 1e-6;
  d[0] = v[1];
  d[1] = ((1.0 - v[0] * v[0]) * v[1] - v[0]) / eps;
}

int rightHandSide(double, N_Vector y, N_Vector ydot, void* data) {
  reinterpret_cast<PlainRhs>(data)(N_VGetArrayPointer(y), N_VGetArrayPointer(ydot));
  return 0;
}

struct Problem {
  const char* name;
  PlainRhs f;
  std::vector<double> y0;
  double tend;
  std::vector<double> outputs;  // output times before tend (each one a CVode call)
  // absolute tolerance of component i = rtol * atolScale[i]
  std::vector<double> atolScale;
};

PeerRun run(const Problem& p, double rtol) {
  PeerRun r;
  long n = static_cast<long>(p.y0.size());
  N_Vector y = N_VNew_Serial(n);
  N_Vector atol = N_VNew_Serial(n);
  for (long i = 0; i < n; i++) {
    N_VGetArrayPointer(y)[i] = p.y0[i];
    N_VGetArrayPointer(atol)[i] = rtol * p.atolScale[i];
  }
  auto start = std::chrono::steady_clock::now();
  void* mem = CVodeCreate(CV_BDF, CV_NEWTON);
  CVodeInit(mem, rightHandSide, 0.0, y);
  CVodeSetUserData(mem, reinterpret_cast<void*>(p.f));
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
  r.y.assign(N_VGetArrayPointer(y), N_VGetArrayPointer(y) + n);
  CVodeFree(&mem);
  N_VDestroy(atol);
  N_VDestroy(y);
  return r;
}

double errorOf(const PeerRun& r, const PeerRun& reference, const Problem& p) {
  double e = 0.0;
  for (size_t i = 0; i < p.y0.size() && i < r.y.size() && i < reference.y.size(); ++i)
    e = std::max(e, std::fabs(r.y[i] - reference.y[i]) / std::max(std::fabs(reference.y[i]), p.atolScale[i]));
  return r.y.size() == p.y0.size() ? e : INFINITY;
}

// Mean time of one run over the repetitions, and the last run.
PeerRun timed(const Problem& p, double rtol, int repetitions, bool peer, double* seconds) {
  PeerRun r;
  double total = 0.0;
  for (int k = 0; k < repetitions; ++k) {
    r = peer ? sundialsCvodeRun(p.f, p.y0, p.tend, p.outputs, p.atolScale, rtol) : run(p, rtol);
    total += r.seconds;
  }
  *seconds = total / repetitions;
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

  printf("Our BDF integrator against SUNDIALS' CVODE, mean of %d runs; error at the end against SUNDIALS' CVODE "
         "at %g\n",
         repetitions, kReferenceTolerance);
  printf("%-12s %6s %-8s %7s %7s %5s %8s %10s %12s %8s\n", "problem", "rtol", "", "steps", "rhs", "jac", "rhs(jac)",
         "error", "time [ms]", "ours/peer");
  bool ok = true;
  for (const Problem& p : problems) {
    const PeerRun reference = sundialsCvodeRun(p.f, p.y0, p.tend, p.outputs, p.atolScale, kReferenceTolerance);
    if (reference.flag < 0) {
      fprintf(stderr, "integrator_bench: the reference run of %s failed with flag %d\n", p.name, reference.flag);
      return 1;
    }
    for (double rtol : tolerances) {
      double seconds[2];
      const PeerRun runs[2] = {timed(p, rtol, repetitions, false, &seconds[0]),
                               timed(p, rtol, repetitions, true, &seconds[1])};
      for (int side = 0; side < 2; ++side) {
        const PeerRun& r = runs[side];
        const double error = errorOf(r, reference, p);
        printf("%-12s %6.0e %-8s %7ld %7ld %5ld %8ld %10.2e %12.3f", p.name, rtol, side == 0 ? "ours" : "CVODE",
               r.steps, r.rhs, r.jac, r.rhsForJacobian, error, 1e3 * seconds[side]);
        if (side == 1) printf(" %8.3f", seconds[1] > 0.0 ? seconds[0] / seconds[1] : 0.0);
        printf("%s\n", r.flag < 0 ? "  (failed)" : "");
        if (r.flag < 0 || r.steps <= 0 || !(error <= kErrorLimit * rtol)) ok = false;
      }
    }
  }
  if (!ok) fprintf(stderr, "integrator_bench: a run failed, took no steps or erred by more than %g tolerances\n",
                   kErrorLimit);
  return ok ? 0 : 1;
}
