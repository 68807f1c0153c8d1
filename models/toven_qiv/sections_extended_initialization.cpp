// Piece 6, sections S25 to S29: the end of the extended initialisation.

#include "models/toven_qiv/final_piece.h"

namespace toven {

SectionResult extendedInitialSystem1(const ModelArguments*) { return sectionContinue; }

SectionResult mixingWeightSimplified(const ModelArguments*) { return sectionContinue; }

SectionResult extendedInitialSystem2(const ModelArguments*) { return sectionContinue; }

SectionResult condenserMixingWeight(const ModelArguments*) { return sectionContinue; }

SectionResult extendedInitialSystem3(const ModelArguments*) { return sectionContinue; }

}  // namespace toven
