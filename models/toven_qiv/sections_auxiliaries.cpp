// Piece 6, S36: the remaining auxiliaries, with simulation.nonlinear[6] and
// [7].

#include "models/toven_qiv/final_piece.h"

namespace toven {

SectionResult auxiliariesTankPortsAndCondenser(const ModelArguments*) { return sectionContinue; }

SectionResult auxiliariesStreamMixing(const ModelArguments*) { return sectionContinue; }

SectionResult auxiliariesChamberAndValves(const ModelArguments*) { return sectionContinue; }

SectionResult auxiliariesLast(const ModelArguments*) { return sectionContinue; }

}  // namespace toven
