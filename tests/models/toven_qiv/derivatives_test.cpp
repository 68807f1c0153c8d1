// The later stretches of the derivatives on the prepared point at rest: the
// simulation blocks 2 to 5 with their Jacobians, the tank wall, the water
// circuit, the liquid volumes, the chamber wall and air, the power sum, the
// condenser and the fan. The section's earlier stretches (the pump loop, the
// moist air and condenser streams, the tank balance) are not run here: the
// values they compute are the fixture's values at rest, or set by a test
// from their equations where it needs others.

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "final_piece_fixture.h"
#include "support/jacobian_check.h"

namespace {

using namespace toven;

class Derivatives : public FinalPieceTest {
 protected:
  Derivatives() {
    // An ordinary derivative evaluation after the initialisation.
    did()->initialCall = 0;
    did()->eventEvaluation = 0;
    demand = demandDerivatives;
    // The walls' surfaces where the initialisation left them, at room
    // temperature.
    W()[tank_machineWall_thermalResistor1_port_b_T] = 297.15;
    W()[cleaningChamber_machineWall_thermalResistor1_port_b_T] = 297.15;
    recordSavedValues();
  }

  // Both sets of saved values from the current point, as the bookkeeping at
  // the end of an evaluation leaves them.
  void recordSavedValues() {
    for (int j = 0; j < savedValueCount; ++j) {
      const SavedValueRow& row = savedValueTable[j];
      const double v = row.source == sourceW ? W()[row.index] : F()[row.index];
      data()->savedValues[savedPrevious][j] = data()->savedValues[savedLatest][j] = v;
    }
  }

  // The five stretches in code order (or the first count of them); true
  // when none raised or asked to leave the piece.
  bool runStretches(int count = 5) {
    static SectionBody* const stretches[] = {derivativesTankWall, derivativesWaterCircuit,
                                             derivativesLiquidVolumes, derivativesChamberWallAndAir,
                                             derivativesPowerAndFan};
    SectionResult result = sectionContinue;
    raised = raises([&] { result = toven::runStretches(stretches, count, &args); });
    return !raised && result == sectionContinue;
  }

  bool run(SectionBody* stretch) {
    SectionResult result = sectionContinue;
    raised = raises([&] { result = stretch(&args); });
    return !raised && result == sectionContinue;
  }

  // One evaluation of a block at x, its iteration variables set to x.
  NlEvaluation evaluationAt(const NlBlockDescriptor* b, const double* x, int status) {
    for (int i = 0; i < b->n; ++i) *nlSlotAddress(&args, b->variables[i]) = x[i];
    NlEvaluation e{};
    e.args = &args;
    e.x = x;
    e.status = status;
    e.blockLambda = -1.0;
    e.eventHomotopy = -1.0;
    return e;
  }

  // A block's analytic Jacobian at x (column-major).
  std::vector<double> analyticJacobian(const NlBlockDescriptor* b, const double* x) {
    std::vector<double> r(b->n), J(static_cast<size_t>(b->n) * b->n, 0.0);
    NlEvaluation e = evaluationAt(b, x, 2);
    b->residual(&e, r.data());
    b->jacobian(&e, J.data());
    return J;
  }

  jacobianCheck::Residual residualOf(const NlBlockDescriptor* b) {
    return [this, b](const double* x, double* r) {
      NlEvaluation e = evaluationAt(b, x, 1);
      b->residual(&e, r);
    };
  }

