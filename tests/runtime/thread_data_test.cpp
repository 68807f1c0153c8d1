// The per-thread record: creation on first use, pools on first use, release
// when the thread ends.

#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

#include "../fmi/component_fixture.h"
#include "armed_evaluation.h"
#include "runtime/messages.h"
#include "runtime/temporary_pools.h"

namespace {

// Runs f on a newly started thread and waits for it to end, so the body starts on a thread that
// has never used its per-thread record.
template <typename F>
void onFreshThread(F f) {
  std::thread t(f);
  t.join();
}

// Each pool must exist at its full size: the end pointer minus the pool's start (from the start
// mark, or Startsimplestring for simple strings) must equal the matching size constant. ASSERT
// stops early when the record or the real pool is missing, because the differences below would
// then be meaningless.
void expectPoolsExist(const ThreadData* td) {
  ASSERT_NE(td, nullptr);
  ASSERT_NE(td->EndRealbuffer, nullptr);
  EXPECT_EQ(td->EndRealbuffer - td->startMark.place.Realbuffer, realPoolSize);
  EXPECT_EQ(td->EndIntegerbuffer - td->startMark.place.Integerbuffer, integerPoolSize);
  EXPECT_EQ(td->EndSizebuffer - td->startMark.place.Sizebuffer, sizePoolSize);
  EXPECT_EQ(td->EndStringbuffer - td->startMark.place.Stringbuffer, stringPoolSize);
  EXPECT_EQ(td->Endsimplestring - td->Startsimplestring, simpleStringPoolSize);
}

// ZULFindThreadData only looks up and gives null on a fresh thread, while ZUL_GetThreadData
// creates the record; the new record must be all zero bytes, and later calls to either function
// must return the same pointer.
TEST(ThreadRecord, CreatedZeroedOnFirstUseAndKeptForTheThread) {
  onFreshThread([] {
    EXPECT_EQ(ZULFindThreadData(), nullptr);
    ThreadData* td = ZUL_GetThreadData();
    ASSERT_NE(td, nullptr);
    ThreadData zero;
    memset(&zero, 0, sizeof zero);
    EXPECT_EQ(memcmp(td, &zero, sizeof zero), 0);
    EXPECT_EQ(ZUL_GetThreadData(), td);
    EXPECT_EQ(ZULFindThreadData(), td);
  });
}

// Each worker waits until both have fetched their record, so both records are alive at the same
// time and one block cannot be reused for the other; neither may be the main thread's record.
TEST(ThreadRecord, EachThreadHasItsOwnRecord) {
  std::atomic<int> arrived{0};
  ThreadData* records[2] = {};
  auto worker = [&](int i) {
    records[i] = ZUL_GetThreadData();
    arrived++;
    while (arrived < 2) std::this_thread::yield();
  };
  std::thread a(worker, 0), b(worker, 1);
  a.join();
  b.join();
  EXPECT_NE(records[0], records[1]);
  EXPECT_NE(records[0], ZUL_GetThreadData());
}

// Names one pool operation, so that SCOPED_TRACE shows which operation failed.
struct FirstUse {
  const char* name;
  void (*use)();
};

// The list includes the mark operations and both string helpers, so every kind of first use is
// covered. The helpers also check their own results: a non-null buffer, and a copy equal to "abc".
const FirstUse firstUses[] = {
    {"AllocateRealbuffer", [] { AllocateRealbuffer(1); }},
    {"AllocateIntegerbuffer", [] { AllocateIntegerbuffer(1); }},
    {"AllocateSizebuffer", [] { AllocateSizebuffer(1); }},
    {"AllocateStringbuffer", [] { AllocateStringbuffer(1); }},
    {"AllocateSimpleString", [] { AllocateSimpleString(1); }},
    {"PushMark", [] { PushMark(); }},
    {"PopMarkMarks", [] { PopMarkMarks(); }},
    {"PopAllMarks", [] { PopAllMarks(); }},
    {"GetStringMark", [] { GetStringMark(); }},
    {"ModelicaAllocateStringWithErrorReturn",
     [] { EXPECT_NE(ModelicaAllocateStringWithErrorReturn(5), nullptr); }},
    {"ModelicaDuplicateStringWithErrorReturn",
     [] { EXPECT_STREQ(ModelicaDuplicateStringWithErrorReturn("abc"), "abc"); }},
};

TEST(ThreadRecord, FirstUseOfAnyPoolOperationCreatesAllPools) {
  for (const FirstUse& fu : firstUses) {
    SCOPED_TRACE(fu.name);
    // A fresh thread per entry makes that operation the thread's first pool use. The record is
    // then read with ZULFindThreadData, so the check itself creates nothing.
    onFreshThread([&] {
      fu.use();
      const ThreadData* td = ZULFindThreadData();
      expectPoolsExist(td);
    });
  }
}

TEST(ThreadRecord, FreedPoolsAreCreatedAgainOnNextUse) {
  onFreshThread([] {
    AllocateRealbuffer(100);
    ThreadData* td = ZULFindThreadData();
    // EnsureMarkFree3 frees the pools but keeps the record: the same pointer is still found, with
    // EndRealbuffer and stringmark back at null.
    EnsureMarkFree3();
    EXPECT_EQ(ZULFindThreadData(), td);
    EXPECT_EQ(td->EndRealbuffer, nullptr);
    EXPECT_EQ(td->stringmark, nullptr);
    EXPECT_NE(AllocateRealbuffer(1), nullptr);
    expectPoolsExist(td);
  });
}

// The shape of a model evaluation: a mark, real and simple-string allocations, a model-level call,
// and a compiled frame whose assertion fails, so the run ends through the error path.
void modelLikeWork(void*) {
  PushMark();
  AllocateRealbuffer(1000);
  AllocateSimpleString(20);
  modelLevelCall("f(1)");
  compiledFrame("Pkg.f", [](void*) { TarvexAssert(0, "x>0", "failed"); }, nullptr);
}

TEST(ThreadRecord, AnEndedThreadReleasesItsRecordAndPools) {
  // The main thread's record is created first so that it is part of the baseline count.
  ZUL_GetThreadData();
  int before = ZULThreadRecordCount();
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i)
    workers.emplace_back([] {
      TestInstance inst;
      MessageTargetScope target(inst.c);
      EXPECT_TRUE(runArmed(inst.did, modelLikeWork));
      EXPECT_EQ(inst.did->errorFlag, 1);
      // Detaches the instance before the thread ends; after the joins the count must be back at
      // the baseline, even though every run ended with an error.
      ZULPropagateDidToThread(nullptr);
    });
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(ZULThreadRecordCount(), before);

