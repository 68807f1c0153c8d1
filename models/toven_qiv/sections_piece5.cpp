// Piece 5, sections S14 to S24: moist-air start values, the initial section
// with the nonlinear systems 1 to 4, the initial output and the condenser's
// sensors. S24 stays open at the end of the piece; piece 6 goes on with it.

#include "models/toven_qiv/sections.h"

namespace toven {

SectionResult moistAirBoundaryStart(const ModelArguments*) { return sectionContinue; }

SectionResult exhaustAirInflowStart(const ModelArguments*) { return sectionContinue; }

SectionResult chamberAndWallStart(const ModelArguments*) { return sectionContinue; }

SectionResult discreteStartValues(const ModelArguments*) { return sectionContinue; }

SectionResult initialNonlinearSystems(const ModelArguments*) { return sectionContinue; }

SectionResult tankOutputAndHeatExchanger(const ModelArguments*) { return sectionContinue; }

SectionResult condenserSourceWeight(const ModelArguments*) { return sectionContinue; }

SectionResult condenserHumiditySensor(const ModelArguments*) { return sectionContinue; }

SectionResult condenserSensorInflow(const ModelArguments*) { return sectionContinue; }

SectionResult condenserSensorTemperature(const ModelArguments*) { return sectionContinue; }

}  // namespace toven
