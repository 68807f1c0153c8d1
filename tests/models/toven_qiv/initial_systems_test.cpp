// S18: the initial nonlinear systems 1 to 4 with their analytic Jacobians,
// the statements around them, and the initial point they lead to.

#include <cmath>
#include <string>
#include <vector>

#include "models/toven_qiv/piece5.h"
#include "models/toven_qiv/slots.h"
#include "support/jacobian_check.h"
#include "toven_fixture.h"

namespace {

using namespace toven;

// Fixture helpers that set the entries and inputs the initial systems read, switch the homotopy
// parameter, and evaluate a nonlinear block at whatever values its variable slots hold right now.
class InitialSystems : public TovenTest {
 protected:
  // The entries the systems read, as the sections before them leave them.
  void knownValues() {
    double* W = this->W();
    // Every nominal mass flow of the six flow models is set to 1.0, so the flow laws run on a unit
    // scale.
    for (int w : {pipe_flowModel_m_flow_nominal, cleaningChamber_pipe_flowModel_m_flow_nominal,
                  cleaningChamber_pipe1_flowModel_m_flow_nominal,
                  cleaningChamber_pipe2_flowModel_m_flow_nominal,
                  heatingRegister_pipe_flowModel_m_flow_nominal,
                  heatingRegister_pipe1_flowModel_m_flow_nominal})
      W[w] = 1.0;
    // These two pressures are written to the state vector `x`, not to `W`.
    m.c->x[heatExchanger_pipe_mediums_1_p] = 101325.0;
    m.c->x[heatingRegister_pipe4_mediums_1_p] = 101325.0;
    W[heatExchanger_port_b_h_outflow] = (297.15 - 298.15) * 1005.45;
    W[heatingRegister_port_b_h_outflow] = (320.0 - 298.15) * 1005.45;
    W[heatingRegister_pipe1_flowModel_states_1_T] = 320.0;
    W[heatingRegister_pipe_port_b_p] = 101325.0;
    W[heatingRegister_pipe_flowModel_rhos_2] = 1.1;
  }
  // Only these two inputs are touched; the others keep their current values.
  void inputs(double u_valve_, double u_heating_register_) {
    m.c->inputs[u_valve] = u_valve_;
    m.c->inputs[u_heating_register] = u_heating_register_;
  }
  // Any lambda below 1, including 0 and 0.5, marks the homotopy as active.
  void setLambda(double lambda) {
    did()->lambda = lambda;
    did()->homotopyActive = lambda < 1.0;
  }
  // The residual is taken at the block's current point: each variable is read through its slot
  // address. The status is set to 1 before the block's residual function fills `r` with `n`
  // entries.
  std::vector<double> residual(const NlBlockDescriptor* block) {
    std::vector<double> r(block->n), x(block->n);
    for (int i = 0; i < block->n; ++i) x[i] = *nlSlotAddress(&args, block->variables[i]);
    NlEvaluation e{};
    e.args = &args;
    e.x = x.data();
    e.status = 1;
    block->residual(&e, r.data());
    return r;
  }
  // Copies the block's current variable values without evaluating anything, for use as the point
  // of a Jacobian check.
  std::vector<double> iterate(const NlBlockDescriptor* block) {
    std::vector<double> x(block->n);
    for (int i = 0; i < block->n; ++i) x[i] = *nlSlotAddress(&args, block->variables[i]);
    return x;
  }
  // Reads the residual counter of one system (numbered from 1 in the tests) from the model's
  // counters; `nlCountersClear` resets them.
  static int residualCount(int system) {
    return nlCounterValue(toven::model.nonlinearResidualCounts, nonlinearSystemCount, system);
  }
  // Gives access to the work area of piece 5, where the junction's mixing weight and a condenser
  // stream value are kept.
  Piece5Work& p5() { return data()->work.piece5; }
};

// --- Jacobians against central differences ------------------------------------

// Near zero flow the flow laws bend within a fraction of a pascal, below the
// checker's default step of 0.1 Pa at the nominal 1e5: such points are
// differenced with a step of 1e-4 Pa.
const jacobianCheck::Tolerance wideStep{};
const jacobianCheck::Tolerance fineStep{1e-6, 1e-8, 1e-9};

// Each scalar block is checked at one unknown value. Both lambda 1 and lambda 0.5 are used, so the
// homotopy blend is differenced too: 10 points times 2 lambdas gives 20 checks.
TEST_F(InitialSystems, ScalarLoopJacobiansMatchDifferences) {
  knownValues();
  // These two flows are read by the scalar systems; 0.000333 is also the pump flow the initial
  // point reaches in `TheInitialPointWithoutInputs`.
  W()[cleaningChamber_port_a_m_flow] = 0.000333;
  W()[boundary1_ports_1_m_flow] = -0.054;
  struct Case {
    const NlBlockDescriptor* block;
    double point;
    const jacobianCheck::Tolerance* tolerance;
  };
  // Both flow directions, turbulent and near zero flow.
  const Case cases[] = {
      {&initializationSystem1, -3000.0, &wideStep},  {&initializationSystem1, -0.4, &fineStep},
      {&initializationSystem1, 0.3, &fineStep},      {&initializationSystem1, 2500.0, &wideStep},
      {&initializationSystem3, -800.0, &wideStep},   {&initializationSystem3, 12.0, &fineStep},
      {&initializationSystem4, 99000.0, &wideStep},  {&initializationSystem4, 101324.5, &fineStep},
      {&initializationSystem4, 101326.5, &fineStep}, {&initializationSystem4, 104000.0, &wideStep},
  };
  for (double lambda : {1.0, 0.5})
    for (const Case& c : cases) {
      setLambda(lambda);
      // `&c.point` is passed as a one-element array because these blocks have a single unknown.
      EXPECT_TRUE(jacobianCheck::blockJacobianMatches(c.block, &args, &c.point, *c.tolerance))
          << c.block->tag << " at " << c.point << ", lambda " << lambda;
    }
}

// System 2 has six unknowns. Each case fixes the valve inputs, a point and the expected junction
// weight, and is checked at both lambdas.
TEST_F(InitialSystems, AirNetworkJacobianMatchesDifferences) {
  knownValues();
  struct Case {
    const char* what;
    double u_valve, u_heating_register;
    double x[6];
    const jacobianCheck::Tolerance* tolerance;
    double alpha1;  // the junction's mixing weight at the point
  };
  // x: pipe.port_b.p, heatingRegister.pipe1.port_a.p, heatExchanger.valveLinear.dp,
  // heatExchanger.valveLinear.port_b.p, pipe.port_a.p, heatingRegister.valveLinear.dp.
  const Case cases[] = {
      {"valves open, both valve flows entering the junction", 1.0, 1.0,
       {100800.0, 101000.0, -150.0, 101200.0, 101300.0, -700.0}, &wideStep, 0.0},
      {"valves open, both valve flows leaving the junction", 1.0, 1.0,
       {101900.0, 101000.0, 150.0, 101200.0, 101400.0, 100.0}, &wideStep, 1.0},
      {"valves shut at ambient pressure", 0.0, 0.0,
       {101325.0, 101325.0, 0.0, 101325.0, 101325.0, 0.0}, &fineStep, 0.0},
      {"one valve open, small pressure differences", 0.6, 0.0,
       {101330.0, 101325.0, -80.0, 101405.0, 101320.0, 5.0}, &fineStep, 0.0},
      // An outflow below 1e-10 kg/s: the weight is on its cubic step.
      {"valve barely open", 1e-6, 0.0, {101325.0, 101325.0, 0.001, 101295.0, 101325.0, 0.0},
       &fineStep, -1.0},
  };
  for (double lambda : {1.0, 0.5})
    for (const Case& c : cases) {
      inputs(c.u_valve, c.u_heating_register);
      setLambda(lambda);
      EXPECT_TRUE(
          jacobianCheck::blockJacobianMatches(&initializationSystem2, &args, c.x, *c.tolerance))
          << c.what << ", lambda " << lambda;
      // The weight is read after the check, so it is whatever the check's evaluations of system 2
      // left in piece 5.
      const double alpha = p5().stream_alpha1.alpha;
      // A negative expected weight, used only by the barely open case, asks for a weight strictly
      // between 0 and 1 instead of an exact value.
      if (c.alpha1 >= 0) {
        EXPECT_EQ(c.alpha1, alpha) << c.what;
      } else {
        EXPECT_TRUE(alpha > 0.0 && alpha < 1.0) << c.what << ": " << alpha;
      }
    }
}

// At lambda 0 every flow law of system 2 is its linear simplified form, which
// block 3 solves in closed form: the residual vanishes at its result.
TEST_F(InitialSystems, TheSimplifiedAirNetworkSolvesSystemTwoAtLambdaZero) {
  knownValues();
  // Two input pairs are used: both valves shut, and the valve at 1.0 with the heating register at
  // 0.4.
  for (const double* in : {(const double[]){0.0, 0.0}, (const double[]){1.0, 0.4}}) {
    inputs(in[0], in[1]);
    setLambda(0.0);
    // `armed` reports whether the call ended in an error. `ASSERT_FALSE` therefore requires block
    // 3 to finish before its result is used.
    ASSERT_FALSE(armed([&] {
      SolveSimplifiedBlock3(args.idemand, args.demandDone, args.time, args.X, args.XD, args.U,
                            args.DP, args.IP, args.LP, args.F, args.Y, args.W, args.Z,
                            args.DUSER, args.IUSER, args.strings, args.did, args.QiErr);
    })) << logText();
    // `residual` reads the slots that block 3 just wrote, so this evaluates system 2 at the
    // closed-form solution.
    const std::vector<double> r = residual(&initializationSystem2);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(0.0, r[i], 1e-9) << "residual " << i;
  }
}

// --- The systems in an initialisation ---------------------------------------------

TEST_F(InitialSystems, ConvergeFromTheirStartValuesForEveryInput) {
  struct Case {
    double u_pump, u_valve, u_heating_register, u_fan;
  };
  // Seven input sets: all off, each input alone at 1, all at 1, and one mixed set.
  const Case cases[] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0},
                        {0, 0, 0, 1}, {1, 1, 1, 1}, {0.5, 0.3, 0.8, 0.6}};
  const NlBlockDescriptor* systems[] = {&initializationSystem1, &initializationSystem2,
                                        &initializationSystem3, &initializationSystem4};
  // Each initialisation starts the systems from their start values again.
  for (const Case& c : cases) {
    m.c->inputs[u_pump] = c.u_pump;
    m.c->inputs[u_valve] = c.u_valve;
    m.c->inputs[u_heating_register] = c.u_heating_register;
    m.c->inputs[u_fan] = c.u_fan;
    const std::string what = "u_pump " + std::to_string(c.u_pump) + ", u_valve " +
                             std::to_string(c.u_valve) + ", u_heating_register " +
                             std::to_string(c.u_heating_register) + ", u_fan " +
                             std::to_string(c.u_fan);
    // `initialize` returns 0 on success; the log is printed when it does not.
    ASSERT_EQ(0, m.initialize()) << what << ": " << logText();
    // No text in the log may mention homotopy for any input set.
    EXPECT_EQ(std::string::npos, logText().find("homotopy")) << what;
    for (const NlBlockDescriptor* s : systems) {
      const std::vector<double> r = residual(s);
      for (int i = 0; i < s->n; ++i) EXPECT_NEAR(0.0, r[i], 1e-6) << what << ", " << s->tag;
      // The solutions lie near zero flow in some pipe.
      const std::vector<double> x = iterate(s);
      // The check uses `fineStep` because the solutions can sit near zero flow, where the default
      // step is too coarse.
      EXPECT_TRUE(jacobianCheck::blockJacobianMatches(s, &args, x.data(), fineStep))
          << what << ", " << s->tag;
    }
    // The log and input entries 0 to 6 are cleared, so the next case starts from zeros apart from
    // the four inputs it sets.
    m.log.clear();
    for (int i = 0; i < 7; ++i) m.c->inputs[i] = 0;
  }
}

