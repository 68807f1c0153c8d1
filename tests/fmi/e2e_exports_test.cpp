// What the library exports, and the small exported queries.

#include <dlfcn.h>

#include <cstdio>
#include <set>
#include <thread>

#include "e2e_harness.h"

namespace e2e {
namespace {

// Runs nm -D --defined-only on the library through a shell pipe and collects the third
// whitespace-separated field of each line that has three fields, which is the symbol name. Lines
// with fewer fields are skipped. If popen fails, the set comes back empty, so the equality check
// in the test fails instead of crashing.
std::set<std::string> definedDynamicSymbols(const std::string& path) {
  std::set<std::string> names;
  FILE* p = popen(("nm -D --defined-only '" + path + "'").c_str(), "r");
  if (!p) return names;
  char line[1024];
  while (fgets(line, sizeof line, p)) {
    char address[128], type[8], name[512];
    // Each width is one below its buffer, so sscanf cannot write past the end; a name longer than
    // 511 characters would be cut short.
    if (sscanf(line, "%127s %7s %511s", address, type, name) == 3) names.insert(name);
  }
  pclose(p);
  return names;
}

TEST(E2eExports, ExactlyTheFmiFunctionsAndTheExtraExports) {
  ASSERT_TRUE(library().handle);
  // The 15 exports that are not FMI functions; the names listed by fmi2FunctionNames are added to
  // this set.
  std::set<std::string> expected = {"tarvexFMIPath", "fmiClockedStates", "tpl_map",   "tpl_map_va", "tpl_pack",
                                    "tpl_unpack",    "tpl_dump",         "tpl_load",  "tpl_free",   "tpl_gather",
                                    "tpl_peek",      "tpl_jot",          "tpl_Alen",  "tpl_hook",   "calc_field_addr"};
  size_t count = 0;
  const char* const* names = fmi2FunctionNames(&count);
  ASSERT_EQ(44u, count);
  for (size_t i = 0; i < count; ++i) expected.insert(names[i]);
  // 15 extra names plus 44 FMI names gives 59 only if no name repeats and no extra name is also an
  // FMI name.
  EXPECT_EQ(59u, expected.size());
  // The sets must match both ways: every listed name is defined in the library, and the library
  // defines no other dynamic symbol.
  EXPECT_EQ(expected, definedDynamicSymbols(libraryPath()));
}

TEST(E2eExports, LibraryPathAndClockedStates) {
  void* h = library().handle;
  ASSERT_TRUE(h);
  using PathFn = const char* (*)();
  // Looked up by name with dlsym, because Fmi2Api does not carry it.
  PathFn path = reinterpret_cast<PathFn>(dlsym(h, "tarvexFMIPath"));
  ASSERT_TRUE(path);
  const std::string first = path();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ('/', first[0]);
  const std::string suffix = "/Pendra_Mass.so";
  ASSERT_GE(first.size(), suffix.size());
  EXPECT_EQ(suffix, first.substr(first.size() - suffix.size()));
  // realpath turns both paths into canonical form before they are compared, so a symbolic link or
  // a relative part cannot make them differ.
  char resolved[4096];
  ASSERT_TRUE(realpath(libraryPath().c_str(), resolved));
  char reported[4096];
  ASSERT_TRUE(realpath(first.c_str(), reported));
  EXPECT_STREQ(resolved, reported);
  std::string fromThread;
  // The path is read again on another thread and once more on this one, and all three results must
  // be the same string.
  std::thread([&] { fromThread = path(); }).join();
  EXPECT_EQ(first, fromThread);
  EXPECT_EQ(first, std::string(path()));

  // fmiClockedStates is a data symbol, so dlsym gives the address of an int, and that int must
  // hold 0.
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

// A null instance is refused, never dereferenced.
TEST(E2eExports, NullInstanceIsRefused) {
  const Fmi2Api& api = library();
  ASSERT_TRUE(api.handle);
  double v = 0;
  fmi2EventInfo info{};
  EXPECT_EQ(fmi2Error, api.fmi2EnterInitializationMode(nullptr));
  // kTime and v are valid here, so the null instance is the only bad argument.
  EXPECT_EQ(fmi2Error, api.fmi2GetReal(nullptr, &kTime, 1, &v));
  EXPECT_EQ(fmi2Error, api.fmi2NewDiscreteStates(nullptr, &info));
  EXPECT_EQ(fmi2Error, api.fmi2Terminate(nullptr));
  EXPECT_EQ(fmi2Error, api.fmi2Reset(nullptr));
  EXPECT_EQ(fmi2Error, api.fmi2DoStep(nullptr, 0, 1, fmi2True));
}

}  // namespace
}  // namespace e2e
