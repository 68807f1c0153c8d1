// S1: the constants of W, the ideal-gas data records and the string slots.
// The section opens in the head (guard V8) and goes on through pieces 1 to 3
// and the start of piece 4; it runs in initial calls and re-initialisations
// only. No statement reads a value the model computed or can fail.

#include "models/toven_qiv/sections.h"
#include "models/toven_qiv/slots.h"

namespace toven {

namespace {

// An ideal-gas data record as 23 consecutive doubles of W, in the order MM,
// Hf, H0, Tlimit, alow (7), blow (2), aupper (7), bupper (2), R; its name
// goes into a string slot. Returns the slot after the record.
int writeIdealGasRecord(double* W, int first, const IdealGasData& r) {
  int w = first;
  W[w++] = r.MM;
  W[w++] = r.Hf;
  W[w++] = r.H0;
  W[w++] = r.Tlimit;
  for (int i = 0; i < 7; ++i) W[w++] = r.alow.data[i];
  for (int i = 0; i < 2; ++i) W[w++] = r.blow.data[i];
  for (int i = 0; i < 7; ++i) W[w++] = r.aupper.data[i];
  for (int i = 0; i < 2; ++i) W[w++] = r.bupper.data[i];
  W[w++] = r.R;
  return w;
}

// Copied with the first Air record: three unit factors and the mass
// fractions of moist air (water, dry air).
const double moistAirConstantValues[] = {1.0, 1.0, 1.0, 0.01, 0.99};

}  // namespace

SectionResult constantsHead(const ModelArguments* a) {
  double* W = a->W;
  Did* did = a->did;
  const IdealGasData h2o = idealGasH2OData();
  const IdealGasData air = idealGasAirData();
  setDidString(did, "H2O", 1);
  writeIdealGasRecord(W, idealGas_H2O_1, h2o);
  setDidString(did, "H2O", 2);
  writeIdealGasRecord(W, idealGas_H2O_2, h2o);
  setDidString(did, "Air", 3);
  int w = writeIdealGasRecord(W, idealGas_Air_1, air);
  for (double v : moistAirConstantValues) W[w++] = v;
  setDidString(did, "water", 4);
  setDidString(did, "air", 5);
  W[massFractionsDefault] = 0.01;
  W[massFractionsDefault + 1] = 0.99;
  setDidString(did, "Air", 6);
  writeIdealGasRecord(W, idealGas_Air_2, air);
  W[controllerValve_hysteresis_uLow] = 0.165;
  W[controllerValve_hysteresis_uHigh] = 0.17;
  return sectionContinue;
}

SectionResult constantsPiece1(const ModelArguments*) { return sectionContinue; }

SectionResult constantsPiece2(const ModelArguments* a) {
  setDidString(a->did, "water", 0);
  return sectionContinue;
}

SectionResult constantsPiece3(const ModelArguments*) { return sectionContinue; }

// The end of S1: the iteration variables as the constants left them.
SectionResult constantsPiece4(const ModelArguments* a) {
  if (a->did->homotopyActive == 0)
    UpdateInitVars(a->time, a->X, a->XD, a->U, a->DP, a->IP, a->LP, a->F, a->Y, a->W, a->Z,
                   a->DUSER, a->IUSER, a->strings, a->did, 1);
  return sectionContinue;
}

}  // namespace toven
