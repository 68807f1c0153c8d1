// model_description_gen: writes the modelDescription.xml of the model unit it
// is linked with. The model's objects bind the model (tvxModel) at load time,
// as they do in the library; the description takes the identifier, GUID and
// dimensions from that binding, the variables and the default experiment from
// the model's description data, the start values and nominals from the
// model's own declaration, and the capability flags from the FMI layer. A
// table that does not fit the dimensions stops the build.
//
// usage: model_description_gen OUTPUT.xml

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fmi/capabilities.h"
#include "runtime/model_description.h"
#include "runtime/model_interface.h"
#include "runtime/value_reference.h"

namespace {

// Replaces the five XML special characters with their entities so the text can sit inside a
// double-quoted attribute; every other byte is copied unchanged. The argument must be non-null,
// since the loop dereferences it straight away.
std::string xmlEscape(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    switch (*p) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += *p;
    }
  }
  return out;
}

// The shortest text that reads back as the same double, without an exponent
// where the digits of the integer part suffice (10, not 1e+01).
std::string number(double v) {
  // Tries 1 to 16 significant digits and stops at the first text that strtod reads back as exactly
  // v; if none matches, the loop leaves precision at 17, which is enough for any double. For 0.1
  // it stops at 1 and gives "0.1"; for 273.15 it stops at 5.
  char text[40];
  int precision = 1;
  for (; precision < 17; ++precision) {
    snprintf(text, sizeof text, "%.*g", precision, v);
    if (strtod(text, nullptr) == v) break;
  }
  double magnitude = std::fabs(v);
  // %g switches to an exponent once the decimal exponent reaches the precision, so precision is
  // raised to the count of integer digits. For 10, one digit already round-trips as "1e+01"; log10
  // gives 1, so integerDigits is 2 and the output becomes "10". Values of 1e15 or more keep the
  // shortest form.
  if (magnitude >= 1.0 && magnitude < 1e15) {
    int integerDigits = static_cast<int>(std::floor(std::log10(magnitude))) + 1;
    if (integerDigits > precision) precision = integerDigits;
  }
  snprintf(text, sizeof text, "%.*g", precision, v);
  return text;
}

const char* boolText(bool b) { return b ? "true" : "false"; }

// The units a variable may name, with their SI base-unit exponents (and the
// offset of a unit whose zero is not the base unit's).
struct UnitDefinition {
  const char* name;
  // Exponents of kg, m, s and K; write() emits each nonzero one as an attribute of BaseUnit, for
  // example Pa as kg="1" m="-1" s="-2".
  int kg, m, s, K;
  // Added to the base value; write() emits it only when it is nonzero, which here holds only for
  // degC (273.15).
  double offset;
};

// Every unit that check() accepts is in this table, and write() emits unit definitions in this
// order.
const UnitDefinition kUnits[] = {
    {"K", 0, 0, 0, 1, 0.0},    {"degC", 0, 0, 0, 1, 273.15}, {"Pa", 1, -1, -2, 0, 0.0},
    {"kg", 1, 0, 0, 0, 0.0},   {"m", 0, 1, 0, 0, 0.0},       {"m3", 0, 3, 0, 0, 0.0},
    {"W", 1, 2, -3, 0, 0.0},   {"J", 1, 2, -2, 0, 0.0},
};

// Exact, case-sensitive linear search; returns nullptr for an unknown name, which check() reports
// as an error.
const UnitDefinition* findUnit(const char* name) {
  for (const UnitDefinition& u : kUnits)
    if (strcmp(u.name, name) == 0) return &u;
  return nullptr;
}

// The return after the switch covers values outside the enumerators, which are written as "local".
const char* causalityText(VariableCausality c) {
  switch (c) {
    case causalityParameter: return "parameter";
    case causalityCalculatedParameter: return "calculatedParameter";
    case causalityInput: return "input";
    case causalityOutput: return "output";
    case causalityLocal: return "local";
    case causalityIndependent: return "independent";
  }
  return "local";
}

// Values outside the enumerators are written as "continuous".
const char* variabilityText(VariableVariability v) {
  switch (v) {
    case variabilityConstant: return "constant";
    case variabilityFixed: return "fixed";
    case variabilityTunable: return "tunable";
    case variabilityDiscrete: return "discrete";
    case variabilityContinuous: return "continuous";
  }
  return "continuous";
}

