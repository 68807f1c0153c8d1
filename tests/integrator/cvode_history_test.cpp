// The history of a run: restored into a second integrator it continues the
// run bit for bit; a history that does not fit changes nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tests/integrator/cvode_support.h"

namespace {

// Van der Pol, mildly stiff, with a root at every zero of y0.
int vanDerPol(double, N_Vector y, N_Vector ydot, void*) {
  const double mu = 5.0;
  const double* v = N_VGetArrayPointer(y);
  double* d = N_VGetArrayPointer(ydot);
  d[0] = v[1];
  d[1] = mu * ((1.0 - v[0] * v[0]) * v[1]) - v[0];
  return 0;
}

int firstComponent(double, N_Vector y, double* gout, void*) {
  gout[0] = NV_Ith_S(y, 0);
  return 0;
}

const double y0[] = {2.0, 0.0};

struct VdpRun : TestIntegrator {
  VdpRun() : TestIntegrator(2, y0, vanDerPol, 0.0, nullptr) {
    CVodeSStolerances(mem, 1e-6, 1e-8);
    CVodeRootInit(mem, 1, firstComponent);
  }
};

// What a caller sees of one call of CVode.
struct Output {
  int flag;
  double t;
  double y[2];
  long steps, rhs, jacobians, setups, iterations, roots;
};

std::vector<Output> outputs(VdpRun* r, double from, int calls) {
  std::vector<Output> out;
  for (int k = 1; k <= calls; ++k) {
    Output o{};
    o.flag = CVode(r->mem, from + 0.5 * k, r->y, &o.t, CV_NORMAL);
    o.y[0] = (*r)[0];
    o.y[1] = (*r)[1];
    o.steps = r->counter(CVodeGetNumSteps);
    o.rhs = r->counter(CVodeGetNumRhsEvals);
    o.jacobians = r->counter(CVDlsGetNumJacEvals);
    o.setups = r->counter(CVodeGetNumLinSolvSetups);
    o.iterations = r->counter(CVodeGetNumNonlinSolvIters);
    o.roots = r->counter(CVodeGetNumGEvals);
    out.push_back(o);
  }
  return out;
}

bool same(const Output& a, const Output& b) {
  return a.flag == b.flag && std::memcmp(&a.t, &b.t, sizeof a.t) == 0 &&
         std::memcmp(a.y, b.y, sizeof a.y) == 0 && a.steps == b.steps && a.rhs == b.rhs &&
         a.jacobians == b.jacobians && a.setups == b.setups && a.iterations == b.iterations && a.roots == b.roots;
}

std::vector<double> historyOf(VdpRun* r) {
  std::vector<double> h(CVodeHistoryLength(2, 1));
  EXPECT_EQ(CVodeGetHistory(r->mem, h.data(), static_cast<long>(h.size())), CV_SUCCESS);
  return h;
}

TEST(CvodeHistory, ARestoredHistoryContinuesBitForBit) {
  // Right after a root return the next call starts from the root.
  int afterRoot = 0;
  {
    VdpRun probe;
    while (outputs(&probe, 0.5 * afterRoot, 1)[0].flag != CV_ROOT_RETURN) ++afterRoot;
    ++afterRoot;
  }
  // Taken before the first step, after a root, and in the middle of the run
  // (across root returns, order changes and Jacobian reuse).
  for (int before : {0, afterRoot, 3, 7, 12, 25, 31}) {
    VdpRun a;
    outputs(&a, 0.0, before);
    const std::vector<double> history = historyOf(&a);
    const std::vector<Output> first = outputs(&a, 0.5 * before, 40);
    int roots = 0;
    for (const Output& o : first) roots += o.flag == CV_ROOT_RETURN;
    EXPECT_GT(roots, 0);

    VdpRun b;
    outputs(&b, 0.0, 3);  // a run of its own, replaced by the history
    ASSERT_EQ(CVodeCheckHistory(history.data(), static_cast<long>(history.size()), 2, 1), CV_SUCCESS);
    ASSERT_EQ(CVodeSetHistory(b.mem, history.data(), static_cast<long>(history.size())), CV_SUCCESS);
    const std::vector<Output> second = outputs(&b, 0.5 * before, 40);
    for (size_t k = 0; k < first.size(); ++k) EXPECT_TRUE(same(first[k], second[k])) << before << " call " << k;
    EXPECT_TRUE(b.messages.empty());
  }
}

TEST(CvodeHistory, AHistoryThatDoesNotFitChangesNothing) {
  VdpRun a;
  outputs(&a, 0.0, 5);
  const std::vector<double> good = historyOf(&a);
  const long length = static_cast<long>(good.size());
  const long n = 2, nrtfn = 1;
  // Header, then the scalars from the order onwards (q, q', next q, wait, L,
  // h0, h, ...); the arrays end with the root directions, active flags, both
  // matrices and the pivots.
  const long q = 4, L = 8, h = 10, steps = 27;
  const long pivots = length - n, rootInfo = pivots - 2 * n * n - 2 * nrtfn;
  struct Damage {
    const char* what;
    long at;
    double value;
  } damages[] = {
      {"version", 0, 2.0},       {"components", 1, 3.0},     {"root functions", 2, 0.0},
      {"order 0", q, 0.0},       {"order 6", q, 6.0},        {"L not q + 1", L, good[q] + 2},
      {"step NaN", h, NAN},      {"step infinite", h, INFINITY}, {"steps negative", steps, -1.0},
      {"steps not whole", steps, 1.5}, {"root direction", rootInfo, 2.0}, {"pivot", pivots + 1, 2.0},
      {"pivot negative", pivots, -1.0},
  };
  for (const Damage& d : damages) {
    std::vector<double> bad = good;
    bad[d.at] = d.value;
    EXPECT_EQ(CVodeCheckHistory(bad.data(), length, n, static_cast<int>(nrtfn)), CV_ILL_INPUT) << d.what;
    VdpRun b;
    outputs(&b, 0.0, 2);
    const std::vector<double> before = historyOf(&b);
    EXPECT_EQ(CVodeSetHistory(b.mem, bad.data(), length), CV_ILL_INPUT) << d.what;
    const std::vector<double> after = historyOf(&b);
    EXPECT_EQ(std::memcmp(before.data(), after.data(), before.size() * sizeof(double)), 0) << d.what;
    ASSERT_EQ(b.messages.size(), 1u) << d.what;
    EXPECT_EQ(b.messages[0].text, "The history does not fit this integrator.");
  }
  // Lengths and shapes that are not the integrator's.
  EXPECT_EQ(CVodeCheckHistory(good.data(), length - 1, n, 1), CV_ILL_INPUT);
  EXPECT_EQ(CVodeCheckHistory(good.data(), length, n, 2), CV_ILL_INPUT);
  EXPECT_EQ(CVodeSetHistory(a.mem, good.data(), length + 1), CV_ILL_INPUT);
  std::vector<double> longer(length + 1);
  EXPECT_EQ(CVodeGetHistory(a.mem, longer.data(), length + 1), CV_ILL_INPUT);
  VdpRun withoutRoots;
  CVodeRootInit(withoutRoots.mem, 0, nullptr);
  EXPECT_EQ(CVodeSetHistory(withoutRoots.mem, good.data(), length), CV_ILL_INPUT);
}

}  // namespace