  bool logged(const std::string& text) const { return m.logged(text); }
};

bool near(double expected, double actual, double relative) {
  return std::fabs(actual - expected) <= relative * std::fabs(expected);
}

// --- The blocks' Jacobians ---------------------------------------------------------

TEST_F(Derivatives, WallSurfaceJacobiansMatchTheirClosedFormAndDifferences) {
  struct Wall {
    const NlBlockDescriptor* block;
    double slope, constant;
  };
  const Wall walls[] = {{&tankWallSurfaceBlock, 5.21152090236e-07, 113.14133333333334},
                        {&chamberWallSurfaceBlock, 1.40148790772e-06, 163.49333333333334}};
  for (const Wall& w : walls) {
    SCOPED_TRACE(w.block->tag);
    for (double wallT : {280.0, 297.15, 360.0}) {
      X()[w.block->blend[0].index] = wallT;
      for (double T : {250.0, 297.15, 330.0, 400.0}) {
        EXPECT_TRUE(jacobianCheck::blockJacobianMatches(w.block, &args, &T)) << T;
        const std::vector<double> J = analyticJacobian(w.block, &T);
        EXPECT_TRUE(near(w.slope * T * T * T + w.constant, J[0], 1e-12)) << T;
      }
    }
  }
}

TEST_F(Derivatives, MoistAirJacobianIsExactOnEitherSideOfPort3) {
  ASSERT_TRUE(runStretches());
  // Port 3 flows in (W[363] > 0) when the air cools or the pipe draws air
  // out, and out otherwise.
  const double cases[][2] = {
      // pipe.port_a.m_flow, der(T)
      {0.0, 0.01}, {0.0, -0.01}, {0.002, 0.0}, {0.002, 0.5}, {-0.002, 0.0}, {-0.002, -0.5}};
  std::set<bool> inflow;
  for (const auto& c : cases) {
    W()[pipe_port_a_m_flow] = c[0];
    double x = c[1];
    EXPECT_TRUE(jacobianCheck::blockJacobianMatches(&moistAirEnergyBlock, &args, &x))
        << c[0] << ", " << c[1];
    inflow.insert(W()[cleaningChamber_volume_moist_air_ports_3_m_flow] > 0);
  }
  EXPECT_EQ(2u, inflow.size());
}

struct CircuitPoint {
  const char* what;
  double u_heating_register, u_valve;
  double x[6];  // pipe.port_b.p, heatingRegister.pipe1.port_a.p, valve port_a.p,
                // valve port_b.p, pipe.port_a.p, massFlowRate_Out.port_a.p
};

// Each pipe at least 175 Pa from zero flow: the differences' steps of 0.1 Pa
// then stay in one flow regime.
const CircuitPoint circuitPoints[] = {
    {"valves closed, flows towards the chamber",
     0,
     0,
     {101500, 101700, 700000, 101600, 101800, 101400}},
    {"valves closed, flows backwards", 0, 0, {101100, 101000, 700000, 101000, 100800, 101400}},
    {"exchanger valve open, out of the exchanger",
     0,
     1,
     {101500, 101700, 650000, 101600, 101800, 101400}},
    {"exchanger valve open, into the exchanger",
     0,
     1,
     {101100, 101000, 101500, 150000, 100800, 101400}},
    {"register open, out of the register", 1, 0, {101600, 101400, 700000, 101300, 101300, 101700}},
    {"register open, into the register", 1, 0, {101600, 101800, 700000, 101900, 101900, 101500}},
    {"both open", 1, 1, {101700, 101200, 400000, 102000, 101400, 101800}},
    {"exchanger outflow inside the smoothing",
     0,
     1e-6,
     {101500, 101700, 102500, 101600, 101800, 101400}},
};

class WaterCircuit : public Derivatives {
 protected:
  WaterCircuit() {
    // Three different inflow enthalpies, so that the mixing points move.
    X()[heatingRegister_pipe4_mediums_1_T] = 320.0;
    W()[heatExchanger_port_b_h_outflow] = 5000.0;
    W()[pipe_port_a_h_outflow] = 1000.0;
    EXPECT_TRUE(run(derivativesTankWall));  // the loop's boundary values from them
  }
  void open(const CircuitPoint& p) {
    U()[u_heating_register] = p.u_heating_register;
    U()[u_valve] = p.u_valve;
  }
  // The flows through the pipes change as sqrt(dp): central differences of
  // 0.1 Pa carry a relative error near 1e-6 at a few hundred Pa.
  const jacobianCheck::Tolerance tolerance{1e-5, 1e-8};
};

TEST_F(WaterCircuit, JacobianMatchesDifferencesForEitherFlowDirection) {
  for (const CircuitPoint& p : circuitPoints) {
    SCOPED_TRACE(p.what);
    open(p);
    EXPECT_TRUE(jacobianCheck::blockJacobianMatches(&waterCircuitBlock, &args, p.x, tolerance));
  }
  // The smoothing case is what it says.
  const double outflow = -W()[heatExchanger_port_b_m_flow];
  EXPECT_GT(outflow, 0.0);
  EXPECT_LT(outflow, 1e-10);
  // At rest every pipe is inside its region of regularised zero flow
  // (|dp| < dp_small = 1 Pa), a cubic over which the 0.1 Pa steps lose
  // three digits.
  open({"rest", 0, 0, {}});
  const double rest[6] = {101325, 101325, 700000, 101325, 101325, 101325};
  EXPECT_TRUE(jacobianCheck::blockJacobianMatches(&waterCircuitBlock, &args, rest, {5e-3, 1e-8}));
}

TEST_F(WaterCircuit, JacobianHas24EntriesAndExactStructuralZeros) {
  const bool pattern[6][6] = {
      {1, 0, 1, 1, 1, 1}, {0, 0, 1, 1, 1, 0}, {0, 0, 1, 1, 0, 0},
      {1, 1, 1, 1, 1, 1}, {0, 1, 0, 0, 1, 1}, {1, 0, 1, 1, 1, 1},
  };
  for (const CircuitPoint& p : circuitPoints) {
    SCOPED_TRACE(p.what);
    open(p);
    const std::vector<double> differences = jacobianCheck::centralDifferences(
        6, p.x, waterCircuitBlock.nominals, residualOf(&waterCircuitBlock));
    const std::vector<double> J = analyticJacobian(&waterCircuitBlock, p.x);
    int nonZero = 0;
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 6; ++j) {
        if (pattern[i][j]) {
          nonZero += J[i + 6 * j] != 0;
        } else {
          EXPECT_EQ(0.0, J[i + 6 * j]) << i << ", " << j;
          EXPECT_EQ(0.0, differences[i + 6 * j]) << i << ", " << j;
        }
      }
    if (std::string(p.what) == "both open") {
      EXPECT_EQ(24, nonZero);
    }
  }
  // Both valves closed: rows 1, 2 and 4 keep only the pipes' own terms.
  open(circuitPoints[0]);
  const std::vector<double> closed = analyticJacobian(&waterCircuitBlock, circuitPoints[0].x);
  const double rows124[][3] = {// row, column, value
                               {1, 2, 0.0}, {1, 3, 1.0},  {1, 4, -1.0}, {2, 2, -1.0},
                               {2, 3, 0.0}, {4, 1, -1.0}, {4, 4, 0.0},  {4, 5, 0.0}};
  for (const auto& e : rows124) {
    const int i = static_cast<int>(e[0]), j = static_cast<int>(e[1]);
    EXPECT_EQ(e[2], closed[i + 6 * j]) << i << ", " << j;
  }
}

