// The cleaning-machine model's dimensions and the long lists of its data:
// relations, discrete variables, saved values, homotopy iteration variables
// and declared start values. Each list is one table of rows in its own file.
#ifndef TVX_MODELS_TOVEN_QIV_MODEL_TABLES_H
#define TVX_MODELS_TOVEN_QIV_MODEL_TABLES_H

namespace toven {

// --- Dimensions -----------------------------------------------------------
constexpr int nx = 14;    // continuous states
constexpr int nx2 = 13;   // second state count of the block hooks; nothing else reads it
constexpr int nu = 7;     // inputs
constexpr int ny = 1;     // outputs
constexpr int nw = 2200;  // auxiliaries, parameters and constants
constexpr int np = 0;     // parameters: every parameter lives in W
constexpr int nrel = 60;  // relations
constexpr int nrel2 = 59;
constexpr int nz = 2 * nrel;  // event indicators
constexpr int nonlinearSystemCount = 14;  // QNLmax
constexpr int stringSlotCount = 7;

// --- Relations (relation_table.cpp) ----------------------------------------
enum RelationOperator { opGreater, opLess, opGreaterEqual, opLessEqual };

// Plain relations change their truth value only in event evaluations; those
// inside nonlinear-system residuals use the indicator form on every pass.
enum RelationForm { relationPlain, relationIndicator };

struct RelationRow {
  const char* condition;  // the relation as the model writes it
  const char* crossing;   // the crossing function lhs - rhs as text
  RelationOperator op;
  RelationForm form;
};

// Relation k at k - 1.
extern const RelationRow relationTable[nrel];

// The runtime's two flags: the raw test is value < 0 (less) or value > 0, and
// negate inverts it.
inline int relationLess(RelationOperator op) { return op == opLess || op == opGreaterEqual; }
inline int relationNegate(RelationOperator op) { return op == opGreaterEqual || op == opLessEqual; }

// First of the two event indicators of relation k.
inline int relationIndicatorIndex(int k) { return 2 * k - 2; }

// --- Discrete variables (initial_data_tables.cpp) ---------------------------
constexpr int discreteCount = 9;

struct DiscreteRow {
  const char* name;   // as the change message prints it
  int w;              // where the value lives
  int preSlot;        // its pre-value in discretePre
  double initialPre;  // the pre-value set at an initial call
};

// In the order of the change check.
extern const DiscreteRow discreteTable[discreteCount];

// --- Saved values (initial_data_tables.cpp) ---------------------------------
constexpr int savedValueCount = 25;

// The two pairs of event time stamps. Pair A is (eventTime, lastEventTime);
// pair B is (eventTimeB, lastEventTimeB), which the final piece's texts call
// (auxEventTime, auxLastEventTime). Every saved value belongs to one pair and
// moves with its stamps.
enum StampPair { stampPairA, stampPairB };

// The two sets of saved values: savedValues[savedPrevious] holds the values
// at the pair's earlier stamp, savedValues[savedLatest] those at its latest
// stamp. (The final piece's texts call these sets "A" and "B"; here A and B
// name only the stamp pairs.)
enum SavedSet { savedPrevious = 0, savedLatest = 1 };

enum SavedSource { sourceW, sourceF };

struct SavedValueRow {
  SavedSource source;
  int index;           // into W or F
  StampPair pair;
  double reinitValue;  // stored instead of the current value during a re-initialisation
};

extern const SavedValueRow savedValueTable[savedValueCount];

// --- Homotopy iteration variables (initial_data_tables.cpp) -----------------
constexpr int initVarCount = 11;

// The W slots of the initialisation systems' iteration variables, in slot order.
extern const int initVarTable[initVarCount];

// --- Constants of W (sections_constants.cpp) --------------------------------
// The values the constant section writes, one table per component stretch
// of W; the stretch's piece writes it.
struct ConstantRow {
  int w;
  double value;
};

struct ConstantStretch {
  const char* component;
  int first;  // the component's stretch of W
  int last;
  int piece;  // 1 to 4: the piece of the constant section that writes it
  const ConstantRow* rows;
  int count;
};

extern const ConstantStretch constantStretches[];
extern const int constantStretchCount;

// --- Pipes with a parameterised flow model (sections_piece4.cpp) ------------
constexpr int pipeFlowCount = 6;

// A pipe's nominal flow, its small flow and its nominal frictional pressure
// drop, with the fixed arguments of that drop (diameter 0.2, cross section
// 0.031415926535897934, roughness 2.5E-05 and Re_turbulent 4000 for all).
struct PipeFlowRow {
  const char* mFlowNominalName;
  const char* dpFricNominalName;
  const char* pressureLossCall;  // the call's Modelica text
  int mFlowNominal;              // W slots
  int mFlowSmall;
  int dpFricNominal;
  double rho;  // of the medium, on both sides
  double mu;
  double length;
};

extern const PipeFlowRow pipeFlowTable[pipeFlowCount];

// --- Declarations (declarations.cpp) ----------------------------------------
struct StateDeclaration {
  double start;
  double nominal;  // 0: none declared; replaces the FMI layer's preset 1.0
};

extern const StateDeclaration stateDeclarations[nx];

}  // namespace toven

#endif
