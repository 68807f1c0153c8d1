#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "diagnostics/nonlinear_summary.h"
#include "runtime/did.h"

namespace {

// Registers a run whose message flags are given, and starts from an empty
// tag table.
struct RunFlags {
  TarvexStruct tarvex{};
  BasicStruct basic{};
  explicit RunFlags(int flags) {
    basic.word[BS_messageFlags] = flags;
    setBasicStruct(&tarvex, &basic);
    nonlinearSummaryClear();
  }
  ~RunFlags() {
    unregisterBasicStruct(&tarvex, &basic);
    nonlinearSummaryClear();
  }
};

std::string tagOf(int system) {
  const char* t = nonlinearSummaryTag(system);
  return t ? t : "<none>";
}

TEST(NonlinearSummary, RemembersFirstTagPerSystem) {
  RunFlags run(0x20000);
  nonlinearSummarySetTag(14, 3, "Tag: simulation.nonlinear[2]");
  nonlinearSummarySetTag(14, 3, "Tag: something else");
  nonlinearSummarySetTag(14, 14, "plain name");
  EXPECT_EQ(nonlinearSummaryCapacity(), 14);
  EXPECT_EQ(nonlinearSummaryCount(), 2);
  EXPECT_EQ(tagOf(3), "simulation.nonlinear[2]");
  EXPECT_EQ(tagOf(14), "plain name");
  EXPECT_EQ(tagOf(1), "<none>");
}

TEST(NonlinearSummary, IgnoresWhatItCannotStore) {
  {
    RunFlags run(0x10000);  // summary not requested
    nonlinearSummarySetTag(14, 1, "Tag: a");
    EXPECT_EQ(nonlinearSummaryCapacity(), 0);
  }
  RunFlags run(0x20000);
  nonlinearSummarySetTag(14, 0, "Tag: zero");
  nonlinearSummarySetTag(14, 15, "Tag: beyond");
  nonlinearSummarySetTag(0, 1, "Tag: no systems");
  nonlinearSummarySetTag(14, 2, nullptr);
  EXPECT_EQ(nonlinearSummaryCount(), 0);
  nonlinearSummarySetTag(14, 2, "Tag: two");
  nonlinearSummarySetTag(10, 4, "Tag: other count");
  EXPECT_EQ(nonlinearSummaryCapacity(), 14);
  EXPECT_EQ(nonlinearSummaryCount(), 1);
  EXPECT_EQ(tagOf(4), "<none>");
}

// The tag text is copied: the caller's buffer may change afterwards.
TEST(NonlinearSummary, KeepsItsOwnCopy) {
  RunFlags run(0x20000);
  char buffer[32] = "Tag: first";
  nonlinearSummarySetTag(2, 1, buffer);
  buffer[5] = 'X';
  EXPECT_EQ(tagOf(1), "first");
}

// Instances on several threads register their systems at the same time,
// each thread with the run records of its own instance.
TEST(NonlinearSummary, ConcurrentRegistration) {
  RunFlags run(0x20000);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      TarvexStruct tarvex{};
      BasicStruct basic{};
      basic.word[BS_messageFlags] = 0x20000;
      setBasicStruct(&tarvex, &basic);
      for (int k = 1; k <= 14; ++k) nonlinearSummarySetTag(14, k, "Tag: system");
      unregisterBasicStruct(&tarvex, &basic);
    });
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(nonlinearSummaryCapacity(), 14);
  EXPECT_EQ(nonlinearSummaryCount(), 14);
}

}  // namespace