// --- The rest point and the inputs -------------------------------------------------------

TEST_F(Derivatives, AtRestTheWallsSitAtRoomTemperatureAndNothingChanges) {
  // The wall loops start away from the answer.
  data()->savedValues[savedLatest][6] = data()->savedValues[savedPrevious][6] = 288.15;
  data()->savedValues[savedLatest][17] = data()->savedValues[savedPrevious][17] = 310.0;
  ASSERT_TRUE(runStretches());
  EXPECT_NEAR(297.15, W()[tank_machineWall_thermalResistor1_port_b_T], 1e-9);
  EXPECT_NEAR(297.15, W()[cleaningChamber_machineWall_thermalResistor1_port_b_T], 1e-9);
  for (int i : {energyIntegral, heatLossIntegral, cleaningChamber_machineWall_heatCapacitor_T,
                tank_machineWall_heatCapacitor_T})
    EXPECT_NEAR(0.0, F()[i], 1e-9) << i;
  for (int i = 0; i < nx - 2; ++i) EXPECT_NEAR(0.0, F()[i], 1e-9) << i;
}

TEST_F(Derivatives, EachInputMovesTheDerivativesItDrives) {
  struct Row {
    const char* input;
    int u;
    int sign[12];  // of F[0..11] against rest; 0: unchanged
  };
  const Row rows[] = {
      // F: 0  1  2  3  4  5  6  7  8  9 10 11
      {"u_heating_register", u_heating_register, {1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0}},
      {"u_valve", u_valve, {0, 0, 0, 0, 0, 0, -1, 0, -1, 0, 0, 0}},
      {"u_pump", u_pump, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"u_fan", u_fan, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"tank heater U[3]", u_tankHeater, {1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0}},
  };
  ASSERT_TRUE(runStretches());
  double rest[12];
  for (int i = 0; i < 12; ++i) rest[i] = F()[i];
  for (const Row& r : rows) {
    SCOPED_TRACE(r.input);
    U()[r.u] = 1.0;
    ASSERT_TRUE(runStretches());
    for (int i = 0; i < 12; ++i) {
      const double change = F()[i] - rest[i];
      EXPECT_EQ(r.sign[i], (change > 0) - (change < 0)) << "F[" << i << "] by " << change;
    }
    U()[r.u] = 0.0;
  }
}

