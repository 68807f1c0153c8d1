// The run-time state selection of the water circuit through the FMI calls. A
// pump input of 20 (the wash cycle's is 1) drives so much water into the
// chamber that its inlet's flow slope falls below 0.9 times the pump lag's:
// the selection of X[12], X[13] moves from the pump's lag and pressure to the
// pump pressure and the chamber's water pressure, and back a few seconds
// after the pump stops. Co-Simulation and Model Exchange both see it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "support/wash_cycle.h"

namespace {

using namespace wash_cycle;

constexpr size_t kIndicators = 120;
constexpr double kPumpOn = 10.0, kPumpOff = 80.0, kEnd = 90.0;
constexpr double kStrongPump = 20.0;

// The candidates in the rows of the selection matrix.
enum Candidate { pumpLag, pumpPressure, tankLevel, chamberWaterPressure };
const unsigned kCandidateSlots[4] = {1185, 1107, 941, 635};

struct Selection {
  int state[2];  // the candidate X[12] and X[13] stand for
  bool operator==(const Selection& o) const { return state[0] == o.state[0] && state[1] == o.state[1]; }
  bool operator!=(const Selection& o) const { return !(*this == o); }
};
const Selection kWashCycleSelection = {{pumpLag, pumpPressure}};
const Selection kStrongPumpSelection = {{pumpPressure, chamberWaterPressure}};

std::string text(const Selection& s) { return std::to_string(s.state[0]) + "," + std::to_string(s.state[1]); }

void silent(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String, ...) {}
const fmi2CallbackFunctions quiet = {silent, calloc, free, nullptr, nullptr};

const fmi2ValueReference kPump = fmi2MakeReference(0, 5, 6);

double pumpAt(double t) { return t >= kPumpOn && t < kPumpOff ? kStrongPump : 0.0; }

// The selection matrix W[2192..2199]: one 1 per column, zeros elsewhere.
::testing::AssertionResult readSelection(fmi2Component c, Selection* s) {
  std::vector<fmi2ValueReference> refs;
  for (unsigned i = 0; i < 8; ++i) refs.push_back(fmi2MakeReference(0, 6, 2192 + i));
  double S[8];
  if (library().fmi2GetReal(c, refs.data(), 8, S) != fmi2OK) return ::testing::AssertionFailure() << "fmi2GetReal";
  for (int k = 0; k < 2; ++k) {
    s->state[k] = -1;
    for (int j = 0; j < 4; ++j) {
      const double v = S[4 * k + j];
      if (v != 0.0 && v != 1.0) return ::testing::AssertionFailure() << "S(" << j << "," << k << ") = " << v;
      if (v == 1.0) {
        if (s->state[k] != -1) return ::testing::AssertionFailure() << "two ones in column " << k;
        s->state[k] = j;
      }
    }
    if (s->state[k] == -1) return ::testing::AssertionFailure() << "no one in column " << k;
  }
  return ::testing::AssertionSuccess();
}

// X[12] and X[13] are the selected candidates' values.
::testing::AssertionResult statesAreTheCandidates(fmi2Component c, const Selection& s) {
  const fmi2ValueReference refs[4] = {fmi2MakeReference(0, 2, 12), fmi2MakeReference(0, 2, 13),
                                      fmi2MakeReference(3, 6, kCandidateSlots[s.state[0]]),
                                      fmi2MakeReference(3, 6, kCandidateSlots[s.state[1]])};
  double v[4];
  if (library().fmi2GetReal(c, refs, 4, v) != fmi2OK) return ::testing::AssertionFailure() << "fmi2GetReal";
  for (int k = 0; k < 2; ++k)
    if (!(std::fabs(v[k] - v[2 + k]) <= 1e-12 + 1e-9 * std::fabs(v[2 + k])))
      return ::testing::AssertionFailure() << "X[" << 12 + k << "] = " << v[k] << ", its candidate " << v[2 + k];
  return ::testing::AssertionSuccess();
}

struct Change {
  double time;
  Selection to;
};

// The pump's start moves the selection once, near 21.1 s, its stop moves it
// back once, near 86.3 s.
void expectTheTwoChanges(const std::vector<Change>& changes, double slack) {
  ASSERT_EQ(2u, changes.size());
  EXPECT_NEAR(21.11, changes[0].time, slack);
  EXPECT_EQ(kStrongPumpSelection, changes[0].to) << text(changes[0].to);
  EXPECT_NEAR(86.34, changes[1].time, slack);
  EXPECT_EQ(kWashCycleSelection, changes[1].to) << text(changes[1].to);
}

fmi2Component instantiate(fmi2Type type) {
  const Fmi2Api& api = library();
  fmi2Component c = api.fmi2Instantiate("toven", type, kGuid, nullptr, &quiet, fmi2False, fmi2False);
  EXPECT_NE(nullptr, c);
  if (!c) return nullptr;
  const double off = 0.0;
  EXPECT_EQ(fmi2OK, api.fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0));
  EXPECT_EQ(fmi2OK, api.fmi2SetReal(c, &kPump, 1, &off));
  EXPECT_EQ(fmi2OK, api.fmi2EnterInitializationMode(c));
  EXPECT_EQ(fmi2OK, api.fmi2ExitInitializationMode(c));
  return c;
}

