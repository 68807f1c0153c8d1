// Logging to the importer: filtering, cutting, '%' and '#' handling, the
// prefix buffer and the per-thread message target.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "component_fixture.h"
#include "runtime/message_sink.h"

namespace {

// The format produces "50% done" and util_logger then doubles the '%', which is why the recorded
// text has "%%".
TEST(UtilLogger, PassesEverythingTheImporterNeeds) {
  TestInstance inst("tank");
  util_logger(inst.c, inst.c->instanceName, fmi2Warning, "", "%s: %d%% done", "fmi2DoStep", 50);
  ASSERT_EQ(inst.log.size(), 1u);
  const LoggedMessage& m = inst.log[0];
  EXPECT_EQ(m.environment, &inst);
  EXPECT_EQ(m.instanceName, "tank");
  EXPECT_EQ(m.status, fmi2Warning);
  EXPECT_EQ(m.category, "");
  EXPECT_EQ(m.text, "fmi2DoStep: 50%% done");
}

// Only fmi2OK is filtered by loggingOn, so 9 of the 10 combinations record one message and only OK
// with logging off records none.
TEST(UtilLogger, OkMessagesPassOnlyWithLoggingOn) {
  const fmi2Status statuses[] = {fmi2OK, fmi2Warning, fmi2Discard, fmi2Error, fmi2Fatal};
  for (int loggingOn : {0, 1}) {
    for (fmi2Status status : statuses) {
      SCOPED_TRACE(testing::Message() << "loggingOn " << loggingOn << " status " << status);
      TestInstance inst("i", loggingOn);
      util_logger(inst.c, inst.c->instanceName, status, "", "m");
      EXPECT_EQ(inst.log.size(), (loggingOn || status != fmi2OK) ? 1u : 0u);
    }
  }
}

struct CutCase {
  const char* name;
  std::string prefix;
  std::string text;
  std::string expected;
};

// Cutting happens before doubling: 2000 '%' are cut to 1022 and then doubled to 2044, and a
// 4-character prefix leaves room for 1018 characters of the message.
TEST(UtilLogger, ComposedTextIsCutAt1022CharactersBeforePercentDoubling) {
  const CutCase cases[] = {
      {"plain", "", std::string(2000, 'a'), std::string(1022, 'a')},
      {"percent", "", std::string(2000, '%'), std::string(2044, '%')},
      {"with prefix", "pre ", std::string(2000, 'b'), "pre " + std::string(1018, 'b')},
      {"exactly the limit", "", std::string(1022, 'c'), std::string(1022, 'c')},
  };
  for (const CutCase& cc : cases) {
    SCOPED_TRACE(cc.name);
    TestInstance inst;
    // Only cases with a prefix buffer one, so the other cases test the limit with nothing pending.
    if (!cc.prefix.empty()) util_buflogger(inst.c, "", fmi2OK, "", "%s", cc.prefix.c_str());
    util_logger(inst.c, inst.c->instanceName, fmi2OK, "", "%s", cc.text.c_str());
    ASSERT_EQ(inst.log.size(), 1u);
    EXPECT_EQ(inst.log[0].text, cc.expected);
  }
}

// Buffered pieces accumulate in order and are prepended once to the next message; the message
// after it gets none.
TEST(UtilBuflogger, PrefixPrecedesTheNextMessageOnce) {
  TestInstance inst;
  util_buflogger(inst.c, "", fmi2OK, "", "a=%d ", 1);
  util_buflogger(inst.c, "", fmi2OK, "", "b ");
  util_logger(inst.c, inst.c->instanceName, fmi2OK, "", "x");
  util_logger(inst.c, inst.c->instanceName, fmi2OK, "", "y");
  EXPECT_EQ(inst.texts(), (std::vector<std::string>{"a=1 b x", "y"}));
}

// The prefix holds 254 characters: 200 + 54 fit and precede "x", one more character drops
// everything collected, as does a single 300-character piece or buffering an empty text.
TEST(UtilBuflogger, OverflowOrEmptyTextDropsThePendingPrefix) {
  struct Case {
    const char* name;
    std::vector<std::string> buffered;
    std::string expected;  // of the message "x" sent afterwards
  };
  const Case cases[] = {
      {"fills exactly", {std::string(200, 'p'), std::string(54, 'q')},
       std::string(200, 'p') + std::string(54, 'q') + "x"},
      {"one too many", {std::string(200, 'p'), std::string(55, 'q')}, "x"},
      {"single overlong", {std::string(300, 'p')}, "x"},
      {"empty text", {"keep? ", ""}, "x"},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    TestInstance inst;
    for (const std::string& b : cs.buffered) util_buflogger(inst.c, "", fmi2OK, "", "%s", b.c_str());
    util_logger(inst.c, inst.c->instanceName, fmi2OK, "", "x");
    ASSERT_EQ(inst.log.size(), 1u);
    EXPECT_EQ(inst.log[0].text, cs.expected);
  }
}

// At fmi2OK with logging off, the piece is discarded rather than kept for later, while the warning
// piece is still prefixed to the next warning.
TEST(UtilBuflogger, NothingIsCollectedAtOkWhileLoggingIsOff) {
  TestInstance inst("i", 0);
  util_buflogger(inst.c, "", fmi2OK, "", "hidden ");
  util_buflogger(inst.c, "", fmi2Warning, "", "shown ");
  util_logger(inst.c, inst.c->instanceName, fmi2Warning, "", "w");
  EXPECT_EQ(inst.texts(), (std::vector<std::string>{"shown w"}));
}

// A component whose prefix end is null, or one copied byte for byte from another, must start with
// an empty prefix and must not disturb the other component's pending text.
TEST(UtilBuflogger, ARecordWithoutItsOwnPrefixPositionStartsEmpty) {
  TestInstance original;
  util_buflogger(original.c, "", fmi2OK, "", "zz ");

  // A zeroed record and a byte copy of another record.
  TestInstance zeroed;
  zeroed.c->logPrefixEnd = nullptr;
  util_buflogger(zeroed.c, "", fmi2OK, "", "ab");
  util_logger(zeroed.c, zeroed.c->instanceName, fmi2OK, "", "c");
  EXPECT_EQ(zeroed.texts(), (std::vector<std::string>{"abc"}));

  TestInstance copy;
  const fmi2CallbackFunctions* functions = copy.c->functions;
  char* name = copy.c->instanceName;
  // Copies the original's pending prefix state too, then restores the copy's own callbacks and
  // name so its messages still reach the copy's log.
  memcpy(copy.c, original.c, sizeof(Component));
  copy.c->functions = functions;
  copy.c->instanceName = name;
  util_buflogger(copy.c, "", fmi2OK, "", "q ");
  util_logger(copy.c, copy.c->instanceName, fmi2OK, "", "r");
  EXPECT_EQ(copy.texts(), (std::vector<std::string>{"q r"}));

  // The original's pending "zz " is still intact after the copy logged.
  util_logger(original.c, original.c->instanceName, fmi2OK, "", "s");
  EXPECT_EQ(original.texts(), (std::vector<std::string>{"zz s"}));
}

// Severity 0 maps to OK, 1 to Warning and every other value, negative ones included, to Error; the
// message goes to the target instance with an empty category and that instance's name.
TEST(FmuLogger, SeveritiesMapToStatuses) {
  const struct {
    int severity;
    fmi2Status status;
  } cases[] = {{0, fmi2OK}, {1, fmi2Warning}, {2, fmi2Error}, {7, fmi2Error}, {-1, fmi2Error}};
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.severity);
    TestInstance inst;
    // Sets this thread's message target for the block; without it fmu_logger has nowhere to send.
    MessageTargetScope target(inst.c);
    fmu_logger("m", 1, cs.severity);
    ASSERT_EQ(inst.log.size(), 1u);
    EXPECT_EQ(inst.log[0].status, cs.status);
    EXPECT_EQ(inst.log[0].category, "");
    EXPECT_EQ(inst.log[0].instanceName, "inst");
  }
}

