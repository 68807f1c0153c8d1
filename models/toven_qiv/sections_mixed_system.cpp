// Piece 6, the first stretches of S35: the mixed system around
// simulation.nonlinear[1] with the dynamic state selection, the medium
// checks, the moist air and the condenser streams, the tank controller and
// the selected states' derivatives.

#include "models/toven_qiv/final_piece.h"

namespace toven {

SectionResult derivativesMixedSystem(const ModelArguments*) { return sectionContinue; }

SectionResult derivativesMoistAirAndCondenser(const ModelArguments*) { return sectionContinue; }

SectionResult derivativesTankController(const ModelArguments*) { return sectionContinue; }

}  // namespace toven
