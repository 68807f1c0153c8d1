// TOVEN_QIV.so as an importer loads it: exports, GUID, dimensions, declared
// values and one run through both interfaces.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/fmi2_importer.h"

namespace {

const char* const kGuid = "{7802a60c-b182-4a1b-9597-658011791b5f}";
constexpr size_t kStates = 14;
constexpr size_t kIndicators = 120;

std::string libraryPath() {
  const char* dir = getenv("TVX_BUILD_DIR");
  return std::string(dir ? dir : ".") + "/lib/TOVEN_QIV.so";
}

const Fmi2Api& library() {
  static Fmi2Api api;
  static std::string error;
  static bool loaded = fmi2Load(&api, libraryPath(), &error);
  if (!loaded) {
    fprintf(stderr, "test_toven_qiv_e2e: %s\n", error.c_str());
    exit(1);
  }
  return api;
}

std::vector<std::string> messages;

void logger(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String message, ...) {
  char text[8192];
  va_list args;
  va_start(args, message);
  vsnprintf(text, sizeof text, message ? message : "", args);
  va_end(args);
  messages.push_back(text);
}

const fmi2CallbackFunctions functions = {logger, calloc, free, nullptr, nullptr};

class Library : public ::testing::Test {
 protected:
  void SetUp() override { messages.clear(); }
  void TearDown() override {
    if (c) library().fmi2FreeInstance(c);
  }
  void instantiate(fmi2Type type) {
    c = library().fmi2Instantiate("toven", type, kGuid, nullptr, &functions, fmi2False, fmi2False);
    ASSERT_NE(nullptr, c);
  }
  // Instantiated, set up at time 0 and through initialisation.
  void initialise(fmi2Type type) {
    instantiate(type);
    const Fmi2Api& api = library();
    ASSERT_EQ(fmi2OK, api.fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0));
    ASSERT_EQ(fmi2OK, api.fmi2EnterInitializationMode(c));
    ASSERT_EQ(fmi2OK, api.fmi2ExitInitializationMode(c));
  }
  fmi2Component c = nullptr;
};

TEST_F(Library, ExportsTheFmiFunctionsAndNothingElseOfTheRuntime) {
  const Fmi2Api& api = library();
  size_t count = 0;
  const char* const* names = fmi2FunctionNames(&count);
  EXPECT_EQ(44u, count);
  for (size_t i = 0; i < count; ++i) EXPECT_NE(nullptr, dlsym(api.handle, names[i])) << names[i];
  // The second library's extra exports are not this library's.
  for (const char* name : {"tpl_map", "tarvexFMIPath", "fmiClockedStates", "dsblock_did"})
    EXPECT_EQ(nullptr, dlsym(api.handle, name)) << name;
}

TEST_F(Library, RefusesAnotherGuid) {
  fmi2Component other = library().fmi2Instantiate("toven", fmi2ModelExchange, "{x}", nullptr,
                                                  &functions, fmi2False, fmi2False);
  EXPECT_EQ(nullptr, other);
  bool named = false;
  for (const std::string& m : messages)
    named = named || m == std::string("Invalid GUID: {x}, expected ") + kGuid;
  EXPECT_TRUE(named);
}

// The declared start values are the unit test's (the get functions refuse to
// run before initialisation); the nominals are readable at once.
TEST_F(Library, NominalsAfterInstantiationReportNoneAsOne) {
  instantiate(fmi2ModelExchange);
  const Fmi2Api& api = library();
  double nominals[kStates];
  ASSERT_EQ(fmi2OK, api.fmi2GetNominalsOfContinuousStates(c, nominals, kStates));
  const double reported[kStates] = {1, 1, 300, 300, 300, 300, 300, 300, 100000, 100000, 300, 300,
                                    1, 1};
  for (size_t i = 0; i < kStates; ++i) EXPECT_EQ(reported[i], nominals[i]) << i;
  // One state too many is a mismatch of the model's count.
  double more[kStates + 1];
  EXPECT_EQ(fmi2Warning, api.fmi2GetNominalsOfContinuousStates(c, more, kStates + 1));
}

TEST_F(Library, ModelExchangeRunsThroughInitialisation) {
  ASSERT_NO_FATAL_FAILURE(initialise(fmi2ModelExchange));
  const Fmi2Api& api = library();
  fmi2EventInfo info{};
  ASSERT_EQ(fmi2OK, api.fmi2NewDiscreteStates(c, &info));
  EXPECT_EQ(fmi2False, info.newDiscreteStatesNeeded);
  ASSERT_EQ(fmi2OK, api.fmi2EnterContinuousTimeMode(c));
  double z[kIndicators + 1];
  EXPECT_EQ(fmi2OK, api.fmi2GetEventIndicators(c, z, kIndicators));
  EXPECT_EQ(fmi2Warning, api.fmi2GetEventIndicators(c, z, kIndicators + 1));
  double f[kStates];
  EXPECT_EQ(fmi2OK, api.fmi2GetDerivatives(c, f, kStates));
  EXPECT_EQ(fmi2OK, api.fmi2Terminate(c));
}

// W[w] by its value reference (category 6, no demand level); -1 when refused.
double auxiliary(fmi2Component c, unsigned w) {
  const fmi2ValueReference vr = (6u << 24) | w;
  double v = -1;
  EXPECT_EQ(fmi2OK, library().fmi2GetReal(c, &vr, 1, &v)) << "W[" << w << "]";
  return v;
}

