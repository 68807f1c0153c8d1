// The cleaning-machine model's data block and its generated entries.
#ifndef TVX_MODELS_TOVEN_QIV_MODEL_DATA_H
#define TVX_MODELS_TOVEN_QIV_MODEL_DATA_H

#include "evaluation/model_api.h"
#include "models/toven_qiv/auxiliary_work.h"
#include "models/toven_qiv/model_tables.h"
#include "models/toven_qiv/piece5_work.h"

namespace toven {

// The model's own work areas: zeroed when a block is reset, copied and
// serialised with the block like everything else in it.
struct ModelWork {
  // Values of the discrete variables that the initial equations take as their
  // pre-values, in the order aboveLevel[1..4], ports_m_flow_out[1..4],
  // hysteresis.y (the final piece calls them discreteStartValues).
  double discreteStart[discreteCount];
  // The homotopy iteration variables, in the slot order of initVarTable.
  double initVarsSaved[initVarCount];    // taken at the end of the constant sections; no reader
  double initVarsRestore[initVarCount];  // the point the global homotopy restarts from
  // The factors of the parameter equations of piece 4: one per pipe of the
  // nominal flow (in the order of pipeFlowTable), one of the pump volume's
  // start temperature.
  double nominalFlowFactor[pipeFlowCount];
  double pumpVolumeTStartFactor;
  Piece5Work piece5;
};

// The stores of the final piece's nonlinear-system blocks, in the order of
// their system numbers (5 to 14); the second template argument counts the
// inputs a simulation block blends in its event homotopy.
struct FinalPieceBlocks {
  NonlinearBlockStore<1> extendedInitialization1;  // tank-wall surface temperature
  NonlinearBlockStore<1> extendedInitialization2;  // chamber-wall surface temperature
  NonlinearBlockStore<4> extendedInitialization3;  // pump, tank level, chamber water pressure
  NonlinearBlockStore<4> simulation1;              // the same loop, inside the mixed system
  NonlinearBlockStore<1, 1> simulation2;
  NonlinearBlockStore<6, 10> simulation3;
  NonlinearBlockStore<1, 1> simulation4;
  NonlinearBlockStore<1, 9> simulation5;
  NonlinearBlockStore<1, 1> simulation6;
  NonlinearBlockStore<1, 3> simulation7;
};

// The run-time selection of X[12] and X[13] from four candidates: one
// selection, made in the initialisation and kept by the derivatives' loop.
struct StateSelectionWork {
  double transposed[8];  // the transposed constraint rows, then their LU factors
  int pivots[12];        // the interchanges of the last selection, row flags, scratch
};

// Values the final piece's sections keep in the block between calls, or
// hand from a block's residual to its Jacobian.
struct FinalPieceWork {
  double derIfMemory[2];  // the last values of the two continuity checks
  // The mixings of the lambda = 0 sections, read also while the global
  // homotopy steps and those sections stay closed.
  StreamMixing stream_alpha7;   // heat-exchanger valve junction
  StreamMixing stream_alpha13;  // condenser boundary
  // extended initialization.nonlinear[3]: 1 / dp_nominal of the chamber
  // inlet pipe, the outflow flag of tank port 3, the pump limiter's upper
  // relation, and d m_flow / d p of the chamber inlet pipe.
  double inverseDpNominal;
  double portOutflowStart;
  double pumpGainAbove;
  double inletFlowSlope;
};

// The mixed system at the start of the derivatives and the equations after
// it: what simulation.nonlinear[1] hands from its residual to its Jacobian,
// and what the fixed-point loop keeps between passes and calls.
constexpr int mixedSnapshotCount = 26;
struct MixedSystemWork {
  // 1 / dp_nominal of the chamber inlet pipe, renewed after a parameter
  // change only.
  double inverseDpNominal;
  double portOutflowPre;  // pre(ports_m_flow_out[3]) as the residual read it
  double pumpGainAbove;   // relation 27 in the residual, 0.0 or 1.0
  // The loop's variables at the point of the last pass, and the crossing
  // values of relations 11 and 12 there.
  double snapshot[mixedSnapshotCount];
  double levelCrossing[2];
  double saturationDenominator;   // the Magnus formula's T - 30.03 of the chamber air
  double portOutflowPreRate;      // pre(ports_m_flow_out[3]) in der(volume.medium.p)
  double inletFlowSlopeRate;      // d m_flow / d dps_fg[1] in der(dps_fg[1])
};

// The whole block: the runtime words, then the model's part. The tables the
// runtime finds through the model's layout come first.
struct ModelData {
  Did base;
  // The model's one delay buffer: the evaluation entry allocates it at the
  // first call and FMU states carry its contents; no equation reads it.
  DelayBuffer delayBuffers[1];
  RelationSlot relations[nrel];  // relation k at k - 1
  // Pre-values of the discrete variables in their pre-value slots
  // (DiscreteRow::preSlot). The runtime clears both sets at initial calls;
  // the model keeps its pre-values in set 0.
  double discretePre[2][discreteCount];
  // savedValues[savedPrevious] and savedValues[savedLatest], one value per
  // savedValueTable row (model_tables.h says which stamps each row follows).
  double savedValues[2][savedValueCount];
  double savedValuesFirst[savedValueCount];  // backup of savedValues[savedLatest]
  char strings[stringSlotCount][didStringSlotSize];
  ModelWork work;
  FinalPieceBlocks blocks;
  StateSelectionWork stateSelection;
  FinalPieceWork finalPiece;
  MixedSystemWork mixedSystem;
  AuxiliaryWork auxiliaries;
};

inline ModelData* modelData(Did* did) { return reinterpret_cast<ModelData*>(did); }

// --- The equation function (equations.cpp) ---------------------------------
// The head: the first constants, then the runner.
void equations_(int* idemand, int* demandDone, double* time, double* X, double* XD, double* U,
                double* DP, int* IP, int* LP, double* F, double* Y, double* W, double* Z,
                double* DUSER, int* IUSER, char** strings, Did* did, int* QiErr);
// Pieces 1 to 6 in order, unless skipEquations or QiErr (neither 0 nor -999)
// stops the evaluation.
void equations_runPieces(int* idemand, int* demandDone, double* time, double* X, double* XD, double* U,
                         double* DP, int* IP, int* LP, double* F, double* Y, double* W, double* Z,
                         double* DUSER, int* IUSER, char** strings, Did* did, int* QiErr);
void equations_piece1(int* idemand, int* demandDone, double* time, double* X, double* XD, double* U,
                      double* DP, int* IP, int* LP, double* F, double* Y, double* W, double* Z,
                      double* DUSER, int* IUSER, char** strings, Did* did, int* QiErr);
void equations_piece2(int* idemand, int* demandDone, double* time, double* X, double* XD, double* U,
                      double* DP, int* IP, int* LP, double* F, double* Y, double* W, double* Z,
                      double* DUSER, int* IUSER, char** strings, Did* did, int* QiErr);
void equations_piece3(int* idemand, int* demandDone, double* time, double* X, double* XD, double* U,
                      double* DP, int* IP, int* LP, double* F, double* Y, double* W, double* Z,
                      double* DUSER, int* IUSER, char** strings, Did* did, int* QiErr);
void equations_piece4(int* idemand, int* demandDone, double* time, double* X, double* XD, double* U,
                      double* DP, int* IP, int* LP, double* F, double* Y, double* W, double* Z,
                      double* DUSER, int* IUSER, char** strings, Did* did, int* QiErr);
void equations_piece5(int* idemand, int* demandDone, double* time, double* X, double* XD, double* U,
                      double* DP, int* IP, int* LP, double* F, double* Y, double* W, double* Z,
                      double* DUSER, int* IUSER, char** strings, Did* did, int* QiErr);
void equations_piece6(int* idemand, int* demandDone, double* time, double* X, double* XD, double* U,
                      double* DP, int* IP, int* LP, double* F, double* Y, double* W, double* Z,
                      double* DUSER, int* IUSER, char** strings, Did* did, int* QiErr);

// Hooks of the generated code; none does anything in this model.
void ClearNextSample(Did* did);
void BeginNonlinearSystem(int nx, int nx2, int index, int count, double* iteration,
                          double* work);
void EndNonlinearSystem(double value, int flag);

// --- Bookkeeping between evaluations (initial_data.cpp) ---------------------
// kind 0 at the start of the initial equations, 2 at the end of
// initialisation, 1 at the end of every pass.
void initializeDataNew(double* time, double* X, double* XD, double* U, double* DP, int* IP,
                       int* LP, double* F, double* Y, double* W, double* Z, double* DUSER,
                       int* IUSER, char** strings, Did* did, int kind, int optionalEvent);
// mode 1 saves the iteration variables; mode 0 restores them (restoreInitVars
// set) or records them as the restart point.
void UpdateInitVars(double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP,
                    double* F, double* Y, double* W, double* Z, double* DUSER, int* IUSER,
                    char** strings, Did* did, int mode);
// The time stamps of the pair that saved value j follows (its row in
// savedValueTable): the earlier one belongs to savedValues[savedPrevious],
// the latest to savedValues[savedLatest].
void savedValueStamps(const Did* did, int j, double* earlier, double* latest);
// initializeDataNew on the template block; no caller in this system.
void initializeData(double* time, double* X, double* XD, double* U, double* DP, int* IP, int* LP,
                    double* F, double* Y, double* W, double* Z, double* DUSER, int* IUSER,
                    char** strings, int kind, int initialCall, int eventEvaluation,
                    int optionalEvent);
void emptyModelHook();
int zeroModelHook();

// --- Declarations (declarations.cpp) ----------------------------------------
// Declared start values of states and inputs and the state nominals; each
// array may be null. declare__0 writes states 0 to 8 and hands on to
// declare__1 for the rest.
void declare__0(double* X, double* DP, double* U, double* nominals, char** strings, int* QiErr,
                int flag, void* spare);
void declare__1(double* X, double* DP, double* U, double* nominals, char** strings, int* QiErr,
                int flag, void* spare);

// --- Model description (model_variables.cpp) --------------------------------
// Names, value references and units of what the archive's description
// announces, and its default experiment.
extern const ModelDescriptionData modelDescription;

extern const ModelInterface model;

// What the model's nonlinear-system blocks share: the capacity, the
// process-wide counters and the saved values of the data block.
extern const NlBlockModel nonlinearSystems;

}  // namespace toven

#endif
