// The section guards, the piece protocol and the order of the sections.

#include <string>
#include <vector>

#include "toven_fixture.h"

namespace {

using toven::Section;
using toven::SectionGuard;

// --- Guards -------------------------------------------------------------------

struct GuardState {
  // The state words that each guard reads; set() copies them into the model's data before every
  // check.
  int reinitPhase;
  int initialCall;
  int oneIteration;
  // Goes to the IUSER slot BS_skipInitialEquations rather than to Did.
  int iuser10;
  int homotopyActive;
  double lambda;
  int parametersChanged;
};

struct GuardCase {
  const char* what;
  GuardState in;
  // Expected values of V8, V8E, V8H, V9, V9E, V9X, BP, BP2.
  int open[8];
  // Checked separately after a fresh set(), so that only V8's own write is seen.
  int iterationNeeded;  // eventIterationNeeded after V8 alone
};

// The order matches the open columns: the first six are the initial-section guards (g < 6), and
// the last two are BP and BP2.
const SectionGuard initialGuards[8] = {toven::guardV8,  toven::guardV8E, toven::guardV8H,
                                       toven::guardV9,  toven::guardV9E, toven::guardV9X,
                                       toven::guardBP,  toven::guardBP2};

// Each row gives the state words and then the expected open results. For example, "homotopy
// stepping" at lambda 0.5 opens V8, V9, V9X and BP2 only.
const GuardCase guardCases[] = {
    // rp ic oi u10 ha lambda pc      V8 V8E V8H V9 V9E V9X BP BP2
    {"initial call", {0, 1, 0, 0, 0, 1.0, 0}, {1, 1, 1, 1, 1, 1, 0, 0}, 1},
    {"initial call, event update", {0, 1, 3, 0, 0, 1.0, 0}, {0, 0, 0, 1, 0, 1, 0, 0}, 1},
    {"initial call, initial equations skipped", {0, 1, 0, 1, 0, 1.0, 0}, {1, 1, 1, 0, 0, 1, 0, 0}, 1},
    {"homotopy at lambda 0", {0, 1, 0, 0, 1, 0.0, 1}, {1, 1, 1, 1, 1, 1, 1, 1}, 1},
    {"homotopy stepping", {0, 1, 0, 0, 1, 0.5, 1}, {1, 0, 0, 1, 0, 1, 0, 1}, 1},
    {"outside the initial call", {0, 0, 0, 0, 0, 1.0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, 0},
    {"parameters changed between events", {0, 0, 0, 0, 0, 1.0, 1}, {0, 0, 0, 0, 0, 0, 1, 1}, 0},
    {"re-initialisation, first pass", {1, 0, 0, 0, 0, 1.0, 0}, {1, 1, 1, 0, 0, 0, 0, 0}, 0},
    {"re-initialisation, second pass", {2, 0, 0, 0, 0, 1.0, 0}, {1, 1, 1, 1, 1, 1, 0, 0}, 0},
    {"re-initialisation in an event update", {2, 0, 3, 0, 0, 1.0, 0}, {0, 0, 0, 1, 0, 1, 0, 0}, 0},
    {"re-initialisation with skipped initial equations", {2, 1, 0, 1, 0, 1.0, 0}, {1, 1, 1, 1, 1, 1, 0, 0}, 0},
};

class SectionGuards : public TovenTest {
 protected:
  void set(const GuardState& s) {
    Did* d = did();
    d->reinitPhase = s.reinitPhase;
    d->initialCall = s.initialCall;
    d->oneIteration = s.oneIteration;
    IUSER()[BS_skipInitialEquations] = s.iuser10;
    d->homotopyActive = s.homotopyActive;
    d->lambda = s.lambda;
    d->parametersChanged = s.parametersChanged;
    // Cleared so that a previous guard's request cannot leak into the next check.
    d->eventIterationNeeded = 0;
  }
};

TEST_F(SectionGuards, InitialAndParameterGuardsFollowTheStateWords) {
  for (const GuardCase& c : guardCases) {
    for (int g = 0; g < 8; ++g) {
      set(c.in);
      // Set to 2 before every guard so that a guard clearing it to 0 is visible; per the next
      // check, only an opening initial guard does this.
      m.c->demandDone = 2;
      const int open = toven::openSection(initialGuards[g], &args);
      EXPECT_EQ(c.open[g], open) << c.what << ", guard " << g;
      EXPECT_EQ(open, did()->sectionActive) << c.what << ", guard " << g;
      // Only an initial-section guard that opens clears demandDone.
      EXPECT_EQ(open && g < 6 ? 0 : 2, m.c->demandDone) << c.what << ", guard " << g;
    }
    set(c.in);
    // Run again from a fresh state, so that eventIterationNeeded reflects V8 alone.
    toven::openSection(toven::guardV8, &args);
    EXPECT_EQ(c.iterationNeeded, did()->eventIterationNeeded) << c.what;
  }
}

TEST_F(SectionGuards, ClosedInitialGuardsStillAskForAnotherIteration) {
  // Event update inside the initial call: V8, V8E and V8H stay closed.
  for (SectionGuard g : {toven::guardV8, toven::guardV8E, toven::guardV8H, toven::guardV9E}) {
    set({0, 1, 3, 0, 0, 1.0, 0});
    // These guards stay closed in the initial call's event update (oneIteration 3), yet each still
    // sets eventIterationNeeded.
    EXPECT_EQ(0, toven::openSection(g, &args));
    EXPECT_EQ(1, did()->eventIterationNeeded) << g;
  }
}

TEST_F(SectionGuards, DynamicLevels) {
  struct Case {
    const char* what;
    int idemand, demandDone, eventEvaluation, oneIteration;
    // The cases show the rules. A level opens when the demand reaches it and demandDone is below
    // it, and demandDone then rises to the demand. Demands 4 and 5 open every level without
    // raising demandDone past 3. oneIteration -1 closes all three.
    int open[3];  // D1, D2, D3
    int demandDoneAfter;
  };
  const Case cases[] = {
      {"outputs", 1, 0, 0, 0, {1, 0, 0}, 1},
      {"derivatives after outputs", 2, 1, 0, 0, {0, 1, 0}, 2},
      {"derivatives from nothing", 2, 0, 0, 0, {1, 1, 0}, 2},
      {"auxiliaries already done", 3, 3, 0, 0, {0, 0, 0}, 3},
      {"everything even when done", 4, 3, 0, 0, {1, 1, 1}, 3},
      {"event evaluation", 5, 3, 1, 0, {1, 1, 1}, 3},
      {"no dynamics at demand 4", 4, 0, 0, -1, {0, 0, 0}, 0},
      {"no dynamics in an event evaluation", 5, 0, 1, -1, {0, 0, 0}, 0},
  };
  // Checked in order D1, D2, D3 within one case, so a level sees demandDone as the earlier levels
  // left it.
  const SectionGuard levels[3] = {toven::guardD1, toven::guardD2, toven::guardD3};
  for (const Case& c : cases) {
    demand = c.idemand;
    m.c->demandDone = c.demandDone;
    did()->eventEvaluation = c.eventEvaluation;
    did()->oneIteration = c.oneIteration;
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(c.open[k], toven::openSection(levels[k], &args)) << c.what << ", D" << k + 1;
    EXPECT_EQ(c.demandDoneAfter, m.c->demandDone) << c.what;
  }
}

TEST_F(SectionGuards, ContinuationAndAlways) {
  did()->sectionActive = 0;
  // A continuation opens only when the previous section was left active.
  EXPECT_EQ(0, toven::openSection(toven::guardC, &args));
  did()->sectionActive = 1;
  EXPECT_EQ(1, toven::openSection(toven::guardC, &args));
  did()->sectionActive = 0;
  // guardAlways opens even after a closed section, and it marks the section active for any
  // continuation that follows.
  EXPECT_EQ(1, toven::openSection(toven::guardAlways, &args));
  EXPECT_EQ(1, did()->sectionActive);
}

// --- The piece protocol, on a table of recording sections -----------------------

std::vector<std::string> trace;
// Records the body's name in trace and lets the piece go on to its next row.
toven::SectionResult record(const char* name) {
  trace.push_back(name);
  return toven::sectionContinue;
}
toven::SectionResult p1a(const ModelArguments*) { return record("1a"); }
toven::SectionResult p1b(const ModelArguments*) { return record("1b"); }
toven::SectionResult p2c(const ModelArguments*) { return record("2c"); }
toven::SectionResult p2d(const ModelArguments*) { return record("2d"); }
toven::SectionResult p2fail(const ModelArguments* a) {
  trace.push_back("2fail");
  // Sets the pending error and then leaves the piece; runPieces shows that this stops the later
  // pieces through qiErr.
  a->did->errorFlag = qiHomotopyRestart;
  return toven::sectionLeavePiece;
}
toven::SectionResult p3e(const ModelArguments*) { return record("3e"); }

// Rows are piece, section number, guard and body. Row 3 continues section 2 from piece 1 into
// piece 2, so it runs only if 1b's D1 guard opened.
const Section fakeTable[] = {
    {1, 1, toven::guardAlways, p1a},
    {1, 2, toven::guardD1, p1b},
    {2, 2, toven::guardC, p2c},
    {2, 3, toven::guardAlways, p2fail},
    {2, 4, toven::guardAlways, p2d},
    {3, 5, toven::guardAlways, p3e},
};
const int fakeCount = sizeof(fakeTable) / sizeof(fakeTable[0]);

class PieceProtocol : public TovenTest {
 protected:
  // Runs pieces 1 to 3 with qiErr preset, so tests can enter with an error already pending, and
  // joins the trace with trailing blanks.
  std::string runPieces(int firstQiErr) {
    trace.clear();
    qiErr = firstQiErr;
    for (int piece = 1; piece <= 3; ++piece) toven::runPiece(fakeTable, fakeCount, piece, &args);
    std::string out;
    for (const std::string& s : trace) out += s + " ";
    return out;
  }
};

TEST_F(PieceProtocol, SkipEquationsOrAnErrorOnEntryRunsNothing) {
  did()->skipEquations = 1;
  EXPECT_EQ("", runPieces(0));
  EXPECT_EQ(0, qiErr);
  did()->skipEquations = 0;
  EXPECT_EQ("", runPieces(qiEvaluationError));
  EXPECT_EQ(qiEvaluationError, qiErr);
  // Only a pending errorFlag changes QiErr then.
  did()->errorFlag = 7;
  // With an error on entry nothing runs, but a pending errorFlag of 7 replaces qiErr.
  EXPECT_EQ("", runPieces(qiEvaluationError));
  EXPECT_EQ(7, qiErr);
}

TEST_F(PieceProtocol, LeavingAPieceStopsTheFollowingPiecesThroughQiErr) {
  demand = demandOutputs;
  // D1 opens for outputs, so 1b runs and its continuation 2c runs too. 2fail then leaves the
  // piece, and neither 2d nor piece 3 runs.
  EXPECT_EQ("1a 1b 2c 2fail ", runPieces(0));
  EXPECT_EQ(qiHomotopyRestart, qiErr);
}

TEST_F(PieceProtocol, TerminateLetsEveryPieceRun) {
  demand = demandDerivatives;
  // D1 closed skips 1b, so the guardC row 2c stays closed as well.
  m.c->demandDone = 2;  // D1 closed: piece 2's continuation stays closed too
  did()->errorFlag = 0;
  std::vector<Section> table(fakeTable, fakeTable + fakeCount);
  // Row 3 now runs p2d instead of the failing body, so 2d appears twice in the trace.
  table[3].body = p2d;  // no failure
  trace.clear();
  qiErr = qiTerminatedByModel;
  for (int piece = 1; piece <= 3; ++piece)
    toven::runPiece(table.data(), fakeCount, piece, &args);
  std::string out;
  for (const std::string& s : trace) out += s + " ";
  // qiTerminatedByModel on entry does not stop any piece, unlike the entry errors above.
  EXPECT_EQ("1a 2d 2d 3e ", out);
  EXPECT_EQ(qiTerminatedByModel, qiErr);
}

// --- The model's table ----------------------------------------------------------

TEST(SectionTable, SectionsRunInOrderAndOnlyContinuationsSpanPieces) {
  int previousPiece = 0;
  int previousNumber = 0;
  for (int i = 0; i < toven::sectionCount; ++i) {
    const Section& s = toven::sectionTable[i];
    // Pieces never go backwards along the table.
    EXPECT_GE(s.piece, previousPiece) << i;
    if (s.guard == toven::guardC) {
      // The first row of its piece, going on with the section left open.
      EXPECT_EQ(previousPiece + 1, s.piece) << i;
      EXPECT_TRUE(s.number == previousNumber || s.number == previousNumber + 1) << i;
    } else {
      // Any other row starts a new section numbered one past the previous one.
      EXPECT_EQ(previousNumber + 1, s.number) << i;
    }
    previousPiece = s.piece;
    previousNumber = s.number;
  }
  // The table ends in piece 6 with section 37.
  EXPECT_EQ(6, previousPiece);
  EXPECT_EQ(37, previousNumber);
}

}  // namespace
