// Model units loaded as an importer loads them: one built with internal
// result generation (the event test model), which records the points around
// a state event of its integrator, and Pendra_Mass, which carries none.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "result_test_support.h"
#include "tools/fmi2_importer.h"

using namespace restest;

namespace {

Fmi2Api loadOrAbort(const char* path) {
  Fmi2Api api;
  std::string error;
  if (!fmi2Load(&api, path, &error)) {
    fprintf(stderr, "%s\n", error.c_str());
    abort();
  }
  return api;
}

// Each library is loaded once for the whole program.
const Fmi2Api& probe() {
  static const Fmi2Api api = loadOrAbort(RESULT_PROBE_LIBRARY);
  return api;
}

const Fmi2Api& pendra() {
  static const Fmi2Api api = loadOrAbort(PENDRA_LIBRARY);
  return api;
}

struct CoSimulationRun {
  Log log;
  std::vector<std::string> files;
};

// A Co-Simulation run from 0 to 1 with result generation switched on.
CoSimulationRun runCoSimulation(const Fmi2Api& api, const char* guid, const char* name) {
  CoSimulationRun run;
  InTempDir dir;
  fmi2CallbackFunctions functions = callbacks(&run.log);
  fmi2Component c = api.fmi2Instantiate(name, fmi2CoSimulation, guid, nullptr, &functions, fmi2False, fmi2True);
  EXPECT_NE(c, nullptr);
  if (!c) return run;
  static_cast<Component*>(c)->results.resultGeneration = 1;
  EXPECT_EQ(api.fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0), fmi2OK);
  EXPECT_EQ(api.fmi2EnterInitializationMode(c), fmi2OK);
  EXPECT_EQ(api.fmi2ExitInitializationMode(c), fmi2OK);
  EXPECT_EQ(api.fmi2DoStep(c, 0.0, 1.0, fmi2True), fmi2OK);
  EXPECT_EQ(api.fmi2Terminate(c), fmi2OK);
  api.fmi2FreeInstance(c);
  run.files = dir.files();
  if (run.files.size() == 1) {
    ResultFile r = readResult(run.files[0]);
    EXPECT_EQ(r.rc, 0) << amatMessage;
    // The state event x > 0.5 of the probe is sampled before and after.
    if (r.times.size() == 5) {
      EXPECT_EQ(r.times[0], 0.0f);
      EXPECT_EQ(r.times[1], 0.0f);
      EXPECT_NEAR(r.times[2], 0.5f, 1e-5);
      EXPECT_EQ(r.times[3], r.times[2]);
      EXPECT_EQ(r.times[4], 1.0f);
    } else {
      ADD_FAILURE() << r.times.size() << " samples\n" << run.log.dump();
    }
  }
  return run;
}

TEST(ResultLibrary, AUnitWithResultGenerationRecordsTheIntegratorsEvents) {
  CoSimulationRun run = runCoSimulation(probe(), "{4d1c7a52-0f3e-4b8e-9a61-5b2f0e7c9d13}", "probe");
  ASSERT_EQ(run.files.size(), 1u) << run.log.dump();
  EXPECT_EQ(run.files[0].rfind("probe_internal", 0), 0u);
  EXPECT_TRUE(run.log.has("Setting up result generation", fmi2OK));
}

TEST(ResultLibrary, PendraMassCarriesNone) {
  CoSimulationRun run = runCoSimulation(pendra(), "{f2549f2e-95d6-4e63-a0f5-1468cccf2692}", "pendra");
  EXPECT_TRUE(run.files.empty());
  EXPECT_EQ(run.log.count("Setting up result generation"), 0);
}

}  // namespace
