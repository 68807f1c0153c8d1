// The auxiliaries section (S36) on the prepared initial point: the tank's
// ports, the moist-air boundaries and the condenser outlet, the inflow
// values and stream mixings, systems 6 and 7 with what follows them. The
// values the derivative section computes before this section are set here
// from their start values.

#include "models/toven_qiv/auxiliaries.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "final_piece_fixture.h"
#include "support/jacobian_check.h"

namespace {

using namespace toven;

// The constructor prepares the section call for single-shot tests. Looping tests call
// prepareInitialPoint and prepareSectionCall again on each pass to start from the same point.
class Auxiliaries : public FinalPieceTest {
 protected:
  Auxiliaries() { prepareSectionCall(); }

  // The walls' surfaces as the extended initialisation leaves them, and the
  // section's guard at demand 3, as the runner leaves it.
  void prepareSectionCall() {
    W()[cleaningChamber_machineWall_thermalResistor1_port_b_T] = 297.15;
    W()[tank_machineWall_thermalResistor1_port_b_T] = 297.15;
    // demandDone 3 is the guard value under which the section runs, as the runner would leave it.
    m.c->demandDone = 3;
  }

  bool runSection() {
    // raised keeps the outcome for the test, and true means the section finished without raising.
    raised = raises([this] { auxiliarySection(&args); });
    return !raised;
  }

