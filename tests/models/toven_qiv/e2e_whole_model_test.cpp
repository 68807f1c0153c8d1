// The whole cleaning-machine model through TOVEN_QIV.so: every demand level
// at states drawn across the valid region in Model Exchange, and a run with
// the machine switched on in Co-Simulation.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tools/fmi2_importer.h"

namespace {

const char* const kGuid = "{7802a60c-b182-4a1b-9597-658011791b5f}";
constexpr size_t kStates = 14;
constexpr size_t kIndicators = 120;
constexpr unsigned kAuxiliaries = 2200;

const Fmi2Api& library() {
  static Fmi2Api api;
  static std::string error;
  const char* dir = getenv("TVX_BUILD_DIR");
  static bool loaded = fmi2Load(&api, std::string(dir ? dir : ".") + "/lib/TOVEN_QIV.so", &error);
  if (!loaded) {
    fprintf(stderr, "test_toven_qiv_e2e: %s\n", error.c_str());
    exit(1);
  }
  return api;
}

void logger(fmi2ComponentEnvironment, fmi2String, fmi2Status status, fmi2String, fmi2String message,
            ...) {
  // Failures say why in the test's output.
  if (status > fmi2OK) fprintf(stderr, "  logged: %s\n", message ? message : "");
}

const fmi2CallbackFunctions functions = {logger, calloc, free, nullptr, nullptr};

// A value reference of category c with index i, read at demand level d.
fmi2ValueReference reference(unsigned d, unsigned c, unsigned i) {
  return (d << 28) | (c << 24) | i;
}

class WholeModel : public ::testing::Test {
 protected:
  void TearDown() override {
    if (c) library().fmi2FreeInstance(c);
  }
  void instantiate(fmi2Type type) {
    c = library().fmi2Instantiate("toven", type, kGuid, nullptr, &functions, fmi2False, fmi2False);
    ASSERT_NE(nullptr, c);
    const Fmi2Api& api = library();
    ASSERT_EQ(fmi2OK, api.fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0));
    ASSERT_EQ(fmi2OK, api.fmi2EnterInitializationMode(c));
    ASSERT_EQ(fmi2OK, api.fmi2ExitInitializationMode(c));
  }
  // The event iteration (demand level 5) until the discrete states settle.
  void settleEvents() {
    const Fmi2Api& api = library();
    fmi2EventInfo info{};
    info.newDiscreteStatesNeeded = fmi2True;
    for (int pass = 0; pass < 10 && info.newDiscreteStatesNeeded; ++pass)
      ASSERT_EQ(fmi2OK, api.fmi2NewDiscreteStates(c, &info));
    EXPECT_EQ(fmi2False, info.newDiscreteStatesNeeded);
  }
  fmi2Component c = nullptr;
};

