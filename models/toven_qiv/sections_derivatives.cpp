// Piece 6, the later stretches of S35: simulation.nonlinear[2] to [5], the
// tank wall, the water circuit's pressures, the liquid volumes, the chamber
// wall and moist air, the power sum, the condenser and the fan.

#include "models/toven_qiv/final_piece.h"

namespace toven {

SectionResult derivativesTankWall(const ModelArguments*) { return sectionContinue; }

SectionResult derivativesWaterCircuit(const ModelArguments*) { return sectionContinue; }

SectionResult derivativesLiquidVolumes(const ModelArguments*) { return sectionContinue; }

SectionResult derivativesChamberWallAndAir(const ModelArguments*) { return sectionContinue; }

SectionResult derivativesPowerAndFan(const ModelArguments*) { return sectionContinue; }

}  // namespace toven
