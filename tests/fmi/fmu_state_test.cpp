// FMU states on a small stand-in model with what Pendra_Mass lacks: string
// variables, an external object, a block timer and model string slots in its
// data block, and an analytic Jacobian.

#include <gtest/gtest.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "runtime/did.h"
#include "fmi/fmi_functions.h"
#include "fmi/fmu_state.h"
#include "fmi/model_exchange.h"
#include "runtime/model_interface.h"
#include "runtime/delay.h"
#include "message_log.h"

namespace {

// dx/dt = -x + u/2, y = 2x + u/4; two string variables.
struct StateBlock {
  // blockOf and equations reinterpret a Did* as a StateBlock*, which needs base to be at the
  // start.
  Did base;
  // One delay buffer. The tests check that each block's time + size equals its value pointer, so a
  // copied buffer must point into its own storage.
  DelayBuffer delays[1];
  char strings[2][didStringSlotSize];
  // One external object, with a key and a destructor. Its count is held through the process-wide
  // reference table.
  ExternalObject external[1];
  // One timer, whose name equations sets on every call.
  BlockTimer timers[1];
};

// SetUp zeroes everything from delays to the end, so each new instance starts without an external
// object key and creates its own.
StateBlock stateTemplate;
// When false, the initial evaluation creates no external object.
bool createExternal = true;
// When true, equations reports QiErr = 1 and computes nothing.
bool failEquations = false;
int equationCalls = 0;
// Counts destroyToken calls, that is, external objects whose last holder has gone.
int destroyed = 0;
// Each external object gets a key of its own: the process-wide reference
// table remembers every key it has counted.
int tokens[64];
int nextToken = 0;
// Key of the external object created most recently.
int* lastToken = nullptr;

void destroyToken(void*) { ++destroyed; }
// Installed in a state before it is serialized, to show that an image never brings in a
// destructor.
void mustNotBeCalled(void*) { ADD_FAILURE() << "a destructor from an image was called"; }

// A linear model, dx/dt = -x + u/2 and y = 2x + u/4. When Jacobian pointers are registered,
// equations also writes A = -1, B = 0.5, C = 2 and D = 0.25, the same coefficients.
void equations(int* idemand, int*, double*, double* X, double*, double* U, double*, int*, int*, double* F, double* Y,
               double*, double*, double*, int*, char**, Did* did, int* QiErr) {
  ++equationCalls;
  if (failEquations) {
    *QiErr = 1;
    return;
  }
  StateBlock* b = reinterpret_cast<StateBlock*>(did);
  // Only the initial level creates an object, and only when the block holds no key, so a block
  // restored with a key keeps it.
  if (*idemand == 0 && createExternal && !b->external[0].key) {
    lastToken = &tokens[nextToken++ % 64];
    b->external[0].key = lastToken;
    b->external[0].destructor = destroyToken;
  }
  b->timers[0].name = "block";
  Y[0] = 2.0 * X[0] + 0.25 * U[0];
  F[0] = -X[0] + 0.5 * U[0];
  if (did->jacobianA) {
    did->jacobianA[0] = -1.0;
    did->jacobianB[0] = 0.5;
    did->jacobianC[0] = 2.0;
    did->jacobianD[0] = 0.25;
  }
}
void initializeData(double*, double*, double*, double*, double*, int*, int*, double*, double*, double*, double*,
                    double*, int*, char**, Did*, int, int) {}
void updateInitVars(double*, double*, double*, double*, double*, int*, int*, double*, double*, double*, double*,
                    double*, int*, char**, Did*, int) {}
// Start values: x = 1, p = 5, u = 0 and a nominal of 1.0.
void declare(double* x, double* p, double* u, double* nominals, char** strings, int*, int, void*) {
  if (x) x[0] = 1.0;
  if (p) p[0] = 5.0;
  if (u) u[0] = 0.0;
  if (nominals) nominals[0] = 1.0;
  if (strings) {
    strings[0] = const_cast<char*>("alpha");
    strings[1] = const_cast<char*>("beta");
  }
}
void noHook(Did*) {}
const int noGroups[] = {0};

// jacobianDefined = 1 makes directional derivatives come from the Jacobian that equations writes;
// 0 makes them finite differences.
ModelInterface makeModel(int jacobianDefined) {
  ModelInterface m = {};
  m.modelIdentifier = "States";
  m.guid = "{55555555-1111-2222-3333-444444444444}";
  m.dimensions.nx = 1;
  m.dimensions.nu = 1;
  m.dimensions.ny = 1;
  m.dimensions.nw = 1;
  m.dimensions.np = 1;
  m.dimensions.nsp = 2;
  m.templateData = &stateTemplate.base;
  m.didSize = sizeof(StateBlock);
  m.layout.delayBuffers = offsetof(StateBlock, delays);
  m.layout.delayCount = 1;
  m.layout.stringSlots = offsetof(StateBlock, strings);
  m.layout.stringCount = 2;
  m.layout.externalObjects = offsetof(StateBlock, external);
  m.layout.externalObjectCount = 1;
  m.layout.timers = offsetof(StateBlock, timers);
  m.layout.timerCount = 1;
  m.equations = equations;
  m.initializeDataNew = initializeData;
  m.updateInitVars = updateInitVars;
  m.declare = declare;
  m.clearNextSample = noHook;
  m.clearWorkAreas = noHook;
  m.jacobianColumnGroups = noGroups;
  m.jacobianGroupPatterns = noGroups;
  m.jacobianDefined = jacobianDefined;
  return m;
}
const ModelInterface numericModel = makeModel(0);
const ModelInterface analyticModel = makeModel(1);

using fmitest::Message;
using fmitest::logged;
using fmitest::messages;
using fmitest::recordLogger;

const fmi2CallbackFunctions callbacks = {recordLogger, calloc, free, nullptr, nullptr};

const fmi2ValueReference vrX = 0x02000000, vrU = 0x05000000, vrF = 0x23000000, vrY = 0x14000000,
                         vrString0 = 0x08000000;

// Valid because base is the first member of StateBlock.
StateBlock* blockOf(Component* c) { return reinterpret_cast<StateBlock*>(c->did); }

class FmuState : public ::testing::Test {
 protected:
  void SetUp() override {
    previousModel = tvxModel;
    tvxModel = &numericModel;
    // Clears the template from delays to its end, leaving base as it is.
    memset(&stateTemplate.delays, 0, sizeof stateTemplate - offsetof(StateBlock, delays));
    messages.clear();
    createExternal = true;
    failEquations = false;
    destroyed = 0;
  }
  void TearDown() override {
    // Cleared before the frees, so they run with equations working.
    failEquations = false;
    for (Component* c : instances) fmiFreeInstance_(c);
    tvxModel = previousModel;
  }
  // A Model Exchange instance in continuous-time mode.
  Component* running(const char* resources = nullptr) {
    Component* c =
        static_cast<Component*>(fmiInstantiate_("states", fmi2ModelExchange, tvxModel->guid, resources, &callbacks,
                                                fmi2False, fmi2True));
    EXPECT_TRUE(c);
    instances.push_back(c);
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

TEST_F(FmuState, StringsComeBackWithTheirCapturedTexts) {
  Component* c = running();
  fmi2FMUstate state = nullptr;
  ASSERT_EQ(fmi2OK, fmiGetFMUstate_(c, &state));
  const std::string longText(600, 'z');
  const fmi2String texts[] = {"changed", longText.c_str()};
  const fmi2ValueReference vr[] = {vrString0, vrString0 + 1};
  ASSERT_EQ(fmi2OK, fmiSetString_(c, vr, 2, texts));
  // The second text, 600 characters long, is cut to 500.
  EXPECT_EQ(std::string(500, 'z'), c->strings[1]);
  // Restoring the state brings back the texts captured at fmiGetFMUstate_.
  ASSERT_EQ(fmi2OK, fmiSetFMUstate_(c, state));
  EXPECT_STREQ("alpha", c->strings[0]);
  EXPECT_STREQ("beta", c->strings[1]);

  // Through an image into an existing state: new slots with the same texts.
  ASSERT_EQ(fmi2OK, fmiSetString_(c, vr, 2, texts));
  // later captures the "changed" texts.
  fmi2FMUstate later = nullptr;
  ASSERT_EQ(fmi2OK, fmiGetFMUstate_(c, &later));
  size_t size = 0;
  ASSERT_EQ(fmi2OK, fmiSerializedFMUstateSize_(c, later, &size));
  std::vector<char> image(size);
  ASSERT_EQ(fmi2OK, fmiSerializeFMUstate_(c, later, image.data(), size));
  // The old slot of the existing state, compared after the deserialize.
  char* const oldSlot = static_cast<Component*>(state)->strings[0];
  fmi2FMUstate handle = state;
  ASSERT_EQ(fmi2OK, fmiDeSerializeFMUstate_(c, image.data(), size, &handle));
  EXPECT_EQ(state, handle);
  EXPECT_NE(oldSlot, static_cast<Component*>(handle)->strings[0]);
  // state now holds later's texts, so restoring it gives "changed" and the cut text.
  ASSERT_EQ(fmi2OK, fmiSetFMUstate_(c, state));
  EXPECT_STREQ("changed", c->strings[0]);
  EXPECT_EQ(std::string(500, 'z'), c->strings[1]);
  EXPECT_EQ(fmi2OK, fmiFreeFMUstate_(c, &state));
  EXPECT_EQ(fmi2OK, fmiFreeFMUstate_(c, &later));
}

// A copied data block keeps the target's own records, buffers, Jacobian
// registration and resources directory: no pointer into another instance.
TEST_F(FmuState, ABlockCopyKeepsWhatBelongsToTheTarget) {
  Component* a = running("file:///tmp/a");
  Component* b = running("file:///tmp/b");
  double x = 3.0;
  ASSERT_EQ(fmi2OK, fmiSetReal_(a, &vrX, 1, &x));
  fmi2FMUstate state = nullptr;
  ASSERT_EQ(fmi2OK, fmiGetFMUstate_(a, &state));
  Component* s = static_cast<Component*>(state);
  // The state's block points to the state's own structs, not to a's.
  EXPECT_EQ(s->tarvexStruct, s->did->tarvexStruct);
  EXPECT_EQ(s->basicStruct, s->did->basicStruct);
  EXPECT_NE(blockOf(a)->delays[0].time, blockOf(s)->delays[0].time);
  // The state's delay buffer is its own, with its value part following its time part.
  EXPECT_EQ(blockOf(s)->delays[0].time + blockOf(s)->delays[0].size, blockOf(s)->delays[0].value);

  double registered[1] = {0};
  SetKorvanJacobianPointers(b->did, registered, registered, registered, registered, 1, 1, 1, 0, 0, 0, 0);
  ASSERT_EQ(fmi2OK, fmiSetFMUstate_(b, state));
  EXPECT_EQ(3.0, b->x[0]);
  EXPECT_EQ(b->tarvexStruct, b->did->tarvexStruct);
  EXPECT_EQ(b->basicStruct, b->did->basicStruct);
  // b keeps its own resources directory, not a's "/tmp/a/".
  EXPECT_STREQ("/tmp/b/", b->did->resourcesPath);
  EXPECT_EQ(registered, b->did->jacobianA);
  ASSERT_TRUE(blockOf(b)->delays[0].time);
  EXPECT_NE(blockOf(a)->delays[0].time, blockOf(b)->delays[0].time);
  EXPECT_NE(blockOf(s)->delays[0].time, blockOf(b)->delays[0].time);
  EXPECT_EQ(blockOf(b)->delays[0].time + blockOf(b)->delays[0].size, blockOf(b)->delays[0].value);
  SetKorvanJacobianPointers(b->did, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0);

  // The instance that made the state is gone; the state still serves b.
  fmiFreeInstance_(a);
  // a was the first instance listed; removing it keeps TearDown from freeing it again.
  instances.erase(instances.begin());
  x = 7.0;
  ASSERT_EQ(fmi2OK, fmiSetReal_(b, &vrX, 1, &x));
  ASSERT_EQ(fmi2OK, fmiSetFMUstate_(b, state));
  EXPECT_EQ(3.0, b->x[0]);
  double y = 0;
  // y = 2 * 3 + 0.25 * 0 = 6, computed from the restored x.
  EXPECT_EQ(fmi2OK, fmiGetReal_(b, &vrY, 1, &y));
  EXPECT_EQ(6.0, y);
  EXPECT_EQ(fmi2OK, fmiFreeFMUstate_(b, &state));
}

// A state holds its instance's external object: the object outlives the
// instance with the state and is destroyed with its last holder.
TEST_F(FmuState, AStateKeepsItsExternalObjectAfterItsInstanceIsGone) {
  Component* a = running();
  // The key of a's external object.
  int* const ofA = lastToken;
  fmi2FMUstate state = nullptr;
  ASSERT_EQ(fmi2OK, fmiGetFMUstate_(a, &state));
  fmiFreeInstance_(a);
  instances.clear();
  EXPECT_EQ(0, destroyed);
  EXPECT_EQ(ofA, blockOf(static_cast<Component*>(state))->external[0].key);

  // b creates an object of its own. Freeing the state with b releases a's object, whose last
  // holder was the state.
  Component* b = running();
  EXPECT_EQ(fmi2OK, fmiFreeFMUstate_(b, &state));
  EXPECT_EQ(1, destroyed);
  EXPECT_NE(nullptr, blockOf(b)->external[0].key);
}

TEST_F(FmuState, ExternalObjectsAreSharedAndCountedThroughStates) {
  Component* c = running();
  ASSERT_EQ(lastToken, blockOf(c)->external[0].key);
  fmi2FMUstate state = nullptr;
  ASSERT_EQ(fmi2OK, fmiGetFMUstate_(c, &state));
  EXPECT_EQ(lastToken, blockOf(static_cast<Component*>(state))->external[0].key);
  // Restoring the same state keeps the same key.
  ASSERT_EQ(fmi2OK, fmiSetFMUstate_(c, state));
  EXPECT_EQ(lastToken, blockOf(c)->external[0].key);
  // c still holds the object, so freeing the state destroys nothing. Freeing c, the last holder,
  // destroys it.
  EXPECT_EQ(fmi2OK, fmiFreeFMUstate_(c, &state));
  EXPECT_EQ(0, destroyed);
  fmiFreeInstance_(c);
  instances.clear();
  EXPECT_EQ(1, destroyed);
}

// Without an external object to share, restoring builds the model's external
// objects again with the initial section; its failure fails the restore.
TEST_F(FmuState, ARestoreWhoseEvaluationFailsAnswersError) {
  // The state is captured from an instance without an external object.
  createExternal = false;
  Component* c = running();
  fmi2FMUstate state = nullptr;
  ASSERT_EQ(fmi2OK, fmiGetFMUstate_(c, &state));

  createExternal = true;
  // The restore runs the initial section, which now creates an object, and the instance stays in
  // continuous-time mode.
  ASSERT_EQ(fmi2OK, fmiSetFMUstate_(c, state));
  EXPECT_EQ(lastToken, blockOf(c)->external[0].key);
  EXPECT_EQ(modeContinuous, c->state);

  createExternal = false;
  Component* d = running();
  // d's restore has no object to share either, so it evaluates, fails, answers an error and leaves
  // d terminated.
  failEquations = true;
  messages.clear();
  EXPECT_EQ(fmi2Error, fmiSetFMUstate_(d, state));
  EXPECT_TRUE(logged("fmi2SetFMUstate: dsblock_ failed, QiErr = 1", fmi2Error));
  EXPECT_EQ(modeTerminated, d->state);
  // Cleared before freeing the state, so the free runs with equations working.
  failEquations = false;
  EXPECT_EQ(fmi2OK, fmiFreeFMUstate_(d, &state));
}

// A model without external objects has nothing to rebuild: a restore
// evaluates nothing, so the restored values stay exactly as captured.
TEST_F(FmuState, ARestoreOfAModelWithoutExternalObjectsEvaluatesNothing) {
  // A copy of the numeric model with no external objects; static, so tvxModel can keep pointing at
  // it until TearDown.
  static const ModelInterface plain = [] {
    ModelInterface m = makeModel(0);
    m.layout.externalObjectCount = 0;
    return m;
  }();
  tvxModel = &plain;
  Component* c = running();
  fmi2FMUstate state = nullptr;
  ASSERT_EQ(fmi2OK, fmiGetFMUstate_(c, &state));
  const int calls = equationCalls;
  ASSERT_EQ(fmi2OK, fmiSetFMUstate_(c, state));
  // No equation call during the restore.
  EXPECT_EQ(calls, equationCalls);
  EXPECT_EQ(fmi2OK, fmiFreeFMUstate_(c, &state));
}

// What only this process can mean (external objects and their destructors,
// timer names) and the words no FMI call sets are not taken from an image;
// the block's text slots come back terminated.
TEST_F(FmuState, AnImageCarriesNoPointersAndNoSettingsOfItsOwn) {
  Component* c = running();
  c->basicStruct->word[BS_messageFlags] = 0x10000 | 0x40;
  fmi2FMUstate state = nullptr;
  ASSERT_EQ(fmi2OK, fmiGetFMUstate_(c, &state));
  Component* s = static_cast<Component*>(state);
  StateBlock* sb = blockOf(s);
  ExternalObject own = sb->external[0];
  sb->external[0] = {reinterpret_cast<void*>(0x1234), mustNotBeCalled};
  sb->timers[0].name = reinterpret_cast<const char*>(0x5678);
  // Fills both slots with no terminator; after the load each slot holds didStringSlotSize - 1 'q'
  // followed by a terminator.
  memset(sb->strings, 'q', sizeof sb->strings);
  s->results.resultGeneration = 1;
  s->dd.ddUseSnapshots = 1;
  s->dd.forceEvaluation = 1;
  s->basicStruct->word[BS_jacobianRunning] = 1;
  s->basicStruct->word[BS_inlineIntegration] = 1;
  s->basicStruct->word[BS_runtimeEventChecking] = 1;
  s->basicStruct->word[BS_skipInitialEquations] = 1;
  s->basicStruct->word[BS_changeCounter] = 77;  // evaluation state: carried
  s->did->reinitPhase = 2;
  s->did->restartLimit = 1000000;
  s->did->eventOptional = 1;
  s->did->nonlinearTolerance = 0.0;
  s->did->eventCount = 5;  // evaluation state: carried
  // From these flags the loaded word keeps MF_eventMessages but not MF_quiet or
  // MF_minimumNormNotes.
  s->basicStruct->word[BS_messageFlags] = 0x10000 | MF_eventMessages | MF_quiet | MF_minimumNormNotes;
  size_t size = 0;
  ASSERT_EQ(fmi2OK, fmiSerializedFMUstateSize_(c, state, &size));
  std::vector<char> image(size);
  ASSERT_EQ(fmi2OK, fmiSerializeFMUstate_(c, state, image.data(), size));
  sb->external[0] = own;

  fmi2FMUstate loaded = nullptr;
  ASSERT_EQ(fmi2OK, fmiDeSerializeFMUstate_(c, image.data(), size, &loaded));
  Component* d = static_cast<Component*>(loaded);
  StateBlock* db = blockOf(d);
  EXPECT_EQ(nullptr, db->external[0].key);
  EXPECT_EQ(nullptr, db->external[0].destructor);
  EXPECT_EQ(nullptr, db->timers[0].name);
  EXPECT_EQ(std::string(didStringSlotSize - 1, 'q'), db->strings[0]);
  EXPECT_EQ(std::string(didStringSlotSize - 1, 'q'), db->strings[1]);
  EXPECT_EQ(d->tarvexStruct, d->did->tarvexStruct);
  EXPECT_EQ(0, d->results.resultGeneration);
  EXPECT_EQ(0, d->dd.ddUseSnapshots);
  EXPECT_EQ(0, d->dd.forceEvaluation);
  EXPECT_EQ(0, d->basicStruct->word[BS_jacobianRunning]);
  EXPECT_EQ(0, d->basicStruct->word[BS_inlineIntegration]);
  EXPECT_EQ(0, d->basicStruct->word[BS_runtimeEventChecking]);
  EXPECT_EQ(0, d->basicStruct->word[BS_skipInitialEquations]);
  EXPECT_EQ(77, d->basicStruct->word[BS_changeCounter]);
  EXPECT_EQ(0, d->did->reinitPhase);
  // Settings no FMI call sets come back as defaults: restart limit 25, nonlinear tolerance 1e-4,
  // and 0 for the others.
  EXPECT_EQ(25, d->did->restartLimit);
  EXPECT_EQ(0, d->did->eventOptional);
  EXPECT_EQ(1e-4, d->did->nonlinearTolerance);
  EXPECT_EQ(5, d->did->eventCount);
  EXPECT_EQ(0x10000 | MF_eventMessages | 0x40, d->basicStruct->word[BS_messageFlags]);
  EXPECT_EQ(1, d->storage.allocDone);
  EXPECT_EQ(fmi2OK, fmiFreeFMUstate_(c, &loaded));
  EXPECT_EQ(fmi2OK, fmiFreeFMUstate_(c, &state));
}

TEST_F(FmuState, InternalResultGenerationRefusesStates) {
  Component* c = running();
  fmi2FMUstate state = nullptr;
  ASSERT_EQ(fmi2OK, fmiGetFMUstate_(c, &state));
  c->results.resultGeneration = 1;
  const double x = c->x[0];
  fmi2FMUstate other = nullptr;
  EXPECT_EQ(fmi2Warning, fmiGetFMUstate_(c, &other));
  EXPECT_EQ(nullptr, other);
  EXPECT_EQ(fmi2Warning, fmiSetFMUstate_(c, state));
  EXPECT_TRUE(logged("fmi2GetFMUstate failed, FMU uses internal result generation; this is not possible to combine "
                     "with fmi2GetFMUstate",
                     fmi2Warning));
  EXPECT_TRUE(logged("fmi2SetFMUstate failed, FMU uses internal result generation; this is not possible to combine "
                     "with fmi2SetFMUstate",
                     fmi2Warning));
  EXPECT_EQ(x, c->x[0]);
  c->results.resultGeneration = 0;
  EXPECT_EQ(fmi2OK, fmiFreeFMUstate_(c, &state));
}

TEST_F(FmuState, AnalyticJacobianGivesTheMatrixProduct) {
  tvxModel = &analyticModel;
  Component* c = running();
  const fmi2ValueReference knowns[] = {vrX, vrU};
  const fmi2ValueReference unknowns[] = {vrF, vrY};
  const double seed[] = {2.0, 4.0};
  double d[2] = {0, 0};
  // The seed is 2 on x and 4 on u, so dF = -1 * 2 + 0.5 * 4 = 0 and dy = 2 * 2 + 0.25 * 4 = 5.
  ASSERT_EQ(fmi2OK, fmiGetDirectionalDerivative_(c, unknowns, 2, knowns, 2, seed, d));
  EXPECT_EQ(-1.0 * 2.0 + 0.5 * 4.0, d[0]);
  EXPECT_EQ(2.0 * 2.0 + 0.25 * 4.0, d[1]);
  EXPECT_EQ(nullptr, c->did->jacobianA);  // unregistered afterwards

  // The finite differences of the same model agree.
  tvxModel = &numericModel;
  // The same instance, now evaluated with finite differences.
  double fd[2] = {0, 0};
  ASSERT_EQ(fmi2OK, fmiGetDirectionalDerivative_(c, unknowns, 2, knowns, 2, seed, fd));
  EXPECT_NEAR(d[0], fd[0], 1e-9);
  EXPECT_NEAR(d[1], fd[1], 1e-9);

  tvxModel = &analyticModel;
  const fmi2ValueReference parameter = 0x01000000;
  messages.clear();
  // A parameter as a known is an error, and the instance is left terminated.
  EXPECT_EQ(fmi2Error, fmiGetDirectionalDerivative_(c, unknowns, 2, &parameter, 1, seed, d));
  EXPECT_TRUE(logged("fmi2GetDirectionalDerivative: v_ref[0] refers neither to state nor input", fmi2Error));
  EXPECT_EQ(modeTerminated, c->state);
}

}  // namespace

namespace {

// Directional derivatives that save and restore the whole instance around the
// perturbations; the saved state goes with the instance.
TEST_F(FmuState, SnapshotModeDirectionalDerivatives) {
  Component* c = running();
  // Turns on the save-and-restore path for the perturbations.
  c->dd.ddUseSnapshots = 1;
  const double x = c->x[0];
  const double seed = 1.0;
  double d = 0;
  ASSERT_EQ(fmi2OK, fmiGetDirectionalDerivative_(c, &vrF, 1, &vrX, 1, &seed, &d));
  EXPECT_NEAR(-1.0, d, 1e-9);
  // x is exactly as before, because the instance was restored.
  EXPECT_EQ(x, c->x[0]);
  // The saved state stays with the instance after the call.
  EXPECT_TRUE(c->dd.ddSnapshot);
  // The flags used while the derivative ran are cleared again.
  EXPECT_EQ(0, c->did->enforceWhen);
  EXPECT_EQ(0, c->basicStruct->word[BS_jacobianRunning]);
}

}  // namespace
