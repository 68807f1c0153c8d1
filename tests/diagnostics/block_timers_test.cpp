// The profiling tables of the block timers: rows, labels, grouping of the
// dotted function names, merging of one function's timers and concealed
// timers.

#include <stddef.h>
#include <string.h>

#include <string>

#include "diagnostics/block_timers.h"
#include "report_fixture.h"

namespace {

// Flag bits for BlockTimer::timerFlags. Zero marks a block timer, bit 1 marks a function timer,
// and 4 indents a function row one level in the block table.
enum { blockTimer = 0, functionTimer = 1, indentOne = 4 };

// A Did followed by room for up to 10 timers, so layout.timers can locate the table as an offset
// inside the template data.
struct TimerBlock {
  Did base;
  BlockTimer timers[10];
};

class BlockTimers : public ReportTest {
 protected:
  // count must not exceed 10, the size of TimerBlock::timers. didSize covers the whole block so
  // the report can reach the timers at the offset set below.
  void use(const BlockTimer* timers, int count) {
    memcpy(block.timers, timers, static_cast<size_t>(count) * sizeof(BlockTimer));
    model.templateData = &block.base;
    model.didSize = sizeof block;
    model.layout.timers = offsetof(TimerBlock, timers);
    model.layout.timerCount = count;
  }
  TimerBlock block{};
};

// Any field not set here stays zero.
BlockTimer timer(const char* name, int flags, int calls, double total, double minimum, double maximum) {
  BlockTimer t{};
  t.name = name;
  t.timerFlags = flags;
  t.calls = calls;
  t.totalTime = total;
  t.minTime = minimum;
  t.maxTime = maximum;
  return t;
}

TEST_F(BlockTimers, BlockAndFunctionTables) {
  // Function rows carrying indentOne are printed with two spaces under the preceding block.
  // pump_fmu, which lacks the flag, gets one space.
  const int fn = functionTimer | indentOne;
  // The merged "h" row adds the calls (4+1=5) and totals (0.002+0.001=0.003 s), giving a mean of
  // 600 us. Its min and max span both timers: 400 to 1000 us. The Block column holds the timer's
  // index in this list: init is 0, dynamics is 5. The zero-call "unused" and the concealed timer
  // get no row.
  const BlockTimer timers[] = {
      timer("init", blockTimer, 2, 0.5, 0, 0.4),
      timer("Media.h(p,T)", fn, 4, 0.002, 0.0004, 0.0006),
      timer("Media.h(p,X)", fn, 1, 0.001, 0.001, 0.001),  // the same function: merged
      timer("Media.s", fn, 2, 0.003, 0.001, 0.002),
      timer("pump_fmu.doStep", functionTimer, 5, 0.01, 0.002, 0.002),
      timer("dynamics", blockTimer, 10, 1.0, 0.1, 0.1),
      timer("Media.h[q]", fn, 1, 0.001, 0.001, 0.001),  // after a block: a row of its own
      timer("Hidden.ConcealedExpression1", functionTimer, 1, 0.001, 0.001, 0.001),
      timer("unused", blockTimer, 0, 0, 0, 0),
  };
  use(timers, 9);
  printBlockTimers();
  // In the function table, Media sums h and s across both blocks: 0.007 s over 8 calls gives 875
  // us. h alone is 0.004 s over 6 calls, about 666.67 us.
  const std::string expected =
      "\nProfiling information for the blocks.\n"
      "Estimated overhead per call        0.00[us] total        0.000[s]\n"
      "the estimated overhead has been subtracted below.\n"
      "Name of block      , Block, Total CPU[s], Mean[us]    ( Min[us]    to Max[us]    ),   Called\n"
      "init               :     0,        0.500,   250000.00 (       0.00 to   400000.00),        2\n"
      "  Fnc[1] (...h)    :               0.003,      600.00 (     400.00 to     1000.00),        5\n"
      "  Fnc[1] (...s)    :               0.003,     1500.00 (    1000.00 to     2000.00),        2\n"
      " FMU[1] (...doStep):               0.010,     2000.00 (    2000.00 to     2000.00),        5\n"
      "dynamics           :     5,        1.000,   100000.00 (  100000.00 to   100000.00),       10\n"
      " Fnc[1] (...h)     :               0.001,     1000.00 (    1000.00 to     1000.00),        1\n"
      "\nSome function timers were concealed. Showing the remaining timers.\n"
      "\nProfiling information for function calls and FMUs.\n"
      "                            Total CPU[s], Mean[us]    ( Min[us]    to Max[us]    ),   Called\n"
      "Fnc[1] (Media)\n"
      "Media                     :        0.007,      875.00 (     400.00 to     2000.00),        8\n"
      " h                        :        0.004,      666.67 (     400.00 to     1000.00),        6\n"
      " s                        :        0.003,     1500.00 (    1000.00 to     2000.00),        2\n"
      "\n"
      "FMU[1] (pump_fmu)\n"
      "pump_fmu                  :        0.010,     2000.00 (    2000.00 to     2000.00),        5\n"
      " doStep                   :        0.010,     2000.00 (    2000.00 to     2000.00),        5\n"
      "\n";
  EXPECT_EQ(expected, output());

  // The merge works on a copy: the model's table is unchanged, and a second
  // report is the same.
  EXPECT_EQ(0, memcmp(timers, block.timers, sizeof timers));
  // A second report must reproduce the first exactly, so the merge leaves no state behind between
  // reports.
  printBlockTimers();
  EXPECT_EQ(expected, output());
}

// Without block timers: only the function table, its name column 7
// narrower, no heading lines; names equal up to a bracket are one name.
TEST_F(BlockTimers, FunctionTableAlone) {
  // Every figure here equals the raw value less 1 ms per call. For example, b: 0.002 - 0.001 =
  // 0.001 s. The merged a: 0.004 + 0.003 - 3 x 0.001 = 0.004 s over 3 calls, about 1333.33 us.
  // Likewise its min of 1 ms shows as 0.
  const BlockTimer timers[] = {
      timer("f.a(x)", functionTimer, 2, 0.004, 0.001, 0.003),
      timer("f.b", functionTimer, 1, 0.002, 0.002, 0.002),
      timer("f.a[2]", functionTimer, 1, 0.003, 0.003, 0.003),
  };
  use(timers, 3);
  printBlockTimers();
  EXPECT_EQ(
      "\nProfiling information for function calls and FMUs.\n"
      "                Total CPU[s], Mean[us]    ( Min[us]    to Max[us]    ),   Called\n"
      "f             :        0.005,     1250.00 (       0.00 to     2000.00),        4\n"
      " a            :        0.004,     1333.33 (       0.00 to     2000.00),        3\n"
      " b            :        0.001,     1000.00 (    1000.00 to     1000.00),        1\n"
      "\n",
      output());
}

TEST_F(BlockTimers, Labels) {
  const std::string longPart(40, 'x');
  // Labels keep only the last dotted part, behind "...". A trailing "{1}" is dropped, and the
  // shown name is cut to 31 characters. Names like plant_fmu are labelled FMU rather than Fnc.
  const struct {
    std::string name;
    std::string label;
  } cases[] = {
      {"solve", "Fnc[1] (solve)"},
      {"plant_fmu", "FMU[1] (plant_fmu)"},
      {"plant_fmu.step", "FMU[1] (...step)"},
      {"a.b.c{1}", "Fnc[1] (...c)"},
      {longPart, "Fnc[1] (" + longPart.substr(0, 31) + ")"},
      {"a." + longPart, "Fnc[1] (..." + longPart.substr(0, 31) + ")"},
  };
  for (const auto& c : cases) {
    // The leading block timer forces a block table, so the function row appears there. An
    // unindented function row starts with a single space, which the search below relies on.
    const BlockTimer timers[] = {timer("b", blockTimer, 1, 1, 1, 1),
                                 timer(c.name.c_str(), functionTimer, 1, 2, 2, 2)};
    use(timers, 2);
    printBlockTimers();
    const std::string text = output();
    EXPECT_NE(std::string::npos, text.find("\n " + c.label)) << c.name << "\n" << text;
  }
}

TEST_F(BlockTimers, NothingToShow) {
  // output() is read once after both reports, so neither the empty table nor the zero-call timers
  // may print anything.
  printBlockTimers();  // no timers at all
  const BlockTimer timers[] = {timer("b", blockTimer, 0, 0, 0, 0), timer("f", functionTimer, 0, 0, 0, 0)};
  use(timers, 2);
  printBlockTimers();
  EXPECT_EQ("", output());
}

}  // namespace
