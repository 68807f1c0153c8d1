#ifndef TVX_TESTS_MODELICA_FUNCTION_HARNESS_H
#define TVX_TESTS_MODELICA_FUNCTION_HARNESS_H

// Calling compiled functions the way model code does, and checking their
// derivative functions against central differences.

#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "fmi/component_fixture.h"
#include "runtime/armed_evaluation.h"
#include "runtime/temporary_pools.h"
#include "runtime/thread_data.h"

// What a function call must leave as it found it.
struct ThreadState {
  FunctionStackNode* stack;
  int stackAux;
  Mark mark;
  char* stringmark;
};

inline ThreadState threadState() {
  ThreadData* td = ZUL_GetThreadData();
  return {td->functionStack, td->stackAux, td->currentMark, td->stringmark};
}

inline bool samePlaces(const PoolPlaces& a, const PoolPlaces& b) {
  return a.Realbuffer == b.Realbuffer && a.Integerbuffer == b.Integerbuffer &&
         a.Sizebuffer == b.Sizebuffer && a.Stringbuffer == b.Stringbuffer;
}

inline void expectSameState(const ThreadState& before, const ThreadState& after,
                            const std::string& what) {
  EXPECT_EQ(after.stack, before.stack) << what;
  EXPECT_EQ(after.stackAux, before.stackAux) << what;
  EXPECT_TRUE(samePlaces(after.mark.place, before.mark.place)) << what;
  EXPECT_TRUE(samePlaces(after.mark.savedPlace, before.mark.savedPlace)) << what;
  EXPECT_EQ(after.stringmark, before.stringmark) << what;
}

// An instance receiving the messages of the calling thread.
struct MessageCapture {
  TestInstance inst;
  MessageTargetScope target{inst.c};
  MessageCapture() { ZULPropagateDidToThread(inst.did); }
  ~MessageCapture() { ZULPropagateDidToThread(nullptr); }
};

// The texts after the error header: the error text, then "The stack of
// functions is:" and the names, innermost first.
inline std::vector<std::string> errorReport(const TestInstance& inst) {
  std::vector<std::string> out;
  for (size_t k = 1; k < inst.log.size(); ++k) out.push_back(inst.log[k].text);
  return out;
}

// Central-difference check of a derivative function. f maps the inputs to the
// outputs; d maps the inputs and one seed vector to the derivatives of the
// outputs along it. Every unit seed is checked, and the zero seed gives zero.
// Outputs computed with cancellation make small steps noisy and large steps
// inexact, so a derivative passes when the difference quotient of one of three
// relative steps (1e-6, 1e-5, 1e-4) agrees with it; a wrong derivative misses
// all three.
using ValueFunction = std::vector<double> (*)(const std::vector<double>& in);
using DerivativeFunction = std::vector<double> (*)(const std::vector<double>& in,
                                                   const std::vector<double>& seed);

inline void expectDerivatives(ValueFunction f, DerivativeFunction d, const std::vector<double>& at,
                              const std::string& where) {
  const size_t n = at.size();
  const std::vector<double> base = f(at);
  const std::vector<double> zero = d(at, std::vector<double>(n, 0.0));
  for (size_t j = 0; j < zero.size(); ++j) EXPECT_EQ(zero[j], 0.0) << where << " zero seed";
  for (size_t k = 0; k < n; ++k) {
    std::vector<double> seed(n, 0.0);
    seed[k] = 1.0;
    const std::vector<double> analytic = d(at, seed);
    for (size_t j = 0; j < analytic.size(); ++j) {
      std::string quotients;
      bool agrees = false;
      for (double step : {1e-6, 1e-5, 1e-4}) {
        const double h = at[k] != 0 ? step * fabs(at[k]) : step * 1e-2;
        std::vector<double> up = at, down = at;
        up[k] += h;
        down[k] -= h;
        const double numeric = (f(up)[j] - f(down)[j]) / (2 * h);
        const double tol =
            1e-6 * (fabs(analytic[j]) + fabs(numeric)) + 1e-13 * (fabs(base[j]) + 1e-300) / h;
        agrees = agrees || fabs(analytic[j] - numeric) <= tol;
        quotients += " " + std::to_string(numeric);
      }
      EXPECT_TRUE(agrees) << where << ": output " << j << " by input " << k << ": analytic "
                          << analytic[j] << ", difference quotients" << quotients;
    }
  }
}

#endif
