// The model data block: template, accessors, reset and the run-record holder.

#include <gtest/gtest.h>

#include <vector>

#include "support/model_instance.h"
#include "runtime/thread_data.h"
#include "support/scripted_model.h"

namespace {

// The bound model supplies both the block size and the template. getDidTemplate must accept null
// for either output. didOrTemplate(nullptr) falls back to the template, whose lambda, lambdaStep
// and tarvexStruct defaults are checked here.
TEST(DidTemplate, TheBoundModelSuppliesTemplateAndSize) {
  BoundModel bound(&scripted::model);
  EXPECT_EQ(sizeof(scripted::ModelData), getDidSize());
  void* address = nullptr;
  size_t size = 0;
  getDidTemplate(&address, &size);
  EXPECT_EQ(scripted::model.templateData, address);
  EXPECT_EQ(sizeof(scripted::ModelData), size);
  // Both outputs are optional, so this call must not dereference either pointer.
  getDidTemplate(nullptr, nullptr);
  Did* t = didOrTemplate(nullptr);
  EXPECT_EQ(1.0, t->lambda);
  EXPECT_EQ(0.1, t->lambdaStep);
  EXPECT_EQ(nullptr, t->tarvexStruct);
}

// With a null block, every accessor reads or writes the template. The template is process-wide
// data, so each setter is put back to 0 to leave the defaults for later tests.
TEST(DidTemplate, NullBlockAccessorsWorkOnTheTemplate) {
  BoundModel bound(&scripted::model);
  SetKorvanOneIteration(nullptr, 4);
  EXPECT_EQ(4, GetKorvanOneIteration(nullptr));
  SetKorvanOneIteration(nullptr, 0);
  SetKorvanEventOptional(nullptr, 1);
  EXPECT_EQ(1, didOrTemplate(nullptr)->eventOptional);
  SetKorvanEventOptional(nullptr, 0);
  SetKorvanEnforceWhen(nullptr, 1);
  EXPECT_EQ(1, didOrTemplate(nullptr)->enforceWhen);
  SetKorvanEnforceWhen(nullptr, 0);
  EXPECT_EQ(0, GetKorvanEventMark(nullptr));
}

// A null argument leaves the thread alone: its attached block and stackAux keep their values. A
// real block is overwritten with the template, detached from the thread, and stackAux is reset to
// 0.
TEST(DidTemplate, InitializeCopiesTheTemplateAndDetachesTheThreadsBlock) {
  BoundModel bound(&scripted::model);
  ThreadData* td = ZUL_GetThreadData();
  Did other{};
  ZULPropagateDidToThread(&other);
  td->stackAux = 5;
  ZULInitializeDid(nullptr);
  EXPECT_EQ(&other, td->did);
  EXPECT_EQ(5, td->stackAux);

  // Filling the storage with 0xAB means the memcmp against the template proves that every byte was
  // written.
  std::vector<unsigned char> storage(getDidSize(), 0xAB);
  Did* did = reinterpret_cast<Did*>(storage.data());
  ZULInitializeDid(did);
  EXPECT_EQ(nullptr, td->did);
  EXPECT_EQ(0, td->stackAux);
  EXPECT_EQ(0, memcmp(storage.data(), scripted::model.templateData, getDidSize()));
}

// Either output of getDelayStruct may be null. The count reports the model's single delay buffer,
// and the table pointer is the block's own delayBuffers array.
TEST(DidTemplate, DelayStructOutputsAreOptional) {
  BoundModel bound(&scripted::model);
  ModelInstance m;
  getDelayStruct(m.did, nullptr, nullptr);
  int count = 0;
  getDelayStruct(m.did, nullptr, &count);
  EXPECT_EQ(1, count);
  DelayBuffer* table = nullptr;
  getDelayStruct(m.did, &table, nullptr);
  EXPECT_EQ(reinterpret_cast<scripted::ModelData*>(m.did)->delayBuffers, table);
}

// Slots 2 and 5 keep their 7s and slot 1 becomes 1.0, while the others go to 0. Of the basic
// struct's words, only BS_inlineIntegration is cleared.
TEST(DidTemplate, InitializeTarvexStructKeepsTheTimeEvents) {
  TarvexStruct ts = {{7, 7, 7, 7, 7, 7}};
  BasicStruct bs{};
  for (int& w : bs.word) w = 3;
  InitializeTarvexStruct(&ts, &bs);
  const double expected[6] = {0, 1.0, 7, 0, 0, 7};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(expected[i], ts.value[i]) << i;
  for (int i = 0; i < basicStructSize; ++i)
    EXPECT_EQ(i == BS_inlineIntegration ? 0 : 3, bs.word[i]) << i;
}

// The second form also writes 0 through the flag pointer and marks jacobianFlagGiven. The first
// form stores the same pointers and sizes but clears jacobianFlagGiven.
TEST(DidTemplate, JacobianRegistration) {
  BoundModel bound(&scripted::model);
  ModelInstance m;
  double a[1], b[1], c[1], d[1];
  int flag = 9;
  SetKorvanJacobianPointers2(m.did, a, b, c, d, 1, 2, 3, 4, 5, 6, 7, &flag);
  EXPECT_EQ(0, flag);
  EXPECT_EQ(1, m.did->jacobianFlagGiven);
  EXPECT_EQ(a, m.did->jacobianA);
  EXPECT_EQ(d, m.did->jacobianD);
  EXPECT_EQ(7, m.did->jacobianSizes[6]);
  SetKorvanJacobianPointers(m.did, a, b, c, d, 1, 2, 3, 4, 5, 6, 7);
  EXPECT_EQ(0, m.did->jacobianFlagGiven);
}

// The keys arrive in the order their destructors run, so the test can check that order.
std::vector<int> destroyed;
void destroyObject(void* key) { destroyed.push_back(*static_cast<int*>(key)); }

// Runs the close once without and once with freeExternal. Either way it releases the delay storage
// and zeroes timers, relations, discrete and saved values and temporaries. The event times go back
// to -1e33 and restartBackupDone to 0.
TEST(DidReset, CloseResetsTheBlockAndReleasesItsBuffers) {
  BoundModel bound(&scripted::model);
  scripted::resetScript(nullptr);
  for (int freeExternal : {0, 1}) {
    ModelInstance m;
    ASSERT_EQ(0, m.initialize());
    scripted::ModelData* data = reinterpret_cast<scripted::ModelData*>(m.did);
    int keys[2] = {1, 2};
    data->externalObjects[0] = {&keys[0], destroyObject};
    data->externalObjects[1] = {&keys[1], destroyObject};
    data->timers[0].running = 1;
    data->relations[1].state = 3;
    data->discretePre[1][2] = 4;
    data->savedValues[1][0] = 5;
    data->temporaries[3] = 6;
    m.did->eventTime = m.did->lastEventTimeB = 2;
    m.did->restartBackupDone = 1;
    EXPECT_EQ(&keys[0], zulExternalObjectFirst(m.did));
    destroyed.clear();

    // With freeExternal set, the destructors run last-registered first (2, then 1) and the list is
    // emptied. Without it, no destructor runs and the objects stay registered.
    delayBuffersCloseNew(m.did, freeExternal);
    if (freeExternal) {
      EXPECT_EQ((std::vector<int>{2, 1}), destroyed);
      EXPECT_EQ(nullptr, zulExternalObjectFirst(m.did));
    } else {
      EXPECT_TRUE(destroyed.empty());
      EXPECT_EQ(&keys[0], zulExternalObjectFirst(m.did));
    }
    EXPECT_EQ(nullptr, data->delayBuffers[0].time);
    EXPECT_EQ(0, data->timers[0].running);
    EXPECT_EQ(0, data->relations[1].state);
    EXPECT_EQ(0.0, data->discretePre[1][2]);
    EXPECT_EQ(0.0, data->savedValues[1][0]);
    EXPECT_EQ(0.0, data->temporaries[3]);
    EXPECT_EQ(-1e33, m.did->eventTime);
    EXPECT_EQ(-1e33, m.did->lastEventTimeB);
    EXPECT_EQ(0, m.did->restartBackupDone);
    // This clears the table entries themselves, so the destructor pointers become null even when
    // close kept them.
    delayBuffersClearExternalTables(m.did);
    EXPECT_EQ(nullptr, data->externalObjects[1].destructor);
  }
  EXPECT_EQ(nullptr, zulExternalObjectFirst(nullptr));
}

// --- Run-record holder and the attached block ----------------------------------

BasicStruct* basicSeen = nullptr;
// Both this and the neighbouring globals are filled by recordRunRecords while the model evaluates,
// then compared after initialize returns.
TarvexStruct* tarvexSeen = nullptr;
double initialTimeSeen = -1;
int eventEvaluationSeen = -1;

// Called by the scripted model during a pass, so these getters are read inside an evaluation.
void recordRunRecords(const scripted::Pass*) {
  basicSeen = getBasicITarvexStruct();
  tarvexSeen = getTarvexStruct();
  initialTimeSeen = TarvexGetInitialTime();
  eventEvaluationSeen = currentEventEvaluation();
}

// Instance b's pair is registered, but while a evaluates, the getters return a's pair, a's initial
// time and event evaluation 1. Outside the evaluation they fall back to the registered pair and
// the template's initial time.
TEST(RunRecords, TheEvaluatedInstancesPairFirstThenTheRegisteredOne) {
  BoundModel bound(&scripted::model);
  ModelInstance a("a"), b("b");
  a.c->time = 3;
  scripted::resetScript(recordRunRecords);
  // Registered before a runs, so the evaluated instance has to take precedence over an existing
  // registration.
  setBasicStruct(&b.tarvexStruct, &b.basicStruct);
  ASSERT_EQ(0, a.initialize());
  EXPECT_EQ(&a.basicStruct, basicSeen);
  EXPECT_EQ(&a.tarvexStruct, tarvexSeen);
  EXPECT_EQ(3.0, initialTimeSeen);
  EXPECT_EQ(1, eventEvaluationSeen);

  // Outside an evaluation: the registered pair and the template's words.
  EXPECT_EQ(&b.basicStruct, getBasicITarvexStruct());
  EXPECT_EQ(&b.tarvexStruct, getTarvexStruct());
  EXPECT_EQ(&a.tarvexStruct, getDidTarvexStruct(a.did));
  EXPECT_EQ(&b.tarvexStruct, getDidTarvexStruct(nullptr));
  EXPECT_EQ(didOrTemplate(nullptr)->initialTime, TarvexGetInitialTime());
  // a's pair was never registered, so unregistering it leaves b's registration in place. Only
  // removing b's pair makes the getters return null.
  unregisterBasicStruct(&a.tarvexStruct, &a.basicStruct);
  EXPECT_EQ(&b.basicStruct, getBasicITarvexStruct());
  unregisterBasicStruct(&b.tarvexStruct, &b.basicStruct);
  EXPECT_EQ(nullptr, getBasicITarvexStruct());
  EXPECT_EQ(nullptr, getTarvexStruct());
}

}  // namespace
