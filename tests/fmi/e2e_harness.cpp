/*
 * Implements the importer side of the end-to-end harness. recordingLogger formats each message and
 * appends it to the Recorder passed as componentEnvironment. The allocate and free callbacks count
 * blocks in one process-wide Allocations and can refuse a chosen call. The library table is loaded
 * lazily, and driveToMode walks a Model Exchange instance through the calling sequence. Tests call
 * resetAllocations before instantiating, so the counters cover just that run.
 */
#include "e2e_harness.h"

#include <unistd.h>

namespace e2e {

const char* const kGuid = "{f2549f2e-95d6-4e63-a0f5-1468cccf2692}";

void recordingLogger(fmi2ComponentEnvironment env, fmi2String instanceName, fmi2Status status,
                     fmi2String category, fmi2String message, ...) {
  // The library doubles every '%' because the message is a format.
  char text[8192];
  va_list args;
  va_start(args, message);
  // Formatting comes before the null check and the lock; text longer than 8191 characters is cut,
  // and a null message formats as empty.
  vsnprintf(text, sizeof text, message ? message : "", args);
  va_end(args);
  Recorder* r = static_cast<Recorder*>(env);
  if (!r) return;
  std::lock_guard<std::mutex> g(r->lock);
  // Null instance names and categories are stored as "(null)", so a test can tell a null name from
  // an empty one.
  r->entries.push_back({instanceName ? instanceName : "(null)", status, category ? category : "(null)", text});
}

Allocations& allocations() {
  static Allocations a;
  return a;
}

void resetAllocations(long failAt) {
  Allocations& a = allocations();
  std::lock_guard<std::mutex> g(a.lock);
  a.calls = 0;
  a.failAt = failAt;
  a.allocated = 0;
  a.freed = 0;
  a.badFrees = 0;
  a.live.clear();
}

void* countingAllocate(size_t count, size_t size) {
  Allocations& a = allocations();
  std::lock_guard<std::mutex> g(a.lock);
  ++a.calls;
  // With failAt 3, the third call returns null without touching allocated or live, while calls
  // still counts it; later calls succeed again.
  if (a.failAt != 0 && a.calls == a.failAt) return nullptr;
  // A zero count or size still asks for a one-byte block, so a zero-sized request is not turned
  // into a null result by this wrapper.
  void* p = calloc(count ? count : 1, size ? size : 1);
  if (p) {
    ++a.allocated;
    a.live.insert(p);
  }
  return p;
}

void countingFree(void* p) {
  if (!p) return;
  Allocations& a = allocations();
  std::lock_guard<std::mutex> g(a.lock);
  if (a.live.erase(p) == 0) {
    ++a.badFrees;  // not ours, or freed twice: leave it alone
    return;
  }
  ++a.freed;
  free(p);
}

fmi2CallbackFunctions callbacks(Recorder* recorder) {
  // The Recorder becomes componentEnvironment, which is how recordingLogger finds it; stepFinished
  // is left null.
  return fmi2CallbackFunctions{recordingLogger, countingAllocate, countingFree, nullptr, recorder};
}

std::string libraryPath() {
  const char* dir = getenv("TVX_BUILD_DIR");
  return std::string(dir ? dir : ".") + "/lib/Pendra_Mass.so";
}

const Fmi2Api& library() {
  static Fmi2Api api;
  static std::string error;
  // Loaded on the first call only; every later call reuses that result, including a failure.
  static bool loaded = fmi2Load(&api, libraryPath(), &error);
  if (!loaded) {
    // Every test needs the library: stop at once instead of calling nothing.
    fprintf(stderr, "test_fmi_e2e: %s\n", error.c_str());
    exit(1);
  }
  return api;
}

fmi2Component instantiate(Recorder* recorder, const fmi2CallbackFunctions* functions, bool loggingOn,
                          const char* name) {
  (void)recorder;
  return library().fmi2Instantiate(name, fmi2ModelExchange, kGuid, nullptr, functions, fmi2False,
                                   loggingOn ? fmi2True : fmi2False);
}

// ASSERT_ failures return from this function only, so the calling test keeps running. Mode 7
// terminates straight from initialisation mode; mode 6 passes through modes 3 and 5 first.
void driveToMode(fmi2Component c, int mode, int from) {
  const Fmi2Api& api = library();
  if (mode == 0) return;
  if (from == 0) {
    ASSERT_EQ(fmi2OK, api.fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0));
    ASSERT_EQ(fmi2OK, api.fmi2EnterInitializationMode(c));
  }
  if (mode == 1) return;
  if (mode == 7) {
    ASSERT_EQ(fmi2OK, api.fmi2Terminate(c));
    return;
  }
  ASSERT_EQ(fmi2OK, api.fmi2ExitInitializationMode(c));
  if (mode == 3) return;
  fmi2EventInfo info{};
  ASSERT_EQ(fmi2OK, api.fmi2NewDiscreteStates(c, &info));
  ASSERT_EQ(fmi2False, info.newDiscreteStatesNeeded);
  if (mode == 5) return;
  ASSERT_EQ(fmi2OK, api.fmi2EnterContinuousTimeMode(c));
}

}  // namespace e2e
