// Time events, sample events, memory vectors and the step prediction.

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "../fmi/component_fixture.h"
#include "armed_evaluation.h"
#include "runtime/model_interface.h"
#include "runtime/event_storage.h"
#include "runtime/events.h"
#include "runtime/step_prediction.h"

namespace {

std::string timeEventText(double t) {
  char text[100];
  snprintf(text, sizeof text, "Time event at time: %.16G", t);
  return text;
}

TEST(RegisterTimeEvent, EarliestWinsAndNearbyLaterCandidatesReplaceIt) {
  double S[6] = {0, 1, 1e100, 0, 0, 0};
  const double tol5 = 5 * 1.3322676295501878e-15;
  const struct {
    double t;
    double next;
    double earliest;
  } steps[] = {
      {5, 5, 5},                                       // nothing registered: taken
      {5 + 0.5 * tol5, 5 + 0.5 * tol5, 5},             // within the tolerance above: replaces
      {6, 5 + 0.5 * tol5, 5},                          // clearly later: ignored
      {5 + 1.2 * tol5, 5 + 0.5 * tol5, 5},             // not earlier than the registered event
      {4, 4, 4},                                       // earlier: taken
      {4 - 1e-16, 4, 4 - 1e-16},                       // barely earlier: only the candidate moves
  };
  for (const auto& s : steps) {
    registerTimeEvent(s.t, S);
    EXPECT_EQ(S[2], s.next) << s.t;
    EXPECT_EQ(S[5], s.earliest) << s.t;
  }
  registerTimeEvent(1, nullptr);  // no run record: nothing to do

  // The time scale of the samples widens the tolerance.
  double scaled[6] = {0, 1, 1e100, 1e3, 0, 0};
  registerTimeEvent(5, scaled);
  registerTimeEvent(5 + 1e-13, scaled);
  EXPECT_EQ(scaled[2], 5 + 1e-13);
}

TEST(RegisterTimeEvent, CurrentUsesTheAttachedInstance) {
  TestInstance inst;
  inst.tarvexStruct.value[2] = 1e100;
  ZULPropagateDidToThread(inst.did);
  registerTimeEventCurrent(3.5);
  EXPECT_EQ(inst.tarvexStruct.value[2], 3.5);
  ZULPropagateDidToThread(nullptr);
}

TEST(SampleCount, NextInstantNumber) {
  EXPECT_EQ(sampleCount(2.5, 0, 1), 4);
  EXPECT_EQ(sampleCount(2, 0, 1), 3);
  EXPECT_EQ(sampleCount(0, 0, 0.1), 1);
}

struct TimeEventCase {
  const char* name;
  double time;
  int state;
  int raise;
  int log;
  // expected
  int newState;
  int changed;
  int event;
  double registered;  // S[2] afterwards
  bool logged;
};

const TimeEventCase timeEventCases[] = {
    {"ahead: registers the time", 1, 0, 1, 1, 0, 0, 0, 2, false},
    {"reached", 2, 0, 1, 1, 1, 1, 1, 1e100, true},
    {"just below counts as reached", 2 - 1e-14, 0, 1, 1, 1, 1, 1, 1e100, true},
    {"just outside the tolerance is ahead", 2 - 1e-13, 0, 1, 1, 0, 0, 0, 2, false},
    {"reached without raise or log", 2.5, 0, 0, 0, 1, 1, 0, 1e100, false},
    {"already reached", 3, 1, 1, 1, 1, 0, 0, 1e100, false},
    {"time went back", 1, 1, 1, 1, 0, 1, 1, 2, false},
    {"time went back without raise", 1, 1, 0, 1, 0, 1, 0, 2, false},
};

TEST(TimeEvent, StateOfTimeReachedTable) {
  for (const TimeEventCase& c : timeEventCases) {
    TestInstance inst;
    MessageTargetScope target(inst.c);
    double S[6] = {0, 1, 1e100, 0, 0, 0};
    int state = c.state, changed = 0, event = 0;
    EXPECT_EQ(timeEvent(2, 0, S, c.time, 0, &event, &changed, c.log, c.raise, &state), 0);
    EXPECT_EQ(state, c.newState) << c.name;
    EXPECT_EQ(changed, c.changed) << c.name;
    EXPECT_EQ(event, c.event) << c.name;
    EXPECT_EQ(S[2], c.registered) << c.name;
    std::vector<std::string> expected;
    if (c.logged) expected.push_back(timeEventText(c.time));
    EXPECT_EQ(inst.texts(), expected) << c.name;
  }
  // Without an event flag or a state there is nothing to keep.
  int state = 0, event = 0;
  double S[6] = {0, 1, 1e100, 0, 0, 0};
  timeEvent(2, 0, S, 1, 0, nullptr, nullptr, 0, 1, &state);
  timeEvent(2, 0, S, 3, 0, &event, nullptr, 0, 1, nullptr);
  EXPECT_EQ(S[2], 1e100);
  EXPECT_EQ(event, 0);
  // changedFlag is optional.
  timeEvent(2, 0, S, 3, 0, &event, nullptr, 0, 1, &state);
  EXPECT_EQ(state, 1);
}

TEST(Memory, VectorsOnlyAndTheFirstElement) {
  double memory[3] = {4, 5, 6};
  EXPECT_EQ(getMemory(memory, 3, 1), 4);
  EXPECT_EQ(putMemory(0, memory, 1, 3, 9), 0);
  EXPECT_EQ(memory[0], 4);
  EXPECT_EQ(putMemory(1, memory, 1, 3, 9), 0);
  EXPECT_EQ(memory[0], 9);

  const struct {
    void (*call)();
    const char* text;
  } errors[] = {
      {[] { double m = 1; getMemory(&m, 1, 1); }, "Memory argument to getMemory must be a vector."},
      {[] { double m = 1; putMemory(1, &m, 1, 1, 2); },
       "Memory argument to putMemory must be a vector."},
  };
  for (const auto& e : errors) {
    TestInstance inst;
    MessageTargetScope target(inst.c);
    EXPECT_TRUE(runArmed(inst.did, [](void* f) { reinterpret_cast<void (*)()>(f)(); },
                         reinterpret_cast<void*>(e.call)));
    ASSERT_GE(inst.log.size(), 2u);
    EXPECT_EQ(inst.log[1].text, e.text);
    ZULPropagateDidToThread(nullptr);
  }
}

// A model data block with two relations, two samples and the step
// prediction's tables, bound as the library's model for a test.
struct EventBlock {
  Did base;
  RelationSlot relations[2];
  double sampleCounters[4];
  int sampleActive[4];
  EventPrediction prediction;
  double history[4][4];
};

class EventModel : public ::testing::Test {
 public:
  void SetUp() override {
    previous_ = tvxModel;
    model_.dimensions.nrel = 2;
    model_.templateData = &template_.base;
    model_.didSize = sizeof(EventBlock);
    model_.layout.relations = offsetof(EventBlock, relations);
    model_.layout.sampleCounters = offsetof(EventBlock, sampleCounters);
    model_.layout.sampleActive = offsetof(EventBlock, sampleActive);
    model_.layout.sampleSlotCount = 4;
    model_.layout.eventPrediction = offsetof(EventBlock, prediction);
    model_.layout.indicatorHistory = offsetof(EventBlock, history);
    tvxModel = &model_;
    block.base.tarvexStruct = &run;
    block.base.basicStruct = &flags;
    block.base.restartIteration = 1;
    run.value[TS_nextTimeEvent] = 1e100;
    target_ = new MessageTargetScope(inst.c);
    ZULPropagateDidToThread(&block.base);
  }
  void TearDown() override {
    ZULPropagateDidToThread(nullptr);
    delete target_;
    tvxModel = previous_;
  }