TEST(StateSelection, AStrongPumpMovesTheSelectedStatesAndBackInCoSimulation) {
  const Fmi2Api& api = library();
  fmi2Component c = instantiate(fmi2CoSimulation);
  ASSERT_NE(nullptr, c);
  Selection selection{};
  ASSERT_TRUE(readSelection(c, &selection));
  EXPECT_EQ(kWashCycleSelection, selection) << text(selection);

  constexpr double h = 0.05;
  std::vector<Change> changes;
  for (long k = 0; k < std::lround(kEnd / h); ++k) {
    const double t = static_cast<double>(k) * h;
    const double u = pumpAt(t + 0.5 * h);
    ASSERT_EQ(fmi2OK, api.fmi2SetReal(c, &kPump, 1, &u));
    ASSERT_EQ(fmi2OK, api.fmi2DoStep(c, t, h, fmi2True)) << "t = " << t;
    Selection now{};
    ASSERT_TRUE(readSelection(c, &now)) << "t = " << t + h;
    if (now != selection) changes.push_back({t + h, now});
    selection = now;
    ASSERT_TRUE(statesAreTheCandidates(c, selection)) << "t = " << t + h;
  }
  api.fmi2FreeInstance(c);
  // The change falls inside the communication step that ends at its time.
  expectTheTwoChanges(changes, h);
}

// a x = b for the n x n row-major a, by Gaussian elimination with partial
// pivoting; false when a is singular.
bool solveLinear(std::vector<double> a, std::vector<double>* b) {
  const size_t n = b->size();
  std::vector<double>& x = *b;
  for (size_t k = 0; k < n; ++k) {
    size_t p = k;
    for (size_t i = k + 1; i < n; ++i)
      if (std::fabs(a[i * n + k]) > std::fabs(a[p * n + k])) p = i;
    if (a[p * n + k] == 0.0) return false;
    for (size_t j = 0; j < n; ++j) std::swap(a[k * n + j], a[p * n + j]);
    std::swap(x[k], x[p]);
    for (size_t i = k + 1; i < n; ++i) {
      const double m = a[i * n + k] / a[k * n + k];
      for (size_t j = k; j < n; ++j) a[i * n + j] -= m * a[k * n + j];
      x[i] -= m * x[k];
    }
  }
  for (size_t k = n; k-- > 0;) {
    for (size_t j = k + 1; j < n; ++j) x[k] -= a[k * n + j] * x[j];
    x[k] /= a[k * n + k];
  }
  return true;
}

// A Model Exchange importer with a linearly implicit Euler step (the air
// pressures are stiff), the Jacobian from fmi2GetDirectionalDerivative after
// every event and every 100 steps, input changes and sign changes of the event
// indicators handled at the end of a step, and step events asked for by
// fmi2CompletedIntegratorStep.
struct ModelExchangeRun {
  const Fmi2Api& api = library();
  fmi2Component c = nullptr;
  std::vector<fmi2ValueReference> stateRefs, derivativeRefs;
  std::vector<double> x = std::vector<double>(kStates), f = std::vector<double>(kStates);
  std::vector<double> jacobian = std::vector<double>(kStates * kStates);
  std::vector<double> z = std::vector<double>(kIndicators);
  int stepsSinceJacobian = 0;
  Selection selection{};
  std::vector<Change> changes;

  ModelExchangeRun() {
    for (unsigned i = 0; i < kStates; ++i) {
      stateRefs.push_back(fmi2MakeReference(0, 2, i));
      derivativeRefs.push_back(fmi2MakeReference(2, 3, i));
    }
  }
  ~ModelExchangeRun() {
    if (c) api.fmi2FreeInstance(c);
  }

  void readPoint() {
    ASSERT_EQ(fmi2OK, api.fmi2GetContinuousStates(c, x.data(), kStates));
    ASSERT_EQ(fmi2OK, api.fmi2GetDerivatives(c, f.data(), kStates));
    ASSERT_EQ(fmi2OK, api.fmi2GetEventIndicators(c, z.data(), kIndicators));
  }

