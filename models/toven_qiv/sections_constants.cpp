// S1: the constants of W, the ideal-gas data records and the string slots.
// The section opens in the head (guard V8) and goes on through pieces 1 to 3
// and the start of piece 4; it runs in initial calls and re-initialisations
// only. No statement reads a value the model computed or can fail.
//
// The tables hold the constants that later equations read. Every other
// physical value of the model (areas, volumes, heat capacities, conductances,
// pump and heater data) is written into those equations as a literal.

#include "models/toven_qiv/sections.h"
#include "models/toven_qiv/slots.h"

namespace toven {

namespace {

// --- One table per component stretch ------------------------------------------

const ConstantRow topLevel[] = {
    {system_g, 9.80665},
    {system_T_start, 297.15},
    {system_use_eps_Re, 0},
    {system_m_flow_nominal, 1.0},
    {system_eps_m_flow, 0.0001},
    {system_m_flow_small, 0.01},
    // Moist air of the chamber's surroundings: water, then dry air, summing
    // to 1 as the boundary check demands.
    {boundary2_X_1, 0.01},
    {boundary2_X_2, 0.99},
};

// SimpleAir and SimpleLiquidWater have one substance each: its fraction is 1.
const ConstantRow boundary[] = {
    {boundary_X, 1.0},
};

const ConstantRow boundary1[] = {
    {boundary1_X, 1.0},
};

const ConstantRow boundaryMediumFluidAndControllerValve[] = {
    {boundary_MediumFluid_X_in_internal, 1.0},
    {controllerValve_tank_volume_high, 0.17},
    {controllerValve_tank_volume_low, 0.165},
};

const ConstantRow cleaningChamber[] = {
    {cleaningChamber_boundary_X_in_internal, 1.0},
};

const ConstantRow tank[] = {
    {tank_boundary_X_in_internal, 1.0},
    // The pump volume starts from h_start = 83680 (T_start 293.15), not from
    // system.T_start.
    {tank_idealPump_volume_use_T_start, 0},
};

const ConstantRow heatExchanger[] = {
    // The pipe is fed from boundary at 700000 Pa (through pipe1) and closed
    // downstream by the valve while u_valve is 0: it starts at the supply
    // pressure, where it rests.
    {heatExchanger_pipe_p_start, 700000.0},
};

const ConstantRow heatingRegister[] = {
    // The register's pipe opens through its valve to the chamber at ambient
    // pressure and carries no flow while u_heating_register is 0.
    {heatingRegister_pipe4_p_start, 101325.0},
    // The condenser's inlet air: moist air of 297.15 K whose enthalpy is the
    // 49315.92975779394 J/kg the condenser equations use with it.
    {exhaustAirSystem_condenser_port_a_Xi_outflow_1, 0.01},
};

const ConstantRow exhaustAirSystem[] = {
    {exhaustAirSystem_condenser_boundary_X_1, 0.01},
    {exhaustAirSystem_condenser_boundary_X_2, 0.99},
    {exhaustAirSystem_condenser_boundary2_X_in_internal, 1.0},
};

#define ROWS(table) table, sizeof(table) / sizeof(table[0])

}  // namespace

// clang-format off
const ConstantStretch constantStretches[] = {
    {"top level",                                 0,    74,   1, ROWS(topLevel)},
    {"boundary",                                  75,   102,  1, ROWS(boundary)},
    {"boundary1",                                 103,  131,  1, ROWS(boundary1)},
    {"boundary_MediumFluid and controllerValve",  132,  219,  1, ROWS(boundaryMediumFluidAndControllerValve)},
    {"TOVEN_QIV.cleaningChamber",                 323,  849,  2, ROWS(cleaningChamber)},
    {"TOVEN_QIV.tank",                            850,  1193, 3, ROWS(tank)},
    {"TOVEN_QIV.heatExchanger",                   1194, 1496, 3, ROWS(heatExchanger)},
    {"TOVEN_QIV.heatingRegister",                 1497, 1914, 4, ROWS(heatingRegister)},
    {"TOVEN_QIV.exhaustAirSystem",                1915, 2092, 4, ROWS(exhaustAirSystem)},
};
// clang-format on
const int constantStretchCount = sizeof(constantStretches) / sizeof(constantStretches[0]);

#undef ROWS

namespace {

void writeConstants(double* W, int piece) {
  for (int s = 0; s < constantStretchCount; ++s) {
    const ConstantStretch& stretch = constantStretches[s];
    if (stretch.piece != piece) continue;
    for (int i = 0; i < stretch.count; ++i) W[stretch.rows[i].w] = stretch.rows[i].value;
  }
}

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

SectionResult constantsPiece1(const ModelArguments* a) {
  writeConstants(a->W, 1);
  return sectionContinue;
}

SectionResult constantsPiece2(const ModelArguments* a) {
  writeConstants(a->W, 2);
  setDidString(a->did, "water", 0);
  return sectionContinue;
}

SectionResult constantsPiece3(const ModelArguments* a) {
  writeConstants(a->W, 3);
  return sectionContinue;
}

// The end of S1: the last constants, then the iteration variables as the
// constants left them.
SectionResult constantsPiece4(const ModelArguments* a) {
  writeConstants(a->W, 4);
  if (a->did->homotopyActive == 0)
    UpdateInitVars(a->time, a->X, a->XD, a->U, a->DP, a->IP, a->LP, a->F, a->Y, a->W, a->Z,
                   a->DUSER, a->IUSER, a->strings, a->did, 1);
  return sectionContinue;
}

}  // namespace toven
