/*
 * Tests the solver log helpers: trimming labels, printing labelled integers, reals and vectors,
 * and where each message type goes. Type 0 lines reach the model message sink, captured by
 * SinkCapture for its lifetime; other types go to the run's text output, each followed by a
 * separate "\n" entry. Vectors wrap after five values, with an indent capped at 100 spaces, and a
 * line takes no more values once it reaches 180 characters. checkInterrupt is also checked to
 * report nothing for any input.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "diagnostics/interrupt_console.h"
#include "diagnostics/solver_log.h"
#include "fmi/component_fixture.h"
#include "runtime/run_record_fixture.h"

namespace {

// Collects the lines that reach the model message sink.
struct SinkCapture {
  TestInstance instance;
  // Binds the instance as the message target for this object's lifetime, so each capture sees only
  // its own lines.
  MessageTargetScope scope{instance.c};
  std::vector<std::string> lines() const { return instance.texts(); }
};

TEST(SolverLog, CopyTrimmedLabel) {
  struct Case {
    const char* source;
    int length;
    int size;
    const char* kept;
  };
  // Trailing blanks are cut, but an all-blank label keeps one space; an embedded NUL ends the
  // label, and a negative length gives an empty one.
  const Case cases[] = {
      {"abc   ", 6, 200, "abc"},    {"   ", 3, 200, " "},      {"abcdef", 3, 200, "abc"},
      {"abcdef", 10, 5, "abc"},     {"ab\0cd", 5, 200, "ab"},   {"", 0, 200, ""},
      {"a b ", 4, 200, "a b"},      {"x", -1, 200, ""},
  };
  for (const Case& c : cases) {
    char out[200];
    const int k = copyTrimmedLabel(c.source, c.length, out, c.size);
    EXPECT_EQ(std::string(out), c.kept) << c.source;
    // The return value is the length of the text kept.
    EXPECT_EQ(k, static_cast<int>(std::string(c.kept).size()));
  }
}

TEST(SolverLog, LabelledValues) {
  SinkCapture sink;
  const std::string longLabel(300, 'L');
  const int seven = 7, negative = -42;
  const double real = 1.5e-5, whole = 3.0;
  // The label's trailing blanks are cut before " 7" is added.
  solverPrintInteger("Number =   ", &seven, 11);
  // The 300-character label is cut so the line fits: 183 characters with " -42", 178 with " 3",
  // and 198 with no value.
  solverLogInteger(0, longLabel.c_str(), &negative, 300);
  // Reals print in upper-case exponent form ("1.5E-05"), and a whole value prints as "3".
  solverPrintReal("Value:", &real, 6);
  solverLogReal(0, longLabel.c_str(), &whole, 300);
  solverPrintLabel("     ", 5);
  solverLogLabel(0, longLabel.c_str(), 300);
  // Plain text is passed on as given, trailing blanks included.
  solverLogText(0, "plain text  ");
  const std::vector<std::string> expected = {
      "Number = 7",
      std::string(183, 'L') + " -42",
      "Value: 1.5E-05",
      std::string(178, 'L') + " 3",
      " ",
      std::string(198, 'L'),
      "plain text  ",
  };
  EXPECT_EQ(sink.lines(), expected);
}

// Other message types go to the run's text output, each line followed by a
// line end.
TEST(SolverLog, OtherTypesGoToTheRunOutput) {
  SinkCapture sink;
  RunRecordScope run;
  run.record.logRedirect = recordRedirect;
  redirected().clear();
  const int one = 1;
  const double v = 2.0;
  const double seven[] = {1, 2, 3, 4, 5, 6, 7};
  const int n = 7;
  solverLogText(1, "text");
  solverLogInteger(3, "i", &one, 1);
  // Wrapping also applies here: each wrapped part is its own entry, followed by its own "\n".
  solverLogVector(2, "v", seven, &n, 1);
  solverLogReal(4, "r", &v, 1);
  const std::vector<std::pair<int, std::string>> expected = {
      {1, "text"}, {1, "\n"}, {3, "i 1"}, {3, "\n"}, {2, "v{ 1, 2, 3, 4, 5,"}, {2, "\n"},
      {2, "  6, 7 }"}, {2, "\n"}, {4, "r 2"}, {4, "\n"}};
  EXPECT_EQ(expected, redirected());
  EXPECT_TRUE(sink.lines().empty());
}

TEST(SolverLog, Vectors) {
  const double values[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  struct Case {
    const char* label;
    int length;
    int n;
    int indent;
    std::vector<std::string> lines;
  };
  const std::string label190(190, 'v');
  const Case cases[] = {
      {"x   ", 4, 0, 0, {"x{ }"}},
      {"x", 1, 5, 0, {"x{ 1, 2, 3, 4, 5 }"}},
      {"x", 1, 6, 0, {"x{ 1, 2, 3, 4, 5,", "  6 }"}},
      {"x", 1, 7, 0, {"x{ 1, 2, 3, 4, 5,", "  6, 7 }"}},
      {"", 0, 11, 0, {"{ 1, 2, 3, 4, 5,", "  6, 7, 8, 9, 10,", "  11 }"}},
      {"x", 1, 6, 3, {"   x{ 1, 2, 3, 4, 5,", "     6 }"}},
      {"x", 1, 1, 500, {std::string(100, ' ') + "x{ 1 }"}},
      {label190.c_str(), 190, 3, 0, {label190 + "{ }"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " " << c.n << " " << c.indent);
    SinkCapture sink;
    if (c.indent)
      solverLogVectorIndented(0, c.label, values, &c.n, c.length, c.indent);
    else
      solverPrintVector(c.label, values, &c.n, c.length);
    EXPECT_EQ(sink.lines(), c.lines);
  }
}

// A line stops taking values once it holds 180 characters.
TEST(SolverLog, FullVectorLineDropsTheRest) {
  SinkCapture sink;
  const std::string label(170, 'w');
  const double values[] = {1.25, 2.5, 3.75};
  const int n = 3;
  // The line reaches 177 characters after " 1.25," and 182 after " 2.5,", so 3.75 is dropped and "
  // }" closes it.
  solverPrintVector(label.c_str(), values, &n, 170);
  EXPECT_EQ(sink.lines(), std::vector<std::string>{label + "{ 1.25, 2.5, }"});
}

TEST(InterruptConsole, NeverPending) {
  const double x[] = {1.0};
  const char* names[] = {"x"};
  // Returns 0 with values and names given, and also with zero counts and null arrays.
  EXPECT_EQ(checkInterrupt(5, 1, x, names), 0);
  EXPECT_EQ(checkInterrupt(0, 0, nullptr, nullptr), 0);
}

}  // namespace
