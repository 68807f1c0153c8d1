// The constant section: what the first initial call leaves in W, the layout
// of the constant tables, and the chosen constants checked against the
// equations that read them.

#include <cmath>
#include <set>
#include <vector>

#include "models/toven_qiv/slots.h"
#include "runtime/armed_evaluation.h"
#include "toven_fixture.h"

namespace {

class ConstantSection : public TovenTest {};

// Each entry pairs a W index with the value it must hold once the first initialize call has
// returned 0, and the first string slot of did() must then read "water".
TEST_F(ConstantSection, FirstInitialCallWritesTheNamedConstants) {
  ASSERT_EQ(0, m.initialize());
  const WEntry entries[] = {
      {2, 9.80665},  {11, 297.15},  {12, 0},      {13, 1.0},    {14, 0.0001},
      {16, 0.01},    {146, 0.17},   {147, 0.165}, {151, 0.165}, {152, 0.17},
      {2093, 0.01801528},
  };
  expectW(W(), entries);
  EXPECT_STREQ("water", getDidString(did(), 0));
}

TEST_F(ConstantSection, IdealGasRecordsFollowTheirFieldOrder) {
  ASSERT_EQ(0, m.initialize());
  // Each record must fill 23 consecutive W slots starting at its first index, in field order. H2O
  // and Air records each appear twice, so both copies are checked against the same data.
  const double* W = this->W();
  const struct {
    int first;
    IdealGasData record;
  } records[] = {{toven::idealGas_H2O_1, idealGasH2OData()},
                 {toven::idealGas_H2O_2, idealGasH2OData()},
                 {toven::idealGas_Air_1, idealGasAirData()},
                 {toven::idealGas_Air_2, idealGasAirData()}};
  for (const auto& r : records) {
    const IdealGasData& d = r.record;
    // Field count: 4 scalars, 7 alow, 2 blow, 7 aupper, 2 bupper and R gives 4+7+2+7+2+1 = 23,
    // which the assertion below pins.
    std::vector<double> fields = {d.MM, d.Hf, d.H0, d.Tlimit};
    for (int i = 0; i < 7; ++i) fields.push_back(d.alow.data[i]);
    for (int i = 0; i < 2; ++i) fields.push_back(d.blow.data[i]);
    for (int i = 0; i < 7; ++i) fields.push_back(d.aupper.data[i]);
    for (int i = 0; i < 2; ++i) fields.push_back(d.bupper.data[i]);
    fields.push_back(d.R);
    ASSERT_EQ(23u, fields.size());
    // On failure, the message prints the record's base index and offset, so a mismatch at slot
    // first+5 names alow's second coefficient.
    for (int i = 0; i < 23; ++i) EXPECT_EQ(fields[i], W[r.first + i]) << r.first << "+" << i;
  }
}

TEST(ConstantTables, EachRowLiesInItsStretchAndNoSlotIsWrittenTwice) {
  // The head's own slots: the four data records, the moist-air constants
  // between them and the hysteresis thresholds.
  std::set<int> written;
  // idealGas_Air_2 + 22 is the last slot of the last 23-field record, so this span covers all four
  // records and whatever lies between them.
  for (int w = toven::idealGas_H2O_1; w <= toven::idealGas_Air_2 + 22; ++w) written.insert(w);
  written.insert(toven::controllerValve_hysteresis_uLow);
  written.insert(toven::controllerValve_hysteresis_uHigh);
  // Starting at -1 lets the first stretch begin at slot 0, while each later stretch must start
  // after the previous one ended, so stretches never overlap and stay in order.
  int previousLast = -1;
  for (int s = 0; s < toven::constantStretchCount; ++s) {
    const toven::ConstantStretch& stretch = toven::constantStretches[s];
    EXPECT_GT(stretch.first, previousLast) << stretch.component;
    EXPECT_LT(stretch.last, toven::idealGas_H2O_1) << stretch.component;
    EXPECT_TRUE(stretch.piece >= 1 && stretch.piece <= 4) << stretch.component;
    previousLast = stretch.last;
    for (int i = 0; i < stretch.count; ++i) {
      const int w = stretch.rows[i].w;
      EXPECT_TRUE(w >= stretch.first && w <= stretch.last) << stretch.component << " W[" << w << "]";
      // insert returns false for an index already present, which catches a row that repeats a
      // pre-seeded slot or a slot already written by another row.
      EXPECT_TRUE(written.insert(w).second) << "W[" << w << "] written twice";
    }
  }
}

TEST_F(ConstantSection, BoundaryMassFractionsPassTheBoundaryChecks) {
  ASSERT_EQ(0, m.initialize());
  double* W = this->W();
  const char* moistAir[] = {"water", "air"};
  const char* simpleAir[] = {"SimpleAir"};
  const char* water[] = {"SimpleLiquidWater"};
  struct Boundary {
    const char* medium;
    const char** substances;
    int n;
    int singleState;
    int w;
  };
  const Boundary boundaries[] = {
      {"Moist air", moistAir, 2, 0, toven::boundary2_X_1},
      {"SimpleAir", simpleAir, 1, 0, toven::boundary_X},
      {"SimpleAir", simpleAir, 1, 0, toven::boundary1_X},
      {"SimpleLiquidWater", water, 1, 1, toven::boundary_MediumFluid_X_in_internal},
      {"SimpleAir", simpleAir, 1, 0, toven::cleaningChamber_boundary_X_in_internal},
      {"SimpleLiquidWater", water, 1, 1, toven::tank_boundary_X_in_internal},
      {"Moist air", moistAir, 2, 0, toven::exhaustAirSystem_condenser_boundary_X_1},
      {"SimpleLiquidWater", water, 1, 1, toven::exhaustAirSystem_condenser_boundary2_X_in_internal},
  };
  for (const Boundary& b : boundaries) {
    // The lambda passed to runArmed has no captures, so it reaches the current boundary and its
    // fractions through these statics, which are reset before each call.
    static const Boundary* current;
    static double* fractions;
    current = &b;
    fractions = W + b.w;
    // runArmed reports whether the wrapped call raised; a boundary passes when checkBoundary
    // accepts its n mass fractions read from W[b.w] onward.
    const bool raised = runArmed(did(), [](void*) {
      Modelica_Fluid_Utilities_checkBoundary(current->medium,
                                             StringWrap(current->substances, 1, current->n),
                                             current->singleState, 1,
                                             RealWrap(fractions, 1, current->n), "boundary");
    });
    EXPECT_FALSE(raised) << b.medium << " at W[" << b.w << "]";
  }
}

// The condenser equations pair W[1887] with the moist-air enthalpy
// 49315.92975779394 at 297.15 K.
TEST_F(ConstantSection, CondenserInletFractionMatchesItsEnthalpy) {
  ASSERT_EQ(0, m.initialize());
  // These are static for the same reason: the captureless lambda cannot use automatic locals.
  static double X[2];
  X[0] = W()[toven::exhaustAirSystem_condenser_port_a_Xi_outflow_1];
  // The second fraction is the remainder, so the pair always sums to 1.
  X[1] = 1 - X[0];
  static double h;
  ASSERT_FALSE(runArmed(did(), [](void*) {
    h = Modelica_Media_Air_MoistAir_h_pTX(101325.0, 297.1499999999999, RealWrap(X, 1, 2));
  }));
  // The relative tolerance allows about 4.9e-8 of absolute difference at this enthalpy.
  EXPECT_NEAR(49315.92975779394, h, 1e-12 * 49315.92975779394);
}

TEST_F(ConstantSection, ReinitialisationWritesItAgain) {
  ASSERT_EQ(0, m.initialize());
  double* W = this->W();
  // Zeroing both start values first means a match afterwards can only come from the
  // reinitialisation pass rewriting them, not from values left over from initialize.
  W[toven::system_T_start] = 0;
  W[toven::heatExchanger_pipe_p_start] = 0;
  // Clearing initialCall and setting reinitPhase sends the next equations() call down the
  // reinitialisation path rather than the first initial call.
  did()->initialCall = 0;
  did()->reinitPhase = 1;
  equations();
  EXPECT_EQ(0, qiErr);
  EXPECT_EQ(297.15, W[toven::system_T_start]);
  EXPECT_EQ(700000.0, W[toven::heatExchanger_pipe_p_start]);
}

}  // namespace
