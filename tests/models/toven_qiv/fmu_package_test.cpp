// TOVEN_QIV.fmu as an importer finds it: the model description against the
// library inside the archive (GUID, counts, names, value references, units,
// structure) and the library's run-time needs.

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/fmu_fixture.h"
#include "tools/input_schedule.h"

namespace fmu_test {
namespace {

// Counts the description must match: 14 continuous states, counted both as category-2 state slots
// and category-3 derivative slots, 7 inputs, 1 output and 120 event indicators. The wash schedule
// test also requires exactly kInputs named columns.
const size_t kStates = 14, kInputs = 7, kOutputs = 1, kEventIndicators = 120;

// Variables the model's texts name, with the slot each must reach and its
// unit: an independent table, not the description data's.
struct Expected {
  const char* name;
  unsigned category;  // 2 X, 3 F, 4 Y, 5 U, 6 W
  unsigned index;
  const char* unit;  // "" for none
};

// Each row must be found by name, its reference's category bits must equal category and its low 24
// bits must equal index. Its unit must match exactly, so an empty string requires the variable to
// declare no unit.
const Expected kExpected[] = {
    {"TOVEN_QIV.cleaningChamber.volume_moist_air.medium.T", 2, 2, "K"},
    {"TOVEN_QIV.tank.tank.medium.T", 2, 6, "K"},
    {"TOVEN_QIV.heatExchanger.pipe.mediums[1].p", 2, 8, "Pa"},
    {"TOVEN_QIV.exhaustAirSystem.fan.heatCapacity.T", 2, 11, "K"},
    {"der(TOVEN_QIV.tank.tank.medium.T)", 3, 6, ""},
    {"u_heating_register", 5, 0, ""},
    {"u_fan", 5, 4, ""},
    {"u_valve", 5, 5, ""},
    {"u_pump", 5, 6, ""},
    {"TOVEN_QIV.tank.tank.level", 6, 941, "m"},
    {"TOVEN_QIV.tank.tank.m", 6, 972, "kg"},
    {"der(TOVEN_QIV.tank.tank.m)", 6, 973, ""},
    {"TOVEN_QIV.tank.idealPump.firstOrder.y", 6, 1185, ""},
    {"controllerValve.tank_volume", 6, 149, "m3"},
    {"controllerValve.hysteresis.y", 6, 154, ""},
    {"TOVEN_QIV.tank.machineWall.HeatPort_a.Q_flow", 6, 917, "W"},
    {"TOVEN_QIV.pipe.flowModel.m_flow_nominal", 6, 285, ""},
    {"TOVEN_QIV.heatingRegister.pipe1.flowModel.dp_small", 6, 1672, "Pa"},
    {"TOVEN_QIV.exhaustAirSystem.condenser.X_1.XiVec[1]", 6, 1937, ""},
    {"system.T_start", 6, 11, "K"},
    {"boundary2.X[2]", 6, 55, ""},
};

// Bits 24 to 27 of a value reference hold the category, and the low 24 bits hold the slot. For
// example, 0x02000006 is category 2, slot 6, the tank water temperature listed in kExpected.
unsigned categoryOf(const FmuVariable& v) { return (v.valueReference >> 24) & 0xFu; }

TEST(TovenFmuPackage, DescriptionNamesTheLibraryItsGuidAndExperiment) {
  const FmuDescription& d = description();
  EXPECT_EQ(d.fmiVersion, "2.0");
  EXPECT_EQ(d.modelExchange.identifier(), "TOVEN_QIV");
  EXPECT_EQ(d.coSimulation.identifier(), "TOVEN_QIV");
  EXPECT_EQ(d.numberOfEventIndicators, kEventIndicators);
  {
    // The braces end this instance's lifetime before the wrongly keyed one is created, so only one
    // instance is alive at a time.
    Instance in(fmi2ModelExchange, d.guid);
    EXPECT_NE(in.c, nullptr) << in.log.dump();
  }
  std::string other = d.guid;
  // Toggling the second character between '0' and '1' makes the string differ from the real GUID
  // in exactly one place, whatever that character was; the library must then refuse to
  // instantiate.
  other[1] = other[1] == '0' ? '1' : '0';
  Instance wrong(fmi2CoSimulation, other);
  EXPECT_EQ(wrong.c, nullptr);
  const std::map<std::string, std::string>& e = d.defaultExperiment;
  // All four keys are asserted first because at() on a missing key would throw instead of failing
  // the test.
  ASSERT_TRUE(e.count("startTime") && e.count("stopTime") && e.count("tolerance") && e.count("stepSize"));
  EXPECT_EQ(std::stod(e.at("startTime")), 0.0);
  EXPECT_EQ(std::stod(e.at("stopTime")), 3600.0);
  EXPECT_GT(std::stod(e.at("tolerance")), 0.0);
  EXPECT_GT(std::stod(e.at("stepSize")), 0.0);
}

TEST(TovenFmuPackage, EveryStateDerivativeInputAndOutputIsAnnounced) {
  const FmuDescription& d = description();
  std::set<std::string> names;
  std::set<fmi2ValueReference> references;
  std::map<unsigned, std::set<unsigned>> slots;
  for (const FmuVariable& v : d.variables) {
    // insert() returns false in .second for a duplicate, which flags a name or reference that
    // appears twice.
    EXPECT_TRUE(names.insert(v.name).second) << v.name << " given twice";
    EXPECT_TRUE(references.insert(v.valueReference).second) << v.name << ": value reference given twice";
    EXPECT_EQ(v.type, "Real") << v.name;
    // Slots are collected per category in sets, so each size below counts distinct slots, not
    // variables.
    slots[categoryOf(v)].insert(v.valueReference & 0xFFFFFFu);
  }
  EXPECT_EQ(slots[2].size(), kStates);
  EXPECT_EQ(slots[3].size(), kStates);
  EXPECT_EQ(slots[5].size(), kInputs);
  EXPECT_EQ(slots[4].size(), kOutputs);
  EXPECT_EQ(d.numberOfContinuousStates(), kStates);
  for (const FmuVariable& v : d.variables) {
    if (categoryOf(v) == 5) {
      EXPECT_EQ(v.causality, "input") << v.name;
    }
  }

  // ASSERT_NE stops at the first name the description lacks, because the checks after it would
  // dereference null.
  for (const Expected& e : kExpected) {
    const FmuVariable* v = d.find(e.name);
    ASSERT_NE(v, nullptr) << e.name;
    EXPECT_EQ(categoryOf(*v), e.category) << e.name;
    EXPECT_EQ(v->valueReference & 0xFFFFFFu, e.index) << e.name;
    EXPECT_EQ(v->unit, e.unit) << e.name;
  }
  // Every unit a variable names is defined.
  const std::set<std::string> defined(d.units.begin(), d.units.end());
  // Variables without a unit are skipped; any unit that is given must appear among the
  // description's unit definitions.
  for (const FmuVariable& v : d.variables) {
    if (!v.unit.empty()) {
      EXPECT_TRUE(defined.count(v.unit)) << v.name << ": " << v.unit;
    }
  }
}

TEST(TovenFmuPackage, ModelStructureListsOutputsDerivativesAndInitialUnknowns) {
  expectConsistentModelStructure(description());
}

// The names reach the values the initialisation computes, and the
// description's nominals are the library's.
TEST(TovenFmuPackage, NamesReadTheLibrarysValues) {
  const FmuDescription& d = description();
  Instance in(fmi2ModelExchange, d.guid);
  ASSERT_NE(in.c, nullptr) << in.log.dump();
  const Fmi2Api& a = api();
  std::vector<double> nominals(kStates);
  ASSERT_EQ(a.fmi2GetNominalsOfContinuousStates(in.c, nominals.data(), kStates), fmi2OK);
  // The nominals are read right after instantiation, before any initialisation. Entry i pairs with
  // the i-th listed derivative, and a state without a nominal must report 1.0.
  for (size_t i = 0; i < d.derivatives.size(); ++i) {
    // Both indices are 1-based: derivatives[i] locates the derivative variable, and its derivative
    // field locates the state it differentiates.
    const FmuVariable& state = d.variables[d.variables[d.derivatives[i] - 1].derivative - 1];
    EXPECT_EQ(nominals[i], state.hasNominal ? state.nominal : 1.0) << state.name;
  }
  // Values are read only after initialisation has finished, because they are the values that
  // initialisation computes.
  ASSERT_EQ(a.fmi2SetupExperiment(in.c, fmi2False, 0.0, 0.0, fmi2False, 0.0), fmi2OK);
  ASSERT_EQ(a.fmi2EnterInitializationMode(in.c), fmi2OK) << in.log.dump();
  ASSERT_EQ(a.fmi2ExitInitializationMode(in.c), fmi2OK) << in.log.dump();
  const std::map<std::string, double> expected = {
      {"TOVEN_QIV.tank.tank.level", 0.91},
      {"system.T_start", 297.15},
      {"TOVEN_QIV.tank.idealPump.volume.T_start", 293.15},
      {"TOVEN_QIV.heatExchanger.pipe.mediums[1].p", 700000.0},
      {"TOVEN_QIV.heatingRegister.pipe4.mediums[1].p", 101325.0},
      {"TOVEN_QIV.pipe.flowModel.m_flow_nominal", 1.0},
      {"energyIntegral", 0.0},
  };
  for (const auto& e : expected) {
    const FmuVariable* v = d.find(e.first);
    ASSERT_NE(v, nullptr) << e.first;
    // Starting from NaN makes a read that leaves the value unwritten fail the comparison below.
    double value = NAN;
    ASSERT_EQ(a.fmi2GetReal(in.c, &v->valueReference, 1, &value), fmi2OK) << e.first << in.log.dump();
    // The tolerance is relative, 1e-12 of the expected value. For energyIntegral, 0.0 gives a
    // tolerance of 0, so the value must be exactly zero.
    EXPECT_NEAR(value, e.second, 1e-12 * std::fabs(e.second)) << e.first;
  }
}

// The wash cycle README's first command runs names inputs of the archive
// and spans the default experiment's hour.
TEST(TovenFmuPackage, WashCycleScheduleDrivesTheInputs) {
  InputSchedule schedule;
  std::string error;
  ASSERT_TRUE(scheduleRead(TVX_SOURCE_DIR "/examples/wash_cycle.csv", false, &schedule, &error)) << error;
  const FmuDescription& d = description();
  for (const std::string& name : schedule.names) {
    const FmuVariable* v = d.find(name);
    ASSERT_NE(v, nullptr) << name;
    EXPECT_EQ(v->causality, "input") << name;
  }
  EXPECT_EQ(schedule.names.size(), kInputs);
  // The first row must sit at 0 and the last must come before 3600, so every row falls inside the
  // default experiment's hour.
  EXPECT_EQ(schedule.times.front(), 0.0);
  EXPECT_LT(schedule.times.back(), 3600.0);
  std::vector<double> values;
  // Each row's values must lie in [0, 1].
  for (double t : schedule.times) {
    scheduleValues(schedule, t, &values);
    for (double v : values) EXPECT_TRUE(v >= 0.0 && v <= 1.0) << "t = " << t;
  }
}

TEST(TovenFmuPackage, LibraryNeedsOnlyTheSystemRuntime) { expectOnlySystemRuntime(opened().libraryPath); }

}  // namespace
}  // namespace fmu_test
