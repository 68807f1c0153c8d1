// Piece 4, sections S2 to S13: parameter bindings, nominal pressure drops,
// start values with their range checks, the bookkeeping of the initial call
// and the first initial equations (which piece 5 continues).

#include "models/toven_qiv/sections.h"

namespace toven {

SectionResult parameterBindings(const ModelArguments*) { return sectionContinue; }

SectionResult nominalPressureDrops(const ModelArguments*) { return sectionContinue; }

SectionResult startValues(const ModelArguments*) { return sectionContinue; }

SectionResult stateStartValues(const ModelArguments*) { return sectionContinue; }

SectionResult saveIterationVariables(const ModelArguments* a) {
  if (a->did->homotopyActive == 0)
    UpdateInitVars(a->time, a->X, a->XD, a->U, a->DP, a->IP, a->LP, a->F, a->Y, a->W, a->Z,
                   a->DUSER, a->IUSER, a->strings, a->did, 1);
  return sectionContinue;
}

SectionResult checkDiscreteChanges(const ModelArguments* a) {
  initializeDataNew(a->time, a->X, a->XD, a->U, a->DP, a->IP, a->LP, a->F, a->Y, a->W, a->Z,
                    a->DUSER, a->IUSER, a->strings, a->did, 0, 0);
  return sectionContinue;
}

SectionResult copyDiscreteStarts(const ModelArguments*) { return sectionContinue; }

SectionResult firstInitialEquations(const ModelArguments*) { return sectionContinue; }

}  // namespace toven
