#ifndef TVX_RUNTIME_DID_H
#define TVX_RUNTIME_DID_H

// The model data block of an instance (Did) and its two run records. The block
// is one contiguous copy of the model's template (runtime/model_interface.h): the
// runtime words below come first, the model's own part follows and is reached
// only through the model's DidLayout. Accessors given a null block use the
// template.

#include <stddef.h>

#include "runtime/delay.h"
#include "runtime/protocol.h"

enum { tarvexStructSize = 6, basicStructSize = 14 };

// Run values (the model's DUSER array: pass value).
struct TarvexStruct {
  double value[tarvexStructSize];
};

enum TarvexStructElement {
  TS_fixedStep = 0,
  TS_stepSizeFactor = 1,
  TS_nextTimeEvent = 2,      // noNextTimeEvent: none
  TS_sampleTimeScale = 3,
  TS_resultInterval = 4,
  TS_earliestTimeEvent = 5
};

// Run flags (the model's IUSER array: pass word).
struct BasicStruct {
  int word[basicStructSize];
};

enum BasicStructWord {
  BS_runtimeEventChecking = 0,
  BS_messageFlags = 1,
  BS_jacobianRunning = 3,
  BS_extrapolateStartValues = 4,  // start-value extrapolation of the model's blocks
  BS_inlineIntegration = 5,
  BS_stepEvent = 6,
  BS_changeCounter = 8,
  BS_eventEvaluation = 9,
  BS_skipInitialEquations = 10,   // V9 sections stay closed; initial calls count twice
  BS_timeMarkMode = 12,           // mode of the model's time stamps; 0 before every evaluation
  BS_clearedAtInitialCall = 13
};

// Bits of the messageFlags word.
enum MessageFlagBits {
  MF_eventMessages = 0x2,
  MF_initialEventMessages = 0x4,
  MF_quiet = 0x400,
  MF_minimumNormNotes = 0x1000,
  MF_stateSelection = 0x6000,
  MF_nonlinearSummary = 0x20000
};

// The slots of relation k (relationActive, relationState, ... of the
// generator), with its two saved event indicators.
struct RelationSlot {
  int active;       // evaluated in the current pass
  int state;        // bit 0: the truth value
  double value;     // crossing value lhs - rhs
  double signedEpsilon;
  double offset;
  double scale;
  double savedIndicators[2];
};

// A profiling timer of a model block.
struct BlockTimer {
  int running;
  int calls;
  double maxTime;
  double minTime;
  double totalTime;
  const char* name;
  int timerFlags;  // bit 0: function or FMU timer; value / 4: indentation
};

// An external object of the model: its key and destructor.
struct ExternalObject {
  void* key;
  void (*destructor)(void*);
};

enum {
  didResourcesPathSize = 1024,
  didStringSlotSize = 500,
  jacobianSizeCount = 7
};

// The runtime words of a data block, with their template values.
struct Did {
  TarvexStruct* tarvexStruct = nullptr;  // the instance's run records; null in the template
  BasicStruct* basicStruct = nullptr;
  int oneIteration = oneIterationNormal;  // how the next evaluation treats events
  int eventMark = 0;       // the last evaluation did an event evaluation or needs another
  int eventOptional = 0;
  int evaluating = 0;      // an evaluation of this block is running
  // The delay-buffer table and the model temporaries are in the model part.
  double time = 0;
  double initialTime = 0;
  int eventEvaluation = 0;
  int reinitPhase = 0;
  int restartIteration = 0;
  int restartLimit = 25;
  double eventEpsilonFactor = 1e-10;
  int firstCallFlag = 0;
  int initialCallCount = 0;
  int restoreInitVars = 0;
  int errorFlag = 0;       // 1 after a runtime error, -999 after terminate()
  int mixedSystemError = 0;
  int skipEquations = 0;
  double lambda = 1.0;     // homotopy parameter
  double lambdaPrevious = 0;
  double lambdaStep = 0.1;
  int homotopyUsed = 0;
  int homotopyActive = 0;
  double eventTime = noEventTime;
  double lastEventTime = noEventTime;

