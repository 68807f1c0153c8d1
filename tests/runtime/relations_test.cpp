// Relations with hysteresis: plain relations of the equation sections and
// indicator relations of nonlinear systems.

#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

#include "../fmi/component_fixture.h"
#include "runtime/relations.h"

namespace {

// eps is the base event epsilon passed to every call. growthLimit caps how far the offset may
// grow, as the "growth stops at the limit" row shows with 1e-4.
const double eps = 1e-10;
const double growthLimit = 1e-4;

// Kind indexes the three parallel arrays below. >= and <= are passed as the negation of < and >
// respectively: lessFlag selects < or >, and negateFlag inverts the result.
enum Kind { greater, less_, greaterEqual, lessEqual };
const int lessFlag[] = {0, 1, 1, 0};
const int negateFlag[] = {0, 0, 1, 1};
const char* const condition[] = {"x > 0", "x < 0", "x >= 0", "x <= 0"};

using Texts = std::vector<std::string>;

// Example: became(greater, false, "-2e-10") gives "Expression x > 0 became false ( (x)-(0) =
// -2e-10 )".
std::string became(Kind kind, bool result, const char* value) {
  return std::string("Expression ") + condition[kind] + " became " + (result ? "true" : "false") +
         " ( (x)-(0) = " + value + " )";
}

// Inputs first, then the expected state, offset, signed epsilon and event flag, and the logged
// texts.
struct PlainCase {
  const char* name;
  Kind kind;
  int state;
  int active;
  double offset;
  double value;
  int initialCall;
  int flags;
  int allowGrowth;
  // expected
  int newState;
  double newOffset;
  double newSignedEps;
  int event;
  Texts messages;
};

// In the table, a flags value of 0 logs nothing, 2 logs changes and growth warnings, and 6 also
// logs during the initial call. Trace of "leaving the band": the relation is true with offset
// -eps, and -2e-10 lies below -1e-10, so it turns false. The offset becomes +eps, so it stays
// false until the value passes eps.
const PlainCase plainCases[] = {
    {"unchanged inactive near zero takes the epsilon", greater, 1, 0, 0, 5e-11, 0, 0, 0,
     1, -eps, -eps, 0, {}},
    {"hysteresis keeps true inside the band", greater, 1, 1, -eps, -5e-11, 0, 0, 0,
     1, -eps, -eps, 0, {}},
    {"leaving the band changes and flags", greater, 1, 1, -eps, -2e-10, 0, 0, 0,
     0, eps, eps, 1, {}},
    {"a change is logged with event messages", greater, 1, 1, -eps, -2e-10, 0, 2, 0,
     0, eps, eps, 1, {became(greater, false, "-2e-10")}},
    {"growth for an active relation with warning", greater, 1, 1, -eps, -2e-10, 0, 2, 1,
     0, 1e-9, eps, 1,
     {"Warning: Event epsilon of x > 0 increased to 1e-09.\n", became(greater, false, "-2e-10")}},
    {"growth without event messages is silent", greater, 1, 1, -eps, -2e-10, 0, 0, 1,
     0, 1e-9, eps, 1, {}},
    {"growth stops at the limit", greater, 0, 1, 2e-5, 5e-5, 0, 2, 1,
     1, -growthLimit, -eps, 1,
     {"Warning: Event epsilon of x > 0 increased to 0.0001.\n", became(greater, true, "5e-05")}},
    {"no growth from a zero offset, no warning", greater, 0, 1, 0, 1e-11, 0, 2, 1,
     1, -eps, -eps, 1, {became(greater, true, "1e-11")}},
    {"no growth above the limit", greater, 0, 1, 0, 1, 0, 0, 1,
     1, -eps, -eps, 1, {}},
    {">= of exactly zero is true", greaterEqual, 1, 0, 0, 0, 0, 0, 0,
     1, -eps, -eps, 0, {}},
    {"> of exactly zero is false", greater, 0, 0, 0, 0, 0, 0, 0,
     0, eps, eps, 0, {}},
    {"large value shrinks the offset of an unchanged relation", greater, 1, 0, 0.5, 10, 0, 0, 0,
     1, -1e-16, -eps, 0, {}},
    {"value between epsilon and 100 epsilon keeps the offset", greater, 1, 0, 0.5, 5e-9, 0, 0, 0,
     1, 0.5, -eps, 0, {}},
    {"value below the growth limit keeps the offset", greater, 1, 0, 0.5, 5e-5, 0, 0, 0,
     1, 0.5, -eps, 0, {}},
    {"active unchanged relation keeps its offset", greater, 1, 1, 0.5, 10, 0, 0, 0,
     1, 0.5, -eps, 0, {}},
    {"inactive change far from zero", greater, 0, 0, 0, 1, 0, 0, 0,
     1, -1e-16, -eps, 1, {}},
    {"inactive change near zero", greater, 0, 0, 0, 1e-9, 0, 0, 0,
     1, -eps, -eps, 1, {}},
    {"< becomes true", less_, 0, 0, 0, -1, 0, 0, 0,
     1, 1e-16, eps, 1, {}},
    {"<= of exactly zero is true", lessEqual, 0, 0, 0, 0, 0, 0, 0,
     1, eps, eps, 1, {}},
    {"NaN makes > false", greater, 1, 0, 0, NAN, 0, 0, 0,
     0, 1e-16, eps, 1, {}},
    {"initial call raises no flag", greater, 0, 0, 0, 1, 1, 2, 0,
     1, -1e-16, -eps, 0, {}},
    {"initial call logs with initial event messages", greater, 0, 0, 0, 1, 1, 6, 0,
     1, -1e-16, -eps, 0, {became(greater, true, "1")}},
    {"initial call logs an unchanged inactive relation", greater, 1, 0, 0, 1, 1, 6, 0,
     1, -1e-16, -eps, 0, {became(greater, true, "1")}},
    {"initial call skips an unchanged active relation", greater, 1, 1, -eps, 1, 1, 6, 0,
     1, -eps, -eps, 0, {}},
};

// A fresh instance per row keeps each row's log separate. signedEps starts at 99 so a row fails
// unless the call writes it.
TEST(EvaluateRelation, TableOfKindsStatesAndOffsets) {
  for (const PlainCase& c : plainCases) {
    TestInstance inst;
    MessageTargetScope target(inst.c);
    int state = c.state;
    double offset = c.offset;
    double signedEps = 99;
    int eventFlag = 0;
    int secondFlag = 0;
    EvaluateRelation(condition[c.kind], "(x)-(0)", &state, &offset, &signedEps, eps, c.value,
                     c.initialCall, c.flags, &eventFlag, &secondFlag, lessFlag[c.kind],
                     negateFlag[c.kind], c.active, growthLimit, c.allowGrowth, 1);
    EXPECT_EQ(state, c.newState) << c.name;
    EXPECT_DOUBLE_EQ(offset, c.newOffset) << c.name;
    EXPECT_DOUBLE_EQ(signedEps, c.newSignedEps) << c.name;
    EXPECT_EQ(eventFlag, c.event) << c.name;
    // When a second flag is given, it is raised exactly like the event flag.
    EXPECT_EQ(secondFlag, c.event) << c.name;
    EXPECT_EQ(inst.texts(), c.messages) << c.name;
  }
}

// A null second flag is accepted. The event flag is only ever set, never cleared by an unchanged
// evaluation.
TEST(EvaluateRelation, SecondFlagIsOptionalAndFlagsAreOnlyRaised) {
  int state = 0;
  double offset = 0, signedEps = 0;
  int eventFlag = 1;
  EvaluateRelation("x > 0", "(x)-(0)", &state, &offset, &signedEps, eps, 1, 0, 0, &eventFlag,
                   nullptr, 0, 0, 0, growthLimit, 0, 3);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(eventFlag, 1);
  EvaluateRelation("x > 0", "(x)-(0)", &state, &offset, &signedEps, eps, 2, 0, 0, &eventFlag,
                   nullptr, 0, 0, 0, growthLimit, 0, 3);
  EXPECT_EQ(eventFlag, 1);  // unchanged: the flag is not cleared
}

// The band follows the result: a relation that switched stays switched until
// the crossing value passes the offset back on the other side.
TEST(EvaluateRelation, HysteresisAcrossASequenceOfEventEvaluations) {
  // State and offset carry over between steps, so each step sees the band left by the one before.
  // The band is +eps while false and -eps while true; for example, 2e-10 exceeds eps and switches
  // the relation, while -5e-11 stays above -eps and keeps it true.
  int state = 0;
  double offset = 0, signedEps = 0;
  const struct {
    double value;
    int active;
    int result;
    int event;
  } steps[] = {
      {-5e-11, 0, 0, 0},  // first evaluation, false
      {5e-11, 1, 0, 0},   // just above zero, inside the band of a false relation
      {2e-10, 1, 1, 1},   // beyond the band: becomes true
      {-5e-11, 1, 1, 0},  // back inside the band: stays true
      {-3e-10, 1, 0, 1},  // beyond it: false again
  };
  for (const auto& s : steps) {
    int eventFlag = 0;
    EvaluateRelation("x > 0", "(x)-(0)", &state, &offset, &signedEps, eps, s.value, 0, 0,
                     &eventFlag, nullptr, 0, 0, s.active, growthLimit, 0, 1);
    EXPECT_EQ(state, s.result) << s.value;
    EXPECT_EQ(eventFlag, s.event) << s.value;
  }
}

// Same layout as PlainCase, with the event-evaluation, indicator-demand and first-restart inputs,
// plus the expected returned result, changed flag and indicator z.
struct IndicatorCase {
  const char* name;
  Kind kind;
  int state;
  int active;
  double offset;
  double value;
  int initialCall;
  int eventEvaluation;
  int indicatorDemand;
  int firstRestart;
  int flags;
  // expected
  int result;
  int newState;
  double newOffset;
  int changed;
  double z;
  Texts messages;
};

// The state packs the result with RS_ bits. With hysteresis, z is the distance of the value past
// the band edge, for example 0.5 + eps. Inside the band without hysteresis, z is the constant 0.1.
// With NaN, both the result and the indicator are NaN-driven: the result is false and z is NaN.
const IndicatorCase indicatorCases[] = {
    {"inside the band without hysteresis: constant indicator", greater, 0, 0, 0, 0.05, 0, 0, 0,
     0, 0, 1, 1, 0, 0, 0.1, {}},
    {"indicator demand sees a different result", greater, 0, 0, 0, 0.05, 0, 0, 1, 0, 0,
     1, 1 | RS_seenDifferent, 0, 0, 0.1, {}},
    {"indicator demand engages hysteresis outside the band", greater, 1, 0, 0, 0.5, 0, 0, 1, 0,
     0, 1, 1 | RS_hysteresis, -eps, 0, 0.5 + eps, {}},
    {"hysteresis holds a true result inside the band", greater, 3, 1, -eps, -5e-11, 0, 1, 0, 0,
     0, 1, 3, -eps, 0, eps - 5e-11, {}},
    {"event evaluation changes a relation with hysteresis", greater, 3, 1, -eps, -0.05, 0, 1, 0,
     0, 2, 0, RS_hysteresis, eps, 1, eps + 0.05, {became(greater, false, "-0.05")}},
    {"change outside the band keeps hysteresis", less_, 0, 0, 0, -0.5, 0, 1, 0, 0, 0,
     1, 1 | RS_hysteresis, 1e-16, 1, 0.5 + 1e-16, {}},
    {"inactive relation inside the band follows without a change", greater, 1, 0, 0, -0.05, 0,
     1, 0, 0, 0, 0, 0, 1e-16, 0, 0.1, {}},
    {"initial call takes the update path without the changed flag", greater, 0, 0, 0, 0.5, 1, 1,
     0, 0, 0, 1, 1 | RS_hysteresis, -1e-16, 0, 0.5 + 1e-16, {}},
    {"initial call logs with initial event messages", greater, 0, 0, 0, 0.5, 1, 1, 0, 0, 6,
     1, 1 | RS_hysteresis, -1e-16, 0, 0.5 + 1e-16, {became(greater, true, "0.5")}},
    {"first restart pass saves the result", greater, 1, 0, 0, 0.05, 0, 1, 0, 1, 0,
     1, 1 | RS_savedResult | RS_savedValid, 1e-6 * -eps, 0, 0.1, {}},
    {"a change undone since the first restart pass is reported", greater,
     RS_savedResult | RS_savedHysteresis | RS_savedValid, 1, 0, -0.05, 0, 1, 0, 1, 2,
     0, 0, 0, 1, 0.1, {became(greater, false, "-0.05")}},
    {"NaN is false", greater, 3, 1, -eps, NAN, 0, 1, 0, 0, 0,
     0, RS_hysteresis, eps, 1, NAN, {}},
    {"NaN on an inactive relation keeps its bits", greater, RS_hysteresis | RS_seenDifferent, 0,
     0, NAN, 0, 1, 0, 0, 0, 0, RS_hysteresis | RS_seenDifferent, 0, 0, NAN, {}},
};

TEST(EvaluateRelationIndicator, TableOfStateBitsAndIndicators) {
  for (const IndicatorCase& c : indicatorCases) {
    TestInstance inst;
    MessageTargetScope target(inst.c);
    int state = c.state;
    int active = c.active;
    double offset = c.offset;
    double signedEps = 0;
    // Both indicator slots start at -7, so the checks below prove each is written and that they
    // hold the same value.
    double z[2] = {-7, -7};
    int changed = 0;
    int result = EvaluateRelationIndicator(
        condition[c.kind], "(x)-(0)", &state, &offset, &signedEps, eps, c.value, z, c.initialCall,
        c.eventEvaluation, c.indicatorDemand, c.flags, &changed, lessFlag[c.kind],
        negateFlag[c.kind], &active, growthLimit, 0, 0.0, c.firstRestart, 2);
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(state, c.newState) << c.name;
    EXPECT_DOUBLE_EQ(offset, c.newOffset) << c.name;
    EXPECT_EQ(changed, c.changed) << c.name;
    // Every row expects the active flag to come back set.
    EXPECT_EQ(active, 1) << c.name;
    if (isnan(c.z)) {
      EXPECT_TRUE(isnan(z[0]) && isnan(z[1])) << c.name;
    } else {
      EXPECT_DOUBLE_EQ(z[0], c.z) << c.name;
      EXPECT_EQ(z[1], z[0]) << c.name;
    }
    EXPECT_EQ(inst.texts(), c.messages) << c.name;
  }
}

// The indicator stays positive while the result holds and turns negative once
// the crossing value passes the band, so the importer locates the crossing.
TEST(EvaluateRelationIndicator, IndicatorSignTracksTheBand) {
  const Kind kinds[] = {greater, less_, greaterEqual, lessEqual};
  for (Kind kind : kinds) {
    int state = 0, active = 0, changed = 0;
    double offset = 0, signedEps = 0, z[2];
    // far lies on the true side of each kind: 0.5 for > and >=, and -0.5 for < and <=.
    double far = (kind == greater || kind == greaterEqual) ? 0.5 : -0.5;
    // Initial call far on the true side engages hysteresis.
    int r = EvaluateRelationIndicator(condition[kind], "(x)-(0)", &state, &offset, &signedEps,
                                      eps, far, z, 1, 1, 0, 0, &changed, lessFlag[kind],
                                      negateFlag[kind], &active, growthLimit, 0, 0.0, 0, 1);
    EXPECT_EQ(r, 1) << condition[kind];
    EXPECT_GT(z[0], 0) << condition[kind];
    // Continuous-time evaluations: the result holds, the indicator follows.
    r = EvaluateRelationIndicator(condition[kind], "(x)-(0)", &state, &offset, &signedEps, eps,
                                  far / 10, z, 0, 0, 1, 0, &changed, lessFlag[kind],
                                  negateFlag[kind], &active, growthLimit, 0, 0.0, 0, 1);
    EXPECT_EQ(r, 1) << condition[kind];
    EXPECT_GT(z[0], 0) << condition[kind];
    r = EvaluateRelationIndicator(condition[kind], "(x)-(0)", &state, &offset, &signedEps, eps,
                                  -far / 10, z, 0, 0, 1, 0, &changed, lessFlag[kind],
                                  negateFlag[kind], &active, growthLimit, 0, 0.0, 0, 1);
    EXPECT_EQ(r, 1) << condition[kind];
    EXPECT_LT(z[0], 0) << condition[kind];
    EXPECT_EQ(changed, 0) << condition[kind];
    // The event evaluation at the crossing switches it.
    r = EvaluateRelationIndicator(condition[kind], "(x)-(0)", &state, &offset, &signedEps, eps,
                                  -far / 10, z, 0, 1, 0, 0, &changed, lessFlag[kind],
                                  negateFlag[kind], &active, growthLimit, 0, 0.0, 1, 1);
    EXPECT_EQ(r, 0) << condition[kind];
    EXPECT_EQ(changed, 1) << condition[kind];
    EXPECT_GT(z[0], 0) << condition[kind];
  }
}

}  // namespace
