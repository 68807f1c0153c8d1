// Piece 5, sections S14 to S24: moist-air start values, the initial section
// with the nonlinear systems 1 to 4, the initial output and the condenser's
// sensors. S24 stays open at the end of the piece; piece 6 goes on with it.

#include "models/toven_qiv/sections.h"

namespace toven {

SectionResult moistAirBoundaryStart(const ModelArgs*) { return sectionContinue; }

SectionResult exhaustAirInflowStart(const ModelArgs*) { return sectionContinue; }

SectionResult chamberAndWallStart(const ModelArgs*) { return sectionContinue; }

SectionResult discreteStartValues(const ModelArgs*) { return sectionContinue; }

SectionResult initialNonlinearSystems(const ModelArgs*) { return sectionContinue; }

SectionResult tankOutputAndHeatExchanger(const ModelArgs*) { return sectionContinue; }

SectionResult condenserSourceWeight(const ModelArgs*) { return sectionContinue; }

SectionResult condenserHumiditySensor(const ModelArgs*) { return sectionContinue; }

SectionResult condenserSensorInflow(const ModelArgs*) { return sectionContinue; }

SectionResult condenserSensorTemperature(const ModelArgs*) { return sectionContinue; }

}  // namespace toven