  // Runs f inside an armed evaluation of the block; true when it raised an error.
  bool raises(void (*f)(EventModel*)) {
    struct Call {
      void (*f)(EventModel*);
      EventModel* self;
    } call = {f, this};
    return runArmed(&block.base, [](void* a) {
      Call* c = static_cast<Call*>(a);
      c->f(c->self);
    }, &call);
  }

  EventBlock block{};
  TarvexStruct run{};
  BasicStruct flags{};
  TestInstance inst;

 private:
  const ModelInterface* previous_ = nullptr;
  ModelInterface model_{};
  EventBlock template_{};
  MessageTargetScope* target_ = nullptr;
};

TEST_F(EventModel, SampleStartsAtTheNextInstantAndFiresOnIt) {
  // Initial call at 1.2: the counter starts at the instant 1.5 (counter 4).
  EXPECT_EQ(sampleEvent(&block.base, 1.2, 0, 0.5, 0, 1, 1), 0);
  EXPECT_EQ(block.sampleCounters[0], 4);
  EXPECT_EQ(block.sampleCounters[1], 4);
  EXPECT_EQ(block.sampleActive[0], 1);
  EXPECT_EQ(run.value[TS_nextTimeEvent], 1.5);

  // At the instant, within the relative tolerance below it, it fires and
  // offers the next instant.
  run.value[TS_nextTimeEvent] = 1e100;
  EXPECT_EQ(sampleEvent(&block.base, 1.5 - 1e-14, 0, 0.5, 0, 0, 1), 1);
  EXPECT_EQ(block.sampleCounters[1], 5);
  EXPECT_EQ(run.value[TS_nextTimeEvent], 2.0);
  EXPECT_TRUE(inst.log.empty());  // no event messages asked for

  // Only the first pass of an event iteration reports it.
  block.base.restartIteration = 2;
  EXPECT_EQ(sampleEvent(&block.base, 1.5, 0, 0.5, 0, 0, 1), 0);
  block.base.restartIteration = 1;

  // A start after the current time is the first instant.
  EXPECT_EQ(sampleEvent(&block.base, 1.2, 2, 0.5, 2, 1, 1), 0);
  EXPECT_EQ(block.sampleCounters[2], 1);
  EXPECT_EQ(run.value[TS_sampleTimeScale], 2);

  // initMode 2 answers 0 and touches nothing; evaluate 0 only starts the counter.
  block.sampleCounters[2] = 0;
  block.sampleCounters[3] = 7;
  EXPECT_EQ(sampleEvent(&block.base, 1.2, 2, 0.5, 2, 2, 1), 0);
  EXPECT_EQ(block.sampleCounters[2], 0);
  EXPECT_EQ(sampleEvent(&block.base, 1.2, 2, 0.5, 2, 0, 0), 0);
  EXPECT_EQ(block.sampleCounters[2], 0);
  EXPECT_EQ(sampleEvent(&block.base, 1.2, 2, 0.5, 2, 1, 0), 0);
  EXPECT_EQ(block.sampleCounters[2], 1);
  EXPECT_EQ(block.sampleCounters[3], 7);
}

TEST_F(EventModel, SampleMessageAndCatchUp) {
  flags.word[BS_messageFlags] = MF_eventMessages;
  block.sampleCounters[0] = 1;
  EXPECT_EQ(sampleEvent(&block.base, 0, 0, 0.5, 0, 0, 1), 1);
  // The initial call logs only with initial event messages.
  EXPECT_EQ(sampleEvent(&block.base, 0, 0, 0.5, 0, 1, 1), 1);
  EXPECT_EQ(inst.texts(), std::vector<std::string>{"Sample event (sample(0,0.5)) at time: 0"});

  // A counter far behind reaches the first instant after the time at once.
  block.sampleCounters[0] = 1;
  run.value[TS_nextTimeEvent] = 1e100;
  EXPECT_EQ(sampleEvent(&block.base, 1000.25, 0, 0.5, 0, 0, 1), 1);
  EXPECT_EQ(block.sampleCounters[1], 2002);
  EXPECT_EQ(run.value[TS_nextTimeEvent], 1000.5);
}

TEST_F(EventModel, SampleEventFactorTicksOnEveryFactorthInstant) {
  // factor 3, shift 0: ticks on the instants 2, 5, 8, ... of sample(0, 1).
  EXPECT_EQ(sampleEventFactor(&block.base, 0, 0, 1, 0, 3, 0, 1, 1), 0);
  EXPECT_EQ(run.value[TS_nextTimeEvent], 2);
  const struct {
    double time;
    int fires;
    double next;
  } steps[] = {{1, 0, 2}, {2, 1, 5}, {3, 0, 5}, {5, 1, 8}};
  for (const auto& s : steps) {
    block.sampleCounters[0] = s.time + 1;  // the model accepted the instant
    run.value[TS_nextTimeEvent] = 1e100;
    EXPECT_EQ(sampleEventFactor(&block.base, s.time, 0, 1, 0, 3, 0, 0, 1), s.fires) << s.time;
    EXPECT_EQ(run.value[TS_nextTimeEvent], s.next) << s.time;
  }
  // shift 1: ticks on 1, 4, 7, ...
  block.sampleCounters[0] = 2;
  run.value[TS_nextTimeEvent] = 1e100;
  EXPECT_EQ(sampleEventFactor(&block.base, 1, 0, 1, 1, 3, 0, 0, 1), 1);
  EXPECT_EQ(run.value[TS_nextTimeEvent], 4);
}

TEST_F(EventModel, RefusedSamples) {
  const struct {
    void (*call)(EventModel*);
    const char* text;
  } cases[] = {
      {[](EventModel* m) { sampleEvent(&m->block.base, 0, 0, 0, 0, 1, 1); },
       "Sample did not have positive sample interval"},
      {[](EventModel* m) { sampleEvent(&m->block.base, 0, 0, NAN, 0, 1, 1); },
       "Sample did not have positive sample interval"},
      {[](EventModel* m) { sampleEventFactor(&m->block.base, 0, 0, 1, 0, 0, 0, 1, 1); },
       "Sample did not have positive sample interval"},
      {[](EventModel* m) { sampleEvent(&m->block.base, 0, 0, 1, 3, 1, 1); },
       "Sample index 3 is outside the sample slots of the model."},
      {[](EventModel* m) { sampleEvent(&m->block.base, 0, 0, 1, -1, 1, 1); },
       "Sample index -1 is outside the sample slots of the model."},
      {[](EventModel* m) {
         int e = 0;
         timeEventInteger(1, 2, &m->block.base, 3, &e, nullptr, 3, 0);
       },
       "Sample index 3 is outside the sample slots of the model."},
  };
  for (const auto& c : cases) {
    inst.log.clear();
    EXPECT_TRUE(raises(c.call)) << c.text;
    ASSERT_GE(inst.log.size(), 2u) << c.text;
    EXPECT_EQ(inst.log[1].text, c.text);
    ZULPropagateDidToThread(&block.base);
  }
}

TEST_F(EventModel, IntegerFunctionOfTimeRegistersItsNextChange) {
  int event = 0, changed = 0;
  EXPECT_EQ(timeEventInteger(1, 2, &block.base, 3, &event, &changed, 0, 1), 1);
  EXPECT_EQ(event, 1);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(block.sampleCounters[1], 2);
  EXPECT_EQ(run.value[TS_nextTimeEvent], 4);
  EXPECT_EQ(inst.texts(), std::vector<std::string>{timeEventText(3)});

  // Accepted value, same interval: no event, the same next change.
  block.sampleCounters[0] = block.sampleCounters[1];
  event = changed = 0;
  run.value[TS_nextTimeEvent] = 1e100;
  EXPECT_EQ(timeEventInteger(1, 2, &block.base, 3.5, &event, &changed, 0, 1), 1);
  EXPECT_EQ(event, 0);
  EXPECT_EQ(run.value[TS_nextTimeEvent], 4);

  // floor(time * 10) at 0.25.
  block.sampleCounters[2] = 0;
  EXPECT_EQ(timeEventInteger(0, 10, &block.base, 0.25, &event, nullptr, 2, 0), 2);
  EXPECT_EQ(block.sampleCounters[3], 3);
  EXPECT_EQ(run.value[TS_nextTimeEvent], 0.3);

  // A negative factor: the change time converts back to the same value and
  // is moved just past it.
  run.value[TS_nextTimeEvent] = 1e100;
  block.sampleCounters[0] = 0;
  EXPECT_EQ(timeEventInteger(1, -2, &block.base, 3, &event, nullptr, 0, 0), -2);
  EXPECT_EQ(block.sampleCounters[1], -2);
  EXPECT_GT(run.value[TS_nextTimeEvent], 4);
  EXPECT_LT(run.value[TS_nextTimeEvent], 4 + 1e-14);

  EXPECT_EQ(timeEventInteger(1, 2, &block.base, 3, nullptr, nullptr, 0, 0), 0);
}

TEST_F(EventModel, StepPredictionShortensTheStepBeforeACrossing) {
  double S[6] = {0, 1, 1e100, 0, 0, 0};
  block.relations[0].active = 1;
  double F[2] = {2, 4};
  double Z[4] = {1.0, 1.0, 0.1, 0.1};
  CheckForEvents(&block.base, 0, 1, 1, Z, 2, F, 2, S, nullptr);
  EXPECT_EQ(S[TS_stepSizeFactor], 1.0);

  // No crossing ahead: nothing changes.
  Z[0] = Z[1] = 1.5;
  CheckForEvents(&block.base, 0.1, 0, 0, Z, 2, F, 2, S, nullptr);
  EXPECT_EQ(block.prediction.stepSize, 0.1);
  EXPECT_EQ(S[TS_stepSizeFactor], 1.0);
  EXPECT_EQ(F[0], 2);
  EXPECT_EQ(F[1], 4);

  // Falling from 1.5 to 0.3 in one step: crossing predicted within this step.
  Z[0] = Z[1] = 0.3;
  CheckForEvents(&block.base, 0.2, 0, 0, Z, 2, F, 2, S, nullptr);
  double c1 = S[TS_stepSizeFactor];
  EXPECT_GT(c1, 0);
  EXPECT_LT(c1, 1);
  EXPECT_DOUBLE_EQ(F[0], 2 * c1);
  EXPECT_DOUBLE_EQ(F[1], 4 * c1);
  EXPECT_DOUBLE_EQ(block.prediction.effectiveStep, 0.1 * c1);
  // The inactive relation's indicators are kept as 0.
  EXPECT_EQ(block.history[0][2], 0);

  // The next step makes up the rest of two steps.
  F[0] = 2;
  CheckForEvents(&block.base, 0.3, 0, 0, Z, 2, F, 2, S, nullptr);
  EXPECT_DOUBLE_EQ(S[TS_stepSizeFactor], 2 - c1);
  EXPECT_DOUBLE_EQ(F[0], 2 * (2 - c1));
}

TEST_F(EventModel, StepPredictionWithoutTablesKeepsTheFactor) {
  tvxModel = nullptr;
  double S[6] = {0, 0.5, 1e100, 0, 0, 0};
  double F[1] = {3};
  double Z[2] = {1, 1};
  CheckForEvents(nullptr, 0, 1, 1, Z, 1, F, 1, S, nullptr);
  EXPECT_EQ(S[TS_stepSizeFactor], 1.0);
  EXPECT_EQ(F[0], 3);
}

}  // namespace
