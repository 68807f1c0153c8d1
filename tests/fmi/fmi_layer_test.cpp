// The FMI layer on a small stand-in model: resources directories, string
// slots and string variables, the cache rules of variable access, external
// object counts, dimensions and the profiling report.

#include <gtest/gtest.h>
#include <limits.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <cmath>
#include <string>
#include <vector>

#include "runtime/did.h"
#include "fmi/fmi_functions.h"
#include "fmi/logging.h"
#include "runtime/model_dimensions.h"
#include "fmi/model_exchange.h"
#include "runtime/model_interface.h"
#include "runtime/resources.h"
#include "runtime/string_slots.h"
#include "platform/library_path.h"
#include "message_log.h"

namespace {

// The stand-in model: y = 2 x, dx/dt = -x, three string variables, two
// block timers.
struct FakeBlock {
  // The layout offsets in makeFakeModel are measured from the start of FakeBlock, where base sits,
  // so the runtime can find the slots and timers below inside each instance's block of didSize
  // bytes.
  Did base;
  // Three text slots, one per string variable (nsp = 3, layout.stringCount = 3);
  // StringSlotsOfTheBlock shows setDidString keeps at most 499 characters in one of them.
  char strings[3][didStringSlotSize];
  // Two block timers, reached through GetKorvanTimers and reported by util_print_korvan_timers.
  BlockTimer timers[2];
};

// The template block that fakeModel points at; SetUp zeroes its timers before every test, so each
// test starts with no timer readings.
FakeBlock fakeTemplate;
// Counts calls of fakeEquations; the tests reset it and compare it afterwards to tell whether a
// read made the model evaluate.
int equationCalls = 0;

// How much is computed depends on the level in *idemand: the output always, the derivative F[0] =
// -x from level 2, and the auxiliary W[1] = p + x from level 3. For example, with the declared p =
// 5 and x = 2, W[1] is 7, as InitializationModeReadsEvaluateOnlyAfterASet expects.
void fakeEquations(int* idemand, int*, double*, double* X, double*, double*, double* DP, int*, int*, double* F,
                   double* Y, double* W, double*, double*, int*, char**, Did*, int*) {
  ++equationCalls;
  Y[0] = 2.0 * X[0];
  if (*idemand >= 2) F[0] = -X[0];
  if (*idemand >= 3) W[1] = DP[0] + X[0];
}
void fakeInitializeData(double*, double*, double*, double*, double*, int*, int*, double*, double*, double*, double*,
                        double*, int*, char**, Did*, int, int) {}
void fakeUpdateInitVars(double*, double*, double*, double*, double*, int*, int*, double*, double*, double*, double*,
                        double*, int*, char**, Did*, int) {}
// Each array is filled only when its pointer is non-null, so a caller may ask for only some of the
// start values. String 1 is declared null, and StringVariablesGetTheirOwnSlots shows that it
// becomes an empty text in the instance.
void fakeDeclare(double* x, double* p, double* u, double* nominals, char** strings, int*, int, void*) {
  if (x) x[0] = 1.0;
  if (p) p[0] = 5.0;
  if (u) u[0] = 0.0;
  if (nominals) nominals[0] = 0.0;
  if (strings) {
    strings[0] = const_cast<char*>("alpha");
    strings[1] = nullptr;
    strings[2] = const_cast<char*>("gamma");
  }
}
void noHook(Did*) {}
const int noGroups[] = {0};
// Two counters of each kind, matching nonlinearSystemCount = 2; GetNonlinearCounters hands back
// these same arrays (DimensionsAndCounters).
NlCounter residualCounts[2], jacobianCounts[2], callCounts[2];

// Starts from a zeroed ModelInterface, so every member not set here is zero or null. nw is 2
// because fakeEquations writes W[1].
ModelInterface makeFakeModel() {
  ModelInterface m = {};
  m.modelIdentifier = "Fake";
  m.guid = "{00000000-1111-2222-3333-444444444444}";
  m.dimensions.nx = 1;
  m.dimensions.nu = 1;
  m.dimensions.ny = 1;
  m.dimensions.nw = 2;
  m.dimensions.np = 1;
  m.dimensions.nsp = 3;
  m.templateData = &fakeTemplate.base;
  m.didSize = sizeof(FakeBlock);
  m.layout.timers = offsetof(FakeBlock, timers);
  m.layout.timerCount = 2;
  m.layout.stringSlots = offsetof(FakeBlock, strings);
  m.layout.stringCount = 3;
  m.equations = fakeEquations;
  m.initializeDataNew = fakeInitializeData;
  m.updateInitVars = fakeUpdateInitVars;
  m.declare = fakeDeclare;
  m.clearNextSample = noHook;
  m.clearWorkAreas = noHook;
  m.jacobianColumnGroups = noGroups;
  m.jacobianGroupPatterns = noGroups;
  m.nonlinearSystemCount = 2;
  m.nonlinearResidualCounts = residualCounts;
  m.nonlinearJacobianCounts = jacobianCounts;
  m.nonlinearCallCounts = callCounts;
  return m;
}
// Built once during static initialization; SetUp installs its address in the process-wide
// tvxModel.
const ModelInterface fakeModel = makeFakeModel();

using fmitest::Message;
using fmitest::logged;
using fmitest::messages;
using fmitest::recordLogger;

// recordLogger stores each logged message in messages, where logged finds it; calloc and free
// serve as the instance's allocator.
const fmi2CallbackFunctions callbacks = {recordLogger, calloc, free, nullptr, nullptr};

// Value references used by the tests below. The tests show that vrX sets x, vrDerivativeL2 reads
// -x, vrParameter reaches p (declared 5), vrAux reads p + x and vrString0 reaches string 0.
const fmi2ValueReference vrX = 0x02000000, vrDerivativeL2 = 0x23000000, vrParameter = 0x01000000,
                         vrInput = 0x05000000, vrAux = 0x36000001, vrString0 = 0x08000000;

class FmiLayer : public ::testing::Test {
 protected:
  // tvxModel is process-wide, so the previous model is kept for TearDown and fakeModel is
  // installed in its place. The log and the call counter are cleared so that the checks see only
  // this test's activity.
  void SetUp() override {
    previousModel = tvxModel;
    tvxModel = &fakeModel;
    memset(fakeTemplate.timers, 0, sizeof fakeTemplate.timers);
    messages.clear();
    equationCalls = 0;
  }
  void TearDown() override {
    // Frees every instance still listed. A test that frees an instance itself removes it from
    // instances first (FreeingAnInstanceClearsTheRegisteredPair), so it is not freed twice.
    for (Component* c : instances) fmiFreeInstance_(c);
    tvxModel = previousModel;
  }
  // In the FMI 2 instantiate call the last two arguments are visible = false and loggingOn = true.
  // Logging on lets messages reach recordLogger. Only an instance that was created is listed for
  // TearDown.
  Component* make(const char* resources = nullptr, fmi2Type type = fmi2ModelExchange) {
    Component* c = static_cast<Component*>(
        fmiInstantiate_("fake", type, fakeModel.guid, resources, &callbacks, fmi2False, fmi2True));
    if (c) instances.push_back(c);
    return c;
  }
  // Drives a fresh instance to continuous-time mode.
  Component* running() {
    Component* c = make();
    EXPECT_TRUE(c);
    // EXPECT rather than ASSERT, because the helper must return a value; each failing step is
    // still reported. The order of calls is the Model Exchange sequence that reaches
    // continuous-time mode.
    EXPECT_EQ(fmi2OK, fmiEnterInitializationMode_(c));
    EXPECT_EQ(fmi2OK, fmiExitInitializationMode_(c));
    fmi2EventInfo info{};
    EXPECT_EQ(fmi2OK, fmiNewDiscreteStates_(c, &info));
    EXPECT_EQ(fmi2OK, fmiEnterContinuousTimeMode_(c));
    return c;
  }
  const ModelInterface* previousModel = nullptr;
  std::vector<Component*> instances;
};

TEST_F(FmiLayer, ResourceLocationBecomesTheInstanceDirectory) {
  // A path of 2001 characters, longer than the instance directory can hold.
  const std::string longPath = "/" + std::string(2000, 'd');
  struct Case {
    const char* location;
    std::string directory;  // empty: none set
  } cases[] = {
      {"file:///tmp/res", "/tmp/res/"},   {"file:/tmp/res", "/tmp/res/"},
      {"file:///tmp/res/", "/tmp/res/"},  {"file:///tmp/res\\", "/tmp/res\\"},
      {"http://host/res", ""},            {"", ""},
      {nullptr, ""},                      {"file:", ""},
  };
  for (const Case& k : cases) {
    // A null location is shown as "(null)", so the trace never receives a null pointer.
    SCOPED_TRACE(k.location ? k.location : "(null)");
    Component* c = make(k.location);
    ASSERT_TRUE(c);
    EXPECT_EQ(k.directory, std::string(c->did->resourcesPath));
    // tarvexGetResources is compared only when the instance has its own directory, since without
    // one it answers with the process-wide directory (see ProcessWideResourcesDirectory).
    if (!k.directory.empty()) {
      EXPECT_EQ(k.directory, tarvexGetResources(c->did));
    }
  }
  Component* c = make(("file://" + longPath).c_str());
  ASSERT_TRUE(c);
  // The path is cut to its first 1022 characters, "/" plus 1021 'd', and then "/" is added.
  EXPECT_EQ(longPath.substr(0, 1022) + "/", std::string(c->did->resourcesPath));
}

// The process-wide directory: found once beside the library, then set and
// unset. An instance without its own directory gets it.
TEST_F(FmiLayer, ProcessWideResourcesDirectory) {
  char path[libraryPathBufferSize];
  // The library path must be found, and it must be absolute.
  ASSERT_EQ(0, libraryFilePath(path, sizeof path));
  ASSERT_EQ('/', path[0]);
  std::string found = tarvexGetResources(nullptr);
  const std::string suffix = "/resources/";
  ASSERT_GT(found.size(), suffix.size());
  EXPECT_EQ(suffix, found.substr(found.size() - suffix.size()));
  // Two levels above the folder of this program.
  char self[PATH_MAX], expected[PATH_MAX], actual[PATH_MAX];
  // Stripping the last three components of the executable's real path goes two levels above its
  // folder: /a/b/c/d/test gives /a/b/c/d, then /a/b/c, then /a/b.
  ASSERT_TRUE(realpath("/proc/self/exe", self));
  std::string up = self;
  for (int i = 0; i < 3; ++i) up = up.substr(0, up.rfind('/'));
  ASSERT_TRUE(realpath(up.c_str(), expected));
  // found minus "resources/", keeping the slash before it. Both sides go through realpath, so
  // symbolic links and ".." do not make equal directories compare unequal.
  ASSERT_TRUE(realpath(found.substr(0, found.size() - suffix.size() + 1).c_str(), actual));
  EXPECT_STREQ(expected, actual);

  Component* c = make();
  ASSERT_TRUE(c);
  // This instance was made without a location, so it answers with the process-wide directory.
  EXPECT_EQ(found, tarvexGetResources(c->did));
  // A set directory replaces the found one, both for the process and for every instance without
  // its own, and it gets a trailing slash.
  tarvexSetResources("/opt/model");
  EXPECT_STREQ("/opt/model/", tarvexGetResources(nullptr));
  EXPECT_STREQ("/opt/model/", tarvexGetResources(c->did));
  tarvexSetResources("");
  EXPECT_STREQ("TarvexResources/", tarvexGetResources(nullptr));  // the search does not run again
  // A 1500-character setting keeps 998 characters plus the slash.
  tarvexSetResources(std::string(1500, 'p').c_str());
  EXPECT_EQ(std::string(998, 'p') + "/", tarvexGetResources(nullptr));
  tarvexSetResources(nullptr);
}

TEST_F(FmiLayer, StringVariablesGetTheirOwnSlots) {
  Component* c = make();
  ASSERT_TRUE(c);
  // One slot per declared string, from nsp = 3.
  ASSERT_EQ(3u, c->nStrings);
  EXPECT_STREQ("alpha", c->strings[0]);
  EXPECT_STREQ("", c->strings[1]);
  EXPECT_STREQ("gamma", c->strings[2]);
  ASSERT_EQ(fmi2OK, fmiEnterInitializationMode_(c));

  // The second reference reads string 2; the log names it in decimal, as 218103810 is 0x0D000002.
  const fmi2ValueReference refs[] = {vrString0, 0x0D000002};
  fmi2String values[2] = {};
  ASSERT_EQ(fmi2OK, fmiGetString_(c, refs, 2, values));
  EXPECT_STREQ("alpha", values[0]);
  EXPECT_STREQ("gamma", values[1]);
  EXPECT_EQ(c->strings[0], values[0]);  // the instance's own slot
  EXPECT_TRUE(logged("fmi2GetString: #s218103810# = gamma", fmi2OK));

  // fmiSetString_ bumps this counter on every call, unlike fmiSetReal_, which counts only real
  // changes (ParameterChangesCountOnlyRealChanges).
  const int counter = c->basicStruct->word[BS_changeCounter];
  const std::string longText(600, 't');
  fmi2String text = longText.c_str();
  ASSERT_EQ(fmi2OK, fmiSetString_(c, &vrString0, 1, &text));
  // 600 characters are cut to 500 in the instance's slot.
  EXPECT_EQ(std::string(500, 't'), c->strings[0]);
  fmi2String same = c->strings[2];
  const fmi2ValueReference second = 0x08000002;
  ASSERT_EQ(fmi2OK, fmiSetString_(c, &second, 1, &same));  // counts even when unchanged
  // Two sets give two counts, even though the second wrote the same text.
  EXPECT_EQ(counter + 2, c->basicStruct->word[BS_changeCounter]);

  messages.clear();
  // The reference that could be read above cannot be set: a warning, not an error. The logged text
  // ends in two spaces.
  EXPECT_EQ(fmi2Warning, fmiSetString_(c, &refs[1], 1, &text));
  EXPECT_TRUE(logged("fmi2SetString: cannot set #s218103810#  ", fmi2Warning));
  // Index 3 is past the three strings, so reading it gives a warning.
  const fmi2ValueReference beyond = 0x08000003;
  EXPECT_EQ(fmi2Warning, fmiGetString_(c, &beyond, 1, values));
  EXPECT_TRUE(logged("fmi2GetString: cannot get #s134217731#", fmi2Warning));

  // Reset declares the start texts again.
  ASSERT_EQ(fmi2OK, fmiReset_(c));
  EXPECT_STREQ("alpha", c->strings[0]);
}

TEST_F(FmiLayer, StringSlotsOfTheBlock) {
  Component* c = make();
  ASSERT_TRUE(c);
  Did* did = c->did;
  util_set_message_target(c);
  // An index out of range, above or below, reads as an empty text without a message.
  EXPECT_STREQ("", getDidString(did, 3));
  EXPECT_STREQ("", getDidString(did, -1));

  messages.clear();
  // Setting an index out of range stores nothing, returns 0 and logs an internal error.
  EXPECT_EQ(0, setDidString(did, "x", -1));
  EXPECT_TRUE(logged("Internal error in String handling.", fmi2OK));

  did->eventChanged = 0;
  // Returns the stored length, 5, and marks the block as changed for the event handling.
  EXPECT_EQ(5, setDidString(did, "hello", 1));
  EXPECT_STREQ("hello", getDidString(did, 1));
  EXPECT_EQ(1, did->eventChanged);
  did->eventChanged = 0;
  setDidString(did, "hello", 1);  // the same text: no change
  EXPECT_EQ(0, did->eventChanged);

  messages.clear();
  const std::string longText(600, 'L');
  // 600 characters are cut to 499. Two messages are logged: a label, then the text that was kept.
  EXPECT_EQ(499, setDidString(did, longText.c_str(), 2));
  EXPECT_EQ(std::string(499, 'L'), getDidString(did, 2));
  ASSERT_EQ(2u, messages.size());
  EXPECT_EQ("Truncated string variable to", messages[0].text);
  EXPECT_EQ(std::string(499, 'L'), messages[1].text);

  const char* texts[] = {"a", "b", "c"};
  const int three[] = {3};
  messages.clear();
  // One dimension of 3 elements from slot 1 would need slots 1 to 3, but slot 3 is out of range,
  // so nothing is written and slot 1 keeps "hello".
  EXPECT_EQ(0, setDidStringArray(did, 1, three, texts, 1));
  EXPECT_TRUE(logged("Internal error in String array handling.", fmi2OK));
  EXPECT_STREQ("hello", getDidString(did, 1));
  const int twoByOne[] = {2, 1};
  // Dimensions 2 by 1 give two elements, written to slots 1 and 2; the return value is the element
  // count.
  EXPECT_EQ(2, setDidStringArray(did, 2, twoByOne, texts, 1));
  EXPECT_STREQ("a", getDidString(did, 1));
  EXPECT_STREQ("b", getDidString(did, 2));
  EXPECT_EQ(0, initDidStringPointers(did));
  util_set_message_target(nullptr);
}

// A read evaluates only when the cached values do not cover its level.
TEST_F(FmiLayer, ReadsEvaluateOnlyWhenNeeded) {
  Component* c = running();
  ASSERT_TRUE(c);
  double v = 0;
  const double x = 3.0;
  ASSERT_EQ(fmi2OK, fmiSetReal_(c, &vrX, 1, &x));
  equationCalls = 0;
  // The first read after the set evaluates once: the derivative of x = 3 is -3.
  ASSERT_EQ(fmi2OK, fmiGetReal_(c, &vrDerivativeL2, 1, &v));
  EXPECT_EQ(-3.0, v);
  EXPECT_EQ(1, equationCalls);
  // The cached values already cover the derivative level, so no new evaluation is made.
  ASSERT_EQ(fmi2OK, fmiGetReal_(c, &vrDerivativeL2, 1, &v));
  EXPECT_EQ(1, equationCalls);

  // The same value again is no change: nothing to evaluate.
  ASSERT_EQ(fmi2OK, fmiSetReal_(c, &vrX, 1, &x));
  // The repeated set of 3.0 left the cached level in place.
  ASSERT_EQ(fmi2OK, fmiGetReal_(c, &vrDerivativeL2, 1, &v));
  EXPECT_EQ(1, equationCalls);

  // Terminated: a set is taken, GetReal returns the last values without
  // evaluating, GetString still evaluates when its level is not covered.
  ASSERT_EQ(fmi2OK, fmiTerminate_(c));
  const double x2 = 4.0;
  // Even after terminate the value is stored, and demandDone drops to 0, meaning no level is
  // cached.
  EXPECT_EQ(fmi2OK, fmiSetReal_(c, &vrX, 1, &x2));
  EXPECT_EQ(x2, c->x[0]);
  EXPECT_EQ(0, c->demandDone);
  equationCalls = 0;
  ASSERT_EQ(fmi2OK, fmiGetReal_(c, &vrDerivativeL2, 1, &v));
  // Still -3, the value last computed for x = 3, not -4: no evaluation runs.
  EXPECT_EQ(-3.0, v);
  EXPECT_EQ(0, equationCalls);
  fmi2String s = nullptr;
  const fmi2ValueReference stringL2 = 0x28000000;
  // A string read at a level that is not covered still evaluates, once.
  ASSERT_EQ(fmi2OK, fmiGetString_(c, &stringL2, 1, &s));
  EXPECT_EQ(1, equationCalls);
}

TEST_F(FmiLayer, InitializationModeReadsEvaluateOnlyAfterASet) {
  Component* c = make();
  ASSERT_TRUE(c);
  ASSERT_EQ(fmi2OK, fmiEnterInitializationMode_(c));
  equationCalls = 0;
  double v = 0;
  // With no set since the mode was entered, the read does not evaluate.
  ASSERT_EQ(fmi2OK, fmiGetReal_(c, &vrAux, 1, &v));
  EXPECT_EQ(0, equationCalls);
  const double x = 2.0;
  ASSERT_EQ(fmi2OK, fmiSetReal_(c, &vrX, 1, &x));
  ASSERT_EQ(fmi2OK, fmiGetReal_(c, &vrAux, 1, &v));
  EXPECT_EQ(1, equationCalls);
  // p = 5 declared, plus x = 2.
  EXPECT_EQ(7.0, v);  // p + x
}

TEST_F(FmiLayer, ParameterChangesCountOnlyRealChanges) {
  Component* c = running();
  ASSERT_TRUE(c);
  int* counter = &c->basicStruct->word[BS_changeCounter];
  const int before = *counter;
  double v = 5.0;  // the declared value
  ASSERT_EQ(fmi2OK, fmiGetReal_(c, &vrDerivativeL2, 1, &v));
  const int demand = c->demandDone;
  v = 5.0;
  // Setting p to the value it already has changes neither the counter nor the cached level.
  ASSERT_EQ(fmi2OK, fmiSetReal_(c, &vrParameter, 1, &v));
  EXPECT_EQ(before, *counter);
  EXPECT_EQ(demand, c->demandDone);
  const double nan = NAN;
  ASSERT_EQ(fmi2OK, fmiSetReal_(c, &vrParameter, 1, &nan));
  ASSERT_EQ(fmi2OK, fmiSetReal_(c, &vrParameter, 1, &nan));  // NaN always differs
  EXPECT_EQ(before + 2, *counter);
  // A real change drops the cached level and sets valuesChanged.
  EXPECT_EQ(0, c->demandDone);
  EXPECT_EQ(1, c->valuesChanged);
}

TEST_F(FmiLayer, AuxiliariesAreSettableOnlyWhereAllowed) {
  Component* c = make();
  ASSERT_TRUE(c);
  const double one = 1.0;
  const fmi2ValueReference aux = 0x06000001;
  // Before and during initialization the auxiliary may be set.
  EXPECT_EQ(fmi2OK, fmiSetReal_(c, &aux, 1, &one));  // mode 0
  ASSERT_EQ(fmi2OK, fmiEnterInitializationMode_(c));
  EXPECT_EQ(fmi2OK, fmiSetReal_(c, &aux, 1, &one));  // mode 1
  ASSERT_EQ(fmi2OK, fmiExitInitializationMode_(c));
  // After initialization it is refused with a warning, unless ddUseSnapshots or inline integration
  // is on. Each flag is restored after its check.
  EXPECT_EQ(fmi2Warning, fmiSetReal_(c, &aux, 1, &one));
  c->dd.ddUseSnapshots = 1;
  EXPECT_EQ(fmi2OK, fmiSetReal_(c, &aux, 1, &one));
  c->dd.ddUseSnapshots = 0;
  c->basicStruct->word[BS_inlineIntegration] = 1;
  EXPECT_EQ(fmi2OK, fmiSetReal_(c, &aux, 1, &one));
  c->basicStruct->word[BS_inlineIntegration] = 0;
}

TEST_F(FmiLayer, CoSimulationInputChangeIsNoted) {
  Component* c = make(nullptr, fmi2CoSimulation);
  ASSERT_TRUE(c);
  EXPECT_EQ(fmuCoSimulation, c->fmuType);
  const double u = 0.0, u2 = 2.0;
  // u is declared 0, so setting 0 is no change and inputsChanged stays 0; setting 2 raises it.
  ASSERT_EQ(fmi2OK, fmiSetReal_(c, &vrInput, 1, &u));
  EXPECT_EQ(0, c->cosim.inputsChanged);
  ASSERT_EQ(fmi2OK, fmiSetReal_(c, &vrInput, 1, &u2));
  EXPECT_EQ(1, c->cosim.inputsChanged);
}

TEST_F(FmiLayer, IntegerViewSaturatesValuesAnIntCannotHold) {
  Component* c = running();
  ASSERT_TRUE(c);
  const double values[] = {1e300, -1e300, NAN, -2.9};
  // Out-of-range values saturate, NaN gives 0, and -2.9 is truncated toward zero to -2, not
  // rounded to -3.
  const int expected[] = {INT_MAX, INT_MIN, 0, -2};
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(fmi2OK, fmiSetReal_(c, &vrParameter, 1, &values[i]));
    // A sentinel: a getter that wrote nothing would leave 12345 and fail the check.
    int v = 12345;
    ASSERT_EQ(fmi2OK, fmiGetInteger_(c, &vrParameter, 1, &v));
    EXPECT_EQ(expected[i], v) << values[i];
  }
}

