// What the two files of the auxiliaries section (S36) share: model variables
// kept in the data block, the temperatures of the simple media from their
// enthalpies, the cubic step between two flow directions, the moist-air
// temperature solved from an enthalpy, and the data that tests look at.
#ifndef TVX_MODELS_TOVEN_QIV_AUXILIARIES_H
#define TVX_MODELS_TOVEN_QIV_AUXILIARIES_H

#include <stddef.h>

#include "models/toven_qiv/final_piece.h"
#include "models/toven_qiv/statement_patterns.h"

namespace toven {

// --- Model variables of the data block ----------------------------------------
// A variable kept in the model's part of the data block rather than in W, by
// its place in ModelData.
#define TOVEN_DATA_VARIABLE(field) offsetof(::toven::ModelData, field)

// One of the auxiliaries section's own variables (AuxiliaryWork).
#define TOVEN_AUXILIARY(field) TOVEN_DATA_VARIABLE(auxiliaries.field)

// One of piece 5's variables (Piece5Work) that the auxiliaries write again.
#define TOVEN_PIECE5_VARIABLE(field) TOVEN_DATA_VARIABLE(work.piece5.field)

inline double* dataVariable(Did* did, size_t offset) {
  return reinterpret_cast<double*>(reinterpret_cast<char*>(modelData(did)) + offset);
}

// --- Temperatures of the simple media -------------------------------------------
// T = h * slope + offset. The midpoint of a cubic step towards T is written
// 0.5 * (y1 + h * slope) + halfOffset.
struct LinearTemperature {
  double slope;
  double offset;
  double halfOffset;
};

// SimpleLiquidWater (cp 4184, T0 273.15) and SimpleAir (cp 1005.45, T0 298.15).
constexpr LinearTemperature liquidTemperature = {0.0002390057361376673, 273.15, 136.575};
constexpr LinearTemperature airTemperature = {0.0009945795414988312, 298.15, 149.075};

inline double temperatureOf(const LinearTemperature& t, double h) { return h * t.slope + t.offset; }

// The smooth transition of half-width 0.01 between y1 (x > 0.01) and y2
// (x < -0.01): 0.5 (y1 + y2) + 25 x ((100 x)^2 - 3) (y2 - y1) between.
double cubicStep(double x, double y1, double y2);

// The same step towards y2 = the temperature of enthalpy h2; y2 is computed
// only where the step uses it.
double cubicStepToTemperature(double x, double y1, const LinearTemperature& t, double h2);

// --- Pipes ------------------------------------------------------------------------
// W[w], the density a pipe's flow model uses at a port: W[positive] while
// flow > 0, else W[otherwise]; then the range check of name.
void upwindDensity(double* W, int w, const char* name, double flow, int positive, int otherwise);

// --- Moist air ---------------------------------------------------------------------
// The temperature in 190..647 K at which moist air at 101325 Pa with water
// fraction X1 has the specific enthalpy h, to 1e-13 K, by the compiled root
// solver with the water-vapour data record. The caller sets the call text.
double moistAirTemperature(double h, double X1);

// --- Data tests look at -------------------------------------------------------------
// The validity assertions of the condenser boundary's composition and
// temperature, and of the water loading's air fraction.
extern const RangeAssertion waterLoadingAirFractionAssertion;
extern const RangeAssertion condenserWaterFractionAssertion;
extern const RangeAssertion condenserAirFractionAssertion;
extern const RangeAssertion condenserTemperatureAssertion;

// simulation.nonlinear[6]: the pressure drop of cleaningChamber.pipe from its
// flow; simulation.nonlinear[7]: the inlet pressure of heatingRegister.pipe
// from the flow of boundary1.
extern const NlBlockDescriptor simulationSystem6;
extern const NlBlockDescriptor simulationSystem7;

}  // namespace toven

#endif