// A nullptr result, for initialNone or any unlisted value, makes write() leave the initial
// attribute out.
const char* initialText(VariableInitial i) {
  switch (i) {
    case initialExact: return "exact";
    case initialApprox: return "approx";
    case initialCalculated: return "calculated";
    case initialNone: return nullptr;
  }
  return nullptr;
}

// The declared start values and nominals, by category.
struct Declared {
  // declare() sizes each vector one longer than its dimension, so data() has storage even when a
  // dimension is 0. Each vector is indexed by ModelVariable::index.
  std::vector<double> x, parameters, inputs, nominals;
};

struct Generator {
  // Neither pointer is owned; both come from the linked model's global binding in main.
  const ModelInterface* model;
  const ModelDescriptionData* data;
  Declared declared;
  // Problems are collected rather than thrown, so a single run reports all of them; main writes
  // nothing while this is non-empty.
  std::vector<std::string> errors;

  void fail(const std::string& why) { errors.push_back(why); }

  // Length of the category's array; 0 for a category the description cannot
  // hold (strings, discrete states and read-only aliases are not announced).
  int categoryLength(unsigned category) const {
    const ModelDimensions& d = model->dimensions;
    switch (category) {
      case categoryParameter: return d.np;
      case categoryState: return d.nx;
      case categoryDerivative: return d.nx;
      case categoryOutput: return d.ny;
      case categoryInput: return d.nu;
      case categoryAuxiliary: return d.nw;
      default: return 0;
    }
  }

  // Returns the address of the declared start in the matching Declared vector. It is null for
  // categories that carry no start, and check() rejects any variable that needs a start from one
  // of them. check() has already bounded v.index by categoryLength.
  const double* declaredStart(const ModelVariable& v) const {
    switch (v.category) {
      case categoryParameter: return &declared.parameters[v.index];
      case categoryState: return &declared.x[v.index];
      case categoryInput: return &declared.inputs[v.index];
      default: return nullptr;
    }
  }

  static ValueReference reference(const ModelVariable& v) {
    // Puts the demand level in bits 28 and up, the category in bits 24 to 27 and the index in the
    // low bits. For example, demand level 1, category 2 and index 5 give 0x12000005. check()
    // limits the demand level to 14 and rejects repeated results.
    return (v.demandLevel << 28) | (v.category << 24) | v.index;
  }

  // Zeroes the buffers and lets the model's declare callback fill in starts and nominals. Without
  // a callback every start and nominal stays 0 and code stays 0. The string-parameter pointers are
  // received but not used afterwards.
  void declare() {
    const ModelDimensions& d = model->dimensions;
    declared.x.assign(d.nx + 1, 0.0);
    declared.nominals.assign(d.nx + 1, 0.0);
    declared.parameters.assign(d.np + 1, 0.0);
    declared.inputs.assign(d.nu + 1, 0.0);
    std::vector<char*> strings(d.nsp + 1, nullptr);
    int code = 0;
    if (model->declare)
      model->declare(declared.x.data(), declared.parameters.data(), declared.inputs.data(),
                     declared.nominals.data(), strings.data(), &code, 0, nullptr);
    // A failed declaration is recorded here, and main then skips check() and write().
    if (code != 0) fail("the model's declaration failed with code " + std::to_string(code));
  }

