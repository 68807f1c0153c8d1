// The cleaning-machine model's data block and its generated entries.
#ifndef TVX_MODELS_TOVEN_QIV_MODEL_DATA_H
#define TVX_MODELS_TOVEN_QIV_MODEL_DATA_H

#include "evaluation/model_api.h"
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

// The whole block: the runtime words, then the model's part. The tables the
// runtime finds through the model's layout come first.
struct ModelData {
  Did base;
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

extern const ModelInterface model;

// What the model's nonlinear-system blocks share: the capacity, the
// process-wide counters and the saved values of the data block.
extern const NlBlockModel nonlinearSystems;

}  // namespace toven

#endif
