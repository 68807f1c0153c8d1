// Delay buffers and the spatial-distribution operations.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "runtime/delay.h"

namespace {

// A table of buffers freed at the end of the test.
struct Table {
  std::vector<DelayBuffer> buffers;
  explicit Table(int count) : buffers(count, DelayBuffer{}) {}
  ~Table() { freeDelay(buffers.data(), (int)buffers.size()); }
  DelayBuffer* data() { return buffers.data(); }
};

double readAt(DelayBuffer* table, double t) {
  double out1 = 0, out2 = 0;
  readDelay(table, 0, -1, -2, t, 0, &out1, &out2);
  return out1;
}

// The points from first to last with wrap-around.
std::vector<std::pair<double, double>> points(const DelayBuffer& b) {
  std::vector<std::pair<double, double>> p;
  for (int i = b.first;; i = (i + 1) % b.size) {
    p.emplace_back(b.time[i], b.value[i]);
    if (i == b.last) break;
  }
  return p;
}

TEST(DelayBuffers, AllocationGivesZeroedStorageOfTwiceTheSize) {
  Table t(2);
  ASSERT_EQ(0, allocDelayBuffers(t.data(), 2, 50));
  for (const DelayBuffer& b : t.buffers) {
    ASSERT_NE(nullptr, b.time);
    EXPECT_EQ(b.time + 50, b.value);
    EXPECT_EQ(50, b.size);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(0.0, b.time[i]);
  }
  freeDelay(t.data(), 2);
  EXPECT_EQ(nullptr, t.buffers[0].time);
  EXPECT_EQ(0, t.buffers[1].size);
}

TEST(DelayBuffers, FailedAllocationFreesThisCallsBuffersAndReturnsOne) {
  // Outside an evaluation the runtime error is reported and returns.
  Table t(2);
  EXPECT_EQ(1, allocDelayBuffers(t.data(), 2, -1));
  EXPECT_EQ(nullptr, t.buffers[0].time);
  EXPECT_EQ(0, t.buffers[0].size);
}

TEST(DelayBuffers, SpatialDistributionExample) {
  Table t(1);
  ASSERT_EQ(0, allocDelayBuffers(t.data(), 1, Buffersize));
  EXPECT_EQ(1, initDelay(t.data(), 0, 20000, 0, 5));
  EXPECT_EQ(0, t.buffers[0].first);
  EXPECT_EQ(2003, t.buffers[0].last);
  EXPECT_EQ(1.0, t.buffers[0].initialised);
  EXPECT_EQ(5.0, readAt(t.data(), 0.3));

  SpatialDistributionResult r = spatialDistributionStep(t.data(), 0, 7, 3, 0.5, 1, 1);
  EXPECT_EQ(7.0, r.out0);
  EXPECT_EQ(5.0, r.out1);
  const DelayBuffer& b = t.buffers[0];
  EXPECT_EQ(-0.5, b.time[b.first]);
  EXPECT_EQ(7.0, b.value[b.first]);
  // The new first point sits before slot 0, with wrap-around.
  EXPECT_EQ(Buffersize - 1, b.first);
  // Halfway between the new point and the old first one.
  EXPECT_NEAR(6.0, readAt(t.data(), -0.25), 1e-12);
}

TEST(DelayBuffers, InitDelayNeverWritesBeyondTheBuffer) {
  Table t(1);
  ASSERT_EQ(0, allocDelayBuffers(t.data(), 1, 10));
  // 20000 / 10 + 4 points asked for a buffer of 10: the flat profile is kept
  // with the points that fit.
  EXPECT_EQ(1, initDelay(t.data(), 0, 20000, 2, 4));
  const DelayBuffer& b = t.buffers[0];
  EXPECT_EQ(0, b.first);
  EXPECT_EQ(9, b.last);
  EXPECT_EQ(2.0, b.time[0]);
  EXPECT_EQ(3.0, b.time[9]);
  for (double q : {2.0, 2.4, 3.0}) EXPECT_EQ(4.0, readAt(t.data(), q));

  // Without storage nothing is written and the buffer stays unusable.
  Table empty(1);
  EXPECT_EQ(0, initDelay(empty.data(), 0, 100, 0, 1));
  EXPECT_EQ(0.0, empty.buffers[0].initialised);
}

TEST(DelayBuffers, ReadsInterpolateLinearly) {
  Table t(1);
  ASSERT_EQ(0, allocDelayBuffers(t.data(), 1, 100));
  initDelay(t.data(), 0, 100, 0, 0);
  // A ramp: value = position at the last end, one store per step.
  for (int i = 1; i <= 10; ++i) storeDelay(t.data(), 0, 0, i, i - 1 + 0.0, 0);
  struct Case {
    double t;
    double expected;
  } cases[] = {{10.0, 10.0}, {9.5, 9.5}, {3.25, 3.25}, {10.5, 10.0}, {1.0, 1.0}};
  for (const Case& c : cases) EXPECT_NEAR(c.expected, readAt(t.data(), c.t), 1e-9) << c.t;
  // Mode 1 reads at t + 1.
  double out1 = 0, out2 = 0;
  readDelay(t.data(), 0, 42, 0, 4.5, 1, &out1, &out2);
  EXPECT_EQ(42.0, out1);
  EXPECT_NEAR(5.5, out2, 1e-9);
}

TEST(DelayBuffers, CloseStoresKeepOnePoint) {
  Table t(1);
  ASSERT_EQ(0, allocDelayBuffers(t.data(), 1, 100));
  initDelay(t.data(), 0, 100, 0, 0);
  const DelayBuffer& b = t.buffers[0];
  storeDelay(t.data(), 0, 0, 1.0, 1.0, 0);    // (2.0, 1.0)
  storeDelay(t.data(), 0, 0, 2.0, 1.005, 0);  // (2.005, 2.0): far from the point before 2.0
  int lastAfterTwo = b.last;
  // 2.01 lies within 1.4 / 100 of 2.0, the point before the end: the later
  // point replaces the end point 2.005.
  storeDelay(t.data(), 0, 0, 3.0, 1.01, 0);
  EXPECT_EQ(lastAfterTwo, b.last);
  EXPECT_EQ(2.01, b.time[b.last]);
  EXPECT_EQ(3.0, b.value[b.last]);
  EXPECT_EQ(2.0, b.time[b.last - 1]);
}

TEST(DelayBuffers, FullBufferDropsTheOppositeEndUnlessTheNewValueDeviates) {
  // A buffer of 8 holds 4 + 4 points after two more stores.
  Table t(1);
  ASSERT_EQ(0, allocDelayBuffers(t.data(), 1, 8));
  initDelay(t.data(), 0, 0, 0, 0);  // 4 points: 0, 1e-9, 1 - 1e-9, 1
  for (int i = 1; i <= 4; ++i) storeDelay(t.data(), 0, 0, 0, i, 0);  // positions 2..5, value 0
  const DelayBuffer& b = t.buffers[0];
  ASSERT_EQ((b.first + 7) % 8, b.last);  // full
  double firstPosition = b.time[b.first];

  // Same value: the first point is dropped to make room.
  storeDelay(t.data(), 0, 0, 0, 5, 0);
  EXPECT_GT(b.time[b.first], firstPosition);
  EXPECT_EQ(6.0, b.time[b.last]);

  // A value far from both inner points but close to the first one's value:
  // 0.7 * |v - v_first| / 8 is small, so the first point goes again.
  int firstBefore = b.first;
  storeDelay(t.data(), 0, 0, 1e-3, 6, 0);
  EXPECT_NE(firstBefore, b.first);

  // The first point's value far from the new one, the inner ones equal to it:
  // the end point is overwritten and the first point stays.
  Table u(1);
  ASSERT_EQ(0, allocDelayBuffers(u.data(), 1, 8));
  initDelay(u.data(), 0, 0, 0, 1000);
  for (int i = 1; i <= 4; ++i) storeDelay(u.data(), 0, 0, 0, i, 0);
  // Make the two points at the last end equal to the value to come.
  DelayBuffer& c = u.buffers[0];
  int firstKept = c.first;
  int lastKept = c.last;
  c.value[c.last] = 0;
  c.value[(c.last + 7) % 8] = 0;
  storeDelay(u.data(), 0, 0, 0, 5, 0);
  EXPECT_EQ(firstKept, c.first);
  EXPECT_EQ(lastKept, c.last);
  EXPECT_EQ(6.0, c.time[c.last]);
}

TEST(DelayBuffers, StoreAtTheFirstEndWalksInwards) {
  Table t(1);
  ASSERT_EQ(0, allocDelayBuffers(t.data(), 1, 100));
  initDelay(t.data(), 0, 100, 0, 1);  // positions 0 .. 1, 14 points
  // A first-end point beyond inner points removes them.
  storeDelay(t.data(), 0, 9, 0, 0.5, 1);
  std::vector<std::pair<double, double>> p = points(t.buffers[0]);
  EXPECT_EQ(0.5, p.front().first);
  EXPECT_EQ(9.0, p.front().second);
  for (size_t i = 1; i < p.size(); ++i) EXPECT_LE(p[i - 1].first, p[i].first);
  EXPECT_EQ(1.0, p.back().first);
}

TEST(DelayBuffers, CopyReallocatesOnlyForAnotherSize) {
  Table src(1), dst(1);
  ASSERT_EQ(0, allocDelayBuffers(src.data(), 1, 40));
  initDelay(src.data(), 0, 40, 1, 3);
  ASSERT_EQ(0, allocDelayBuffers(dst.data(), 1, 40));
  double* sameStorage = dst.buffers[0].time;
  ASSERT_EQ(0, copyDelay(dst.data(), src.data(), 1));
  EXPECT_EQ(sameStorage, dst.buffers[0].time);
  EXPECT_EQ(dst.buffers[0].time + 40, dst.buffers[0].value);
  EXPECT_EQ(src.buffers[0].last, dst.buffers[0].last);
  EXPECT_EQ(3.0, readAt(dst.data(), 1.5));

  Table other(1);
  ASSERT_EQ(0, allocDelayBuffers(other.data(), 1, 12));
  ASSERT_EQ(0, copyDelay(other.data(), src.data(), 1));
  EXPECT_EQ(40, other.buffers[0].size);
  EXPECT_EQ(other.buffers[0].time + 40, other.buffers[0].value);
  EXPECT_EQ(3.0, readAt(other.data(), 1.5));

  // A destination without storage gets its own.
  Table fresh(1);
  ASSERT_EQ(0, copyDelay(fresh.data(), src.data(), 1));
  ASSERT_NE(nullptr, fresh.buffers[0].time);
  EXPECT_NE(src.buffers[0].time, fresh.buffers[0].time);
}

TEST(DelayBuffers, WithoutStorageReadsPassThroughAndStoresDoNothing) {
  Table t(1);
  double out1 = 0, out2 = 0;
  storeAndReadDelay(t.data(), 3, 4, 0.5, 0, 0, &out1, &out2, 1);
  EXPECT_EQ(3.0, out1);
  EXPECT_EQ(4.0, out2);
  // Indices restored from outside input that point out of the buffer.
  ASSERT_EQ(0, allocDelayBuffers(t.data(), 1, 10));
  t.buffers[0].last = 77;
  storeAndReadDelay(t.data(), 3, 4, 0.5, 1, 0, &out1, &out2, 1);
  EXPECT_EQ(3.0, out1);
  EXPECT_EQ(4.0, out2);
}

TEST(DelayBuffers, SpatialDistributionInitBuildsTheProfileFromItsPoints) {
  Table t(1);
  ASSERT_EQ(0, allocDelayBuffers(t.data(), 1, 200));
  int dims = 3;
  double pointData[] = {0, 0.5, 1};
  double valueData[] = {1, 2, 3};
  RealArray p = {1, &dims, pointData};
  RealArray v = {1, &dims, valueData};
  EXPECT_EQ(1, spatialDistributionInit(t.data(), 0, 200, 10, 0, p, v));
  std::vector<std::pair<double, double>> profile = points(t.buffers[0]);
  ASSERT_GE(profile.size(), 3u);
  EXPECT_EQ(10.0, profile[0].first);
  EXPECT_EQ(10.0 + 1e-13, profile[1].first);
  EXPECT_EQ(1.0, profile[1].second);
  EXPECT_NEAR(1.5, readAt(t.data(), 10.25), 1e-9);
  EXPECT_NEAR(2.5, readAt(t.data(), 10.75), 1e-9);
  EXPECT_EQ(3.0, readAt(t.data(), 11.5));

  // Mismatched shapes are refused (reported; outside an evaluation nothing is read).
  int otherDims = 2;
  RealArray shortValues = {1, &otherDims, valueData};
  EXPECT_EQ(0, spatialDistributionInit(t.data(), 0, 200, 0, 0, p, shortValues));
  RealArray matrix = {2, &dims, pointData};
  EXPECT_EQ(0, spatialDistributionInit(t.data(), 0, 200, 0, 0, matrix, v));

  int none = 0;
  RealArray empty = {1, &none, nullptr};
  EXPECT_EQ(1, spatialDistributionInit(t.data(), 0, 200, 4, 0, empty, empty));
  EXPECT_EQ(0.0, readAt(t.data(), 4.5));
}

}  // namespace
