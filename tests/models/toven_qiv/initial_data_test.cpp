// The bookkeeping between evaluations: discrete checks, time stamps with the
// saved values, and the homotopy iteration variables.

#include <cmath>

#include "toven_fixture.h"

namespace {

// The nine discrete variables as the model numbers them: W slot, pre-value
// slot, initial pre-value.
struct Discrete {
  // w indexes W, and pre indexes discretePre[0].
  int w, pre;
  double initial;
};
// The pre slots 5, 7, 1, 3, 6, 8, 0, 4, 2 use each of 0 to 8 exactly once. Four variables start at
// 1, and the rest, including W[154] (pre slot 2), start at 0.
const Discrete discretes[9] = {{1036, 5, 0}, {1037, 7, 0}, {1038, 1, 0}, {1039, 3, 0},
                               {1032, 6, 1}, {1033, 8, 1}, {1034, 0, 1}, {1035, 4, 1},
                               {154, 2, 0}};

class InitialData : public TovenTest {
 protected:
  double* pre() { return data()->discretePre[0]; }
  double* latest() { return data()->savedValues[toven::savedLatest]; }
  double* previous() { return data()->savedValues[toven::savedPrevious]; }
  // Every W and F entry holds a value that names it.
  void labelArrays() {
    for (int i = 0; i < toven::nw; ++i) W()[i] = i;
    for (int i = 0; i < toven::nx; ++i) F()[i] = 10000 + i;
  }
};

TEST_F(InitialData, InitialCallSetsEveryPreValueAndAsksForAnIteration) {
  // Filling every pre-value with 7 means the test passes only if the initial call writes each one.
  for (double& p : data()->discretePre[0]) p = 7;
  for (const Discrete& d : discretes) W()[d.w] = d.initial;  // nothing changed
  did()->initialCall = 1;
  did()->oneIteration = oneIterationNormal;
  initializeDataNew(0, 0);
  for (const Discrete& d : discretes) EXPECT_EQ(d.initial, pre()[d.pre]) << d.w;
  EXPECT_EQ(1, did()->eventIterationNeeded);
}

// kind is the first argument of initializeDataNew: 0 for the start of a pass, 1 for its end and 2
// for the end of initialisation. The last two fields are the expected outcomes.
TEST_F(InitialData, ChangedDiscreteVariable) {
  struct Case {
    const char* what;
    int initialCall, oneIteration, kind, reinitPhase;
    int iterationNeeded, preUpdated;
  };
  const Case cases[] = {
      {"event evaluation, start of the pass", 0, oneIterationNormal, 0, 0, 1, 1},
      {"end of a pass in an event update", 0, oneIterationEventUpdate, 1, 0, 1, 0},
      {"end of a pass after entering event mode", 0, oneIterationFirstEvent, 1, 0, 1, 0},
      {"end of a pass in a re-evaluation", 0, oneIterationReevaluate, 1, 0, 1, 0},
      {"end of a normal pass", 0, oneIterationNormal, 1, 0, 1, 1},
      {"re-evaluation, start of the pass", 0, oneIterationReevaluate, 0, 0, 0, 0},
      {"re-initialisation", 0, oneIterationNormal, 0, 2, 0, 0},
      {"initial call entering event mode, end of a pass", 1, oneIterationFirstEvent, 1, 0, 1, 1},
      {"end of initialisation in an event update", 0, oneIterationEventUpdate, 2, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Each case starts with W and pre-values equal, and then W[154] alone differs from its pre
    // slot 2, which is still 0.
    for (const Discrete& d : discretes) W()[d.w] = pre()[d.pre] = d.initial;
    W()[154] = 1;  // controllerValve.hysteresis.y switches on
    did()->initialCall = c.initialCall;
    did()->eventEvaluation = 1;
    did()->oneIteration = c.oneIteration;
    did()->reinitPhase = c.reinitPhase;
    did()->eventIterationNeeded = 0;
    initializeDataNew(c.kind, 0);
    EXPECT_EQ(c.iterationNeeded, did()->eventIterationNeeded) << c.what;
    // A pre[2] of 1 shows the change was copied into the pre-values; a value of 0 shows they were
    // left alone.
    EXPECT_EQ(c.preUpdated ? 1.0 : 0.0, pre()[2]) << c.what;
  }
}

TEST_F(InitialData, NaNCountsAsAChange) {
  for (const Discrete& d : discretes) W()[d.w] = pre()[d.pre] = d.initial;
  // W[1034] uses pre slot 0. NaN never equals itself, so it counts as a change and is copied into
  // the pre-value.
  W()[1034] = NAN;
  did()->eventEvaluation = 1;
  initializeDataNew(0, 0);
  EXPECT_EQ(1, did()->eventIterationNeeded);
  EXPECT_TRUE(std::isnan(pre()[0]));
}

TEST_F(InitialData, MessagesUnderTheirFlags) {
  for (const Discrete& d : discretes) W()[d.w] = pre()[d.pre] = d.initial;
  W()[154] = 1;
  // The time is set so that the expected message carries it as "at time 12.5".
  m.c->time = 12.5;
  did()->eventEvaluation = 1;
  IUSER()[BS_messageFlags] = MF_eventMessages | MF_initialEventMessages;
  initializeDataNew(0, 0);
  EXPECT_TRUE(m.logged("  Variable controllerValve.hysteresis.y = 1 at time 12.5"))
      << ::testing::PrintToString(m.texts());

  // In the initial call the change is logged only with the second flag.
  m.log.clear();
  W()[154] = 0;
  did()->initialCall = 1;
  did()->oneIteration = oneIterationFirstEvent;
  IUSER()[BS_messageFlags] = MF_eventMessages;
  initializeDataNew(1, 0);
  EXPECT_TRUE(m.log.empty());

  // The test requires a pass under oneIterationEventUpdate with MF_eventMessages to log the
  // restart-iteration line, and the same pass with the flags cleared to log nothing.
  did()->initialCall = 0;
  did()->oneIteration = oneIterationEventUpdate;
  initializeDataNew(0, 0);
  EXPECT_TRUE(m.logged("Iterating to find consistent restart conditions."));
  m.log.clear();
  IUSER()[BS_messageFlags] = 0;
  initializeDataNew(0, 0);
  EXPECT_TRUE(m.log.empty());
}

// The Part's source of each saved value, in slot order: W index, or F index
// + 10000 (see labelArrays).
const double savedSources[25] = {1185, 1107, 941,  635,  1108,  558,   912,  224,  1610,
                                 1202, 1204, 221,  1511, 10006, 1815,  10009, 10008, 712,
                                 10002, 2082, 133, 886,  860,   486,   1540};

// A second argument of 1 shifts only pair A. eventTime takes the old lastEventTime (1.0),
// lastEventTime takes the time (3.0), and eventTimeB is cleared to noEventTime. Slots 0 to 19 take
// new values and their old ones move to previous. Slots 20 to 24 keep -1 in latest and 0 in
// previous.
TEST_F(InitialData, OptionalEventMovesPairAOnly) {
  labelArrays();
  did()->lastEventTime = did()->lastEventTimeB = 1.0;
  for (int j = 0; j < 25; ++j) latest()[j] = -1;
  m.c->time = 3.0;
  initializeDataNew(1, 1);
  EXPECT_EQ(1.0, did()->eventTime);
  EXPECT_EQ(3.0, did()->lastEventTime);
  EXPECT_EQ(noEventTime, did()->eventTimeB);
  EXPECT_EQ(1.0, did()->lastEventTimeB);
  for (int j = 0; j < 25; ++j) {
    EXPECT_EQ(j < 20 ? savedSources[j] : -1, latest()[j]) << j;
    EXPECT_EQ(j < 20 ? -1 : 0, previous()[j]) << j;
  }
}

// Here both pairs shift: each earlier stamp takes 1.0 and each last stamp takes 2.0. All 25 old
// values move to previous, and latest takes the sources.
TEST_F(InitialData, EventEvaluationMovesBothPairsAndKeepsThePreviousValues) {
  labelArrays();
  IUSER()[BS_extrapolateStartValues] = 1;
  did()->eventEvaluation = 1;
  did()->lastEventTime = did()->lastEventTimeB = 1.0;
  for (int j = 0; j < 25; ++j) latest()[j] = 100 + j;
  m.c->time = 2.0;
  initializeDataNew(1, 0);
  EXPECT_EQ(1.0, did()->eventTime);
  EXPECT_EQ(1.0, did()->eventTimeB);
  EXPECT_EQ(2.0, did()->lastEventTime);
  EXPECT_EQ(2.0, did()->lastEventTimeB);
  for (int j = 0; j < 25; ++j) {
    EXPECT_EQ(100 + j, previous()[j]) << j;
    EXPECT_EQ(savedSources[j], latest()[j]) << j;
  }
  EXPECT_EQ(0, did()->eventTimeMoved);
  EXPECT_EQ(0, did()->eventTimeBMoved);

  // Each set follows the stamps of its own pair.
  double earlier = 0, last = 0;
  // Slot 0 reads pair A's stamps and slot 23 reads pair B's, which matches the 20 and 5 split in
  // the test above.
  toven::savedValueStamps(did(), 0, &earlier, &last);
  EXPECT_EQ(did()->eventTime, earlier);
  EXPECT_EQ(did()->lastEventTime, last);
  toven::savedValueStamps(did(), 23, &earlier, &last);
  EXPECT_EQ(did()->eventTimeB, earlier);
  EXPECT_EQ(did()->lastEventTimeB, last);
}

TEST_F(InitialData, ReinitialisationStoresTheReinitialisationValues) {
  labelArrays();
  did()->initialCall = 1;
  did()->reinitPhase = 1;
  // With initialCall and reinitPhase set, latest takes fixed reinitialisation values instead of
  // the labelled sources. For example, slot 2, sourced from W[941], gets 0.91.
  initializeDataNew(1, 0);
  const double expected[25] = {0,      101325, 0.91,   101325, 0,      0,      288.15,
                               100000, 100000, 100000, 100000, 100000, 100000, 0,
                               0,      0,      0,      288.15, 0,      288.15, 100000,
                               100000, 100000, 0,      100000};
  for (int j = 0; j < 25; ++j) EXPECT_EQ(expected[j], latest()[j]) << j;
}

TEST_F(InitialData, BackingUpModes) {
  struct Case {
    int mode;
    bool overwriteLatest;
  };
  // A negative mode backs up too; its bit of value 8 decides like any other.
  for (Case c : {Case{4, false}, Case{-9, false}, Case{8, true}, Case{-1, true}}) {
    labelArrays();
    did()->restartBackupDone = 0;
    did()->eventTime = did()->eventTimeB = 1.0;
    did()->lastEventTime = did()->lastEventTimeB = 2.0;
    for (int j = 0; j < 25; ++j) latest()[j] = previous()[j] = -5;
    IUSER()[BS_timeMarkMode] = c.mode;
    m.c->time = 3.0;
    initializeDataNew(1, 0);
    // Whatever the mode, the backup keeps the old lastEventTime (2.0) and the old latest values
    // (-5).
    EXPECT_EQ(1, did()->restartBackupDone) << c.mode;
    EXPECT_EQ(2.0, did()->lastEventTimeBackup) << c.mode;
    EXPECT_EQ(-5, data()->savedValuesFirst[0]) << c.mode;
    // With the bit set, latest and lastEventTimeB take the new values and time. With it clear, the
    // new values go to previous and eventTime takes 3.0 instead.
    EXPECT_EQ(c.overwriteLatest ? 1.0 : 3.0, did()->eventTime) << c.mode;
    EXPECT_EQ(c.overwriteLatest ? 3.0 : 2.0, did()->lastEventTimeB) << c.mode;
    for (int j = 0; j < 25; ++j) {
      EXPECT_EQ(c.overwriteLatest ? savedSources[j] : -5, latest()[j]) << c.mode << " " << j;
      EXPECT_EQ(c.overwriteLatest ? -5 : savedSources[j], previous()[j]) << c.mode << " " << j;
    }
    // The backup is taken once.
    for (int j = 0; j < 25; ++j) latest()[j] = -6;
    // restartBackupDone is still 1, so this second call keeps -5 rather than backing up the -6
    // values.
    initializeDataNew(1, 0);
    EXPECT_EQ(-5, data()->savedValuesFirst[0]) << c.mode;
  }
}

TEST_F(InitialData, NoStampsOutsideEventsDuringAJacobianOrExtrapolation) {
  did()->lastEventTime = 1.0;
  m.c->time = 2.0;
  // During a Jacobian, even an end-of-pass call (kind 1) leaves the stamp at 1.0. Only the third
  // call, with the Jacobian flag cleared, stamps 2.0.
  IUSER()[BS_jacobianRunning] = 1;
  initializeDataNew(1, 0);
  EXPECT_EQ(1.0, did()->lastEventTime);
  IUSER()[BS_jacobianRunning] = 0;
  initializeDataNew(0, 0);  // the start of a pass never stamps
  EXPECT_EQ(1.0, did()->lastEventTime);
  initializeDataNew(1, 0);
  EXPECT_EQ(2.0, did()->lastEventTime);
}

TEST_F(InitialData, UpdateInitVarsMovesTheIterationVariables) {
  const int slots[11] = {557, 224, 1610, 1213, 1204, 221, 1530, 486, 1540, 912, 712};
  toven::ModelWork* work = &data()->work;
  for (int i = 0; i < 11; ++i) W()[slots[i]] = i + 1;

  // A value of 1 copies the 11 iteration variables into initVarsSaved and leaves initVarsRestore
  // zeroed.
  updateInitVars(1);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(i + 1, work->initVarsSaved[i]) << i;
  for (int i = 0; i < 11; ++i) EXPECT_EQ(0, work->initVarsRestore[i]) << i;

  updateInitVars(0);  // records the restart point
  for (int i = 0; i < 11; ++i) EXPECT_EQ(i + 1, work->initVarsRestore[i]) << i;

  for (int i = 0; i < 11; ++i) W()[slots[i]] = -1;
  // With restoreInitVars set, the call must write the restart point back into W. The memcmp checks
  // that the work area's bytes are unchanged by the call.
  did()->restoreInitVars = 1;
  const toven::ModelWork before = *work;
  updateInitVars(0);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(i + 1, W()[slots[i]]) << i;
  EXPECT_EQ(0, memcmp(&before, work, sizeof before));
}

}  // namespace
