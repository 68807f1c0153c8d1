// Pendra_Mass.fmu as an importer finds it: the archive's layout, the model
// description against the library inside it, and the library's run-time
// needs.

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "fmi/capabilities.h"
#include "support/fmu_fixture.h"

namespace fmu_test {
namespace {

// The model's variables as the mass-spring-damper model names them, with the
// array slot each one must reach: an independent table, not the generator's.
struct ExpectedVariable {
  const char* name;
  unsigned category;  // 1 DP, 2 X, 3 F, 4 Y, 5 U, 6 W
  // index: the low 24 bits of the value reference, the position within the category's array. The
  // test splits a reference into bits 24 to 27 for the category and bits 0 to 23 for this index.
  // So mass.flange_a.f, with category 6 and index 3, must carry a reference whose low 28 bits read
  // 0x06000003.
  unsigned index;
  // This is compared as a string with the causality attribute that the description gives the
  // variable.
  const char* causality;
};

// The table has 24 entries: 4 states, 4 derivatives, 2 inputs, 3 outputs, 6 parameters and 5 W
// slots. EveryVariableHasItsNameAndSlot requires the description to hold exactly this many
// variables. The W entries name only slots 3, 7, 8, 9 and 14, so only those auxiliaries may appear
// in the description.
const ExpectedVariable kExpected[] = {
    {"springDamper.relativePosition", 2, 0, "local"},
    {"springDamper.relativeVelocity", 2, 1, "local"},
    {"support.position", 2, 2, "local"},
    {"support.velocity", 2, 3, "local"},
    {"der(springDamper.relativePosition)", 3, 0, "local"},
    {"der(springDamper.relativeVelocity)", 3, 1, "local"},
    {"der(support.position)", 3, 2, "local"},
    {"der(support.velocity)", 3, 3, "local"},
    {"positionReference", 5, 0, "input"},
    {"f", 5, 1, "input"},
    {"massPosition", 4, 0, "output"},
    {"massVelocity", 4, 1, "output"},
    {"a", 4, 2, "output"},
    {"mass.m", 1, 0, "parameter"},
    {"mass.length", 1, 1, "parameter"},
    {"springDamper.c", 1, 2, "parameter"},
    {"springDamper.d", 1, 3, "parameter"},
    {"springDamper.unstretchedLength", 1, 4, "parameter"},
    {"support.criticalFrequency", 1, 5, "parameter"},
    {"mass.flange_a.f", 6, 3, "local"},
    {"springDamper.lossPower", 6, 7, "local"},
    {"springDamper.springForce", 6, 8, "local"},
    {"springDamper.damperForce", 6, 9, "local"},
    {"support.omega", 6, 14, "calculatedParameter"},
};

// Dimensions of the mass-spring-damper model.
const size_t kStates = 4, kInputs = 2, kOutputs = 3, kParameters = 6, kEventIndicators = 0;

// A name missing from the description records a non-fatal failure and yields reference 0. The
// calling test therefore keeps running instead of stopping at the lookup.
fmi2ValueReference vr(const std::string& name) {
  const FmuVariable* v = description().find(name);
  EXPECT_NE(v, nullptr) << name;
  return v ? v->valueReference : 0;
}

double get(fmi2Component c, const std::string& name) {
  fmi2ValueReference r = vr(name);
  // The value starts as NaN, so a read that fails leaves NaN. Any later equality check on that
  // value then fails too.
  double value = NAN;
  EXPECT_EQ(api().fmi2GetReal(c, &r, 1, &value), fmi2OK) << name;
  return value;
}

void set(fmi2Component c, const std::string& name, double value) {
  fmi2ValueReference r = vr(name);
  // A failing ASSERT here only returns from this helper, so the calling test continues after
  // recording the failure.
  ASSERT_EQ(api().fmi2SetReal(c, &r, 1, &value), fmi2OK) << name;
}

// A Model Exchange instance in continuous-time mode.
void startModelExchange(Instance* in) {
  // The log is dumped because a null component means instantiation was refused, and only the log
  // says why.
  ASSERT_NE(in->c, nullptr) << in->log.dump();
  const Fmi2Api& a = api();
  // The experiment starts at 0 with no tolerance and no stop time, which is enough to reach
  // initialization mode.
  ASSERT_EQ(a.fmi2SetupExperiment(in->c, fmi2False, 0.0, 0.0, fmi2False, 0.0), fmi2OK);
  ASSERT_EQ(a.fmi2EnterInitializationMode(in->c), fmi2OK);
  ASSERT_EQ(a.fmi2ExitInitializationMode(in->c), fmi2OK);
  fmi2EventInfo info{};
  // The flag is preset to true so that the loop below calls fmi2NewDiscreteStates at least once.
  // It then repeats until the library reports that no further event iteration is needed.
  info.newDiscreteStatesNeeded = fmi2True;
  while (info.newDiscreteStatesNeeded) ASSERT_EQ(a.fmi2NewDiscreteStates(in->c, &info), fmi2OK);
  // Continuous-time mode must be entered before later callers use fmi2SetTime,
  // fmi2SetContinuousStates or the state and derivative getters.
  ASSERT_EQ(a.fmi2EnterContinuousTimeMode(in->c), fmi2OK);
}

TEST(FmuPackage, ArchiveHoldsDescriptionLibraryAndResources) {
  const OpenedFmu& fmu = opened();
  struct stat st;
  // The description check is non-fatal. The library check below is fatal, because st is inspected
  // right after it.
  EXPECT_EQ(stat((fmu.folder + "/modelDescription.xml").c_str(), &st), 0);
  ASSERT_EQ(stat((fmu.folder + "/binaries/linux64/Pendra_Mass.so").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  ASSERT_EQ(stat((fmu.folder + "/resources").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(fmu.resourceUri, "file://" + fmu.folder + "/resources");
}

TEST(FmuPackage, DescriptionNamesTheLibraryAndItsGuid) {
  const FmuDescription& d = description();
  EXPECT_EQ(d.fmiVersion, "2.0");
  EXPECT_EQ(d.modelName, "Pendra_Mass");
  EXPECT_EQ(d.modelExchange.identifier(), "Pendra_Mass");
  // Whether Co-Simulation is present must follow the build's capabilities. Its identifier is
  // checked only when it is present.
  EXPECT_EQ(d.coSimulation.present, fmiCapabilities.coSimulation);
  if (d.coSimulation.present) {
    EXPECT_EQ(d.coSimulation.identifier(), "Pendra_Mass");
  }
  EXPECT_EQ(d.numberOfEventIndicators, kEventIndicators);

  // The library accepts the description's GUID and refuses any other.
  {
    // The braces end this instance's lifetime before the instance with the wrong GUID is created.
    Instance in(fmi2ModelExchange, d.guid);
    EXPECT_NE(in.c, nullptr) << in.log.dump();
  }
  std::string other = d.guid;
  // The second character is flipped between '0' and '1', and any other character becomes '0'. The
  // result therefore always differs from the real GUID, e.g. "{1..." becomes "{0...".
  other[1] = other[1] == '0' ? '1' : '0';
  Instance wrong(fmi2ModelExchange, other);
  EXPECT_EQ(wrong.c, nullptr);
  // The refusal must name both GUIDs in exactly this wording.
  EXPECT_TRUE(wrong.log.contains("Invalid GUID: " + other + ", expected " + d.guid)) << wrong.log.dump();

  // The default experiment is complete and in order.
  const std::map<std::string, std::string>& e = d.defaultExperiment;
  for (const char* key : {"startTime", "stopTime", "tolerance", "stepSize"})
    ASSERT_TRUE(e.count(key)) << key;
  EXPECT_LT(std::stod(e.at("startTime")), std::stod(e.at("stopTime")));
  EXPECT_GT(std::stod(e.at("tolerance")), 0.0);
  EXPECT_GT(std::stod(e.at("stepSize")), 0.0);
}

TEST(FmuPackage, EveryVariableHasItsNameAndSlot) {
  const FmuDescription& d = description();
  std::set<std::string> names;
  std::set<fmi2ValueReference> references;
  for (const FmuVariable& v : d.variables) {
    // insert(...).second is false for a name that is already in the set, which flags a duplicate.
    EXPECT_TRUE(names.insert(v.name).second) << v.name << " given twice";
    EXPECT_TRUE(references.insert(v.valueReference).second) << v.name << ": value reference given twice";
    EXPECT_EQ(v.type, "Real") << v.name;
  }
  // Together with the unique names and the lookup below, an equal count means the description
  // holds the table's variables and no others.
  EXPECT_EQ(d.variables.size(), sizeof kExpected / sizeof kExpected[0]);
  for (const ExpectedVariable& e : kExpected) {
    const FmuVariable* v = d.find(e.name);
    ASSERT_NE(v, nullptr) << e.name;
    EXPECT_EQ((v->valueReference >> 24) & 0xFu, e.category) << e.name;
    // The index must match exactly. A nonzero value in bits 28 to 31 of the reference is not
    // examined.
    EXPECT_EQ(v->valueReference & 0xFFFFFFu, e.index) << e.name;
    EXPECT_EQ(v->causality, e.causality) << e.name;
  }
}

TEST(FmuPackage, CountsMatchTheLibrarysDimensions) {
  const FmuDescription& d = description();
  // operator[] inserts 0 for a causality that never occurs, so a missing input is reported as a
  // count of 0 and not as a missing key.
  std::map<std::string, size_t> byCausality;
  size_t states = 0;
  for (const FmuVariable& v : d.variables) {
    ++byCausality[v.causality];
    // Category 2 is the state array X, so this counts states by their references rather than by
    // their causality, which is local.
    if (((v.valueReference >> 24) & 0xFu) == 2) ++states;
  }
  EXPECT_EQ(byCausality["input"], kInputs);
  EXPECT_EQ(byCausality["output"], kOutputs);
  EXPECT_EQ(byCausality["parameter"], kParameters);
  EXPECT_EQ(states, kStates);
  // This is fatal because the count sizes every buffer and call below.
  ASSERT_EQ(d.numberOfContinuousStates(), kStates);

  // The library itself checks the array lengths an importer takes from the
  // description: the announced counts draw no complaint, one more does.
  Instance in(fmi2ModelExchange, d.guid);
  startModelExchange(&in);
  const Fmi2Api& a = api();
  // Two extra slots mean the count-plus-one calls below stay inside the buffer.
  std::vector<double> buffer(d.numberOfContinuousStates() + 2);
  // Clearing the log limits the check at 177 to messages from these calls.
  in.log.entries.clear();
  EXPECT_EQ(a.fmi2GetContinuousStates(in.c, buffer.data(), d.numberOfContinuousStates()), fmi2OK);
  EXPECT_EQ(a.fmi2GetDerivatives(in.c, buffer.data(), d.numberOfContinuousStates()), fmi2OK);
  EXPECT_EQ(a.fmi2GetNominalsOfContinuousStates(in.c, buffer.data(), d.numberOfContinuousStates()), fmi2OK);
  // With no event indicators this is a zero-length request, which must still return fmi2OK.
  EXPECT_EQ(a.fmi2GetEventIndicators(in.c, buffer.data(), d.numberOfEventIndicators), fmi2OK);
  EXPECT_FALSE(in.log.contains("is incorrect")) << in.log.dump();
  // One element too many is reported as fmi2Warning, not as an error.
  EXPECT_EQ(a.fmi2GetContinuousStates(in.c, buffer.data(), d.numberOfContinuousStates() + 1), fmi2Warning);
  EXPECT_EQ(a.fmi2GetEventIndicators(in.c, buffer.data(), d.numberOfEventIndicators + 1), fmi2Warning);
}

TEST(FmuPackage, StartValuesAndNominalsAreTheLibrarys) {
  const FmuDescription& d = description();
  Instance in(fmi2ModelExchange, d.guid);
  ASSERT_NE(in.c, nullptr);
  // Start values are read in initialization mode, before any equation can change the values.
  ASSERT_EQ(api().fmi2EnterInitializationMode(in.c), fmi2OK);
  int withStart = 0;
  for (const FmuVariable& v : d.variables) {
    if (!v.hasStart) continue;
    ++withStart;
    // The library's value must equal the parsed start attribute exactly, with no tolerance.
    EXPECT_EQ(get(in.c, v.name), std::stod(v.start)) << v.name;
  }
  EXPECT_EQ(withStart, 3 + 2 + 6);  // the exact states, the inputs, the parameters
  ASSERT_EQ(api().fmi2ExitInitializationMode(in.c), fmi2OK);

  // Nominals: the state variables in the order of the Derivatives list.
  std::vector<double> nominals(d.numberOfContinuousStates());
  // The array's length is the description's state count, which CountsMatchTheLibrarysDimensions
  // checks against the library.
  ASSERT_EQ(api().fmi2GetNominalsOfContinuousStates(in.c, nominals.data(), nominals.size()), fmi2OK);
  for (size_t i = 0; i < d.derivatives.size(); ++i) {
    // Both indices are 1-based. For example, a Derivatives entry of 5 selects variables[4], and if
    // that variable's derivative attribute is 1, the state is variables[0].
    const FmuVariable& state = d.variables[d.variables[d.derivatives[i] - 1].derivative - 1];
    // A state without a nominal attribute must report the default nominal of 1.0.
    EXPECT_EQ(nominals[i], state.hasNominal ? state.nominal : 1.0) << state.name;
  }
}

// Every value reference read through fmi2GetReal at a state away from rest
// gives the value its name stands for in the model's equations.
TEST(FmuPackage, EveryValueReferenceReadsItsVariable) {
  const FmuDescription& d = description();
  Instance in(fmi2ModelExchange, d.guid);
  ASSERT_NE(in.c, nullptr);
  set(in.c, "f", 2.0);
  set(in.c, "positionReference", 0.25);
  set(in.c, "springDamper.c", 12.0);
  set(in.c, "springDamper.d", 0.75);
  set(in.c, "mass.m", 3.0);
  set(in.c, "mass.length", 0.5);
  set(in.c, "springDamper.unstretchedLength", 0.125);
  set(in.c, "support.criticalFrequency", 20.0);
  // Inputs and parameters are set before initialization, so initialization and the event iteration
  // already see them.
  startModelExchange(&in);
  // The states are chosen away from rest so that no expected value below is zero by accident.
  const double x[kStates] = {0.0125, -0.25, 0.375, 0.0625};
  ASSERT_EQ(api().fmi2SetTime(in.c, 0.5), fmi2OK);
  // Overwriting the states after initialization makes the readings below depend only on x, the
  // inputs and the parameters.
  ASSERT_EQ(api().fmi2SetContinuousStates(in.c, x, kStates), fmi2OK);

  std::vector<fmi2ValueReference> all;
  for (const FmuVariable& v : d.variables) all.push_back(v.valueReference);
  std::vector<double> values(all.size());
  // A single call reads all 24 references, in description order.
  ASSERT_EQ(api().fmi2GetReal(in.c, all.data(), all.size(), values.data()), fmi2OK) << in.log.dump();
  std::map<std::string, double> value;
  // Index i of values belongs to d.variables[i], because all was filled in that same order.
  for (size_t i = 0; i < all.size(); ++i) value[d.variables[i].name] = values[i];

  const double f = 2.0, u0 = 0.25, c = 12.0, dd = 0.75, m = 3.0, length = 0.5, s0 = 0.125, fc = 20.0;
  // omega = 2π·fc = 125.66... for fc = 20.
  const double omega = 6.283185307179586 * fc;
  // With these numbers, spring = 12·(0.0125 − 0.125) = −1.35 and damper = 0.75·(−0.25) = −0.1875.
  // That gives flange = 1.5375.
  const double spring = c * (x[0] - s0), damper = dd * x[1], flange = -(spring + damper);
  // acc = (1.5375 + 2) / 3 = 1.179166...
  const double acc = (flange + f) / m;
  // filter depends only on the reference minus the support position and on the support velocity,
  // with the constants the model uses.
  const double filter = 1.6181229773462784 * ((u0 - x[2]) * omega - 1.3617 * x[3]) * omega;
  const std::map<std::string, double> expected = {
      {"springDamper.relativePosition", x[0]},
      {"springDamper.relativeVelocity", x[1]},
      {"support.position", x[2]},
      {"support.velocity", x[3]},
      {"der(springDamper.relativePosition)", x[1]},
      {"der(springDamper.relativeVelocity)", acc - filter},
      {"der(support.position)", x[3]},
      {"der(support.velocity)", filter},
      {"positionReference", u0},
      {"f", f},
      {"massPosition", x[0] + x[2] + length},
      {"massVelocity", x[1] + x[3]},
      {"a", acc},
      {"mass.m", m},
      {"mass.length", length},
      {"springDamper.c", c},
      {"springDamper.d", dd},
      {"springDamper.unstretchedLength", s0},
      {"support.criticalFrequency", fc},
      {"mass.flange_a.f", flange},
      {"springDamper.lossPower", damper * x[1]},
      {"springDamper.springForce", spring},
      {"springDamper.damperForce", damper},
      {"support.omega", omega},
  };
  // Equal sizes, together with the name lookups below, mean that no variable read back is missing
  // from this table.
  ASSERT_EQ(value.size(), expected.size());
  for (const auto& e : expected) {
    ASSERT_TRUE(value.count(e.first)) << e.first;
    // The tolerance is relative, 1e-12·(1 + |expected|), so it stays meaningful for values both
    // near zero and large.
    EXPECT_NEAR(value[e.first], e.second, 1e-12 * (1.0 + std::fabs(e.second))) << e.first;
  }

  // One reference at a time reads the same, and the states and derivatives
  // arrays agree with their variables.
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(get(in.c, d.variables[i].name), values[i]) << d.variables[i].name;
  std::vector<double> states(kStates), derivatives(kStates);
  // These arrays are ordered like the description's Derivatives list, as the loop below relies on.
  ASSERT_EQ(api().fmi2GetContinuousStates(in.c, states.data(), kStates), fmi2OK);
  ASSERT_EQ(api().fmi2GetDerivatives(in.c, derivatives.data(), kStates), fmi2OK);
  for (size_t i = 0; i < d.derivatives.size(); ++i) {
    const FmuVariable& der = d.variables[d.derivatives[i] - 1];
    // The same 1-based lookup as in the nominals check: from the derivative entry to its state.
    const FmuVariable& state = d.variables[der.derivative - 1];
    EXPECT_EQ(derivatives[i], value[der.name]) << der.name;
    EXPECT_EQ(states[i], value[state.name]) << state.name;
  }
}

TEST(FmuPackage, ModelStructureListsOutputsDerivativesAndInitialUnknowns) {
  expectConsistentModelStructure(description());
}

// The library inside the archive needs nothing at run time beyond the C and
// C++ runtime: SUNDIALS, LAPACK and BLAS are linked in.
TEST(FmuPackage, LibraryNeedsOnlyTheSystemRuntime) { expectOnlySystemRuntime(opened().libraryPath); }

// Each capability the description announces is there, and each one it
// denies is refused by the library: the flags say what the library does.
TEST(FmuPackage, CapabilityFlagsSayWhatTheLibraryDoes) {
  const FmuDescription& d = description();
  const Fmi2Api& a = api();
  // Only interfaces that the description announces are checked.
  for (const FmuInterfaceKind* kind : {&d.modelExchange, &d.coSimulation}) {
    if (!kind->present) continue;
    EXPECT_EQ(kind->flag("canGetAndSetFMUstate"), fmiCapabilities.canGetAndSetFMUstate);
    EXPECT_EQ(kind->flag("canSerializeFMUstate"), fmiCapabilities.canSerializeFMUstate);
    EXPECT_EQ(kind->flag("providesDirectionalDerivative"), fmiCapabilities.providesDirectionalDerivative);
    // These three flags must be false whatever the build's capabilities are.
    EXPECT_FALSE(kind->flag("canBeInstantiatedOnlyOncePerProcess"));
    EXPECT_FALSE(kind->flag("canNotUseMemoryManagementFunctions"));
    EXPECT_FALSE(kind->flag("needsExecutionTool"));
  }
  EXPECT_FALSE(d.modelExchange.flag("completedIntegratorStepNotNeeded"));

  // Two instances at once, each with its own values.
  Instance first(fmi2ModelExchange, d.guid), second(fmi2ModelExchange, d.guid);
  startModelExchange(&first);
  startModelExchange(&second);
  set(first.c, "f", 2.0);
  // At rest the flange force is 0, so a = f / mass.m = 2 / 2 = 1 with the default mass of 2.
  EXPECT_EQ(get(first.c, "a"), 1.0);
  // The second instance kept f at 0, so its value confirms that the instances share no inputs.
  EXPECT_EQ(get(second.c, "a"), 0.0);

  // FMU states.
  fmi2FMUstate state = nullptr;
  fmi2Status got = a.fmi2GetFMUstate(first.c, &state);
  // fmi2GetFMUstate must succeed exactly when the flag is set.
  EXPECT_EQ(got == fmi2OK, d.modelExchange.flag("canGetAndSetFMUstate")) << first.log.dump();
  if (got == fmi2OK) {
    EXPECT_EQ(a.fmi2SetFMUstate(first.c, state), fmi2OK);
    size_t size = 0;
    fmi2Status sized = a.fmi2SerializedFMUstateSize(first.c, state, &size);
    // Serializing counts only when the call succeeds with a nonzero size.
    EXPECT_EQ(sized == fmi2OK && size > 0, d.modelExchange.flag("canSerializeFMUstate"));
    EXPECT_EQ(a.fmi2FreeFMUstate(first.c, &state), fmi2OK);
  } else {
    // A library that cannot return a state must not claim that it can serialize one.
    EXPECT_FALSE(d.modelExchange.flag("canSerializeFMUstate"));
  }

  // Directional derivative d der(springDamper.relativePosition) / d relativeVelocity = 1.
  fmi2ValueReference unknown = vr("der(springDamper.relativePosition)");
  fmi2ValueReference known = vr("springDamper.relativeVelocity");
  double seed = 1.0, result = 0.0;
  // The derivative is taken on the second instance, whose inputs were never changed.
  fmi2Status dd = a.fmi2GetDirectionalDerivative(second.c, &unknown, 1, &known, 1, &seed, &result);
  EXPECT_EQ(dd == fmi2OK, d.modelExchange.flag("providesDirectionalDerivative")) << second.log.dump();
  if (dd == fmi2OK) {
    // der(springDamper.relativePosition) equals the relative velocity, so the partial derivative
    // is 1 at any point.
    EXPECT_NEAR(result, 1.0, 1e-6);
  }
}

// Co-Simulation as announced: steps of changing size, first-order input
// derivatives, output derivatives up to the announced order.
TEST(FmuPackage, CoSimulationDoesWhatItsFlagsSay) {
  const FmuDescription& d = description();
  if (!d.coSimulation.present) {
    // Not announced: the library refuses to step.
    Instance in(fmi2CoSimulation, d.guid);
    // Instantiation itself may refuse. If it succeeds, the step must still fail.
    if (in.c) {
      // Their statuses are not checked. Only the step's refusal matters here.
      api().fmi2EnterInitializationMode(in.c);
      api().fmi2ExitInitializationMode(in.c);
      EXPECT_NE(api().fmi2DoStep(in.c, 0.0, 0.1, fmi2True), fmi2OK);
    }
    return;
  }
  const FmuInterfaceKind& cs = d.coSimulation;
  EXPECT_EQ(cs.flag("canHandleVariableCommunicationStepSize"), fmiCapabilities.canHandleVariableCommunicationStepSize);
  EXPECT_EQ(cs.flag("canInterpolateInputs"), fmiCapabilities.canInterpolateInputs);
  // The flag name is written as FMI 2.0 spells it.
  EXPECT_FALSE(cs.flag("canRunAsynchronuously"));
  ASSERT_TRUE(cs.attributes.count("maxOutputDerivativeOrder"));
  const int maxOrder = std::stoi(cs.attributes.at("maxOutputDerivativeOrder"));
  EXPECT_EQ(maxOrder, fmiCapabilities.maxOutputDerivativeOrder);

  const Fmi2Api& a = api();
  Instance in(fmi2CoSimulation, d.guid);
  ASSERT_NE(in.c, nullptr) << in.log.dump();
  ASSERT_EQ(a.fmi2SetupExperiment(in.c, fmi2False, 0.0, 0.0, fmi2False, 0.0), fmi2OK);
  ASSERT_EQ(a.fmi2EnterInitializationMode(in.c), fmi2OK);
  ASSERT_EQ(a.fmi2ExitInitializationMode(in.c), fmi2OK);
  fmi2ValueReference force = vr("f");
  fmi2Integer order = 1;
  double slope = 4.0;
  // The slope 4 is given as the first-order derivative of input f. Success must match
  // canInterpolateInputs.
  fmi2Status interpolated = a.fmi2SetRealInputDerivatives(in.c, &force, 1, &order, &slope);
  EXPECT_EQ(interpolated == fmi2OK, cs.flag("canInterpolateInputs")) << in.log.dump();
  double t = 0.0;
  bool variable = true;
  for (double h : {0.01, 0.03, 0.005, 0.1}) {
    // fmi2DoStep is the left operand, so every step runs even after an earlier one failed.
    // variable stays true only if all four varied steps return fmi2OK. t ends at 0.145.
    variable = a.fmi2DoStep(in.c, t, h, fmi2True) == fmi2OK && variable;
    t += h;
  }
  EXPECT_EQ(variable, cs.flag("canHandleVariableCommunicationStepSize")) << in.log.dump();
  fmi2FMUstate state = nullptr;
  fmi2Status got = a.fmi2GetFMUstate(in.c, &state);
  EXPECT_EQ(got == fmi2OK, cs.flag("canGetAndSetFMUstate")) << in.log.dump();
  if (got == fmi2OK) {
    EXPECT_EQ(a.fmi2SetFMUstate(in.c, state), fmi2OK);
    EXPECT_EQ(a.fmi2FreeFMUstate(in.c, &state), fmi2OK);
  }
  if (maxOrder >= 1) {
    fmi2ValueReference position = vr("massPosition");
    double derivative = NAN;
    // order still holds 1, so this asks for the first derivative of massPosition.
    EXPECT_EQ(a.fmi2GetRealOutputDerivatives(in.c, &position, 1, &order, &derivative), fmi2OK) << in.log.dump();
    EXPECT_TRUE(std::isfinite(derivative));
  }
  // Termination must succeed after all the calls above.
  EXPECT_EQ(a.fmi2Terminate(in.c), fmi2OK);
}

}  // namespace
}  // namespace fmu_test
