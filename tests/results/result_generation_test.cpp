// Internal result generation of an instance of the linear test model,
// switched on directly on the instance and driven through the exported FMI
// functions as an importer drives them; the result file is read back.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "fmi/linear_model.h"
#include "result_test_support.h"
#include "runtime/did.h"
#include "tools/fmi2_importer.h"

using namespace restest;

// The exported functions of the FMI layer linked into this program.
#define TVX_FMI2_DECLARE(name, type) \
  using name##Type = type;           \
  extern "C" name##Type name;
TVX_FMI2_FUNCTIONS(TVX_FMI2_DECLARE)
#undef TVX_FMI2_DECLARE

namespace {

const char* const kGuid = "{00000000-0000-0000-0000-00000000000a}";

const std::string kBufferFull =
    "Result generation:: buffer full at t = %s, forcing file output for interval t = %s ... %s. To "
    "avoid this for FMI 2, set SetFMUStatePriorToCurrentPoint = fmiTrue in fmiDoStep. Will not warn "
    "about this again.";

// The exported functions linked into this program, as an importer sees them.
const Fmi2Api& fmi() {
  static Fmi2Api api = [] {
    Fmi2Api a;
#define TVX_FMI2_DIRECT(name, type) a.name = &::name;
    TVX_FMI2_FUNCTIONS(TVX_FMI2_DIRECT)
#undef TVX_FMI2_DIRECT
    return a;
  }();
  return api;
}

// An instance of the linear model with result generation switched on.
struct Instance {
  Log log;
  fmi2CallbackFunctions functions;
  fmi2Component c = nullptr;
  std::string file;