TEST_F(Derivatives, PowerSumOfTheFiveTerms) {
  // At an event evaluation, so that the fan's limiter follows u_fan at once.
  did()->eventEvaluation = 1;
  const double fan[][2] = {
      // u_fan, limited command
      {0.0, 0.0}, {0.2, 0.0}, {0.3, 0.3}, {0.5, 0.5}, {1.0, 1.0}, {1.5, 1.0}, {-1.0, 0.0}};
  struct Inputs {
    double u[7];
  };
  const Inputs others[] = {
      {{0, 0, 0, 0, 0, 0, 0}},
      {{1, 1, 1, 1, 0, 0, 1}},
      {{0, 2, 0, 0, 0, 0, -1}},
      {{0, 0, 0.5, 0, 0, 0, 0.3}},
  };
  for (const Inputs& in : others)
    for (const auto& f : fan) {
      for (int k = 0; k < 7; ++k) U()[k] = in.u[k];
      U()[u_fan] = f[0];
      // Without the hysteresis of the previous case.
      data()->relations[16 - 1] = data()->relations[17 - 1] = RelationSlot{};
      const double sentinel = -12345.0;
      Z()[32] = Z()[33] = sentinel;
      ASSERT_TRUE(runStretches()) << f[0];
      const double expected = 2.757 * U()[0] + 180 * U()[1] + 250 * U()[2] +
                              2200 * std::pow(std::fabs(U()[6]), 0.7) + 10000 * U()[3] + 550 * f[1];
      EXPECT_TRUE(near(expected, F()[energyIntegral], 1e-12))
          << "u_fan " << f[0] << ": " << F()[energyIntegral] << " for " << expected;
      EXPECT_EQ(f[1], W()[2061]);
      // Relation 16 writes its own indicators; relation 17 runs only when 16
      // is false.
      EXPECT_EQ(Z()[30], Z()[31]);
      EXPECT_EQ(f[0] > 1, Z()[32] == sentinel) << f[0];
    }
}

TEST_F(Derivatives, FanLimiterRelationsReportTheirOwnTexts) {
  did()->eventEvaluation = 1;
  IUSER()[BS_messageFlags] = MF_eventMessages;
  data()->relations[16 - 1] = data()->relations[17 - 1] = RelationSlot{};
  U()[u_fan] = 1.5;
  ASSERT_TRUE(runStretches()) << logText();
  EXPECT_TRUE(logged("Expression u_fan > 1 became true ( (u_fan) - (1) = 0.5 )")) << logText();
  m.log.clear();
  U()[u_fan] = 0.1;
  ASSERT_TRUE(runStretches()) << logText();
  EXPECT_TRUE(logged("Expression u_fan > 1 became false ( (u_fan) - (1) = -0.9 )")) << logText();
  EXPECT_TRUE(logged("Expression u_fan < 0.3 became true ( (u_fan) - (0.3) = -0.2 )")) << logText();
  EXPECT_EQ(0.0, W()[2061]);
}