// Model texts have both '#' and '%' doubled; the 5000-character text comes out as exactly 1022
// '#'; a second argument of 0 buffers the text for the next message, and a null text logs an empty
// message.
TEST(FmuLogger, ModelTextsHaveHashAndPercentDoubled) {
  TestInstance inst;
  MessageTargetScope target(inst.c);
  fmu_logger("x#r1# at 5%", 1, 0);
  fmu_logger(std::string(5000, '#').c_str(), 1, 0);  // cut, never overrun
  fmu_logger("buffered ", 0, 0);
  fmu_logger("sent", 1, 1);
  fmu_logger(nullptr, 1, 0);
  EXPECT_EQ(inst.texts(), (std::vector<std::string>{"x##r1## at 5%%", std::string(1022, '#'),
                                                    "buffered sent", ""}));
}

// With no target set on this thread, even a severity-2 message is lost.
TEST(FmuLogger, WithoutTargetMessagesAreDropped) {
  TestInstance inst;
  ASSERT_EQ(util_message_target(), nullptr);
  fmu_logger("lost", 1, 2);
  EXPECT_TRUE(inst.log.empty());
}

TEST(FmuLogger, TheTargetIsPerThread) {
  TestInstance a("A"), b("B");
  std::atomic<int> step{0};
  auto worker = [&step](TestInstance* inst, const char* text) {
    MessageTargetScope target(inst->c);
    // The counter reaches 2 once both targets are set and 4 once both threads have logged, so
    // neither scope ends while the other thread is still logging; a shared target would mix the
    // two logs.
    step++;
    while (step < 2) std::this_thread::yield();  // both targets set
    for (int i = 0; i < 500; ++i) fmu_logger(text, 1, 0);
    step++;
    while (step < 4) std::this_thread::yield();  // both still set
  };
  std::thread ta(worker, &a, "from A"), tb(worker, &b, "from B");
  ta.join();
  tb.join();
  EXPECT_EQ(a.texts(), std::vector<std::string>(500, "from A"));
  EXPECT_EQ(b.texts(), std::vector<std::string>(500, "from B"));
  // After the threads finish, the main thread's target is still unset.
  EXPECT_EQ(util_message_target(), nullptr);
}

}  // namespace
