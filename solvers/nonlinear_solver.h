// The nonlinear equation solver KvrNL in reverse communication: the solver
// never calls the model. The caller's loop for one solve:
//
//   *status = start code (-11: residual and Jacobian at x supplied);
//   for (;;) {
//     SolveNonlinearSystem(status, ...);
//     if (*status == 0) break;               // *info tells the outcome
//     evaluate the residual at x, and the Jacobian too when *status is 2;
//     on a failed evaluation add 100 to *status;
//   }
//
// All state of a solve lives in the caller's x, jacobian, work, iwork and
// countdown word; the solver allocates nothing and keeps no static state.
#ifndef TVX_SOLVERS_NONLINEAR_SOLVER_H
#define TVX_SOLVERS_NONLINEAR_SOLVER_H

#include "runtime/nonlinear_counters.h"

// Outcome codes (*info).
enum {
  NL_INFO_IMPROPER_INPUT = 0,
  NL_INFO_CONVERGED = 1,
  NL_INFO_EVALUATION_LIMIT = 2,
  NL_INFO_TOLERANCE_TOO_SMALL = 3,
  NL_INFO_NO_PROGRESS = 4,
  NL_INFO_ITERATING = 10,
  NL_INFO_WORK_TOO_SMALL = -1
};

// Doubles of work a system of n equations needs: n(n+15)/2 + 20.
constexpr int nlWorkLength(int n) { return n * (n + 15) / 2 + 20; }
// Ints of iwork a system of n equations needs.
constexpr int nlIntWorkLength(int n) { return 20 + n; }

// The arguments of one call, in the order of SolveNonlinearSystem.
struct NonlinearSolverCall {
  int* status;
  int jacobianMode;  // 1 caller's Jacobian, 2 numeric, 3 numeric after the supplied one
  int n;
  double* x;
  double* residual;
  double* jacobian;  // column-major n x n; holds the solver's Q between calls
  double* structResidual;  // structured-Jacobian variant: null
  double* structJacobian;  // null
  int structRows;          // 0
  double tolerance;        // accept tolerance per equation
  double strictTolerance;  // convergence tolerance per equation
  int* info;
  double* work;
  int workLength;
  int* iwork;
  int flags;        // message flags of the run
  int forceNewton;  // a Jacobian evaluation of the integrator is running
  int systemNumber;  // from 1
  double time;       // for messages
  NlCounter* QNLfunc;
  NlCounter* QNLjac;
  int QNLmax;
  const char* const* names;  // n names, or null
  const double* nominal;     // n values > 0, or null for 1.0
  int* failed;               // set to 1 when a solve ends without convergence
  const char* tag;
  int simulating;            // 0 selects the initialization wording of reports
  int* firstFailureReported;
  int strictOnly;
  int* countdownState;       // may be null
};

// One step of the reverse communication for one system.
void SolveNonlinearSystem(int* status, int jacobianMode, int n, double* x, double* residual,
                          double* jacobian, double* structResidual, double* structJacobian,
                          int structRows, double tolerance, double strictTolerance, int* info,
                          double* work, int workLength, int* iwork, int flags, int forceNewton,
                          int systemNumber, double time, NlCounter* QNLfunc, NlCounter* QNLjac,
                          int QNLmax, const char* const* names, const double* nominal,
                          int* failed, const char* tag, int simulating,
                          int* firstFailureReported, int strictOnly, int* countdownState);

// The same with the arguments in one record.
void SolveNonlinearSystemCall(const NonlinearSolverCall* call);

// Checks the workspace, prepares scaling, limits and tolerances and runs one
// step of the iteration core. A refused call answers 0 with *info -1 (work
// space too small) or 0 (unsupported Jacobian mode).
void nlSolveSetup(int* status, int jacobianMode, int n, double* x, double* residual,
                  double* jacobian, double* structResidual, double* structJacobian,
                  int structRows, double tolerance, double strictTolerance, int* info,
                  double* work, int workLength, int* iwork, const double* nominal,
                  const char* const* names, int* pivots, int flags, int forceNewton,
                  int strictOnly, int* countdownState);

#endif