  void check() {
    const ModelDimensions& d = model->dimensions;
    // These three tests return early because the loops below dereference the variable table and
    // its fields. 38 characters is 36 plus two braces.
    if (!model->modelIdentifier || !*model->modelIdentifier) fail("no model identifier");
    if (!model->guid || strlen(model->guid) != 38) fail("the GUID is not a braced 38-character GUID");
    if (!data->modelName || !data->variables || data->variableCount <= 0) fail("no variables");
    if (!errors.empty()) return;
    std::set<std::string> names;
    std::set<ValueReference> references;
    std::map<unsigned, int> perCategory;
    std::set<unsigned> stateIndices;
    // Sets catch repeated names and value references, perCategory counts announcements for the
    // completeness test, and stateIndices is used to pair each derivative with its state.
    for (int i = 0; i < data->variableCount; ++i) {
      const ModelVariable& v = data->variables[i];
      std::string name = v.name ? v.name : "";
      if (name.empty()) fail("variable " + std::to_string(i + 1) + " has no name");
      if (!names.insert(name).second) fail(name + ": name given twice");
      if (v.demandLevel > 14) fail(name + ": demand level out of range");
      if (static_cast<int>(v.index) >= categoryLength(v.category))
        fail(name + ": index " + std::to_string(v.index) + " outside category " + std::to_string(v.category));
      if (!references.insert(reference(v)).second) fail(name + ": value reference given twice");
      ++perCategory[v.category];
      if (v.category == categoryState) stateIndices.insert(v.index);
      // This condition must stay identical to hasStart in write(), which dereferences
      // declaredStart(v) without testing it for null.
      bool needsStart = v.initial == initialExact || v.initial == initialApprox || v.causality == causalityInput;
      if (needsStart && !declaredStart(v)) fail(name + ": a start value is needed but none is declared");
      if (v.causality == causalityInput && v.initial != initialNone) fail(name + ": an input has no initial");
      if (v.causality == causalityParameter && v.initial != initialExact) fail(name + ": a parameter is exact");
      if (v.category == categoryState && v.variability != variabilityContinuous)
        fail(name + ": a state is continuous");
      if (v.unit && !findUnit(v.unit)) fail(name + ": unknown unit " + v.unit);
    }
    // Derivatives are checked in a second pass because a derivative may come before its state in
    // the table.
    for (int i = 0; i < data->variableCount; ++i) {
      const ModelVariable& v = data->variables[i];
      if (v.category == categoryDerivative && !stateIndices.count(v.index))
        fail(std::string(v.name) + ": no state for this derivative");
    }
    // Everything an importer must drive is announced.
    const struct {
      unsigned category;
      int count;
      const char* what;
    } complete[] = {{categoryState, d.nx, "states"},
                    {categoryDerivative, d.nx, "derivatives"},
                    {categoryInput, d.nu, "inputs"},
                    {categoryOutput, d.ny, "outputs"}};
    // Requires the exact count for states, derivatives, inputs and outputs. Parameters and
    // auxiliaries may be announced only in part. operator[] yields 0 for a category with no
    // variables.
    for (const auto& c : complete)
      if (perCategory[c.category] != c.count)
        fail(std::string("the description announces ") + std::to_string(perCategory[c.category]) + " " + c.what +
             ", the model has " + std::to_string(c.count));
  }