  // From event mode through the event iteration back to continuous time.
  // stepEvent: fmi2CompletedIntegratorStep asked for it.
  void eventIteration(double t, bool stepEvent) {
    fmi2EventInfo info{};
    info.newDiscreteStatesNeeded = fmi2True;
    bool statesChanged = false;
    for (int pass = 0; pass < 10 && info.newDiscreteStatesNeeded; ++pass) {
      ASSERT_EQ(fmi2OK, api.fmi2NewDiscreteStates(c, &info)) << "t = " << t;
      statesChanged = statesChanged || info.valuesOfContinuousStatesChanged;
    }
    ASSERT_FALSE(info.newDiscreteStatesNeeded);
    ASSERT_EQ(fmi2OK, api.fmi2EnterContinuousTimeMode(c));
    Selection now{};
    ASSERT_TRUE(readSelection(c, &now)) << "t = " << t;
    if (now != selection) {
      EXPECT_TRUE(stepEvent) << "t = " << t;
      EXPECT_TRUE(statesChanged) << "t = " << t;
      changes.push_back({t, now});
    }
    selection = now;
    ASSERT_TRUE(statesAreTheCandidates(c, selection)) << "t = " << t;
    ASSERT_NO_FATAL_FAILURE(readPoint());
    stepsSinceJacobian = -1;
  }

  void updateJacobian() {
    const double seed = 1.0;
    std::vector<double> column(kStates);
    for (size_t j = 0; j < kStates; ++j) {
      ASSERT_EQ(fmi2OK, api.fmi2GetDirectionalDerivative(c, derivativeRefs.data(), kStates, &stateRefs[j], 1,
                                                         &seed, column.data()));
      for (size_t i = 0; i < kStates; ++i) jacobian[i * kStates + j] = column[i];
    }
    stepsSinceJacobian = 0;
  }

  // One step from t: (I - h J) dx = h f.
  void step(double t, double h) {
    if (stepsSinceJacobian < 0 || stepsSinceJacobian >= 100) {
      ASSERT_NO_FATAL_FAILURE(updateJacobian());
    }
    ++stepsSinceJacobian;
    std::vector<double> a(kStates * kStates), dx(kStates);
    for (size_t i = 0; i < kStates; ++i) {
      for (size_t j = 0; j < kStates; ++j) a[i * kStates + j] = (i == j ? 1.0 : 0.0) - h * jacobian[i * kStates + j];
      dx[i] = h * f[i];
    }
    ASSERT_TRUE(solveLinear(a, &dx));
    for (size_t i = 0; i < kStates; ++i) x[i] += dx[i];
    ASSERT_EQ(fmi2OK, api.fmi2SetTime(c, t + h));
    ASSERT_EQ(fmi2OK, api.fmi2SetContinuousStates(c, x.data(), kStates));
    ASSERT_EQ(fmi2OK, api.fmi2GetDerivatives(c, f.data(), kStates)) << "t = " << t + h;
    std::vector<double> zNew(kIndicators);
    ASSERT_EQ(fmi2OK, api.fmi2GetEventIndicators(c, zNew.data(), kIndicators));
    bool crossed = false;
    for (size_t i = 0; i < kIndicators; ++i) crossed = crossed || (zNew[i] > 0) != (z[i] > 0);
    z = zNew;
    fmi2Boolean stepEvent = fmi2False, terminate = fmi2False;
    ASSERT_EQ(fmi2OK, api.fmi2CompletedIntegratorStep(c, fmi2True, &stepEvent, &terminate));
    ASSERT_FALSE(terminate);
    if (stepEvent || crossed) {
      ASSERT_EQ(fmi2OK, api.fmi2EnterEventMode(c));
      ASSERT_NO_FATAL_FAILURE(eventIteration(t + h, stepEvent));
    }
  }
};

TEST(StateSelection, AStrongPumpAsksForStepEventsThatMoveTheSelectedStatesInModelExchange) {
  ModelExchangeRun run;
  run.c = instantiate(fmi2ModelExchange);
  ASSERT_NE(nullptr, run.c);
  const Fmi2Api& api = run.api;
  ASSERT_TRUE(readSelection(run.c, &run.selection));
  EXPECT_EQ(kWashCycleSelection, run.selection) << text(run.selection);
  ASSERT_NO_FATAL_FAILURE(run.eventIteration(0.0, false));

  constexpr double h = 0.05;
  double u = 0.0;
  for (long k = 0; k < std::lround(kEnd / h); ++k) {
    const double t = static_cast<double>(k) * h;
    // An input that jumps is set in event mode.
    if (pumpAt(t + 0.5 * h) != u) {
      u = pumpAt(t + 0.5 * h);
      ASSERT_EQ(fmi2OK, api.fmi2EnterEventMode(run.c));
      ASSERT_EQ(fmi2OK, api.fmi2SetReal(run.c, &kPump, 1, &u));
      ASSERT_NO_FATAL_FAILURE(run.eventIteration(t, false));
    }
    ASSERT_NO_FATAL_FAILURE(run.step(t, h));
  }
  // The step event comes at the end of the step in which the selection asks
  // for it; the Euler steps lag the pump's first-order lag a little.
  expectTheTwoChanges(run.changes, 0.2);
}

}  // namespace