  // Row 0 of the pre-values. The tests use index 0 for the outflow flag, 3 and 4 for port four's
  // above and out flags, and 7 and 8 for port two's.
  double* pre() { return data()->discretePre[0]; }
  AuxiliaryWork& aux() { return data()->auxiliaries; }
};

// --- Tank ports -----------------------------------------------------------------------

TEST_F(Auxiliaries, PortFourFollowsTheLevelItsPreValuesAndItsFlow) {
  struct Case {
    const char* what;
    double level, preAbove, preOut, m_flow;
    double above, levelAbovePort;
    bool relation47Evaluated;
  };
  const Case cases[] = {
      {"full, water flowing in", 0.5, 0, 0, -0.2, 1, 0.5, false},
      {"full, water flowing out", 0.5, 0, 0, 0.3, 1, 0.5, false},
      {"dry, was dry", 0.03, 0, 0, 0.0, 0, 0.0, false},
      {"just below, was above", 0.03, 1, 0, 0.0, 1, 0.03, true},
      {"far below, was above", -0.06, 1, 0, 0.0, 0, 0.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    prepareInitialPoint();
    prepareSectionCall();
    double* W = this->W();
    W[tank_tank_level] = c.level;
    pre()[3] = c.preAbove;
    pre()[4] = c.preOut;
    W[boundary_MediumFluid_ports_1_m_flow] = c.m_flow;
    // The sentinel 12345 shows whether the section wrote relation 47's pair of crossing values.
    Z()[92] = Z()[93] = 12345.0;  // relation 47's pair
    ASSERT_TRUE(runSection()) << ::testing::PrintToString(m.texts());
    EXPECT_EQ(c.above, W[tank_tank_aboveLevel_4]);
    EXPECT_EQ(c.levelAbovePort, W[tank_tank_levelAbovePort_4]);
    const double m = c.m_flow;
    // When the port is above, p = 101325 + 9763.36·levelAbovePort, minus the dynamic term only for
    // outflow (m_flow > 0). For example, m_flow 0.3 at level 0.5 gives 101325 + 4881.682 −
    // 0.001172 = 106206.6806.
    const double expected = c.above != 0 ? -((-m < 0 ? 0.013026610967027695 * (m * m) : 0) -
                                             9763.363446899999 * c.levelAbovePort - 101325.0)
                                         : 101325.0;
    EXPECT_EQ(expected, W[boundary_MediumFluid_ports_1_p]);
    EXPECT_EQ(c.relation47Evaluated, Z()[92] != 12345.0);
  }
}

TEST_F(Auxiliaries, BlockedDryPortsKeepTheirOwnSavedPressures) {
  double* W = this->W();
  W[tank_tank_level] = 0.0;
  for (int above : {3, 5, 7}) pre()[above] = 0.0;
  for (int out : {4, 6, 8}) pre()[out] = 1.0;
  double* latest = data()->savedValues[savedLatest];
  double* previous = data()->savedValues[savedPrevious];
  // Each port has its own slot: 20, 21 and 22. The previous set is different so that a read of the
  // wrong set would show.
  latest[20] = 111111.0;
  latest[21] = 122222.0;
  latest[22] = 133333.0;
  previous[20] = previous[21] = previous[22] = 99999.0;
  ASSERT_TRUE(runSection()) << ::testing::PrintToString(m.texts());
  EXPECT_EQ(111111.0, W[boundary_MediumFluid_ports_1_p]);
  EXPECT_EQ(122222.0, W[tank_boundary_ports_1_p]);
  EXPECT_EQ(133333.0, W[tank_temperature_port_p]);
}

TEST_F(Auxiliaries, ABlockedDryPortWithFlowIsASingularEquation) {
  double* W = this->W();
  W[tank_tank_level] = 0.0;
  pre()[3] = 0.0;
  pre()[4] = 1.0;
  // A dry blocked port that still carries flow leaves the port's pressure equation with no
  // solution.
  W[boundary_MediumFluid_ports_1_m_flow] = 0.2;
  EXPECT_FALSE(runSection());
  EXPECT_TRUE(
      loggedPart("Error: Singular inconsistent scalar system for "
                 "boundary_MediumFluid.ports[1].p = ( -(if "
                 "TOVEN_QIV.tank.tank.aboveLevel[4] then"))
      << ::testing::PrintToString(m.texts());
}

TEST_F(Auxiliaries, ANegativePortPressureNamesTheLiquidMedium) {
  double* W = this->W();
  W[tank_tank_level] = 0.5;
  // With m_flow 3000, the dynamic term is 0.01303·9e6 ≈ 117240. So p ≈ 101325 + 4882 − 117240 ≈
  // −11033.
  W[boundary_MediumFluid_ports_1_m_flow] = 3000.0;  // a dynamic pressure above the column's
  EXPECT_FALSE(runSection());
  const double p = W[boundary_MediumFluid_ports_1_p];
  ASSERT_LT(p, 0.0);
  char number[64];
  // The number is formatted with %g, as the message prints it.
  snprintf(number, sizeof number, "%g", p);
  EXPECT_TRUE(loggedPart(std::string("  Pressure (= ") + number +
                         " Pa) of medium \"SimpleLiquidWater\" is negative\n(Temperature = 293.15 "
                         "K)\n  Failed condition: boundary_MediumFluid.ports[1].p >= 0.0\n"))
      << ::testing::PrintToString(m.texts());
}

TEST_F(Auxiliaries, OutflowFlagsHoldUntilThePressureRises) {
  struct Case {
    const char* what;
    double pre, pumpPressure, chamberFlow;
    double flag;
    bool relation26Evaluated;
  };
  const Case cases[] = {
      {"was out, pressure at ambient", 1, 101325.0, 0.0, 1, false},
      {"was out, pressure above, still flowing", 1, 110000.0, 1e-3, 1, true},
      {"was out, pressure above, no flow", 1, 110000.0, 0.0, 0, true},
      {"was shut, flowing", 0, 101325.0, 1e-3, 1, true},
      {"was shut, no flow", 0, 101325.0, 0.0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    prepareInitialPoint();
    prepareSectionCall();
    double* W = this->W();
    pre()[0] = c.pre;
    W[tank_idealPump_volume_medium_p] = c.pumpPressure;
    W[cleaningChamber_port_a_m_flow] = c.chamberFlow;
    // The sentinel shows whether relation 26 was evaluated. The first case holds its flag without
    // evaluating it.
    Z()[50] = 12345.0;
    ASSERT_TRUE(runSection()) << ::testing::PrintToString(m.texts());
    EXPECT_EQ(c.flag, W[tank_tank_ports_m_flow_out_3]);
    EXPECT_EQ(c.relation26Evaluated, Z()[50] != 12345.0);
  }
}

TEST_F(Auxiliaries, PortTwoHasNoFlowTermAndItsFlagFollowsItsPressureAlone) {
  struct Case {
    double level, preOut;
    double pressure, flag;
  };
  // Above the level the port sees the water column; below, shut, ambient.
  const Case cases[] = {
      {0.5, 0, 101325.0 + 9763.363446899999 * 0.5, 0},
      {0.5, 1, 101325.0 + 9763.363446899999 * 0.5, 0},
      {0.0, 0, 101325.0, 0},
      {0.0, 1, 101325.0, 1},  // blocked: the saved pressure, not above ambient
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    SCOPED_TRACE(c.preOut);
    prepareInitialPoint();
    prepareSectionCall();
    W()[tank_tank_level] = c.level;
    pre()[7] = 0.0;
    pre()[8] = c.preOut;
    // pre()[7] stays 0, so only the out flag and the level decide the port's branch.
    ASSERT_TRUE(runSection()) << ::testing::PrintToString(m.texts());
    // At level 0.5 this is 101325 + 4881.68 = 106206.68 Pa.
    EXPECT_NEAR(c.pressure, W()[tank_temperature_port_p], 1e-9);
    EXPECT_EQ(c.flag, W()[tank_tank_ports_m_flow_out_2]);
  }
}

// --- Moist-air boundaries ---------------------------------------------------------------

TEST_F(Auxiliaries, WaterLoadingAirFractionIsKeptAwayFromTheBounds) {
  // y, the water fraction the derivative section makes of it, the air
  // fraction.
  const double cases[][3] = {{0.0, 1e-05, 0.99999}, {1.0, 1e-05, 0.99999}, {0.3, 0.3, 0.7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    W()[cleaningChamber_waterLoading_y] = c[0];
    W()[cleaningChamber_waterLoading_boundary_X_in_internal_1] = c[1];
    // Only the part of the section that covers the tank ports and the condenser runs, not the
    // whole section.
    ASSERT_FALSE(raises([this] { auxiliariesTankPortsAndCondenser(&args); }));
    // The air fraction is 1 minus the water fraction given in the second column, e.g. 1 − 1e-5 =
    // 0.99999, whatever y is.
    EXPECT_NEAR(c[2], W()[cleaningChamber_waterLoading_boundary_X_in_internal_2], 1e-15);
  }
}

TEST_F(Auxiliaries, AFractionJustAboveOneFailsItsRangeCheckBeforeTheAssertion) {
  W()[exhaustAirSystem_condenser_boundary1_ports_1_Xi_outflow_1] = 1.000005;
  // 1.000005 fails the strict bound 1.0, although it lies within the assertion's 1.00001, so only
  // the range check may speak.
  EXPECT_TRUE(raises([this] { auxiliariesTankPortsAndCondenser(&args); }));
  EXPECT_TRUE(
      loggedPart("  Value for variable, with min/max, is: 1.000005\n  Failed condition: "
                 "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.X_in_internal[1] <= 1.0\n"))
      << ::testing::PrintToString(m.texts());
  EXPECT_FALSE(loggedPart("Mass fraction"));
}

TEST_F(Auxiliaries, ValidityAssertionsOfMoistAirSayWhatIsOutOfRange) {
  struct Case {
    const RangeAssertion* assertion;
    double value;
    const char* message;
  };
  const Case cases[] = {
      {&waterLoadingAirFractionAssertion, 1.5,
       "  Mass fraction X[2] = 1.5of substance air\nof medium Moist air is not in the range 0..1\n"
       "  Failed condition: TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.X[2] >= -1E-05 "
       "and TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.X[2] <= 1.00001\n"},
      {&condenserWaterFractionAssertion, -0.5,
       "  Mass fraction X[1] = -0.5of substance water\nof medium Moist air is not in the range "
       "0..1\n  Failed condition: TOVEN_QIV.exhaustAirSystem.condenser.boundary1.X_in_internal[1] "
       ">= -1E-05 and TOVEN_QIV.exhaustAirSystem.condenser.boundary1.X_in_internal[1] <= "
       "1.00001\n"},
      {&condenserAirFractionAssertion, 2.0,
       "  Mass fraction X[2] = 2of substance air\nof medium Moist air is not in the range 0..1\n"
       "  Failed condition: TOVEN_QIV.exhaustAirSystem.condenser.boundary1.medium.X[2] >= -1E-05 "
       "and TOVEN_QIV.exhaustAirSystem.condenser.boundary1.medium.X[2] <= 1.00001\n"},
      {&condenserTemperatureAssertion, 700.0,
       "  \nTemperature T is not in the allowed range\n190.0 K <= (T =700 K) <= 647.0 K\nrequired "
       "from medium model \"Moist air\".\n  Failed condition: "
       "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.medium.T >= 190 and "
       "TOVEN_QIV.exhaustAirSystem.condenser.boundary1.medium.T <= 647\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    m.log.clear();
    // The lambda captures nothing, so the case and the arguments reach it through these
    // function-local statics, which are reassigned on each pass.
    static const Case* current;
    current = &c;
    static const ModelArguments* arguments;
    arguments = &args;
    EXPECT_TRUE(raises([] { assertRange(arguments, current->value, *current->assertion); }));
    EXPECT_TRUE(loggedPart(c.message)) << ::testing::PrintToString(m.texts());
  }
}

// The outlet temperature is solved from the enthalpy with the one water
// fraction; the outlet enthalpy computed back from it with both fractions
// is that enthalpy again.
TEST_F(Auxiliaries, CondenserOutletTemperatureInvertsTheEnthalpy) {
  struct Case {
    double T, Xi;
  };
  // At 300 K a water fraction of 0.05 is above saturation, so the inversion must handle a liquid
  // part.
  const Case cases[] = {{310.0, 0.02}, {300.0, 0.05} /* above saturation: a liquid part */};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.T);
    static double X[2], h;
    X[0] = c.Xi;
    X[1] = 1 - c.Xi;
    static double T;
    T = c.T;
    ASSERT_FALSE(
        raises([] { h = Modelica_Media_Air_MoistAir_h_pTX(101325.0, T, RealWrap(X, 1, 2)); }));
    W()[exhaustAirSystem_condenser_h_5] = h;
    W()[exhaustAirSystem_condenser_boundary1_ports_1_Xi_outflow_1] = c.Xi;
    ASSERT_TRUE(runSection()) << ::testing::PrintToString(m.texts());
    EXPECT_NEAR(c.T, W()[exhaustAirSystem_condenser_boundary1_medium_T], 1e-9);
    // The tolerance is relative to h, 1e-9·h.
    EXPECT_NEAR(h, W()[exhaustAirSystem_condenser_boundary1_ports_1_h_outflow], 1e-9 * h);
  }
}

// --- Inflow values and stream mixing ---------------------------------------------------------

TEST_F(Auxiliaries, MixingBlendsToTheMeanAtZeroFlowAndIsUpwindAboveTheRegularisation) {
  const double h1 = 100416.0 + 4184.0;  // the chamber's outflow, one degree warmer
  struct Case {
    double m_flow;
    double alpha;
    double value;
  };
  // At m_flow 5e-11, w1 = 7.5e-11 and w2 = 5e-11. The blend is then 0.6·h1 + 0.4·100416 =
  // 102926.4.
  const double w1 = 0.5 * 5e-11 + 0.5 * 1e-10, w2 = 0.5 * 1e-10;
  const Case cases[] = {
      {0.0, 0.0, 0.5 * (h1 + 100416.0)},
      {5e-11, 0.5, (w1 * h1 + w2 * 100416.0) / (w1 + w2)},
      {1e-3, 1.0, h1},
      {-1e-3, 1.0, 100416.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m_flow);
    W()[cleaningChamber_port_a_h_outflow] = h1;
    W()[cleaningChamber_port_a_m_flow] = c.m_flow;
    ASSERT_FALSE(raises([this] { auxiliariesStreamMixing(&args); }));
    // alpha is 0 at zero flow, 0.5 halfway into the region and 1 beyond it.
    EXPECT_NEAR(c.alpha, aux().stream_alpha17.alpha, 1e-12);
    EXPECT_NEAR(c.value, aux().cleaningChamber_temperature_FluidOut_port_h_outflow_inStream,
                1e-12 * c.value);
    if (c.alpha == 1.0) {
      // At full upwinding the value must be the upstream enthalpy exactly, not just close to it.
      EXPECT_EQ(c.value, aux().cleaningChamber_temperature_FluidOut_port_h_outflow_inStream);
    }
  }
}

TEST_F(Auxiliaries, EnergyInKilowattHoursHeatLossInKilojoulesAndTheMainPipeDensity) {
  X()[energyIntegral] = 7.2e6;
  X()[heatLossIntegral] = 5000.0;
  W()[pipe_flowModel_rhos_1] = 1.2;
  W()[pipe_flowModel_rhos_2] = 1.1;
  for (double m_flow : {0.0, 1e-3}) {
    W()[pipe_port_a_m_flow] = m_flow;
    ASSERT_FALSE(raises([this] { auxiliariesStreamMixing(&args); }));
    // Only positive flow selects rhos_1. Zero flow counts with negative flow and selects rhos_2.
    EXPECT_EQ(m_flow > 0 ? 1.2 : 1.1, W()[pipe_flowModel_rhos_act_1]);
  }
  // 7.2e6 J / 3.6e6 = 2 kWh, and 5000 J is 5 kJ.
  EXPECT_NEAR(7.2e6 / 3.6e6, W()[energyUsed_kWh], 1e-12 * 2.0);
  EXPECT_NEAR(5.0, W()[heatLoss_kJ], 1e-12 * 5.0);
}

// --- After simulation.nonlinear[6] ------------------------------------------------------

TEST_F(Auxiliaries, PumpPortTemperatureStepsBetweenTheTwoSidesAroundZeroFlow) {
  const double upstream = 100416.0 + 4184.0 * 2;  // the chamber side, two degrees warmer
  W()[cleaningChamber_port_a_h_outflow] = upstream;
  // 0.0002390057361376673 is 1/4184, so y1 = 100416/4184 + 273.15 = 297.15 and y2 = 299.15.
  const double y1 = 100416.0 * 0.0002390057361376673 + 273.15;  // the tank side's
  const double y2 = upstream * 0.0002390057361376673 + 273.15;
  struct Case {
    double m_flow;
    double portA;
  };
  const Case cases[] = {
      {0.0, 0.5 * (y1 + y2)},
      {0.005, 0.5 * (y1 + y2) - 0.34375 * (y2 - y1)},
      {0.02, y1},
      {-0.02, y2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m_flow);
    W()[cleaningChamber_port_a_m_flow] = c.m_flow;
    ASSERT_TRUE(runSection()) << ::testing::PrintToString(m.texts());
    // The state at port a stays at the tank side's value whatever the flow.
    EXPECT_NEAR(y1, W()[tank_idealPump_idealSource_simple_state_a_T], 1e-12 * y1);
    EXPECT_NEAR(c.portA, W()[tank_idealPump_idealSource_simple_port_a_T], 1e-12 * c.portA);
  }
}

TEST_F(Auxiliaries, ChamberPipePressureDropCarriesThePortFlow) {
  for (double m_flow : {-0.5, 0.0, 0.000333, 2.0}) {
    SCOPED_TRACE(m_flow);
    W()[cleaningChamber_port_a_m_flow] = m_flow;
    ASSERT_TRUE(runSection()) << ::testing::PrintToString(m.texts());
    const double dp = W()[cleaningChamber_pipe_flowModel_dps_fg_1];
    static double dpNow, flow;
    dpNow = dp;
    // The static copies let the captureless lambda see the drop. The flow law must map that drop
    // back to the port's flow.
    ASSERT_FALSE(raises([] {
      flow = massFlowRate_dp_staticHead_Unique50(dpNow, 995.586, 995.586, 0.001, 0.001, 0.1, 0.2,
                                                 0.0, 0.031415926535897934, 2.5e-05, 1.0, 4000.0);
    }));
    EXPECT_NEAR(m_flow, flow, 1e-6 + 1e-6 * std::fabs(m_flow));
    // The drop has the sign of the flow, and zero flow gives zero drop.
    EXPECT_EQ(m_flow > 0, dp > 0);
    // The port pressure: the chamber's water pressure plus the pipe's drop.
    EXPECT_NEAR(101325.0 + dp, W()[cleaningChamber_port_a_p], 1e-9 * 101325.0);
  }
}

// At the boiling point the saturation pressure is held 101.325 Pa below the
// total pressure, so the humidity ratio at saturation is large but finite:
// the range check of x_sat, not a division, ends the evaluation.
TEST_F(Auxiliaries, SaturationPressureStaysBelowTheTotalPressure) {
  W()[cleaningChamber_temperature_MoistAir_T] = 373.15;
  EXPECT_FALSE(runSection());
  const double p_steam_sat = W()[cleaningChamber_waterLoading_boundary_medium_p_steam_sat];
  // 101325 − 101.325 = 101223.675, held exactly.
  EXPECT_EQ(101223.675, p_steam_sat);
  EXPECT_NEAR(101.325, 101325.0 - p_steam_sat, 1e-9);
  // Because the humidity ratio stays finite, X_sat saturates at 1.0 and the x_sat range check
  // fails instead.
  EXPECT_EQ(1.0, W()[cleaningChamber_waterLoading_boundary_medium_X_sat]);
  EXPECT_TRUE(
      loggedPart("Failed condition: "
                 "TOVEN_QIV.cleaningChamber.waterLoading.boundary.medium.x_sat <= 1.0\n"))
      << ::testing::PrintToString(m.texts());
}

TEST_F(Auxiliaries, ChamberBoundaryMediumAtRoomTemperature) {
  ASSERT_TRUE(runSection()) << ::testing::PrintToString(m.texts());
  const double* W = this->W();
  const double X1 = chamberWaterFraction;
  // Unsaturated: no liquid, all water as steam.
  EXPECT_EQ(0.0, W[cleaningChamber_waterLoading_boundary_medium_X_liquid]);
  EXPECT_EQ(X1, W[cleaningChamber_waterLoading_boundary_medium_X_steam]);
  const double R = 287.0512249529787 * (1 - X1) + 461.5233290850878 * X1;
  EXPECT_NEAR(R, W[cleaningChamber_waterLoading_boundary_medium_R], 1e-12 * R);
  // This is the ideal-gas density, p / (R·T), at 297.15 K.
  EXPECT_NEAR(101325.0 / (R * 297.15), W[cleaningChamber_waterLoading_boundary_medium_d], 1e-12);
  // The humidity ratio is water per dry air: X / (1 − X).
  EXPECT_NEAR(X1 / (1 - X1), W[cleaningChamber_waterLoading_boundary_medium_x_water], 1e-15);
  const double relHum = W[cleaningChamber_waterLoading_boundary_medium_relHum];
  EXPECT_GT(relHum, 0.4);
  EXPECT_LT(relHum, 0.6);
}

// Saturated loading: the water beyond saturation is liquid, only the rest
// is steam, and the gas constant is that of the gas phase alone.
TEST_F(Auxiliaries, ChamberBoundaryMediumAboveSaturationHasALiquidPart) {
  const double X1 = 0.05;
  W()[cleaningChamber_waterLoading_y] = X1;
  W()[cleaningChamber_waterLoading_boundary_X_in_internal_1] = X1;
  ASSERT_TRUE(runSection()) << ::testing::PrintToString(m.texts());
  const double* W = this->W();
  const double X_sat = W[cleaningChamber_waterLoading_boundary_medium_X_sat];
  // ASSERT guards the liquid check below, which would otherwise compare a negative difference.
  ASSERT_LT(X_sat, X1);
  EXPECT_EQ(X1 - X_sat, W[cleaningChamber_waterLoading_boundary_medium_X_liquid]);
  EXPECT_NEAR(X_sat, W[cleaningChamber_waterLoading_boundary_medium_X_steam], 1e-12 * X_sat);
  const double R = (287.0512249529787 * (1 - X1) +
                    461.5233290850878 * W[cleaningChamber_waterLoading_boundary_medium_X_steam]) /
                   (1 - W[cleaningChamber_waterLoading_boundary_medium_X_liquid]);
  // The exact equality requires the section to compute R in this same order of operations.
  EXPECT_EQ(R, W[cleaningChamber_waterLoading_boundary_medium_R]);
}

// --- After simulation.nonlinear[7] ------------------------------------------------------

TEST_F(Auxiliaries, HeatingRegisterInletAtItsNominalPressure) {
  W()[heatingRegister_pipe_port_b_p] = 100000.0;
  // The latest saved value at slot 24 matches port b's pressure.
  data()->savedValues[savedLatest][24] = 100000.0;
  ASSERT_TRUE(runSection()) << ::testing::PrintToString(m.texts());
  EXPECT_EQ(100000.0, W()[heatingRegister_pipe_port_a_p]);
  // At equal pressures this slot stays 0.
  EXPECT_EQ(0.0, W()[1831]);
  EXPECT_EQ(1.1723721636095412, W()[heatingRegister_pipe_flowModel_rhos_1]);
}

TEST_F(Auxiliaries, HeatingRegisterInletPressureDrivesTheBoundaryFlow) {
  for (double m_flow : {-0.05, 0.05}) {
    SCOPED_TRACE(m_flow);
    W()[boundary1_ports_1_m_flow] = m_flow;
    ASSERT_TRUE(runSection()) << ::testing::PrintToString(m.texts());
    // Flow into the register (boundary1's flow negative) needs a higher
    // inlet pressure.
    EXPECT_EQ(m_flow<0, W()[heatingRegister_pipe_port_a_p]> W()[heatingRegister_pipe_port_b_p]);
    // Inflow uses the fixed density. Outflow uses port a's pressure over the product written here.
    const double density = m_flow < 0 ? 1.1723721636095412
                                      : W()[heatingRegister_pipe_port_a_p] /
                                            (85584.1971400501 + 0.28549485678717634 * -1005.45);
    // Slot 1832 holds −m_flow divided by that density, e.g. 0.05 / 1.17237 ≈ 0.04265 for m_flow
    // −0.05.
    EXPECT_NEAR(-m_flow / density, W()[1832], 1e-12);
  }
}

TEST_F(Auxiliaries, CondenserBoundaryVolumeFlowUsesTheDensityOfTheSideItComesFrom) {
  const double Xin = chamberWaterFraction;
  const double Rin = 287.0512249529787 * (1 - Xin) + 461.5233290850878 * Xin;
  const double Rout = 287.0512249529787 * (1 - 0.01) + 461.5233290850878 * 0.01;
  const double chamberAir = 101325.0 / (Rin * 297.15);
  const double condensedAir = 101325.0 / (Rout * 297.1499999999999);
  struct Case {
    double m_flow, density;
  };
  // At zero flow the density used is 1.0, and the relative tolerance becomes 0. So slot 1863 must
  // be exactly zero.
  const Case cases[] = {{-0.01, chamberAir}, {0.01, condensedAir}, {0.0, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m_flow);
    W()[exhaustAirSystem_condenser_boundary1_ports_1_m_flow] = c.m_flow;
    ASSERT_TRUE(runSection()) << ::testing::PrintToString(m.texts());
    // The tolerance is relative, 1e-8 of the expected magnitude.
    EXPECT_NEAR(-c.m_flow / c.density, W()[1863], 1e-8 * std::fabs(c.m_flow / c.density));
  }
}

// Each branch of the condenser boundary's density sets all its call texts
// before its calls: the last one set names a failure in any of them. The
// chamber air's enthalpy has no temperature in 190..647 K, so its gas
// constant fails first.
TEST_F(Auxiliaries, APropertyCallFailureIsNamedByTheLastCallTextOfItsBranch) {
  const std::string chamberAirGasConstant =
      "gasConstant_Unique15(\nsetState_phX_Unique10(101325.0, "
      "TOVEN_QIV.cleaningChamber.port_b2.h_outflow, "
      "TOVEN_QIV.exhaustAirSystem.idealSource.port_a.Xi_outflow_inStream))";
  const std::string chamberAirTemperature =
      "Internal.solve_Unique11(\nTOVEN_QIV.cleaningChamber.port_b2.h_outflow, \n190, \n647, ";
  const std::string condensedAirGasConstant =
      "gasConstant_Unique15(\nsetState_phX_Unique10(101325.0, 49315.92975779394, "
      "TOVEN_QIV.exhaustAirSystem.condenser.port_a.Xi_outflow))";
  struct Case {
    double m_flow;
    const std::string* named;
    std::vector<const std::string*> notNamed;
  };
  const Case cases[] = {
      {-0.01, &chamberAirTemperature, {&chamberAirGasConstant, &condensedAirGasConstant}},
      {0.0, &condensedAirGasConstant, {&chamberAirGasConstant, &chamberAirTemperature}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m_flow);
    // Every case restarts from the initial point, so a failure in one case does not leak into the
    // next.
    prepareInitialPoint();
    prepareSectionCall();
    m.log.clear();
    W()[exhaustAirSystem_condenser_boundary1_ports_1_m_flow] = c.m_flow;
    // An enthalpy of 5e6 puts the chamber air outside its temperature range.
    W()[cleaningChamber_port_b2_h_outflow] = 5e6;
    EXPECT_FALSE(runSection());
    EXPECT_TRUE(loggedPart(*c.named)) << ::testing::PrintToString(m.texts());
    for (const std::string* other : c.notNamed)
      EXPECT_FALSE(loggedPart(*other)) << ::testing::PrintToString(m.texts());
  }
}

// Each pipe takes the density of the side its flow comes from; flow out of
// the heat exchanger's boundary brings the air of fixed density, and no flow
// counts as flow from port b.
TEST_F(Auxiliaries, PipeDensitiesFollowTheFlowDirection) {
  struct Row {
    const char* what;
    int flow;           // the flow whose negation selects from
    int density;        // rhos_act
    int from, otherwise;  // -1: the fixed density
  };
  const Row rows[] = {
      {"exchanger pipe1", boundary_ports_1_m_flow, heatExchanger_pipe1_flowModel_rhos_act_1, -1,
       heatExchanger_pipe1_flowModel_rhos_2},
      {"exchanger pipe2", heatExchanger_port_b_m_flow, heatExchanger_pipe2_flowModel_rhos_act_1,
       heatExchanger_pipe2_flowModel_rhos_1, heatExchanger_pipe2_flowModel_rhos_2},
      {"exchanger pipe, port a", boundary_ports_1_m_flow, heatExchanger_pipe_flowModel_rhos_act_1,
       heatExchanger_pipe_flowModel_rhos_1, heatExchanger_pipe_flowModel_rhos_2},
      {"exchanger pipe, port b", heatExchanger_port_b_m_flow,
       heatExchanger_pipe_flowModel_rhos_act_2, heatExchanger_pipe_flowModel_rhos_2,
       heatExchanger_pipe_flowModel_rhos_3},
      {"register pipe", boundary1_ports_1_m_flow, heatingRegister_pipe_flowModel_rhos_act_1,
       heatingRegister_pipe_flowModel_rhos_1, heatingRegister_pipe_flowModel_rhos_2},
      {"register pipe1", heatingRegister_port_b_m_flow, heatingRegister_pipe1_flowModel_rhos_act_1,
       heatingRegister_pipe1_flowModel_rhos_1, heatingRegister_pipe1_flowModel_rhos_2},
      {"register pipe4, port a", boundary1_ports_1_m_flow,
       heatingRegister_pipe4_flowModel_rhos_act_1, heatingRegister_pipe4_flowModel_rhos_1,
       heatingRegister_pipe4_flowModel_rhos_2},
      {"register pipe4, port b", heatingRegister_port_b_m_flow,
       heatingRegister_pipe4_flowModel_rhos_act_2, heatingRegister_pipe4_flowModel_rhos_2,
       heatingRegister_pipe4_flowModel_rhos_3},
  };
  for (double flow : {-0.05, 0.0, 0.05}) {
    SCOPED_TRACE(flow);
    prepareInitialPoint();
    prepareSectionCall();
    double* W = this->W();
    // All rows' flows are set to the same value, so each flow direction covers every pipe at once.
    for (const Row& r : rows) W[r.flow] = flow;
    W[heatingRegister_pipe1_flowModel_rhos_1] = 1.21;  // the derivative section's
    W[heatingRegister_pipe1_flowModel_rhos_2] = 1.19;
    // Pressures apart, so that each pipe's end densities differ.
    W[heatExchanger_valveLinear_port_b_p] = W[pipe_port_a_p] + 500.0;
    X()[heatExchanger_pipe_mediums_1_p] *= 1.01;
    X()[heatingRegister_pipe4_mediums_1_p] *= 1.01;
    // A warmer register gives its pipes' end densities different values.
    W[heatingRegister_massFlowRate_Out_port_b_h_outflow] = 5000.0;  // and the register warmer
    ASSERT_TRUE(runSection()) << ::testing::PrintToString(m.texts());
    for (const Row& r : rows) {
      SCOPED_TRACE(r.what);
      // For rows with from −1, 8.206605145266789 is the fixed density compared against.
      const double from = r.from < 0 ? 8.206605145266789 : W[r.from];
      // The two densities must differ, or the check below could not tell which branch was taken.
      ASSERT_NE(from, W[r.otherwise]);
      // Only a negative flow selects from. Zero flow takes the other side.
      EXPECT_EQ(-flow > 0 ? from : W[r.otherwise], W[r.density]);
    }
  }
}

// --- Jacobians of systems 6 and 7 -----------------------------------------------------

// The block's Jacobian at x against central differences of its residual. The
// step is 1e-6 * 100 Pa: the flow laws are regularised over +-1 Pa, far
// narrower than the step the nominal 1e5 Pa would give.
::testing::AssertionResult jacobianMatchesAt(const NlBlockDescriptor* block,
                                             const ModelArguments* args, double x) {
  // The unknown's slot is written at each evaluation point, so the residual reads the perturbed
  // value.
  double* variable = nlSlotAddress(args, block->variables[0]);
  auto evaluation = [&](double at, int status, double* r) {
    *variable = at;
    NlEvaluation e{};
    e.args = args;
    e.x = &at;
    e.status = status;
    // −1.0 is passed for both blockLambda and eventHomotopy in every evaluation.
    e.blockLambda = -1.0;
    e.eventHomotopy = -1.0;
    e.residual = r;
    return e;
  };
  double r, J = 0.0;
  // Status 2 is used at the point where the residual and the analytic Jacobian are taken. The
  // differenced residuals use status 1.
  NlEvaluation e = evaluation(x, 2, &r);
  block->residual(&e, &r);
  block->jacobian(&e, &J);
  // A scale of 100 fixes the difference step, regardless of the unknown's nominal.
  const double offset = 0.0, scale = 100.0;
  return jacobianCheck::matchesDifferences(
      1, &offset, &scale,
      [&](const double* d, double* rd) {
        NlEvaluation at = evaluation(x + d[0], 1, rd);
        block->residual(&at, rd);
      },
      &J);
}

TEST_F(Auxiliaries, ChamberPipeJacobianMatchesDifferences) {
  W()[cleaningChamber_port_a_m_flow] = 0.1;
  // Both flow directions, inside the regularised region and at zero.
  for (double dp : {-5000.0, -20.0, -0.5, 0.0, 0.5, 20.0, 5000.0}) {
    SCOPED_TRACE(dp);
    // The values ±0.5 and 0 lie inside the ±1 Pa regularised region. ±20 and ±5000 lie outside it.
    EXPECT_TRUE(jacobianMatchesAt(&simulationSystem6, &args, dp));
  }
  // Far from the regularisation the nominal's step is fine.
  for (double dp : {-5000.0, 5000.0}) {
    SCOPED_TRACE(dp);
    // Here the checker's own step, taken from the nominal, is used.
    EXPECT_TRUE(jacobianCheck::blockJacobianMatches(&simulationSystem6, &args, &dp));
  }
}

// Both call texts of the Jacobian are set before its two calls: a failure in
// the first is named by the second. Without a regularisation interval
// (dp_small 0) a pressure drop that is no number falls into it, whose width
// divides.
TEST_F(Auxiliaries, TheHeatingRegisterPipeJacobiansSecondCallTextNamesBothCalls) {
  double* W = this->W();
  // A NaN drop with dp_small 0 makes the flow law fail on its first call inside the Jacobian.
  W[heatingRegister_pipe_flowModel_dps_fg_1] = NAN;
  W[heatingRegister_pipe_flowModel_dp_small] = 0.0;
  W[heatingRegister_pipe_flowModel_rhos_1] = 1.17;
  W[heatingRegister_pipe_flowModel_rhos_2] = 1.17;
  NlEvaluation e{};
  e.args = &args;
  e.status = 2;
  double J = 0.0;
  EXPECT_TRUE(raises([&] { simulationSystem7.jacobian(&e, &J); }));
  const std::string call =
      "massFlowRate_dp_staticHead_Unique50:der(TOVEN_QIV.heatingRegister.pipe."
      "flowModel.dps_fg[1], TOVEN_QIV.heatingRegister.pipe.flowModel.rhos[1], "
      "TOVEN_QIV.heatingRegister.pipe.flowModel.rhos[2], 1.82E-05, 1.82E-05, 0.5, 0.2, 0.0, "
      "0.031415926535897934, 2.5E-05, TOVEN_QIV.heatingRegister.pipe.flowModel.dp_small, 4000.0, ";
  // The two calls differ only in their last three arguments. The log must show the second call's
  // arguments (0.0, 1.0, 0.0) and not the first's.
  EXPECT_TRUE(loggedPart(call + "0.0, 1.0, 0.0")) << ::testing::PrintToString(m.texts());
  EXPECT_FALSE(loggedPart(call + "1.0, 0.0, 0.0")) << ::testing::PrintToString(m.texts());
}

TEST_F(Auxiliaries, HeatingRegisterPipeJacobianMatchesDifferences) {
  W()[heatingRegister_pipe_port_b_p] = 100000.0;
  W()[heatingRegister_pipe_flowModel_rhos_2] = 1.17;
  // The boundary flow is fixed, so only port a's pressure varies.
  W()[boundary1_ports_1_m_flow] = -0.05;
  // Port a above, at and below port b.
  for (double p : {105000.0, 100030.0, 100000.5, 100000.0, 99999.5, 99970.0, 95000.0}) {
    SCOPED_TRACE(p);
    // The points 100000.5, 100000 and 99999.5 lie inside ±1 Pa of port b. The others lie outside
    // it.
    EXPECT_TRUE(jacobianMatchesAt(&simulationSystem7, &args, p));
  }
  for (double p : {105000.0, 95000.0}) {
    SCOPED_TRACE(p);
    // The nominal-step check is made only at points far from port b's pressure.
    EXPECT_TRUE(jacobianCheck::blockJacobianMatches(&simulationSystem7, &args, &p));
  }
}

}  // namespace
