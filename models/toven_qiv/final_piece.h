// What the sections of the final piece share: running a block inside a
// section, the torn equations and the run-time state selection of the loop
// that ties the tank pump, the tank level and the chamber water pressure to
// the selected states X[12] and X[13] (solved once in the initialisation and
// again in the derivatives), the pressure balance of tank port 3, and the
// stretches of sections 35 and 36, a function each.
#ifndef TVX_MODELS_TOVEN_QIV_FINAL_PIECE_H
#define TVX_MODELS_TOVEN_QIV_FINAL_PIECE_H

#include "models/toven_qiv/sections.h"

namespace toven {

// Solves a block of the final piece (none has a lambda = 0 form) in its
// section; sectionLeavePiece when the piece must be left, errorFlag or
// QiErr saying why.
template <int N, int B>
SectionResult solveBlock(const NlBlockDescriptor* block, NonlinearBlockStore<N, B>* store,
                         const ModelArguments* a) {
  return nlBlockSolve(block, store, a) == nlBlockLeave ? sectionLeavePiece : sectionContinue;
}

// Runs the stretches of a section in order until one asks to leave the piece.
SectionResult runStretches(SectionBody* const* stretches, int count, const ModelArguments* a);

// --- The loop of the pump, the tank level and the chamber water pressure -----

constexpr int stateCandidateCount = 4;
constexpr int stateConstraintCount = 2;
constexpr int selectedStateCount = 2;

// The candidates for X[12] and X[13], in the order of the selection
// matrix's rows; they are also the loop's iteration variables.
extern const char* const stateCandidateNames[stateCandidateCount];
extern const NlSlot stateCandidateSlots[stateCandidateCount];
extern const double stateCandidateNominals[stateCandidateCount];

// The torn variables that the loop computes from the states before the
// chamber inlet's flow: the heat-exchanger pipe medium, the tank level above
// port 3, the tank volume and energy, and the inlet pipe's pressure drop.
void inletPipeAndTankMedium(const ModelArguments* a);
// The torn variables after the inlet's flow: the pump gain output, the
// heat-exchanger pipe and tank masses and energies.
void pumpAndTankMasses(const ModelArguments* a);

// The chamber inlet pipe's mass flow and its derivative with respect to the
// pipe's pressure drop (the function's ":der" with seed 1 for dps_fg[1]),
// each as a call with its call text.
double inletPipeMassFlow(const double* W);
double inletPipeMassFlowSlope(const double* W);

// The pressure balance at tank port 3 (the loop's first residual, and the
// value of the second continuity check): outflowFlag is the outflow switch of
// the port as the caller's equations see it.
double tankPort3Balance(const double* W, double outflowFlag);

// r[2] and r[3]: each selected state against the candidate the selection
// matrix picks for it.
void selectedStateResiduals(const ModelArguments* a, double* r);
// Rows 2 and 3 of the loop's Jacobian (4 x 4, column-major): the selection
// matrix's columns.
void selectedStateJacobianRows(const double* W, double* J);

// The run-time state selection, right after the loop's Jacobian: in the
// initial call, or in an event evaluation whose solve was restarted for it,
// a new selection from the constraint rows of J (X[12], X[13], rows 2 and 3
// of J and of the residual follow it); otherwise only whether the selection
// should change, which the engine turns into a re-solve or a step event.
void updateStateSelection(NlEvaluation* e, double* J);

// The blocks of the extended initialisation, systems 5 to 7.
extern const NlBlockDescriptor extendedInitializationSystem1;  // tank-wall surface
extern const NlBlockDescriptor extendedInitializationSystem2;  // chamber-wall surface
extern const NlBlockDescriptor extendedInitializationSystem3;  // the loop above

// The range checks after the loop, as one run.
void checkLoopRanges(const double* W);

// --- The outer surfaces of the machine walls -------------------------------------
// A wall at wallT conducts to its outer surface at T, which loses heat by
// convection and radiation to surroundings at 297.15 K:
// (wallT - T) / R = G (T - 297.15) + sigma A (T^4 - 297.15^4).
struct WallSurface {
  int T;           // the iteration variable
  int wallT;       // X: the wall's heat capacitor
  int dTAmbient;   // T - 297.15
  int convection;  // G (T - 297.15)
  int dTWall;      // wallT - T
  int conduction;  // (wallT - T) / R
  int radiation;
  double G;
  double radiationFactor;
  double slopeConstant;  // G + 1 / R, as the Jacobian stores it
  double slopeFactor;    // 4 sigma A
};
extern const WallSurface tankWall;
extern const WallSurface chamberWall;
// Writes the slots of the surface at W[s.T] against a wall at wallT and
// returns the conduction less the convection and radiation.
double wallSurfaceBalance(const WallSurface& s, double* W, double wallT);
// d balance / d T (negative).
double wallSurfaceBalanceSlope(const WallSurface& s, const double* W);
extern const char* const tankWallNames[1];
extern const char* const chamberWallNames[1];
extern const NlSlot tankWallVariables[1];
extern const NlSlot chamberWallVariables[1];
extern const double wallNominal[1];

// --- Air held at density d = p / (R T) in a pipe's volume ---------------------------
// der(d) = der(p) / (R T) - R p der(T) / (R T)^2 solved for der(p) from start,
// with the texts of its guarded operations.
struct GasPressureRate {
  ScalarEquationText equation;
  const char* RT;         // R T
  const char* RpdT;       // R p der(T)
  const char* RTSquared;  // (R T)^2
};
extern const GasPressureRate pipe4PressureRate;      // heatingRegister.pipe4
extern const GasPressureRate exchangerPressureRate;  // heatExchanger.pipe, at the tank's T
void gasPressureRate(const ModelArguments* a, double p, double T, double dd, double dT,
                     const GasPressureRate& text, double start, double* dp);
// der(u) of heatingRegister.pipe4 from its mass and energy balances.
extern const ScalarEquationText pipe4EnergyRate;

// --- The condenser and the fan ---------------------------------------------------
// Above 40 degrees Celsius at the condenser (relation 20) the moist air is
// cooled to its dew point and the water condenses: the heat flow
// HeatPort_b.Q_flow from the inflow enthalpy h_1.h_out and the outflow
// humidity Xi_outflow[1]; below, no heat flows.
void condenserHeatFlow(const ModelArguments* a);
// Relation 20 again: above 40 degrees Celsius (fromKelvin.Celsius) the air
// leaves saturated at 40 degrees and the water it loses drains through
// boundary2.
void condenserDrain(const ModelArguments* a);
// The fan's casing: the temperature port_b2.T of the air it passes and the
// derivative F[11] of its heat capacity's temperature. A singular balance
// (0/0) leaves port_b2.T at fallback (288.15 in the initialisation).
void fanTemperatureRate(const ModelArguments* a);
void fanTemperatureRate(const ModelArguments* a, double fallback);

// --- Dry air in the pipes of the heat exchanger and the heating register ------
// T = h / 1005.45 + 298.15 and d = p / (R T).
constexpr double simpleAirR = 287.0508037566665;
constexpr double simpleAirInverseCp = 0.0009945795414988312;  // 1 / 1005.45
inline double simpleAirTemperature(double h) { return h * simpleAirInverseCp + 298.15; }

// --- The simulation blocks of the derivatives ------------------------------------
extern const NlBlockDescriptor tankWallSurfaceBlock;     // simulation.nonlinear[2]
extern const NlBlockDescriptor waterCircuitBlock;        // simulation.nonlinear[3]
extern const NlBlockDescriptor chamberWallSurfaceBlock;  // simulation.nonlinear[4]
extern const NlBlockDescriptor moistAirEnergyBlock;      // simulation.nonlinear[5]

// --- Stretches of the dynamic sections ------------------------------------------
// Section 35, the derivatives, in code order.
SectionResult derivativesMixedSystem(const ModelArguments* a);       // loop 1 inside the mixed system
SectionResult derivativesMoistAirAndCondenser(const ModelArguments* a);
SectionResult derivativesTankController(const ModelArguments* a);    // and the selected states
SectionResult derivativesTankWall(const ModelArguments* a);          // loop 2
SectionResult derivativesWaterCircuit(const ModelArguments* a);      // loop 3
SectionResult derivativesLiquidVolumes(const ModelArguments* a);
SectionResult derivativesChamberWallAndAir(const ModelArguments* a);  // loops 4 and 5
SectionResult derivativesPowerAndFan(const ModelArguments* a);
// Section 36, the remaining auxiliaries, in code order.
SectionResult auxiliariesTankPortsAndCondenser(const ModelArguments* a);
SectionResult auxiliariesStreamMixing(const ModelArguments* a);
SectionResult auxiliariesChamberAndValves(const ModelArguments* a);  // loop 6
SectionResult auxiliariesLast(const ModelArguments* a);              // loop 7

}  // namespace toven

#endif
