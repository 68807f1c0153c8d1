#ifndef TVX_RUNTIME_STEP_PREDICTION_H
#define TVX_RUNTIME_STEP_PREDICTION_H

// Step-size prediction for fixed-step (inline) integration: from the history
// of the event indicators it predicts a zero crossing within the next two
// steps and shortens the next step to end near it, the one after making up
// the difference. The step-size factor goes to S[1] and the derivatives
// F[0..count-1] are scaled by it.
//
// The prediction keeps process-wide state: it serves one instance evaluated
// at a time, and every initial call starts it afresh.

struct Did;

// Z holds the 2 nrel event indicators; flags (the BasicStruct) is not used.
void CheckForEvents(Did* did, double time, int initialCall, int eventEvaluation, const double* Z,
                    int nrel, double* F, int count, double* S, int* flags);

#endif
