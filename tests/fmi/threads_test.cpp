// Eight instances on eight threads at once, Model Exchange and Co-Simulation,
// created, run and freed again and again: every run gives, bit for bit, what
// the same run gives on its own, and every message reaches the instance that
// caused it. The ThreadSanitizer build runs this program alone.

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "e2e_harness.h"
#include "tools/cs_driver.h"

namespace e2e {
namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 6;

enum Kind { modelExchangeRun, coSimulationRun, coSimulationWithStates, kindCount };

// The importer's memory functions, counting without a lock: a lock shared by
// all threads would order their calls into the library and hide races from
// the ThreadSanitizer.
std::atomic<long> allocated{0}, freed{0};

void* relaxedAllocate(size_t count, size_t size) {
  void* p = calloc(count ? count : 1, size ? size : 1);
  if (p) allocated.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void relaxedFree(void* p) {
  if (!p) return;
  freed.fetch_add(1, std::memory_order_relaxed);
  free(p);
}

double forceOf(int thread) { return 0.5 + 0.25 * thread; }

std::string nameOf(int thread, int round) { return "t" + std::to_string(thread) + "r" + std::to_string(round); }

// The values a run produced, in the order it produced them.
using Trace = std::vector<double>;

void append(Trace* trace, const MeRunResult& r) {
  trace->insert(trace->end(), r.times.begin(), r.times.end());
  for (const std::vector<double>& row : r.rows) trace->insert(trace->end(), row.begin(), row.end());
}

double massPosition(const Fmi2Api& api, fmi2Component c, std::string* error) {
  double y = 0.0;
  if (api.fmi2GetReal(c, &kMassPosition, 1, &y) != fmi2OK) *error = "fmi2GetReal";
  return y;
}

// A Co-Simulation run that takes two FMU states, goes back to the first and
// steps again; the instance is released first, the states after it.
bool runWithStates(const Fmi2Api& api, double force, const std::string& name, const fmi2CallbackFunctions* cb,
                   Trace* trace, std::string* error) {
  fmi2Component c = api.fmi2Instantiate(name.c_str(), fmi2CoSimulation, kGuid, nullptr, cb, fmi2False, fmi2True);
  if (!c) {
    *error = "fmi2Instantiate";
    return false;
  }
  auto steps = [&](double from, int n) {
    for (int k = 0; k < n && error->empty(); ++k) {
      if (api.fmi2DoStep(c, from + 0.01 * k, 0.01, fmi2False) != fmi2OK) *error = "fmi2DoStep";
      trace->push_back(massPosition(api, c, error));
    }
  };
  fmi2FMUstate first = nullptr, second = nullptr;
  if (api.fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0) != fmi2OK ||
      api.fmi2EnterInitializationMode(c) != fmi2OK || api.fmi2SetReal(c, &kForce, 1, &force) != fmi2OK ||
      api.fmi2ExitInitializationMode(c) != fmi2OK)
    *error = "initialisation";
  steps(0.0, 30);
  if (error->empty() && api.fmi2GetFMUstate(c, &first) != fmi2OK) *error = "fmi2GetFMUstate";
  steps(0.3, 30);
  if (error->empty() && api.fmi2GetFMUstate(c, &second) != fmi2OK) *error = "fmi2GetFMUstate";
  if (error->empty() && api.fmi2SetFMUstate(c, first) != fmi2OK) *error = "fmi2SetFMUstate";
  steps(0.3, 30);
  api.fmi2FreeInstance(c);
  // States belong to the importer: any instance of the library releases them.
  fmi2Component releaser =
      api.fmi2Instantiate((name + " releaser").c_str(), fmi2CoSimulation, kGuid, nullptr, cb, fmi2False, fmi2False);
  if (!releaser) {
    *error = "fmi2Instantiate";
    return false;
  }
  if (api.fmi2FreeFMUstate(releaser, &first) != fmi2OK || api.fmi2FreeFMUstate(releaser, &second) != fmi2OK)
    *error = "fmi2FreeFMUstate";
  api.fmi2FreeInstance(releaser);
  return error->empty();
}

bool run(Kind kind, int thread, int round, Recorder* rec, Trace* trace, std::string* error) {
  const Fmi2Api& api = library();
  fmi2CallbackFunctions cb = {recordingLogger, relaxedAllocate, relaxedFree, nullptr, rec};
  const double force = forceOf(thread);
  MeRunResult r;
  switch (kind) {
    case modelExchangeRun: {
      MeRunSettings s;
      s.instanceName = nameOf(thread, round);
      s.guid = kGuid;
      s.nStates = kStates;
      s.stopTime = 0.5;
      s.step = 1e-3;
      s.outputInterval = 0.05;
      s.realInputs = {{kForce, force}, {kPositionRef, 0.1 * thread}};
      s.outputs = {kMassPosition, kMassVelocity, kAcceleration};
      if (!runModelExchange(api, s, &cb, &r)) *error = r.error;
      append(trace, r);
      break;
    }
    case coSimulationRun: {
      CsRunSettings s;
      s.instanceName = nameOf(thread, round);
      s.guid = kGuid;
      s.stopTime = 1.0;
      s.communicationStep = 0.02;
      s.realInputs = {{kForce, force}, {kPositionRef, 0.1 * thread}};
      s.outputs = {kMassPosition, kMassVelocity, kAcceleration};
      if (!runCoSimulation(api, s, &cb, &r)) *error = r.error;
      append(trace, r);
      break;
    }
    default: runWithStates(api, force, nameOf(thread, round), &cb, trace, error); break;
  }
  return error->empty();
}

bool sameBits(const Trace& a, const Trace& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(Threads, InstancesOnEightThreadsGiveTheirSerialResults) {
  ASSERT_TRUE(library().handle);
  // Each thread's force and each kind of run, once on this thread alone.
  std::vector<std::vector<Trace>> serial(kThreads, std::vector<Trace>(kindCount));
  for (int t = 0; t < kThreads; ++t) {
    for (int k = 0; k < kindCount; ++k) {
      Recorder rec;
      std::string error;
      ASSERT_TRUE(run(static_cast<Kind>(k), t, 0, &rec, &serial[t][k], &error)) << error << "\n" << rec.dump();
    }
  }

  struct Outcome {
    std::string failure;  // empty: every run matched
  };
  std::vector<Outcome> outcomes(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &serial, &outcomes] {
      for (int round = 0; round < kRounds && outcomes[t].failure.empty(); ++round) {
        const Kind kind = static_cast<Kind>((t + round) % kindCount);
        Recorder rec;
        Trace trace;
        std::string error;
        const std::string where = nameOf(t, round) + " kind " + std::to_string(kind) + ": ";
        if (!run(kind, t, round, &rec, &trace, &error)) {
          outcomes[t].failure = where + error + "\n" + rec.dump();
        } else if (!sameBits(serial[t][kind], trace)) {
          outcomes[t].failure = where + "results differ from the serial run";
        }
        for (const LogEntry& e : rec.snapshot())
          if (e.instance != nameOf(t, round)) outcomes[t].failure = where + "message of " + e.instance + ": " + e.text;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(outcomes[t].failure.empty()) << outcomes[t].failure;
  EXPECT_GT(allocated.load(), 0);
  EXPECT_EQ(allocated.load(), freed.load());
}

}  // namespace
}  // namespace e2e
