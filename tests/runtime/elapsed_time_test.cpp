// The process clock in milliseconds: wraps of its 32-bit counter, readings
// of an unavailable clock, readings that a signal handler takes without
// recording, and the stopwatch built on it.

#include <gtest/gtest.h>

#include "runtime/elapsed_time.h"

namespace {

int64_t reading = 0;
int64_t scriptedClock() { return reading; }

struct ScriptedClock {
  ScriptedClock() { elapsedClockSetSource(scriptedClock); }
  ~ScriptedClock() { elapsedClockSetSource(nullptr); }
};

const double wrap = 4294967296.0;

TEST(ProcessClock, ContinuesAcrossWraps) {
  ScriptedClock clock;
  const struct {
    int64_t reading;
    double expected;
  } steps[] = {
      {4294967000, 4294967000.0},
      {200, wrap + 200},           // the counter wrapped
      {300, wrap + 300},           // the offset stays
      {-1, 0.0},                   // unavailable: 0, the last reading kept
      {400, wrap + 400},           // so this is no wrap
      {100, 2 * wrap + 100},
  };
  for (const auto& step : steps) {
    reading = step.reading;
    EXPECT_EQ(step.expected, elapsedClockMs()) << step.reading;
  }
}

TEST(ProcessClock, PeekingRecordsNothing) {
  ScriptedClock clock;
  reading = 5000;
  elapsedClockMs();
  reading = 10;
  EXPECT_EQ(wrap + 10, elapsedClockPeekMs());
  reading = 6000;
  EXPECT_EQ(6000.0, elapsedClockMs());
}

TEST(ProcessClock, Stopwatch) {
  ScriptedClock clock;
  EXPECT_EQ(0.0, cpuStopwatch(0, nullptr));
  EXPECT_EQ(0.0, cpuStopwatch(1, nullptr));
  double mark = -1;
  reading = 1000;
  EXPECT_EQ(0.0, cpuStopwatch(0, &mark));
  EXPECT_EQ(1000.0, mark);
  reading = 3500;
  EXPECT_EQ(2.5, cpuStopwatch(1, &mark));
}

}  // namespace
