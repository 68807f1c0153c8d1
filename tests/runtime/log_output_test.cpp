// The runtime's text output: the redirect, the streams by message type, the
// line prefix, the message headers, length-counted messages and closing the
// log.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "run_record_fixture.h"
#include "runtime/log_output.h"

namespace {

using Texts = std::vector<std::pair<int, std::string>>;

// What the action writes to the process's standard output, which is caught
// for the time of the action only (test failures are reported there).
std::string onConsole(const std::function<void()>& action) {
  MemoryStream console;
  FILE* saved = stdout;
  stdout = console.file;
  action();
  stdout = saved;
  return console.text();
}

// The standard and log streams of a run record.
class LogOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    scope.record.standardStream = standard.file;
    scope.record.logStream = log.file;
  }

  MemoryStream standard, log;
  RunRecordScope scope;
};

TEST_F(LogOutput, RedirectReceivesEverything) {
  redirected().clear();
  scope.record.logRedirect = recordRedirect;
  scope.record.outputSuppressed = 1;
  EXPECT_EQ(7, writeLog(0, "plain"));
  logMessage(1, "careful");
  logMessage(3, "note");
  const Texts expected = {{0, "plain"},
                          {1, "\n... Warning message from prog\n"},
                          {1, "careful"},
                          {1, "\n"},
                          {3, "note"},
                          {3, "\n"}};
  EXPECT_EQ(expected, redirected());
  EXPECT_EQ("", standard.text());
  EXPECT_EQ("", log.text());
}

TEST_F(LogOutput, SuppressedOrMissingStreamsAreSilent) {
  const std::string console = onConsole([this] {
    scope.record.outputSuppressed = 1;
    logMessage(2, "lost");
    writeLog(0, "lost");
    scope.record.outputSuppressed = 0;
    scope.record.logStream = nullptr;
    logMessage(1, "no log stream");
  });
  EXPECT_EQ("", standard.text());
  EXPECT_EQ("", log.text());
  EXPECT_EQ("", console);
}

TEST_F(LogOutput, MessageTypesChooseStreamHeaderAndLineEnd) {
  const std::string console = onConsole([] {
    logMessage(0, "zero");
    logMessage(3, "three");
    logMessage(1, "warn");
    logMessage(2, "fail");
  });
  EXPECT_EQ("zerothree\n", standard.text());
  EXPECT_EQ(
      "\n... Warning message from prog\nwarn\n"
      "\n... Error message from prog\nfail\n",
      log.text());
  // Without the line prefix everything is also on the standard output.
  EXPECT_EQ(
      "zerothree\n"
      "\n... Warning message from prog\nwarn\n"
      "\n... Error message from prog\nfail\n",
      console);
}

TEST_F(LogOutput, StandardOutputAsTheStreamIsWrittenOnce) {
  const std::string console = onConsole([this] {
    scope.record.standardStream = stdout;
    writeLog(0, "once");
  });
  EXPECT_EQ("once", console);
}

TEST_F(LogOutput, LinePrefixStartsEveryLine) {
  const std::string console = onConsole([this] {
    scope.record.linePrefix = 1;
    logMessage(1, "text");
    writeLog(0, "a\nb\n");
    writeLog(0, "");
  });
  EXPECT_EQ("prog | \nprog | ... Warning message from prog\nprog | textprog | \n", log.text());
  EXPECT_EQ("prog | a\nprog | b\nprog | ", standard.text());
  // The prefixed form goes to its stream only.
  EXPECT_EQ("", console);
}

TEST_F(LogOutput, LengthCountedMessages) {
  const std::string longText(1200, 'x');
  onConsole([&] { writeMessageN(longText.c_str(), 1200); });
  EXPECT_EQ(std::string(998, 'x') + "\n", standard.text());

  struct Case {
    const char* text;
    int length;
    int type;
    std::string expected;  // on the standard stream
  };
  const Case cases[] = {
      {"abcdef", 3, 0, "abc\n"},
      {"ab\0cd", 5, 0, "ab"},  // a NUL ends the text before the line end
      {"abc", -4, 0, "\n"},
      {nullptr, 2, 0, ""},
      {"abc", 3, 3, "abc\n\n"},
  };
  for (const Case& c : cases) {
    const std::string before = standard.text();
    onConsole([&] { writeMessageTypeN(&c.type, c.text, c.length); });
    EXPECT_EQ(c.expected, standard.text().substr(before.size())) << c.length;
  }
}

TEST_F(LogOutput, NologKeepsTheLogOpenAndModeTwoDoesNotFlush) {
  scope.record.logFileName = "nolog";
  onConsole([] {
    writeLog(1, "kept");
    closeLogFile(2);
  });
  EXPECT_EQ(log.file, scope.record.logStream);
  EXPECT_EQ("", log.flushed());
  onConsole([] { closeLogFile(0); });
  EXPECT_EQ("kept", log.flushed());
  onConsole([] { writeLog(1, " open"); });
  EXPECT_EQ("kept open", log.text());
}

TEST_F(LogOutput, ClosingTheLogClearsTheSameStandardStream) {
  scope.record.standardStream = log.file;
  onConsole([] {
    writeLog(0, "last words");
    closeLogFile(0);
  });
  log.file = nullptr;  // closed by closeLogFile
  EXPECT_EQ(nullptr, scope.record.logStream);
  EXPECT_EQ(nullptr, scope.record.standardStream);
  EXPECT_EQ("last words", log.flushed());
  onConsole([] { writeLog(0, "dropped"); });
  EXPECT_EQ("last words", log.flushed());
}

}  // namespace
