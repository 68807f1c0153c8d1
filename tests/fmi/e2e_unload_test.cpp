// Loading and unloading the library as an importer does, with model code run
// on the main thread and on a worker thread in between.

#include <dlfcn.h>

#include <thread>

#include "e2e_harness.h"

namespace e2e {
namespace {

bool simulateOnce(const Fmi2Api& api) {
  Recorder rec;
  fmi2CallbackFunctions cb = callbacks(&rec);
  MeRunSettings s;
  s.guid = kGuid;
  s.nStates = kStates;
  s.stopTime = 0.1;
  s.realInputs = {{kForce, 2.0}};
  s.outputs = {kMassPosition};
  MeRunResult r;
  return runModelExchange(api, s, &cb, &r);
}

// Runs in a fresh process of its own (the library must not be loaded yet):
// after dlclose nothing of the library is left, and threads that start and
// end afterwards do not call into it.
void loadRunUnload() {
  Fmi2Api api;
  std::string error;
  if (!fmi2Load(&api, libraryPath(), &error)) exit(2);
  bool ok = simulateOnce(api);
  std::thread worker([&] { ok = simulateOnce(api) && ok; });
  worker.join();
  ok = simulateOnce(api) && ok;
  fmi2Unload(&api);
  if (dlopen(libraryPath().c_str(), RTLD_NOW | RTLD_NOLOAD)) exit(3);  // still loaded
  std::thread([] {}).join();
  exit(ok ? 0 : 1);
}

TEST(E2eUnload, LoadRunOnTwoThreadsAndUnload) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(loadRunUnload(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace e2e