  // Words of the model part that the runtime and both models read and write.
  int initialCall = 0;
  int eventIterationNeeded = 0;
  int eventChanged = 0;    // stringChanged: a relation, string slot or mixed system changed
  int stateSelectionChanged = 0;
  int relationChanged = 0;
  int keepParametersChanged = 0;
  int parametersChanged = 0;
  int changeCounterCopy = 0;
  int eventCount = 0;
  double eventTimeB = noEventTime;            // auxEventTime
  double lastEventTimeB = noEventTime;        // auxLastEventTime
  double lastEventTimeBackup = noEventTime;   // lastEventTimeFirst
  double lastEventTimeBBackup = noEventTime;  // auxLastEventTimeFirst
  int restartBackupDone = 0;            // firstCopyTaken
  int eventTimeMoved = 0;               // savedValuesShift
  int eventTimeBMoved = 0;              // auxTimeShift
  int enforceWhen = 0;
  double* jacobianA = nullptr;          // the registered analytic Jacobian
  double* jacobianB = nullptr;
  double* jacobianC = nullptr;
  double* jacobianD = nullptr;
  int jacobianSizes[jacobianSizeCount] = {};
  int jacobianFlagGiven = 0;
  int homotopyTriedCount = 0;           // initialCallCount when global homotopy last started
  double nonlinearTolerance = 1e-4;
  int solverFailureReported = 0;
  int sectionActive = 0;
  char resourcesPath[didResourcesPathSize] = {};
};

// --- The template and the model's tables ----------------------------------

// Address and size of the template block; either output may be null.
void getDidTemplate(void** address, size_t* size);
size_t getDidSize();
// did itself, or the template for null.
Did* didOrTemplate(Did* did);

// Relation k of the block at index k - 1 (count: the model's nrel); null
// when the model has none.
RelationSlot* didRelations(Did* did);
// Two sets of the model's discrete pre-values, one after the other.
double* didDiscretePre(Did* did);
// The block's delay-buffer table and its count; either output may be null.
void getDelayStruct(Did* did, DelayBuffer** table, int* count);
// The block's timers and their count.
BlockTimer* GetKorvanTimers(Did* did, int* count);

// Copies the whole template into the block (nothing for null) and detaches
// whatever block the calling thread has attached.
void ZULInitializeDid(Did* did);

int GetKorvanOneIteration(Did* did);
void SetKorvanOneIteration(Did* did, int value);
void SetKorvanEventOptional(Did* did, int value);
int GetKorvanEventMark(Did* did);
void SetKorvanEnforceWhen(Did* did, int value);
// Registers the four Jacobian arrays and their seven sizes; *flag (when given) := 0.
void SetKorvanJacobianPointers2(Did* did, double* A, double* B, double* C, double* D, int n1,
                                int n2, int n3, int n4, int n5, int n6, int n7, int* flag);
void SetKorvanJacobianPointers(Did* did, double* A, double* B, double* C, double* D, int n1,
                               int n2, int n3, int n4, int n5, int n6, int n7);

// The instance's discrete-state arrays into and out of the block.
void copyDStatesToDid(Did* did, const double* discreteStates, const double* discreteStates2);
void copyDStatesFromDid(Did* did, double* discreteStates, double* discreteStates2);

// initialTime of the block attached to the calling thread, else of the template.
double TarvexGetInitialTime();
// eventEvaluation of the block attached to the calling thread, else of the template.
int currentEventEvaluation();

// External objects: the key of the first one (0 for none), clearing the
// table without destroying, and the reset of a block.
void* zulExternalObjectFirst(Did* did);
void delayBuffersClearExternalTables(Did* did);
// The event time stamps back to "no event yet", with the bookkeeping of
// their saved values.
void didClearEventTimes(Did* did);
// Resets a block for release or reuse: work areas, time stamps, external
// objects (destroyed when freeExternalObjects is non-zero), timers, and frees
// its delay buffers.
void delayBuffersCloseNew(Did* did, int freeExternalObjects);

// fixedStep 0, step-size factor 1, sample time scale and result interval 0,
// inline integration off; the other words stay.
void InitializeTarvexStruct(TarvexStruct* tarvexStruct, BasicStruct* basicStruct);

// The model's generated declaration (start values, nominals, string start values).
void declareNew2_(double* x, double* parameters, double* inputs, double* nominals, char** strings,
                  int* QiErr, int flag, void* spare);
void declareWithoutNominals_(double* x, double* parameters, double* inputs, char** strings,
                             int* QiErr, int flag, void* spare);

// --- Run-record holder -----------------------------------------------------
// The pair of the instance evaluated on the calling thread (the first two
// words of the attached block), else the pair registered last on the calling
// thread, else null.
void setBasicStruct(TarvexStruct* tarvexStruct, BasicStruct* basicStruct);
// Clears the registration when it is this pair (the instance is released).
void unregisterBasicStruct(const TarvexStruct* tarvexStruct, const BasicStruct* basicStruct);
TarvexStruct* getTarvexStruct();
BasicStruct* getBasicITarvexStruct();
TarvexStruct* getDidTarvexStruct(Did* did);

#endif
