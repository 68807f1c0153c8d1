// Piece 4, sections S2 to S13: parameter bindings, nominal pressure drops,
// start values with their range checks, the bookkeeping of the initial call
// and the first initial equations (which piece 5 continues).

#include "models/toven_qiv/sections.h"

namespace toven {

SectionResult parameterBindings(const ModelArgs*) { return sectionContinue; }

SectionResult nominalPressureDrops(const ModelArgs*) { return sectionContinue; }

SectionResult startValues(const ModelArgs*) { return sectionContinue; }

SectionResult stateStartValues(const ModelArgs*) { return sectionContinue; }

SectionResult saveIterationVariables(const ModelArgs* a) {
  if (a->did->homotopyActive == 0)
    UpdateInitVars(a->time, a->X, a->XD, a->U, a->DP, a->IP, a->LP, a->F, a->Y, a->W, a->Z,
                   a->DUSER, a->IUSER, a->strings, a->did, 1);
  return sectionContinue;
}

SectionResult checkDiscreteChanges(const ModelArgs* a) {
  initializeDataNew(a->time, a->X, a->XD, a->U, a->DP, a->IP, a->LP, a->F, a->Y, a->W, a->Z,
                    a->DUSER, a->IUSER, a->strings, a->did, 0, 0);
  return sectionContinue;
}

SectionResult copyDiscreteStarts(const ModelArgs*) { return sectionContinue; }

SectionResult firstInitialEquations(const ModelArgs*) { return sectionContinue; }

}  // namespace toven
