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

struct Component {
  double startTime;
  int stopTimeDefined;
  double stopTime;
  int toleranceDefined;
  double tolerance;
  int fmuType;
  char* instanceName;
  int loggingOn;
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
  double* xPrevious;
  const fmi2CallbackFunctions* functions;
  double time;
  int demandDone;          // -1 during the initial evaluation
  char logPrefix[logPrefixSize];
  char* logPrefixEnd;      // write position in logPrefix
  int state;               // ComponentMode
  int terminatedByModel;
  int resultGeneration;
  void* resultData;
  TarvexStruct* tarvexStruct;
  BasicStruct* basicStruct;
  TarvexStruct* tarvexStructArg;
  BasicStruct* basicStructArg;
  IntegrationData* iData;  // Co-Simulation only
  int allocDone;
  int valuesChanged;
  int newDiscreteStatesNeeded;
  int jacobianStale;
  int forceEvaluation;
  int inputsChanged;
  int jacobianSizes[4];
  double* jacobianA;
  double* jacobianB;
  double* jacobianC;
  double* jacobianD;
  unsigned ddCapacity[2];
  double* ddWork[6];
  Component* ddSnapshot;
  int firstEventEvaluation;
  int eventUpdated;
  int QiErr;
  Did* did;                // null means the template block
  uint64_t inlineStepCount;
  double nextOutputTime;   // noNextTimeEvent: none
  int ddUseSnapshots;
  int* clockResetValues;
  void* didBin;            // the {address, size} descriptor that serialises the Did
  double* delayScratch;
  int restartRequested;
};

#endif