// No input is set, so the initial point is checked against fixed numbers.
TEST_F(InitialSystems, TheInitialPointWithoutInputs) {
  ASSERT_EQ(0, m.initialize()) << logText();
  const double* W = this->W();
  // The tolerance is relative to the expected value; an expected 0 would demand exact equality.
  auto expectRelative = [](double expected, double actual, const char* what) {
    EXPECT_NEAR(expected, actual, 1e-12 * std::fabs(expected)) << what;
  };
  EXPECT_EQ(297.15, m.c->x[tank_tank_medium_T]);
  // The final piece's loop of pump, level and chamber pressure solves the
  // level and the flow again: the level to rounding, the flow (from the
  // inlet pipe's law) to the solvers' tolerance.
  expectRelative(0.91, W[tank_tank_level], "tank.tank.level");
  expectRelative(100416, W[port_a2_h_outflow], "port_a2.h_outflow");
  expectRelative(100416, W[tank_tank_medium_u], "tank.tank.medium.u");
  expectRelative(0.2275, W[controllerValve_tank_volume], "controllerValve.tank_volume");
  expectRelative(226.49581500000002, W[tank_tank_m], "tank.tank.m");
  EXPECT_EQ(24.0, m.c->outputs[tankTemperatureCelsius]);
  expectRelative(0.010055730415685207, W[exhaustAirSystem_condenser_X_1_XiVec_1], "XiVec[1]");
  EXPECT_EQ(W[exhaustAirSystem_condenser_X_1_XiVec_1], W[exhaustAirSystem_condenser_X_1_XiVec_ind]);
  expectRelative(49456.459092583085, p5().exhaustAirSystem_condenser_T_1_port_h_outflow_inStream,
                 "T_1.port.h_outflow_inStream");
  EXPECT_EQ(1.0, W[tank_tank_aboveLevel_3]);
  expectRelative(0.91, W[tank_tank_levelAbovePort_3], "tank.tank.levelAbovePort[3]");
  EXPECT_NEAR(0.000333, W[cleaningChamber_port_a_m_flow], 1e-6 * 0.000333);
  expectRelative(101325 + 9763.363446899999 * 0.91 - 0.17816322639246499 * 0.000333 * 0.000333,
                 W[tank_idealPump_volume_medium_p], "tank.idealPump.volume.medium.p");
  expectRelative(110209.66073665924, W[tank_idealPump_volume_medium_p],
                 "tank.idealPump.volume.medium.p");
  // The chamber water pressure is ambient plus the inlet pipe's `dps_fg_1` term.
  expectRelative(101325 + W[cleaningChamber_pipe1_flowModel_dps_fg_1],
                 W[cleaningChamber_volume_water_medium_p], "volume_water.medium.p");
  EXPECT_EQ(1.0, W[exhaustAirSystem_condenser_X_1_ind]);
  for (int w : {pipe_flowModel_dp_small, heatingRegister_pipe1_flowModel_dp_small})
    EXPECT_EQ(1.0, W[w]);
  for (int w : {pipe_flowModel_dp_nominal, heatingRegister_pipe1_flowModel_dp_nominal})
    EXPECT_EQ(1000.0, W[w]);
  // Without flows the air network sits at ambient pressure.
  EXPECT_NEAR(101325.0, W[pipe_port_b_p], 1e-6);
  EXPECT_EQ(0.0, W[heatExchanger_port_b_m_flow]);
  EXPECT_EQ(0.0, W[heatingRegister_port_b_m_flow]);
}

