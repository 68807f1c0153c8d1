// Plain messages, bounded texts, the Modelica utility interface and the
// state-selection report.

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../fmi/component_fixture.h"
#include "armed_evaluation.h"
#include "runtime/messages.h"
#include "runtime/temporary_pools.h"

namespace {

// At 5000 characters this text is longer than every field limit checked below, so each expected
// text shows exactly where its field is cut.
const std::string longText(5000, 'x');
std::string xs(size_t n) { return std::string(n, 'x'); }

// One message call and the last log entry it must leave. run is called inside a fresh instance, so
// the log holds only that call's output.
struct CutCase {
  const char* name;
  std::function<void()> run;
  std::string expected;  // the last message logged
};

TEST(RuntimeMessages, LongTextsAreCutToTheirFields) {
  std::string vectorText = "v = {";
  // Builds "v = {1.5, 1.5, ...}" with 1000 entries. The expected vector message is its first 1022
  // characters, the same cut as a plain message.
  for (int i = 0; i < 1000; ++i) vectorText += i ? ", 1.5" : "1.5";
  std::vector<double> values(1000, 1.5);

  // Cuts differ by field: 160 characters for the name of a double, integer or matrix element; 400
  // for a variable name, the scalar-system variable and both assertion texts; 200 for the
  // numerator and denominator texts; and 1022 for a whole plain or Modelica message.
  const CutCase cases[] = {
      {"double", [] { TarvexMessageDouble(longText.c_str(), 1.0); }, xs(160) + " 1"},
      {"integer", [] { TarvexMessageInteger(longText.c_str(), 7); }, xs(160) + " 7"},
      {"matrix element", [] { TarvexMessageMatrixElement(longText.c_str(), 1, 2, 3.0); },
       "  " + xs(160) + "[1, 2] = 3"},
      {"variable", [] { EXPECT_EQ(TarvexPrintVariable(longText.c_str(), 1.0, 2.0), 1.0); },
       "  Variable " + xs(400) + " = 1 at time 2"},
      {"minimum-norm note", [] { SolveScalarWarning(longText.c_str(), 1.0); },
       "Singular scalar system. Using minimum norm solution for " + xs(400) + " = 1\n"},
      {"scalar report",
       [] { SolveScalarError(longText.c_str(), longText.c_str(), longText.c_str(), 1.0, 0.0, 0); },
       "Error: Singular inconsistent scalar system for " + xs(400) + " = (" + xs(200) + ")/(" +
           xs(200) + ") = 1/0"},
      {"assertion (nothing armed)",
       [] { TarvexAssert(0, longText.c_str(), longText.c_str()); },
       "  " + xs(400) + "\n  Failed condition: " + xs(400) + "\n"},
      {"plain message", [] { TarvexMessage(longText.c_str()); }, xs(1022)},
      {"Modelica error (nothing armed)", [] { ModelicaFormatError("%s", longText.c_str()); },
       xs(1022)},
      {"vector", [&] { TarvexMessageVector("v", values.data(), 1000); }, vectorText.substr(0, 1022)},
  };
  // Each case gets its own TestInstance and MessageTargetScope, so no case sees the messages of
  // another.
  for (const CutCase& cc : cases) {
    SCOPED_TRACE(cc.name);
    TestInstance inst;
    MessageTargetScope target(inst.c);
    cc.run();
    // An ASSERT and not an EXPECT, because back() on an empty log must not be reached.
    ASSERT_FALSE(inst.log.empty());
    EXPECT_EQ(inst.log.back().text, cc.expected);
  }
}

TEST(RuntimeMessages, VectorAndMatrixLayout) {
  TestInstance inst;
  MessageTargetScope target(inst.c);
  const double v[] = {1.0, 2.5};
  TarvexMessageVector("v", v, 2);
  // Column-major storage puts element (i, j) at m[i + 2*j], so the rows read {1, 3} and {2, 4}, as
  // expected below.
  const double m[] = {1, 2, 3, 4};  // column-major 2 x 2
  TarvexMessageMatrix("M", m, 2, 2, 2);
  // The matrix comes out as a header "M = {", an empty entry, each row with ", " after all but the
  // last, another empty entry and a closing "};".
  EXPECT_EQ(inst.texts(),
            (std::vector<std::string>{"v = {1, 2.5}", "M = {", "", "{1, 3}, ", "{2, 4}", "", "};"}));

  // A long row is sent in pieces that together give the row.
  inst.log.clear();
  // 60 entries of "123456" with 59 ", " separators and the braces make a row of 60*6 + 59*2 + 2 =
  // 480 characters, more than the 300 allowed per piece.
  std::vector<double> row(60, 123456.0);
  TarvexMessageMatrix("R", row.data(), 1, 60, 1);
  std::string joined;
  // Skips the first two entries (header and empty line) and the last two (empty line and "};"), so
  // only the pieces of the row are joined.
  for (size_t i = 2; i + 2 < inst.log.size(); ++i) {
    EXPECT_LE(inst.log[i].text.size(), 300u);
    joined += inst.log[i].text;
  }
  std::string whole = "{";
  for (int j = 0; j < 60; ++j) whole += j ? ", 123456" : "123456";
  whole += "}";
  // With four framing entries, more than five entries means the row came in at least two pieces.
  EXPECT_GT(inst.log.size(), 5u);
  EXPECT_EQ(joined, whole);
}

TEST(RuntimeMessages, ModelicaMessagesAndWarningsPrecedeTheNextMessage) {
  TestInstance inst;
  MessageTargetScope target(inst.c);
  // ModelicaFormatMessage, ModelicaFormatWarning and ModelicaMessage log nothing themselves. Their
  // text is put in front of the next Tarvex message, so six calls give three entries.
  ModelicaFormatMessage("n=%d ", 3);
  TarvexMessage("x");
  ModelicaFormatWarning("w %s", "a");
  TarvexMessage("y");
  ModelicaMessage("plain ");
  TarvexMessageTarvexSev(1, "z");
  EXPECT_EQ(inst.texts(), (std::vector<std::string>{"n=3 x", "Warning: w a\ny", "plain z"}));
  // The third entry comes from TarvexMessageTarvexSev with severity 1 and carries fmi2Warning.
  EXPECT_EQ(inst.log[2].status, fmi2Warning);
}

TEST(RuntimeMessages, StateSelectionReport) {
  TestInstance inst;
  MessageTargetScope target(inst.c);
  const char* names[] = {"a", "b", "c", "d"};
  // 4 candidates, 2 constraints: two columns count; the third is beyond them.
  const double selection[] = {0, 1, 0, 0, /**/ 0, 0, 0, NAN, /**/ 1, 0, 0, 0};
  // Selection columns hold 4 rows each. Column 0 has its 1 at row b. Column 1 has a NAN at row d,
  // which is reported like a selected entry. Column 2 has a 1 at row a but lies past the two
  // counted columns, so a is not reported. With 0x2000 the report is logged in two pieces; with
  // 0x2 at the second call nothing is logged.
  reportStateSelect(names, selection, 1.5, 2, 4, 0x2000);
  EXPECT_EQ(inst.texts(), (std::vector<std::string>{
                              "Selected at 1.5:\n b.stateSelect=StateSelect.always",
                              ", d.stateSelect=StateSelect.always"}));
  inst.log.clear();
  reportStateSelect(names, selection, 1.5, 2, 4, 0x2);
  EXPECT_TRUE(inst.log.empty());
}

// Room left in the calling thread's simple-string pool.
size_t stringRoom() {
  // The room is the byte distance from the current string mark to the end of the simple-string
  // pool.
  ThreadData* td = ZUL_GetThreadData();
  return static_cast<size_t>(td->Endsimplestring - td->stringmark);
}

// Shared with allocateRequested and duplicateRequested, which take only a void* and so cannot
// capture the length.
size_t requestedLength;
// One byte more than the pool, so a text as long as the whole pool still has room for its
// terminator.
char duplicateSource[simpleStringPoolSize + 1];
void allocateRequested(void*) { ModelicaAllocateString(requestedLength); }
void duplicateRequested(void*) {
  memset(duplicateSource, 'd', requestedLength);
  duplicateSource[requestedLength] = '\0';
  ModelicaDuplicateString(duplicateSource);
}

TEST(ModelicaStrings, ErrorReturnFormsFailExactlyWhenThePlainFormsWould) {
  TestInstance inst;
  MessageTargetScope target(inst.c);
  const std::string roomText =
      "  Room to allocate string\n  Failed condition: stringmark+len+1<Endsimplestring\n";
  // Emptying the pool and then taking 5000 bytes puts the mark at a known place before the room is
  // measured.
  PopAllMarks();
  AllocateSimpleString(5000);
  size_t room = stringRoom();

  // With room R, a length of R-2 gives len+1 = R-1 < R and fits. A length of R-1 gives len+1 = R,
  // which is not < R, so it fails. This matches the failed condition
  // stringmark+len+1<Endsimplestring.
  for (size_t len : {room - 2, room - 1}) {
    SCOPED_TRACE(len);
    bool fits = len + 1 < room;
    char* s = ModelicaAllocateStringWithErrorReturn(len);
    EXPECT_EQ(s != nullptr, fits);
    if (s) {
      EXPECT_EQ(s[len], '\0');
      // Moving the mark back to s frees the string just taken, so the plain form below sees the
      // same room.
      SetStringMark(s);
    }
    requestedLength = len;
    inst.log.clear();
    // runArmed reports true when the armed call raised its error. The plain form must therefore
    // fail exactly when the error-return form gave null.
    EXPECT_EQ(runArmed(inst.did, allocateRequested), !fits);
    if (!fits) {
      EXPECT_EQ(inst.log.back().text, roomText);
    }
    // Takes back whatever the plain call allocated, when s marks where it began; without s the
    // mark stays where it is.
    SetStringMark(s ? s : GetStringMark());
  }

  // A duplicate reserves length + 2 bytes.
  for (size_t len : {room - 3, room - 2}) {
    // Because a duplicate reserves length + 2 bytes, R-3 gives R-1 < R and fits, while R-2 gives
    // R, which is not < R, and fails.
    SCOPED_TRACE(len);
    bool fits = len + 2 < room;
    std::string text(len, 'd');
    char* s = ModelicaDuplicateStringWithErrorReturn(text.c_str());
    EXPECT_EQ(s != nullptr, fits);
    if (s) {
      EXPECT_EQ(std::string(s), text);
      SetStringMark(s);
    }
    requestedLength = len;
    EXPECT_EQ(runArmed(inst.did, duplicateRequested), !fits);
    SetStringMark(s ? s : GetStringMark());
  }
  // A null source gives null from the error-return form, and StringNotNull turns null into "".
  EXPECT_EQ(ModelicaDuplicateStringWithErrorReturn(nullptr), nullptr);
  EXPECT_STREQ(StringNotNull(nullptr), "");
  PopAllMarks();
  // Leaves this thread with no evaluation attached, so inst.did does not reach later tests run on
  // the same thread.
  ZULPropagateDidToThread(nullptr);
}

}  // namespace
