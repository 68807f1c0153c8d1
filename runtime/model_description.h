#ifndef TVX_RUNTIME_MODEL_DESCRIPTION_H
#define TVX_RUNTIME_MODEL_DESCRIPTION_H

// What a model unit's modelDescription.xml says about the model: its
// variables with their value references, and its default experiment. Each
// model fills one ModelDescriptionData beside its ModelInterface; the build
// writes the model description from it, from the interface's identifier, GUID
// and dimensions, and from the model's declared start values, so the archive
// and the library cannot disagree.

enum VariableCausality {
  causalityParameter,
  causalityCalculatedParameter,
  causalityInput,
  causalityOutput,
  causalityLocal,
  causalityIndependent
};

enum VariableVariability {
  variabilityConstant,
  variabilityFixed,
  variabilityTunable,
  variabilityDiscrete,
  variabilityContinuous
};

enum VariableInitial {
  initialNone,  // the attribute is left out
  initialExact,
  initialApprox,
  initialCalculated
};

// One Real variable an importer may reach. Its value reference is
// demandLevel << 28 | category << 24 | index (runtime/value_reference.h); a
// variable of the derivatives category is the derivative of the state with
// the same index.
struct ModelVariable {
  const char* name;
  const char* description;  // null: none
  unsigned demandLevel;     // what must be evaluated before the value is read
  unsigned category;        // VariableCategory
  unsigned index;           // into the category's array
  VariableCausality causality;
  VariableVariability variability;
  VariableInitial initial;  // exact and approx take the declared start value
  const char* unit = nullptr;  // null: none; else one of the units the description defines
};

struct ModelDefaultExperiment {
  double startTime;
  double stopTime;
  double tolerance;
  double stepSize;
};

struct ModelDescriptionData {
  const char* modelName;
  const char* description;
  const ModelVariable* variables;
  int variableCount;
  ModelDefaultExperiment experiment;
};

#endif
