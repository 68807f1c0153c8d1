// Piece 6, sections S25 to S37: the extended initialisation, the end of
// initialisation, the dynamic levels (outputs, derivatives, auxiliaries) and
// the closing section that runs on every call.

#include "models/toven_qiv/sections.h"

namespace toven {

SectionResult extendedInitialSystem1(const ModelArguments*) { return sectionContinue; }

SectionResult mixingWeightSimplified(const ModelArguments*) { return sectionContinue; }

SectionResult extendedInitialSystem2(const ModelArguments*) { return sectionContinue; }

SectionResult condenserMixingWeight(const ModelArguments*) { return sectionContinue; }

SectionResult extendedInitialSystem3(const ModelArguments*) { return sectionContinue; }

SectionResult discreteFromSavedValues(const ModelArguments*) { return sectionContinue; }

// The bookkeeping of the end of initialisation runs as if outside the initial
// call; a global homotopy that has not reached lambda 1 asks the evaluation
// entry for its next step.
SectionResult endOfInitialization(const ModelArguments* a) {
  Did* did = a->did;
  did->initialCall = 0;
  initializeDataNew(a->time, a->X, a->XD, a->U, a->DP, a->IP, a->LP, a->F, a->Y, a->W, a->Z,
                    a->DUSER, a->IUSER, a->strings, did, 2, optionalEvent(a));
  did->initialCall = 1;
  if (did->homotopyActive && did->lambda < 1) {
    if (did->errorFlag == 0) did->errorFlag = qiHomotopyStepAccepted;
    return sectionLeavePiece;
  }
  did->homotopyActive = 0;
  did->lambda = 1.0;
  return sectionContinue;
}

SectionResult outputSection(const ModelArguments*) { return sectionContinue; }

SectionResult derivativeSection(const ModelArguments*) { return sectionContinue; }

SectionResult auxiliarySection(const ModelArguments*) { return sectionContinue; }

SectionResult closingSection(const ModelArguments* a) {
  initializeDataNew(a->time, a->X, a->XD, a->U, a->DP, a->IP, a->LP, a->F, a->Y, a->W, a->Z,
                    a->DUSER, a->IUSER, a->strings, a->did, 1, optionalEvent(a));
  PopAllMarks();
  return sectionContinue;
}

}  // namespace toven