// The reference table of external objects is process-wide and never shrinks,
// so it is filled in a child process.
TEST_F(FmiLayer, ExternalObjectReferenceCounts) {
  // Runs in a child process, and only its exit code reaches the test, so every check is folded
  // into ok. The keys are the distinct addresses of keys. Keys 0 to 127 fill 128 entries, so key
  // 128 is refused with -1.
  EXPECT_EXIT(
      {
        static char keys[200];
        bool ok = util_handle_external_object_ref_count(nullptr, 1) == -1;
        ok = ok && util_handle_external_object_ref_count(&keys[0], -1) == -1;  // unknown key
        ok = ok && util_handle_external_object_ref_count(&keys[0], 1) == 1;   // a new entry: delta
        ok = ok && util_handle_external_object_ref_count(&keys[0], 1) == 3;   // first holder + 2
        ok = ok && util_handle_external_object_ref_count(&keys[0], -1) == 2;
        for (int i = 1; i < 128; ++i) ok = ok && util_handle_external_object_ref_count(&keys[i], 1) == 1;
        ok = ok && util_handle_external_object_ref_count(&keys[128], 1) == -1;  // the 129th key
        exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(FmiLayer, DimensionsAndCounters) {
  int nx = -1, nx2 = -1, nu = -1, ny = -1, nw = -1, np = -1, nsp = -1, nrel2 = -1, nrel = -1, ncons = -1,
      dae = -1, nd = -1, nd2 = -1;
  // Every output starts at -1, so a count the call did not write stays visible.
  GetDimensions4(&nx, &nx2, &nu, &ny, &nw, &np, &nsp, &nrel2, &nrel, &ncons, &dae, &nd, &nd2);
  EXPECT_EQ(1, nx);
  EXPECT_EQ(1, nu);
  EXPECT_EQ(2, nw);
  EXPECT_EQ(3, nsp);
  EXPECT_EQ(0, nrel);
  // All-null outputs are accepted.
  GetNonlinearCounters(nullptr, nullptr, nullptr, nullptr, nullptr);
  int count = 0, spare = -1;
  NlCounter *residual = nullptr, *jacobian = nullptr, *calls = nullptr;
  // The same arrays the model holds come back, with a count of 2 and spare set to 0.
  GetNonlinearCounters(&count, &residual, &jacobian, &calls, &spare);
  EXPECT_EQ(2, count);
  EXPECT_EQ(residualCounts, residual);
  EXPECT_EQ(callCounts, calls);
  EXPECT_EQ(0, spare);
  EXPECT_EQ(0, modelHasSparsePattern(1));
  EXPECT_EQ(1, modelHasSparsePattern(2));
  EXPECT_EQ(1, modelHasSparsePattern(3));
  EXPECT_STREQ(fakeModel.guid, modelGuid());
}

TEST_F(FmiLayer, ProfilingReportOfTheBlockTimers) {
  Component* c = make();
  ASSERT_TRUE(c);
  int count = 0;
  BlockTimer* timers = GetKorvanTimers(c->did, &count);
  ASSERT_EQ(2, count);
  // Only timer 1 has calls (4) and a name, so the report has one header message and one line for
  // "block".
  timers[1] = {0, 4, 4e-6, 1e-6, 10e-6, "block", 0};
  messages.clear();
  util_print_korvan_timers(c);
  ASSERT_EQ(2u, messages.size());
  EXPECT_EQ(0u, messages[0].text.find("\nProfiling information for the blocks.\nEstimated overhead per call        1.00[us]"))
      << messages[0].text;
  EXPECT_EQ("block         :     1,        0.000,        1.50 (       0.00 to        3.00),        4\n",
            messages[1].text);
  // With no timer counting any calls, nothing is printed, not even the header.
  timers[1].calls = 0;
  messages.clear();
  util_print_korvan_timers(c);
  EXPECT_TRUE(messages.empty());
}

// The thread keeps the pair of the instance it instantiated last; freeing
// that instance must not leave it pointing into freed memory.
TEST_F(FmiLayer, FreeingAnInstanceClearsTheRegisteredPair) {
  Component* first = make();
  Component* second = make();
  ASSERT_TRUE(first && second);
  // The pair of the instance made last is the one that is registered.
  EXPECT_EQ(second->basicStruct, getBasicITarvexStruct());
  EXPECT_EQ(second->tarvexStruct, getTarvexStruct());
  // Removed from instances before it is freed, so TearDown does not free it again.
  instances.pop_back();
  fmiFreeInstance_(second);
  EXPECT_EQ(nullptr, getBasicITarvexStruct());
  EXPECT_EQ(nullptr, getTarvexStruct());
}

}  // namespace