// --- The tank -----------------------------------------------------------------------------

TEST_F(Derivatives, TankTemperatureFromHeatInputWallLossAndHeatCapacity) {
  const double capacity =
      4184.0 * W()[tank_tank_m] + 718.3991962433336 * W()[heatExchanger_pipe_ms_1];
  // All flows zero, heat going to the wall.
  W()[tank_machineWall_HeatPort_a_Q_flow] = 250.0;
  ASSERT_TRUE(runStretches(3));
  EXPECT_TRUE(near(-(0.0 - 250.0) / -capacity, F()[tank_tank_medium_T], 1e-12))
      << F()[tank_tank_medium_T];
  // The 10 kW heater alone.
  W()[tank_machineWall_HeatPort_a_Q_flow] = 0.0;
  U()[u_tankHeater] = 1.0;
  ASSERT_TRUE(runStretches(3));
  EXPECT_TRUE(near(10000.0 / capacity, F()[tank_tank_medium_T], 1e-12)) << F()[tank_tank_medium_T];
}

TEST_F(Derivatives, EmptyTankAndExchangerPipeMakeTheTankBalanceSingular) {
  ASSERT_TRUE(run(derivativesTankWall));
  W()[tank_tank_m] = W()[heatExchanger_pipe_ms_1] = 0.0;
  data()->savedValues[savedLatest][13] = 0.125;
  // Heat still flowing: the equation has no solution.
  W()[multiSum_u_4] = 10000.0;
  EXPECT_FALSE(run(derivativesLiquidVolumes));
  EXPECT_TRUE(raised);
  EXPECT_TRUE(
      loggedPart("Error: Singular inconsistent scalar system for "
                 "der(TOVEN_QIV.tank.tank.medium.T) = ( -(TOVEN_QIV.multiSum.u[4]+"));
  EXPECT_TRUE(loggedPart(" = -10000/0"));
  // Nothing flowing: 0/0 keeps the saved value, noted only under its flag.
  for (int flags : {0, static_cast<int>(MF_minimumNormNotes)}) {
    SCOPED_TRACE(flags);
    m.log.clear();
    W()[multiSum_u_4] = 0.0;
    IUSER()[BS_messageFlags] = flags;
    ASSERT_TRUE(run(derivativesLiquidVolumes));
    EXPECT_EQ(0.125, F()[tank_tank_medium_T]);
    EXPECT_EQ(flags != 0, logged("Singular scalar system. Using minimum norm solution for "
                                 "der(TOVEN_QIV.tank.tank.medium.T) = 0.125\n"));
  }
}

// --- The condenser -----------------------------------------------------------------------------

