// Instantiation, reset and release through the exported functions, with the
// importer's memory counted.

#include <cstring>

#include "e2e_harness.h"

namespace e2e {
namespace {

// One rejected instantiation: the name and GUID passed, the expected GUID error text, and the
// instance name that error must carry.
struct BadInstantiation {
  const char* what;
  const char* name;
  const char* guid;
  std::string invalidGuidText;  // empty: no GUID message expected
  std::string instanceOfMessages;
};

TEST(E2eInstantiate, WrongOrMissingGuidFailsWithItsMessages) {
  const Fmi2Api& api = library();
  ASSERT_TRUE(api.handle);
  const std::string expected = kGuid;
  const BadInstantiation cases[] = {
      {"wrong GUID", "a", "{00000000-0000-0000-0000-000000000000}",
       "Invalid GUID: {00000000-0000-0000-0000-000000000000}, expected " + expected, "a"},
      {"empty GUID", "a", "", "Invalid GUID: , expected " + expected, "a"},
      // A null GUID or name is printed as "<NULL>", never handed to %s.
      {"null GUID", "a", nullptr, "Invalid GUID: <NULL>, expected " + expected, "a"},
      {"null name and GUID", nullptr, nullptr, "Invalid GUID: <NULL>, expected " + expected, "<NULL>"},
  };
  for (const BadInstantiation& k : cases) {
    SCOPED_TRACE(k.what);
    Recorder rec;
    fmi2CallbackFunctions cb = callbacks(&rec);
    resetAllocations();
    fmi2Component c = api.fmi2Instantiate(k.name, fmi2ModelExchange, k.guid, nullptr, &cb, fmi2False, fmi2True);
    EXPECT_EQ(nullptr, c);
    // The GUID message, directly followed by the failure.
    std::vector<LogEntry> log = rec.snapshot();
    // Skips earlier messages up to the first error; the entry after it must be the fatal failure,
    // and the ASSERT_LT makes sure both exist.
    size_t at = 0;
    while (at < log.size() && log[at].status != fmi2Error) ++at;
    ASSERT_LT(at + 1, log.size()) << rec.dump();
    const LogEntry& guid = log[at];
    const LogEntry& failed = log[at + 1];
    EXPECT_EQ(k.invalidGuidText, guid.text);
    EXPECT_EQ(k.instanceOfMessages, guid.instance);
    EXPECT_EQ("", guid.category);
    EXPECT_EQ("Instantiation failed", failed.text);
    EXPECT_EQ(fmi2Fatal, failed.status);
    // A null name is expected as an empty string here, not "(null)". So the failure is logged with
    // a non-null empty name, while the GUID error carries "<NULL>".
    EXPECT_EQ(k.name ? k.name : "", failed.instance);
    // A rejected GUID leaves no block behind.
    EXPECT_TRUE(allocations().live.empty());
    EXPECT_EQ(0, allocations().badFrees);
  }
}

// No instance: an unknown fmuType says nothing and takes no memory; without
// memory callbacks the importer's logger is told why.
TEST(E2eInstantiate, UnknownFmuTypeOrMissingMemoryCallbacksGiveNoInstance) {
  const Fmi2Api& api = library();
  Recorder rec;
  fmi2CallbackFunctions cb = callbacks(&rec);
  resetAllocations();
  // 2 and -1 lie outside fmi2ModelExchange (0) and fmi2CoSimulation (1). Allocations are not reset
  // between them, so calls staying 0 covers both values.
  for (int type : {2, -1}) {
    EXPECT_EQ(nullptr,
              api.fmi2Instantiate("a", static_cast<fmi2Type>(type), kGuid, nullptr, &cb, fmi2False, fmi2True));
    EXPECT_TRUE(rec.snapshot().empty()) << rec.dump();
    EXPECT_EQ(0, allocations().calls) << "fmuType " << type;
  }

  rec.clear();
  // The logger is still set, so the missing allocator can be reported through it.
  cb.allocateMemory = nullptr;
  EXPECT_EQ(nullptr, api.fmi2Instantiate(nullptr, fmi2ModelExchange, kGuid, nullptr, &cb, fmi2False, fmi2True));
  EXPECT_TRUE(rec.has("fmi2Instantiate: allocateMemory or freeMemory == NULL", fmi2Error)) << rec.dump();
  // With no callback table at all there is no instance and no memory taken.
  EXPECT_EQ(nullptr, api.fmi2Instantiate("b", fmi2CoSimulation, kGuid, nullptr, nullptr, fmi2False, fmi2True));
  EXPECT_TRUE(allocations().live.empty());
}

TEST(E2eInstantiate, CoSimulationWithStepFinishedDrawsItsWarning) {
  const Fmi2Api& api = library();
  Recorder rec;
  fmi2CallbackFunctions cb = callbacks(&rec);
  // A captureless lambda converts to the callback pointer; it fails the test if the library ever
  // calls it.
  cb.stepFinished = [](fmi2ComponentEnvironment, fmi2Status) { ADD_FAILURE() << "stepFinished called"; };
  resetAllocations();
  fmi2Component c = api.fmi2Instantiate("cs", fmi2CoSimulation, kGuid, nullptr, &cb, fmi2False, fmi2False);
  ASSERT_TRUE(c);
  // The warning is expected even though loggingOn is false.
  EXPECT_TRUE(rec.has("fmi2Instantiate: Callback function stepFinished != NULL but asynchronous fmiDoStep is not "
                      "supported",
                      fmi2Warning))
      << rec.dump();
  api.fmi2FreeInstance(c);
  EXPECT_TRUE(allocations().live.empty());

  rec.clear();
  cb.stepFinished = nullptr;
  c = api.fmi2Instantiate("cs", fmi2CoSimulation, kGuid, nullptr, &cb, fmi2False, fmi2False);
  ASSERT_TRUE(c);
  // Without stepFinished, the same instantiation logs nothing.
  EXPECT_TRUE(rec.snapshot().empty()) << rec.dump();
  api.fmi2FreeInstance(c);
}

// An allocateMemory that fails at its N-th call, for every N a successful
// instantiation needs: no instance, and everything allocated is returned.
TEST(E2eInstantiate, FailedAllocationAtEveryCallLeavesNothingAllocated) {
  const Fmi2Api& api = library();
  Recorder rec;
  fmi2CallbackFunctions cb = callbacks(&rec);
  for (fmi2Type type : {fmi2ModelExchange, fmi2CoSimulation}) {
    resetAllocations();
    fmi2Component c = api.fmi2Instantiate("a", type, kGuid, nullptr, &cb, fmi2False, fmi2False);
    ASSERT_TRUE(c);
    // The number of allocateMemory calls one successful instantiation makes. Each call is then
    // made to fail in turn; for example, 12 calls give 12 failing runs per type.
    const long needed = allocations().calls;
    api.fmi2FreeInstance(c);
    ASSERT_GT(needed, 10);
    for (long n = 1; n <= needed; ++n) {
      SCOPED_TRACE("type " + std::to_string(type) + ", failing call " + std::to_string(n));
      rec.clear();
      resetAllocations(n);
      EXPECT_EQ(nullptr, api.fmi2Instantiate("a", type, kGuid, nullptr, &cb, fmi2False, fmi2False));
      // Whatever the earlier, successful calls allocated must be returned on the failure path.
      EXPECT_TRUE(allocations().live.empty());
      EXPECT_EQ(0, allocations().badFrees);
      // Without the component no logger can be reached; afterwards the
      // failure is reported.
      if (n > 1) {
        EXPECT_TRUE(rec.has("Instantiation failed", fmi2Fatal)) << rec.dump();
      }
    }
  }
}

TEST(E2eInstantiate, FreeInstanceReturnsEverythingInEveryMode) {
  const Fmi2Api& api = library();
  // Every mode driveToMode knows. The counters are reset per instance, so a leak shows against the
  // mode it was freed from.
  for (int mode : {0, 1, 3, 5, 6, 7}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    Recorder rec;
    fmi2CallbackFunctions cb = callbacks(&rec);
    resetAllocations();
    fmi2Component c = instantiate(&rec, &cb);
    ASSERT_TRUE(c);
    driveToMode(c, mode);
    api.fmi2FreeInstance(c);
    EXPECT_TRUE(allocations().live.empty());
    EXPECT_EQ(allocations().allocated, allocations().freed);
    EXPECT_EQ(0, allocations().badFrees);
  }
  // Freeing a null component is expected to return without crashing.
  api.fmi2FreeInstance(nullptr);
}

TEST(E2eInstantiate, InstanceNameIsCopiedAndCut) {
  const Fmi2Api& api = library();
  Recorder rec;
  fmi2CallbackFunctions cb = callbacks(&rec);
  std::string longName(2000, 'n');
  std::vector<char> name(longName.begin(), longName.end());
  name.push_back('\0');
  fmi2Component c = api.fmi2Instantiate(name.data(), fmi2ModelExchange, kGuid, nullptr, &cb, fmi2False, fmi2True);
  ASSERT_TRUE(c);
  memset(name.data(), 'x', 2000);  // the instance keeps its own copy
  rec.clear();
  // With logging on, setting the time logs a message that carries the stored instance name.
  EXPECT_EQ(fmi2OK, api.fmi2SetTime(c, 0.5));
  ASSERT_FALSE(rec.snapshot().empty());
  // The 2000-character name is kept as its first 1024 characters. They are still all 'n' after the
  // caller's buffer was overwritten.
  EXPECT_EQ(std::string(1024, 'n'), rec.snapshot().back().instance);
  api.fmi2FreeInstance(c);

  c = api.fmi2Instantiate(nullptr, fmi2ModelExchange, kGuid, nullptr, &cb, fmi2False, fmi2True);
  ASSERT_TRUE(c);
  rec.clear();
  EXPECT_EQ(fmi2OK, api.fmi2SetTime(c, 0.5));
  // A null name is stored and logged as "<NULL>".
  EXPECT_EQ("<NULL>", rec.snapshot().back().instance);
  EXPECT_TRUE(rec.has("fmi2SetTime to 0.5", fmi2OK)) << rec.dump();
  api.fmi2FreeInstance(c);
}

// Reset terminates where needed, declares the start values again and keeps
// time and experiment setup; outputs and auxiliaries are zero afterwards.
TEST(E2eInstantiate, ResetFromContinuousTimeDeclaresStartValuesAgain) {
  const Fmi2Api& api = library();
  Recorder rec;
  fmi2CallbackFunctions cb = callbacks(&rec);
  fmi2Component c = instantiate(&rec, &cb);
  ASSERT_TRUE(c);
  const double two = 2.0, five = 5.0;
  // Force and mass are set before initialisation, so the reset has changed values to undo.
  ASSERT_EQ(fmi2OK, api.fmi2SetReal(c, &kForce, 1, &two));
  ASSERT_EQ(fmi2OK, api.fmi2SetReal(c, &kMass, 1, &five));
  driveToMode(c, 6);
  const double x[kStates] = {0.5, 0.25, 0, 0};
  ASSERT_EQ(fmi2OK, api.fmi2SetTime(c, 1.5));
  // Output Y[0] then reads the first state, 0.5.
  ASSERT_EQ(fmi2OK, api.fmi2SetContinuousStates(c, x, kStates));
  double y = 0;
  ASSERT_EQ(fmi2OK, api.fmi2GetReal(c, &kMassPosition, 1, &y));
  EXPECT_DOUBLE_EQ(0.5, y);

  rec.clear();
  EXPECT_EQ(fmi2OK, api.fmi2Reset(c));
  EXPECT_TRUE(rec.has("fmi2Reset...", fmi2OK));
  EXPECT_TRUE(rec.has("fmi2Reset completed", fmi2OK)) << rec.dump();
  // Back in mode 0 with the declared values; the time is kept.
  EXPECT_EQ(fmi2Warning, api.fmi2GetReal(c, &kMassPosition, 1, &y));
  // There is no fmi2SetupExperiment before initialisation is entered again, which relies on the
  // reset keeping the setup.
  ASSERT_EQ(fmi2OK, api.fmi2EnterInitializationMode(c));
  const fmi2ValueReference refs[] = {kTime, kMass, kForce, 0x02000000, 0x02000001};
  double v[5];
  // Expected values: time 1.5 is kept, mass is 2.0 rather than the 5.0 set earlier, force is 0.0,
  // and the first two states are 0.0.
  ASSERT_EQ(fmi2OK, api.fmi2GetReal(c, refs, 5, v));
  EXPECT_EQ(1.5, v[0]);
  EXPECT_EQ(2.0, v[1]);
  EXPECT_EQ(0.0, v[2]);
  EXPECT_EQ(0.0, v[3]);
  EXPECT_EQ(0.0, v[4]);
  api.fmi2FreeInstance(c);
}

TEST(E2eInstantiate, ResetTwiceAndAfterTermination) {
  const Fmi2Api& api = library();
  Recorder rec;
  fmi2CallbackFunctions cb = callbacks(&rec);
  fmi2Component c = instantiate(&rec, &cb);
  ASSERT_TRUE(c);
  // Resets from the terminated state, then again from the freshly reset state, where the second
  // call only logs that it is ignored.
  driveToMode(c, 7);
  EXPECT_EQ(fmi2OK, api.fmi2Reset(c));
  rec.clear();
  EXPECT_EQ(fmi2OK, api.fmi2Reset(c));
  EXPECT_TRUE(rec.has("fmi2Reset: already reset, ignoring call", fmi2OK));
  // After both resets, the instance must run the full sequence to continuous time again.
  driveToMode(c, 6);
  api.fmi2FreeInstance(c);
}

}  // namespace
}  // namespace e2e
