#ifndef TVX_RUNTIME_RELATIONS_H
#define TVX_RUNTIME_RELATIONS_H

// Relations of generated code (x > c and its siblings) with hysteresis. The
// result is decided from the crossing value (lhs - rhs) and held stable near
// zero by a per-relation offset; a changed result is reported so that the
// caller starts an event iteration, and logged when the run's message flags
// ask for event messages.
//
// Kind: the raw test is value < 0 when less is 1 and value > 0 when less is 0;
// negate inverts it. ">" is (0, 0), "<" (1, 0), ">=" (1, 1), "<=" (0, 1).
// k is the relation's number (from 1) for the event log.

// Bits of the state word of an indicator relation.
enum RelationStateBits {
  RS_result = 1,
  RS_hysteresis = 2,      // the crossing value was above 0.1 in magnitude
  RS_seenDifferent = 4,   // another result was seen while indicators were evaluated
  RS_savedResult = 16,    // saved copy of the result ...
  RS_savedHysteresis = 32,  // ... and of the hysteresis bit
  RS_savedValid = 64
};

// Relation of an equation section: updates *state (0 or 1), *offset and
// *signedEps; sets *eventFlag (and *secondFlag when given) when the result
// changed outside the initial call. Its event indicators are value - *offset.
void EvaluateRelation(const char* conditionText, const char* expressionText, int* state,
                      double* offset, double* signedEps, double eps, double value, int initialCall,
                      int messageFlags, int* eventFlag, int* secondFlag, int less, int negate,
                      int active, double growthLimit, int allowGrowth, int k);

// Relation inside a nonlinear system: as above with the state bits, and it
// writes both indicators of its pair, sets *active and sets *changed when the
// result changed. Returns the result. time is not used.
int EvaluateRelationIndicator(const char* conditionText, const char* expressionText, int* state,
                              double* offset, double* signedEps, double eps, double value,
                              double* indicators, int initialCall, int eventEvaluation,
                              int indicatorDemand, int messageFlags, int* changed, int less,
                              int negate, int* active, double growthLimit, int allowGrowth,
                              double time, int firstRestart, int k);

#endif
