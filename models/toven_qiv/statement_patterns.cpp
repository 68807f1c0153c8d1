/*
 * Implements the statement helpers the model's equations share: range checks and start-value
 * assignment that report through TarvexAssert, assertions that evaluate their relations a second
 * time before failing, scalar solves x = num / den with an error or a note on a zero denominator,
 * the one-entry call stack around compiled flow-law calls, and the regularised mixing of stream
 * variables. Each check calls PopAllMarks on the passing path as well as the failing one. pipeFlow
 * and pipeFlowPartial put beginCall and endCall around the flow law, so an error raised inside it
 * names the call text. Mixing runs streamAlpha on a junction's summed outflow, streamWeight for
 * each connection, and then streamMixInverse or streamMixDivide over the weights.
 */
#include "models/toven_qiv/statement_patterns.h"

#include <limits.h>

namespace toven {

namespace {

const char* const rangeMessage = "Value for variable, with min/max, is: ";

// Builds the texts in the temporary pools, only when the check has failed.
void failRange(double v, const char* name, const char* comparison, const char* boundText) {
  // For v = -3 on a variable p with boundsPressure, the condition reads "p >= 0.0".
  const char* condition = StringConcatenate(StringConcatenate(name, comparison), boundText);
  TarvexAssert(0, condition, StringConcatenate(rangeMessage, RealToStringWidth(v, 1, 10)));
}

}  // namespace

void checkRange(double v, const char* name, const Bounds& bounds) {
  // Negated comparisons, so a NaN fails both tests.
  if (bounds.hasMin && !(v >= bounds.min)) failRange(v, name, " >= ", bounds.minText);
  if (bounds.hasMax && !(v <= bounds.max)) failRange(v, name, " <= ", bounds.maxText);
  // Runs whether or not a bound failed.
  PopAllMarks();
}

void checkRanges(const double* W, const RangeCheckRow* rows, int count) {
  // Every row needs non-null bounds, because they are dereferenced without a test.
  for (int i = 0; i < count; ++i) checkRange(W[rows[i].w], rows[i].name, *rows[i].bounds);
}

void assignStartValues(const ModelArguments* a, const StartValueRow* rows, int count) {
  for (int i = 0; i < count; ++i) {
    const StartValueRow& r = rows[i];
    *nlSlotAddress(a, r.variable) = r.value;
    if (r.bounds) checkRange(r.value, r.name, *r.bounds);
  }
}

void failAssertion(int conditionValue, const char* conditionText, const char* const* pieces,
                   int pieceCount) {
  const char* message = "";
  // Pieces are appended left to right in the order given.
  for (int i = 0; i < pieceCount; ++i) message = StringConcatenate(message, pieces[i]);
  TarvexAssert(conditionValue, conditionText, message);
  PopAllMarks();
}

namespace {

int bothRelationsHold(const ModelArguments* a, double v, const RangeAssertion& r) {
  return relation(a, r.lowRelation, v, r.low) && relation(a, r.highRelation, v, r.high);
}

}  // namespace

void assertRange(const ModelArguments* a, double v, const RangeAssertion& r) {
  // The pass path does no string work and only pops the marks.
  if (bothRelationsHold(a, v, r)) {
    PopAllMarks();
    return;
  }
  // The second evaluation is what TarvexAssert receives as the condition's value.
  const int holds = bothRelationsHold(a, v, r);
  const char* pieces[] = {r.messageBefore, RealToStringDefault(v, 1, 0), r.messageAfter};
  failAssertion(holds, r.condition, pieces, 3);
}

void assertPressure(const ModelArguments* a, double p, double T, const PressureAssertion& r) {
  if (relation(a, r.relation, p, 0.0)) {
    PopAllMarks();
    return;
  }
  const int holds = relation(a, r.relation, p, 0.0);
  const char* pieces[] = {"Pressure (= ",
                          RealToStringDefault(p, 1, 0),
                          " Pa) of medium \"",
                          r.medium,
                          "\" is negative\n(Temperature = ",
                          RealToStringDefault(T, 1, 0),
                          " K)"};
  failAssertion(holds, r.condition, pieces, 7);
}

void solveScalarParameter(double* x, double num, double den, const ScalarEquationText& text) {
  // Only an exact zero counts as singular; a tiny den still divides.
  if (den != 0) {
    *x = num / den;
    return;
  }
  SolveScalarError(text.name, text.numerator, text.denominator, num, den, 3);
}

void solveScalarEquation(double* x, double num, double den, const ScalarEquationText& text,
                         const int* IUSER) {
  // For num = 0 and den = 0, *x keeps its previous value, and a note is written only when the
  // minimum-norm flag is set in IUSER.
  if (den != 0) {
    *x = num / den;
  } else if (num != 0) {
    SolveScalarError(text.name, text.numerator, text.denominator, num, den, 2);
  } else if (IUSER[BS_messageFlags] & MF_minimumNormNotes) {
    SolveScalarWarning(text.name, *x);
  }
}

void beginCall(const char* callText) {
  ThreadData* td = ZUL_GetThreadData();
  // Without thread data, no call text is recorded.
  if (!td) return;
  td->callNode.name = callText;
  td->callNode.next = nullptr;
  // The stack is a single node kept inside the thread data, so a nested beginCall replaces the
  // outer text instead of stacking on it.
  td->functionStack = &td->callNode;
  td->stackAux = 0;
}

void endCall() {
  ThreadData* td = ZUL_GetThreadData();
  if (!td) return;
  td->functionStack = nullptr;
  td->stackAux = 0;
}

double streamAlpha(double s) {
  if (s > 1e-10) return 1.0;
  // This is x² (3 - 2x) with x = s·1e10: for s = 5e-11 it gives 0.25·2 = 0.5, and at s = 1e-10 it
  // gives 1, which meets the upper branch.
  if (s > 0) return (s * 10000000000.0) * (s * 10000000000.0) * (3.0 - s * 20000000000.0);
  return 0.0;
}

double streamAlphaSlope(double s) {
  // A NaN s fails s > 0 and gets slope 0.
  if (s > 1e-10 || !(s > 0)) return 0.0;
  // At s = 5e-11 this gives 2e10 - 0.5e10 = 1.5e10, which is 1.5 (the step's slope at x = 0.5)
  // times 1e10.
  return 2e20 * s * (3.0 - 2e10 * s) - 2e10 * (1e10 * s) * (1e10 * s);
}

void mixingWeight(StreamMixing* mix, double outflowSum) {
  mix->outflowSum = outflowSum;
  mix->alpha = streamAlpha(outflowSum);
}

void connectionWeight(StreamMixing* mix, double m) {
  // The two max terms add up to |m|, so m = -2 gives an outflow sum of 2.
  mixingWeight(mix, scalarMax(-m, 0.0) + scalarMax(m, 0.0));
}

// With alpha = 0.5 and outflow 0, the weight is 5e-11, not zero.
double streamWeight(double alpha, double outflow) { return alpha * outflow + (1 - alpha) * 1e-10; }

namespace {

// Left to right from the first term, as the equations write them (n >= 1).
double weightedSum(int n, const double* weights, const double* values) {
  // Reads weights[0] and values[0] unconditionally, so n = 0 is out of range.
  double sum = weights[0] * values[0];
  for (int i = 1; i < n; ++i) sum += weights[i] * values[i];
  return sum;
}

double sumOf(int n, const double* weights) {
  double sum = weights[0];
  for (int i = 1; i < n; ++i) sum += weights[i];
  return sum;
}

}  // namespace

double streamMixInverse(int n, const double* weights, const double* values, const char* sumText) {
  return weightedSum(n, weights, values) * invGuarded(sumOf(n, weights), sumText);
}

double streamMixDivide(int n, const double* weights, const double* values,
                       const char* numeratorText, const char* denominatorText) {
  return divGuarded(weightedSum(n, weights, values), numeratorText, sumOf(n, weights),
                    denominatorText);
}

double connectionMix(double alpha, double m, double vOut, double vIn, const char* numeratorText,
                     const char* denominatorText) {
  // The first weight comes from the outflow max(-m, 0) and pairs with vOut. For m = -2 and alpha =
  // 1 the weights are {2, 0}, so the result is vOut.
  const double weights[2] = {streamWeight(alpha, scalarMax(-m, 0.0)),
                             streamWeight(alpha, scalarMax(m, 0.0))};
  const double values[2] = {vOut, vIn};
  return streamMixDivide(2, weights, values, numeratorText, denominatorText);
}

double pipeFlow(const PipeFlowLaw& law, const PipeFlowCall& call, double dp, double rho_a,
                double rho_b) {
  beginCall(call.flow);
  const double m_flow = massFlowRate_dp_staticHead_Unique50(
      dp, rho_a, rho_b, law.mu_a, law.mu_b, law.length, law.diameter, law.g_times_height_ab,
      law.crossArea, law.roughness, law.dp_small, law.Re_turbulent);
  endCall();
  return m_flow;
}

double pipeFlowPartial(const PipeFlowLaw& law, const PipeFlowCall& call, double dp, double rho_a,
                       double rho_b, PipeFlowArgument along) {
  beginCall(call.partial[along]);
  // Exactly one of the first three seeds is 1.0. The nine zero seeds that follow match the nine
  // fields of PipeFlowLaw.
  const double derivative = massFlowRate_dp_staticHead_Unique50_der(
      dp, rho_a, rho_b, law.mu_a, law.mu_b, law.length, law.diameter, law.g_times_height_ab,
      law.crossArea, law.roughness, law.dp_small, law.Re_turbulent, along == alongDp ? 1.0 : 0.0,
      along == alongRhoA ? 1.0 : 0.0, along == alongRhoB ? 1.0 : 0.0, 0.0, 0.0, 0.0, 0.0, 0.0,
      0.0, 0.0, 0.0, 0.0);
  endCall();
  return derivative;
}

int truncatedIndex(double v) {
  // Both bounds are exclusive, so truncation toward zero always lands inside int: -2147483648.5
  // becomes INT_MIN. A NaN fails both tests and gives -1. For example, 3.7 gives 3 and -0.5 gives
  // 0.
  return v > INT_MIN - 1.0 && v < INT_MAX + 1.0 ? static_cast<int>(v) : -1;
}

}  // namespace toven
