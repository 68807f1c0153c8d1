// Piece 6, S34, the output level.

#include "models/toven_qiv/final_piece.h"

namespace toven {

SectionResult outputSection(const ModelArguments*) { return sectionContinue; }

}  // namespace toven
