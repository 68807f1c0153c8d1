// What the library exports, and the small exported queries.

#include <dlfcn.h>

#include <cstdio>
#include <set>
#include <thread>

#include "e2e_harness.h"

namespace e2e {
namespace {

std::set<std::string> definedDynamicSymbols(const std::string& path) {
  std::set<std::string> names;
  FILE* p = popen(("nm -D --defined-only '" + path + "'").c_str(), "r");
  if (!p) return names;
  char line[1024];
  while (fgets(line, sizeof line, p)) {
    char address[128], type[8], name[512];
    if (sscanf(line, "%127s %7s %511s", address, type, name) == 3) names.insert(name);
  }
  pclose(p);
  return names;
}

TEST(E2eExports, ExactlyTheFmiFunctionsAndTheExtraExports) {
  ASSERT_TRUE(library().handle);
  std::set<std::string> expected = {"tarvexFMIPath", "fmiClockedStates"};
  size_t count = 0;
  const char* const* names = fmi2FunctionNames(&count);
  ASSERT_EQ(44u, count);
  for (size_t i = 0; i < count; ++i) expected.insert(names[i]);
  EXPECT_EQ(expected, definedDynamicSymbols(libraryPath()));
}

TEST(E2eExports, LibraryPathAndClockedStates) {
  void* h = library().handle;
  ASSERT_TRUE(h);
  using PathFn = const char* (*)();
  PathFn path = reinterpret_cast<PathFn>(dlsym(h, "tarvexFMIPath"));
  ASSERT_TRUE(path);
  const std::string first = path();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ('/', first[0]);
  const std::string suffix = "/Pendra_Mass.so";
  ASSERT_GE(first.size(), suffix.size());
  EXPECT_EQ(suffix, first.substr(first.size() - suffix.size()));
  char resolved[4096];
  ASSERT_TRUE(realpath(libraryPath().c_str(), resolved));
  char reported[4096];
  ASSERT_TRUE(realpath(first.c_str(), reported));
  EXPECT_STREQ(resolved, reported);
  std::string fromThread;
  std::thread([&] { fromThread = path(); }).join();
  EXPECT_EQ(first, fromThread);
  EXPECT_EQ(first, std::string(path()));

  const int* clocked = static_cast<const int*>(dlsym(h, "fmiClockedStates"));
  ASSERT_TRUE(clocked);
  EXPECT_EQ(0, *clocked);
}

TEST(E2eExports, TypesPlatformAndVersion) {
  const Fmi2Api& api = library();
  ASSERT_TRUE(api.handle);
  EXPECT_STREQ("default", api.fmi2GetTypesPlatform());
  EXPECT_STREQ("2.0", api.fmi2GetVersion());
}

// Functions whose implementation is still to come answer fmi2Error and name
// themselves.
TEST(E2eExports, FunctionsNotBuiltYetAnswerErrorAndNameThemselves) {
  const Fmi2Api& api = library();
  ASSERT_TRUE(api.handle);
  Recorder rec;
  fmi2CallbackFunctions cb = callbacks(&rec);
  fmi2Component c = instantiate(&rec, &cb);
  ASSERT_TRUE(c);
  driveToMode(c, 6);
  fmi2FMUstate state = nullptr;
  fmi2ValueReference vr = kForce;
  int order = 1;
  double value = 0;
  size_t size = 0;
  fmi2Status st;
  int flag;
  fmi2String text;
  char buffer[16];
  struct Pending {
    const char* name;
    fmi2Status status;
  } pending[] = {
      {"fmi2DoStep", api.fmi2DoStep(c, 0.0, 0.1, fmi2True)},
      {"fmi2CancelStep", api.fmi2CancelStep(c)},
      {"fmi2GetStatus", api.fmi2GetStatus(c, fmi2DoStepStatus, &st)},
      {"fmi2GetRealStatus", api.fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &value)},
      {"fmi2GetIntegerStatus", api.fmi2GetIntegerStatus(c, fmi2DoStepStatus, &flag)},
      {"fmi2GetBooleanStatus", api.fmi2GetBooleanStatus(c, fmi2Terminated, &flag)},
      {"fmi2GetStringStatus", api.fmi2GetStringStatus(c, fmi2PendingStatus, &text)},
      {"fmi2SetRealInputDerivatives", api.fmi2SetRealInputDerivatives(c, &vr, 1, &order, &value)},
      {"fmi2GetRealOutputDerivatives", api.fmi2GetRealOutputDerivatives(c, &vr, 1, &order, &value)},
      {"fmi2GetFMUstate", api.fmi2GetFMUstate(c, &state)},
      {"fmi2SetFMUstate", api.fmi2SetFMUstate(c, state)},
      {"fmi2FreeFMUstate", api.fmi2FreeFMUstate(c, &state)},
      {"fmi2SerializedFMUstateSize", api.fmi2SerializedFMUstateSize(c, state, &size)},
      {"fmi2SerializeFMUstate", api.fmi2SerializeFMUstate(c, state, buffer, sizeof buffer)},
      {"fmi2DeSerializeFMUstate", api.fmi2DeSerializeFMUstate(c, buffer, sizeof buffer, &state)},
      {"fmi2GetDirectionalDerivative", api.fmi2GetDirectionalDerivative(c, &vr, 1, &vr, 1, &value, &value)},
  };
  for (const Pending& p : pending) {
    EXPECT_EQ(fmi2Error, p.status) << p.name;
    bool named = false;
    for (const LogEntry& e : rec.snapshot())
      if (e.status == fmi2Error && e.text.find(p.name) != std::string::npos) named = true;
    EXPECT_TRUE(named) << p.name << "\n" << rec.dump();
  }
  EXPECT_EQ(nullptr, state);
  // The instance is still usable.
  EXPECT_EQ(fmi2OK, api.fmi2EnterEventMode(c));
  api.fmi2FreeInstance(c);
}

// A null instance is refused, never dereferenced.
TEST(E2eExports, NullInstanceIsRefused) {
  const Fmi2Api& api = library();
  ASSERT_TRUE(api.handle);
  double v = 0;
  fmi2EventInfo info{};
  EXPECT_EQ(fmi2Error, api.fmi2EnterInitializationMode(nullptr));
  EXPECT_EQ(fmi2Error, api.fmi2GetReal(nullptr, &kTime, 1, &v));
  EXPECT_EQ(fmi2Error, api.fmi2NewDiscreteStates(nullptr, &info));
  EXPECT_EQ(fmi2Error, api.fmi2Terminate(nullptr));
  EXPECT_EQ(fmi2Error, api.fmi2Reset(nullptr));
  EXPECT_EQ(fmi2Error, api.fmi2DoStep(nullptr, 0, 1, fmi2True));
}

}  // namespace
}  // namespace e2e
