// The cleaning machine's behaviour through TOVEN_QIV.fmu as importers run it:
// the wash cycle of README's first command in Co-Simulation and in Model
// Exchange with CVODE, its balances, the pump's lag, and the tank's level
// controller with its event times from the event indicators.

#include <cmath>
#include <string>
#include <vector>

#include "support/fmu_fixture.h"
#include "tools/cs_driver.h"
#include "tools/cvode_driver.h"
#include "tools/input_schedule.h"

namespace fmu_test {
namespace {

fmi2ValueReference ref(const char* text) {
  fmi2ValueReference vr = 0;
  EXPECT_TRUE(fmi2ParseReference(text, &vr)) << text;
  return vr;
}

// The columns every run here records, in this order.
enum Column {
  tankT, level, airT, waterT, energy, tankMass, tankMassRate, pumpLag, volume, refillOff,
  selected1, selected2, pumpPressure, nColumns
};
const char* const kColumns[nColumns] = {"X[6]",   "W[941]",  "X[2]",    "X[3]",   "X[0]",
                                        "W[972]", "W[973]", "W[1185]", "W[149]", "W[154]",
                                        "X[12]",  "X[13]",  "W[1107]"};

std::vector<fmi2ValueReference> columns() {
  std::vector<fmi2ValueReference> v;
  for (const char* c : kColumns) v.push_back(ref(c));
  return v;
}

void silent(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String, ...) {}
const fmi2CallbackFunctions kCallbacks = {silent, calloc, free, nullptr, nullptr};

const InputSchedule& washSchedule() {
  static InputSchedule s;
  static bool read = false;
  if (!read) {
    std::string error;
    read = scheduleRead(TVX_SOURCE_DIR "/examples/wash_cycle.csv", false, &s, &error);
    EXPECT_TRUE(read) << error;
    s.references.resize(s.names.size());
    for (size_t i = 0; i < s.names.size(); ++i)
      EXPECT_TRUE(fmuFindReference(description(), s.names[i], &s.references[i])) << s.names[i];
  }
  return s;
}

MeRunSettings meSettings(double stop) {
  MeRunSettings s;
  s.guid = description().guid;
  s.nStates = 14;
  s.nEventIndicators = 120;
  s.stopTime = stop;
  s.outputInterval = 1.0;
  s.outputs = columns();
  return s;
}

CsRunSettings csSettings(double stop) {
  CsRunSettings s;
  s.guid = description().guid;
  s.stopTime = stop;
  s.communicationStep = 1.0;
  s.outputs = columns();
  return s;
}

// The wash cycle run once each way for the checks below.
struct WashCycle {
  MeRunResult cs, me;
};

const WashCycle& washCycle() {
  static WashCycle w;
  static bool ran = false;
  if (!ran) {
    ran = true;
    CsRunSettings cs = csSettings(3600.0);
    cs.schedule = &washSchedule();
    EXPECT_TRUE(runCoSimulation(api(), cs, &kCallbacks, &w.cs)) << w.cs.error;
    MeRunSettings me = meSettings(3600.0);
    me.schedule = &washSchedule();
    EXPECT_TRUE(runModelExchangeCvode(api(), me, &kCallbacks, &w.me)) << w.me.error;
  }
  return w;
}

double relative(double a, double b) { return std::fabs(a - b) / std::fabs(b); }

TEST(TovenBehaviour, WashCycleAgreesInCoSimulationAndModelExchange) {
  const WashCycle& w = washCycle();
  ASSERT_EQ(3601u, w.cs.times.size());
  ASSERT_EQ(w.cs.times, w.me.times);
  // At the default tolerance of both integrators the runs stay within about
  // 1e-4 K in the tank water and a few 1e-3 K in the chamber (README).
  struct Agreement {
    Column column;
    double kelvin;
  } const agreements[] = {{tankT, 2e-4}, {airT, 5e-3}, {waterT, 5e-3}};
  for (size_t k = 0; k < w.cs.times.size(); ++k) {
    const std::vector<double>& a = w.cs.rows[k];
    const std::vector<double>& b = w.me.rows[k];
    for (const Agreement& g : agreements)
      ASSERT_LT(std::fabs(a[g.column] - b[g.column]), g.kelvin) << kColumns[g.column] << " t = " << k;
    ASSERT_LT(relative(a[level], b[level]), 1e-2) << "t = " << k;
  }
  // The heater alone warms the 0.91 m of tank water at first: the wall, at
  // the water's temperature, takes hardly anything in the first seconds.
  const std::vector<double>& start = w.cs.rows[0];
  const double rate = (w.cs.rows[10][tankT] - start[tankT]) / 10.0;
  EXPECT_NEAR(10000.0 / (4184.0 * start[tankMass]), rate, 1e-3 * rate);
}

// The power sum of the inputs in force at t.
double powerAt(const InputSchedule& s, double t) {
  std::vector<double> u;
  scheduleValues(s, t, &u);
  double p = 0.0;
  for (size_t i = 0; i < u.size(); ++i) {
    const std::string& n = s.names[i];
    if (n == "u_heating_register") p += 2.757 * u[i];
    if (n == "u_power180") p += 180.0 * u[i];
    if (n == "u_power250") p += 250.0 * u[i];
    if (n == "u_tankHeater") p += 10000.0 * u[i];
    if (n == "u_pump") p += 2200.0 * std::pow(std::fabs(u[i]), 0.7);
    if (n == "u_fan") p += 550.0 * (u[i] > 1.0 ? 1.0 : u[i] < 0.3 ? 0.0 : u[i]);
  }
  return p;
}

TEST(TovenBehaviour, WashCycleKeepsItsEnergyAndTankMassBalances) {
  const WashCycle& w = washCycle();
  for (const MeRunResult* r : {&w.cs, &w.me}) {
    SCOPED_TRACE(r == &w.cs ? "Co-Simulation" : "Model Exchange");
    ASSERT_FALSE(r->rows.empty());
    double supplied = 0.0, fromRate = 0.0, biggestMassChange = 0.0;
    for (size_t k = 1; k < r->times.size(); ++k) {
      const double t0 = r->times[k - 1], t1 = r->times[k];
      const std::vector<double>& a = r->rows[k - 1];
      const std::vector<double>& b = r->rows[k];
      // A schedule row starts at its time: the piece before it ends there.
      supplied += 0.5 * (t1 - t0) * (powerAt(washSchedule(), t0) + powerAt(washSchedule(), t0 + 0.5 * (t1 - t0)));
      // The rate jumps at a schedule row: the rows there hold the value before
      // it (Co-Simulation) or after it (Model Exchange), so each side of the
      // jump takes the rate of its other end.
      const double ra = scheduleBreakAt(washSchedule(), t0) ? b[tankMassRate] : a[tankMassRate];
      const double rb = scheduleBreakAt(washSchedule(), t1) ? a[tankMassRate] : b[tankMassRate];
      fromRate += 0.5 * (t1 - t0) * (ra + rb);
      ASSERT_NEAR(supplied, b[energy], 1e-3 * supplied) << "t = " << t1;
      const double change = b[tankMass] - r->rows[0][tankMass];
      biggestMassChange = std::max(biggestMassChange, std::fabs(change));
      // The mass follows the pump pressure, a state of 1.1e5 Pa integrated
      // to 1e-5 relative, 1 Pa or 0.025 kg of water.
      ASSERT_NEAR(fromRate, change, 1e-3 * r->rows[0][tankMass]) << "t = " << t1;
    }
    // The fan carried water out of the tank in the drying phase.
    EXPECT_GT(biggestMassChange, 10.0);
    EXPECT_NEAR(fromRate, r->rows.back()[tankMass] - r->rows[0][tankMass], 1e-3 * biggestMassChange);
  }
}

TEST(TovenBehaviour, PumpLagFollowsItsStepAtTheWashingPhase) {
  const WashCycle& w = washCycle();
  for (const MeRunResult* r : {&w.cs, &w.me}) {
    SCOPED_TRACE(r == &w.cs ? "Co-Simulation" : "Model Exchange");
    ASSERT_EQ(3601u, r->rows.size());
    EXPECT_EQ(0.0, r->rows[1500][pumpLag]);
    // Within the integrators' default tolerance, 1e-5 relative, which
    // leaves up to 2e-4 here.
    for (int k = 1501; k <= 1560; ++k)
      ASSERT_NEAR(1.0 - std::exp(-0.1 * (k - 1500)), r->rows[k][pumpLag], 5e-4) << "t = " << k;
  }
}

// The pump's start and stop move no pivot of the selection: the tank level
// takes the first (9763 Pa/m), the chamber water pressure the second (its
// inlet flow's 17.6 kg/s per Pa against the pump lag's 3.33 or 0), so the
// pump lag and the pump pressure stay the states.
TEST(TovenBehaviour, WashCycleKeepsThePumpLagAndPressureAsStates) {
  const WashCycle& w = washCycle();
  for (const MeRunResult* r : {&w.cs, &w.me}) {
    SCOPED_TRACE(r == &w.cs ? "Co-Simulation" : "Model Exchange");
    ASSERT_EQ(3601u, r->rows.size());
    EXPECT_GT(r->rows[2699][pumpLag], 0.99);  // on, then off again
    EXPECT_LT(r->rows[3599][pumpLag], 1e-3);
    for (size_t k = 0; k < r->rows.size(); ++k) {
      const std::vector<double>& row = r->rows[k];
      ASSERT_NEAR(row[pumpLag], row[selected1], 1e-12) << "t = " << k;
      ASSERT_NEAR(row[pumpPressure], row[selected2], 1e-9 * row[pumpPressure]) << "t = " << k;
    }
  }
}

TEST(TovenBehaviour, HeaterAloneWarmsTheTankByItsEnergy) {
  CsRunSettings s = csSettings(600.0);
  s.realInputs = {{ref("U[3]"), 1.0}};
  // The tank water's and the heat exchanger's air's internal energies, the
  // heat into the tank wall and the enthalpy the pump's minimum flow
  // exchanges with the chamber.
  s.outputs = {ref("W[970]"), ref("W[1368]"), ref("W[917]"), ref("W[974]"), ref("W[206]")};
  MeRunResult r;
  ASSERT_TRUE(runCoSimulation(api(), s, &kCallbacks, &r)) << r.error;
  double heater = 0.0, wall = 0.0, ports = 0.0;
  for (size_t k = 1; k < r.rows.size(); ++k) {
    const std::vector<double>& a = r.rows[k - 1];
    const std::vector<double>& b = r.rows[k];
    wall += 0.5 * (a[2] + b[2]);
    ports += 0.5 * (a[3] + b[3]);
    heater += 0.5 * (a[4] + b[4]);
  }
  const double rise = r.rows.back()[0] + r.rows.back()[1] - r.rows[0][0] - r.rows[0][1];
  EXPECT_NEAR(6e6, heater, 1e-9 * 6e6);
  EXPECT_GT(wall, 1e4);  // the wall warms behind the water
  EXPECT_NEAR(heater, rise + wall - ports, 1e-3 * heater);
}

// Model Exchange from a tank volume the model's start (0.2275 m3) does not
// give: the pump pressure, the state that carries the level, set to its
// hydrostatic head. The selection it relies on is checked by the caller.
MeRunSettings fromVolume(double v, double stop) {
  MeRunSettings s = meSettings(stop);
  s.statesAfterInitialisation = {{13, 101325.0 + 9763.363446899999 * 4.0 * v}};
  return s;
}

void expectPumpPressureSelected() {
  Instance in(fmi2ModelExchange, description().guid);
  ASSERT_NE(nullptr, in.c);
  ASSERT_EQ(fmi2OK, api().fmi2SetupExperiment(in.c, fmi2False, 0.0, 0.0, fmi2False, 0.0));
  ASSERT_EQ(fmi2OK, api().fmi2EnterInitializationMode(in.c));
  ASSERT_EQ(fmi2OK, api().fmi2ExitInitializationMode(in.c));
  double selection[8];
  std::vector<fmi2ValueReference> vr;
  for (int i = 0; i < 8; ++i) vr.push_back(ref(("W[" + std::to_string(2192 + i) + "]").c_str()));
  ASSERT_EQ(fmi2OK, api().fmi2GetReal(in.c, vr.data(), 8, selection));
  ASSERT_EQ(1.0, selection[5]) << "X[13] is no longer the pump pressure";
}

TEST(TovenBehaviour, FanOffRefillRunsFromBelowTheLowerThresholdToAbove0_17) {
  ASSERT_NO_FATAL_FAILURE(expectPumpPressureSelected());
  MeRunResult r;
  ASSERT_TRUE(runModelExchangeCvode(api(), fromVolume(0.16, 120.0), &kCallbacks, &r)) << r.error;
  EXPECT_EQ(0.0, r.rows[0][refillOff]);
  EXPECT_NEAR(0.16, r.rows[0][volume], 1e-9);
  // 0.3 kg/s of fresh water until the volume passes 0.17 m3, once.
  ASSERT_EQ(1u, r.stateEventTimes.size());
  EXPECT_NEAR(0.01 * 995.586 / 0.3, r.stateEventTimes[0], 1e-3);
  EXPECT_NEAR(0.17, r.stateEventRows[0][volume], 1e-6);
  EXPECT_EQ(1.0, r.stateEventRows[0][refillOff]);
  EXPECT_NEAR(0.17, r.rows.back()[volume], 1e-6);
}

TEST(TovenBehaviour, FanOnSawToothsTheTankBetweenItsThresholds) {
  ASSERT_NO_FATAL_FAILURE(expectPumpPressureSelected());
  MeRunSettings s = fromVolume(0.1655, 2400.0);
  s.realInputs = {{ref("U[4]"), 1.0}};
  MeRunResult r;
  ASSERT_TRUE(runModelExchangeCvode(api(), s, &kCallbacks, &r)) << r.error;
  // The fan's exhaust carries water away until the volume falls to 0.165,
  // the refill then lifts it past 0.17, and again.
  ASSERT_GE(r.stateEventTimes.size(), 4u);
  for (size_t e = 0; e < r.stateEventTimes.size(); ++e) {
    SCOPED_TRACE(r.stateEventTimes[e]);
    const bool refillStarts = e % 2 == 0;
    EXPECT_EQ(refillStarts ? 0.0 : 1.0, r.stateEventRows[e][refillOff]);
    EXPECT_NEAR(refillStarts ? 0.165 : 0.17, r.stateEventRows[e][volume], 1e-6);
  }
  for (const std::vector<double>& row : r.rows) {
    EXPECT_GE(row[volume], 0.165 - 1e-6);
    EXPECT_LE(row[volume], 0.17 + 1e-6);
  }
}

}  // namespace
}  // namespace fmu_test
