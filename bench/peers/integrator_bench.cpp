// SUNDIALS' CVODE on the integrator benchmark's problems.
#include "bench/peers/integrator_bench.h"

#include <chrono>

#include <cvode/cvode.h>
#include <nvector/nvector_serial.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

namespace {

// CVODE hands back the problem's PlainRhs as user data. The time argument is dropped because the
// problems depend on y only. It always returns 0, so CVODE never sees a failed evaluation.
int rightHandSide(double, N_Vector y, N_Vector ydot, void* data) {
  reinterpret_cast<PlainRhs>(data)(N_VGetArrayPointer(y), N_VGetArrayPointer(ydot));
  return 0;
}

}  // namespace

// Each setup call runs only while r.flag is non-negative, so r.flag keeps the first negative flag.
// The run makes one CVode call per output time and a last one to tend. The statistics and y are
// read even after a failure.
PeerRun sundialsCvodeRun(PlainRhs f, const std::vector<double>& y0, double tend, const std::vector<double>& outputs,
                         const std::vector<double>& atolScale, double rtol) {
  PeerRun r;
  const sunindextype n = static_cast<sunindextype>(y0.size());
  SUNContext context = nullptr;
  if (SUNContext_Create(nullptr, &context) != 0) {
    // If the context cannot be created, the run fails with no vectors made and an empty y.
    r.flag = -1;
    return r;
  }
  N_Vector y = N_VNew_Serial(n, context);
  N_Vector atol = N_VNew_Serial(n, context);
  for (sunindextype i = 0; i < n; ++i) {
    NV_Ith_S(y, i) = y0[i];
    // atolScale needs at least n entries; for example, rtol 1e-6 with scale 1e-10 gives atol
    // 1e-16.
    NV_Ith_S(atol, i) = rtol * atolScale[i];
  }
  // The clock starts after the vectors are filled, so the solver's creation and setup are timed.
  const auto start = std::chrono::steady_clock::now();
  void* mem = CVodeCreate(CV_BDF, context);
  SUNMatrix jacobian = SUNDenseMatrix(n, n, context);
  SUNLinearSolver solver = SUNLinSol_Dense(y, jacobian, context);
  r.flag = CVodeInit(mem, rightHandSide, 0.0, y);
  if (r.flag >= 0) r.flag = CVodeSetUserData(mem, reinterpret_cast<void*>(f));
  if (r.flag >= 0) r.flag = CVodeSVtolerances(mem, rtol, atol);
  if (r.flag >= 0) r.flag = CVodeSetLinearSolver(mem, solver, jacobian);
  // A negative value turns off CVODE's limit on steps per call.
  if (r.flag >= 0) r.flag = CVodeSetMaxNumSteps(mem, -1);
  double t = 0.0;
  for (double tout : outputs) {
    if (r.flag < 0) break;
    r.flag = CVode(mem, tout, y, &t, CV_NORMAL);
  }
  if (r.flag >= 0) r.flag = CVode(mem, tend, y, &t, CV_NORMAL);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // After a failure, these counts cover the steps up to it.
  CVodeGetNumSteps(mem, &r.steps);
  CVodeGetNumRhsEvals(mem, &r.rhs);
  CVodeGetNumJacEvals(mem, &r.jac);
  CVodeGetNumLinRhsEvals(mem, &r.rhsForJacobian);
  r.y.assign(N_VGetArrayPointer(y), N_VGetArrayPointer(y) + n);
  CVodeFree(&mem);
  SUNLinSolFree(solver);
  SUNMatDestroy(jacobian);
  N_VDestroy(atol);
  N_VDestroy(y);
  SUNContext_Free(&context);
  return r;
}
