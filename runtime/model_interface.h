#ifndef TVX_RUNTIME_MODEL_INTERFACE_H
#define TVX_RUNTIME_MODEL_INTERFACE_H

#include "runtime/nonlinear_counters.h"

// The one narrow interface between a generated model and the FMI layer and
// runtime. Each model fills one ModelInterface; the library binds it through
// tvxModel. Nothing outside the model knows how the model lays out its data
// block beyond the runtime words of Did (runtime/did.h) and the tables that
// DidLayout locates.

#include <stddef.h>

#include "runtime/model_description.h"

struct Did;

// The DSblock model function: the model's equations_ (and its pieces).
typedef void ModelEquations(int* idemand, int* demandDone, double* time, double* X, double* XD,
                            double* U, double* DP, int* IP, int* LP, double* F, double* Y,
                            double* W, double* Z, double* DUSER, int* IUSER, char** strings,
                            Did* did, int* QiErr);

// The model's bookkeeping at the start of the initial equations (kind 0), at
// the end of initialisation (2) and at the end of every pass (1).
typedef void ModelInitializeData(double* time, double* X, double* XD, double* U, double* DP,
                                 int* IP, int* LP, double* F, double* Y, double* W, double* Z,
                                 double* DUSER, int* IUSER, char** strings, Did* did, int kind,
                                 int eventFlag);

// Moves the homotopy iteration variables between W and the block: mode 1
// saves, mode 0 restores (restoreInitVars set) or records them.
typedef void ModelUpdateInitVars(double* time, double* X, double* XD, double* U, double* DP,
                                 int* IP, int* LP, double* F, double* Y, double* W, double* Z,
                                 double* DUSER, int* IUSER, char** strings, Did* did, int mode);

// The generated declaration: start values of states, parameters and inputs,
// state nominals and string start values; each array may be null.
typedef void ModelDeclare(double* x, double* parameters, double* inputs, double* nominals,
                          char** strings, int* QiErr, int flag, void* spare);

typedef void ModelBlockHook(Did* did);

struct ModelDimensions {
  int nx = 0;     // continuous states
  int nx2 = 0;
  int nu = 0;     // inputs
  int ny = 0;     // outputs
  int nw = 0;     // auxiliaries
  int np = 0;     // parameters
  int nsp = 0;    // string variables seen through the FMI interface
  int nrel2 = 0;
  int nrel = 0;   // relations; the event indicators number 2 nrel
  int ncons = 0;
  int dae = 0;
  int nd = 0;     // discrete states
  int nd2 = 0;
};

// Where the runtime finds the model's tables inside the data block: byte
// offsets from the start of the block (0: the model has no such table), and
// counts.
struct DidLayout {
  size_t delayBuffers = 0;      // DelayBuffer[delayCount]
  int delayCount = 0;
  size_t relations = 0;         // RelationSlot[dimensions.nrel], relation k at k - 1
  size_t discretePre = 0;       // two sets of discreteCount doubles
  int discreteCount = 0;
  size_t savedValues = 0;       // two sets of savedCount doubles
  size_t savedValuesFirst = 0;  // savedCount doubles
  int savedCount = 0;
  size_t externalObjects = 0;   // ExternalObject[externalObjectCount], in order of creation
  int externalObjectCount = 0;
  size_t timers = 0;            // BlockTimer[timerCount]
  int timerCount = 0;
  size_t stringSlots = 0;       // stringCount slots of didStringSlotSize bytes
  int stringCount = 0;
  size_t discreteStates = 0;    // dimensions.nd + nd2 doubles
  // Event tables (runtime/event_storage.h); a model without them leaves these 0.
  size_t sampleCounters = 0;    // double[sampleSlotCount]: sample index i uses i and i + 1
  size_t sampleActive = 0;      // int[sampleSlotCount]
  int sampleSlotCount = 0;
  size_t eventPrediction = 0;   // EventPrediction of the step prediction
  size_t indicatorHistory = 0;  // four histories of 2 dimensions.nrel doubles
};

struct ModelInterface {
  const char* modelIdentifier = nullptr;
  const char* guid = nullptr;  // braced GUID the importer's model description repeats
  ModelDimensions dimensions = {};

  Did* templateData = nullptr;  // the generated template tempData (writable: null-block accessors)
  size_t didSize = 0;     // bytes of a data block
  DidLayout layout = {};

  ModelEquations* equations = nullptr;
  ModelInitializeData* initializeDataNew = nullptr;
  ModelUpdateInitVars* updateInitVars = nullptr;
  ModelDeclare* declare = nullptr;
  ModelBlockHook* clearNextSample = nullptr;  // before the equations of every event evaluation
  ModelBlockHook* clearWorkAreas = nullptr;   // zeroes the model's own work areas when a block is reset

  // Jacobian colouring: group count, then per group its column count and the
  // 1-based columns; and per group {kind, pattern}.
  const int* jacobianColumnGroups = nullptr;
  const int* jacobianGroupPatterns = nullptr;

  // Nonlinear systems: their number and the process-wide counters of each.
  int nonlinearSystemCount = 0;  // QNLmax
  NlCounter* nonlinearResidualCounts = nullptr;  // QNLfunc
  NlCounter* nonlinearJacobianCounts = nullptr;  // QNLjac
  NlCounter* nonlinearCallCounts = nullptr;      // QNLcalls

  // Names, value references and the default experiment of the model
  // description; null for a model that is not packaged.
  const ModelDescriptionData* description = nullptr;

  // QJacobianDefined_: non-zero when a derivative evaluation also fills the
  // four Jacobian matrices registered in the data block (neither model does).
  int jacobianDefined = 0;
};

// The model of this library. A model library sets it from the model's object
// code at load time; null while no model is bound (the runtime then works on a
// bare block and refuses to evaluate).
extern const ModelInterface* tvxModel;

#endif
