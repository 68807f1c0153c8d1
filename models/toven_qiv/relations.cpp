// The model side of relations: crossing values, the two wrappers that hand a
// relation's slots of the data block to the runtime, the use site of a
// relation of the relation table, and the flow sources' assertion built on
// one.

#include <math.h>

#include "models/toven_qiv/statement_patterns.h"

namespace toven {

namespace {

// Every relation of this model compares against the nominal 1.
const double relationNominal = 1.0;
// The hysteresis may grow up to this multiple of the scale, and only after
// five restarts of an event iteration.
const double growthLimitFactor = 1e-4;
const int growthRestarts = 5;

RelationSlot* slotOf(Did* did, int k) { return &modelData(did)->relations[k - 1]; }

}  // namespace

double ComputeCrossing(double lhs, double rhs, double nominal, double* scale) {
  if (lhs > nominal)
    *scale = lhs;
  else if (-lhs > nominal)
    *scale = -lhs;
  else
    *scale = nominal;
  return lhs - rhs;
}

void EvaluateRelationDid(Did* did, const char* condition, const char* crossing, int k,
                         int messageFlags, int less, int negate) {
  RelationSlot* r = slotOf(did, k);
  EvaluateRelation(condition, crossing, &r->state, &r->offset, &r->signedEpsilon,
                   did->eventEpsilonFactor * r->scale, r->value, did->initialCall, messageFlags,
                   &did->eventIterationNeeded, &did->eventChanged, less, negate, r->active,
                   growthLimitFactor * r->scale, did->restartIteration > growthRestarts, k);
}

int EvaluateRelationIndicatorDid(Did* did, const char* condition, const char* crossing, double* Z,
                                 int k, int demandIs4, double time, int messageFlags, int less,
                                 int negate) {
  RelationSlot* r = slotOf(did, k);
  int changed = 0;
  int result = EvaluateRelationIndicator(
      condition, crossing, &r->state, &r->offset, &r->signedEpsilon, did->eventEpsilonFactor,
      r->value, &Z[relationIndicatorIndex(k)], did->initialCall, did->eventEvaluation, demandIs4,
      messageFlags, &changed, less, negate, &r->active, growthLimitFactor,
      did->restartIteration > growthRestarts, time, did->restartIteration == 1, k);
  if (changed) {
    did->eventIterationNeeded = 1;
    did->relationChanged = 1;
  }
  return result;
}

int relation(const ModelArguments* a, int k, double lhs, double rhs) {
  const RelationRow& row = relationTable[k - 1];
  Did* did = a->did;
  RelationSlot* r = slotOf(did, k);
  const int messageFlags = a->IUSER[BS_messageFlags];
  r->value = ComputeCrossing(lhs, rhs, relationNominal, &r->scale);
  if (row.form == relationIndicator)
    return EvaluateRelationIndicatorDid(did, row.condition, row.crossing, a->Z, k,
                                        *a->idemand == demandAll, *a->time, messageFlags,
                                        relationLess(row.op), relationNegate(row.op));
  if (did->eventEvaluation)
    EvaluateRelationDid(did, row.condition, row.crossing, k, messageFlags, relationLess(row.op),
                        relationNegate(row.op));
  const int z = relationIndicatorIndex(k);
  a->Z[z] = r->value - r->offset;
  a->Z[z + 1] = a->Z[z];
  r->active = 1;
  return r->state != 0;
}

namespace {

// abs(sum(v) - max(v)) over the one-element vector {abs(m_flow)}.
double flowSourceCrossing(double m_flow) {
  const RealArray v = RealVectorOfScalars(1, fabs(m_flow));
  return fabs(RealSum(v) - RealMax(v));
}

}  // namespace

void flowSourceAssertion(const ModelArguments* a, int k, double m_flow) {
  if (!relation(a, k, flowSourceCrossing(m_flow), 1e-60)) {
    const char* const message = "FlowSource only supports one connection with flow";
    failAssertion(relation(a, k, flowSourceCrossing(m_flow), 1e-60),
                  relationTable[k - 1].condition, &message, 1);
  }
  PopAllMarks();
}

}  // namespace toven
