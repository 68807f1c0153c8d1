// The output section on the prepared initial point: the states' bounds
// before the media's validity ranges, with their exact texts, the tank
// temperature in degrees Celsius, the relations' indicators and the
// boundary checks.

#include <cmath>
#include <string>

#include "final_piece_fixture.h"

namespace {

using namespace toven;

class OutputSection : public FinalPieceTest {
 protected:
  // An output read in an event evaluation (relations take new values).
  std::string read() {
    did()->initialCall = 0;
    did()->eventEvaluation = 1;
    demand = demandOutputs;
    m.log.clear();
    raised = raises([this] { outputSection(&args); });
    std::string all;
    for (const std::string& t : m.texts()) all += t;
    return all;
  }
};

TEST_F(OutputSection, StateChecksThenMediumChecks) {
  struct Case {
    int x;
    double value;
    const char* report;  // null: passes
  };
  const Case cases[] = {
      {tank_tank_medium_T, 373.15, nullptr},
      {tank_tank_medium_T, 380.0,
       "Value for variable, with min/max, is: 380\n  Failed condition: "
       "TOVEN_QIV.tank.tank.medium.T <= 373.15"},
      {cleaningChamber_volume_water_medium_T, 5.0,
       "\nTemperature T (= 5 K) is not\nin the allowed range (263.15 K <= T <= 403.15 K)\nrequired "
       "from medium model \"SimpleLiquidWater\".\n\n  Failed condition: "
       "TOVEN_QIV.cleaningChamber.volume_water.medium.T >= 263.15 and "
       "TOVEN_QIV.cleaningChamber.volume_water.medium.T <= 403.15"},
      {tank_idealPump_volume_medium_T, 403.2,
       "(263.15 K <= T <= 403.15 K)\nrequired from medium model \"SimpleLiquidWater\"."},
      {cleaningChamber_volume_water_medium_T, 0.5,
       "Failed condition: TOVEN_QIV.cleaningChamber.volume_water.medium.T >= 1.0"},
      {heatExchanger_pipe_mediums_1_p, -1.0,
       "Failed condition: TOVEN_QIV.heatExchanger.pipe.mediums[1].p >= 0.0"},
      {heatingRegister_pipe4_mediums_1_T, NAN,
       "Failed condition: TOVEN_QIV.heatingRegister.pipe4.mediums[1].T >= 273.15"},
      {exhaustAirSystem_fan_heatCapacity_T, 1000.0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "X[" << c.x << "] = " << c.value);
    prepareInitialPoint();
    X()[c.x] = c.value;
    const std::string log = read();
    EXPECT_EQ(c.report != nullptr, raised);
    if (c.report) {
      EXPECT_NE(std::string::npos, log.find(c.report)) << log;
      // The medium message is not reached after a failed range check.
      if (c.value == 380.0) {
        EXPECT_EQ(std::string::npos, log.find("allowed range")) << log;
      }
    }
  }
}

TEST_F(OutputSection, TankTemperatureInCelsius) {
  for (double T : {297.15, 293.15, 353.15}) {
    SCOPED_TRACE(T);
    prepareInitialPoint();
    X()[tank_tank_medium_T] = T;
    read();
    ASSERT_FALSE(raised);
    EXPECT_NEAR(T - 273.15, Y()[0], 2e-14 * (T - 273.15));
    EXPECT_EQ((T - 273.15) * 4184.0, W()[port_a2_h_outflow]);
    EXPECT_EQ(Y()[0], W()[871]);
    EXPECT_EQ(W()[tank_temperature_T], W()[870]);
  }
  prepareInitialPoint();
  read();
  EXPECT_EQ(24.0, Y()[0]);
}

TEST_F(OutputSection, RelationsWriteTheirIndicatorsAlsoWhenAllHold) {
  X()[cleaningChamber_volume_moist_air_medium_T] = 300.0;
  read();
  ASSERT_FALSE(raised);
  // Relation 9 (>= 273.15) and 36 (heating-register pressure >= 0).
  EXPECT_NEAR(300.0 - 273.15, Z()[16], 1e-8);
  EXPECT_EQ(Z()[16], Z()[17]);
  EXPECT_NEAR(X()[heatingRegister_pipe4_mediums_1_p], Z()[70], 1e-8 * 101325.0);
}

TEST_F(OutputSection, BoundaryCompositionsAreChecked) {
  read();
  EXPECT_FALSE(raised);
  // A single-substance medium whose fraction is not 1, and moist air whose
  // fractions do not sum to 1.
  for (int w : {boundary_X, exhaustAirSystem_condenser_boundary_X_2}) {
    SCOPED_TRACE(w);
    prepareInitialPoint();
    W()[w] = 0.5;
    const std::string log = read();
    EXPECT_TRUE(raised);
    const char* call = w == boundary_X
                           ? "Modelica.Fluid.Utilities.checkBoundary(\"SimpleAir\", {\"SimpleAir\"}, "
                             "false, true, boundary.X, \"FixedBoundary\")"
                           : "Modelica.Fluid.Utilities.checkBoundary(\"Moist air\", {\"water\", "
                             "\"air\"}, false, true, TOVEN_QIV.exhaustAirSystem.condenser.boundary."
                             "X, \"FixedBoundary\")";
    EXPECT_NE(std::string::npos, log.find(call)) << log;
  }
}

}  // namespace
