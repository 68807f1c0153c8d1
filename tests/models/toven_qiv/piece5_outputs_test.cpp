// Piece 5's closing sections S20 to S24: the initial output, the tank, the
// heat exchanger's pipe and the condenser's flow source and sensors.

#include <cmath>
#include <string>

#include "models/toven_qiv/piece5.h"
#include "models/toven_qiv/slots.h"
#include "toven_fixture.h"

namespace {

using namespace toven;

// Gives each test piece 5's work area and two helpers: one runs the three condenser sensor
// sections, one evaluates moist-air enthalpy.
class ClosingSections : public TovenTest {
 protected:
  Piece5Work& p5() { return data()->work.piece5; }
  // The sensors' sections S21 to S23 for the condenser source's flow m.
  bool sensorsAt(double m_flow) {
    // The sign of this flow picks the stream the sensors take, as the cases below show. Zero gives
    // the mean of the chamber and outlet values, a negative flow gives the chamber's air, and a
    // positive flow gives the outlet's.
    W()[exhaustAirSystem_condenser_boundary1_ports_1_m_flow] = m_flow;
    // XiVec is indexed by this value; TheWaterIndexMustBeOne shows that 2 makes the humidity
    // sensor raise.
    W()[exhaustAirSystem_condenser_X_1_ind] = 1.0;
    // Returns true when any of the three sections raised, so callers must check it before they
    // read W or piece 5's inStream values.
    return armed([&] {
      condenserSourceWeight(&args);
      condenserHumiditySensor(&args);
      condenserSensorInflow(&args);
    });
  }
  // h of moist air at 101325 Pa with the water fraction Xi.
  double enthalpy(double T, double Xi) {
    // The water fraction comes first and the rest of the air second, so the two fractions sum to
    // 1.
    double X[2] = {Xi, 1 - Xi};
    double h = 0;
    // Runs armed so that a raise inside the media function is caught; h then stays 0.
    armed([&] { h = Modelica_Media_Air_MoistAir_h_pTX(101325.0, T, RealWrap(X, 1, 2)); });
    return h;
  }
};

TEST_F(ClosingSections, TheOutputIsTheTankTemperatureInCelsius) {
  initialCallState();
  // A positive level keeps the tank's mass at or above zero, so its assertion passes; the next
  // test sets a negative level.
  W()[tank_tank_level] = 0.5;
  for (double T : {297.15, 273.15, 345.678, 400.0}) {
    m.c->x[tank_tank_medium_T] = T;
    ASSERT_FALSE(armed([&] { tankOutputAndHeatExchanger(&args); })) << logText();
    // The tolerance is relative to T: at 400 K it is 4e-10 K.
    EXPECT_NEAR(T - 273.15, m.c->outputs[tankTemperatureCelsius], 1e-12 * T) << T;
  }
}

TEST_F(ClosingSections, ANegativeLevelFailsTheTanksMassBeforeItsAssertion) {
  initialCallState();
  // A level of -0.01 gives the mass -2.488965 that the log reports, which is below the asserted
  // minimum of zero.
  W()[tank_tank_level] = -0.01;
  m.c->x[tank_tank_medium_T] = 297.15;
  EXPECT_TRUE(armed([&] { tankOutputAndHeatExchanger(&args); }));
  EXPECT_NE(std::string::npos, logText().find("Value for variable, with min/max, is: -2.488965"))
      << logText();
  EXPECT_NE(std::string::npos, logText().find("Failed condition: TOVEN_QIV.tank.tank.m >= 0.0"));
  // Slot 17 holds relation 18; the section raised before that relation was evaluated, so it stays
  // inactive.
  EXPECT_EQ(0, data()->relations[18 - 1].active);
}

TEST_F(ClosingSections, SensorMixingFollowsTheSourcesFlow) {
  struct Case {
    double m_flow;
    double Xi, h;
  };
  // The chamber's and the outlet's water fractions and enthalpies, which the cases select or
  // average.
  const double chamberXi = 0.010111460831370416, outletXi = 0.01;
  const double chamberH = 49596.98842737222, outletH = 49315.92975779394;
  const Case cases[] = {
      // No flow: the plain means.
      {0.0, (chamberXi + outletXi) / 2, (chamberH + outletH) / 2},
      // The fan drawing (u_fan above 5e-10): exactly the chamber's air.
      {-0.2 * 6e-10, chamberXi, chamberH},
      {-0.2, chamberXi, chamberH},
      // Reversed: exactly the outlet's.
      {0.2, outletXi, outletH},
  };
  for (const Case& c : cases) {
    initialCallState();
    ASSERT_FALSE(sensorsAt(c.m_flow)) << logText();
    const double* W = this->W();
    EXPECT_DOUBLE_EQ(c.Xi, W[exhaustAirSystem_condenser_X_1_XiVec_1]) << c.m_flow;
    EXPECT_EQ(W[exhaustAirSystem_condenser_X_1_XiVec_1], W[exhaustAirSystem_condenser_X_1_XiVec_ind]);
    EXPECT_DOUBLE_EQ(c.h, p5().exhaustAirSystem_condenser_T_1_port_h_outflow_inStream) << c.m_flow;
    EXPECT_DOUBLE_EQ(c.Xi, p5().exhaustAirSystem_condenser_T_1_port_Xi_outflow_inStream_1)
        << c.m_flow;
    // A nonzero flow must pick one side bit for bit; at zero flow the mean is computed, so only
    // DOUBLE_EQ closeness is required.
    if (c.m_flow != 0) {
      EXPECT_EQ(c.Xi, W[exhaustAirSystem_condenser_X_1_XiVec_1]) << c.m_flow;
      EXPECT_EQ(c.h, p5().exhaustAirSystem_condenser_T_1_port_h_outflow_inStream) << c.m_flow;
    }
  }
}

TEST_F(ClosingSections, TheWaterIndexMustBeOne) {
  initialCallState();
  W()[exhaustAirSystem_condenser_X_1_ind] = 2.0;
  EXPECT_TRUE(armed([&] { condenserHumiditySensor(&args); }));
  EXPECT_NE(std::string::npos,
            logText().find("TOVEN_QIV.exhaustAirSystem.condenser.X_1.XiVec[TOVEN_QIV."
                           "exhaustAirSystem.condenser.X_1.ind]"))
      << logText();
}

TEST_F(ClosingSections, TheSensorTemperatureRoundTripsItsEnthalpy) {
  for (double m_flow : {0.0, -0.2}) {
    initialCallState();
    ASSERT_FALSE(sensorsAt(m_flow));
    ASSERT_FALSE(armed([&] { condenserSensorTemperature(&args); })) << logText();
    const double T = W()[exhaustAirSystem_condenser_T_1_T];
    const double h = p5().exhaustAirSystem_condenser_T_1_port_h_outflow_inStream;
    const double Xi = p5().exhaustAirSystem_condenser_T_1_port_Xi_outflow_inStream_1;
    // Central difference over plus and minus 0.01 K. Dividing the enthalpy mismatch by cp turns it
    // into a temperature error in kelvin.
    const double cp = (enthalpy(T + 0.01, Xi) - enthalpy(T - 0.01, Xi)) / 0.02;
    EXPECT_LT(std::fabs(enthalpy(T, Xi) - h) / cp, 1e-9) << m_flow;
    EXPECT_NEAR(297.15, T, 1.0) << m_flow;  // the chamber's air, near 24 degrees Celsius
  }
}

TEST_F(ClosingSections, AnEnthalpyOutsideTheBracketNamesTheSolveCall) {
  initialCallState();
  ASSERT_FALSE(sensorsAt(-0.2));
  // 5e7 J/kg is far above any enthalpy in the temperature bracket from 190 to 647 shown in the
  // call text, so the solver cannot bracket a root.
  p5().exhaustAirSystem_condenser_T_1_port_h_outflow_inStream = 5e7;
  EXPECT_TRUE(armed([&] { condenserSensorTemperature(&args); }));
  const std::string log = logText();
  EXPECT_NE(std::string::npos, log.find("do not bracket the root")) << log;
  EXPECT_NE(std::string::npos,
            log.find("The stack of functions is:|Internal.solve_Unique11|Internal.solve_Unique11(\n"
                     "TOVEN_QIV.exhaustAirSystem.condenser.T_1.port.h_outflow_inStream, \n190, "
                     "\n647, \n101325.0, \n"))
      << log;
  // The call text as the generator cut it.
  EXPECT_NE(std::string::npos, log.find("ahigh={1034972.096, -2412.698562, 4.64611078, "
                                        "0.002291998307, -...|"))
      << log;
}

}  // namespace
