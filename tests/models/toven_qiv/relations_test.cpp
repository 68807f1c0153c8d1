// The relation table, the crossing function and relations at their use sites.

#include <cmath>
#include <cstdlib>
#include <string>

#include "models/toven_qiv/statement_patterns.h"
#include "toven_fixture.h"

namespace {

using toven::relationTable;

struct Split {
  std::string lhs, op, rhs;
};

// The comparison of a condition text: the last blank-separated operator.
Split splitCondition(const std::string& condition) {
  Split best;
  size_t at = std::string::npos;
  for (const char* op : {" >= ", " <= ", " > ", " < "}) {
    size_t p = condition.rfind(op);
    if (p != std::string::npos && (at == std::string::npos || p > at)) {
      at = p;
      best = {condition.substr(0, p), std::string(op).substr(1, std::string(op).size() - 2),
              condition.substr(p + std::string(op).size())};
    }
  }
  return best;
}

TEST(RelationTable, CrossingTextsAndFlagsFollowTheConditions) {
  for (int k = 1; k <= toven::nrel; ++k) {
    const toven::RelationRow& row = relationTable[k - 1];
    const Split s = splitCondition(row.condition);
    const bool indicator = row.form == toven::relationIndicator;
    EXPECT_EQ(indicator ? "(" + s.lhs + ") - (" + s.rhs + ")" : "(" + s.lhs + ")-(" + s.rhs + ")",
              row.crossing)
        << k;
    const int less = toven::relationLess(row.op), negate = toven::relationNegate(row.op);
    EXPECT_EQ(s.op == ">=" || s.op == "<", less == 1) << k;
    EXPECT_EQ(s.op == ">=" || s.op == "<=", negate == 1) << k;
    EXPECT_EQ(k == 16 || k == 17 || k == 27 || k == 28, indicator) << k;
  }
  EXPECT_STREQ("(TOVEN_QIV.tank.tank.level)-(-0.026000000000000002)", relationTable[11].crossing);
  EXPECT_STREQ("(u_fan) - (1)", relationTable[15].crossing);
  EXPECT_STREQ("( -boundary_MediumFluid.ports[1].m_flow)-(-1E-06)", relationTable[56].crossing);
}

TEST(ComputeCrossing, ScaleIsTheLargerOfNominalAndMagnitude) {
  struct Case {
    double lhs, nominal, scale;
  };
  const Case cases[] = {{5, 1, 5}, {-7, 1, 7}, {0.5, 1, 1}, {-0.5, 1, 1}, {NAN, 1, 1}, {3, 4, 4}};
  for (const Case& c : cases) {
    double scale = -1;
    const double value = toven::ComputeCrossing(c.lhs, 2.0, c.nominal, &scale);
    EXPECT_EQ(c.scale, scale) << c.lhs;
    if (!std::isnan(c.lhs)) {
      EXPECT_EQ(c.lhs - 2.0, value);
    }
  }
}

class Relations : public TovenTest {};

// Relation 23, "controllerValve.tank_volume > 0.17", at its use site.
TEST_F(Relations, PlainRelationHoldsItsValueOutsideEventsWhileTheIndicatorsFollow) {
  RelationSlot* r = &data()->relations[22];
  double* Z = m.c->eventIndicators;
  did()->eventEvaluation = 1;
  did()->initialCall = 1;
  EXPECT_EQ(0, toven::relation(&args, 23, 0.1, 0.17));
  EXPECT_EQ(1, r->active);

  did()->eventEvaluation = 0;
  did()->initialCall = 0;
  EXPECT_EQ(0, toven::relation(&args, 23, 0.2, 0.17));
  EXPECT_EQ(Z[44], Z[45]);
  EXPECT_NEAR(0.03 - r->offset, Z[44], 1e-15);
  EXPECT_GT(Z[44], 0);  // the importer sees the crossing
  EXPECT_EQ(0, did()->eventIterationNeeded);

  did()->eventEvaluation = 1;
  EXPECT_EQ(1, toven::relation(&args, 23, 0.2, 0.17));
  EXPECT_EQ(1, did()->eventIterationNeeded);
  EXPECT_EQ(1, did()->eventChanged);
}

TEST_F(Relations, AChangeIsLoggedUnderTheEventMessageFlag) {
  did()->eventEvaluation = 1;
  did()->initialCall = 1;
  toven::relation(&args, 20, 30.0, 40.0);
  did()->initialCall = 0;
  IUSER()[BS_messageFlags] = MF_eventMessages;
  m.log.clear();
  EXPECT_EQ(1, toven::relation(&args, 20, 45.5, 40.0));
  EXPECT_TRUE(m.logged("Expression TOVEN_QIV.exhaustAirSystem.condenser.fromKelvin.Celsius > 40 "
                       "became true ( (TOVEN_QIV.exhaustAirSystem.condenser.fromKelvin.Celsius)-"
                       "(40) = 5.5 )"))
      << ::testing::PrintToString(m.texts());
}

TEST_F(Relations, IndicatorRelationWritesItsPairAndReportsAChange) {
  // Relation 16, "u_fan > 1", as a residual evaluates it.
  double* Z = m.c->eventIndicators;
  did()->initialCall = 1;
  did()->eventEvaluation = 1;
  EXPECT_EQ(0, toven::relation(&args, 16, 0.5, 1.0));
  did()->initialCall = 0;
  did()->eventEvaluation = 0;
  demand = demandAll;
  EXPECT_EQ(0, toven::relation(&args, 16, 1.5, 1.0));
  EXPECT_EQ(Z[30], Z[31]);
  EXPECT_LT(Z[30], 0);  // crossed, while the truth value is held
  EXPECT_EQ(0, did()->eventIterationNeeded);

  did()->eventEvaluation = 1;
  EXPECT_EQ(1, toven::relation(&args, 16, 1.5, 1.0));
  EXPECT_EQ(1, did()->eventIterationNeeded);
  EXPECT_EQ(1, did()->relationChanged);
  EXPECT_GT(Z[30], 0);
}

// Every relation on both sides of its threshold: between events the truth
// value is held and the event indicators, which the importer watches, change
// sign when the condition changes; the next event evaluation takes the new
// truth value.
TEST_F(Relations, EveryIndicatorPairChangesSignWithItsCondition) {
  double* Z = m.c->eventIndicators;
  demand = demandAll;
  for (int k = 1; k <= toven::nrel; ++k) {
    const Split s = splitCondition(relationTable[k - 1].condition);
    SCOPED_TRACE(relationTable[k - 1].condition);
    const double rhs = std::strtod(s.rhs.c_str(), nullptr);
    // Relations inside nonlinear residuals hold their indicators within 0.1
    // of the threshold (the block reports a change there): beyond that band.
    const bool inResidual = relationTable[k - 1].form == toven::relationIndicator;
    const double delta = (inResidual ? 0.2 : 1e-3) * std::fmax(1.0, std::fabs(rhs));
    // An absolute value does not go below zero.
    const double below = s.lhs.compare(0, 4, "abs(") == 0 ? 0.0 : rhs - delta;
    const double above = rhs + delta;
    auto holds = [&](double lhs) {
      if (s.op == ">") return lhs > rhs;
      if (s.op == "<") return lhs < rhs;
      if (s.op == ">=") return lhs >= rhs;
      return lhs <= rhs;
    };
    data()->relations[k - 1] = RelationSlot{};
    did()->initialCall = 1;
    did()->eventEvaluation = 1;
    EXPECT_EQ(holds(below), toven::relation(&args, k, below, rhs) != 0);
    EXPECT_EQ(Z[2 * k - 2], Z[2 * k - 1]);
    const bool belowPositive = Z[2 * k - 2] > 0;

    did()->initialCall = 0;
    did()->eventEvaluation = 0;
    EXPECT_EQ(holds(below), toven::relation(&args, k, above, rhs) != 0);
    EXPECT_EQ(Z[2 * k - 2], Z[2 * k - 1]);
    EXPECT_NE(belowPositive, Z[2 * k - 2] > 0);

    did()->eventEvaluation = 1;
    EXPECT_EQ(holds(above), toven::relation(&args, k, above, rhs) != 0);
  }
}

}  // namespace