bool allFinite(const double* v, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

TEST_F(WholeModel, EveryDemandLevelAtFiftyStatesOfTheValidRegion) {
  ASSERT_NO_FATAL_FAILURE(instantiate(fmi2ModelExchange));
  const Fmi2Api& api = library();
  ASSERT_NO_FATAL_FAILURE(settleEvents());
  ASSERT_EQ(fmi2OK, api.fmi2EnterContinuousTimeMode(c));
  double start[kStates];
  ASSERT_EQ(fmi2OK, api.fmi2GetContinuousStates(c, start, kStates));
  // Which candidate X[12] and X[13] stand for: the selection matrix's rows
  // are the pump's output, the pump pressure, the tank level and the chamber
  // water pressure.
  // An event may change it, so it is read again at every point.
  int selected[2] = {-1, -1};
  auto readSelection = [&] {
    for (unsigned k = 0; k < 2; ++k)
      for (unsigned j = 0; j < 4; ++j) {
        const fmi2ValueReference vr = reference(0, 6, 2192 + 4 * k + j);
        double s = 0;
        ASSERT_EQ(fmi2OK, api.fmi2GetReal(c, &vr, 1, &s));
        if (s == 1.0) selected[k] = static_cast<int>(j);
      }
  };

  std::vector<fmi2ValueReference> auxiliaries(kAuxiliaries);
  for (unsigned w = 0; w < kAuxiliaries; ++w) auxiliaries[w] = reference(3, 6, w);
  const fmi2ValueReference output = reference(1, 4, 0);

  std::mt19937 random(28);
  auto uniform = [&](double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
  };
  for (int point = 0; point < 50; ++point) {
    SCOPED_TRACE(point);
    ASSERT_NO_FATAL_FAILURE(readSelection());
    double x[kStates];
    for (size_t i = 0; i < kStates; ++i) x[i] = start[i];
    x[0] = uniform(0.0, 1e7);  // energy and heat loss so far
    x[1] = uniform(0.0, 1e5);
    for (int i : {2, 3, 4, 5, 6, 7, 10, 11}) x[i] = uniform(280.0, 350.0);
    for (int i : {8, 9}) x[i] = start[i] * uniform(0.99, 1.01);
    // The tank level is a state only when selected; otherwise the pump
    // pressure carries it (the hydrostatic head over the tank's port 3, the
    // outflow term below 3 Pa), and a start-relative spread of that pressure
    // would leave the tank's height (the level starts at 0.91 m of 0.92 m).
    const double level = uniform(0.03, 0.91);
    for (int k = 0; k < 2; ++k) {
      if (selected[k] == 0) x[12 + k] = uniform(0.0, 1.0);
      if (selected[k] == 1) x[12 + k] = 101325.0 + 9763.363446899999 * level;
      if (selected[k] == 2) x[12 + k] = level;
      if (selected[k] == 3) x[12 + k] = start[12 + k] * uniform(0.99, 1.01);
    }
    ASSERT_EQ(fmi2OK, api.fmi2SetTime(c, 0.5 * point));
    ASSERT_EQ(fmi2OK, api.fmi2SetContinuousStates(c, x, kStates));

    double y = NAN;
    EXPECT_EQ(fmi2OK, api.fmi2GetReal(c, &output, 1, &y));
    EXPECT_TRUE(std::isfinite(y));
    double f[kStates];
    EXPECT_EQ(fmi2OK, api.fmi2GetDerivatives(c, f, kStates));
    EXPECT_TRUE(allFinite(f, kStates));
    std::vector<double> w(kAuxiliaries, NAN);
    EXPECT_EQ(fmi2OK, api.fmi2GetReal(c, auxiliaries.data(), kAuxiliaries, w.data()));
    EXPECT_TRUE(allFinite(w.data(), kAuxiliaries));
    double z[kIndicators];
    for (double& v : z) v = NAN;
    EXPECT_EQ(fmi2OK, api.fmi2GetEventIndicators(c, z, kIndicators));
    EXPECT_TRUE(allFinite(z, kIndicators));
    for (size_t k = 1; k <= kIndicators / 2; ++k) EXPECT_EQ(z[2 * k - 2], z[2 * k - 1]) << k;

    ASSERT_EQ(fmi2OK, api.fmi2EnterEventMode(c));
    ASSERT_NO_FATAL_FAILURE(settleEvents());
    ASSERT_EQ(fmi2OK, api.fmi2EnterContinuousTimeMode(c));
  }
  EXPECT_EQ(fmi2OK, api.fmi2Terminate(c));
}

TEST_F(WholeModel, CoSimulationRunsTheMachineSwitchedOn) {
  ASSERT_NO_FATAL_FAILURE(instantiate(fmi2CoSimulation));
  const Fmi2Api& api = library();
  // The heating register, the fan, the valve and the pump on.
  const fmi2ValueReference inputs[4] = {reference(0, 5, 0), reference(0, 5, 4), reference(0, 5, 5),
                                        reference(0, 5, 6)};
  const double on[4] = {1.0, 1.0, 1.0, 1.0};
  ASSERT_EQ(fmi2OK, api.fmi2SetReal(c, inputs, 4, on));
  const fmi2ValueReference output = reference(1, 4, 0);
  for (int step = 0; step < 60; ++step) {
    SCOPED_TRACE(step);
    ASSERT_EQ(fmi2OK, api.fmi2DoStep(c, step * 1.0, 1.0, fmi2True));
    double y = NAN;
    ASSERT_EQ(fmi2OK, api.fmi2GetReal(c, &output, 1, &y));
    EXPECT_TRUE(std::isfinite(y));
  }
  EXPECT_EQ(fmi2OK, api.fmi2Terminate(c));
}

}  // namespace
