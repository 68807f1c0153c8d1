// The event log: where its rows go, the row formats, the closing of an event
// with its summary lines, the relation texts and the flush.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../fmi/component_fixture.h"
#include "run_record_fixture.h"
#include "runtime/did.h"
#include "runtime/log_output.h"
#include "runtime/relations.h"

namespace {

using Texts = std::vector<std::string>;

// Written once when the log opens: two column-title rows of twelve semicolon-separated columns,
// then a blank line.
const char header[] =
    "Event iteration details;;;;Event summary;;;Triggering expression;;Bifurcation warning\n"
    "Iteration;Event type;Expression;Result;Time;Type(s) logged in dslog;Minor/Failed;"
    "Expression;Crossing;Expression;Crossing;Residual\n\n";

// A temporary working directory for a scope, removed afterwards.
class WorkingDirectory {
 public:
  // mkdtemp makes a unique directory, and switching into it puts the relative eventlog.txt there.
  WorkingDirectory() {
    char pattern[] = "/tmp/tvx_event_log_XXXXXX";
    path_ = mkdtemp(pattern);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  // The previous directory is restored first so the temporary one is not in use when removed.
  ~WorkingDirectory() {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(path_);
  }
  bool has(const char* name) const { return std::filesystem::exists(path_ / name); }
  std::string read(const char* name) const {
    std::ifstream in(path_ / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

// A fresh run record whose registered run flags are `flags`, with an instance
// as the target of model messages.
class EventLog : public ::testing::Test {
 protected:
  // The registration is the thread's: it must not outlive the instance.
  ~EventLog() override { unregisterBasicStruct(&instance.tarvexStruct, &instance.basicStruct); }
  // Stores the flags in the message word, then registers the pair with the thread so the log reads
  // these flags.
  void useFlags(int flags) {
    instance.basicStruct.word[BS_messageFlags] = flags;
    setBasicStruct(&instance.tarvexStruct, &instance.basicStruct);
  }

  // Members are built in this order, so the instance exists before the message target takes its
  // component.
  TestInstance instance;
  MessageTargetScope target{instance.c};
  RunRecordScope scope;
};

// With only the initial-event flag, none of these calls creates the log state, opens the file or
// sends a message.
TEST_F(EventLog, NothingWithoutTheEventFlag) {
  WorkingDirectory directory;
  useFlags(MF_initialEventMessages);
  eventLogSetExpression(1, "x > 0", "x");
  eventLogWrite(-1, 0, 4, "x > 0", 1, 0);
  eventLogWrite(-2, 1, 4, nullptr, 0, 0);
  EXPECT_EQ(nullptr, scope.record.eventLogState);
  EXPECT_EQ(eventLogNotOpened, scope.record.eventLogOpened);
  EXPECT_FALSE(directory.has("eventlog.txt"));
  EXPECT_TRUE(instance.texts().empty());
}

// The file is opened once either event flag is set; rows need 0x2.
TEST_F(EventLog, FileOpenedWithEitherEventFlag) {
  // Opening explicitly creates the file for either event flag. With no flag, or MF_quiet alone, it
  // does not.
  const struct {
    int flags;
    bool opened;
  } cases[] = {{0, false},
               {MF_eventMessages, true},
               {MF_initialEventMessages, true},
               {MF_eventMessages | MF_initialEventMessages, true},
               {MF_quiet, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    WorkingDirectory directory;
    useFlags(c.flags);
    eventLogOpen();
    eventLogClose();
    EXPECT_EQ(c.opened, directory.has("eventlog.txt"));
    if (c.opened) {
      EXPECT_EQ(header, directory.read("eventlog.txt"));
    }
    // Drops the state so the next case opens afresh in its own directory.
    eventLogDiscard();
  }
}

// A model library sets only 0x2 (the last restart iteration): the rows go to
// the file, the relation's message to the importer.
TEST_F(EventLog, EventFlagAloneWritesTheRowsToTheFile) {
  WorkingDirectory directory;
  useFlags(MF_eventMessages);
  int state = 0, eventFlag = 0;
  double offset = 0, signedEps = 0;
  // The relation's text goes to the importer, while the iteration row and the closing summary row
  // go only to the file.
  EvaluateRelation("x > 0", "(x)-(0)", &state, &offset, &signedEps, 1e-10, 1.0, 0,
                   MF_eventMessages, &eventFlag, nullptr, 0, 0, 0, 1e-4, 0, 1);
  eventLogWrite(-2, 1.5, 4, nullptr, 0, 0);
  eventLogClose();
  const Texts expected = {"Expression x > 0 became true ( (x)-(0) = 1 )"};
  EXPECT_EQ(expected, instance.texts());
  EXPECT_EQ(std::string(header) + "0;4;x > 0;true\n;;;;1.5;4;0\n\n", directory.read("eventlog.txt"));
}

// closeLogFile(0) writes out the rows and clears the stream. Later writes reach neither the file
// nor the importer.
TEST_F(EventLog, StandaloneRunWritesTheFileAndClosesItAtTheEnd) {
  WorkingDirectory directory;
  useFlags(MF_eventMessages | MF_initialEventMessages);
  eventLogWrite(-1, 0, 4, "x > 0", 1, 0);
  closeLogFile(0);
  EXPECT_EQ(nullptr, scope.record.eventLogStream);
  const std::string written = std::string(header) + "0;4;x > 0;true\n";
  EXPECT_EQ(written, directory.read("eventlog.txt"));
  eventLogWrite(-1, 0, 4, "y > 0", 1, 0);
  EXPECT_EQ(written, directory.read("eventlog.txt"));
  EXPECT_TRUE(instance.texts().empty());
}

// A directory with the log's name makes the open fail. The failure is reported once on the
// standard stream. Rows are still counted: the -2 resets the count, so the last row leaves it at
// 1.
TEST_F(EventLog, FileThatCannotBeOpenedIsReportedOnce) {
  WorkingDirectory directory;
  std::filesystem::create_directory("eventlog.txt");
  MemoryStream standard;
  scope.record.standardStream = standard.file;
  scope.record.linePrefix = 1;  // keeps the report off the console
  useFlags(MF_eventMessages | MF_initialEventMessages);
  eventLogWrite(-1, 0, 4, "x > 0", 1, 0);
  eventLogWrite(-2, 1, 4, nullptr, 0, 0);
  eventLogWrite(-1, 2, 4, "x > 0", 0, 0);
  EXPECT_EQ("prog | Could not write to file \"eventlog.txt\": Is a directory.\n", standard.text());
  EXPECT_EQ(1, scope.record.eventLogState->rowCount);
  EXPECT_TRUE(instance.texts().empty());
}

// A standalone run with the driver's stream.
class EventLogStream : public EventLog {
 protected:
  // The driver's stream is set before any write, so rows go to memory and no file is opened.
  void SetUp() override {
    scope.record.eventLogStream = log.file;
    useFlags(MF_eventMessages | MF_initialEventMessages);
  }
  // What the calls wrote since the last look.
  std::string written() {
    const std::string all = log.text();
    const std::string fresh = all.substr(seen);
    seen = all.size();
    return fresh;
  }

  MemoryStream log;
  size_t seen = 0;
};

// The cases cover: a null text with kind 1 writes nothing; long texts are cut to 400 characters;
// kinds 0 and -1 format the value as a time bound; kind 7 and event type 2 are time events; kinds
// 2 to 5 show a value or a comparison with zero; type 8 leaves the iteration column empty; type 16
// writes nothing.
TEST_F(EventLogStream, HeaderAndIterationRows) {
  eventLogOpen();
  EXPECT_EQ(header, written());
  struct Case {
    int eventType;
    const char* text;
    int kind;
    double value;
    const char* row;
  };
  const std::string longText(500, 'e');
  const std::string cut = "0;1;" + std::string(400, 'e') + ";\n";
  const Case cases[] = {
      {1, "time >= 2", 1, 0, "0;1;time >= 2;\n"},
      {1, nullptr, 1, 0, ""},
      {1, longText.c_str(), 1, 0, cut.c_str()},
      {1, nullptr, 0, 2.5, "0;1;time >= 2.5;\n"},
      {1, nullptr, -1, 2.5, "0;1;time < 2.5;\n"},
      {1, nullptr, 7, 0, "0;1;Time event;\n"},
      {2, nullptr, 0, 0, "0;2;Input time event;\n"},
      {4, "x > 0", 1, 0, "0;4;x > 0;true\n"},
      {4, "x > 0", 0, 0, "0;4;x > 0;false\n"},
      {4, "x", 2, 0.25, "0;4;x;0.25\n"},
      {4, "x", 3, 0, "0;4;x; == 0\n"},
      {4, "x", 4, 0, "0;4;x; > 0\n"},
      {4, "x", 5, 0, "0;4;x; < 0\n"},
      {4, nullptr, 1, 0, ""},
      {8, "der(s)", 0, 0, ";8;State select;der(s)\n"},
      {16, "x", 1, 0, ""},
      // The columns survive separators, quotes and line ends in the texts.
      {4, "a;b > 0", 1, 0, "0;4;\"a;b > 0\";true\n"},
      {4, "s == \"on\"", 1, 0, "0;4;\"s == \"\"on\"\"\";true\n"},
      {4, "x >\n 0", 1, 0, "0;4;x > 0;true\n"},
  };
  for (const Case& c : cases) {
    eventLogWrite(-1, 0, c.eventType, c.text, c.kind, c.value);
    EXPECT_EQ(c.row, written()) << c.row;
  }
  // Every iteration call is counted, including those that wrote nothing.
  EXPECT_EQ(static_cast<int>(sizeof cases / sizeof cases[0]), eventLogState()->rowCount);
  // Call type 3 writes nothing itself but sets the iteration number for the rows that follow.
  eventLogWrite(3, 0, 0, nullptr, 0, 0);
  eventLogWrite(-1, 0, 4, "x > 0", 1, 0);
  EXPECT_EQ("3;4;x > 0;true\n", written());
}

// -2 writes the summary with time, type and a minor/failed column. -5 sets that column to 1. -6
// after rows sets it to -1, while -6 with no rows suppresses the summary. -3 and -4 close an
// initialization or a termination, and a row after -6 clears the mark. Each close resets the row
// count and eventMinor.
TEST_F(EventLogStream, RowsThatCloseAnEvent) {
  eventLogOpen();
  written();
  struct Step {
    int callType;
    int eventType;
    int kind;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* rows;
  };
  const Case cases[] = {
      {"summary", {{-2, 4, 0}}, ";;;;1.5;4;0\n\n"},
      {"minor event", {{-5, 0, 0}, {-2, 4, 0}}, ";;;;1.5;4;1\n\n"},
      {"crossing mark after rows", {{-1, 4, 1}, {-6, 0, 0}, {-2, 4, 0}},
       "0;4;x;true\n;;;;1.5;4;-1\n\n"},
      {"crossing mark without rows", {{-6, 0, 0}, {-2, 4, 0}}, ""},
      {"crossing mark, then termination", {{-6, 0, 0}, {-4, 0, 0}}, ""},
      {"initialization", {{-3, 0, 1}}, ";;;;1.5;Initialization;0\n\n"},
      {"initialization off", {{-3, 0, 0}}, ";;;;1.5;Initialization (off);0\n\n"},
      {"termination", {{-5, 0, 0}, {-4, 0, 0}}, ";;;;1.5;Termination;1\n\n"},
      {"a row clears the mark", {{-6, 0, 0}, {-1, 4, 1}, {-2, 4, 0}}, "0;4;x;true\n;;;;1.5;4;0\n\n"},
  };
  for (const Case& c : cases) {
    for (const Step& s : c.steps) eventLogWrite(s.callType, 1.5, s.eventType, "x", s.kind, 0);
    EXPECT_EQ(c.rows, written()) << c.name;
    EXPECT_EQ(0, eventLogState()->rowCount) << c.name;
    EXPECT_EQ(0, scope.record.eventMinor) << c.name;
  }
}

// Bit 1 of the event type adds a time-event line and bit 8 a step-event line; type 3 gives both.
TEST_F(EventLogStream, SummaryLines) {
  eventLogOpen();
  written();
  eventLogWrite(-2, 0.5, 1, nullptr, 0, 0);
  EXPECT_EQ(";;;;0.5;1;0\n;;;;;;;Time event;\n\n", written());
  eventLogWrite(-2, 0.5, 8, nullptr, 0, 0);
  EXPECT_EQ(";;;;0.5;8;0\n;;;;;;;Step event;;Not supported;;\n\n", written());
  eventLogWrite(-2, 0.5, 3, nullptr, 0, 0);
  EXPECT_EQ(";;;;0.5;3;0\n;;;;;;;Time event;\n;;;;;;;Input time event;\n\n", written());

  // Relation texts and the crossing data a driver left for the summary.
  EventLogState* state = eventLogState();
  // Relations without stored texts show Not available. The description's line end is removed, and
  // the semicolon in the expression forces quoting.
  state->relationCount = 3;
  eventLogSetExpression(1, "x > 0", "x");
  eventLogSetExpression(2, "y;z < 1", "y\nz");
  state->crossingResults = static_cast<int*>(calloc(6, sizeof(int)));
  state->crossingValues = static_cast<double*>(calloc(6, sizeof(double)));
  const int results[] = {-1, 1, 0, 1, 1, 1};
  const double values[] = {0, 0, 0.5, 1.5, 2, 4};
  memcpy(state->crossingResults, results, sizeof results);
  memcpy(state->crossingValues, values, sizeof values);
  state->summaryPending = 1;
  state->timeEventTime = 2.5;
  eventLogWrite(-2, 0.5, 4, nullptr, 0, 0);
  EXPECT_EQ(
      ";;;;0.5;4;0\n"
      ";;;;;;;x > 0;x;Time event;;2.5\n"
      ";;;;;;;;;\"y;z < 1\";yz;1.5\n"
      ";;;;;;;;;Not available;Not available;3\n"
      "\n",
      written());
  // The summary consumes the crossing data: results zeroed, the time-event time back to -1,
  // nothing pending.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(0, state->crossingResults[i]);
  EXPECT_EQ(-1, state->timeEventTime);
  EXPECT_EQ(0, state->summaryPending);

  // Bifurcation entries wait for summaryPending; the triggering list does not.
  memcpy(state->crossingResults, results, sizeof results);
  // With summaryPending clear, only the triggering-expression line is added to the type line.
  eventLogWrite(-2, 0.5, 2, nullptr, 0, 0);
  EXPECT_EQ(";;;;0.5;2;0\n;;;;;;;Input time event;\n;;;;;;;x > 0;x\n\n", written());
}

// Without crossing arrays, the pending summary adds no relation lines. The first write also opens
// the log, hence the header.
TEST_F(EventLogStream, SummaryWithoutCrossingData) {
  EventLogState* state = eventLogState();
  state->relationCount = 60;
  state->summaryPending = 1;
  eventLogWrite(-2, 0.5, 4, nullptr, 0, 0);
  EXPECT_EQ(std::string(header) + ";;;;0.5;4;0\n\n", written());
}

// Only the first text for a relation is kept. Indices outside 1..relationCount are ignored, and a
// null description stores nothing. Line ends are removed from both texts.
TEST_F(EventLogStream, RelationTextsAreKeptOnce) {
  EventLogState* state = eventLogState();
  state->relationCount = 2;
  eventLogSetExpression(1, "x >\n 0", "first\r\n");
  eventLogSetExpression(1, "changed", "changed");
  eventLogSetExpression(3, "beyond", "the relations");
  eventLogSetExpression(2, "y > 0", nullptr);
  eventLogSetExpression(0, "none", "none");
  ASSERT_NE(nullptr, state->expressions);
  EXPECT_STREQ("x > 0", state->expressions[0]);
  EXPECT_STREQ("first", state->descriptions[0]);
  EXPECT_EQ(nullptr, state->expressions[1]);
  EXPECT_EQ(1, state->knownTexts);

  // Without the event flags, texts are no longer stored.
  useFlags(0);
  eventLogSetExpression(2, "y > 0", "y");
  EXPECT_EQ(nullptr, state->expressions[1]);
}

// With no model the relation count stays 0, so no text arrays are allocated.
TEST_F(EventLogStream, NoModelMeansNoRelationTexts) {
  eventLogSetExpression(1, "x > 0", "x");
  EXPECT_EQ(0, eventLogState()->relationCount);
  EXPECT_EQ(nullptr, eventLogState()->expressions);
}

int32_t fakeSeconds = 0;
int32_t fakeClock() { return fakeSeconds; }

// The first write flushes at second 100. A write in the same second stays buffered. The first
// write in second 101 flushes again and records that second.
TEST_F(EventLogStream, FlushedAtMostOncePerSecond) {
  eventLogSetClock(fakeClock);
  fakeSeconds = 100;
  eventLogWrite(-2, 1, 1, nullptr, 0, 0);
  const size_t first = log.size;
  EXPECT_EQ(std::string(header) + ";;;;1;1;0\n;;;;;;;Time event;\n\n", log.flushed());
  eventLogWrite(-2, 2, 1, nullptr, 0, 0);
  EXPECT_EQ(first, log.size);
  fakeSeconds = 101;
  eventLogWrite(-2, 3, 1, nullptr, 0, 0);
  EXPECT_GT(log.size, first);
  EXPECT_EQ(101, scope.record.eventLogFlushTime);
}

// copyWithoutNewlines drops both \n and \r. removeSubstring removes every occurrence, and an empty
// pattern changes nothing.
TEST(EventLogText, RemovingLineEndsAndSubstrings) {
  char copy[32];
  copyWithoutNewlines(copy, "a\nb\r\nc\n");
  EXPECT_STREQ("abc", copy);
  char text[] = "one, two, , three";
  removeSubstring(text, ", ");
  EXPECT_STREQ("onetwothree", text);
  removeSubstring(text, "");
  EXPECT_STREQ("onetwothree", text);
}

}  // namespace
