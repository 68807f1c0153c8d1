#include "models/toven_qiv/statement_patterns.h"

namespace toven {

namespace {

const char* const rangeMessage = "Value for variable, with min/max, is: ";

// Builds the texts in the temporary pools, only when the check has failed.
void failRange(double v, const char* name, const char* comparison, const char* boundText) {
  const char* condition = StringConcatenate(StringConcatenate(name, comparison), boundText);
  TarvexAssert(0, condition, StringConcatenate(rangeMessage, RealToStringWidth(v, 1, 10)));
}

}  // namespace

void checkRange(double v, const char* name, const Bounds& bounds) {
  if (bounds.hasMin && !(v >= bounds.min)) failRange(v, name, " >= ", bounds.minText);
  if (bounds.hasMax && !(v <= bounds.max)) failRange(v, name, " <= ", bounds.maxText);
  PopAllMarks();
}

void checkRanges(const double* W, const RangeCheckRow* rows, int count) {
  for (int i = 0; i < count; ++i) checkRange(W[rows[i].w], rows[i].name, *rows[i].bounds);
}

void failAssertion(int conditionValue, const char* conditionText, const char* const* pieces,
                   int pieceCount) {
  const char* message = "";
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
  if (bothRelationsHold(a, v, r)) {
    PopAllMarks();
    return;
  }
  const int holds = bothRelationsHold(a, v, r);
  const char* pieces[] = {r.messageBefore, RealToStringDefault(v, 1, 0), r.messageAfter};
  failAssertion(holds, r.condition, pieces, 3);
}

void solveScalarParameter(double* x, double num, double den, const ScalarEquationText& text) {
  if (den != 0) {
    *x = num / den;
    return;
  }
  SolveScalarError(text.name, text.numerator, text.denominator, num, den, 3);
}

void solveScalarEquation(double* x, double num, double den, const ScalarEquationText& text,
                         const int* IUSER) {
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
  if (!td) return;
  td->callNode.name = callText;
  td->callNode.next = nullptr;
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
  if (s > 0) return (s * 10000000000.0) * (s * 10000000000.0) * (3.0 - s * 20000000000.0);
  return 0.0;
}

double streamWeight(double alpha, double outflow) { return alpha * outflow + (1 - alpha) * 1e-10; }

namespace {

// Left to right from the first term, as the equations write them (n >= 1).
double weightedSum(int n, const double* weights, const double* values) {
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

}  // namespace toven