  // Builds the whole document in memory and relies on check() having passed: start pointers are
  // non-null, indices are within their categories, and every derivative has a state.
  std::string write() const {
    const FmiCapabilities& cap = fmiCapabilities;
    const ModelDimensions& d = model->dimensions;
    std::string id = xmlEscape(model->modelIdentifier);
    std::string x;
    x += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    x += "<fmiModelDescription\n";
    x += "  fmiVersion=\"2.0\"\n";
    x += "  modelName=\"" + xmlEscape(data->modelName) + "\"\n";
    x += "  guid=\"" + xmlEscape(model->guid) + "\"\n";
    if (data->description) x += "  description=\"" + xmlEscape(data->description) + "\"\n";
    x += "  variableNamingConvention=\"structured\"\n";
    // Two event indicators are announced per relation, so nrel = 3 gives 6.
    x += "  numberOfEventIndicators=\"" + std::to_string(2 * d.nrel) + "\">\n";

    // The attributes shared by both interface elements. There is no trailing newline, so the "/>"
    // appended after it closes the tag.
    std::string common;
    common += "    canBeInstantiatedOnlyOncePerProcess=\"" +
              std::string(boolText(cap.canBeInstantiatedOnlyOncePerProcess)) + "\"\n";
    common += "    canNotUseMemoryManagementFunctions=\"" +
              std::string(boolText(cap.canNotUseMemoryManagementFunctions)) + "\"\n";
    common += "    canGetAndSetFMUstate=\"" + std::string(boolText(cap.canGetAndSetFMUstate)) + "\"\n";
    common += "    canSerializeFMUstate=\"" + std::string(boolText(cap.canSerializeFMUstate)) + "\"\n";
    common += "    providesDirectionalDerivative=\"" + std::string(boolText(cap.providesDirectionalDerivative)) + "\"";

    x += "  <ModelExchange\n";
    x += "    modelIdentifier=\"" + id + "\"\n";
    x += "    needsExecutionTool=\"" + std::string(boolText(cap.needsExecutionTool)) + "\"\n";
    x += "    completedIntegratorStepNotNeeded=\"" + std::string(boolText(cap.completedIntegratorStepNotNeeded)) +
         "\"\n";
    x += common + "/>\n";
    // ModelExchange is always written, and CoSimulation only when the FMI layer reports it.
    if (cap.coSimulation) {
      x += "  <CoSimulation\n";
      x += "    modelIdentifier=\"" + id + "\"\n";
      x += "    needsExecutionTool=\"" + std::string(boolText(cap.needsExecutionTool)) + "\"\n";
      x += "    canHandleVariableCommunicationStepSize=\"" +
           std::string(boolText(cap.canHandleVariableCommunicationStepSize)) + "\"\n";
      x += "    canInterpolateInputs=\"" + std::string(boolText(cap.canInterpolateInputs)) + "\"\n";
      x += "    maxOutputDerivativeOrder=\"" + std::to_string(cap.maxOutputDerivativeOrder) + "\"\n";
      x += "    canRunAsynchronuously=\"" + std::string(boolText(cap.canRunAsynchronuously)) + "\"\n";
      x += common + "/>\n";
    }

    // The units the variables name, in the order of the unit table.
    std::string units;
    // Only units named by at least one variable are defined. degC, for example, becomes <BaseUnit
    // K="1" offset="273.15"/>.
    for (const UnitDefinition& u : kUnits) {
      bool used = false;
      for (int i = 0; i < data->variableCount && !used; ++i)
        used = data->variables[i].unit && strcmp(data->variables[i].unit, u.name) == 0;
      if (!used) continue;
      units += std::string("    <Unit name=\"") + u.name + "\">\n      <BaseUnit";
      const struct {
        const char* name;
        int exponent;
      } exponents[] = {{"kg", u.kg}, {"m", u.m}, {"s", u.s}, {"K", u.K}};
      for (const auto& e : exponents)
        if (e.exponent) units += std::string(" ") + e.name + "=\"" + std::to_string(e.exponent) + "\"";
      if (u.offset != 0.0) units += " offset=\"" + number(u.offset) + "\"";
      units += "/>\n    </Unit>\n";
    }
    if (!units.empty()) x += "  <UnitDefinitions>\n" + units + "  </UnitDefinitions>\n";

    const ModelDefaultExperiment& e = data->experiment;
    // All four attributes are always written through number(), so a stop time of 10 appears as
    // "10".
    x += "  <DefaultExperiment startTime=\"" + number(e.startTime) + "\" stopTime=\"" + number(e.stopTime) +
         "\" tolerance=\"" + number(e.tolerance) + "\" stepSize=\"" + number(e.stepSize) + "\"/>\n";

    // ScalarVariable indices are 1-based, in table order.
    std::map<unsigned, int> stateVariable;
    // Maps each state index to its 1-based position in the table, so a derivative can name its
    // state's ScalarVariable. If state index 0 is the third entry, its derivative gets
    // derivative="3". check() guarantees that the lookup finds an entry.
    for (int i = 0; i < data->variableCount; ++i)
      if (data->variables[i].category == categoryState) stateVariable[data->variables[i].index] = i + 1;
    x += "  <ModelVariables>\n";
    for (int i = 0; i < data->variableCount; ++i) {
      const ModelVariable& v = data->variables[i];
      char vr[16];
      // The packed reference is written as an unsigned decimal.
      snprintf(vr, sizeof vr, "%u", reference(v));
      // The 1-based position is written as an XML comment to make the ModelStructure indices easy
      // to follow.
      x += "    <!-- " + std::to_string(i + 1) + " -->\n";
      x += "    <ScalarVariable name=\"" + xmlEscape(v.name) + "\" valueReference=\"" + vr + "\"";
      if (v.description) x += " description=\"" + xmlEscape(v.description) + "\"";
      x += std::string(" causality=\"") + causalityText(v.causality) + "\" variability=\"" +
           variabilityText(v.variability) + "\"";
      if (const char* initial = initialText(v.initial)) x += std::string(" initial=\"") + initial + "\"";
      x += ">\n      <Real";
      if (v.unit) x += std::string(" unit=\"") + v.unit + "\"";
      // Only states with a positive declared nominal get one; the zero left by declare() means
      // none was given.
      if (v.category == categoryState && declared.nominals[v.index] > 0.0)
        x += " nominal=\"" + number(declared.nominals[v.index]) + "\"";
      bool hasStart = v.initial == initialExact || v.initial == initialApprox || v.causality == causalityInput;
      if (hasStart) x += " start=\"" + number(*declaredStart(v)) + "\"";
      if (v.category == categoryDerivative) x += " derivative=\"" + std::to_string(stateVariable[v.index]) + "\"";
      x += "/>\n    </ScalarVariable>\n";
    }
    x += "  </ModelVariables>\n";

    x += "  <ModelStructure>\n";
    std::string outputs, derivatives, initialUnknowns;
    // Each Unknown index is the variable's 1-based position in the table. InitialUnknowns collects
    // outputs and states or derivatives whose initial is approx or calculated, plus calculated
    // parameters. An empty section is left out.
    for (int i = 0; i < data->variableCount; ++i) {
      const ModelVariable& v = data->variables[i];
      std::string unknown = "      <Unknown index=\"" + std::to_string(i + 1) + "\"/>\n";
      bool computed = v.initial == initialApprox || v.initial == initialCalculated;
      if (v.causality == causalityOutput) outputs += unknown;
      if (v.category == categoryDerivative) derivatives += unknown;
      if ((v.causality == causalityOutput && computed) || v.causality == causalityCalculatedParameter ||
          ((v.category == categoryState || v.category == categoryDerivative) && computed))
        initialUnknowns += unknown;
    }
    if (!outputs.empty()) x += "    <Outputs>\n" + outputs + "    </Outputs>\n";
    if (!derivatives.empty()) x += "    <Derivatives>\n" + derivatives + "    </Derivatives>\n";
    if (!initialUnknowns.empty()) x += "    <InitialUnknowns>\n" + initialUnknowns + "    </InitialUnknowns>\n";
    x += "  </ModelStructure>\n";
    x += "</fmiModelDescription>\n";
    return x;
  }
};

