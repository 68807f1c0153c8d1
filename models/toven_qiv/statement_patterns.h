// The recurring statements of the model's equations as shared helpers: range
// checks, assertions, solved scalar equations, the call text of compiled
// functions, relations and the mixing of stream variables. Guarded divisions
// and inverses are the runtime's divGuarded and invGuarded, called with the
// operands' source texts.
#ifndef TVX_MODELS_TOVEN_QIV_STATEMENT_PATTERNS_H
#define TVX_MODELS_TOVEN_QIV_STATEMENT_PATTERNS_H

#include "models/toven_qiv/model_data.h"

namespace toven {

// --- Range checks -----------------------------------------------------------
// The declared min and max of a variable, each with its text as the model
// prints it in the condition ("... >= 0.0").
struct Bounds {
  bool hasMin;
  double min;
  const char* minText;
  bool hasMax;
  double max;
  const char* maxText;
};

// The bounds the model's variables share.
constexpr Bounds boundsPressure = {true, 0.0, "0.0", true, 100000000.0, "100000000.0"};
constexpr Bounds boundsDensity = {true, 0.0, "0.0", true, 100000.0, "100000.0"};
constexpr Bounds boundsMassFlow = {true, -100000.0, "-100000.0", true, 100000.0, "100000.0"};
constexpr Bounds boundsSpecificEnthalpy = {true, -10000000000.0, "-10000000000.0", true,
                                           10000000000.0, "10000000000.0"};
constexpr Bounds boundsSpecificEnergy = {true, -100000000.0, "-100000000.0", true, 100000000.0,
                                         "100000000.0"};
constexpr Bounds boundsSimpleMediumT = {true, 273.15, "273.15", true, 373.15, "373.15"};
constexpr Bounds boundsMassFraction = {true, 0.0, "0.0", true, 1.0, "1.0"};
constexpr Bounds boundsNonNegative = {true, 0.0, "0.0", false, 0, nullptr};
constexpr Bounds boundsTemperature = {true, 1.0, "1.0", true, 10000.0, "10000.0"};
constexpr Bounds boundsMoistAirT = {true, 190.0, "190.0", true, 647.0, "647.0"};
constexpr Bounds boundsForwardMassFlow = {true, 0.0, "0.0", true, 100000.0, "100000.0"};
constexpr Bounds boundsGasConstant = {true, 0.0, "0.0", true, 10000000.0, "10000000.0"};
// Flows bounded on one side: the condensate only leaves the condenser, and
// an ideal source's flow has no practical lower bound.
constexpr Bounds boundsMassFlowOut = {true, -100000.0, "-100000.0", true, 0.0, "0.0"};
constexpr Bounds boundsMassFlowOpenBelow = {true, -1e60, "-1E+60", true, 100000.0, "100000.0"};
constexpr Bounds boundsMolarMass = {true, 0.001, "0.001", true, 0.25, "0.25"};
constexpr Bounds boundsHeatFlow = {true, -100000000.0, "-100000000.0", true, 100000000.0,
                                   "100000000.0"};
// Connector flows bounded on the side a flow model limits, or not at all.
constexpr Bounds boundsMassFlowFree = {true, -1E+60, "-1E+60", true, 1E+60, "1E+60"};
constexpr Bounds boundsMassFlowInto = {true, -100000.0, "-100000.0", true, 1E+60, "1E+60"};

// The min and max attributes of the variable name with value v: a violated
// bound (a NaN violates both) raises "Value for variable, with min/max, is: "
// with the value and the condition "name >= min" or "name <= max" through
// TarvexAssert, which leaves the evaluation. Then PopAllMarks.
void checkRange(double v, const char* name, const Bounds& bounds);

// One row of a list of range checks on W.
struct RangeCheckRow {
  const char* name;
  int w;
  const Bounds* bounds;
};
void checkRanges(const double* W, const RangeCheckRow* rows, int count);

// --- Start values -------------------------------------------------------------
// One start value of a list: the variable, its value and, when it has bounds,
// its name and bounds (checked right after the assignment).
struct StartValueRow {
  NlSlot variable;
  double value;
  const char* name;
  const Bounds* bounds;  // null: no range check
};
void assignStartValues(const ModelArguments* a, const StartValueRow* rows, int count);

// --- Assertions -------------------------------------------------------------
// The failing end of a Modelica assert: the caller has found the condition
// false and evaluated it once more (its relations included) into
// conditionValue. The message is the concatenation of the pieces (String()
// values converted by the caller); TarvexAssert raises it when
// conditionValue is 0. Then PopAllMarks.
void failAssertion(int conditionValue, const char* conditionText, const char* const* pieces,
                   int pieceCount);

// --- Validity ranges written as two relations ------------------------------
// assert(v >= low and v <= high, message) of a medium: relation
// lowRelation compares v with low, highRelation (evaluated only when the
// first holds) v with high. When not both hold they are evaluated once more,
// and TarvexAssert gets their conjunction, the condition text and the message
// messageBefore + String(v) + messageAfter. Then PopAllMarks.
struct RangeAssertion {
  int lowRelation;
  double low;
  int highRelation;
  double high;
  const char* condition;
  const char* messageBefore;
  const char* messageAfter;
};
void assertRange(const ModelArguments* a, double v, const RangeAssertion& r);

// The texts of a simple medium's temperature assertion: the condition on the
// variable name, and the message around String(T), with low, high and the
// medium's name as the model prints them.
#define TVX_MEDIUM_T_CONDITION(name, low, high) name " >= " low " and " name " <= " high
#define TVX_MEDIUM_T_MESSAGE_BEFORE "\nTemperature T (= "
#define TVX_MEDIUM_T_MESSAGE_AFTER(low, high, medium)                                       \
  " K) is not\nin the allowed range (" low " K <= T <= " high " K)\nrequired from medium " \
  "model \"" medium "\".\n"

// assert(p >= 0.0, message) of a simple medium on relation k: when it fails,
// the relation is evaluated once more and "Pressure (= " String(p) " Pa) of
// medium \"" medium "\" is negative\n(Temperature = " String(T) " K)" is
// raised. Then PopAllMarks.
struct PressureAssertion {
  int relation;
  const char* condition;
  const char* medium;
};
void assertPressure(const ModelArguments* a, double p, double T, const PressureAssertion& r);

// --- Solved scalar equations x = num / den ----------------------------------
struct ScalarEquationText {
  const char* name;         // the variable solved for
  const char* numerator;    // the numerator's Modelica text
  const char* denominator;  // the denominator's Modelica text
};

// Parameter and constant sections (and the homotopy-simplified blocks): a
// zero den is "always singular", raised as an error.
void solveScalarParameter(double* x, double num, double den, const ScalarEquationText& text);

// Initial and dynamic sections: a zero den with a non-zero num is a
// "Singular inconsistent scalar system" error; 0/0 keeps x and notes the
// minimum-norm solution when messageFlags asks for it.
void solveScalarEquation(double* x, double num, double den, const ScalarEquationText& text,
                         const int* IUSER);

// --- Calls of compiled functions ---------------------------------------------
// The call's Modelica text becomes the bottom of the stack of functions, so
// that an error inside the call names it; endCall empties the stack again
// (as PopAllMarks does).
void beginCall(const char* callText);
void endCall();

// --- Relations (relations.cpp) -------------------------------------------------
// Stores max(nominal, |lhs|) into *scale (nominal for a NaN lhs) and returns
// lhs - rhs.
double ComputeCrossing(double lhs, double rhs, double nominal, double* scale);

// Relation k in an event evaluation: the runtime's relation with hysteresis
// on the block's slots of k.
void EvaluateRelationDid(Did* did, const char* condition, const char* crossing, int k,
                         int messageFlags, int less, int negate);

// Relation k inside a nonlinear-system residual, on every pass: writes its two
// event indicators and returns its truth value.
int EvaluateRelationIndicatorDid(Did* did, const char* condition, const char* crossing, double* Z,
                                 int k, int demandIs4, double time, int messageFlags, int less,
                                 int negate);

// Relation k of relationTable at a use site, in the form the table gives it:
// computes the crossing value lhs - rhs (nominal 1), lets the runtime update
// the truth value (plain relations only in event evaluations), writes the
// event indicators Z[2k-2] and Z[2k-1] and returns the truth value.
int relation(const ModelArguments* a, int k, double lhs, double rhs);

// The assertion of a flow source with one port: relation k, "abs(sum({abs(
// m_flow)})-max({abs(m_flow)})) <= 1E-60", must hold, else "FlowSource only
// supports one connection with flow". Then PopAllMarks.
void flowSourceAssertion(const ModelArguments* a, int k, double m_flow);

// --- Mixing of stream variables ---------------------------------------------
// The regularisation weight of the summed outflow s of a junction: 1 above
// 1e-10, a cubic step from 0 to 1 on (0, 1e-10], else 0.
double streamAlpha(double s);

// d alpha / d s: the slope of the cubic step, 0 outside (0, 1e-10].
double streamAlphaSlope(double s);

// A mixing kept in the data block ("stream_alphaN"): the summed outflow of
// its junction and the weight made of it.
void mixingWeight(StreamMixing* mix, double outflowSum);
// The same for one connection with mass flow m, whose flow either way counts.
void connectionWeight(StreamMixing* mix, double m);

// The weight of a connection with outflow max(-m, 0): alpha * outflow +
// (1 - alpha) * 1e-10.
double streamWeight(double alpha, double outflow);

// The mixed value sum(w_i v_i) * (1 / sum(w_i)), the inverse guarded with the
// text of the sum.
double streamMixInverse(int n, const double* weights, const double* values, const char* sumText);

// The mixed value sum(w_i v_i) / sum(w_i), the division guarded with the texts
// of numerator and denominator.
double streamMixDivide(int n, const double* weights, const double* values,
                       const char* numeratorText, const char* denominatorText);

// The value carried by one connection with mass flow m: vOut while the flow
// leaves (m < 0), vIn while it enters, mixed by the regularisation weight
// alpha around zero flow. The division is guarded with the texts of numerator
// and denominator.
double connectionMix(double alpha, double m, double vOut, double vIn, const char* numeratorText,
                     const char* denominatorText);

// --- Pipe flow laws -----------------------------------------------------------
// The fixed arguments of massFlowRate_dp_staticHead_Unique50 for one pipe:
// everything but the pressure difference and the two densities.
struct PipeFlowLaw {
  double mu_a;
  double mu_b;
  double length;
  double diameter;
  double g_times_height_ab;
  double crossArea;
  double roughness;
  double dp_small;
  double Re_turbulent;
};

// The call texts of one use of a pipe's flow law: the call itself and its
// ":der" calls along dp, rho_a and rho_b (seed 1.0 there, 0.0 elsewhere).
struct PipeFlowCall {
  const char* flow;
  const char* partial[3];
};

// Which argument a derivative of the flow law is taken along.
enum PipeFlowArgument { alongDp = 0, alongRhoA = 1, alongRhoB = 2 };

// The pipe's mass flow at the pressure difference dp and the densities of its
// two ends.
double pipeFlow(const PipeFlowLaw& law, const PipeFlowCall& call, double dp, double rho_a,
                double rho_b);

// The partial derivative of the flow law along one argument.
double pipeFlowPartial(const PipeFlowLaw& law, const PipeFlowCall& call, double dp, double rho_a,
                       double rho_b, PipeFlowArgument along);

// --- Indices held in Reals ----------------------------------------------------
// An index read from a Real: truncated, and -1 (out of every range) where no
// int holds it.
int truncatedIndex(double v);

// --- The chamber air's medium assertions ----------------------------------
// Asserted wherever the chamber air's temperature or water loading is set.
extern const RangeAssertion moistAirTemperatureRange;
extern const RangeAssertion simpleAirTemperatureRange;
extern const RangeAssertion waterLoadingMassFraction;

}  // namespace toven

#endif