TEST_F(Library, InitialisationWritesConstantsParametersAndStartValues) {
  ASSERT_NO_FATAL_FAILURE(initialise(fmi2ModelExchange));
  const Fmi2Api& api = library();
  struct Entry {
    unsigned w;
    double value;
  };
  const Entry entries[] = {
      {2, 9.80665},   {11, 297.15}, {151, 0.165}, {152, 0.17},  {285, 1.0},
      {286, 0.01},    {1670, 1.0},  {1104, 293.15}, {1105, 83680.0}, {941, 0.91},
      {581, 297.15},  {353, 0.08210806927101165},
  };
  for (const Entry& e : entries)
    EXPECT_NEAR(e.value, auxiliary(c, e.w), 1e-12 * e.value) << "W[" << e.w << "]";
  // Every pipe's nominal pressure drop is positive.
  for (unsigned w : {291u, 502u, 574u, 805u, 1608u, 1676u})
    EXPECT_GT(auxiliary(c, w), 0) << "W[" << w << "]";
  double x[kStates];
  ASSERT_EQ(fmi2OK, api.fmi2GetContinuousStates(c, x, kStates));
  EXPECT_EQ(700000.0, x[8]);
  EXPECT_EQ(101325.0, x[9]);
}

TEST_F(Library, CoSimulationSteps) {
  instantiate(fmi2CoSimulation);
  const Fmi2Api& api = library();
  ASSERT_EQ(fmi2OK, api.fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0));
  ASSERT_EQ(fmi2OK, api.fmi2EnterInitializationMode(c));
  ASSERT_EQ(fmi2OK, api.fmi2ExitInitializationMode(c));
  EXPECT_EQ(fmi2OK, api.fmi2DoStep(c, 0.0, 0.1, fmi2True));
  EXPECT_EQ(fmi2OK, api.fmi2Terminate(c));
}

// --- Initialisation and the output ----------------------------------------------

// Y[0], the tank temperature in degrees Celsius, at the output level.
const fmi2ValueReference tankTemperatureOutput = (1u << 28) | (4u << 24) | 0u;

double tankTemperature(fmi2Component c) {
  double v = NAN;
  EXPECT_EQ(fmi2OK, library().fmi2GetReal(c, &tankTemperatureOutput, 1, &v));
  return v;
}

TEST_F(Library, WithZeroInputsTheMachineRestsAtRoomTemperature) {
  ASSERT_NO_FATAL_FAILURE(initialise(fmi2ModelExchange));
  const Fmi2Api& api = library();
  double x[kStates];
  ASSERT_EQ(fmi2OK, api.fmi2GetContinuousStates(c, x, kStates));
  EXPECT_EQ(0.0, x[0]);
  EXPECT_EQ(0.0, x[1]);
  for (int i : {2, 4, 5, 6}) EXPECT_EQ(297.15, x[i]) << i;
  // Both walls' outer surfaces at room temperature: no heat flows.
  EXPECT_NEAR(297.15, auxiliary(c, 912), 1e-9);
  EXPECT_NEAR(297.15, auxiliary(c, 712), 1e-9);
  EXPECT_EQ(24.0, tankTemperature(c));
  // One selected candidate per column of the selection matrix, two different.
  int row[2] = {-1, -1};
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 4; ++j) {
      const double s = auxiliary(c, 2192 + 4 * k + j);
      EXPECT_TRUE(s == 0.0 || s == 1.0);
      if (s == 1.0) {
        EXPECT_EQ(-1, row[k]);
        row[k] = j;
      }
    }
  EXPECT_NE(-1, row[0]);
  EXPECT_NE(row[0], row[1]);
  fmi2EventInfo info{};
  ASSERT_EQ(fmi2OK, api.fmi2NewDiscreteStates(c, &info));
  ASSERT_EQ(fmi2OK, api.fmi2EnterContinuousTimeMode(c));
  double f[kStates];
  ASSERT_EQ(fmi2OK, api.fmi2GetDerivatives(c, f, kStates));
  EXPECT_EQ(0.0, f[0]);
  EXPECT_NEAR(0.0, f[4], 1e-12);
  EXPECT_NEAR(0.0, f[5], 1e-12);
}

// After initialisation, still at the initial time: a read of an output out
// of range is discarded and says why, and starts no homotopy, so the next
// read after a valid state is the model's again.
TEST_F(Library, TheOutputIsTheTankTemperatureInCelsius) {
  ASSERT_NO_FATAL_FAILURE(initialise(fmi2ModelExchange));
  const Fmi2Api& api = library();
  fmi2EventInfo info{};
  ASSERT_EQ(fmi2OK, api.fmi2NewDiscreteStates(c, &info));
  ASSERT_EQ(fmi2OK, api.fmi2EnterContinuousTimeMode(c));
  double x[kStates];
  ASSERT_EQ(fmi2OK, api.fmi2GetContinuousStates(c, x, kStates));
  struct Case {
    double T;
    double celsius;  // NaN: discarded
  };
  const Case cases[] = {{293.15, 20.0}, {380.0, NAN}, {353.15, 80.0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.T);
    messages.clear();
    x[6] = k.T;
    ASSERT_EQ(fmi2OK, api.fmi2SetContinuousStates(c, x, kStates));
    if (!std::isnan(k.celsius)) {
      EXPECT_NEAR(k.celsius, tankTemperature(c), 1e-12);
      continue;
    }
    double y = 0;
    EXPECT_EQ(fmi2Discard, api.fmi2GetReal(c, &tankTemperatureOutput, 1, &y));
    bool named = false, homotopy = false;
    for (const std::string& m : messages) {
      named = named || m.find("Failed condition: TOVEN_QIV.tank.tank.medium.T <= 373.15") !=
                           std::string::npos;
      homotopy = homotopy || m.find("homotopy") != std::string::npos;
    }
    EXPECT_TRUE(named);
    EXPECT_FALSE(homotopy);
  }
}

}  // namespace
