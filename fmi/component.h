#ifndef TVX_FMI_COMPONENT_H
#define TVX_FMI_COMPONENT_H

// The record behind every fmi2Component handle (and behind every FMU state,
// which is a second record holding copies). Everything it points to comes from
// the importer's allocateMemory and goes back through its freeMemory; arrays of
// doubles hold count + 1 elements so that a count of 0 still gives a pointer.

#include <stdint.h>

#include "fmi/fmi2_types.h"
#include "runtime/protocol.h"

struct TarvexStruct;
struct BasicStruct;
struct Did;
struct IntegrationData;
struct Component;

enum {
  logPrefixSize = 256,   // bytes of the message prefix buffer
  stringSlotSize = 501   // bytes of one string slot (500 characters and a NUL)
};

// Modes of the calling sequence (Component::state).
enum ComponentMode {
  modeInstantiated = 0,
  modeInitialization = 1,
  modeReserved = 2,            // no operation enters it
  modeEvent = 3,
  modeEventIterating = 4,      // the last fmi2NewDiscreteStates needs another iteration
  modeEventConverged = 5,      // or terminated by the model
  modeContinuous = 6,          // continuous-time mode or Co-Simulation stepping
  modeTerminated = 7           // terminated or failed
};

enum FmuType { fmuModelExchange = 0, fmuCoSimulation = 1 };

// The experiment as fmi2SetupExperiment gave it.
struct ExperimentSetup {
  double startTime;
  int stopTimeDefined;
  double stopTime;
  int toleranceDefined;    // forced to 0 for Model Exchange
  double tolerance;
};

// The event iteration of the calling sequence.
struct EventIteration {
  int newDiscreteStatesNeeded;  // the last event update asked for another iteration
  int firstEventEvaluation;     // the next evaluation in event mode is the first one
  int eventUpdated;             // an intermediate event update has happened
  int restartRequested;         // the last event evaluation asked the integrator to restart
  double* xPrevious;            // the states at the start of the last fmi2NewDiscreteStates
  int* clockResetValues;        // zeros written to the clock references (none in these models)
};

// Co-Simulation stepping.
struct CoSimulation {
  IntegrationData* iData;    // the integrator; null for Model Exchange
  uint64_t inlineStepCount;  // fixed steps taken with inline integration
  int inputsChanged;         // an input was set since the last event update
  int jacobianGroups;        // column groups of the integrator's Jacobian; 0: none
};

// Internal result generation (no FMI call switches it on).
struct ResultGeneration {
  int resultGeneration;
  void* resultData;
  double nextOutputTime;  // noNextTimeEvent: none
};

// Finite-difference directional derivatives.
struct DirectionalDerivatives {
  int jacobianStale;    // values changed since the last directional derivatives
  int forceEvaluation;  // every read evaluates (while values are perturbed)
  int ddUseSnapshots;   // perturb between FMU-state saves and restores
  int jacobianSizes[4];
  double* jacobianA;
  double* jacobianB;
  double* jacobianC;
  double* jacobianD;
  unsigned ddCapacity[2];
  double* ddWork[6];
  Component* ddSnapshot;
};

// What an FMU state record holds beyond the values.
struct StateStorage {
  int allocDone;         // the record has been filled
  void* didBin;          // the {address, size} descriptor that serialises the Did
  double* delayScratch;  // delay-buffer contents staged for serialisation
  // An FMU state: the callbacks of the instance that made it. The state
  // belongs to the importer and may outlive that instance; its memory keeps
  // coming from and going back through these.
  fmi2CallbackFunctions callbacks;
};

struct Component {
  ExperimentSetup experiment;

  // Identity and the importer's callbacks.
  int fmuType;
  char* instanceName;
  int loggingOn;
  const fmi2CallbackFunctions* functions;
  char logPrefix[logPrefixSize];
  char* logPrefixEnd;      // write position in logPrefix

  // Dimensions and values.
  unsigned nStates;
  unsigned nInputs;
  unsigned nOutputs;
  unsigned nAuxiliary;
  unsigned nParameters;
  unsigned nStrings;
  unsigned nEventIndicators;
  unsigned nDiscreteStates;
  unsigned nDiscreteStates2;
  double* x;
  double* parameters;
  double* derivatives;
  double* inputs;
  double* outputs;
  double* auxiliary;
  double* eventIndicators;
  double* discreteStates;
  double* discreteStates2;
  double* nominals;
  char** strings;          // nStrings slots of stringSlotSize bytes
  char** declareStrings;
  double time;

  // Mode and evaluation.
  int state;               // ComponentMode
  int terminatedByModel;
  int demandDone;          // -1 during the initial evaluation
  int valuesChanged;       // a value was set since the last evaluation
  int QiErr;               // of the last evaluation
  Did* did;                // null means the template block
  TarvexStruct* tarvexStruct;
  BasicStruct* basicStruct;
  TarvexStruct* tarvexStructArg;  // handed to the model as DUSER
  BasicStruct* basicStructArg;    // handed to the model as IUSER

  EventIteration events;
  CoSimulation cosim;
  ResultGeneration results;
  DirectionalDerivatives dd;
  StateStorage storage;
};

// The callbacks a record's memory comes from and goes back through: an
// instance's own; for an FMU state (which has no functions of its own) those
// of the instance that made it.
inline const fmi2CallbackFunctions* memoryOf(const Component* c) {
  return c->functions ? c->functions : &c->storage.callbacks;
}

#endif