  Instance(const char* name, fmi2Type type, double startTime = 0.0) {
    linear::reset();
    functions = callbacks(&log);
    c = fmi().fmi2Instantiate(name, type, kGuid, nullptr, &functions, fmi2False, fmi2True);
    EXPECT_NE(c, nullptr);
    component()->results.resultGeneration = 1;
    file = nextResultFile(name);
    EXPECT_EQ(fmi().fmi2SetupExperiment(c, fmi2False, 0.0, startTime, fmi2False, 0.0), fmi2OK);
  }
  ~Instance() {
    if (c) fmi().fmi2FreeInstance(c);
  }
  Component* component() const { return static_cast<Component*>(c); }
  void setInterval(double interval) { component()->tarvexStruct->value[TS_resultInterval] = interval; }
  int warnings(const std::string& start) const {
    int n = 0;
    for (const Logged& e : log.entries) n += e.status == fmi2Warning && e.text.rfind(start, 0) == 0;
    return n;
  }
};

void toContinuousTime(fmi2Component c) {
  ASSERT_EQ(fmi().fmi2ExitInitializationMode(c), fmi2OK);
  fmi2EventInfo info;
  ASSERT_EQ(fmi().fmi2NewDiscreteStates(c, &info), fmi2OK);
  ASSERT_EQ(fmi().fmi2EnterContinuousTimeMode(c), fmi2OK);
}

void completedStepAt(fmi2Component c, double t, fmi2Boolean noSetFMUStatePriorToCurrentPoint = fmi2False) {
  ASSERT_EQ(fmi().fmi2SetTime(c, t), fmi2OK);
  fmi2Boolean enterEventMode, terminate;
  ASSERT_EQ(fmi().fmi2CompletedIntegratorStep(c, noSetFMUStatePriorToCurrentPoint, &enterEventMode, &terminate),
            fmi2OK);
}

std::string fixed4(double v) {
  char text[64];
  snprintf(text, sizeof text, "%.4f", v);
  return text;
}

std::string bufferFull(double t, double from, double to) {
  std::string text = kBufferFull;
  for (double v : {t, from, to}) text.replace(text.find("%s"), 2, fixed4(v));
  return text;
}

TEST(ResultFileName, FromTheInstanceNameAndTheSetupNumber) {
  const std::string fitting(242, 'n');  // with "_internal.mat": 255 characters, the most that fit
  struct Case {
    std::string instance;
    int setup;
    bool ownBlock;
    std::string expected;  // "": refused
  } cases[] = {
      {"plant.tank[1]", 1, true, "plant_tank_1__internal.mat"},
      {"plant.tank[1]", 2, true, "plant_tank_1__internal2.mat"},
      {"plant.tank[1]", 2, false, "plant_tank_1__internal.mat"},
      {"", 1, true, "dres_internal.mat"},
      {"", 3, true, "dres_internal3.mat"},
      {"a \"()*,./:;<=>?[\\]|z", 1, true, "a__________________z_internal.mat"},
      {fitting, 1, true, fitting + "_internal.mat"},
      {fitting + "n", 1, true, ""},
      {fitting, 12, true, ""},
  };
  for (const Case& c : cases) {
    char name[resultFileNameSize];
    bool ok = result_file_name(c.instance.c_str(), c.setup, c.ownBlock, name, sizeof name);
    EXPECT_EQ(ok, !c.expected.empty()) << c.instance;
    if (ok) {
      EXPECT_EQ(name, c.expected);
    }
  }
}

TEST(ResultGeneration, ModelExchangeRunWithTheImporterGoingBack) {
  InTempDir dir;
  Instance inst("plant.tank[1]", fmi2ModelExchange);
  // States the importer set before initialisation: the setup leaves them.
  double* x = inst.component()->x;
  x[0] = 5;
  x[1] = 6;
  x[2] = 7;
  ASSERT_EQ(fmi().fmi2EnterInitializationMode(inst.c), fmi2OK);
  EXPECT_TRUE(inst.log.has("Setting up result generation", fmi2OK)) << inst.log.dump();
  EXPECT_EQ(std::vector<double>(x, x + 3), (std::vector<double>{5, 6, 7}));
  EXPECT_EQ(dir.files(), std::vector<std::string>{inst.file});
  toContinuousTime(inst.c);
  completedStepAt(inst.c, 1.0);
  completedStepAt(inst.c, 2.0);
  // Going back withdraws the sample at 2.
  completedStepAt(inst.c, 1.5);
  ASSERT_EQ(fmi().fmi2Terminate(inst.c), fmi2OK);
  EXPECT_EQ(inst.component()->results.resultData, nullptr);

  ResultFile r = readResult(inst.file);
  ASSERT_EQ(r.rc, 0) << amatMessage;
  EXPECT_EQ(r.signals, std::vector<std::string>{"Time"});
  EXPECT_EQ(r.descriptions, std::vector<std::string>{"Time in seconds"});
  EXPECT_EQ(r.timeInfo, (std::vector<int32_t>{0, 1, 0, -1}));
  // Setup, leaving initialisation, the event iteration and entering
  // continuous time all sample at 0.
  EXPECT_EQ(r.times, (std::vector<float>{0, 0, 0, 0, 1, 1.5}));
  // "data_1" spans the run.
  EXPECT_EQ(r.data1, (std::vector<float>{0, 1.5}));
}

TEST(ResultGeneration, DuplicatesOfFlushedSamplesAreDropped) {
  InTempDir dir;
  Instance inst("dup", fmi2ModelExchange);
  ASSERT_EQ(fmi().fmi2EnterInitializationMode(inst.c), fmi2OK);
  toContinuousTime(inst.c);
  completedStepAt(inst.c, 2.0, fmi2True);  // flushed up to 2
  completedStepAt(inst.c, 2.0, fmi2True);  // dropped, with the warning
  const std::string duplicate =
      "Result generation:: duplicate sample point at t = 2.0000 (and others at t < 2.000000) neglected.";
  EXPECT_EQ(inst.log.count(duplicate), 1) << inst.log.dump();
  // Forced samples at the flushed time are taken.
  ASSERT_EQ(fmi().fmi2EnterEventMode(inst.c), fmi2OK);
  fmi2EventInfo info;
  ASSERT_EQ(fmi().fmi2NewDiscreteStates(inst.c, &info), fmi2OK);
  ASSERT_EQ(fmi().fmi2EnterContinuousTimeMode(inst.c), fmi2OK);
  // Before the flushed time: dropped without a second warning.
  completedStepAt(inst.c, 1.0);
  EXPECT_EQ(inst.warnings("Result generation:: duplicate"), 1) << inst.log.dump();
  ASSERT_EQ(fmi().fmi2Terminate(inst.c), fmi2OK);
  EXPECT_EQ(readResult(inst.file).times, (std::vector<float>{0, 0, 0, 0, 2, 2, 2}));
}

// Co-Simulation without output points, one row at the end of every step of
// 0.125: the ring holds 384 samples and writes the oldest 64 when a 385th
// comes.
TEST(ResultGeneration, FullRingWritesItsOldestBlockAndWarnsOnce) {
  const double h = 0.125;
  struct Case {
    int steps;
    int rowsAfter383;  // rows in the file after step 383 (-1: not reached)
    int warnings;
  } cases[] = {{382, -1, 0}, {447, 64, 1}};
  for (const Case& c : cases) {
    InTempDir dir;
    Instance inst("cs", fmi2CoSimulation);
    ASSERT_EQ(fmi().fmi2EnterInitializationMode(inst.c), fmi2OK);
    ASSERT_EQ(fmi().fmi2ExitInitializationMode(inst.c), fmi2OK);
    std::vector<float> expected = {0, 0};
    for (int k = 1; k <= c.steps; ++k) {
      ASSERT_EQ(fmi().fmi2DoStep(inst.c, (k - 1) * h, h, fmi2False), fmi2OK) << inst.log.dump();
      expected.push_back(static_cast<float>(k * h));
      if (k == 382) {
        EXPECT_EQ(readResult(inst.file).times.size(), 0u);
      }
      if (k == 383) {
        EXPECT_EQ(static_cast<int>(readResult(inst.file).times.size()), c.rowsAfter383);
        EXPECT_EQ(inst.log.count(bufferFull(k * h, 0.0, 62 * h)), 1) << inst.log.dump();
      }
    }
    EXPECT_EQ(inst.warnings("Result generation:: buffer full"), c.warnings);
    ASSERT_EQ(fmi().fmi2Terminate(inst.c), fmi2OK);
    EXPECT_EQ(readResult(inst.file).times, expected) << c.steps;
  }
}

// A one-hour run in steps of 10 s, with an output point every 25 s and a
// time event every 1000 s: a row at every communication point, one at every
// output point, and one more at each event, which is sampled on both sides.
TEST(ResultGeneration, CoSimulationRecordsEveryCommunicationPoint) {
  InTempDir dir;
  Instance inst("hour", fmi2CoSimulation);
  linear::behaviour.timeEventPeriod = 1000.0;
  ASSERT_EQ(fmi().fmi2EnterInitializationMode(inst.c), fmi2OK);
  inst.setInterval(25.0);
  ASSERT_EQ(fmi().fmi2ExitInitializationMode(inst.c), fmi2OK);
  const ResultBuffer* rb = static_cast<ResultBuffer*>(inst.component()->results.resultData);
  ASSERT_NE(rb, nullptr);
  std::vector<float> expected = {0, 0};  // the setup, leaving initialisation
  for (int k = 1; k <= 360; ++k) {
    const int from = 10 * (k - 1), to = 10 * k;
    ASSERT_EQ(fmi().fmi2DoStep(inst.c, from, 10.0, fmi2False), fmi2OK) << inst.log.dump();
    for (int o = 25 * (from / 25 + 1); o < to; o += 25) expected.push_back(o);
    if (to % 1000 == 0) {
      expected.insert(expected.end(), {float(to), float(to)});
    } else if (to % 25 == 0) {
      expected.push_back(to);
    }
    expected.push_back(to);
    // One step of the counter per output point; the first lies at 25 s.
    EXPECT_EQ(rb->outputCounter, static_cast<uint64_t>(to / 25 + 1)) << to;
    EXPECT_EQ(inst.component()->results.nextOutputTime, rb->outputCounter * 25.0) << to;
  }
  ASSERT_EQ(fmi().fmi2Terminate(inst.c), fmi2OK);
  const std::vector<float> times = readResult(inst.file).times;
  EXPECT_EQ(times.size(), 2u + 360u + 144u + 3u);
  EXPECT_EQ(times, expected);
}

// The next output time always lies ahead: fmi2DoStep integrates forward only
// and ends, whatever the interval and the start time.
TEST(ResultGeneration, OutputPointsLieAheadOfTheTime) {
  struct Case {
    double start;
    double interval;
    double step;
    int steps;
    std::vector<float> times;
  } cases[] = {
      {0.0, 0.0, 1.0, 2, {0, 0, 1, 2}},                 // no output points
      {10.0, 1.0, 1.25, 2, {10, 10, 11, 11.25, 12, 12.5}},  // the first lies after the start, not at 1
      {0.0, -1.0, 0.5, 1, {0, 0, 0.5}},                 // a negative interval is none
      {-3.0, 1.0, 1.0, 2, {-3, -3, -2, -1}},            // samples before t = -1 are no duplicates
  };
  for (const Case& c : cases) {
    InTempDir dir;
    Instance inst("ahead", fmi2CoSimulation, c.start);
    ASSERT_EQ(fmi().fmi2EnterInitializationMode(inst.c), fmi2OK);
    inst.setInterval(c.interval);
    ASSERT_EQ(fmi().fmi2ExitInitializationMode(inst.c), fmi2OK);
    for (int k = 0; k < c.steps; ++k) {
      double t = inst.component()->time;
      ASSERT_EQ(fmi().fmi2DoStep(inst.c, t, c.step, fmi2False), fmi2OK) << inst.log.dump();
      EXPECT_DOUBLE_EQ(inst.component()->time, t + c.step);
      EXPECT_GT(inst.component()->results.nextOutputTime, inst.component()->time);
    }
    ASSERT_EQ(fmi().fmi2Terminate(inst.c), fmi2OK);
    EXPECT_EQ(readResult(inst.file).times, c.times) << c.interval;
  }
}

// Failures switch result generation off for the instance, with a warning;
// the simulation goes on and nothing leaks.
TEST(ResultGeneration, SetupFailuresSkipResultGeneration) {
  const std::string skipped = "Failed to setup result generation, skipping it";
  // A working folder that is gone.
  {
    InTempDir dir;
    Instance inst("gone", fmi2CoSimulation);
    ASSERT_EQ(rmdir(dir.path.c_str()), 0);
    ASSERT_EQ(fmi().fmi2EnterInitializationMode(inst.c), fmi2OK);
    EXPECT_TRUE(inst.log.has("Failed to open result " + inst.file, fmi2Warning)) << inst.log.dump();
    EXPECT_TRUE(inst.log.has(skipped, fmi2Warning));
    EXPECT_EQ(inst.component()->results.resultGeneration, 0);
    EXPECT_EQ(inst.component()->results.resultData, nullptr);
    ASSERT_EQ(fmi().fmi2ExitInitializationMode(inst.c), fmi2OK);
    ASSERT_EQ(fmi().fmi2DoStep(inst.c, 0.0, 1.0, fmi2True), fmi2OK);
    ASSERT_EQ(fmi().fmi2Terminate(inst.c), fmi2OK);
  }
  // A name that does not fit the file name.
  {
    InTempDir dir;
    Instance inst(std::string(300, 'n').c_str(), fmi2ModelExchange);
    ASSERT_EQ(fmi().fmi2EnterInitializationMode(inst.c), fmi2OK);
    EXPECT_TRUE(inst.log.has(skipped, fmi2Warning));
    EXPECT_EQ(inst.component()->results.resultGeneration, 0);
    EXPECT_TRUE(dir.files().empty());
  }
  // The importer's memory running out at the first, second, ... allocation
  // of the setup, which follows those of the initialisation.
  long initialisation = 0, setup = 0;
  for (int on = 0; on <= 1; ++on) {
    InTempDir dir;
    Instance inst("oom", fmi2ModelExchange);
    inst.component()->results.resultGeneration = on;
    const long start = allocations.calls;
    ASSERT_EQ(fmi().fmi2EnterInitializationMode(inst.c), fmi2OK);
    (on ? setup : initialisation) = allocations.calls - start - (on ? initialisation : 0);
  }
  ASSERT_GT(setup, resultRingSlots);
  for (long k : {1L, 2L, 3L, 386L, 387L, 389L, 600L, setup}) {
    InTempDir dir;
    Instance inst("oom", fmi2ModelExchange);
    allocations.failAt = allocations.calls + initialisation + k;
    ASSERT_EQ(fmi().fmi2EnterInitializationMode(inst.c), fmi2OK) << k;
    EXPECT_TRUE(inst.log.has(skipped, fmi2Warning)) << k << "\n" << inst.log.dump();
    EXPECT_EQ(inst.component()->results.resultGeneration, 0);
    toContinuousTime(inst.c);
    completedStepAt(inst.c, 1.0);
    ASSERT_EQ(fmi().fmi2Terminate(inst.c), fmi2OK);
  }
}

// The ring's storage cannot grow beyond its first 64 slots: the oldest
// block goes to the file and the ring wraps within the slots it has.
TEST(ResultGeneration, FailedRingExtensionKeepsEverySample) {
  InTempDir dir;
  Instance inst("grow", fmi2ModelExchange);
  ASSERT_EQ(fmi().fmi2EnterInitializationMode(inst.c), fmi2OK);
  toContinuousTime(inst.c);
  allocations.failFrom = allocations.calls + 1;
  std::vector<float> expected = {0, 0, 0, 0};
  for (int k = 1; k <= 200; ++k) {
    completedStepAt(inst.c, k);
    expected.push_back(static_cast<float>(k));
  }
  EXPECT_TRUE(inst.log.has(
      "Result generation:: buffer extension failed at t = 61.0000, forcing file output for interval t = "
      "0.0000 ... 60.0000",
      fmi2Warning))
      << inst.log.dump();
  allocations.failFrom = 0;
  ASSERT_EQ(fmi().fmi2Terminate(inst.c), fmi2OK);
  EXPECT_EQ(readResult(inst.file).times, expected);
}

// A result file that cannot be written stops result generation with the
// reason; what the file holds stays readable.
TEST(ResultGeneration, UnwritableFileStopsResultGeneration) {
  InTempDir dir;
  Instance inst("full", fmi2ModelExchange);
  ASSERT_EQ(symlink("/dev/full", inst.file.c_str()), 0);
  fmi2Status entered = fmi().fmi2EnterInitializationMode(inst.c);
  EXPECT_EQ(entered, fmi2OK);
  if (inst.component()->results.resultGeneration) {
    toContinuousTime(inst.c);
    completedStepAt(inst.c, 1.0, fmi2True);
  }
  EXPECT_EQ(inst.component()->results.resultGeneration, 0) << inst.log.dump();
  EXPECT_EQ(inst.component()->results.resultData, nullptr);
  bool reason = false;
  for (const Logged& e : inst.log.entries)
    reason = reason || (e.status == fmi2Warning && e.text.find("No space left on device") != std::string::npos);
  EXPECT_TRUE(reason) << inst.log.dump();
  ASSERT_EQ(fmi().fmi2Terminate(inst.c), fmi2OK);
}

// An instance freed without fmi2Terminate: the file gets what was sampled.
TEST(ResultGeneration, FreeingWithoutTerminatingWritesTheSamples) {
  InTempDir dir;
  std::string file;
  {
    Instance inst("freed", fmi2ModelExchange);
    file = inst.file;
    ASSERT_EQ(fmi().fmi2EnterInitializationMode(inst.c), fmi2OK);
    toContinuousTime(inst.c);
    completedStepAt(inst.c, 0.5);
  }
  EXPECT_EQ(readResult(file).times, (std::vector<float>{0, 0, 0, 0, 0.5}));
}

}  // namespace
