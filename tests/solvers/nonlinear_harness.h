#ifndef TVX_TESTS_SOLVERS_NONLINEAR_HARNESS_H
#define TVX_TESTS_SOLVERS_NONLINEAR_HARNESS_H

// Plays the model in the reverse-communication protocol of the nonlinear
// solver: evaluates the residual (and the Jacobian when asked) at every point
// the solver asks for, and records every request.

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "solvers/nonlinear_solver.h"

namespace nltest {

using Residual = std::function<void(const double* x, double* r)>;
// Column-major: J[i + j*n] = d r_i / d x_j.
using Jacobian = std::function<void(const double* x, double* J)>;

struct Request {
  int status;
  std::vector<double> x;
};

// What the harness does with one evaluation: evaluate normally, report a
// failed evaluation (status + 100, as the model's error exit does), or hand
// back NaN residuals for the driver to catch.
enum class Outcome { kEvaluate, kFail, kNaN };

struct Harness {
  int n;
  Residual residual;
  Jacobian jacobian;
  std::vector<double> x, r, J, work;
  std::vector<int> iwork;
  int info = -99;
  int failed = 0;
  int firstFailureReported = 0;
  int countdown = 0;
  int mode = 1;
  int flags = 0;
  int forceNewton = 0;
  int strictOnly = 0;
  int systemNumber = 1;
  double tolerance = 1e-10;
  double strictTolerance = 1e-12;
  const char* const* names = nullptr;
  const double* nominal = nullptr;
  const char* tag = nullptr;
  int simulating = 1;
  NlCounter func[4];
  NlCounter jac[4];
  std::vector<Request> requests;  // every answer other than 0, with x at it
  // Decides each evaluation; index counts the evaluations after the start.
  std::function<Outcome(int index, int status)> outcome;
  int evaluations = 0;

  Harness(int order, Residual f, Jacobian j, std::vector<double> start)
      : n(order),
        residual(std::move(f)),
        jacobian(std::move(j)),
        x(std::move(start)),
        r(order, 0.0),
        J(order * order, 0.0),
        work(nlWorkLength(order), 0.0),
        iwork(nlIntWorkLength(order), 0) {
    nlCountersClear(func, 4);
    nlCountersClear(jac, 4);
  }

  int funcCount() const { return func[systemNumber - 1].load(); }
  int jacCount() const { return jac[systemNumber - 1].load(); }

  void evaluate(bool withJacobian) {
    residual(x.data(), r.data());
    if (withJacobian) jacobian(x.data(), J.data());
  }

  void call(int* status) {
    SolveNonlinearSystem(status, mode, n, x.data(), r.data(), J.data(), nullptr, nullptr, 0,
                         tolerance, strictTolerance, &info, work.data(),
                         static_cast<int>(work.size()), iwork.data(), flags, forceNewton,
                         systemNumber, 0.5, func, jac, 4, names, nominal, &failed, tag,
                         simulating, &firstFailureReported, strictOnly, &countdown);
  }

  static bool wantsJacobian(int status) {
    return status == 2 || status == 32 || (status >= -19 && status <= -11);
  }

  // One solve from a start code; the caller has evaluated as the model does
  // (residual always, Jacobian for -19..-11). Returns the number of calls.
  int solve(int startCode, int maxCalls = 5000) {
    int status = startCode;
    evaluate(wantsJacobian(status));
    int calls = 0;
    while (calls < maxCalls) {
      call(&status);
      ++calls;
      if (status == 0) break;
      requests.push_back({status, x});
      Outcome o = outcome ? outcome(evaluations, status) : Outcome::kEvaluate;
      ++evaluations;
      evaluate(wantsJacobian(status));
      if (o == Outcome::kFail) status += 100;
      if (o == Outcome::kNaN) r[0] = std::numeric_limits<double>::quiet_NaN();
    }
    return calls;
  }

  // Only the next call, with the status given; returns the answer.
  int step(int status) {
    call(&status);
    if (status != 0) requests.push_back({status, x});
    return status;
  }

  double residualNorm() const {
    double m = 0.0;
    for (double v : r) m = std::fmax(m, std::fabs(v));
    return m;
  }
};

}  // namespace nltest

#endif
