/*
 * Tests the per-system tag table that names nonlinear systems, and the summary printed from the
 * model's residue, Jacobian and call counters. A run registered with the 0x20000 message flag lets
 * nonlinearSummarySetTag store a tag, and the first accepted system count fixes the table's
 * capacity. The table is shared across threads, so every test clears it on entry and exit.
 * printNonlinearSummary prints one row per named system whose count matches the model's, with
 * columns sized over all systems.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "diagnostics/nonlinear_summary.h"
#include "report_fixture.h"
#include "runtime/did.h"

namespace {

// Registers a run whose message flags are given, and starts from an empty
// tag table.
struct RunFlags {
  TarvexStruct tarvex{};
  BasicStruct basic{};
  // Sets the flags before registering, so the run is seen with them from its first call, and
  // empties the table left by any earlier test.
  explicit RunFlags(int flags) {
    basic.word[BS_messageFlags] = flags;
    setBasicStruct(&tarvex, &basic);
    nonlinearSummaryClear();
  }
  // Unregisters and clears again, so a failing test cannot leave tags or a capacity behind for the
  // next one.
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
  // A "Tag: " prefix is stripped and only the first tag for a system is kept, so the second call
  // for system 3 changes nothing.
  nonlinearSummarySetTag(14, 3, "Tag: simulation.nonlinear[2]");
  nonlinearSummarySetTag(14, 3, "Tag: something else");
  // Index 14 equals the count and is accepted; text without the prefix is stored whole.
  nonlinearSummarySetTag(14, 14, "plain name");
  EXPECT_EQ(nonlinearSummaryCapacity(), 14);
  EXPECT_EQ(nonlinearSummaryCount(), 2);
  EXPECT_EQ(tagOf(3), "simulation.nonlinear[2]");
  EXPECT_EQ(tagOf(14), "plain name");
  EXPECT_EQ(tagOf(1), "<none>");
}

TEST(NonlinearSummary, IgnoresWhatItCannotStore) {
  {
    // Without the summary flag nothing is stored, and the capacity stays 0.
    RunFlags run(0x10000);  // summary not requested
    nonlinearSummarySetTag(14, 1, "Tag: a");
    EXPECT_EQ(nonlinearSummaryCapacity(), 0);
  }
  RunFlags run(0x20000);
  // Index 0, an index above the count (15 > 14), a count of zero and null text are all dropped.
  nonlinearSummarySetTag(14, 0, "Tag: zero");
  nonlinearSummarySetTag(14, 15, "Tag: beyond");
  nonlinearSummarySetTag(0, 1, "Tag: no systems");
  nonlinearSummarySetTag(14, 2, nullptr);
  EXPECT_EQ(nonlinearSummaryCount(), 0);
  nonlinearSummarySetTag(14, 2, "Tag: two");
  // Once the capacity is 14, a call made for 10 systems is ignored, even for an unused index.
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
  // Index 5 is the first character after "Tag: ", so the caller's buffer now reads "Xirst", while
  // the stored copy still reads "first".
  buffer[5] = 'X';
  EXPECT_EQ(tagOf(1), "first");
}

// Instances on several threads register their systems at the same time,
// each thread with the run records of its own instance.
TEST(NonlinearSummary, ConcurrentRegistration) {
  // The main thread's run sets the flag and clears the table; each worker registers a run of its
  // own below.
  RunFlags run(0x20000);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      TarvexStruct tarvex{};
      BasicStruct basic{};
      basic.word[BS_messageFlags] = 0x20000;
      setBasicStruct(&tarvex, &basic);
      // Four threads tag the same 14 systems, and duplicates are ignored, so the count ends at 14,
      // not 56.
      for (int k = 1; k <= 14; ++k) nonlinearSummarySetTag(14, k, "Tag: system");
      unregisterBasicStruct(&tarvex, &basic);
    });
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(nonlinearSummaryCapacity(), 14);
  EXPECT_EQ(nonlinearSummaryCount(), 14);
}

// The summary table over three systems, the second without a name.
class SummaryTable : public ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    basic.word[BS_messageFlags] = 0x20000;
    nonlinearSummaryClear();
    // Per system: residues, Jacobian counts (negative means numeric columns) and calls; system 2
    // is never named.
    const int residueCounts[] = {40, 5, 7}, jacobianCounts[] = {-12, 0, 3}, callCounts[] = {10, 1, 2};
    for (int i = 0; i < 3; ++i) {
      residues[i] = residueCounts[i];
      jacobians[i] = jacobianCounts[i];
      calls[i] = callCounts[i];
    }
    model.nonlinearSystemCount = 3;
    model.nonlinearResidualCounts = residues;
    model.nonlinearJacobianCounts = jacobians;
    model.nonlinearCallCounts = calls;
  }
  void TearDown() override {
    nonlinearSummaryClear();
    ReportTest::TearDown();
  }
  NlCounter residues[3], jacobians[3], calls[3];
};

// Numeric Jacobian columns count down: -12 with 40 residues are 28
// iterations and no Jacobian.
TEST_F(SummaryTable, RowsOfNamedSystems) {
  // System 2 has no tag, so its row is left out even though its counters exist.
  nonlinearSummarySetTag(3, 1, "Tag: init.nonlinear[1]");
  nonlinearSummarySetTag(3, 3, "Tag: sim.nl");
  // The tag column is as wide as "init.nonlinear[1]". sim.nl has a positive Jacobian count, so its
  // iterations equal its 7 residues and its Jacobians show as 3.
  printNonlinearSummary();
  EXPECT_EQ(
      "\nNonlinear solver summary, accumulated amounts:\n"
      " Tag              , Calls, Residues, Iterations, Jacobians\n"
      " init.nonlinear[1]:    10,       40,         28,         0\n"
      " sim.nl           :     2,        7,          7,         3\n"
      "To also log used CPU-times enable Advanced.GenerateBlockTimers.\n"
      "\n",
      output());
}

TEST_F(SummaryTable, WidthsFollowTheLargestCounts) {
  // The unnamed row and the unprinted row still widen the columns: 1234567890 makes Residues 10
  // wide, and 1234567 makes Calls 7 wide.
  residues[1] = 1234567890;
  calls[0] = 1234567;
  // Only system 2 is named; with Jacobian count 0, its iterations equal its residues, and "ab" is
  // padded to the width of "Tag".
  nonlinearSummarySetTag(3, 2, "ab");
  printNonlinearSummary();
  EXPECT_EQ(
      "\nNonlinear solver summary, accumulated amounts:\n"
      " Tag ,   Calls,   Residues, Iterations, Jacobians\n"
      " ab  :       1, 1234567890, 1234567890,         0\n"
      "To also log used CPU-times enable Advanced.GenerateBlockTimers.\n"
      "\n",
      output());
}

TEST_F(SummaryTable, NothingWithoutNamesOrMatchingCounters) {
  printNonlinearSummary();  // no names
  EXPECT_EQ("", output());
  // This fixes the capacity at 2 while the model has 3 systems, so nothing matches.
  nonlinearSummarySetTag(2, 1, "Tag: two systems");  // named for another count
  printNonlinearSummary();
  EXPECT_EQ("", output());
  // Clearing resets the capacity, so the count of 3 can be accepted.
  nonlinearSummaryClear();
  nonlinearSummarySetTag(3, 1, "Tag: a");
  // Without call counters there is nothing to print, even with a named system.
  model.nonlinearCallCounts = nullptr;
  printNonlinearSummary();
  EXPECT_EQ("", output());
}

}  // namespace