// Writes through a temporary file, so a failed run leaves no half-written
// description behind for the packaging step.
bool writeFile(const std::string& path, const std::string& text) {
  // The temporary file sits next to the target, so rename replaces the target in one step.
  std::string temporary = path + ".tmp";
  FILE* f = fopen(temporary.c_str(), "w");
  if (!f) {
    fprintf(stderr, "model_description_gen: cannot write %s: %s\n", temporary.c_str(), strerror(errno));
    return false;
  }
  bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose runs even when fwrite has failed, so the file is always closed, and a failing close
  // also counts as a failed write.
  ok = (fclose(f) == 0) && ok;
  if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
    fprintf(stderr, "model_description_gen: cannot create %s: %s\n", path.c_str(), strerror(errno));
    ok = false;
  }
  // On any failure the temporary file is removed and the earlier output file, if there is one, is
  // left as it was.
  if (!ok) remove(temporary.c_str());
  return ok;
}

}  // namespace

// Exits with 2 for wrong usage, 1 for a model without description data, declaration or table
// errors, or a failed write, and 0 on success. tvxModel is the binding that the linked model unit
// provides.
int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: model_description_gen OUTPUT.xml\n");
    return 2;
  }
  if (!tvxModel || !tvxModel->description) {
    fprintf(stderr, "model_description_gen: the linked model has no description data\n");
    return 1;
  }
  Generator g{tvxModel, tvxModel->description, {}, {}};
  g.declare();
  // A failed declaration stops the run before the table is checked.
  if (g.errors.empty()) g.check();
  if (!g.errors.empty()) {
    for (const std::string& e : g.errors) fprintf(stderr, "model_description_gen: %s\n", e.c_str());
    return 1;
  }
  return writeFile(argv[1], g.write()) ? 0 : 1;
}
