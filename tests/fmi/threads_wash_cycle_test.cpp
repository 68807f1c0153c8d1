// The cleaning machine's first simulated seconds of the wash cycle on eight
// threads at once: each instance gives, bit for bit, what the same run gives
// alone. Short, since the ThreadSanitizer build runs it too.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/wash_cycle.h"

namespace {

using namespace wash_cycle;

void silent(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String, ...) {}
const fmi2CallbackFunctions functions = {silent, calloc, free, nullptr, nullptr};

constexpr int kThreads = 8;
constexpr double kSeconds = 4.0;

double stepOf(int thread) { return 0.5 * (1 + thread % 4); }

bool run(int thread, Trace* trace, std::string* error) {
  const Fmi2Api& api = library();
  const std::string name = "toven" + std::to_string(thread);
  fmi2Component c = api.fmi2Instantiate(name.c_str(), fmi2CoSimulation, kGuid, nullptr, &functions, fmi2False,
                                        fmi2False);
  if (!c) {
    *error = "fmi2Instantiate";
    return false;
  }
  const char* failed = start(c) > fmi2Warning ? "initialisation" : step(c, 0.0, kSeconds, stepOf(thread), trace);
  if (failed) *error = failed;
  api.fmi2FreeInstance(c);
  return !failed;
}

TEST(Threads, WashCycleInstancesOnEightThreadsGiveTheirSerialResults) {
  std::vector<Trace> serial(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    std::string error;
    ASSERT_TRUE(run(t, &serial[t], &error)) << error;
  }
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &serial, &failures] {
      Trace trace;
      if (!run(t, &trace, &failures[t])) return;
      if (!sameBits(serial[t], trace)) failures[t] = "results differ from the serial run";
    });
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(failures[t].empty()) << "thread " << t << ": " << failures[t];
}

}  // namespace