// Entry 2061 holds the limited fan input: 0.2 gives 0, 1.5 gives 1, and 0.5 stays 0.5.
TEST_F(InitialSystems, TheFanInputIsLimitedUnderHomotopy) {
  struct Case {
    double u_fan, limited;
  };
  const Case cases[] = {{0.2, 0.0}, {1.5, 1.0}, {0.5, 0.5}};
  for (const Case& c : cases) {
    m.c->inputs[u_fan] = c.u_fan;
    ASSERT_EQ(0, m.initialize()) << logText();
    EXPECT_EQ(c.limited, W()[2061]) << c.u_fan;
    // A step of the global homotopy: hom(limited, u_fan).
    initialCallState();
    setLambda(0.5);
    ASSERT_FALSE(armed([&] { initialNonlinearSystems(&args); })) << logText();
    // At lambda 0.5 the entry is the mean of the limited and raw inputs; for u_fan 1.5 that is 0.5
    // * 1 + 0.5 * 1.5 = 1.25.
    EXPECT_DOUBLE_EQ(0.5 * c.limited + 0.5 * c.u_fan, W()[2061]) << c.u_fan;
    // Lambda is put back to 1 so the next case's `initialize` runs without homotopy.
    setLambda(1.0);
  }
}

TEST_F(InitialSystems, AtLambdaZeroTheSimplifiedFormsRunInsteadOfTheSystems) {
  ASSERT_EQ(0, m.initialize());
  for (double lambda : {0.0, 0.5}) {
    // The counters are cleared for each lambda, so a count reflects only this pass. At lambda 0
    // all four counts must be zero; at 0.5 every count must be nonzero.
    nlCountersClear(toven::model.nonlinearResidualCounts, nonlinearSystemCount);
    initialCallState();
    setLambda(lambda);
    ASSERT_FALSE(armed([&] { initialNonlinearSystems(&args); })) << logText();
    for (int system = 1; system <= 4; ++system)
      EXPECT_EQ(lambda == 0.0, residualCount(system) == 0) << system << ", lambda " << lambda;
  }
  // The pump's flow is hom(0.000333, 0.0).
  EXPECT_DOUBLE_EQ(0.5 * 0.000333, W()[cleaningChamber_port_a_m_flow]);
}