TEST_F(Derivatives, CondenserBelowAndAbove40DegreesAndItsInflowMixing) {
  // The outflow humidity at 40 degrees Celsius and above, as the condenser
  // streams compute it from p_s5.
  const double saturated = 0.6221101303068516 * 7367.458076250485 / (202650.0 - 7367.458076250485);
  did()->eventEvaluation = 1;  // relation 20 changes only there
  IUSER()[BS_messageFlags] = MF_eventMessages;
  W()[exhaustAirSystem_condenser_fromKelvin_Celsius] = 45.0;
  W()[exhaustAirSystem_condenser_boundary1_ports_1_Xi_outflow_1] = saturated;
  ASSERT_TRUE(runStretches());
  EXPECT_TRUE(logged("Expression TOVEN_QIV.exhaustAirSystem.condenser.fromKelvin.Celsius > 40 "
                     "became true ( (TOVEN_QIV.exhaustAirSystem.condenser.fromKelvin.Celsius)-(40) "
                     "= 5 )"))
      << logText();
  EXPECT_NEAR(0.0234705, saturated, 5e-8);
  EXPECT_TRUE(near(27.5845193100709, W()[1874], 1e-12)) << W()[1874];
  EXPECT_TRUE(near(100629.2827863784, W()[exhaustAirSystem_condenser_h_5], 1e-12));
  EXPECT_NEAR(27.5845, W()[1874], 5e-5);
  EXPECT_NEAR(100629.28, W()[exhaustAirSystem_condenser_h_5], 5e-3);
  EXPECT_NE(0.0, W()[exhaustAirSystem_condenser_HeatPort_b_Q_flow]);

  // Dry air leaving above 40 degrees Celsius has no dew point.
  W()[exhaustAirSystem_condenser_boundary1_ports_1_Xi_outflow_1] = 0.0;
  EXPECT_FALSE(runStretches());
  EXPECT_TRUE(loggedPart(
      "\nModel error - Modelica.Math.log "
      "(46764121.95*TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1].Xi_outflow[1]/"
      "(175487.744+282084.6912*TOVEN_QIV.exhaustAirSystem.condenser.boundary1.ports[1]."
      "Xi_outflow[1]))"));

  W()[exhaustAirSystem_condenser_fromKelvin_Celsius] = 24.0;
  W()[exhaustAirSystem_condenser_boundary1_ports_1_Xi_outflow_1] = W()[2001];
  ASSERT_TRUE(runStretches());
  EXPECT_EQ(0.0, W()[exhaustAirSystem_condenser_HeatPort_b_Q_flow]);
  EXPECT_EQ(W()[exhaustAirSystem_condenser_h_1_h_out], W()[exhaustAirSystem_condenser_h_5]);
  for (int w : {1874, 1875, 1876, 1883, 1884, 2040}) EXPECT_EQ(0.0, W()[w]) << w;

  // The inflow: the plain mean without flow, the chamber's air when it
  // flows in.
  const double chamberAir = W()[cleaningChamber_port_b2_h_outflow];
  const double flows[][2] = {
      {0.0, (chamberAir + 49315.92975779394) / 2}, {-0.05, chamberAir}, {0.05, 49315.92975779394}};
  for (const auto& f : flows) {
    W()[exhaustAirSystem_condenser_boundary1_ports_1_m_flow] = f[0];
    ASSERT_TRUE(runStretches());
    EXPECT_TRUE(near(f[1], W()[exhaustAirSystem_condenser_h_1_h_out], 1e-12)) << f[0];
  }
}

// --- The whole section against the integrator's colouring -------------------------------

TEST_F(Derivatives, DerivativesDependOnlyOnTheStatesTheColouringAllows) {
  // Per state column the derivative rows its group pattern lists.
  std::set<int> allowed[nx];
  const int* groups = model.jacobianGroupPatterns;
  for (int g = 0, k = 0; g < model.jacobianColumnGroups[0]; ++g) {
    ASSERT_EQ(1, groups[k++]);  // kind 1
    const int entries = groups[k++];
    for (int e = 0; e < entries; ++e) {
      const int column = groups[k++] - 1, rows = groups[k++];
      for (int r = 0; r < rows; ++r) allowed[column].insert(groups[k++] - 1);
    }
  }
  // Away from rest, with every input on, so that each path carries a change.
  const double inputs[7] = {0.8, 1, 1, 0.5, 0.7, 0.6, 0.9};
  for (int k = 0; k < 7; ++k) U()[k] = inputs[k];
  X()[cleaningChamber_volume_moist_air_medium_T] = 301.0;
  X()[tank_tank_medium_T] = 305.0;
  X()[exhaustAirSystem_fan_heatCapacity_T] = 299.0;
  W()[cleaningChamber_port_a_m_flow] = 0.2;
  ASSERT_TRUE(runStretches());
  recordSavedValues();
  // The relations hold what the last event gave them, as in a run.
  did()->eventEvaluation = 1;
  raised = raises([&] { derivativeSection(&args); });
  ASSERT_FALSE(raised) << logText();
  did()->eventEvaluation = 0;

  auto derivativesAt = [&](int column, double x) {
    const double kept = X()[column];
    X()[column] = x;
    SectionResult result = sectionContinue;
    raised = raises([&] { result = derivativeSection(&args); });
    EXPECT_FALSE(raised) << logText();
    EXPECT_EQ(sectionContinue, result) << logText();
    X()[column] = kept;
    return std::vector<double>(F(), F() + nx);
  };
  int moved = 0;
  for (int column = 0; column < nx; ++column) {
    const double x = X()[column], h = 1e-6 * std::max(std::fabs(x), 1.0);
    const std::vector<double> up = derivativesAt(column, x + h),
                              down = derivativesAt(column, x - h);
    for (int row = 0; row < nx; ++row) {
      if (up[row] != down[row]) {
        ++moved;
        EXPECT_EQ(1u, allowed[column].count(row))
            << "F[" << row << "] moves with X[" << column << "] outside the colouring";
      }
    }
  }
  // The states reach the derivatives (the walls, the liquid volumes and the
  // air at least through this file's equations).
  EXPECT_GE(moved, 20);
}

