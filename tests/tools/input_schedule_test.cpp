// Input schedules of the command-line importer: the CSV read as written,
// piecewise constant and piecewise linear values between the rows, the row
// times a run must stop at, and every malformed file refused with its line.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tools/input_schedule.h"

namespace {

// Two inputs: a switch at 10 s and a ramp from 10 s to 20 s with a jump at
// 30 s; comments, blank lines, blanks and a CRLF line end are allowed.
const char* const kSchedule =
    "# wash cycle\n"
    "\n"
    "time, u_pump ,U[3]\n"
    "0,0,0\n"
    "10,1,0   \r\n"
    "  # the ramp\n"
    "20,1,2\n"
    "30,1,2\n"
    "30,0,-1\n";

InputSchedule parse(bool linear) {
  InputSchedule s;
  std::string error;
  EXPECT_TRUE(scheduleParse(kSchedule, "cycle.csv", linear, &s, &error)) << error;
  return s;
}

TEST(InputSchedule, ReadsHeaderAndRows) {
  const InputSchedule s = parse(false);
  EXPECT_EQ(s.names, (std::vector<std::string>{"u_pump", "U[3]"}));
  EXPECT_EQ(s.times, (std::vector<double>{0, 10, 20, 30, 30}));
  ASSERT_EQ(s.rows.size(), 5u);
  EXPECT_EQ(s.rows[4], (std::vector<double>{0, -1}));
  EXPECT_EQ(s.references.size(), 2u);
}

TEST(InputSchedule, ValuesBetweenTheRows) {
  const struct Case {
    double t;
    std::vector<double> constant, linear;
  } cases[] = {
      {-5.0, {0, 0}, {0, 0}},    // before the first row: the first row
      {0.0, {0, 0}, {0, 0}},
      {5.0, {0, 0}, {0.5, 0}},   // the switch ramps in the linear reading
      {10.0, {1, 0}, {1, 0}},
      {15.0, {1, 0}, {1, 1}},
      {29.999, {1, 2}, {1, 2}},
      {30.0, {0, -1}, {0, -1}},  // a jump: the later row from its time on
      {99.0, {0, -1}, {0, -1}},  // after the last row: the last row
  };
  const InputSchedule constant = parse(false), linear = parse(true);
  for (const Case& c : cases) {
    SCOPED_TRACE("t = " + std::to_string(c.t));
    std::vector<double> v;
    scheduleValues(constant, c.t, &v);
    EXPECT_EQ(v, c.constant);
    scheduleValues(linear, c.t, &v);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_NEAR(v[0], c.linear[0], 1e-12);
    EXPECT_NEAR(v[1], c.linear[1], 1e-12);
  }
}

TEST(InputSchedule, SlopesAndBreaks) {
  const InputSchedule constant = parse(false), linear = parse(true);
  // A step from within a piece that ends on the jump sees the values before
  // it, in both readings.
  std::vector<double> v;
  scheduleValuesFrom(linear, 25.0, 30.0, &v);
  EXPECT_EQ(v, (std::vector<double>{1, 2}));
  scheduleValuesFrom(constant, 25.0, 30.0, &v);
  EXPECT_EQ(v, (std::vector<double>{1, 2}));
  scheduleValuesFrom(linear, 10.0, 15.0, &v);
  EXPECT_EQ(v, (std::vector<double>{1, 1}));

  std::vector<double> slopes;
  scheduleSlopes(linear, 12.0, &slopes);
  EXPECT_EQ(slopes, (std::vector<double>{0.0, 0.2}));
  scheduleSlopes(linear, 10.0, &slopes);  // the piece that starts at a row
  EXPECT_EQ(slopes, (std::vector<double>{0.0, 0.2}));
  scheduleSlopes(linear, 30.0, &slopes);  // after the last row
  EXPECT_EQ(slopes, (std::vector<double>{0.0, 0.0}));
  scheduleSlopes(constant, 12.0, &slopes);
  EXPECT_EQ(slopes, (std::vector<double>{0.0, 0.0}));

  EXPECT_EQ(scheduleNextBreak(constant, -1.0), 0.0);
  EXPECT_EQ(scheduleNextBreak(constant, 0.0), 10.0);
  EXPECT_EQ(scheduleNextBreak(constant, 25.0), 30.0);
  EXPECT_TRUE(std::isinf(scheduleNextBreak(constant, 30.0)));
  // A grid time computed as k * interval meets a row time within rounding.
  EXPECT_EQ(scheduleNextBreak(constant, 10.0 - 1e-13), 20.0);
  EXPECT_TRUE(scheduleBreakAt(constant, 100 * 0.1));
  EXPECT_FALSE(scheduleBreakAt(constant, 10.5));
}

TEST(InputSchedule, MalformedFilesAreRefusedWithTheirLine) {
  const struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "s.csv: no header line (time and the input names)"},
      {"# only a comment\n", "s.csv: no header line (time and the input names)"},
      {"time,u\n", "s.csv: no rows after the header"},
      {"t,u\n0,1\n", "s.csv:1: the header's first column must be \"time\", not \"t\""},
      {"time\n0\n", "s.csv:1: the header names no input"},
      {"time,u,,v\n", "s.csv:1: column 3 of the header has no name"},
      {"time,u,u\n", "s.csv:1: input \"u\" has two columns"},
      {"time,u\n0,1\n1,2,3\n", "s.csv:3: 2 fields expected, 3 found"},
      {"time,u\n0\n", "s.csv:2: 2 fields expected, 1 found"},
      {"time,u\nzero,1\n", "s.csv:2: time \"zero\" is not a finite number"},
      {"time,u\n0,1x\n", "s.csv:2: value \"1x\" of \"u\" is not a finite number"},
      {"time,u\n0,nan\n", "s.csv:2: value \"nan\" of \"u\" is not a finite number"},
      {"time,u\ninf,1\n", "s.csv:2: time \"inf\" is not a finite number"},
      {"time,u\n0,1e999\n", "s.csv:2: value \"1e999\" of \"u\" is not a finite number"},
      {"time,u\n0,\n", "s.csv:2: value \"\" of \"u\" is not a finite number"},
      {"time,u\n5,1\n\n4,2\n", "s.csv:4: time 4 is before the time of the row above"},
      {"time,u\n5,1\n5,2\n5,3\n", "s.csv:4: a third row at time 5 (a jump takes two)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    InputSchedule s;
    std::string error;
    EXPECT_FALSE(scheduleParse(c.text, "s.csv", false, &s, &error));
    EXPECT_EQ(error, c.error);
  }
  InputSchedule s;
  std::string error;
  EXPECT_FALSE(scheduleRead("/nonexistent/s.csv", false, &s, &error));
  EXPECT_EQ(error.rfind("/nonexistent/s.csv: cannot read: ", 0), 0u) << error;
}

}  // namespace