// --- Failures -------------------------------------------------------------------------

TEST_F(InitialSystems, ADryPumpPortWithFlowIsASingularSystem) {
  ASSERT_EQ(0, m.initialize());
  // Below -0.026 neither level relation holds; the port flow flag started true.
  W()[tank_tank_level] = -0.03;
  initialCallState();
  EXPECT_TRUE(armed([&] { initialNonlinearSystems(&args); }));
  // Both level entries are set to 0 when the relations fail.
  EXPECT_EQ(0.0, W()[tank_tank_aboveLevel_3]);
  EXPECT_EQ(0.0, W()[tank_tank_levelAbovePort_3]);
  EXPECT_NE(std::string::npos,
            logText().find("Error: Singular inconsistent scalar system for "
                           "TOVEN_QIV.tank.idealPump.volume.medium.p = ( -(if "
                           "TOVEN_QIV.tank.tank.aboveLevel[3] then smooth(2, noEvent((if  "
                           "-TOVEN_QIV.cleaningChamber.port_a.m_flow < 0 then "))
      << logText();

  // Without flow (lambda 0) the pressure keeps its guess.
  m.log.clear();
  initialCallState();
  setLambda(0.0);
  EXPECT_FALSE(armed([&] { initialNonlinearSystems(&args); })) << logText();
  // The pressure must equal the ambient guess exactly.
  EXPECT_EQ(101325.0, W()[tank_idealPump_volume_medium_p]);

  // Between -0.026 and 0.026 the port counts as covered.
  initialCallState();
  setLambda(1.0);
  // -0.02 lies inside the band, so `levelAbovePort_3` takes the level itself.
  W()[tank_tank_level] = -0.02;
  EXPECT_FALSE(armed([&] { initialNonlinearSystems(&args); })) << logText();
  EXPECT_EQ(1.0, W()[tank_tank_aboveLevel_3]);
  EXPECT_EQ(-0.02, W()[tank_tank_levelAbovePort_3]);
}