  onFreshThread([before] {
    AllocateRealbuffer(1);
    EXPECT_EQ(ZULThreadRecordCount(), before + 1);
    ZULReleaseThreadData();
    EXPECT_EQ(ZULFindThreadData(), nullptr);
    EXPECT_EQ(ZULThreadRecordCount(), before);
  });
  // The fresh thread's record was released explicitly before it ended, and ending the thread must
  // not lower the count further.
  EXPECT_EQ(ZULThreadRecordCount(), before);
}

TEST(ThreadRecord, BlockAttachment) {
  TestInstance inst;
  ThreadData* td = ZULPropagateDidToThread(inst.did);
  EXPECT_EQ(td, ZUL_GetThreadData());
  EXPECT_EQ(td->did, inst.did);
  EXPECT_EQ(getBasicITarvexStruct(), &inst.basicStruct);
  EXPECT_EQ(getTarvexStruct(), &inst.tarvexStruct);
  ZULPropagateDidToThread(nullptr);
  EXPECT_EQ(td->did, nullptr);

  // Without a block, the most recently registered pair, until it is released.
  TarvexStruct ts{};
  BasicStruct bs{};
  // With no did attached, the registered pair is found through both getters, and unregistering it
  // makes the lookup null again.
  setBasicStruct(&ts, &bs);
  EXPECT_EQ(getBasicITarvexStruct(), &bs);
  EXPECT_EQ(getDidTarvexStruct(nullptr), &ts);
  unregisterBasicStruct(&ts, &bs);
  EXPECT_EQ(getBasicITarvexStruct(), nullptr);
}

// A pair registered on one thread is not another thread's; releasing it on
// any thread clears it on the thread that registered it.
TEST(ThreadRecord, RegisteredPairsBelongToTheirThread) {
  TarvexStruct ts{};
  BasicStruct bs{};
  setBasicStruct(&ts, &bs);
  onFreshThread([&] {
    EXPECT_EQ(getBasicITarvexStruct(), nullptr);
    TarvexStruct own{};
    BasicStruct ownFlags{};
    setBasicStruct(&own, &ownFlags);
    EXPECT_EQ(getBasicITarvexStruct(), &ownFlags);
    // Releases the main thread's pair from the worker; the worker's own registration must be
    // untouched.
    unregisterBasicStruct(&ts, &bs);
    EXPECT_EQ(getTarvexStruct(), &own);
  });
  // Back on the main thread, the pair released on the other thread is gone here too.
  EXPECT_EQ(getBasicITarvexStruct(), nullptr);
  EXPECT_EQ(getTarvexStruct(), nullptr);
}

}  // namespace