// --- The loop's values after a solve -----------------------------------------------------

TEST_F(WaterCircuit, AfterTheLoopItsValuesBelongToTheReturnedSolution) {
  ThreadData* td = ZUL_GetThreadData();
  U()[u_heating_register] = 0.7;
  U()[u_valve] = 0.4;
  // Start far off, so that the solver evaluates many trial points.
  for (int j = 7; j <= 12; ++j) data()->savedValues[savedLatest][j] *= 1.02;
  for (int pass = 0; pass < 3; ++pass) {
    ASSERT_TRUE(run(derivativesWaterCircuit));
    // Every temporary of the evaluation is released, however many checks ran.
    EXPECT_EQ(td->startMark.place.Realbuffer, td->currentMark.place.Realbuffer);
    EXPECT_EQ(td->startMark.place.Sizebuffer, td->currentMark.place.Sizebuffer);
    EXPECT_EQ(td->startMark.place.Stringbuffer, td->currentMark.place.Stringbuffer);
    EXPECT_EQ(td->Startsimplestring, td->stringmark);
  }
  // One more residual at the pressures the loop returned changes nothing:
  // the mixing weights and flows the later stretches read are that point's.
  std::vector<double> returned(W(), W() + nw);
  double x[6], r[6];
  for (int i = 0; i < 6; ++i) x[i] = *nlSlotAddress(&args, waterCircuitBlock.variables[i]);
  residualOf (&waterCircuitBlock)(x, r);
  for (int w = 0; w < nw; ++w) EXPECT_EQ(returned[w], W()[w]) << "W[" << w << "]";
  for (double ri : r) EXPECT_LT(std::fabs(ri), 1e-4);
  EXPECT_NE(0.0, W()[heatExchanger_port_b_m_flow]);
  EXPECT_NE(0.0, W()[heatingRegister_port_b_m_flow]);
}

// --- Range checks ---------------------------------------------------------------------------

TEST_F(Derivatives, RangeChecksNameTheVariableAndItsBound) {
  struct Case {
    const char* condition;
    void (*set)(double* X, double* W);
  };
  const Case cases[] = {
      {"TOVEN_QIV.heatingRegister.pipe1.flowModel.states[1].T <= 373.15",
       [](double* X, double*) { X[heatingRegister_pipe4_mediums_1_T] = 380.0; }},
      {"TOVEN_QIV.pipe.flowModel.states[2].T >= 273.15",
       [](double*, double* W) { W[pipe_port_a_h_outflow] = -30000.0; }},
      {"TOVEN_QIV.heatExchanger.pipe1.port_b.p >= 0.0",
       [](double* X, double*) { X[heatExchanger_pipe_mediums_1_p] = -400000.0; }},
      {"TOVEN_QIV.cleaningChamber.boundary.ports[1].h_outflow <= 10000000000.0",
       [](double*, double* W) { W[cleaningChamber_temperature_MoistAir_T] = 1e8; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition);
    prepareInitialPoint();
    did()->initialCall = 0;
    did()->eventEvaluation = 0;
    recordSavedValues();
    c.set(X(), W());
    m.log.clear();
    EXPECT_FALSE(runStretches());
    EXPECT_TRUE(loggedPart(std::string("  Failed condition: ") + c.condition + "\n"));
    EXPECT_TRUE(loggedPart("Value for variable, with min/max, is: "));
  }
}

}  // namespace