TEST_F(InitialSystems, WaterMustBeASubstanceOfTheSensorsMedium) {
  ASSERT_EQ(0, m.initialize());
  // After this string in `did` is replaced, `ind` comes out as -1 and the sensor assertion ends
  // the evaluation.
  setDidString(did(), "steam", 4);
  initialCallState();
  EXPECT_TRUE(armed([&] { initialNonlinearSystems(&args); }));
  EXPECT_EQ(-1.0, W()[exhaustAirSystem_condenser_X_1_ind]);
  EXPECT_NE(std::string::npos,
            logText().find("  Mass fraction 'water' is not present in medium 'Moist air'.\nCheck "
                           "sensor parameter and medium model.\n  Failed condition: "
                           "TOVEN_QIV.exhaustAirSystem.condenser.X_1.ind > 0\n"))
      << logText();
}

// `checkPumpVolumeMedium` runs without an initialisation, on a pressure and temperature written
// directly. The cases are a negative pressure, a temperature above 403.15 K, and a valid pair.
TEST_F(InitialSystems, PumpVolumeMediumMessages) {
  initialCallState();
  struct Case {
    double p, T;
    const char* message;
  };
  const Case cases[] = {
      {-1.0, 293.15,
       "  Pressure (= -1 Pa) of medium \"SimpleLiquidWater\" is negative\n(Temperature = 293.15 "
       "K)\n  Failed condition: TOVEN_QIV.tank.idealPump.volume.medium.p >= 0.0\n"},
      {101325.0, 410.0,
       "  \nTemperature T (= 410 K) is not\nin the allowed range (263.15 K <= T <= 403.15 "
       "K)\nrequired from medium model \"SimpleLiquidWater\".\n\n  Failed condition: "
       "TOVEN_QIV.tank.idealPump.volume.medium.T >= 263.15 and "
       "TOVEN_QIV.tank.idealPump.volume.medium.T <= 403.15\n"},
      {101325.0, 293.15, nullptr},
  };
  for (const Case& c : cases) {
    // The log is cleared per case, so a message cannot match text from an earlier case.
    m.log.clear();
    W()[tank_idealPump_volume_medium_p] = c.p;
    m.c->x[tank_idealPump_volume_medium_T] = c.T;
    // An error must occur exactly when a message is expected; the valid pair must pass silently.
    EXPECT_EQ(c.message != nullptr, armed([&] { checkPumpVolumeMedium(&args); }));
    if (c.message) {
      EXPECT_NE(std::string::npos, logText().find(c.message)) << logText();
    }
  }
}

}  // namespace
